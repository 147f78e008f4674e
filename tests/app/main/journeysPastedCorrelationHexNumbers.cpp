// File › Import › "auto correlation data as text" with a curve whose numbers are written in
// hexadecimal (as printf's %a writes them): the window holds the four pairs, the lags 2^-10 to
// 2^-7 s in milliseconds and G = value - 1, exactly. Such text used to be refused as holding no
// curve.
#include "tests/app/main/journey.h"

#include "fcs/ExtractedCorrelation.h"
#include "fcs/view/CorrelationWindow.h"

#include <QClipboard>
#include <QGuiApplication>

#include <vector>

using namespace journey;

namespace qvj_journeysPastedCorrelationHexNumbers {

JOURNEY(pasted_correlation_with_hexadecimal_numbers_holds_its_values)
{
    start();
    waitWindow(QStringLiteral("Log"));
    onMain([] {
        QGuiApplication::clipboard()->setText(
            QStringLiteral("0x1p-10 0x1.8p0\r0x1p-9 0x1.4p0\r0x1p-8 0x1.2p0\r0x1p-7 0x1.1p0\r"));
        return 0;
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("auto correlation data as text")});
    waitFor(QStringLiteral("a correlation window"),
            [] { return onMain([] { return !qv::ExtractedCorrelationWindow::openWindows().empty(); }); });
    step(QStringLiteral("the lags 1000/1024, 1000/512, 1000/256, 1000/128 ms and G 0.5, 0.25, 0.125, 0.0625"));
    const bool exact = onMain([] {
        const auto windows = qv::ExtractedCorrelationWindow::openWindows();
        qv::ExtractedCorrelation* doc = windows.back()->doc.get();
        if (!doc || doc->multiList.empty() || doc->multiList[0]->items.empty() ||
            doc->multiList[0]->items[0]->items.empty())
            return false;
        const auto& c = *doc->multiList[0]->items[0]->items[0];
        if (c.points.empty() || c.points[0]->units.empty())
            return false;
        const auto& u = *c.points[0]->units[0];
        const std::vector<double> lags{1000.0 / 1024, 1000.0 / 512, 1000.0 / 256, 1000.0 / 128};
        const std::vector<double> g{0.5, 0.25, 0.125, 0.0625};
        return u.tau == lags && u.g == g && u.peak == 0.5;
    });
    check(exact, QStringLiteral("the pasted curve holds the hexadecimal values"));
    quit();
}

} // namespace qvj_journeysPastedCorrelationHexNumbers
