// The shining-dot rendering: the projection set-up, the splat kernels' footprints, the band
// filter and the parallel render, on small buffers whose results can be worked out by hand.

#include "view3d/shiningDotRender.h"
#include "view3d/storedFrame.h"
#include "sequence/core/SeqImageOffline.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

using namespace shiningdot;

namespace {

// The fast reciprocal is good to about 12 bits: positions of a few buffer pixels are off by
// thousandths, weights by a fraction of a percent.
constexpr float kTol = 0.02f;

// A projection that moves pixel (x, y) of slice z to (x + tx, y + ty) plus z times (zx, zy).
Mat4f shiftProjection(float tx, float ty, float zx = 0, float zy = 0, float tz = 0)
{
    Mat4f F = mat4Identity();
    F.at(2, 0) = zx;
    F.at(2, 1) = zy;
    F.at(2, 2) = 0;
    F.at(3, 0) = tx;
    F.at(3, 1) = ty;
    F.at(3, 2) = tz;
    return F;
}

// Column sums of a buffer.
std::vector<double> columnSums(const FloatPlane& q)
{
    std::vector<double> s(size_t(q.w), 0.0);
    for (int y = 0; y < q.h; ++y)
        for (int x = 0; x < q.w; ++x)
            s[size_t(x)] += q.at(x, y);
    return s;
}

SetupImage squareImage(int side, int slices)
{
    SetupImage img;
    img.fullRect = rectT<int>(0, 0, side, side);
    img.zCount = slices;
    return img;
}

ShiningDotParameters eyeOnAxis(float distance)
{
    ShiningDotParameters p;
    p.setField(kEyeX, "0");
    p.setField(kEyeY, "0");
    p.setField(kEyeZ, QString::number(distance));
    p.setField(kZStackFrom, "1");
    p.setField(kZStackTo, "1000");
    return p;
}

} // namespace

// ---- matrices and set-up --------------------------------------------------------------------

TEST(ShiningDotMatrices, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ)
{
    const Mat4f L = mat4LookAt(mat4Identity(), {0, 0, 100}, {0, 0, 0}, {0, 1, 0});
    const Vec4f c = mat4Apply(L, {0, 0, 0, 1});
    EXPECT_FLOAT_EQ(c.x, 0);
    EXPECT_FLOAT_EQ(c.z, -100);
    const Vec4f r = mat4Apply(L, {5, 7, 0, 1});
    EXPECT_FLOAT_EQ(r.x, 5);
    EXPECT_FLOAT_EQ(r.y, 7);
    // The model matrix is applied first.
    const Mat4f L2 = mat4LookAt(mat4Translate(1, 2, 3), {0, 0, 100}, {0, 0, 0}, {0, 1, 0});
    const Vec4f m = mat4Apply(L2, {0, 0, 0, 1});
    EXPECT_FLOAT_EQ(m.x, 1);
    EXPECT_FLOAT_EQ(m.y, 2);
    EXPECT_FLOAT_EQ(m.z, -97);
    // Degenerate eyes give the zero matrix.
    EXPECT_EQ(mat4LookAt(mat4Identity(), {0, 0, 0}, {0, 0, 0}, {0, 1, 0}), Mat4f{});
    EXPECT_EQ(mat4LookAt(mat4Identity(), {0, 50, 0}, {0, 0, 0}, {0, 1, 0}), Mat4f{});
}

TEST(ShiningDotSetup, BufferSizeFollowsEyeDistanceAndPanelShape)
{
    struct Case {
        double vw, vh;
        float sw, sh;
    } cases[] = {
        // S = 2 x 100 x tan 22.5 / 1.5 = 55.228
        {400, 400, 55.228f, 55.228f},
        {800, 400, 55.228f, 27.614f},   // wide: sw = S
        {400, 800, 27.614f, 55.228f},   // tall: sh = S
    };
    for (const Case& c : cases) {
        SetupResult r;
        ASSERT_EQ(shiningDotSetup(eyeOnAxis(100), squareImage(100, 3), rectT<double>(0, 0, c.vw, c.vh), &r), 0);
        EXPECT_NEAR(r.job.bufferRect.s.x, c.sw, 0.01) << c.vw << "x" << c.vh;
        EXPECT_NEAR(r.job.bufferRect.s.y, c.sh, 0.01);
        EXPECT_NEAR(r.drawFr.s.x, c.sw, 0.01);
        EXPECT_EQ(r.job.bufferWidth(), int(c.sw));
    }
}

// A stored distance of up to 2^31 used to size a buffer of millions of pixels a side.
TEST(ShiningDotSetup, AFarEyeIsCappedByTheViewsPixels)
{
    for (double d : {2147483647.0, 5000.0}) {
        SetupResult r;
        ASSERT_EQ(shiningDotSetup(eyeOnAxis(d), squareImage(100, 3), rectT<double>(0, 0, 800, 400), &r), 0) << d;
        EXPECT_LE(r.job.bufferWidth(), 1600) << d;
        EXPECT_GE(r.job.bufferWidth(), 1599) << d;
        EXPECT_NEAR(double(r.job.bufferRect.s.y) / double(r.job.bufferRect.s.x), 0.5, 1e-3) << d;
    }
}

