// The hover of a time-course plot's histogram window ("Create histogram" from raw1's context
// menu), one curve per ROI in one graph, copied with the space key: in measure width mode the
// width copied is that of one curve, even where a lone passage of the other curve lies nearer the
// mouse.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/GeometryNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotHistogramWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

using namespace journey;

namespace qvj_journeysPlotHistogramHover {

namespace plotHistogramHoverJourney {

const QString kHistogram = QStringLiteral("Histogram");

// 100 frames of 48 x 64 pixels: the left half (ROI 1) and the right half (ROI 2) each one value
// a frame. ROI 1's values fall into the bins 13 to 27 as a triangle, 8 - |k - 20| of them in bin
// k; ROI 2's three in each bin from 19 to 49, a step that never comes down within the bins. The
// frames left over hold 200, beyond the bins.
const char* const kWriteHalves =
    "import sys, numpy, tifffile\n"
    "a = [k for k in range(13, 28) for _ in range(8 - abs(k - 20))]\n"
    "b = [k for k in range(19, 50) for _ in range(3)]\n"
    "a += [200] * (100 - len(a))\n"
    "b += [200] * (100 - len(b))\n"
    "d = numpy.zeros((100, 48, 64), numpy.uint16)\n"
    "d[:, :, :32] = numpy.array(a)[:, None, None]\n"
    "d[:, :, 32:] = numpy.array(b)[:, None, None]\n"
    "tifffile.imwrite(sys.argv[1], d)\n";

// numpy's histogram of one half of the file (argv[2]: 0 left, 1 right) on the window's bins
// (argv[3..5]: start, width, count); prints each bin's left edge and count, "x y" a line.
const char* const kHistogramOfHalf =
    "import sys, numpy, tifffile\n"
    "d = tifffile.imread(sys.argv[1]).astype(float)\n"
    "v = d[:, 24, 16] if sys.argv[2] == '0' else d[:, 24, 48]\n"
    "assert (d[:, :, :32] == d[:, :1, :1]).all() and (d[:, :, 32:] == d[:, :1, 32:33]).all()\n"
    "s, w, n = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])\n"
    "h, _ = numpy.histogram(v, bins=s + w * numpy.arange(n + 1))\n"
    "for k in range(n):\n"
    "    print(repr(s + w * k), int(h[k]))\n";

GraphViewNS* histogramGraph()
{
    QWidget* w = window(kHistogram);
    return w ? w->findChild<GraphViewNS*>() : nullptr;
}

SeqPlotHistogramWindow* histogramWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* h = dynamic_cast<SeqPlotHistogramWindow*>(w); h && h->isVisible() && h->windowTitle() == kHistogram)
            return h;
    return nullptr;
}

graph::PlotXY<double, double>* histogramPlot()
{
    SeqPlotHistogramWindow* h = histogramWindow();
    return h ? h->histogramPlot() : nullptr;
}

// The file written, the program started with it opened, a ROI drawn over each half and raw1's
// "Create histogram" chosen: the histogram window's graph, once it shows both ROIs' curves.
std::function<QWidget*()> openHistogramOfTwoRois(const QString& tif)
{
    python(QString::fromLatin1(kWriteHalves), {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("halves.tif"), QStringLiteral("1"));
    const double z = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? im->magnification / 100.0 : 0.0;
    });
    check(z >= 1, QStringLiteral("the image shows at 100 % or more"));
    const auto at = [z](double x, double y) { return QPoint(int(x * z), int(y * z)); };
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("halves.tif"), at(6, 6), at(24, 40));
    journeySteps::bringImageWindowToFront(QStringLiteral("halves.tif"));
    drag([] { return journeySteps::imageViewport(QStringLiteral("halves.tif")); }, at(40, 6), at(58, 40));
    waitFor(QStringLiteral("two ROIs"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 2;
    });
    const auto raw1 = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([raw1] { return raw1()->rect().center(); });
    chooseContextMenuItem(raw1, middle, QStringLiteral("Create histogram"));
    waitWindow(kHistogram);
    waitFor(QStringLiteral("the histogram's two curves drawn"), [] {
        graph::PlotXY<double, double>* p = histogramPlot();
        GraphViewNS* g = histogramGraph();
        return p && g && g->isVisible() && p->yData.count() == 2 && p->xAxis && p->xAxis->pixelLength > 50 &&
               programIdle();
    });
    const QString axes = onMain([] {
        const graph::PlotXY<double, double>* p = histogramPlot();
        return QStringLiteral("x %1 + %2 at pixel %3 + %4, y %5 + %6 at pixel %7 + %8")
            .arg(p->xAxis->start).arg(p->xAxis->length).arg(p->xAxis->pixelStart).arg(p->xAxis->pixelLength)
            .arg(p->yAxis->start).arg(p->yAxis->length).arg(p->yAxis->pixelStart).arg(p->yAxis->pixelLength);
    });
    step(QStringLiteral("the histogram's axes: ") + axes);
    return [] { return static_cast<QWidget*>(histogramGraph()); };
}

