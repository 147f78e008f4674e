// The box mean against the former scalar implementation, kept here as it was.
#include "tests/image/filters/formerKernelCheck.h"

#include <memory>
#include <new>

using namespace filtertest;

namespace {

constexpr std::int64_t kFormerBoxMaxPixels = std::int64_t(1) << 31;

template <typename T>
using FormerBoxSum = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;

template <typename T, typename Store>
void formerBoxMeanImpl(const T* src, std::int64_t count, std::int64_t frameBytes, KernelExtent size,
                       std::int32_t rowStride, KernelExtent window, Store store)
{
    const std::int64_t w = size.x, h = size.y;
    if (count < 1 || w < 1 || h < 1 || w * h > kFormerBoxMaxPixels)
        return;
    const std::int64_t kx = std::max<std::int64_t>(1, window.x), ky = std::max<std::int64_t>(1, window.y);
    const std::int64_t lx = kx / 2, rx = kx - lx - 1, ly = ky / 2, ry = ky - ly - 1;
    const std::int64_t stride = rowStride;
    using S = FormerBoxSum<T>;
    // Row sums (over all frames) are kept only for the rows a window can span, in a ring: a
    // whole plane of them would be written once and page-faulted in on every call.
    const std::int64_t ringRows = std::min(ky + 1, h);
    std::unique_ptr<S[]> ring(new (std::nothrow) S[std::size_t(ringRows * w)]);
    std::unique_ptr<S[]> col(new (std::nothrow) S[std::size_t(w)]);
    if (!ring || !col)
        return;

    auto rowSums = [&](std::int64_t y) {
        S* a = ring.get() + (y % ringRows) * w;
        for (std::int64_t f = 0; f < count; ++f) {
            const T* row = qvkernel::frameAt(src, f, frameBytes) + y * stride;
            S s = 0;
            for (std::int64_t c = 0, end = std::min(w - 1, rx); c <= end; ++c)
                s += S(row[c]);
            if (f == 0)
                a[0] = s;
            else
                a[0] += s;
            for (std::int64_t x = 1; x < w; ++x) {
                if (x + rx <= w - 1)
                    s += S(row[x + rx]);
                if (x - lx - 1 >= 0)
                    s -= S(row[x - lx - 1]);
                if (f == 0)
                    a[x] = s;
                else
                    a[x] += s;
            }
        }
    };

    std::int64_t nextRow = 0, prevR0 = 0, prevR1 = 0;
    for (std::int64_t y = 0; y < h; ++y) {
        const std::int64_t r0 = std::max<std::int64_t>(0, y - ly), r1 = std::min(h - 1, y + ry);
        const std::int64_t cy = r1 - r0 + 1;
        for (; nextRow <= r1; ++nextRow)
            rowSums(nextRow);
        auto rowAt = [&](std::int64_t r) { return ring.get() + (r % ringRows) * w; };
        if (std::is_integral_v<S> && y > 0) {
            // Integer sums are exact, so the column sums slide: the entering row is added and
            // the leaving one (still in the ring, which holds one row more than a window)
            // taken away.
            if (r1 > prevR1) {
                const S* a = rowAt(r1);
                for (std::int64_t x = 0; x < w; ++x)
                    col[std::size_t(x)] += a[x];
            }
            if (r0 > prevR0) {
                const S* a = rowAt(prevR0);
                for (std::int64_t x = 0; x < w; ++x)
                    col[std::size_t(x)] -= a[x];
            }
        } else {
            // Double sums add the rows r0 … r1 afresh, in that order, for every output row.
            std::copy(rowAt(r0), rowAt(r0) + w, col.get());
            for (std::int64_t r = r0 + 1; r <= r1; ++r) {
                const S* a = rowAt(r);
                for (std::int64_t x = 0; x < w; ++x)
                    col[std::size_t(x)] += a[x];
            }
        }
        prevR0 = r0;
        prevR1 = r1;
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t cx = std::min(w - 1, x + rx) - std::max<std::int64_t>(0, x - lx) + 1;
            store(y * stride + x, col[std::size_t(x)], cx * cy * count);
        }
    }
}

