// "Mirror image" of a time lapse with a ROI measures the ROI again: tifffile writes eight frames
// whose left half is dark and right half bright, a ROI is drawn on the left half, and after
// ImageOption › Mirror image the raw1 plot gives the mean of the mirrored frame under the ROI, as
// numpy computes it from the file. The plot kept the mean of the frame as stored.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysMirrorImageTimeCourse {

namespace mirrorTimeCourseJourney {

double mirroredRaw1Value(int64_t frame) { return journeySteps::raw1PlotValue(journeySteps::risingTimeLapse(), frame, 0); }

// The ROI's pixel rectangle at the first frame as "x0 y0 x1 y1" (end exclusive); empty without
// one (main thread).
QString mirroredRoiPixels()
{
    SeqImageOnDisk* im = journeySteps::risingTimeLapse();
    const Roi* roi = im && im->roiList.count() == 1 ? im->roiList.elementAt(0) : nullptr;
    Roi::Element* e = roi ? roi->elementAt(0) : nullptr;
    if (!e)
        return QString();
    const rectT<double> r = e->bounds();
    const double l = std::min(r.o.x, r.o.x + r.s.x), t = std::min(r.o.y, r.o.y + r.s.y);
    const double rr = std::max(r.o.x, r.o.x + r.s.x), bb = std::max(r.o.y, r.o.y + r.s.y);
    return QStringLiteral("%1 %2 %3 %4")
        .arg(std::lround(std::floor(l)))
        .arg(std::lround(std::floor(t)))
        .arg(std::lround(std::ceil(rr)))
        .arg(std::lround(std::ceil(bb)));
}

} // namespace mirrorTimeCourseJourney

using namespace mirrorTimeCourseJourney;

JOURNEY(mirror_image_measures_the_rois_of_its_time_lapse_again)
{
    const QString tif = folder() + QStringLiteral("/halves.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f, y, x = numpy.mgrid[0:8, 0:48, 0:64]\n"
                          "pix = (numpy.where(x < 32, 1000, 3000) + 40 * f).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], pix, photometric='minisblack')\n"),
           {tif});
    const QString name = QFileInfo(tif).fileName();
    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("open the time lapse; a ROI on its left half"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, name);
    waitFor(QStringLiteral("the time lapse of eight frames"),
            [] { return onMain([] { return journeySteps::risingTimeLapse() != nullptr; }); });
    waitFor(QStringLiteral("the image view placed"),
            [name] { return onMain([name] { return journeySteps::imageViewPointOfPixel(name, 0, 0).x() >= 0; }); });
    const QPoint from = onMain([name] { return journeySteps::imageViewPointOfPixel(name, 4, 8); });
    const QPoint to = onMain([name] { return journeySteps::imageViewPointOfPixel(name, 26, 38); });
    journeySteps::drawFirstRoi(name, from, to);
    waitFor(QStringLiteral("the raw1 plot's third frame"), [] { return !std::isnan(onMain([] { return mirroredRaw1Value(2); })); });
    const QString pixels = onMain([] { return mirroredRoiPixels(); });
    const QStringList values =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "pix = tifffile.imread(sys.argv[1]).astype(float)\n"
                              "x0, y0, x1, y1 = (int(v) for v in sys.argv[2].split())\n"
                              "assert 0 <= x0 < x1 <= 32 and 0 <= y0 < y1 <= 48\n"
                              "print(pix[2, y0:y1, x0:x1].mean(), pix[2, :, ::-1][y0:y1, x0:x1].mean())\n"),
               {tif, pixels})
            .trimmed()
            .split(QLatin1Char(' '));
    check(values.size() == 2, QStringLiteral("numpy's means of the ROI ") + pixels + QStringLiteral(": ") + values.join(' '));
    const double stored = values.value(0).toDouble(), mirrored = values.value(1).toDouble();
    const double before = onMain([] { return mirroredRaw1Value(2); });
    check(std::fabs(before - stored) < 1e-3,
          QStringLiteral("the plot gives the stored frame's mean %1 first: %2").arg(stored).arg(before));

    step(QStringLiteral("ImageOption › Mirror image"));
    journeySteps::bringImageWindowToFront(name);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mirror image")});
    waitFor(QStringLiteral("the raw1 plot's third frame at the mirrored frame's mean ") + QString::number(mirrored),
            [mirrored] { return std::fabs(onMain([] { return mirroredRaw1Value(2); }) - mirrored) < 1e-3; });
    quit();
}

} // namespace qvj_journeysMirrorImageTimeCourse
