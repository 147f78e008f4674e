// The on-line window's stimulus protocol outline keeps the chosen unit through "New Group": Update
// and Delete stay offered, and the next "New" joins the chosen unit's group.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/StimParam.h"
#include "ephys/online/view/AdOnline.h"

#include <QAbstractItemModel>
#include <QModelIndex>
#include <QTreeView>
#include <QWidget>

using namespace journey;

namespace qvj_journeysOnlineProtocolChoiceKept {

const QString kChoiceKeptOscillo = QStringLiteral("Oscillo");

// What the outline shows: each group's title, then its units' titles, e.g. "G: a b | ".
QString choiceKeptShownList()
{
    return onMain([] {
        auto* view = qobject_cast<QTreeView*>(control(kChoiceKeptOscillo, AdOnline::kTagOutline));
        QAbstractItemModel* model = view ? view->model() : nullptr;
        if (!model)
            return QStringLiteral("no outline");
        QString out;
        for (int g = 0; g < model->rowCount(); ++g) {
            const QModelIndex group = model->index(g, 0);
            out += group.data().toString() + QStringLiteral(":");
            for (int u = 0; u < model->rowCount(group); ++u)
                out += QStringLiteral(" ") + model->index(u, 0, group).data().toString();
            out += QStringLiteral(" | ");
        }
        return out;
    });
}

bool choiceKeptEnabled(int tag)
{
    return onMain([tag] {
        QWidget* w = control(kChoiceKeptOscillo, tag);
        return w && w->isEnabled();
    });
}

size_t choiceKeptUnitCount()
{
    return onMain([] {
        size_t n = 0;
        if (gAdOnline)
            for (const auto& b : gAdOnline->stimparam.bunches)
                n += b->units.size();
        return n;
    });
}

// Window › Oscillo, "New" stores the settings as a unit in a new group and chooses it; "New
// Group" adds an empty group with the unit still chosen; the second "New" puts its unit beside
// the chosen one.
JOURNEY(online_protocol_outline_keeps_the_chosen_unit_through_a_new_group)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kChoiceKeptOscillo});
    waitWindow(kChoiceKeptOscillo);
    bringToFront(kChoiceKeptOscillo);

    click(kChoiceKeptOscillo, AdOnline::kTagNewUnit);
    waitFor(QStringLiteral("the new unit in the outline, chosen"), [] {
        return choiceKeptShownList() == QStringLiteral("untitled group: untitled | ") &&
               choiceKeptEnabled(AdOnline::kTagUpdateUnit);
    });
    click(kChoiceKeptOscillo, AdOnline::kTagNewGroup);
    waitFor(QStringLiteral("the new group in the outline"), [] {
        return onMain([] { return gAdOnline ? gAdOnline->stimparam.bunches.size() : size_t(0); }) == 2;
    });
    check(choiceKeptEnabled(AdOnline::kTagUpdateUnit) && choiceKeptEnabled(AdOnline::kTagDeleteParam),
          QStringLiteral("the unit is still chosen: Update and Delete are offered"));

    click(kChoiceKeptOscillo, AdOnline::kTagNewUnit);
    waitFor(QStringLiteral("the second unit in the outline"), [] { return choiceKeptUnitCount() == 2; });
    const QString shown = choiceKeptShownList();
    check(shown == QStringLiteral("untitled group: untitled untitled | untitled group: | "),
          QStringLiteral("the second unit joins the chosen unit's group: ") + shown);
    quit();
}

} // namespace qvj_journeysOnlineProtocolChoiceKept
