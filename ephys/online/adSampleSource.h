#pragma once
// What the on-line window's sweep cycle asks of a source of A/D samples (a board driver, or the
// simulated source of the tests), and the clock the cycle keeps its time with.
//
// The cycle arms a sweep (the record's buffers are ready and, when the stimulator drives its
// outputs, its waveform is built), starts it at once or when the source calls start(), asks the
// source to deliver at every idle tick, and ends the sweep when every point has been delivered
// or the source reports an overflow. Without a source the cycle runs complete sweeps of what
// the sample matrix holds.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

// The sweep as the source sees it. The pointers stay valid from arming until the sweep ends.
struct AdSweepIO {
    static constexpr int kMaxChannels = 8;
    short* channelData[kMaxChannels] = {};   // start of each channel's row in the sample matrix
    int32_t channels = 0;
    int32_t pointsPerChannel = 0;
    double intervalSec = 0;                   // sampling interval

    // Samples of all channels delivered so far (channels x points per channel when complete).
    int32_t* readDataPoints = nullptr;
    // The source's interrupt count.
    int32_t* adintcount = nullptr;
    // Set by the source when it lost samples: the cycle ends the sweep and reports it.
    bool* overflow = nullptr;

    // The stimulus of the sweep, when the stimulator drives its outputs (else all null): the
    // used analog outputs' rows (in output order) and the four digital lines' buffers (null for
    // unused lines), each `stimPoints` long.
    bool stimActive = false;
    const short* stimAnalog[4] = {};
    int32_t stimAnalogCount = 0;
    const short* stimDigital[4] = {};
    int32_t stimPoints = 0;

    // The start moment of a sweep armed without immediate start (the source's trigger).
    std::function<void()> start;
};

class AdSampleSource {
public:
    virtual ~AdSampleSource();
    // A sweep is armed; `io` describes it until sweepEnded.
    virtual void sweepArmed(AdSweepIO& io) = 0;
    // The sweep started (at once, by the camera link, or by the source through io.start).
    virtual void sweepStarted(AdSweepIO& io) = 0;
    // Called at every idle tick while a sweep is armed or running: deliver what has arrived.
    virtual void deliver(AdSweepIO& io) = 0;
    // The sweep ended (complete, stopped or overflowed).
    virtual void sweepEnded(AdSweepIO& io) = 0;
    // One current value per input channel, for the readouts while no sweep runs: 0 with the
    // values filled, else a status (the readouts then stay as they are).
    virtual statusT readCurrentInputs(int32_t* values, int channels, int points, int timeoutMs) = 0;
};

// The sweep cycle's time: seconds on a monotonic clock, and a wait until a moment. Tests put a
// clock of their own in its place.
class AdSweepClock {
public:
    virtual ~AdSweepClock();
    virtual double now() = 0;
    virtual void waitUntil(double seconds) = 0;
};

// The machine's monotonic clock.
AdSweepClock& standardSweepClock();
