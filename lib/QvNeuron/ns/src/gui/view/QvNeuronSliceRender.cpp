#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceRender.h"

#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

QPainter* g_slicePainter = nullptr;
// What the painter can show, in its own coordinates: shapes wholly outside it are not drawn.
QRect g_sliceCull;

bool sliceCulled(const QRect& bounds) { return !g_sliceCull.intersects(bounds.adjusted(-2, -2, 2, 2)); }

// A model is thousands of small shapes. Within a group (between its begin and end callbacks)
// the shapes are gathered and drawn with few calls, pixel for pixel as one call per shape:
// consecutive lines of one colour through one drawLines; point squares and ellipses through a
// canvas of colour numbers, one byte per pixel of what the painter shows, where each shape
// writes its colour over what was there, as an opaque shape drawn over the image does; the
// canvas is then drawn one colour at a time, its runs of that colour as one clip region filled
// once. The ellipses' pixels come from the raster engine itself (below). This holds only where the raster engine
// draws each shape on its own, opaque: no antialiasing, no transform, full opacity,
// source-over, solid opaque colours and one-pixel pens; elsewhere every shape is drawn as it
// comes. A change of kind, any other drawing, the end of the group and the end of the painter
// scope draw what was gathered, so the shapes keep their order.
struct SliceBatch {
    enum Kind { None, Lines, Canvas } kind = None;
    QRgb lineColour = 0;
    std::vector<QLine> lines;
    // The canvas: colour numbers (0 none) over `area`, the rows `rowFirst`..`rowLast` touched.
    QRect area;
    std::vector<uint8_t> numbers;
    std::vector<std::pair<int, int>> touched;   // per row: the columns [first, last) written
    std::vector<std::vector<QRect>> runs;        // per colour number, while the canvas is drawn
    QRgb colours[256] = {};
    int colourCount = 0;
    int rowFirst = 0, rowLast = -1;
};
SliceBatch g_sliceBatch;
bool g_sliceBatching = false;   // the scope's painter draws gathered shapes as one by one
bool g_sliceInGroup = false;
bool sliceGathering() { return g_sliceBatching && g_sliceInGroup; }

bool sliceBatchable(const QPainter* p)
{
    // The device transform holds the device's pixel ratio too: the shapes are drawn in device pixels.
    return p && p->isActive() && p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Raster && p->device() &&
           p->device()->devicePixelRatio() == 1.0 && !p->testRenderHint(QPainter::Antialiasing) &&
           p->deviceTransform().type() == QTransform::TxNone && p->opacity() == 1.0 &&
           p->compositionMode() == QPainter::CompositionMode_SourceOver;
}

// The end of the run of bytes equal to `n` from x (before `last`), eight at a time.
int sliceRunEnd(const uint8_t* row, int x, int last, uint8_t n)
{
    const uint64_t all = 0x0101010101010101ull * n;
    while (x + 8 <= last) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        const uint64_t differ = word ^ all;
        if (differ)
            return x + (__builtin_ctzll(differ) >> 3);
        x += 8;
    }
    while (x < last && row[x] == n)
        ++x;
    return x;
}

