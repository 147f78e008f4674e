#pragma once
// BacteriaTracker: the engine of the bacteria tracker. Rod-shaped cells are found by matching
// each frame against rotated copies of one averaged template made from the user's ROIs, every
// area above a score threshold becomes one particle, and the particles are linked through the
// frames into tracks of which those that last long enough are kept. Display-free: the window
// (tracking/view) drives it on the main thread; the run's detection and linking jobs work on the
// global queues.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/containers.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

class SeqImage;
class SeqImageOnDisk;

class BacteriaTracker {
public:
    // The record that trackThroughFrames builds and captures in its per-frame block.
    struct trackRecord {
        int64_t value = 0;
        matT<double> pattern;
        refsT<matT<double>> patterns1;
        refsT<matT<double>> patterns2;
        heapT<vec2<int>> points;

        trackRecord() = default;
        // Copies every member (a copy without memory for a member keeps that
        // member empty, as the member copies do).
        trackRecord(const trackRecord& o);
        trackRecord& operator=(const trackRecord&) = delete;

        // The copy that reports: 0, or the status of the first resize that
        // fails, which ends the copy there.
        int copyFrom(const trackRecord& o);
    };

    // qsort comparator of two trackThroughFrames records (runs of doubles):
    // ascending by the third double; 0 when equal or when the difference is NaN.
    static int compareByThirdValue(const void* a, const void* b);

    // The block that the frame loop calls with a frame index from any thread:
    // it selects that frame of `sequence` (flag true) on the main thread, at
    // once when called there, else synchronously through the main queue.
    static std::function<void(int64_t)> frameDisplayBlock(SeqImage* sequence);

    // ---- the template set ------------------------------------------------------------------
    // Square templates of edge `size`: one oriented template per usable ROI, their mean, and the
    // battery of rotations of the mean that the matching compares with a frame. A copy is deep.
    // The finest angle step of a battery, degrees: 18,000 rotations.
    static constexpr double kMinRotationStep = 0.01;

    struct Template {
        int64_t size = 20;
        matT<double> averagedTemplate;                    // empty until the first build
        refsT<matT<double>> adjustedTemplates{0, 100};     // in ROI order
        refsT<matT<double>> rotatedTemplateBattery{0, 100}; // in increasing angle
        heapT<vec2<int>> ovalXranges;                      // per row: first and end column of the inscribed circle

        // Appends at most one template made from the region of `regionSize` pixels whose top left
        // pixel is `corner` of `data` (rows of `stride` elements): none when the region is
        // narrower or lower than `size`. Answers whether one was made.
        template <class T>
        bool addTemplateFromRegion(const T* data, vec2<int64_t> regionSize, vec2<int64_t> corner, int64_t stride);
        // averagedTemplate = the element-wise mean of the adjusted templates (size x size zeros
        // when there is none).
        void makeAveragedTemplate();
        // Rebuilds the battery (rotations 0, step, 2 step ... below 180 degrees) and the oval
        // ranges. 0; 256 for a step below kMinRotationStep or not a number (the battery is then
        // empty); -108 when memory runs out.
        statusT makeRotatedTemplateBattery(double stepDegrees);
        // Rebuilds the adjusted and averaged templates from the ROIs of `image` on its current
        // frame, channel 0, with edge `n`. Answers the number of templates made.
        int64_t buildFromRois(SeqImageOnDisk* image, int64_t n);
        // An averaged template of size x size exists (a build has run).
        bool hasAveragedTemplate() const;
        // The battery holds rotations and every one of them is size x size.
        bool batteryUsable() const;
    };

    // ---- one track -----------------------------------------------------------------------
    // One position per frame from startFrame to endFrame (frame pixels), no gaps.
    struct Particle {
        int64_t startFrame = 0;
        int64_t endFrame = 0;
        listT<vec2<double>> locs{0, 1000};
        int64_t length() const { return endFrame - startFrame + 1; }
    };

    // ---- linking ------------------------------------------------------------------------------
    struct Loc {
        vec2<double> pos;
        bool unlinked = true;
    };
    struct Pair {
        int64_t locIndex = 0;
        int64_t trackIndex = 0;
        double distance2 = 0;
    };
    // In-place quicksort of pair records by distance2 (median of three, Hoare partition).
    static void sortPairsByDistance(Pair* records, int64_t n);

