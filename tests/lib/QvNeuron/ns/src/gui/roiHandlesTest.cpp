// The ROI handles of the 3-D view: their geometry and the handle a ray picks against a numpy
// transcription, and the ROI tool's drag through real pick rays of a perspective frame.

#include "lib/QvNeuron/ns/src/gui/nsroihandles.h"
#include "tests/lib/QvNeuron/ns/src/gui/threeDHostFake.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

NsVoxelInfo voxelSizes(float x, float y, float z)
{
    NsVoxelInfo info;
    const NsVector3f s = {x, y, z};
    ns_voxel_info_construct(&info, &s);
    return info;
}

NsBox3s roiBox(int16_t x1, int16_t y1, int16_t z1, int16_t x2, int16_t y2, int16_t z2)
{
    NsBox3s b;
    b.c1 = {x1, y1, z1, 0};
    b.c2 = {x2, y2, z2, 0};
    return b;
}

const char* const kHandlesPeer = R"PY(# Everything in one function, so the C++ tools see no top-level names here.
def main():

    import sys
    import numpy as np
    f = sys.stdin.read().split()
    roi = [int(v) for v in f[0:6]]
    dims = [int(v) for v in f[6:9]]
    size = np.array([float(v) for v in f[9:12]], dtype=np.float32)
    vals = [float(v) for v in f[12:]]
    mn = np.array(roi[0:3], dtype=np.float32) * size
    mx = (np.array(roi[3:6], dtype=np.float32) + 1) * size
    w, h, l = dims
    if w > h:
        big = 0 if w > l else 2
    else:
        big = 1 if h > l else 2
    u = np.float32(np.float32(dims[big]) * size[big] / np.float32(50))
    L = float(np.float32(0.5) * u + np.float32(2.75) * u)
    side = float(np.float32(1.25) * u + np.float32(1.25) * u)
    hw = 1.25 * float(u)
    mn = mn.astype(float); mx = mx.astype(float)
    c = (mn + mx) / 2
    axes, boxes = [], []   # boxes as (lo, hi)
    for a, sgn in ((2, -1), (2, 1), (1, -1), (1, 1), (0, -1), (0, 1)):
        face = mn[a] if sgn < 0 else mx[a]
        p0 = c.copy(); p0[a] = face
        p1 = p0.copy(); p1[a] = face + sgn * L
        lo = c - hw; hi = c + hw
        lo[a] = min(p0[a], p1[a]); hi[a] = max(p0[a], p1[a])
        axes.append((p0, p1)); boxes.append((lo, hi))
    first = 0 if l >= 2 else 2
    def slab(o, d, lo, hi):
        cand = [None] * 3
        inside = True
        for a in range(3):
            if o[a] < lo[a]: cand[a] = lo[a]; inside = False
            elif o[a] > hi[a]: cand[a] = hi[a]; inside = False
        if inside: return o
        t = [((cand[a] - o[a]) / d[a]) if (cand[a] is not None and abs(d[a]) > 1e-7) else -1.0 for a in range(3)]
        k = int(np.argmax(t))
        if t[k] < 0: return None
        p = o + t[k] * d
        p[k] = cand[k]
        for a in range(3):
            if a != k and (p[a] < lo[a] or p[a] > hi[a]): return None
        return p
    for i in range(0, len(vals), 6):
        o = np.array(vals[i:i+3]); d = np.array(vals[i+3:i+6])
        best, bd = -1, 1.7976931348623157e308
        for k in range(first, 6):
            p = slab(o, d, *boxes[k])
            if p is not None and np.linalg.norm(p - o) < bd:
                best, bd = k, np.linalg.norm(p - o)
        if best < 0:
            print(0); continue
        # nearest point of the axis line to the segment's line, by least squares
        a0, a1 = axes[best]; e = a1 - a0; q1 = o + 1000.0 * d
        A = np.array([e, -(q1 - o)]).T
        s, _ = np.linalg.lstsq(A, o - a0, rcond=None)[0]
        p = a0 + s * e
        print(1 << best, '%.12g %.12g %.12g' % tuple(p))

main()
)PY";

} // namespace

