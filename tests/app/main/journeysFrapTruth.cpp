// FRAP analysis of a movie as recorded, frames before the bleach included: true diffusion in a
// closed cell after a circular bleach, made by numpy with the exact cosine-series solution and
// Poisson noise, written by tifffile as an ImageJ stack with its frame interval; the user opens
// it, draws the two ROIs and runs Analyze > FRAP analysis as offered, with no 'before' image.
// The analysis must find the bleach, give no acquisition bleaching, and give back the diffusion
// coefficient the movie was made with.
#include "tests/app/main/journey.h"

#include "app/ResultWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMessageBox>

#include <cmath>

using namespace journey;

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace frapTruthJourney {

constexpr int kFrapTruthFrames = 28;   // 3 before the bleach, 25 after
const QString kFrapTruthReadOptions = QStringLiteral("TIFF read options");

QWidget* frapTruthViewport()
{
    for (QWidget* w : windows(QStringLiteral("re:recovery")))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view->viewport();
    return nullptr;
}

// The movie; main thread.
SeqImageOnDisk* frapTruthMovie()
{
    for (const auto& im : ImageDocumentList::shared().documents())
        if (im && im->frameCount == kFrapTruthFrames)
            return im.get();
    return nullptr;
}

} // namespace frapTruthJourney

using namespace frapTruthJourney;

JOURNEY(frap_of_a_recorded_movie_finds_the_bleach_and_the_diffusion)
{
    // The cell: 128 x 128 pixels at x < 128 of a 160 x 128 frame, 1000 counts above an offset of
    // 100; the strip right of it holds the offset only. The spot: radius 10 pixels at (64, 64),
    // bleached to 40 %, half a frame interval before frame 4. D = 8 pixels^2/s, frames 1 s apart.
    const double dPx = 8;
    const QString movie = folder() + QStringLiteral("/recovery.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "from scipy.fft import dctn, idctn\n"
                          "d = float(sys.argv[2])\n"
                          "n = 128\n"
                          "y, x = numpy.mgrid[0:n, 0:n] + 0.5\n"
                          "start = numpy.where((x - 64) ** 2 + (y - 64) ** 2 < 100, 400.0, 1000.0)\n"
                          "a = dctn(start, type=2, norm='ortho')\n"
                          "k = numpy.pi * numpy.arange(n) / n\n"
                          "lam = k[:, None] ** 2 + k[None, :] ** 2\n"
                          "rng = numpy.random.default_rng(7)\n"
                          "frames = []\n"
                          "for f in range(28):\n"
                          "    cell = numpy.full((n, n), 1000.0) if f < 3 else idctn(a * numpy.exp(-d * lam * (f - 3 + 0.5)), type=2, norm='ortho')\n"
                          "    frame = numpy.full((n, 160), 100.0)\n"
                          "    frame[:, :n] += cell\n"
                          "    frames.append(rng.poisson(frame))\n"
                          "tifffile.imwrite(sys.argv[1], numpy.array(frames).astype(numpy.uint16), imagej=True,\n"
                          "                 metadata={'axes': 'TYX', 'finterval': 1.0})\n"),
           {movie, QString::number(dPx)});
    start({movie});
    waitFor(QStringLiteral("the read options or the movie"),
            [] { return window(kFrapTruthReadOptions) || window(QStringLiteral("recovery.tif")); });
    if (onMain([] { return window(kFrapTruthReadOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(kFrapTruthReadOptions, 1);
        waitWindowGone(kFrapTruthReadOptions);
    }
    waitWindow(QStringLiteral("recovery.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] { return frapTruthMovie() != nullptr; }), QStringLiteral("the movie opened with its 28 frames"));

    // Roi1 around the spot and its surroundings, Roi2 on the strip of offset only.
    bringToFront(QStringLiteral("recovery.tif"));
    drag(frapTruthViewport, QPoint(39, 39), QPoint(89, 89));
    waitFor(QStringLiteral("Roi1 drawn"), [] { return frapTruthMovie()->roiList.count() == 1; });
    bringToFront(QStringLiteral("recovery.tif"));
    drag(frapTruthViewport, QPoint(136, 16), QPoint(152, 40));
    waitFor(QStringLiteral("Roi2 drawn"), [] { return frapTruthMovie()->roiList.count() == 2; });

    bringToFront(QStringLiteral("recovery.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("FRAP analysis")});
    waitFor(QStringLiteral("the FRAP analysis answering"), [] {
        const QString log = ResultWindow::shared().logPlainText();
        return log.contains(QStringLiteral("Fit FRAP file name")) || log.contains(QStringLiteral("FRAP fit failed")) ||
               qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    }, 240000);
    if (onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }))
        fail(QStringLiteral("the analysis said: ") + answerAlert());
    const QString log = onMain([] { return ResultWindow::shared().logPlainText(); });
    step(QStringLiteral("the Log: ") + log);
    check(log.contains(QStringLiteral("bleach between frames 3 and 4")), QStringLiteral("the bleach found before frame 4"));
    check(log.contains(QStringLiteral("acquisition bleaching: none")), QStringLiteral("no bleaching by the acquisition"));
    check(!log.contains(QStringLiteral("frame interval of the image is not known")),
          QStringLiteral("the ImageJ frame interval is the movie's"));

    // D x nsub x cell^2 / interval from the row is the coefficient in pixels^2 a second.
    const qsizetype at = log.indexOf(QStringLiteral("simulated in cells of "));
    const double cell = at >= 0 ? log.mid(at + 22).section(QLatin1Char(' '), 0, 0).toDouble() : std::nan("");
    double fitted = std::nan("");
    QString tau;
    const QStringList lines = log.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("Fit FRAP file name"))) {
            const QStringList cols = lines[i + 1].split(QLatin1Char('\t'));
            const QStringList interval = cols.value(3).split(QLatin1Char('/'));
            tau = cols.value(4);
            if (interval.size() == 2 && interval[0].trimmed().toDouble() > 0)
                fitted = cols[1].toDouble() * cell * cell * interval[1].trimmed().toDouble() /
                         interval[0].trimmed().toDouble();
        }
    check(tau == QStringLiteral("none"), QStringLiteral("the row's bleach tau: ") + tau);
    check(std::isfinite(fitted) && std::abs(fitted - dPx) < 0.15 * dPx,
          QStringLiteral("the fitted D, %1 pixels^2/s, is the movie's %2 within 15 %").arg(fitted).arg(dPx));
    waitWindow(QStringLiteral("fit"));
    quit();
}
