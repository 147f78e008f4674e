#include "view3d/StackSurface.h"
#include "view3d/StackSurfaceMesh.h"
#include "view3d/StackSurfaceBrowser.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace view3d;

namespace {

struct Volume {
    StackSurfaceSettings settings;
    StackSurfaceRun run;
    EachStackSurface surface;
    Volume(int w, int h, int p, bool zStack = false, StackSurfaceSettings s = {})
        : settings(s), run(settings, zStack, w, h, p, 0), surface(&run)
    {
    }
    void setup(int32_t selected = -1)
    {
        surface.setup(0, 0.0f, selected);
        ASSERT_EQ(surface.status, 0);
    }
    unsigned char& mask(int x, int y, int z) { return *surface.particles.volume.at(x, y, z); }
    float& value(int x, int y, int z) { return *surface.values.at(x, y, z); }
};

std::string pythonOutput(const std::string& script)
{
    std::string out;
    return ::runPython("-", script, &out) ? out : std::string();
}

template <class T>
void writeRaw(const std::string& path, const T* data, size_t count)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(count * sizeof(T)));
}

template <class T>
std::vector<T> readRaw(const std::string& path, size_t count)
{
    std::vector<T> v(count);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(v.data()), std::streamsize(count * sizeof(T)));
    return v;
}

} // namespace

// The 6-connected labelling partitions the mask exactly as scipy.ndimage.label does with the
// face-neighbour structure: every particle is one scipy label, whole, and the counts agree.
TEST(StackSurface, LabellingMatchesScipy)
{
    const int W = 41, H = 29, P = 13;
    Volume v(W, H, P);
    v.setup();
    std::mt19937 rng(7);
    std::bernoulli_distribution on(0.3);
    for (int64_t i = 0; i < v.surface.particles.volume.count(); ++i)
        v.surface.particles.volume.data()[i] = on(rng) ? 1 : 0;
    const std::string in = std::string(QV_BINARY_DIR) + "/stack_label_in.raw";
    const std::string out = std::string(QV_BINARY_DIR) + "/stack_label_out.raw";
    writeRaw(in, v.surface.particles.volume.data(), size_t(W * H * P));
    const std::string result = pythonOutput(
        "import numpy as np\nfrom scipy import ndimage\n"
        "m = np.fromfile('" + in + "', dtype=np.uint8).reshape(" + std::to_string(P) + "," + std::to_string(H) + "," +
            std::to_string(W) + ")\n"
        "lab, n = ndimage.label(m, structure=ndimage.generate_binary_structure(3, 1))\n"
        "lab.astype(np.int32).tofile('" + out + "')\nprint(n)\n");
    ASSERT_FALSE(result.empty()) << "scipy must be installed for /usr/bin/python3";
    const int scipyCount = std::stoi(result);
    const std::vector<int32_t> labels = readRaw<int32_t>(out, size_t(W * H * P));
    std::vector<int64_t> labelSize(size_t(scipyCount) + 1, 0);
    for (int32_t l : labels)
        ++labelSize[size_t(l)];

    v.surface.labelParticles();
    ASSERT_EQ(v.surface.status, 0);
    ASSERT_EQ(v.surface.particleCount, scipyCount);
    std::vector<bool> seen(size_t(scipyCount) + 1, false);
    int32_t previous = INT32_MAX;
    for (int32_t i = 0; i < v.surface.particleCount; ++i) {
        const ParticleAnalysis::Record r = v.surface.particles.particles[size_t(i)];
        EXPECT_LE(r.count, previous) << "largest first";
        previous = r.count;
        const int32_t l = labels[size_t((int64_t(r.z) * H + r.y) * W + r.x)];
        ASSERT_GT(l, 0);
        EXPECT_FALSE(seen[size_t(l)]) << "two particles share scipy label " << l;
        seen[size_t(l)] = true;
        EXPECT_EQ(r.count, labelSize[size_t(l)]);
        std::vector<ParticleAnalysis::Record> voxels;
        uint32_t n = 0;
        ASSERT_EQ(v.surface.particles.floodFill(r.x, r.y, r.z, &n, 2, 3, &voxels), 0);
        for (const auto& q : voxels)
            ASSERT_EQ(labels[size_t((int64_t(q.z) * H + q.y) * W + q.x)], l);
    }
}

TEST(StackSurface, LabellingStatusForEmptyAndFullVolumes)
{
    struct Case {
        uint8_t fill;
        int64_t status;
    } cases[] = {{0, EachStackSurface::kNoParticle}, {1, EachStackSurface::kOneParticleEverywhere}};
    for (const Case& c : cases) {
        Volume v(5, 4, 3);
        v.setup();
        std::fill(v.surface.particles.volume.data(), v.surface.particles.volume.data() + 60, c.fill);
        v.surface.labelParticles();
        EXPECT_EQ(v.surface.status, c.status);
        std::vector<StackSurfaceInfo> rows(3);
        v.surface.analyzeParticles(&rows);
        EXPECT_EQ(rows.size(), 3u) << "a step after a failed one does nothing";
    }
}

