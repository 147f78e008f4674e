// The fill of a channel's stack: each pixel type's row kernel with the threshold as that type
// compares it, block means under sampling steps, the plane order, the region, and which cubes
// get written.
#include "sequence/core/SeqImageOffline.h"
#include "view3d/StackSurface.h"
#include "view3d/StackSurfaceAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace view3d;

namespace {

// One row of single samples through the kernel of T: its flags (and values when asked).
template <class T>
std::vector<unsigned char> fillFlags(const std::vector<T>& samples, float threshold, std::vector<float>* values = nullptr)
{
    const int64_t nx = int64_t(samples.size());
    std::vector<unsigned char> flags(samples.size(), 7);
    if (values)
        values->assign(flags.size(), -1.0f);
    EachStackSurface::fillRow<T>(samples.data(), 0, flags.data(), nx, nx, EachStackSurface::fillThreshold<T>(threshold),
                                 1, 1, values ? values->data() : nullptr);
    return flags;
}

// A sequence of `frames` frames of 6 x 4 pixels of `type`, pixel (x, y) of frame f holding
// 100 f + 10 y + x.
std::unique_ptr<SeqImageOffline> fillSeries(int type, int frames)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), type, 6, 4, 1, frames, 1,
                                 [frames, type](SeqImageOnDisk* im) {
                                     for (int f = 0; f < frames; ++f)
                                         for (int i = 0; i < 24; ++i) {
                                             const int v = 100 * f + 10 * (i / 6) + i % 6;
                                             void* p = im->rawDataPtr(f, 0, 0);
                                             if (type == BioImage::kPixelFloat)
                                                 static_cast<float*>(p)[i] = float(v);
                                             else
                                                 static_cast<uint16_t*>(p)[i] = uint16_t(v);
                                         }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    return img;
}

} // namespace

// Thresholds are compared as the stored type compares them: integers truncated toward zero,
// signed types signed, float as it is.
TEST(StackFill, EachTypeComparesItsOwnThreshold)
{
    EXPECT_EQ(fillFlags<uint16_t>({999, 1000, 1001}, 1000.7f), (std::vector<unsigned char>{0, 1, 1}));
    EXPECT_EQ(fillFlags<int16_t>({-6, -5, 0}, -5.9f), (std::vector<unsigned char>{0, 1, 1}));
    EXPECT_EQ(fillFlags<int8_t>({-6, -5, 100}, -5.9f), (std::vector<unsigned char>{0, 1, 1}));
    EXPECT_EQ(fillFlags<float>({1.0f, 1.5f, 1.6f}, 1.5f), (std::vector<unsigned char>{0, 1, 1}));
    EXPECT_EQ(EachStackSurface::fillThreshold<int16_t>(-5.9f), -5);
    std::vector<float> values;
    fillFlags<int16_t>({-3, 7}, 0, &values);
    EXPECT_EQ(values, (std::vector<float>{-3.0f, 7.0f}));
}

