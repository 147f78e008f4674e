#include "ephys/formats/view/EEGPlotView.h"

#include "ephys/formats/view/EEGReader.h"
#include "plot/LinePlot.h"
#include "ui/ViewCategoriesNS.h"
#include "plot/graphPrimitives.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/refsT.h"

#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QPolygonF>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// eegRowY on its terms alone, for loops the compiler can put on vector lanes.
double eegRowLevel(double rowTop, double lo, double hi, double vI, double v)
{
    return hi == lo ? rowTop : (v - lo) * (-vI) / (hi - lo) + rowTop;
}

// Shared by every viewer window, used on the main thread only.
bool gMouseInside = false;
QPointF gDragMouse;    // global screen position at mouse-down
QPointF gDragOrigin;   // visible origin at mouse-down

// A point of one view in another view's (y-up) coordinates.
QPointF convertPoint(const QWidget* from, const QWidget* to, const QPointF& p)
{
    const QPointF local = viewTransformNS(from).map(p);
    const QPointF global = from->mapToGlobal(local);
    const QPointF there = to->mapFromGlobal(global);
    return viewTransformNS(to).inverted().map(there);
}

} // namespace

QFont eegFont(double size)
{
    QFont f(QStringLiteral("Helvetica"));
    // One point is one view unit, on the screen and in the print's picture, as in the program's
    // other drawing: a size in the screen's points would grow the labels with its dots per inch.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    return f;
}

QColor eegForegroundColor(const GraphicsContextNS* ctx)
{
    if (graph::gGraphColorOverride) {
        const graph::Color& c = *graph::gGraphColorOverride;
        return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
    }
    if (ctx && !ctx->isDrawingToScreen())
        return Qt::black;
    return QPalette().color(QPalette::WindowText);
}

void drawTextAligned(GraphicsContextNS& ctx, const QString& text, const QPointF& at, const QFont& font,
                     const QColor& color, int align)
{
    if (text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text);
    double x = at.x();
    if (align == 0)
        x -= w / 2;
    else if (align >= 1)
        x -= w;
    // The point is the text's lower left, as for the time axis's labels: its baseline lies the
    // font's descent above it, so descenders end at the point.
    ctx.drawText(QPointF(x, at.y() + metrics.descent()), text, font, color);
}

// ---- axis base ------------------------------------------------------------------------------

void EEGPlotViewAxisBase::awakeFromNib()
{
    if (!eegReader || !eegReader->scrollView())
        return;
    QScrollArea* sv = eegReader->scrollView();
    connect(sv->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this, sv] { didScroll(sv); });
    connect(sv->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, sv] { didScroll(sv); });
}

void EEGPlotViewAxisBase::didScroll(QObject* scrollView)
{
    if (eegReader && scrollView == eegReader->scrollView())
        setNeedsDisplay(true);
}

// ---- time axis --------------------------------------------------------------------------------

double EEGPlotViewAxisX::labelStep(double p)
{
    if (!(p > 50))
        return p < 2 ? 50.0 : 5.0;
    // Labels 50 points apart at the least, as the whole-second step has them at 50 points a second.
    const double want = 50.0 / p;
    double step = 1.0;
    for (double decade = 1.0; decade >= 1e-6; decade /= 10)
        for (double m : {1.0, 0.5, 0.2}) {
            const double candidate = m * decade;
            if (candidate < want * (1 - 1e-9))
                return step;
            step = candidate;
        }
    return step;
}

QString EEGPlotViewAxisX::labelText(double sec, double step)
{
    if (step >= 1.0 - 1e-9)
        return QString::asprintf("%ld", long(std::llround(sec)));
    const int decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 1, 6);
    return QString::asprintf("%.*f", decimals, sec);
}

bool EEGPlotViewAxisX::mouseInside() { return gMouseInside; }

