// The analyse dialog of a time-course plot whose time range was typed backwards in its
// display-range dialog (start after end, the late frames on the left): the maximum's band is
// grabbed and dragged on the mirrored axis, its fields take the times under the mouse with the
// start before the end, and the Log's maximum lies where numpy finds it in that range; a range's
// "Shown" button takes the shown range earlier end first; a line fit is drawn over its range,
// each of its columns where numpy's regression line lies; a falling event's mark runs where numpy
// finds the event.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/PlotWindowT.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QList>
#include <QLineEdit>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

using namespace journey;

namespace qvj_journeysPlotAnalyseBackwardsRange {

namespace plotAnalyseBackwardsJourney {

const QString kAnalyze = QStringLiteral("Analyze");

// The plot window's core view, where its curves and the analysis are drawn.
QWidget* analyseCoreViewOf(const QString& plot)
{
    QWidget* w = window(plot);
    return w ? static_cast<QWidget*>(w->findChild<PlotWindowCoreView*>()) : nullptr;
}

QString analyseFieldText(int tag)
{
    return onMain([tag] {
        auto* f = qobject_cast<QLineEdit*>(control(kAnalyze, tag));
        return f ? f->text() : QString();
    });
}

// The range label's unit in seconds ("range [sec]" and the others); NaN for another label.
double analyseRangeUnitSec()
{
    const QString label = onMain([] {
        QWidget* l = control(kAnalyze, 20);
        return l ? l->property("text").toString() : QString();
    });
    if (label == QStringLiteral("range [sec]"))
        return 1.0;
    if (label == QStringLiteral("range [msec]"))
        return 0.001;
    if (label == QStringLiteral("range [min]"))
        return 60.0;
    return NAN;
}

// The time-lapse written by numpy opened, its first ROI drawn, and the plot's time range typed
// as `from` .. `to` seconds in its display-range dialog; the plot window's title pattern.
QString openWithRangeTypedBackwards(const QString& tif, const QString& title, double from, double to)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, title, QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:") + title.section(QLatin1Char('.'), 0, 0),
                                                    QPoint(10, 8), QPoint(40, 30));
    const double unitSec = journeySteps::openPlotDisplayRange(journeySteps::plotGraphInFront(plot));
    journeySteps::typePlotDisplayRangeSeconds(8, from, unitSec);
    journeySteps::typePlotDisplayRangeSeconds(9, to, unitSec);
    key(QStringLiteral("Display Range"), Qt::Key_Return);
    waitWindowGone(QStringLiteral("Display Range"));
    const std::pair<double, double> range = onMain([] {
        SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
        return w && w->plot() ? w->plot()->timeRange() : std::pair<double, double>(NAN, NAN);
    });
    step(QStringLiteral("the plot shows %1 to %2 s").arg(range.first).arg(range.second));
    check(std::abs(range.first - from) < 1e-9 && std::abs(range.second - to) < 1e-9,
          QStringLiteral("the plot's time range is the one typed"));
    return plot;
}

// What the raw1 plot shows (main thread): its picture as its core view paints it, its bounds,
// time and value ranges and its one curve's colour.
struct AnalysedPlot {
    QImage picture;
    QRectF bounds;
    std::pair<double, double> time{NAN, NAN}, values{NAN, NAN};
    QColor curve;
};

AnalysedPlot analysedPlot()
{
    AnalysedPlot s;
    SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
    if (!w || !w->plot() || !w->coreView())
        return s;
    s.picture = w->coreView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    s.bounds = w->coreView()->bounds();
    s.time = w->plot()->timeRange();
    s.values = w->plot()->yRange();
    const RGBColor c = w->plot()->unitColor(0);
    s.curve = QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
    return s;
}

