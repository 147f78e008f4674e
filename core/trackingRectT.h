#pragma once
// trackingRectT: the rectangle that follows the mouse to move or resize itself. After each step of
// a drag it writes the new origin and size and calls changed() and then changeEnded(), so that
// subclasses (roiT, the layout and stage tracking rectangles) can correct it.
//
// Only the type stands here, below the classes that derive from it; the mouse tracking itself
// (hit test, edge dragging) grows here with the window code that drives it.

#include "geometry.h"

template <class T>
class trackingRectT : public virtual rectT<T> {
 public:
  trackingRectT() = default;
  ~trackingRectT() override {}
};
