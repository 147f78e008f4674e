// The edge-preserving smoothing against its former implementation, kept here as it was.
#include "tests/image/filters/formerKernelCheck.h"

#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace filtertest;

namespace {

constexpr int kFormerEpsLeaning[8][7][2] = {
    {{-2, -2}, {-2, -1}, {-1, -2}, {-1, -1}, {-1, 0}, {0, -1}, {0, 0}},
    {{-2, -1}, {-2, 0}, {-2, 1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 0}},
    {{-2, 1}, {-2, 2}, {-1, 0}, {-1, 1}, {-1, 2}, {0, 0}, {0, 1}},
    {{-1, -2}, {-1, -1}, {0, -2}, {0, -1}, {0, 0}, {1, -2}, {1, -1}},
    {{-1, 1}, {-1, 2}, {0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}},
    {{0, -1}, {0, 0}, {1, -2}, {1, -1}, {1, 0}, {2, -2}, {2, -1}},
    {{0, 0}, {1, -1}, {1, 0}, {1, 1}, {2, -1}, {2, 0}, {2, 1}},
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}},
};

// The means multiply by these single-precision constants rather than divide, so that a flat
// float frame of 100 comes out as the float just above 100, as stored results always have.
constexpr float kFormerEpsSeventh = 1.0f / 7.0f;
constexpr float kFormerEpsNinth = 1.0f / 9.0f;
constexpr float kFormerEpsSevenNinths = 7.0f / 9.0f;

template <typename T>
void formerEdgePreservingSmooth(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                          std::int32_t rowStride)
{
    const std::int64_t w = size.x, h = size.y, stride = rowStride;
    if (count < 1 || w < 5 || h < 5)
        return;
    // Border: two rows and columns on each side come from the first frame alone.
    for (std::int64_t y = 0; y < h; ++y) {
        const T* s = src + y * stride;
        T* d = dst + y * stride;
        if (y < 2 || y >= h - 2) {
            for (std::int64_t x = 0; x < w; ++x)
                d[x] = s[x];
        } else {
            d[0] = s[0];
            d[1] = s[1];
            d[w - 2] = s[w - 2];
            d[w - 1] = s[w - 1];
        }
    }

    constexpr bool isFloat = std::is_floating_point_v<T>;
    using V = std::conditional_t<isFloat, float, std::int64_t>;
    auto meanOf = [](V sum, float factor) -> V {
        if constexpr (isFloat)
            return sum * factor;
        else
            return V(float(sum) * factor); // truncates toward zero
    };

    // A neighbour's value is its samples summed over the frames of the window. Each value is read
    // by up to nine of the windows, so the sums of the five rows around the current one are kept
    // (summed in frame order, as one neighbour at a time would be) instead of summed per window.
    std::vector<V> rows(std::size_t(5 * w));
    auto sumRow = [&](std::int64_t y) {
        V* r = rows.data() + (y % 5) * w;
        for (std::int64_t x = 0; x < w; ++x)
            r[x] = 0;
        for (std::int64_t f = 0; f < count; ++f) {
            const T* s = qvkernel::frameAt(src, f, frameBytes) + y * stride;
            for (std::int64_t x = 0; x < w; ++x)
                r[x] += V(s[x]);
        }
    };
    for (std::int64_t y = 0; y < 4; ++y)
        sumRow(y);

    for (std::int64_t y = 2; y < h - 2; ++y) {
        sumRow(y + 2);
        const V* around[5];
        for (int dy = 0; dy < 5; ++dy)
            around[dy] = rows.data() + ((y - 2 + dy) % 5) * w;
        for (std::int64_t x = 2; x < w - 2; ++x) {
            auto value = [&](int dy, int dx) { return around[dy + 2][x + dx]; };
            V bestSpread = 0, bestMean = 0;
            for (int k = 0; k < 8; ++k) {
                V v[7];
                V s = 0;
                for (int i = 0; i < 7; ++i) {
                    v[i] = value(kFormerEpsLeaning[k][i][0], kFormerEpsLeaning[k][i][1]);
                    s += v[i];
                }
                const V m = meanOf(s, kFormerEpsSeventh);
                V d = 0;
                for (int i = 0; i < 7; ++i)
                    d += (v[i] - m) * (v[i] - m);
                if (k == 0 || d < bestSpread) {
                    bestSpread = d;
                    bestMean = m;
                }
            }
            V v9[9];
            V s9 = 0;
            for (int i = 0; i < 9; ++i) {
                v9[i] = value(i / 3 - 1, i % 3 - 1);
                s9 += v9[i];
            }
            const V m9 = meanOf(s9, kFormerEpsNinth);
            V d9 = 0;
            for (int i = 0; i < 9; ++i)
                d9 += (v9[i] - m9) * (v9[i] - m9);
            if (float(d9) * kFormerEpsSevenNinths < float(bestSpread))
                bestMean = m9;
            T* out = dst + y * stride + x;
            if constexpr (isFloat)
                *out = bestMean / float(count);
            else
                *out = qvkernel::storeSample<T>(bestMean / count);
        }
    }
}

