#include "acquisitionUtils.h"

#include "saturatingCast.h"
#include "wview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QString formatTimeStamp(const uint8_t* record, double t)
{
    static constexpr double kUnitMs[6] = {86400000.0, 3600000.0, 60000.0, 1000.0, 1.0, 0.001};
    static const char* const kMarks[4] = {"d", "h", "'", "\""};
    int32_t decimals = 0;
    std::memcpy(&decimals, record + 16, sizeof decimals);
    QString text;
    if (t < 0) {
        text = QStringLiteral("-");
        t = -t;
    }
    QString mark;
    int smallest = -1;
    for (int u = 0; u < 6; ++u) {
        if (!record[u])
            continue;
        smallest = u;
        const int64_t n = saturatingTrunc<int64_t>(t / kUnitMs[u]);
        t = std::fmod(t, kUnitMs[u]);
        if (u < 4) {
            text += mark + QString::number(n);
            mark = QString::fromLatin1(kMarks[u]);
        } else if (u == 4) {
            text += mark + QString::asprintf("%03lld", static_cast<long long>(n));
            mark.clear();
        } else {
            text += mark + QString::asprintf("[%3lld", static_cast<long long>(n));
            mark = QStringLiteral("]");
        }
    }
    if (decimals > 0) {
        const double f = smallest >= 0 ? t / kUnitMs[smallest] : 0.0;
        text += QStringLiteral(".") + QString::number(saturatingTrunc<int64_t>(std::pow(10.0, decimals) * f));
    }
    return text + mark;
}

QString cameraControllerName(int16_t code) { return code == 5 ? QStringLiteral("PentaMax") : QString(""); }
QString cameraChipName(int16_t code) { return code == 26 ? QStringLiteral("EEV37") : QString(""); }
QString cameraGainName(int16_t code) { return code >= 4 && code <= 7 ? QString::number(code - 3) : QString(""); }
QString cameraAdcSpeedName(int16_t code) { return code == 109 ? QStringLiteral("5Mhz") : QString(""); }

statusT appendBinnedRegion(std::vector<rectT<int>>& regions, int64_t maxCount, const rectT<int>& frame, int binX,
                           int binY, const rectT<int>& r)
{
    if (int64_t(regions.size()) >= maxCount)
        return kErrGeneral;
    binX = std::max(1, binX);
    binY = std::max(1, binY);
    const rectT<int> B(frame.o.x / binX, frame.o.y / binY, frame.s.x / binX, frame.s.y / binY);
    rectT<int> cut;
    intersectIntRect(r, B, &cut);
    regions.push_back(cut);
    return kNoErr;
}

void dragAutoGainCutoffs(int32_t* low, int32_t* high, double dx, double dy)
{
    const double L = *low, H = *high;
    // The low cut-off keeps between 0 and the high one, on whichever side of 0 that lies.
    double v = L - dx;
    if (H > 0)
        v = v > H ? H : std::max(v, 0.0);
    else
        v = v > 0 ? 0.0 : std::max(v, H);
    // The high cut-off keeps between the low one and 100. The low one of this same drag is the
    // bound: held above the old one, a drag up and to the left left the low cut-off above the
    // high one.
    const double lowNow = std::isnan(v) ? L : v;
    double w = H + dy;
    if (lowNow <= 99)
        w = w > 100 ? 100.0 : std::max(w, lowNow);
    else
        w = w > lowNow ? lowNow : std::max(w, 100.0);
    // A drag without a numeric distance changes nothing; saturatingTrunc maps NaN to 0.
    *low = std::isnan(v) ? *low : saturatingTrunc<int32_t>(v);
    *high = std::isnan(w) ? *high : saturatingTrunc<int32_t>(w);
}
