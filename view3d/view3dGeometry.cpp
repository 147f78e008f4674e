#include "view3d/view3dGeometry.h"

#include "view3d/BioImage3D.h"
#include "view3d/StackSurfaceAnalysis.h"
#include "view3d/storedFrame.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/ImageBase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace view3d {

SceneGeometry sceneGeometry(const rectT<int>& region, vec2<int> binning, double pixelSizeUm)
{
    SceneGeometry g;
    const int64_t x = int64_t(region.o.x) * binning.x, y = int64_t(region.o.y) * binning.y;
    const int64_t w = int64_t(region.s.x) * binning.x, h = int64_t(region.s.y) * binning.y;
    const int64_t aw = std::llabs(w), ah = std::llabs(h);
    const int64_t longer = std::max(aw, ah);
    g.s = longer > 0 ? 0.8 / double(longer) : 0;
    g.width = double(aw) * g.s;
    g.height = double(ah) * g.s;
    g.x = AxisMapping{x + std::min<int64_t>(w, 0), aw, -g.width / 2, g.width};
    g.y = AxisMapping{y + std::min<int64_t>(h, 0), ah, g.s * double(ah / 2), -g.height};
    g.zScale = aw > 0 ? g.width / double(aw) : 0;
    // An image without a pixel size is shown in pixels: each pixel counts as one micrometre, so
    // the camera's micrometre eye point (100, 100, 100 by default) keeps the region in view
    // instead of standing a hundred region widths away, beyond the far plane.
    const double um = pixelSizeUm > 0 && std::isfinite(pixelSizeUm) ? pixelSizeUm : 1.0;
    g.micronsPerUnit = g.width > 0 ? um * double(aw) / g.width : 1.0;
    return g;
}

void clampPlaneRange(int64_t* first, int64_t* last, int64_t zCount)
{
    const int64_t top = std::max<int64_t>(zCount - 1, 0);
    *first = std::clamp<int64_t>(*first, 0, top);
    *last = std::clamp<int64_t>(*last, 0, top);
}

double StackPlan::depth(int64_t i, double planeSpacing, double zScale) const
{
    const int64_t k = i - count() / 2;
    return double(k) * -planeSpacing * zScale;
}

StackPlan planStack(int64_t firstPlane, int64_t lastPlane, int64_t frameCount)
{
    StackPlan p;
    if (firstPlane < lastPlane) {
        p.source = StackPlan::Slices;
        p.first = firstPlane;
        p.last = lastPlane;
    } else if (frameCount >= 2) {
        p.source = StackPlan::Frames;
        p.first = 0;
        p.last = frameCount - 1;
    } else {
        p.source = StackPlan::Single;
        p.first = p.last = firstPlane;
    }
    return p;
}

Mat4 identity()
{
    Mat4 m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

Mat4 multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[k * 4 + rr] * b[c * 4 + k];
            r[c * 4 + rr] = s;
        }
    return r;
}

Mat4 perspective(double fovyDeg, double aspect, double zNear, double zFar)
{
    const double f = 1.0 / std::tan(fovyDeg * std::numbers::pi / 360.0);
    Mat4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1;
    m[14] = 2 * zFar * zNear / (zNear - zFar);
    return m;
}

namespace {
void normalize(double v[3])
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0)
        for (int i = 0; i < 3; ++i)
            v[i] /= n;
}
void crossInto(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
} // namespace

Mat4 lookAt(const double eye[3], const double center[3], const double up[3])
{
    double f[3] = {center[0] - eye[0], center[1] - eye[1], center[2] - eye[2]};
    normalize(f);
    double u[3] = {up[0], up[1], up[2]};
    double s[3];
    crossInto(f, u, s);
    normalize(s);
    crossInto(s, f, u);
    Mat4 m = identity();
    for (int i = 0; i < 3; ++i) {
        m[i * 4 + 0] = s[i];
        m[i * 4 + 1] = u[i];
        m[i * 4 + 2] = -f[i];
    }
    Mat4 t = identity();
    t[12] = -eye[0];
    t[13] = -eye[1];
    t[14] = -eye[2];
    return multiply(m, t);
}

