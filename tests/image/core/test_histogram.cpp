// Histogram fill by pixel type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "image/core/BioImage.h"
#include "image/core/fillHistogram.h"
#include "tests/image/core/formerCountedHistogram.h"
#include "tests/image/core/formerFillHistogram.h"
#include "tests/image/core/formerFloatHistogramLanes.h"
#include "image/filters/kernelSupport.h"
#include "tests/support/lanePath.h"

#include <random>

namespace {

const float kHistogramNaN = std::numeric_limits<float>::quiet_NaN();

int64_t total(const BioImage::histo256T& h)
{
    int64_t sum = 0;
    for (int64_t k = 0; k < h.count(); ++k)
        sum += *h.elementAt(k);
    return sum;
}

} // namespace

TEST(Histogram, DefaultHas256ZeroBins)
{
    BioImage::histo256T h;
    ASSERT_EQ(h.count(), 256);
    EXPECT_EQ(total(h), 0);
    EXPECT_EQ(h.peak, 0);
    refsT<BioImage::histo256T> list(2);
    EXPECT_EQ(list.elementAt(1)->count(), 256);
}

TEST(Histogram, EightBitPixelsLandInTheirBins)
{
    BioImage::histo256T h;
    const unsigned char px[3] = {0, 128, 255};
    const double range[2] = {0, 255};
    fillHistogram(h, px, 3, range, kHistogramNaN);
    EXPECT_EQ(*h.elementAt(0), 1);
    EXPECT_EQ(*h.elementAt(128), 1);
    EXPECT_EQ(*h.elementAt(255), 1);
    EXPECT_EQ(total(h), 3);
    EXPECT_EQ(h.peak, 1);
}

TEST(Histogram, FloatBinEdges)
{
    struct Case {
        float v;
        int64_t bin; // -1: not counted
    } cases[] = {
        {-0.5f, 0}, {-0.999f, 0}, {-1.0f, -1}, {0.0f, 0}, {0.999f, 0}, {1.0f, 1},
        {254.99f, 254}, {255.0f, 255}, {255.9f, 255}, {256.0f, -1}, {1e30f, -1}, {-1e30f, -1},
        {std::numeric_limits<float>::infinity(), -1}, {kHistogramNaN, -1},
    };
    const double range[2] = {0, 255};
    for (const Case& c : cases) {
        BioImage::histo256T h;
        fillHistogram(h, &c.v, 1, range, kHistogramNaN);
        if (c.bin < 0) {
            EXPECT_EQ(total(h), 0) << c.v;
        } else {
            EXPECT_EQ(*h.elementAt(c.bin), 1) << c.v;
            EXPECT_EQ(total(h), 1) << c.v;
        }
    }
}

TEST(Histogram, SkipValue)
{
    const unsigned short px[5] = {0, 0, 7, 0, 9};
    const double range[2] = {0, 255};
    BioImage::histo256T skipZero;
    fillHistogram(skipZero, px, 5, range, 0.0f);
    EXPECT_EQ(total(skipZero), 2);
    EXPECT_EQ(*skipZero.elementAt(0), 0);
    BioImage::histo256T all;
    fillHistogram(all, px, 5, range, kHistogramNaN);
    EXPECT_EQ(total(all), 5);
    EXPECT_EQ(*all.elementAt(0), 3);
    EXPECT_EQ(all.peak, 3);
}

TEST(Histogram, EarlyReturnsLeaveEverything)
{
    BioImage::histo256T h;
    *h.elementAt(3) = 5; // peak is stale on purpose
    h.peak = -1;
    const unsigned char px[1] = {3};
    const double range[2] = {0, 255};
    fillHistogram<unsigned char>(h, nullptr, 1, range, kHistogramNaN);
    EXPECT_EQ(h.peak, -1);
    const double empty[2] = {10, 10};
    fillHistogram(h, px, 1, empty, kHistogramNaN);
    EXPECT_EQ(h.peak, -1);
    EXPECT_EQ(*h.elementAt(3), 5);
    // No pixels with a valid range: nothing counted, the peak recomputed.
    fillHistogram(h, px, 0, range, kHistogramNaN);
    EXPECT_EQ(h.peak, 5);
    EXPECT_EQ(total(h), 5);
    // A NaN bound is not an empty range; every pixel falls outside.
    const double nanRange[2] = {std::nan(""), 255};
    fillHistogram(h, px, 1, nanRange, kHistogramNaN);
    EXPECT_EQ(total(h), 5);
}

TEST(Histogram, NoBins)
{
    BioImage::histo256T h(0);
    h.peak = 9;
    const unsigned char px[2] = {1, 2};
    const double range[2] = {0, 255};
    fillHistogram(h, px, 2, range, kHistogramNaN);
    EXPECT_EQ(h.peak, 0);
    EXPECT_EQ(h.count(), 0);
}

