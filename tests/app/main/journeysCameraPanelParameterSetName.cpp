// The camera panel names the parameter set made through its "exp.set" pop-up, and offers its
// full frame's "save as..." and exposure history only once a take has given them something; its
// channel pop-up names the filter focus runs take once the filter drive is in use.
#include "tests/app/main/journey.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/ExpsetT.h"
#include "devices/DeviceElement.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <utility>

using namespace journey;

namespace cameraParameterSetJourney {

const QString kSetPanel = QStringLiteral("CCD");

// The item of the panel's pop-up `tag` titled `item`, as the pop-up shows it (its menu rebuilt
// first), or null.
QAction* popupItem(int tag, const QString& item)
{
    auto* b = qobject_cast<QPushButton*>(control(kSetPanel, tag));
    QMenu* m = b ? b->menu() : nullptr;
    if (!m)
        return nullptr;
    emit m->aboutToShow();
    for (QAction* a : m->actions())
        if (a->text() == item)
            return a;
    return nullptr;
}

bool controlEnabled(int tag)
{
    return onMain([tag] {
        QWidget* c = control(kSetPanel, tag);
        return c && c->isEnabled();
    });
}

} // namespace cameraParameterSetJourney

using namespace cameraParameterSetJourney;

JOURNEY(camera_panel_names_its_new_parameter_set)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kSetPanel});
    waitWindow(kSetPanel);

    step(QStringLiteral("nothing to save or recall before a take"));
    check(!controlEnabled(37), QStringLiteral("\"save as...\" is grey without a frame"));
    check(!controlEnabled(62), QStringLiteral("the history pop-up is grey without entries"));
    click(kSetPanel, 28);
    waitFor(QStringLiteral("the take ended"), [] {
        BioImageDialog* p = BioImageDialog::panel(0);
        return p->status == 0 && p->fullImage.dataLoaded;
    });
    waitFor(QStringLiteral("\"save as...\" offered for the frame taken"), [] { return controlEnabled(37); });
    // The one entry is the present settings: recalling it would change nothing.
    check(!controlEnabled(62), QStringLiteral("the history pop-up stays grey with only the present settings"));

    step(QStringLiteral("exp.set › new"));
    check(onMain([] { return popupItem(5, QStringLiteral("new")) != nullptr; }), QStringLiteral("the pop-up offers \"new\""));
    post([] {
        if (QAction* a = popupItem(5, QStringLiteral("new")))
            a->trigger();
    });
    const QString prompt = QStringLiteral("has:Title of the new parameter?");
    waitWindow(prompt);
    type(prompt, 5, QStringLiteral("soma"));
    click(prompt, 1);
    const QString setDialog = QStringLiteral("Parameter set");
    waitWindow(setDialog);
    click(setDialog, 1);
    waitWindowGone(setDialog);

    waitFor(QStringLiteral("the panel names the set"), [] {
        return onMain([] {
            auto* l = qobject_cast<QLabel*>(control(kSetPanel, 129));
            return l && l->text() == QStringLiteral("soma");
        });
    });
    // The name shown is the stored set's.
    const QStringList stored = onMain([] {
        QStringList titles;
        for (const ExpsetT& s : loadExpsets(0))
            titles << s.title;
        return titles;
    });
    check(stored == QStringList{QStringLiteral("soma")}, QStringLiteral("the stored sets: ") + stored.join(QLatin1Char(',')));
    quit();
}

JOURNEY(camera_panel_channel_popup_names_the_focus_filter_of_the_drive_in_use)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kSetPanel});
    waitWindow(kSetPanel);
    auto channel = [] {
        return onMain([] {
            auto* b = qobject_cast<QPushButton*>(control(kSetPanel, 67));
            return b ? std::make_pair(b->text(), b->isEnabled()) : std::make_pair(QStringLiteral("(none)"), false);
        });
    };

    step(QStringLiteral("no filter drive in use: the pop-up is empty and grey"));
    check(onMain([] { return !FilterDrive::shared() || !FilterDrive::shared()->isOnline(); }),
          QStringLiteral("the drive starts unconnected"));
    check(channel() == std::make_pair(QString(), false), QStringLiteral("the pop-up shows ") + channel().first);

    step(QStringLiteral("the filter drive in use"));
    setChecked(kSetPanel, 65, true);
    waitFor(QStringLiteral("the drive connected"), [] {
        return onMain([] {
            FilterDrive* d = FilterDrive::shared();
            return d && d->useFilter && d->isOnline();
        });
    });
    // A first start's focus runs take F1.
    waitFor(QStringLiteral("the pop-up names F1 and is offered"),
            [&channel] { return channel() == std::make_pair(QStringLiteral("F1"), true); });
    quit();
}
