#pragma once
// Editing the quantum-dot trajectories on the image with the mouse and the arrow keys: a click
// selects the trajectory with a point within 3 pixels, dragging the selected point moves it, a
// drag elsewhere draws a lasso that gathers the chunks of unverified trajectories it touches
// into a new verified trajectory (its outline stays on the image until the next lasso or the
// 3-D view's filters change), and with point entry on the left and right arrows add the
// mouse position to the current chunk. Positions are trajectory pixels (binning applied), so
// the editing needs no display.

#include "core/geometry.h"
#include "sequence/core/QDotTrajectories.h"

#include <cstdint>
#include <functional>
#include <vector>

// An empty trajectory (or chunk) at the end of the tracker's list (of the trajectory's chunks).
spotT& qdotAppendSpot(QDotTrackerT& tracker);
segmentT& qdotAppendSegment(spotT& spot);

// Whether p lies inside the closed path through `path` (even-odd rule; edges count as inside
// on one side only, so a point on the border of two adjacent paths is in exactly one).
bool qdotInsidePath(const std::vector<std::array<double, 2>>& path, double x, double y);

// A selection of one of the trajectory lists: trajectory, chunk (of the trajectory's location
// runs when it has any, else of its chunks) and point in it; -1 none.
struct QDotEditSelection {
    int32_t* spot = nullptr;
    int32_t* segment = nullptr;
    int32_t* point = nullptr;
    bool valid() const { return spot && segment && point; }
};

// What an edit acts on: the tracker, the 2-D drawer's selection when the drawer is open (else
// none), the current frame and the redraws.
struct QDotEditContext {
    QDotTrackerT* tracker = nullptr;
    QDotEditSelection drawer;
    int64_t frame = 0;
    // The derived values and both lists again (the tracker's refresh).
    std::function<void()> refresh;
    std::function<void()> redisplay;
    // The lists show the selection again (after it changed).
    std::function<void()> selected;
};

// The selection the edits follow: the drawer's while the tracker has synapse data and the drawer
// is open, else the 3-D view's.
QDotEditSelection qdotEditSelection(QDotEditContext& ctx);
// The selected point itself, in the trajectory's chunks (a point of a location run is found by
// its frame and position); null when none.
CoordT* qdotSelectedPoint(QDotEditContext& ctx);

// The trajectory with a point within 3.0 pixels of p: the drawer's rows first (when the drawer is
// open), then the rows the 3-D view lists; -1 when none. `fromDrawer` says which list it was.
int32_t qdotSpotAt(QDotEditContext& ctx, double x, double y, bool* fromDrawer);

class QDotTrackEditor {
public:
    // A mouse-down at p; `onMarker`: the mouse is over the selected point's marker. True (the
    // ROIs are not edited while the image has a tracker).
    bool mouseDown(QDotEditContext& ctx, vec2<double> p, bool onMarker);
    // True while an interaction runs.
    bool mouseDragged(QDotEditContext& ctx, vec2<double> p);
    bool mouseUp(QDotEditContext& ctx);
    bool active() const { return active_; }
    bool pointGrabbed() const { return grabbed_; }

private:
    bool active_ = false;
    bool lassoStarted_ = false;
    bool grabbed_ = false;
    vec2<double> down_{0, 0}, last_{0, 0};
};

// Point entry with an arrow key at p (trajectory pixels): appended to the current chunk, or to
// a new chunk of a new trajectory when there is none; that chunk becomes the selection's. The
// caller makes the tracker first when the image has none. False when p lies outside the frame
// (0 .. width, 0 .. height).
bool qdotAddPointAt(QDotEditContext& ctx, double x, double y, double width, double height);