void sliceFlushCanvas(SliceBatch& b, QPainter* p)
{
    std::vector<std::vector<QRect>>& runs = b.runs;
    if (runs.size() < size_t(b.colourCount) + 1)
        runs.resize(size_t(b.colourCount) + 1);
    for (std::vector<QRect>& r : runs)
        r.clear();
    const int w = b.area.width();
    for (int y = b.rowFirst; y <= b.rowLast; ++y) {
        auto& [first, last] = b.touched[size_t(y)];
        uint8_t* row = b.numbers.data() + size_t(y) * size_t(w);
        for (int x = first; x < last;) {
            const uint8_t n = row[x];
            const int end = sliceRunEnd(row, x, last, n);
            if (n)
                runs[n].emplace_back(b.area.x() + x, b.area.y() + y, end - x, 1);
            x = end;
        }
        if (first < last)
            std::fill(row + first, row + last, uint8_t(0));
        first = w, last = 0;
    }
    // Each colour's runs, in rows from the top and left to right within a row, are a region as
    // it is kept: the colour fills it through one clip. (Without a painter the canvas is only
    // emptied.)
    for (int n = 1; p && n <= b.colourCount; ++n) {
        const std::vector<QRect>& r = runs[size_t(n)];
        if (r.empty())
            continue;
        QRegion region;
        region.setRects(r.data(), int(r.size()));
        p->save();
        p->setClipRegion(region, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        p->fillRect(region.boundingRect(), QColor::fromRgba(b.colours[n]));
        p->restore();
    }
    b.colourCount = 0;
    b.rowFirst = 0, b.rowLast = -1;
}

void sliceFlush()
{
    SliceBatch& b = g_sliceBatch;
    QPainter* p = g_slicePainter;
    if (b.kind == SliceBatch::Lines && p && !b.lines.empty()) {
        const QPen kept = p->pen(), wanted(QColor::fromRgba(b.lineColour), 1);
        const bool same = kept == wanted;
        if (!same)
            p->setPen(wanted);
        p->drawLines(b.lines.data(), int(b.lines.size()));
        if (!same)
            p->setPen(kept);
    } else if (b.kind == SliceBatch::Canvas) {
        sliceFlushCanvas(b, p);
    }
    b.lines.clear();
    b.kind = SliceBatch::None;
}

void sliceAddLine(QRgb colour, const QPoint& p0, const QPoint& p1)
{
    SliceBatch& b = g_sliceBatch;
    if (b.kind != SliceBatch::Lines || b.lineColour != colour) {
        sliceFlush();
        b.kind = SliceBatch::Lines;
        b.lineColour = colour;
    }
    b.lines.emplace_back(p0, p1);
}

// The canvas number of a colour, the canvas made ready (and what another kind gathered drawn).
uint8_t sliceCanvasColour(QRgb colour)
{
    SliceBatch& b = g_sliceBatch;
    if (b.kind != SliceBatch::Canvas) {
        sliceFlush();
        b.kind = SliceBatch::Canvas;
        const QRect area = g_sliceCull;
        if (area != b.area || b.numbers.size() != size_t(area.width()) * size_t(area.height())) {
            b.area = area;
            b.numbers.assign(size_t(area.width()) * size_t(area.height()), 0);
            b.touched.assign(size_t(std::max(area.height(), 0)), {area.width(), 0});
        }
    }
    for (int n = b.colourCount; n >= 1; --n)
        if (b.colours[n] == colour)
            return uint8_t(n);
    if (b.colourCount == 255)
        sliceFlushCanvas(b, g_slicePainter);
    b.colours[++b.colourCount] = colour;
    return uint8_t(b.colourCount);
}

// One row of pixels [x0, x1) at y in a colour number, over what the canvas holds; what lies
// outside the canvas the painter would not show.
void sliceCanvasRow(int y, int x0, int x1, uint8_t number)
{
    SliceBatch& b = g_sliceBatch;
    y -= b.area.y();
    if (y < 0 || y >= b.area.height())
        return;
    x0 = std::max(x0 - b.area.x(), 0);
    x1 = std::min(x1 - b.area.x(), b.area.width());
    if (x0 >= x1)
        return;
    std::fill_n(b.numbers.data() + size_t(y) * size_t(b.area.width()) + size_t(x0), size_t(x1 - x0), number);
    auto& [first, last] = b.touched[size_t(y)];
    first = std::min(first, x0), last = std::max(last, x1);
    b.rowFirst = b.rowLast < b.rowFirst ? y : std::min(b.rowFirst, y);
    b.rowLast = std::max(b.rowLast, y);
}

// A solid pen the width of one pixel, opaque, with the default ends and joins (as QPen(colour, 1)
// makes it, which draws the gathered lines): its colour, else nothing.
bool slicePlainPen(const QPen& pen, QRgb* colour)
{
    if (pen.style() != Qt::SolidLine || pen.widthF() != 1.0 || pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255 ||
        pen.capStyle() != Qt::SquareCap || pen.joinStyle() != Qt::BevelJoin || pen.isCosmetic())
        return false;
    *colour = pen.color().rgba();
    return true;
}

bool slicePlainBrush(const QBrush& brush, QRgb* colour)
{
    if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255 || !brush.transform().isIdentity())
        return false;
    *colour = brush.color().rgba();
    return true;
}

