#include "events/eventDetectRec.h"

#include "core/byteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

// The fields sit at 2-byte offsets inside packed records, so they are read and written by
// value, never through references to them.
int16_t sw(int16_t v) { return int16_t(swap16(uint16_t(v))); }
uint16_t sw(uint16_t v) { return swap16(v); }
int32_t sw(int32_t v) { return int32_t(swap32(uint32_t(v))); }
uint32_t sw(uint32_t v) { return swap32(v); }

float sw(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits = swap32(bits);
    std::memcpy(&v, &bits, 4);
    return v;
}

RGBColor sw(RGBColor c) { return RGBColor{swap16(c.red), swap16(c.green), swap16(c.blue)}; }

} // namespace

EventDetectSetRec swappedEventDetectSetRec(const EventDetectSetRec& in)
{
    EventDetectSetRec r = in;
    r.usesw = sw(in.usesw);
    r.detectThresReal = sw(in.detectThresReal);
    r.leastNecessaryMsec = sw(in.leastNecessaryMsec);
    r.slopeDetectWidthMsec = sw(in.slopeDetectWidthMsec);
    r.permissibleGapMsec = sw(in.permissibleGapMsec);
    r.col = sw(RGBColor(in.col));
    r.averagePreMsec = sw(in.averagePreMsec);
    r.averagePostMsec = sw(in.averagePostMsec);
    r.maxAmpDetectWidthMsec = sw(in.maxAmpDetectWidthMsec);
    r.trigMode = sw(in.trigMode);
    for (int i = 0; i < 5; ++i)
        r.reserve[i] = sw(int16_t(in.reserve[i]));
    return r;
}

EventDetectRec swappedEventDetectRec(const EventDetectRec& in)
{
    EventDetectRec r = in;
    r.detectSetNum = sw(in.detectSetNum);
    r.chan = sw(in.chan);
    r.baselineLimitMsec = sw(in.baselineLimitMsec);
    for (int i = 0; i < 4; ++i)
        r.sets[i] = swappedEventDetectSetRec(in.sets[i]);
    r.dispMode = sw(in.dispMode);
    r.switches = sw(in.switches);
    r.dummy = sw(in.dummy);
    r.fixedBaselineVal = sw(in.fixedBaselineVal);
    r.pulseCountWindowMsec = sw(in.pulseCountWindowMsec);
    r.pulseCountDispScale = sw(in.pulseCountDispScale);
    r.version = sw(in.version);
    r.pos = sw(in.pos);
    r.baselineMethod = sw(in.baselineMethod);
    r.stdev = sw(in.stdev);
    r.baselineIter = sw(in.baselineIter);
    r.isStraitBaselineInEachEvent = sw(in.isStraitBaselineInEachEvent);
    r.dummy2 = sw(in.dummy2);
    r.baselineSmooth = sw(in.baselineSmooth);
    r.baselineWeight = sw(in.baselineWeight);
    r.detectAbruptChange = sw(in.detectAbruptChange);
    for (int i = 0; i < 18; ++i)
        r.reserve[i] = sw(int16_t(in.reserve[i]));
    return r;
}

EventDetectRec initialEventDetectRec()
{
    EventDetectRec r{};
    r.detectSetNum = 4;
    r.baselineLimitMsec = 100.0f;
    for (int i = 0; i < 4; ++i) {
        EventDetectSetRec& s = r.sets[i];
        s.usesw = i == 0 ? 1 : 0;
        s.detectThresReal = 1.0f;
        s.leastNecessaryMsec = 2.0f;
        s.slopeDetectWidthMsec = 2.0f;
        s.col = RGBColor{0xF000, 0, 0};
    }
    r.dispMode = 3;
    // Bit 1 makes a detector built from these defaults use the fixed baseline (value 0) until
    // the user picks a method.
    r.switches = 3;
    r.pulseCountWindowMsec = 1;
    r.pulseCountDispScale = 1.0f;
    r.baselineIter = 100;
    // The smoother's offered values find events: a smooth factor of 1 laid the baseline on the
    // data itself, and a weight of 0.9999 on the upper side of the noise and the events, so
    // neither smoother ever found one. 1e8 lets the baseline bend over some 600 points (0.06 s
    // at 10 kHz); 0.001 puts it under the events (and ends the second smoother when its weights
    // change by less than a thousandth).
    r.baselineSmooth = 1e8f;
    r.baselineWeight = 0.001f;
    return r;
}

EventDetectIgorSettings initialEventDetectIgorSettings()
{
    EventDetectIgorSettings s{};
    s.peakOn = 1;
    s.openTimeOn = 1;
    s.histogramOn = 1;
    s.gaussFitOn = 1;
    s.binByWidth = 1;
    s.peakBinWidth = s.openTimeBinWidth = s.closeTimeBinWidth = s.slopeBinWidth = 1.0f;
    s.peakBinCount = s.openTimeBinCount = s.closeTimeBinCount = s.slopeBinCount = 20;
    s.spareOn = 1;
    s.spareBinWidth = 5.0f;
    s.spareBinCount = 20;
    s.baseOn = 1;
    s.baseBinWidth = 1.0f;
    s.baseBinCount = 20;
    s.maxAmpBinWidth = 1.0f;
    s.maxAmpBinCount = 20;
    return s;
}

EventDetectRec& defaultEventDetectRec()
{
    static EventDetectRec rec = initialEventDetectRec();
    return rec;
}

EventDetectIgorSettings& eventDetectIgorSettings()
{
    static EventDetectIgorSettings settings = initialEventDetectIgorSettings();
    return settings;
}

std::vector<uint8_t> makeEventDetectPrefRecord()
{
    std::vector<uint8_t> record(kEventDetectPrefRecordSize, 0);
    std::memcpy(record.data(), &defaultEventDetectRec(), sizeof(EventDetectRec));
    std::memcpy(record.data() + kEventDetectPrefIgorOffset, &eventDetectIgorSettings(), sizeof(EventDetectIgorSettings));
    return record;
}

void takeEventDetectPrefRecord(const std::vector<uint8_t>& stored)
{
    std::vector<uint8_t> record(kEventDetectPrefRecordSize, 0);
    if (!stored.empty())
        std::memcpy(record.data(), stored.data(), std::min(stored.size(), record.size()));
    std::memcpy(&defaultEventDetectRec(), record.data(), sizeof(EventDetectRec));
    std::memcpy(&eventDetectIgorSettings(), record.data() + kEventDetectPrefIgorOffset, sizeof(EventDetectIgorSettings));
}
