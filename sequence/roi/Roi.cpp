#include "sequence/roi/Roi.h"

#include <atomic>

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

Roi::Element::Mask::Mask(const Mask& o)
    : maskFlag(o.maskFlag), a(o.a), b(o.b), bounds(o.bounds.o.x, o.bounds.o.y, o.bounds.s.x, o.bounds.s.y),
      intList(o.intList), runEnds(o.runEnds)
{
    byteArray.assign(o.byteArray);
}

Roi::Element::Mask& Roi::Element::Mask::operator=(const Mask& o)
{
    if (this == &o)
        return *this;
    maskFlag = o.maskFlag;
    a = o.a;
    b = o.b;
    bounds.o = o.bounds.o;
    bounds.s = o.bounds.s;
    intList = o.intList;
    runEnds = o.runEnds;
    byteArray.assign(o.byteArray);
    return *this; // the lock stays this mask's own
}

rectT<double> Roi::Element::bounds()
{
    if (owner && owner->isPolygon && rectDirty) {
        const int64_t n = outline.count();
        if (n > 0) {
            const vec2<double>* v = outline.data();
            double x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
            for (int64_t i = 1; i < n; ++i) {
                x0 = std::min(x0, v[i].x);
                x1 = std::max(x1, v[i].x);
                y0 = std::min(y0, v[i].y);
                y1 = std::max(y1, v[i].y);
            }
            rect.o = vec2<double>(x0, y0);
            rect.s = vec2<double>(x1 - x0, y1 - y0);
        }
        rectDirty = false;
    }
    return rectT<double>(rect.o, rect.s);
}

void Roi::Element::shapeChanged()
{
    std::lock_guard<std::mutex> guard(*mask.lock);
    mask.intList.resize(0);
    mask.intList.listH.resize(0);
    mask.runEnds.clear();
    mask.byteArray.resize(0);
    rectDirty = true;
}

Roi::Roi(const rectT<double>& r)
{
    Element e;
    e.startFrame = 0;
    e.rect = rectT<double>(r.o, r.s);
    e.rectDirty = false;
    addElement(e);
}

Roi::Roi(const listT<vec2<double>>& points, int64_t startFrame) : isPolygon(true)
{
    Element e;
    e.startFrame = startFrame;
    e.outline = points;
    e.rectDirty = true;
    addElement(e);
}

uint64_t Roi::nextSerial()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

Roi::Roi(const Roi& o) : elements(o.elements), isPolygon(o.isPolygon) { adoptElements(); }

Roi& Roi::operator=(const Roi& o)
{
    if (this != &o) {
        elements = o.elements;
        isPolygon = o.isPolygon;
        adoptElements();
    }
    return *this;
}

void Roi::adoptElements()
{
    for (int64_t i = 0; i < elements.count(); ++i)
        elements.elementAt(i)->owner = this;
}

Roi::Element* Roi::elementAt(int64_t frame) const
{
    const int64_t n = elements.count();
    int64_t counted = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (elements.elementAt(i)->startFrame > frame)
            break;
        ++counted;
    }
    if (n == 0 || counted == 0 || counted - 1 >= n)
        return nullptr;
    return elements.elementAt(counted - 1);
}

Roi::Element* Roi::addElement(const Element& e)
{
    Element* added = elements.add(e);
    if (added)
        added->owner = this;
    return added;
}

// ---- shape operations ------------------------------------------------------------------------

