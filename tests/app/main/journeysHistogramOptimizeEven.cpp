// ImageOption(each image) › Histogram on a frame whose 49 pixels all hold one value, then the
// graph's context menu › "optimize all axes": the x axis is fitted to that value with bins to
// show it (it took a range of no length, with no bins and no way to drag it wider), and every
// pixel of the frame is counted where numpy.histogram counts it on the panel's own bin edges.
// Then the menu's "normalize": the bin holding all 49 pixels reads 1 exactly, as numpy's
// fractions do (it read 0.9999999999999999, 49 times the reciprocal of 49).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graphAxis.h"
#include "plot/graphHistogram.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/plots/view/SeqHistogramWindow.h"

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysHistogramOptimizeEven {

namespace {

struct OptimizeEvenCounted {
    double start = 0, length = 0, origin = 0, width = 0;
    int64_t bins = 0;
    QStringList counts;
};

} // namespace

JOURNEY(histogram_optimize_over_one_value_keeps_bins)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/even.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.full((2, 7, 7), 1234, numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {path});
    journeySteps::openWrittenTimeLapse(QStringLiteral("even.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Histogram")});
    waitFor(QStringLiteral("the histogram window counted its panel"), [] {
        return onMain([] {
            SeqHistogramWindow* v = journeySteps::histogramWindowShown();
            return v && v->panelCount() >= 1 && !v->panelDirty(0) && v->histogram(0)->binCount > 0 &&
                   v->panel(0)->isVisible() && programIdle();
        });
    });
    const auto graph = []() -> QWidget* {
        SeqHistogramWindow* v = journeySteps::histogramWindowShown();
        return v ? v->panel(0) : nullptr;
    };
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    const QStringList titles = chooseContextMenuItem(graph, middle, QStringLiteral("optimize all axes"));
    step(QStringLiteral("the graph's menu: %1").arg(titles.join(QStringLiteral(" | "))));
    waitFor(QStringLiteral("the panel counted again on the fitted axis"), [] {
        return onMain([] {
            SeqHistogramWindow* v = journeySteps::histogramWindowShown();
            const graph::Histogram* h = v ? v->histogram(0) : nullptr;
            return h && !v->panelDirty(0) && h->xAxis->start == 1234 && programIdle();
        });
    });
    const OptimizeEvenCounted c = onMain([] {
        OptimizeEvenCounted out;
        const graph::Histogram* h = journeySteps::histogramWindowShown()->histogram(0);
        out.start = h->xAxis->start;
        out.length = h->xAxis->length;
        out.origin = h->binOrigin;
        out.width = h->binWidth;
        out.bins = h->binCount;
        if (h->counts.count() > 0) {
            const heapT<long>* n = h->counts.elementAt(0);
            for (int64_t k = 0; k < n->count(); ++k)
                out.counts << QString::number(n->data()[k]);
        }
        return out;
    });
    step(QStringLiteral("x axis %1 + %2: %3 bins of %4 from %5")
             .arg(c.start)
             .arg(c.length)
             .arg(c.bins)
             .arg(c.width)
             .arg(c.origin));
    check(c.length > 0 && c.bins >= 2 && std::isfinite(c.width) && c.width > 0,
          QStringLiteral("the fitted axis has a length and bins"));
    // numpy's counts on the same edges: every one of the frame's pixels in the first bin.
    const QString want = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "a = tifffile.imread(sys.argv[1])[0]\n"
                                               "o, w, n = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])\n"
                                               "h, _ = numpy.histogram(a, bins=o + numpy.arange(n + 1) * w)\n"
                                               "print(int(h.sum() == a.size), ' '.join(map(str, h)))\n"),
                                {path, QString::number(c.origin, 'g', 17), QString::number(c.width, 'g', 17),
                                 QString::number(std::max<int64_t>(c.bins, 1))})
                             .trimmed();
    check(want == QStringLiteral("1 ") + c.counts.join(QLatin1Char(' ')),
          QStringLiteral("every pixel counted as numpy.histogram counts it:\n%1\n%2")
              .arg(c.counts.join(QLatin1Char(' ')), want));

    chooseContextMenuItem(graph, middle, QStringLiteral("normalize"));
    waitFor(QStringLiteral("the panel shows fractions"), [] {
        return onMain([] {
            SeqHistogramWindow* v = journeySteps::histogramWindowShown();
            const graph::Histogram* h = v ? v->histogram(0) : nullptr;
            return h && h->normalize && !v->panelDirty(0) && h->yData.count() >= 1 &&
                   h->yData.elementAt(0)->count() == h->binCount && programIdle();
        });
    });
    const QStringList fractions = onMain([] {
        QStringList out;
        const heapT<double>* y = journeySteps::histogramWindowShown()->histogram(0)->yData.elementAt(0);
        for (int64_t k = 0; k < y->count(); ++k)
            out << QString::number(y->data()[k], 'g', 17);
        return out;
    });
    const QString wantFractions =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "a = tifffile.imread(sys.argv[1])[0]\n"
                              "o, w, n = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])\n"
                              "h, _ = numpy.histogram(a, bins=o + numpy.arange(n + 1) * w)\n"
                              "print(' '.join('%.17g' % f for f in h / h.sum()))\n"),
               {path, QString::number(c.origin, 'g', 17), QString::number(c.width, 'g', 17),
                QString::number(std::max<int64_t>(c.bins, 1))})
            .trimmed();
    check(fractions.join(QLatin1Char(' ')) == wantFractions,
          QStringLiteral("the fractions are numpy's, the full bin 1 exactly:\n%1\n%2")
              .arg(fractions.join(QLatin1Char(' ')), wantFractions));
    quit();
}

} // namespace qvj_journeysHistogramOptimizeEven
