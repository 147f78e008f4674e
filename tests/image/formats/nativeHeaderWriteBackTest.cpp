// The image's changed settings go back into the header of the packet it shows: through the
// image's own write-back and before another packet is read, only while "Save back parameters"
// is on; the image's marks are cleared once the header is written.
#include "sequence/core/ImageOptionMenu.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"
#include "image/core/BioImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

// A file of two 4 x 2 packets, the image showing the first.
struct TwoPacketFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("twice.dts"));
    SeqImageOffline image{1};
    TwoPacketFile()
    {
        installImageFileReaders();
        for (int k = 0; k < 2; ++k) {
            SeqImageOffline p(1);
            EXPECT_EQ(p.setupNewImage(vec2<int>(1, 1), 1, 4, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
            p.recordTimeSec = 1700000000u + 10u * unsigned(k);
            p.setDataID(k == 0 ? "wb00000001" : "wb00000002", false);
            EXPECT_EQ(appendNativeImagePacket(&p, fileT(QUrl::fromLocalFile(path))), 0);
        }
        PacketLocation at(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(image.openDataFile(&at, false), 0);
    }
    float storedPixelSizeOfFirst()
    {
        SeqImageOffline again(1);
        PacketLocation at(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(again.openDataFile(&at, false), 0);
        return again.pixelSizeUm;
    }
};

} // namespace

TEST(NativeHeaderWriteBack, TheImagesChangesGoBackWhenAnotherPacketIsRead)
{
    const ImageWindowSettings saved = imageWindowSettings();
    for (const bool saveBack : {true, false}) {
        imageWindowSettings().saveBackParams = saveBack;
        TwoPacketFile f;
        const float storedPixelSize = f.storedPixelSizeOfFirst();
        f.image.pixelSizeUm = 0.625f;
        f.image.headerNeedsSaving = true;
        ASSERT_EQ(f.image.stepPacket(true, false), 0);
        EXPECT_EQ(f.image.packetIndex(), 1);
        EXPECT_EQ(f.image.headerNeedsSaving, !saveBack);
        EXPECT_EQ(f.storedPixelSizeOfFirst(), saveBack ? 0.625f : storedPixelSize) << saveBack;
    }
    imageWindowSettings() = saved;
}

TEST(NativeHeaderWriteBack, TheImagesOwnWriteBackAndNothingWithoutAChange)
{
    const ImageWindowSettings saved = imageWindowSettings();
    imageWindowSettings().saveBackParams = true;
    TwoPacketFile f;
    QFile file(f.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    EXPECT_EQ(f.image.packetPosition(), 0);
    EXPECT_EQ(f.image.saveBackHeader(), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before) << "nothing changed: nothing written";
    file.close();
    f.image.pixelSizeUm = 0.25f;
    f.image.saveBackHeaderNeeded = true;
    EXPECT_EQ(f.image.saveBackHeader(), 0);
    EXPECT_FALSE(f.image.saveBackHeaderNeeded);
    EXPECT_EQ(f.storedPixelSizeOfFirst(), 0.25f);
    imageWindowSettings() = saved;
}

// Going to another packet by the side panel's packet chooser or its packet number writes the
// changed header of the packet shown back into its own place, as stepping does; the chosen
// packet's header stays as it was.
TEST(NativeHeaderWriteBack, ThePacketChoosersReadWritesTheShownPacketBackFirst)
{
    const ImageWindowSettings saved = imageWindowSettings();
    imageWindowSettings().saveBackParams = true;
    enum Road { step, chooser, number };
    for (const Road road : {step, chooser, number}) {
        TwoPacketFile f;
        std::vector<BioImagePacketRow> rows;
        int64_t current = -1;
        ASSERT_EQ(f.image.packetSource->packetList(&rows, &current), 0);
        ASSERT_EQ(rows.size(), 2u);
        f.image.pixelSizeUm = 0.625f;
        f.image.headerNeedsSaving = true;
        f.image.setComment("first, edited");
        const statusT st = road == step      ? f.image.stepPacket(true, false)
                           : road == chooser ? f.image.packetSource->openPacketAt(rows[1].position, false)
                                             : f.image.goToPacket(1, false);
        ASSERT_EQ(st, 0) << road;
        EXPECT_EQ(f.image.packetIndex(), 1) << road;
        EXPECT_EQ(f.image.dataIDString(), QStringLiteral("wb00000002")) << road;
        EXPECT_FALSE(f.image.headerNeedsSaving) << road;
        EXPECT_EQ(f.storedPixelSizeOfFirst(), 0.625f) << road;
        SeqImageOffline second(1);
        PacketLocation at(QUrl::fromLocalFile(f.path), rows[1].position);
        ASSERT_EQ(second.openDataFile(&at, false), 0);
        EXPECT_EQ(second.dataIDString(), QStringLiteral("wb00000002")) << road;
        EXPECT_NE(second.pixelSizeUm, 0.625f) << road;
        EXPECT_NE(second.commentText(), QStringLiteral("first, edited")) << road;
        SeqImageOffline first(1);
        PacketLocation firstAt(QUrl::fromLocalFile(f.path), 0);
        ASSERT_EQ(first.openDataFile(&firstAt, false), 0);
        EXPECT_EQ(first.commentText(), QStringLiteral("first, edited")) << road;
    }
    imageWindowSettings() = saved;
}
