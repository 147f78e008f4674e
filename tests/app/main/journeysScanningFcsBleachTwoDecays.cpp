// An A/D recording of 200,000 samples at 0.02 ms that fades by two decays of 0.2 s and 1.5 s
// (100 + 600 e^(-t/0.2 s) + 300 e^(-t/1.5 s) counts, whole counts without noise, written by
// numpy), correlated through A/D Option › time correlation as scanning FCS of 4000 lines typed
// (lines of 1 ms), then with the window's "bleach correction" ticked. With lines of 1 ms the
// correction fits a running mean over a tenth of the lines, whose decays keep their rates but
// have larger amplitudes; those were stored and divided out as they came (the fast one 18 % too
// large). The stored decay times and the shares of the offset and the two decays in the fit's
// start hold to the record's.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "fcs/CorrelationScanningFCS.h"
#include "fcs/view/CorrelationWindow.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysScanningFcsBleachTwoDecays {

namespace scanningBleachTwoDecays {

constexpr const char* kFadingRecord = R"PY(
import sys, numpy
n, dt = 200000, 0.02e-3
t = numpy.arange(n) * dt
counts = numpy.rint(100 + 600 * numpy.exp(-t / 0.2) + 300 * numpy.exp(-t / 1.5)).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'sbd0000001', dt) + counts.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(n)
)PY";

// The first curve of the window of `id`: its first lag (ms), whether a bleach fit is stored,
// p0 … p4 and the two decay times in seconds.
struct CurveState {
    double firstLag = 0;
    bool fitted = false;
    double p[7] = {};
};

CurveState curveState(const QString& id)
{
    return onMain([id] {
        CurveState s;
        if (const qv::corr::FcsUnit* u = firstCorrelationCurve(id)) {
            s.firstLag = u->tau.empty() ? 0 : u->tau.front();
            s.fitted = u->fit.bleachFitted != 0;
            for (int j = 0; j < 7; ++j)
                s.p[j] = u->fit.bleach[j];
        }
        return s;
    });
}

} // namespace scanningBleachTwoDecays

JOURNEY(scanning_fcs_bleach_correction_fits_the_two_decays_of_lines_of_1_ms)
{
    using namespace scanningBleachTwoDecays;
    const QString file = folder() + QStringLiteral("/fading.dta");
    const QString written = python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kFadingRecord), {file}).trimmed();
    check(written == QStringLiteral("200000"), QStringLiteral("numpy wrote the recording (%1)").arg(written));
    journeySteps::startAndCorrelateAdRecord(file, QStringLiteral("re:^fading"));
    const QString id = QStringLiteral("sbd0000001");
    const QString correlation = QStringLiteral("re:^") + id;
    waitWindow(correlation);
    waitFor(QStringLiteral("the record correlated"), [id] { return firstCorrelationCurve(id) && programIdle(); });

    step(QStringLiteral("scanning FCS of 4000 lines"));
    waitFor(QStringLiteral("the scanning-FCS box"), [correlation] { return control(correlation, 1047) != nullptr; });
    type(correlation, 1048, QStringLiteral("4000"));
    key(correlation, Qt::Key_Return);
    setChecked(correlation, 1047, true);
    waitFor(QStringLiteral("the lines of 1 ms correlated"),
            [id] { return std::fabs(curveState(id).firstLag - 1.0) < 1e-9 && programIdle(); }, 120000);

    step(QStringLiteral("bleach correction ticked"));
    setChecked(correlation, int(qv::CorrelationScanningFCS::kTagBleachCorrection), true);
    waitFor(QStringLiteral("the bleach fit stored"), [id] { return curveState(id).fitted && programIdle(); }, 300000);
    const CurveState s = curveState(id);
    const QString fit = QStringLiteral("%1 + %2 e^(-t/%3 s) + %4 e^(-t/%5 s)")
                            .arg(s.p[0]).arg(s.p[1]).arg(s.p[5]).arg(s.p[3]).arg(s.p[6]);
    step(QStringLiteral("the bleach fit ") + fit);
    check(std::fabs(s.p[5] - 0.2) < 0.2e-3 * 2 && std::fabs(s.p[6] - 1.5) < 1.5e-3 * 2,
          QStringLiteral("the decay times are 0.2 s and 1.5 s (%1)").arg(fit));
    // A line's count sums a window of its samples, so the fit holds the record's levels times
    // the window's width, from the window of the first line on (after the line offset, about
    // 1 ms into the record, where the fast decay has fallen by half a percent): the shares at
    // its start are the record's 0.1, 0.6 and 0.3.
    const double start = s.p[0] + s.p[1] + s.p[3];
    check(start > 0 && std::fabs(s.p[0] / start - 0.1) < 0.006 && std::fabs(s.p[1] / start - 0.6) < 0.006 &&
              std::fabs(s.p[3] / start - 0.3) < 0.006,
          QStringLiteral("the offset and the decays hold 0.1, 0.6 and 0.3 of the fit's start (%1)").arg(fit));
    quit();
}

} // namespace qvj_journeysScanningFcsBleachTwoDecays