std::vector<size_t> EEGPlotViewAxisX::visibleAnnotations(const std::vector<EEGAnnotation>& list, double tmin,
                                                         double tmax, double totalSec)
{
    std::vector<size_t> out;
    const double end = std::min(tmax, totalSec);
    for (size_t i = 0; i < list.size(); ++i) {
        // An early annotation is skipped without ending the walk: the list need not be sorted.
        if (list[i].onsetSec < tmin)
            continue;
        if (list[i].onsetSec < end && !list[i].text.isEmpty())
            out.push_back(i);
    }
    return out;
}

void EEGPlotViewAxisX::drawRect(GraphicsContextNS& ctx, const QRectF&)
{
    if (!eegReader || !eegReader->ready())
        return;
    EEGPlotView* plot = eegReader->eegPlotView();
    const double W = std::fabs(plot->bounds().width());
    const double T = eegReader->totalDurationSec();
    const QRectF vis = eegReader->visibleRect();
    const double vx = vis.x(), vw = vis.width();
    auto toSec = [&](double x) { return W != 0 ? x * T / W : 0.0; };
    auto toX = [&](double t) { return T != 0 ? t * W / T : 0.0; };
    const double tmin = std::max(0.0, toSec(vx));
    const double tmax = toSec(vx + vw + 1);
    const double P = T != 0 ? W / T : 0.0;
    const double step = labelStep(P);
    const double H = bounds().height();
    const QColor fg = eegForegroundColor(&ctx);
    const QFont f11 = eegFont(11);
    const double descent11 = QFontMetricsF(f11).descent();

    // Ticks every second and labels every step; below a second, a tick at every label. The last
    // tick may lie on the right edge (the end of a recording that fits the screen).
    QPainterPath ticks;
    lastTimeLabels_.clear();
    const double tick = std::min(step, 1.0);
    const int64_t ticksPerLabel = std::max<int64_t>(1, std::llround(step / tick));
    const double tEnd = toSec(vx + vw);
    if (tick > 0 && W != 0 && T != 0) {
        for (int64_t i = int64_t(std::floor(toSec(vx) / tick)); double(i) * tick <= tEnd + 1e-9 * tick; ++i) {
            const double x = toX(double(i) * tick) - vx;
            if (i % ticksPerLabel == 0) {
                const QString text = labelText(double(i) * tick, step);
                ctx.drawText(QPointF(x, 13 + descent11), text, f11, fg);
                lastTimeLabels_.emplace_back(x, text);
            }
            ticks.moveTo(x, H);
            ticks.lineTo(x, H - 3);
        }
    }
    QPainter& p = ctx.painter();
    p.save();
    p.setPen(QPen(fg, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ticks);
    p.restore();

    // Each annotation's text starts at its onset; where the next one follows before the text
    // ends, the text is cut short (with an ellipsis) so that neither covers the other and both
    // stay at their times.
    const std::vector<EEGAnnotation>& annotations = eegReader->reader()->annotations;
    std::vector<size_t> shown = visibleAnnotations(annotations, tmin, tmax, T);
    std::stable_sort(shown.begin(), shown.end(),
                     [&](size_t a, size_t b) { return annotations[a].onsetSec < annotations[b].onsetSec; });
    const QFontMetricsF metrics(f11);
    lastAnnotationBoxes_.clear();
    for (size_t k = 0; k < shown.size(); ++k) {
        const size_t i = shown[k];
        const double x = toX(annotations[i].onsetSec) - vx;
        QString text = annotations[i].text;
        if (k + 1 < shown.size()) {
            const double room = toX(annotations[shown[k + 1]].onsetSec) - vx - x - 4;
            if (metrics.horizontalAdvance(text) > room)
                text = room > 0 ? metrics.elidedText(text, Qt::ElideRight, room) : QString();
        }
        const double width = text.isEmpty() ? 0.0 : metrics.horizontalAdvance(text);
        if (!text.isEmpty())
            ctx.drawText(QPointF(x, 2 + descent11), text, f11, Qt::red);
        lastAnnotationBoxes_.push_back(QRectF(x, 2, width, metrics.height()));
    }

    if (isMouseIn(eegReader->scrollView())) {
        const vec2<double> m = mousePos(this);
        const vec2<double> d = mousePos(plot);
        QPainterPath tri;
        tri.moveTo(m.x, H);
        tri.lineTo(m.x - 4, H - 10);
        tri.lineTo(m.x + 5, H - 10);
        tri.closeSubpath();
        const QFont f9 = eegFont(9);
        ctx.drawText(QPointF(m.x + 7, H - 16 + QFontMetricsF(f9).descent()),
                     QString::asprintf("%.2f sec", toSec(d.x)), f9, Qt::blue);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::blue);
        p.drawPath(tri);
        p.restore();
    }
}