TEST(RoiHandles, UnitAndHandleSizesFollowTheLargestAxis)
{
    struct Case {
        int32_t w, h, l;
        float sx, sy, sz;
        uint32_t axis;
        float unit;
    } cases[] = {
        {200, 100, 40, 0.5f, 0.5f, 1.0f, 0, 2.0f},   // 200 x 0.5 / 50
        {64, 64, 10, 0.25f, 0.5f, 1.0f, 1, 0.64f},  // a tie of width and height takes the height
        {64, 32, 64, 1.0f, 1.0f, 2.0f, 2, 2.56f},   // width ties length: the later axis
        {30, 80, 80, 1.0f, 1.0f, 1.0f, 2, 1.6f},
    };
    for (const Case& k : cases) {
        const NsVoxelInfo info = voxelSizes(k.sx, k.sy, k.sz);
        const NsBox3s roi = roiBox(0, 0, 0, int16_t(k.w - 1), int16_t(k.h - 1), int16_t(k.l - 1));
        _RoiHandles h;
        oglRoiHandlesBuildDims(&h, OGL_ROI_ALL, &roi, k.w, k.h, k.l, &info, 0);
        EXPECT_EQ(h.largestAxis, k.axis) << k.w << 'x' << k.h << 'x' << k.l;
        EXPECT_FLOAT_EQ(h.unit, k.unit);
        EXPECT_FLOAT_EQ(h.handleWidth, 2.5f * k.unit);
        EXPECT_FLOAT_EQ(h.handleHeight, 2.5f * k.unit);
        EXPECT_FLOAT_EQ(h.handleLength, 3.25f * k.unit);
    }
    // The 200 x 100 x 40 volume: handles 5 um thick and 6.5 um long; the x-maximum axis starts on
    // the far side of the last voxel.
    const NsVoxelInfo info = voxelSizes(0.5f, 0.5f, 1.0f);
    const NsBox3s roi = roiBox(10, 20, 5, 109, 79, 24);
    _RoiHandles h;
    oglRoiHandlesBuildDims(&h, OGL_ROI_ALL, &roi, 200, 100, 40, &info, 8);
    EXPECT_FLOAT_EQ(h.handleWidth, 5.0f);
    EXPECT_FLOAT_EQ(h.handleLength, 6.5f);
    EXPECT_DOUBLE_EQ(h.axes[5][0].x, 55.0);
    EXPECT_DOUBLE_EQ(h.axes[5][1].x, 61.5);
    EXPECT_DOUBLE_EQ(h.axes[5][0].y, 25.0);
    EXPECT_DOUBLE_EQ(h.axes[5][0].z, 15.0);
    EXPECT_DOUBLE_EQ(h.boxes[5].O.x, 55.0);
    EXPECT_DOUBLE_EQ(h.boxes[5].O.y, 27.5);
    EXPECT_DOUBLE_EQ(h.boxes[5].width, 6.5);
    EXPECT_DOUBLE_EQ(h.boxes[0].O.z, 5.0);
    EXPECT_DOUBLE_EQ(h.boxes[0].length, 6.5);
    EXPECT_EQ(h.highlighted, 8u);
    EXPECT_FLOAT_EQ(h.centerXZ[1], 15.0f);
}

TEST(RoiHandles, OnlyTheMaskedHandlesAndNoZHandlesOnASingleSlice)
{
    const NsVoxelInfo info = voxelSizes(1, 1, 1);
    const NsBox3s roi = roiBox(0, 0, 0, 49, 49, 0);
    _RoiHandles h;
    oglRoiHandlesBuildDims(&h, OGL_ROI_ALL, &roi, 50, 50, 1, &info, 0);
    EXPECT_EQ(h.boxes[0].width, 0.0);
    EXPECT_EQ(h.boxes[1].width, 0.0);
    EXPECT_GT(h.boxes[2].width, 0.0);
    // A ray straight down onto the middle of the ROI would meet the z-maximum handle of a stack.
    const NsRay3d down = {{25, 25, 100}, {0, 0, -1}};
    const NsSegment3d seg = {{25.3, 25.1, 100}, {25.3, 25.4, -900}};
    EXPECT_EQ(oglRoiPickHandleRay(&h, &down, &seg, nullptr), 0);

    oglRoiHandlesBuildDims(&h, OGL_ROI_X_MAX, &roi, 50, 50, 1, &info, 0);
    EXPECT_EQ(h.boxes[2].width, 0.0);
    EXPECT_GT(h.boxes[5].width, 0.0);
}

