// Lifetime maps of a frame: blocks of binning × binning pixels fitted once, kept per pixel while
// the settings they were made with stay, and fitted anew when the fit range changes.
#include "analysis/FlimImage.h"
#include "tests/analysis/flimTestData.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// 8 × 6 pixels of 400 photons each: single-exponential decays of 1 ns in the left half, 3 ns in
// the right half, starting at time channel 100.
struct LifetimeFrame {
    std::unique_ptr<SeqImageOffline> img = std::make_unique<SeqImageOffline>(1);
    std::shared_ptr<FlimImage> flim = std::make_shared<FlimImage>();
    static constexpr int kW = 8, kH = 6, kPhotons = 400;

    LifetimeFrame()
    {
        flim->setFitRange(0, 4095);
        EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kW, kH, 1, 1, 1,
                                     [](SeqImageOnDisk* s) {
                                         auto* p = static_cast<uint16_t*>(s->rawDataPtr(0, 0, 0));
                                         std::fill_n(p, kW * kH, uint16_t(kPhotons));
                                         return statusT(0);
                                     },
                                     nullptr, 0),
                  0);
        setDecays(1.0, 3.0, 2024);
        img->flim = flim;
    }

    // New photons for the same pixels: decays of `left` ns in the left half, `right` ns in the
    // right half.
    void setDecays(double left, double right, unsigned seed)
    {
        std::mt19937 rng(seed);
        all.clear();
        first.clear();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                first.push_back(uint32_t(all.size()));
                std::exponential_distribution<double> decay(1.0 / (x < kW / 2 ? left : right));
                for (int k = 0; k < kPhotons; ++k)
                    all.push_back(std::min(4094, 100 + int(decay(rng) / kFlimDefaultBinWidthNs)));
            }
        flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    }

    // The time channels of every photon and where each pixel's photons start (pixel y * kW + x).
    std::vector<int> all;
    std::vector<uint32_t> first;
};

} // namespace

TEST(FlimLifetimeMap, BlocksAreFittedOnceAndShowTheirDecays)
{
    LifetimeFrame fx;
    flimFitMethod() = 1;
    std::vector<float> map;
    int64_t w = 0, h = 0;
    ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, 2, &map, &w, &h), 0);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 6);
    EXPECT_EQ(fx.flim->lastMapFits(), 12);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const float v = map[size_t(y * 8 + x)];
            EXPECT_EQ(v, map[size_t((y / 2 * 2) * 8 + x / 2 * 2)]) << x << "," << y;   // one value per block
            EXPECT_NEAR(v, x < 4 ? 1.0 : 3.0, x < 4 ? 0.2 : 0.6) << x << "," << y;
        }
    // The same block fitted on its own gives the same lifetime.
    FlimHist block;
    ASSERT_EQ(fx.flim->histogramOfPixelBlock(*fx.img, 3 * 8 + 5, block, 2, 5, 3, 8, 6), 0);
    block.fitLifetime(fx.flim->fitLow(), fx.flim->fitHigh(), fx.flim->binWidthNs());
    EXPECT_FLOAT_EQ(map[size_t(3 * 8 + 5)], float(block.tau1));

    // Asked again: every value comes from the cache.
    std::vector<float> again;
    ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, 2, &again, &w, &h), 0);
    EXPECT_EQ(fx.flim->lastMapFits(), 0);
    EXPECT_EQ(again, map);
    // A block edge that does not divide the width: 3, 3 and 2 columns, 2 rows of blocks.
    ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, 3, &again, &w, &h), 0);
    EXPECT_EQ(fx.flim->lastMapFits(), 6);
    EXPECT_EQ(again[6], again[7]);
    EXPECT_NE(again[5], again[6]);
}

