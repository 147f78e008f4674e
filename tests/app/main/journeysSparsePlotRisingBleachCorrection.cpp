// The bleach correction of a stored-pixel (sparse) image's pixel plot, on traces that rise:
// numpy writes an image whose first pixel rises exponentially and whose second rises in a
// straight line, File › Open brings its plot's correlation window, and "bleach correction"
// ticked there fits each pixel's trend and divides it out. The fits follow numpy's traces and
// the curves at the first lag fall to a small part of what the rise alone correlated (a fit of
// growing terms used to be dropped, and the rising traces stayed as they were).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySparseBleach.h"

#include "fcs/scanningFcs.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysSparsePlotRisingBleachCorrection {

namespace {

// Two pixels over 2000 frames 1 ms apart: 100 + 50 e^(k/1000) and 100 + 0.05 k. Prints the two
// traces at frames 500, 1000 and 1500, as written (float pixels).
constexpr const char* kRisingImage = R"PY(
import sys, numpy
F = 2000
k = numpy.arange(F, dtype=numpy.float64)
data = numpy.stack([100.0 + 50.0 * numpy.exp(k / 1000.0), 100.0 + 0.05 * k], axis=1)
write_sparse_packet(sys.argv[1], data, numpy.arange(F), b'rising1', b'rising traces')
shown = data.astype('<f4')
print(' '.join(repr(float(shown[f, p])) for p in range(2) for f in (500, 1000, 1500)))
)PY";

} // namespace

JOURNEY(sparse_plot_bleach_correction_divides_out_a_rising_trend)
{
    const journeySparseBleach::Run run =
        journeySparseBleach::run(kRisingImage, QStringLiteral("rising.dts"), 6, QStringLiteral("rising"), QStringLiteral("rising1"));
    const std::vector<double>& truth = run.printed;
    const std::vector<double>& uncorrected = run.uncorrected;
    const std::vector<qv::scanfcs::BleachFit>& fits = run.fits;
    const int frames[] = {500, 1000, 1500};
    for (size_t p = 0; p < 2; ++p) {
        const qv::scanfcs::BleachFit& f = fits[p];
        check(f.valid, QStringLiteral("pixel %1's rise is fitted").arg(p + 1));
        for (size_t i = 0; i < 3; ++i) {
            const double x = frames[i];
            const double fit = f.a + f.b * std::exp(f.c * x) + f.d * std::exp(f.e * x);
            const double want = truth[p * 3 + i];
            check(std::abs(fit - want) <= 0.05 * want,
                  QStringLiteral("pixel %1's fit at frame %2 is %3, numpy's trace %4").arg(p + 1).arg(frames[i]).arg(fit).arg(want));
        }
    }
    const std::vector<double> corrected = journeySparseBleach::firstLagValues();
    check(corrected.size() == 2, QStringLiteral("both curves computed again"));
    for (size_t p = 0; p < 2; ++p)
        check(std::abs(corrected[p]) < 0.1 * uncorrected[p],
              QStringLiteral("pixel %1's curve at the first lag falls from %2 to %3")
                  .arg(p + 1)
                  .arg(uncorrected[p])
                  .arg(corrected[p]));
    quit();
}

} // namespace qvj_journeysSparsePlotRisingBleachCorrection
