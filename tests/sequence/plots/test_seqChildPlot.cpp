// Plots derived from a plot: derivative and running integral against analytic results, equal
// frame times, the power-of-ten scaling and its unit text, the smoothing command of each
// algorithm, smoothing without Igor Pro, and pixel counts of an image's ROIs.

#include "sequence/plots/SeqChildPlot.h"

#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqPlot.h"

#include "tests/ephys/formats/fakeIgor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// One curve per unit from a function of time; times from a table (seconds).
class ParentPlot : public SeqPlotBase {
 public:
  std::vector<double> times;
  std::function<double(int32_t, double)> f;
  int64_t units = 1;
  int unit = 0;
  int64_t pointCount() const override { return int64_t(times.size()); }
  int64_t unitCount() const override { return units; }
  double timeOfPoint(int64_t i) const override { return times[size_t(i)]; }
  float value(int32_t k, int64_t i, int) const override { return float(f(k, times[size_t(i)])); }
  std::pair<double, double> yDataExtent() override { return {0, 1}; }
  int timeUnit() const override { return unit; }
  QString title() const override { return QStringLiteral("raw1"); }
};

std::vector<double> childSteps(int n, double dt) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(dt * i);
  return t;
}

}  // namespace

TEST(SeqChildPlot, namesByKind) {
  EXPECT_EQ(SeqChildPlot::nameFor(QStringLiteral("raw1"), 100), QStringLiteral("raw1_smooth"));
  EXPECT_EQ(SeqChildPlot::nameFor(QStringLiteral("raw1"), 101), QStringLiteral("raw1_diff"));
  EXPECT_EQ(SeqChildPlot::nameFor(QStringLiteral("raw1"), 102), QStringLiteral("raw1_integ"));
  EXPECT_EQ(SeqChildPlot::nameFor(QStringLiteral("raw1"), 103), QStringLiteral("raw1_pix"));
}

TEST(SeqChildPlot, derivativeOfAParabolaIsTheBackwardDifference) {
  ParentPlot p;
  p.times = childSteps(50, 0.1);
  p.units = 2;
  p.f = [](int32_t k, double t) { return (k + 1) * t * t; };
  SeqChildPlot c(&p, SeqChildPlot::kDerivative);
  ASSERT_EQ(c.compute(), 0);
  EXPECT_EQ(c.title(), QStringLiteral("raw1_diff"));
  EXPECT_EQ(c.value(0, 0, 0), 0);
  // (t_i^2 - t_{i-1}^2) / dt = 2 t_i - dt, times the unit's factor.
  for (int64_t i = 1; i < 50; ++i) {
    const double t = 0.1 * double(i);
    EXPECT_NEAR(c.value(0, i, 0), 2 * t - 0.1, 1e-4) << i;
    EXPECT_NEAR(c.value(1, i, 0), 2 * (2 * t - 0.1), 2e-4) << i;
  }
  // In milliseconds the same slope is 1000 times smaller (1e-4 .. 0.0194 per ms: the largest
  // decade is -1, so nothing is scaled).
  p.unit = -1;
  ASSERT_EQ(c.compute(), 0);
  EXPECT_EQ(c.exponent(), 0);
  EXPECT_NEAR(c.value(0, 10, 0), (2 * 1.0 - 0.1) * 1e-3, 1e-7);
  EXPECT_EQ(c.valueUnit(QString()), QStringLiteral("/msec"));
}

TEST(SeqChildPlot, equalFrameTimesGiveZeroSlope) {
  ParentPlot p;
  p.times = {0, 1, 1, 2};
  p.f = [](int32_t, double t) { return 5 * t; };
  SeqChildPlot c(&p, SeqChildPlot::kDerivative);
  ASSERT_EQ(c.compute(), 0);
  EXPECT_FLOAT_EQ(c.value(0, 1, 0), 5);
  EXPECT_FLOAT_EQ(c.value(0, 2, 0), 0);
  EXPECT_FLOAT_EQ(c.value(0, 3, 0), 5);
}

