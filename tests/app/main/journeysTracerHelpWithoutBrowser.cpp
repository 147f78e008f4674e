// The tracer's help on a desktop without a web browser: Help › Contents... and the F1 key of its
// window each say so, naming the tracer's start page, as the program's own help does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "platform/files/desktopOpenable.h"

using namespace journey;

namespace tracerHelpWithoutBrowserJourney {

// A 4-slice 8-bit stack of 40 x 30 with a bright block in slice 2, written by tifffile.
QString writeSmallStack()
{
    const QString path = folder() + QStringLiteral("/helpstack.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.full((4, 30, 40), 20, numpy.uint8)\n"
                          "d[2, 10:20, 10:30] = 200\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

} // namespace tracerHelpWithoutBrowserJourney

using namespace tracerHelpWithoutBrowserJourney;

JOURNEY(tracer_help_without_a_browser_says_so_naming_its_start_page)
{
    const QString tracer = journeySteps::openStackInTheTracer(writeSmallStack());
    // What the program hands the desktop is kept, and the desktop has no browser to show it.
    journeySteps::recordDesktopUrls();
    onMain([] { webBrowserCheck() = [] { return false; }; });
    const QString said = QStringLiteral("No web browser could be started to show the help page \"index.html\".");

    chooseMenu({QStringLiteral("Help"), QStringLiteral("Contents...")});
    const QString fromMenu = answerAlert();
    check(fromMenu == said, QStringLiteral("Help › Contents... names the start page it could not show: ") + fromMenu);

    key(tracer, Qt::Key_F1);
    const QString fromKey = answerAlert();
    check(fromKey == said, QStringLiteral("F1 names the start page it could not show: ") + fromKey);

    check(journeySteps::desktopUrlCount() == 0, QStringLiteral("no page was handed to the desktop"));
    quit();
}
