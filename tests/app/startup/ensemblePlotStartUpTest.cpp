// The ensemble plot window as a user reaches it: an ".events" file opened through the program's
// own file opening shows its histograms, dot plots, waveforms and clusters as the window's
// controls ask.

#include "tests/app/startup/startedProgram.h"
#include "tests/events/ensembleFixtures.h"

#include "app/qvrn_cocoa.h"
#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsembleClusterController.h"
#include "core/pref.h"
#include "events/view/EventEnsemblePlotController.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/GeometryNS.h"
#include "ui/MyTextEditWindow.h"
#include "ui/wincNS.h"
#include "ui/SlideTextEditNS.h"
#include "ui/TextViewNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// 20 s at 10 points per second with a boundary at 10 s: 40 events of two sizes on channel
// "ad", each a triangle in the data; the cluster analysis clusters peak and half width.
QString writeEnsembleFile(const QTemporaryDir& dir)
{
    const int n = 200;
    TraceEnsemble t;
    t.expName = "cell 1";
    t.channelName = "Im";
    t.unit = "pA";
    t.times.resize(n);
    t.values.assign(n, 0.0f);
    for (int i = 0; i < n; ++i)
        t.times[size_t(i)] = float(i) / 10.0f;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int k = 0; k < 40; ++k) {
        const int peak = 3 + 5 * k - (k >= 20 ? 2 : 0);
        const double height = (k % 2 ? 5.0 : 1.0) + noise(rng);
        for (int j = -2; j <= 2; ++j)
            if (peak + j >= 0 && peak + j < n)
                t.values[size_t(peak + j)] = float(height * (1.0 - std::abs(j) / 3.0));
        t.events.push_back(QVariantMap{{"lapseSec", t.times[size_t(peak)]}, {"lapseFrame", peak}, {"peakVal", height},
                                       {"halfWidthSec", (k % 2 ? 0.4 : 0.15) + noise(rng) / 10},
                                       {"startFrame", peak - 2}, {"endFrame", peak}});
    }
    t.durationSec = 20;
    t.periods = {10.0};
    t.binN = 12;
    t.binW = 0.5;
    t.binStart = 0;
    t.waveformRange = "{-0.5, 0.5}";
    const QString path = dir.filePath("two sizes.events");
    EXPECT_EQ(writeTraceEnsemble(t, QUrl::fromLocalFile(path)), 0);
    return path;
}

EventEnsembleController* shownEnsemble()
{
    for (WindowNS* w : NSApp()->windows())
        if (auto* c = qobject_cast<EventEnsembleController*>(w->windowController()))
            return c;
    return nullptr;
}

// Closes the ensemble window, answering "don't save", and waits until it is gone.
void closeWithoutSaving(EventEnsembleController* c)
{
    EventEnsembleController::setSaveQuestion([](const QString&, bool) { return statusT(0); });
    c->window()->closeNS();
    EventEnsembleController::setSaveQuestion({});
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(shownEnsemble(), nullptr);
}

// Picks the item of the pop-up whose parameter is `identifier`, as a user does.
void choose(QComboBox* popup, const QString& identifier)
{
    for (int i = 0; i < popup->count(); ++i) {
        if (popup->itemData(i).toList().value(0).toString() == identifier) {
            popup->setCurrentIndex(i);
            emit popup->activated(i);
            return;
        }
    }
    ADD_FAILURE() << "no item " << identifier.toStdString();
}

EventEnsembleClusterController* openSheet()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<EventEnsembleClusterController*>(w); s && s->isVisible())
            return s;
    return nullptr;
}

int64_t dataSetsOf(graph::Plot* p)
{
    if (auto* xy = dynamic_cast<graph::PlotXY<double, double>*>(p))
        return xy->yData.count();
    if (auto* y = dynamic_cast<graph::PlotXY<double, int>*>(p))
        return y->yData.count();
    return -1;
}

// Under a display (Xvfb) the window's look is kept for the record when a folder is named.
void keepScreenshot(EventEnsembleController* c, const QString& name)
{
    const QByteArray folder = qgetenv("QV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // The periods in colours of their own for the picture.
    Pref("EventsEnsembleHistPeriod1Color").setValue("#d02020");
    Pref("EventsEnsembleHistPeriod2Color").setValue("#2060d0");
    c->updatePlots(nullptr);
    c->window()->setContentSize(QSizeF(1100, 800));
    QCoreApplication::processEvents();
    c->window()->contentView()->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
    Pref("EventsEnsembleHistPeriod1Color").setValue(QVariant());
    Pref("EventsEnsembleHistPeriod2Color").setValue(QVariant());
    c->updatePlots(nullptr);
}

} // namespace

