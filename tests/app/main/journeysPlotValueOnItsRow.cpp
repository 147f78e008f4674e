// A time-course plot puts a value on the pixel row its place works out to: raw1's display-range
// dialog takes a value range chosen for the plot's height so that the ROI's constant mean lies a
// whole number of rows above the lower edge, and the curve is drawn on that row, not on the row
// below (where a scale taken before the division put it). And a plot of a single frame, with
// "Show Mean" on, draws no mean: a single point is no curve.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/PlotWindowT.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/SlideTextEditNS.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

using namespace journey;

namespace qvj_journeysPlotValueOnItsRow {

namespace plotValueOnItsRowJourney {

const QString kRangeDialog = QStringLiteral("Display Range");

// What the raw1 plot shows (main thread): its picture as its core view paints it, the core view's
// bounds (the plot rectangle), its value range and the colour of its one curve.
struct Shown {
    QImage picture;
    QRectF bounds;
    std::pair<double, double> values{NAN, NAN};
    QColor curve;
};

Shown shownPlot()
{
    Shown s;
    SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
    if (!w || !w->plot() || !w->coreView())
        return s;
    s.picture = w->coreView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    s.bounds = w->coreView()->bounds();
    s.values = w->plot()->yRange();
    const RGBColor c = w->plot()->unitColor(0);
    s.curve = QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
    return s;
}

// The rows of column x in the curve's colour (picture coordinates).
std::set<int> curveRows(const Shown& s, int x)
{
    std::set<int> rows;
    for (int y = 0; y < s.picture.height(); ++y) {
        const QColor p = s.picture.pixelColor(x, y);
        if (std::abs(p.red() - s.curve.red()) <= 40 && std::abs(p.green() - s.curve.green()) <= 40 &&
            std::abs(p.blue() - s.curve.blue()) <= 40)
            rows.insert(y);
    }
    return rows;
}

// A value range (v - below, v + above) for a plot `height` rows high on which v lies exactly
// below x height / (below + above) rows, a whole number, above the lower edge, while the value
// times the scale taken first (-height / span) falls short of it and truncates one row less.
struct Range {
    int below = 0, above = 0, rows = 0;
};

Range rangeOnAWholeRow(int height)
{
    for (int span = 3; span < 400; ++span)
        for (int below = 1; below < span; ++below) {
            if ((below * height) % span != 0)
                continue;
            const int rows = below * height / span;
            if (rows <= 1 || rows >= height - 1)
                continue;
            const double scaled = double(below) * (double(-height) / double(span));
            if (int(scaled) != -rows)
                return {below, span - below, rows};
        }
    return {};
}

// numpy's `script` (after its imports) writes the TIFF `tif` of pixels of 100 and prints its frame
// mean, checked to be 100; then the program started and the TIFF chosen from File › Open. The
// mean numpy printed.
double writeFlatTiffThenStartAndOpenIt(const QString& tif, const QString& script)
{
    const double value =
        python(QStringLiteral("import sys, numpy, tifffile\n") + script, {tif}).trimmed().toDouble();
    check(value == 100, QStringLiteral("numpy's frame mean is 100"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    return value;
}

} // namespace plotValueOnItsRowJourney

// Ten frames whose every pixel is 100 (numpy's): the ROI's mean is 100 in every frame, and on the
// chosen range its curve is the row `rows` above the plot's lower edge.
JOURNEY(plot_draws_a_value_on_the_row_its_place_works_out_to)
{
    using namespace plotValueOnItsRowJourney;
    const QString tif = folder() + QStringLiteral("/flat.tif");
    const double value = writeFlatTiffThenStartAndOpenIt(
        tif, QStringLiteral("v = numpy.full((10, 48, 64), 100, numpy.uint16)\n"
                            "tifffile.imwrite(sys.argv[1], v)\n"
                            "print(float(v[0].mean()))\n"));
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("flat.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:flat"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QRectF bounds = onMain([] { return shownPlot().bounds; });
    const int height = int(bounds.bottom() - bounds.top());
    const Range range = rangeOnAWholeRow(height);
    step(QStringLiteral("the plot is %1 rows high; the range %2 .. %3 puts %4 on row %5 above the lower edge")
             .arg(height)
             .arg(value - range.below)
             .arg(value + range.above)
             .arg(value)
             .arg(range.rows));
    check(range.rows > 0, QStringLiteral("a value range for the plot's height"));

    journeySteps::openPlotDisplayRange(graph);
    for (const auto& [tag, typed] : {std::pair<int, double>(10, value - range.below), {11, value + range.above}}) {
        doubleClick(kRangeDialog, tag);
        waitFor(QStringLiteral("value field %1 taking typing").arg(tag), [tag = tag] {
            auto* f = qobject_cast<SlideTextEditNS*>(control(kRangeDialog, tag));
            return f && f->typingMode() && f->hasFocus();
        });
        type(kRangeDialog, tag, QString::number(typed));
    }
    key(kRangeDialog, Qt::Key_Return);
    waitWindowGone(kRangeDialog);

    // The row: (int)lower less the whole rows, in the picture, which starts at the bounds' origin.
    const int row = int(bounds.bottom()) - range.rows - int(bounds.top());
    Shown seen;
    waitFor(QStringLiteral("the curve drawn on the typed range"), [&] {
        seen = onMain([] { return shownPlot(); });
        return !seen.picture.isNull() && seen.values.first == value - range.below &&
               seen.values.second == value + range.above && !curveRows(seen, seen.picture.width() / 2).empty();
    });
    for (int x : {seen.picture.width() / 4, seen.picture.width() / 2, seen.picture.width() * 3 / 4}) {
        const std::set<int> rows = curveRows(seen, x);
        step(rows.empty() ? QStringLiteral("column %1: no curve").arg(x)
                          : QStringLiteral("column %1: curve on rows %2 .. %3").arg(x).arg(*rows.begin()).arg(*rows.rbegin()));
        check(rows == std::set<int>{row}, QStringLiteral("the curve on row %1 alone in column %2").arg(row).arg(x));
    }
    quit();
}

// One frame whose every pixel is 100 (numpy's): the raw1 plot has a single point. "Show Mean" from
// the plot's menu and a display range typed with that point in its middle (frames, as the
// frame has no time): nothing is drawn
// around the middle, where the mean's circle of the point stood, only the current-frame marker's
// column through it.
JOURNEY(plot_of_a_single_frame_draws_no_mean)
{
    using namespace plotValueOnItsRowJourney;
    const QString tif = folder() + QStringLiteral("/single.tif");
    const double value = writeFlatTiffThenStartAndOpenIt(
        tif, QStringLiteral("v = numpy.full((48, 64), 100, numpy.uint16)\n"
                            "tifffile.imwrite(sys.argv[1], v)\n"
                            "print(float(v.mean()))\n"));
    waitFor(QStringLiteral("the single frame open"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->fullRect.s.x == 64 && im->fullRect.s.y == 48;
    });
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:single"), QPoint(10, 8), QPoint(40, 30));
    waitFor(QStringLiteral("the raw1 plot of one point"), [] {
        return onMain([] {
            SeqPlotBase* p = journeySteps::raw1PlotOfLastImage();
            return p && p->pointCount() == 1 && p->unitCount() == 1;
        });
    });
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint corner = onMain([graph] {
        const QRect r = graph()->rect();
        return QPoint(r.left() + r.width() / 4, r.top() + r.height() / 6);
    });
    chooseContextMenuItem(graph, corner, QStringLiteral("Show Mean"));
    waitFor(QStringLiteral("the plots show the mean"), [] { return journeySteps::lastImage()->plotShowMean; });

    // The frame has no time: the plot counts frames, and the dialog's x axis with it.
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Disp Range..."));
    waitDialogTakesInput(kRangeDialog);
    const QString axis = onMain([] {
        auto* label = qobject_cast<QLabel*>(control(kRangeDialog, 12));
        return label ? label->text() : QString();
    });
    check(axis == QStringLiteral("X axis  [frame]"), QStringLiteral("the dialog's x axis counts frames: ") + axis);
    // The frame's place on that axis (its number), which the range puts in the middle.
    const double at = onMain([] {
        SeqPlotBase* p = journeySteps::raw1PlotOfLastImage();
        return p ? p->timeOfPoint(0) : NAN;
    });
    check(std::isfinite(at), QStringLiteral("the frame's place on the axis"));
    journeySteps::typePlotDisplayRangeSeconds(8, at - 1, 1);
    journeySteps::typePlotDisplayRangeSeconds(9, at + 1, 1);
    for (const auto& [tag, typed] : {std::pair<int, double>(10, value - 10), {11, value + 10}}) {
        doubleClick(kRangeDialog, tag);
        waitFor(QStringLiteral("value field %1 taking typing").arg(tag), [tag = tag] {
            auto* f = qobject_cast<SlideTextEditNS*>(control(kRangeDialog, tag));
            return f && f->typingMode() && f->hasFocus();
        });
        type(kRangeDialog, tag, QString::number(typed));
    }
    key(kRangeDialog, Qt::Key_Return);
    waitWindowGone(kRangeDialog);

    Shown seen;
    waitFor(QStringLiteral("the plot on the typed ranges"), [&] {
        seen = onMain([] { return shownPlot(); });
        const auto times = onMain([] {
            SeqPlotBase* p = journeySteps::raw1PlotOfLastImage();
            return p ? p->timeRange() : std::pair<double, double>(NAN, NAN);
        });
        return !seen.picture.isNull() && seen.values.first == value - 10 && seen.values.second == value + 10 &&
               std::fabs(times.first - (at - 1)) < 1e-9 && std::fabs(times.second - (at + 1)) < 1e-9;
    });
    // The graph as it is shown, and the point's place in it: the middle of the plot rectangle
    // (the core view's bounds).
    struct Seen {
        QImage picture;
        QPoint middle;
    };
    const Seen shown = onMain([graph] {
        Seen s;
        SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
        QWidget* g = graph();
        if (!w || !w->coreView() || !g)
            return s;
        s.picture = g->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRectF b = w->coreView()->bounds();
        s.middle = w->coreView()->mapTo(g, QPoint(int(b.left() + (b.right() - b.left()) / 2),
                                                  int(b.top() + (b.bottom() - b.top()) / 2)));
        return s;
    });
    check(!shown.picture.isNull(), QStringLiteral("the graph's picture"));
    const int cx = shown.middle.x(), cy = shown.middle.y();
    const QColor ink = onMain([] { return QGuiApplication::palette().color(QPalette::WindowText); });
    const QColor background = shown.picture.pixelColor(cx - 20, cy);
    check(background != ink, QStringLiteral("the plot's background is not the text colour"));
    // The columns the current-frame marker darkens above the middle are the marker's.
    const auto markerColumn = [&](int x) {
        for (int y = cy - 30; y < cy - 10; ++y)
            if (shown.picture.pixelColor(x, y) != background)
                return true;
        return false;
    };
    int inked = 0;
    for (int x = cx - 6; x <= cx + 6; ++x) {
        if (markerColumn(x))
            continue;
        for (int y = cy - 6; y <= cy + 6; ++y)
            inked += shown.picture.pixelColor(x, y) == ink;
    }
    step(QStringLiteral("%1 pixels of the text colour around the point at (%2, %3)").arg(inked).arg(cx).arg(cy));
    check(inked == 0, QStringLiteral("no mean drawn for the single point"));
    quit();
}

} // namespace qvj_journeysPlotValueOnItsRow
