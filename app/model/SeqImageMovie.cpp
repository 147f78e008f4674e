#include "app/model/SeqImageMovie.h"

#include "core/qvStatus.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
std::function<std::unique_ptr<TimeCourseRecord>(SeqImageMovie*)>& recordMaker()
{
    static std::function<std::unique_ptr<TimeCourseRecord>(SeqImageMovie*)> m;
    return m;
}

BackgroundIndicatorHooks& indicatorHooks()
{
    static BackgroundIndicatorHooks h;
    return h;
}
} // namespace

int64_t movieFrameCount(double durationSec)
{
    if (!std::isfinite(durationSec) || durationSec <= 0)
        return 100;
    return std::max<int64_t>(100, int64_t(33.0 * durationSec));
}

int64_t movieLapseInterval(double durationSec, int64_t frameCount, double timeUnitMs)
{
    const float ms = float(durationSec * 1000.0 / double(std::max<int64_t>(1, frameCount)));
    const double units = double(ms) / (timeUnitMs > 0 ? timeUnitMs : 1.0);
    return std::max<int64_t>(1, int64_t(units));
}

bool movieFitsFrameTimes(double durationSec, double timeUnitMs)
{
    // An unknown duration gets the least frame count; only a known one can be too long.
    if (!std::isfinite(durationSec) || durationSec <= 0)
        return true;
    const double unit = timeUnitMs > 0 ? timeUnitMs : 1.0;
    return durationSec * 1000.0 / unit <= double(std::numeric_limits<int32_t>::max());
}

std::vector<std::vector<int64_t>> backgroundPassFrames(int64_t n)
{
    std::vector<std::vector<int64_t>> passes;
    for (int64_t s = 1; s <= 1024; s *= 2) {
        for (int64_t k = 1; k < std::max<int64_t>(2, s); k += (s == 1 ? 1 : 2)) {
            const int64_t start = (s == 1) ? 0 : (1024 * k) / s;
            std::vector<int64_t> frames;
            for (int64_t f = start; f < n; f += 1024)
                frames.push_back(f);
            passes.push_back(std::move(frames));
            if (s == 1)
                break;
        }
    }
    return passes;
}

void backgroundHoldFill(const std::vector<uint8_t>& done, const std::function<void(int64_t, int64_t)>& fill)
{
    const int64_t n = int64_t(done.size());
    int64_t prev = 0;
    for (int64_t f = 1; f < n; ++f) {
        if (!done[size_t(f)])
            continue;
        if (prev < f - 1)
            fill(prev, f - 1);
        prev = f;
    }
    if (n > 0 && prev < n - 1)
        fill(prev, n - 1);
}

TimeCourseRecord::~TimeCourseRecord() = default;

// ---- background computation -------------------------------------------------------------

SeqImageBackground::SeqImageBackground(SeqImageMovie* o) : owner(o) {}

SeqImageBackground::~SeqImageBackground()
{
    *alive_ = false;
    stop();
}

void SeqImageBackground::setRecordMaker(std::function<std::unique_ptr<TimeCourseRecord>(SeqImageMovie*)> maker)
{
    recordMaker() = std::move(maker);
}

void SeqImageBackground::setIndicatorHooks(BackgroundIndicatorHooks hooks) { indicatorHooks() = std::move(hooks); }

void SeqImageBackground::stop()
{
    abort_ = true;
    if (endSignal_) {
        dispatch_semaphore_wait(endSignal_, DISPATCH_TIME_FOREVER);
        while (dispatch_semaphore_waiters(endSignal_) > 0)
            dispatch_semaphore_signal(endSignal_);
        endSignal_.reset();
    }
}

statusT SeqImageBackground::start()
{
    if (!owner->dataLoaded)
        return kErrGeneral;
    stop();
    if (const statusT st = owner->copyParamsTo(this); st != 0)
        return st;
    frameSource = owner;
    std::shared_ptr<TimeCourseRecord> record;
    if (recordMaker())
        record = recordMaker()(owner);
    if (!record)
        return kErrNotSupported;
    endSignal_ = dispatch_semaphore_create(0);
    computed_ = 0;
    refreshes_ = 0;
    running_ = true;
    abort_ = false;
    const int rois = record->roiCount();
    const uint64_t number = ++runNumber_;
    // The indicator runs from 0 to the last frame; it is made here, on the main thread.
    void* indicator = nullptr;
    if (indicatorHooks().show)
        indicator = indicatorHooks().show(owner, owner->frameCount - 1);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [this, record, rois, indicator, number] { run(record, rois, indicator, number); });
    return 0;
}

