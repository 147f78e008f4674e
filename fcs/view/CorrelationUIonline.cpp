#include "fcs/view/CorrelationUIonline.h"

#include "fcs/view/traceGraph.h"

#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "ui/formBuilding.h"
#include "ui/wincNS.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <new>
#include <cmath>
#include <utility>

namespace qv {

namespace {

constexpr const char* kLiveNibName = "qv_correlationOnlineNS";

// The curve colours of the correlation windows: channel 0, channel 1, the cross curve.
const QColor kLiveUnitColors[] = {QColor::fromRgbF(3171 / 65535.0, 22199 / 65535.0, 30340 / 65535.0),
                                  QColor::fromRgbF(61440 / 65535.0, 0, 0),
                                  QColor::fromRgbF(2048 / 65535.0, 2048 / 65535.0, 1.0)};

CorrelationUIonline* gLiveOnlineWindow = nullptr;

WindowNS* buildLiveCorrelationWindow(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(160, 160, 560, 440));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* tabs = tagged(new QTabWidget, CorrelationUIonline::kTagMode);
    tabs->addTab(new QWidget, QObject::tr("off"));
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* plot = tagged(new LiveCorrelationPlotView, CorrelationUIonline::kTagPlot);
    plot->setMinimumSize(300, 200);
    pageLayout->addWidget(plot, 1);
    auto* trace = tagged(new GraphViewNS, CorrelationUIonline::kTagTrace);
    trace->setMinimumHeight(80);
    pageLayout->addWidget(trace);
    auto* row = new QHBoxLayout;
    row->addWidget(tagged(new QCheckBox(QObject::tr("bleach correction")), CorrelationUIonline::kTagBleach));
    row->addStretch(1);
    row->addWidget(tagged(new QLabel, CorrelationUIonline::kTagInfo));
    pageLayout->addLayout(row);
    tabs->addTab(page, QObject::tr("correlation"));
    layout->addWidget(tabs, 1);
    w->setContentView(content);
    return w;
}

CorrelationUIonline* makeLiveWindow(scanfcs::ScanningFcsStream* borrowed,
                                    const std::function<CorrelationUIonline*(scanfcs::ScanningFcsStream*)>& make)
{
    if (!nibNS::hasNib(kLiveNibName))
        nibNS::registerNib(kLiveNibName, buildLiveCorrelationWindow);
    CorrelationUIonline* w = make(borrowed);
    if (!w->isOpen()) {
        delete w;
        return nullptr;
    }
    return w;
}

} // namespace

LiveCorrelationPlotView::LiveCorrelationPlotView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void LiveCorrelationPlotView::paintEvent(QPaintEvent*)
{
    if (!ui)
        return;
    QPainter p(this);
    ui->drawPlot(p, QRectF(rect()));
}

CorrelationUIonline::CorrelationUIonline(scanfcs::ScanningFcsStream* borrowed) : windowT(kLiveNibName)
{
    if (borrowed) {
        stream_ = borrowed;
    } else {
        own_ = std::make_unique<scanfcs::ScanningFcsStream>();
        stream_ = own_.get();
    }
    if (auto* plot = plotView())
        plot->ui = this;
    traceDelegate_.ui = this;
    if (GraphViewNS* trace = traceGraph())
        trace->setDelegate(&traceDelegate_);
    if (auto* tabs = qobject_cast<QTabWidget*>(viewWithTag(kTagMode)))
        connections_.push_back(
            QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int) {
                if (correlationOnSwitch_)
                    *correlationOnSwitch_ = isCorrelationOn();
                rebuildCorrelationPlots();
            }));
    if (auto* box = qobject_cast<QCheckBox*>(viewWithTag(kTagBleach)))
        connections_.push_back(QObject::connect(box, &QCheckBox::toggled, box, [this](bool) { action(kTagBleach); }));
}

CorrelationUIonline::~CorrelationUIonline()
{
    // The controls outlive this object for a moment while the window closes: they must not call it.
    for (const QMetaObject::Connection& c : connections_)
        QObject::disconnect(c);
    if (gLiveOnlineWindow == this)
        gLiveOnlineWindow = nullptr;
    // The curves' window goes with the live window.
    if (LiveCorrelationCurvesWindow* curves = std::exchange(curvesWindow_, nullptr)) {
        curves->live_ = nullptr;
        delete curves;
    }
    if (plotsChangedHook_)
        *plotsChangedHook_ = nullptr;
    if (correlationOnSwitch_)
        *correlationOnSwitch_ = false;
    if (auto* plot = plotView())
        plot->ui = nullptr;
    // The graph may still draw while the window goes.
    if (GraphViewNS* trace = traceGraph())
        trace->setDelegate(nullptr);
    traceDelegate_.ui = nullptr;
    // ~CorrelationUI leaves the feed when this window is its consumer.
}

