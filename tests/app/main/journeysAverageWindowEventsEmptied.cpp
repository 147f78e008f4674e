// Events detected in the Average window go with its sweeps: the window closed (which only
// empties and hides it) and a sweep averaged into it again, it shows no events of the last
// average until a detection runs on the new one.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeyAverageWindow.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialogPlus.h"
#include "events/eventDetect.h"

using namespace journey;

namespace qvj_journeysAverageWindowEventsEmptied {

namespace averageEventsEmptiedJourney {

// Five packets of 1000 samples 0.1 ms apart: 0, with plateaus of 200 counts (100 mV) over
// samples 200-299 and 600-699 in every sweep. Prints the plateaus' count.
constexpr const char* kTwoPlateaus = R"PY(
import sys, struct
import numpy as np
with open(sys.argv[1], 'wb') as f:
    for k in range(5):
        n = 1000
        h = header(n, b'evt000000%d' % (k + 1), 0.1e-3)
        x = np.zeros(n, '<i2')
        x[200:300] = 200
        x[600:700] = 200
        f.write(h + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
mean = x.astype(float)
print(int(np.sum(np.diff((mean > 50).astype(int)) == 1)))
)PY";

// The Average window's detected events, as it draws them: whether it has any, and how many set 1
// holds (main thread asked).
std::pair<bool, int> averageWindowEvents()
{
    return onMain([] {
        AdDialogMean& mean = sharedAdDialogMean();
        const bool has = mean.hasDetectedEvents();
        int n = 0;
        if (EventDetect* d = mean.eventDetect.get())
            n = d->resultsValid ? int(d->sets[0].events.count()) : 0;
        return std::make_pair(has, n);
    });
}

} // namespace averageEventsEmptiedJourney

JOURNEY(average_window_closed_and_averaged_again_shows_no_old_events)
{
    using namespace averageEventsEmptiedJourney;
    const QString file = folder() + QStringLiteral("/plateaus.dta");
    const int plateaus =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoPlateaus), {file}).trimmed().toInt();
    check(plateaus == 2, QStringLiteral("numpy counts two plateaus in each sweep"));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("plateaus"));
    bringToFront(QStringLiteral("plateaus"));
    const auto first = averageFiveSweepsWithTheButton(QStringLiteral("plateaus"));
    step(QStringLiteral("Average: %1 sweeps").arg(first.first));

    step(QStringLiteral("events detected in the Average window"));
    bringToFront(QStringLiteral("Average"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == plateaus, QStringLiteral("set 1 finds the average's %1 plateaus: %2").arg(plateaus).arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the Average window showing its events"), [] {
        const auto [has, n] = averageWindowEvents();
        return has && n > 0 && programIdle();
    });

    step(QStringLiteral("the Average window closed"));
    bringToFront(QStringLiteral("Average"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("Average"));
    waitFor(QStringLiteral("the Average window emptied"), [] {
        return onMain([] { return sharedAdDialogMean().count == 0u; }) && programIdle();
    });

    step(QStringLiteral("the Average button pressed again"));
    bringToFront(QStringLiteral("plateaus"));
    click(QStringLiteral("plateaus"), 44);
    waitWindow(QStringLiteral("Average"));
    // The window offers its Average count of 0 again: the sweep it shows.
    waitFor(QStringLiteral("the new average of the sweep shown"), [] {
        return onMain([] { return sharedAdDialogMean().count == 1u; }) && programIdle();
    });
    const auto [has, n] = averageWindowEvents();
    step(QStringLiteral("the new average shows events: %1 (set 1 holds %2)").arg(has).arg(n));
    check(!has && n == 0, QStringLiteral("the new average shows none of the last average's events"));
    quit();
}

} // namespace qvj_journeysAverageWindowEventsEmptied
