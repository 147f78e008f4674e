#pragma once
// SimulatedCamera: a camera back-end that produces real frames, for tests and benchmarks. Each
// exposure ("shot") lasts the image's exposure time on the machine's clock; an exposure shorter
// than the camera's minimum answers 9999; the lines of a plane arrive one after another while the
// exposure runs (the image's `lineCount` follows them); faults can be injected into any hook.
// Every plane shows a known pattern that moves with the shot number (`pixel`).

#include "acquisition/BioImageOnline.h"

#include <functional>
#include <mutex>
#include <vector>

class SimulatedCamera : public CameraBackEnd {
public:
    enum class Hook { Start, StartExposure, Poll, Read, Stop };
    struct Fault {
        Hook hook;
        int64_t atCall;   // 0-based call of that hook that fails
        statusT code;
    };
    struct Readout {
        int64_t frame;
        int32_t channel;
        int64_t z;
        int64_t shot;
    };

    // The value of pixel (x, y) of channel `channel` in shot `shot`, for the pixel type.
    static double pixel(int pixelType, int64_t shot, int32_t channel, int64_t x, int64_t y);

    double minimumExposureMs = 0.0;
    // The poll never reports the end of an exposure (a camera that hangs).
    bool neverEnds = false;
    // A poll that finds the exposure running returns this much later than it looked, as when
    // the polling thread is held up on a busy machine.
    double pollHoldMs = 0.0;
    // The clock exposures are timed by, in seconds: the machine's steady clock. A test that
    // checks where within an exposure a poll falls steps one of its own, since a thread of a busy
    // machine may poll only once the exposure is long over.
    std::function<double()> clock = &BioImageOnline::now;
    bool searchesMinimum = false;
    // A camera that streams: focus runs grab frames back to back.
    bool streams = false;
    std::vector<Fault> faults;

    statusT start(BioImageOnline& image, bool continuing, float factor) override;
    statusT startExposure(BioImageOnline& image, int64_t frame, int32_t channel) override;
    statusT pollExposure(BioImageOnline& image, bool* running) override;
    statusT readChannel(BioImageOnline& image, int64_t frame, int32_t channel) override;
    statusT stop(BioImageOnline& image) override;
    statusT abort(BioImageOnline& image) override;
    void bracket(BioImageOnline& image, bool begin, bool multi) override;
    bool canSearchMinimumExposure() const override { return searchesMinimum; }
    bool suppressesFullFramesBetween() const override { return streams; }
    bool supportsLineScan() const override { return true; }
    // One shot into channel 0 of frame 0 whose rows are the lines, one line per exposure time; a
    // stop request between lines ends it with 257.
    statusT acquireLineScan(BioImageOnline& image) override;

    // What happened so far.
    std::vector<Readout> readouts() const { return locked(readouts_); }
    int64_t shots() const { return locked(shots_); }
    int64_t aborts() const { return locked(aborts_); }
    int64_t starts() const { return locked(starts_); }
    std::vector<std::pair<bool, bool>> brackets() const { return locked(brackets_); }
    // The exposure times (ms) of the shots, as asked by the image.
    std::vector<double> exposureTimes() const { return locked(exposureTimes_); }

private:
    statusT fault(Hook hook);
    template <class T>
    T locked(const T& value) const
    {
        std::lock_guard<std::mutex> lock(m_);
        return value;
    }
    void fillRows(BioImageOnline& image, int64_t upTo);

    mutable std::mutex m_;
    int64_t calls_[5] = {};
    int64_t shots_ = 0, aborts_ = 0, starts_ = 0;
    int64_t curShot_ = -1, curFrame_ = 0;
    int32_t curChannel_ = 0;
    int64_t rowsDone_ = 0;
    double expStart_ = 0, expEnd_ = 0;
    std::vector<Readout> readouts_;
    std::vector<std::pair<bool, bool>> brackets_;
    std::vector<double> exposureTimes_;
};
