#pragma once
// Three small services of the tracer's windows: the nine-part text of the display window's
// status bar, the marking of end, fork and branch points in a table of SWC points, and the
// voxel a pick ray of the 3-D viewer picks in the volume.

#include "lib/QvNeuron/ns/src/gui/nsinteractor.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct NsImage;
struct NsSplats;
struct NsVoxelInfo;
struct NsProgress;

inline constexpr int kNsStatusParts = 9;

// The text the status bar shows for its parts: part 0, then for each of parts 1 to 8 a blank
// and the part (empty parts keep their blank). Missing parts count as empty.
QString nsStatusBarText(const QStringList& parts);
// Sets part 0..8 of the current display window's status bar (none or empty text: an empty part);
// other parts change nothing.
void setStatusBarText(const char* text, int part);
// The same from a format, at most 255 bytes of text.
void setStatusBarTextf(int part, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- SWC point marking --------------------------------------------------------------------------
struct NsSwcPoint {
    int32_t index = 0;
    int32_t type = 0;   // 1 soma, 5 fork point, 6 end point, others as read
    double x = 0, y = 0, z = 0, radius = 0;
    int32_t parent = -1;
};
struct NsSwcBranchPoints {
    std::vector<std::pair<double, double>> points;
    int32_t errors = 0;   // appends that could not grow the list
};
// Point k (1..n) is points[k - 1]; its children are the points whose parent is k. A point that is
// no soma becomes 6 without children, 5 with two and is listed with three or more; every soma
// point after the first is listed. 256 when the list reports an error, else 0.
int32_t markSwcPoints(std::vector<NsSwcPoint>& points, NsSwcBranchPoints* branches);

// ---- 3-D picking ---
// The pick ray of window point (x, y) (y counted from the top) through the matrices and the
// viewport (x, y, width, height): window y' = height - 1 - y, unprojected at depths 0 and 1; the
// origin is the near point, the direction the unit vector to the far one (w = 0). The segment,
// when given, gets the near and far points. False when the matrices cannot be inverted.
bool unprojectRay(int32_t x, int32_t y, const double* modelView, const double* projection, const int32_t* viewport,
                  NsRay3d* rayOut);
bool unprojectRaySegment(int32_t x, int32_t y, const double* modelView, const double* projection,
                         const int32_t* viewport, NsRay3d* rayOut, NsSegment3d* segmentOut);

// The voxel a pick ray picks: the first splat the ray meets gives the hit voxel (rounded from the
// hit point in micrometres), which must lie in the region (corners inclusive); a target ray burst
// from the hit point along the ray with 0.999 times the hit voxel's intensity as threshold finds
// where the bright structure ends, and the picked voxel is the middle of hit and end. foundOut 0
// when nothing is picked. 0, or the library error of the ray burst's construction.
NsError pickVolumeVoxel(const NsVoxelInfo* voxelInfo, const NsImage* image, const NsBox3s* region,
                        const NsSplats* splats, const NsRay3d* ray, int16_t voxelOut[3], int32_t* foundOut,
                        NsProgress* progress);