TEST(Histogram, ReversedRange)
{
    BioImage::histo256T h;
    const short px[2] = {255, 0};
    const double range[2] = {255, 0};
    fillHistogram(h, px, 2, range, kHistogramNaN);
    EXPECT_EQ(*h.elementAt(0), 1);
    EXPECT_EQ(*h.elementAt(255), 1);
}

TEST(Histogram, FillsAddUp)
{
    BioImage::histo256T h;
    const signed char px[4] = {-128, -128, 0, 127};
    const double range[2] = {-128, 127};
    fillHistogram(h, px, 4, range, kHistogramNaN);
    fillHistogram(h, px, 2, range, kHistogramNaN);
    EXPECT_EQ(*h.elementAt(0), 4);
    EXPECT_EQ(*h.elementAt(128), 1);
    EXPECT_EQ(*h.elementAt(255), 1);
    EXPECT_EQ(h.peak, 4);
}

TEST(Histogram, SixteenBitIntoFewerBins)
{
    BioImage::histo256T h(16);
    std::vector<unsigned short> px;
    for (int v = 0; v <= 4095; v += 5)
        px.push_back(static_cast<unsigned short>(v));
    const double range[2] = {0, 4095};
    fillHistogram(h, px.data(), px.size(), range, kHistogramNaN);
    EXPECT_EQ(total(h), static_cast<int64_t>(px.size()));
    EXPECT_EQ(*h.elementAt(15), 1); // only 4095 reaches the last bin
}

TEST(Histogram, SelectionByPixelTypeCode)
{
    const double range[2] = {0, 255};
    struct Case {
        int type;
        std::vector<unsigned char> bytes; // pixels of that type, native order
        int64_t bin;
    };
    float f = 200.5f;
    unsigned short u16 = 100;
    short s16 = -1;
    std::vector<unsigned char> fb(sizeof f), ub(2), sb(2);
    std::memcpy(fb.data(), &f, sizeof f);
    std::memcpy(ub.data(), &u16, 2);
    std::memcpy(sb.data(), &s16, 2);
    Case cases[] = {
        {BioImage::kPixelU8, {77}, 77},
        {BioImage::kPixelU16, ub, 100},
        {BioImage::kPixel12Bit, ub, 100},
        {BioImage::kPixel14Bit, ub, 100},
        {BioImage::kPixelS16, sb, -1}, // -1 is below the range
        {BioImage::kPixelFloat, fb, 200},
        {BioImage::kPixelS8, {static_cast<unsigned char>(50)}, 50},
        {BioImage::kPixelS8, {static_cast<unsigned char>(0xFF)}, -1}, // -1 as signed 8-bit
        {0, {5}, -1},
        {8, {5}, -1},
    };
    for (const Case& c : cases) {
        BioImage::histo256T h;
        BioImage::fillHistogramOfType(h, c.type, c.bytes.data(), 1, range);
        if (c.bin < 0) {
            EXPECT_EQ(total(h), 0) << c.type;
        } else {
            EXPECT_EQ(*h.elementAt(c.bin), 1) << c.type;
        }
    }
    // The type-code road never skips by value: zero pixels are counted.
    BioImage::histo256T z;
    const unsigned char zeros[3] = {0, 0, 0};
    BioImage::fillHistogramOfType(z, BioImage::kPixelU8, zeros, 3, range);
    EXPECT_EQ(*z.elementAt(0), 3);
}

TEST(Histogram, FullBinStopsAtTheLargestCountInsteadOfWrapping)
{
    BioImage::histo256T h;
    const int top = std::numeric_limits<int>::max();
    *h.elementAt(9) = top - 1;
    const unsigned short px[4] = {9, 9, 9, 10};
    const double range[2] = {0, 255};
    fillHistogram(h, px, 4, range, kHistogramNaN);
    EXPECT_EQ(*h.elementAt(9), top);
    EXPECT_EQ(*h.elementAt(10), 1);
    EXPECT_EQ(h.peak, top);
}

TEST(Histogram, PeakIsTakenOverSignedCounts)
{
    // Bins that hold negative counts (set by a caller) never raise the peak above
    // the largest bin, and an all-negative histogram answers its largest bin.
    BioImage::histo256T h(4);
    *h.elementAt(0) = -5;
    *h.elementAt(1) = -2;
    *h.elementAt(2) = -7;
    *h.elementAt(3) = -9;
    const double range[2] = {0, 3};
    const unsigned char none = 0;
    fillHistogram(h, &none, 0, range, kHistogramNaN);
    EXPECT_EQ(h.peak, -2);
}