// The rows of pixels of an ellipse of this size drawn with a one-pixel solid pen, filled or not,
// each marked as the pen's or the brush's: taken once from the raster engine itself (the
// midpoint ellipse of a rectangle of whole pixels, which moves with the rectangle), relative to
// the rectangle's corner.
struct SliceEllipseRow {
    int y, x0, x1;
    bool pen;
};

const std::vector<SliceEllipseRow>& sliceEllipseRows(int w, int h, bool filled)
{
    static std::unordered_map<uint32_t, std::vector<SliceEllipseRow>> rows;
    const uint32_t key = uint32_t(w) << 16 | uint32_t(h) << 1 | uint32_t(filled);
    auto it = rows.find(key);
    if (it != rows.end())
        return it->second;
    constexpr int margin = 2;
    constexpr QRgb penMark = 0xFFFF0000u, brushMark = 0xFF0000FFu;
    QImage stamp(w + 2 * margin + 1, h + 2 * margin + 1, QImage::Format_ARGB32_Premultiplied);
    stamp.fill(Qt::transparent);
    {
        QPainter p(&stamp);
        p.setPen(QPen(QColor::fromRgba(penMark), 1));
        p.setBrush(filled ? QBrush(QColor::fromRgba(brushMark)) : QBrush(Qt::NoBrush));
        p.drawEllipse(QRect(margin, margin, w, h));
    }
    std::vector<SliceEllipseRow> spans;
    for (int y = 0; y < stamp.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(stamp.constScanLine(y));
        for (int x = 0; x < stamp.width();) {
            if (!line[x]) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < stamp.width() && line[x] == line[x0])
                ++x;
            spans.push_back({y - margin, x0 - margin, x - margin, line[x0] == penMark});
        }
    }
    return rows.emplace(key, std::move(spans)).first->second;
}

template <int P>
float compH(float x, float, float z)
{
    return P == 1 ? z : x;
}

template <int P>
float compV(float, float y, float z)
{
    return P == 2 ? z : y;
}

struct SliceInv {
    float h, v;
};

template <int P>
SliceInv sliceInv(const NsRenderState* s)
{
    const NsVector3f inv = s->voxel_info ? s->voxel_info->one_over_size : NsVector3f{1, 1, 1};
    return {compH<P>(inv.x, inv.y, inv.z), compV<P>(inv.x, inv.y, inv.z)};
}

template <int P>
QPointF sliceScreen(const NsRenderState* s, const NsVector4f* p)
{
    const SliceInv inv = sliceInv<P>(s);
    const float h = (compH<P>(p->x, p->y, p->z) * inv.h + 0.5f - float(s->slice_origin[0])) * s->zoom;
    const float v = (compV<P>(p->x, p->y, p->z) * inv.v + 0.5f - float(s->slice_origin[1])) * s->zoom;
    return {double(h), double(v)};
}

QPoint sliceTrunc(const QPointF& p) { return QPoint(int(std::trunc(p.x())), int(std::trunc(p.y()))); }

template <int P>
QPointF sliceRadii(const NsRenderState* s, float r)
{
    const SliceInv inv = sliceInv<P>(s);
    return {double(r * inv.h * s->zoom), double(r * inv.v * s->zoom)};
}

QRect sliceNormalised(QPoint a, QPoint b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
}

QColor sliceColour(const NsRenderState* s) { return QColor(s->color[0], s->color[1], s->color[2]); }

uint32_t sliceColourKey(const NsRenderState* s) { return uint32_t(s->color[2]) << 16 | uint32_t(s->color[1]) << 8 | s->color[0]; }

void sliceCacheTouch(const NsRenderCache& cache, uint32_t key)
{
    if (cache.lookup && cache.add && !cache.lookup(cache.table, key))
        cache.add(cache.table, key, nullptr, nullptr);
}