// numpy's histogram of one ROI's half on the bins the window shows: (left edge, count) a bin.
QList<QPointF> numpyHistogram(const QString& tif, int half)
{
    const QList<double> bins = onMain([] {
        const SeqPlotHistogramSettings& s = histogramWindow()->settings();
        return QList<double>{double(s.binStart), double(s.binW), double(s.binN)};
    });
    step(QStringLiteral("bins offered: %1 of %2 from %3").arg(bins[2]).arg(bins[1]).arg(bins[0]));
    const QString out = python(QString::fromLatin1(kHistogramOfHalf),
                               {tif, QString::number(half), QString::number(bins[0], 'g', 17),
                                QString::number(bins[1], 'g', 17), QString::number(bins[2], 'g', 17)});
    QList<QPointF> points;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '));
        points << QPointF(f.value(0).toDouble(), f.value(1).toDouble());
    }
    check(points.size() == int(bins[2]), QStringLiteral("numpy counted every bin"));
    return points;
}

// The widget point of the graph where it draws the data point (x, y), in its own coordinates,
// from the plot's axes (main thread).
QPointF widgetPointOf(double x, double y)
{
    const graph::PlotXY<double, double>* p = histogramPlot();
    return geomNS::widgetFromView(histogramGraph(), QPointF(p->xAxis->pixelOf(x), p->yAxis->pixelOf(y)));
}

// Moves the mouse to `at` in the graph and waits until the graph's hover has looked there: the
// plot's last search was made from that point.
void hoverAt(const std::function<QWidget*()>& graph, QPoint at)
{
    step(QStringLiteral("move the mouse to (%1, %2) in the histogram").arg(at.x()).arg(at.y()));
    moveMouse(graph, at);
    const QPointF viewPoint = onMain([at] { return geomNS::viewFromWidget(histogramGraph(), QPointF(at)); });
    waitFor(QStringLiteral("the hover searched from the mouse"), [viewPoint] {
        const graph::PlotXY<double, double>* p = histogramPlot();
        return p && p->pointFinder.mouse.x == viewPoint.x() && p->pointFinder.mouse.y == viewPoint.y() && programIdle();
    });
}