// The picture's pixel of time t and value v: x = left + W (t - t0) / (t1 - t0), y = lower + (upper -
// lower) (v - y0) / (y1 - y0), less the bounds' origin.
QPointF analysedPixelOf(const AnalysedPlot& s, double t, double v)
{
    const auto [t0, t1] = s.time;
    const auto [y0, y1] = s.values;
    const double x = s.bounds.width() * (t - t0) / (t1 - t0);
    const double y = (s.bounds.bottom() - s.bounds.top()) * (1 - (v - y0) / (y1 - y0));
    return {x, y};
}

// Whether a pixel of the curve's colour lies within 2 pixels of `at`.
bool curveColourNear(const AnalysedPlot& s, QPointF at)
{
    const int cx = int(std::lround(at.x())), cy = int(std::lround(at.y()));
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = cx + dx, py = cy + dy;
            if (px < 0 || py < 0 || px >= s.picture.width() || py >= s.picture.height())
                continue;
            const QColor p = s.picture.pixelColor(px, py);
            if (std::abs(p.red() - s.curve.red()) <= 40 && std::abs(p.green() - s.curve.green()) <= 40 &&
                std::abs(p.blue() - s.curve.blue()) <= 40)
                return true;
        }
    return false;
}

// Twenty frames 1 s apart at 100, a high peak at frame 3 and a lower one at frame 14.
const QString kTwoPeaks = QStringLiteral("v = numpy.full(20, 100)\nv[3] = 900\nv[14] = 600\n");

// Frames of 48 x 64 pixels written by tifffile, frame f all at v[f]: `levels` is Python that sets
// the numpy array v. Answers the file's path.
QString writeLevelFrames(const QString& name, const QString& levels)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n") + levels +
               QStringLiteral("tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((len(v), 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    return tif;
}

// The file opened, its first ROI's plot shown over `from` .. `to` s and its "Analyze..." dialog
// up, from the plot's context menu. Answers the plot window's title.
QString analyseOnRangeTypedBackwards(const QString& tif, const QString& title, double from, double to)
{
    const QString plot = openWithRangeTypedBackwards(tif, title, from, to);
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Analyze..."));
    waitDialogTakesInput(kAnalyze);
    return plot;
}

// OK pressed, the analysis awaited in the Log; answers the frame its maximum names.
QString okAndTheMaximumsFrame()
{
    click(kAnalyze, QStringLiteral("OK"));
    waitWindowGone(kAnalyze);
    waitFor(QStringLiteral("the analysis in the Log"),
            [] { return journeySteps::logText().contains(QStringLiteral("max point")); });
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("max point\\t\\[frame#\\]\\t(\\d+)")).match(journeySteps::logText());
    check(m.hasMatch(), QStringLiteral("the Log names the maximum's frame"));
    return m.captured(1);
}

} // namespace plotAnalyseBackwardsJourney

