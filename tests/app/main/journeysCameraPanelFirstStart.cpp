// The camera panel as a first start shows it (no stored panel record): the full frame's automatic
// display range on, its running average off, no take switch set, and a take of the dummy
// camera's blank frame shown over the smallest span the automatic range allows; a background
// row, once in use, offers the exposure of a new live image.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

using namespace journey;

namespace qvj_journeysCameraPanelFirstStart {

namespace cameraFirstStartJourney {

const QString kFirstStartPanel = QStringLiteral("CCD");

bool firstStartBoxOn(int tag)
{
    return onMain([tag] {
        auto* b = qobject_cast<QAbstractButton*>(control(kFirstStartPanel, tag));
        return b && b->isChecked();
    });
}

// A control of the panel that exists but is not shown (the journey's control lookup finds only
// shown ones).
bool isHiddenControl(int tag)
{
    return onMain([tag] {
        bool found = false, shown = false;
        for (QWidget* w : windows(kFirstStartPanel))
            for (QWidget* c : w->findChildren<QWidget*>()) {
                const QVariant t = c->property("tag");
                if (t.isValid() && t.toLongLong() == tag) {
                    found = true;
                    shown = shown || c->isVisible();
                }
            }
        return found && !shown;
    });
}

QString textOf(int tag)
{
    return onMain([tag] {
        auto* l = qobject_cast<QLabel*>(control(kFirstStartPanel, tag));
        return l ? l->text() : QString();
    });
}

} // namespace cameraFirstStartJourney

using namespace cameraFirstStartJourney;

JOURNEY(camera_panel_first_start_shows_auto_range_without_average_or_take_switches)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kFirstStartPanel});
    waitWindow(kFirstStartPanel);

    step(QStringLiteral("the full frame's settings of a first start"));
    check(firstStartBoxOn(32), QStringLiteral("auto gain is on"));
    check(!firstStartBoxOn(98), QStringLiteral("the running average is off"));
    check(isHiddenControl(106),
          QStringLiteral("the frames-to-average field is hidden while averaging is off"));
    for (int tag : {124, 125, 122, 121, 120, 300})
        check(!firstStartBoxOn(tag), QStringLiteral("take switch %1 is off").arg(tag));

    step(QStringLiteral("a take shown with the automatic range"));
    journeySteps::takeFullFrame(kFirstStartPanel);
    // The dummy camera leaves the frame blank (all 0): its value range spans nothing, which the
    // automatic range widens to 10, and the cut-offs 0 and 100 show all of it.
    waitFor(QStringLiteral("the range readout of the take"), [] { return textOf(51) == QStringLiteral("min/max 0/10"); });
    quit();
}

// Background images of a first start: a row switched on offers 100 ms (the dummy camera counts
// milliseconds), the exposure of a new live camera image; Cancel takes the row back.
JOURNEY(camera_background_row_of_a_first_start_offers_the_live_image_exposure)
{
    const QString dialog = QStringLiteral("Background images");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kFirstStartPanel});
    waitWindow(kFirstStartPanel);
    click(kFirstStartPanel, 78);
    waitWindow(dialog);
    click(dialog, 7);
    waitFor(QStringLiteral("row 1's exposure shown"), [dialog] {
        return onMain([dialog] {
            auto* field = qobject_cast<QLineEdit*>(control(dialog, 11));
            return field && field->text() == QStringLiteral("100");
        });
    });
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    check(onMain([] { return !BioImageDialog::panel(0)->backgroundFlags[0]; }), QStringLiteral("Cancel took the row back"));
    quit();
}

} // namespace qvj_journeysCameraPanelFirstStart
