#include "ephys/windows/view/AdGraphView.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ui/CursorNS.h"
#include "fcs/AdDialogCorrelation.h"
#include "ephys/data/view/AdPeakMarksView.h"
#include "ephys/data/view/EventMarksView.h"
#include "ui/TextViewNS.h"
#include "events/eventDetect.h"
#include "events/eventDetectOverlayLines.h"
#include "events/eventDetectOverlayShapes.h"
#include "events/view/EventOverlayPainter.h"
#include "sequence/core/SeqRoiBlink.h"
#include "platform/dispatch/qvAppFlags.h"
#include "ui/windowList.h"
#include "ephys/windows/AdDisplayMath.h"
#include "ephys/windows/AdSummaryText.h"
#include "ephys/windows/FrameInSheet.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/EventNS.h"
#include "ui/QVControl.h"
#include "core/saturatingCast.h"
#include "plot/graphPrimitives.h"
#include "ui/grafportT.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QResizeEvent>
#include <QSignalBlocker>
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

// The baseline label of a shown channel: its level over samples 20-24, wanted at the level's
// height unless that lies above the view or within 10 points of its bottom. False when the
// channel shows none.
bool baselineLabel(AdDialog& ad, int channel, const QRectF& b, const QFont& font, QString* text, QRectF* at)
{
    const short* d = ad.channelData(channel);
    // A sweep shorter than 25 samples has no level to show.
    if (!d || ad.sampleCount() < 25 || ad.samples.w_ < 25)
        return false;
    int32_t sum = 0;
    for (int i = 20; i < 25; ++i)
        sum += d[i];
    const int16_t mean = int16_t(sum / 5);
    const AdConvChannel& ch = ad.channels[channel];
    const double y = ch.displayY(mean, b.bottom(), b.top());
    if (y < b.top() || y > b.bottom() - 10)
        return false;
    *text = QString::asprintf("%.3f", (double(mean) - ch.scale0) * ch.scale);
    const QFontMetricsF fm(font);
    *at = QRectF(b.left() + 3, y + 2, std::min(fm.horizontalAdvance(*text), std::max(0.0, b.width() - 3)), fm.height());
    return true;
}

// Print fonts: Geneva at the size, else Helvetica 12, else the application's font.
QFont printFont(double size)
{
    QVariantMap attrs = fontAttributes(QStringLiteral("Geneva"), nullptr, size);
    if (!attrs.contains(QStringLiteral("NSFont")))
        attrs = fontAttributes(QStringLiteral("Helvetica"), nullptr, 12);
    return attrs.value(QStringLiteral("NSFont"), QVariant::fromValue(QFont())).value<QFont>();
}

// Draws the pieces one after another on one line from x, the baseline the tallest ascent below
// `top`; answers the x after the last piece. The pieces are measured on the painter's device:
// a printer of another resolution than the screen sets its text at other widths.
double drawRun(QPainter& p, double x, double top, const std::vector<std::pair<QString, QFont>>& pieces)
{
    const QPaintDevice* device = p.device();
    double ascent = 0;
    for (const auto& piece : pieces)
        ascent = std::max(ascent, QFontMetricsF(piece.second, device).ascent());
    for (const auto& [text, font] : pieces) {
        p.setFont(font);
        p.drawText(QPointF(x, top + ascent), text);
        x += QFontMetricsF(font, device).horizontalAdvance(text);
    }
    return x;
}

} // namespace

// ---- the printed sweep -------------------------------------------------------------------------

namespace {
MacAdPrintDialog* gPrintSettings = nullptr;
// The line width every path of a printed sweep takes by default (0: no sweep is being printed):
// the fit curve and the detector's lines follow the print settings as the traces do.
double gPrintLineWidth = 0.0;
void drawCorrelationCurve(AdDialog& a, int channel, QPainter& p, const QRectF& r, const QWidget* view);
} // namespace

MacAdPrintDialog& adPrintSettings()
{
    static MacAdPrintDialog fallback;
    return gPrintSettings ? *gPrintSettings : fallback;
}

void setAdPrintSettings(MacAdPrintDialog* settings) { gPrintSettings = settings; }

