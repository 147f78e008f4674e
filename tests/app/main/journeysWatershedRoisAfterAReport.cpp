// The watershed ROI placement after an Analyze... report, as a user reaches it: the report of the
// whole frame fits its regression line through three spots numpy planted on the diagonal and
// draws it over the image; ROI › automatic ROI set by watershed... replaces the ROIs by one on
// each spot, with the report's line still drawn across the first while the dialog is open (its
// Cancel would bring the report's ROI back); OK keeps the new ROIs and takes the report's line off
// the image, since the ROI it was fitted in is gone.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysWatershedRoisAfterAReport {

namespace watershedAfterReportJourney {

const QString kDiagImage = QStringLiteral("diagonal.tif");
const QString kDiagImageMenu = QStringLiteral("ImageOption(each image)");
const QString kDiagPlace = QStringLiteral("automatic ROI set by watershed");

SeqImageOnDisk* diagImage() { return ImageDocumentList::shared().last(); }

// What the picture of the image view shows of ROI 0: the pixels of colour (not the grey of the
// frame) strictly inside its outline, and on the outline itself; main thread.
struct RoiInk {
    int inside = -1, outline = -1;
};
RoiInk roiZeroInk()
{
    RoiInk ink;
    SeqImageOnDisk* im = diagImage();
    QWidget* port = journeySteps::imageViewport(kDiagImage);
    if (!im || !port || im->roiList.count() < 1)
        return ink;
    const rectT<int> r = seqImageRoiRectInt(im, 0, im->currentFrame);
    const double z = im->magnification / 100.0;
    const QImage picture = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto coloured = [&picture](int x, int y) {
        if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
            return false;
        const QColor c = picture.pixelColor(x, y);
        return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
    };
    const int x0 = int(std::lround(r.minX() * z)), x1 = int(std::lround(r.maxX() * z));
    const int y0 = int(std::lround(r.minY() * z)), y1 = int(std::lround(r.maxY() * z));
    ink.inside = ink.outline = 0;
    for (int y = y0 + 1; y <= y1 - 2; ++y)
        for (int x = x0 + 1; x <= x1 - 2; ++x)
            ink.inside += coloured(x, y) ? 1 : 0;
    for (int x = x0; x < x1; ++x)
        ink.outline += coloured(x, y0) ? 1 : 0;
    return ink;
}

} // namespace watershedAfterReportJourney

using namespace watershedAfterReportJourney;

// needs: xvfb
JOURNEY(watershed_rois_ok_takes_the_reports_regression_line_off_the_image)
{
    step(QStringLiteral("numpy writes three bright spots on the diagonal, two frames"));
    const QString path = folder() + QLatin1Char('/') + kDiagImage;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:2, 0:96, 0:96]\n"
                          "d = 100.0 + numpy.zeros((2, 96, 96))\n"
                          "for c in (24, 48, 72):\n"
                          "    d += 3000 * numpy.exp(-((x - c) ** 2 + (y - c) ** 2) / 6.0)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'TYX'})\n"),
           {path});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openWrittenTimeLapse(kDiagImage);
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("Analyze... with the line regression"));
    journeySteps::bringImageWindowToFront(kDiagImage);
    chooseMenu({kDiagImageMenu, QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    setChecked(QStringLiteral("Analyze"), 21, true);
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the report's line of the whole-frame ROI on the image"), [] {
        SeqImageOnDisk* im = diagImage();
        return im && im->showParticleResults && im->analysisResults.drawLines && im->analysisResults.roiCount == 1 &&
               !im->analysisResults.lines.empty();
    });
    const QString line = onMain([] {
        const SeqImageLineBound& l = diagImage()->analysisResults.lines[0];
        return QStringLiteral("y = %1 + %2 x").arg(l.origin.y).arg(l.direction.y);
    });
    step(QStringLiteral("the report's line: ") + line);

    step(QStringLiteral("ROI › automatic ROI set by watershed... places a ROI on each spot"));
    journeySteps::bringImageWindowToFront(kDiagImage);
    chooseMenu({kDiagImageMenu, QStringLiteral("ROI"), QStringLiteral("automatic ROI set by watershed...")});
    waitWindow(kDiagPlace);
    waitFor(QStringLiteral("three ROIs placed"), [] { return diagImage() && diagImage()->roiList.count() == 3; });
    const QString centres = onMain([] { return journeySteps::roiCentres(diagImage()); });
    step(QStringLiteral("ROI centres: ") + centres);
    const RoiInk before = onMain(roiZeroInk);
    step(QStringLiteral("coloured pixels of ROI 1 while the dialog is open: %1 inside, %2 on its top edge")
             .arg(before.inside)
             .arg(before.outline));
    check(before.outline > 0, QStringLiteral("the picture shows ROI 1's outline where its rectangle lies"));
    check(before.inside > 0, QStringLiteral("the report's line runs through ROI 1 while the dialog is open"));

    step(QStringLiteral("OK keeps the ROIs"));
    click(kDiagPlace, QStringLiteral("OK"));
    waitWindowGone(kDiagPlace);
    waitFor(QStringLiteral("no line inside ROI 1, its outline still drawn"), [] {
        const RoiInk after = onMain(roiZeroInk);
        return after.inside == 0 && after.outline > 0;
    });
    const RoiInk after = onMain(roiZeroInk);
    step(QStringLiteral("after OK: %1 coloured pixels inside ROI 1, results shown %2, ROI 1 active %3")
             .arg(after.inside)
             .arg(onMain([] { return diagImage()->showParticleResults; }))
             .arg(onMain([] { return diagImage()->activeRoiIndex() == 0; })));
    check(onMain([] { return diagImage()->roiList.count() == 3; }), QStringLiteral("the three ROIs stay"));
    quit();
}

} // namespace qvj_journeysWatershedRoisAfterAReport
