// The display-range dialog's work on a plot: typed ends with and without the locked width,
// unchanged values, flip, fit, reset to the data, the time offset in the owner's unit, and
// Cancel putting back what was there at opening; the same on a plot derived from another.

#include "sequence/plots/SeqPlotDispRange.h"

#include "sequence/plots/SeqChildPlot.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Four points 0.5 s apart; values 1 .. 4 on unit 0.
class RangePlot : public SeqPlotBase {
 public:
  int unit = 0;
  int64_t pointCount() const override { return 4; }
  int64_t unitCount() const override { return 1; }
  double timeOfPoint(int64_t i) const override { return 0.5 * double(i); }
  float value(int32_t, int64_t i, int) const override { return float(i + 1); }
  std::pair<double, double> yDataExtent() override { return {1, 4}; }
  int timeUnit() const override { return unit; }
  void setTimeUnit(int u) override { unit = u; }
};

struct DispRangeFixture {
  RangePlot plot;
  double offsetMs = 0;
  int redraws = 0, offsetChanges = 0;
  std::unique_ptr<SeqPlotDispRange> d;
  DispRangeFixture() {
    plot.setTimeRangeStart(1.0);
    plot.setTimeRangeEnd(3.0);
    plot.setYRange(0, 10);
    d = std::make_unique<SeqPlotDispRange>(&plot, &offsetMs);
    d->redraw = [this] { ++redraws; };
    d->offsetChanged = [this] { ++offsetChanges; };
  }
};

}  // namespace

TEST(SeqPlotDispRange, lockedWidthMovesTheOtherEnd) {
  DispRangeFixture f;
  f.plot.unit = -1;  // msec
  f.d->lockWidth = true;
  QString other;
  ASSERT_TRUE(f.d->applyTimeStart(1500, &other));
  EXPECT_EQ(f.plot.timeRange(), (std::pair<double, double>(1.5, 3.5)));
  EXPECT_EQ(other, QStringLiteral("3500"));  // span 2000 ms: no decimals
  ASSERT_TRUE(f.d->applyTimeEnd(2500, &other));
  EXPECT_EQ(f.plot.timeRange(), (std::pair<double, double>(0.5, 2.5)));
  EXPECT_EQ(other, QStringLiteral("500"));
  // Unlocked, only the typed end moves and nothing else is written.
  f.d->lockWidth = false;
  other.clear();
  ASSERT_TRUE(f.d->applyTimeStart(0, &other));
  EXPECT_EQ(f.plot.timeRange(), (std::pair<double, double>(0, 2.5)));
  EXPECT_TRUE(other.isEmpty());
}

TEST(SeqPlotDispRange, anUnchangedValueChangesNothingAndDoesNotRedraw) {
  DispRangeFixture f;
  EXPECT_FALSE(f.d->applyTimeStart(1.0));
  EXPECT_FALSE(f.d->applyTimeEnd(3.0));
  EXPECT_FALSE(f.d->applyYStart(0));
  EXPECT_FALSE(f.d->applyYEnd(10));
  EXPECT_EQ(f.redraws, 0);
  EXPECT_TRUE(f.d->applyYEnd(20));
  EXPECT_EQ(f.plot.yRange(), (std::pair<double, double>(0, 20)));
  EXPECT_EQ(f.redraws, 1);
}

TEST(SeqPlotDispRange, flipTwiceGivesBackTheRangeAndFitTakesTheData) {
  DispRangeFixture f;
  f.d->flipY();
  EXPECT_EQ(f.plot.yRange(), (std::pair<double, double>(10, 0)));
  EXPECT_EQ(f.d->yStartText(), QStringLiteral("10.00"));  // span 10 (flipped): 2 decimals
  f.d->flipY();
  EXPECT_EQ(f.plot.yRange(), (std::pair<double, double>(0, 10)));
  f.d->fitY();
  const auto [a, b] = f.plot.yRange();
  EXPECT_LE(a, 1);
  EXPECT_GE(b, 4);
  EXPECT_LT(b - a, 10);
  EXPECT_EQ(f.redraws, 3);
}

TEST(SeqPlotDispRange, wholeDataReleasesTheLock) {
  DispRangeFixture f;
  f.d->lockWidth = true;
  f.d->timeRangeToData();
  EXPECT_EQ(f.plot.timeRange(), (std::pair<double, double>(0, 1.5)));
  EXPECT_FALSE(f.d->lockWidth);
}

