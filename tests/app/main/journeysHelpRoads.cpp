// The Help roads of the image window and of its overlay and link dialog: the window, which has
// no help button, opens its section of the manual with the Help key (Insert on a PC keyboard);
// the dialog with its "?" button, staying open.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysHelpRoads {


JOURNEY(image_window_help_key_opens_its_section_of_the_manual)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::recordDesktopUrls();
    journeySteps::openTimeLapseTiff(QStringLiteral("helpkey.tif"), 32, 24, 3);
    const int seen = journeySteps::desktopUrlCount();
    key(QStringLiteral("helpkey.tif"), Qt::Key_Insert);
    journeySteps::expectPageOpened(seen, QStringLiteral("imaging.html"), QStringLiteral("imageWindow"));
    check(window(QStringLiteral("helpkey.tif")) != nullptr, QStringLiteral("the image window stays open"));
    quit();
}

JOURNEY(overlay_and_linking_help_opens_its_section_of_the_manual)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::recordDesktopUrls();
    journeySteps::openTimeLapseTiff(QStringLiteral("overlay.tif"), 32, 24, 3);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    waitWindow(QStringLiteral("Overlay and Linking"));
    const int seen = journeySteps::desktopUrlCount();
    click(QStringLiteral("Overlay and Linking"), QStringLiteral("?"));
    journeySteps::expectPageOpened(seen, QStringLiteral("imaging.html"), QStringLiteral("imageOverlayAndLinking"));
    check(window(QStringLiteral("Overlay and Linking")) != nullptr, QStringLiteral("the dialog stays open"));
    click(QStringLiteral("Overlay and Linking"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Overlay and Linking"));
    quit();
}

} // namespace qvj_journeysHelpRoads
