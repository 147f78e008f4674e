#include "platform/gui/WindowPlacementNS.h"

#include "platform/gui/WindowNS.h"

#include <QApplication>
#include <QPointer>
#include <QCursor>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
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
    std::vector<QPoint> tried{g.topLeft()};
    // Bounded: a screen full of windows leaves the last try where it is.
    for (int i = 0; i < 400; ++i) {
        const auto hit = std::find_if(scene.windows.begin(), scene.windows.end(),
                                      [&](const QRect& w) { return landsOn(g, w); });
        if (hit == scene.windows.end())
            break;
        QRect n(hit->topLeft() + step, f.size());
        // Down and right of the window it would cover; without room there, a step along one
        // side only, or back up or left, that keeps its size (a window as wide as the screen
        // steps down), clear of the floating panels and of the places tried already.
        auto fresh = [&](const QRect& c) {
            return S.contains(c) && !underAny(c, scene.floating) &&
                   std::find(tried.begin(), tried.end(), c.topLeft()) == tried.end();
        };
        // Down and right it may land on the next window of a cascade: it steps on from there.
        if (!fresh(n))
            for (const QPoint& d : {QPoint(0, step.y()), QPoint(step.x(), 0), QPoint(-step.x(), step.y()),
                                    QPoint(step.x(), -step.y()), QPoint(0, -step.y()), QPoint(-step.x(), 0),
                                    QPoint(-step.x(), -step.y())})
                if (const QRect c(hit->topLeft() + d, f.size()); fresh(c) && !landsOnAny(c, scene.windows)) {
                    n = c;
                    break;
                }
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
        tried.push_back(g.topLeft());
    }
    return g;
}

