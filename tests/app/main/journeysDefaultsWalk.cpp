// The dialogs a new user meets first, each taken with the values it offers: the trajectories of
// a particle tracker's run listed in an open QDot 3-D view with the frames their points lie in,
// and the image window's option dialogs answered with OK, each result checked against what numpy
// reads from the file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QTreeWidget>

#include <algorithm>
#include <vector>

using namespace journey;

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace defaultsWalkJourney {

const QString kWalkImageMenu = QStringLiteral("ImageOption(each image)");
const QString kWalkReadOptions = QStringLiteral("TIFF read options");

SeqImageOnDisk* walkImage() { return ImageDocumentList::shared().last(); }

// Three spots drifting 0.5 pixel a frame through 40 frames, as tifffile writes a time lapse.
QString writeDriftingDots(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:40, 0:96, 0:96]\n"
                          "d = 100.0 + numpy.zeros((40, 96, 96))\n"
                          "for cx, cy in ((20, 30), (60, 50), (40, 75)):\n"
                          "    d += 3000 * numpy.exp(-((x - cx - 0.5 * t) ** 2 + (y - cy) ** 2) / 6.0)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'TYX'})\n"),
           {path});
    return path;
}

// File › Open of `path`, the read options, when they come, answered with OK as offered.
void openWithOfferedOptions(const QString& path, const QString& title)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the read options or the image"), [title] { return window(kWalkReadOptions) || window(title); });
    if (onMain([] { return window(kWalkReadOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(kWalkReadOptions, 1);
        waitWindowGone(kWalkReadOptions);
    }
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
}

// The QDot 3-D view's trajectory list.
QTreeWidget* qdotList()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
}

} // namespace defaultsWalkJourney

using namespace defaultsWalkJourney;

// The QDot tracker's 3-D view opened on its offered settings, then the particle tracker run on
// its offered settings: the trajectories it adds are listed in the open view with the first and
// last frames of their points (a run added to an open list used to show "1-1"), and the three
// spots, in every frame of the file, are followed from frame 1 to frame 40.
JOURNEY(defaults_qdot_list_shows_the_frames_of_a_particle_trackers_run)
{
    const QString path = writeDriftingDots(QStringLiteral("dots.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    openWithOfferedOptions(path, QStringLiteral("dots.tif"));
    check(onMain([] { return walkImage() && walkImage()->frameCount == 40; }), QStringLiteral("40 frames"));

    journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
    chooseMenu({kWalkImageMenu, QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")});
    waitWindow(QStringLiteral("QDot tracker"));
    click(QStringLiteral("QDot tracker"), QStringLiteral("OK"));
    waitWindow(QStringLiteral("Qdot3D"));
    waitFor(QStringLiteral("the 3-D view's list"), [] { return qdotList() != nullptr; });
    const int before = onMain([] { return walkImage()->tracker ? int(walkImage()->tracker->spots.size()) : 0; });
    step(QStringLiteral("trajectories before the particle tracker's run: %1").arg(before));

    journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
    chooseMenu({kWalkImageMenu, QStringLiteral("Analyze"), QStringLiteral("Particle tracker...")});
    waitWindow(QStringLiteral("Particle tracker"));
    waitFor(QStringLiteral("Track enabled after the detection"), [] {
        QWidget* b = button(QStringLiteral("Particle tracker"), QStringLiteral("Track"));
        return b && b->isEnabled();
    });
    click(QStringLiteral("Particle tracker"), QStringLiteral("Track"));
    waitFor(QStringLiteral("the tracking done"), [] {
        QWidget* tracked = control(QStringLiteral("Particle tracker"), 110);
        return tracked && tracked->isEnabled();
    });
    // The run's trajectories take the place of the QDot tracker's.
    waitFor(QStringLiteral("the run's trajectories in the tracker"),
            [] { return walkImage()->tracker && !walkImage()->tracker->spots.empty(); });
    // Each trajectory's frames as its points give them, against the list's rows (counted from 1).
    waitFor(QStringLiteral("every trajectory listed"), [] {
        QTreeWidget* list = qdotList();
        return list && walkImage()->tracker && list->topLevelItemCount() == int(walkImage()->tracker->spots.size());
    });
    struct Seen {
        QStringList wrong;
        QStringList spans;
        int fullLength = 0;
    };
    const Seen seen = onMain([] {
        Seen s;
        const std::vector<spotT>& spots = walkImage()->tracker->spots;
        // The list may be sorted: its spans and the points' spans are compared as sets.
        QTreeWidget* list = qdotList();
        std::vector<QString> rowsInOrder;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rowsInOrder.push_back(list->topLevelItem(i)->text(2));
        std::sort(rowsInOrder.begin(), rowsInOrder.end());
        std::vector<QString> expected;
        for (const spotT& spot : spots) {
            int64_t first = -1, last = -1;
            for (const segmentT& g : spot.segments)
                for (const CoordT& c : g.points) {
                    first = first < 0 ? c.frame : std::min<int64_t>(first, c.frame);
                    last = std::max<int64_t>(last, c.frame);
                }
            if (first < 0)
                continue;
            expected.push_back(QStringLiteral("%1-%2").arg(first + 1).arg(last + 1));
            s.fullLength += first == 0 && last == 39 ? 1 : 0;
        }
        std::sort(expected.begin(), expected.end());
        for (const QString& t : rowsInOrder)
            s.spans << t;
        if (rowsInOrder != expected)
            for (const QString& t : expected)
                s.wrong << t;
        return s;
    });
    step(QStringLiteral("the list's frames: ") + seen.spans.join(QStringLiteral(", ")));
    check(seen.wrong.isEmpty(), QStringLiteral("the list shows the points' frames: ") + seen.wrong.join(QStringLiteral(", ")));
    check(!seen.spans.contains(QStringLiteral("1-1")), QStringLiteral("no trajectory listed as \"1-1\""));
    check(seen.fullLength >= 3 && seen.spans.count(QStringLiteral("1-40")) >= 3,
          QStringLiteral("the three spots followed through frames 1-40"));
    quit();
}
