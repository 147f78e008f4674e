#include "ephys/windows/view/AdFrequencyChart.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/data/AdSpectrum.h"
#include "image/core/ColorLut.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/frequencyChartPlot.h"
#include "plot/graphAxis.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "ui/wincNS.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const char* const kChartRangeSecKey = "AdFrequencyChart_dispRangeSec";
const char* const kChartRangeFreqKey = "AdFrequencyChart_dispRangeFreq";
const char* const kChartLutDispKey = "AdFrequencyChart_lutDispRange";
const char* const kChartLutRangeKey = "AdFrequencyChart_lutRange";
const char* const kChartTimeWidthKey = "AdFrequencyChart_timeWidthSec";
const char* const kChartFreqWidthKey = "AdFrequencyChart_freqWidthSec";
constexpr int16_t kChartLutNumber = 8025;

vec2<double> chartPrefPoint(const char* key, vec2<double> fallback)
{
    return Pref(QString::fromLatin1(key)).getPoint(fallback);
}

void chartStorePoint(const char* key, vec2<double> p)
{
    Pref(QString::fromLatin1(key)).setValue(stringFromPoint(p));
}

double chartPrefNumber(const char* key, double fallback)
{
    Pref pref(QString::fromLatin1(key));
    const QVariant v = pref.value();
    if (!v.isValid()) {
        pref.setValue(fallback);
        return fallback;
    }
    const double d = variantDoubleValue(v);
    return std::isfinite(d) ? d : fallback;
}

void chartSetupField(SlideTextEditNS* field, double lo, double hi, double value)
{
    if (!field)
        return;
    if (SlideTextEdit* te = field->slideTextEdit()) {
        te->integerValues = false;
        te->linearStep = false;
        te->autoStep = true;
        te->minValue = lo;
        te->maxValue = hi;
        te->format.set("%.1f");
        te->setValue(QString(), std::clamp(value, lo, hi));
    }
}

} // namespace

// ---- window description "AdFrequencyChart" ----------------------------------------------------

WindowNS* buildAdFrequencyChartWindow(WindowControllerNS* owner)
{
    auto* c = qobject_cast<AdFrequencyChart*>(owner);
    if (!c)
        return nullptr;
    auto* w = new WindowNS(QRectF(180, 180, 600, 380));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 4);
    auto* chartRow = new QHBoxLayout;
    c->graphView_ = new GraphViewNS;
    QVControl::setTag(c->graphView_, AdFrequencyChart::kTagGraph);
    chartRow->addWidget(c->graphView_, 1);
    // The belt stands beside the chart, as high as its 256 rows need.
    c->lutView_ = new LUTView;
    QVControl::setTag(c->lutView_, AdFrequencyChart::kTagLut);
    c->lutView_->setFixedSize(44, 280);
    chartRow->addWidget(c->lutView_, 0, Qt::AlignTop);
    column->addLayout(chartRow, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("time width (s)")));
    c->timeWidthTE_ = new SlideTextEditNS;
    QVControl::setTag(c->timeWidthTE_, AdFrequencyChart::kTagTimeWidth);
    c->timeWidthTE_->setFixedWidth(70);
    row->addWidget(c->timeWidthTE_);
    row->addWidget(new QLabel(QStringLiteral("freq width (Hz)")));
    c->freqWidthTE_ = new SlideTextEditNS;
    QVControl::setTag(c->freqWidthTE_, AdFrequencyChart::kTagFreqWidth);
    c->freqWidthTE_->setFixedWidth(70);
    row->addWidget(c->freqWidthTE_);
    auto* optimize = new QPushButton(QStringLiteral("optimize"));
    QVControl::setTag(optimize, AdFrequencyChart::kTagOptimize);
    row->addWidget(optimize);
    row->addStretch(1);
    column->addLayout(row);
    setControlActionNS(c->timeWidthTE_, "timeWidthAction:", c);
    setControlActionNS(c->freqWidthTE_, "freqWidthAction:", c);
    setControlActionNS(optimize, "optimizeLUT:", c);
    w->setContentView(content);
    return w;
}

// ---- controller ----------------------------------------------------------------------------------

