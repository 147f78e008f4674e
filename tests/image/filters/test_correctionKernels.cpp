// Kernels of the corrected-frame pipeline against scipy/numpy, analytic cases and the sorted-list
// form of the outlier median; every parallel kernel gives the same result with 1 and 8 workers.
#include "image/filters/correctionKernels.h"
#include "tests/image/filters/filterPeer.h"
#include "tests/support/lanePath.h"
#include "core/rankList.h"

using namespace filtertest;
using namespace qvkernel;

namespace {

template <typename T>
int pixelTypeOf()
{
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return 1;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return 2;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return 3;
    else if constexpr (std::is_same_v<T, float>)
        return 6;
    else
        return 7;
}

// A dense w × h plane of random samples (no padding: the pipeline's sub-regions have none).
template <typename T>
std::vector<T> randomPlane(int w, int h, unsigned seed, double lo = lowest<T>(), double hi = highest<T>())
{
    const Frames<T> f(1, w, h, seed, lo, hi);
    std::vector<T> v(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[std::size_t(y * w + x)] = f.at(0, x, y);
    return v;
}

template <typename T>
std::string planeBytes(const std::vector<T>& v)
{
    std::string out;
    for (T s : v) {
        const double d = double(s);
        out.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
    return out;
}

struct WorkerScope {
    explicit WorkerScope(int n) { setWorkerCount(n); }
    ~WorkerScope() { setWorkerCount(0); }
};

template <typename T>
class CorrectionKernels : public ::testing::Test {};
TYPED_TEST_SUITE(CorrectionKernels, SampleTypes);

// ---- shift and rotation -----------------------------------------------------------------------

// scipy's linear map_coordinates at the rotated source positions; integer types quantise the
// positions to 1/256 pixel first (their 8-bit weights) and may differ by the last unit.
TYPED_TEST(CorrectionKernels, RotationMatchesScipyBilinear)
{
    using T = TypeParam;
    const int w = 23, h = 17;
    const rectT<int> rect(4, 6, w, h);
    struct Case { double angle, dx, dy, px, py; };
    const Case cases[] = {{0.3, 0, 0, -4, -6}, {2.0, 1.25, -3.5, 10, 3}, {5.9, -0.4, 0.7, 0, 0}};
    const std::string script =
        std::string(kPeerPrologue) +
        "from scipy.ndimage import map_coordinates\n"
        "ang, dx, dy, cx, cy = (float(v) for v in sys.argv[7:12])\n"
        "left, top = 4, 6\n"
        "ys, xs = np.mgrid[top:top + h, left:left + w].astype(np.float64)\n"
        "c, s = np.cos(ang), np.sin(ang)\n"
        "sx = cx + (xs - cx + dx) * c - (ys - cy + dy) * s\n"
        "sy = cy + (xs - cx + dx) * s + (ys - cy + dy) * c\n"
        "inside = (sx >= left) & (sx <= left + w - 2) & (sy >= top) & (sy <= top + h - 2)\n"
        "if not isf:\n"
        "    sx, sy = np.trunc(sx * 256) / 256, np.trunc(sy * 256) / 256\n"
        "r = map_coordinates(a[0], [sy - top, sx - left], order=1, mode=\"nearest\")\n"
        "out(np.where(inside, r if isf else np.trunc(r), 0))\n";
    const std::vector<T> in = randomPlane<T>(w, h, 11u);
    for (const Case& c : cases) {
        std::vector<T> got(in.size(), T(7));
        shiftRotate(pixelTypeOf<T>(), in.data(), got.data(), rect, {c.px, c.py}, {c.dx, c.dy}, c.angle);
        const std::string args = commonArgs<T>(1, h, w) + " " + std::to_string(c.angle) + " " +
                                 std::to_string(c.dx) + " " + std::to_string(c.dy) + " " + std::to_string(c.px) +
                                 " " + std::to_string(c.py);
        const std::vector<double> expected = runPeer(script, args, planeBytes(in));
        ASSERT_EQ(expected.size(), in.size());
        int failures = 0;
        for (std::size_t i = 0; i < in.size() && failures < 5; ++i) {
            const double tol = std::is_floating_point_v<T> ? 1e-3 : 1.0;
            if (!(std::abs(double(got[i]) - expected[i]) <= tol)) {
                ADD_FAILURE() << "angle " << c.angle << " pixel " << i << ": expected " << expected[i] << ", got "
                              << double(got[i]);
                ++failures;
            }
        }
    }
}

// The rotation as the per-pixel loop did it before each row was cut to the run of pixels whose
// source lies inside: every sample compared for its bounds.
template <typename T>
void formerRotatedRows(const T* in, T* out, const rectT<int>& rect, vec2<double> pivot, vec2<double> shift,
                       double angle)
{
    const std::int64_t left = rect.o.x, top = rect.o.y, w = std::abs(rect.s.x), h = std::abs(rect.s.y);
    const std::int64_t right = left + w, bottom = top + h;
    const double c = std::cos(angle), s = std::sin(angle);
    const double sxMax = double(right - 2), syMax = double(bottom - 2);
    const double sxMin = double(left), syMin = double(top);
    for (std::int64_t y = top; y < bottom; ++y) {
        T* row = out + (y - top) * w;
        const double ry = double(y) - pivot.y + shift.y;
        const double bx = pivot.x + (double(left) - pivot.x + shift.x) * c - ry * s;
        const double by = pivot.y + (double(left) - pivot.x + shift.x) * s + ry * c;
        for (std::int64_t x = 0; x < w; ++x) {
            const double sx = bx + double(x) * c, sy = by + double(x) * s;
            if (!(sx >= sxMin && sx <= sxMax && sy >= syMin && sy <= syMax)) {
                row[x] = T(0);
                continue;
            }
            const std::int64_t i = std::int64_t(sx), j = std::int64_t(sy);
            const T* p = in + (j - top) * w + (i - left);
            if constexpr (std::is_floating_point_v<T>) {
                const float fx = float(sx - double(i)), fy = float(sy - double(j));
                row[x] = (p[0] * (1.0f - fx) + p[1] * fx) * (1.0f - fy) + (p[w] * (1.0f - fx) + p[w + 1] * fx) * fy;
            } else {
                const std::int64_t wx = std::int64_t(sx * 256.0) - 256 * i;
                const std::int64_t wy = std::int64_t(sy * 256.0) - 256 * j;
                const std::int64_t t = (256 - wx) * std::int64_t(p[0]) + wx * std::int64_t(p[1]);
                const std::int64_t b = (256 - wx) * std::int64_t(p[w]) + wx * std::int64_t(p[w + 1]);
                const std::int64_t v = ((256 - wy) * t + wy * b) / 65536;
                row[x] = T(std::clamp<std::int64_t>(v, std::int64_t(lowest<T>()), std::int64_t(highest<T>())));
            }
        }
    }
}

// Random sub-regions, angles (tiny, negative, beyond a turn, near a quarter turn, where a row
// stands almost still in x), shifts and pivots, also far outside: bit for bit the former loop.
TYPED_TEST(CorrectionKernels, RotationMatchesTheFormerPerPixelLoop)
{
    using T = TypeParam;
    std::mt19937 rng(2024u + unsigned(sizeof(T)));
    std::uniform_real_distribution<double> angleOf(-7.0, 7.0), shiftOf(-30.0, 30.0), pivotOf(-50.0, 150.0);
    const double specialAngles[] = {1e-9, -1e-6, 1.5707963267948966, -1.5707963267948966, 3.141592653589793,
                                    0.7853981633974483, 1e-3};
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 2}, {2, 7}, {17, 9}, {64, 33}, {129, 70}};
    WorkerScope one(1);
    for (int round = 0; round < 120; ++round) {
        // Each vector path: the AVX2 run of 16-bit rows, and the SSE2 baseline's scalar rows.
        lanetest::LanePath path(round % 2 ? lanetest::Lanes::sse2 : lanetest::Lanes::best);
        const int w = sizes[round % 7][0], h = sizes[round % 7][1];
        const rectT<int> rect(round % 3 * 5, round % 4 * 3, w, h);
        const double angle = round < 14 ? specialAngles[round % 7] : angleOf(rng);
        const vec2<double> shift{round % 5 == 0 ? shiftOf(rng) * 20 : shiftOf(rng) / 10, shiftOf(rng) / 10};
        const vec2<double> pivot{pivotOf(rng), pivotOf(rng)};
        const std::vector<T> in = randomPlane<T>(w, h, 100u + unsigned(round));
        std::vector<T> got(in.size(), T(5)), want(in.size(), T(9));
        shiftRotate(pixelTypeOf<T>(), in.data(), got.data(), rect, pivot, shift, angle);
        formerRotatedRows(in.data(), want.data(), rect, pivot, shift, angle);
        ASSERT_EQ(planeBytes(got), planeBytes(want)) << "round " << round << " angle " << angle
                                                      << lanetest::laneName(round % 2 ? lanetest::Lanes::sse2
                                                                                      : lanetest::Lanes::best);
    }
}

TEST(ShiftRotate, WholePixelTranslation)
{
    struct Case { int x0; double dx, dy; int ox, oy; };
    // Offset = trunc(x0 + dx) − x0, toward zero: at origin 10 a shift of −0.4 moves by −1, at
    // origin 0 it moves nothing. Shifts beyond the 32-bit range or not numbers do not wrap.
    const Case cases[] = {{0, 0.4, 0, 0, 0}, {0, -1.5, 0, -1, 0}, {10, -1.5, 0, -2, 0}, {10, 0.4, 0, 0, 0},
                          {10, -0.4, 0, -1, 0}, {0, -0.4, 0, 0, 0},
                          {0, 2, 1, 2, 1}, {0, 1e300, 0, 99, 0}, {0, std::nan(""), 0, 0, 0}};
    const int w = 6, h = 4;
    std::vector<std::uint16_t> in(w * h);
    for (int i = 0; i < w * h; ++i)
        in[std::size_t(i)] = std::uint16_t(i + 1);
    for (const Case& c : cases) {
        const rectT<int> rect(c.x0, 0, w, h);
        std::vector<std::uint16_t> out(in.size(), 999);
        shiftRotate(2, in.data(), out.data(), rect, {0, 0}, {c.dx, c.dy}, 0.0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x + c.ox, sy = y + c.oy;
                const std::uint16_t e = sx >= 0 && sx < w && sy >= 0 && sy < h ? in[std::size_t(sy * w + sx)] : 0;
                EXPECT_EQ(out[std::size_t(y * w + x)], e) << "x0 " << c.x0 << " dx " << c.dx << " at " << x << "," << y;
            }
    }
}

TEST(ShiftRotate, IntegerEdgeCases)
{
    // A uniform 8-bit region stays 200 wherever it is sampled.
    std::vector<std::uint8_t> u8(30 * 20, 200), o8(u8.size());
    shiftRotate(1, u8.data(), o8.data(), rectT<int>(0, 0, 30, 20), {15, 10}, {0.3, 0.2}, 0.7);
    for (auto v : o8)
        EXPECT_TRUE(v == 200 || v == 0);
    EXPECT_EQ(o8[10 * 30 + 15], 200);
    // 65535 everywhere: no overflow of the weighted sum.
    std::vector<std::uint16_t> u16(100 * 100, 65535), o16(u16.size());
    shiftRotate(2, u16.data(), o16.data(), rectT<int>(0, 0, 100, 100), {0, 0}, {0, 0}, 0.001);
    EXPECT_EQ(o16[50 * 100 + 50], 65535);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(o16[std::size_t(i * 100 + 99)], 0) << "last column, row " << i;
        EXPECT_EQ(o16[std::size_t(99 * 100 + i)], 0) << "last row, column " << i;
    }
    // Halfway between −3 and −4 truncates toward zero.
    std::vector<std::int16_t> s16 = {-3, -4, 0, -3, -4, 0, -3, -4, 0}, os(9);
    shiftRotate(3, s16.data(), os.data(), rectT<int>(0, 0, 3, 3), {0, 0}, {0.5, 0}, 1e-12);
    EXPECT_EQ(os[0], -3);
    // An unknown pixel type writes nothing.
    for (int type : {0, 8}) {
        std::vector<std::uint8_t> out(4, 9);
        shiftRotate(type, u8.data(), out.data(), rectT<int>(0, 0, 2, 2), {0, 0}, {1, 0}, 0.5);
        EXPECT_EQ(out, std::vector<std::uint8_t>(4, 9));
    }
}

