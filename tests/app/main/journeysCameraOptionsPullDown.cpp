// The camera panel's "options" pop-up pulls down under its title: the menu it opens holds the
// panel's choices only (it listed "options" itself as a first item that did nothing), and a
// choice taken from it acts on the panel.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStringList>

using namespace journey;

namespace qvj_journeysCameraOptionsPullDown {

namespace {

const QString kPullDownPanel = QStringLiteral("CCD");

// The titles of the options pop-up's menu as it opens (separators as "-").
QStringList pullDownOptionTitles()
{
    QPushButton* b = journeySteps::cameraPanelOptionsButton(kPullDownPanel);
    QMenu* menu = b ? b->menu() : nullptr;
    if (!menu)
        return {QStringLiteral("no options pop-up")};
    emit menu->aboutToShow();
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return titles;
}

} // namespace

JOURNEY(camera_options_pop_up_lists_only_its_choices)
{
    journeySteps::startAndOpenCameraPanel();

    step(QStringLiteral("the options pop-up opened"));
    const QStringList want{QStringLiteral("background subtraction..."),
                           QStringLiteral("second CCD panel"),
                           QStringLiteral("ratio and [Ca] parameters..."),
                           QStringLiteral("select ROI colors"),
                           QStringLiteral("Turn off Screen on exposrue"),
                           QStringLiteral("Command output with the mark button..."),
                           QStringLiteral("Do not confirm seq data save"),
                           QStringLiteral("Movie recorder...")};
    const QStringList shown = onMain([] { return pullDownOptionTitles(); });
    check(shown == want, QStringLiteral("the pop-up lists its choices only: %1").arg(shown.join(QStringLiteral(" | "))));
    const QString title = onMain([] {
        QPushButton* b = journeySteps::cameraPanelOptionsButton(kPullDownPanel);
        return b ? b->text() : QString();
    });
    check(title == QStringLiteral("options"), QStringLiteral("the button is titled \"options\" (%1)").arg(title));

    const bool before = onMain([] { return BioImageDialog::panel(0)->dimmScreenOnExposure; });
    journeySteps::chooseCameraPanelOption(kPullDownPanel, QStringLiteral("Turn off Screen on exposrue"));
    waitFor(QStringLiteral("the screen switch turned"), [before] {
        return onMain([before] { return BioImageDialog::panel(0)->dimmScreenOnExposure != before; });
    });
    quit();
}

} // namespace qvj_journeysCameraOptionsPullDown
