#include "events/view/EventEnsemblePlotController.h"

#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "events/eventEnsembleStats.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/PasteboardNS.h"
#include "scripting/spreadsheet.h"
#include "ui/wincNS.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsembleClusterController.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphFontSize.h"
#include "plot/plotXY.h"
#include "ui/SlideTextEditNS.h"
#include "ui/histogramBinFields.h"
#include "core/pref.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

graph::Color colorOf(uint32_t rgb)
{
    return graph::Color::rgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// Grows or trims an axis list to n axes.
template <class MakeAxis>
void sizeAxes(refsT<graph::Axis>* axes, int64_t n, MakeAxis make)
{
    while (axes->count() < n)
        make();
    while (axes->count() > n)
        axes->deleteAt(axes->count() - 1);
}

} // namespace

EventEnsemblePlotController::EventEnsemblePlotController(EventEnsembleController* owner) : owner_(owner) { build(); }

EventEnsemblePlotController::~EventEnsemblePlotController()
{
    if (graphView_)
        graphView_->setDelegate(nullptr);
}

EventEnsemble* EventEnsemblePlotController::ensemble() const { return owner_ ? owner_->ensemble() : nullptr; }

void EventEnsemblePlotController::build()
{
    widget_ = new QWidget;
    auto* top = new QVBoxLayout(widget_);
    top->setContentsMargins(0, 0, 0, 0);
    graphView_ = new GraphViewNS;
    graphView_->setObjectName(QStringLiteral("ensembleGraph"));
    graphView_->setMinimumSize(300, 220);
    graphView_->setDelegate(this);
    graphView_->installEventFilter(this);
    // Axes sharing a side take the largest margin of them, not the sum.
    graphView_->graph()->stackAxes = false;
    top->addWidget(graphView_, 1);

    auto* row1 = new QHBoxLayout;
    mainParam_ = new QComboBox;
    comparedParam_ = new QComboBox;
    mainSet_ = new QComboBox;
    comparedSet_ = new QComboBox;
    row1->addWidget(new QLabel(QObject::tr("Parameter")));
    row1->addWidget(mainParam_);
    row1->addWidget(mainSet_);
    row1->addWidget(new QLabel(QObject::tr("against")));
    row1->addWidget(comparedParam_);
    row1->addWidget(comparedSet_);
    showsWaveform_ = new QCheckBox(QObject::tr("waveforms"));
    paramCluster_ = new QCheckBox(QObject::tr("cluster by parameters"));
    waveformCluster_ = new QCheckBox(QObject::tr("cluster by waveform"));
    row1->addWidget(showsWaveform_);
    row1->addWidget(paramCluster_);
    row1->addWidget(waveformCluster_);
    row1->addStretch(1);
    top->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    binN_ = new SlideTextEditNS;
    binW_ = new SlideTextEditNS;
    binStart_ = new SlideTextEditNS;
    cumulative_ = new QCheckBox(QObject::tr("cumulative"));
    normalize_ = new QCheckBox(QObject::tr("normalize"));
    row2->addWidget(new QLabel(QObject::tr("bins")));
    row2->addWidget(binN_);
    row2->addWidget(new QLabel(QObject::tr("start")));
    row2->addWidget(binStart_);
    row2->addWidget(new QLabel(QObject::tr("width")));
    row2->addWidget(binW_);
    row2->addWidget(cumulative_);
    row2->addWidget(normalize_);
    averageInEachCell_ = new QCheckBox(QObject::tr("mean per cell"));
    averageInEachExp_ = new QCheckBox(QObject::tr("mean per experiment"));
    averageExps_ = new QCheckBox(QObject::tr("mean over experiments"));
    errorSD_ = new QRadioButton(QObject::tr("SD"));
    errorSEM_ = new QRadioButton(QObject::tr("SEM"));
    for (QWidget* w : std::initializer_list<QWidget*>{averageInEachCell_, averageInEachExp_, averageExps_, errorSD_, errorSEM_})
        row2->addWidget(w);
    optimize_ = new QPushButton(QObject::tr("optimize bins"));
    row2->addWidget(optimize_);
    row2->addStretch(1);
    top->addLayout(row2);
    // The waveform box: one check box per further channel, one per period to show.
    waveformBox_ = new QHBoxLayout;
    top->addLayout(waveformBox_);
    connect(optimize_, &QPushButton::clicked, this, [this] { optimizeHistogram(false); });

    for (QComboBox* c : {mainParam_, comparedParam_})
        connect(c, &QComboBox::activated, this, [this, c] { parameterChosen(c); });
    for (QComboBox* c : {mainSet_, comparedSet_})
        connect(c, &QComboBox::activated, this, [this] { controlChanged(); });
    for (QCheckBox* b : {showsWaveform_, paramCluster_, waveformCluster_, cumulative_, normalize_, averageInEachCell_,
                         averageInEachExp_, averageExps_})
        connect(b, &QCheckBox::toggled, this, [this] { controlChanged(); });
    for (QRadioButton* b : {errorSD_, errorSEM_})
        connect(b, &QRadioButton::toggled, this, [this] { controlChanged(); });
    // The count steps by whole bins from 1 to 65535; width and start step by decades and show
    // two significant digits. The start may go below zero, as the values binned may.
    setupHistogramBinFields(binN_->slideTextEdit(), binW_->slideTextEdit(), binStart_->slideTextEdit(), 1e-16, -1e16);
    for (SlideTextEditNS* f : {binN_, binW_, binStart_}) {
        connect(f, &QLineEdit::editingFinished, this, [this] { controlChanged(); });
        // A slide (drag or wheel) changes the text without an edit: it applies at once, before
        // the window hears of it and shows the settings again.
        connect(f, &QLineEdit::textChanged, this, [this, f] {
            if (!f->typingMode())
                controlChanged();
        });
    }
}

