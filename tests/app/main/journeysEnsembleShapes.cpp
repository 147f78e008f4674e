// An ensemble file of 18 events, rising ramps, falling ramps and flat pieces, one of whose
// waveforms holds a sample that is no number and whose peak value is infinite, opened from
// File › Open:
// - its waveforms shown and clustered by waveform with the settings the sheet offers: the
//   waveform with the gap is left out and the other 17 fill the three cluster columns. That one
//   waveform used to fail the whole clustering, leaving every column of a cluster empty;
// - clustered by the peak and the half width stored with it: that event is left out, counted
//   as not included, and the other 17 are clustered. The infinite value used to fail the run;
// - its histogram of the peaks exported to Igor Pro from the graph's context menu: numpy reads
//   the bins as the graph's own wave, not named after the period as a dot plot's data set is;
// - a dot plot of the peaks against the half widths, clustered by waveform and then with the
//   waveforms hidden: the one column shows every event's dot. It used to stay empty, waiting
//   for cluster columns that only the waveforms bring.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/events/ensembleFixtures.h"
#include "tests/support/itxNumpy.h"

#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/GeometryNS.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace journey;

namespace qvj_journeysEnsembleShapes {

namespace {

// 400 s sampled once a second; an event every 20 s, a ramp up, a ramp down or a flat piece of
// 11 samples around it. The third event is the odd one: the sample 2 s after its peak holds no
// number, and its peak value is infinite.
QString writeShapesFile(const QString& path)
{
    const int n = 400;
    TraceEnsemble t;
    t.expName = QStringLiteral("shapes");
    t.channelName = QStringLiteral("Im");
    t.unit = QStringLiteral("pA");
    t.times.resize(n);
    t.values.assign(n, 0.0f);
    for (int i = 0; i < n; ++i)
        t.times[size_t(i)] = float(i);
    for (int k = 0; k < 18; ++k) {
        const int peak = 10 + 20 * k;
        for (int j = -5; j <= 5; ++j) {
            // A small ripple of its own for each event, so that no two waveforms are alike.
            const float ripple = 0.05f * float(std::sin(double(7 * k + 3 * j)));
            t.values[size_t(peak + j)] = (k % 3 == 0 ? float(j) : k % 3 == 1 ? float(-j) : 0.0f) + ripple;
        }
        // Peaks between 1.15 and 1.25 (finitePeaksWritten); half widths of 0.1, 0.2 and 0.3 s by
        // shape.
        const double peakVal = k == 2 ? std::numeric_limits<double>::infinity() : 1.2 + 0.05 * std::sin(double(k));
        t.events.push_back(QVariantMap{{"lapseSec", double(peak)},
                                       {"lapseFrame", peak},
                                       {"peakVal", peakVal},
                                       {"halfWidthSec", 0.1 * (1 + k % 3) + 0.005 * std::sin(5.0 * k)}});
    }
    t.values[52] = std::numeric_limits<float>::quiet_NaN();
    t.durationSec = n;
    t.binN = 4;
    t.binW = 1;
    t.waveformRange = QStringLiteral("{-5.5, 5.5}");
    const statusT st = onMain([&] { return writeTraceEnsemble(t, QUrl::fromLocalFile(path)); });
    check(st == 0, QStringLiteral("the ensemble file written (%1)").arg(st));
    return path;
}

EventEnsemblePlotController* plotOf()
{
    EventEnsembleController* c = journeySteps::ensembleTitled(QStringLiteral("shapes"));
    return c ? c->plotController() : nullptr;
}

void clickBox(const QString& what, const std::function<QCheckBox*(EventEnsemblePlotController*)>& of)
{
    journeySteps::clickCheckBox(what, [of]() -> QWidget* {
        EventEnsemblePlotController* pc = plotOf();
        return pc ? of(pc) : nullptr;
    });
}

// The "Cluster analysis" sheet answered with the settings it offers; returns once it is gone.
void acceptClusterSheet()
{
    waitWindow(QStringLiteral("Cluster analysis"));
    click(QStringLiteral("Cluster analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Cluster analysis"));
}

// "waveforms" ticked, then "cluster by waveform" with the settings its sheet offers; returns once
// the sheet is gone.
void showWaveformsAndClusterThem()
{
    clickBox(QStringLiteral("\"waveforms\""), [](EventEnsemblePlotController* pc) { return pc->showsWaveformCheckbox(); });
    waitFor(QStringLiteral("the waveform row"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return pc && pc->grid().rowN == 2;
    });
    clickBox(QStringLiteral("\"cluster by waveform\""),
             [](EventEnsemblePlotController* pc) { return pc->waveformClusterCheckbox(); });
    acceptClusterSheet();
}

// File › Save as... with `name` in the journey's folder, waited for until the window takes the
// file's name, then the real quit.
void saveAsAndQuit(const QString& name)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QLatin1Char('/') + name);
    waitWindow(name);
    quit();
}

