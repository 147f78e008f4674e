#include "AdGraphView.h"

#include "AdDialog.h"
#include "AdWindowSettings.h"
#include "graphPrimitives.h"
#include "grafportT.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QResizeEvent>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

QColor rgb16(unsigned r, unsigned g, unsigned b, double alpha)
{
    return QColor::fromRgbF(float(r / 65535.0), float(g / 65535.0), float(b / 65535.0), float(alpha));
}

// The label font: Geneva 9 pt, else Helvetica 12 pt, else the application's font.
QFont labelFont()
{
    QVariantMap attrs = fontAttributes(QStringLiteral("Geneva"), nullptr, 9);
    if (!attrs.contains(QStringLiteral("NSFont")))
        attrs = fontAttributes(QStringLiteral("Helvetica"), nullptr, 12);
    return attrs.value(QStringLiteral("NSFont"), QVariant::fromValue(QFont())).value<QFont>();
}

// The baseline label of a shown channel: its level over samples 20-24, written at the level's
// height unless that lies above the view or within 10 points of its bottom.
void drawBaselineLabel(AdDialog& ad, int channel, QPainter& p, const QRectF& b, const QFont& font)
{
    const short* d = ad.channelData(channel);
    // A sweep shorter than 25 samples has no level to show.
    if (!d || ad.sampleCount() < 25 || ad.samples.w_ < 25)
        return;
    int32_t sum = 0;
    for (int i = 20; i < 25; ++i)
        sum += d[i];
    const int16_t mean = int16_t(sum / 5);
    const AdConvChannel& ch = ad.channels[channel];
    const double y = ch.displayY(mean, b.bottom(), b.top());
    if (y < b.top() || y > b.bottom() - 10)
        return;
    const QString text = QString::asprintf("%.3f", (double(mean) - ch.scale0) * ch.scale);
    p.save();
    p.setFont(font);
    p.setPen(adChannelColor(channel));
    p.drawText(QRectF(b.left() + 3, y + 2, std::max(0.0, b.width() - 3), 100), Qt::AlignLeft | Qt::AlignTop, text);
    p.restore();
}

} // namespace

// ---- the drawing operations of the window --------------------------------------------------

QColor adChannelColor(int channel)
{
    const auto& colors = adWindowSettings().channelColors;
    const RGB16 c = colors[size_t(std::clamp(channel, 0, int(colors.size()) - 1))];
    return rgb16(c.red, c.green, c.blue, 1.0);
}

QColor adGridColor() { return rgb16(0x9000, 0x9000, 0x9000, 0.4); }

double adDefaultLineWidth()
{
    const int32_t w = adWindowSettings().lineWidth;
    return w < 1 ? 0.1 : double(w);
}

QColor adBackgroundColor(const QWidget* view, bool toScreen)
{
    if (const auto& bg = graph::gBackgroundColorOverride)
        return QColor::fromRgbF(float(bg->r), float(bg->g), float(bg->b), float(bg->a));
    if (!toScreen)
        return Qt::white;
    return view ? view->palette().color(QPalette::Base) : QPalette().color(QPalette::Base);
}

void drawSweep(AdConv& rec, int channel, QPainter& painter, const QRectF& r, const QColor& colour, double lineWidth,
               bool yDown)
{
    if (!rec.databuf_valid)
        return;
    const SweepFrame frame{r.left(), r.right(), yDown ? r.bottom() : r.top(), yDown ? r.top() : r.bottom()};
    SweepPath points;
    if (!rec.sweepPath(channel, frame, &points) || points.empty())
        return;
    QPainterPath path;
    for (const SweepPathPoint& q : points) {
        if (q.move)
            path.moveTo(q.x, q.y);
        else
            path.lineTo(q.x, q.y);
    }
    painter.save();
    painter.setClipRect(r, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(path);
    painter.restore();
}

void drawTraces(AdDialog& ad, QPainter& painter, const QRectF& r)
{
    const double width = adDefaultLineWidth();
    const int count = std::clamp<int32_t>(ad.channel_num, 0, AdConv::kMaxChannels);
    for (int c = 0; c < count; ++c)
        if (ad.channels[c].dispsw)
            drawSweep(ad, c, painter, r, adChannelColor(c), width);
}

void drawAdGrid(QPainter& painter, const QRectF& r, bool withFrame, double lineWidth)
{
    const double left = r.x() + std::min(r.width(), 0.0), top = r.y() + std::min(r.height(), 0.0);
    const double w = std::fabs(r.width()), h = std::fabs(r.height());
    QPainterPath path;
    for (int k = 1; k <= 9; ++k) {
        path.moveTo(left + k * w / 10, top);
        path.lineTo(left + k * w / 10, top + h);
        path.moveTo(left, top + k * h / 10);
        path.lineTo(left + w, top + k * h / 10);
    }
    if (withFrame)
        path.addRect(QRectF(left, top, w, h));
    if (path.isEmpty())
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(adGridColor(), lineWidth));
    painter.drawPath(path);
    painter.restore();
}

