#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nskeys.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsstatusbar.h"
#include "lib/QvNeuron/ns/src/gui/nstools-roi.h"
#include "lib/QvNeuron/ns/src/gui/nstools-spine.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <algorithm>
#include <cstdint>

namespace {

NsThreeDTracerHooks& tracerHooks()
{
    static NsThreeDTracerHooks hooks;
    return hooks;
}

NsThreeDViewHooks& viewHooks()
{
    static NsThreeDViewHooks hooks;
    return hooks;
}

// The point finder's job: the record's ray against the splats of the last frame.
struct FinderArgs {
    _OpenGLWindow* record;
    NsThreeDHost* host;
};

void redrawCurrentThreeD()
{
    if (_OpenGLWindow* r = oglState().current)
        oglWindowRedraw(r);
}

} // namespace

double nsRenderingThreshold(_WorkspaceResource* ws)
{
    const double average = workspaceAverageIntensity(ws);
    if (average > 0.0)
        return average;
    NsVoxelBuffer b;
    if (ns_error_is_failure(ns_voxel_buffer_init(&b, workspaceVolume(ws))) || !b.get)
        return 0.0;
    double sum = 0.0;
    uint64_t n = 0;
    for (int32_t z = 0; z < b.length; ++z)
        for (int32_t y = 0; y < b.height; ++y)
            for (int32_t x = 0; x < b.width; x += 4, ++n)
                sum += double(b.get(&b, x, y, z));
    return n ? sum / double(n) : 0.0;
}


void nsSetThreeDTracerHooks(const NsThreeDTracerHooks* hooks) { tracerHooks() = hooks ? *hooks : NsThreeDTracerHooks{}; }
const NsThreeDTracerHooks& nsThreeDTracerHooks() { return tracerHooks(); }
void nsSetThreeDViewHooks(const NsThreeDViewHooks* hooks) { viewHooks() = hooks ? *hooks : NsThreeDViewHooks{}; }

void nsInstallThreeDTracerHooks()
{
    NsThreeDTracerHooks h = tracerHooks();
    h.optionDown = [] { return displayState().optionDown != 0; };
    h.setOptionDown = [](bool down) { displayState().optionDown = down ? 1 : 0; };
    h.bandCancelled = [] { return displayState().bandCancelled != 0; };
    h.setBandCancelled = [](bool c) { displayState().bandCancelled = c ? 1 : 0; };
    h.displayViewPlane = [] {
        if (const uint32_t* plane = displayState().currentViewPlane)
            return int32_t(*plane);
        const tagMainWindow* r = mainWindowRecord();
        return r ? r->viewPlane : 0;
    };
    h.mainRedrawThreeD = [] {
        if (tagMainWindow* r = mainWindowRecord())
            mainRedrawThreeD(*r);
        redrawCurrentThreeD();
    };
    h.mainRedrawDisplay = [] {
        if (tagMainWindow* r = mainWindowRecord())
            mainRedrawDisplay(*r);
    };
    h.mainRedrawAll = [] {
        if (tagMainWindow* r = mainWindowRecord())
            mainRedrawAll(*r);
        redrawCurrentThreeD();
    };
    h.mainShowMeasurement = [] {
        tagMainWindow* r = mainWindowRecord();
        if (r && r->workspace)
            mainShowMeasurement(*r, workspaceSampler(r->workspace));
    };
    h.spineShapeId = [] { return ns_render_options()->spine_shape; };
    h.setErrorCode = [](int32_t code) { displayState().errorCode = code; };
    nsSetThreeDTracerHooks(&h);
}

