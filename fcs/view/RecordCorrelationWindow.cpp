#include "fcs/view/RecordCorrelationWindow.h"

#include "core/pref.h"
#include "fcs/view/traceGraph.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "ui/CursorNS.h"
#include "ui/SlideTextEditNS.h"
#include "ui/formBuilding.h"
#include "ui/wincNS.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv {

namespace {

constexpr const char* kTraceNibName = "qv_scanningFcsTraceNS";

WindowNS* buildTraceWindow(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(180, 180, 520, 220));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* graph = tagged(new GraphViewNS, ScanningFcsTraceWindow::kTagGraph);
    graph->setMinimumSize(300, 120);
    layout->addWidget(graph, 1);
    w->setContentView(content);
    return w;
}

// The record's curves: computed again whenever their settings change, unlike curves read from a
// file (their reports name the computation's settings too).
class RecordCorrelationDocument : public ExtractedCorrelation {
public:
    RecordCorrelationWindow* window = nullptr;
    bool isRecomputable() const override { return true; }
    // The curves are copies of the record's correlation: its bleach box and its counts before
    // the correction are the window's.
    bool isBleachCorrectionOn() const override
    {
        return window && window->getInt(CorrelationScanningFCS::kTagBleachCorrection) != 0;
    }
    double pointValue(int64_t point, int64_t unit) const override
    {
        return window && window->correlation() ? window->correlation()->pointValue(point, unit) : -1.0;
    }
};

const char* traceNib()
{
    if (!nibNS::hasNib(kTraceNibName))
        nibNS::registerNib(kTraceNibName, buildTraceWindow);
    return kTraceNibName;
}

} // namespace

// ---- the trace window ----------------------------------------------------------------------

ScanningFcsTraceWindow::ScanningFcsTraceWindow(RecordCorrelationWindow* owner) : windowT(traceNib()), owner_(owner)
{
    if (WindowNS* w = window())
        w->setTitle(QObject::tr("scanning FCS trace"));
    if (GraphViewNS* g = graph())
        g->setDelegate(this);
}

ScanningFcsTraceWindow::~ScanningFcsTraceWindow()
{
    // The graph may still draw while the window goes.
    if (GraphViewNS* g = graph())
        g->setDelegate(nullptr);
}

GraphViewNS* ScanningFcsTraceWindow::graph() const { return dynamic_cast<GraphViewNS*>(viewWithTag(kTagGraph)); }

std::optional<bool> ScanningFcsTraceWindow::graphViewLoadData(GraphViewNS* view)
{
    if (!view || !owner_)
        return false;
    std::vector<double> values;
    if (const AdDialogCorrelation::RecordCorrelation* c = owner_->correlation())
        values.assign(c->firstChannelTrace.begin(), c->firstChannelTrace.end());
    return loadTraceValues(view->graph(), std::move(values));
}

void ScanningFcsTraceWindow::graphViewDrawPre(GraphViewNS* view, graph::Canvas* canvas)
{
    if (owner_ && owner_->doc)
        drawAnalysisRange(view, canvas, owner_->doc->time0, owner_->doc->time1);
}

void ScanningFcsTraceWindow::graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas)
{
    const AdDialogCorrelation::RecordCorrelation* c = owner_ ? owner_->correlation() : nullptr;
    graph::Graph* g = view ? view->graph() : nullptr;
    if (!c || !g || !canvas || c->points.empty() || !c->points.front() || c->points.front()->units.empty())
        return;
    const FcsFitRec& f = c->points.front()->units.front()->fit;
    if (!f.bleachFitted)
        return;
    const graph::Axis* x = g->firstXAxis();
    const graph::Axis* y = g->firstYAxis();
    if (!x || !y || x->pixelLength == 0 || y->length == 0 || x->valueSpan == 0)
        return;
    // The fit runs over the trace's lines from the first analysed one; the axis gives each pixel
    // column its time in the record and its index grid the line there.
    const rectT<double> b = view->boundsRect();
    const double left = std::min(b.o.x, b.o.x + b.s.x), right = std::max(b.o.x, b.o.x + b.s.x);
    graph::Path path;
    path.reserve(5000);
    bool first = true;
    for (double px = std::floor(left); px < right; px += 1) {
        const double n = double(x->indexOrigin) + (x->valueAt(px) - x->valueOrigin) * double(x->indexCount) / x->valueSpan;
        const double v = f.bleach[0] + f.bleach[1] * std::exp(f.bleach[2] * n) + f.bleach[3] * std::exp(f.bleach[4] * n);
        if (!std::isfinite(v))
            continue;
        const double py = y->pixelOf(v);
        if (first)
            path.moveTo(px, py);
        else
            path.lineTo(px, py);
        first = false;
    }
    canvas->setColor(graph::Color::red());
    canvas->stroke(path);
}

