// The moving average, the FFT band filter and the IIR kinds of the A/D filter against their
// former code (formerAdFilter.h), bit for bit and status for status, on raw 16-bit samples, on
// doubles into floats and on floats in place: seeded random traces with runs of zeros, steps
// that saturate, values that are not finite, and lengths around every vector width.

#include "ephys/data/AdFilter.h"
#include "tests/ephys/data/filterRecords.h"
#include "tests/ephys/data/formerAdFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Noise, with runs of zeros (the moving average resets its sum on them) and full-scale steps.
std::vector<int16_t> formerCheckCodes(int64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> v(static_cast<size_t>(n));
  int64_t i = 0;
  while (i < n) {
    const int64_t run = 1 + int64_t(rng() % 40);
    const int kind = int(rng() % 4);
    for (int64_t j = 0; j < run && i < n; ++j, ++i)
      v[size_t(i)] = kind == 0 ? 0 : kind == 1 ? int16_t(rng() % 2 ? 32767 : -32768) : int16_t(int(rng() % 4001) - 2000);
  }
  return v;
}

std::vector<double> formerCheckReals(int64_t n, uint32_t seed, bool special) {
  std::mt19937 rng(seed);
  std::vector<double> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const int kind = int(rng() % 5);
    v[size_t(i)] = kind == 0 ? 0.0 : kind == 1 ? -0.0 : std::uniform_real_distribution<double>(-1e4, 1e4)(rng);
  }
  if (special && n > 0) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    v[size_t(rng() % uint32_t(n))] = bad[rng() % 3];
  }
  return v;
}

const int64_t kFilterLengths[] = {1, 2, 3, 7, 8, 9, 15, 17, 97, 100, 127, 256, 1000, 1021, 4096, 10007};

// Runs a filter on all three sample paths, new and former, and compares everything.
template <class Former>
void expectFilterSameAsFormer(const FilterRecord& f, int64_t n, uint32_t seed, bool special, Former former) {
  const double rate = 20000;
  const std::vector<int16_t> codes = formerCheckCodes(n, seed);
  std::vector<int16_t> now(size_t(n) + 1, 7), before(size_t(n) + 1, 7);
  const statusT s1 = filterAdChannel(&f, codes.data(), now.data(), n, rate);
  const statusT s2 = former(f, codes.data(), before.data(), n, rate);
  EXPECT_EQ(s1, s2) << "codes n " << n;
  EXPECT_EQ(std::memcmp(now.data(), before.data(), now.size() * 2), 0) << "codes n " << n;

  const std::vector<double> reals = formerCheckReals(n, seed, special);
  std::vector<float> fNow(size_t(n) + 1, 7), fBefore(size_t(n) + 1, 7);
  EXPECT_EQ(filterSamples(&f, reals.data(), fNow.data(), n, rate), former(f, reals.data(), fBefore.data(), n, rate))
      << "reals n " << n;
  EXPECT_EQ(std::memcmp(fNow.data(), fBefore.data(), fNow.size() * 4), 0) << "reals n " << n;

  std::vector<float> inPlace(static_cast<size_t>(n)), inPlaceBefore(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) inPlace[size_t(i)] = inPlaceBefore[size_t(i)] = float(reals[size_t(i)]);
  EXPECT_EQ(filterSamplesInPlace(&f, inPlace.data(), n, rate),
            former(f, inPlaceBefore.data(), inPlaceBefore.data(), n, rate))
      << "in place n " << n;
  EXPECT_EQ(std::memcmp(inPlace.data(), inPlaceBefore.data(), inPlace.size() * 4), 0) << "in place n " << n;
}

}  // namespace

TEST(AdFilterFormer, movingAverageMatchesAlglib) {
  const auto former = [](const FilterRecord& f, const auto* in, auto* out, int64_t n, double) {
    return formerAdFilter::movingAverage(f.k, in, out, n);
  };
  uint32_t seed = 1;
  for (int64_t n : kFilterLengths)
    for (int32_t k : {1, 2, 3, 8, 101, 1000, 20000}) {
      expectFilterSameAsFormer(filterOf(1, k), n, ++seed, false, former);
      // A value that is not finite makes no filter.
      expectFilterSameAsFormer(filterOf(1, k), n, ++seed, true, former);
    }
}

TEST(AdFilterFormer, fftBandFilterMatchesAlglib) {
  // Powers of two, primes and composites (ALGLIB plans each differently), all three passes, a
  // cut-off that keeps everything and one that keeps nothing.
  const auto former = [](const FilterRecord& f, const auto* in, auto* out, int64_t n, double rate) {
    return formerAdFilter::fftFilter(&f, in, out, n, rate);
  };
  const FilterRecord filters[] = {filterOf(4, 0, 0, 1000),    filterOf(4, 1, 0, 300),
                                  filterOf(4, 2, 0, 3000, 2000), filterOf(4, 0, 0, 1e9),
                                  filterOf(4, 1, 0, 0),      filterOf(4, 0, 0, 0)};
  uint32_t seed = 500;
  for (int64_t n : kFilterLengths)
    for (const FilterRecord& f : filters) {
      expectFilterSameAsFormer(f, n, ++seed, false, former);
      expectFilterSameAsFormer(f, n, ++seed, true, former);
    }
  // The same sizes again: plans taken back from the pool give the same results.
  for (int64_t n : {int64_t(1021), int64_t(4096), int64_t(65537)})
    expectFilterSameAsFormer(filters[0], n, ++seed, false, former);
}

TEST(AdFilterFormer, iirKindsMatchTheFormerSectionLoop) {
  // Butterworth and Bessel, every pass and order (one to six sections), saturating steps.
  uint32_t seed = 900;
  for (uint32_t mode : {3u, 5u})
    for (int32_t pass = 0; pass <= 2; ++pass)
      for (int order = 1; order <= 6; ++order) {
        const FilterRecord f = filterOf(mode, pass, order, 2000, 1500);
        std::vector<iir::Biquad> sections;
        ASSERT_EQ(iir::design(mode == 3 ? iir::Family::Butterworth : iir::Family::Bessel, iir::Pass(pass), order,
                              20000, 2000, 1500, &sections),
                  0);
        const auto former = [&](const FilterRecord&, const auto* in, auto* out, int64_t n, double) {
          formerAdFilter::iirRun(sections, in, out, n);
          return statusT(0);
        };
        for (int64_t n : {int64_t(1), int64_t(9), int64_t(1021), int64_t(20000)})
          expectFilterSameAsFormer(f, n, ++seed, true, former);
      }
}
