// Tracker results brought back by opening a file, as a user meets them: the dots are tracked
// with the QDot tracker's offered settings, File › Save as... writes the image with its
// parameter file, and File › Open of the saved image gives that image its trajectories and shows
// them in a 3-D trajectory view of its own ("Qdot3D"), as a run does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/view/QDotTracker3DWindow.h"

#include <QDirIterator>
#include <QFileInfo>

using namespace journey;

// needs: xvfb
JOURNEY(tracker_results_reopened_show_their_3d_view)
{
    journeySteps::trackMovingDots();
    const size_t tracked = onMain([] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        return image && image->tracker ? image->tracker->spots.size() : size_t(0);
    });
    check(tracked >= 3, QStringLiteral("the dots tracked (%1 trajectories)").arg(tracked));

    step(QStringLiteral("File › Save as... writes the tracked image with its parameter file"));
    bringToFront(QStringLiteral("dots.tif"));
    const QString saved = folder() + QStringLiteral("/tracked.dts");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitFor(QStringLiteral("the image saved"), [saved] { return QFileInfo(saved).size() > 64 * 64 * 30; });
    waitFor(QStringLiteral("the parameter file written"), [saved] {
        QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.endsWith(QStringLiteral(".tif")) && f != saved)
                return true;
        }
        return false;
    });
    waitUntil([] { return programIdle(); }, 60000);

    step(QStringLiteral("File › Open of the saved image reads its tracker and shows its 3-D view"));
    const size_t before = onMain([] { return ImageDocumentList::shared().documents().size(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the saved image open"),
            [before] { return ImageDocumentList::shared().documents().size() > before; });
    waitFor(QStringLiteral("its tracker read"), [] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        return image && image->tracker != nullptr;
    });
    const size_t read = onMain([] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        return image && image->tracker ? image->tracker->spots.size() : size_t(0);
    });
    check(read == tracked, QStringLiteral("every trajectory read back (%1 of %2)").arg(read).arg(tracked));
    waitFor(QStringLiteral("the reopened image's own 3-D trajectory view shown"), [] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        QDotTracker3DWindow* w = image ? qdotTracker3DOf(image) : nullptr;
        return w && w->isVisible();
    });
    quit();
}
