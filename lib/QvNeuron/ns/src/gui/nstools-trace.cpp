#include "lib/QvNeuron/ns/src/gui/nstools-trace.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmodeledit.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/gui/nstools-roi.h"
#include "lib/QvNeuron/ns/src/gui/nstools-spine.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool toolEndsInsideRoi(int32_t plane, const NsPoint3s& v1, const NsPoint3s& v2, const NsBox3s& roi)
{
    auto inside = [&](int16_t NsPoint3s::*axis) {
        return v1.*axis >= roi.c1.*axis && v1.*axis <= roi.c2.*axis && v2.*axis >= roi.c1.*axis &&
               v2.*axis <= roi.c2.*axis;
    };
    switch (plane) {
    case 1: return inside(&NsPoint3s::z) && inside(&NsPoint3s::y);
    case 2: return inside(&NsPoint3s::x) && inside(&NsPoint3s::z);
    default: return inside(&NsPoint3s::x) && inside(&NsPoint3s::y);
    }
}

int32_t measureFindDepths(int32_t plane, bool sliceViewer, int64_t currentSlice, const NsImage* volume,
                          const NsBox3s& roi, const NsVector3f& voxelSize, const NsPoint3f* lastSample, NsPoint3s* v1,
                          NsPoint3s* v2, uint64_t* steps, const PickJobRunner& run)
{
    int32_t a = 0, b = 0;
    if (plane == 0 && sliceViewer) {
        a = std::abs(int32_t(v1->x) - v2->x);
        b = std::abs(int32_t(v1->y) - v2->y);
        v1->z = v2->z = int16_t(std::clamp<int64_t>(currentSlice, 0, 32767));
    } else if (const int32_t st = displayFindDepths(plane, volume, &roi, voxelSize, lastSample, v1, v2, true, &a, &b, run);
               st != 0) {
        return st;
    }
    if (steps)
        *steps = uint64_t(std::max(a, b));
    return 0;
}

bool measureLastSample(const NsSampler* sampler, NsPoint3f* centre)
{
    if (!sampler || ns_sampler_size(sampler) == 0 || !centre)
        return false;
    ns_sample_get_center(ns_sampler_last(sampler), centre);
    return true;
}

NsError measureRun(NsSampler* sampler, const MeasureInputs& in, const NsPoint3f& point1, const NsPoint3f& point2,
                   uint64_t steps, float* radius, float* length, int32_t* valid)
{
    bool is2d = false;
    float scalar = 1.0f;
    int32_t minWindow = 0;
    // The defaults stand when the parameter file lacks the group.
    ns_grafting_read_params(QFile::encodeName(in.paramsPath).constData(), &is2d, &scalar, &minWindow);
    if (in.inSlice) {
        const NsPoint2f a = {point1.x, point1.y}, b = {point2.x, point2.y};
        return ns_sampler_run_2d(sampler, in.volume, &a, &b, point1.z, steps, in.voxelInfo, in.averageIntensity,
                                 in.jitter.x, in.jitter.y, minWindow, in.useFixedThreshold, scalar, in.fixedThreshold,
                                 radius, length, valid);
    }
    return ns_sampler_run(sampler, in.volume, &point1, &point2, steps, in.voxelInfo, in.averageIntensity, &in.jitter,
                          is2d ? 1 : 0, scalar, minWindow, in.useFixedThreshold, in.fixedThreshold, radius, length,
                          valid);
}

NsError measureSample(NsSampler* sampler, const MeasureInputs& in, const NsPoint3f& point1, const NsPoint3f& point2,
                      uint64_t steps, bool* added)
{
    if (added)
        *added = false;
    ns_print("\n");
    ns_println("%.2f,%.2f,%.2f to %.2f,%.2f,%.2f w/ steps %llu", double(point1.x), double(point1.y), double(point1.z),
               double(point2.x), double(point2.y), double(point2.z), static_cast<unsigned long long>(steps));
    ns_println("jitter=%d,%d,%d", in.jitter.x, in.jitter.y, in.jitter.z);
    float radius = 0, length = 0;
    int32_t valid = 0;
    const NsError e = measureRun(sampler, in, point1, point2, steps, &radius, &length, &valid);
    if (ns_error_is_failure(e)) {
        ns_println("not enough memory to complete sample");
        return e;
    }
    if (valid) {
        const nssamplertype last = ns_sampler_last(sampler);
        ns_print("volume       = %f\nsurface_area = %f\nthreshold    = %f\nradius       = %f\nlength       = %f\n",
                 ns_sample_get_volume(last), ns_sample_get_surface_area(last), double(ns_sample_get_threshold(last)),
                 double(radius), double(length));
        if (added)
            *added = true;
    }
    return e;
}

