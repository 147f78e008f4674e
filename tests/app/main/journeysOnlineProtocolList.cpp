// The on-line window's stimulus protocol list: stored with the preferences and read back from a
// preference file opened as a document while the window is open.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/StimParam.h"
#include "ephys/online/view/AdOnline.h"

#include <QAbstractItemModel>
#include <QTreeView>

using namespace journey;

namespace onlineProtocolListJourney {

const QString kProtocolWindowTitle = QStringLiteral("Oscillo");

QTreeView* outlineView()
{
    return qobject_cast<QTreeView*>(control(kProtocolWindowTitle, AdOnline::kTagOutline));
}

// What the outline shows: each group's title, then its units' titles, e.g. "G: a b | ".
QString shownList()
{
    return onMain([] {
        QTreeView* view = outlineView();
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
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), oscillo});
    waitWindow(oscillo);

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
