// An event ensemble made from the time course of a ROI that followed a moving spot: the ROI drawn
// with the mouse, tracked through the frames, event detection on its plot, then "Create event
// detect ensemble" from the plot's menu. The cell's ROI box is the box the ROI takes over the
// whole sequence, whatever frame the image shows.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventEnsemble.h"
#include "events/view/EventEnsembleController.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotView.h"

#include <QApplication>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysEnsembleOfTrackedRois {

namespace trackedRoiEnsembleJourney {

const QString kImageMenu = QStringLiteral("ImageOption(each image)");
const QString kTrack = QStringLiteral("Track ROIs");
const QString kTitle = QStringLiteral("moving.tif");
constexpr int kFrames = 5;
constexpr int kDx = 2, kDy = 1;   // numpy moves the spots by this much a frame

SeqPlotView* plotView(const QString& title)
{
    QWidget* w = window(title);
    return w ? w->findChild<SeqPlotView*>() : nullptr;
}

// The ensemble window's model (main thread), else null.
const EventEnsemble* shownEnsemble()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = dynamic_cast<WindowNS*>(top); w && w->isVisible())
            if (auto* c = dynamic_cast<EventEnsembleController*>(w->windowController()))
                return c->ensemble();
    return nullptr;
}

} // namespace trackedRoiEnsembleJourney

JOURNEY(events_ensemble_of_tracked_rois_boxes_span_the_sequence)
{
    namespace te = trackedRoiEnsembleJourney;
    step(QStringLiteral("numpy writes bright spots moving by (2, 1) pixels a frame, five frames"));
    const QString path = folder() + QStringLiteral("/moving.tif");
    journeySteps::writeThreeSpots(path, te::kFrames, 128, te::kDx, te::kDy);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::TimeLapse, te::kTitle);

    // A ROI drawn around the first spot (at 20, 30 in frame 0) brings up its time-course plot.
    drag([] { return journeySteps::imageViewport(te::kTitle); }, QPoint(12, 22), QPoint(28, 38));
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });

    journeySteps::bringImageWindowToFront(te::kTitle);
    chooseMenu({te::kImageMenu, QStringLiteral("ROI"), QStringLiteral("track ROIs through frames...")});
    waitWindow(te::kTrack);
    click(te::kTrack, QStringLiteral("OK"));
    waitWindowGone(te::kTrack);
    waitFor(QStringLiteral("every ROI tracked through the frames"), [] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        if (!image || image->roiList.count() != 1)
            return false;
        for (int64_t i = 0; i < image->roiList.count(); ++i)
            if (image->roiList.elementAt(i)->elements.count() != te::kFrames)
                return false;
        return true;
    });

    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    bringToFront(plot);
    const QPoint middle = onMain([plot] {
        SeqPlotView* v = te::plotView(plot);
        return v ? QPoint(v->width() / 2, v->height() / 2) : QPoint();
    });
    const auto view = [plot] { return static_cast<QWidget*>(te::plotView(plot)); };
    chooseContextMenuItem(view, middle, QStringLiteral("Event detection..."));
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    // Detect on the offered settings: the spot's brightness stays, so whatever it finds, the plot
    // then holds its detector.
    journeySteps::detectedEventCount(dialog);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    chooseContextMenuItem(view, middle, QStringLiteral("Create event detect ensemble"));
    waitFor(QStringLiteral("the ensemble window with one experiment of one cell"), [] {
        return onMain([] {
            const EventEnsemble* e = te::shownEnsemble();
            return e && e->exps.size() == 1 && e->exps[0]->cells.size() == 1;
        });
    });

    // The ROI at frame 0, and numpy's motion over the frames after it: the box over the whole
    // sequence is the frame-0 box grown by (4 × 2, 4 × 1) pixels.
    const QString boxes = onMain([] {
        QStringList out;
        SeqImageOnDisk* image = journeySteps::lastImage();
        const EventEnsemble* e = te::shownEnsemble();
        for (int32_t r = 0; image && e && r < 1; ++r) {
            const rectT<int> a = seqImageRoiRectInt(image, r, 0);
            const int shiftX = (te::kFrames - 1) * te::kDx, shiftY = (te::kFrames - 1) * te::kDy;
            const rectT<double> want(a.minX(), a.minY(), std::abs(a.s.x) + shiftX, std::abs(a.s.y) + shiftY);
            const rectT<double> got = e->exps[0]->cells[size_t(r)]->roiPix();
            out << QStringLiteral("%1: %2 %3 %4 %5 (want %6 %7 %8 %9)")
                       .arg(r + 1)
                       .arg(got.o.x)
                       .arg(got.o.y)
                       .arg(got.s.x)
                       .arg(got.s.y)
                       .arg(want.o.x)
                       .arg(want.o.y)
                       .arg(want.s.x)
                       .arg(want.s.y);
            if (got.o == want.o && got.s == want.s)
                out.last() += QStringLiteral(" ok");
        }
        return out.join(QStringLiteral(", "));
    });
    check(boxes.count(QStringLiteral(" ok")) == 1,
          QStringLiteral("the cell's box spans the ROI's places over the five frames: ") + boxes);
    // The new ensemble closed unsaved, as its window asks.
    bringToFront(QStringLiteral("re:^$"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    const QString question = QStringLiteral("has:Content is not saved. Save?");
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    waitFor(QStringLiteral("the ensemble window closed"), [] { return onMain([] { return te::shownEnsemble() == nullptr; }); });
    quit();
}

} // namespace qvj_journeysEnsembleOfTrackedRois
