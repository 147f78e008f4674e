// Channel correlation after automatic ROIs, as a user reaches it: Analyze... counts the particles
// of both channels of a two-channel picture numpy wrote, ROI › automatic ROI set by particle
// analysis replaces the ROIs by one around each spot (which takes the report's results off the
// image), and Analyze › correlation of two images... then asks for the two thresholds rather
// than comparing particle patterns no longer shown. OK on the offered thresholds writes each new
// ROI's Pearson coefficient and pair count to the Log as numpy computes them over the ROI's
// rectangle, and the pairs go to an Igor Text file in the folder the user picks.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QRegularExpression>

using namespace journey;

namespace qvj_journeysCorrelationAfterAutoRois {

namespace correlationAfterAutoRoisJourney {

const QString kCorrImage = QStringLiteral("pair.tif");
const QString kCorrImageMenu = QStringLiteral("ImageOption(each image)");
const QString kCorrAutoRois = QStringLiteral("automatic ROI set by particle analysis");
const QString kCorrDialog = QStringLiteral("Correlation of Two Channels");

SeqImageOnDisk* pairImage() { return ImageDocumentList::shared().last(); }

// The ROIs' rectangles in the frame, in ROI order, as "x y w h" words; main thread.
QString roiRectangles()
{
    QStringList out;
    SeqImageOnDisk* im = pairImage();
    for (int64_t i = 0; im && i < im->roiList.count(); ++i) {
        int32_t region = 0, offset = 0, rowLength = 0;
        rectT<int> r;
        if (im->locateRoiInFrame(i, 0, &region, &offset, &r, &rowLength) == 0)
            out << QStringLiteral("%1,%2,%3,%4").arg(r.minX()).arg(r.minY()).arg(std::abs(r.s.x)).arg(std::abs(r.s.y));
    }
    return out.join(QLatin1Char(' '));
}

// Two channels of 96 x 96 16-bit pixels: three bright spots on 100 in the first, the second
// three fifths of it with a ripple of its own.
constexpr const char* kWritePair = R"PY(
import sys, numpy, tifffile
y, x = numpy.mgrid[0:96, 0:96]
d = 100.0 + numpy.zeros((96, 96))
for cx, cy in ((20, 30), (60, 50), (40, 75)):
    d += 3000 * numpy.exp(-((x - cx) ** 2 + (y - cy) ** 2) / 6.0)
a = d.astype(numpy.uint16)
b = (0.6 * d + 37 * ((7 * x + 3 * y) % 11)).astype(numpy.uint16)
tifffile.imwrite(sys.argv[1], numpy.stack([a, b]), imagej=True, metadata={'axes': 'CYX'})
)PY";

// numpy's Pearson coefficient and pair count of each rectangle (pixels of both channels below
// 65535, the thresholds 0), one "r n" line per rectangle.
constexpr const char* kPearsonOfRectangles = R"PY(
import sys, numpy, tifffile
a, b = tifffile.imread(sys.argv[1]).astype(numpy.float64)
for word in sys.argv[2].split():
    x, y, w, h = (int(v) for v in word.split(','))
    pa, pb = a[y:y + h, x:x + w].ravel(), b[y:y + h, x:x + w].ravel()
    keep = (pa < 65535) & (pb < 65535)
    pa, pb = pa[keep], pb[keep]
    print('%.6f %d' % (numpy.corrcoef(pa, pb)[0, 1], len(pa)))
)PY";

} // namespace correlationAfterAutoRoisJourney

using namespace correlationAfterAutoRoisJourney;

// needs: xvfb
JOURNEY(channel_correlation_after_automatic_rois_asks_for_thresholds_and_matches_numpy)
{
    step(QStringLiteral("numpy writes two channels with three bright spots"));
    const QString path = folder() + QLatin1Char('/') + kCorrImage;
    python(QString::fromLatin1(kWritePair), {path});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openWrittenTimeLapse(kCorrImage);
    waitFor(QStringLiteral("a two-channel image"), [] { return pairImage() && pairImage()->chanN == 2; });
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("Analyze... with the particle analysis of F1 and F2"));
    journeySteps::bringImageWindowToFront(kCorrImage);
    chooseMenu({kCorrImageMenu, QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    setChecked(QStringLiteral("Analyze"), 4, true);
    setChecked(QStringLiteral("Analyze"), 15, true);
    // The offered threshold (the display's lowest value) takes the whole frame as one particle:
    // a fixed threshold of 1000 keeps the spots only.
    journeySteps::chooseFixedThresholdAndAnalyze(1000);
    waitFor(QStringLiteral("the report's particle maps of both channels on the image"), [] {
        SeqImageOnDisk* im = pairImage();
        return im && im->showParticleResults && !im->analysisResults.particleMaps[1].empty() &&
               !im->analysisResults.particleMaps[1][0].bytes.empty();
    });

    step(QStringLiteral("ROI › automatic ROI set by particle analysis, OK on the offered settings"));
    journeySteps::bringImageWindowToFront(kCorrImage);
    chooseMenu({kCorrImageMenu, QStringLiteral("ROI"), kCorrAutoRois});
    waitWindow(kCorrAutoRois);
    click(kCorrAutoRois, QStringLiteral("OK"));
    waitWindowGone(kCorrAutoRois);
    waitFor(QStringLiteral("three ROIs placed"), [] { return pairImage() && pairImage()->roiList.count() == 3; });
    const QString rects = onMain(roiRectangles);
    step(QStringLiteral("ROI rectangles: ") + rects);
    check(rects.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 3, QStringLiteral("each ROI lies in the frame"));

    step(QStringLiteral("Analyze › correlation of two images... asks for the thresholds"));
    journeySteps::bringImageWindowToFront(kCorrImage);
    chooseMenu({kCorrImageMenu, QStringLiteral("Analyze"), QStringLiteral("correlation of two images...")});
    waitWindow(kCorrDialog);
    click(kCorrDialog, QStringLiteral("OK"));
    waitWindowGone(kCorrDialog);
    // The pairs go to Igor Pro as a file in a folder asked for the first time.
    const QString itx = journeySteps::igorTextWritten();
    step(QStringLiteral("the pairs written to ") + itx);
    const QRegularExpression line(QStringLiteral("_1_2_roi(\\d+): Pearson's correlation coefficient (\\S+) \\(n=(\\d+)\\)"));
    waitFor(QStringLiteral("three Pearson lines in the Log"), [] {
        return journeySteps::logText().count(QStringLiteral("Pearson's correlation coefficient")) >= 3;
    });
    const QString log = journeySteps::logText();
    check(!log.contains(QStringLiteral("Correlation of particle patterns")),
          QStringLiteral("no particle-pattern report of results no longer shown"));
    QStringList got;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        got << QStringLiteral("%1 %2").arg(m.captured(2), m.captured(3));
    }
    const QStringList want =
        python(QString::fromLatin1(kPearsonOfRectangles), {path, rects}).trimmed().split(QLatin1Char('\n'));
    check(got == want, QStringLiteral("the Log's coefficients and counts are numpy's: got ") + got.join(QStringLiteral("; ")) +
                           QStringLiteral(", numpy ") + want.join(QStringLiteral("; ")));
    quit();
}

} // namespace qvj_journeysCorrelationAfterAutoRois