void EventEnsemblePlotController::showSettings()
{
    EventEnsemble* e = ensemble();
    if (!e || !e->plot1)
        return;
    const EventEnsemblePlot& p = *e->plot1;
    showing_ = true;
    const std::pair<QComboBox*, std::pair<QComboBox*, const EventEnsemblePlotSingle*>> menus[2] = {
        {mainParam_, {mainSet_, &p}}, {comparedParam_, {comparedSet_, p.comparedParam.get()}}};
    for (const auto& [popup, rest] : menus) {
        const auto& [sets, single] = rest;
        popup->clear();
        int selected = -1;
        for (const auto& it : eventEnsembleParamList(*e, *single, popup == mainParam_)) {
            popup->addItem(it.title, QVariantList{it.identifier, qint64(it.tag)});
            if (!it.toolTip.isEmpty())
                popup->setItemData(popup->count() - 1, it.toolTip, Qt::ToolTipRole);
            if (it.selected)
                selected = popup->count() - 1;
        }
        // A parameter the menu does not offer (a kind stored in a file, a jitter between sets
        // the ensemble no longer holds) is shown by its title rather than as the first item.
        popup->setPlaceholderText(single->title());
        popup->setCurrentIndex(selected);
        sets->clear();
        for (int64_t i = 0; i < e->detectSetN(); ++i)
            sets->addItem(e->eventSetName(i));
        // A set the ensemble no longer holds is shown by its default name ("set 3").
        sets->setPlaceholderText(e->eventSetName(single->detectSetIndex));
        sets->setCurrentIndex(single->detectSetIndex < sets->count() ? int(single->detectSetIndex) : -1);
        // A set is chosen only among two or more, and not for the histogram.
        sets->setEnabled(e->detectSetN() >= 2 && single->plotType != QLatin1String("noparam"));
    }
    binN_->setText(QString::number(p.binN));
    binW_->slideTextEdit()->setValue(QString(), p.binW);
    binStart_->slideTextEdit()->setValue(QString(), p.binStart);
    shownBinN_ = binN_->text();
    shownBinW_ = binW_->text();
    shownBinStart_ = binStart_->text();
    cumulative_->setChecked(p.isHistoCumulative);
    normalize_->setChecked(p.isHistoNormalize);
    showsWaveform_->setChecked(p.showsWaveform);
    paramCluster_->setChecked(p.isEventParamCluster);
    waveformCluster_->setChecked(p.isWaveformCluster);
    averageInEachCell_->setChecked(p.averageInEachCell);
    averageInEachExp_->setChecked(p.averageInEachExp);
    averageExps_->setChecked(p.averageExps);
    errorSD_->setChecked(p.errorBarType == 1);
    errorSEM_->setChecked(p.errorBarType == 2);
    // Error bars need an average, or a dot plot of two parameters of different kinds.
    const auto setWise = [](const QString& k) {
        return k == QLatin1String("eventFreq") || k == QLatin1String("interval") || k == QLatin1String("deltaFreq");
    };
    const bool mixed = !p.isHistogram()
                       && (p.detectSetIndex != p.comparedParam->detectSetIndex
                           || setWise(p.plotType) != setWise(p.comparedParam->plotType));
    const bool errors = p.averageInEachCell || p.averageInEachExp || p.averageExps || mixed;
    errorSD_->setEnabled(errors);
    errorSEM_->setEnabled(errors);
    for (QWidget* w : std::initializer_list<QWidget*>{binN_, binW_, binStart_, cumulative_, normalize_, optimize_})
        w->setEnabled(p.isHistogram());
    fillWaveformBox();
    showing_ = false;
}

