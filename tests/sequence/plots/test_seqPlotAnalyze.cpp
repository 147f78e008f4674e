// The analysis of a plot against curves whose answers are known exactly: a triangular pulse
// (baseline, extreme, duration, rise and decay times, steepest slope), a plateau that never
// comes back (unmet levels print as missing), lines and exponentials for the fits, and runs
// above a threshold for the events.

#include "sequence/plots/SeqPlotAnalyze.h"

#include <gtest/gtest.h>

#include <limits>

#include <QStringList>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// One unit per curve; 10 ms per point.
class AnalyzedPlot : public SeqPlotBase {
 public:
  std::vector<std::function<double(double)>> curves;
  int64_t points = 601;
  bool background = false;
  int unit = 0;
  std::vector<uint8_t> ignored;  // one flag per point, as the owner's ignored frames
  std::vector<uint8_t> ignoredPoints() const override { return ignored; }
  int64_t pointCount() const override { return points; }
  int64_t unitCount() const override { return int64_t(curves.size()); }
  double timeOfPoint(int64_t i) const override { return 0.01 * double(i); }
  float value(int32_t k, int64_t i, int) const override { return float(curves[size_t(k)](timeOfPoint(i))); }
  std::pair<double, double> yDataExtent() override { return {0, 10}; }
  bool hasBackgroundUnit() const override { return background; }
  int timeUnit() const override { return unit; }
};

// 0 until 1 s, up to 10 at 2 s, down to 0 at 4 s.
double triangle(double t) { return t < 1 ? 0 : t < 2 ? 10 * (t - 1) : t < 4 ? 10 - 5 * (t - 2) : 0; }
// 0 until 1 s, up to 10 at 2 s, then stays.
double plateau(double t) { return t < 1 ? 0 : t < 2 ? 10 * (t - 1) : 10; }

// The cells of the row whose label (second column, or first) starts with `label`.
QStringList cells(const QString& text, const QString& label) {
  for (const QString& line : text.split('\n')) {
    const QStringList c = line.split('\t');
    if ((c.size() > 1 && c[1].startsWith(label)) || c[0].startsWith(label)) return c;
  }
  return {};
}

SeqPlotAnalyzeParam pulseSettings() {
  SeqPlotAnalyzeParam p;
  p.baselineRange[0] = 0;
  p.baselineRange[1] = 0.9;
  p.maxRange[0] = 0;
  p.maxRange[1] = 6;
  p.maxWindowBefore = p.maxWindowAfter = 0.005f;  // the extreme alone
  p.minOn = false;
  p.durationOn = p.riseOn = p.decayOn = true;
  p.slopeOn = true;
  p.slopeRange[0] = 0.5;
  p.slopeRange[1] = 5;
  p.slopeWindow = 0.1f;
  return p;
}

}  // namespace

TEST(SeqPlotAnalyze, decimalsFollowTheSpan) {
  struct Case {
    double width;
    int decimals;
  } cases[] = {{0, 3}, {1e-16, 3}, {1, 3}, {10, 2}, {0.5, 3}, {0.05, 4}, {1000, 0}, {1e7, 0}};
  for (const Case& c : cases) EXPECT_EQ(analysisDecimals(c.width), c.decimals) << c.width;
  EXPECT_EQ(analysisLineSlope(0, 5), 1e37);
  EXPECT_EQ(analysisLineSlope(2, 5), 2.5);
}

