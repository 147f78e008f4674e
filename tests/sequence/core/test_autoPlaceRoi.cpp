// Automatic ROI placement by watershed: one ROI per bright basin, larger basins first, the
// threshold and size limits, binning, the click size, channel choice and Cancel.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageAutoPlace.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPlaceW = 64, kPlaceH = 48;

// A broad spot (peak 1000 at (18, 24)) and a narrow one (peak 600 at (50, 20)) in channel 2;
// channel 1 is flat.
float spotValue(int x, int y)
{
    const double a = 1000 * std::exp(-((x - 18) * (x - 18) + (y - 24) * (y - 24)) / (2.0 * 8 * 8));
    const double b = 600 * std::exp(-((x - 50) * (x - 50) + (y - 20) * (y - 20)) / (2.0 * 3 * 3));
    return float(a + b + 0.001 * x);
}

struct SpotImage : SeqImageOffline {
    explicit SpotImage(vec2<int> bin = vec2<int>(1, 1)) : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(bin, 6, kPlaceW, kPlaceH, 2, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* flat = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                                    auto* p = static_cast<float*>(im->rawDataPtr(0, 1, 0));
                                    for (int y = 0; y < kPlaceH; ++y)
                                        for (int x = 0; x < kPlaceW; ++x) {
                                            flat[y * kPlaceW + x] = 5;
                                            p[y * kPlaceW + x] = spotValue(x, y);
                                        }
                                    return 0;
                                },
                                nullptr, 0),
                  0);
    }
};

vec2<double> centre(SeqImage& img, int i)
{
    const rectT<double> r = roiBoundsAtFrame(img.roiList.elementAt(i), 0);
    return vec2<double>(r.o.x + r.s.x / 2, r.o.y + r.s.y / 2);
}

} // namespace

TEST(AutoPlaceRoi, OneRoiPerBrightBasinLargerFirst)
{
    SpotImage img;
    Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_chan")).setValue(1);
    qvDrainMainQueue();
    SeqAutoPlaceRoiWatershed d(&img);
    EXPECT_EQ(d.channel(), 1);
    EXPECT_TRUE(d.channelChoiceShown());
    EXPECT_EQ(d.place(10, 6, 100, 20), 2);
    EXPECT_EQ(centre(img, 0), vec2<double>(18, 24));  // the larger basin
    EXPECT_EQ(centre(img, 1), vec2<double>(50, 20));
    const rectT<double> r = roiBoundsAtFrame(img.roiList.elementAt(1), 0);
    EXPECT_EQ(r.s, vec2<double>(10, 6));
    EXPECT_EQ(img.activeRoi, 1);  // the last added
    EXPECT_EQ(seqRoiGlobals().clickSize, vec2<int>(10, 6));
    // Threshold: strictly above the brightest value.
    const double peak = spotValue(50, 20);
    EXPECT_EQ(d.place(10, 6, peak, 20), 1);
    EXPECT_EQ(d.place(10, 6, peak - 1, 20), 2);
    // No basin this large.
    EXPECT_EQ(d.place(10, 6, 100, 100000), 0);
    // Sizes below 1 are used and stored as 1.
    EXPECT_EQ(d.place(0, -3, 100, 20), 2);
    EXPECT_EQ(seqRoiGlobals().clickSize, vec2<int>(1, 1));
}

TEST(AutoPlaceRoi, BinnedImagesGetRoisInImagePixels)
{
    SpotImage img(vec2<int>(2, 2));
    SeqAutoPlaceRoiWatershed d(&img);
    d.setChannel(1);
    ASSERT_EQ(d.place(10, 10, 100, 20), 2);
    const rectT<double> r = roiBoundsAtFrame(img.roiList.elementAt(0), 0);
    EXPECT_EQ(r.s, vec2<double>(20, 20));
    EXPECT_EQ(centre(img, 0), vec2<double>(36, 48));
}