TEST(EnsemblePlotWindow, opensFromAFileAndFollowsItsControls)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = writeEnsembleFile(dir);
    startedProgram::delegate().applicationOpenFile(path);
    EventEnsembleController* c = shownEnsemble();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    EventEnsemblePlotController* pc = c->plotController();
    ASSERT_NE(pc, nullptr);
    graph::Graph* g = pc->graphView()->graph();

    // A histogram of the peak values, one data set per period.
    ASSERT_EQ(g->plots.count(), 1);
    EXPECT_EQ(dataSetsOf(g->plots.elementAt(0)), 2);
    EXPECT_EQ(g->plots.elementAt(0)->style, 2);
    const auto& bins = pc->grid().cells[0].sets[0].y;
    ASSERT_EQ(bins.size(), 12u);
    double sum = 0;
    for (double b : bins)
        sum += b;
    EXPECT_EQ(sum, 20);   // the 20 events of period 1
    EXPECT_EQ(g->xAxes.elementAt(0)->label.text, "Peak value (peak - base) [pA]");
    // Error bars need an average; the bins fit the value range when optimised.
    EXPECT_FALSE(pc->errorSDButton()->isEnabled());
    pc->optimizeButton()->click();
    const vec2<double> range = c->ensemble()->plot1->minmax;
    EXPECT_NEAR(c->ensemble()->plot1->binW, (range.y - range.x) / 12, 1e-9);
    EXPECT_GT(range.y, range.x);

    // Against the half width: a dot plot.
    choose(pc->comparedParamPopup(), "halfWidthSec");
    ASSERT_EQ(g->plots.count(), 1);
    EXPECT_EQ(g->plots.elementAt(0)->style, 1);
    EXPECT_FALSE(pc->grid().histogram);

    // Waveforms add a row of the own channel.
    pc->showsWaveformCheckbox()->setChecked(true);
    EXPECT_EQ(pc->grid().rowN, 2);
    ASSERT_EQ(g->plots.count(), 2);
    EXPECT_EQ(dataSetsOf(g->plots.elementAt(1)), 40);
    // Zooming the waveform time axis keeps the range; leaving the cut range cuts again.
    {
        graph::Axis* time = g->xAxes.elementAt(1);
        const size_t before = pc->grid().cells[1].sets[0].x.size();
        time->setRange(-0.2, 0.2);
        pc->graphViewAxisChanged(pc->graphView(), time);
        EXPECT_EQ(c->ensemble()->waveformDispRangeSec(), vec2<double>(-0.2, 0.2));
        EXPECT_EQ(pc->grid().cells[1].sets[0].x.size(), before);   // inside: nothing cut again
        time->setRange(-0.8, 0.8);
        pc->graphViewAxisChanged(pc->graphView(), time);
        EXPECT_GT(pc->grid().cells[1].sets[0].x.size(), before);
        time->setRange(-0.5, 0.5);
        pc->graphViewAxisChanged(pc->graphView(), time);
        Pref("EventEnsembleWaveformDispRangeSec").setValue(QVariant());
    }
    // The waveform box: one "show" box per period; hiding period 1 leaves its 20 waveforms out.
    ASSERT_EQ(pc->periodShowCheckboxes().size(), 2u);
    EXPECT_EQ(pc->periodShowCheckboxes()[0]->text(), "show period 1");
    EXPECT_TRUE(pc->waveformCheckboxes().empty());   // no further channel
    pc->periodShowCheckboxes()[0]->setChecked(false);
    EXPECT_EQ(dataSetsOf(g->plots.elementAt(1)), 20);
    pc->periodShowCheckboxes()[0]->setChecked(true);
    EXPECT_EQ(dataSetsOf(g->plots.elementAt(1)), 40);

    // Clustering: the settings sheet opens with the stored parameters ticked; its Cancel turns
    // the clustering off, its OK clusters by peak and half width: the total and two of 20.
    pc->paramClusterCheckbox()->setChecked(true);
    EventEnsembleClusterController* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->checkboxes().size(), 5u);   // peak, duration, half width, area, slope
    EXPECT_TRUE(sheet->checkboxes()[0]->isChecked());
    EXPECT_TRUE(sheet->checkboxes()[2]->isChecked());
    EXPECT_TRUE(sheet->okButton()->isEnabled());
    sheet->checkboxes()[0]->setChecked(false);
    sheet->checkboxes()[2]->setChecked(false);
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    EXPECT_FALSE(sheet->selectParamAlert()->isHidden());
    sheet->endSheet(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->ensemble()->plot1->isEventParamCluster);
    EXPECT_EQ(pc->grid().colN, 1);
    EXPECT_EQ(c->ensemble()->clusterAnalysis->clusterParameters.size(), 2u);
    pc->paramClusterCheckbox()->setChecked(true);
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->endSheet(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Pref("EventEnsembleClusterAnalysisPrefs").value().toByteArray().isEmpty());
    // The summary line gives the cluster sizes in their colours.
    EXPECT_EQ(c->totalEventN()->text(),
              "cluster analysis: <span style=\"color:#ff0000\">1 20, </span><span style=\"color:#00ff00\">2 20</span>");
    Pref("EventEnsembleClusterAnalysisPrefs").setValue(QVariant());
    EXPECT_EQ(pc->grid().colN, 3);
    EXPECT_EQ(g->plots.count(), 6);
    EXPECT_EQ(pc->grid().captions, (QStringList{"total (20, 20)", "cluster 1 (10, 10)", "cluster 2 (10, 10)"}));
    EXPECT_EQ(c->ensemble()->clusterAnalysis->clusterHistogram, (std::vector<int>{0, 20, 20}));
    choose(pc->comparedParamPopup(), "noparam");
    EXPECT_TRUE(pc->grid().histogram);
    keepScreenshot(c, "ensemble-plot-window.png");

    // The graph's contextual menu: statistics between the periods go to the Log, the values to
    // the pasteboard.
    QMenu menu;
    pc->graphViewAddMenuItem(pc->graphView(), &menu);
    QAction* statistics = menu.actions().value(0);
    ASSERT_TRUE(statistics && statistics->menu());
    EXPECT_EQ(statistics->text(), "statistics");
    const auto item = [&](const QString& text) -> QAction* {
        for (QAction* a : statistics->menu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    ASSERT_NE(item("Mann-Whitney U-test between periods"), nullptr);
    EXPECT_TRUE(item("Mann-Whitney U-test between periods")->isEnabled());
    item("Mann-Whitney U-test between periods")->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(logWindow(), nullptr);
    EXPECT_TRUE(logWindow()->textview->toPlainText().contains("\tad period 1 vs period 2\n\t\ttwo-tailed: p = "));
    item("plot values to clipboard")->trigger();
    EXPECT_TRUE(PasteboardNS::general().stringForType(pbNS::String).startsWith("Peak value (peak - base) [pA]\ntotal clusters\nad period 1\t"));

    closeWithoutSaving(c);
}

namespace {

// The two-sizes ensemble opened through the program's own file opening, as a user opens it.
EventEnsembleController* openedFromAFile(const QTemporaryDir& dir)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    startedProgram::delegate().applicationOpenFile(writeEnsembleFile(dir));
    return shownEnsemble();
}

// The cluster box ticked and its settings sheet answered with OK, as a user clusters by the
// stored parameters (the preferences are left as they were).
bool clusterByParameters(EventEnsemblePlotController* pc)
{
    pc->paramClusterCheckbox()->setChecked(true);
    EventEnsembleClusterController* sheet = openSheet();
    if (!sheet)
        return false;
    sheet->endSheet(true);
    QCoreApplication::processEvents();
    Pref("EventEnsembleClusterAnalysisPrefs").setValue(QVariant());
    return true;
}

// The range the waveform time axis shows now.
vec2<double> shownTime(EventEnsemblePlotController* pc)
{
    const graph::Axis* time = pc->graphView()->graph()->xAxes.elementAt(pc->grid().colN);
    return vec2<double>(time->start, time->start + time->length);
}

} // namespace