void drawPrintedSweep(AdDialog& a, QPainter& p, const QRectF& bounds)
{
    const MacAdPrintDialog& set = adPrintSettings();
    const bool grid = set.gridInPanels;
    const double lineWidth = set.lineWidth > 0 ? set.lineWidth : 1.0;
    struct PrintLineWidth {
        explicit PrintLineWidth(double w) : saved(gPrintLineWidth) { gPrintLineWidth = w; }
        ~PrintLineWidth() { gPrintLineWidth = saved; }
        double saved;
    } printLineWidth(lineWidth);
    const double f = set.fontSize > 0 ? set.fontSize : 9.0;
    const QFont small = printFont(f), large = printFont(grid ? 1.6 * f : f);
    const double smallLine = f + 2, largeLine = large.pointSizeF() + 2;
    std::vector<int> shown;
    for (int c = 0; c < std::clamp<int32_t>(a.channel_num, 0, AdConv::kMaxChannels); ++c)
        if (a.channels[c].dispsw)
            shown.push_back(c);
    if (shown.empty())
        return;
    p.save();
    p.setPen(Qt::black);
    const QFont idFont = printFont(16);
    p.setFont(idFont);
    p.drawText(QRectF(bounds.left(), bounds.top(), bounds.width(), QFontMetricsF(idFont).height()),
               Qt::AlignRight | Qt::AlignTop, a.dataIDString().left(11));
    double top = bounds.top();
    const double x = bounds.left() + 3;
    if (a.databuf_valid) {
        drawRun(p, x, top, {{adSummaryDateTime(a.exp_time), small}});
        top += smallLine;
        const double span = a.disp_stoptime - a.disp_starttime;
        const int d = addisp::spanDecimals(span);
        drawRun(p, x, top, {{QString::asprintf("time %.*f - %.*f s", d, a.disp_starttime, d, a.disp_stoptime), small}});
        top += smallLine;
        if (grid) {
            drawRun(p, x, top, {{QString::asprintf("%.3f ms", 100.0 * span), large}, {QStringLiteral("/div"), small}});
            top += largeLine;
        }
        if (!a.commentString().isEmpty()) {
            drawRun(p, x, top, {{QStringLiteral("Comment: %1").arg(a.commentString()), small}});
            top += smallLine;
        }
        top += 2;
    }
    const QRectF plot(bounds.left(), top, bounds.width(), std::max(0.0, bounds.bottom() - top));
    auto legend = [&](int c, double y) {
        const AdConvChannel& ch = a.channels[c];
        const double lo = (ch.displayLow() - ch.scale0) * ch.scale, hi = (ch.displayHigh() - ch.scale0) * ch.scale;
        const int r = addisp::spanDecimals(hi - lo);
        const QString unit = ch.unitText();
        drawRun(p, x, y,
                {{QString::asprintf("channel[%d] gain: ", c + 1), small},
                 {QString::asprintf("%.3f %s", addisp::roundSignificant3(ch.gain * ch.scale * 0.1), unit.toUtf8().constData()),
                  large},
                 {QString::asprintf("/div range:%.*f/%.*f", r, lo, r, hi), small}});
    };
    auto trace = [&](int c, const QRectF& r) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        a.drawChannelTrace(c, p, r, adChannelColor(c), lineWidth);
        p.restore();
    };
    const int n = int(shown.size());
    if (set.oneChannelPanel || n == 1) {
        for (int i = 0; i < n; ++i)
            legend(shown[size_t(i)], plot.top() + i * largeLine);
        QRectF r = plot;
        r.setTop(std::min(plot.bottom(), plot.top() + n * largeLine + 4));
        if (grid)
            drawAdGrid(p, r, true, lineWidth);
        if (a.isPeak)
            drawAdPeakMarks(a, p, r, -1, true, true, false, Qt::black);
        for (int c : shown)
            trace(c, r);
        for (int c : shown)
            drawCorrelationCurve(a, c, p, r, nullptr);
        drawAdEventOverlay(a, p, r);
    } else {
        const double h = plot.height() / n;
        for (int i = 0; i < n; ++i) {
            const double panelTop = plot.top() + i * h;
            legend(shown[size_t(i)], panelTop);
            const QRectF r(plot.left(), panelTop + largeLine + 3, plot.width(), std::max(0.0, h - largeLine - 3));
            if (grid)
                drawAdGrid(p, r, true, lineWidth);
            if (a.isPeak)
                drawAdPeakMarks(a, p, r, shown[size_t(i)], true, true, false, Qt::black);
            trace(shown[size_t(i)], r);
            drawCorrelationCurve(a, shown[size_t(i)], p, r, nullptr);
            drawAdEventOverlay(a, p, r);
        }
    }
    p.restore();
}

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
    if (gPrintLineWidth > 0)
        return gPrintLineWidth;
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
               bool yDown, const short* data, const QList<qreal>& dashes)
{
    if (!rec.databuf_valid)
        return;
    const SweepFrame frame{r.left(), r.right(), yDown ? r.bottom() : r.top(), yDown ? r.top() : r.bottom()};
    SweepPath points;
    if (!rec.sweepPath(channel, frame, &points, data) || points.empty())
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
    QPen pen(colour, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (!dashes.isEmpty()) {
        // A pen's dash pattern is in line widths; the pattern is given in points.
        const double unit = std::max(lineWidth, 1.0);
        QList<qreal> pattern;
        for (qreal d : dashes)
            pattern.append(d / unit);
        pen.setDashPattern(pattern);
    }
    painter.setPen(pen);
    painter.drawPath(path);
    painter.restore();
}

void AdDialog::drawTraces(QPainter& painter, const QRectF& r) { ::drawTraces(*this, painter, r); }

void AdDialog::drawChannelTrace(int channel, QPainter& painter, const QRectF& r, const QColor& colour, double lineWidth,
                                bool yDown)
{
    drawSweep(*this, channel, painter, r, colour, lineWidth, yDown);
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

namespace {

void drawPeakMarksOfTrace(AdDialog& a, QPainter& p, const QRectF& r, int channel, bool drawWindows, bool drawResults,
                          bool reevaluate, const QColor& fitColour);

} // namespace

void drawAdPeakMarks(AdDialog& a, QPainter& p, const QRectF& r, int channel, bool drawWindows, bool drawResults,
                     bool reevaluate, const QColor& fitColour)
{
    // An overlay marks the results of every trace it lists, each measured on its own samples
    // when it overlays several groups; the windows, the same for all, are shaded once.
    if (auto* multi = dynamic_cast<AdDialogMultiSweep*>(&a)) {
        bool first = true;
        multi->forEachListedTrace([&](bool several) {
            drawPeakMarksOfTrace(a, p, r, channel, drawWindows && first, drawResults, reevaluate || several, fitColour);
            first = false;
        });
        return;
    }
    drawPeakMarksOfTrace(a, p, r, channel, drawWindows, drawResults, reevaluate, fitColour);
}

namespace {

void drawPeakMarksOfTrace(AdDialog& a, QPainter& p, const QRectF& r, int channel, bool drawWindows, bool drawResults,
                          bool reevaluate, const QColor& fitColour)
{
    const rectT<double> frame(r.x(), r.y(), r.width(), r.height());
    AdPeak::Peak* selected = a.selectedMeasure();
    AdPeakMarkStyle patterned;
    patterned.searchPattern = kAdMarkPattern;
    patterned.basePattern = kAdMarkPattern;
    patterned.fitColor = fitColour;
    for (int i = int(a.peaks.count()) - 1; i >= 0; --i) {
        AdPeak::Peak* m = a.peak(i);
        if (!m || m == selected || (channel >= 0 && m->peakchan != channel))
            continue;
        drawPeakMarks(&p, *m, frame, patterned, drawWindows, drawResults, reevaluate);
    }
    if (selected && (channel < 0 || selected->peakchan == channel)) {
        AdPeakMarkStyle solid;
        solid.fitColor = fitColour;
        drawPeakMarks(&p, *selected, frame, solid, drawWindows, drawResults, reevaluate);
    }
}

} // namespace

QColor adAppearanceColor(const QColor& colour, const QWidget* view, double alpha)
{
    const double factor = view && TextViewNS::isDarkPalette(view->palette()) ? 0.6 : 1.0;
    if (factor == 1.0 && alpha == 1.0)
        return colour;
    const QColor c = colour.toRgb();
    auto part = [factor](float v) { return float(double(int32_t(double(v) * 65535.0)) * factor / 65535.0); };
    return QColor::fromRgbF(part(c.redF()), part(c.greenF()), part(c.blueF()), float(alpha));
}

std::vector<QPointF> adCorrelationCurve(AdDialog& a, int channel, const QRectF& r)
{
    std::vector<QPointF> out;
    if (!a.correlation || channel < 0 || channel >= std::clamp<int32_t>(a.channel_num, 0, AdConv::kMaxChannels))
        return out;
    const CorrelationBleachFit* fit = a.correlation->shownFit(channel);
    if (!fit)
        return out;
    const double dt = a.intervalSec();
    const int64_t i0 = saturatingTrunc<int64_t>(dt > 0 ? a.disp_starttime / dt : 1.0);
    const int64_t n = saturatingTrunc<int64_t>(dt > 0 ? a.disp_stoptime / dt : 1.0) - i0;
    const AdConvChannel& ch = a.channels[channel];
    const double lo = ch.displayLow(), hi = ch.displayHigh();
    const double w = r.width(), top = r.top(), bottom = r.bottom();
    for (double x = r.left(); x <= r.right(); x += 1.0) {
        const int64_t i = i0 + (w != 0 ? saturatingTrunc<int64_t>((x - r.left()) * double(n) / w) : 0);
        const double v = fit->valueAt(double(i));
        out.emplace_back(x, bottom + (hi != lo ? (v - lo) * (top - bottom) / (hi - lo) : 0.0));
    }
    return out;
}

namespace {

void drawCorrelationCurve(AdDialog& a, int channel, QPainter& p, const QRectF& r, const QWidget* view)
{
    const std::vector<QPointF> pts = adCorrelationCurve(a, channel, r);
    if (pts.size() < 2)
        return;
    QPainterPath path(pts[0]);
    for (size_t k = 1; k < pts.size(); ++k)
        path.lineTo(pts[k]);
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.strokePath(path, QPen(adAppearanceColor(rgb16(0xffff, 0x9900, 0xffff, 1.0), view, 1.0), adDefaultLineWidth()));
    p.restore();
}

} // namespace

namespace {

// The detector's threshold and baseline lines, in the values of its channel (physical units):
// the channel's display range spans the rectangle, its high end at the top edge.
void drawAdDetectorLines(AdDialog& a, QPainter& p, const QRectF& r)
{
    const bool showThreshold = eventDetectShowThresPref(), showBaseline = eventDetectShowBaselinePref();
    a.rebuildEventBaselineIfEmpty();
    const EventDetect& d = *a.eventDetect;
    const int c = std::clamp<int>(d.chan, 0, std::max(a.channel_num - 1, 0));
    const AdConvChannel& ch = a.channels[c];
    EventOverlayFrame f;
    f.x0 = r.x();
    f.y0 = r.y();
    f.width = r.width();
    f.height = r.height();
    f.t0 = a.disp_starttime;
    f.t1 = a.disp_stoptime;
    f.interval = a.intervalSec();
    f.top = (ch.displayHigh() - ch.scale0) * ch.scale;
    f.bottom = (ch.displayLow() - ch.scale0) * ch.scale;
    f.pointCount = a.sampleCount();
    for (const EventOverlayLine& line :
         eventDetectOverlayLines(d, f, showThreshold, showBaseline)) {
        const double width = adDefaultLineWidth();
        QPen pen(rgb16(line.colour.red, line.colour.green, line.colour.blue, 1.0), width);
        if (line.dashed) {
            // 2 points on and 2 off at any line width: the painter counts a dash pattern in line
            // widths and lengthens each dash by the cap.
            pen.setCapStyle(Qt::FlatCap);
            pen.setDashPattern({2.0 / width, 2.0 / width});
        }
        QPainterPath path(QPointF(line.points[0].x, line.points[0].y));
        for (size_t k = 1; k < line.points.size(); ++k)
            path.lineTo(line.points[k].x, line.points[k].y);
        p.strokePath(path, pen);
    }
}

} // namespace

void drawAdEventOverlay(AdDialog& a, QPainter& p, const QRectF& r, const QWidget* screenView)
{
    const double t0 = a.disp_starttime, t1 = a.disp_stoptime;
    if (a.eventDetect && a.eventDetect->overlayShown) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        drawAdDetectorLines(a, p, r);
        // A detector that reads the sweep marks each event's peak and span and the event rate
        // as its display mode asks (the lines are drawn above, in the channel's display range);
        // nothing else of the events is drawn, so a display mode of none shows none of them.
        if (a.eventDetect->hasData()) {
            const EventDetect& d = *a.eventDetect;
            const vec2<int64_t> shown(d.firstShownPoint(), d.lastShownPoint());
            EventOverlayShapes shapes = eventDetectOverlayShapes(d, rectT<double>(r.x(), r.y(), r.width(), r.height()),
                                                                 vec2<double>(t0, t1), false, false, false, &shown);
            shapes.lines.clear();
            const bool blinkHidden = screenView && SeqRoiBlinkClock::shared().phase();
            paintEventOverlayShapes(p, shapes, blinkHidden,
                                    screenView ? adBackgroundColor(screenView, true) : QColor(Qt::white));
        }
        p.restore();
    }
    drawEventMarks(&p, &a.eventMarks, rectT<double>(r.x(), r.y(), r.width(), r.height()), t0, t1);
}

void drawAdTimeBars(AdDialog& a, QPainter& p, const QRectF& r, const QWidget* view)
{
    if (isQuitting())
        return;
    std::vector<ExpTimeInquiry> spans;
    broadcastWindowMessage(31009, int64_t(reinterpret_cast<intptr_t>(&spans)), 0);
    const double t = double(a.exp_time) + double(a.exp_time_subsec) / 65535.0;
    const double start = t + a.disp_starttime, stop = t + a.disp_stoptime;
    const QPen pen(adAppearanceColor(Qt::green, view, 1.0), 5.0, Qt::SolidLine, Qt::FlatCap);
    for (const ExpTimeInquiry& q : spans) {
        const auto [t0, t1] = q.rangeSec();
        double x = 0, len = 0;
        if (!addisp::timeBar(t0, t1, start, stop, r.left(), r.width(), &x, &len))
            continue;
        p.setPen(pen);
        p.drawLine(QPointF(x, r.top() + 5), QPointF(x + len, r.top() + 5));
    }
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
            ad.drawTraces(p, b);
    }
    ad.needsRerender = 0;
}

