// Line FRAP of a noisy recovery with a known truth: a strip written by tifffile, 12 frames 0.5 s
// apart, a line bleached in frame 2 into a Gaussian dip of 60 % (width² 9); a quarter of the
// molecules is immobile and keeps the bleached dip, the rest spreads it as w² = 9 + 4 · 2 · t
// (D = 2 pix²/s, t in s after the bleach); every pixel carries Gaussian noise (seeded). Analysed
// with the "both sides use raw wo prebleach correction" boundary, and with the boundary the
// dialog offers, the Log's D and immobile fraction must hold to the truth, within twice their
// spread over noise seeds.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include <cmath>
#include <functional>

using namespace journey;
using namespace journeyMovie;

namespace qvj_journeysLineFrapNoisyStart {

// The noisy strip written into the journey's folder and opened, Roi1 drawn around the bleached
// line; the Log's result row after the analysis run as offered, with `choose` setting the dialog.
QStringList noisyRecoveryResult(double noise, const std::function<void(const QString&)>& choose)
{
    const QString path = folder() + QStringLiteral("/noisy.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "k, y, x = numpy.mgrid[0:12, 0:32, 0:64].astype(float)\n"
                          "t = numpy.maximum(k - 2, 0) * 0.5\n"
                          "w2 = 9.0 + 4 * 2.0 * t\n"
                          "g = lambda s2: 0.6 * numpy.sqrt(9.0 / s2) * numpy.exp(-(x + 0.5 - 32) ** 2 / s2)\n"
                          "dip = numpy.where(k >= 2, 0.25 * g(9.0) + 0.75 * g(w2), 0)\n"
                          "noise = numpy.random.default_rng(7).normal(0, float(sys.argv[2]), k.shape)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.rint(1000 * (1 - dip) + noise).astype(numpy.uint16),\n"
                          "                 imagej=True, metadata={'axes': 'TYX', 'finterval': 0.5})\n"),
           {path, QString::number(noise)});
    const QString title = QStringLiteral("noisy.tif");
    openMovie(path, title, 12);
    // Roi1 across the strip around the bleached line, 16 rows high.
    drawMovieRoi(title, 12, 0, 8, 8, 56, 24);
    bringToFront(title);
    QString alert;
    const QString added = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), true, &alert, choose);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    step(QStringLiteral("the Log: ") + added);
    const QStringList row = journeySteps::lineFrapResultRow(added);
    check(row.size() == 13, QStringLiteral("the result row's 13 columns"));
    return row;
}

JOURNEY(line_frap_of_a_noisy_recovery_gives_its_diffusion_and_immobile_fraction)
{
    const QString method = QStringLiteral("both sides use raw wo prebleach correction");
    const QStringList row = noisyRecoveryResult(24, [method](const QString& dialog) {
        journeySteps::choosePopUpItemByKeys(dialog, 16, method);
    });
    check(row.value(1) == method, QStringLiteral("the row names the boundary chosen: ") + row.value(1));
    const double d = row.value(2).toDouble(), immobile = row.value(4).toDouble();
    check(std::abs(d - 2) < 0.07 * 2, QStringLiteral("D %1 pix^2/s, the dip spreads with 2").arg(d));
    check(std::abs(immobile - 0.25) < 0.035, QStringLiteral("immobile fraction %1, a quarter is immobile").arg(immobile));
    quit();
}

// The boundary the dialog offers corrects by the pre-bleach line, the model's room for the mobile
// molecules along the line. Its pixel noise, taken as it was measured, acted as barriers to the
// diffusion: D 2.31 and an immobile fraction of 0.280 here, at a noise SD of 48. The tolerances
// are the bias of the results over seeds 1 .. 7 (D 1.93, 0.243) plus twice their spread.
JOURNEY(line_frap_of_a_noisy_recovery_with_the_offered_boundary_gives_its_diffusion_and_immobile_fraction)
{
    const QStringList row = noisyRecoveryResult(48, {});
    check(row.value(1) == QStringLiteral("both sides use raw w/ prebleach correction"),
          QStringLiteral("the row names the boundary offered: ") + row.value(1));
    const double d = row.value(2).toDouble(), immobile = row.value(4).toDouble();
    check(std::abs(d - 2) < 0.12 * 2, QStringLiteral("D %1 pix^2/s, the dip spreads with 2").arg(d));
    check(std::abs(immobile - 0.25) < 0.02, QStringLiteral("immobile fraction %1, a quarter is immobile").arg(immobile));
    quit();
}

} // namespace qvj_journeysLineFrapNoisyStart