// The painter's brush and pen are set only when the colour key changes within a batch: the
// state remembers the key last set, and the fill brush and stroke pen fields hold the painter
// scope it was set in, until the next begin forgets it.
uintptr_t g_slicePainterScope = 0;
void* sliceRemembered() { return reinterpret_cast<void*>(g_slicePainterScope); }

void sliceSelectFill(NsRenderState* s)
{
    if (!s->fill_cache.table) {
        g_slicePainter->setBrush(Qt::white);
        s->fill_brush = nullptr;
        return;
    }
    const uint32_t key = sliceColourKey(s);
    s->fill_key[1] = key;
    if (s->fill_brush == sliceRemembered() && s->fill_key[0] == key)
        return;
    sliceCacheTouch(s->fill_cache, key);
    s->fill_key[0] = key;
    g_slicePainter->setBrush(sliceColour(s));
    s->fill_brush = sliceRemembered();
}

void sliceSelectStroke(NsRenderState* s)
{
    if (!s->stroke_cache.table) {
        g_slicePainter->setPen(Qt::white);
        s->stroke_pen = nullptr;
        return;
    }
    const bool outline = s->shape_outlines && s->kind >= 10 && s->kind <= 15;
    const bool lineLike = s->kind >= NS_RENDER_KIND_VOXEL_BOXES && s->kind <= NS_RENDER_KIND_BOXES;
    const uint32_t width = (!s->solid || lineLike) ? uint32_t(s->line_width) : 1u;
    const uint32_t colour = outline ? 0u : sliceColourKey(s);
    const uint32_t key = (width << 24) + colour;
    s->stroke_key[1] = key;
    if (s->stroke_pen == sliceRemembered() && s->stroke_key[0] == key)
        return;
    sliceCacheTouch(s->stroke_cache, key);
    s->stroke_key[0] = key;
    g_slicePainter->setPen(QPen(outline ? QColor(Qt::black) : sliceColour(s), 1));
    s->stroke_pen = sliceRemembered();
}

void sliceGroupBegins()
{
    sliceFlush();
    g_sliceInGroup = true;
}
void sliceForgetFill(NsRenderState* s)
{
    sliceGroupBegins();
    s->fill_brush = nullptr;
}
void sliceForgetStroke(NsRenderState* s)
{
    sliceGroupBegins();
    s->stroke_pen = nullptr;
}
void sliceForgetBoth(NsRenderState* s)
{
    sliceForgetFill(s);
    sliceForgetStroke(s);
}
// The painter keeps the group's last brush and pen: the ends have nothing to restore, only the
// gathered shapes to draw.
void sliceKeep(NsRenderState*)
{
    sliceFlush();
    g_sliceInGroup = false;
}
void sliceImageBegin(NsRenderState* s)
{
    sliceGroupBegins();
    s->image_scratch = nullptr;
}
void sliceImageEnd(NsRenderState* s)
{
    sliceKeep(s);
    std::free(s->image_scratch);
    s->image_scratch = nullptr;
}

template <int P>
void sliceVoxelBox(NsRenderState* s, const NsPoint3s* c1, const NsPoint3s* c2)
{
    if (!g_slicePainter)
        return;
    sliceFlush();
    const float z = s->zoom;
    const float h1 = compH<P>(c1->x, c1->y, c1->z), v1 = compV<P>(c1->x, c1->y, c1->z);
    const float h2 = compH<P>(c2->x, c2->y, c2->z), v2 = compV<P>(c2->x, c2->y, c2->z);
    const float oh = float(s->slice_origin[0]), ov = float(s->slice_origin[1]);
    const QPoint p0(int(std::trunc((h1 - oh) * z)), int(std::trunc((v1 - ov) * z)));
    const QPoint d(int(std::trunc((h2 + 1 - oh) * z - (h1 - oh) * z)), int(std::trunc((v2 + 1 - ov) * z - (v1 - ov) * z)));
    sliceSelectFill(s);
    g_slicePainter->setPen(QPen(g_slicePainter->brush().color(), 1));
    g_slicePainter->setBrush(Qt::NoBrush);
    g_slicePainter->drawRect(sliceNormalised(p0, p0 + d));
    s->fill_brush = s->stroke_pen = nullptr;
}

