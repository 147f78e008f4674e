#include "layout/view/LayoutView.h"

#include "platform/gui/ApplicationNS.h"
#include "ui/CursorNS.h"
#include "platform/gui/GeometryNS.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutPopupWindowView.h"
#include "layout/view/LayoutTextFormatBar.h"
#include "layout/view/LayoutViewPrintViewController.h"
#include "platform/gui/PrintInfoNS.h"
#include "layout/view/LayoutWindowController.h"
#include "layout/view/LayoutWindowT.h"
#include "ui/ModalDialogNS.h"
#include "ui/TextViewNS.h"
#include "ui/wincNS.h"
#include "platform/gui/WindowNS.h"
#include "layout/view/layoutDrawing.h"
#include "core/pref.h"
#include "core/trackingRectT.h"
#include "platform/files/tempBeside.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPageRanges>
#include <QPageSize>
#include <QPainter>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QTimer>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include <unistd.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSheetW = LayoutController::kSheetWidth;
constexpr double kSheetH = LayoutController::kSheetHeight;

double minX(const rectT<double>& r) { return std::min(r.o.x, r.o.x + r.s.x); }
double maxX(const rectT<double>& r) { return std::max(r.o.x, r.o.x + r.s.x); }
double minY(const rectT<double>& r) { return std::min(r.o.y, r.o.y + r.s.y); }
double maxY(const rectT<double>& r) { return std::max(r.o.y, r.o.y + r.s.y); }

QRectF qrect(const rectT<double>& r) { return QRectF(minX(r), minY(r), maxX(r) - minX(r), maxY(r) - minY(r)); }
rectT<double> grown(const rectT<double>& r, double d)
{
    return rectT<double>(minX(r) - d, minY(r) - d, maxX(r) - minX(r) + 2 * d, maxY(r) - minY(r) + 2 * d);
}

// True when two rectangles share an area; a rectangle with zero or negative width or height
// overlaps nothing.
bool overlaps(const rectT<double>& a, const rectT<double>& b)
{
    if (a.s.x <= 0 || a.s.y <= 0 || b.s.x <= 0 || b.s.y <= 0)
        return false;
    return a.o.x < b.o.x + b.s.x && b.o.x < a.o.x + a.s.x && a.o.y < b.o.y + b.s.y && b.o.y < a.o.y + a.s.y;
}

vec2<double> rotateAbout(const vec2<double>& p, const vec2<double>& c, double rad)
{
    const double dx = p.x - c.x, dy = p.y - c.y;
    return vec2<double>(std::cos(rad) * dx - std::sin(rad) * dy + c.x, std::sin(rad) * dx + std::cos(rad) * dy + c.y);
}

bool contains(const std::vector<LayoutElementRef>& list, const LayoutElement* e)
{
    return std::any_of(list.begin(), list.end(), [e](const LayoutElementRef& x) { return x.get() == e; });
}

// The previous mouse-down of any layout view, for double-click detection.
struct PreviousClick {
    vec2<double> point{-1e9, -1e9};
    double time = -1e9;
};
PreviousClick& previousClick()
{
    static PreviousClick p;
    return p;
}

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The outline of an element (and its rotation handle) as the editor strokes it; a line's marks
// are a circle of 6 x 6 points on each end point, where a press takes that end.
QPainterPath edgePath(const LayoutElement& e)
{
    const rectT<double> d = e.destRect();
    const QRectF g = qrect(grown(d, 1));
    QPainterPath path;
    if (const auto* line = dynamic_cast<const LayoutElementLine*>(&e))
        for (const vec2<double>& end : line->endPoints(d))
            path.addEllipse(QPointF(end.x, end.y), 3, 3);
    else
        path.addRect(g);
    if (e.rotationAvail() && e.flattenTag() != kLayoutTagLine) {
        const vec2<double> h = e.rotationHandle();
        path.addEllipse(QPointF(h.x, h.y), 3, 3);
        path.moveTo(h.x, g.top());
        path.lineTo(h.x, h.y + 3);
    }
    if (e.rotationDeg() != 0) {
        const QPointF c = g.center();
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(e.rotationDeg());
        t.translate(-c.x(), -c.y());
        path = t.map(path);
    }
    return path;
}

} // namespace

QString LayoutView::layoutElementType() { return pbNS::programType(".LayoutElement"); }

LayoutView* layoutViewOf(const QWidget* w)
{
    const WindowNS* win = w ? WindowNS::windowOf(w) : nullptr;
    auto* c = win ? dynamic_cast<LayoutWindowController*>(win->windowController()) : nullptr;
    return c ? c->view() : nullptr;
}

