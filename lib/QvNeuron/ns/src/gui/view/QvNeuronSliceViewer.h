#pragma once
// The display window's "XY Slice Viewer" (single XY slices instead of projections, stepped with
// Home, End, Page Up and Page Down within the ROI's slices) and the Help menu's "Contents...",
// registered with the command dispatch. All of it works on the current tracer record.

// "XY Slice Viewer" (40251): on, the slice at the current index is shown; off, the slice image is
// freed and status field 2 emptied.
void toggleSliceViewer();
// The keys' steps (only while the viewer is on): to the ROI's first or last slice, one on, one back.
void showFirstSlice();
void showLastSlice();
void showNextSlice();
void showPreviousSlice();
// The slice at the current index again (after the display window's slice controls changed it).
void reloadSlice();

// Registers 40251 and 40034 ("Contents..."); the help's browser is the program's, which its
// start-up installs (helpSetOpener).
void installSliceViewerCommands();
