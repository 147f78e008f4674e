#pragma once
// Point picking and depth finding of the display window's tools. A click in a projection gives
// two of a voxel's three coordinates; the third, along the viewing axis, is the brightest
// structure of the intensity profile through the clicked point within the ROI. The profile
// searches run as jobs of the tracer's job runner (one at a time): a search the runner refuses
// because another job runs answers busy and leaves the depth unknown, so that no tool goes on
// with depth 0 as if it had been found.

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <cstdint>
#include <functional>
#include <vector>

// What a view shows: its plane (0 XY, 1 ZY, 2 XZ), zoom and scroll, the size of its image.
struct PickView {
    int32_t plane = 0;
    float zoom = 1;
    int64_t scrollX = 0, scrollY = 0;
    int64_t imageWidth = 0, imageHeight = 0;
    NsVector3f voxelSize{1, 1, 1};
};

// The view pixel (x, y) as a voxel (the missing coordinate 0) and as micrometres (voxel times
// the voxel sizes; the fourth value 0). With clamp the image pixel is kept inside the view's image.
void displayPickPoint(const PickView& view, int32_t x, int32_t y, NsPoint3s* voxel, float micro[4], bool clamp);

// The finders' arguments: the two fixed coordinates, the volume, the region searched and the axis.
struct PickFinderArgs {
    int16_t a = 0, b = 0;
    const NsImage* image = nullptr;
    const NsBox3s* box = nullptr;
    uint32_t axis = 2;
    // Results: the plain finder's position (set only when it succeeds), the candidate finder's
    // peaks.
    int16_t result = 0;
    bool found = false;
    std::vector<int16_t> candidates;
};
// The jobs: "Finding seed..." as title, then the library's profile search. Both exit with 0; a
// failed search logs "Not enough memory to find seed!" and leaves the results empty.
int32_t displaySeedFinderJob(PickFinderArgs& args, NsProgress* progress);
int32_t displayCandidateFinderJob(PickFinderArgs& args, NsProgress* progress);

// Runs a job on the calling thread with a progress record of the tracer's progress sheet; its
// exit status, or kPickJobBusy when another job runs (the job then does not run).
using PickJobRunner = std::function<int32_t(const std::function<int32_t(NsProgress*)>& job)>;
constexpr int32_t kPickJobBusy = -1;
// The tracer's job runner behind the progress sheet of `window`: the job gets the runner's
// progress record; GUI_JOB_BUSY becomes kPickJobBusy.
PickJobRunner pickJobRunner(GuiWindow window);
// The job runner without a window (no progress sheet).
PickJobRunner pickPlainRunner();

// The depths of the ends of a drag, along the view's missing axis, searched within `roi`: an end
// with exactly one candidate takes it; otherwise the last sample's position (micrometres, when
// given) in voxels, rounded; otherwise the brightest structure ("The seed location may not be
// accurate!" is logged). In the XY view only voxel1 is treated unless `both`; ZY and XZ always
// treat both. `stepsA`/`stepsB` (may be null) get the in-plane extents of the drag. 0, or
// kPickJobBusy with neither end changed when a search was refused.
int32_t displayFindDepths(int32_t plane, const NsImage* volume, const NsBox3s* roi, const NsVector3f& voxelSize,
                          const NsPoint3f* lastSample, NsPoint3s* voxel1, NsPoint3s* voxel2, bool both,
                          int32_t* stepsA, int32_t* stepsB, const PickJobRunner& run);

struct _WorkspaceResource;
// The display window's depth finder: the brightest structure along `axis` (0 x, 1 y, 2 z)
// through (a, b) in the workspace's volume within the ROI its projections were made of, as a job
// behind the workspace window's progress sheet. False when nothing is found or the job runner is
// busy.
bool pickWorkspaceDepth(_WorkspaceResource* ws, int axis, int32_t a, int32_t b, int32_t* out);
// Installs pickWorkspaceDepth as the display window's depth finder (NsDisplayHooks::findDepth),
// keeping the other display hooks.
void installPickDepthFinder();
