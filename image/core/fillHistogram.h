#pragma once
// Histogram fill for one pixel representation.

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <mutex>
#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "image/core/BioImage.h"
#include "platform/dispatch/qvDispatch.h"

// The bin of every value of a small integer type for one histogram layout, -1 where the value
// is not counted, by the rule of fillHistogram. A window draws frame after frame with the same
// LUT range, so the tables of the last few layouts are kept and shared (read-only) between
// threads instead of being worked out for every frame.
template <class T>
std::shared_ptr<const std::vector<int16_t>> histogramBinTable(double lo, double hi, int64_t nb, float skipValue)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 2);
    struct Key {
        double lo, hi;
        int64_t nb;
        uint32_t skipBits;
        bool operator==(const Key&) const = default;
    };
    struct Kept {
        Key key;
        std::shared_ptr<const std::vector<int16_t>> table;
    };
    static std::mutex lock;
    static std::vector<Kept> kept;
    const Key key{lo, hi, nb, std::bit_cast<uint32_t>(skipValue)};
    {
        std::lock_guard<std::mutex> g(lock);
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].key == key) {
                std::rotate(kept.begin(), kept.begin() + long(i), kept.begin() + long(i) + 1);
                return kept.front().table;
            }
    }
    constexpr int64_t kValues = int64_t(1) << (8 * sizeof(T));
    constexpr int64_t kLowest = std::is_signed_v<T> ? -(kValues / 2) : 0;
    auto made = std::make_shared<std::vector<int16_t>>(static_cast<size_t>(kValues));
    const double w = hi - lo;
    const double scale = static_cast<double>(nb - 1);
    const double limit = static_cast<double>(std::min<int64_t>(nb, 32767));
    int16_t* binTable = made->data();
    for (int64_t k = 0; k < kValues; ++k) {
        const T v = static_cast<T>(k + kLowest);
        const double kd = ((static_cast<double>(v) - lo) * scale) / w;
        const bool skip = !(kd > -1.0 && kd < limit) || static_cast<float>(v) == skipValue;
        binTable[k] = skip ? int16_t(-1) : static_cast<int16_t>(static_cast<int64_t>(kd));
    }
    std::lock_guard<std::mutex> g(lock);
    kept.insert(kept.begin(), Kept{key, made});
    if (kept.size() > 8)
        kept.pop_back();
    return made;
}

// Counts the float pixels from the start in groups of four, without a division per pixel where
// the bin is certain; returns how many were counted (the caller counts the rest). The bin is
// trunc(a / w), a = (v - lo) x scale: e = a x (1 / w) lies within 2^-51 |e| of the correctly
// rounded quotient (two roundings of 2^-53 each), so where e - 2^-50 |e| and e + 2^-50 |e|
// truncate alike and fall on the same side of both bounds the quotient does too; other pixels
// are divided. 0 when 1 / w is not a normal number (the caller then divides every pixel).
uint64_t fillFloatHistogramLanes(int* bins, const float* pixels, uint64_t count, double lo, double w, double scale,
                                 double limit, float skipValue);

// The largest bin of `histogram` (0 when it has none).
inline int32_t histogramPeak(const BioImage::histo256T& histogram)
{
    const int64_t nb = histogram.count();
    if (nb <= 0)
        return 0;
    const int* bins = histogram.data();
    int32_t peak = bins[0];
    for (int64_t k = 1; k < nb; ++k)
        if (bins[k] > peak)
            peak = bins[k];
    return peak;
}

