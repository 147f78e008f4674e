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
#include <QImage>
#include <QScrollBar>

#include <functional>
#include <utility>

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

// One press on the gain stepper's upper arrow steps the displayed range down the 1-2-5 sequence:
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
    clickAt(stepper, QPoint(size.width() / 2, 3));
    waitFor(QStringLiteral("a gain of 25000 counts (0.5 V)"), [&] { return channel().gain == 25000; });
    quit();
}

// The upper arrows of the steppers magnify the trace and raise it, as a stepper's up arrow
// raises what it moves. The tone record's 65534 counts of 0.01 mV (655 mV) step down to 500 mV,
// 50000 counts, about the same centre (offset -32767 + 32767 - 25000); a division is then 50 mV,
// 5000 counts, and the offset's upper arrow lowers the offset by one, to -30000: the drawn trace
// goes up by a tenth of its panel. (The upper arrows widened the range to 1 V, clamped to 65535
// counts, and lowered the trace.)
JOURNEY(ad_stepper_upper_arrows_magnify_and_raise_the_trace)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    const auto channel = [ad] { return ad->channels[0]; };   // on the main thread
    const AdConvChannel first = onMain(channel);
    step(QStringLiteral("channel 1: scale %1, gain %2, offset %3, scale mode %4")
             .arg(first.scale)
             .arg(first.gain)
             .arg(first.offset)
             .arg(first.scaleMode));
    check(first.scale == 0.01 && first.gain == 65534 && first.offset == -32767 && first.scaleMode != 0,
          QStringLiteral("the record's 65534 counts of 0.01 mV from -32767, shown by offset and gain"));
    const auto arrowOf = [ad](int64_t tag) { return [ad, tag] { return ad->viewWithTag(tag); }; };
    const auto upperArrow = [](const std::function<QWidget*()>& stepper) {
        const QSize size = onMain([&] { return stepper() ? stepper()->size() : QSize(); });
        check(size.height() > 6, QStringLiteral("the stepper"));
        clickAt(stepper, QPoint(size.width() / 2, 3));
    };
    upperArrow(arrowOf(AdDialog::kTagGainStep1));
    waitFor(QStringLiteral("a gain of 50000 counts (500 mV) about the same centre"),
            [&] { return channel().gain == 50000 && channel().offset == -25000; });

    // The topmost row of the drawn trace in the middle column.
    const auto traceTop = [] {
        return onMain([] {
            const QImage picture = journeySteps::adSweepPicture(QStringLiteral("tone"));
            if (picture.isNull())
                return std::pair(-1, 0);
            const int x = picture.width() / 2;
            for (int y = 0; y < picture.height(); ++y)
                if (journeySteps::isTraceRed(picture.pixelColor(x, y)))
                    return std::pair(y, picture.height());
            return std::pair(-1, picture.height());
        });
    };
    std::pair<int, int> before;
    waitFor(QStringLiteral("the trace drawn at 500 mV"), [&] {
        before = traceTop();
        return before.first >= 0;
    });
    upperArrow(arrowOf(AdDialog::kTagOffsetStep1));
    waitFor(QStringLiteral("the offset one division (5000 counts) lower"), [&] { return channel().offset == -30000; });
    std::pair<int, int> after;
    waitFor(QStringLiteral("the trace drawn higher"), [&] {
        after = traceTop();
        return after.first >= 0 && after.first < before.first;
    });
    step(QStringLiteral("the trace's top row went from %1 to %2 in a picture %3 rows high")
             .arg(before.first)
             .arg(after.first)
             .arg(after.second));
    // A division is a tenth of the trace's panel, which is the picture less its legend line.
    const int rise = before.first - after.first;
    check(rise > after.second / 20 && rise <= after.second / 10 + 2,
          QStringLiteral("the trace rose by about a tenth of its panel: %1 rows").arg(rise));
    quit();
}

} // namespace qvj_journeysAdTypedCounts