Mat4 rotation(double deg, double x, double y, double z)
{
    double a[3] = {x, y, z};
    normalize(a);
    const double r = deg * std::numbers::pi / 180.0, c = std::cos(r), s = std::sin(r), t = 1 - c;
    Mat4 m = identity();
    m[0] = t * a[0] * a[0] + c;
    m[1] = t * a[0] * a[1] + s * a[2];
    m[2] = t * a[0] * a[2] - s * a[1];
    m[4] = t * a[0] * a[1] - s * a[2];
    m[5] = t * a[1] * a[1] + c;
    m[6] = t * a[1] * a[2] + s * a[0];
    m[8] = t * a[0] * a[2] + s * a[1];
    m[9] = t * a[1] * a[2] - s * a[0];
    m[10] = t * a[2] * a[2] + c;
    return m;
}

std::array<double, 3> transformPoint(const Mat4& m, double x, double y, double z)
{
    const double v[4] = {x, y, z, 1};
    double o[4];
    for (int r = 0; r < 4; ++r)
        o[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    const double w = o[3] != 0 ? o[3] : 1;
    return {o[0] / w, o[1] / w, o[2] / w};
}

Mat4 sceneModelView(const float eye[3], const float lookAtPt[3], double micronsPerUnit, double rotationY,
                    double rotationX)
{
    const double mpu = micronsPerUnit > 0 ? micronsPerUnit : 1.0;
    double e[3], c[3];
    for (int i = 0; i < 3; ++i) {
        e[i] = float(double(eye[i]) / mpu);
        c[i] = float(double(lookAtPt[i]) / mpu);
    }
    const double up[3] = {0, 1, 0};
    Mat4 m = lookAt(e, c, up);
    m = multiply(m, rotation(rotationY, 0, 1, 0));
    return multiply(m, rotation(rotationX, 1, 0, 0));
}

void dragStep(View3DCamera* cam, double micronsPerUnit, vec2<double> prev, vec2<double> now, bool zoom)
{
    if (zoom) {
        cam->eye[2] = float(double(cam->eye[2]) + (now.y - prev.y) * -0.01 * micronsPerUnit);
    } else {
        cam->rotationY += 0.5 * (now.x - prev.x);
        cam->rotationX += 0.5 * (prev.y - now.y);
    }
}

const char* magnitudeFormat(double v) { return v < 0.1 ? "%.3f" : v < 1 ? "%.2f" : v < 10 ? "%.1f" : "%.0f"; }

QString magnitudeText(double v) { return QString::asprintf(magnitudeFormat(v), v); }

bool panelSlideRule(int tag, double current, double micronsPerUnit, int pixelType, PanelSlideRule* rule)
{
    PanelSlideRule r;
    const double reach = 16 * micronsPerUnit;
    switch (tag) {
    case 5: case 6: case 7: case 12: case 13: case 14:
        r.autoStep = true;
        r.minValue = -reach, r.maxValue = reach;
        r.autoStepKind = 10;
        break;
    case 21:
        r.autoStep = true;
        r.minValue = 0.001, r.maxValue = reach;
        r.autoStepKind = 10;
        break;
    case 17: case 18:
        r.linear = true;
        r.step = 0.21f;
        r.minValue = -180, r.maxValue = 180;
        break;
    case 200: case 201: {
        r.linear = true;
        // A tenth of the value's decade; a threshold of 0 (no decade) steps by 1, else it
        // could never be dragged away from 0.
        const double a = std::abs(current);
        r.step = a > 0 && std::isfinite(a) ? float(std::pow(10.0, std::floor(std::log10(a)) - 1)) : 1.0f;
        const double lo = ImageBaseDtype::minValue(pixelType), hi = ImageBaseDtype::maxValue(pixelType);
        // A float threshold clamped to 0 … 10 would jump there at the first step.
        const bool ranged = pixelType != BioImage::kPixelFloat && lo < hi;
        // Else the sliding field's own wide limits.
        r.minValue = ranged ? lo : -134217727.0;
        r.maxValue = ranged ? hi : 134217727.0;
        break;
    }
    default:
        return false;
    }
    r.format = magnitudeFormat(current);
    if (rule)
        *rule = r;
    return true;
}

QString rotationText(double degrees) { return QString::asprintf("%.2f", std::fmod(degrees, 180.0)); }

double eyeDistance(const View3DCamera& c)
{
    const double x = c.eye[0], y = c.eye[1], z = c.eye[2];
    return std::sqrt(x * x + y * y + z * z);
}

void setEyeDistance(View3DCamera* c, double d)
{
    const double len = eyeDistance(*c);
    if (len == 0 || !std::isfinite(d))
        return;
    for (float& e : c->eye)
        e = float(double(e) * d / len);
}

statusT planeBytes(SeqImageOnDisk* image, int64_t frame, int64_t channel, int64_t z, const rectT<int>& region,
                   const int32_t step[2], PlaneBytes* out, const DispLutRecord* range)
{
    if (!image || !out || step[0] < 1 || step[1] < 1)
        return kErrGeneral;
    // The planes are the stored frame's (a camera sub-region's, not the sensor's), whose first
    // pixel is the stored rectangle's corner.
    const rectT<int> stored = storedFrameRect(*image);
    const int imgW = stored.s.x;
    // The region with non-negative size, cut to the image.
    const int x0 = std::max(region.minX(), stored.minX()), x1 = std::min(region.maxX(), stored.maxX());
    const int y0 = std::max(region.minY(), stored.minY()), y1 = std::min(region.maxY(), stored.maxY());
    if (x1 <= x0 || y1 <= y0)
        return kErrGeneral;
    const void* data = image->frameData(frame, channel, 0, z, 0, false, nullptr);
    if (!data)
        return kErrGeneral;
    out->width = (x1 - x0) / step[0];
    out->height = (y1 - y0) / step[1];
    if (out->width < 1 || out->height < 1)
        return kErrGeneral;
    out->bytes.assign(size_t(out->width) * size_t(out->height), 0);

    const DispLutRecord* scaled = range ? range : image->curDispRecord;
    const double lo = scaled->dispMin, hi = scaled->dispMax;
    const double scale = hi > lo ? 255.0 / (hi - lo) : 0;
    auto toByte = [&](double v) -> uint8_t {
        if (std::isnan(v))
            return 0;
        if (scale == 0)
            return v >= hi ? 255 : 0;
        return uint8_t(std::clamp((v - lo) * scale, 0.0, 255.0));
    };
    auto fill = [&](const auto* p) {
        for (int r = 0; r < out->height; ++r) {
            const size_t row = size_t(y0 - stored.o.y + r * step[1]) * size_t(imgW);
            for (int c = 0; c < out->width; ++c)
                out->bytes[size_t(r) * size_t(out->width) + size_t(c)] =
                    toByte(double(p[row + size_t(x0 - stored.o.x + c * step[0])]));
        }
    };
    switch (image->pixelType) {
    case BioImage::kPixelU8: fill(static_cast<const uint8_t*>(data)); break;
    case BioImage::kPixelS8: fill(static_cast<const int8_t*>(data)); break;
    case BioImage::kPixelS16: fill(static_cast<const int16_t*>(data)); break;
    case BioImage::kPixelFloat: fill(static_cast<const float*>(data)); break;
    default: fill(static_cast<const uint16_t*>(data)); break;
    }
    return 0;
}

statusT heightCells(const PlaneBytes& pixels, const int32_t step[2], PlaneBytes* out)
{
    if (!out || step[0] < 1 || step[1] < 1)
        return kErrGeneral;
    const int w = pixels.width / step[0], h = pixels.height / step[1];
    if (w < 1 || h < 1)
        return kErrGeneral;
    out->width = w;
    out->height = h;
    out->depth = pixels.depth;
    out->bytes.assign(size_t(w) * size_t(h), 0);
    const int area = step[0] * step[1];
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int sum = 0;
            for (int dy = 0; dy < step[1]; ++dy) {
                const uint8_t* row = pixels.bytes.data() + size_t(r * step[1] + dy) * size_t(pixels.width);
                for (int dx = 0; dx < step[0]; ++dx)
                    sum += row[c * step[0] + dx];
            }
            out->bytes[size_t(r) * size_t(w) + size_t(c)] = uint8_t(sum / area);
        }
    return 0;
}

