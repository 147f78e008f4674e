// The record part of BioImage: file, data ID, frame times and packet defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "BioImage.h"

#include <QTemporaryDir>

TEST(BioImageRecord, FrameTimesFromStampsOrTheLapseInterval)
{
    BioImage image;
    image.timeUnitMs = 2.0;
    image.timeOffsetMs = 5.0;
    // Without stamps the lapse interval (1 unit) spaces the frames.
    EXPECT_TRUE(image.lacksTimeStamps());
    EXPECT_DOUBLE_EQ(image.frameTimeSec(3), 3 * 1 * 2.0 + 5.0);
    EXPECT_EQ(image.frameTimeStamp(0), nullptr);

    image.timeStamps = {0, 10, 25};
    EXPECT_FALSE(image.lacksTimeStamps());
    EXPECT_DOUBLE_EQ(image.frameTimeSec(2), 25 * 2.0 + 5.0);
    EXPECT_DOUBLE_EQ(image.frameTimeSec(7), 0 * 2.0 + 5.0);   // past the stamps: none stored
    ASSERT_NE(image.frameTimeStamp(1), nullptr);
    EXPECT_EQ(*image.frameTimeStamp(1), 10u);
    EXPECT_EQ(image.frameTimeStamp(-1), nullptr);
    EXPECT_EQ(image.frameTimeStamp(3), nullptr);

    // A lapse interval that was set replaces the stored stamps; below 1 it becomes 1.
    image.setLapseInterval(4);
    EXPECT_DOUBLE_EQ(image.frameTimeSec(2), 2 * 4 * 2.0 + 5.0);
    for (int64_t given : {0LL, -7LL}) {
        image.setLapseInterval(given);
        EXPECT_EQ(image.lapseInterval, 1) << given;
    }
}

TEST(BioImageRecord, DataIdIsCutToTenCharactersOrBuiltFromTheRecordTime)
{
    qputenv("TZ", "UTC");
    tzset();
    BioImage image;
    image.setDataID("profile.txt", true);
    EXPECT_EQ(image.dataIDString(), "profile.tx");
    image.recordTimeSec = 1709712000;   // 2024-03-06 08:00:00 UTC
    image.setDataID("", true);
    EXPECT_EQ(image.dataIDString(), "2403060800");
    image.setDataID(nullptr, false);
    EXPECT_EQ(image.dataIDString(), "");
}

TEST(BioImageRecord, AnotherFileClearsTheLoadedFlag)
{
    QTemporaryDir dir;
    BioImage image;
    image.setFile(fileT(QUrl::fromLocalFile(dir.filePath("a.dts"))));
    image.dataLoaded = true;
    image.setFile(fileT(QUrl::fromLocalFile(dir.filePath("a.dts"))));
    EXPECT_TRUE(image.dataLoaded);   // the same file keeps its data
    image.setFile(fileT(QUrl::fromLocalFile(dir.filePath("b.dts"))));
    EXPECT_FALSE(image.dataLoaded);
    EXPECT_EQ(image.file.fileName(), "b.dts");
}

TEST(BioImageRecord, DefaultsOfTheReaderOperationsAndCopies)
{
    BioImage image;
    EXPECT_EQ(image.openDataFile(nullptr, true), 270);
    EXPECT_EQ(image.formatName(), "QVRN format");
    EXPECT_EQ(image.packetIndex(), 0);
    EXPECT_EQ(image.packetCount(), 1);
    EXPECT_EQ(image.goToPacket(0, false), 270);
    EXPECT_EQ(image.stepPacket(true, false), 270);
    EXPECT_FLOAT_EQ(image.scaleLength, 100.0f);
    EXPECT_EQ(image.formatCode, 0u);
    EXPECT_TRUE(image.isElopFormatFile_);

    image.formatCode = 17;
    image.pixelSizeUm = 0.5f;
    image.zCount = 4;
    image.timeStamps = {1, 2};
    image.setDataID("cell", false);
    BioImage copy(image);
    EXPECT_EQ(copy.formatCode, 17u);
    EXPECT_FLOAT_EQ(copy.pixelSizeUm, 0.5f);
    EXPECT_EQ(copy.zCount, 4);
    EXPECT_EQ(copy.timeStamps, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(copy.dataIDString(), "cell");
}
