#include "tests/image/filters/filterPeer.h"

using namespace filtertest;

namespace {

template <typename T>
class BinSum : public ::testing::Test {};
TYPED_TEST_SUITE(BinSum, SampleTypes);

// Block sums from numpy (reshape and sum; partial blocks dropped), clipped to the sample range.
TYPED_TEST(BinSum, MatchesNumpyBlockSums)
{
    using T = TypeParam;
    const std::string script = std::string(kPeerPrologue) +
                               "for arg in sys.argv[7:]:\n"
                               "    bx, by = [int(t) for t in arg.split(\",\")]\n"
                               "    ow, oh = w // bx, h // by\n"
                               "    s = a[:, :oh * by, :ow * bx].reshape(c, oh, by, ow, bx).sum(axis=(0, 2, 4))\n"
                               "    out(s.astype(np.float32) if isf else np.clip(s, lo, hi))\n";
    const KernelExtent bins[] = {{2, 2}, {3, 1}, {1, 4}, {1, 1}, {5, 3}};
    struct Shape { int count, w, h; };
    for (const Shape s : {Shape{1, 23, 17}, Shape{3, 16, 12}}) {
        // Small values as well, so most integer sums stay inside the range.
        for (const double hi : {highest<T>(), 20.0}) {
            const Frames<T> in(s.count, s.w, s.h, 5u + unsigned(s.w), hi < 100 ? std::max(lowest<T>(), -20.0) : lowest<T>(), hi);
            std::string args = commonArgs<T>(s.count, s.h, s.w);
            for (const KernelExtent& b : bins)
                args += " " + std::to_string(b.x) + "," + std::to_string(b.y);
            const std::vector<double> expected = runPeer(script, args, in.peerBytes());
            std::size_t offset = 0;
            for (const KernelExtent& b : bins) {
                const int w = s.w / b.x, h = s.h / b.y, dstStride = w + 2;
                std::vector<T> dst(std::size_t(dstStride * h), T(0));
                binSum<T>(in.src(), s.count, in.frameBytes, dst.data(), b, {w, h}, in.stride, dstStride);
                expectMatches(expected, offset, dst.data(), w, h, dstStride,
                              "bin " + std::to_string(b.x) + "x" + std::to_string(b.y) + " of " + std::to_string(s.w) +
                                  "x" + std::to_string(s.h) + "x" + std::to_string(s.count));
                offset += std::size_t(w * h);
            }
        }
    }
}

TYPED_TEST(BinSum, ZeroFactorKeepsAndNegativeFactorClearsTheDestination)
{
    using T = TypeParam;
    std::vector<T> src(16, T(3)), dst(4, T(9));
    binSum<T>(src.data(), 1, 0, dst.data(), {0, 2}, {2, 2}, 4, 2);
    binSum<T>(src.data(), 0, 0, dst.data(), {2, 2}, {2, 2}, 4, 2);
    EXPECT_EQ(dst, std::vector<T>(4, T(9)));
    binSum<T>(src.data(), 1, 0, dst.data(), {-2, 2}, {2, 2}, 4, 2);
    EXPECT_EQ(dst, std::vector<T>(4, T(0)));
}

TEST(BinSumValues, SumsSaturateAndFramesAdd)
{
    std::vector<std::uint8_t> u8(16, 100), d8(4);
    binSum<std::uint8_t>(u8.data(), 1, 0, d8.data(), {2, 2}, {2, 2}, 4, 2);
    EXPECT_EQ(d8, std::vector<std::uint8_t>(4, 255));

    std::vector<std::uint16_t> u16(16, 1000), d16(4);
    binSum<std::uint16_t>(u16.data(), 1, 0, d16.data(), {2, 2}, {2, 2}, 4, 2);
    EXPECT_EQ(d16, std::vector<std::uint16_t>(4, 4000));
    std::vector<std::uint16_t> ten(4, 10), d30(4);
    binSum<std::uint16_t>(ten.data(), 3, 0, d30.data(), {1, 1}, {2, 2}, 2, 2);
    EXPECT_EQ(d30, std::vector<std::uint16_t>(4, 30));

    std::vector<float> f(16, 0.25f), df(4);
    binSum<float>(f.data(), 1, 0, df.data(), {2, 2}, {2, 2}, 4, 2);
    EXPECT_EQ(df, std::vector<float>(4, 1.0f));

    const std::int16_t neg[] = {-10000, -10000, -10000, -10000};
    std::int16_t dn = 0;
    binSum<std::int16_t>(neg, 1, 0, &dn, {2, 2}, {1, 1}, 2, 1);
    EXPECT_EQ(dn, -32768);
}

TEST(BinSumValues, LastPartialBlockIsNotRead)
{
    std::vector<std::uint16_t> src(25, 1), dst(4);
    for (int i = 0; i < 5; ++i) {
        src[std::size_t(4 * 5 + i)] = 1000; // row 4
        src[std::size_t(i * 5 + 4)] = 1000; // column 4
    }
    binSum<std::uint16_t>(src.data(), 1, 0, dst.data(), {2, 2}, {2, 2}, 5, 2);
    EXPECT_EQ(dst, std::vector<std::uint16_t>(4, 4));
}

} // namespace