CorrelationUIonline* CorrelationUIonline::openOnline()
{
    CorrelationUIonline* w = gLiveOnlineWindow;
    if (!w) {
        w = makeLiveWindow(nullptr, [](scanfcs::ScanningFcsStream*) { return new CorrelationUIonline(nullptr); });
        if (!w)
            return nullptr;
        gLiveOnlineWindow = w;
        if (WindowNS* win = w->window())
            win->setTitle(QObject::tr("on-line correlation"));
    }
    CorrelationUI::setOnline(w);
    w->setInt(kTagMode, kModeCorrelate);
    w->show();
    // Below the live window once that has its place.
    w->openCurvesWindow();
    return w;
}

CorrelationUIonline* CorrelationUIonline::openForStream(scanfcs::ScanningFcsStream* stream,
                                                        std::function<void()>* plotsChanged, std::atomic<bool>* correlationOn,
                                                        const QString& title)
{
    if (!stream)
        return nullptr;
    CorrelationUIonline* w =
        makeLiveWindow(stream, [](scanfcs::ScanningFcsStream* s) { return new CorrelationUIonline(s); });
    if (!w)
        return nullptr;
    if (WindowNS* win = w->window())
        win->setTitle(title);
    if (plotsChanged) {
        w->plotsChangedHook_ = plotsChanged;
        *plotsChanged = [w] { w->rebuildCorrelationPlots(); };
    }
    w->correlationOnSwitch_ = correlationOn;
    w->setInt(kTagBleach, stream->bleachBoxOn ? 1 : 0);
    w->setInt(kTagMode, kModeCorrelate);
    if (correlationOn)
        *correlationOn = w->isCorrelationOn();
    w->show();
    return w;
}

LiveCorrelationPlotView* CorrelationUIonline::plotView() const
{
    return dynamic_cast<LiveCorrelationPlotView*>(viewWithTag(kTagPlot));
}

bool CorrelationUIonline::dialogIsOpen() const { return const_cast<CorrelationUIonline*>(this)->isOpen(); }

rectT<double> CorrelationUIonline::plotFrame() const
{
    const QWidget* plot = viewWithTag(kTagPlot);
    const QWidget* content = plot ? plot->window() : nullptr;
    if (!plot || !content)
        return rectT<double>();
    const QPoint at = plot->mapTo(content, QPoint(0, 0));
    return rectT<double>(at.x(), at.y(), plot->width(), plot->height());
}

QWidget* CorrelationUIonline::imageView()
{
    QWidget* plot = viewWithTag(kTagPlot);
    return plot ? plot : windowT::imageView();
}

int32_t CorrelationUIonline::dialogControlValue(int64_t tag) const
{
    if (!viewWithTag(tag))
        return 0;
    return const_cast<CorrelationUIonline*>(this)->getInt(tag);
}

bool CorrelationUIonline::isScanningFcsOn() { return getInt(kTagBleach) != 0; }

bool CorrelationUIonline::action(int64_t tag)
{
    if (tag == kTagBleach) {
        stream_->bleachBoxOn = isScanningFcsOn();
        // The curves' browser shows the naive count rate while the correction is on.
        if (curvesWindow_)
            curvesWindow_->browser.reloadRows();
        return true;
    }
    return windowT::action(tag);
}

int64_t CorrelationUIonline::doCommand(messageT* msg)
{
    if (msg && (msg->code == 30030 || msg->code == 30031) && getInt(kTagMode) == kModeSpikeTiming)
        if (windowT* linked = linkedWindow())
            return linked->doCommand(msg);
    return windowT::doCommand(msg);
}

void CorrelationUIonline::setUpForRecord(double intervalMs, double durationMs)
{
    const bool intervalKnown = intervalMs > 0 && std::isfinite(intervalMs);
    const bool durationKnown = durationMs > 0 && std::isfinite(durationMs);
    if (intervalKnown)
        intervalMs_ = intervalMs;
    if (durationKnown)
        maxLagMs_ = durationMs / 10.0;
    // The sweep's points per channel: room kept for the samples, and the scanning lines' record.
    // Without both numbers the room grows with the feed instead.
    perRecord_ = intervalKnown && durationKnown ? int64_t(std::min(std::floor(durationMs / intervalMs + 0.5), 1.0e12)) : 0;
}

