// Two sweeps handed to the MultiSweep window with the multi sweep button of their record browser
// window: the overlay draws both traces, one above the other where their counts put them (it
// drew none, having no samples of its own).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ui/SlideTextEditNS.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysOverlayWindowTraces {

namespace {

// Two packets of 400 samples 0.1 ms apart, flat at +10000 and at -10000 counts.
constexpr const char* kTwoLevels = R"PY(
import sys, struct
import numpy as np
n = 400
with open(sys.argv[1], 'wb') as f:
    for k, level in enumerate((10000, -10000)):
        h = header(n, b'ovl000000%d' % (k + 1), 0.1e-3)
        x = np.full(n, level, '<i2')
        f.write(h + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

} // namespace

JOURNEY(overlay_window_draws_each_handed_sweep)
{
    const QString file = folder() + QStringLiteral("/overlay.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoLevels), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("overlay"));
    bringToFront(QStringLiteral("overlay"));

    step(QStringLiteral("two sweeps typed into the multi sweep count"));
    doubleClick(QStringLiteral("overlay"), AdDialog::kTagMultiSweepCount);
    waitFor(QStringLiteral("the count field taking typing"), [] {
        auto* c = qobject_cast<SlideTextEditNS*>(control(QStringLiteral("overlay"), AdDialog::kTagMultiSweepCount));
        return c && c->typingMode();
    });
    type(QStringLiteral("overlay"), AdDialog::kTagMultiSweepCount, QStringLiteral("2"));
    key(QStringLiteral("overlay"), Qt::Key_Tab);
    waitFor(QStringLiteral("the window's multi sweep count of 2"), [] {
        return onMain([] {
            AdDialog* w = AdOptionMenu::currentAdWindow();
            return w && w->multiSweepCount == 2;
        });
    });
    step(QStringLiteral("the multi sweep button"));
    click(QStringLiteral("overlay"), AdDialog::kTagMultiSweep);
    waitWindow(QStringLiteral("MultiSweep"));
    waitFor(QStringLiteral("two groups in the MultiSweep window"),
            [] { return onMain([] { return sharedAdDialogMultiSweep().groups.count() == 2; }); });

    struct Found {
        int height = 0;
        std::vector<int> runs;
    };
    Found found;
    waitFor(QStringLiteral("both traces drawn"), [&found] {
        found = onMain([] {
            Found f;
            const QImage picture = journeySteps::adSweepPicture(QStringLiteral("MultiSweep"));
            if (picture.isNull())
                return f;
            f.height = picture.height();
            f.runs = journeySteps::traceRedRuns(picture, picture.width() / 2);
            return f;
        });
        return found.runs.size() == 2;
    });
    // The channel shows -32767 .. 32767 counts over the view's height: +10000 and -10000 lie
    // at the same distance above and below its middle.
    const double middle = found.height / 2.0;
    const double above = middle - found.runs[0], below = found.runs[1] - middle;
    step(QStringLiteral("red traces at rows %1 and %2 of %3").arg(found.runs[0]).arg(found.runs[1]).arg(found.height));
    check(above > 0.1 * found.height && below > 0.1 * found.height,
          QStringLiteral("one trace above the middle, one below"));
    check(std::fabs(above - below) <= 0.05 * found.height, QStringLiteral("both as far from the middle"));
    quit();
}

} // namespace qvj_journeysOverlayWindowTraces
