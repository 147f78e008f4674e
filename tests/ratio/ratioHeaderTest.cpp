// The ratio settings in the old fixed image-parameter record: reading hand-built records in
// both byte orders, writing them back, and an image that applies a parameter record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "image/core/BioImage.h"
#include "sequence/core/SeqImageOnDisk.h"

namespace {

// Offsets of the fields the ratio settings use.
constexpr size_t kThres2 = 112, kOption = 622, kUnion = 624, kThresMinus10 = 762, kCaparam2 = 766, kFbaseFr = 810,
                 kFbaseAvFrN = 814;

// An image document with a chosen channel count and stored frame count.
class Layout : public BioImage {
public:
    Layout(int64_t channels, int64_t frames) : channels_(channels), frames_(frames) {}
    int64_t channelCount() const override { return channels_; }
    int64_t storedFrameCount() const override { return frames_; }

private:
    int64_t channels_;
    int64_t frames_;
};

// A record built byte by byte in a chosen order (big-endian, or little-endian as this host's
// native order).
class Record {
public:
    explicit Record(bool bigEndian, uint8_t fill = 0) : bytes(BioImage::kParamRecordSize, fill), be_(bigEndian) {}

    void put(size_t at, uint64_t v, size_t width)
    {
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = be_ ? 8 * (width - 1 - i) : 8 * i;
            bytes[at + i] = uint8_t(v >> shift);
        }
    }
    void put16(size_t at, uint16_t v) { put(at, v, 2); }
    void put32(size_t at, uint32_t v) { put(at, v, 4); }
    void putFloat(size_t at, float v) { put32(at, std::bit_cast<uint32_t>(v)); }
    uint64_t get(size_t at, size_t width) const
    {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = be_ ? 8 * (width - 1 - i) : 8 * i;
            v |= uint64_t(bytes[at + i]) << shift;
        }
        return v;
    }
    uint16_t get16(size_t at) const { return uint16_t(get(at, 2)); }
    float getFloat(size_t at) const { return std::bit_cast<float>(uint32_t(get(at, 4))); }
    // The flag the readers take: host order for a little-endian record on this host.
    bool native() const { return !be_; }

    std::vector<uint8_t> bytes;

private:
    bool be_;
};

const bool kOrders[] = {true, false};   // big-endian, then native

} // namespace

TEST(RatioHeader, AllZeroRecordReadsAsF2OverF1WithDefaultThresholds)
{
    for (bool be : kOrders) {
        Layout img(1, 10);
        img.ratio.minusDisp = true;
        img.ratio.fura.Kd = 1;
        img.ratio.f0Line = {4, 6};
        img.autoMaskThres[4] = 3.5f;
        Record r(be);
        ASSERT_EQ(img.ratio.setFromHeader(r.bytes.data(), r.native()), 0);
        const BioImage::Ratio& q = img.ratio;
        EXPECT_EQ(q.ratioMode, 5);
        EXPECT_EQ(q.f0mode, 0);
        EXPECT_EQ(q.calcium, 0);
        EXPECT_FALSE(q.minusDisp);
        EXPECT_EQ(q.fura.Kd, 135.0);
        EXPECT_EQ(q.f0Frame_, 0);
        EXPECT_EQ(q.f0AverageFrameN_, 0);   // taken as stored, clamped only when written
        EXPECT_EQ(q.f0Smooth.nxn, 1);
        EXPECT_EQ(q.f0Line.from, 4);        // the line band is not reset
        EXPECT_EQ(q.f0Line.averageN, 6);
        EXPECT_EQ(img.autoMaskThres[0], 10.0f);
        EXPECT_EQ(img.autoMaskThres[1], 0.0f);
        EXPECT_EQ(img.autoMaskThres[2], 0.0f);
        EXPECT_EQ(img.autoMaskThres[3], 0.0f);
        EXPECT_EQ(img.autoMaskThres[4], 3.5f);   // the fifth is not in the record
    }
}

