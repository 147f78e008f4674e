#include "ephys/data/view/EventMarksView.h"

#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

QColor colorOf(const RGBColor& c, double alpha) {
  return QColor::fromRgbF(float(c.red / 65535.0), float(c.green / 65535.0), float(c.blue / 65535.0), float(alpha));
}

QPainterPath outlinePath(const EventMarkShape& shape, double x) {
  QPainterPath path;
  const auto pts = shape.outline();
  path.moveTo(x + pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) path.lineTo(x + pts[i].x, pts[i].y);
  path.closeSubpath();
  return path;
}

size_t kindIndex(uint64_t kind) { return size_t(std::min<uint64_t>(kind, 65535)); }

}  // namespace

void drawOneMark(QPainter* painter, const EventMarkShape& shape, bool selected, double t) {
  const double x = shape.xOf(t);
  painter->fillPath(outlinePath(shape, x), painter->brush());
  if (!selected) return;
  for (const auto& p : shape.outline()) painter->drawEllipse(QPointF(x + p.x, p.y), 3.5, 3.5);
}

void drawEventMarks(QPainter* painter, const ElOp::EventMarks* marks, const rectT<double>& rect, double t0, double t1) {
  if (!marks) return;
  painter->save();
  const double left = rect.o.x + std::min(rect.s.x, 0.0), top = rect.o.y + std::min(rect.s.y, 0.0);
  painter->setClipRect(QRectF(left, top, std::fabs(rect.s.x), std::fabs(rect.s.y)));
  painter->setPen(Qt::NoPen);
  const EventMarkShape shape = eventMarkShape(rect, t0, t1);
  int maxKind = 0;
  for (int64_t i = 0; i < marks->count(); ++i) maxKind = std::max<int>(maxKind, int(kindIndex(marks->at(i)->kind)));
  const std::vector<RGBColor> colors = markColors(maxKind);
  const std::vector<double> times = commentMarkTimes(marks);
  const int hover = marks->mouseMovedIndex;
  for (size_t i = 0; i < times.size(); ++i) {
    if (marks->mouseMovedInComment && hover == int(i)) continue;
    painter->setBrush(colorOf(colors[0], 1));
    drawOneMark(painter, shape, false, times[i]);
  }
  for (int64_t i = 0; i < marks->count(); ++i) {
    if (!marks->mouseMovedInComment && hover == int(i)) continue;
    const ElOp::EventMark* m = marks->at(i);
    painter->setBrush(colorOf(colors[kindIndex(m->kind)], m->skip ? 0.3 : 1));
    drawOneMark(painter, shape, false, m->time);
  }
  if (hover >= 0) {
    double t = 0;
    RGBColor c{};
    bool found = false;
    if (marks->mouseMovedInComment && size_t(hover) < times.size()) {
      t = times[size_t(hover)];
      c = colors[0];
      found = true;
    } else if (!marks->mouseMovedInComment && hover < marks->count()) {
      t = marks->at(hover)->time;
      c = colors[kindIndex(marks->at(hover)->kind)];
      found = true;
    }
    if (found) {
      auto bright = [](uint16_t v) { return std::min(1.0, v * 1.5 / 65535.0); };
      const QColor b = QColor::fromRgbF(float(bright(c.red)), float(bright(c.green)), float(bright(c.blue)), 1.0f);
      painter->setBrush(b);
      painter->setPen(QPen(b.darker(150), 1));
      drawOneMark(painter, shape, false, t);
      painter->setBrush(Qt::NoBrush);
      drawOneMark(painter, shape, true, t);
    }
  }
  painter->restore();
}

void markContextMenu(QMenu* menu) {
  menu->clear();
  QAction* color = menu->addAction(kMarkColorMenuTitle);
  color->setData(kMarkColorMenuTag);
  QObject::connect(color, &QAction::triggered, [] { runMarkMenuCommand(kMarkColorMenuTag); });
}

bool runMarkMenuCommand(int tag) {
  return markMenuCommand(tag, [](RGBColor* c) {
    const QColor chosen = QColorDialog::getColor(colorOf(*c, 1), nullptr, kMarkColorMenuTitle);
    if (!chosen.isValid()) return false;  // Cancel
    *c = RGBColor{uint16_t(chosen.red() * 257), uint16_t(chosen.green() * 257), uint16_t(chosen.blue() * 257)};
    return true;
  });
}