void oglFinderJob(GuiProgressJob* job)
{
    void *a1 = nullptr, *a2 = nullptr;
    NsProgress progress;
    guiJobBegin(job, &a1, &a2, &progress);
    auto* r = static_cast<_OpenGLWindow*>(a1);
    auto* host = static_cast<NsThreeDHost*>(a2);
    const NsImage* volume = host->volume();
    r->pickFound = 0;
    NsError e = 0;
    if (volume) {
        // The ray's first splat is the surface of what was clicked; the pick is the middle of that
        // bright structure along the line of sight, inside the projected region.
        const NsBox3s whole = {{0, 0, 0, 0},
                               {int16_t(std::min<uint64_t>(ns_image_width(volume), 32768) - 1),
                                int16_t(std::min<uint64_t>(ns_image_height(volume), 32768) - 1),
                                int16_t(std::min<uint64_t>(ns_image_length(volume), 32768) - 1), 0}};
        const NsBox3s* region = host->projectedRoi();
        e = pickVolumeVoxel(host->voxelInfo(), volume, region ? region : &whole, host->splats(), &r->ray,
                            r->pickVoxel, &r->pickFound, &progress);
    }
    if (ns_error_is_failure(e)) {
        host->setErrorCode(1);
        guiProgressJobExit(job, 1);
        return;
    }
    guiProgressJobExit(job, 0);
}

NsWorkspaceThreeDHost::NsWorkspaceThreeDHost(_WorkspaceResource* workspace) : ws_(workspace)
{
}

NsWorkspaceThreeDHost::~NsWorkspaceThreeDHost()
{
    if (oglState().host == this)
        oglState().host = nullptr;
}

NsBox3s* NsWorkspaceThreeDHost::roi() { return workspaceRoi(ws_); }
const NsBox3s* NsWorkspaceThreeDHost::projectedRoi() { return workspaceProjectedRoi(ws_); }
const NsImage* NsWorkspaceThreeDHost::volume() { return workspaceVolume(ws_); }
const NsVoxelInfo* NsWorkspaceThreeDHost::voxelInfo() { return workspaceVoxelInfo(ws_); }
uint32_t NsWorkspaceThreeDHost::threeDFlag() { return workspaceThreeDFlag(ws_); }
void NsWorkspaceThreeDHost::setThreeDFlag(uint32_t flag) { workspaceSetThreeDFlag(ws_, uint16_t(flag)); }
void NsWorkspaceThreeDHost::setSeed(const int16_t* v) { workspaceSetSeed(ws_, v[0], v[1], v[2]); }

void NsWorkspaceThreeDHost::reexamineClumpAtSeed()
{
    if (!workspaceExists(ws_))
        return;
    NsPoint3s seed;
    workspaceSeed(ws_, &seed);
    ns_model_spines_reexamine_clump(workspaceModel(ws_), seed.x, seed.y, seed.z);
}

// The viewer's keys are the tracer's keys: the same handlers as the display window's, on the
// current record (the viewer made its record current when it became main).
int64_t NsWorkspaceThreeDHost::tracerKeyDown(uint32_t key)
{
    if (!workspaceExists(ws_))
        return 0;
    const int64_t result = appKeyDown(key);
    // Kept here too, for a host without the display window's state hooks.
    if (key == uint32_t(nsVk::Option))
        optionDown_ = true;
    return result;
}

int64_t NsWorkspaceThreeDHost::tracerKeyUp(uint32_t key)
{
    if (key != uint32_t(nsVk::Option))
        return 0;
    if (!workspaceExists(ws_))
        return 1;
    // The display window's band is the shared handler's to end; a host without the display
    // window's state still ends the viewer's own.
    if (tracerHooks().displayCancelBand)
        tracerHooks().displayCancelBand();
    const int64_t result = appKeyUp(key);
    optionDown_ = false;
    return result;
}

int64_t NsWorkspaceThreeDHost::tracerCharacterDown(uint32_t character)
{
    const uint32_t key = nsKeyFromCharacter(character);
    return key ? tracerKeyDown(key) : 0;
}

int64_t NsWorkspaceThreeDHost::tracerCharacterUp(uint32_t character)
{
    const uint32_t key = nsKeyFromCharacter(character);
    return key ? tracerKeyUp(key) : 0;
}

