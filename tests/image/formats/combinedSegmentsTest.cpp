// Several packets or files of native images combined into one sequence in recording order.

#include "image/formats/NativeImageFile.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "tests/analysis/flimTestData.h"
#include "image/formats/SeqImageOfflineCombinedSegments.h"
#include "sequence/core/ImageOptionMenu.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <memory>
#include <tuple>
#include <utility>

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

// Fault: a packet of a chosen file that could not be read while frames were still to be filled
// ended that file quietly, and the stack opened without the rest of its frames; the read's
// failure now fails the stack, as the end of a file's packets does not.
TEST(CombinedSegments, AnUnreadablePacketWhileFramesRemainFailsTheStack)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.dts"), b = dir.filePath("b.dts"), c = dir.filePath("c.dts");
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 2, 100, 1000, "a1").get(), segmentFileAt(a)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 2, 200, 1005, "b1").get(), segmentFileAt(b)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 2, 300, 1006, "b2").get(), segmentFileAt(b)), 0);
    ASSERT_EQ(appendNativeImagePacket(segment(4, 4, 1, 2, 400, 1010, "c1").get(), segmentFileAt(c)), 0);
    const auto combined = [&](std::unique_ptr<SeqImageOfflineCombinedSegments>* img) {
        std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(c), 0),
                                                 PacketLocation(QUrl::fromLocalFile(b), 0),
                                                 PacketLocation(QUrl::fromLocalFile(a), 0)};
        return SeqImageOfflineCombinedSegments::combineSegments(locations, img);
    };
    {
        std::unique_ptr<SeqImageOfflineCombinedSegments> img;
        ASSERT_EQ(combined(&img), 0) << "intact files";
        ASSERT_EQ(img->frameCount, 8);
        EXPECT_EQ(pixel0(*img, 6, 0), 400);
    }
    // The second packet of b.dts cut within its header.
    const std::vector<int64_t> starts = packetStarts(b);
    ASSERT_EQ(starts.size(), 2u);
    QFile f(b);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(starts[1] + 24));
    f.close();
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    const statusT st = combined(&img);
    EXPECT_NE(st, 0);
    EXPECT_NE(st, kErrBeep);
    EXPECT_FALSE(img) << (img ? img->frameCount : -1);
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

namespace {

// A one-channel segment with the frame-layout flags and stored F2 frames given; pixel 0 of
// frame f holds base + 10 f.
std::unique_ptr<SeqImageOffline> kindedSegment(int frames, uint16_t layoutFlags, bool firstF2, bool lastF2, int base,
                                               uint32_t recordTime, const char* id)
{
    auto im = segment(8, 8, 1, frames, base, recordTime, id);
    im->stored.frameLayoutFlags = layoutFlags;
    im->stored.firstF2 = firstF2;
    im->stored.lastF2 = lastF2 ? 1 : 0;
    return im;
}

// Combines the packets of one whole file.
statusT combineFile(const QString& path, std::unique_ptr<SeqImageOfflineCombinedSegments>* img)
{
    std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(path), 0)};
    return SeqImageOfflineCombinedSegments::combineSegments(locations, img);
}

std::vector<int> pixel0s(SeqImageOnDisk& im, int chan)
{
    std::vector<int> out;
    for (int64_t f = 0; f < im.frameCount; ++f)
        out.push_back(pixel0(im, int(f), chan));
    return out;
}

}  // namespace

