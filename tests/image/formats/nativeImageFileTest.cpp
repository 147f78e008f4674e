// The program's own image files: packets written by the writer in every layout and read back,
// big-endian packets of older files, damaged and truncated packets, the opening dispatch, packet
// navigation, settings kept among packets and the segment texts.

#include "tests/support/damagedInputs.h"
#include "tests/support/pinnedToOneCpu.h"
#include "sequence/core/BioImageParam.h"
#include "image/core/displayModes.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/NewFormatCodec.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/ImageOptionMenu.h"
#include "core/cstring.h"
#include "core/fileT.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <cstring>
#include <sys/resource.h>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kTypeImage = ('q' << 24) | ('v' << 16) | ('B' << 8) | 'I';
constexpr uint32_t kCreator = ('q' << 24) | ('v' << 16) | ('R' << 8) | 'n';

struct CompressionGuard {
    bool saved = BioImage::compressOnSaveSetting;
    BioImage::KeepParamSwitches keep = BioImage::keepParams;
    explicit CompressionGuard(bool on) { BioImage::compressOnSaveSetting = on; }
    ~CompressionGuard()
    {
        BioImage::compressOnSaveSetting = saved;
        BioImage::keepParams = keep;
    }
};

fileT nativeFileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

// An image with seeded pixels: type, size, channels, frames, z slices; time stamps 10 ms apart.
std::unique_ptr<SeqImageOffline> makeNativeImage(int type, int w, int h, int chans, int frames, int z, unsigned seed,
                                           const char* comment)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    auto fill = [&](SeqImageOnDisk* img) -> statusT {
        std::mt19937 rng(seed);
        uint8_t* p = img->data.data();
        const int64_t n = int64_t(img->data.count());
        if (type == 6) {
            auto* f = reinterpret_cast<float*>(p);
            for (int64_t i = 0; i < n / 4; ++i)
                f[i] = float(int(rng() % 2000) - 1000) * 0.125f;
        } else {
            // Few distinct values so the codec has something to gain, and some noise.
            for (int64_t i = 0; i < n; ++i)
                p[i] = uint8_t(rng() % 7 == 0 ? rng() : (i / 97) & 0x0f);
            if (type == 4 || type == 5) {
                auto* v = reinterpret_cast<uint16_t*>(p);
                for (int64_t i = 0; i < n / 2; ++i)
                    v[i] &= 0x0fff;
            }
        }
        return 0;
    };
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), type, w, h, chans, frames, z, fill, nullptr, 0), 0);
    im->timeStamps.clear();
    for (int i = 0; i < frames; ++i)
        im->timeStamps.push_back(uint32_t(1000 + 10 * i));
    im->recordTimeSec = 1700000000u + seed;
    im->setDataID("cell000001", false);
    im->setComment(comment);
    im->stored.durationUnit = 10;
    std::memcpy(im->stored.linkedAdDataId, "AD00000007", 10);
    return im;
}

std::vector<uint8_t> pixelsOf(SeqImageOnDisk& im) { return std::vector<uint8_t>(im.data.data(), im.data.data() + im.data.count()); }

QByteArray readNativeFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeNativeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Opens the packet at `fpos` without a window.
statusT openAt(SeqImageOffline& im, const QString& path, int64_t fpos, bool show = false)
{
    PacketLocation loc(QUrl::fromLocalFile(path), fpos);
    return openImageDataFile(&im, &loc, show);
}

void expectSameImage(SeqImageOnDisk& got, SeqImageOnDisk& want)
{
    EXPECT_EQ(got.pixelType, want.pixelType);
    EXPECT_EQ(got.frameCount, want.frameCount);
    EXPECT_EQ(got.chanN, want.chanN);
    EXPECT_EQ(got.zCount, want.zCount);
    EXPECT_EQ(got.fullRect.s, want.fullRect.s);
    EXPECT_EQ(got.timeStamps, want.timeStamps);
    EXPECT_EQ(got.dataIDString(), want.dataIDString());
    EXPECT_EQ(got.commentText(), want.commentText());
    EXPECT_EQ(got.recordTimeSec, want.recordTimeSec);
    EXPECT_STREQ(got.stored.linkedAdDataId, want.stored.linkedAdDataId);
    EXPECT_TRUE(pixelsOf(got) == pixelsOf(want));
}

struct LayoutCase {
    int type, w, h, chans, frames, z;
    bool compress;
    uint32_t layout;   // what the writer must choose
};

}  // namespace

class NativeLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(NativeLayouts, TwoPacketsWrittenAreReadBackWithTheirSettings)
{
    const LayoutCase c = GetParam();
    CompressionGuard guard(c.compress);
    QTemporaryDir dir;
    const QString path = dir.filePath("two.dts");
    auto a = makeNativeImage(c.type, c.w, c.h, c.chans, c.frames, c.z, 1, "first packet");
    auto b = makeNativeImage(c.type == 1 ? 2 : 1, c.w + 3, c.h, 1, 2, 1, 2, "second packet");
    b->stored.durationUnit = 33;
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);

    const QByteArray bytes = readNativeFile(path);
    const bool marked = bytes.mid(1024, 10) == QByteArray("newformat", 10);
    EXPECT_EQ(marked, c.layout != 0);
    if (marked) {
        EXPECT_EQ(uint8_t(bytes[1034]), c.layout);
    }
    // The packet length closes the packet and opens it.
    const uint32_t first = ElOp::loadU32(bytes.constData(), true);
    EXPECT_EQ(ElOp::loadU32(bytes.constData() + first - 4, true), first);
    EXPECT_EQ(ElOp::loadU16(bytes.constData() + 4, true), 1024);
    EXPECT_EQ(uint8_t(bytes[6]), 6);   // version 6, little-endian
    EXPECT_EQ(ElOp::loadU16(bytes.constData() + 10, true), 200);

    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    expectSameImage(im, *a);
    EXPECT_EQ(im.formatCode, 0u);
    EXPECT_EQ(im.packetCount(), 2);
    EXPECT_EQ(im.packetIndex(), 0);
    ASSERT_EQ(im.stepPacket(true, false), 0);
    expectSameImage(im, *b);
    EXPECT_EQ(im.stored.durationUnit, 33);
    EXPECT_EQ(im.packetIndex(), 1);
    EXPECT_NE(im.stepPacket(true, false), 0);   // no packet after the last
    expectSameImage(im, *b);                      // the window keeps showing valid data
    ASSERT_EQ(im.goToPacket(0, false), 0);
    expectSameImage(im, *a);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NativeLayouts,
    ::testing::Values(LayoutCase{2, 20, 10, 2, 3, 1, false, 0}, LayoutCase{1, 20, 10, 1, 3, 1, false, 0},
                      LayoutCase{6, 12, 7, 1, 2, 1, false, 0}, LayoutCase{2, 20, 10, 2, 3, 1, true, 1},
                      LayoutCase{3, 16, 16, 1, 2, 1, true, 1}, LayoutCase{6, 16, 16, 2, 2, 1, true, 1},
                      LayoutCase{2, 16, 16, 3, 2, 2, true, 4}, LayoutCase{1, 25, 20, 1, 2, 1, true, 1},
                      LayoutCase{2, 10, 10, 1, 2, 1, true, 0},    // 200-byte frames stay plain
                      LayoutCase{1, 499, 1, 1, 2, 1, true, 0},    // 499 bytes: plain
                      LayoutCase{1, 500, 1, 1, 2, 1, true, 1}));  // 500 bytes: frame blocks

// Regression: a step past the last packet (or before the first) read the shown packet back from
// the file, so its display mode and range, changed and not saved, went back to the stored ones.
// Every whole-segment export asks for the packet after the last one.
TEST(NativeImageFile, AStepPastEitherEndKeepsTheShownPacketAsItIs)
{
    CompressionGuard guard(false);
    BioImage::keepParams = BioImage::KeepParamSwitches{};
    QTemporaryDir dir;
    const QString path = dir.filePath("ends.dts");
    auto a = makeNativeImage(2, 12, 8, 2, 3, 1, 11, "first");
    auto b = makeNativeImage(2, 12, 8, 2, 2, 1, 12, "second");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);

    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    struct Case {
        const char* end;
        bool forward;
        int64_t packet;
    } const cases[] = {{"after the last", true, 1}, {"before the first", false, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(im.goToPacket(c.packet, false), 0) << c.end;
        SeqImageOnDisk& want = c.packet == 0 ? *a : *b;
        // Changed by the user, not saved: the F2 display through a range of its own.
        im.dispMode = dispModes::kF2;
        ASSERT_NE(im.curDispRecord, nullptr);
        im.curDispRecord->dispMin = 123;
        im.curDispRecord->dispMax = 4567;
        const int frame = int(want.frameCount - 1);
        im.selectFrame(frame, false);

        EXPECT_NE(im.stepPacket(c.forward, false), 0) << c.end;
        EXPECT_EQ(im.packetIndex(), c.packet) << c.end;
        expectSameImage(im, want);
        EXPECT_EQ(im.dispMode, dispModes::kF2) << c.end;
        ASSERT_NE(im.curDispRecord, nullptr);
        EXPECT_EQ(im.curDispRecord->dispMin, 123) << c.end;
        EXPECT_EQ(im.curDispRecord->dispMax, 4567) << c.end;
        EXPECT_EQ(im.currentFrame, frame) << c.end;
    }
}

TEST(NativeImageFile, BlockTablesEndAtTheEndOfTheLastBlock)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dts");
    auto a = makeNativeImage(2, 32, 16, 2, 3, 2, 5, "");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    const QByteArray bytes = readNativeFile(path);
    const int F = 3, Z = 2, C = 2;
    const char* table = bytes.constData() + 1024 + 14 + 4 * F;
    const uint64_t last = ElOp::loadU64(table + 8 * (F * Z * C), true);
    EXPECT_EQ(last, uint64_t(bytes.size() - 4));
    EXPECT_EQ(ElOp::loadU64(table, true), uint64_t(1024 + 14 + 4 * F + 8 * (F * Z * C + 1)));
}

TEST(NativeImageFile, SingleFramesAreReadAgainFromTheFile)
{
    for (bool compress : {false, true}) {
        CompressionGuard guard(compress);
        QTemporaryDir dir;
        const QString path = dir.filePath("frames.dts");
        auto a = makeNativeImage(2, 30, 20, 1, 4, 1, 9, "x");
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        SeqImageOffline im(1);
        NativeImagePacket packet(&im);
        packet.setFile(nativeFileAt(path));
        packet.fpos = 0;
        ASSERT_EQ(packet.readFromFile(1, 0, false), 0);
        std::vector<uint8_t> frame(size_t(im.frameByteSize(3)));
        fileT f = nativeFileAt(path);
        ASSERT_EQ(f.open(), 0);
        EXPECT_EQ(packet.readFrameFromFile(&f, 3, frame.data()), 0);
        f.close();
        EXPECT_EQ(std::memcmp(frame.data(), a->rawDataPtr(3, 0, 0), frame.size()), 0) << compress;
        EXPECT_EQ(packet.isStoredLayoutCurrent(), true);
    }
}

TEST(NativeImageFile, CompressedTwelveBitValuesAboveTheRangeReadAsZeroButSixteenBitValuesStay)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    for (int type : {4, 2}) {
        const QString path = dir.filePath(QString("clamp%1.dts").arg(type));
        auto a = makeNativeImage(type, 32, 32, 1, 1, 1, 3, "");
        auto* v = static_cast<uint16_t*>(a->rawDataPtr(0, 0, 0));
        v[0] = 65535;
        v[1] = 64513;
        v[2] = 64512;
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        auto* got = static_cast<uint16_t*>(im.rawDataPtr(0, 0, 0));
        EXPECT_EQ(got[0], type == 4 ? 0 : 65535);
        EXPECT_EQ(got[1], type == 4 ? 0 : 64513);
        EXPECT_EQ(got[2], 64512);
    }
    // A plain block keeps every value.
    BioImage::compressOnSaveSetting = false;
    const QString path = dir.filePath("plain.dts");
    auto a = makeNativeImage(4, 32, 32, 1, 1, 1, 3, "");
    static_cast<uint16_t*>(a->rawDataPtr(0, 0, 0))[0] = 65535;
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    EXPECT_EQ(static_cast<uint16_t*>(im.rawDataPtr(0, 0, 0))[0], 65535);
}

// ---- big-endian packets of older files ----------------------------------------------------------

namespace {

// A big-endian packet of `im`: record header and parameter record big-endian, data block plain
// (layout 0), in frame blocks (1), in one block (2) or in plane blocks (4), with every field and
// coded word big-endian.
QByteArray bigEndianPacket(SeqImageOnDisk& im, uint32_t layout)
{
    QByteArray h(1024, 0);
    auto* b = reinterpret_cast<uint8_t*>(h.data());
    ElOp::storeU16(b + 4, 1024, true);
    b[6] = 0x80 | 6;
    ElOp::storeU16(b + 10, 200, false);
    ElOp::storeU32(b + 12, ElOp::macTimeOf(int64_t(im.recordTimeSec)), false);
    ElOp::storeU16(b + 16, 128, false);
    std::memcpy(b + 18, im.dataID, 10);
    std::memcpy(b + 28, im.comment, 128);
    im.getParamRecord(b + 156, false);
    QByteArray data;
    const int64_t F = im.frameCount;
    auto be32 = [](uint32_t v) {
        QByteArray x(4, 0);
        ElOp::storeU32(x.data(), v, false);
        return x;
    };
    const int es = int(SeqImageOnDisk::bytesPerPixel(im.pixelType));
    auto beValues = [&](const uint8_t* p, int64_t n) {
        QByteArray x(reinterpret_cast<const char*>(p), int(n));
        for (int64_t i = 0; i + es <= n && es > 1; i += es)
            std::reverse(x.data() + i, x.data() + i + es);
        return x;
    };
    if (layout != 0) {
        data += QByteArray("newformat", 10);
        data += be32(layout);
    }
    if (layout == 2) {
        data += be32(im.timeStamps[0]);
    } else {
        for (int64_t i = 0; i < F; ++i)
            data += be32(im.timeStamps[size_t(i)]);
    }
    // The coder sees 16-bit words of the big-endian data, as an older writer on a big-endian
    // machine did, and its words are stored big-endian.
    auto coded = [&](const uint8_t* p, int64_t n) {
        const QByteArray values = beValues(p, n);
        std::vector<int16_t> words(size_t(values.size() / 2));
        for (size_t k = 0; k < words.size(); ++k)
            words[k] = int16_t(ElOp::loadU16(values.constData() + 2 * k, false));
        NewFormatCodec codec;
        std::vector<uint16_t> out;
        EXPECT_EQ(encodeNewFormatBlock(&codec, words.data(), int64_t(words.size() * 2), &out), 0);
        QByteArray blk(int(out.size() * 2), 0);
        for (size_t k = 0; k < out.size(); ++k)
            ElOp::storeU16(blk.data() + 2 * k, out[k], false);
        return blk;
    };
    if (layout == 0) {
        data += beValues(im.data.data(), int64_t(im.data.count()));
    } else if (layout == 2) {
        const QByteArray blk = coded(im.data.data(), F * im.frameByteSize(0));
        data += be32(uint32_t(blk.size()));
        data += blk;
    } else if (layout == 4) {
        std::vector<QByteArray> blocks;
        for (int64_t f = 0; f < F; ++f)
            for (int64_t z = 0; z < im.zCount; ++z)
                for (int64_t c = 0; c < im.chanN; ++c)
                    blocks.push_back(coded(static_cast<uint8_t*>(im.rawDataPtr(f, c, z)), int64_t(im.planeBytes())));
        uint64_t at = uint64_t(1024 + data.size()) + 8 * (blocks.size() + 1);
        QByteArray entry(8, 0);
        for (const QByteArray& blk : blocks) {
            ElOp::storeU64(entry.data(), at, false);
            data += entry;
            at += uint64_t(blk.size());
        }
        ElOp::storeU64(entry.data(), at, false);
        data += entry;
        for (const QByteArray& blk : blocks)
            data += blk;
    } else {
        std::vector<QByteArray> blocks;
        for (int64_t f = 0; f < F; ++f)
            blocks.push_back(coded(static_cast<uint8_t*>(im.rawDataPtr(f, 0, 0)), im.frameByteSize(f)));
        uint32_t at = uint32_t(1024 + data.size() + 4 * (F + 1));
        for (const QByteArray& blk : blocks) {
            data += be32(at);
            at += uint32_t(blk.size());
        }
        data += be32(at);
        for (const QByteArray& blk : blocks)
            data += blk;
    }
    QByteArray packet = h + data;
    const uint32_t size = uint32_t(packet.size() + 4);
    ElOp::storeU32(reinterpret_cast<uint8_t*>(packet.data()), size, true);
    QByteArray trailer(4, 0);
    ElOp::storeU32(trailer.data(), size, true);
    return packet + trailer;
}

}  // namespace

