// What the analysis draws on a plot: bands while the dialog is up or after an analysis, the
// marks of each unit, the fitted curve per pixel column in the fit's time base, and events in
// the shown range only.

#include "sequence/plots/SeqPlotAnalysisMarks.h"

#include "tests/sequence/plots/switchSeqPlot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 0 .. 10 s over 500 pixels from x = 0; values 0 .. 100 over 200 pixels (y down from 0).
SeqPlotAnalysisView marksView(bool dialogOpen) {
  SeqPlotAnalysisView v;
  v.area = rectT<double>(0, 0, 500, 200);
  v.timeRange = {0, 10};
  v.yRange = {0, 100};
  v.dialogOpen = dialogOpen;
  return v;
}

SeqPlotAnalyzeParam marksParams() {
  SeqPlotAnalyzeParam p;
  p.maxOn = p.minOn = p.slopeOn = p.fitOn = false;
  p.baselineOn = true;
  p.baselineRange[0] = 0;
  p.baselineRange[1] = 2;
  return p;
}

}  // namespace

TEST(SeqPlotAnalysisMarks, bandsWhileTheDialogIsUpOrAfterAnAnalysis) {
  SeqPlotAnalyzeParam p = marksParams();
  p.maxOn = true;
  p.maxRange[0] = 6;  // reversed: the same band
  p.maxRange[1] = 4;
  p.stats[0].stdevOn = true;
  p.stats[0].range[0] = 1;
  p.stats[0].range[1] = 3;
  EXPECT_TRUE(seqPlotAnalysisBands(p, marksView(false), false, false).empty());
  const auto bands = seqPlotAnalysisBands(p, marksView(true), false, false);
  ASSERT_EQ(bands.size(), 3u);  // maximum, baseline, statistics 1
  EXPECT_DOUBLE_EQ(bands[0].left, 200);
  EXPECT_DOUBLE_EQ(bands[0].right, 300);
  EXPECT_DOUBLE_EQ(bands[0].green, 39168 / 65535.0);
  EXPECT_DOUBLE_EQ(bands[0].alpha, 0.25);
  EXPECT_DOUBLE_EQ(bands[2].left, 50);
  EXPECT_EQ(seqPlotAnalysisBands(p, marksView(false), true, false).size(), 3u);
  const auto dark = seqPlotAnalysisBands(p, marksView(true), false, true);
  EXPECT_NEAR(dark[0].red, 0.6, 1e-12);
  EXPECT_NEAR(dark[0].green, 0.3586, 1e-4);
}

TEST(SeqPlotAnalysisMarks, marksOnlyAfterTheDialogAndOnlyForTheActiveUnitWhenAsked) {
  SwitchSeqPlot plot;
  plot.units = 3;
  SeqPlotAnalyzeParam p = marksParams();
  std::vector<SeqPlotAnalyzeResult> r(3);
  for (int k = 0; k < 3; ++k) r[size_t(k)].baseline = float(10 * (k + 1));
  EXPECT_TRUE(seqPlotAnalysisMarks(plot, p, r, marksView(true)).empty());
  auto marks = seqPlotAnalysisMarks(plot, p, r, marksView(false));
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].unit, 2);  // the last unit first
  // Unit 0's baseline over 0 .. 2 s at 10: y = 200 - 200 x 10 / 100.
  ASSERT_EQ(marks[2].dashed.size(), 1u);
  EXPECT_DOUBLE_EQ(marks[2].dashed[0].first.x, 0);
  EXPECT_DOUBLE_EQ(marks[2].dashed[0].second.x, 100);
  EXPECT_DOUBLE_EQ(marks[2].dashed[0].first.y, 180);
  plot.onlyActive = true;
  plot.active = 2;
  marks = seqPlotAnalysisMarks(plot, p, r, marksView(false));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].unit, 2);
}