template <int P>
void slicePoint(NsRenderState* s, const int8_t*, const NsVector4f* at, const void*)
{
    if (!g_slicePainter)
        return;
    const QPoint c = sliceTrunc(sliceScreen<P>(s, at));
    const int k = int(s->point_size), half = k / 2;
    if (sliceCulled(QRect(c - QPoint(half, half), QSize(k, k))))
        return;
    sliceSelectFill(s);
    const QRect square = sliceNormalised(c - QPoint(half, half), c - QPoint(half, half) + QPoint(k, k));
    QRgb colour = 0;
    if (sliceGathering() && slicePlainBrush(g_slicePainter->brush(), &colour)) {
        if (square.isEmpty())
            return;
        const uint8_t n = sliceCanvasColour(colour);
        for (int y = square.top(); y <= square.bottom(); ++y)
            sliceCanvasRow(y, square.left(), square.right() + 1, n);
        return;
    }
    sliceFlush();
    g_slicePainter->fillRect(square, g_slicePainter->brush());
}

template <int P>
void sliceLine(NsRenderState* s, const NsVector4f* a, const NsVector4f* b, const void*)
{
    if (!g_slicePainter)
        return;
    const QPoint p0 = sliceTrunc(sliceScreen<P>(s, a)), p1 = sliceTrunc(sliceScreen<P>(s, b));
    if (sliceCulled(QRect(p0, p1).normalized()))
        return;
    sliceSelectStroke(s);
    QRgb colour = 0;
    if (sliceGathering() && slicePlainPen(g_slicePainter->pen(), &colour)) {
        sliceAddLine(colour, p0, p1);
        return;
    }
    sliceFlush();
    g_slicePainter->drawLine(p0, p1);
}

template <int P>
void sliceImage(const NsPoint3s* at, const NsImage* image, int32_t, int32_t, NsRenderState* s)
{
    sliceFlush();
    if (!g_slicePainter || !image || !ns_image_pixels(image) || image->width == 0 || image->height == 0 ||
        ns_image_pixels_size(image) < image->width * image->height * 4)
        return;
    const float z = s->zoom, oh = float(s->slice_origin[0]), ov = float(s->slice_origin[1]);
    const float h = compH<P>(at->x, at->y, at->z), v = compV<P>(at->x, at->y, at->z);
    const QPoint p0(int(std::trunc((h - oh) * z)), int(std::trunc((v - ov) * z)));
    const QSize size(int(std::trunc((h + float(image->width) - oh) * z - (h - oh) * z)),
                     int(std::trunc((v + float(image->height) - ov) * z - (v - ov) * z)));
    const QImage picture(static_cast<const uchar*>(ns_image_pixels(image)), int(image->width), int(image->height),
                         int(4 * image->width), QImage::Format_RGBA8888);
    g_slicePainter->drawImage(QRect(p0, size), picture);
}

QFont sliceTextFont(bool* found)
{
    static const bool has = QFontDatabase::families().contains(QStringLiteral("Helvetica"));
    *found = has;
    QFont f(QStringLiteral("Helvetica"));
    f.setPixelSize(12);
    return f;
}

template <int P>
void sliceText(NsRenderState* s, const NsVector4f* at, const char* text)
{
    sliceFlush();
    if (!g_slicePainter || !text || !*text)
        return;
    bool found = false;
    const QFont font = sliceTextFont(&found);
    g_slicePainter->save();
    if (found)
        g_slicePainter->setFont(font);
    g_slicePainter->setPen(Qt::black);
    // The views run top-down, where a string drawn at a point hangs from it: the point is the
    // text's top-left corner, its baseline one ascent below (a sample's number sits inside the
    // sample's corner, not above it).
    const QPointF point = sliceScreen<P>(s, at);
    const QFontMetricsF metrics(g_slicePainter->font());
    g_slicePainter->drawText(point + QPointF(0, metrics.ascent()), QString::fromUtf8(text));
    g_slicePainter->restore();
}

