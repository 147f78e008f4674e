// The 3-D view's analysis entry over a real sequence image: the least first stage, channels in
// parallel, the Log lines in order on the calling thread, the plane and the status reports.
#include "sequence/core/SeqImageOffline.h"
#include "view3d/StackSurfaceAnalysis.h"
#include "view3d/StackSurfaceMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>

using namespace view3d;

namespace {

// 6 x 6, 4 frames stamped 0, 10, 20, 30 ms, two channels of bytes: channel 0 has 100 over the
// square (2..3, 2..3) in frames 1 and 2 and 10 elsewhere; channel 1 is 0 everywhere.
std::unique_ptr<SeqImageOffline> blobSeries()
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 6, 6, 2, 4, 1,
                                 [](SeqImageOnDisk* im) {
                                     for (int f = 0; f < 4; ++f) {
                                         auto* a = static_cast<uint8_t*>(im->rawDataPtr(f, 0, 0));
                                         auto* b = static_cast<uint8_t*>(im->rawDataPtr(f, 1, 0));
                                         for (int i = 0; i < 36; ++i) {
                                             const int x = i % 6, y = i / 6;
                                             const bool in = f >= 1 && f <= 2 && x >= 2 && x <= 3 && y >= 2 && y <= 3;
                                             a[i] = in ? 100 : 10;
                                             b[i] = 0;
                                         }
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->timeStamps = {0, 10, 20, 30};
    img->timeUnitMs = 1.0;
    img->windowTitle = "blobs";
    return img;
}

} // namespace

TEST(StackSurfaceAnalysis, ChannelsRunWithTheirThresholdsAndTheLogInOrder)
{
    auto img = blobSeries();
    StackSurfaceSettings settings;
    settings.particleTableOn = true;
    settings.simple = true;
    StackSurfaceViewState view;
    view.thresholds = {50, 50};
    view.fitPlaneOn = true;
    std::vector<std::pair<QString, bool>> lines;
    QStringList reports;
    view.log = [&](const QString& t, bool front) { lines.emplace_back(t, front); };
    view.report = [&](const QString& m) { reports << m; };

    std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(img.get(), settings, view);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].surface->status, 0);
    ASSERT_EQ(r[0].particles.size(), 1u);
    EXPECT_EQ(r[0].particles[0].voxels, 8);
    EXPECT_EQ(r[1].surface->status, EachStackSurface::kNoParticle);
    // Particles were found, in channel 0: the empty channel 1 is no reason to warn.
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();

    // Title, header and row of channel 0, then its plane: frames 1 and 2 are 10 and 20 ms.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[0].first.startsWith("3D particle analysis (blobs) (simple method)"));
    EXPECT_TRUE(lines[1].first.contains("start time[ms]"));
    EXPECT_TRUE(lines[2].first.startsWith("1\t10\t2.5\t2.5\t")) << lines[2].first.toStdString();
    EXPECT_TRUE(r[0].planeDrawn);
    EXPECT_EQ(r[0].plane.listNumber, 20000);
    EXPECT_TRUE(lines.back().first.startsWith("blobs: Fit to a plane"));
    EXPECT_EQ(r[0].surface->values.data(), nullptr);   // the buffers were freed
}