PasteboardWritersNS ScanningFcsTraceWindow::graphViewExtraPasteboardItems(GraphViewNS*)
{
    PasteboardWritersNS writers;
    if (!owner_)
        return writers;
    const PasteboardItemNS item = owner_->pasteboardData();
    if (!item.isEmpty())
        writers.append(PasteboardWriterNS::item(item));
    return writers;
}

// ---- the record's window -------------------------------------------------------------------

RecordCorrelationWindow* RecordCorrelationWindow::showRecord(RecordCorrelation& c, const QString& title,
                                                             windowT* parent)
{
    if (!c.isDataLoaded() || !(c.intervalMs > 0) || !(c.durationSec > 0))
        return nullptr;
    auto* w = new RecordCorrelationWindow;
    auto own = std::make_unique<RecordCorrelationDocument>();
    own->window = w;
    std::unique_ptr<ExtractedCorrelation> doc = std::move(own);
    doc->name = title;
    // The panel shows the stretch the record's correlation analyses.
    doc->time0 = c.time0;
    doc->time1 = c.time1;
    if (!present(w, std::move(doc), title, parent))
        return nullptr;
    // One window reports the correlation's feeds.
    if (c.host)
        c.host->correlationGone();
    w->correlation_ = &c;
    c.host = w;
    w->addScanningBox();
    w->fillScanningBox();
    w->recalculate();
    return w;
}

RecordCorrelationWindow::~RecordCorrelationWindow()
{
    // The controls outlive this object for a moment while the window closes.
    for (const QMetaObject::Connection& c : connections_)
        QObject::disconnect(c);
    // The correlation stays with its record; its image goes with the window that showed it.
    if (correlation_ && correlation_->host == this) {
        correlation_->host = nullptr;
        correlation_->dropScanningImage();
    }
}

void RecordCorrelationWindow::correlationGone()
{
    // The curves shown stay; what would compute them again goes.
    correlation_ = nullptr;
    hideTrace();
    if (QWidget* box = viewWithTag(kTagScanningBox))
        box->setEnabled(false);
}