// The event count a column caption ("cluster 2 (6)") gives, else -1.
int captionCount(const QString& caption)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\((\\d+)\\)$")).match(caption);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The peaks written for the events with a finite one, in ascending order.
std::vector<double> finitePeaksWritten()
{
    std::vector<double> peaks;
    for (int k = 0; k < 18; ++k)
        if (k != 2)
            peaks.push_back(1.2 + 0.05 * std::sin(double(k)));
    std::sort(peaks.begin(), peaks.end());
    return peaks;
}

// The program started and the shapes file opened from File › Open, its window in front with
// its plot drawn.
void startAndOpenShapes()
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = writeShapesFile(folder() + QStringLiteral("/shapes.events"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("shapes"));
    bringToFront(QStringLiteral("shapes"));
    waitFor(QStringLiteral("the ensemble's plot drawn, nothing under way"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return programIdle() && pc && !pc->grid().cells.empty() && pc->graphView()->graph()->yAxes.count() >= 1
               && pc->graphView()->graph()->yAxes.elementAt(0)->pixelLength != 0;
    });
}

} // namespace

JOURNEY(events_ensemble_waveform_clusters_leave_out_a_waveform_with_a_gap)
{
    startAndOpenShapes();
    showWaveformsAndClusterThem();
    waitFor(QStringLiteral("the total and three cluster columns, nothing under way"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return programIdle() && pc && pc->grid().colN == 4 && pc->grid().captions.size() == 4;
    });
    const QStringList captions = onMain([] { return plotOf()->grid().captions; });
    check(captions.value(0) == QStringLiteral("total (18)"), QStringLiteral("the total column reads ") + captions.value(0));
    int clustered = 0;
    for (int c = 1; c <= 3; ++c) {
        check(captions.value(c).startsWith(QStringLiteral("cluster %1 (").arg(c)),
              QStringLiteral("column %1 reads %2").arg(c).arg(captions.value(c)));
        clustered += std::max(captionCount(captions.value(c)), 0);
    }
    check(clustered == 17, QStringLiteral("%1 of the 17 waveforms without a gap are in a cluster (%2)")
                               .arg(clustered)
                               .arg(captions.join(QStringLiteral(", "))));
    saveAsAndQuit(QStringLiteral("clustered.events"));
}

JOURNEY(events_ensemble_parameter_clusters_leave_out_an_infinite_peak)
{
    startAndOpenShapes();
    clickBox(QStringLiteral("\"cluster by parameters\""),
             [](EventEnsemblePlotController* pc) { return pc->paramClusterCheckbox(); });
    acceptClusterSheet();
    // The file clusters into two, as the sheet offers.
    waitFor(QStringLiteral("the total and two cluster columns, nothing under way"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return programIdle() && pc && pc->grid().colN == 3;
    });
    const QString summary = onMain([] { return journeySteps::ensembleTitled(QStringLiteral("shapes"))->totalEventN()->text(); });
    const QString plain = QString(summary).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    check(plain.endsWith(QStringLiteral(", not included: 1")), QStringLiteral("the summary reads ") + plain);
    int clustered = 0;
    const QRegularExpression entry(QStringLiteral("(\\d) (\\d+),"));
    for (auto it = entry.globalMatch(plain); it.hasNext();)
        clustered += it.next().captured(2).toInt();
    check(clustered == 17, QStringLiteral("%1 of the 17 events with finite values are in a cluster: %2").arg(clustered).arg(plain));
    saveAsAndQuit(QStringLiteral("by parameters.events"));
}

