#pragma once
// The seed and ROI tools of the display window, without the window: the seed's move and depth
// search, the ROI's hit states, resizing by view rectangles, moving by image pixels, its
// contextual commands and the read-outs. A view is described by its plane, zoom, scroll and the
// size of its image (PickView); positions are view pixels from the top left.

#include "lib/QvNeuron/ns/src/gui/nspickdepth.h"

#include <QString>

#include <cstdint>

// ROI hit states: corners 0 top-left, 1 bottom-right, 2 top-right, 3 bottom-left; edges 4 left,
// 5 right, 6 top, 7 bottom; 8 inside (move), 9 outside, 10 Option held (a new box).
enum : int32_t { kRoiHitOutside = 9, kRoiHitInside = 8, kRoiHitNewBox = 10 };
// The cursor id of a hit state (32642 ... 32646, 32512 arrow, 32515 cross).
int32_t roiHitCursor(int32_t state);

// The view rectangle (left, top, right, bottom, view pixels) of the box seen in the view; widened
// to whole voxels it is the frame the display draws: one voxel's view width added to the high
// face, less one pixel.
struct RoiViewRect {
    int32_t left, top, right, bottom;
};
RoiViewRect roiViewRect(const PickView& view, const NsBox3s& box, bool wholeVoxels);
// The hit state of a mouse position over the box's rectangle; `option` held gives 10.
int32_t roiHitTest(const RoiViewRect& r, int32_t x, int32_t y, bool option);

// Everything the two tools change: the box, the seed and the slice of the XY slice viewer.
struct RoiToolState {
    NsBox3s roi{};
    NsPoint3s seed{};
    int64_t currentSlice = 0;
};
void roiClampSeedToBox(RoiToolState& s);
void roiClampSliceToBox(RoiToolState& s);
// The faces under the named edges (1 left, 2 top, 4 right, 8 bottom) of a view rectangle move
// to it, kept inside the view's image and never past the opposite face; then the slice and the
// seed are brought into the box.
void roiResize(RoiToolState& s, const PickView& view, const RoiViewRect& rect, uint32_t edges);
// Moves the box by image pixels of the view, keeping its size inside the view's image.
void roiMove(RoiToolState& s, const PickView& view, int64_t dx, int64_t dy);
// The contextual commands 72845 to 72848 (100 % width, height, length, all) for a volume of the
// size given; true for them (the read-out and a redraw follow), false for other tags.
bool roiFullCommand(RoiToolState& s, int32_t tag, int64_t width, int64_t height, int64_t length);
// The seed tool's move: the seed takes the image pixel under (x, y) on the view's two axes,
// then is kept inside the box.
void seedMoveTo(RoiToolState& s, const PickView& view, int32_t x, int32_t y);
// The seed tool's release after a move: the seed's depth along the view's missing axis, the
// current slice in XY with the slice viewer on, else the brightest structure within the box.
// 0, or kPickJobBusy with the seed unchanged.
int32_t seedFindDepth(RoiToolState& s, int32_t plane, bool sliceViewer, const NsImage* volume,
                      const PickJobRunner& run);

// "seed{(x,y,z) = %d,%d,%d : %.4f,%.4f,%.4f}" and "roi{(x,y,z) = %d,%d,%d (w,h,l) = %d,%d,%d}".
QString seedReadout(const NsPoint3s& seed, const NsVector3f& voxelSize);
QString roiReadout(const NsBox3s& box);

// Installs the seed tool's press, move and release in the display window's tool row (tool 2):
// the seed follows the mouse inside the ROI, its depth is searched on release when it moved
// (behind the window's progress sheet), with the seed read-out in status field 5.
void installSeedTool();
// Installs the ROI tool's moves, press and release in the display window's tool row (tool 6):
// outside a gesture the hit state follows the mouse (Option held: a new box); a press on the box
// resizes it by its corner or edge, moves it from inside, or draws a new one, with the ROI
// read-out in status field 5.
void installRoiTool();
// The ROI tool's contextual command: 72845 to 72848 the box across the whole volume's width,
// height, length or all three (then the read-out), 72849 "Visualize" (the projections rebuilt
// for the box), 72850 and 72851 "Build Neurites" and "Build Spines" as their keys; each but the
// last followed by a redraw. Other tags do nothing.
struct _WorkspaceResource;
void displayRoiCommand(GuiWindow window, _WorkspaceResource* ws, uint32_t tag);

// The view of a display record as the tools pick in it: its plane, the workspace's zoom and
// scroll of that view, the size of the volume's projection on it and the voxel sizes.
struct tagDisplayWindow;
PickView displayRecordView(const tagDisplayWindow* record);
// The display record of a tool's window while it shows a workspace (the tools ignore the mouse
// otherwise), or null.
tagDisplayWindow* displayToolRecord(GuiWindow window);

// The XY slice viewer's slice becomes `slice` (below 0: 0); with the viewer on, the picture of
// the slice shown is made again when it changed.
void displaySetCurrentSlice(_WorkspaceResource* ws, int64_t slice);
// The read-outs of a workspace's seed (with its voxel sizes) and ROI in status field 5, as the
// seed and ROI tools show them; the 3-D view's tools show them the same way.
void displaySeedReadout(_WorkspaceResource* ws);
void displayRoiReadout(_WorkspaceResource* ws);
// The XY slice viewer's slice brought into [z1, z2] of the box.
void displayClampSliceToRoi(_WorkspaceResource* ws, const NsBox3s& box);