NeuriteGesture neuriteFindDepths(int32_t plane, bool sliceViewer, int64_t currentSlice, const NsImage* volume,
                                 const NsBox3s& roi, NsPoint3s* v1, NsPoint3s* v2, const PickJobRunner& run,
                                 double* distance)
{
    if (!toolEndsInsideRoi(plane, *v1, *v2, roi))
        return NeuriteGesture::Outside;
    const double dx = double(v1->x) - v2->x, dy = double(v1->y) - v2->y, dz = double(v1->z) - v2->z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance)
        *distance = d;
    if (d > 0 && d < 4.0) {
        ns_println("have to drag that neurite tracer a little farther.");
        return NeuriteGesture::TooShort;
    }
    if (plane == 0 && sliceViewer) {
        v1->z = v2->z = int16_t(std::clamp<int64_t>(currentSlice, 0, 32767));
    } else if (displayFindDepths(plane, volume, &roi, NsVector3f{1, 1, 1}, nullptr, v1,
                                 v2, true, nullptr, nullptr, run) != 0) {
        return NeuriteGesture::Busy;
    }
    return d <= 0.00001 ? NeuriteGesture::Click : NeuriteGesture::Drag;
}

uint32_t neuriteStartTracer(std::atomic<bool>* pending, const std::function<uint32_t()>& runTracer)
{
    if (!pending || !runTracer)
        return GUI_JOB_BUSY;
    *pending = true;
    const uint32_t st = runTracer();
    if (st == GUI_JOB_BUSY) {
        *pending = false;
        ns_println("the neurite tracer could not start: another job is running.");
        return st;
    }
    // The job clears pending as its first step; it ran to its end before the runner returned.
    if (pending->exchange(false))
        ns_println("waiting until neurite tracer is activated...");
    return st;
}

