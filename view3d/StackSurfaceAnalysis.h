#pragma once
// The 3-D view's entry to the surface analysis: a run from the analysis settings over a source
// image, one pass per channel on the global queue, then, on the calling (main) thread, each
// channel's plane, the freeing of its buffers and the status reports. The first stage here is
// the least one: the channel's planes as the values and the mask where a value reaches the
// channel's threshold.

#include "view3d/StackSurfaceImages.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class SeqImageOnDisk;

namespace view3d {

// The surface's fill (EachStackSurface::fillStack) as the channel's first step: 0, or 256 when
// a plane is missing or the region lies outside it.
statusT stackSurfaceFirstStage(EachStackSurface& surface, SeqImageOnDisk* source);

struct StackSurfaceChannelResult {
    std::shared_ptr<StackSurfaceRun> run;   // shared by the channels, kept for their surfaces
    std::unique_ptr<EachStackSurface> surface;
    std::vector<StackSurfaceInfo> particles;
    bool planeDrawn = false;
    EachStackSurface::PlaneQuad plane;
};

// What the view holds for the pass: a threshold and a selected particle per channel, the
// particle limits and the plane-fit switch (copied into the run), the analysed region and
// planes, and where the texts go.
struct StackSurfaceViewState {
    // The region in pixels of the stored planes (empty or outside the image: all of it), its
    // sampling steps (each voxel the mean of step[0] x step[1] pixels), and the planes: from
    // frame (z plane) firstPlane, planeCount of them (0: to the last).
    rectT<int> region{0, 0, 0, 0};
    int32_t step[2] = {1, 1};
    int64_t firstPlane = 0;
    int64_t planeCount = 0;
    // Frames (at z plane 0) even of an image with z planes: the view's first and last planes are
    // the same, so it stacks the frames and the analysis must find its particles in them.
    bool timeStack = false;
    std::vector<double> thresholds;   // per channel (0 when missing)
    std::vector<int32_t> selected;    // per channel (-1 when missing)
    bool limitParticles = false;
    int32_t maxParticles = 0;
    int32_t minParticleSize = 0;
    bool fitPlaneOn = false;
    // The depth all the analysed planes span in the scene (GL units); 0 when not drawn.
    double sceneDepth = 0;
    std::function<void(const QString& text, bool toFront)> log;
    // "No particle was found. …" and "All pixels were counted as one particle. …".
    std::function<void(const QString& message)> report;
    // Runs the passes (work on the channels' volumes only, never the image), returning once
    // they end: the view runs them on a worker under its progress window. Unset: right here.
    std::function<void(const std::function<void()>& passes)> runPasses;
    // True once the user has cancelled: channels not begun are skipped, and the run answers
    // no results, its Log lines and images dropped.
    std::function<bool()> stopped;
};

// The frames a time stack analyses (first, count): the data frames, those after the leading
// dark and background frames and before a single-channel recording's closing F2 frame; with
// `imageFrameRange` only those of the image's time range, cut to the data frames. At least one.
std::pair<int64_t, int64_t> stackSurfaceFrameRange(SeqImageOnDisk* source, bool imageFrameRange);

// The time-unit code (-4 ps … 3 d) of an image's milliseconds per stored time unit; 0 (s)
// when it is none of them.
int32_t stackTimeUnitCode(double msPerUnit);

// Analyses every channel of `source` (time series, or z-stack when it has z slices) and
// answers one result per channel. Jobs the passes send to the main thread run on the calling
// thread after the passes; a stopped run answers none and runs none.
std::vector<StackSurfaceChannelResult> analyzeStackSurfaces(SeqImageOnDisk* source, StackSurfaceSettings& settings,
                                                            const StackSurfaceViewState& view);

} // namespace view3d
