// Analyze... with its Excel output ticked, as a user first tries it: the program asks for the
// workbooks' folder and the user cancels that question. Everything was measured (the Log holds
// the mean numpy reads from the same file), so the image window shows the overlay switch of the
// results it draws, on.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"

#include <QAbstractButton>
#include <QRegularExpression>

using namespace journey;

namespace qvj_journeysAnalyzeOverlayAfterExcelCancel {

JOURNEY(analyze_overlay_switch_shows_after_the_excel_folder_question_is_cancelled)
{
    const QString mean = journeySteps::startAndOpenNoisyTimeLapse(QStringLiteral("cancelled.tif"), 47, 800, 3500, 18, 26);
    check(onMain([] { return control(QStringLiteral("cancelled.tif"), 100) == nullptr; }),
          QStringLiteral("no overlay switch before a report"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    click(QStringLiteral("Analyze"), QStringLiteral("Excel"));
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    const QString question = QStringLiteral("Choose the folder for Excel workbooks");
    waitWindow(question);
    click(question, QStringLiteral("Cancel"));
    waitWindowGone(question);
    waitFor(QStringLiteral("the report in the Log, the program idle"),
            [] { return programIdle() && journeySteps::logText().contains(QStringLiteral("F1 mean:")); });

    const QString log = onMain([] { return journeySteps::logText(); });
    const QRegularExpressionMatch row = QRegularExpression(QStringLiteral("F1 mean:\\t(\\S+)\\n")).match(log);
    check(row.hasMatch() && row.captured(1) == mean,
          QStringLiteral("the F1 mean is numpy's: ") + row.captured(1) + QStringLiteral(" against ") + mean);
    check(onMain([] {
              auto* overlay = qobject_cast<QAbstractButton*>(control(QStringLiteral("cancelled.tif"), 100));
              return overlay && overlay->isChecked();
          }),
          QStringLiteral("the overlay switch of the results shows, on"));
    quit();
}

} // namespace qvj_journeysAnalyzeOverlayAfterExcelCancel
