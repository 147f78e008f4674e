// The bleach correction of a stored-pixel (sparse) image's pixel plot, on traces that fade as two
// decays over an offset: numpy writes an image of 2000 frames 1 ms apart, File › Open brings its
// plot's correlation window, and "bleach correction" ticked there fits each pixel's fading. The
// correction fits a running mean over a tenth of the frames, whose decays have their own rates
// but larger amplitudes; those were stored and divided out as they came (the first pixel's curve
// 11 % above numpy's trace at the first frame, the second's 71 %). The fits now follow numpy's
// traces and decay times, and the corrected curves are flat.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "fcs/scanningFcs.h"
#include "fcs/view/CorrelationUIonline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysSparsePlotFadingBleachCorrection {

namespace {

constexpr int kFadeFrames = 2000;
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

SeqImageOnDisk* fadingImage()
{
    return journeySpikeTab::lastSparseImage(kFadeFrames, 2);
}

qv::scanfcs::ScanningFcsStream* fadingStream()
{
    SparseImagePlot* p = journeySpikeTab::sparsePlotOf(fadingImage());
    return p ? &p->correlation().stream : nullptr;
}

// The first-lag value of each pixel's curve, empty while there are not two.
std::vector<double> firstLagValues()
{
    return onMain([] {
        std::vector<double> out;
        qv::scanfcs::ScanningFcsStream* s = fadingStream();
        if (!s || s->corr.points.size() != 2)
            return out;
        for (const qv::scanfcs::LagPoint& p : s->corr.points) {
            if (p.channelUnits.empty() || p.channelUnits[0].corrValues.empty() || p.channelUnits[0].sampleCount <= 0)
                return std::vector<double>{};
            out.push_back(p.channelUnits[0].corrValues[0]);
        }
        return out;
    });
}

} // namespace

JOURNEY(sparse_plot_bleach_correction_fits_the_two_decays_of_fading_pixels)
{
    const QString file = folder() + QStringLiteral("/fading.dts");
    const QStringList printed =
        python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kFadingImage), {file})
            .trimmed()
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(printed.size() == 12, QStringLiteral("numpy wrote the image, its decay times and traces (%1)").arg(printed.join(QLatin1Char(' '))));
    std::vector<double> truth;
    for (const QString& v : printed)
        truth.push_back(v.toDouble());

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image of the fading traces"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitFor(QStringLiteral("the sparse image of two pixels and 2000 frames"), [] { return onMain([] { return fadingImage() != nullptr; }); });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString corr = QStringLiteral("fading1 correlation");
    waitWindow(corr);
    waitFor(QStringLiteral("both pixels correlated"), [] { return firstLagValues().size() == 2; });
    const std::vector<double> uncorrected = firstLagValues();
    check(uncorrected[0] > 0.01 && uncorrected[1] > 0.01,
          QStringLiteral("the fading correlates uncorrected (%1, %2)").arg(uncorrected[0]).arg(uncorrected[1]));

    step(QStringLiteral("bleach correction ticked"));
    setChecked(corr, int(qv::CorrelationUIonline::kTagBleach), true);
    waitFor(QStringLiteral("the correlations computed with the correction"), [] {
        return onMain([] {
            qv::scanfcs::ScanningFcsStream* s = fadingStream();
            return s && s->bleachBoxOn && s->corr.points.size() == 2 && s->corr.points[0].channelUnits[0].sampleCount > 0;
        });
    });
    const std::vector<qv::scanfcs::BleachFit> fits = onMain([] {
        std::vector<qv::scanfcs::BleachFit> out;
        qv::scanfcs::ScanningFcsStream* s = fadingStream();
        for (size_t p = 0; s && p < s->bleachFits.size(); ++p)
            out.push_back(s->bleachFits[p].empty() ? qv::scanfcs::BleachFit{} : s->bleachFits[p][0]);
        return out;
    });
    check(fits.size() == 2, QStringLiteral("each pixel has its fit (%1)").arg(fits.size()));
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
    const std::vector<double> corrected = firstLagValues();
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