void SeqImageBackground::run(std::shared_ptr<TimeCourseRecord> record, int rois, void* indicator, uint64_t number)
{
    const int64_t n = owner->frameCount;
    std::vector<uint8_t> done(size_t(std::max<int64_t>(0, n)), 0);
    auto signal = endSignal_;
    for (const auto& pass : backgroundPassFrames(n)) {
        for (int64_t f : pass) {
            if (!done[size_t(f)]) {
                ++computed_;
                if (record->loadFrame(f) == 0)
                    record->measureFrame(f);
            }
            ++done[size_t(f)];
            if (abort_)
                break;
        }
        if (abort_)
            break;
        backgroundHoldFill(done, [&](int64_t a, int64_t b) { record->fill(a, b); });
        // The refresh copies the results on the main thread while measuring goes on; the
        // run waits for it at its end only, so one refresh per pass reaches the movie.
        dispatch_async(dispatch_get_main_queue(), [this, alive = alive_, record, rois, indicator, number] {
            if (*alive)
                refresh(record, rois, indicator, number);
        });
    }
    // The indicator goes on the main queue, after the refreshes posted before it; it does not
    // need this object, which may be gone by then.
    if (indicator && indicatorHooks().remove) {
        auto remove = indicatorHooks().remove;
        dispatch_async(dispatch_get_main_queue(), [remove, indicator] { remove(indicator); });
    }
    running_ = false;
    dispatch_semaphore_signal(signal);
}

void SeqImageBackground::refresh(const std::shared_ptr<TimeCourseRecord>& record, int rois, void* indicator,
                                 uint64_t number)
{
    if (!running_ && abort_)
        return;
    // A stopped run's results are superseded by the run started after it; its ROI count is no
    // longer the background image's, and its abort would stop the new run.
    if (number != runNumber_.load())
        return;
    if (record->roiCount() != rois) {
        abort_ = true;   // the ROIs changed since the start: the next start waits for the end
        return;
    }
    record->applyTo(owner);
    owner->timeCoursesStale = false;
    owner->sendToChildWindows(kTimeCoursesRecomputedCommand);
    if (++refreshes_ == 1 && owner->firstComputation) {
        owner->sendToChildWindows(kRoiValuesChangedCommand);
        owner->firstComputation = false;
    }
    owner->sendToChildWindows(kFrameDataChangedCommand);
    if (indicator && indicatorHooks().setValue)
        indicatorHooks().setValue(indicator, computed_.load());
}

// ---- the movie ----------------------------------------------------------------------------

SeqImageMovie::SeqImageMovie() : SeqImageOffline(1), background(this)
{
    formatCode = 17;
    isElopFormatFile_ = false; // a movie is never in the program's own data-file format
    firstComputation = true;
}

SeqImageMovie::~SeqImageMovie()
{
    background.stop();
    // A description still running on the global queue uses the reader: wait for its end; what
    // it queued for the main thread then finds the movie gone and does nothing.
    *alive_ = false;
    dispatch_group_wait(describing_, DISPATCH_TIME_FOREVER);
}

statusT SeqImageMovie::openURL(const QUrl& url)
{
    setFile(fileT(url));
    const statusT st = openWindow(1, QFileInfo(url.path()).fileName(), nullptr, 1, -1, 0);
    setUpPlayer();
    return st;
}

void SeqImageMovie::setUpPlayer()
{
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        file.setupURL();
        if (reader_.open(file.url.toLocalFile().toStdString()) != 0)
            return;
        // The frame times are 32-bit counts of the time unit: a movie longer than they reach
        // (a damaged or made-up duration of years) would ask for billions of frames. It is
        // treated as a movie that cannot be read.
        if (!movieFitsFrameTimes(reader_.durationSec(), timeUnitMs)) {
            reader_.close();
            return;
        }
        // A movie written by this program keeps its recording start as the record time.
        const std::string software = reader_.software();
        const auto created = reader_.creationUnixSec();
        // Only a date the record's unsigned 32-bit seconds since 1970 can hold: one before
        // 1970 or after 2106 would wrap round to another century.
        if (software == "Qorvane" && created && *created >= 0 &&
            *created < double(std::numeric_limits<uint32_t>::max()) + 1.0) {
            const double whole = std::floor(*created);
            recordTimeSec = uint32_t(whole);
            recordTimeFraction = uint16_t((*created - whole) * 65535.0);
            fromFile = false;
        }
    }
    // Frame 0's time, read here so that the global queue touches nothing but the reader.
    const double firstFrameSec = frameTimeSec(0) * 0.001;
    dispatch_group_async(describing_, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                         [this, firstFrameSec, alive = alive_] {
                             const Description d = describeMovie(firstFrameSec);
                             // The image takes its description and shows its window on the main
                             // queue, where everything else reads the image's geometry.
                             dispatch_async(dispatch_get_main_queue(), [this, d, alive] {
                                 if (*alive)
                                     applyDescription(d);
                             });
                         });
}

