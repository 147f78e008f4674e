// The automatic ROI placement by watershed as a user opens it from the image window's ROI menu:
// the dialog comes up beside the image window, not over the image on which its ROIs appear
// while it is open, the ROIs are on the spots numpy planted, and Cancel takes them away again.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/AutoPlaceRoiDialog.h"


#include <QDoubleSpinBox>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysAutoPlaceRoiDialog {

namespace autoPlaceRoiJourney {

const QString kAutoPlaceImageMenu = QStringLiteral("ImageOption(each image)");
const QString kAutoPlaceDialog = QStringLiteral("automatic ROI set by watershed");
const QString kAutoPlaceReadOptions = QStringLiteral("TIFF read options");

SeqImageOnDisk* spotsImage() { return ImageDocumentList::shared().last(); }

// The ROIs' centres in image pixels, sorted, as "x,y" words.
QString roiCentres() { return journeySteps::roiCentres(spotsImage()); }

} // namespace autoPlaceRoiJourney

using namespace autoPlaceRoiJourney;

// needs: xvfb
JOURNEY(auto_place_roi_dialog_opens_beside_the_image_and_cancel_takes_its_rois_away)
{
    step(QStringLiteral("numpy writes three bright spots on a flat background, two frames"));
    const QString path = folder() + QStringLiteral("/spots.tif");
    journeySteps::writeThreeSpots(path, 2, 96, 0, 0);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the read options or the image"),
            [] { return window(kAutoPlaceReadOptions) || window(QStringLiteral("spots.tif")); });
    if (onMain([] { return window(kAutoPlaceReadOptions) != nullptr; })) {
        click(kAutoPlaceReadOptions, 1);
        waitWindowGone(kAutoPlaceReadOptions);
    }
    waitWindow(QStringLiteral("spots.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] { return spotsImage() && spotsImage()->roiList.count() == 0; }), QStringLiteral("no ROIs yet"));

    step(QStringLiteral("ROI › automatic ROI set by watershed..."));
    journeySteps::bringImageWindowToFront(QStringLiteral("spots.tif"));
    chooseMenu({kAutoPlaceImageMenu, QStringLiteral("ROI"), QStringLiteral("automatic ROI set by watershed...")});
    waitWindow(kAutoPlaceDialog);

    step(QStringLiteral("the dialog lies beside the image window, on the screen"));
    const journeySteps::DialogFrames f = journeySteps::dialogFramesOnScreen(QStringLiteral("spots.tif"), kAutoPlaceDialog);
    const QString& frames = f.text;
    // Right of the image window, their tops even, unless the screen's edge holds it back.
    const bool roomOnTheRight = f.image.right() + 3 + f.dialog.width() <= f.screen.right() + 1;
    if (roomOnTheRight) {
        check(f.dialog.left() == f.image.right() + 3 && !f.dialog.intersects(f.image),
              QStringLiteral("the dialog is right of the image window, clear of it: ") + frames);
        check(f.dialog.top() == std::max(f.image.top(), f.screen.top()),
              QStringLiteral("the dialog's top is the image window's: ") + frames);
    } else {
        check(f.dialog.right() == f.screen.right(), QStringLiteral("the dialog at the screen's right edge: ") + frames);
    }

    step(QStringLiteral("the ROIs on the planted spots while the dialog is open"));
    waitFor(QStringLiteral("three ROIs placed"), [] { return spotsImage() && spotsImage()->roiList.count() == 3; });
    const QString centres = onMain([] { return roiCentres(); });
    check(journeySteps::centresOnTheThreeSpots(centres, 1), QStringLiteral("three ROIs on the three spots: ") + centres);

    step(QStringLiteral("Cancel takes the ROIs away"));
    click(kAutoPlaceDialog, QStringLiteral("Cancel"));
    waitWindowGone(kAutoPlaceDialog);
    waitFor(QStringLiteral("no ROIs left"), [] { return spotsImage() && spotsImage()->roiList.count() == 0; });
    quit();
}

// A 16-bit camera's frame whose background stands at 40000: the threshold that "mean + SD" takes
// from the plane (its mean less twice its standard deviation) lies above 32767 and is shown and
// used as numpy computes it.
JOURNEY(auto_place_roi_threshold_from_a_bright_planes_statistics_is_taken_as_it_is)
{
    step(QStringLiteral("numpy writes three bright spots on a background of 40000"));
    const QString path = folder() + QStringLiteral("/bright.tif");
    const double expected =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "y, x = numpy.mgrid[0:96, 0:96]\n"
                              "d = 40000.0 + numpy.zeros((96, 96))\n"
                              "for cx, cy in ((20, 30), (60, 50), (40, 75)):\n"
                              "    d += 20000 * numpy.exp(-((x - cx) ** 2 + (y - cy) ** 2) / 6.0)\n"
                              "d = d.astype(numpy.uint16)\n"
                              "tifffile.imwrite(sys.argv[1], numpy.stack([d, d]), metadata={'axes': 'TYX'})\n"
                              "v = d.astype(numpy.float64)\n"
                              "print(repr(v.mean() - 2 * v.std()))\n"),
               {path})
            .trimmed()
            .toDouble();
    check(expected > 32767, QStringLiteral("the plane's mean less twice its deviation is above 32767: %1").arg(expected));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the read options or the image"),
            [] { return window(kAutoPlaceReadOptions) || window(QStringLiteral("bright.tif")); });
    if (onMain([] { return window(kAutoPlaceReadOptions) != nullptr; })) {
        click(kAutoPlaceReadOptions, 1);
        waitWindowGone(kAutoPlaceReadOptions);
    }
    waitWindow(QStringLiteral("bright.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("ROI › automatic ROI set by watershed..., then \"mean + SD\" with the offered SD factor"));
    journeySteps::bringImageWindowToFront(QStringLiteral("bright.tif"));
    chooseMenu({kAutoPlaceImageMenu, QStringLiteral("ROI"), QStringLiteral("automatic ROI set by watershed...")});
    waitWindow(kAutoPlaceDialog);
    click(kAutoPlaceDialog, QStringLiteral("mean + SD"));
    const auto shownThreshold = [] {
        auto* d = dynamic_cast<AutoPlaceRoiDialog*>(window(kAutoPlaceDialog));
        return d ? d->threshold->value() : std::nan("");
    };
    waitFor(QStringLiteral("the threshold numpy computes"),
            [&] { return std::abs(onMain(shownThreshold) - expected) <= 0.05 + 1e-6; });
    step(QStringLiteral("the ROIs on the three spots"));
    const QString centres = onMain([] { return roiCentres(); });
    check(journeySteps::centresOnTheThreeSpots(centres, 1), QStringLiteral("three ROIs on the three spots: ") + centres);

    click(kAutoPlaceDialog, QStringLiteral("Cancel"));
    waitWindowGone(kAutoPlaceDialog);
    quit();
}

} // namespace qvj_journeysAutoPlaceRoiDialog