TEST(ShiningDotSetup, PanelsSplitTheViewAndBinningShrinksTheBuffer)
{
    SetupImage img = squareImage(100, 3);
    img.channelCount = 3;
    img.planesShown = 3;
    SetupResult r;
    ASSERT_EQ(shiningDotSetup(eyeOnAxis(100), img, rectT<double>(10, 0, 1200, 400), &r), 0);
    EXPECT_EQ(r.job.panelCount, 3);
    EXPECT_NEAR(r.job.bufferRect.s.y, 55.228f * 1.0f, 0.01);   // panels 400 x 400
    EXPECT_EQ(r.job.bufferRect.o.x, 10);
    // Merge: one panel over the whole view, still three channels to compute.
    img.dispMode = 5;
    ASSERT_EQ(shiningDotSetup(eyeOnAxis(100), img, rectT<double>(0, 0, 1200, 400), &r), 0);
    EXPECT_EQ(r.job.panelCount, 3);
    EXPECT_NEAR(r.job.bufferRect.s.x, 55.228f, 0.01);
    EXPECT_NEAR(r.job.bufferRect.s.y, 55.228f / 3, 0.01);
    // Six channels side by side: only four are computed.
    img.dispMode = 0;
    img.channelCount = 6;
    img.planesShown = 6;
    ASSERT_EQ(shiningDotSetup(eyeOnAxis(100), img, rectT<double>(0, 0, 600, 100), &r), 0);
    EXPECT_EQ(r.job.panelCount, 4);
    // Binning 2 and 0.5 micrometre pixels: S / (2 x 0.5) = S.
    img = squareImage(100, 3);
    img.binX = img.binY = 2;
    img.pixelSizeUm = 0.25;
    ASSERT_EQ(shiningDotSetup(eyeOnAxis(100), img, rectT<double>(0, 0, 400, 400), &r), 0);
    EXPECT_NEAR(r.job.bufferRect.s.x, 55.228f * 2, 0.02);
}

TEST(ShiningDotSetup, SliceRangeIsClamped)
{
    struct Case {
        const char *from, *to;
        int zFrom, zTo;
    } cases[] = {{"0", "99", 0, 4}, {"2", "4", 1, 3}, {"4", "2", 3, 3}, {"9", "9", 4, 4}, {"1", "0", 0, 0}};
    for (const Case& c : cases) {
        ShiningDotParameters p = eyeOnAxis(100);
        p.setField(kZStackFrom, c.from);
        p.setField(kZStackTo, c.to);
        SetupResult r;
        ASSERT_EQ(shiningDotSetup(p, squareImage(10, 5), rectT<double>(0, 0, 100, 100), &r), 0);
        EXPECT_EQ(r.job.zFrom, c.zFrom) << c.from << ".." << c.to;
        EXPECT_EQ(r.job.zTo, c.zTo) << c.from << ".." << c.to;
    }
}

TEST(ShiningDotSetup, RegionIsTheSelectedRoiCutToTheImage)
{
    struct Case {
        rectT<int> roi;
        int bin;
        rectT<int> region;
        int start;
    } cases[] = {
        {rectT<int>(10, 20, 30, 40), 1, rectT<int>(10, 20, 30, 40), 20 * 64 + 10},
        {rectT<int>(50, 50, 40, 40), 1, rectT<int>(50, 50, 14, 14), 50 * 64 + 50},   // partly outside
        {rectT<int>(200, 200, 10, 10), 1, rectT<int>(0, 0, 64, 64), 0},              // wholly outside
        {rectT<int>(20, 40, 20, 20), 2, rectT<int>(10, 20, 10, 10), 20 * 64 + 10},   // binned
        {rectT<int>(30, 30, -10, -10), 1, rectT<int>(20, 20, 10, 10), 20 * 64 + 20}, // negative size
    };
    for (const Case& c : cases) {
        SetupImage img = squareImage(64, 2);
        img.hasSelectedRoi = true;
        img.roiRect = c.roi;
        img.binX = img.binY = c.bin;
        SetupResult r;
        ASSERT_EQ(shiningDotSetup(eyeOnAxis(100), img, rectT<double>(0, 0, 100, 100), &r), 0);
        EXPECT_EQ(r.imgR.o, c.region.o) << c.roi.o.x;
        EXPECT_EQ(r.imgR.s, c.region.s) << c.roi.o.x;
        EXPECT_EQ(r.job.regionW, c.region.s.x);
        EXPECT_EQ(r.job.startOffset, c.start);
        EXPECT_EQ(r.job.rowStride, 64);
    }
}

TEST(ShiningDotSetup, CentreOfTheStackProjectsToTheBufferCentre)
{
    // 20 x 20 region, 5 slices: pixel (10, 10) of slice coordinate 2.5 is the model origin.
    for (const char* rot : {"0", "30", "-120"}) {
        ShiningDotParameters p = eyeOnAxis(80);
        p.setField(kRotate1, rot);
        p.setField(kRotate2, rot);
        SetupResult r;
        ASSERT_EQ(shiningDotSetup(p, squareImage(20, 5), rectT<double>(0, 0, 300, 200), &r), 0);
        const Vec4f q = mat4Apply(r.job.F, {10, 10, 2.5f, 1});
        const float sw = r.job.bufferRect.s.x, sh = r.job.bufferRect.s.y;
        EXPECT_NEAR(q.x / q.w, sw / 2 + 1, 1e-3) << rot;
        EXPECT_NEAR(q.y / q.w, sh / 2 + 1, 1e-3) << rot;
        EXPECT_FLOAT_EQ(q.z, 0);
    }
    // Unrotated, the pixel square at the model's first corner covers the voxel area.
    SetupResult r;
    ASSERT_EQ(shiningDotSetup(eyeOnAxis(80), squareImage(20, 5), rectT<double>(0, 0, 200, 200), &r), 0);
    const Vec4f a = mat4Apply(r.job.F, {0, 0, 0, 1}), b = mat4Apply(r.job.F, {1, 1, 0, 1});
    const float step = b.x / b.w - a.x / a.w;
    EXPECT_GT(step, 0);
    EXPECT_NEAR(step * step, r.job.voxelArea, 1e-3);
    EXPECT_NEAR(b.y / b.w - a.y / a.w, step, 1e-4);   // y runs the same way
}

