// dF/F0 over the previous frame: a 16-bit time lapse of five even frames written by tifffile, a ROI
// drawn on it, and "(F-F0)/F0" with "previous frame" chosen in the ratio settings. The ratio time
// course is each frame's change from the frame before it, as numpy finds it from the file's ROI
// means, and the first frame, which has none before it, shows no change (0). It showed 1, a
// 100 % rise, whatever the ratio settings showed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysRatioPreviousFrameStart {

namespace ratioPreviousFrameStartJourney {

constexpr int kPreviousFrames = 5;
constexpr int kRatioSeries = 4;

// The ratio time course of the image's one ROI, frame by frame (empty until it holds every frame).
std::vector<double> ratioCourse()
{
    return onMain([] {
        std::vector<double> out;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im || im->roiList.count() != 1)
            return out;
        const TimeCourseSeries::Values& v = im->series[kRatioSeries].arrays[0];
        if (!v.present() || v.frames() != kPreviousFrames)
            return out;
        for (int64_t f = 0; f < kPreviousFrames; ++f)
            out.push_back(double(v.at(0, f)));
        return out;
    });
}

} // namespace ratioPreviousFrameStartJourney

using namespace ratioPreviousFrameStartJourney;

JOURNEY(ratio_over_the_previous_frame_starts_with_no_change)
{
    step(QStringLiteral("tifffile writes five even 16-bit frames"));
    const QString tif = journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("previous.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "v = numpy.array([1000, 1300, 1100, 1600, 1200])\n"
                       "tifffile.imwrite(sys.argv[1], (v[:, None, None] * numpy.ones((5, 48, 64))).astype(numpy.uint16),\n"
                       "                 metadata={'axes': 'TYX'})\n"),
        QString());
    waitFor(QStringLiteral("a one-channel time lapse of five frames"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == kPreviousFrames;
    });
    journeySteps::drawFirstRoi(QStringLiteral("previous.tif"), QPoint(10, 8), QPoint(40, 30));

    step(QStringLiteral("the ratio settings' (F-F0)/F0 over the previous frame"));
    // Items 34 and 48: "(F-F0)/F0" and "previous frame".
    journeySteps::checkInTheRatioSettings(QStringLiteral("previous.tif"), {34, 48});
    waitFor(QStringLiteral("dF/F0 over the previous frame"), [] {
        return onMain([] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            return im && im->ratio.ratioMode == 2 && im->ratio.f0mode == 1;
        });
    });
    // Frame 2 tells the previous frame (-0.15) from the first frame as F0 (+0.1).
    std::vector<double> course;
    waitFor(QStringLiteral("the ratio time course over the previous frame"), [&course] {
        course = ratioCourse();
        return !course.empty() && std::abs(course[2] + 200.0 / 1300.0) < 1e-4;
    });

    const QString want = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "a = tifffile.imread(sys.argv[1]).astype(float)\n"
                                               "m = a.mean(axis=(1, 2))   # even frames: any ROI's mean\n"
                                               "d = [0.0] + [(m[t] - m[t - 1]) / m[t - 1] for t in range(1, len(m))]\n"
                                               "print(' '.join('%.9g' % x for x in d))\n"),
                                QStringList{tif})
                             .trimmed();
    const QStringList expected = want.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString got;
    for (double x : course)
        got += QString::number(x, 'g', 9) + QLatin1Char(' ');
    step(QStringLiteral("numpy: ") + want + QStringLiteral("; the ratio plot: ") + got.trimmed());
    check(expected.size() == kPreviousFrames, QStringLiteral("numpy gives every frame's change"));
    for (int f = 0; f < kPreviousFrames && f < int(expected.size()); ++f)
        check(std::abs(course[size_t(f)] - expected[f].toDouble()) < 1e-5,
              QStringLiteral("frame %1 changes by %2 from the frame before it").arg(f).arg(expected[f]));
    check(course[0] == 0.0, QStringLiteral("the first frame shows no change"));
    quit();
}

} // namespace qvj_journeysRatioPreviousFrameStart