TEST(StackSurface, AnalysisStopsAtTheFirstParticleBelowTheMinimumAndClearsTheRest)
{
    Volume v(30, 5, 3);
    v.run.minParticleSize = 10;
    v.setup();
    auto bar = [&](int x0, int n, int y) {
        for (int i = 0; i < n; ++i)
            v.mask(x0 + i, y, 1) = 1;
    };
    bar(0, 12, 0);
    bar(0, 9, 2);
    bar(15, 11, 2);
    bar(0, 5, 4);
    v.surface.labelParticles();
    ASSERT_EQ(v.surface.particleCount, 4);
    std::vector<StackSurfaceInfo> rows;
    v.surface.analyzeParticles(&rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].voxels, 12);
    EXPECT_EQ(rows[1].voxels, 11);
    EXPECT_EQ(v.mask(0, 0, 1), 1);
    EXPECT_EQ(v.mask(15, 2, 1), 1);
    EXPECT_EQ(v.mask(0, 2, 1), 0) << "the 9-voxel particle leaves the mask";
    EXPECT_EQ(v.mask(0, 4, 1), 0);
}

TEST(StackSurface, ParticleLimitAndSelectedParticleMark)
{
    Volume v(20, 3, 1);
    v.run.limitParticles = true;
    v.run.maxParticles = 2;
    v.setup(1);
    for (int i = 0; i < 3; ++i)
        for (int x = 0; x <= 4 - i; ++x)
            v.mask(x + 6 * i, 1, 0) = 1;   // particles of 5, 4 and 3 voxels
    v.surface.labelParticles();
    EXPECT_EQ(v.surface.particleCount, 2);
    v.surface.analyzeParticles(nullptr);
    EXPECT_EQ(v.mask(0, 1, 0), 1);
    EXPECT_EQ(v.mask(6, 1, 0), 0x81) << "the selected particle keeps the keep bit";
    EXPECT_EQ(v.mask(12, 1, 0), 0) << "beyond the limit";
}

// Particles past the 30th used to take the 30th's value and merge with it: labels are 16-bit.
TEST(StackSurface, LabelsKeepParticlesPastTheThirtiethApart)
{
    // 35 single voxels, all of size 1; equal sizes keep scan order.
    Volume v(70, 1, 1);
    ASSERT_EQ(v.run.method, 1);
    v.setup();
    for (int i = 0; i < 35; ++i)
        v.mask(2 * i, 0, 0) = 1;
    v.surface.labelParticles();
    v.surface.analyzeParticles(nullptr);
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(*v.surface.labels.at(2 * i, 0, 0), i + 1) << i;
    EXPECT_EQ(*v.surface.labels.at(1, 0, 0), 0);
    // Colours repeat every 30 particles.
    EXPECT_EQ(particleColourIndex(30), 30);
    EXPECT_EQ(particleColourIndex(31), 1);
    EXPECT_EQ(particleColourIndex(0), 0);
}

TEST(StackSurface, ShortTableCutsAtHalfMaximum)
{
    StackSurfaceSettings s;
    s.particleTableOn = true;
    s.simple = false;
    struct Case {
        const char* name;
        std::vector<float> values;
        int64_t kept;
        int topX;
    } cases[] = {
        {"equal values keep every voxel, the first is the top", {5, 5, 5, 5}, 4, 0},
        {"a ramp keeps its upper half", {1, 2, 3, 4, 5}, 3, 4},
        {"first largest value is the top", {2, 9, 9, 1}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Volume v(8, 1, 1, false, s);
        ASSERT_EQ(v.run.method, 0);
        v.setup();
        for (size_t i = 0; i < c.values.size(); ++i) {
            v.mask(int(i), 0, 0) = 1;
            v.value(int(i), 0, 0) = c.values[i];
        }
        v.surface.labelParticles();
        std::vector<StackSurfaceInfo> rows;
        v.surface.analyzeParticles(&rows);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].voxels, c.kept);
        EXPECT_EQ(rows[0].topX, c.topX);
        EXPECT_EQ(v.surface.particles.particles[0].x, c.topX);
        int64_t inMask = 0;
        for (int x = 0; x < 8; ++x)
            inMask += v.mask(x, 0, 0) != 0;
        EXPECT_EQ(inMask, c.kept);
    }
}

