#pragma once
// A sample source that plays an A/D board for the on-line window's tests: channel 0 carries a
// known test signal, channel 1 (when there is one) the stimulator's first analog output looped
// back, both delivered as the clock says they would arrive. Faults can be injected: it stops
// delivering after some points, loses samples at a point, or waits for a trigger moment.

#include "ephys/online/adSampleSource.h"

#include <vector>

// A clock that moves only when told to (in whole milliseconds, so ticks add up exactly).
class FakeSweepClock : public AdSweepClock {
public:
    int64_t ms = 1000000;
    double now() override { return double(ms) / 1000.0; }
    void waitUntil(double seconds) override;
    void advance(int64_t by) { ms += by; }
};

class SimulatedSampleSource : public AdSampleSource {
public:
    explicit SimulatedSampleSource(FakeSweepClock& clock) : clock_(clock) {}

    // The test signal of sweep `sweep` (counted from 0) at point i.
    static short signal(int sweep, int64_t i) { return short((i * 37 + sweep * 1000) % 4000 - 2000); }

    // Faults: stop after this many points per channel (-1: never), lose samples at this point
    // (-1: never), start armed sweeps only at this clock time (ms; -1: as the window says).
    int64_t stopAfter = -1;
    int64_t overflowAt = -1;
    int64_t triggerAtMs = -1;
    int32_t currentValue[8] = {};

    // What happened.
    std::vector<double> startTimes;   // clock seconds of each sweep start
    int sweepsEnded = 0;
    int armedCount = 0;

    void sweepArmed(AdSweepIO& io) override;
    void sweepStarted(AdSweepIO& io) override;
    void deliver(AdSweepIO& io) override;
    void sweepEnded(AdSweepIO& io) override;
    statusT readCurrentInputs(int32_t* values, int channels, int points, int timeoutMs) override;

private:
    FakeSweepClock& clock_;
    int64_t delivered_ = 0;
    bool started_ = false;
};
