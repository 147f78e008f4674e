#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFont>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Yellow: it stands out on grey pictures and on the usual false-colour tables.
constexpr uint32_t kDefaultEdgeColor = 0xFF00FFFFu;

QColor colorOfWord(uint32_t packed)
{
    return QColor(int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF));
}

QvNeuronDisplayWindow* controllerOfView(const QWidget* view)
{
    return qobject_cast<QvNeuronDisplayWindow*>(qvNeuronControllerOf(const_cast<QWidget*>(view)));
}

QvNeuronDisplayWindow* controllerOfRecord(const tagDisplayWindow* record)
{
    return record ? qobject_cast<QvNeuronDisplayWindow*>(qvNeuronControllerOf(guiObjectOf(record->window))) : nullptr;
}

int32_t viewCoordOf(int64_t image, float zoom, int64_t scroll)
{
    const double v = std::trunc(double(image - scroll) * double(zoom));
    return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}

// The colour table of one-channel images: the workspace's palette when it has been built, else
// grey. Palette entries hold red in bits 16 to 23 and blue in the low byte (not the colour-word
// order of the render state), as a QRgb does.
QList<QRgb> colourTable(_WorkspaceResource* ws)
{
    QList<QRgb> table(256);
    const uint32_t* palette = ws ? workspacePalette(ws) : nullptr;
    bool any = false;
    if (palette)
        for (int i = 0; i < 256 && !any; ++i)
            any = palette[i] != 0;
    for (int i = 0; i < 256; ++i)
        table[i] = any ? QRgb(palette[i] | 0xFF000000u) : qRgb(i, i, i);
    return table;
}

struct TileContext {
    tagDisplayWindow* record;
    QPainter* painter;
    QList<QRgb> table;
    int32_t lo, hi;
    float zoom;
    int64_t sx, sy;
    // The image pixels asked for (inclusive): only that part of a tile is converted and drawn.
    int64_t left, top, right, bottom;
    // Every 16-bit value's colour through the display range, made for the first tile that needs it.
    std::vector<QRgb> lut;
};

// One tile: converted through the display range when its pixels have more than 8 bits, drawn
// straight from the image's rows otherwise.
void drawTile(const NsImage* image, NsImageSlots* cache, void* user, uint64_t)
{
    auto* t = static_cast<TileContext*>(user);
    // The part of the tile under the asked rectangle: a 2048-pixel tile of which a quarter shows
    // is converted a quarter at a time.
    const int64_t tx = std::max(int64_t(cache->offset_x), t->left), ty = std::max(int64_t(cache->offset_y), t->top);
    const int64_t tw = std::min(int64_t(cache->offset_x + cache->tile_width), t->right + 1) - tx;
    const int64_t th = std::min(int64_t(cache->offset_y + cache->tile_height), t->bottom + 1) - ty;
    if (tw <= 0 || th <= 0)
        return;
    // The tile's view rectangle, both corners truncated the same way, so neighbours meet.
    const int32_t x0 = viewCoordOf(tx, t->zoom, t->sx), y0 = viewCoordOf(ty, t->zoom, t->sy);
    const int32_t x1 = viewCoordOf(tx + tw, t->zoom, t->sx), y1 = viewCoordOf(ty + th, t->zoom, t->sy);
    const uint32_t type = ns_image_pixel_type(image);
    const uint64_t bits = ns_pixel_bits(type);
    const uint64_t bytesPerPixel = (bits + 7) / 8;
    const uint64_t rowBytes = ns_pixel_buffer_row_size(type, ns_image_width(image), ns_image_row_align(image));
    const uint8_t* first = static_cast<const uint8_t*>(ns_image_pixels(image)) + uint64_t(tx) * bytesPerPixel +
                           uint64_t(ty) * rowBytes;
    QImage tile;
    switch (type) {
    case NS_PIXEL_LUM_U8:
        tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_Indexed8);
        tile.setColorTable(t->table);
        break;
    case NS_PIXEL_LUM_U12:
    case NS_PIXEL_LUM_U16: {
        // Straight to the colours: each value's grey through the range, then the colour table,
        // what the raster engine would make of an 8-bit tile and its table before drawing it.
        tile = QImage(int(tw), int(th), QImage::Format_RGB32);
        if (t->lut.empty()) {
            std::vector<uint8_t> grey(65536);
            displayRangeTable(t->lo, t->hi, grey.data());
            t->lut.resize(grey.size());
            for (size_t v = 0; v < grey.size(); ++v)
                t->lut[v] = t->table[grey[v]];
        }
        const QRgb* lut = t->lut.data();
        for (int64_t y = 0; y < th; ++y) {
            const uint8_t* src = first + uint64_t(y) * rowBytes;
            auto* out = reinterpret_cast<QRgb*>(tile.scanLine(int(y)));
            for (int64_t x = 0; x < tw; ++x) {
                uint16_t v;
                std::memcpy(&v, src + x * 2, 2);
                out[x] = lut[v];
            }
        }
        break;
    }
    case NS_PIXEL_LUM_F32: {
        // Float views are the sum projections, already stretched to 0..255: drawn as the 8-bit
        // picture made from them (truncated, saturated, NaN 0), not through the display range,
        // which counts in the volume's own units.
        tile = QImage(int(tw), int(th), QImage::Format_Indexed8);
        for (int64_t y = 0; y < th; ++y) {
            const uint8_t* src = first + uint64_t(y) * rowBytes;
            uchar* out = tile.scanLine(int(y));
            for (int64_t x = 0; x < tw; ++x) {
                float v;
                std::memcpy(&v, src + x * 4, 4);
                out[x] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : uchar(v);
            }
        }
        tile.setColorTable(t->table);
        break;
    }
    case NS_PIXEL_RGB_U8_U8_U8: tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_RGB888); break;
    case NS_PIXEL_BGR_U8_U8_U8: tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_BGR888); break;
    case NS_PIXEL_RGBA_U8_U8_U8_U8:
        tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_RGBA8888);
        break;
    case NS_PIXEL_BGRA_U8_U8_U8_U8:
        tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_ARGB32);
        break;
    default: return;
    }
    t->painter->drawImage(QRectF(x0, y0, x1 - x0, y1 - y0), tile);
}