TEST(ShiftRotate, BandsCoverEveryRowWithMoreWorkersThanRows)
{
    EXPECT_EQ(floorBand(0, 2, 8, 7).begin, 0);
    EXPECT_EQ(floorBand(0, 2, 8, 7).end, 2);
    EXPECT_GT(floorBand(0, 2, 8, 3).begin, floorBand(0, 2, 8, 3).end);
    const RowBand c[] = {ceilBand(0, 9, 4, 0), ceilBand(0, 9, 4, 1), ceilBand(0, 9, 4, 2), ceilBand(0, 9, 4, 3)};
    EXPECT_EQ(c[0].end, 2);
    EXPECT_EQ(c[2].begin, 6);
    EXPECT_EQ(c[3].begin, 9);
    EXPECT_EQ(c[3].end, 9);
}

// ---- outlier median ---------------------------------------------------------------------------

// The outlier step exactly as the sorted-list form computes it: a Rank<T> window filled column
// by column, one element removed per value leaving, the median at ⌊n/2⌋.
template <typename T>
std::vector<T> outlierByRankList(const std::vector<T>& in, int w, int h, int r, double t)
{
    std::vector<T> out(in);
    if (r < 1 || w < 2 * r + 1 || h < 2 * r + 1)
        return out;
    Rank<T> win;
    auto removeValue = [&](T v) {
        T* d = win.data();
        const int64_t n = win.count();
        for (int64_t i = 0; i < n; ++i)
            if (d[i] == v) {
                std::memmove(d + i, d + i + 1, std::size_t(n - i - 1) * sizeof(T));
                win.resize(n - 1);
                return;
            }
    };
    for (int y = 0; y < h; ++y) {
        win.resize(0);
        const int ra = std::max(0, y - r), rb = std::min(h - 1, y + r);
        for (int k = 0; k < r; ++k)
            for (int yy = ra; yy <= rb; ++yy)
                win.insert(in[std::size_t(yy * w + k)]);
        for (int x = 0; x < w; ++x) {
            if (x < w - r)
                for (int yy = ra; yy <= rb; ++yy)
                    win.insert(in[std::size_t(yy * w + x + r)]);
            const T m = win.data()[win.count() / 2];
            const T p = in[std::size_t(y * w + x)];
            const bool replace = t > 0 ? double(p) >= double(m) + t : double(p) < double(m) + t;
            out[std::size_t(y * w + x)] = replace ? m : p;
            if (x >= r)
                for (int yy = ra; yy <= rb; ++yy)
                    removeValue(in[std::size_t(yy * w + x - r)]);
        }
    }
    return out;
}

