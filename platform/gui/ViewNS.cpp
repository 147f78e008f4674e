#include "platform/gui/ViewNS.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPicture>
#include <QScrollArea>
#include <QTransform>
#include <QVariant>
#include <QWheelEvent>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"

ViewNS::ViewNS(QWidget* parent) : QWidget(parent) {}

ViewNS::~ViewNS()
{
    focusContext_.reset();
    focusPainter_.reset();
}

QTransform ViewNS::viewToWidget() const
{
    const double sx = scale_.width(), sy = scale_.height();
    const double bx = boundsOrigin_.x(), by = boundsOrigin_.y();
    if (isFlipped())
        return QTransform(sx, 0, 0, sy, -bx * sx, -by * sy);
    return QTransform(sx, 0, 0, -sy, -bx * sx, double(height()) + by * sy);
}

QTransform viewTransformNS(const QWidget* view)
{
    if (!view)
        return QTransform();
    if (auto v = dynamic_cast<const ViewNS*>(view))
        return v->viewToWidget();
    if (geomNS::isFlipped(view))
        return QTransform();
    return QTransform(1, 0, 0, -1, 0, double(view->height()));
}

QRectF ViewNS::bounds() const
{
    return QRectF(boundsOrigin_, QSizeF(double(width()) / scale_.width(), double(height()) / scale_.height()));
}

void ViewNS::setBoundsOrigin(const QPointF& origin)
{
    boundsOrigin_ = origin;
    setNeedsDisplay();
}

void ViewNS::setScaleWithoutUpdateDisplay(const QSizeF& s)
{
    if (s.width() != 0 && s.height() != 0)
        scale_ = s;
}

void ViewNS::setScale(const QSizeF& s)
{
    setScaleWithoutUpdateDisplay(s);
    setNeedsDisplay();
}

void ViewNS::scaleUnitSquareToSize(const QSizeF& size)
{
    setScaleWithoutUpdateDisplay(QSizeF(scale_.width() * size.width(), scale_.height() * size.height()));
}

void ViewNS::resetScaling() { scale_ = QSizeF(1, 1); }

QRectF ViewNS::frameNS() const { return geomNS::frame(this); }
void ViewNS::setFrameNS(const QRectF& f) { geomNS::setFrame(this, f); }

QRectF ViewNS::visibleRectNS() const
{
    // Qt's visibleRegion already removes what clipping ancestors (scroll areas) hide.
    QRect vis = visibleRegion().boundingRect();
    if (vis.isEmpty())
        return QRectF();
    return geomNS::viewRectFromWidget(this, QRectF(vis));
}

void ViewNS::drawRect(GraphicsContextNS&, const QRectF&) {}

void ViewNS::setNeedsDisplay(bool flag)
{
    if (!flag)
        return;
    if (!backing_.isNull())
        backing_ = QImage(); // the next paint redraws through drawRect
    update();
}

void ViewNS::setNeedsDisplayInRect(const QRectF& viewRect)
{
    if (!backing_.isNull()) {
        setNeedsDisplay();
        return;
    }
    update(geomNS::widgetRectFromView(this, viewRect).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void ViewNS::display()
{
    setNeedsDisplay();
    repaint();
}

GraphicsContextNS* ViewNS::lockFocus()
{
    if (focusContext_ || width() <= 0 || height() <= 0)
        return nullptr;
    const qreal dpr = devicePixelRatioF();
    const QSize px(qRound(width() * dpr), qRound(height() * dpr));
    if (backing_.size() != px) {
        // Start from what drawRect shows, so outside drawing goes on top of it.
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setTransform(viewToWidget());
            GraphicsContextNS ctx(p, GraphicsContextNS::Destination::Screen, isFlipped());
            drawRect(ctx, bounds());
        }
        backing_ = img;
    }
    focusPainter_ = std::make_unique<QPainter>(&backing_);
    focusPainter_->setTransform(viewToWidget());
    focusContext_ =
        std::make_unique<GraphicsContextNS>(*focusPainter_, GraphicsContextNS::Destination::Screen, isFlipped());
    return focusContext_.get();
}

void ViewNS::unlockFocus()
{
    if (!focusContext_)
        return;
    focusContext_.reset();
    focusPainter_->end();
    focusPainter_.reset();
    update();
}

void ViewNS::discardBackingImage()
{
    if (focusContext_)
        return;
    backing_ = QImage();
    update();
}

void ViewNS::renderInto(QPainter& painter, GraphicsContextNS::Destination destination, const QRectF& viewRect)
{
    // Map viewRect onto the painter's (0, 0, w, h), top edge first.
    QRectF r = viewRect.normalized();
    painter.save();
    if (isFlipped()) {
        painter.translate(-r.x(), -r.y());
    } else {
        painter.translate(-r.x(), r.y() + r.height());
        painter.scale(1.0, -1.0);
    }
    {
        GraphicsContextNS ctx(painter, destination, isFlipped());
        drawRect(ctx, r);
    }
    painter.restore();
}

QByteArray ViewNS::pdfData(const QRectF& viewRect)
{
    QRectF r = viewRect.normalized();
    if (r.width() <= 0 || r.height() <= 0)
        return {};
    return pdfPageNS(r.size(), [&](QPainter& p) { renderInto(p, GraphicsContextNS::Destination::PDF, r); });
}

QImage ViewNS::renderImage(const QRectF& viewRect, double pixelsPerPoint)
{
    QRectF r = viewRect.normalized();
    QSize px(qMax(1, qRound(r.width() * pixelsPerPoint)), qMax(1, qRound(r.height() * pixelsPerPoint)));
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(pixelsPerPoint, pixelsPerPoint);
    renderInto(p, GraphicsContextNS::Destination::Image, r);
    return img;
}

void ViewNS::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    if (!backing_.isNull()) {
        p.drawImage(QPointF(0, 0), backing_);
        return;
    }
    p.setTransform(viewToWidget());
    GraphicsContextNS ctx(p, GraphicsContextNS::Destination::Screen, isFlipped());
    drawRect(ctx, geomNS::viewRectFromWidget(this, QRectF(e->rect())));
}