QPainterPath dashedRect(int32_t sx, int32_t sy, int32_t ex, int32_t ey)
{
    QPainterPath path;
    const int32_t w = std::abs(ex - sx), h = std::abs(ey - sy);
    if (w > 0 || h > 0)
        path.addRect(QRectF(std::min(sx, ex) + 0.5, std::min(sy, ey) + 0.5, w, h));
    return path;
}

// The program's own pictures of the display's icons, white on transparent.
QImage drawnIcon(const char* name)
{
    const std::string n = name;
    const int side = n == "ICON_CORNER" ? 7 : n == "ICON_TARGET" ? 15 : n == "rightDownArrows.png" ? 32 : 0;
    if (side == 0)
        return {};
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    if (n == "ICON_CORNER") {
        p.fillRect(QRect(1, 1, 5, 5), Qt::white);
        return img;
    }
    p.setRenderHint(QPainter::Antialiasing);
    if (n == "ICON_TARGET") {
        p.setPen(QPen(Qt::white, 1.5));
        p.drawEllipse(QPointF(7.5, 7.5), 5, 5);
        p.drawLine(QPointF(7.5, 0), QPointF(7.5, 15));
        p.drawLine(QPointF(0, 7.5), QPointF(15, 7.5));
        return img;
    }
    // An arrow to the right and one down from a common corner.
    p.setPen(QPen(Qt::white, 2));
    p.drawPolyline(QPolygonF({QPointF(25, 0), QPointF(30, 3), QPointF(25, 6)}));
    p.drawPolyline(QPolygonF({QPointF(0, 25), QPointF(3, 30), QPointF(6, 25)}));
    p.drawLine(QPointF(3, 3), QPointF(30, 3));
    p.drawLine(QPointF(3, 3), QPointF(3, 30));
    return img;
}

// The slice drawing's overlays are the display window's own pieces, drawn for a record made from
// the view being painted; the display range is that of the window whose record has control when
// it shows the same workspace (the paint takes control first), else the full 8-bit range.
tagDisplayWindow* recordFor(const QvNeuronSliceView* view)
{
    static tagDisplayWindow record;
    const tagDisplayWindow* current = displayState().currentDisplay;
    record.window = current && current->workspace == view->workspace ? current->window : nullptr;
    record.workspace = view->workspace;
    record.viewIndex = view->windowIndex;
    record.view = uint32_t(std::clamp(view->projection, 0, 2));
    record.zoom = view->zoom > 0 ? view->zoom : 1.0f;
    record.scroll[0] = view->scroll.x;
    record.scroll[1] = view->scroll.y;
    record.lineWidth = uint32_t(std::max<uint64_t>(view->lineWidth, 1));
    return &record;
}

