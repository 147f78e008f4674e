// FRAP analysis of a movie whose molecules are partly immobile: true diffusion of 70 % of them in
// a closed cell after a circular bleach, the other 30 % staying as bleached, made by numpy with the
// exact cosine-series solution and Poisson noise and written by tifffile as an ImageJ stack with
// its frame interval. The user opens it, draws the two ROIs and runs Analyze > FRAP analysis as
// offered. The spot regains only the mobile share of the bleach; the analysis must still give
// back the diffusion coefficient the movie was made with (simulated as all mobile, the partial
// recovery read as a diffusion several times slower), and the mobile fraction.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include <QRegularExpression>

#include <cmath>

using namespace journey;

JOURNEY(frap_of_a_movie_with_immobile_molecules_gives_back_the_diffusion)
{
    // The cell: 128 x 128 pixels at x < 128 of a 160 x 128 frame, 1000 counts above an offset of
    // 100; the strip right of it holds the offset only. The spot: radius 10 pixels at (64, 64),
    // bleached to 40 %, half a frame interval before frame 4. D = 8 pixels^2/s for the mobile 70 %,
    // 56 frames 0.5 s apart.
    const double dPx = 8, immobile = 0.3;
    const QString movie = folder() + QStringLiteral("/immobile.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "from scipy.fft import dctn, idctn\n"
                          "d, c = float(sys.argv[2]), float(sys.argv[3])\n"
                          "n = 128\n"
                          "y, x = numpy.mgrid[0:n, 0:n] + 0.5\n"
                          "start = numpy.where((x - 64) ** 2 + (y - 64) ** 2 < 100, 400.0, 1000.0)\n"
                          "a = dctn(start, type=2, norm='ortho')\n"
                          "k = numpy.pi * numpy.arange(n) / n\n"
                          "lam = k[:, None] ** 2 + k[None, :] ** 2\n"
                          "rng = numpy.random.default_rng(11)\n"
                          "frames = []\n"
                          "for f in range(56):\n"
                          "    if f < 3:\n"
                          "        cell = numpy.full((n, n), 1000.0)\n"
                          "    else:\n"
                          "        mobile = idctn(a * numpy.exp(-d * lam * (f - 3 + 0.5) * 0.5), type=2, norm='ortho')\n"
                          "        cell = (1 - c) * mobile + c * start\n"
                          "    frame = numpy.full((n, 160), 100.0)\n"
                          "    frame[:, :n] += cell\n"
                          "    frames.append(rng.poisson(frame))\n"
                          "tifffile.imwrite(sys.argv[1], numpy.array(frames).astype(numpy.uint16), imagej=True,\n"
                          "                 metadata={'axes': 'TYX', 'finterval': 0.5})\n"),
           {movie, QString::number(dPx), QString::number(immobile)});
    journeyMovie::openMovie(movie, QStringLiteral("immobile.tif"), 56);
    // Roi1 around the spot and its surroundings, Roi2 on the strip of offset only.
    journeyMovie::drawMovieRoi(QStringLiteral("immobile.tif"), 56, 0, 39, 39, 89, 89);
    journeyMovie::drawMovieRoi(QStringLiteral("immobile.tif"), 56, 1, 136, 16, 152, 40);

    bringToFront(QStringLiteral("immobile.tif"));
    QString alert;
    const QString log = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), false, &alert);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    step(QStringLiteral("the Log: ") + log);
    check(log.contains(QStringLiteral("bleach between frames 3 and 4")), QStringLiteral("the bleach found before frame 4"));

    // D x nsub x cell^2 / interval from the row is the coefficient in pixels^2 a second.
    const qsizetype at = log.indexOf(QStringLiteral("simulated in cells of "));
    const double cell = at >= 0 ? log.mid(at + 22).section(QLatin1Char(' '), 0, 0).toDouble() : std::nan("");
    double fitted = std::nan("");
    const QStringList lines = log.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("Fit FRAP file name"))) {
            const QStringList cols = lines[i + 1].split(QLatin1Char('\t'));
            const QStringList interval = cols.value(3).split(QLatin1Char('/'));
            if (interval.size() == 2 && interval[0].trimmed().toDouble() > 0)
                fitted = cols[1].toDouble() * cell * cell * interval[1].trimmed().toDouble() /
                         interval[0].trimmed().toDouble();
        }
    step(QStringLiteral("the fitted D: %1 pixels^2/s").arg(fitted));
    check(std::isfinite(fitted) && std::abs(fitted - dPx) < 0.15 * dPx,
          QStringLiteral("the fitted D, %1 pixels^2/s, is the movie's %2 within 15 %").arg(fitted).arg(dPx));
    const QRegularExpressionMatch mobile = QRegularExpression(QStringLiteral("mobile fraction ([0-9.]+)")).match(log);
    const double fraction = mobile.hasMatch() ? mobile.captured(1).toDouble() : std::nan("");
    check(std::abs(fraction - (1 - immobile)) < 0.08,
          QStringLiteral("the mobile fraction, %1, is the movie's %2 within 0.08").arg(fraction).arg(1 - immobile));
    check(log.contains(QStringLiteral("immobile share in the simulation (staying bleached)")),
          QStringLiteral("the Log gives the immobile share the simulation kept"));
    waitWindow(QStringLiteral("fit"));
    quit();
}