namespace {

void setPoints(listT<vec2<double>>& list, const std::vector<vec2<double>>& pts)
{
    if (list.resize(int64_t(pts.size())) != 0)
        return;
    std::copy(pts.begin(), pts.end(), list.data());
}

std::vector<vec2<double>> pointsOf(const listT<vec2<double>>& list)
{
    const vec2<double>* d = list.data();
    return d ? std::vector<vec2<double>>(d, d + list.count()) : std::vector<vec2<double>>();
}

void corners(const rectT<double>& r, vec2<double> out[4])
{
    out[0] = {r.minX(), r.minY()};
    out[1] = {r.maxX(), r.minY()};
    out[2] = {r.maxX(), r.maxY()};
    out[3] = {r.minX(), r.maxY()};
}

// Arc length of x = a cos t, y = b sin t from t0 to t1: 8-point Gauss-Legendre on panels of at
// most 2π/128, far below the 1e-10 of the angle search for any ellipse a frame can hold.
double arcLength(double a, double b, double t0, double t1)
{
    static const double xs[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
    static const double ws[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
    const double span = t1 - t0;
    if (!(span > 0))
        return 0.0;
    const int panels = std::max(1, int(std::ceil(span / (2 * M_PI / 128))));
    const double h = span / panels;
    double sum = 0.0;
    for (int p = 0; p < panels; ++p) {
        const double mid = t0 + (p + 0.5) * h, half = 0.5 * h;
        for (int k = 0; k < 4; ++k)
            for (int sign : {-1, 1}) {
                const double t = mid + sign * half * xs[k];
                const double st = std::sin(t), ct = std::cos(t);
                sum += ws[k] * half * std::sqrt(a * a * st * st + b * b * ct * ct);
            }
    }
    return sum;
}

} // namespace

std::vector<vec2<double>> ellipseOutline(const rectT<double>& r)
{
    const double cx = r.o.x + 0.5 * r.s.x, cy = r.o.y + 0.5 * r.s.y;
    const double a = 0.5 * std::abs(r.s.x), b = 0.5 * std::abs(r.s.y);
    const double start = -M_PI / 2;
    const double total = arcLength(a, b, start, start + 2 * M_PI);
    std::vector<vec2<double>> pts;
    pts.reserve(16);
    double lo = start;
    for (int k = 0; k < 16; ++k) {
        double t = start;
        if (k > 0 && total > 0) {
            const double want = total * k / 16.0;
            double hi = start + 2 * M_PI;
            while (hi - lo > 1e-10) {
                const double mid = 0.5 * (lo + hi);
                (arcLength(a, b, start, mid) < want ? lo : hi) = mid;
            }
            t = 0.5 * (lo + hi);
        } else if (k > 0) {
            t = start + 2 * M_PI * k / 16.0;  // a point-sized ellipse: any spacing is equal
        }
        pts.push_back({cx + a * std::cos(t), cy + b * std::sin(t)});
    }
    return pts;
}

void Roi::Element::clearCaches()
{
    std::lock_guard<std::mutex> guard(*mask.lock);
    mask.intList.resize(0);
    mask.intList.listH.resize(0);
    mask.runEnds.clear();
    mask.byteArray.resize(0);
}

const listT<vec2<double>>& Roi::Element::outlinePoints(bool oval, bool handles)
{
    if (owner && owner->isPolygon)
        return outline;
    const rectT<double> r = bounds();
    if (!handles) {
        vec2<double> c[4];
        corners(r, c);
        setPoints(outline, {c[0], c[1], c[2], c[3]});
    } else if (!oval) {
        const double cx = r.o.x + 0.5 * r.s.x, cy = r.o.y + 0.5 * r.s.y;
        setPoints(outline, {{r.minX(), r.minY()}, {cx, r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), cy},
                            {r.maxX(), r.maxY()}, {cx, r.maxY()}, {r.minX(), r.maxY()}, {r.minX(), cy}});
    } else {
        setPoints(outline, ellipseOutline(r));
    }
    return outline;
}

vec2<double> Roi::Element::vertexAt(int64_t i)
{
    const rectT<double> r = bounds();
    if (owner && owner->isPolygon) {
        if (i >= 0 && i < outline.count())
            return outline.data()[i];
        return {r.minX(), r.minY()};
    }
    vec2<double> c[4];
    corners(r, c);
    return c[std::clamp<int64_t>(i, 0, 3)];
}

Roi::TestResult Roi::Element::hitTest(bool oval, const vec2<double>& p, bool handles, double tol)
{
    TestResult t;
    const rectT<double> r = bounds();
    t.size = std::abs(r.s.x) * std::abs(r.s.y);
    const listT<vec2<double>>& o = outlinePoints(oval, handles);
    const int64_t n = o.count();
    const vec2<double>* v = o.data();
    for (int64_t k = 0; k < n; ++k) {
        const double dx = p.x - v[k].x, dy = p.y - v[k].y;
        if (dx * dx + dy * dy <= tol * tol) {
            t.vertex = int32_t(k);
            return t;
        }
    }
    for (int64_t k = 0; k < n; ++k) {
        if (distanceToSegment(p, v[k], v[(k + 1) % n]) <= tol) {
            t.edge = int32_t(k);
            return t;
        }
    }
    t.inside = insideOutline(v, n, p);
    return t;
}

void Roi::Element::moveVertexTo(int64_t i, const vec2<double>& p)
{
    if (owner && owner->isPolygon) {
        if (i < 0 || i >= outline.count())
            return;
        outline.data()[i] = p;
        shapeChanged();
        return;
    }
    if (i < 0 || i > 3)
        return;
    vec2<double> c[4];
    corners(bounds(), c);
    const vec2<double> fixed = c[(i + 2) % 4];
    rect.o = {std::min(p.x, fixed.x), std::min(p.y, fixed.y)};
    rect.s = {std::abs(p.x - fixed.x), std::abs(p.y - fixed.y)};
    rect.changed();
    rect.changeEnded();
    clearCaches();
}

bool insideOutline(const vec2<double>* p, int64_t n, const vec2<double>& q)
{
    if (!p || n <= 0)
        return false;
    int64_t crossings = 0;
    auto edge = [&](const vec2<double>& a, const vec2<double>& b) {
        if ((a.y <= q.y) == (b.y <= q.y))
            return;
        const double dx = b.x - a.x;
        const double m = std::abs(dx) <= 1e-37 ? 1e37 : (b.y - a.y) / dx;
        double x;
        if (std::abs(m) >= 1e37)
            x = a.x;
        else if (std::abs(m) <= 1e-37)
            return;
        else
            x = (q.y - (a.y - m * a.x)) / m;
        if (x > q.x)
            ++crossings;
    };
    for (int64_t k = n - 1; k >= 1; --k)
        edge(p[k], p[k - 1]);
    edge(p[0], p[n - 1]);
    return crossings % 2 == 1;
}

std::vector<vec2<double>> Roi::polygonAt(bool oval, int64_t frame, bool handles) const
{
    Element* e = elementAt(frame);
    if (!e)
        return {};
    return pointsOf(e->outlinePoints(oval, handles));
}

void Roi::moveBy(const vec2<double>& d, int64_t frame)
{
    Element* e = elementAt(frame);
    if (!e)
        return;
    vec2<double>* v = e->outline.data();
    for (int64_t k = 0; v && k < e->outline.count(); ++k)
        v[k] = v[k] + d;
    e->rect.o = e->rect.o + d;
    e->clearCaches();
}

void Roi::insertVertices(const std::vector<vec2<double>>& pts, int64_t after, int64_t frame)
{
    Element* e = elementAt(frame);
    if (!e || pts.empty())
        return;
    std::vector<vec2<double>> v = pointsOf(e->outline);
    const int64_t at = (after < -1 || after >= int64_t(v.size())) ? int64_t(v.size()) : after + 1;
    v.insert(v.begin() + at, pts.begin(), pts.end());
    setPoints(e->outline, v);
    e->shapeChanged();
}

void Roi::removeVertex(int64_t i, int64_t frame)
{
    Element* e = isPolygon ? elementAt(frame) : nullptr;
    if (!e || i < 0 || i >= e->outline.count())
        return;
    std::vector<vec2<double>> v = pointsOf(e->outline);
    v.erase(v.begin() + i);
    setPoints(e->outline, v);
    e->shapeChanged();
}

void Roi::setPolygon(bool oval, bool toPolygon)
{
    if (isPolygon == toPolygon)
        return;
    const int64_t n = elements.count();
    if (toPolygon) {
        for (int64_t k = 0; k < n; ++k) {
            Element* e = elements.elementAt(k);
            e->outlinePoints(oval, true);
            e->shapeChanged();
        }
        isPolygon = true;
        return;
    }
    for (int64_t k = 0; k < n; ++k) {
        Element* e = elements.elementAt(k);
        e->rect = e->bounds();
    }
    isPolygon = false;
    for (int64_t k = 0; k < n; ++k) {
        Element* e = elements.elementAt(k);
        e->outline.resize(0);
        e->outline.listH.resize(0);
        e->clearCaches();
    }
}

Roi::Element* Roi::setShapeFrom(const Element& e, bool singleFrame, int64_t frameCount)
{
    const int64_t s = e.startFrame;
    std::unique_ptr<Element> keep;
    if (singleFrame && s < frameCount - 1) {
        bool nextStarts = false;
        for (int64_t k = 0; k < elements.count(); ++k)
            nextStarts = nextStarts || elements.elementAt(k)->startFrame == s + 1;
        if (Element* cur = elementAt(s); cur && !nextStarts) {
            keep = std::make_unique<Element>(*cur);
            keep->startFrame = s + 1;
            keep->rectDirty = true;
        }
    }
    int64_t same = -1, after = -1;
    for (int64_t k = 0; k < elements.count(); ++k) {
        const int64_t start = elements.elementAt(k)->startFrame;
        if (start == s && same < 0)
            same = k;
        if (start <= s)
            after = k;
    }
    Element* placed;
    int64_t at;
    if (same >= 0) {
        auto* p = new Element(e);
        elements.replaceAt(p, same);
        placed = p;
        at = same;
    } else {
        placed = elements.insert(e, after);
        at = after + 1;
    }
    if (!placed)
        return nullptr;
    placed->owner = this;
    if (singleFrame) {
        if (keep)
            if (Element* k = elements.insert(*keep, at))
                k->owner = this;
    } else {
        while (elements.count() > at + 1)
            elements.deleteAt(elements.count() - 1);
    }
    return placed;
}

rectT<int> roiRectInt(const refsT<Roi>& rois, int32_t index, int64_t frame, int64_t currentFrame)
{
    if (!rois.data() || index < 0 || rois.count() == 0 || index >= rois.count())
        return rectT<int>(0, 0, 0, 0);
    if (frame < 0)
        frame = currentFrame;
    Roi::Element* e = rois.elementAt(index)->elementAt(frame);
    if (!e)
        return rectT<int>(-1000, -1000, 1, 1);
    const rectT<double> b = e->bounds();
    return rectT<int>(saturatingTrunc<int>(b.o.x), saturatingTrunc<int>(b.o.y), saturatingTrunc<int>(b.s.x),
                      saturatingTrunc<int>(b.s.y));
}