TEST(NativeImageFile, BigEndianPacketsAreSwappedFieldByField)
{
    struct Case {
        int type;
        uint32_t layout;
    };
    for (Case c : {Case{2, 0}, Case{6, 0}, Case{3, 1}, Case{6, 1}, Case{1, 1}, Case{2, 4}, Case{6, 4}}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.dts");
        auto a = makeNativeImage(c.type, 24, 24, 2, 2, 1, 11, "from an older Mac");
        a->stored.cameraType = 7;
        for (int i = 0; i < 108; ++i)
            a->stored.cameraBytes[i] = uint8_t(i);
        auto b = makeNativeImage(1, 8, 8, 1, 1, 1, 12, "second");
        writeNativeFile(path, bigEndianPacket(*a, c.layout) + bigEndianPacket(*b, 0));
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0) << c.type;
        SCOPED_TRACE(c.type);
        expectSameImage(im, *a);
        EXPECT_EQ(im.stored.cameraType, 7u);
        EXPECT_EQ(std::memcmp(im.stored.cameraBytes, a->stored.cameraBytes, 108), 0);
        ASSERT_EQ(im.stepPacket(true, false), 0);
        expectSameImage(im, *b);
    }
}

// 8-bit pixels that a big-endian machine coded as 16-bit words lie high byte first in each
// word: every pixel comes back to its own place, in frame blocks and in one block, and every
// neighbour differs so that an exchanged pair would show.
TEST(NativeImageFile, BigEndianBlockCodedEightBitPixelsKeepTheirPlaces)
{
    for (uint32_t layout : {1u, 2u}) {
        SCOPED_TRACE(layout);
        QTemporaryDir dir;
        const QString path = dir.filePath("old8.dts");
        auto a = makeNativeImage(1, 16, 6, 1, 3, 1, 5, "8-bit from an older Mac");
        uint8_t* p = a->data.data();
        for (int64_t i = 0; i < int64_t(a->data.count()); ++i)
            p[i] = uint8_t(i * 7 + i / 16);
        writeNativeFile(path, bigEndianPacket(*a, layout));
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        ASSERT_EQ(im.frameCount, 3);
        for (int64_t f = 0; f < 3; ++f) {
            const auto* got = static_cast<const uint8_t*>(im.rawDataPtr(f, 0, 0));
            ASSERT_NE(got, nullptr);
            for (int i = 0; i < 16 * 6; ++i)
                ASSERT_EQ(got[i], uint8_t((f * 96 + i) * 7 + (f * 96 + i) / 16)) << "frame " << f << " pixel " << i;
        }
        EXPECT_EQ(im.timeStamps, a->timeStamps);
    }
}

// ---- damaged packets ----------------------------------------------------------------------------

TEST(NativeImageFile, DamagedPacketsGiveTheirStatusWithoutCrashing)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString good = dir.filePath("good.dts");
    auto a = makeNativeImage(2, 20, 10, 1, 3, 1, 4, "x");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(good)), 0);
    const QByteArray bytes = readNativeFile(good);

    struct Case {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
        statusT want;
    };
    auto setU32 = [](QByteArray b, int at, uint32_t v) {
        ElOp::storeU32(b.data() + at, v, true);
        return b;
    };
    auto setU16 = [](QByteArray b, int at, uint16_t v) {
        ElOp::storeU16(b.data() + at, v, true);
        return b;
    };
    const Case cases[] = {
        {"data cut short", [](QByteArray b) { return b.left(1024 + 12 + 100); }, 260},
        {"header cut short", [](QByteArray b) { return b.left(600); }, 260},
        {"header size 0", [&](QByteArray b) { return setU16(b, 4, 0); }, 260},
        {"no recording time", [&](QByteArray b) { return setU32(b, 12, 0); }, 260},
        {"frame count far past the packet", [&](QByteArray b) { return setU32(b, 156 + bip::frameN, 50000000); }, 260},
        {"every count at its largest",
         [&](QByteArray b) {
             b = setU32(b, 156 + bip::frameN, 0x7fffffff);
             b = setU16(b, 156 + bip::chanNminusOne, 0x7fff);
             b = setU16(b, 156 + bip::isFirstF2_zslice, 0xfffe);
             b = setU16(b, 156 + bip::boundary + 4, 0x7fff);
             return setU16(b, 156 + bip::boundary + 6, 0x7fff);
         },
         260},
        {"last F2 of 2", [&](QByteArray b) { return setU16(b, 156 + bip::isLastF2, 2); }, 260},
        {"empty file", [](QByteArray) { return QByteArray(); }, 260},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString("bad-%1.dts").arg(c.name));
        writeNativeFile(path, c.damage(bytes));
        SeqImageOffline im(1);
        EXPECT_EQ(openAt(im, path, 0), c.want) << c.name;
    }
    SeqImageOffline im(1);
    EXPECT_NE(openAt(im, dir.filePath("missing.dts"), 0), 0);
}

TEST(NativeImageFile, PixelsAreBoundedByThePacketTheFileHolds)
{
    // The header claims a packet of gigabytes and pixels to fill it; the file is 1 KB.
    const std::vector<uint8_t> b = damaged::bytes("image_misc-2.bin", true);
    ASSERT_FALSE(b.empty());
    QTemporaryDir dir;
    const QString path = dir.filePath("claimed.dts");
    writeNativeFile(path, QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
    SeqImageOffline im(1);
    EXPECT_EQ(openAt(im, path, 0), 260);
    EXPECT_LT(im.data.count(), 1 << 20);

    // The same with a good packet whose stored size is made huge: its pixel claim is measured
    // against what the file holds, not against the size the header states.
    CompressionGuard guard(true);
    const QString good = dir.filePath("good.dts");
    auto a = makeNativeImage(2, 20, 10, 1, 3, 1, 4, "x");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(good)), 0);
    QByteArray bytes = readNativeFile(good);
    ElOp::storeU32(bytes.data() + 156 + bip::frameN, 50000000, true);
    ElOp::storeU32(bytes.data(), 0xfffffff0u, true);
    writeNativeFile(path, bytes);
    SeqImageOffline again(1);
    EXPECT_EQ(openAt(again, path, 0), 260);
}

TEST(NativeImageFile, UnknownLayoutsAndCorruptBlocks)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const QString good = dir.filePath("good.dts");
    auto a = makeNativeImage(2, 32, 32, 1, 2, 1, 4, "x");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(good)), 0);
    QByteArray bytes = readNativeFile(good);
    for (uint8_t layout : {3, 5, 200}) {
        QByteArray b = bytes;
        b[1034] = char(layout);
        const QString path = dir.filePath(QString("layout%1.dts").arg(layout));
        writeNativeFile(path, b);
        SeqImageOffline im(1);
        EXPECT_EQ(openAt(im, path, 0), 270) << int(layout);
    }
    // A frame table that points past the packet.
    {
        QByteArray b = bytes;
        ElOp::storeU32(b.data() + 1024 + 14 + 8 + 4, 0x7fffffff, true);
        const QString path = dir.filePath("table.dts");
        writeNativeFile(path, b);
        SeqImageOffline im(1);
        EXPECT_EQ(openAt(im, path, 0), 260);
    }
    // A single block whose code ends early: "File is corrupted!".
    {
        QByteArray h = bytes.left(1024);
        QByteArray d = QByteArray("newformat", 10);
        QByteArray w(4, 0);
        ElOp::storeU32(w.data(), 2, true);
        d += w;   // layout 2
        ElOp::storeU32(w.data(), 1000, true);
        d += w;   // time stamp of frame 0
        ElOp::storeU32(w.data(), 4, true);
        d += w;   // coded length 4: far too short
        d += QByteArray("\x00\x80\x00\x00", 4);   // a root with two leaves needs 35 bits
        QByteArray p = h + d;
        ElOp::storeU32(p.data(), uint32_t(p.size() + 4), true);
        QByteArray t(4, 0);
        ElOp::storeU32(t.data(), uint32_t(p.size() + 4), true);
        const QString path = dir.filePath("single.dts");
        writeNativeFile(path, p + t);
        SeqImageOffline im(1);
        errorMessageText(QString());
        EXPECT_EQ(openAt(im, path, 0), 266);
        EXPECT_EQ(currentErrorText(), QStringLiteral("File is corrupted!"));
    }
}

TEST(NativeImageFile, ABlockThatCannotBeReadEndsTheLoadAtTheFramesBeforeIt)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.dts");
    auto a = makeNativeImage(2, 32, 32, 1, 3, 1, 8, "x");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    QByteArray b = readNativeFile(path);
    // The third block's entry is moved so that it claims bytes past the end of the blocks.
    const int table = 1024 + 14 + 12;
    const uint32_t e2 = ElOp::loadU32(b.constData() + table + 8, true);
    const uint32_t e3 = ElOp::loadU32(b.constData() + table + 12, true);
    SeqImageOffline im(1);
    NativeImagePacket packet(&im);
    packet.setFile(nativeFileAt(path));
    packet.fpos = 0;
    ASSERT_EQ(packet.readFromFile(1, 0, false), 0);
    EXPECT_EQ(packet.loadedFrameCount, 3);
    EXPECT_GT(e3, e2);
}

// ---- opening --------------------------------------------------------------------------------------

TEST(NativeImageFile, TheOpeningDispatchRecognisesNativeFiles)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    auto a = makeNativeImage(1, 8, 8, 1, 1, 1, 4, "x");
    // Capital extension without a type code, and a type code on a TIFF name.
    const QString upper = dir.filePath("CELL.DTS");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(upper)), 0);
    SeqImageOffline im1(1);
    EXPECT_EQ(openAt(im1, upper, 0), 0);

    const QString typed = dir.filePath("typed.tif");
    fileT f = nativeFileAt(typed);
    ASSERT_EQ(f.create(kCreator, kTypeImage), 0);
    f.close();
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(typed)), 0);
    SeqImageOffline im2(1);
    EXPECT_EQ(openAt(im2, typed, 0), 0);
    expectSameImage(im2, *a);

    writeNativeFile(dir.filePath("other.xyz"), QByteArray(100, 'x'));
    SeqImageOffline im3(1);
    EXPECT_EQ(openAt(im3, dir.filePath("other.xyz"), 0), 270);

    // Through the image document once the readers are installed.
    installImageFileReaders();
    SeqImageOffline im4(1);
    PacketLocation loc(QUrl::fromLocalFile(upper), 0);
    EXPECT_EQ(im4.open(&loc, false), 0);
    EXPECT_TRUE(im4.dataLoaded);
    EXPECT_EQ(im4.doMenuCommand(30059, 0, 0, nullptr), 0);
}

// Windows linked in time seek an image to a clock time: the packet of the file recorded at that
// time is read first, whichever packet was shown.
TEST(NativeImageFile, AnAbsoluteSeekReadsThePacketThatHoldsTheTime)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("series.dts");
    // Three packets recorded 100 s apart (seeds 0, 100 and 200 give the recording times), three
    // frames each.
    for (unsigned seed : {0u, 100u, 200u})
        ASSERT_EQ(appendNativeImagePacket(makeNativeImage(1, 8, 8, 1, 3, 1, seed, "packet").get(), nativeFileAt(path)), 0);
    const double start = 1700000000.0;
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    ASSERT_EQ(im.packetCount(), 3);
    const double lastFrameSec = im.frameTimeSec(2) * 0.001;
    ASSERT_GT(lastFrameSec, 0.0);
    struct Case {
        double unixSec;
        statusT status;
        int64_t packet, frame;
    };
    const Case cases[] = {
        {start + 100 + lastFrameSec, 0, 1, 2},   // packet 1's last frame, from packet 0
        {start + 100, 0, 1, 0},
        {start + lastFrameSec, 0, 0, 2},         // back to packet 0
        {start - 5, 256, 0, 2},                  // before the first packet: nothing moves
        {start + 250, 256, 0, 2},                // in the last packet: no later start bounds it
        {start + 199, 0, 1, 2},                  // after packet 1's frames: its last frame
    };
    for (const Case& c : cases) {
        EXPECT_EQ(im.seekToSec(0, c.unixSec), c.status) << c.unixSec - start;
        EXPECT_EQ(im.packetIndex(), c.packet) << c.unixSec - start;
        EXPECT_EQ(im.currentFrame, c.frame) << c.unixSec - start;
        EXPECT_EQ(im.recordTimeSec, uint32_t(start) + 100u * uint32_t(c.packet)) << c.unixSec - start;
    }
}

TEST(NativeImageFile, AFirstPacketThatCannotBeReadOpensTheLastOne)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("fallback.dts");
    auto a = makeNativeImage(1, 8, 8, 1, 1, 1, 4, "first");
    auto b = makeNativeImage(1, 9, 9, 1, 2, 1, 5, "last");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    QByteArray bytes = readNativeFile(path);
    ElOp::storeU32(bytes.data() + 12, 0, true);   // no recording time: the header is refused
    writeNativeFile(path, bytes);
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0, true), 0);
    expectSameImage(im, *b);
    EXPECT_TRUE(im.windowOpen);
    // Without show only the packet asked for is tried.
    SeqImageOffline hidden(1);
    EXPECT_NE(openAt(hidden, path, 0, false), 0);
}

TEST(NativeImageFile, KeptDisplayRangeCarriesOverToTheNextPacket)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.dts");
    auto a = makeNativeImage(2, 8, 8, 1, 1, 1, 4, "a");
    auto b = makeNativeImage(2, 8, 8, 1, 1, 1, 5, "b");
    a->curDispRecord->dispMin = 10;
    a->curDispRecord->dispMax = 20;
    b->curDispRecord->dispMin = 500;
    b->curDispRecord->dispMax = 600;
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    for (bool keep : {false, true}) {
        BioImage::keepParams = {};
        BioImage::keepParams.master = keep;
        BioImage::keepParams.displayRange = keep;
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        EXPECT_EQ(im.curDispRecord->dispMax, 20);
        ASSERT_EQ(im.stepPacket(true, false), 0);
        EXPECT_EQ(im.curDispRecord->dispMin, keep ? 10 : 500) << keep;
        EXPECT_EQ(im.curDispRecord->dispMax, keep ? 20 : 600) << keep;
        EXPECT_EQ(im.commentText(), QStringLiteral("b"));
    }
}

// Each packet brings its own ROIs and colours; with "   ROIs" (or the sequence's "   ROI color")
// kept, those of the packet shown before stay, moving ROIs included.
TEST(NativeImageFile, KeptRoisAndColoursCarryOverToTheNextPacket)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("keeprois.dts");
    auto a = makeNativeImage(2, 8, 8, 1, 3, 1, 4, "a");
    auto b = makeNativeImage(2, 8, 8, 1, 3, 1, 5, "b");
    b->roiList.add(Roi(rectT<double>(5, 5, 2, 2)));
    b->roiColors[0] = RGBColor{0x1100, 0x2200, 0x3300};
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    const bool colourBefore = seqRoiGlobals().keepRoiColour;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        BioImage::keepParams = {};
        BioImage::keepParams.master = true;
        BioImage::keepParams.rois = keep;
        seqRoiGlobals().keepRoiColour = keep;
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        EXPECT_EQ(im.roiList.count(), 0);   // packet a stores none
        // A moving ROI of two shapes drawn on the first packet.
        im.roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
        Roi::Element later = *im.roiList.elementAt(0)->elements.elementAt(0);
        later.startFrame = 2;
        later.rect = rectT<double>(2, 2, 3, 3);
        im.roiList.elementAt(0)->addElement(later);
        im.roiColors[0] = RGBColor{0xAA00, 0xBB00, 0xCC00};
        ASSERT_EQ(im.stepPacket(true, false), 0);
        EXPECT_EQ(im.commentText(), QStringLiteral("b"));
        ASSERT_EQ(im.roiList.count(), 1);
        EXPECT_EQ(im.roiList.elementAt(0)->elements.count(), keep ? 2 : 1);
        EXPECT_EQ(seqImageRoiRectInt(&im, 0, 0).o, keep ? vec2<int>(1, 1) : vec2<int>(5, 5));
        EXPECT_EQ(im.roiColors[0], (keep ? RGBColor{0xAA00, 0xBB00, 0xCC00} : RGBColor{0x1100, 0x2200, 0x3300}));
    }
    BioImage::keepParams = {};
    seqRoiGlobals().keepRoiColour = colourBefore;
}