template <typename T>
class EdgePreservingFormer : public ::testing::Test {};
TYPED_TEST_SUITE(EdgePreservingFormer, SampleTypes);

// Frames just large enough, rows around the groups of four, eight and sixteen and around the strips
// the rows are worked in, several frames, flat regions and steps (ties between windows), the
// whole sample range and a narrow one.
TYPED_TEST(EdgePreservingFormer, SameBitsAsFormerOnRandomFrames)
{
    using T = TypeParam;
    struct Shape { int count, w, h; };
    const Shape shapes[] = {{1, 5, 5},  {1, 7, 6},  {1, 8, 5},   {1, 9, 7},  {1, 10, 8}, {1, 11, 5}, {1, 12, 9},
                            {1, 13, 6}, {1, 33, 9}, {1, 64, 12}, {2, 17, 7}, {4, 21, 8}, {3, 40, 6},
                            {1, 19, 6}, {1, 20, 7}, {1, 21, 5}, {2, 35, 6}, {1, 37, 8},
                            // Rows worked in several strips, the last one wider or just one group.
                            {1, 133, 6}, {1, 137, 7}, {1, 142, 5}, {2, 300, 6}, {1, 145, 6}, {1, 150, 5}};
    unsigned seed = 17;
    for (const Shape s : shapes)
        for (int variant = 0; variant < 3; ++variant) {
            Frames<T> in = variant == 1 ? Frames<T>(s.count, s.w, s.h, ++seed, 0.0, 4.0) : Frames<T>(s.count, s.w, s.h, ++seed);
            if (variant == 2) {
                // Two flat halves: every pixel near the step has windows that tie.
                for (int f = 0; f < s.count; ++f)
                    for (int y = 0; y < s.h; ++y)
                        for (int x = 0; x < s.w; ++x)
                            in.data[std::size_t(f * in.frameBytes / std::int64_t(sizeof(T)) + y * in.stride + x)] =
                                T(x < s.w / 2 ? 10 : 90);
            }
            const std::size_t n = std::size_t(in.stride * s.h);
            std::vector<T> former = patterned<T>(n);
            formerEdgePreservingSmooth<T>(in.src(), s.count, in.frameBytes, former.data(), {s.w, s.h}, in.stride);
            expectSameOnEachPath(
                former,
                [&](T* dst) { edgePreservingSmooth<T>(in.src(), s.count, in.frameBytes, dst, {s.w, s.h}, in.stride); },
                std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.count) + " variant " +
                    std::to_string(variant));
        }
}

// Frame counts whose value sums reach the largest the vector rows take and beyond.
TEST(EdgePreservingFormerValues, SameBitsAsFormerAtTheLargestSums)
{
    using T = std::uint16_t;
    for (const int count : {15, 16, 17}) {
        Frames<T> in(count, 23, 9, 300u + unsigned(count));
        for (int f = 0; f < count; ++f)
            for (int x = 0; x < 23; ++x)
                in.data[std::size_t(f * in.frameBytes / 2 + 4 * in.stride + x)] = 65535;
        const std::size_t n = std::size_t(in.stride * 9);
        std::vector<T> former = patterned<T>(n);
        formerEdgePreservingSmooth<T>(in.src(), count, in.frameBytes, former.data(), {23, 9}, in.stride);
        expectSameOnEachPath(
            former, [&](T* dst) { edgePreservingSmooth<T>(in.src(), count, in.frameBytes, dst, {23, 9}, in.stride); },
            std::to_string(count) + " frames");
    }
}


// Sample layouts for the value-range cases: two-level samples (the lowest and highest, spreads
// as large as the range allows) over the whole frame, in a band of two rows amid a narrow
// range, or at one pixel of the last columns amid a narrow range.
enum class RangeLayout { everywhere, band, spot };

