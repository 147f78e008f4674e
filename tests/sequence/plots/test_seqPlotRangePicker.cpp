// Moving and resizing the analysis ranges with the mouse: which band a click grabs, sideways
// and vertical drags, reversed bands, clicks outside, and a drag without motion.

#include "sequence/plots/SeqPlotRangePicker.h"

#include <gtest/gtest.h>

namespace {

// A 500-pixel-wide core view showing 0 .. 10 s: 50 pixels per second.
const rectT<double> kPickerBounds(0, 0, 500, 200);
const std::pair<double, double> kPickerTimes{0.0, 10.0};

SeqPlotAnalyzeParam pickerParams() {
  SeqPlotAnalyzeParam p;
  p.maxOn = p.minOn = p.baselineOn = p.slopeOn = p.fitOn = false;
  return p;
}

}  // namespace

TEST(SeqPlotRangePicker, rangesInTheirOrderWithTheirFields) {
  const int starts[] = {21, 23, 17, 43, 27, 32, 46};
  for (int i = 0; i < kSeqPlotAnalysisRangeCount; ++i) EXPECT_EQ(seqPlotAnalysisRange(i).startTag, starts[i]);
  EXPECT_EQ(seqPlotAnalysisRange(4).colour, (RGBColor{61440, 61440, 16384}));
  SeqPlotAnalyzeParam p = pickerParams();
  EXPECT_FALSE(seqPlotAnalysisRangeOn(p, 6));
  p.stats[1].semOn = true;
  EXPECT_TRUE(seqPlotAnalysisRangeOn(p, 6));
  EXPECT_EQ(seqPlotAnalysisRangeValues(&p, 6), p.stats[1].range);
}

TEST(SeqPlotRangePicker, overlappingBandsGiveTheEarlierOne) {
  SeqPlotAnalyzeParam p = pickerParams();
  p.maxOn = p.baselineOn = true;
  p.maxRange[0] = 2;
  p.maxRange[1] = 4;
  p.baselineRange[0] = 0;
  p.baselineRange[1] = 10;
  SeqPlotRangePicker picker(&p);
  EXPECT_TRUE(picker.mouseDown({150, 50}, kPickerBounds, kPickerTimes, true));
  EXPECT_EQ(picker.grabbed(), 0);
  EXPECT_EQ(picker.bandPixels(), (std::pair<double, double>(100, 200)));
  picker.mouseUp(nullptr);
  EXPECT_TRUE(picker.mouseDown({300, 50}, kPickerBounds, kPickerTimes, true));
  EXPECT_EQ(picker.grabbed(), 2);
  EXPECT_EQ(picker.cursorAt({300, 50}, kPickerBounds, kPickerTimes), 8030);
  p.baselineOn = false;
  EXPECT_EQ(picker.cursorAt({300, 50}, kPickerBounds, kPickerTimes), 0);
  EXPECT_EQ(picker.cursorAt({150, 250}, kPickerBounds, kPickerTimes), 0);  // below the view
}