// The checks on the parameters weigh the whole run: no particle in any channel, or every
// channel one particle filling the stack. Channel 0 holds 10 and 100, channel 1 only 0.
TEST(StackSurfaceAnalysis, TheParameterChecksWeighEveryChannel)
{
    const QString none = "No particle was found. Check parameters (e.g. threshold).";
    const QString all = "All pixels were counted as one particle. Check parameters (threshold).";
    const struct {
        double t0, t1;
        QStringList reports;
    } cases[] = {
        {0, 200, {}},      // channel 0 fills the stack, channel 1 has none: a particle, not all
        {200, 200, {none}},
        {50, 200, {}},     // one particle in channel 0
    };
    for (const auto& c : cases) {
        auto img = blobSeries();
        StackSurfaceSettings settings;
        StackSurfaceViewState view;
        view.thresholds = {c.t0, c.t1};
        QStringList reports;
        view.report = [&](const QString& m) { reports << m; };
        std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(img.get(), settings, view);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(reports, c.reports) << c.t0 << " " << c.t1 << ": " << reports.join('|').toStdString();
    }
    // Channels that all fill their stack warn, one alone as well as two.
    for (const int channels : {1, 2}) {
        auto filled = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(filled->setupNewImage(vec2<int>(1, 1), 1, 4, 4, channels, 3, 1,
                                        [channels](SeqImageOnDisk* im) {
                                            for (int f = 0; f < 3; ++f)
                                                for (int c = 0; c < channels; ++c)
                                                    std::fill_n(static_cast<uint8_t*>(im->rawDataPtr(f, c, 0)), 16,
                                                                uint8_t(9));
                                            return statusT(0);
                                        },
                                        nullptr, 0),
                  0);
        StackSurfaceSettings settings;
        StackSurfaceViewState view;
        view.thresholds = {5, 5};
        QStringList reports;
        view.report = [&](const QString& m) { reports << m; };
        std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(filled.get(), settings, view);
        ASSERT_EQ(r.size(), size_t(channels));
        EXPECT_EQ(r[0].surface->status, EachStackSurface::kOneParticleEverywhere);
        EXPECT_EQ(reports, QStringList{all}) << channels << ": " << reports.join('|').toStdString();
    }
}

