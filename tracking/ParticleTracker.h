#pragma once
// ParticleTracker: follows small bright particles of an image sequence through its frames with
// OpenCV. Particles are detected in the frame shown, as strong corners or as the centres that
// the image's bacteria tracker finds by template matching, then followed frame by frame to the
// last frame with pyramidal Lucas-Kanade or Farneback dense optical flow, new particles being
// taken up in every frame. Tracks whose mean step and largest step lie within a length window
// become the image's trajectories (QDotTrackerT).
//
// Frames are handled as the image's own 8-bit display rendering, one plane per channel shown,
// each the size of the image's first sub-region. Positions are in pixels of a plane.
//
// Threads: everything here is called on the main thread except trackNextFrame, which a run
// calls on one worker of the global queue. The worker never touches the image itself: frames
// are rendered, centres asked for and the frame shown is moved on the main thread, and a run
// that is stopped (the tracker going) gives up waiting for those at once. The results the
// overlay draws are guarded by a lock that the worker holds only while it changes them.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/arrayT.h"

class SeqImageOnDisk;

// The preference key of the parameter dictionary.
inline constexpr const char* kParticleTrackerParamsKey = "ParticleTrackerParams";

// The 3-D view's frame among the parameters ("qdtracker3DwinFrame"): a rectangle string
// ("{{x, y}, {w, h}}") or a rectangle value gives its rectangle, any other value the zero
// rectangle; false when the key is missing (no frame).
bool particleTrackerViewFrame(const QVariantMap& params, rectT<double>* frame);

// The parameter dictionary with every missing key added with its default (integers as integer
// numbers, the others as doubles); present keys keep their values, whatever their type. The
// nested dictionaries "cornerGoodFeatures", "LucasK" and "Farne" are completed the same way.
QVariantMap particleTrackerParamsWithDefaults(QVariantMap params);
// The stored dictionary, completed; the defaults when none is stored.
QVariantMap loadParticleTrackerParams();
void storeParticleTrackerParams(const QVariantMap& params);

// The parameters as the tracker reads them.
struct ParticleTrackerSettings {
    int trackMethod = 0;        // 0 Lucas-Kanade, 1 Farneback (others: Lucas-Kanade)
    bool detectMethod = false;  // true: the bacteria tracker's template matching
    int maxN = 500;
    float lenMin = 0.1f, lenMax = 50;
    float qualityLevel = 0.01f;
    float minDistance = 5;      // the detection pass takes its integer part
    int blockSize = 3, cornerWinsize = 10, cornerMaxIter = 20;
    float cornerEps = 0.01f;
    float errorLimit = 550;
    int lkWinSize = 10, lkMaxLevel = 5;
    float derivLambda = 0.5f;   // its integer part is the flags word
    int lkMaxIter = 20;
    float lkEps = 0.3f;
    float pyrScale = 0.5f;
    int fnLevel = 3, fnWinsize = 3, fnIter = 10, fnPolyN = 5;
    double fnPolySigma = 1.1;
    bool gaussianWindow = true;

    static ParticleTrackerSettings of(const QVariantMap& params);
};

class ParticleTracker {
public:
    // Particle slots of a channel.
    static constexpr int kSlots = 1000;

    struct Particle {
        int64_t firstFrame = 0;
        int64_t lastFrame = 0;
        float pathLength = 0;   // sum of its steps, pixels
        float maxStep = 0;      // its largest step, pixels
        // Free: never advanced past its first frame.
        bool isFree() const { return lastFrame <= firstFrame; }
    };
    // One channel plane: its particle slots and, per frame from the start frame on, the
    // positions of its slots (element j of vector k: slot j in frame start + k).
    struct Panel {
        Panel(int64_t start, int64_t frameCount, int maxN);
        int64_t count = 0;
        std::vector<Particle> particles;
        std::vector<std::vector<vec2<float>>> points;
    };

    // What the panel window shows; each runs on the main thread.
    struct Ui {
        // After a detection pass: the frame, and whether a later frame can be tracked.
        std::function<void(int64_t startFrame, bool canRun)> showDetection;
        // After a step: the frames tracked, "first-last" counted from 1.
        std::function<void(const QString& frames)> showProgress;
        // A run has ended and its tracks are the image's trajectories.
        std::function<void()> runFinished;
    };
    Ui ui;

