// The particle analysis with the automatic thresholds as a user reaches it: a numpy-written
// image of bright spots on an uneven background, Analyze... with the particle analysis on and
// each automatic method picked from its pop-up menu, the other values as the dialog offers them;
// the particle map equals the spots that scipy labels above scikit-image's isodata threshold or
// a numpy reading of Huang and Wang's fuzzy thresholds.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

using namespace journey;

namespace qvj_journeysThresholds {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace thresholdsJourney {

// The reference: the threshold of the method, then the 4-connected regions above it of at
// least minPix pixels, as a string of 0 (particle) and 1 (elsewhere) in raster order.
constexpr const char* kReference = R"PY(
import sys, numpy, tifffile
from scipy import ndimage
from skimage.filters import threshold_isodata
method, minpix, zero_below, display_min = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1', float(sys.argv[5])
img = tifffile.imread(sys.argv[1])[0].astype(numpy.int64)
if zero_below:
    img = numpy.where(img < display_min, 0, img)
def fuzzy(shannon):
    if img.max() - img.min() + 1 <= 1024:
        g, h = numpy.unique(img, return_counts=True)
    else:
        # Integer data over more than 1024 values is weighed in 1024 bins.
        h, edges = numpy.histogram(img.astype(float), bins=1024)
        g = (edges[:-1] + edges[1:]) / 2
    g, h = g.astype(float), h.astype(float)
    g, h = g[h > 0], h[h > 0]
    C = g[-1] - g[0]
    best, at = None, None
    for k in range(len(g) - 1):
        lo = g <= g[k]
        m0 = (h[lo] * g[lo]).sum() / h[lo].sum()
        m1 = (h[~lo] * g[~lo]).sum() / h[~lo].sum()
        mu = 1 / (1 + numpy.abs(g - numpy.where(lo, m0, m1)) / C)
        with numpy.errstate(divide='ignore', invalid='ignore'):
            s = numpy.where(mu >= 1, 0, -mu * numpy.log(mu) - (1 - mu) * numpy.log(1 - mu))
        e = (h * s).sum() if shannon else -(h * (2 * mu - 1) ** 2).sum()
        if best is None or e < best:
            best, at = e, g[k]
    return at
t = threshold_isodata(img) if method == 2 else fuzzy(method == 3)
labels, n = ndimage.label(img > t)
sizes = ndimage.sum(numpy.ones_like(labels), labels, range(1, n + 1))
keep = numpy.isin(labels, [i + 1 for i in range(n) if sizes[i] >= minpix])
print(round(float(t), 2), int(sum(1 for s in sizes if s >= minpix)), ''.join('0' if k else '1' for k in keep.ravel()))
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

} // namespace thresholdsJourney

JOURNEY(thresholds_particle_analysis_with_each_automatic_method)
{
    using namespace thresholdsJourney;
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(5)\n"
                          "y, x = numpy.mgrid[0:48, 0:64]\n"
                          "img = rng.normal(900, 120, (48, 64))\n"
                          "img[:, 40:] += 500\n"
                          "for cx, cy, r, v in [(10, 10, 4, 5200), (40, 12, 6, 3800), (22, 34, 3, 2600), (52, 36, 5, 4400),\n"
                          "                     (33, 22, 1, 3000), (12, 38, 4, 1900)]:\n"
                          "    img[(x - cx) ** 2 + (y - cy) ** 2 <= r * r] = v + rng.normal(0, 300)\n"
                          "img = numpy.clip(img, 0, 65535).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack([img, img]))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(journey::TiffPages::TimeLapse, QStringLiteral("cells.tif"), QStringLiteral("0.05"));
    waitFor(QStringLiteral("the image open"), [] { return ImageDocumentList::shared().last() != nullptr; });

    // With the brighter right part and spots of six brightnesses, each method counts other pixels.
    QStringList maps;
    for (const int method : {2, 3, 4}) {
        onMain([] {
            if (SeqImageOnDisk* im = ImageDocumentList::shared().last())
                for (auto& maps : im->analysisResults.particleMaps)
                    maps.clear();
            return 0;
        });
        journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
        chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
        waitWindow(QStringLiteral("Analyze"));
        // The particle analysis switch is kept from the last run: turned on once.
        const auto particlesOn = [] {
            QWidget* d = window(QStringLiteral("Analyze"));
            for (QCheckBox* b : d ? d->findChildren<QCheckBox*>() : QList<QCheckBox*>())
                if (b->text() == QStringLiteral("particle analysis"))
                    return b->isChecked();
            return false;
        };
        if (!onMain(particlesOn))
            click(QStringLiteral("Analyze"), QStringLiteral("particle analysis"));
        waitFor(QStringLiteral("the particle analysis on"), particlesOn);
        step(QStringLiteral("choose method %1 from the threshold pop-up menu by keys").arg(method));
        post([method] {
            QWidget* d = window(QStringLiteral("Analyze"));
            auto* box = d ? d->findChild<QComboBox*>() : nullptr;
            if (!box)
                return;
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < method; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        });
        waitFor(QStringLiteral("the method chosen"), [method] {
            QWidget* d = window(QStringLiteral("Analyze"));
            auto* box = d ? d->findChild<QComboBox*>() : nullptr;
            return box && box->currentData().toInt() == method;
        });
        click(QStringLiteral("Analyze"), QStringLiteral("OK"));
        waitWindowGone(QStringLiteral("Analyze"));
        waitFor(QStringLiteral("the particle map of the whole-frame ROI"), [] { return !particleMapOfFirstRoi().isEmpty(); });
        const QString map = onMain(particleMapOfFirstRoi);
        // What the dialog and the image offered: the smallest particle, and whether pixels under
        // the display range are left out.
        const QList<double> offered = onMain([] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            const DispLutRecord* r = im ? im->dispModeLutRecord(0, dispModes::kF1) : nullptr;
            return QList<double>{double(Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).intValue(5)),
                                 im && im->backgroundPrefs.ignoreUnderDisplayRange ? 1.0 : 0.0, r ? r->dispMin : 0.0};
        });
        const QString peer = python(QString::fromLatin1(kReference),
                                    {tif, QString::number(method), QString::number(int(offered[0])),
                                     QString::number(int(offered[1])), QString::number(offered[2], 'g', 17)});
        const QStringList parts = peer.trimmed().split(QLatin1Char(' '));
        check(parts.size() == 3, QStringLiteral("the reference ran: ") + peer);
        step(QStringLiteral("method %1: threshold %2, %3 particles of at least %4 pixels")
                 .arg(method).arg(parts[0], parts[1]).arg(offered[0]));
        check(parts[1].toInt() >= 3, QStringLiteral("the reference finds the spots: ") + parts[1]);
        check(map == parts[2], QStringLiteral("method %1: the particle map equals the reference's above %2")
                                   .arg(method).arg(parts[0]));
        check(!maps.contains(map), QStringLiteral("method %1 counts other particles than the methods before").arg(method));
        maps << map;
    }
    quit();
}

} // namespace qvj_journeysThresholds