TEST(StackSurface, EachFrameMaskUsesNonZeroStatisticsOfThePlane)
{
    StackSurfaceSettings s;
    s.sdMode = 2;
    s.sdFactor = 1.0f;
    Volume v(4, 1, 2, false, s);
    v.setup();
    // Plane 0: non-zero values 2, 4, 6 -> mean 4, population SD sqrt(8/3); threshold 5.633.
    const float p0[] = {0, 2, 4, 6};
    for (int x = 0; x < 4; ++x) {
        v.value(x, 0, 0) = p0[x];
        v.value(x, 0, 1) = 0;
        v.mask(x, 0, 1) = 1;
    }
    v.surface.maskBySD();
    EXPECT_EQ(v.mask(0, 0, 0), 0);
    EXPECT_EQ(v.mask(2, 0, 0), 0);
    EXPECT_EQ(v.mask(3, 0, 0), 1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(v.mask(x, 0, 1), 0) << "a plane without non-zero values is all 0";
}

TEST(StackSurface, AlongTimeMaskNeverTakesAPixelWithAZero)
{
    StackSurfaceSettings s;
    s.sdMode = 1;
    s.sdFactor = 1.0f;
    Volume v(2, 1, 4, false, s);
    v.setup();
    // Pixel 0: 1, 1, 1, 9 -> mean 3, SD sqrt(27) = 5.196, threshold 8.196: only 9 passes.
    // Pixel 1: the same with one zero: never masked.
    const float a[] = {1, 1, 1, 9}, b[] = {0, 1, 1, 900};
    for (int p = 0; p < 4; ++p) {
        v.value(0, 0, p) = a[p];
        v.value(1, 0, p) = b[p];
    }
    v.surface.maskBySD();
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(v.mask(0, 0, p), p == 3 ? 1 : 0);
        EXPECT_EQ(v.mask(1, 0, p), 0);
    }
}

TEST(StackSurface, ZStackForcesTheLongTableWithoutTimeMasks)
{
    StackSurfaceSettings s;
    s.particleTableOn = true;
    s.simple = false;
    s.sdMode = 1;
    s.timeWindowOn = true;
    StackSurfaceRun z(s, true, -10, 8, 5, 0);
    EXPECT_TRUE(s.simple) << "the view is told";
    EXPECT_FALSE(z.particleTable);
    EXPECT_FALSE(z.sdAlongTime);
    EXPECT_FALSE(z.timeWindow);
    EXPECT_EQ(z.width, 10);
    EXPECT_EQ(z.method, 1);

    struct Case {
        int sdMode;
        bool table, simple;
        int method;
    } cases[] = {{0, false, false, 1}, {2, false, false, 0}, {1, false, false, 0}, {0, true, false, 0}, {0, true, true, 1}};
    for (const Case& c : cases) {
        StackSurfaceSettings t;
        t.sdMode = c.sdMode;
        t.particleTableOn = c.table;
        t.simple = c.simple;
        EXPECT_EQ(StackSurfaceRun(t, false, 4, 4, 4, 0).method, c.method) << c.sdMode << c.table << c.simple;
    }
}

// The windowed regression against numpy's least-squares lines, pixel by pixel: the window of
// each plane, the two fits, the residual and the mask.
TEST(StackSurface, WindowedRegressionMatchesNumpy)
{
    StackSurfaceSettings s;
    s.sdMode = 1;
    s.timeWindowOn = true;
    s.windowFrames = 5;
    s.sdFactor = 0.8f;
    s.showSdStack = true;
    const int W = 6, H = 3, P = 11;
    Volume v(W, H, P, false, s);
    v.run.planeTimes.resize(P);
    for (int p = 0; p < P; ++p)
        v.run.planeTimes[size_t(p)] = 0.5 * p + 0.01 * p * p;
    v.setup();
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0, 1);
    for (int64_t i = 0; i < v.surface.values.count(); ++i)
        v.surface.values.data()[i] = 10 + noise(rng) + (i % 17 == 0 ? 6.0f : 0.0f);
    const std::string in = std::string(QV_BINARY_DIR) + "/stack_window_in.raw";
    const std::string out = std::string(QV_BINARY_DIR) + "/stack_window_out.raw";
    writeRaw(in, v.surface.values.data(), size_t(W * H * P));
    std::string times = "t = np.array([";
    for (double t : v.run.planeTimes)
        times += std::to_string(t) + ",";
    times += "])\n";
    const std::string result = pythonOutput(
        "import numpy as np\n" + times +
        "v = np.fromfile('" + in + "', dtype=np.float32).astype(np.float64).reshape(" + std::to_string(P) + ", -1)\n"
        "P, n, W, k = v.shape[0], v.shape[1], 5, 0.8\n"
        "res = np.zeros((P, n)); mask = np.zeros((P, n))\n"
        "for p in range(P):\n"
        "  s = max(0, p - W + 1)\n"
        "  tt = t[s:s + W]\n"
        "  for i in range(n):\n"
        "    y = v[s:s + W, i]\n"
        "    b, a = np.polyfit(tt, y, 1)\n"
        "    s1 = np.sqrt(np.sum((y - (a + b * tt)) ** 2) / (W - 2))\n"
        "    keep = y < a + b * tt + k * s1\n"
        "    if keep.sum() < 3: continue\n"
        "    b2, a2 = np.polyfit(tt[keep], y[keep], 1)\n"
        "    s2 = np.sqrt(np.sum((y[keep] - (a2 + b2 * tt[keep])) ** 2) / (keep.sum() - 2))\n"
        "    r = v[p, i] - (a2 + b2 * t[p])\n"
        "    res[p, i] = r; mask[p, i] = 1 if r > k * s2 else 0\n"
        "np.concatenate([res.ravel(), mask.ravel()]).tofile('" + out + "')\nprint('ok')\n");
    ASSERT_FALSE(result.empty()) << "numpy must be installed for /usr/bin/python3";
    const std::vector<double> ref = readRaw<double>(out, size_t(2 * W * H * P));
    v.surface.maskBySD();
    ASSERT_EQ(v.surface.status, 0);
    ASSERT_TRUE(v.surface.sdResiduals.data());
    int masked = 0;
    for (int64_t i = 0; i < int64_t(W * H * P); ++i) {
        EXPECT_NEAR(v.surface.sdResiduals.data()[i], ref[size_t(i)], 1e-4) << i;
        EXPECT_EQ(v.surface.particles.volume.data()[i], ref[size_t(W * H * P + i)]) << i;
        masked += v.surface.particles.volume.data()[i];
    }
    EXPECT_GT(masked, 0);
}