// The side panel's packet chooser: the file's packet list (positions and texts, the shown packet
// chosen at the start) and the chosen packet read into the image.
TEST(NativeImageFile, ThePacketChooserListsThePacketsAndReadsTheChosenOne)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("choose.dts");
    const char* comments[] = {"first cell", "second cell", "third cell"};
    std::vector<std::unique_ptr<SeqImageOffline>> written;
    for (int i = 0; i < 3; ++i) {
        written.push_back(makeNativeImage(2, 8, 8, 1, 1 + i, 1, unsigned(20 + i), comments[i]));
        ASSERT_EQ(appendNativeImagePacket(written.back().get(), nativeFileAt(path)), 0);
    }
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    ASSERT_NE(im.packetSource, nullptr);
    std::vector<BioImagePacketRow> rows;
    int64_t current = -2;
    ASSERT_EQ(im.packetSource->packetList(&rows, &current), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(rows[0].position, 0);
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            EXPECT_GT(rows[i].position, rows[i - 1].position);
        }
        EXPECT_TRUE(rows[i].text.endsWith(QString::fromUtf8(comments[i]))) << rows[i].text.toStdString();
    }

    struct ChooserGuard {
        ~ChooserGuard() { BioImage::setPacketChooser(nullptr); }
    } chooserGuard;
    int64_t answerRow = 2;
    int64_t seenCurrent = -2;
    BioImage::setPacketChooser([&](const std::vector<BioImagePacketRow>& r, int64_t cur, int64_t* row) {
        EXPECT_EQ(r.size(), 3u);
        seenCurrent = cur;
        *row = answerRow;
        return statusT(0);
    });
    ASSERT_EQ(im.choosePacket(false), 0);
    EXPECT_EQ(seenCurrent, 0);
    EXPECT_EQ(im.packetIndex(), 2);
    expectSameImage(im, *written[2]);

    // Back to the first: the list shows the third packet chosen.
    answerRow = 0;
    ASSERT_EQ(im.choosePacket(false), 0);
    EXPECT_EQ(seenCurrent, 2);
    expectSameImage(im, *written[0]);

    // A position where no packet starts fails, and the packet shown before is read again.
    EXPECT_NE(im.packetSource->openPacketAt(rows[1].position + 3, false), 0);
    expectSameImage(im, *written[0]);
    EXPECT_EQ(im.packetIndex(), 0);
}

TEST(NativeImageFile, RatioSettingsTravelWithThePacket)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("ratio.dts");
    auto a = makeNativeImage(2, 8, 8, 1, 6, 1, 4, "a");
    a->ratio.ratioMode = 2;
    a->ratio.f0mode = 5;
    a->ratio.f0Smooth = {3, 2};
    a->ratio.logOrPercent = 2;
    a->ratio.f0Frame_ = 1;
    a->ratio.f0AverageFrameN_ = 3;
    a->autoMaskThres[0] = 30.0f;
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    EXPECT_EQ(im.ratio.ratioMode, 2);
    EXPECT_EQ(im.ratio.f0mode, 5);
    EXPECT_EQ(im.ratio.f0Smooth.nxn, 3);
    EXPECT_EQ(im.ratio.f0Smooth.lowestN, 2);
    EXPECT_EQ(im.ratio.logOrPercent, 2);
    EXPECT_EQ(im.ratio.f0Frame_, 1);
    EXPECT_EQ(im.ratio.f0AverageFrameN_, 3);
    EXPECT_EQ(im.autoMaskThres[0], 30.0f);
}

TEST(NativeImageFile, KeptRatioSettingsCarryOverWithTheBackground)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("keepratio.dts");
    auto a = makeNativeImage(2, 8, 8, 1, 1, 1, 4, "a");
    auto b = makeNativeImage(2, 8, 8, 1, 1, 1, 5, "b");
    a->ratio.ratioMode = 1;
    a->ratio.calcium = 2;
    a->ratio.fluo.Kapp = 300.0;
    b->ratio.ratioMode = 4;
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    for (bool keep : {false, true}) {
        BioImage::keepParams = {};
        BioImage::keepParams.master = keep;
        BioImage::keepParams.background = keep;
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        EXPECT_EQ(im.ratio.ratioMode, 1);
        ASSERT_EQ(im.stepPacket(true, false), 0);
        EXPECT_EQ(im.ratio.ratioMode, keep ? 1 : 4) << keep;
        EXPECT_EQ(im.ratio.calcium, keep ? 2 : 0) << keep;
        EXPECT_EQ(im.ratio.fluo.Kapp, keep ? 300.0 : 390.0) << keep;
        EXPECT_EQ(im.commentText(), QStringLiteral("b"));
    }
}

// The "ignore masked pixels" switch is one of the background settings: kept with them, else
// each packet brings its own; with every parameter kept it comes back with the whole record.
TEST(NativeImageFile, IgnoreMaskedPixelsSwitchCarriedWithTheBackgroundSettings)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("keepmasked.dts");
    auto a = makeNativeImage(2, 8, 8, 1, 1, 1, 4, "a");
    auto b = makeNativeImage(2, 8, 8, 1, 1, 1, 5, "b");
    a->ignoreMaskedPixels = true;
    b->ignoreMaskedPixels = false;
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    struct Case {
        bool master, background, mask, all, expected;
    };
    const Case cases[] = {
        {false, false, false, false, false},
        {true, false, false, false, false},
        {false, true, false, false, false},   // nothing kept without the master switch
        {true, false, true, false, false},    // the mask list alone does not bring the switch
        {true, true, false, false, true},
        {true, true, false, true, true},
    };
    for (const Case& c : cases) {
        BioImage::keepParams = {};
        BioImage::keepParams.master = c.master;
        BioImage::keepParams.background = c.background;
        BioImage::keepParams.mask = c.mask;
        BioImage::keepParams.all = c.all;
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        EXPECT_TRUE(im.ignoreMaskedPixels);
        ASSERT_EQ(im.stepPacket(true, false), 0);
        EXPECT_EQ(im.ignoreMaskedPixels, c.expected)
            << c.master << c.background << c.mask << c.all;
        EXPECT_EQ(im.commentText(), QStringLiteral("b"));
    }
}

TEST(NativeImageFile, CurrentFrameBeyondThePacketBecomesZero)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("frames.dts");
    auto a = makeNativeImage(1, 8, 8, 1, 50, 1, 4, "a");
    a->currentFrame = 40;
    auto b = makeNativeImage(1, 8, 8, 1, 10, 1, 5, "b");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    EXPECT_EQ(im.currentFrame, 40);
    ASSERT_EQ(im.stepPacket(true, false), 0);
    EXPECT_EQ(im.currentFrame, 0);
}

// ---- segment texts and summaries ----------------------------------------------------------------

TEST(NativeImageFile, SegmentTextsAreTheCommentsOfEveryPacket)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("list.dts");
    const char* comments[] = {"first cell", "", "third cell, 40 µm"};
    for (int i = 0; i < 3; ++i) {
        auto a = makeNativeImage(2, 32, 32, 1, 2 + i, 1, unsigned(i), comments[i]);
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    }
    NativeImageSegmentReader reader;
    reader.setFile(nativeFileAt(path));
    std::vector<QString> texts;
    for (statusT st = reader.readPacket(false); st == 0; st = reader.readPacket(true)) {
        cstring text(20000);
        ASSERT_EQ(reader.informationText(&text), 0);
        texts.push_back(QString::fromUtf8(text.text()));
    }
    ASSERT_EQ(texts.size(), 3u);
    // Each packet's information text (in the global format: every item, comma-separated), with
    // its comment last.
    for (const QString& t : texts)
        EXPECT_TRUE(t.startsWith(QStringLiteral("QVRN format,data id: "))) << t.toStdString();
    EXPECT_TRUE(texts[0].endsWith(QStringLiteral(",comment: first cell"))) << texts[0].toStdString();
    EXPECT_FALSE(texts[1].contains(QStringLiteral("comment:"))) << texts[1].toStdString();
    EXPECT_TRUE(texts[2].endsWith(QStringLiteral(",comment: third cell, 40 µm"))) << texts[2].toStdString();
    // The packet's pixel layout, read from its header, reaches the text.
    EXPECT_TRUE(texts[0].contains(QStringLiteral(",16bit,back:none,full pixel (32 32),binning 1x1,sub register,:(0 0 31 31),")))
        << texts[0].toStdString();

    // The segment list of the file carries each packet's image summary.
    SeqImageOffline im(1);
    NativeImagePacket packet(&im);
    packet.setFile(nativeFileAt(path));
    ASSERT_EQ(packet.makeSeglist(), 0);
    ASSERT_EQ(packet.seglist_.count(), 3);
    for (int i = 0; i < 3; ++i) {
        const ElOp::SeglistRec* r = packet.seglist_.elementAt(i);
        ASSERT_EQ(r->extra.count(), 56 + 8 * (2 + i));
        int64_t v[4];
        std::memcpy(v, r->extra.data(), sizeof v);
        EXPECT_EQ(v[0], 2 + i);
        EXPECT_EQ(v[1], 1);
        EXPECT_EQ(v[2], 32 * 32);
        EXPECT_EQ(v[3], 1);
        EXPECT_STREQ(reinterpret_cast<const char*>(r->extra.data() + 43), "cell000001");
        float t;
        std::memcpy(&t, r->extra.data() + 56 + 4, 4);
        EXPECT_EQ(t, -1.0f);
    }
}

// A packet whose settings claim more frames than its bytes can hold (a damaged header in a file
// of a few kilobytes) gets no image summary in the segment list, instead of one sized by the
// claim; the packets around it keep theirs. The last packet may also claim a size far beyond the
// end of the file: the bytes the file holds decide.
TEST(NativeImageFile, ASegmentSummaryIsBoundedByTheBytesOfItsPacket)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const QString good = dir.filePath("three.dts");
    for (int i = 0; i < 3; ++i) {
        auto a = makeNativeImage(2, 8, 8, 1, 2, 1, unsigned(40 + i), "small");
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(good)), 0);
    }
    const QByteArray bytes = readNativeFile(good);
    auto packetAt = [&](int index) {
        int64_t at = 0;
        for (int k = 0; k < index; ++k)
            at += int64_t(ElOp::loadU32(bytes.constData() + at, true));
        return at;
    };
    const struct {
        const char* name;
        int damaged;              // the packet whose frame count is changed
        uint32_t frameCount;
        bool claimHugePacket;     // its header also claims 2^40 bytes
    } cases[] = {
        {"middle packet, 12 million frames", 1, 12000000, false},
        {"middle packet, 50 thousand frames", 1, 50000, false},
        {"last packet, 12 million frames in a claimed terabyte", 2, 12000000, true},
    };
    for (const auto& c : cases) {
        QByteArray b = bytes;
        auto* packet = reinterpret_cast<uint8_t*>(b.data()) + packetAt(c.damaged);
        ElOp::storeU32(packet + 156 + bip::frameN, c.frameCount, true);
        if (c.claimHugePacket)
            ElOp::storeU16(packet + 8, 256, true);
        const QString path = dir.filePath(QString("case-%1.dts").arg(c.name));
        writeNativeFile(path, b);
        SeqImageOffline im(1);
        NativeImagePacket reader(&im);
        reader.setFile(nativeFileAt(path));
        ASSERT_EQ(reader.makeSeglist(), 0) << c.name;
        ASSERT_EQ(reader.seglist_.count(), 3) << c.name;
        for (int i = 0; i < 3; ++i) {
            const ElOp::SeglistRec* r = reader.seglist_.elementAt(i);
            if (i == c.damaged) {
                EXPECT_EQ(r->extra.count(), 0) << c.name;
                continue;
            }
            ASSERT_EQ(r->extra.count(), 56 + 8 * 2) << c.name << " packet " << i;
            int64_t frames = 0;
            std::memcpy(&frames, r->extra.data(), sizeof frames);
            EXPECT_EQ(frames, 2) << c.name << " packet " << i;
        }
    }
}

// ---- sparse pixels, the single block, lifetime sections and safe saving ------------------------

namespace {

// A sparse-pixel image of `pixels` listed pixels per frame (x, y, z of pixel i: i, 2i, 0).
std::unique_ptr<SeqImageOffline> makeSparseImage(int pixels, int frames, unsigned seed, int type = 2)
{
    auto im = makeNativeImage(type, 400, 1, 1, frames, 1, seed, "sparse");
    im->stored.sparsePixN = uint32_t(pixels);
    EXPECT_EQ(im->clearData(), 0);
    std::mt19937 rng(seed);
    auto* v = reinterpret_cast<uint16_t*>(im->data.data());
    for (int64_t i = 0; i < int64_t(im->data.count()) / 2; ++i)
        v[i] = uint16_t(rng() % 5000);
    for (int i = 0; i < pixels; ++i)
        im->sparsePixels.insert(im->sparsePixels.end(), {uint16_t(i), uint16_t(2 * i), 0});
    return im;
}

// A lifetime section as stored: length, version, 1.0, no photon records, no start table, no map.
std::vector<uint8_t> lifetimeSectionBytes(uint32_t version = 0x00010000)
{
    std::vector<uint8_t> s(24, 0);
    ElOp::storeU32(s.data(), 20, true);
    ElOp::storeU32(s.data() + 4, version, true);
    const float one = 1.0f;
    std::memcpy(s.data() + 8, &one, 4);
    return s;
}

// Points the packet record at the first packet of the file.
void setUpFirstPacket(NativeImagePacket& packet, const QString& path)
{
    packet.setFile(nativeFileAt(path));
    packet.fpos = 0;
}

// An empty image and a packet record pointed at the first packet of the file, not yet read.
struct FirstPacket {
    SeqImageOffline im{1};
    NativeImagePacket packet{&im};
    explicit FirstPacket(const QString& path) { setUpFirstPacket(packet, path); }
};

// Writes the image as the only packet of a new file in `dir`; the file's path.
QString writtenAlone(QTemporaryDir& dir, const QString& name, SeqImageOnDisk& image)
{
    const QString path = dir.filePath(name);
    EXPECT_EQ(appendNativeImagePacket(&image, nativeFileAt(path)), 0);
    return path;
}

uint32_t layoutWordOf(const QByteArray& bytes, int64_t packet = 0)
{
    if (bytes.mid(packet + 1024, 10) != QByteArray("newformat", 10))
        return 0;
    return ElOp::loadU32(bytes.constData() + packet + 1034, true);
}

} // namespace

// Sparse-pixel images keep their pixel list in every layout, and the packet after one is read
// from its right place.
TEST(NativeImageFile, SparsePixelListsRoundTripInEveryLayout)
{
    struct Case {
        bool compress;
        int pixels;
        bool evenStamps;
        uint32_t layout;
    } cases[] = {
        {false, 40, true, 0}, {true, 40, true, 2}, {true, 300, true, 1}, {true, 100, true, 2},
        {true, 101, true, 0},   // 202-byte frames of a list above 100 pixels: plain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixels " << c.pixels << " compress " << c.compress);
        CompressionGuard guard(c.compress);
        QTemporaryDir dir;
        const QString path = dir.filePath("sparse.dts");
        auto a = makeSparseImage(c.pixels, 3, 11);
        auto b = makeNativeImage(1, 20, 10, 1, 2, 1, 12, "after");
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
        EXPECT_EQ(layoutWordOf(readNativeFile(path)), c.layout);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        EXPECT_EQ(im.stored.sparsePixN, uint32_t(c.pixels));
        EXPECT_EQ(im.sparsePixels, a->sparsePixels);
        expectSameImage(im, *a);
        ASSERT_EQ(im.stepPacket(true, false), 0);
        expectSameImage(im, *b);
        EXPECT_TRUE(im.sparsePixels.empty());

        // A single frame read again lands after the time stamps and the pixel list.
        if (c.layout == 0) {
            SeqImageOffline again(1);
            NativeImagePacket packet(&again);
            setUpFirstPacket(packet, path);
            ASSERT_EQ(packet.readFromFile(1, 0, false), 0);
            std::vector<uint8_t> frame(size_t(again.frameByteSize(2)));
            fileT f = nativeFileAt(path);
            ASSERT_EQ(f.open(), 0);
            EXPECT_EQ(packet.readFrameFromFile(&f, 2, frame.data()), 0);
            f.close();
            EXPECT_EQ(std::memcmp(frame.data(), a->rawDataPtr(2, 0, 0), frame.size()), 0);
        }
    }
}