// Twenty frames 1 s apart at 100, a high peak at frame 3 and a lower one at frame 14, shown
// 19 .. 0 s. The maximum's band, set by the dialog's opening over the shown range, is grabbed in
// the plot's middle and dragged left by a third of the width: on this axis that is later, past
// the high peak's time, and the maximum found is the lower peak.
JOURNEY(plot_analyse_band_dragged_on_a_range_typed_backwards)
{
    using namespace plotAnalyseBackwardsJourney;
    const QString tif = writeLevelFrames(QStringLiteral("backpeaks.tif"), kTwoPeaks);
    const QString plot = analyseOnRangeTypedBackwards(tif, QStringLiteral("backpeaks.tif"), 19, 0);
    const double unit = analyseRangeUnitSec();
    check(std::isfinite(unit), QStringLiteral("the range label names the time unit"));
    const QString before = analyseFieldText(21), beforeEnd = analyseFieldText(22);
    step(QStringLiteral("the maximum's range as the dialog opened: %1 to %2").arg(before, beforeEnd));
    check(before.toDouble() < beforeEnd.toDouble(), QStringLiteral("the maximum's range runs forwards"));

    const QSize core = onMain([plot] {
        QWidget* v = analyseCoreViewOf(plot);
        return v ? v->size() : QSize();
    });
    check(core.width() > 60, QStringLiteral("the plot's core view is shown"));
    const QPoint from(core.width() / 2, core.height() / 2);
    drag([plot] { return analyseCoreViewOf(plot); }, from, from - QPoint(core.width() / 3, 0));
    waitFor(QStringLiteral("the maximum's start field follows the band"),
            [before] { return analyseFieldText(21) != before; });
    const QString start = analyseFieldText(21), end = analyseFieldText(22);
    step(QStringLiteral("the maximum's range after the drag: %1 to %2 (x %3 s)").arg(start, end).arg(unit));
    check(start.toDouble() < end.toDouble(), QStringLiteral("the dragged range runs forwards"));
    // Dragged left on an axis whose times fall to the right: both ends moved later.
    check(start.toDouble() > before.toDouble() && end.toDouble() > beforeEnd.toDouble(),
          QStringLiteral("the band dragged left moved to later times"));

    const QString maximum = okAndTheMaximumsFrame();
    // numpy's maximum among the frames whose times lie in the range the dialog showed (1-based).
    const QString want = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "d = tifffile.imread(sys.argv[1]).astype(float)\n"
                                               "u = float(sys.argv[4])\n"
                                               "a, b = float(sys.argv[2]) * u, float(sys.argv[3]) * u\n"
                                               "means = d.mean(axis=(1, 2))\n"
                                               "inside = [f for f in range(len(means)) if a <= f * 1.0 <= b]\n"
                                               "print(max(inside, key=lambda f: means[f]) + 1)\n"),
                                {tif, start, end, QString::number(unit, 'g', 17)})
                             .trimmed();
    step(QStringLiteral("maximum at frame %1, numpy's %2").arg(maximum, want));
    check(maximum == want, QStringLiteral("the analysis took the range dragged on the plot"));
    check(want == QStringLiteral("15"), QStringLiteral("the dragged range left the high peak out"));
    quit();
}

// The same frames shown 19 .. 0 s, the maximum's range set to the shown range with its "Shown"
// button: its fields run from the range's earlier end to its later one, and the maximum found
// over it is the high peak, where numpy finds it.
JOURNEY(plot_analyse_shown_button_on_a_range_typed_backwards)
{
    using namespace plotAnalyseBackwardsJourney;
    const QString tif = writeLevelFrames(QStringLiteral("shownpeaks.tif"), kTwoPeaks);
    const QString plot = analyseOnRangeTypedBackwards(tif, QStringLiteral("shownpeaks.tif"), 19, 0);
    const double unit = analyseRangeUnitSec();
    check(std::isfinite(unit), QStringLiteral("the range label names the time unit"));
    const QString before = analyseFieldText(22);
    click(kAnalyze, 101);
    waitFor(QStringLiteral("the maximum's end field shows the shown range's"),
            [before] { return analyseFieldText(22) != before; });
    const QString start = analyseFieldText(21), end = analyseFieldText(22);
    step(QStringLiteral("the maximum's range set to the shown one: %1 to %2 (x %3 s)").arg(start, end).arg(unit));
    check(std::abs(start.toDouble() * unit) < 1e-9 && std::abs(end.toDouble() * unit - 19) < 1e-6,
          QStringLiteral("the range runs from 0 s to 19 s"));

    const QString maximum = okAndTheMaximumsFrame();
    const QString want = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "means = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                                               "print(int(numpy.argmax(means)) + 1)\n"),
                                {tif})
                             .trimmed();
    step(QStringLiteral("maximum at frame %1, numpy's %2").arg(maximum, want));
    check(maximum == want, QStringLiteral("the analysis took the whole shown range"));
    quit();
}

