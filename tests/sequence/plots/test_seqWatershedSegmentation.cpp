// Watershed segmentation of ROIs: the particle step's thresholds, the pass over an image's ROIs
// with clipping at the display maximum, the histogram bins, the hover histogram and the overlay.
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqWatershedSegmentation.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr int kWsW = 24, kWsH = 12;

// Two bright blobs on a dim floor: a 3 x 3 block of 300 with a 500 centre at (5, 5) and a 2 x 2
// block of 900 at (16, 4).
uint16_t wsValue(int x, int y)
{
    if (x == 5 && y == 5)
        return 500;
    if (std::abs(x - 5) <= 1 && std::abs(y - 5) <= 1)
        return 300;
    if ((x == 16 || x == 17) && (y == 4 || y == 5))
        return 900;
    return uint16_t(10 + (x + y) % 3);
}

struct WsImage : SeqImageOffline {
    WsImage() : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, kWsW, kWsH, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 0; y < kWsH; ++y)
                                        for (int x = 0; x < kWsW; ++x)
                                            p[y * kWsW + x] = wsValue(x, y);
                                    return 0;
                                },
                                nullptr, 0),
                  0);
        stored.views[kViewF1].dispMin = 0;
        stored.views[kViewF1].dispMax = 4000;
    }
};

std::vector<long> wsCounts(const graph::Histogram& h, int64_t set)
{
    const heapT<long>* c = h.counts.elementAt(set);
    return std::vector<long>(c->data(), c->data() + c->count());
}

} // namespace

