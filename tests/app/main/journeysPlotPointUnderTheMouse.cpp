// A data point exactly under the mouse is hovered like any other: in the watershed window's
// size-against-mean scatter, the particle drawn at the graph's corner, hovered on its very pixel
// and copied with the space key, is named by the copy.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "plot/view/GraphPlacardNS.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/GeometryNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <cmath>

using namespace journey;

namespace qvj_journeysPlotPointUnderTheMouse {

namespace plotPointUnderTheMouseJourney {

// One frame of 64 x 48 pixels at 0: a square of 4 x 4 at 400 and one of 8 x 8 at
// 800. Prints each square's mean and pixel count, "mean size" a line, as numpy takes them.
const char* const kTwoSquares =
    "import sys, numpy, tifffile\n"
    "d = numpy.zeros((48, 64), numpy.uint16)\n"
    "d[8:12, 8:12] = 400\n"
    "d[20:28, 30:38] = 800\n"
    "tifffile.imwrite(sys.argv[1], d)\n"
    "for v in (400, 800):\n"
    "    m = d == v\n"
    "    print(repr(float(d[m].mean())), int(m.sum()))\n";

SeqWatershedSegmentationWindow* watershedWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            for (QWidget* c : w->findChildren<QWidget*>())
                if (auto* ws = dynamic_cast<SeqWatershedSegmentationWindow*>(c))
                    return ws;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ws = dynamic_cast<SeqWatershedSegmentationWindow*>(w); ws && ws->isVisible())
            return ws;
    return nullptr;
}

graph::PlotXY<double, double>* scatterPlot()
{
    SeqWatershedSegmentationWindow* w = watershedWindow();
    return w ? w->scatterPlot() : nullptr;
}

GraphViewNS* scatterView()
{
    SeqWatershedSegmentationWindow* w = watershedWindow();
    graph::PlotXY<double, double>* p = scatterPlot();
    if (!w || !p)
        return nullptr;
    for (GraphViewNS* v : w->findChildren<GraphViewNS*>())
        for (int64_t i = 0; i < v->graph()->plots.count(); ++i)
            if (v->graph()->plots.elementAt(i) == p)
                return v;
    return nullptr;
}

// Pixels of the placard's pale yellow fill in the drawn view (the placard is drawn over the graph
// only while a point is hovered).
int placardPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() >= 245 && c.green() >= 245 && c.blue() >= 205 && c.blue() <= 238)
                ++n;
        }
    return n;
}

} // namespace plotPointUnderTheMouseJourney

