// A time-course plot puts a value on the pixel row its place works out to: raw1's display-range
// dialog takes a value range chosen for the plot's height so that the ROI's constant mean lies a
// whole number of rows above the lower edge, and the curve is drawn on that row, not on the row
// below (where a scale taken before the division put it).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/PlotWindowT.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/SlideTextEditNS.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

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

} // namespace plotValueOnItsRowJourney

// Ten frames whose every pixel is 100 (numpy's): the ROI's mean is 100 in every frame, and on the
// chosen range its curve is the row `rows` above the plot's lower edge.
JOURNEY(plot_draws_a_value_on_the_row_its_place_works_out_to)
{
    using namespace plotValueOnItsRowJourney;
    const QString tif = folder() + QStringLiteral("/flat.tif");
    const double value = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "v = numpy.full((10, 48, 64), 100, numpy.uint16)\n"
                                               "tifffile.imwrite(sys.argv[1], v)\n"
                                               "print(float(v[0].mean()))\n"),
                                {tif})
                             .trimmed()
                             .toDouble();
    check(value == 100, QStringLiteral("numpy's frame mean is 100"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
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

} // namespace qvj_journeysPlotValueOnItsRow