template <int P>
void sliceTriangle(NsRenderState* s, const NsVector4f*, const NsVector4f* v1, const NsVector4f*, const NsVector4f* v2,
                   const NsVector4f*, const NsVector4f* v3)
{
    if (!g_slicePainter)
        return;
    sliceFlush();
    sliceSelectFill(s);
    sliceSelectStroke(s);
    const QPoint pts[3] = {sliceTrunc(sliceScreen<P>(s, v1)), sliceTrunc(sliceScreen<P>(s, v2)), sliceTrunc(sliceScreen<P>(s, v3))};
    QPainterPath path;
    path.moveTo(pts[0]);
    path.lineTo(pts[1]);
    path.lineTo(pts[2]);
    path.closeSubpath();
    g_slicePainter->fillPath(path, g_slicePainter->brush());
}

void sliceEllipse(NsRenderState* s, QPoint c, QPoint r)
{
    sliceSelectFill(s);
    sliceSelectStroke(s);
    // A zero-size ellipse shows nothing (a pen would still mark its centre).
    if (r.x() <= 0 && r.y() <= 0)
        return;
    const QRect rect(c - r, QSize(2 * r.x(), 2 * r.y()));
    if (sliceCulled(rect))
        return;
    // Filled (when solid) with the fill colour and stroked with the stroke colour in one call.
    if (!s->solid) {
        g_slicePainter->setBrush(Qt::NoBrush);
        s->fill_brush = nullptr;
    }
    // The ellipse's rows go onto the canvas, rim and inside in their colours.
    constexpr int kLargestGatheredEllipse = 256;
    QRgb pen = 0, brush = 0;
    const bool filled = g_slicePainter->brush().style() != Qt::NoBrush;
    if (sliceGathering() && rect.width() > 0 && rect.height() > 0 && rect.width() <= kLargestGatheredEllipse &&
        rect.height() <= kLargestGatheredEllipse && slicePlainPen(g_slicePainter->pen(), &pen) &&
        (!filled || slicePlainBrush(g_slicePainter->brush(), &brush))) {
        const uint8_t penNumber = sliceCanvasColour(pen);
        const uint8_t brushNumber = filled ? sliceCanvasColour(brush) : penNumber;
        // A flush between the two numbers (a canvas of 255 colours) would have dropped the first.
        const uint8_t rim = g_sliceBatch.colours[penNumber] == pen ? penNumber : sliceCanvasColour(pen);
        for (const SliceEllipseRow& row : sliceEllipseRows(rect.width(), rect.height(), filled))
            sliceCanvasRow(rect.y() + row.y, rect.x() + row.x0, rect.x() + row.x1, row.pen ? rim : brushNumber);
        return;
    }
    sliceFlush();
    g_slicePainter->drawEllipse(rect);
}

template <int P>
void sliceSphere(NsRenderState* s, const NsVector4f* c, float radius)
{
    if (!g_slicePainter)
        return;
    const QPointF r = sliceRadii<P>(s, radius * s->radius_scale);
    sliceEllipse(s, sliceTrunc(sliceScreen<P>(s, c)), sliceTrunc(r));
}

template <int P>
void sliceEllipsoid(NsRenderState* s, const NsVector4f* c, const NsVector4f* radii)
{
    if (!g_slicePainter)
        return;
    const SliceInv inv = sliceInv<P>(s);
    const QPointF r(double(compH<P>(radii->x, radii->y, radii->z) * inv.h * s->zoom),
                    double(compV<P>(radii->x, radii->y, radii->z) * inv.v * s->zoom));
    sliceEllipse(s, sliceTrunc(sliceScreen<P>(s, c)), sliceTrunc(r));
}

