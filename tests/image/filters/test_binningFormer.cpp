// Binning against its former implementation, kept here as it was.
#include "tests/image/filters/formerKernelCheck.h"

#include <memory>
#include <new>

using namespace filtertest;

namespace {

template <typename T>
void formerBinSum(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent bin,
            KernelExtent dstSize, std::int32_t srcRowStride, std::int32_t dstRowStride)
{
    const std::int64_t bx = bin.x, by = bin.y;
    const int w = dstSize.x, h = dstSize.y;
    if (bx * by * count == 0 || w < 1 || h < 1)
        return;
    const std::int64_t sStride = srcRowStride, dStride = dstRowStride;
    if (count < 0 || bx < 0 || by < 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dst[y * dStride + x] = T(0);
        return;
    }
    using S = std::conditional_t<std::is_floating_point_v<T>, float, std::int64_t>;
    // A row of block sums at a time: rows are read in order, and each block still adds its
    // samples frame by frame, row by row, left to right.
    std::unique_ptr<S[]> sums(new (std::nothrow) S[std::size_t(w)]);
    if (!sums)
        return;
    for (int Y = 0; Y < h; ++Y) {
        std::fill(sums.get(), sums.get() + w, S(0));
        for (std::int64_t f = 0; f < count; ++f) {
            const T* band = qvkernel::frameAt(src, f, frameBytes) + Y * by * sStride;
            for (std::int64_t r = 0; r < by; ++r) {
                const T* row = band + r * sStride;
                if (bx == 2) {
                    for (int X = 0; X < w; ++X)
                        sums[std::size_t(X)] = sums[std::size_t(X)] + S(row[2 * X]) + S(row[2 * X + 1]);
                    continue;
                }
                for (int X = 0; X < w; ++X) {
                    S s = sums[std::size_t(X)];
                    for (std::int64_t c = 0; c < bx; ++c)
                        s += S(row[X * bx + c]);
                    sums[std::size_t(X)] = s;
                }
            }
        }
        T* out = dst + Y * dStride;
        for (int X = 0; X < w; ++X) {
            if constexpr (std::is_floating_point_v<T>)
                out[X] = sums[std::size_t(X)];
            else
                out[X] = qvkernel::storeSample<T>(sums[std::size_t(X)]);
        }
    }
}

template <typename T>
class BinSumFormer : public ::testing::Test {};
TYPED_TEST_SUITE(BinSumFormer, SampleTypes);

// Output rows around the vector widths (8 to 32 outputs) and shorter than one, odd source
// sizes whose last column and row are never read, padded rows, sums that saturate, several
// frames and other bin sizes.
TYPED_TEST(BinSumFormer, SameBitsAsFormerOnRandomFrames)
{
    using T = TypeParam;
    struct Shape { int count, w, h; };
    const Shape shapes[] = {{1, 1, 2},  {1, 2, 2},   {1, 15, 5},  {1, 16, 4},  {1, 17, 3}, {1, 33, 7},
                            {1, 34, 6}, {1, 63, 9},  {1, 64, 2},  {1, 65, 11}, {1, 130, 8}, {2, 40, 6},
                            {3, 35, 9}, {1, 200, 3}};
    const KernelExtent bins[] = {{2, 2}, {2, 1}, {1, 2}, {3, 3}, {2, 3}};
    unsigned seed = 61;
    for (const Shape s : shapes)
        for (const bool small : {false, true}) {
            const Frames<T> in = small ? Frames<T>(s.count, s.w, s.h, ++seed, std::max(lowest<T>(), -20.0), 20.0)
                                       : Frames<T>(s.count, s.w, s.h, ++seed);
            for (const KernelExtent b : bins) {
                const KernelExtent out{s.w / b.x, s.h / b.y};
                if (out.x < 1 || out.y < 1)
                    continue;
                const int outStride = out.x + 5;
                const std::size_t n = std::size_t(outStride * out.y);
                std::vector<T> former = patterned<T>(n);
                formerBinSum<T>(in.src(), s.count, in.frameBytes, former.data(), b, out, in.stride, outStride);
                expectSameOnEachPath(
                    former, [&](T* dst) { binSum<T>(in.src(), s.count, in.frameBytes, dst, b, out, in.stride, outStride); },
                    std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.count) + " bin " +
                        std::to_string(b.x) + "x" + std::to_string(b.y) + (small ? " small values" : ""));
            }
        }
}

} // namespace