TEST(ShiningDotSetup, RotationAboutYTurnsXOntoMinusZ)
{
    ShiningDotParameters p = eyeOnAxis(80);
    p.setField(kRotate1, "90");
    SetupResult r;
    ASSERT_EQ(shiningDotSetup(p, squareImage(20, 5), rectT<double>(0, 0, 200, 200), &r), 0);
    // Pixel (20, 10) lies 10 model units along +x of the centre; turned onto -z it moves away
    // from the eye: 90 units in front of it instead of 80.
    const Vec4f c = mat4Apply(r.job.MV, {10, 10, 2.5f, 1}), x = mat4Apply(r.job.MV, {20, 10, 2.5f, 1});
    EXPECT_NEAR(c.z, -80, 1e-3);
    EXPECT_NEAR(x.z, -90, 1e-3);
    EXPECT_NEAR(x.x, 0, 1e-3);
}

TEST(ShiningDotSetup, NothingToRenderGivesStatus256)
{
    SetupResult r;
    // No view.
    EXPECT_EQ(shiningDotSetup(eyeOnAxis(100), squareImage(10, 2), rectT<double>(), &r), 256);
    // The eye on the centre.
    EXPECT_EQ(shiningDotSetup(eyeOnAxis(0), squareImage(10, 2), rectT<double>(0, 0, 100, 100), &r), 256);
    // No slices, no channels, no pixels.
    EXPECT_EQ(shiningDotSetup(eyeOnAxis(100), squareImage(10, 0), rectT<double>(0, 0, 100, 100), &r), 256);
    SetupImage noChannels = squareImage(10, 2);
    noChannels.channelCount = 0;
    EXPECT_EQ(shiningDotSetup(eyeOnAxis(100), noChannels, rectT<double>(0, 0, 100, 100), &r), 256);
    EXPECT_EQ(shiningDotSetup(eyeOnAxis(100), squareImage(0, 2), rectT<double>(0, 0, 100, 100), &r), 256);
    // The eye straight above the centre: zero matrices, so the panels come out empty (and
    // not full of NaN).
    ShiningDotParameters above = eyeOnAxis(0);
    above.setField(kEyeY, "100");
    ASSERT_EQ(shiningDotSetup(above, squareImage(10, 2), rectT<double>(0, 0, 100, 100), &r), 0);
    EXPECT_EQ(r.job.voxelArea, 0.0f);
    PanelSlices ps;
    ps.pixelType = 1;
    ps.sliceBytes = 100;
    ps.bytes.assign(200, 50);
    const std::vector<FloatPlane> out = shiningDotRender(r.job, {ps});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].sum(), 0.0);
    EXPECT_EQ(shiningDotSetup(eyeOnAxis(100), squareImage(10, 2), rectT<double>(0, 0, 100, 100), nullptr), 256);
}

// ---- splat kernels ----------------------------------------------------------------------------

TEST(ShiningDotSplat, PixelsAtOrBelowTheDisplayMinimumLeaveTheBufferAlone)
{
    const uint16_t data[4] = {100, 50, 0, 99};
    FloatPlane q(16, 16);
    shiningDotSplat<uint16_t>(0, 100, 1, data, q, 4, 1, 0, 4, shiftProjection(3.25f, 2.5f), nullptr);
    EXPECT_EQ(q.sum(), 0.0);
    const float nan[1] = {std::numeric_limits<float>::quiet_NaN()};
    shiningDotSplat<float>(0, 0, 1, nan, q, 1, 1, 0, 1, shiftProjection(3.25f, 2.5f), nullptr);
    EXPECT_EQ(q.sum(), 0.0);
}

TEST(ShiningDotSplat, StreakWithoutStepIsOneBilinearSplat)
{
    const uint8_t data[1] = {110};
    FloatPlane q(16, 16);
    shiningDotSplat<uint8_t>(0, 10, 1, data, q, 1, 1, 0, 1, shiftProjection(3.25f, 2.5f), nullptr);
    EXPECT_NEAR(q.at(3, 2), 100 * 0.75 * 0.5, kTol * 100);
    EXPECT_NEAR(q.at(4, 2), 100 * 0.25 * 0.5, kTol * 100);
    EXPECT_NEAR(q.at(3, 3), 100 * 0.75 * 0.5, kTol * 100);
    EXPECT_NEAR(q.at(4, 3), 100 * 0.25 * 0.5, kTol * 100);
    EXPECT_NEAR(q.sum(), 100, 0.01);
}

