#include "ephys/online/adSampleSource.h"
#include "ephys/online/onlineFeeds.h"

#include "core/timerT.h"

AdSampleSource::~AdSampleSource() = default;
AdSweepClock::~AdSweepClock() = default;

namespace {

class MonotonicClock : public AdSweepClock {
public:
    double now() override { return secondsNow(); }
    void waitUntil(double seconds) override
    {
        // The wait is shorter than one idle tick (50 ms): sleep most of it, spin the rest.
        for (double left = seconds - secondsNow(); left > 0; left = seconds - secondsNow()) {
            if (left > 0.002)
                sleepMsec((left - 0.001) * 1000.0);
        }
    }
};

} // namespace

AdSweepClock& standardSweepClock()
{
    static MonotonicClock clock;
    return clock;
}

AdOnlineSpectrum::~AdOnlineSpectrum() = default;
