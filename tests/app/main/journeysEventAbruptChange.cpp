// Events: "exclude abrupt changes" in the detection dialog of an A/D window keeps a step of the
// sweep out of the baseline, flanks and all, as a user turns it on with the level it offers; a
// step whose cut ends one sample before the sweep's last leaves that sample its baseline.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "events/eventDetect.h"

#include <QComboBox>
#include <QTest>

#include <cmath>
#include <utility>
#include <vector>

using namespace journey;

namespace qvj_journeysEventAbruptChange {

namespace eventAbruptChangeJourney {

// One sweep of 100 samples 0.1 ms apart: 0, with a step of 200 counts over samples 40-59.
constexpr const char* kStep = R"PY(
import sys, struct
import numpy as np
n = 100
h = header(n, b'step000001', 0.1e-3)
x = np.zeros(n, '<i2')
x[40:60] = 200
with open(sys.argv[1], 'wb') as f:
    f.write(h + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// One sweep of 100 samples at 100 counts with a step of 200 counts over samples 73-95: the cut
// ends at sample 98, one before the last.
constexpr const char* kLateStep = R"PY(
import sys, struct
import numpy as np
n = 100
h = header(n, b'late000001', 0.1e-3)
x = np.full(n, 100, '<i2')
x[73:96] = 300
with open(sys.argv[1], 'wb') as f:
    f.write(h + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// The shared baseline of the window's detector.
std::vector<float> sharedBaseline(const QString& title)
{
    return onMain([title] {
        for (QWidget* w : windows(title))
            for (AdGraphView* graph : w->findChildren<AdGraphView*>())
                if (AdDialog* ad = graph->ad(); ad && ad->eventDetect) {
                    const heapT<float>& b = ad->eventDetect->baseline.sharedBaseline;
                    return std::vector<float>(b.data(), b.data() + b.count());
                }
        return std::vector<float>();
    });
}

// The segments the window's detector keeps out of its baseline.
std::vector<std::pair<long, long>> excludedSegments(const QString& title)
{
    return onMain([title] {
        std::vector<std::pair<long, long>> out;
        for (QWidget* w : windows(title))
            for (AdGraphView* graph : w->findChildren<AdGraphView*>())
                if (AdDialog* ad = graph->ad(); ad && ad->eventDetect) {
                    const EventDetectBaseline& b = ad->eventDetect->baseline;
                    for (int64_t k = 0; k < b.excludedSegments.count(); ++k)
                        out.emplace_back(b.excludedSegments.elementAt(k)->x, b.excludedSegments.elementAt(k)->y);
                    return out;
                }
        return out;
    });
}

// The dialog's baseline-method pop-up (item 405).
QComboBox* methodMenu(const QString& dialog)
{
    for (QWidget* w : windows(dialog))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == 405 && box->isVisible())
                return box;
    return nullptr;
}

// The sweep written by `script` opened from the File menu, and events detected in it from its
// window's detection dialog with the moving regression baseline and "exclude abrupt changes" on,
// the rest as offered; the dialog closed with OK.
void detectWithAbruptChangesExcluded(const char* script, const QString& fileName, const QString& title)
{
    const QString file = folder() + QLatin1Char('/') + fileName;
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(script), {file});
    journeySteps::startAndOpenInFront(file, title);

    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    // A fixed baseline has no abrupt changes to leave out: the first method of the pop-up, the
    // moving regression, chosen by its key.
    step(QStringLiteral("the moving regression baseline chosen"));
    post([dialog] {
        if (QComboBox* box = methodMenu(dialog)) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
        }
    });
    waitFor(QStringLiteral("the moving regression chosen"),
            [dialog] { return onMain([dialog] { return methodMenu(dialog) ? methodMenu(dialog)->currentIndex() : -1; }) == 0; });
    click(dialog, QStringLiteral("exclude abrupt changes"));
    click(dialog, QStringLiteral("Detect"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
}

} // namespace eventAbruptChangeJourney

JOURNEY(events_abrupt_change_excludes_the_step_with_its_flanks)
{
    using namespace eventAbruptChangeJourney;
    const QString title = QStringLiteral("step");
    detectWithAbruptChangesExcluded(kStep, QStringLiteral("step.dta"), title);

    // Worked by hand at the offered level of 0.8: the means of ten are 71 times 0, the flanks'
    // 10 % to 90 % of the step twice each and 11 times the step, in 300 bins of a 300th of the
    // step. The step's own values lie on the last bin's upper edge, in no bin; the cumulative
    // share first reaches 0.8 at the flank value of 50 %, and the next jump above it, at 60 %,
    // is the cut: from the mean of 60 % on the way up (sample 45) to the last one on the way
    // down (sample 63).
    std::vector<std::pair<long, long>> segments;
    waitFor(QStringLiteral("the excluded segment"), [&] {
        segments = excludedSegments(title);
        return !segments.empty();
    });
    check(segments == (std::vector<std::pair<long, long>>{{45, 63}}),
          QStringLiteral("one segment over samples 45 to 63 (%1, first %2 to %3)")
              .arg(segments.size())
              .arg(segments.front().first)
              .arg(segments.front().second));
    quit();
}

JOURNEY(events_abrupt_change_ending_one_sample_early_leaves_the_last_its_baseline)
{
    using namespace eventAbruptChangeJourney;
    const QString title = QStringLiteral("late");
    detectWithAbruptChangesExcluded(kLateStep, QStringLiteral("late.dta"), title);
    std::vector<std::pair<long, long>> segments;
    waitFor(QStringLiteral("the excluded segment"), [&] {
        segments = excludedSegments(title);
        return !segments.empty();
    });
    check(segments.size() == 1 && segments.front().second == 98,
          QStringLiteral("one segment ending at sample 98 (%1, last ending at %2)")
              .arg(segments.size())
              .arg(segments.back().second));
    // The sweep stands at 100 counts before the step and after it: the moving regression gives
    // its flat start that level, and the last sample, back at it, the same.
    const std::vector<float> b = sharedBaseline(title);
    check(b.size() == 100, QStringLiteral("a baseline of the sweep's 100 samples (%1)").arg(b.size()));
    check(b[10] != 0.0f, QStringLiteral("the flat start's baseline is the sweep's level, not 0"));
    check(std::fabs(b[99] - b[10]) <= 1e-4f * std::fabs(b[10]),
          QStringLiteral("the last sample's baseline %1, the flat start's %2").arg(b[99]).arg(b[10]));
    quit();
}

} // namespace qvj_journeysEventAbruptChange