bool EEGPlotViewAxisX::mouseMoved(const EventNS&)
{
    if (!eegReader)
        return false;
    if (isMouseIn(eegReader->scrollView())) {
        setNeedsDisplay(true);
        gMouseInside = true;
    } else if (gMouseInside) {
        setNeedsDisplay(true);
        gMouseInside = false;
    }
    return true;
}

// ---- label axis -------------------------------------------------------------------------------

void EEGPlotViewAxisY::drawRect(GraphicsContextNS& ctx, const QRectF&)
{
    if (!eegReader || !eegReader->ready())
        return;
    EEGPlotView* plot = eegReader->eegPlotView();
    const double H = plot->bounds().height();
    const double vI = eegReader->vInterval();
    const double top = convertPoint(plot, this, QPointF(0, H - eegReader->vMargin())).y();
    const QRectF b = bounds();
    const double x = b.x() + b.width() - 5;
    const QFont f = eegFont(11);
    for (int64_t ch = 0; ch < eegReader->chanN(); ++ch) {
        const double y = top - (double(ch) + 0.5) * vI - 4;
        EEGChannelProtocol* c = eegReader->chan(int32_t(ch));
        drawTextAligned(ctx, c ? c->label() : QString(), QPointF(x, y), f, eegReader->colorOfChan(ch, &ctx), 1);
    }
}

// ---- traces -----------------------------------------------------------------------------------

EEGPlotView::EEGPlotView(QWidget* parent) : EEGPlotViewBase(parent) { setMouseTracking(true); }

EEGPlotView::Rows EEGPlotView::rowsForDirty(const QRectF& b, const QRectF& d, double vI, double vM, int64_t n)
{
    Rows r;
    if (n <= 0 || !(vI > 0))
        return r;
    const double Btop = b.y() + std::max(b.height(), 0.0);
    const double Dtop = d.y() + std::max(d.height(), 0.0);
    const double Dbottom = d.y() + std::min(d.height(), 0.0);
    const double f = std::trunc((Btop - Dtop - 2 * vM) / vI - 1);
    r.first = int64_t(std::clamp(std::isfinite(f) ? f : 0.0, 0.0, double(n - 1)));
    const double m = std::trunc(std::ceil((Btop - Dbottom) / vI) - double(r.first) + 2);
    r.count = int64_t(std::clamp(std::isfinite(m) ? m : 1.0, 1.0, double(n - r.first)));
    return r;
}

