// Analyze... on a 16-bit image without ROIs, as a user runs it: the whole-frame ROI comes with the
// command, the dialog's offered settings are confirmed with OK, the report reaches the Log with
// the pixel count and mean numpy reads from the same file, and once the run is over the wait
// cursor it ran under is gone again (the pointer is the windows' own).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>

using namespace journey;

namespace qvj_journeysAnalyzeReportCursor {

JOURNEY(analyze_report_reaches_the_log_and_gives_the_cursor_back)
{
    const QString tif = folder() + QStringLiteral("/field.tif");
    // Every value well inside the 16-bit range, so no display limit leaves a pixel out; numpy
    // prints the count and the mean of the first frame as the report's "%.4g" cell does.
    const QString peer = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "rng = numpy.random.default_rng(23)\n"
                                               "img = rng.integers(1000, 3000, (2, 24, 32)).astype(numpy.uint16)\n"
                                               "tifffile.imwrite(sys.argv[1], img)\n"
                                               "print(img[0].size, '%.4g' % img[0].astype(numpy.float64).mean())\n"),
                                {tif})
                             .trimmed();
    const QStringList expected = peer.split(QLatin1Char(' '));
    check(expected.size() == 2, QStringLiteral("the reference ran: ") + peer);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(journey::TiffPages::TimeLapse, QStringLiteral("field.tif"), QStringLiteral("0.05"));
    waitFor(QStringLiteral("the image open"), [] { return ImageDocumentList::shared().last() != nullptr; });
    check(onMain([] { return QGuiApplication::overrideCursor() == nullptr; }),
          QStringLiteral("no cursor is held before the command"));

    journeySteps::bringImageWindowToFront(QStringLiteral("field.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the report in the Log, the program idle"),
            [] { return programIdle() && journeySteps::logText().contains(QStringLiteral("F1 mean:")); });

    const QString log = onMain([] { return journeySteps::logText(); });
    const QRegularExpression countRow(QStringLiteral("F1 pixel N\\t(\\S+)\\n"));
    const QRegularExpression meanRow(QStringLiteral("F1 mean:\\t(\\S+)\\n"));
    const QRegularExpressionMatch count = countRow.match(log), mean = meanRow.match(log);
    check(count.hasMatch() && count.captured(1) == expected.value(0),
          QStringLiteral("the whole-frame ROI counts every pixel: ") + count.captured(1));
    check(mean.hasMatch() && mean.captured(1) == expected.value(1),
          QStringLiteral("the F1 mean is numpy's: ") + mean.captured(1) + QStringLiteral(" against ") + expected.value(1));
    check(onMain([] { return QGuiApplication::overrideCursor() == nullptr; }),
          QStringLiteral("the wait cursor of the run is gone after it"));
    quit();
}

} // namespace qvj_journeysAnalyzeReportCursor