// A frame of small integer pixels long enough to be counted by look-up adds its counts to bins
// that a caller set below zero as a pixel-by-pixel fill does: -5 plus 4,096 pixels is 4,091.
TEST(Histogram, LookedUpCountsAddToNegativeBins)
{
    for (const int64_t n : {int64_t(3), int64_t(4096), int64_t(5000)}) {
        BioImage::histo256T h;
        *h.elementAt(3) = -5;
        *h.elementAt(4) = -9000;
        const std::vector<unsigned char> px(size_t(n), 3);
        const double range[2] = {0, 255};
        fillHistogram(h, px.data(), uint64_t(n), range, kHistogramNaN);
        EXPECT_EQ(*h.elementAt(3), int(n) - 5) << n << " pixels";
        EXPECT_EQ(*h.elementAt(4), -9000) << n << " pixels";
        EXPECT_EQ(h.peak, std::max(int(n) - 5, 0)) << n << " pixels";
    }
}

// Large frames of small integer pixels are counted through a table of bins per value: the counts
// must be those of the rule bin = trunc((v - lo) (bins - 1) / (hi - lo)), value by value.
template <class T>
void checkLargeFrameAgainstTheRule(double lo, double hi, float skip)
{
    std::vector<T> px(20000);
    uint32_t seed = 12345;
    for (T& v : px) {
        seed = seed * 1664525u + 1013904223u;
        v = T(seed >> 13);
    }
    BioImage::histo256T h;
    const double range[2] = {lo, hi};
    fillHistogram(h, px.data(), px.size(), range, skip);
    std::vector<int> want(256, 0);
    for (T v : px) {
        const double kd = ((double(v) - lo) * 255.0) / (hi - lo);
        if (!(kd > -1.0 && kd < 256.0) || float(v) == skip)
            continue;
        ++want[size_t(int64_t(kd))];
    }
    int peak = 0;
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(h.data()[k], want[size_t(k)]) << "bin " << k;
        peak = std::max(peak, want[size_t(k)]);
    }
    EXPECT_EQ(h.peak, peak);
}

TEST(Histogram, LargeIntegerFramesCountAsTheRuleSays)
{
    checkLargeFrameAgainstTheRule<uint16_t>(100, 40000, std::numeric_limits<float>::quiet_NaN());
    checkLargeFrameAgainstTheRule<int16_t>(-3000, 2500, 7.0f);
    checkLargeFrameAgainstTheRule<uint8_t>(10, 11, std::numeric_limits<float>::quiet_NaN());
    checkLargeFrameAgainstTheRule<int8_t>(100, -100, 3.0f);
}

// Frames of a million pixels and more are counted in bands on the dispatch workers: every pixel,
// the ones after the last whole group of four included, lands in the bin of the per-pixel rule.
TEST(Histogram, LargeFramesCountedInBandsMatchThePerPixelRule)
{
    const size_t n = (size_t(1) << 20) + 7;
    std::vector<short> px(n);
    uint32_t seed = 99;
    for (short& v : px) {
        seed = seed * 1664525u + 1013904223u;
        v = short(int(seed >> 16) - 32768);
    }
    px[n - 1] = 1000;   // the last pixel alone in its bin
    const double range[2] = {-20000, 30000};
    BioImage::histo256T h;
    fillHistogram(h, px.data(), n, range, -5.0f);
    std::vector<int> expected(256, 0);
    for (short v : px) {
        const double kd = (double(v) - range[0]) * 255.0 / (range[1] - range[0]);
        if (kd > -1.0 && kd < 256.0 && float(v) != -5.0f)
            ++expected[size_t(int64_t(kd))];
    }
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(*h.elementAt(k), expected[size_t(k)]) << "bin " << k;
    EXPECT_EQ(h.peak, *std::max_element(expected.begin(), expected.end()));
}

