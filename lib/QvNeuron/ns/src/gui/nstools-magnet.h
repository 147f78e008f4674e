#pragma once
// The magnet tool of the display window, without the window: a press selects the visible
// vertices of the filtered model in the column under the pressed pixel and, when there are any,
// starts moving them and the selected spines in the view's plane; each move translates them by
// the offset from the press; the release commits the move and drops the tracing iterations the
// moved vertices came from. A press on no vertex moves nothing (the window pans instead).

#include "lib/QvNeuron/ns/src/gui/nspickdepth.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-transform.h"

#include <cstdint>

struct MagnetGesture {
    NsModelTransform vertexTransform;
    NsSpinesTransform spineTransform;
    int32_t dragState = 0;   // 1 while moving
    bool moving = false;
    NsPoint3f point1{0, 0, 0}, point2{0, 0, 0};   // the press and the current point, micrometres
    NsPoint2s moveCenter{0, 0};                  // view pixels
    int32_t moveRadius = 0;
};

// The view point (x, y) in micrometres; 0 along the viewing axis.
NsPoint3f magnetViewToClient(const PickView& view, const NsVoxelInfo* info, int32_t x, int32_t y);
// The press: true when a move began (vertices were hit), false when the window is to pan.
bool magnetPress(MagnetGesture& g, const PickView& view, const NsVoxelInfo* info, NsModel* filtered, NsModel* model,
                 int32_t x, int32_t y);
// A move while moving: both transforms translated by the offset from the press.
void magnetMove(MagnetGesture& g, const PickView& view, const NsVoxelInfo* info, int32_t x, int32_t y);
// The release: the last move, committed; the raw model loses the tracing iterations of the moved
// vertices.
NsError magnetRelease(MagnetGesture& g, const PickView& view, const NsVoxelInfo* info, NsModel* raw, int32_t x,
                      int32_t y);

// True from a press of the magnet tool that began moving vertices to its release: the gesture
// holds those vertices and their start positions, so nothing may change the model under it
// meanwhile (the keyboard's commands wait for the release).
bool magnetIsMoving();

// The magnet tool's row of the display window's tool table (press, move, release); a press on
// no vertex pans as the track tool does. The start-up installs it.
void installMagnetTool();