// Installed at every paint (a copy of seven pointers): whoever painted slice views in between
// with other overlays does not change this window's drawing.
void installSliceOverlays()
{
    QvNeuronSliceOverlays o;
    o.drawTiles = [](QvNeuronSliceView* view, QPainter* painter) {
        const QRect c = view->client.normalized();
        displayDrawImage(recordFor(view), *painter, GuiRect{c.left(), c.top(), c.right() + 1, c.bottom() + 1});
    };
    o.drawOutsideRoi = [](QvNeuronSliceView*, QPainter* painter, const QRect& image, const QRect& roi) {
        painter->save();
        // Half-dark shading: the volume outside the ROI stays readable.
        painter->setBrush(QColor(0, 0, 0, 128));
        displayFillFrame(*painter, GuiRect{image.left(), image.top(), image.right() + 1, image.bottom() + 1},
                         GuiRect{roi.left(), roi.top(), roi.right() + 1, roi.bottom() + 1});
        painter->restore();
    };
    o.drawRoi = [](QvNeuronSliceView* view, QPainter* painter) { displayDrawRoi(recordFor(view), *painter); };
    o.drawToolSegment = [](QvNeuronSliceView* view, QPainter* painter) {
        if (view->workspace)
            displayDrawSegment(recordFor(view), *painter, workspaceVoxelInfo(view->workspace), &view->toolPoints[0],
                               &view->toolPoints[1]);
    };
    o.drawEdgeLabel = [](QvNeuronSliceView* view, QPainter* painter, const NsVector4f* midpoint, uint64_t label) {
        const NsPoint3f p{midpoint->x, midpoint->y, midpoint->z};
        displayDrawNumber(*painter, &p, label, recordFor(view));
    };
    o.drawAxes = [](QvNeuronSliceView* view, QPainter* painter) { displayDrawAxes(recordFor(view), *painter); };
    o.setupSliceSlider = [](QvNeuronSliceView*) {
        if (QvNeuronDisplayWindow* c = QvNeuronDisplayWindow::current())
            c->setupSliceSlider();
    };
    qvNeuronSetSliceOverlays(&o);
}

// The record's fields as the slice drawing reads them; what it computes comes back into the
// record (zoom, scroll, visible rectangle) and the status bar (slice, zoom).
void paintSliceView(QvNeuronViewNS& v, QPainter& painter, tagDisplayWindow* r, QvNeuronDisplayWindow* c)
{
    installSliceOverlays();
    QvNeuronSliceView sv;
    sv.workspace = r->workspace;
    sv.windowIndex = r->viewIndex;
    sv.projection = int32_t(r->view);
    sv.client = QRect(0, 0, v.width(), v.height());
    sv.lineWidth = std::max<uint32_t>(r->lineWidth, 1);
    sv.mouseMode = displayState().mouseMode;
    sv.mouseDown = displayState().buttonDown != 0;
    sv.toolDragging = r->dragging != 0;
    sv.bandSelection = int32_t(r->dragState);
    sv.toolPoints[0] = NsPoint3f{r->point1[0], r->point1[1], r->point1[2]};
    sv.toolPoints[1] = NsPoint3f{r->point2[0], r->point2[1], r->point2[2]};
    sv.moving = r->moving != 0;
    sv.moveCenter = QPoint(r->moveCenter[0], r->moveCenter[1]);
    sv.moveRadius = r->moveRadius;
    sv.redraw = true;
    displayWindowPaint(&sv, &painter);
    r->zoom = sv.zoom;
    r->scroll[0] = sv.scroll.x;
    r->scroll[1] = sv.scroll.y;
    r->visible[0] = sv.visible.left();
    r->visible[1] = sv.visible.top();
    r->visible[2] = sv.visible.left() + sv.visible.width();
    r->visible[3] = sv.visible.top() + sv.visible.height();
    if (c) {
        c->statusBarSetField(sv.status[2], 2);
        c->statusBarSetField(sv.status[3], 3);
    }
}

} // namespace

