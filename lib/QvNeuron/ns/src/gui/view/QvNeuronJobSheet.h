#pragma once
// The window side of the tracer's job runner: the one-file open panel of the tracing code, and the
// installation of the runner's hooks, through which the tracer window's controller shows, updates
// and hides its progress sheet and answers its Cancel button. Main thread only (the hooks
// themselves may be called from a job's thread: the controller posts to the main queue).

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"

#include <cstdint>

// An open panel as a sheet on the window, files only, single selection, starting in startFolder
// (when given), allowedTypes a list of extensions separated by ';' ("tif;tiff;lsm", none: any).
// On OK the chosen path goes into pathOut (at most pathSize bytes with its end) and 1 is returned;
// else 0. The working directory is left as it is: callers take the folder from the path.
int guiOpenFileDialog(GuiWindow window, const char* title, char* pathOut, uint64_t pathSize, const char* allowedTypes,
                      const char* startFolder);

// Installs, for the tracer's windows: the job runner's progress-sheet and menu hooks (through the
// window's controller), the workspace's redraw and command hooks (messages 1026 and 273 to the
// workspace's window, posted to the main queue) and the filter dialogs. The tracer's start-up
// calls it; idempotent.
void qvNeuronInstallWorkspaceHooks();
