#pragma once
// The volume work of the 3-D surface analysis: one channel of a z-stack or a time series as
// voxels (x, y, plane), masked by standard-deviation rules, labelled into 6-connected particles,
// analysed particle by particle, marked with the faces each mask voxel exposes (what the surface
// drawing reads) and fitted with a plane. The 3-D view fills the values and the first mask and
// calls the steps in order; once `status` is not 0 every later step does nothing.
//
// Plane p of a time series holds source frame firstFrame + planes - 1 - p (the last frame
// first); a z-stack is reversed the same way.

#include "image/core/ParticleAnalysis.h"
#include "core/matT.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

class SeqImageOnDisk;

namespace view3d {

// One axis of the view: voxel index of a normalised coordinate u is
// trunc(count (u - origin) / span) + offset, or offset alone for a span of 0.
struct AxisMap {
    int64_t offset = 0;
    int64_t count = 1;
    double origin = 0.0;
    double span = 1.0;
    int64_t voxelIndex(double u) const;
};

// The analysis settings of the 3-D view, read when a run is made.
struct StackSurfaceSettings {
    bool particleTableOn = false;
    bool simple = false;
    int32_t sdMode = 0;            // 1 along time (time series only), 2 within each plane
    bool timeWindowOn = false;
    int32_t windowFrames = 100;
    float sdFactor = 0;
    bool showResult = false;
    bool showRaw = false;
    bool showSdStack = false;
};

struct StackSurfaceRun {
    // Derives the run's switches from the settings: a z-stack forces the long ("simple") table
    // on (told back through `settings`) and the particle table, the along-time mask and the
    // time window off.
    StackSurfaceRun(StackSurfaceSettings& settings, bool isZStack, int32_t width, int32_t height, int32_t planes,
                    int64_t firstFrame);

    int32_t method = 0;            // 0 naive faces, 1 marching cubes
    bool sdAlongTime = false;
    bool sdEachFrame = false;
    bool timeWindow = false;
    bool isZStack = false;
    bool particleTable = false;
    bool simple = false;
    bool showRaw = false, showResult = false, showSdStack = false;
    float sdFactor = 0;
    int32_t windowFrames = 100;
    int32_t width = 0, height = 0, planes = 0;
    int64_t firstFrame = 0;
    AxisMap zMap;
    // What the view holds for the run: the particle limits and the plane-fit option.
    bool limitParticles = false;
    int32_t maxParticles = 0;
    int32_t minParticleSize = 0;
    bool fitPlaneOn = false;
    // The depth of one plane in the scene (GL units), which decides the top faces the voxel
    // faces leave out of thin slices; 0 when the run is not drawn in a scene (every face drawn).
    double planeDepth = 0;
    // The time of each plane in seconds (plane order), for the windowed regression and the
    // particle table; planes without a time count as time 0.
    std::vector<double> planeTimes;
    // What the particle table names and measures: the source's name, its time unit code
    // (-4 ps … 3 d) and the volume's integer scale factors (voxel to source pixel).
    QString sourceName;
    int32_t timeUnitCode = 0;
    int32_t scaleX = 1, scaleY = 1;
    // The analysed region's top-left corner in pixels of the stored planes; scaleX and scaleY
    // are its sampling steps: voxel (c, r) averages the scaleX x scaleY pixels from
    // (left + scaleX c, top + scaleY r) on.
    int32_t left = 0, top = 0;
    // Where the table's lines go (the Log window); `toFront` brings it to the front. Nothing is
    // written without it.
    std::function<void(const QString& text, bool toFront)> log;
};

// The frame-by-frame picture of one particle: pixel counts and signal sums (value minus the
// surface's threshold) with their pixel- and signal-weighted centres, in the source's frame
// order (earliest first) over the frames from the particle's first to its last; times in the
// source's time units.
struct ParticleStatistics {
    struct Frame {
        double time = 0;
        int64_t pixels = 0;
        double signal = 0;
        double pixelX = 0, pixelY = 0;    // mean position of its voxels
        double signalX = 0, signalY = 0;  // signal-weighted position (the mean one when the signal is 0)
    };
    std::vector<Frame> frames;
    int64_t startPlane = 0;   // the volume plane of frames[0] (frame j lies in plane startPlane - j)
    double startTime = 0, duration = 0;
    int64_t totalPixels = 0;
    double totalSignal = 0;
    size_t peakPixelFrame = 0, peakSignalFrame = 0;
    // Whether a frame has a positive signal: without one there is no signal peak, and the
    // tables show "-" for its time, centre, value and half-maximum times.
    bool signalPeak = false;
    // How long before and after its peak the count (or signal) stays at or above half the peak,
    // over consecutive frames.
    double halfBeforePixel = 0, halfAfterPixel = 0, halfBeforeSignal = 0, halfAfterSignal = 0;
};

// What the analysis keeps of each analysed particle.
struct StackSurfaceInfo {
    bool show = true;             // drawn; the browser's "show" box
    int32_t kind = 1;
    int64_t voxels = 0;           // voxels collected (after the half-maximum cut of the short table)
    double topValue = 0;          // short table: the largest value and where it lies
    int32_t topX = 0, topY = 0, topPlane = 0;
    // The statistics (every particle of the simple method, with the table those of the complex
    // one too) and (short table) the time from the start to the top voxel's frame.
    ParticleStatistics stats;
    double timeToTop = 0;
};

// One triangle of a drawn surface, in voxel coordinates (x, y, plane).
struct SurfaceTriangle {
    float v[3][3] = {};
    uint8_t colour = 0;      // the particle's colour index (1 … 30, repeating), 0 when none
    uint16_t particle = 0;   // the particle's label (rank from 1), 0 when none
    bool selected = false;   // part of the selected particle
    // Bit j set: the edge from vertex j to the next one runs inside a drawn square (the
    // diagonal of a voxel face), so outlines leave it out.
    uint8_t innerEdges = 0;
};

class EachStackSurface {
public:
    static constexpr int32_t kNoParticle = 1000;
    static constexpr int32_t kOneParticleEverywhere = 1001;
    static constexpr uint8_t kKeepBit = 0x80;

