// TIFF copies opened in ImageJ, Fiji and Photoshop: the names of the copies, what is written, and
// how the application is started (the path as one argument, no shell).

#include "image/formats/BioImageOutsideApps.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace BioImageOutsideApps;

namespace {

std::unique_ptr<SeqImageOffline> imageAt(const QString& path, int frames)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    if (img->setupNewImage(vec2<int>(1, 1), 2, 4, 3, 1, frames, 1, nullptr, nullptr, 0) != 0)
        return nullptr;
    for (int f = 0; f < frames; ++f)
        static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0))[0] = uint16_t(100 + f);
    img->file = fileT(QUrl::fromLocalFile(path));
    return img;
}

struct Call {
    QString program;
    QStringList arguments;
};

class OutsideApps : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::vector<Call> calls;
    QStringList working;   // programs that start
    void SetUp() override
    {
        setLauncher([this](const QString& program, const QStringList& args) {
            calls.push_back({program, args});
            return working.contains(program);
        });
    }
    void TearDown() override { setLauncher(nullptr); }
};

// First pixel of every page as tifffile reads them (the path handed over as an argument: the
// names here hold quotes).
std::string firstPixels(const QString& path)
{
    return pypeer::run("import sys, tifffile\nprint(' '.join(str(int(p.asarray()[0, 0])) for p in "
                       "tifffile.TiffFile(sys.argv[1]).pages))\n",
                       {path})
        .toStdString();
}

} // namespace

// Photoshop: a single-frame image stored as a.dts gives a.dts.tif; frame 3 of a sequence named
// cells gives cells(3).tif holding that frame only; the answer says where the file went.
TEST_F(OutsideApps, photoshopCopyIsWrittenAndReported)
{
    auto single = imageAt(dir.filePath("a.dts"), 1);
    ASSERT_TRUE(single);
    EXPECT_EQ(openInOutsideApplication(single.get(), kPhotoshop), 266);
    EXPECT_EQ(currentErrorText(), "Photoshop is not available (file written to " + dir.filePath("a.dts.tif") + ").");
    EXPECT_EQ(firstPixels(dir.filePath("a.dts.tif")), "100\n");

    auto seq = imageAt(dir.filePath("b.dts"), 5);
    ASSERT_TRUE(seq);
    seq->setDataID("cells", false);
    seq->selectFrame(2, false);
    EXPECT_EQ(copyFileName(seq.get(), kPhotoshop), "cells(3).tif");
    EXPECT_EQ(openInOutsideApplication(seq.get(), kPhotoshop), 266);
    EXPECT_EQ(firstPixels(dir.filePath("cells(3).tif")), "102\n");
    EXPECT_TRUE(calls.empty());
}

// Fiji falls back to ImageJ; every frame is written; the path goes over as one argument even
// when it holds characters a shell would act on.
TEST_F(OutsideApps, fijiFallsBackToImageJWithThePathAsOneArgument)
{
    const QString name = dir.filePath("run; rm -rf $(x) 'q'.dts");
    auto img = imageAt(name, 3);
    ASSERT_TRUE(img);
    working = {"imagej"};
    ASSERT_EQ(openInOutsideApplication(img.get(), kFiji), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, "fiji");
    EXPECT_EQ(calls[1].program, "imagej");
    EXPECT_EQ(calls[1].arguments, QStringList{name + ".tif"});
    EXPECT_EQ(firstPixels(name + ".tif"), "100 101 102\n");

    calls.clear();
    working = {"fiji"};
    ASSERT_EQ(openInOutsideApplication(img.get(), kImageJ), 266);   // ImageJ is not Fiji
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(currentErrorText().startsWith("ImageJ is not available (file written to "));
}

TEST_F(OutsideApps, nothingWrittenIsAFailure)
{
    auto noFile = imageAt(QString(), 1);
    ASSERT_TRUE(noFile);
    noFile->file = fileT();
    EXPECT_EQ(openInOutsideApplication(noFile.get(), kImageJ), 256);
    auto badFolder = imageAt(dir.filePath("no/such/folder/c.dts"), 1);
    ASSERT_TRUE(badFolder);
    EXPECT_EQ(openInOutsideApplication(badFolder.get(), kFiji), 256);
    EXPECT_TRUE(calls.empty());
}
