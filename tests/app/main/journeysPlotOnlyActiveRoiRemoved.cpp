// "Show Only Active ROI in plots" after the active ROI went: two ROIs drawn on a time lapse, the
// second (the active one) removed with "remove this ROI" from the image's context menu; the raw1
// plot, which showed only the active ROI's curve, then draws the curve of the ROI that is left,
// found among its pixels in that ROI's colour.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QImage>
#include <QWidget>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysPlotOnlyActiveRoiRemoved {

namespace plotOnlyActiveRoiRemovedJourney {

SeqPlotWindowT* raw1PlotWindow() { return journeySteps::raw1PlotWindowOfLastImage(); }

// The pixels of `picture` within 40 of `c` in each channel.
int pixelsOfColour(const QImage& picture, QColor c)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) <= 40 && std::abs(p.green() - c.green()) <= 40 &&
                 std::abs(p.blue() - c.blue()) <= 40;
        }
    return n;
}

} // namespace plotOnlyActiveRoiRemovedJourney

JOURNEY(plot_showing_only_the_active_roi_draws_the_rest_once_the_active_roi_is_removed)
{
    using namespace plotOnlyActiveRoiRemovedJourney;
    // Twelve frames 1 s apart rising by 25 a frame and by 20 a column, so that the two ROIs'
    // curves run apart.
    const QString plot = journeySteps::startWithATwelveFrameLapsePlot(
        QStringLiteral("ramp.tif"), QStringLiteral("100 + 25 * t + 20 * x"), QPoint(6, 6), QPoint(24, 20));
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("ramp.tif")); };
    activateWindowOf(viewport);
    drag(viewport, QPoint(34, 26), QPoint(56, 40));
    waitFor(QStringLiteral("two ROIs, the second active"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->roiList.count() == 2 && im->activeRoi == 1;
    });

    const auto graph = journeySteps::plotGraphInFront(plot);
    // Clicked in the upper left of the plot, away from the rising curves, so that no curve is
    // taken for the one under the mouse.
    const QPoint clear = onMain([graph] {
        const QRect r = graph()->rect();
        return QPoint(r.left() + r.width() / 4, r.top() + r.height() / 6);
    });
    chooseContextMenuItem(graph, clear, QStringLiteral("Show Only Active ROI in plots"));
    waitFor(QStringLiteral("the plot shows only the active ROI"),
            [] { return journeySteps::lastImage()->plotOnlyActive; });

    // Only the second ROI's curve is drawn now.
    const auto colourOf = [](int unit) {
        return onMain([unit] {
            const RGBColor c = raw1PlotWindow()->plot()->unitColor(unit);
            return QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
        });
    };
    const QColor first = colourOf(0), second = colourOf(1);
    check(first != second, QStringLiteral("the two ROIs have colours of their own"));
    waitFor(QStringLiteral("only the active ROI's curve drawn"),
            [&] { return pixelsOfColour(grab(plot), second) >= 30 && pixelsOfColour(grab(plot), first) == 0; });

    activateWindowOf(viewport);
    chooseContextMenuItem(viewport, QPoint(45, 33), QStringLiteral("remove this ROI"));
    waitFor(QStringLiteral("the active ROI removed"), [] { return journeySteps::lastImage()->roiList.count() == 1; });
    waitFor(QStringLiteral("the plot holds the one ROI's values"), [] {
        SeqPlotWindowT* p = raw1PlotWindow();
        return p && p->plot()->unitCount() == 1 && p->plot()->canPlot();
    });

    journeySteps::plotGraphInFront(plot);
    int drawn = 0;
    waitFor(QStringLiteral("the remaining ROI's curve drawn"), [&] {
        drawn = pixelsOfColour(grab(plot), first);
        return drawn >= 30;
    });
    step(QStringLiteral("%1 pixels of the remaining ROI's colour %2 in the plot").arg(drawn).arg(first.name()));
    quit();
}

} // namespace qvj_journeysPlotOnlyActiveRoiRemoved
