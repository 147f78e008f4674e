// The side panel's status line while the mouse moves over an image window larger than its
// picture: over a pixel it shows the pixel and its value (the sum of its column and row, as
// tifffile wrote it); moved on beyond the picture, where no pixel lies, it keeps that text rather
// than showing a place outside the frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QCursor>
#include <QRegularExpression>
#include <QWidget>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysStatusLineBeyondThePicture {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace statusLineBeyondJourney {

const QString kSlopeImage = QStringLiteral("slope.tif");

// The side panel's status text while it shows the image (empty otherwise), and whether the
// picture's cross cursor is up in the image's view: both as one turn of the main thread sees them.
struct Shown {
    QString text;
    bool cross = false;
};

Shown shownNow()
{
    return onMain([] {
        Shown s;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (im && BioImageUtilDlg::shared().currentImage() == static_cast<BioImage*>(im))
            s.text = BioImageUtilDlg::shared().getString(2);
        if (QWidget* vp = journeySteps::imageViewport(kSlopeImage))
            s.cross = vp->testAttribute(Qt::WA_SetCursor) && vp->cursor().shape() == Qt::CrossCursor;
        return s;
    });
}

// A 40 x 30 picture in a window that opens at least 160 x 120 points: beyond its right and lower
// edges the view shows no pixel. Under a window manager, with the display's own pointer.
// needs: xvfb
JOURNEY(status_line_keeps_the_last_pixel_beyond_the_picture)
{
    journeySteps::startWindowManager();
    journeySteps::startAndOpenSlopeTiff(kSlopeImage, 40, 30);
    const auto view = [] { return journeySteps::imageViewport(kSlopeImage); };
    waitFor(QStringLiteral("the side panel shows the image"), [] {
        return onMain([] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            return im && BioImageUtilDlg::shared().currentImage() == static_cast<BioImage*>(im);
        });
    });
    const QSize size = onMain([&view] { return view() ? view()->size() : QSize(); });
    const QPoint pixel = onMain([] { return journeySteps::imageViewPointOfPixel(kSlopeImage, 10.5, 5.5); });
    const QPoint corner = onMain([] { return journeySteps::imageViewPointOfPixel(kSlopeImage, 40, 30); });
    check(pixel.x() >= 0 && corner.x() + 20 < size.width() && corner.y() + 10 < size.height(),
          QStringLiteral("the view (%1 x %2) reaches beyond the picture's corner (%3, %4)")
              .arg(size.width())
              .arg(size.height())
              .arg(corner.x())
              .arg(corner.y()));

    step(QStringLiteral("the pointer over pixel (10, 5)"));
    journeySteps::moveThePointer(view, pixel);
    // The text names the pixel under the pointer (the view's own rounding may take a neighbour)
    // and its value, which tifffile wrote as the column plus the row.
    const QRegularExpression pixelText(QStringLiteral("^\\((\\d+),(\\d+)\\) (\\d+)$"));
    const bool read = waitUntil(
        [&pixelText] {
            const Shown s = shownNow();
            return s.cross && pixelText.match(s.text).hasMatch();
        },
        60000);
    const Shown over = shownNow();
    const QString overPixel = over.text;
    check(read, QStringLiteral("the cross cursor up (%1) and the status line naming a pixel and its value (it reads \"")
                        .arg(over.cross ? QStringLiteral("yes") : QStringLiteral("no")) +
                    overPixel + QStringLiteral("\")"));
    const QRegularExpressionMatch m = pixelText.match(overPixel);
    const int x = m.captured(1).toInt(), y = m.captured(2).toInt();
    check(std::abs(x - 10) <= 1 && std::abs(y - 5) <= 1 && m.captured(3).toInt() == x + y,
          QStringLiteral("the status line reads pixel (%1, %2) near (10, 5) with tifffile's value %3: ")
                  .arg(x)
                  .arg(y)
                  .arg(x + y) +
              overPixel);

    step(QStringLiteral("the pointer beyond the picture, in the view"));
    journeySteps::moveThePointer(view, QPoint(corner.x() + 20, corner.y() + 10));
    // The cross cursor goes in the same turn as the status line hears of the move.
    waitFor(QStringLiteral("the picture's cross cursor gone"), [] { return !shownNow().cross; });
    const Shown beyond = shownNow();
    check(beyond.text == overPixel, QStringLiteral("the status line still reads ") + overPixel +
                                        QStringLiteral(", not \"") + beyond.text + QStringLiteral("\""));
    quit();
}

} // namespace statusLineBeyondJourney

} // namespace qvj_journeysStatusLineBeyondThePicture
