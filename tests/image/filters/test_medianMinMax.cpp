#include "tests/image/filters/filterPeer.h"

using namespace filtertest;

namespace {

template <typename T>
class MedianMinMax : public ::testing::Test {};
TYPED_TEST_SUITE(MedianMinMax, SampleTypes);

// Inside the frame scipy's 3 x 3 median, minimum and maximum filters; on the border the windows
// are cut (never padded), taken with numpy (upper middle value for an even count). Per-frame
// results are averaged over the window.
TYPED_TEST(MedianMinMax, MatchesScipyInsideAndClippedWindowsOnBorder)
{
    using T = TypeParam;
    const std::string script =
        std::string(kPeerPrologue) +
        "def stat(f, kind):\n"
        "    x = a[f]\n"
        "    op = {\"med\": ndimage.median_filter, \"min\": ndimage.minimum_filter, \"max\": ndimage.maximum_filter}[kind]\n"
        "    r = op(x, size=3, mode=\"nearest\")\n"
        "    for y in range(h):\n"
        "        for xx in range(w):\n"
        "            if 0 < y < h - 1 and 0 < xx < w - 1:\n"
        "                continue\n"
        "            v = np.sort(x[max(0, y - 1):y + 2, max(0, xx - 1):xx + 2].ravel())\n"
        "            r[y, xx] = v[len(v) // 2] if kind == \"med\" else (v[0] if kind == \"min\" else v[-1])\n"
        "    return r\n"
        "for kind in (\"med\", \"min\", \"max\"):\n"
        "    s = sum(stat(f, kind) for f in range(c))\n"
        "    out((s / c).astype(np.float32) if isf else np.clip(tdiv(s, c), lo, hi))\n";
    struct Shape { int count, w, h; };
    for (const Shape s : {Shape{1, 23, 17}, Shape{3, 14, 9}, Shape{2, 1, 7}, Shape{2, 6, 1}, Shape{1, 2, 2}, Shape{1, 1, 1}}) {
        const Frames<T> in(s.count, s.w, s.h, 3u + unsigned(s.w * s.h));
        const std::vector<double> expected = runPeer(script, commonArgs<T>(s.count, s.h, s.w), in.peerBytes());
        const struct { bool median, minimum; const char* name; } stats[] = {
            {true, false, "median"}, {false, true, "minimum"}, {false, false, "maximum"}};
        std::size_t offset = 0;
        for (const auto& st : stats) {
            std::vector<T> dst(std::size_t(in.stride * s.h), T(0));
            medianMinMaxFilter<T>(in.src(), s.count, in.frameBytes, dst.data(), {s.w, s.h}, in.stride, st.median,
                                  st.minimum);
            expectMatches(expected, offset, dst.data(), s.w, s.h, in.stride,
                          std::string(st.name) + " on " + std::to_string(s.w) + "x" + std::to_string(s.h) + "x" +
                              std::to_string(s.count));
            offset += std::size_t(s.w * s.h);
        }
    }
}

TYPED_TEST(MedianMinMax, EmptyInputWritesNothing)
{
    using T = TypeParam;
    std::vector<T> src(9, T(1)), dst(9, T(4));
    medianMinMaxFilter<T>(src.data(), 0, 0, dst.data(), {3, 3}, 3, true, false);
    medianMinMaxFilter<T>(src.data(), 1, 0, dst.data(), {3, 0}, 3, false, true);
    EXPECT_EQ(dst, std::vector<T>(9, T(4)));
}

TEST(MedianMinMaxValues, CornerWindowAndBrightPixel)
{
    const std::uint8_t corner[] = {1, 2, 3, 4};
    std::uint8_t d[4] = {};
    medianMinMaxFilter<std::uint8_t>(corner, 1, 0, d, {2, 2}, 2, true, false);
    EXPECT_EQ(d[0], 3);
    medianMinMaxFilter<std::uint8_t>(corner, 1, 0, d, {2, 2}, 2, false, true);
    EXPECT_EQ(d[0], 1);
    medianMinMaxFilter<std::uint8_t>(corner, 1, 0, d, {2, 2}, 2, false, false);
    EXPECT_EQ(d[0], 4);

    std::vector<std::uint16_t> flat(49, 10), out(49);
    flat[3 * 7 + 3] = 5000;
    medianMinMaxFilter<std::uint16_t>(flat.data(), 1, 0, out.data(), {7, 7}, 7, true, false);
    EXPECT_EQ(out, std::vector<std::uint16_t>(49, 10));
    medianMinMaxFilter<std::uint16_t>(flat.data(), 1, 0, out.data(), {7, 7}, 7, false, false);
    int bright = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            if (out[std::size_t(y * 7 + x)] == 5000) {
                ++bright;
                EXPECT_LE(std::abs(x - 3), 1);
                EXPECT_LE(std::abs(y - 3), 1);
            }
    EXPECT_EQ(bright, 9);
}

TEST(MedianMinMaxValues, FrameAverageTruncatesTowardZero)
{
    const std::uint16_t u[] = {10, 13};
    std::uint16_t du = 0;
    medianMinMaxFilter<std::uint16_t>(u, 2, 2, &du, {1, 1}, 1, true, false);
    EXPECT_EQ(du, 11);
    const float f[] = {10.0f, 13.0f};
    float df = 0;
    medianMinMaxFilter<float>(f, 2, 4, &df, {1, 1}, 1, true, false);
    EXPECT_FLOAT_EQ(df, 11.5f);
    const std::int8_t s[] = {-3, -4};
    std::int8_t ds = 0;
    medianMinMaxFilter<std::int8_t>(s, 2, 1, &ds, {1, 1}, 1, true, false);
    EXPECT_EQ(ds, -3);
}

// A NaN in a float window must not break the sort: the kernel finishes and only windows that
// hold the NaN may differ from their neighbours.
TEST(MedianMinMaxValues, NaNInFloatWindowIsHarmless)
{
    std::vector<float> src(25, 2.0f), dst(25, -1.0f);
    src[0] = std::numeric_limits<float>::quiet_NaN();
    medianMinMaxFilter<float>(src.data(), 1, 0, dst.data(), {5, 5}, 5, true, false);
    EXPECT_EQ(dst[24], 2.0f);
    EXPECT_EQ(dst[12], 2.0f);
}

} // namespace