void EEGPlotView::drawRect(GraphicsContextNS& ctx, const QRectF& dirty)
{
    lastTraces_.clear();
    lastChannels_.clear();
    if (!eegReader || !eegReader->ready())
        return;
    const QRectF b = bounds();
    const double T = eegReader->totalDurationSec();
    const double vI = eegReader->vInterval();
    const vec2<double> yr = eegReader->yrange();
    const double lo = yr.x, hi = yr.y;
    const double vM = eegReader->vMargin();
    const int64_t n = eegReader->chanN();
    const double W = std::fabs(b.width());
    if (n <= 0)
        return;
    const Rows rows = rowsForDirty(b, dirty, vI, vM, n);
    const int64_t m = rows.count;
    const double dx = dirty.x(), dw = dirty.width();
    auto toSec = [&](double x) { return W != 0 ? x * T / W : 0.0; };

    refsT<LinePlot> traces;
    for (int64_t i = 0; i < m; ++i)
        if (!traces.addNew())
            return;
    EEGReader* controller = eegReader;
    // The pyramids belong to the source they were read from; a new source starts afresh.
    if (pyramidSource_ != controller->reader() || int64_t(pyramids_.size()) != n) {
        pyramids_.clear();
        pyramids_.resize(size_t(n));
        columnEdges_.clear();
        columnEdges_.resize(size_t(n));
        pyramidSource_ = controller->reader();
        displayOffsets_.assign(size_t(n), 0.0);
        offsetKnown_.assign(size_t(n), 0);
        offsetStretch_ = {-1.0, -1.0};
    }
    // The stretch on screen (the drawing itself before the window shows) sets each channel's
    // level: a recording whose level drifts keeps every trace in its row wherever it is looked
    // at. When the stretch moved, the levels are taken again, and columns drawn about the old
    // ones that this drawing does not cover are drawn again.
    {
        const QRectF vis = controller->visibleRect();
        const bool onScreen = vis.width() > 0;
        const double left = onScreen ? vis.x() : dx + std::min(dw, 0.0);
        const double right = onScreen ? vis.x() + vis.width() : dx + std::max(dw, 0.0);
        const std::pair<double, double> stretch{std::clamp(toSec(left), 0.0, T), std::clamp(toSec(right), 0.0, T)};
        if (stretch != offsetStretch_) {
            const bool hadLevels = offsetStretch_.first >= 0;
            offsetStretch_ = stretch;
            std::fill(offsetKnown_.begin(), offsetKnown_.end(), 0);
            const bool covered = dx + std::min(dw, 0.0) <= left && dx + std::max(dw, 0.0) >= right;
            if (hadLevels && onScreen && !covered)
                setNeedsDisplay(true);
        }
    }
    // Zoomed-out rows are planned from their pyramids first; the partly covered blocks at their
    // columns' ends that still must be read are then read for all rows together (a recording
    // keeps every channel of a moment in one data record), and the rows finished.
    std::vector<RowPlan> plans(static_cast<size_t>(m));
    auto drawFromSamples = [&](size_t i) {
        const RowPlan& plan = plans[i];
        LinePlot* trace = traces.elementAt(int64_t(i));
        heapT<double> buf;
        plan.channel->readDataAt(plan.idx0, plan.k + 1, buf);
        const int64_t got = buf.count();
        const double* v = buf.data();
        // Sample j lies in column x0 + ⌊j·span / k⌋ (span ≥ 0), stepped here by quotient and
        // remainder instead of a division a sample.
        const int64_t stepQ = plan.k == 0 ? 0 : plan.span / plan.k, stepR = plan.k == 0 ? 0 : plan.span % plan.k;
        int64_t q = 0, r = 0;
        // The points go straight into the feed's arrays, a piece at a time: the columns stepped
        // in one loop, the levels in another that runs on vector lanes.
        LinePlotFeed feed(*trace);
        for (int64_t j = 0; j < got;) {
            const LinePlotFeed::Room room = feed.room();
            const int take = int(std::min<int64_t>(room.count, got - j));
            const int64_t x0 = plan.x0, k = plan.k;
            for (int t = 0; t < take; ++t) {
                room.x[t] = double(x0 + q);
                q += stepQ;
                r += stepR;
                if (r >= k && k != 0) {
                    r -= k;
                    ++q;
                }
            }
            const double* vj = v + j;
            const double rowTop = plan.rowTop, l = plan.lo, h = plan.hi, interval = vI;
            for (int t = 0; t < take; ++t)
                room.y[t] = eegRowLevel(rowTop, l, h, interval, vj[t]);
            feed.took(take);
            j += take;
        }
    };
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_apply(size_t(m), queue, [&](size_t i) {
        const int64_t ch = rows.first + int64_t(i);
        EEGChannelProtocol* c = controller->chan(int32_t(ch));
        if (!c || !traces.elementAt(int64_t(i)))
            return;
        RowPlan& plan = plans[i];
        plan.channel = c;
        plan.slot = ch;
        plan.idx0 = std::max<int64_t>(0, c->sec2idx(toSec(dx)));
        const int64_t idx1 = std::min<int64_t>(c->sec2idx(toSec(dx + dw + 1)), c->sampleN() - 1);
        plan.k = idx1 - plan.idx0;
        if (plan.k < 0)
            return;
        plan.rowTop = std::fabs(b.height()) - vM - double(ch) * vI;
        // The one displayed range read back onto the channel's values, so that each channel is
        // drawn through its own scale without converting a sample.
        const EEGChannelProtocol::ViewScale scale = c->viewScale();
        const bool scaled = scale.factor > 0 && std::isfinite(scale.factor) && std::isfinite(scale.offset);
        plan.lo = scaled ? (lo - scale.offset) / scale.factor : lo;
        plan.hi = scaled ? (hi - scale.offset) / scale.factor : hi;
        takeDisplayOffset(ch, *c);
        const double level = displayOffsets_[size_t(ch)];
        plan.lo += level;
        plan.hi += level;
        plan.x0 = int64_t(std::trunc(dx + std::min(dw, 0.0)));
        plan.span = int64_t(std::trunc(dx + std::max(dw, 0.0))) - plan.x0;
        plan.use = planColumnsFromPyramid(plan, plan.lo, plan.hi, vI) ? RowPlan::Use::Pyramid : RowPlan::Use::Samples;
    });
    // The ends are read in pieces of neighbouring columns, in parallel: each piece's records are
    // read once for all rows, and different pieces touch (nearly) different records.
    std::vector<size_t> firstRun(plans.size() + 1, 0);
    int64_t columnsDrawn = 1;
    for (size_t i = 0; i < plans.size(); ++i) {
        firstRun[i + 1] = firstRun[i] + plans[i].pending.size();
        columnsDrawn = std::max<int64_t>(columnsDrawn, int64_t(plans[i].extents.size()));
    }
    const size_t pieces = size_t(std::clamp<int64_t>(columnsDrawn / 32, 1, 16));
    std::vector<std::vector<EEGSampleRun>> pieceRuns(pieces);
    std::vector<std::vector<double>> pieceValues(pieces);
    std::vector<std::pair<size_t, size_t>> runAt(firstRun.back());   // (piece, index) of each end
    if (firstRun.back() > 0) {
        auto pieceOf = [&](const EEGMinMaxPyramid::EdgeRequest& r) {
            return size_t(std::min<int64_t>(int64_t(pieces) - 1, r.column * int64_t(pieces) / columnsDrawn));
        };
        std::vector<int64_t> pieceTotal(pieces, 0);
        for (const RowPlan& plan : plans)
            for (const auto& r : plan.pending)
                pieceTotal[pieceOf(r)] += r.to - r.from;
        for (size_t q = 0; q < pieces; ++q)
            pieceValues[q].resize(size_t(pieceTotal[q]));
        std::vector<int64_t> used(pieces, 0);
        for (size_t i = 0; i < plans.size(); ++i)
            for (size_t j = 0; j < plans[i].pending.size(); ++j) {
                const auto& r = plans[i].pending[j];
                const size_t q = pieceOf(r);
                EEGSampleRun run;
                run.channel = plans[i].slot;
                run.start = r.from;
                run.n = r.to - r.from;
                run.out = pieceValues[q].data() + used[q];
                used[q] += run.n;
                runAt[firstRun[i] + j] = {q, pieceRuns[q].size()};
                pieceRuns[q].push_back(run);
            }
        const EEGReaderSource* source = controller->reader();
        dispatch_apply(pieces, queue, [&](size_t q) { source->readRuns(pieceRuns[q]); });
    }
    dispatch_apply(size_t(m), queue, [&](size_t i) {
        RowPlan& plan = plans[i];
        if (plan.use == RowPlan::Use::Samples) {
            drawFromSamples(i);
            return;
        }
        if (plan.use != RowPlan::Use::Pyramid)
            return;
        for (size_t j = 0; j < plan.pending.size(); ++j) {
            const auto [q, at] = runAt[firstRun[i] + j];
            const EEGSampleRun& run = pieceRuns[q][at];
            const auto& r = plan.pending[j];
            EEGMinMaxPyramid::includeEdge(plan.extents[size_t(r.column)], r, run.out, run.ok);
        }
        if (!finishColumnsFromPyramid(plan, plan.lo, plan.hi, vI, *traces.elementAt(int64_t(i))))
            drawFromSamples(i);
    });

    QPainter& p = ctx.painter();
    p.save();
    p.setBrush(Qt::NoBrush);
    for (int64_t i = 0; i < m; ++i) {
        const int64_t ch = rows.first + i;
        std::vector<vec2<double>> pts;
        traces.elementAt(i)->toPoints(pts);
        std::vector<QPointF> q;
        q.reserve(pts.size());
        for (const auto& pt : pts)
            q.emplace_back(pt.x, pt.y);
        if (q.size() >= 2) {
            p.setPen(QPen(eegReader->colorOfChan(ch, &ctx), 1));
            p.drawPolyline(q.data(), int(q.size()));
        }
        lastTraces_.push_back(std::move(q));
        lastChannels_.push_back(ch);
    }
    p.restore();
}