void EventEnsemblePlotController::fillWaveformBox()
{
    EventEnsemble* e = ensemble();
    // The boxes go at once from the layout; deleted later, as the one clicked may be among them.
    for (auto* list : {&waveformCheckboxes_, &periodCheckboxes_}) {
        for (QCheckBox* b : *list) {
            waveformBox_->removeWidget(b);
            b->hide();
            b->deleteLater();
        }
    }
    waveformCheckboxes_.clear();
    periodCheckboxes_.clear();
    if (!e || !e->plot1->showsWaveform)
        return;
    const QString own = e->plot1->waveformDataTypeID();
    const QStringList shown = e->dataTypeIDsOfWaveformsToShow();
    QStringList extra;
    for (const QString& id : e->holdingWaveformDataTypeIDs())
        if (id != own && !extra.contains(id))
            extra.append(id);
    for (const QString& id : extra) {
        auto* b = new QCheckBox(id);
        b->setChecked(shown.contains(id));
        connect(b, &QCheckBox::toggled, this, [this] { waveformCheckboxAction(); });
        waveformBox_->addWidget(b);
        waveformCheckboxes_.push_back(b);
    }
    const QVariantList hidden = e->clusterAnalysisWaveform->waveformsHiddenList;
    for (int64_t p = 0; p < e->periodN(); ++p) {
        if (!e->usePeriod(p))
            continue;
        auto* b = new QCheckBox(QStringLiteral("show ") + e->periodName(p));
        const QVariant h = p < hidden.size() ? hidden[p] : QVariant();
        b->setChecked(!(h.typeId() == QMetaType::QString ? h.toString() == QLatin1String("YES") : h.toBool()));
        b->setProperty("period", qint64(p));
        connect(b, &QCheckBox::toggled, this, [this, b] { waveformHiddenCheckboxAction(b); });
        waveformBox_->addWidget(b);
        periodCheckboxes_.push_back(b);
    }
}

void EventEnsemblePlotController::waveformCheckboxAction()
{
    EventEnsemble* e = ensemble();
    if (showing_ || !e)
        return;
    QStringList ids;
    for (QCheckBox* b : waveformCheckboxes_)
        if (b->isChecked())
            ids.append(b->text());
    e->setDataTypeIDsOfWaveformsToShow(ids);
    e->isDirty = true;
    refreshWindow();
}

void EventEnsemblePlotController::waveformHiddenCheckboxAction(QCheckBox* box)
{
    EventEnsemble* e = ensemble();
    if (showing_ || !e)
        return;
    QVariantList& hidden = e->clusterAnalysisWaveform->waveformsHiddenList;
    const int64_t p = box->property("period").toLongLong();
    while (hidden.size() <= p)
        hidden.append(false);
    hidden[p] = box->isChecked() ? QStringLiteral("NO") : QStringLiteral("YES");
    e->isDirty = true;
    // Only the plots are filled again: the axes keep what they show, a zoom too, and the boxes
    // stay where they are.
    refillWithClusterRecalc(false);
    graphView_->update();
}

void EventEnsemblePlotController::controlChanged()
{
    EventEnsemble* e = ensemble();
    if (showing_ || !e || !e->plot1)
        return;
    EventEnsemblePlot& p = *e->plot1;
    if (mainSet_->currentIndex() >= 0)
        p.detectSetIndex = mainSet_->currentIndex();
    if (comparedSet_->currentIndex() >= 0)
        p.comparedParam->detectSetIndex = comparedSet_->currentIndex();
    // A bin field is read only when its text is no longer the one shown: width and start show
    // two significant digits, which must not become the values when another control changes.
    bool ok = false;
    bool countChanged = false;
    if (binN_->text() != shownBinN_) {
        const double n = binN_->text().toDouble(&ok);
        // The field's limits: 1 to 65535 bins.
        if (ok && std::isfinite(n)) {
            const int64_t count = int64_t(std::clamp(std::round(n), 1.0, 65535.0));
            countChanged = count != p.binN;
            p.binN = count;
        }
    }
    if (binW_->text() != shownBinW_) {
        const double w = binW_->text().toDouble(&ok);
        if (ok && w > 0 && std::isfinite(w))
            p.binW = w;
    }
    if (binStart_->text() != shownBinStart_) {
        const double s = binStart_->text().toDouble(&ok);
        if (ok && std::isfinite(s))
            p.binStart = s;
    }
    p.isHistoCumulative = cumulative_->isChecked();
    p.isHistoNormalize = normalize_->isChecked();
    p.showsWaveform = showsWaveform_->isChecked();
    // The two clusterings exclude each other: the one just switched on wins, and its settings
    // sheet opens; its OK recalculates.
    const bool param = paramCluster_->isChecked(), wave = waveformCluster_->isChecked();
    const bool paramTurnedOn = param && !p.isEventParamCluster;
    const bool waveTurnedOn = wave && !p.isWaveformCluster;
    p.isEventParamCluster = paramTurnedOn || (param && !waveTurnedOn);
    p.isWaveformCluster = !p.isEventParamCluster && wave;
    p.averageInEachCell = averageInEachCell_->isChecked();
    p.averageInEachExp = averageInEachExp_->isChecked();
    p.averageExps = averageExps_->isChecked();
    p.errorBarType = errorSD_->isChecked() ? 1 : errorSEM_->isChecked() ? 2 : 0;
    p.updatePref();
    e->isDirty = true;
    if (paramTurnedOn && p.isEventParamCluster && e->clusterAnalysis) {
        showSettings();
        EventEnsembleClusterController::initWithClusterAnalysis(e->clusterAnalysis.get(), nullptr, this);
        return;
    }
    if (waveTurnedOn && p.isWaveformCluster && e->clusterAnalysisWaveform) {
        showSettings();
        EventEnsembleClusterController::initWithClusterAnalysis(nullptr, e->clusterAnalysisWaveform.get(), this);
        return;
    }
    // A new bin count spreads the bins over the values' range again, from the same start.
    if (countChanged && p.isHistogram()) {
        optimizeHistogram(true);
        return;
    }
    refreshWindow();
}