LayoutView::LayoutView(QWidget* parent) : ViewNS(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

LayoutView::~LayoutView()
{
    if (popupWindowView_) {
        // The pop-up's window owns the pop-up view.
        WindowNS* w = popupWindowView_->windowNS();
        w->closeNS();
        delete w;
    }
    if (layout_) {
        layout_->undoManager().removeAllActionsWithTarget(this);
        if (layout_->view() == this)
            layout_->setView(nullptr);
    }
}

void LayoutView::setLayout(LayoutController* layout)
{
    if (layout_ && layout_->view() == this)
        layout_->setView(nullptr);
    layout_ = layout;
    if (layout_) {
        layout_->setView(this);
        ViewNS::setScale(QSizeF(layout_->zoom(), layout_->zoom()));
        adjustFrameSize();
    }
}

LayoutWindowController* LayoutView::layoutWindowController() const
{
    const WindowNS* win = WindowNS::windowOf(this);
    return win ? dynamic_cast<LayoutWindowController*>(win->windowController()) : nullptr;
}

// ---- LayoutViewHooks -------------------------------------------------------------------------------------

void LayoutView::setNeedsDisplayInRect(const rectT<double>& r) { ViewNS::setNeedsDisplayInRect(qrect(r)); }

void LayoutView::setNeedsDisplay() { ViewNS::setNeedsDisplay(true); }

void LayoutView::adjustFrameSize()
{
    if (!layout_)
        return;
    const double z = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    const rectT<double> pr = layout_->printedRect();
    // The view covers every sheet that holds content and never less than what is on screen.
    QSizeF visible(0, 0);
    if (QWidget* p = parentWidget())
        visible = QSizeF(p->width() / z, p->height() / z);
    // What is on screen stays covered when the content shrinks (an element deleted or moved back
    // while the view is scrolled past the sheets that hold content), so it does not jump away. At
    // a new zoom the visible rectangle still measures the pixels of the old one: then only the
    // visible size counts and the scroll area keeps its position within the new frame.
    const QRectF shown = z == frameZoom_ ? visibleRectNS() : QRectF();
    frameZoom_ = z;
    QPointF origin(std::min(0.0, minX(pr)), std::min(0.0, minY(pr)));
    double right = std::max(maxX(pr), origin.x() + visible.width());
    double bottom = std::max(maxY(pr), origin.y() + visible.height());
    if (!shown.isEmpty()) {
        origin = QPointF(std::min(origin.x(), shown.left()), std::min(origin.y(), shown.top()));
        right = std::max(right, shown.right());
        bottom = std::max(bottom, shown.bottom());
    }
    ViewNS::setScaleWithoutUpdateDisplay(QSizeF(z, z));
    ViewNS::setBoundsOrigin(origin);
    // A widget is at most QWIDGETSIZE_MAX wide: elements lying farther apart than that (only a
    // damaged file holds them) make the view as large as it can be, not a span past an int.
    const auto side = [z](double span) {
        const double px = std::ceil(span * z);
        return !(px >= 1) ? 1 : px >= double(QWIDGETSIZE_MAX) ? int(QWIDGETSIZE_MAX) : int(px);
    };
    resize(side(right - origin.x()), side(bottom - origin.y()));
    ViewNS::setNeedsDisplay(true);
}

rectT<double> LayoutView::frame() const
{
    const QRectF b = bounds();
    return rectT<double>(b.x(), b.y(), b.width(), b.height());
}

void LayoutView::setFrameOrigin(const vec2<double>& origin)
{
    // The view lies in a scroll area: the point is brought to the top-left of what is shown.
    // Later, once the element being placed has made the view grow to hold it.
    QPointer<LayoutView> self(this);
    QTimer::singleShot(0, this, [self, origin] {
        if (!self)
            return;
        for (QWidget* w = self->parentWidget(); w; w = w->parentWidget()) {
            if (auto* sa = qobject_cast<QScrollArea*>(w)) {
                const QPointF px = geomNS::widgetRectFromView(self, QRectF(origin.x, origin.y, 1, 1)).topLeft();
                sa->horizontalScrollBar()->setValue(int(px.x()));
                sa->verticalScrollBar()->setValue(int(px.y()));
                return;
            }
        }
    });
}

void LayoutView::setScale(double zoom)
{
    ViewNS::setScale(QSizeF(zoom, zoom));
}

void LayoutView::setMagnificationText(const QString& text)
{
    magnification_ = text;
    if (LayoutWindowController* c = layoutWindowController())
        if (QLineEdit* f = c->teMagnify())
            f->setText(text);
}

bool LayoutView::isInWindow() const { return WindowNS::windowOf(this) != nullptr; }

rectT<double> LayoutView::windowFrame() const
{
    const WindowNS* w = WindowNS::windowOf(this);
    if (!w)
        return rectT<double>(0, 0, 0, 0);
    const QRectF f = w->frame();
    return rectT<double>(f.x(), f.y(), f.width(), f.height());
}

void LayoutView::setWindowFrame(const rectT<double>& frame)
{
    WindowNS* w = WindowNS::windowOf(this);
    if (w && frame.s.x > 0 && frame.s.y > 0)
        w->setFrame(QRectF(frame.o.x, frame.o.y, frame.s.x, frame.s.y), true);
}

void LayoutView::setRepresentedURL(const QUrl& url)
{
    if (WindowNS* w = WindowNS::windowOf(this))
        w->setRepresentedURL(url);
}

void LayoutView::addElementSubview(LayoutElement*) {}

void LayoutView::makeFirstResponder(LayoutElement*)
{
    // While a text is edited in place its editor keeps the keys.
    QWidget* responder = this;
    if (editingText_ && textEditor_ && textEditor_->isVisible())
        responder = textEditor_;
    if (WindowNS* w = WindowNS::windowOf(this))
        w->makeFirstResponder(responder);
}

bool LayoutView::keepsFileWhenEmpty() const
{
    LayoutWindowController* c = layoutWindowController();
    LayoutWindowT* w = c ? c->layoutWindow() : nullptr;
    return w ? w->keepsFileWhenEmpty() : true;
}

bool LayoutView::isGeneralLayout() const
{
    LayoutWindowController* c = layoutWindowController();
    return c && c == LayoutWindowController::existingGeneralOne();
}

void LayoutView::openSavedLabNotebook(const QUrl& url)
{
    auto* file = new QVLayoutFile;
    file->openDocument(url, false);
    if (WindowNS* w = file->window())
        w->makeKeyAndOrderFront();
}

void LayoutView::updateTitle()
{
    LayoutWindowController* c = layoutWindowController();
    if (LayoutWindowT* w = c ? c->layoutWindow() : nullptr)
        w->updateTitle();
}

void LayoutView::fileWasSet()
{
    if (LayoutWindowController* c = layoutWindowController())
        c->fileWasSet();
}

statusT LayoutView::runSavePanel(bool isSync)
{
    LayoutWindowController* c = layoutWindowController();
    return c ? c->runSavePanel(isSync) : kErrCancel;
}

void LayoutView::showToolbarColor(const LayoutColor& color)
{
    if (LayoutWindowController* c = layoutWindowController())
        c->showToolbarColor(QColor::fromRgbF(color.r, color.g, color.b, color.a));
}

void LayoutView::documentIsDamaged(const QString& message)
{
    // Asked once the read has handed over its last element: the read still counts as running
    // until then, and a save waits for it.
    QPointer<LayoutView> self(this);
    QTimer::singleShot(0, this, [self, message] {
        if (!self || !self->layout_ || !self->layout_->isDamaged())
            return;
        if (alertError(QString(), 1, "%@ Save As now?", message) != 0)
            return;
        if (self && self->layout_)
            self->layout_->save(QUrl(), false, false);
    });
}

// ---- drawing ------------------------------------------------------------------------------------------

void LayoutView::drawRect(GraphicsContextNS& ctx, const QRectF& dirty)
{
    if (!layout_)
        return;
    if (ctx.isDrawingToScreen())
        updateToolbarForSelection();
    QPainter& p = ctx.painter();
    const bool onScreen = ctx.isDrawingToScreen();

    if (onScreen) {
        // The sheets: white where something lies on them, grey elsewhere (an empty layout too),
        // with dotted borders.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        layout_->setupPageMap();
        const matT<bool>& map = layout_->pageMap();
        const vec2<int> mo = layout_->pageMapOrigin();
        const int c0 = int(std::floor(dirty.left() / kSheetW)), c1 = int(std::ceil(dirty.right() / kSheetW));
        const int r0 = int(std::floor(dirty.top() / kSheetH)), r1 = int(std::ceil(dirty.bottom() / kSheetH));
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const int mc = c - mo.x, mr = r - mo.y;
                const bool used = mc >= 0 && mr >= 0 && mc < map.w_ && mr < map.h_ && *map.at(mc, mr);
                p.fillRect(QRectF(c * kSheetW, r * kSheetH, kSheetW, kSheetH), used ? Qt::white : QColor(200, 200, 200));
            }
        // One point wide, dashed one on and ten off, in layout units: the borders grow with the zoom.
        QPen pen(Qt::darkGray, 1.0);
        pen.setCapStyle(Qt::FlatCap); // square caps would lengthen every dash by a point
        pen.setDashPattern({1.0, 10.0});
        p.setPen(pen);
        for (int c = c0 + 1; c <= c1; ++c)
            p.drawLine(QPointF(c * kSheetW, r0 * kSheetH), QPointF(c * kSheetW, r1 * kSheetH));
        for (int r = r0 + 1; r <= r1; ++r)
            p.drawLine(QPointF(c0 * kSheetW, r * kSheetH), QPointF(c1 * kSheetW, r * kSheetH));
        p.restore();
    }
    drawElements(p, dirty, onScreen);
    if (onScreen)
        placard_.draw();
}

