#include "ui/windowList.h"

#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

namespace {
QList<WindowNS*> platformWindows()
{
    return ApplicationNS::exists() ? NSApp()->windows() : QList<WindowNS*>();
}

// NSIntersectsRect: both rectangles non-empty and overlapping with some area.
bool intersects(const QRectF& a0, const QRectF& b0)
{
    QRectF a = a0.normalized(), b = b0.normalized();
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0)
        return false;
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height() &&
           b.y() < a.y() + a.height();
}

QRectF visibleFrameOf(WindowNS* w)
{
    QScreen* s = w ? w->screenNS() : nullptr;
    return s ? geomNS::screenVisibleFrame(s) : QRectF();
}
} // namespace

listT<windowT*> allWindowTs()
{
    listT<windowT*> out(0, 1000);
    for (WindowNS* w : platformWindows()) {
        if (windowT* t = windowtOf(w)) {
            int64_t n = out.count();
            if (out.resize(n + 1) == 0)
                *out.elementAt(n) = t;
        }
    }
    return out;
}

void broadcastWindowMessage(int64_t code, int64_t value1, int64_t value2)
{
    const messageT original{code, value1, value2, nullptr};
    const QList<WindowNS*> snapshot = platformWindows();
    QList<QPointer<WindowNS>> guarded;
    for (WindowNS* w : snapshot)
        guarded.append(w);
    for (const QPointer<WindowNS>& w : guarded) {
        // A window closed (or deleted) by an earlier delivery is skipped.
        if (!w || !platformWindows().contains(w.data()))
            continue;
        messageT copy = original;
        deliverMessage(w.data(), &copy);
    }
}

void broadcastWindowMessageFromAnyThread(int64_t code, int64_t value1, int64_t value2)
{
    if (qvIsMainThread())
        broadcastWindowMessage(code, value1, value2);
    else
        dispatch_async(dispatch_get_main_queue(), [=] { broadcastWindowMessage(code, value1, value2); });
}

void postMessageToWindows(int64_t code, int64_t value1, int64_t value2)
{
    if (isQuitting())
        return;
    if (qvIsMainThread()) {
        broadcastWindowMessage(code, value1, value2);
        return;
    }
    // Once the quit broadcast has gone out, windows have stored their settings and expect no
    // further posted records: a record still queued then is dropped.
    dispatch_async(dispatch_get_main_queue(), [=] {
        if (!isQuitting())
            broadcastWindowMessage(code, value1, value2);
    });
}

void installWindowPoster() { qvSetWindowPoster(&postMessageToWindows); }

namespace {
// Linked in with the window layer (the application uses this file), so the document classes'
// posts reach the windows from the start.
[[maybe_unused]] const bool gWindowPosterInstalled = (installWindowPoster(), true);
} // namespace

// ---- rectangles ------------------------------------------------------------------------------------
rectT<double> windowT::getRect(windowT* wt, int16_t code)
{
    WindowNS* win = wt ? wt->window() : nullptr;
    if (!win)
        return rectT<double>();
    const QRectF W = win->frame();
    QScreen* screen = win->screenNS();
    const double S = screen ? std::abs(geomNS::screenFrame(screen).height()) : 0.0;
    const QRectF C = win->contentView() ? win->contentViewFrame() : QRectF();
    const double x = W.x(), y = W.y(), w = W.width(), h = W.height();
    const double T = S - (y + std::max(h, 0.0));
    const double K = C.y() + std::max(C.height(), 0.0);
    switch (code) {
    case 32:
    case 40:
        return rectT<double>(x, T, w, std::abs(h));
    case 0: {
        const double d = std::abs(h) - K - 1;
        return rectT<double>(x, std::min(T, T + d), w, std::abs(d));
    }
    default:
        // The content where the screen shows it: inside the border the window manager draws
        // (the frame's bottom edge is not the content's).
        if (const QWidget* content = win->contentView(); content && screen) {
            const QRectF global(QPointF(content->mapToGlobal(QPoint(0, 0))), QSizeF(content->size()));
            const QRectF mac = geomNS::screenRectFromGlobal(global);
            return rectT<double>(mac.x(), S - (mac.y() + mac.height()), mac.width(), mac.height());
        }
        return rectT<double>(x + std::min(w, 0.0) + C.x() + std::min(C.width(), 0.0), T + std::abs(h) - K, C.width(),
                             C.height());
    }
}

