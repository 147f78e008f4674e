#include "core/arrayT.h"
#include "image/filters/filterKernels.h"

#include <algorithm>

void intermeansClassSums(const IntermeansContext& context, std::int64_t worker)
{
    double upperSum = 0, lowerSum = 0;
    std::int32_t upperCount = 0, lowerCount = 0;
    const std::int64_t first = worker * std::int64_t(context.sliceLength);
    const std::int64_t last = std::min<std::int64_t>(first + context.sliceLength, context.n) - 1;
    for (std::int64_t i = first; i <= last; ++i) {
        const double x = double(context.values[i]);
        // NaN fails the comparison and so lands in the upper class.
        if (context.threshold > x) {
            lowerSum += x;
            ++lowerCount;
        } else {
            upperSum += x;
            ++upperCount;
        }
    }
    context.upperSums.data()[worker] = upperSum;
    context.upperCounts.data()[worker] = upperCount;
    context.lowerSums.data()[worker] = lowerSum;
    context.lowerCounts.data()[worker] = lowerCount;
}