TEST(RatioHeader, OptionBitsGiveModesFlagsAndChannelRatios)
{
    struct Case {
        uint16_t option, caparam2;
        int ratioMode, f0mode, logOrPercent, calcF3F4;
        bool minus, cutoff, autoMask, f3, f4;
    };
    const Case cases[] = {
        {0x0000, 0x0010, 0, 0, 0, 0, false, false, false, false, false},
        {0x0008, 0x0010, 0, 0, 0, 0, false, false, false, false, false},   // caparam2 mode 0 wins
        {0x000C, 0x0000, 3, 0, 0, 0, false, false, false, false, false},   // 3 before 1
        {0x0004, 0x0000, 1, 0, 0, 0, false, false, false, false, false},
        {0x0024, 0x0000, 2, 0, 0, 0, false, false, false, false, false},
        {0x0006, 0x0008, 1, 0, 0, 0, false, false, false, false, false},   // 1 before 4 and 6
        {0x0002, 0x0008, 4, 0, 0, 0, false, false, false, false, false},   // 4 before 6
        {0x0000, 0x0008, 6, 0, 0, 0, false, false, false, false, false},
        {0x0020, 0x0000, 5, 0, 0, 0, false, false, false, false, false},   // 0x0020 alone is no mode
        {0x0400, 0x0000, 5, 1, 0, 0, false, false, false, false, false},
        {0x0010, 0x0000, 5, 3, 0, 0, false, false, false, false, false},
        {0x0C00, 0x0000, 5, 0, 0, 0, false, false, false, false, false},   // unknown F0 code
        {0x0C10, 0x0000, 5, 2, 0, 0, false, false, false, false, false},   // line band bits both set
        {0x0240, 0x0001, 5, 0, 1, 1, true, false, false, false, false},
        {0x0280, 0x0005, 5, 0, 1, 1, false, false, false, false, false},   // log before percent, 1 before 2
        {0x0080, 0x0004, 5, 0, 2, 2, false, false, false, false, false},
        {0xC100, 0x0002, 5, 0, 0, 0, false, true, true, true, true},
    };
    for (bool be : kOrders)
        for (const Case& c : cases) {
            Layout img(2, 10);
            Record r(be);
            r.put16(kOption, c.option);
            r.put16(kCaparam2, c.caparam2);
            ASSERT_EQ(img.ratio.setFromHeader(r.bytes.data(), r.native()), 0);
            const BioImage::Ratio& q = img.ratio;
            const auto label = ::testing::Message() << std::hex << c.option << " " << c.caparam2 << " be " << be;
            EXPECT_EQ(q.ratioMode, c.ratioMode) << label;
            EXPECT_EQ(q.f0mode, c.f0mode) << label;
            EXPECT_EQ(q.logOrPercent, c.logOrPercent) << label;
            EXPECT_EQ(q.calcF3F4, c.calcF3F4) << label;
            EXPECT_EQ(q.minusDisp, c.minus) << label;
            EXPECT_EQ(q.cutoffDimmPixel, c.cutoff) << label;
            EXPECT_EQ(q.autoMask, c.autoMask) << label;
            EXPECT_EQ(q.calcF3ratio, c.f3) << label;
            EXPECT_EQ(q.calcF4ratio, c.f4) << label;
            EXPECT_EQ(q.calcium, 0) << label;
        }
}

