#include "image/filters/correctionKernels.h"

#include "image/filters/kernelSupport.h"
#include "image/filters/rankNetworks.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/cpuset/qvCpuSet.h"
#include "core/saturatingCast.h"

#include <tbb/task_arena.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#define QV_MEDIAN_LANES_NS outlierLanesSse2
#include "image/filters/medianLanes.h"
#undef QV_MEDIAN_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QV_MEDIAN_LANES_NS outlierLanesAvx2
#define QV_MEDIAN_LANES_AVX2
#include "image/filters/medianLanes.h"
#undef QV_MEDIAN_LANES_AVX2
#undef QV_MEDIAN_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace qvkernel {

namespace {

std::atomic<int> gWorkerOverride{0};

int processorCount() { return std::min(qvUsableCpuCount(), 1024); }

// A computed value in the storage type: integers truncated toward zero and saturated (NaN
// gives 0), floats rounded to single precision.
template <typename T>
inline T store(double v)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v);
    else
        return saturatingTrunc<T>(v);
}

template <typename T>
inline T storeInt(std::int64_t v)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v);
    else {
        if (v < std::int64_t(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (v > std::int64_t(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }
}

template <typename T>
inline bool isNan(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return false;
}

struct Extent {
    std::int64_t left, top, w, h;
};

Extent extentOf(const rectT<int>& r)
{
    return {std::int64_t(r.o.x) + std::min(r.s.x, 0), std::int64_t(r.o.y) + std::min(r.s.y, 0),
            std::abs(std::int64_t(r.s.x)), std::abs(std::int64_t(r.s.y))};
}

} // namespace

int workerCount()
{
    const int o = gWorkerOverride.load(std::memory_order_relaxed);
    return o > 0 ? o : processorCount();
}

void setWorkerCount(int n) { gWorkerOverride.store(std::max(0, n), std::memory_order_relaxed); }

void parallelFor(std::int64_t n, const std::function<void(std::int64_t)>& body)
{
    if (n <= 0)
        return;
    if (n == 1) {
        body(0);
        return;
    }
    // Isolated: a thread that waits for these iterations runs only these, never a task of an
    // unrelated loop that might want a lock its caller holds (the pipeline keeps the correction
    // lock across its z-batch and channel-cache work).
    tbb::this_task_arena::isolate([&] {
        dispatch_apply(std::size_t(n), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [&body](std::size_t i) { body(std::int64_t(i)); });
    });
}

RowBand ceilBand(std::int64_t first, std::int64_t last, std::int64_t workers, std::int64_t i)
{
    const std::int64_t rows = last - first + 1;
    if (rows <= 0 || workers <= 0)
        return {first, first - 1};
    const std::int64_t c = (rows + workers - 1) / workers;
    const std::int64_t b = first + i * c;
    return {b, std::min(b + c - 1, last)};
}

RowBand floorBand(std::int64_t first, std::int64_t last, std::int64_t workers, std::int64_t i)
{
    const std::int64_t rows = last - first + 1;
    if (rows <= 0 || workers <= 0)
        return {first, first - 1};
    const std::int64_t k = rows / workers;
    const std::int64_t b = first + i * k;
    return {b, i == workers - 1 ? last : b + k - 1};
}

int elementBytesOf(int pixelType)
{
    switch (pixelType) {
    case 1:
    case 7: return 1;
    case 2:
    case 3:
    case 4:
    case 5: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// ---- shift and rotation -------------------------------------------------------------------

namespace {

// `holds` on [0, n) is true on a prefix, on a suffix, everywhere or nowhere: [from, to) becomes
// its intersection with where it holds, found by bisection.
template <typename Holds>
void narrowToRun(std::int64_t n, const Holds& holds, std::int64_t& from, std::int64_t& to)
{
    if (n <= 0 || from >= to)
        return;
    const bool first = holds(0), last = holds(n - 1);
    if (first && last)
        return;
    if (!first && !last) {
        to = from;
        return;
    }
    // holds(a) == first, holds(b) != first.
    std::int64_t a = 0, b = n - 1;
    while (b - a > 1) {
        const std::int64_t m = a + (b - a) / 2;
        (holds(m) == first ? a : b) = m;
    }
    if (first)
        to = std::min(to, b);
    else
        from = std::max(from, b);
}

// The run of a row of 16-bit unsigned samples, eight pixels a step on AVX2: the same source
// positions in doubles (the same products and sums, without contraction), truncated as the
// scalar loop truncates them, and the same weights and sums, which for these samples stay
// within 32 unsigned bits ((256 - wy)·top + wy·bot is at most 256 · 256 · 65535). Each pair of
// neighbours is one 32-bit read. Returns the first pixel not done.
// Two halves into one register.
__attribute__((target("avx2"))) inline __m256i joinHalves(__m128i a, __m128i b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

__attribute__((target("avx2"))) std::int64_t rotatedRunU16Avx2(const std::uint16_t* in, std::uint16_t* row,
                                                                std::int64_t from, std::int64_t to, double bx,
                                                                double by, double c, double s, std::int64_t left,
                                                                std::int64_t top, std::int64_t w)
{
    const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s), vbx = _mm256_set1_pd(bx), vby = _mm256_set1_pd(by);
    const __m256d k256 = _mm256_set1_pd(256.0), step4 = _mm256_set_pd(3, 2, 1, 0);
    const __m256i vleft = _mm256_set1_epi32(int(left)), vtop = _mm256_set1_epi32(int(top)),
                  vw = _mm256_set1_epi32(int(w)), k256i = _mm256_set1_epi32(256), low16 = _mm256_set1_epi32(0xFFFF);
    const int* base = reinterpret_cast<const int*>(in);
    std::int64_t x = from;
    for (; x + 8 <= to; x += 8) {
        const __m256d x0 = _mm256_add_pd(_mm256_set1_pd(double(x)), step4);
        const __m256d x1 = _mm256_add_pd(_mm256_set1_pd(double(x + 4)), step4);
        const __m256d sx0 = _mm256_add_pd(vbx, _mm256_mul_pd(x0, vc)), sx1 = _mm256_add_pd(vbx, _mm256_mul_pd(x1, vc));
        const __m256d sy0 = _mm256_add_pd(vby, _mm256_mul_pd(x0, vs)), sy1 = _mm256_add_pd(vby, _mm256_mul_pd(x1, vs));
        const __m256i i = joinHalves(_mm256_cvttpd_epi32(sx0), _mm256_cvttpd_epi32(sx1));
        const __m256i j = joinHalves(_mm256_cvttpd_epi32(sy0), _mm256_cvttpd_epi32(sy1));
        const __m256i wx = _mm256_sub_epi32(joinHalves(_mm256_cvttpd_epi32(_mm256_mul_pd(sx0, k256)),
                                                 _mm256_cvttpd_epi32(_mm256_mul_pd(sx1, k256))),
                                            _mm256_slli_epi32(i, 8));
        const __m256i wy = _mm256_sub_epi32(joinHalves(_mm256_cvttpd_epi32(_mm256_mul_pd(sy0, k256)),
                                                 _mm256_cvttpd_epi32(_mm256_mul_pd(sy1, k256))),
                                            _mm256_slli_epi32(j, 8));
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(j, vtop), vw), _mm256_sub_epi32(i, vleft));
        const __m256i upper = _mm256_i32gather_epi32(base, at, 2);
        const __m256i lower = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, vw), 2);
        const __m256i ux = _mm256_sub_epi32(k256i, wx), uy = _mm256_sub_epi32(k256i, wy);
        const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(ux, _mm256_and_si256(upper, low16)),
                                           _mm256_mullo_epi32(wx, _mm256_srli_epi32(upper, 16)));
        const __m256i b = _mm256_add_epi32(_mm256_mullo_epi32(ux, _mm256_and_si256(lower, low16)),
                                           _mm256_mullo_epi32(wx, _mm256_srli_epi32(lower, 16)));
        const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(uy, t), _mm256_mullo_epi32(wy, b)), 16);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm256_castsi256_si128(packed));
    }
    return x;
}

} // namespace