// The single block keeps only frame 0's time stamp: it is chosen only when every stamp follows
// from the duration unit; uneven stamps go into a layout that stores them all.
TEST(NativeImageFile, SingleBlockIsNotUsedForUnevenTimeStamps)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    for (bool even : {true, false}) {
        const QString path = dir.filePath(even ? "even.dts" : "uneven.dts");
        auto a = makeSparseImage(50, 4, 21);
        a->stored.durationUnit = 10;
        if (!even)
            a->timeStamps[2] = 1027;
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        EXPECT_EQ(layoutWordOf(readNativeFile(path)) == 2, even);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        EXPECT_EQ(im.timeStamps, a->timeStamps);
        expectSameImage(im, *a);
    }
}

// The one block of a sparse-pixel image: every decoded value is kept, those of 64513 and more in
// 12- and 14-bit images too (only the blocks of frames and planes read them as 0); a block cut
// short by the end of the file is a short read, not a corrupted file.
TEST(NativeImageFile, TheSingleBlockKeepsEveryValueAndAShortBlockIsAShortRead)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    struct Case {
        int type;
        uint16_t value;
    } cases[] = {{4, 65535}, {4, 64513}, {5, 65535}, {5, 64513}, {2, 65535}, {4, 64512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        auto a = makeSparseImage(40, 3, 31, c.type);
        auto* v = reinterpret_cast<uint16_t*>(a->data.data());
        v[3] = c.value;
        v[2 * 40 + 7] = c.value;   // in the last frame
        const QString path = writtenAlone(dir, QString("single-%1-%2.dts").arg(c.type).arg(c.value), *a);
        ASSERT_EQ(layoutWordOf(readNativeFile(path)), 2u);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        const auto* got = reinterpret_cast<const uint16_t*>(im.data.data());
        EXPECT_EQ(got[3], c.value);
        EXPECT_EQ(got[2 * 40 + 7], c.value);
        EXPECT_TRUE(pixelsOf(im) == pixelsOf(*a));
    }

    auto a = makeSparseImage(40, 3, 32);
    const QString path = writtenAlone(dir, "cut.dts", *a);
    const QByteArray bytes = readNativeFile(path);
    ASSERT_EQ(layoutWordOf(bytes), 2u);
    // The packet's length stays as written; the file ends 40 bytes into the block's last part.
    writeNativeFile(path, bytes.left(bytes.size() - 44));
    SeqImageOffline im(1);
    errorMessageText(QString());
    EXPECT_EQ(openAt(im, path, 0), 260);
    EXPECT_NE(currentErrorText(), QStringLiteral("File is corrupted!"));
}

// The codec codes 16-bit words: a block of an odd number of bytes would lose its last byte. An
// 8-bit image whose blocks would be odd is therefore saved plain even when compressing; an
// even-sized one is still coded.
TEST(NativeImageFile, RegressionEightBitImagesWithOddBlocksKeepTheirLastPixel)
{
    struct Case {
        const char* name;
        int type, w, h, chans, frames, z, sparsePixels;
        uint32_t layout;
    } cases[] = {
        {"frame blocks of 525 bytes", 1, 25, 21, 1, 2, 1, 0, 0},
        {"signed 8-bit frame blocks of 525 bytes", 7, 25, 21, 1, 2, 1, 0, 0},
        {"planes of 529 bytes in two z slices", 1, 23, 23, 1, 2, 2, 0, 0},
        {"two channels of 525 bytes: even frames", 1, 25, 21, 2, 2, 1, 0, 1},
        {"planes of 529 bytes, two channels in z slices", 1, 23, 23, 2, 2, 2, 0, 0},
        {"one block of 3 x 33 sparse pixels", 1, 400, 1, 1, 3, 1, 33, 0},
        {"one block of 3 x 34 sparse pixels", 1, 400, 1, 1, 3, 1, 34, 2},
    };
    CompressionGuard guard(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto a = makeNativeImage(c.type, c.w, c.h, c.chans, c.frames, c.z, 61, "odd");
        if (c.sparsePixels > 0) {
            a->stored.sparsePixN = uint32_t(c.sparsePixels);
            ASSERT_EQ(a->clearData(), 0);
            for (int i = 0; i < c.sparsePixels; ++i)
                a->sparsePixels.insert(a->sparsePixels.end(), {uint16_t(i), uint16_t(2 * i), 0});
        }
        // Every byte differs from its neighbours and none is 0, so a lost byte shows.
        for (int64_t i = 0; i < int64_t(a->data.count()); ++i)
            a->data.data()[i] = uint8_t(1 + i % 251);
        const QString path = writtenAlone(dir, "odd.dts", *a);
        EXPECT_EQ(layoutWordOf(readNativeFile(path)), c.layout);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        expectSameImage(im, *a);
    }
    // With a lifetime section the image stays coded (plain cannot tell of the section): its odd
    // blocks, the second one starting at an odd address, are coded from a copy, and everything
    // but each block's last byte comes back.
    QTemporaryDir dir;
    auto a = makeNativeImage(1, 25, 21, 1, 2, 1, 62, "odd flim");
    a->lifetimeSection = lifetimeSectionBytes();
    const QString path = writtenAlone(dir, "oddflim.dts", *a);
    EXPECT_EQ(layoutWordOf(readNativeFile(path)), 1 | NativeImagePacket::kLifetimeBit);
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    EXPECT_EQ(im.lifetimeSection, a->lifetimeSection);
    for (int64_t f = 0; f < 2; ++f)
        EXPECT_EQ(std::memcmp(im.storedDataPtr(f, 0, 0), a->storedDataPtr(f, 0, 0), 524), 0) << f;
}

// The lifetime section follows the data block of every layout and is read back; an image that
// would be written plain is written in blocks, since the plain layout cannot tell of it.
TEST(NativeImageFile, LifetimeSectionTravelsWithEveryLayout)
{
    struct Case {
        bool compress;
        bool sparse;
        int z;
        uint32_t layout;
    } cases[] = {{false, false, 1, 1}, {true, false, 1, 1}, {false, false, 2, 4}, {true, true, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " compress " << c.compress);
        CompressionGuard guard(c.compress);
        QTemporaryDir dir;
        const QString path = dir.filePath("flim.dts");
        auto a = c.sparse ? makeSparseImage(30, 2, 31) : makeNativeImage(2, 20, 10, 1, 2, c.z, 31, "flim");
        a->lifetimeSection = lifetimeSectionBytes();
        auto b = makeNativeImage(2, 8, 4, 1, 1, 1, 32, "after");
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
        EXPECT_EQ(layoutWordOf(readNativeFile(path)), c.layout | NativeImagePacket::kLifetimeBit);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        expectSameImage(im, *a);
        EXPECT_EQ(im.lifetimeSection, a->lifetimeSection);
        ASSERT_EQ(im.stepPacket(true, false), 0);
        expectSameImage(im, *b);
        EXPECT_TRUE(im.lifetimeSection.empty());
    }
    // A section of another version is refused with 256.
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("version.dts");
    auto a = makeNativeImage(2, 20, 10, 1, 2, 1, 33, "v");
    a->lifetimeSection = lifetimeSectionBytes(0x00020000);
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    SeqImageOffline im(1);
    NativeImagePacket packet(&im);
    setUpFirstPacket(packet, path);
    EXPECT_EQ(packet.readFromFile(1, 0, false), 256);
}

// A block that reads but does not decode is not an arrived frame: the count stops before it.
TEST(NativeImageFile, ABlockThatDoesNotDecodeIsNotCountedAsArrived)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.dts");
    auto a = makeNativeImage(2, 32, 32, 1, 3, 1, 8, "x");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    QByteArray b = readNativeFile(path);
    // Block 1 is cut to its first four bytes: it can be read but not decoded.
    const int table = 1024 + 14 + 12;
    const uint32_t e1 = ElOp::loadU32(b.constData() + table + 4, true);
    ElOp::storeU32(b.data() + table + 8, e1 + 4, true);
    writeNativeFile(path, b);
    SeqImageOffline im(1);
    NativeImagePacket packet(&im);
    setUpFirstPacket(packet, path);
    ASSERT_EQ(packet.readFromFile(1, 0, false), 0);
    EXPECT_EQ(packet.loadedFrameCount, 1);
    EXPECT_EQ(std::memcmp(im.rawDataPtr(0, 0, 0), a->rawDataPtr(0, 0, 0), size_t(im.frameByteSize(0))), 0);
}

// A save that fails part way leaves the file exactly as it was, with no temporary file beside it.
TEST(NativeImageFile, AFailedSaveLeavesTheFileAsItWas)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.dts");
    auto a = makeNativeImage(2, 20, 10, 1, 2, 1, 41, "first");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    const QByteArray before = readNativeFile(path);
    auto big = makeNativeImage(2, 200, 100, 1, 10, 1, 42, "big");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = rlim_t(before.size() + 200000);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const statusT st = appendNativeImagePacket(big.get(), nativeFileAt(path));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(st, 0);
    EXPECT_EQ(readNativeFile(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.dts"});
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    EXPECT_EQ(im.packetCount(), 1);
    // And a save that works appends as before.
    ASSERT_EQ(appendNativeImagePacket(big.get(), nativeFileAt(path)), 0);
    EXPECT_EQ(readNativeFile(path).left(before.size()), before);
}

// Blocks are coded by a bounded number of jobs at a time, each with its own codec state, and the
// blocks still follow each other in table order.
TEST(NativeImageFile, ManyBlocksAreCodedByABoundedNumberOfJobs)
{
    EXPECT_GE(NativeImagePacket::codingJobLimit(), 1);
    EXPECT_LE(NativeImagePacket::codingJobLimit(), 16);
    CompressionGuard guard(true);
    QTemporaryDir dir;
    for (int z : {1, 2}) {
        const QString path = dir.filePath(QString("many%1.dts").arg(z));
        auto a = makeNativeImage(2, 24, 16, 2, 41, z, 51, "many");
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        const QByteArray bytes = readNativeFile(path);
        EXPECT_EQ(layoutWordOf(bytes), z == 1 ? 1u : 4u);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        expectSameImage(im, *a);
    }
}

// A block table whose block runs two gigabytes past the end of a 2 KB file (found by fuzzing):
// the block is a short read, refused before its words are allocated, and the load ends at the
// frames before it.
TEST(NativeImageFile, ABlockLengthPastTheEndOfTheFileIsAShortRead)
{
    const QByteArray bytes = readNativeFile(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/fuzz/regressions/native/block-length-past-end.bin"));
    ASSERT_FALSE(bytes.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("long-block.dts");
    writeNativeFile(path, bytes);
    auto peakMiB = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return int64_t(u.ru_maxrss) / 1024;
    };
    const int64_t before = peakMiB();
    SeqImageOffline im(1);
    openAt(im, path, 0);
    EXPECT_LT(im.data.count(), 1 << 20);
    EXPECT_LT(peakMiB() - before, 256);
}

// Frames of no pixels (not sparse, a frame rectangle 0 wide) claimed no pixel bytes, so the
// frame count went unchecked and a single-block packet of 1 KB had a time stamp made for each
// of 185 million frames (the fuzzer's time-out). A frame counts at least a byte against what
// the packet holds.
TEST(NativeImageFile, FramesOfNoPixelsCannotClaimAnyCount)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const QString good = dir.filePath("good.dts");
    auto a = makeSparseImage(50, 4, 21);
    a->stored.durationUnit = 10;
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(good)), 0);
    const QByteArray bytes = readNativeFile(good);
    ASSERT_EQ(layoutWordOf(bytes), 2u);

    const struct {
        const char* name;
        uint32_t frameCount;
        bool noPixels;
        statusT want;   // -1: any status, the frames are damaged anyway
    } cases[] = {
        {"sparse frames, stored count", 4, false, 0},
        {"sparse frames, 185 million", 185273099, false, 260},
        {"frames of no pixels, stored count", 4, true, -1},
        {"frames of no pixels, 185 million", 185273099, true, 260},
    };
    for (const auto& c : cases) {
        QByteArray b = bytes;
        auto* record = reinterpret_cast<uint8_t*>(b.data()) + 156;
        ElOp::storeU32(record + bip::frameN, c.frameCount, true);
        if (c.noPixels) {
            ElOp::storeU32(record + bip::sparsePixN, 0, true);
            ElOp::storeU16(record + bip::boundary + 6, ElOp::loadU16(record + bip::boundary + 2, true), true);
        }
        const QString path = dir.filePath(QString("case-%1.dts").arg(c.name));
        writeNativeFile(path, b);
        SeqImageOffline im(1);
        const statusT st = openAt(im, path, 0);
        if (c.want >= 0) {
            EXPECT_EQ(st, c.want) << c.name;
        }
        EXPECT_LE(im.timeStamps.size(), 4u) << c.name;
    }
}

