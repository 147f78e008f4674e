#include "sequence/core/view/BioImageView.h"
#include "sequence/core/SeqTrackerTool.h"
#include "sequence/core/QDotTrajectories.h"

#include <QContextMenuEvent>

#include "sequence/core/SeqImageOffline.h"

#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "sequence/core/SeqOverlayLayers.h"
#include "sequence/core/SeqRoiBlink.h"
#include "plot/graphPrimitives.h"
#include "ui/CursorNS.h"
#include "ui/MyTextEditWindow.h"
#include "ui/windowList.h"

#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/view/MaskSettingDialog.h"
#include "sequence/roi/ScaleBar.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/OverlayLink.h"
#include "core/saturatingCast.h"
#include "ui/wincNS.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QContextMenuEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QLabel>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cmath>

BioImageView::BioImageView(SeqImageOnDisk* image, QWidget* parent) : QAbstractScrollArea(parent), image_(image)
{
    setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("imageView"));
    updateScrollBars();
}

BioImageView::~BioImageView()
{
    for (BioImageMouseHandling* tool : std::vector<BioImageMouseHandling*>(mouseHandlingObjects))
        tool->viewGone();
}

namespace {

// The label of a running length measurement follows the mouse (10 right, 20 up) and reads the
// distance from the last click to it.
void placeLengthLabel(QWidget* widget, const LengthMeasure& m, vec2<double> mouse, const SeqImageOnDisk* image,
                      const bioImageDrawing::PanelGeometry& g)
{
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label || !image)
        return;
    label->move(int(std::lround(mouse.x + 10)), int(std::lround(mouse.y - 20)));
    label->setText(m.labelText(mouse, vec2<double>(g.zoomX, g.zoomY), image->binning, image->pixelSizeUm));
}

} // namespace

int BioImageView::nextZoomStep(double percent, bool up)
{
    if (up) {
        for (int s : kZoomSteps)
            if (s > percent)
                return s;
        return kZoomSteps[19];
    }
    for (int i = 19; i >= 0; --i)
        if (kZoomSteps[i] < percent)
            return kZoomSteps[i];
    return kZoomSteps[0];
}

int BioImageView::magnifiedPercent(double percent, double amount) { return int(std::trunc((1.0 + amount) * percent)); }

void BioImageView::setMagnification(double percent)
{
    if (!image_)
        return;
    image_->magnification = std::clamp(percent, double(kZoomSteps[0]), double(kZoomSteps[19]));
    refresh();
}

void BioImageView::zoomKeepingCentre(double percent)
{
    if (!image_)
        return;
    const double m0 = image_->magnification;
    const int x = horizontalScrollBar()->value(), y = verticalScrollBar()->value();
    setMagnification(percent);
    const double M = image_->magnification;
    if (M == m0)
        return;
    // The scroll area shows or hides its bars for the new ranges later (a queued call), and the
    // viewport shrinks or grows with them: without settling that first, a zoom that brings the
    // bars clamps the new position against the ranges of the viewport without bars. A bar that
    // appears can make the other one needed, hence twice.
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        updateScrollBars();
    }
    // The centre of the sub-regions' bounds (image pixels) stays where it was in the viewport.
    const int64_t R = std::min<int64_t>(image_->subregionCount(), 4096);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int64_t r = 0; r < R; ++r) {
        const rectT<int> s = image_->subregionRect(r);
        const double ax = std::min(s.o.x, s.o.x + s.s.x), bx = std::max(s.o.x, s.o.x + s.s.x);
        const double ay = std::min(s.o.y, s.o.y + s.s.y), by = std::max(s.o.y, s.o.y + s.s.y);
        x0 = r == 0 ? ax : std::min(x0, ax);
        y0 = r == 0 ? ay : std::min(y0, ay);
        x1 = r == 0 ? bx : std::max(x1, bx);
        y1 = r == 0 ? by : std::max(y1, by);
    }
    horizontalScrollBar()->setValue(int(std::lround(x + (x0 + x1) / 2 * (M - m0) / 100)));
    verticalScrollBar()->setValue(int(std::lround(y + (y0 + y1) / 2 * (M - m0) / 100)));
}

bioImageDrawing::PanelGeometry BioImageView::geometry() const
{
    if (!image_)
        return {};
    bioImageDrawing::PanelGeometry g = bioImageDrawing::panelGeometry(
        image_, viewport()->height(), horizontalScrollBar()->value(), verticalScrollBar()->value());
    g.viewportWidth = viewport()->width();
    return g;
}

vec2<double> BioImageView::viewPosToPixel(vec2<double> p) const { return bioImageDrawing::viewPosToPixel(geometry(), p); }

vec2<double> BioImageView::visibleCentreInImage() const
{
    if (!image_)
        return {};
    const bioImageDrawing::PanelGeometry g = geometry();
    // One plane in view units; a viewport larger than the picture shows it whole.
    const QSizeF content = contentSize();
    const double ph = content.height() / std::max(1, g.panels);
    const double w = std::max(0.0, std::min<double>(viewport()->width(), content.width() - g.scrollX));
    const double h = std::max(0.0, std::min(g.panelHeight, ph - g.scrollY));
    return bioImageDrawing::viewPosToPixel(g, vec2<double>(0.5 * w, 0.5 * h));
}

statusT BioImageView::viewPosToPixIndex(vec2<double> p, int32_t* subregion, vec2<double>* pixel,
                                        vec2<double>* inSubregion, int32_t* channel) const
{
    // The viewport is the visible part of the scrolled picture.
    const double w = viewport()->width(), h = viewport()->height();
    if (!image_ || !(p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h))
        return kErrGeneral;
    const bioImageDrawing::PanelGeometry g = geometry();
    const int panel = bioImageDrawing::viewPosToPanel(g, p);
    const vec2<double> at = bioImageDrawing::viewPosToPixel(g, p);
    if (pixel)
        *pixel = at;
    if (channel)
        *channel = panel;
    const int64_t region = subregionAtPixel(at);
    if (subregion)
        *subregion = int32_t(std::clamp<int64_t>(region, -1, INT32_MAX));
    if (region < 0 || panel < 0 || panel >= std::max(1, g.panels))
        return kErrGeneral;
    if (inSubregion)
        *inSubregion = image_->isSparse() ? at : image_->posInSubregion(region, at);
    return 0;
}