QColor LayoutView::edgeOutlineColor(uint32_t selectionFlags, bool darkAppearance)
{
    const double k = darkAppearance ? 0.6 : 1.0;
    if (selectionFlags & 1u)
        return QColor::fromRgbF(float(0.375 * k), float(0.375 * k), float(0.375 * k));
    return QColor::fromRgbF(float(0.6 * k), float(0.8 * k), float(1.0 * k));
}

void LayoutView::drawElements(QPainter& p, const QRectF& dirty, bool onScreen)
{
    const double z = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    std::vector<LayoutElementRef> toDraw;
    QPainterPath edges;
    uint32_t selectionFlags = 0;
    for (const LayoutElementRef& e : layout_->elements()) {
        if (!e)
            continue;
        if (track_.duringDrag && contains(track_.targets, e.get()))
            continue; // drawn at the mouse below
        if (!qrect(e->effectiveDestRect()).intersects(dirty) && !qrect(e->effectiveDestRect()).isEmpty()) {
            e->releaseReconstructableImage();
            continue;
        }
        toDraw.push_back(e);
        if (e->activeEdgeFlag() != 0)
            edges.addPath(edgePath(*e));
        if (e->isSelected())
            selectionFlags = e->addSelectionFlag(selectionFlags);
    }
    p.save();
    // Pages are drawn without antialiasing: edges and thin lines land on whole pixels, as
    // printed pages show them.
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!onScreen) {
        for (const LayoutElementRef& e : toDraw)
            drawLayoutElementWithRotation(p, *e, e->destRect());
        p.restore();
        return;
    }
    // The text being typed shows in its editor, over the page: the element draws only its frame
    // beneath it, not the text as it was before the edit.
    const LayoutElement* typed = editingText_ && textEditor_ && textEditor_->isVisible() ? editingText_.get() : nullptr;
    auto drawOnScreen = [&](LayoutElement& e) {
        if (&e == typed)
            drawLayoutTextFrame(p, *editingText_, e.destRect());
        else
            drawLayoutElementWithRotation(p, e, e.destRect());
    };
    for (const LayoutElementRef& e : toDraw)
        if (!e->isSelected())
            drawOnScreen(*e);
    for (const LayoutElementRef& e : toDraw)
        if (e->isSelected())
            drawOnScreen(*e);
    if (!edges.isEmpty() && !track_.pencilDrawing) {
        p.setBrush(Qt::NoBrush);
        const QWidget* w = window();
        p.setPen(QPen(edgeOutlineColor(selectionFlags, TextViewNS::isDarkPalette(w ? w->palette() : palette())),
                      1.0 / z));
        p.drawPath(edges);
    }
    // A move in progress: the moved elements follow the mouse.
    if (track_.duringDrag) {
        const vec2<double> d = track_.mouseNow - track_.mouse0;
        p.setOpacity(0.6);
        for (const LayoutElementRef& e : track_.targets) {
            rectT<double> r = e->destRect();
            r.o = r.o + d;
            drawLayoutElementWithRotation(p, *e, r);
        }
        p.setOpacity(1.0);
    }
    // The tracking box: the rubber band, or the outline a resize or rotation drags (a locked
    // element stays where it is while its outline follows the mouse).
    if (!track_.duringDrag && track_.box.sw) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::gray, 1.0)); // one point, not one screen pixel
        p.drawRect(qrect(track_.box.r));
    }
    p.restore();
}

// ---- mouse -----------------------------------------------------------------------------------------------

void LayoutView::magnifyWithEvent(double magnification)
{
    if (!layout_ || !std::isfinite(magnification))
        return;
    const double z = layout_->zoom() + magnification;
    // A pinch past nothing would leave no page to see or to pinch back from.
    if (z > 0.01)
        layout_->setZoom(z);
}

bool LayoutView::event(QEvent* e)
{
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            magnifyWithEvent(g->value());
            e->accept();
            return true;
        }
    }
    return ViewNS::event(e);
}

void LayoutView::resetTrack()
{
    track_.dragCount = 0;
    track_.target.reset();
    track_.lineElement.reset();
    track_.targets.clear();
    track_.box.sw = false;
    track_.box.isRotate = false;
    track_.isDrag = false;
    track_.dropOutside = false;
    track_.duringDrag = false;
}

int LayoutView::hitTestBox(TrackBox& box, const vec2<double>& qIn, double tol)
{
    const rectT<double>& r = box.r;
    const vec2<double> c(r.o.x + r.s.x / 2, r.o.y + r.s.y / 2);
    vec2<double> q = qIn;
    if (box.rotationDeg != 0)
        q = rotateAbout(q, c, -box.rotationDeg / 180.0 * kPi);
    const vec2<double> handle(c.x, minY(r) - 10);
    if (std::hypot(q.x - handle.x, q.y - handle.y) <= 3)
        return 100;
    // The rest is the tracking rectangle's own test: a box too small to tell its edges is moved
    // by a press inside it, and resized by one in the margin around it.
    trackingRectT<double> tr;
    static_cast<rectT<double>&>(tr) = r;
    const int hit = tr.trackMouse(q, 0, tol);
    box.lf = tr.lf != 0;
    box.tp = tr.tp != 0;
    box.rt = tr.rt != 0;
    box.bm = tr.bm != 0;
    if (hit != 2 || !box.onlyApex)
        return hit;
    // Only corners can be grabbed: the nearer one, the top or left one on a tie.
    if (box.lf || box.rt) {
        box.tp = std::abs(q.y - minY(r)) <= std::abs(q.y - maxY(r));
        box.bm = !box.tp;
    } else {
        box.lf = std::abs(q.x - minX(r)) <= std::abs(q.x - maxX(r));
        box.rt = !box.lf;
    }
    return 3;
}