TEST(SeqPlotRangePicker, sidewaysDragMovesTheFitRange) {
  SeqPlotAnalyzeParam p = pickerParams();
  p.fitOn = true;
  p.fitRange[0] = 4;
  p.fitRange[1] = 6;
  SeqPlotRangePicker picker(&p);
  ASSERT_TRUE(picker.mouseDown({250, 100}, kPickerBounds, kPickerTimes, true));
  ASSERT_EQ(picker.grabbed(), 4);
  EXPECT_TRUE(picker.mouseDragged({280, 100}));
  EXPECT_TRUE(picker.mouseDragged({300, 100}));
  EXPECT_DOUBLE_EQ(p.fitRange[0], 5);
  EXPECT_DOUBLE_EQ(p.fitRange[1], 7);
  bool changed = false;
  EXPECT_TRUE(picker.mouseUp(&changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(picker.grabbed(), -1);
}

TEST(SeqPlotRangePicker, verticalDragWidensAroundTheCentreAndCanReverseTheBand) {
  SeqPlotAnalyzeParam p = pickerParams();
  p.slopeOn = true;
  p.slopeRange[0] = 4;
  p.slopeRange[1] = 6;
  SeqPlotRangePicker picker(&p);
  ASSERT_TRUE(picker.mouseDown({250, 100}, kPickerBounds, kPickerTimes, true));
  picker.mouseDragged({250, 50});  // up by 50 pixels: 1 s wider
  EXPECT_DOUBLE_EQ(p.slopeRange[0], 3.5);
  EXPECT_DOUBLE_EQ(p.slopeRange[1], 6.5);
  picker.mouseDragged({250, 250});  // down by 200 pixels: 4 s narrower, reversed
  EXPECT_DOUBLE_EQ(p.slopeRange[0], 5.5);
  EXPECT_DOUBLE_EQ(p.slopeRange[1], 4.5);
  picker.mouseUp(nullptr);
  // A reversed band cannot be grabbed, but the click is still swallowed.
  EXPECT_TRUE(picker.mouseDown({250, 100}, kPickerBounds, kPickerTimes, true));
  EXPECT_EQ(picker.grabbed(), -1);
  EXPECT_FALSE(picker.mouseDragged({260, 100}));
  EXPECT_FALSE(picker.mouseUp(nullptr));
}

TEST(SeqPlotRangePicker, clicksOutsideAndDragsWithoutMotion) {
  SeqPlotAnalyzeParam p = pickerParams();
  p.minOn = true;
  p.minRange[0] = 1;
  p.minRange[1] = 2;
  SeqPlotRangePicker picker(&p);
  EXPECT_FALSE(picker.mouseDown({75, 10}, kPickerBounds, kPickerTimes, false));
  EXPECT_EQ(picker.grabbed(), -1);
  ASSERT_TRUE(picker.mouseDown({75, 10}, kPickerBounds, kPickerTimes, true));
  EXPECT_EQ(picker.grabbed(), 1);
  bool changed = false;
  EXPECT_TRUE(picker.mouseUp(&changed));
  EXPECT_FALSE(changed);
  // A shown time range of no length puts every band at the left edge.
  EXPECT_TRUE(picker.mouseDown({0, 10}, kPickerBounds, {3.0, 3.0}, true));
  EXPECT_EQ(picker.grabbed(), 1);
}

// The same view showing 10 .. 0 s (typed backwards): a range's band runs from its end's pixel
// on the left, x = 50 (10 - t), to its start's, and a drag gives the times under the mouse, the
// range kept with its start before its end.
TEST(SeqPlotRangePicker, onATimeRangeRunningBackwardsTheMirroredBandIsGrabbed) {
  const std::pair<double, double> backwards{10.0, 0.0};
  SeqPlotAnalyzeParam p = pickerParams();
  p.fitOn = true;
  p.fitRange[0] = 4;
  p.fitRange[1] = 6;
  SeqPlotRangePicker picker(&p);
  EXPECT_EQ(picker.cursorAt({250, 100}, kPickerBounds, backwards), 8030);
  EXPECT_EQ(picker.cursorAt({350, 100}, kPickerBounds, backwards), 0);
  ASSERT_TRUE(picker.mouseDown({250, 100}, kPickerBounds, backwards, true));
  ASSERT_EQ(picker.grabbed(), 4);
  EXPECT_EQ(picker.bandPixels(), (std::pair<double, double>(200, 300)));
  // 50 pixels right: the mouse over 4 s instead of 5 s, the range 1 s earlier.
  EXPECT_TRUE(picker.mouseDragged({300, 100}));
  EXPECT_DOUBLE_EQ(p.fitRange[0], 3);
  EXPECT_DOUBLE_EQ(p.fitRange[1], 5);
  // Up by 50 pixels: 1 s wider about its centre.
  EXPECT_TRUE(picker.mouseDragged({300, 50}));
  EXPECT_DOUBLE_EQ(p.fitRange[0], 2.5);
  EXPECT_DOUBLE_EQ(p.fitRange[1], 5.5);
  // Down by 200 pixels: 4 s narrower, reversed, and no longer grabbed.
  EXPECT_TRUE(picker.mouseDragged({300, 250}));
  EXPECT_DOUBLE_EQ(p.fitRange[0], 4.5);
  EXPECT_DOUBLE_EQ(p.fitRange[1], 3.5);
  bool changed = false;
  EXPECT_TRUE(picker.mouseUp(&changed));
  EXPECT_TRUE(changed);
  EXPECT_TRUE(picker.mouseDown({300, 100}, kPickerBounds, backwards, true));
  EXPECT_EQ(picker.grabbed(), -1);
}