struct RangeCase {
    int count, w, h;
    double lo, span; // samples lie in lo … lo + span
    RangeLayout layout;
};

template <typename T>
void expectSameBitsOverRange(const RangeCase& c, unsigned seed)
{
    Frames<T> in(c.count, c.w, c.h, seed, c.lo, c.lo + 50.0);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 9);
    const std::int64_t frameElems = in.frameBytes / std::int64_t(sizeof(T));
    const T low = T(c.lo), high = T(c.lo + c.span);
    for (int f = 0; f < c.count; ++f)
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                T& v = in.data[std::size_t(f * frameElems + y * in.stride + x)];
                const bool inRange = c.layout == RangeLayout::everywhere ||
                                     (c.layout == RangeLayout::band && (y == c.h / 2 || y == c.h / 2 + 1));
                if (inRange) {
                    // Columns 1 and 3 hold the extremes in every frame, so the first strip's rows
                    // span exactly count × span.
                    const int r = x == 1 ? 0 : x == 3 ? 9 : pick(rng);
                    v = r < 4 ? low : r < 8 ? high : T(c.lo + c.span * double(r - 7) / 3.0);
                }
                if (c.layout == RangeLayout::spot && x == c.w - 5 && y == c.h / 2)
                    v = high;
            }
    const std::size_t n = std::size_t(in.stride * c.h);
    std::vector<T> former = patterned<T>(n);
    formerEdgePreservingSmooth<T>(in.src(), c.count, in.frameBytes, former.data(), {c.w, c.h}, in.stride);
    expectSameOnEachPath(
        former, [&](T* dst) { edgePreservingSmooth<T>(in.src(), c.count, in.frameBytes, dst, {c.w, c.h}, in.stride); },
        std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.count) + " from " +
            std::to_string(c.lo) + " over " + std::to_string(c.span) + " layout " + std::to_string(int(c.layout)));
}

// Rows whose values span up to 30,000 take 32-bit lanes, wider ones double lanes, chosen for
// each output row of each strip: value ranges at that limit and past it, on either side of
// zero, summed over frames, and frames where a band of rows or one pixel of the last strip
// needs the wide lanes while the rest does not (a row of the ring then serves both kinds).
TEST(EdgePreservingFormerValues, SameBitsAsFormerOnEitherSideOfTheNarrowRange)
{
    using E = RangeLayout;
    const RangeCase u16Cases[] = {
        {1, 150, 9, 0, 30000, E::everywhere},     {1, 150, 9, 0, 30001, E::everywhere},
        {1, 37, 8, 20000, 30000, E::everywhere},  {1, 37, 8, 0, 40000, E::everywhere},
        // Two-level windows of this range have spreads past 2^31.
        {1, 150, 9, 0, 32000, E::everywhere},
        {1, 150, 9, 0, 65535, E::everywhere},     {3, 150, 9, 0, 10000, E::everywhere},
        {3, 45, 7, 0, 10001, E::everywhere},      {1, 150, 12, 0, 65535, E::band},
        {2, 150, 12, 100, 30000, E::band},        {1, 150, 9, 0, 65535, E::spot},
        {1, 29, 9, 1000, 30001, E::spot},
    };
    unsigned seed = 900;
    for (const RangeCase& c : u16Cases)
        expectSameBitsOverRange<std::uint16_t>(c, ++seed);
    const RangeCase i16Cases[] = {
        {1, 150, 9, -15000, 30000, E::everywhere},  {1, 150, 9, -15001, 30001, E::everywhere},
        {1, 37, 8, -32768, 30000, E::everywhere},   {1, 37, 8, -16000, 32000, E::everywhere},
        {1, 150, 9, -32768, 65535, E::everywhere},  {3, 150, 9, -5000, 10000, E::everywhere},
        {1, 150, 12, -32768, 65535, E::band},       {1, 150, 9, -32768, 65535, E::spot},
    };
    for (const RangeCase& c : i16Cases)
        expectSameBitsOverRange<std::int16_t>(c, ++seed);
    // 8-bit samples stay narrow even summed over 16 frames.
    expectSameBitsOverRange<std::uint8_t>({16, 150, 9, 0, 255, E::everywhere}, ++seed);
    expectSameBitsOverRange<std::int8_t>({16, 41, 9, -128, 255, E::everywhere}, ++seed);
}

} // namespace