AdFrequencyChart* AdFrequencyChart::initWithAd(AdDialog* ad)
{
    if (!ad)
        return nullptr;
    if (!nibNS::hasNib(QString::fromLatin1(kNibName)))
        nibNS::registerNib(QString::fromLatin1(kNibName), buildAdFrequencyChartWindow);
    auto* c = new AdFrequencyChart(ad);
    if (!c->initWithWindowNibName(kNibName, nullptr)) {
        c->ad_ = nullptr;
        delete c;
        return nullptr;
    }
    ad->frequencyCharts.append(c);
    c->showWindow();
    return c;
}

AdFrequencyChart::~AdFrequencyChart()
{
    closing_ = true;
    if (graphView_)
        graphView_->setDelegate(nullptr);
    if (lutView_) {
        lutView_->changing = nullptr;
        lutView_->mouseUpDone = nullptr;
    }
    if (ad_)
        ad_->frequencyCharts.removeAll(this);
}

graph::FrequencyChartPlot* AdFrequencyChart::plot() const
{
    graph::Graph* g = graphView_ ? graphView_->graph() : nullptr;
    if (!g || g->plots.count() < 1)
        return nullptr;
    return dynamic_cast<graph::FrequencyChartPlot*>(g->plots.elementAt(0));
}

void AdFrequencyChart::awakeFromNib()
{
    wincNS::awakeFromNib();
    if (!graphView_ || !lutView_)
        return;
    if (WindowNS* w = window()) {
        const WindowNS* adWindow = ad_ ? ad_->window() : nullptr;
        w->setTitle(QStringLiteral("frequency chart: ") + (adWindow ? adWindow->title() : QString()));
    }
    graphView_->setDelegate(this);
    graph::Graph* g = graphView_->graph();
    g->deleteAllPlots();
    auto* chart = new graph::FrequencyChartPlot(g);
    chart->displayRange[0] = 0;
    chart->displayRange[1] = 100000;
    chart->bandWidth = 3.0;
    chart->needsData = true;
    chart->needsRender = true;
    g->appendPlot(chart);
    graph::Axis* X = g->firstXAxis();
    graph::Axis* Y = g->firstYAxis();
    X->unit.text = QStringLiteral("s");
    Y->unit.text = QStringLiteral("Hz");
    const vec2<double> sec = chartPrefPoint(kChartRangeSecKey, vec2<double>(0, 60));
    const vec2<double> freq = chartPrefPoint(kChartRangeFreqKey, vec2<double>(0, 100));
    X->setRange(sec.x, sec.y);
    Y->setRange(freq.x, freq.y);

    ColorLutRef lut = ColorLut::lutOfIndex(kChartLutNumber, nullptr);
    if (!lut)
        lut = ColorLut::defaultLut();
    lutView_->colours.assign(256, 0);
    for (int i = 0; i < 256; ++i) {
        const uint32_t grey = uint32_t(i);
        lutView_->colours[size_t(i)] = (grey << 16) | (grey << 8) | grey;
    }
    if (lut && lut->rgbs().count() >= 256)
        for (int i = 0; i < 256; ++i) {
            const ColorLut::Entry e = lut->rgbU16(i);
            lutView_->colours[size_t(i)] = (uint32_t(e.x >> 8) << 16) | (uint32_t(e.y >> 8) << 8) | uint32_t(e.z >> 8);
        }
    graphView_->colorTable = lutView_->colours;
    lutView_->changing = [this](LUTView* v) { LUTViewChanging(v); };
    lutView_->belt().lutRange = chartPrefPoint(kChartLutRangeKey, vec2<double>(0.1, 100));
    setLutDispRange(chartPrefPoint(kChartLutDispKey, vec2<double>(0.1, 100)));
    chart->displayRange[0] = lutView_->belt().dispRange().x;
    chart->displayRange[1] = lutView_->belt().dispRange().y;

    chartSetupField(timeWidthTE_, 0.1, 1000, chartPrefNumber(kChartTimeWidthKey, 10.0));
    chartSetupField(freqWidthTE_, 0.001, 1000, chartPrefNumber(kChartFreqWidthKey, 3.0));
    chart->bandWidth = fieldValue(freqWidthTE_, 3.0);
}