void EventEnsemblePlotController::refreshWindow()
{
    if (owner_)
        owner_->updatePlots(nullptr);
    else
        update();
}

void EventEnsemblePlotController::parameterChosen(QComboBox* popup)
{
    EventEnsemble* e = ensemble();
    if (showing_ || !e || !e->plot1)
        return;
    EventEnsemblePlot& p = *e->plot1;
    const QVariantList item = popup->currentData().toList();
    if (item.size() != 2)
        return;
    const QString before = p.plotType;
    EventEnsemblePlotSingle& single = popup == mainParam_ ? static_cast<EventEnsemblePlotSingle&>(p) : *p.comparedParam;
    single.readIdentifier(item[0].toString(), item[1].toLongLong());
    e->isDirty = true;
    update();
    // A new parameter of a histogram gets bins of its own.
    if (p.isHistogram() && p.plotType != before)
        optimizeHistogram(false);
}

void EventEnsemblePlotController::optimizeHistogram(bool fromBinCount)
{
    EventEnsemble* e = ensemble();
    if (!e || !e->plot1)
        return;
    EventEnsemblePlot& p = *e->plot1;
    if (p.binN < 2)
        p.binN = 1;
    const double w = std::fabs(p.minmax.x - p.minmax.y) / double(p.binN);
    if (w > 0 && std::isfinite(w)) {
        p.binW = w;
        if (!fromBinCount)
            p.binStart = p.binW * std::floor(p.minmax.x / p.binW);
    }
    update();
}

void EventEnsemblePlotController::updateWithClusterRecalc(bool recalc)
{
    EventEnsemble* e = ensemble();
    if (!e || !e->plot1)
        return;
    showSettings();
    grid_ = eventEnsemblePlotGrid(*e, owner_->selectedExps(), plotColors(), recalc, e->waveformDispRangeSec());
    fillGraph(true);
    // The bins as now drawn (optimised ones too) are where a new ensemble starts.
    e->plot1->updatePref();
    Pref(QStringLiteral("EventEnsembleWaveformIsBaselineSubtraction"))
        .setValue(variantBoolValue(e->waveformParams.value(QStringLiteral("isBaselineSubtraction"))));
    Pref(QStringLiteral("EventEnsembleWaveformAlignMethod"))
        .setValue(variantIntValue(e->waveformParams.value(QStringLiteral("alignMethod"))));
}

void EventEnsemblePlotController::layoutRows()
{
    graph::Graph* g = graphView_->graph();
    const int rowN = grid_.rowN, colN = grid_.colN;
    if (g->yAxes.count() < rowN || g->xAxes.count() < colN)
        return;
    // The plotting area's height: the view's less the margins its axes took when last drawn.
    const double area = std::fabs(graphView_->boundsRect().s.y) - g->margins[1] - g->margins[3];
    for (int r = 0; r < rowN; ++r) {
        graph::Axis* y = g->yAxes.elementAt(r);
        if (rowN == 1) {
            y->fractionStart = 0;
            y->fractionEnd = 1;
        } else {
            // Row 0 on top; the top 5 % stays free for the captions. Each row ends 15 points
            // higher, room for the tick labels of the axis below it (the main row's x axes).
            y->fractionEnd = 0.95 - 0.95 * (r + 0.05) / rowN;
            const double start = 0.95 - 0.95 * (r + 0.95) / rowN;
            y->fractionStart = area > 0 ? std::min(start + 15.0 / area, y->fractionEnd) : start;
        }
    }
    // The main row's x axes under the main row when waveform rows follow; else at the bottom.
    for (int c = 0; c < colN; ++c)
        g->xAxes.elementAt(c)->linePosition = rowN > 1 ? g->yAxes.elementAt(0)->fractionStart : 0;
}

bool EventEnsemblePlotController::eventFilter(QObject* watched, QEvent* event)
{
    // A new size of the graph lays the rows out again (the raise is in points), without new data.
    if (watched == graphView_ && event->type() == QEvent::Resize && !grid_.cells.empty()) {
        layoutRows();
        graphView_->update();
    }
    return QObject::eventFilter(watched, event);
}

EventEnsemblePlotColors EventEnsemblePlotController::plotColors() const
{
    EventEnsemblePlotColors colors;
    for (int i = 0; i < 4; ++i)
        colors.periods.push_back(owner_->periodColorRgb(i));
    colors.text = 0x000000;
    return colors;
}