void windowT::select(windowT* wt)
{
    if (!wt || !wt->isOpen())
        return;
    WindowNS* win = wt->window();
    if (win && !win->isVisibleNS())
        wt->show();
    if (win)
        win->makeKeyAndOrderFront();
    keepOnScreen(wt, false);
}

bool windowT::keepOnScreen(windowT* wt, bool force)
{
    if (!wt || !wt->isOpen())
        return false;
    WindowNS* win = wt->window();
    if (!win)
        return false;
    const QRectF F = win->frame();
    const QRectF V = visibleFrameOf(win);
    const double t = getRect(wt, 33).o.y - getRect(wt, 32).o.y;
    const double left = geomNS::minX(F), right = geomNS::maxX(F), bottom = geomNS::minY(F), top = geomNS::maxY(F);
    const double CT = top - t;
    const double vl = geomNS::minX(V), vr = geomNS::maxX(V), vb = geomNS::minY(V), vt = geomNS::maxY(V);
    auto within = [&](double a, double lo, double hi) { return lo <= a && a <= hi; };
    if (within(left, vl, vr) && within(right, vl, vr) && within(bottom, vb, vt) && within(top, vb, vt) &&
        within(CT, vb, vt))
        return true;
    const double w = std::abs(F.width());
    const QRectF titleInset(F.x() + 2, CT + 2, w - 4, t - 4);
    if (force || !intersects(titleInset, V)) {
        win->setFrameTopLeftPoint(QPointF(vl + 4, vt - 4));
        return false;
    }
    if (intersects(F.normalized().adjusted(2, 2, -2, -2), V))
        return true;
    win->setFrameTopLeftPoint(QPointF(vr - w, vt - 4));
    return false;
}

void windowT::moveAttachedWindows(windowT* a)
{
    if (!a)
        return;
    const rectT<double> R = getRect(a, 33);
    MoveTogether& mt = a->moveTogether;
    mt.movingFlag = true;
    auto isVisible = [](windowT* w) {
        WindowNS* win = w ? w->window() : nullptr;
        return win && win->isVisibleNS();
    };
    if (windowT* p = mt.parent_; p && isVisible(p) && !p->moveTogether.movingFlag) {
        const rectT<double> P = getRect(p, 33);
        const double tx = R.o.x + mt.delta.x - (mt.linkRight ? std::abs(P.s.x) : 0.0);
        const double ty = R.o.y + mt.delta.y - (mt.linkBottom ? std::abs(P.s.y) : 0.0);
        if (P.o.x != tx || P.o.y != ty)
            p->moveTo(vec2<double>(tx, ty));
    }
    // The list may change while children move: walk a copy.
    std::vector<windowT*> children;
    for (int64_t i = 0; i < mt.children.count(); ++i)
        children.push_back(*mt.children.elementAt(i));
    for (windowT* c : children) {
        if (!c || !isVisible(c) || c->moveTogether.movingFlag)
            continue;
        const MoveTogether& cm = c->moveTogether;
        const double tx = R.o.x + (cm.linkRight ? R.s.x : 0.0) - cm.delta.x;
        const double ty = R.o.y + (cm.linkBottom ? R.s.y : 0.0) - cm.delta.y;
        const rectT<double> C = getRect(c, 33);
        if (C.o.x != tx || C.o.y != ty)
            c->moveTo(vec2<double>(tx, ty));
    }
    mt.movingFlag = false;
}

void windowT::moveWindowSideBySide(windowT* w, windowT* other, bool constrain, int32_t side)
{
    if (!w || !other)
        return;
    ::moveWindowSideBySide(w->window(), other->window(), side, 0, constrain);
}