TEST(StackSurface, WindowedRegressionWithoutTimesOrPlanes)
{
    StackSurfaceSettings s;
    s.sdMode = 1;
    s.timeWindowOn = true;
    s.windowFrames = 50;   // more than the planes: the window is every plane
    s.showSdStack = true;
    {
        SCOPED_TRACE("equal times: every voxel 0 with residual 0");
        Volume v(2, 2, 6, false, s);
        v.run.planeTimes.assign(6, 0.0);
        v.setup();
        for (int64_t i = 0; i < v.surface.values.count(); ++i) {
            v.surface.values.data()[i] = float(i * i % 7);
            v.surface.particles.volume.data()[i] = 1;
        }
        v.surface.maskBySD();
        for (int64_t i = 0; i < v.surface.values.count(); ++i) {
            EXPECT_EQ(v.surface.particles.volume.data()[i], 0);
            EXPECT_EQ(v.surface.sdResiduals.data()[i], 0.0f);
        }
    }
    {
        SCOPED_TRACE("two planes: the mask stays as it was");
        Volume v(2, 2, 2, false, s);
        v.setup();
        v.surface.values.data()[0] = 5;
        v.surface.particles.volume.data()[3] = 1;
        v.surface.maskBySD();
        EXPECT_EQ(v.surface.particles.volume.data()[3], 1);
        EXPECT_FALSE(v.surface.sdResiduals.data());
    }
}

// A voxel whose value never changes has no scatter and nothing above its trend, whatever the
// frame times: its fits meet no rounding (every frame 0, residual exactly 0). A flat pixel with
// one raised frame is marked there alone, its other frames exactly on the refitted level.
// Fitted from raw sums, the line of a flat pixel came out tilted by rounding, and at such times
// its own frames stood a hair above a scatter of a hair: they were marked.
TEST(StackSurface, FlatVoxelsAreNeverAboveTheirTrend)
{
    struct Case {
        double start, step;
        int window;
        float factor;
        int raised;   // the plane raised by 100 in the second row, or -1
    };
    const float levels[] = {0.0f, 5.0f, 123.0f, 1000.5f, 4095.0f, 0.1f};
    const int W = 6, P = 10;
    for (const Case c : {Case{0.0, 0.1, 4, 1.0f, -1}, Case{3.3, 0.1, 5, 0.5f, -1}, Case{0.0, 0.033, 7, 1.0f, -1},
                         Case{0.0, 0.1, 10, 2.0f, 9}, Case{3.3, 1.0 / 30, 10, 2.0f, 9}}) {
        SCOPED_TRACE(::testing::Message() << "times " << c.start << " + " << c.step << " p, window " << c.window
                                          << ", factor " << c.factor);
        StackSurfaceSettings s;
        s.sdMode = 1;
        s.timeWindowOn = true;
        s.windowFrames = c.window;
        s.sdFactor = c.factor;
        s.showSdStack = true;
        Volume v(W, 2, P, false, s);
        v.run.planeTimes.resize(P);
        for (int p = 0; p < P; ++p)
            v.run.planeTimes[size_t(p)] = c.start + c.step * p;
        v.setup();
        for (int p = 0; p < P; ++p)
            for (int x = 0; x < W; ++x) {
                v.value(x, 0, p) = levels[x];
                v.value(x, 1, p) = levels[x] + (p == c.raised ? 100.0f : 0.0f);
            }
        v.surface.maskBySD();
        ASSERT_EQ(v.surface.status, 0);
        ASSERT_TRUE(v.surface.sdResiduals.data());
        for (int p = 0; p < P; ++p)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < W; ++x) {
                    const bool raised = y == 1 && p == c.raised;
                    EXPECT_EQ(v.mask(x, y, p), raised ? 1 : 0) << "level " << levels[x] << " row " << y << " plane " << p;
                    const float r = *v.surface.sdResiduals.at(x, y, p);
                    if (raised)
                        EXPECT_NEAR(r, 100.0f, 1e-3f) << "level " << levels[x];
                    else
                        EXPECT_EQ(r, 0.0f) << "level " << levels[x] << " row " << y << " plane " << p;
                }
    }
}