QvNeuronViewNS::QvNeuronViewNS(QWidget* parent) : QWidget(parent), edgeColor_(kDefaultEdgeColor)
{
    // The window layer reads the flip through this property.
    setProperty("isFlipped", true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 64);
}

void QvNeuronViewNS::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void QvNeuronViewNS::setModel(NsModel* model)
{
    model_ = model;
    update();
}

void QvNeuronViewNS::setVoxelSize(double x, double y)
{
    voxel_[0] = x > 0 && std::isfinite(x) ? x : 1.0;
    voxel_[1] = y > 0 && std::isfinite(y) ? y : 1.0;
    update();
}

void QvNeuronViewNS::setEdgeColor(uint32_t packed)
{
    edgeColor_ = packed;
    update();
}

void QvNeuronViewNS::setLineWidth(double width)
{
    lineWidth_ = std::max(1.0, width);
    update();
}

void QvNeuronViewNS::showBand(const QRect& band)
{
    band_ = band;
    bandShown_ = true;
    repaint();
}

void QvNeuronViewNS::hideBand()
{
    if (!bandShown_)
        return;
    bandShown_ = false;
    update();
}

QSize QvNeuronViewNS::sizeHint() const
{
    return picture_.isNull() ? QSize(400, 300) : picture_.size();
}

double QvNeuronViewNS::scale() const
{
    if (picture_.isNull())
        return 1.0;
    return std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
}

QPointF QvNeuronViewNS::offset() const
{
    if (picture_.isNull())
        return {0, 0};
    const double s = scale();
    return {(width() - picture_.width() * s) / 2.0, (height() - picture_.height() * s) / 2.0};
}

QPointF QvNeuronViewNS::viewPointOfPosition(double x, double y, double z) const
{
    // A view showing a workspace draws the model through the slice drawing, at the workspace's
    // zoom and scroll and through its voxel size: the same float arithmetic puts the point on the
    // pixel the drawing uses.
    const QvNeuronDisplayWindow* c = controllerOfView(this);
    if (const tagDisplayWindow* r = c ? c->displayWindow() : nullptr; r && r->workspace) {
        const uint32_t projection = std::min<uint32_t>(r->view, DISPLAY_VIEW_XZ);
        const float zoom = workspaceViewZoom(r->workspace, r->viewIndex, projection);
        const WorkspaceScroll scroll = workspaceViewScroll(r->workspace, r->viewIndex, projection);
        const NsVoxelInfo* info = workspaceVoxelInfo(r->workspace);
        const NsVector3f inv = info ? info->one_over_size : NsVector3f{1, 1, 1};
        const float ph = float(projection == DISPLAY_VIEW_ZY ? z : x), pv = float(projection == DISPLAY_VIEW_XZ ? z : y);
        const float ih = projection == DISPLAY_VIEW_ZY ? inv.z : inv.x, iv = projection == DISPLAY_VIEW_XZ ? inv.z : inv.y;
        return {double((ph * ih + 0.5f - float(int32_t(scroll.x))) * zoom),
                double((pv * iv + 0.5f - float(int32_t(scroll.y))) * zoom)};
    }
    const double s = scale();
    const QPointF o = offset();
    return {o.x() + (x / voxel_[0] + 0.5) * s, o.y() + (y / voxel_[1] + 0.5) * s};
}

