// A three-channel picture shown in the Merge display (chosen from its side panel's display-mode
// pop-up by keys): ImageOption(each image) › Histogram shows one panel per channel, top to
// bottom, each counting its own channel as numpy.histogram does on the panel's bin edges.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "plot/graphHistogram.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqHistogramWindow.h"

using namespace journey;

namespace qvj_journeysHistogramMergedChannels {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace histogramMergedJourney {

struct Panel {
    bool shown = false;
    int top = 0;
    double origin = 0, width = 0;
    int64_t bins = 0;
    QStringList counts;
};

JOURNEY(histogram_window_of_a_merged_image_counts_each_channel)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // Three channels of different ranges, so that a panel counting another channel differs.
    const QString path = folder() + QStringLiteral("/three.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "c, y, x = numpy.mgrid[0:3, 0:30, 0:40]\n"
                          "a = (x + 40 * y) % (60 + 90 * c) + 50 * c\n"
                          "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint16), imagej=True, metadata={'axes': 'CYX'})\n"),
           {path});
    journeySteps::openWrittenTimeLapse(QStringLiteral("three.tif"));
    waitFor(QStringLiteral("a three-channel image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 3;
    });
    journeySteps::chooseDisplayModeByKeys(QStringLiteral("three.tif"), QStringLiteral("Merge"), 5);
    journeySteps::bringImageWindowToFront(QStringLiteral("three.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Histogram")});
    waitFor(QStringLiteral("the histogram window counted three panels"), [] {
        return onMain([] {
            SeqHistogramWindow* v = journeySteps::histogramWindowShown();
            if (!v || v->panelCount() < 3)
                return false;
            for (int64_t i = 0; i < 3; ++i)
                if (v->panelDirty(i) || v->histogram(i)->binCount <= 0)
                    return false;
            return true;
        });
    });
    const std::vector<Panel> panels = onMain([] {
        std::vector<Panel> out;
        SeqHistogramWindow* v = journeySteps::histogramWindowShown();
        for (int64_t i = 0; i < v->panelCount(); ++i) {
            Panel p;
            p.shown = v->panel(i)->isVisible();
            p.top = v->panel(i)->geometry().top();
            const graph::Histogram* h = v->histogram(i);
            p.origin = h->binOrigin;
            p.width = h->binWidth;
            p.bins = h->binCount;
            if (const heapT<long>* n = h->counts.count() > 0 ? h->counts.elementAt(0) : nullptr)
                for (int64_t k = 0; k < n->count(); ++k)
                    p.counts << QString::number(n->data()[k]);
            out.push_back(p);
        }
        return out;
    });
    check(panels.size() == 3, QStringLiteral("three panels made, %1 found").arg(panels.size()));
    for (int c = 0; c < 3; ++c) {
        const Panel& p = panels[size_t(c)];
        step(QStringLiteral("panel %1: %2 bins of %3 from %4").arg(c + 1).arg(p.bins).arg(p.width).arg(p.origin));
        check(p.shown, QStringLiteral("panel %1 is shown").arg(c + 1));
        if (c > 0)
            check(p.top > panels[size_t(c - 1)].top, QStringLiteral("panel %1 lies below panel %2").arg(c + 1).arg(c));
        const QString want =
            python(QStringLiteral("import sys, numpy, tifffile\n"
                                  "a = tifffile.imread(sys.argv[1])[int(sys.argv[5])]\n"
                                  "o, w, n = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])\n"
                                  "h, _ = numpy.histogram(a, bins=o + numpy.arange(n + 1) * w)\n"
                                  "print(' '.join(map(str, h)))\n"),
                   {path, QString::number(p.origin, 'g', 17), QString::number(p.width, 'g', 17),
                    QString::number(p.bins), QString::number(c)})
                .trimmed();
        check(p.counts.join(QLatin1Char(' ')) == want,
              QStringLiteral("panel %1 counts channel %1 as numpy.histogram does:\n%2\n%3")
                  .arg(c + 1)
                  .arg(p.counts.join(QLatin1Char(' ')), want));
    }
    quit();
}

} // namespace histogramMergedJourney

} // namespace qvj_journeysHistogramMergedChannels
