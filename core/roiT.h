#pragma once
// Rectangles kept inside a limit (roiT) and, in addition, binned (roiBinT). Both correct themselves
// in the change hooks that the mouse tracking calls after every step of a drag: changed() fixes the
// horizontal extent, changeEnded() the vertical one.

#include "core/geometry.h"
#include "core/trackingRectT.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

// Keeps one axis of [origin, origin + size] inside [lo, hi] of the limit; a rectangle wholly
// outside collapses to zero extent at the nearer limit edge.
template <class T>
inline void roiClampAxis(T& origin, T& size, T limitOrigin, T limitSize) {
  const T lo = limitOrigin + std::min(limitSize, T(0));
  const T hi = limitOrigin + std::max(limitSize, T(0));
  const T right = origin + size;
  auto clamp = [&](T v) { return v > hi ? hi : (v < lo ? lo : v); };
  origin = clamp(origin);
  size = clamp(right) - origin;
}

template <class T>
class roiT : public virtual trackingRectT<T> {
 public:
  rectT<T> limit;  // the rectangle the ROI must stay inside; the owner sets it before a drag

  roiT() = default;

  // Moves the rectangle to `origin` with its size kept, stopped at the limit's edges (a rectangle
  // larger than the limit starts at its low edge and is cut to it), then corrects it as a drag step.
  void moveInside(const vec2<T>& origin) {
    auto axis = [](T want, T size, T limitOrigin, T limitSize) {
      const T lo = limitOrigin + std::min(limitSize, T(0));
      const T hi = limitOrigin + std::max(limitSize, T(0));
      const T low = want + std::min(size, T(0)), extent = size < T(0) ? T(-size) : size;
      const T placed = low + extent > hi ? hi - extent : low;
      return (placed < lo ? lo : placed) - std::min(size, T(0));
    };
    this->o = vec2<T>(axis(origin.x, this->s.x, limit.o.x, limit.s.x), axis(origin.y, this->s.y, limit.o.y, limit.s.y));
    this->changed();
    this->changeEnded();
  }

  void changed() override { roiClampAxis(this->o.x, this->s.x, limit.o.x, limit.s.x); }
  void changeEnded() override { roiClampAxis(this->o.y, this->s.y, limit.o.y, limit.s.y); }
  ~roiT() override {}
};

// A rectangle with binning factors (the step of each axis, in the rectangle's own units, so a
// rectangle in view points steps by the points of one binned pixel); 0 or less means no binning.
template <class T>
class rectBinT : public virtual rectT<T> {
 public:
  T binX = 0;
  T binY = 0;
  ~rectBinT() override {}
};

// `v` in whole steps of `bin`, cut toward zero. Floating values a rounding error below a whole
// step count as on it, so that a value already on a step stays there.
template <class T>
inline T roiWholeSteps(T v, T bin) {
  if constexpr (std::is_floating_point_v<T>)
    return std::trunc(v / bin + (v < T(0) ? T(-1e-9) : T(1e-9))) * bin;
  else
    return (v / bin) * bin;
}

// Origins step from the limit's low edge, sizes in whole steps; then the limit applies.
template <class T>
class roiBinT : public rectBinT<T>, public roiT<T> {
 public:
  roiBinT() = default;

  // The point in whole steps from the limit's low edges (where a grabbed edge may go).
  vec2<T> onStep(const vec2<T>& p) const {
    return vec2<T>(stepped(p.x, this->binX, lowX()), stepped(p.y, this->binY, lowY()));
  }

  // Binning along x, then the limit along x.
  void changed() override {
    if (this->binX > 0) {
      this->o.x = stepped(this->o.x, this->binX, lowX());
      this->s.x = roiWholeSteps(this->s.x, this->binX);
    }
    roiT<T>::changed();
  }
  // Binning along y, then the limit along y.
  void changeEnded() override {
    if (this->binY > 0) {
      this->o.y = stepped(this->o.y, this->binY, lowY());
      this->s.y = roiWholeSteps(this->s.y, this->binY);
    }
    roiT<T>::changeEnded();
  }
  ~roiBinT() override {}

 private:
  T lowX() const { return this->limit.o.x + std::min(this->limit.s.x, T(0)); }
  T lowY() const { return this->limit.o.y + std::min(this->limit.s.y, T(0)); }
  static T stepped(T v, T bin, T low) { return bin > T(0) ? low + roiWholeSteps(v - low, bin) : v; }
};
