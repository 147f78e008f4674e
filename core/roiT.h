#pragma once
// Rectangles kept inside a limit (roiT) and, in addition, binned (roiBinT). Both correct themselves
// in the change hooks that the mouse tracking calls after every step of a drag: changed() fixes the
// horizontal extent, changeEnded() the vertical one.

#include "core/geometry.h"
#include "core/trackingRectT.h"

#include <cstdint>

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

  void changed() override { roiClampAxis(this->o.x, this->s.x, limit.o.x, limit.s.x); }
  void changeEnded() override { roiClampAxis(this->o.y, this->s.y, limit.o.y, limit.s.y); }
  ~roiT() override {}
};

// A rectangle with binning factors; 0 or less means no binning.
template <class T>
class rectBinT : public virtual rectT<T> {
 public:
  int32_t binX = 0;
  int32_t binY = 0;
  ~rectBinT() override {}
};

template <class T>
class roiBinT : public rectBinT<T>, public roiT<T> {
 public:
  roiBinT() = default;

  // Binning along x, then the limit along x.
  void changed() override {
    if (this->binX > 0) {
      this->o.x = (this->o.x / T(this->binX)) * T(this->binX);
      this->s.x = (this->s.x / T(this->binX)) * T(this->binX);
    }
    roiT<T>::changed();
  }
  // Binning along y, then the limit along y.
  void changeEnded() override {
    if (this->binY > 0) {
      this->o.y = (this->o.y / T(this->binY)) * T(this->binY);
      this->s.y = (this->s.y / T(this->binY)) * T(this->binY);
    }
    roiT<T>::changeEnded();
  }
  ~roiBinT() override {}
};
