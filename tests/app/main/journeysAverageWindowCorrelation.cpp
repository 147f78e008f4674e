// The time correlation of the Average window goes with it. An Average window made from a sweep
// whose window shows its time correlation shows one of its own; closed (which only empties and
// hides it), the window takes its correlation window off the screen, and averaged into again it
// shows one correlation window, of the new average, not a second one over the first.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialogPlus.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"

using namespace journey;

namespace qvj_journeysAverageWindowCorrelation {

namespace averageCorrelationJourney {

// Five packets of 20,000 samples 0.02 ms apart (data IDs avc0000001 … avc0000005): noise
// around 200 counts. Prints the first data ID.
constexpr const char* kNoise = R"PY(
import sys, struct
import numpy as np
rng = np.random.default_rng(23)
with open(sys.argv[1], 'wb') as f:
    for k in range(5):
        n = 20000
        x = np.round(200 + 30 * rng.standard_normal(n)).astype('<i2')
        f.write(header(n, b'avc000000%d' % (k + 1)) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print('avc0000001')
)PY";

// The correlation windows on the screen whose data window is the Average window, and those of
// any other window; -1, -1 when the windows on the screen named by the record's data ID are not
// as many.
std::pair<int, int> correlationWindowsShown()
{
    return onMain([] {
        const windowT* average = &sharedAdDialogMean();
        std::pair<int, int> n{0, 0};
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            if (!w->window() || !w->window()->isVisibleNS())
                continue;
            if (w->parentWindow() == average)
                ++n.first;
            else
                ++n.second;
        }
        if (int(windows(QStringLiteral("re:^avc0000001")).size()) != n.first + n.second)
            return std::make_pair(-1, -1);
        return n;
    });
}

} // namespace averageCorrelationJourney

JOURNEY(average_window_closed_takes_its_correlation_window_along)
{
    using namespace averageCorrelationJourney;
    const QString file = folder() + QStringLiteral("/noise.dta");
    const QString firstId =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kNoise), {file}).trimmed();
    check(firstId == QStringLiteral("avc0000001"), QStringLiteral("the file's first data ID: %1").arg(firstId));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("noise"));
    bringToFront(QStringLiteral("noise"));

    step(QStringLiteral("time correlation of the sweep"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
    waitWindow(QStringLiteral("re:^") + firstId);
    waitFor(QStringLiteral("the sweep's correlation window"),
            [] { return correlationWindowsShown() == std::make_pair(0, 1) && programIdle(); });

    // The window offers its Average count of 0: the sweep it shows.
    step(QStringLiteral("the Average button"));
    bringToFront(QStringLiteral("noise"));
    click(QStringLiteral("noise"), 44);
    waitWindow(QStringLiteral("Average"));
    waitFor(QStringLiteral("the average of the sweep shown, with its correlation window"), [] {
        return onMain([] { return sharedAdDialogMean().count == 1u; }) && correlationWindowsShown().first >= 1 &&
               programIdle();
    });
    const auto made = correlationWindowsShown();
    step(QStringLiteral("correlation windows of the Average window: %1, of the sweep: %2").arg(made.first).arg(made.second));
    check(made == std::make_pair(1, 1), QStringLiteral("one correlation window below each window"));

    step(QStringLiteral("the Average window closed"));
    bringToFront(QStringLiteral("Average"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("Average"));
    waitFor(QStringLiteral("the Average window emptied"), [] {
        return onMain([] { return sharedAdDialogMean().count == 0u; }) && programIdle();
    });
    const auto closed = correlationWindowsShown();
    step(QStringLiteral("after the close: of the Average window %1, of the sweep %2").arg(closed.first).arg(closed.second));
    check(closed == std::make_pair(0, 1), QStringLiteral("the Average window's correlation window went with it"));

    step(QStringLiteral("the Average button pressed again"));
    bringToFront(QStringLiteral("noise"));
    click(QStringLiteral("noise"), 44);
    waitWindow(QStringLiteral("Average"));
    waitFor(QStringLiteral("the new average, with its correlation window"), [] {
        return onMain([] { return sharedAdDialogMean().count == 1u; }) && correlationWindowsShown().first >= 1 &&
               programIdle();
    });
    const auto again = correlationWindowsShown();
    step(QStringLiteral("with the new average: of the Average window %1, of the sweep %2").arg(again.first).arg(again.second));
    check(again == std::make_pair(1, 1), QStringLiteral("one correlation window below the Average window, not two"));
    quit();
}

} // namespace qvj_journeysAverageWindowCorrelation