// The stack took every stored frame of a segment: its dark and background frames and the stored
// F2 frames of a one-channel recording came in among the data frames.
TEST(CombinedSegments, ExtraAndF2FramesCameInAmongTheDataFrames)
{
    struct Case {
        const char* name;
        uint16_t flags;
        bool firstF2, lastF2;
        std::vector<int> first, second;   // pixel 0 of the stack's frames from each segment
    } cases[] = {
        {"plain", 0x0, false, false, {1000, 1010, 1020, 1030}, {2000, 2010, 2020, 2030}},
        {"dark and background", 0x5, false, false, {1020, 1030}, {2020, 2030}},
        {"extra 1 and 2", 0x18, false, false, {1020, 1030}, {2020, 2030}},
        {"first F2", 0x0, true, false, {1010, 1020, 1030}, {2010, 2020, 2030}},
        {"both F2", 0x0, true, true, {1010, 1020}, {2010, 2020}},
        {"background and last F2", 0x4, false, true, {1010, 1020}, {2010, 2020}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("kinds.dts");
        ASSERT_EQ(appendNativeImagePacket(kindedSegment(4, c.flags, c.firstF2, c.lastF2, 1000, 1000, "k1").get(),
                                          segmentFileAt(path)),
                  0);
        ASSERT_EQ(appendNativeImagePacket(kindedSegment(4, c.flags, c.firstF2, c.lastF2, 2000, 1001, "k2").get(),
                                          segmentFileAt(path)),
                  0);
        std::unique_ptr<SeqImageOfflineCombinedSegments> img;
        ASSERT_EQ(combineFile(path, &img), 0) << c.name;
        std::vector<int> expected = c.first;
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(pixel0s(*img, 0), expected) << c.name;
        // Each frame keeps its own time: frame f of a segment 100 f ms after its start.
        const int64_t firstTaken = (c.first.front() - 1000) / 10;
        EXPECT_EQ(img->timeStamps.front(), uint32_t(100 * firstTaken)) << c.name;
        EXPECT_EQ(img->timeStamps[c.first.size()], uint32_t(1000 + 100 * firstTaken)) << c.name;
        EXPECT_FALSE(img->stored.firstF2);
        EXPECT_EQ(img->stored.lastF2, 0);
    }
}

// The stack kept the first segment's dark-frame flag although it takes no dark frame, so its
// first data frame counted as a dark frame (left out of its time courses and data frames); and
// it dropped the first segment's switch that the last ROI is the background.
TEST(CombinedSegments, TheStackHasNoLeadingExtraFramesAndKeepsTheBackgroundRoiSwitch)
{
    struct Case {
        const char* name;
        int frames;
        uint16_t flags;
        std::vector<int> first;   // pixel 0 of the stack's frames from the first segment
    } cases[] = {
        {"dark frame", 3, 0x1, {1010, 1020}},
        {"dark frame, last ROI is the background", 3, 0x3, {1010, 1020}},
        {"last ROI is the background", 2, 0x2, {1000, 1010}},
        {"dark and background, extra 1 and 2", 6, 0x1D, {1040, 1050}},
        {"extra 2 after a dark frame, no data frame", 2, 0x11, {1010}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("kinds.dts");
        ASSERT_EQ(appendNativeImagePacket(kindedSegment(c.frames, c.flags, false, false, 1000, 1000, "k1").get(),
                                          segmentFileAt(path)),
                  0);
        ASSERT_EQ(appendNativeImagePacket(kindedSegment(c.frames, c.flags, false, false, 2000, 1001, "k2").get(),
                                          segmentFileAt(path)),
                  0);
        std::unique_ptr<SeqImageOfflineCombinedSegments> img;
        ASSERT_EQ(combineFile(path, &img), 0) << c.name;
        ASSERT_EQ(size_t(img->frameCount), 2 * c.first.size()) << c.name;
        EXPECT_EQ(pixel0(*img, 0, 0), c.first.front()) << c.name;
        // Every frame of the stack is a data frame.
        EXPECT_EQ(img->leadingExtraFrames(), 0) << c.name;
        int64_t lo = -1, hi = -1;
        img->ratio.dataFrameWindow(&lo, &hi);
        EXPECT_EQ(lo, 0) << c.name;
        EXPECT_EQ(hi, img->frameCount - 1) << c.name;
        EXPECT_EQ(img->backgroundFromLastRoi(), (c.flags & 0x2) != 0) << c.name;
    }
}

// Packets that hold no data frame give one stored frame each: their F2 frame or their
// background frame; a first packet with none of these is refused.
TEST(CombinedSegments, SingleFramePacketsGiveOneFrameEach)
{
    struct Case {
        const char* name;
        int frames;
        uint16_t flags;
        bool firstF2, lastF2;
        statusT status;
        int channels;
        std::vector<int> channel0, channel1;
    } cases[] = {
        {"stored F2 only", 1, 0x0, true, false, 0, 1, {1000, 2000, 3000}, {}},
        {"background only", 1, 0x4, false, false, 0, 1, {1000, 2000, 3000}, {}},
        {"extra 2 after a dark frame", 2, 0x11, false, false, 0, 1, {1010, 2010, 3010}, {}},
        {"last F2 only", 1, 0x0, false, true, 0, 2, {1000, 2000, 3000}, {1000, 2000, 3000}},
        {"dark frame only", 1, 0x1, false, false, 266, 0, {}, {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("single.dts");
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(appendNativeImagePacket(
                          kindedSegment(c.frames, c.flags, c.firstF2, c.lastF2, 1000 * (p + 1), uint32_t(1000 + p), "s").get(),
                          segmentFileAt(path)),
                      0);
        std::unique_ptr<SeqImageOfflineCombinedSegments> img;
        ASSERT_EQ(combineFile(path, &img), c.status) << c.name;
        if (c.status != 0) {
            EXPECT_FALSE(img) << c.name;
            continue;
        }
        EXPECT_EQ(img->chanN, c.channels) << c.name;
        EXPECT_EQ(pixel0s(*img, 0), c.channel0) << c.name;
        if (c.channels >= 2) {
            EXPECT_EQ(pixel0s(*img, 1), c.channel1) << c.name;
        }
        // The frame taken keeps its time within its packet (100 ms a frame), on the common axis.
        EXPECT_EQ(img->timeStamps[1], uint32_t(1000 + 10 * (c.channel0[0] % 1000))) << c.name;
    }
}

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The packet at `position` of the file, opened as the program opens one packet.
std::unique_ptr<SeqImageOffline> reopened(const QString& path, int64_t position)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    PacketLocation at(QUrl::fromLocalFile(path), position);
    if (openImageDataFile(im.get(), &at, false) != 0)
        return nullptr;
    return im;
}

// Two packets of one file, the first with pixel size 0.5 um and comment "as recorded".
QString twoPacketFile(QTemporaryDir& dir)
{
    const QString path = dir.filePath("series.dts");
    auto first = segment(8, 8, 1, 3, 100, 1000, "seg1");
    first->pixelSizeUm = 0.5f;
    std::strcpy(first->comment, "as recorded");
    EXPECT_EQ(appendNativeImagePacket(first.get(), segmentFileAt(path)), 0);
    EXPECT_EQ(appendNativeImagePacket(segment(8, 8, 1, 2, 200, 1005, "seg2").get(), segmentFileAt(path)), 0);
    return path;
}

struct SaveBackSwitch {
    bool saved = imageWindowSettings().saveBackParams;
    explicit SaveBackSwitch(bool on) { imageWindowSettings().saveBackParams = on; }
    ~SaveBackSwitch() { imageWindowSettings().saveBackParams = saved; }
};

} // namespace

// The stack's settings go into the first segment's packet, in place: the file keeps its two
// packets and every pixel, the first packet keeps its own three frames; a native save of the
// stack into that file is refused, one to a new file writes the stack.
TEST(CombinedSegments, SettingsGoBackIntoTheFirstSegmentsPacket)
{
    SaveBackSwitch on(true);
    installImageFileReaders();   // the native writer a save goes through
    QTemporaryDir dir;
    const QString path = twoPacketFile(dir);
    const QByteArray before = fileBytes(path);
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    {
        std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(path), 0)};
        ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0);
    }
    ASSERT_EQ(img->frameCount, 5);
    EXPECT_TRUE(img->inFirstSegmentsFile());
    EXPECT_TRUE(img->isReadFromFile()) << "the first segment's data were read";
    EXPECT_TRUE(img->isHeaderWritable());

    // A native save into the first segment's file would add a packet behind it: refused.
    EXPECT_EQ(saveImageIntoDataFile(img.get(), segmentFileAt(path), false), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Append a data packet to the same file is not possible."));
    EXPECT_EQ(fileBytes(path), before);

    img->pixelSizeUm = 1.25f;
    std::strcpy(img->comment, "stack checked");
    img->headerNeedsSaving = true;
    ASSERT_EQ(img->saveSettingsIntoFirstSegment(), 0);
    const QByteArray after = fileBytes(path);
    EXPECT_EQ(after.size(), before.size()) << "written in place, no packet added";
    EXPECT_EQ(packetStarts(path).size(), 2u);
    auto first = reopened(path, 0);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->pixelSizeUm, 1.25f);
    EXPECT_STREQ(first->comment, "stack checked");
    EXPECT_EQ(first->frameCount, 3) << "the segment keeps its own frames";
    EXPECT_EQ(pixel0(*first, 2, 0), 120);
    const int64_t second = packetStarts(path)[1];
    EXPECT_EQ(after.mid(second), before.mid(second)) << "the second packet is untouched";

    // Saved to a new file, the stack is an image of its own there.
    const QString other = dir.filePath("stack.dts");
    ASSERT_EQ(saveImageIntoDataFile(img.get(), segmentFileAt(other), false), 0);
    auto stack = reopened(other, 0);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->frameCount, 5);
    EXPECT_EQ(pixel0(*stack, 4, 0), 210);
    img->setFile(segmentFileAt(other));
    EXPECT_FALSE(img->inFirstSegmentsFile());
    EXPECT_FALSE(img->isReadFromFile()) << "the stack itself was never read from a file";
    EXPECT_EQ(img->saveSettingsIntoFirstSegment(), 256);
}

