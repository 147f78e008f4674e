#pragma once
// The trajectories of an image sequence that its trackers produce, and the quantum-dot
// tracker's parameters. The tracker object of the image holds a list of trajectories (spotT),
// each a list of chunks (segmentT), each a list of positions (CoordT) in pixels with their
// frame. Every tracker (quantum dots, optical flow) writes its result here, so the browsers,
// the overlay and the 3-D view show one model whichever tracker made it. The image owns at
// most one such object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <algorithm>
#include <vector>

class SeqImageOnDisk;

struct CoordT {
    double x = 0, y = 0;   // pixels, as tracked
    int64_t frame = 0;     // 0-based frame index
    int32_t kind = 0;      // class word of the point
};

// One chunk of a trajectory: detections in consecutive frames.
struct segmentT {
    float D = 0;               // set by the trajectory analyses, 0 until then
    int32_t synapticCount = 0;
    int32_t location = 0;      // location code of a run: 0 undetermined, 1 extra-, 2 peri-, 4 synaptic
    uint8_t flags = 0;
    std::vector<CoordT> points;
    uint8_t flag2 = 0;
    std::vector<float> work[3];   // buffers of the trajectory analyses
    // The confinement test of the run: ratio > 0 marks valid L (um), Dmac and Dmicro (um^2/s).
    int32_t confinementLags = 0;
    float confinementRatio = 0;
    float L = 0, Dmac = 0, Dmicro = 0;
    std::vector<float> freeDiffusionMsd;   // 4 D t + offset at the tested lag times
};

// One trajectory.
struct spotT {
    float D = 0;
    int32_t synapticCount = 0;
    // `expanded` is also the trajectory's new-spot mark: set when the user picks the trajectory
    // (a click on its points, its row expanded) and by stored results that tag it, it chooses
    // the trajectories the drawer analyses and the trajectory file's new_spot holds.
    uint8_t expanded = 0, verified = 0, overlap = 0;
    int32_t firstFrame = 0, lastFrame = 0;
    std::vector<segmentT> segments;    // the chunks, in time order
    std::vector<segmentT> segments2;   // the runs of one location (trajectories with the new-spot mark)
    std::vector<CoordT> allPoints;     // filled by the trajectory analyses
    // D along allPoints (um^2/s, NaN where it cannot be estimated), kept by the drawing that
    // colours by D once worked out; emptied whenever allPoints is rebuilt.
    mutable std::vector<float> pointD;

    int64_t pointCount() const
    {
        int64_t n = 0;
        for (const segmentT& s : segments)
            n += int64_t(s.points.size());
        return n;
    }
    // The first and last frame its points lie in, as the lists show them: taken from the points,
    // since firstFrame and lastFrame are only brought up to date by the trajectory tables (a run
    // that adds trajectories to an open list leaves them 0). Those two without points.
    void frameSpan(int64_t* first, int64_t* last) const
    {
        bool any = false;
        for (const segmentT& s : segments)
            for (const CoordT& c : s.points) {
                *first = any ? std::min<int64_t>(*first, c.frame) : c.frame;
                *last = any ? std::max<int64_t>(*last, c.frame) : c.frame;
                any = true;
            }
        if (!any) {
            *first = firstFrame;
            *last = lastFrame;
        }
    }
};

// A detection of one frame: position in pixels, the trajectory it was linked to and that
// trajectory's diffusion coefficient (um^2/s) after the link.
struct Objet {
    float x = 0, y = 0;
    int32_t id = 0;
    float D = 0;
};

// The tracking parameters of the quantum-dot tracker, with their defaults.
struct QdotTrackerParamT {
    int32_t msdFitPoints = 5;    // most MSD lags (zero lag included) in the diffusion fit
    int32_t msdWindow = 30;      // only the last msdWindow positions enter the MSD
    int32_t msdMaxLag = 30;      // lags 1 .. msdMaxLag - 1 frames are tried
    float initialD = 0.004f;     // um^2/s, D of a new trajectory
    float priorWeight = 30.0f;   // weight (point pairs) of initialD against a fitted D
    float pixelWidth = 163.9f;   // nm
    float frameInterval = 75.0f; // ms
    int64_t dMethod = 1000;      // diffusion method of the trajectory analyses
    // Work lists of the last diffusion estimate: lag times (s), MSD (um^2), pair counts.
    std::vector<float> msdLagTimes;
    std::vector<float> msdValues;
    std::vector<int32_t> msdPairCounts;
    std::vector<float> msdErrors;      // standard error of each MSD value (um^2)
    uint8_t autoThreshold = 0;   // 1: estimate the threshold from sample frames before a run
    float threshold = 8.0f;      // detection threshold k
    float effectiveThreshold = 8.0f;   // the threshold the last run used
    int32_t maxFrameGap = 5;     // a trajectory unseen for dt <= maxFrameGap frames may go on
    float numericalAperture = 1.42f;
    float wavelength = 625.0f;   // nm
    uint8_t previewActive = 0;   // set while the tracker dialog previews
};

