// The drawn curves, the column extremes and the unit read-out against their former code
// (formerTracePaths.h), bit for bit, on seeded random values with the values that have no
// pixel, signed zeros, ignored points and filtered caches.

#include "sequence/plots/SeqPlotTraces.h"
#include "sequence/plots/finiteExtremes.h"
#include "tests/sequence/plots/formerTracePaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Values unit after unit at 1 ms per point; blockReads answers valueBlock as one copy (as the
// program's plots do) instead of the base class's value() loop.
class FormerCheckPlot : public SeqPlotBase {
 public:
  int64_t units = 0, points = 0;
  std::vector<float> data;
  std::vector<uint8_t> ignored;
  bool blockReads = true;
  int64_t pointCount() const override { return points; }
  int64_t unitCount() const override { return units; }
  double timeOfPoint(int64_t i) const override { return double(i) * 0.001; }
  float value(int32_t k, int64_t i, int) const override {
    return k >= 0 && k < units && i >= 0 && i < points ? data[size_t(k * points + i)] : 0;
  }
  void valueBlock(int32_t k, int d, int64_t first, int64_t last, float* out) const override {
    if (!blockReads) return SeqPlotBase::valueBlock(k, d, first, last, out);
    std::memcpy(out, data.data() + k * points + first, size_t(last - first + 1) * sizeof(float));
  }
  std::vector<uint8_t> ignoredPoints() const override { return ignored; }
  std::pair<double, double> yDataExtent() override { return {-10, 10}; }
};

// Noise with runs of special values: NaN, both infinities, both zeros, the largest floats.
float specialOrNoise(std::mt19937& rng) {
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.0f, -0.0f,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min()};
  if (rng() % 9 == 0) return specials[rng() % 8];
  return std::uniform_real_distribution<float>(-12, 12)(rng);
}

void fillPlot(FormerCheckPlot& p, int64_t units, int64_t points, uint32_t seed) {
  std::mt19937 rng(seed);
  p.units = units;
  p.points = points;
  p.data.resize(size_t(units * points));
  for (float& v : p.data) v = specialOrNoise(rng);
}

void expectSamePaths(const TracePaths& a, const TracePaths& b) {
  ASSERT_EQ(a.units, b.units);
  ASSERT_EQ(a.paths.size(), b.paths.size());
  for (size_t j = 0; j < a.paths.size(); ++j) {
    ASSERT_EQ(a.paths[j].size(), b.paths[j].size()) << "curve " << j;
    for (size_t i = 0; i < a.paths[j].size(); ++i) {
      EXPECT_EQ(a.paths[j][i].x, b.paths[j][i].x) << "curve " << j << " point " << i;
      EXPECT_EQ(a.paths[j][i].y, b.paths[j][i].y) << "curve " << j << " point " << i;
    }
  }
}

}  // namespace

TEST(TracesFormer, columnExtremesMatchTheScalarLoop) {
  std::mt19937 rng(7);
  const float inf = std::numeric_limits<float>::infinity();
  for (int trial = 0; trial < 4000; ++trial) {
    const int64_t n = int64_t(rng() % 70);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = specialOrNoise(rng);
    if (trial % 5 == 0)  // all not finite
      for (float& x : v) x = rng() % 2 ? std::numeric_limits<float>::quiet_NaN() : -inf;
    float lo = inf, hi = -inf;
    for (float x : v) {
      const bool ok = std::isfinite(x);
      lo = std::min(lo, ok ? x : inf);
      hi = std::max(hi, ok ? x : -inf);
    }
    // Both paths: the processor's (AVX2 where it has it) and the SSE2 baseline.
    for (auto* path : {&finiteExtremes, &finiteExtremesBaseline}) {
      float l = 0, h = 0;
      path(v.data(), n, &l, &h);
      // Equal values: -0 and +0 may be either.
      EXPECT_EQ(l, lo) << "n " << n;
      EXPECT_EQ(h, hi) << "n " << n;
      EXPECT_EQ(std::isinf(l), std::isinf(lo));
    }
  }
}