int64_t BioImageView::subregionAtPixel(vec2<double> at) const
{
    if (!image_)
        return -1;
    // A sparse image's scanned points lie in its frame, its one sub-region: beyond the picture (a
    // viewport larger than the frame) is no sub-region of it.
    if (image_->isSparse()) {
        const double fw = std::abs(double(image_->fullRect.s.x / std::max(1, image_->binning.x)));
        const double fh = std::abs(double(image_->fullRect.s.y / std::max(1, image_->binning.y)));
        return at.x >= 0 && at.x <= fw && at.y >= 0 && at.y <= fh ? 0 : -1;
    }
    return image_->subregionAt(at);
}

vec2<double> BioImageView::pixPosDuringDrag(vec2<double> p) const
{
    const bioImageDrawing::PanelGeometry g = geometry();
    return vec2<double>(p.x / g.zoomX - mouseDownPixFrame_.o.x, p.y / g.zoomY - mouseDownPixFrame_.o.y);
}

void BioImageView::magnifyGesture(int phase, double amount)
{
    if (!image_)
        return;
    if (phase == 1 && gestureMode_ == 0)
        gestureMode_ = 1;
    if (gestureMode_ != 1)
        return;   // no magnify gesture running (or a rotate gesture is)
    if (phase == 1 || phase == 4)
        zoomImage(magnifiedPercent(image_->magnification, amount));
    if (phase == 8 || phase == 16)
        gestureMode_ = 0;
}

void BioImageView::rotateGesture(int phase, double degrees)
{
    if (!image_)
        return;
    if (phase == 1 && gestureMode_ == 0)
        gestureMode_ = 2;
    if (gestureMode_ != 2)
        return;   // no rotate gesture running (or a magnify gesture is)
    if ((phase == 1 || phase == 4) && rotatedBy && std::isfinite(degrees))
        rotatedBy(degrees);
    if (phase == 8 || phase == 16)
        gestureMode_ = 0;
}

void BioImageView::zoomImage(double percent)
{
    if (!image_)
        return;
    // Through the image, as the magnification fields go: the window keeps the image's centre in
    // view and both fields show the magnification in effect. Without a window layer the view
    // still lays itself out for the new magnification.
    image_->setMagnification(percent, true);
    refresh();
}

double BioImageView::gestureRotationDegrees(double angle, double rotation)
{
    // An angle above a half turn counts as turned the other way, so the gesture turns it back
    // through 0 rather than the long way round.
    const double a = angle > M_PI ? angle - 2 * M_PI : angle;
    return a * 180.0 / M_PI + rotation;
}

QSizeF BioImageView::contentSize() const
{
    if (!image_)
        return {};
    const bioImageDrawing::PanelGeometry g = geometry();
    const int bx = std::max(1, image_->binning.x), by = std::max(1, image_->binning.y);
    return QSizeF(double(std::abs(image_->fullRect.s.x) / bx) * g.zoomX,
                  double(std::abs(image_->fullRect.s.y) / by) * g.zoomY * std::max(1, g.panels));
}

void BioImageView::updateScrollBars()
{
    if (!image_)
        return;
    const bioImageDrawing::PanelGeometry g = geometry();
    const int bx = std::max(1, image_->binning.x), by = std::max(1, image_->binning.y);
    const double w = double(std::abs(image_->fullRect.s.x) / bx) * g.zoomX;
    const double h = double(std::abs(image_->fullRect.s.y) / by) * g.zoomY;
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(w - viewport()->width()))));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(h - g.panelHeight))));
    verticalScrollBar()->setPageStep(std::max(1, int(g.panelHeight)));
}

void BioImageView::refresh()
{
    updateScrollBars();
    viewport()->update();
}

void BioImageView::paintEvent(QPaintEvent* event)
{
    QPainter out(viewport());
    const QRect r = event->rect();
    if (!image_ || r.isEmpty()) {
        out.fillRect(r, palette().color(QPalette::Window));
        return;
    }
    // The exposed rectangle is painted on a canvas first: blend modes read their backdrop there.
    QImage canvas(r.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(palette().color(QPalette::Window));
    {
        QPainter p(&canvas);
        p.translate(-r.topLeft());
        p.setRenderHint(QPainter::Antialiasing, false);
        const bioImageDrawing::PanelGeometry g = geometry();
        lastStatus_ = bioImageDrawing::drawPanels(image_, p, &canvas, rectT<double>(r.x(), r.y(), r.width(), r.height()), g);
        // The external F0 notice stands alone: no ROIs or overlays over it.
        const bool notice = lastStatus_ == kErrGeneral && !image_->externalF0Notice().isEmpty();
        // The analysis overlay (the watershed particles) lies under the ROIs, so that an outline
        // stays visible over a marked particle.
        if (drawOverlay && !notice)
            for (int i = 0; i < g.panels; ++i)
                drawOverlay(p, vec2<double>(-g.scrollX, i * g.panelHeight - g.scrollY), i);
        if (!notice && drawsRois)
        {
            const rectT<double> dirty(r.x(), r.y(), r.width(), r.height());
            drawRois(p, g, &dirty);
        }
        // The trackers' results lie over the ROIs.
        if (!notice) {
            bioImageDrawing::drawTrackerPanels(image_, p, rectT<double>(r.x(), r.y(), r.width(), r.height()), g);
            bioImageDrawing::drawTracerOverlayPanels(image_, p, rectT<double>(r.x(), r.y(), r.width(), r.height()), g);
        }
        // The path of a length measurement, from its first click to the mouse.
        if (lengthMeasure_.running()) {
            QPainterPath path(QPointF(lengthMeasure_.viewPoints.front().x, lengthMeasure_.viewPoints.front().y));
            for (size_t i = 1; i < lengthMeasure_.viewPoints.size(); ++i)
                path.lineTo(lengthMeasure_.viewPoints[i].x, lengthMeasure_.viewPoints[i].y);
            path.lineTo(lastMouseViewPos_.x, lastMouseViewPos_.y);
            p.setPen(QPen(Qt::green, 0));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
        // The mouse tools draw over every panel, without antialiasing as everything here.
        for (int i = 0; i < g.panels; ++i)
            for (BioImageMouseHandling* tool : std::vector<BioImageMouseHandling*>(mouseHandlingObjects))
                tool->drawInImage(p, vec2<double>(-g.scrollX, i * g.panelHeight - g.scrollY));
        // The mask box being dragged, in view units, outlined in the mask colour: the colour the
        // box will be masked in.
        if (image_->mask.mode == 2) {
            const rectT<double> b = image_->mask.box;
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(QPen(maskEditColour(), 0));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(b.o.x + std::min(b.s.x, 0.0), b.o.y + std::min(b.s.y, 0.0), std::abs(b.s.x),
                              std::abs(b.s.y)));
        }
    }
    out.drawImage(r.topLeft(), canvas);
    // The images this one is drawn over still show what it showed before: they draw again once
    // this paint is over, as their windows are not changed in the middle of another's painting.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (image_)
                redrawOverlayHosts(&image_->overlayLink);
        },
        Qt::QueuedConnection);
    if (afterPaint)
        afterPaint();
}

namespace {

// A ROI's colour from the image's list; red beyond it, as the plots colour such ROIs.
QColor bioViewRoiColor(const SeqImageOnDisk* image, int64_t i)
{
    if (i >= 0 && size_t(i) < image->roiColors.size()) {
        const RGBColor& c = image->roiColors[size_t(i)];
        return QColor::fromRgba64(c.red, c.green, c.blue);
    }
    return QColor::fromRgba64(61440, 0, 0);
}

// A ROI outline dashed 3 view units on, 3 off from `phase` (view units), at any line width: the
// painter counts dashes in widths of the pen and lengthens each by square caps, so a thick
// outline would show long dashes and short gaps.
QPen bioViewDashedPen(const QColor& colour, double width, double phase)
{
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    const double w = std::max(1.0, width);
    pen.setDashPattern({3.0 / w, 3.0 / w});
    pen.setDashOffset(phase / w);
    return pen;
}

} // namespace

void BioImageView::drawRois(QPainter& p, const bioImageDrawing::PanelGeometry& g, const rectT<double>* dirty) const
{
    // A sequence's reference image shows the sequence's ROIs, at the sequence's frame (its
    // window's ROI editor edits those).
    const SeqImageOnDisk* rois = image_;
    if (const auto* ref = dynamic_cast<const SeqImageOffline::RefImage*>(image_); ref && ref->owner)
        rois = ref->owner;
    const SeqRoiGlobals& settings = seqRoiGlobals();
    const double thick = std::max(1, settings.lineThickness);
    const int64_t frame = rois->currentFrame;
    const int32_t active = rois->activeRoiIndex();
    const SeqImageRoiEditor* ed =
        roiEditor && roiEditor->owner() == static_cast<const SeqImage*>(rois) ? roiEditor : nullptr;
    const vec2<double> bin(std::max(1, image_->binning.x), std::max(1, image_->binning.y));
    p.save();
    // Whole-pixel lines: an outline falls on the view pixels its image edge maps to.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    // What the record marks and the camera's sub-regions, under the ROIs.
    const std::vector<vec2<int>> commentMarks = commentPixelMarks(image_->commentText());
    const std::vector<rectT<int>> borders = subregionBorders(*image_, 2);
    const bool roiLayers = roiLayersShown(*image_);
    // While a ROI is edited only that ROI blinks; otherwise the highlighted (else the active) one.
    const bool editing = ed && ed->pressed;
    const bool blink = seqRoiBlinkOn(*rois, editing, onScreen);
    // The background ROI's two colours: the desktop's on screen, the export's (else black and
    // white) in a picture.
    const auto exportColour = [](const std::optional<graph::Color>& c, Qt::GlobalColor otherwise) {
        return c ? QColor::fromRgbF(float(c->r), float(c->g), float(c->b), float(c->a)) : QColor(otherwise);
    };
    const QColor backgroundRoiText =
        onScreen ? palette().color(QPalette::WindowText) : exportColour(graph::gTextColorOverride, Qt::black);
    const QColor backgroundRoiBack =
        onScreen ? palette().color(QPalette::Base) : exportColour(graph::gBackgroundColorOverride, Qt::white);
    const int64_t lit = rois->highlightedRoi >= 0 ? rois->highlightedRoi : active;
    const double rotation = image_->stored.subrectRotateDegree;
    for (int panel = 0; panel < g.panels; ++panel) {
        const double ox = -g.scrollX, oy = panel * g.panelHeight - g.scrollY;
        // ROI shapes are in unbinned pixels, the view's zoom is per binned pixel.
        auto toView = [&](const vec2<double>& v) { return QPointF(ox + v.x * g.zoomX / bin.x, oy + v.y * g.zoomY / bin.y); };
        const auto inDirty = [&](const QRectF& part, double reach) {
            return overlayPartInDirty(rectT<double>(part.x(), part.y(), part.width(), part.height()), dirty, reach);
        };
        // A refresh that misses the panel's frame draws nothing of it (the editor's handles and
        // rubber band follow the mouse and are always drawn).
        const QRectF frameArea(toView(vec2<double>(0, 0)),
                               toView(vec2<double>(std::abs(image_->fullRect.s.x), std::abs(image_->fullRect.s.y))));
        const bool panelDirty = inDirty(frameArea.normalized(), 0);
        auto mark = [&](vec2<int> at, const QColor& colour, int label) {
            for (const rectT<int>& c : pixelMarkCells(at))
                p.fillRect(QRectF(toView(vec2<double>(c.o.x, c.o.y)), toView(vec2<double>(c.o.x + c.s.x, c.o.y + c.s.y))),
                           colour);
            if (label > 0) {
                // The marker's own font, as every numbered pixel mark has it.
                QFont f(QStringLiteral("Helvetica"));
                f.setPixelSize(std::clamp(settings.roiIdSize, 5, 100));
                f.setItalic(true);
                p.setFont(f);
                p.setPen(colour);
                p.drawText(toView(vec2<double>(at.x + 1, at.y + 1)), QString::number(label));
            }
        };
        for (const vec2<int>& at : panelDirty ? commentMarks : std::vector<vec2<int>>())
            mark(at, QColor(Qt::red), 0);
        if (panelDirty && image_->isSparse() && image_->sparseDisplayStyle == 0) {
            // The stored pixels, last first, each in the colour of the ROI of its index.
            const std::vector<uint16_t>& sp = image_->sparsePixels;
            for (int64_t k = int64_t(sp.size() / 3) - 1; k >= 0; --k)
                mark(vec2<int>(sp[size_t(3 * k)], sp[size_t(3 * k + 1)]), bioViewRoiColor(rois, k),
                     settings.showRoiIds ? int(k + 1) : 0);
        }
        if (panelDirty && image_->isSparse() && image_->sparseDisplayStyle == 1) {
            // Filled: a teal plane over the frame with every stored pixel black, blended as an
            // overlay so that the frame shows through.
            const rectT<int> area = image_->subRects.empty() ? rectT<int>(0, 0, std::abs(image_->fullRect.s.x) / int(bin.x),
                                                                          std::abs(image_->fullRect.s.y) / int(bin.y))
                                                             : image_->subregionRect(0);
            if (area.s.x > 0 && area.s.y > 0) {
                QImage fill(area.s.x, area.s.y, QImage::Format_RGB32);
                if (!fill.isNull()) {
                    fill.fill(qRgb(0x00, 0x80, 0x80));
                    const std::vector<uint16_t>& sp = image_->sparsePixels;
                    for (size_t k = 0; k + 2 < sp.size(); k += 3) {
                        const int x = int(sp[k] / bin.x) - area.o.x, y = int(sp[k + 1] / bin.y) - area.o.y;
                        if (x >= 0 && y >= 0 && x < area.s.x && y < area.s.y)
                            fill.setPixel(x, y, qRgb(0, 0, 0));
                    }
                    const QPointF tl = toView(vec2<double>(area.o.x * bin.x, area.o.y * bin.y));
                    const QPointF br = toView(vec2<double>((area.o.x + area.s.x) * bin.x, (area.o.y + area.s.y) * bin.y));
                    p.save();
                    p.setCompositionMode(QPainter::CompositionMode_Overlay);
                    p.drawImage(QRectF(tl, br), fill);
                    p.restore();
                }
            }
        }
        if (panelDirty && !borders.empty()) {
            QPen dashed(QColor::fromRgba64(39321, 52428, 65535), 1);
            dashed.setDashPattern({2.0, 2.0});
            dashed.setDashOffset(0);
            p.setPen(dashed);
            for (const rectT<int>& b : borders) {
                const QRectF r = QRectF(toView(vec2<double>(b.o.x, b.o.y)), toView(vec2<double>(b.o.x + b.s.x, b.o.y + b.s.y)))
                                     .normalized();
                if (rotation == 0) {
                    p.drawRect(r);
                    continue;
                }
                QTransform turn;
                turn.translate(r.center().x(), r.center().y());
                turn.rotate(rotation);
                turn.translate(-r.center().x(), -r.center().y());
                p.drawPolygon(turn.map(QPolygonF(r)));
            }
        }
        // Rotated sub-regions leave every ROI layer out.
        if (!roiLayers)
            continue;
        // A ROI being dragged or reshaped is drawn after all others, so that it lies on top.
        const int64_t roiCount = rois->roiList.count();
        const int64_t edited = ed && ed->pressed && ed->hitRoi >= 0 && ed->hitRoi < roiCount ? ed->hitRoi : -1;
        for (int64_t turn = 0; panelDirty && turn < roiCount; ++turn) {
            const int64_t i = edited < 0 || turn < edited ? turn : turn == roiCount - 1 ? edited : turn + 1;
            const Roi* roi = rois->roiList.elementAt(i);
            Roi::Element* e = roi ? roi->elementAt(frame) : nullptr;
            if (!e)
                continue;
            // Every ROI in the ROI line thickness; the highlighted one (else the active one) is
            // dashed while the blink clock is on.
            QPen pen(bioViewRoiColor(rois, i), thick);
            pen.setJoinStyle(Qt::MiterJoin);
            QPainterPath outline;
            QPointF idAt;
            if (roi->isPolygon) {
                const std::vector<vec2<double>> pts = roi->polygonAt(rois->ovalRois, frame, false);
                QPolygonF poly;
                for (const vec2<double>& v : pts)
                    poly << toView(v);
                outline.addPolygon(poly);
                outline.closeSubpath();
                idAt = poly.boundingRect().topLeft();
            } else {
                const rectT<double> b = e->bounds();
                const QRectF r = QRectF(toView(b.o), toView(vec2<double>(b.o.x + b.s.x, b.o.y + b.s.y))).normalized();
                if (rois->ovalRois)
                    outline.addEllipse(r);
                else
                    outline.addRect(r);
                idAt = r.topLeft();
            }
            const bool highlighted = blink && (editing ? i == edited : i == lit);
            // Each outline pass is drawn only where the refresh reaches it.
            const bool outlineDirty = inDirty(outline.boundingRect(), pen.widthF() + 1);
            if (outlineDirty && rois->backgroundFromLastRoi() && i == rois->roiList.count() - 1) {
                // The background ROI: dashes of the text colour under dashes of the background's.
                p.strokePath(outline, bioViewDashedPen(backgroundRoiText, pen.widthF(), 3));
                p.strokePath(outline, bioViewDashedPen(backgroundRoiBack, pen.widthF(), highlighted ? 0 : 3));
            } else if (outlineDirty) {
                p.strokePath(outline, highlighted ? bioViewDashedPen(pen.color(), pen.widthF(), 0) : pen);
            }
            const int size = std::clamp(settings.roiIdSize, 5, 100);
            const QRectF numberBox(idAt + QPointF(3, 3), QSizeF(3.0 * size, size + 1.0));
            if (settings.showRoiIds && inDirty(numberBox, 1)) {
                // The number inside the ROI's top-left corner, in its colour and in Geneva (its
                // stand-in here), not the font the desktop gives the window. The background ROI
                // is drawn in the text colour, its number too, whatever colour the list keeps.
                QFont f(QStringLiteral("Geneva"));
                f.setPixelSize(size);
                p.setFont(f);
                const bool backgroundRoi = rois->backgroundFromLastRoi() && i == rois->roiList.count() - 1;
                p.setPen(QPen(backgroundRoi ? backgroundRoiText : bioViewRoiColor(rois, i), 1));
                p.drawText(numberBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::number(i + 1));
            }
        }
        // The last Analyze run's results over the frame: the particles of the panel's channel
        // slot in translucent red, then each ROI's regression line and segment in its colour,
        // clipped to the ROI. They belong to the ROIs they were found in: with the last ROI
        // removed they go with it, as the plane overlay does.
        const SeqAnalysisResults& ar = rois->analysisResults;
        const int slot = panel == 0 ? seqAnalysisSlotOfDispMode(image_->dispMode)
                                    : image_->dispMode == 0 && panel < SeqAnalysisResults::kSlots ? panel : -1;
        const bool roiShown = roiCount > 0 || (ed && ed->pressed && ed->hitRoi < 0);
        if (panelDirty && roiShown && rois->showParticleResults && rois->showAnalysisResults && slot >= 0 &&
            ar.channelSlots[slot]) {
            const int W = std::abs(image_->fullRect.s.x) / int(bin.x), H = std::abs(image_->fullRect.s.y) / int(bin.y);
            const auto fromBinned = [&](double x, double y) { return toView(vec2<double>(x * bin.x, y * bin.y)); };
            if (ar.drawParticles && W > 0 && H > 0 && !ar.particleMaps[slot].empty()) {
                QImage marks(W, H, QImage::Format_ARGB32);
                if (!marks.isNull()) {
                    marks.fill(Qt::transparent);
                    for (const SeqAnalysisResults::ParticleMap& m : ar.particleMaps[slot])
                        for (int y = 0; y < m.height; ++y)
                            for (int x = 0; x < m.width; ++x) {
                                const int fx = m.origin.x + x, fy = m.origin.y + y;
                                if (m.bytes.size() > size_t(y) * size_t(m.width) + size_t(x) &&
                                    m.bytes[size_t(y) * size_t(m.width) + size_t(x)] == 0 && fx >= 0 && fy >= 0 &&
                                    fx < W && fy < H)
                                    marks.setPixel(fx, fy, qRgba(255, 0, 0, 100));
                            }
                    p.drawImage(QRectF(fromBinned(0, 0), fromBinned(W, H)), marks);
                }
            }
            for (int64_t i = 0; (ar.drawLines || ar.drawSegments) && i < rois->roiList.count() && i < ar.roiCount; ++i) {
                const Roi* roi = rois->roiList.elementAt(i);
                Roi::Element* e = roi ? roi->elementAt(frame) : nullptr;
                const size_t at = size_t(slot) * size_t(ar.roiCount) + size_t(i);
                if (!e || at >= ar.lines.size())
                    continue;
                const SeqImageLineBound& line = ar.lines[at];
                const rectT<double> b = e->bounds();
                p.save();
                p.setClipRect(QRectF(toView(b.o), toView(vec2<double>(b.o.x + b.s.x, b.o.y + b.s.y))).normalized(),
                              Qt::IntersectClip);
                p.setPen(QPen(bioViewRoiColor(rois, i), 1));
                if (ar.drawLines) {
                    // Where the line meets the frame's edge lines, left, top, right, bottom; the
                    // first two different points on the frame are its ends (a line through a
                    // corner meets two edges there and would otherwise shrink to that point).
                    const double vx = line.direction.x, vy = line.direction.y;
                    const double sl = std::abs(vx) <= 1e-37 ? 1e37 : vy / vx;
                    const double t = line.origin.y - line.origin.x * sl;
                    const auto xAt = [&](double y) { return sl == 0 ? 1e10 : (y - t) / sl; };
                    const QPointF meets[4] = {QPointF(0, t), QPointF(xAt(0), 0), QPointF(W, t + sl * W),
                                              QPointF(xAt(H), H)};
                    std::vector<QPointF> ends;
                    for (const QPointF& q : meets)
                        if (ends.size() < 2 && q.x() >= 0 && q.x() <= W && q.y() >= 0 && q.y() <= H &&
                            (ends.empty() || ends[0] != q))
                            ends.push_back(q);
                    if (ends.size() == 2)
                        p.drawLine(fromBinned(ends[0].x(), ends[0].y()), fromBinned(ends[1].x(), ends[1].y()));
                }
                if (ar.drawSegments)
                    p.drawLine(fromBinned(line.segment[0], line.segment[1]), fromBinned(line.segment[2], line.segment[3]));
                p.restore();
            }
        }
        // The plane overlay goes with the ROI layers: shown while there are ROIs or one is being drawn.
        if (panelDirty && roiShown) {
            const vec2<int> b(int(bin.x), int(bin.y));
            const rectT<int> source(0, 0, std::abs(image_->fullRect.s.x) / b.x, std::abs(image_->fullRect.s.y) / b.y);
            const PlaneOverlayOutline plane = planeOverlayOutline(rois->planeOverlay, seqPlaneRegionMode(), b, source);
            if (!plane.outline.empty()) {
                p.setPen(QPen(Qt::yellow, 1));
                QPolygonF outline;
                for (const vec2<double>& v : plane.outline)
                    outline << toView(v);
                p.drawPolyline(outline);
                if (plane.hasZeroLine)
                    p.drawLine(toView(plane.zeroLine[0]), toView(plane.zeroLine[1]));
            }
        }
        if (!ed)
            continue;
        // Handles of the ROI under the mouse: every outline point of a polygon, or of any ROI
        // while Option+Shift is held.
        if (ed->hitRoi >= 0 && ed->hitRoi < image_->roiList.count()) {
            const Roi* hit = image_->roiList.elementAt(ed->hitRoi);
            if (hit && (hit->isPolygon || ed->handleMode)) {
                p.setPen(QPen(Qt::white, 1));
                p.setBrush(bioViewRoiColor(image_, ed->hitRoi));
                for (const vec2<double>& v : hit->polygonAt(image_->ovalRois, frame, ed->handleMode)) {
                    const QPointF c = toView(v);
                    p.drawRect(QRectF(c.x() - 3, c.y() - 3, 6, 6));
                }
                p.setBrush(Qt::NoBrush);
            }
        }
        // The rubber band of a ROI being drawn: the dragged rectangle, or the polygon whose
        // last point follows the mouse. Black dashes on white show over any image.
        QPolygonF band;
        bool closed = false;
        if (ed->handleMode && ed->hitRoi < 0 && !ed->polygon.empty()) {
            for (const vec2<double>& v : ed->polygon)
                band << toView(v);
        } else if (ed->pressed && ed->hitRoi < 0 && ed->mode == 2) {
            const rectT<double>& t = ed->track;
            const QRectF r = QRectF(toView(t.o), toView(vec2<double>(t.o.x + t.s.x, t.o.y + t.s.y))).normalized();
            if (image_->ovalRois) {
                QPainterPath path;
                path.addEllipse(r);
                band = path.toFillPolygon();
            } else {
                band << r.topLeft() << r.topRight() << r.bottomRight() << r.bottomLeft();
            }
            closed = true;
        }
        if (!band.isEmpty()) {
            if (closed)
                band << band.first();
            p.setPen(QPen(Qt::white, 1));
            p.drawPolyline(band);
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            p.drawPolyline(band);
        }
    }
    p.restore();
}

void BioImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void BioImageView::forgetWindow()
{
    rotatedBy = nullptr;
    isMainWindow = nullptr;
    mouseMovedInImage = nullptr;
    mouseLeftImage = nullptr;
    mouseDownInImage = nullptr;
    fileDropped = nullptr;
    windowDropped = nullptr;
    roiContextMenu = nullptr;
    drawOverlay = nullptr;
    afterPaint = nullptr;
}

void BioImageView::scrollContentsBy(int, int) { viewport()->update(); }

void BioImageView::mousePressEvent(QMouseEvent* event)
{
    // A secondary click opens the context menu; it edits no ROI.
    if (event->button() == Qt::RightButton && roiContextMenu)
        return;
    const vec2<double> p(event->position().x(), event->position().y());
    scaleBarDragging_ = false;
    mouseDownPixPos_ = viewPosToPixel(p);
    mouseDownViewPos_ = p;
    const bioImageDrawing::PanelGeometry g = geometry();
    rectT<double> frame(0, 0, viewport()->width(), viewport()->height());
    if (g.panels >= 2) {
        const double k = std::floor(p.y / g.panelHeight);
        frame = rectT<double>(0, k * g.panelHeight, viewport()->width(), g.panelHeight);
    }
    mouseDownPixFrame_ = rectT<double>(frame.o.x / g.zoomX, frame.o.y / g.zoomY, frame.s.x / g.zoomX, frame.s.y / g.zoomY);
    // The tools first; the first that takes the click ends it.
    for (BioImageMouseHandling* tool : std::vector<BioImageMouseHandling*>(mouseHandlingObjects))
        if (tool->mouseDownInImage(mouseDownPixPos_))
            return;
    setFocus();
    // F1 logs pixels of the picture only: a click beside it is no point of the image.
    if (image_ && f1Held_ && viewPosToPixIndex(p, nullptr, nullptr, nullptr, nullptr) == 0) {
        const int64_t frame = image_->currentFrame;
        appendToLog(QString::asprintf("%lld\t%lld\t%lld\t%lld\n", static_cast<long long>(frame + 1),
                                      static_cast<long long>(saturatingTrunc<int64_t>(image_->frameTimeSec(frame) * 0.001)),
                                      static_cast<long long>(saturatingTrunc<int64_t>(mouseDownPixPos_.x)),
                                      static_cast<long long>(saturatingTrunc<int64_t>(mouseDownPixPos_.y))));
        if (frame + 1 < image_->frameCount)
            image_->setFrame(frame + 1, true);
        else
            QApplication::beep();
        viewport()->update();
        return;
    }
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != Qt::ShiftModifier)
        finishLengthMeasure();
    // A length is measured between points of the picture.
    if (image_ && mods == Qt::ShiftModifier && viewPosToPixIndex(p, nullptr, nullptr, nullptr, nullptr) == 0) {
        const QString text = lengthMeasure_.addPoint(p, mouseDownPixPos_, image_->pixelSizeUm);
        if (!lengthLabel_) {
            auto* label = new QLabel(viewport());
            label->setGeometry(0, 0, 50, 20);
            label->setAutoFillBackground(true);
            QPalette pal = label->palette();
            pal.setColor(QPalette::Window, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.6f));
            label->setPalette(pal);
            label->show();
            lengthLabel_ = label;
        }
        placeLengthLabel(lengthLabel_, lengthMeasure_, p, image_, g);
        lastMouseViewPos_ = p;
        appendToLog(text);
        viewport()->update();
        return;
    }
    if (image_ && bioImageDrawing::scaleBarHit(image_, g, p)) {
        // The drag starts from the stored offsets, in whole points.
        viewport()->setCursor(Qt::ClosedHandCursor);
        scaleBarStartOfs_ = scaleBarOffset();
        scaleBarDragging_ = true;
        return;
    }
    // While the image has a tracker the mouse edits its trajectories, not the ROIs.
    if (image_ && image_->tracker && seqTrackerFactories().qdotMouse &&
        seqTrackerFactories().qdotMouse(image_, 0, mouseDownPixPos_, kTrackMarkerHalf / std::max(g.zoomX, 1e-9))) {
        trackEditing_ = true;
        return;
    }
    if (roiEditor && image_) {
        const RoiEditorMouse m = roiEditorMouse(p, event->modifiers());
        if (roiEditor->mouseDown(m))
            return;
    }
    if (mouseDownInImage)
        mouseDownInImage(mouseDownPixPos_);
}