bool LayoutView::mouseDown(const EventNS& event)
{
    if (!layout_)
        return false;
    setFocus(Qt::MouseFocusReason);
    const QPointF lp = event.locationInView(this);
    const vec2<double> p(lp.x(), lp.y());
    resetTrack();
    track_.mouse0 = p;
    track_.mouseNow = p;
    if (track_.pencilDrawing)
        return true;

    track_.target = layout_->whichElement(p, 8);
    if (track_.target) {
        track_.box0 = track_.target->destRect();
        track_.target->setWorkingRect(track_.target->destRect());
    }
    track_.box.onlyApex = track_.target ? track_.target->keepShapeInDrag() : false;

    PreviousClick& prev = previousClick();
    const double now = event.timestamp > 0 ? event.timestamp : monotonicSeconds();
    const bool doubleClick =
        event.clickCount >= 2 && std::hypot(p.x - prev.point.x, p.y - prev.point.y) < 5 && now - prev.time < 0.5;
    prev.point = p;
    prev.time = now;

    if (doubleClick && track_.target) {
        LayoutElementRef t = track_.target;
        resetTrack();
        if (t->flattenTag() == kLayoutTagText) {
            // Text is edited in place (a locked lab-notebook text is only selected).
            if (!beginTextEditing(std::static_pointer_cast<LayoutElementText>(t)))
                select({t});
        } else if (!t->handleDoubleClick()) {
            select({t});
        }
        ViewNS::setNeedsDisplay(true);
        return true;
    }
    if (doubleClick) {
        // A new text where the user double-clicked, running at most to the sheet's right border
        // or the visible area's right edge, less 20.
        resetTrack();
        const vec2<double> o(p.x - 10, p.y - 10);
        const QRectF vis = visibleRectNS();
        // The visible rectangle is in layout units already, at any zoom.
        const double visibleRight = vis.isEmpty() ? 1e12 : vis.right();
        // The sheet the text starts on is the one holding o, left of the first sheet too.
        const double sheetRest = kSheetW - (o.x - std::floor(o.x / kSheetW) * kSheetW);
        const vec2<double> size(std::max(40.0, std::min(sheetRest, visibleRight - o.x) - 20), 20);
        if (auto text = layout_->addText(QString(), QByteArray(), o, &size)) {
            // A new text takes the font chosen last.
            const QFont chosen = layoutChosenTextFont();
            text->setTextFont(layoutFontName(chosen), chosen.pointSizeF());
            beginTextEditing(text);
        }
        ViewNS::setNeedsDisplay(true);
        return true;
    }
    endTextEditing();

    for (const LayoutElementRef& e : layout_->elements())
        e->defocus();
    const bool shift = (event.modifierFlags & modNS::Shift) != 0;
    if (!track_.target) {
        track_.box.r = rectT<double>(p.x, p.y, 1, 1);
        track_.box.lf = track_.box.tp = false;
        track_.box.rt = track_.box.bm = true;
        track_.box.rotationDeg = 0;
        track_.box.sw = true;
        if (!shift)
            deSelectAll();
    } else {
        track_.targets = {track_.target};
        if (track_.target->isSelected() || shift)
            for (const LayoutElementRef& e : layout_->elements())
                if (e != track_.target && e->isSelected()) {
                    e->setWorkingRect(e->destRect());
                    track_.targets.push_back(e);
                }
        if (track_.targets.size() == 1 && track_.target->flattenTag() == kLayoutTagLine) {
            // A line tracks the mouse itself: an end point or the whole line follows it.
            track_.lineElement = std::static_pointer_cast<LayoutElementLine>(track_.target);
            track_.lineElement->lineMouseDown(p);
            track_.linePath0 = track_.lineElement->path();
            // Held, an end point or the whole line shows the closed hand until the release.
            cursorSet(closedHandCursor());
            ViewNS::setNeedsDisplay(true);
            return true;
        }
        track_.box.r = track_.target->destRect();
        track_.box.lf = track_.box.tp = track_.box.rt = track_.box.bm = false;
        track_.box.rotationDeg = track_.target->rotationDeg();
        track_.box.sw = true;
        // The handle only exists for elements that rotate; elsewhere the hit decides between a
        // move (inside) and a resize (an edge or a corner).
        const int hit = hitTestBox(track_.box, p, 8);
        if (hit == 100 && track_.target->rotationAvail())
            track_.box.isRotate = true;
        else if (hit == 1 || hit == 100)
            track_.isDrag = true;
        cursorSet(track_.isDrag ? closedHandCursor() : crosshairCursor());
    }
    ViewNS::setNeedsDisplay(true);
    return true;
}

bool LayoutView::mouseDragged(const EventNS& event)
{
    if (!layout_)
        return false;
    ++track_.dragCount;
    const QPointF lp = event.locationInView(this);
    const vec2<double> p(lp.x(), lp.y());
    track_.mouseNow = p;
    if (track_.pencilDrawing) {
        std::shared_ptr<LayoutElementDraw>& pen = track_.pencilElement;
        if (!pen || layout_->indexOfElement(pen.get()) < 0) {
            pen = layout_->addDraw(std::make_shared<LayoutElementDraw>(layout_), false);
            if (!pen)
                return true;
        }
        LayoutPath path = pen->path();
        if (track_.dragCount == 1)
            path.moveTo(track_.mouse0);
        const vec2<double> from = path.elements.empty() ? track_.mouse0 : path.elements.back().pt[0];
        path.lineTo(p);
        pen->setPath(path);
        pen->setupDestRect();
        const double m = path.lineWidth + 1;
        setNeedsDisplayInRect(rectT<double>(std::min(from.x, p.x) - m, std::min(from.y, p.y) - m,
                                            std::abs(p.x - from.x) + 2 * m, std::abs(p.y - from.y) + 2 * m));
        return true;
    }
    if (track_.lineElement) {
        setNeedsDisplayInRect(track_.lineElement->lineMouseDragged(p));
        return true;
    }
    if (track_.isDrag) {
        track_.duringDrag = true;
        const QRectF vis = visibleRectNS();
        if (!vis.isEmpty() && !vis.contains(QPointF(p.x, p.y))) {
            dragTargetsOut(p, event.modifierFlags);
            return true;
        }
        ViewNS::setNeedsDisplay(true);
        return true;
    }
    if (!track_.box.sw)
        return true;
    TrackBox& box = track_.box;
    const bool shift = (event.modifierFlags & modNS::Shift) != 0;
    if (box.isRotate) {
        const vec2<double> c(box.r.o.x + box.r.s.x / 2, box.r.o.y + box.r.s.y / 2);
        double a = std::atan2(p.y - c.y, p.x - c.x) / kPi * 180.0 + 90.0;
        if (shift)
            a = std::floor(a / 45.0 + 0.5) * 45.0;
        box.rotationDeg = a;
    } else {
        // The grabbed edges follow the mouse by the rule of every tracking rectangle: passing the
        // opposite edge hands the grab over to it, so the box stays normalised and so does the
        // rectangle a resized element gets. Corners keep the proportions of the box at mouse down.
        trackingRectT<double> tr;
        static_cast<rectT<double>&>(tr) = box.r;
        tr.lf = box.lf;
        tr.tp = box.tp;
        tr.rt = box.rt;
        tr.bm = box.bm;
        tr.onlyApex = box.onlyApex;
        vec2<double> at = p;
        vec2<double> aspect(std::abs(track_.box0.s.x), std::abs(track_.box0.s.y));
        tr.dragEdges(at, aspect);
        box.r = rectT<double>(tr.o.x, tr.o.y, tr.s.x, tr.s.y);
        box.lf = tr.lf != 0;
        box.tp = tr.tp != 0;
        box.rt = tr.rt != 0;
        box.bm = tr.bm != 0;
    }
    if (!track_.target) {
        for (const LayoutElementRef& e : layout_->elements())
            e->setSelected(overlaps(e->destRect(), rectT<double>(minX(box.r), minY(box.r), maxX(box.r) - minX(box.r),
                                                                 maxY(box.r) - minY(box.r))));
    } else {
        LayoutElementRef t = track_.target;
        if (!box.isRotate)
            t->setDestRect(box.r);
        t->setRotationDeg(box.rotationDeg);
        if (track_.targets.size() > 1 && !box.isRotate && track_.box0.s.x != 0) {
            const double k = std::abs(box.r.s.x) / std::abs(track_.box0.s.x);
            const bool leftStays = minX(box.r) == minX(track_.box0);
            const bool topStays = minY(box.r) == minY(track_.box0);
            for (const LayoutElementRef& e : track_.targets) {
                if (e == t)
                    continue;
                const rectT<double> w = e->workingRect();
                const double nw = w.s.x * k, nh = w.s.y * k;
                const double nx = leftStays ? w.o.x : w.o.x + w.s.x - nw;
                const double ny = topStays ? w.o.y : w.o.y + w.s.y - nh;
                e->setDestRect(rectT<double>(nx, ny, nw, nh));
            }
        }
    }
    ViewNS::setNeedsDisplay(true);
    return true;
}

