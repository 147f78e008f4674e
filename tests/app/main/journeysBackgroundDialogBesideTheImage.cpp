// "Average, Bleach, Autofluorescence..." of a plain time lapse beside its image: while the dialog
// is up the image window still takes the mouse (a ROI is drawn on it), and the dialog stays up.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;

namespace qvj_journeysBackgroundDialogBesideTheImage {

JOURNEY(background_dialog_leaves_the_image_window_live)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(QStringLiteral("lapse.tif"), 32, 24, 4);
    const QString image = QStringLiteral("lapse.tif");
    waitWindow(image);
    check(onMain([] {
              SeqImageOnDisk* im = ImageDocumentList::shared().last();
              return im && im->roiList.count() == 0;
          }),
          QStringLiteral("the time lapse starts without ROIs"));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence..."));
    journeySteps::bringImageWindowToFront(image);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);

    step(QStringLiteral("draw a ROI on the image while the dialog is up"));
    journeySteps::drawFirstRoi(image, QPoint(4, 4), QPoint(20, 16));
    check(onMain([dialog] { return window(dialog) != nullptr; }), QStringLiteral("the dialog is still up"));
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    check(onMain([] {
              SeqImageOnDisk* im = ImageDocumentList::shared().last();
              return im && im->roiList.count() == 1;
          }),
          QStringLiteral("the ROI drawn beside the dialog stays"));
    quit();
}

} // namespace qvj_journeysBackgroundDialogBesideTheImage