void BioImageView::mouseMoveEvent(QMouseEvent* event)
{
    const vec2<double> p(event->position().x(), event->position().y());
    if (lengthMeasure_.running()) {
        if (!(event->modifiers() & Qt::ShiftModifier)) {
            finishLengthMeasure();
        } else {
            lastMouseViewPos_ = p;
            placeLengthLabel(lengthLabel_, lengthMeasure_, p, image_, geometry());
            viewport()->update();
        }
    }
    const std::vector<BioImageMouseHandling*> tools(mouseHandlingObjects);
    if (event->buttons() & Qt::LeftButton) {
        // The travel since the mouse-down, in binned pixels (scrolling does not move the mouse).
        const bioImageDrawing::PanelGeometry g = geometry();
        const vec2<double> travel((p.x - mouseDownViewPos_.x) / g.zoomX, (p.y - mouseDownViewPos_.y) / g.zoomY);
        if (scaleBarDragging_) {
            // Offsets in points, as the bar's place in its corner: the bar follows the mouse, and
            // keeps its distance from the corner when the zoom changes.
            setScaleBarOffset(vec2<double>(scaleBarStartOfs_.x + p.x - mouseDownViewPos_.x,
                                           scaleBarStartOfs_.y + p.y - mouseDownViewPos_.y));
            viewport()->update();
            return;
        }
        for (BioImageMouseHandling* tool : tools)
            if (tool->mouseDraggedInImage(travel))
                return;
        if (trackEditing_ && image_ && seqTrackerFactories().qdotMouse) {
            seqTrackerFactories().qdotMouse(image_, 1, viewPosToPixel(p), 0);
            return;
        }
        if (roiEditor && image_)
            roiEditor->mouseDragged(roiEditorMouse(p, event->modifiers()));
        return;
    }
    const vec2<double> pixel = viewPosToPixel(p);
    for (BioImageMouseHandling* tool : tools)
        if (tool->mouseMovedInImage(pixel))
            return;
    if (toolCursorShown_)
        setToolCursor(0);
    // Over the selected trajectory point of a tracked image: the dot cursor, which a press
    // there grabs the point with.
    if (image_ && image_->tracker && seqTrackerFactories().qdotMouse &&
        seqTrackerFactories().qdotMouse(image_, 3, pixel, kTrackMarkerHalf / std::max(geometry().zoomX, 1e-9))) {
        if (QCursor* c = cursorForID(8050))
            viewport()->setCursor(*c);
        return;
    }
    const bool onBar = image_ && bioImageDrawing::scaleBarHit(image_, geometry(), p);
    if (onBar != overScaleBar_) {
        if (onBar)
            viewport()->setCursor(Qt::OpenHandCursor);
        else
            viewport()->unsetCursor();
        overScaleBar_ = onBar;
    }
    if (roiEditor && image_ && !onBar)
        roiEditor->mouseMoved(roiEditorMouse(p, event->modifiers()));
    if (!onBar)
        showPictureCursor(viewPosToPixIndex(p, nullptr, nullptr, nullptr, nullptr) == 0);
    if (mouseMovedInImage) {
        const bioImageDrawing::PanelGeometry g = geometry();
        mouseMovedInImage(pixel, bioImageDrawing::viewPosToPanel(g, p));
    }
}

