#include "tests/ephys/online/view/simulatedSampleSource.h"

#include <algorithm>
#include <cmath>

void FakeSweepClock::waitUntil(double seconds)
{
    const int64_t target = int64_t(std::ceil(seconds * 1000.0 - 1e-9));
    ms = std::max(ms, target);
}

void SimulatedSampleSource::sweepArmed(AdSweepIO&)
{
    ++armedCount;
    delivered_ = 0;
    started_ = false;
}

void SimulatedSampleSource::sweepStarted(AdSweepIO&)
{
    started_ = true;
    startTimes.push_back(clock_.now());
}

void SimulatedSampleSource::deliver(AdSweepIO& io)
{
    if (!started_) {
        if (triggerAtMs >= 0 && clock_.ms >= triggerAtMs && io.start)
            io.start();
        return;
    }
    const double elapsed = clock_.now() - startTimes.back();
    int64_t due = io.intervalSec > 0 ? int64_t(std::floor(elapsed / io.intervalSec + 1e-9)) : io.pointsPerChannel;
    due = std::min<int64_t>(due, io.pointsPerChannel);
    if (stopAfter >= 0)
        due = std::min(due, stopAfter);
    const int sweep = int(startTimes.size()) - 1;
    for (int64_t i = delivered_; i < due; ++i) {
        if (overflowAt >= 0 && i >= overflowAt) {
            *io.overflow = true;
            due = i;
            break;
        }
        if (io.channels > 0)
            io.channelData[0][i] = signal(sweep, i);
        if (io.channels > 1)
            io.channelData[1][i] = io.stimAnalogCount > 0 && i < io.stimPoints ? io.stimAnalog[0][i] : short(0);
    }
    if (due > delivered_) {
        delivered_ = due;
        *io.readDataPoints = int32_t(delivered_ * io.channels);
        ++*io.adintcount;
    }
}

void SimulatedSampleSource::sweepEnded(AdSweepIO&)
{
    ++sweepsEnded;
    started_ = false;
}

statusT SimulatedSampleSource::readCurrentInputs(int32_t* values, int channels, int, int)
{
    for (int k = 0; k < channels && k < 8; ++k)
        values[k] = currentValue[k];
    return 0;
}
