#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceRender.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/model/nsspines-render.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

QvNeuronSliceOverlays g_sliceOverlays;

struct SliceRenderOwner {
    NsRenderState state;
    NsRenderStateTables tables;
    SliceRenderOwner()
    {
        ns_render_state_init(&state);
        qvNeuronSliceRenderInstallBeginEnd(&state);
        for (uint32_t i = 0; i < NS_RENDER_NUM_PASSES; ++i)
            ns_render_state_set_pass(&state, i, i);
        state.dimensions = 2;
        ns_render_state_setup_tables(&state, &tables);
        state.fill_cache.lookup = state.stroke_cache.lookup = ns_callback_table_lookup;
        state.fill_cache.add = state.stroke_cache.add = ns_callback_table_add;
    }
};

SliceRenderOwner& sliceRenderOwner()
{
    static SliceRenderOwner owner;
    return owner;
}

// The view's two components of a 3-D point.
double sliceH(int32_t projection, double x, double, double z) { return projection == 1 ? z : x; }
double sliceV(int32_t projection, double, double y, double z) { return projection == 2 ? z : y; }

// The tracer's arrow pictures: a white arrow in 15 x 15 pixels, pointing right or down.
const QImage& sliceArrowIcon(bool right)
{
    static QImage built[2];
    if (built[0].isNull()) {
        for (int k = 0; k < 2; ++k) {
            QImage img(15, 15, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            if (k == 1) {
                p.translate(15, 0);
                p.rotate(90);
            }
            p.drawPolygon(QPolygon({QPoint(0, 5), QPoint(8, 5), QPoint(8, 1), QPoint(14, 7), QPoint(8, 13), QPoint(8, 9), QPoint(0, 9)}));
            p.end();
            built[k] = img;
        }
    }
    return built[right ? 0 : 1];
}

// Without the display window's tiles: the view's 8-bit image through the workspace palette, only
// the part the view shows.
void sliceDefaultTiles(QvNeuronSliceView* view, QPainter* painter)
{
    _WorkspaceResource* ws = view->workspace;
    WorkspaceImageLock lock(ws);
    const NsImage* img = workspaceViewImage(ws, uint32_t(view->projection));
    if (!img || !ns_image_pixels(img) || ns_image_pixel_type(img) != NS_PIXEL_LUM_U8 || img->width == 0 || img->height == 0)
        return;
    const QRect whole(0, 0, int(img->width), int(img->height));
    const QRect shown = view->visible.adjusted(-1, -1, 1, 1).intersected(whole);
    if (shown.isEmpty())
        return;
    const uint64_t rowBytes = img->row_bytes;
    const auto* first = static_cast<const uchar*>(ns_image_pixels(img)) + uint64_t(shown.y()) * rowBytes + uint64_t(shown.x());
    QImage picture(first, shown.width(), shown.height(), qsizetype(rowBytes), QImage::Format_Indexed8);
    static QList<QRgb> table;
    table.resize(256);
    const uint32_t* palette = workspacePalette(ws);
    for (int i = 0; i < 256; ++i)
        table[i] = palette[i] | 0xFF000000u;
    picture.setColorTable(table);
    const QPoint p0 = qvNeuronSlicePixel(view, shown.x(), shown.y());
    const QPoint p1 = qvNeuronSlicePixel(view, shown.x() + shown.width(), shown.y() + shown.height());
    painter->drawImage(QRect(p0, p1 - QPoint(1, 1)), picture);
}

void sliceSeedMarker(QvNeuronSliceView* view, QPainter* painter)
{
    NsPoint3s seed{};
    workspaceSeed(view->workspace, &seed);
    const int32_t p = view->projection;
    const QPoint base = qvNeuronSlicePixel(view, sliceH(p, seed.x, seed.y, seed.z), sliceV(p, seed.x, seed.y, seed.z));
    const int half = int(std::trunc(view->zoom)) / 2;
    const int sx = base.x() + half, sy = base.y() + half;
    const NsBox3s* roi = workspaceProjectedRoi(view->workspace);
    const QPoint r0 = qvNeuronSlicePixel(view, sliceH(p, roi->c1.x, roi->c1.y, roi->c1.z), sliceV(p, roi->c1.x, roi->c1.y, roi->c1.z));
    const QPoint r1 = qvNeuronSlicePixel(view, sliceH(p, roi->c2.x + 1, roi->c2.y + 1, roi->c2.z + 1),
                                         sliceV(p, roi->c2.x + 1, roi->c2.y + 1, roi->c2.z + 1)) -
                      QPoint(1, 1);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Exclusion);
    painter->setOpacity(1.0);
    painter->drawImage(QPoint(0, sy - 7), sliceArrowIcon(true));
    painter->drawImage(QPoint(sx - 7, 0), sliceArrowIcon(false));
    painter->restore();
    painter->save();
    QPen pen(Qt::white, 1);
    pen.setDashPattern({1, 1});
    pen.setDashOffset(0);
    painter->setPen(pen);
    painter->drawLine(r0.x(), sy, r1.x(), sy);
    painter->drawLine(sx, r0.y(), sx, r1.y());
    painter->restore();
}