// Values drawn from a narrow range so that windows hold many equal values.
TYPED_TEST(CorrectionKernels, OutlierMedianEqualsSortedListAndNumpy)
{
    using T = TypeParam;
    const int w = 29, h = 23;
    const std::string script =
        std::string(kPeerPrologue) +
        "r, t = int(sys.argv[7]), float(sys.argv[8])\n"
        "x = a[0]\n"
        "res = x.copy()\n"
        "for y in range(h):\n"
        "    for xx in range(w):\n"
        "        v = np.sort(x[max(0, y - r):y + r + 1, max(0, xx - r):xx + r + 1].ravel())\n"
        "        m = v[len(v) // 2]\n"
        "        p = x[y, xx]\n"
        "        if (p >= m + t) if t > 0 else (p < m + t):\n"
        "            res[y, xx] = m\n"
        "out(res)\n";
    const double lo = std::is_signed_v<T> ? -40 : 0;
    const std::vector<T> in = randomPlane<T>(w, h, 5u, lo, lo + 60);
    struct Case { int r; double t; };
    for (const Case c : {Case{1, 10}, Case{2, -10}, Case{4, 0}, Case{5, 3}, Case{11, 5}}) {
        std::vector<T> got(in.size(), T(0));
        outlierMedian(pixelTypeOf<T>(), in.data(), got.data(), rectT<int>(0, 0, w, h), c.r, c.t);
        EXPECT_EQ(got, outlierByRankList(in, w, h, c.r, c.t)) << "r " << c.r << " t " << c.t;
        if (c.r <= 5) {
            const std::vector<double> expected = runPeer(
                script, commonArgs<T>(1, h, w) + " " + std::to_string(c.r) + " " + std::to_string(c.t), planeBytes(in));
            expectMatches(expected, 0, got.data(), w, h, w, "outlier r " + std::to_string(c.r));
        }
    }
}

TEST(OutlierMedian, ThresholdCases)
{
    struct Case { std::uint8_t centre; double t; std::uint8_t expected; };
    // 8-bit, r = 1, the neighbourhood median 100.
    const Case cases[] = {{200, 10, 100}, {109, 10, 109}, {110, 10, 100}, {80, -10, 100}, {95, -10, 95},
                          {99, 0, 100}, {100, 0, 100}, {101, 0, 101}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> in(25, 100), out(25);
        in[12] = c.centre;
        outlierMedian(1, in.data(), out.data(), rectT<int>(0, 0, 5, 5), 1, c.t);
        EXPECT_EQ(out[12], c.expected) << int(c.centre) << " t " << c.t;
    }
    // The corner window is the 2 × 2 block: median = third smallest.
    std::vector<std::uint8_t> in = {50, 10, 0, 20, 30, 0, 0, 0, 0}, out(9);
    outlierMedian(1, in.data(), out.data(), rectT<int>(0, 0, 3, 3), 1, 5);
    EXPECT_EQ(out[0], 30);
}

// A radius from a damaged setting used to size the window without bound: such a radius, like a
// region smaller than the window, copies the input.
TEST(OutlierMedian, OversizedRadiusOrRegionCopies)
{
    std::vector<std::uint16_t> in(5 * 5), out(in.size(), 1);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::uint16_t(i * 1000);
    outlierMedian(2, in.data(), out.data(), rectT<int>(0, 0, 4, 5), 2, 1);
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.begin() + 20), std::vector<std::uint16_t>(in.begin(), in.begin() + 20));
    std::vector<std::uint16_t> big(600 * 600, 3), bigOut(big.size());
    outlierMedian(2, big.data(), bigOut.data(), rectT<int>(0, 0, 600, 600), 0x7fffffff, 1);
    EXPECT_EQ(bigOut, big);
    outlierMedian(2, big.data(), bigOut.data(), rectT<int>(0, 0, 600, 600), kMaxOutlierRadius + 1, 1);
    EXPECT_EQ(bigOut, big);
}

