// The automatic ROIs by particle analysis after an Analyze... report, as a user reaches them: the
// report counts the particles of the first frame, the right arrow goes to the second frame, where
// numpy moved the three spots 8 pixels to the right, and ROI › automatic ROI set by particle
// analysis places its ROIs there. The particles the image keeps (its overlay) are then those of
// the second frame, each around a spot numpy planted there, none left of the first frame's report.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;

namespace qvj_journeysAutoRoisByParticles {

namespace autoRoisByParticlesJourney {

const QString kAutoRoisImage = QStringLiteral("spots.tif");
const QString kAutoRoisDialog = QStringLiteral("automatic ROI set by particle analysis");

SeqImageOnDisk* autoRoisImage() { return ImageDocumentList::shared().last(); }

// The first channel's particle maps as "width height origin-x origin-y bytes" lines, bytes 0 on a
// particle pixel and 1 elsewhere; runs on the main thread.
QString keptParticleMaps()
{
    SeqImageOnDisk* im = autoRoisImage();
    QString s;
    if (!im)
        return s;
    for (const auto& m : im->analysisResults.particleMaps[0]) {
        s += QStringLiteral("%1 %2 %3 %4 ").arg(m.width).arg(m.height).arg(m.origin.x).arg(m.origin.y);
        for (const uint8_t b : m.bytes)
            s += b == 0 ? QLatin1Char('0') : QLatin1Char('1');
        s += QLatin1Char('\n');
    }
    return s;
}

// scipy's regions of the kept particle pixels, their centres against the spots of the frame
// shifted by dx: "True" when there are three, each within a pixel of a spot.
constexpr const char* kCentresOnSpots = R"PY(
import sys, numpy
from scipy import ndimage
dx = float(sys.argv[2])
on = None
for line in sys.argv[1].strip().splitlines():
    w, h, ox, oy, bits = line.split()
    w, h, ox, oy = int(w), int(h), int(ox), int(oy)
    if w < 1 or h < 1:
        continue
    if on is None:
        on = numpy.zeros((oy + h, ox + w), bool)
    m = numpy.array([c == '0' for c in bits]).reshape(h, w)
    on[oy:oy + h, ox:ox + w] |= m
if on is None:
    print(False, 'no map')
    sys.exit()
labels, n = ndimage.label(on)
got = sorted((c[1], c[0]) for c in ndimage.center_of_mass(on, labels, range(1, n + 1)))
want = sorted((cx + dx, cy) for cx, cy in ((20, 30), (60, 50), (40, 75)))
print(n == 3 and all(abs(a - c) <= 1 and abs(b - d) <= 1 for (a, b), (c, d) in zip(got, want)),
      ' '.join('%.1f,%.1f' % g for g in got))
)PY";

} // namespace autoRoisByParticlesJourney

using namespace autoRoisByParticlesJourney;

// needs: xvfb
JOURNEY(auto_rois_by_particles_keep_the_particles_of_their_frame_after_a_report)
{
    step(QStringLiteral("numpy writes three bright spots, moved 8 pixels right in the second frame"));
    const QString path = folder() + QStringLiteral("/spots.tif");
    journeySteps::writeThreeSpots(path, 2, 96, 8, 0);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the read options or the image"),
            [] { return window(QStringLiteral("TIFF read options")) || window(kAutoRoisImage); });
    if (onMain([] { return window(QStringLiteral("TIFF read options")) != nullptr; })) {
        click(QStringLiteral("TIFF read options"), 1);
        waitWindowGone(QStringLiteral("TIFF read options"));
    }
    waitWindow(kAutoRoisImage);
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("Analyze... with the particle analysis on counts the first frame"));
    journeySteps::bringImageWindowToFront(kAutoRoisImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    setChecked(QStringLiteral("Analyze"), 4, true);
    // The offered threshold (the display's lowest value) takes the whole frame as one particle:
    // a fixed threshold of 1000 keeps the spots only.
    journeySteps::chooseFixedThresholdAndAnalyze(1000);
    waitFor(QStringLiteral("the report's particle map"), [] {
        SeqImageOnDisk* im = autoRoisImage();
        return im && !im->analysisResults.particleMaps[0].empty() &&
               !im->analysisResults.particleMaps[0][0].bytes.empty();
    });
    const QString reported = python(QString::fromLatin1(kCentresOnSpots), {onMain(keptParticleMaps), QStringLiteral("0")}).trimmed();
    check(reported.startsWith(QStringLiteral("True ")),
          QStringLiteral("the report's particles lie on the first frame's spots: ") + reported);

    step(QStringLiteral("the right arrow shows the second frame"));
    journeySteps::bringImageWindowToFront(kAutoRoisImage);
    key(kAutoRoisImage, Qt::Key_Right);
    waitFor(QStringLiteral("the second frame shown"), [] { return autoRoisImage() && autoRoisImage()->currentFrame == 1; });

    step(QStringLiteral("ROI › automatic ROI set by particle analysis, OK on the offered settings"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), kAutoRoisDialog});
    waitWindow(kAutoRoisDialog);
    click(kAutoRoisDialog, QStringLiteral("OK"));
    waitWindowGone(kAutoRoisDialog);
    waitFor(QStringLiteral("three ROIs placed"), [] { return autoRoisImage() && autoRoisImage()->roiList.count() == 3; });
    const QString centres = onMain([] { return journeySteps::roiCentres(autoRoisImage()); });
    step(QStringLiteral("ROI centres: ") + centres);

    step(QStringLiteral("the particles the image keeps are the second frame's"));
    const QString kept = python(QString::fromLatin1(kCentresOnSpots), {onMain(keptParticleMaps), QStringLiteral("8")}).trimmed();
    check(kept.startsWith(QStringLiteral("True ")),
          QStringLiteral("the kept particles lie on the second frame's spots, none of the report's: ") + kept);
    quit();
}

} // namespace qvj_journeysAutoRoisByParticles