// The two-sizes ensemble opened from its file for a test, and closed without saving after it.
class OpenedEnsemblePlot : public ::testing::Test {
protected:
    void SetUp() override
    {
        c = openedFromAFile(dir);
        ASSERT_NE(c, nullptr);
        pc = c->plotController();
        ASSERT_NE(pc, nullptr);
    }
    void TearDown() override
    {
        if (c)
            closeWithoutSaving(c);
    }
    QTemporaryDir dir;
    EventEnsembleController* c = nullptr;
    EventEnsemblePlotController* pc = nullptr;
};

// Drawing the graph cuts the waveforms again when their time axis was moved outside the range
// they were cut for; a range inside it is drawn as it is, unless clustering by waveform, where
// any other range cuts again.
TEST_F(OpenedEnsemblePlot, drawingCutsTheWaveformsAgainForAMovedTimeAxis)
{
    GraphViewNS* view = pc->graphView();
    EXPECT_FALSE(pc->graphViewLoadDataNeeded(view).value_or(true));   // no waveforms shown
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_EQ(pc->grid().rowN, 2);
    graph::Axis* time = view->graph()->xAxes.elementAt(pc->grid().colN);
    EXPECT_EQ(shownTime(pc), vec2<double>(-0.5, 0.5));
    EXPECT_FALSE(pc->graphViewLoadDataNeeded(view).value_or(true));

    // Inside the cut range: the draw keeps the zoom and cuts nothing.
    time->setRange(-0.2, 0.2);
    EXPECT_FALSE(pc->graphViewLoadDataNeeded(view).value_or(true));
    const size_t cutPoints = pc->grid().cells[1].sets[0].x.size();
    (void)view->grab();
    EXPECT_EQ(shownTime(pc), vec2<double>(-0.2, 0.2));
    EXPECT_EQ(pc->grid().cells[1].sets[0].x.size(), cutPoints);

    // While clustering by waveform any other range is cut again.
    c->ensemble()->plot1->isWaveformCluster = true;
    EXPECT_TRUE(pc->graphViewLoadDataNeeded(view).value_or(false));
    c->ensemble()->plot1->isWaveformCluster = false;

    // Reaching outside it: the draw cuts the waveforms again, for the ensemble's range.
    time->setRange(-0.8, 0.8);
    EXPECT_TRUE(pc->graphViewLoadDataNeeded(view).value_or(false));
    (void)view->grab();
    EXPECT_EQ(shownTime(pc), vec2<double>(-0.5, 0.5));
    EXPECT_FALSE(pc->graphViewLoadDataNeeded(view).value_or(true));
    EXPECT_EQ(view->graph()->plots.count(), 2);

}

// Regression: with the waveforms shown and a plot left empty (every period's waveforms hidden by
// its "show" box), each drawing of the graph rebuilt the whole plot area and asked for the next
// drawing, so the window drew and recomputed without end and refilled the parameter pop-ups
// under the pointer. A drawing fills the plots again and draws them, once.
TEST_F(OpenedEnsemblePlot, regressionAnEmptyWaveformPlotIsDrawnOnce)
{
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_FALSE(pc->periodShowCheckboxes().empty());
    for (QCheckBox* b : std::vector<QCheckBox*>(pc->periodShowCheckboxes()))
        b->setChecked(false);
    GraphViewNS* view = pc->graphView();
    ASSERT_EQ(pc->grid().rowN, 2);
    ASSERT_TRUE(view->graph()->plots.elementAt(1)->isEmpty());
    QCoreApplication::processEvents();

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    view->installEventFilter(&counter);
    int popupRefills = 0;
    QObject::connect(pc->mainParamPopup()->model(), &QAbstractItemModel::rowsRemoved, [&] { ++popupRefills; });
    view->update();
    for (int i = 0; i < 40; ++i)
        QCoreApplication::processEvents();
    view->removeEventFilter(&counter);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 2) << "the graph kept drawing itself";
    EXPECT_EQ(popupRefills, 0) << "a drawing refilled the parameter pop-up";
    // The plot of the hidden waveforms stays empty; the histogram keeps its bins.
    EXPECT_TRUE(view->graph()->plots.elementAt(1)->isEmpty());
    EXPECT_FALSE(view->graph()->plots.elementAt(0)->isEmpty());

}

