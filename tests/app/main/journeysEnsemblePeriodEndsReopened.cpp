// Period ends typed into an event ensemble's list in the order a user happens to type them (a
// second end before the first), saved, and the ensemble's file opened again from the File menu.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventEnsemble.h"
#include "events/view/EventEnsembleController.h"
#include "ui/MyDataBrowser.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeView>

using namespace journey;

namespace qvj_journeysEnsemblePeriodEndsReopened {

namespace ensemblePeriodEndsJourney {

using journeySteps::ensembleTitled;

// The cell of the list's first row (the experiment) under the column headed `header`, in the
// list's viewport; an empty rectangle while it is not shown (main thread).
QRect experimentCell(const QString& title, const QString& header)
{
    EventEnsembleController* c = ensembleTitled(title);
    QTreeView* view = c ? c->outlineView() : nullptr;
    if (!view || !view->isVisible() || !view->model() || view->model()->rowCount() < 1)
        return QRect();
    for (int col = 0; col < view->model()->columnCount(); ++col)
        if (view->model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString() == header)
            return view->visualRect(view->model()->index(0, col));
    return QRect();
}

// Double-clicks the experiment's cell under `header`, types `text` into the cell's editor and
// presses Return, as a user edits a period's end.
void typePeriodEnd(const QString& title, const QString& header, const QString& text)
{
    QRect cell;
    waitFor(QStringLiteral("the experiment's \"%1\" cell shown").arg(header), [&] {
        cell = onMain([&] { return experimentCell(title, header); });
        return cell.isValid() && !cell.isEmpty();
    });
    const auto viewport = [title]() -> QWidget* {
        EventEnsembleController* c = ensembleTitled(title);
        return c && c->outlineView() ? c->outlineView()->viewport() : nullptr;
    };
    doubleClickAt(viewport, cell.center());
    const auto editor = [title]() -> QLineEdit* {
        EventEnsembleController* c = ensembleTitled(title);
        QTreeView* view = c ? c->outlineView() : nullptr;
        for (QLineEdit* e : view ? view->findChildren<QLineEdit*>() : QList<QLineEdit*>())
            if (e->isVisible() && e->hasFocus())
                return e;
        return nullptr;
    };
    waitFor(QStringLiteral("the cell's editor open"), [&] { return onMain([&] { return editor() != nullptr; }); });
    step(QStringLiteral("type \"%1\" into \"%2\" and press Return").arg(text, header));
    post([editor, text] {
        if (QLineEdit* e = editor()) {
            e->selectAll();
            QTest::keyClicks(e, text);
            QTest::keyClick(e, Qt::Key_Return);
        }
    });
}

} // namespace ensemblePeriodEndsJourney

JOURNEY(events_ensemble_period_ends_typed_out_of_order_reopen)
{
    namespace pe = ensemblePeriodEndsJourney;
    const int found = journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
    const QString untitled;

    // Period 1 ends at 12 s, then period 2 is given an end of 5 s, before the first.
    pe::typePeriodEnd(untitled, QStringLiteral("period 1"), QStringLiteral("12"));
    waitFor(QStringLiteral("the first end taken"), [&] {
        return onMain([&] {
            EventEnsembleController* c = pe::ensembleTitled(untitled);
            const EventEnsembleExp* x = c && !c->ensemble()->exps.empty() ? c->ensemble()->exps[0].get() : nullptr;
            return x && !x->periods.isEmpty() && x->periods[0].toDouble() == 12.0;
        });
    });
    pe::typePeriodEnd(untitled, QStringLiteral("period 2"), QStringLiteral("5"));
    waitFor(QStringLiteral("the second end taken"), [&] {
        return onMain([&] {
            EventEnsembleController* c = pe::ensembleTitled(untitled);
            const EventEnsembleExp* x = c && !c->ensemble()->exps.empty() ? c->ensemble()->exps[0].get() : nullptr;
            return x && x->periods.size() == 2 && x->periods[1].toDouble() == 5.0;
        });
    });

    const QString saved = folder() + QStringLiteral("/periods.events");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitWindow(QStringLiteral("periods.events"));
    waitFileWritten(saved);

    // The saved file opens again: a window titled by the file, holding the ends as typed.
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitWindow(QStringLiteral("periods"));
    const QString title = QStringLiteral("periods");
    waitFor(QStringLiteral("the reopened ensemble's list shown"),
            [&] { return onMain([&] { return pe::experimentCell(title, QStringLiteral("period 1")).isValid(); }); });
    struct Shown {
        QVariantList periods;
        QString end1, end2;
        int64_t all = -1, second = -1;
    };
    const Shown shown = onMain([&] {
        Shown s;
        EventEnsembleController* c = pe::ensembleTitled(title);
        if (!c || c->ensemble()->exps.empty())
            return s;
        const EventEnsemble* e = c->ensemble();
        const EventEnsembleExp& x = *e->exps[0];
        s.periods = x.periods;
        QTreeView* view = c->outlineView();
        for (int col = 0; col < view->model()->columnCount(); ++col) {
            const QString h = view->model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
            const QString text = view->model()->index(0, col).data(Qt::DisplayRole).toString();
            if (h == QStringLiteral("period 1"))
                s.end1 = text;
            else if (h == QStringLiteral("period 2"))
                s.end2 = text;
        }
        s.all = e->eventNduringPeriod(-1, 0, EventEnsembleClusterIDs(-1, -1));
        s.second = e->eventNduringPeriod(1, 0, EventEnsembleClusterIDs(-1, -1));
        return s;
    });
    check(shown.periods == QVariantList{12.0, 5.0},
          QStringLiteral("the reopened ensemble holds the ends as typed, 12 s then 5 s"));
    check(shown.end1 == QStringLiteral("12 s") && shown.end2 == QStringLiteral("5 s"),
          QStringLiteral("the list shows the ends as typed: \"%1\", \"%2\"").arg(shown.end1, shown.end2));
    check(shown.all == found,
          QStringLiteral("the reopened ensemble holds every detected event: %1 of %2").arg(shown.all).arg(found));
    // Period 2 runs from 12 s back to 5 s: no time lies in it.
    check(shown.second == 0, QStringLiteral("the period from 12 s to 5 s holds no events: %1").arg(shown.second));
    quit();
}

// The list shows a period's end with its unit ("12 s"), and a user types it back the same way:
// the end is the number typed, and the two periods it makes share every detected event.
JOURNEY(events_ensemble_period_end_typed_with_its_unit)
{
    namespace pe = ensemblePeriodEndsJourney;
    const int found = journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
    const QString untitled;

    pe::typePeriodEnd(untitled, QStringLiteral("period 1"), QStringLiteral("12 s"));
    waitFor(QStringLiteral("the end taken"), [&] {
        return onMain([&] {
            EventEnsembleController* c = pe::ensembleTitled(untitled);
            const EventEnsembleExp* x = c && !c->ensemble()->exps.empty() ? c->ensemble()->exps[0].get() : nullptr;
            return x && !x->periods.isEmpty();
        });
    });
    struct Shown {
        QVariantList periods;
        QString end1;
        int64_t first = -1, second = -1;
    };
    const Shown shown = onMain([&] {
        Shown s;
        EventEnsembleController* c = pe::ensembleTitled(untitled);
        if (!c || c->ensemble()->exps.empty())
            return s;
        const EventEnsemble* e = c->ensemble();
        s.periods = e->exps[0]->periods;
        QTreeView* view = c->outlineView();
        for (int col = 0; col < view->model()->columnCount(); ++col)
            if (view->model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString() == QStringLiteral("period 1"))
                s.end1 = view->model()->index(0, col).data(Qt::DisplayRole).toString();
        s.first = e->eventNduringPeriod(0, 0, EventEnsembleClusterIDs(-1, -1));
        s.second = e->eventNduringPeriod(1, 0, EventEnsembleClusterIDs(-1, -1));
        return s;
    });
    check(shown.periods == QVariantList{12.0}, QStringLiteral("\"12 s\" typed sets the first end to 12 s"));
    check(shown.end1 == QStringLiteral("12 s"), QStringLiteral("the list shows the end typed: \"%1\"").arg(shown.end1));
    check(shown.first >= 0 && shown.second >= 0 && shown.first + shown.second == found,
          QStringLiteral("the periods before and after 12 s hold %1 and %2 of the %3 detected events")
              .arg(shown.first)
              .arg(shown.second)
              .arg(found));
    // The new ensemble closed unsaved, as its window asks.
    bringToFront(QStringLiteral("re:^$"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    const QString question = QStringLiteral("has:Content is not saved. Save?");
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    waitFor(QStringLiteral("the ensemble window closed"),
            [&] { return onMain([&] { return pe::ensembleTitled(untitled) == nullptr; }); });
    quit();
}

} // namespace qvj_journeysEnsemblePeriodEndsReopened
