// A ROI of the camera sequence recoloured from the full frame's context menu: after a take, a ROI
// dragged out on the full frame, a right-click on it and "color of this ROI..." open the colour
// picker on the ROI's colour; the colour chosen there is the sequence's colour of that ROI, and
// the full frame draws the ROI's outline in it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "sequence/core/SeqImageRoiTable.h"

#include <QColor>
#include <QColorDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>

using namespace journey;

namespace qvj_journeysCameraFullFrameRoiColour {

namespace cameraFullFrameRoiColourJourney {

// Pixels of the full frame's picture that are pure green (main thread).
int greenPixels()
{
    QWidget* v = journeySteps::cameraFullFrameView();
    auto* label = qobject_cast<QLabel*>(v);
    if (!label)
        return -1;
    const QImage picture = label->pixmap().toImage();
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            n += qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60;
        }
    return n;
}

} // namespace cameraFullFrameRoiColourJourney

using namespace cameraFullFrameRoiColourJourney;

JOURNEY(camera_full_frame_context_menu_recolours_a_sequence_roi)
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("take"));
    journeySteps::takeFullFrame(panel);
    waitWindow(QStringLiteral("CCD full frame"), 10000);

    // A ROI drawn on the full frame: a drag over its middle quarter.
    step(QStringLiteral("a ROI drawn on the full frame"));
    journeySteps::drawRoiOverTheFullFramesMiddle();
    waitFor(QStringLiteral("the full frame drawn"), [] { return onMain(greenPixels) == 0; });
    const RGBColor before = onMain([] { return seqImageRoiColor(&BioImageDialog::panel(0)->seqImage, 0); });

    // Inside the ROI, near its left edge, halfway down.
    const QPoint onRoi = journeySteps::cameraFullFramePoint(0.3, 0.5);
    chooseContextMenuItem(journeySteps::cameraFullFrameView, onRoi, QStringLiteral("color of this ROI..."));

    const QColor offered = journeySteps::colourPickerOffers();
    check(offered.red() == qRound(before.red / 257.0) && offered.green() == qRound(before.green / 257.0) &&
              offered.blue() == qRound(before.blue / 257.0),
          QStringLiteral("the picker offered the ROI's colour (%1)").arg(offered.name()));
    // The user's choice in the picker: pure green.
    runOnMain([] { journeySteps::shownColourPicker()->setCurrentColor(QColor(0, 255, 0)); });
    journeySteps::acceptTheColourPicker();

    waitFor(QStringLiteral("the ROI's colour green"), [] {
        return onMain([] {
            const RGBColor c = seqImageRoiColor(&BioImageDialog::panel(0)->seqImage, 0);
            return c.red == 0 && c.green == 0xFFFF && c.blue == 0;
        });
    });
    waitFor(QStringLiteral("the ROI's outline drawn green in the full frame"), [] { return onMain(greenPixels) > 20; });
    quit();
}

} // namespace qvj_journeysCameraFullFrameRoiColour
