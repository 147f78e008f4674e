// File › New › Correlation Viewer from data in clipboard, with a name whose accent is a combining
// mark (as text copied on a Mac keeps it) and numbers run together by a second decimal point: the
// viewer carries the whole name, and "0.2.4" gives the lag 0.2 and the value .4 (the name was cut
// before its accent, and the scan stopped at the run, leaving one pair).
#include "tests/app/main/journey.h"

#include "fcs/ExtractedCorrelation.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace journey;

namespace qvj_journeysClipboardCorrelationScannedNumbers {

JOURNEY(clipboard_correlation_keeps_marks_and_splits_runs_of_points)
{
    // "café" with its accent as U+0301 after the e
    const QString name = QStringLiteral("cafe") + QChar(0x0301);
    start();
    waitWindow(QStringLiteral("Log"));
    onMain([name] {
        QGuiApplication::clipboard()->setText(name + QStringLiteral(" cells 12\n0.1 2\n0.2.4 0.4 1.5\n"));
        return 0;
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Correlation Viewer from data in clipboard")});
    waitFor(QStringLiteral("a correlation viewer"),
            [] { return onMain([] { return !qv::ExtractedCorrelationWindow::openWindows().empty(); }); });
    step(QStringLiteral("the curve named with the accent, lags 0.1, 0.2, 0.4 and values 2, 0.4, 1.5"));
    const QString seen = onMain([] {
        const auto windows = qv::ExtractedCorrelationWindow::openWindows();
        qv::ExtractedCorrelationWindow* w = windows.back();
        qv::ExtractedCorrelation* doc = w->doc.get();
        if (!doc || doc->points.empty() || doc->points.front()->units.empty())
            return QStringLiteral("no curve");
        const auto& u = *doc->points.front()->units.front();
        QStringList parts;
        parts << (w->window() ? w->window()->title() : QStringLiteral("no window"));
        parts << doc->pointNames.join(QLatin1Char('/'));
        for (size_t i = 0; i < u.tau.size() && i < u.g.size(); ++i)
            parts << QStringLiteral("%1:%2").arg(u.tau[i]).arg(u.g[i]);
        return parts.join(QLatin1Char(' '));
    });
    const QString wanted = name + QLatin1Char(' ') + name + QStringLiteral(" 0.1:2 0.2:0.4 0.4:1.5");
    check(seen == wanted, QStringLiteral("the pasted curve: ") + seen);
    quit();
}

} // namespace qvj_journeysClipboardCorrelationScannedNumbers