namespace {

NsPoint3s measureVoxel(const int16_t v[3]) { return {v[0], v[1], v[2], 0}; }

void measurePick(tagDisplayWindow* r, int32_t x, int32_t y, int16_t voxel[3], float point[4])
{
    NsPoint3s v{};
    displayPickPoint(displayRecordView(r), x, y, &v, point, true);
    voxel[0] = v.x;
    voxel[1] = v.y;
    voxel[2] = v.z;
}

// What the sampler is given by the display window's tools.
MeasureInputs displayMeasureInputs(_WorkspaceResource* ws)
{
    MeasureInputs in;
    in.volume = workspaceVolume(ws);
    in.voxelInfo = workspaceVoxelInfo(ws);
    in.averageIntensity = workspaceAverageIntensity(ws);
    const TracingOptions& o = tracingOptions();
    in.jitter = {int16_t(o.jitterX.load()), int16_t(o.jitterY.load()), int16_t(o.jitterZ.load())};
    in.paramsPath = QFile::decodeName(workspaceParameterFile().c_str());
    if (const NsSettings* settings = workspaceSettings(ws)) {
        in.useFixedThreshold = settings->threshold.use_fixed;
        in.fixedThreshold = settings->threshold.fixed_value;
    }
    return in;
}

// The press of the measure, spine and neurite tools: with Option held a band that selects what
// lies under it; otherwise voxel1/point1 at the press.
void measureToolDown(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = displayToolRecord(window);
    if (!r)
        return;
    if (displayState().optionDown) {
        displayBandDown(window, x, y);
        return;
    }
    r->dragging = 1;
    r->dragState = 0;
    r->captured = 1;
    measurePick(r, x, y, r->voxel1, r->point1);
    std::copy(std::begin(r->voxel1), std::end(r->voxel1), r->voxel2);
    std::copy(std::begin(r->point1), std::end(r->point1), r->point2);
}

void measureToolMove(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = displayToolRecord(window);
    if (!r)
        return;
    if (displayState().buttonDown) {
        displayDrawBand(window, x, y);
        return;
    }
    if (!r->dragging)
        return;
    measurePick(r, x, y, r->voxel2, r->point2);
    // The tracer's main window repaints its views, so that they all show the line.
    if (GuiWindow main = guiGetParent(window))
        guiSendMessage(main, nsMsg::Repaint, r->view, 0);
    else
        displayRepaint(r);
}

// The end of an Option band: true when the gesture was a band (whether or not it selected
// anything), with the band's 3-D box handed to `select` when one was dragged. A band abandoned by
// releasing Option also counts as a band: its button-up does nothing more.
template <typename Select>
bool toolBandUp(GuiWindow window, int32_t x, int32_t y, Select select)
{
    NsDisplayState& s = displayState();
    if (s.bandCancelled) {
        s.bandCancelled = 0;
        return true;
    }
    if (!s.buttonDown)
        return false;
    NsAABBox3d box{};
    tagDisplayWindow* r = displayToolRecord(window);
    if (displayEndBand(window, x, y, &box) && r && r->workspace) {
        select(r->workspace, box);
        if (tagMainWindow* main = mainWindowRecord(); main && main->workspace == r->workspace)
            mainRedrawAll(*main);
    }
    return true;
}

// The end of a measure or spine drag: the release point picked, both ends inside the ROI, their
// depths found (from the last sample when given) behind the window's progress sheet and turned
// into micrometres. False when the
// drag ends nothing: no drag, an end outside the ROI, or a depth search the job runner refuses.
bool toolDragEnds(GuiWindow window, tagDisplayWindow* r, int32_t x, int32_t y, bool repaint, bool logBlank,
                  const NsPoint3f* last, NsPoint3f* point1, NsPoint3f* point2, uint64_t* steps)
{
    if (!r || !r->dragging)
        return false;
    r->dragging = 0;
    r->captured = 0;
    measurePick(r, x, y, r->voxel2, r->point2);
    if (repaint)
        displayRepaint(r);
    _WorkspaceResource* ws = r->workspace;
    NsPoint3s v1 = measureVoxel(r->voxel1), v2 = measureVoxel(r->voxel2);
    const int32_t plane = int32_t(r->view);
    if (!toolEndsInsideRoi(plane, v1, v2, *workspaceRoi(ws)))
        return false;
    if (logBlank)
        ns_println("%s", "");
    const NsSettings* settings = workspaceSettings(ws);
    const NsVector3f size = settings ? settings->voxel_info.size : NsVector3f{1, 1, 1};
    *steps = 0;
    if (measureFindDepths(plane, workspaceOptions().sliceViewer, int64_t(workspaceOptions().currentSlice),
                          workspaceVolume(ws), *workspaceRoi(ws), size, last, &v1, &v2, steps, pickJobRunner(window)) != 0)
        return false;
    *point1 = {v1.x * size.x, v1.y * size.y, v1.z * size.z};
    *point2 = {v2.x * size.x, v2.y * size.y, v2.z * size.z};
    return true;
}

void measureToolUp(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = displayToolRecord(window);
    if (!r || displayState().doubleClick)
        return;
    if (toolBandUp(window, x, y, [](_WorkspaceResource* ws, const NsAABBox3d& box) {
            ns_sampler_select_by_aabbox(workspaceSampler(ws), &box);
        }))
        return;
    if (!r->dragging)
        return;
    _WorkspaceResource* ws = r->workspace;
    NsSampler* sampler = workspaceSampler(ws);
    NsPoint3f last{}, point1{}, point2{};
    const bool hasLast = measureLastSample(sampler, &last);
    uint64_t steps = 0;
    if (!toolDragEnds(window, r, x, y, true, false, hasLast ? &last : nullptr, &point1, &point2, &steps))
        return;
    bool added = false;
    MeasureInputs in = displayMeasureInputs(ws);
    // In the XY slice viewer the sample is taken in the current slice.
    in.inSlice = r->view == DISPLAY_VIEW_XY && workspaceOptions().sliceViewer;
    measureSample(sampler, in, point1, point2, steps, &added);
    tagMainWindow* main = mainWindowRecord();
    if (!main || main->workspace != ws)
        return;
    if (added)
        mainRedrawAll(*main);
    mainShowMeasurement(*main, sampler);
}

// The drag ends at the base towards the dendrite; the press was on the spine's head.
void spineToolUp(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = displayToolRecord(window);
    if (!r || displayState().doubleClick)
        return;
    if (toolBandUp(window, x, y, [](_WorkspaceResource* ws, const NsAABBox3d& box) {
            ns_model_select_spines_in_box(workspaceModel(ws), &box);
        }))
        return;
    NsPoint3f head{}, base{};
    uint64_t steps = 0;
    if (!toolDragEnds(window, r, x, y, false, true, nullptr, &head, &base, &steps))
        return;
    _WorkspaceResource* ws = r->workspace;
    const TracingOptions& o = tracingOptions();
    bool created = false;
    spineCreate(workspaceModel(ws), workspaceSampler(ws), displayMeasureInputs(ws), head, base,
                spineLayerMeasurer(workspaceSettings(ws), workspaceVolume(ws), o.spineInterpType.load(),
                                   o.spineKernelType.load()),
                &created);
    if (tagMainWindow* main = mainWindowRecord(); main && main->workspace == ws)
        mainRedrawAll(*main);
}

// Set before the neurite tracer is started; the tracer job clears it as its first step.
std::atomic<bool>& neuritePending()
{
    static std::atomic<bool> pending{false};
    return pending;
}

// The end of a neurite drag or click: a click samples the neurite at the press and converts the
// measurement into model neurites; a drag of at least 4 voxels starts the neurite tracer from
// the press towards the release.
void displayTraceNeurite(GuiWindow window, tagDisplayWindow* r, int32_t x, int32_t y)
{
    r->dragging = 0;
    r->captured = 0;
    measurePick(r, x, y, r->voxel2, r->point2);
    guiReleaseCapture();
    _WorkspaceResource* ws = r->workspace;
    tagMainWindow* main = mainWindowRecord();
    if (main && main->workspace == ws)
        mainRedrawDisplay(*main);
    else
        displayRepaint(r);
    NsPoint3s v1 = measureVoxel(r->voxel1), v2 = measureVoxel(r->voxel2);
    double distance = 0;
    const NeuriteGesture g =
        neuriteFindDepths(int32_t(r->view), workspaceOptions().sliceViewer, int64_t(workspaceOptions().currentSlice),
                          workspaceVolume(ws), *workspaceRoi(ws), &v1, &v2, pickJobRunner(window), &distance);
    if (g != NeuriteGesture::Click && g != NeuriteGesture::Drag)
        return;
    ns_println("P1i = %d,%d,%d  P2i = %d,%d,%d", v1.x, v1.y, v1.z, v2.x, v2.y, v2.z);
    const NsSettings* settings = workspaceSettings(ws);
    const NsVector3f size = settings ? settings->voxel_info.size : NsVector3f{1, 1, 1};
    const NsPoint3f point1{v1.x * size.x, v1.y * size.y, v1.z * size.z};
    const NsPoint3f point2{v2.x * size.x, v2.y * size.y, v2.z * size.z};
    const MeasureInputs in = displayMeasureInputs(ws);
    ns_println("%s", "");
    ns_println("%.2f,%.2f,%.2f", double(point1.x), double(point1.y), double(point1.z));
    ns_println("jitter=%d,%d,%d", in.jitter.x, in.jitter.y, in.jitter.z);
    NsSampler* sampler = workspaceSampler(ws);
    if (ns_sampler_size(sampler) > 0 &&
        guiMessageBox(window, "Existing measurements may not be connected properly. Proceed?", "QvNeuron",
                      nsMb::YesNo | nsMb::IconQuestion) != nsMb::IdYes)
        return;
    const uint64_t before = ns_sampler_size(sampler);
    float radius = 0, length = 0;
    int32_t valid = 0;
    if (ns_error_is_failure(measureRun(sampler, in, point1, point1, 0, &radius, &length, &valid)))
        ns_println("not enough memory to complete sample %d", 6053);
    if (!main || main->workspace != ws)
        return;
    if (g == NeuriteGesture::Click) {
        mainTracerPathToModel(*main);
        mainRedrawAll(*main);
        return;
    }
    neuritePending() = false;
    if (ns_sampler_size(sampler) == before)
        return;
    neuriteStartTracer(&neuritePending(), [&] {
        return mainRunNeuriteTracer(*main, window, point1, point2, &neuritePending());
    });
}

void neuriteToolUp(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = displayToolRecord(window);
    if (!r || displayState().doubleClick)
        return;
    if (!toolBandUp(window, x, y, [](_WorkspaceResource* ws, const NsAABBox3d& box) {
            ns_model_toggle_select_in_box(workspaceFilteredModel(ws), &box, nullptr);
        }) &&
        r->dragging)
        displayTraceNeurite(window, r, x, y);
    r->dragging = 0;
    r->dragState = 0;
}

void measureToolEnter(GuiWindow window)
{
    displaySetCursor(window, "RAY_TOOL_CURSOR", true);
    tagDisplayWindow* r = displayToolRecord(window);
    if (tagMainWindow* main = mainWindowRecord(); main && r && main->workspace == r->workspace)
        mainShowMeasurement(*main, workspaceSampler(r->workspace));
}

void measureToolLeave(GuiWindow window)
{
    displaySetCursor(window, nullptr, true);
    if (tagMainWindow* main = mainWindowRecord())
        mainClearMeasurement(*main);
}

// A command of the command layer on the current record, as its menu item runs it.
void toolLayerCommand(GuiWindow window, int32_t command)
{
    NsCommandContext c;
    c.window = window;
    c.record = mainWindowRecord();
    c.workspace = c.record ? c.record->workspace : nullptr;
    c.command = command;
    nsDispatchCommand(NsCommandScope::Display, c);
}

void redrawWorkspace(_WorkspaceResource* ws)
{
    if (tagMainWindow* main = mainWindowRecord(); main && main->workspace == ws)
        mainRedrawAll(*main);
}

} // namespace

