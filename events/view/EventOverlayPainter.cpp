#include "events/view/EventOverlayPainter.h"

#include "events/eventDetectOverlayShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

QColor overlayInk(const RGBColor& c)
{
    return QColor::fromRgbF(float(c.red / 65535.0), float(c.green / 65535.0), float(c.blue / 65535.0));
}

} // namespace

void paintEventOverlayShapes(QPainter& p, const EventOverlayShapes& shapes, bool blinkHidden, const QColor& background)
{
    if (shapes.empty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.6f, 0.8f, 1.0f, 0.2f));
    for (const auto& outline : shapes.excluded) {
        if (outline.size() < 3)
            continue;
        QPolygonF poly;
        for (const auto& q : outline)
            poly << QPointF(q.x, q.y);
        p.drawPolygon(poly);
    }
    p.setBrush(Qt::NoBrush);
    for (const EventOverlayLine& line : shapes.lines) {
        QPen pen(overlayInk(line.colour), 1);
        if (line.dashed)
            pen.setDashPattern({2.0, 2.0});
        p.setPen(pen);
        QPainterPath path(QPointF(line.points[0].x, line.points[0].y));
        for (size_t k = 1; k < line.points.size(); ++k)
            path.lineTo(line.points[k].x, line.points[k].y);
        p.drawPath(path);
    }
    for (const EventOverlayTriangle& t : shapes.triangles) {
        const QColor c = t.selected && blinkHidden ? background : overlayInk(t.colour);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF{QPointF(t.apex.x, t.apex.y), QPointF(t.left.x, t.left.y), QPointF(t.right.x, t.right.y)});
    }
    p.setBrush(Qt::NoBrush);
    for (const EventOverlaySpan& s : shapes.spans) {
        p.setPen(QPen(s.selected && blinkHidden ? background : overlayInk(s.colour), 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(s.x0, s.y), QPointF(s.x1, s.y));
    }
    p.setPen(Qt::NoPen);
    for (const EventOverlayRateBar& b : shapes.rateBars) {
        p.setBrush(overlayInk(b.colour));
        p.drawRect(QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom)));
    }
    p.restore();
}
