// FRAP analysis of a movie as recorded, frames before the bleach included: true diffusion in a
// closed cell after a circular bleach, made by numpy with the exact cosine-series solution and
// Poisson noise, written by tifffile as an ImageJ stack with its frame interval; the user opens
// it, draws the two ROIs and runs Analyze > FRAP analysis as offered, with no 'before' image.
// The analysis must find the bleach, give no acquisition bleaching, and give back the diffusion
// coefficient the movie was made with. Line FRAP the same way: a line recovery of known D and
// immobile fraction through Analyze > line FRAP analysis, its dialog answered as offered.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"

#include <cmath>

using namespace journey;

using namespace journeyMovie;

namespace qvj_journeysFrapTruth {

JOURNEY(frap_of_a_recorded_movie_finds_the_bleach_and_the_diffusion)
{
    // The cell: 128 x 128 pixels at x < 128 of a 160 x 128 frame, 1000 counts above an offset of
    // 100; the strip right of it holds the offset only. The spot: radius 10 pixels at (64, 64),
    // bleached to 40 %, half a frame interval before frame 4. D = 8 pixels^2/s, frames 1 s apart.
    const double dPx = 8;
    const QString movie = folder() + QStringLiteral("/recovery.tif");
    writeSpotRecoveryMovie(movie, dPx, 0, 28, 1.0, 7);
    openMovie(movie, QStringLiteral("recovery.tif"), 28);
    // Roi1 around the spot and its surroundings, Roi2 on the strip of offset only.
    drawMovieRoi(QStringLiteral("recovery.tif"), 28, 0, 39, 39, 89, 89);
    drawMovieRoi(QStringLiteral("recovery.tif"), 28, 1, 136, 16, 152, 40);

    bringToFront(QStringLiteral("recovery.tif"));
    QString alert;
    const QString log = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), false, &alert);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    step(QStringLiteral("the Log: ") + log);
    check(log.contains(QStringLiteral("bleach between frames 3 and 4")), QStringLiteral("the bleach found before frame 4"));
    check(log.contains(QStringLiteral("acquisition bleaching: none")), QStringLiteral("no bleaching by the acquisition"));
    check(!log.contains(QStringLiteral("frame interval of the image is not known")),
          QStringLiteral("the ImageJ frame interval is the movie's"));

    // D x nsub x cell^2 / interval from the row is the coefficient in pixels^2 a second.
    QString tau;
    const double fitted = frapRowDiffusion(log, &tau);
    check(tau == QStringLiteral("none"), QStringLiteral("the row's bleach tau: ") + tau);
    check(std::isfinite(fitted) && std::abs(fitted - dPx) < 0.15 * dPx,
          QStringLiteral("the fitted D, %1 pixels^2/s, is the movie's %2 within 15 %").arg(fitted).arg(dPx));
    waitWindow(QStringLiteral("fit"));
    quit();
}

JOURNEY(line_frap_of_a_recorded_line_recovery_finds_its_diffusion_and_immobile_fraction)
{
    // Every row the same line: a closed segment x < 128 of a 160 x 32 frame, 4000 counts above
    // an offset of 100, bleached to 40 % at x = 64 with a Gaussian profile (sigma 3 pixels) half a
    // frame interval before frame 3; 20 % of the molecules do not move, the rest diffuse with
    // D = 2 pixels^2/s (the exact cosine series of the closed segment). 32 frames 0.5 s apart.
    const double dPx = 2, immobile = 0.2;
    const QString movie = folder() + QStringLiteral("/line.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "from scipy.fft import dct, idct\n"
                          "d, c = float(sys.argv[2]), float(sys.argv[3])\n"
                          "n = 128\n"
                          "x = numpy.arange(n) + 0.5\n"
                          "start = 1 - 0.6 * numpy.exp(-0.5 * ((x - 64) / 3.0) ** 2)\n"
                          "a = dct(start, type=2, norm='ortho')\n"
                          "lam = (numpy.pi * numpy.arange(n) / n) ** 2\n"
                          "rng = numpy.random.default_rng(5)\n"
                          "frames = []\n"
                          "for f in range(32):\n"
                          "    if f < 2:\n"
                          "        line = numpy.ones(n)\n"
                          "    else:\n"
                          "        line = (1 - c) * idct(a * numpy.exp(-d * lam * ((f - 2 + 0.5) * 0.5)), type=2, norm='ortho') + c * start\n"
                          "    frame = numpy.full((32, 160), 100.0)\n"
                          "    frame[:, :n] += 4000 * line\n"
                          "    frames.append(rng.poisson(frame))\n"
                          "tifffile.imwrite(sys.argv[1], numpy.array(frames).astype(numpy.uint16), imagej=True,\n"
                          "                 metadata={'axes': 'TYX', 'finterval': 0.5})\n"),
           {movie, QString::number(dPx), QString::number(immobile)});
    openMovie(movie, QStringLiteral("line.tif"), 32);
    // Roi1 across the line around the bleach, Roi2 on the offset (the background).
    drawMovieRoi(QStringLiteral("line.tif"), 32, 0, 48, 4, 80, 28);
    drawMovieRoi(QStringLiteral("line.tif"), 32, 1, 136, 4, 152, 28);

    bringToFront(QStringLiteral("line.tif"));
    QString alert;
    const QString added = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), true, &alert);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    step(QStringLiteral("the Log: ") + added);
    check(!added.contains(QStringLiteral("frame interval of the image is not known")),
          QStringLiteral("the ImageJ frame interval is the movie's"));
    const QStringList row = journeySteps::lineFrapResultRow(added);
    check(row.size() == 13, QStringLiteral("the result row's 13 columns"));
    const double fitted = row.value(2).toDouble(), fraction = row.value(4).toDouble();
    check(std::abs(fitted - dPx) < 0.15 * dPx,
          QStringLiteral("the fitted D, %1 pixels^2/s, is the movie's %2 within 15 %").arg(fitted).arg(dPx));
    check(std::abs(fraction - immobile) < 0.05,
          QStringLiteral("the immobile fraction, %1, is the movie's %2 within 0.05").arg(fraction).arg(immobile));
    check(row.value(5).toDouble() == 0, QStringLiteral("no bleaching by the acquisition: ") + row.value(5));
    waitWindow(QStringLiteral("re:^fit result\\("));
    quit();
}

} // namespace qvj_journeysFrapTruth
