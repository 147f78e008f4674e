#include "sequence/measure/roiPixelMask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

int64_t maskBytes(const rectT<int>& s) { return (int64_t(std::abs(s.s.x)) * std::abs(s.s.y) + 7) / 8; }

bool cacheHit(const Roi::Element::Mask& m, bool oval, const vec2<int>& bin, const rectT<int>& s,
              const unsigned char* exclude)
{
    if (m.intList.count() < 1 || m.maskFlag != oval || m.a != bin.x || m.b != bin.y || !m.bounds.sameAs(s))
        return false;
    const bool stored = m.byteArray.count() > 0;
    if (!stored && !exclude)
        return true;
    if (stored != (exclude != nullptr))
        return false;
    const int64_t n = maskBytes(s);
    return m.byteArray.count() >= n && std::memcmp(m.byteArray.data(), exclude, size_t(n)) == 0;
}

void appendOffset(listT<int>& list, int offset)
{
    const int64_t n = list.count();
    if (list.resize(n + 1) == 0)
        *list.elementAt(n) = offset;
}

bool excluded(const unsigned char* exclude, int64_t offset)
{
    return exclude && (exclude[offset / 8] >> (offset % 8)) & 1;
}

} // namespace

heapT<bool> polygonContainsPoints(const listT<vec2<double>>& vertices, const heapT<vec2<int>>& points)
{
    const int64_t np = points.count();
    heapT<bool> inside(np, true);
    const int64_t nv = vertices.count();
    if (nv < 1 || !inside.data())
        return inside;
    const vec2<double>* v = vertices.data();
    for (int64_t i = 0; i < np; ++i) {
        const double px = points.data()[i].x, py = points.data()[i].y;
        bool in = false;
        // Edges from the last vertex backward: (n-1, n-2), ..., (1, 0), then (0, n-1).
        for (int64_t k = nv - 1; k >= 0; --k) {
            const vec2<double>& a = v[k];
            const vec2<double>& b = v[k > 0 ? k - 1 : nv - 1];
            if ((a.y <= py) == (b.y <= py))
                continue;
            const double dx = b.x - a.x, dy = b.y - a.y;
            double m;
            if (dx == 1.0)
                m = dy;
            else if (std::fabs(dx) > 1e-37)
                m = dy / dx;
            else
                m = 1e37;
            bool left = false;
            if (std::fabs(m) >= 1e37)
                left = px < a.x;
            else if (std::fabs(m) > 1e-37)
                left = px < (py - (a.y - m * a.x)) / m;
            if (left)
                in = !in;
        }
        inside.data()[i] = in;
    }
    return inside;
}