TEST(RoiHandles, RaysPickTheHandleNumpyPicksWithTheSameNearestAxisPoint)
{
    const int16_t r[6] = {12, 8, 3, 90, 70, 30};
    const int32_t dims[3] = {128, 96, 40};
    const float size[3] = {0.4f, 0.4f, 1.2f};
    const NsVoxelInfo info = voxelSizes(size[0], size[1], size[2]);
    const NsBox3s roi = roiBox(r[0], r[1], r[2], r[3], r[4], r[5]);
    _RoiHandles h;
    oglRoiHandlesBuildDims(&h, OGL_ROI_ALL, &roi, dims[0], dims[1], dims[2], &info, 0);

    // Rays from around the box aimed near the handle centres, so most meet one or two handles.
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<NsRay3d> rays;
    for (int i = 0; i < 300; ++i) {
        const int k = i % 6;
        const NsPoint3d target = {(h.axes[k][0].x + h.axes[k][1].x) / 2 + 1.6 * unit(rng),
                                  (h.axes[k][0].y + h.axes[k][1].y) / 2 + 1.6 * unit(rng),
                                  (h.axes[k][0].z + h.axes[k][1].z) / 2 + 1.6 * unit(rng)};
        const NsPoint3d from = {25 + 120 * unit(rng), 20 + 120 * unit(rng), 20 + 120 * unit(rng)};
        NsVector3d d = {target.x - from.x, target.y - from.y, target.z - from.z};
        const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = {d.x / n, d.y / n, d.z / n};
        rays.push_back({from, d});
    }
    std::ostringstream in;
    in.precision(17);
    for (int16_t v : r)
        in << v << ' ';
    for (int32_t v : dims)
        in << v << ' ';
    for (float v : size)
        in << v << ' ';
    for (const NsRay3d& ray : rays)
        in << ray.O.x << ' ' << ray.O.y << ' ' << ray.O.z << ' ' << ray.D.x << ' ' << ray.D.y << ' ' << ray.D.z << ' ';
    std::string out;
    ASSERT_TRUE(runPythonScript(kHandlesPeer, in.str(), "", &out)) << out;
    std::istringstream lines(out);
    int hits = 0;
    for (const NsRay3d& ray : rays) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream f(line);
        uint32_t bit = 0;
        f >> bit;
        const NsSegment3d seg = {ray.O, {ray.O.x + 1000 * ray.D.x, ray.O.y + 1000 * ray.D.y, ray.O.z + 1000 * ray.D.z}};
        NsPoint3d p = {0, 0, 0};
        EXPECT_EQ(oglRoiPickHandleRay(&h, &ray, &seg, &p), bit) << line;
        if (bit) {
            ++hits;
            double x, y, z;
            f >> x >> y >> z;
            EXPECT_NEAR(p.x, x, 1e-6);
            EXPECT_NEAR(p.y, y, 1e-6);
            EXPECT_NEAR(p.z, z, 1e-6);
        }
    }
    EXPECT_GT(hits, 150);
}

TEST(RoiHandles, ARayThroughTwoHandlesPicksTheOneItEntersFirst)
{
    const NsVoxelInfo info = voxelSizes(1, 1, 1);
    const NsBox3s roi = roiBox(0, 0, 0, 9, 9, 9);
    _RoiHandles h;
    oglRoiHandlesBuildDims(&h, OGL_ROI_ALL, &roi, 50, 50, 50, &info, 0);
    // Along x through the centre: from +x the x-maximum handle comes first, from -x the minimum.
    const NsSegment3d seg = {{200, 5, 5.2}, {-200, 5.3, 5}};
    NsRay3d fromRight = {{200, 5, 5}, {-1, 0.0, 0.0}}, fromLeft = {{-200, 5, 5}, {1, 0, 0}};
    EXPECT_EQ(oglRoiPickHandleRay(&h, &fromRight, &seg, nullptr), OGL_ROI_X_MAX);
    EXPECT_EQ(oglRoiPickHandleRay(&h, &fromLeft, &seg, nullptr), OGL_ROI_X_MIN);
}

// The fault: a pick segment parallel to the handle's axis made the nearest-point formula divide
// 0 by 0, and the drag then moved the face to NaN. Such a pick finds no handle.
TEST(RoiHandles, ParallelPickSegmentPicksNothing)
{
    const NsVoxelInfo info = voxelSizes(1, 1, 1);
    const NsBox3s roi = roiBox(0, 0, 0, 19, 19, 19);
    _RoiHandles h;
    oglRoiHandlesBuildDims(&h, OGL_ROI_ALL, &roi, 20, 20, 20, &info, 0);
    // Straight down the z-maximum handle's axis.
    const NsRay3d ray = {{10, 10, 500}, {0, 0, -1}};
    const NsSegment3d seg = {{10, 10, 500}, {10, 10, -500}};
    NsPoint3d p = {7, 7, 7};
    EXPECT_EQ(oglRoiPickHandleRay(&h, &ray, &seg, &p), 0);
    EXPECT_EQ(oglRoiPickHandleRay(&h, &ray, &seg, nullptr), 0);
    EXPECT_EQ(p.x, 7.0);
    // Slightly off the axis the same handle is picked, with a finite point.
    const NsSegment3d tilted = {{10, 10, 500}, {10.5, 10.2, -500}};
    const NsRay3d tiltedRay = {{10, 10, 500}, {0.0005, 0.0002, -0.99999985}};
    EXPECT_EQ(oglRoiPickHandleRay(&h, &tiltedRay, &tilted, &p), OGL_ROI_Z_MAX);
    EXPECT_TRUE(std::isfinite(p.z));
}