TEST(StackSurfaceAnalysis, TimeUnitCodes)
{
    const struct { double ms; int32_t code; } cases[] = {{1e-9, -4}, {1e-3, -2}, {1.0, -1}, {1000.0, 0},
                                                         {60000.0, 1}, {8.64e7, 3}, {0.5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(stackTimeUnitCode(c.ms), c.code) << c.ms;
}

TEST(StackSurfaceAnalysis, RunDrawsTheSurfaceOfItsMethod)
{
    // The 2 x 2 x 2 block of channel 0: the short table makes the naive faces, no table the
    // threshold surface; both closed around the block, in its colour.
    const struct {
        bool table;
        int32_t method;
    } cases[] = {{true, 0}, {false, 1}};
    for (const auto& c : cases) {
        auto img = blobSeries();
        StackSurfaceSettings settings;
        settings.particleTableOn = c.table;
        StackSurfaceViewState view;
        view.thresholds = {50, 50};
        std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(img.get(), settings, view);
        ASSERT_EQ(r.size(), 2u);
        SCOPED_TRACE(c.method);
        ASSERT_EQ(r[0].run->method, c.method);
        const std::vector<SurfaceTriangle>& tris = r[0].surface->triangles;
        ASSERT_FALSE(tris.empty());
        double lo = 1e9, hi = -1e9;
        for (const SurfaceTriangle& t : tris) {
            EXPECT_EQ(t.colour, 1);
            for (const auto& v : t.v)
                for (float x : v)
                    lo = std::min(lo, double(x)), hi = std::max(hi, double(x));
        }
        // The block spans voxels 2 … 3 (x, y) and planes 1 … 2; the faces lie half a voxel out,
        // the threshold surface where 100 inside and 10 outside cross 50, 5/9 of a voxel out.
        const double reach = c.method == 0 ? 0.5 : 5.0 / 9.0;
        EXPECT_NEAR(lo, 1 - reach, 1e-5);
        EXPECT_NEAR(hi, 3 + reach, 1e-5);
        if (c.method == 0) {
            EXPECT_DOUBLE_EQ(surfaceArea(tris), 24.0);
            EXPECT_NEAR(enclosedVolume(tris), 8.0, 1e-9);
        } else {
            EXPECT_GT(enclosedVolume(tris), 1.0);
            EXPECT_LT(enclosedVolume(tris), std::pow(1.0 + 10.0 / 9.0, 3));
        }
        EXPECT_TRUE(r[1].surface->triangles.empty());   // no particle, no surface
    }
}

namespace {

// 6 x 6, 4 frames stamped 0, 10, 20, 30 ms, one channel of bytes, 3 z planes: z plane 0 has 100
// over the square (2..3, 2..3) in frames 1 and 2 and 10 elsewhere; z planes 1 and 2 are 100
// everywhere in every frame.
std::unique_ptr<SeqImageOffline> blobSeriesWithSlices()
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 6, 6, 1, 4, 3,
                                 [](SeqImageOnDisk* im) {
                                     for (int f = 0; f < 4; ++f)
                                         for (int z = 0; z < 3; ++z) {
                                             auto* a = static_cast<uint8_t*>(im->rawDataPtr(f, 0, z));
                                             for (int i = 0; i < 36; ++i) {
                                                 const int x = i % 6, y = i / 6;
                                                 const bool in = f >= 1 && f <= 2 && x >= 2 && x <= 3 && y >= 2 && y <= 3;
                                                 a[i] = z > 0 || in ? 100 : 10;
                                             }
                                         }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->timeStamps = {0, 10, 20, 30};
    img->timeUnitMs = 1.0;
    img->windowTitle = "blobs";
    return img;
}

} // namespace

// A time stack of an image with z planes finds its particles in the frames (at z plane 0), not
// in the z planes of the current frame: the square of frames 1 and 2 is 2 x 2 x 2 voxels from
// 10 ms to 20 ms.
TEST(StackSurfaceAnalysis, ATimeStackOfAnImageWithSlicesAnalysesItsFrames)
{
    auto img = blobSeriesWithSlices();
    ASSERT_EQ(img->zCount, 3);
    StackSurfaceSettings settings;
    settings.particleTableOn = true;
    settings.simple = true;
    StackSurfaceViewState view;
    view.thresholds = {50};
    view.timeStack = true;
    QStringList reports;
    view.report = [&](const QString& m) { reports << m; };
    std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(img.get(), settings, view);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_NE(r[0].run, nullptr);
    EXPECT_FALSE(r[0].run->isZStack);
    EXPECT_EQ(r[0].run->planes, 4);
    ASSERT_EQ(r[0].particles.size(), 1u);
    EXPECT_EQ(r[0].particles[0].voxels, 8);
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
}

// The frames of a time stack: the data frames, without the leading dark and background frames
// and a single-channel recording's closing F2 frame, or those of the image's time range cut to
// them.
TEST(StackSurfaceAnalysis, ATimeStackTakesTheDataFrames)
{
    const struct {
        uint16_t layout;   // bit 0 dark frame, bits 2-4 background frames
        int lastF2;
        bool imageRange;
        int64_t first, count;
    } cases[] = {
        {0, 0, false, 0, 10}, {0x1, 0, false, 1, 9}, {0x5, 0, false, 2, 8},
        {0x1, 1, false, 1, 8}, {0x1D, 1, false, 4, 5}, {0x1, 1, true, 1, 8},
    };
    for (const auto& c : cases) {
        auto img = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 4, 4, 1, 10, 1, [](SeqImageOnDisk*) { return statusT(0); },
                                     nullptr, 0),
                  0);
        img->stored.frameLayoutFlags = c.layout;
        img->stored.lastF2 = c.lastF2;
        const auto [first, count] = stackSurfaceFrameRange(img.get(), c.imageRange);
        EXPECT_EQ(first, c.first) << c.layout << " " << c.lastF2;
        EXPECT_EQ(count, c.count) << c.layout << " " << c.lastF2;
    }
    // Fewer data frames than one: still one frame to analyse.
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 4, 4, 1, 2, 1, [](SeqImageOnDisk*) { return statusT(0); },
                                 nullptr, 0),
              0);
    img->stored.frameLayoutFlags = 0x1;
    img->stored.lastF2 = 1;
    EXPECT_EQ(stackSurfaceFrameRange(img.get(), false), (std::pair<int64_t, int64_t>(1, 1)));
}

// A recording whose dark frame is bright everywhere: the time stack leaves it out, so the square
// of frames 1 and 2 is found as it is (8 voxels from 10 ms), not merged with the dark frame.
TEST(StackSurfaceAnalysis, TheDarkFrameIsNoPartOfAParticle)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 6, 6, 1, 4, 1,
                                 [](SeqImageOnDisk* im) {
                                     for (int f = 0; f < 4; ++f) {
                                         auto* a = static_cast<uint8_t*>(im->rawDataPtr(f, 0, 0));
                                         for (int i = 0; i < 36; ++i) {
                                             const int x = i % 6, y = i / 6;
                                             const bool in = f >= 1 && f <= 2 && x >= 2 && x <= 3 && y >= 2 && y <= 3;
                                             a[i] = f == 0 || in ? 100 : 10;
                                         }
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->timeStamps = {0, 10, 20, 30};
    img->timeUnitMs = 1.0;
    img->stored.frameLayoutFlags = 0x1;
    StackSurfaceSettings settings;
    settings.particleTableOn = true;
    settings.simple = true;
    StackSurfaceViewState view;
    view.thresholds = {50};
    view.timeStack = true;
    std::tie(view.firstPlane, view.planeCount) = stackSurfaceFrameRange(img.get(), false);
    std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(img.get(), settings, view);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].run->planes, 3);
    ASSERT_EQ(r[0].particles.size(), 1u);
    EXPECT_EQ(r[0].particles[0].voxels, 8);
    EXPECT_DOUBLE_EQ(r[0].particles[0].stats.startTime, 10.0);   // ms, the image's unit
}