void displaySpineCommand(GuiWindow window, _WorkspaceResource* ws, uint32_t tag)
{
    if (!ws)
        return;
    // "Add Selected Spines to Classifier" of the command layer.
    if (spineCommand(workspaceModel(ws), int32_t(tag), [window] { toolLayerCommand(window, 40359); }))
        redrawWorkspace(ws);
}

void displayNeuriteCommand(GuiWindow window, _WorkspaceResource* ws, uint32_t tag)
{
    if (!ws)
        return;
    NsModel* model = workspaceModel(ws);
    if (tag >= 72845 && tag <= 72849) {
        // Unknown, soma, basal dendrite, apical dendrite, axon.
        int32_t result = 0;
        ns_model_retype_selected(model, tag - 72845, &result);
        redrawWorkspace(ws);
        if (result == 1)
            guiMessageBox(window, "Cannot create multiple somas within a single component of the model.", "QvNeuron",
                          nsMb::Ok | nsMb::IconInformation);
        else if (result == 2)
            guiMessageBox(window, "Dividing somas is not allowed.", "QvNeuron", nsMb::Ok | nsMb::IconInformation);
    } else if (tag == 72850) {
        ns_model_select_branches(model);
        redrawWorkspace(ws);
    } else if (tag == 72851) {
        // "Set Order of Selected Neurites..." of the command layer.
        toolLayerCommand(window, 40342);
    }
}

namespace {

// The measure, spine and neurite tools share their press and drag (and the Option band); they
// differ in their release and their contextual command.
NsDisplayTool dragToolRow(int32_t tool, void (*up)(GuiWindow, int32_t, int32_t, uint64_t),
                          void (*command)(GuiWindow, _WorkspaceResource*, uint32_t))
{
    NsDisplayTool row = displayTool(tool);
    row.down = measureToolDown;
    row.move = measureToolMove;
    row.up = up;
    row.command = command;
    return row;
}

} // namespace

void installNeuriteTool()
{
    displaySetTool(DISPLAY_TOOL_NEURITE, dragToolRow(DISPLAY_TOOL_NEURITE, neuriteToolUp, displayNeuriteCommand));
}

void installSpineTool()
{
    displaySetTool(DISPLAY_TOOL_SPINE, dragToolRow(DISPLAY_TOOL_SPINE, spineToolUp, displaySpineCommand));
}

void installMeasureTool()
{
    NsDisplayTool row = dragToolRow(DISPLAY_TOOL_MEASURE, measureToolUp, nullptr);
    row.enter = measureToolEnter;
    row.leave = measureToolLeave;
    displaySetTool(DISPLAY_TOOL_MEASURE, row);
}
