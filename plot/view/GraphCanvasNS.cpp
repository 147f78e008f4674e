#include "plot/view/GraphCanvasNS.h"

#include "platform/gui/GraphicsContextNS.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <cmath>
#include <mutex>

QFont graphFont(const graph::TextAttributes& attrs)
{
    QFont f(attrs.family);
    // One point is one view unit on every destination, as on the Mac.
    f.setPixelSize(std::max(1, int(std::lround(attrs.pointSize))));
    f.setBold(attrs.bold);
    f.setItalic(attrs.italic);
    return f;
}

QColor toQColor(const graph::Color& c)
{
    auto clamp01 = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    return QColor::fromRgbF(float(clamp01(c.r)), float(clamp01(c.g)), float(clamp01(c.b)), float(clamp01(c.a)));
}

QPainterPath toQPainterPath(const graph::Path& p)
{
    QPainterPath q;
    q.setFillRule(Qt::WindingFill);
    for (const graph::Path::Element& e : p.elements()) {
        switch (e.op) {
        case graph::Path::Op::Move:
            q.moveTo(e.x, e.y);
            break;
        case graph::Path::Op::Line:
            q.lineTo(e.x, e.y);
            break;
        case graph::Path::Op::Close:
            q.closeSubpath();
            break;
        case graph::Path::Op::Rect:
            q.addRect(QRectF(e.x, e.y, e.w, e.h).normalized());
            break;
        case graph::Path::Op::Oval:
            q.addEllipse(QRectF(e.x, e.y, e.w, e.h).normalized());
            break;
        }
    }
    return q;
}

void installGraphTextMeasurer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        graph::setTextMeasurer([](const QString& text, const graph::TextAttributes& attrs) {
            const QFontMetricsF fm(graphFont(attrs));
            return vec2<double>{fm.horizontalAdvance(text), fm.height()};
        });
    });
}

GraphCanvasNS::GraphCanvasNS(GraphicsContextNS& ctx) : ctx_(ctx) {}

bool GraphCanvasNS::drawsToScreen() const { return ctx_.isDrawingToScreen(); }

graph::Color GraphCanvasNS::screenTextColor() const
{
    const QColor c = QGuiApplication::palette().color(QPalette::WindowText);
    return graph::Color{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}
void GraphCanvasNS::save() { ctx_.painter().save(); }
void GraphCanvasNS::restore() { ctx_.painter().restore(); }

void GraphCanvasNS::clipRect(const rectT<double>& r)
{
    ctx_.painter().setClipRect(QRectF(r.o.x, r.o.y, r.s.x, r.s.y).normalized(), Qt::IntersectClip);
}

void GraphCanvasNS::setColor(const graph::Color& c) { color_ = toQColor(c); }

void GraphCanvasNS::stroke(const graph::Path& p)
{
    QPen pen(color_);
    pen.setWidthF(p.lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    ctx_.painter().strokePath(toQPainterPath(p), pen);
}

void GraphCanvasNS::fill(const graph::Path& p) { ctx_.painter().fillPath(toQPainterPath(p), QBrush(color_)); }

void GraphCanvasNS::drawText(const QString& text, const vec2<double>& pt, const graph::TextAttributes& attrs)
{
    const QFont f = graphFont(attrs);
    const QFontMetricsF fm(f);
    const QColor c = attrs.color ? toQColor(*attrs.color) : color_;
    // The point is the lower-left corner of the line box; the baseline lies
    // the descent above it (y up).
    const double baseline = ctx_.isFlipped() ? pt.y - fm.descent() : pt.y + fm.descent();
    ctx_.drawText(QPointF(pt.x, baseline), text, f, c);
}

void GraphCanvasNS::translate(double dx, double dy) { ctx_.painter().translate(dx, dy); }
void GraphCanvasNS::rotate(double degrees) { ctx_.painter().rotate(degrees); }
void GraphCanvasNS::setAntialias(bool on) { ctx_.painter().setRenderHint(QPainter::Antialiasing, on); }

void GraphCanvasNS::setBlend(Blend) { ctx_.painter().setCompositionMode(QPainter::CompositionMode_SourceOver); }

void GraphCanvasNS::drawBitmap(const rectT<double>& dest, int width, int height, int components, int64_t rowBytes,
                               const unsigned char* bytes, const std::vector<uint32_t>* colorTable, bool flip)
{
    if (!bytes || width < 1 || height < 1)
        return;
    QImage img;
    if (components == 1) {
        img = QImage(bytes, width, height, int(rowBytes), QImage::Format_Indexed8);
        QList<QRgb> table;
        table.reserve(256);
        for (int i = 0; i < 256; ++i)
            table.append(colorTable && colorTable->size() == 256 ? (0xff000000u | (*colorTable)[size_t(i)])
                                                                  : qRgb(i, i, i));
        img.setColorTable(table);
    } else if (components == 3) {
        img = QImage(bytes, width, height, int(rowBytes), QImage::Format_RGB888);
    } else if (components == 4) {
        img = QImage(bytes, width, height, int(rowBytes), QImage::Format_RGBX8888);
    } else {
        return;
    }
    // Drawn upright, row 0 is at the top; flipped, at the rectangle's lower edge.
    QImage shown = flip ? img.mirrored(false, true) : img.copy();
    auto& p = ctx_.painter();
    const bool aa = p.testRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    ctx_.drawImage(QRectF(dest.o.x, dest.o.y, dest.s.x, dest.s.y).normalized(), shown);
    p.setRenderHint(QPainter::SmoothPixmapTransform, aa);
}