// Closing the stack writes its changed settings back as closing an image does, and writes
// nothing while "Save back parameters" is off or nothing changed.
TEST(CombinedSegments, ClosingTheStackWritesItsChangedSettingsBack)
{
    struct Case {
        const char* name;
        bool saveBack, changed;
        float pixelSize;   // read back from the first packet
    } cases[] = {
        {"changed", true, true, 2.5f},
        {"switch off", false, true, 0.5f},
        {"nothing changed", true, false, 0.5f},
    };
    for (const Case& c : cases) {
        SaveBackSwitch sw(c.saveBack);
        QTemporaryDir dir;
        const QString path = twoPacketFile(dir);
        const QByteArray before = fileBytes(path);
        {
            std::unique_ptr<SeqImageOfflineCombinedSegments> img;
            std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(path), 0)};
            ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0) << c.name;
            if (c.changed) {
                img->pixelSizeUm = 2.5f;
                img->headerNeedsSaving = true;
            }
        }
        auto first = reopened(path, 0);
        ASSERT_TRUE(first) << c.name;
        EXPECT_FLOAT_EQ(first->pixelSizeUm, c.pixelSize) << c.name;
        if (c.pixelSize == 0.5f) {
            EXPECT_EQ(fileBytes(path), before) << c.name;
        }
    }
}

