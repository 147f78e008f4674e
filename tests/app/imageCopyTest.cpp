// A copy of an image made as the option menu's "Create an image of reversed pixel value" makes
// it: the copy takes the source's settings, frames and file, and nothing the user does with the
// copy (its settings written back, a save) ever writes into the source's data file.
#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "image/core/BioImage.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/ApplicationNS.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"
#include "tests/app/imageWindowFixture.h"
#include "core/qvStatus.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ImageCopyTest : ImageWindowFixture {
    void SetUp() override
    {
        ImageWindowFixture::SetUp();
        savedSaveBack = imageWindowSettings().saveBackParams;
        // The program-wide switch under which a window writes its changed header back.
        imageWindowSettings().saveBackParams = true;
    }
    void TearDown() override
    {
        imageWindowSettings().saveBackParams = savedSaveBack;
        ImageWindowFixture::TearDown();
    }
    bool savedSaveBack = false;

    // Two packets in one file, the second shown: 5 x 4 unsigned 16-bit pixels in two channels
    // and three frames, 40 ms apart; pixel i of channel c of frame f is 1000 f + 100 c + i.
    BioImageWindow* openSource(const QString& path)
    {
        SeqImageOffline first(1);
        EXPECT_EQ(first.setupNewImage(vec2<int>(1, 1), 2, 5, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
        first.setDataID("first", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        EXPECT_EQ(appendNativeImagePacket(&first, f), 0);
        SeqImageOffline seq(1);
        EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 5, 4, 2, 3, 1,
                                    [](SeqImageOnDisk* im) {
                                        for (int64_t fr = 0; fr < 3; ++fr)
                                            for (int64_t c = 0; c < 2; ++c) {
                                                auto* px = static_cast<uint16_t*>(im->rawDataPtr(fr, c, 0));
                                                for (int i = 0; i < 20; ++i)
                                                    px[i] = uint16_t(1000 * fr + 100 * c + i);
                                            }
                                        return statusT(0);
                                    },
                                    nullptr, 0),
                  0);
        seq.timeStamps = {0, 40, 80};
        seq.setDataID("source", false);
        seq.setComment("the source's comment");
        BioImageWindow* w = openNativeImageInWindow(seq, path);
        flushImageWindowEvents();
        if (!w || w->image->stepPacket(true, true) != 0)
            return nullptr;
        flushImageWindowEvents();
        return w;
    }
    // The reversed copy through the option menu of the source's window.
    SeqImageOnDisk* reverse(BioImageWindow* w)
    {
        const size_t before = ImageDocumentList::shared().documents().size();
        messageT run{31030, 4151, 0, nullptr};
        EXPECT_EQ(w->doCommand(&run), 0);
        flushImageWindowEvents();
        if (ImageDocumentList::shared().documents().size() != before + 1)
            return nullptr;
        return ImageDocumentList::shared().last();
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString pathOf(const BioImage* image)
    {
        fileT f(image->file);
        f.setupURL();
        return QFileInfo(f.url.toLocalFile()).absoluteFilePath();
    }
};

} // namespace

TEST_F(ImageCopyTest, ACopyTakesTheSourcesSettingsFramesAndFile)
{
    const QString path = dir.filePath("source.dts");
    BioImageWindow* w = openSource(path);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* src = w->image;
    ASSERT_EQ(src->packetIndex(), 1);
    SeqImageOnDisk* copy = reverse(w);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, src);

    EXPECT_TRUE(copy->dataLoaded);
    EXPECT_EQ(copy->frameCount, 3);
    EXPECT_EQ(copy->chanN, 2);
    EXPECT_EQ(copy->pixelType, BioImage::kPixelU16);
    EXPECT_EQ(copy->timeStamps, src->timeStamps);
    EXPECT_EQ(copy->frameTimeSec(2), src->frameTimeSec(2));
    EXPECT_EQ(copy->dataIDString(), src->dataIDString());
    EXPECT_EQ(copy->commentText(), QStringLiteral("the source's comment"));
    EXPECT_EQ(pathOf(copy), QFileInfo(path).absoluteFilePath()) << "the copy names the source's file";
    EXPECT_EQ(copy->packetIndex(), 1) << "and the packet it came from";
    EXPECT_NE(copy->goToPacket(0, false), 0) << "but reads no other packet of it";
    auto* offline = dynamic_cast<SeqImageOffline*>(copy);
    ASSERT_NE(offline, nullptr);
    EXPECT_FALSE(offline->isHeaderWritable());
    EXPECT_FALSE(copy->paramsChanged);
    // Every stored value complemented, frame by frame and channel by channel.
    for (int64_t fr = 0; fr < 3; ++fr)
        for (int64_t c = 0; c < 2; ++c) {
            const auto* a = static_cast<const uint16_t*>(src->rawDataPtr(fr, c, 0));
            const auto* b = static_cast<const uint16_t*>(copy->rawDataPtr(fr, c, 0));
            ASSERT_TRUE(a && b);
            for (int i = 0; i < 20; ++i)
                ASSERT_EQ(b[i], 65535 - (1000 * fr + 100 * c + i)) << fr << " " << c << " " << i;
            EXPECT_EQ(a[7], 1000 * fr + 100 * c + 7) << "the source keeps its frames";
        }
}

