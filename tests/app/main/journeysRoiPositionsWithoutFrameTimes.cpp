// The ROI positions of a time lapse whose file gives no frame times (an ImageJ stack without a
// frame interval, opened as offered): Edit > Copy Special > "ROI positions (center x, y) as
// TEXT" puts on the clipboard a lapse column that counts frames under "lapse[frame]", not a
// made-up millisecond a frame, and the centre of the ROI the user drew.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace journey;

namespace qvj_journeysRoiPositionsWithoutFrameTimes {

JOURNEY(roi_positions_of_frames_without_times_count_frames)
{
    // An ImageJ stack of 12 frames without a frame interval.
    const QString tif = folder() + QStringLiteral("/untimed.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(3)\n"
                          "d = (1000 + rng.integers(0, 50, (12, 48, 64))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX'})\n"),
           {tif});
    journeyMovie::openMovie(tif, QStringLiteral("untimed.tif"), 12);
    check(onMain([] {
              SeqImageOnDisk* im = journeyMovie::movieOfFrames(12);
              return im && !im->hasFrameTimes();
          }),
          QStringLiteral("the file gives no frame times"));
    // The ROI over pixels 10 to 30 across and 8 to 28 down: its centre is (20, 18).
    journeyMovie::drawMovieRoi(QStringLiteral("untimed.tif"), 12, 0, 10, 8, 30, 28);
    onMain([] {
        QGuiApplication::clipboard()->clear();
        return true;
    });
    bringToFront(QStringLiteral("untimed.tif"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy Special"), QStringLiteral("ROI positions (center x, y) as TEXT")});
    waitFor(QStringLiteral("the ROI positions on the clipboard"),
            [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString text = onMain([] { return QGuiApplication::clipboard()->text(); });
    step(QStringLiteral("the clipboard: ") + text);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() == 2, QStringLiteral("a heading and one row (the ROI has one shape)"));
    const QStringList head = lines.value(0).split(QLatin1Char('\t')), row = lines.value(1).split(QLatin1Char('\t'));
    check(head.value(1) == QStringLiteral("lapse[frame]"), QStringLiteral("the lapse column is headed \"lapse[frame]\": ") + head.value(1));
    // The row is frame 1's, and its lapse is that frame's number (a millisecond a frame read 0).
    check(row.value(0) == QStringLiteral("1") && row.value(1).toDouble() == 1,
          QStringLiteral("the lapse of frame %1 is its frame number: %2").arg(row.value(0), row.value(1)));
    check(std::abs(row.value(2).toDouble() - 20) <= 1 && std::abs(row.value(3).toDouble() - 18) <= 1,
          QStringLiteral("the centre of the drawn ROI, (20, 18) within a pixel: (%1, %2)").arg(row.value(2), row.value(3)));
    quit();
}

} // namespace qvj_journeysRoiPositionsWithoutFrameTimes
