// The AFM analysis that cannot fit its background says why in one alert: the menu item's caller
// repeated the analysis's own alert a second time.
#include "tests/app/main/journey.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QWidget>

using namespace journey;

namespace qvj_journeysAfmOneAlert {

namespace {

// A 64 × 64 float height image written by tifffile: a tilted substrate from 100 to about 110
// under one round particle 40 high. Prints its lowest height.
constexpr const char* kAfmOneAlertImage = R"PY(
import sys, numpy as np, tifffile
h = w = 64
rows, cols = np.mgrid[0:h, 0:w].astype(float)
z = 100 + 0.1 * cols + 0.05 * rows
z[(cols - 30)**2 + (rows - 34)**2 <= 25] += 40
tifffile.imwrite(sys.argv[1], z.astype(np.float32))
print(float(z.min()))
)PY";

bool afmOneAlertShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

// Analyze › "AFM height analysis...", a threshold typed below every height, OK: one alert says
// that no pixel lies at or below it, and the program is idle again without another.
JOURNEY(afm_threshold_below_every_height_is_told_once)
{
    const QString image = folder() + QStringLiteral("/afmonealert.tif");
    const double lowest = python(QString::fromUtf8(kAfmOneAlertImage), {image}).trimmed().toDouble();
    check(lowest > 90, QStringLiteral("the lowest height is %1").arg(lowest));
    const QString igorFolder = folder() + QStringLiteral("/igor");
    QDir().mkpath(igorFolder);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitWindow(QStringLiteral("re:afmonealert"));
    bringToFront(QStringLiteral("re:afmonealert"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("AFM height analysis...")});
    waitWindow(QStringLiteral("AFM analysis"));
    type(QStringLiteral("AFM analysis"), 4, QStringLiteral("50"));
    click(QStringLiteral("AFM analysis"), QStringLiteral("OK"));
    const QString said = answerAlert(QStringLiteral("Ok"), 120000);
    check(said.contains(QStringLiteral("No pixel lies at or below the threshold (50)")),
          QStringLiteral("the alert names the threshold: %1").arg(said));
    // The raw heights' histogram of the run is still handed over: its folder is asked for.
    answerOpenPanel({igorFolder});
    waitWindowGone(QStringLiteral("AFM analysis"), 120000);
    // The menu command has returned once the program is idle; a repeated alert would hold it
    // in that alert's modal session.
    waitFor(QStringLiteral("the program idle or another alert"),
            [] { return programIdle() || afmOneAlertShown(); }, 120000);
    check(!afmOneAlertShown(), QStringLiteral("a second alert repeated the first"));
    quit();
}

} // namespace qvj_journeysAfmOneAlert
