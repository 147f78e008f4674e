// The MultiSweep window closed with File > Close is emptied: the multi sweep button pressed again
// opens it with the one sweep handed over now, drawn once (it kept the sweeps of before and stayed
// hidden, since handing a sweep to an overlay that holds groups does not show the window).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialogPlus.h"

#include <QImage>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysOverlayWindowClosed {

namespace overlayClosedJourney {

// One packet of 400 samples 0.1 ms apart, flat at +10000 counts.
constexpr const char* kOneLevel = R"PY(
import sys, struct
import numpy as np
n = 400
with open(sys.argv[1], 'wb') as f:
    h = header(n, b'cls0000001', 0.1e-3)
    f.write(h + np.full(n, 10000, '<i2').tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

struct Drawn {
    int height = 0;
    std::vector<int> runs;
};

// The red runs of the MultiSweep window's sweep view in its middle column.
Drawn multiSweepRuns()
{
    return onMain([] {
        Drawn d;
        const QImage picture = journeySteps::adSweepPicture(QStringLiteral("MultiSweep"));
        if (picture.isNull())
            return d;
        d.height = picture.height();
        d.runs = journeySteps::traceRedRuns(picture, picture.width() / 2);
        return d;
    });
}

int64_t overlayGroups()
{
    return onMain([] { return sharedAdDialogMultiSweep().groups.count(); });
}

} // namespace overlayClosedJourney

JOURNEY(overlay_window_closed_starts_again_from_the_next_sweep)
{
    using namespace overlayClosedJourney;
    const QString file = folder() + QStringLiteral("/closedoverlay.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kOneLevel), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("closedoverlay"));
    bringToFront(QStringLiteral("closedoverlay"));

    step(QStringLiteral("the multi sweep button"));
    click(QStringLiteral("closedoverlay"), AdDialog::kTagMultiSweep);
    waitWindow(QStringLiteral("MultiSweep"));
    waitFor(QStringLiteral("one group in the MultiSweep window"), [] { return overlayGroups() == 1 && programIdle(); });

    step(QStringLiteral("the MultiSweep window closed"));
    bringToFront(QStringLiteral("MultiSweep"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("MultiSweep"));
    waitFor(QStringLiteral("the MultiSweep window emptied"), [] { return overlayGroups() == 0 && programIdle(); });

    step(QStringLiteral("the multi sweep button pressed again"));
    bringToFront(QStringLiteral("closedoverlay"));
    click(QStringLiteral("closedoverlay"), AdDialog::kTagMultiSweep);
    waitWindow(QStringLiteral("MultiSweep"));
    waitFor(QStringLiteral("the new overlay of one group"), [] { return overlayGroups() == 1 && programIdle(); });
    Drawn drawn;
    waitFor(QStringLiteral("its trace drawn"), [&drawn] {
        drawn = multiSweepRuns();
        return !drawn.runs.empty() && programIdle();
    });
    step(QStringLiteral("red runs at %1 rows of %2").arg(drawn.runs.size()).arg(drawn.height));
    check(drawn.runs.size() == 1, QStringLiteral("the sweep is drawn once"));
    // The channel shows -32767 .. 32767 counts over the view's height: +10000 lies 10000 / 32767
    // of the half height above the middle.
    const double expected = drawn.height / 2.0 * (1.0 - 10000.0 / 32767.0);
    check(std::fabs(drawn.runs[0] - expected) <= 0.05 * drawn.height,
          QStringLiteral("the trace at row %1, +10000 counts at %2").arg(drawn.runs[0]).arg(expected));
    quit();
}

} // namespace qvj_journeysOverlayWindowClosed