void sliceCornerBrackets(NsRenderState* s, int x, int y, int w, int h)
{
    sliceFlush();
    if (w < 6) {
        x -= (6 - w) / 2;
        w = 6;
    }
    if (h < 6) {
        y -= (6 - h) / 2;
        h = 6;
    }
    const int q = w / 4, qv = h / 4, right = x + w - 1, bottom = y + h - 1;
    sliceSelectStroke(s);
    QPainterPath path;
    auto seg = [&](int x0, int y0, int dx, int dy) {
        path.moveTo(x0, y0);
        path.lineTo(x0 + dx, y0 + dy);
    };
    seg(x, y, q + 1, 0);
    seg(x, y, 0, qv + 1);
    seg(right - q, y, q + 1, 0);
    seg(right, y, 0, qv + 1);
    seg(x, bottom - qv, 0, qv + 1);
    seg(x, bottom, q + 1, 0);
    seg(right, bottom - qv, 0, qv + 1);
    seg(right - q, bottom, q + 1, 0);
    g_slicePainter->strokePath(path, g_slicePainter->pen());
}

template <int P>
void sliceBox(NsRenderState* s, const NsAABBox3d* box)
{
    if (!g_slicePainter)
        return;
    const NsVector4f a = {float(box->O.x), float(box->O.y - box->height), float(box->O.z - box->length), 1};
    const NsVector4f b = {float(box->O.x + box->width), float(box->O.y), float(box->O.z), 1};
    const QPointF sa = sliceScreen<P>(s, &a), sb = sliceScreen<P>(s, &b);
    const QPoint p0 = sliceTrunc(sa);
    const int w = int(std::trunc(sb.x() - sa.x() + 0.5)), h = int(std::trunc(sb.y() - sa.y() + 0.5));
    sliceCornerBrackets(s, p0.x(), p0.y(), w, h);
}

template <int P>
void sliceFrustum(NsRenderState* s, const NsVector4f* A, float rA, const NsVector4f* B, float rB, const void*)
{
    if (!g_slicePainter)
        return;
    sliceFlush();
    const QPointF a = sliceScreen<P>(s, A), b = sliceScreen<P>(s, B);
    const QPointF ra = sliceRadii<P>(s, rA * s->radius_scale), rb = sliceRadii<P>(s, rB * s->radius_scale);
    // The unit normal of the segment in the view. Taken as (ra x d) x d it vanishes whenever the
    // radius vector lies along the segment (square voxels and a diagonal neurite), so it is
    // taken from the segment alone.
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), len = std::hypot(dx, dy);
    sliceSelectFill(s);
    sliceSelectStroke(s);
    if (!(len > 0))
        return;
    const QPointF n(-dy / len, dx / len);
    const double reach = std::max({ra.x(), ra.y(), rb.x(), rb.y()}) + 1;
    if (sliceCulled(QRectF(a, b).normalized().adjusted(-reach, -reach, reach, reach).toAlignedRect()))
        return;
    auto corner = [](const QPointF& p, const QPointF& r, const QPointF& n, double sign) {
        return QPoint(int(std::trunc(p.x() + sign * r.x() * n.x())), int(std::trunc(p.y() + sign * r.y() * n.y())));
    };
    QPainterPath path;
    path.moveTo(corner(a, ra, n, 1));
    path.lineTo(corner(a, ra, n, -1));
    path.lineTo(corner(b, rb, n, -1));
    path.lineTo(corner(b, rb, n, 1));
    path.closeSubpath();
    if (s->solid)
        g_slicePainter->fillPath(path, g_slicePainter->brush());
    else
        g_slicePainter->strokePath(path, g_slicePainter->pen());
}

template <int P>
void sliceVoxelCube(NsRenderState* s, const NsVector4f* c1, const NsVector4f* c2)
{
    sliceFlush();
    if (!g_slicePainter)
        return;
    const QPointF s1 = sliceScreen<P>(s, c1), s2 = sliceScreen<P>(s, c2);
    QPoint p0 = sliceTrunc(s1);
    const QPoint d(std::max(3, int(std::trunc(s2.x() - s1.x()))), std::max(3, int(std::trunc(s2.y() - s1.y()))));
    QPoint p1 = p0 + d;
    if (!s->shape_outlines) {
        p0 -= QPoint(1, 1);
        p1 += QPoint(1, 1);
    }
    if (sliceCulled(sliceNormalised(p0, p1)))
        return;
    sliceSelectFill(s);
    sliceSelectStroke(s);
    g_slicePainter->fillRect(sliceNormalised(p0, p1), g_slicePainter->brush());
}

