// Narrowing a correlation kernel's window: the fields' limits, the live recomputation, Cancel,
// and the kernel drawing with the unused parts shaded.

#include "sequence/plots/SeqPlotKernelAdjust.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

CorrelationKernel kernelAdjustTriangle() {
  CorrelationKernel k;
  EXPECT_EQ(readCorrelationKernel(QStringLiteral("-2\t0\n0\t1\n2\t0\n"), QStringLiteral("tri.txt"), &k), 0);
  return k;
}

}  // namespace

TEST(KernelAdjust, readsTheWindowFromTheFirstAndLastTimeAndRefusesTwoPairs) {
  const CorrelationKernel k = kernelAdjustTriangle();
  EXPECT_EQ(k.name, QStringLiteral("tri.txt"));
  EXPECT_DOUBLE_EQ(k.pre, 2);
  EXPECT_DOUBLE_EQ(k.post, 2);
  CorrelationKernel kept = k;
  EXPECT_EQ(readCorrelationKernel(QStringLiteral("-1 0 1 1"), QStringLiteral("x"), &kept), 256);
  EXPECT_EQ(kept.units.size(), 3u);
  EXPECT_EQ(kept.name, QStringLiteral("tri.txt"));
}

TEST(KernelAdjust, narrowingPostRecomputesWithFewerSamplesAndMovesTheShade) {
  CorrelationKernel k = kernelAdjustTriangle();
  int recomputed = 0;
  KernelAdjustModel m(&k, [&recomputed] { ++recomputed; });
  EXPECT_EQ(m.preText(), QStringLiteral("2.0"));
  m.setPost(1.0);
  EXPECT_EQ(recomputed, 1);
  EXPECT_DOUBLE_EQ(k.post, 1);
  EXPECT_DOUBLE_EQ(k.pre, 2);
  int64_t a = 0, b = 0;
  // Points 1 ms apart: samples at -2, -1, 0, 1 ms.
  const std::vector<double> s = correlationKernelSamples(k.units, 1.0, k.pre, k.post, &a, &b);
  EXPECT_EQ(s.size(), 4u);
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 1);
  // Bounds 0..400 over -2..2 ms: 100 per ms; the right shade starts at 1 ms.
  const KernelDrawing d = kernelDrawing(k, rectT<double>(0, 0, 400, 100));
  EXPECT_DOUBLE_EQ(d.leftShadeEnd, 0);
  EXPECT_DOUBLE_EQ(d.rightShadeStart, 300);
  ASSERT_EQ(d.line.size(), 3u);
  EXPECT_EQ(d.line[1], QPointF(200, 100));
}

TEST(KernelAdjust, fieldsStayInsideTheirLimits) {
  CorrelationKernel k = kernelAdjustTriangle();
  KernelAdjustModel m(&k, nullptr);
  struct Case {
    bool pre;
    double typed, stored;
  } cases[] = {
      {true, 5, 2},          {true, 0, double(0.1f)},
      {true, -3, double(0.1f)}, {false, 9, 2},
      {false, 0.05, double(0.1f)}, {false, std::numeric_limits<double>::quiet_NaN(), double(0.1f)},
      {true, 1.3, double(1.3f)},
  };
  for (const Case& c : cases) {
    c.pre ? m.setPre(c.typed) : m.setPost(c.typed);
    EXPECT_DOUBLE_EQ(c.pre ? k.pre : k.post, c.stored) << c.typed;
  }
}

TEST(KernelAdjust, cancelRecomputesOnlyAfterAChange) {
  CorrelationKernel k = kernelAdjustTriangle();
  int recomputed = 0;
  {
    KernelAdjustModel m(&k, [&recomputed] { ++recomputed; });
    EXPECT_FALSE(m.cancel());
    EXPECT_EQ(recomputed, 0);
  }
  KernelAdjustModel m(&k, [&recomputed] { ++recomputed; });
  m.setPre(1);
  m.setPost(0.5);
  EXPECT_TRUE(m.cancel());
  EXPECT_EQ(recomputed, 3);
  EXPECT_DOUBLE_EQ(k.pre, 2);
  EXPECT_DOUBLE_EQ(k.post, 2);
}

TEST(KernelAdjust, flatKernelDrawsAlongTheBottomAndOneTimeAtTheLeft) {
  CorrelationKernel flat;
  ASSERT_EQ(readCorrelationKernel(QStringLiteral("-1 3 0 3 1 3"), QString(), &flat), 0);
  for (const QPointF& p : kernelDrawing(flat, rectT<double>(10, 20, 100, 50)).line) EXPECT_EQ(p.y(), 20);
  CorrelationKernel still;
  ASSERT_EQ(readCorrelationKernel(QStringLiteral("0 1 0 2 0 3"), QString(), &still), 0);
  const KernelDrawing d = kernelDrawing(still, rectT<double>(10, 20, -100, 50));  // negative width: none
  for (const QPointF& p : d.line) EXPECT_EQ(p.x(), 10);
  EXPECT_EQ(d.line.back().y(), 70);
}

// A kernel of many more units than the view has pixel columns is drawn through one lowest and
// highest point a column, the first and last units kept.
TEST(KernelAdjust, aLongKernelIsDecimatedToItsPixelColumns) {
  CorrelationKernel k;
  const int n = 100000;
  for (int i = 0; i < n; ++i) k.units.push_back({float(i - n / 2) * 0.01f, float((i * 7919) % 101)});
  const KernelDrawing d = kernelDrawing(k, rectT<double>(0, 0, 400, 100));
  EXPECT_LE(d.line.size(), size_t(2 * 401));
  EXPECT_GE(d.line.size(), size_t(400));
  EXPECT_EQ(d.line.front().x(), 0);
  EXPECT_EQ(d.line.back().x(), 400);
  double lo = 1e9, hi = -1e9;
  for (const QPointF& p : d.line) {
    lo = std::min(lo, p.y());
    hi = std::max(hi, p.y());
  }
  EXPECT_EQ(lo, 0);    // the smallest value on the bottom edge
  EXPECT_EQ(hi, 100);  // the largest on the top
}

// Regression: the fields rounded a window that lies exactly half-way between two tenths up (2.25
// showed 2.3), where printf's "%.1f" (as the slid field and the curve browser's kernel label
// write it) rounds such a tie to the even digit. Expected texts are Python's '%.1f' % v.
TEST(KernelAdjust, regressionFieldsRoundATieAsPrintfDoes) {
  CorrelationKernel k = kernelAdjustTriangle();
  KernelAdjustModel m(&k, nullptr);
  const struct {
    double ms;
    const char* shown;
  } cases[] = {{2.25, "2.2"}, {0.25, "0.2"}, {0.75, "0.8"}, {1.25, "1.2"}, {0.45, "0.5"}, {2.0, "2.0"}};
  for (const auto& c : cases) {
    k.pre = c.ms;
    k.post = c.ms;
    EXPECT_EQ(m.preText(), QString::fromLatin1(c.shown)) << c.ms;
    EXPECT_EQ(m.postText(), QString::fromLatin1(c.shown)) << c.ms;
  }
}