void RecordCorrelationWindow::addScanningBox()
{
    QWidget* page = viewWithTag(kTagPageCorrelation);
    auto* pageLayout = page ? qobject_cast<QVBoxLayout*>(page->layout()) : nullptr;
    if (!pageLayout)
        return;
    auto* box = tagged(new QGroupBox(QObject::tr("scanning FCS")), kTagScanningBox);
    auto* grid = new QGridLayout(box);
    auto check = [&](int64_t tag, const QString& text, int row, int column) {
        auto* b = tagged(new QCheckBox(text), tag);
        grid->addWidget(b, row, column);
        connections_.push_back(QObject::connect(b, &QCheckBox::toggled, b, [this, tag](bool) {
            if (!fillingBox_)
                action(tag);
        }));
    };
    // The fields slide (linear steps, whole values where `integer`); a slide reports its value
    // as a typed one does.
    auto field = [&](int64_t tag, const QString& text, int row, int column, bool integer, float step, double lo,
                     double hi, const char* format) {
        grid->addWidget(new QLabel(text), row, column);
        auto* f = tagged(new SlideTextEditNS, tag);
        SlideTextEdit* te = f->slideTextEdit();
        te->integerValues = integer;
        te->linearStep = true;
        te->step = step;
        te->minValue = lo;
        te->maxValue = hi;
        te->format = cstring(QString::fromLatin1(format));
        f->setFixedWidth(80);
        grid->addWidget(f, row, column + 1);
        connections_.push_back(QObject::connect(f, &QLineEdit::editingFinished, f, [this, tag] {
            if (!fillingBox_)
                action(tag);
        }));
    };
    check(CorrelationScanningFCS::kTagBleachCorrection, QObject::tr("bleach correction"), 0, 0);
    check(kTagScanningOn, QObject::tr("scanning FCS on"), 0, 1);
    check(CorrelationScanningFCS::kTagShowImage, QObject::tr("show image"), 0, 2);
    auto* detect = tagged(new QPushButton(QObject::tr("find peaks")), kTagDetectPeaks);
    grid->addWidget(detect, 0, 3);
    connections_.push_back(QObject::connect(detect, &QPushButton::clicked, detect, [this] { action(kTagDetectPeaks); }));
    field(kTagLineCount, QObject::tr("lines"), 1, 0, false, 0.1f, 1, 100000, "%.1f");
    field(kTagFramesForCount, QObject::tr("samples per window"), 1, 2, true, 1, 1, 1000, "");
    field(CorrelationScanningFCS::kTagLineOffset, QObject::tr("line offset (ms)"), 2, 0, false, 0.001f, -100, 100,
          "%.3f");
    field(CorrelationScanningFCS::kTagSecondWindowOffset, QObject::tr("second window (ms)"), 2, 2, false, 0.001f, 0,
          100, "%.3f");
    // The lag binning of the estimators (0, 1 or k), which the next computation takes.
    field(CorrelationUI::kTagBinningMode, QObject::tr("lag binning"), 3, 0, true, 1, 0, 20, "");
    auto* progress = tagged(new QProgressBar, kTagProgress);
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setTextVisible(false);
    grid->addWidget(progress, 4, 0, 1, 4);
    pageLayout->addWidget(box);
}

void RecordCorrelationWindow::fillScanningBox()
{
    if (!correlation_)
        return;
    const RecordCorrelation& c = *correlation_;
    fillingBox_ = true;
    setControlState(CorrelationScanningFCS::kTagBleachCorrection, c.settingsInUse().bleachCorrection != 0);
    setControlState(kTagScanningOn, c.scanningOn);
    setString(kTagLineCount, QString::asprintf("%.1f", c.lineN));
    setString(kTagFramesForCount, QString::number(c.windowWidth));
    setString(CorrelationScanningFCS::kTagLineOffset, QString::asprintf("%.3f", c.lineOffsetMs));
    setString(CorrelationScanningFCS::kTagSecondWindowOffset, QString::asprintf("%.3f", c.secondWindowOffsetMs));
    setString(CorrelationUI::kTagBinningMode, QString::number(c.settingsInUse().binFactor));
    fillingBox_ = false;
}

void RecordCorrelationWindow::readScanningBox(int64_t tag)
{
    if (!correlation_)
        return;
    RecordCorrelation& c = *correlation_;
    // Single precision, as the preferences keep them. Text that is no number keeps the setting.
    bool ok = false;
    const float v = getString(tag).trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(v)) {
        fillScanningBox();
        return;
    }
    switch (tag) {
    case kTagLineCount:
        c.lineN = std::clamp(double(v), 1.0, 100000.0);
        Pref(QStringLiteral("correlationScanningFCSlineN")).setValue(float(c.lineN));
        break;
    case kTagFramesForCount:
        c.windowWidth = std::clamp<int64_t>(int64_t(v), 1, 1000);
        Pref(QStringLiteral("correlationScanningFCSframeNForCount")).setValue(float(c.windowWidth));
        break;
    case CorrelationScanningFCS::kTagLineOffset:
        c.lineOffsetMs = std::clamp(double(v), -100.0, 100.0);
        Pref(QStringLiteral("correlationScanningFCSlineOffset")).setValue(float(c.lineOffsetMs));
        break;
    case CorrelationScanningFCS::kTagSecondWindowOffset:
        c.secondWindowOffsetMs = std::clamp(double(v), 0.0, 100.0);
        Pref(QStringLiteral("correlationScanningFCSsecondWindowOfsMsec")).setValue(float(c.secondWindowOffsetMs));
        break;
    default:
        break;
    }
}

