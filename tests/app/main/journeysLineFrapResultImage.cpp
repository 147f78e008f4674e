// Line FRAP's result image on the values its dialog offers: a strip bleached in a Gaussian line
// that spreads, written by tifffile at 0.2 µm a pixel. The prediction must come at the line
// image's contrast (its display range) and carry the line image's pixel size, the file's 0.2 µm,
// so that the measured and the predicted recovery read alike side by side.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;
using namespace journeyMovie;

namespace qvj_journeysLineFrapResultImage {

namespace lineFrapResultJourney {

// "pixel size, display minimum, display maximum" of the image titled `title`, or empty.
QString lineFrapResultShown(const QString& title)
{
    return onMain([title] {
        const SeqImageOnDisk* im = imageTitled(title);
        if (!im || !im->curDispRecord)
            return QString();
        return QString::asprintf("%g %.9g %.9g", double(im->pixelSizeUm), im->curDispRecord->dispMin,
                                 im->curDispRecord->dispMax);
    });
}

} // namespace lineFrapResultJourney

using namespace lineFrapResultJourney;

JOURNEY(line_frap_shows_its_prediction_at_the_line_images_contrast_and_pixel_size)
{
    const QString path = folder() + QStringLiteral("/strip.tif");
    writeSpreadingStrip(path, QStringLiteral("resolution=(5.0, 5.0), "), QStringLiteral(", 'unit': 'um'"));
    const QString title = QStringLiteral("strip.tif");
    openMovie(path, title, 10);
    drawMovieRoi(title, 10, 0, 16, 8, 48, 24);
    const QString source = onMain([] { return QString::asprintf("%g", double(movieOfFrames(10)->pixelSizeUm)); });
    check(source == QStringLiteral("0.2"), QStringLiteral("the strip opens at the file's 0.2 µm a pixel: ") + source);

    bringToFront(title);
    QString alert;
    const QString added = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), true, &alert);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    check(journeySteps::lineFrapResultRow(added).size() == 13, QStringLiteral("the Log's result row: ") + added);
    const QString lineTitle = QStringLiteral("strip compress"), fitTitle = QStringLiteral("fit result(strip)");
    waitWindow(lineTitle);
    waitWindow(fitTitle);
    const QString line = lineFrapResultShown(lineTitle), fit = lineFrapResultShown(fitTitle);
    step(QStringLiteral("the line image: ") + line + QStringLiteral("; the prediction: ") + fit);
    check(!line.isEmpty() && line.startsWith(QStringLiteral("0.2 ")),
          QStringLiteral("the line image at the strip's 0.2 µm a pixel"));
    check(fit == line, QStringLiteral("the prediction at the line image's pixel size and display range"));
    quit();
}

} // namespace qvj_journeysLineFrapResultImage
