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
    const QString mean = journeySteps::startAndOpenNoisyTimeLapse(QStringLiteral("front.tif"), 31, 500, 4000, 20, 28);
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