namespace {

// The view's region cut to the image (a negative size counts from the other side); nothing left
// of it means the whole image. Stored back.
void cutRegionToImage(BioImage3D* view, SeqImageOnDisk* image)
{
    // The planes are the stored frame's (a camera sub-region's, not the sensor's).
    const rectT<int> stored = storedFrameRect(*image);
    const int x0 = std::max(view->region.minX(), stored.minX()), x1 = std::min(view->region.maxX(), stored.maxX());
    const int y0 = std::max(view->region.minY(), stored.minY()), y1 = std::min(view->region.maxY(), stored.maxY());
    if (x1 <= x0 || y1 <= y0)
        view->region = stored;
    else
        view->region = rectT<int>(x0, y0, x1 - x0, y1 - y0);
    view->region.changed();
}

} // namespace

namespace {
statusT bitmapBandBytes(const SeqImageOnDisk* image, const heapT<unsigned char>& bitmap, int64_t frame, int64_t band,
                        const rectT<int>& region, const int32_t step[2], PlaneBytes* out);
} // namespace

statusT buildHeightSurfaces(BioImage3D* view, SceneGeometry* geometry, std::vector<HeightSurface>* out)
{
    SeqImageOnDisk* image = view ? view->image : nullptr;
    if (!image || !geometry || !out)
        return kErrGeneral;
    cutRegionToImage(view, image);
    *geometry = sceneGeometry(view->region, image->binning, image->pixelSizeUm);
    out->clear();
    const int64_t frame = std::clamp<int64_t>(image->currentFrame, 0, std::max<int64_t>(image->frameCount - 1, 0));
    const int32_t one[2] = {1, 1};
    const int64_t channels = std::max<int64_t>(image->channelCount(), 1);
    // Each channel's heights are its display values as the window shows them, each channel in
    // its own band through its own display range; where the window colours its pixels (RGB,
    // Merge) or does not show every channel in a band of its own, the channel's data through its
    // own display range (the range in force may be another channel's, or a ratio's).
    heapT<unsigned char> bitmap;
    const bool rendered =
        image->channelCountForMode(frame, -1) == channels && image->renderFrame(frame, &bitmap) == 0;
    for (int64_t c = 0; c < channels; ++c) {
        PlaneBytes pixels;
        if (!rendered || bitmapBandBytes(image, bitmap, frame, c, view->region, one, &pixels) != 0)
            if (const statusT st = planeBytes(image, frame, c, image->currentZslice(), view->region, one, &pixels,
                                              c < 5 ? &image->dispLut[c] : nullptr);
                st != 0)
                return st;
        HeightSurface hs;
        hs.channel = int(c);
        if (const statusT st = heightCells(pixels, view->step, &hs.cells); st != 0)
            return st;
        // The channels one below the other, each a region high; the cells span what their
        // pixels span.
        const double cellW = geometry->width / double(pixels.width) * view->step[0];
        const double cellH = geometry->height / double(pixels.height) * view->step[1];
        hs.x = AxisMapping{0, hs.cells.width, geometry->x.origin, cellW * hs.cells.width};
        hs.y = AxisMapping{0, hs.cells.height, geometry->y.origin - double(c) * geometry->height,
                           -cellH * hs.cells.height};
        hs.lift = double(view->heightScale) * 0.25 / 255.0;
        out->push_back(std::move(hs));
    }
    return 0;
}

