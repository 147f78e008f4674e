// Events detected in an A/D window are drawn over its sweep as the detection dialog's display
// switches say: with "peak markers" and "event spans" both turned off the sweep looks as it did
// before the detection, with no mark left at the events.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "events/eventDetect.h"

#include <QAbstractButton>
#include <QImage>

using namespace journey;

namespace qvj_journeysAdEventDisplayNone {

namespace adEventDisplayNoneJourney {

// One sweep of 1000 samples 0.1 ms apart: 0, with plateaus of 200 counts over samples 200-299
// and 600-699. Prints the plateaus' count.
constexpr const char* kTwoPlateaus = R"PY(
import sys, struct
import numpy as np
n = 1000
h = header(n, b'dsp0000001', 0.1e-3)
x = np.zeros(n, '<i2')
x[200:300] = 200
x[600:700] = 200
with open(sys.argv[1], 'wb') as f:
    f.write(h + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(int(np.sum(np.diff((x > 50).astype(int)) == 1)))
)PY";

// The window's detector as it draws: its display mode, and whether its results are valid
// (-1 without a detector).
std::pair<int, bool> detectorDisplay(const QString& title)
{
    return onMain([title] {
        for (QWidget* w : windows(title))
            for (AdGraphView* graph : w->findChildren<AdGraphView*>())
                if (AdDialog* ad = graph->ad(); ad && ad->eventDetect)
                    return std::make_pair(int(ad->eventDetect->dispMode), ad->eventDetect->resultsValid);
        return std::make_pair(-1, false);
    });
}

bool buttonChecked(const QString& title, const QString& text)
{
    return onMain([title, text] {
        auto* b = qobject_cast<QAbstractButton*>(button(title, text));
        return b && b->isChecked();
    });
}

} // namespace adEventDisplayNoneJourney

JOURNEY(ad_events_with_markers_and_spans_off_leave_the_sweep_as_it_was)
{
    using namespace adEventDisplayNoneJourney;
    const QString file = folder() + QStringLiteral("/plateaus.dta");
    const int plateaus =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoPlateaus), {file}).trimmed().toInt();
    check(plateaus == 2, QStringLiteral("numpy counts two plateaus in the sweep"));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    const QString title = QStringLiteral("plateaus");
    waitWindow(title);
    bringToFront(title);
    QImage plain;
    waitFor(QStringLiteral("the sweep drawn"), [&plain, title] {
        plain = onMain([title] { return journeySteps::adSweepPicture(title); });
        return !plain.isNull() && programIdle();
    });

    step(QStringLiteral("events detected"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == plateaus, QStringLiteral("set 1 finds the sweep's %1 plateaus: %2").arg(plateaus).arg(found));
    // The dialog offers markers and spans; the sweep shows the events at once.
    check(buttonChecked(dialog, QStringLiteral("peak markers")) && buttonChecked(dialog, QStringLiteral("event spans")),
          QStringLiteral("the dialog offers peak markers and event spans"));
    waitFor(QStringLiteral("the events drawn over the sweep"), [plain, title] {
        const QImage now = onMain([title] { return journeySteps::adSweepPicture(title); });
        return !now.isNull() && now.size() == plain.size() && now != plain;
    });

    step(QStringLiteral("markers and spans turned off"));
    click(dialog, QStringLiteral("peak markers"));
    click(dialog, QStringLiteral("event spans"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the detector showing nothing, its results kept"), [title] {
        const auto [mode, valid] = detectorDisplay(title);
        return mode == 0 && valid && programIdle();
    });
    const QImage after = onMain([title] { return journeySteps::adSweepPicture(title); });
    check(after.size() == plain.size(), QStringLiteral("the sweep keeps its size"));
    int changed = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            changed += after.pixel(x, y) != plain.pixel(x, y);
    step(QStringLiteral("pixels differing from the sweep before the detection: %1").arg(changed));
    check(changed == 0, QStringLiteral("no mark of the events is left on the sweep"));
    quit();
}

} // namespace qvj_journeysAdEventDisplayNone