void ViewNS::resizeEvent(QResizeEvent* e)
{
    if (!backing_.isNull() && !focusContext_)
        backing_ = QImage();
    QWidget::resizeEvent(e);
}

// ---- events -----------------------------------------------------------------------------
bool ViewNS::mouseDown(const EventNS&) { return false; }
bool ViewNS::mouseDragged(const EventNS&) { return false; }
bool ViewNS::mouseUp(const EventNS&) { return false; }
bool ViewNS::mouseMoved(const EventNS&) { return false; }
bool ViewNS::rightMouseDown(const EventNS&) { return false; }
bool ViewNS::scrollWheel(const EventNS&) { return false; }
bool ViewNS::keyDown(const EventNS&) { return false; }
bool ViewNS::keyUp(const EventNS&) { return false; }
bool ViewNS::flagsChanged(const EventNS&) { return false; }

void ViewNS::mousePressEvent(QMouseEvent* e)
{
    EventNS ev = EventNS::fromMouse(e, this);
    CurrentEventScopeNS scope(ev);
    bool handled = ev.type == EventTypeNS::LeftMouseDown ? mouseDown(ev)
                   : ev.type == EventTypeNS::RightMouseDown ? rightMouseDown(ev)
                                                            : false;
    e->setAccepted(handled);
}

void ViewNS::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void ViewNS::mouseMoveEvent(QMouseEvent* e)
{
    EventNS ev = EventNS::fromMouse(e, this);
    CurrentEventScopeNS scope(ev);
    bool handled = ev.type == EventTypeNS::MouseMoved ? mouseMoved(ev) : mouseDragged(ev);
    e->setAccepted(handled);
}

void ViewNS::mouseReleaseEvent(QMouseEvent* e)
{
    EventNS ev = EventNS::fromMouse(e, this);
    CurrentEventScopeNS scope(ev);
    e->setAccepted(ev.type == EventTypeNS::LeftMouseUp ? mouseUp(ev) : false);
}

void ViewNS::wheelEvent(QWheelEvent* e)
{
    EventNS ev = EventNS::fromWheel(e, this);
    CurrentEventScopeNS scope(ev);
    e->setAccepted(scrollWheel(ev));
}

void ViewNS::keyPressEvent(QKeyEvent* e)
{
    EventNS ev = EventNS::fromKey(e, this);
    CurrentEventScopeNS scope(ev);
    e->setAccepted(ev.type == EventTypeNS::FlagsChanged ? flagsChanged(ev) : keyDown(ev));
}

void ViewNS::keyReleaseEvent(QKeyEvent* e)
{
    EventNS ev = EventNS::fromKey(e, this);
    CurrentEventScopeNS scope(ev);
    e->setAccepted(ev.type == EventTypeNS::FlagsChanged ? flagsChanged(ev) : keyUp(ev));
}

int64_t ViewNS::tag() const { return viewTagNS(this); }
void ViewNS::setTag(int64_t t) { setViewTagNS(this, t); }
PasteboardWritersNS ViewNS::pasteboardWriters() { return {}; }