template <int P>
void sliceInstall(NsRenderState* state)
{
    NsRenderCallbacks& c = state->callbacks;
    c.voxel_boxes.draw = sliceVoxelBox<P>;
    c.points.draw = slicePoint<P>;
    c.lines.draw = sliceLine<P>;
    c.image.draw = sliceImage<P>;
    c.text.draw = sliceText<P>;
    c.triangles.draw = sliceTriangle<P>;
    c.spheres.draw = sliceSphere<P>;
    c.ellipsoids.draw = sliceEllipsoid<P>;
    c.boxes.draw = sliceBox<P>;
    c.frusta.draw = sliceFrustum<P>;
    c.voxel_cubes.draw = sliceVoxelCube<P>;
}

} // namespace

void qvNeuronSliceRenderInstallBeginEnd(NsRenderState* state)
{
    NsRenderCallbacks& c = state->callbacks;
    c.voxel_boxes.begin = sliceForgetFill, c.voxel_boxes.end = sliceKeep;
    c.points.begin = sliceForgetFill, c.points.end = sliceKeep;
    c.lines.begin = sliceForgetStroke, c.lines.end = sliceKeep;
    c.image.begin = sliceImageBegin, c.image.end = sliceImageEnd;
    c.text.begin = sliceKeep, c.text.end = sliceKeep;
    c.triangles.begin = sliceForgetBoth, c.triangles.end = sliceKeep;
    c.spheres.begin = sliceForgetBoth, c.spheres.end = sliceKeep;
    c.spare = {nullptr, nullptr, nullptr};
    c.ellipsoids.begin = sliceForgetBoth, c.ellipsoids.end = sliceKeep;
    c.boxes.begin = sliceForgetStroke, c.boxes.end = sliceKeep;
    c.frusta.begin = sliceForgetBoth, c.frusta.end = sliceKeep;
    c.voxel_cubes.begin = sliceForgetBoth, c.voxel_cubes.end = sliceKeep;
}

void qvNeuronSliceRenderInstallDraws(NsRenderState* state, int32_t projection)
{
    switch (projection) {
    case 0: sliceInstall<0>(state); break;
    case 1: sliceInstall<1>(state); break;
    case 2: sliceInstall<2>(state); break;
    default: break;
    }
}

void qvNeuronSliceScreen(const NsRenderState* state, int32_t projection, const NsVector4f* p, float* h, float* v)
{
    QPointF q;
    switch (projection) {
    case 1: q = sliceScreen<1>(state, p); break;
    case 2: q = sliceScreen<2>(state, p); break;
    default: q = sliceScreen<0>(state, p); break;
    }
    *h = float(q.x());
    *v = float(q.y());
}

QvNeuronSlicePainter::QvNeuronSlicePainter(QPainter* painter)
    : previous_(g_slicePainter), previousCull_(g_sliceCull), previousBatching_(g_sliceBatching), previousInGroup_(g_sliceInGroup)
{
    sliceFlush();
    g_slicePainter = painter;
    g_sliceBatching = sliceBatchable(painter);
    g_sliceInGroup = false;
    ++g_slicePainterScope;
    g_sliceCull = QRect();
    if (!painter || !painter->device())
        return;
    QRect shown(0, 0, painter->device()->width(), painter->device()->height());
    if (painter->hasClipping())
        shown &= painter->clipBoundingRect().toAlignedRect();
    g_sliceCull = painter->worldTransform().inverted().mapRect(shown);
}

QvNeuronSlicePainter::~QvNeuronSlicePainter()
{
    sliceFlush();
    g_slicePainter = previous_;
    g_sliceBatching = previousBatching_;
    g_sliceInGroup = previousInGroup_;
    ++g_slicePainterScope;
    g_sliceCull = previousCull_;
}
