#include "core/arrayT.h"
#include "tests/image/filters/filterPeer.h"

using namespace filtertest;

namespace {

template <typename T>
class EdgePreserving : public ::testing::Test {};
TYPED_TEST_SUITE(EdgePreserving, SampleTypes);

// numpy reference written from the description of the nine windows: float32 arithmetic for
// float samples, int64 sums and float32 means truncated for integer samples.
TYPED_TEST(EdgePreserving, MatchesNumpyNineWindowReference)
{
    using T = TypeParam;
    const std::string script =
        std::string(kPeerPrologue) +
        "L = [[(-2,-2),(-2,-1),(-1,-2),(-1,-1),(-1,0),(0,-1),(0,0)],\n"
        "     [(-2,-1),(-2,0),(-2,1),(-1,-1),(-1,0),(-1,1),(0,0)],\n"
        "     [(-2,1),(-2,2),(-1,0),(-1,1),(-1,2),(0,0),(0,1)],\n"
        "     [(-1,-2),(-1,-1),(0,-2),(0,-1),(0,0),(1,-2),(1,-1)],\n"
        "     [(-1,1),(-1,2),(0,0),(0,1),(0,2),(1,1),(1,2)],\n"
        "     [(0,-1),(0,0),(1,-2),(1,-1),(1,0),(2,-2),(2,-1)],\n"
        "     [(0,0),(1,-1),(1,0),(1,1),(2,-1),(2,0),(2,1)],\n"
        "     [(0,0),(0,1),(1,0),(1,1),(1,2),(2,1),(2,2)]]\n"
        "Q = [(dy, dx) for dy in (-1, 0, 1) for dx in (-1, 0, 1)]\n"
        "f32 = np.float32\n"
        "r = a[0].copy()\n"
        "if isf:\n"
        "    s = np.zeros((h, w), np.float32)\n"
        "    for f in range(c): s = (s + a[f].astype(np.float32)).astype(np.float32)\n"
        "else:\n"
        "    s = a.sum(axis=0).astype(np.int64)\n"
        "def stats(y, x, win, k):\n"
        "    v = [s[y + dy, x + dx] for dy, dx in win]\n"
        "    if isf:\n"
        "        S = f32(0)\n"
        "        for t in v: S = f32(S + t)\n"
        "        m = f32(S * f32(1.0 / k))\n"
        "        D = f32(0)\n"
        "        for t in v: D = f32(D + f32(t - m) * f32(t - m))\n"
        "    else:\n"
        "        S = int(sum(int(t) for t in v))\n"
        "        m = int(np.trunc(f32(f32(S) * f32(1.0 / k))))\n"
        "        D = sum((int(t) - m) ** 2 for t in v)\n"
        "    return m, D\n"
        "for y in range(2, h - 2):\n"
        "    for x in range(2, w - 2):\n"
        "        bm, bd = stats(y, x, L[0], 7)\n"
        "        for win in L[1:]:\n"
        "            m, d = stats(y, x, win, 7)\n"
        "            if d < bd: bm, bd = m, d\n"
        "        m9, d9 = stats(y, x, Q, 9)\n"
        "        if f32(f32(d9) * f32(7.0 / 9.0)) < f32(bd): bm = m9\n"
        "        r[y, x] = f32(bm / f32(c)) if isf else int(np.sign(bm) * (abs(bm) // c))\n"
        "out(r)\n";
    struct Shape { int count, w, h; };
    for (const Shape s : {Shape{1, 19, 13}, Shape{3, 9, 7}, Shape{1, 5, 5}}) {
        // Structured content: two flat sides with noise, so that the windows disagree.
        Frames<T> in(s.count, s.w, s.h, 11u + unsigned(s.w), lowest<T>() / 2, highest<T>() / 2);
        const std::vector<double> expected = runPeer(script, commonArgs<T>(s.count, s.h, s.w), in.peerBytes());
        std::vector<T> dst(std::size_t(in.stride * s.h), T(0));
        edgePreservingSmooth<T>(in.src(), s.count, in.frameBytes, dst.data(), {s.w, s.h}, in.stride);
        expectMatches(expected, 0, dst.data(), s.w, s.h, in.stride,
                      "edge-preserving on " + std::to_string(s.w) + "x" + std::to_string(s.h) + "x" +
                          std::to_string(s.count));
    }
}

TYPED_TEST(EdgePreserving, SmallFramesAndEmptyWindowWriteNothing)
{
    using T = TypeParam;
    std::vector<T> src(25, T(3)), dst(25, T(9));
    edgePreservingSmooth<T>(src.data(), 0, 0, dst.data(), {5, 5}, 5);
    edgePreservingSmooth<T>(src.data(), 1, 0, dst.data(), {4, 5}, 5);
    edgePreservingSmooth<T>(src.data(), 1, 0, dst.data(), {5, 4}, 5);
    EXPECT_EQ(dst, std::vector<T>(25, T(9)));
}

// A flat integer frame stays. A flat float frame of 100 stays 100 too: the leaning windows' mean
// 700 × 1/7 rounds to the float above 100 and so leaves them a tiny spread, while the 3 × 3
// square's mean is exact with none, and the square wins.
TEST(EdgePreservingValues, FlatFramesAndSinglePrecisionMean)
{
    std::vector<std::uint16_t> flat(49, 1234), out16(49, 0);
    edgePreservingSmooth<std::uint16_t>(flat.data(), 1, 0, out16.data(), {7, 7}, 7);
    EXPECT_EQ(out16, flat);

    std::vector<float> f100(25, 100.0f), f10(25, 10.0f), out(25, 0.0f);
    edgePreservingSmooth<float>(f100.data(), 1, 0, out.data(), {5, 5}, 5);
    EXPECT_EQ(out[12], 100.0f);
    EXPECT_EQ(100.0f * 7.0f * (1.0f / 7.0f), 100.00000762939453f); // the leaning windows' mean
    EXPECT_EQ(out[0], 100.0f); // border copied
    edgePreservingSmooth<float>(f10.data(), 1, 0, out.data(), {5, 5}, 5);
    EXPECT_EQ(out[12], 10.0f);
}

// A vertical step stays sharp: the pixels on either side take their own side's value.
TEST(EdgePreservingValues, StepIsNotBlurred)
{
    const int w = 20, h = 9;
    std::vector<std::uint8_t> src(std::size_t(w * h)), dst(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[std::size_t(y * w + x)] = x <= 9 ? 40 : 200;
    edgePreservingSmooth<std::uint8_t>(src.data(), 1, 0, dst.data(), {w, h}, w);
    for (int y = 2; y < h - 2; ++y) {
        EXPECT_EQ(dst[std::size_t(y * w + 9)], 40);
        EXPECT_EQ(dst[std::size_t(y * w + 10)], 200);
    }
}

// Window sums of three frames decide, the chosen mean is divided by 3 with truncation, and the
// border comes from the first frame alone; 10 ×6 and 11 make a truncated mean of 10.
TEST(EdgePreservingValues, TemporalWindowAndTruncatedMean)
{
    std::vector<std::uint8_t> frames(75);
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 25; ++i)
            frames[std::size_t(f * 25 + i)] = std::uint8_t(10 + f);
    std::vector<std::uint8_t> dst(25, 0);
    edgePreservingSmooth<std::uint8_t>(frames.data(), 3, 25, dst.data(), {5, 5}, 5);
    EXPECT_EQ(dst[12], 11); // (33 × 7 / 7) / 3
    EXPECT_EQ(dst[0], 10);

    std::vector<std::uint8_t> one(25, 10), out(25, 0);
    one[12] = 11; // the centre lies in every window, so each of them sums to 71 or more
    edgePreservingSmooth<std::uint8_t>(one.data(), 1, 0, out.data(), {5, 5}, 5);
    EXPECT_EQ(out[12], 10);
}

template <typename T>
class LowestMean : public ::testing::Test {};
TYPED_TEST_SUITE(LowestMean, SampleTypes);

// The mean of the lowestN smallest values of each clipped window over all frames, with numpy:
// the mean itself, fraction included, for the integer samples as for the float ones.
TYPED_TEST(LowestMean, MatchesNumpySortedWindows)
{
    using T = TypeParam;
    const std::string script =
        std::string(kPeerPrologue) +
        "kx, ky, n = int(sys.argv[7]), int(sys.argv[8]), int(sys.argv[9])\n"
        "lx, ly = kx // 2, ky // 2\n"
        "rx, ry = kx - lx - 1, ky - ly - 1\n"
        "r = np.zeros((h, w))\n"
        "for y in range(h):\n"
        "    for x in range(w):\n"
        "        v = np.sort(a[:, max(0, y - ly):min(h, y + ry + 1), max(0, x - lx):min(w, x + rx + 1)].ravel())[:n]\n"
        "        r[y, x] = np.float32(v.astype(np.float64).sum() / len(v))\n"
        "out(r)\n";
    struct Case { int count, w, h, kx, ky, n; };
    for (const Case k : {Case{1, 13, 9, 3, 3, 4}, Case{2, 8, 6, 4, 2, 3}, Case{1, 7, 5, 15, 15, 1}, Case{3, 5, 4, 3, 5, 100}}) {
        const Frames<T> in(k.count, k.w, k.h, 5u + unsigned(k.n));
        const std::vector<double> expected =
            runPeer(script,
                    commonArgs<T>(k.count, k.h, k.w) + " " + std::to_string(k.kx) + " " + std::to_string(k.ky) + " " +
                        std::to_string(k.n),
                    in.peerBytes());
        std::vector<float> dst(std::size_t(in.stride * k.h), -1.0f);
        lowestMeanToFloat<T>(in.src(), k.count, in.frameBytes, dst.data(), {k.w, k.h}, in.stride, {k.kx, k.ky}, k.n);
        expectMatches(expected, 0, dst.data(), k.w, k.h, in.stride,
                      "lowest " + std::to_string(k.n) + " of " + std::to_string(k.kx) + "x" + std::to_string(k.ky));
    }
}

TEST(LowestMeanValues, WorkedCases)
{
    const std::uint16_t u16[] = {5, 9, 1, 7};
    float r = -1;
    lowestMeanToFloat<std::uint16_t>(u16, 1, 0, &r, {1, 1}, 4, {1, 1}, 2); // a 1-pixel window: 5
    EXPECT_EQ(r, 5.0f);
    float row[4] = {};
    lowestMeanToFloat<std::uint16_t>(u16, 1, 0, row, {4, 1}, 4, {8, 1}, 2);
    EXPECT_EQ(row[0], 3.0f); // (1 + 5) / 2

    const std::uint8_t u8[] = {1, 2};
    float p[2] = {};
    lowestMeanToFloat<std::uint8_t>(u8, 1, 0, p, {2, 1}, 2, {2, 1}, 5);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 1.5f); // 3 / 2, fewer values than asked