namespace {

// Presses at the handle's outer end in the window and drags to the window pixel of `to`.
void dragHandle(ThreeDScene& scene, const _RoiHandles& h, int index, NsPoint3d to)
{
    int32_t x, y, tx, ty;
    const NsPoint3d mid = {(h.axes[index][0].x + h.axes[index][1].x) / 2, (h.axes[index][0].y + h.axes[index][1].y) / 2,
                           (h.axes[index][0].z + h.axes[index][1].z) / 2};
    ASSERT_TRUE(scene.pixelOf(mid, &x, &y));
    ASSERT_TRUE(scene.pixelOf(to, &tx, &ty));
    oglWindowProc(&scene.record, 512, 0, oglPos(x, y));
    ASSERT_EQ(scene.record.roiHit, OGL_ROI_HIT_HANDLE);
    oglWindowProc(&scene.record, 513, 1, oglPos(x, y));
    ASSERT_EQ(scene.record.pressed, 1);
    for (int s = 1; s <= 8; ++s)
        oglWindowProc(&scene.record, 512, 1, oglPos(x + (tx - x) * s / 8, y + (ty - y) * s / 8));
}

} // namespace

TEST(RoiTool, TheXMaximumFaceStopsAtTheImageBorderAndAtTheOppositeFace)
{
    FakeThreeDHost host(100, 80, 30, 1, 1, 1);
    host.box = roiBox(20, 20, 5, 60, 60, 25);
    ThreeDScene scene(&host, 800, 600, {50, 40, 15}, 260);
    oglWindowProc(&scene.record, 1027, 0, 6);
    EXPECT_EQ(scene.record.roiCursors[8], OGL_CURSOR_MOVE);
    ASSERT_FALSE(host.cursors.empty());
    EXPECT_EQ(host.cursors.back(), OGL_CURSOR_ARROW);

    _RoiHandles h;
    oglRoiHandlesBuild(&h, OGL_ROI_ALL, &host.box, &host.image, &host.info, 0);
    dragHandle(scene, h, 5, {160, 40, 15});
    EXPECT_EQ(host.flag, OGL_ROI_X_MAX);
    EXPECT_EQ(host.box.c2.x, 99);
    EXPECT_EQ(host.cursors.back(), OGL_CURSOR_MOVE);
    EXPECT_EQ(scene.record.interacting, 1);
    oglWindowProc(&scene.record, 514, 0, 0);
    EXPECT_EQ(host.flag, 0u);
    EXPECT_EQ(scene.record.pressed, 0);
    EXPECT_EQ(scene.record.interacting, 0);
    EXPECT_GT(host.redrawsDisplay, 0);

    oglRoiHandlesBuild(&h, OGL_ROI_ALL, &host.box, &host.image, &host.info, 0);
    dragHandle(scene, h, 5, {-40, 40, 15});
    EXPECT_EQ(host.box.c2.x, host.box.c1.x);
    EXPECT_EQ(host.box.c1.x, 20);
    oglWindowProc(&scene.record, 514, 0, 0);

    // A short drag of the x-minimum handle from its middle (20 - 3.25) to x = 10 moves the face
    // by 6.75 um, to voxel 13 give or take the window pixels (0.36 um here) at both ends.
    host.box = roiBox(20, 20, 5, 60, 60, 25);
    oglRoiHandlesBuild(&h, OGL_ROI_ALL, &host.box, &host.image, &host.info, 0);
    dragHandle(scene, h, 4, {10, 40, 15});
    EXPECT_NEAR(host.box.c1.x, 13.25, 0.9);
    EXPECT_EQ(host.box.c2.x, 60);
    oglWindowProc(&scene.record, 514, 0, 0);
}

