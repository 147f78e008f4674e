// The bleach correction of a stored-pixel (sparse) image's pixel plot, on traces that rise:
// numpy writes an image whose first pixel rises exponentially and whose second rises in a
// straight line, File › Open brings its plot's correlation window, and "bleach correction"
// ticked there fits each pixel's trend and divides it out. The fits follow numpy's traces and
// the curves at the first lag fall to a small part of what the rise alone correlated (a fit of
// growing terms used to be dropped, and the rising traces stayed as they were).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "fcs/scanningFcs.h"
#include "fcs/view/CorrelationUIonline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysSparsePlotRisingBleachCorrection {

namespace {

constexpr int kRiseFrames = 2000;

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

SeqImageOnDisk* risingImage()
{
    return journeySpikeTab::lastSparseImage(kRiseFrames, 2);
}

qv::scanfcs::ScanningFcsStream* risingStream()
{
    SparseImagePlot* p = journeySpikeTab::sparsePlotOf(risingImage());
    return p ? &p->correlation().stream : nullptr;
}

// The first-lag value of each pixel's curve, empty while there are not two.
std::vector<double> firstLagValues()
{
    return onMain([] {
        std::vector<double> out;
        qv::scanfcs::ScanningFcsStream* s = risingStream();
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

JOURNEY(sparse_plot_bleach_correction_divides_out_a_rising_trend)
{
    const QString file = folder() + QStringLiteral("/rising.dts");
    const QStringList printed =
        python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kRisingImage), {file})
            .trimmed()
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(printed.size() == 6, QStringLiteral("numpy wrote the image and its traces (%1)").arg(printed.join(QLatin1Char(' '))));
    std::vector<double> truth;
    for (const QString& v : printed)
        truth.push_back(v.toDouble());

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image of the rising traces"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitFor(QStringLiteral("the sparse image of two pixels and 2000 frames"), [] { return onMain([] { return risingImage() != nullptr; }); });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString corr = QStringLiteral("rising1 correlation");
    waitWindow(corr);
    waitFor(QStringLiteral("both pixels correlated"), [] { return firstLagValues().size() == 2; });
    const std::vector<double> uncorrected = firstLagValues();
    check(uncorrected[0] > 0.01 && uncorrected[1] > 0.01,
          QStringLiteral("the rises correlate uncorrected (%1, %2)").arg(uncorrected[0]).arg(uncorrected[1]));

    step(QStringLiteral("bleach correction ticked"));
    setChecked(corr, int(qv::CorrelationUIonline::kTagBleach), true);
    waitFor(QStringLiteral("the correlations computed with the correction"), [] {
        return onMain([] {
            qv::scanfcs::ScanningFcsStream* s = risingStream();
            return s && s->bleachBoxOn && s->corr.points.size() == 2 && s->corr.points[0].channelUnits[0].sampleCount > 0;
        });
    });
    const std::vector<qv::scanfcs::BleachFit> fits = onMain([] {
        std::vector<qv::scanfcs::BleachFit> out;
        qv::scanfcs::ScanningFcsStream* s = risingStream();
        for (size_t p = 0; s && p < s->bleachFits.size(); ++p)
            out.push_back(s->bleachFits[p].empty() ? qv::scanfcs::BleachFit{} : s->bleachFits[p][0]);
        return out;
    });
    check(fits.size() == 2, QStringLiteral("each pixel has its fit (%1)").arg(fits.size()));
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
    const std::vector<double> corrected = firstLagValues();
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