TEST(ShiningDotSplat, StreakSpreadsAlongTheSliceStepWithAnEndCap)
{
    // Delta = (2.5, 0): u = v / 3.5 at columns sx + 2, sx + 1, sx and 0.5 u at qx = sx + 2.5.
    const float data[1] = {35};
    FloatPlane q(16, 8);
    shiningDotSplat<float>(0, 0, 1, data, q, 1, 1, 0, 1, shiftProjection(3.25f, 2.5f, 2.5f, 0), nullptr);
    const std::vector<double> cols = columnSums(q);
    const double u = 10;
    const double expected[8] = {0, 0, 0, 0.75 * u, 1.0 * u, 1.125 * u, 0.625 * u, 0};
    for (int c = 0; c < 8; ++c)
        EXPECT_NEAR(cols[size_t(c)], expected[c], kTol * u) << "column " << c;
    EXPECT_NEAR(q.sum(), 35, 0.05);

    // Diagonal steps keep the total: (phi_x + |t_x| + 1)(phi_y + |t_y| + 1) u = v.
    FloatPlane d(32, 32);
    shiningDotSplat<float>(0, 0, 1, data, d, 1, 1, 0, 1, shiftProjection(12.5f, 12.5f, -3.5f, 2.25f), nullptr);
    EXPECT_NEAR(d.sum(), 35, 0.1);
}

TEST(ShiningDotSplat, GuardBandAndColumnChecks)
{
    const float one[1] = {100};
    // X = -0.5 has column index 0 and fx = -0.5: 1.5 w to column 0, -0.5 w to column 1.
    FloatPlane a(8, 8);
    shiningDotSplat<float>(0, 0, 1, one, a, 1, 1, 0, 1, shiftProjection(-0.5f, 2.5f), nullptr);
    const std::vector<double> ca = columnSums(a);
    EXPECT_NEAR(ca[0], 150, 0.5);
    EXPECT_NEAR(ca[1], -50, 0.5);
    // X = -1.5 passes the guard band but has column index -1: nothing is splatted.
    FloatPlane b(8, 8);
    shiningDotSplat<float>(0, 0, 1, one, b, 1, 1, 0, 1, shiftProjection(-1.5f, 2.5f), nullptr);
    EXPECT_EQ(b.sum(), 0.0);
    // Beyond the guard band, and at the last column (which has no right neighbour).
    FloatPlane c(8, 8);
    shiningDotSplat<float>(0, 0, 1, one, c, 1, 1, 0, 1, shiftProjection(-2.5f, 2.5f), nullptr);
    shiningDotSplat<float>(0, 0, 1, one, c, 1, 1, 0, 1, shiftProjection(7.25f, 2.5f), nullptr);
    shiningDotSplat<float>(0, 0, 1, one, c, 1, 1, 0, 1, shiftProjection(3.25f, 7.5f), nullptr);
    EXPECT_EQ(c.sum(), 0.0);
}

TEST(ShiningDotSplat, LongStepsAreClampedToFiftyPixels)
{
    const float one[1] = {51};
    FloatPlane q(128, 4);
    shiningDotSplat<float>(0, 0, 1, one, q, 1, 1, 0, 1, shiftProjection(3.25f, 1.5f, 80, 0), nullptr);
    const std::vector<double> cols = columnSums(q);
    int lit = 0;
    for (double v : cols)
        lit += std::abs(v) > 1e-6 ? 1 : 0;
    EXPECT_LE(lit, 52);
    EXPECT_GE(lit, 50);
    EXPECT_NEAR(q.sum(), 51, 0.1);
    EXPECT_EQ(cols[60], 0.0);
}

TEST(ShiningDotSplat, StarWhenTheSliceAxisProjectsFurthest)
{
    // A depth translation makes F x (0, 0, 1, 1) lie deepest: arms (1, 0), (0, 1), (0, 0).
    const float one[1] = {90};
    FloatPlane q(16, 16);
    shiningDotSplat<float>(0, 0, 1, one, q, 1, 1, 0, 1, shiftProjection(5.5f, 5.5f, 0, 0, 100), nullptr);
    EXPECT_NEAR(q.sum(), 90, 0.1);
    // u = 30 each at the centre, one step right and one step down.
    const std::vector<double> cols = columnSums(q);
    EXPECT_NEAR(cols[5], 15 + 15, 1);        // centre and down arm, left halves
    EXPECT_NEAR(cols[6], 15 + 15 + 15, 1);   // their right halves and the right arm's left
    EXPECT_NEAR(cols[7], 15, 1);
}

TEST(ShiningDotSplat, DistanceWeightingScalesByReferenceOverSquaredDistance)
{
    const float one[1] = {64};
    const Mat4f D = mat4Translate(0, 0, -10);   // the pixel 10 units in front of the eye
    struct Case {
        float k;
        const Mat4f* d;
        double sum;
    } cases[] = {{100, &D, 64}, {25, &D, 16}, {100, nullptr, 64}};
    for (const Case& c : cases) {
        FloatPlane q(16, 16);
        shiningDotSplat<float>(0, 0, c.k, one, q, 1, 1, 0, 1, shiftProjection(3.25f, 2.5f), c.d);
        EXPECT_NEAR(q.sum(), c.sum, c.sum * 0.002) << c.k;
    }
    // A squared distance of 0.001 or less leaves the brightness alone.
    const Mat4f atEye = mat4Identity();
    FloatPlane q(16, 16);
    shiningDotSplat<float>(0, 0, 1000, one, q, 1, 1, 0, 1, shiftProjection(3.25f, 2.5f), &atEye);
    EXPECT_NEAR(q.sum(), 64, 0.1);
}