// Ten frames 1 s apart zigzagging between 100 and 300, shown 9 .. 0 s. The fit switched on with
// "line regression" over the range the dialog's opening sets: after OK its straight line is
// drawn over the fit range where numpy's least-squares line through the frames of that range
// lies, at times where the zigzag curve is far from it.
JOURNEY(plot_analyse_line_fit_drawn_on_a_range_typed_backwards)
{
    using namespace plotAnalyseBackwardsJourney;
    const QString tif = writeLevelFrames(QStringLiteral("zigzag.tif"),
                                         QStringLiteral("v = 100 + 200 * (numpy.arange(10) % 2)\n"));
    const QString plot = analyseOnRangeTypedBackwards(tif, QStringLiteral("zigzag.tif"), 9, 0);
    setChecked(kAnalyze, 26, true);
    step(QStringLiteral("choose \"line regression\" from the fit's pop-up menu by keys"));
    post([] {
        auto* box = qobject_cast<QComboBox*>(control(kAnalyze, 4));
        if (!box)
            return;
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_End);
    });
    waitFor(QStringLiteral("line regression chosen"), [] {
        return onMain([] {
            auto* box = qobject_cast<QComboBox*>(control(kAnalyze, 4));
            return box && box->currentText() == QStringLiteral("line regression");
        });
    });
    const double unit = analyseRangeUnitSec();
    const QString fitStart = analyseFieldText(27), fitEnd = analyseFieldText(28);
    step(QStringLiteral("the fit range: %1 to %2 (x %3 s)").arg(fitStart, fitEnd).arg(unit));
    okAndTheMaximumsFrame();

    // numpy's line through the frames of the fit range, its values at 3.5, 4, 5 and 5.5 s, and
    // the zigzag's there.
    const QStringList printed =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "m = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                              "u = float(sys.argv[4])\n"
                              "a, b = float(sys.argv[2]) * u, float(sys.argv[3]) * u\n"
                              "t = numpy.arange(len(m)) * 1.0\n"
                              "inside = (t >= a) & (t <= b)\n"
                              "k = numpy.polyfit(t[inside], m[inside], 1)\n"
                              "at = [3.5, 4.0, 5.0, 5.5]\n"
                              "print(' '.join('%r %r %r' % (x, numpy.polyval(k, x), numpy.interp(x, t, m)) for x in at))\n"),
               {tif, fitStart, fitEnd, QString::number(unit, 'g', 17)})
            .trimmed()
            .split(QLatin1Char(' '));
    check(printed.size() == 12, QStringLiteral("numpy fitted the line"));
    const auto missing = [&printed](const AnalysedPlot& s) {
        QStringList out;
        for (int i = 0; i + 2 < printed.size(); i += 3) {
            const double t = printed[i].toDouble(), line = printed[i + 1].toDouble();
            const QPointF at = analysedPixelOf(s, t, line);
            if (!curveColourNear(s, at))
                out << QStringLiteral("%1 s at (%2, %3)").arg(t).arg(at.x()).arg(at.y());
        }
        return out;
    };
    journeySteps::plotGraphInFront(plot);
    AnalysedPlot seen;
    waitFor(QStringLiteral("the fitted line drawn on the range 9 .. 0 s"), [&] {
        seen = onMain([] { return analysedPlot(); });
        return !seen.picture.isNull() && missing(seen).isEmpty();
    });
    for (int i = 0; i + 2 < printed.size(); i += 3) {
        const double t = printed[i].toDouble();
        const QPointF line = analysedPixelOf(seen, t, printed[i + 1].toDouble());
        const QPointF zigzag = analysedPixelOf(seen, t, printed[i + 2].toDouble());
        step(QStringLiteral("%1 s: the line at (%2, %3), the zigzag at y %4")
                 .arg(t)
                 .arg(line.x())
                 .arg(line.y())
                 .arg(zigzag.y()));
        // The check holds the fit only where the curve itself is well away.
        check(std::abs(line.y() - zigzag.y()) > 8, QStringLiteral("the zigzag is far from the line there"));
    }
    check(missing(seen).isEmpty(), QStringLiteral("the fitted line where numpy's lies"));
    // Mirrored: 3.5 s lies right of 5.5 s on this axis.
    check(analysedPixelOf(seen, 3.5, 0).x() > analysedPixelOf(seen, 5.5, 0).x(),
          QStringLiteral("the earlier time on the right"));
    quit();
}