    explicit EachStackSurface(StackSurfaceRun* run);
    virtual ~EachStackSurface() = default;
    EachStackSurface(const EachStackSurface&) = delete;
    EachStackSurface& operator=(const EachStackSurface&) = delete;

    // Sizes and zeroes the mask and the labels, sizes the values when a step needs them. -108
    // in `status` without memory.
    virtual void setup(int32_t channel, float channelThreshold, int32_t selected);
    // Reads the run's planes of `source` for this surface's channel into the value cube (as
    // floats; the block mean with sampling steps) and, when the run classifies by the threshold
    // (no standard-deviation mask), the mask (1 where the value reaches the threshold). Plane p
    // holds stored frame (z plane in a z-stack) firstFrame + planes - 1 - p. Nothing when the
    // status is not 0; status 256 when a plane is missing or the region lies outside it.
    void fillStack(SeqImageOnDisk* source);
    // One row of voxels: nx voxels from the stored sample at `offset` on, each the block of sx
    // samples of sy rows `stride` samples apart. `values` gets each block's mean, `flags` 1 where
    // the sample (block sum) reaches the threshold (threshold x sx x sy); either may be null.
    // One member a sample type; thresholds come as fillThreshold gives them.
    template <class T>
    using FillThresholdT = std::conditional_t<std::is_floating_point_v<T>, float, int64_t>;
    template <class T>
    static void fillRow(const T* samples, int64_t offset, unsigned char* flags, int64_t nx, int64_t stride,
                        FillThresholdT<T> threshold, int32_t sx, int32_t sy, float* values);
    // The threshold as a row kernel of sample type T compares it: integer types take it
    // truncated toward zero, whole (a threshold above every value the type holds passes no
    // sample, one below every value passes all), float as it is.
    template <class T>
    static FillThresholdT<T> fillThreshold(float threshold);
    void maskBySD();
    void labelParticles();
    // Analyses the particles largest first down to the view's minimum size; `results` gets one
    // record per analysed particle. Particles not analysed leave the mask.
    void analyzeParticles(std::vector<StackSurfaceInfo>* results);
    void markFaces();
    // True when a plane was fitted (`fit` then holds a', b', c').
    bool fitPlane();
    // The fitted plane as the view draws it: one quadrilateral over the view's x and y extent,
    // corners (x0, y0), (x0, y1), (x1, y1), (x1, y0) at z = a' + b' x + c' y, in the display list
    // `channel` + 20000 and the colour kPlaneColour (16-bit components, alpha last). The Log,
    // brought to the front, gets the fit. False (nothing written) after a failed step or with
    // the plane fit off.
    struct PlaneQuad {
        int32_t listNumber = 0;
        double corners[4][3] = {};
    };
    static constexpr uint16_t kPlaneColour[4] = {0x6000, 0x6000, 0x6000, 0x2666};
    bool drawPlane(PlaneQuad* quad) const;
    virtual void releaseBuffers();
    // The volume ("<source's name> particle analysis (raw)", floats, at (120, 120)) or the
    // analysed mask ("... (Result)", bytes, at (100, 100)) as a new image of `planes` frames in
    // the source's frame order, made from the volume as it stands now and handed to the image
    // shower through `toMain` (at once when not given). 0; 256 after a failed step or without a
    // source; -108 without memory.
    using MainRunner = std::function<void(std::function<void()>)>;
    statusT showRawImage(SeqImageOnDisk* source, const MainRunner& toMain = {}) const;
    statusT showResultImage(SeqImageOnDisk* source, const MainRunner& toMain = {}) const;
    // The subclass's surface from the face-marked mask, into `triangles` (status 0 only; the
    // base draws none).
    virtual void buildSurface() {}
    std::vector<SurfaceTriangle> triangles;