// ---- AdGraphView -------------------------------------------------------------------------------

AdGraphView::AdGraphView(QWidget* parent) : ViewNS(parent) {}

AdGraphView* newMainSweepView(WindowControllerNS* owner)
{
    auto* sweep = new AdGraphView;
    sweep->setObjectName(QStringLiteral("mainSweep"));
    sweep->setMinimumSize(200, 120);
    // The readouts follow the mouse over the sweep with no button pressed too.
    sweep->setMouseTracking(true);
    sweep->controller = qobject_cast<AdDialogNS*>(owner);
    if (sweep->controller)
        sweep->controller->mainSweep = sweep;
    return sweep;
}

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
    // Printed and exported sweeps have their own layout (header, legends, panels).
    if (!screen) {
        p.fillRect(b, adBackgroundColor(this, false));
        drawPrintedSweep(*a, p, b);
        return;
    }
    p.fillRect(b, adBackgroundColor(this, screen));
    labelRects_.clear();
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

    if (a->isPeak)
        drawAdPeakMarks(*a, p, b, -1, true, true, false, palette().color(QPalette::WindowText));

    const QFont font = labelFont();
    const int count = std::clamp<int32_t>(a->channel_num, 0, AdConv::kMaxChannels);
    bool overlayDrawn = false;
    // Channels at one level would write their labels over each other: they are laid apart.
    std::vector<int> labelled;
    std::vector<QString> labels;
    std::vector<QRectF> wanted;
    for (int c = 0; c < count; ++c) {
        if (!a->channels[c].dispsw)
            continue;
        QString text;
        QRectF at;
        if (baselineLabel(*a, c, b, font, &text, &at)) {
            labelled.push_back(c);
            labels.push_back(text);
            wanted.push_back(at);
        }
    }
    labelRects_ = addisp::spreadLabels(wanted, b);
    p.save();
    p.setFont(font);
    for (size_t i = 0; i < labelled.size(); ++i) {
        p.setPen(adChannelColor(labelled[i]));
        p.drawText(labelRects_[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, labels[i]);
    }
    p.restore();
    for (int c = 0; c < count; ++c) {
        if (!a->channels[c].dispsw)
            continue;
        drawCorrelationCurve(*a, c, p, b, this);
        // The event overlay goes with the first shown channel only.
        if (!overlayDrawn)
            drawAdEventOverlay(*a, p, b, this);
        overlayDrawn = true;
    }
    drawAdTimeBars(*a, p, b, this);

    if (verticalLinePos_ >= b.left() && verticalLinePos_ <= b.right()) {
        const QRectF shade = shadowLeft_ ? QRectF(b.left(), b.top(), verticalLinePos_ - b.left(), b.height())
                                         : QRectF(verticalLinePos_, b.top(), b.right() - verticalLinePos_, b.height());
        p.fillRect(shade, rgb16(0x6000, 0x6000, 0x6000, 0.4));
        verticalLinePos_ = -1.0;
    }
    a->peakDrag.drawCursorLines(p, b);
}

