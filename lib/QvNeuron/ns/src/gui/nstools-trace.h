#pragma once
// The measure and neurite tools of the display window, without the window: the ends of a drag
// checked against the ROI, their depths searched (both ends, in every view), the measurement of
// the neurite between them by the sampler, and the start of the neurite tracer, which never
// waits for a job that the job runner refused.

#include "lib/QvNeuron/ns/src/gui/nspickdepth.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

// Both ends inside the box on the view's two axes (XY x and y, ZY z and y, XZ x and z).
bool toolEndsInsideRoi(int32_t plane, const NsPoint3s& v1, const NsPoint3s& v2, const NsBox3s& roi);

// The measure tool's depths: both ends searched (with the last sample, when given, settling
// ambiguous ones); in XY with the slice viewer on no search, both ends at the current slice.
// `steps` gets the larger in-plane extent. The searches run through `run` (the tools give the
// display window's, so its progress sheet shows them). 0 or kPickJobBusy (nothing changed).
int32_t measureFindDepths(int32_t plane, bool sliceViewer, int64_t currentSlice, const NsImage* volume,
                          const NsBox3s& roi, const NsVector3f& voxelSize, const NsPoint3f* lastSample, NsPoint3s* v1,
                          NsPoint3s* v2, uint64_t* steps, const PickJobRunner& run = pickPlainRunner());

// The centre of the sampler's last sample (micrometres); false without samples.
bool measureLastSample(const NsSampler* sampler, NsPoint3f* centre);

// What the sampler takes besides the two ends.
struct MeasureInputs {
    const NsImage* volume = nullptr;
    const NsVoxelInfo* voxelInfo = nullptr;
    double averageIntensity = 0;
    NsSamplerJitter jitter{0, 0, 3};
    QString paramsPath;   // the tracer's parameter file ("config"): is_2d, aabbox_scalar, min_window
    int32_t useFixedThreshold = 0;
    float fixedThreshold = 0;
    // Sample in the plane of the first point (the XY slice viewer's current slice).
    bool inSlice = false;
};
// The sampler run between the two points (micrometres) with `steps` probes, the grafting
// parameters read from the parameter file first; nothing logged. The sampler's error word.
NsError measureRun(NsSampler* sampler, const MeasureInputs& in, const NsPoint3f& point1, const NsPoint3f& point2,
                   uint64_t steps, float* radius, float* length, int32_t* valid);
// Samples between the two points (micrometres) with `steps` probes, logging the points, the
// jitter and the sample's measures as the measure tool does. The sampler's error word; `added`
// tells whether a sample was added.
NsError measureSample(NsSampler* sampler, const MeasureInputs& in, const NsPoint3f& point1, const NsPoint3f& point2,
                      uint64_t steps, bool* added);

// What a neurite gesture is, once both ends are known: outside the ROI (nothing happens), too
// short (less than 4 voxels: "have to drag that neurite tracer a little farther." is logged), a
// click (the ends on one voxel: sample and convert) or a drag that traces.
enum class NeuriteGesture { Outside, TooShort, Click, Drag, Busy };
// Classifies the gesture and finds the depths of both ends: in XY with the slice viewer on both
// at the current slice, otherwise searched at both ends in every view (without the search the
// release end went to the tracer at depth 0). Busy when a search was refused.
NeuriteGesture neuriteFindDepths(int32_t plane, bool sliceViewer, int64_t currentSlice, const NsImage* volume,
                                 const NsBox3s& roi, NsPoint3s* v1, NsPoint3s* v2, const PickJobRunner& run,
                                 double* distance);

// Starts the neurite tracer: pending is set, the tracer job is run through `runTracer` (which
// clears pending as the job's first step, e.g. mainRunNeuriteTracer) and its status returned. A
// job the runner refuses (GUI_JOB_BUSY) leaves pending set no longer: it is cleared and
// GUI_JOB_BUSY returned at once, so that nobody waits for a job that never runs.
uint32_t neuriteStartTracer(std::atomic<bool>* pending, const std::function<uint32_t()>& runTracer);

// The measure tool's row of the display window's tool table: the press and the drag pick the two
// ends, the release samples the neurite between them with the workspace's sampler and shows the
// sample in the status bar. The start-up installs it.
void installMeasureTool();
// Installs the spine tool's handlers in the display window's tool table.
void installSpineTool();
// The neurite tool's row: a click samples the neurite and converts the measurement into model
// neurites, a drag starts the neurite tracer; with Option a band toggles the selection of the
// filtered model's vertices under it. The measure, spine and neurite tools share the Option band.
void installNeuriteTool();
// The contextual commands of the spine and neurite tools on the workspace's model. Spine: the
// selected spines' type (by class with a current classifier), 72839 deletes them, 72838 adds
// them to the classifier. Neurite: 72845 to 72849 the function type of the selected vertices
// (unknown, soma, basal, apical, axon; the soma rules the model refuses are told in a box),
// 72850 selects their sub-trees, 72851 asks for their order. Other tags do nothing.
struct _WorkspaceResource;
void displaySpineCommand(GuiWindow window, _WorkspaceResource* ws, uint32_t tag);
void displayNeuriteCommand(GuiWindow window, _WorkspaceResource* ws, uint32_t tag);
