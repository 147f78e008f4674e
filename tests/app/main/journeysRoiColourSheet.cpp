// ROI color... from an image window's option menu: the colour dialog hangs as a sheet from that
// image window (not as a window of its own elsewhere on the screen), and Cancel leaves the
// image's ROI colours as they were and the image window taking input again.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QGuiApplication>

#include <cstdint>
#include <vector>

using namespace journey;

namespace qvj_journeysRoiColourSheet {

JOURNEY(roi_colour_dialog_is_a_sheet_on_the_image_window)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/colours.dts");
    journeySteps::writeTwoPacketSeries(path, QStringLiteral("col0000001"), QStringLiteral("col0000002"),
                                       [](int k, int x, int) { return uint8_t(k == 0 ? 20 + x / 2 : 60 + x); });
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("col0000001"));
    journeySteps::bringImageWindowToFront(title);
    SeqImageOnDisk* image = onMain([] { return journeySteps::lastImage(); });
    check(image != nullptr, QStringLiteral("the image is open"));
    const std::vector<RGBColor> before = onMain([image] { return image->roiColors; });

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("ROI color...")});
    const QString dialog = QStringLiteral("ROI color");
    waitDialogTakesInput(dialog);

    const QString where = onMain(
        [dialog, image] { return journeySteps::sheetOnImageWindow(dialog, image, QStringLiteral("colour dialog")); });
    check(where.isEmpty(), where);

    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the image window takes the mouse again"),
            [] { return QGuiApplication::modalWindow() == nullptr; });
    check(onMain([image] { return image->roiColors; }) == before, QStringLiteral("Cancel left the ROI colours"));
    quit();
}

} // namespace qvj_journeysRoiColourSheet
