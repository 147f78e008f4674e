// The noise level a detection run measures, and the offered smoother settings, on traces of
// known noise with events on them.
#include "events/eventDetect.h"
#include "events/eventDetectRun.h"
#include "tests/events/eventVectorTrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// `points` at 10 kHz of noise of sd 0.1 with an event (rise 0.5 ms, decay 5 ms, peak 5) every
// 80 ms from 20 ms on.
EventVectorTrace noisyEvents(double offset = 0, int points = 10000)
{
    EventVectorTrace t;
    t.interval = 0.1;
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int i = 0; i < points; ++i) {
        const double ms = 0.1 * i;
        const double since = std::fmod(ms, 80.0) - 20.0;
        const double e = since > 0 ? 5 * (std::exp(-since / 5.0) - std::exp(-since / 0.5)) / 0.696 : 0.0;
        t.v.push_back(offset + noise(rng) + e);
    }
    return t;
}

void runOver(EventDetect& d, const EventVectorTrace& t)
{
    for (EventDetectSet& s : d.sets)
        eventDetectSetPrepare(s, t.interval);
    eventDetectPrepareRun(d, t.interval, t.pointCount());
    eventDetectBeginParts(d);
    ASSERT_EQ(d.detectRange(t, 0, t.dataLength() - 1), 0);
    eventDetectFinishRun(d, t, true);
}

// The noise level was the spread of the values within twice the spread of everything: with
// events on the trace more than twice the noise, so that a threshold of 5 times the noise level
// stood at 11 times the noise.
TEST(EventDetectNoiseLevel, eventsInflatedTheNoiseLevel)
{
    for (const int method : {3, 0, 1}) {
        SCOPED_TRACE(method);
        EventDetect d;
        d.baseline.baselineMethod = method;
        d.baseline.baselineLimitMsec = 100;
        const EventVectorTrace t = noisyEvents();
        runOver(d, t);
        EXPECT_NEAR(d.baseline.stdev, 0.1, 0.015); // the events' tails add a little
    }
    // Noise alone: clipping at twice the sd keeps 88 % of its spread, which the level restores.
    EventDetect d;
    EventVectorTrace t;
    t.interval = 0.1;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int i = 0; i < 20000; ++i)
        t.v.push_back(noise(rng));
    runOver(d, t);
    EXPECT_NEAR(d.baseline.stdev, 0.1, 0.003);
}

// The smoothers' offered values (smooth factor 1, weight 0.9999) laid the baseline on the data
// and its events: neither smoother ever found an event.
TEST(EventDetectNoiseLevel, offeredSmootherSettingsFoundNoEvent)
{
    for (const int method : {4, 5}) {
        SCOPED_TRACE(method);
        EventDetect d;
        d.baseline.baselineMethod = method;
        const EventVectorTrace t = noisyEvents(3.0, 5000);
        runOver(d, t);
        EXPECT_EQ(d.sets[0].events.count(), 6);
    }
}

} // namespace
