// A new event ensemble with its waveforms shown: the main row ends 15 points above its share of
// the graph, room for its x axis's labels. With every period's waveforms hidden by the "show"
// boxes the waveform plot is empty, the graph is drawn once and the program then rests (each
// drawing of it used to ask for the next, rebuilding the plot area without end). A "show" box
// keeps the zoom the waveform row was given by a drag on its axis.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"
#include "plot/graphAxis.h"
#include "plot/graphPlot.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>
#include <utility>

using namespace journey;

namespace qvj_journeysEnsembleWaveformsHidden {

namespace {

// The plot area of the visible ensemble window that has no title yet (a new ensemble).
EventEnsemblePlotController* newEnsembleOf()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = dynamic_cast<WindowNS*>(top); w && w->isVisible() && w->title().isEmpty())
            if (auto* c = dynamic_cast<EventEnsembleController*>(w->windowController()))
                return c->plotController();
    return nullptr;
}

// Clicks a check box of the new ensemble's plot area in the middle of its box and title (a box
// the layout made wide takes no click in the empty room beside its title).
void clickBox(const QString& what, const std::function<QCheckBox*(EventEnsemblePlotController*)>& of)
{
    journeySteps::clickCheckBox(what, [of]() -> QWidget* {
        EventEnsemblePlotController* pc = newEnsembleOf();
        return pc ? of(pc) : nullptr;
    });
}

// The first "show" box that is ticked, or -1; the count of boxes in `n`.
int firstShownPeriod(int* n)
{
    return onMain([n] {
        EventEnsemblePlotController* pc = newEnsembleOf();
        const std::vector<QCheckBox*> boxes = pc ? pc->periodShowCheckboxes() : std::vector<QCheckBox*>();
        *n = int(boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i]->isChecked())
                return int(i);
        return -1;
    });
}

// The ramp recording's events in a new ensemble, its plot drawn, and its "waveforms" box ticked.
void newEnsembleWithWaveforms()
{
    journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
    waitFor(QStringLiteral("the ensemble's plot"), [] {
        EventEnsemblePlotController* pc = newEnsembleOf();
        return pc && !pc->grid().cells.empty();
    });
    clickBox(QStringLiteral("\"waveforms\""), [](EventEnsemblePlotController* pc) { return pc->showsWaveformCheckbox(); });
    waitFor(QStringLiteral("the waveform row and the periods' \"show\" boxes"), [] {
        EventEnsemblePlotController* pc = newEnsembleOf();
        return pc && pc->grid().rowN == 2 && !pc->periodShowCheckboxes().empty();
    });
}

} // namespace

JOURNEY(events_ensemble_main_row_leaves_room_for_its_axis)
{
    newEnsembleWithWaveforms();
    waitFor(QStringLiteral("the graph drawn, nothing under way"), [] {
        EventEnsemblePlotController* pc = newEnsembleOf();
        return programIdle() && pc && pc->graphView()->graph()->yAxes.count() == 2
               && pc->graphView()->graph()->yAxes.elementAt(0)->pixelLength != 0;
    });
    // The raise in points: the fraction above the row's share (0.95 - 0.95 x 1.95 / 2 of the
    // plotting area) times the area's height, as the drawing spread the row's fractions over it.
    const double raised = onMain([] {
        const graph::Axis* y = newEnsembleOf()->graphView()->graph()->yAxes.elementAt(0);
        const double area = std::fabs(y->pixelLength) / (y->fractionEnd - y->fractionStart);
        return (y->fractionStart - (0.95 - 0.95 * 0.95 / 2)) * area;
    });
    check(std::fabs(raised - 15) <= 2, QStringLiteral("the main row ends %1 points above its share").arg(raised));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QStringLiteral("/rows.events"));
    waitWindow(QStringLiteral("rows.events"));
    quit();
}

