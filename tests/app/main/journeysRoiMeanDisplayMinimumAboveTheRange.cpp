// Dim pixels cut off a ROI's time course ("cut off dim pixels" of the ratio settings) at a
// display minimum typed above the range of the 16-bit pixels in the side panel's Display range
// dialog: every pixel lies below it, so no pixel counts and the raw time course is 0 in every
// frame, as numpy finds no pixel of the file at or above it. (The minimum was cut to the pixels'
// 16 bits, 70,000 acting as 4,464, and the cutoff took it from the stored settings' copy, which
// still held the minimum the image opened with: either way most pixels counted.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"

#include <QWidget>

using namespace journey;

namespace qvj_journeysRoiMeanDisplayMinimumAboveTheRange {

namespace roiMeanAboveRangeJourney {

constexpr int kAboveFrames = 12;
const char* const kAboveRawItem = "Text as File (entire raw data (not filtered)";

// The reopened ratio image of the journey's frames, or null.
HighImage* aboveRatioImage()
{
    auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    return hi && hi->frameCount == kAboveFrames ? hi : nullptr;
}

} // namespace roiMeanAboveRangeJourney

using namespace roiMeanAboveRangeJourney;

JOURNEY(roi_time_course_with_a_display_minimum_above_the_pixel_range_counts_no_pixel)
{
    step(QStringLiteral("numpy writes twelve 16-bit frames from 100 up to 59,120"));
    const QString tif = folder() + QStringLiteral("/dim.tif");
    const QString saved = folder() + QStringLiteral("/dim.dts");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f, y, x = numpy.mgrid[0:12, 0:24, 0:32]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 1900 * x + 10 * f).astype(numpy.uint16),\n"
                          "                 metadata={'axes': 'TYX'})\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("dim.tif"));

    step(QStringLiteral("File › Export › Qorvane format... into dim.dts, opened again as a ratio image"));
    journeySteps::exportInQorvaneFormat(saved);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the ratio image of twelve frames"), [] { return aboveRatioImage() != nullptr; });
    const QString image = QStringLiteral("re:^dim\\.dts");
    waitWindow(image);
    check(onMain([] { return aboveRatioImage()->dtype == 2; }), QStringLiteral("the pixels are 16-bit"));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: cut off dim pixels"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString ratioDialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(ratioDialog);
    waitDialogTakesInput(ratioDialog);
    setChecked(ratioDialog, 24, true);
    click(ratioDialog, 1);
    waitWindowGone(ratioDialog);
    check(onMain([] { return aboveRatioImage()->ratio.cutoffDimmPixel; }), QStringLiteral("dim pixels are cut off"));

    step(QStringLiteral("the side panel's Display range dialog: minimum 70000"));
    journeySteps::typeDisplayRangeInSidePanel(QStringLiteral("re:^dim\\.dts"), QStringLiteral("70000"), QStringLiteral("80000"));

    step(QStringLiteral("a ROI, and its raw time course written as text"));
    const QString plot = journeySteps::drawFirstRoi(image, QPoint(10, 8), QPoint(40, 30));
    journeySteps::plotGraphInFront(plot);
    const QString roi = onMain([] {
        HighImage* im = aboveRatioImage();
        int32_t region = 0, offset = 0, rowLength = 0;
        rectT<int> r;
        if (!im || im->locateRoiInFrame(0, 0, &region, &offset, &r, &rowLength) != 0)
            return QString();
        return QStringLiteral("%1 %2 %3 %4").arg(r.minX()).arg(r.minY()).arg(r.maxX()).arg(r.maxY());
    });
    check(!roi.isEmpty(), QStringLiteral("the ROI's rectangle in the frame"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QString::fromUtf8(kAboveRawItem)});
    const QString table = folder() + QStringLiteral("/raw.txt");
    answerSavePanel(table);
    waitFileWritten(table);
    // A ROI without a pixel at or above the minimum has the mean 0.
    const QString verdict =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "l, t, r, b = [int(v) for v in sys.argv[2].split()]\n"
                              "d = tifffile.imread(sys.argv[1]).astype(float)[:, t:b, l:r]\n"
                              "kept = [p[p >= 70000] for p in d]\n"
                              "means = [float(k.mean()) if k.size else 0.0 for k in kept]\n"
                              "lines = [s for s in open(sys.argv[3], encoding='utf-8').read().split('\\n') if s]\n"
                              "rows = [[float(v) for v in s.split('\\t')] for s in lines[1:]]\n"
                              "ok = len(rows) == len(means) and all(abs(row[1] - m) < 0.01 for row, m in zip(rows, means))\n"
                              "print('ok' if ok else 'differs: %r against %r' % ([row[1] for row in rows], means))\n"),
               {tif, roi, table})
            .trimmed();
    check(verdict == QStringLiteral("ok"), QStringLiteral("no pixel of the ROI counts in any frame: ") + verdict);
    quit();
}

} // namespace qvj_journeysRoiMeanDisplayMinimumAboveTheRange
