// The outlier step against its former implementation, kept here as it was (one band of rows:
// the kernel's bands compute their rows as a single worker would).
#include "image/filters/correctionKernels.h"
#include "tests/image/filters/formerKernelCheck.h"

#include <cmath>

using namespace filtertest;

namespace {

template <typename T>
inline bool formerIsNan(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return false;
}

// The sorted window of the outlier step kept as a histogram: the value at rank k is found by
// counting, which gives exactly the element the sorted list would hold at k. The median bin is
// tracked from pixel to pixel (it moves little between neighbours); 16-bit samples also keep
// 256 coarse bins so that long moves step 256 bins at a time.
template <typename T>
class FormerHistogramWindow {
public:
    static constexpr int kBits = sizeof(T) * 8;
    static constexpr int kBins = 1 << kBits;
    static constexpr std::int64_t kBias = std::is_signed_v<T> ? std::int64_t(1) << (kBits - 1) : 0;
    static constexpr bool kCoarse = kBits > 8;

    FormerHistogramWindow() : fine_(kBins, 0), coarse_(kCoarse ? 256 : 1, 0) {}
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
class FormerSortedWindow {
public:
    void clear() { v_.clear(); }
    void add(T v)
    {
        if (formerIsNan(v))
            return;
        v_.insert(std::upper_bound(v_.begin(), v_.end(), v), v);
    }
    void remove(T v)
    {
        if (formerIsNan(v))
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
void formerOutlierRows(const T* in, T* out, std::int64_t w, std::int64_t h, std::int64_t r, double t, std::int64_t y0,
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

// Median of three without branches.
template <typename T>
inline T formerMed3(T a, T b, T c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Rows y0…y1 of a radius-1 outlier step for integer samples. Inside the sub-region the median
// of the nine values is formerMed3(max of the column minima, formerMed3 of the column medians, min of the
// column maxima) over each column sorted on its own, which vectorises; the border pixels take
// the window walk of the general form.
template <typename T>
void formerOutlierRowsRadius1(const T* in, T* out, std::int64_t w, std::int64_t h, double t, std::int64_t y0,
                        std::int64_t y1)
{
    const bool bright = t > 0;
    std::vector<T> lo(static_cast<std::size_t>(w)), mid(static_cast<std::size_t>(w)), hi(static_cast<std::size_t>(w)),
        med(static_cast<std::size_t>(w));
    auto borderPixel = [&](std::int64_t x, std::int64_t y) {
        T win[9];
        int n = 0;
        for (std::int64_t yy = std::max<std::int64_t>(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
            for (std::int64_t xx = std::max<std::int64_t>(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx)
                win[n++] = in[yy * w + xx];
        std::nth_element(win, win + n / 2, win + n);
        const T m = win[n / 2], p = in[y * w + x];
        const double limit = double(m) + t;
        out[y * w + x] = (bright ? double(p) >= limit : double(p) < limit) ? m : p;
    };
    for (std::int64_t y = y0; y <= y1; ++y) {
        if (y == 0 || y == h - 1) {
            for (std::int64_t x = 0; x < w; ++x)
                borderPixel(x, y);
            continue;
        }
        const T* a = in + (y - 1) * w;
        const T* b = in + y * w;
        const T* c = in + (y + 1) * w;
        for (std::int64_t x = 0; x < w; ++x) {
            const T p = std::min(a[x], b[x]), q = std::max(a[x], b[x]);
            lo[std::size_t(x)] = std::min(p, c[x]);
            hi[std::size_t(x)] = std::max(q, c[x]);
            mid[std::size_t(x)] = std::max(p, std::min(q, c[x]));
        }
        // The medians of the row first, then the comparisons, each loop on whole vectors.
        for (std::int64_t x = 1; x < w - 1; ++x) {
            const T mx = std::max(std::max(lo[std::size_t(x - 1)], lo[std::size_t(x)]), lo[std::size_t(x + 1)]);
            const T mn = std::min(std::min(hi[std::size_t(x - 1)], hi[std::size_t(x)]), hi[std::size_t(x + 1)]);
            const T md = formerMed3(mid[std::size_t(x - 1)], mid[std::size_t(x)], mid[std::size_t(x + 1)]);
            med[std::size_t(x)] = formerMed3(mx, md, mn);
        }
        // p ≥ m + t ⇔ p − m ≥ ⌈t⌉ for integer samples, p < m + t ⇔ p − m < ⌈t⌉; the difference of
        // two 8- or 16-bit samples fits 32 bits, and a bound beyond any difference is clamped.
        const std::int32_t ti = std::int32_t(std::clamp(std::ceil(t), -131072.0, 131072.0));
        T* o = out + y * w;
        const T* md = med.data();
        if (bright) {
            for (std::int64_t x = 1; x < w - 1; ++x)
                o[x] = std::int32_t(b[x]) - std::int32_t(md[x]) >= ti ? md[x] : b[x];
        } else {
            for (std::int64_t x = 1; x < w - 1; ++x)
                o[x] = std::int32_t(b[x]) - std::int32_t(md[x]) < ti ? md[x] : b[x];
        }
        borderPixel(0, y);
        if (w > 1)
            borderPixel(w - 1, y);
    }
}

template <typename T>
std::vector<T> formerOutlierMedian(const std::vector<T>& in, std::int64_t w, std::int64_t h, std::int64_t r, double t)
{
    std::vector<T> out = in;
    if (r < 1 || r > qvkernel::kMaxOutlierRadius || w < 2 * r + 1 || h < 2 * r + 1)
        return out;
    if constexpr (std::is_floating_point_v<T>)
        formerOutlierRows<T, FormerSortedWindow<T>>(in.data(), out.data(), w, h, r, t, 0, h - 1);
    else if (r == 1 && !std::isnan(t))
        formerOutlierRowsRadius1<T>(in.data(), out.data(), w, h, t, 0, h - 1);
    else
        formerOutlierRows<T, FormerHistogramWindow<T>>(in.data(), out.data(), w, h, r, t, 0, h - 1);
    return out;
}

template <typename T>
class OutlierMedianFormer : public ::testing::Test {};
TYPED_TEST_SUITE(OutlierMedianFormer, SampleTypes);

struct OutlierWorkers {
    explicit OutlierWorkers(int n) { qvkernel::setWorkerCount(n); }
    ~OutlierWorkers() { qvkernel::setWorkerCount(0); }
};

// Sub-regions just wide and high enough for the window, rows around the vector widths (8 to 32
// lanes) and shorter than one, limits of both signs, fractional ones, ones beyond any sample
// difference, infinite ones and not-a-number; samples over the whole range and from a few
// values (windows full of ties); one and three workers.
TYPED_TEST(OutlierMedianFormer, SameBitsAsFormerOnRandomPlanes)
{
    using T = TypeParam;
    struct Shape { int w, h; };
    const Shape shapes[] = {{3, 3}, {5, 5}, {6, 7}, {9, 6}, {17, 5}, {18, 9}, {20, 11}, {33, 12},
                            {34, 6}, {36, 5}, {65, 8}, {100, 13}, {7, 40}};
    const double limits[] = {10, 1, 0.5, 0, -0.5, -1, -10, 200, -200, 254, -254, 255, -255, 256, -256,
                             3000, -3000, 65535, -65535, 70000, -70000, 1e12, -1e12, INFINITY, -INFINITY, NAN};
    unsigned seed = 90;
    for (const Shape s : shapes)
        for (const bool fewValues : {false, true}) {
            const Frames<T> f = fewValues ? Frames<T>(1, s.w, s.h, ++seed, 0.0, 3.0) : Frames<T>(1, s.w, s.h, ++seed);
            std::vector<T> in(std::size_t(s.w * s.h));
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    in[std::size_t(y * s.w + x)] = f.at(0, x, y);
            for (const int r : {1, 2, 3})
                for (const double t : limits) {
                    const std::vector<T> former = formerOutlierMedian(in, s.w, s.h, r, t);
                    for (const int workers : {1, 3}) {
                        const OutlierWorkers scope(workers);
                        expectSameOnEachPath(
                            former,
                            [&](T* dst) { qvkernel::outlierMedian<T>(in.data(), dst, rectT<int>(0, 0, s.w, s.h), r, t); },
                            std::to_string(s.w) + "x" + std::to_string(s.h) + " r " + std::to_string(r) + " t " +
                                std::to_string(t) + (fewValues ? " few values" : "") + " workers " +
                                std::to_string(workers));
                    }
                }
        }
}

} // namespace