TEST(ShiningDotSplat, EveryPixelTypeReadsItsElements)
{
    const uint8_t u8[2] = {0, 200};
    const int8_t s8[2] = {-5, 100};
    const uint16_t u16[2] = {0, 60000};
    const int16_t s16[2] = {-300, 1000};
    const float f[2] = {-1, 2.5f};
    struct Run {
        std::function<void(FloatPlane&)> splat;
        double sum;
    } runs[] = {
        {[&](FloatPlane& q) { shiningDotSplat<uint8_t>(0, 0, 1, u8, q, 2, 1, 0, 2, shiftProjection(3.25f, 2.5f), nullptr); }, 200},
        {[&](FloatPlane& q) { shiningDotSplat<int8_t>(0, -10, 1, s8, q, 2, 1, 0, 2, shiftProjection(3.25f, 2.5f), nullptr); }, 5 + 110},
        {[&](FloatPlane& q) { shiningDotSplat<uint16_t>(0, 0, 1, u16, q, 2, 1, 0, 2, shiftProjection(3.25f, 2.5f), nullptr); }, 60000},
        {[&](FloatPlane& q) { shiningDotSplat<int16_t>(0, -500, 1, s16, q, 2, 1, 0, 2, shiftProjection(3.25f, 2.5f), nullptr); }, 200 + 1500},
        {[&](FloatPlane& q) { shiningDotSplat<float>(0, 0, 1, f, q, 2, 1, 0, 2, shiftProjection(3.25f, 2.5f), nullptr); }, 2.5},
    };
    for (size_t i = 0; i < std::size(runs); ++i) {
        FloatPlane q(16, 16);
        runs[i].splat(q);
        EXPECT_NEAR(q.sum(), runs[i].sum, runs[i].sum * 1e-4) << i;
    }
}

TEST(ShiningDotSplat, AddCoversTheCommonPrefixOnly)
{
    FloatPlane a(3, 1), b(2, 1);
    a.v = {1, 2, 3};
    b.v = {10, 20};
    addPlane(a, b);
    EXPECT_EQ(a.v, (std::vector<float>{11, 22, 3}));
    addPlane(b, a);
    EXPECT_EQ(b.v, (std::vector<float>{21, 42}));
}

// ---- band filter ------------------------------------------------------------------------------

namespace {
FloatPlane cosineRows(int w, int h, std::initializer_list<int> freqs)
{
    FloatPlane b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int k : freqs)
                v += float(std::cos(2 * std::numbers::pi * k * x / w));
            b.v[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    return b;
}
// Amplitude of frequency k in row 0, by correlation.
double amplitude(const FloatPlane& b, int k)
{
    double s = 0;
    for (int x = 0; x < b.w; ++x)
        s += b.at(x, 0) * std::cos(2 * std::numbers::pi * k * x / b.w);
    return 2 * s / b.w;
}
} // namespace

TEST(ShiningDotBandFilter, RemovesTheBandAroundTheCentreColumn)
{
    // W = 256, R = 0.1, T = 0.05: lo = 25, hi = 76; columns 153 .. 203 and 52 .. 102 go.
    // Frequency k sits in columns k and 256 - k.
    struct Case {
        int k;
        double kept;
    } cases[] = {{10, 1.0}, {60, 0.0}, {53, 0.0}, {52, 0.5}, {103, 0.5}, {110, 1.0}};
    for (const Case& c : cases) {
        FloatPlane b = cosineRows(256, 4, {c.k});
        shiningDotBandFilter(b, 0.1f, 0.05f);
        EXPECT_NEAR(amplitude(b, c.k), c.kept, 1e-3) << "k = " << c.k;
    }
    // A constant passes untouched.
    FloatPlane flat(256, 4);
    std::fill(flat.v.begin(), flat.v.end(), 3.0f);
    shiningDotBandFilter(flat, 0.1f, 0.05f);
    for (float v : flat.v)
        ASSERT_NEAR(v, 3.0f, 1e-4);
}

TEST(ShiningDotBandFilter, ZeroWidthBandAndTinyBuffersLeaveTheBufferAlone)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(0, 100);
    FloatPlane b(200, 37);   // padded to 256 x 64
    for (float& v : b.v)
        v = dist(rng);
    const FloatPlane before = b;
    shiningDotBandFilter(b, 0.1f, 0.0f);
    for (size_t i = 0; i < b.v.size(); ++i)
        ASSERT_NEAR(b.v[i], before.v[i], 0.01) << i;

    for (auto [w, h] : {std::pair{1, 8}, std::pair{8, 1}, std::pair{0, 0}}) {
        FloatPlane t(w, h);
        std::fill(t.v.begin(), t.v.end(), 5.0f);
        shiningDotBandFilter(t, 0.1f, 0.05f);
        for (float v : t.v)
            EXPECT_EQ(v, 5.0f);
    }
}

TEST(ShiningDotBandFilter, MatchesNumpyOnAPaddedRandomBuffer)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(0, 100);
    FloatPlane b(200, 37);   // padded to 256 x 64, pads 28 and 13
    std::ostringstream in;
    in.precision(9);
    for (float& v : b.v) {
        v = dist(rng);
        in << v << ' ';
    }
    in << '\n';
    shiningDotBandFilter(b, 0.1f, 0.05f);
    std::string out;
    ASSERT_TRUE(runPython("-c \"import sys,numpy as np\n"
                          "B=np.array(sys.stdin.readline().split(),float).reshape(37,200)\n"
                          "P=np.zeros((64,256));P[13:50,28:228]=B\n"
                          "F=np.fft.fft2(P);F[:,153:204]=0;F[:,52:103]=0\n"
                          "R=np.fft.ifft2(F).real[13:50,28:228]\n"
                          "print(' '.join(repr(v) for v in R.ravel()))\"",
                          in.str(), &out));
    std::istringstream s(out);
    for (size_t i = 0; i < b.v.size(); ++i) {
        double v = 0;
        s >> v;
        ASSERT_NEAR(b.v[i], v, 2e-3) << i;
    }
}