void CorrelationUIonline::setUpUnits(int channels)
{
    channels_ = channels;
    ownBleach_ = scanfcs::BleachFit{};
    loadScanningPreferences();
    setUpCorrelation(1, channels, nullptr, nullptr, false, intervalMs_, maxLagMs_);
    ++generation_;
    copiedTaken_ = -1;
}

statusT CorrelationUIonline::setUp()
{
    CorrelationUI::setUp();
    setUpUnits(std::max(channels_, 1));
    return 0;
}

bool CorrelationUIonline::isDataLoaded() const { return own_ && taken_ > 0 && channels_ > 0; }

bool CorrelationUIonline::isComplete() const
{
    if (points.empty() || points.front()->units.empty())
        return false;
    return int64_t(points.front()->units.front()->sampleCount) == taken_;
}

void CorrelationUIonline::feed(int)
{
    if (!isDataLoaded())
        return;
    const bool bleach = const_cast<CorrelationUIonline*>(this)->isScanningFcsOn();
    binLineScan(samples_.data(), taken_, 1, capacity_, 1, bleach);
    if (bleach && !points.empty() && !points.front()->units.empty()) {
        const FcsFitRec& f = points.front()->units.front()->fit;
        if (f.bleachFitted)
            ownBleach_ = scanfcs::BleachFit{true, f.bleach[0], f.bleach[1], f.bleach[2], f.bleach[3], f.bleach[4],
                                            f.bleach[5], f.bleach[6]};
    }
}

void CorrelationUIonline::calcScanningFcs(const short* samples, int64_t count, int64_t secondChannelOffset)
{
    if (!own_ || !samples || count < 1)
        return;
    const int channels = secondChannelOffset != 0 ? 2 : 1;
    if (channels != channels_ || taken_ == 0) {
        samples_.clear();
        capacity_ = 0;
        taken_ = 0;
        setUpUnits(channels);
    }
    // Channel after channel, `capacity_` samples each (room for the sweep), so that each
    // channel's samples are contiguous for the estimators; a longer feed moves them apart.
    if (taken_ + count > capacity_) {
        // The sweep's room at once, up to 16 M points; beyond, the room doubles as needed.
        const int64_t cap = std::max({taken_ + count, std::min<int64_t>(perRecord_, int64_t(1) << 24), 2 * capacity_});
        std::vector<int16_t> grown;
        try {
            grown.assign(size_t(cap) * size_t(channels), 0);
        } catch (const std::bad_alloc&) {
            return;   // not taken: the part is offered again with the next one
        }
        for (int c = 0; c < channels; ++c)
            std::copy_n(samples_.begin() + ptrdiff_t(c) * ptrdiff_t(capacity_), taken_,
                        grown.begin() + ptrdiff_t(c) * ptrdiff_t(cap));
        samples_ = std::move(grown);
        capacity_ = cap;
    }
    for (int c = 0; c < channels; ++c)
        std::copy_n(samples + c * secondChannelOffset, count, samples_.begin() + ptrdiff_t(c * capacity_ + taken_));
    const int64_t first = taken_;
    taken_ += count;
    // The estimators read the steps taken before this part from the copy.
    takeSamples(samples_.data() + first, count, 1, capacity_, 1);
    // Each copy into the curves window refits the curves it shows. The copy follows once the
    // sweep has grown by a tenth (of the sweep when its length is known, else of what was copied)
    // and at its end (when its length is known): a few copies a sweep, however many parts it
    // arrives in.
    const int64_t step = std::max<int64_t>(1, (perRecord_ > 0 ? perRecord_ : copiedTaken_) / 10);
    if (copiedTaken_ < 0 || taken_ - copiedTaken_ >= step || (perRecord_ > 0 && taken_ >= perRecord_)) {
        copiedTaken_ = taken_;
        ++generation_;
    }
}

void CorrelationUIonline::recalcCorrelation()
{
    if (!own_)
        return;
    recompute();
    curvesChanged();
}

