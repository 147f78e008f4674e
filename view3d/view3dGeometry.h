#pragma once
// The geometry of the 3-D view, free of OpenGL: where the image region and its planes lie in
// GL units, the camera matrices, the mouse-drag rotation and zoom, and the 8-bit planes that
// the view turns into textures.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class BioImage3D;
class SeqImageOnDisk;
struct DispLutRecord;

namespace view3d {

struct View3DCamera;

// How image pixels along one axis map to GL units: pixel p lies at
// origin + (p - first) * extent / count.
struct AxisMapping {
    int64_t first = 0;
    int64_t count = 0;
    double origin = 0;
    double extent = 0;
    double at(double p) const { return count == 0 ? origin : origin + (p - double(first)) * extent / double(count); }
};

// The placement of a region of w x h pixels (unbinned): its longer side spans 0.8 GL units,
// centred in x, rows running downwards from s * floor(|h| / 2).
struct SceneGeometry {
    AxisMapping x, y;
    double s = 0;                // GL units per pixel
    double width = 0, height = 0;   // W and H in GL units
    double zScale = 0;           // GL units per pixel along z (0 for an empty region)
    double micronsPerUnit = 1.0; // micrometres per GL unit (1 for an empty region)
};
// `region` in binned pixels of the image data; each axis is scaled by its binning.
// `pixelSizeUm` is micrometres per unbinned pixel; an uncalibrated image (0 or less) is placed as
// if each pixel were one micrometre, so its voxels are unit cubes and the camera's micrometres
// are pixels.
SceneGeometry sceneGeometry(const rectT<int>& region, vec2<int> binning, double pixelSizeUm);

// Clamps a plane range to 0 .. zCount - 1, each end on its own.
void clampPlaneRange(int64_t* first, int64_t* last, int64_t zCount);

// Which planes a stack shows: z slices first .. last when first < last, else the frames when
// the image holds two or more, else the one plane shown.
struct StackPlan {
    enum Source { Slices, Frames, Single, Packets };
    Source source = Single;
    int64_t first = 0, last = 0;   // slices or frames
    int64_t count() const { return last - first + 1; }
    // z of plane i (0-based) in GL units: centred on 0, the first plane in front.
    double depth(int64_t i, double planeSpacing, double zScale) const;
};
StackPlan planStack(int64_t firstPlane, int64_t lastPlane, int64_t frameCount);

// 4 x 4 matrices in OpenGL's column-major order.
using Mat4 = std::array<double, 16>;
Mat4 identity();
Mat4 multiply(const Mat4& a, const Mat4& b);
// A perspective projection with a vertical field of view in degrees (as gluPerspective).
Mat4 perspective(double fovyDeg, double aspect, double zNear, double zFar);
// A viewing transform from `eye` towards `center` with the up vector (as gluLookAt).
Mat4 lookAt(const double eye[3], const double center[3], const double up[3]);
// A rotation by `deg` degrees about the axis (x, y, z) (as glRotated).
Mat4 rotation(double deg, double x, double y, double z);
// Applies a matrix to a point (w = 1) and divides by w.
std::array<double, 3> transformPoint(const Mat4& m, double x, double y, double z);

// The model-view matrix of a scene: camera from eye / micronsPerUnit to lookAt / micronsPerUnit
// (each coordinate divided in double precision, then rounded to float), up (0, 1, 0); then the
// rotations about y and about x.
Mat4 sceneModelView(const float eye[3], const float lookAtPt[3], double micronsPerUnit, double rotationY,
                    double rotationX);

// One mouse-drag step, positions in view points with y growing upwards. A plain drag rotates
// by 0.5 degree per point (right: about y, up: about x negatively); with `zoom` the eye moves
// along z by -0.01 * micronsPerUnit per point up.
void dragStep(View3DCamera* camera, double micronsPerUnit, vec2<double> prev, vec2<double> now, bool zoom);

// The number format of the 3-D window's parameter fields: "%.3f" below 0.1 (negative values
// too), "%.2f" below 1, "%.1f" below 10, else "%.0f".
QString magnitudeText(double v);
// That format itself.
const char* magnitudeFormat(double v);

// How a parameter field of the 3-D window slides, set when the user starts to drag it or turns
// the wheel over it: decade steps (the fine table) or whole multiples of `step`, within the
// limits, shown in the magnitude format of the value it starts from.
struct PanelSlideRule {
    bool linear = false;
    bool autoStep = false;
    float step = 0;
    double minValue = 0, maxValue = 0;
    int32_t autoStepKind = 0;
    const char* format = "";
};
// The rule of field `tag` whose value is `current`: the eye and look-at fields (5, 6, 7, 12, 13,
// 14) within 16 scene units either way, the eye distance (21) from 0.001 to 16 units, the
// rotations (17, 18) in steps of 0.21 degree within 180 either way, the thresholds of channels 1
// and 2 (200, 201) in steps of a tenth of the value's decade, within the range of the image's
// pixel type (`pixelType`, ImageBaseDtype's code). Float images, whose values have no range of
// their type (its 0 … 10 is only where a display starts), and unknown types keep the field's
// wide limits. False for the other fields, whose rules stay as they are.
bool panelSlideRule(int tag, double current, double micronsPerUnit, int pixelType, PanelSlideRule* rule);
// A rotation as its field shows it: modulo 180 keeping its sign, "%.2f".
QString rotationText(double degrees);
// The eye's distance from the origin, and the eye moved along its direction to distance `d`;
// an eye at the origin has no direction and stays there.
double eyeDistance(const View3DCamera& camera);
void setEyeDistance(View3DCamera* camera, double d);

// One image plane as 8-bit display values: the top-left pixel of each step cell of the region,
// scaled by the image's display range (minimum 0, maximum 255).
struct PlaneBytes {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;   // row after row
    double depth = 0;
};
// `range` is the display record whose range scales the values, the one in force when null.
// 0; 256 when a step is below 1, the region has no pixel inside the image, or the image holds no
// data for the plane.
statusT planeBytes(SeqImageOnDisk* image, int64_t frame, int64_t channel, int64_t z, const rectT<int>& region,
                   const int32_t step[2], PlaneBytes* out, const DispLutRecord* range = nullptr);
// The first channel of a frame at the image's current z slice as its window renders it (the
// display mode, each channel through its own display range, the mask, frame averaging), rendered
// aside so the window's own picture stays: the top-left display value of each step cell of the
// region. 256 when the render fails or colours its pixels (RGB, Merge) instead of one display
// value each, or for the reasons of planeBytes.
statusT renderedPlaneBytes(SeqImageOnDisk* image, int64_t frame, const rectT<int>& region, const int32_t step[2],
                           PlaneBytes* out);

// The height surface of 2-D data: one grid of step cells per channel, each cell's value the
// integer mean of its step x step display values (the single value of a 1 x 1 cell), its
// vertices at value x heightScale x 0.25 / 255 above the plane's depth.
struct HeightSurface {
    int channel = 0;
    PlaneBytes cells;       // one value per step cell, rows from the top
    AxisMapping x, y;       // in step cells: first 0, count the cells of the axis
    double lift = 0;        // GL units per display value: heightScale x 0.25 / 255
    std::array<double, 3> vertex(int c, int r) const
    {
        return {x.at(c), y.at(r), double(cells.bytes[size_t(r) * size_t(cells.width) + size_t(c)]) * lift + cells.depth};
    }
};
// The step cells of a plane sampled pixel by pixel; cells cut by the plane's right or bottom edge
// are left out. 256 when a step is below 1 or no whole cell fits.
statusT heightCells(const PlaneBytes& pixels, const int32_t step[2], PlaneBytes* out);
// The height surfaces of `view`'s image as 2-D data: every channel of the current frame and z
// slice, each placed one region height below the last (the first at the top). The region (the
// whole image while empty) is stored back as for a stack. 0, or the first failing status.
statusT buildHeightSurfaces(BioImage3D* view, SceneGeometry* geometry, std::vector<HeightSurface>* out);

// The planes of the stack view of `view`'s image: the region (the whole image while the view's
// region is empty, which is then stored), the plane range clamped and stored back, and each
// plane of the plan with its depth. A stack (mode 2) of an image with one slice and one frame
// read from a file of several packets takes one plane a packet instead, the first at
// 1 x planeSpacing in front of 0, each next one a spacing further back; the image is stepped
// through the packets with its update suppressed and left on the packet it showed. The planes
// of a stack and of stacked images (mode 1) are rendered as their windows show them (renderedPlaneBytes, read straight
// from the data where the render colours its pixels); the image is left on the slice it showed.
// 0, or the first failing plane's status (the failing move to the first packet's).
struct PlaneStack {
    SceneGeometry geometry;
    StackPlan plan;
    std::vector<PlaneBytes> planes;
};
statusT buildPlaneStack(BioImage3D* view, PlaneStack* out);

// The faint point cloud of a plane (stacks and stacked images): one point per sample, its grey
// the sample's display value x 0.0003, shifted by one draw j in [-0.5, 0.5) of a uniform source
// (the same j for x, y and z) by 0.9 j of a sample's pitch; z takes the x pitch. The x and y
// mappings span the plane's samples; `seed` carries the source from plane to plane, so the same
// seed gives the same cloud.
struct PointCloud {
    std::vector<float> xyz;    // three a point
    std::vector<float> grey;   // one a point
    size_t size() const { return grey.size(); }
};
void appendPointCloud(const PlaneBytes& plane, double xOrigin, double xExtent, double yOrigin, double yExtent,
                      uint32_t* seed, PointCloud* out);
// One draw of the jitter, ((r mod 65535) - 32768) / 65535 with r from a seeded
// multiplicative congruential source (31-bit, as rand()).
double pointJitter(uint32_t* seed);

// The materials of the particle surfaces: the 24 classic OpenGL presets (every alpha 1).
struct SurfaceMaterial {
    const char* name;
    float ambient[3], diffuse[3], specular[3];
    float shininess;
};
// Surface k of a channel (from 0): emerald, jade, pearl, ruby, turquoise, brass, bronze, chrome,
// copper, gold, silver, obsidian, the six plastics (black, cyan, green, red, white, yellow), the
// rubbers in the same order, yellow rubber for 23 … 29; the thirty repeat from there.
const SurfaceMaterial& surfaceMaterial(int64_t k);
// The channel's material in the Merge display: emerald, ruby, cyan rubber, obsidian, pearl
// (channels past 4 repeat them).
const SurfaceMaterial& mergeChannelMaterial(int64_t channel);
// The one channel a display mode shows of the surfaces: F1 and Ratio channel 0, F2 1, F3 2,
// F4 3; -1 for a mode that shows them all.
int surfaceChannelOfMode(int dispMode);
// Channels drawn side by side: the shift of channel c of n along the screen's horizontal axis,
// c x 2m / (n - 1) - m with m = 0.7 x the largest of the sizes / n. 0 for fewer than 2 channels.
double sideBySideShift(int c, int n, double largestSize);
// The largest size of the analysed block for that shift: the x and y extents and the depth of
// all its planes, `planes` x the step between two of them (a single plane is one step deep).
double sideBySideLargestSize(double xExtent, double yExtent, int64_t planes, double step);
// The depths of the event-mark planes of a time stack: zf - (t - t0) x step / (t1 - t0), t0 and
// t1 the times of its first frame and the next (zf for every mark when they are equal).
std::vector<double> eventMarkDepths(const std::vector<double>& times, double t0, double t1, double zf, double step);

// A picture drawn as the image's window renders it goes to the GL in square tiles of
// kOverlayTileSize pixels; each tile's first column and row in the picture and how many of its
// columns and rows hold pixels (fewer at the right and bottom edges).
constexpr int kOverlayTileSize = 64;
struct OverlayTile {
    int x = 0, y = 0;
    int columns = 0, rows = 0;
};
// Rows of tiles from the top, each row left to right; none for an empty picture.
std::vector<OverlayTile> overlayTiles(int width, int height);
// Whether the scene shows the image as its window renders it (the tiled overlay) in place of
// its planes: the time stack and the z reconstruction (modes 3 and 4) when the z range is one
// slice.
bool showsRenderedOverlay(const BioImage3D& view, int64_t zCount);
// There the stack's back plane, the last frame's, lies at this depth and the frames come forward
// from it one plane spacing each, the first frame in front; the picture lies in the back plane.
constexpr double kSingleSliceBackDepth = -0.4;

} // namespace view3d