namespace {

// A plane of the stack view: as the window renders it, else straight from the data.
statusT stackPlaneBytes(SeqImageOnDisk* image, int64_t frame, int64_t z, const BioImage3D* view, PlaneBytes* out)
{
    // The image shows slice z while it renders aside (nothing is told of it), then its own again.
    struct Slice {
        SeqImageOnDisk* image;
        int64_t back;
        ~Slice() { image->currentZ = back; }
    } slice{image, image->currentZ};
    image->currentZ = z;
    if (renderedPlaneBytes(image, frame, view->region, view->step, out) == 0)
        return 0;
    return planeBytes(image, frame, 0, z, view->region, view->step, out);
}

statusT packetPlanes(BioImage3D* view, SeqImageOnDisk* image, PlaneStack* out)
{
    const int64_t shown = image->packetIndex(), count = image->packetCount();
    out->plan.source = StackPlan::Packets;
    // The image's own window and views keep the packet they show while the planes are read.
    struct Suppressed {
        SeqImageOnDisk* image;
        int64_t back;
        ~Suppressed()
        {
            image->goToPacket(back, false);
            image->updateSuppressed = false;
        }
    } suppressed{image, shown};
    image->updateSuppressed = true;
    if (const statusT st = image->goToPacket(0, false); st != 0)
        return st;
    for (int64_t k = 0; k < count; ++k) {
        PlaneBytes pb;
        const int64_t frame = std::clamp<int64_t>(image->currentFrame, 0, std::max<int64_t>(image->frameCount - 1, 0));
        // A packet without that region (another size) adds no plane but keeps its place.
        if (stackPlaneBytes(image, frame, image->currentZslice(), view, &pb) == 0) {
            pb.depth = double(k - 1) * -double(view->planeSpacing) * out->geometry.zScale;
            out->planes.push_back(std::move(pb));
        }
        if (k + 1 < count && image->stepPacket(true, false) != 0)
            break;
    }
    out->plan.first = 0;
    out->plan.last = int64_t(out->planes.size()) - 1;
    return 0;
}

} // namespace