void CorrelationUIonline::resetData()
{
    samples_.clear();
    capacity_ = 0;
    taken_ = 0;
    if (own_)
        setUpUnits(std::max(channels_, 1));
    else
        stream_->resetForRun();
    rebuildCorrelationPlots();
}

void CorrelationUIonline::updateCorrelation() { rebuildCorrelationPlots(); }

GraphViewNS* CorrelationUIonline::traceGraph() const { return dynamic_cast<GraphViewNS*>(viewWithTag(kTagTrace)); }

std::vector<double> CorrelationUIonline::traceSamples() const
{
    std::vector<double> out;
    // A camera's stream is laid out and filled by its run's threads, and its window takes no
    // samples of its own: only the on-line window's own samples are read while painting.
    if (!own_ || channels_ < 1 || points.empty() || points.front()->units.empty())
        return out;
    // Line scans correlate one binned value per line: the trace shows those it still holds.
    if (scanningOn)
        return displayedTrace(int64_t(points.front()->units.front()->sampleCount));
    // Channel 0 comes first.
    const int64_t held = taken_;
    const int64_t n = std::clamp<int64_t>(int64_t(points.front()->units.front()->sampleCount), 0, held);
    out.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i)
        out.push_back(double(samples_[size_t(i)]));
    return out;
}

const scanfcs::BleachFit* CorrelationUIonline::bleachFit() const
{
    // As in traceSamples: a camera's stream is its run's.
    if (!own_ || !ownBleach_.valid)
        return nullptr;
    return &ownBleach_;
}

std::optional<bool> ScanningTraceDelegate::graphViewLoadData(GraphViewNS* view)
{
    if (!view || !ui || !loadTraceValues(view->graph(), ui->traceSamples()))
        return false;
    view->performAction("optimizeAllAxes:", nullptr);
    return true;
}

void ScanningTraceDelegate::graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas)
{
    const scanfcs::BleachFit* f = ui ? ui->bleachFit() : nullptr;
    graph::Graph* g = view ? view->graph() : nullptr;
    if (!f || !g || !canvas)
        return;
    const graph::Axis* x = g->firstXAxis();
    const graph::Axis* y = g->firstYAxis();
    if (!x || !y || x->pixelLength == 0 || y->length == 0)
        return;
    // One point per pixel column: the column's sample index, the model there, its pixel row.
    const rectT<double> b = view->boundsRect();
    const double left = std::min(b.o.x, b.o.x + b.s.x), right = std::max(b.o.x, b.o.x + b.s.x);
    graph::Path path;
    path.reserve(5000);
    bool first = true;
    for (double px = std::floor(left); px < right; px += 1) {
        const double n = x->start + (px - x->pixelStart) / x->pixelLength * x->length;
        const double v = f->a + f->b * std::exp(f->c * n) + f->d * std::exp(f->e * n);
        if (!std::isfinite(v))
            continue;
        const double py = y->pixelStart + (v - y->start) / y->length * y->pixelLength;
        if (first)
            path.moveTo(px, py);
        else
            path.lineTo(px, py);
        first = false;
    }
    canvas->setColor(graph::Color::red());
    canvas->stroke(path);
}

PasteboardWritersNS ScanningTraceDelegate::graphViewExtraPasteboardItems(GraphViewNS*)
{
    PasteboardWritersNS writers;
    if (!ui)
        return writers;
    const PasteboardItemNS item = ui->pasteboardData();
    if (!item.isEmpty())
        writers.append(PasteboardWriterNS::item(item));
    return writers;
}

void CorrelationUIonline::rebuildCorrelationPlots()
{
    ++rebuilds_;
    int64_t n = 0;
    if (own_) {
        n = taken_;
    } else if (!stream_->corr.points.empty() && !stream_->corr.points[0].channelUnits.empty()) {
        n = stream_->corr.points[0].channelUnits[0].sampleCount;
    }
    setString(kTagInfo, QObject::tr("%1 samples").arg(n));
    if (auto* plot = plotView())
        plot->update();
    if (GraphViewNS* trace = traceGraph())
        trace->clearDataAndSetNeedsDisplay();
    if (followsStream_)
        followStream();
    if (curvesWindow_)
        curvesWindow_->takeCurves();
}

int64_t CorrelationUIonline::streamSamples() const
{
    if (own_ || !stream_ || stream_->corr.points.empty() || stream_->corr.points[0].channelUnits.empty())
        return 0;
    return stream_->corr.points[0].channelUnits[0].sampleCount;
}