TEST(RatioHeader, UnionValuesAndFrameFieldsInBothOrders)
{
    for (bool be : kOrders) {
        const auto label = ::testing::Message() << "be " << be;
        {   // F0 line band (3, 5), read unsigned
            Layout img(1, 10);
            Record r(be);
            r.put16(kOption, 0x0810);
            r.put16(kUnion, 3);
            r.put16(kUnion + 2, 5);
            img.ratio.setFromHeader(r.bytes.data(), r.native());
            EXPECT_EQ(img.ratio.f0mode, 2) << label;
            EXPECT_EQ(img.ratio.f0Line.from, 3) << label;
            EXPECT_EQ(img.ratio.f0Line.averageN, 5) << label;
            r.put16(kUnion, 0xFFFF);
            img.ratio.setFromHeader(r.bytes.data(), r.native());
            EXPECT_EQ(img.ratio.f0Line.from, 65535) << label;
        }
        {   // smoothing: n unsigned, lowest signed
            Layout img(1, 10);
            Record r(be);
            r.put16(kOption, 0x0410);
            r.put16(kUnion, 40000);
            r.put16(kUnion + 2, uint16_t(-2));
            img.ratio.setFromHeader(r.bytes.data(), r.native());
            EXPECT_EQ(img.ratio.f0mode, 5) << label;
            EXPECT_EQ(img.ratio.f0Smooth.nxn, 40000) << label;
            EXPECT_EQ(img.ratio.f0Smooth.lowestN, -2) << label;
            r.put16(kOption, 0x0800);
            img.ratio.setFromHeader(r.bytes.data(), r.native());
            EXPECT_EQ(img.ratio.f0mode, 4) << label;
        }
        {   // two-wavelength dye, five floats
            Layout img(2, 10);
            Record r(be);
            r.put16(kOption, 0x0003);
            const float v[5] = {224.0f, 0.25f, 8.5f, 12.0f, 0.75f};
            for (size_t k = 0; k < 5; ++k)
                r.putFloat(kUnion + 4 * k, v[k]);
            img.ratio.setFromHeader(r.bytes.data(), r.native());
            const BioImage::Ratio& q = img.ratio;
            EXPECT_EQ(q.calcium, 1) << label;
            EXPECT_EQ(q.ratioMode, 4) << label;
            EXPECT_EQ(q.fura.Kd, 224.0) << label;
            EXPECT_EQ(q.fura.Rmin, 0.25) << label;
            EXPECT_EQ(q.fura.Rmax, 8.5) << label;
            EXPECT_EQ(q.fura.beta, 12.0) << label;
            EXPECT_EQ(q.fura.visc, 0.75) << label;
        }
        {   // single-wavelength dyes: the first two floats into the chosen record only
            struct Case {
                uint16_t option;
                int calcium;
            };
            for (const Case& c : {Case{0x1000, 2}, Case{0x2000, 3}, Case{0x1001, 0}, Case{0x3000, 0}}) {
                Layout img(1, 10);
                Record r(be);
                r.put16(kOption, c.option);
                r.putFloat(kUnion, 350.0f);
                r.putFloat(kUnion + 4, 4.5f);
                img.ratio.setFromHeader(r.bytes.data(), r.native());
                const BioImage::Ratio& q = img.ratio;
                EXPECT_EQ(q.calcium, c.calcium) << label << " " << c.option;
                EXPECT_EQ(q.fluo.Kapp, c.calcium == 2 ? 350.0 : 390.0) << label << " " << c.option;
                EXPECT_EQ(q.furaptra.FmaxFmin, c.calcium == 3 ? 4.5 : 0.1) << label << " " << c.option;
                EXPECT_EQ(q.fura.Kd, 135.0) << label << " " << c.option;
            }
        }
        {   // frame fields sign-extended, thresholds
            Layout img(1, 10);
            Record r(be);
            r.put32(kFbaseFr, uint32_t(-3));
            r.put16(kFbaseAvFrN, 0xFFFF);
            r.putFloat(kThresMinus10, 2.5f);
            r.putFloat(kThres2, 20.0f);
            r.putFloat(kThres2 + 4, 30.0f);
            r.putFloat(kThres2 + 8, -1.0f);
            img.ratio.setFromHeader(r.bytes.data(), r.native());
            EXPECT_EQ(img.ratio.f0Frame_, -3) << label;
            EXPECT_EQ(img.ratio.f0AverageFrameN_, -1) << label;
            EXPECT_EQ(img.autoMaskThres[0], 12.5f) << label;
            EXPECT_EQ(img.autoMaskThres[1], 20.0f) << label;
            EXPECT_EQ(img.autoMaskThres[2], 30.0f) << label;
            EXPECT_EQ(img.autoMaskThres[3], -1.0f) << label;
        }
    }
}

