#include "layout/LayoutElementDraw.h"

#include "layout/LayoutController.h"
#include "core/pref.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <numbers>

// ---- LayoutPath ---------------------------------------------------------------------------------

void LayoutPath::moveTo(const vec2<double>& p) {
  QVPathElement e;
  e.kind = 1;
  e.pt[0] = p;
  elements.push_back(e);
}

void LayoutPath::lineTo(const vec2<double>& p) {
  QVPathElement e;
  e.kind = 2;
  e.pt[0] = p;
  elements.push_back(e);
}

void LayoutPath::curveTo(const vec2<double>& c1, const vec2<double>& c2, const vec2<double>& end) {
  QVPathElement e;
  e.kind = 4;
  e.pt[0] = c1;
  e.pt[1] = c2;
  e.pt[2] = end;
  elements.push_back(e);
}

void LayoutPath::close() {
  QVPathElement e;
  e.kind = 5;
  elements.push_back(e);
}

namespace {

// Extremes of one axis of a cubic segment: the end values and the values where the derivative
// vanishes inside (0, 1).
void cubicExtremes(double p0, double p1, double p2, double p3, double* lo, double* hi) {
  *lo = std::min(*lo, std::min(p0, p3));
  *hi = std::max(*hi, std::max(p0, p3));
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  auto eval = [&](double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
  };
  auto consider = [&](double t) {
    if (t > 0 && t < 1) {
      const double v = eval(t);
      *lo = std::min(*lo, v);
      *hi = std::max(*hi, v);
    }
  };
  // Derivative / 3 = a t^2 + b t + c.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) consider(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double r = std::sqrt(disc);
  consider((-b + r) / (2 * a));
  consider((-b - r) / (2 * a));
}

}  // namespace

rectT<double> LayoutPath::bounds() const {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  vec2<double> current, start;
  bool any = false;
  auto include = [&](const vec2<double>& p) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
    any = true;
  };
  for (const QVPathElement& e : elements) {
    switch (e.kind) {
      case 1:
        current = start = e.pt[0];
        include(current);
        break;
      case 2:
        include(current);
        include(e.pt[0]);
        current = e.pt[0];
        break;
      case 4:
        include(current);
        cubicExtremes(current.x, e.pt[0].x, e.pt[1].x, e.pt[2].x, &x0, &x1);
        cubicExtremes(current.y, e.pt[0].y, e.pt[1].y, e.pt[2].y, &y0, &y1);
        current = e.pt[2];
        break;
      case 5: current = start; break;
      default: break;
    }
  }
  if (!any) return rectT<double>();
  return rectT<double>(x0, y0, x1 - x0, y1 - y0);
}

LayoutPath LayoutPath::oval(const rectT<double>& r) {
  // Four cubic quarter arcs, starting at the right-hand middle, as the platform's oval path does.
  const double k = 0.5522847498307936;
  const double cx = r.o.x + r.s.x / 2, cy = r.o.y + r.s.y / 2, rx = r.s.x / 2, ry = r.s.y / 2;
  LayoutPath p;
  p.moveTo({cx + rx, cy});
  p.curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  p.curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  p.curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  p.curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  p.close();
  return p;
}

LayoutPath LayoutPath::box(const rectT<double>& r) {
  LayoutPath p;
  p.moveTo({r.o.x, r.o.y});
  p.lineTo({r.o.x + r.s.x, r.o.y});
  p.lineTo({r.o.x + r.s.x, r.o.y + r.s.y});
  p.lineTo({r.o.x, r.o.y + r.s.y});
  p.close();
  return p;
}

LayoutPath LayoutPath::transformed(double sx, double sy, double tx, double ty) const {
  LayoutPath out = *this;
  for (QVPathElement& e : out.elements)
    for (vec2<double>& p : e.pt)
      if (e.kind != 5) p = vec2<double>(p.x * sx + tx, p.y * sy + ty);
  return out;
}

// ---- colours in preferences -------------------------------------------------------------------------

