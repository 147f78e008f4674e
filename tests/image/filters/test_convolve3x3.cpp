#include "tests/image/filters/filterPeer.h"

#include <array>

using namespace filtertest;

namespace {

struct Kind {
    std::array<std::int32_t, 9> k;
    std::uint32_t divisor;
};

// The seven convolutions of the digital filter: smooth, more smooth, sharpen, more sharpen and
// shadow west, northwest and north.
const Kind kKinds[] = {
    {{1, 1, 1, 1, 4, 1, 1, 1, 1}, 12},    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
    {{-1, -1, -1, -1, 12, -1, -1, -1, -1}, 4}, {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
    {{1, 0, -1, 2, 1, -2, 1, 0, -1}, 1},  {{2, 1, 0, 1, 1, -1, 0, -1, -2}, 1},
    {{1, 2, 1, 0, 1, 0, -1, -2, -1}, 1},
};

template <typename T>
class Convolve3x3 : public ::testing::Test {};
TYPED_TEST_SUITE(Convolve3x3, SampleTypes);

// Every kind on random frames (one frame and a window of three; also frames 1 pixel wide or
// high) against scipy.ndimage.correlate with a zero border.
TYPED_TEST(Convolve3x3, MatchesScipyCorrelateWithZeroBorder)
{
    using T = TypeParam;
    const std::string script = std::string(kPeerPrologue) +
                               "for arg in sys.argv[7:]:\n"
                               "    v = [int(t) for t in arg.split(\",\")]\n"
                               "    k, d = np.array(v[:9], np.float64).reshape(3, 3), v[9] * c\n"
                               "    s = sum(ndimage.correlate(a[f], k, mode=\"constant\", cval=0.0) for f in range(c))\n"
                               "    out((s / d).astype(np.float32) if isf else np.clip(tdiv(s, d), lo, hi))\n";
    struct Shape { int count, w, h; };
    for (const Shape s : {Shape{1, 23, 17}, Shape{3, 19, 11}, Shape{2, 1, 9}, Shape{2, 8, 1}, Shape{1, 2, 2}}) {
        const Frames<T> in(s.count, s.w, s.h, 7u + unsigned(s.w));
        std::string args = commonArgs<T>(s.count, s.h, s.w);
        for (const Kind& kind : kKinds) {
            args += " ";
            for (int i = 0; i < 9; ++i)
                args += std::to_string(kind.k[std::size_t(i)]) + ",";
            args += std::to_string(kind.divisor);
        }
        const std::vector<double> expected = runPeer(script, args, in.peerBytes());
        std::size_t offset = 0;
        for (const Kind& kind : kKinds) {
            std::vector<T> dst(std::size_t(in.stride * s.h), T(0));
            convolve3x3Frames<T>(in.src(), s.count, in.frameBytes, dst.data(), {s.w, s.h}, in.stride, kind.k.data(),
                                 kind.divisor);
            expectMatches(expected, offset, dst.data(), s.w, s.h, in.stride,
                          "kind with divisor " + std::to_string(kind.divisor) + ", " + std::to_string(s.w) + "x" +
                              std::to_string(s.h) + "x" + std::to_string(s.count));
            offset += std::size_t(s.w * s.h);
        }
    }
}

TYPED_TEST(Convolve3x3, NothingWrittenForEmptyInput)
{
    using T = TypeParam;
    std::vector<T> src(16, T(5)), dst(16, T(3));
    convolve3x3Frames<T>(src.data(), 0, 0, dst.data(), {4, 4}, 4, kKinds[0].k.data(), 12);
    convolve3x3Frames<T>(src.data(), 1, 0, dst.data(), {0, 4}, 4, kKinds[0].k.data(), 12);
    convolve3x3Frames<T>(src.data(), 1, 0, dst.data(), {4, -1}, 4, kKinds[0].k.data(), 12);
    EXPECT_EQ(dst, std::vector<T>(16, T(3)));
}

template <typename T>
std::vector<T> convolveUniform(T value, int w, int h, const Kind& kind, int count = 1)
{
    std::vector<T> src(std::size_t(w * h), value), dst(std::size_t(w * h));
    convolve3x3Frames<T>(src.data(), count, 0, dst.data(), {w, h}, w, kind.k.data(), kind.divisor);
    return dst;
}

TEST(Convolve3x3Values, ZeroBorderDarkensEdgesAndCorners)
{
    const auto more = convolveUniform<std::uint8_t>(90, 5, 4, kKinds[1]);
    EXPECT_EQ(more[1 * 5 + 2], 90);
    EXPECT_EQ(more[2], 60);
    EXPECT_EQ(more[0], 40);
    EXPECT_EQ(more[19], 40);
    EXPECT_EQ(convolveUniform<std::int16_t>(12, 4, 4, kKinds[0])[0], 7);
    const auto sharp = convolveUniform<std::uint8_t>(10, 4, 4, kKinds[2]);
    EXPECT_EQ(sharp[5], 10);
    EXPECT_EQ(sharp[0], 22); // 22.5 truncated
    for (int k = 4; k < 7; ++k)
        EXPECT_FLOAT_EQ(convolveUniform<float>(3.5f, 5, 5, kKinds[k])[12], 3.5f);
}

TEST(Convolve3x3Values, SharpenSaturatesInsteadOfWrapping)
{
    std::vector<std::uint8_t> src(9, 100), dst(9);
    src[4] = 200;
    convolve3x3Frames<std::uint8_t>(src.data(), 1, 0, dst.data(), {3, 3}, 3, kKinds[3].k.data(), 1);
    EXPECT_EQ(dst[4], 255);
    src[4] = 50;
    convolve3x3Frames<std::uint8_t>(src.data(), 1, 0, dst.data(), {3, 3}, 3, kKinds[3].k.data(), 1);
    EXPECT_EQ(dst[4], 0);
}

TEST(Convolve3x3Values, SignedQuotientTruncatesTowardZero)
{
    // One pixel, weight 1 on itself only, two frames: (-3 + -4) / 2 = -3.
    const std::int32_t centre[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    std::int8_t frames[2] = {-3, -4};
    std::int8_t dst = 0;
    convolve3x3Frames<std::int8_t>(frames, 2, 1, &dst, {1, 1}, 1, centre, 1);
    EXPECT_EQ(dst, -3);
}

// A long window of bright 16-bit frames: the weighted sum passes 2^31 (12 × 65535 × 3000) and
// must neither wrap nor lose the saturated value.
TEST(Convolve3x3Values, LongWindowSumDoesNotOverflow)
{
    const auto sharp = convolveUniform<std::uint16_t>(65535, 3, 3, kKinds[2], 3000);
    EXPECT_EQ(sharp[4], 65535);
    EXPECT_EQ(sharp[0], 65535);
    const auto smooth = convolveUniform<std::uint16_t>(65535, 3, 3, kKinds[0], 3000);
    EXPECT_EQ(smooth[4], 65535);
}

// A divisor of 0 would divide by zero; it counts as 1.
TEST(Convolve3x3Values, ZeroDivisorCountsAsOne)
{
    const auto r = convolveUniform<std::int16_t>(7, 3, 3, Kind{{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0});
    EXPECT_EQ(r[4], 7);
}

} // namespace