void EventEnsemblePlotController::refillWithClusterRecalc(bool recalc)
{
    EventEnsemble* e = ensemble();
    if (!e || !e->plot1)
        return;
    grid_ = eventEnsemblePlotGrid(*e, owner_->selectedExps(), plotColors(), recalc, e->waveformDispRangeSec());
    fillGraph(false);
}

void EventEnsemblePlotController::fillGraph(bool rebuilt)
{
    EventEnsemble* e = ensemble();
    graph::Graph* g = graphView_->graph();
    const int colN = grid_.colN, rowN = grid_.rowN;
    const bool waves = rowN > 1;
    sizeAxes(&g->yAxes, rowN, [g] { g->addAxisY(); });
    sizeAxes(&g->xAxes, waves ? 2 * colN : colN, [g] { g->addAxisX(); });
    for (int r = 0; r < rowN; ++r) {
        graph::Axis* y = g->yAxes.elementAt(r);
        if (!grid_.yLabels.value(r).isNull())
            y->label.text = grid_.yLabels[r];
    }
    layoutRows();
    for (int k = 0; k < g->xAxes.count(); ++k) {
        graph::Axis* x = g->xAxes.elementAt(k);
        const int c = k % colN;
        x->fractionStart = colN == 1 ? 0.0 : (c + 0.05) / colN;
        x->fractionEnd = colN == 1 ? 1.0 : (c + 0.95) / colN;
        if (k < colN) {
            x->label.text = grid_.xLabel;
            // A histogram's x axis shows, at bin index i, the value start + i x width.
            x->indexOrigin = 0;
            x->indexCount = 1;
            x->valueOrigin = grid_.histogram ? grid_.binStart : 0;
            x->valueSpan = grid_.histogram ? grid_.binW : 1;
        } else {
            x->label.text = QObject::tr("time [s]");
            x->linePosition = 0;
        }
    }
    g->deleteAllPlots();
    for (int r = 0; r < rowN; ++r) {
        for (int c = 0; c < colN; ++c) {
            const EventEnsemblePlotCell& cell = grid_.at(c, r);
            graph::Axis* y = g->yAxes.elementAt(r);
            graph::Axis* x = g->xAxes.elementAt(r == 0 ? c : colN + c);
            graph::Plot* plot = nullptr;
            if (r == 0 && grid_.histogram) {
                // The histogram's waves keep the graph's own names in an export: the period
                // names go to the dot plots' and waveforms' data sets only.
                auto* p = new graph::PlotY<double>(g, y, x);
                for (const auto& s : cell.sets) {
                    std::vector<double> ys = s.y;
                    p->addData(arrayT<double>(ys.data(), int64_t(ys.size())));
                }
                plot = p;
            } else {
                auto* p = new graph::PlotXY<double, double>(g, y, x);
                for (const auto& s : cell.sets) {
                    std::vector<double> ys = s.y, xs = s.x, ye = s.yErrors, xe = s.xErrors;
                    const arrayT<double> ya(ys.data(), int64_t(ys.size())), xa(xs.data(), int64_t(xs.size()));
                    const arrayT<double> yea(ye.data(), int64_t(ye.size())), xea(xe.data(), int64_t(xe.size()));
                    p->addData(ya, &xa, false, ye.empty() ? nullptr : &yea, xe.empty() ? nullptr : &xea);
                    p->xNames.append(s.xName);
                    p->yNames.append(s.yName);
                }
                plot = p;
            }
            plot->style = cell.style;
            // Lines and dots take the ensemble's width of their kind; bars keep their own.
            if (r > 0)
                plot->lineWidth = e->lineWidthWaveform;
            else if (cell.style == 0)
                plot->lineWidth = e->lineWidthLinePlot;
            else if (cell.style == 1)
                plot->lineWidth = e->lineWidthDotPlot;
            plot->colors.clear();
            for (const auto& s : cell.sets)
                plot->colors.push_back(colorOf(s.rgb));
            g->appendPlot(plot);
        }
    }
    // Small texts, so that a grid of several columns and rows keeps room for its plots.
    setGraphFontSize(g, 8);
    // Automatic ranges: each axis covers the data of every plot on it (and 0).
    for (refsT<graph::Axis>* axes : {&g->xAxes, &g->yAxes})
        for (int64_t i = 0; i < axes->count(); ++i)
            axes->elementAt(i)->optimalRange[0] = axes->elementAt(i)->optimalRange[1] = 0;
    for (int64_t i = 0; i < g->plots.count(); ++i)
        g->plots.elementAt(i)->updateDataRange(false);
    // The waveform time axes' own range, taken on a double click: a tenth of the longest
    // recording on each side of the alignment point, to see the events' surroundings.
    if (const double longest = e->longestDurationSec(); waves && longest > 0) {
        for (int c = 0; c < colN; ++c) {
            graph::Axis* time = g->xAxes.elementAt(colN + c);
            time->optimalRange[0] = -0.1 * longest;
            time->optimalRange[1] = 0.1 * longest;
        }
    }
    // A rebuild shows every axis at its automatic range; a refill keeps what the axes show, the
    // user's zoom, and only the waveforms' time axes take the range the waveforms were cut for.
    for (int64_t i = 0; rebuilt && i < g->plots.count(); ++i) {
        graph::Plot* p = g->plots.elementAt(i);
        p->optimizeAxis(p->xAxis);
        p->optimizeAxis(p->yAxis);
    }
    if (waves) {
        const vec2<double> range = e->waveformDispRangeSec();
        for (int c = 0; c < colN; ++c)
            g->xAxes.elementAt(colN + c)->setRange(range.x, range.y);
    }
    if (owner_ && owner_->window())
        graphView_->setName(owner_->window()->title());
    if (rebuilt)
        graphView_->update();
}

