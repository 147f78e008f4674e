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
    // The cell and spot of writeSpotRecoveryMovie; D = 8 pixels^2/s for the mobile 70 %, 56 frames
    // 0.5 s apart.
    const double dPx = 8, immobile = 0.3;
    const QString movie = folder() + QStringLiteral("/immobile.tif");
    journeyMovie::writeSpotRecoveryMovie(movie, dPx, immobile, 56, 0.5, 11);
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
    const double fitted = journeyMovie::frapRowDiffusion(log);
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