TEST(StackSurface, FaceMarksAndBorders)
{
    Volume v(5, 5, 5);
    v.setup();
    v.mask(2, 2, 2) = 0x81;
    v.mask(3, 2, 2) = 1;
    v.mask(0, 2, 2) = 1;      // border voxel
    v.surface.markFaces();
    EXPECT_EQ(v.mask(2, 2, 2), 0x80 | 1 | 0x02 | 0x08 | 0x10 | 0x20 | 0x40);
    EXPECT_EQ(v.mask(3, 2, 2), 1 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40);
    EXPECT_EQ(v.mask(0, 2, 2), 1) << "border voxels keep their value";
}

TEST(StackSurface, PlaneFitInViewCoordinates)
{
    Volume v(8, 6, 10);
    v.run.fitPlaneOn = true;
    v.setup();
    // Voxels on z = 1 + x - 0.5 y (y even), every x, y below the plane's range.
    for (int y = 0; y < 6; y += 2)
        for (int x = 0; x < 5; ++x)
            v.mask(x, y, 1 + x - y / 2 + 2) = 1;
    v.surface.xMap = AxisMap{0, 8, 0.0, 1.0};
    v.surface.yMap = AxisMap{0, 6, 0.0, 1.0};
    v.surface.zMap = AxisMap{0, 10, 0.0, 1.0};
    ASSERT_TRUE(v.surface.fitPlane());
    // z = 3 + x - 0.5 y in voxels; x0 = y0 = z0 = 0, x1 = 8, y1 = 6, z1 = 10.
    EXPECT_NEAR(v.surface.fit[0], 0.3, 1e-12);
    EXPECT_NEAR(v.surface.fit[1], 0.8, 1e-12);
    EXPECT_NEAR(v.surface.fit[2], -0.3, 1e-12);

    Volume line(8, 6, 10);
    line.run.fitPlaneOn = true;
    line.setup();
    for (int x = 0; x < 5; ++x)
        line.mask(x, 0, x) = 1;
    EXPECT_FALSE(line.surface.fitPlane()) << "voxels on one line fit no plane";
    EXPECT_EQ(line.surface.fit[0], 0.0);
    EXPECT_FALSE(line.surface.planeFitted);
    EXPECT_TRUE(v.surface.planeFitted);
}

TEST(StackSurface, AxisMapAndTableText)
{
    EXPECT_EQ((AxisMap{3, 100, 0.25, 0.5}.voxelIndex(0.5)), 53);
    EXPECT_EQ((AxisMap{3, 100, 0.25, 0.0}.voxelIndex(0.5)), 3);
    EXPECT_EQ((AxisMap{0, 100, 0.0, 1e-300}.voxelIndex(1.0)), INT64_MAX) << "saturates";

    StackSurfaceSettings s;
    s.sdMode = 1;
    s.timeWindowOn = true;
    s.windowFrames = 7;
    s.sdFactor = 2.5f;
    StackSurfaceRun run(s, false, 4, 4, 4, 0);
    EXPECT_EQ(particleTableTitle(run, "cells.tif"),
              "3D particle analysis (cells.tif) (complex method) (mask pixels under 2.500000 x sd along time axis) "
              "use time window and line regression (time window: 7 frames)\n");
    const QString h = particleTableHeader(false, -1);
    EXPECT_TRUE(h.startsWith("particle ID\tstart time[ms]\tduration[ms]\ttime to top pixel[ms]"));
    EXPECT_FALSE(h.contains("%s"));
    EXPECT_TRUE(particleTableHeader(true, 9).contains("start time[]"));
    EXPECT_EQ(timeUnitsPerSecond(1), 1.0 / 60);
}