double AdFrequencyChart::fieldValue(SlideTextEditNS* field, double fallback) const
{
    if (!field)
        return fallback;
    bool ok = false;
    const double v = field->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

std::optional<bool> AdFrequencyChart::graphViewLoadData(GraphViewNS*)
{
    graph::FrequencyChartPlot* chart = plot();
    if (!chart || !ad_)
        return false;
    const double dt = ad_->intervalSec();
    const int64_t perChannel = ad_->samples.w_;
    chart->sampleInterval = dt;
    const double tw = std::clamp(fieldValue(timeWidthTE_, 10.0), 0.1, 1000.0);
    const short* data = ad_->databuf_valid ? ad_->channelData(0) : nullptr;
    heapT<int32_t> times;
    const statusT st = frequencyChartColumns(data, data ? perChannel : 0, dt, ad_->duration, tw, &spectra_, &times);
    if (st != 0) {
        spectra_.setCount(0);
        times.resize(0);
    }
    const int64_t count = spectra_.count();
    sayWhenNoColumnFits(count, tw);
    // The plot reads a column by period (element k at 1 / ((k + 1) dt)); the spectra are by
    // frequency. Each column is laid out the plot's way so its rows show their own frequency.
    chart->columns.setCount(count);
    int64_t bins = 0;
    for (int64_t i = 0; i < count && chart->columns.count() == count; ++i) {
        if (frequencyChartPeriodColumn(*spectra_.elementAt(i), chart->columns.elementAt(i)) != 0)
            chart->columns.elementAt(i)->resize(0);
        bins = std::max(bins, chart->columns.elementAt(i)->count());
    }
    if (chart->columns.count() != count)
        chart->columns.setCount(0);
    chart->binCount = bins;
    chart->columnCount = chart->columns.count();
    chart->columnStarts.resize(times.count());
    for (int64_t i = 0; i < times.count() && chart->columnStarts.count() == times.count(); ++i)
        chart->columnStarts.data()[i] = times.data()[i];
    graph::Graph* g = graphView_->graph();
    graph::Axis* X = g->firstXAxis();
    X->indexOrigin = 0;
    X->indexCount = 1;
    X->valueOrigin = 0;
    X->valueSpan = tw;
    X->setRange(0, std::max(0.0, ad_->duration - tw));
    graph::Axis* Y = g->firstYAxis();
    if (ad_->duration > 0 && dt > 0) {
        Y->optimalRange[0] = 2.0 / ad_->duration;
        Y->optimalRange[1] = 1.0 / dt;
    }
    powerMinmax_ = vec2<double>(0, 0);
    chart->needsData = false;
    chart->needsRender = true;
    graphView_->setNeedsDisplay(true);
    return true;
}

void AdFrequencyChart::sayWhenNoColumnFits(int64_t count, double tw)
{
    // The offered width suits long recordings; a shorter sweep would show an empty chart
    // without a word. Said once for each width and record, not at every redraw.
    if (count > 0 || !ad_ || !(ad_->duration > 0) || !(tw > ad_->duration)) {
        saidNoColumnsFor_ = vec2<double>(0, 0);
        return;
    }
    const vec2<double> said(tw, ad_->duration);
    if (said.x == saidNoColumnsFor_.x && said.y == saidNoColumnsFor_.y)
        return;
    saidNoColumnsFor_ = said;
    const QString title = window() ? window()->title() : QStringLiteral("frequency chart");
    appendToLog(QStringLiteral("%1: the time width (%2 s) is longer than the record (%3 s), so no column is drawn; "
                               "type a shorter time width.\n")
                    .arg(title, QString::number(tw, 'g', 4), QString::number(ad_->duration, 'g', 4)));
}

void AdFrequencyChart::optimizeLUT()
{
    graph::FrequencyChartPlot* chart = plot();
    if (powerMinmax_.x == 0 && powerMinmax_.y == 0)
        powerMinmax_ = frequencyChartColourRange(spectra_);
    if (chart) {
        chart->displayRange[0] = powerMinmax_.x;
        chart->displayRange[1] = powerMinmax_.y;
        chart->needsRender = true;
    }
    if (graphView_)
        graphView_->setNeedsDisplay(true);
    if (lutView_)
        setLutDispRange(powerMinmax_);
}

void AdFrequencyChart::setLutDispRange(vec2<double> shown)
{
    if (!lutView_)
        return;
    LutBelt& b = lutView_->belt();
    b.setDispRange(shown);
    b.lutRange = vec2<double>(std::min({b.lutRange.x, b.dispRange().x, b.dispRange().y}),
                              std::max({b.lutRange.y, b.dispRange().x, b.dispRange().y}));
    lutView_->update();
}

void AdFrequencyChart::LUTViewChanging(LUTView* view)
{
    graph::FrequencyChartPlot* chart = plot();
    if (!chart || !view)
        return;
    chart->displayRange[0] = view->belt().dispRange().x;
    chart->displayRange[1] = view->belt().dispRange().y;
    chart->needsRender = true;
    if (graphView_)
        graphView_->setNeedsDisplay(true);
}

void AdFrequencyChart::freqWidthAction()
{
    graph::FrequencyChartPlot* chart = plot();
    if (!chart)
        return;
    chart->bandWidth = std::clamp(fieldValue(freqWidthTE_, chart->bandWidth), 0.001, 1000.0);
    chart->needsRender = true;
    if (graphView_)
        graphView_->setNeedsDisplay(true);
}

void AdFrequencyChart::timeWidthAction()
{
    if (graph::FrequencyChartPlot* chart = plot())
        chart->needsData = true;
    if (graphView_)
        graphView_->setNeedsDisplay(true);
}

void AdFrequencyChart::graphViewDrawPost(GraphViewNS*, graph::Canvas* canvas)
{
    graph::FrequencyChartPlot* chart = plot();
    if (!canvas || !chart || !ad_ || !chart->xAxis || !chart->yAxis)
        return;
    const graph::Axis& X = *chart->xAxis;
    const graph::Axis& Y = *chart->yAxis;
    graph::Path path;
    path.lineWidth = 1;
    for (double t : {ad_->disp_starttime, ad_->disp_stoptime}) {
        const double x = X.pixelOf(t);
        path.moveTo(x, Y.pixelStart);
        path.lineTo(x, Y.pixelStart + Y.pixelLength);
    }
    canvas->save();
    canvas->setColor(graph::Color::gray());
    canvas->stroke(path);
    canvas->restore();
}

int64_t AdFrequencyChart::message(messageT* msg)
{
    if (!msg)
        return 270;
    switch (msg->code) {
    case 31015:
        if (graph::FrequencyChartPlot* chart = plot())
            chart->needsData = true;
        [[fallthrough]];
    case 31016:
        if (ad_ && msg->value1 == reinterpret_cast<int64_t>(static_cast<windowT*>(ad_)) && graphView_)
            graphView_->setNeedsDisplay(true);
        return 0;
    case cmd::terminate:
        putPref();
        return wincNS::message(msg);
    default:
        return wincNS::message(msg);
    }
}

void AdFrequencyChart::putPref()
{
    if (!graphView_ || !lutView_)
        return;
    graph::Graph* g = graphView_->graph();
    const graph::Axis* X = g->firstXAxis();
    const graph::Axis* Y = g->firstYAxis();
    chartStorePoint(kChartRangeSecKey, vec2<double>(X->start, X->start + X->length));
    chartStorePoint(kChartRangeFreqKey, vec2<double>(Y->start, Y->start + Y->length));
    chartStorePoint(kChartLutDispKey, lutView_->belt().dispRange());
    chartStorePoint(kChartLutRangeKey, lutView_->belt().lutRange);
    Pref(QString::fromLatin1(kChartTimeWidthKey)).setValue(fieldValue(timeWidthTE_, 10.0));
    Pref(QString::fromLatin1(kChartFreqWidthKey)).setValue(fieldValue(freqWidthTE_, 3.0));
}

void AdFrequencyChart::windowWillClose()
{
    if (closing_)
        return;
    closing_ = true;
    putPref();
    if (ad_)
        ad_->frequencyCharts.removeAll(this);
    ad_ = nullptr;
    deleteLater();
}

bool AdFrequencyChart::respondsToAction(std::string_view action) const
{
    return action == "optimizeLUT:" || action == "freqWidthAction:" || action == "timeWidthAction:" ||
           wincNS::respondsToAction(action);
}

void AdFrequencyChart::performAction(std::string_view action, QObject* sender)
{
    if (action == "optimizeLUT:")
        optimizeLUT();
    else if (action == "freqWidthAction:")
        freqWidthAction();
    else if (action == "timeWidthAction:")
        timeWidthAction();
    else
        wincNS::performAction(action, sender);
}