    // Joins the detections of the processed frames, in frame order, into tracks: a detection
    // within 2 pixels of a track of the previous frame continues the first such track; the
    // others go to the nearest free track closer than the shift limit; the rest start tracks.
    // Tracks that end (or reach the last frame, at finish) are kept when they last at least
    // `chunkLimit` frames.
    class Linker {
    public:
        Linker(double shiftLimit, int64_t chunkLimit);
        // One processed frame f with its detections.
        void processFrame(int64_t f, const listT<vec2<double>>& detections);
        // After the last frame: the remaining tracks that last long enough are kept.
        void finish();
        refsT<Particle> kept{0, 100};
        refsT<Particle> active{0, 100};

    private:
        void startTrack(int64_t f, const vec2<double>& p);
        double s2_;
        int64_t chunkLimit_;
        bool first_ = true;
        listT<Loc> locs_{0, 1000};
        listT<Pair> pairs_{0, 1000};
        listT<Pair> candidates_{0, 1000};
    };

    // ---- matching and detection ----------------------------------------------------------
    // Matching measures by the window's pop-up tag.
    static constexpr int64_t kCrossCorrelation = 1;       // "normalized cross correlation"
    static constexpr int64_t kCorrelationCoefficient = 2; // "normalized correlation coefficient"

    // A copy of M turned by `angle` radians about its centre, bilinear splatting; areas no source
    // pixel reaches keep the border mean. Angle 0 copies.
    static matT<double> rotateMatrix(const matT<double>& m, double angle);
    // The same on a 5x enlarged copy, averaged back to M's size.
    static matT<double> rotateMatrixSupersampled(const matT<double>& m, double angle);
    // Variance of the ring means of the n x n window at `window` (rows of `stride`) around the
    // pixel (n/2, n/2); 0 when no ring holds 3 pixels.
    static double radialRingContrast(const double* window, int64_t n, int64_t stride);

    // Scores every window of the region (size x size windows; the last window row and column are
    // not scored) by the best rotation of the battery; the map gets the region's size and each
    // score at the window's centre (top left + size / 2), 0 elsewhere.
    template <class T>
    static void matchTemplates(const Template& templ, bool oval, int64_t method, const T* data,
                               vec2<int64_t> regionSize, vec2<int64_t> corner, int64_t stride, matT<double>& map);
    // One position (mean x, mean y) per 4-connected area of map values >= threshold, in raster
    // order of the areas' first pixels.
    static listT<vec2<double>> detectParticles(const matT<double>& map, double threshold);
    // Matches frame `frame`, channel `channel` of the image (corrected data) and detects its
    // particles; fills `map` when given. No positions (and a zero map) when the image's pixel
    // type is not one of 1 to 7 or its frame data cannot be had; a battery that is not usable
    // scores nothing, so the map stays zero and only a threshold of 0 or less finds an area.
    static listT<vec2<double>> matchAndDetect(const Template& templ, SeqImageOnDisk* image, int64_t method,
                                              int64_t frame, int64_t channel, matT<double>* map, double threshold);

    // ---- the engine ---------------------------------------------------------------------------
    Template templ;
    refsT<Particle> particles{0, 100};   // kept tracks of the last run
    bool duringTracking = false;         // on while a run is in progress

    BacteriaTracker() = default;
    BacteriaTracker(const BacteriaTracker&) = delete;
    BacteriaTracker& operator=(const BacteriaTracker&) = delete;
    // A run in progress is stopped and waited for first.
    ~BacteriaTracker();

    // The tracking run from `startFrame` to the last frame of `image`: detection of every frame on
    // the global queues, linking in frame order as each frame's detection is done, the image moved
    // to the frame being linked; the calling (main) thread keeps handling events until the run is
    // done, then shows the start frame. `particles` then holds the kept tracks. 0; 256 when a run
    // is in progress already, there is no usable template, the step is not positive or the start
    // frame lies outside the image; 257 when the run was stopped (stopRun), which leaves no tracks.
    statusT trackThroughFrames(SeqImageOnDisk* image, double stepDegrees, int64_t method, int64_t startFrame,
                               double threshold, double shiftLimit, int64_t chunkLimit);
    // Stops a run in progress and waits for its jobs (handling the main queue meanwhile); nothing
    // without one. Main thread.
    void stopRun();
    // Asks a run in progress to stop without waiting for it (the run then returns 257).
    void requestStop();
    bool isRunning() const { return run_ != nullptr; }

    // Told on the main thread with each frame the run moves the image to (tests; none: nothing).
    std::function<void(int64_t frame)> onFrameShown;

private:
    struct RunState;
    std::shared_ptr<RunState> run_;
    // Cleared by the destructor: a run whose pump returns after the engine went touches nothing.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
