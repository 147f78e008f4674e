// The current-frame marker of a time-course plot, dragged with the mouse: twelve frames 1 s apart
// (tifffile's), the marker taken at the plot's left edge, where frame 0 stands, and let go at
// 6.5 s, which makes frame 7 (the first at or after that time) the image's frame. The marker then
// stands at 7 s and is drawn in dashes of 2 points, black and white in turn; on a screen of
// ordinary density they used to come out 4 points long.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/PlotWindowT.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <utility>

using namespace journey;

namespace qvj_journeysPlotMarkerDashes {

namespace plotMarkerDashesJourney {

QWidget* rawCoreView()
{
    SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
    return w ? static_cast<QWidget*>(w->coreView()) : nullptr;
}

// The plot's time range and the plot view's picture (the graph behind the core view, where the
// curves and the marker are drawn), with the core view's place and size in it (main thread).
struct Shown {
    std::pair<double, double> times{NAN, NAN};
    QImage picture;
    QRect core;
};

Shown shown()
{
    Shown s;
    SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
    if (!w || !w->plot() || !w->coreView() || !w->plotView())
        return s;
    s.times = w->plot()->timeRange();
    s.picture = w->plotView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    s.core = QRect(w->coreView()->mapTo(w->plotView(), QPoint(0, 0)), w->coreView()->size());
    return s;
}

// The runs of rows down column x that the marker's black dashes darken: grey pixels (red, green
// and blue within 20 of each other, so not the red curve) at least 30 darker than the plot's
// background four columns aside. The half-point line may share its ink between two columns.
struct Runs {
    int runs = 0, rows = 0;
};

Runs darkRuns(const QImage& picture, const QRect& core, int x)
{
    Runs r;
    bool inRun = false;
    const int aside = x - 4 >= core.left() ? x - 4 : x + 4;
    for (int y = core.top(); y <= core.bottom(); ++y) {
        const QColor c = picture.pixelColor(x, y);
        const bool grey = std::abs(c.red() - c.green()) < 20 && std::abs(c.red() - c.blue()) < 20;
        const bool dark = grey && qGray(picture.pixel(aside, y)) - qGray(picture.pixel(x, y)) >= 30;
        r.rows += dark;
        if (dark && !inRun)
            ++r.runs;
        inRun = dark;
    }
    return r;
}

} // namespace plotMarkerDashesJourney

JOURNEY(plot_marker_dragged_to_a_frame_is_drawn_in_two_point_dashes)
{
    using namespace plotMarkerDashesJourney;
    const QString plot = journeySteps::startWithATwelveFrameLapsePlot(
        QStringLiteral("marker.tif"), QStringLiteral("100 + 25 * t"), QPoint(10, 8), QPoint(40, 30));
    journeySteps::plotGraphInFront(plot);
    Shown before;
    waitFor(QStringLiteral("the plot over the twelve frames"), [&before] {
        before = onMain([] { return shown(); });
        return !before.picture.isNull() && before.core.width() > 100 && before.times.second > before.times.first;
    });
    const double t0 = before.times.first, t1 = before.times.second;
    const int width = before.core.width();
    // The x of a time in the core view.
    const auto xOf = [&](double t) { return (t - t0) * width / (t1 - t0); };
    step(QStringLiteral("the plot shows %1 .. %2 s over %3 points").arg(t0).arg(t1).arg(width));
    check(onMain([] { return journeySteps::lastImage()->currentFrame; }) == 0, QStringLiteral("frame 0 shown first"));

    // Frame 0 stands at the left edge: the marker taken there and let go at 6.5 s.
    const int height = before.core.height();
    const QPoint from(1, height / 3), to(int(std::lround(xOf(6.5))), height / 3);
    drag(rawCoreView, from, to);
    waitFor(QStringLiteral("frame 7 shown, the first at or after 6.5 s"),
            [] { return onMain([] { return journeySteps::lastImage()->currentFrame; }) == 7; });

    // The marker's column at 7 s: the one of those beside it with the most dark dashes.
    Shown after;
    int column = -1;
    Runs best;
    waitFor(QStringLiteral("the marker drawn at 7 s"), [&] {
        after = onMain([] { return shown(); });
        best = Runs();
        column = -1;
        if (after.picture.isNull())
            return false;
        const int x7 = after.core.left() + int(xOf(7.0));
        for (int x = std::max(after.core.left(), x7 - 2); x <= std::min(after.core.right(), x7 + 2); ++x)
            if (const Runs r = darkRuns(after.picture, after.core, x); r.runs > best.runs) {
                best = r;
                column = x;
            }
        return best.runs >= 8;
    });
    step(QStringLiteral("marker column %1 (7 s is x %2): %3 dark runs over %4 rows, %5 rows dark")
             .arg(column - after.core.left()).arg(xOf(7.0)).arg(best.runs).arg(after.core.height()).arg(best.rows));
    // One dash of 2 points every 4 points down the plot's height.
    const double expectedRuns = after.core.height() / 4.0;
    check(std::fabs(best.runs - expectedRuns) <= 3, QStringLiteral("a black dash every 4 points"));
    check(std::fabs(best.rows - 2.0 * best.runs) <= 4, QStringLiteral("each black dash 2 points long"));
    quit();
}

} // namespace qvj_journeysPlotMarkerDashes