void EventEnsemblePlotController::graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas)
{
    if (!view || !canvas)
        return;
    graph::Graph* g = view->graph();
    if (!grid_.captions.isEmpty() && g->yAxes.count() >= 1 && g->xAxes.count() >= grid_.colN) {
        // The column captions, centred over each column, 5 points above the main row.
        graph::TextAttributes attrs;
        attrs.pointSize = 9;
        attrs.align = graph::TextAlign::Center;
        // The program's text colour when one is set, else the screen's text colour (black on paper).
        attrs.color = graph::gTextColorOverride ? *graph::gTextColorOverride
                      : graph::drawingToScreen()  ? graph::Color::text()
                                                  : graph::Color::black();
        const graph::Axis* y = g->yAxes.elementAt(0);
        const double top = y->pixelStart + y->pixelLength + 5;
        for (int c = 0; c < grid_.captions.size() && c < grid_.colN; ++c) {
            const graph::Axis* x = g->xAxes.elementAt(c);
            canvas->drawText(grid_.captions[c], vec2<double>(x->pixelStart + x->pixelLength / 2, top), attrs);
        }
    }
    drawHoveredWaveform(g);
}

int64_t EventEnsemblePlotController::hoveredWaveformSet(const graph::Graph* g) const
{
    if (!g || g->pointedPlot < grid_.colN || g->pointedPlot >= g->plots.count())
        return -1;
    const auto* p = dynamic_cast<const graph::PlotXY<double, double>*>(g->plots.elementAt(g->pointedPlot));
    if (!p || !p->pointFinder.found || p->pointFinder.hitSet < 0 || p->pointFinder.hitSet >= p->yData.count())
        return -1;
    return p->pointFinder.hitSet;
}

void EventEnsemblePlotController::drawHoveredWaveform(graph::Graph* g) const
{
    // The waveform under the pointer stands out of the bundle: drawn again on top, twice as
    // wide, in its own colour at half brightness.
    // Only on the screen: a copy or a print shows the plot, not where the pointer was.
    const int64_t set = hoveredWaveformSet(g);
    if (set < 0 || !graph::drawingToScreen())
        return;
    const auto* p = dynamic_cast<const graph::PlotXY<double, double>*>(g->plots.elementAt(g->pointedPlot));
    const graph::Color own = p->setColor(set);
    auto half = [](double v) { return double((uint32_t(std::clamp(v, 0.0, 1.0) * 65535.0) & 0xffff) / 2) / 65535.0; };
    const graph::Color dim{half(own.r), half(own.g), half(own.b), 1.0};
    p->drawResults(p->deferredDraw(set, p->xSetOf(set), dim, 2.0 * p->lineWidth));
}

void EventEnsemblePlotController::graphViewAxisChanged(GraphViewNS* view, graph::Axis* axis)
{
    EventEnsemble* e = ensemble();
    if (!e || !view || grid_.rowN < 2)
        return;
    graph::Graph* g = view->graph();
    for (int c = 0; c < grid_.colN; ++c) {
        if (g->xAxes.elementAt(grid_.colN + c) != axis)
            continue;
        const vec2<double> old = e->waveformDispRangeSec();
        const vec2<double> now(axis->start, axis->start + axis->length);
        e->setWaveformDispRangeSec(now);
        // Panning inside the range the waveforms were cut for costs nothing; beyond it they are
        // cut again, and the other axes keep what they show.
        if (now.x < old.x || now.y > old.y || e->plot1->isWaveformCluster) {
            refillWithClusterRecalc(e->plot1->isWaveformCluster);
            view->update();
        }
        return;
    }
}

std::optional<bool> EventEnsemblePlotController::graphViewLoadDataNeeded(GraphViewNS* view)
{
    EventEnsemble* e = ensemble();
    if (!e || !e->plot1 || !view || !e->plot1->showsWaveform || grid_.rowN < 2)
        return false;
    const graph::Graph* g = view->graph();
    if (g->xAxes.count() <= grid_.colN)
        return false;
    const graph::Axis* time = g->xAxes.elementAt(grid_.colN);
    const vec2<double> cut = e->waveformDispRangeSec();
    const vec2<double> shown(time->start, time->start + time->length);
    if (e->plot1->isWaveformCluster)
        return shown != cut;
    return shown.x < cut.x || shown.y > cut.y;
}