// The bin tables of recent layouts are kept between fills: a layout that differs from a kept one
// in one thing only (first or last bin value, bin count, skipped value) must get its own bins,
// also when the layouts alternate and when more layouts pass than are kept.
TEST(Histogram, KeptBinTablesServeOnlyTheirOwnLayout)
{
    struct Layout {
        double lo, hi;
        int64_t bins;
        float skip;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Layout layouts[] = {{0, 4000, 256, none},  {0, 4001, 256, none},  {1, 4000, 256, none},
                              {0, 4000, 100, none},  {0, 4000, 256, 17.0f}, {0, 4000, 256, none},
                              {50, 900, 256, none},  {-7, 3, 256, none},    {0, 65535, 1000, none},
                              {0, 4000, 256, 18.0f}, {2, 3, 2, none},       {0, 4001, 256, none}};
    std::vector<uint16_t> px(8192);
    uint32_t seed = 4242;
    for (uint16_t& v : px) {
        seed = seed * 1664525u + 1013904223u;
        v = uint16_t((seed >> 16) % 4200u);
    }
    px[0] = px[1] = 17;
    for (int round = 0; round < 2; ++round)
        for (const Layout& l : layouts) {
            BioImage::histo256T h(l.bins);
            const double range[2] = {l.lo, l.hi};
            fillHistogram(h, px.data(), px.size(), range, l.skip);
            std::vector<int> want(size_t(l.bins), 0);
            for (uint16_t v : px) {
                const double kd = (double(v) - l.lo) * double(l.bins - 1) / (l.hi - l.lo);
                if (kd > -1.0 && kd < double(l.bins) && float(v) != l.skip)
                    ++want[size_t(int64_t(kd))];
            }
            EXPECT_EQ(std::vector<int>(h.data(), h.data() + l.bins), want)
                << "range " << l.lo << ".." << l.hi << ", " << l.bins << " bins, skip " << l.skip;
        }
}

TEST(Histogram, FloatFillMatchesTheFormerDividingFillBitForBit)
{
    // Ranges (ordinary, narrow, reversed, tiny, huge, unbounded), bin counts, pixel counts that
    // are not multiples of four, bins filled before (near the largest count, negative) and skip
    // values; pixels at the exact bin edges, just beside them, outside, NaN, infinities, -0.
    const double ranges[][2] = {{0, 65535}, {0, 1}, {-3, 250.5}, {5, -5}, {0, 1e-300}, {0, 4e-310},
                                {-std::numeric_limits<double>::infinity(), 3}, {0, 1e38}, {1e300, -1e300},
                                {0.1, 0.7}, {0, 255}, {1e-40, 1e-40 + 2.6e-28}};
    const int64_t binCounts[] = {1, 2, 256, 1000, 40000, 70000};
    // 70,000 pixels: long enough for the bounds of the places (at most 1,000 bins here).
    const uint64_t counts[] = {0, 1, 3, 4, 5, 37, 4099, 70000};
    std::mt19937 rng(44u);
    std::uniform_real_distribution<double> spread(-0.2, 1.2);
    std::uniform_int_distribution<int> kind(0, 9);
    for (lanetest::Lanes lanes : lanetest::kEachLanePath)
    for (const auto& range : ranges)
        for (int64_t nb : binCounts)
            for (uint64_t count : counts)
                for (float skip : {kHistogramNaN, 1.0f, 0.0f}) {
                    if (count > 4099 && nb > 1000)
                        continue;
                    std::optional<lanetest::LanePath> path(lanes);
                    std::vector<float> px(count);
                    for (auto& v : px) {
                        const double w = range[1] - range[0];
                        const int k = kind(rng);
                        std::uniform_int_distribution<int64_t> bin(0, nb - 1);
                        if (k == 0)
                            v = kHistogramNaN;
                        else if (k == 1)
                            v = (kind(rng) & 1) ? std::numeric_limits<float>::infinity() : -0.0f;
                        else if (k == 2)
                            v = float(range[0] + double(bin(rng)) * w / double(std::max<int64_t>(nb - 1, 1)));
                        else if (k == 3)
                            v = std::nextafter(float(range[0] + double(bin(rng)) * w / double(std::max<int64_t>(nb - 1, 1))),
                                               (kind(rng) & 1) ? 1e30f : -1e30f);
                        else if (k == 4)
                            v = skip == skip ? skip : 1.0f;
                        else
                            v = float(range[0] + spread(rng) * w);
                    }
                    BioImage::histo256T got(nb), want(nb);
                    for (int64_t b = 0; b < nb; ++b) {
                        const int start = b % 7 == 0 ? std::numeric_limits<int>::max() - int(b % 3)
                                          : b % 11 == 0 ? -5
                                                        : int(b % 5);
                        *got.elementAt(b) = *want.elementAt(b) = start;
                    }
                    fillHistogram(got, px.data(), count, range, skip);
                    formerhistogram::fillHistogram(want, px.data(), count, range, skip);
                    path.reset();
                    ASSERT_EQ(std::memcmp(got.data(), want.data(), size_t(nb) * sizeof(int)), 0)
                        << "range " << range[0] << ".." << range[1] << " bins " << nb << " pixels " << count
                        << lanetest::laneName(lanes);
                    ASSERT_EQ(got.peak, want.peak);
                }
}

TEST(Histogram, FloatPixelsWhoseReciprocalProductTruncatesElsewhereKeepTheDividedBin)
{
    // Pixels on the bin edges where a x (1 / w) and a / w truncate to different bins: the fill
    // must give the divided bin for them.
    struct Range {
        double lo, hi;
        int64_t bins;
    } ranges[] = {{0, 49, 4}, {0, 49, 11}, {0, 1.1, 11}, {0, 2.2, 101}, {0, 49, 256}};
    for (const Range& r : ranges) {
        const double w = r.hi - r.lo, scale = double(r.bins - 1), inv = 1.0 / w;
        std::vector<float> px;
        for (int64_t k = 0; k < 20000 && px.size() < 400; ++k) {
            float v = float(r.lo + double(k) * w / (scale * 16));
            for (int step = 0; step < 3; ++step, v = std::nextafter(v, 1e30f)) {
                const double a = (double(v) - r.lo) * scale;
                if (std::trunc(a / w) != std::trunc(a * inv))
                    px.push_back(v);
            }
        }
        ASSERT_FALSE(px.empty()) << "range " << r.lo << ".." << r.hi;
        // Repeated into a run long enough for the bounds of the places as well.
        while (px.size() < 70000)
            px.insert(px.end(), px.begin(), px.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(px.size()), 70000 - std::ptrdiff_t(px.size())));
        BioImage::histo256T got(r.bins), want(r.bins);
        const double range[2] = {r.lo, r.hi};
        fillHistogram(got, px.data(), px.size(), range, kHistogramNaN);
        formerhistogram::fillHistogram(want, px.data(), px.size(), range, kHistogramNaN);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), size_t(r.bins) * sizeof(int)), 0) << "range " << r.lo << ".." << r.hi;
    }
}

