// The tracer's help on a desktop without a web browser: Help › Contents... and the F1 key of its
// window each say so, naming the tracer's start page, as the program's own help does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "platform/files/desktopOpenable.h"

using namespace journey;

namespace qvj_journeysTracerHelpWithoutBrowser {

JOURNEY(tracer_help_without_a_browser_says_so_naming_its_start_page)
{
    // A 16-slice 8-bit stack of 60 x 40, written by tifffile.
    const QString stack = folder() + QStringLiteral("/helpstack.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((16, 40, 60), 20, numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {stack});
    const QString tracer = journeySteps::openStackInTheTracer(stack);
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

} // namespace qvj_journeysTracerHelpWithoutBrowser