// ---- the mouse on the sweep view --------------------------------------------------------------

bool AdGraphView::mouseMoved(const EventNS&)
{
    if (AdDialog* a = ad())
        a->updateCursorReadout();
    return false;
}

bool AdGraphView::selectEventAtMouse(AdDialog& a, QPointF mouse)
{
    if (!a.eventDetect || !a.eventDetect->overlayShown || !a.databuf_valid)
        return false;
    // The detector's channel as the overlay draws it: its display range spans the view, the
    // high end at the top; points counted from the record's start.
    const EventDetect& d = *a.eventDetect;
    const int c = std::clamp<int>(d.chan, 0, std::max(a.channel_num - 1, 0));
    const AdConvChannel& ch = a.channels[c];
    EventHitAxis axis;
    axis.top = (ch.displayHigh() - ch.scale0) * ch.scale;
    axis.bottom = (ch.displayLow() - ch.scale0) * ch.scale;
    axis.pointCount = a.sampleCount();
    const double dt = a.intervalSec();
    const vec2<int64_t> shown = dt > 0 ? vec2<int64_t>(int64_t(a.disp_starttime / dt), int64_t(a.disp_stoptime / dt))
                                       : vec2<int64_t>(0, axis.pointCount);
    const QRectF b = bounds();
    return eventDetectSelectAtMouse(*a.eventDetect, axis, rectT<double>(b.x(), b.y(), b.width(), b.height()), shown,
                                    vec2<double>(mouse.x(), mouse.y()));
}

