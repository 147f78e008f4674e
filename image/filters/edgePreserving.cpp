#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#define QV_EDGE_LANES_NS edgeLanesSse2
#include "image/filters/edgePreservingLanes.h"
#undef QV_EDGE_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QV_EDGE_LANES_NS edgeLanesAvx2
#define QV_EDGE_LANES_AVX2
#include "image/filters/edgePreservingLanes.h"
#undef QV_EDGE_LANES_AVX2
#undef QV_EDGE_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// GCC 12's AVX-512 conversions pass an undefined register as the source of their unused mask
// lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
#define QV_EDGE_LANES_NS edgeLanesAvx512
#define QV_EDGE_LANES_AVX512
#include "image/filters/edgePreservingLanes.h"
#undef QV_EDGE_LANES_AVX512
#undef QV_EDGE_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#pragma GCC diagnostic pop

namespace {

// Offsets (dy, dx) of the eight seven-pixel windows that lean away from the centre, in the
// order they are judged: a tie keeps the earlier one, which is what makes a flat frame come
// out as window 0's mean.
constexpr int kEpsLeaning[8][7][2] = {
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
constexpr float kEpsSeventh = 1.0f / 7.0f;
constexpr float kEpsNinth = 1.0f / 9.0f;
constexpr float kEpsSevenNinths = 7.0f / 9.0f;

// The inner rows through one of the vector paths: five rows of sums kept in a ring, in strips
// of about kEdgeStrip inner columns (and the two on each side they read), so that the ring
// stays in the first-level cache. Strips change nothing in the results: every output pixel
// reads only its own 5 x 5 neighbourhood.
constexpr std::int64_t kEdgeStrip = 128;

template <typename T, typename Row, typename Fill, typename Smooth>
void edgeInnerRows(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, std::int64_t w, std::int64_t h,
                   std::int64_t stride, std::int64_t group, std::int64_t capacity, Fill fill, Smooth smooth)
{
    std::vector<Row> ring(5);
    std::vector<std::int32_t> means(static_cast<std::size_t>(capacity));
    for (std::int64_t x0 = 2; x0 < w - 2;) {
        // Inner columns x0 … x1 − 1; a remainder narrower than a group joins the strip before it.
        std::int64_t x1 = std::min(w - 2, x0 + kEdgeStrip);
        if (w - 2 - x1 < group)
            x1 = w - 2;
        const std::int64_t left = x0 - 2, width = x1 - x0 + 4;
        for (std::int64_t y = 0; y < 4; ++y)
            fill(ring[std::size_t(y)], src, count, frameBytes, y * stride + left, width);
        for (std::int64_t y = 2; y < h - 2; ++y) {
            fill(ring[std::size_t((y + 2) % 5)], src, count, frameBytes, (y + 2) * stride + left, width);
            auto at = [&](std::int64_t dy) -> Row& { return ring[std::size_t((y + dy) % 5)]; };
            smooth(at(-2), at(-1), at(0), at(1), at(2), count, dst + y * stride + left, means.data(), width,
                   kEpsSeventh, kEpsNinth, kEpsSevenNinths);
        }
        x0 = x1;
    }
}

// A strip is at most kEdgeStrip + (group − 1) inner columns and the four it reads beside them.
static_assert(kEdgeStrip + edgeLanesAvx512::kGroup + 3 <= edgeLanesAvx512::kRowCapacity &&
              kEdgeStrip + edgeLanesAvx2::kGroup + 3 <= edgeLanesAvx2::kRowCapacity &&
              kEdgeStrip + edgeLanesSse2::kGroup + 3 <= edgeLanesSse2::kRowCapacity);

} // namespace

template <typename T>
void edgePreservingSmooth(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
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
    if constexpr (!isFloat) {
        // Values (samples summed over the frames) below 2^20 keep every spread exact in double
        // precision: the vector rows, for rows of at least one group of inner pixels.
        constexpr double largest = std::max(-double(std::numeric_limits<T>::lowest()),
                                            double(std::numeric_limits<T>::max()));
        if (largest * double(count) <= double(1 << 20) && w - 4 >= edgeLanesAvx2::kGroup) {
            if (qvkernel::useAvx512() && w - 4 >= edgeLanesAvx512::kGroup)
                edgeInnerRows<T, edgeLanesAvx512::EdgeRow>(src, count, frameBytes, dst, w, h, stride,
                                                           edgeLanesAvx512::kGroup, edgeLanesAvx512::kRowCapacity,
                                                           edgeLanesAvx512::fillEdgeRow<T>,
                                                           edgeLanesAvx512::edgeRow<T>);
            else if (qvkernel::useAvx2())
                edgeInnerRows<T, edgeLanesAvx2::EdgeRow>(src, count, frameBytes, dst, w, h, stride, edgeLanesAvx2::kGroup,
                                                         edgeLanesAvx2::kRowCapacity, edgeLanesAvx2::fillEdgeRow<T>,
                                                         edgeLanesAvx2::edgeRow<T>);
            else
                edgeInnerRows<T, edgeLanesSse2::EdgeRow>(src, count, frameBytes, dst, w, h, stride, edgeLanesSse2::kGroup,
                                                         edgeLanesSse2::kRowCapacity, edgeLanesSse2::fillEdgeRow<T>,
                                                         edgeLanesSse2::edgeRow<T>);
            return;
        }
    }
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
                    v[i] = value(kEpsLeaning[k][i][0], kEpsLeaning[k][i][1]);
                    s += v[i];
                }
                const V m = meanOf(s, kEpsSeventh);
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
            const V m9 = meanOf(s9, kEpsNinth);
            V d9 = 0;
            for (int i = 0; i < 9; ++i)
                d9 += (v9[i] - m9) * (v9[i] - m9);
            if (float(d9) * kEpsSevenNinths < float(bestSpread))
                bestMean = m9;
            T* out = dst + y * stride + x;
            if constexpr (isFloat)
                *out = bestMean / float(count);
            else
                *out = qvkernel::storeSample<T>(bestMean / count);
        }
    }
}

#define QV_INSTANTIATE_EDGE_PRESERVING(T)                                                          \
    template void edgePreservingSmooth<T>(const T*, std::int64_t, std::int64_t, T*, KernelExtent,  \
                                          std::int32_t);
QV_INSTANTIATE_FOR_SAMPLE_TYPES(QV_INSTANTIATE_EDGE_PRESERVING)