namespace {

// A colour preference holds the archived colour object (calibrated RGB components as text in
// "NSRGB"); a list of four numbers is accepted too.
std::optional<LayoutColor> colorFromValue(const QVariant& v) {
  QList<double> c;
  if (v.typeId() == QMetaType::QVariantMap) {
    const QVariant rgb = v.toMap().value(QStringLiteral("NSRGB"));
    const QString text = QString::fromLatin1(rgb.toByteArray()).remove(QChar(0));
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) c.append(part.toDouble());
  } else if (v.typeId() == QMetaType::QVariantList) {
    for (const QVariant& e : v.toList()) c.append(e.toDouble());
  }
  if (c.size() < 3) return std::nullopt;
  return LayoutColor{float(c[0]), float(c[1]), float(c[2]), c.size() > 3 ? float(c[3]) : 1.0f};
}

QVariant colorToValue(const LayoutColor& c) {
  QVariantMap m;
  m.insert(QStringLiteral("$classname"), QStringLiteral("NSColor"));
  m.insert(QStringLiteral("$classes"), QStringList{QStringLiteral("NSColor"), QStringLiteral("NSObject")});
  m.insert(QStringLiteral("NSColorSpace"), qint64(1));
  QByteArray rgb = QStringLiteral("%1 %2 %3 %4").arg(c.r).arg(c.g).arg(c.b).arg(c.a).toLatin1();
  rgb.append('\0');
  m.insert(QStringLiteral("NSRGB"), rgb);
  return m;
}

}  // namespace

// ---- LayoutElementDraw ------------------------------------------------------------------------------

LayoutElementDraw::LayoutElementDraw(LayoutController* layout) : LayoutElement(layout) {
  Pref width(QStringLiteral("layoutToolbarDrawLineThickness"));
  path_.lineWidth = std::max(0.1, width.valueWithDefault(1.0).toDouble());
  Pref color(QStringLiteral("layoutToolbarDrawColor"));
  const LayoutColor red{1, 0, 0, 1};
  color_ = colorFromValue(color.valueWithDefault(colorToValue(red)));
  if (!color_) color_ = red;
}

LayoutElementDraw::~LayoutElementDraw() = default;

LayoutPath LayoutElementDraw::finalPath(const rectT<double>& r) const {
  const rectT<double> b = path_.bounds();
  const double sx = std::fabs(b.s.x) > 0.001 ? std::fabs(r.s.x) / std::fabs(b.s.x) : 1.0;
  const double sy = std::fabs(b.s.y) > 0.001 ? std::fabs(r.s.y) / std::fabs(b.s.y) : 1.0;
  return path_.transformed(sx, sy, r.o.x - b.o.x * sx, r.o.y - b.o.y * sy);
}

void LayoutElementDraw::setupDestRect(const vec2<double>& offset) {
  rectT<double> b = path_.elements.size() < 2 ? rectT<double>() : path_.bounds();
  if (!(b.s.x > 0) || !std::isfinite(b.s.x)) {
    b.s.x = 2;
    b.o.x -= 1;
  }
  if (!(b.s.y > 0) || !std::isfinite(b.s.y)) {
    b.s.y = 2;
    b.o.y -= 1;
  }
  const double h = path_.lineWidth / 2;
  setDestRect(rectT<double>(b.o.x - h + offset.x, b.o.y - h + offset.y, b.s.x + 2 * h, b.s.y + 2 * h));
}

uint32_t LayoutElementDraw::addSelectionFlag(uint32_t flags) const {
  const uint32_t withDrawing = LayoutElement::addSelectionFlag(flags) | 2u;
  // The tool row's colour control tells the selected drawing's colour and opens on it.
  if (color_ && layout() && layout()->view()) layout()->view()->showToolbarColor(*color_);
  setToPref();
  return withDrawing;
}

void LayoutElementDraw::toolbarAction(const QString& id, const QVariant& value) {
  if (id == QLatin1String("color")) {
    if (const std::optional<LayoutColor> c = colorFromValue(value)) color_ = c;
  } else if (id == QLatin1String("lineThickness")) {
    // The toolbar's thickness field has stored its value there; it is taken as it is.
    path_.lineWidth = Pref(QStringLiteral("layoutToolbarDrawLineThickness")).doubleValue(0);
  }
}

