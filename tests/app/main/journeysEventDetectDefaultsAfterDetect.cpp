// Load defaults after a Detect wants Detect again before OK, even when the defaults are the
// settings shown: an A/D record of three pulses, A/D Option › Event detection... on the offered
// settings, Detect (OK enabled, Detect not), Load defaults (Detect enabled, OK not), Detect, OK.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysEventDetectDefaultsAfterDetect {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace defaultsAfterDetectJourney {

// 4,000 samples at 0 (0.01 mV a count) with pulses of 500, 600 and 700 counts, 100 samples each.
const char* const kUpPulses =
    "import sys, numpy as np\n"
    "c = np.zeros(4000, '<i2')\n"
    "for first, height in ((1000, 500), (2000, 600), (3000, 700)):\n"
    "    c[first:first + 100] = height\n"
    "write_ad_record(sys.argv[1], c, b'pulse001', b'pulses')\n";

const QString kDefaultsDialog = QStringLiteral("re:^Event Detect");

// Whether the dialog's OK and Detect buttons take a click.
bool buttonEnabled(const QString& text)
{
    return onMain([text] {
        QWidget* b = button(kDefaultsDialog, text);
        return b && b->isEnabled();
    });
}

void waitButtons(bool okEnabled)
{
    waitFor(okEnabled ? QStringLiteral("OK enabled, Detect not") : QStringLiteral("Detect enabled, OK not"),
            [okEnabled] {
                return buttonEnabled(QStringLiteral("OK")) == okEnabled &&
                       buttonEnabled(QStringLiteral("Detect")) == !okEnabled;
            });
}

} // namespace defaultsAfterDetectJourney

using namespace defaultsAfterDetectJourney;

JOURNEY(event_detect_load_defaults_after_detect_wants_detect_again)
{
    const QString record = folder() + QStringLiteral("/pulses.DTA");
    python(journeySteps::adRecordWriterPython() + QString::fromLatin1(kUpPulses), {record});
    journeySteps::startAndOpenEventDetection(record, QStringLiteral("pulses"), kDefaultsDialog);
    click(kDefaultsDialog, QStringLiteral("Detect"));
    waitButtons(true);
    click(kDefaultsDialog, QStringLiteral("Load defaults"));
    waitButtons(false);
    click(kDefaultsDialog, QStringLiteral("Detect"));
    waitButtons(true);
    click(kDefaultsDialog, QStringLiteral("OK"));
    waitWindowGone(kDefaultsDialog);
    quit();
}

} // namespace qvj_journeysEventDetectDefaultsAfterDetect
