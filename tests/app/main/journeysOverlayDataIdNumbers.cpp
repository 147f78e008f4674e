// Two sweeps with short data IDs whose numbers carry a letter ("12-3a", "12-4b") handed to the
// MultiSweep window with the multi sweep button: the overlay's data ID spans their numbers, 12 to
// 4, as the integers each part begins with (the second read as 0, giving "12-0").
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ui/SlideTextEditNS.h"

using namespace journey;

namespace qvj_journeysOverlayDataIdNumbers {

namespace overlayIdJourney {

// Two packets of 200 samples 0.1 ms apart with the data IDs 12-3a and 12-4b. Prints the span the
// IDs name: the integer before the first one's dash, then the one after the last one's dash.
constexpr const char* kLetteredIds = R"PY(
import sys, struct, re
import numpy as np
n = 200
ids = (b'12-3a', b'12-4b')
with open(sys.argv[1], 'wb') as f:
    for k, id in enumerate(ids):
        h = header(n, id.ljust(10, b'\0'), 0.1e-3)
        f.write(h + np.full(n, 1000 * (k + 1), '<i2').tobytes() + struct.pack('<I', 692 + 2 * n + 4))
first = int(re.match(rb'\s*[-+]?\d+', ids[0].split(b'-', 1)[0]).group())
last = int(re.match(rb'\s*[-+]?\d+', ids[-1].split(b'-', 1)[1]).group())
print('%d-%d' % (first, last))
)PY";

} // namespace overlayIdJourney

JOURNEY(overlay_data_id_spans_the_numbers_of_lettered_sweep_ids)
{
    using namespace overlayIdJourney;
    const QString file = folder() + QStringLiteral("/lettered.dta");
    const QString span = python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kLetteredIds), {file}).trimmed();
    check(span == QStringLiteral("12-4"), QStringLiteral("Python reads the span %1").arg(span));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("lettered"));
    bringToFront(QStringLiteral("lettered"));

    step(QStringLiteral("two sweeps typed into the multi sweep count"));
    doubleClick(QStringLiteral("lettered"), AdDialog::kTagMultiSweepCount);
    waitFor(QStringLiteral("the count field taking typing"), [] {
        auto* c = qobject_cast<SlideTextEditNS*>(control(QStringLiteral("lettered"), AdDialog::kTagMultiSweepCount));
        return c && c->typingMode();
    });
    type(QStringLiteral("lettered"), AdDialog::kTagMultiSweepCount, QStringLiteral("2"));
    key(QStringLiteral("lettered"), Qt::Key_Tab);
    waitFor(QStringLiteral("the window's multi sweep count of 2"), [] {
        return onMain([] {
            AdDialog* w = AdOptionMenu::currentAdWindow();
            return w && w->multiSweepCount == 2;
        });
    });
    step(QStringLiteral("the multi sweep button"));
    click(QStringLiteral("lettered"), AdDialog::kTagMultiSweep);
    waitWindow(QStringLiteral("MultiSweep"));
    waitFor(QStringLiteral("two groups in the MultiSweep window"), [] {
        return onMain([] { return sharedAdDialogMultiSweep().groups.count() == 2; }) && programIdle();
    });
    const QString id = onMain([] { return sharedAdDialogMultiSweep().dataIDString(); });
    step(QStringLiteral("the MultiSweep window's data ID: %1").arg(id));
    check(id == span, QStringLiteral("the overlay's data ID is the span %1").arg(span));
    quit();
}

} // namespace qvj_journeysOverlayDataIdNumbers