TEST(SeqPlotAnalyze, triangularPulseGivesItsLevelTimes) {
  AnalyzedPlot plot;
  plot.curves = {triangle, [](double t) { return triangle(t) / 2; }};
  plot.fitXRange();
  plot.setYRange(0, 10);
  std::vector<SeqPlotAnalyzeResult> res;
  QString text;
  ASSERT_EQ(analyzePlot(plot, pulseSettings(), QStringLiteral("cell-0042-long-name"), &res, &text), 0);
  ASSERT_EQ(res.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const double peak = k ? 5 : 10;
    const SeqPlotExtremeResult& m = res[size_t(k)].max;
    EXPECT_EQ(res[size_t(k)].baseline, 0);
    EXPECT_EQ(m.point, 200);
    EXPECT_NEAR(m.average, peak, 1e-5);
    EXPECT_NEAR(m.durationStart, 1.5, 1e-6);
    EXPECT_NEAR(m.durationEnd, 3.0, 1e-6);
    EXPECT_NEAR(m.riseStart, 1.1, 1e-6);
    EXPECT_NEAR(m.riseEnd, 1.9, 1e-6);
    EXPECT_NEAR(m.decayStart, 2.2, 1e-6);
    EXPECT_NEAR(m.decayEnd, 3.8, 1e-6);
    ASSERT_TRUE(res[size_t(k)].slopeFound);
    EXPECT_NEAR(res[size_t(k)].slopeStep[1] / res[size_t(k)].slopeStep[0], peak, 1e-4);  // the rise, 10 or 5 per s
  }
  EXPECT_EQ(cells(text, "ROI#"), (QStringList{"ROI#", "", "", "1", "2"}));
  // 0.9 s in single precision lies just below point 90's time, yet the range that ends on that
  // point's time keeps it (the point's time is rounded alike): the span ends at 0.90 s.
  EXPECT_EQ(cells(text, "base line"), (QStringList{"cell-0042-", "base line", "[0.00-0.90 sec]", "0.00", "0.00"}));
  EXPECT_EQ(cells(text, "max point"), (QStringList{"cell-0042-", "max point", "[frame#]", "201", "201"}));
  EXPECT_EQ(cells(text, "max duration"), (QStringList{"cell-0042-", "max duration", "[50% peak][sec]", "1.50", "1.50"}));
  EXPECT_EQ(cells(text, "max rise time"), (QStringList{"cell-0042-", "max rise time", "[10-90% peak][sec]", "0.80", "0.80"}));
  EXPECT_EQ(cells(text, "max decay time"), (QStringList{"cell-0042-", "max decay time", "[10-90% peak][sec]", "1.60", "1.60"}));
  EXPECT_EQ(cells(text, "slope").mid(3), (QStringList{"10.0000", "5.0000"}));
  // In milliseconds every time is 1000 times larger and the slope per millisecond.
  plot.unit = -1;
  ASSERT_EQ(analyzePlot(plot, pulseSettings(), QStringLiteral("x"), &res, &text), 0);
  EXPECT_EQ(cells(text, "max duration").mid(2), (QStringList{"[50% peak][msec]", "1500", "1500"}));
  EXPECT_EQ(cells(text, "slope").mid(3), (QStringList{"0.0100", "0.0050"}));
}

TEST(SeqPlotAnalyze, levelTimesOverIgnoredFramesStayOnTheLine) {
  // The triangle is straight where each level is crossed, so every level time is known exactly
  // whichever frames around it are ignored: the crossing is interpolated between the two usable
  // points on either side, not towards the ignored neighbour.
  struct Case {
    std::vector<int64_t> ignoredFrames;
    double durationStart, durationEnd, riseStart, riseEnd, decayStart, decayEnd;
  };
  const Case cases[] = {
      {{}, 1.5, 3.0, 1.1, 1.9, 2.2, 3.8},
      {{150, 151}, 1.5, 3.0, 1.1, 1.9, 2.2, 3.8},         // both sides of the 50 % rise
      {{299, 300, 301}, 1.5, 3.0, 1.1, 1.9, 2.2, 3.8},    // the 50 % fall
      {{110, 189, 190, 220, 221, 380}, 1.5, 3.0, 1.1, 1.9, 2.2, 3.8},  // the 10 and 90 % levels
  };
  for (const Case& c : cases) {
    AnalyzedPlot plot;
    plot.curves = {triangle};
    plot.ignored.assign(size_t(plot.points), 0);
    for (int64_t i : c.ignoredFrames) plot.ignored[size_t(i)] = 1;
    plot.fitXRange();
    plot.setYRange(0, 10);
    std::vector<SeqPlotAnalyzeResult> res;
    QString text;
    ASSERT_EQ(analyzePlot(plot, pulseSettings(), QStringLiteral("d"), &res, &text), 0);
    const SeqPlotExtremeResult& m = res[0].max;
    SCOPED_TRACE(testing::Message() << "ignored frames " << c.ignoredFrames.size());
    EXPECT_NEAR(m.durationStart, c.durationStart, 1e-5);
    EXPECT_NEAR(m.durationEnd, c.durationEnd, 1e-5);
    EXPECT_NEAR(m.riseStart, c.riseStart, 1e-5);
    EXPECT_NEAR(m.riseEnd, c.riseEnd, 1e-5);
    EXPECT_NEAR(m.decayStart, c.decayStart, 1e-5);
    EXPECT_NEAR(m.decayEnd, c.decayEnd, 1e-5);
  }
}

