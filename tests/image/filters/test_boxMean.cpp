#include "tests/image/filters/filterPeer.h"

using namespace filtertest;

namespace {

template <typename T>
class BoxMean : public ::testing::Test {};
TYPED_TEST_SUITE(BoxMean, SampleTypes);

// Clipped box sums and pixel counts from scipy.ndimage.correlate with a zero border: the mean
// divides by the pixels the cut window really holds. Odd, even, one-wide and frame-wide windows.
TYPED_TEST(BoxMean, MatchesClippedMeansFromScipy)
{
    using T = TypeParam;
    const std::string script = std::string(kPeerPrologue) +
                               "for arg in sys.argv[7:]:\n"
                               "    kx, ky = [int(t) for t in arg.split(\",\")]\n"
                               "    k = np.ones((ky, kx))\n"
                               "    s = sum(ndimage.correlate(a[f], k, mode=\"constant\", cval=0.0) for f in range(c))\n"
                               "    n = ndimage.correlate(np.ones((h, w)), k, mode=\"constant\", cval=0.0) * c\n"
                               "    if isf:\n"
                               "        out((s / n).astype(np.float32))\n"
                               "    else:\n"
                               "        q = tdiv(s, n.astype(np.int64))\n"
                               "        out(np.clip(q, lo, hi)); out(s / n)\n";
    const KernelExtent windows[] = {{3, 3}, {4, 2}, {1, 5}, {7, 1}, {1, 1}, {40, 3}, {5, 30}};
    struct Shape { int count, w, h; };
    for (const Shape s : {Shape{1, 21, 13}, Shape{3, 17, 9}, Shape{2, 1, 6}}) {
        const Frames<T> in(s.count, s.w, s.h, 11u + unsigned(s.h));
        std::string args = commonArgs<T>(s.count, s.h, s.w);
        for (const KernelExtent& k : windows)
            args += " " + std::to_string(k.x) + "," + std::to_string(k.y);
        const std::vector<double> expected = runPeer(script, args, in.peerBytes());
        std::size_t offset = 0;
        const std::size_t plane = std::size_t(s.w * s.h);
        for (const KernelExtent& k : windows) {
            const std::string what = "window " + std::to_string(k.x) + "x" + std::to_string(k.y) + " on " +
                                     std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.count);
            std::vector<T> dst(std::size_t(in.stride * s.h), T(0));
            std::vector<float> dstF(std::size_t(in.stride * s.h), 0.0f);
            boxMean<T>(in.src(), s.count, in.frameBytes, dst.data(), {s.w, s.h}, in.stride, k);
            boxMeanToFloat<T>(in.src(), s.count, in.frameBytes, dstF.data(), {s.w, s.h}, in.stride, k);
            expectMatches(expected, offset, dst.data(), s.w, s.h, in.stride, what);
            // The float copy holds the mean itself, fraction included.
            expectMatches(expected, offset + (std::is_floating_point_v<T> ? 0 : plane), dstF.data(), s.w, s.h,
                          in.stride, what + " as float");
            offset += std::is_floating_point_v<T> ? plane : 2 * plane;
        }
    }
}

TYPED_TEST(BoxMean, UniformFrameStaysUniformAndEmptyInputWritesNothing)
{
    using T = TypeParam;
    std::vector<T> src(6 * 5, T(9)), dst(6 * 5, T(0));
    boxMean<T>(src.data(), 1, 0, dst.data(), {6, 5}, 6, {4, 3});
    EXPECT_EQ(dst, src);
    std::vector<T> keep(6 * 5, T(2));
    boxMean<T>(src.data(), 0, 0, keep.data(), {6, 5}, 6, {3, 3});
    boxMean<T>(src.data(), 1, 0, keep.data(), {0, 5}, 6, {3, 3});
    EXPECT_EQ(keep, std::vector<T>(6 * 5, T(2)));
}