// Small integer frames are counted eight pixels a step into eight partial counts: for every such
// type, frame lengths about the step (and past the size counted in bands), bin counts, ranges
// (reversed and one value wide included), skipped values, runs of equal pixels, an unaligned
// start and bins already filled (one near the largest count), the bins and the peak must be those
// of the former four-part fill.
template <class T>
void compareWithTheFourPartFill()
{
    struct Layout {
        double lo, hi;
        int64_t bins;
        float skip;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    constexpr double kMin = double(std::numeric_limits<T>::min()), kMax = double(std::numeric_limits<T>::max());
    const Layout layouts[] = {{kMin, kMax, 256, none},  {kMin + 3, kMax - 5, 256, 7.0f}, {kMax, kMin, 256, none},
                              {10, 11, 2, none},         {kMin, kMax, 1, none},           {0, 90, 100, 40.0f},
                              {-20, 200, 1000, none},    {kMin, kMax, 32767, none},       {5, 6, 256, 5.0f}};
    const uint64_t lengths[] = {4096, 4097, 4099, 4103, 4104, 4111, 65537, (uint64_t(1) << 20) + 13};
    std::mt19937 rng(2468u);
    for (int kind = 0; kind < 3; ++kind)
        for (uint64_t n : lengths) {
            // Uniform values, short runs of equal values, and one value throughout.
            std::vector<T> px(n + 1);
            std::uniform_int_distribution<int> any{int(kMin), int(kMax)};
            T run = T(any(rng));
            for (T& v : px) {
                if (kind == 1 && rng() % 5 == 0)
                    run = T(any(rng));
                v = kind == 0 ? T(any(rng)) : run;
            }
            for (const Layout& l : layouts)
                for (int start = 0; start < 2; ++start) {
                    BioImage::histo256T got(l.bins), want(l.bins);
                    for (int64_t b = 0; b < l.bins; ++b)
                        got.data()[b] = want.data()[b] = int(rng() % 3);
                    got.data()[l.bins / 2] = want.data()[l.bins / 2] = std::numeric_limits<int>::max() - 9;
                    const double range[2] = {l.lo, l.hi};
                    fillHistogram(got, px.data() + start, n, range, l.skip);
                    formerhistogram::fillHistogramFourParts(want, px.data() + start, n, range, l.skip);
                    ASSERT_EQ(std::vector<int>(got.data(), got.data() + l.bins),
                              std::vector<int>(want.data(), want.data() + l.bins))
                        << "kind " << kind << ", " << n << " pixels from " << start << ", range " << l.lo << ".."
                        << l.hi << ", " << l.bins << " bins, skip " << l.skip;
                    ASSERT_EQ(got.peak, want.peak);
                }
        }
}

TEST(Histogram, SmallIntegerFramesCountAsTheFourPartFillDid)
{
    compareWithTheFourPartFill<uint8_t>();
    compareWithTheFourPartFill<int8_t>();
    compareWithTheFourPartFill<uint16_t>();
    compareWithTheFourPartFill<int16_t>();
}

// Float frames are counted a block of 256 pixels at a time, the slots of one block written while
// the block before is counted: lengths about the block and group sizes (one and several blocks, a
// last block cut short, a few pixels after the last whole group), starts off the vector
// alignment, ratio-like values (many on bin edges, some NaN, skipped or outside) and bins filled
// before: on every lane path the bins and the peak are those of the former dividing fill.
TEST(Histogram, FloatFramesCountedBlockByBlockMatchTheFormerDividingFill)
{
    struct Layout {
        double lo, hi;
        int64_t bins;
        float skip;
    } layouts[] = {{0.5, 2.5, 256, kHistogramNaN}, {0, 4, 256, 1.0f}, {-1, 1, 1000, kHistogramNaN}, {3, 0, 256, 2.0f}};
    const uint64_t lengths[] = {64, 255, 256, 257, 271, 511, 512, 513, 4096, 4096 + 255, 4096 + 256 + 15, 65536 + 7};
    std::mt19937 rng(1357u);
    std::uniform_int_distribution<int> channel(1, 4096), kind(0, 19);
    std::vector<float> px(65536 + 7 + 3);
    for (float& v : px) {
        // A ratio of two camera channels, now and then an exact bin edge, NaN or a skipped value.
        const int k = kind(rng);
        v = k == 0 ? kHistogramNaN : k == 1 ? 1.0f : k < 6 ? float(0.5 + 2.0 * (channel(rng) % 256) / 255.0)
                                                          : float(channel(rng)) / float(channel(rng));
    }
    for (lanetest::Lanes lanes : lanetest::kEachLanePath)
        for (const Layout& l : layouts)
            for (uint64_t n : lengths)
                for (size_t start : {size_t(0), size_t(1), size_t(3)}) {
                    BioImage::histo256T got(l.bins), want(l.bins);
                    for (int64_t b = 0; b < l.bins; ++b)
                        got.data()[b] = want.data()[b] = int(b % 4);
                    got.data()[l.bins / 3] = want.data()[l.bins / 3] = std::numeric_limits<int>::max() - 2;
                    const double range[2] = {l.lo, l.hi};
                    {
                        const lanetest::LanePath path(lanes);
                        fillHistogram(got, px.data() + start, n, range, l.skip);
                    }
                    formerhistogram::fillHistogram(want, px.data() + start, n, range, l.skip);
                    ASSERT_EQ(std::vector<int>(got.data(), got.data() + l.bins),
                              std::vector<int>(want.data(), want.data() + l.bins))
                        << n << " pixels from " << start << ", range " << l.lo << ".." << l.hi << ", " << l.bins
                        << " bins" << lanetest::laneName(lanes);
                    ASSERT_EQ(got.peak, want.peak);
                }
}

// The same frames through the float lane fill itself and through its former form kept in the
// test (slots stored and counted group by group): on every lane path both count the same pixels
// into the same bins, from bins filled before, and leave the same pixels to the caller.
TEST(Histogram, FloatLaneFillCountsAsItsFormerFormDid)
{
    struct Layout {
        double lo, hi;
        int64_t bins;
        float skip;
    } layouts[] = {{0.5, 2.5, 256, kHistogramNaN}, {0, 4, 256, 1.0f}, {-1, 1, 1000, kHistogramNaN},
                   {3, 0, 256, 2.0f},           {0, 1e-30, 64, kHistogramNaN}};
    const uint64_t lengths[] = {0, 7, 63, 64, 65, 255, 256, 257, 4096 + 255, 65536 + 7};
    std::mt19937 rng(9753u);
    std::uniform_int_distribution<int> channel(1, 4096), kind(0, 19);
    std::vector<float> px(65536 + 7 + 3);
    for (float& v : px) {
        const int k = kind(rng);
        v = k == 0 ? kHistogramNaN : k == 1 ? 1.0f : k < 6 ? float(0.5 + 2.0 * (channel(rng) % 256) / 255.0)
                                                          : float(channel(rng)) / float(channel(rng));
    }
    for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
        const lanetest::LanePath path(lanes);
        for (const Layout& l : layouts)
            for (uint64_t n : lengths)
                for (size_t start : {size_t(0), size_t(1), size_t(3)}) {
                    std::vector<int> got(size_t(l.bins)), want(size_t(l.bins));
                    for (size_t b = 0; b < got.size(); ++b)
                        got[b] = want[b] = b == 5 ? std::numeric_limits<int>::max() - 1 : int(b % 3);
                    const double w = l.hi - l.lo, scale = double(l.bins - 1), limit = double(l.bins);
                    const uint64_t doneNow =
                        fillFloatHistogramLanes(got.data(), px.data() + start, n, l.lo, w, scale, limit, l.skip);
                    const uint64_t doneBefore = formerfloatlanes::fillFloatHistogramLanes(want.data(), px.data() + start, n,
                                                                                          l.lo, w, scale, limit, l.skip);
                    ASSERT_EQ(doneNow, doneBefore) << n << " pixels from " << start << lanetest::laneName(lanes);
                    ASSERT_EQ(got, want) << n << " pixels from " << start << ", range " << l.lo << ".." << l.hi << ", "
                                         << l.bins << " bins" << lanetest::laneName(lanes);
                }
    }
}