namespace {

// The modifier a key is, or none.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

} // namespace

void BioImageView::modifiersChanged(Qt::KeyboardModifiers modifiers)
{
    for (BioImageMouseHandling* tool : std::vector<BioImageMouseHandling*>(mouseHandlingObjects))
        tool->flagsChanged(modifiers);
    if (!(modifiers & Qt::ShiftModifier))
        finishLengthMeasure();
    hoverAgain(modifiers);
}

void BioImageView::hoverAgain(Qt::KeyboardModifiers modifiers)
{
    // Not during a drag: a move would end what the drag edits.
    if (!image_ || QApplication::mouseButtons() != Qt::NoButton)
        return;
    const QPointF at = viewport()->mapFromGlobal(QCursor::pos());
    QMouseEvent moved(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, modifiers);
    mouseMoveEvent(&moved);
}

void BioImageView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // Held, F1 shows the cross cursor over the ROIs at once.
        if (!f1Held_) {
            f1Held_ = true;
            hoverAgain(event->modifiers());
        }
        return;
    }
    if (const Qt::KeyboardModifiers key = modifierOfKey(event->key()); key != Qt::NoModifier) {
        modifiersChanged(event->modifiers() | key);
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The zoom keys step through the magnification steps (Command is the Control key here; "="
    // is the plus key without Shift).
    if (image_ && (event->modifiers() & Qt::ControlModifier)) {
        const int key = event->key();
        const bool in = event->matches(QKeySequence::ZoomIn) || key == Qt::Key_Plus || key == Qt::Key_Equal;
        const bool out = event->matches(QKeySequence::ZoomOut) || key == Qt::Key_Minus;
        if (in || out) {
            zoomImage(nextZoomStep(image_->magnification, in));
            event->accept();
            return;
        }
    }
    // The left and right arrows step frames and ROIs in the image window: the scroll area
    // would take them for scrolling.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void BioImageView::setToolCursor(int64_t id)
{
    QCursor* c = id != 0 ? cursorForID(id) : nullptr;
    if (c)
        viewport()->setCursor(*c);
    else
        viewport()->unsetCursor();
    toolCursorShown_ = c != nullptr;
}

void BioImageView::showPictureCursor(bool overPicture)
{
    // Only where nobody else chose a cursor: the tools, the scale bar and the ROI handles keep
    // theirs.
    QWidget* vp = viewport();
    const bool free = !vp->testAttribute(Qt::WA_SetCursor) || vp->cursor().shape() == Qt::CrossCursor;
    if (!free)
        return;
    QCursor* cross = overPicture && !imageWindowSettings().cursorShapeFixed ? cursorForID(18006) : nullptr;
    if (cross)
        vp->setCursor(*cross);
    else
        vp->unsetCursor();
}

void BioImageView::finishLengthMeasure()
{
    if (!lengthMeasure_.running())
        return;
    const QString total = lengthMeasure_.finish(image_ ? image_->pixelSizeUm : 0.0f);
    if (!total.isEmpty()) {
        if (MyTextEditWindow* log = logWindow())
            log->appendText(true, total);
        else
            appendToLog(total);
    }
    delete lengthLabel_;
    lengthLabel_ = nullptr;
    viewport()->update();
}

void BioImageView::focusOutEvent(QFocusEvent* event)
{
    // Shift cannot be seen let go without the keyboard.
    finishLengthMeasure();
    QAbstractScrollArea::focusOutEvent(event);
}

void BioImageView::keyReleaseEvent(QKeyEvent* event)
{
    if (const Qt::KeyboardModifiers key = modifierOfKey(event->key()); key != Qt::NoModifier && !event->isAutoRepeat()) {
        modifiersChanged(event->modifiers() & ~key);
    }
    if (event->key() == Qt::Key_F1) {
        if (!event->isAutoRepeat() && f1Held_) {
            f1Held_ = false;
            hoverAgain(event->modifiers());
        }
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

void BioImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (scaleBarDragging_)
        viewport()->setCursor(Qt::OpenHandCursor);
    // Every tool hears the mouse-up, whatever the others answer; the ROI editor only when it
    // took the press (a click that only brought the window forward changes no selection).
    for (BioImageMouseHandling* tool : std::vector<BioImageMouseHandling*>(mouseHandlingObjects))
        tool->mouseUpInImage();
    if (trackEditing_) {
        trackEditing_ = false;
        if (image_ && seqTrackerFactories().qdotMouse)
            seqTrackerFactories().qdotMouse(image_, 2, viewPosToPixel(vec2<double>(event->position().x(), event->position().y())), 0);
        return;
    }
    if (roiEditor && image_ && !scaleBarDragging_ && roiEditor->pressed)
        roiEditor->mouseUp(roiEditorMouse(vec2<double>(event->position().x(), event->position().y()),
                                          event->modifiers()));
}

bool BioImageView::adjustContextualMenu(QMenu* menu, vec2<double> pixel)
{
    if (!menu)
        return false;
    bool any = false;
    for (BioImageMouseHandling* tool : std::vector<BioImageMouseHandling*>(mouseHandlingObjects))
        if (tool->testMouse(pixel) != 0) {
            tool->adjustContextualMenu(menu);
            any = true;
        }
    return any && !menu->actions().isEmpty();
}

void BioImageView::contextMenuEvent(QContextMenuEvent* event)
{
    const vec2<double> p(event->pos().x(), event->pos().y());
    // One menu: the items of the tools under the mouse (grid, line-scan indicator), which a
    // sequence's ROI menu puts after its own.
    QMenu menu(this);
    const bool toolItems = adjustContextualMenu(&menu, viewPosToPixel(p));
    if (roiContextMenu && image_) {
        if (roiEditor)
            roiEditor->hitTest(roiEditorMouse(p, event->modifiers()), false, false);
        roiContextMenu(event->globalPos(), menu);
        event->accept();
        return;
    }
    if (!toolItems) {
        QAbstractScrollArea::contextMenuEvent(event);
        return;
    }
    menu.exec(event->globalPos());
    event->accept();
}

void BioImageView::attachRoiEditor(SeqImageRoiEditor* editor)
{
    roiEditor = editor;
    if (!editor)
        return;
    QWidget* vp = viewport();
    editor->setCursor = [vp](int32_t id) {
        if (id == kRoiCursorArrow) {
            vp->unsetCursor();
            return;
        }
        if (const QCursor* c = cursorForID(id))
            vp->setCursor(*c);
    };
    editor->redraw = [vp](const rectT<double>&) { vp->update(); };
    SeqImageOnDisk* image = image_;
    editor->postToWindows = [image](int64_t code) {
        postMessageToWindows(code, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(image))));
    };
}

RoiEditorMouse BioImageView::roiEditorMouse(vec2<double> p, Qt::KeyboardModifiers mods) const
{
    RoiEditorMouse m;
    if (!image_)
        return m;
    const bioImageDrawing::PanelGeometry g = geometry();
    if (roiEditor) {
        roiEditor->magnification = image_->magnification > 0 ? image_->magnification : 100.0;
        roiEditor->verticalPercent = image_->stored.yRatio > 0 ? image_->stored.yRatio : 100.0;
        roiEditor->binning = vec2<int>(std::max(1, image_->binning.x), std::max(1, image_->binning.y));
        // "Click to place a ROI..." is one choice for every image window.
        const SeqRoiGlobals& g = seqRoiGlobals();
        roiEditor->clickPlacement = g.clickPlacement;
        roiEditor->clickSize = vec2<int>(std::max(1, g.clickSize.x), std::max(1, g.clickSize.y));
        // "Mouse Cursor Shape NOT Change" holds for the ROI handles too: no hover cursor, no
        // highlight.
        roiEditor->cursorShapeFixed = imageWindowSettings().cursorShapeFixed;
    }
    // The editor works in the coordinates of the whole stack of panels: the scrolled part is
    // added back, and the panel's own offset taken off again through the panel index.
    m.view = vec2<double>(p.x + g.scrollX, p.y + g.scrollY);
    m.panel = bioImageDrawing::viewPosToPanel(g, p);
    m.panelHeight = g.panelHeight;
    m.visible = p.x >= 0 && p.y >= 0 && p.x <= viewport()->width() && p.y <= viewport()->height();
    // The platform's keys: Option is Alt, Command is Control, Control is Meta.
    m.modifiers = (mods & Qt::ShiftModifier ? RoiEditorMouse::kShift : 0u) |
                  (mods & Qt::AltModifier ? RoiEditorMouse::kOption : 0u) |
                  (mods & Qt::ControlModifier ? RoiEditorMouse::kCommand : 0u) |
                  (mods & Qt::MetaModifier ? RoiEditorMouse::kControl : 0u);
    // The key of the cross cursor is F1 here, as for the pixel log.
    m.batsuKey = f1Held_;
    m.mainWindow = !isMainWindow || isMainWindow();
    return m;
}

bool BioImageView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave && mouseLeftImage)
        mouseLeftImage();
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        // The platform opens a gesture without telling its kind: the first zoom or rotation
        // after it is the gesture's start and decides which of the two runs.
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture: gestureBegun_ = true; break;
        case Qt::ZoomNativeGesture:
            magnifyGesture(gestureBegun_ && gestureMode_ == 0 ? 1 : 4, g->value());
            gestureBegun_ = false;
            break;
        case Qt::RotateNativeGesture:
            rotateGesture(gestureBegun_ && gestureMode_ == 0 ? 1 : 4, g->value());
            gestureBegun_ = false;
            break;
        case Qt::EndNativeGesture:
            gestureBegun_ = false;
            magnifyGesture(8, 0);
            rotateGesture(8, 0);
            break;
        default: break;
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void BioImageView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() || event->mimeData()->hasFormat(QLatin1String(kWindowDragType)))
        event->acceptProposedAction();
}

void BioImageView::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasFormat(QLatin1String(kWindowDragType)) && windowDropped &&
        windowDropped(*event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && fileDropped)
            fileDropped(url.toLocalFile());
    event->acceptProposedAction();
}