    StackSurfaceRun* run;
    int32_t dims[3] = {0, 0, 0};
    AxisMap xMap, yMap, zMap;
    int32_t channel = 0;
    int32_t selectedParticle = -1;
    ParticleAnalysis particles;   // the mask lives in particles.volume
    cubeT<float> values;
    // Each analysed voxel's particle: its rank (1 = the largest) up to 65535, 0 outside them.
    // Colours repeat every 30 particles; the particles themselves stay apart.
    cubeT<uint16_t> labels;
    // Residuals of the windowed regression (the "sd stack"), plane order; sized only when the
    // run shows the sd stack.
    cubeT<float> sdResiduals;
    float threshold = 0;
    double fit[3] = {0, 0, 0};
    // Whether fit holds a plane: voxels on one line, or a plane axis without extent, fit none,
    // and then no plane is drawn or reported.
    bool planeFitted = false;
    int64_t status = 0;
    int32_t particleCount = 0;
    uint8_t keepBit = kKeepBit;

private:
    void maskEachFrame(double k);
    void maskAlongTime(double k);
    void maskTimeWindow(double k);
};

// "ps" ... "d" for the unit codes -4 ... 3, "" otherwise; and the unit's count per second.
const char* timeUnitName(int32_t code);
double timeUnitsPerSecond(int32_t code);
// The title line of the particle table (with its newline) and its header with every "%s" the
// unit name.
QString particleTableTitle(const StackSurfaceRun& run, const QString& sourceName);
QString particleTableHeader(bool simple, int32_t unitCode);

// The statistics of the voxels `voxels` of `surface` (positions scaled by the run's factors),
// each voxel's value read from `src` (plane order, the surface's dimensions); without values
// (null `src`) every signal is 0, so there is no signal peak.
ParticleStatistics particleStatistics(const EachStackSurface& surface,
                                      const std::vector<ParticleAnalysis::Record>& voxels, const float* src);
// The rows of the two tables, `id` counting from 1.
QString longParticleRow(int64_t id, const ParticleStatistics& s);
QString shortParticleRow(int64_t id, const StackSurfaceInfo& info, const StackSurfaceRun& run);

} // namespace view3d