// ---- frame filter -----------------------------------------------------------------------------

// scipy's correlate with zero padding for the weighted sum A and for the weight sum W: border
// pixels are renormalised by the weights inside the sub-region.
TYPED_TEST(CorrectionKernels, FrameFilterMatchesScipy)
{
    using T = TypeParam;
    const std::string script =
        std::string(kPeerPrologue) +
        "x = a[0]\n"
        "k3 = {1: [1,1,1,1,4,1,1,1,1], 2: [1]*9, 3: [-1,-1,-1,-1,12,-1,-1,-1,-1], 4: [-1,-1,-1,-1,9,-1,-1,-1,-1],\n"
        "      5: [1,2,1,2,4,2,1,2,1]}\n"
        "g = np.array([[1, 4, 7, 4, 1], [4, 16, 26, 16, 4], [7, 26, 41, 26, 7], [4, 16, 26, 16, 4],\n"
        "              [1, 4, 7, 4, 1]], np.float64)\n"
        "for mode in range(1, 8):\n"
        "    if mode == 6:\n"
        "        r = ndimage.median_filter(x, size=3, mode=\"nearest\")\n"
        "        for y in range(h):\n"
        "            for xx in range(w):\n"
        "                v = np.sort(x[max(0, y - 1):y + 2, max(0, xx - 1):xx + 2].ravel())\n"
        "                r[y, xx] = v[len(v) // 2]\n"
        "        out(r)\n"
        "        continue\n"
        "    k = g if mode == 7 else np.array(k3[mode], np.float64).reshape(3, 3)\n"
        "    A = ndimage.correlate(x, k, mode=\"constant\", cval=0)\n"
        "    W = ndimage.correlate(np.ones_like(x), k, mode=\"constant\", cval=0)\n"
        "    if isf:\n"
        "        out(A / W)\n"
        "    else:\n"
        "        q = tdiv(A, W)\n"
        "        if lo == 0:\n"
        "            q = np.where((A <= 0) | (W < 0), 0, q)\n"
        "        out(np.clip(q, lo, hi))\n";
    struct Shape { int w, h; };
    for (const Shape s : {Shape{19, 13}, Shape{1, 6}, Shape{7, 1}, Shape{2, 2}}) {
        const std::vector<T> in = randomPlane<T>(s.w, s.h, 17u + unsigned(s.w));
        const std::vector<double> all = runPeer(script, commonArgs<T>(1, s.h, s.w), planeBytes(in));
        ASSERT_EQ(all.size(), in.size() * 7);
        for (int mode = 1; mode <= 7; ++mode) {
            std::vector<T> got(in.size(), T(0));
            ASSERT_TRUE(frameFilterRegion(pixelTypeOf<T>(), mode, in.data(), got.data(), rectT<int>(0, 0, s.w, s.h)));
            const std::vector<double> expected(all.begin() + std::ptrdiff_t(in.size()) * (mode - 1),
                                               all.begin() + std::ptrdiff_t(in.size()) * mode);
            // Float sums run in single precision: a few units of the last place of the largest term.
            ASSERT_EQ(expected.size(), got.size());
            int failures = 0;
            for (std::size_t i = 0; i < got.size() && failures < 5; ++i) {
                const double tol = std::is_floating_point_v<T> ? 2e-3 : 0.0;
                if (!(std::abs(double(got[i]) - expected[i]) <= tol)) {
                    ADD_FAILURE() << "mode " << mode << " on " << s.w << "x" << s.h << " pixel " << i << ": expected "
                                  << expected[i] << ", got " << double(got[i]);
                    ++failures;
                }
            }
        }
    }
}

TEST(FrameFilter, SaturationAndUnknownModes)
{
    // Mode 4 (strong sharpening): 9 × 255 saturates; 100 among −100 gives 127 in int8.
    std::vector<std::uint8_t> u(9, 0), uo(9);
    u[4] = 255;
    frameFilterRegion(1, 4, u.data(), uo.data(), rectT<int>(0, 0, 3, 3));
    EXPECT_EQ(uo[4], 255);
    std::vector<std::int8_t> s(9, -100), so(9);
    s[4] = 100;
    frameFilterRegion(7, 4, s.data(), so.data(), rectT<int>(0, 0, 3, 3));
    EXPECT_EQ(so[4], 127);
    s.assign(9, 100);
    s[4] = -100;
    frameFilterRegion(7, 4, s.data(), so.data(), rectT<int>(0, 0, 3, 3));
    EXPECT_EQ(so[4], -128);
    // Flat 1000: the border renormalises to the value itself.
    std::vector<std::uint16_t> flat(7 * 5, 1000), fo(flat.size());
    for (int mode = 1; mode <= 7; ++mode) {
        frameFilterRegion(2, mode, flat.data(), fo.data(), rectT<int>(0, 0, 7, 5));
        EXPECT_EQ(fo, flat) << mode;
    }
    std::vector<std::uint16_t> untouched(fo.size(), 5);
    for (int64_t mode : {0, 8, -1})
        EXPECT_FALSE(frameFilterRegion(2, mode, flat.data(), untouched.data(), rectT<int>(0, 0, 7, 5)));
    EXPECT_FALSE(frameFilterRegion(9, 2, flat.data(), untouched.data(), rectT<int>(0, 0, 7, 5)));
    EXPECT_EQ(untouched, std::vector<std::uint16_t>(fo.size(), 5));
}

