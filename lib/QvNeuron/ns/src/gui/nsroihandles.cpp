#include "lib/QvNeuron/ns/src/gui/nsroihandles.h"

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct HandleRow {
    uint32_t bit;
    int32_t axis;
    bool maximum; // moves the maximum corner's coordinate
};

const HandleRow kHandles[6] = {
    {OGL_ROI_Z_MIN, 2, false}, {OGL_ROI_Z_MAX, 2, true}, {OGL_ROI_Y_MIN, 1, false},
    {OGL_ROI_Y_MAX, 1, true},  {OGL_ROI_X_MIN, 0, false}, {OGL_ROI_X_MAX, 0, true},
};

int16_t* roiCoordinate(NsBox3s* roi, int32_t axis, bool maximum)
{
    NsPoint3s& c = maximum ? roi->c2 : roi->c1;
    return axis == 0 ? &c.x : axis == 1 ? &c.y : &c.z;
}

int16_t roiValue(const NsBox3s* roi, int32_t axis, bool maximum)
{
    const NsPoint3s& c = maximum ? roi->c2 : roi->c1;
    return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
}

// The nearest point of a handle's axis line to the segment's line; false for parallel lines.
bool nearestOnAxis(const _RoiHandles* h, int32_t index, const NsSegment3d* segment, NsPoint3d* out)
{
    const NsLine3d axis = {h->axes[index][0], h->axes[index][1]};
    const NsLine3d pick = {segment->P1, segment->P2};
    NsLine3d closest;
    if (!ns_lines_closest_points(&axis, &pick, &closest))
        return false;
    *out = closest.P1;
    return true;
}

double component(const NsPoint3d& p, int32_t axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// What the ROI tool reads of the workspace; empty without a workspace or volume.
struct RoiWorkspace {
    NsBox3s* roi;
    const NsImage* volume;
    const NsVoxelInfo* info;
    explicit operator bool() const { return roi && volume && info; }
};

RoiWorkspace roiWorkspace()
{
    NsThreeDHost& host = oglHost();
    return {host.roi(), host.volume(), host.voxelInfo()};
}

} // namespace

int32_t oglRoiHandleIndex(uint32_t bit)
{
    for (int32_t i = 0; i < 6; ++i)
        if (kHandles[i].bit == bit)
            return i;
    return -1;
}

void oglRoiHandlesBuildDims(_RoiHandles* h, uint32_t mask, const NsBox3s* roi, int32_t width, int32_t height,
                            int32_t length, const NsVoxelInfo* info, uint32_t highlighted)
{
    std::memset(static_cast<void*>(h), 0, sizeof *h);
    auto s = [info](int axis, float v) { return ns_voxel_info_scale_axis(info, axis, v); };
    h->min[0] = s(0, roi->c1.x);
    h->min[1] = s(1, roi->c1.y);
    h->min[2] = s(2, roi->c1.z);
    h->max[0] = s(0, float(roi->c2.x + 1));
    h->max[1] = s(1, float(roi->c2.y + 1));
    h->max[2] = s(2, float(roi->c2.z + 1));
    h->imageWidth = width;
    h->imageHeight = height;
    h->imageLength = length;
    // Ties go to the later axis.
    if (width > height)
        h->largestAxis = width > length ? 0 : 2;
    else
        h->largestAxis = height > length ? 1 : 2;
    const int32_t dims[3] = {width, height, length};
    const float u = s(int(h->largestAxis), float(dims[h->largestAxis])) / 50.0f;
    h->unit = u;
    h->handleWidth = h->handleHeight = 1.25f * u + 1.25f * u;
    h->handleLength = 0.5f * u + 2.75f * u;

    const double cx = (double(h->min[0]) + h->max[0]) / 2, cy = (double(h->min[1]) + h->max[1]) / 2,
                 cz = (double(h->min[2]) + h->max[2]) / 2;
    const double L = h->handleLength, hw = 1.25 * double(u), side = h->handleWidth;
    const double mn[3] = {h->min[0], h->min[1], h->min[2]}, mx[3] = {h->max[0], h->max[1], h->max[2]};
    h->centerXY[0] = float(cx), h->centerXY[1] = float(cy);
    h->centerXZ[0] = float(cx), h->centerXZ[1] = float(cz);
    h->centerYZ[0] = float(cy), h->centerYZ[1] = float(cz);
    auto axis = [h](int i, double x0, double y0, double z0, double x1, double y1, double z1) {
        h->axes[i][0] = {x0, y0, z0};
        h->axes[i][1] = {x1, y1, z1};
    };
    const bool zHandles = length >= 2;
    if (zHandles && (mask & OGL_ROI_Z_MIN)) {
        axis(0, cx, cy, mn[2], cx, cy, mn[2] - L);
        ns_aabbox3d_set(&h->boxes[0], cx - hw, cy + hw, mn[2], side, side, L);
    }
    if (zHandles && (mask & OGL_ROI_Z_MAX)) {
        axis(1, cx, cy, mx[2], cx, cy, mx[2] + L);
        ns_aabbox3d_set(&h->boxes[1], cx - hw, cy + hw, mx[2] + L, side, side, L);
    }
    if (mask & OGL_ROI_Y_MIN) {
        axis(2, cx, mn[1], cz, cx, mn[1] - L, cz);
        ns_aabbox3d_set(&h->boxes[2], cx - hw, mn[1], cz + hw, side, L, side);
    }
    if (mask & OGL_ROI_Y_MAX) {
        axis(3, cx, mx[1], cz, cx, mx[1] + L, cz);
        ns_aabbox3d_set(&h->boxes[3], cx - hw, mx[1] + L, cz + hw, side, L, side);
    }
    if (mask & OGL_ROI_X_MIN) {
        axis(4, mn[0], cy, cz, mn[0] - L, cy, cz);
        ns_aabbox3d_set(&h->boxes[4], mn[0] - L, cy + hw, cz + hw, L, side, side);
    }
    if (mask & OGL_ROI_X_MAX) {
        axis(5, mx[0], cy, cz, mx[0] + L, cy, cz);
        ns_aabbox3d_set(&h->boxes[5], mx[0], cy + hw, cz + hw, L, side, side);
    }
    h->highlighted = highlighted;
}

