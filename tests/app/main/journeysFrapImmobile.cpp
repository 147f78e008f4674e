// FRAP analysis of a movie whose molecules are partly immobile: true diffusion of 70 % of them in
// a closed cell after a circular bleach, the other 30 % staying as bleached, made by numpy with the
// exact cosine-series solution and Poisson noise and written by tifffile as an ImageJ stack with
// its frame interval (half a second, or a second as many microscopes record). The user opens it,
// draws the two ROIs and runs Analyze > FRAP analysis as offered. The spot regains only the mobile
// share of the bleach; the analysis must still give back the diffusion coefficient the movie was
// made with (simulated as all mobile, the partial recovery read as a diffusion several times
// slower), the mobile fraction and the immobile share.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include <QRegularExpression>

#include <cmath>

using namespace journey;

namespace qvj_journeysFrapImmobile {

namespace {

// The cell and spot of writeSpotRecoveryMovie, D = 8 pixels^2/s for the mobile 70 %, 56 frames
// `intervalSec` apart, through the analysis as offered; every number checked against the movie's.
void frapImmobileMovieJourney(const QString& name, double intervalSec, int seed)
{
    const double dPx = 8, immobile = 0.3;
    const QString movie = folder() + QStringLiteral("/") + name;
    journeyMovie::writeSpotRecoveryMovie(movie, dPx, immobile, 56, intervalSec, seed);
    journeyMovie::openMovie(movie, name, 56);
    // Roi1 around the spot and its surroundings, Roi2 on the strip of offset only.
    journeyMovie::drawMovieRoi(name, 56, 0, 39, 39, 89, 89);
    journeyMovie::drawMovieRoi(name, 56, 1, 136, 16, 152, 40);

    bringToFront(name);
    QString alert;
    const QString log = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), false, &alert);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    step(QStringLiteral("the Log: ") + log);
    check(log.contains(QStringLiteral("bleach between frames 3 and 4")), QStringLiteral("the bleach found before frame 4"));
    check(log.contains(QStringLiteral("%1 / ").arg(intervalSec, 0, 'f', 6)),
          QStringLiteral("the row's interval is the movie's %1 s").arg(intervalSec));

    // D x nsub x cell^2 / interval from the row is the coefficient in pixels^2 a second.
    const double fitted = journeyMovie::frapRowDiffusion(log);
    step(QStringLiteral("the fitted D: %1 pixels^2/s").arg(fitted));
    check(std::isfinite(fitted) && std::abs(fitted - dPx) < 0.15 * dPx,
          QStringLiteral("the fitted D, %1 pixels^2/s, is the movie's %2 within 15 %").arg(fitted).arg(dPx));
    const QRegularExpressionMatch mobile = QRegularExpression(QStringLiteral("mobile fraction ([0-9.]+)")).match(log);
    const double fraction = mobile.hasMatch() ? mobile.captured(1).toDouble() : std::nan("");
    check(std::abs(fraction - (1 - immobile)) < 0.08,
          QStringLiteral("the mobile fraction, %1, is the movie's %2 within 0.08").arg(fraction).arg(1 - immobile));
    const QRegularExpressionMatch kept =
        QRegularExpression(QStringLiteral("immobile share in the simulation \\(staying bleached\\): ([0-9.]+) %")).match(log);
    const double share = kept.hasMatch() ? kept.captured(1).toDouble() / 100 : std::nan("");
    check(std::abs(share - immobile) < 0.05,
          QStringLiteral("the immobile share the simulation kept, %1, is the movie's %2 within 0.05").arg(share).arg(immobile));
    waitWindow(QStringLiteral("fit"));
    quit();
}

} // namespace

JOURNEY(frap_of_a_movie_with_immobile_molecules_gives_back_the_diffusion)
{
    frapImmobileMovieJourney(QStringLiteral("immobile.tif"), 0.5, 11);
}

JOURNEY(frap_of_a_one_second_movie_with_immobile_molecules_gives_back_the_diffusion)
{
    frapImmobileMovieJourney(QStringLiteral("immobile-1s.tif"), 1.0, 12);
}

} // namespace qvj_journeysFrapImmobile