int32_t RecordCorrelationWindow::binFactorField()
{
    bool ok = false;
    const int v = getString(CorrelationUI::kTagBinningMode).trimmed().toInt(&ok);
    // Text that is no number keeps the binning in use.
    if (!ok)
        return correlation_ ? correlation_->settingsInUse().binFactor : 0;
    return std::clamp(v, 0, 20);
}

statusT RecordCorrelationWindow::recalculate()
{
    if (!correlation_)
        return 0;
    RecordCorrelation& c = *correlation_;
    // The curves take the settings the window shows (the record's before its first curves).
    CorrelationParam settings = c.settingsInUse();
    if (doc && !doc->points.empty() && doc->points.front() && !doc->points.front()->units.empty())
        settings = *currentSettings();
    settings.bleachCorrection = getInt(CorrelationScanningFCS::kTagBleachCorrection) != 0;
    if (viewWithTag(CorrelationUI::kTagBinningMode))
        settings.binFactor = binFactorField();
    c.curveSettings = settings;
    // The whole record is correlated before the window answers again: the busy cursor says so
    // until the curves are back.
    cursorPush(cursorForID(8000));
    const statusT st = c.recompute();
    cursorPop();
    return st != 0 ? st : c.lastFeed;
}

void RecordCorrelationWindow::recalcCorrelation()
{
    if (!correlation_ || !doc)
        return;
    RecordCorrelation& c = *correlation_;
    c.time0 = doc->time0;
    c.time1 = doc->time1;
    if (c.owner) {
        c.owner->analysisStartSec = c.time0;
        c.owner->analysisLengthSec = c.time1;
    }
    recalculate();
}

bool RecordCorrelationWindow::action(int64_t tag)
{
    const bool handled = scanningAction(tag);
    if (handled && correlation_ && tag != CorrelationScanningFCS::kTagShowImage && onSettingsChanged)
        onSettingsChanged(*correlation_, getInt(CorrelationScanningFCS::kTagBleachCorrection) != 0);
    return handled || ExtractedCorrelationWindow::action(tag);
}

bool RecordCorrelationWindow::scanningAction(int64_t tag)
{
    if (!correlation_)
        return false;
    RecordCorrelation& computation = *correlation_;
    switch (tag) {
    case CorrelationScanningFCS::kTagBleachCorrection:
        recalculate();
        return true;
    case kTagScanningOn:
        computation.scanningOn = getInt(kTagScanningOn) != 0;
        Pref(QStringLiteral("correlationScanningFCSsw")).setValue(computation.scanningOn);
        if (doc && !doc->points.empty())
            readPanelSettings(currentSettings());
        recalculate();
        return true;
    case kTagLineCount:
    case kTagFramesForCount:
    case CorrelationScanningFCS::kTagLineOffset:
    case CorrelationScanningFCS::kTagSecondWindowOffset:
        readScanningBox(tag);
        computation.updateScanningFcsImage(false, false);
        if (computation.scanningOn)
            scanningAction(kTagScanningOn);
        return true;
    case CorrelationUI::kTagBinningMode: {
        // Negative counts are 0; a binning the curves have already computes nothing again.
        const int32_t bins = binFactorField();
        fillingBox_ = true;
        setString(tag, QString::number(bins));
        fillingBox_ = false;
        if (bins != computation.settingsInUse().binFactor)
            recalculate();
        return true;
    }
    case CorrelationScanningFCS::kTagShowImage:
        if (getInt(tag) != 0) {
            computation.updateScanningFcsImage(true, false);
        } else if (ScanningFcsImageWindow* w = ScanningFcsImageWindow::shared(); w && w->exists() && w->isVisible()) {
            w->close();
        }
        return true;
    case kTagDetectPeaks:
        // The peaks of the shown image move the windows; the offsets go to their fields.
        computation.updateScanningFcsImage(false, true);
        if (computation.scanningOn)
            scanningAction(kTagScanningOn);
        return true;
    default:
        return false;
    }
}

