// ROI color... from an image window's option menu: the colour dialog hangs as a sheet from that
// image window (not as a window of its own elsewhere on the screen), and Cancel leaves the
// image's ROI colours as they were and the image window taking input again.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QGuiApplication>
#include <QRect>

#include <cstdint>
#include <cstdlib>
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

    const QString where = onMain([dialog, image] {
        auto* sheet = qobject_cast<WindowNS*>(window(dialog));
        BioImageWindow* w = BioImageWindow::windowFor(image);
        WindowNS* host = w ? w->window() : nullptr;
        if (!sheet || !host)
            return QStringLiteral("no colour dialog or no image window");
        if (!sheet->isSheet() || sheet->sheetParent() != host)
            return QStringLiteral("the colour dialog is no sheet on the image window");
        const QRect own = placementNS::frameOf(sheet), frame = placementNS::frameOf(host);
        if (own.top() < frame.top() || own.top() > frame.top() + frame.height() / 2 ||
            std::abs(own.center().x() - frame.center().x()) > 2)
            return QStringLiteral("the sheet %1,%2 %3x%4 does not hang from the image window %5,%6 %7x%8")
                .arg(own.x()).arg(own.y()).arg(own.width()).arg(own.height())
                .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
        return QString();
    });
    check(where.isEmpty(), where);

    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the image window takes the mouse again"),
            [] { return QGuiApplication::modalWindow() == nullptr; });
    check(onMain([image] { return image->roiColors; }) == before, QStringLiteral("Cancel left the ROI colours"));
    quit();
}

} // namespace qvj_journeysRoiColourSheet
