#pragma once
// The one place where the window layer's coordinates meet Qt's.
//
// The window layer keeps the Mac's geometry so that its formulas hold as written:
// * Screen coordinates: x to the right, y UP from the bottom edge of the main (primary) screen.
// * Window coordinates: y up from the bottom-left corner of the window's content area.
// * View coordinates: y up from the bottom of the view, unless the view is flipped (y down from
//   its top, like Qt); views may also carry a bounds origin and a scale (ViewNS).
// * Rectangles are origin + size as QRectF(x, y, w, h): in y-up spaces the origin is the
//   lower-left corner. Never use QRectF::top()/bottom() on y-up rectangles; use the helpers.
//
// Qt's own coordinates (widget-local and global, y down) only appear in the "Qt" functions.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QScreen;
class QWidget;

namespace geomNS {

// ---- screens ------------------------------------------------------------------------------
// Height of the main screen (0 without a screen); the pivot of every screen conversion.
double mainScreenHeight();
// A screen's whole frame and its visible frame (without panels and docks), in screen
// coordinates; empty rectangles for a null screen.
QRectF screenFrame(const QScreen* screen);
QRectF screenVisibleFrame(const QScreen* screen);
QScreen* mainScreen();
// The screen that holds most of the rectangle (screen coordinates); the main screen otherwise.
QScreen* screenForRect(const QRectF& screenRect);

// Global Qt coordinates (y down from the top of the virtual desktop) <-> screen coordinates.
QPointF screenFromGlobal(const QPointF& global);
QPointF globalFromScreen(const QPointF& screen);
QRectF screenRectFromGlobal(const QRectF& global);
QRectF globalRectFromScreen(const QRectF& screen);

// ---- views --------------------------------------------------------------------------------
// Whether a widget's coordinates run downwards. ViewNS answers for itself; any other widget
// answers by its dynamic property "isFlipped" (false when absent, as for an NSView).
bool isFlipped(const QWidget* view);
// Widget-local Qt coordinates <-> the view's own coordinates (flip, bounds origin, scale).
QPointF viewFromWidget(const QWidget* view, const QPointF& local);
QPointF widgetFromView(const QWidget* view, const QPointF& viewPoint);
QRectF viewRectFromWidget(const QWidget* view, const QRectF& local);
QRectF widgetRectFromView(const QWidget* view, const QRectF& viewRect);
// The view's bounds in its own coordinates.
QRectF bounds(const QWidget* view);
// The view's frame in its superview's coordinates (for a top-level widget: window coordinates).
QRectF frame(const QWidget* view);
void setFrame(QWidget* view, const QRectF& frameInSuperview);
void setFrameOrigin(QWidget* view, const QPointF& originInSuperview);
void setFrameSize(QWidget* view, const QSizeF& size);

// Converting between two views of the same window; a null view means window coordinates.
QPointF convertPoint(const QPointF& p, const QWidget* from, const QWidget* to);
QRectF convertRect(const QRectF& r, const QWidget* from, const QWidget* to);
// View <-> screen coordinates.
QPointF convertPointToScreen(const QWidget* view, const QPointF& p);
QPointF convertPointFromScreen(const QWidget* view, const QPointF& screenPoint);
QRectF convertRectToScreen(const QWidget* view, const QRectF& r);
QRectF convertRectFromScreen(const QWidget* view, const QRectF& screenRect);

// Window coordinates of a point given in Qt coordinates local to `widget` (any widget of the
// window), and back.
QPointF windowPointFromWidget(const QWidget* widget, const QPointF& local);
QPointF widgetPointFromWindow(const QWidget* widget, const QPointF& windowPoint);

// The mouse position in screen coordinates.
QPointF mouseLocation();

// Point-in-rectangle with every edge inside and negative sizes allowed.
bool pointInRect(const QPointF& p, const QRectF& r);
// The normalised span of a rectangle along each axis (min and max edges).
inline double minX(const QRectF& r) { return r.x() + (r.width() < 0 ? r.width() : 0); }
inline double maxX(const QRectF& r) { return r.x() + (r.width() > 0 ? r.width() : 0); }
inline double minY(const QRectF& r) { return r.y() + (r.height() < 0 ? r.height() : 0); }
inline double maxY(const QRectF& r) { return r.y() + (r.height() > 0 ? r.height() : 0); }

} // namespace geomNS
