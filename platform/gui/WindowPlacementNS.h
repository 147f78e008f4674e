#pragma once
// Where a window opens: the one rule every window of the program follows the first time it is
// shown (WindowNS applies it), kept apart from Qt so that it can be checked with rectangles.
//
// All rectangles here are Qt's global coordinates (x right, y down from the top of the virtual
// desktop) and whole frames, title bar and border included.
//
// The rule, in order:
// 1. The screen is the one that holds the pointer (else the one holding most of the window,
//    else the first); a window asked on another screen keeps its place relative to its screen.
// 2. The window keeps the place it asked for, unless that lands it exactly on a window already
//    up (the same top-left corner): then it steps down and right from the window it would
//    cover, as often as needed, starting again at the top-left of the screen when the step
//    runs out of room.
// 3. It never goes under a window kept above the others (a floating panel): it moves beside
//    the panel, or shrinks into the room beside it, whichever is nearest.
// 4. It lies inside the screen's available area: moved in, and shrunk (never below its
//    minimum) when it is larger; a window wholly off the screen goes to its top left corner.
// 5. A dialog leaves the window it works on in view where the screen has room beside it; a
//    window kept above the others covers none of the windows up where the screen has room.
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace placementNS {

struct Scene {
    QList<QRect> screens;  // the available area of each screen (without panels and docks)
    QPoint pointer;        // where the mouse is
    QList<QRect> windows;  // the frames of the windows already up, floating ones included
    QList<QRect> floating; // the frames of the windows kept above the others
};

struct Request {
    QRect frame;         // the frame the window asks for
    QSize minimum;       // the smallest frame its content allows
    QPoint step{24, 24}; // the cascade's step from a window it would land on
    QRect worksOn = QRect(); // a dialog's window, kept in view when there is room (else empty)
    bool floating = false;   // the window is kept above the others
    bool aboveFloating = false; // a modal panel, above the floating ones: nothing covers it
};

// Two frames with the same top-left corner (within a pixel or two): one hides the other.
bool landsOn(const QRect& a, const QRect& b);
// The available area the window goes to (rule 1); an empty rectangle without screens.
QRect screenFor(const QRect& frame, const Scene& scene);
// `frame` moved inside `area`, shrunk to it first where it is larger (never below `minimum`).
QRect fitInside(const QRect& frame, const QRect& area, const QSize& minimum);
// The frame the window opens with.
QRect place(const Request& request, const Scene& scene);

// Applies the rule to a top-level window about to be shown for the first time, from the
// screens and windows up now (a dialog that is not a WindowNS keeps the active window in view).
// Later shows leave it where it is.
void placeOnFirstShow(QWidget* window, const QPoint& step = QPoint(24, 24));
// A window its code places itself, exactly where it must be (a cover over a whole screen): the
// rule leaves it there when it first shows.
void leaveInPlace(QWidget* window);
// A result window that comes from `source` (the average of an A/D window's sweeps): when it
// first shows it leaves its source in view, as a dialog does the window it works on, where the
// screen has room beside it. The source is held weakly; null forgets it.
void setWorksOn(QWidget* window, QWidget* source);
// Where a window hung below another goes (a correlation window below its data window): the top
// left of its frame at the bottom left of the other's, its height shrunk to the room left below
// it in `area`, never below `minimum`; where even that finds no room below, beside the other
// (right, else left, their tops even) and shrunk to the area; else below, moved up inside it.
QRect hungBelow(const QRect& frame, const QSize& minimum, const QRect& other, const QRect& area);
// The frame (global coordinates) a window up now takes hung below `other` (a window up too) by
// that rule, on the screen `other` is on.
QRect frameHungBelow(const QWidget* window, const QWidget* other);
// The rule applied again to a window up now (a panel that grew with its content).
void placeAgain(QWidget* window, const QPoint& step = QPoint(24, 24));
// A window up now that grew past the available area of its screen: moved back inside it, and
// shrunk as far as its minimum allows.
void keepInsideScreen(QWidget* window);

// The border the window system draws around the window (title bar included): its own once the
// window manager has framed it; before that, the border of the framed windows already up (one
// window manager frames them alike); none without a window manager or for a frameless window.
QMargins frameBorderOf(const QWidget* window);
// The window's frame (title bar included) as it is on the screen once the window is framed, or
// where it will be: the content and the border it will get, at the place Qt or the content's
// place gives it.
QRect frameOf(const QWidget* window);
// Puts the window's frame (title bar included) with its top-left corner at `frameTopLeft`. A
// window made by the window system but not framed yet, or not made yet while the border it will
// get is known, is placed by its content, below and right of that corner by that border: moved as
// if it had none, its title bar would go above the place asked for (off the screen at its top
// edge).
void moveFrameTo(QWidget* window, const QPoint& frameTopLeft);
// The property that holds where the window's content was last put by moveFrameTo, or by the
// window layer as it made the window (a QPoint): the place it asked of the window system.
inline constexpr const char* kContentAskedAt = "qvContentAskedAt";
// Puts the window's content area (inside the border) with its top-left corner at `topLeft`.
void moveContentTo(QWidget* window, const QPoint& topLeft);
// Puts `dialog` beside `window`, so that what it works on stays in view: right of it (side 0) or
// left of it (side 2), 2 points off its edge, their tops even, kept on the window's screen; the
// placement of first shows leaves it there.
void placeDialogBeside(QWidget* dialog, const QWidget* window, int side);

// Where a submenu opens: beside its parent menu without covering the menus that led to it. Qt
// tries the right of every level first, so a submenu after one that turned left at the screen's
// edge would lie over the first menu; it turns left too (or right, whichever is free and inside
// the area). `chain` holds the parent and the menus before it. The submenu's own rectangle when
// it covers none of them, or when no side is free.
QRect submenuBeside(const QRect& submenu, const QRect& parent, const QList<QRect>& chain, const QRect& area);
// Moves a popup menu as it shows, when it is a submenu that would cover the menus leading to it.
void placeSubmenu(QWidget* menu);

} // namespace placementNS