void sliceShollCircles(QvNeuronSliceView* view, QPainter* painter)
{
    NsShollAnalysis* sholl = workspaceSholl(view->workspace);
    const NsVoxelInfo* info = workspaceVoxelInfo(view->workspace);
    if (!sholl || !info || sholl->annuli.empty())
        return;
    const float* c = ns_sholl_analysis_center(sholl);
    const NsVector3f& inv = info->one_over_size;
    const double cv[3] = {c[0] * inv.x + 0.5, c[1] * inv.y + 0.5, c[2] * inv.z + 0.5};
    const int32_t p = view->projection;
    const QPoint centre = qvNeuronSlicePixel(view, sliceH(p, cv[0], cv[1], cv[2]), sliceV(p, cv[0], cv[1], cv[2]));
    const double inv3[3] = {inv.x, inv.y, inv.z};
    auto ring = [&](float r) {
        const int rx = int(std::trunc(double(r) * sliceH(p, inv3[0], inv3[1], inv3[2]) * view->zoom));
        const int ry = int(std::trunc(double(r) * sliceV(p, inv3[0], inv3[1], inv3[2]) * view->zoom));
        painter->drawEllipse(QRect(centre - QPoint(rx, ry), QSize(2 * rx, 2 * ry)));
    };
    painter->save();
    painter->setPen(QPen(Qt::white, 1));
    painter->setBrush(Qt::NoBrush);
    const uint64_t last = ns_sholl_analysis_num_annuli(sholl) - 1;
    for (const NsShollAnnulus& a : sholl->annuli) {
        ring(a.start_radius);
        if (a.index == last)
            ring(a.end_radius);
    }
    painter->restore();
}

void sliceXySliceMarker(QvNeuronSliceView* view, QPainter* painter)
{
    const uint64_t slice = workspaceOptions().currentSlice.load();
    const NsBox3s* roi = workspaceProjectedRoi(view->workspace);
    QRect band;
    if (view->projection == 1) {
        const int h0 = qvNeuronSlicePixel(view, double(slice), 0).x(), h1 = qvNeuronSlicePixel(view, double(slice + 1), 0).x();
        const int v0 = qvNeuronSlicePixel(view, 0, roi->c1.y).y(), v1 = qvNeuronSlicePixel(view, 0, roi->c2.y + 1).y();
        band = QRect(QPoint(h0, v0), QSize(std::max(1, h1 - h0), v1 - v0));
    } else if (view->projection == 2) {
        const int h0 = qvNeuronSlicePixel(view, roi->c1.x, 0).x(), h1 = qvNeuronSlicePixel(view, roi->c2.x + 1, 0).x();
        const int v0 = qvNeuronSlicePixel(view, 0, double(slice)).y(), v1 = qvNeuronSlicePixel(view, 0, double(slice + 1)).y();
        band = QRect(QPoint(h0, v0), QSize(h1 - h0, std::max(1, v1 - v0)));
    }
    if (!band.isEmpty()) {
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Exclusion);
        painter->fillRect(band, Qt::white);
        painter->restore();
    }
    view->status[2] = QString::asprintf("XY Slice = %llu", static_cast<unsigned long long>(slice + 1));
}