statusT buildPlaneStack(BioImage3D* view, PlaneStack* out)
{
    SeqImageOnDisk* image = view ? view->image : nullptr;
    if (!image || !out)
        return kErrGeneral;
    // A region from a stored record is cut to the image, so the scene and the planes agree on
    // what is shown.
    cutRegionToImage(view, image);
    out->geometry = sceneGeometry(view->region, image->binning, image->pixelSizeUm);
    clampPlaneRange(&view->firstPlane, &view->lastPlane, image->zCount);
    out->plan = planStack(view->firstPlane, view->lastPlane, image->frameCount);
    // A stack of frames is made of the data frames: not the dark or background frames that lead
    // the recording, nor the closing F2 frame of a single-channel one. Fewer than two of them
    // stack as one plane (or the file's packets).
    if (view->viewMode == 2 && out->plan.source == StackPlan::Frames && !view->useImageFrameRange) {
        const int64_t first = image->leadingExtraFrames();
        const int64_t last = image->frameCount - 1 - (image->channelCount() == 1 && image->stored.lastF2 != 0 ? 1 : 0);
        if (last - first >= 1) {
            out->plan.first = first;
            out->plan.last = last;
        } else {
            out->plan.source = StackPlan::Single;
            out->plan.first = out->plan.last = view->firstPlane;
        }
    }
    // The time stack of the surface modes shows the frames its analysis takes, so that each
    // particle lies among the frames it was found in.
    const bool surfaceModes = view->viewMode == 3 || view->viewMode == 4;
    if (surfaceModes && out->plan.source == StackPlan::Frames) {
        const auto [first, count] = stackSurfaceFrameRange(image, view->useImageFrameRange);
        out->plan.first = first;
        out->plan.last = first + count - 1;
    }
    // A stack of frames may take only the frames the image's time-course plot shows.
    if (!surfaceModes && out->plan.source == StackPlan::Frames && view->useImageFrameRange) {
        const auto [first, end] = image->plotFrameRange();
        if (end - first >= 1) {
            out->plan.first = first;
            out->plan.last = end - 1;
        }
    }
    out->planes.clear();
    if (view->viewMode == 1) {
        // This image's plane in front, each stacked image still open one spacing further back.
        PlaneBytes own;
        if (const statusT st = stackPlaneBytes(image, std::clamp<int64_t>(image->currentFrame, 0, std::max<int64_t>(image->frameCount - 1, 0)),
                                               image->currentZslice(), view, &own);
            st != 0)
            return st;
        out->planes.push_back(std::move(own));
        for (size_t i = 0; i < view->otherStacks.size(); ++i) {
            SeqImageOnDisk* other = view->otherStacks[i].live();
            if (!other)
                continue;
            PlaneBytes pb;
            if (stackPlaneBytes(other, std::clamp<int64_t>(other->currentFrame, 0, std::max<int64_t>(other->frameCount - 1, 0)),
                                other->currentZslice(), view, &pb) != 0)
                continue;   // an image without that region shows nothing
            pb.depth = double(i + 1) * -double(view->planeSpacing) * out->geometry.zScale;
            out->planes.push_back(std::move(pb));
        }
        return 0;
    }
    // A copy made in the program names the packets of the file it came from but cannot step to
    // them: it stacks as the one plane it holds, as an image of no file does.
    if (view->viewMode == 2 && out->plan.source == StackPlan::Single && image->packetCount() >= 2 &&
        !image->copiedFromFile)
        return packetPlanes(view, image, out);
    const int64_t frame = std::clamp<int64_t>(image->currentFrame, 0, std::max<int64_t>(image->frameCount - 1, 0));
    // The stack shows its planes as the window would; the image's own window and views keep
    // what they show meanwhile.
    const bool rendered = view->viewMode == 2;
    struct Suppressed {
        SeqImageOnDisk* image;
        bool was;
        ~Suppressed() { image->updateSuppressed = was; }
    } suppressed{image, image->updateSuppressed};
    if (rendered)
        image->updateSuppressed = true;
    for (int64_t i = 0; i < out->plan.count(); ++i) {
        const int64_t plane = out->plan.first + i;
        PlaneBytes pb;
        const bool slices = out->plan.source != StackPlan::Frames;
        const int64_t f = slices ? frame : plane, z = slices ? plane : view->firstPlane;
        if (const statusT st = rendered ? stackPlaneBytes(image, f, z, view, &pb)
                                        : planeBytes(image, f, 0, z, view->region, view->step, &pb);
            st != 0)
            return st;
        pb.depth = out->plan.depth(i, view->planeSpacing, out->geometry.zScale);
        out->planes.push_back(std::move(pb));
    }
    // The surface modes of one slice stand the frames on the back plane, where the picture of
    // the frame lies behind the particles.
    if (showsRenderedOverlay(*view, image->zCount))
        for (size_t i = 0; i < out->planes.size(); ++i)
            out->planes[i].depth = kSingleSliceBackDepth + double(out->planes.size() - 1 - i) *
                                                              double(view->planeSpacing) * out->geometry.zScale;
    return 0;
}

