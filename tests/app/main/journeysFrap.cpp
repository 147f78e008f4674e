// FRAP analysis as a user runs it on a recording whose background region is brighter than the
// bleached cell: the time lapse and the image before bleaching written by numpy, the before-image
// chosen in the ratio settings, the two ROIs drawn, every dialog answered as offered; the fitted
// diffusion coefficient is the one the recording was made with.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>

#include <cmath>

using namespace journey;

namespace qvj_journeysFrap {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace frapJourney {

const QString kFrapReadOptions = QStringLiteral("TIFF read options");
const QString kFrapImageMenu = QStringLiteral("ImageOption(each image)");

QWidget* frapViewport(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view->viewport();
    return nullptr;
}

QString frapLog()
{
    return onMain([] { return ResultWindow::shared().logPlainText(); });
}

// The recording: the open image of 20 frames (the before-image has one); main thread.
SeqImageOnDisk* frapRecording()
{
    for (const auto& im : ImageDocumentList::shared().documents())
        if (im && im->frameCount == 20)
            return im.get();
    return nullptr;
}

// The read options, when they come, answered with OK as offered.
void frapAnswerReadOptions(const QString& title)
{
    waitFor(QStringLiteral("the read options or the image"), [title] { return window(kFrapReadOptions) || window(title); });
    if (onMain([] { return window(kFrapReadOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(kFrapReadOptions, 1);
        waitWindowGone(kFrapReadOptions);
    }
}

} // namespace frapJourney

using namespace frapJourney;

JOURNEY(frap_bright_background_fits_the_recordings_diffusion)
{
    // A cell (600 above a camera offset of 100) bleached in a Gaussian spot of 1/e radius 24
    // pixels that spreads as the diffusion equation's solution, w^2 = w0^2 + 4 D t, at D = 12.5
    // pixels^2 a frame; everything bleaches by exp(-t / 120 frames) while recorded. The region
    // at x >= 224 is brighter than the cell (900): the background ROI goes there.
    const double dPxPerFrame = 12.5;
    const QString lapse = folder() + QStringLiteral("/frap.tif");
    const QString before = folder() + QStringLiteral("/before.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = float(sys.argv[3])\n"
                          "y, x = numpy.mgrid[0:192, 0:256] + 0.5\n"
                          "r2 = (x - 128) ** 2 + (y - 96) ** 2\n"
                          "cell = x < 224\n"
                          "def frame(k):\n"
                          "    if k < 0:\n"
                          "        return numpy.where(cell, 100 + 600.0, 100 + 900.0)\n"
                          "    t = k + 0.5\n"
                          "    w2 = 24.0 ** 2 + 4 * d * t\n"
                          "    depth = 0.7 * 24.0 ** 2 / w2 * numpy.exp(-r2 / w2)\n"
                          "    decay = numpy.exp(-k / 120.0)\n"
                          "    return numpy.where(cell, 100 + 600 * (1 - depth) * decay, 100 + 900 * decay)\n"
                          "lapse = numpy.array([frame(k) for k in range(20)])\n"
                          "tifffile.imwrite(sys.argv[1], numpy.rint(lapse).astype(numpy.uint16), metadata={'axes': 'TYX'})\n"
                          "tifffile.imwrite(sys.argv[2], numpy.rint(frame(-1)).astype(numpy.uint16))\n"),
           {lapse, before, QString::number(dPxPerFrame)});
    start({lapse});
    frapAnswerReadOptions(QStringLiteral("frap.tif"));
    waitWindow(QStringLiteral("frap.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] { return frapRecording() != nullptr; }), QStringLiteral("the time lapse opened with its 20 frames"));

    // Roi1 around the bleached spot, Roi2 on the bright region.
    bringToFront(QStringLiteral("frap.tif"));
    drag([] { return frapViewport(QStringLiteral("re:frap")); }, QPoint(64, 32), QPoint(192, 160));
    waitFor(QStringLiteral("Roi1 drawn"), [] { return frapRecording()->roiList.count() == 1; });
    bringToFront(QStringLiteral("frap.tif"));
    drag([] { return frapViewport(QStringLiteral("re:frap")); }, QPoint(232, 16), QPoint(250, 40));
    waitFor(QStringLiteral("Roi2 drawn"), [] { return frapRecording()->roiList.count() == 2; });
    const QString boxes = onMain([] {
        QString text;
        SeqImageOnDisk* im = frapRecording();
        for (int64_t i = 0; i < 2; ++i) {
            int32_t region = 0, offset = 0, rowLength = 0;
            rectT<int> r;
            if (im->locateRoiInFrame(i, 0, &region, &offset, &r, &rowLength) == 0)
                text += QStringLiteral("(%1, %2) %3 x %4; ").arg(r.minX()).arg(r.minY()).arg(std::abs(r.s.x)).arg(std::abs(r.s.y));
        }
        return text;
    });
    step(QStringLiteral("the ROIs: ") + boxes);

    // The image before bleaching, chosen in the ratio settings: F/F0 with an external F0 image.
    const QString ratioDialog = journeySteps::chooseAnExternalF0Image(QStringLiteral("frap.tif"), kFrapImageMenu, before);
    auto f0Taken = [] {
        SeqImageOnDisk* im = frapRecording();
        return im && im->f0Image != nullptr;
    };
    waitFor(QStringLiteral("the read options or the F0 image taken"),
            [f0Taken] { return window(kFrapReadOptions) || f0Taken(); });
    if (onMain([] { return window(kFrapReadOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(kFrapReadOptions, 1);
        waitWindowGone(kFrapReadOptions);
    }
    waitFor(QStringLiteral("the F0 image taken"), f0Taken);
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);

    bringToFront(QStringLiteral("frap.tif"));
    journeySteps::runFrapAsOffered(kFrapImageMenu, false);
    const QString log = frapLog();
    step(QStringLiteral("the Log: ") + log);
    check(log.contains(QStringLiteral("is not darker than the bleached area")),
          QStringLiteral("the Log says the bright background is not subtracted"));
    // The result row: D in cells squared a sub-step, "interval / nsub" in the fourth column; the
    // Log says how many pixels square a cell is. D x nsub x cell^2 is the coefficient in pixels
    // squared a frame.
    double cell = std::nan("");
    {
        const qsizetype at = log.indexOf(QStringLiteral("simulated in cells of "));
        if (at >= 0)
            cell = log.mid(at + 22).section(QLatin1Char(' '), 0, 0).toDouble();
    }
    check(cell >= 1 && cell <= 8, QStringLiteral("the Log names the cells' size"));
    double fitted = std::nan("");
    QString rowInterval;
    const QStringList lines = log.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("Fit FRAP file name"))) {
            const QString& line = lines[i + 1];
            const QStringList cols = line.split(QLatin1Char('\t'));
            rowInterval = cols.value(3);
            const QStringList interval = cols.value(3).split(QLatin1Char('/'));
            if (cols.size() > 3 && interval.size() == 2)
                fitted = cols[1].toDouble() * interval[1].trimmed().toDouble();
        }
    // The file gives no pixel size: the coefficient in µm²/s cannot be formed, and the Log says so
    // before the header, the row keeping its columns.
    check(log.contains(QStringLiteral("FRAP: the pixel size of the image is not known")),
          QStringLiteral("the Log says the pixel size is not known"));
    // Nor does it give a frame interval: the frames stand one time unit apart, the row's
    // interval[sec] reads 0.001, and the Log says that this is not the recording's interval.
    check(log.contains(QStringLiteral("FRAP: the frame interval of the image is not known, so interval[sec] reads 0.001 ")),
          QStringLiteral("the Log says the frame interval is not known"));
    check(rowInterval.startsWith(QStringLiteral("0.001000 /")), QStringLiteral("the row's interval: ") + rowInterval);
    const double expected = dPxPerFrame / (cell * cell);
    // The offset of 100 stays in the cells when the background is not subtracted, which makes
    // the fit run up to about 20 % fast; 25 % is allowed.
    check(std::isfinite(fitted) && std::abs(fitted - expected) < 0.25 * expected,
          QStringLiteral("the fitted D, %1 cells^2 a frame, is the recording's %2 within 25 %").arg(fitted).arg(expected));
    waitWindow(QStringLiteral("fit"));
    quit();
}

} // namespace qvj_journeysFrap