TEST(SeqPlotAnalyze, levelLabelsNameTheWholePercentSet) {
  // Whole percents as the dialog sets them and the preference file keeps them (in single
  // precision, most just below themselves): each row is labelled with the percent that was set.
  const int percents[] = {50, 90, 29, 57, 58, 7, 100};
  for (const int set : percents) {
    SeqPlotAnalyzeParam p = pulseSettings();
    p.durationLevel = p.riseLevelTo = p.decayLevelFrom = double(float(set * 0.01));
    p.riseLevelFrom = p.decayLevelTo = double(float(0.1));
    uint8_t record[kSeqPlotAnalyzeRecordSize];
    writeAnalyzeParamRecord(p, record);
    SeqPlotAnalyzeParam stored = pulseSettings();
    readAnalyzeParamRecord(&stored, record, kSeqPlotAnalyzeRecordSize);
    AnalyzedPlot plot;
    plot.curves = {triangle};
    plot.fitXRange();
    std::vector<SeqPlotAnalyzeResult> res;
    QString text;
    ASSERT_EQ(analyzePlot(plot, stored, QStringLiteral("d"), &res, &text), 0);
    SCOPED_TRACE(testing::Message() << set << " %");
    EXPECT_EQ(cells(text, "max duration").value(2), QString::asprintf("[%d%% peak][sec]", set));
    EXPECT_EQ(cells(text, "max rise time").value(2), QString::asprintf("[10-%d%% peak][sec]", set));
    EXPECT_EQ(cells(text, "max decay time").value(2), QString::asprintf("[%d-10%% peak][sec]", set));
  }
}

TEST(SeqPlotAnalyze, levelsNeverReachedAndEmptySlopesPrintAsMissing) {
  // The plateau never falls back: its duration and decay would print -start or 0; a slope
  // window longer than the range has no measurement and would print 1e37 times the unit.
  AnalyzedPlot plot;
  plot.curves = {plateau, triangle};
  plot.fitXRange();
  SeqPlotAnalyzeParam p = pulseSettings();
  std::vector<SeqPlotAnalyzeResult> res;
  QString text;
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  EXPECT_FALSE(res[0].max.durationEndMet);
  EXPECT_EQ(cells(text, "max duration").mid(3), (QStringList{"", "1.50"}));
  EXPECT_EQ(cells(text, "max decay time").mid(3), (QStringList{"", "1.60"}));
  EXPECT_EQ(cells(text, "max rise time").mid(3), (QStringList{"0.80", "0.80"}));
  p.slopeWindow = 100;
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  EXPECT_FALSE(res[0].slopeFound);
  EXPECT_EQ(cells(text, "slope").mid(3), (QStringList{"", ""}));
}

