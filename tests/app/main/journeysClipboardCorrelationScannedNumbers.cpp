// File › New › Correlation Viewer from data in clipboard, with a name whose accent is a combining
// mark (as text copied on a Mac keeps it) and numbers run together by a second decimal point: the
// viewer carries the whole name, and "0.2.4" gives the lag 0.2 and the value .4 (the name was cut
// before its accent, and the scan stopped at the run, leaving one pair).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QString>

using namespace journey;

namespace qvj_journeysClipboardCorrelationScannedNumbers {

JOURNEY(clipboard_correlation_keeps_marks_and_splits_runs_of_points)
{
    // "café" with its accent as U+0301 after the e
    const QString name = QStringLiteral("cafe") + QChar(0x0301);
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::newCorrelationViewerFromClipboard(name + QStringLiteral(" cells 12\n0.1 2\n0.2.4 0.4 1.5\n"));
    step(QStringLiteral("the curve named with the accent, lags 0.1, 0.2, 0.4 and values 2, 0.4, 1.5"));
    const QString seen = journeySteps::lastCorrelationViewerCurve(true);
    const QString wanted = name + QLatin1Char(' ') + name + QStringLiteral(" 0.1:2 0.2:0.4 0.4:1.5");
    check(seen == wanted, QStringLiteral("the pasted curve: ") + seen);
    quit();
}

} // namespace qvj_journeysClipboardCorrelationScannedNumbers