template <typename T>
void shiftRotateRows(const T* in, T* out, const rectT<int>& rect, std::int32_t startRow, std::int32_t endRow,
                     vec2<double> pivot, vec2<double> shift, double angle)
{
    const Extent e = extentOf(rect);
    if (startRow > endRow || e.w == 0)
        return;
    const std::int64_t right = e.left + e.w, bottom = e.top + e.h;
    // Rows outside the sub-region have no place in the output.
    const std::int64_t y0 = std::max<std::int64_t>(startRow, e.top), y1 = std::min<std::int64_t>(endRow, bottom - 1);
    if (angle == 0) {
        // Whole pixels: a shift that is not a number or beyond the 32-bit range moves
        // everything out of the sub-region.
        const std::int64_t ox = std::int64_t(saturatingTrunc<std::int32_t>(double(rect.o.x) + shift.x)) - rect.o.x;
        const std::int64_t oy = std::int64_t(saturatingTrunc<std::int32_t>(double(rect.o.y) + shift.y)) - rect.o.y;
        const std::int64_t xb = std::max(e.left, e.left - ox), xe = std::min(right, right - ox);
        for (std::int64_t y = y0; y <= y1; ++y) {
            T* row = out + (y - e.top) * e.w;
            std::fill(row, row + e.w, T(0));
            const std::int64_t sy = y + oy;
            if (sy < e.top || sy >= bottom || xb >= xe)
                continue;
            std::memcpy(row + (xb - e.left), in + (sy - e.top) * e.w + (xb + ox - e.left),
                        std::size_t(xe - xb) * sizeof(T));
        }
        return;
    }
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = pivot.x, cy = pivot.y;
    const double sxMax = double(right - 2), syMax = double(bottom - 2);
    const double sxMin = double(e.left), syMin = double(e.top);
    // The AVX2 run counts positions, weights and sample indexes in 32 bits: sub-regions whose
    // positions times 256 and whose samples stay well within them.
    const bool vectorRun = qvkernel::useAvx2() && e.left >= 0 && e.top >= 0 && right < (std::int64_t(1) << 22) &&
                           bottom < (std::int64_t(1) << 22) && e.w * (e.h + 1) < (std::int64_t(1) << 31);
    for (std::int64_t y = y0; y <= y1; ++y) {
        T* row = out + (y - e.top) * e.w;
        const double ry = double(y) - cy + shift.y;
        const double bx = cx + (double(e.left) - cx + shift.x) * c - ry * s;
        const double by = cy + (double(e.left) - cx + shift.x) * s + ry * c;
        // The source position moves monotonically along the row (x·c and x·s are rounded
        // monotonically, and so is the sum), so each bound holds on a prefix or a suffix of the
        // row and all four on one run [from, to): outside it the row is 0, inside no test.
        std::int64_t from = 0, to = e.w;
        narrowToRun(e.w, [&](std::int64_t x) { return bx + double(x) * c >= sxMin; }, from, to);
        narrowToRun(e.w, [&](std::int64_t x) { return bx + double(x) * c <= sxMax; }, from, to);
        narrowToRun(e.w, [&](std::int64_t x) { return by + double(x) * s >= syMin; }, from, to);
        narrowToRun(e.w, [&](std::int64_t x) { return by + double(x) * s <= syMax; }, from, to);
        if (from >= to) {
            std::fill(row, row + e.w, T(0));
            continue;
        }
        std::fill(row, row + from, T(0));
        std::fill(row + to, row + e.w, T(0));
        std::int64_t x = from;
        if constexpr (std::is_same_v<T, std::uint16_t>)
            if (vectorRun)
                x = rotatedRunU16Avx2(in, row, from, to, bx, by, c, s, e.left, e.top, e.w);
        for (; x < to; ++x) {
            const double sx = bx + double(x) * c, sy = by + double(x) * s;
            const std::int64_t i = std::int64_t(sx), j = std::int64_t(sy);
            const T* p = in + (j - e.top) * e.w + (i - e.left);
            if constexpr (std::is_floating_point_v<T>) {
                const float fx = float(sx - double(i)), fy = float(sy - double(j));
                row[x] = (p[0] * (1.0f - fx) + p[1] * fx) * (1.0f - fy) + (p[e.w] * (1.0f - fx) + p[e.w + 1] * fx) * fy;
            } else {
                const std::int64_t wx = std::int64_t(sx * 256.0) - 256 * i;
                const std::int64_t wy = std::int64_t(sy * 256.0) - 256 * j;
                const std::int64_t top = (256 - wx) * std::int64_t(p[0]) + wx * std::int64_t(p[1]);
                const std::int64_t bot = (256 - wx) * std::int64_t(p[e.w]) + wx * std::int64_t(p[e.w + 1]);
                row[x] = storeInt<T>(((256 - wy) * top + wy * bot) / 65536);
            }
        }
    }
}