// A basin keeps only its pixels at or above the minimum intensity, and only when there are at
// least minPixN of them; values that are not numbers never count.
TEST(SeqWatershedSegmentation, ParticleStepKeepsBrightPixelsOfLargeEnoughBasins)
{
    struct Case {
        const char* name;
        int brightLeft, brightRight;   // bright pixels of each basin
        size_t particles;
        size_t keptPixels;
    } cases[] = {
        {"4 bright pixels are too few, 5 are enough", 4, 5, 1, 5},
        {"both basins large enough", 6, 5, 2, 11},
        {"neither", 3, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 13 x 3: a left basin x 0..5, a trough of 0 at x 6, a right basin x 7..12; the bright
        // pixels (100) run along row 1 from the basin's middle, the rest of a basin is 20.
        WatershedSegmentationResultRoi result;
        WatershedParticleRequest q;
        q.result = &result;
        q.minPixN = 5;
        q.minIntensity = 50;
        ASSERT_EQ(q.plane.setShape(13, 3, true), 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x)
                q.plane.data()[y * 13 + x] = x == 6 ? 0.0f : 20.0f;
        for (int i = 0; i < c.brightLeft; ++i)
            q.plane.data()[13 + i] = 100;
        for (int i = 0; i < c.brightRight; ++i)
            q.plane.data()[13 + 12 - i] = 100;
        ASSERT_EQ(seqWatershedParticles(q), 0);
        ASSERT_EQ(result.particles.size(), c.particles);
        size_t kept = 0;
        for (const auto& p : result.particles) {
            kept += p->pixels.size();
            EXPECT_EQ(p->mean, 100.0);
            EXPECT_EQ(p->minValue, 100.0);
            EXPECT_EQ(p->maxY, 1);
            EXPECT_EQ(p->minY, 1);
            EXPECT_EQ(p->maxX - p->minX + 1, int(p->pixels.size()));
        }
        EXPECT_EQ(kept, c.keptPixels);
        EXPECT_EQ(result.lines.w_, 13);
    }
}

TEST(SeqWatershedSegmentation, NotANumberNeverReachesTheMinimum)
{
    WatershedSegmentationResultRoi result;
    WatershedParticleRequest q;
    q.result = &result;
    q.minPixN = 3;
    q.minIntensity = -1e30;
    ASSERT_EQ(q.plane.setShape(4, 1, true), 0);
    const float v[4] = {5, std::numeric_limits<float>::quiet_NaN(), 7, 6};
    std::copy(v, v + 4, q.plane.data());
    ASSERT_EQ(seqWatershedParticles(q), 0);
    for (const auto& p : result.particles)
        for (const auto& px : p->pixels)
            EXPECT_FALSE(std::isnan(px.value));
}

// The pass over the image: a ROI is made when there is none, every ROI gets a result and a
// scatter series, and with the cut switch no kept value exceeds the display maximum.
TEST(SeqWatershedSegmentation, PassOverRoisWithCutAtDisplayMaximum)
{
    WsImage img;
    SeqWatershedSegmentation ws(&img);
    ws.minPixN = 1;
    ws.minIntensity = 200;
    ws.analyze(0);
    ASSERT_EQ(img.roiList.count(), 1) << "a ROI over the first sub-region";
    ASSERT_EQ(ws.result.size(), 1u);
    ASSERT_EQ(ws.result[0]->particles.size(), 2u);
    ASSERT_EQ(ws.scatter.size(), 1u);
    double maxSeen = 0;
    for (const auto& p : ws.result[0]->particles)
        maxSeen = std::max(maxSeen, p->maxValue);
    EXPECT_EQ(maxSeen, 900);

    vec2<double> range(0, 400);
    ASSERT_EQ(img.setDispRange(range), 0);
    ws.cutAboveDisplayRange = true;
    ws.analyze(0);
    ASSERT_EQ(ws.result[0]->particles.size(), 2u);
    for (const auto& p : ws.result[0]->particles)
        EXPECT_LE(p->maxValue, 400);

    // A second ROI around the small blob only: positions relative to its rectangle's origin.
    img.roiList.add(Roi(rectT<double>(14, 2, 6, 6)));
    ws.cutAboveDisplayRange = false;
    ws.analyze(0);
    ASSERT_EQ(ws.result.size(), 2u);
    ASSERT_EQ(ws.scatter.size(), 2u);
    ASSERT_EQ(ws.result[1]->particles.size(), 1u);
    const auto& small = *ws.result[1]->particles[0];
    EXPECT_EQ(small.pixels.size(), 4u);
    EXPECT_EQ(small.minX, 2);
    EXPECT_EQ(small.maxX, 3);
    EXPECT_EQ(small.minY, 2);
    EXPECT_EQ(small.maxY, 3);
    EXPECT_EQ(ws.scatter[1].x[0], 900);
    EXPECT_EQ(ws.scatter[1].y[0], 4);
    EXPECT_EQ(ws.particleAt(1, 3, 3), 0);
    EXPECT_EQ(ws.particleAt(1, 0, 0), -1);
    EXPECT_EQ(ws.particleAt(7, 3, 3), -1);
}

// The bins are those of numpy.histogram on the same edges: a mean less than a width below the
// start is outside, a mean at the end is in the last bin.
TEST(SeqWatershedSegmentation, HistogramBinsHoldTheirLowerEdgeAndTheLastItsUpper)
{
    WsImage img;
    SeqWatershedSegmentation ws(&img);
    ws.result.push_back(std::make_unique<WatershedSegmentationResultRoi>());
    const double means[] = {100, 95, 199.9, 200, 50};
    for (double m : means) {
        auto p = std::make_unique<WatershedSegmentationResultRoi::Particle>();
        p->mean = m;
        p->pixels.resize(3);
        ws.result[0]->particles.push_back(std::move(p));
    }
    graph::Graph gr(nullptr);
    graph::Histogram h(&gr);
    h.binWidth = 10;
    h.xAxis->setRange(100, 200);
    ws.fillHistogram(h, 0);
    EXPECT_EQ(ws.result[0]->measure, 0);
    const std::vector<long> c = wsCounts(h, 0);
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c[0], 1) << "the start, not a value less than one width below it";
    EXPECT_EQ(c[9], 2) << "199.9 and the end";
    EXPECT_EQ(h.stats[0].n, 5) << "values outside the bins still enter the statistics";

    ws.fillHistogram(h, 1);
    EXPECT_EQ(ws.result[0]->measure, 1);
    EXPECT_EQ(h.stats[0].sum, 15.0);
}

TEST(SeqWatershedSegmentation, ParticleHistogramOverItsValueRange)
{
    graph::Graph gr(nullptr);
    graph::Histogram h(&gr);
    h.binWidth = 10;
    h.xAxis->setRange(0, 100);
    WatershedSegmentationResultRoi::Particle p;
    p.minValue = 10;
    p.maxValue = 30;
    for (double v : {10.0, 12.0, 20.0, 29.0, 30.0})
        p.pixels.push_back({0, 0, v});
    EXPECT_TRUE(SeqWatershedSegmentation::fillParticleHistogram(h, p));
    EXPECT_EQ(h.binCount, 10);
    EXPECT_DOUBLE_EQ(h.binWidth, 2.0);
    const std::vector<long> c = wsCounts(h, 0);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(c[5], 1);
    EXPECT_EQ(c[9], 2) << "29 and the particle's largest value";
    EXPECT_EQ(h.stats[0].n, 5);

    // One value throughout: no bins, no failure, the bin count kept for the next particle.
    WatershedSegmentationResultRoi::Particle flat;
    flat.minValue = flat.maxValue = 7;
    flat.pixels.push_back({0, 0, 7});
    EXPECT_FALSE(SeqWatershedSegmentation::fillParticleHistogram(h, flat));
    EXPECT_TRUE(SeqWatershedSegmentation::fillParticleHistogram(h, p));
    EXPECT_EQ(h.binCount, 10);
}