TEST(SeqPlotDispRange, offsetIsTypedInTheUnitAndStoredInMilliseconds) {
  const struct {
    int unit;
    double typed, storedMs;
    const char* shown;
  } cases[] = {{-1, 1.5, 1.5, "1.50"}, {0, 1.5, 1500, "1.50"}, {1, 2, 120000, "2.00"}, {9, 1.5, 1500, "1.50"}};
  for (const auto& c : cases) {
    DispRangeFixture f;
    f.plot.unit = c.unit;
    f.d->applyOffset(c.typed);
    EXPECT_DOUBLE_EQ(f.offsetMs, c.storedMs) << c.unit;
    EXPECT_EQ(f.d->offsetText(), QString::fromUtf8(c.shown)) << c.unit;
    EXPECT_EQ(f.offsetChanges, 1);
  }
}

TEST(SeqPlotDispRange, cancelRestoresWhatWasThereAtOpening) {
  DispRangeFixture f;
  f.offsetMs = 250;
  SeqPlotDispRange d(&f.plot, &f.offsetMs);
  d.flipY();
  d.fitY();
  d.applyOffset(9);
  d.applyTimeStart(0.25);
  f.plot.unit = 2;
  d.restore();
  EXPECT_EQ(f.plot.timeRange(), (std::pair<double, double>(1.0, 3.0)));
  EXPECT_EQ(f.plot.yRange(), (std::pair<double, double>(0, 10)));
  EXPECT_EQ(f.offsetMs, 250);
  EXPECT_EQ(f.plot.unit, 0);
}

TEST(SeqPlotDispRange, labelsOfTheUnitAndTheExtent) {
  DispRangeFixture f;
  f.plot.unit = -1;
  EXPECT_EQ(f.d->xAxisLabel(), QStringLiteral("X axis  [msec]"));
  f.plot.unit = 3;
  EXPECT_EQ(f.d->xAxisLabel(), QStringLiteral("X axis  [day]"));
  f.plot.unit = 7;
  EXPECT_EQ(f.d->xAxisLabel(), QStringLiteral("X axis  []"));
  EXPECT_DOUBLE_EQ(f.d->displayFactor(), 1);
  EXPECT_DOUBLE_EQ(f.d->secondsPerUnit(), 1);
  EXPECT_EQ(f.d->extentLabel(), QStringLiteral("min/max = 1.00/4.00"));  // span 3: 2 decimals
  // Seconds with a 2 s span print two decimals.
  f.plot.unit = 0;
  EXPECT_EQ(f.d->timeStartText(), QStringLiteral("1.00"));
  EXPECT_EQ(f.d->timeEndText(), QStringLiteral("3.00"));
}

// A derived plot (smoothed, derivative, integral) shows its parent's time range: what the
// dialog sets on it is set on the parent, so the typed ends, the locked width, the data's range
// and Cancel all show in the derived plot (they were kept where nothing read them).
TEST(SeqPlotDispRange, aDerivedPlotTakesItsRangeThroughItsParent) {
  using Range = std::pair<double, double>;
  const struct {
    const char* what;
    std::function<void(SeqPlotDispRange&)> act;
    Range shown;
  } cases[] = {
      {"a typed start", [](SeqPlotDispRange& d) { d.applyTimeStart(0.5); }, {0.5, 3.0}},
      {"a typed end", [](SeqPlotDispRange& d) { d.applyTimeEnd(2.0); }, {1.0, 2.0}},
      {"a start with the width locked",
       [](SeqPlotDispRange& d) {
         d.lockWidth = true;
         d.applyTimeStart(0.25);
       },
       {0.25, 2.25}},
      {"the data's range", [](SeqPlotDispRange& d) { d.timeRangeToData(); }, {0, 1.5}},
      {"Cancel after a typed end",
       [](SeqPlotDispRange& d) {
         d.applyTimeEnd(1.25);
         d.restore();
       },
       {1.0, 3.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RangePlot parent;
    parent.setTimeRangeStart(1.0);
    parent.setTimeRangeEnd(3.0);
    SeqChildPlot child(&parent, SeqChildPlot::kDerivative);
    double offsetMs = 0;
    SeqPlotDispRange d(&child, &offsetMs);
    c.act(d);
    EXPECT_EQ(child.timeRange(), c.shown);
    EXPECT_EQ(parent.timeRange(), c.shown);
  }
}