template <typename T>
void formerBoxMean(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                   std::int32_t rowStride, KernelExtent window)
{
    formerBoxMeanImpl(src, count, frameBytes, size, rowStride, window,
                      [dst](std::int64_t i, FormerBoxSum<T> sum, std::int64_t n) {
                          if constexpr (std::is_floating_point_v<T>)
                              dst[i] = static_cast<T>(sum / static_cast<double>(n));
                          else
                              dst[i] = qvkernel::storeSample<T>(qvkernel::truncDiv(sum, n));
                      });
}

template <typename T>
void formerBoxMeanToFloat(const T* src, std::int64_t count, std::int64_t frameBytes, float* dst,
                          KernelExtent size, std::int32_t rowStride, KernelExtent window)
{
    if constexpr (std::is_same_v<T, float>) {
        formerBoxMean<float>(src, count, frameBytes, dst, size, rowStride, window);
    } else {
        // The float copy of an integer mean keeps its fraction (it was truncated to whole
        // counts); the sums are the former ones.
        formerBoxMeanImpl(src, count, frameBytes, size, rowStride, window,
                          [dst](std::int64_t i, std::int64_t sum, std::int64_t n) {
                              dst[i] = static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
                          });
    }
}

template <typename T>
class BoxMeanFormer : public ::testing::Test {};
TYPED_TEST_SUITE(BoxMeanFormer, SampleTypes);

// Widths around the vector widths (4, 8, 16 and 32 lanes), planes smaller than the window,
// windows that only fit 64-bit sums (the former path), several frames.
TYPED_TEST(BoxMeanFormer, SameBitsAsFormerOnRandomFrames)
{
    using T = TypeParam;
    struct Shape { int count, w, h; };
    const Shape shapes[] = {{1, 1, 1},  {1, 2, 3},   {2, 7, 5},   {1, 15, 4},  {1, 16, 16}, {1, 17, 9},
                            {3, 31, 6}, {1, 33, 21}, {2, 63, 11}, {1, 64, 3},  {1, 100, 37}};
    const KernelExtent windows[] = {{1, 1}, {3, 3}, {7, 7}, {15, 15}, {2, 4}, {5, 1}, {1, 7}, {40, 3}, {16, 16}, {400, 400}};
    unsigned seed = 7;
    for (const Shape s : shapes) {
        const Frames<T> in(s.count, s.w, s.h, ++seed);
        const std::size_t n = std::size_t(in.stride * s.h);
        for (const KernelExtent k : windows) {
            std::vector<T> former = patterned<T>(n);
            std::vector<float> formerF = patterned<float>(n);
            formerBoxMean<T>(in.src(), s.count, in.frameBytes, former.data(), {s.w, s.h}, in.stride, k);
            formerBoxMeanToFloat<T>(in.src(), s.count, in.frameBytes, formerF.data(), {s.w, s.h}, in.stride, k);
            const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.count) +
                                     " window " + std::to_string(k.x) + "x" + std::to_string(k.y);
            expectSameOnEachPath(
                former, [&](T* dst) { boxMean<T>(in.src(), s.count, in.frameBytes, dst, {s.w, s.h}, in.stride, k); }, what);
            expectSameOnEachPath(
                formerF,
                [&](float* dst) { boxMeanToFloat<T>(in.src(), s.count, in.frameBytes, dst, {s.w, s.h}, in.stride, k); },
                what + " as float");
        }
    }
}

// The extremes of the sample range in every window: the largest sums the 32-bit path takes
// (a 15 x 15 window of 65535, or of −32768) and means just short of an integer.
TYPED_TEST(BoxMeanFormer, SameBitsAsFormerAtTheRangeEnds)
{
    using T = TypeParam;
    const int w = 45, h = 23, stride = 47;
    std::vector<T> src(std::size_t(stride * h));
    std::mt19937 rng(3);
    for (auto& v : src) {
        const unsigned pick = rng() % 3;
        v = pick == 0 ? T(lowest<T>()) : pick == 1 ? T(highest<T>()) : T(highest<T>() - 1);
    }
    for (const KernelExtent k : {KernelExtent{15, 15}, KernelExtent{3, 3}, KernelExtent{6, 5}}) {
        std::vector<T> former = patterned<T>(src.size());
        formerBoxMean<T>(src.data(), 1, 0, former.data(), {w, h}, stride, k);
        expectSameOnEachPath(
            former, [&](T* dst) { boxMean<T>(src.data(), 1, 0, dst, {w, h}, stride, k); },
            std::to_string(k.x) + "x" + std::to_string(k.y));
    }
}

} // namespace
