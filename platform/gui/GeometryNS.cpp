#include "platform/gui/GeometryNS.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTransform>
#include <QVariant>
#include <QWidget>

#include "platform/gui/ViewNS.h"

namespace geomNS {

namespace {
// Bottom edge of the main screen in global Qt coordinates: global y = pivot - screen y.
double pivot()
{
    QScreen* s = mainScreen();
    if (!s)
        return 0.0;
    QRect g = s->geometry();
    return double(g.y()) + double(g.height());
}

// The top-level widget's frame in global Qt coordinates (what the window manager draws
// included once mapped).
QRectF globalFrameOf(const QWidget* top)
{
    return QRectF(top->frameGeometry());
}
} // namespace

QScreen* mainScreen() { return qGuiApp ? QGuiApplication::primaryScreen() : nullptr; }

double mainScreenHeight()
{
    QScreen* s = mainScreen();
    return s ? double(s->geometry().height()) : 0.0;
}

QRectF screenFrame(const QScreen* screen)
{
    return screen ? screenRectFromGlobal(QRectF(screen->geometry())) : QRectF();
}

QRectF screenVisibleFrame(const QScreen* screen)
{
    return screen ? screenRectFromGlobal(QRectF(screen->availableGeometry())) : QRectF();
}

QScreen* screenForRect(const QRectF& screenRect)
{
    if (!qGuiApp)
        return nullptr;
    QRectF g = globalRectFromScreen(screenRect).normalized();
    QScreen* best = nullptr;
    double bestArea = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        QRectF i = g.intersected(QRectF(s->geometry()));
        double a = i.width() * i.height();
        if (a > bestArea) {
            bestArea = a;
            best = s;
        }
    }
    return best ? best : mainScreen();
}

QPointF screenFromGlobal(const QPointF& global) { return QPointF(global.x(), pivot() - global.y()); }
QPointF globalFromScreen(const QPointF& screen) { return QPointF(screen.x(), pivot() - screen.y()); }

QRectF screenRectFromGlobal(const QRectF& g)
{
    // The lower-left corner of a y-down rectangle is its (left, top + height).
    return QRectF(g.x(), pivot() - (g.y() + g.height()), g.width(), g.height());
}

QRectF globalRectFromScreen(const QRectF& s)
{
    return QRectF(s.x(), pivot() - (s.y() + s.height()), s.width(), s.height());
}

// ---- views --------------------------------------------------------------------------------
bool isFlipped(const QWidget* view)
{
    if (!view)
        return false;
    if (auto v = dynamic_cast<const ViewNS*>(view))
        return v->isFlipped();
    return view->property("isFlipped").toBool();
}

QPointF viewFromWidget(const QWidget* view, const QPointF& local)
{
    if (!view)
        return local;
    return viewTransformNS(view).inverted().map(local);
}

QPointF widgetFromView(const QWidget* view, const QPointF& p)
{
    if (!view)
        return p;
    return viewTransformNS(view).map(p);
}

namespace {
QRectF mapRectKeepingSign(const QTransform& t, const QRectF& r)
{
    // Map both corners so a negative size keeps its direction along each axis.
    QPointF a = t.map(r.topLeft());
    QPointF b = t.map(QPointF(r.x() + r.width(), r.y() + r.height()));
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}
} // namespace

QRectF viewRectFromWidget(const QWidget* view, const QRectF& local)
{
    if (!view)
        return local;
    return mapRectKeepingSign(viewTransformNS(view).inverted(), local);
}

QRectF widgetRectFromView(const QWidget* view, const QRectF& r)
{
    if (!view)
        return r;
    return mapRectKeepingSign(viewTransformNS(view), r);
}

QRectF bounds(const QWidget* view)
{
    if (!view)
        return QRectF();
    if (auto v = dynamic_cast<const ViewNS*>(view))
        return v->bounds();
    return QRectF(0, 0, view->width(), view->height());
}

QRectF frame(const QWidget* view)
{
    if (!view)
        return QRectF();
    if (view->isWindow()) {
        // A window's content area in its own window coordinates.
        QPointF lowerLeft = windowPointFromWidget(view, QPointF(0, view->height()));
        return QRectF(lowerLeft, QSizeF(view->width(), view->height()));
    }
    const QWidget* parent = view->parentWidget();
    QRectF g(view->geometry()); // in the parent's Qt coordinates
    if (parent && parent->isWindow() && !dynamic_cast<const ViewNS*>(parent) && !isFlipped(parent)) {
        // The content view of a window (or a view placed directly in one): window coordinates.
        QPointF ll = windowPointFromWidget(parent, QPointF(g.x(), g.y() + g.height()));
        return QRectF(ll, g.size());
    }
    return viewRectFromWidget(parent, g);
}