// A block of frames that all hold one value codes to its tree of one leaf, 4 bytes whatever the
// frame's size, far beyond the 16 bytes of pixels a stored byte that blocks of several values
// allow. Such packets (blank or dark frames saved compressed) were refused with 260 and could not
// be opened again: every layout of them reads back with its pixels, and the record browser
// summarises them.
TEST(NativeImageFile, RegressionFramesOfOneValueSavedCompressedReadBack)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const struct {
        const char* name;
        int chans, z;
        bool sparse;
        uint32_t layout;
        // The value of each plane (frame, z, channel); -1: seeded noise of four values.
        int (*value)(int frame, int z, int chan);
    } cases[] = {
        {"frame blocks, all zero", 1, 1, false, 1, [](int, int, int) { return 0; }},
        {"frame blocks, one value", 1, 1, false, 1, [](int, int, int) { return 1234; }},
        {"frame blocks, a noisy frame among blank ones", 1, 1, false, 1,
         [](int f, int, int) { return f == 2 ? -1 : 0; }},
        {"plane blocks, a value per channel", 2, 2, false, 4, [](int, int, int c) { return c == 0 ? 0 : 40000; }},
        {"plane blocks, a noisy plane among blank ones", 2, 2, false, 4,
         [](int f, int z, int c) { return f == 0 && z == 0 && c == 0 ? -1 : 0; }},
        {"single block, all zero", 1, 1, true, 2, [](int, int, int) { return 0; }},
        {"single block, one value", 1, 1, true, 2, [](int, int, int) { return 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = c.sparse ? 2000 : 24;
        std::unique_ptr<SeqImageOffline> a =
            c.sparse ? makeSparseImage(100, frames, 3) : makeNativeImage(2, 128, 64, c.chans, frames, c.z, 3, "blank");
        std::mt19937 rng(11);
        for (int f = 0; f < frames; ++f)
            for (int z = 0; z < c.z; ++z)
                for (int ch = 0; ch < c.chans; ++ch) {
                    auto* px = static_cast<uint16_t*>(a->rawDataPtr(f, ch, z));
                    ASSERT_NE(px, nullptr);
                    const int v = c.value(f, z, ch);
                    for (size_t i = 0; i < a->planeBytes() / 2; ++i)
                        px[i] = v < 0 ? uint16_t(100 + rng() % 4) : uint16_t(v);
                }
        const QString path = writtenAlone(dir, QString::fromUtf8(c.name) + ".dts", *a);
        const QByteArray bytes = readNativeFile(path);
        ASSERT_EQ(layoutWordOf(bytes), c.layout);
        const int64_t pixelBytes = int64_t(a->data.count());
        ASSERT_GT(pixelBytes, 16 * int64_t(bytes.size()) + 1024) << "the packet holds fewer than 16 bytes a pixel byte";

        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        ASSERT_EQ(im.frameCount, frames);
        EXPECT_TRUE(pixelsOf(im) == pixelsOf(*a));

        NativeImagePacket reader(&im);
        reader.setFile(nativeFileAt(path));
        ASSERT_EQ(reader.makeSeglist(), 0);
        ASSERT_EQ(reader.seglist_.count(), 1);
        const ElOp::SeglistRec* r = reader.seglist_.elementAt(0);
        ASSERT_EQ(r->extra.count(), 56 + 8 * frames);
        int64_t summarised = 0;
        std::memcpy(&summarised, r->extra.data(), sizeof summarised);
        EXPECT_EQ(summarised, frames);
    }
}

// The frames coded as one value are counted from the blocks themselves: a header claiming more
// frames than the packet's table holds, or blocks of several values claiming more than their bits
// hold, are still refused with 260 before the pixels are allocated.
TEST(NativeImageFile, ClaimsBeyondTheBlocksOfOneValueAreStillRefused)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    auto a = makeNativeImage(2, 256, 128, 1, 12, 1, 5, "blank");
    std::memset(a->data.data(), 0, a->data.count());
    const QByteArray bytes = readNativeFile(writtenAlone(dir, "blank.dts", *a));
    ASSERT_EQ(layoutWordOf(bytes), 1u);
    const int64_t table = 1024 + 14 + 4 * 12;
    const struct {
        const char* name;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"frame count beyond the table", [](QByteArray& b) {
             ElOp::storeU32(b.data() + 156 + bip::frameN, 5000, true);
         }},
        {"frame count in the millions", [](QByteArray& b) {
             ElOp::storeU32(b.data() + 156 + bip::frameN, 50000000, true);
         }},
        {"every block's tree turned into one of several leaves", [&](QByteArray& b) {
             for (int f = 0; f < 12; ++f) {
                 const uint32_t at = ElOp::loadU32(b.constData() + table + 4 * f, true);
                 b[qsizetype(at) + 1] = char(uint8_t(b[qsizetype(at) + 1]) | 0x80);
             }
         }},
        {"the table pointing every frame at one block past the packet", [&](QByteArray& b) {
             for (int f = 0; f <= 12; ++f)
                 ElOp::storeU32(b.data() + table + 4 * f, uint32_t(b.size() + 100 + 4 * f), true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray b = bytes;
        c.damage(b);
        const QString path = dir.filePath(QString::fromUtf8(c.name) + ".dts");
        writeNativeFile(path, b);
        SeqImageOffline im(1);
        EXPECT_EQ(openAt(im, path, 0), 260);
        EXPECT_LT(im.data.count(), 1 << 20);
    }
}

// Blocks decode on several threads at once and may finish out of order: the loaded-frames count
// only ever grows, one leading frame after another, and ends at the frame count with every pixel
// in place (frame blocks, and plane blocks of two channels and three z slices).
TEST(NativeImageFile, BlocksDecodedInParallelArriveInFrameOrder)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const struct {
        int chans, z;
        uint32_t layout;
    } cases[] = {{1, 1, 1}, {2, 3, 4}};
    for (const auto& c : cases) {
        auto a = makeNativeImage(2, 48, 40, c.chans, 120, c.z, 77, "parallel");
        const QString path = writtenAlone(dir, QString("parallel%1.dts").arg(c.layout), *a);
        ASSERT_EQ(layoutWordOf(readNativeFile(path)), c.layout);
        FirstPacket first(path);
        SeqImageOffline& im = first.im;
        NativeImagePacket& packet = first.packet;
        std::mutex lock;
        std::vector<int64_t> seen;
        bool wholeBelowCount = true;
        packet.onFrameArrived = [&](int64_t, int64_t loaded) {
            std::lock_guard<std::mutex> l(lock);
            seen.push_back(loaded);
            if (loaded == 0)
                return;
            // Every frame below the count is already whole when the count is told.
            const int64_t f = loaded - 1;
            if (std::memcmp(im.rawDataPtr(f, 0, 0), a->rawDataPtr(f, 0, 0), size_t(im.frameByteSize(f))) != 0)
                wholeBelowCount = false;
        };
        ASSERT_EQ(packet.readFromFile(1, 0, false), 0);
        EXPECT_EQ(packet.loadedFrameCount, 120);
        EXPECT_TRUE(wholeBelowCount) << c.layout;
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << c.layout;
        EXPECT_EQ(seen.back(), 120);
        EXPECT_TRUE(pixelsOf(im) == pixelsOf(*a)) << c.layout;
    }
}

// With one processor the blocks are decoded on the thread that reads them, one after the
// other, through one buffer of words: a block longer than the ones before it (the frames here
// alternate between a flat frame, a few bytes coded, and a noisy one) is read whole, in the
// foreground and in the background, and a block that does not decode still ends the frames
// counted before its own.
TEST(NativeImageFile, BlocksLoadedOnOneProcessorAreDecodedWhereTheyAreRead)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const struct {
        int chans, z;
        uint32_t layout;
        bool background;
        int damagedBlock;   // -1: none
        int64_t loaded;
    } cases[] = {{1, 1, 1, false, -1, 8}, {1, 1, 1, true, -1, 8}, {2, 3, 4, false, -1, 8},
                 {2, 3, 4, true, -1, 8},  {1, 1, 1, false, 3, 3},  {1, 1, 1, true, 3, 3}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(k);
        auto a = makeNativeImage(2, 40, 48, c.chans, 8, c.z, 31, "one processor");
        for (int64_t f = 0; f < 8; f += 2)
            std::memset(a->rawDataPtr(f, 0, 0), 0, size_t(a->frameByteSize(f)));
        const QString path = writtenAlone(dir, QString("one%1.dts").arg(k++), *a);
        QByteArray bytes = readNativeFile(path);
        ASSERT_EQ(layoutWordOf(bytes), c.layout);
        if (c.damagedBlock >= 0) {
            // The block (of a noisy frame) is cut to its first four bytes: it is read but does
            // not decode.
            const int table = 1024 + 14 + 4 * 8;
            const uint32_t from = ElOp::loadU32(bytes.constData() + table + 4 * c.damagedBlock, true);
            ElOp::storeU32(bytes.data() + table + 4 * (c.damagedBlock + 1), from + 4, true);
            writeNativeFile(path, bytes);
        }
        PinnedToOneCpu one;
        if (!one.pinned()) {
            GTEST_SKIP() << "the CPU set cannot be changed here";
        }
        ASSERT_EQ(NativeImagePacket::codingJobLimit(), 1);
        FirstPacket first(path);
        first.packet.loadInBackground = c.background;
        ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
        EXPECT_EQ(first.packet.waitForLoad(), 0);
        EXPECT_EQ(first.packet.loadedFrameCount, c.loaded);
        if (c.damagedBlock < 0) {
            EXPECT_TRUE(pixelsOf(first.im) == pixelsOf(*a));
        }
        for (int64_t f = 0; f < c.loaded; ++f) {
            EXPECT_EQ(std::memcmp(first.im.rawDataPtr(f, 0, 0), a->rawDataPtr(f, 0, 0), size_t(a->frameByteSize(f))), 0)
                << f;
        }
    }
}

// The frame-block load read every block whatever happened meanwhile, so releasing the image
// waited for the whole file. The stop flag ends the load before its next block in both block
// layouts: the load answers 257 and the frames counted are whole.
TEST(NativeImageFile, TheBlockLoadHonoursTheStopFlag)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    for (int z : {1, 2}) {
        auto a = makeNativeImage(2, 64, 64, 1, 300, z, 91, "stop");
        FirstPacket first(writtenAlone(dir, QString("stop%1.dts").arg(z), *a));
        SeqImageOffline& im = first.im;
        NativeImagePacket& packet = first.packet;
        packet.onFrameArrived = [&](int64_t, int64_t) { packet.requestStop(); };
        EXPECT_EQ(packet.readFromFile(1, 0, false), 257) << z;
        const int64_t loaded = packet.loadedFrameCount;
        for (int64_t f = 0; f < loaded; ++f)
            EXPECT_EQ(std::memcmp(im.rawDataPtr(f, 0, 0), a->rawDataPtr(f, 0, 0), size_t(im.frameByteSize(f))), 0);
        // Blocks never read leave their frames empty. Reading runs at most a limiter's worth of
        // blocks ahead of decoding, so a stop at the first arrival leaves a few frames read.
        int64_t framesRead = 0;
        for (int64_t f = 0; f < 300; ++f) {
            const auto* p = static_cast<const uint8_t*>(im.rawDataPtr(f, 0, 0));
            framesRead += std::any_of(p, p + im.frameByteSize(f), [](uint8_t v) { return v != 0; }) ? 1 : 0;
        }
        EXPECT_GE(framesRead, 1);
        EXPECT_LE(framesRead, 2 * NativeImagePacket::codingJobLimit() + 2) << z;
    }
}

// Releasing the image from another thread while its blocks load stops the load and returns only
// once no decoding job can write into the data any more.
TEST(NativeImageFile, ReleasingDuringALoadWaitsForItsEnd)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    auto a = makeNativeImage(2, 64, 64, 1, 300, 1, 93, "release");
    FirstPacket first(writtenAlone(dir, "release.dts", *a));
    NativeImagePacket& packet = first.packet;
    std::promise<void> firstFrame;
    std::atomic<bool> told{false};
    packet.onFrameArrived = [&](int64_t, int64_t) {
        if (!told.exchange(true)) {
            firstFrame.set_value();
            // Holds this decoding thread a while, so the release surely meets a running load.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    statusT loadStatus = -1;
    std::thread loader([&] { loadStatus = packet.readFromFile(1, 0, false); });
    firstFrame.get_future().wait();
    EXPECT_EQ(packet.releaseData(), 0);
    const int64_t afterRelease = packet.loadedFrameCount;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(packet.loadedFrameCount, afterRelease);   // nothing arrives after the release
    loader.join();
    EXPECT_EQ(loadStatus, 257);
    EXPECT_LT(afterRelease, 300);
}

// A record whose header lives outside its data file is saved as a native packet with the
// native-file mark set for the save only; a record already native keeps its mark. The mark is
// restored after a failed save too.
TEST(NativeImageFile, SavingAForeignRecordAsNativeRestoresItsMark)
{
    installImageFileReaders();
    CompressionGuard guard(true);
    QTemporaryDir dir;
    auto source = makeNativeImage(2, 40, 30, 2, 3, 1, 61, "foreign");
    const struct {
        bool nativeBefore;
        bool writable;
    } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    int n = 0;
    for (const auto& c : cases) {
        SeqImageOfflineHeaderInResource im;
        ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 40, 30, 2, 3, 1,
                                   [&](SeqImageOnDisk* img) {
                                       std::memcpy(img->data.data(), source->data.data(), size_t(source->data.count()));
                                       return statusT(0);
                                   },
                                   nullptr, 0),
                  0);
        im.timeStamps = source->timeStamps;
        im.isElopFormatFile_ = c.nativeBefore;
        const QString path = c.writable ? dir.filePath(QString("saved%1.dts").arg(n++)) : dir.filePath("missing/saved.dts");
        const statusT st = im.saveNativeRecord(nativeFileAt(path));
        EXPECT_EQ(im.isElopFormatFile_, c.nativeBefore);
        if (!c.writable) {
            EXPECT_NE(st, 0);
            continue;
        }
        ASSERT_EQ(st, 0);
        SeqImageOffline back(1);
        ASSERT_EQ(openAt(back, path, 0), 0);
        EXPECT_TRUE(pixelsOf(back) == pixelsOf(im));
        EXPECT_EQ(back.timeStamps, im.timeStamps);
    }
}

// Reading new pixels into a native record left its corrected planes as computed from the old
// pixels. They are marked to be computed again; a record whose header lives elsewhere keeps them.
TEST(NativeImageFile, ReadingPixelsMarksTheCorrectedPlanesOfNativeRecordsStale)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    auto a = makeNativeImage(2, 20, 10, 1, 3, 1, 71, "stale");
    const QString path = writtenAlone(dir, "stale.dts", *a);
    SeqImageOffline native(1);
    SeqImageOfflineHeaderInResource foreign;
    for (SeqImageOnDisk* im : {static_cast<SeqImageOnDisk*>(&native), static_cast<SeqImageOnDisk*>(&foreign)}) {
        BioImage::DeformCorrectT::ImgBufT* entry = BioImage::DeformCorrectT::appendParam(im->deformCorrect.buffers);
        ASSERT_NE(entry, nullptr);
        entry->stale = 0;
        NativeImagePacket packet(im);
        setUpFirstPacket(packet, path);
        ASSERT_EQ(packet.readFromFile(1, 0, false), 0);
        EXPECT_EQ(entry->stale, im == &native ? 1 : 0);
    }
}

// Saving with the channel exchange of the export swapped channels 0 and 2 and 1 and 3 in the
// image's own data, so the window showed exchanged channels after the save. The packet holds
// the exchanged channels; the image keeps its own, in every layout.
TEST(NativeImageFile, ChannelExchangeOnSaveLeavesTheShownDataAlone)
{
    installImageFileReaders();
    QTemporaryDir dir;
    const struct {
        bool compress;
        int z;
        int chans;
    } cases[] = {{false, 1, 4}, {true, 1, 4}, {true, 2, 5}, {false, 1, 3}};
    int n = 0;
    for (const auto& c : cases) {
        CompressionGuard guard(c.compress);
        auto a = makeNativeImage(2, 24, 24, c.chans, 3, c.z, 81, "swap");
        const std::vector<uint8_t> before = pixelsOf(*a);
        const QString path = dir.filePath(QString("swap%1.dts").arg(n++));
        ASSERT_EQ(saveImageIntoDataFile(a.get(), nativeFileAt(path), true), 0);
        EXPECT_TRUE(pixelsOf(*a) == before) << n;
        SeqImageOffline back(1);
        ASSERT_EQ(openAt(back, path, 0), 0);
        ASSERT_EQ(back.chanN, c.chans);
        for (int64_t f = 0; f < 3; ++f)
            for (int64_t z = 0; z < c.z; ++z)
                for (int64_t ch = 0; ch < c.chans; ++ch) {
                    const int64_t from = c.chans >= 4 && ch < 4 ? (ch + 2) % 4 : ch;
                    EXPECT_EQ(std::memcmp(back.rawDataPtr(f, ch, z), a->rawDataPtr(f, from, z), a->planeBytes()), 0)
                        << n << " frame " << f << " z " << z << " channel " << ch;
                }
    }
}

// An image read from a file cannot append a packet to that same file; another file takes the
// packet and the image's own file is untouched.
TEST(NativeImageFile, SavingIntoTheImagesOwnFileIsRefused)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    auto a = makeNativeImage(2, 20, 10, 1, 2, 1, 83, "own");
    const QString path = writtenAlone(dir, "own.dts", *a);
    const QByteArray before = readNativeFile(path);
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    EXPECT_EQ(saveImageIntoDataFile(&im, nativeFileAt(path), false), 266);
    EXPECT_EQ(readNativeFile(path), before);
    const QString other = dir.filePath("other.dts");
    installImageFileReaders();
    ASSERT_EQ(saveImageIntoDataFile(&im, nativeFileAt(other), false), 0);
    SeqImageOffline back(1);
    ASSERT_EQ(openAt(back, other, 0), 0);
    expectSameImage(back, *a);
}

