#include "platform/gui/WindowPlacementNS.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace placementNS {

namespace {

int64_t area(const QRect& r) { return r.isEmpty() ? 0 : int64_t(r.width()) * int64_t(r.height()); }

int distance(const QPoint& a, const QPoint& b) { return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()); }

bool landsOnAny(const QRect& f, const QList<QRect>& windows)
{
    return std::any_of(windows.begin(), windows.end(), [&](const QRect& w) { return landsOn(f, w); });
}

bool underAny(const QRect& f, const QList<QRect>& floating)
{
    return std::any_of(floating.begin(), floating.end(), [&](const QRect& p) { return f.intersects(p); });
}

// Rule 3: beside the floating panels the frame would lie under, or shrunk into the room there.
QRect clearOfFloating(const QRect& f, const QRect& S, const Request& r, const Scene& scene)
{
    if (!underAny(f, scene.floating))
        return f;
    std::vector<QRect> moved, shrunk;
    for (const QRect& p : scene.floating) {
        QRect right = f, left = f, below = f, above = f;
        right.moveLeft(p.right() + 1);
        left.moveRight(p.left() - 1);
        below.moveTop(p.bottom() + 1);
        above.moveBottom(p.top() - 1);
        for (const QRect& c : {right, left, below, above})
            moved.push_back(fitInside(c, S, r.minimum));
        const QRect bands[] = {
            QRect(QPoint(p.right() + 1, S.top()), S.bottomRight()),
            QRect(S.topLeft(), QPoint(p.left() - 1, S.bottom())),
            QRect(QPoint(S.left(), p.bottom() + 1), S.bottomRight()),
            QRect(S.topLeft(), QPoint(S.right(), p.top() - 1)),
        };
        for (const QRect& band : bands) {
            const QRect room = band.intersected(S);
            if (room.width() < std::max(1, r.minimum.width()) || room.height() < std::max(1, r.minimum.height()))
                continue;
            shrunk.push_back(fitInside(f, room, r.minimum));
        }
    }
    // Moved: the nearest first. Shrunk: the largest first, then the nearest.
    auto nearer = [&](const QRect& a, const QRect& b) {
        return distance(a.topLeft(), f.topLeft()) < distance(b.topLeft(), f.topLeft());
    };
    std::stable_sort(moved.begin(), moved.end(), nearer);
    std::stable_sort(shrunk.begin(), shrunk.end(), [&](const QRect& a, const QRect& b) {
        return area(a) != area(b) ? area(a) > area(b) : nearer(a, b);
    });
    for (bool mindLanding : {true, false})
        for (const std::vector<QRect>* list : {&moved, &shrunk})
            for (const QRect& c : *list)
                if (S.contains(c) && !underAny(c, scene.floating) && (!mindLanding || !landsOnAny(c, scene.windows)))
                    return c;
    return f;
}

// Rules 2 and 3 together: clear of the floating panels, then stepped from the window the frame
// would land on, until it lands on none.
QRect cascade(QRect f, const QRect& S, const Request& r, const Scene& scene)
{
    const QPoint step(std::max(1, r.step.x()), std::max(1, r.step.y()));
    int restarts = 0;
    QRect g = clearOfFloating(f, S, r, scene);
    // Bounded: a screen full of windows leaves the last try where it is.
    for (int i = 0; i < 400; ++i) {
        const auto hit = std::find_if(scene.windows.begin(), scene.windows.end(),
                                      [&](const QRect& w) { return landsOn(g, w); });
        if (hit == scene.windows.end())
            break;
        QRect n(hit->topLeft() + step, f.size());
        if (n.right() > S.right() || n.bottom() > S.bottom()) {
            // A window that fills the screen gives up a step of its size, as far as it can.
            const QSize room(S.right() - n.left() + 1, S.bottom() - n.top() + 1);
            const QSize shrunk(std::min(n.width(), room.width()), std::min(n.height(), room.height()));
            if (shrunk.width() >= r.minimum.width() && shrunk.height() >= r.minimum.height() && shrunk.width() > 0 &&
                shrunk.height() > 0) {
                n.setSize(shrunk);
            } else {
                // No room down and right: start again at the top left of the screen, a step
                // further right each time round.
                ++restarts;
                n.moveTopLeft(S.topLeft() + QPoint(((restarts - 1) * step.x()) % std::max(1, S.width() / 2), 0));
            }
        }
        f = fitInside(n, S, r.minimum);
        g = clearOfFloating(f, S, r, scene);
    }
    return g;
}

} // namespace

bool landsOn(const QRect& a, const QRect& b)
{
    return std::abs(a.left() - b.left()) <= 2 && std::abs(a.top() - b.top()) <= 2;
}

QRect screenFor(const QRect& frame, const Scene& scene)
{
    for (const QRect& s : scene.screens)
        if (s.contains(scene.pointer))
            return s;
    QRect best;
    int64_t most = 0;
    for (const QRect& s : scene.screens)
        if (const int64_t a = area(s.intersected(frame)); a > most) {
            most = a;
            best = s;
        }
    if (best.isEmpty() && !scene.screens.isEmpty())
        best = scene.screens.first();
    return best;
}

QRect fitInside(const QRect& frame, const QRect& area, const QSize& minimum)
{
    if (area.isEmpty())
        return frame;
    const int w = frame.width() > area.width() ? std::max(area.width(), minimum.width()) : frame.width();
    const int h = frame.height() > area.height() ? std::max(area.height(), minimum.height()) : frame.height();
    int x = frame.x(), y = frame.y();
    if (x + w - 1 > area.right())
        x = area.right() - w + 1;
    if (x < area.left())
        x = area.left();
    if (y + h - 1 > area.bottom())
        y = area.bottom() - h + 1;
    if (y < area.top())
        y = area.top();
    return QRect(x, y, w, h);
}

QRect place(const Request& r, const Scene& scene)
{
    const QRect S = screenFor(r.frame, scene);
    if (S.isEmpty() || r.frame.isEmpty())
        return r.frame;
    QRect f = r.frame;
    // Asked on another screen than the pointer's: the same place on the pointer's screen.
    QRect from;
    int64_t most = 0;
    for (const QRect& s : scene.screens)
        if (const int64_t a = area(s.intersected(f)); a > most) {
            most = a;
            from = s;
        }
    if (!from.isEmpty() && from != S)
        f.translate(S.topLeft() - from.topLeft());
    f = fitInside(f, S, r.minimum);
    return cascade(f, S, r, scene);
}

} // namespace placementNS