// A float median takes no part from NaN pixels: each window's median is element ⌊n/2⌋ of its n
// numbers (values worked by hand), and a window of NaN only keeps the pixel as it was.
TEST(FrameFilter, MedianLeavesNanOutOfTheWindow)
{
    const float nan = std::nanf("");
    const std::vector<float> in = {1, 2, 3, 4, nan, 6, 7, 8, 9};
    std::vector<float> out(in.size(), -1.0f);
    ASSERT_TRUE(frameFilterRegion(6, 6, in.data(), out.data(), rectT<int>(0, 0, 3, 3)));
    // (0, 0): {1, 2, 4} → 2; (1, 0): {1, 2, 3, 4, 6} → 3; (1, 1): the eight numbers → 6;
    // (1, 2): {4, 6, 7, 8, 9} → 7; (2, 2): {6, 8, 9} → 8.
    const std::vector<float> want = {2, 3, 3, 4, 6, 6, 7, 7, 8};
    EXPECT_EQ(out, want);
    const std::vector<float> allNan(4, nan);
    std::vector<float> nanOut(4, 5.0f);
    ASSERT_TRUE(frameFilterRegion(6, 6, allNan.data(), nanOut.data(), rectT<int>(0, 0, 2, 2)));
    for (float v : nanOut)
        EXPECT_TRUE(std::isnan(v));
}

// ---- line averaging ---------------------------------------------------------------------------

TEST(AverageLines, ForwardWindowCases)
{
    std::vector<std::uint8_t> u = {10, 11, 20}, uo(3);
    averageLines(1, u.data(), uo.data(), rectT<int>(0, 0, 1, 3), 2);
    EXPECT_EQ(uo, (std::vector<std::uint8_t>{10, 15, 20}));
    std::vector<std::int16_t> s = {-1, -2, -2, 5}, so(4);
    averageLines(3, s.data(), so.data(), rectT<int>(0, 0, 1, 4), 3);
    EXPECT_EQ(so, (std::vector<std::int16_t>{-1, 0, 1, 5}));
    std::vector<float> f = {1, 2, 4}, fo(3);
    averageLines(6, f.data(), fo.data(), rectT<int>(0, 0, 1, 3), 2);
    EXPECT_EQ(fo, (std::vector<float>{1.5f, 3.0f, 4.0f}));
    // A count beyond the rows: row j averages rows j … h − 1; a huge count does not spin.
    for (std::int64_t n : {std::int64_t(5), std::int64_t(1) << 62}) {
        std::vector<std::uint16_t> v = {2, 4, 9}, vo(3);
        averageLines(2, v.data(), vo.data(), rectT<int>(0, 0, 1, 3), n);
        EXPECT_EQ(vo, (std::vector<std::uint16_t>{5, 6, 9})) << n;
    }
}

// ---- z batches --------------------------------------------------------------------------------

// numpy in single precision, the same order of operations: chunks and the remainder alike.
TYPED_TEST(CorrectionKernels, ZBatchMatchesNumpy)
{
    using T = TypeParam;
    const int n = 2 * 8192 + 37, planes = 3;
    const std::string script =
        std::string(kPeerPrologue) +
        "x = a[:, 0, :].astype(np.float32)\n"
        "g = np.array([1.5, 0.75, 2.25], np.float32); off = np.float32(10)\n"
        "for gains in (False, True):\n"
        "    v = off + (x - off) * g[:, None] if gains else x\n"
        "    s = v[0] + v[1] + v[2]\n"
        "    avg = s * np.float32(np.float32(1) / np.float32(3))\n"
        "    mx = np.maximum(np.maximum(v[0], v[1]), v[2])\n"
        "    for r in (avg, mx):\n"
        "        out(r.astype(np.float64) if isf else np.clip(np.trunc(r.astype(np.float64)), lo, hi))\n";
    Frames<T> in(planes, n, 1, 23u);
    std::vector<std::vector<T>> data(planes);
    std::vector<const T*> ptrs;
    for (int k = 0; k < planes; ++k) {
        data[std::size_t(k)].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
            data[std::size_t(k)][std::size_t(i)] = in.at(k, i, 0);
        ptrs.push_back(data[std::size_t(k)].data());
    }
    const std::vector<double> expected = runPeer(script, commonArgs<T>(planes, 1, n), in.peerBytes());
    const float gains[3] = {1.5f, 0.75f, 2.25f};
    std::size_t offset = 0;
    for (bool withGains : {false, true})
        for (bool maximum : {false, true}) {
            std::vector<T> got(static_cast<std::size_t>(n), T(0));
            if (maximum)
                maxOfPlanes<T>(ptrs.data(), got.data(), n, planes, withGains ? gains : nullptr, nullptr, 10.0f);
            else
                averagePlanes<T>(ptrs.data(), got.data(), n, planes, withGains ? gains : nullptr, nullptr, 10.0f);
            expectMatches(expected, offset, got.data(), n, 1, n,
                          std::string(maximum ? "maximum" : "average") + (withGains ? " with gains" : ""));
            offset += std::size_t(n);
        }
}

TEST(ZBatch, ShiftsTruncationAndSaturation)
{
    const std::uint16_t a[2] = {1, 1}, b[2] = {2, 2};
    const std::uint16_t* u[2] = {a, b};
    std::uint16_t uo[2];
    averagePlanes<std::uint16_t>(u, uo, 2, 2, nullptr, nullptr, 0);
    EXPECT_EQ(uo[0], 1);
    const std::int16_t c[1] = {-1}, d[1] = {-2};
    const std::int16_t* s[2] = {c, d};
    std::int16_t so[1];
    averagePlanes<std::int16_t>(s, so, 1, 2, nullptr, nullptr, 0);
    EXPECT_EQ(so[0], -1);
    // Gains past the range saturate; a 12-bit value keeps up to 65535.
    const std::uint8_t e[1] = {200}, f[1] = {250};
    const std::uint8_t* e8[2] = {e, f};
    std::uint8_t eo[1];
    const float up[2] = {3, 3}, down[2] = {-3, -3};
    averagePlanes<std::uint8_t>(e8, eo, 1, 2, up, nullptr, 0);
    EXPECT_EQ(eo[0], 255);
    maxOfPlanes<std::uint8_t>(e8, eo, 1, 2, down, nullptr, 0);
    EXPECT_EQ(eo[0], 0);
    // Shifts: each pixel averages only the planes whose displaced position is inside; +1 reads
    // the first pixel of the next row; none inside gives 0.
    const std::uint16_t p0[4] = {10, 20, 30, 40}, p1[4] = {50, 60, 70, 80};
    const std::uint16_t* pp[2] = {p0, p1};
    const std::int32_t shifts[2] = {0, 1};
    std::uint16_t po[4];
    averagePlanes<std::uint16_t>(pp, po, 4, 2, nullptr, shifts, 0);
    EXPECT_EQ(std::vector<std::uint16_t>(po, po + 4), (std::vector<std::uint16_t>{35, 45, 55, 40}));
    maxOfPlanes<std::uint16_t>(pp, po, 4, 2, nullptr, shifts, 0);
    EXPECT_EQ(std::vector<std::uint16_t>(po, po + 4), (std::vector<std::uint16_t>{60, 70, 80, 40}));
    const std::int32_t far[2] = {9, -9};
    averagePlanes<std::uint16_t>(pp, po, 4, 2, nullptr, far, 0);
    EXPECT_EQ(std::vector<std::uint16_t>(po, po + 4), (std::vector<std::uint16_t>(4, 0)));
    // A NaN in a float plane makes the average NaN.
    const float g0[1] = {1}, g1[1] = {std::nanf("")};
    const float* gp[2] = {g0, g1};
    float go[1];
    averagePlanes<float>(gp, go, 1, 2, nullptr, nullptr, 0);
    EXPECT_TRUE(std::isnan(go[0]));
}

