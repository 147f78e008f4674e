#include "view3d/shiningDotRender.h"

#include "core/Fft2dBuf.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/cpuset/qvCpuSet.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QV_HAVE_RCP 1
#endif

namespace shiningdot {

// ---- matrices ---------------------------------------------------------------------------

Mat4f mat4Identity()
{
    Mat4f r;
    r.at(0, 0) = r.at(1, 1) = r.at(2, 2) = r.at(3, 3) = 1;
    return r;
}

Mat4f mat4Scale(float x, float y, float z)
{
    Mat4f r = mat4Identity();
    r.at(0, 0) = x;
    r.at(1, 1) = y;
    r.at(2, 2) = z;
    return r;
}

Mat4f mat4Translate(float x, float y, float z)
{
    Mat4f r = mat4Identity();
    r.at(3, 0) = x;
    r.at(3, 1) = y;
    r.at(3, 2) = z;
    return r;
}

Mat4f mat4Multiply(const Mat4f& a, const Mat4f& b)
{
    Mat4f r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.at(k, row) * b.at(c, k);
            r.at(c, row) = s;
        }
    return r;
}

Vec4f mat4Apply(const Mat4f& m, const Vec4f& v)
{
    Vec4f o;
    o.x = m.at(0, 0) * v.x + m.at(1, 0) * v.y + m.at(2, 0) * v.z + m.at(3, 0) * v.w;
    o.y = m.at(0, 1) * v.x + m.at(1, 1) * v.y + m.at(2, 1) * v.z + m.at(3, 1) * v.w;
    o.z = m.at(0, 2) * v.x + m.at(1, 2) * v.y + m.at(2, 2) * v.z + m.at(3, 2) * v.w;
    o.w = m.at(0, 3) * v.x + m.at(1, 3) * v.y + m.at(2, 3) * v.z + m.at(3, 3) * v.w;
    return o;
}

namespace {
vec3<float> cross(vec3<float> a, vec3<float> b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
vec3<float> unit(vec3<float> a)
{
    const float n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return n > 0 ? vec3<float>(a.x / n, a.y / n, a.z / n) : a;
}
} // namespace

Mat4f mat4LookAt(const Mat4f& M, vec3<float> e, vec3<float> c, vec3<float> u)
{
    vec3<float> f(e.x - c.x, e.y - c.y, e.z - c.z);
    vec3<float> s = cross(u, f);
    vec3<float> t = cross(f, s);
    if (t.x == 0 && t.y == 0 && t.z == 0)
        return Mat4f{};
    s = unit(s);
    t = unit(t);
    f = unit(f);
    Mat4f rv = mat4Identity();
    const vec3<float> rows[3] = {s, t, f};
    for (int r = 0; r < 3; ++r) {
        rv.at(0, r) = rows[r].x;
        rv.at(1, r) = rows[r].y;
        rv.at(2, r) = rows[r].z;
    }
    return mat4Multiply(mat4Multiply(rv, mat4Translate(-e.x, -e.y, -e.z)), M);
}

float fastReciprocal(float v)
{
#ifdef QV_HAVE_RCP
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v)));
#else
    return 1.0f / v;
#endif
}

Vec4f projectFast(const Vec4f& p)
{
    const float r = fastReciprocal(p.w);
    return {p.x * r, p.y * r, p.z * r, 1.0f};
}

// ---- display modes ------------------------------------------------------------------------

int shiningDotPlanesShown(const SeqImageOnDisk& image)
{
    return image.chanN < 1 ? 0 : image.channelCountForMode(-1, -1);
}

int shiningDotPanelChannel(const SeqImageOnDisk& image, int panel)
{
    return image.dispModeChannels(image.dispMode, panel).first;
}

double FloatPlane::sum() const
{
    double s = 0;
    for (float x : v)
        s += double(x);
    return s;
}

// ---- set-up -------------------------------------------------------------------------------

int ShiningDotJob::bufferWidth() const
{
    const float s = std::abs(bufferRect.s.x);
    return std::isfinite(s) && s >= 1 && s < 1e6f ? int(s) : 0;
}

int ShiningDotJob::bufferHeight() const
{
    const float s = std::abs(bufferRect.s.y);
    return std::isfinite(s) && s >= 1 && s < 1e6f ? int(s) : 0;
}

namespace {
bool finiteMatrix(const Mat4f& m)
{
    return std::all_of(m.m.begin(), m.m.end(), [](float v) { return std::isfinite(v); });
}
} // namespace

