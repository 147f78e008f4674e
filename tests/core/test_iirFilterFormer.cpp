// The section loop of iir::Filter against its former form (state kept in memory), bit for bit
// (NaN for NaN where infinities enter):
// one to eight sections of random stable coefficients, the run split into calls of random
// lengths (the state carries over), reset, and inputs with NaN, infinities and huge values.
#include <gtest/gtest.h>

#include "core/iirFilter.h"
#include "tests/core/formerIirFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Where two different NaNs meet in an addition (an infinite input makes one of its own), which
// one comes out depends on the operand order the compiler picked, in the former loop as in this
// one; every other result must have the same bits.
bool sameBitsOrBothNaN(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

TEST(IirFilterFormer, sectionLoopMatchesTheFormerLoop) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 200; ++trial) {
    const size_t ns = 1 + size_t(trial % 8);
    std::vector<iir::Biquad> sections(ns);
    for (iir::Biquad& q : sections) {
      // Poles inside the unit circle: a2 = r^2, a1 = -2 r cos(theta).
      const double r = 0.2 + 0.79 * (u(rng) + 1) / 2, theta = 3.1 * (u(rng) + 1) / 2;
      q = {u(rng) * 3, u(rng) * 3, u(rng) * 3, -2 * r * std::cos(theta), r * r};
    }
    const int64_t n = 1 + int64_t(rng() % 3000);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) v = float(u(rng) * 1000);
    if (trial % 7 == 0) x[size_t(rng() % uint32_t(n))] = std::numeric_limits<float>::quiet_NaN();
    if (trial % 11 == 0) x[size_t(rng() % uint32_t(n))] = std::numeric_limits<float>::infinity();
    if (trial % 13 == 0) x[size_t(rng() % uint32_t(n))] = std::numeric_limits<float>::max();
    std::vector<float> y = x;
    iir::Filter now(sections);
    FormerIirFilter before(sections);
    // The same run in pieces: the state carries from call to call.
    for (int64_t at = 0; at < n;) {
      const int64_t m = std::min<int64_t>(n - at, 1 + int64_t(rng() % 700));
      now.process(x.data() + at, m);
      before.process(y.data() + at, m);
      at += m;
    }
    for (size_t i = 0; i < x.size(); ++i)
      ASSERT_TRUE(sameBitsOrBothNaN(x[i], y[i])) << "sections " << ns << " n " << n << " at " << i << ": " << x[i]
                                                 << " " << y[i];
    // From rest again after reset.
    now.reset();
    FormerIirFilter again(sections);
    std::vector<float> a(x.begin(), x.begin() + std::min<int64_t>(n, 50)), b = a;
    now.process(a.data(), int64_t(a.size()));
    again.process(b.data(), int64_t(b.size()));
    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(sameBitsOrBothNaN(a[i], b[i]));
  }
}

TEST(IirFilterFormer, cancellingSectionsShowTheOrderOfOperations) {
  // Outputs far smaller than the terms they are formed from (coefficients summing to 0 on a
  // large level): the rounding of each addition reaches the float results, so a changed order
  // of operations shows.
  std::vector<iir::Biquad> sections = {{0.1, -0.3, 0.2, 0, 0}, {0.7, -0.3, -0.4, -0.01, 0.001}};
  for (size_t ns = 1; ns <= 7; ++ns) {
    std::vector<iir::Biquad> cascade(ns, sections[0]);
    for (size_t s = 1; s < ns; s += 2) cascade[s] = sections[1];
    std::vector<float> x(4000);
    // Steps of a large level: the weighted sums over a step are 0 but for the rounding of
    // their terms, which the float results then hold in full.
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(1234567.3 + 1000.37 * double(i / 50) + 0.01 * double(i % 3));
    std::vector<float> y = x;
    iir::Filter now(cascade);
    FormerIirFilter before(cascade);
    now.process(x.data(), int64_t(x.size()));
    before.process(y.data(), int64_t(y.size()));
    for (size_t i = 0; i < x.size(); ++i)
      ASSERT_TRUE(sameBitsOrBothNaN(x[i], y[i])) << "sections " << ns << " at " << i << ": " << x[i] << " " << y[i];
  }
}