void moveWindowSideBySide(WindowNS* W, WindowNS* Rw, int32_t side, int32_t location, bool constrain)
{
    if (!W || !Rw)
        return;
    const QRectF R = Rw->frame(), Wf = W->frame();
    const double rx = R.x(), ry = R.y(), rw = R.width(), rh = R.height();
    const double wx = Wf.x(), wy = Wf.y(), ww = Wf.width(), wh = Wf.height();
    double x = wx, y = wy;
    auto verticalByLocation = [&] {
        if (location == 0)
            return ry + std::max(rh, 0.0) - std::abs(wh);
        if (location == 1)
            return ry + rh / 2 - std::abs(wh) / 2;
        return ry + std::min(rh, 0.0);
    };
    auto horizontalByLocation = [&] {
        if (location == 0)
            return rx + std::min(rw, 0.0);
        if (location == 1)
            return rx + rw / 2 - std::abs(ww) / 2;
        return rx + std::max(rw, 0.0) - std::abs(ww);
    };
    switch (side) {
    case 0:
        x = rx + std::max(rw, 0.0) + 2;
        y = verticalByLocation();
        break;
    case 2:
        x = rx + std::min(rw, 0.0) - std::abs(ww) - 2;
        y = verticalByLocation();
        break;
    case 1:
        x = horizontalByLocation();
        y = ry + std::min(rh, 0.0) - std::abs(wh);
        break;
    case 3:
        x = horizontalByLocation();
        y = ry + std::max(rh, 0.0) - 2;
        break;
    default:
        break;
    }
    if (constrain) {
        const QRectF V = visibleFrameOf(W);
        const double vl = V.x(), vr = V.x() + V.width(), vb = V.y(), vt = V.y() + V.height();
        if (x + std::max(ww, 0.0) > vr)
            x = vr - ww;
        else if (x + std::min(ww, 0.0) < vl)
            x = vl;
        if (y + std::min(wh, 0.0) < vb)
            y = vb;
        else if (y + std::max(wh, 0.0) > vt)
            y = vt - wh;
    }
    W->setFrameOrigin(QPointF(x, y));
}

void fitWindowOnScreen(WindowNS* w)
{
    if (!w)
        return;
    const QRectF V = visibleFrameOf(w);
    if (!(V.width() > 0 && V.height() > 0))
        return;
    QRectF F = w->frame().normalized();
    // The frame's border and title bar around the content keep their size.
    const double borderW = F.width() - double(w->width()), borderH = F.height() - double(w->height());
    const double minW = double(w->minimumWidth()) + borderW, minH = double(w->minimumHeight()) + borderH;
    if (F.width() > V.width())
        F.setWidth(std::max(V.width(), minW));
    if (F.height() > V.height()) {
        const double top = F.y() + F.height();
        F.setHeight(std::max(V.height(), minH));
        F.moveTop(top - F.height());   // screen y runs upward: the top edge stays
    }
    // Inside the frame, the top edge (the title) first when it cannot all fit.
    double x = std::clamp(F.x(), V.x(), std::max(V.x(), V.x() + V.width() - F.width()));
    double y = F.y();
    if (y + F.height() > V.y() + V.height())
        y = V.y() + V.height() - F.height();
    if (y < V.y())
        y = std::min(V.y(), V.y() + V.height() - F.height());
    F.moveTo(x, y);
    if (F != w->frame().normalized())
        w->setFrame(F, true);
}

bool placeWindowClearOf(WindowNS* w, WindowNS* other)
{
    if (!w || !other || w == other)
        return true;
    auto apart = [&] { return !intersects(w->frame().normalized(), other->frame().normalized()); };
    if (apart())
        return true;
    const QPointF was = w->frame().normalized().topLeft();
    for (int32_t side : {0, 2, 1, 3}) {
        moveWindowSideBySide(w, other, side, 0, true);
        if (apart())
            return true;
    }
    // No side has room: the window stays where it was.
    w->setFrameOrigin(was);
    return false;
}
