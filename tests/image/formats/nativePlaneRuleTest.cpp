// Frames of one plane in native packets: the background and extra frames of a multi-channel
// image keep one plane each (a dark frame keeps every channel). Packets are built byte by byte
// in each data-block layout, read, and written again by the program, which must give the same
// data block; a plain packet of earlier saves (every frame with all channels) still reads.

#include "image/formats/NativeImageFile.h"
#include "ephys/data/NewFormatCodec.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRuleW = 24, kRuleH = 24;   // 1152-byte planes of uint16: coded when compressing
constexpr int64_t kRulePixels = int64_t(kRuleW) * kRuleH;

struct PlaneRuleCase {
    uint32_t layout;        // 0 plain, 1 frame blocks, 4 plane blocks
    uint16_t frameFlags;    // bit 0 dark (all channels), bits 2-4 background / extra frames (one plane)
    int chans, z;
};

int planeRuleExtraFrames(uint16_t flags)
{
    return ((flags & 1) ? 1 : 0) + ((flags & 4) ? 1 : 0) + ((flags & 8) ? 1 : 0) + ((flags & 16) ? 1 : 0);
}

// Planes the packet stores for frame f.
int planeRulePlanes(const PlaneRuleCase& c, int f)
{
    return f < planeRuleExtraFrames(c.frameFlags) && !((c.frameFlags & 1) && f == 0) ? 1 : c.chans;
}

// A value of every pixel that tells its frame, channel, z slice and place.
uint16_t planeRuleValue(int f, int c, int z, int64_t i) { return uint16_t(1000 * f + 100 * c + 10 * z + i % 10 + 1); }

std::vector<uint8_t> planeRulePlane(int f, int c, int z)
{
    std::vector<uint8_t> b(size_t(2 * kRulePixels));
    for (int64_t i = 0; i < kRulePixels; ++i)
        ElOp::storeU16(b.data() + 2 * i, planeRuleValue(f, c, z, i), true);
    return b;
}

void planeRuleAppend(std::vector<uint8_t>& to, const std::vector<uint8_t>& b) { to.insert(to.end(), b.begin(), b.end()); }

void planeRuleAppendU32(std::vector<uint8_t>& to, uint32_t v)
{
    uint8_t b[4];
    ElOp::storeU32(b, v, true);
    to.insert(to.end(), b, b + 4);
}

void planeRuleAppendU64(std::vector<uint8_t>& to, uint64_t v)
{
    uint8_t b[8];
    ElOp::storeU64(b, v, true);
    to.insert(to.end(), b, b + 8);
}

std::vector<uint8_t> planeRuleCoded(const std::vector<uint8_t>& bytes)
{
    NewFormatCodec codec;
    std::vector<uint16_t> words;
    EXPECT_EQ(encodeNewFormatBlock(&codec, reinterpret_cast<const int16_t*>(bytes.data()), int64_t(bytes.size()), &words),
              0);
    std::vector<uint8_t> out(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i)
        ElOp::storeU16(out.data() + 2 * i, words[i], true);
    return out;
}

// Three regular frames: a sequence read on demand keeps the first in memory and reads the others.
int planeRuleFrames(const PlaneRuleCase& c) { return planeRuleExtraFrames(c.frameFlags) + 3; }

// The data block of the Part's layout; `uniform`: every frame with all channels (earlier saves).
std::vector<uint8_t> planeRuleDataBlock(const PlaneRuleCase& c, bool uniform = false)
{
    const int F = planeRuleFrames(c);
    std::vector<uint8_t> block, stamps;
    for (int f = 0; f < F; ++f)
        planeRuleAppendU32(stamps, uint32_t(500 + 20 * f));
    auto framePlanes = [&](int f) { return uniform ? c.chans : planeRulePlanes(c, f); };
    if (c.layout == 0) {
        planeRuleAppend(block, stamps);
        for (int f = 0; f < F; ++f)
            for (int z = 0; z < c.z; ++z)
                for (int ch = 0; ch < framePlanes(f); ++ch)
                    planeRuleAppend(block, planeRulePlane(f, ch, z));
        return block;
    }
    static constexpr char kMarker[] = "newformat";   // with its NUL: 10 bytes
    block.assign(kMarker, kMarker + sizeof kMarker);
    planeRuleAppendU32(block, c.layout);
    planeRuleAppend(block, stamps);
    std::vector<std::vector<uint8_t>> coded;
    if (c.layout == 1) {
        for (int f = 0; f < F; ++f) {
            std::vector<uint8_t> frame;
            for (int z = 0; z < c.z; ++z)
                for (int ch = 0; ch < framePlanes(f); ++ch)
                    planeRuleAppend(frame, planeRulePlane(f, ch, z));
            coded.push_back(planeRuleCoded(frame));
        }
    } else {
        for (int f = 0; f < F; ++f)
            for (int z = 0; z < c.z; ++z)
                for (int ch = 0; ch < c.chans; ++ch)
                    coded.push_back(ch < framePlanes(f) ? planeRuleCoded(planeRulePlane(f, ch, z))
                                                        : std::vector<uint8_t>());
    }
    const int64_t entry = c.layout == 1 ? 4 : 8;
    uint64_t at = 1024 + block.size() + entry * (coded.size() + 1);
    for (const auto& b : coded) {
        c.layout == 1 ? planeRuleAppendU32(block, uint32_t(at)) : planeRuleAppendU64(block, at);
        at += b.size();
    }
    c.layout == 1 ? planeRuleAppendU32(block, uint32_t(at)) : planeRuleAppendU64(block, at);
    for (const auto& b : coded)
        planeRuleAppend(block, b);
    return block;
}