TEST(ShiningDotBandFilter, BandsReachingTheEdgesAreClipped)
{
    // R + T >= 0.25: the right band runs into the last column, the left one from column 0.
    FloatPlane b = cosineRows(256, 2, {10, 120});
    shiningDotBandFilter(b, 0.3f, 0.1f);   // lo 102, hi 204: columns 230 .. 255 and 0 .. 25
    EXPECT_NEAR(amplitude(b, 10), 0.0, 1e-3);
    EXPECT_NEAR(amplitude(b, 120), 1.0, 1e-3);
    // R - T < 0 < R + T: the band starts at the centre column on both sides.
    FloatPlane c = cosineRows(256, 2, {127, 10});
    shiningDotBandFilter(c, 0.0f, 0.01f);   // lo -5, hi 5: columns 128 .. 132 and 123 .. 127
    EXPECT_NEAR(amplitude(c, 127), 0.0, 1e-3);
    EXPECT_NEAR(amplitude(c, 10), 1.0, 1e-3);
}

// ---- the render -------------------------------------------------------------------------------

TEST(ShiningDotRender, SlicesAreSplitIntoRuns)
{
    struct Case {
        int m, procs, runs, chunk;
    } cases[] = {{100, 8, 32, 4}, {10, 8, 10, 1}, {1, 8, 1, 1}, {0, 8, 0, 0}, {9, 1, 4, 3}};
    for (const Case& c : cases) {
        const RunSplit s = splitSlices(c.m, c.procs);
        EXPECT_EQ(s.runs, c.runs) << c.m;
        EXPECT_EQ(s.chunk, c.chunk) << c.m;
    }
}

namespace {
// A 24 x 24 stack of `slices` 16-bit slices, each with one bright pixel at a place of its own.
PanelSlices dotStack(int slices, int side, std::vector<std::array<int, 3>>* dots)
{
    PanelSlices ps;
    ps.pixelType = 2;
    ps.sliceBytes = size_t(side) * size_t(side) * 2;
    ps.bytes.assign(ps.sliceBytes * size_t(slices), 0);
    auto* px = reinterpret_cast<uint16_t*>(ps.bytes.data());
    for (int z = 0; z < slices; ++z) {
        const int x = 6 + (z * 5) % 12, y = 7 + (z * 3) % 10;
        px[size_t(z) * size_t(side) * size_t(side) + size_t(y) * size_t(side) + size_t(x)] = uint16_t(1000 + z);
        if (dots)
            dots->push_back({x, y, z});
    }
    return ps;
}
} // namespace

TEST(ShiningDotRender, ABrightVoxelLandsWhereTheProjectionSays)
{
    // One bright voxel at (15, 9) of slice 3 of 7; everything else dark.
    const int side = 24;
    PanelSlices ps;
    ps.pixelType = 1;
    ps.sliceBytes = size_t(side) * size_t(side);
    ps.bytes.assign(ps.sliceBytes * 7, 0);
    ps.bytes[3 * ps.sliceBytes + 9 * side + 15] = 200;
    ps.offset = 0;
    ShiningDotParameters p = eyeOnAxis(60);
    p.setField(kRotate1, "25");
    p.setField(kRotate2, "-10");
    SetupResult r;
    ASSERT_EQ(shiningDotSetup(p, squareImage(side, 7), rectT<double>(0, 0, 300, 300), &r), 0);
    const std::vector<FloatPlane> out = shiningDotRender(r.job, {ps});
    ASSERT_EQ(out.size(), 1u);
    const FloatPlane& b = out[0];
    EXPECT_EQ(b.w, r.job.bufferWidth());
    EXPECT_EQ(b.h, r.job.bufferHeight());
    EXPECT_NEAR(b.sum(), 200 * r.job.voxelArea, 200 * r.job.voxelArea * 1e-3);

    // The centroid of the footprint lies between the voxel's projection and that of the next
    // slice step, the two ends of its streak (pixel centres sit half a pixel in).
    double cx = 0, cy = 0;
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            cx += x * double(b.at(x, y));
            cy += y * double(b.at(x, y));
        }
    cx /= b.sum();
    cy /= b.sum();
    const float zs = float(r.job.zTo + r.job.zFrom - 3);
    const Vec4f s = projectFast(mat4Apply(r.job.F, {15, 9, zs, 1}));
    const Vec4f e = projectFast(mat4Apply(r.job.F, {15, 9, zs + 1, 1}));
    EXPECT_NEAR(cx, (s.x + e.x) / 2, std::abs(e.x - s.x) / 2 + 0.6);
    EXPECT_NEAR(cy, (s.y + e.y) / 2, std::abs(e.y - s.y) / 2 + 0.6);
    // Far from the dot the buffer is dark.
    EXPECT_EQ(b.at(int(s.x + 10) % b.w, int(s.y + 10) % b.h), 0.0f);
}

