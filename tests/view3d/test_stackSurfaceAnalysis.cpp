// The 3-D view's analysis entry over a real sequence image: the least first stage, channels in
// parallel, the Log lines in order on the calling thread, the plane and the status reports.
#include "sequence/core/SeqImageOffline.h"
#include "view3d/StackSurfaceAnalysis.h"
#include "view3d/StackSurfaceMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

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
    EXPECT_EQ(reports, QStringList{"No particle was found. Check parameters (e.g. threshold)."});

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

TEST(StackSurfaceAnalysis, EveryVoxelInTheMaskIsReported)
{
    auto img = blobSeries();
    StackSurfaceSettings settings;
    StackSurfaceViewState view;
    view.thresholds = {0, 200};
    QStringList reports;
    view.report = [&](const QString& m) { reports << m; };
    std::vector<StackSurfaceChannelResult> r = analyzeStackSurfaces(img.get(), settings, view);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].surface->status, EachStackSurface::kOneParticleEverywhere);
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0], "All pixels were counted as one particle. Check parameters (threshold).");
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
