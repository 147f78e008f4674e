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

#include <QDirIterator>
#include <QFileInfo>
#include <QTreeWidget>

using namespace journey;

namespace {

// Finds among its arguments the parameter file (blocks of a little-endian length and tag that
// fill it exactly, one of them the tracker results, tag 13) and prints the number of
// trajectories its results hold, after the 968-byte settings record; "none" without such a file.
const char* kTrajectoryCountPeer = R"PY(
import sys, struct
for p in sys.argv[1:]:
    b = open(p, 'rb').read()
    at, found, ok = 0, None, True
    while len(b) - at >= 8:
        ln, tag = struct.unpack_from('<II', b, at)
        if at + 8 + ln > len(b):
            ok = False
            break
        if tag == 13:
            found = at + 8
        at += 8 + ln
    if ok and at == len(b) and found is not None:
        break
else:
    print('none')
    sys.exit()
w = lambda pos: struct.unpack_from('<I', b, pos)[0]
assert w(found) == 2 and w(found + 4) == 1 and w(found + 8) == 968
pos = found + 12 + 968
assert w(pos) == 2
print(w(pos + 4))
)PY";

QStringList parameterFileCandidates(const QString& saved)
{
    QStringList files;
    QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!f.endsWith(QStringLiteral(".tif")) && f != saved)
            files << f;
    }
    return files;
}

} // namespace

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
    waitFor(QStringLiteral("the parameter file written"), [saved] { return !parameterFileCandidates(saved).isEmpty(); });
    waitUntil([] { return programIdle(); }, 60000);

    step(QStringLiteral("Python counts the trajectories in the parameter file's tracker results"));
    bool counted = false;
    const int stored = python(QString::fromLatin1(kTrajectoryCountPeer), parameterFileCandidates(saved)).trimmed().toInt(&counted);
    check(counted && stored >= 3, QStringLiteral("the tracker results found in the parameter file (%1)").arg(stored));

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
