#include "ephys/data/view/AdPeakMarksView.h"

#include <QBitmap>
#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

QBrush patternBrush(const std::array<uint8_t, 8>& rows, const QColor& color) {
  QImage cell(8, 8, QImage::Format_ARGB32);
  cell.fill(Qt::transparent);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (rows[size_t(y)] & (0x80 >> x)) cell.setPixelColor(x, y, color);
  return QBrush(cell);
}

}  // namespace

QColor adPeakColor(const RGB16* c, double alpha) {
  if (!c) return QColor::fromRgbF(0, 0, 0, float(alpha));
  return QColor::fromRgbF(float(c->red / 65535.0), float(c->green / 65535.0), float(c->blue / 65535.0), float(alpha));
}

void drawPeakMarks(QPainter* painter, AdPeak::Peak& p, const rectT<double>& frame, const AdPeakMarkStyle& style,
                   bool drawWindows, bool drawResults, bool reevaluate) {
  const std::vector<AdPeakMarkItem> items = adPeakMarkItems(p, frame, drawWindows, drawResults, reevaluate);
  if (items.empty()) return;
  painter->save();
  const QRectF clip(frame.o.x + std::min(frame.s.x, 0.0), frame.o.y + std::min(frame.s.y, 0.0), std::fabs(frame.s.x),
                    std::fabs(frame.s.y));
  painter->setClipRect(clip);
  const QColor peak = adPeakColor(p.peakColor, 0.3), base = adPeakColor(p.baseColor, 0.3);
  QColor fit = style.fitColor;
  fit.setAlphaF(0.3f);
  QColor stroke = painter->pen().color();
  for (const AdPeakMarkItem& it : items) {
    const QColor c = it.color == AdPeakMarkItem::kBaseColor  ? base
                     : it.color == AdPeakMarkItem::kFitColor ? fit
                     : it.color == AdPeakMarkItem::kStrokeColor ? stroke
                                                              : peak;
    const auto& pattern = it.isSearchWindow ? style.searchPattern : style.basePattern;
    if (it.kind == AdPeakMarkItem::kBand) {
      const QRectF band(std::min(it.x0, it.x1), clip.top(), std::fabs(it.x1 - it.x0), clip.height());
      if (pattern) {
        painter->fillRect(band, patternBrush(*pattern, c));
      } else {
        painter->fillRect(band, c);
        stroke = c;  // without a pattern the colour becomes the stroke colour too
      }
      continue;
    }
    QPainterPath path;
    if (it.points.empty()) continue;
    path.moveTo(it.points[0].x, it.points[0].y);
    for (size_t i = 1; i < it.points.size(); ++i) path.lineTo(it.points[i].x, it.points[i].y);
    if (it.kind == AdPeakMarkItem::kMarker) {
      path.closeSubpath();
      painter->fillPath(path, c);
      continue;
    }
    QPen pen(it.kind == AdPeakMarkItem::kRatioTrace ? peak : c, 1.5);
    painter->strokePath(path, pen);
  }
  painter->restore();
}
