// The side panel's range of a ratio display on a 16-bit two-channel time lapse written by
// tifffile: a range of 0.8 to 1.2 typed in the Display range dialog is named with its decimals by
// the range buttons, the dialog opened again shows it so, and its OK keeps it. (Shown as whole
// numbers, the second OK put back 0 to 1, and the buttons named 1 and 1.)
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QLineEdit>

using namespace journey;

namespace qvj_journeysRatioRangeDecimals {

namespace ratioRangeDecimalsJourney {

const QString kImage = QStringLiteral("pair.tif");

QString rangeField(const QString& dialog, int tag)
{
    auto* f = qobject_cast<QLineEdit*>(control(dialog, tag));
    return f ? f->text() : QString();
}

// The display minimum and maximum in force of the last image opened, as text.
QString rangeInForce()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    if (!im || !im->curDispRecord)
        return QStringLiteral("no image");
    return QStringLiteral("%1 to %2").arg(im->curDispRecord->dispMin).arg(im->curDispRecord->dispMax);
}

} // namespace ratioRangeDecimalsJourney

using namespace ratioRangeDecimalsJourney;

JOURNEY(ratio_range_of_an_integer_image_keeps_its_decimals)
{
    // F2 is 1000 everywhere and F1 runs from 500 to 1650 along x: ratios from 0.5 to 1.65.
    journeySteps::startAndOpenTwoChannelPair(QStringLiteral("numpy.where(c == 0, 500 + 50 * x, 1000)"));
    waitFor(QStringLiteral("a two-channel 16-bit time lapse"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2 && im->frameCount == 2 && im->pixelType == 2;
    });
    journeySteps::chooseDisplayModeByKeys(kImage, QStringLiteral("Ratio"), 3);
    step(QStringLiteral("the ratio settings' F1/F2"));
    journeySteps::checkInTheRatioSettings(kImage, {24});   // R = F1/F2
    waitFor(QStringLiteral("the ratio formed as F1/F2"),
            [] { return ImageDocumentList::shared().last()->ratio.ratioMode == 4; });

    step(QStringLiteral("the side panel's Display range dialog: minimum 0.8, maximum 1.2"));
    journeySteps::bringImageWindowToFront(kImage);
    journeySteps::typeDisplayRangeInSidePanel(kImage, QStringLiteral("0.8"), QStringLiteral("1.2"));
    waitFor(QStringLiteral("the range buttons name 0.80 and 1.20"), [] {
        return journeySteps::sidePanelRangeButtonText(kImage, 13).startsWith(QStringLiteral("0.80/")) &&
               journeySteps::sidePanelRangeButtonText(kImage, 12).startsWith(QStringLiteral("1.20/"));
    });

    step(QStringLiteral("the dialog opened again and OK as it shows the range"));
    const QString dialog = journeySteps::openDisplayRangeDialogInSidePanel(kImage);
    const QString shown = onMain([dialog] { return rangeField(dialog, 7) + QStringLiteral(" to ") + rangeField(dialog, 5); });
    check(shown == QStringLiteral("0.800 to 1.200"), QStringLiteral("the dialog shows the range typed: ") + shown);
    click(dialog, 1);
    waitWindowGone(dialog);
    const QString kept = onMain(rangeInForce);
    check(kept == QStringLiteral("0.8 to 1.2"), QStringLiteral("OK keeps the range typed: ") + kept);
    const QString buttons = onMain([] {
        return journeySteps::sidePanelRangeButtonText(kImage, 13) + QStringLiteral(" ") +
               journeySteps::sidePanelRangeButtonText(kImage, 12);
    });
    check(buttons.startsWith(QStringLiteral("0.80/")) && buttons.contains(QStringLiteral(" 1.20/")),
          QStringLiteral("the range buttons still name 0.80 and 1.20: ") + buttons);
    quit();
}

} // namespace qvj_journeysRatioRangeDecimals
