#include "events/eventDetect.h"

#include "events/eventDetectInfo.h"

#include "platform/dispatch/qvAppFlags.h"

#include <algorithm>
#include <cmath>

statusT eventDetectSetFromRec(EventDetectSet& set, const EventDetectSetRec& stored, bool nativeOrder)
{
    const EventDetectSetRec r = nativeOrder ? stored : swappedEventDetectSetRec(stored);
    set.usesw = r.usesw != 0;
    set.detectThresReal = r.detectThresReal;
    set.leastNecessaryMsec = r.leastNecessaryMsec;
    set.slopeDetectWidthMsec = r.slopeDetectWidthMsec;
    set.permissibleGapMsec = r.permissibleGapMsec;
    set.col = r.col;
    set.averagePreMsec = r.averagePreMsec;
    set.averagePostMsec = r.averagePostMsec;
    set.maxAmpDetectWidthMsec = r.maxAmpDetectWidthMsec;
    set.trigHysteresis = r.trigMode == 1;
    set.trigNoise = r.trigMode == 2;
    return 0;
}

void eventDetectSetToRec(const EventDetectSet& set, EventDetectSetRec& out, bool nativeOrder)
{
    EventDetectSetRec r{};
    r.usesw = set.usesw ? 1 : 0;
    r.detectThresReal = set.detectThresReal;
    r.leastNecessaryMsec = set.leastNecessaryMsec;
    r.slopeDetectWidthMsec = set.slopeDetectWidthMsec;
    r.permissibleGapMsec = set.permissibleGapMsec;
    r.col = set.col;
    r.averagePreMsec = set.averagePreMsec;
    r.averagePostMsec = set.averagePostMsec;
    r.maxAmpDetectWidthMsec = set.maxAmpDetectWidthMsec;
    r.trigMode = set.trigHysteresis ? 1 : set.trigNoise ? 2 : 0;
    out = nativeOrder ? r : swappedEventDetectSetRec(r);
}

EventDetect::EventDetect()
{
    for (int i = 0; i < 4; ++i) {
        sets[i].index = i;
        sets[i].owner = this;
        sets[i].col = RGBColor{0xF000, 0, 0};
    }
    baseline.owner = this;
    baseline.baselineMethod = 0;
    baseline.abruptChangeLevel = 0.8;
    setParamFromRec(defaultEventDetectRec(), true);
}

EventDetect::~EventDetect()
{
    // The information dialog must not keep showing a detector that is gone.
    if (EventDetectInfoDialog::shownDetector() == this)
        EventDetectInfoDialog::setEventDetect(nullptr);
}

statusT EventDetect::setParamFromRec(const EventDetectRec& stored, bool nativeOrder)
{
    const EventDetectRec r = nativeOrder ? stored : swappedEventDetectRec(stored);
    // Blocks, files and preferences come from outside: a channel past the source, a window
    // that is not a positive length or an iteration count no run could finish are brought
    // into range here, once, for every reader of the settings.
    const int32_t storedChan = r.chan;
    chan = std::max<int32_t>(0, storedChan);
    if (hasData())
        chan = std::min<int32_t>(chan, std::max<int32_t>(0, dataSetCount() - 1));
    pos = r.pos;
    baseline.baselineLimitMsec = std::isfinite(r.baselineLimitMsec) ? std::max(0.0, double(r.baselineLimitMsec)) : 0.0;
    for (int i = 0; i < 4; ++i)
        eventDetectSetFromRec(sets[i], r.sets[i], true);
    dispMode = r.dispMode;
    baseline.baselineMethod = r.baselineMethod;
    wholeData = (r.switches & 1) != 0;
    // Older records chose the fixed baseline by a switch rather than by the method number.
    if (r.switches & 2)
        baseline.baselineMethod = 3;
    baseline.fixedBaselineVal = r.fixedBaselineVal;
    // Fields of the packed record are copied out before std::max and std::min take them by
    // reference: a reference to a member at an odd position of the record is misaligned.
    const int32_t window = r.pulseCountWindowMsec;
    pulseCountWindowMsec = std::max<int32_t>(1, window);
    pulseCountDispScale = r.pulseCountDispScale;
    baseline.stdev = r.stdev;
    // The smoothers divide by this factor; a stored 0, a negative value or a NaN (which is not
    // above 0 either) would break them, so they get the neutral 1.
    const float smooth = r.baselineSmooth;
    baseline.baselineSmooth = smooth > 0.0f ? double(smooth) : 1.0;
    const uint32_t iterations = r.baselineIter;
    baseline.baselineIter = std::min<uint32_t>(iterations, kEventDetectMaxBaselineIter);
    baseline.baselineWeight = r.baselineWeight;
    baseline.isStraitBaselineInEachEvent = r.isStraitBaselineInEachEvent != 0;
    baseline.detectAbruptChange = r.detectAbruptChange != 0;
    resultsValid = false;
    modified = false;
    return 0;
}

void EventDetect::getParamToRec(EventDetectRec& out, bool nativeOrder) const
{
    EventDetectRec r{};
    r.detectSetNum = 4;
    r.chan = int16_t(chan);
    r.baselineLimitMsec = float(baseline.baselineLimitMsec);
    for (int i = 0; i < 4; ++i)
        eventDetectSetToRec(sets[i], r.sets[i], true);
    r.dispMode = int16_t(dispMode);
    r.switches = wholeData ? 1 : 0;
    r.fixedBaselineVal = float(baseline.fixedBaselineVal);
    r.pulseCountWindowMsec = pulseCountWindowMsec;
    r.pulseCountDispScale = pulseCountDispScale;
    r.pos = int16_t(pos);
    r.baselineMethod = uint16_t(baseline.baselineMethod);
    r.stdev = baseline.stdev;
    r.baselineIter = baseline.baselineIter;
    r.isStraitBaselineInEachEvent = baseline.isStraitBaselineInEachEvent ? 1 : 0;
    r.baselineSmooth = float(baseline.baselineSmooth);
    r.baselineWeight = float(baseline.baselineWeight);
    r.detectAbruptChange = baseline.detectAbruptChange ? 1 : 0;
    out = nativeOrder ? r : swappedEventDetectRec(r);
}

void EventDetect::invalidateResults()
{
    resultsValid = false;
    if (isQuitting() || EventDetectInfoDialog::shownDetector() != this)
        return;
    EventDetectInfoDialog::setEventDetect(nullptr);
    EventDetectInfoDialog::refresh();
}

void EventDetect::loadDefaults() { setParamFromRec(defaultEventDetectRec(), true); }