void EEGPlotView::takeDisplayOffset(int64_t slot, const EEGChannelProtocol& c)
{
    if (slot < 0 || size_t(slot) >= offsetKnown_.size() || offsetKnown_[size_t(slot)])
        return;
    displayOffsets_[size_t(slot)] = stretchLevel(c, offsetStretch_.first, offsetStretch_.second);
    offsetKnown_[size_t(slot)] = 1;
}

double EEGPlotView::stretchLevel(const EEGChannelProtocol& c, double fromSec, double toSec)
{
    const int64_t total = c.sampleN();
    if (total <= 0)
        return 0;
    const int64_t first = std::clamp<int64_t>(c.sec2idx(std::max(fromSec, 0.0)), 0, total - 1);
    const int64_t last = std::clamp<int64_t>(c.sec2idx(std::max(toSec, fromSec)), first, total - 1);
    const int64_t n = last - first + 1;
    // A long stretch is sampled in pieces spread evenly over it: the level of an hour on screen
    // costs what that of a few seconds does.
    const int64_t pieces = n <= kOffsetSamples ? 1 : kOffsetPieces;
    const int64_t each = n <= kOffsetSamples ? n : kOffsetSamples / kOffsetPieces;
    double sum = 0;
    int64_t used = 0;
    heapT<double> buf;
    for (int64_t q = 0; q < pieces; ++q) {
        const int64_t start = pieces == 1 ? first : first + (n - each) * q / (pieces - 1);
        c.readDataAt(start, each, buf);
        for (int64_t j = 0; j < buf.count(); ++j)
            if (std::isfinite(buf.data()[j])) {
                sum += buf.data()[j];
                ++used;
            }
    }
    return used > 0 ? sum / double(used) : 0.0;
}