void LayoutElementDraw::setToPref() const {
  Pref(QStringLiteral("layoutToolbarDrawLineThickness")).setValue(path_.lineWidth);
  if (color_) Pref(QStringLiteral("layoutToolbarDrawColor")).setValue(colorToValue(*color_));
}

void LayoutElementDraw::flattenRest(FlattenData& out) {
  if (pathFromOldArchive_) {
    // Unchanged since it was read from an old record: written back in that form.
    out.addFloat32(storedVersion_);
    out.addArchive(oldPathArchive_, false);
    out.addArchive(oldColorArchive_, false);
    return;
  }
  out.addFloat32(kClassVersion);
  out.addInt32(1);
  size_t n = 0;
  for (const QVPathElement& e : path_.elements)
    if (e.kind == 1 || e.kind == 2 || e.kind == 4 || e.kind == 5) ++n;
  out.addInt32(int32_t(n));
  for (const QVPathElement& e : path_.elements) {
    int points = 0;
    switch (e.kind) {
      case 1:
      case 2: points = 1; break;
      case 4: points = 3; break;
      case 5: points = 0; break;
      default: continue;
    }
    out.addUInt8(e.kind);
    for (int i = 0; i < points; ++i) {
      out.addFloat32(float(e.pt[i].x));
      out.addFloat32(float(e.pt[i].y));
    }
  }
  out.addFloat32(float(path_.lineWidth));
  // A drawing without a colour of its own is drawn in the foreground colour; it is stored as
  // opaque black rather than as a transparent zero colour that would make it vanish.
  const LayoutColor c = color_.value_or(LayoutColor{0, 0, 0, 1});
  out.addFloat32(c.r);
  out.addFloat32(c.g);
  out.addFloat32(c.b);
  out.addFloat32(c.a);
}

statusT LayoutElementDraw::deflattenRest(LayoutRecordCursor& cursor, QString*) {
  path_.elements.clear();
  pathFromOldArchive_ = false;
  oldPathArchive_.clear();
  oldColorArchive_.clear();
  const float V = cursor.readFloat32();
  if (double(V) < 2.9) {
    // Archived path and colour objects of the platform's drawing classes: kept as they are.
    storedVersion_ = V;
    oldPathArchive_ = deflatArchive(cursor, false);
    oldColorArchive_ = deflatArchive(cursor, false);
    pathFromOldArchive_ = true;
    color_ = colorFromValue(layoutUnarchive(oldColorArchive_));
    return 0;
  }
  storedVersion_ = kClassVersion;
  cursor.readInt32();  // path count, always 1
  const int32_t n = cursor.readInt32();
  vec2<double> current, start;
  for (int32_t i = 0; i < n && !cursor.overrun(); ++i) {
    const uint8_t kind = cursor.readUInt8();
    vec2<double> p[3];
    const int points = kind == 5 ? 0 : kind == 3 ? 2 : kind == 4 ? 3 : 1;
    for (int k = 0; k < points; ++k) {
      p[k].x = double(cursor.readFloat32());
      p[k].y = double(cursor.readFloat32());
    }
    switch (kind) {
      case 1:
        path_.moveTo(p[0]);
        current = start = p[0];
        break;
      case 2:
        path_.lineTo(p[0]);
        current = p[0];
        break;
      case 3: {
        // A quadratic curve (end point, control point) as the equivalent cubic.
        const vec2<double> e = p[0], q = p[1];
        path_.curveTo({current.x + 2.0 / 3 * (q.x - current.x), current.y + 2.0 / 3 * (q.y - current.y)},
                      {e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y)}, e);
        current = e;
        break;
      }
      case 4:
        path_.curveTo(p[0], p[1], p[2]);
        current = p[2];
        break;
      case 5:
        path_.close();
        current = start;
        break;
      default: break;  // unknown kinds are skipped
    }
  }
  path_.lineWidth = double(cursor.readFloat32());
  LayoutColor c;
  c.r = cursor.readFloat32();
  c.g = cursor.readFloat32();
  c.b = cursor.readFloat32();
  c.a = cursor.readFloat32();
  color_ = c;
  return 0;
}