TEST(TracesFormer, runExtremesMatchEachRunAlone) {
  // Runs of 0 to 70 values one after the other, on both paths.
  std::mt19937 rng(8);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<int64_t> starts = {int64_t(rng() % 5)};
    const int64_t runs = 1 + int64_t(rng() % 40);
    for (int64_t r = 0; r < runs; ++r) starts.push_back(starts.back() + int64_t(rng() % 71));
    std::vector<float> v(static_cast<size_t>(starts.back() - starts[0]));
    for (float& x : v) x = specialOrNoise(rng);
    for (auto* path : {&finiteExtremesOfRuns, &finiteExtremesOfRunsBaseline}) {
      std::vector<float> lo(static_cast<size_t>(runs)), hi(static_cast<size_t>(runs));
      path(v.data(), starts.data(), runs, lo.data(), hi.data());
      for (int64_t r = 0; r < runs; ++r) {
        float l, h;
        finiteExtremesBaseline(v.data() + (starts[size_t(r)] - starts[0]), starts[size_t(r) + 1] - starts[size_t(r)], &l, &h);
        EXPECT_EQ(lo[size_t(r)], l);
        EXPECT_EQ(hi[size_t(r)], h);
      }
    }
  }
}

TEST(TracesFormer, drawnCurvesMatchTheFormerDrawing) {
  // Columns of 1 to a few hundred points, ranges that start and end inside columns, and maps
  // whose value range cuts curves off at the edges.
  struct Case {
    int64_t units, points, first, last;
    double width, yLo, yHi;
    bool ignoreSome, filtered;
  } cases[] = {
      {3, 5000, 0, 4999, 800, -10, 10, false, false}, {2, 5000, 13, 4001, 37, -3, 3, false, false},
      {4, 997, 0, 996, 997, -10, 10, false, false},   {1, 20000, 5, 19990, 9, -1e30, 1e30, false, false},
      {3, 3001, 0, 3000, 120, -10, 10, true, false},  {5, 4000, 0, 3999, 333, -5, 8, false, true},
      {2, 64, 0, 63, 7, 10, -10, false, false},
      // Columns of more points than the drawing reads at a time.
      {2, 30000, 0, 29999, 2, -10, 10, false, false},  {1, 30000, 7, 29000, 3, -10, 10, false, true},
  };
  uint32_t seed = 100;
  for (const Case& c : cases) {
    FormerCheckPlot p;
    fillPlot(p, c.units, c.points, ++seed);
    if (c.ignoreSome) {
      p.ignored.assign(size_t(c.points / 2), 0);
      for (size_t i = 0; i < p.ignored.size(); i += 3) p.ignored[i] = 1;
    }
    if (c.filtered) p.filter[0] = DigitalFilter{1, 11, {0, 0, 0, 0, 0}, 0};
    const PlotPixelMap map(rectT<double>(3, 5, c.width, 300), {0, double(c.points) * 0.001}, {c.yLo, c.yHi});
    TracePaths now, before;
    int64_t f1 = c.first, l1 = c.last, f2 = c.first, l2 = c.last;
    ASSERT_EQ(buildTracePaths(p, &f1, &l1, map, {}, &now), formerTraces::buildTracePaths(p, &f2, &l2, map, {}, &before));
    EXPECT_EQ(f1, f2);
    EXPECT_EQ(l1, l2);
    expectSamePaths(now, before);
  }
}

TEST(TracesFormer, unitReadOutMatchesTheFormerPointByPointRead) {
  // Ignored lists shorter and longer than the points, leading and trailing runs, everything
  // ignored; valueBlock answered as a copy and by the base class.
  std::mt19937 rng(21);
  for (int trial = 0; trial < 60; ++trial) {
    FormerCheckPlot p;
    const int64_t n = 1 + int64_t(rng() % 9000);
    fillPlot(p, 2, n, uint32_t(trial));
    p.blockReads = trial % 2 == 0;
    const int kind = trial % 6;
    if (kind == 1) p.ignored.assign(size_t(n), 1);
    if (kind == 2 || kind == 3) {
      p.ignored.assign(size_t(kind == 2 ? n / 2 + 1 : n + 7), 0);
      for (auto& f : p.ignored) f = rng() % 4 == 0;
    }
    if (kind == 4) {  // a leading run
      p.ignored.assign(size_t(n), 0);
      std::fill(p.ignored.begin(), p.ignored.begin() + long(std::min<int64_t>(n, 1 + int64_t(rng() % 50))), 1);
    }
    std::vector<float> now(static_cast<size_t>(n)), before(static_cast<size_t>(n));
    std::vector<double> nowD(static_cast<size_t>(n)), beforeD(static_cast<size_t>(n));
    p.unitValues(now.data(), 1, 0);
    formerTraces::readUnit(p, before.data(), 1, 0);
    p.unitValuesDouble(nowD.data(), 1, 0);
    formerTraces::readUnit(p, beforeD.data(), 1, 0);
    EXPECT_EQ(std::memcmp(now.data(), before.data(), now.size() * sizeof(float)), 0) << "trial " << trial;
    EXPECT_EQ(std::memcmp(nowD.data(), beforeD.data(), nowD.size() * sizeof(double)), 0) << "trial " << trial;
  }
}
