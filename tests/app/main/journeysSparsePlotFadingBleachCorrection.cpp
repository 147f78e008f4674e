// The bleach correction of a stored-pixel (sparse) image's pixel plot, on traces that fade as two
// decays over an offset: numpy writes an image of 2000 frames 1 ms apart, File › Open brings its
// plot's correlation window, and "bleach correction" ticked there fits each pixel's fading. The
// correction fits a running mean over a tenth of the frames, whose decays have their own rates
// but larger amplitudes; those were stored and divided out as they came (the first pixel's curve
// 11 % above numpy's trace at the first frame, the second's 71 %). The fits now follow numpy's
// traces and decay times, and the corrected curves are flat.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySparseBleach.h"

#include "fcs/scanningFcs.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysSparsePlotFadingBleachCorrection {

namespace {

constexpr int kShownFrames[] = {0, 50, 200, 1000};

// Two pixels over 2000 frames 1 ms apart: 100 + 600 e^(-k/100) + 300 e^(-k/750), and a fast term
// larger still, 50 + 900 e^(-k/50) + 100 e^(-k/500). Prints each pixel's two decay times in
// seconds and its trace at the frames shown, as written (float pixels).
constexpr const char* kFadingImage = R"PY(
import sys, numpy
F = 2000
k = numpy.arange(F, dtype=numpy.float64)
pixels = [(100.0, 600.0, 100.0, 300.0, 750.0), (50.0, 900.0, 50.0, 100.0, 500.0)]
data = numpy.stack([c + a1 * numpy.exp(-k / t1) + a2 * numpy.exp(-k / t2) for c, a1, t1, a2, t2 in pixels], axis=1)
write_sparse_packet(sys.argv[1], data, numpy.arange(F), b'fading1', b'fading traces')
shown = data.astype('<f4')
out = []
for p, (c, a1, t1, a2, t2) in enumerate(pixels):
    out += [t1 / 1000.0, t2 / 1000.0] + [float(shown[f, p]) for f in (0, 50, 200, 1000)]
print(' '.join(repr(v) for v in out))
)PY";

} // namespace

JOURNEY(sparse_plot_bleach_correction_fits_the_two_decays_of_fading_pixels)
{
    const journeySparseBleach::Run run =
        journeySparseBleach::run(kFadingImage, QStringLiteral("fading.dts"), 12, QStringLiteral("fading"), QStringLiteral("fading1"));
    const std::vector<double>& truth = run.printed;
    const std::vector<double>& uncorrected = run.uncorrected;
    const std::vector<qv::scanfcs::BleachFit>& fits = run.fits;
    for (size_t p = 0; p < 2; ++p) {
        const qv::scanfcs::BleachFit& f = fits[p];
        const double* want = truth.data() + p * 6;
        check(f.valid, QStringLiteral("pixel %1's fading is fitted").arg(p + 1));
        const double fast = std::min(f.tau1, f.tau2), slow = std::max(f.tau1, f.tau2);
        check(std::abs(fast - want[0]) <= 1e-3 * want[0] && std::abs(slow - want[1]) <= 1e-3 * want[1],
              QStringLiteral("pixel %1's decay times are %2 s and %3 s, numpy's %4 s and %5 s")
                  .arg(p + 1)
                  .arg(fast)
                  .arg(slow)
                  .arg(want[0])
                  .arg(want[1]));
        for (size_t i = 0; i < std::size(kShownFrames); ++i) {
            const double x = kShownFrames[i];
            const double fit = f.a + f.b * std::exp(f.c * x) + f.d * std::exp(f.e * x);
            const double trace = want[2 + i];
            check(std::abs(fit - trace) <= 1e-3 * trace,
                  QStringLiteral("pixel %1's fit at frame %2 is %3, numpy's trace %4").arg(p + 1).arg(x).arg(fit).arg(trace));
        }
    }
    // Divided by curves that follow them, the noise-free traces are flat and correlate to 0.
    const std::vector<double> corrected = journeySparseBleach::firstLagValues();
    check(corrected.size() == 2, QStringLiteral("both curves computed again"));
    for (size_t p = 0; p < 2; ++p)
        check(std::abs(corrected[p]) < 1e-5,
              QStringLiteral("pixel %1's curve at the first lag falls from %2 to %3")
                  .arg(p + 1)
                  .arg(uncorrected[p])
                  .arg(corrected[p]));
    quit();
}

} // namespace qvj_journeysSparsePlotFadingBleachCorrection