TEST(SeqPlotAnalyze, fitsOfLinesAndExponentials) {
  AnalyzedPlot plot;
  plot.curves = {[](double t) { return 2 + 3 * t; }, [](double t) { return 1 + 4 * std::exp(-t / 0.5); },
                 [](double) { return 0.0; }};
  plot.background = true;  // the last unit is not fitted
  plot.fitXRange();
  SeqPlotAnalyzeParam p;
  p.fitOn = true;
  p.fitRange[0] = 0;
  p.fitRange[1] = 6;
  p.fitKind = 3;
  std::vector<SeqPlotAnalyzeResult> res;
  QString text;
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  EXPECT_NEAR(res[0].fitParams[0], 2, 1e-4);
  EXPECT_NEAR(res[0].fitParams[1], 3, 1e-4);
  EXPECT_EQ(cells(text, "b:").size(), 3);  // two fitted units
  p.fitKind = 1;
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  ASSERT_TRUE(res[1].fitOK);
  EXPECT_NEAR(res[1].fitParams[0], 1, 1e-3);
  EXPECT_NEAR(res[1].fitParams[1], 4, 1e-3);
  EXPECT_NEAR(-1 / res[1].fitParams[2], 0.5, 1e-3);
  EXPECT_NEAR(cells(text, "tau").at(2).toDouble(), 0.5, 1e-3);
  // One point to fit: every fitted unit shows "fit error".
  p.fitRange[0] = p.fitRange[1] = 1;
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  EXPECT_EQ(cells(text, "k0:").mid(1), (QStringList{"fit error", "fit error"}));
}

TEST(SeqPlotAnalyze, statisticsAndThresholdEvents) {
  AnalyzedPlot plot;
  plot.points = 100;
  // Two runs of 5 above a flat 1: points 20-24 at 4, 60-62 at 6.
  plot.curves = {[](double t) {
    const int i = int(std::lround(t * 100));
    return i >= 20 && i < 25 ? 4.0 : i >= 60 && i < 63 ? 6.0 : 1.0;
  }};
  plot.fitXRange();
  plot.setYRange(0, 10);
  SeqPlotAnalyzeParam p;
  p.maxOn = p.minOn = p.baselineOn = false;
  p.stats[0].averageOn = p.stats[0].stdevOn = p.stats[0].semOn = p.stats[0].rmsOn = true;
  // Points 15-24, five of 1 and five of 4 (the lookups take times in single precision, so the
  // range does not sit exactly on the points).
  p.stats[0].range[0] = 0.145;
  p.stats[0].range[1] = 0.245;
  p.stats[1].averageOn = true;
  p.stats[1].range[0] = p.stats[1].range[1] = 0.5;  // a single point: no rows
  p.eventThreshold = 2;
  p.eventBaselineLength = 0.05;
  std::vector<SeqPlotAnalyzeResult> res;
  QString text;
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  EXPECT_EQ(cells(text, "average(1)").mid(2), (QStringList{"[0.150-0.240 sec; n=10]", "2.500"}));
  EXPECT_EQ(cells(text, "stdev(1)").mid(3), (QStringList{"1.5000"}));
  EXPECT_EQ(cells(text, "sem(1)").mid(3), (QStringList{QString::asprintf("%.4f", 1.5 / std::sqrt(10.0))}));
  EXPECT_EQ(cells(text, "rms(1)").mid(3), (QStringList{QString::asprintf("%.3f", std::sqrt(8.5))}));
  EXPECT_TRUE(cells(text, "average(2)").isEmpty());
  ASSERT_EQ(res[0].events.size(), 2u);
  EXPECT_NEAR(res[0].events[0].time, 0.2, 1e-12);
  EXPECT_NEAR(res[0].events[0].duration, 0.04, 1e-12);
  EXPECT_NEAR(res[0].events[0].peakAmplitude, 3, 1e-12);  // the marked points stay out of the baseline
  EXPECT_NEAR(res[0].events[1].meanAmplitude, 5, 1e-12);
  EXPECT_NE(text.indexOf(QStringLiteral("event detect roi[1] 2 events\rtime[sec]\t0.200\t0.600\r")), -1) << text.toStdString();
  // A single event is one "event", without the plural.
  plot.points = 50;
  plot.fitXRange();
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  EXPECT_NE(text.indexOf(QStringLiteral("event detect roi[1] 1 event\r")), -1);
}

