// The histogram of a new event ensemble follows its bin-count field as a user slides it with the
// mouse: the field shows the new count and the histogram has that many bins.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"
#include "platform/gui/WindowNS.h"
#include "ui/SlideTextEditNS.h"

#include <QApplication>

using namespace journey;

namespace {

// The plot area of the visible ensemble window that has no title yet (a new ensemble).
EventEnsemblePlotController* newEnsemblePlot()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = dynamic_cast<WindowNS*>(top); w && w->isVisible() && w->title().isEmpty())
            if (auto* c = dynamic_cast<EventEnsembleController*>(w->windowController()))
                return c->plotController();
    return nullptr;
}

struct BinState {
    int64_t binN = -1;
    QString shown;
    int64_t bins = -1;
};

BinState binState()
{
    return onMain([] {
        BinState s;
        EventEnsemblePlotController* pc = newEnsemblePlot();
        if (!pc || !pc->ensemble())
            return s;
        s.binN = pc->ensemble()->plot1->binN;
        s.shown = pc->binNField()->text();
        const EventEnsemblePlotGrid& g = pc->grid();
        if (!g.cells.empty() && !g.cells[0].sets.empty())
            s.bins = int64_t(g.cells[0].sets[0].y.size());
        return s;
    });
}

} // namespace

JOURNEY(events_ensemble_bin_count_slides_into_its_histogram)
{
    journeySteps::detectRampEvents();
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"),
                                 QStringLiteral("Create event ensemble"));
    waitWindow(QStringLiteral("re:^$"));   // a new ensemble has no title yet
    bringToFront(QStringLiteral("re:^$"));
    waitFor(QStringLiteral("the ensemble's histogram of event frequencies"), [] { return binState().bins > 0; });
    const BinState before = binState();
    check(before.bins == before.binN && before.shown == QString::number(before.binN),
          QStringLiteral("the histogram has the %1 bins its field shows (%2)").arg(before.bins).arg(before.shown));

    // A drag upwards from the middle of the field slides the count.
    const QSize size = onMain([] { return newEnsemblePlot()->binNField()->size(); });
    const QPoint middle(size.width() / 2, size.height() / 2);
    drag([] { return static_cast<QWidget*>(newEnsemblePlot()->binNField()); }, middle, middle - QPoint(0, 60));
    waitFor(QStringLiteral("the histogram takes the slid bin count"), [&] {
        const BinState s = binState();
        return s.binN != before.binN && s.bins == s.binN && s.shown == QString::number(s.binN);
    });
    const BinState after = binState();
    step(QStringLiteral("bins: %1 before the drag, %2 after it").arg(before.binN).arg(after.binN));
    check(after.binN >= 1 && after.binN <= 65535, QStringLiteral("the count stays within 1 to 65535"));
    // Saved, so that quitting asks nothing.
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QStringLiteral("/bins.events"));
    waitWindow(QStringLiteral("bins.events"));
    quit();
}