// The default palette of the trajectory colours: slot 0 (the garbage trajectory) material 0,
// slot s material ((s - 1) mod 22) + 1.
inline std::array<uint8_t, 100> defaultQDotPalette()
{
    std::array<uint8_t, 100> p{};
    for (int s = 1; s < 100; ++s)
        p[size_t(s)] = uint8_t(((s - 1) % 22) + 1);
    return p;
}

// The display settings of a tracker that its stored record carries besides the parameters.
struct QDotTrackerDisplay {
    int32_t drawerLabels = 2;      // the 2-D drawer's control 8
    int32_t drawerSetting17 = 3;   // the 2-D drawer's control 17
    // The synapse colouring: colour table, then the map indices outside, extrasynaptic,
    // perisynaptic as extrasynaptic, perisynaptic as synaptic, perisynaptic and synaptic; four
    // 16-bit RGB colours.
    struct SynCol {
        uint16_t words[7] = {8025, 0, 1, 3, 79, 160, 121};
        // Synaptic parts green, extrasynaptic and perisynaptic blue, the two further colours red.
        uint16_t colours[4][3] = {{0, 65535, 0}, {0, 0, 65535}, {65535, 0, 0}, {65535, 0, 0}};
    } synCol;
    // The 3-D view's settings block, as its settings writer lays it out.
    std::array<uint8_t, 232> view3d{};
    // The trajectory colour coding: 0 palette per trajectory, else colour by D through colour
    // table lutIndex over dMin .. dMax with gamma.
    int32_t codingMode = 0;
    std::array<uint8_t, 100> palette = defaultQDotPalette();
    int16_t lutIndex = 0;
    double dMin = 0, dMax = 1, gamma = 1;
};

// The 3-D trajectory view object a tracker holds (its window and GL view live on the window
// layer): it goes with the tracker, and writes its settings into the stored record's 232-byte
// 3-D view block.
class QDotTracker3DHolder {
public:
    virtual ~QDotTracker3DHolder() = default;
    virtual void writeSettings(uint8_t* block) = 0;
};

class QDotTrackerT {
public:
    explicit QDotTrackerT(SeqImageOnDisk* owner) : image(owner) {}
    // Closes the windows of the image that show this tracker (its drawer).
    ~QDotTrackerT();
    QDotTrackerT(const QDotTrackerT&) = delete;
    QDotTrackerT& operator=(const QDotTrackerT&) = delete;

    SeqImageOnDisk* image = nullptr;   // not owned
    QdotTrackerParamT params;
    QDotTrackerDisplay display;
    std::vector<spotT> spots;
    int64_t garbageSpot = -1;          // index in spots of the trajectory of discarded chunks
    std::vector<Objet> previewSpots;   // the detections of the previewed frame
    bool hasSynapseData = false;       // a synapse image classifies the points (class words 1, 4)
    // The synapse image's mask (its first plane) and the map built from it, W x H bytes of the
    // synapse colour indices, row after row; empty without a synapse image.
    std::vector<int32_t> synapseMask;
    int32_t synapseMaskW = 0, synapseMaskH = 0;
    std::vector<uint8_t> synapseMap;
    int32_t synapseMapW = 0, synapseMapH = 0;
    int32_t synClassChoice = 0;        // perisynaptic points: 0 synaptic, 1 extrasynaptic, 2 their own
    // Full scale of the drawer's MSD plot, square micrometres: set by dragging in the plot, and
    // kept while the drawer is closed and opened again.
    float drawerMsdScale = 1.0f;
    // Seed of the sample-frame draws of the automatic threshold: one per tracker, so that
    // an estimate is the same on every machine and core count.
    uint32_t sampleSeed = 5489u;

    // The 3-D trajectory view's state: its list's selection (trajectory, chunk, point; -1 none),
    // its filters and its switches. It lives with the tracker, so the image's mouse and keys
    // and the view edit one selection.
    struct View3DState {
        int32_t currentSpot = -1, currentSegment = -1, currentPoint = -1;
        bool singleSpot = false;       // only the current trajectory is shown
        bool showVerified = true;      // control 1003
        bool showUnverified = true;    // control 1004
        bool showFramePlane = true;    // control 1006
        bool showSynapses = true;      // control 1007
        bool colourByD = false;        // control 1010
    } view3d;
    // The lasso being drawn over the image (trajectory pixels, whole numbers), drawn in red.
    std::vector<std::array<double, 2>> lasso;
    // The 3-D trajectory view, made when it first opens; last, so it goes first and its window
    // never outlives the trajectories it shows.
    std::unique_ptr<QDotTracker3DHolder> view3dObject;
};