// Regression: with waveform rows below it, the main row ended at its nominal fraction of the
// plotting area, and the tick labels of its x axis, drawn at that end, ran into the first
// waveform row. Every row ends 15 points higher, whatever the window's size.
TEST_F(OpenedEnsemblePlot, regressionRowsEndFifteenPointsHigher)
{
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_EQ(pc->grid().rowN, 2);
    GraphViewNS* view = pc->graphView();
    const graph::Graph* g = view->graph();
    for (const QSizeF size : {QSizeF(900, 700), QSizeF(700, 420)}) {
        c->window()->setContentSize(size);
        QCoreApplication::processEvents();
        (void)view->grab();   // lays the axes out
        for (int r = 0; r < 2; ++r) {
            const graph::Axis* y = g->yAxes.elementAt(r);
            // The plotting area's height, as the layout spread the axis's fractions over it.
            const double area = std::fabs(y->pixelLength) / (y->fractionEnd - y->fractionStart);
            const double nominalStart = 0.95 - 0.95 * (r + 0.95) / 2;
            EXPECT_NEAR(y->fractionEnd, 0.95 - 0.95 * (r + 0.05) / 2, 1e-12) << r;
            // The raise is worked out before the drawing, from the margins the axes took in the
            // drawing before: within two points of 15 when those changed since.
            EXPECT_NEAR((y->fractionStart - nominalStart) * area, 15.0, 2.0) << "row " << r << " at " << size.height();
        }
        // The main row's x axis is drawn at the raised end.
        EXPECT_EQ(g->xAxes.elementAt(0)->linePosition, g->yAxes.elementAt(0)->fractionStart);
    }
}

// Regression: cutting the waveforms again, for a time axis zoomed out of the range they were cut
// for or for a drawing with an empty plot, rebuilt the plot area and fitted every axis to its
// data: a zoomed histogram went back to its full range, and while a plot stayed empty no axis
// kept a zoom past the next drawing. The plots are filled again; the axes keep what they show.
TEST_F(OpenedEnsemblePlot, regressionCuttingTheWaveformsAgainKeepsTheZoom)
{
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_EQ(pc->grid().rowN, 2);
    GraphViewNS* view = pc->graphView();
    graph::Graph* g = view->graph();
    (void)view->grab();
    const auto zoomIn = [](graph::Axis* a) {
        a->setRange(a->start + 0.25 * a->length, a->start + 0.5 * a->length);
        return vec2<double>(a->start, a->length);
    };
    const auto shown = [](const graph::Axis* a) { return vec2<double>(a->start, a->length); };
    graph::Axis* counts = g->yAxes.elementAt(0);
    graph::Axis* bins = g->xAxes.elementAt(0);
    const vec2<double> countsZoom = zoomIn(counts), binsZoom = zoomIn(bins);
    const size_t cutPoints = pc->grid().cells[1].sets[0].x.size();

    // The time axis zoomed out of the cut range, as the view reports a zoom.
    graph::Axis* time = g->xAxes.elementAt(pc->grid().colN);
    time->setRange(-0.8, 0.8);
    const vec2<double> wider = shownTime(pc);
    ASSERT_TRUE(wider.x < -0.5 || wider.y > 0.5);
    pc->graphViewAxisChanged(view, time);
    EXPECT_EQ(c->ensemble()->waveformDispRangeSec(), wider);
    EXPECT_EQ(shownTime(pc), wider);
    EXPECT_GT(pc->grid().cells[1].sets[0].x.size(), cutPoints) << "cut again over the wider range";
    EXPECT_EQ(shown(counts), countsZoom);
    EXPECT_EQ(shown(bins), binsZoom);

    // A plot left empty: each drawing fills the plots again, and the zoom stays.
    for (QCheckBox* b : std::vector<QCheckBox*>(pc->periodShowCheckboxes()))
        b->setChecked(false);
    ASSERT_TRUE(g->plots.elementAt(1)->isEmpty());
    const vec2<double> countsZoom2 = zoomIn(counts);
    (void)view->grab();
    (void)view->grab();
    EXPECT_EQ(shown(counts), countsZoom2);
}

// Regression: a period's "show" box rebuilt the whole plot area, so every axis went back to its
// automatic range: a zoomed histogram or waveform row lost its zoom, and the waveform rows were
// rescaled to the periods left. The plots are filled again and the axes keep what they show,
// whether the box hides the period's waveforms or shows them again.
TEST_F(OpenedEnsemblePlot, regressionAShowBoxKeepsWhatTheAxesShow)
{
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_EQ(pc->grid().rowN, 2);
    ASSERT_EQ(pc->periodShowCheckboxes().size(), 2u);
    GraphViewNS* view = pc->graphView();
    graph::Graph* g = view->graph();
    (void)view->grab();
    const auto shown = [](const graph::Axis* a) { return vec2<double>(a->start, a->length); };
    std::vector<graph::Axis*> axes{g->yAxes.elementAt(0), g->yAxes.elementAt(1), g->xAxes.elementAt(0)};
    std::vector<vec2<double>> zoomed;
    for (graph::Axis* a : axes) {
        a->setRange(a->start + 0.25 * a->length, a->start + 0.5 * a->length);
        zoomed.push_back(shown(a));
    }
    const int64_t bothPeriods = dataSetsOf(g->plots.elementAt(1));
    ASSERT_GT(bothPeriods, 0);
    QCheckBox* first = pc->periodShowCheckboxes()[0];
    for (const bool on : {false, true}) {
        first->setChecked(on);
        QCoreApplication::processEvents();
        (void)view->grab();
        EXPECT_EQ(pc->periodShowCheckboxes().size(), 2u);
        EXPECT_EQ(pc->periodShowCheckboxes()[0]->isChecked(), on);
        // The period's waveforms leave the plot and come back.
        if (on)
            EXPECT_EQ(dataSetsOf(g->plots.elementAt(1)), bothPeriods);
        else
            EXPECT_LT(dataSetsOf(g->plots.elementAt(1)), bothPeriods);
        for (size_t i = 0; i < axes.size(); ++i)
            EXPECT_EQ(shown(axes[i]), zoomed[i]) << "axis " << i << (on ? " shown again" : " hidden");
    }
    const QVariantList hidden = c->ensemble()->clusterAnalysisWaveform->waveformsHiddenList;
    ASSERT_GE(hidden.size(), 1);
    EXPECT_EQ(hidden[0].toString(), "NO");
}