JOURNEY(events_ensemble_with_every_period_hidden_rests)
{
    newEnsembleWithWaveforms();
    int boxes = 0;
    for (int shown = firstShownPeriod(&boxes), clicked = 0; shown >= 0; shown = firstShownPeriod(&boxes), ++clicked) {
        check(clicked < boxes, QStringLiteral("each \"show\" box is clicked once"));
        clickBox(QStringLiteral("\"show\" box %1").arg(shown + 1),
                 [shown](EventEnsemblePlotController* pc) { return pc->periodShowCheckboxes()[size_t(shown)]; });
        waitFor(QStringLiteral("\"show\" box %1 off").arg(shown + 1), [shown] {
            EventEnsemblePlotController* pc = newEnsembleOf();
            return pc && size_t(shown) < pc->periodShowCheckboxes().size()
                   && !pc->periodShowCheckboxes()[size_t(shown)]->isChecked();
        });
    }
    waitFor(QStringLiteral("the waveform plot empty, nothing under way"), [] {
        EventEnsemblePlotController* pc = newEnsembleOf();
        if (!programIdle() || !pc)
            return false;
        const graph::Graph* g = pc->graphView()->graph();
        return g->plots.count() == 2 && g->plots.elementAt(1)->isEmpty();
    });
    const double busy = cpuSecondsOver(2000);
    check(busy < 0.5, QStringLiteral("the program used %1 s of CPU in 2 s with nothing to do").arg(busy));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QStringLiteral("/hidden.events"));
    waitWindow(QStringLiteral("hidden.events"));
    quit();
}

JOURNEY(events_ensemble_show_box_keeps_the_waveform_zoom)
{
    newEnsembleWithWaveforms();
    waitFor(QStringLiteral("the graph drawn, nothing under way"), [] {
        EventEnsemblePlotController* pc = newEnsembleOf();
        return programIdle() && pc && pc->graphView()->graph()->yAxes.count() == 2
               && pc->graphView()->graph()->yAxes.elementAt(1)->pixelLength != 0;
    });
    const auto waveformRow = [] { return newEnsembleOf()->graphView()->graph()->yAxes.elementAt(1); };
    const auto shownOf = [](const graph::Axis* a) { return std::pair<double, double>(a->start, a->length); };
    const double length0 = onMain([&] { return shownOf(waveformRow()).second; });
    check(length0 != 0, QStringLiteral("the waveform row shows a range"));
    // A drag of 40 points across the waveform row's axis zooms it in around the pressed value,
    // to 1 - 0.01 x 40 of its length.
    const QPoint on = onMain([&] {
        const rectT<double> hit = waveformRow()->hitArea();
        const QPointF view(hit.o.x + hit.s.x / 2, hit.o.y + hit.s.y / 2);
        return geomNS::widgetFromView(newEnsembleOf()->graphView(), view).toPoint();
    });
    const auto graphOf = []() -> QWidget* {
        EventEnsemblePlotController* pc = newEnsembleOf();
        return pc ? pc->graphView() : nullptr;
    };
    drag(graphOf, on, on + QPoint(40, 0));
    waitFor(QStringLiteral("the waveform row zoomed, nothing under way"),
            [&] { return programIdle() && std::fabs(waveformRow()->length) < std::fabs(length0); });
    const std::pair<double, double> zoomed = onMain([&] { return shownOf(waveformRow()); });
    const double start1 = zoomed.first, length1 = zoomed.second;
    check(std::fabs(length1 / length0 - 0.6) < 1e-6,
          QStringLiteral("the drag zoomed the waveform row to %1 of its length").arg(length1 / length0));
    clickBox(QStringLiteral("\"show\" box 1"), [](EventEnsemblePlotController* pc) { return pc->periodShowCheckboxes()[0]; });
    waitFor(QStringLiteral("\"show\" box 1 off, nothing under way"), [] {
        EventEnsemblePlotController* pc = newEnsembleOf();
        return programIdle() && pc && !pc->periodShowCheckboxes().empty() && !pc->periodShowCheckboxes()[0]->isChecked();
    });
    const std::pair<double, double> after = onMain([&] { return shownOf(waveformRow()); });
    const double start2 = after.first, length2 = after.second;
    check(start2 == start1 && length2 == length1,
          QStringLiteral("the waveform row shows %1 + %2 after the \"show\" box, %3 + %4 before")
              .arg(start2).arg(length2).arg(start1).arg(length1));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QStringLiteral("/zoomed.events"));
    waitWindow(QStringLiteral("zoomed.events"));
    quit();
}

} // namespace qvj_journeysEnsembleWaveformsHidden
