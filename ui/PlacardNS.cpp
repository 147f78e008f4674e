#include "ui/PlacardNS.h"
#include "platform/gui/FontNS.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "platform/gui/GeometryNS.h"
#include "platform/gui/GraphicsContextNS.h"
#include "ui/ViewCategoriesNS.h"
#include "platform/gui/ViewNS.h"

namespace {

void redraw(QWidget* view, const rectT<double>& r)
{
    if (!view)
        return;
    const QRectF vr(r.o.x, r.o.y, r.s.x, r.s.y);
    if (auto* v = dynamic_cast<ViewNS*>(view))
        v->setNeedsDisplayInRect(vr);
    else
        view->update(geomNS::widgetRectFromView(view, vr).toAlignedRect().adjusted(-1, -1, 1, 1));
}

} // namespace

vec2<double> PlacardNS::sizeWithText(const QString& t, QWidget* view, bool italic)
{
    const vec2<double> s = scale(view);
    const double sx = s.x != 0 ? s.x : 1.0;
    const double sy = s.y != 0 ? s.y : 1.0;
    QFont screenFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    screenFont.setPointSizeF(11.0);
    screenFont.setItalic(italic);
    // The font is used in the view's units, where one unit is `sx` points on screen.
    font = screenFont;
    font.setPointSizeF(11.0 / sx);
    hasFont = true;
    fontScale = vec2<double>(sx, sy);
    // The text's natural size on screen, plus one point of margin on each side, in view units.
    const QFontMetricsF fm(screenFont);
    const double w = fm.horizontalAdvance(t);
    const double h = fm.height();
    return vec2<double>((w + 2.0) / sx, (h + 2.0) / sy);
}

void PlacardNS::setText(const QString& t, QWidget* view, vec2<double> pos, bool italic)
{
    text = t;
    if (std::abs(frame.s.x) * std::abs(frame.s.y) > 0)
        redraw(view, frame);
    if (text.isEmpty())
        return;
    frame.s = sizeWithText(text, view, italic);
    frame.o = pos;
    frame.changed();
    frame.changeEnded();
    redraw(view, frame);
}

void PlacardNS::hide()
{
    setText(QString(), nullptr, vec2<double>(0, 0), false);
}

void PlacardNS::draw()
{
    GraphicsContextNS* ctx = GraphicsContextNS::current();
    if (text.isEmpty() || !ctx)
        return;
    QPainter& p = ctx->painter();
    p.save();
    const QRectF r(frame.o.x, frame.o.y, frame.s.x, frame.s.y);
    p.setClipRect(r.normalized(), Qt::IntersectClip);
    p.fillRect(r.normalized(), QColor::fromRgbF(0.9f, 0.9f, 0.6f, 0.9f));
    p.setPen(Qt::black);
    if (hasFont && (fontScale.x != 1 || fontScale.y != 1)) {
        // The text is laid out on screen in the 11-point font it was measured in: laid out in
        // the font of 11 / zoom points, its letters take that size's rounded advances and the
        // line comes out narrower or wider than its placard once zoomed (cut off at 400 %).
        const QRectF n = r.normalized();
        QFont screenFont = font;
        screenFont.setPointSizeF(font.pointSizeF() * fontScale.x);
        p.translate(n.topLeft());
        p.scale(1.0 / fontScale.x, 1.0 / fontScale.y);
        p.setFont(screenFont);
        ctx->drawText(QRectF(0, 0, n.width() * fontScale.x, n.height() * fontScale.y),
                      Qt::AlignHCenter | Qt::AlignVCenter, text);
    } else {
        p.setFont(hasFont ? font : QFont(QStringLiteral("Helvetica"), 12));
        ctx->drawText(r.normalized(), Qt::AlignHCenter | Qt::AlignVCenter, text);
    }
    p.restore();
}

AttributedString attributedStringWithFont(const QString& text, const QString& family, const QColor& color,
                                          double size)
{
    std::optional<TextFont> font;
    const QString drawn = installedFontFamily(family);
    if (size > 0 && !drawn.isEmpty()) {
        TextFont f;
        f.family = drawn;
        f.pointSize = size;
        f.weight = 0;
        f.traits = 0;
        font = f;
    }
    std::optional<TextColor> c;
    if (color.isValid()) {
        const QColor rgb = color.toRgb();
        c = TextColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
    }
    const QVariantMap attrs = makeTextAttributes(font ? &*font : nullptr, c ? &*c : nullptr);
    if (text.isEmpty())
        return AttributedString();
    return AttributedString(text, attrs);
}
