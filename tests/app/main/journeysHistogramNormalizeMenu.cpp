// ImageOption(each image) › Histogram, then the graph's context menu › normalize: the menu offers
// "normalize" and "cumulative" right after its "fit" item, and the chosen switch turns the
// panel's counts into the fractions numpy.histogram gives on the panel's own bin edges and draws
// the panel again.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graphHistogram.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/plots/view/SeqHistogramWindow.h"

#include <QEvent>
#include <QObject>

#include <atomic>
#include <cmath>

using namespace journey;

namespace qvj_journeysHistogramNormalizeMenu {

namespace histogramNormalizeMenuJourney {

// Counts the panel's paints made after the histogram was switched to normalised counts.
std::atomic<int> normalisedPaints{0};

class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* panel, const graph::Histogram* h) : QObject(panel), h_(h) { panel->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && h_->normalize)
            ++normalisedPaints;
        return false;
    }

private:
    const graph::Histogram* h_;
};

struct Shown {
    double origin = 0, width = 0;
    int64_t bins = 0;
    QStringList y;
};

} // namespace histogramNormalizeMenuJourney

JOURNEY(histogram_normalize_follows_fit_in_the_graph_menu)
{
    using namespace histogramNormalizeMenuJourney;
    start();
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/normalize.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (numpy.arange(2 * 24 * 32) * 7 % 251).astype(numpy.uint16).reshape(2, 24, 32)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {path});
    journeySteps::openWrittenTimeLapse(QStringLiteral("normalize.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Histogram")});
    waitFor(QStringLiteral("the histogram window counted its panel"), [] {
        return onMain([] {
            SeqHistogramWindow* v = journeySteps::histogramWindowShown();
            return v && v->panelCount() >= 1 && !v->panelDirty(0) && v->histogram(0)->binCount > 0 &&
                   v->panel(0)->isVisible();
        });
    });
    const auto graph = []() -> QWidget* {
        SeqHistogramWindow* v = journeySteps::histogramWindowShown();
        return v ? v->panel(0) : nullptr;
    };
    const QPoint middle = onMain([graph] {
        new PaintWatch(graph(), journeySteps::histogramWindowShown()->histogram(0));
        return graph()->rect().center();
    });
    const QStringList titles = chooseContextMenuItem(graph, middle, QStringLiteral("normalize"));
    step(QStringLiteral("the graph's menu: %1").arg(titles.join(QStringLiteral(" | "))));
    const qsizetype fit = titles.indexOf(QStringLiteral("fit"));
    check(fit >= 0 && titles.mid(fit, 3) == QStringList({QStringLiteral("fit"), QStringLiteral("normalize"),
                                                         QStringLiteral("cumulative")}),
          QStringLiteral("\"normalize\" and \"cumulative\" come right after \"fit\""));
    waitFor(QStringLiteral("the panel shows fractions"), [] {
        return onMain([] {
            SeqHistogramWindow* v = journeySteps::histogramWindowShown();
            const graph::Histogram* h = v ? v->histogram(0) : nullptr;
            return h && h->normalize && !v->panelDirty(0) && h->yData.count() >= 1 &&
                   h->yData.elementAt(0)->count() == h->binCount && programIdle();
        });
    });
    waitFor(QStringLiteral("the panel drawn again with the fractions"), [] { return normalisedPaints.load() > 0; });
    const Shown s = onMain([] {
        Shown out;
        const graph::Histogram* h = journeySteps::histogramWindowShown()->histogram(0);
        out.origin = h->binOrigin;
        out.width = h->binWidth;
        out.bins = h->binCount;
        const heapT<double>* y = h->yData.elementAt(0);
        for (int64_t k = 0; k < y->count(); ++k)
            out.y << QString::number(y->data()[k], 'g', 17);
        return out;
    });
    step(QStringLiteral("%1 bins of %2 from %3").arg(s.bins).arg(s.width).arg(s.origin));
    // numpy's counts on the same edges, each as a fraction of the values inside the bins.
    const QString out = python(QStringLiteral("import sys, numpy, tifffile\n"
                                              "a = tifffile.imread(sys.argv[1])[0]\n"
                                              "o, w, n = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])\n"
                                              "h, _ = numpy.histogram(a, bins=o + numpy.arange(n + 1) * w)\n"
                                              "y = numpy.array([float(v) for v in sys.argv[5].split()])\n"
                                              "f = h / h.sum()\n"
                                              "print(len(y) == n and h.sum() > 0 and bool(numpy.allclose(y, f, rtol=0, atol=1e-12)),"
                                              " abs(y.sum() - 1) < 1e-9)\n"),
                               {path, QString::number(s.origin, 'g', 17), QString::number(s.width, 'g', 17),
                                QString::number(s.bins), s.y.join(QLatin1Char(' '))})
                            .trimmed();
    check(out == QStringLiteral("True True"),
          QStringLiteral("the normalised counts are numpy.histogram's fractions and add up to 1 (%1): %2")
              .arg(out, s.y.join(QLatin1Char(' '))));
    quit();
}

} // namespace qvj_journeysHistogramNormalizeMenu
