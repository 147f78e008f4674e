#pragma once
// The float histogram fill as it was before its lane form: every pixel's bin by a division,
// kept word for word, so that the new fill can be compared with it bit for bit.

#include "image/core/BioImage.h"

#include <cstdint>
#include <limits>

namespace formerhistogram {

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

} // namespace formerhistogram