// A floating window: where it covers none of the windows up, along the left or right edge of
// the screen first (the room between stays whole for the documents), else beside a window.
QRect clearOfWindows(const QRect& f, const QRect& S, const Scene& scene)
{
    auto coversSome = [&](const QRect& c) {
        return std::any_of(scene.windows.begin(), scene.windows.end(), [&](const QRect& w) { return c.intersects(w); });
    };
    if (!coversSome(f))
        return f;
    auto nearest = [&](std::vector<QRect>& list) {
        std::stable_sort(list.begin(), list.end(), [&](const QRect& a, const QRect& b) {
            return distance(a.topLeft(), f.topLeft()) < distance(b.topLeft(), f.topLeft());
        });
    };
    std::vector<QRect> edges, beside;
    for (int x : {S.left(), S.right() - f.width() + 1})
        for (int y : {f.top(), S.top(), S.bottom() - f.height() + 1})
            edges.push_back(fitInside(QRect(QPoint(x, y), f.size()), S, f.size()));
    for (const QRect& w : scene.windows) {
        QRect right = f, left = f, below = f, above = f;
        right.moveLeft(w.right() + 1);
        left.moveRight(w.left() - 1);
        below.moveTop(w.bottom() + 1);
        above.moveBottom(w.top() - 1);
        for (const QRect& c : {right, left, below, above})
            beside.push_back(fitInside(c, S, f.size()));
    }
    nearest(edges);
    nearest(beside);
    for (const std::vector<QRect>* list : {&edges, &beside})
        for (const QRect& c : *list)
            if (S.contains(c) && !coversSome(c))
                return c;
    return f;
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

QRect hungBelow(const QRect& frame, const QSize& minimum, const QRect& other, const QRect& area)
{
    QRect below(QPoint(other.left(), other.bottom() + 1), frame.size());
    if (area.isEmpty())
        return below;
    const int room = area.bottom() - other.bottom();
    if (room > 0 && room >= minimum.height()) {
        below.setHeight(std::min(below.height(), room));
        return fitInside(below, area, minimum);
    }
    const QRect right(QPoint(other.right() + 1, other.top()), frame.size());
    QRect left = right;
    left.moveRight(other.left() - 1);
    for (const QRect& side : {right, left}) {
        // Beside it without covering it: the room on that side holds the window's least width.
        const QRect room = side.left() > other.right() ? QRect(QPoint(other.right() + 1, area.top()), area.bottomRight())
                                                       : QRect(area.topLeft(), QPoint(other.left() - 1, area.bottom()));
        const QRect fitted = fitInside(side, room.intersected(area), minimum);
        if (!room.intersected(area).isEmpty() && room.width() >= minimum.width() && area.contains(fitted) &&
            !fitted.intersects(other))
            return fitted;
    }
    return fitInside(below, area, minimum);
}

QRect place(const Request& r, const Scene& given)
{
    Scene withoutPanels;
    if (r.aboveFloating) {
        withoutPanels = given;
        withoutPanels.floating.clear();
    }
    const Scene& scene = r.aboveFloating ? withoutPanels : given;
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
    // Wholly off the screen (a place kept from a larger screen): at its top left corner, 4 in,
    // as the window layer keeps a window it brings forward on the screen.
    if (!f.intersects(S))
        f.moveTopLeft(S.topLeft() + QPoint(4, 4));
    f = fitInside(f, S, r.minimum);
    f = cascade(f, S, r, scene);
    if (r.floating)
        return clearOfWindows(f, S, scene);
    if (r.worksOn.isEmpty() || !f.intersects(r.worksOn))
        return f;
    // Beside the window the dialog works on, the nearest side with room.
    const QRect& w = r.worksOn;
    QRect right = f, left = f, below = f, above = f;
    right.moveLeft(w.right() + 1);
    left.moveRight(w.left() - 1);
    below.moveTop(w.bottom() + 1);
    above.moveBottom(w.top() - 1);
    std::vector<QRect> beside{right, left, below, above};
    std::stable_sort(beside.begin(), beside.end(), [&](const QRect& a, const QRect& b) {
        return distance(a.topLeft(), f.topLeft()) < distance(b.topLeft(), f.topLeft());
    });
    for (const QRect& c : beside)
        if (S.contains(c) && !underAny(c, scene.floating) && !landsOnAny(c, scene.windows))
            return c;
    return f;
}

namespace {
// The window a result window comes from, kept as a child of the result window, so that it goes
// with it; the pointer forgets a source that is closed first.
class WorksOnNote : public QObject {
public:
    explicit WorksOnNote(QObject* parent) : QObject(parent) {}
    QPointer<QWidget> source;
};

WorksOnNote* worksOnNote(const QWidget* window)
{
    for (QObject* c : window->children())
        if (auto* note = dynamic_cast<WorksOnNote*>(c))
            return note;
    return nullptr;
}

QWidget* worksOnSource(const QWidget* window)
{
    const WorksOnNote* note = window ? worksOnNote(window) : nullptr;
    return note ? note->source.data() : nullptr;
}
} // namespace

void setWorksOn(QWidget* window, QWidget* source)
{
    if (!window)
        return;
    WorksOnNote* note = worksOnNote(window);
    if (!note)
        note = new WorksOnNote(window);
    note->source = source;
}

namespace {
QMargins borderBetween(const QRect& frame, const QRect& client)
{
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

bool framesItself(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return !(w->windowFlags() & Qt::FramelessWindowHint) && type != Qt::Popup && type != Qt::ToolTip &&
           type != Qt::Desktop && type != Qt::SplashScreen;
}
} // namespace

namespace {
// Set on a window put by its frame before it was made: Qt keeps that place for its frame.
constexpr const char* kPosIsFrame = "qvPosIsFrame";

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The border the window has of its own once it is up (none before, or while the window manager
// has not framed it yet).
QMargins ownBorderOf(const QWidget* window)
{
    // The platform window knows the border once the window is up and the window manager has
    // told it; the widget's frame geometry follows at its next move or resize. A platform may
    // answer a border for a window made but not shown yet that is not the one it gets (none, or
    // the platform's own, placed by Qt as a frame): the window's own border counts once it is up.
    if (const QWindow* handle = window->windowHandle(); handle && handle->isVisible()) {
        if (!handle->frameMargins().isNull())
            return handle->frameMargins();
        return borderBetween(window->frameGeometry(), window->geometry());
    }
    return {};
}

// The place is the content's, offset by the border (X11 places a made window by its content and
// leaves the frame to the window manager); elsewhere, and for a window not made yet, Qt places
// the frame itself.
bool placedByContent(const QWidget* window, const QMargins& border)
{
    return window->testAttribute(Qt::WA_WState_Created) && !border.isNull() && onX11();
}
} // namespace

QMargins frameBorderOf(const QWidget* window)
{
    if (!window || !framesItself(window))
        return {};
    if (const QMargins own = ownBorderOf(window); !own.isNull())
        return own;
    // A window manager frames each kind of window its own way (a panel's title bar may be
    // thinner): a framed window of the same kind first, else any framed one.
    QMargins any;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && !w->isMinimized() && framesItself(w))
            if (const QMargins m = borderBetween(w->frameGeometry(), w->geometry()); !m.isNull()) {
                if (w->windowType() == window->windowType())
                    return m;
                if (any.isNull())
                    any = m;
            }
    return any;
}

QRect frameOf(const QWidget* window)
{
    if (!window)
        return {};
    const QMargins border = frameBorderOf(window);
    const QRect content = window->geometry();
    // Put by its frame before the window system made it (Qt then places the frame there).
    if (window->property(kPosIsFrame).toBool() && ownBorderOf(window).isNull())
        return QRect(window->pos(), content.size().grownBy(border));
    // Put by its content before the window system made it: Qt keeps that place for the content,
    // and the border goes around it.
    if (!window->testAttribute(Qt::WA_WState_Created))
        if (const QVariant asked = window->property(kContentAskedAt); asked.isValid() && asked.toPoint() == content.topLeft())
            return content.marginsAdded(border);
    if (!ownBorderOf(window).isNull() || placedByContent(window, border))
        return content.marginsAdded(border);
    // Not framed yet, placed by Qt as a frame: where Qt puts the frame, as large as the content
    // and the border it will get.
    return QRect(window->pos(), content.size().grownBy(border));
}

void moveFrameTo(QWidget* window, const QPoint& frameTopLeft)
{
    if (!window)
        return;
    const QMargins border = frameBorderOf(window);
    const bool framed = window->testAttribute(Qt::WA_WState_Created) && !ownBorderOf(window).isNull();
    if (!framed && !placedByContent(window, border)) {
        if (!window->testAttribute(Qt::WA_WState_Created) && !border.isNull()) {
            // Not made yet, with the border it will get known: placed by its content, as the
            // window layer makes its windows. A place given for the frame is kept for the frame
            // only until the window is moved again: moved before the window manager has told Qt
            // the border, the window's content would go where its frame was meant to be.
            const QPoint content = frameTopLeft + QPoint(border.left(), border.top());
            window->setProperty(kPosIsFrame, QVariant());
            window->setProperty(kContentAskedAt, content);
            window->setGeometry(QRect(content, window->size()));
            return;
        }
        // Qt places the frame, with the border it knows of the window; one not made yet keeps
        // that place as its frame's when it is made, which frameOf must know.
        window->move(frameTopLeft);
        if (!window->testAttribute(Qt::WA_WState_Created))
            window->setProperty(kPosIsFrame, true);
        return;
    }
    // Moved once made, Qt places the content.
    window->setProperty(kPosIsFrame, QVariant());
    window->setProperty(kContentAskedAt, frameTopLeft + QPoint(border.left(), border.top()));
    // A move places the frame by the border Qt knows of the window: that may lag behind the
    // window's own (told but not yet in the widget's frame geometry), and is none before the
    // window manager has framed it (the title bar would then go above the place asked for).
    const QMargins known = borderBetween(window->frameGeometry(), window->geometry());
    window->move(frameTopLeft + QPoint(border.left() - known.left(), border.top() - known.top()));
}

void moveContentTo(QWidget* window, const QPoint& topLeft)
{
    const QMargins border = frameBorderOf(window);
    moveFrameTo(window, topLeft - QPoint(border.left(), border.top()));
}

namespace {
// A floating panel: kept above the document windows while the user works in them (a modal
// dialog or a notice above everything is not one; it goes away before the user works on).
bool keptAbove(const QWidget* w)
{
    if (const auto* ns = qobject_cast<const WindowNS*>(w))
        return ns->isPanel() && ns->level() == WindowNS::FloatingLevel;
    return (w->windowFlags() & Qt::WindowStaysOnTopHint) && !w->isModal();
}

void applyRule(QWidget* window, const QPoint& step)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!window || !window->isWindow() || screens.isEmpty())
        return;
    const Qt::WindowType own = window->windowType();
    if (own == Qt::Popup || own == Qt::ToolTip || own == Qt::Desktop || own == Qt::SplashScreen || own == Qt::Sheet)
        return;
    // Qt's own panels and alerts (open and save panels, messages, progress) come and go over the
    // window that asked, where Qt puts them on the screen.
    static const char* const standard[] = {"QMessageBox",  "QFileDialog",  "QProgressDialog",
                                           "QInputDialog", "QColorDialog", "QFontDialog",
                                           "QAbstractPrintDialog", "QPageSetupDialog"};
    if (std::any_of(std::begin(standard), std::end(standard), [&](const char* c) { return window->inherits(c); }))
        return;
    if (QLayout* l = window->layout())
        l->activate();
    Scene scene;
    for (QScreen* s : screens)
        scene.screens.append(s->availableGeometry());
    scene.pointer = QCursor::pos();
    // The window manager's frame is not known before the window is framed: it is taken to be
    // the one around the framed windows already up.
    const QMargins frameMargins = frameBorderOf(window);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible() || w->isMinimized())
            continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen)
            continue;
        // A window up but not framed yet reads its content's rectangle for its frame.
        const QRect f = frameOf(w);
        scene.windows.append(f);
        if (keptAbove(w))
            scene.floating.append(f);
    }
    const QRect client = window->geometry();
    Request request;
    request.frame = frameOf(window);
    QSize least = window->minimumSize();
    if (QLayout* l = window->layout())
        least = least.expandedTo(l->minimumSize());
    if (window->minimumSize() == window->maximumSize())
        least = client.size();
    request.minimum = least.boundedTo(client.size()).grownBy(frameMargins);
    request.step = step;
    request.floating = keptAbove(window);
    if (const auto* ns = qobject_cast<const WindowNS*>(window))
        request.aboveFloating = ns->level() > WindowNS::FloatingLevel;
    // A settings dialog of the program's own that its code does not place leaves the window
    // it was opened from in view.
    const bool settings = window->inherits("QDialog") && !window->testAttribute(Qt::WA_Moved);
    if (settings)
        if (QWidget* active = QApplication::activeWindow(); active && active != window && active->isVisible())
            request.worksOn = frameOf(active);
    if (QWidget* source = worksOnSource(window); source && source != window && source->isVisible())
        request.worksOn = frameOf(source);
    const QRect placed = place(request, scene);
    if (placed == request.frame)
        return;
    const QSize size = placed.marginsRemoved(frameMargins).size();
    if (size != client.size())
        window->resize(size);
    moveFrameTo(window, placed.topLeft());
}
} // namespace

