// Tracker results in a parameter file that was cut short, as a user meets them: the dots are
// tracked with the QDot tracker's offered settings, File › Save as... writes the image with its
// parameter file, Python cuts that file inside the points of a trajectory, and File › Open of
// the saved image brings back every trajectory and point that lie before the cut, as Python
// reads them from the cut file's bytes.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"


using namespace journey;

namespace qvj_journeysTrackerResultsCutShort {

namespace {

// After journeySteps::trackerResultsFinderPython(): cuts the parameter file 4 bytes into the
// point after the first half of the points of the first chunk of trajectory N/2, and prints the
// path, then one line per trajectory the cut file still holds in whole or in part: its points
// "x,y,frame" (%.3f) joined by spaces, chunks one after another.
const char* kCutPeer = R"PY(
n = w(pos + 4)
pos += 8
spots = []
cut = None
for s in range(n):
    assert w(pos) == 3
    pos += 4
    while w(pos) != 5:
        pos += 8 if w(pos) == 4 else 4
    m = w(pos + 4)
    pos += 8
    pts = []
    for c in range(m):
        assert w(pos) == 6
        k = w(pos + 4)
        pos += 8
        if s == n // 2 and c == 0 and cut is None:
            half = k // 2
            cut = pos + 12 * half + 4
            for q in range(half):
                pts.append(struct.unpack_from('<ffi', b, pos + 12 * q))
            spots.append(pts)
            break
        for q in range(k):
            pts.append(struct.unpack_from('<ffi', b, pos))
            pos += 12
    if cut is not None:
        break
    spots.append(pts)
assert cut is not None
open(p, 'wb').write(b[:cut])
print(p)
for pts in spots:
    print(' '.join('%.3f,%.3f,%d' % t for t in pts))
)PY";

// The points of every trajectory of the last opened image's tracker, as the peer prints them.
QStringList trajectoryLines()
{
    QStringList lines;
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    if (!image || !image->tracker)
        return lines;
    for (const spotT& s : image->tracker->spots) {
        QStringList pts;
        for (const segmentT& g : s.segments)
            for (const CoordT& c : g.points)
                pts << QString::asprintf("%.3f,%.3f,%d", double(float(c.x)), double(float(c.y)), int(c.frame));
        lines << pts.join(QLatin1Char(' '));
    }
    return lines;
}

} // namespace

// needs: xvfb
JOURNEY(tracker_results_cut_short_keep_the_trajectories_before_the_cut)
{
    const QString saved = journeySteps::trackAndSaveMovingDots();

    step(QStringLiteral("Python cuts the parameter file inside a trajectory's points"));
    // One line per trajectory, an empty one too: only the last line's end is dropped.
    QString printed = python(journeySteps::trackerResultsFinderPython() + QString::fromLatin1(kCutPeer),
                             journeySteps::parameterFileCandidates(saved));
    if (printed.endsWith(QLatin1Char('\n')))
        printed.chop(1);
    const QStringList peer = printed.split(QLatin1Char('\n'));
    check(peer.size() >= 2 && peer.front() != QStringLiteral("none"),
          QStringLiteral("the tracker results found in the parameter file"));
    const QStringList want = peer.mid(1);
    check(want.size() >= 2 && !want.back().isEmpty(),
          QStringLiteral("the cut leaves whole trajectories and part of one (%1 lines)").arg(want.size()));

    step(QStringLiteral("File › Open of the saved image reads the trajectories before the cut"));
    journeySteps::reopenTrackedImage(saved);
    const QStringList got = onMain([] { return trajectoryLines(); });
    check(got == want, QStringLiteral("the trajectories and points before the cut, as Python reads them "
                                      "(%1 read, %2 expected)")
                           .arg(got.size())
                           .arg(want.size()));
    quit();
}

} // namespace qvj_journeysTrackerResultsCutShort