// A stack recorded from a camera sub-region (frames of 8 x 6 in a sensor of 32 x 24): the
// analysis reads its frames at their own row length, so the blob of 2 x 2 pixels in frames 1
// and 2 is one particle of 8 voxels centred where it was stored, as in a whole-frame image.
TEST(StackSurfaceAnalysis, AStackOfACameraSubRegionIsReadAtItsOwnRowLength)
{
    constexpr int w = 8, h = 6;
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 32, 24, 1, 4, 1, nullptr, nullptr, 0), 0);
    img.resetImageArea(rectT<int>(0, 0, 32, 24), rectT<int>(8, 4, w, h), vec2<int>(1, 1));
    ASSERT_EQ(img.clearData(), 0);
    ASSERT_EQ(img.planeBytes(), size_t(w * h));
    for (int f = 0; f < 4; ++f) {
        auto* a = static_cast<uint8_t*>(img.rawDataPtr(f, 0, 0));
        for (int i = 0; i < w * h; ++i) {
            const int x = i % w, y = i / w;
            a[i] = f >= 1 && f <= 2 && x >= 5 && x <= 6 && y >= 3 && y <= 4 ? 100 : 10;
        }
    }
    img.setDataLoaded(true);
    img.timeStamps = {0, 10, 20, 30};
    img.timeUnitMs = 1.0;
    img.windowTitle = "sub-region";
    StackSurfaceSettings settings;
    settings.particleTableOn = true;
    settings.simple = true;
    StackSurfaceViewState view;
    view.thresholds = {50};
    std::vector<QString> lines;
    view.log = [&](const QString& t, bool) { lines.push_back(t); };
    view.report = [](const QString&) {};

    std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(&img, settings, view);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].surface->status, 0);
    ASSERT_EQ(r[0].particles.size(), 1u);
    EXPECT_EQ(r[0].particles[0].voxels, 8);
    // Its row in the Log: number, start time, then the centre (x 5.5, y 3.5 of the stored frame).
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[2].startsWith("1\t10\t5.5\t3.5\t")) << lines[2].toStdString();
}

// A series without time stamps or a set interval stands its frames one time unit apart, as
// everywhere else in the program, so the windowed regression has a time axis and finds a
// brief rise: 3 x 3 pixels, 6 frames at 10, pixel (1, 1) at 60 in frame 4; seconds as the unit.
TEST(StackSurfaceAnalysis, AWindowedRunOnFramesWithoutTimesCountsThemOneUnitApart)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 3, 3, 1, 6, 1,
                                 [](SeqImageOnDisk* im) {
                                     for (int f = 0; f < 6; ++f) {
                                         auto* a = static_cast<uint8_t*>(im->rawDataPtr(f, 0, 0));
                                         for (int i = 0; i < 9; ++i)
                                             a[i] = f == 4 && i == 4 ? 60 : 10;
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->timeStamps.clear();
    img->timeUnitMs = 1000.0;
    img->windowTitle = "unstamped";
    ASSERT_TRUE(img->lacksTimeStamps());
    StackSurfaceSettings settings;
    settings.sdMode = 1;
    settings.timeWindowOn = true;
    settings.windowFrames = 6;
    settings.sdFactor = 1.0f;
    StackSurfaceViewState view;
    view.thresholds = {0};
    std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(img.get(), settings, view);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].run);
    // Plane p holds frame 5 - p, at 5 - p seconds.
    const std::vector<double> times = {5, 4, 3, 2, 1, 0};
    EXPECT_EQ(r[0].run->planeTimes, times);
    ASSERT_EQ(r[0].surface->status, 0);
    ASSERT_EQ(r[0].particles.size(), 1u);
    EXPECT_EQ(r[0].particles[0].voxels, 1);
}
