// The on-line window's stimulus protocol list: stored with the preferences and read back from a
// preference file opened as a document while the window is open; rearranged by dragging.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/StimParam.h"
#include "ephys/online/view/AdOnline.h"

#include <QAbstractItemModel>
#include <QDragMoveEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QRect>
#include <QStringList>
#include <QTreeView>

#include <vector>

using namespace journey;

namespace qvj_journeysOnlineProtocolList {

namespace onlineProtocolListJourney {

const QString kProtocolWindowTitle = QStringLiteral("Oscillo");

QTreeView* outlineView()
{
    return journeySteps::onlineProtocolOutline();
}

// What the outline shows: each group's title, then its units' titles, e.g. "G: a b | ".
QString shownList()
{
    return journeySteps::onlineProtocolOutlineText(false);
}

bool protocolControlEnabled(int tag)
{
    return onMain([tag] {
        QWidget* w = control(kProtocolWindowTitle, tag);
        return w && w->isEnabled();
    });
}

} // namespace onlineProtocolListJourney

// Window › Oscillo, "New" stores the settings as a unit (in a new group), File › Save Preference
// as... writes them, a second "New" adds a unit to the group; File › Open of the saved file gives
// the outline the stored list back (one group of one unit), with nothing chosen, and choosing its
// unit names it in the panel.
JOURNEY(online_protocol_list_from_an_opened_preference_file)
{
    const QString oscillo = onlineProtocolListJourney::kProtocolWindowTitle;
    const auto shown = onlineProtocolListJourney::shownList;
    const auto enabled = onlineProtocolListJourney::protocolControlEnabled;
    const QString stored = QStringLiteral("untitled group: untitled | ");
    journeySteps::startAndOpenOscillo();

    bringToFront(oscillo);
    click(oscillo, AdOnline::kTagNewUnit);
    waitFor(QStringLiteral("the new unit in the outline"), [shown, stored] { return shown() == stored; });
    const QString pref = folder() + QStringLiteral("/protocols.qvpref");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save Preference as...")});
    answerSavePanel(pref);
    waitFileWritten(pref);

    bringToFront(oscillo);
    click(oscillo, AdOnline::kTagNewUnit);
    waitFor(QStringLiteral("a second unit in the group, chosen"), [shown, enabled] {
        return shown() == QStringLiteral("untitled group: untitled untitled | ") && enabled(AdOnline::kTagUpdateUnit);
    });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({pref});
    waitFor(QStringLiteral("the stored list in the outline"), [] {
        return onMain([] { return gAdOnline && gAdOnline->stimparam.bunches.size() == 1 &&
                                  gAdOnline->stimparam.bunches[0]->units.size() == 1; });
    });
    check(shown() == stored, QStringLiteral("the outline shows the stored list: ") + shown());
    check(!enabled(AdOnline::kTagUpdateUnit) && !enabled(AdOnline::kTagDeleteParam),
          QStringLiteral("nothing is chosen: Update and Delete are greyed"));
    const QString title = onMain([] { return control(onlineProtocolListJourney::kProtocolWindowTitle, AdOnline::kTagUnitTitle)->property("text").toString(); });
    check(title.isEmpty(), QStringLiteral("the panel names no unit: ") + title);

    const QPoint unitAt = onMain([] {
        QTreeView* view = onlineProtocolListJourney::outlineView();
        return view->visualRect(view->model()->index(0, 0, view->model()->index(0, 0))).center();
    });
    clickAt([] { return onlineProtocolListJourney::outlineView()->viewport(); }, unitAt);
    waitFor(QStringLiteral("the stored unit chosen and named in the panel"), [enabled] {
        return enabled(AdOnline::kTagUpdateUnit) &&
            onMain([] { return control(onlineProtocolListJourney::kProtocolWindowTitle, AdOnline::kTagUnitTitle)->property("text").toString(); }) ==
            QStringLiteral("untitled");
    });
    quit();
}

namespace onlineProtocolListJourney {

// The units of the first group, by identity, in the outline's order.
std::vector<const void*> unitOrder()
{
    return onMain([] {
        std::vector<const void*> out;
        if (gAdOnline && !gAdOnline->stimparam.bunches.empty())
            for (const auto& u : gAdOnline->stimparam.bunches[0]->units)
                out.push_back(u.get());
        return out;
    });
}

// The row of unit `unit` of the first group in the outline's viewport.
QRect unitRow(int unit)
{
    return onMain([unit] {
        QTreeView* view = outlineView();
        return view->visualRect(view->model()->index(unit, 0, view->model()->index(0, 0)));
    });
}

} // namespace onlineProtocolListJourney

// Under a window manager, with the display's pointer as a user drags: Window › Oscillo, "New"
// three times gives one group of three units; the first unit dragged onto the middle of the third
// and let go there stays where it was, and dragged to the third's top edge it moves between the
// second and the third.
// needs: xvfb 1600x1000
JOURNEY(online_protocol_outline_drop_onto_a_unit_moves_nothing)
{
    using namespace onlineProtocolListJourney;
    const QString oscillo = kProtocolWindowTitle;
    journeySteps::startWindowManager();
    journeySteps::startAndOpenOscillo();
    bringToFront(oscillo);
    for (size_t n = 1; n <= 3; ++n) {
        click(oscillo, AdOnline::kTagNewUnit);
        waitFor(QStringLiteral("unit %1 in the first group").arg(n), [n] {
            return onMain([] { return gAdOnline ? gAdOnline->stimparam.bunches.size() : size_t(0); }) == 1 &&
                   unitOrder().size() == n;
        });
    }
    const std::vector<const void*> made = unitOrder();
    const QRect first = unitRow(0), third = unitRow(2);
    const QRect shown = onMain([] { return outlineView()->viewport()->rect(); });
    check(shown.contains(first) && shown.contains(third), QStringLiteral("the outline shows the three units"));
    journeySteps::DragWatch* watch = onMain([] { return new journeySteps::DragWatch(outlineView()->viewport()); });
    onMain([watch] { watch->parent()->installEventFilter(watch); return true; });
    auto viewport = [] { return outlineView()->viewport(); };
    // A drag from `from` to `to` in four steps, each taken once the view has had the one before,
    // let go once the view has the drag at `to`; waits for the drop.
    // (The two drags start at different points of the first unit's row, as a hand's do: two
    // presses at one point in quick succession are a double click, which edits the title.)
    auto dragAndDrop = [&](QPoint from, QPoint to, const QString& where) {
        const int pressed = onMain([watch] { return int(watch->seen.size()); });
        journeySteps::pressThePointer(viewport, from);
        waitFor(QStringLiteral("the press on the first unit"), [watch, pressed] {
            return onMain([watch] { return int(watch->seen.size()); }) > pressed;
        });
        journeySteps::moveThePointerInFourSteps(viewport, watch, from, to);
        waitFor(QStringLiteral("the drag over ") + where, [watch, to] { return onMain([watch] { return watch->lastMove; }) == to; });
        const int before = onMain([watch] { return watch->drops; });
        journeySteps::releaseThePointer();
        waitFor(QStringLiteral("the drop on ") + where, [watch, before] {
            return onMain([watch] { return watch->drops; }) == before + 1 && onMain([] { return programIdle(); });
        });
    };

    dragAndDrop(first.center(), third.center(), QStringLiteral("the middle of the third unit"));
    check(unitOrder() == made, QStringLiteral("a unit dropped onto another unit stays where it was"));

    dragAndDrop(first.center() - QPoint(60, 0), QPoint(third.center().x() - 60, third.top() + 1),
                QStringLiteral("the third unit's top edge"));
    const std::vector<const void*> moved{made[1], made[0], made[2]};
    check(unitOrder() == moved, QStringLiteral("a unit dropped between two units moves there"));
    quit();
}

} // namespace qvj_journeysOnlineProtocolList