std::optional<int64_t> RecordCorrelationWindow::controlValue(int64_t tag)
{
    if (!viewWithTag(tag))
        return std::nullopt;
    return getInt(tag);
}

void RecordCorrelationWindow::setControlText(int64_t tag, const QString& text)
{
    if (viewWithTag(tag)) {
        fillingBox_ = true;
        setString(tag, text);
        fillingBox_ = false;
    }
}

void RecordCorrelationWindow::startProgress()
{
    ++progressStarts_;
    progressRunning_ = true;
    // A range of nothing: the bar runs without a value.
    if (auto* bar = qobject_cast<QProgressBar*>(viewWithTag(kTagProgress)))
        bar->setRange(0, 0);
}

void RecordCorrelationWindow::stopProgress()
{
    progressRunning_ = false;
    if (auto* bar = qobject_cast<QProgressBar*>(viewWithTag(kTagProgress))) {
        bar->setRange(0, 1);
        bar->setValue(0);
    }
}

void RecordCorrelationWindow::recalcSelected()
{
    // The new curves replace the window's own; each is fitted when it is drawn.
    if (!doc)
        return;
    doc->points.clear();
    if (correlation_)
        for (const auto& p : correlation_->pointList())
            if (p)
                doc->points.push_back(std::make_unique<corr::Point>(*p));
    // The window opened before the record's first curves: the fit range it was filled with is
    // none of theirs.
    showCurvesLagRange();
    browser.reloadRows();
    ExtractedCorrelationWindow::recalcSelected();
}

void RecordCorrelationWindow::showTrace(const TraceAxes& axes)
{
    if (!trace_) {
        trace_ = std::make_unique<ScanningFcsTraceWindow>(this);
        if (!trace_->isOpen()) {
            trace_.reset();
            return;
        }
        // Beside the correlation window, its top at the window's top (frames count from the
        // bottom of the screen).
        if (WindowNS* own = window(); own && trace_->window()) {
            const QRectF f = own->frame().normalized();
            trace_->window()->setFrameTopLeftPoint(QPointF(f.x() + f.width() + 8, f.y() + f.height()));
            windowT::keepOnScreen(trace_.get(), false);
        }
    }
    trace_->axes = axes;
    GraphViewNS* view = trace_->graph();
    if (!view)
        return;
    graph::Graph* g = view->graph();
    graph::Axis* x = g->firstXAxis();
    graph::Axis* y = g->firstYAxis();
    // One value a line: the line's index maps to its time in the record, which the axis spans
    // whole (the trace covers the analysed stretch only).
    double startSec = 0, spanSec = axes.spanSec;
    if (correlation_ && correlation_->intervalMs > 0 && correlation_->perRecord > 0) {
        startSec = double(correlation_->analysedRange().first) * correlation_->intervalMs * 0.001;
        spanSec = double(correlation_->perRecord) * correlation_->intervalMs * 0.001;
    }
    x->unit.text = QStringLiteral("sec");
    x->indexOrigin = 0;
    x->indexCount = 1;
    x->valueOrigin = startSec;
    x->valueSpan = axes.spacingSec > 0 ? axes.spacingSec : 1;
    x->setRange(0, spanSec);
    y->setRange(axes.yMin, axes.yMax);
    if (WindowNS* win = trace_->window(); win && !win->isVisible())
        trace_->show();
    view->clearDataAndSetNeedsDisplay();
}

void RecordCorrelationWindow::hideTrace()
{
    if (trace_)
        if (WindowNS* win = trace_->window(); win && win->isVisible())
            trace_->hide();
}

} // namespace qv