void shiftRotate(int pixelType, const void* in, void* out, const rectT<int>& rect, vec2<double> pivot,
                 vec2<double> shift, double angle)
{
    const Extent e = extentOf(rect);
    if (e.w == 0 || e.h == 0)
        return;
    const std::int64_t first = e.top, last = e.top + e.h - 1;
    const std::int64_t workers = workerCount();
    withSampleType(pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        parallelFor(workers, [&](std::int64_t i) {
            const RowBand b = floorBand(first, last, workers, i);
            if (b.begin <= b.end)
                shiftRotateRows<T>(static_cast<const T*>(in), static_cast<T*>(out), rect, std::int32_t(b.begin),
                                   std::int32_t(b.end), pivot, shift, angle);
        });
    });
}

// ---- outlier replacement ------------------------------------------------------------------

namespace {

// The sorted window of the outlier step kept as a histogram: the value at rank k is found by
// counting, which gives exactly the element the sorted list would hold at k. The median bin is
// tracked from pixel to pixel (it moves little between neighbours); 16-bit samples also keep
// 256 coarse bins so that long moves step 256 bins at a time.
template <typename T>
class HistogramWindow {
public:
    static constexpr int kBits = sizeof(T) * 8;
    static constexpr int kBins = 1 << kBits;
    static constexpr std::int64_t kBias = std::is_signed_v<T> ? std::int64_t(1) << (kBits - 1) : 0;
    static constexpr bool kCoarse = kBits > 8;

