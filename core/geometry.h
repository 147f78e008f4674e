#pragma once
// Geometry value types: points and sizes (vec2, vec3), rectangles of an origin and a size with
// change hooks (rectT), and lines of a point and a direction (lineT_, lineT).
//
// A size component may be negative: the rectangle then extends from the origin towards smaller
// coordinates, so along each axis it spans o + min(s, 0) to o + max(s, 0).

#include <algorithm>
#include <cmath>
#include <cstdint>

template <class T>
struct vec2 {
  T x{};
  T y{};

  constexpr vec2() = default;
  constexpr vec2(T x_, T y_) : x(x_), y(y_) {}

  constexpr vec2 operator+(const vec2& o) const { return vec2(x + o.x, y + o.y); }
  constexpr vec2 operator-(const vec2& o) const { return vec2(x - o.x, y - o.y); }
  constexpr bool operator==(const vec2& o) const { return x == o.x && y == o.y; }
};

template <class T>
struct vec3 {
  T x{};
  T y{};
  T z{};

  constexpr vec3() = default;
  constexpr vec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

  constexpr bool operator==(const vec3& o) const { return x == o.x && y == o.y && z == o.z; }
};

// A rectangle of an origin and a size. The mouse-tracking rectangle of the window layer calls
// changed() and then changeEnded() after each step of a drag, once it has written the new origin
// and size, so that a subclass can correct the result before anybody draws it.
template <class T>
class rectT {
 public:
  vec2<T> o;  // origin
  vec2<T> s;  // size; a negative component extends towards smaller coordinates

  rectT() = default;
  rectT(T x, T y, T w, T h) : o(x, y), s(w, h) {}
  rectT(const vec2<T>& origin, const vec2<T>& size) : o(origin), s(size) {}
  rectT(const rectT&) = default;
  rectT& operator=(const rectT&) = default;
  virtual ~rectT() {}

  // Change hooks, empty here.
  virtual void changed() {}
  virtual void changeEnded() {}

  // The span along each axis, whatever the sign of the size.
  T minX() const { return o.x + std::min(s.x, T(0)); }
  T maxX() const { return o.x + std::max(s.x, T(0)); }
  T minY() const { return o.y + std::min(s.y, T(0)); }
  T maxY() const { return o.y + std::max(s.y, T(0)); }

  bool sameAs(const rectT& r) const { return o == r.o && s == r.s; }

  // Moves one vertical edge of a rectangle of non-negative width to x: at or right of the left
  // edge the width becomes x - left edge; else the origin moves to x and the right edge stays.
  // Then changed() runs. A NaN x leaves the rectangle as it is (the hook still runs).
  void extendToX(double x) {
    if (!std::isnan(x)) {
      if (x >= double(o.x)) {
        s.x = T(x - double(o.x));
      } else {
        const double right = double(o.x) + double(s.x);
        o.x = T(x);
        s.x = T(right - x);
      }
    }
    changed();
  }

  // Puts the left edge at x and keeps the right edge (origin x plus the width when that is
  // positive): the width becomes right - x, then changed() runs, then the origin moves to x
  // and changed() runs again. An x right of the right edge keeps the left edge and becomes the
  // right edge (width x - left edge), and changed() runs three times, as a drag that turns
  // the rectangle over reports it. The width never becomes negative. A NaN x changes nothing
  // (the hook still runs).
  void moveLeftEdgeTo(double x) {
    if (std::isnan(x)) {
      changed();
      return;
    }
    const double right = double(o.x) + std::max(double(s.x), 0.0);
    if (x <= right) {
      s.x = T(right - x);
      changed();
      o.x = T(x);
      changed();
      return;
    }
    const double left = double(o.x) + std::min(double(s.x), 0.0);
    o.x = T(left);
    s.x = T(x - left);
    changed();
    changed();
    changed();
  }
};

// The two rectangles most code uses are compiled once, in core/geometry.cpp, for code that is not
// optimised: a batch that made one compiled its virtual members again (see core/arrayT.h).
#ifndef __OPTIMIZE__
extern template class rectT<int>;
extern template class rectT<double>;
#endif

// The normalised rectangle of two corner points.
template <class T>
class rectByXsYsT : public rectT<T> {
 public:
  rectByXsYsT(const vec2<T>& a, const vec2<T>& b) {
    this->o = vec2<T>(std::min(a.x, b.x), std::min(a.y, b.y));
    this->s = vec2<T>(a.x > b.x ? a.x - b.x : b.x - a.x, a.y > b.y ? a.y - b.y : b.y - a.y);
  }
  ~rectByXsYsT() override {}
};

