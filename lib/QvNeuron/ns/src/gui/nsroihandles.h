#pragma once
// The six handles of the ROI box in the 3-D view, one on the centre of each face pointing
// outward, in micrometres; picking a handle with the mouse ray and dragging its face along its
// axis (the ROI tool). Geometry and hit tests are double-precision arithmetic outside OpenGL.

#include "lib/QvNeuron/ns/src/gui/nsinteractor.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"

#include <cstdint>

struct NsImage;
struct NsVoxelInfo;

// Handle bits, in handle order: z minimum, z maximum, y minimum, y maximum, x minimum, x maximum.
enum : uint32_t {
    OGL_ROI_Z_MIN = 1,
    OGL_ROI_Z_MAX = 2,
    OGL_ROI_Y_MIN = 4,
    OGL_ROI_Y_MAX = 8,
    OGL_ROI_X_MIN = 16,
    OGL_ROI_X_MAX = 32,
    OGL_ROI_ALL = 65535,
};

struct _RoiHandles {
    float min[3], max[3]; // ROI corners; max is the far side of the last voxel
    float centerXY[2], centerXZ[2], centerYZ[2];
    float handleWidth, handleHeight, handleLength;
    float unit; // the image's extent along its largest axis / 50
    int32_t imageWidth, imageHeight, imageLength;
    uint32_t largestAxis;
    NsAABBox3d boxes[6];
    NsPoint3d axes[6][2]; // from the face centre outward over handleLength
    uint32_t highlighted;
};

// Fills the handles of the ROI (voxel corners, maxima inclusive) of a volume of the given
// dimensions; only the handles whose bit is in mask get their box and axis, and a volume of one
// slice has no z handles.
void oglRoiHandlesBuildDims(_RoiHandles* handles, uint32_t mask, const NsBox3s* roi, int32_t width, int32_t height,
                            int32_t length, const NsVoxelInfo* info, uint32_t highlighted);
void oglRoiHandlesBuild(_RoiHandles* handles, uint32_t mask, const NsBox3s* roi, const NsImage* volume,
                        const NsVoxelInfo* info, uint32_t highlighted);

// The bit of the handle whose box the ray enters first (ties keep the earlier handle), 0 for
// none. The nearest point of that handle's axis line to the segment's line goes to `out` when it
// is given. A segment parallel to the handle's axis has no such point, and a drag along the line
// of sight would be meaningless: such a ray picks nothing.
uint16_t oglRoiPickHandleRay(const _RoiHandles* handles, const NsRay3d* ray, const NsSegment3d* segment,
                             NsPoint3d* out);
// Handle index (0..5) of a bit, -1 for none or several.
int32_t oglRoiHandleIndex(uint32_t bit);

// The ROI tool of the 3-D view (tool 6), on the current record and host.
uint16_t oglRoiPickHandle(NsPoint3d* out);
void oglRoiEnter(void* window);
void oglRoiMove(void* window, int32_t x, int32_t y);
void oglRoiDown(void* window, int32_t x, int32_t y);
void oglRoiUp();