// ---- LayoutElementLine ------------------------------------------------------------------------------

LayoutElementLine::LayoutElementLine(LayoutController* layout) : LayoutElementDraw(layout) {
  arrowAtStart_ = Pref(QStringLiteral("layoutToolbarArrowBeginingEnd")).getBool(false);
  arrowAtEnd_ = Pref(QStringLiteral("layoutToolbarArrowEndingEnd")).getBool(false);
  arrowAngleDeg_ = float(Pref(QStringLiteral("layoutToolbarArrowAngle")).valueWithDefault(25.0).toDouble());
  arrowSize_ = float(Pref(QStringLiteral("layoutToolbarArrowSize")).valueWithDefault(10.0).toDouble());
}

LayoutElementLine::~LayoutElementLine() = default;

std::array<vec2<double>, 2> LayoutElementLine::endPoints(const rectT<double>& r) const {
  const LayoutPath p = finalPath(r);
  std::array<vec2<double>, 2> out{};
  size_t k = 0;
  for (const QVPathElement& e : p.elements) {
    if (k >= 2) break;
    if (e.kind == 1 || e.kind == 2) out[k++] = e.pt[0];
    else if (e.kind == 4) out[k++] = e.pt[2];
  }
  return out;
}

bool LayoutElementLine::testPos(const vec2<double>& p, double margin) const {
  const auto ends = endPoints(destRect_);
  const double dx = ends[1].x - ends[0].x, dy = ends[1].y - ends[0].y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - ends[0].x) * dx + (p.y - ends[0].y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double fx = ends[0].x + t * dx, fy = ends[0].y + t * dy;
  return std::hypot(p.x - fx, p.y - fy) <= margin;
}

std::array<vec2<double>, 3> LayoutElementLine::arrowHead(const rectT<double>& r, int end) const {
  const std::array<vec2<double>, 2> e = endPoints(r);
  double theta = std::atan2(e[1].y - e[0].y, e[1].x - e[0].x);
  vec2<double> p = e[0];
  if (end != 0) {
    theta += std::numbers::pi;
    p = e[1];
  }
  const double a = double(arrowAngleDeg_) / 180.0 * std::numbers::pi * 0.5;
  const double L = double(arrowSize_);
  const double w = path_.lineWidth;
  const double k = std::min(w / 2 / std::tan(a), L - 0.5);
  const vec2<double> tip(p.x - k * std::cos(theta), p.y - k * std::sin(theta));
  return {tip, vec2<double>(tip.x + L * std::cos(theta + a), tip.y + L * std::sin(theta + a)),
          vec2<double>(tip.x + L * std::cos(theta - a), tip.y + L * std::sin(theta - a))};
}

int64_t LayoutElementLine::hoverCursorID(const vec2<double>& p) const {
  const std::array<vec2<double>, 2> e = endPoints(destRect_);
  if (std::hypot(p.x - e[0].x, p.y - e[0].y) <= 8 || std::hypot(p.x - e[1].x, p.y - e[1].y) <= 8) return 18006;
  if (distanceToSegment(p, e[0], e[1]) <= 8) return 8003;
  return 0;
}

void LayoutElementLine::lineMouseDown(const vec2<double>& p) {
  mouse0_ = p;
  pos0_ = endPoints(destRect_);
  auto d2 = [&](const vec2<double>& q) { return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y); };
  grabbedEnd_ = d2(pos0_[0]) <= 8 ? 0 : d2(pos0_[1]) <= 8 ? 1 : -1;
}

