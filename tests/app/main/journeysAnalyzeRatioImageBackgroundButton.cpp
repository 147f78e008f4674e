// Analyze...: the dialog's background button opens the image's own background settings (the
// dialog "Average, Bleach, Autofluorescence..." opens: a ratio image's parameter dialog, with its
// bleach correction; a plain sequence's background dialog), where masked pixels are switched to
// be ignored; the Analyze dialog's text says so, and the report that follows still reads the mean
// numpy reads from the same pixels.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"

#include <QLabel>
#include <QRegularExpression>

using namespace journey;

namespace qvj_journeysAnalyzeRatioImageBackgroundButton {

namespace {

// The text of the Analyze dialog's label with the tag, or "(none)" (main thread).
QString analyzeLabelText(int tag)
{
    auto* l = qobject_cast<QLabel*>(control(QStringLiteral("Analyze"), tag));
    return l ? l->text() : QStringLiteral("(none)");
}

// The Analyze dialog in front of the image in front offers masked pixels counted.
void openAnalyzeCountingMaskedPixels()
{
    step(QStringLiteral("ImageOption › Analyze › Analyze..."));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    check(onMain([] { return analyzeLabelText(20); }) == QStringLiteral("not ignoring masked pixels"),
          QStringLiteral("the dialog offers masked pixels counted: ") + onMain([] { return analyzeLabelText(20); }));
}

// Back in the Analyze dialog: its text says masked pixels are ignored; OK, and the report's F1
// mean is `mean`; the program quits.
void reportIgnoringMaskedPixels(const QString& mean)
{
    const QString analyze = QStringLiteral("Analyze");
    waitFor(QStringLiteral("the Analyze dialog saying masked pixels are ignored"),
            [] { return onMain([] { return analyzeLabelText(20); }) == QStringLiteral("ignoring masked pixels"); });

    step(QStringLiteral("OK: the report in the Log"));
    click(analyze, QStringLiteral("OK"));
    waitWindowGone(analyze);
    waitFor(QStringLiteral("the report in the Log, the program idle"),
            [] { return programIdle() && journeySteps::logText().contains(QStringLiteral("F1 mean:")); });
    const QString log = onMain([] { return journeySteps::logText(); });
    const QRegularExpressionMatch row = QRegularExpression(QStringLiteral("F1 mean:\\t(\\S+)\\n")).match(log);
    check(row.hasMatch() && row.captured(1) == mean,
          QStringLiteral("the F1 mean is numpy's: ") + row.captured(1) + QStringLiteral(" against ") + mean);
    quit();
}

} // namespace

JOURNEY(analyze_background_button_of_a_ratio_image_opens_its_parameter_dialog)
{
    const QString mean = journeySteps::startAndOpenNoisyTimeLapse(QStringLiteral("noisy.tif"), 53, 900, 3100, 18, 24);

    step(QStringLiteral("File › Export › Qorvane format... into noisy.dts, opened again as a ratio image"));
    const QString saved = folder() + QStringLiteral("/noisy.dts");
    journeySteps::exportInQorvaneFormat(saved);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the ratio image open"),
            [] { return dynamic_cast<HighImage*>(ImageDocumentList::shared().last()) != nullptr; });
    const QString image = QStringLiteral("re:^noisy\\.dts");
    waitWindow(image);

    openAnalyzeCountingMaskedPixels();

    step(QStringLiteral("the background button: the ratio image's parameter dialog"));
    click(QStringLiteral("Analyze"), 2000);
    const QString parameters = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(parameters);
    check(onMain([parameters] { return button(parameters, QStringLiteral("1stLast linear")) != nullptr &&
                                       button(parameters, QStringLiteral("autofluorescence sweep")) != nullptr; }),
          QStringLiteral("the dialog is the ratio image's, with its bleach correction"));
    setChecked(parameters, 29, true);
    click(parameters, 1);
    waitWindowGone(parameters);
    reportIgnoringMaskedPixels(mean);
}

JOURNEY(analyze_background_button_of_a_sequence_opens_its_background_dialog)
{
    const QString mean = journeySteps::startAndOpenNoisyTimeLapse(QStringLiteral("plain.tif"), 59, 900, 3100, 18, 24);
    openAnalyzeCountingMaskedPixels();

    step(QStringLiteral("the background button: the sequence's background dialog"));
    click(QStringLiteral("Analyze"), 2000);
    const QString background = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(background);
    click(background, QStringLiteral("ignore masked pixels"));
    click(background, QStringLiteral("OK"));
    waitWindowGone(background);
    reportIgnoringMaskedPixels(mean);
}

} // namespace qvj_journeysAnalyzeRatioImageBackgroundButton
