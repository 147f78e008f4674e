// The camera panel names the parameter set made through its "exp.set" pop-up, and recalls a
// set's binning on the same chip; it offers its
// full frame's "save as..." and exposure history only once a take has given them something; its
// channel pop-up names the filter focus runs take once the filter drive is in use; a focus run on
// the first panel greys the second panel's take and focus, since both share the camera state.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/ExpsetT.h"
#include "devices/DeviceElement.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <utility>

using namespace journey;

namespace qvj_journeysCameraPanelControlsFollowTheCamera {

namespace cameraPanelControlsJourney {

const QString kSetPanel = QStringLiteral("CCD");

// The item of the panel's pop-up `tag` titled `item`, as the pop-up shows it (its menu rebuilt
// first), or null.
QAction* popupItem(int tag, const QString& item)
{
    auto* b = qobject_cast<QPushButton*>(control(kSetPanel, tag));
    return journeySteps::shownMenuItem(b ? b->menu() : nullptr, item);
}

bool controlEnabled(int tag)
{
    return onMain([tag] {
        QWidget* c = control(kSetPanel, tag);
        return c && c->isEnabled();
    });
}

} // namespace cameraPanelControlsJourney

using namespace cameraPanelControlsJourney;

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
    journeySteps::takeFullFrame(kSetPanel);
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

JOURNEY(camera_focus_on_the_first_panel_greys_the_second_panels_take)
{
    const QString second = QStringLiteral("CCD 2");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kSetPanel});
    waitWindow(kSetPanel);

    journeySteps::chooseCameraPanelOption(kSetPanel, QStringLiteral("second CCD panel"));
    waitWindow(second);
    auto secondsButtonsFree = [second] {
        return onMain([second] {
            QWidget* take = control(second, 28);
            QWidget* focus = control(second, 34);
            return take && focus && take->isEnabled() && focus->isEnabled();
        });
    };
    auto secondsButtonsGrey = [second] {
        return onMain([second] {
            QWidget* take = control(second, 28);
            QWidget* focus = control(second, 34);
            return take && focus && !take->isEnabled() && !focus->isEnabled();
        });
    };
    check(secondsButtonsFree(), QStringLiteral("the second panel's take and focus are free"));

    step(QStringLiteral("focus on the first panel"));
    click(kSetPanel, 34);
    waitFor(QStringLiteral("the focus running"), [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    waitFor(QStringLiteral("the second panel's take and focus greyed"), secondsButtonsGrey);
    click(kSetPanel, 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return BioImageDialog::panel(0)->status == 0; });
    waitFor(QStringLiteral("the second panel's take and focus free again"), secondsButtonsFree);
    quit();
}

JOURNEY(camera_parameter_set_recalls_its_binning_on_the_same_chip)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kSetPanel});
    waitWindow(kSetPanel);
    // The camera's chip is the full frame's: its binned size times its binning.
    const auto chip = [] {
        return onMain([] {
            const BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
            return std::make_pair(f.width * f.binningX, f.height * f.binningY);
        });
    };
    const auto sequenceChip = [] {
        return onMain([] {
            const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
            return std::make_pair(s.width * s.binningX, s.height * s.binningY);
        });
    };
    const std::pair<int, int> camera = chip();
    check(camera.first > 0 && sequenceChip() == camera, QStringLiteral("the sequence starts on the camera's chip"));
    const int binning = onMain([] { return int(BioImageDialog::panel(0)->seqImage.binningX); });

    step(QStringLiteral("exp.set › new, with the binning"));
    post([] {
        if (QAction* a = popupItem(5, QStringLiteral("new")))
            a->trigger();
    });
    const QString prompt = QStringLiteral("has:Title of the new parameter?");
    waitWindow(prompt);
    type(prompt, 5, QStringLiteral("binned"));
    click(prompt, 1);
    const QString setDialog = QStringLiteral("Parameter set");
    waitWindow(setDialog);
    setChecked(setDialog, 4, true);
    click(setDialog, 1);
    waitWindowGone(setDialog);

    step(QStringLiteral("the sequence binning one step coarser"));
    doubleClick(kSetPanel, 11);
    type(kSetPanel, 11, QString::number(binning + 1));
    key(kSetPanel, Qt::Key_Return);
    waitFor(QStringLiteral("the binning taken"),
            [binning] { return onMain([] { return int(BioImageDialog::panel(0)->seqImage.binningX); }) == binning + 1; });
    check(sequenceChip().first <= camera.first && sequenceChip().first > camera.first - (binning + 1),
          QStringLiteral("the binned frame covers the chip"));

    step(QStringLiteral("exp.set › binned"));
    check(onMain([] { return popupItem(5, QStringLiteral("binned")) != nullptr; }),
          QStringLiteral("the pop-up offers the set"));
    post([] {
        if (QAction* a = popupItem(5, QStringLiteral("binned")))
            a->trigger();
    });
    waitFor(QStringLiteral("the set's binning back"),
            [binning] { return onMain([] { return int(BioImageDialog::panel(0)->seqImage.binningX); }) == binning; });
    const std::pair<int, int> after = sequenceChip();
    check(after == camera, QStringLiteral("the sequence is on the camera's chip again: %1 x %2 against %3 x %4")
                               .arg(after.first)
                               .arg(after.second)
                               .arg(camera.first)
                               .arg(camera.second));
    quit();
}

} // namespace qvj_journeysCameraPanelControlsFollowTheCamera
