#include "core/geometry.h"

namespace {
double pointDistance(const vec2<double>& p, const vec2<double>& q) { return std::hypot(p.x - q.x, p.y - q.y); }
bool between(double v, double e1, double e2) { return e1 <= e2 ? (v >= e1 && v <= e2) : (v >= e2 && v <= e1); }
}  // namespace

double distanceToSegment(const vec2<double>& point, const vec2<double>& a, const vec2<double>& b) {
  const lineT_<double> line(a, b);
  if (a.x == b.x) {
    // Vertical, or a single point: the x test below would never hold.
    if (between(point.y, a.y, b.y)) return line.distance(point);
    return std::min(pointDistance(point, a), pointDistance(point, b));
  }
  const vec2<double> f = line.foot(point);
  if (between(f.x, a.x, b.x)) return line.distance(point);
  return std::min(pointDistance(point, a), pointDistance(point, b));
}

// Declared in core/geometry.h.
template class rectT<int>;
template class rectT<double>;