// A 16-bit image of the case's geometry and frame layout (pixels zero).
std::unique_ptr<SeqImageOffline> planeRuleImage(const PlaneRuleCase& c)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), 2, kRuleW, kRuleH, c.chans, planeRuleFrames(c), c.z,
                                [](SeqImageOnDisk*) { return statusT(0); }, nullptr, 0),
              0);
    im->stored.frameLayoutFlags = c.frameFlags;
    im->timeStamps.clear();
    for (int f = 0; f < planeRuleFrames(c); ++f)
        im->timeStamps.push_back(uint32_t(500 + 20 * f));
    return im;
}

QByteArray planeRuleFileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A packet: the program's header of the case's image, then the data block, then the length.
QString planeRulePacketFile(const QTemporaryDir& dir, const PlaneRuleCase& c, const std::vector<uint8_t>& block)
{
    const QString scratch = dir.filePath("header.dts");
    QFile::remove(scratch);
    {
        BioImage::compressOnSaveSetting = false;
        auto im = planeRuleImage(c);
        EXPECT_EQ(appendNativeImagePacket(im.get(), fileT(QUrl::fromLocalFile(scratch))), 0);
    }
    QByteArray bytes = planeRuleFileBytes(scratch).left(1024);
    // The frame layout as the record stores it (parameter record at 156).
    EXPECT_EQ(ElOp::loadU16(bytes.constData() + 156 + 2, true), c.frameFlags);
    EXPECT_EQ(int16_t(ElOp::loadU16(bytes.constData() + 156 + 4, true)), c.chans - 1);
    bytes.append(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    const uint32_t length = uint32_t(bytes.size() + 4);
    uint8_t b[4];
    ElOp::storeU32(b, length, true);
    bytes.append(reinterpret_cast<const char*>(b), 4);
    std::memcpy(bytes.data(), b, 4);   // recsizeLo
    const QString path = dir.filePath("built.dts");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// Every stored plane reads at its frame, channel and z slice; the channels a frame does not
// store read as 0.
void planeRuleExpectPixels(SeqImageOnDisk& im, const PlaneRuleCase& c)
{
    ASSERT_EQ(im.frameCount, planeRuleFrames(c));
    ASSERT_EQ(im.chanN, c.chans);
    ASSERT_EQ(im.zCount, c.z);
    for (int f = 0; f < planeRuleFrames(c); ++f)
        for (int z = 0; z < c.z; ++z)
            for (int ch = 0; ch < c.chans; ++ch) {
                const auto* p = static_cast<const uint16_t*>(im.rawDataPtr(f, ch, z));
                ASSERT_NE(p, nullptr);
                const bool stored = ch < planeRulePlanes(c, f);
                int64_t wrong = 0;
                for (int64_t i = 0; i < kRulePixels; ++i)
                    wrong += p[i] != (stored ? planeRuleValue(f, ch, z, i) : 0);
                EXPECT_EQ(wrong, 0) << "frame " << f << " channel " << ch << " z " << z;
            }
}

statusT planeRuleOpen(SeqImageOffline& im, const QString& path)
{
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    return openImageDataFile(&im, &loc, false);
}

struct PlaneRuleCompression {
    bool saved = BioImage::compressOnSaveSetting;
    bool onDisk = SeqImageOnDisk::keepOnDiskOption;
    ~PlaneRuleCompression()
    {
        BioImage::compressOnSaveSetting = saved;
        SeqImageOnDisk::keepOnDiskOption = onDisk;
    }
};

}  // namespace

class NativePlaneRule : public ::testing::TestWithParam<PlaneRuleCase> {};

TEST_P(NativePlaneRule, BuiltPacketsReadAndAreWrittenAgainAsBuilt)
{
    const PlaneRuleCase c = GetParam();
    PlaneRuleCompression guard;
    QTemporaryDir dir;
    const std::vector<uint8_t> block = planeRuleDataBlock(c);
    const QString path = planeRulePacketFile(dir, c, block);
    SeqImageOffline im(1);
    ASSERT_EQ(planeRuleOpen(im, path), 0);
    planeRuleExpectPixels(im, c);
    EXPECT_EQ(im.timeStamps[1], 520u);

    // Each frame read again from the file alone, as the on-disk sequences do.
    {
        NativeImagePacket packet(&im);
        packet.setFile(fileT(QUrl::fromLocalFile(path)));
        packet.fpos = 0;
        ASSERT_EQ(packet.readFromFile(1, 0, false), 0);
        fileT f(QUrl::fromLocalFile(path));
        ASSERT_EQ(f.open(), 0);
        std::vector<uint8_t> frame(size_t(im.frameByteSize(0)), 0xee);
        for (int fr = 0; fr < planeRuleFrames(c); ++fr) {
            ASSERT_EQ(packet.readFrameFromFile(&f, fr, frame.data()), 0) << fr;
            EXPECT_EQ(std::memcmp(frame.data(), im.rawDataPtr(fr, 0, 0), frame.size()), 0) << "frame " << fr;
        }
        f.close();
    }

    // Read on demand, frame by frame from the file: the same planes.
    {
        SeqImageOnDisk::keepOnDiskOption = true;
        SeqImageOffline onDisk(1);
        ASSERT_EQ(planeRuleOpen(onDisk, path), 0);
        SeqImageOnDisk::keepOnDiskOption = false;
        EXPECT_TRUE(onDisk.isOnDisk);
        for (int fr : {planeRuleFrames(c) - 1, 0, 1, planeRuleFrames(c) - 2, 2})
            for (int z = 0; z < c.z; ++z)
                for (int ch = 0; ch < c.chans; ++ch) {
                    const void* p = onDisk.rawDataPtr(fr, ch, z);
                    ASSERT_NE(p, nullptr);
                    EXPECT_EQ(std::memcmp(p, im.rawDataPtr(fr, ch, z), size_t(2 * kRulePixels)), 0)
                        << "on demand: frame " << fr << " channel " << ch << " z " << z;
                }
    }

    // Written again by the program: the same data block, empty blocks included.
    BioImage::compressOnSaveSetting = c.layout != 0;
    const QString again = dir.filePath("again.dts");
    ASSERT_EQ(appendNativeImagePacket(&im, fileT(QUrl::fromLocalFile(again))), 0);
    const QByteArray written = planeRuleFileBytes(again);
    ASSERT_EQ(written.size(), qsizetype(1024 + block.size() + 4));
    EXPECT_EQ(std::memcmp(written.constData() + 1024, block.data(), block.size()), 0);
    SeqImageOffline back(1);
    ASSERT_EQ(planeRuleOpen(back, again), 0);
    planeRuleExpectPixels(back, c);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NativePlaneRule,
    ::testing::Values(PlaneRuleCase{0, 0x04, 2, 1}, PlaneRuleCase{0, 0x0C, 3, 1}, PlaneRuleCase{0, 0x1D, 2, 1},
                      PlaneRuleCase{0, 0x05, 3, 2}, PlaneRuleCase{1, 0x04, 2, 1}, PlaneRuleCase{1, 0x0C, 3, 1},
                      PlaneRuleCase{1, 0x1D, 3, 1}, PlaneRuleCase{4, 0x04, 2, 2}, PlaneRuleCase{4, 0x0C, 3, 2},
                      PlaneRuleCase{4, 0x05, 3, 3},
                      // An ordinary packet: every frame with all its channels, as before.
                      PlaneRuleCase{0, 0x00, 2, 1}, PlaneRuleCase{1, 0x01, 2, 1}, PlaneRuleCase{4, 0x00, 3, 2}));

// Packets of earlier saves hold every frame with all channels: they read as they were written,
// the background and extra frames taken from their first plane.
TEST(NativeImageFile, PacketsWithAllChannelsInEveryFrameStillRead)
{
    PlaneRuleCompression guard;
    QTemporaryDir dir;
    for (const PlaneRuleCase c : {PlaneRuleCase{0, 0x04, 2, 1}, PlaneRuleCase{0, 0x0C, 3, 2}, PlaneRuleCase{1, 0x04, 2, 1},
                                  PlaneRuleCase{1, 0x1D, 3, 1}, PlaneRuleCase{4, 0x0C, 3, 2}}) {
        const QString path = planeRulePacketFile(dir, c, planeRuleDataBlock(c, true));
        SeqImageOffline im(1);
        ASSERT_EQ(planeRuleOpen(im, path), 0);
        for (int f = 0; f < planeRuleFrames(c); ++f)
            for (int z = 0; z < c.z; ++z)
                for (int ch = 0; ch < planeRulePlanes(c, f); ++ch) {
                    const auto* p = static_cast<const uint16_t*>(im.rawDataPtr(f, ch, z));
                    ASSERT_NE(p, nullptr);
                    EXPECT_EQ(p[7], planeRuleValue(f, ch, z, 7))
                        << "layout " << c.layout << " frame " << f << " channel " << ch << " z " << z;
                }
    }
}
