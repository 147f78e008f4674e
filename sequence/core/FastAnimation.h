#pragma once
// Fast animation of an image's frames: the frame walk (excluded frames skipped, wrapping), the
// planned interval of a step by the rate (frames per second; 0 as fast as possible; negative the
// recorded timing), the slower and faster buttons, and the pacing loop on a worker thread.
//
// The loop runs each step on the main thread and then waits until the view has drawn the frame,
// but never longer than a limit: a window that is not painted (hidden, minimised) slows the
// animation down instead of hanging it. Between steps it sleeps until the planned time, waking
// early when it is stopped or the rate changes.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The frame after `current` in 0 .. count - 1, wrapping, skipping excluded frames; `current`
// when every other frame is excluded.
int64_t fastAnimationNextFrame(int64_t current, int64_t count, const std::function<bool(int64_t)>& excluded);
// The planned interval in ms: 1000 / rate; 0 as fast as possible; for the recorded timing the
// time between the two frames, or `wrapMs` (one nominal interval) from the last to the first.
double fastAnimationPlannedMs(float rate, int64_t current, int64_t next, const std::function<double(int64_t)>& frameSec,
                              double wrapMs);
// Slower halves the rate (a rate of 0 or below: half the achieved one); faster doubles it (the
// recorded timing: twice the achieved one), and above 1000 goes as fast as possible (0).
float fastAnimationSlower(float rate, double achievedPerSec);
float fastAnimationFaster(float rate, double achievedPerSec);
// The rate field: "--" for 0 or below, "%.4f" up to 0.1, else "%.1f".
QString fastAnimationRateText(float rate);

class SeqImageOnDisk;
// The planned interval of the step from `current` to `next` of `image` at `rate`: its frame
// times (kept in milliseconds) for the recorded timing, one frame interval (ticks x ms a tick)
// at the wrap.
double fastAnimationPlannedMsOf(SeqImageOnDisk* image, float rate, int64_t current, int64_t next);
// What the 3-D views install: an image's 3-D view, when it has drawn a scene, shows the image's
// new frame too (marked for display). Unset: the image has no 3-D view.
std::function<void(SeqImageOnDisk* image)>& fastAnimationRedisplay3D();

class FastAnimationLoop {
public:
    // One step on the main thread, answering the planned interval in ms.
    std::function<double()> step;
    // Hands a block to the main thread (posted, not waited for). Required.
    std::function<void(std::function<void()>)> postToMain;
    // Waits until the view has drawn the step's frame, at most the limit; true when it has.
    std::function<bool(std::chrono::milliseconds limit)> waitFrameDrawn;
    // Told on the main thread once the loop has ended.
    std::function<void()> ended;
    std::chrono::milliseconds drawLimit{1000};

    FastAnimationLoop();
    // Stops the loop and waits for its thread (never while a step waits for the main thread).
    ~FastAnimationLoop();
    FastAnimationLoop(const FastAnimationLoop&) = delete;
    FastAnimationLoop& operator=(const FastAnimationLoop&) = delete;

    void start();
    void stop();
    // The rate changed: the current wait ends at once.
    void rateChanged();
    bool running() const;
    // The duration of the last whole step in ms (0 before the first).
    double measuredMs() const;
    // The planned interval of the step under way in ms (0 before the first).
    double plannedMs() const;
    // The frames per second achieved: by the last whole step, or until one has ended by the
    // plan of the step under way (a recorded timing of long intervals ends its first step late);
    // 0 when neither is known.
    double achievedPerSec() const;
    // Steps run so far.
    int64_t steps() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