bool AdGraphView::mouseDown(const EventNS& event)
{
    AdDialog* a = ad();
    if (!a)
        return false;
    // A press on a detected event selects it; one on the selected measure's window or level
    // drags that instead of panning.
    if (selectEventAtMouse(*a, event.locationInView(this))) {
        pressed_ = false;
        update();
        return true;
    }
    if (a->isPeak && a->peakDrag.mouseDown(-1, event.locationInView(this), bounds())) {
        pressed_ = false;
        return true;
    }
    isMeasure_ = (event.modifierFlags & modNS::Shift) != 0;
    orgMouse_ = event.locationInView(this);
    disprange0_[0] = a->disp_starttime;
    disprange0_[1] = a->disp_stoptime;
    pressed_ = true;
    return true;
}

bool AdGraphView::mouseDragged(const EventNS& event)
{
    AdDialog* a = ad();
    if (a && a->peakDrag.tracking) {
        a->peakDrag.mouseDragged(event.locationInView(this));
        return true;
    }
    if (!a || !pressed_)
        return false;
    const double span = disprange0_[1] - disprange0_[0];
    if (!(span > 0))
        return true;
    const QRectF b = bounds();
    const QPointF m = event.locationInView(this);
    const double w = b.width();
    if (isMeasure_) {
        const double dt = w != 0 ? span * (m.x() - orgMouse_.x()) / w : 0.0;
        a->unhideControl(AdDialog::kTagReadoutTime);
        a->setString(AdDialog::kTagReadoutTime, QString::asprintf("d%.4f", dt));
        const double h = b.top() - b.bottom();
        for (int p = 0; p < 2; ++p) {
            const int c = a->panelChannelIndex(p);
            if (c < 0)
                continue;
            const AdConvChannel& ch = a->channels[c];
            const double range = (ch.displayHigh() - ch.displayLow()) * ch.scale;
            const double dv = h != 0 ? (m.y() - orgMouse_.y()) * range / h : 0.0;
            const int64_t tag = p == 0 ? AdDialog::kTagReadout1 : AdDialog::kTagReadout2;
            a->unhideControl(tag);
            a->setString(tag, QString::asprintf("d%.5g", dv));
        }
        return true;
    }
    const auto r = addisp::panZoomRange(disprange0_[0], disprange0_[1], orgMouse_.x(), orgMouse_.y(), m.x(), m.y(),
                                        b.left(), w);
    a->setDisplayRange(r.first, r.second);
    a->needsRerender = 1;
    update();
    a->displayChanged();
    return true;
}

