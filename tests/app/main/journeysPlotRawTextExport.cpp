// "Text as File (entire raw data (not filtered)" of a time-course plot: in the "Export" submenu
// of the plot's context menu (the File › Export submenu of the plot's window), and in the File ›
// Export submenu of the plot window's menu bar. The table written holds every frame's ROI mean unfiltered; Python reads
// the image and the table and compares each frame's mean (the frames are flat, so the ROI's mean
// is the frame's) with the table's column.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysPlotRawTextExport {

namespace plotRawTextExportJourney {

const char* const kRawItem = "Text as File (entire raw data (not filtered)";

// Eight flat frames, 100 + 30 i, written and opened at the program's start as a time lapse of
// frames 1 s apart; the TIFF's path.
QString startAndOpenFrames()
{
    return journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("flat.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "v = 100 + 30 * numpy.arange(8)\n"
                       "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((8, 48, 64))).astype(numpy.uint16))\n"));
}

// Python's verdict on the table: "ok" when its value column holds each frame's mean, one line per
// frame after the heading line.
QString compareTable(const QString& tif, const QString& table)
{
    return python(QStringLiteral("import sys, numpy, tifffile\n"
                                 "means = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                                 "lines = [l for l in open(sys.argv[2], encoding='utf-8').read().split('\\n') if l]\n"
                                 "rows = [[float(x) for x in l.split('\\t')] for l in lines[1:]]\n"
                                 "ok = len(rows) == len(means) and all(abs(r[1] - m) < 1e-3 for r, m in zip(rows, means))\n"
                                 "print('ok' if ok else 'differs: %r against %r' % (rows, list(means)))\n"),
                  {tif, table})
        .trimmed();
}

} // namespace plotRawTextExportJourney

using namespace plotRawTextExportJourney;

JOURNEY(plot_context_export_submenu_writes_the_entire_raw_data)
{
    const QString tif = startAndOpenFrames();
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:flat"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuPath(graph, middle, {QStringLiteral("Export"), QString::fromUtf8(kRawItem)});
    const QString table = folder() + QStringLiteral("/raw.txt");
    answerSavePanel(table);
    waitFileWritten(table);
    const QString verdict = compareTable(tif, table);
    check(verdict == QStringLiteral("ok"), QStringLiteral("the table holds the frames' means: ") + verdict);
    quit();
}

JOURNEY(plot_file_export_submenu_offers_the_entire_raw_data)
{
    const QString tif = startAndOpenFrames();
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:flat"), QPoint(10, 8), QPoint(40, 30));
    journeySteps::plotGraphInFront(plot);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QString::fromUtf8(kRawItem)});
    const QString table = folder() + QStringLiteral("/raw.txt");
    answerSavePanel(table);
    waitFileWritten(table);
    const QString verdict = compareTable(tif, table);
    check(verdict == QStringLiteral("ok"), QStringLiteral("the table holds the frames' means: ") + verdict);
    quit();
}

} // namespace qvj_journeysPlotRawTextExport
