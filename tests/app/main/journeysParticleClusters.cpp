// The particle analysis of an 8-bit image as a user reaches it, twice through Analyze...: the
// small-cluster method with a cluster difference typed below 1 (which 8-bit data takes as 0), and
// the fixed threshold typed above every 8-bit value. Each particle map equals a numpy reading of
// the rule: a pixel belongs to a particle when the region grown from it through pixels brighter
// than its value less the difference holds 1 to the cluster area limit further pixels; a fixed
// threshold keeps the pixels at or above it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

using namespace journey;

namespace qvj_journeysParticleClusters {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace particleClustersJourney {

// The reference: the particle pixels of the method, then the 4-connected regions of them of at
// least minPix pixels, as a string of 0 (particle) and 1 (elsewhere) in raster order, after the
// number of those regions.
constexpr const char* kReference = R"PY(
import sys, numpy, tifffile
from scipy import ndimage
method, value, limit, minpix = int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
img = tifffile.imread(sys.argv[1])[0].astype(numpy.int64)
h, w = img.shape
if method == 5:
    depth = int(value)   # truncated for 8-bit data
    on = numpy.zeros((h, w), bool)
    for y in range(h):
        for x in range(w):
            v = img[y, x]
            if v <= depth:
                continue
            level = v - depth
            seen = numpy.zeros((h, w), bool)
            seen[y, x] = True
            todo, grown = [(y, x)], 0
            while todo:
                cy, cx = todo.pop()
                for ny, nx in ((cy - 1, cx), (cy + 1, cx), (cy, cx - 1), (cy, cx + 1)):
                    if 0 <= ny < h and 0 <= nx < w and not seen[ny, nx]:
                        seen[ny, nx] = True
                        if img[ny, nx] > level:
                            grown += 1
                            todo.append((ny, nx))
            on[y, x] = 1 <= grown <= limit
else:
    on = img >= value
labels, n = ndimage.label(on)
sizes = ndimage.sum(numpy.ones_like(labels), labels, range(1, n + 1))
keep = numpy.isin(labels, [i + 1 for i in range(n) if sizes[i] >= minpix])
print(int(sum(1 for s in sizes if s >= minpix)), ''.join('0' if k else '1' for k in keep.ravel()))
)PY";

// The particle map of the first ROI of channel F1 as the same string; empty while there is none.
// Runs on the main thread.
QString particleMapOfFirstRoi()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    if (!im || im->analysisResults.particleMaps[0].empty())
        return QString();
    const auto& m = im->analysisResults.particleMaps[0][0];
    QString s;
    for (const uint8_t b : m.bytes)
        s += b == 0 ? QLatin1Char('0') : QLatin1Char('1');
    return s;
}

bool particlesOn()
{
    QWidget* d = window(QStringLiteral("Analyze"));
    auto* b = qobject_cast<QCheckBox*>(d ? control(QStringLiteral("Analyze"), 4) : nullptr);
    return b && b->isChecked();
}

// Analyze... with the particle analysis on, method `method` chosen from the threshold pop-up
// menu by keys, `value` typed into the number field `field`, OK; the particle map drawn then.
QString analyzeWith(int method, int field, double value, int decimals)
{
    onMain([] {
        if (SeqImageOnDisk* im = ImageDocumentList::shared().last())
            for (auto& maps : im->analysisResults.particleMaps)
                maps.clear();
        return 0;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("spots.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    // The particle analysis switch is kept from the last run: turned on once.
    setChecked(QStringLiteral("Analyze"), 4, true);
    waitFor(QStringLiteral("the particle analysis on"), particlesOn);
    step(QStringLiteral("choose method %1 from the threshold pop-up menu by keys").arg(method));
    post([method] {
        auto* box = qobject_cast<QComboBox*>(control(QStringLiteral("Analyze"), 26));
        if (!box)
            return;
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < method; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    });
    waitFor(QStringLiteral("the method chosen"), [method] {
        auto* box = qobject_cast<QComboBox*>(control(QStringLiteral("Analyze"), 26));
        return box && box->currentData().toInt() == method;
    });
    typeNumber(QStringLiteral("Analyze"), field, value, decimals);
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
    waitFor(QStringLiteral("the particle map of the whole-frame ROI"), [] { return !particleMapOfFirstRoi().isEmpty(); });
    return onMain(particleMapOfFirstRoi);
}

} // namespace particleClustersJourney

JOURNEY(particles_small_clusters_below_one_and_a_threshold_above_8_bits)
{
    using namespace particleClustersJourney;
    const QString tif = folder() + QStringLiteral("/spots.tif");
    // A flat background of 100 with scattered single pixels and pairs one and two counts brighter:
    // runs of equal values along every row.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(11)\n"
                          "img = numpy.full((40, 56), 100, numpy.uint8)\n"
                          "r = rng.random((40, 56))\n"
                          "img[r < 0.10] = 101\n"
                          "img[r < 0.03] = 102\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack([img, img]))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(journey::TiffPages::TimeLapse, QStringLiteral("spots.tif"), QStringLiteral("0.05"));
    waitFor(QStringLiteral("the image open"), [] { return ImageDocumentList::shared().last() != nullptr; });

    const auto offered = [](const char* key, int fallback) {
        return onMain([key, fallback] { return Pref(QString::fromLatin1(key)).intValue(fallback); });
    };
    // Small clusters with a difference of 0.5.
    const QString clusterMap = analyzeWith(5, 29, 0.5, 3);
    const int limit = offered("SeqImageParticleAnalysis_clusterAreaLimit", 50);
    const int minPix = offered("SeqImageParticleAnalysis_minpix", 5);
    QStringList peer = python(QString::fromLatin1(kReference), {tif, QStringLiteral("5"), QStringLiteral("0.5"),
                                                                QString::number(limit), QString::number(minPix)})
                           .trimmed()
                           .split(QLatin1Char(' '));
    check(peer.size() == 2, QStringLiteral("the cluster reference ran"));
    step(QStringLiteral("small clusters: %1 particles of at least %2 pixels, limit %3").arg(peer[0]).arg(minPix).arg(limit));
    check(peer[0].toInt() >= 3, QStringLiteral("the reference finds clusters: ") + peer[0]);
    check(clusterMap == peer[1], QStringLiteral("the small-cluster particle map equals the reference's"));

    // A fixed threshold of 300: no 8-bit pixel reaches it.
    const QString fixedMap = analyzeWith(1, 28, 300, 2);
    peer = python(QString::fromLatin1(kReference), {tif, QStringLiteral("1"), QStringLiteral("300"),
                                                    QString::number(limit), QString::number(minPix)})
               .trimmed()
               .split(QLatin1Char(' '));
    check(peer.size() == 2 && peer[0] == QStringLiteral("0"), QStringLiteral("the reference finds no particle above 300"));
    check(fixedMap == peer[1], QStringLiteral("the fixed-threshold particle map is empty, as the reference's"));
    quit();
}

} // namespace qvj_journeysParticleClusters