TEST(AutoPlaceRoi, CancelRestoresTheRoisInOrderAndTheChannelIsClamped)
{
    SpotImage img;
    img.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
    img.roiList.add(Roi(rectT<double>(5, 6, 7, 8)));
    Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_chan")).setValue(7);
    qvDrainMainQueue();
    {
        SeqAutoPlaceRoiWatershed d(&img);
        EXPECT_EQ(d.channel(), 1);  // the last channel
        d.place(10, 10, 100, 20);
        d.place(12, 10, 100, 20);
        d.cancel();
    }
    ASSERT_EQ(img.roiList.count(), 2);
    EXPECT_EQ(roiBoundsAtFrame(img.roiList.elementAt(0), 0).o, vec2<double>(1, 2));
    EXPECT_EQ(roiBoundsAtFrame(img.roiList.elementAt(1), 0).o, vec2<double>(5, 6));
    qvDrainMainQueue();
    EXPECT_EQ(Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_chan")).intValue(0), 1);
}

// An Analyze run's results on the image (its regression lines of two ROIs): OK keeps the placed
// ROIs and takes those results off the image, since they belong to the ROIs that are gone; Cancel
// brings the earlier ROIs back with their results still shown.
TEST(AutoPlaceRoi, OkTakesTheLastReportsResultsOffTheImage)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        SpotImage img;
        img.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
        img.roiList.add(Roi(rectT<double>(5, 6, 7, 8)));
        SeqAnalysisResults& ar = img.analysisResults;
        ar.roiCount = 2;
        ar.lines.assign(10, SeqImageLineBound());
        ar.channelSlots[0] = true;
        ar.drawLines = true;
        img.showParticleResults = true;
        {
            SeqAutoPlaceRoiWatershed d(&img);
            d.setChannel(1);
            ASSERT_EQ(d.place(10, 6, 100, 20), 2);
            if (ok)
                d.accept();
            else
                d.cancel();
        }
        qvDrainMainQueue();
        EXPECT_EQ(img.roiList.count(), 2);
        EXPECT_EQ(img.showParticleResults, !ok);
    }
}

TEST(AutoPlaceRoi, ThresholdFromThePlaneStatistics)
{
    SpotImage img;
    SeqAutoPlaceRoiWatershed d(&img);
    d.setChannel(0);  // flat 5: no spread
    EXPECT_DOUBLE_EQ(d.thresholdFromStatistics(2.0), 5.0);
    d.setChannel(1);
    double s = 0, s2 = 0;
    for (int y = 0; y < kPlaceH; ++y)
        for (int x = 0; x < kPlaceW; ++x) {
            const double v = spotValue(x, y);
            s += v;
            s2 += v * v;
        }
    const double n = kPlaceW * kPlaceH, m = s / n, sd = std::sqrt((s2 - s * s / n) / n);
    EXPECT_NEAR(d.thresholdFromStatistics(1.5), m - 1.5 * sd, 1e-6);
}

namespace {

// One spot whose peak is saturated and bled along its column, as a camera's full wells spill: a
// run of seven equal values 900 at x = 30, y = 19 to 25, on a cone that falls away from it.
float saturatedSpotValue(int x, int y)
{
    const int d = std::abs(x - 30) + std::max(0, std::abs(y - 22) - 3);
    return float(900 - 10 * d);
}

struct SaturatedSpotImage : SeqImageOffline {
    SaturatedSpotImage() : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 6, kPlaceW, kPlaceH, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 0; y < kPlaceH; ++y)
                                        for (int x = 0; x < kPlaceW; ++x)
                                            p[y * kPlaceW + x] = saturatedSpotValue(x, y);
                                    return 0;
                                },
                                nullptr, 0),
                  0);
    }
};

} // namespace