    const float fl[] = {0.5f, 0.25f, 4.0f};
    float q[3] = {};
    lowestMeanToFloat<float>(fl, 1, 0, q, {3, 1}, 3, {3, 1}, 2);
    EXPECT_EQ(q[1], 0.375f);

    float untouched = 7;
    lowestMeanToFloat<float>(fl, 1, 0, &untouched, {1, 1}, 1, {1, 1}, 0);
    EXPECT_EQ(untouched, 7.0f);
}

// A huge lowestN (from a preference or a file) allocates no more than the window holds and
// still means over every value: a 2 × 2 plane with lowestN 2^31 − 1.
TEST(LowestMeanValues, HugeLowestNIsBoundedByTheWindow)
{
    const std::int16_t src[] = {-4, 2, 6, 8};
    float out[4] = {};
    lowestMeanToFloat<std::int16_t>(src, 1, 0, out, {2, 2}, 2, {3, 3}, 2147483647);
    EXPECT_EQ(out[0], 3.0f);
}

// A background F0 of whole counts: an 8-bit frame of 10s and 11s side by side keeps two of each
// as the lowest four of every 2 x 2 window, whose mean is 10.5 (the known truth), and 10.5 / 10.5
// is the F/F0 of a frame that does not change. Cut to 10 it made every F/F0 1.05. The signed
// members keep the fraction on both sides of zero.
TEST(LowestMeanValues, RegressionIntegerMeanKeepsItsFraction)
{
    constexpr int w = 12, h = 5;
    std::vector<std::uint8_t> src(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[std::size_t(y * w + x)] = std::uint8_t(10 + x % 2);
    std::vector<float> f(src.size(), -1.0f);
    lowestMeanToFloat<std::uint8_t>(src.data(), 1, 0, f.data(), {w, h}, w, {2, 2}, 4);
    for (int y = 1; y < h; ++y)
        for (int x = 1; x < w; ++x)
            ASSERT_EQ(f[std::size_t(y * w + x)], 10.5f) << x << ", " << y;
    const std::int16_t neg[] = {-1, -2, -7};
    float g[3] = {};
    lowestMeanToFloat<std::int16_t>(neg, 1, 0, g, {3, 1}, 3, {2, 1}, 2);
    EXPECT_EQ(g[1], -1.5f);
    EXPECT_EQ(g[2], -4.5f);
    const std::int8_t neg8[] = {3, -6};
    float g8[2] = {};
    lowestMeanToFloat<std::int8_t>(neg8, 1, 0, g8, {2, 1}, 2, {2, 1}, 2);
    EXPECT_EQ(g8[1], -1.5f);
    // Three frames of one 16-bit pixel: the lowest two of them, 65534 and 65535, average 65534.5.
    const std::uint16_t frames[] = {65535, 65534, 65535};
    float u = 0;
    lowestMeanToFloat<std::uint16_t>(frames, 3, 2, &u, {1, 1}, 1, {1, 1}, 2);
    EXPECT_EQ(u, 65534.5f);
}

// Many 16-bit values sum past 2^31: the mean stays exact.
TEST(LowestMeanValues, LargeSumsDoNotOverflow)
{
    const std::uint16_t sample = 65535;
    float out = 0;
    // 40000 frames of one pixel, all at the same address: 40000 × 65535 > 2^31.
    lowestMeanToFloat<std::uint16_t>(&sample, 40000, 0, &out, {1, 1}, 1, {1, 1}, 40000);
    EXPECT_EQ(out, 65535.0f);
}

struct IntermeansCase {
    std::vector<float> values;
    double threshold;
    int workers;
    std::vector<double> upperSum, lowerSum;
    std::vector<int> upperCount, lowerCount;
};

TEST(IntermeansClassSums, SlicesAndClasses)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<IntermeansCase> cases = {
        {{1, 2, 3, 4}, 2.5, 1, {7}, {3}, {2}, {2}},
        {{2.5f, 1}, 2.5, 1, {2.5}, {1}, {1}, {1}},               // equal to t: upper
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4.5, 4, {0, 5, 21, 9}, {3, 7, 0, 0}, {0, 1, 3, 1}, {3, 2, 0, 0}},
        {{1, 5, 9}, 4, 8, {0, 5, 9, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0},
         {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const IntermeansCase& c : cases) {
        heapT<double> us(c.workers, true), ls(c.workers, true);
        heapT<int> uc(c.workers, true), lc(c.workers, true);
        for (int i = 0; i < c.workers; ++i) { // stale values that an empty slice must overwrite
            us.data()[i] = ls.data()[i] = 99;
            uc.data()[i] = lc.data()[i] = 99;
        }
        const std::int32_t n = std::int32_t(c.values.size());
        const IntermeansContext ctx{us, uc, ls, lc, c.values.data(), c.threshold, (n + c.workers - 1) / c.workers, n};
        for (int i = 0; i < c.workers; ++i)
            intermeansClassSums(ctx, i);
        for (int i = 0; i < c.workers; ++i) {
            EXPECT_EQ(us.data()[i], c.upperSum[std::size_t(i)]) << "worker " << i;
            EXPECT_EQ(ls.data()[i], c.lowerSum[std::size_t(i)]) << "worker " << i;
            EXPECT_EQ(uc.data()[i], c.upperCount[std::size_t(i)]) << "worker " << i;
            EXPECT_EQ(lc.data()[i], c.lowerCount[std::size_t(i)]) << "worker " << i;
        }
    }
    // NaN fails the comparison and is counted in the upper class.
    const float withNan[] = {nan, 1};
    heapT<double> us(1, true), ls(1, true);
    heapT<int> uc(1, true), lc(1, true);
    intermeansClassSums({us, uc, ls, lc, withNan, 2.0, 2, 2}, 0);
    EXPECT_EQ(uc.data()[0], 1);
    EXPECT_EQ(lc.data()[0], 1);
}

} // namespace