    ParticleTracker(SeqImageOnDisk* image, QVariantMap params);
    ParticleTracker(const ParticleTracker&) = delete;
    ParticleTracker& operator=(const ParticleTracker&) = delete;
    // Stops a run and waits for its worker; the image's view is redrawn without the overlay.
    // The image's trajectories stay.
    ~ParticleTracker();

    SeqImageOnDisk* image() const { return image_; }
    QVariantMap params() const;
    // Sets the value at a dotted path ("LucasK.winSize"); a run reads it from its next step on.
    void setParam(const QString& path, const QVariant& value);

    // The detection pass in the frame shown. Refused (false) while a run goes.
    bool detect();
    // Control 1 starts a run; 0 (also when one already runs), 270 for other tags.
    statusT action(int64_t tag);
    // Detects again in the frame shown, makes the image's trajectory object anew and queues
    // the run. False while a run goes.
    bool startRun();
    // Ends the run after its current step; its tracks so far become the trajectories.
    void stop();
    bool running() const { return running_.load(); }
    // The image rendered its display again: while nothing has been tracked, detect anew.
    void imageRendered();

    // One step from the newest tracked frame to the next: 0, or 256 when no frame is left.
    int trackNextFrame();

    int64_t startFrame() const { return startFrame_.load(); }
    int64_t framesDone() const { return framesDone_.load(); }
    // The panels, for reading while no run goes.
    const std::vector<Panel>& panels() const { return panels_; }
    // Whether a particle's track becomes a trajectory: it moved, and its mean step and its
    // largest step lie within [lenMin, lenMax].
    static bool accepted(const Particle& p, float lenMin, float lenMax);

    // What the overlay draws over channel panel `channel`, in drawing order. `source` is the
    // drawn part of the image (unbinned pixels of the stacked planes), `destination` where it
    // lies in the view; `dark` the dark appearance.
    struct OverlayItem {
        enum Kind { Marker, Stroke } kind = Marker;
        rectT<double> rect;                   // a filled marker
        std::vector<vec2<double>> path;       // a stroked polyline
        double lineWidth = 1;
        float red = 0, green = 0, blue = 0;   // 0..1
    };
    std::vector<OverlayItem> overlay(int channel, const rectT<int>& source, const rectT<double>& destination,
                                     bool dark) const;

private:
    struct Run;
    // The plane size: the first sub-region's, made positive.
    void planeSize(int* w, int* h) const;
    // Runs `block` on the main thread and waits for it; false (the block left out) when the
    // run was stopped meanwhile. At once on the main thread.
    bool onMain(const std::shared_ptr<Run>& run, const std::function<void()>& block);
    void runTracking(const std::shared_ptr<Run>& run);
    void showProgress(const std::shared_ptr<Run>& run);
    void finishRun();
    void stopAndWait();
    // The centres of the image's bacteria tracker in a frame and channel (main thread).
    std::vector<vec2<float>> templateCentres(int64_t frame, int channel) const;

    SeqImageOnDisk* image_;
    mutable std::mutex paramsLock_;
    QVariantMap params_;
    std::atomic<bool> running_{false};
    std::atomic<int64_t> startFrame_{0};
    std::atomic<int64_t> framesDone_{0};
    mutable std::mutex panelsLock_;
    std::vector<Panel> panels_;
    int planeW_ = 0, planeH_ = 0;   // the plane size of the last detection pass
    heapT<unsigned char> frameBuffer_;
    int64_t bufferFrame_ = -1;
    // The corner detection's and the optical flow's working images, kept from step to step.
    struct Scratch;
    std::unique_ptr<Scratch> scratch_;
    heapT<unsigned char> spareBuffer_;   // the next frame's planes go here, then swap in
    std::shared_ptr<Run> run_;
    // The run that trackNextFrame belongs to (none: called directly, on the main thread).
    std::shared_ptr<Run> stepRun_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
