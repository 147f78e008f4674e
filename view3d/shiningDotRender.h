#pragma once
// The shining-dot rendering of a z-stack, free of windows: every pixel of every slice shines
// as a dot of its brightness above the channel's display minimum, projected in perspective
// into one float accumulation buffer per panel.
//
//   shiningDotSetup    view parameters + image geometry -> one ShiningDotJob (matrices, sizes)
//   shiningDotSplat    one slice of one pixel type into a buffer (the splat kernels)
//   shiningDotBandFilter  a band-stop filter of horizontal spatial frequencies
//   shiningDotRender   the whole render of a job over copies of the slice data, panels and
//                      runs of slices in parallel (dispatch_apply)
//
// Matrices are single precision, column-major; a point m = (x, y, z, 1) maps to M x m.

#include "core/geometry.h"
#include "core/qvStatus.h"
#include "view3d/shiningDotParameters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class SeqImageOnDisk;

namespace shiningdot {

struct Vec4f {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Mat4f {
    std::array<float, 16> m{};   // column c, row r at m[c * 4 + r]
    float& at(int col, int row) { return m[size_t(col * 4 + row)]; }
    float at(int col, int row) const { return m[size_t(col * 4 + row)]; }
    Vec4f col(int c) const { return {m[size_t(c * 4)], m[size_t(c * 4 + 1)], m[size_t(c * 4 + 2)], m[size_t(c * 4 + 3)]}; }
    bool operator==(const Mat4f& o) const { return m == o.m; }
};

Mat4f mat4Identity();
Mat4f mat4Scale(float x, float y, float z);
Mat4f mat4Translate(float x, float y, float z);
// a x b: column j of the result is a x column j of b.
Mat4f mat4Multiply(const Mat4f& a, const Mat4f& b);
Vec4f mat4Apply(const Mat4f& m, const Vec4f& v);
// (look-at of eye e towards centre c with up u) x M. The look-at is Rv x Translate(-e) with
// the rows of Rv the unit vectors s = u x f, t = f x s and f = e - c; when t is exactly zero
// (the eye on the centre, or looking along u) the result is the zero matrix.
Mat4f mat4LookAt(const Mat4f& M, vec3<float> e, vec3<float> c, vec3<float> u);

// The processor's fast approximate reciprocal (about 12 bits) where it has one, else 1 / v.
float fastReciprocal(float v);
// (x, y, z) / w with the fast reciprocal.
Vec4f projectFast(const Vec4f& p);

// What the view shows of an image's display mode, by the image's own rules: the channel planes
// its window shows (the channel count for the mode at the current frame: a ratio display of
// several ratios shows each; 0 for an image without channels) and the channel that panel
// `panel` takes its slices and display range from (the first channel of that plane: F2 for an
// F2 ratio, the numerator channel of a ratio; -1 for none).
int shiningDotPlanesShown(const SeqImageOnDisk& image);
int shiningDotPanelChannel(const SeqImageOnDisk& image, int panel);

// A float buffer of w x h values, row after row.
struct FloatPlane {
    int w = 0, h = 0;
    std::vector<float> v;
    FloatPlane() = default;
    FloatPlane(int width, int height) : w(width), h(height), v(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0.f) {}
    float at(int x, int y) const { return v[size_t(y) * size_t(w) + size_t(x)]; }
    double sum() const;
};

// What one render needs, made by shiningDotSetup on the main thread.
struct ShiningDotJob {
    rectT<float> bufferRect;   // origin: the view bounds' origin; size: sw x sh buffer pixels
    int bandSwitch = 0;        // nonzero: band filter on
    int panelCount = 0;        // nCh = min(channels shown, 4)
    int zTo = 0, zFrom = 0;    // 0-based slice range
    Mat4f MV;                  // model-view (eye space)
    int regionW = 0, regionH = 0;
    int startOffset = 0;       // index of the region's first pixel in a slice
    int rowStride = 0;         // pixels per row of a slice
    Mat4f F;                   // model-to-buffer projection
    float referenceDistance = 0;   // squared eye distance of unit brightness
    float voxelArea = 0;           // projected area of one pixel square
    float bandRatio = 0, bandThickness = 0;
    bool distanceAware = false;

    int bufferWidth() const;    // trunc(sw), 0 when not a finite positive number
    int bufferHeight() const;
    int sliceCount() const { return zTo - zFrom + 1; }
};

// The image geometry the set-up reads.
struct SetupImage {
    rectT<int> fullRect;         // the pixel rectangle of the data (binned pixels)
    bool hasSelectedRoi = false;
    rectT<int> roiRect;          // the selected ROI's integer bounds at the current frame (unbinned)
    int binX = 1, binY = 1;
    double pixelSizeUm = 1.0;
    int64_t zCount = 1;
    double zIntervalUm = 0;
    int64_t channelCount = 1;
    int dispMode = 0;
    int planesShown = 1;         // channel planes the display shows (shiningDotPlanesShown)
};

struct SetupResult {
    ShiningDotJob job;
    rectT<int> imgR;             // region rendered, in data pixels
    rectT<double> drawFr;        // panel origin and buffer size
};

// Builds the job. 0; 256 when no render can follow: an image without slices or channels, a
// buffer of no size (no view, the eye on the centre) or matrices that are not numbers. The
// result's region and frame are filled in either case.
statusT shiningDotSetup(const ShiningDotParameters& params, const SetupImage& image, const rectT<double>& viewBounds,
                        SetupResult* out);

// The splat kernel of one slice: every region pixel brighter than `offset` is projected with F
// and spread over a streak (or, when the slice axis projects behind both others, a star)
// whose weights add up to its brightness above `offset`; with D given the brightness is
// scaled by k / (squared eye distance). Writes only Q, allocates nothing.
template <class T>
void shiningDotSplat(float zs, float offset, float k, const T* data, FloatPlane& Q, int w, int h, int start,
                     int stride, Mat4f F, const Mat4f* D);

// dst[i] += src[i] over the common prefix of the two buffers.
void addPlane(FloatPlane& dst, const FloatPlane& src);

// Band-stop filter of B in place: the zero-padded power-of-two FFT of B loses, in every row,
// the columns whose distance d from the centre column W/2 satisfies lo <= d < hi (right) and
// lo < d <= hi (left), with lo, hi the sorted trunc((R -+ T) x 2W). Buffers narrower or lower
// than 2 pixels are left unchanged.
void shiningDotBandFilter(FloatPlane& B, float R, float T);

// One panel's slice data, copied out of the image: the slices zFrom .. zTo of one channel one
// after the other, each `sliceBytes` long, rows of the job's row stride.
struct PanelSlices {
    int pixelType = 0;     // 1 u8, 2/4/5 u16, 3 s16, 6 float, 7 s8; other types render nothing
    float offset = 0;      // the channel's display minimum
    std::vector<uint8_t> bytes;
    size_t sliceBytes = 0;
};

// The render of a job: one buffer per panel (trunc(sw) x trunc(sh)), the sum over the
// slice range of the splatted slices, times the voxel area, band-filtered when the job asks.
// Panels, and per panel runs of consecutive slices, run in parallel; each run splats into a
// buffer of its own and adds it into its panel's under that panel's lock.
std::vector<FloatPlane> shiningDotRender(const ShiningDotJob& job, const std::vector<PanelSlices>& panels);

// How the slices of a range are split into runs: nJobs = min(4 x processors, m) runs of
// ceil(m / nJobs) slices (the last runs may get none).
struct RunSplit {
    int runs = 0, chunk = 0;
};
RunSplit splitSlices(int sliceCount, int processors);

} // namespace shiningdot