TEST(SeqPlotAnalyze, eventPeaksAreTheirLargestDeflection) {
  // Three points leave a flat 5 by the deflections below; a rise is found with a positive
  // threshold, a fall with a negative one. The peak is the deflection farthest from the
  // baseline, the mean their mean.
  struct Case {
    double threshold;
    double deflection[3];
    double peak, mean;
  };
  const Case cases[] = {
      {0.5, {1, 5, 2}, 5, 8.0 / 3},
      {-0.5, {-1, -5, -2}, -5, -8.0 / 3},
      {-0.5, {-5, -1, -2}, -5, -8.0 / 3},
  };
  for (const Case& c : cases) {
    AnalyzedPlot plot;
    plot.points = 100;
    plot.curves = {[&c](double t) {
      const int i = int(std::lround(t * 100));
      return i >= 40 && i < 43 ? 5 + c.deflection[i - 40] : 5.0;
    }};
    plot.fitXRange();
    plot.setYRange(0, 10);
    SeqPlotAnalyzeParam p;
    p.maxOn = p.minOn = p.baselineOn = false;
    p.eventThreshold = c.threshold;
    p.eventBaselineLength = 0.05;
    std::vector<SeqPlotAnalyzeResult> res;
    QString text;
    ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", first " << c.deflection[0]);
    ASSERT_EQ(res[0].events.size(), 1u);
    EXPECT_NEAR(res[0].events[0].peakAmplitude, c.peak, 1e-9);
    EXPECT_NEAR(res[0].events[0].meanAmplitude, c.mean, 1e-9);
    EXPECT_EQ(cells(text, "event detect average of peak amp").mid(1),
              (QStringList{QString::asprintf("%.3f", c.peak)}));
    EXPECT_NE(text.indexOf(QString::asprintf("\rpeak\t%.1f\n", c.peak)), -1) << text.toStdString();
  }
}

TEST(SeqPlotAnalyze, anEventRunningIntoIgnoredLastFramesIsCounted) {
  // The points from 95 on stand 3 above a flat 1, and the last one or two frames are ignored.
  // The event still ends with the plot: one event of amplitude 3 up to its last usable point.
  for (const int ignoredAtEnd : {1, 2}) {
    AnalyzedPlot plot;
    plot.points = 100;
    plot.curves = {[](double t) {
      const int i = int(std::lround(t * 100));
      return i >= 95 ? 4.0 : 1.0;
    }};
    plot.ignored.assign(size_t(plot.points), 0);
    for (int j = 0; j < ignoredAtEnd; ++j) plot.ignored[size_t(99 - j)] = 1;
    plot.fitXRange();
    plot.setYRange(0, 10);
    SeqPlotAnalyzeParam p;
    p.maxOn = p.minOn = p.baselineOn = false;
    p.eventThreshold = 2;
    p.eventBaselineLength = 0.05;
    std::vector<SeqPlotAnalyzeResult> res;
    QString text;
    ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
    SCOPED_TRACE(testing::Message() << ignoredAtEnd << " ignored at the end");
    ASSERT_EQ(res[0].events.size(), 1u);
    EXPECT_NEAR(res[0].events[0].time, 0.95, 1e-12);
    EXPECT_NEAR(res[0].events[0].duration, 0.01 * (3 - (ignoredAtEnd - 1)), 1e-12);
    EXPECT_NEAR(res[0].events[0].meanAmplitude, 3, 1e-9);
    EXPECT_EQ(cells(text, "event detect N").mid(1), (QStringList{"1"}));
  }
}

