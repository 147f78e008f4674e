#include "platform/gui/GraphicsContextNS.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include "platform/gui/ImageNS.h"

namespace {
thread_local GraphicsContextNS* tCurrent = nullptr;
}

GraphicsContextNS::GraphicsContextNS(QPainter& painter, Destination destination, bool flipped)
    : painter_(painter), destination_(destination), flipped_(flipped), previous_(tCurrent)
{
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    tCurrent = this;
}

GraphicsContextNS::~GraphicsContextNS()
{
    if (tCurrent == this)
        tCurrent = previous_;
}

GraphicsContextNS* GraphicsContextNS::current() { return tCurrent; }

template <class F>
void GraphicsContextNS::upright(const QRectF& r, F&& f)
{
    if (flipped_) {
        f(r.normalized());
        return;
    }
    // In a y-up view the rectangle's top edge is its larger y. Move the origin there and turn
    // y downwards again, so text and images come out upright at the same place.
    QRectF n = r.normalized();
    painter_.save();
    painter_.translate(n.x(), n.y() + n.height());
    painter_.scale(1.0, -1.0);
    f(QRectF(0, 0, n.width(), n.height()));
    painter_.restore();
}

void GraphicsContextNS::drawText(const QPointF& baselineStart, const QString& text)
{
    if (flipped_) {
        painter_.drawText(baselineStart, text);
        return;
    }
    painter_.save();
    painter_.translate(baselineStart);
    painter_.scale(1.0, -1.0);
    painter_.drawText(QPointF(0, 0), text);
    painter_.restore();
}

void GraphicsContextNS::drawText(const QPointF& baselineStart, const QString& text, const QFont& font,
                                 const QColor& color)
{
    painter_.save();
    painter_.setFont(font);
    painter_.setPen(color);
    drawText(baselineStart, text);
    painter_.restore();
}

void GraphicsContextNS::drawText(const QRectF& viewRect, int alignment, const QString& text)
{
    upright(viewRect, [&](const QRectF& r) { painter_.drawText(r, alignment, text); });
}

void GraphicsContextNS::drawImage(const QRectF& viewRect, const QImage& image)
{
    upright(viewRect, [&](const QRectF& r) { painter_.drawImage(r, image); });
}

void GraphicsContextNS::drawImage(const QRectF& viewRect, const ImageNS& image)
{
    if (image.isNull())
        return;
    upright(viewRect, [&](const QRectF& r) { image.draw(painter_, r); });
}
