#pragma once
// Event search over the whole field: square ROIs of growing size are laid on a grid over the
// frames, each square's mean time course is handed to event detection, and every square with
// events becomes a candidate in a result list the user sorts, trims and edits with undo.
//
// The square means come from one summed-area table per frame (all squares of a size at once),
// never from a time-course computation per square, and the whole scan runs on a worker with
// progress and a stop request.

#include "sequence/roi/Roi.h"
#include "events/eventDetectRec.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class SeqImage;

// The search preferences.
struct SearchEventsPrefs {
    int32_t sizeMin = 8;     // "SeqPlotSearchEventRoiSizeMin"
    int32_t sizeMax = 100;   // "SeqPlotSearchEventRoiSizeMax"
    int32_t sizeInc = 5;     // "SeqPlotSearchEventRoiSizeInc": size divisor, below 2 counts as 1
    float shift = 5;         // "SeqPlotSearchEventRoiShift": position divisor
    int32_t trimCond = 1;    // "SeqPlotSearchEventTrimCond": 1 area under curve, 2 square area
};

// The five preferences, each missing one written with its default.
SearchEventsPrefs loadSearchEventsPrefs();
// Writes the five preferences.
void storeSearchEventsPrefs(const SearchEventsPrefs& p);

// The size after `size`: size + size / divisor when that quotient is 2 or more, else size + 1.
// Counted in 64 bits, so that the size after one near the end of the int range lies past it.
int64_t searchNextSize(int64_t size, int32_t divisor);
// The step between positions of a size: trunc(size / shift) when 2 or more, else 1.
int32_t searchStep(int32_t size, float shift);
// The grid of one size in the area (x0, y0, w, h): the row origins (y from the area's low edge
// while y <= high edge - size) and the column origins (k x step, k <= (|w| - size) / step), so
// that every place where the square fits in steps of `step` is searched.
void searchGrid(const rectT<int>& area, int32_t size, int32_t step, std::vector<int32_t>* xs,
                std::vector<int32_t>* ys);

// The frames searched: `width` x `height` pixels, row-major floats. `readFrame` is called from
// several worker threads at once and must be safe for that; false when the frame is unreadable.
struct SearchFrames {
    int32_t originX = 0;  // the grid position of the first pixel
    int32_t originY = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t frameCount = 0;
    std::function<bool(int64_t frame, float* out)> readFrame;
    // Told once a run over the frames has ended (none: nothing to tell).
    std::function<void()> finished;
};

// The frames of an image's channel as the search reads them: its first sub-region (the whole
// frame when it has none) in binned pixels. 0; 270 for a pixel type the search cannot read or
// an image without frames. The reader is safe on workers (each read has its own frame slot).
// The frames hold the image's frame gate until the run over them has ended (or they go unused):
// replacing the image's frames meanwhile makes every read fail, ending the run, and waits for it.
statusT searchFramesOfImage(SeqImage* seq, int64_t channel, SearchFrames* out);
// The channel whose squares a search from a plot of `kind` measures: that of the raw plot
// (raw1 .. raw4 show channels 1 .. 4), the first channel for every other plot.
int64_t searchChannelOfPlotKind(int32_t kind);

// The mean time course of every square (xs[i], ys[j], size) for j in [rowBegin, rowEnd), square
// after square (row-major over the grid), frameCount values each, into `out`. Squares must lie
// inside the frames (positions in grid pixels). 0; 260 when a frame cannot be read; 257 when `stop` is set meanwhile.
statusT searchSquareMeans(const SearchFrames& frames, int32_t size, const std::vector<int32_t>& xs,
                          const std::vector<int32_t>& ys, size_t rowBegin, size_t rowEnd,
                          std::vector<float>* out, const std::atomic<bool>* stop = nullptr);

// Event detection on one time course (thread-safe; the events of data set 0).
using SearchDetectFn = std::function<std::vector<EventDetectUnit>(const float* values, int64_t n)>;

// Detection as the search runs it on one square's course: a detector of its own with the given
// settings (the plot's first detector's), points timed by `frameTimesMs`; the events of set 0.
// Safe to call from several threads at once.
std::vector<EventDetectUnit> searchDetectWithSettings(const EventDetectRec& settings,
                                                      const std::vector<double>& frameTimesMs, const float* values,
                                                      int64_t n);

// One event row.
struct SearchEvent {
    EventDetectUnit unit;
    int32_t peakPos = 0;        // frame of the peak
    double peakTime = 0;        // seconds
    double peakAmp = 0;
    double peakPerSd = 0;       // valid when hasPeakPerSd; shown as "-" otherwise
    bool hasPeakPerSd = false;
    double areaUnderCurve = 0;
    double duration = 0;        // seconds
    QString title() const;      // the peak time, one decimal
};

// One square with events.
struct SearchCandidate {
    int32_t x = 0, y = 0, size = 0;  // grid pixels
    std::vector<SearchEvent> children;
    double peakAmp = -1e20;
    double peakPerSd = -1e20;        // valid when hasPeakPerSd
    bool hasPeakPerSd = false;
    double areaUnderCurve = -1e20;
    double duration = -1e20;
    QString title() const;           // "8x8(3,4) 2 events"
    rectT<int> rect() const { return rectT<int>(x, y, size, size); }
};