TEST(ShiningDotRender, ParallelRenderEqualsSlicesSplattedOneByOne)
{
    const int side = 24;
    for (int slices : {1, 10, 37}) {
        std::vector<std::array<int, 3>> dots;
        const PanelSlices ps = dotStack(slices, side, &dots);
        ShiningDotParameters p = eyeOnAxis(70);
        p.setField(kRotate1, "40");
        p.check[kDistanceAware] = 1;
        SetupResult r;
        ASSERT_EQ(shiningDotSetup(p, squareImage(side, slices), rectT<double>(0, 0, 200, 200), &r), 0);
        const std::vector<FloatPlane> out = shiningDotRender(r.job, {ps, ps});
        ASSERT_EQ(out.size(), 1u);   // one channel shown: one panel

        FloatPlane ref(r.job.bufferWidth(), r.job.bufferHeight());
        for (int z = 0; z < slices; ++z)
            shiningDotSplat<uint16_t>(float(r.job.zTo + r.job.zFrom - z), 0, r.job.referenceDistance,
                                      reinterpret_cast<const uint16_t*>(ps.bytes.data() + size_t(z) * ps.sliceBytes),
                                      ref, side, side, 0, side, r.job.F, &r.job.MV);
        ASSERT_EQ(out[0].v.size(), ref.v.size());
        for (size_t i = 0; i < ref.v.size(); ++i)
            ASSERT_NEAR(out[0].v[i], ref.v[i] * r.job.voxelArea, 1e-3f * (1 + std::abs(ref.v[i]))) << slices << " @" << i;
        EXPECT_GT(out[0].sum(), 0);
    }
}

TEST(ShiningDotRender, BandSwitchFiltersEachPanel)
{
    const PanelSlices ps = dotStack(4, 24, nullptr);
    ShiningDotParameters p = eyeOnAxis(70);
    SetupResult r;
    ASSERT_EQ(shiningDotSetup(p, squareImage(24, 4), rectT<double>(0, 0, 200, 200), &r), 0);
    const FloatPlane plain = shiningDotRender(r.job, {ps})[0];
    r.job.bandSwitch = 1;
    r.job.bandRatio = 0.1f;
    r.job.bandThickness = 0.05f;
    const FloatPlane filtered = shiningDotRender(r.job, {ps})[0];
    FloatPlane expected = plain;
    shiningDotBandFilter(expected, 0.1f, 0.05f);
    for (size_t i = 0; i < expected.v.size(); ++i)
        ASSERT_NEAR(filtered.v[i], expected.v[i], 1e-3);
    EXPECT_NE(filtered.v, plain.v);
}

TEST(ShiningDotRender, MissingOrUnsupportedDataGivesEmptyPanels)
{
    const PanelSlices good = dotStack(3, 24, nullptr);
    SetupResult r;
    ASSERT_EQ(shiningDotSetup(eyeOnAxis(70), squareImage(24, 3), rectT<double>(0, 0, 200, 200), &r), 0);
    PanelSlices unsupported = good;
    unsupported.pixelType = 9;
    PanelSlices shortCopy = good;
    shortCopy.bytes.resize(good.bytes.size() / 2);
    PanelSlices noBytes;
    noBytes.pixelType = 2;
    for (const PanelSlices& ps : {unsupported, shortCopy, noBytes}) {
        const std::vector<FloatPlane> out = shiningDotRender(r.job, {ps});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].sum(), 0.0);
        EXPECT_EQ(out[0].w, r.job.bufferWidth());
    }
    // No panels handed over, or a buffer of no size: nothing to draw, no crash.
    EXPECT_TRUE(shiningDotRender(r.job, {}).empty());
    ShiningDotJob zero = r.job;
    zero.bufferRect.s = vec2<float>(0, 0);
    const std::vector<FloatPlane> z = shiningDotRender(zero, {good});
    ASSERT_EQ(z.size(), 1u);
    EXPECT_TRUE(z[0].v.empty());
}

// A ROI without width or without height in data pixels (a line ROI, a one-pixel ROI on a
// 2x-binned image, a ROI on the image's edge) leaves an empty region: the panels come out empty.
// It used to fall back to the whole image. Only a ROI that leaves nothing of itself (outside the
// image, or a point) shows the whole image.
TEST(ShiningDotSetup, RoiWithoutWidthOrHeightRenderedTheWholeImage)
{
    const int side = 24;
    PanelSlices bright;
    bright.pixelType = 2;
    bright.sliceBytes = size_t(side) * size_t(side) * 2;
    bright.bytes.resize(bright.sliceBytes * 3);
    auto* px = reinterpret_cast<uint16_t*>(bright.bytes.data());
    for (size_t i = 0; i < bright.bytes.size() / 2; ++i)
        px[i] = 500;
    struct Case {
        const char* what;
        rectT<int> roi;
        int bin;
        rectT<int> region;
        bool lit;
    } cases[] = {
        {"one pixel wide, binned 2x", rectT<int>(10, 2, 1, 20), 2, rectT<int>(5, 1, 0, 10), false},
        {"vertical line", rectT<int>(10, 2, 0, 20), 1, rectT<int>(10, 2, 0, 20), false},
        {"horizontal line", rectT<int>(2, 10, 20, 0), 1, rectT<int>(2, 10, 20, 0), false},
        {"on the right edge", rectT<int>(24, 0, 5, 5), 1, rectT<int>(24, 0, 0, 5), false},
        {"a point", rectT<int>(5, 5, 0, 0), 1, rectT<int>(0, 0, side, side), true},
        {"wholly outside", rectT<int>(40, 40, 5, 5), 1, rectT<int>(0, 0, side, side), true},
        {"inside", rectT<int>(4, 4, 8, 8), 1, rectT<int>(4, 4, 8, 8), true},
    };
    for (const Case& c : cases) {
        SetupImage img = squareImage(side, 3);
        img.hasSelectedRoi = true;
        img.roiRect = c.roi;
        img.binX = img.binY = c.bin;
        SetupResult r;
        ASSERT_EQ(shiningDotSetup(eyeOnAxis(70), img, rectT<double>(0, 0, 200, 200), &r), 0) << c.what;
        EXPECT_EQ(r.imgR.o, c.region.o) << c.what;
        EXPECT_EQ(r.imgR.s, c.region.s) << c.what;
        const std::vector<FloatPlane> out = shiningDotRender(r.job, {bright});
        ASSERT_EQ(out.size(), 1u) << c.what;
        ASSERT_EQ(out[0].w, r.job.bufferWidth()) << c.what;
        EXPECT_EQ(out[0].sum() > 0, c.lit) << c.what << ": " << out[0].sum();
        for (float v : out[0].v)
            ASSERT_TRUE(std::isfinite(v)) << c.what;
    }
}