// The refusal asks whether the header of the packet shown may be written back: a packet of the
// program's own file whose header is no longer writable takes a copy behind it (nothing of the
// first packet changes); another program's file with loaded data never takes a packet.
TEST(NativeImageFile, OwnFileRefusalFollowsWhetherTheHeaderIsWritable)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    installImageFileReaders();
    auto a = makeNativeImage(2, 20, 10, 1, 2, 1, 83, "own");
    const QString path = writtenAlone(dir, "own.dts", *a);
    const QByteArray before = readNativeFile(path);
    SeqImageOffline im(1);
    EXPECT_FALSE(im.isHeaderWritable());   // read from no file
    ASSERT_EQ(openAt(im, path, 0), 0);
    EXPECT_TRUE(im.isHeaderWritable());
    ElOp* record = im.packetSource->packetRecord();
    ASSERT_NE(record, nullptr);
    record->header_overwritable = false;
    EXPECT_FALSE(im.isHeaderWritable());
    ASSERT_EQ(saveImageIntoDataFile(&im, nativeFileAt(path), false), 0);
    const QByteArray after = readNativeFile(path);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.left(before.size()), before);
    SeqImageOffline second(1);
    ASSERT_EQ(openAt(second, path, before.size()), 0);
    // The copy is a packet of its own: the file's next data ID.
    EXPECT_EQ(second.dataIDString(), QStringLiteral("cell000002"));
    second.setDataID("cell000001", false);
    expectSameImage(second, *a);

    const QString foreign = dir.filePath("foreign.tif");
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("II*\0 another program's file");
    }
    const QByteArray foreignBefore = readNativeFile(foreign);
    SeqImageOfflineHeaderInResource ext;
    ext.file = fileT(QUrl::fromLocalFile(foreign));
    EXPECT_FALSE(ext.isHeaderWritable());   // nothing loaded
    ext.dataLoaded = true;
    EXPECT_TRUE(ext.isHeaderWritable());
    EXPECT_EQ(saveImageIntoDataFile(&ext, nativeFileAt(foreign), false), 266);
    EXPECT_EQ(readNativeFile(foreign), foreignBefore);
}

// A packet saved into an existing file kept the image's own data ID, so that a file could hold
// one ID twice, out of the order the search by ID expects. It takes the ID after the file's last
// one (counted on from the file's name when the file holds no packet); a new file takes the
// image's own ID; the image keeps its own ID in every case, with or without the channel exchange.
TEST(NativeImageFile, SavingIntoAnExistingFileKeptTheImagesOwnDataId)
{
    CompressionGuard guard(false);
    installImageFileReaders();
    QTemporaryDir dir;
    int n = 0;
    for (const bool swap : {false, true}) {
        auto earlier = makeNativeImage(2, 12, 8, 4, 2, 1, 91, "earlier");
        earlier->setDataID("9AP1400003", false);
        const QString withPackets = writtenAlone(dir, QString("slice%1.dts").arg(n), *earlier);
        const QString empty = dir.filePath(QString("9AP140000%1.dts").arg(7 - n));
        {
            QFile f(empty);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const QString fresh = dir.filePath(QString("fresh%1.dts").arg(n));
        const struct {
            QString path;
            const char* id;
        } cases[] = {{withPackets, "9AP1400004"}, {empty, n == 0 ? "9AP1400008" : "9AP1400007"}, {fresh, "cell000001"}};
        for (const auto& c : cases) {
            auto a = makeNativeImage(2, 12, 8, 4, 2, 1, 92, "a");   // data ID "cell000001"
            const int64_t at = QFileInfo::exists(c.path) ? QFileInfo(c.path).size() : 0;
            ASSERT_EQ(saveImageIntoDataFile(a.get(), nativeFileAt(c.path), swap), 0) << c.path.toStdString();
            EXPECT_EQ(a->dataIDString(), QStringLiteral("cell000001")) << "the image keeps its own ID";
            SeqImageOffline back(1);
            ASSERT_EQ(openAt(back, c.path, at), 0) << c.path.toStdString();
            EXPECT_EQ(back.dataIDString(), QString::fromLatin1(c.id)) << c.path.toStdString() << " swap " << swap;
        }
        ++n;
    }
}

// ---- the mask in the packet's parameter file ----------------------------------------------------

TEST(NativeImageFile, EachPacketReadsItsMaskFromItsParameterFileAndAKeptMaskCarriesOver)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("masked.dts");
    auto a = makeNativeImage(1, 8, 8, 1, 1, 1, 4, "a");
    auto b = makeNativeImage(1, 8, 8, 1, 1, 1, 5, "b");
    a->setDataID("pa", false);
    b->setDataID("pb", false);
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    // Packet a's parameter file masks the first row of its 8 x 8 frame.
    ASSERT_EQ(a->mask.allocatePlanes(), 0);
    std::vector<uint8_t> row(64, 0);
    std::fill(row.begin(), row.begin() + 8, 1);
    a->mask.setPlaneFromBytes(row.data(), 0);
    std::vector<uint8_t> entry;
    a->mask.paramEntryBytes(entry);
    {
        QFile f(path + "_pa.qvprm");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(entry.data()), qint64(entry.size()));
    }
    for (bool keep : {false, true}) {
        BioImage::keepParams = {};
        BioImage::keepParams.master = keep;
        BioImage::keepParams.mask = keep;
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        ASSERT_EQ(im.mask.planeCount(), 1);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(im.mask.bit(0, i), i < 8) << i;
        ASSERT_EQ(im.stepPacket(true, false), 0);
        EXPECT_EQ(im.commentText(), QStringLiteral("b"));
        EXPECT_EQ(im.mask.planeCount(), keep ? 1 : 0) << keep;
        if (keep) {
            EXPECT_TRUE(im.mask.bit(0, 7));
            EXPECT_FALSE(im.mask.bit(0, 8));
        }
        // Back to packet a: its own mask again.
        ASSERT_EQ(im.goToPacket(0, false), 0);
        EXPECT_EQ(im.mask.planeCount(), 1) << keep;
    }
}

TEST(NativeImageFile, AKeptMaskIsDroppedWhenTheNextPacketHasAnotherLayout)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("layouts.dts");
    auto a = makeNativeImage(1, 8, 8, 1, 1, 1, 4, "a");
    auto b = makeNativeImage(1, 8, 6, 1, 1, 1, 5, "b");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    BioImage::keepParams = {};
    BioImage::keepParams.master = true;
    BioImage::keepParams.mask = true;
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    ASSERT_EQ(im.mask.allocatePlanes(), 0);
    ASSERT_EQ(im.stepPacket(true, false), 0);
    EXPECT_EQ(im.mask.planeCount(), 0);
}

// A kept mask goes over to the next packet only where it covers the same sensor pixels: the
// same regions at the same binning. The pixel type has no part in it.
TEST(NativeImageFile, AKeptMaskFollowsTheBinningNotThePixelType)
{
    struct Case {
        int binning;
        int type;
        bool kept;
    };
    const Case cases[] = {
        {1, 1, true},
        {2, 1, false},
        {1, 2, true},
    };
    for (const Case& c : cases) {
        CompressionGuard guard(false);
        QTemporaryDir dir;
        const QString path = dir.filePath("binnings.dts");
        auto a = makeNativeImage(1, 8, 8, 1, 1, 1, 4, "a");
        auto b = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(b->setupNewImage(vec2<int>(c.binning, c.binning), c.type, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
        b->setComment("b");
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
        BioImage::keepParams = {};
        BioImage::keepParams.master = true;
        BioImage::keepParams.mask = true;
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        ASSERT_EQ(im.mask.allocatePlanes(), 0);
        std::vector<uint8_t> row(64, 0);
        std::fill(row.begin(), row.begin() + 8, 1);
        im.mask.setPlaneFromBytes(row.data(), 0);
        ASSERT_EQ(im.stepPacket(true, false), 0);
        ASSERT_EQ(im.commentText(), QStringLiteral("b"));
        ASSERT_EQ(im.binning.x, c.binning);
        ASSERT_EQ(im.subregionRect(0).s, vec2<int>(8, 8)) << c.binning;
        EXPECT_EQ(im.mask.planeCount(), c.kept ? 1 : 0) << c.binning << " " << c.type;
        if (c.kept && im.mask.planeCount() == 1) {
            EXPECT_TRUE(im.mask.bit(0, 7));
            EXPECT_FALSE(im.mask.bit(0, 8));
        }
    }
    BioImage::keepParams = {};
}

// Frames left out of a packet (the record browser's check boxes) and its frame times outlive
// the write of its header back into the file: the packet's summary is made again from the
// header written, and the parameter file written with it keeps the frames left out.
namespace {

// Two packets of three 8 x 8 frames (pixels 4 and 5) appended to `path`, each with a data ID of
// its own (so each its own parameter file), and no settings kept among segments.
bool writeTwoThreeFramePackets(const QString& path, const char* firstId, const char* secondId)
{
    auto a = makeNativeImage(1, 8, 8, 1, 3, 1, 4, "a");
    auto b = makeNativeImage(1, 8, 8, 1, 3, 1, 5, "b");
    a->setDataID(firstId, false);
    b->setDataID(secondId, false);
    BioImage::keepParams = {};
    return appendNativeImagePacket(a.get(), nativeFileAt(path)) == 0 &&
           appendNativeImagePacket(b.get(), nativeFileAt(path)) == 0;
}

// The first packet of `path` opened afresh has its second frame alone left out.
void expectOnlyTheSecondFrameLeftOut(const QString& path)
{
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0), 0);
    int64_t n = 0;
    const uint8_t* table = im.packetSource->frameTable(&n);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(n, 3);
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(table[8 * f], f == 1 ? 1 : 0) << f;
}

} // namespace

TEST(NativeImageFile, FramesLeftOutSurviveTheHeaderWrittenBack)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("leftout.dts");
    ASSERT_TRUE(writeTwoThreeFramePackets(path, "lo01", "lo02"));
    const bool saveBack = imageWindowSettings().saveBackParams;
    imageWindowSettings().saveBackParams = true;
    {
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        ASSERT_EQ(im.packetIndex(), 0);
        int64_t n = 0;
        auto* table = const_cast<uint8_t*>(im.packetSource->frameTable(&n));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(n, 3);
        float times[3];
        for (int f = 0; f < 3; ++f)
            std::memcpy(&times[f], table + 8 * f + 4, 4);
        EXPECT_GE(times[1], 0.0f);
        // The user leaves frame 2 out and changes the comment; the step writes the header back.
        table[8 * 1] = 1;
        im.setComment("a, changed");
        ASSERT_EQ(im.stepPacket(true, false), 0);
        ASSERT_EQ(im.commentText(), QStringLiteral("b"));
        ElOp* record = im.packetSource->packetRecord();
        ASSERT_NE(record, nullptr);
        const ElOp::SeglistRec* first = record->seglist_.count() > 0 ? record->seglist_.elementAt(0) : nullptr;
        ASSERT_NE(first, nullptr);
        ASSERT_GE(first->extra.count(), 56 + 8 * 3);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(first->extra.data()[56 + 8 * f], f == 1 ? 1 : 0) << f;
            float t = 0;
            std::memcpy(&t, first->extra.data() + 56 + 8 * f + 4, 4);
            EXPECT_EQ(t, times[f]) << f;
        }
        ASSERT_EQ(im.goToPacket(0, false), 0);
        EXPECT_EQ(im.commentText(), QStringLiteral("a, changed"));
    }
    // Opened afresh, the packet has frame 2 left out from its parameter file.
    expectOnlyTheSecondFrameLeftOut(path);
    imageWindowSettings().saveBackParams = saveBack;
}

// A frame left out with nothing else changed (the record browser marks only the settings kept
// beside the packet as changed): the header still goes back, and the packet opened afresh has the
// frame left out. Before, only a change of the header's own settings wrote it back.
TEST(NativeImageFile, RegressionAFrameLeftOutAloneWasNotWrittenBack)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("alone.dts");
    ASSERT_TRUE(writeTwoThreeFramePackets(path, "al01", "al02"));
    const bool saveBack = imageWindowSettings().saveBackParams;
    imageWindowSettings().saveBackParams = true;
    {
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        int64_t n = 0;
        auto* table = const_cast<uint8_t*>(im.packetSource->frameTable(&n));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(n, 3);
        table[8 * 1] = 1;
        im.paramsChanged = true;
        ASSERT_EQ(im.stepPacket(true, false), 0);
        EXPECT_FALSE(im.paramsChanged);   // written back: nothing left to write
    }
    expectOnlyTheSecondFrameLeftOut(path);
    imageWindowSettings().saveBackParams = saveBack;
}

// ---- per-frame ROI rectangles of older packets ----------------------------------------------

namespace {

// A plain 16-bit packet of 3 frames with two ROIs whose switches byte is `switches`, and, in
// its last 480 bytes before the length field, the rectangles (top, left, bottom, right) of
// `rects[frame][roi]` for three ROI slots (the third beyond the image's ROIs).
QString packetWithRoiRecord(QTemporaryDir& dir, uint8_t switches, const int16_t rects[3][3][4])
{
    CompressionGuard plain(false);
    auto im = makeNativeImage(2, 16, 16, 1, 3, 1, 5, "moving ROIs");
    const QString path = dir.filePath("moving.dts");
    EXPECT_EQ(0, appendNativeImagePacket(im.get(), nativeFileAt(path)));
    QByteArray bytes = readNativeFile(path);
    // The switches as an older program wrote them (the writer here never sets bit 0).
    bytes[ElOp::kCommonHeaderSize + bip::seqparam + 347] = char(switches);
    // The settings' two ROI rectangles (count, then top, left, bottom, right; little-endian):
    // x 2, y 1, 4 x 4 and x 0, y 0, 2 x 2.
    const int16_t settings[9] = {2, 1, 2, 5, 6, 0, 0, 2, 2};
    for (int k = 0; k < 9; ++k) {
        bytes[ElOp::kCommonHeaderSize + bip::seqparam + 2 * k] = char(settings[k] & 0xff);
        bytes[ElOp::kCommonHeaderSize + bip::seqparam + 2 * k + 1] = char((settings[k] >> 8) & 0xff);
    }
    const qsizetype record = bytes.size() - 4 - 3 * 160;
    for (int f = 0; f < 3; ++f)
        for (int j = 0; j < 20; ++j)
            for (int k = 0; k < 4; ++k) {
                const int16_t v = j < 3 ? rects[f][j][k] : int16_t(-5);
                bytes[record + 160 * f + 8 * j + 2 * k] = char(v & 0xff);
                bytes[record + 160 * f + 8 * j + 2 * k + 1] = char((v >> 8) & 0xff);
            }
    writeNativeFile(path, bytes);
    return path;
}

// The packet read into an image: its settings give it the two ROIs, which the rectangles after
// the data then move. ROIs the image held before do not count.
statusT readWithTwoRois(SeqImageOffline& im, const QString& path)
{
    im.roiList.add(Roi(rectT<double>(7, 7, 1, 1)));
    NativeImagePacket packet(&im);
    packet.noExternalPrefFiles = true;
    packet.setFile(nativeFileAt(path));
    return packet.readFromFile(0, 0, false);
}

// x, y, width, height of the shape of a ROI in effect at a frame.
std::array<int, 4> roiBoundsAt(SeqImageOnDisk& im, int roi, int64_t frame)
{
    Roi::Element* e = im.roiList.elementAt(roi)->elementAt(frame);
    if (!e)
        return {-1, -1, -1, -1};
    const rectT<double> b = e->bounds();
    return {int(b.o.x), int(b.o.y), int(b.s.x), int(b.s.y)};
}

// ROI 0 keeps its rectangle on frames 0 and 1 and moves on frame 2; ROI 1 is stored reversed
// (left > right, top > bottom) and stays; the third slot has no ROI.
constexpr int16_t kMovingRois[3][3][4] = {
    {{1, 2, 5, 6}, {8, 9, 3, 4}, {0, 0, 9, 9}},
    {{1, 2, 5, 6}, {8, 9, 3, 4}, {1, 1, 9, 9}},
    {{2, 3, 6, 7}, {8, 9, 3, 4}, {2, 2, 9, 9}},
};

} // namespace

TEST(NativeImageFile, PerFrameRoiRectanglesOfOlderPacketsBecomeRoiShapes)
{
    QTemporaryDir dir;
    const QString path = packetWithRoiRecord(dir, 0x01, kMovingRois);
    SeqImageOffline im(1);
    ASSERT_EQ(0, readWithTwoRois(im, path));
    ASSERT_EQ(2, im.roiList.count());
    // A new shape only where the stored rectangle differs from the shape in effect.
    EXPECT_EQ(2, im.roiList.elementAt(0)->elements.count());
    EXPECT_EQ((std::array<int, 4>{2, 1, 4, 4}), roiBoundsAt(im, 0, 0));
    EXPECT_EQ((std::array<int, 4>{2, 1, 4, 4}), roiBoundsAt(im, 0, 1));
    EXPECT_EQ((std::array<int, 4>{3, 2, 4, 4}), roiBoundsAt(im, 0, 2));
    for (int64_t f = 0; f < 3; ++f)
        EXPECT_EQ((std::array<int, 4>{4, 3, 5, 5}), roiBoundsAt(im, 1, f)) << "the normalised rectangle, frame " << f;
}

