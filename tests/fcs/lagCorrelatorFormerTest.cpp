// The direct lag channels of the scanning-FCS correlator against their former channel-by-channel
// loop (kept here), bit for bit in every accumulator, value and count: auto- and cross-units of
// every sample type, lag lists whose length is not a multiple of four, lag 0, repeated lags,
// lags longer than the first batches, batches of one sample and interleaved strides.
#include "fcs/lagCorrelator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <random>
#include <type_traits>
#include <vector>

namespace {

// lagcAdd in direct mode, as it was.
template <class T, bool Auto>
void formerDirectAdd(qv::scanfcs::FcsIntervalRec& r, const T* a, const T* b, int64_t n, int64_t s, double* out) {
  if (n <= 0) return;
  const int64_t L = r.lag;
  if (int64_t(r.count) + n <= L) {
    r.count += int32_t(n);
    return;
  }
  double& delayedSum = r.sumA;
  double& currentSum = !Auto ? r.sumB : r.firstA;
  for (int64_t i = 0; i < n; ++i, ++r.count) {
    const int64_t t = r.count;
    if (t < L) continue;
    const double x = double(a[(i - L) * s]), y = double(b[i * s]);
    r.sumAB += x * y;
    delayedSum += x;
    currentSum += y;
  }
  const int64_t products = int64_t(r.count) - L;
  const bool none = delayedSum == 0 || currentSum == 0 || (Auto && !(delayedSum > 0));
  *out = none ? 0.0 : double(products) * r.sumAB / (delayedSum * currentSum) - 1.0;
}

template <class T>
void formerCorrelateUnit(qv::scanfcs::LagUnit& unit, const T* a, const T* b, int64_t n, int64_t stride) {
  const size_t m = std::min(unit.corrValues.size(), unit.lagChannels.size());
  if (m == 0) return;
  for (size_t i = 0; i < m; ++i) {
    if (b)
      formerDirectAdd<T, false>(unit.lagChannels[i], a, b, n, stride, &unit.corrValues[i]);
    else
      formerDirectAdd<T, true>(unit.lagChannels[i], a, a, n, stride, &unit.corrValues[i]);
  }
  double top = 0.0;
  for (size_t i = 0; i < m; ++i) top = std::max(top, unit.corrValues[i]);
  unit.maxCorr = top;
  unit.sampleCount = unit.lagChannels[0].count;
}

void expectSameUnit(const qv::scanfcs::LagUnit& a, const qv::scanfcs::LagUnit& b) {
  ASSERT_EQ(a.lagChannels.size(), b.lagChannels.size());
  for (size_t i = 0; i < a.lagChannels.size(); ++i) {
    const auto &x = a.lagChannels[i], &y = b.lagChannels[i];
    const double fx[] = {x.accA, x.sumA, x.firstA, x.lastA, x.sumAB, x.accB, x.sumB, x.firstB, x.lastB};
    const double fy[] = {y.accA, y.sumA, y.firstA, y.lastA, y.sumAB, y.accB, y.sumB, y.firstB, y.lastB};
    EXPECT_EQ(std::memcmp(fx, fy, sizeof fx), 0) << "lag channel " << i;
    EXPECT_EQ(x.count, y.count);
  }
  EXPECT_EQ(std::memcmp(a.corrValues.data(), b.corrValues.data(), a.corrValues.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&a.maxCorr, &b.maxCorr, sizeof a.maxCorr), 0);
  EXPECT_EQ(a.sampleCount, b.sampleCount);
}

template <class T>
void checkType(uint32_t seed) {
  std::mt19937 rng(seed);
  const std::vector<std::vector<int32_t>> lagLists = {
      {1}, {1, 2, 3}, {0, 1, 2, 3, 4}, {5, 5, 9, 40, 41, 200, 3}, {1, 2, 3, 4, 5, 6, 7, 8}, {300, 1, 17, 64, 2, 99, 150, 7, 8},
  };
  for (const auto& lags : lagLists)
    for (int cross = 0; cross < 2; ++cross)
      for (int64_t stride : {int64_t(1), int64_t(3)}) {
        const int64_t total = 1500;
        std::vector<T> buf(size_t(total * stride * 2));
        for (T& v : buf) v = T(rng() % 200) - T(std::is_signed_v<T> ? 100 : 0);
        if (rng() % 3 == 0)  // a stretch of zeros: sums that stay 0 have no value
          std::fill(buf.begin(), buf.begin() + long(buf.size() / 4), T(0));
        qv::scanfcs::LagUnit now, before;
        now.setup(0, lags);
        before.setup(0, lags);
        // Channel A at even, channel B at odd positions of each stride step.
        const T* a = buf.data();
        const T* b = buf.data() + total * stride;
        int64_t done = 0;
        while (done < total) {
          const int64_t n = std::min<int64_t>(total - done, rng() % 4 == 0 ? 1 : 1 + int64_t(rng() % 120));
          qv::scanfcs::correlateUnit<T>(now, a + done * stride, cross ? b + done * stride : nullptr, n, stride);
          formerCorrelateUnit<T>(before, a + done * stride, cross ? b + done * stride : nullptr, n, stride);
          done += n;
          expectSameUnit(now, before);
        }
      }
}

}  // namespace

TEST(LagCorrelatorFormer, directChannelsMatchTheFormerLoop) {
  checkType<uint8_t>(1);
  checkType<int8_t>(2);
  checkType<uint16_t>(3);
  checkType<int16_t>(4);
  checkType<float>(5);
}