bool LayoutView::mouseUp(const EventNS& event)
{
    if (!layout_)
        return false;
    const QPointF lp = event.locationInView(this);
    if (!track_.pencilDrawing)
        finishTrack(vec2<double>(lp.x(), lp.y()), event.modifierFlags);
    else if (track_.pencilElement && layout_->indexOfElement(track_.pencilElement.get()) >= 0)
        select({track_.pencilElement});
    ViewNS::setNeedsDisplay(true);
    return true;
}

void LayoutView::registerPathUndo(const std::shared_ptr<LayoutElementLine>& line, const LayoutPath& before,
                                  const LayoutPath& after)
{
    if (!layout_)
        return;
    layout_->undoManager().registerUndo(
        this,
        [this, line, before, after] {
            line->setPath(before);
            registerPathUndo(line, after, before);
            ViewNS::setNeedsDisplay(true);
        },
        QStringLiteral("shape/location change"));
}

void LayoutView::finishTrack(const vec2<double>& m, uint64_t modifierFlags)
{
    if (track_.isDrag && track_.duringDrag) {
        const QRectF vis = visibleRectNS();
        if (!vis.isEmpty() && !vis.contains(QPointF(m.x, m.y)))
            track_.dropOutside = true;
    }
    LayoutElementRef target = track_.target;
    if (target && !track_.dropOutside && layout_) {
        if (std::hypot(m.x - track_.mouse0.x, m.y - track_.mouse0.y) < 1) {
            if (modifierFlags & modNS::Shift) {
                target->setSelected(!target->isSelected());
            } else {
                select({target});
            }
        } else {
            layout_->setIsDirty(true);
            std::vector<rectT<double>> rects;
            for (const LayoutElementRef& e : track_.targets) {
                if (track_.isDrag) {
                    rectT<double> r = e->destRect();
                    r.o = r.o + (m - track_.mouse0);
                    rects.push_back(r);
                } else {
                    rects.push_back(e->destRect());
                    e->setDestRect(e->workingRect());
                }
            }
            LayoutUndoManager& undo = layout_->undoManager();
            undo.beginGrouping();
            if (const std::shared_ptr<LayoutElementLine> line = track_.lineElement) {
                // The end points live in the path: the undo step puts it back with the rectangle.
                registerPathUndo(line, track_.linePath0, line->path());
            }
            layout_->changeShape(track_.targets, rects);
            undo.endGrouping();
            if (track_.targets.size() < 2)
                deSelectAll();
            target->setSelected(true);
        }
    }
    cursorSet(arrowCursor());
    resetTrack();
    ViewNS::setNeedsDisplay(true);
}

bool LayoutView::mouseMoved(const EventNS& event)
{
    if (!layout_ || track_.pencilDrawing)
        return false;
    const QPointF lp = event.locationInView(this);
    const vec2<double> p(lp.x(), lp.y());
    const double z = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    const QRectF vis = visibleRectNS().adjusted(-8, -8, 8, 8);
    LayoutElementRef e = vis.contains(lp) ? layout_->whichElement(p, 8) : nullptr;
    auto* line = dynamic_cast<LayoutElementLine*>(e.get());
    if (line && !(event.modifierFlags & modNS::Shift)) {
        // A line: the plus near an end point (a press there takes that end), the open hand
        // along it (a press drags the whole line); elsewhere the cursor stays.
        if (const int64_t id = line->hoverCursorID(p))
            cursorSet(cursorForID(id));
    } else if (e) {
        // The element's hover cursor: rotate at the handle, a hand inside, arrows on the edges.
        TrackBox box;
        box.r = e->destRect();
        box.rotationDeg = e->rotationDeg();
        const int hit = hitTestBox(box, p, 8);
        // The resize arrows are the program's own, as its rotate cursor is.
        if (hit == 100 && e->rotationAvail())
            cursorSet(CursorRotate());
        else if (hit == 1)
            cursorSet(openHandCursor());
        else if (hit == 2)
            cursorSet((box.lf || box.rt) ? CursorResizeeastwest() : CursorResizenorthsouth());
        else if (hit == 3)
            cursorSet(((box.lf && box.tp) || (box.rt && box.bm)) ? CursorResizenorthwestsoutheast()
                                                                  : CursorResizenortheastsouthwest());
    }
    const QString text = e ? e->textForPlacard() : QString();
    if (!text.isEmpty()) {
        placard_.setText(text, this, vec2<double>(p.x + 20 / z, p.y + 20 / z), e->isPlacardItalic());
    } else {
        if (!e)
            cursorSet(arrowCursor());
        if (!placard_.text.isEmpty()) {
            placard_.setText(QString(), this, p, false);
            ViewNS::setNeedsDisplay(true);
        }
    }
    return true;
}

LayoutPopupWindowView* LayoutView::popupWindowView()
{
    if (!popupWindowView_)
        popupWindowView_ = new LayoutPopupWindowView;
    return popupWindowView_;
}

void LayoutView::togglePopupWindow()
{
    LayoutPopupWindowView* popup = popupWindowView();
    if (popup->windowNS()->isVisibleNS()) {
        popup->setElement(nullptr);
        return;
    }
    const std::vector<LayoutElementRef> selected = selectedElements();
    popup->setElement(selected.empty() ? nullptr : selected.front());
    if (!selected.empty())
        popup->windowNS()->makeKeyWindow();
}

bool LayoutView::keyDown(const EventNS& event)
{
    if (event.characters == QLatin1String(" ")) {
        togglePopupWindow();
        return true;
    }
    if (event.modifierFlags & modNS::Command) {
        const QString key = event.charactersIgnoringModifiers.toLower();
        if (key == QLatin1String("g")) {
            // Command-G groups the unlocked selected elements.
            performAction("group:", nullptr);
            return true;
        }
        if (key == QLatin1String("u")) {
            // Command-U ungroups the group where the context menu last opened.
            if (layout_)
                ungroup_(layout_->whichElement(contextualMenuPoint_, 0));
            ViewNS::setNeedsDisplay(true);
            return true;
        }
    }
    const char16_t c = event.keyChar();
    if (c == keyNS::Delete || c == keyNS::Backspace) {
        removeSelectedElements();
        return true;
    }
    return false;
}

// ---- selection and commands --------------------------------------------------------------------------------

std::vector<LayoutElementRef> LayoutView::selectedElements() const
{
    return layout_ ? layout_->selectedElements() : std::vector<LayoutElementRef>{};
}

void LayoutView::select(const std::vector<LayoutElementRef>& list)
{
    deSelectAll();
    for (const LayoutElementRef& e : list)
        if (e)
            e->setSelected(true);
}

void LayoutView::selectAll()
{
    if (layout_)
        select(layout_->elements());
}

void LayoutView::deSelectAll()
{
    if (!layout_)
        return;
    endTextEditing(); // deselecting a text ends its edit
    for (const LayoutElementRef& e : layout_->elements())
        if (e->isSelected())
            e->setSelected(false);
}

