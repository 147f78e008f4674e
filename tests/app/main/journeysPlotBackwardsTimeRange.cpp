// A time-course plot on a time range typed the wrong way round: raw1's display-range dialog takes
// a start of 9 s and an end of 0 s, and the plot then draws its ROI's curve as the mirror image of
// the rising range, the late frames on the left. Each frame's point is looked for at the pixel
// the plot's x and y mapping gives for numpy's frame value and time.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/PlotWindowT.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/SlideTextEditNS.h"

#include <QImage>
#include <QLabel>
#include <QMap>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace journey;

namespace qvj_journeysPlotBackwardsTimeRange {

namespace plotBackwardsTimeRangeJourney {

const QString kRangeDialog = QStringLiteral("Display Range");

// What the raw1 plot shows (main thread): its picture as its core view paints it, the core view's
// bounds (the plot rectangle), its time and value ranges and the colour of its one curve.
struct Shown {
    QImage picture;
    QRectF bounds;
    std::pair<double, double> time{NAN, NAN}, values{NAN, NAN};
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
    s.time = w->plot()->timeRange();
    s.values = w->plot()->yRange();
    const RGBColor c = w->plot()->unitColor(0);
    s.curve = QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
    return s;
}

bool curveColoured(const QColor& p, const QColor& c)
{
    return std::abs(p.red() - c.red()) <= 40 && std::abs(p.green() - c.green()) <= 40 &&
           std::abs(p.blue() - c.blue()) <= 40;
}

int curvePixels(const Shown& s)
{
    int n = 0;
    for (int y = 0; y < s.picture.height(); ++y)
        for (int x = 0; x < s.picture.width(); ++x)
            n += curveColoured(s.picture.pixelColor(x, y), s.curve);
    return n;
}

// Whether a curve pixel lies within 2 pixels of (x, y) (picture coordinates).
bool curveNear(const Shown& s, int x, int y)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < s.picture.width() && py < s.picture.height() &&
                curveColoured(s.picture.pixelColor(px, py), s.curve))
                return true;
        }
    return false;
}

// The pixel of the time t and the value v in the picture: x = (int)((t - t0) W / (t1 - t0)) +
// (int)left, y = (int)((v - y0) Hn / (y1 - y0)) + (int)lower clamped to the edges, Hn the negative
// whole height; less the bounds' origin, where the picture starts.
std::pair<int, int> pixelOf(const Shown& s, double t, double v)
{
    const double left = s.bounds.left(), upper = s.bounds.top(), lower = s.bounds.bottom();
    const int w = int(s.bounds.width()), hn = int(upper - lower);
    const auto [t0, t1] = s.time;
    const auto [y0, y1] = s.values;
    const int x = int((t - t0) * w / (t1 - t0)) + int(left);
    int y = (y1 == y0 ? 0 : int((v - y0) * hn / (y1 - y0))) + int(lower);
    y = std::clamp(y, int(upper), int(lower));
    return {x - int(left), y - int(upper)};
}

} // namespace plotBackwardsTimeRangeJourney

// Ten frames 1 s apart whose values climb faster and faster (100 + 2 k², numpy's): on the range
// 9 .. 0 s frame k stands at the mirror image of its rising place, frame 9 at the left edge.
JOURNEY(plot_on_a_time_range_typed_backwards_draws_its_curve_mirrored)
{
    using namespace plotBackwardsTimeRangeJourney;
    const QString tif = folder() + QStringLiteral("/climb.tif");
    const QStringList printed = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                      "v = 100 + 2 * numpy.arange(10) ** 2\n"
                                                      "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((10, 48, 64))).astype(numpy.uint16))\n"
                                                      "print(' '.join(str(int(x)) for x in v))\n"),
                                               {tif})
                                    .trimmed()
                                    .split(QLatin1Char(' '));
    check(printed.size() == 10, QStringLiteral("numpy wrote ten frames"));
    std::vector<double> values;
    for (const QString& p : printed)
        values.push_back(p.toDouble());
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("climb.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:climb"), QPoint(10, 8), QPoint(40, 30));
    const double unitSec = journeySteps::openPlotDisplayRange(journeySteps::plotGraphInFront(plot));

    // The start typed first (9 s), then the end (0 s); Return after the end closes the dialog as
    // OK does.
    journeySteps::typePlotDisplayRangeSeconds(8, 9, unitSec);
    journeySteps::typePlotDisplayRangeSeconds(9, 0, unitSec);
    key(kRangeDialog, Qt::Key_Return);
    waitWindowGone(kRangeDialog);
    const std::pair<double, double> range = onMain([] { return shownPlot().time; });
    step(QStringLiteral("the plot shows %1 to %2 s").arg(range.first).arg(range.second));
    check(std::abs(range.first - 9) < 1e-9 && std::abs(range.second) < 1e-9,
          QStringLiteral("the plot's time range is the typed 9 .. 0 s"));

    // Frames 1 .. 9 (frame 0 lies on the right edge, outside the last column).
    const auto missing = [&values](const Shown& s) {
        QStringList out;
        for (int k = 1; k < 10; ++k) {
            const auto [x, y] = pixelOf(s, double(k), values[size_t(k)]);
            if (!curveNear(s, x, y))
                out << QStringLiteral("frame %1 at (%2, %3)").arg(k).arg(x).arg(y);
        }
        return out;
    };
    journeySteps::plotGraphInFront(plot);
    Shown seen;
    waitFor(QStringLiteral("the curve drawn on the range 9 .. 0 s"), [&] {
        seen = onMain([] { return shownPlot(); });
        return !seen.picture.isNull() && missing(seen).isEmpty();
    });
    const int drawn = curvePixels(seen);
    step(QStringLiteral("%1 curve pixels; frame 9 at x %2, frame 1 at x %3 of %4")
             .arg(drawn)
             .arg(pixelOf(seen, 9, values[9]).first)
             .arg(pixelOf(seen, 1, values[1]).first)
             .arg(seen.picture.width()));
    check(missing(seen).isEmpty(), QStringLiteral("every frame's point where the mapping puts it"));
    // Mirrored: the latest frame, the highest value, at the left edge; the rising range would
    // have put it at the right.
    check(pixelOf(seen, 9, values[9]).first < seen.picture.width() / 10,
          QStringLiteral("the latest frame at the left"));
    quit();
}

} // namespace qvj_journeysPlotBackwardsTimeRange
