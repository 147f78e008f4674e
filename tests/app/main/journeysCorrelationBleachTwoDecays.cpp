// An A/D recording of 200,000 samples at 0.02 ms that fades by two decays of 0.2 s and 1.5 s
// (100 + 600 e^(-t/0.2 s) + 300 e^(-t/1.5 s) counts, whole counts without noise, written by
// numpy), correlated through A/D Option › time correlation and then with the window's "bleach
// correction" ticked. The correction's fit holds to the decays the record was made of: its
// fitter stopped at 0.275 s and -179 s, with a curve up to 14 % off, and called that a success.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "fcs/CorrelationScanningFCS.h"
#include "fcs/view/CorrelationWindow.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationBleachTwoDecays {

namespace bleachTwoDecays {

constexpr const char* kFadingRecord = R"PY(
import sys, numpy
n, dt = 200000, 0.02e-3
t = numpy.arange(n) * dt
counts = numpy.rint(100 + 600 * numpy.exp(-t / 0.2) + 300 * numpy.exp(-t / 1.5)).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'btd0000001', dt) + counts.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(n)
)PY";

// The bleach fit of the first curve of the window of `id`: whether one is stored, p0 … p4 and
// the two decay times in seconds.
struct BleachState {
    bool fitted = false;
    double p[7] = {};
};

BleachState bleachState(const QString& id)
{
    return onMain([id] {
        BleachState s;
        if (const qv::corr::FcsUnit* u = firstCorrelationCurve(id)) {
            s.fitted = u->fit.bleachFitted != 0;
            for (int j = 0; j < 7; ++j)
                s.p[j] = u->fit.bleach[j];
        }
        return s;
    });
}

} // namespace bleachTwoDecays

JOURNEY(correlation_bleach_correction_fits_the_two_decays_of_a_fading_record)
{
    using namespace bleachTwoDecays;
    const QString file = folder() + QStringLiteral("/fading.dta");
    const QString written = python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kFadingRecord), {file}).trimmed();
    check(written == QStringLiteral("200000"), QStringLiteral("numpy wrote the recording (%1)").arg(written));
    journeySteps::startAndCorrelateAdRecord(file, QStringLiteral("re:^fading"));
    const QString id = QStringLiteral("btd0000001");
    const QString correlation = QStringLiteral("re:^") + id;
    waitWindow(correlation);
    waitFor(QStringLiteral("the record correlated"), [id] { return firstCorrelationCurve(id) && programIdle(); });

    step(QStringLiteral("bleach correction ticked"));
    setChecked(correlation, int(qv::CorrelationScanningFCS::kTagBleachCorrection), true);
    waitFor(QStringLiteral("the bleach fit stored"), [id] { return bleachState(id).fitted && programIdle(); }, 300000);
    const BleachState s = bleachState(id);
    const QString fit = QStringLiteral("%1 + %2 e^(-t/%3 s) + %4 e^(-t/%5 s)")
                            .arg(s.p[0]).arg(s.p[1]).arg(s.p[5]).arg(s.p[3]).arg(s.p[6]);
    check(std::fabs(s.p[5] - 0.2) < 0.2e-3 * 2 && std::fabs(s.p[6] - 1.5) < 1.5e-3 * 2,
          QStringLiteral("the decay times are 0.2 s and 1.5 s (%1)").arg(fit));
    check(std::fabs(s.p[0] - 100) < 2 && std::fabs(s.p[1] - 600) < 2 && std::fabs(s.p[3] - 300) < 2,
          QStringLiteral("the offset and amplitudes are 100, 600 and 300 counts (%1)").arg(fit));
    quit();
}

} // namespace qvj_journeysCorrelationBleachTwoDecays
