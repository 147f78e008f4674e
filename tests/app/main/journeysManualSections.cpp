// Sections of the manual, each reached on its own road: the Manual menu's Index, Edit, Layout,
// Window and ImageOption(general) items, and the "?" buttons of the digital filter, the mask
// settings, the intensity profile and the camera panel's background images, each dialog left
// open by its help and then closed as a user does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysManualSections {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace manualSectionsJourney {

const QString kEachImage = QStringLiteral("ImageOption(each image)");

// The Manual menu's item opens its page at its section.
void manualItemOpens(const QString& item, const QString& page, const QString& fragment)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::recordDesktopUrls();
    const int seen = journeySteps::desktopUrlCount();
    chooseMenu({QStringLiteral("Manual"), item});
    journeySteps::expectPageOpened(seen, page, fragment);
    quit();
}

// The dialog's "?" opens its section of the imaging manual, and the dialog stays open.
void helpButtonOpens(const QString& dialog, const QString& fragment)
{
    waitWindow(dialog);
    const int seen = journeySteps::desktopUrlCount();
    click(dialog, QStringLiteral("?"));
    journeySteps::expectPageOpened(seen, QStringLiteral("imaging.html"), fragment);
    check(window(dialog) != nullptr, QStringLiteral("the dialog \"%1\" stays open").arg(dialog));
}

void cancel(const QString& dialog)
{
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
}

// An image window in front, with the desktop's pages recorded.
void openImage(const QString& name)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::recordDesktopUrls();
    journeySteps::openTimeLapseTiff(name, 32, 24, 3);
}

} // namespace manualSectionsJourney

using namespace manualSectionsJourney;

JOURNEY(manual_index_opens_the_index_page)
{
    manualItemOpens(QStringLiteral("Index"), QStringLiteral("index_listing.html"), QString());
}

JOURNEY(manual_edit_menu_opens_its_section)
{
    manualItemOpens(QStringLiteral("Edit Menu"), QStringLiteral("general.html"), QStringLiteral("editmenu"));
}

JOURNEY(manual_layout_menu_opens_its_section)
{
    manualItemOpens(QStringLiteral("Layout Menu"), QStringLiteral("general.html"), QStringLiteral("layoutmenu"));
}

JOURNEY(manual_window_menu_opens_its_section)
{
    manualItemOpens(QStringLiteral("Window Menu"), QStringLiteral("general.html"), QStringLiteral("windowmenu"));
}

JOURNEY(manual_image_option_general_menu_opens_its_section)
{
    manualItemOpens(QStringLiteral("ImageOption(general) Menu"), QStringLiteral("imaging.html"),
                    QStringLiteral("imageOptionMenu"));
}

JOURNEY(digital_filter_help_opens_its_section)
{
    openImage(QStringLiteral("filterhelp.tif"));
    chooseMenu({kEachImage, QStringLiteral("Analyze"), QStringLiteral("Filter/Math...")});
    helpButtonOpens(QStringLiteral("Digital filter"), QStringLiteral("DigitalFilter"));
    cancel(QStringLiteral("Digital filter"));
    quit();
}

JOURNEY(mask_settings_help_opens_its_section)
{
    openImage(QStringLiteral("maskhelp.tif"));
    chooseMenu({kEachImage, QStringLiteral("Mask...")});
    helpButtonOpens(QStringLiteral("Mask"), QStringLiteral("localoptionMask"));
    cancel(QStringLiteral("Mask"));
    quit();
}

JOURNEY(intensity_profile_help_opens_its_section)
{
    openImage(QStringLiteral("profilehelp.tif"));
    chooseMenu({kEachImage, QStringLiteral("Intensity Profile")});
    helpButtonOpens(QStringLiteral("Intensity profile"), QStringLiteral("intensityProfile"));
    // The menu item turns the profile off again.
    bringToFront(QStringLiteral("profilehelp.tif"));
    chooseMenu({kEachImage, QStringLiteral("Intensity Profile")});
    waitWindowGone(QStringLiteral("Intensity profile"));
    quit();
}

JOURNEY(camera_background_images_help_opens_its_section)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::recordDesktopUrls();
    chooseMenu({QStringLiteral("Window"), QStringLiteral("CCD")});
    waitWindow(QStringLiteral("CCD"));
    click(QStringLiteral("CCD"), 78);
    helpButtonOpens(QStringLiteral("Background images"), QStringLiteral("takebackground"));
    cancel(QStringLiteral("Background images"));
    quit();
}

} // namespace qvj_journeysManualSections