// The maximum of float planes passes over a NaN, drift-shifted or not: a pixel is NaN only when
// every plane that reaches it is. With shifts a NaN in the first plane used to stick.
TEST(ZBatch, FloatMaximumPassesOverNaNShiftedOrNot)
{
    const float nan = std::nanf("");
    const float p0[3] = {nan, 3, nan}, p1[3] = {5, nan, nan};
    const float* planes[2] = {p0, p1};
    const std::int32_t still[2] = {0, 0};
    for (const std::int32_t* shifts : {static_cast<const std::int32_t*>(nullptr), still}) {
        SCOPED_TRACE(shifts ? "with shifts" : "without shifts");
        float out[3] = {-1, -1, -1};
        maxOfPlanes<float>(planes, out, 3, 2, nullptr, shifts, 0);
        EXPECT_EQ(out[0], 5.0f);
        EXPECT_EQ(out[1], 3.0f);
        EXPECT_TRUE(std::isnan(out[2]));
    }
}

// ---- crosstalk --------------------------------------------------------------------------------

TEST(Crosstalk, TwoChannelCases)
{
    struct Case {
        double m[9];
        std::int32_t in0, in1, out0, out1;
        int type;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 120, 100, 120, 100, 2},
        {{1, 0.25, 0, 0, 1, 0, 0, 0, 1}, 120, 100, 95, 100, 2},
        {{1, 0.25, 0, 0, 1, 0, 0, 0, 1}, 10, 100, 0, 100, 2},     // unsigned: below 0 stores 0
        {{1, 0.25, 0, 0, 1, 0, 0, 0, 1}, 10, 100, -15, 100, 3},   // signed keeps it
        {{0.5, 0, 0, 0, 0.5, 0, 0, 0, 1}, 40000, 10, 65535, 20, 2}, // above the range saturates
        // Divided by the determinant last: (42 - 32.3) / 0.97 lands just below 10 and truncates
        // to 9; the inverse-first order gave 10.
        {{1, 0.3, 0, 0.1, 1, 0, 0, 0, 1}, 323, 42, 320, 9, 2},
    };
    const ChannelBackground bg[3];
    for (const Case& c : cases)
        withSampleType(c.type, [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            const T a[1] = {T(c.in0)}, b[1] = {T(c.in1)};
            T oa[1], ob[1];
            const T* in[3] = {a, b, nullptr};
            T* out[3] = {oa, ob, nullptr};
            ASSERT_TRUE(crosstalkUnmix<T>(in, out, 2, 0, bg, 1, c.m));
            EXPECT_EQ(std::int32_t(oa[0]), c.out0);
            EXPECT_EQ(std::int32_t(ob[0]), c.out1);
        });
}

// Three channels against numpy's solver, with a constant background on one channel and a
// background plane on another.
TEST(Crosstalk, ThreeChannelsMatchNumpySolve)
{
    const double m[9] = {1.0, 0.2, 0.05, 0.1, 0.9, 0.3, 0.02, 0.15, 1.1};
    const int n = 50;
    std::vector<float> c0(n), c1(n), c2(n), bgPlane(n), o0(n), o1(n), o2(n);
    for (int i = 0; i < n; ++i) {
        c0[std::size_t(i)] = float(3 * i + 7);
        c1[std::size_t(i)] = float((i * 37) % 91);
        c2[std::size_t(i)] = float(200 - 2 * i);
        bgPlane[std::size_t(i)] = float(i % 5);
    }
    ChannelBackground bg[3];
    bg[0].value = 4.0;
    bg[2].plane = bgPlane.data();
    const float* in[3] = {c0.data(), c1.data(), c2.data()};
    float* out[3] = {o0.data(), o1.data(), o2.data()};
    ASSERT_TRUE(crosstalkUnmix<float>(in, out, 3, 0, bg, n, m));
    std::string input;
    auto put = [&](const std::vector<float>& v) {
        for (float f : v) {
            const double d = f;
            input.append(reinterpret_cast<const char*>(&d), sizeof d);
        }
    };
    put(c0);
    put(c1);
    put(c2);
    put(bgPlane);
    const std::string script =
        "import sys, numpy as np\n"
        "a = np.frombuffer(sys.stdin.buffer.read(), np.float64).reshape(4, -1)\n"
        "M = np.array([[1.0, 0.2, 0.05], [0.1, 0.9, 0.3], [0.02, 0.15, 1.1]])\n"
        "bg = np.vstack([np.full(a.shape[1], 4.0), np.zeros(a.shape[1]), a[3]])\n"
        "x = np.linalg.solve(M, a[:3] - bg) + bg\n"
        "sys.stdout.buffer.write(x.astype(np.float32).astype(np.float64).tobytes())\n";
    const std::vector<double> expected = runPeer(script, "", input);
    ASSERT_EQ(expected.size(), std::size_t(3 * n));
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(o0[std::size_t(i)], expected[std::size_t(i)], 1e-3);
        EXPECT_NEAR(o1[std::size_t(i)], expected[std::size_t(n + i)], 1e-3);
        EXPECT_NEAR(o2[std::size_t(i)], expected[std::size_t(2 * n + i)], 1e-3);
    }
}