void CorrelationUIonline::followStream()
{
    if (!curvesWindow_ || !stream_)
        return;
    const int64_t n = streamSamples();
    if (n == copiedStreamSamples_)
        return;
    // A run's steps come a fifth of a second apart, a run may hold thirty pixels of three curves
    // each, and every copy refits the curves shown: the copy follows each doubling of the
    // samples (and a new run at once), so a long run is copied a few dozen times at most, and
    // the rest once the stream has rested.
    if (copiedStreamSamples_ <= 0 || n < copiedStreamSamples_ || n >= 2 * copiedStreamSamples_) {
        copiedStreamSamples_ = n;
        ++generation_;
        if (streamRest_)
            streamRest_->stop();
        return;
    }
    if (!streamRest_) {
        streamRest_ = std::make_unique<QTimer>();
        streamRest_->setSingleShot(true);
        QObject::connect(streamRest_.get(), &QTimer::timeout, streamRest_.get(), [this] {
            followStreamNow_ = true;
            rebuildCorrelationPlots();
            followStreamNow_ = false;
        });
    }
    if (followStreamNow_) {
        copiedStreamSamples_ = n;
        ++generation_;
        return;
    }
    streamRest_->start(kStreamRestMs);
}

Correlation* CorrelationUIonline::streamCurves()
{
    if (own_ || !stream_)
        return nullptr;
    if (!streamCopy_)
        streamCopy_ = std::make_unique<Correlation>();
    Correlation& to = *streamCopy_;
    to.points.clear();
    to.crossUnits.clear();
    const scanfcs::ScanningFcsStream& s = *stream_;
    auto colorOf = [](const QColor& c) {
        return RGBColor{uint16_t(c.red() * 257), uint16_t(c.green() * 257), uint16_t(c.blue() * 257)};
    };
    for (const scanfcs::LagPoint& from : s.corr.points) {
        auto point = corr::pointFromLagPoint(
            from, s.sampleIntervalMs, [&colorOf](corr::FcsUnit& u, const scanfcs::LagUnit& unit, int index) {
                u.sampleCount = uint64_t(std::max<int64_t>(unit.sampleCount, 0));
                u.storedSampleCount = uint32_t(std::min<uint64_t>(u.sampleCount, UINT32_MAX));
                u.color = colorOf(kLiveUnitColors[index < 0 ? 2 : std::min(index, 1)]);
            });
        to.points.push_back(std::move(point));
    }
    return &to;
}

std::vector<CorrelationUIonline::Curve> CorrelationUIonline::curves() const
{
    std::vector<Curve> out;
    auto colorOf = [](const RGBColor& c) { return QColor::fromRgbF(c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0); };
    if (own_) {
        auto add = [&](const corr::FcsUnit& u) {
            Curve c;
            c.color = colorOf(u.color);
            c.samples = int64_t(u.sampleCount);
            const size_t n = std::min(u.tau.size(), u.g.size());
            c.tauMs.assign(u.tau.begin(), u.tau.begin() + ptrdiff_t(n));
            c.g.assign(u.g.begin(), u.g.begin() + ptrdiff_t(n));
            out.push_back(std::move(c));
        };
        auto& self = const_cast<CorrelationUIonline&>(*this);
        for (const auto& p : self.pointList()) {
            for (const auto& u : p->units)
                add(*u);
            if (p->hasFccsData())
                add(p->cross);
        }
        return out;
    }
    const scanfcs::ScanningFcsStream& s = *stream_;
    auto add = [&](const scanfcs::LagUnit& u, const QColor& color) {
        Curve c;
        c.color = color;
        c.samples = u.sampleCount;
        const size_t n = std::min(u.lagChannels.size(), u.corrValues.size());
        for (size_t i = 0; i < n; ++i) {
            c.tauMs.push_back(double(u.lagChannels[i].lag) * s.sampleIntervalMs);
            c.g.push_back(u.corrValues[i]);
        }
        out.push_back(std::move(c));
    };
    for (const scanfcs::LagPoint& p : s.corr.points) {
        for (size_t c = 0; c < p.channelUnits.size(); ++c)
            add(p.channelUnits[c], kLiveUnitColors[std::min<size_t>(c, 1)]);
        if (p.channelUnits.size() >= 2 && !p.crossUnit.lagChannels.empty())
            add(p.crossUnit, kLiveUnitColors[2]);
    }
    return out;
}