TEST(SeqPlotAnalysisMarks, fittedCurvesPerPixelColumnInTheFitsTimeBase) {
  struct MsPlot : SwitchSeqPlot {
    int timeUnit() const override { return -1; }
  } plot;
  plot.units = 2;
  SeqPlotAnalyzeParam p = marksParams();
  p.baselineOn = false;
  p.fitOn = true;
  p.fitKind = 1;
  p.fitRange[0] = 2;
  p.fitRange[1] = 4;
  std::vector<SeqPlotAnalyzeResult> r(2);
  r[0].fitOK = true;
  r[0].fitParams[0] = 10;
  r[0].fitParams[1] = 80;
  r[0].fitParams[2] = -0.001f;  // per millisecond
  r[1].fitOK = false;
  const auto marks = seqPlotAnalysisMarks(plot, p, r, marksView(false));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_TRUE(marks[0].fit.empty());  // unit 1 failed
  const auto& fit = marks[1].fit;
  ASSERT_EQ(fit.size(), 101u);  // x = 100 .. 200
  for (const auto& q : fit) {
    const double tMs = q.x / 50.0 * 1000;
    EXPECT_NEAR(q.y, 200 - 2 * (10 + 80 * std::exp(-0.001 * tMs)), 1e-3) << q.x;
  }
  // A line fit is straight.
  p.fitKind = 3;
  r[0].fitParams[0] = 0;
  r[0].fitParams[1] = 0.01f;
  const auto line = seqPlotAnalysisMarks(plot, p, r, marksView(false))[1].fit;
  EXPECT_NEAR(line[50].y - line[0].y, line[100].y - line[50].y, 1e-6);
}

// Regression: a fit made while the plot showed seconds, drawn after msec was chosen in its Time
// Unit submenu, took its per-second rate for a per-millisecond one: the curve fell flat at its
// asymptote at once. It is drawn in the time base it was made in, whatever the plot shows now.
TEST(SeqPlotAnalysisMarks, RegressionAFitKeepsItsOwnTimeBaseAfterTheUnitChanges) {
  struct MsPlot : SwitchSeqPlot {
    int timeUnit() const override { return -1; }
  } plot;
  plot.units = 1;
  SeqPlotAnalyzeParam p = marksParams();
  p.baselineOn = false;
  p.fitOn = true;
  p.fitKind = 1;
  p.fitRange[0] = 0;
  p.fitRange[1] = 10;
  std::vector<SeqPlotAnalyzeResult> r(1);
  r[0].fitOK = true;
  r[0].fitParams[0] = 10;
  r[0].fitParams[1] = 80;
  r[0].fitParams[2] = -1.0f / 6;  // per second: a decay of 6 s
  const auto fit = seqPlotAnalysisMarks(plot, p, r, marksView(false), 0)[0].fit;
  ASSERT_EQ(fit.size(), 501u);
  for (size_t i = 0; i < fit.size(); i += 50) {
    const double tSec = fit[i].x / 50.0;
    EXPECT_NEAR(fit[i].y, 200 - 2 * (10 + 80 * std::exp(-tSec / 6)), 1e-3) << fit[i].x;
  }
  // Without the fit's own unit the plot's present one is taken, as before any change.
  const auto shown = seqPlotAnalysisMarks(plot, p, r, marksView(false))[0].fit;
  EXPECT_NEAR(shown[50].y, 200 - 2 * 10, 1e-3);
}

TEST(SeqPlotAnalysisMarks, eventsOutsideTheShownRangeAreNotDrawn) {
  SwitchSeqPlot plot;
  plot.units = 1;
  SeqPlotAnalyzeParam p = marksParams();
  p.baselineOn = false;
  p.eventDetectOn = true;
  p.eventThreshold = 5;
  std::vector<SeqPlotAnalyzeResult> r(1);
  r[0].events = {{-3, 1, 0, 0, 0}, {2, 1, 20, 0, 0}, {11, 1, 0, 0, 0}, {-0.5, 1, 0, 0, 0}};
  const auto marks = seqPlotAnalysisMarks(plot, p, r, marksView(false));
  ASSERT_EQ(marks.size(), 1u);
  ASSERT_EQ(marks[0].dashed.size(), 2u);
  EXPECT_DOUBLE_EQ(marks[0].dashed[0].first.x, 100);
  EXPECT_DOUBLE_EQ(marks[0].dashed[0].second.x, 150);
  EXPECT_DOUBLE_EQ(marks[0].dashed[0].first.y, 200 - 2 * 25);
}