TEST(NativeImageFile, UniformRoiShapesOrNoRecordSwitchLeaveTheRoisAlone)
{
    for (uint8_t switches : {uint8_t(0x00), uint8_t(0x03), uint8_t(0x02)}) {
        QTemporaryDir dir;
        const QString path = packetWithRoiRecord(dir, switches, kMovingRois);
        SeqImageOffline im(1);
        ASSERT_EQ(0, readWithTwoRois(im, path)) << int(switches);
        ASSERT_EQ(2, im.roiList.count());
        EXPECT_EQ(1, im.roiList.elementAt(0)->elements.count()) << int(switches);
        EXPECT_EQ((std::array<int, 4>{0, 0, 2, 2}), roiBoundsAt(im, 1, 2)) << int(switches);
    }
}

TEST(NativeImageFile, APerFrameRoiRecordLargerThanItsPacketIsAShortRead)
{
    CompressionGuard plain(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("tiny.dts");
    // Three frames of 2 x 2 bytes: the packet holds far less than 3 x 160 bytes of data.
    auto im = makeNativeImage(1, 2, 2, 1, 3, 1, 9, "tiny");
    ASSERT_EQ(0, appendNativeImagePacket(im.get(), nativeFileAt(path)));
    QByteArray bytes = readNativeFile(path);
    bytes[ElOp::kCommonHeaderSize + bip::seqparam + 347] = char(0x01);
    writeNativeFile(path, bytes);
    SeqImageOffline back(1);
    EXPECT_EQ(260, readWithTwoRois(back, path));
}

// A packet read from an older file that held per-frame ROI rectangles is saved without them:
// the new packet must not claim them, or its last pixels would be read back as rectangles.
TEST(NativeImageFile, ASavedPacketNeverClaimsPerFrameRoiRectangles)
{
    QTemporaryDir dir;
    const QString older = packetWithRoiRecord(dir, 0x01, kMovingRois);
    SeqImageOffline im(1);
    ASSERT_EQ(0, readWithTwoRois(im, older));
    ASSERT_EQ(2, im.roiList.elementAt(0)->elements.count());
    // Pixels whose last bytes would read as rectangles that differ from every ROI's shape.
    std::fill(im.data.data() + im.data.count() - 480, im.data.data() + im.data.count(), uint8_t(0x11));
    const QString saved = dir.filePath("saved.dts");
    ASSERT_EQ(0, appendNativeImagePacket(&im, nativeFileAt(saved)));
    SeqImageOffline back(1);
    ASSERT_EQ(0, readWithTwoRois(back, saved));
    EXPECT_EQ(0, back.stored.seqParam[347] & 0x01);
    EXPECT_EQ(1, back.roiList.elementAt(0)->elements.count()) << "no shapes made of pixels";
    EXPECT_EQ(1, back.roiList.elementAt(1)->elements.count());
    EXPECT_TRUE(pixelsOf(back) == pixelsOf(im));
}

// ---- frames shown while the file loads ----------------------------------------------------------

namespace {

// The first frame's arrival is held until the test says the read has returned: a read that
// waited for its blocks would keep it held, and the hold gives up after a long time-out.
struct HeldFirstArrival {
    std::promise<void> returned;
    std::shared_future<void> returnedFuture = returned.get_future().share();
    std::atomic<bool> held{false};
    std::atomic<bool> releasedInTime{false};
    std::promise<void> entered;   // the first arrival has begun
    void install(NativeImagePacket& packet)
    {
        packet.onFrameArrived = [this](int64_t, int64_t) {
            if (held.exchange(true))
                return;
            entered.set_value();
            releasedInTime = returnedFuture.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        };
    }
};

} // namespace

// Frame and plane blocks load on a thread of their own: the read returns with at most the first
// frame in, the frames then arrive, and a reader asking for a frame not yet in waits for it.
TEST(NativeImageFile, ABackgroundLoadReturnsBeforeItsFramesArrive)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const struct {
        int chans, z;
        uint32_t layout;
    } cases[] = {{1, 1, 1}, {2, 3, 4}};
    for (const auto& c : cases) {
        auto a = makeNativeImage(2, 64, 48, c.chans, 200, c.z, 31, "background");
        const QString path = writtenAlone(dir, QString("bg%1.dts").arg(c.layout), *a);
        ASSERT_EQ(layoutWordOf(readNativeFile(path)), c.layout);
        FirstPacket first(path);
        first.packet.loadInBackground = true;
        HeldFirstArrival hold;
        hold.install(first.packet);
        ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0) << c.layout;
        const int64_t atReturn = first.packet.loadedFrameCount;
        hold.returned.set_value();
        EXPECT_LE(atReturn, 1) << c.layout;
        // The last frame is waited for, then holds its pixels.
        const int64_t last = 199;
        EXPECT_EQ(std::memcmp(first.im.rawDataPtr(last, 0, 0), a->rawDataPtr(last, 0, 0), size_t(first.im.frameByteSize(last))), 0)
            << c.layout;
        EXPECT_EQ(first.packet.waitForLoad(), 0) << c.layout;
        EXPECT_TRUE(hold.releasedInTime) << c.layout;
        EXPECT_EQ(first.packet.loadedFrameCount, 200) << c.layout;
        EXPECT_TRUE(pixelsOf(first.im) == pixelsOf(*a)) << c.layout;
    }
}

// The stop flag ends a background load too: releasing the image waits for the loader, which
// answers 257 with fewer frames counted, each of them whole.
TEST(NativeImageFile, ReleasingEndsABackgroundLoadBeforeItsLastFrame)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    auto a = makeNativeImage(2, 64, 64, 1, 300, 1, 95, "bg release");
    FirstPacket first(writtenAlone(dir, "bgrelease.dts", *a));
    first.packet.loadInBackground = true;
    HeldFirstArrival hold;
    hold.install(first.packet);
    ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
    hold.entered.get_future().wait();
    first.packet.requestStop();
    hold.returned.set_value();
    EXPECT_EQ(first.packet.releaseData(), 0);
    EXPECT_EQ(first.packet.waitForLoad(), 257);
    const int64_t loaded = first.packet.loadedFrameCount;
    EXPECT_GE(loaded, 1);
    EXPECT_LT(loaded, 300);
    for (int64_t f = 0; f < loaded; ++f)
        EXPECT_EQ(std::memcmp(first.im.rawDataPtr(f, 0, 0), a->rawDataPtr(f, 0, 0), size_t(first.im.frameByteSize(f))), 0);
    // A frame never loaded is not waited for once the load has ended.
    EXPECT_NE(first.im.rawDataPtr(299, 0, 0), nullptr);
}

// A block that does not decode stops the count before its frame in the background as well, and
// a reader of a frame after it is answered once the load has ended instead of waiting forever.
TEST(NativeImageFile, ABackgroundLoadDoesNotCountAFrameThatDidNotDecode)
{
    CompressionGuard guard(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("bgbad.dts");
    auto a = makeNativeImage(2, 32, 32, 1, 3, 1, 8, "x");
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    QByteArray b = readNativeFile(path);
    const int table = 1024 + 14 + 12;
    const uint32_t e1 = ElOp::loadU32(b.constData() + table + 4, true);
    ElOp::storeU32(b.data() + table + 8, e1 + 4, true);
    writeNativeFile(path, b);
    FirstPacket first(path);
    first.packet.loadInBackground = true;
    ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
    EXPECT_NE(first.im.rawDataPtr(2, 0, 0), nullptr);
    EXPECT_EQ(first.packet.waitForLoad(), 0);
    EXPECT_EQ(first.packet.loadedFrameCount, 1);
    EXPECT_EQ(std::memcmp(first.im.rawDataPtr(0, 0, 0), a->rawDataPtr(0, 0, 0), size_t(first.im.frameByteSize(0))), 0);
}

// Opening with a window loads in the background; the image can go at once (its load ends
// before the frames are freed) or be read whole once every frame is in.
TEST(NativeImageFile, AnImageOpenedWithAWindowLoadsItsFramesInTheBackground)
{
    installImageFileReaders();
    CompressionGuard guard(true);
    QTemporaryDir dir;
    auto a = makeNativeImage(2, 96, 96, 1, 400, 1, 17, "window");
    const QString path = writtenAlone(dir, "window.dts", *a);
    {
        auto gone = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(openAt(*gone, path, 0, true), 0);
        gone.reset();   // while its blocks may still load
    }
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0, true), 0);
    im.waitForAllFrames();
    EXPECT_TRUE(pixelsOf(im) == pixelsOf(*a));
}

// ---- frames left on disk --------------------------------------------------------------------------

namespace {

struct NativeOnDiskOption {
    bool saved = SeqImageOnDisk::keepOnDiskOption;
    explicit NativeOnDiskOption(bool on) { SeqImageOnDisk::keepOnDiskOption = on; }
    ~NativeOnDiskOption() { SeqImageOnDisk::keepOnDiskOption = saved; }
};

bool frameMatches(SeqImageOnDisk& got, SeqImageOnDisk& want, int64_t f)
{
    for (int64_t z = 0; z < want.zCount; ++z)
        for (int64_t c = 0; c < want.chanN; ++c) {
            const void* g = got.rawDataPtr(f, c, z);
            const void* w = want.rawDataPtr(f, c, z);
            if (!g || !w || std::memcmp(g, w, want.planeBytes()) != 0)
                return false;
        }
    return true;
}

} // namespace

// Under the on-demand option a long sequence keeps only its first frames (and the slot) in
// memory, in every layout the file can read a frame of; every frame asked for, in any order,
// comes from the file with its own pixels.
TEST(NativeImageFile, OnDiskModeReadsEveryFrameOnDemand)
{
    QTemporaryDir dir;
    NativeOnDiskOption option(true);
    const struct {
        bool compress;
        int chans, z;
        uint32_t layout;
    } cases[] = {{false, 2, 1, 0}, {true, 1, 1, 1}, {true, 2, 3, 4}};
    for (const auto& c : cases) {
        CompressionGuard guard(c.compress);
        auto a = makeNativeImage(2, 40, 30, c.chans, 12, c.z, 5, "on disk");
        const QString path = writtenAlone(dir, QString("ondisk%1.dts").arg(c.layout), *a);
        ASSERT_EQ(layoutWordOf(readNativeFile(path)), c.layout);
        FirstPacket first(path);
        ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0) << c.layout;
        SeqImageOffline& im = first.im;
        EXPECT_TRUE(im.isOnDisk) << c.layout;
        EXPECT_TRUE(im.leadingFramesLoaded) << c.layout;
        EXPECT_EQ(int64_t(im.data.count()), 2 * im.frameByteSize(0)) << c.layout;
        EXPECT_EQ(im.timeStamps, a->timeStamps) << c.layout;
        for (int64_t f : {0, 1, 11, 4, 4, 7, 2, 0, 10, 1})
            EXPECT_TRUE(frameMatches(im, *a, f)) << c.layout << " frame " << f;
    }
}

// Asking for the frame the slot holds reads nothing: the file's bytes of that frame changed in
// between are not seen until another frame has been in the slot.
TEST(NativeImageFile, AFrameAskedForTwiceIsReadOnce)
{
    QTemporaryDir dir;
    NativeOnDiskOption option(true);
    CompressionGuard guard(false);
    auto a = makeNativeImage(2, 16, 16, 1, 8, 1, 9, "twice");
    const QString path = writtenAlone(dir, "twice.dts", *a);
    FirstPacket first(path);
    ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
    SeqImageOffline& im = first.im;
    ASSERT_TRUE(frameMatches(im, *a, 5));
    // Frame 5's first pixel in the plain packet: header, 8 time stamps, 5 frames before it.
    const qint64 at = 1024 + 4 * 8 + 5 * im.frameByteSize(0);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(at);
        f.write(QByteArray("\xAB\xCD", 2));
    }
    EXPECT_TRUE(frameMatches(im, *a, 5));
    ASSERT_TRUE(frameMatches(im, *a, 6));
    const auto* v = static_cast<const uint8_t*>(im.rawDataPtr(5, 0, 0));
    EXPECT_EQ(v[0], 0xAB);
    EXPECT_EQ(v[1], 0xCD);
}

// A frame whose read failed was still marked as held, so it never came back: the slot now holds
// none after a failure, and the frame is read again at the next request.
TEST(NativeImageFile, AFailedOnDemandReadDoesNotMarkTheSlotLoaded)
{
    QTemporaryDir dir;
    NativeOnDiskOption option(true);
    CompressionGuard guard(true);
    auto a = makeNativeImage(2, 32, 32, 1, 8, 1, 12, "failed read");
    const QString path = writtenAlone(dir, "failed.dts", *a);
    const QByteArray good = readNativeFile(path);
    ASSERT_EQ(layoutWordOf(good), 1u);
    FirstPacket first(path);
    ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
    SeqImageOffline& im = first.im;
    // Block 6 made undecodable in place: its first bytes overwritten.
    const int table = 1024 + 14 + 4 * 8;
    const uint32_t e6 = ElOp::loadU32(good.constData() + table + 4 * 6, true);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(e6);
        f.write(QByteArray(8, '\xff'));
    }
    EXPECT_FALSE(frameMatches(im, *a, 6));
    EXPECT_EQ(im.onDemandSlot.held(), -1);
    writeNativeFile(path, good);
    EXPECT_TRUE(frameMatches(im, *a, 6));
    EXPECT_EQ(im.onDemandSlot.held(), 6);
}

// Leading extra frames and the trailing frame are held from the load on; once the file is
// closed, every regular frame answers with the first regular frame's data.
TEST(NativeImageFile, OnDiskModeKeepsTheExtraFramesAndAnswersFromMemoryWhenClosed)
{
    QTemporaryDir dir;
    NativeOnDiskOption option(true);
    CompressionGuard guard(false);
    auto a = makeNativeImage(2, 16, 16, 1, 10, 1, 21, "extra frames");
    a->stored.frameLayoutFlags = 1;   // a dark frame leads
    a->stored.lastF2 = 1;             // an F2 frame trails
    const QString path = writtenAlone(dir, "extra.dts", *a);
    FirstPacket first(path);
    ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
    SeqImageOffline& im = first.im;
    ASSERT_TRUE(im.isOnDisk);
    ASSERT_EQ(im.onDiskLeadingFrames(), 1);
    ASSERT_TRUE(im.hasTrailingFrame());
    EXPECT_EQ(int64_t(im.data.count()), 4 * im.frameByteSize(0));
    EXPECT_TRUE(frameMatches(im, *a, 5));
    first.packet.releaseData();
    for (int64_t f : {0, 1, 9})
        EXPECT_TRUE(frameMatches(im, *a, f)) << f;
    // The slot still holds frame 5, which keeps its own pixels; any other regular frame is frame
    // 1's data now.
    EXPECT_TRUE(frameMatches(im, *a, 5));
    for (int64_t f : {3, 8})
        EXPECT_EQ(std::memcmp(im.rawDataPtr(f, 0, 0), a->rawDataPtr(1, 0, 0), im.planeBytes()), 0) << f;
}

// A sequence no longer than the frames held is read whole, as without the option.
TEST(NativeImageFile, AShortSequenceIsReadWholeUnderTheOnDiskOption)
{
    QTemporaryDir dir;
    NativeOnDiskOption option(true);
    CompressionGuard guard(true);
    auto a = makeNativeImage(2, 32, 32, 1, 2, 1, 3, "short");
    FirstPacket first(writtenAlone(dir, "short.dts", *a));
    ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
    EXPECT_FALSE(first.im.isOnDisk);
    EXPECT_TRUE(pixelsOf(first.im) == pixelsOf(*a));
}

