// Line FRAP's line image and names on the values its dialog offers: a small strip bleached in a
// Gaussian line that spreads (w² = w0² + 4 D t), written by tifffile as "cell.1.tif", a name with
// a dot of its own, and zoomed in a step. The line image must come in the line table 8025 at the
// strip's zoom with the strip's pixels, and the fit must go by the file's name without its
// extension, "cell.1", in the Log row and in the title of its result image.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

using namespace journey;
using namespace journeyMovie;

namespace qvj_journeysLineFrapImage {

JOURNEY(line_frap_shows_its_line_image_at_the_sequence_zoom_and_names_the_fit_by_the_file)
{
    const QString path = folder() + QStringLiteral("/cell.1.tif");
    writeSpreadingStrip(path);
    const QString title = QStringLiteral("cell.1.tif");
    openMovie(path, title, 10);
    // Roi1 across the strip around the bleached line.
    drawMovieRoi(title, 10, 0, 16, 8, 48, 24);
    // The small strip zoomed in a step, as one looks at it.
    const double opened = onMain([] { return movieOfFrames(10)->magnification; });
    key(title, Qt::Key_Equal, Qt::ControlModifier);
    waitFor(QStringLiteral("a step up from %1 %").arg(opened),
            [opened] { return movieOfFrames(10)->magnification > opened; });
    const double sourceZoom = onMain([] { return movieOfFrames(10)->magnification; });
    const double sourceViewZoom = onMain([title] { return movieView(title)->geometry().zoomX; });
    step(QStringLiteral("the sequence at %1 %, its view %2 screen points a pixel").arg(sourceZoom).arg(sourceViewZoom));

    bringToFront(title);
    QString alert;
    const QString added = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), true, &alert);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    step(QStringLiteral("the Log: ") + added);
    const QStringList row = journeySteps::lineFrapResultRow(added);
    check(row.size() == 13, QStringLiteral("the result row's 13 columns"));
    check(row.value(0) == QStringLiteral("cell.1"), QStringLiteral("the row names the fit cell.1: ") + row.value(0));
    waitWindow(QStringLiteral("fit result(cell.1)"));

    // The line image: one line per frame of the post-bleach range after the pre-bleach line,
    // across Roi1's 32 pixels.
    const QString lineTitle = QStringLiteral("cell.1 compress");
    waitWindow(lineTitle);
    const QString shown = onMain([lineTitle] {
        SeqImageOnDisk* line = imageTitled(lineTitle);
        if (!line)
            return QString();
        return QStringLiteral("%1 %2 %3 %4")
            .arg(line->selectedLut)
            .arg(line->magnification)
            .arg(line->binning.x)
            .arg(std::abs(line->fullRect.s.x) / std::max(1, line->binning.x));
    });
    step(QStringLiteral("the line image: table, magnification, binning, width: ") + shown);
    const QStringList v = shown.split(QLatin1Char(' '));
    check(v.size() == 4, QStringLiteral("the line image is open"));
    check(v[0] == QStringLiteral("8025"), QStringLiteral("the line image in table 8025"));
    check(v[1].toDouble() == sourceZoom, QStringLiteral("the line image at the sequence's magnification"));
    check(v[2] == QStringLiteral("1") && v[3] == QStringLiteral("32"),
          QStringLiteral("the line image's pixels are the sequence's, across Roi1"));
    const double lineViewZoom = onMain([lineTitle] {
        BioImageView* view = movieView(lineTitle);
        return view ? view->geometry().zoomX : 0.0;
    });
    check(std::abs(lineViewZoom - sourceViewZoom) < 1e-9,
          QStringLiteral("the line image's pixels as wide on screen as the sequence's: %1").arg(lineViewZoom));
    quit();
}

} // namespace qvj_journeysLineFrapImage