TEST(SeqPlotAnalyze, aPlotWithoutUnitsIsRefused) {
  AnalyzedPlot plot;
  std::vector<SeqPlotAnalyzeResult> res(3);
  QString text = QStringLiteral("kept");
  EXPECT_EQ(analyzePlot(plot, SeqPlotAnalyzeParam(), QStringLiteral("d"), &res, &text), 256);
  EXPECT_EQ(res.size(), 3u);
  EXPECT_EQ(text, QStringLiteral("kept"));
}

TEST(SeqPlotAnalyze, storedSettingsRoundTripAtTheirOffsets) {
  SeqPlotAnalyzeParam a;
  a.maxOn = false;
  a.maxRange[0] = 0.25;
  a.maxRange[1] = 7.5;
  a.minWindowAfter = 0.125f;
  a.showExtremeTime = false;
  a.baselineRange[1] = 3.5;
  a.fitOn = true;
  a.fitKind = 3;
  a.stats[1].semOn = true;
  a.stats[1].range[1] = 4.5;
  a.eventThreshold = -1.5;
  a.slopeWindow = 0.75f;
  a.extraSwitch = true;
  a.durationOn = true;
  a.durationLevel = 0.25;
  a.decayLevelTo = 0.75;
  uint8_t rec[kSeqPlotAnalyzeRecordSize];
  writeAnalyzeParamRecord(a, rec);
  int16_t kind;
  float window, decayTo;
  std::memcpy(&kind, rec + 60, 2);
  std::memcpy(&window, rec + 116, 4);
  std::memcpy(&decayTo, rec + 142, 4);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(window, 0.75f);
  EXPECT_EQ(decayTo, 0.75f);
  EXPECT_EQ(rec[106 + 4], 1);  // block 2's sem switch
  for (int i = 146; i < kSeqPlotAnalyzeRecordSize; ++i) EXPECT_EQ(rec[i], 0) << i;

  SeqPlotAnalyzeParam b;
  b.minOn = false;
  readAnalyzeParamRecord(&b, rec, kSeqPlotAnalyzeRecordSize);
  uint8_t again[kSeqPlotAnalyzeRecordSize];
  writeAnalyzeParamRecord(b, again);
  EXPECT_EQ(std::memcmp(rec, again, sizeof rec), 0);
  EXPECT_EQ(b.maxRange[1], 7.5);
  EXPECT_TRUE(b.minOn);
  EXPECT_EQ(b.eventThreshold, -1.5);
  EXPECT_EQ(b.durationLevel, 0.25);
}