int32_t NsWorkspaceThreeDHost::displayViewPlane()
{
    return tracerHooks().displayViewPlane ? tracerHooks().displayViewPlane() : 0;
}

void NsWorkspaceThreeDHost::setOptionDown(bool down)
{
    optionDown_ = down;
    if (tracerHooks().setOptionDown)
        tracerHooks().setOptionDown(down);
}

bool NsWorkspaceThreeDHost::optionDown() { return tracerHooks().optionDown ? tracerHooks().optionDown() : optionDown_; }

bool NsWorkspaceThreeDHost::bandCancelled()
{
    return tracerHooks().bandCancelled ? tracerHooks().bandCancelled() : bandCancelled_;
}

void NsWorkspaceThreeDHost::setBandCancelled(bool c)
{
    if (tracerHooks().setBandCancelled)
        tracerHooks().setBandCancelled(c);
    bandCancelled_ = c;
}

void NsWorkspaceThreeDHost::displayClampSliceToRoi()
{
    if (tracerHooks().displayClampSliceToRoi) {
        tracerHooks().displayClampSliceToRoi();
        return;
    }
    // A face dragged in the 3-D view takes the XY slice viewer's slice with it, as in the display.
    if (workspaceExists(ws_))
        ::displayClampSliceToRoi(ws_, *workspaceRoi(ws_));
}