void CorrelationUIonline::drawPlot(QPainter& p, const QRectF& bounds)
{
    const std::vector<Curve> all = curves();
    double tauMin = 0, tauMax = 0, gMin = 0, gMax = 0;
    bool any = false;
    for (const Curve& c : all)
        for (size_t i = 0; i < c.tauMs.size(); ++i) {
            if (c.samples <= 0 || !(c.tauMs[i] > 0) || !std::isfinite(c.g[i]))
                continue;
            tauMin = any ? std::min(tauMin, c.tauMs[i]) : c.tauMs[i];
            tauMax = any ? std::max(tauMax, c.tauMs[i]) : c.tauMs[i];
            gMin = std::min(gMin, c.g[i]);
            gMax = std::max(gMax, c.g[i]);
            any = true;
        }
    const QRectF plot = bounds.adjusted(30, 6, -6, -18);
    p.setPen(QPen(Qt::gray, 1));
    p.drawRect(plot);
    if (!any || plot.width() < 2 || plot.height() < 2)
        return;
    if (tauMax <= tauMin)
        tauMax = tauMin * 10;
    if (gMax <= gMin)
        gMax = gMin + 1;
    const double x0 = std::log10(tauMin), xr = std::log10(tauMax) - x0;
    auto xOf = [&](double tau) { return plot.left() + (std::log10(tau) - x0) * plot.width() / xr; };
    auto yOf = [&](double g) { return plot.bottom() - (g - gMin) * plot.height() / (gMax - gMin); };
    p.drawLine(QPointF(plot.left(), yOf(0)), QPointF(plot.right(), yOf(0)));
    p.setPen(Qt::black);
    for (double d = std::ceil(x0); d <= x0 + xr; d += 1)
        p.drawText(QPointF(xOf(std::pow(10.0, d)), bounds.bottom() - 3), QString::number(std::pow(10.0, d)));
    p.drawText(QPointF(bounds.left() + 2, plot.top() + 10), QString::number(gMax, 'g', 3));
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const Curve& c : all) {
        if (c.samples <= 0)
            continue;
        QPainterPath path;
        bool started = false;
        for (size_t i = 0; i < c.tauMs.size(); ++i) {
            if (!(c.tauMs[i] > 0) || !std::isfinite(c.g[i]))
                continue;
            const QPointF pt(xOf(c.tauMs[i]), yOf(c.g[i]));
            started ? path.lineTo(pt) : path.moveTo(pt);
            started = true;
        }
        p.setPen(QPen(c.color, 1));
        p.drawPath(path);
    }
}

// ---- the fit panel and browser of the live curves ---------------------------------------------

namespace {

// The copies of a live window's curves: the live window's bleach box is theirs, and their counts
// before the correction are those of the curves they were copied from.
class LiveCurves : public ExtractedCorrelation {
public:
    CorrelationUIonline* live = nullptr;
    bool isBleachCorrectionOn() const override { return live && live->isScanningFcsOn(); }
    double pointValue(int64_t point, int64_t unit) const override
    {
        LiveCorrelationCurvesWindow* w = live ? live->curvesWindow() : nullptr;
        Correlation* source = w && w->source() ? w->source()() : nullptr;
        const int64_t at = w ? w->sourcePointIndex(point) : -1;
        return source && at >= 0 ? source->pointValue(at, unit) : -1.0;
    }
};

} // namespace

LiveCorrelationCurvesWindow* CorrelationUIonline::openCurvesWindow(LiveCorrelationCurvesWindow::Source source)
{
    if (curvesWindow_)
        return curvesWindow_;
    if (!source) {
        if (own_) {
            source = [this]() -> Correlation* { return this; };
        } else {
            source = [this]() -> Correlation* { return streamCurves(); };
            followsStream_ = true;
        }
    }
    auto doc = std::make_unique<LiveCurves>();
    doc->live = this;
    WindowNS* own = window();
    const QString title = own ? own->title() : QObject::tr("correlation");
    doc->name = title;
    auto* w = static_cast<LiveCorrelationCurvesWindow*>(
        LiveCorrelationCurvesWindow::present(new LiveCorrelationCurvesWindow, std::move(doc), title + QObject::tr(" fits"), this));
    if (!w)
        return nullptr;
    w->live_ = this;
    w->source_ = std::move(source);
    curvesWindow_ = w;
    copiedStreamSamples_ = streamSamples();
    w->takeCurves();
    return w;
}