namespace {

// Band `band` of a display bitmap of `image` (one display value a pixel, the channels shown one
// band below the other): the top-left value of each step cell of the region.
statusT bitmapBandBytes(const SeqImageOnDisk* image, const heapT<unsigned char>& bitmap, int64_t frame, int64_t band,
                        const rectT<int>& region, const int32_t step[2], PlaneBytes* out)
{
    const int64_t W = std::abs(int64_t(image->imageRect.s.x)), H = std::abs(int64_t(image->imageRect.s.y));
    const int64_t bands = std::max(1, image->channelCountForMode(frame, -1));
    const int64_t n = W * H;
    if (n <= 0 || bitmap.count() < n || bitmap.count() >= 4 * n || band < 0 || band >= bands)
        return kErrGeneral;
    const int64_t bandH = H / bands;
    const int x0 = std::max(region.minX(), 0), x1 = int(std::min<int64_t>(region.maxX(), W));
    const int y0 = std::max(region.minY(), 0), y1 = int(std::min<int64_t>(region.maxY(), bandH));
    if (x1 <= x0 || y1 <= y0)
        return kErrGeneral;
    PlaneBytes pb;
    pb.width = (x1 - x0) / step[0];
    pb.height = (y1 - y0) / step[1];
    if (pb.width < 1 || pb.height < 1)
        return kErrGeneral;
    pb.bytes.resize(size_t(pb.width) * size_t(pb.height));
    const unsigned char* px = bitmap.data() + size_t(band * bandH) * size_t(W);
    for (int r = 0; r < pb.height; ++r)
        for (int c = 0; c < pb.width; ++c)
            pb.bytes[size_t(r) * size_t(pb.width) + size_t(c)] =
                px[size_t(y0 + r * step[1]) * size_t(W) + size_t(x0 + c * step[0])];
    pb.depth = out->depth;
    *out = std::move(pb);
    return 0;
}

} // namespace