    HistogramWindow() : fine_(kBins, 0), coarse_(kCoarse ? 256 : 1, 0) {}
    // The window is emptied by removing what was added: clearing every bin per row would cost
    // more than the row itself.
    void clear() {}
    void add(T v)
    {
        const std::int64_t k = std::int64_t(v) + kBias;
        ++fine_[std::size_t(k)];
        if constexpr (kCoarse)
            ++coarse_[std::size_t(k >> 8)];
        if (k < m_)
            ++below_;
        ++n_;
    }
    void remove(T v)
    {
        const std::int64_t k = std::int64_t(v) + kBias;
        if (fine_[std::size_t(k)] == 0)
            return;
        --fine_[std::size_t(k)];
        if constexpr (kCoarse)
            --coarse_[std::size_t(k >> 8)];
        if (k < m_)
            --below_;
        --n_;
    }
    std::int64_t count() const { return n_; }
    // Element at index ⌊n/2⌋ of the sorted window (n > 0): the bin m with
    // below(m) ≤ ⌊n/2⌋ < below(m) + count(m).
    T median()
    {
        const std::int64_t k = n_ / 2;
        while (below_ > k) {
            if constexpr (kCoarse) {
                if ((m_ & 255) == 0 && m_ >= 256 && below_ - coarse_[std::size_t((m_ >> 8) - 1)] > k) {
                    m_ -= 256;
                    below_ -= coarse_[std::size_t(m_ >> 8)];
                    continue;
                }
            }
            --m_;
            below_ -= fine_[std::size_t(m_)];
        }
        while (below_ + fine_[std::size_t(m_)] <= k) {
            if constexpr (kCoarse) {
                if ((m_ & 255) == 0 && below_ + coarse_[std::size_t(m_ >> 8)] <= k) {
                    below_ += coarse_[std::size_t(m_ >> 8)];
                    m_ += 256;
                    continue;
                }
            }
            below_ += fine_[std::size_t(m_)];
            ++m_;
        }
        return static_cast<T>(m_ - kBias);
    }

private:
    std::vector<std::int32_t> fine_;
    std::vector<std::int32_t> coarse_;
    std::int64_t n_ = 0;
    std::int64_t m_ = 0;      // the tracked median bin
    std::int64_t below_ = 0;  // elements in bins below m_
};

// The same window as a sorted list, for float samples and for small windows, where moving a
// few values costs less than counting through bins.
template <typename T>
class SortedWindow {
public:
    void clear() { v_.clear(); }
    void add(T v)
    {
        if (isNan(v))
            return;
        v_.insert(std::upper_bound(v_.begin(), v_.end(), v), v);
    }
    void remove(T v)
    {
        if (isNan(v))
            return;
        const auto it = std::lower_bound(v_.begin(), v_.end(), v);
        if (it != v_.end() && *it == v)
            v_.erase(it);
    }
    std::int64_t count() const { return std::int64_t(v_.size()); }
    T median() const { return v_[v_.size() / 2]; }

private:
    std::vector<T> v_;
};

template <typename T, typename Window>
void outlierRows(const T* in, T* out, std::int64_t w, std::int64_t h, std::int64_t r, double t, std::int64_t y0,
                 std::int64_t y1)
{
    Window win;
    const bool bright = t > 0;
    for (std::int64_t y = y0; y <= y1; ++y) {
        win.clear();
        const std::int64_t ra = std::max<std::int64_t>(0, y - r), rb = std::min(h - 1, y + r);
        auto addColumn = [&](std::int64_t k) {
            for (std::int64_t yy = ra; yy <= rb; ++yy)
                win.add(in[yy * w + k]);
        };
        auto removeColumn = [&](std::int64_t k) {
            for (std::int64_t yy = ra; yy <= rb; ++yy)
                win.remove(in[yy * w + k]);
        };
        for (std::int64_t k = 0; k < std::min(r, w); ++k)
            addColumn(k);
        for (std::int64_t x = 0; x < w; ++x) {
            if (x < w - r)
                addColumn(x + r);
            const T p = in[y * w + x];
            T result = p;
            if (win.count() > 0) {
                const T m = win.median();
                const double limit = double(m) + t;
                if (bright ? double(p) >= limit : double(p) < limit)
                    result = m;
            }
            out[y * w + x] = result;
            if (x >= r)
                removeColumn(x - r);
        }
        for (std::int64_t k = std::max<std::int64_t>(0, w - r); k < w; ++k)
            removeColumn(k);
    }
}

// Rows y0…y1 of a radius-1 or radius-2 outlier step for integer samples, on vectors. Rows of the
// window outside the sub-region are stood in for by rows of the lowest and highest values, so
// many of each that the median of the full window is that of the cut one (element n/2 of its n
// sorted values); only the r columns at each side take the scalar form. The limit t is a
// number.
template <typename T>
void outlierRowsLanes(const T* in, T* out, std::int64_t w, std::int64_t h, std::int64_t r, double t,
                      std::int64_t y0, std::int64_t y1)
{
    const bool bright = t > 0;
    // p ≥ m + t ⇔ p − m ≥ ⌈t⌉ for integer samples, p < m + t ⇔ p − m < ⌈t⌉; a bound beyond any
    // difference of two samples replaces nothing.
    const std::int64_t ti = std::int64_t(std::clamp(std::ceil(t), -131072.0, 131072.0));
    constexpr std::int64_t span = (std::int64_t(1) << (8 * sizeof(T))) - 1;
    const outlierLanesSse2::OutlierLimit lim{bright, int(bright ? ti : -ti)};
    if (bright ? ti > span : -ti >= span) {
        std::memcpy(out + y0 * w, in + y0 * w, std::size_t((y1 - y0 + 1) * w) * sizeof(T));
        return;
    }
    const outlierLanesAvx2::OutlierLimit limAvx{lim.bright, lim.limit};
    const bool avx2 = useAvx2();
    const std::size_t uw = std::size_t(w);
    // Stand-in rows: all lowest, all highest, and one row standing for a single missing row
    // (one lowest value in any 2r + 1 consecutive columns for r = 1, two for r = 2).
    std::vector<T> lowRow(uw, std::numeric_limits<T>::lowest()), highRow(uw, std::numeric_limits<T>::max()),
        oneRow(uw);
    for (std::int64_t x = 0; x < w; ++x)
        oneRow[std::size_t(x)] = x % (2 * r + 1) < r ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
    // Each row's window columns sorted, ranks lowest first.
    std::vector<T> rankBuffer(std::size_t(2 * r + 1) * uw);
    T* ranks[5] = {};
    for (std::int64_t k = 0; k <= 2 * r; ++k)
        ranks[k] = rankBuffer.data() + std::size_t(k) * uw;

    auto scalarPixel = [&](std::int64_t x, std::int64_t y) {
        T win[25];
        int n = 0;
        for (std::int64_t yy = std::max<std::int64_t>(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
            for (std::int64_t xx = std::max<std::int64_t>(0, x - r); xx <= std::min(w - 1, x + r); ++xx)
                win[n++] = in[yy * w + xx];
        const T m = r == 1 ? medianOfPart<T, 9>(win, n) : medianOfPart<T, 25>(win, n);
        const T p = in[y * w + x];
        const double limit = double(m) + t;
        out[y * w + x] = (bright ? double(p) >= limit : double(p) < limit) ? m : p;
    };

    for (std::int64_t y = y0; y <= y1; ++y) {
        const T* rows[5];
        const std::int64_t missing = std::max<std::int64_t>(0, r - y) + std::max<std::int64_t>(0, y + r - (h - 1));
        int standIns = 0;
        for (std::int64_t k = -r; k <= r; ++k) {
            const std::int64_t yy = y + k;
            if (yy >= 0 && yy < h)
                rows[k + r] = in + yy * w;
            else
                rows[k + r] = missing == 1 ? oneRow.data() : (standIns++ == 0 ? lowRow.data() : highRow.data());
        }
        const T* centre = in + y * w + r;
        T* o = out + y * w + r;
        const std::int64_t n = w - 2 * r;
        std::int64_t done = 0;
        if (r == 1 && avx2) {
            outlierLanesAvx2::sortColumns3(rows[0], rows[1], rows[2], ranks[0], ranks[1], ranks[2], w);
            done = outlierLanesAvx2::outlierRow3(ranks[0], ranks[1], ranks[2], centre, o, n, limAvx);
        } else if (r == 1) {
            outlierLanesSse2::sortColumns3(rows[0], rows[1], rows[2], ranks[0], ranks[1], ranks[2], w);
            done = outlierLanesSse2::outlierRow3(ranks[0], ranks[1], ranks[2], centre, o, n, lim);
        } else if (avx2) {
            outlierLanesAvx2::sortColumns5(rows, ranks, w);
            done = outlierLanesAvx2::outlierRow5(ranks, centre, o, n, limAvx);
        } else {
            outlierLanesSse2::sortColumns5(rows, ranks, w);
            done = outlierLanesSse2::outlierRow5(ranks, centre, o, n, lim);
        }
        for (std::int64_t x = r + done; x < w - r; ++x)
            scalarPixel(x, y);
        for (std::int64_t x = 0; x < r; ++x) {
            scalarPixel(x, y);
            scalarPixel(w - 1 - x, y);
        }
    }
}

} // namespace

template <typename T>
void outlierMedian(const T* in, T* out, const rectT<int>& rect, std::int32_t radius, double threshold)
{
    const Extent e = extentOf(rect);
    const std::int64_t r = radius, w = e.w, h = e.h;
    if (w == 0 || h == 0)
        return;
    if (r < 1 || r > kMaxOutlierRadius || w < 2 * r + 1 || h < 2 * r + 1) {
        std::memcpy(out, in, std::size_t(w * h) * sizeof(T));
        return;
    }
    const std::int64_t workers = workerCount();
    // A threshold that is not a number replaces nothing (every comparison with it fails).
    const double t = threshold;
    parallelFor(workers, [&](std::int64_t i) {
        const RowBand b = ceilBand(0, h - 1, workers, i);
        if (b.begin > b.end)
            return;
        if constexpr (std::is_floating_point_v<T>)
            outlierRows<T, SortedWindow<T>>(in, out, w, h, r, t, b.begin, b.end);
        else if (r <= 2 && !std::isnan(t))
            outlierRowsLanes<T>(in, out, w, h, r, t, b.begin, b.end);
        else
            outlierRows<T, HistogramWindow<T>>(in, out, w, h, r, t, b.begin, b.end);
    });
}

void outlierMedian(int pixelType, const void* in, void* out, const rectT<int>& rect, std::int32_t radius,
                   double threshold)
{
    withSampleType(pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        outlierMedian<T>(static_cast<const T*>(in), static_cast<T*>(out), rect, radius, threshold);
    });
}

// ---- line averaging -----------------------------------------------------------------------

template <typename T>
void averageLines(const T* in, T* out, const rectT<int>& rect, std::int64_t n)
{
    const Extent e = extentOf(rect);
    const std::int64_t w = e.w, h = e.h;
    if (w == 0 || h == 0 || n < 1)
        return;
    using Sum = std::conditional_t<std::is_floating_point_v<T>, float,
                                   std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>>;
    std::vector<Sum> sums(std::size_t(w), Sum(0));
    std::int64_t count = 0;
    // A count beyond the rows gives the same windows (each row averages the rest of the
    // sub-region) and the same running sums as the row count itself; bounding it keeps the loop
    // from spinning through steps that do nothing.
    n = std::min(n, h);
    for (std::int64_t i = 0; i <= h + n - 2; ++i) {
        if (i >= n) {
            const T* row = in + (i - n) * w;
            for (std::int64_t x = 0; x < w; ++x)
                sums[std::size_t(x)] -= Sum(row[x]);
            --count;
        }
        if (i < h) {
            const T* row = in + i * w;
            for (std::int64_t x = 0; x < w; ++x)
                sums[std::size_t(x)] += Sum(row[x]);
            ++count;
        }
        if (i >= n - 1) {
            T* row = out + (i - n + 1) * w;
            if constexpr (std::is_floating_point_v<T>) {
                const float rec = float(1.0 / double(count));
                for (std::int64_t x = 0; x < w; ++x)
                    row[x] = sums[std::size_t(x)] * rec;
            } else {
                for (std::int64_t x = 0; x < w; ++x)
                    row[x] = static_cast<T>(sums[std::size_t(x)] / Sum(count));
            }
        }
    }
}

void averageLines(int pixelType, const void* in, void* out, const rectT<int>& rect, std::int64_t n)
{
    withSampleType(pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        averageLines<T>(static_cast<const T*>(in), static_cast<T*>(out), rect, n);
    });
}

