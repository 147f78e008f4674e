// The baseline method chosen last is the one detection uses: an A/D record of three pulses below
// 0, A/D Option › Event detection..., -10 mV typed as the offered fixed baseline (every point lies
// above it, so no event would go below it), then the iterative envelope chosen in the pop-up;
// Detect finds the three pulses below the envelope and the pop-up still shows it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QComboBox>
#include <QTest>

using namespace journey;

namespace qvj_journeysEventDetectMethodAfterFixedValue {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace methodAfterFixedValueJourney {

// 4,000 samples at 0 (0.01 mV a count) with pulses of -500, -600 and -700 counts, 100 samples each.
const char* const kMethodPulses =
    "import sys, numpy as np\n"
    "c = np.zeros(4000, '<i2')\n"
    "for first, depth in ((1000, 500), (2000, 600), (3000, 700)):\n"
    "    c[first:first + 100] = -depth\n"
    "write_ad_record(sys.argv[1], c, b'pulse001', b'pulses')\n";

const QString kMethodDialog = QStringLiteral("re:^Event Detect");

// The dialog's baseline-method pop-up (item 405).
QComboBox* methodPopUp()
{
    for (QWidget* w : windows(kMethodDialog))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == 405 && box->isVisible())
                return box;
    return nullptr;
}

int chosenMethod()
{
    return onMain([] { return methodPopUp() ? methodPopUp()->currentIndex() : -1; });
}

// Moves the pop-up's choice by keys, one Down or Up a step, to `method`.
void chooseMethodByKeys(int method)
{
    const int from = chosenMethod();
    for (int k = from; k != method; k += method > from ? 1 : -1)
        post([up = method < from] {
            if (QComboBox* box = methodPopUp()) {
                box->setFocus(Qt::TabFocusReason);
                QTest::keyClick(box, up ? Qt::Key_Up : Qt::Key_Down);
            }
        });
    waitFor(QStringLiteral("method %1 chosen").arg(method), [method] { return chosenMethod() == method; });
}

} // namespace methodAfterFixedValueJourney

using namespace methodAfterFixedValueJourney;

JOURNEY(event_detect_method_chosen_after_a_typed_fixed_value_is_used)
{
    const QString record = folder() + QStringLiteral("/pulses.DTA");
    python(journeySteps::adRecordWriterPython() + QString::fromLatin1(kMethodPulses), {record});
    journeySteps::startAndOpenEventDetection(record, QStringLiteral("pulses"), kMethodDialog);
    // The offered method is the fixed value; the iterative envelope is chosen after the typed value.
    waitFor(QStringLiteral("the fixed value offered"), [] { return chosenMethod() == 3; });
    type(kMethodDialog, 64, QStringLiteral("-10"));
    chooseMethodByKeys(2);
    type(kMethodDialog, 27, QStringLiteral("-1"));
    const int found = journeySteps::detectedEventCount(kMethodDialog);
    check(found == 3, QStringLiteral("set 1 finds the three pulses below the estimated baseline: %1").arg(found));
    check(chosenMethod() == 2, QStringLiteral("the pop-up still shows the iterative envelope: %1").arg(chosenMethod()));
    click(kMethodDialog, QStringLiteral("OK"));
    waitWindowGone(kMethodDialog);
    quit();
}

} // namespace qvj_journeysEventDetectMethodAfterFixedValue