// Cancel on the waveform clustering's settings sheet switches the waveform clustering off again
// and leaves the waveforms shown, as Cancel on the parameter sheet switches its clustering off.
TEST_F(OpenedEnsemblePlot, cancelOnTheWaveformClusterSheetKeepsTheWaveformsShown)
{
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_EQ(pc->grid().rowN, 2);
    const int points = c->ensemble()->clusterAnalysisWaveform->waveformDataPointN;
    pc->waveformClusterCheckbox()->setChecked(true);
    EventEnsembleClusterController* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(c->ensemble()->plot1->isWaveformCluster);
    sheet->endSheet(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->ensemble()->plot1->isWaveformCluster);
    EXPECT_TRUE(c->ensemble()->plot1->showsWaveform);
    EXPECT_FALSE(pc->waveformClusterCheckbox()->isChecked());
    EXPECT_TRUE(pc->showsWaveformCheckbox()->isChecked());
    EXPECT_EQ(pc->grid().rowN, 2);
    EXPECT_EQ(pc->grid().colN, 1);
    EXPECT_EQ(c->ensemble()->clusterAnalysisWaveform->waveformDataPointN, points);
}

// OK on the waveform sheet with 50 typed into its point field: this ensemble's waveform clustering
// resamples at 50 points, the setting is kept in the preferences, and a new ensemble starts with 50.
TEST_F(OpenedEnsemblePlot, okOnTheWaveformSheetKeepsItsPointCountForNewEnsembles)
{
    ASSERT_NE(c->ensemble()->clusterAnalysisWaveform->waveformDataPointN, 50);
    pc->showsWaveformCheckbox()->setChecked(true);
    pc->waveformClusterCheckbox()->setChecked(true);
    EventEnsembleClusterController* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->waveformDataPointNField(), nullptr);
    sheet->waveformDataPointNField()->setText(QStringLiteral("50"));
    sheet->endSheet(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c->ensemble()->plot1->isWaveformCluster);
    EXPECT_EQ(c->ensemble()->clusterAnalysisWaveform->waveformDataPointN, 50);
    EXPECT_FALSE(Pref("EventEnsembleClusterAnalysisWaveformPrefs").value().toByteArray().isEmpty());
    EventEnsemble fresh;
    EXPECT_EQ(fresh.clusterAnalysisWaveform->waveformDataPointN, 50);
    Pref("EventEnsembleClusterAnalysisWaveformPrefs").setValue(QVariant());
}

// Regression: OK on the waveform sheet read its point field only when the whole text was a
// whole number, so "50.7" or "60 points" kept the count the field had shown. The field gives the
// whole number its text starts with; a count outside 1 .. 10,000, or a text that starts with no
// number, keeps the one the ensemble had.
TEST_F(OpenedEnsemblePlot, regressionTheWaveformPointFieldGivesTheNumberItsTextStartsWith)
{
    const int before = c->ensemble()->clusterAnalysisWaveform->waveformDataPointN;
    const struct {
        const char* typed;
        int points;   // 0: the count the ensemble had
    } cases[] = {{"50.7", 50}, {"60 points", 60}, {"  70", 70}, {"+80", 80}, {"abc", 0}, {"0", 0}, {"-5", 0},
                 {"10001", 0}, {"99999999999999999999", 0}};
    pc->showsWaveformCheckbox()->setChecked(true);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.typed);
        c->ensemble()->clusterAnalysisWaveform->waveformDataPointN = before;
        pc->waveformClusterCheckbox()->setChecked(false);
        pc->waveformClusterCheckbox()->setChecked(true);
        EventEnsembleClusterController* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->waveformDataPointNField(), nullptr);
        EXPECT_EQ(sheet->waveformDataPointNField()->text(), QString::number(before));
        sheet->waveformDataPointNField()->setText(QString::fromLatin1(k.typed));
        sheet->endSheet(true);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(c->ensemble()->clusterAnalysisWaveform->waveformDataPointN, k.points ? k.points : before);
        EXPECT_TRUE(c->ensemble()->plot1->isWaveformCluster);
    }
    Pref("EventEnsembleClusterAnalysisWaveformPrefs").setValue(QVariant());
}