bool AdGraphView::mouseUp(const EventNS&)
{
    AdDialog* a = ad();
    if (a && a->peakDrag.tracking) {
        a->peakDrag.mouseUp();
        return true;
    }
    if (!a || !pressed_)
        return false;
    pressed_ = false;
    a->updateLegend(false);
    return true;
}

// ---- the vertical display panels ---------------------------------------------------------------

ADVertDispControl::ADVertDispControl(QWidget* parent) : ViewNS(parent)
{
    setFixedWidth(14);
    setMinimumHeight(60);
    // Over the panel the mouse shows the panel's cursor with no button pressed too.
    setMouseTracking(true);
}

bool ADVertDispControl::mouseMoved(const EventNS&)
{
    if (AdDialog* a = ad())
        a->updateCursorReadout();
    return false;
}

AdDialog* ADVertDispControl::ad() const { return controller ? controller->ad() : nullptr; }

double ADVertDispControl::timeAt(double x) const
{
    return xmap_[3] != 0 ? xmap_[0] + (x - xmap_[2]) * xmap_[1] / xmap_[3] : xmap_[0];
}

QWidget* ADVertDispControl::sweepView() const { return controller ? controller->mainSweep.data() : nullptr; }

void ADVertDispControl::drawRect(GraphicsContextNS& ctx, const QRectF&)
{
    QPainter& p = ctx.painter();
    const QRectF b = bounds();
    p.fillRect(b, QColor(Qt::lightGray));
    if (lineY_ >= b.top() && lineY_ <= b.bottom()) {
        p.setPen(QPen(Qt::red, 1));
        p.drawLine(QPointF(b.left(), lineY_), QPointF(b.right(), lineY_));
    }
}

