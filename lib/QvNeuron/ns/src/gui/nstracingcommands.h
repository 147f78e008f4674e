#pragma once
// The command side of the tracer's image filters, the 3-D view reset and "Build Neurites": the
// filters run as jobs with the 3-D window disabled and their failures shown
// once; grafting starts only after a first intensity sample at the seed and runs on a global
// background queue behind the progress sheet, with the window work before
// and after it on the main queue.
//
// The window side (the 3-D window's handle, the error alert, redrawing, the progress sheet, taking
// control, storing the image's settings) is reached through TracingCommandHooks, installed by the
// tracer window at start-up.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <cstdint>
#include <functional>

struct TracingCommandHooks {
    std::function<void(bool enabled)> enableThreeD;
    // Turns the 3-D view's camera to the orientation over the workspace (tracingThreeDReset).
    std::function<void(_WorkspaceResource* ws, int orientation)> resetThreeD;
    // A critical alert on the main window with the text, caption "QvNeuron".
    std::function<void(const char* text)> showError;
    std::function<void()> redrawAll;
    // The build's own tracer window, named by its workspace (another window may have taken
    // control while the build ran): resets its sheet's Cancel button and shows the sheet; ends
    // and hides it; lets it take control back; stores the settings with its image.
    std::function<void(_WorkspaceResource* ws)> beginSheet;
    std::function<void(_WorkspaceResource* ws)> endSheet;
    std::function<void(_WorkspaceResource* ws)> acquireControl;
    std::function<void(_WorkspaceResource* ws, const NsSettings* settings)> saveFileSettings;
};
void tracingSetCommandHooks(TracingCommandHooks hooks);

// The "Number of CPU's" choice: commands 40143..40146 give 1, 2, 4, 8 threads.
uint64_t tracingCpuCountForCommand(int32_t command);
void tracingSetCpuCount(uint64_t count);
uint64_t tracingCpuCount();

// The filter commands by menu command (40097 Blur ... 40384 Subsample, 40131..40137 the
// multi-processor kernels): runs the filter on the workspace from the main window; false for a
// command that is no filter.
bool tracingFilterCommand(GuiWindow mainWindow, _WorkspaceResource* ws, int32_t command);
// The multi-processor kernel of a menu command (40131 1, 40132 3, 40133 2, 40136 4, 40137 5), 0 for others.
int32_t tracingMpKernelForCommand(int32_t command);

// The camera of a 3-D view reset: its distance from the volume's extent with a field of view of
// 0.52 radians, and the rotation about the camera matrix's second (orientation 1) or first
// (orientation 2) row by -90 degrees.
struct ThreeDReset {
    double distance = 0;
    int rotationRow = -1;   // -1 none, 0 first row, 1 second row
    double rotationDegrees = 0;
};
ThreeDReset tracingThreeDReset(const _WorkspaceResource* ws, int orientation);
// The 3-D view reset command: orientation 0 XY, 1 ZY, 2 XZ; nothing without a workspace.
void cmdResetThreeDView(_WorkspaceResource* ws, int orientation);

bool tracingBuildRunning();
// "Build Neurites": false when nothing was started (no workspace, a build runs, no sample at the
// seed). The job runs on a global queue; its end is handled on the main queue.
bool cmdBuildNeurites(GuiWindow mainWindow, _WorkspaceResource* ws);
// "Build Spines": false without a workspace. The spine analysis runs on a global queue behind
// the progress sheet; its end (settings saved, views redrawn) is handled on the main queue.
bool cmdBuildSpines(GuiWindow mainWindow, _WorkspaceResource* ws);
// A workspace about to be freed (its tracer window goes or reads another frame): a "Build
// Neurites" or "Build Spines" job on it is cancelled and waited for, and the end of the command
// leaves the workspace alone.
void tracingForgetWorkspace(const _WorkspaceResource* ws);
// Whether a background build has been started and its job has not yet returned (queued or
// running).
bool tracingBuildJobPending();
// The workspace of the background build whose end is still to come (null once forgotten).
const _WorkspaceResource* tracingBuildWorkspace();
// Called on the build's thread before its job would start, with the build's workspace; tests
// hold the job there to order it against a close. None by default.
void tracingSetBuildJobProbe(std::function<void(const _WorkspaceResource* ws)> probe);
// The first sample at the seed: its threshold and contrast into the workspace. 0, or 1 when the
// sampler ran out of memory, 2 when the seed has no contrast.
int tracingFirstSample(_WorkspaceResource* ws);