std::optional<bool> EventEnsemblePlotController::graphViewLoadData(GraphViewNS*)
{
    EventEnsemble* e = ensemble();
    if (!e || !e->plot1)
        return false;
    // The view asks while it draws (and whenever a plot is empty): the plots are filled again,
    // and the view draws them now. Neither the controls are shown again nor another drawing is
    // asked for: with a plot that stays empty (every period's waveforms hidden) each drawing
    // asked for the next, and the pop-ups were refilled under the pointer without end.
    if (e->plot1->showsWaveform)
        refillWithClusterRecalc(true);
    return e->plot1->showsWaveform;
}

void EventEnsemblePlotController::doStatOut(int tag)
{
    EventEnsemble* e = ensemble();
    if (!e)
        return;
    const QString text = eventEnsembleStatText(*e, owner_->selectedExps(), EventEnsembleStatKind(tag));
    if (text.isEmpty())
        return;
    if (tag == int(EventEnsembleStatKind::values)) {
        PasteboardNS::general().clearContents();
        PasteboardNS::general().setString(text, pbNS::String);
        return;
    }
    appendToLog(text);
    bringLogToFront();
}

void EventEnsemblePlotController::statisticsWithAnotherEnsemble(EventEnsembleController* other)
{
    EventEnsemble* e = ensemble();
    if (!e || !other || !other->ensemble())
        return;
    const auto title = [](EventEnsembleController* c) { return c->window() ? c->window()->title() : QString(); };
    appendToLog(eventEnsembleStatAgainst(*e, owner_->selectedExps(), title(owner_), *other->ensemble(),
                                         other->selectedExps(), title(other)));
    bringLogToFront();
}

void EventEnsemblePlotController::graphViewAddMenuItem(GraphViewNS* view, QMenu* menu)
{
    EventEnsemble* e = ensemble();
    if (!e || !view)
        return;
    QAction* statistics = menu->addAction(QStringLiteral("statistics"));
    // The waveform plots have no statistics.
    if (view->contextualMenuTargetPlotIndex() >= grid_.colN) {
        statistics->setEnabled(false);
        return;
    }
    auto* sub = new QMenu(menu);
    statistics->setMenu(sub);
    const int64_t periods = e->periodN();
    const bool tests = periods > (e->plot1->plotType == QLatin1String("deltaFreq") ? 2 : 1);
    // Each item says in its tool tip what it does, and each test what it assumes.
    static const char* const kMannWhitneyTip =
        "This test checks hypotheses about whether X and Y are samples of two continuous distributions of the same "
        "shape and same median or whether their medians are different.\nThe following tests are performed:\n"
        "* two-tailed test (null hypothesis - the medians are equal)\n"
        "* left-tailed test (null hypothesis - the median of the first sample is greater than or equal to the median "
        "of the second sample)\n"
        "* right-tailed test (null hypothesis - the median of the first sample is less than or equal to the median of "
        "the second sample).\n\nRequirements:\n* the samples are independent\n"
        "* X and Y are continuous distributions (or discrete distributions well-approximating continuous "
        "distributions)\n"
        "* distributions of X and Y have the same shape. The only possible difference is their position (i.e. the "
        "value of the median)\n"
        "* the number of elements in each sample is not less than 5\n"
        "* the scale of measurement should be ordinal, interval or ratio (i.e. the test could not be applied to "
        "nominal variables).\n\nThe test is non-parametric and doesn't require distributions to be normal.";
    static const char* const kFTestTip =
        "This test checks three hypotheses about dispersions of the given samples.\nThe following tests are "
        "performed:\n* two-tailed test (null hypothesis - the dispersions are equal)\n"
        "* left-tailed test (null hypothesis - the dispersion of the first sample is greater than or equal to the "
        "dispersion of the second sample).\n"
        "* right-tailed test (null hypothesis - the dispersion of the first sample is less than or equal to the "
        "dispersion of the second sample)\n\nThe test is based on the following assumptions:\n"
        "* the given samples have normal distributions\n* the samples are independent.";
    static const char* const kMeansTails =
        "\n* two-tailed test (null hypothesis - the means are equal)\n"
        "* left-tailed test (null hypothesis - the mean of the first sample is greater than or equal to the mean of "
        "the second sample)\n"
        "* right-tailed test (null hypothesis - the mean of the first sample is less than or equal to the mean of the "
        "second sample).";
    const QString equalTip = QStringLiteral("Dispersion equality is required") + QString::fromUtf8(kMeansTails);
    const QString unequalTip = QStringLiteral("Dispersion equality is not required") + QString::fromUtf8(kMeansTails);
    const struct {
        const char* title;
        int tag;
        bool enabled;
        QString toolTip;
    } items[] = {{"plot values to clipboard", 2, true,
                  QStringLiteral("put the data set to clipboard as a comma-separated text")},
                 {"n, mean, sd, median", 1, e->plot1->isHistogram(), QStringLiteral("put these values to the Log window")},
                 {"Mann-Whitney U-test between periods", 4, tests, QString::fromUtf8(kMannWhitneyTip)},
                 {"F-test between periods", 5, tests, QString::fromUtf8(kFTestTip)},
                 {"Student's t-test (equal variance) between periods", 6, tests, equalTip},
                 {"Student's t-test (nonequal variance between periods", 7, tests, unequalTip}};
    sub->setToolTipsVisible(true);
    for (const auto& item : items) {
        QAction* a = sub->addAction(QString::fromUtf8(item.title));
        a->setEnabled(item.enabled);
        a->setToolTip(item.toolTip);
        connect(a, &QAction::triggered, this, [this, tag = item.tag] { doStatOut(tag); });
    }
    QAction* another = sub->addAction(QStringLiteral("statistics with another ensemble"));
    auto* others = new QMenu(sub);
    another->setMenu(others);
    for (WindowNS* w : NSApp()->windows()) {
        auto* c = qobject_cast<EventEnsembleController*>(w->windowController());
        if (!c || c == owner_)
            continue;
        const QString t = w->title().isEmpty() ? QStringLiteral("untitled(unsaved)") : w->title();
        QPointer<EventEnsembleController> target(c);
        connect(others->addAction(t), &QAction::triggered, this, [this, target] {
            if (target)
                statisticsWithAnotherEnsemble(target);
        });
    }
    if (others->isEmpty())
        others->addAction(QStringLiteral("not available"))->setEnabled(false);
    connect(menu->addAction(QStringLiteral("export to Excel")), &QAction::triggered, this,
            [this] { alertErrorCode(toExcel()); });
}