void ADVertDispControl::showGainAndOffset(AdDialog& a, int c)
{
    const AdConvChannel& ch = a.channels[c];
    if (QWidget* g = a.viewWithTag(panel == 0 ? AdDialog::kTagGain1 : AdDialog::kTagGain2)) {
        const QSignalBlocker block(g);
        QVControl::setIntVal(g, std::lround(addisp::gainSliderValue(ch.gain, ch.scale)));
    }
    if (QWidget* o = a.viewWithTag(panel == 0 ? AdDialog::kTagOffset1 : AdDialog::kTagOffset2)) {
        const QSignalBlocker block(o);
        QVControl::setIntVal(o, -int64_t(ch.offset));
    }
    const int64_t texts[2][3] = {{AdDialog::kTagUpper1, AdDialog::kTagLower1, AdDialog::kTagGainPerDiv1},
                                 {AdDialog::kTagUpper2, AdDialog::kTagLower2, AdDialog::kTagGainPerDiv2}};
    for (int64_t tag : texts[panel])
        a.setControlText(tag);
    a.needsRerender = 1;
    a.invalidate(nullptr);
}

bool ADVertDispControl::mouseDown(const EventNS& event)
{
    AdDialog* a = ad();
    QWidget* sv = sweepView();
    auto* sweep = qobject_cast<AdGraphView*>(sv);
    if (!a || !sweep)
        return false;
    const int c = a->panelChannelIndex(panel);
    mouse0_ = event.locationInView(sweep);
    mouse0InThis_ = event.locationInView(this);
    gainSw_ = c >= 0 && a->channels[c].dispsw && a->channels[c].scaleMode == 1;
    if (gainSw_) {
        const AdConvChannel& ch = a->channels[c];
        gain0_ = ch.gain;
        ofs0_ = ch.offset;
        const QRectF sb = sweep->bounds();
        const double r = sb.height() != 0 ? (mouse0_.y() - sb.top()) / sb.height() : 0.0;
        const int lo = ch.displayLow(), hi = ch.displayHigh();
        val0_ = int16_t(std::clamp<int64_t>(lo + int64_t(std::trunc((hi - lo) * r)), -32768, 32767));
        posRatio_ = r;
        lineY_ = mouse0InThis_.y();
        update();
        // The gain drag's cursor; with Shift, Control or the secondary button the drag moves the
        // offset and the hover cursor (the open hand) stays.
        if (!((event.modifierFlags & (modNS::Shift | modNS::Control)) != 0 || event.buttonNumber == 1))
            cursorSet(cursorForID(27000));
    }
    const QRectF sb = sweep->bounds();
    xmap_[0] = a->disp_starttime;
    xmap_[1] = a->disp_stoptime - a->disp_starttime;
    xmap_[2] = sb.left();
    xmap_[3] = sb.width();
    gainChanged_ = false;
    saveSw_ = false;
    return true;
}