// ---- z batches ----------------------------------------------------------------------------

namespace {

constexpr std::int64_t kChunk = 8192;

template <typename T>
inline float corrected(T x, const float* gains, std::int64_t k, float offset)
{
    return gains ? offset + (float(x) - offset) * gains[k] : float(x);
}

template <typename T, bool Max>
void combineRange(const T* const* planes, T* dest, std::int64_t begin, std::int64_t end, std::int64_t planeCount,
                  const float* gains, float offset, float r)
{
    std::array<float, kChunk> acc;
    for (std::int64_t b = begin; b < end; b += kChunk) {
        const std::int64_t n = std::min(kChunk, end - b);
        const T* p0 = planes[0] + b;
        for (std::int64_t i = 0; i < n; ++i)
            acc[std::size_t(i)] = corrected(p0[i], gains, 0, offset);
        for (std::int64_t k = 1; k < planeCount; ++k) {
            const T* p = planes[k] + b;
            if (Max) {
                for (std::int64_t i = 0; i < n; ++i) {
                    const float v = corrected(p[i], gains, k, offset);
                    float& m = acc[std::size_t(i)];
                    if (v > m || std::isnan(m))
                        m = v;
                }
            } else {
                for (std::int64_t i = 0; i < n; ++i)
                    acc[std::size_t(i)] += corrected(p[i], gains, k, offset);
            }
        }
        for (std::int64_t i = 0; i < n; ++i)
            dest[b + i] = store<T>(Max ? acc[std::size_t(i)] : acc[std::size_t(i)] * r);
    }
}

template <typename T, bool Max>
void combinePlanes(const T* const* planes, T* dest, std::int64_t pixelCount, std::int64_t planeCount,
                   const float* gains, const std::int32_t* shifts, float offset)
{
    if (pixelCount <= 0 || planeCount < 1 || !planes || !dest)
        return;
    if (shifts) {
        for (std::int64_t i = 0; i < pixelCount; ++i) {
            float s = 0, m = 0;
            std::int64_t c = 0;
            for (std::int64_t k = 0; k < planeCount; ++k) {
                const std::int64_t j = i + shifts[k];
                if (j < 0 || j >= pixelCount)
                    continue;
                const float v = corrected(planes[k][j], gains, k, offset);
                if (Max) {
                    // A NaN is passed over as in the unshifted maximum: it never holds a number off.
                    const float sv = float(store<T>(v));
                    if (c == 0 || sv > m || std::isnan(m))
                        m = sv;
                } else {
                    s += v;
                }
                ++c;
            }
            dest[i] = c < 1 ? T(0) : store<T>(Max ? m : s / float(c));
        }
        return;
    }
    const float r = float(1.0f / float(planeCount));
    // The chunks run in parallel; each pixel is computed by the same arithmetic wherever its
    // chunk runs, so the result does not depend on the workers.
    const std::int64_t chunks = pixelCount / kChunk;
    parallelFor(chunks, [&](std::int64_t c) {
        combineRange<T, Max>(planes, dest, c * kChunk, (c + 1) * kChunk, planeCount, gains, offset, r);
    });
    combineRange<T, Max>(planes, dest, chunks * kChunk, pixelCount, planeCount, gains, offset, r);
}

} // namespace

