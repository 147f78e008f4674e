#include "ephys/windows/view/AdPrintCanvas.h"

#include "ephys/data/AdConv.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ui/grafportT.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

QRectF adPrintCanvasRect(const rectT<double>& r)
{
    // Sizes may be negative: the low corner is origin + min(size, 0).
    return QRectF(r.o.x + std::min(r.s.x, 0.0), r.o.y + std::min(r.s.y, 0.0), std::fabs(r.s.x), std::fabs(r.s.y));
}

} // namespace

AdPainterPrintCanvas::AdPainterPrintCanvas(QPainter& painter, double lineWidth)
    : painter_(painter), lineWidth_(lineWidth > 0 ? lineWidth : 1.0)
{
}

void AdPainterPrintCanvas::drawRightAlignedText(const QString& text, double fontSize, double rightX, double baselineY)
{
    if (text.isEmpty())
        return;
    QVariantMap attrs = fontAttributes(QStringLiteral("Geneva"), nullptr, fontSize);
    if (!attrs.contains(QStringLiteral("NSFont")))
        attrs = fontAttributes(QStringLiteral("Helvetica"), nullptr, 12);
    const QFont font = attrs.value(QStringLiteral("NSFont"), QVariant::fromValue(painter_.font())).value<QFont>();
    painter_.save();
    painter_.setFont(font);
    painter_.setPen(Qt::black);
    // Measured on the printer: its resolution sets the text's width, not the screen's.
    const double width = QFontMetricsF(font, painter_.device()).horizontalAdvance(text);
    painter_.drawText(QPointF(rightX - width, baselineY), text);
    painter_.restore();
}

void AdPainterPrintCanvas::drawPanelGrid(const rectT<double>& plot)
{
    drawAdGrid(painter_, adPrintCanvasRect(plot), true, lineWidth_);
}

void AdPainterPrintCanvas::drawChannel(AdConv& record, int channel, const rectT<double>& plot, double red,
                                       double green, double blue)
{
    const QColor colour = QColor::fromRgbF(float(red), float(green), float(blue));
    // A window draws its own channels (the stimulator dashes its digital lines).
    if (auto* window = dynamic_cast<AdDialog*>(&record))
        window->drawChannelTrace(channel, painter_, adPrintCanvasRect(plot), colour, lineWidth_);
    else
        drawSweep(record, channel, painter_, adPrintCanvasRect(plot), colour, lineWidth_);
}
