#include "sequence/core/ScanningFCSimage.h"

#include <algorithm>

statusT ScanningFCSimage::frameOutlines(std::vector<rectT<double>>& bands) const
{
    bands.clear();
    if (!record)
        return kErrGeneral;
    const rectT<int> r = subregionRect(0);
    const double bx = std::max(1, binning.x), by = std::max(1, binning.y);
    const int64_t L = record->analysedLines;
    const int64_t top = int64_t(r.minY()) + std::abs(int64_t(r.s.y)) / 2 - L / 2;
    const rectT<double> band(r.minX() * bx, double(top) * by, std::abs(r.s.x) * bx, double(L - 1) * by);
    bands.push_back(band);
    if (record->secondWindowOffsetMs > 0 && record->lineMs > 0) {
        rectT<double> second = band;
        second.o.y += record->secondWindowOffsetMs / record->lineMs * by;
        bands.push_back(second);
    }
    return 0;
}