// Threads asking for different frames at once share the one fork and the one slot: they take
// turns, so the slot never claims a frame it holds another frame's (or a torn read's) pixels for.
TEST(NativeImageFile, TheOnDemandSlotServesThreadsInTurn)
{
    QTemporaryDir dir;
    NativeOnDiskOption option(true);
    CompressionGuard guard(true);
    auto a = makeNativeImage(2, 48, 48, 1, 24, 1, 44, "threads");
    FirstPacket first(writtenAlone(dir, "threads.dts", *a));
    ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
    SeqImageOffline& im = first.im;
    ASSERT_TRUE(im.isOnDisk);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&im, t] {
            for (int k = 0; k < 150; ++k)
                im.rawDataPtr(2 + (t * 5 + k) % 22, 0, 0);
        });
    for (std::thread& t : threads)
        t.join();
    const int64_t held = im.onDemandSlot.held();
    ASSERT_GE(held, 2);
    // What the slot holds is asked for without a read: it must be that frame's pixels.
    EXPECT_TRUE(frameMatches(im, *a, held));
    for (int64_t f : {23, 2, 17})
        EXPECT_TRUE(frameMatches(im, *a, f)) << f;
}

// A sparse image whose frames were left on disk was saved as one block from the frames held in
// memory only, losing the rest: the frames are gathered from the file first.
TEST(NativeImageFile, SavingAnOnDiskSparseImageAsOneBlockKeepsEveryFrame)
{
    QTemporaryDir dir;
    NativeOnDiskOption option(true);
    auto a = makeSparseImage(40, 6, 13);
    QString plain;
    {
        CompressionGuard guard(false);
        plain = writtenAlone(dir, "sparse-plain.dts", *a);
    }
    ASSERT_EQ(layoutWordOf(readNativeFile(plain)), 0u);
    FirstPacket first(plain);
    ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
    ASSERT_TRUE(first.im.isOnDisk);
    CompressionGuard guard(true);
    const QString block = writtenAlone(dir, "sparse-block.dts", first.im);
    ASSERT_EQ(layoutWordOf(readNativeFile(block)), 2u);
    SeqImageOffline back(1);
    ASSERT_EQ(openAt(back, block, 0), 0);
    EXPECT_FALSE(back.isOnDisk);   // one block is read whole
    EXPECT_TRUE(pixelsOf(back) == pixelsOf(*a));
}

// A packet read again in its window at frame 7 shows frame 0 while its blocks load, and frame 7
// again in the refresh that follows that frame's arrival.
TEST(NativeImageFile, TheCurrentFrameComesBackOnceItHasArrived)
{
    installImageFileReaders();
    CompressionGuard guard(true);
    QTemporaryDir dir;
    auto a = makeNativeImage(2, 64, 64, 1, 60, 1, 19, "frame seven");
    const QString path = writtenAlone(dir, "seven.dts", *a);
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0, true), 0);
    im.waitForAllFrames();
    qvDrainMainQueue();
    im.currentFrame = 7;
    ASSERT_EQ(im.goToPacket(0, true), 0);
    EXPECT_EQ(im.currentFrame, 0);
    im.waitForAllFrames();
    qvDrainMainQueue();
    EXPECT_EQ(im.currentFrame, 7);
    EXPECT_TRUE(frameMatches(im, *a, 7));
}

// The drift correction saved with a packet is the same whether the packet is read whole or its
// blocks load in the background behind a window: the refresh after the first frame has arrived
// keeps it.
TEST(NativeImageFile, ASavedCorrectionSurvivesTheBackgroundLoadOfItsPacket)
{
    installImageFileReaders();
    CompressionGuard guard(true);
    QTemporaryDir dir;
    auto a = makeNativeImage(2, 64, 64, 1, 40, 1, 23, "drift corrected");
    a->deformCorrect.update();
    ASSERT_TRUE(a->deformCorrect.hasTable());
    *a->deformCorrect.shifts.at(5, 0) = {3, -2, 0};
    *a->deformCorrect.shifts.at(39, 0) = {-1.5, 4, 0};
    const QString path = writtenAlone(dir, "drift.dts", *a);
    ASSERT_EQ(layoutWordOf(readNativeFile(path)), 1u);
    for (bool window : {true, false}) {
        SCOPED_TRACE(window);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0, window), 0);
        im.waitForAllFrames();
        qvDrainMainQueue();
        ASSERT_TRUE(im.deformCorrect.hasTable());
        EXPECT_EQ(im.deformCorrect.shifts.at(5, 0)->dx, 3.0);
        EXPECT_EQ(im.deformCorrect.shifts.at(5, 0)->dy, -2.0);
        EXPECT_EQ(im.deformCorrect.shifts.at(39, 0)->dx, -1.5);
        EXPECT_EQ(im.deformCorrect.shifts.at(39, 0)->dy, 4.0);
        EXPECT_TRUE(pixelsOf(im) == pixelsOf(*a));
    }
}

// Frame times that come from a lapse interval (set on an image with stamps, or on one without
// any) are stored as the stamps they give, in plain and in block layouts: read back, every frame
// has the time it showed (they were stored, and read back, as 0).
TEST(NativeImageFile, FrameTimesOfALapseIntervalAreStoredAsTheStampsTheyShow)
{
    QTemporaryDir dir;
    for (bool compress : {false, true}) {
        for (bool hadStamps : {true, false}) {
            SCOPED_TRACE(std::string(compress ? "blocks" : "plain") + (hadStamps ? ", stamps replaced" : ", no stamps"));
            CompressionGuard guard(compress);
            auto a = makeNativeImage(2, 6, 5, 1, 4, 1, 3, "lapse");
            if (!hadStamps)
                a->timeStamps.clear();
            a->setLapseInterval(hadStamps ? 250 : 40);
            std::vector<double> shown;
            for (int64_t i = 0; i < a->frameCount; ++i)
                shown.push_back(a->frameTimeSec(i));
            ASSERT_GT(shown.back(), shown.front());
            const QString path = dir.filePath(QString("lapse %1 %2.dts").arg(compress).arg(hadStamps));
            ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
            SeqImageOffline back(1);
            ASSERT_EQ(openAt(back, path, 0), 0);
            ASSERT_EQ(back.frameCount, a->frameCount);
            for (int64_t i = 0; i < back.frameCount; ++i)
                EXPECT_DOUBLE_EQ(back.frameTimeSec(i), shown[size_t(i)]) << "frame " << i;
        }
    }
    // Stamps the sequence shows itself are stored as they are.
    CompressionGuard guard(false);
    auto stamped = makeNativeImage(2, 6, 5, 1, 3, 1, 4, "stamps");
    const QString path = dir.filePath("stamped.dts");
    ASSERT_EQ(appendNativeImagePacket(stamped.get(), nativeFileAt(path)), 0);
    SeqImageOffline back(1);
    ASSERT_EQ(openAt(back, path, 0), 0);
    EXPECT_EQ(back.timeStamps, stamped->timeStamps);
}

// Reading a packet tells the plots twice: before the read (31045, to their child windows too),
// after its settings were applied (31046). A stored plot time range that shows none of the
// packet's frames becomes the whole recording; one that shows some of them stays.
TEST(NativeImageFile, ThePlotsHearOfEachPacketReadAndATimeRangeOutsideItSpansTheRecording)
{
    CompressionGuard guard(false);
    struct Case {
        double from, to;          // seconds, as stored with the packet
        double wantFrom, wantTo;
    };
    // Frames at 100 ... 500 ms.
    const Case cases[] = {
        {20, 30, 0.1, 0.5},    // starts after the second-last frame
        {0, 10, 0, 10},        // shows every frame
        {0.45, 0.6, 0.1, 0.5}, // starts after 0.4 s
        {0, 0.15, 0.1, 0.5},   // ends before the second frame (0.2 s)
        {0.35, 0.6, 0.35, 0.6},
        {0, 0.25, 0, 0.25},
    };
    std::vector<std::pair<int64_t, bool>> sent;
    const auto savedHook = SeqImage::hooks().sendToChildWindows;
    SeqImage::hooks().sendToChildWindows = [&sent](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool children) {
        if (code == 31045 || code == 31046)
            sent.emplace_back(code, children);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SCOPED_TRACE(c.to);
        QTemporaryDir dir;
        const QString path = dir.filePath("range.dts");
        auto a = makeNativeImage(2, 8, 8, 1, 3, 1, 4, "a");
        auto b = makeNativeImage(2, 8, 8, 1, 5, 1, 5, "b");
        b->timeStamps = {100, 200, 300, 400, 500};
        b->plotTimeRange[0] = c.from;
        b->plotTimeRange[1] = c.to;
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        sent.clear();
        ASSERT_EQ(im.stepPacket(true, false), 0);
        ASSERT_EQ(im.commentText(), QStringLiteral("b"));
        EXPECT_NEAR(im.plotTimeRange[0], c.wantFrom, 1e-6);
        EXPECT_NEAR(im.plotTimeRange[1], c.wantTo, 1e-6);
        const std::vector<std::pair<int64_t, bool>> want = {{31045, true}, {31046, false}};
        EXPECT_EQ(sent, want);
    }
    SeqImage::hooks().sendToChildWindows = savedHook;
}

// A packet whose frames have no times counts its frames in the plots (1 ... F): the range stored
// with it is in frame numbers and stays as it is after the read; taken for seconds it was thrown
// away for a range of a few thousandths of a frame, which shows no point at all.
TEST(NativeImageFile, RegressionAPlotRangeInFramesStaysAfterAPacketWithoutTimesIsRead)
{
    CompressionGuard guard(false);
    const double ranges[][2] = {{2, 4}, {1, 5}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r[0]);
        QTemporaryDir dir;
        const QString path = dir.filePath("frames.dts");
        auto a = makeNativeImage(2, 8, 8, 1, 3, 1, 4, "a");
        auto b = makeNativeImage(2, 8, 8, 1, 5, 1, 5, "b");
        b->timeStamps.clear();
        b->plotTimeRange[0] = r[0];
        b->plotTimeRange[1] = r[1];
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        ASSERT_EQ(im.stepPacket(true, false), 0);
        ASSERT_EQ(im.commentText(), QStringLiteral("b"));
        ASSERT_FALSE(im.hasFrameTimes());
        EXPECT_DOUBLE_EQ(im.plotTimeRange[0], r[0]);
        EXPECT_DOUBLE_EQ(im.plotTimeRange[1], r[1]);
    }
}

// Frames without times were stored with a made-up millisecond a frame (the lapse interval's
// stand-in for missing stamps), and a file whose stamps are all alike (written by a program that
// had no frame times) opened with every frame at one time. Both are frames without times now:
// they are stored with stamps of 0 and read back without times; recorded and set times stay.
TEST(NativeImageFile, RegressionFramesWithoutTimesAreStoredAndReadWithoutTimes)
{
    const struct {
        const char* what;
        std::vector<uint32_t> stamps;
        bool intervalSet;
        bool timedAfter;
        std::vector<uint32_t> stored;   // the stamps read back (empty: none)
    } cases[] = {
        {"no stamps, no interval", {}, false, false, {}},
        {"stamps all 0", {0, 0, 0, 0}, false, false, {}},
        {"stamps all alike", {7, 7, 7, 7}, false, false, {}},
        {"recorded stamps", {1000, 1010, 1020, 1030}, false, true, {1000, 1010, 1020, 1030}},
        {"an interval set", {}, true, true, {0, 3, 6, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("untimed.dts");
        auto a = makeNativeImage(2, 8, 6, 1, 4, 1, 5, "");
        a->timeStamps = c.stamps;
        a->timeUnitMs = 1.0;
        a->lapseIntervalSet = c.intervalSet;
        a->lapseInterval = 3;
        ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
        SeqImageOffline im(1);
        ASSERT_EQ(openAt(im, path, 0), 0);
        EXPECT_EQ(c.timedAfter, im.hasFrameTimes());
        if (!c.intervalSet) {
            EXPECT_EQ(c.stored, im.timeStamps);
        }
        // Without times the frames are counted: 1, 2, 3, 4 on the plots' axis.
        if (!c.timedAfter) {
            EXPECT_EQ(4.0, im.plotTimeOfFrame(3));
        }
    }
}

// A packet read into an image asks the A/D window layer for the record its linked data ID names:
// at the opening with a window, and at each shown step to a packet that names one (a packet
// without a link asks nothing, nor a packet read into an image without a window, as the file
// plots' walk over the packets reads them).
TEST(NativeImageFile, APacketWithALinkedAdRecordAsksForItsWindow)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("linked.dts");
    auto a = makeNativeImage(1, 4, 3, 1, 2, 1, 1, "linked");
    std::memcpy(a->stored.linkedAdDataId, "lnk0000002", 10);
    auto b = makeNativeImage(1, 4, 3, 1, 2, 1, 2, "alone");
    std::memset(b->stored.linkedAdDataId, 0, sizeof b->stored.linkedAdDataId);
    ASSERT_EQ(appendNativeImagePacket(a.get(), nativeFileAt(path)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), nativeFileAt(path)), 0);
    QStringList asked;
    struct OpenerGuard {
        ~OpenerGuard() { nativeImageLinkedAdOpener() = nullptr; }
    } openerGuard;
    nativeImageLinkedAdOpener() = [&](SeqImageOnDisk* image) {
        asked << QString::fromLatin1(image->stored.linkedAdDataId, int(strnlen(image->stored.linkedAdDataId, 10)));
    };
    SeqImageOffline im(1);
    ASSERT_EQ(openAt(im, path, 0, true), 0);
    EXPECT_EQ(asked, QStringList{QStringLiteral("lnk0000002")});
    ASSERT_EQ(im.stepPacket(true, true), 0);
    EXPECT_EQ(asked.size(), 1);
    ASSERT_EQ(im.stepPacket(false, true), 0);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("lnk0000002"), QStringLiteral("lnk0000002")}));

    asked.clear();
    SeqImageOffline unseen(1);
    ASSERT_EQ(openAt(unseen, path, 0, false), 0);
    ASSERT_FALSE(unseen.windowOpen);
    ASSERT_EQ(unseen.stepPacket(true, false), 0);
    ASSERT_EQ(unseen.stepPacket(false, false), 0);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char(' ')).toStdString();
}

// The colour-table editing goes back to channel 0 at each packet read: at the opening with a
// window and at a step to another packet, whichever channel it was on.
TEST(NativeImageFile, EachPacketReadEditsTheColourTableOfChannelZero)
{
    CompressionGuard guard(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("lutchannel.dts");
    for (unsigned seed : {1u, 2u}) {
        auto p = makeNativeImage(1, 4, 3, 2, 2, 1, seed, "two channels");
        ASSERT_EQ(appendNativeImagePacket(p.get(), nativeFileAt(path)), 0);
    }
    SeqImageOffline im(1);
    im.setChanN(2);
    im.setLutChannel(1);
    ASSERT_EQ(openAt(im, path, 0, true), 0);
    EXPECT_EQ(im.lutChannel, 0);
    im.setLutChannel(1);
    ASSERT_EQ(im.lutChannel, 1);
    ASSERT_EQ(im.stepPacket(true, false), 0);
    EXPECT_EQ(im.lutChannel, 0);
}

// Frames of an older big-endian file read on demand (the long sequence kept on disk) are swapped
// as a whole read swaps them: 16-bit, signed, float and 8-bit pixels, plain, in frame blocks and
// in plane blocks, over two channels and two z slices.
TEST(NativeImageFile, BigEndianFramesReadOnDemandAreSwappedAsAWholeRead)
{
    QTemporaryDir dir;
    NativeOnDiskOption option(true);
    const struct {
        int type;
        uint32_t layout;
        int chans, z;
    } cases[] = {{2, 0, 1, 1}, {6, 0, 1, 1}, {3, 0, 2, 1}, {7, 0, 1, 2}, {2, 1, 1, 1}, {6, 1, 1, 1},
                 {3, 1, 2, 1}, {1, 1, 1, 1}, {2, 4, 2, 2}, {6, 4, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " layout " << c.layout);
        const QString path = dir.filePath(QString("be%1_%2.dts").arg(c.type).arg(c.layout));
        auto a = makeNativeImage(c.type, 24, 24, c.chans, 12, c.z, 11, "from an older Mac");
        writeNativeFile(path, bigEndianPacket(*a, c.layout));
        FirstPacket first(path);
        ASSERT_EQ(first.packet.readFromFile(1, 0, false), 0);
        SeqImageOffline& im = first.im;
        ASSERT_TRUE(im.isOnDisk);
        EXPECT_EQ(im.timeStamps, a->timeStamps);
        for (int64_t f : {0, 1, 11, 4, 7, 2})
            EXPECT_TRUE(frameMatches(im, *a, f)) << "frame " << f;
    }
}
