// A line scan's time-course plot as a user makes it: a Prairie line scan (its XML and line files
// written by the peers) opened from the open panel, a ROI drawn on it, and its raw1 plot exported
// as text from File › Export: one row a line, each the line's mean as numpy reads the line file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;

namespace qvj_journeysLineScanPlot {

// 40 lines of 64 pixels, line j reading 100 + 25 j across: whatever columns the ROI takes, its
// mean on line j is 100 + 25 j. The plot had one point (the scan's one frame) before.
JOURNEY(linescan_plot_has_a_point_for_every_line)
{
    const QString scan = journeySteps::writePrairieLineScan(QStringLiteral("100 + 25 * j"));
    const QString dir = folder();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({scan});
    const QString title = QStringLiteral("re:^scan");
    waitWindow(title);
    waitFor(QStringLiteral("the scan opened as a line scan"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->isLineScanMode();
    });
    waitFor(QStringLiteral("the scan's view"), [] { return journeySteps::imageViewport(QStringLiteral("re:^scan")) != nullptr; });
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:^scan"), QPoint(8, 6), QPoint(50, 34));
    bringToFront(plot);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString text = folder() + QStringLiteral("/lines.txt");
    answerSavePanel(text);
    waitFileWritten(text);
    const QString compared = python(
        QStringLiteral("import sys, os, numpy, tifffile\n"
                       "d = sys.argv[1]\n"
                       "want = [float(tifffile.imread(os.path.join(d, 'line_%03d.tif' % j)).mean()) for j in range(40)]\n"
                       "rows = [s.split('\\t') for s in open(sys.argv[2]).read().splitlines()[1:] if s.strip()]\n"
                       "got = [float(r[1]) for r in rows]\n"
                       "times = [float(r[0]) for r in rows]\n"
                       "rising = all(b > a for a, b in zip(times, times[1:]))\n"
                       "same = len(got) == len(want) and all(abs(a - b) < 1e-3 for a, b in zip(got, want))\n"
                       "print('%d rows, numpy %d lines, values %s, times %s' % (len(got), len(want),"
                       " 'equal' if same else str(got[:5]), 'rising' if rising else str(times[:5])))\n"),
        {dir, text}).trimmed();
    step(QStringLiteral("the exported plot: ") + compared);
    check(compared == QStringLiteral("40 rows, numpy 40 lines, values equal, times rising"),
          QStringLiteral("the raw1 plot has the scan's 40 lines, each its line's mean"));
    quit();
}

} // namespace qvj_journeysLineScanPlot