void QvNeuronViewNS::contextMenuEvent(QContextMenuEvent* event)
{
    QvNeuronDisplayWindow* c = controllerOfView(this);
    if (!c || !c->contextualMenu()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    c->contextualMenu()->popup(event->globalPos());
    event->accept();
}

void QvNeuronViewNS::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QvNeuronDisplayWindow* c = controllerOfView(this);
    tagDisplayWindow* r = c ? c->displayWindow() : nullptr;
    if (c && r && (c->mainWindowRec() || c->workspaceResource() || r->workspace)) {
        c->acquireControl();
        displayState().needsRedraw = 1;
        p.fillRect(rect(), Qt::black);
        if (r->workspace) {
            // The copies the tools and overlays read until the next paint.
            r->zoom = workspaceViewZoom(r->workspace, r->viewIndex, r->view);
            const WorkspaceScroll s = workspaceViewScroll(r->workspace, r->viewIndex, r->view);
            r->scroll[0] = s.x;
            r->scroll[1] = s.y;
            paintSliceView(*this, p, r, c);
        }
    } else {
        paintPicture(p);
    }
    if (bandShown_) {
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(Qt::white);
        pen.setDashPattern({2, 2});
        pen.setDashOffset(0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(dashedRect(band_.left(), band_.top(), band_.left() + band_.width(), band_.top() + band_.height()));
    }
}

void QvNeuronViewNS::paintPicture(QPainter& p)
{
    p.fillRect(rect(), Qt::black);
    if (!picture_.isNull()) {
        const double s = scale();
        const QPointF o = offset();
        p.drawImage(QRectF(o.x(), o.y(), picture_.width() * s, picture_.height() * s), picture_);
    }
    if (!model_)
        return;
    // Drawing never waits for a writer: a model being changed is drawn at the next paint.
    if (!ns_model_render_trylock(model_, false))
        return;
    struct Unlock {
        NsModel* m;
        ~Unlock() { ns_model_unlock(m); }
    } unlock{model_};
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colorOfWord(edgeColor_));
    pen.setWidthF(lineWidth_);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // Each undirected edge is drawn once, from the side whose vertex comes first in the list.
    std::unordered_map<const NsModelVertex*, size_t> order;
    order.reserve(model_->vertices.size());
    for (const auto& v : model_->vertices)
        order.emplace(v.get(), order.size());
    for (const auto& v : model_->vertices) {
        if (v->flags & NS_MODEL_VERTEX_FLAG_HIDDEN)
            continue;
        const size_t here = order[v.get()];
        for (const NsModelEdgeLink& e : v->edges) {
            const NsModelVertex* d = e.dest;
            const auto there = order.find(d);
            if (there == order.end() || there->second < here || (d->flags & NS_MODEL_VERTEX_FLAG_HIDDEN))
                continue;
            const QPointF a = viewPointOfPosition(v->position[0], v->position[1]);
            const QPointF b = viewPointOfPosition(d->position[0], d->position[1]);
            if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
                continue;
            p.drawLine(a, b);
        }
    }
}

// ---- the drawing pieces --------------------------------------------------------------------------

void displayDrawImage(tagDisplayWindow* r, QPainter& painter, const GuiRect& rect)
{
    if (!r || !r->workspace)
        return;
    _WorkspaceResource* ws = r->workspace;
    const float zoom = r->zoom > 0 ? r->zoom : 1.0f;
    const int64_t l = displayImageCoord(rect.left, zoom, r->scroll[0]);
    const int64_t t = displayImageCoord(rect.top, zoom, r->scroll[1]);
    const int64_t rr = displayImageCoord(rect.right, zoom, r->scroll[0]);
    const int64_t b = displayImageCoord(rect.bottom, zoom, r->scroll[1]);
    WorkspaceImageLock lock(ws);
    const bool slice = r->view == DISPLAY_VIEW_XY && workspaceOptions().sliceViewer;
    const NsImage* image = slice ? workspaceSlice(ws) : workspaceViewImage(ws, r->view);
    if (!image || !ns_image_pixels(image) || ns_image_width(image) == 0 || ns_image_height(image) == 0)
        return;
    QvNeuronDisplayWindow* c = controllerOfRecord(r);
    TileContext ctx{r,  &painter, colourTable(ws), c ? c->dispMin() : 0, c ? c->dispMax() : 255, zoom,
                    r->scroll[0], r->scroll[1], std::min(l, rr), std::min(t, b), std::max(l, rr), std::max(t, b), {}};
    const uint64_t side = displayTileSize(ns_image_width(image), ns_image_height(image), zoom);
    NsImageSlots* cache = &ws->tileCache[slice ? 3 : std::min<uint32_t>(r->view, 2)];
    ns_image_slots_for_tiles(cache, image, side, side, l, t, rr, b, drawTile, &ctx);
}