TEST(SeqPlotAnalyze, olderAndShorterStoredSettings) {
  SeqPlotAnalyzeParam stored;
  stored.durationOn = true;
  stored.riseLevelFrom = 0.2;
  stored.slopeWindow = 3;
  uint8_t rec[kSeqPlotAnalyzeRecordSize];
  writeAnalyzeParamRecord(stored, rec);
  struct Case {
    const char* what;
    int64_t length;
    int zeroedLevel;  // offset of a level stored as 0, or -1
    bool levelsRead;
    float slopeWindow;
  } cases[] = {
      {"whole", kSeqPlotAnalyzeRecordSize, -1, true, 3},
      {"a level stored as 0", kSeqPlotAnalyzeRecordSize, 138, false, 3},
      {"ends before the levels", 120, -1, false, 3},
      {"ends inside the slope window", 118, -1, false, 0},
      {"empty", 0, -1, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(rec, rec + c.length);
    if (c.zeroedLevel >= 0) std::memset(bytes.data() + c.zeroedLevel, 0, 4);
    // A copy exactly the stored length, so that a read past it leaves the allocation.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size_t(c.length)]);
    if (c.length) std::memcpy(exact.get(), bytes.data(), size_t(c.length));
    SeqPlotAnalyzeParam p;
    p.riseLevelFrom = 0.4;
    readAnalyzeParamRecord(&p, exact.get(), c.length);
    EXPECT_EQ(p.durationOn, c.levelsRead) << c.what;
    EXPECT_EQ(p.riseLevelFrom, c.levelsRead ? double(0.2f) : 0.4) << c.what;
    EXPECT_EQ(p.slopeWindow, c.slopeWindow) << c.what;
  }
}

// A value range over NaN values gave a NaN width, which was turned into an integer.
TEST(SeqPlotAnalyze, decimalsOfANaNWidthAreThree) {
  EXPECT_EQ(analysisDecimals(std::numeric_limits<double>::quiet_NaN()), 3);
  EXPECT_EQ(analysisDecimals(-5), 3);
  EXPECT_EQ(analysisDecimals(100), 1);
}

// Spans narrower than a thousandth of a picounit (currents in amperes) took 15 decimals whatever
// their width, so their last significant digits were cut off.
TEST(SeqPlotAnalyze, decimalsOfTheNarrowestSpansKeepGrowing) {
  struct Case {
    double width;
    int decimals;
  } cases[] = {{2e-12, 14}, {5e-13, 15}, {5e-14, 16}, {5e-15, 17}, {2e-15, 17}, {1e-15, 3}};
  for (const Case& c : cases) EXPECT_EQ(analysisDecimals(c.width), c.decimals) << c.width;
}

// The line regression over points that all share one time (three frames taken at 0.7 s): the
// sums of such times leave a determinant of rounding noise rather than exactly 0, and the noise
// over noise gave a slope of 2 with an intercept below every value.
TEST(SeqPlotAnalyze, regressionALineFitOverOneSharedTimeHasNoSlope) {
  class SharedTimes : public AnalyzedPlot {
   public:
    double timeOfPoint(int64_t i) const override {
      return i < 3 ? 0.1 * double(i) : i <= 5 ? 0.7 : 0.72 + 0.1 * double(i - 6);
    }
    float value(int32_t, int64_t i, int) const override {
      return i == 3 ? 1.0f : i == 4 ? 2.0f : i == 5 ? 4.0f : 9.0f;
    }
  } plot;
  plot.points = 10;
  plot.curves = {[](double) { return 0.0; }};
  plot.fitXRange();
  SeqPlotAnalyzeParam p;
  p.fitOn = true;
  p.fitKind = 3;
  p.fitRange[0] = 0.7;
  p.fitRange[1] = 0.71;  // frames 3 to 5
  std::vector<SeqPlotAnalyzeResult> res;
  QString text;
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  int64_t first = 0, last = 0;
  analysisFitSpan(plot, p, &first, &last);
  ASSERT_EQ(first, 3);
  ASSERT_EQ(last, 5);
  EXPECT_FLOAT_EQ(res[0].fitParams[0], 7.0f / 3.0f) << "the mean of 1, 2 and 4";
  EXPECT_EQ(res[0].fitParams[1], 0.0f);
  EXPECT_EQ(cells(text, " a:").value(1), QStringLiteral("2.33333"));
  EXPECT_EQ(cells(text, "b:").value(1), QStringLiteral("0"));
}

// The shared settings start with the defaults and are what the preference record reads into
// and writes from.
TEST(SeqPlotAnalyze, sharedSettingsAreThePreferenceRecordsOwn) {
  const SeqPlotAnalyzeParam saved = seqPlotAnalyzeParam();
  SeqPlotAnalyzeParam& shared = seqPlotAnalyzeParam();
  EXPECT_EQ(&shared, &seqPlotAnalyzeParam());
  shared.maxRange[0] = 3.0;
  shared.fitOn = true;
  uint8_t stored[kSeqPlotAnalyzeRecordSize] = {};
  storeSeqPlotAnalyzeParam(stored);
  uint8_t direct[kSeqPlotAnalyzeRecordSize] = {};
  writeAnalyzeParamRecord(shared, direct);
  EXPECT_EQ(std::memcmp(stored, direct, sizeof stored), 0);

  shared = SeqPlotAnalyzeParam();
  loadSeqPlotAnalyzeParam(stored, int64_t(sizeof stored));
  EXPECT_EQ(seqPlotAnalyzeParam().maxRange[0], 3.0);
  EXPECT_TRUE(seqPlotAnalyzeParam().fitOn);
  seqPlotAnalyzeParam() = saved;
}

namespace {
// A plot whose points start later than its first frame, as ratio plots that skip reference
// frames do.
class LaterStartPlot : public AnalyzedPlot {
 public:
  int64_t firstPoint = 0;
  std::pair<int64_t, int64_t> pointRange() const override { return {firstPoint, points - 1}; }
};
}  // namespace

TEST(SeqPlotAnalyze, extremesAndEventsAtTheirEdges) {
  // Two equal maxima (points 100 and 300 at 10) and a dip to -4 at point 400 over a baseline of 2.
  AnalyzedPlot plot;
  plot.curves = {[](double t) {
    const int i = int(std::lround(t * 100));
    return i == 100 || i == 300 ? 10.0 : i == 400 ? -4.0 : i > 390 && i < 410 ? 2.0 - 0.6 * (10 - std::abs(i - 400)) : 2.0;
  }};
  plot.fitXRange();
  plot.setYRange(-5, 10);
  SeqPlotAnalyzeParam p;
  p.baselineRange[0] = 0;
  p.baselineRange[1] = 0.5;
  p.maxRange[0] = p.minRange[0] = 0;
  p.maxRange[1] = p.minRange[1] = 6;
  p.maxWindowBefore = p.maxWindowAfter = p.minWindowBefore = p.minWindowAfter = 0.005f;
  p.durationOn = true;
  p.durationLevel = 0.5;
  std::vector<SeqPlotAnalyzeResult> res;
  QString text;
  ASSERT_EQ(analyzePlot(plot, p, QStringLiteral("d"), &res, &text), 0);
  EXPECT_EQ(res[0].max.point, 100);  // the earlier of the two
  EXPECT_EQ(res[0].min.point, 400);
  // The minimum's level lies halfway between the baseline 2 and the minimum -4, at -1: the
  // flanks fall 0.6 per point, so it is met 5 points (0.05 s) either side of point 400.
  EXPECT_NEAR(res[0].min.durationStart, 3.95, 1e-6);
  EXPECT_NEAR(res[0].min.durationEnd, 4.05, 1e-6);

  // Events: a run of points 20-29 at 5 over a flat 1, point 24 ignored; a plot whose points
  // start at frame 10 marks them from there.
  for (const int64_t firstPoint : {int64_t(0), int64_t(10)}) {
    LaterStartPlot ev;
    ev.firstPoint = firstPoint;
    ev.points = 100;
    ev.curves = {[](double t) {
      const int i = int(std::lround(t * 100));
      return i >= 20 && i < 30 ? 5.0 : 1.0;
    }};
    ev.ignored.assign(size_t(ev.points), 0);
    ev.ignored[24] = 1;
    ev.fitXRange();
    ev.setYRange(0, 10);
    SeqPlotAnalyzeParam q;
    q.maxOn = q.minOn = q.baselineOn = false;
    q.eventThreshold = 2;
    q.eventBaselineLength = 0.05;
    ASSERT_EQ(analyzePlot(ev, q, QStringLiteral("d"), &res, &text), 0);
    SCOPED_TRACE(testing::Message() << "points from " << firstPoint);
    ASSERT_EQ(res[0].events.size(), 1u);  // the ignored point neither closes nor extends it
    EXPECT_NEAR(res[0].events[0].time, 0.2, 1e-12);
    EXPECT_NEAR(res[0].events[0].duration, 0.09, 1e-12);
    EXPECT_NEAR(res[0].events[0].meanAmplitude, 4, 1e-9);  // the marked points stay out of the baseline
    EXPECT_NEAR(res[0].events[0].baseline, 1, 1e-9);
  }
}
