#pragma once
// Histogram fill for one pixel representation.

#include <cstdint>
#include <limits>

#include "BioImage.h"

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
    if (count > 0 && nb > 0) {
        const double w = hi - lo;
        const double scale = static_cast<double>(nb - 1);
        int* bins = histogram.data();
        const double limit = static_cast<double>(nb);
        for (uint64_t i = 0; i < count; ++i) {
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
