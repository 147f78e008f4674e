// The camera sequence's ROI colours changed from the panel's "select ROI colors": after a take, a
// ROI dragged out on the full frame and a run, the sequence's window draws the ROI's outline in
// its colour; the colour of ROI 1 picked in the dialog and OK, the sequence's window draws the
// outline in the new colour at once.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "sequence/core/SeqImageRoiTable.h"
#include "ui/controlClassesNS.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysCameraRoiColoursSequenceWindow {

namespace cameraRoiColoursSequenceWindowJourney {

// Pixels of the sequence window's picture near the colour `c` (main thread); -1 without a picture.
int sequencePixelsOf(const QColor& c)
{
    CameraImageWindowT* w = journeySteps::cameraSequenceWindow();
    if (!w || !w->view())
        return -1;
    const QImage picture = w->view()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return -1;
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            n += std::abs(qRed(p) - c.red()) < 24 && std::abs(qGreen(p) - c.green()) < 24 && std::abs(qBlue(p) - c.blue()) < 24;
        }
    return n;
}

} // namespace cameraRoiColoursSequenceWindowJourney

using namespace cameraRoiColoursSequenceWindowJourney;

JOURNEY(camera_roi_colours_ok_redraws_the_sequence_window)
{
    const QString panel = journeySteps::startAndOpenCameraPanel();

    step(QStringLiteral("take"));
    journeySteps::takeFullFrame(panel);
    waitWindow(QStringLiteral("CCD full frame"), 10000);
    step(QStringLiteral("a ROI drawn on the full frame"));
    journeySteps::drawRoiOverTheFullFramesMiddle();

    journeySteps::runCameraSequence(panel);
    // The dummy camera's frames are black: what is coloured is the ROI's outline.
    const RGBColor before = onMain([] { return seqImageRoiColor(&BioImageDialog::panel(0)->seqImage, 0); });
    const QColor old = QColor::fromRgba64(before.red, before.green, before.blue);
    const QColor green(0, 255, 0);
    check(old.green() < 150 || old.red() > 100 || old.blue() > 100,
          QStringLiteral("the ROI's colour at first (%1) is not the green picked later").arg(old.name()));
    waitFor(QStringLiteral("the sequence's window draws the ROI in its colour"),
            [old] { return onMain([old] { return sequencePixelsOf(old); }) > 20; });
    check(onMain([green] { return sequencePixelsOf(green); }) == 0, QStringLiteral("nothing green in the sequence's window"));

    journeySteps::chooseCameraPanelOption(panel, QStringLiteral("select ROI colors"));
    const QString dialog = QStringLiteral("ROI color");
    waitWindow(dialog);
    step(QStringLiteral("the well of colour 1"));
    click(dialog, 6);
    journeySteps::pickColourInThePicker(green);
    waitFor(QStringLiteral("the well shows the colour picked"), [dialog] {
        return onMain([dialog] {
            auto* well = qobject_cast<ColorWellNS*>(control(dialog, 6));
            return well && well->color() == QColor(0, 255, 0);
        });
    });
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    waitFor(QStringLiteral("the sequence's ROI 1 green"), [] {
        return onMain([] {
            const RGBColor c = seqImageRoiColor(&BioImageDialog::panel(0)->seqImage, 0);
            return c.red == 0 && c.green == 0xFFFF && c.blue == 0;
        });
    });
    waitFor(QStringLiteral("the ROI's outline drawn green in the sequence's window"),
            [green] { return onMain([green] { return sequencePixelsOf(green); }) > 20; });
    check(onMain([old] { return sequencePixelsOf(old); }) == 0, QStringLiteral("no outline left in the old colour"));

    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysCameraRoiColoursSequenceWindow
