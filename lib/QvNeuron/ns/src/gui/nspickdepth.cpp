#include "lib/QvNeuron/ns/src/gui/nspickdepth.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsprofile.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

int16_t toVoxel(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

bool pickCancelled(NsProgress* p) { return p && p->cancelled && p->cancelled(p->user_data); }

void pickTitle(NsProgress* p)
{
    if (p && p->set_title)
        p->set_title(p->user_data, "Finding seed...");
}

// The finder's axis and fixed coordinates of a view plane: XY searches z through (x, y), ZY x
// through (z, y), XZ y through (x, z).
struct PlaneAxes {
    uint32_t axis;
    int16_t NsPoint3s::*a;
    int16_t NsPoint3s::*b;
    int16_t NsPoint3s::*depth;
};

PlaneAxes axesOf(int32_t plane)
{
    switch (plane) {
    case 1: return {0, &NsPoint3s::z, &NsPoint3s::y, &NsPoint3s::x};
    case 2: return {1, &NsPoint3s::x, &NsPoint3s::z, &NsPoint3s::y};
    default: return {2, &NsPoint3s::x, &NsPoint3s::y, &NsPoint3s::z};
    }
}

float axisValue(const NsPoint3f& p, uint32_t axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

} // namespace

void displayPickPoint(const PickView& view, int32_t x, int32_t y, NsPoint3s* voxel, float micro[4], bool clamp)
{
    // The display's own conversion, so the voxel picked is the one drawn under the pointer.
    const float zoom = view.zoom > 0 && std::isfinite(view.zoom) ? view.zoom : 1.0f;
    int64_t i = displayImageCoord(x, zoom, view.scrollX);
    int64_t j = displayImageCoord(y, zoom, view.scrollY);
    if (clamp) {
        i = std::clamp<int64_t>(i, 0, std::max<int64_t>(0, view.imageWidth - 1));
        j = std::clamp<int64_t>(j, 0, std::max<int64_t>(0, view.imageHeight - 1));
    }
    NsPoint3s v{0, 0, 0, 0};
    switch (view.plane) {
    case 1: v = {0, toVoxel(j), toVoxel(i), 0}; break;
    case 2: v = {toVoxel(i), 0, toVoxel(j), 0}; break;
    default: v = {toVoxel(i), toVoxel(j), 0, 0}; break;
    }
    if (voxel)
        *voxel = v;
    if (micro) {
        micro[0] = float(v.x) * view.voxelSize.x;
        micro[1] = float(v.y) * view.voxelSize.y;
        micro[2] = float(v.z) * view.voxelSize.z;
        micro[3] = 0;
    }
}

int32_t displaySeedFinderJob(PickFinderArgs& args, NsProgress* progress)
{
    args.found = false;
    if (pickCancelled(progress))
        return 0;
    pickTitle(progress);
    int16_t at = 0;
    if (ns_error_is_failure(
            ns_profile_find_seed(args.image, args.box, args.a, args.b, int(args.axis), &at, progress))) {
        ns_println("Not enough memory to find seed!");
        return 0;
    }
    args.result = at;
    args.found = true;
    return 0;
}

int32_t displayCandidateFinderJob(PickFinderArgs& args, NsProgress* progress)
{
    args.candidates.clear();
    if (pickCancelled(progress))
        return 0;
    pickTitle(progress);
    int16_t* peaks = nullptr;
    uint64_t count = 0;
    if (ns_error_is_failure(
            ns_profile_find_peaks(args.image, args.box, args.a, args.b, int(args.axis), &peaks, &count, progress)))
        ns_println("Not enough memory to find seed!");
    else if (peaks)
        args.candidates.assign(peaks, peaks + count);
    std::free(peaks);
    return 0;
}

PickJobRunner pickJobRunner(GuiWindow window)
{
    return [window](const std::function<int32_t(NsProgress*)>& job) -> int32_t {
        struct Call {
            const std::function<int32_t(NsProgress*)>* job;
        } call{&job};
        const uint32_t r = guiRunProgressJob(
            window, 0,
            [](GuiProgressJob* record) {
                void* a1 = nullptr;
                void* a2 = nullptr;
                NsProgress progress{};
                guiJobBegin(record, &a1, &a2, &progress);
                guiProgressJobExit(record, uint32_t((*static_cast<Call*>(a1)->job)(&progress)));
            },
            &call, nullptr, nullptr);
        return r == GUI_JOB_BUSY ? kPickJobBusy : int32_t(r);
    };
}

PickJobRunner pickPlainRunner() { return pickJobRunner(nullptr); }

int32_t displayFindDepths(int32_t plane, const NsImage* volume, const NsBox3s* roi, const NsVector3f& voxelSize,
                          const NsPoint3f* lastSample, NsPoint3s* voxel1, NsPoint3s* voxel2, bool both,
                          int32_t* stepsA, int32_t* stepsB, const PickJobRunner& run)
{
    if (!voxel1 || !voxel2 || !run)
        return kPickJobBusy;
    const PlaneAxes ax = axesOf(plane);
    if (plane == 1 || plane == 2)
        both = true;
    if (stepsA && stepsB) {
        *stepsA = std::abs(int32_t(voxel1->*ax.a) - int32_t(voxel2->*ax.a));
        *stepsB = std::abs(int32_t(voxel1->*ax.b) - int32_t(voxel2->*ax.b));
    }
    NsPoint3s* ends[2] = {voxel1, voxel2};
    const int count = both ? 2 : 1;
    int16_t depths[2] = {voxel1->*ax.depth, voxel2->*ax.depth};
    PickFinderArgs finds[2];
    for (int k = 0; k < count; ++k) {
        finds[k].a = ends[k]->*ax.a;
        finds[k].b = ends[k]->*ax.b;
        finds[k].image = volume;
        finds[k].box = roi;
        finds[k].axis = ax.axis;
        if (run([&finds, k](NsProgress* p) { return displayCandidateFinderJob(finds[k], p); }) == kPickJobBusy)
            return kPickJobBusy;
    }
    const float size = axisValue(voxelSize, ax.axis);
    for (int k = 0; k < count; ++k) {
        if (finds[k].candidates.size() == 1) {
            depths[k] = finds[k].candidates.front();
        } else if (lastSample && size > 0 && std::isfinite(size)) {
            depths[k] = toVoxel(int64_t(std::floor(double(axisValue(*lastSample, ax.axis)) / size + 0.5)));
        } else {
            ns_println("The seed location may not be accurate!");
            if (run([&finds, k](NsProgress* p) { return displaySeedFinderJob(finds[k], p); }) == kPickJobBusy)
                return kPickJobBusy;
            if (finds[k].found)
                depths[k] = finds[k].result;
        }
    }
    for (int k = 0; k < count; ++k)
        ends[k]->*ax.depth = depths[k];
    return 0;
}

bool pickWorkspaceDepth(_WorkspaceResource* ws, int axis, int32_t a, int32_t b, int32_t* out)
{
    if (!ws || axis < 0 || axis > 2 || !out)
        return false;
    PickFinderArgs f;
    f.a = int16_t(std::clamp<int32_t>(a, -32768, 32767));
    f.b = int16_t(std::clamp<int32_t>(b, -32768, 32767));
    f.image = workspaceVolume(ws);
    // The region the projections were made of: the structure double-clicked is one they show,
    // also after the ROI was edited and before it is visualized again.
    f.box = workspaceProjectedRoi(ws);
    f.axis = uint32_t(axis);
    if (pickJobRunner(ws->window)([&f](NsProgress* p) { return displaySeedFinderJob(f, p); }) == kPickJobBusy || !f.found)
        return false;
    *out = f.result;
    return true;
}

void installPickDepthFinder()
{
    NsDisplayHooks h = displayHooks();
    h.findDepth = pickWorkspaceDepth;
    displaySetHooks(h);
}
