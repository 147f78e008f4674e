#pragma once
// What every view of the window layer answers, for any widget: its frame on the screen, a
// rectangle measured down from its top, images and pasteboard copies of it, enabling in the
// classic hilite sense (a hilited control is inactive), forced redraws, the scale of its
// coordinate system, lookup of a subview by tag and the position of the mouse.
//
// Coordinates are the window layer's (GeometryNS.h): y up unless the view is flipped. The
// conversions between view, window and screen coordinates themselves are geomNS's; events
// answer locationInView, isLocationInView and keyChar themselves (EventNS.h).
// Main thread only.

#include <cstdint>

#include "platform/gui/ImageNS.h"
#include "core/geometry.h"

class QWidget;

// The view's bounds converted to the screen (the empty rectangle when it has no window).
rectT<double> frameInScreen(QWidget* view);
// The rectangle measured down from the top of the view's bounds: origin x = r.x + min(w, 0),
// origin y = (bounds top) - (r.y + max(h, 0)); the size is kept.
rectT<double> flippedRect(QWidget* view, const rectT<double>& r);

// Images of the view: vector (PDF), bitmap, or the vector one with the bitmap as fallback.
ImageNS makeNSImageAsPDF(QWidget* view);
ImageNS makeNSImageAsBitmap(QWidget* view);
ImageNS makeNSImage(QWidget* view);
// Clears the general pasteboard and writes the view's pasteboard writers, or its image when it
// has none (nothing when there is no image either).
void copyImage(QWidget* view);

// Hilite = inactive. Views that are not controls (containers, custom views) cannot be enabled
// and are left as they are. Each returns the view.
QWidget* hilite(QWidget* view, bool on);
QWidget* setHilite(QWidget* view, bool on);
QWidget* hiliteWithSubviews(QWidget* view, bool on);

// Redraws: mark for redisplay; draw now.
void setNeedsDisplay(QWidget* view);
void immediateUpdate(QWidget* view);
void immediateDisplay(QWidget* view);
void immediateDisplayIfNeeded(QWidget* view);

// The size of one view unit in window units, and setting it (custom views only; other views
// keep a scale of 1).
vec2<double> scale(QWidget* view);
void resetScaling(QWidget* view);
void setScaleWithoutUpdateDisplay(QWidget* view, vec2<double> s);
void setScale(QWidget* view, vec2<double> s);

// The first view below `view` (not itself) with the tag, depth first; null when none.
QWidget* findTag(QWidget* view, int64_t tag);

// The mouse position in the view's coordinates.
vec2<double> mousePos(QWidget* view);
// Whether the mouse lies in the bounds (edges included); false for a hidden view.
bool isMouseIn(QWidget* view);
// The part of the bounds that is not scrolled away or clipped by ancestors.
rectT<double> visibleRect_(QWidget* view);
bool isMouseInVisibleRect(QWidget* view);