statusT renderedPlaneBytes(SeqImageOnDisk* image, int64_t frame, const rectT<int>& region, const int32_t step[2],
                           PlaneBytes* out)
{
    if (!image || !out || step[0] < 1 || step[1] < 1)
        return kErrGeneral;
    heapT<unsigned char> bitmap;
    if (image->renderFrame(frame, &bitmap) != 0)
        return kErrGeneral;
    return bitmapBandBytes(image, bitmap, frame, 0, region, step, out);
}

std::vector<OverlayTile> overlayTiles(int width, int height)
{
    std::vector<OverlayTile> tiles;
    if (width <= 0 || height <= 0)
        return tiles;
    for (int y = 0; y < height; y += kOverlayTileSize)
        for (int x = 0; x < width; x += kOverlayTileSize)
            tiles.push_back({x, y, std::min(kOverlayTileSize, width - x), std::min(kOverlayTileSize, height - y)});
    return tiles;
}

double pointJitter(uint32_t* seed)
{
    // Park and Miller's minimal standard: 1 … 2^31 - 2, never 0 once seeded with 1 … 2^31 - 2.
    uint64_t s = *seed % 2147483647u;
    if (s == 0)
        s = 1;
    s = s * 48271u % 2147483647u;
    *seed = uint32_t(s);
    return (double(int64_t(s % 65535u)) - 32768.0) / 65535.0;
}

void appendPointCloud(const PlaneBytes& plane, double xOrigin, double xExtent, double yOrigin, double yExtent,
                      uint32_t* seed, PointCloud* out)
{
    if (!out || !seed || plane.width < 1 || plane.height < 1)
        return;
    const double px = xExtent / plane.width, py = yExtent / plane.height;
    const size_t n = size_t(plane.width) * size_t(plane.height);
    out->xyz.reserve(out->xyz.size() + 3 * n);
    out->grey.reserve(out->grey.size() + n);
    for (int r = 0; r < plane.height; ++r)
        for (int c = 0; c < plane.width; ++c) {
            const double j = pointJitter(seed);
            out->grey.push_back(float(plane.bytes[size_t(r) * size_t(plane.width) + size_t(c)] * 0.0003));
            out->xyz.push_back(float(xOrigin + c * px + 0.9 * px * j));
            out->xyz.push_back(float(yOrigin + r * py + 0.9 * py * j));
            out->xyz.push_back(float(plane.depth + 0.9 * px * j));
        }
}