// The block under the mouse starts at the multiples of the block edge at or before the pixel and
// is cut at the frame's right and bottom edges: its histogram is that of exactly those pixels'
// photons, counted here from the photon lists themselves.
TEST(FlimLifetimeMap, ThePixelBlockUnderTheMouseHoldsTheBlocksPhotonsCutAtTheEdges)
{
    LifetimeFrame fx;
    struct Case {
        int32_t b;
        int64_t x, y;
        int64_t x0, y0, columns, rows;
    };
    const Case cases[] = {
        {1, 2, 3, 2, 3, 1, 1}, {2, 5, 3, 4, 2, 2, 2}, {3, 7, 5, 6, 3, 2, 3}, {4, 7, 5, 4, 4, 4, 2},
        {5, 3, 4, 0, 0, 5, 5}, {8, 7, 5, 0, 0, 8, 6}, {0, 3, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.b << " at " << c.x << "," << c.y);
        std::vector<uint32_t> expected(kFlimBins, 0);
        for (int64_t y = c.y0; y < c.y0 + c.rows; ++y)
            for (int64_t x = c.x0; x < c.x0 + c.columns; ++x) {
                const size_t from = fx.first[size_t(y * LifetimeFrame::kW + x)];
                for (int k = 0; k < LifetimeFrame::kPhotons; ++k)
                    ++expected[size_t(fx.all[from + size_t(k)])];
            }
        FlimHist block;
        ASSERT_EQ(fx.flim->histogramOfPixelBlock(*fx.img, c.y * LifetimeFrame::kW + c.x, block, c.b, c.x, c.y,
                                                 LifetimeFrame::kW, LifetimeFrame::kH),
                  0);
        EXPECT_EQ(block.photonCount(), uint64_t(c.columns * c.rows * LifetimeFrame::kPhotons));
        EXPECT_EQ(block.bins, expected);
    }
}

// A new fit range used to answer the lifetimes of the old one from the cache.
TEST(FlimLifetimeMap, ANewFitRangeIsFittedAnew)
{
    LifetimeFrame fx;
    flimFitMethod() = 1;
    std::vector<float> whole, late;
    int64_t w = 0, h = 0;
    ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, 4, &whole, &w, &h), 0);
    fx.flim->setFitRange(400, 4095);
    ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, 4, &late, &w, &h), 0);
    EXPECT_GT(fx.flim->lastMapFits(), 0);
    EXPECT_NE(late, whole);
    // A method change refits too.
    flimFitMethod() = 3;
    ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, 4, &late, &w, &h), 0);
    EXPECT_GT(fx.flim->lastMapFits(), 0);
    flimFitMethod() = 1;
}

// The photons of another packet of the same size used to be answered with the lifetimes the
// cache held from the packet before: every block fitted there kept its old value.
TEST(FlimLifetimeMap, NewPhotonsAreFittedAnew)
{
    LifetimeFrame fx;
    flimFitMethod() = 1;
    std::vector<float> before, after;
    int64_t w = 0, h = 0;
    ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, 2, &before, &w, &h), 0);
    EXPECT_NEAR(before[0], 1.0, 0.2);
    // The decays swapped between the halves, as the next packet of the file brings them.
    fx.setDecays(3.0, 1.0, 77);
    ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, 2, &after, &w, &h), 0);
    EXPECT_EQ(fx.flim->lastMapFits(), 12);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(after[size_t(y * 8 + x)], x < 4 ? 3.0 : 1.0, x < 4 ? 0.6 : 0.2) << x << "," << y;
}

