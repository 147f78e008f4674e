// A sweep whose data ID writes its counter with spaces before the digits ("sweep  101", as an ID
// taken from a name such as "Image 123" is written) is numbered by those digits: the A/D window
// of a file holding that one sweep shows sweep 101 of 101 in its sweep box. (Such a counter read
// as 0, and the box showed sweep 1 of 2, a sweep the file does not hold.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QSpinBox>

using namespace journey;

namespace qvj_journeysAdSweepSpacedCounter {

namespace sweepSpacedCounter {

// One sweep of 100 flat samples (header() of the journeys' A/D files), data ID "sweep  101".
constexpr const char* kSpacedSweep = R"PY(
import sys, struct
n = 100
with open(sys.argv[1], 'wb') as f:
    f.write(header(n, b'sweep  101') + bytes(2 * n) + struct.pack('<I', 692 + 2 * n + 4))
)PY";

} // namespace sweepSpacedCounter

using namespace sweepSpacedCounter;

JOURNEY(ad_sweep_id_with_a_spaced_counter_shows_its_number)
{
    const QString file = folder() + QStringLiteral("/spaced.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kSpacedSweep), {file});
    const QString title = QStringLiteral("re:^spaced");
    journeySteps::startAndOpenInFront(file, title);
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    waitFor(QStringLiteral("the window on the sweep, the program idle"), [ad] {
        return onMain([ad] { return ad->databuf_valid && ad->dataIDString() == QStringLiteral("sweep  101"); }) &&
               programIdle();
    });
    struct Shown {
        bool found = false;
        int value = -1, maximum = -1;
    };
    const Shown box = onMain([ad] {
        Shown shown;
        if (auto* spin = qobject_cast<QSpinBox*>(ad->viewWithTag(AdDialog::kTagSweep))) {
            shown.found = true;
            shown.value = spin->value();
            shown.maximum = spin->maximum();
        }
        return shown;
    });
    check(box.found, QStringLiteral("the window's sweep box"));
    check(box.value == 101 && box.maximum == 101,
          QStringLiteral("the sweep box shows sweep %1 of %2, not 101 of 101").arg(box.value).arg(box.maximum));
    quit();
}

} // namespace qvj_journeysAdSweepSpacedCounter
