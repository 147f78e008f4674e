// TIFF copies opened in ImageJ, Fiji and Photoshop: the names of the copies, what is written, and
// how the application is started (the path as one argument, no shell).

#include "image/formats/BioImageOutsideApps.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/support/pythonPeer.h"

#include "core/pref.h"
#include "scripting/imageJBridge.h"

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

// The launcher the Fiji setting names is the one started.
TEST_F(OutsideApps, fijiIsTheLauncherItsSettingNames)
{
    const QString launcher = dir.filePath("my-fiji");
    QFile f(launcher);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Pref setting(QString::fromLatin1(imagej::kFijiLauncherPref));
    const QVariant saved = setting.value();
    setting.setValue(launcher);
    auto img = imageAt(dir.filePath("cells.dts"), 1);
    ASSERT_TRUE(img);
    working = {launcher};
    EXPECT_EQ(openInOutsideApplication(img.get(), kFiji), 0);
    setting.setValue(saved);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, launcher);
    EXPECT_EQ(calls[0].arguments, QStringList{dir.filePath("cells.dts") + ".tif"});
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

// ImageJ and Fiji got every stored plane, so the dark, background, extra and stored F2 frames of
// a recording came into their stack as data frames; they get the data frames only.
TEST_F(OutsideApps, imageJAndFijiGetTheDataFramesOnly)
{
    struct Case {
        const char* name;
        int chans;
        uint16_t layout;
        bool firstF2, lastF2;
        const char* pages;   // first pixel of each page written
    } cases[] = {
        {"plain", 1, 0x0, false, false, "100 101 102 103 104 105\n"},
        {"dark and background", 1, 0x5, false, false, "102 103 104 105\n"},
        {"extra 1 and 2 after a dark frame", 1, 0x19, false, false, "103 104 105\n"},
        {"one channel, first and last F2", 1, 0x0, true, true, "101 102 103 104\n"},
        {"background and first F2", 1, 0x4, true, false, "102 103 104 105\n"},
        // Two channels store no F2 frames of their own: the flags take nothing away.
        {"two channels, F2 flags", 2, 0x1, true, true, "101 102 103 104 105\n"},
    };
    working = {"imagej"};
    for (const Case& c : cases) {
        QTemporaryDir here;
        const QString path = here.filePath("rec.dts");
        auto img = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 4, 3, c.chans, 6, 1, nullptr, nullptr, 0), 0);
        for (int f = 0; f < 6; ++f)
            static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0))[0] = uint16_t(100 + f);
        img->file = fileT(QUrl::fromLocalFile(path));
        img->stored.frameLayoutFlags = c.layout;
        img->stored.firstF2 = c.firstF2;
        img->stored.lastF2 = c.lastF2 ? 1 : 0;
        for (int target : {kImageJ, kFiji}) {
            QFile::remove(path + ".tif");
            ASSERT_EQ(openInOutsideApplication(img.get(), target), 0) << c.name;
            EXPECT_EQ(firstPixels(path + ".tif"), c.pages) << c.name << " " << target;
        }
    }
    // A recording of stored frames only has nothing to hand over.
    auto onlyExtra = imageAt(dir.filePath("dark.dts"), 1);
    ASSERT_TRUE(onlyExtra);
    onlyExtra->stored.frameLayoutFlags = 0x1;
    calls.clear();
    EXPECT_EQ(openInOutsideApplication(onlyExtra.get(), kImageJ), 256);
    EXPECT_TRUE(calls.empty());
}

// Open in ImageJ of three 16-bit channels in the RGB display was refused ("needs the window
// layer"): ImageJ gets one RGB file of every data frame, each page the display as drawn
// (16-bit samples of the 8-bit colours x 257), as tifffile reads it.
TEST_F(OutsideApps, imageJGetsTheRgbDisplayAsDrawn)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 4, 3, 3, 2, 1, nullptr, nullptr, 0), 0);
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 12; ++i)
                static_cast<uint16_t*>(img->rawDataPtr(f, c, 0))[i] = uint16_t(1000 * (c + 1) + 300 * i + 100 * f);
    img->file = fileT(QUrl::fromLocalFile(dir.filePath("rgb.dts")));
    img->dispMode = 8;
    working = {"imagej"};
    ASSERT_EQ(openInOutsideApplication(img.get(), kImageJ), 0) << currentErrorText().toStdString();
    ASSERT_EQ(calls.size(), 1u);
    const QString copy = dir.filePath("rgb.dts.tif");
    EXPECT_EQ(calls[0].arguments, QStringList{copy});
    QString want;
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(img->renderFrame(f, nullptr), 0);
        ASSERT_EQ(img->dispRgb32.count(), 12);
        QStringList page;
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 3; ++k)
                page << QString::number(((img->dispRgb32.data()[i] >> (16 - 8 * k)) & 0xff) * 257);
        want += page.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    const QString got = pypeer::run("import sys, tifffile\n"
                                    "for p in tifffile.TiffFile(sys.argv[1]).pages:\n"
                                    "    print(' '.join(str(int(v)) for v in p.asarray().reshape(-1)))\n",
                                    {copy});
    EXPECT_EQ(got, want);
    EXPECT_NE(want.count(QStringLiteral(" 0 ")), 36) << "the drawn pixels are not all black";
}