namespace {

// One particle over four frames of a 5 x 5 time series, frames 0.1 s apart (plane p holds frame
// 3 - p): frame 0 value 10 at (2, 2); frame 1 30; frame 2 50 at (2, 2) and 30 at (3, 2); frame
// 3 20. The table lines are collected as they are written.
struct TableVolume {
    StackSurfaceSettings settings;
    std::unique_ptr<StackSurfaceRun> run;
    std::unique_ptr<EachStackSurface> surface;
    std::vector<std::pair<QString, bool>> lines;
    explicit TableVolume(bool simple, int32_t scaleX = 1, float threshold = 0.0f)
    {
        settings.particleTableOn = true;
        settings.simple = simple;
        run = std::make_unique<StackSurfaceRun>(settings, false, 5, 5, 4, 0);
        run->planeTimes = {0.3, 0.2, 0.1, 0.0};
        run->sourceName = "cells";
        run->timeUnitCode = -1;   // ms
        run->scaleX = scaleX;
        run->log = [this](const QString& t, bool front) { lines.emplace_back(t, front); };
        surface = std::make_unique<EachStackSurface>(run.get());
        surface->setup(0, threshold, -1);
        EXPECT_EQ(surface->status, 0);
        const struct { int x, plane; float v; } voxels[] = {{2, 3, 10}, {2, 2, 30}, {2, 1, 50}, {3, 1, 30}, {2, 0, 20}};
        for (const auto& v : voxels) {
            *surface->particles.volume.at(v.x, 2, v.plane) = 1;
            *surface->values.at(v.x, 2, v.plane) = v.v;
        }
        surface->labelParticles();
        EXPECT_EQ(surface->status, 0);
    }
};

} // namespace

// The long table's row against the statistics worked by hand: start, end and peak centres by
// pixel and by signal, the half-maximum spans around each peak.
TEST(StackSurface, LongTableRowFromTheParticleStatistics)
{
    TableVolume v(true);
    std::vector<StackSurfaceInfo> rows;
    v.surface->analyzeParticles(&rows);
    ASSERT_EQ(rows.size(), 1u);
    const ParticleStatistics& s = rows[0].stats;
    ASSERT_EQ(s.frames.size(), 4u);
    EXPECT_DOUBLE_EQ(s.frames[2].signalX, 190.0 / 80.0);
    ASSERT_EQ(v.lines.size(), 3u);
    EXPECT_TRUE(v.lines[0].second);   // the title brings the Log to the front, the rest not
    EXPECT_TRUE(v.lines[0].first.startsWith("3D particle analysis (cells) (simple method)"));
    EXPECT_FALSE(v.lines[1].second);
    EXPECT_TRUE(v.lines[1].first.startsWith("particle ID\tstart time[ms]\tcenter x at start time (pixel)"));
    EXPECT_FALSE(v.lines[2].second);
    // Centres with one decimal; the signal rises to half its peak (40) between frames 1 and 2.
    EXPECT_EQ(v.lines[2].first, "1\t0\t2.0\t2.0\t2.0\t2.0\t2.0\t2.0\t2.0\t2.0\t300\t5\t200\t2.5\t2.0\t2\t200\t100\t140\t200\t"
                                "2.4\t2.0\t80\t100\t0\n");
    EXPECT_EQ(v.lines[2].first.count('\t'), v.lines[1].first.count('\t'));
}

// A particle whose every voxel lies below the threshold has no positive signal, so no frame is
// its signal peak: its signal-peak fields used to be read from a frame chosen by default.
TEST(StackSurface, WithoutAPositiveSignalTheSignalPeakFieldsShowADash)
{
    TableVolume v(true, 1, 100.0f);
    std::vector<StackSurfaceInfo> rows;
    v.surface->analyzeParticles(&rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].stats.signalPeak);
    ASSERT_EQ(v.lines.size(), 3u);
    const QString& row = v.lines[2].first;
    EXPECT_TRUE(row.endsWith("\t-\t-\t-\t-\t-\t-\n")) << row.toStdString();
    EXPECT_TRUE(row.startsWith("1\t0\t2.0\t2.0\t")) << row.toStdString();
    EXPECT_EQ(row.count('\t'), v.lines[1].first.count('\t'));
    EXPECT_FALSE(row.contains("nan"));
}

