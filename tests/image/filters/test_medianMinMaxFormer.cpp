// The 3 x 3 median, minimum and maximum against the former scalar implementation, kept here as
// it was.
#include "tests/image/filters/formerKernelCheck.h"

using namespace filtertest;

namespace {

template <typename T>
inline void formerOrder(T& a, T& b)
{
    const T lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// Median of nine values by a fixed exchange network (19 exchanges, no branches on data).
template <typename T>
inline T formerMedian9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8)
{
    formerOrder(p1, p2); formerOrder(p4, p5); formerOrder(p7, p8); formerOrder(p0, p1); formerOrder(p3, p4);
    formerOrder(p6, p7); formerOrder(p1, p2); formerOrder(p4, p5); formerOrder(p7, p8); formerOrder(p0, p3);
    formerOrder(p5, p8); formerOrder(p4, p7); formerOrder(p3, p6); formerOrder(p1, p4); formerOrder(p2, p5);
    formerOrder(p4, p7); formerOrder(p4, p2); formerOrder(p6, p4); formerOrder(p4, p2);
    return p4;
}

enum class FormerStat { Median, Minimum, Maximum };

// Statistic of the window of (x, y) cut at the plane's borders (1 to 9 values). Insertion sort
// stays well defined for float NaN, which std::sort's ordering requirement would not.
template <typename T>
T formerBorderStat(const T* frame, int x, int y, int w, int h, std::int64_t stride, FormerStat stat)
{
    T v[9] = {};
    int n = 0;
    for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx)
            v[n++] = frame[yy * stride + xx];
    if (stat == FormerStat::Minimum)
        return *std::min_element(v, v + n);
    if (stat == FormerStat::Maximum)
        return *std::max_element(v, v + n);
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && v[j] < v[j - 1]; --j)
            std::swap(v[j], v[j - 1]);
    return v[n / 2];
}

template <FormerStat stat, typename T>
inline __attribute__((always_inline)) T formerInnerStat(const T* m, std::int64_t stride)
{
    const T* a = m - stride;
    const T* b = m + stride;
    if constexpr (stat == FormerStat::Median)
        return formerMedian9(a[-1], a[0], a[1], m[-1], m[0], m[1], b[-1], b[0], b[1]);
    else if constexpr (stat == FormerStat::Minimum)
        return std::min(std::min(std::min(std::min(a[-1], a[0]), std::min(a[1], m[-1])),
                                 std::min(std::min(m[0], m[1]), std::min(b[-1], b[0]))),
                        b[1]);
    else
        return std::max(std::max(std::max(std::max(a[-1], a[0]), std::max(a[1], m[-1])),
                                 std::max(std::max(m[0], m[1]), std::max(b[-1], b[0]))),
                        b[1]);
}

template <typename T, FormerStat stat>
void formerFilterPlane(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, int w, int h, std::int64_t stride)
{
    using S = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;
    for (int y = 0; y < h; ++y) {
        T* out = dst + y * stride;
        const bool innerRow = y > 0 && y < h - 1;
        if (count == 1 && innerRow && w > 2) {
            // One frame, full windows: a branch-free run the compiler can vectorise.
            const T* row = src + y * stride;
            out[0] = formerBorderStat(src, 0, y, w, h, stride, stat);
            for (int x = 1; x < w - 1; ++x)
                out[x] = formerInnerStat<stat>(row + x, stride);
            out[w - 1] = formerBorderStat(src, w - 1, y, w, h, stride, stat);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const bool inner = innerRow && x > 0 && x < w - 1;
            if (count == 1) {
                out[x] = inner ? formerInnerStat<stat>(src + y * stride + x, stride) : formerBorderStat(src, x, y, w, h, stride, stat);
                continue;
            }
            S sum = 0;
            for (std::int64_t f = 0; f < count; ++f) {
                const T* frame = qvkernel::frameAt(src, f, frameBytes);
                sum += S(inner ? formerInnerStat<stat>(frame + y * stride + x, stride) : formerBorderStat(frame, x, y, w, h, stride, stat));
            }
            if constexpr (std::is_floating_point_v<T>)
                out[x] = static_cast<T>(sum / static_cast<double>(count));
            else
                out[x] = qvkernel::storeSample<T>(qvkernel::truncDiv(sum, count));
        }
    }
}

template <typename T>
void formerMedianMinMax(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                        std::int32_t rowStride, bool isMedian, bool isMinimum)
{
    const int w = size.x, h = size.y;
    if (count < 1 || w < 1 || h < 1)
        return;
    if (isMedian)
        formerFilterPlane<T, FormerStat::Median>(src, count, frameBytes, dst, w, h, rowStride);
    else if (isMinimum)
        formerFilterPlane<T, FormerStat::Minimum>(src, count, frameBytes, dst, w, h, rowStride);
    else
        formerFilterPlane<T, FormerStat::Maximum>(src, count, frameBytes, dst, w, h, rowStride);
}

template <typename T>
class MedianMinMaxFormer : public ::testing::Test {};
TYPED_TEST_SUITE(MedianMinMaxFormer, SampleTypes);

// Rows around the vector widths (8 to 32 lanes) and shorter than one vector, strips one pixel
// wide or high, several frames, and samples from few values (many ties) as well as the whole
// range.
TYPED_TEST(MedianMinMaxFormer, SameBitsAsFormerOnRandomFrames)
{
    using T = TypeParam;
    struct Shape { int count, w, h; };
    const Shape shapes[] = {{1, 1, 1},  {1, 2, 2},  {1, 3, 3},   {1, 9, 4},   {1, 10, 5},  {1, 17, 6},
                            {1, 18, 3}, {1, 33, 7}, {1, 34, 12}, {1, 35, 9},  {1, 66, 5},  {1, 130, 11},
                            {1, 1, 9},  {1, 40, 1}, {2, 37, 6},  {3, 19, 4}};
    const struct { bool median, minimum; const char* name; } stats[] = {
        {true, false, "median"}, {false, true, "minimum"}, {false, false, "maximum"}};
    unsigned seed = 40;
    for (const Shape s : shapes)
        for (const bool fewValues : {false, true}) {
            const Frames<T> in = fewValues ? Frames<T>(s.count, s.w, s.h, ++seed, 0.0, 3.0)
                                           : Frames<T>(s.count, s.w, s.h, ++seed);
            const std::size_t n = std::size_t(in.stride * s.h);
            for (const auto& st : stats) {
                std::vector<T> former = patterned<T>(n);
                formerMedianMinMax<T>(in.src(), s.count, in.frameBytes, former.data(), {s.w, s.h}, in.stride,
                                      st.median, st.minimum);
                expectSameOnEachPath(
                    former,
                    [&](T* dst) {
                        medianMinMaxFilter<T>(in.src(), s.count, in.frameBytes, dst, {s.w, s.h}, in.stride, st.median,
                                              st.minimum);
                    },
                    std::string(st.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + "x" +
                        std::to_string(s.count) + (fewValues ? " few values" : ""));
            }
        }
}

} // namespace
