#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"

#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

std::mutex gCommandMutex;
TracingCommandHooks gCommandHooks;
std::atomic<uint64_t> gCpuCount{1};
std::atomic<bool> gBuildRunning{false};
// The workspace of the background build that runs (its job or its end still to come), or null;
// cleared when its tracer forgets it, so that the end on the main queue skips it.
std::atomic<const _WorkspaceResource*> gBuildWorkspace{nullptr};
std::atomic<bool> gBuildJobRunning{false};
std::mutex gProbeMutex;
std::function<void(const _WorkspaceResource*)> gBuildJobProbe;

std::function<void(const _WorkspaceResource*)> buildJobProbe()
{
    std::lock_guard<std::mutex> lock(gProbeMutex);
    return gBuildJobProbe;
}

// Runs a build job on a global queue and its end on the main queue, unless the workspace was
// forgotten in the meantime.
void runBuild(_WorkspaceResource* ws, std::function<uint32_t()> job, std::function<void(uint32_t status)> end)
{
    gBuildWorkspace = ws;
    gBuildJobRunning = true;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [ws, job, end] {
        if (const auto probe = buildJobProbe())
            probe(ws);
        // A workspace forgotten before its job started is not touched at all: its tracer is
        // closing and frees it as soon as this returns.
        const uint32_t status = gBuildWorkspace.load() == ws ? job() : uint32_t(GUI_JOB_BUSY);
        gBuildJobRunning = false;
        dispatch_async(dispatch_get_main_queue(), [ws, end, status] {
            const bool live = gBuildWorkspace.load() == ws;
            if (live)
                gBuildWorkspace = nullptr;
            end(live ? status : GUI_JOB_BUSY);
        });
    });
}

TracingCommandHooks commandHooks()
{
    std::lock_guard<std::mutex> lock(gCommandMutex);
    return gCommandHooks;
}

void call(const std::function<void()>& f)
{
    if (f)
        f();
}

void enableThreeD(const TracingCommandHooks& h, bool on)
{
    if (h.enableThreeD)
        h.enableThreeD(on);
}

}   // namespace

void tracingSetCommandHooks(TracingCommandHooks hooks)
{
    std::lock_guard<std::mutex> lock(gCommandMutex);
    gCommandHooks = std::move(hooks);
}

uint64_t tracingCpuCountForCommand(int32_t command)
{
    switch (command) {
    case 40143: return 1;
    case 40144: return 2;
    case 40145: return 4;
    case 40146: return 8;
    default: return 0;
    }
}

void tracingSetCpuCount(uint64_t count) { gCpuCount = std::max<uint64_t>(count, 1); }
uint64_t tracingCpuCount() { return gCpuCount.load(); }

int32_t tracingMpKernelForCommand(int32_t command)
{
    switch (command) {
    case 40131: return 1;
    case 40132: return 3;
    case 40133: return 2;
    case 40136: return 4;
    case 40137: return 5;
    default: return 0;
    }
}

bool tracingFilterCommand(GuiWindow mainWindow, _WorkspaceResource* ws, int32_t command)
{
    std::function<uint32_t()> run;
    switch (command) {
    case 40102: run = [&] { return workspaceRunDynamicRange(mainWindow, ws); }; break;
    case 40097: run = [&] { return workspaceRunBlur(mainWindow, ws); }; break;
    case 40098: run = [&] { return workspaceRunBlurMore(mainWindow, ws); }; break;
    case 40104: run = [&] { return workspaceRunBrightnessContrast(mainWindow, ws); }; break;
    case 40196: run = [&] { return workspaceRunGamma(mainWindow, ws); }; break;
    case 40203: run = [&] { return workspaceRunResize(mainWindow, ws); }; break;
    case 40212: run = [&] { return workspaceRunNoise(mainWindow, ws); }; break;
    case 40253: run = [&] { return workspaceRunFlip(mainWindow, ws, 0); }; break;
    case 40254: run = [&] { return workspaceRunFlip(mainWindow, ws, 1); }; break;
    case 40360: run = [&] { return workspaceRunFlip(mainWindow, ws, 2); }; break;
    case 40384: run = [&] { return workspaceRunSubsample(mainWindow, ws); }; break;
    default:
        if (const int32_t kernel = tracingMpKernelForCommand(command))
            run = [&, kernel] { return workspaceRunMpFilter(mainWindow, ws, kernel, tracingCpuCount()); };
        break;
    }
    if (!run)
        return false;
    if (!ws)
        return true;
    const TracingCommandHooks h = commandHooks();
    enableThreeD(h, false);
    const uint32_t status = run();
    enableThreeD(h, true);
    // A filter the runner refused (another job runs) did nothing and failed at nothing: no
    // alert ("No errors" in a critical box was all it could say).
    if (status != 0 && status != GUI_JOB_BUSY) {
        if (h.showError)
            h.showError(guiErrorText(guiGlobalError()));
        guiSetGlobalError(0);
    }
    call(h.redrawAll);
    return true;
}

ThreeDReset tracingThreeDReset(const _WorkspaceResource* ws, int orientation)
{
    double extent[3] = {0, 0, 0};
    workspaceVolumeExtent(ws, extent);
    const double t = std::tan(0.52);
    ThreeDReset r;
    switch (orientation) {
    case 0: r.distance = std::max(extent[0], extent[1]) / t; break;
    case 1:
        r.distance = std::max(extent[2], extent[1]) / t;
        r.rotationRow = 1;
        r.rotationDegrees = -90;
        break;
    case 2:
        r.distance = std::max(extent[0], extent[2]) / t;
        r.rotationRow = 0;
        r.rotationDegrees = -90;
        break;
    default: break;
    }
    return r;
}

