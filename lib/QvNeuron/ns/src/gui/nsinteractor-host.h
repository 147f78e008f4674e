#pragma once
// The tracer around the 3-D view: a host over a tracer window's workspace. Picks run the point
// finder as a job of the job runner, cursors and message boxes go through the window bridge, and
// the workspace's ROI, volume, voxel sizes, seed, models and sampler are the workspace's own.
// The volume rendering's splats are built here, as a job, before the view paints them.
//
// What belongs to windows the 3-D view does not own (the display window's Option state and band,
// its ROI read-out, the main window's redraws, spine creation and the measurement conversion)
// comes through NsThreeDTracerHooks, which the tracer installs; without them the 3-D view keeps
// its own Option state and redraws only itself.

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nspointtools3d.h"
#include "lib/QvNeuron/ns/src/gui/nstools-trace.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"

#include <cstdint>

struct _WorkspaceResource;
struct GuiProgressJob;

// The tracer's side of the 3-D view; each member may be null.
struct NsThreeDTracerHooks {
    bool (*optionDown)() = nullptr;
    void (*setOptionDown)(bool) = nullptr;
    bool (*bandCancelled)() = nullptr;
    void (*setBandCancelled)(bool) = nullptr;
    void (*displayCancelBand)() = nullptr;
    int32_t (*displayViewPlane)() = nullptr;
    void (*displayClampSliceToRoi)() = nullptr;
    void (*displayClampSeedToBox)() = nullptr;
    void (*displayRoiReadout)() = nullptr;
    void (*displaySeedReadout)() = nullptr;
    void (*displayRoiCommand)(void* window) = nullptr;
    void (*displaySpineCommand)() = nullptr;
    void (*displayNeuriteCommand)(void* window) = nullptr;
    void (*mainRedrawThreeD)() = nullptr;
    void (*mainRedrawDisplay)() = nullptr;
    void (*mainRedrawAll)() = nullptr;
    void (*mainShowMeasurement)() = nullptr;
    void (*createSpine)(_WorkspaceResource* ws, const NsPoint3d* centre, const NsPoint3d* base) = nullptr;
    void (*tracerPathToModel)() = nullptr;
    void (*setErrorCode)(int32_t code) = nullptr;
    // The tracer's parameter file, for the grafting parameters of a sample; none: defaults.
    const char* (*parameterFile)() = nullptr;
    // The selected spine shape command (the display options), for the band's picking style.
    uint32_t (*spineShapeId)() = nullptr;
};
void nsSetThreeDTracerHooks(const NsThreeDTracerHooks* hooks);
const NsThreeDTracerHooks& nsThreeDTracerHooks();
// Installs the hooks the tracer's records already answer: the display window's Option state and
// band cancel, its view plane, the main window's redraws and measurement read-out, the spine
// shape of the display options. The start-up calls it (through qvNeuronInstallThreeDView).
void nsInstallThreeDTracerHooks();

// The 3-D window's side, installed by its view: repaint, and the spin timer of its controller.
struct NsThreeDViewHooks {
    void (*invalidate)(void* window) = nullptr;
    bool (*beginTimer)(void* window, int32_t milliseconds, int32_t id) = nullptr;
    void (*killTimer)(void* window) = nullptr;
};
void nsSetThreeDViewHooks(const NsThreeDViewHooks* hooks);

// The volume rendering's intensity threshold of a workspace: its average intensity, or, before the
// projections measured it, the mean of every fourth voxel along each row.
double nsRenderingThreshold(_WorkspaceResource* ws);

// The job function of the point finder: argument 1 the 3-D record, argument 2 the host.
void oglFinderJob(GuiProgressJob* record);

class NsWorkspaceThreeDHost : public NsThreeDHost {
public:
    explicit NsWorkspaceThreeDHost(_WorkspaceResource* workspace);
    ~NsWorkspaceThreeDHost() override;
    _WorkspaceResource* workspace() const { return ws_; }

    NsBox3s* roi() override;
    const NsBox3s* projectedRoi() override;
    const NsImage* volume() override;
    const NsVoxelInfo* voxelInfo() override;
    uint32_t threeDFlag() override;
    void setThreeDFlag(uint32_t flag) override;
    void setSeed(const int16_t* voxel) override;
    void reexamineClumpAtSeed() override;
    int64_t tracerKeyDown(uint32_t key) override;
    int64_t tracerKeyUp(uint32_t key) override;
    int64_t tracerCharacterDown(uint32_t character) override;
    int64_t tracerCharacterUp(uint32_t character) override;
    int32_t displayViewPlane() override;
    bool optionDown() override;
    bool bandCancelled() override;
    void setBandCancelled(bool cancelled) override;
    void displayClampSliceToRoi() override;
    void displayClampSeedToBox() override;
    void displayRoiReadout() override;
    void displaySeedReadout() override;
    void displayRoiCommand(void* window) override;
    void displaySpineCommand() override;
    void displayNeuriteCommand(void* window) override;
    void mainRedrawThreeD() override;
    void mainRedrawDisplay() override;
    void mainRedrawAll() override;
    void invalidate(void* window) override;
    bool beginTimer(void* window, int32_t milliseconds, int32_t id) override;
    void killTimer(void* window) override;
    void setCursorId(void* window, int32_t id) override;
    void setToolCursor(void* window, const char* name) override;
    int32_t messageBox(void* window, const char* text, const char* caption, int32_t type) override;
    bool runFinderJob(_OpenGLWindow* record) override;
    const NsSplats* splats() override;
    uint32_t sample(const NsPoint3d& p, NsThreeDSample* out) override;
    uint64_t samplerSize() override;
    uint32_t bandSelect(int32_t tool, const int32_t* rect, const NsProjector* view) override;
    void createSpine(const NsPoint3d& centre, const NsPoint3d* base) override;
    void tracerPathToModel() override;
    void mainShowMeasurement() override;
    void setErrorCode(int32_t code) override;
    void log(const char* text) override;

    // Builds the volume rendering's splats of the workspace's volume inside its ROI as a job of
    // the runner (never while painting), when the viewer's launch asked for them; GUI_JOB_BUSY
    // when another job runs. The splats are the viewer's one set.
    uint32_t buildSplats(void* window);
    bool splatsBuilt() const;
    // The spine selection style of the 3-D band for the selected spine shape command.
    static int32_t spineBandStyle(uint32_t spineShapeId);

private:
    void setOptionDown(bool down);
    MeasureInputs measureInputs() const;

    _WorkspaceResource* ws_;
    bool optionDown_ = false;
    bool bandCancelled_ = false;
};
