// The file plot's curves in the ROIs' colours: a native file of two packets whose pixels grow
// from left to right, two ROIs drawn side by side, so their curves part; the side panel's "File
// plot" button draws the second ROI's curve in that ROI's colour (every curve was red before).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysFilePlotRoiColours {

namespace filePlotRoiColoursJourney {

// The pixels of `picture` that are `ink` laid over the white background at half strength or
// more (as smoothed lines are): their darkening from white points the way the ink's does.
int pixelsOfInk(const QImage& picture, const QColor& ink)
{
    const double cr = 255 - ink.red(), cg = 255 - ink.green(), cb = 255 - ink.blue();
    const double cc = cr * cr + cg * cg + cb * cb;
    if (cc == 0)
        return 0;
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            const double pr = 255 - p.red(), pg = 255 - p.green(), pb = 255 - p.blue();
            const double a = (pr * cr + pg * cg + pb * cb) / cc;
            const double off = std::hypot(pr - a * cr, pg - a * cg, pb - a * cb);
            n += a >= 0.5 && off < 24;
        }
    return n;
}


} // namespace filePlotRoiColoursJourney

JOURNEY(file_plot_draws_each_roi_in_its_colour)
{
    using namespace filePlotRoiColoursJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // Two packets of 64 x 48 pixels, 60 s apart: 20 + x / 2 in the first, 60 + x in the second.
    const QString path = folder() + QStringLiteral("/slope-series.dts");
    journeySteps::writeTwoPacketSeries(path, QStringLiteral("slo0000001"), QStringLiteral("slo0000002"),
                                       [](int k, int x, int) { return uint8_t(k == 0 ? 20 + x / 2 : 60 + x); });
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("slo0000001"));

    // Two ROIs side by side: the left one darker than the right one in both packets.
    journeySteps::drawFirstRoi(title, QPoint(4, 8), QPoint(20, 30));
    drag([title] { return journeySteps::imageViewport(title); }, QPoint(44, 8), QPoint(60, 30));
    waitFor(QStringLiteral("two ROIs"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 2 && programIdle();
    });
    const QColor second = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        const RGBColor c = im->roiColors.size() > 1 ? im->roiColors[1] : RGBColor{61440, 0, 0};
        return QColor::fromRgbF(float(c.red / 65535.0), float(c.green / 65535.0), float(c.blue / 65535.0));
    });
    const QColor first = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        const RGBColor c = im->roiColors.empty() ? RGBColor{61440, 0, 0} : im->roiColors[0];
        return QColor::fromRgbF(float(c.red / 65535.0), float(c.green / 65535.0), float(c.blue / 65535.0));
    });
    step(QStringLiteral("ROI colours %1 and %2").arg(first.name(), second.name()));
    check(first != second, QStringLiteral("the two ROIs have colours of their own"));

    const QString plot = journeySteps::showFilePlot(title);
    waitFor(QStringLiteral("the file plot holds the two packets"), [title] { return journeySteps::filePlotPoints(title) == 2; });
    int secondPixels = 0, firstPixels = 0;
    waitFor(QStringLiteral("the file plot draws the second ROI's curve in its colour"), [&] {
        const QImage picture = grab(plot);
        secondPixels = pixelsOfInk(picture, second);
        firstPixels = pixelsOfInk(picture, first);
        return secondPixels > 40 && firstPixels > 40;
    });
    step(QStringLiteral("file plot: %1 pixels of the first ROI's colour, %2 of the second's").arg(firstPixels).arg(secondPixels));
    quit();
}

} // namespace qvj_journeysFilePlotRoiColours