TEST(AutoPlaceRoi, SaturatedPeakCentresOnTheRasterFirstBrightestPixel)
{
    // The saturated pixels, found independently: the first of them in raster order.
    int firstX = -1, firstY = -1, saturated = 0;
    for (int y = 0; y < kPlaceH; ++y)
        for (int x = 0; x < kPlaceW; ++x)
            if (saturatedSpotValue(x, y) == 900.0f) {
                if (saturated++ == 0)
                    firstX = x, firstY = y;
            }
    ASSERT_EQ(saturated, 7);  // a run of equal peak pixels, not a single one
    SaturatedSpotImage img;
    SeqAutoPlaceRoiWatershed d(&img);
    d.setChannel(0);
    ASSERT_EQ(d.place(10, 6, 100, 20), 1);
    EXPECT_EQ(centre(img, 0), vec2<double>(firstX, firstY));
}

namespace {

constexpr int kSeededW = 160, kSeededH = 120;

// A seeded 16-bit frame as a camera sees cells: 30 spots of radius 2 to 5 pixels and peaks of
// 300 to 1,800 over a background of 100 with noise of up to 10 either way, so the flood meets
// hundreds of levels, noise basins below the threshold and cells that touch.
std::vector<uint16_t> seededCellFrame()
{
    std::mt19937 rng(2027);
    const auto unit = [&rng] { return double(rng()) / 4294967296.0; };
    std::vector<double> v(size_t(kSeededW) * kSeededH, 100.0);
    for (int c = 0; c < 30; ++c) {
        const double cx = 4 + unit() * (kSeededW - 8), cy = 4 + unit() * (kSeededH - 8);
        const double r = 2 + 3 * unit(), peak = 300 + 1500 * unit();
        for (int y = 0; y < kSeededH; ++y)
            for (int x = 0; x < kSeededW; ++x)
                v[size_t(y) * kSeededW + size_t(x)] +=
                    peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * r * r));
    }
    std::vector<uint16_t> px(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        px[i] = uint16_t(std::lround(v[i]) + int(rng() % 21) - 10);
    return px;
}

struct SeededCellImage : SeqImageOffline {
    SeededCellImage() : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSeededW, kSeededH, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    const std::vector<uint16_t> px = seededCellFrame();
                                    std::memcpy(im->rawDataPtr(0, 0, 0), px.data(), px.size() * sizeof(uint16_t));
                                    return 0;
                                },
                                nullptr, 0),
                  0);
    }
};

} // namespace

// The ROIs placed on the seeded frame of cells, in their order, as the placement made them when
// this was recorded: a faster flood, labelling or ordering of the basins must place exactly
// these. Each centre is also the brightest pixel of its 3 x 3 neighbourhood, found here.
TEST(AutoPlaceRoi, SeededCellFramePlacesTheRecordedRois)
{
    SeededCellImage img;
    SeqAutoPlaceRoiWatershed d(&img);
    d.setChannel(0);
    const int64_t placed = d.place(8, 8, 400, 20);
    std::vector<std::array<int, 2>> got;
    for (int64_t i = 0; i < placed; ++i) {
        const vec2<double> c = centre(img, int(i));
        got.push_back({int(c.x), int(c.y)});
    }
    const std::vector<std::array<int, 2>> recorded = {
        {30, 47}, {129, 33}, {80, 71}, {132, 10}, {77, 40}, {122, 63}, {60, 100}, {20, 63},
        {85, 86}, {6, 12},   {145, 74}, {12, 91}, {91, 50}, {154, 50}, {152, 57}, {69, 105},
        {38, 111}, {9, 83},  {113, 111}, {131, 70}, {149, 7}, {96, 76}};
    const std::vector<uint16_t> px = seededCellFrame();
    for (const auto& g : got) {
        const uint16_t v = px[size_t(g[1]) * kSeededW + size_t(g[0])];
        EXPECT_GT(v, 400) << g[0] << "," << g[1];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = g[0] + dx, y = g[1] + dy;
                if (x >= 0 && x < kSeededW && y >= 0 && y < kSeededH) {
                    EXPECT_GE(v, px[size_t(y) * kSeededW + size_t(x)]) << g[0] << "," << g[1];
                }
            }
    }
    std::string list;
    for (const auto& g : got)
        list += "{" + std::to_string(g[0]) + ", " + std::to_string(g[1]) + "}, ";
    EXPECT_EQ(got, recorded) << list;
}