double eegRowY(const EEGPlotView::RowPlan& plan, double lo, double hi, double vI, double v)
{
    return eegRowLevel(plan.rowTop, lo, hi, vI, v);
}

namespace {

// A point the line plot would drop (far outside 32 bits) must be met sample by sample.
bool eegPlotDrawable(double y) { return std::isfinite(y) && std::fabs(y) <= 2e9; }

} // namespace

bool EEGPlotView::planColumnsFromPyramid(RowPlan& plan, double lo, double hi, double vI)
{
    const EEGChannelProtocol& c = *plan.channel;
    const size_t slot = size_t(plan.slot);
    const int64_t idx0 = plan.idx0, k = plan.k, span = plan.span;
    // Sample j of the k + 1 goes to column x0 + j·span / k; zoomed in, reading them all is cheap.
    const int64_t columns = span > 0 ? span + 1 : 1;
    if (k + 1 < kPyramidSamplesPerColumn * columns || slot >= pyramids_.size())
        return false;
    std::unique_ptr<EEGMinMaxPyramid>& pyr = pyramids_[slot];
    if (!pyr || pyr->channel() != &c || pyr->sampleN() != c.sampleN()) {
        auto made = std::make_unique<EEGMinMaxPyramid>();
        if (made->build(c) != 0)
            return false;
        pyr = std::move(made);
        columnEdges_[slot] = {};
    }
    auto yOf = [&](double v) { return eegRowY(plan, lo, hi, vI, v); };
    auto pixel = [&](double v) { return int64_t(static_cast<int32_t>(yOf(v))); };
    auto sameDrawn = [&](const EEGMinMaxPyramid::Extent& a, const EEGMinMaxPyramid::Extent& b) {
        if (!eegPlotDrawable(yOf(b.lo)) || !eegPlotDrawable(yOf(b.hi)) || !eegPlotDrawable(yOf(a.lo)) ||
            !eegPlotDrawable(yOf(a.hi)))
            return false;
        return pixel(a.lo) == pixel(b.lo) && pixel(a.hi) == pixel(b.hi);
    };
    plan.extents.assign(static_cast<size_t>(columns), {});
    ColumnEdges& known = columnEdges_[slot];
    // Only a screenful of columns is remembered: a whole huge view (an export) would hold more
    // than the pyramid itself.
    const bool remember = columns <= kRememberedColumns;
    if (!remember) {
        known = {};
    } else if (known.pyramid != pyr.get() || known.idx0 != idx0 || known.k != k || known.span != span) {
        known.pyramid = pyr.get();
        known.idx0 = idx0;
        known.k = k;
        known.span = span;
        known.parts.assign(static_cast<size_t>(columns), {});
    }
    for (int64_t col = 0; col < columns; ++col) {
        // The samples j with j·span / k == col: from ceil(col·k / span) to before the next one's.
        const int64_t j0 = span > 0 ? (col * k + span - 1) / span : 0;
        const int64_t j1 = span > 0 ? std::min(k, ((col + 1) * k + span - 1) / span - 1) : k;
        if (j1 < j0)
            continue;
        const size_t before = plan.pending.size();
        plan.extents[size_t(col)] = pyr->extent(idx0 + j0, idx0 + j1, sameDrawn, nullptr,
                                                remember ? &known.parts[size_t(col)] : nullptr, &plan.pending);
        for (size_t r = before; r < plan.pending.size(); ++r)
            plan.pending[r].column = col;
    }
    return true;
}