// The peak and half-maximum times of the long table: of equal peaks the later frame is the peak;
// half of an odd peak count is rounded down; before the peak the time is taken from the frame
// just before the earliest one at or above half, after it from the latest one at or above half.
// They were read from the run of frames around the peak, the earlier of equal peaks winning.
TEST(StackSurface, PeakAndHalfMaximumTimesOfTheLongTable)
{
    const struct {
        int counts[4];          // voxels of frames 0 .. 3, 100 ms apart
        int peak;               // frame of the pixel-count peak
        double before, after;   // half max times before and after it, ms
    } cases[] = {
        {{4, 10, 6, 2}, 1, 100, 100},   // half 5: frames 1 and 2
        {{3, 5, 5, 1}, 2, 200, 0},      // equal peaks; at or above half from the first frame on
        {{2, 8, 1, 5}, 1, 100, 200},    // below half in frame 2, at or above it again in frame 3
        {{1, 2, 5, 2}, 2, 200, 100},    // half of 5 is 2
    };
    for (const auto& c : cases) {
        StackSurfaceSettings settings;
        settings.particleTableOn = true;
        settings.simple = true;
        StackSurfaceRun run(settings, false, 12, 5, 4, 0);
        run.planeTimes = {0.3, 0.2, 0.1, 0.0};
        run.timeUnitCode = -1;   // ms
        std::vector<QString> lines;
        run.log = [&lines](const QString& t, bool) { lines.push_back(t); };
        EachStackSurface surface(&run);
        surface.setup(0, 0.0f, -1);
        ASSERT_EQ(surface.status, 0);
        // Frame f lies in plane 3 - f; its voxels in row 2 from column 0, each of value 10.
        for (int f = 0; f < 4; ++f)
            for (int x = 0; x < c.counts[f]; ++x) {
                *surface.particles.volume.at(x, 2, 3 - f) = 1;
                *surface.values.at(x, 2, 3 - f) = 10;
            }
        surface.labelParticles();
        ASSERT_EQ(surface.status, 0);
        std::vector<StackSurfaceInfo> rows;
        surface.analyzeParticles(&rows);
        ASSERT_EQ(rows.size(), 1u) << c.counts[0];
        const ParticleStatistics& s = rows[0].stats;
        EXPECT_EQ(s.peakPixelFrame, size_t(c.peak)) << c.counts[0];
        EXPECT_DOUBLE_EQ(s.halfBeforePixel, c.before) << c.counts[0];
        EXPECT_DOUBLE_EQ(s.halfAfterPixel, c.after) << c.counts[0];
        // The signal is ten times the count, so it peaks in the same frame; its half is not
        // rounded (2.5 of 5 leaves frames 1 and 3 below half in the last case).
        EXPECT_EQ(s.peakSignalFrame, size_t(c.peak)) << c.counts[0];
        ASSERT_EQ(lines.size(), 3u);
        const QStringList cells = lines[2].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 25);
        EXPECT_EQ(cells[12], QString::number(100 * c.peak)) << "time to peak (pixel)";
        EXPECT_EQ(cells[16], QString::number(c.before));
        EXPECT_EQ(cells[17], QString::number(c.after));
    }
}

// The short table: the half maximum (30) drops the 10 and the 20, becomes the threshold of the
// signal, and the top voxel (50, frame 2) gives the time to top and the position (x scaled).
TEST(StackSurface, ShortTableRowAfterTheHalfMaximumCut)
{
    TableVolume v(false, 2);
    std::vector<StackSurfaceInfo> rows;
    v.surface->analyzeParticles(&rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].voxels, 3);
    ASSERT_EQ(v.lines.size(), 3u);
    EXPECT_TRUE(v.lines[0].first.startsWith("3D particle analysis (cells) (complex method)"));
    EXPECT_TRUE(v.lines[1].first.startsWith("particle ID\tstart time[ms]\tduration[ms]\ttime to top pixel[ms]"));
    EXPECT_EQ(v.lines[2].first, "1\t100\t100\t100\t3\t20\t50\t4\t2\t100\t2\t4.0\t2.0\n");
    EXPECT_EQ(v.lines[2].first.count('\t'), v.lines[1].first.count('\t'));
}

// A particle of a single value (a thresholded binary image's) keeps every voxel at the short
// table's half maximum and has no frame of positive signal: the row shows "-" for that frame's
// time and centre and 0 for its pixel count, not the count of the particle's first frame.
TEST(StackSurface, ShortTableRowWithoutAPositiveSignalCountsNoPixelsAtTheSignalTop)
{
    StackSurfaceSettings settings;
    settings.particleTableOn = true;
    settings.simple = false;
    StackSurfaceRun run(settings, false, 5, 5, 4, 0);
    run.planeTimes = {0.3, 0.2, 0.1, 0.0};   // frame f at 100 f ms: plane p is frame 3 - p
    run.timeUnitCode = -1;                    // ms
    std::vector<QString> lines;
    run.log = [&lines](const QString& t, bool) { lines.push_back(t); };
    EachStackSurface s(&run);
    s.setup(0, 0.0f, -1);
    ASSERT_EQ(s.status, 0);
    // Frame 0: one voxel; frame 1: two; every one 255.
    for (const auto& [x, plane] : {std::pair{2, 3}, std::pair{2, 2}, std::pair{3, 2}}) {
        *s.particles.volume.at(x, 2, plane) = 1;
        *s.values.at(x, 2, plane) = 255;
    }
    s.labelParticles();
    ASSERT_EQ(s.status, 0);
    std::vector<StackSurfaceInfo> rows;
    s.analyzeParticles(&rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].stats.signalPeak);
    ASSERT_EQ(lines.size(), 3u);
    const QStringList cells = lines[2].trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(cells.size(), 13) << lines[2].toStdString();
    EXPECT_EQ(cells[1], "0");   // start time
    EXPECT_EQ(cells[2], "100");   // duration
    EXPECT_EQ(cells[4], "3");   // total pixel num
    EXPECT_EQ(cells[9], "-");
    EXPECT_EQ(cells[10], "0") << "pixn of top frame of signal-sum";
    EXPECT_EQ(cells[11], "-");
    EXPECT_EQ(cells[12], "-");
}