void displayDrawRoi(tagDisplayWindow* r, QPainter& painter)
{
    if (!r || !r->workspace)
        return;
    NsDragRect rect;
    displayProjectBox(r, workspaceRoi(r->workspace), &rect, false);
    displayExtendToVoxel(r, &rect);
    const int32_t sx = rect.startX, sy = rect.startY, ex = rect.endX, ey = rect.endY;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::white);
    pen.setDashPattern({1, 1});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(dashedRect(sx, sy, ex, ey));
    painter.setCompositionMode(QPainter::CompositionMode_Exclusion);
    painter.setOpacity(1);
    const QImage corner = displayImageNamed("ICON_CORNER");
    for (const QPoint at : {QPoint(sx - 3, sy - 3), QPoint(ex - 3, sy - 3), QPoint(ex - 3, ey - 3), QPoint(sx - 3, ey - 3)})
        painter.drawImage(at, corner);
    const QImage target = displayImageNamed("ICON_TARGET");
    painter.drawImage(QPoint(sx + ns_drag_rect_width(&rect) / 2 - 7, sy + ns_drag_rect_height(&rect) / 2 - 7), target);
    painter.restore();
}

void displayDrawSegment(tagDisplayWindow* r, QPainter& painter, const NsVoxelInfo* info, const NsPoint3f* a,
                        const NsPoint3f* b)
{
    GuiPoint pa, pb;
    displayMicronsToView(r, info, a, 0.5f, &pa);
    displayMicronsToView(r, info, b, 0.5f, &pb);
    painter.save();
    QPen pen(QColor::fromRgbF(0, 0, 1, 1));
    pen.setWidthF(r->lineWidth);
    // The segment ends at its two points: a wide pen's square ends would reach half its width
    // beyond them.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    if (pa.x != pb.x || pa.y != pb.y)
        painter.drawLine(QPoint(pa.x, pa.y), QPoint(pb.x, pb.y));
    painter.restore();
}

void displayFillFrame(QPainter& painter, const GuiRect& outer, const GuiRect& inner)
{
    const auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        painter.fillRect(QRect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)), painter.brush());
    };
    fill(outer.left, outer.top, inner.left, outer.bottom);
    fill(inner.right, outer.top, outer.right, outer.bottom);
    fill(inner.left, outer.top, inner.right, inner.top);
    fill(inner.left, inner.bottom, inner.right, outer.bottom);
}

void displayDrawAxes(tagDisplayWindow* r, QPainter& painter)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Exclusion);
    painter.setOpacity(1);
    painter.drawImage(QPoint(16, 14), displayImageNamed("rightDownArrows.png"));
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const char* across = "x";
    const char* down = "y";
    displayAxesLetters(r ? r->view : DISPLAY_VIEW_XY, &across, &down);
    // Baselines as the Mac draws text at a point of a flipped view: the point is the top-left.
    const int ascent = painter.fontMetrics().ascent();
    painter.drawText(QPoint(51, 14 + ascent), QString::fromLatin1(across));
    painter.drawText(QPoint(24, 41 + ascent), QString::fromLatin1(down));
    painter.restore();
}

void displayDrawNumber(QPainter& painter, const NsPoint3f* point, uint64_t number, tagDisplayWindow* r)
{
    if (!r || !r->workspace)
        return;
    char text[256];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(number));
    const NsVoxelInfo* info = workspaceVoxelInfo(r->workspace);
    const double vx = double(point->x) * (info ? info->one_over_size.x : 1.0f);
    const double vy = double(point->y) * (info ? info->one_over_size.y : 1.0f);
    const double vz = double(point->z) * (info ? info->one_over_size.z : 1.0f);
    double i = vx, j = vy;
    if (r->view == DISPLAY_VIEW_ZY) {
        i = vz;
    } else if (r->view == DISPLAY_VIEW_XZ) {
        j = vz;
    }
    const QPointF at((i - double(r->scroll[0])) * r->zoom, (j - double(r->scroll[1])) * r->zoom);
    if (!text[0])
        return;
    painter.save();
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    painter.setFont(font);
    // The label has a font and no colour of its own: black text, whatever pen the model's
    // drawing left on the painter.
    painter.setPen(Qt::black);
    painter.drawText(at + QPointF(0, painter.fontMetrics().ascent()), QString::fromLatin1(text));
    painter.restore();
}

QImage displayImageNamed(const char* name)
{
    if (!name || !*name)
        return {};
    const QString resource = QStringLiteral(":/qvneuron/images/") + QString::fromLatin1(name);
    if (QFile::exists(resource)) {
        QImage img(resource);
        if (!img.isNull())
            return img;
    }
    return drawnIcon(name);
}