void LayoutView::removeSelectedElements()
{
    if (!layout_)
        return;
    for (const LayoutElementRef& e : selectedElements())
        layout_->removeElement(e);
    ViewNS::setNeedsDisplay(true);
}

void LayoutView::pencilAction()
{
    track_.pencilDrawing = !track_.pencilDrawing;
    if (track_.pencilDrawing) {
        cursorSet(CursorPencil());
    } else {
        if (track_.pencilElement && layout_ && layout_->indexOfElement(track_.pencilElement.get()) >= 0)
            select({track_.pencilElement});
        track_.pencilElement.reset();
        cursorSet(arrowCursor());
    }
    Q_EMIT pencilModeChanged(track_.pencilDrawing);
    ViewNS::setNeedsDisplay(true);
}

void LayoutView::updateToolbarForSelection()
{
    LayoutWindowController* c = layoutWindowController();
    if (!c || !layout_)
        return;
    uint32_t flags = 0;
    for (const LayoutElementRef& e : layout_->selectedElements())
        flags = e->addSelectionFlag(flags);
    if (flags == c->toolbarFlags())
        return;
    // Later on the main queue: the toolbar's layout must not change while the view paints.
    QPointer<LayoutWindowController> target(c);
    QTimer::singleShot(0, c, [target, flags] {
        if (target)
            target->updateToolbar(flags);
    });
    c->setToolbarFlags(flags);
}

bool LayoutView::beginTextEditing(const std::shared_ptr<LayoutElementText>& element)
{
    if (!layout_ || !element || element->gracePeriodForDizirezExpired() || !element->hasTextView())
        return false;
    endTextEditing();
    if (!textEditor_) {
        textEditor_ = new QTextEdit(this);
        textEditor_->setObjectName(QStringLiteral("layoutTextEditor"));
        textEditor_->setFrameShape(QFrame::NoFrame);
        textEditor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textEditor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textEditor_->setAcceptRichText(true);
        // No background of its own: a text typed over a picture shows the picture around its
        // letters, as the text is drawn on the page. Black letters on the white sheets whatever
        // the desktop's palette.
        QPalette pal = textEditor_->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, Qt::black);
        textEditor_->setPalette(pal);
        textEditor_->viewport()->setAutoFillBackground(false);
        connect(textEditor_->document(), &QTextDocument::contentsChanged, this, [this] { followEditedText(); });
    }
    const double z = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    const rectT<double> r = element->destRect();
    // The editor shows the text as drawn, every run at the zoom.
    layoutTextToDocument(*element, textEditor_->document(), z);
    // Over the element wherever the view's origin lies (left of or above the first sheet too).
    textEditor_->setGeometry(
        geomNS::widgetRectFromView(this, QRectF(r.o.x, r.o.y, std::abs(r.s.x), std::max(20.0, std::abs(r.s.y))))
            .toAlignedRect());
    textEditor_->moveCursor(QTextCursor::End);
    textEditor_->show();
    if (LayoutTextFormatBar* bar = window() ? window()->findChild<LayoutTextFormatBar*>() : nullptr)
        bar->attach(textEditor_, z);
    // Selecting ends any edit and hands the focus to the view; the editor takes it last, so the
    // keys typed at once go into the text.
    select({element});
    editStartRect_ = r;
    editingText_ = element;
    element->setEditing(true);
    textEditor_->setFocus(Qt::OtherFocusReason);
    return true;
}

void LayoutView::followEditedText()
{
    if (!editingText_ || !textEditor_ || !layout_)
        return;
    const double z = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    const rectT<double>& r = editStartRect_;
    const double h = std::max(std::abs(r.s.y), textEditor_->document()->size().height() / z);
    if (std::abs(std::abs(editingText_->destRect().s.y) - h) < 1e-9)
        return;
    editingText_->setDestRect(rectT<double>(r.o.x, r.o.y, r.s.x, h));
    textEditor_->setGeometry(
        geomNS::widgetRectFromView(this, QRectF(r.o.x, r.o.y, std::abs(r.s.x), std::max(20.0, h))).toAlignedRect());
    ViewNS::setNeedsDisplay(true);
}

void LayoutView::endTextEditing()
{
    if (!editingText_)
        return;
    const std::shared_ptr<LayoutElementText> text = editingText_;
    editingText_.reset();
    if (LayoutTextFormatBar* bar = window() ? window()->findChild<LayoutTextFormatBar*>() : nullptr)
        bar->detach();
    if (textEditor_)
        textEditor_->hide();
    text->setEditing(false);
    if (!textEditor_ || !layout_ || layout_->indexOfElement(text.get()) < 0)
        return;
    const double z = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    const LayoutElementText::StoredText before = text->storedText();
    const rectT<double> r = editStartRect_;
    if (!text->setRichText(layoutTextFromDocument(textEditor_->document(), z))) {
        text->setDestRect(r); // typed and taken back: as it was
        return;
    }
    registerTextUndo(text, before, r);
    // The element grows to hold the text at its width.
    const double needed = layoutTextHeight(*text, std::abs(r.s.x));
    text->setDestRect(rectT<double>(r.o.x, r.o.y, r.s.x, std::max(std::abs(r.s.y), needed)));
    layout_->setIsDirty(true);
    adjustFrameSize();
    ViewNS::setNeedsDisplay(true);
}

bool LayoutView::changeEditedTextFont(const QFont& font)
{
    if (!editingText_ || !textEditor_ || !textEditor_->isVisible() || !layout_)
        return false;
    const double z = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    QTextCharFormat f;
    f.setFontFamilies(QStringList{font.family()});
    f.setFontPointSize(font.pointSizeF() * z);
    f.setFontWeight(font.bold() ? QFont::Bold : QFont::Normal);
    f.setFontItalic(font.italic());
    QTextCursor c = textEditor_->textCursor();
    const bool whole = !c.hasSelection();
    if (whole)
        c.select(QTextCursor::Document);
    c.mergeCharFormat(f);
    if (whole)
        textEditor_->mergeCurrentCharFormat(f); // what is typed next takes it too
    return true;
}

bool LayoutView::changeEditedTextSize(double delta)
{
    if (!editingText_ || !textEditor_ || !textEditor_->isVisible() || !layout_ || delta == 0)
        return false;
    const double z = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    QTextDocument* doc = textEditor_->document();
    // The runs first: changing a format joins and splits the fragments being walked.
    struct Run {
        int from, length;
        double size;
    };
    std::vector<Run> runs;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.charFormat().fontPointSize() > 0)
                runs.push_back(Run{frag.position(), frag.length(), frag.charFormat().fontPointSize()});
        }
    for (const Run& r : runs) {
        QTextCursor c(doc);
        c.setPosition(r.from);
        c.setPosition(r.from + r.length, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setFontPointSize(std::max(1.0, r.size / z + delta) * z);
        c.mergeCharFormat(f);
    }
    return true;
}

void LayoutView::registerTextUndo(const std::shared_ptr<LayoutElementText>& text,
                                  const LayoutElementText::StoredText& stored, const rectT<double>& rect)
{
    if (!layout_)
        return;
    layout_->undoManager().registerUndo(
        this,
        [this, text, stored, rect] {
            registerTextUndo(text, text->storedText(), text->destRect());
            text->setStoredText(stored);
            text->setDestRect(rect);
            ViewNS::setNeedsDisplay(true);
        },
        QStringLiteral("typing"));
}

