// File › New › Correlation Viewer from data in clipboard, with text whose lines end in carriage
// returns (as programs that end their lines so copy it): the viewer is named after the first
// line's word and holds the pairs of the lines after it (it was read as one header line, an
// empty curve).
#include "tests/app/main/journey.h"

#include "fcs/ExtractedCorrelation.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace journey;

namespace qvj_journeysClipboardCorrelationLineEnds {

JOURNEY(clipboard_correlation_with_carriage_returns_holds_its_pairs)
{
    start();
    waitWindow(QStringLiteral("Log"));
    onMain([] {
        QGuiApplication::clipboard()->setText(QStringLiteral("abc 12\r0.1 2\r0.2 3\r0.4 1.5\r"));
        return 0;
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Correlation Viewer from data in clipboard")});
    waitFor(QStringLiteral("a correlation viewer"),
            [] { return onMain([] { return !qv::ExtractedCorrelationWindow::openWindows().empty(); }); });
    step(QStringLiteral("the curve named abc with the lags 0.1, 0.2, 0.4 ms and the values 2, 3, 1.5"));
    const QString seen = onMain([] {
        const auto windows = qv::ExtractedCorrelationWindow::openWindows();
        qv::ExtractedCorrelationWindow* w = windows.back();
        qv::ExtractedCorrelation* doc = w->doc.get();
        if (!doc || doc->points.empty() || doc->points.front()->units.empty())
            return QStringLiteral("no curve");
        const auto& u = *doc->points.front()->units.front();
        QStringList parts;
        parts << doc->pointNames.join(QLatin1Char('/'));
        for (size_t i = 0; i < u.tau.size() && i < u.g.size(); ++i)
            parts << QStringLiteral("%1:%2").arg(u.tau[i]).arg(u.g[i]);
        return parts.join(QLatin1Char(' '));
    });
    check(seen == QStringLiteral("abc 0.1:2 0.2:3 0.4:1.5"), QStringLiteral("the pasted curve: ") + seen);
    quit();
}

} // namespace qvj_journeysClipboardCorrelationLineEnds
