#include "image/core/frameMinMax.h"
#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

constexpr int kLanes = 16;   // elements folded side by side so the loop works on whole vectors

// Plain minimum and maximum of one row segment into the running lanes.
template <class T>
void foldRow(const T* p, int64_t count, T* lo, T* hi)
{
    int64_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (int k = 0; k < kLanes; ++k) {
            lo[k] = p[i + k] < lo[k] ? p[i + k] : lo[k];
            hi[k] = p[i + k] > hi[k] ? p[i + k] : hi[k];
        }
    for (; i < count; ++i) {
        lo[0] = p[i] < lo[0] ? p[i] : lo[0];
        hi[0] = p[i] > hi[0] ? p[i] : hi[0];
    }
}

// The same fold over whole rows in AVX2 registers, two of them side by side for each bound, where
// the processor has it: minimum and maximum are the same whatever the lanes.
template <class T>
__attribute__((target("avx2"))) void foldRowsAvx2(const T* data, int width, int rows, int skipColumns, T& minimum,
                                                  T& maximum)
{
    constexpr int kWide = 64 / int(sizeof(T));
    T lo[kWide], hi[kWide];
    std::fill(lo, lo + kWide, minimum);
    std::fill(hi, hi + kWide, maximum);
    const int64_t count = int64_t(width) - skipColumns;
    for (int y = 0; y < rows; ++y) {
        const T* p = data + int64_t(y) * width + skipColumns;
        int64_t i = 0;
        for (; i + kWide <= count; i += kWide)
            for (int k = 0; k < kWide; ++k) {
                lo[k] = p[i + k] < lo[k] ? p[i + k] : lo[k];
                hi[k] = p[i + k] > hi[k] ? p[i + k] : hi[k];
            }
        for (; i < count; ++i) {
            lo[0] = p[i] < lo[0] ? p[i] : lo[0];
            hi[0] = p[i] > hi[0] ? p[i] : hi[0];
        }
    }
    T a = lo[0], b = hi[0];
    for (int k = 1; k < kWide; ++k) {
        a = lo[k] < a ? lo[k] : a;
        b = hi[k] > b ? hi[k] : b;
    }
    minimum = a;
    maximum = b;
}

// The robust work array as a min-heap of the n + 1 largest values met (with E standing in for
// the values not met yet): its top is the (n + 1)-th largest, and each value above it costs a
// replace-top of log(n) steps instead of a sorted insertion.
template <class T>
void replaceTop(T* heap, int size, T v)
{
    int i = 0;
    for (;;) {
        const int l = 2 * i + 1, r = l + 1;
        int m = i;
        T mv = v;
        if (l < size && heap[l] < mv) {
            m = l;
            mv = heap[l];
        }
        if (r < size && heap[r] < mv) {
            m = r;
            mv = heap[r];
        }
        if (m == i)
            break;
        heap[i] = heap[m];
        i = m;
    }
    heap[i] = v;
}

struct AlignedFree {
    void operator()(void* p) const { ::operator delete(p, std::align_val_t(16)); }
};

} // namespace

template <class T>
statusT minMaxScan(int width, int rows, int skipColumns, const T* data, T& minimum, T& maximum, int n)
{
    const T e = data[skipColumns];
    const int64_t perRow = int64_t(width) - skipColumns;
    if (n < 1) {
        if (rows < 1 || perRow < 1) {
            minimum = maximum = e;
            return 0;
        }
        if (qvkernel::useAvx2()) {
            minimum = maximum = e;
            foldRowsAvx2(data, width, rows, skipColumns, minimum, maximum);
            return 0;
        }
        T lo[kLanes], hi[kLanes];
        std::fill(lo, lo + kLanes, e);
        std::fill(hi, hi + kLanes, e);
        for (int y = 0; y < rows; ++y)
            foldRow(data + int64_t(y) * width + skipColumns, perRow, lo, hi);
        minimum = *std::min_element(lo, lo + kLanes);
        maximum = *std::max_element(hi, hi + kLanes);
        return 0;
    }
    // More places than values scanned change nothing (the extra places hold E), so the work
    // array never grows beyond the plane.
    const int64_t scanned = rows >= 1 && perRow >= 1 ? int64_t(rows) * perRow : 1;
    const int size = int(std::min<int64_t>(int64_t(n) + 1, scanned + 1));
    std::unique_ptr<T, AlignedFree> work(
        static_cast<T*>(::operator new(sizeof(T) * size_t(size), std::align_val_t(16), std::nothrow)));
    if (!work)
        return kErrNoMemory;
    T* heap = work.get();
    std::fill(heap, heap + size, e);
    T lo = e;
    auto visit = [&](T p) {
        if (p < lo)
            lo = p;
        else if (p > heap[0])
            replaceTop(heap, size, p);
    };
    if (rows < 1 || perRow < 1)
        visit(e);
    else
        for (int y = 0; y < rows; ++y) {
            const T* row = data + int64_t(y) * width + skipColumns;
            for (int64_t x = 0; x < perRow; ++x)
                visit(row[x]);
        }
    minimum = lo;
    maximum = heap[0];
    return 0;
}

template statusT minMaxScan<uint8_t>(int, int, int, const uint8_t*, uint8_t&, uint8_t&, int);
template statusT minMaxScan<int8_t>(int, int, int, const int8_t*, int8_t&, int8_t&, int);
template statusT minMaxScan<uint16_t>(int, int, int, const uint16_t*, uint16_t&, uint16_t&, int);
template statusT minMaxScan<int16_t>(int, int, int, const int16_t*, int16_t&, int16_t&, int);
template statusT minMaxScan<float>(int, int, int, const float*, float&, float&, int);

int robustCount(bool robust, int width) { return robust ? int(std::min<int64_t>(100, std::llabs(width))) : 0; }

namespace {

template <class T>
vec2<double> scanAs(const void* data, int w, int rows, int skipColumns, int n)
{
    T lo{}, hi{};
    // A robust scan that could not get its work buffer has written nothing: the plane's range
    // is then unknown, answered as (0, 0) like every other refusal.
    if (minMaxScan<T>(w, rows, skipColumns, static_cast<const T*>(data), lo, hi, n) != 0)
        return vec2<double>(0, 0);
    return vec2<double>(double(lo), double(hi));
}

} // namespace

vec2<double> planeMinMax(int pixelType, const void* data, int w, int h, int skipRows, int skipColumns, bool robust)
{
    if (!data)
        return vec2<double>(0, 0);
    const int64_t width = std::llabs(w), rows = std::llabs(h) - skipRows;
    if (width == 0 || rows < 1 || width > INT32_MAX || skipColumns >= width)
        return vec2<double>(0, 0);
    const int n = robustCount(robust, w);
    const int iw = int(width), ir = int(rows);
    switch (pixelType) {
    case 1:
        return scanAs<uint8_t>(static_cast<const uint8_t*>(data) + skipRows * width, iw, ir, skipColumns, n);
    case 2:
    case 4:
    case 5:
        return scanAs<uint16_t>(static_cast<const uint16_t*>(data) + skipRows * width, iw, ir, skipColumns, n);
    case 3:
        return scanAs<int16_t>(static_cast<const int16_t*>(data) + skipRows * width, iw, ir, skipColumns, n);
    case 6:
        return scanAs<float>(static_cast<const float*>(data) + skipRows * width, iw, ir, skipColumns, n);
    case 7:
        return scanAs<int8_t>(static_cast<const int8_t*>(data) + skipRows * width, iw, ir, skipColumns, n);
    default:
        return vec2<double>(0, 0);
    }
}