// The shown range typed backwards (10 .. 0 s over the same 500 pixels): every mark and the fitted
// curve are the mirror image of the rising range's, x going to 500 - x at the same y, and the
// events are those between the range's two ends.
TEST(SeqPlotAnalysisMarks, aRangeRunningBackwardsDrawsTheMirrorImage) {
  SwitchSeqPlot plot;
  plot.units = 1;
  SeqPlotAnalyzeParam p = marksParams();
  p.maxOn = p.durationOn = p.riseOn = p.decayOn = p.slopeOn = p.fitOn = p.eventDetectOn = true;
  p.maxWindowBefore = 0.2f;
  p.maxWindowAfter = 0.3f;
  p.durationLevel = 0.5;
  p.riseLevelFrom = 0.2;
  p.riseLevelTo = 0.8;
  p.decayLevelFrom = 0.8;
  p.decayLevelTo = 0.2;
  p.slopeRange[0] = 0.5;
  p.slopeRange[1] = 1.5;
  p.fitKind = 1;
  p.fitRange[0] = 2;
  p.fitRange[1] = 4;
  p.eventThreshold = 5;
  std::vector<SeqPlotAnalyzeResult> r(1);
  SeqPlotExtremeResult& e = r[0].max;
  e.average = 80;
  e.point = 1;
  e.durationStart = 0.5;
  e.durationEnd = 2.5;
  e.riseStart = 0.7;
  e.riseEnd = 1;
  e.decayStart = 1.5;
  e.decayEnd = 3;
  r[0].baseline = 10;
  r[0].slopeFound = true;
  r[0].slopeOrigin[0] = 1;
  r[0].slopeOrigin[1] = 50;
  r[0].slopeStep[0] = 1;
  r[0].slopeStep[1] = 10;
  r[0].fitOK = true;
  r[0].fitParams[0] = 10;
  r[0].fitParams[1] = 80;
  r[0].fitParams[2] = -0.5f;
  r[0].events = {{2, 1, 20, 0, 0}, {-0.5, 1, 0, 0, 0}, {11, 1, 0, 0, 0}, {-3, 1, 0, 0, 0}};
  SeqPlotAnalysisView back = marksView(false);
  back.timeRange = {10, 0};
  const auto rising = seqPlotAnalysisMarks(plot, p, r, marksView(false));
  const auto mirrored = seqPlotAnalysisMarks(plot, p, r, back);
  ASSERT_EQ(rising.size(), 1u);
  ASSERT_EQ(mirrored.size(), 1u);
  // Window, duration, rise (2), decay (2), baseline, slope and the two events that reach into
  // 0 .. 10 s.
  ASSERT_EQ(rising[0].dashed.size(), 10u);
  ASSERT_EQ(mirrored[0].dashed.size(), rising[0].dashed.size());
  for (size_t i = 0; i < rising[0].dashed.size(); ++i) {
    const auto& [a, b] = rising[0].dashed[i];
    const auto& [ma, mb] = mirrored[0].dashed[i];
    EXPECT_NEAR(ma.x, 500 - a.x, 1e-9) << i;
    EXPECT_NEAR(mb.x, 500 - b.x, 1e-9) << i;
    EXPECT_NEAR(ma.y, a.y, 1e-9) << i;
    EXPECT_NEAR(mb.y, b.y, 1e-9) << i;
  }
  // The event at 2 s lasting 1 s: from x = 50 (10 - 2) = 400 leftwards to 350.
  EXPECT_DOUBLE_EQ(mirrored[0].dashed[8].first.x, 400);
  EXPECT_DOUBLE_EQ(mirrored[0].dashed[8].second.x, 350);
  EXPECT_DOUBLE_EQ(mirrored[0].dashed[8].first.y, 200 - 2 * 25);
  // The fit over 2 .. 4 s: columns 400 .. 300 hold the rising range's 100 .. 200, each at the
  // value of its time 10 - x / 50 s.
  const auto& fit = mirrored[0].fit;
  ASSERT_EQ(fit.size(), 101u);
  ASSERT_EQ(rising[0].fit.size(), 101u);
  for (size_t i = 0; i < fit.size(); ++i) {
    EXPECT_DOUBLE_EQ(fit[i].x, 300 + double(i));
    const double t = 10 - fit[i].x / 50;
    EXPECT_NEAR(fit[i].y, 200 - 2 * (10 + 80 * std::exp(-0.5 * t)), 1e-4) << fit[i].x;
    EXPECT_NEAR(fit[i].y, rising[0].fit[100 - i].y, 1e-9) << fit[i].x;
  }
}