// A big-endian record swaps the union by the option word: with a line-band or smoothing bit
// set, a dye calibration in it is stored in 16-bit units, each big-endian.
TEST(RatioHeader, BigEndianDyeBesideSmoothingTravelsInSixteenBitUnits)
{
    Record r(true);
    r.put16(kOption, 0x0800 | 0x1000);
    const float kapp = 275.5f, ratio = 3.25f;
    for (size_t k = 0; k < 2; ++k) {
        const uint32_t bits = std::bit_cast<uint32_t>(k == 0 ? kapp : ratio);
        uint16_t units[2];
        std::memcpy(units, &bits, sizeof units);   // the float's host-order halves
        r.put16(kUnion + 4 * k, units[0]);
        r.put16(kUnion + 4 * k + 2, units[1]);
    }
    Layout img(1, 10);
    img.ratio.setFromHeader(r.bytes.data(), false);
    EXPECT_EQ(img.ratio.f0mode, 4);
    EXPECT_EQ(img.ratio.calcium, 2);
    EXPECT_EQ(img.ratio.fluo.Kapp, 275.5);
    EXPECT_EQ(img.ratio.fluo.FmaxFmin, 3.25);

    // and the writer produces exactly these bytes
    std::vector<uint8_t> out(BioImage::kParamRecordSize, 0);
    img.ratio.storeToHeader(out.data(), false);
    EXPECT_EQ(std::memcmp(out.data() + kOption, r.bytes.data() + kOption, 22), 0);
}

TEST(RatioHeader, NaNCalibrationAndThresholdsKeepTheirValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool be : kOrders) {
        Layout img(2, 10);
        img.autoMaskThres[0] = 42.0f;
        img.autoMaskThres[2] = 43.0f;
        Record r(be);
        r.put16(kOption, 0x0001);
        r.putFloat(kUnion, nan);
        r.putFloat(kUnion + 4, 0.125f);
        r.putFloat(kUnion + 8, nan);
        r.putFloat(kThresMinus10, nan);
        r.putFloat(kThres2, 5.0f);
        r.putFloat(kThres2 + 4, nan);
        img.ratio.setFromHeader(r.bytes.data(), r.native());
        EXPECT_EQ(img.ratio.calcium, 1);
        EXPECT_EQ(img.ratio.fura.Kd, 135.0);
        EXPECT_EQ(img.ratio.fura.Rmin, 0.125);
        EXPECT_EQ(img.ratio.fura.Rmax, 10.0);
        EXPECT_EQ(img.autoMaskThres[0], 42.0f);
        EXPECT_EQ(img.autoMaskThres[1], 5.0f);
        EXPECT_EQ(img.autoMaskThres[2], 43.0f);
    }
}

TEST(RatioHeader, StoreWritesTheFieldsInTheChosenOrder)
{
    for (bool be : kOrders) {
        Layout img(1, 10);
        BioImage::Ratio& q = img.ratio;
        q.ratioMode = 2;
        q.f0mode = 5;
        q.f0Smooth = {9, -4};
        q.logOrPercent = 2;
        q.minusDisp = q.cutoffDimmPixel = q.autoMask = q.calcF3ratio = q.calcF4ratio = true;
        q.calcF3F4 = 2;
        q.f0Frame_ = 4;
        q.f0AverageFrameN_ = 3;
        img.autoMaskThres[0] = 14.0f;
        img.autoMaskThres[3] = 6.0f;
        Record r(be, 0xEE);
        ASSERT_EQ(q.storeToHeader(r.bytes.data(), r.native()), 0);
        const auto label = ::testing::Message() << "be " << be;
        EXPECT_EQ(r.get16(kOption), 0x0024 | 0x0410 | 0x0080 | 0x0040 | 0x0100 | 0x4000 | 0x8000) << label;
        EXPECT_EQ(r.get16(kCaparam2), 0x0002 | 0x0004) << label;
        EXPECT_EQ(r.get16(kUnion), 9) << label;
        EXPECT_EQ(int16_t(r.get16(kUnion + 2)), -4) << label;
        for (size_t i = 4; i < 20; ++i)
            EXPECT_EQ(r.bytes[kUnion + i], 0) << label << " " << i;   // the whole union is cleared
        EXPECT_EQ(int32_t(r.get(kFbaseFr, 4)), 4) << label;
        EXPECT_EQ(int16_t(r.get16(kFbaseAvFrN)), 3) << label;
        EXPECT_EQ(r.getFloat(kThresMinus10), 4.0f) << label;
        EXPECT_EQ(r.getFloat(kThres2 + 8), 6.0f) << label;
        // Nothing outside the fields is touched.
        const std::pair<size_t, size_t> fields[] = {
            {kThres2, 12}, {kOption, 22}, {kThresMinus10, 4}, {kCaparam2, 2}, {kFbaseFr, 4}, {kFbaseAvFrN, 2}};
        std::vector<uint8_t> rest = r.bytes;
        for (const auto& [at, n] : fields)
            std::fill(rest.begin() + long(at), rest.begin() + long(at + n), 0xEE);
        EXPECT_EQ(rest, std::vector<uint8_t>(BioImage::kParamRecordSize, 0xEE)) << label;
    }
}