// A group of pixels that all take one slot (one bin, or all left out) is counted at once. Runs of
// one value, of every kind the fill meets (inside a bin, in the bin filled up to the largest
// count, on a bin edge where the fill divides, the skip value, outside on either side, NaN), of
// lengths about the group sizes and far beyond a block, from starts on and off a group: the bins
// and the pixels left to the caller must be those of the fill that counted every slot one by one,
// and of the one before it, on every lane path.
TEST(Histogram, FloatRunsOfOneSlotCountAsEverySlotCountedOneByOne)
{
    struct Layout {
        double lo, hi;
        int64_t bins;
        float skip;
    } layouts[] = {{0.5, 2.5, 256, kHistogramNaN}, {0, 4, 256, 1.0f}, {-1, 1, 1000, kHistogramNaN},
                   {3, 0, 256, 2.0f},           {0, 1e-30, 64, kHistogramNaN}, {0, 65535, 256, 0.0f}};
    const uint64_t lengths[] = {0, 15, 16, 17, 255, 256, 257, 4096 + 255, 65536 + 7};
    std::mt19937 rng(24680u);
    std::vector<float> px(65536 + 7 + 16);
    for (const Layout& l : layouts) {
        const double w = l.hi - l.lo, scale = double(l.bins - 1), limit = double(l.bins);
        // Values of each kind for this layout: the middle of bins 1, 5 and the last, a bin edge,
        // the skip value, below and above the bins, NaN.
        const auto inBin = [&](double b) { return float(l.lo + (b + 0.5) * w / scale); };
        const float kinds[] = {inBin(1), inBin(5), inBin(double(l.bins - 1) - 0.75), float(l.lo + 7.0 * w / scale),
                               l.skip, float(l.lo - 2.0 * std::fabs(w)), float(l.hi + 2.0 * std::fabs(w)), kHistogramNaN};
        std::uniform_int_distribution<int> kind(0, 7), shortRun(1, 40), longRun(200, 700), which(0, 5);
        for (size_t i = 0; i < px.size();) {
            const float v = kinds[kind(rng)];
            const size_t run = size_t(which(rng) == 0 ? longRun(rng) : shortRun(rng));
            for (size_t k = 0; k < run && i < px.size(); ++k, ++i)
                px[i] = v;
        }
        for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
            const lanetest::LanePath path(lanes);
            for (uint64_t n : lengths)
                for (size_t start : {size_t(0), size_t(1), size_t(3), size_t(16)}) {
                    std::vector<int> got(size_t(l.bins)), blocks(size_t(l.bins)), lanesBefore(size_t(l.bins));
                    for (size_t b = 0; b < got.size(); ++b)
                        got[b] = blocks[b] = lanesBefore[b] = b == 5 ? std::numeric_limits<int>::max() - 3 : int(b % 3);
                    std::vector<int> uniform = got;
                    const float* from = px.data() + start;
                    const uint64_t doneNow = fillFloatHistogramLanes(got.data(), from, n, l.lo, w, scale, limit, l.skip);
                    const uint64_t doneUniform = formerfloatuniform::fillFloatHistogramLanes(uniform.data(), from, n, l.lo,
                                                                                             w, scale, limit, l.skip);
                    ASSERT_EQ(doneNow, doneUniform) << n << " pixels from " << start << lanetest::laneName(lanes);
                    ASSERT_EQ(got, uniform) << n << " pixels from " << start << ", range " << l.lo << ".." << l.hi << ", "
                                            << l.bins << " bins" << lanetest::laneName(lanes);
                    const uint64_t doneBlocks = formerfloatblocks::fillFloatHistogramLanes(blocks.data(), from, n, l.lo, w,
                                                                                           scale, limit, l.skip);
                    const uint64_t doneLanes = formerfloatlanes::fillFloatHistogramLanes(lanesBefore.data(), from, n, l.lo,
                                                                                         w, scale, limit, l.skip);
                    ASSERT_EQ(doneNow, doneBlocks) << n << " pixels from " << start << lanetest::laneName(lanes);
                    ASSERT_EQ(doneNow, doneLanes) << n << " pixels from " << start << lanetest::laneName(lanes);
                    ASSERT_EQ(got, blocks) << n << " pixels from " << start << ", range " << l.lo << ".." << l.hi << ", "
                                           << l.bins << " bins" << lanetest::laneName(lanes);
                    ASSERT_EQ(got, lanesBefore) << n << " pixels from " << start << ", range " << l.lo << ".." << l.hi
                                                << lanetest::laneName(lanes);
                }
        }
    }
}