// No table, no Log lines: the particle table off (and every z-stack) writes nothing.
TEST(StackSurface, NoLinesWithoutTheParticleTable)
{
    StackSurfaceSettings settings;
    settings.particleTableOn = true;
    StackSurfaceRun run(settings, true, 5, 5, 4, 0);
    int lines = 0;
    run.log = [&](const QString&, bool) { ++lines; };
    EachStackSurface s(&run);
    s.setup(0, 0.0f, -1);
    *s.particles.volume.at(2, 2, 2) = 1;
    s.labelParticles();
    s.analyzeParticles(nullptr);
    EXPECT_EQ(lines, 0);
}

// The browser's columns and cells; a volume without a slice spacing used to come out negative.
TEST(StackSurfaceBrowser, ColumnsCellsAndVolumes)
{
    EXPECT_EQ(surfaceBrowserColumns(true), (QStringList{"show", "id", "start[sec]", "duration[sec]"}));
    EXPECT_EQ(surfaceBrowserColumns(false), (QStringList{"show", "id", QString::fromUtf8("vol[\u00b5m\u00b3]")}));
    const int32_t step1[2] = {1, 1}, step2[2] = {2, 1};
    EXPECT_NEAR(particleVolumeUm3(1000, step1, {1, 1}, 0.2, 5, 0.5, 1.0), 20.0, 1e-9);
    // No slice spacing (a single slice, or none stored): the plane spacing in pixels.
    EXPECT_NEAR(particleVolumeUm3(1000, step1, {1, 1}, 0.2, 5, 0.0, 1.0), 8.0, 1e-9);
    EXPECT_NEAR(particleVolumeUm3(1000, step1, {1, 1}, 0.2, 1, 0.5, 2.5), 20.0, 1e-9);
    EXPECT_NEAR(particleVolumeUm3(10, step2, {2, 2}, 1.0, 3, 2.0, 1.0), 10 * 4.0 * 2.0 * 2.0, 1e-9);
    StackSurfaceInfo info;
    info.stats.startTime = 1234.5;   // ms
    info.stats.duration = 250;
    EXPECT_EQ(surfaceBrowserCell("id", 7, info, 0, 1000), "7");
    EXPECT_EQ(surfaceBrowserCell("start[sec]", 7, info, 0, 1000), "1.23");
    EXPECT_EQ(surfaceBrowserCell("duration[sec]", 7, info, 0, 1000), "0.25");
    EXPECT_EQ(surfaceBrowserCell(QString::fromUtf8("vol[\u00b5m\u00b3]"), 7, info, 20.04, 1), "20.0");
    EXPECT_EQ(surfaceBrowserCell("show", 7, info, 0, 1), "");
}

// With the particle table off the simple method still measures each particle, so the browser
// of a time stack shows its start and duration; they came out 0 for every particle. No values
// are kept without the table, so there is no signal and no Log line.
TEST(StackSurface, BrowserTimesWithoutTheParticleTable)
{
    StackSurfaceSettings settings;
    settings.particleTableOn = false;
    settings.simple = true;
    StackSurfaceRun run(settings, false, 5, 5, 4, 0);
    run.planeTimes = {0.3, 0.2, 0.1, 0.0};   // frame f at 100 f ms: plane p is frame 3 - p
    run.timeUnitCode = -1;                    // ms
    int lines = 0;
    run.log = [&](const QString&, bool) { ++lines; };
    EachStackSurface s(&run);
    s.setup(0, 0.0f, -1);
    ASSERT_EQ(s.status, 0);
    // Frames 1 .. 3 (planes 2 .. 0): one voxel, then two, then one.
    for (const auto& [x, plane] : {std::pair{1, 2}, std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 0}})
        *s.particles.volume.at(x, 3, plane) = 1;
    s.labelParticles();
    ASSERT_EQ(s.status, 0);
    std::vector<StackSurfaceInfo> rows;
    s.analyzeParticles(&rows);
    ASSERT_EQ(rows.size(), 1u);
    const ParticleStatistics& st = rows[0].stats;
    ASSERT_EQ(st.frames.size(), 3u);
    EXPECT_DOUBLE_EQ(st.startTime, 100.0);
    EXPECT_DOUBLE_EQ(st.duration, 200.0);
    EXPECT_EQ(st.peakPixelFrame, 1u);
    EXPECT_DOUBLE_EQ(st.frames[1].pixelX, 1.5);
    EXPECT_FALSE(st.signalPeak);
    const double u = timeUnitsPerSecond(run.timeUnitCode);
    EXPECT_EQ(surfaceBrowserCell("start[sec]", 1, rows[0], 0, u), "0.1");
    EXPECT_EQ(surfaceBrowserCell("duration[sec]", 1, rows[0], 0, u), "0.2");
    EXPECT_EQ(lines, 0);
}
