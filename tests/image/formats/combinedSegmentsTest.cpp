// Several packets or files of native images combined into one sequence in recording order.

#include "image/formats/NativeImageFile.h"
#include "image/formats/SeqImageOfflineCombinedSegments.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <memory>

namespace {

fileT segmentFileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

// A 16-bit image whose pixel 0 of frame f, channel c holds base + 10 f + c; frame times 100 ms apart.
std::unique_ptr<SeqImageOffline> segment(int w, int h, int chans, int frames, int base, uint32_t recordTime,
                                         const char* id)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), 2, w, h, chans, frames, 1, nullptr, nullptr, 0), 0);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < chans; ++c)
            static_cast<uint16_t*>(im->rawDataPtr(f, c, 0))[0] = uint16_t(base + 10 * f + c);
    for (int f = 0; f < frames; ++f)
        im->timeStamps.push_back(uint32_t(100 * f));
    im->recordTimeSec = recordTime;
    im->setDataID(id, false);
    return im;
}

// Packet positions of a file, from its trailers read forwards.
std::vector<int64_t> packetStarts(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray b = f.readAll();
    std::vector<int64_t> out;
    for (int64_t at = 0; at < b.size();) {
        out.push_back(at);
        at += ElOp::loadU32(b.constData() + at, true);
    }
    return out;
}

uint16_t pixel0(SeqImageOnDisk& im, int frame, int chan)
{
    return static_cast<uint16_t*>(im.rawDataPtr(frame, chan, 0))[0];
}

}  // namespace

TEST(CombinedSegments, ChosenPacketsOfOneFileFollowTheirRecordingTimes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("three.dts");
    // Written out of time order: the second packet was recorded first.
    ASSERT_EQ(appendNativeImagePacket(segment(8, 8, 1, 2, 1000, 1700000100, "seg0000002").get(), segmentFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(8, 8, 1, 2, 2000, 1700000000, "seg0000001").get(), segmentFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(8, 8, 1, 2, 3000, 1700000200, "seg0000003").get(), segmentFileAt(path)), 0);
    const std::vector<int64_t> at = packetStarts(path);
    ASSERT_EQ(at.size(), 3u);
    std::vector<PacketLocation> locations;
    for (int i : {2, 0, 1}) {
        PacketLocation loc(QUrl::fromLocalFile(path), at[size_t(i)]);
        loc.setDataID("x");
        locations.push_back(loc);
    }
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->frameCount, 6);
    EXPECT_EQ(pixel0(*img, 0, 0), 2000);
    EXPECT_EQ(pixel0(*img, 1, 0), 2010);
    EXPECT_EQ(pixel0(*img, 2, 0), 1000);
    EXPECT_EQ(pixel0(*img, 5, 0), 3010);
    // One time axis: the later segments are offset by their recording times.
    EXPECT_EQ(img->timeStamps, (std::vector<uint32_t>{0, 100, 100000, 100100, 200000, 200100}));
    EXPECT_EQ(img->dataIDString(), QStringLiteral("seg0000001"));
    EXPECT_EQ(img->windowTitle, QStringLiteral("seg0000001"));
    EXPECT_TRUE(img->dataLoaded);
    ASSERT_TRUE(img->firstSegment);
    EXPECT_EQ(img->firstSegment->frameCount, 2);
}

TEST(CombinedSegments, WholeFilesGiveEveryPacketAndTwoChannelsStay)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.dts"), b = dir.filePath("b.dts");
    ASSERT_EQ(appendNativeImagePacket(segment(6, 4, 2, 10, 100, 1000, "a1").get(), segmentFileAt(a)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(6, 4, 2, 5, 500, 1010, "b1").get(), segmentFileAt(b)), 0);
    // A segment of another frame size is left out without an error.
    ASSERT_EQ(appendNativeImagePacket(segment(7, 4, 2, 3, 900, 1020, "b2").get(), segmentFileAt(b)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(6, 4, 2, 1, 700, 1030, "b3").get(), segmentFileAt(b)), 0);
    std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(b), 0),
                                             PacketLocation(QUrl::fromLocalFile(a), 0)};
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0);
    EXPECT_EQ(img->frameCount, 16);
    EXPECT_EQ(img->chanN, 2);
    EXPECT_EQ(pixel0(*img, 12, 1), 521);   // channel 1 of frame 2 of the second segment
    EXPECT_EQ(pixel0(*img, 15, 0), 700);
    EXPECT_EQ(img->timeStamps[10], 10000u);
    EXPECT_EQ(img->timeStamps[15], 30000u);
}

