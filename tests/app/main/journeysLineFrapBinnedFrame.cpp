// Line FRAP of a camera recording binned 2 x 2 without a ROI, as a user runs it: numpy writes a
// native image packet of 12 frames of a 64 x 48 sensor binned to 32 x 24 pixels, a line bleached
// across x = 32 that fills in; File > Open, Analyze > line FRAP analysis on the dialog's offered
// values. The Log row's region columns give the whole frame in sensor pixels, as numpy laid it
// out (0, 0, 64, 48), the unbinned pixels a ROI's columns are given in too.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;

namespace qvj_journeysLineFrapBinnedFrame {

namespace lineFrapBinnedJourney {

// Twelve 16-bit frames of a 64 x 48 sensor binned 2 x 2: frames 1 and 2 at 1000 counts, then a
// Gaussian dip at binned x = 16 that spreads, every row alike. journeySteps::binnedCameraPacketPython()
// writes them.
constexpr const char* kBinnedRecoveryWriter = R"PY(
import pathlib, sys, struct, numpy
F, W, H = 12, 32, 24
f, y, x = numpy.mgrid[0:F, 0:H, 0:W].astype(float)
t = numpy.maximum(f - 2, 0)
w2 = 4.0 + 4 * 0.3 * t
dip = numpy.where(f >= 2, 0.6 * numpy.sqrt(4.0 / w2) * numpy.exp(-(x + 0.5 - 16) ** 2 / w2), 0)
data = numpy.rint(1000 * (1 - dip)).astype('<u2')
ident = b'lfb201'
)PY";

SeqImageOnDisk* binnedRecovery()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->binning.x == 2 && im->frameCount == 12 ? im : nullptr;
}

} // namespace lineFrapBinnedJourney

using namespace lineFrapBinnedJourney;

JOURNEY(line_frap_of_a_binned_recording_without_a_roi_gives_the_frame_in_sensor_pixels)
{
    const QString path = folder() + QStringLiteral("/binned.dts");
    python(QString::fromUtf8(kBinnedRecoveryWriter) + journeySteps::binnedCameraPacketPython(), {path});
    journeySteps::startOpenAndFront(path, QStringLiteral("the binned recording"), binnedRecovery);
    QString alert;
    const QString added = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), true, &alert);
    step(QStringLiteral("the Log: ") + added);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));
    const QStringList row = journeySteps::lineFrapResultRow(added);
    check(row.size() == 13, QStringLiteral("the result row's 13 columns"));
    check(row.mid(9) == QStringList({QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("64"), QStringLiteral("48")}),
          QStringLiteral("the region columns give the 64 x 48 sensor: ") + row.mid(9).join(QLatin1Char(' ')));
    quit();
}

} // namespace qvj_journeysLineFrapBinnedFrame