std::optional<QString> EventEnsemblePlotController::csvOfGraphView(GraphViewNS*)
{
    EventEnsemble* e = ensemble();
    if (!e)
        return std::nullopt;
    return eventEnsemblePlotText(*e, owner_->selectedExps(), QStringLiteral(","));
}

statusT EventEnsemblePlotController::toExcel()
{
    EventEnsemble* e = ensemble();
    if (!e)
        return kNoErr;
    const QString text = eventEnsemblePlotText(*e, owner_->selectedExps(), QStringLiteral("\t"));
    PasteboardNS::general().clearContents();
    PasteboardNS::general().setString(text, pbNS::String);
    // An empty text still opens the workbook, as the sheet the user asked for.
    SpreadsheetWorkbook book;
    const int sheet = book.newSheet(QString());
    book.pasteText(sheet, 1, 1, text);
    const QString title = owner_->window() && !owner_->window()->title().isEmpty() ? owner_->window()->title()
                                                                                   : QStringLiteral("event ensemble");
    const statusT st = excelSaveAndOpen(book, title);
    return st == kErrCancel ? kNoErr : st;
}

void EventEnsemblePlotController::graphViewLineWidthChanged(GraphViewNS* view, double width)
{
    EventEnsemble* e = ensemble();
    if (!e || !view)
        return;
    const int64_t i = view->contextualMenuTargetPlotIndex();
    graph::Graph* g = view->graph();
    if (i < 0 || i >= g->plots.count() || !(width > 0))
        return;
    const graph::Plot* p = g->plots.elementAt(i);
    if (i >= grid_.colN)
        e->lineWidthWaveform = width;
    else if (p->style == 0)
        e->lineWidthLinePlot = width;
    else if (p->style == 1)
        e->lineWidthDotPlot = width;
    e->isDirty = true;
    // Every plot of each kind takes its kind's width again.
    for (int64_t k = 0; k < g->plots.count(); ++k) {
        graph::Plot* q = g->plots.elementAt(k);
        if (k >= grid_.colN)
            q->lineWidth = e->lineWidthWaveform;
        else if (q->style == 0)
            q->lineWidth = e->lineWidthLinePlot;
        else if (q->style == 1)
            q->lineWidth = e->lineWidthDotPlot;
    }
}

void EventEnsemblePlotController::graphViewDrawPre(GraphViewNS* view, graph::Canvas* canvas)
{
    if (!view || !canvas || grid_.rowN < 2)
        return;
    graph::Graph* g = view->graph();
    canvas->save();
    canvas->setColor(graph::Color::lightGray());
    for (int64_t i = grid_.colN; i < g->plots.count(); ++i) {
        const graph::Plot* p = g->plots.elementAt(i);
        if (!p->xAxis || !p->yAxis || !(0 >= p->xAxis->start && 0 <= p->xAxis->start + p->xAxis->length))
            continue;
        graph::Path line;
        const double x = p->xAxis->pixelOf(0);
        line.moveTo(x, p->yAxis->pixelStart);
        line.lineTo(x, p->yAxis->pixelStart + p->yAxis->pixelLength);
        canvas->stroke(line);
    }
    canvas->restore();
}