// A singular matrix used to leave the outputs undefined, and a zero 2 × 2 determinant divided
// by zero: the kernel refuses and writes nothing.
TEST(Crosstalk, SingularMatricesAreRefused)
{
    const double singular3[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    const double singular2[9] = {1, 2, 0, 2, 4, 0, 0, 0, 1};
    const double notNumber[9] = {std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1};
    const std::uint8_t a[1] = {5};
    std::uint8_t o[3] = {9, 9, 9};
    const std::uint8_t* in[3] = {a, a, a};
    std::uint8_t* out[3] = {o, o + 1, o + 2};
    const ChannelBackground bg[3];
    EXPECT_FALSE(crosstalkUnmix<std::uint8_t>(in, out, 3, 0, bg, 1, singular3));
    EXPECT_FALSE(crosstalkUnmix<std::uint8_t>(in, out, 2, 0, bg, 1, singular2));
    EXPECT_FALSE(crosstalkUnmix<std::uint8_t>(in, out, 2, 0, bg, 1, notNumber));
    EXPECT_FALSE(crosstalkUnmix<std::uint8_t>(in, out, 3, 0, bg, 1, notNumber));
    EXPECT_EQ(o[0], 9);
    EXPECT_EQ(o[2], 9);
}

// A zero pivot of the three-channel inversion says so on standard output, with where it was
// found; a two-channel zero determinant, a matrix that is not a number and an invertible one
// print nothing.
TEST(Crosstalk, SingularPivotIsReportedOnStandardOutput)
{
    struct Case {
        int channels;
        double m[9];
        bool reported;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {3, {1, 2, 3, 2, 4, 6, 0, 1, 1}, true},
        {3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {2, {1, 2, 0, 2, 4, 0, 0, 0, 1}, false},
        {3, {nan, 0, 0, 0, 1, 0, 0, 0, 1}, false},
        {3, {1.0, 0.2, 0.05, 0.1, 0.9, 0.3, 0.02, 0.15, 1.1}, false},
    };
    const std::uint8_t a[1] = {5};
    const std::uint8_t* in[3] = {a, a, a};
    const ChannelBackground bg[3];
    for (const Case& c : cases) {
        std::uint8_t o[3] = {9, 9, 9};
        std::uint8_t* out[3] = {o, o + 1, c.channels == 3 ? o + 2 : nullptr};
        testing::internal::CaptureStdout();
        crosstalkUnmix<std::uint8_t>(in, out, c.channels, 0, bg, 1, c.m);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (c.reported) {
            EXPECT_EQ(printed.rfind("gaussj: Singular Matrix\n     in file ", 0), 0u) << printed;
            EXPECT_NE(printed.find(" in file correctionKernels.cpp at line "), std::string::npos) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
        } else {
            EXPECT_EQ(printed, "") << c.channels << " channels, m[0] " << c.m[0];
        }
    }
}

TEST(Crosstalk, InversionMatchesNumpy)
{
    double a[25];
    for (int i = 0; i < 25; ++i)
        a[i] = std::sin(1.7 * i + 0.3) + (i % 6 == 0 ? 3.0 : 0.0);
    std::string input(reinterpret_cast<const char*>(a), sizeof a);
    ASSERT_TRUE(invertMatrix(a, 5));
    const std::vector<double> expected = runPeer(
        "import sys, numpy as np\n"
        "m = np.frombuffer(sys.stdin.buffer.read(), np.float64).reshape(5, 5)\n"
        "sys.stdout.buffer.write(np.linalg.inv(m).tobytes())\n",
        "", input);
    ASSERT_EQ(expected.size(), 25u);
    for (int i = 0; i < 25; ++i)
        EXPECT_NEAR(a[i], expected[std::size_t(i)], 1e-9) << i;
}

// ---- workers ----------------------------------------------------------------------------------

TEST(CorrectionKernelWorkers, SameResultWithOneAndEightWorkers)
{
    const int w = 61, h = 47;
    const std::vector<std::uint16_t> in = randomPlane<std::uint16_t>(w, h, 99u, 0, 4000);
    const rectT<int> rect(0, 0, w, h);
    const std::vector<std::uint16_t> batch = randomPlane<std::uint16_t>(3 * 8192 + 5, 1, 7u, 0, 60000);
    auto runAll = [&]() {
        std::vector<std::vector<std::uint16_t>> r;
        std::vector<std::uint16_t> o(in.size());
        shiftRotate(2, in.data(), o.data(), rect, {30, 20}, {1.3, -2.2}, 0.4);
        r.push_back(o);
        shiftRotate(2, in.data(), o.data(), rect, {0, 0}, {3, 2}, 0.0);
        r.push_back(o);
        outlierMedian(2, in.data(), o.data(), rect, 3, 200);
        r.push_back(o);
        outlierMedian(2, in.data(), o.data(), rect, 6, -50);
        r.push_back(o);
        for (int mode = 1; mode <= 7; ++mode) {
            frameFilterRegion(2, mode, in.data(), o.data(), rect);
            r.push_back(o);
        }
        const std::uint16_t* planes[2] = {batch.data(), batch.data() + 1};
        const float gains[2] = {1.25f, 0.5f};
        std::vector<std::uint16_t> big(batch.size() - 1);
        averagePlanes<std::uint16_t>(planes, big.data(), std::int64_t(big.size()), 2, gains, nullptr, 3.0f);
        r.push_back(big);
        maxOfPlanes<std::uint16_t>(planes, big.data(), std::int64_t(big.size()), 2, nullptr, nullptr, 0);
        r.push_back(big);
        return r;
    };
    std::vector<std::vector<std::uint16_t>> one, eight;
    {
        WorkerScope s(1);
        one = runAll();
    }
    {
        WorkerScope s(8);
        eight = runAll();
    }
    ASSERT_EQ(one.size(), eight.size());
    for (std::size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i], eight[i]) << "kernel " << i;
}

} // namespace

