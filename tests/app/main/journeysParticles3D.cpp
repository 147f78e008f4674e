// 3D › "Particle analysis 3D..." on a tifffile z stack with one ROI over the whole image: the
// dialog's offered settings are taken, the Log's table of particle counts matches
// scipy.ndimage.label on the same voxels at the thresholds the table names, and the size histogram
// opens as an image whose cells are scipy's counts, shown five points to a cell. The Log, behind
// the image when the command runs, comes in front of it with the table.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QSet>

using namespace journey;

namespace qvj_journeysParticles3D {

namespace particles3DJourney {

const QString kDialog = QStringLiteral("3D Particle Analysis");
const QString kHistogram = QStringLiteral("histogram of 3D particle analysis");

// An 8-bit 10-slice z stack, 40 x 30: three bright blobs of different sizes on a dim, noisy
// background (seeded).
void writeStack(const QString& path)
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(7)\n"
                          "z, y, x = numpy.mgrid[0:10, 0:30, 0:40]\n"
                          "d = 20 + 10 * rng.random((10, 30, 40))\n"
                          "d += 200 * numpy.exp(-((x - 10) ** 2 + (y - 10) ** 2 + 2 * (z - 4) ** 2) / 12.0)\n"
                          "d += 150 * numpy.exp(-((x - 28) ** 2 + (y - 18) ** 2 + 2 * (z - 6) ** 2) / 6.0)\n"
                          "d += 100 * numpy.exp(-((x - 30) ** 2 + (y - 5) ** 2 + 2 * (z - 2) ** 2) / 3.0)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
}

// The view of the window with the title.
BioImageView* viewOf(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view;
    return nullptr;
}

} // namespace particles3DJourney

JOURNEY(particles_3d_table_and_size_histogram)
{
    using namespace particles3DJourney;
    const QString tif = folder() + QStringLiteral("/blobs.tif");
    writeStack(tif);
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("blobs.tif"));
    bringToFront(QStringLiteral("blobs.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    waitFor(QStringLiteral("one ROI"), [] {
        SeqImageOnDisk* img = ImageDocumentList::shared().last();
        return img && img->roiList.count() == 1;
    });
    // The ROI's time-course plots open in front of the image.
    bringToFront(QStringLiteral("blobs.tif"));
    const qsizetype before = journeySteps::logText().size();
    const QStringList behind = onMain([] { return windowTitles(); });
    check(behind.indexOf(QStringLiteral("Log")) > behind.indexOf(QStringLiteral("blobs.tif")),
          QStringLiteral("the Log behind the image at first: ") + behind.join(QStringLiteral(" | ")));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Particle analysis 3D...")});
    waitWindow(kDialog);
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);
    waitWindow(kHistogram);
    waitFor(QStringLiteral("the table in the Log"), [before] {
        const QString added = journeySteps::logText().mid(before);
        return added.contains(QStringLiteral("3D particle analysis (particle number report)")) &&
               added.count(QLatin1Char('\n')) >= 22;
    });
    // The Log was behind the image when the command ran: the table comes with the Log in front
    // of the image, the histogram over both.
    const QStringList order = onMain([] { return windowTitles(); });
    const qsizetype logAt = order.indexOf(QStringLiteral("Log")), imageAt = order.indexOf(QStringLiteral("blobs.tif"));
    check(logAt > order.indexOf(kHistogram) && imageAt > logAt,
          QStringLiteral("the Log in front of the image, behind the histogram: ") + order.join(QStringLiteral(" | ")));
    const QString added = journeySteps::logText().mid(before);
    const QString table = added.mid(added.indexOf(QStringLiteral("3D particle analysis")));
    QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() >= 22 && lines[1] == QStringLiteral("thres"),
          QStringLiteral("the title, \"thres\" alone for one ROI, twenty thresholds: ") + table);
    // The offered settings: 20 steps, particles of 50 voxels or more, bins of 10 up to 100.
    QStringList thresholds, counts;
    for (int i = 2; i < 22; ++i) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        check(cells.size() == 2, QStringLiteral("one count per threshold: ") + lines[i]);
        thresholds << cells[0];
        counts << cells[1];
    }
    // scipy on the file's voxels: the voxels at or above each threshold (cut to a whole pixel
    // value), labelled with face connectivity; the particles of 50 voxels or more, and every
    // particle's size in bins of 10 (the last bin holding 90 and above).
    const QString peer = python(QStringLiteral("import sys, numpy, tifffile, scipy.ndimage as ndi\n"
                                               "v = tifffile.imread(sys.argv[1]).astype(float)\n"
                                               "rows = []\n"
                                               "for t in sys.argv[2].split(','):\n"
                                               "    lab, n = ndi.label(v >= int(float(t)))\n"
                                               "    sizes = numpy.bincount(lab.ravel())[1:]\n"
                                               "    h = numpy.bincount(numpy.minimum(sizes // 10, 9), minlength=10)\n"
                                               "    rows.append('%d %s' % ((sizes >= 50).sum(), ' '.join(str(c) for c in h)))\n"
                                               "print(';'.join(rows))\n"),
                                {tif, thresholds.join(QLatin1Char(','))})
                             .trimmed();
    const QStringList peerRows = peer.split(QLatin1Char(';'));
    check(peerRows.size() == 20, QStringLiteral("scipy's rows: ") + peer);
    for (int i = 0; i < 20; ++i)
        check(peerRows[i].section(QLatin1Char(' '), 0, 0) == counts[i],
              QStringLiteral("threshold %1: %2 particles, scipy %3").arg(thresholds[i], counts[i], peerRows[i]));
    check(QSet<QString>(counts.begin(), counts.end()).size() >= 2, QStringLiteral("the counts change over the thresholds: ") + counts.join(QLatin1Char(' ')));
    // The histogram image: 10 bins by 20 thresholds, scipy's counts, shown at 500 %.
    const bool cellsMatch = onMain([&] {
        SeqImageOnDisk* img = ImageDocumentList::shared().last();
        if (!img || img->windowTitle != kHistogram || img->pixelType != 6)
            return false;
        const auto* p = static_cast<const float*>(img->rawDataPtr(0, 0, 0));
        if (!p)
            return false;
        for (int i = 0; i < 20; ++i)
            for (int b = 0; b < 10; ++b)
                if (p[i * 10 + b] != peerRows[i].section(QLatin1Char(' '), b + 1, b + 1).toFloat())
                    return false;
        return true;
    });
    check(cellsMatch, QStringLiteral("the histogram image holds scipy's size counts"));
    const QSizeF shown = onMain([] {
        BioImageView* v = viewOf(kHistogram);
        return v ? v->contentSize() : QSizeF();
    });
    check(shown == QSizeF(50, 100), QStringLiteral("the histogram drawn 5 points to a cell: %1 x %2").arg(shown.width()).arg(shown.height()));
    quit();
}

} // namespace qvj_journeysParticles3D