// A stack of sparse segments lost the first segment's list of pixels: it claimed to be sparse
// with no pixel to show its values at.
TEST(CombinedSegments, SparseSegmentsGiveTheirPixelList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("points.dts");
    for (int p = 0; p < 2; ++p) {
        auto im = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(im->setupNewImage(vec2<int>(1, 1), 2, 400, 1, 1, 3, 1, nullptr, nullptr, 0), 0);
        im->stored.sparsePixN = 5;
        ASSERT_EQ(im->clearData(), 0);
        for (int i = 0; i < 5; ++i)
            im->sparsePixels.insert(im->sparsePixels.end(), {uint16_t(3 * i), uint16_t(i), 0});
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < 5; ++i)
                static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0))[i] = uint16_t(1000 * (p + 1) + 10 * f + i);
        im->timeStamps = {0, 100, 200};
        im->recordTimeSec = uint32_t(1000 + p);
        im->setDataID("pts", false);
        ASSERT_EQ(appendNativeImagePacket(im.get(), segmentFileAt(path)), 0);
    }
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(path), 0)};
    ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0);
    ASSERT_EQ(img->frameCount, 6);
    ASSERT_TRUE(img->isSparse());
    EXPECT_EQ(img->stored.sparsePixN, 5u);
    EXPECT_EQ(img->sparsePixels, (std::vector<uint16_t>{0, 0, 0, 3, 1, 0, 6, 2, 0, 9, 3, 0, 12, 4, 0}));
    EXPECT_EQ(static_cast<uint16_t*>(img->rawDataPtr(4, 0, 0))[3], 2013);
}