// Builds a candidate from its events; times are the frames' times in milliseconds (a point
// outside them counts as time 0).
SearchCandidate makeSearchCandidate(int32_t x, int32_t y, int32_t size,
                                    const std::vector<EventDetectUnit>& events,
                                    const std::vector<double>& frameTimesMs);

// The order in which a candidate's event rows are listed, as indexes into its children: the
// result order of the squares (peak value, area under curve, duration, the peak time the title
// starts with), ties kept in event order.
std::vector<size_t> searchEventRowOrder(const SearchCandidate& c);

// The event a candidate row shows: the child of the largest absolute peak value (the first on
// ties, so the first child when all are 0); -1 without children.
int64_t searchShownEvent(const SearchCandidate& c);
// The frame shown for a selection: the shown event's peak, frame 0 without one.
int64_t searchShownFrame(const SearchCandidate* c, int64_t eventIndex);

// The result order: by peak value, then area under curve, then duration, then the number the
// title starts with, all ascending. A strict weak order: equal keys compare equal, and NaN
// sorts below every number.
bool searchCandidateLess(const SearchCandidate& a, const SearchCandidate& b);

// The whole scan, on a worker. Callbacks are called on worker threads; a window posts them on.
class EventSearch {
public:
    std::function<void(int32_t size)> onSize;           // "%d x %d" is shown for it
    std::function<void(double percent)> onProgress;     // before each band of rows, 0-100
    std::function<void(const SearchCandidate&)> onCandidate;
    std::function<void(statusT)> onFinish;              // 0 complete, 257 stopped, 260 unreadable

    EventSearch() = default;
    ~EventSearch();
    EventSearch(const EventSearch&) = delete;
    EventSearch& operator=(const EventSearch&) = delete;

    // Starts the scan of `area` (grid pixels, clipped to the frames). False, and nothing
    // started, while a scan runs or without a frame reader or detector.
    bool start(SearchFrames frames, const rectT<int>& area, const SearchEventsPrefs& prefs,
               SearchDetectFn detect, std::vector<double> frameTimesMs);
    void requestStop() { stop_.store(true); }
    bool isRunning() const { return running_.load(); }
    // Waits for the scan to end (at once when none runs).
    void wait();
    // The candidates found so far, in the order they were found.
    std::vector<SearchCandidate> results() const;

    // Bytes of square courses held at once; bands of rows keep within it.
    static constexpr size_t kBandBytes = size_t(128) << 20;

private:
    void scan(const SearchFrames& frames, const rectT<int>& area, const SearchEventsPrefs& prefs,
              const SearchDetectFn& detect, const std::vector<double>& frameTimesMs);

    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::vector<SearchCandidate> results_;
    std::shared_ptr<struct dispatch_group_s> group_;
};

// The result list with undo: add and remove undo each other; trim removes overlapping
// candidates as one undoable step named "trim".
class SearchResultTree {
public:
    using Item = std::shared_ptr<SearchCandidate>;
    std::vector<Item> content;

    void add(const std::vector<Item>& items);
    void remove(const std::vector<Item>& items);
    // 1 keeps the larger absolute summed area under curve, 2 the larger square; on a tie the
    // earlier candidate goes. Any other condition removes nothing and registers nothing.
    // The number of candidates removed.
    int64_t trim(int32_t condition);
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    QString undoName() const { return undo_.empty() ? QString() : undo_.back().name; }
    void undo();
    void redo();
    // Sorts the content with searchCandidateLess (stable).
    void rearrange();

private:
    struct Action {
        bool add = false;  // what undoing it does: add the items back, or remove them
        std::vector<Item> items;
        QString name;
    };
    void apply(const Action& a, std::vector<Action>* opposite);
    // Takes the last action of `from` back; its opposite goes onto `to`.
    void replay(std::vector<Action>* from, std::vector<Action>* to);
    std::vector<Action> undo_, redo_;
};

// A full copy of an image's ROIs (every kind, every per-frame shape, any number), so that the
// search can put back what was there before.
class SearchRoiSnapshot {
public:
    void take(const SeqImage& seq);
    // Replaces the image's ROIs by copies of the ones taken and recomputes the time courses;
    // the status of that. -108 when a copy cannot be made.
    statusT restore(SeqImage* seq) const;
    int64_t count() const { return int64_t(rois_.size()); }

private:
    std::vector<Roi> rois_;
    int32_t activeRoi_ = -1;
};

// Takes the search's temporary ROIs off the image: ROIs from the end until one is left when the
// last ROI is the background and there are two or more, else until none is left.
void searchCleanRois(SeqImage* seq, bool lastIsBackground);
// Shows a chosen candidate on the image: its first ROI, when it has one, becomes a rectangle
// ROI of the candidate's square times the binning (without a candidate, the empty rectangle at
// the origin), and the time courses are computed again. The status of that; 0 without ROIs.
statusT searchShowCandidateRoi(SeqImage* seq, const SearchCandidate* c, vec2<int> binning);
// Keeps the chosen squares: the temporary ROIs go, then each candidate once, in the order
// given, becomes a rectangular ROI of its square times the binning; the time courses are
// recomputed once. The status of that.
statusT searchApplySquares(SeqImage* seq, bool lastIsBackground, const std::vector<const SearchCandidate*>& chosen,
                           vec2<int> binning);