statusT shiningDotSetup(const ShiningDotParameters& prm, const SetupImage& img, const rectT<double>& bounds,
                        SetupResult* out)
{
    if (!out)
        return kErrGeneral;
    *out = SetupResult{};
    ShiningDotJob& job = out->job;

    // Region: the selected ROI's bounds in data pixels cut to the image, else the image. Only
    // a ROI that leaves nothing of itself (outside the image, or a point) shows the whole image;
    // one without width or without height there (a line, or a ROI narrower than a binned pixel)
    // leaves an empty region, and the panels stay empty.
    const rectT<int>& full = img.fullRect;
    rectT<int> region = full;
    if (img.hasSelectedRoi) {
        const int bx = std::max(img.binX, 1), by = std::max(img.binY, 1);
        const rectT<int> roi(img.roiRect.o.x / bx, img.roiRect.o.y / by, img.roiRect.s.x / bx, img.roiRect.s.y / by);
        const double x0 = std::max<double>(roi.minX(), full.minX()), x1 = std::min<double>(roi.maxX(), full.maxX());
        const double y0 = std::max<double>(roi.minY(), full.minY()), y1 = std::min<double>(roi.maxY(), full.maxY());
        const bool overlaps = x1 >= x0 && y1 >= y0;
        if (overlaps && (x1 > x0 || y1 > y0))
            region = rectT<int>(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    }
    out->imgR = region;
    out->imgR.changed();

    // Options and eye.
    job.distanceAware = prm.isOn(kDistanceAware);
    job.bandSwitch = int(prm.check[kFftSw]);
    const vec3<float> e(float(prm.doubleField(kEyeX)), float(prm.doubleField(kEyeY)), float(prm.doubleField(kEyeZ)));
    const vec3<float> c(float(prm.doubleField(kCenterX)), float(prm.doubleField(kCenterY)),
                        float(prm.doubleField(kCenterZ)));

    // Scales.
    const float zScale = img.zCount >= 2 && img.zIntervalUm > 0 ? float(img.zIntervalUm) : -1.0f;
    const float px = img.pixelSizeUm > 0 ? float(img.pixelSizeUm) : 1.0f;
    const float bx = float(std::max(img.binX, 1)), by = float(std::max(img.binY, 1));

    // Panel: Merge draws every channel over one panel.
    const int shown = img.channelCount < 1 ? 0 : img.planesShown;
    const int panels = img.dispMode == 5 ? 1 : std::max(shown, 1);
    job.panelCount = std::min(shown, 4);
    rectT<float> br(float(bounds.o.x), float(bounds.o.y), std::abs(float(bounds.s.x)) / float(panels), float(bounds.s.y));

    // Buffer size: the field of view at the centre, in image pixels, over 1.5.
    const float dx = c.x - e.x, dy = c.y - e.y, dz = c.z - e.z;
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float S = (2.0f * dist * 0.41421357f) / (bx * px) / 1.5f;
    const float pw = std::abs(br.s.x), ph = std::abs(br.s.y);
    float sw, sh;
    if (pw > ph) {
        sw = S;
        sh = S * ph / pw;
    } else {
        sw = S * pw / ph;
        sh = S;
    }
    // An eye far away (the distance field takes up to 2^31) would size the buffer far beyond
    // what the view can show: the buffer is capped at twice the panel's pixels, keeping its shape.
    const float cap = 2.0f * std::max({pw, ph, 64.0f});
    if (const float big = std::max(sw, sh); !(big <= cap)) {
        const float f = std::isfinite(big) && big > 0 ? cap / big : 0.0f;
        sw *= f;
        sh *= f;
    }
    br.s = vec2<float>(sw, sh);
    br.changed();
    job.bufferRect = br;
    out->drawFr = rectT<double>(br.o.x, br.o.y, sw, sh);
    out->drawFr.changed();

    // Slice range.
    const int64_t nZ = img.zCount;
    if (nZ >= 1) {
        job.zFrom = int(std::clamp<int64_t>(int64_t(prm.intField(kZStackFrom)) - 1, 0, nZ - 1));
        job.zTo = int(std::clamp<int64_t>(int64_t(prm.intField(kZStackTo)) - 1, job.zFrom, nZ - 1));
    }
    const int n = job.zTo - job.zFrom + 1;

    // Region layout in the slice data.
    job.regionW = std::abs(region.s.x);
    job.regionH = std::abs(region.s.y);
    job.rowStride = std::abs(full.s.x);
    job.startOffset = (region.minY() - full.minY()) * job.rowStride + (region.minX() - full.minX());

    // Model matrix: pixel (x, y) of slice coordinate z in micrometres, centred.
    const float zoff = float(-double(job.zFrom) - double(n) * 0.5);
    const Mat4f M0 = mat4Multiply(mat4Scale(bx * px, by * px, zScale),
                                  mat4Translate(-float(job.regionW) * 0.5f, -float(job.regionH) * 0.5f, zoff));

    // Look-at, perspective (45 degrees vertically, no clipping planes), half-buffer.
    const vec3<float> up(0, 1, 0);
    const float aspect = std::abs(sw) / std::abs(sh);
    Mat4f P;
    P.at(0, 0) = 2.4142134f / aspect;
    P.at(1, 1) = 2.4142134f;
    P.at(2, 2) = -1;
    P.at(2, 3) = -1;
    P.at(3, 2) = -0.0f;
    Mat4f Vp;
    Vp.at(0, 0) = std::abs(sw) / 2;
    Vp.at(1, 1) = std::abs(sh) / 2;
    Vp.at(3, 3) = 1;

    // The unrotated projection, for the voxel area.
    const Mat4f A = mat4Multiply(Vp, mat4Multiply(P, mat4LookAt(M0, e, c, up)));

    // Rotations and the model-view matrix.
    auto rad = [](double deg) { return deg / 180.0 * std::numbers::pi; };
    const double a1 = rad(prm.doubleField(kRotate1)), a2 = rad(prm.doubleField(kRotate2));
    Mat4f R1 = mat4Identity(), R2 = mat4Identity();
    R1.at(0, 0) = float(std::cos(a1));
    R1.at(0, 2) = float(-std::sin(a1));
    R1.at(2, 0) = float(std::sin(a1));
    R1.at(2, 2) = float(std::cos(a1));
    R2.at(1, 1) = float(std::cos(a2));
    R2.at(1, 2) = float(std::sin(a2));
    R2.at(2, 1) = float(-std::sin(a2));
    R2.at(2, 2) = float(std::cos(a2));
    job.MV = mat4LookAt(mat4Multiply(R2, mat4Multiply(R1, M0)), e, c, up);

    // Model to buffer: ((ndc + 1) * size / 2 + 1).
    const Mat4f T1 = mat4Translate(1, 1, 0);
    job.F = mat4Multiply(T1, mat4Multiply(Vp, mat4Multiply(T1, mat4Multiply(P, job.MV))));

    // Band.
    job.bandRatio = float(prm.doubleField(kFftRatio) * 0.01);
    job.bandThickness = float(prm.doubleField(kFftThick) * 0.01);

    // Voxel area.
    Vec4f a0 = mat4Apply(A, {0, 0, 0, 1}), a1v = mat4Apply(A, {1, 1, 0, 1});
    a0 = {a0.x / a0.w, a0.y / a0.w, a0.z / a0.w, 1};
    a1v = {a1v.x / a1v.w, a1v.y / a1v.w, a1v.z / a1v.w, 1};
    job.voxelArea = std::abs((a0.x - a1v.x) * (a0.y - a1v.y));
    // A degenerate eye (zero matrices) projects nothing; its area must not turn the empty
    // panels into NaN.
    if (!std::isfinite(job.voxelArea))
        job.voxelArea = 0;

    // Reference distance.
    const Vec4f q = projectFast(mat4Apply(job.MV, {sw / 2, sh / 2, 0, 1}));
    job.referenceDistance = q.x * q.x + q.y * q.y + q.z * q.z;

    // A render needs slices, a channel, pixels, a buffer and numbers to project with. An empty
    // region is rendered: its panels come out empty rather than keeping the last picture.
    if (nZ < 1 || job.panelCount < 1 || std::abs(full.s.x) < 1 || std::abs(full.s.y) < 1 || job.bufferWidth() < 1 ||
        job.bufferHeight() < 1 || !finiteMatrix(job.F) || !finiteMatrix(job.MV))
        return kErrGeneral;
    return 0;
}

// ---- splat kernels --------------------------------------------------------------------------

namespace {

inline void bilinear(FloatPlane& Q, float X, float Y, float w)
{
    const int ix = int(X), iy = int(Y);
    const float fx = X - float(ix), fy = Y - float(iy);
    float* r0 = Q.v.data() + size_t(iy) * size_t(Q.w) + size_t(ix);
    float* r1 = r0 + Q.w;
    r0[0] += w * (1 - fx) * (1 - fy);
    r0[1] += w * fx * (1 - fy);
    r1[0] += w * (1 - fx) * fy;
    r1[1] += w * fx * fy;
}

inline bool validIndex(float v, int size) { const int i = int(v); return i >= 0 && i <= size - 2; }

inline float clamp50(float v) { return std::clamp(v, -50.0f, 50.0f); }
inline float sgnOf(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

void streak(FloatPlane& Q, float sx, float sy, float qx, float qy, float v)
{
    const float dX = clamp50(qx - sx), dY = clamp50(qy - sy);
    // The far end sits where the clamped step ends.
    qx = sx + dX;
    qy = sy + dY;
    const float sgX = sgnOf(dX), sgY = sgnOf(dY);
    const float tX = std::trunc(dX), tY = std::trunc(dY);
    const float phX = std::abs(dX - tX), phY = std::abs(dY - tY);
    const float u = v / ((std::abs(dX) + 1) * (std::abs(dY) + 1));
    const int nX = int(std::abs(tX)), nY = int(std::abs(tY));
    auto row = [&](float Y, float rho) {
        if (!validIndex(Y, Q.h))
            return;
        if (validIndex(qx, Q.w))
            bilinear(Q, qx, Y, phX * rho);
        for (int j = 0; j <= nX; ++j) {
            const float X = sx + tX - float(j) * sgX;
            if (validIndex(X, Q.w))
                bilinear(Q, X, Y, rho);
        }
    };
    row(qy, phY * u);
    for (int i = 0; i <= nY; ++i)
        row(sy + tY - float(i) * sgY, u);
}

void star(FloatPlane& Q, float sx, float sy, const float ex[3], const float ey[3], float v)
{
    float denom = 1;
    for (int i = 0; i < 3; ++i)
        denom += std::abs(ex[i]) + std::abs(ey[i]);
    const float u = v / denom;
    const bool colValid = validIndex(sx, Q.w), rowValid = validIndex(sy, Q.h);
    if (colValid && rowValid)
        bilinear(Q, sx, sy, u);
    for (int i = 0; i < 3; ++i) {
        if (rowValid) {
            const float s = ex[i] > 0 ? 1.0f : -1.0f, t = std::trunc(ex[i]);
            const float cap = sx + t + s;
            if (validIndex(cap, Q.w))
                bilinear(Q, cap, sy, std::abs(ex[i] - t) * u);
            for (float m = t; m != 0; m -= s)
                if (validIndex(sx + m, Q.w))
                    bilinear(Q, sx + m, sy, u);
        }
        if (colValid) {
            const float s = ey[i] > 0 ? 1.0f : -1.0f, t = std::trunc(ey[i]);
            const float cap = sy + t + s;
            if (validIndex(cap, Q.h))
                bilinear(Q, sx, cap, std::abs(ey[i] - t) * u);
            for (float m = t; m != 0; m -= s)
                if (validIndex(sy + m, Q.h))
                    bilinear(Q, sx, sy + m, u);
        }
    }
}

inline Vec4f add4(const Vec4f& a, const Vec4f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }

} // namespace

template <class T>
void shiningDotSplat(float zs, float offset, float k, const T* data, FloatPlane& Q, int w, int h, int start,
                     int stride, Mat4f F, const Mat4f* D)
{
    if (!data || w <= 0 || h <= 0 || Q.w < 1 || Q.h < 1 || Q.v.size() < size_t(Q.w) * size_t(Q.h))
        return;
    // The footprint of the whole slice: a star only when the slice axis projects at least as
    // far as both others.
    Vec4f g = mat4Apply(F, {0, 0, 1, 1});
    if (g.w != 0)
        g = {g.x / g.w, g.y / g.w, g.z / g.w, 1};
    const bool useStar = g.z >= g.x && g.z >= g.y;

    const Vec4f fx = F.col(0), fy = F.col(1), fz = F.col(2);
    const Vec4f dxc = D ? D->col(0) : Vec4f{};
    const float W = float(Q.w), H = float(Q.h);
    for (int y = 0; y < h; ++y) {
        const T* row = data + (int64_t(start) + int64_t(y) * stride);
        Vec4f p = mat4Apply(F, {0, float(y), zs, 1});
        Vec4f d = D ? mat4Apply(*D, {0, float(y), zs, 1}) : Vec4f{};
        for (int x = 0; x < w; ++x, p = add4(p, fx), d = add4(d, dxc)) {
            float v = float(row[x]) - offset;
            if (!(v > 0))
                continue;
            const Vec4f s = projectFast(p);
            if (!(s.x >= -2 && s.x <= W && s.y >= -2 && s.y <= H))
                continue;
            if (D) {
                const Vec4f dd = projectFast(d);
                const float d2 = dd.x * dd.x + dd.y * dd.y + dd.z * dd.z;
                if (double(d2) > 0.001)
                    v = v * k / d2;
            }
            if (useStar) {
                const Vec4f e1 = projectFast(add4(p, fx)), e2 = projectFast(add4(p, fy)), e3 = projectFast(add4(p, fz));
                const float ex[3] = {clamp50(e1.x - s.x), clamp50(e2.x - s.x), clamp50(e3.x - s.x)};
                const float ey[3] = {clamp50(e1.y - s.y), clamp50(e2.y - s.y), clamp50(e3.y - s.y)};
                star(Q, s.x, s.y, ex, ey, v);
            } else {
                const Vec4f q = projectFast(add4(p, fz));
                streak(Q, s.x, s.y, q.x, q.y, v);
            }
        }
    }
}

template void shiningDotSplat<float>(float, float, float, const float*, FloatPlane&, int, int, int, int, Mat4f, const Mat4f*);
template void shiningDotSplat<uint16_t>(float, float, float, const uint16_t*, FloatPlane&, int, int, int, int, Mat4f, const Mat4f*);
template void shiningDotSplat<uint8_t>(float, float, float, const uint8_t*, FloatPlane&, int, int, int, int, Mat4f, const Mat4f*);
template void shiningDotSplat<int8_t>(float, float, float, const int8_t*, FloatPlane&, int, int, int, int, Mat4f, const Mat4f*);
template void shiningDotSplat<int16_t>(float, float, float, const int16_t*, FloatPlane&, int, int, int, int, Mat4f, const Mat4f*);

void addPlane(FloatPlane& dst, const FloatPlane& src)
{
    const size_t n = std::min(dst.v.size(), src.v.size());
    float* d = dst.v.data();
    const float* s = src.v.data();
    for (size_t i = 0; i < n; ++i)
        d[i] += s[i];
}

// ---- band filter ----------------------------------------------------------------------------

namespace {

int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

void shiningDotBandFilter(FloatPlane& B, float R, float T)
{
    const int sw = B.w, sh = B.h;
    if (sw < 2 || sh < 2 || B.v.size() < size_t(sw) * size_t(sh))
        return;
    const int W = powerOfTwoAtLeast(sw), H = powerOfTwoAtLeast(sh);
    const int padX = (W - sw) / 2, padY = (H - sh) / 2;
    Fft2dBuf fft;
    if (fft.real0.setShape(W, H) != 0 || fft.imag0.setShape(W, H) != 0)
        return;
    for (int r = 0; r < sh; ++r)
        std::copy_n(B.v.data() + size_t(r) * size_t(sw), sw, fft.real0.at(padX, padY + r));
    // Without memory for the transform the buffer stays as the splats left it.
    if (fft2dTransform(fft, true) != 0)
        return;

    const int a = int((R - T) * float(2 * W)), b = int((R + T) * float(2 * W));
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int half = W / 2;
    const int r0 = std::clamp(half + lo, half, W), r1 = std::clamp(half + hi, half, W);
    const int l0 = std::clamp(half - hi, 0, half), l1 = std::clamp(half - lo, 0, half);
    for (matT<float>* plane : {&fft.currentReal(), &fft.currentImag()})
        for (int row = 0; row < H; ++row) {
            float* p = plane->at(0, row);
            std::fill(p + r0, p + r1, 0.f);
            std::fill(p + l0, p + l1, 0.f);
        }

    if (fft2dTransformScaled(fft, false) != 0)
        return;
    const matT<float>& out = fft.currentReal();
    for (int r = 0; r < sh; ++r)
        std::copy_n(out.at(padX, padY + r), sw, B.v.data() + size_t(r) * size_t(sw));
}

// ---- the render -----------------------------------------------------------------------------

RunSplit splitSlices(int m, int processors)
{
    RunSplit s;
    if (m <= 0)
        return s;
    s.runs = std::min(4 * std::max(processors, 1), m);
    s.chunk = (m + s.runs - 1) / s.runs;
    return s;
}

namespace {

int processorCount() { return qvUsableCpuCount(); }

void splatSlice(const PanelSlices& ps, const uint8_t* slice, float zs, const ShiningDotJob& job, FloatPlane& Q)
{
    const Mat4f* D = job.distanceAware ? &job.MV : nullptr;
    const float k = job.referenceDistance;
    switch (ps.pixelType) {
    case 1:
        shiningDotSplat(zs, ps.offset, k, reinterpret_cast<const uint8_t*>(slice), Q, job.regionW, job.regionH,
                        job.startOffset, job.rowStride, job.F, D);
        break;
    case 2:
    case 4:
    case 5:
        shiningDotSplat(zs, ps.offset, k, reinterpret_cast<const uint16_t*>(slice), Q, job.regionW, job.regionH,
                        job.startOffset, job.rowStride, job.F, D);
        break;
    case 3:
        shiningDotSplat(zs, ps.offset, k, reinterpret_cast<const int16_t*>(slice), Q, job.regionW, job.regionH,
                        job.startOffset, job.rowStride, job.F, D);
        break;
    case 6:
        shiningDotSplat(zs, ps.offset, k, reinterpret_cast<const float*>(slice), Q, job.regionW, job.regionH,
                        job.startOffset, job.rowStride, job.F, D);
        break;
    case 7:
        shiningDotSplat(zs, ps.offset, k, reinterpret_cast<const int8_t*>(slice), Q, job.regionW, job.regionH,
                        job.startOffset, job.rowStride, job.F, D);
        break;
    default: break;   // a type without a kernel contributes nothing
    }
}

// The slice data must hold the whole region; a short copy renders nothing.
bool sliceCoversRegion(const PanelSlices& ps, const ShiningDotJob& job)
{
    const size_t bpp = ps.pixelType == 1 || ps.pixelType == 7 ? 1 : (ps.pixelType == 6 ? 4 : 2);
    if (job.regionW < 1 || job.regionH < 1 || job.startOffset < 0 || job.rowStride < job.regionW)
        return false;
    const size_t last = size_t(job.startOffset) + size_t(job.regionH - 1) * size_t(job.rowStride) + size_t(job.regionW);
    return ps.sliceBytes >= last * bpp && ps.bytes.size() >= ps.sliceBytes * size_t(job.sliceCount());
}

} // namespace

std::vector<FloatPlane> shiningDotRender(const ShiningDotJob& job, const std::vector<PanelSlices>& panels)
{
    const int sw = job.bufferWidth(), sh = job.bufferHeight();
    const int nCh = std::min<int>(job.panelCount, int(panels.size()));
    std::vector<FloatPlane> out;
    for (int p = 0; p < std::max(nCh, 0); ++p)
        out.emplace_back(sw, sh);
    if (nCh <= 0 || sw < 1 || sh < 1)
        return out;
    const int m = job.sliceCount();
    const RunSplit split = splitSlices(m, processorCount());
    dispatch_queue_t q = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);

    dispatch_apply(size_t(nCh), q, [&](size_t p) {
        FloatPlane& B = out[p];
        const PanelSlices& ps = panels[p];
        if (split.runs > 0 && sliceCoversRegion(ps, job)) {
            std::mutex lock;
            dispatch_apply(size_t(split.runs), q, [&](size_t j) {
                FloatPlane Q(sw, sh);
                const int z0 = job.zFrom + int(j) * split.chunk;
                const int z1 = std::min(job.zFrom + (int(j) + 1) * split.chunk, job.zTo + 1);
                if (z0 >= z1)
                    return;
                for (int z = z0; z < z1; ++z) {
                    // The first slice of the range gets the largest model z.
                    const float zs = float(job.zTo + job.zFrom - z);
                    splatSlice(ps, ps.bytes.data() + size_t(z - job.zFrom) * ps.sliceBytes, zs, job, Q);
                }
                std::lock_guard<std::mutex> g(lock);
                addPlane(B, Q);
            });
        }
        for (float& v : B.v)
            v *= job.voxelArea;
        if (job.bandSwitch != 0)
            shiningDotBandFilter(B, job.bandRatio, job.bandThickness);
    });
    return out;
}

} // namespace shiningdot
