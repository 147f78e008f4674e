#include "sequence/core/SeqPlaneOverlay.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <array>
#include <cmath>

int32_t& seqPlaneRegionMode()
{
    static int32_t mode = 0;
    return mode;
}

namespace {

struct RegionEdges {
    int64_t l, r, t, b;
};

RegionEdges edgesOf(const rectT<int>& q)
{
    return RegionEdges{int64_t(q.o.x) + std::min(q.s.x, 0), int64_t(q.o.x) + std::max(q.s.x, 0),
                       int64_t(q.o.y) + std::min(q.s.y, 0), int64_t(q.o.y) + std::max(q.s.y, 0)};
}

}  // namespace

PlaneOverlayOutline planeOverlayOutline(const SeqPlaneOverlay& ov, int32_t mode, vec2<int> binning,
                                        const rectT<int>& source)
{
    PlaneOverlayOutline out;
    if (!ov.show)
        return out;
    const double bx = std::max(1, binning.x), by = std::max(1, binning.y);
    const RegionEdges e = edgesOf(ov.region);
    const vec2<double> lt(double(e.l) * bx, double(e.t) * by), rt(double(e.r) * bx, double(e.t) * by),
        rb(double(e.r) * bx, double(e.b) * by), lb(double(e.l) * bx, double(e.b) * by);
    switch (mode) {
    case 1: out.outline = {lb, rb, rt, lb}; break;
    case 2: out.outline = {lt, lb, rb, lt}; break;
    case 3: out.outline = {lt, lb, rt, lt}; break;
    case 4: out.outline = {lt, rb, rt, lt}; break;
    default: out.outline = {lt, rt, rb, lb, lt}; break;
    }
    const RegionEdges s = edgesOf(source);
    if (ov.c != 0) {
        const double x0 = double(s.l), x1 = double(s.r);
        const double y0 = std::trunc(-(ov.a + ov.b * x0) / ov.c), y1 = std::trunc(-(ov.a + ov.b * x1) / ov.c);
        if (std::isfinite(y0) && std::isfinite(y1)) {
            out.hasZeroLine = true;
            out.zeroLine[0] = vec2<double>(x0 * bx, y0 * by);
            out.zeroLine[1] = vec2<double>(x1 * bx, y1 * by);
        }
    } else if (ov.b != 0) {
        const double x = std::trunc(-ov.a / ov.b);
        if (std::isfinite(x)) {
            out.hasZeroLine = true;
            out.zeroLine[0] = vec2<double>(x * bx, double(s.t) * by);
            out.zeroLine[1] = vec2<double>(x * bx, double(s.b) * by);
        }
    }
    return out;
}

rectT<int> planeOverlayFrameArea(const SeqImageOnDisk& image)
{
    if (image.isTiledLayout()) {
        const rectT<int> first = image.subregionRect(0);
        return rectT<int>(0, 0, first.s.x, first.s.y);
    }
    const int bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    const rectT<int>& r = image.subRects.empty() ? image.fullRect : image.subRects.front();
    return rectT<int>(r.o.x / bx, r.o.y / by, r.s.x / bx, r.s.y / by);
}

statusT drawPlaneOverlay3D(const SeqPlaneOverlay& ov, int32_t mode, vec2<int> binning, const rectT<int>& frameArea,
                           const mapT<int64_t, double>& xMap, const mapT<int64_t, double>& yMap,
                           const mapT<double, double>& zMap, PlaneOverlay3DSink& sink)
{
    if (!ov.show)
        return 0;
    const int64_t bx = std::max(1, binning.x), by = std::max(1, binning.y);
    // A corner at binned pixel (X, Y): placed where the unbinned pixel lies, at the height of the
    // plane's value there.
    const auto corner = [&](int64_t X, int64_t Y, double height) {
        sink.vertex(float(xMap(X * bx)), float(yMap(Y * by)), float(height));
    };
    const auto onPlane = [&](int64_t X, int64_t Y) { corner(X, Y, zMap(ov.valueAt(double(X), double(Y)))); };

    sink.color(39168, 39168, 0, 32767);
    sink.blendSourceAlphaDestinationAlpha();
    sink.fillBothFaces();
    const RegionEdges e = edgesOf(ov.region);
    const std::array<std::array<int64_t, 2>, 4> corners{{{e.l, e.t}, {e.r, e.t}, {e.r, e.b}, {e.l, e.b}}};
    if (mode >= 1 && mode <= 4) {
        sink.begin(PlaneOverlay3DSink::kTriangles);
        for (int k = 0; k < 4; ++k)
            if (k != mode - 1)
                onPlane(corners[size_t(k)][0], corners[size_t(k)][1]);
    } else {
        sink.begin(PlaneOverlay3DSink::kQuads);
        for (const auto& c : corners)
            onPlane(c[0], c[1]);
    }
    sink.end();

    // The plane and the zero level over the frame area, corners in the order (L,T), (L,B), (R,B), (R,T).
    const RegionEdges f = edgesOf(frameArea);
    const std::array<std::array<int64_t, 2>, 4> frame{{{f.l, f.t}, {f.l, f.b}, {f.r, f.b}, {f.r, f.t}}};
    sink.color(39168, 39168, 0, 16383);
    sink.begin(PlaneOverlay3DSink::kQuads);
    for (const auto& c : frame)
        onPlane(c[0], c[1]);
    sink.end();
    sink.color(2048, 2048, 65535, 16383);
    sink.begin(PlaneOverlay3DSink::kQuads);
    const double zero = zMap(0.0);
    for (const auto& c : frame)
        corner(c[0], c[1], zero);
    sink.end();
    return 0;
}

statusT SeqImageOnDisk::drawPlaneOverlay3D(const mapT<int64_t, double>& xMap, const mapT<int64_t, double>& yMap,
                                           const mapT<double, double>& zMap, PlaneOverlay3DSink& sink) const
{
    return ::drawPlaneOverlay3D(planeOverlay, seqPlaneRegionMode(), binning, planeOverlayFrameArea(*this), xMap, yMap,
                                zMap, sink);
}