// A line through `point` with direction `dir`; for a segment, the start and end - start.
template <class T>
class lineT_ {
 public:
  vec2<T> point;
  vec2<T> dir;

  lineT_() = default;
  // The segment from start to end.
  lineT_(const vec2<T>& start, const vec2<T>& end) : point(start), dir(end - start) {}
  lineT_(const lineT_&) = default;
  lineT_& operator=(const lineT_&) = default;
  virtual ~lineT_() {}

  virtual void clear() {
    point = vec2<T>();
    dir = vec2<T>();
  }
  virtual vec2<T> direction() const { return dir; }

  // Foot of the perpendicular from q onto the (unbounded) line. A direction component of magnitude
  // at most 1e-37 counts as zero, and a slope beyond 1e37 as vertical.
  vec2<T> foot(const vec2<T>& q) const {
    const vec2<double> f = footD(q);
    return vec2<T>(T(f.x), T(f.y));
  }
  // Perpendicular distance from q to the (unbounded) line.
  double distance(const vec2<T>& q) const {
    const vec2<double> f = footD(q);
    return std::hypot(double(q.x) - f.x, double(q.y) - f.y);
  }

 private:
  vec2<double> footD(const vec2<T>& q) const {
    const double px = double(point.x), py = double(point.y);
    const double dx = double(dir.x), dy = double(dir.y);
    const double qx = double(q.x), qy = double(q.y);
    const bool zx = std::fabs(dx) <= 1e-37, zy = std::fabs(dy) <= 1e-37;
    if (zx && zy) return vec2<double>(px, py);  // a point, not a line
    if (zx || std::fabs(dy / dx) > 1e37) return vec2<double>(px, qy);  // vertical
    if (zy) return vec2<double>(qx, py);  // horizontal
    const double t = ((qx - px) * dx + (qy - py) * dy) / (dx * dx + dy * dy);
    return vec2<double>(px + t * dx, py + t * dy);
  }
};

// A line with two values of the analysis that builds it (zero until that analysis sets them).
template <class T>
class lineT : public lineT_<T> {
 public:
  double userValue[2] = {0.0, 0.0};

  lineT() = default;
  lineT(const vec2<T>& start, const vec2<T>& end) : lineT_<T>(start, end) {}

  // Least-squares line through a point set given by its running sums (count n, sum x, sum y,
  // sum x², sum y², sum xy): point (0, intercept), direction (1, slope). `rmsDeviation`, when
  // given, receives the root-mean-square residual. n == 0 or a zero denominator n·Σx² − (Σx)²
  // gives the zeroed line and deviation 0.
  lineT(double n, double sx, double sy, double sxx, double syy, double sxy, double* rmsDeviation = nullptr) {
    if (rmsDeviation) *rmsDeviation = 0.0;
    const double den = n * sxx - sx * sx;
    if (n == 0 || den == 0) return;
    const double num = n * sxy - sx * sy;
    double slope;
    if (std::fabs(den) <= 1e-37) {
      // A denominator lost in rounding: a steep line rather than an overflow.
      slope = num == 0 ? 0.0 : ((num < 0) != (den < 0) ? -1e30 : 1e30);
    } else {
      slope = num / den;
    }
    const double intercept = (sy - slope * sx) / n;
    this->point = vec2<T>(T(0), T(intercept));
    this->dir = vec2<T>(T(1), T(slope));
    if (rmsDeviation) {
      // Σ(y − a − b·x)² expanded in the sums.
      const double a = intercept, b = slope;
      double ss = syy - 2 * a * sy - 2 * b * sxy + n * a * a + 2 * a * b * sx + b * b * sxx;
      if (!(ss > 0)) ss = 0;  // rounding may leave a tiny negative remainder
      *rmsDeviation = std::sqrt(ss / n);
    }
  }

  void clear() override {
    lineT_<T>::clear();
    userValue[0] = userValue[1] = 0.0;
  }
};

// Distance of a point from the segment a–b: the perpendicular distance when the foot of the
// perpendicular lies within the segment, else the distance to the nearer end.
double distanceToSegment(const vec2<double>& point, const vec2<double>& a, const vec2<double>& b);
