#include "fcs/CorrelationUI.h"

#include "core/pref.h"

#include <cmath>

namespace qv {

namespace {
CorrelationUI* gOnlineCorrelationUI = nullptr;
}

CorrelationUI::~CorrelationUI()
{
    if (gOnlineCorrelationUI == this)
        gOnlineCorrelationUI = nullptr;
}

CorrelationUI* CorrelationUI::online() { return gOnlineCorrelationUI; }

void CorrelationUI::setOnline(CorrelationUI* ui) { gOnlineCorrelationUI = ui; }

bool CorrelationUI::isCorrelationOn() const
{
    return dialogIsOpen() && dialogControlValue(kTagCorrelationPopup) == kPopupCorrelate;
}

void CorrelationUI::loadScanningPreferences()
{
    scanningOn = Pref(QStringLiteral("correlationScanningFCSsw")).getBool(false);
    auto positive = [](const char* key) {
        const double v = Pref(QString::fromLatin1(key)).floatValue(0.0f);
        return std::isfinite(v) && v > 0 ? v : 0.0;
    };
    if (const double v = positive("correlationScanningFCSlineN"); v > 0)
        lineN = v;
    if (const double v = positive("correlationScanningFCSlineOffset"); v > 0)
        lineOffsetMs = v;
    if (const double v = positive("correlationScanningFCSframeNForCount"); v >= 1)
        windowWidth = int64_t(std::min(v, 1.0e9));
    if (const double v = positive("correlationScanningFCSsecondWindowOfsMsec"); v > 0)
        secondWindowOffsetMs = v;
}

void CorrelationUI::clearCorrelationData() { clear(); }

void CorrelationUI::setUpCorrelation(int64_t nPoints, int32_t channels, const std::vector<double>* taus,
                                     const std::vector<RGBColor>* colors, bool cross, double dtMs, double maxLagMs)
{
    multiList.clear();
    const int32_t mode = dialogControlValue(kTagBinningMode);
    setUpCorrelationUnits(nPoints, channels, taus, mode, colors, cross, dtMs, maxLagMs);
    busy = false;
    refreshBrowser();
}

statusT CorrelationUI::setUp()
{
    busy = true;
    return 0;
}

statusT CorrelationUI::recompute()
{
    if (!isDataLoaded())
        return 0;
    // A computation started from inside another (a window answering the feed) would lay the
    // units out again under the running feed: the running one goes on, this one is refused.
    if (recomputing)
        return kErrPortInUse;
    recomputing = true;
    beginCompute();
    const statusT st = setUp();
    if (st == 0) {
        feed(0);
        if (!segments.empty())
            calcMean();
    }
    endCompute();
    recomputing = false;
    busy = false;
    if (st == 0)
        rebuildCorrelationPlots();
    return st;
}

void CorrelationUI::calcScanningFcs(const short* samples, int64_t count, int64_t secondChannelOffset)
{
    takeSamples(samples, count, 1, secondChannelOffset, 1);
}

statusT CorrelationUI::takeSamples(const int16_t* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                                   int64_t pointStride)
{
    if (!base || count < 1 || points.empty() || points.front()->units.empty() ||
        points.front()->units.front()->g.empty())
        return 0;
    busy = false;
    return binLineScan(base, count, sampleStride, channelOffset, pointStride, false);
}

} // namespace qv