void setFrame(QWidget* view, const QRectF& f)
{
    if (!view)
        return;
    if (view->isWindow()) {
        QPointF topLeftLocal = widgetPointFromWindow(view, QPointF(f.x(), f.y() + f.height()));
        view->move(view->pos() + topLeftLocal.toPoint());
        view->resize(qRound(std::abs(f.width())), qRound(std::abs(f.height())));
        return;
    }
    QWidget* parent = view->parentWidget();
    QRectF g;
    if (parent && parent->isWindow() && !dynamic_cast<ViewNS*>(parent) && !isFlipped(parent)) {
        QPointF tl = widgetPointFromWindow(parent, QPointF(f.x(), f.y() + f.height()));
        g = QRectF(tl, QSizeF(std::abs(f.width()), std::abs(f.height())));
    } else {
        g = widgetRectFromView(parent, f);
    }
    view->setGeometry(g.toRect());
}

void setFrameOrigin(QWidget* view, const QPointF& origin)
{
    QRectF f = frame(view);
    setFrame(view, QRectF(origin, f.size()));
}

void setFrameSize(QWidget* view, const QSizeF& size)
{
    QRectF f = frame(view);
    // Keep the origin in the superview's coordinates (lower-left in a y-up superview).
    setFrame(view, QRectF(f.topLeft(), size));
}

QPointF windowPointFromWidget(const QWidget* widget, const QPointF& local)
{
    if (!widget)
        return local;
    const QWidget* top = widget->window();
    QPointF global = widget->mapToGlobal(local);
    QRectF f = globalFrameOf(top);
    return QPointF(global.x() - f.x(), (f.y() + f.height()) - global.y());
}

QPointF widgetPointFromWindow(const QWidget* widget, const QPointF& wp)
{
    if (!widget)
        return wp;
    const QWidget* top = widget->window();
    QRectF f = globalFrameOf(top);
    QPointF global(f.x() + wp.x(), (f.y() + f.height()) - wp.y());
    return widget->mapFromGlobal(global);
}

QPointF convertPoint(const QPointF& p, const QWidget* from, const QWidget* to)
{
    QPointF wp = from ? windowPointFromWidget(from, widgetFromView(from, p)) : p;
    return to ? viewFromWidget(to, widgetPointFromWindow(to, wp)) : wp;
}

QRectF convertRect(const QRectF& r, const QWidget* from, const QWidget* to)
{
    QPointF a = convertPoint(r.topLeft(), from, to);
    QPointF b = convertPoint(QPointF(r.x() + r.width(), r.y() + r.height()), from, to);
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QPointF convertPointToScreen(const QWidget* view, const QPointF& p)
{
    if (!view)
        return QPointF(0, 0);
    return screenFromGlobal(view->mapToGlobal(widgetFromView(view, p)));
}

QPointF convertPointFromScreen(const QWidget* view, const QPointF& sp)
{
    if (!view)
        return QPointF(0, 0);
    return viewFromWidget(view, view->mapFromGlobal(globalFromScreen(sp)));
}

QRectF convertRectToScreen(const QWidget* view, const QRectF& r)
{
    if (!view)
        return QRectF();
    QPointF a = convertPointToScreen(view, r.topLeft());
    QPointF b = convertPointToScreen(view, QPointF(r.x() + r.width(), r.y() + r.height()));
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QRectF convertRectFromScreen(const QWidget* view, const QRectF& r)
{
    if (!view)
        return QRectF();
    QPointF a = convertPointFromScreen(view, r.topLeft());
    QPointF b = convertPointFromScreen(view, QPointF(r.x() + r.width(), r.y() + r.height()));
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QPointF mouseLocation() { return screenFromGlobal(QPointF(QCursor::pos())); }

bool pointInRect(const QPointF& p, const QRectF& r)
{
    return minX(r) <= p.x() && p.x() <= maxX(r) && minY(r) <= p.y() && p.y() <= maxY(r);
}

} // namespace geomNS