TEST(SeqChildPlot, integralOfAConstantAndOfASine) {
  ParentPlot p;
  p.times = childSteps(5, 1.0);
  p.f = [](int32_t, double) { return 3.0; };
  SeqChildPlot c(&p, SeqChildPlot::kIntegral);
  ASSERT_EQ(c.compute(), 0);
  for (int64_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(c.value(0, i, 0), 3.0f * float(i));
  EXPECT_EQ(c.valueUnit(QString()), QStringLiteral("*sec"));
  // Trapezoids of sin over fine steps come close to 1 - cos.
  p.times = childSteps(1001, 0.005);
  p.f = [](int32_t, double t) { return std::sin(t); };
  ASSERT_EQ(c.compute(), 0);
  for (int64_t i : {200, 600, 1000}) EXPECT_NEAR(c.value(0, i, 0), 1 - std::cos(0.005 * double(i)), 1e-5) << i;
  EXPECT_EQ(c.exponent(), 0);
}

TEST(SeqChildPlot, scalingByPowersOfTen) {
  const struct {
    double lo, hi;
    int32_t exponent;
  } cases[] = {{1e4, 9e5, 4}, {2e5, 3e5, 5}, {-0.005, 0.005, -2}, {0.0001, 0.0009, -3}, {-1e5, 1e5, 5},
               {0.5, 2e4, 0}, {-0.005, 0.5, 0}};
  for (const auto& c : cases) {
    // A parent of 0, lo, lo + hi over 1 s steps: its derivative is lo at point 1, hi at point 2.
    ParentPlot p;
    p.times = {0, 1, 2};
    p.f = [c](int32_t, double t) { return t < 0.5 ? 0.0 : t < 1.5 ? c.lo : c.lo + c.hi; };
    SeqChildPlot d(&p, SeqChildPlot::kDerivative);
    ASSERT_EQ(d.compute(), 0);
    EXPECT_EQ(d.exponent(), c.exponent) << c.lo << " " << c.hi;
    EXPECT_NEAR(d.value(0, 2, 0), c.hi / std::pow(10.0, c.exponent), std::fabs(c.hi) * 1e-5 / std::pow(10.0, c.exponent));
    const auto [a, b] = d.yDataExtent();
    EXPECT_NEAR(b, c.hi / std::pow(10.0, c.exponent), std::fabs(b) * 1e-5 + 1e-9);
    EXPECT_NEAR(a, std::min(c.lo, c.hi) / std::pow(10.0, c.exponent), std::fabs(a) * 1e-5 + 1e-9);
  }
  ParentPlot p;
  p.times = {0, 1};
  p.f = [](int32_t, double t) { return t * 5e4; };
  SeqChildPlot d(&p, SeqChildPlot::kDerivative);
  ASSERT_EQ(d.compute(), 0);
  EXPECT_EQ(d.valueUnit(QString()), QStringLiteral("E4/sec"));
}

TEST(SeqChildPlot, smoothingCommandOfEachAlgorithm) {
  const struct {
    int32_t algorithm, order, points, end;
    const char* command;
  } cases[] = {{2, 0, 7, 0, "Smooth/S=2/E=0 7, qvrntmp"}, {2, 1, 9, 1, "Smooth/S=4/E=1 9, qvrntmp"},
               {3, 0, 5, 2, "Smooth/B/E=2 5, qvrntmp"},    {1, 0, 7, 0, "Smooth/E=0 7, qvrntmp"},
               {0, 3, 3, 3, "Smooth/E=3 3, qvrntmp"}};
  for (const auto& c : cases)
    EXPECT_EQ(SeqChildPlot::smoothCommand({c.algorithm, c.order, c.points, c.end}, QStringLiteral("qvrntmp")),
              QString::fromUtf8(c.command));
}

TEST(SeqChildPlot, smoothingWithoutIgorAndPixelCountsWithoutPixels) {
  FakeIgor igor;
  igor.installed = false;
  HostGuard guard(&igor);
  ParentPlot p;
  p.times = {0, 1, 2};
  p.f = [](int32_t, double t) { return t; };
  SeqChildPlot s(&p, SeqChildPlot::kSmoothing);
  EXPECT_EQ(s.compute(), 266);
  EXPECT_TRUE(igor.commands.isEmpty());
  SeqChildPlot pix(&p, SeqChildPlot::kPixelCount);
  EXPECT_EQ(pix.compute(), 0);
  EXPECT_EQ(pix.value(0, 1, 0), 0);
  EXPECT_EQ(pix.valueUnit(QString()), QStringLiteral("pixels"));
  // A parent with nothing to plot: 256.
  ParentPlot empty;
  SeqChildPlot e(&empty, SeqChildPlot::kDerivative);
  EXPECT_EQ(e.compute(), 256);
}

TEST(SeqChildPlot, smoothingSendsEachUnitAndRunsTheCommandInSilence) {
  FakeIgor igor;
  HostGuard guard(&igor);
  ParentPlot p;
  p.times = {0, 1, 2, 3};
  p.units = 2;
  p.f = [](int32_t k, double t) { return k + t; };
  SeqChildPlot s(&p, SeqChildPlot::kSmoothing);
  s.smooth = {2, 0, 3, 0};
  // The stand-in saves nothing back: reading the wave fails, and the first unit keeps its
  // plain values.
  const statusT st = s.compute();
  EXPECT_NE(st, 0);
  ASSERT_FALSE(igor.commands.isEmpty());
  EXPECT_EQ(igor.commands.front(), QStringLiteral("Silent 2"));
  EXPECT_EQ(igor.commands.back(), QStringLiteral("Silent 3"));
  EXPECT_TRUE(igor.commands.contains(QStringLiteral("Smooth/S=2/E=0 3, qvrntmp")));
  EXPECT_FLOAT_EQ(s.value(0, 2, 0), 2.0f);
}

namespace {

// A 16-bit image of `frames` frames, width x height pixels (12 x 8 unless given), pixel (x, y) of
// frame f holding value(f, x).
template <class Fn>
void makeCountedImage(SeqImageOffline& img, int frames, Fn value, int width = 12, int height = 8) {
  ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, width, height, 1, frames, 1,
                              [&](SeqImageOnDisk* im) -> statusT {
                                for (int f = 0; f < frames; ++f) {
                                  auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                  for (int y = 0; y < height; ++y)
                                    for (int x = 0; x < width; ++x) p[y * width + x] = uint16_t(value(f, x));
                                }
                                return 0;
                              },
                              nullptr, 0),
            0);
}

}  // namespace