TEST(RatioHeader, RoundTripKeepsEveryModeSourceAndDye)
{
    for (bool be : kOrders)
        for (int mode = 0; mode <= 6; ++mode)
            for (int source = 0; source <= 5; ++source)
                for (int calcium = 0; calcium <= 3; ++calcium) {
                    Layout a(1, 20);
                    BioImage::Ratio& q = a.ratio;
                    q.ratioMode = mode;
                    q.f0mode = source;
                    q.calcium = calcium;
                    q.f0Line = {7, 11};
                    q.f0Smooth = {5, 2};
                    q.fura = {250.0, 0.75, 12.5, 3.0, 0.5};
                    q.fluo = {410.0, 6.0};
                    q.furaptra = {44000.0, 28.0};
                    q.logOrPercent = (mode + source) % 3;
                    q.minusDisp = (calcium & 1) != 0;
                    q.calcF3F4 = source % 3;
                    q.f0Frame_ = 6;
                    q.f0AverageFrameN_ = 4;
                    a.autoMaskThres[1] = 1.5f;
                    Record r(be);
                    ASSERT_EQ(q.storeToHeader(r.bytes.data(), r.native()), 0);
                    Layout b(1, 20);
                    ASSERT_EQ(b.ratio.setFromHeader(r.bytes.data(), r.native()), 0);
                    const BioImage::Ratio& p = b.ratio;
                    const auto label = ::testing::Message()
                                       << "be " << be << " mode " << mode << " source " << source << " ca " << calcium;
                    EXPECT_EQ(p.ratioMode, mode) << label;
                    EXPECT_EQ(p.f0mode, source) << label;
                    EXPECT_EQ(p.calcium, calcium) << label;
                    EXPECT_EQ(p.logOrPercent, q.logOrPercent) << label;
                    EXPECT_EQ(p.minusDisp, q.minusDisp) << label;
                    EXPECT_EQ(p.calcF3F4, q.calcF3F4) << label;
                    EXPECT_EQ(p.f0Frame_, 6) << label;
                    EXPECT_EQ(p.f0AverageFrameN_, 4) << label;
                    EXPECT_EQ(b.autoMaskThres[1], 1.5f) << label;
                    EXPECT_EQ(b.autoMaskThres[0], 10.0f) << label;
                    // The union holds one thing: a dye takes it over from the F0 source values.
                    if (calcium == 0 && source == 2) {
                        EXPECT_EQ(p.f0Line.from, 7) << label;
                        EXPECT_EQ(p.f0Line.averageN, 11) << label;
                    }
                    if (calcium == 0 && (source == 4 || source == 5)) {
                        EXPECT_EQ(p.f0Smooth.nxn, 5) << label;
                        EXPECT_EQ(p.f0Smooth.lowestN, 2) << label;
                    }
                    if (calcium == 1) {
                        EXPECT_EQ(p.fura.Kd, 250.0) << label;
                        EXPECT_EQ(p.fura.visc, 0.5) << label;
                    }
                    if (calcium == 2) {
                        EXPECT_EQ(p.fluo.Kapp, 410.0) << label;
                        EXPECT_EQ(p.fluo.FmaxFmin, 6.0) << label;
                    }
                    if (calcium == 3) {
                        EXPECT_EQ(p.furaptra.Kapp, 44000.0) << label;
                        EXPECT_EQ(p.furaptra.FmaxFmin, 28.0) << label;
                    }
                }
}