// Adds `count` pixel values to the bins of `histogram` (never clears them) and
// recomputes its peak over all bins. range[0] is the value of the first bin,
// range[1] that of the last; bin k = trunc((v - lo) * (bins - 1) / (hi - lo)).
// Pixels that fall outside the bins, NaN pixels and pixels equal to skipValue
// (compared as float) are left out. A null `pixels` or lo == hi leaves the
// histogram untouched, peak included. A bin stops counting at the largest int.
template <class T>
void fillHistogram(BioImage::histo256T& histogram, const T* pixels, uint64_t count, const double range[2],
                   float skipValue)
{
    if (!pixels)
        return;
    const double lo = range[0];
    const double hi = range[1];
    if (lo == hi)
        return;
    const int64_t nb = histogram.count();
    if constexpr (std::is_integral_v<T> && sizeof(T) <= 2) {
        // Small integer pixels take one of at most 65,536 values: the bin of every value is worked
        // out once by the rule below and a frame is counted by look-up.
        if (count >= 4096 && nb > 0 && nb <= 32767 && count < (uint64_t(1) << 32)) {
            constexpr int64_t kValues = int64_t(1) << (8 * sizeof(T));
            constexpr int64_t kLowest = std::is_signed_v<T> ? -(kValues / 2) : 0;
            // Large frames are counted in bands on the dispatch workers, each band with partial
            // counts of its own that are added up afterwards.
            const size_t bands = count >= (uint64_t(1) << 20) ? 16 : 1;
            auto apply = [bands](const auto& job) {
                if (bands == 1)
                    job(size_t(0));
                else
                    dispatch_apply(bands, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), job);
            };
            const auto binOf = histogramBinTable<T>(lo, hi, nb, skipValue);
            // Eight partial counts side by side, so that runs of equal pixels do not wait on each
            // other's increments (and increments in flight rarely meet on one counter); one more
            // slot before each takes the values left out. Eight pixels are read in one or two
            // 64-bit words and taken apart by shifts, which leaves the load ports to the table
            // and the counters (each lane of a word is one whole pixel, whatever the byte order,
            // so every pixel is counted once). Counts are integers, so the order they are added
            // in changes nothing.
            constexpr size_t kParts = 8;
            const size_t stride = static_cast<size_t>(std::min<int64_t>(nb, 32767)) + 1;
            std::vector<uint32_t> part(bands * kParts * stride, 0);
            const int16_t* table = binOf->data();
            // The table index of a pixel's bits: v - min(T), the sign bit flipped for signed types.
            constexpr uint64_t kFlip = std::is_signed_v<T> ? (uint64_t(1) << (8 * sizeof(T) - 1)) : 0;
            constexpr uint64_t kMask = (uint64_t(1) << (8 * sizeof(T))) - 1;
            apply([&](size_t band) {
                // Slot 0 of each part is the skipped values' (bin -1).
                uint32_t* mine = part.data() + band * kParts * stride + 1;
                const uint64_t groups = count / kParts;
                const uint64_t q0 = groups * band / bands, q1 = groups * (band + 1) / bands;
                const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pixels);
                for (uint64_t q = q0; q < q1; ++q) {
                    uint64_t word[sizeof(T)];
                    std::memcpy(word, bytes + q * kParts * sizeof(T), sizeof word);
                    for (size_t j = 0; j < kParts; ++j) {
                        constexpr size_t perWord = 8 / sizeof(T);
                        const uint64_t bits = (word[j / perWord] >> (8 * sizeof(T) * (j % perWord))) & kMask;
                        ++mine[ptrdiff_t(j * stride) + table[bits ^ kFlip]];
                    }
                }
                if (band == bands - 1)
                    for (uint64_t k = kParts * groups; k < count; ++k)
                        ++mine[table[size_t(int64_t(pixels[k]) - kLowest)]];
            });
            for (size_t b = 1; b < bands; ++b)
                for (size_t j = 0; j < kParts * stride; ++j)
                    part[j] += part[b * kParts * stride + j];
            int* bins = histogram.data();
            for (size_t b = 1; b < stride; ++b) {
                uint64_t add = 0;
                for (size_t j = 0; j < kParts; ++j)
                    add += part[j * stride + b];
                // Signed: a bin that a caller set below zero gains its counts like any other.
                const int64_t sum = int64_t(bins[b - 1]) + int64_t(add);
                bins[b - 1] = int(std::min<int64_t>(sum, std::numeric_limits<int>::max()));
            }
            count = 0;   // counted
        }
    }
    if (count > 0 && nb > 0) {
        const double w = hi - lo;
        const double scale = static_cast<double>(nb - 1);
        int* bins = histogram.data();
        const double limit = static_cast<double>(nb);
        uint64_t i = 0;
        if constexpr (std::is_same_v<T, float>)
            i = fillFloatHistogramLanes(bins, pixels, count, lo, w, scale, limit, skipValue);
        for (; i < count; ++i) {
            const double v = static_cast<double>(pixels[i]);
            const double kd = ((v - lo) * scale) / w;
            // Truncation toward zero lands in 0..nb-1 exactly when -1 < kd < nb;
            // NaN fails both tests. Testing before converting keeps the
            // conversion defined for every value.
            if (!(kd > -1.0 && kd < limit))
                continue;
            if (static_cast<float>(pixels[i]) == skipValue)
                continue;
            // Fills add up across frames; a bin that reaches the largest count
            // stays there instead of wrapping to a negative count.
            int& bin = bins[static_cast<int64_t>(kd)];
            if (bin != std::numeric_limits<int>::max())
                ++bin;
        }
    }
    histogram.peak = histogramPeak(histogram);
}

// Adds `n` pixels of value v to the bins of `histogram` by fillHistogram's rule (nothing when it
// leaves the value out) and recomputes the peak; a bin stops counting at the largest int.
inline void addPixelsOfOneValue(BioImage::histo256T& histogram, double v, int64_t n, const double range[2])
{
    const double lo = range[0], hi = range[1];
    const int64_t nb = histogram.count();
    if (lo == hi || nb <= 0 || n <= 0)
        return;
    const double kd = ((v - lo) * static_cast<double>(nb - 1)) / (hi - lo);
    if (!(kd > -1.0 && kd < static_cast<double>(nb)))
        return;
    int& bin = histogram.data()[static_cast<int64_t>(kd)];
    bin = int(std::min<int64_t>(int64_t(bin) + n, std::numeric_limits<int>::max()));
    histogram.peak = histogramPeak(histogram);
}