// The child of "plot pix num above lower range" counted nothing: every ROI read 0 pixels.
TEST(SeqChildPlot, pixelCountChildCountsEachRoisPixelsAtOrAboveTheLowerRange) {
  SeqImageOffline img;
  // Frame 0: 0, 10, 20, 30 ... along x; frame 1: 100 and up; frame 2: all 0.
  makeCountedImage(img, 3, [](int f, int x) { return f == 0 ? 10 * x : f == 1 ? 100 + x : 0; });
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 2)));   // 8 pixels, x 0 .. 3
  img.roiList.add(Roi(rectT<double>(6, 0, 2, 3)));   // 6 pixels, x 6, 7
  DispLutRecord* r = img.dispModeLutRecord(0, dispModes::kF1);
  ASSERT_NE(r, nullptr);
  r->dispMin = 15;
  r->dispMax = 200;
  ASSERT_FALSE(img.ratio.cutoffDimmPixel);   // the count honours the lower range all the same

  SeqPlot raw1(&img, 0);
  raw1.kind = 1001;
  SeqChildPlot pix(&raw1, SeqChildPlot::kPixelCount);
  ASSERT_EQ(pix.compute(), 0);
  const float expected[3][2] = {{4, 6}, {8, 6}, {0, 0}};
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < 2; ++k) EXPECT_EQ(pix.value(k, f, 0), expected[f][k]) << "frame " << f << " roi " << k;
  // The smallest count, 0, is taken as -0.5 for the extent.
  EXPECT_EQ(pix.yDataExtent(), std::make_pair(-0.5, 8.0));

  // A plot that is not one of the image's eight standard plots gives no counts.
  SeqPlot f3f4(&img, 8);
  f3f4.kind = 1009;
  SeqChildPlot none(&f3f4, SeqChildPlot::kPixelCount);
  EXPECT_EQ(none.compute(), 0);
  EXPECT_EQ(none.value(0, 1, 0), 0);
}

// Counts of 10^4 pixels and more were divided by 10^4 like any other child's values, but the
// value unit still said "pixels": a ROI of 12,000 pixels read 1.2 pixels. The unit names the
// power of ten.
TEST(SeqChildPlot, RegressionScaledPixelCountsNameTheirPowerOfTen) {
  SeqImageOffline img;
  // 120 x 100 pixels, all but the first 20 columns at or above the lower range in frame 0, all of
  // them in frame 1.
  makeCountedImage(img, 2, [](int f, int x) { return f == 1 || x >= 20 ? 500 : 10; }, 120, 100);
  img.roiList.add(Roi(rectT<double>(0, 0, 120, 100)));
  DispLutRecord* r = img.dispModeLutRecord(0, dispModes::kF1);
  ASSERT_NE(r, nullptr);
  r->dispMin = 100;
  r->dispMax = 1000;
  SeqPlot raw1(&img, 0);
  raw1.kind = 1001;
  SeqChildPlot pix(&raw1, SeqChildPlot::kPixelCount);
  ASSERT_EQ(pix.compute(), 0);
  ASSERT_EQ(pix.exponent(), 4);
  EXPECT_FLOAT_EQ(pix.value(0, 0, 0), 1.0f);   // 100 x 100 pixels
  EXPECT_FLOAT_EQ(pix.value(0, 1, 0), 1.2f);   // 120 x 100 pixels
  EXPECT_EQ(pix.valueUnitText().toStdString(), "E4 pixels");
}

// A child's value unit was its own only: the detectors, tables and exports of a child read the
// plot's value unit, which named nothing, so values divided by 10^4 said so nowhere.
TEST(SeqChildPlot, RegressionTheChildsValueUnitReachesWhatNamesItsValues) {
  ParentPlot p;
  p.times = {0, 1};
  p.f = [](int32_t, double t) { return t * 5e4; };
  SeqChildPlot d(&p, SeqChildPlot::kDerivative);
  ASSERT_EQ(d.compute(), 0);
  EXPECT_EQ(d.valueUnitText().toStdString(), "E4/sec");
  EXPECT_EQ(d.makeDetector(0)->valueUnit().toStdString(), "E4/sec");
  SeqChildPlot pix(&p, SeqChildPlot::kPixelCount);
  EXPECT_EQ(pix.valueUnitText().toStdString(), "pixels");
}

// A child's filters and detectors are stored with its parent's image: marking the child changed
// marks the parent's owner.
TEST(SeqChildPlot, RegressionAChangedChildMarksItsParentsImage) {
  SeqImage img;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  SeqPlot parent(&img, 0);
  SeqChildPlot child(&parent, SeqChildPlot::kIntegral);
  child.markOwnerChanged();
  EXPECT_TRUE(img.headerNeedsSaving);
}