TEST(RatioHeader, UnknownCodesAreNotWritten)
{
    Layout img(1, 10);
    img.ratio.ratioMode = 9;
    img.ratio.f0mode = -1;
    img.ratio.calcium = 7;
    img.ratio.logOrPercent = 3;
    img.ratio.calcF3F4 = 5;
    Record r(false);
    img.ratio.storeToHeader(r.bytes.data(), true);
    EXPECT_EQ(r.get16(kOption), 0);
    EXPECT_EQ(r.get16(kCaparam2), 0);
    Layout back(1, 10);
    back.ratio.setFromHeader(r.bytes.data(), true);
    EXPECT_EQ(back.ratio.ratioMode, 5);
    EXPECT_EQ(back.ratio.f0mode, 0);
    EXPECT_EQ(back.ratio.calcium, 0);
}

TEST(RatioHeader, FrameWindowIsClampedAndNarrowedWhenWritten)
{
    struct Case {
        int64_t channels, frames;
        uint16_t layoutFlags;
        bool firstF2;
        int lastF2;
        int64_t frame, count;
        int32_t wantFrame;
        int16_t wantCount;
    };
    const Case cases[] = {
        {1, 10, 0, false, 0, 25, 3, 9, 1},          // beyond the last frame: the last one
        {1, 10, 0, false, 0, 2, 0, 2, 1},           // a count of 0 is written as 1
        {1, 10, 0x0005, false, 0, 0, 20, 2, 8},     // two leading extra frames
        {1, 10, 0, true, 1, 0, 20, 1, 8},           // F2 stored first and last
        {2, 10, 0, true, 1, 0, 20, 0, 10},          // which two-channel images do not have
        {1, 50000, 0, false, 0, 0, 40000, 0, 32767},  // more frames than 16 bits hold
    };
    for (const Case& c : cases) {
        Layout img(c.channels, c.frames);
        img.stored.frameLayoutFlags = c.layoutFlags;
        img.stored.firstF2 = c.firstF2;
        img.stored.lastF2 = c.lastF2;
        img.ratio.f0Frame_ = c.frame;
        img.ratio.f0AverageFrameN_ = c.count;
        Record r(true);
        img.ratio.storeToHeader(r.bytes.data(), false);
        EXPECT_EQ(int32_t(r.get(kFbaseFr, 4)), c.wantFrame) << c.frames << " " << c.frame;
        EXPECT_EQ(int16_t(r.get16(kFbaseAvFrN)), c.wantCount) << c.frames << " " << c.count;
    }
}

TEST(RatioHeader, SixteenBitUnionValuesSaturate)
{
    Layout img(1, 10);
    img.ratio.f0mode = 2;
    img.ratio.f0Line = {70000, -3};
    Record r(false);
    img.ratio.storeToHeader(r.bytes.data(), true);
    EXPECT_EQ(r.get16(kUnion), 65535);
    EXPECT_EQ(r.get16(kUnion + 2), 0);
    img.ratio.f0mode = 5;
    img.ratio.f0Smooth = {-1, -40000};
    img.ratio.storeToHeader(r.bytes.data(), true);
    EXPECT_EQ(r.get16(kUnion), 0);
    EXPECT_EQ(int16_t(r.get16(kUnion + 2)), -32768);
}

TEST(RatioHeader, NullRecordIsRefused)
{
    Layout img(1, 10);
    img.ratio.minusDisp = true;
    EXPECT_EQ(img.ratio.setFromHeader(nullptr, true), 256);
    EXPECT_TRUE(img.ratio.minusDisp);
    EXPECT_EQ(img.ratio.storeToHeader(nullptr, true), 256);
}

