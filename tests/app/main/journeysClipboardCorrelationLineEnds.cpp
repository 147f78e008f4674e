// File › New › Correlation Viewer from data in clipboard, with text whose lines end in carriage
// returns (as programs that end their lines so copy it): the viewer is named after the first
// line's word and holds the pairs of the lines after it (it was read as one header line, an
// empty curve).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QString>

using namespace journey;

namespace qvj_journeysClipboardCorrelationLineEnds {

JOURNEY(clipboard_correlation_with_carriage_returns_holds_its_pairs)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::newCorrelationViewerFromClipboard(QStringLiteral("abc 12\r0.1 2\r0.2 3\r0.4 1.5\r"));
    step(QStringLiteral("the curve named abc with the lags 0.1, 0.2, 0.4 ms and the values 2, 3, 1.5"));
    const QString seen = journeySteps::lastCorrelationViewerCurve(false);
    check(seen == QStringLiteral("abc 0.1:2 0.2:3 0.4:1.5"), QStringLiteral("the pasted curve: ") + seen);
    quit();
}

} // namespace qvj_journeysClipboardCorrelationLineEnds
