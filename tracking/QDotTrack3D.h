#pragma once
// The 3-D trajectory view without a display: which trajectories it lists and draws, the texts
// and order of its list, where each point stands in the scene (x and y the image plane, the
// frame the depth), the ball geometry, picking a chunk along the mouse's ray, and the wheel
// zoom about the current chunk. The GL window draws what these give.

#include "core/geometry.h"
#include "sequence/core/QDotTrajectories.h"
#include "tracking/QDotBrowser.h"
#include "view3d/view3dGeometry.h"

#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// Whether the view shows trajectory s: verified ones with "show verified" on and unverified ones
// with "show unverified" on; in single mode only the current one, every verified one counting as
// shown (an unverified current one still needs "show unverified").
bool qdot3DShows(const QDotTrackerT& tracker, int64_t s);
// The rows of the trajectories the view shows (trajectory, chunk and point rows).
std::vector<QDotBrowserRow> qdot3DListedRows(const QDotTrackerT& tracker);

// The list's outline: (row id, parent id) of every listed row (children only of expanded
// trajectories and chunks), in order; and the overlap message ("Z pos overlaps in 3,7" when
// verified trajectories hold two points of one frame, else empty). Sets each chunk's overlap
// flag of those trajectories.
struct QDot3DOutline {
    std::vector<std::pair<int64_t, int64_t>> items;
    QString message;
};
QDot3DOutline qdot3DOutline(QDotTrackerT& tracker, const std::vector<QDotBrowserRow>& rows);

// Column texts of the list: 1002 label ("garbage", trajectory or chunk number, a point's frame),
// 1005 D ("%.5f", none for the garbage), 1006 synaptic ratio in percent (with synapse data
// only); false for the columns the common list fills.
bool qdot3DItemText(const QDotTrackerT& tracker, const QDotBrowserRow& row, int column, QString* text);
// Order of two rows: the garbage trajectory last; 1006 by synaptic ratio (by position without
// synapse data); other columns as the common list.
double qdot3DCompare(const QDotTrackerT& tracker, const QDotBrowserT& base, int64_t a, int64_t b, int column);

// The scene of the view: pixel x and y through the 3-D view's placement of the frame, the frame
// index into a depth of 1.6 units centred on zc.
struct QDot3DScene {
    view3d::AxisMapping x, y;
    double zc = 0;
    int64_t frames = 1;
    int64_t voxels = 0;   // width x height x frames of the image

    // The scene of a frame of w x h pixels (the pixels its points are given in) and `frames`
    // frames.
    static QDot3DScene of(int w, int h, int64_t frames);
    std::array<double, 3> position(const CoordT& c) const;
    double depth(double frame) const { return frame * 1.6 / double(frames > 0 ? frames : 1) + zc - 0.8; }
    // Ball radius: 1.5 x half a pixel, a whole pixel while picking.
    double radius(bool picking) const;
    // Sides of the ball: 10, or 7 from 25,000,001 voxels on.
    int sides() const { return voxels < 25000001 ? 10 : 7; }
};

// One ball as a triangle strip of `sides` longitude bands, each 2 (sides + 1) vertices from the
// pole (0, 0, r) to (0, 0, -r); the vertices are their own normals.
std::vector<std::array<float, 3>> qdotBallStrip(double r, int sides);

// The chunk whose ball the ray under the mouse meets first: (trajectory, chunk), (-1, -1) for
// none. `mvp` is projection x model-view, (mx, my) the mouse in view points with y upwards in a
// view of w x h. Hidden trajectories are not hit.
std::pair<int32_t, int32_t> qdot3DPick(const QDotTrackerT& tracker, const QDot3DScene& scene,
                                       const view3d::Mat4& mvp, double mx, double my, double w, double h);
// The inverse of a matrix; false when it is singular.
bool qdotInvert(const view3d::Mat4& m, view3d::Mat4* inverse);

// The wheel zoom about the first point of the current chunk (else of the first chunk of the
// current trajectory): eye and look-at point scaled about it by 1 + 0.1 delta. The camera is in
// micrometres, `micronsPerUnit` of them to a scene unit. False when there is no anchor (the view
// then does what it does without a trajectory).
bool qdot3DZoom(const QDotTrackerT& tracker, const QDot3DScene& scene, double delta, double micronsPerUnit,
                float eye[3], float lookAt[3]);