namespace {

// A one-channel 16-bit segment of 6 x 4 pixels whose values are photon counts (1 + (i + base) % 3
// for stored value i), with every photon of it in one record: its time channel is
// (17 * value index + 5 * photon + base) % 4096.
std::unique_ptr<SeqImageOffline> photonSegment(int frames, int base, uint32_t recordTime, bool withPhotons)
{
    auto im = segment(6, 4, 1, frames, 0, recordTime, "flim");
    auto* v = reinterpret_cast<uint16_t*>(im->data.data());
    const int64_t n = int64_t(im->data.count()) / 2;
    std::vector<int> samples;
    std::vector<uint32_t> first;
    for (int64_t i = 0; i < n; ++i) {
        v[i] = uint16_t(1 + (i + base) % 3);
        first.push_back(uint32_t(samples.size()));
        for (int p = 0; p < v[i]; ++p)
            samples.push_back(int((17 * i + 5 * p + base) % 4096));
    }
    if (withPhotons) {
        auto flim = std::make_shared<FlimImage>();
        flim->setPhotons({flimPackSamples(samples)}, {}, first, 1);
        im->flim = flim;
    }
    return im;
}

std::vector<uint32_t> histogramOf(SeqImageOnDisk& im, int64_t frame)
{
    const auto* flim = dynamic_cast<const FlimImage*>(im.flim.get());
    if (!flim)
        return {};
    im.currentFrame = frame;
    FlimHist h;
    if (flim->frameHistogram(im, h) != 0)
        return {};
    return h.bins;
}

} // namespace

