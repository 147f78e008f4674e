// Analyze... on an image whose window stands in front of the Log, as a user runs it: the dialog's
// offered settings are confirmed with OK, and the report is read where it is written: the Log
// comes to the front and holds the mean numpy reads from the same file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"

#include <QRegularExpression>

using namespace journey;

namespace qvj_journeysAnalyzeReportLogInFront {

// The title of the key window, empty when there is none (main thread).
QString analyzeLogFrontKeyTitle()
{
    WindowNS* k = ApplicationNS::exists() ? NSApp()->keyWindow() : nullptr;
    return k ? k->windowTitle() : QString();
}

JOURNEY(analyze_report_brings_the_log_to_the_front)
{
    const QString tif = folder() + QStringLiteral("/front.tif");
    // Values well inside the 16-bit range, so no display limit leaves a pixel out; numpy prints
    // the mean of the first frame as the report's "%.4g" cell does.
    const QString mean = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "rng = numpy.random.default_rng(31)\n"
                                               "img = rng.integers(500, 4000, (2, 20, 28)).astype(numpy.uint16)\n"
                                               "tifffile.imwrite(sys.argv[1], img)\n"
                                               "print('%.4g' % img[0].astype(numpy.float64).mean())\n"),
                             {tif})
                             .trimmed();
    check(!mean.isEmpty(), QStringLiteral("the reference ran"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(journey::TiffPages::TimeLapse, QStringLiteral("front.tif"), QStringLiteral("0.05"));
    waitFor(QStringLiteral("the image open"), [] { return ImageDocumentList::shared().last() != nullptr; });
    journeySteps::bringImageWindowToFront(QStringLiteral("front.tif"));
    check(onMain([] { return analyzeLogFrontKeyTitle() == QStringLiteral("front.tif"); }),
          QStringLiteral("the image window is the key window before the command"));
    check(onMain([] { return window(QStringLiteral("Log")) != nullptr; }), QStringLiteral("the Log is on screen"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the report in the Log, the program idle"),
            [] { return programIdle() && journeySteps::logText().contains(QStringLiteral("F1 mean:")); });
    waitFor(QStringLiteral("the Log the key window"),
            [] { return programIdle() && analyzeLogFrontKeyTitle() == QStringLiteral("Log"); });
    check(onMain([] { return windowTitles().value(0) == QStringLiteral("Log"); }),
          QStringLiteral("the Log stands in front of the image: ") + onMain([] { return windowTitles().join(", "); }));

    const QString log = onMain([] { return journeySteps::logText(); });
    const QRegularExpressionMatch row = QRegularExpression(QStringLiteral("F1 mean:\\t(\\S+)\\n")).match(log);
    check(row.hasMatch() && row.captured(1) == mean,
          QStringLiteral("the F1 mean is numpy's: ") + row.captured(1) + QStringLiteral(" against ") + mean);
    quit();
}

} // namespace qvj_journeysAnalyzeReportLogInFront