// A threshold beyond what the pixel type holds is compared whole: cut to its low bits, 300
// acted as 44 on 8-bit pixels, 70000 as 4464 on 16-bit ones and -5 as 251 on 8-bit ones.
TEST(StackFill, RegressionAThresholdBeyondThePixelTypeKeptItsLowBits)
{
    EXPECT_EQ(fillFlags<uint8_t>({43, 44, 255}, 300.0f), (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(fillFlags<uint8_t>({0, 44, 255}, -5.0f), (std::vector<unsigned char>{1, 1, 1}));
    EXPECT_EQ(fillFlags<uint8_t>({254, 255}, 255.5f), (std::vector<unsigned char>{0, 1}));
    EXPECT_EQ(fillFlags<uint16_t>({4463, 4464, 65535}, 70000.0f), (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(fillFlags<int16_t>({-32768, 0, 32767}, 40000.0f), (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(fillFlags<int16_t>({-32768, 0, 32767}, -40000.0f), (std::vector<unsigned char>{1, 1, 1}));
    EXPECT_EQ(fillFlags<int8_t>({-128, 127}, 200.0f), (std::vector<unsigned char>{0, 0}));
    // Block sums: four 8-bit samples of 255 sum to 1020, short of 300 x 4.
    const std::vector<uint8_t> block = {255, 255, 255, 255};
    unsigned char flag = 9;
    float mean = 0;
    EachStackSurface::fillRow<uint8_t>(block.data(), 0, &flag, 1, 2, EachStackSurface::fillThreshold<uint8_t>(300.0f),
                                       2, 2, &mean);
    EXPECT_EQ(flag, 0);
    EXPECT_FLOAT_EQ(mean, 255.0f);
}

// A 2 x 2 block of 1, 2, 3, 4 (sum 10): mean 2.5; threshold 3 needs 12 (fails), 2 needs 8.
TEST(StackFill, SamplingStepsAverageBlocks)
{
    // Two rows of stride 4: block (0..1) holds 1, 2 / 3, 4; block (2..3) holds 5, 6 / 7, 8.
    const std::vector<uint16_t> rows = {1, 2, 5, 6, 3, 4, 7, 8};
    for (const auto& [threshold, first] : {std::pair{3.0f, 0}, std::pair{2.0f, 1}, std::pair{2.9f, 1}}) {
        unsigned char flags[2] = {9, 9};
        float values[2] = {0, 0};
        EachStackSurface::fillRow<uint16_t>(rows.data(), 0, flags, 2, 4, EachStackSurface::fillThreshold<uint16_t>(threshold),
                                            2, 2, values);
        EXPECT_EQ(flags[0], first) << threshold;
        EXPECT_EQ(flags[1], 1) << threshold;
        EXPECT_FLOAT_EQ(values[0], 2.5f);
        EXPECT_FLOAT_EQ(values[1], 6.5f);
    }
    // Float blocks sum in float.
    const std::vector<float> f = {0.5f, 0.25f, 0.25f, 1.0f};
    unsigned char flag = 9;
    float mean = 0;
    EachStackSurface::fillRow<float>(f.data(), 0, &flag, 1, 2, 0.5f, 2, 2, &mean);
    EXPECT_FLOAT_EQ(mean, 0.5f);
    EXPECT_EQ(flag, 1);
}

// Through the view's analysis: 5 frames from frame 2 put frame 6 in plane 0 and frame 2 in
// plane 4; the region's corner and steps choose the pixels; a run masked by standard deviations
// gets values only.
TEST(StackFill, TheRunsPlanesRegionAndSteps)
{
    for (const int type : {int(BioImage::kPixelU16), int(BioImage::kPixelFloat)}) {
        auto img = fillSeries(type, 8);
        StackSurfaceSettings settings;
        settings.particleTableOn = true;   // keeps the values
        StackSurfaceRun run(settings, false, 2, 1, 5, 2);
        run.left = 1;
        run.top = 2;
        run.scaleX = 2;
        run.scaleY = 2;
        EachStackSurface s(&run);
        s.setup(0, 250.0f, -1);
        ASSERT_EQ(s.status, 0);
        ASSERT_NE(s.values.data(), nullptr);
        s.fillStack(img.get());
        ASSERT_EQ(s.status, 0);
        for (int p = 0; p < 5; ++p) {
            const int frame = 2 + 4 - p;
            // Voxel 0: pixels (1..2, 2..3), mean 100 f + 25 + 1.5; voxel 1: (3..4, 2..3).
            EXPECT_FLOAT_EQ(s.values.plane(p)[0], float(100 * frame + 26.5)) << type << " plane " << p;
            EXPECT_FLOAT_EQ(s.values.plane(p)[1], float(100 * frame + 28.5)) << type << " plane " << p;
            EXPECT_EQ(s.particles.volume.plane(p)[0], frame >= 3 ? 1 : 0) << "226.5 x 4 is below 250 x 4";
        }

        // Along-time masks classify for themselves: the mask stays zero.
        StackSurfaceSettings sd;
        sd.sdMode = 1;
        StackSurfaceRun sdRun(sd, false, 2, 1, 5, 2);
        EachStackSurface t(&sdRun);
        t.setup(0, 0.0f, -1);
        t.fillStack(img.get());
        ASSERT_EQ(t.status, 0);
        for (int p = 0; p < 5; ++p)
            EXPECT_EQ(t.particles.volume.plane(p)[0], 0) << "plane " << p;
        EXPECT_FLOAT_EQ(t.values.plane(0)[0], 600.0f);

        // A region past the image is refused, not read outside it.
        StackSurfaceRun wide(settings, false, 6, 1, 1, 0);
        wide.left = 1;
        EachStackSurface u(&wide);
        u.setup(0, 0.0f, -1);
        u.fillStack(img.get());
        EXPECT_EQ(u.status, 256);
    }
}

// Without a value cube (no step needs one) the threshold mask is still written.
TEST(StackFill, WithoutValuesOnlyTheMask)
{
    auto img = fillSeries(BioImage::kPixelU16, 2);
    StackSurfaceSettings settings;
    settings.simple = true;
    StackSurfaceRun run(settings, false, 6, 4, 2, 0);
    run.method = 0;
    EachStackSurface s(&run);
    s.setup(0, 130.0f, -1);
    ASSERT_EQ(s.values.data(), nullptr);
    s.fillStack(img.get());
    ASSERT_EQ(s.status, 0);
    // Plane 0 is frame 1 (values 100 ... 135), plane 1 frame 0 (all below).
    EXPECT_EQ(s.particles.volume.plane(0)[3 * 6 + 0], 1);   // 130
    EXPECT_EQ(s.particles.volume.plane(0)[2 * 6 + 5], 0);   // 125
    EXPECT_EQ(s.particles.volume.plane(1)[3 * 6 + 5], 0);
}

// The analysis from the view's region and steps: the volume is the region in whole cells.
TEST(StackFill, TheViewsRegionAndStepsSizeTheVolume)
{
    auto img = fillSeries(BioImage::kPixelU16, 3);
    StackSurfaceSettings settings;
    settings.particleTableOn = true;
    StackSurfaceViewState view;
    view.thresholds = {0};
    view.region = rectT<int>(1, 1, 5, 3);   // 5 x 3 pixels: 2 x 1 cells of 2 x 2
    view.step[0] = 2;
    view.step[1] = 2;
    view.firstPlane = 1;
    view.planeCount = 2;
    std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(img.get(), settings, view);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_NE(r[0].run, nullptr);
    EXPECT_EQ(r[0].run->width, 2);
    EXPECT_EQ(r[0].run->height, 1);
    EXPECT_EQ(r[0].run->planes, 2);
    EXPECT_EQ(r[0].run->firstFrame, 1);
    EXPECT_EQ(r[0].run->left, 1);
    EXPECT_EQ(r[0].run->top, 1);
    // An empty region stands for the whole image.
    StackSurfaceViewState whole;
    whole.thresholds = {0};
    r = analyzeStackSurfaces(img.get(), settings, whole);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].run->width, 6);
    EXPECT_EQ(r[0].run->height, 4);
    EXPECT_EQ(r[0].run->planes, 3);
}

// The fill reads the planes as the view draws them, with the image's corrections: a box-mean
// filter spreads a single bright pixel to its neighbours.
TEST(StackFill, ReadsTheCorrectedPlanes)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 6, 6, 1, 1, 1,
                                 [](SeqImageOnDisk* im) {
                                     static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0))[3 * 6 + 3] = 900;
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    StackSurfaceSettings settings;
    settings.particleTableOn = true;
    for (const int filter : {0, 2}) {
        img->correction.filterMode = filter;
        img->deformCorrect.markStale();
        StackSurfaceRun run(settings, false, 6, 6, 1, 0);
        EachStackSurface s(&run);
        s.setup(0, 50.0f, -1);
        s.fillStack(img.get());
        ASSERT_EQ(s.status, 0);
        const float* v = s.values.plane(0);
        if (filter == 0) {
            EXPECT_FLOAT_EQ(v[3 * 6 + 3], 900.0f);
            EXPECT_FLOAT_EQ(v[3 * 6 + 2], 0.0f);
        } else {
            EXPECT_LT(v[3 * 6 + 3], 900.0f) << "the box mean";
            EXPECT_GT(v[3 * 6 + 2], 0.0f) << "the neighbour gets its share";
            EXPECT_EQ(s.particles.volume.plane(0)[3 * 6 + 2], v[3 * 6 + 2] >= 50.0f ? 1 : 0);
        }
    }
}

// A z reconstruction reads every z plane on its own, even while the image combines z planes in
// batches for its display; the batches are the image's again after the fill.
TEST(StackFill, AZReconstructionReadsSinglePlanesAndKeepsTheImagesBatches)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 4, 1, 1, 4,
                                 [](SeqImageOnDisk* im) {
                                     for (int z = 0; z < 4; ++z)
                                         std::fill_n(static_cast<uint16_t*>(im->rawDataPtr(0, 0, z)), 16,
                                                     uint16_t(100 * (z + 1)));
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    for (const bool max : {false, true}) {
        img->correction.zBatchMax = max;
        img->correction.zBatchN = 2;
        img->deformCorrect.markStale();
        const auto* batched = static_cast<const uint16_t*>(img->frameData(0, 0, 0, 1, 0, false, nullptr));
        ASSERT_NE(batched, nullptr);
        const uint16_t shown = batched[0];
        StackSurfaceSettings settings;
        settings.particleTableOn = true;
        StackSurfaceRun run(settings, true, 4, 4, 3, 1);   // z planes 1 to 3
        EachStackSurface s(&run);
        s.setup(0, 250.0f, -1);
        s.fillStack(img.get());
        ASSERT_EQ(s.status, 0);
        // Plane 0 is z plane 3, plane 2 z plane 1.
        EXPECT_FLOAT_EQ(s.values.plane(0)[0], 400.0f) << max;
        EXPECT_FLOAT_EQ(s.values.plane(1)[5], 300.0f) << max;
        EXPECT_FLOAT_EQ(s.values.plane(2)[15], 200.0f) << max;
        EXPECT_EQ(s.particles.volume.plane(2)[0], 0) << "200 is below 250";
        EXPECT_EQ(s.particles.volume.plane(1)[0], 1);
        EXPECT_EQ(img->correction.zBatchMax, max);
        EXPECT_EQ(img->correction.zBatchN, 2);
        EXPECT_NE(float(shown), 200.0f) << "the display's plane 1 is a batch, not the plane itself";
    }
}