TEST_F(ImageCopyTest, SavingACopyNeverWritesIntoTheSourcesFile)
{
    const QString path = dir.filePath("kept.dts");
    BioImageWindow* w = openSource(path);
    ASSERT_NE(w, nullptr);
    const QByteArray original = bytesOf(path);
    ASSERT_FALSE(original.isEmpty());
    SeqImageOnDisk* copy = reverse(w);
    ASSERT_NE(copy, nullptr);
    auto* offline = dynamic_cast<SeqImageOffline*>(copy);
    ASSERT_NE(offline, nullptr);

    // Settings the copy's header would carry, changed and asked to be written back.
    copy->setComment("changed in the copy");
    copy->dispLut[0].dispMin = 17;
    copy->dispLut[0].dispMax = 4000;
    copy->saveBackHeaderNeeded = copy->headerNeedsSaving = copy->paramsChanged = true;
    EXPECT_EQ(copy->saveBackHeader(), 0);
    // A save into the file it names is refused with the program's message.
    const statusT same = saveImageIntoDataFile(offline, copy->file, false);
    EXPECT_EQ(same, kErrMessage);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Append a data packet to the same file is not possible."));
    // Closing the copy's window (which writes a changed header back where it may).
    BioImageWindow* cw = BioImageWindow::windowFor(copy);
    ASSERT_NE(cw, nullptr);
    cw->requestClose();
    flushImageWindowEvents();
    EXPECT_EQ(bytesOf(path), original) << "the source's file is unchanged byte for byte";

    // The copy's own save into another file works and reads back as the copy.
    SeqImageOnDisk* second = reverse(w);
    ASSERT_NE(second, nullptr);
    second->setComment("saved copy");
    const QString other = dir.filePath("copy.dts");
    fileT target;
    target.setURL(QUrl::fromLocalFile(other));
    ASSERT_EQ(saveImageIntoDataFile(dynamic_cast<SeqImageOffline*>(second), target, false), 0);
    EXPECT_EQ(bytesOf(path), original);
    PacketLocation req(QUrl::fromLocalFile(other), 0);
    ASSERT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
    flushImageWindowEvents();
    SeqImageOnDisk* read = ImageDocumentList::shared().last();
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read, second);
    EXPECT_EQ(pathOf(read), QFileInfo(other).absoluteFilePath());
    EXPECT_EQ(read->frameCount, 3);
    EXPECT_EQ(read->chanN, 2);
    EXPECT_EQ(read->commentText(), QStringLiteral("saved copy"));
    for (int64_t fr = 0; fr < 3; ++fr)
        for (int64_t c = 0; c < 2; ++c) {
            const auto* b = static_cast<const uint16_t*>(read->rawDataPtr(fr, c, 0));
            ASSERT_NE(b, nullptr);
            for (int i = 0; i < 20; ++i)
                ASSERT_EQ(b[i], 65535 - (1000 * fr + 100 * c + i)) << fr << " " << c << " " << i;
        }
}

TEST_F(ImageCopyTest, CopyingWithoutWholeDataIsRefused)
{
    SeqImageOffline empty(1), copy(1);
    ASSERT_EQ(empty.setupNewImage(vec2<int>(1, 1), 2, 5, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    empty.setDataLoaded(false);
    EXPECT_EQ(copy.copyParamsFrom(empty), kErrGeneral) << "the source holds no data";
    EXPECT_FALSE(copy.dataLoaded);
    EXPECT_FALSE(copy.copiedFromFile);
    EXPECT_EQ(copy.copyParamsFrom(copy), kErrGeneral) << "itself";
    BioImage document;
    EXPECT_EQ(copy.copyParamsFrom(document), kErrGeneral) << "a document without frames";
    // A source whose buffer does not hold its frames (a reader left it short).
    SeqImageOffline shortOne(1);
    ASSERT_EQ(shortOne.setupNewImage(vec2<int>(1, 1), 2, 5, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    shortOne.setDataLoaded(true);
    ASSERT_EQ(shortOne.data.resize(shortOne.data.count() - 2, true), 0);
    EXPECT_EQ(copy.copyParamsFrom(shortOne), kErrGeneral);
    EXPECT_FALSE(copy.dataLoaded);
    // A whole one copies.
    shortOne.setDataLoaded(false);
    SeqImageOffline whole(1);
    ASSERT_EQ(whole.setupNewImage(vec2<int>(1, 1), 1, 3, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    whole.setDataLoaded(true);
    static_cast<uint8_t*>(whole.rawDataPtr(0, 0, 0))[5] = 77;
    EXPECT_EQ(copy.copyParamsFrom(whole), 0);
    EXPECT_TRUE(copy.dataLoaded);
    EXPECT_TRUE(copy.copiedFromFile);
    EXPECT_EQ(static_cast<const uint8_t*>(copy.rawDataPtr(0, 0, 0))[5], 77);
}