void CorrelationUIonline::curvesChanged()
{
    ++generation_;
    if (curvesWindow_)
        curvesWindow_->takeCurves();
}

LiveCorrelationCurvesWindow::~LiveCorrelationCurvesWindow()
{
    if (live_ && live_->curvesWindow_ == this)
        live_->curvesWindow_ = nullptr;
}

void LiveCorrelationCurvesWindow::takeCurves()
{
    Correlation* from = live_ && source_ ? source_() : nullptr;
    if (!from || !doc || copiedGeneration_ == live_->generation_)
        return;
    copiedGeneration_ = live_->generation_;
    // A colour given in the browser (one that is no longer what the last copy brought) stays with
    // the curve of the same place; the others follow the live curves.
    auto keep = [](const RGBColor& shown, const RGBColor& copied, RGBColor* fresh) {
        if (shown != copied)
            *fresh = shown;
    };
    std::vector<std::unique_ptr<corr::Point>> fresh;
    std::vector<std::vector<RGBColor>> copiedColors;
    std::vector<std::pair<const corr::Point*, int64_t>> copiedFrom;
    int64_t at = -1;
    for (const auto& p : from->pointList()) {
        ++at;
        if (!p)
            continue;
        auto copy = std::make_unique<corr::Point>(*p);
        copiedFrom.emplace_back(copy.get(), at);
        copiedColors.emplace_back();
        for (const auto& u : copy->units)
            copiedColors.back().push_back(u->color);
        copiedColors.back().push_back(copy->cross.color);
        const size_t i = fresh.size();
        if (i < doc->points.size() && i < copiedColors_.size()) {
            const corr::Point& shown = *doc->points[i];
            const std::vector<RGBColor>& before = copiedColors_[i];
            for (size_t k = 0; k < std::min(shown.units.size(), copy->units.size()) && k + 1 < before.size(); ++k)
                keep(shown.units[k]->color, before[k], &copy->units[k]->color);
            if (!before.empty())
                keep(shown.cross.color, before.back(), &copy->cross.color);
        }
        fresh.push_back(std::move(copy));
    }
    doc->points = std::move(fresh);
    copiedColors_ = std::move(copiedColors);
    copiedFrom_ = std::move(copiedFrom);
    applySourceNames();
    // The panel was filled before there were curves, with no fit range or with the range of the
    // last curves fitted anywhere (another sweep's lags): the first curves give it their lags, as
    // a window opened on curves shows them, unless a range was typed here meanwhile.
    const QString fromText = getString(kTagFitFrom), toText = getString(kTagFitTo);
    if (filledRange_.isEmpty())
        filledRange_ = {fromText, toText};
    bool fromOk = false, toOk = false;
    const double fitFrom = fromText.trimmed().toDouble(&fromOk);
    const double fitTo = toText.trimmed().toDouble(&toOk);
    const bool untyped = rangeFromFirstCurves_ && filledRange_ == QStringList{fromText, toText};
    double lo = 0, hi = 0;
    doc->lagRange(&lo, &hi);
    if (hi > lo && lo > 0) {
        // The curves' own lags: a later change of the panel must not hand them on to the next
        // window as though they had been typed.
        if (!(fromOk && toOk && fitTo > fitFrom) || untyped)
            fillFitRange(lo, hi);
        rangeFromFirstCurves_ = false;
    }
    browser.reloadRows();
    rebuildCorrelationPlots();
}

void LiveCorrelationCurvesWindow::applySourceNames()
{
    if (!doc || !sourcePointName)
        return;
    doc->pointNames.clear();
    for (size_t i = 0; i < doc->points.size(); ++i)
        doc->pointNames.append(sourcePointName(sourcePointIndex(int64_t(i))));
}

void LiveCorrelationCurvesWindow::nameCurvesFromSource()
{
    applySourceNames();
    browser.reloadRows();
}

int64_t LiveCorrelationCurvesWindow::sourcePointIndex(int64_t point) const
{
    if (!doc || point < 0 || size_t(point) >= doc->points.size())
        return -1;
    const corr::Point* p = doc->points[size_t(point)].get();
    for (const auto& [copy, at] : copiedFrom_)
        if (copy == p)
            return at;
    return -1;
}

void CorrelationUIonline::requestClose()
{
    if (closeRequest) {
        closeRequest();
        return;
    }
    // The close box ends the window and, with it, its place as the feed's consumer.
    delete this;
}

} // namespace qv