rectT<double> LayoutElementLine::lineMouseDragged(const vec2<double>& p) {
  const double m = std::max(double(arrowSize_), 20.0);
  auto grownBy = [m](const rectT<double>& r) { return rectT<double>(r.o.x - m, r.o.y - m, r.s.x + 2 * m, r.s.y + 2 * m); };
  const rectT<double> before = grownBy(destRect_);
  // The lock refuses the new rectangle; the path must not change without it either.
  if (gracePeriodForDizirezExpired()) return before;
  std::array<vec2<double>, 2> ends = pos0_;
  if (grabbedEnd_ == 0)
    ends[0] = p;
  else if (grabbedEnd_ == 1)
    ends[1] = p;
  else if (grabbedEnd_ == -1)
    ends = {pos0_[0] + (p - mouse0_), pos0_[1] + (p - mouse0_)};
  // The line is drawn fitted to its rectangle, which is its path's bounds grown by half the
  // line width (a flat side by a further point): the path gets the points that are drawn where
  // the ends were put, so the ungrabbed end stays and the line does not creep with each edit.
  const double h = path_.lineWidth / 2;
  auto axis = [h](double d0, double d1, double* u0, double* u1) {
    if (std::fabs(d1 - d0) > 2 * h + 0.001) {
      const double step = d1 > d0 ? h : -h;
      *u0 = d0 + step;
      *u1 = d1 - step;
    } else {
      *u0 = *u1 = (d0 + d1) / 2 + 1 + h;
    }
  };
  vec2<double> u0, u1;
  axis(ends[0].x, ends[1].x, &u0.x, &u1.x);
  axis(ends[0].y, ends[1].y, &u0.y, &u1.y);
  LayoutPath path = path_;
  path.elements.clear();
  path.moveTo(u0);
  path.lineTo(u1);
  setPath(path);
  setupDestRect();
  const rectT<double> after = grownBy(destRect_);
  const double x0 = std::min(before.o.x, after.o.x), y0 = std::min(before.o.y, after.o.y);
  const double x1 = std::max(before.o.x + before.s.x, after.o.x + after.s.x);
  const double y1 = std::max(before.o.y + before.s.y, after.o.y + after.s.y);
  return rectT<double>(x0, y0, x1 - x0, y1 - y0);
}

uint32_t LayoutElementLine::addSelectionFlag(uint32_t flags) const {
  return LayoutElementDraw::addSelectionFlag(flags) | 4u | (arrowAtStart_ || arrowAtEnd_ ? 8u : 0u);
}

void LayoutElementLine::toolbarAction(const QString& id, const QVariant& value) {
  if (id == QLatin1String("arrowSizeTE"))
    arrowSize_ = value.toFloat();
  else if (id == QLatin1String("arrowAngleTE"))
    arrowAngleDeg_ = value.toFloat();
  else if (id == QLatin1String("layoutToolbarArrowBeginingEnd"))
    arrowAtStart_ = Pref(id).getBool(false);
  else if (id == QLatin1String("layoutToolbarArrowEndingEnd"))
    arrowAtEnd_ = Pref(id).getBool(false);
  else
    LayoutElementDraw::toolbarAction(id, value);
}

void LayoutElementLine::setToPref() const {
  LayoutElementDraw::setToPref();
  Pref(QStringLiteral("layoutToolbarArrowBeginingEnd")).setValue(arrowAtStart_);
  Pref(QStringLiteral("layoutToolbarArrowEndingEnd")).setValue(arrowAtEnd_);
  Pref(QStringLiteral("layoutToolbarArrowAngle")).setValue(double(arrowAngleDeg_));
  Pref(QStringLiteral("layoutToolbarArrowSize")).setValue(double(arrowSize_));
}

void LayoutElementLine::flattenRest(FlattenData& out) {
  LayoutElementDraw::flattenRest(out);
  out.addFloat32(kClassVersion);
  out.addUInt8(arrowAtStart_ ? 1 : 0);
  out.addUInt8(arrowAtEnd_ ? 1 : 0);
  out.addFloat32(arrowAngleDeg_);
  out.addFloat32(arrowSize_);
}

statusT LayoutElementLine::deflattenRest(LayoutRecordCursor& cursor, QString* textSink) {
  const statusT st = LayoutElementDraw::deflattenRest(cursor, textSink);
  if (st != 0) return st;
  cursor.readFloat32();  // read the same whatever its version
  arrowAtStart_ = cursor.readUInt8() != 0;
  arrowAtEnd_ = cursor.readUInt8() != 0;
  arrowAngleDeg_ = cursor.readFloat32();
  arrowSize_ = cursor.readFloat32();
  return 0;
}