bool ADVertDispControl::mouseDragged(const EventNS& event)
{
    AdDialog* a = ad();
    auto* sweep = qobject_cast<AdGraphView*>(sweepView());
    if (!a || !sweep)
        return false;
    const int c = a->panelChannelIndex(panel);
    const QPointF m = event.locationInView(sweep);
    const double dy = m.y() - mouse0_.y();
    const double h = sweep->bounds().height();
    if (gainSw_ && c >= 0 && event.isLocationInView(this)) {
        AdConvChannel& ch = a->channels[c];
        const bool offsetMode =
            (event.modifierFlags & (modNS::Shift | modNS::Control)) != 0 || event.buttonNumber == 1;
        cursorSet(cursorForID(offsetMode ? 8003 : 27000));
        if (!offsetMode) {
            ch.gain = uint16_t(addisp::dragGain(gain0_, dy));
            const double n = double(std::max(ch.displayHigh() - ch.displayLow(), 0)) + 1.0;
            ch.setOffset(std::clamp(saturatingTrunc<int32_t>(val0_ - n * posRatio_), -32767, 32767));
            lineY_ = mouse0InThis_.y();
        } else {
            ch.gain = uint16_t(std::clamp(gain0_, 1, 65535));
            const double n = double(std::max(ch.displayHigh() - ch.displayLow(), 0)) + 1.0;
            const double frac = h != 0 ? dy / std::fabs(h) : 0.0;
            ch.setOffset(std::clamp(saturatingTrunc<int32_t>(ofs0_ - frac * n), -32767, 32767));
            lineY_ = event.locationInView(this).y();
        }
        a->channelOffsetChanged(c);
        showGainAndOffset(*a, c);
        gainChanged_ = true;
        update();
        return true;
    }
    lineY_ = -1;
    if (gainChanged_ && c >= 0) {
        AdConvChannel& ch = a->channels[c];
        ch.gain = uint16_t(std::clamp(gain0_, 1, 65535));
        ch.setOffset(ofs0_);
        a->channelOffsetChanged(c);
        showGainAndOffset(*a, c);
        gainChanged_ = false;
        sweep->update();
    }
    update();
    if (event.isLocationInView(sweep)) {
        cursorSet(cursorForID(panel == 0 ? 27011 : 27010));
        sweep->setVerticalLinePos(m.x(), panel == 0);
        const double t = timeAt(m.x());
        const int64_t tag = panel == 0 ? AdDialog::kTagTimeField1 : AdDialog::kTagTimeField2;
        a->setString(tag, QString::asprintf("%.*f", addisp::spanDecimals(xmap_[1]), t));
        a->unhideControl(tag);
        sweep->update();
    }
    return true;
}

bool ADVertDispControl::mouseUp(const EventNS& event)
{
    AdDialog* a = ad();
    auto* sweep = qobject_cast<AdGraphView*>(sweepView());
    if (!a || !sweep)
        return false;
    const QPointF m = event.locationInView(sweep);
    const QRectF sb = sweep->bounds();
    if (m.x() >= sb.left() && m.x() <= sb.right()) {
        const double t = timeAt(m.x());
        if (panel == 1)
            a->setDisplayRange(a->disp_starttime, std::max(t, a->disp_starttime));
        else
            a->setDisplayRange(std::min(t, a->disp_stoptime), a->disp_stoptime);
        a->needsRerender = 1;
        saveSw_ = true;
    } else if (gainChanged_) {
        saveSw_ = true;
    }
    a->hideControl(AdDialog::kTagTimeField1);
    a->hideControl(AdDialog::kTagTimeField2);
    lineY_ = -1;
    update();
    a->updateLegend(false);
    if (saveSw_)
        a->displayChanged();
    return true;
}
