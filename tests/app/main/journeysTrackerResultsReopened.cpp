// Tracker results brought back by opening a file, as a user meets them: the dots are tracked
// with the QDot tracker's offered settings, File › Save as... writes the image with its
// parameter file, and File › Open of the saved image gives that image its trajectories and shows
// them in a 3-D trajectory view of its own ("Qdot3D"), as a run does: its list holds one row for
// each trajectory Python counts in the file's tracker results.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/view/QDotTracker3DWindow.h"

#include <QTreeWidget>

using namespace journey;

namespace qvj_journeysTrackerResultsReopened {

namespace {

// After journeySteps::trackerResultsFinderPython(): prints the number of trajectories the
// parameter file's tracker results hold, after the 968-byte settings record.
const char* kTrajectoryCountPeer = R"PY(
print(w(pos + 4))
)PY";

} // namespace

// needs: xvfb
JOURNEY(tracker_results_reopened_show_their_3d_view)
{
    const QString saved = journeySteps::trackAndSaveMovingDots();

    step(QStringLiteral("Python counts the trajectories in the parameter file's tracker results"));
    bool counted = false;
    const int stored = python(journeySteps::trackerResultsFinderPython() + QString::fromLatin1(kTrajectoryCountPeer),
                             journeySteps::parameterFileCandidates(saved)).trimmed().toInt(&counted);
    check(counted && stored >= 3, QStringLiteral("the tracker results found in the parameter file (%1)").arg(stored));

    step(QStringLiteral("File › Open of the saved image reads its tracker and shows its 3-D view"));
    journeySteps::reopenTrackedImage(saved);
    const size_t read = onMain([] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        return image && image->tracker ? image->tracker->spots.size() : size_t(0);
    });
    check(read == size_t(stored), QStringLiteral("every stored trajectory read back (%1 of %2)").arg(read).arg(stored));
    waitFor(QStringLiteral("the reopened image's own 3-D trajectory view shown"), [] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        QDotTracker3DWindow* w = image ? qdotTracker3DOf(image) : nullptr;
        return w && w->isVisible();
    });
    const int rows = onMain([] {
        QDotTracker3DWindow* w = qdotTracker3DOf(ImageDocumentList::shared().last());
        return w && w->list() ? w->list()->topLevelItemCount() : -1;
    });
    check(rows == stored, QStringLiteral("the view lists every stored trajectory (%1 rows, %2 stored)").arg(rows).arg(stored));
    quit();
}

} // namespace qvj_journeysTrackerResultsReopened
