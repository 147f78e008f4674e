#include "acquisition/acquisitionUtils.h"

#include "image/core/BioImage.h"
#include "image/core/TimeStampFormat.h"
#include "image/core/UtilPanelControls.h"
#include "image/core/cameraSettingsText.h"
#include "core/saturatingCast.h"
#include "acquisition/wview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QString formatTimeStamp(const uint8_t* record, double t)
{
    TimeStampFormat f;
    bool* const units[6] = {&f.days, &f.hours, &f.minutes, &f.seconds, &f.milliseconds, &f.microseconds};
    for (int u = 0; u < 6; ++u)
        *units[u] = record[u] != 0;
    std::memcpy(&f.decimals, record + 16, sizeof f.decimals);
    return formatTimeStamp(f, t);
}

QString cameraControllerName(int16_t code) { return oldPrincetonControllerName(code); }
QString cameraChipName(int16_t code) { return oldPrincetonChipName(code); }
QString cameraGainName(int16_t code) { return oldPrincetonGainName(code); }
QString cameraAdcSpeedName(int16_t code) { return oldPrincetonAdRateName(code); }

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

void showRangeInUtilPanel(UtilPanelControls& panel, const DispLutRecord& record, int pixelType)
{
    panel.redrawLutView();
    const char* format = pixelType == BioImage::kPixelFloat ? "%.2f/%.2f" : "%.0f/%.0f";
    panel.setControlText(13, QString::asprintf(format, record.dispMin, record.lutMin));
    panel.setControlText(12, QString::asprintf(format, record.dispMax, record.lutMax));
}