void cmdResetThreeDView(_WorkspaceResource* ws, int orientation)
{
    const TracingCommandHooks h = commandHooks();
    if (ws && h.resetThreeD)
        h.resetThreeD(ws, orientation);
}

bool tracingBuildRunning() { return gBuildRunning.load(); }

int tracingFirstSample(_WorkspaceResource* ws)
{
    tracingReadGraftingParams(ws);
    const NsVoxelInfo& info = ws->settings.voxel_info;
    const NsPoint3s& seed = ws->settings.neurite.seed;
    const NsPoint3f point{float(seed.x) * info.size.x, float(seed.y) * info.size.y, float(seed.z) * info.size.z};
    TracingOptions& o = tracingOptions();
    const NsSamplerJitter jitter{int16_t(o.jitterX.load()), int16_t(o.jitterY.load()), int16_t(o.jitterZ.load())};
    float radius = 0, length = 0;
    int32_t valid = 0;
    const NsError e = ns_sampler_run(&ws->sampler, &ws->volume, &point, &point, 0, &info, ws->averageIntensity.load(), &jitter,
                                     ws->grafting2d ? 1 : 0, ws->graftingAabboxScalar, ws->graftingMinWindow,
                                     ws->settings.threshold.use_fixed, ws->settings.threshold.fixed_value, &radius, &length, &valid);
    if (ns_error_is_failure(e)) {
        ns_println("not enough memory to complete sample to begin grafting");
        return 1;
    }
    if (!valid || ns_sampler_size(&ws->sampler) == 0) {
        ns_println("not enough contrast to obtain sample to begin grafting");
        return 2;
    }
    nssamplertype last = ns_sampler_last(&ws->sampler);
    const NsSample* sample = ns_sample(last);
    const float threshold = sample->threshold, contrast = sample->contrast;
    ns_println("GRAFTING FIRST-THRESHOLD = %f", double(threshold));
    ns_println("GRAFTING FIRST-CONTRAST  = %f", double(contrast));
    ns_sampler_remove(&ws->sampler, last);
    workspaceSetThresholdLow(ws, threshold);
    workspaceSetThresholdHigh(ws, contrast);
    return 0;
}

bool cmdBuildNeurites(GuiWindow mainWindow, _WorkspaceResource* ws)
{
    bool expected = false;
    if (!ws || !gBuildRunning.compare_exchange_strong(expected, true))
        return false;
    const TracingCommandHooks h = commandHooks();
    enableThreeD(h, false);
    if (tracingFirstSample(ws) != 0) {
        enableThreeD(h, true);
        call(h.redrawAll);
        gBuildRunning = false;
        return false;
    }
    if (h.beginSheet)
        h.beginSheet(ws);
    runBuild(ws, [mainWindow, ws] { return workspaceRunGraft(mainWindow, ws); }, [ws](uint32_t status) {
        const TracingCommandHooks done = commandHooks();
        if (status == 0) {
            if (done.acquireControl)
                done.acquireControl(ws);
            if (done.saveFileSettings)
                done.saveFileSettings(ws, &ws->settings);
        } else if (status != GUI_JOB_BUSY) {
            ns_println("%s", guiErrorText(guiGlobalError()));
        }
        if (done.endSheet)
            done.endSheet(ws);
        enableThreeD(done, true);
        call(done.redrawAll);
        gBuildRunning = false;
    });
    return true;
}

bool cmdBuildSpines(GuiWindow mainWindow, _WorkspaceResource* ws)
{
    if (!ws)
        return false;
    if (const TracingCommandHooks h = commandHooks(); h.beginSheet)
        h.beginSheet(ws);
    runBuild(ws, [mainWindow, ws] { return workspaceRunSpineAnalysis(mainWindow, ws); }, [ws](uint32_t status) {
        const TracingCommandHooks done = commandHooks();
        if (done.endSheet)
            done.endSheet(ws);
        if (status == GUI_JOB_BUSY)
            return;   // refused, or its workspace went: nothing of it to store
        if (status != 0) {
            ns_println("%s", guiErrorText(guiGlobalError()));
            // What the detection failed with is said to the user, not only to the Log.
            if (const NsError e = tracingSpineAnalysisError(); ns_error_is_failure(e) && done.showError)
                done.showError(ns_error_code_to_string(e));
        }
        if (done.acquireControl)
            done.acquireControl(ws);
        if (done.saveFileSettings)
            done.saveFileSettings(ws, &ws->settings);
        call(done.redrawAll);
    });
    return true;
}

bool tracingBuildJobPending() { return gBuildJobRunning.load(); }

const _WorkspaceResource* tracingBuildWorkspace() { return gBuildWorkspace.load(); }

void tracingSetBuildJobProbe(std::function<void(const _WorkspaceResource* ws)> probe)
{
    std::lock_guard<std::mutex> lock(gProbeMutex);
    gBuildJobProbe = std::move(probe);
}

void tracingForgetWorkspace(const _WorkspaceResource* ws)
{
    if (!ws || gBuildWorkspace.load() != ws)
        return;
    gBuildWorkspace = nullptr;
    // The job reads and writes the workspace until it has stopped; the progress it posts to the
    // main queue is asynchronous, so waiting here cannot block it.
    while (gBuildJobRunning.load()) {
        guiProgressJobRequestCancel();
        std::this_thread::yield();
    }
}