TEST(CombinedSegments, NothingReadableGivesTheMessage)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("junk.dts"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300, 'j'));
    f.close();
    std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(dir.filePath("junk.dts")), 0),
                                             PacketLocation(QUrl::fromLocalFile(dir.filePath("none.dts")), 0)};
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    EXPECT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("No valid (F1 or F1/F2) frames in the selected file(s)."));
    EXPECT_FALSE(img);
}

// Fault: unreadable locations compared "equal" to every other, which is no ordering, and the
// readable ones kept the order they were chosen in.
TEST(CombinedSegments, UnreadableLocationsDoNotUpsetTheTimeOrder)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.dts"), b = dir.filePath("b.dts"), c = dir.filePath("c.dts");
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 1, 300, 3000, "late").get(), segmentFileAt(a)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 1, 100, 1000, "early").get(), segmentFileAt(b)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 1, 200, 2000, "middle").get(), segmentFileAt(c)), 0);
    std::vector<PacketLocation> locations = {
        PacketLocation(QUrl::fromLocalFile(a), 0), PacketLocation(QUrl::fromLocalFile(dir.filePath("none1.dts")), 0),
        PacketLocation(QUrl::fromLocalFile(b), 0), PacketLocation(QUrl::fromLocalFile(dir.filePath("none2.dts")), 0),
        PacketLocation(QUrl::fromLocalFile(c), 0)};
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0);
    ASSERT_EQ(img->frameCount, 3);
    EXPECT_EQ(pixel0(*img, 0, 0), 100);
    EXPECT_EQ(pixel0(*img, 1, 0), 200);
    EXPECT_EQ(pixel0(*img, 2, 0), 300);
    EXPECT_EQ(img->timeStamps, (std::vector<uint32_t>{0, 1000000, 2000000}));
}

// Fault: the stored frame time wrapped for a segment recorded more than about 49 days after the
// first; it now stops at the largest time.
TEST(CombinedSegments, FrameTimesFarAfterTheFirstSegmentSaturate)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.dts"), b = dir.filePath("b.dts");
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 2, 100, 1000, "first").get(), segmentFileAt(a)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 1, 200, 1000 + 5000000, "later").get(), segmentFileAt(b)), 0);
    std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(a), 0),
                                             PacketLocation(QUrl::fromLocalFile(b), 0)};
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0);
    ASSERT_EQ(img->frameCount, 3);
    EXPECT_EQ(img->timeStamps[1], 100u);
    EXPECT_EQ(img->timeStamps[2], 0xFFFFFFFFu);
}

// Fault: only the plane size was compared, so a one-channel segment of the same plane size was
// taken into a two-channel stack, which has no second channel to read from it.
TEST(CombinedSegments, AOneChannelSegmentIsLeftOutOfATwoChannelStack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mixed.dts");
    ASSERT_EQ(appendNativeImagePacket(segment(8, 4, 2, 3, 100, 1000, "two").get(), segmentFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(8, 4, 1, 4, 500, 1010, "one").get(), segmentFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(8, 4, 2, 2, 900, 1020, "two2").get(), segmentFileAt(path)), 0);
    std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(path), 0)};
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0);
    EXPECT_EQ(img->chanN, 2);
    ASSERT_EQ(img->frameCount, 5);
    EXPECT_EQ(pixel0(*img, 3, 0), 900);
    EXPECT_EQ(pixel0(*img, 4, 1), 911);
}