// A binning below 1 used to leave the block walk standing still.
TEST(FlimLifetimeMap, ABinningBelowOneCountsAsSinglePixelsAndBadIndexesAreRefused)
{
    LifetimeFrame fx;
    flimFitMethod() = 1;
    std::vector<float> map;
    int64_t w = 0, h = 0;
    for (int32_t b : {0, -3}) {
        ASSERT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 0, b, &map, &w, &h), 0) << b;
        ASSERT_EQ(map.size(), 48u);
    }
    EXPECT_EQ(fx.flim->lastMapFits(), 0);   // the second call found the first one's pixels
    // Single pixels of 400 photons: most of them fit (a failed fit shows 0).
    EXPECT_GT(std::count_if(map.begin(), map.end(), [](float v) { return v > 0; }), 24);
    EXPECT_EQ(fx.flim->lifetimeMap(*fx.img, 1, 0, 1, &map, &w, &h), 256);
    EXPECT_EQ(fx.flim->lifetimeMap(*fx.img, -1, 0, 1, &map, &w, &h), 256);
    EXPECT_EQ(fx.flim->lifetimeMap(*fx.img, 0, 1, 1, &map, &w, &h), 256);
    FlimImage none;
    EXPECT_EQ(none.lifetimeMap(*fx.img, 0, 0, 1, &map, &w, &h), 256);
}

TEST(FlimGating, AReversedFitRangeFromThePreferencesIsPutInOrder)
{
    FlimImage f;
    f.setFitRange(3000, 200);
    EXPECT_EQ(f.fitLow(), 200);
    EXPECT_EQ(f.fitHigh(), 3000);
    f.setFitRange(-50, 99999);
    EXPECT_EQ(f.fitLow(), 0);
    EXPECT_EQ(f.fitHigh(), 4095);
}

namespace {

// One frame of 4 x 1 pixels of `type` whose stored values are `values`: pixel i owns values[i]
// photons (when that is a photon count at all), each in time channel 300 + i.
struct TypedCounts {
    std::unique_ptr<SeqImageOffline> img = std::make_unique<SeqImageOffline>(1);
    std::shared_ptr<FlimImage> flim = std::make_shared<FlimImage>();

    TypedCounts(int type, const double (&values)[4], const int (&photons)[4])
    {
        EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), type, 4, 1, 1, 1, 1, nullptr, nullptr, 0), 0);
        std::vector<int> all;
        std::vector<uint32_t> first;
        void* px = img->rawDataPtr(0, 0, 0);
        for (int i = 0; i < 4; ++i) {
            first.push_back(uint32_t(all.size()));
            for (int k = 0; k < photons[i]; ++k)
                all.push_back(300 + i);
            switch (type) {
            case BioImage::kPixelU8: static_cast<uint8_t*>(px)[i] = uint8_t(values[i]); break;
            case BioImage::kPixelS8: static_cast<int8_t*>(px)[i] = int8_t(values[i]); break;
            case BioImage::kPixelS16: static_cast<int16_t*>(px)[i] = int16_t(values[i]); break;
            case BioImage::kPixelFloat: static_cast<float*>(px)[i] = float(values[i]); break;
            default: static_cast<uint16_t*>(px)[i] = uint16_t(values[i]); break;
            }
        }
        flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
        img->flim = flim;
    }
};

} // namespace