JOURNEY(events_ensemble_histogram_goes_to_igor_as_the_graphs_own_wave)
{
    startAndOpenShapes();
    // A right click in the middle of the histogram.
    const QPoint at = onMain([] {
        GraphViewNS* view = plotOf()->graphView();
        const graph::Axis* x = view->graph()->xAxes.elementAt(0);
        const graph::Axis* y = view->graph()->yAxes.elementAt(0);
        const QPointF middle(x->pixelStart + x->pixelLength / 2, y->pixelStart + y->pixelLength / 2);
        return geomNS::widgetFromView(view, middle).toPoint();
    });
    chooseContextMenuItem([]() -> QWidget* {
        EventEnsemblePlotController* pc = plotOf();
        return pc ? pc->graphView() : nullptr;
    }, at, QStringLiteral("export to Igor"));
    const QString itx = journeySteps::igorTextWritten();
    const ItxByNumpy f = readItxWithNumpy(itx);
    check(f.ok, QStringLiteral("numpy reads the Igor Text: ") + QString::fromStdString(f.error));
    // The bins of width 1 start at 0: the 17 finite peaks lie in the second of four, the
    // infinite one beyond them.
    QStringList names;
    for (const auto& [name, values] : f.waves)
        names.append(QString::fromStdString(name));
    check(f.waves.size() == 1, QStringLiteral("one wave, the period's bins: ") + names.join(QStringLiteral(", ")));
    const auto bins = f.waves.find("yywv1");
    check(bins != f.waves.end(), QStringLiteral("the bins are the graph's wave yywv1: ") + names.join(QStringLiteral(", ")));
    check(bins->second == std::vector<double>({0, 17, 0, 0}), QStringLiteral("the bins hold 0, 17, 0, 0"));
    quit();
}

JOURNEY(events_ensemble_dot_plot_of_one_period_keeps_its_dots_with_waveform_clusters_hidden)
{
    startAndOpenShapes();
    const QString halfWidth = onMain([] {
        QComboBox* popup = plotOf()->comparedParamPopup();
        for (int i = 0; i < popup->count(); ++i)
            if (popup->itemData(i).toList().value(0).toString() == QLatin1String("halfWidthSec"))
                return popup->itemText(i);
        return QString();
    });
    check(!halfWidth.isEmpty(), QStringLiteral("the compared parameter pop-up offers the half width"));
    journeySteps::choosePopUpItemByKeys(QStringLiteral("shapes"), QStringLiteral("the compared parameter pop-up"),
                                        []() -> QComboBox* {
                                            EventEnsemblePlotController* pc = plotOf();
                                            return pc ? pc->comparedParamPopup() : nullptr;
                                        },
                                        halfWidth);
    waitFor(QStringLiteral("the dot plot"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return pc && !pc->grid().histogram;
    });
    showWaveformsAndClusterThem();
    waitFor(QStringLiteral("the total and three cluster columns"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return pc && pc->grid().colN == 4;
    });
    clickBox(QStringLiteral("\"waveforms\""), [](EventEnsemblePlotController* pc) { return pc->showsWaveformCheckbox(); });
    waitFor(QStringLiteral("the dot plot alone, nothing under way"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return programIdle() && pc && pc->grid().rowN == 1 && pc->grid().colN == 1;
    });
    // The dots as drawn: the graph's one plot, every data set's finite peaks.
    const std::vector<double> drawn = onMain([] {
        std::vector<double> peaks;
        const graph::Graph* g = plotOf()->graphView()->graph();
        if (g->plots.count() != 1)
            return peaks;
        const auto* dots = dynamic_cast<const graph::PlotXY<double, double>*>(g->plots.elementAt(0));
        for (int64_t s = 0; dots && s < dots->xData.count(); ++s)
            for (int64_t i = 0; i < dots->xData.elementAt(s)->count(); ++i)
                if (const double x = dots->xData.elementAt(s)->data()[i]; std::isfinite(x))
                    peaks.push_back(x);
        std::sort(peaks.begin(), peaks.end());
        return peaks;
    });
    check(drawn.size() == 17, QStringLiteral("the dot plot holds %1 dots of a finite peak, of 17").arg(drawn.size()));
    const std::vector<double> written = finitePeaksWritten();
    // The file keeps the peaks in single precision.
    for (size_t i = 0; i < drawn.size() && i < written.size(); ++i)
        check(std::fabs(drawn[i] - written[i]) <= 1e-6,
              QStringLiteral("dot %1 at peak %2, written %3").arg(i).arg(drawn[i], 0, 'g', 12).arg(written[i], 0, 'g', 12));
    saveAsAndQuit(QStringLiteral("dots.events"));
}

} // namespace qvj_journeysEnsembleShapes
