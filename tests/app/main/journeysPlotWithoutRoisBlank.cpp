// A time-course plot whose ROIs are all removed: a ROI drawn on a time lapse brings up its raw1
// plot, the right arrow steps the image to its sixth frame so that the plot marks that frame in
// its middle, and "remove this ROI" from the image's context menu takes the one ROI away; the
// plot then shows nothing inside its frame, neither a curve nor the current-frame marker, found
// among the pixels it draws.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QImage>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPlotWithoutRoisBlank {

namespace plotWithoutRoisBlankJourney {

// The pixels inside the raw1 plot's rectangle (its frame lines left out) that differ from the
// rectangle's top left corner, where the rising curve never comes; -1 without the plot (main
// thread).
int markedPixelsInThePlot()
{
    SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
    if (!w || !w->isOpen() || !w->plotView() || !w->coreView())
        return -1;
    const QImage shown = w->plotView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const rectT<double> r = w->plotRect();
    const QPoint corner = w->coreView()->mapTo(w->plotView(), QPoint(int(r.minX()) + 2, int(r.minY()) + 2));
    if (!shown.rect().contains(corner))
        return -1;
    const QRgb background = shown.pixel(corner);
    int n = 0;
    for (int y = int(r.minY()) + 2; y < int(r.maxY()) - 2; ++y)
        for (int x = int(r.minX()) + 2; x < int(r.maxX()) - 2; ++x) {
            const QPoint q = w->coreView()->mapTo(w->plotView(), QPoint(x, y));
            n += shown.rect().contains(q) && shown.pixel(q) != background;
        }
    return n;
}

} // namespace plotWithoutRoisBlankJourney

JOURNEY(plot_whose_rois_are_all_removed_draws_nothing_inside_its_frame)
{
    using namespace plotWithoutRoisBlankJourney;
    // Twelve frames 1 s apart, rising by 25 a frame.
    const QString plot = journeySteps::startWithATwelveFrameLapsePlot(
        QStringLiteral("ramp.tif"), QStringLiteral("100 + 25 * t"), QPoint(6, 6), QPoint(24, 20));

    step(QStringLiteral("the right arrow steps the image to its sixth frame"));
    for (int frame = 1; frame <= 5; ++frame) {
        journeySteps::bringImageWindowToFront(QStringLiteral("ramp.tif"));
        key(QStringLiteral("ramp.tif"), Qt::Key_Right);
        waitFor(QStringLiteral("frame %1 shown").arg(frame + 1),
                [frame] { return journeySteps::lastImage()->currentFrame == frame; });
    }
    journeySteps::plotGraphInFront(plot);
    int before = 0;
    waitFor(QStringLiteral("the plot draws the ROI's curve and the frame's marker"), [&] {
        before = onMain(markedPixelsInThePlot);
        return before >= 100;
    });
    step(QStringLiteral("%1 pixels drawn inside the plot's frame with the ROI").arg(before));

    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("ramp.tif")); };
    activateWindowOf(viewport);
    chooseContextMenuItem(viewport, QPoint(15, 13), QStringLiteral("remove this ROI"));
    waitFor(QStringLiteral("the ROI removed"), [] { return journeySteps::lastImage()->roiList.count() == 0; });

    journeySteps::plotGraphInFront(plot);
    waitFor(QStringLiteral("nothing drawn inside the plot's frame"), [] { return onMain(markedPixelsInThePlot) == 0; });
    quit();
}

} // namespace qvj_journeysPlotWithoutRoisBlank