TEST(SeqWatershedSegmentation, OverlayHoverAndMapping)
{
    WsImage img;
    img.roiList.add(Roi(rectT<double>(14, 2, 6, 6)));
    SeqWatershedSegmentation ws(&img);
    ws.minPixN = 1;
    ws.minIntensity = 200;
    ws.analyze(0);
    ASSERT_EQ(ws.result[0]->particles.size(), 1u);
    std::vector<SeqWatershedSegmentation::OverlayRect> o = ws.overlay(vec2<double>(0, 0));
    ASSERT_EQ(o.size(), 4u);
    for (const auto& r : o) {
        EXPECT_EQ(r.kind, 0);
        EXPECT_GE(r.r.o.x, 16);
        EXPECT_LE(r.r.o.x, 17);
        EXPECT_EQ(r.r.s.x, 1);
    }
    EXPECT_TRUE(ws.setHover(0, 0));
    EXPECT_FALSE(ws.setHover(0, 0)) << "the same hover changes nothing";
    o = ws.overlay(vec2<double>(1, 1));
    EXPECT_EQ(o[0].kind, 1);
    EXPECT_GE(o[0].r.o.x, 17);
    ws.showBoundary = true;
    size_t lines = 0;
    for (const auto& r : ws.overlay(vec2<double>(0, 0)))
        lines += r.kind == 2;
    EXPECT_GT(lines, 0u);

    // A ROI added since the pass hides the overlay.
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 3)));
    EXPECT_TRUE(ws.overlay(vec2<double>(0, 0)).empty());

    // The pixel under the mouse at 200 % with a y ratio of 50 %.
    const vec2<int> px = SeqWatershedSegmentation::hoverPixel(40, 10, 200, 50, vec2<int>(14, 2));
    EXPECT_EQ(px.x, 6);
    EXPECT_EQ(px.y, 8);
    const rectT<double> hr = ws.highlightRect(0, 0, vec2<int>(14, 2), 200, 100);
    EXPECT_EQ(hr.o.x, (14 + 2 - 1) * 2.0);
    EXPECT_EQ(hr.s.x, (1 + 2) * 2.0);
    EXPECT_EQ(ws.highlightRect(0, 5, vec2<int>(0, 0), 100, 100).s.x, 0);

    const vec2<double> m = SeqWatershedSegmentation::mapPoint(vec2<double>(5, 5), rectT<double>(10, 10, -10, -10),
                                                             rectT<double>(0, 0, 200, 100));
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 50);
    EXPECT_EQ(SeqWatershedSegmentation::mapPoint(vec2<double>(5, 5), rectT<double>(0, 0, 0, 0), rectT<double>(0, 0, 9, 9)).x, 0);

    EXPECT_EQ(ws.seriesColour(50), (RGBColor{61440, 0, 0}));
}

// Regression: the field's start and the cut were read from the image's stored parameter record,
// which follows the display only when the file's parameters are written: after the display range
// was changed, the pass cut at the old maximum and the field offered the old minimum.
TEST(SeqWatershedSegmentation, RegressionTheDisplayRangeInUseSetsTheStartAndTheCut)
{
    WsImage img;
    // The stored record says 0 to 4000 (the fixture); the display now draws 250 to 600.
    vec2<double> range(250, 600);
    ASSERT_EQ(img.setDispRange(range), 0);
    SeqWatershedSegmentation ws(&img);
    ws.loadSettings(0);
    EXPECT_EQ(ws.minIntensity, 250);
    ws.minPixN = 1;
    ws.cutAboveDisplayRange = true;
    ws.analyze(0);
    ASSERT_EQ(ws.result.size(), 1u);
    // The 3 x 3 blob (300 around 500) and the 2 x 2 block of 900: every kept value at most 600,
    // the 900 block entering as 600.
    ASSERT_EQ(ws.result[0]->particles.size(), 2u);
    std::vector<double> maxima;
    for (const auto& p : ws.result[0]->particles)
        maxima.push_back(p->maxValue);
    std::sort(maxima.begin(), maxima.end());
    EXPECT_EQ(maxima, (std::vector<double>{500, 600}));
}