void sliceMoveIndicator(QvNeuronSliceView* view, QPainter* painter)
{
    const int cx = view->moveCenter.x(), cy = view->moveCenter.y(), r = view->moveRadius, a = r / 8;
    painter->save();
    painter->setPen(QPen(QColor(255, 255, 0), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(QPolygon({QPoint(cx - r, cy - r), QPoint(cx + r, cy - r), QPoint(cx + r, cy + r), QPoint(cx - r, cy + r),
                                    QPoint(cx - r, cy - r)}));
    painter->drawLine(cx - a, cy, cx + a, cy);
    painter->drawLine(cx, cy - a, cx, cy + a);
    painter->restore();
}

void sliceSpineNumbers(QvNeuronSliceView* view, QPainter* painter, NsModel* model)
{
    const NsVoxelInfo* info = workspaceVoxelInfo(view->workspace);
    if (!model || !info)
        return;
    static const bool helvetica = QFontDatabase::families().contains(QStringLiteral("Helvetica"));
    painter->save();
    // The numbers have a font and no colour of their own: black text, whatever pen the model's
    // drawing left on the painter.
    painter->setPen(Qt::black);
    if (helvetica) {
        QFont f(QStringLiteral("Helvetica"));
        f.setPixelSize(12);
        painter->setFont(f);
    }
    const QFontMetrics metrics(painter->font());
    const int32_t p = view->projection;
    for (NsSpinePos s = ns_model_begin_spines(model); s != ns_model_end_spines(model); ++s) {
        const QString text = QString::number(ns_spine_get_id(s));
        NsVector3f pos;
        ns_spine_get_position(s, &pos);
        const float v[3] = {pos.x * info->one_over_size.x + 0.5f, pos.y * info->one_over_size.y + 0.5f,
                            pos.z * info->one_over_size.z + 0.5f};
        const float px = (float(sliceH(p, v[0], v[1], v[2])) - float(view->scroll.x)) * view->zoom;
        const float py = (float(sliceV(p, v[0], v[1], v[2])) - float(view->scroll.y)) * view->zoom;
        const QSize size = metrics.size(0, text);
        painter->drawText(QPointF(std::trunc(px) - size.width() / 2.0, std::trunc(py) + size.height() / 2.0), text);
    }
    painter->restore();
}

struct SliceLabelVisit {
    QvNeuronSliceView* view;
    QPainter* painter;
};

void sliceOrderLabel(const NsVector4f* midpoint, uint16_t order, void* user)
{
    auto* v = static_cast<SliceLabelVisit*>(user);
    g_sliceOverlays.drawEdgeLabel(v->view, v->painter, midpoint, order);
}

void sliceSectionLabel(const NsVector4f* midpoint, uint64_t section, void* user)
{
    auto* v = static_cast<SliceLabelVisit*>(user);
    g_sliceOverlays.drawEdgeLabel(v->view, v->painter, midpoint, section);
}

// The client rectangle's corners in voxels: divided by the zoom, truncated, plus the scroll.
void sliceSetVisible(QvNeuronSliceView* view)
{
    const QRect client = view->client.normalized();
    const float z = view->zoom > 0 ? view->zoom : 1.0f;
    auto corner = [&](int x, int y) {
        return QPoint(int(std::trunc(float(x) / z)) + int(view->scroll.x), int(std::trunc(float(y) / z)) + int(view->scroll.y));
    };
    view->visible = QRect(corner(client.left(), client.top()), corner(client.right() + 1, client.bottom() + 1));
}

} // namespace

QvNeuronSliceOptions* qvNeuronSliceOptions()
{
    static QvNeuronSliceOptions options;
    return &options;
}

void qvNeuronSetSliceOverlays(const QvNeuronSliceOverlays* overlays) { g_sliceOverlays = overlays ? *overlays : QvNeuronSliceOverlays{}; }

NsRenderState* qvNeuronSliceRenderState() { return &sliceRenderOwner().state; }

QPoint qvNeuronSlicePixel(const QvNeuronSliceView* view, double h, double v)
{
    return QPoint(int(std::trunc((h - double(view->scroll.x)) * view->zoom)), int(std::trunc((v - double(view->scroll.y)) * view->zoom)));
}

void displayWindowRenderModel(QvNeuronSliceView* view, QPainter* painter)
{
    sliceSetVisible(view);
    SliceRenderOwner& o = sliceRenderOwner();
    NsRenderState* s = &o.state;
    _WorkspaceResource* ws = view->workspace;
    qvNeuronSliceRenderInstallDraws(s, view->projection);
    s->volume = workspaceVolume(ws);
    s->reserved_words[0] = s->reserved_words[1] = s->reserved_words[2] = nullptr;
    s->model = workspaceModel(ws);
    s->sampler = workspaceSampler(ws);
    s->voxel_info = workspaceVoxelInfo(ws);
    s->settings = workspaceSettings(ws);
    s->classifier = ns_spines_classifier_current();
    ns_render_options_apply(ns_render_options(), s);
    uint32_t palette[WORKSPACE_COLOURS], colours[5];
    for (uint32_t i = 0; i < WORKSPACE_COLOURS; ++i)
        palette[i] = workspacePaletteColor(ws, i);
    for (uint32_t k = 0; k < 5; ++k)
        colours[k] = workspaceColour(ws, k);
    ns_render_state_fill_colors(s, &o.tables, palette, colours);
    s->fill_cache.table = workspaceCallbackTable(ws, 1);
    s->stroke_cache.table = workspaceCallbackTable(ws, 0);
    s->line_width = view->lineWidth;
    s->point_size = 2 * view->lineWidth;
    s->slice_origin[0] = int32_t(view->scroll.x);
    s->slice_origin[1] = int32_t(view->scroll.y);
    s->projection = view->projection;
    s->zoom = view->zoom;
    QvNeuronSlicePainter scope(painter);
    // The XY view of the slice viewer shows one slice: of the voxels a detection kept, only those
    // of that slice. The other views project through every slice and keep them all.
    const bool oneSlice = workspaceOptions().sliceViewer.load() && view->projection == 0;
    ns_spines_render_set_slice_filter(oneSlice, int32_t(workspaceOptions().currentSlice.load()));
    ns_model_render(s);
    ns_spines_render_set_slice_filter(false, 0);
}

void displayWindowPaint(QvNeuronSliceView* view, QPainter* painter)
{
    if (!view->redraw)
        return;
    _WorkspaceResource* ws = view->workspace;
    const bool flash = ns_render_options()->flash_model != 0;
    const QvNeuronSliceOptions* opt = qvNeuronSliceOptions();
    if (!ws) {
        view->status[3].clear();
        view->redraw = false;
        return;
    }
    const uint32_t display = view->windowIndex, p = uint32_t(view->projection);
    view->zoom = workspaceViewZoom(ws, display, p);
    view->scroll = workspaceViewScroll(ws, display, p);
    view->status[3] = QString::asprintf("%.2f%%", double(view->zoom) * 100.0);
    // The visible rectangle is what the image layer draws.
    sliceSetVisible(view);
    const QRect client = view->client.normalized();

    if (workspaceDisplayFlag(ws, kWorkspaceImageLayer)) {
        if (g_sliceOverlays.drawTiles)
            g_sliceOverlays.drawTiles(view, painter);
        else
            sliceDefaultTiles(view, painter);
    }
    if (view->projection >= 0 && view->projection <= 2) {
        const NsImage* volume = workspaceVolume(ws);
        const double w[3] = {double(volume->width), double(volume->height), double(volume->length)};
        const int32_t q = view->projection;
        const QRect image(qvNeuronSlicePixel(view, 0, 0),
                          qvNeuronSlicePixel(view, sliceH(q, w[0], w[1], w[2]), sliceV(q, w[0], w[1], w[2])));
        const NsBox3s* roi = workspaceProjectedRoi(ws);
        const QRect roiRect(qvNeuronSlicePixel(view, sliceH(q, roi->c1.x, roi->c1.y, roi->c1.z), sliceV(q, roi->c1.x, roi->c1.y, roi->c1.z)),
                            qvNeuronSlicePixel(view, sliceH(q, roi->c2.x + 1, roi->c2.y + 1, roi->c2.z + 1),
                                               sliceV(q, roi->c2.x + 1, roi->c2.y + 1, roi->c2.z + 1)));
        if (g_sliceOverlays.drawOutsideRoi)
            g_sliceOverlays.drawOutsideRoi(view, painter, image, roiRect);
    }
    displayWindowRenderModel(view, painter);
    if (opt->shollSpheres)
        sliceShollCircles(view, painter);
    if (workspaceOptions().sliceViewer.load())
        sliceXySliceMarker(view, painter);

    NsModel* model = workspaceModel(ws);
    const bool quiet = !(model && (ns_model_grafter_is_running(model) || ns_model_spines_is_running(model))) && !flash;
    if ((view->mouseMode == QV_NEURON_MODE_SEED || opt->seedAlwaysVisible) && quiet)
        sliceSeedMarker(view, painter);
    if ((view->mouseMode == QV_NEURON_MODE_ROI || opt->roiAlwaysVisible) && quiet && g_sliceOverlays.drawRoi)
        g_sliceOverlays.drawRoi(view, painter);
    const bool segmentTool = view->mouseMode == QV_NEURON_MODE_RAY || view->mouseMode == QV_NEURON_MODE_SPINE ||
                             view->mouseMode == QV_NEURON_MODE_NEURITE;
    if (segmentTool && view->toolDragging && !view->mouseDown && view->bandSelection == 0 && g_sliceOverlays.drawToolSegment)
        g_sliceOverlays.drawToolSegment(view, painter);
    if (view->moving)
        sliceMoveIndicator(view, painter);
    if (flash) {
        QColor frame = !view->toScreen ? QColor(Qt::white) : QGuiApplication::palette().color(QPalette::Window);
        if (opt->exportBackground)
            frame = QColor::fromRgb(QRgb(opt->exportBackgroundColour));
        painter->save();
        painter->setPen(QPen(frame, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(client.adjusted(0, 0, -1, -1));
        painter->restore();
    }
    if (!flash) {
        if (opt->spineIds)
            sliceSpineNumbers(view, painter, model);
        const bool grafting = model && ns_model_grafter_is_running(model);
        SliceLabelVisit visit{view, painter};
        if (opt->edgeOrderNumbers && model && !grafting && g_sliceOverlays.drawEdgeLabel) {
            if (!(model->flags & NS_MODEL_FLAG_ORDER_CENTERS))
                ns_model_calc_edge_order_centers(model);
            ns_model_visit_order_centers(model, sliceOrderLabel, &visit);
        }
        // The section labels, like the order labels, are worked out from the whole model: not from
        // the raw model a tracing is still growing.
        if (opt->edgeSectionNumbers && model && !grafting && g_sliceOverlays.drawEdgeLabel) {
            if (!(model->flags & NS_MODEL_FLAG_SECTION_CENTERS))
                ns_model_calc_edge_section_centers(model);
            ns_model_visit_section_centers(model, sliceSectionLabel, &visit);
        }
        if (opt->projectionAxes && g_sliceOverlays.drawAxes)
            g_sliceOverlays.drawAxes(view, painter);
        if (g_sliceOverlays.setupSliceSlider)
            g_sliceOverlays.setupSliceSlider(view);
    }
    view->redraw = false;
}