// Escape and the sheet window's close button end either settings sheet as its Cancel does: the
// clustering goes off with its box, the plots are drawn without clusters, nothing is stored, and
// the sheet is gone. They used to close the sheet and leave the clustering on, unconfirmed.
TEST(EnsemblePlotWindow, regressionEscapeOrClosingTheClusterSheetIsCancel)
{
    struct Case {
        const char* what;
        bool waveform;
        bool escape;   // else the window is closed
    };
    const Case cases[] = {{"parameters, Escape", false, true},
                          {"parameters, closed", false, false},
                          {"waveform, Escape", true, true},
                          {"waveform, closed", true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        EventEnsembleController* c = openedFromAFile(dir);
        ASSERT_NE(c, nullptr);
        EventEnsemblePlotController* pc = c->plotController();
        ASSERT_NE(pc, nullptr);
        EventEnsemblePlot& plot = *c->ensemble()->plot1;
        const size_t params = c->ensemble()->clusterAnalysis->clusterParameters.size();
        const int points = c->ensemble()->clusterAnalysisWaveform->waveformDataPointN;
        if (k.waveform)
            pc->showsWaveformCheckbox()->setChecked(true);
        QCheckBox* box = k.waveform ? pc->waveformClusterCheckbox() : pc->paramClusterCheckbox();
        box->setChecked(true);
        EventEnsembleClusterController* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(k.waveform ? plot.isWaveformCluster : plot.isEventParamCluster);
        if (!k.waveform)
            sheet->checkboxes()[1]->setChecked(true);   // a change Cancel forgets
        sheet->clusterNField()->setValue(5);
        if (k.escape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(sheet, &press);
        } else {
            sheet->close();
        }
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(openSheet(), nullptr);
        EXPECT_FALSE(plot.isEventParamCluster);
        EXPECT_FALSE(plot.isWaveformCluster);
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(pc->grid().colN, 1);   // no cluster columns drawn
        EXPECT_EQ(c->ensemble()->clusterAnalysis->clusterParameters.size(), params);
        EXPECT_EQ(c->ensemble()->clusterAnalysisWaveform->waveformDataPointN, points);
        EXPECT_NE(c->ensemble()->clusterAnalysis->clusterN, 5);
        EXPECT_NE(c->ensemble()->clusterAnalysisWaveform->clusterN, 5);
        EXPECT_TRUE(Pref("EventEnsembleClusterAnalysisPrefs").value().toByteArray().isEmpty());
        EXPECT_TRUE(Pref("EventEnsembleClusterAnalysisWaveformPrefs").value().toByteArray().isEmpty());
        closeWithoutSaving(c);
    }
}

namespace {

// Pixels of the view's picture within 3 of `c` in each component.
int pixelsOfColour(const QImage& image, const graph::Color& c)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const int r = int(c.r * 255 + 0.5), gr = int(c.g * 255 + 0.5), b = int(c.b * 255 + 0.5);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            n += std::abs(qRed(p) - r) <= 3 && std::abs(qGreen(p) - gr) <= 3 && std::abs(qBlue(p) - b) <= 3;
        }
    return n;
}

// A pointer move without buttons, delivered to the view as the window system delivers it.
void movePointer(QWidget* view, const QPointF& local)
{
    QMouseEvent move(QEvent::MouseMove, local, view->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

} // namespace

// The waveform under the pointer is drawn again over the others, twice as wide and at half the
// brightness of its colour; moving away, or onto the histogram, leaves the plot as it was.
TEST(EnsemblePlotWindow, pointerOverAWaveformDrawsItDarkerAndWider)
{
    // Periods in colours of their own, so that their darker halves are nowhere else.
    Pref("EventsEnsembleHistPeriod1Color").setValue("#d02020");
    Pref("EventsEnsembleHistPeriod2Color").setValue("#2060d0");
    QTemporaryDir dir;
    EventEnsembleController* c = openedFromAFile(dir);
    ASSERT_NE(c, nullptr);
    EventEnsemblePlotController* pc = c->plotController();
    ASSERT_NE(pc, nullptr);
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_EQ(pc->grid().colN, 1);
    c->window()->setContentSize(QSizeF(900, 700));
    QCoreApplication::processEvents();
    GraphViewNS* view = pc->graphView();
    graph::Graph* g = view->graph();
    ASSERT_EQ(g->plots.count(), 2);
    (void)view->grab();   // lays the axes out

    // The peak of waveform 7 (a tall event), where the view shows it.
    auto* waves = dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(1));
    ASSERT_NE(waves, nullptr);
    const auto& set = pc->grid().cells[1].sets[7];
    const size_t top = size_t(std::max_element(set.y.begin(), set.y.end()) - set.y.begin());
    const QPointF peak = geomNS::widgetFromView(
        view, QPointF(waves->xAxis->pixelOf(set.x[top]), waves->yAxis->pixelOf(set.y[top])));

    movePointer(view, peak);
    const int64_t hovered = pc->hoveredWaveformSet(g);
    ASSERT_GE(hovered, 0);
    const graph::Color own = waves->setColor(hovered);
    const graph::Color dim{std::floor(own.r * 65535 / 2) / 65535, std::floor(own.g * 65535 / 2) / 65535,
                           std::floor(own.b * 65535 / 2) / 65535, 1.0};
    const int highlighted = pixelsOfColour(view->grab().toImage(), dim);
    EXPECT_GT(highlighted, 30);

    // Away from every plot: nothing hovered, no darker curve.
    movePointer(view, QPointF(2, 2));
    EXPECT_EQ(pc->hoveredWaveformSet(g), -1);
    EXPECT_EQ(pixelsOfColour(view->grab().toImage(), dim), 0);

    // Over a histogram bar: the main row is not a waveform plot.
    auto* histogram = g->plots.elementAt(0);
    const QPointF bar = geomNS::widgetFromView(
        view, QPointF(histogram->xAxis->pixelStart + histogram->xAxis->pixelLength / 2,
                      histogram->yAxis->pixelStart + 2));
    movePointer(view, bar);
    EXPECT_EQ(pc->hoveredWaveformSet(g), -1);
    EXPECT_EQ(pixelsOfColour(view->grab().toImage(), dim), 0);

    // Back on the waveform: the same curve again.
    movePointer(view, peak);
    EXPECT_EQ(pc->hoveredWaveformSet(g), hovered);
    EXPECT_EQ(pixelsOfColour(view->grab().toImage(), dim), highlighted);

    closeWithoutSaving(c);
    Pref("EventsEnsembleHistPeriod1Color").setValue(QVariant());
    Pref("EventsEnsembleHistPeriod2Color").setValue(QVariant());
}