SeqImageMovie::Description SeqImageMovie::describeMovie(double firstFrameSec)
{
    std::lock_guard<std::mutex> lock(frameLock_);
    Description d;
    // The reader is ready once it is open: there is nothing further to wait for.
    d.durationSec = reader_.durationSec();
    std::vector<uint8_t> rgba;
    double actual = 0;
    if (reader_.frameAt(firstFrameSec, rgba, d.width, d.height, &actual) != 0) {
        d.width = reader_.width();
        d.height = reader_.height();
    }
    return d;
}

void SeqImageMovie::applyDescription(const Description& d)
{
    const int64_t n = movieFrameCount(d.durationSec);
    setFrameCount(n);
    setLapseInterval(movieLapseInterval(d.durationSec, n, timeUnitMs));
    timeStamps.resize(size_t(n));
    for (int64_t k = 0; k < n; ++k)
        timeStamps[size_t(k)] = uint32_t(k * lapseInterval);
    setDtype(1, false);
    setChanN(3);
    setDispMode(8);
    {
        // The frame planes are sized by the pixel layout: no fetch while it changes.
        std::lock_guard<std::mutex> lock(frameLock_);
        resetImageArea(rectT<int>(0, 0, d.width, d.height), rectT<int>(0, 0, d.width, d.height), vec2<int>(1, 1));
        cachedFrame_ = -1;
    }
    windowRect.s = vec2<double>(d.width, d.height);
    dataLoaded = true;
    described_ = true;
    // Shown again with the title it has, now with its frames.
    openWindow(1, QString(), nullptr, 1, -1, 0);
    // A side panel that took the window while it was still empty shows the frames now.
    updateUtilPanel(true);
}

uint8_t* SeqImageMovie::fetchFrame(int64_t frame, int64_t channel)
{
    std::lock_guard<std::mutex> lock(frameLock_);
    const int64_t p = pixelsPerFrame();
    if (frame != cachedFrame_) {
        bool sized = true;
        if (p < 1)
            planes_.resize(0, false);
        else
            sized = planes_.resize(3 * p, false) == 0;
        if (sized && p >= 1) {
            std::vector<uint8_t> rgba;
            int w = 0, h = 0;
            double actual = std::nan("");
            if (reader_.frameAt(frameTimeSec(frame) * 0.001, rgba, w, h, &actual) == 0) {
                // The same picture for a neighbouring time is not copied again.
                const bool differs = std::isnan(actual) || std::isnan(lastActualTime_) || actual != lastActualTime_;
                if (differs) {
                    const int64_t k = std::min<int64_t>(p, int64_t(rgba.size() / 4));
                    uint8_t* r = planes_.data();
                    uint8_t* g = r + p;
                    uint8_t* b = g + p;
                    for (int64_t i = 0; i < k; ++i) {
                        r[i] = rgba[size_t(4 * i)];
                        g[i] = rgba[size_t(4 * i + 1)];
                        b[i] = rgba[size_t(4 * i + 2)];
                    }
                    lastActualTime_ = actual;
                    ++copies_;
                }
            }
        }
        cachedFrame_ = frame;
    }
    if (!planes_.data() || channel < 0 || channel > 2)
        return nullptr;
    return planes_.data() + p * channel;
}

void* SeqImageMovie::rawDataPtr(int64_t frame, int64_t channel, int64_t) { return fetchFrame(frame, channel); }

void* SeqImageMovie::channelData(int64_t frame, int64_t channel, int64_t, bool) { return fetchFrame(frame, channel); }

uint32_t* SeqImageMovie::frameTimeStamp(int64_t n) { return SeqImageOnDisk::frameTimeStamp(n); }

statusT SeqImageMovie::calcRoiTimeCourses()
{
    sendToChildWindows(kTimeCoursesRecomputingCommand, 0, 0, 0, true);
    background.start();
    timeCoursesStale = false;
    return 0;
}
