// The camera panel's "ratio and [Ca] parameters...": its sequence image cannot hold an external
// F0 image, so ticking "external F0 image" with F/F0 chosen says so in an alert and the F0 source
// stays the average of frames (the box used to tick on and switch F0 to an image that never came,
// without a word).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

using namespace journey;

namespace qvj_journeysCameraRatioExternalF0 {

const QString kRatioF0Panel = QStringLiteral("CCD");
const QString kRatioF0Dialog = QStringLiteral("Ratio and [Ca] parameters");

// Whether the dialog's check box or radio button `tag` is on (main thread).
bool ratioF0ItemOn(int tag)
{
    auto* b = qobject_cast<QAbstractButton*>(control(kRatioF0Dialog, tag));
    return b && b->isChecked();
}

// Whether an alert is still up (main thread).
bool ratioF0AlertShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

JOURNEY(camera_ratio_dialog_refuses_an_external_f0_image_and_keeps_the_f0_source)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kRatioF0Panel});
    waitWindow(kRatioF0Panel);

    // The dialog runs modally: its item is chosen from the main thread's queue.
    journeySteps::chooseCameraPanelOption(kRatioF0Panel, QStringLiteral("ratio and [Ca] parameters..."));
    waitWindow(kRatioF0Dialog);

    step(QStringLiteral("F/F0, then \"external F0 image\""));
    click(kRatioF0Dialog, 27);
    waitFor(QStringLiteral("F/F0 chosen and the F0 sources offered"), [] {
        return onMain([] {
            QWidget* external = control(kRatioF0Dialog, 32);
            return ratioF0ItemOn(27) && external && external->isEnabled();
        });
    });
    check(onMain([] { return ratioF0ItemOn(31) && !ratioF0ItemOn(32); }),
          QStringLiteral("F0 starts as the average of frames"));
    click(kRatioF0Dialog, 32);
    const QString said = answerAlert();
    step(QStringLiteral("the alert said: ") + said);
    check(said.contains(QStringLiteral("general error")), QStringLiteral("the alert tells of the failure: ") + said);
    waitFor(QStringLiteral("the dialog back from the alert"), [] {
        return onMain([] { return !ratioF0AlertShown() && control(kRatioF0Dialog, 32); });
    });
    check(onMain([] { return !ratioF0ItemOn(32) && ratioF0ItemOn(31) && ratioF0ItemOn(27); }),
          QStringLiteral("\"external F0 image\" stays off and F0 stays the average of frames"));

    click(kRatioF0Dialog, 2);
    waitWindowGone(kRatioF0Dialog);
    quit();
}

} // namespace qvj_journeysCameraRatioExternalF0