template <typename T>
void averagePlanes(const T* const* planes, T* dest, std::int64_t pixelCount, std::int64_t planeCount,
                   const float* gains, const std::int32_t* shifts, float offset)
{
    combinePlanes<T, false>(planes, dest, pixelCount, planeCount, gains, shifts, offset);
}

template <typename T>
void maxOfPlanes(const T* const* planes, T* dest, std::int64_t pixelCount, std::int64_t planeCount,
                 const float* gains, const std::int32_t* shifts, float offset)
{
    combinePlanes<T, true>(planes, dest, pixelCount, planeCount, gains, shifts, offset);
}

// ---- single-plane steps -------------------------------------------------------------------

void gainAboveOffset(int pixelType, const void* in, void* out, std::int64_t pixelCount, double gain, double offset,
                     double lo, double hi)
{
    withSampleType(pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        const T* s = static_cast<const T*>(in);
        T* d = static_cast<T*>(out);
        for (std::int64_t i = 0; i < pixelCount; ++i) {
            double y = (double(s[i]) - offset) * gain + offset;
            if (y <= lo)
                y = lo;
            else if (y > hi)
                y = hi;
            d[i] = store<T>(y);
        }
    });
}

void mirrorRows(int pixelType, const void* in, void* out, const rectT<int>& rect)
{
    const Extent e = extentOf(rect);
    withSampleType(pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        const T* s = static_cast<const T*>(in);
        T* d = static_cast<T*>(out);
        for (std::int64_t y = 0; y < e.h; ++y)
            std::reverse_copy(s + y * e.w, s + (y + 1) * e.w, d + y * e.w);
    });
}

// ---- the frame filter ---------------------------------------------------------------------

namespace {

constexpr std::int32_t kModeWeights[5][9] = {
    {1, 1, 1, 1, 4, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1},
    {-1, -1, -1, -1, 12, -1, -1, -1, -1},
    {-1, -1, -1, -1, 9, -1, -1, -1, -1},
    {1, 2, 1, 2, 4, 2, 1, 2, 1},
};
constexpr std::int32_t kGauss5[25] = {1, 4, 7, 4, 1, 4, 16, 26, 16, 4, 7, 26, 41, 26, 7, 4, 16, 26, 16, 4, 1, 4, 7, 4, 1};

// Weighted mean A / W of a convolution window, stored by the frame filter's rules.
template <typename T>
inline T weightedResult(std::conditional_t<std::is_floating_point_v<T>, float, std::int32_t> a, std::int32_t w)
{
    if (w == 0)
        return T(0);
    if constexpr (std::is_floating_point_v<T>) {
        return a / float(w);
    } else {
        if (std::is_unsigned_v<T> && (a <= 0 || w < 0))
            return T(0);
        return storeInt<T>(std::int64_t(a) / std::int64_t(w));
    }
}

} // namespace

const std::int32_t* frameFilterWeights(std::int64_t mode)
{
    if (mode >= 1 && mode <= 5)
        return kModeWeights[mode - 1];
    if (mode == 7)
        return kGauss5;
    return nullptr;
}

template <typename T>
void convolve3x3(const T* src, T* dst, const rectT<int>& rect, const std::int32_t weights[9])
{
    const Extent e = extentOf(rect);
    const std::int64_t w = e.w, h = e.h;
    if (w == 0 || h == 0)
        return;
    using Acc = std::conditional_t<std::is_floating_point_v<T>, float, std::int32_t>;
    const std::int64_t workers = workerCount();
    parallelFor(workers, [&](std::int64_t t) {
        const RowBand b = floorBand(0, h - 1, workers, t);
        for (std::int64_t y = b.begin; y <= b.end; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                Acc a = 0;
                std::int32_t wsum = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const std::int64_t yy = y + dy;
                    if (yy < 0 || yy >= h)
                        continue;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const std::int64_t xx = x + dx;
                        if (xx < 0 || xx >= w)
                            continue;
                        const std::int32_t k = weights[(dy + 1) * 3 + dx + 1];
                        a += Acc(k) * Acc(src[yy * w + xx]);
                        wsum += k;
                    }
                }
                dst[y * w + x] = weightedResult<T>(a, wsum);
            }
        }
    });
}