// Every pixel type holds photon counts: signed and float pixels count only above 0, floats
// truncated; the frame's histogram, the block under the mouse and the point histogram agree.
TEST(FlimPixelTypes, EachTypeCountsItsPhotons)
{
    struct Case {
        int type;
        double values[4];
        int photons[4];
        uint32_t expected[4];
    };
    const Case cases[] = {
        {BioImage::kPixelU8, {2, 0, 1, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}},
        {BioImage::kPixelU16, {2, 0, 1, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}},
        {BioImage::kPixel12Bit, {2, 0, 1, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}},
        {BioImage::kPixel14Bit, {2, 0, 1, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}},
        {BioImage::kPixelS16, {2, -4, 1, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}},
        {BioImage::kPixelS8, {2, -4, 1, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}},
        {BioImage::kPixelFloat, {2.9, -4, 0.5, 3}, {2, 0, 0, 3}, {2, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        TypedCounts tc(c.type, c.values, c.photons);
        FlimHist frame;
        ASSERT_EQ(tc.flim->frameHistogram(*tc.img, frame), 0) << "type " << c.type;
        FlimHist block;
        ASSERT_EQ(tc.flim->histogramOfPixelBlock(*tc.img, 0, block, 4, 0, 0, 4, 1), 0) << "type " << c.type;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(frame.bins[size_t(300 + i)], c.expected[i]) << "type " << c.type << " pixel " << i;
            EXPECT_EQ(block.bins[size_t(300 + i)], c.expected[i]) << "type " << c.type << " pixel " << i;
        }
        EXPECT_EQ(flimBytesPerPixel(c.type), int64_t(SeqImageOnDisk::bytesPerPixel(c.type))) << "type " << c.type;
    }
    EXPECT_EQ(flimBytesPerPixel(0), 0);
    EXPECT_EQ(flimBytesPerPixel(8), 0);
}

// Every frame and channel has its map: the photon tables run over all stored pixels, so the
// map of a later frame or another channel reads its own plane (it once refused every plane but
// the first, measuring the tables by one plane).
TEST(FlimLifetimeMap, LaterFramesAndChannelsHaveTheirOwnMaps)
{
    constexpr int kW = 4, kH = 4, kFrames = 3, kChannels = 2, kPerPixel = 600;
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kW, kH, kChannels, kFrames, 1, nullptr, nullptr, 0),
              0);
    const auto* base = static_cast<const uint8_t*>(img->rawDataPtr(0, 0, 0));
    std::mt19937 rng(11);
    std::vector<int> all;
    std::vector<uint32_t> first(size_t(kW * kH * kFrames * kChannels), 0);
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < kChannels; ++c) {
            auto* plane = static_cast<uint16_t*>(img->rawDataPtr(f, c, 0));
            const int64_t q0 = (reinterpret_cast<const uint8_t*>(plane) - base) / 2;
            std::exponential_distribution<double> decay(1.0 / (1.0 + f + 0.5 * c));
            for (int i = 0; i < kW * kH; ++i) {
                plane[i] = kPerPixel;
                first[size_t(q0 + i)] = uint32_t(all.size());
                for (int k = 0; k < kPerPixel; ++k)
                    all.push_back(std::min(4094, 100 + int(decay(rng) / kFlimDefaultBinWidthNs)));
            }
        }
    auto flim = std::make_shared<FlimImage>();
    flim->setFitRange(0, 4095);
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img->flim = flim;
    const int32_t savedMethod = flimFitMethod();
    flimFitMethod() = 1;
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < kChannels; ++c) {
            std::vector<float> map;
            int64_t w = 0, h = 0;
            ASSERT_EQ(flim->lifetimeMap(*img, f, c, 2, &map, &w, &h), 0) << f << " " << c;
            ASSERT_EQ(w * h, kW * kH);
            const auto* plane = static_cast<const uint8_t*>(img->rawDataPtr(f, c, 0));
            const int64_t q0 = (plane - base) / 2;
            FlimHist block;
            ASSERT_EQ(flim->histogramOfPixelBlock(*img, q0 + 2 * kW + 2, block, 2, 2, 2, kW, kH), 0);
            block.fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
            EXPECT_FLOAT_EQ(map[size_t(2 * kW + 3)], float(block.tau1)) << f << " " << c;
            EXPECT_NEAR(map[0], 1.0 + f + 0.5 * c, 0.25 * (1.0 + f + 0.5 * c)) << f << " " << c;
            // The whole frame as region 0 of a one-region image: the same map.
            std::vector<float> region;
            ASSERT_EQ(flim->lifetimeMap(*img, f, 0, c, 2, &region, &w, &h), 0);
            EXPECT_EQ(region, map);
        }
    std::vector<float> map;
    int64_t w = 0, h = 0;
    EXPECT_EQ(flim->lifetimeMap(*img, 0, 1, 0, 2, &map, &w, &h), 256) << "no second region";
    flimFitMethod() = savedMethod;
}