void NsWorkspaceThreeDHost::displayClampSeedToBox()
{
    if (tracerHooks().displayClampSeedToBox) {
        tracerHooks().displayClampSeedToBox();
        return;
    }
    // Without the display window the seed is still kept inside the ROI.
    NsPoint3s s;
    workspaceSeed(ws_, &s);
    const NsBox3s* b = workspaceRoi(ws_);
    auto clamp = [](int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    workspaceSetSeed(ws_, clamp(s.x, b->c1.x, b->c2.x), clamp(s.y, b->c1.y, b->c2.y), clamp(s.z, b->c1.z, b->c2.z));
}

void NsWorkspaceThreeDHost::displayRoiReadout()
{
    if (tracerHooks().displayRoiReadout) {
        tracerHooks().displayRoiReadout();
        return;
    }
    if (workspaceExists(ws_))
        ::displayRoiReadout(ws_);
}

void NsWorkspaceThreeDHost::displaySeedReadout()
{
    if (tracerHooks().displaySeedReadout) {
        tracerHooks().displaySeedReadout();
        return;
    }
    // The seed placed in the 3-D view reads out as the seed tool's does.
    if (workspaceExists(ws_))
        ::displaySeedReadout(ws_);
}

// The 3-D view's contextual commands are the display window's tools' own, with their last
// chosen command.
void NsWorkspaceThreeDHost::displayRoiCommand(void* window)
{
    if (tracerHooks().displayRoiCommand) {
        tracerHooks().displayRoiCommand(window);
        return;
    }
    if (const NsDisplayTool row = displayTool(DISPLAY_TOOL_ROI); row.command && workspaceExists(ws_))
        row.command(window, ws_, displayState().lastRoiCommand);
}

void NsWorkspaceThreeDHost::displaySpineCommand()
{
    if (tracerHooks().displaySpineCommand) {
        tracerHooks().displaySpineCommand();
        return;
    }
    if (!workspaceExists(ws_))
        return;
    const uint32_t tag = displayState().lastSpineCommand;
    if (const NsDisplayTool row = displayTool(DISPLAY_TOOL_SPINE); row.command)
        row.command(displayState().windowTable, ws_, tag);
    // The spine tool's last contextual command, on the selected spines.
    else if (spineCommand(workspaceModel(ws_), int32_t(tag), {}))
        mainRedrawAll();
}

void NsWorkspaceThreeDHost::displayNeuriteCommand(void* window)
{
    if (tracerHooks().displayNeuriteCommand) {
        tracerHooks().displayNeuriteCommand(window);
        return;
    }
    if (const NsDisplayTool row = displayTool(DISPLAY_TOOL_NEURITE); row.command && workspaceExists(ws_))
        row.command(window, ws_, displayState().lastNeuriteCommand);
}

void NsWorkspaceThreeDHost::mainRedrawThreeD()
{
    if (tracerHooks().mainRedrawThreeD)
        tracerHooks().mainRedrawThreeD();
    else
        redrawCurrentThreeD();
}

void NsWorkspaceThreeDHost::mainRedrawDisplay()
{
    if (tracerHooks().mainRedrawDisplay)
        tracerHooks().mainRedrawDisplay();
}

void NsWorkspaceThreeDHost::mainRedrawAll()
{
    if (tracerHooks().mainRedrawAll) {
        tracerHooks().mainRedrawAll();
        return;
    }
    mainRedrawDisplay();
    redrawCurrentThreeD();
}

void NsWorkspaceThreeDHost::invalidate(void* window)
{
    if (viewHooks().invalidate)
        viewHooks().invalidate(window);
}

bool NsWorkspaceThreeDHost::beginTimer(void* window, int32_t milliseconds, int32_t id)
{
    return viewHooks().beginTimer && viewHooks().beginTimer(window, milliseconds, id);
}

void NsWorkspaceThreeDHost::killTimer(void* window)
{
    if (viewHooks().killTimer)
        viewHooks().killTimer(window);
}

void NsWorkspaceThreeDHost::setCursorId(void* window, int32_t id)
{
    guiSetWindowLong(window, kNsWindowLongCursor, guiLoadCursor(nullptr, int64_t(id)));
}

void NsWorkspaceThreeDHost::setToolCursor(void* window, const char* name)
{
    guiSetWindowLong(window, kNsWindowLongCursor, guiLoadCursor(nullptr, name));
}

int32_t NsWorkspaceThreeDHost::messageBox(void* window, const char* text, const char* caption, int32_t type)
{
    return guiMessageBox(window, text, caption, uint32_t(type));
}

bool NsWorkspaceThreeDHost::runFinderJob(_OpenGLWindow* record)
{
    uint32_t status = 0;
    const uint32_t result = guiRunProgressJob(record->window, 0, oglFinderJob, record, this, &status);
    return result != GUI_JOB_BUSY;
}

// The inputs of the measure tool's samples: the workspace's volume and sizes, the tracer's jitter,
// parameter file and fixed threshold.
MeasureInputs NsWorkspaceThreeDHost::measureInputs() const
{
    MeasureInputs in;
    in.volume = workspaceVolume(ws_);
    in.voxelInfo = workspaceVoxelInfo(ws_);
    in.averageIntensity = workspaceAverageIntensity(ws_);
    const TracingOptions& o = tracingOptions();
    in.jitter = {int16_t(o.jitterX.load()), int16_t(o.jitterY.load()), int16_t(o.jitterZ.load())};
    if (tracerHooks().parameterFile) {
        if (const char* path = tracerHooks().parameterFile())
            in.paramsPath = QString::fromUtf8(path);
    } else {
        in.paramsPath = mainTracerState().configPath;
    }
    if (const NsSettings* settings = workspaceSettings(ws_)) {
        in.useFixedThreshold = settings->threshold.use_fixed;
        in.fixedThreshold = settings->threshold.fixed_value;
    }
    return in;
}

uint32_t NsWorkspaceThreeDHost::sample(const NsPoint3d& p, NsThreeDSample* out)
{
    const MeasureInputs in = measureInputs();
    bool use2d = false;
    float scalar = 3.0f;
    int32_t minWindow = 7;
    if (!in.paramsPath.isEmpty())
        ns_grafting_read_params(in.paramsPath.toUtf8().constData(), &use2d, &scalar, &minWindow);
    const NsPoint3f v = {float(p.x), float(p.y), float(p.z)};
    float radius = 0, length = 0;
    int32_t valid = 0;
    NsSampler* sampler = workspaceSampler(ws_);
    const NsError e = ns_sampler_run(sampler, in.volume, &v, &v, 0, in.voxelInfo, in.averageIntensity, &in.jitter,
                                     use2d ? 1 : 0, scalar, minWindow, in.useFixedThreshold, in.fixedThreshold, &radius,
                                     &length, &valid);
    if (ns_error_is_failure(e))
        return e;
    out->added = valid;
    out->radius = radius;
    out->length = length;
    if (valid)
        if (const NsSample* s = ns_sample(ns_sampler_last(sampler))) {
            out->volume = s->volume;
            out->surfaceArea = s->surface_area;
            out->threshold = s->threshold;
        }
    return 0;
}

uint64_t NsWorkspaceThreeDHost::samplerSize() { return ns_sampler_size(workspaceSampler(ws_)); }

int32_t NsWorkspaceThreeDHost::spineBandStyle(uint32_t id)
{
    switch (id) {
    case 40298: return 1;
    case 40317: return 2;
    case 40349: return 3;
    case 40350: return 4;
    case 40149: return 5;
    case 40339: return 6;
    default: return 0;
    }
}

uint32_t NsWorkspaceThreeDHost::bandSelect(int32_t tool, const int32_t* rect, const NsProjector* view)
{
    switch (tool) {
    case OGL_TOOL_SPINE: {
        const uint32_t shape = tracerHooks().spineShapeId ? tracerHooks().spineShapeId() : 0;
        return ns_model_select_spines_in_view_rect(workspaceFilteredModel(ws_), rect, view, spineBandStyle(shape));
    }
    case OGL_TOOL_NEURITE: return ns_model_toggle_select_projected(workspaceFilteredModel(ws_), rect, view);
    case OGL_TOOL_MEASURE: return ns_sampler_select_by_rect(workspaceSampler(ws_), rect, view);
    default: return 0;
    }
}

void NsWorkspaceThreeDHost::createSpine(const NsPoint3d& centre, const NsPoint3d* base)
{
    if (tracerHooks().createSpine) {
        tracerHooks().createSpine(ws_, &centre, base);
        return;
    }
    // As the display window's spine tool: measured from the base, or from its own position.
    const NsPoint3f c = {float(centre.x), float(centre.y), float(centre.z)};
    const NsPoint3f b = base ? NsPoint3f{float(base->x), float(base->y), float(base->z)} : c;
    const TracingOptions& o = tracingOptions();
    spineCreate(workspaceModel(ws_), workspaceSampler(ws_), measureInputs(), c, b,
                spineLayerMeasurer(workspaceSettings(ws_), workspaceVolume(ws_), o.spineInterpType.load(),
                                   o.spineKernelType.load()),
                nullptr);
    // Kept or rejected, the views show the spines as they are now, without the gesture's line.
    mainRedrawAll();
}

void NsWorkspaceThreeDHost::tracerPathToModel()
{
    if (tracerHooks().tracerPathToModel)
        tracerHooks().tracerPathToModel();
}

void NsWorkspaceThreeDHost::mainShowMeasurement()
{
    if (tracerHooks().mainShowMeasurement)
        tracerHooks().mainShowMeasurement();
}

void NsWorkspaceThreeDHost::setErrorCode(int32_t code)
{
    if (tracerHooks().setErrorCode)
        tracerHooks().setErrorCode(code);
}

void NsWorkspaceThreeDHost::log(const char* text) { ns_print("%s", text); }

uint32_t NsWorkspaceThreeDHost::buildSplats(void* window) { return viewer3dRunSplatsJob(ws_, window); }

const NsSplats* NsWorkspaceThreeDHost::splats() { return splatsBuilt() ? &viewer3dSplats().splats : nullptr; }
bool NsWorkspaceThreeDHost::splatsBuilt() const { return viewer3dSplats().ready; }
