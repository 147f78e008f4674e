// Analyze... with the only output, the Log, switched off in the dialog, as a user might before
// pressing OK: the Log output comes back on at once, and the report still reaches the Log with
// the mean numpy reads from the same file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QAbstractButton>
#include <QRegularExpression>

using namespace journey;

namespace qvj_journeysAnalyzeLastOutputOff {

// Whether the dialog's output box with the text is checked (main thread).
bool analyzeOutputChecked(const QString& text)
{
    auto* b = qobject_cast<QAbstractButton*>(button(QStringLiteral("Analyze"), text));
    return b && b->isChecked();
}

JOURNEY(analyze_last_output_off_brings_the_log_back)
{
    const QString mean = journeySteps::startAndOpenNoisyTimeLapse(QStringLiteral("outputs.tif"), 29, 700, 3000, 18, 24);

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    check(onMain([] {
              return analyzeOutputChecked(QStringLiteral("Log window")) && !analyzeOutputChecked(QStringLiteral("Excel")) &&
                     !analyzeOutputChecked(QStringLiteral("Clipboard"));
          }),
          QStringLiteral("the dialog offers the Log as the only output"));
    // The press and the look at the boxes in one turn of the main thread.
    const bool backOn = onMain([] {
        if (auto* b = qobject_cast<QAbstractButton*>(button(QStringLiteral("Analyze"), QStringLiteral("Log window"))))
            b->click();
        return analyzeOutputChecked(QStringLiteral("Log window"));
    });
    check(backOn, QStringLiteral("switching the last output off leaves the Log output on"));
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the report in the Log, the program idle"),
            [] { return programIdle() && journeySteps::logText().contains(QStringLiteral("F1 mean:")); });

    const QString log = onMain([] { return journeySteps::logText(); });
    const QRegularExpressionMatch row = QRegularExpression(QStringLiteral("F1 mean:\\t(\\S+)\\n")).match(log);
    check(row.hasMatch() && row.captured(1) == mean,
          QStringLiteral("the F1 mean is numpy's: ") + row.captured(1) + QStringLiteral(" against ") + mean);
    quit();
}

} // namespace qvj_journeysAnalyzeLastOutputOff