namespace {

// Packs 12-bit stored values (4095 − time channel) two per three bytes, little-endian bit order.
std::vector<std::uint8_t> packSamples(const std::vector<int>& channels)
{
    std::vector<std::uint8_t> out((channels.size() * 12 + 7) / 8 + 2, 0);
    for (std::size_t s = 0; s < channels.size(); ++s) {
        const unsigned v = unsigned(4095 - channels[s]) & 0xfff;
        for (int bit = 0; bit < 12; ++bit)
            if (v >> bit & 1) {
                const std::size_t at = s * 12 + std::size_t(bit);
                out[at / 8] |= std::uint8_t(1u << (at % 8));
            }
    }
    return out;
}

} // namespace

TEST(FlimGating, CountsInsideTheGate)
{
    // Pixel 0: samples 0-2 (channels 0, 100, 4095); pixel 1: samples 3-4 (100, 101), starting
    // at an odd sample; pixel 2 in the second block.
    const std::vector<std::uint8_t> b0 = packSamples({0, 100, 4095, 100, 101});
    const std::vector<std::uint8_t> b1 = packSamples({7, 8});
    const PhotonBlock blocks[2] = {{b0.data(), std::int64_t(b0.size())}, {b1.data(), std::int64_t(b1.size())}};
    const std::uint16_t map[3] = {0, 1, 2};
    const std::uint32_t first[3] = {0, 3, 0};
    const std::uint16_t counts[3] = {3, 2, 2};
    struct Case { std::int32_t lo, hi; std::uint16_t e0, e1, e2; };
    const Case cases[] = {{0, 4095, 3, 2, 2}, {0, 0, 1, 0, 0}, {4095, 4095, 1, 0, 0}, {100, 100, 1, 1, 0},
                          {8, 101, 1, 2, 1}, {200, 100, 0, 0, 0}};
    for (const Case& c : cases) {
        PhotonData ph{blocks, 2, map, 3, first, 3, 1, c.lo, c.hi};
        std::uint16_t out[3];
        flimGateFrame<std::uint16_t>(counts, out, ph, 3);
        EXPECT_EQ(out[0], c.e0) << c.lo << "…" << c.hi;
        EXPECT_EQ(out[1], c.e1) << c.lo << "…" << c.hi;
        EXPECT_EQ(out[2], c.e2) << c.lo << "…" << c.hi;
    }
    // No map: every pixel in the first block.
    PhotonData noMap{blocks, 2, nullptr, 0, first, 3, 1, 0, 4095};
    EXPECT_EQ(flimGatedPhotonCount<std::uint16_t>(noMap, 2, counts), 2u);
    // Counts by type: float truncated, below 1 none; negative signed none.
    const float fc[2] = {2.9f, 0.5f};
    EXPECT_EQ(flimGatedPhotonCount<float>(noMap, 0, fc), 2u);
    EXPECT_EQ(flimGatedPhotonCount<float>(noMap, 1, fc), 0u);
    const std::int16_t sc[1] = {-5};
    EXPECT_EQ(flimGatedPhotonCount<std::int16_t>(noMap, 0, sc), 0u);
}

// A run of photons past the end of its block, or a block number the list does not hold, used to
// read beyond the photon data.
TEST(FlimGating, RunsPastTheirBlockAndMissingBlocksStopAtTheData)
{
    const std::vector<std::uint8_t> b0 = packSamples({5, 6, 7, 8});
    const PhotonBlock blocks[1] = {{b0.data(), std::int64_t(b0.size())}};
    const std::uint16_t map[2] = {0, 9};
    const std::uint32_t first[2] = {1, 0};
    const std::uint8_t counts[2] = {250, 1};
    PhotonData ph{blocks, 1, map, 2, first, 2, 1, 0, 4095};
    EXPECT_LE(flimGatedPhotonCount<std::uint8_t>(ph, 0, counts), 4u);
    EXPECT_GE(flimGatedPhotonCount<std::uint8_t>(ph, 0, counts), 3u);
    EXPECT_EQ(flimGatedPhotonCount<std::uint8_t>(ph, 1, counts), 0u);
    EXPECT_EQ(flimGatedPhotonCount<std::uint8_t>(ph, 2, counts), 0u);   // past the tables
    PhotonData empty;
    EXPECT_EQ(flimGatedPhotonCount<std::uint8_t>(empty, 0, counts), 0u);
}

// A block number counts from 1 (an entry of 3 is the third block), each pixel's first sample
// stands every `stride` entries of its table, and signed 8-bit counts below 1 hold no photons.
TEST(FlimGating, BlockNumbersTableStrideAndSignedByteCounts)
{
    const std::vector<std::uint8_t> b0 = packSamples({1, 1, 1});
    const std::vector<std::uint8_t> b1 = packSamples({2, 2});
    const std::vector<std::uint8_t> b2 = packSamples({50, 3, 60, 70});
    const PhotonBlock blocks[3] = {{b0.data(), std::int64_t(b0.size())},
                                   {b1.data(), std::int64_t(b1.size())},
                                   {b2.data(), std::int64_t(b2.size())}};
    const std::uint16_t map[4] = {3, 0, 2, 3};
    // Pixel i's first sample at entry 2 × i; the entries between belong to no pixel.
    const std::uint32_t first[8] = {1, 99, 0, 99, 0, 99, 0, 99};
    const std::int8_t counts[4] = {3, 2, -4, 0};
    struct Case { std::int32_t lo, hi; std::int8_t e0, e1; };
    // Pixel 0 is channels 3, 60 and 70 of the third block; pixel 1 channels 1 of the first.
    const Case cases[] = {{0, 4095, 3, 2}, {3, 3, 1, 0}, {60, 70, 2, 0}, {1, 2, 0, 2}, {4, 59, 0, 0}};
    for (const Case& c : cases) {
        const PhotonData ph{blocks, 3, map, 4, first, 8, 2, c.lo, c.hi};
        std::int8_t out[4] = {9, 9, 9, 9};
        flimGateFrame<std::int8_t>(counts, out, ph, 4);
        EXPECT_EQ(out[0], c.e0) << c.lo << "…" << c.hi;
        EXPECT_EQ(out[1], c.e1) << c.lo << "…" << c.hi;
        EXPECT_EQ(out[2], 0) << "a negative count";
        EXPECT_EQ(out[3], 0) << "no photons";
    }
}
