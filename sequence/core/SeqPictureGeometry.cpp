#include "sequence/core/SeqPictureGeometry.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct PictureZoom {
    double x = 1, y = 1;
};

PictureZoom zoomOf(const SeqImageOnDisk& image)
{
    const double mag = image.magnification > 0 ? image.magnification : 100.0;
    const double v = image.stored.yRatio > 0 ? image.stored.yRatio : 100.0;
    return PictureZoom{mag / 100.0, mag * v / 10000.0};
}

rectT<double> scaled(const rectT<double>& r, const PictureZoom& z, bool cut)
{
    rectT<double> s(r.o.x * z.x, r.o.y * z.y, r.s.x * z.x, r.s.y * z.y);
    if (cut)
        s = rectT<double>(std::trunc(s.o.x), std::trunc(s.o.y), std::trunc(s.s.x), std::trunc(s.s.y));
    return s;
}

// The frame in binned pixels.
rectT<double> binnedFrame(const SeqImageOnDisk& image)
{
    const int bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    return rectT<double>(image.fullRect.o.x / bx, image.fullRect.o.y / by, image.fullRect.s.x / bx,
                         image.fullRect.s.y / by);
}

rectT<double> intersect(const rectT<double>& a, const rectT<double>& b)
{
    const double l = std::max(a.minX(), b.minX()), r = std::min(a.maxX(), b.maxX());
    const double t = std::max(a.minY(), b.minY()), u = std::min(a.maxY(), b.maxY());
    if (r <= l || u <= t)
        return rectT<double>(0, 0, 0, 0);
    return rectT<double>(l, t, r - l, u - t);
}

}  // namespace

rectT<int> mapRectInt(const rectT<int>& a, const rectT<int>& b, const rectT<int>& c)
{
    const auto axis = [](int ao, int as, int bo, int bs, int co, int cs, int* lo, int* hi) {
        const int bl = bo + std::min(bs, 0), bw = std::abs(bs);
        const int cl = co + std::min(cs, 0), cw = std::abs(cs);
        const int64_t d1 = bw == 0 ? 0 : int64_t(ao - bl) * cw / bw;
        const int64_t d2 = bw == 0 ? 0 : int64_t(ao - bl + std::max(as, 0)) * cw / bw;
        const int v1 = int(d1 + cl), v2 = int(d2 + cl);
        *lo = std::min(v1, v2);
        *hi = std::max(v1, v2);
    };
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    axis(a.o.x, a.s.x, b.o.x, b.s.x, c.o.x, c.s.x, &x1, &x2);
    axis(a.o.y, a.s.y, b.o.y, b.s.y, c.o.y, c.s.y, &y1, &y2);
    return rectT<int>(x1, y1, x2 - x1, y2 - y1);
}

rectT<double> seqPictureImageArea(const SeqImageOnDisk& image, const SeqPictureOptions& o, bool inPixels,
                                  const rectT<double>& visible)
{
    const PictureZoom z = zoomOf(image);
    const bool zoomed = !o[4] && !inPixels;
    const rectT<double> frame = zoomed ? scaled(binnedFrame(image), z, true) : binnedFrame(image);
    const int shown = image.getDispMode() == dispModes::kMerge
                          ? 1
                          : image.channelCountForMode(-1, -1);
    const bool rows = shown == 2 && o[5] && o[6];
    const bool odd = shown == 2 && !o[5] && o[6];
    rectT<double> area(0, 0, 0, 0);
    if (o[2]) {
        area = inPixels ? rectT<double>(visible.o.x / z.x, visible.o.y / z.y, visible.s.x / z.x, visible.s.y / z.y)
                        : visible;
        if (shown >= 2 && !rows)
            area.s.y = std::abs(area.s.y) / 2;
        if (odd)
            area.o.y *= 2;
        return area;
    }
    const int32_t active = image.activeRoiIndex();
    const int bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    if (o[1] && active >= 0) {
        const rectT<int> r = seqImageRoiRectInt(&image, active, -1);
        area = rectT<double>(double(r.o.x + 1) / bx, double(r.o.y + 1) / by, double(r.s.x + 1) / bx,
                             double(r.s.y + 1) / by);
        if (zoomed)
            area = scaled(area, z, false);
    } else if (o[0] && std::abs(binnedFrame(image).s.x) * std::abs(binnedFrame(image).s.y) < 16000001) {
        area = frame;
    } else {
        // The union of the sub-regions.
        const rectT<int> bounds = image.subregionsBounds();
        area = rectT<double>(bounds.o.x, bounds.o.y, bounds.s.x, bounds.s.y);
        if (zoomed)
            area = scaled(area, z, false);
    }
    if (rows) {
        area.o.y *= 2;
        area.s.y *= 2;
    } else if (odd) {
        area.o.y *= 2;
    }
    return area;
}

rectT<int> seqPictureRegion(const SeqImageOnDisk& image, bool activeRoiOnly, bool visiblePartOnly,
                            const rectT<double>& visible)
{
    const int bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    rectT<double> frame = binnedFrame(image);
    if (!image.subRects.empty() || image.isTiledLayout()) {
        const rectT<int> s = image.subregionRect(0);
        frame = rectT<double>(s.o.x, s.o.y, s.s.x, s.s.y);
    }
    rectT<double> part(0, 0, 0, 0);
    bool chosen = false;
    const int32_t active = image.activeRoiIndex();
    if (activeRoiOnly && active >= 0) {
        const rectT<int> r = seqImageRoiRectInt(&image, active, -1);
        part = intersect(rectT<double>(double(r.o.x) / bx, double(r.o.y) / by, double(r.s.x) / bx, double(r.s.y) / by),
                         frame);
        chosen = true;
    } else if (visiblePartOnly) {
        const PictureZoom z = zoomOf(image);
        const int shown = image.getDispMode() == dispModes::kMerge
                              ? 1
                              : std::max(1, image.channelCountForMode(-1, -1));
        part = intersect(rectT<double>(visible.o.x / z.x, visible.o.y / z.y, visible.s.x / z.x,
                                       std::abs(visible.s.y) / shown / z.y),
                         frame);
        chosen = true;
    }
    if (chosen && (part.s.x != 0 || part.s.y != 0))
        return rectT<int>(int(std::trunc(part.o.x)), int(std::trunc(part.o.y)), int(std::trunc(part.s.x)),
                          int(std::trunc(part.s.y)));
    return image.subregionRect(0);
}