JOURNEY(scatter_point_exactly_under_the_mouse_is_copied)
{
    using namespace plotPointUnderTheMouseJourney;
    const QString tif = folder() + QStringLiteral("/squares.tif");
    QList<QPointF> squares;
    for (const QString& line : python(QString::fromLatin1(kTwoSquares), {tif}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '));
        squares << QPointF(f.value(0).toDouble(), f.value(1).toDouble());
    }
    check(squares.size() == 2, QStringLiteral("numpy measured the two squares"));
    const QPointF big = squares[1];
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("squares.tif"));
    const double z = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im ? im->magnification / 100.0 : 0.0;
    });
    check(z >= 1, QStringLiteral("the image shows at 100 % or more"));
    const auto at = [z](double x, double y) { return QPoint(int(x * z), int(y * z)); };
    journeySteps::drawFirstRoi(QStringLiteral("squares.tif"), at(4, 4), at(50, 40));
    journeySteps::bringImageWindowToFront(QStringLiteral("squares.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("watershed segmentation...")});
    const QString title = QStringLiteral("re:^watershed \\(");
    waitWindow(title);
    waitFor(QStringLiteral("the scatter of the particles drawn"), [] {
        graph::PlotXY<double, double>* p = scatterPlot();
        GraphViewNS* v = scatterView();
        return p && v && v->isVisible() && p->yData.count() == 1 && p->xAxis->length > 0 && p->yAxis->length > 0 &&
               programIdle();
    });
    const QString shown = onMain([] {
        const graph::PlotXY<double, double>* p = scatterPlot();
        QStringList points;
        const heapT<double>* y = p->yData.elementAt(0);
        const heapT<double>* x = p->xData.elementAt(0);
        for (int64_t k = 0; x && y && k < y->count() && k < x->count(); ++k)
            points << QStringLiteral("(%1, %2)").arg(x->data()[k]).arg(y->data()[k]);
        return points.join(QStringLiteral(" ")) +
               QStringLiteral("; x %1 + %2 at pixel %3 + %4, y %5 + %6 at pixel %7 + %8")
                   .arg(p->xAxis->start).arg(p->xAxis->length).arg(p->xAxis->pixelStart, 0, 'g', 17)
                   .arg(p->xAxis->pixelLength, 0, 'g', 17).arg(p->yAxis->start).arg(p->yAxis->length)
                   .arg(p->yAxis->pixelStart, 0, 'g', 17).arg(p->yAxis->pixelLength, 0, 'g', 17);
    });
    step(QStringLiteral("the scatter: ") + shown);

    // The particle of the big square is the brightest and the largest: its point is the
    // scatter's corner, which the graph draws where its axes end.
    const QList<double> corner = onMain([] {
        const graph::PlotXY<double, double>* p = scatterPlot();
        const heapT<double>* y = p->yData.elementAt(0);
        const heapT<double>* x = p->xData.elementAt(0);
        QList<double> out;
        for (int64_t k = 0; x && y && k < y->count() && k < x->count(); ++k)
            if (out.isEmpty() || (x->data()[k] >= out[0] && y->data()[k] >= out[1]))
                out = {x->data()[k], y->data()[k]};
        if (out.isEmpty())
            return out;
        const QPointF w = geomNS::widgetFromView(scatterView(), QPointF(p->xAxis->pixelOf(out[0]), p->yAxis->pixelOf(out[1])));
        return out << w.x() << w.y();
    });
    check(corner.size() == 4, QStringLiteral("the scatter has a point"));
    step(QStringLiteral("the corner point (%1, %2) drawn at (%3, %4)")
             .arg(corner[0]).arg(corner[1]).arg(corner[2], 0, 'g', 17).arg(corner[3], 0, 'g', 17));
    check(corner[2] == std::round(corner[2]) && corner[3] == std::round(corner[3]),
          QStringLiteral("the corner point lies on a whole pixel"));
    const QPoint point{int(corner[2]), int(corner[3])};

    const auto graph = [] { return static_cast<QWidget*>(scatterView()); };
    step(QStringLiteral("a click in the scatter, then the mouse onto the point"));
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    clickAt(graph, middle);
    waitFor(QStringLiteral("the scatter taking the keys"), [] {
        QWidget* v = scatterView();
        return v && v->window()->focusWidget() == v && programIdle();
    });
    moveMouse(graph, point);
    const QPointF viewPoint = onMain([point] { return geomNS::viewFromWidget(scatterView(), QPointF(point)); });
    waitFor(QStringLiteral("the hover searched from the point"), [viewPoint] {
        const graph::PlotXY<double, double>* p = scatterPlot();
        return p && p->pointFinder.mouse.x == viewPoint.x() && p->pointFinder.mouse.y == viewPoint.y() && programIdle();
    });
    onMain([] { QGuiApplication::clipboard()->clear(); });
    const QString window = onMain([] { return scatterView()->window()->windowTitle(); });
    key(window, Qt::Key_Space);
    waitFor(QStringLiteral("the hovered point on the clipboard"),
            [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString copied = onMain([] { return QGuiApplication::clipboard()->text(); });
    step(QStringLiteral("copied \"%1\"").arg(copied));
    const QStringList f = copied.split(QStringLiteral(", "));
    bool okX = false, okY = false;
    const double mean = f.value(0).toDouble(&okX), size = f.value(1).toDouble(&okY);
    check(f.size() == 2 && okX && okY, QStringLiteral("the copy is a point's mean and size"));
    // Everything but the squares is 0: the big square's particle sums to numpy's sum of the big
    // square, whatever the particle's size (the mean copied to four digits).
    const double sum = big.x() * big.y();
    step(QStringLiteral("copied mean x size %1, numpy's big square sums to %2").arg(mean * size).arg(sum));
    check(size == std::round(size) && size >= big.y(), QStringLiteral("the size copied is a pixel count holding the big square"));
    check(std::fabs(mean * size - sum) <= 0.51 * std::pow(10.0, std::floor(std::log10(mean)) - 3) * size,
          QStringLiteral("the copy names the big square's particle"));
    check(copied == QString::asprintf("%.4g, %.4g", corner[0], corner[1]), QStringLiteral("the copy names the point under the mouse"));
    quit();
}

// A hovered point's placard goes when the pointer leaves the graph for another part of the window.
JOURNEY(hovered_point_placard_goes_when_the_pointer_leaves_the_graph)
{
    using namespace plotPointUnderTheMouseJourney;
    const QString tif = folder() + QStringLiteral("/squares.tif");
    python(QString::fromLatin1(kTwoSquares), {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("squares.tif"));
    const double z = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im ? im->magnification / 100.0 : 0.0;
    });
    check(z >= 1, QStringLiteral("the image shows at 100 % or more"));
    const auto at = [z](double x, double y) { return QPoint(int(x * z), int(y * z)); };
    journeySteps::drawFirstRoi(QStringLiteral("squares.tif"), at(4, 4), at(50, 40));
    journeySteps::bringImageWindowToFront(QStringLiteral("squares.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("watershed segmentation...")});
    waitWindow(QStringLiteral("re:^watershed \\("));
    waitFor(QStringLiteral("the scatter of the particles drawn"), [] {
        graph::PlotXY<double, double>* p = scatterPlot();
        GraphViewNS* v = scatterView();
        return p && v && v->isVisible() && p->yData.count() == 1 && p->xAxis->length > 0 && p->yAxis->length > 0 &&
               programIdle();
    });
    // The scatter's corner point (the big square's particle), where the graph draws it, and a
    // place of the window outside the graph (in the graph's own coordinates).
    const QList<int> places = onMain([] {
        const graph::PlotXY<double, double>* p = scatterPlot();
        GraphViewNS* v = scatterView();
        const heapT<double>* y = p->yData.elementAt(0);
        const heapT<double>* x = p->xData.elementAt(0);
        QList<double> corner;
        for (int64_t k = 0; x && y && k < y->count() && k < x->count(); ++k)
            if (corner.isEmpty() || (x->data()[k] >= corner[0] && y->data()[k] >= corner[1]))
                corner = {x->data()[k], y->data()[k]};
        QList<int> out;
        if (corner.isEmpty())
            return out;
        const QPointF w = geomNS::widgetFromView(v, QPointF(p->xAxis->pixelOf(corner[0]), p->yAxis->pixelOf(corner[1])));
        out << int(std::lround(w.x())) << int(std::lround(w.y()));
        QWidget* top = v->window();
        const QRect graphInTop(v->mapTo(top, QPoint(0, 0)), v->size());
        const QRect inner = top->rect().adjusted(3, 3, -3, -3);
        for (const QPoint& c : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(), inner.center()})
            if (!graphInTop.adjusted(-2, -2, 2, 2).contains(c)) {
                const QPoint off = v->mapFrom(top, c);
                out << off.x() << off.y();
                break;
            }
        return out;
    });
    check(places.size() == 4, QStringLiteral("the scatter has a point and the window a place outside the graph"));
    const auto graph = [] { return static_cast<QWidget*>(scatterView()); };
    step(QStringLiteral("a click in the scatter, the mouse onto its corner point, then off the graph"));
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    clickAt(graph, middle);
    waitFor(QStringLiteral("the scatter's window in front"), [] {
        QWidget* v = scatterView();
        return v && v->window()->focusWidget() == v && programIdle();
    });
    moveMouse(graph, QPoint(places[0], places[1]));
    const QPointF onPoint = onMain([&places] { return geomNS::viewFromWidget(scatterView(), QPointF(places[0], places[1])); });
    waitFor(QStringLiteral("the hovered point's placard"), [onPoint] {
        GraphViewNS* v = scatterView();
        const graph::PlotXY<double, double>* p = scatterPlot();
        return v && p && p->pointFinder.mouse.x == onPoint.x() && p->pointFinder.mouse.y == onPoint.y() &&
               v->placard()->isShown() && v->graph()->pointedPlot >= 0 && programIdle();
    });
    const int shownPixels = onMain([] { return placardPixels(scatterView()->grab().toImage()); });
    step(QStringLiteral("%1 pixels of the placard drawn").arg(shownPixels));
    check(shownPixels > 0, QStringLiteral("the placard is drawn over the hovered graph"));
    moveMouse(graph, QPoint(places[2], places[3]));
    waitFor(QStringLiteral("the placard gone with the pointer"), [] {
        GraphViewNS* v = scatterView();
        return v && !v->placard()->isShown() && v->graph()->pointedPlot == -1 && programIdle();
    });
    const int leftPixels = onMain([] { return placardPixels(scatterView()->grab().toImage()); });
    step(QStringLiteral("%1 pixels of the placard drawn after the pointer left").arg(leftPixels));
    check(leftPixels == 0, QStringLiteral("no placard is drawn once the pointer left the graph"));
    quit();
}

} // namespace qvj_journeysPlotPointUnderTheMouse
