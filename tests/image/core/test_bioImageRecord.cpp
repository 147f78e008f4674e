// The record part of BioImage: file, data ID, frame times and packet defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>
#include <ctime>

#include "image/core/BioImage.h"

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
    EXPECT_DOUBLE_EQ(image.frameTimeSec(7), 25 * 2.0 + 5.0);   // past the stamps: the last frame's time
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

// Regression: a frame past the last stamped frame (the end of a range of frames reaching the
// last, as the 3-D view asks for the end of its front frame) answered the lapse offset alone,
// which put it before the frames it follows; a frame before the first answered the offset too. Stamps 0, 10, 25 in 2 ms units with
// an offset of 5 ms: the last frame is at 55 ms; camera type 18 adds the offset to the stamp
// itself, so its last frame is at 30 ms.
TEST(BioImageRecord, RegressionFramesOutsideTheStampsAnswerTheEnds)
{
    struct Case {
        uint32_t camera;
        int64_t frame;
        double expectedMs;
    };
    const Case cases[] = {
        {0, 3, 55.0}, {0, 4, 55.0}, {0, 1000, 55.0}, {0, -1, 0.0}, {0, -50, 0.0}, {0, 0, 5.0},
        {18, 3, 30.0}, {18, 9, 30.0}, {18, -1, 0.0}, {18, 2, 30.0},
    };
    for (const Case& c : cases) {
        BioImage image;
        image.stored.cameraType = c.camera;
        image.timeUnitMs = 2.0;
        image.timeOffsetMs = 5.0;
        image.timeStamps = {0, 10, 25};
        EXPECT_DOUBLE_EQ(image.frameTimeSec(c.frame), c.expectedMs) << "camera " << c.camera << " frame " << c.frame;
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

// A line scan (F0 mode 2) counts rows: row n is at n x unit x exposure count / lines per frame,
// whatever stamps or lapse interval the image holds; 1000 ms per row when that gives nothing.
TEST(BioImageRecord, LineScanRowsAreTimedByTheLineTime)
{
    struct Case {
        double unitMs;
        int32_t exposureCount;
        uint32_t lines;
        int64_t row;
        double expectedMs;
    };
    const Case cases[] = {
        {1.0, 1000, 512, 256, 500.0},    // 512 lines in 1000 ms: row 256 at 500 ms
        {0.1, 2000, 100, 3, 6.0},        // 0.1 ms ticks: 200 ms per frame, 2 ms per line
        {1.0, 0, 512, 7, 7000.0},        // no exposure count: 1000 ms per row
        {0.0, 1000, 512, 2, 2000.0},     // no time unit
        {1.0, -50, 512, 2, 2000.0},      // a negative count gives no time either
        {1.0, 1000, 0, 4, 4000.0},       // no line count: no division by zero
    };
    for (const Case& c : cases) {
        BioImage image;
        image.ratio.f0mode = 2;
        image.timeUnitMs = c.unitMs;
        image.stored.durationUnit = c.exposureCount;
        image.stored.linescanLineN = c.lines;
        image.timeStamps = {0, 99, 555};
        image.timeOffsetMs = 12.0;
        EXPECT_TRUE(image.isLineScanImage());
        EXPECT_DOUBLE_EQ(image.frameTimeSec(c.row), c.expectedMs) << c.unitMs << " " << c.exposureCount << " " << c.lines;
        image.setLapseInterval(9);
        EXPECT_DOUBLE_EQ(image.frameTimeSec(c.row), c.expectedMs) << "the lapse interval is not a line time";
    }
    // Any other F0 mode keeps the frame times of the stamps.
    BioImage plain;
    plain.ratio.f0mode = 1;
    plain.stored.durationUnit = 1000;
    plain.stored.linescanLineN = 512;
    plain.timeStamps = {0, 99, 555};
    EXPECT_FALSE(plain.isLineScanImage());
    EXPECT_DOUBLE_EQ(plain.frameTimeSec(2), 555.0);
}

TEST(BioImageRecord, TheScanLineTravelsWithTheRatioSettings)
{
    BioImage a, b;
    a.ratio.f0mode = 2;
    const int32_t line[4] = {3, 4, 40, 44};
    std::copy(std::begin(line), std::end(line), std::begin(a.ratio.scanLine));
    b.ratio = a.ratio;
    EXPECT_TRUE(std::equal(std::begin(line), std::end(line), std::begin(b.ratio.scanLine)));
    EXPECT_EQ(b.ratio.image, &b) << "the copy keeps its own image";
}

namespace {

// A packet source over a fixed list, recording what it is asked to open.
struct ListedPackets : BioImagePacketSource {
    std::vector<BioImagePacketRow> rows{{0, "A 10:00:00 one"}, {4096, "B 10:01:00 two"}, {9000, "C 10:02:00 three"}};
    int64_t shown = 1;
    std::vector<int64_t> opened;
    statusT openStatus = 0;
    int64_t packetIndex() override { return shown; }
    int64_t packetCount() override { return int64_t(rows.size()); }
    statusT goToPacket(int64_t, bool) override { return 0; }
    statusT stepPacket(bool, bool) override { return 0; }
    statusT packetList(std::vector<BioImagePacketRow>* out, int64_t* current) override
    {
        *out = rows;
        *current = shown;
        return 0;
    }
    statusT openPacketAt(int64_t position, bool) override
    {
        opened.push_back(position);
        return openStatus;
    }
};

struct ChooserGuard {
    ~ChooserGuard() { BioImage::setPacketChooser(nullptr); }
};

}  // namespace

TEST(BioImageRecord, ThePacketChooserReadsThePacketOfTheChosenRow)
{
    ChooserGuard guard;
    BioImage image;
    // No packet source: nothing to choose from.
    BioImage::setPacketChooser([](const std::vector<BioImagePacketRow>&, int64_t, int64_t* row) {
        *row = 0;
        return statusT(0);
    });
    EXPECT_EQ(image.choosePacket(true), kErrNotSupported);

    auto source = std::make_unique<ListedPackets>();
    ListedPackets* packets = source.get();
    image.packetSource = std::move(source);
    struct Case {
        statusT answer;
        int64_t row;
        statusT expected;
        std::vector<int64_t> opened;
    };
    const Case cases[] = {
        {0, 2, 0, {9000}},              // the third row's packet is read
        {0, 0, 0, {0}},
        {kErrCancel, 2, kErrCancel, {}},  // Cancel reads nothing
        {0, 3, kErrCancel, {}},         // a row past the list is no choice
        {0, -1, kErrCancel, {}},
    };
    for (const Case& c : cases) {
        packets->opened.clear();
        std::vector<BioImagePacketRow> seenRows;
        int64_t seenCurrent = -2;
        BioImage::setPacketChooser([&](const std::vector<BioImagePacketRow>& rows, int64_t current, int64_t* row) {
            seenRows = rows;
            seenCurrent = current;
            *row = c.row;
            return c.answer;
        });
        EXPECT_EQ(image.choosePacket(true), c.expected) << c.row;
        EXPECT_EQ(packets->opened, c.opened) << c.row;
        ASSERT_EQ(seenRows.size(), 3u);
        EXPECT_EQ(seenRows[1].text, QStringLiteral("B 10:01:00 two"));
        EXPECT_EQ(seenCurrent, 1) << "the packet shown is chosen at the start";
    }
    // A failed read is the chooser's answer.
    packets->openStatus = 260;
    BioImage::setPacketChooser([](const std::vector<BioImagePacketRow>&, int64_t, int64_t* row) {
        *row = 1;
        return statusT(0);
    });
    EXPECT_EQ(image.choosePacket(true), 260);
    // Without a chooser dialog nothing is asked.
    BioImage::setPacketChooser(nullptr);
    EXPECT_EQ(image.choosePacket(true), kErrNotSupported);
}