void LayoutView::clear()
{
    if (!layout_)
        return;
    // Clear is a removal like Delete: locked lab-notebook elements stay, the document is
    // changed, and one undo step brings everything back.
    LayoutUndoManager& undo = layout_->undoManager();
    undo.beginGrouping();
    // Front to back, so that the undo step adds them again back to front, in their order.
    const std::vector<LayoutElementRef> all = layout_->elements();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        layout_->removeElement(*it);
    // Records kept from a newer version's file go too when nothing else is left, but not from a
    // lab notebook: whether they are locked cannot be told.
    if (layout_->elements().empty() && !layout_->isDizirez())
        layout_->clearUnreadRecordsUndoably();
    undo.setActionName(QStringLiteral("delete element"));
    undo.endGrouping();
    layout_->setIsDirty(true);
    adjustFrameSize();
    ViewNS::setNeedsDisplay(true);
}

void LayoutView::copy()
{
    if (selectedElements().empty())
        return;
    const PasteboardWritersNS writers = pasteboardWriters();
    if (writers.isEmpty())
        return;
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects(writers);
}

void LayoutView::cut()
{
    copy();
    removeSelectedElements();
}

void LayoutView::paste() { receivePasteboard(PasteboardNS::general(), nullptr, nullptr, QString()); }

void LayoutView::duplicate()
{
    if (selectedElements().empty())
        return;
    std::unique_ptr<PasteboardNS> pb = PasteboardNS::makeUnique();
    pb->clearContents();
    pb->writeObjects(pasteboardWriters());
    const vec2<double> offset(5, 5);
    receivePasteboard(*pb, nullptr, &offset, QString());
}

statusT LayoutView::group_(const std::vector<LayoutElementRef>& list)
{
    if (!layout_ || list.size() < 2)
        return kErrGeneral;
    // The new group's own "new element" step and its ungrouping are one undo step, so one Undo
    // takes back one grouping.
    LayoutUndoManager& undo = layout_->undoManager();
    undo.beginGrouping();
    std::shared_ptr<LayoutElementGroup> g = layout_->addGroup(list);
    if (g) {
        LayoutElementRef ge = g;
        undo.registerUndo(this, [this, ge] { ungroup_(ge); }, QStringLiteral("ungroup"));
    }
    undo.endGrouping();
    return g ? 0 : kErrGeneral;
}

statusT LayoutView::regroup_(const LayoutElementRef& element)
{
    if (!layout_ || !element || element->flattenTag() != kLayoutTagGroup || layout_->indexOfElement(element.get()) >= 0)
        return kErrGeneral;
    auto* g = static_cast<LayoutElementGroup*>(element.get());
    const std::vector<LayoutElementRef> members = g->member();
    g->setMember({});
    for (const LayoutElementRef& m : members)
        g->append(m); // each leaves the element list again
    layout_->addElement(element, true, true, false);
    layout_->undoManager().registerUndo(this, [this, element] { ungroup_(element); }, QStringLiteral("ungroup"));
    ViewNS::setNeedsDisplay(true);
    return 0;
}

statusT LayoutView::ungroup_(const LayoutElementRef& element)
{
    // A group that is no longer in the document (an older undo step may still name it) has
    // members that stand elsewhere now: adding them again would show and save them twice.
    if (!layout_ || !element || element->flattenTag() != kLayoutTagGroup || element->gracePeriodForDizirezExpired() ||
        layout_->indexOfElement(element.get()) < 0)
        return kErrGeneral;
    auto* g = static_cast<LayoutElementGroup*>(element.get());
    deSelectAll();
    const std::vector<LayoutElementRef> members = g->member();
    for (const LayoutElementRef& m : members) {
        layout_->addElement(m, false, true, false);
        m->setSelected(true);
    }
    adjustFrameSize();
    // Undone, the very same group comes back, so that the undo and redo steps that name it
    // still find it.
    layout_->undoManager().registerUndo(this, [this, element] { regroup_(element); }, QStringLiteral("group"));
    std::vector<LayoutElementRef>& list = layout_->mutableElements();
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
    ViewNS::setNeedsDisplay(true);
    return 0;
}

void LayoutView::toBackOrFront_(bool front)
{
    if (!layout_)
        return;
    const std::vector<LayoutElementRef> snapshot = layout_->elements();
    for (const LayoutElementRef& e : snapshot)
        if (e->isSelected()) {
            if (front)
                e->toFront();
            else
                e->toBack();
        }
    ViewNS::setNeedsDisplay(true);
}

void LayoutView::zoomDialog()
{
    if (!layout_)
        return;
    QString text = QString::number(LayoutController::zoomPerCent(layout_->zoom()));
    // The prompt is a format string: its doubled percent sign shows as one.
    const QString prompt = QStringLiteral("Zoom factor [%%]?").replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (GetTextDialogPlain(&text, prompt, nullptr, WindowNS::windowOf(this), false, 183) != 0)
        return;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // A zoom of nothing or below leaves no page to see or to zoom back from; the zoom field
    // refuses it too.
    if (ok && std::isfinite(v) && v > 0)
        layout_->setZoom(v * 0.01);
}

void LayoutView::undo()
{
    if (layout_ && layout_->undoManager().canUndo())
        layout_->undoManager().undo();
    adjustFrameSize();
}

void LayoutView::redo()
{
    if (layout_ && layout_->undoManager().canRedo())
        layout_->undoManager().redo();
    adjustFrameSize();
}

// ---- drops -----------------------------------------------------------------------------------------------

void LayoutView::dragEnterEvent(QDragEnterEvent* e)
{
    // Elements dragged inside this view are moved by the view's own tracking, not dropped.
    if (e->source() == this || !e->mimeData()) {
        e->ignore();
        return;
    }
    e->setDropAction(e->mimeData()->hasUrls() ? Qt::LinkAction : Qt::CopyAction);
    if (!(e->possibleActions() & e->dropAction()))
        e->setDropAction(Qt::CopyAction);
    e->accept();
}

void LayoutView::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->source() == this)
        e->ignore();
    else
        e->accept();
}

void LayoutView::dropEvent(QDropEvent* e)
{
    if (!layout_ || e->source() == this || !e->mimeData())
        return;
    const QList<PasteboardItemNS> items = PasteboardNS::itemsFromMimeData(e->mimeData());
    const QPointF v = geomNS::viewRectFromWidget(this, QRectF(e->position(), QSizeF(0, 0))).topLeft();
    const vec2<double> at(v.x(), v.y());
    if (receivePasteboardItems(items, &at, nullptr, QString()))
        e->acceptProposedAction();
}

// ---- printing and PDF export ------------------------------------------------------------------------------

int64_t LayoutView::pageCount()
{
    if (!layout_)
        return 0;
    layout_->setupPageMap();
    const matT<bool>& map = layout_->pageMap();
    int64_t n = 0;
    for (int64_t r = 0; r < map.h_; ++r)
        for (int64_t c = 0; c < map.w_; ++c)
            n += *map.at(c, r) ? 1 : 0;
    return n;
}