// The stack had no lifetime data: the photons of its segments were left behind, so the lifetime
// box and display showed nothing for a stack of lifetime recordings. Each frame of the stack now
// has the photons of the frame it was copied from, kept through a save of the stack; a segment
// without photons leaves the stack without any.
TEST(CombinedSegments, LifetimeSegmentsKeepTheirPhotonsFrameByFrame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("flim.dts");
    auto first = photonSegment(3, 0, 1000, true);
    first->stored.frameLayoutFlags = 0x1;   // a dark frame first: its photons are not the stack's
    auto second = photonSegment(2, 1, 1001, true);
    ASSERT_EQ(appendNativeImagePacket(first.get(), segmentFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(second.get(), segmentFileAt(path)), 0);
    std::unique_ptr<SeqImageOfflineCombinedSegments> img;
    ASSERT_EQ(combineFile(path, &img), 0);
    ASSERT_EQ(img->frameCount, 4);
    ASSERT_NE(img->flim, nullptr);
    const struct {
        SeqImageOnDisk* from;
        int64_t frame;
    } sources[] = {{first.get(), 1}, {first.get(), 2}, {second.get(), 0}, {second.get(), 1}};
    for (int64_t k = 0; k < 4; ++k) {
        const std::vector<uint32_t> want = histogramOf(*sources[k].from, sources[k].frame);
        ASSERT_FALSE(want.empty()) << k;
        EXPECT_EQ(histogramOf(*img, k), want) << "frame " << k;
    }
    // Saved to a file of its own, the stack's photons come back with it.
    installImageFileReaders();
    const QString saved = dir.filePath("stack.dts");
    ASSERT_EQ(saveImageIntoDataFile(img.get(), segmentFileAt(saved), false), 0);
    SeqImageOffline back(1);
    PacketLocation at(QUrl::fromLocalFile(saved), 0);
    ASSERT_EQ(openImageDataFile(&back, &at, false), 0);
    EXPECT_EQ(histogramOf(back, 3), histogramOf(*second, 1));

    // A segment without photons: no lifetime data for the stack.
    const QString mixed = dir.filePath("mixed.dts");
    ASSERT_EQ(appendNativeImagePacket(photonSegment(2, 0, 1000, true).get(), segmentFileAt(mixed)), 0);
    ASSERT_EQ(appendNativeImagePacket(photonSegment(2, 1, 1001, false).get(), segmentFileAt(mixed)), 0);
    std::unique_ptr<SeqImageOfflineCombinedSegments> plain;
    ASSERT_EQ(combineFile(mixed, &plain), 0);
    EXPECT_EQ(plain->frameCount, 4);
    EXPECT_EQ(plain->flim, nullptr);
    EXPECT_TRUE(plain->lifetimeSection.empty());
}

// Fault: the stack's frame times counted the first segment's time offset twice (once in each
// stamp, taken from the segment's frame time, and once more as the stack's own offset); a camera
// that stamps its frames in milliseconds while its time unit is 0.1 ms had its stamps divided by
// that unit, so its stack ran ten times slower; and the stamps were cut to whole ticks after a
// division that lands just below the whole number for many stamps (43 ticks of 0.1 ms came back
// as 42). Known truth: every frame keeps its own segment's time, later segments moved by the
// difference of the recording times.
TEST(CombinedSegments, FramesKeepTheirSegmentsTimesOnTheCommonAxis)
{
    struct Case {
        const char* name;
        double offsetMs;
        uint32_t cameraType;
        double tickMs;   // the frame times' resolution
    } cases[] = {
        {"no offset", 0, 0, 1},
        {"an offset of 250 ms", 250, 0, 1},
        {"a negative offset", -1500, 0, 1},
        {"stamps in milliseconds", 0, 18, 1},
        {"stamps in milliseconds and an offset", 40, 18, 1},
        {"ticks of 0.1 ms", 0, 19, 0.1},
        {"ticks of 0.01 ms", 0, 16, 0.01},
        {"ticks of 1 us and an offset", 7, 22, 0.001},
    };
    const std::vector<uint32_t> stamps = {0, 43, 81, 2001};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString a = dir.filePath("a.dts"), b = dir.filePath("b.dts");
        for (const auto& [path, base, recorded] :
             {std::tuple{a, 100, uint32_t(5000)}, std::tuple{b, 200, uint32_t(5010)}}) {
            auto seg = segment(4, 4, 1, int(stamps.size()), base, recorded, "seg");
            seg->timeStamps = stamps;
            seg->stored.cameraType = c.cameraType;
            seg->timeOffsetMs = c.offsetMs;
            ASSERT_EQ(appendNativeImagePacket(seg.get(), segmentFileAt(path)), 0);
        }
        // The segments' own frame times, as each opens on its own.
        std::vector<double> expected;
        for (const auto& [path, shiftMs] : {std::pair{a, 0.0}, std::pair{b, 10000.0}}) {
            auto seg = reopened(path, 0);
            ASSERT_TRUE(seg);
            ASSERT_EQ(seg->stored.cameraType, c.cameraType);
            for (int64_t f = 0; f < seg->frameCount; ++f)
                expected.push_back(seg->frameTimeSec(f) + shiftMs);
        }
        ASSERT_EQ(expected.size(), 2 * stamps.size());
        EXPECT_NEAR(expected[1] - expected[0], 43 * c.tickMs, 1e-9);
        std::vector<PacketLocation> locations = {PacketLocation(QUrl::fromLocalFile(b), 0),
                                                 PacketLocation(QUrl::fromLocalFile(a), 0)};
        std::unique_ptr<SeqImageOfflineCombinedSegments> img;
        ASSERT_EQ(SeqImageOfflineCombinedSegments::combineSegments(locations, &img), 0);
        ASSERT_EQ(img->frameCount, int64_t(expected.size()));
        // Within half a tick: the nearest stamp, never one tick off.
        for (int64_t k = 0; k < img->frameCount; ++k)
            EXPECT_NEAR(img->frameTimeSec(k), expected[size_t(k)], 0.4 * c.tickMs) << "frame " << k;
    }
}