// The column captions are in the program's text colour when one is set (they were black
// whatever the setting).
TEST_F(OpenedEnsemblePlot, columnCaptionsTakeTheProgramsTextColour)
{
    // With the waveforms below, the main row leaves room above it for the captions.
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_TRUE(clusterByParameters(pc));
    ASSERT_EQ(pc->grid().colN, 3);
    c->window()->setContentSize(QSizeF(900, 700));
    QCoreApplication::processEvents();
    GraphViewNS* view = pc->graphView();
    (void)view->grab();   // lays the axes out

    // The band above the main row where the captions stand, in the view's picture.
    const graph::Graph* g = view->graph();
    const graph::Axis* y = g->yAxes.elementAt(0);
    const graph::Axis* x0 = g->xAxes.elementAt(0);
    const graph::Axis* x2 = g->xAxes.elementAt(2);
    const QPointF a = geomNS::widgetFromView(view, QPointF(x0->pixelStart, y->pixelStart + y->pixelLength + 3));
    const QPointF b =
        geomNS::widgetFromView(view, QPointF(x2->pixelStart + x2->pixelLength, y->pixelStart + y->pixelLength + 22));
    const QRect band = QRectF(a, b).normalized().toAlignedRect();
    const graph::Color magenta{1.0, 0.0, 1.0, 1.0};
    // Small text is smoothed into the background: pixels clearly more red and blue than green.
    auto captionPixels = [&] {
        const QImage img = view->grab().toImage().copy(band).convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int yy = 0; yy < img.height(); ++yy)
            for (int xx = 0; xx < img.width(); ++xx) {
                const QRgb px = img.pixel(xx, yy);
                n += qRed(px) - qGreen(px) > 60 && qBlue(px) - qGreen(px) > 60;
            }
        return n;
    };
    EXPECT_EQ(captionPixels(), 0);
    graph::gTextColorOverride = magenta;
    EXPECT_GT(captionPixels(), 20);
    graph::gTextColorOverride.reset();
    EXPECT_EQ(captionPixels(), 0);

}

namespace {

// One notch of the mouse wheel over a field, as the window system delivers it.
void wheelOver(QWidget* field, int notches)
{
    const QPointF at(field->width() / 2.0, field->height() / 2.0);
    QWheelEvent wheel(at, field->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field, &wheel);
}

} // namespace


// The bin fields slide as a user drags or scrolls them: the count by whole bins, the width by
// decade steps; each slide reaches the histogram (a slide used to snap back to the old value).
TEST_F(OpenedEnsemblePlot, binFieldsSlideIntoTheHistogram)
{
    EventEnsemblePlot& p = *c->ensemble()->plot1;
    ASSERT_EQ(p.binN, 12);
    ASSERT_EQ(p.binW, 0.5);
    EXPECT_EQ(pc->binWField()->text(), "0.5");

    // A new count spreads the bins over the values' range from the same start.
    const vec2<double> range = p.minmax;
    ASSERT_GT(range.y, range.x);
    wheelOver(pc->binNField(), 1);
    const int64_t n = p.binN;
    EXPECT_EQ(std::abs(n - 12), 1);
    EXPECT_EQ(pc->binNField()->text(), QString::number(n));
    EXPECT_NEAR(p.binW, (range.y - range.x) / double(n), 1e-12);
    EXPECT_EQ(p.binStart, 0);
    ASSERT_EQ(pc->grid().cells[0].sets[0].y.size(), size_t(n));

    // The width steps by a decade step, not by a whole unit, and the histogram takes it.
    const double before = p.binW;
    wheelOver(pc->binWField(), 1);
    EXPECT_NE(p.binW, before);
    EXPECT_LT(std::fabs(p.binW - before), 0.5 * before);
    EXPECT_EQ(pc->binWField()->text(), QString::asprintf("%.2g", p.binW));
    EXPECT_FLOAT_EQ(float(pc->grid().binW), float(p.binW));
}

// Ticking another control keeps the bins as they are: the width and start were read back from
// their four-digit texts, so an optimised width moved as soon as "normalize" was ticked.
TEST_F(OpenedEnsemblePlot, regressionAnOptimisedBinWidthSurvivesAnotherControl)
{
    EventEnsemblePlot& p = *c->ensemble()->plot1;
    pc->optimizeButton()->click();
    const double width = p.binW, start = p.binStart;
    const vec2<double> range = p.minmax;
    ASSERT_NEAR(width, (range.y - range.x) / 12, 1e-12);
    // The noisy peaks give a range that no short text holds.
    ASSERT_NE(QString::number(width, 'g', 4).toDouble(), width);
    pc->normalizeCheckbox()->click();
    EXPECT_TRUE(p.isHistoNormalize);
    EXPECT_EQ(p.binW, width);
    EXPECT_EQ(p.binStart, start);
    pc->normalizeCheckbox()->click();
    EXPECT_EQ(p.binW, width);
}

// Typing a bin count spreads that many bins over the values' range and keeps the start.
TEST_F(OpenedEnsemblePlot, aTypedBinCountSpreadsTheBinsOverTheRange)
{
    EventEnsemblePlot& p = *c->ensemble()->plot1;
    const vec2<double> range = p.minmax;
    ASSERT_GT(range.y, range.x);
    p.binStart = 0.25;
    c->updatePlots(nullptr);
    pc->binNField()->setText("6");
    emit pc->binNField()->editingFinished();
    EXPECT_EQ(p.binN, 6);
    EXPECT_NEAR(p.binW, (range.y - range.x) / 6, 1e-12);
    EXPECT_EQ(p.binStart, 0.25);
    EXPECT_EQ(pc->grid().cells[0].sets[0].y.size(), 6u);
}