namespace {

// Two channels of 24 x 12: channel 0 holds a 3 x 3 square of 700 at (3..5, 3..5), channel 1 a
// 2 x 4 block of 900 at (15..16, 4..7); both on a floor of 10.
struct WsTwoChannels : SeqImageOffline {
    WsTwoChannels() : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, kWsW, kWsH, 2, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* a = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    auto* b = static_cast<uint16_t*>(im->rawDataPtr(0, 1, 0));
                                    for (int y = 0; y < kWsH; ++y)
                                        for (int x = 0; x < kWsW; ++x) {
                                            a[y * kWsW + x] = x >= 3 && x <= 5 && y >= 3 && y <= 5 ? 700 : 10;
                                            b[y * kWsW + x] = (x == 15 || x == 16) && y >= 4 && y <= 7 ? 900 : 10;
                                        }
                                    return 0;
                                },
                                nullptr, 0),
                  0);
    }
};

} // namespace

// Regression: the pass segmented the stored counts of the side panel's channel whatever the
// display showed, so in the F2 display (the side panel's channel left at 0) it found channel 1's
// particles nowhere and channel 0's instead.
TEST(SeqWatershedSegmentation, RegressionThePassSegmentsWhatTheDisplayShows)
{
    struct Case {
        const char* name;
        int mode;
        int32_t channel;   // the side panel's channel
        double mean;
        size_t size;
    } cases[] = {
        {"Raw, channel 0", 0, 0, 700, 9},
        {"Raw, channel 1", 0, 1, 900, 8},
        {"F1 with the side panel on channel 1", 1, 1, 700, 9},
        {"F2 with the side panel on channel 0", 2, 0, 900, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsTwoChannels img;
        ASSERT_EQ(img.setDispMode(c.mode), 0);
        img.setLutChannel(c.channel);
        SeqWatershedSegmentation ws(&img);
        ws.minPixN = 1;
        ws.minIntensity = 100;
        ws.analyze(c.channel);
        ASSERT_EQ(ws.result.size(), 1u);
        ASSERT_EQ(ws.result[0]->particles.size(), 1u);
        EXPECT_EQ(ws.result[0]->particles[0]->mean, c.mean);
        EXPECT_EQ(ws.result[0]->particles[0]->pixels.size(), c.size);
    }
}

namespace {

// Binned 2 x 2, 24 x 12 binned pixels: a 2 x 2 block of 900 at binned (16..17, 4..5), that is
// unbinned (32..35, 8..11), and a dimmer one of 400 at binned (13..14, 4..5), on a floor of 10.
struct WsBinnedImage : SeqImageOffline {
    WsBinnedImage() : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(2, 2), 2, kWsW, kWsH, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 0; y < kWsH; ++y)
                                        for (int x = 0; x < kWsW; ++x)
                                            p[y * kWsW + x] = y != 4 && y != 5             ? 10
                                                              : x == 16 || x == 17 ? 900
                                                              : x == 13 || x == 14 ? 400
                                                                                   : 10;
                                    return 0;
                                },
                                nullptr, 0),
                  0);
    }
};

} // namespace

// Regression: on a binned image the overlay put the particles' pixels at the ROI's own origin,
// while the pass counts them from the binned pixel holding that origin: a ROI starting inside a
// binned pixel had its marks and lines drawn a fraction of a pixel off the pixels they mark.
TEST(SeqWatershedSegmentation, RegressionTheOverlayCoversTheBinnedPixelsOfAnyRoi)
{
    struct Case {
        const char* name;
        rectT<double> roi;   // unbinned
    } cases[] = {
        {"origin on a binned pixel's corner", rectT<double>(26, 4, 14, 10)},
        {"origin inside a binned pixel", rectT<double>(27, 5, 14, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsBinnedImage img;
        img.roiList.add(Roi(c.roi));
        SeqWatershedSegmentation ws(&img);
        ws.minPixN = 1;
        ws.minIntensity = 500;
        ws.showBoundary = true;
        ws.analyze(0);
        ASSERT_EQ(ws.result.size(), 1u);
        ASSERT_EQ(ws.result[0]->particles.size(), 1u);
        std::vector<std::pair<double, double>> marked;
        size_t lines = 0;
        for (const auto& o : ws.overlay(vec2<double>(0, 0))) {
            EXPECT_EQ(o.r.s.x, 2);
            EXPECT_EQ(o.r.s.y, 2);
            // Every binned pixel starts on an even unbinned position.
            EXPECT_EQ(std::fmod(o.r.o.x, 2.0), 0) << o.r.o.x;
            EXPECT_EQ(std::fmod(o.r.o.y, 2.0), 0) << o.r.o.y;
            if (o.kind == 0)
                marked.emplace_back(o.r.o.x, o.r.o.y);
            else
                ++lines;
        }
        EXPECT_GT(lines, 0u);
        std::sort(marked.begin(), marked.end());
        EXPECT_EQ(marked, (std::vector<std::pair<double, double>>{{32, 8}, {32, 10}, {34, 8}, {34, 10}}));
    }
}
