// The current frame on a plot without its window: decimals by axis span, the mapping between the
// plot rectangle and the data, where the marker stands, when a click grabs it, and the readout.

#include "sequence/plots/SeqPlotCurFrame.h"
#include "tests/support/commaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

TEST(SeqPlotCurFrame, digitsFollowTheSpanOfTheAxis) {
  const struct {
    double span;
    int digits;
  } cases[] = {{0, 3},      {1e-15, 3}, {-1e-15, 3}, {1e-14, 17}, {1, 3},   {-1, 3},    {0.5, 3},
               {0.01, 5},   {10, 2},    {99.9, 1},   {1000, 0},   {1e6, 0},  {2000, 0},  {0.0011, 5},
               {std::numeric_limits<double>::quiet_NaN(), 3},  {std::numeric_limits<double>::infinity(), 0},
               // Small spans keep every decimal they need: 3 - log10 of the span, no cap below 17.
               {2e-15, 17}, {1e-13, 16}, {-5e-13, 15}, {1e-12, 15}};
  for (const auto& c : cases) EXPECT_EQ(plotAxisDigits(c.span), c.digits) << c.span;
}

TEST(SeqPlotCurFrame, textUsesPointWhateverTheLocale) {
  const testlocale::CommaLocale comma;
  ASSERT_TRUE(comma.active()) << "localedef made no German locale";
  EXPECT_EQ(plotAxisText(1.23456, 10), QStringLiteral("1.23"));
  EXPECT_EQ(plotAxisText(-0.5, 1000), QStringLiteral("-0"));
}

TEST(SeqPlotCurFrame, mapsTimesAndValuesBothWays) {
  // 100 wide from x = 10, 50 high from y = 5 (y down: the upper edge shows the end of the range).
  const CurFrameMap m(rectT<double>(10, 5, 100, 50), {2.0, 4.0}, {-1.0, 1.0});
  EXPECT_DOUBLE_EQ(m.timeAtX(10), 2.0);
  EXPECT_DOUBLE_EQ(m.timeAtX(60), 3.0);
  EXPECT_DOUBLE_EQ(m.xOfTime(4.0), 110);
  EXPECT_DOUBLE_EQ(m.valueAtY(55), -1.0);  // lower edge: start of the value range
  EXPECT_DOUBLE_EQ(m.valueAtY(5), 1.0);
  EXPECT_DOUBLE_EQ(m.valueAtY(30), 0.0);
  EXPECT_TRUE(m.contains({10, 5}));
  EXPECT_TRUE(m.contains({110, 55}));
  EXPECT_FALSE(m.contains({110.5, 30}));
  // Negative sizes describe the same rectangle.
  const CurFrameMap n(rectT<double>(110, 55, -100, -50), {2.0, 4.0}, {-1.0, 1.0});
  EXPECT_DOUBLE_EQ(n.timeAtX(60), 3.0);
  EXPECT_DOUBLE_EQ(n.valueAtY(5), 1.0);
}

TEST(SeqPlotCurFrame, aRangeOfZeroLengthPutsTheMarkerLeftAndReadsTheStart) {
  const CurFrameMap m(rectT<double>(0, 0, 200, 100), {5.0, 5.0}, {3.0, 3.0});
  double x = -1;
  EXPECT_TRUE(currentFrameMarkerX(m, 5.0, &x));
  EXPECT_EQ(x, 0);
  EXPECT_DOUBLE_EQ(m.timeAtX(150), 5.0);
  EXPECT_DOUBLE_EQ(m.valueAtY(20), 3.0);
  const CurFrameReadout r = curFrameReadout(m, {150, 20}, 0);
  EXPECT_EQ(r.time, QStringLiteral("5.000"));
  EXPECT_EQ(r.value, QStringLiteral("3.000"));
}

TEST(SeqPlotCurFrame, markerAtTheEndStaysOnePointInsideAndOutsideIsNotDrawn) {
  const CurFrameMap m(rectT<double>(20, 0, 200, 100), {0.0, 10.0}, {0, 1});
  double x = 0;
  ASSERT_TRUE(currentFrameMarkerX(m, 10.0, &x));
  EXPECT_DOUBLE_EQ(x, 219);
  ASSERT_TRUE(currentFrameMarkerX(m, 5.0, &x));
  EXPECT_DOUBLE_EQ(x, 120);
  EXPECT_FALSE(currentFrameMarkerX(m, 10.5, &x));
  EXPECT_FALSE(currentFrameMarkerX(m, -0.1, &x));
  EXPECT_FALSE(currentFrameMarkerX(m, std::numeric_limits<double>::quiet_NaN(), &x));
}

TEST(SeqPlotCurFrame, grabbingTheMarker) {
  const rectT<double> bounds(0, 0, 300, 100);
  const CurFrameMap m(bounds, {0.0, 30.0}, {0, 1});  // marker of t = 15 at x = 150
  const struct {
    double x, y;
    bool acquiring;
    bool near;
  } cases[] = {
      {150, 50, false, true},   {156, 50, false, true},  {143.9, 50, false, false}, {100, 50, false, false},
      {150, 50, true, false},   // never while acquiring
      {5, 50, false, true},     // near the left edge of the view, far from the marker
      {-3.9, 50, false, true},  // just outside, inside the 4-point margin
      {296, 50, false, true},   {303, 50, false, true}, {305, 50, false, false},  // right edge
      {150, -5, false, false},  // above the grown bounds
      {150, 104, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isNearCurrentFrameMarker(m, bounds, 15.0, {c.x, c.y}, c.acquiring), c.near) << c.x << "," << c.y;
}

TEST(SeqPlotCurFrame, readoutAndLogLineInTheOwnersUnit) {
  // 0 .. 2 s over 200 points, values 0 .. 50 over 100 points.
  const CurFrameMap m(rectT<double>(0, 0, 200, 100), {0.0, 2.0}, {0.0, 50.0});
  // Milliseconds: the span 2000 ms prints without decimals; the value span 50 with 1.
  CurFrameReadout r = curFrameReadout(m, {50, 25}, -1);
  EXPECT_EQ(r.time, QStringLiteral("500"));
  EXPECT_EQ(r.value, QStringLiteral("37.5"));
  // Seconds: span 2 -> 2 decimals.
  r = curFrameReadout(m, {50, 25}, 0);
  EXPECT_EQ(r.time, QStringLiteral("0.50"));
  EXPECT_EQ(curFrameLogLine(m, {50, 25}, 0), QStringLiteral("0.50, 37.5\n"));
  // A unit outside -4 .. 3 takes the factor 1.
  EXPECT_EQ(curFrameReadout(m, {50, 25}, 9).time, QStringLiteral("0.50"));
}