namespace {

// An image of `channels` channels of 4 x 4 pixels, one frame of two slices, in display `mode`.
std::unique_ptr<SeqImageOffline> panelImage(int64_t channels, int mode)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 4, 4, channels, 1, 2, [](SeqImageOnDisk*) { return statusT(0); },
                                 nullptr, 0),
              0);
    img->dispMode = mode;
    return img;
}

} // namespace

// The panels follow the image's display: a ratio display takes the slices and the range row of
// the ratio's own channel (F2 for the F2 ratio, F3 for the F3 ratio, the numerator of a ratio of
// two channels), and a ratio display of two ratios shows two panels. The panels used to show
// channel 0 in every display but Raw and Merge, and one panel in every ratio display.
TEST(ShiningDotPanels, PanelsTakeTheChannelsOfTheImagesDisplayMode)
{
    struct Case {
        int64_t channels;
        int mode;
        bool f3ratio;
        int planes;
        std::vector<int> panelChannels;
    };
    const Case cases[] = {
        {1, 0, false, 1, {0}},
        {3, 0, false, 3, {0, 1, 2}},          // Raw: every channel
        {3, 5, false, 3, {0, 1, 2}},          // Merge: every channel, one panel drawn over the other
        {3, 2, false, 1, {1}},                // F2
        {3, 7, false, 1, {2}},                // F3
        {3, 6, false, 1, {1}},                // ratio of F2
        {3, 10, false, 1, {2}},               // ratio of F3
        {2, 3, false, 1, {1}},                // F2 / F1: its numerator
        {3, 3, true, 2, {1, 2}},              // F2 / F1 and the F3 ratio
    };
    for (const Case& c : cases) {
        auto img = panelImage(c.channels, c.mode);
        img->ratio.ratioMode = 0;
        img->ratio.calcF3ratio = c.f3ratio;
        EXPECT_EQ(shiningDotPlanesShown(*img), c.planes) << c.channels << " channels, mode " << c.mode;
        for (size_t p = 0; p < c.panelChannels.size(); ++p)
            EXPECT_EQ(shiningDotPanelChannel(*img, int(p)), c.panelChannels[p])
                << c.channels << " channels, mode " << c.mode << ", panel " << p;
    }
}

// The set-up splits the view into the planes the display shows, at most four computed.
TEST(ShiningDotSetup, PanelCountIsThePlanesShown)
{
    for (const auto& [planes, panels] : {std::pair(1, 1), std::pair(2, 2), std::pair(5, 4)}) {
        SetupImage img = squareImage(100, 3);
        img.channelCount = 3;
        img.dispMode = 3;
        img.planesShown = planes;
        SetupResult r;
        ASSERT_EQ(shiningDotSetup(eyeOnAxis(100), img, rectT<double>(0, 0, 200 * planes, 200), &r), 0) << planes;
        EXPECT_EQ(r.job.panelCount, panels) << planes;
        EXPECT_NEAR(r.job.bufferRect.s.x, 55.228f, 0.01) << planes;   // each panel square
    }
}

// The slices' pixel rectangle is the stored frame: a camera sub-region's (in binned pixels, where
// it lies on the sensor) where the image records one, else the whole frame over the binning. The sensor frame's width
// used to be taken as the slices' row length for a sub-region too.
TEST(ShiningDotSetup, StoredFrameIsTheFirstSubRegion)
{
    struct Case {
        rectT<int> full, sub;
        vec2<int> bin;
        rectT<int> expected;
    };
    const Case cases[] = {
        {rectT<int>(0, 0, 64, 48), rectT<int>(0, 0, 64, 48), vec2<int>(1, 1), rectT<int>(0, 0, 64, 48)},
        {rectT<int>(0, 0, 64, 48), rectT<int>(16, 8, 32, 24), vec2<int>(1, 1), rectT<int>(16, 8, 32, 24)},
        {rectT<int>(0, 0, 128, 96), rectT<int>(32, 16, 64, 48), vec2<int>(2, 2), rectT<int>(16, 8, 32, 24)},
        {rectT<int>(0, 0, 128, 96), rectT<int>(0, 0, 128, 96), vec2<int>(2, 4), rectT<int>(0, 0, 64, 24)},
    };
    for (const Case& c : cases) {
        SeqImageOffline img(1);
        img.resetImageArea(c.full, c.sub, c.bin);
        const rectT<int> r = storedFrameRect(img);
        EXPECT_EQ(r.o.x, c.expected.o.x);
        EXPECT_EQ(r.o.y, c.expected.o.y);
        EXPECT_EQ(r.s.x, c.expected.s.x) << c.sub.s.x << " wide, bin " << c.bin.x;
        EXPECT_EQ(r.s.y, c.expected.s.y) << c.sub.s.y << " high, bin " << c.bin.y;
    }
}
