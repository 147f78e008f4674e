// ImageOption(each image) › Histogram counts the shown frame's pixels as numpy.histogram does on
// the panel's own bin edges, the brightest pixels at the top of the display range included, and
// draws the channel's colour table under the graph.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graphAxis.h"
#include "plot/graphHistogram.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/plots/view/SeqHistogramWindow.h"

#include <QImage>

#include <algorithm>

using namespace journey;

namespace qvj_journeysHistogramCounts {

namespace {

struct CountsJourneyCounted {
    double origin = 0, width = 0;
    int64_t bins = 0;
    int64_t fed = 0;
    QStringList counts;
};

} // namespace

JOURNEY(histogram_window_counts_the_frame_as_numpy_does)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // Frame 0 holds many pixels at its largest value, 255, and some at its smallest, 0.
    const QString path = folder() + QStringLiteral("/counts.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.clip(numpy.arange(3 * 30 * 40) % 300, 0, 255).astype(numpy.uint16).reshape(3, 30, 40)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {path});
    journeySteps::openWrittenTimeLapse(QStringLiteral("counts.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Histogram")});
    waitFor(QStringLiteral("the histogram window counted its panel"), [] {
        return onMain([] {
            SeqHistogramWindow* v = journeySteps::histogramWindowShown();
            return v && v->panelCount() >= 1 && !v->panelDirty(0) && v->histogram(0)->binCount > 0;
        });
    });
    const CountsJourneyCounted c = onMain([] {
        CountsJourneyCounted out;
        const graph::Histogram* h = journeySteps::histogramWindowShown()->histogram(0);
        out.origin = h->binOrigin;
        out.width = h->binWidth;
        out.bins = h->binCount;
        out.fed = h->stats.empty() ? -1 : h->stats[0].n;
        const heapT<long>* n = h->counts.elementAt(0);
        for (int64_t k = 0; k < n->count(); ++k)
            out.counts << QString::number(n->data()[k]);
        return out;
    });
    step(QStringLiteral("%1 bins of %2 from %3, %4 values fed").arg(c.bins).arg(c.width).arg(c.origin).arg(c.fed));
    const QString want = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "a = tifffile.imread(sys.argv[1])[0]\n"
                                               "o, w, n = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])\n"
                                               "h, _ = numpy.histogram(a, bins=o + numpy.arange(n + 1) * w)\n"
                                               "print(' '.join(map(str, h)))\n"),
                                {path, QString::number(c.origin, 'g', 17), QString::number(c.width, 'g', 17),
                                 QString::number(c.bins)})
                             .trimmed();
    check(c.counts.join(QLatin1Char(' ')) == want,
          QStringLiteral("the counts are numpy.histogram's on the same edges:\n%1\n%2")
              .arg(c.counts.join(QLatin1Char(' ')), want));

    // The strip under the graph: colour 0 at the left end of the display range, 255 at its right.
    waitFor(QStringLiteral("the colour-table strip drawn"), [] {
        return onMain([] {
            SeqHistogramWindow* v = journeySteps::histogramWindowShown();
            return v && v->lutStrip(0) && v->lutStrip(0)->isVisible() && v->lutStrip(0)->width() > 20;
        });
    });
    const std::pair<int, int> ends = onMain([] {
        SeqHistogramWindow* v = journeySteps::histogramWindowShown();
        (void)v->panel(0)->grab();
        const graph::Axis* x = v->histogram(0)->xAxis;
        const QImage strip = v->lutStrip(0)->grab().toImage();
        const auto greyAt = [&](double px) {
            // The brightest component: an RGB image's channel tables are colour ramps.
            const QRgb c = strip.pixel(std::clamp(int(px), 0, strip.width() - 1), strip.height() / 2);
            return std::max({qRed(c), qGreen(c), qBlue(c)});
        };
        return std::make_pair(greyAt(x->pixelStart + 2), greyAt(x->pixelStart + x->pixelLength - 2));
    });
    step(QStringLiteral("strip brightness %1 at the left, %2 at the right").arg(ends.first).arg(ends.second));
    check(ends.first < 16 && ends.second > 239, QStringLiteral("the strip runs from the table's first to its last colour"));
    quit();
}

} // namespace qvj_journeysHistogramCounts
