// The histogram of a new event ensemble follows its bin-count field as a user slides it with the
// mouse: the field shows the new count and the histogram has that many bins. Typed bins of a
// width that single precision cannot hold exactly (0.1) are as many as typed, and a count typed and
// left with a double click reaches the histogram as one ended with Return does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"
#include "platform/gui/WindowNS.h"
#include "ui/SlideTextEditNS.h"

#include <QApplication>
#include <QTest>

using namespace journey;

namespace qvj_journeysEnsembleBinCount {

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

// Double-clicks a bin field of the new ensemble's plot, so that it takes typing, and types the
// text followed by Return.
void typeIntoBinField(const QString& what, SlideTextEditNS* (EventEnsemblePlotController::*field)() const,
                      const QString& text)
{
    const auto widget = [field]() -> QWidget* {
        EventEnsemblePlotController* pc = newEnsemblePlot();
        return pc ? static_cast<QWidget*>((pc->*field)()) : nullptr;
    };
    const QSize size = onMain([&] { return widget()->size(); });
    doubleClickAt(widget, QPoint(size.width() / 2, size.height() / 2));
    waitFor(what + QStringLiteral(" taking typing"), [field] {
        SlideTextEditNS* f = (newEnsemblePlot()->*field)();
        return f->typingMode() && f->hasFocus();
    });
    step(QStringLiteral("type %1 into %2").arg(text, what));
    post([field, text] {
        SlideTextEditNS* f = (newEnsemblePlot()->*field)();
        f->selectAll();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Return);
    });
}

} // namespace

JOURNEY(events_ensemble_typed_bins_of_a_tenth_are_as_many_as_typed)
{
    journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
    waitFor(QStringLiteral("the ensemble's histogram of event frequencies"), [] { return binState().bins > 0; });
    // The count first: a new count spreads the bins over the values again, the width with it.
    typeIntoBinField(QStringLiteral("the bin count"), &EventEnsemblePlotController::binNField, QStringLiteral("3"));
    waitFor(QStringLiteral("3 bins"), [] { return binState().binN == 3; });
    typeIntoBinField(QStringLiteral("the bin width"), &EventEnsemblePlotController::binWField, QStringLiteral("0.1"));
    waitFor(QStringLiteral("the width 0.1"), [] {
        return onMain([] { return newEnsemblePlot()->ensemble()->plot1->binW == 0.1; });
    });
    typeIntoBinField(QStringLiteral("the bin start"), &EventEnsemblePlotController::binStartField, QStringLiteral("0"));
    waitFor(QStringLiteral("the start 0 and the width still 0.1"), [] {
        return onMain([] {
            const EventEnsemblePlot& p = *newEnsemblePlot()->ensemble()->plot1;
            return p.binStart == 0 && p.binW == 0.1;
        });
    });
    const BinState typed = binState();
    check(typed.binN == 3 && typed.bins == 3,
          QStringLiteral("3 bins typed, the histogram has %1 (count %2)").arg(typed.bins).arg(typed.binN));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QStringLiteral("/tenths.events"));
    waitWindow(QStringLiteral("tenths.events"));
    quit();
}

// A bin count typed and left with a second double click (no Return) reaches the histogram: the
// double click that ends typing ends the edit as Return does.
JOURNEY(events_ensemble_bin_count_left_with_a_double_click_reaches_its_histogram)
{
    journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
    waitFor(QStringLiteral("the ensemble's histogram of event frequencies"), [] { return binState().bins > 0; });
    const BinState before = binState();
    // A count the new ensemble does not have already.
    const int64_t typed = before.binN == 3 ? 4 : 3;
    const auto field = [] { return static_cast<QWidget*>(newEnsemblePlot()->binNField()); };
    const QSize size = onMain([&] { return field()->size(); });
    const QPoint middle(size.width() / 2, size.height() / 2);
    doubleClickAt(field, middle);
    waitFor(QStringLiteral("the bin count taking typing"), [] {
        SlideTextEditNS* f = newEnsemblePlot()->binNField();
        return f->typingMode() && f->hasFocus();
    });
    step(QStringLiteral("type %1 into the bin count, then double-click it").arg(typed));
    post([typed] {
        SlideTextEditNS* f = newEnsemblePlot()->binNField();
        f->selectAll();
        QTest::keyClicks(f, QString::number(typed));
    });
    waitFor(QStringLiteral("the typed count in the field"), [typed] {
        return onMain([typed] { return newEnsemblePlot()->binNField()->text() == QString::number(typed); });
    });
    doubleClickAt(field, middle);
    waitFor(QStringLiteral("the bin count no longer taking typing"),
            [] { return onMain([] { return !newEnsemblePlot()->binNField()->typingMode(); }); });
    waitFor(QStringLiteral("the histogram takes the typed count"), [typed] {
        const BinState s = binState();
        return s.binN == typed && s.bins == typed;
    });
    const BinState after = binState();
    check(after.binN == typed && after.bins == typed && after.shown == QString::number(typed),
          QStringLiteral("%1 bins typed, the histogram has %2 (field %3)").arg(typed).arg(after.bins).arg(after.shown));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QStringLiteral("/doubleclick.events"));
    waitWindow(QStringLiteral("doubleclick.events"));
    quit();
}

JOURNEY(events_ensemble_bin_count_slides_into_its_histogram)
{
    journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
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

} // namespace qvj_journeysEnsembleBinCount