void placeOnFirstShow(QWidget* window, const QPoint& step)
{
    if (!window || window->property("qvPlaced").toBool())
        return;
    window->setProperty("qvPlaced", true);
    applyRule(window, step);
}

void leaveInPlace(QWidget* window)
{
    if (window)
        window->setProperty("qvPlaced", true);
}

void placeAgain(QWidget* window, const QPoint& step)
{
    if (window && window->isVisible())
        applyRule(window, step);
}

void keepInsideScreen(QWidget* window)
{
    if (!window || !window->isVisible() || !window->isWindow())
        return;
    Scene scene;
    for (QScreen* s : QGuiApplication::screens())
        scene.screens.append(s->availableGeometry());
    const QMargins m = frameBorderOf(window);
    const QRect frame = frameOf(window);
    // The screen the window is on (not the pointer's: it is already up).
    scene.pointer = frame.center();
    const QRect area = screenFor(frame, scene);
    if (area.isEmpty() || area.contains(frame))
        return;
    const QRect fitted = fitInside(frame, area, window->minimumSize().grownBy(m));
    if (fitted.size() != frame.size())
        window->resize(fitted.marginsRemoved(m).size());
    moveFrameTo(window, fitted.topLeft());
}

QRect frameHungBelow(const QWidget* window, const QWidget* other)
{
    if (!window || !other)
        return {};
    const QRect otherFrame = frameOf(other);
    Scene scene;
    for (QScreen* s : QGuiApplication::screens())
        scene.screens.append(s->availableGeometry());
    scene.pointer = otherFrame.center();
    const QRect area = screenFor(otherFrame, scene);
    QSize least = window->minimumSize();
    if (QLayout* l = window->layout()) {
        l->activate();
        least = least.expandedTo(l->minimumSize());
    }
    return hungBelow(frameOf(window), least.grownBy(frameBorderOf(window)), otherFrame, area);
}