void oglRoiHandlesBuild(_RoiHandles* h, uint32_t mask, const NsBox3s* roi, const NsImage* volume,
                        const NsVoxelInfo* info, uint32_t highlighted)
{
    oglRoiHandlesBuildDims(h, mask, roi, int32_t(ns_image_width(volume)), int32_t(ns_image_height(volume)),
                           int32_t(ns_image_length(volume)), info, highlighted);
}

uint16_t oglRoiPickHandleRay(const _RoiHandles* h, const NsRay3d* ray, const NsSegment3d* segment, NsPoint3d* out)
{
    int32_t best = -1;
    double bestDistance = 1.7976931348623157e308;
    for (int32_t i = h->imageLength >= 2 ? 0 : 2; i < 6; ++i) {
        NsPoint3d entry;
        if (!ns_ray3d_intersects_aabbox3d(ray, &h->boxes[i], &entry))
            continue;
        const double d = std::sqrt((entry.x - ray->O.x) * (entry.x - ray->O.x) +
                                   (entry.y - ray->O.y) * (entry.y - ray->O.y) +
                                   (entry.z - ray->O.z) * (entry.z - ray->O.z));
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0)
        return 0;
    NsPoint3d nearest;
    if (!nearestOnAxis(h, best, segment, &nearest))
        return 0;
    if (out)
        *out = nearest;
    return uint16_t(kHandles[best].bit);
}

uint16_t oglRoiPickHandle(NsPoint3d* out)
{
    _OpenGLWindow* r = oglState().current;
    const RoiWorkspace w = roiWorkspace();
    if (!r || !w)
        return 0;
    _RoiHandles h;
    oglRoiHandlesBuild(&h, OGL_ROI_ALL, w.roi, w.volume, w.info, oglHost().threeDFlag());
    return oglRoiPickHandleRay(&h, &r->ray, &r->segment, out);
}

void oglRoiEnter(void* window)
{
    _OpenGLWindow* r = oglState().current;
    if (!r)
        return;
    r->roiCursors[OGL_ROI_HIT_HANDLE] = OGL_CURSOR_MOVE;
    r->roiCursors[OGL_ROI_HIT_NONE] = OGL_CURSOR_ARROW;
    r->roiCursors[10] = OGL_CURSOR_CROSS;
    oglHost().setCursorId(window, r->roiCursors[OGL_ROI_HIT_NONE]);
    r->roiHit = OGL_ROI_HIT_NONE;
}