rectT<double> LayoutView::rectForPage(int64_t page)
{
    if (!layout_)
        return rectT<double>(0, 0, 1, 1);
    layout_->setupPageMap();
    const matT<bool>& map = layout_->pageMap();
    const rectT<double> area = layout_->printAreaInSheetsizeUnit();
    const int64_t cols = int64_t(area.s.x), rows = int64_t(area.s.y);
    int64_t count = 0;
    for (int64_t r = 0; r < rows && r < map.h_; ++r)
        for (int64_t c = 0; c < cols && c < map.w_; ++c)
            if (*map.at(c, r) && ++count == page) {
                const vec2<int> o = layout_->pageMapOrigin();
                return rectT<double>((o.x + c) * kSheetW, (o.y + r) * kSheetH, kSheetW, kSheetH);
            }
    return rectT<double>(0, 0, 1, 1);
}

void LayoutView::drawPage(QPainter& p, int64_t page, double scale, const QPointF& margin)
{
    const rectT<double> r = rectForPage(page);
    p.save();
    p.translate(margin);
    p.scale(scale, scale);
    p.setClipRect(QRectF(0, 0, r.s.x, r.s.y));
    p.translate(-r.o.x, -r.o.y);
    {
        GraphicsContextNS ctx(p, GraphicsContextNS::Destination::Printer, true);
        drawRect(ctx, QRectF(r.o.x, r.o.y, r.s.x, r.s.y));
    }
    p.restore();
}

double LayoutView::scaleForPrint(const QSizeF& paper, const QMarginsF& m, const QSizeF& page, double factor)
{
    if (page.width() <= 0 || page.height() <= 0)
        return factor;
    return factor * std::min((paper.width() - m.left() - m.right()) / page.width(),
                             (paper.height() - m.top() - m.bottom()) / page.height());
}

QPageSize LayoutView::defaultPaper()
{
    // What a new print job starts with (the default printer's paper, else Qt's), as the print
    // panel offers it; asked once, since asking the print system can take a while.
    static const QPageSize paper = [] {
        const QPageSize size = QPrinter().pageLayout().pageSize();
        return size.isValid() ? size : QPageSize(QPageSize::A4);
    }();
    return paper;
}

double LayoutView::printScaleFactor()
{
    const double percent = LayoutViewPrintViewController::scale();
    return percent > 0 ? percent / 100.0 : 1.0;
}

void LayoutView::startPrintJob(QPrinter& printer)
{
    PrintInfoNS::startFromSharedPageLayout(printer);
    printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Point);
}

void LayoutView::print()
{
    if (!layout_ || layout_->elements().empty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    startPrintJob(printer);
    QPrintDialog panel(&printer, window());
    // The panel's page range runs over the used sheets.
    panel.setMinMax(1, int(std::clamp<int64_t>(pageCount(), 1, INT_MAX)));
    // The accessory: the user's scale (read again below, once the panel is closed).
    panel.setOptionTabs({new LayoutViewPrintViewController});
    if (panel.exec() != QDialog::Accepted)
        return;
    const statusT st = printPages(printer, printScaleFactor());
    if (st != 0)
        alertErrorCode(st);
}

statusT LayoutView::printPages(QPrinter& printer, double factor)
{
    if (!layout_)
        return kErrGeneral;
    const int64_t pages = pageCount();
    if (pages == 0)
        return 0;
    QPainter p;
    if (!p.begin(&printer))
        return kErrGeneral;
    // The painter's unit is the printer's device pixel: points are scaled to it.
    const double dpp = printer.resolution() / 72.0;
    const QPageLayout pl = printer.pageLayout();
    const QSizeF paper = pl.fullRect(QPageLayout::Point).size();
    const QMarginsF margins = pl.margins(QPageLayout::Point);
    const double s = scaleForPrint(paper, margins, QSizeF(kSheetW, kSheetH), factor);
    // fullPage is off: the painter's origin is the printable area's corner. The sheet is centred
    // in that area both ways, as the print system places a job's pages (a sheet larger than the
    // area keeps its top-left corner there).
    const double across = paper.width() - margins.left() - margins.right() - kSheetW * s;
    const double down = paper.height() - margins.top() - margins.bottom() - kSheetH * s;
    const QPointF corner(std::max(0.0, across / 2), std::max(0.0, down / 2));
    p.scale(dpp, dpp);
    // The pages the panel's range chose (all of them without one).
    const QPageRanges chosen = printer.printRange() == QPrinter::PageRange ? printer.pageRanges() : QPageRanges();
    bool first = true;
    for (int64_t i = 1; i <= pages; ++i) {
        if (!chosen.isEmpty() && (i > INT_MAX || !chosen.contains(int(i))))
            continue;
        if (!first && !printer.newPage())
            return kErrGeneral;
        first = false;
        drawPage(p, i, s, corner);
    }
    return p.end() ? 0 : kErrGeneral;
}

statusT LayoutView::exportPDF(const QUrl& url)
{
    // The pages written beside a saved lab notebook: a file the user did not name, so the Log says where.
    const statusT st = exportToPDF(url, false);
    if (st == 0)
        appendToLog(QStringLiteral("\nThe lab notebook's pages were also saved as PDF: %1")
                        .arg(url.isLocalFile() ? url.toLocalFile() : url.toString()));
    return st;
}

statusT LayoutView::exportToPDF(const QUrl& url, bool)
{
    if (!layout_ || !url.isLocalFile())
        return kErrGeneral;
    const int64_t pages = pageCount();
    // The pages go to a new file beside the target, which replaces it only when complete: a
    // failed export leaves the earlier PDF (the lab notebook's copy, say) as it was.
    const std::string target = url.toLocalFile().toStdString();
    std::string aside;
    const int fd = openTempBeside(target, &aside);
    if (fd < 0)
        return kErrGeneral;
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(aside.c_str());
        return kErrGeneral;
    }
    bool ok = true;
    {
        QPdfWriter writer(&out);
        writer.setResolution(72);
        // The page set-up's paper and orientation, as a print job gets them.
        const QPageLayout shared = PrintInfoNS::sharedPageLayout();
        const QPageLayout paper(shared.pageSize(), shared.orientation(), QMarginsF(0, 0, 0, 0));
        writer.setPageLayout(paper);
        QPainter p;
        if (!p.begin(&writer)) {
            ok = false;
        } else {
            // One sheet a page of that paper, fitted into it less 2-point margins; the
            // user's print scale is not used. The page is centred across and put at the top, as
            // the platform's print layout places a page that is not centred vertically. An empty
            // layout gives one empty page.
            const QSizeF full = paper.fullRect(QPageLayout::Point).size();
            const QMarginsF margins(2, 2, 2, 2);
            const double s = scaleForPrint(full, margins, QSizeF(kSheetW, kSheetH), 1.0);
            const double across = full.width() - margins.left() - margins.right() - kSheetW * s;
            const QPointF corner(margins.left() + std::max(0.0, across / 2), margins.top());
            for (int64_t i = 1; i <= pages; ++i) {
                if (i > 1)
                    writer.newPage();
                drawPage(p, i, s, corner);
            }
            ok = p.end();
        }
    }
    ok = ok && out.flush() && out.error() == QFileDevice::NoError && ::fsync(out.handle()) == 0;
    out.close();
    if (!ok || ::rename(aside.c_str(), target.c_str()) != 0) {
        ::unlink(aside.c_str());
        return kErrGeneral;
    }
    return 0;
}