namespace {

// The runs of consecutive offsets of the list: where off[j] - j stays that of a run's first.
void fillRunEnds(Roi::Element::Mask& m)
{
    m.runEnds.clear();
    const int* off = m.intList.data();
    const int64_t count = m.intList.count();
    for (int64_t i = 0; i < count;) {
        int64_t j = i + 1;
        while (j < count && int64_t(off[j]) - off[i] == j - i)
            ++j;
        m.runEnds.push_back(int32_t(j));
        i = j;
    }
}

// Rebuilds the mask's offsets for the key (the caller holds its lock).
void fillOffsets(Roi::Element* element, Roi::Element::Mask& m, bool oval, const vec2<int>* binning,
                 const rectT<int>& s, const vec2<int>& bin, const unsigned char* exclude)
{
    m.maskFlag = oval;
    m.a = binning->x;
    m.b = binning->y;
    m.bounds = rectT<int>(s.o, s.s);
    const int64_t bytes = maskBytes(s);
    if (exclude && bytes > 0 && m.byteArray.resize(bytes) == 0)
        std::memcpy(m.byteArray.data(), exclude, size_t(bytes));
    else
        m.byteArray.resize(0);
    m.intList.resize(0);
    const int64_t room = int64_t(std::abs(s.s.x)) * std::abs(s.s.y);
    if (m.intList.capacity() < room)
        m.intList.listH.resize(room);

    // The bounds in binned pixels, intersected with the sub-region.
    const rectT<double> bd = element->bounds();
    const double bx0 = std::min(bd.o.x, bd.o.x + bd.s.x) / bin.x, bx1 = std::max(bd.o.x, bd.o.x + bd.s.x) / bin.x;
    const double by0 = std::min(bd.o.y, bd.o.y + bd.s.y) / bin.y, by1 = std::max(bd.o.y, bd.o.y + bd.s.y) / bin.y;
    const double ix0 = std::max(bx0, double(s.minX())), ix1 = std::min(bx1, double(s.maxX()));
    const double iy0 = std::max(by0, double(s.minY())), iy1 = std::min(by1, double(s.maxY()));
    if (ix1 <= ix0 || iy1 <= iy0)
        return;
    const int left = int(std::trunc(ix0)), top = int(std::trunc(iy0));
    const int right = left + int(std::trunc(ix1 - ix0)), bottom = top + int(std::trunc(iy1 - iy0));
    const int rowLength = std::abs(s.s.x);
    auto offsetOf = [&](int x, int y) { return (y - s.minY()) * rowLength + (x - s.minX()); };

    const bool polygon = element->owner && element->owner->isPolygon;
    if (polygon) {
        const int64_t w = right - left, h = bottom - top;
        heapT<vec2<int>> points(w * h, false);
        if (!points.data())
            return;
        for (int y = top, i = 0; y < bottom; ++y)
            for (int x = left; x < right; ++x, ++i)
                points.data()[i] = vec2<int>(x * bin.x, y * bin.y);
        const heapT<bool> inside = polygonContainsPoints(element->outline, points);
        for (int y = top, i = 0; y < bottom; ++y)
            for (int x = left; x < right; ++x, ++i)
                if (inside.data() && inside.data()[i] && !excluded(exclude, offsetOf(x, y)))
                    appendOffset(m.intList, offsetOf(x, y));
        return;
    }

    // The oval inscribed in the (binned, unnormalised) bounds.
    const double bxs = bd.s.x / bin.x, bys = bd.s.y / bin.y;
    const int W = int(std::trunc(bxs)), H = int(std::trunc(bys));
    const double a = std::abs(H) > 1 ? double(std::abs(W) - 1) / double(std::abs(H) - 1) * 0.5 : 0.0;
    const double cx = std::trunc(bd.o.x / bin.x) + double(W - 1) / 2.0;
    const double cy = std::trunc(bd.o.y / bin.y) + double(H - 1) / 2.0;
    for (int y = top; y < bottom; ++y) {
        int x0 = left, x1 = right;
        if (oval) {
            const double d = double(std::abs(H) - 1) * double(std::abs(H) - 1) - 4.0 * (y - cy) * (y - cy);
            const double half = d > 0 ? std::sqrt(d) * a : 0.0;
            x0 = std::clamp(int(std::trunc(cx - half)), left, right);
            x1 = std::clamp(int(std::trunc(cx + half + 1.0)), left, right);
        }
        for (int x = x0; x < x1; ++x)
            if (!excluded(exclude, offsetOf(x, y)))
                appendOffset(m.intList, offsetOf(x, y));
    }
}

} // namespace

listT<int>* roiPixelMaskCached(Roi::Element* element, bool oval, const vec2<int>* binning,
                               const rectT<int>* subregionRect, const unsigned char* exclude,
                               const std::vector<int32_t>** runEnds)
{
    if (runEnds)
        *runEnds = nullptr;
    if (!element || !binning || !subregionRect)
        return nullptr;
    Roi::Element::Mask& m = element->mask;
    std::lock_guard<std::mutex> guard(*m.lock);
    const rectT<int>& s = *subregionRect;
    const vec2<int> bin(std::max(1, binning->x), std::max(1, binning->y));
    if (!cacheHit(m, oval, *binning, s, exclude)) {
        fillOffsets(element, m, oval, binning, s, bin, exclude);
        fillRunEnds(m);
    }
    if (runEnds)
        *runEnds = &m.runEnds;
    return &m.intList;
}
