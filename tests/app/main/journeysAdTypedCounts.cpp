// The gain stepper and typed values of an A/D window take the whole counts their values stand for.
//
// Typing a display limit and a gain per division into an A/D window, as a user does: at 0.01 mV
// a count, 0.57 mV is 57 counts and 0.57 mV a division is a gain of 570 counts. Binary division
// gave 56.99999999999999 and 569.9999999999999, and the window kept one count less (the field
// then read 0.56, the legend 0.569/div).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QAbstractButton>
#include <QScrollBar>

using namespace journey;

namespace qvj_journeysAdTypedCounts {

JOURNEY(ad_typed_limit_and_gain_per_division_keep_their_counts)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();   // one channel at 0.01 mV a count
    const auto channel = [ad] { return ad->channels[0]; };   // on the main thread
    const AdConvChannel first = onMain(channel);
    step(QStringLiteral("channel 1: scale %1, zero %2, scale mode %3, limits %4 .. %5")
             .arg(first.scale)
             .arg(first.scale0)
             .arg(first.scaleMode)
             .arg(first.dispmin)
             .arg(first.dispmax));
    check(first.scale == 0.01 && first.scale0 == 0, QStringLiteral("the record's 0.01 mV a count from 0"));

    // The limits rule the display once the scale mode box is off.
    if (first.scaleMode != 0) {
        click(QStringLiteral("tone"), AdDialog::kTagScaleMode1);
        waitFor(QStringLiteral("the display by its limits"), [&] { return channel().scaleMode == 0; });
    }
    check(onMain(channel).dispmin < 57, QStringLiteral("a lower limit below 0.57 mV"));
    type(QStringLiteral("tone"), AdDialog::kTagUpperField1, QStringLiteral("0.57"));
    key(QStringLiteral("tone"), Qt::Key_Return);
    waitFor(QStringLiteral("an upper limit of 57 counts"), [&] { return channel().dispmax == 57; });
    const QString upper = onMain([ad] { return ad->getString(AdDialog::kTagUpper1); });
    check(upper == QStringLiteral("0.57"), QStringLiteral("the upper limit reads 0.57: ") + upper);

    click(QStringLiteral("tone"), AdDialog::kTagGainPerDiv1);
    const QString ask = QStringLiteral("has:Gain / div ?");
    waitDialogTakesInput(ask);
    type(ask, 5, QStringLiteral("0.57"));
    click(ask, 1);
    waitWindowGone(ask);
    waitFor(QStringLiteral("a gain of 570 counts"), [&] { return channel().gain == 570; });
    const QString perDiv = onMain([ad] {
        auto* b = qobject_cast<QAbstractButton*>(ad->viewWithTag(AdDialog::kTagGainPerDiv1));
        return b ? b->text() : ad->getString(AdDialog::kTagGainPerDiv1);
    });
    check(perDiv == QStringLiteral("0.570/div"), QStringLiteral("the legend reads 0.570/div: ") + perDiv);
    quit();
}

// One press on the gain stepper's lower arrow steps the displayed range down the 1-2-5 sequence:
// a record of 2e-5 V a count shown over its 65534 counts (1.31 V) goes to 0.5 V, 25000 counts,
// where binary division gave 24999.999999999996 and the window kept 24999.
JOURNEY(ad_gain_stepper_keeps_the_counts_of_its_range)
{
    const QString record = folder() + QStringLiteral("/tone.DTA");
    python(QString::fromLatin1(kAdToneRecord), {record});
    python(QStringLiteral("import sys, struct\n"
                          "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                          "struct.pack_into('<d', b, 224, 2e-5)\n"
                          "b[244:246] = b'V\\0'\n"
                          "open(sys.argv[1], 'wb').write(bytes(b))\n"),
           {record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("tone"));
    bringToFront(QStringLiteral("tone"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    const auto channel = [ad] { return ad->channels[0]; };   // on the main thread
    const AdConvChannel first = onMain(channel);
    step(QStringLiteral("channel 1: scale %1, gain %2").arg(first.scale).arg(first.gain));
    check(first.scale == 2e-5 && first.gain == 65534, QStringLiteral("the record's 65534 counts of 2e-5 V"));
    const auto stepper = [ad] { return ad->viewWithTag(AdDialog::kTagGainStep1); };
    const QSize size = onMain([&] { return stepper() ? stepper()->size() : QSize(); });
    check(size.height() > 6, QStringLiteral("the gain stepper"));
    clickAt(stepper, QPoint(size.width() / 2, size.height() - 3));
    waitFor(QStringLiteral("a gain of 25000 counts (0.5 V)"), [&] { return channel().gain == 25000; });
    quit();
}

} // namespace qvj_journeysAdTypedCounts