TEST(BoxMeanValues, RowsCutAtBothEnds)
{
    const std::uint8_t row[] = {10, 20, 30, 40};
    std::uint8_t dst[4] = {};
    boxMean<std::uint8_t>(row, 1, 0, dst, {4, 1}, 4, {3, 1});
    EXPECT_EQ(std::vector<int>(dst, dst + 4), (std::vector<int>{15, 20, 30, 35}));
    boxMean<std::uint8_t>(row, 1, 0, dst, {4, 1}, 4, {8, 1});
    EXPECT_EQ(std::vector<int>(dst, dst + 4), (std::vector<int>{25, 25, 25, 25}));

    const std::uint16_t pair[] = {1, 2};
    std::uint16_t d16[2] = {};
    float f[2] = {};
    boxMean<std::uint16_t>(pair, 1, 0, d16, {2, 1}, 2, {2, 1});
    EXPECT_EQ(d16[0], 1);
    EXPECT_EQ(d16[1], 1);
    const float pairF[] = {1.0f, 2.0f};
    boxMeanToFloat<float>(pairF, 1, 0, f, {2, 1}, 2, {2, 1});
    EXPECT_FLOAT_EQ(f[1], 1.5f);
    boxMeanToFloat<std::uint16_t>(pair, 1, 0, f, {2, 1}, 2, {2, 1});
    EXPECT_FLOAT_EQ(f[1], 1.5f);
}

// A smoothed F0 of whole counts: an 8-bit frame of 10s and 11s side by side has the mean 10.5 in
// every 2 x 2 window that holds two of each (the known truth), and 10.5 / 10.5 is the F/F0 of a
// frame that does not change. Truncated to 10 it made every F/F0 1.05.
TEST(BoxMeanValues, RegressionFloatMeanOfIntegersKeepsItsFraction)
{
    constexpr int w = 40, h = 6;
    std::vector<std::uint8_t> src(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[std::size_t(y * w + x)] = std::uint8_t(10 + x % 2);
    std::vector<float> f(src.size(), -1.0f);
    boxMeanToFloat<std::uint8_t>(src.data(), 1, 0, f.data(), {w, h}, w, {2, 2});
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x)
            ASSERT_EQ(f[std::size_t(y * w + x)], 10.5f) << x << ", " << y;
    // The signed members keep the fraction on both sides of zero; a window that does not fit the
    // 32-bit lanes (200 x 200 of 16-bit samples) gives the same.
    const std::int8_t neg[] = {-1, -2};
    float g[2] = {};
    boxMeanToFloat<std::int8_t>(neg, 1, 0, g, {2, 1}, 2, {2, 1});
    EXPECT_EQ(g[1], -1.5f);
    std::vector<std::uint16_t> wide(std::size_t(w * h));
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = std::uint16_t(60000 + i % 2);
    boxMeanToFloat<std::uint16_t>(wide.data(), 1, 0, f.data(), {w, h}, w, {200, 200});
    EXPECT_EQ(f[0], 60000.5f);
}

TEST(BoxMeanValues, SignedMeanTruncatesTowardZeroAndFramesAverage)
{
    const std::int16_t neg[] = {-1, -2};
    std::int16_t d[2] = {};
    boxMean<std::int16_t>(neg, 1, 0, d, {2, 1}, 2, {3, 1});
    EXPECT_EQ(d[0], -1);

    std::uint8_t frames[8] = {10, 10, 10, 10, 20, 20, 20, 20};
    std::uint8_t out[4] = {};
    boxMean<std::uint8_t>(frames, 2, 4, out, {2, 2}, 2, {3, 3});
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{15, 15, 15, 15}));
}

// A size beyond any real plane is refused before the accumulator is allocated.
TEST(BoxMeanValues, HugePlaneIsRefusedWithoutAllocating)
{
    std::uint16_t src = 1, dst = 7;
    boxMean<std::uint16_t>(&src, 1, 0, &dst, {1 << 30, 1 << 30}, 1, {3, 3});
    EXPECT_EQ(dst, 7);
}

// Window sizes below 1 are treated as 1: every pixel keeps its value.
TEST(BoxMeanValues, WindowBelowOneActsAsSinglePixel)
{
    const std::int8_t src[] = {-5, 3, 100};
    std::int8_t dst[3] = {};
    boxMean<std::int8_t>(src, 1, 0, dst, {3, 1}, 3, {0, -4});
    EXPECT_EQ(std::vector<int>(dst, dst + 3), (std::vector<int>{-5, 3, 100}));
}

} // namespace