TEST(RatioExternalF0, NeedsF0InUseSourceThreeAndALoadedImage)
{
    struct Case {
        int64_t channels;
        int ratioMode, f0mode;
        bool f0Image, want;
    };
    const Case cases[] = {
        {1, 1, 3, true, true},   {2, 2, 3, true, true},    {2, 4, 3, true, false},  // two-wavelength: own F2
        {1, 4, 3, true, true},   {1, 6, 3, true, true},    {1, 0, 3, true, false},  // mode 0 never uses F0
        {1, 1, 2, true, false},  {1, 1, 3, false, false},
    };
    Layout other(1, 1);
    for (const Case& c : cases) {
        Layout img(c.channels, 5);
        img.ratio.ratioMode = c.ratioMode;
        img.ratio.f0mode = c.f0mode;
        img.f0Image = c.f0Image ? &other : nullptr;
        EXPECT_EQ(img.ratio.usesExternalF0(), c.want) << c.channels << " " << c.ratioMode << " " << c.f0mode;
    }
    BioImage::Ratio alone;
    alone.ratioMode = 1;
    alone.f0mode = 3;
    EXPECT_FALSE(alone.usesExternalF0());
}

TEST(RatioParamRecord, AnImageAppliesTheRatioSettingsOfItsRecord)
{
    for (bool native : {true, false}) {
        SeqImageOnDisk a;
        ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 12, 1, nullptr, nullptr, 0), 0);
        a.ratio.ratioMode = 1;
        a.ratio.f0mode = 2;
        a.ratio.f0Line = {2, 3};
        a.ratio.autoMask = true;
        a.ratio.f0Frame_ = 5;
        a.ratio.f0AverageFrameN_ = 4;
        a.autoMaskThres[0] = 25.0f;
        a.autoMaskThres[3] = 8.0f;
        std::vector<uint8_t> rec(BioImage::kParamRecordSize, 0);
        ASSERT_EQ(a.getParamRecord(rec.data(), native), 0);

        SeqImageOnDisk b;
        ASSERT_EQ(b.setParamRecord(rec.data(), false, native), 0);
        EXPECT_EQ(b.ratio.ratioMode, 1) << native;
        EXPECT_EQ(b.ratio.f0mode, 2) << native;
        EXPECT_EQ(b.ratio.f0Line.from, 2) << native;
        EXPECT_EQ(b.ratio.f0Line.averageN, 3) << native;
        EXPECT_TRUE(b.ratio.autoMask) << native;
        EXPECT_EQ(b.ratio.f0Frame_, 5) << native;
        EXPECT_EQ(b.ratio.f0AverageFrameN_, 4) << native;
        EXPECT_EQ(b.autoMaskThres[0], 25.0f) << native;
        EXPECT_EQ(b.autoMaskThres[3], 8.0f) << native;
        EXPECT_EQ(b.ratio.image, &b);

        // A record edited by hand: a furaptra calibration on a big-endian or native record.
        Record patch(!(native && std::endian::native == std::endian::little));
        patch.bytes = rec;
        patch.put16(kOption, 0x2000 | 0x0004);
        patch.putFloat(kUnion, 48.0f);
        patch.putFloat(kUnion + 4, 5.5f);
        std::memset(patch.bytes.data() + kUnion + 8, 0, 12);
        ASSERT_EQ(b.setParamRecord(patch.bytes.data(), false, native), 0);
        EXPECT_EQ(b.ratio.calcium, 3) << native;
        EXPECT_EQ(b.ratio.furaptra.Kapp, 48.0) << native;
        EXPECT_EQ(b.ratio.furaptra.FmaxFmin, 5.5) << native;
        EXPECT_EQ(b.ratio.f0mode, 0) << native;
        EXPECT_TRUE(b.ratio.showsCalcium()) << native;   // one channel: F0 in use
    }
}

TEST(RatioParamRecord, WritingClampsTheF0WindowToTheImagesFrames)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 6, 1, nullptr, nullptr, 0), 0);
    a.ratio.f0Frame_ = 100;
    a.ratio.f0AverageFrameN_ = 0;
    std::vector<uint8_t> rec(BioImage::kParamRecordSize, 0);
    ASSERT_EQ(a.getParamRecord(rec.data(), true), 0);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setParamRecord(rec.data(), false, true), 0);
    EXPECT_EQ(b.ratio.f0Frame_, 5);
    EXPECT_EQ(b.ratio.f0AverageFrameN_, 1);
}
