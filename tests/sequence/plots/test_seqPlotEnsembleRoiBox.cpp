// The place of a ROI in an event ensemble made from an image's time-course plot: the box the ROI
// takes over the whole sequence, whichever frame the image shows when the ensemble is made.
#include "events/eventEnsemble.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotEnsemble.h"
#include "sequence/roi/Roi.h"

#include <gtest/gtest.h>

namespace seqPlotEnsembleRoiBox {

void makeImage(SeqImageOffline& img, int64_t frames)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 32, 32, 1, frames, 1,
                                [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
              0);
}

Roi::Element rectElement(double x, double y, double w, double h, int64_t startFrame)
{
    Roi::Element e;
    e.startFrame = startFrame;
    e.rect = rectT<double>(x, y, w, h);
    e.rectDirty = false;
    return e;
}

} // namespace seqPlotEnsembleRoiBox

// A ROI at (2, 3, 4 × 5) up to frame 3 that the tracker moved to (10, 1, 4 × 5) from frame 4 on, in
// a sequence of 10 frames: its box is x 2 … 14, y 1 … 8 (by hand) from any current frame. A shape
// for frame 50, past the last frame, and one its later twin of the same start replaces are never
// shown and take no part. A second, still ROI keeps its own rectangle.
TEST(SeqPlotEnsembleRoiBox, theCellsBoxSpansEveryFrameOfTheSequence)
{
    namespace rb = seqPlotEnsembleRoiBox;
    SeqImageOffline img(1);
    rb::makeImage(img, 10);
    const rectT<double> first(2, 3, 4, 5), still(20, 20, -3, 2);   // the still one drawn leftward
    ASSERT_EQ(roiSetAddRect(&img, &first, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &still, -1), 0);
    ASSERT_EQ(img.roiList.count(), 2);
    Roi& moved = *img.roiList.elementAt(0);
    ASSERT_TRUE(moved.setShapeFrom(rb::rectElement(10, 1, 4, 5, 4), false, 10));
    ASSERT_TRUE(moved.addElement(rb::rectElement(0, 0, 1, 1, 7)));      // replaced by its twin below
    ASSERT_TRUE(moved.addElement(rb::rectElement(9, 2, 2, 2, 7)));
    ASSERT_TRUE(moved.addElement(rb::rectElement(100, 100, 4, 4, 50)));  // past the last frame
    SeqPlot plot(&img, 0);
    for (const int64_t current : {int64_t(0), int64_t(5), int64_t(9)}) {
        SCOPED_TRACE(current);
        img.currentFrame = current;
        const auto exp = eventEnsembleExpFromSeqPlot(plot, QStringLiteral("img"), {});
        ASSERT_TRUE(exp);
        ASSERT_EQ(exp->cells.size(), 2u);
        const rectT<double> a = exp->cells[0]->roiPix(), b = exp->cells[1]->roiPix();
        EXPECT_EQ(a.o, vec2<double>(2, 1));
        EXPECT_EQ(a.s, vec2<double>(12, 7));
        EXPECT_EQ(b.o, vec2<double>(17, 20));
        EXPECT_EQ(b.s, vec2<double>(3, 2));
    }
}