void oglRoiMove(void* window, int32_t x, int32_t y)
{
    _OpenGLWindow* r = oglState().current;
    NsThreeDHost& host = oglHost();
    if (!r)
        return;
    if (!r->pressed) {
        const int32_t state =
            (oglRecordRayFromPoint(r, x, y) && oglRoiPickHandle(nullptr) != 0) ? OGL_ROI_HIT_HANDLE : OGL_ROI_HIT_NONE;
        if (state != r->roiHit) {
            r->roiHit = state;
            host.setCursorId(window, r->roiCursors[state]);
        }
        return;
    }
    if (r->roiHit == OGL_ROI_HIT_NONE)
        return;
    if (r->dragging)
        r->interacting = 1;
    r->releasePoint[0] = x;
    r->releasePoint[1] = y;
    const RoiWorkspace w = roiWorkspace();
    const uint32_t bit = host.threeDFlag();
    if (w && r->roiCoordinate && r->roiHandle >= 0 && r->roiHandle < 6 && oglRecordRayFromPoint(r, x, y)) {
        _RoiHandles h;
        oglRoiHandlesBuild(&h, bit, w.roi, w.volume, w.info, bit);
        // Parallel to the axis there is no nearest point: the face stays where it is.
        NsPoint3d p2 = r->point1;
        if (nearestOnAxis(&h, r->roiHandle, &r->segment, &p2))
            r->point2 = p2;
        else
            r->point2 = r->point1;
        const double d = component(r->point2, r->roiAxis) - component(r->point1, r->roiAxis);
        if (std::fabs(d) > 1e-7) {
            r->roiPosition += d;
            int32_t v;
            if (r->roiPosition < r->roiMin)
                v = r->roiMinVoxel;
            else if (r->roiPosition > r->roiMax)
                v = r->roiMaxVoxel;
            else
                v = ns_voxel_info_client_to_index(w.info, r->roiAxis, float(r->roiPosition));
            *r->roiCoordinate = int16_t(std::clamp(v, r->roiMinVoxel, r->roiMaxVoxel));
            r->roiChanged = 1;
            host.displayClampSliceToRoi();
            host.displayClampSeedToBox();
            host.displayRoiReadout();
            host.mainRedrawThreeD();
            // A face moved along the display's depth axis leaves its picture as it was.
            const int32_t plane = host.displayViewPlane();
            const bool depthFace = (plane == 0 && (bit & (OGL_ROI_Z_MIN | OGL_ROI_Z_MAX))) ||
                                   (plane == 1 && (bit & (OGL_ROI_X_MIN | OGL_ROI_X_MAX))) ||
                                   (plane == 2 && (bit & (OGL_ROI_Y_MIN | OGL_ROI_Y_MAX)));
            if (!depthFace)
                host.mainRedrawDisplay();
        }
    }
    r->point1 = r->point2;
    r->pressPoint[0] = r->releasePoint[0];
    r->pressPoint[1] = r->releasePoint[1];
}

void oglRoiDown(void*, int32_t x, int32_t y)
{
    _OpenGLWindow* r = oglState().current;
    NsThreeDHost& host = oglHost();
    if (!r)
        return;
    r->dragging = 1;
    r->interacting = 0;
    r->captured = 1;
    r->roiChanged = 0;
    if (r->roiHit == OGL_ROI_HIT_NONE)
        return;
    const RoiWorkspace w = roiWorkspace();
    if (!w || !oglRecordRayFromPoint(r, x, y))
        return;
    NsBox3s* roi = w.roi;
    const NsImage* volume = w.volume;
    const NsVoxelInfo* info = w.info;
    const uint32_t bit = oglRoiPickHandle(&r->point1);
    if (bit == 0)
        return;
    r->point2 = r->point1;
    host.setThreeDFlag(bit);
    const int32_t index = oglRoiHandleIndex(bit);
    const HandleRow& row = kHandles[index];
    r->roiHandle = index;
    r->roiAxis = row.axis;
    r->roiCoordinate = roiCoordinate(roi, row.axis, row.maximum);
    const int32_t dims[3] = {int32_t(ns_image_width(volume)), int32_t(ns_image_height(volume)),
                             int32_t(ns_image_length(volume))};
    if (row.maximum) {
        r->roiMinVoxel = roiValue(roi, row.axis, false);
        r->roiMaxVoxel = dims[row.axis] - 1;
    } else {
        r->roiMinVoxel = 0;
        r->roiMaxVoxel = roiValue(roi, row.axis, true);
    }
    r->roiPosition = ns_voxel_info_index_to_client(*r->roiCoordinate, info, row.axis);
    r->roiMin = ns_voxel_info_index_to_client(r->roiMinVoxel, info, row.axis);
    r->roiMax = ns_voxel_info_index_to_client(r->roiMaxVoxel, info, row.axis);
    r->pressPoint[0] = r->releasePoint[0] = x;
    r->pressPoint[1] = r->releasePoint[1] = y;
    r->pressed = 1;
    host.mainRedrawThreeD();
}

void oglRoiUp()
{
    _OpenGLWindow* r = oglState().current;
    NsThreeDHost& host = oglHost();
    if (!r)
        return;
    r->dragging = 0;
    r->interacting = 0;
    r->captured = 0;
    r->pressed = 0;
    host.setThreeDFlag(0);
    if (r->roiHit != OGL_ROI_HIT_NONE)
        host.mainRedrawThreeD();
    if (r->roiChanged)
        host.mainRedrawDisplay();
    r->roiChanged = 0;
}
