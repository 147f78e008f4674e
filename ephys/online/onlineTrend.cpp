#include "ephys/online/onlineTrend.h"

#include <cmath>

bool onlineTrendFields(const std::vector<OnlineTrendPoint>& points, double recordingTime, OnlineTrendFields* out)
{
    double sum[15] = {};
    int count[15] = {};
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        const double age = recordingTime - it->time;
        if (age > 1799)
            break;
        if (!(age >= -119))
            continue;
        const int bin = int(std::trunc(age / 120.0));
        sum[bin] += it->value;
        ++count[bin];
    }
    if (count[0] == 0 || count[1] == 0 || count[2] == 0)
        return false;
    double mean[15];
    for (int b = 0; b < 15; ++b)
        mean[b] = count[b] ? sum[b] / count[b] : 0.0;
    const double ref = (mean[0] + mean[1] + mean[2]) / 3.0 / 100.0;
    if (!(ref > 0))
        return false;
    for (int j = 0; j < 15; ++j) {
        const double pct = mean[14 - j] / ref;
        out->percent[size_t(j)] = pct;
        out->red[size_t(j)] = pct >= 95.0 && pct <= 105.0;
    }
    return true;
}