// ---- any widget ----------------------------------------------------------------------------
int64_t viewTagNS(const QObject* view)
{
    if (!view)
        return 0;
    QVariant v = view->property("tag");
    return v.isValid() ? v.toLongLong() : 0;
}

void setViewTagNS(QObject* view, int64_t tag)
{
    if (view)
        view->setProperty("tag", QVariant::fromValue<qlonglong>(tag));
}

namespace {
QWidget* findTagBelow(QWidget* root, int64_t tag)
{
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        if (viewTagNS(w) == tag)
            return w;
        if (QWidget* found = findTagBelow(w, tag))
            return found;
    }
    return nullptr;
}
} // namespace

QWidget* viewWithTagNS(QWidget* root, int64_t tag)
{
    if (!root)
        return nullptr;
    if (viewTagNS(root) == tag)
        return root;
    return findTagBelow(root, tag);
}

QWidget* findTagNS(QWidget* root, int64_t tag) { return root ? findTagBelow(root, tag) : nullptr; }

QWidget* hitTestNS(QWidget* view, const QPointF& p)
{
    if (!view || !view->isVisible())
        return nullptr;
    QWidget* parent = view->parentWidget();
    QPointF windowPoint = (!parent || (parent->isWindow() && !dynamic_cast<ViewNS*>(parent)))
                              ? p
                              : geomNS::convertPoint(p, parent, nullptr);
    QPointF local = geomNS::widgetPointFromWindow(view, windowPoint);
    if (!QRectF(view->rect()).contains(local))
        return nullptr;
    QWidget* child = view->childAt(local.toPoint());
    return child ? child : view;
}

int64_t enclosingTagNS(QWidget* view, QWidget* stop)
{
    for (QWidget* w = view; w && w != stop; w = w->parentWidget()) {
        if (int64_t t = viewTagNS(w))
            return t;
        if (w->isWindow())
            break;
    }
    return 0;
}

QWidget* hiliteNS(QWidget* view, bool hilite)
{
    if (view)
        view->setEnabled(!hilite);
    return view;
}

namespace {
void renderViewWithSubviewsAsPDF(ViewNS* v, QPainter& p);

// The subviews of `parent` over its own drawing, as the screen stacks them: in child order
// (raised ones last), each at its place and clipped to its frame, hidden ones left out. The
// painter is in `parent`'s widget coordinates.
void renderSubviewsAsPDF(QWidget* parent, QPainter& p)
{
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || w->isHidden() || w->width() <= 0 || w->height() <= 0)
            continue;
        p.save();
        p.translate(w->geometry().topLeft());
        p.setClipRect(QRectF(0, 0, w->width(), w->height()), Qt::IntersectClip);
        if (auto* v = qobject_cast<ViewNS*>(w))
            renderViewWithSubviewsAsPDF(v, p);
        else
            w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren); // its own children too
        p.restore();
    }
}

// The view's drawing of its bounds over its widget's size, then its subviews': the picture
// holds what the window shows of the view.
void renderViewWithSubviewsAsPDF(ViewNS* v, QPainter& p)
{
    const QRectF b = v->bounds();
    p.save();
    p.scale(double(v->width()) / b.width(), double(v->height()) / b.height());
    v->renderInto(p, GraphicsContextNS::Destination::PDF, b);
    p.restore();
    renderSubviewsAsPDF(v, p);
}
} // namespace

ImageNS makeImageOfWidgetAsPDF(QWidget* view)
{
    if (!view || view->width() <= 0 || view->height() <= 0)
        return {};
    if (auto v = dynamic_cast<ViewNS*>(view)) {
        QSizeF size(view->width(), view->height());
        return ImageNS::fromDrawing(size, [v](QPainter& p) { renderViewWithSubviewsAsPDF(v, p); });
    }
    return ImageNS::fromDrawing(QSizeF(view->size()), [view](QPainter& p) {
        view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    });
}

ImageNS makeImageOfWidgetAsBitmap(QWidget* view)
{
    if (!view || view->width() <= 0 || view->height() <= 0)
        return {};
    QImage img(view->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        if (auto v = dynamic_cast<ViewNS*>(view))
            v->renderInto(p, GraphicsContextNS::Destination::Image, v->bounds());
        else
            view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return ImageNS::fromImage(img);
}

ImageNS makeImageOfWidget(QWidget* view)
{
    ImageNS img = makeImageOfWidgetAsPDF(view);
    return img.isNull() ? makeImageOfWidgetAsBitmap(view) : img;
}

PasteboardWritersNS pasteboardWritersOfWidget(QWidget* view)
{
    if (auto v = dynamic_cast<ViewNS*>(view))
        return v->pasteboardWriters();
    return {};
}
