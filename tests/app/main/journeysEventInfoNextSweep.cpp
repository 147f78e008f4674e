// The event information goes with the sweep whose events it showed: a file of two sweeps written
// by numpy (three pulses of 200 mV, then a flat sweep), its events detected through A/D Option ›
// Event detection..., and the window's sweep box stepped up by its arrow. The Event Info window,
// which showed the first sweep's data ID and its events, then closes. (It stayed open on the
// first sweep's events, its data ID, count and peak, over a sweep that has none.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "events/eventDetect.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysEventInfoNextSweep {

namespace eventInfoNextSweep {

// Two sweeps of 4000 samples 0.02 ms apart at 0.5 mV a count (header() of the journeys' A/D
// files): pulses of 400 counts over 200 samples (4 ms) at samples 500, 1500 and 2500, then a flat
// sweep (data IDs evs0000001 and evs0000002). Prints the first sweep's pulse count.
constexpr const char* kPulsesThenFlat = R"PY(
import sys, numpy
n = 4000
first = numpy.zeros(n, '<i2')
for at in (500, 1500, 2500):
    first[at:at + 200] = 400
with open(sys.argv[1], 'wb') as f:
    for k, counts in enumerate((first, numpy.zeros(n, '<i2'))):
        f.write(header(n, b'evs000000%d' % (k + 1)) + counts.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
d = numpy.diff(numpy.concatenate(([0], (first > 0).astype(int), [0])))
print(int((d == 1).sum()))
)PY";

const QString kInfo = QStringLiteral("Event Info");

// The texts the Event Info window shows in its labels.
QStringList infoTexts() { return journeySteps::shownLabelTexts(kInfo); }

} // namespace eventInfoNextSweep

using namespace eventInfoNextSweep;

JOURNEY(event_info_closes_on_the_next_sweep)
{
    const QString file = folder() + QStringLiteral("/infosweeps.dta");
    bool ok = false;
    const int pulses =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kPulsesThenFlat), {file}).trimmed().toInt(&ok);
    check(ok && pulses == 3, QStringLiteral("numpy wrote the sweeps, with %1 pulses in the first").arg(pulses));
    const QString data = QStringLiteral("re:^infosweeps");
    const QString dialog = QStringLiteral("re:^Event Detect");
    journeySteps::startAndOpenEventDetection(file, data, dialog);
    type(dialog, 27, QStringLiteral("100"));   // set 1: threshold 100 mV, half the pulses
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == pulses, QStringLiteral("set 1 found %1 events, numpy %2").arg(found).arg(pulses));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitWindow(kInfo);
    waitFor(QStringLiteral("the event information on the first sweep's events"), [] {
        const QStringList texts = infoTexts();
        return texts.contains(QStringLiteral("data id: evs0000001  chan#: 1")) && texts.contains(QStringLiteral(" / 3"));
    });

    AdDialog* const ad = journeySteps::clickSweepBoxUpperArrow(data, QStringLiteral("evs0000001"));
    waitFor(QStringLiteral("the window on the second sweep"),
            [ad] { return onMain([ad] { return ad->dataIDString(); }) == QStringLiteral("evs0000002"); });
    waitWindowGone(kInfo);
    waitFor(QStringLiteral("the program idle on the second sweep"), [] { return programIdle(); });
    const int events = onMain([ad] { return ad->eventDetect ? int(ad->eventDetect->sets[0].events.count()) : -1; });
    check(events == 0, QStringLiteral("the flat sweep holds no events (%1)").arg(events));
    quit();
}

} // namespace qvj_journeysEventInfoNextSweep