QRect submenuBeside(const QRect& submenu, const QRect& parent, const QList<QRect>& chain, const QRect& area)
{
    // Menus laid edge to edge may share a pixel or two of their borders.
    const auto covers = [&chain](const QRect& r) {
        for (const QRect& c : chain) {
            const QRect i = r.intersected(c);
            if (i.width() > 4 && i.height() > 4)
                return true;
        }
        return false;
    };
    if (!covers(submenu))
        return submenu;
    for (const int x : {parent.left() - submenu.width(), parent.right() + 1}) {
        const QRect r(QPoint(x, submenu.top()), submenu.size());
        if ((area.isEmpty() || area.contains(r)) && !covers(r))
            return r;
    }
    return submenu;
}

namespace {
// The shown menu whose highlighted item opens `menu`, or null.
QMenu* openingMenu(const QWidget* menu)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m != menu && m->isVisible())
            if (QAction* a = m->activeAction(); a && a->menu() == menu)
                return m;
    return nullptr;
}
} // namespace

void placeSubmenu(QWidget* menu)
{
    QMenu* parent = qobject_cast<QMenu*>(menu) ? openingMenu(menu) : nullptr;
    if (!parent)
        return;
    QList<QRect> chain;
    for (QMenu* m = parent; m && chain.size() < 32; m = openingMenu(m))
        chain.append(m->geometry());
    const QScreen* screen = parent->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect r = submenuBeside(menu->geometry(), parent->geometry(), chain, area);
    if (r != menu->geometry())
        menu->move(r.topLeft());
}

void placeDialogBeside(QWidget* dialog, const QWidget* window, int side)
{
    if (!dialog || !window)
        return;
    dialog->adjustSize();
    const QRect r = frameOf(window), d = frameOf(dialog);
    QPoint at(side == 2 ? r.left() - d.width() - 2 : r.right() + 1 + 2, r.top());
    if (const QScreen* screen = window->screen()) {
        const QRect a = screen->availableGeometry();
        at.setX(std::max(a.left(), std::min(at.x(), a.right() + 1 - d.width())));
        at.setY(std::max(a.top(), std::min(at.y(), a.bottom() + 1 - d.height())));
    }
    moveFrameTo(dialog, at);
    leaveInPlace(dialog);
}

} // namespace placementNS