TEST(RoiTool, AZFaceDraggedWhileTheDisplayShowsXYLeavesTheDisplayAlone)
{
    FakeThreeDHost host(100, 80, 30, 1, 1, 1);
    host.box = roiBox(20, 20, 5, 60, 60, 25);
    host.plane = 0;
    ThreeDScene scene(&host, 800, 600, {50, 40, 15}, 260);
    // Seen from the side, so the z axis runs across the window.
    ns_gl_camera_begin(&scene.record.camera, nullptr, 0, 0);
    ns_gl_camera_motion(&scene.record.camera, 900, 0);
    ns_gl_camera_end(&scene.record.camera);
    scene.frame({50, 40, 15}, 260);
    oglWindowProc(&scene.record, 1027, 0, 6);
    _RoiHandles h;
    oglRoiHandlesBuild(&h, OGL_ROI_ALL, &host.box, &host.image, &host.info, 0);
    dragHandle(scene, h, 1, {50, 40, 20});
    EXPECT_LT(host.box.c2.z, 25);
    EXPECT_GE(host.box.c2.z, host.box.c1.z);
    EXPECT_GT(host.redraws3d, 0);
    EXPECT_EQ(host.redrawsDisplay, 0);
    // The same face with the display in the ZY view redraws it.
    host.plane = 1;
    dragHandle(scene, h, 1, {50, 40, 12});
    EXPECT_GT(host.redrawsDisplay, 0);
    oglWindowProc(&scene.record, 514, 0, 0);
}

TEST(RoiTool, APressAwayFromTheHandlesStartsNothingButHoldsTheDrag)
{
    FakeThreeDHost host(100, 80, 30, 1, 1, 1);
    ThreeDScene scene(&host, 800, 600, {50, 40, 15}, 260);
    oglWindowProc(&scene.record, 1027, 0, 6);
    oglWindowProc(&scene.record, 512, 0, oglPos(3, 3));
    EXPECT_EQ(scene.record.roiHit, OGL_ROI_HIT_NONE);
    const NsBox3s before = host.box;
    oglWindowProc(&scene.record, 513, 1, oglPos(3, 3));
    EXPECT_EQ(scene.record.pressed, 0);
    EXPECT_EQ(scene.record.dragging, 1);
    EXPECT_EQ(scene.record.captured, 1);
    oglWindowProc(&scene.record, 512, 1, oglPos(300, 300));
    EXPECT_EQ(std::memcmp(&before, &host.box, sizeof before), 0);
    oglWindowProc(&scene.record, 514, 0, oglPos(300, 300));
    EXPECT_EQ(scene.record.dragging, 0);
    EXPECT_EQ(scene.record.captured, 0);
}

TEST(RoiTool, MotionThatMovesTheAxisPointByNothingOnlyAdvancesThePoints)
{
    FakeThreeDHost host(100, 80, 30, 1, 1, 1);
    host.box = roiBox(20, 20, 5, 60, 60, 25);
    // The eye level with the y-maximum handle: every ray of the centre row lies in the plane
    // y = 63, which the handle's axis (along y) crosses at one point.
    ThreeDScene scene(&host, 800, 600, {50, 63, 15}, 260);
    oglWindowProc(&scene.record, 1027, 0, 6);
    int32_t x, y;
    ASSERT_TRUE(scene.pixelOf({40.5, 63, 15.5}, &x, &y));
    ASSERT_EQ(y, 299);
    oglWindowProc(&scene.record, 512, 0, oglPos(x, y));
    oglWindowProc(&scene.record, 513, 1, oglPos(x, y));
    ASSERT_EQ(scene.record.pressed, 1);
    ASSERT_EQ(host.flag, OGL_ROI_Y_MAX);
    EXPECT_NEAR(scene.record.point1.y, 63.0, 1e-9);
    const int readouts = host.readouts;
    oglWindowProc(&scene.record, 512, 1, oglPos(x + 25, y));
    EXPECT_EQ(host.readouts, readouts);
    EXPECT_EQ(scene.record.roiChanged, 0);
    EXPECT_EQ(scene.record.pressPoint[0], x + 25);
    EXPECT_EQ(host.box.c2.y, 60);
    // Up the window the axis point follows, and the face with it.
    oglWindowProc(&scene.record, 512, 1, oglPos(x + 25, y - 40));
    EXPECT_EQ(scene.record.roiChanged, 1);
    EXPECT_GT(host.box.c2.y, 60);
    oglWindowProc(&scene.record, 514, 0, oglPos(x + 25, y - 40));
    EXPECT_EQ(scene.record.roiChanged, 0);
}
