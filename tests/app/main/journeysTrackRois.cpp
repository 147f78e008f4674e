// ROI tracking as a user runs it from the image window's ROI menu: ROIs placed on three spots
// that numpy moves by (2, 1) pixels a frame, "track ROIs through frames..." with the settings it
// offers, its dialog left of the image window rather than over it, the ROIs on the moved spots in
// every frame, and the image marked for saving its header with the moved ROIs.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>

using namespace journey;

namespace qvj_journeysTrackRois {

namespace trackRoisJourney {

const QString kTrackRoisImageMenu = QStringLiteral("ImageOption(each image)");
const QString kTrackRoisAutoPlace = QStringLiteral("automatic ROI set by watershed");
const QString kTrackRoisDialog = QStringLiteral("Track ROIs");
const QString kTrackRoisTitle = QStringLiteral("moving.tif");
constexpr int kTrackRoisFrames = 5;

SeqImageOnDisk* movingImage() { return ImageDocumentList::shared().last(); }

// Every ROI has a shape of its own from each frame on.
bool everyRoiTracked()
{
    SeqImageOnDisk* image = movingImage();
    if (!image || image->roiList.count() != 3)
        return false;
    for (int64_t i = 0; i < image->roiList.count(); ++i)
        if (image->roiList.elementAt(i)->elements.count() != kTrackRoisFrames)
            return false;
    return true;
}

// How far each ROI's centre lies at `frame` from where it lay at frame 0, as "dx,dy" words.
QString roiShifts(int64_t frame)
{
    SeqImageOnDisk* image = movingImage();
    QStringList out;
    for (int32_t i = 0; image && i < int32_t(image->roiList.count()); ++i) {
        const rectT<int> a = seqImageRoiRectInt(image, i, 0), b = seqImageRoiRectInt(image, i, frame);
        out << QStringLiteral("%1,%2").arg((b.minX() + b.maxX() - a.minX() - a.maxX()) / 2.0)
                   .arg((b.minY() + b.maxY() - a.minY() - a.maxY()) / 2.0);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace trackRoisJourney

using namespace trackRoisJourney;

// needs: xvfb
JOURNEY(track_rois_follow_moving_spots_from_a_dialog_beside_the_image)
{
    step(QStringLiteral("numpy writes three bright spots moving by (2, 1) pixels a frame, five frames"));
    const QString path = folder() + QStringLiteral("/moving.tif");
    journeySteps::writeThreeSpots(path, kTrackRoisFrames, 128, 2, 1);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::TimeLapse, kTrackRoisTitle);
    check(onMain([] { return movingImage() && movingImage()->frameCount == kTrackRoisFrames; }),
          QStringLiteral("five frames"));

    step(QStringLiteral("ROI › automatic ROI set by watershed... places a ROI on each spot"));
    journeySteps::bringImageWindowToFront(kTrackRoisTitle);
    chooseMenu({kTrackRoisImageMenu, QStringLiteral("ROI"), QStringLiteral("automatic ROI set by watershed...")});
    waitWindow(kTrackRoisAutoPlace);
    waitFor(QStringLiteral("three ROIs placed"), [] { return movingImage() && movingImage()->roiList.count() == 3; });
    click(kTrackRoisAutoPlace, QStringLiteral("OK"));
    waitWindowGone(kTrackRoisAutoPlace);
    const QString centres = onMain([] { return journeySteps::roiCentres(movingImage()); });
    check(journeySteps::centresOnTheThreeSpots(centres, 1), QStringLiteral("three ROIs on the three spots: ") + centres);
    // OK is a change of the image's data: the placed ROIs go back with the header.
    check(onMain([] { return movingImage()->headerNeedsSaving; }),
          QStringLiteral("OK marks the image for saving its header with the placed ROIs"));

    step(QStringLiteral("ROI › track ROIs through frames..."));
    journeySteps::bringImageWindowToFront(kTrackRoisTitle);
    chooseMenu({kTrackRoisImageMenu, QStringLiteral("ROI"), QStringLiteral("track ROIs through frames...")});
    waitWindow(kTrackRoisDialog);

    step(QStringLiteral("the dialog lies left of the image window, on the screen"));
    const journeySteps::DialogFrames f = journeySteps::dialogFramesOnScreen(kTrackRoisTitle, kTrackRoisDialog);
    const QString& frames = f.text;
    check(f.dialog.top() == std::max(f.image.top(), f.screen.top()),
          QStringLiteral("the dialog's top is the image window's: ") + frames);
    // Left of the image window, unless the screen's edge holds it back.
    if (f.image.left() - 3 - f.dialog.width() >= f.screen.left())
        check(f.dialog.right() == f.image.left() - 3 && !f.dialog.intersects(f.image),
              QStringLiteral("the dialog is left of the image window, clear of it: ") + frames);
    else
        check(f.dialog.left() == f.screen.left(), QStringLiteral("the dialog at the screen's left edge: ") + frames);

    step(QStringLiteral("OK with the offered settings tracks the ROIs through every frame"));
    click(kTrackRoisDialog, QStringLiteral("OK"));
    waitWindowGone(kTrackRoisDialog);
    waitFor(QStringLiteral("every ROI tracked and the image marked for saving"),
            [] { return everyRoiTracked() && movingImage()->headerNeedsSaving; });
    for (int64_t frame = 1; frame < kTrackRoisFrames; ++frame) {
        const QString shifts = onMain([frame] { return roiShifts(frame); });
        const QString want = QStringLiteral("%1,%2").arg(2 * frame).arg(frame);
        check(shifts == QStringList(3, want).join(QLatin1Char(' ')),
              QStringLiteral("frame %1: every ROI moved as numpy moved the spots (%2): %3").arg(frame).arg(want, shifts));
    }
    quit();
}

} // namespace qvj_journeysTrackRois
