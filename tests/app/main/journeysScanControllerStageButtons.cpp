// The scan controller's magnification stage buttons, found by their titles as a user finds them:
// "Store low" and "Store high" copy the typed stage position into the low and the high
// magnification position, and "Home" (with no stage line open it moves nothing) leaves both
// stored positions as they are. The button titled Home used to store the low position.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QLineEdit>

using namespace journey;

namespace qvj_journeysScanControllerStageButtons {

JOURNEY(scan_controller_stage_buttons_store_and_home)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("AOD Scan Controller...")});
    const QString title = QStringLiteral("AOD scan controller");
    waitWindow(title);
    bringToFront(title);
    const QString low = journeySteps::lineEditText(title, 1404), high = journeySteps::lineEditText(title, 1405);
    step(QStringLiteral("stored positions offered: low \"%1\", high \"%2\"").arg(low, high));

    type(title, 1403, QStringLiteral("1200"));
    click(title, QStringLiteral("Store low"));
    waitFor(QStringLiteral("the low position holds the typed position"),
            [title] { return journeySteps::lineEditText(title, 1404) == QStringLiteral("1200"); });
    check(journeySteps::lineEditText(title, 1405) == high, QStringLiteral("the high position is as offered"));

    type(title, 1403, QStringLiteral("300"));
    click(title, QStringLiteral("Store high"));
    waitFor(QStringLiteral("the high position holds the typed position"),
            [title] { return journeySteps::lineEditText(title, 1405) == QStringLiteral("300"); });
    check(journeySteps::lineEditText(title, 1404) == QStringLiteral("1200"), QStringLiteral("the low position is kept"));

    click(title, QStringLiteral("Home"));
    waitFor(QStringLiteral("the program idle after Home"), [] { return programIdle(); });
    step(QStringLiteral("after Home: low \"%1\", high \"%2\"")
             .arg(journeySteps::lineEditText(title, 1404), journeySteps::lineEditText(title, 1405)));
    check(journeySteps::lineEditText(title, 1404) == QStringLiteral("1200") && journeySteps::lineEditText(title, 1405) == QStringLiteral("300"),
          QStringLiteral("Home leaves both stored positions as they were"));
    quit();
}

} // namespace qvj_journeysScanControllerStageButtons