// Space in the histogram window, and the text it put on the clipboard (waited for).
QString copiedWithSpace()
{
    onMain([] { QGuiApplication::clipboard()->clear(); });
    bringToFront(kHistogram);
    const QString focus = onMain([] {
        QWidget* w = window(kHistogram);
        QWidget* f = w ? w->focusWidget() : nullptr;
        return f ? QString::fromLatin1(f->metaObject()->className()) : QStringLiteral("nothing");
    });
    step(QStringLiteral("the histogram window's keys go to ") + focus);
    key(kHistogram, Qt::Key_Space);
    waitFor(QStringLiteral("the hovered text on the clipboard"),
            [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString text = onMain([] { return QGuiApplication::clipboard()->text(); });
    step(QStringLiteral("copied: ") + text);
    return text;
}

QList<double> numbersOf(const QString& text)
{
    QList<double> out;
    for (const QString& f : text.split(QLatin1Char(','))) {
        bool ok = false;
        const double v = f.trimmed().toDouble(&ok);
        check(ok, QStringLiteral("\"%1\" is a list of numbers").arg(text));
        out << v;
    }
    return out;
}

// Where the polyline through `points` passes the level, by straight lines between them.
QList<double> passagesAt(const QList<QPointF>& points, double level)
{
    QList<double> out;
    for (qsizetype k = 1; k < points.size(); ++k) {
        const QPointF a = points[k - 1], b = points[k];
        if ((a.y() - level) * (b.y() - level) < 0)
            out << a.x() + (level - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
    }
    return out;
}

} // namespace plotHistogramHoverJourney

JOURNEY(histogram_measured_width_belongs_to_one_curve)
{
    using namespace plotHistogramHoverJourney;
    const QString tif = folder() + QStringLiteral("/halves.tif");
    const auto graph = openHistogramOfTwoRois(tif);
    const QList<QPointF> triangle = numpyHistogram(tif, 0), step_ = numpyHistogram(tif, 1);

    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("measure width mode (space key to Copy)"));
    waitFor(QStringLiteral("measure width mode on"), [] {
        GraphViewNS* g = histogramGraph();
        return g && g->graph()->measureWidthMode && programIdle();
    });

    // At count 1.5 the step passes once, at bin 18.5, and the triangle twice, at 13.5 and 26.5:
    // the mouse at bin 19.5 is a bin from the step's passage and six from the triangle's nearer one.
    const QPoint at = onMain([] { return widgetPointOf(19.5, 1.5).toPoint(); });
    hoverAt(graph, at);
    const QList<double> level = onMain([] {
        const graph::PlotXY<double, double>* p = histogramPlot();
        const vec2<double> m = p->pointFinder.mouse;
        return QList<double>{p->xAxis->valueAt(m.x), p->yAxis->valueAt(m.y)};
    });
    const QList<double> stepPassages = passagesAt(step_, level[1]), trianglePassages = passagesAt(triangle, level[1]);
    step(QStringLiteral("mouse at bin %1, count %2; numpy: the step passes at %3, the triangle at %4")
             .arg(level[0]).arg(level[1])
             .arg(stepPassages.isEmpty() ? QString() : QString::number(stepPassages[0]))
             .arg(trianglePassages.size() == 2 ? QStringLiteral("%1 and %2").arg(trianglePassages[0]).arg(trianglePassages[1])
                                               : QString()));
    check(stepPassages.size() == 1 && trianglePassages.size() == 2 &&
              std::fabs(stepPassages[0] - level[0]) < std::fabs(trianglePassages[0] - level[0]) &&
              trianglePassages[0] < level[0] && level[0] < trianglePassages[1],
          QStringLiteral("the mouse lies between the triangle's passages and nearer the step's lone one"));

    const QList<double> copied = numbersOf(copiedWithSpace());
    check(copied.size() == 4, QStringLiteral("the copy names two passages, the width and the level"));
    const double lo = std::min(copied[0], copied[1]), hi = std::max(copied[0], copied[1]);
    // %.4g: two decimals at these bins; the width %.3g, one decimal.
    check(std::fabs(lo - trianglePassages[0]) < 0.01 && std::fabs(hi - trianglePassages[1]) < 0.01,
          QStringLiteral("the passages copied are the triangle's, %1 and %2").arg(trianglePassages[0]).arg(trianglePassages[1]));
    check(std::fabs(copied[2] - (trianglePassages[1] - trianglePassages[0])) < 0.06,
          QStringLiteral("the width copied is the triangle's, %1").arg(trianglePassages[1] - trianglePassages[0]));
    check(std::fabs(copied[3] - level[1]) < 0.01, QStringLiteral("the level copied is the mouse's"));
    quit();
}

} // namespace qvj_journeysPlotHistogramHover
