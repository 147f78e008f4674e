#include "plot/view/GraphPlacardNS.h"

#include "plot/view/GraphCanvasNS.h"
#include "platform/gui/GraphicsContextNS.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

namespace {
QFont placardFont(bool italic)
{
    graph::TextAttributes a;
    a.pointSize = 10;
    a.italic = italic;
    return graphFont(a);
}
} // namespace

vec2<double> GraphPlacardNS::sizeWithText(const QString& text, bool italic)
{
    const QFontMetricsF fm(placardFont(italic));
    return {fm.horizontalAdvance(text) + 6, fm.height() + 2};
}

void GraphPlacardNS::setText(const QString& text, const vec2<double>& pos, bool italic)
{
    text_ = text;
    pos_ = pos;
    italic_ = italic;
    shown_ = true;
    if (view_)
        view_->update();
}

void GraphPlacardNS::hide()
{
    if (shown_ && view_)
        view_->update();
    shown_ = false;
}

void GraphPlacardNS::draw(GraphicsContextNS& ctx)
{
    if (!shown_ || text_.isEmpty())
        return;
    const vec2<double> sz = sizeWithText(text_, italic_);
    const QRectF r(pos_.x, pos_.y, sz.x, sz.y);
    QPainter& p = ctx.painter();
    p.save();
    p.setPen(QColor(120, 120, 120));
    p.setBrush(QColor(255, 255, 225, 235));
    p.drawRect(r);
    p.restore();
    const QFont f = placardFont(italic_);
    const QFontMetricsF fm(f);
    ctx.drawText(QPointF(pos_.x + 3, pos_.y + 1 + fm.descent()), text_, f, QColor(Qt::black));
}