// A parameter that the pop-up does not offer (a kind kept in a file) is shown by its title, not
// as the pop-up's first item, and a set the ensemble does not hold by its default name.
TEST_F(OpenedEnsemblePlot, aParameterThePopupDoesNotOfferShowsItsOwnTitle)
{
    EXPECT_EQ(pc->mainParamPopup()->currentData().toList().value(0).toString(), "peakVal");
    c->ensemble()->plot1->plotType = "baseVal";
    c->updatePlots(nullptr);
    EXPECT_EQ(pc->mainParamPopup()->currentIndex(), -1);
    EXPECT_EQ(pc->mainParamPopup()->placeholderText(), "baseVal");
    c->ensemble()->plot1->plotType = "halfWidthSec";
    c->updatePlots(nullptr);
    EXPECT_EQ(pc->mainParamPopup()->currentText(), "Half width");
    // A detection set the ensemble does not hold: its default name, not a blank pop-up.
    ASSERT_EQ(c->ensemble()->detectSetN(), 1);
    EXPECT_EQ(pc->mainSetPopup()->currentText(), c->ensemble()->eventSetName(0));
    c->ensemble()->plot1->detectSetIndex = 2;
    c->updatePlots(nullptr);
    EXPECT_EQ(pc->mainSetPopup()->currentIndex(), -1);
    EXPECT_EQ(pc->mainSetPopup()->placeholderText(), "set 3");
    EXPECT_TRUE(pc->grid().cells[0].sets.empty());
}

// Every text of the ensemble's graph is 8 points, its axes' ticks, units and labels and its
// plots', in every row and column (the column captions keep their own 9 points).
TEST_F(OpenedEnsemblePlot, graphTextsAreEightPoints)
{
    pc->showsWaveformCheckbox()->setChecked(true);
    const graph::Graph* g = pc->graphView()->graph();
    ASSERT_EQ(g->plots.count(), 2);
    EXPECT_EQ(g->attributes.pointSize, 8);
    for (int64_t i = 0; i < g->plots.count(); ++i)
        EXPECT_EQ(g->plots.elementAt(i)->attributes.pointSize, 8) << "plot " << i;
    for (const refsT<graph::Axis>* axes : {&g->xAxes, &g->yAxes})
        for (int64_t i = 0; i < axes->count(); ++i) {
            const graph::Axis* a = axes->elementAt(i);
            EXPECT_EQ(a->tickText.attributes.pointSize, 8);
            EXPECT_EQ(a->label.attributes.pointSize, 8);
            EXPECT_EQ(a->unit.attributes.pointSize, 8);
        }
}

// A waveform time axis taken to its own range (a double click on it) shows a tenth of the
// longest recording on each side of the alignment point, and the waveforms are cut for it.
TEST_F(OpenedEnsemblePlot, aWaveformTimeAxisOwnRangeIsATenthOfTheRecordingEachSide)
{
    pc->showsWaveformCheckbox()->setChecked(true);
    ASSERT_EQ(pc->grid().rowN, 2);
    GraphViewNS* view = pc->graphView();
    graph::Graph* g = view->graph();
    graph::Axis* time = g->xAxes.elementAt(pc->grid().colN);
    const size_t cut = pc->grid().cells[1].sets[0].x.size();
    for (int64_t i = 0; i < g->plots.count(); ++i)
        g->plots.elementAt(i)->optimizeAxis(time);
    pc->graphViewAxisChanged(view, time);
    // The recording lasts 20 s.
    EXPECT_EQ(c->ensemble()->waveformDispRangeSec(), vec2<double>(-2, 2));
    EXPECT_EQ(vec2<double>(time->start, time->start + time->length), vec2<double>(-2, 2));
    EXPECT_GT(pc->grid().cells[1].sets[0].x.size(), cut);
    Pref("EventEnsembleWaveformDispRangeSec").setValue(QVariant());
}

// Optimised bins are kept in the preferences as the plot is drawn, so a new ensemble starts from
// them (they were kept only when a control of the window changed).
TEST_F(OpenedEnsemblePlot, optimisedBinsAreWhereANewEnsembleStarts)
{
    EventEnsemblePlot& p = *c->ensemble()->plot1;
    pc->optimizeButton()->click();
    ASSERT_NE(p.binW, 0.5);
    EXPECT_EQ(Pref("EventEnsembleHistoBinW").value().toDouble(), p.binW);
    EXPECT_EQ(Pref("EventEnsembleHistoBinN").value().toLongLong(), 12);
    const EventEnsemble fresh;
    EXPECT_EQ(fresh.plot1->binW, p.binW);
    EXPECT_EQ(fresh.plot1->binN, 12);
    Pref("EventEnsembleHistoBinW").setValue(QVariant());
    Pref("EventEnsembleHistoBinN").setValue(QVariant());
}

// The histogram's bars are exported without the period names the dot plots and waveforms carry
// (their waves take the graph's own names) and keep their own line width whatever width the
// line plots were given; a cumulative histogram, a line, takes the line plots' width.
TEST_F(OpenedEnsemblePlot, regressionHistogramBarsTakeNoNamesAndKeepTheirOwnLineWidth)
{
    c->ensemble()->lineWidthLinePlot = 3;
    c->updatePlots(nullptr);
    const graph::Graph* g = pc->graphView()->graph();
    ASSERT_EQ(g->plots.count(), 1);
    const auto* bars = dynamic_cast<const graph::PlotXY<double, int>*>(g->plots.elementAt(0));
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->style, 2);
    EXPECT_EQ(bars->yData.count(), 2);
    EXPECT_TRUE(bars->yNames.isEmpty());
    EXPECT_TRUE(bars->xNames.isEmpty());
    EXPECT_EQ(bars->lineWidth, 1.0);
    pc->cumulativeCheckbox()->setChecked(true);
    const graph::Plot* line = g->plots.elementAt(0);
    EXPECT_EQ(line->style, 0);
    EXPECT_EQ(line->lineWidth, 3.0);
    Pref("EventEnsemble_lineWidthLinePlot").setValue(QVariant());
}