namespace {

const SurfaceMaterial kSurfaceMaterials[24] = {
    {"emerald", {0.0215f, 0.1745f, 0.0215f}, {0.07568f, 0.61424f, 0.07568f}, {0.633f, 0.727811f, 0.633f}, 76.8f},
    {"jade", {0.135f, 0.2225f, 0.1575f}, {0.54f, 0.89f, 0.63f}, {0.316228f, 0.316228f, 0.316228f}, 12.8f},
    {"obsidian", {0.05375f, 0.05f, 0.06625f}, {0.18275f, 0.17f, 0.22525f}, {0.332741f, 0.328634f, 0.346435f}, 38.4f},
    {"pearl", {0.25f, 0.20725f, 0.20725f}, {1.0f, 0.829f, 0.829f}, {0.296648f, 0.296648f, 0.296648f}, 10.24f},
    {"ruby", {0.1745f, 0.01175f, 0.01175f}, {0.61424f, 0.04136f, 0.04136f}, {0.727811f, 0.626959f, 0.626959f}, 76.8f},
    {"turquoise", {0.1f, 0.18725f, 0.1745f}, {0.396f, 0.74151f, 0.69102f}, {0.297254f, 0.30829f, 0.306678f}, 12.8f},
    {"brass", {0.329412f, 0.223529f, 0.027451f}, {0.780392f, 0.568627f, 0.113725f}, {0.992157f, 0.941176f, 0.807843f}, 27.897436f},
    {"bronze", {0.2125f, 0.1275f, 0.054f}, {0.714f, 0.4284f, 0.18144f}, {0.393548f, 0.271906f, 0.166721f}, 25.6f},
    {"chrome", {0.25f, 0.25f, 0.25f}, {0.4f, 0.4f, 0.4f}, {0.774597f, 0.774597f, 0.774597f}, 76.8f},
    {"copper", {0.19125f, 0.0735f, 0.0225f}, {0.7038f, 0.27048f, 0.0828f}, {0.256777f, 0.137622f, 0.086014f}, 12.8f},
    {"gold", {0.24725f, 0.1995f, 0.0745f}, {0.75164f, 0.60648f, 0.22648f}, {0.628281f, 0.555802f, 0.366065f}, 51.2f},
    {"silver", {0.19225f, 0.19225f, 0.19225f}, {0.50754f, 0.50754f, 0.50754f}, {0.508273f, 0.508273f, 0.508273f}, 51.2f},
    {"black plastic", {0, 0, 0}, {0.01f, 0.01f, 0.01f}, {0.5f, 0.5f, 0.5f}, 32},
    {"cyan plastic", {0, 0.1f, 0.06f}, {0, 0.5098039f, 0.5098039f}, {0.50196075f, 0.50196075f, 0.50196075f}, 32},
    {"green plastic", {0, 0, 0}, {0.1f, 0.35f, 0.1f}, {0.45f, 0.55f, 0.45f}, 32},
    {"red plastic", {0, 0, 0}, {0.5f, 0, 0}, {0.7f, 0.6f, 0.6f}, 32},
    {"white plastic", {0, 0, 0}, {0.55f, 0.55f, 0.55f}, {0.7f, 0.7f, 0.7f}, 32},
    {"yellow plastic", {0, 0, 0}, {0.5f, 0.5f, 0}, {0.6f, 0.6f, 0.5f}, 32},
    {"black rubber", {0.02f, 0.02f, 0.02f}, {0.01f, 0.01f, 0.01f}, {0.4f, 0.4f, 0.4f}, 10},
    {"cyan rubber", {0, 0.05f, 0.05f}, {0.4f, 0.5f, 0.5f}, {0.04f, 0.7f, 0.7f}, 10},
    {"green rubber", {0, 0.05f, 0}, {0.4f, 0.5f, 0.4f}, {0.04f, 0.7f, 0.04f}, 10},
    {"red rubber", {0.05f, 0, 0}, {0.5f, 0.4f, 0.4f}, {0.7f, 0.04f, 0.04f}, 10},
    {"white rubber", {0.05f, 0.05f, 0.05f}, {0.5f, 0.5f, 0.5f}, {0.7f, 0.7f, 0.7f}, 10},
    {"yellow rubber", {0.05f, 0.05f, 0}, {0.5f, 0.5f, 0.4f}, {0.7f, 0.7f, 0.04f}, 10},
};

} // namespace

const SurfaceMaterial& surfaceMaterial(int64_t k)
{
    // Indices into the table above, in the order surfaces take them.
    static const int order[24] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    const int64_t i = ((k % 30) + 30) % 30;
    return kSurfaceMaterials[order[std::min<int64_t>(i, 23)]];
}

const SurfaceMaterial& mergeChannelMaterial(int64_t channel)
{
    static const int order[5] = {0, 4, 19, 2, 3};
    return kSurfaceMaterials[order[((channel % 5) + 5) % 5]];
}

int surfaceChannelOfMode(int dispMode)
{
    switch (dispMode) {
    case 1: case 3: return 0;
    case 2: return 1;
    case 7: return 2;
    case 12: return 3;
    default: return -1;
    }
}

double sideBySideShift(int c, int n, double largestSize)
{
    if (n < 2)
        return 0;
    const double m = 0.7 * largestSize / n;
    return c * 2 * m / (n - 1) - m;
}

double sideBySideLargestSize(double xExtent, double yExtent, int64_t planes, double step)
{
    return std::max({std::abs(xExtent), std::abs(yExtent), std::abs(double(planes) * step)});
}

std::vector<double> eventMarkDepths(const std::vector<double>& times, double t0, double t1, double zf, double step)
{
    std::vector<double> out;
    for (double t : times)
        out.push_back(t1 == t0 ? zf : zf - (t - t0) * step / (t1 - t0));
    return out;
}

bool showsRenderedOverlay(const BioImage3D& view, int64_t zCount)
{
    if (view.viewMode != 3 && view.viewMode != 4)
        return false;
    int64_t first = view.firstPlane, last = view.lastPlane;
    clampPlaneRange(&first, &last, zCount);
    return first == last;
}

} // namespace view3d