// Runs of the floats a few steps either side of bin edges (the ends of the range included, -0
// and +0 where the range starts at zero), of the skip value lying inside a bin among values of
// its bin, and of bins
// changing from run to run (more bins than the fill remembers, sharing its places): a group whose
// pixels all lie between the floats the fill takes for one bin is counted there without the rule,
// so those floats must be exactly the bin's, on every lane path and against the fill as it was.
TEST(Histogram, FloatRunsBesideBinEdgesCountAsTheRuleCounts)
{
    struct Layout {
        double lo, hi;
        int64_t bins;
        float skip;
    } layouts[] = {{0, 65535, 256, 0.0f},           {0.5, 2.5, 256, kHistogramNaN}, {0, 4, 256, 1.0f},
                   {-1, 1, 1000, kHistogramNaN},     {3, 0, 256, 2.0f},              {0, 1e-30, 64, kHistogramNaN},
                   {1e6, 1e6 + 3, 256, 1e6f + 1.0f}, {-7.25, 1e4, 65536, -7.25f},    {0, 1, 2, kHistogramNaN}};
    std::mt19937 rng(13579u);
    std::vector<float> px(3 * 65536 + 16);
    const float inf = std::numeric_limits<float>::infinity();
    // Runs over all the bins, and runs kept to the skip value's bin and the next, as a ratio
    // frame's are (so few bins that the fill keeps predicting through the whole call).
    for (const bool focused : {false, true})
    for (const Layout& l : layouts) {
        const double w = l.hi - l.lo, scale = double(l.bins - 1), limit = double(l.bins);
        const double skipQuotient = ((double(l.skip) - l.lo) * scale) / w;
        const int64_t skipBin = skipQuotient > -1.0 && skipQuotient < limit - 1 ? int64_t(skipQuotient) : 1;
        std::uniform_int_distribution<int64_t> bin(0, l.bins), near(skipBin, skipBin + 1);
        std::uniform_int_distribution<int> steps(-3, 3), shortRun(1, 40), longRun(64, 300), which(0, 9);
        for (size_t i = 0; i < px.size();) {
            // The guess of an edge (bin 0 starts at -1 in the quotient), stepped a few floats.
            const int64_t b = focused ? near(rng) : bin(rng);
            float v = float(l.lo + (b == 0 ? -1.0 : double(b)) * w / scale);
            const int choice = which(rng);
            if (choice == 0)
                v = l.skip;
            else if (choice == 1)
                v = float(l.lo + (double(b) + 0.5) * w / scale);
            else if (choice == 2 && l.lo == 0)
                v = std::uniform_int_distribution<int>(0, 1)(rng) ? 0.0f : -0.0f;
            else if (choice <= 4 && !std::isnan(l.skip)) {
                // Beside the skip value, mostly in its bin, as a ratio frame's cut-off pixels
                // lie among ratios of their own bin.
                v = l.skip;
                for (int k = steps(rng); k != 0; k += k > 0 ? -1 : 1)
                    v = std::nextafter(v, k > 0 ? inf : -inf);
                if (choice == 4)
                    v = float(double(l.skip) + std::uniform_real_distribution<double>(0, 0.4)(rng) * w / scale);
            } else
                for (int k = steps(rng); k != 0; k += k > 0 ? -1 : 1)
                    v = std::nextafter(v, k > 0 ? inf : -inf);
            const size_t run = size_t(which(rng) < 3 ? longRun(rng) : shortRun(rng));
            for (size_t k = 0; k < run && i < px.size(); ++k, ++i)
                px[i] = v;
        }
        for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
            const lanetest::LanePath path(lanes);
            for (uint64_t n : {uint64_t(64), uint64_t(1000), uint64_t(65536 + 13), uint64_t(3 * 65536)})
                for (size_t start : {size_t(0), size_t(5)}) {
                    std::vector<int> got(size_t(l.bins), 1), uniform(size_t(l.bins), 1), blocks(size_t(l.bins), 1);
                    const float* from = px.data() + start;
                    const uint64_t doneNow = fillFloatHistogramLanes(got.data(), from, n, l.lo, w, scale, limit, l.skip);
                    const uint64_t doneUniform = formerfloatuniform::fillFloatHistogramLanes(uniform.data(), from, n, l.lo,
                                                                                             w, scale, limit, l.skip);
                    const uint64_t doneBlocks = formerfloatblocks::fillFloatHistogramLanes(blocks.data(), from, n, l.lo, w,
                                                                                           scale, limit, l.skip);
                    ASSERT_EQ(doneNow, doneUniform) << n << " pixels from " << start << lanetest::laneName(lanes);
                    ASSERT_EQ(doneNow, doneBlocks) << n << " pixels from " << start << lanetest::laneName(lanes);
                    ASSERT_EQ(got, uniform) << n << " pixels from " << start << ", range " << l.lo << ".." << l.hi << ", "
                                            << l.bins << " bins" << (focused ? ", near the skip value" : "")
                                            << lanetest::laneName(lanes);
                    ASSERT_EQ(got, blocks) << n << " pixels from " << start << ", range " << l.lo << ".." << l.hi
                                           << lanetest::laneName(lanes);
                    // With the rest counted pixel by pixel as the caller does, the bins must be the
                    // rule's, pixel by pixel.
                    std::vector<int> whole(size_t(l.bins), 1);
                    for (uint64_t k = 0; k < n; ++k) {
                        const double kd = ((double(from[k]) - l.lo) * scale) / w;
                        if (kd > -1.0 && kd < limit && from[k] != l.skip)
                            ++whole[size_t(int64_t(kd))];
                    }
                    for (uint64_t k = doneNow; k < n; ++k) {
                        const double kd = ((double(from[k]) - l.lo) * scale) / w;
                        if (kd > -1.0 && kd < limit && from[k] != l.skip)
                            ++got[size_t(int64_t(kd))];
                    }
                    ASSERT_EQ(got, whole) << n << " pixels from " << start << ", range " << l.lo << ".." << l.hi
                                          << lanetest::laneName(lanes);
                }
        }
    }
}