// The averaging window and the level marks where the formulas put them: a maximum of average 80
// over a baseline of 10 puts the level of a fraction L at 80 + 70 (L - 1).
TEST(SeqPlotAnalysisMarks, windowAndLevelMarksLieOnTheirLevels) {
  SwitchSeqPlot plot;
  plot.units = 1;
  SeqPlotAnalyzeParam p = marksParams();
  p.maxOn = p.durationOn = p.riseOn = p.decayOn = true;
  p.maxWindowBefore = 0.2f;
  p.maxWindowAfter = 0.3f;
  p.durationLevel = 0.5;
  p.riseLevelFrom = 0.2;
  p.riseLevelTo = 0.8;
  p.decayLevelFrom = 0.8;
  p.decayLevelTo = 0.2;
  std::vector<SeqPlotAnalyzeResult> r(1);
  SeqPlotExtremeResult& e = r[0].max;
  e.average = 80;
  e.point = 1;  // at 1 s
  e.durationStart = 0.5;
  e.durationEnd = 2.5;
  e.riseStart = 0.7;
  e.riseEnd = 1;
  e.decayStart = 1.5;
  e.decayEnd = 3;
  r[0].baseline = 10;
  const auto marks = seqPlotAnalysisMarks(plot, p, r, marksView(false));
  ASSERT_EQ(marks.size(), 1u);
  // 50 pixels per second; y = 200 - 2 v. The windows are kept in single precision.
  const std::vector<std::pair<vec2<double>, vec2<double>>> expected = {
      {{40, 40}, {65, 40}},     // the window 0.8 .. 1.3 s at 80
      {{25, 110}, {125, 110}},  // duration at 45 from 0.5 s for 2 s
      {{35, 152}, {50, 152}},   // rise: at 24 from 0.7 s to 1 s
      {{50, 152}, {50, 68}},    // then up to 66 at 1 s
      {{150, 68}, {75, 68}},    // decay: at 66 from 3 s back to 1.5 s
      {{75, 68}, {75, 152}},    // then down to 24 at 1.5 s
      {{0, 180}, {100, 180}},   // the baseline over 0 .. 2 s at 10
  };
  ASSERT_EQ(marks[0].dashed.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(marks[0].dashed[i].first.x, expected[i].first.x, 1e-4) << i;
    EXPECT_NEAR(marks[0].dashed[i].first.y, expected[i].first.y, 1e-4) << i;
    EXPECT_NEAR(marks[0].dashed[i].second.x, expected[i].second.x, 1e-4) << i;
    EXPECT_NEAR(marks[0].dashed[i].second.y, expected[i].second.y, 1e-4) << i;
  }
}
