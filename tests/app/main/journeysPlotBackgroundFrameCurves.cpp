// With "background from the image" chosen in "Average, Bleach, Autofluorescence...", each ROI of a
// time lapse has a background of its own (its mean in the first frame), and its raw1 plot shows
// and exports that background curve beside the ROI's: the plot's "Text as File (entire raw data
// (not filtered)" holds a second column per ROI. Python reads the table and checks it against
// numpy's frames: the ROI column less the background column is frame i less frame 0, and the
// background column is the same in every frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysPlotBackgroundFrameCurves {

namespace plotBackgroundFrameJourney {

double raw1Value(int64_t frame, int dataSet) { return journeySteps::raw1PlotValue(journeySteps::risingTimeLapse(), frame, dataSet); }

} // namespace plotBackgroundFrameJourney

using namespace plotBackgroundFrameJourney;

JOURNEY(plot_of_an_image_with_a_background_frame_exports_each_rois_background)
{
    const QString tif = folder() + QStringLiteral("/rising.tif");
    journeySteps::writeRisingTimeLapse(tif);

    const QString plot = journeySteps::openRisingLapseWithBackgroundFromTheImage(tif);
    waitFor(QStringLiteral("the raw1 plot's background at frame 6 is the first frame's mean"), [] {
        return onMain([] { return std::fabs(raw1Value(5, 1) - raw1Value(0, 0)) < 1e-3; });
    });

    step(QStringLiteral("the plot's Export › Text as File (entire raw data (not filtered)"));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuPath(graph, middle,
                          {QStringLiteral("Export"), QStringLiteral("Text as File (entire raw data (not filtered)")});
    const QString table = folder() + QStringLiteral("/raw.txt");
    answerSavePanel(table);
    waitFileWritten(table);
    const QString verdict =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "pix = tifffile.imread(sys.argv[1]).astype(float)\n"
                              "rises = [(pix[i] - pix[0]).mean() for i in range(len(pix))]\n"
                              "lines = [l for l in open(sys.argv[2], encoding='utf-8').read().split('\\n') if l]\n"
                              "rows = [[float(x) for x in l.split('\\t')] for l in lines[1:]]\n"
                              "ok = len(rows) == len(rises) and all(len(r) == 3 for r in rows)\n"
                              "ok = ok and all(abs(r[1] - r[2] - d) < 1e-3 for r, d in zip(rows, rises))\n"
                              "ok = ok and all(abs(r[2] - rows[0][2]) < 1e-3 for r in rows)\n"
                              "print('ok' if ok else 'differs: %r against %r' % (rows, rises))\n"),
               {tif, table})
            .trimmed();
    check(verdict == QStringLiteral("ok"), QStringLiteral("the table holds the ROI and its background: ") + verdict);
    quit();
}

} // namespace qvj_journeysPlotBackgroundFrameCurves
