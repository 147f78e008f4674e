#pragma once
// trackingRectT: the rectangle that follows the mouse to move or resize itself. A hit test
// decides whether a mouse-down moves the whole rectangle (1), drags one edge (2) or a corner (3);
// edge drags move the grabbed edges to the mouse, turning the rectangle over when the mouse
// passes the opposite edge, and with `onlyApex` keep the aspect ratio. After each change of the
// horizontal extent changed() runs, after each change of the vertical extent changeEnded(), so
// that subclasses (roiT, the layout and stage tracking rectangles) can correct the result.
//
// The views move the whole rectangle themselves.

#include "core/geometry.h"

#include <cmath>

template <class T>
class trackingRectT : public virtual rectT<T> {
 public:
  trackingRectT() = default;
  ~trackingRectT() override {}

  int32_t lf = 0;  // left edge (smaller x) grabbed
  int32_t tp = 0;  // edge at the smaller y grabbed
  int32_t rt = 0;  // right edge grabbed
  int32_t bm = 0;  // edge at the larger y grabbed
  bool onlyApex = false;

  // Phase 0: hit test with tolerance t; 0 missed, 1 inside, 2 an edge, 3 a corner. Any other
  // phase starts a new rectangle at p (answer 3) whose larger-x and larger-y edges follow.
  virtual int trackMouse(vec2<double>& p, int phase, double t) {
    rectT<T>& r = *this;
    if (phase != 0) {
      r.o = vec2<T>(T(p.x), T(p.y));
      r.changed();
      r.changeEnded();
      r.s = vec2<T>(T(1), T(1));
      r.changed();
      r.changeEnded();
      lf = tp = 0;
      rt = bm = 1;
      return 3;
    }
    lf = tp = rt = bm = 0;
    const double ox = double(r.o.x) - t, oy = double(r.o.y) - t;
    const double gx = double(r.s.x) + 2 * t, gy = double(r.s.y) + 2 * t;
    if (p.x < ox + std::min(gx, 0.0) || p.x > ox + std::max(gx, 0.0) || p.y < oy + std::min(gy, 0.0) ||
        p.y > oy + std::max(gy, 0.0))
      return 0;
    const double left = double(r.minX()), right = double(r.maxX());
    const double low = double(r.minY()), high = double(r.maxY());
    if (std::min(double(r.s.x), double(r.s.y)) <= 3 * t && p.x >= left && p.x <= right && p.y >= low && p.y <= high)
      return 1;
    lf = std::abs(left - p.x) <= t;
    tp = std::abs(low - p.y) <= t;
    rt = std::abs(right - p.x) <= t;
    bm = std::abs(high - p.y) <= t;
    const int n = lf + tp + rt + bm;
    if (n == 0)
      return 1;
    if (n >= 2)
      return 3;
    if (!onlyApex)
      return 2;
    if (tp || bm)
      (std::abs(right - p.x) <= std::abs(left - p.x) ? rt : lf) = 1;
    else
      (std::abs(high - p.y) <= std::abs(low - p.y) ? bm : tp) = 1;
    return 3;
  }

  // The y twin of rectT::moveLeftEdgeTo: puts the smaller-y edge at y and keeps the other one;
  // a y beyond it keeps the smaller-y edge and reaches to y (changeEnded() three times).
  void moveTopEdgeTo(double y) {
    rectT<T>& r = *this;
    if (std::isnan(y)) {
      r.changeEnded();
      return;
    }
    const double high = double(r.o.y) + std::max(double(r.s.y), 0.0);
    if (y <= high) {
      r.s.y = T(high - y);
      r.changeEnded();
      r.o.y = T(y);
      r.changeEnded();
      return;
    }
    const double low = double(r.o.y) + std::min(double(r.s.y), 0.0);
    r.o.y = T(low);
    r.s.y = T(y - low);
    r.changeEnded();
    r.changeEnded();
    r.changeEnded();
  }

  // Moves the grabbed edges to p; with onlyApex the height follows the width by the aspect
  // ratio a (a.x : a.y).
  void dragEdges(vec2<double>& p, vec2<double>& a) {
    rectT<T>& r = *this;
    if (lf) {
      if (p.x > double(r.maxX())) {
        lf = 0;
        rt = 1;
      }
      r.moveLeftEdgeTo(p.x);
    } else if (rt) {
      if (p.x < double(r.minX())) {
        rt = 0;
        lf = 1;
      }
      const double left = double(r.minX());
      if (p.x >= left) {
        r.s.x = T(p.x - left);
        r.changed();
      } else {
        r.moveLeftEdgeTo(p.x);
      }
      r.changed();
    }
    // A zero aspect component would make the kept height infinite: the height is then left alone.
    const bool aspectOk = a.x != 0 && a.y != 0 && std::isfinite(a.x / a.y);
    const double ha = aspectOk ? std::abs(double(r.s.x)) * a.y / a.x : std::abs(double(r.s.y));
    auto widthFromHeight = [&] {
      r.s.x = T(std::abs(double(r.s.y)) * (aspectOk ? a.x / a.y : 1.0));
      r.changed();
    };
    if (tp) {
      if (p.y > double(r.maxY())) {
        tp = 0;
        bm = 1;
      }
      moveTopEdgeTo(p.y);
      if (onlyApex) {
        if (lf || rt) {
          moveTopEdgeTo(double(r.maxY()) - ha);
        } else {
          widthFromHeight();
        }
      }
    } else if (bm) {
      if (p.y < double(r.minY())) {
        bm = 0;
        tp = 1;
      }
      const double low = double(r.minY());
      if (p.y >= low) {
        r.s.y = T(p.y - low);
        r.changeEnded();
      } else {
        moveTopEdgeTo(p.y);
      }
      r.changeEnded();
      if (onlyApex) {
        if (lf || rt) {
          r.s.y = T(ha);
          r.changeEnded();
        } else {
          widthFromHeight();
        }
      }
    } else if (onlyApex) {
      r.s.y = T(ha);
      r.changeEnded();
    }
  }
};
