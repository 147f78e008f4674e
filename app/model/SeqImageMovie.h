#pragma once
// Movies (".mp4", ".mov") as image sequences. The movie gets 33 frames per second of its
// duration (at least 100), evenly spaced; a frame's pixels are fetched from the movie when a
// computation or tool asks for them, as three 8-bit planes (red, green, blue), and not again
// when the movie delivers the same picture for neighbouring frame times.
//
// The ROI time courses of a movie are computed in the background by SeqImageBackground, in
// passes from coarse to fine: every 1024th frame first, then the frames half-way between, and
// so on; after each pass the frames not yet measured hold the value of the last measured frame
// before them, so a rough curve shows at once and a finer one as the passes go on.

#include "sequence/core/SeqImageOffline.h"

#include "platform/movie/MovieReader.h"
#include "platform/dispatch/qvDispatch.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class SeqImageMovie;

// The frame count and lapse interval of a movie of `durationSec` seconds (time unit in ms).
int64_t movieFrameCount(double durationSec);
int64_t movieLapseInterval(double durationSec, int64_t frameCount, double timeUnitMs);
// Whether the frame times of a movie of `durationSec` seconds fit their 32-bit counts of the
// time unit (about 24 days in milliseconds); a movie of unknown duration fits.
bool movieFitsFrameTimes(double durationSec, double timeUnitMs);

// The frames each pass of the background computation measures, in order: pass 0 measures
// 0, 1024, 2048, ...; then for s = 2, 4, ... 1024 the odd multiples k of 1024/s. Every frame
// appears exactly once. One entry per start offset (1024 entries for a long movie).
std::vector<std::vector<int64_t>> backgroundPassFrames(int64_t frameCount);
// The hold fill after a pass: each run of frames not yet measured takes the values of the
// last measured frame before it; `fill(a, b)` copies frame a's values into a+1 .. b.
void backgroundHoldFill(const std::vector<uint8_t>& done, const std::function<void(int64_t, int64_t)>& fill);

// The measurement record of a background run: loads a frame and measures every ROI on it,
// keeps one value array per series, and copies its results to the movie. Made by the
// sequence measurements; without them there is no background computation.
class TimeCourseRecord {
public:
    virtual ~TimeCourseRecord();
    virtual statusT loadFrame(int64_t frame) = 0;
    virtual void measureFrame(int64_t frame) = 0;
    virtual void fill(int64_t from, int64_t to) = 0;
    virtual int roiCount() const = 0;
    // Applies the results to the movie (main thread).
    virtual void applyTo(SeqImageMovie* movie) = 0;
};

// The spinning indicator in the corner of the movie's window while a background run goes on.
// The window layer installs these (main thread only); without them there is no indicator.
struct BackgroundIndicatorHooks {
    // A new indicator from 0 to `maximum` over the window of the movie; a handle, or null.
    std::function<void*(SeqImageMovie* movie, int64_t maximum)> show;
    std::function<void(void* handle, int64_t value)> setValue;
    // Takes the indicator away and forgets the handle; the window may be gone by then.
    std::function<void(void* handle)> remove;
};

class SeqImageBackground : public SeqImage {
public:
    explicit SeqImageBackground(SeqImageMovie* owner);
    ~SeqImageBackground() override;

    // Makes the record of a run (null: none can be made).
    static void setRecordMaker(std::function<std::unique_ptr<TimeCourseRecord>(SeqImageMovie*)> maker);
    static void setIndicatorHooks(BackgroundIndicatorHooks hooks);

    // Starts a run, after stopping a running one: the movie's parameters and ROIs are copied
    // into this image, whose frames are then the movie's. 0; 256 when the movie's data are not
    // loaded; 270 when there is no measurement record; -108 when the ROIs cannot be copied.
    statusT start();
    // The time courses of this image are the run's: recomputing them starts a run.
    statusT calcRoiTimeCourses() override { return start(); }
    // Asks a running computation to stop and waits until it has ended.
    void stop();
    bool isRunning() const { return running_.load(); }
    // The frames counted so far and the refreshes of the current run (tests and the indicator).
    int64_t computedCount() const { return computed_.load(); }
    int refreshCount() const { return refreshes_.load(); }

    SeqImageMovie* owner;

private:
    void run(std::shared_ptr<TimeCourseRecord> record, int expectedRois, void* indicator, uint64_t runNumber);
    void refresh(const std::shared_ptr<TimeCourseRecord>& record, int expectedRois, void* indicator,
                 uint64_t runNumber);

    dispatch_semaphore_t endSignal_;
    // Cleared when this object goes; refreshes still queued on the main queue then do nothing.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> abort_{false};
    std::atomic<bool> running_{false};
    std::atomic<int64_t> computed_{0};
    std::atomic<int> refreshes_{0};
    // Counts the starts: refreshes a stopped run left on the main queue carry an older number.
    std::atomic<uint64_t> runNumber_{0};
};

class SeqImageMovie : public SeqImageOffline {
public:
    SeqImageMovie();
    ~SeqImageMovie() override;

    // Opening by the opener: the file becomes the movie's URL and the window opens, titled with
    // the URL's last path component; then the player is set up (as the window wakes up).
    statusT openURL(const QUrl& url);
    // Opens the movie and reads its metadata (main thread), then describes it on a global
    // queue. A movie that cannot be read is never described: its window stays empty.
    void setUpPlayer();
    bool isDescribed() const { return described_.load(); }
    // A description is still running on the global queue.
    bool isDescribing() const { return dispatch_group_wait(describing_, DISPATCH_TIME_NOW) != 0; }

    // The channel's plane of the frame (three planes of the fetched picture).
    uint8_t* fetchFrame(int64_t frame, int64_t channel);
    void* rawDataPtr(int64_t frame, int64_t channel, int64_t z) override;
    void* channelData(int64_t frame, int64_t channel, int64_t z, bool flag) override;
    uint32_t* frameTimeStamp(int64_t n) override;
    bool lacksTimeStamps() override { return false; }
    QString formatName() override { return QStringLiteral("Movie"); }

    // The ROI time courses: the background computation (its status is not looked at). 0.
    statusT calcRoiTimeCourses() override;

    // Copies of pictures made since the movie was opened (a picture delivered twice counts once).
    int64_t pictureCopies() const { return copies_; }
    double lastActualTime() const { return lastActualTime_; }

    SeqImageBackground background;

private:
    // What the description finds out about the movie on the global queue.
    struct Description {
        double durationSec = 0;
        int width = 0, height = 0;
    };
    // Global queue: the movie's duration and the size of its first picture (decoding that picture
    // is the slow part; the movie is ready once the reader has opened it).
    Description describeMovie(double firstFrameSec);
    // Main thread: gives the image its frame count, times, pixel type, channels and size, marks
    // the data loaded and shows the window.
    void applyDescription(const Description& d);

    std::mutex frameLock_;
    // The description running on the global queue; the destructor waits for it.
    dispatch_group_t describing_ = dispatch_group_create();
    // Cleared when the movie goes; a description still queued for the main thread does nothing.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    MovieReader reader_;
    heapT<unsigned char> planes_;
    int64_t cachedFrame_ = -1;
    double lastActualTime_ = -1.0;
    int64_t copies_ = 0;
    std::atomic<bool> described_{false};
};