bool EEGPlotView::finishColumnsFromPyramid(const RowPlan& plan, double lo, double hi, double vI, LinePlot& trace)
{
    for (const EEGMinMaxPyramid::Extent& e : plan.extents)
        if (e.any && (!eegPlotDrawable(eegRowY(plan, lo, hi, vI, e.lo)) ||
                      !eegPlotDrawable(eegRowY(plan, lo, hi, vI, e.hi))))
            return false;
    for (size_t col = 0; col < plan.extents.size(); ++col) {
        const EEGMinMaxPyramid::Extent& e = plan.extents[col];
        if (!e.any)
            continue;
        // The two ends give the column the same extent as all its samples: the mapping is
        // monotonic and so is truncation.
        trace.add(vec2<double>{double(plan.x0 + int64_t(col)), eegRowY(plan, lo, hi, vI, e.lo)});
        trace.add(vec2<double>{double(plan.x0 + int64_t(col)), eegRowY(plan, lo, hi, vI, e.hi)});
    }
    return true;
}

bool EEGPlotView::mouseDown(const EventNS&)
{
    if (!eegReader)
        return false;
    // The anchor is taken on the screen, which does not move while the view scrolls under it.
    gDragMouse = QCursor::pos();
    gDragOrigin = eegReader->visibleRect().topLeft();
    return true;
}

bool EEGPlotView::mouseDragged(const EventNS&)
{
    if (!eegReader)
        return false;
    const QPointF now = QCursor::pos();
    // Screen y runs down, the view's y up.
    const QPointF delta(gDragMouse.x() - now.x(), now.y() - gDragMouse.y());
    eegReader->scrollPlotTo(gDragOrigin + delta);
    return true;
}

bool EEGPlotView::mouseMoved(const EventNS& event)
{
    if (eegReader)
        return eegReader->mouseMoved(event);
    return false;
}
