// Line FRAP's choice of the background: a movie written by tifffile whose bleached strip (columns
// 0 to 49) stands on a background of 100 counts that fills columns 50 to 63, Roi1 across the strip
// and Roi2, the background ROI, over the background columns. The dialog offers the background
// subtracted; the user chooses "keep the background" instead and clicks OK. The line image must
// then hold the strip's pixels as tifffile reads them, background included: the pre-bleach
// frame 2, then frames 3 to 10, across Roi1.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>

using namespace journey;
using namespace journeyMovie;

namespace qvj_journeysLineFrapBackground {

namespace lineFrapBackgroundJourney {

// The open image whose title ends with " compress" (the line image), or null; main thread.
SeqImageOnDisk* lineImage()
{
    for (const auto& im : ImageDocumentList::shared().documents())
        if (im && im->windowTitle.endsWith(QStringLiteral(" compress")))
            return im.get();
    return nullptr;
}

bool cellOn(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        auto* b = qobject_cast<QAbstractButton*>(control(dialog, tag));
        return b && b->isChecked();
    });
}

} // namespace lineFrapBackgroundJourney

JOURNEY(line_frap_keeps_the_background_in_its_line_image_when_the_user_chooses_to)
{
    const QString path = folder() + QStringLiteral("/bg.tif");
    // Row 10 of every frame, as tifffile reads it back.
    const QStringList frames = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                     "k, y, x = numpy.mgrid[0:10, 0:32, 0:64].astype(float)\n"
                                                     "t = numpy.maximum(k - 2, 0)\n"
                                                     "w2 = 9.0 + 4 * 0.08 * t\n"
                                                     "dip = numpy.where(k >= 2, 0.6 * numpy.sqrt(9.0 / w2) * numpy.exp(-(x + 0.5 - 32) ** 2 / w2), 0)\n"
                                                     "a = numpy.where(x < 50, 100 + numpy.rint(900 * (1 - dip)), 100).astype(numpy.uint16)\n"
                                                     "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX', 'finterval': 0.5})\n"
                                                     "for f in tifffile.imread(sys.argv[1]):\n"
                                                     "    print(' '.join(str(int(v)) for v in f[10]))\n"),
                                      {path})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(frames.size() == 10, QStringLiteral("tifffile reads 10 frames"));
    const QString title = QStringLiteral("bg.tif");
    openMovie(path, title, 10);
    drawMovieRoi(title, 10, 0, 16, 4, 46, 20);
    drawMovieRoi(title, 10, 1, 52, 4, 63, 28);

    journeySteps::bringImageWindowToFront(title);
    const qsizetype before = onMain([] { return ResultWindow::shared().logPlainText().size(); });
    const QString dialog = QStringLiteral("line FRAP analysis");
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), dialog});
    waitWindow(dialog);
    check(lineFrapBackgroundJourney::cellOn(dialog, 141) && !lineFrapBackgroundJourney::cellOn(dialog, 142),
          QStringLiteral("the dialog offers the background subtracted"));
    click(dialog, 142);
    check(lineFrapBackgroundJourney::cellOn(dialog, 142) && !lineFrapBackgroundJourney::cellOn(dialog, 141),
          QStringLiteral("the background kept is chosen"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the line FRAP analysis answering"), [before] {
        const QString added = ResultWindow::shared().logPlainText().mid(before);
        return (added.contains(QRegularExpression(QStringLiteral("Fit line FRAP file name[^\n]*\n[^\n]*\n"))) &&
                programIdle()) ||
               added.contains(QStringLiteral("fit line FRAP failed")) ||
               qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    }, 600000);
    if (onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }))
        check(false, QStringLiteral("the analysis ran without an alert: ") + answerAlert());

    const QString verdict = onMain([&frames]() -> QString {
        SeqImageOnDisk* line = lineFrapBackgroundJourney::lineImage();
        if (!line)
            return QStringLiteral("no line image");
        const int w = std::abs(line->fullRect.s.x) / std::max(1, line->binning.x);
        const int h = std::abs(line->fullRect.s.y) / std::max(1, line->binning.y);
        if (h != 9 || w < 28 || w > 32 || line->pixelType != 2)
            return QStringLiteral("%1 x %2 pixels of type %3").arg(w).arg(h).arg(line->pixelType);
        const auto* px = static_cast<const uint16_t*>(line->rawDataPtr(0, 0, 0));
        if (!px)
            return QStringLiteral("no data");
        // Line 0 is frame 2, then frames 3 to 10, across Roi1's columns (wherever the drag put
        // its left edge).
        for (int at = 0; at + w <= 50; ++at) {
            bool all = true;
            for (int r = 0; r < h && all; ++r) {
                const QStringList want = frames[r == 0 ? 1 : r + 1].split(QLatin1Char(' '));
                for (int c = 0; c < w && all; ++c)
                    all = int(px[r * w + c]) == want.value(at + c).toInt();
            }
            if (all)
                return QString();
        }
        return QStringLiteral("the lines are not the strip's pixels with their background: line 0 starts %1 %2 %3")
            .arg(px[0]).arg(px[1]).arg(px[2]);
    });
    check(verdict.isEmpty(), QStringLiteral("the line image: ") + verdict);
    quit();
}

} // namespace qvj_journeysLineFrapBackground
