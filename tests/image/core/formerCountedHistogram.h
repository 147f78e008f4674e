#pragma once
// The histogram fill as it was while small integer frames were counted four partial counts at a
// time, one pixel load each, kept word for word (the function's name aside) so that the fill
// of today can be compared with it bin for bin.

#include "image/core/BioImage.h"
#include "image/core/fillHistogram.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace formerhistogram {

template <class T>
void fillHistogramFourParts(BioImage::histo256T& histogram, const T* pixels, uint64_t count, const double range[2],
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
            // Four partial counts side by side, so that runs of equal pixels do not wait on each
            // other's increments; one more slot takes the values left out.
            const size_t stride = static_cast<size_t>(std::min<int64_t>(nb, 32767)) + 1;
            std::vector<uint32_t> part(bands * 4 * stride, 0);
            const int16_t* table = binOf->data();
            apply([&](size_t band) {
                uint32_t* mine = part.data() + band * 4 * stride;
                auto slot = [&](uint64_t k) { return size_t(table[size_t(int64_t(pixels[k]) - kLowest)] + 1); };
                const uint64_t q0 = (count / 4) * band / bands, q1 = (count / 4) * (band + 1) / bands;
                for (uint64_t q = q0; q < q1; ++q) {
                    ++mine[0 * stride + slot(4 * q)];
                    ++mine[1 * stride + slot(4 * q + 1)];
                    ++mine[2 * stride + slot(4 * q + 2)];
                    ++mine[3 * stride + slot(4 * q + 3)];
                }
                if (band == bands - 1)
                    for (uint64_t k = 4 * (count / 4); k < count; ++k)
                        ++mine[slot(k)];
            });
            for (size_t b = 1; b < bands; ++b)
                for (size_t j = 0; j < 4 * stride; ++j)
                    part[j] += part[b * 4 * stride + j];
            int* bins = histogram.data();
            for (size_t b = 1; b < stride; ++b) {
                const uint64_t add = uint64_t(part[b]) + part[stride + b] + part[2 * stride + b] + part[3 * stride + b];
                const uint64_t sum = uint64_t(int64_t(bins[b - 1])) + add;
                bins[b - 1] = int(std::min<uint64_t>(sum, uint64_t(std::numeric_limits<int>::max())));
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
    int32_t peak = 0;
    if (nb > 0) {
        const int* bins = histogram.data();
        peak = bins[0];
        for (int64_t k = 1; k < nb; ++k)
            if (bins[k] > peak)
                peak = bins[k];
    }
    histogram.peak = peak;
}

} // namespace formerhistogram