template <typename T>
void convolve5x5Row(std::int64_t width, std::int64_t height, const T* src, const std::int32_t weights[25], T* dst,
                    std::int64_t row)
{
    if (width < 1 || row < 0 || row >= height)
        return;
    using Acc = std::conditional_t<std::is_floating_point_v<T>, float, std::int32_t>;
    const std::int64_t dyA = std::max<std::int64_t>(-row, -2), dyB = std::min<std::int64_t>(height - row, 3);
    for (std::int64_t x = 0; x < width; ++x) {
        const std::int64_t dxA = std::max<std::int64_t>(-x, -2), dxB = std::min<std::int64_t>(width - x, 3);
        Acc a = 0;
        std::int32_t wsum = 0;
        for (std::int64_t dy = dyA; dy < dyB; ++dy)
            for (std::int64_t dx = dxA; dx < dxB; ++dx) {
                const std::int32_t k = weights[(dy + 2) * 5 + dx + 2];
                a += Acc(k) * Acc(src[(row + dy) * width + x + dx]);
                wsum += k;
            }
        dst[row * width + x] = weightedResult<T>(a, wsum);
    }
}

template <typename T>
void median3x3(const T* src, T* dst, const rectT<int>& rect)
{
    const Extent e = extentOf(rect);
    const std::int64_t w = e.w, h = e.h;
    if (w == 0 || h == 0)
        return;
    const std::int64_t workers = workerCount();
    parallelFor(workers, [&](std::int64_t t) {
        const RowBand b = ceilBand(0, h - 1, workers, t);
        T win[9];
        for (std::int64_t y = b.begin; y <= b.end; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                int n = 0;
                for (std::int64_t yy = std::max<std::int64_t>(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                    for (std::int64_t xx = std::max<std::int64_t>(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                        const T v = src[yy * w + xx];
                        if (!isNan(v))
                            win[n++] = v;
                    }
                if (n == 0) {
                    dst[y * w + x] = src[y * w + x];
                    continue;
                }
                std::nth_element(win, win + n / 2, win + n);
                dst[y * w + x] = win[n / 2];
            }
    });
}

bool frameFilterRegion(int pixelType, std::int64_t mode, const void* src, void* dst, const rectT<int>& rect)
{
    if (mode < 1 || mode > 7)
        return false;
    return withSampleType(pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        const T* s = static_cast<const T*>(src);
        T* d = static_cast<T*>(dst);
        if (mode == 6) {
            median3x3<T>(s, d, rect);
        } else if (mode == 7) {
            const Extent e = extentOf(rect);
            parallelFor(e.h, [&](std::int64_t row) { convolve5x5Row<T>(e.w, e.h, s, kGauss5, d, row); });
        } else {
            convolve3x3<T>(s, d, rect, kModeWeights[mode - 1]);
        }
    });
}

// ---- crosstalk ----------------------------------------------------------------------------

namespace {

// The line a singular matrix leaves on standard output, with where it was found; one write,
// so that inversions failing on several threads at once do not interleave their lines.
void reportSingularMatrix(int line)
{
    // The file's own name: the path the build handed the compiler says nothing to a reader.
    const char* file = std::strrchr(__FILE__, '/');
    char text[512];
    std::snprintf(text, sizeof text, "gaussj: Singular Matrix\n     in file %s at line %d\n", file ? file + 1 : __FILE__,
                  line);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

bool invertMatrix(double* a, int n)
{
    if (n < 1 || n > 8)
        return false;
    int used[8] = {}, rowOf[8] = {}, colOf[8] = {};
    for (int step = 0; step < n; ++step) {
        double big = -1;
        int prow = -1, pcol = -1;
        for (int j = 0; j < n; ++j) {
            if (used[j] == 1)
                continue;
            for (int k = 0; k < n; ++k)
                if (used[k] == 0 && std::abs(a[j * n + k]) >= big) {
                    big = std::abs(a[j * n + k]);
                    prow = j;
                    pcol = k;
                }
        }
        if (prow < 0)
            return false;  // only values that are not numbers were left
        ++used[pcol];
        if (prow != pcol)
            for (int k = 0; k < n; ++k)
                std::swap(a[prow * n + k], a[pcol * n + k]);
        rowOf[step] = prow;
        colOf[step] = pcol;
        const double piv = a[pcol * n + pcol];
        if (piv == 0.0) {
            reportSingularMatrix(__LINE__);
            return false;
        }
        if (!std::isfinite(piv))
            return false;
        const double p = 1.0 / piv;
        a[pcol * n + pcol] = 1.0;
        for (int k = 0; k < n; ++k)
            a[pcol * n + k] *= p;
        for (int r = 0; r < n; ++r) {
            if (r == pcol)
                continue;
            const double f = a[r * n + pcol];
            a[r * n + pcol] = 0.0;
            for (int k = 0; k < n; ++k)
                a[r * n + k] -= f * a[pcol * n + k];
        }
    }
    for (int l = n - 1; l >= 0; --l)
        if (rowOf[l] != colOf[l])
            for (int k = 0; k < n; ++k)
                std::swap(a[k * n + rowOf[l]], a[k * n + colOf[l]]);
    for (int i = 0; i < n * n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

template <typename T>
bool crosstalkUnmix(const T* const in[3], T* const out[3], int channels, std::int64_t offset,
                    const ChannelBackground bg[3], std::int64_t pixelCount, const double m[9])
{
    if (channels != 2 && channels != 3)
        return false;
    double inv[9] = {};
    const double det = m[0] * m[4] - m[1] * m[3];
    if (channels == 2) {
        if (det == 0.0 || !std::isfinite(det))
            return false;
    } else {
        std::copy(m, m + 9, inv);
        if (!invertMatrix(inv, 3))
            return false;
    }
    auto bgAt = [&](int c, std::int64_t i) {
        return bg[c].plane ? double(static_cast<const T*>(bg[c].plane)[i]) : bg[c].value;
    };
    for (std::int64_t i = 0; i < pixelCount; ++i) {
        const std::int64_t p = offset + i;
        double s[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        for (int c = 0; c < channels; ++c) {
            b[c] = bgAt(c, i);
            s[c] = double(in[c][p]) - b[c];
        }
        double xs[3];
        if (channels == 2) {
            // Two channels by Cramer's rule, dividing by the determinant last: truncating an
            // inverse-first product lands one unit off on many pixels.
            xs[0] = (s[0] * m[4] - s[1] * m[1]) / det;
            xs[1] = (s[1] * m[0] - s[0] * m[3]) / det;
        } else {
            for (int c = 0; c < 3; ++c) {
                xs[c] = 0;
                for (int k = 0; k < 3; ++k)
                    xs[c] += inv[c * 3 + k] * s[k];
            }
        }
        for (int c = 0; c < channels; ++c) {
            double x = xs[c] + b[c];
            if (std::is_unsigned_v<T> && x < 0)
                x = 0;
            out[c][p] = store<T>(x);
        }
    }
    return true;
}

// ---- lifetime gating -------------------------------------------------------------------------

template <typename T>
std::uint32_t flimGatedPhotonCount(const PhotonData& ph, std::int64_t pixel, const T* counts)
{
    if (ph.blockCount < 1 || !ph.blocks || pixel < 0 || !counts)
        return 0;
    std::int64_t b = 0;
    if (ph.blockMap) {
        if (pixel >= ph.blockMapCount)
            return 0;
        const std::int64_t m = ph.blockMap[pixel];
        b = m > 0 ? m - 1 : 0;
    }
    if (b >= ph.blockCount)
        return 0;
    const PhotonBlock& block = ph.blocks[b];
    const std::int64_t stride = std::max<std::int64_t>(1, ph.stride);
    if (!ph.firstSample || pixel > (ph.firstSampleCount - 1) / stride || !block.bytes)
        return 0;
    const std::int64_t s0 = ph.firstSample[pixel * stride];
    std::int64_t p = s0 + s0 / 2;
    if (p < 0 || p > block.size - 2)
        return 0;
    std::int64_t n = 0;
    const T c = counts[pixel];
    if constexpr (std::is_floating_point_v<T>)
        n = c >= 1 ? std::int64_t(std::min<double>(double(c), 4e18)) : 0;
    else
        n = std::int64_t(c);
    if (n < 1)
        return 0;
    std::uint32_t counted = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        // The run stops at the end of its block rather than reading past it.
        if (p > block.size - 2)
            break;
        const unsigned word = unsigned(block.bytes[p]) | unsigned(block.bytes[p + 1]) << 8;
        const bool even = ((s0 + k) & 1) == 0;
        const std::int32_t t = 4095 - std::int32_t(even ? word & 0xfff : word >> 4);
        if (t >= ph.gateLow && t <= ph.gateHigh)
            ++counted;
        p += even ? 1 : 2;
    }
    return counted;
}

template <typename T>
void flimGateFrame(const T* counts, T* dest, const PhotonData& photons, std::int64_t pixelCount)
{
    for (std::int64_t i = 0; i < pixelCount; ++i)
        dest[i] = storeInt<T>(std::int64_t(flimGatedPhotonCount<T>(photons, i, counts)));
}

#define QV_CORRECTION_KERNELS(T)                                                                                  \
    template void shiftRotateRows<T>(const T*, T*, const rectT<int>&, std::int32_t, std::int32_t, vec2<double>,  \
                                     vec2<double>, double);                                                       \
    template void outlierMedian<T>(const T*, T*, const rectT<int>&, std::int32_t, double);                        \
    template void averageLines<T>(const T*, T*, const rectT<int>&, std::int64_t);                                 \
    template void averagePlanes<T>(const T* const*, T*, std::int64_t, std::int64_t, const float*,                 \
                                   const std::int32_t*, float);                                                   \
    template void maxOfPlanes<T>(const T* const*, T*, std::int64_t, std::int64_t, const float*,                   \
                                 const std::int32_t*, float);                                                     \
    template void convolve3x3<T>(const T*, T*, const rectT<int>&, const std::int32_t[9]);                         \
    template void convolve5x5Row<T>(std::int64_t, std::int64_t, const T*, const std::int32_t[25], T*,             \
                                    std::int64_t);                                                                \
    template void median3x3<T>(const T*, T*, const rectT<int>&);                                                  \
    template bool crosstalkUnmix<T>(const T* const[3], T* const[3], int, std::int64_t, const ChannelBackground[3], \
                                    std::int64_t, const double[9]);                                            \
    template std::uint32_t flimGatedPhotonCount<T>(const PhotonData&, std::int64_t, const T*);                    \
    template void flimGateFrame<T>(const T*, T*, const PhotonData&, std::int64_t);

QV_CORRECTION_KERNELS(std::uint8_t)
QV_CORRECTION_KERNELS(std::int8_t)
QV_CORRECTION_KERNELS(std::uint16_t)
QV_CORRECTION_KERNELS(std::int16_t)
QV_CORRECTION_KERNELS(float)

} // namespace qvkernel