void renderSweepImage(AdDialog& ad, bool blank)
{
    QWidget* view = ad.mainView();
    auto* graph = qobject_cast<AdGraphView*>(view);
    const QRectF b = graph ? graph->bounds() : view ? QRectF(QPointF(0, 0), QSizeF(view->size())) : QRectF();
    const int w = int(std::fabs(b.width())), h = int(std::fabs(b.height()));
    ad.sweepImage = QImage();
    if (w > 0 && h > 0) {
        ad.sweepImage = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        ad.sweepImage.fill(Qt::transparent);
        QPainter p(&ad.sweepImage);
        p.translate(-b.topLeft());
        GraphicsContextNS ctx(p, GraphicsContextNS::Destination::Image, true);
        grafportT port;
        port.init(&ctx);
        // The image stands in for the screen: its background is the screen's.
        p.fillRect(b, adBackgroundColor(view, true));
        if (!blank && ad.databuf_valid)
            drawTraces(ad, p, b);
    }
    ad.needsRerender = 0;
}

// ---- AdGraphView -------------------------------------------------------------------------------

AdGraphView::AdGraphView(QWidget* parent) : ViewNS(parent) {}

AdDialog* AdGraphView::ad() const { return controller ? controller->ad() : nullptr; }

void AdGraphView::setVerticalLinePos(double x, bool shadowLeft)
{
    verticalLinePos_ = x;
    shadowLeft_ = shadowLeft;
}

void AdGraphView::resizeEvent(QResizeEvent* e)
{
    ViewNS::resizeEvent(e);
    if (AdDialog* a = ad())
        a->needsRerender = 1;
}

void AdGraphView::drawRect(GraphicsContextNS& ctx, const QRectF&)
{
    AdDialog* a = ad();
    if (!a)
        return;
    grafportT port;
    port.init(&ctx);
    QPainter& p = ctx.painter();
    const bool screen = ctx.isDrawingToScreen();
    const QRectF b = bounds();
    p.fillRect(b, adBackgroundColor(this, screen));
    // Printed and exported sweeps have their own layout (header, legends, panels).
    if (!screen)
        return;
    const bool grid = a->isGrid;

    if (a->needsRerender)
        renderSweepImage(*a, false);
    if (a->sweepImage.isNull() || !a->databuf_valid || !a->channelData(0)) {
        if (grid)
            drawAdGrid(p, b, false, 1.0);
        return;
    }
    p.drawImage(b, a->sweepImage);
    if (grid)
        drawAdGrid(p, b, false, 1.0);

    const QFont font = labelFont();
    const int count = std::clamp<int32_t>(a->channel_num, 0, AdConv::kMaxChannels);
    for (int c = 0; c < count; ++c)
        if (a->channels[c].dispsw)
            drawBaselineLabel(*a, c, p, b, font);

    if (verticalLinePos_ >= b.left() && verticalLinePos_ <= b.right()) {
        const QRectF shade = shadowLeft_ ? QRectF(b.left(), b.top(), verticalLinePos_ - b.left(), b.height())
                                         : QRectF(verticalLinePos_, b.top(), b.right() - verticalLinePos_, b.height());
        p.fillRect(shade, rgb16(0x6000, 0x6000, 0x6000, 0.4));
        verticalLinePos_ = -1.0;
    }
}