// Thirty frames 1 s apart at 500 with a dip over frames 20 .. 22, shown 29 .. 0 s, and a falling
// event looked for 50 below the curve's level, its marks switched on (the baseline switched off,
// so that its line does not run beside the event's): after OK the event's dashed mark runs at 50 below numpy's median
// from the dip's first frame to its last, at times where the curve lies deep below it.
JOURNEY(plot_analyse_event_marked_on_a_range_typed_backwards)
{
    using namespace plotAnalyseBackwardsJourney;
    const QString tif = writeLevelFrames(QStringLiteral("backdip.tif"),
                                         QStringLiteral("v = numpy.full(30, 500)\nv[20:23] = [400, 100, 300]\n"));
    const QString plot = analyseOnRangeTypedBackwards(tif, QStringLiteral("backdip.tif"), 29, 0);
    setChecked(kAnalyze, 14, false);
    setChecked(kAnalyze, 3, true);
    type(kAnalyze, 39, QStringLiteral("-50"));
    click(kAnalyze, QStringLiteral("OK"));
    waitWindowGone(kAnalyze);
    waitFor(QStringLiteral("the event rows in the Log"),
            [] { return journeySteps::logText().contains(QStringLiteral("event detect N")); });
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("event detect N\\t(\\d+)")).match(journeySteps::logText());
    check(count.hasMatch() && count.captured(1) == QStringLiteral("1"), QStringLiteral("the Log counts one event"));

    // numpy: the event's level (the median less 50) and the times of the dip's first and last
    // frames; the mark is looked for between them, where the curve is far below the level.
    const QStringList printed =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "m = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                              "level = numpy.median(m) - 50\n"
                              "dip = numpy.flatnonzero(m <= level)\n"
                              "print(level, float(dip[0]), float(dip[-1]))\n"),
               {tif})
            .trimmed()
            .split(QLatin1Char(' '));
    check(printed.size() == 3, QStringLiteral("numpy found the dip"));
    const double level = printed[0].toDouble(), first = printed[1].toDouble(), last = printed[2].toDouble();
    const QList<double> times = {first + 0.25 * (last - first), first + 0.5 * (last - first),
                                 first + 0.75 * (last - first)};
    const auto missing = [&](const AnalysedPlot& s) {
        QStringList out;
        for (double t : times) {
            const QPointF at = analysedPixelOf(s, t, level);
            if (!curveColourNear(s, at))
                out << QStringLiteral("%1 s at (%2, %3)").arg(t).arg(at.x()).arg(at.y());
        }
        return out;
    };
    journeySteps::plotGraphInFront(plot);
    AnalysedPlot seen;
    waitFor(QStringLiteral("the event marked on the range 29 .. 0 s"), [&] {
        seen = onMain([] { return analysedPlot(); });
        return !seen.picture.isNull() && missing(seen).isEmpty();
    });
    step(QStringLiteral("the event's mark at y %1 from x %2 (%3 s) to x %4 (%5 s)")
             .arg(analysedPixelOf(seen, first, level).y())
             .arg(analysedPixelOf(seen, first, level).x())
             .arg(first)
             .arg(analysedPixelOf(seen, last, level).x())
             .arg(last));
    check(missing(seen).isEmpty(), QStringLiteral("the event's mark where numpy's event lies"));
    // Mirrored: the dip's first frame right of its last.
    check(analysedPixelOf(seen, first, level).x() > analysedPixelOf(seen, last, level).x(),
          QStringLiteral("the earlier time on the right"));
    quit();
}

} // namespace qvj_journeysPlotAnalyseBackwardsRange
