// Filtering of time courses, checked against exact small cases and against scipy (butter,
// bessel with norm='mag', sosfilt; ndimage.median_filter) run by Debian's Python; and the
// stored form of the settings, including elements that end early or lie about their length.

#include "sequence/plots/DigitalFilter.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

DigitalFilter filterOf(int32_t mode, int32_t k, std::vector<double> p = {}) {
  DigitalFilter f;
  f.mode = mode;
  f.k = k;
  for (size_t i = 0; i < p.size() && i < 5; ++i) f.p[i] = p[i];
  return f;
}

std::vector<float> run(const DigitalFilter& f, const std::vector<double>& in, double fs, statusT* st) {
  std::vector<float> out(in.size(), -999.0f);
  *st = applyDigitalFilter(f, in.data(), out.data(), int64_t(in.size()), fs);
  return out;
}

std::vector<float> asFloats(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

// A low and a high sine with a slow drift: something every pass changes.
std::vector<double> mixedSignal(int n, double fs) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = i / fs;
    x[size_t(i)] = 3 + std::sin(2 * M_PI * 2 * t) + 0.5 * std::sin(2 * M_PI * 40 * t) + 0.2 * t;
  }
  return x;
}

QString joined(const std::vector<double>& v) {
  QStringList s;
  for (double d : v) s << QString::number(d, 'g', 17);
  return s.join(',');
}

std::vector<double> numbers(const QString& text) {
  std::vector<double> v;
  for (const QString& s : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) v.push_back(s.toDouble());
  return v;
}

}  // namespace

TEST(DigitalFilter, smallCasesGiveTheirExactValues) {
  struct Case {
    int32_t mode, k;
    std::vector<double> in;
    std::vector<float> out;
  } cases[] = {
      {7, 3, {1, 5, 2, 8, 3}, {2, 5, 3, 5.5f, 3}},  // forward windows; the last value copied
      {7, 3, {4}, {4}},
      {7, 10, {1, 9}, {5, 9}},
      {1, 2, {1, 3, 5}, {1, 2, 4}},
      {2, 2, {1, 3, 5}, {1, 3, 5}},  // a line through two points passes through the later one
  };
  for (const Case& c : cases) {
    statusT st;
    EXPECT_EQ(run(filterOf(c.mode, c.k), c.in, 10, &st), c.out) << c.mode << " k " << c.k;
    EXPECT_EQ(st, 0);
    std::vector<float> x = asFloats(c.in);
    EXPECT_EQ(applyDigitalFilterInPlace(filterOf(c.mode, c.k), x.data(), int64_t(x.size()), 10), 0);
    EXPECT_EQ(x, c.out) << "in place, mode " << c.mode;
  }
}

TEST(DigitalFilter, noneAndUnknownModesLeaveTheOutputAlone) {
  for (int32_t mode : {0, 8, -1, 1000}) {
    statusT st;
    const std::vector<float> out = run(filterOf(mode, 3, {2, 5, 1}), {1, 2, 3}, 100, &st);
    EXPECT_EQ(st, 270) << mode;
    EXPECT_EQ(out, std::vector<float>(3, -999.0f));
  }
}

TEST(DigitalFilter, medianWindowBelowOneIsRefused) {
  for (int32_t k : {0, -3}) {
    statusT st;
    const std::vector<double> in = {1, 5, 2};
    EXPECT_EQ(run(filterOf(7, k), in, 10, &st), asFloats(in));
    EXPECT_EQ(st, 256) << k;
  }
}

TEST(DigitalFilter, movingAverageOfValuesThatAreNotNumbersIsRefused) {
  statusT st;
  run(filterOf(1, 2), {1, std::numeric_limits<double>::quiet_NaN(), 3}, 10, &st);
  EXPECT_EQ(st, 256);
}

TEST(DigitalFilter, runningMedianMatchesScipyOverWholeWindows) {
  QV_REQUIRE_PYTHON_MODULES("numpy,scipy");
  std::vector<double> in(301);
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::fmod(i * 37.7, 13.0) + (i % 7 == 0 ? 40 : 0);
  for (int k : {1, 5, 9, 31}) {
    statusT st;
    const std::vector<float> out = run(filterOf(7, k), in, 1, &st);
    ASSERT_EQ(st, 0);
    const QString py = pypeer::run(QStringLiteral("import sys, numpy as np\nfrom scipy import ndimage\n"
                                                  "x = np.array([float(v) for v in sys.argv[1].split(',')])\n"
                                                  "k = int(sys.argv[2])\n"
                                                  "y = ndimage.median_filter(x, size=k, origin=-(k // 2))\n"
                                                  "print(' '.join(repr(float(v)) for v in y))\n"),
                                   {joined(in), QString::number(k)});
    const std::vector<double> ref = numbers(py);
    ASSERT_EQ(ref.size(), in.size()) << py.toStdString();
    for (size_t i = 0; i + size_t(k) <= in.size(); ++i) EXPECT_FLOAT_EQ(out[i], float(ref[i])) << "k " << k << " at " << i;
  }
}

TEST(DigitalFilter, iirModesMatchScipy) {
  QV_REQUIRE_PYTHON_MODULES("numpy,scipy");
  const double fs = 500;
  const std::vector<double> in = mixedSignal(1000, fs);
  struct Case {
    int32_t mode, pass;
    double order, freq, width;
  } cases[] = {
      {3, 0, 4, 10, 0}, {3, 1, 2, 10, 0}, {3, 2, 3, 20, 20}, {5, 0, 6, 15, 0}, {5, 1, 3, 5, 0}, {5, 2, 2, 30, 30},
  };
  for (const Case& c : cases) {
    statusT st;
    const std::vector<float> out = run(filterOf(c.mode, c.pass, {c.order, c.freq, c.width}), in, fs, &st);
    ASSERT_EQ(st, 0);
    const QString py = pypeer::run(
        QStringLiteral("import sys, numpy as np\nfrom scipy import signal\n"
                       "x = np.array([float(v) for v in sys.argv[1].split(',')])\n"
                       "fam, btype, order, f, w, fs = sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5]), "
                       "float(sys.argv[6]), float(sys.argv[7])\n"
                       "wn = [f - w / 2, f + w / 2] if btype == 'bandpass' else f\n"
                       "sos = signal.butter(order, wn, btype, fs=fs, output='sos') if fam == 'butter' else "
                       "signal.bessel(order, wn, btype, norm='mag', fs=fs, output='sos')\n"
                       "print(' '.join(repr(float(v)) for v in signal.sosfilt(sos, x)))\n"),
        {joined(in), c.mode == 3 ? QStringLiteral("butter") : QStringLiteral("bessel"),
         c.pass == 0   ? QStringLiteral("lowpass")
         : c.pass == 1 ? QStringLiteral("highpass")
                       : QStringLiteral("bandpass"),
         QString::number(c.order), QString::number(c.freq), QString::number(c.width), QString::number(fs)});
    const std::vector<double> ref = numbers(py);
    ASSERT_EQ(ref.size(), in.size()) << py.toStdString();
    double worst = 0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(double(out[i]) - ref[i]));
    EXPECT_LT(worst, 2e-4) << "mode " << c.mode << " pass " << c.pass;  // single-precision samples
  }
}

TEST(DigitalFilter, iirOrderIsClampedAndUnusableSettingsShowTheRawValues) {
  const double fs = 500;
  const std::vector<double> in = mixedSignal(400, fs);
  statusT st6, st8;
  const std::vector<float> six = run(filterOf(3, 0, {6, 20}), in, fs, &st6);
  const std::vector<float> eight = run(filterOf(3, 0, {8, 20}), in, fs, &st8);
  EXPECT_EQ(st6, 0);
  EXPECT_EQ(st8, 0);
  EXPECT_EQ(eight, six);
  struct Bad {
    int32_t mode, k;
    double order, freq, width, fs;
  } bad[] = {
      {3, 0, 0.5, 20, 0, fs}, {3, 2, 2, 20, 0, fs}, {5, 0, 2, 0, 0, fs}, {5, 0, 2, 20, 0, 0}, {3, 3, 2, 20, 5, fs},
  };
  for (const Bad& b : bad) {
    statusT st;
    EXPECT_EQ(run(filterOf(b.mode, b.k, {b.order, b.freq, b.width}), in, b.fs, &st), asFloats(in));
    EXPECT_EQ(st, 256) << b.order << " " << b.k;
  }
}

TEST(DigitalFilter, fftPassesKeepTheirOwnSine) {
  const int n = 1000;
  const double fs = 1000;
  std::vector<double> low(n), high(n), both(n);
  for (int i = 0; i < n; ++i) {
    low[size_t(i)] = std::sin(2 * M_PI * 5 * i / fs);
    high[size_t(i)] = std::sin(2 * M_PI * 100 * i / fs);
    both[size_t(i)] = low[size_t(i)] + high[size_t(i)];
  }
  const struct {
    int32_t pass;
    double freq, width;
    const std::vector<double>* kept;
  } cases[] = {{0, 50, 0, &low}, {1, 50, 0, &high}, {2, 100, 20, &high}};
  for (const auto& c : cases) {
    statusT st;
    const std::vector<float> out = run(filterOf(4, c.pass, {0, c.freq, c.width}), both, fs, &st);
    ASSERT_EQ(st, 0);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(out[size_t(i)], (*c.kept)[size_t(i)], 1e-5) << c.pass << " at " << i;
  }
}

TEST(DigitalFilter, waveletOverNoSamplesWritesNoWorkspace) {
  // No transform of length 0 exists: the filter counts as failed.
  std::vector<double> in;
  statusT st;
  EXPECT_EQ(run(filterOf(6, 0, {0, 10, 0, 0, 0}), in, 100, &st), asFloats(in));
  EXPECT_EQ(st, 256);
  std::vector<float> x;
  EXPECT_EQ(applyDigitalFilterInPlace(filterOf(6, 0, {0, 10, 0, 0, 0}), x.data(), 0, 100), 256);
}

TEST(DigitalFilter, RegressionWaveletOverOneSampleFiltersIt) {
  // A one-sample course is a transform of length 1 with no levels (GSL answers success for it):
  // it comes back as it was, and the filter has not failed, whatever the pass or family. It
  // answered 256, so a one-frame image's plot named its wavelet filter as failed.
  struct Case {
    int32_t pass;
    double family, cut;
  } cases[] = {{0, 0, 10}, {1, 2, 10}, {2, 4, 0}, {0, 5, 1e9}};
  for (const Case& c : cases) {
    const DigitalFilter f = filterOf(6, c.pass, {0, c.cut, 5, c.family, 0});
    statusT st;
    EXPECT_EQ(run(f, {7.5}, 100, &st), std::vector<float>{7.5f}) << c.pass << " " << c.family;
    EXPECT_EQ(st, 0) << c.pass << " " << c.family;
    std::vector<float> x = {-3.25f};
    EXPECT_EQ(applyDigitalFilterInPlace(f, x.data(), 1, 100), 0) << c.pass << " " << c.family;
    EXPECT_EQ(x, std::vector<float>{-3.25f});
  }
}

TEST(DigitalFilter, waveletPadsToAPowerOfTwoAndClampsTheMember) {
  // Nothing cleared (every level lies below the cut-off): the transform pair gives the samples back.
  const std::vector<double> in = {1, 4, 2, 8, 5};
  for (double family : {0.0, 2.0, 4.0}) {
    statusT st;
    const std::vector<float> out = run(filterOf(6, 0, {0, 1000, 0, family, 1}), in, 100, &st);
    ASSERT_EQ(st, 0);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 1e-5) << family << " at " << i;
  }
  // Every level cleared: only the scaling coefficient, the mean of the padded work array.
  statusT st;
  const std::vector<float> flat = run(filterOf(6, 1, {0, 1000, 0, 2, 0}), in, 100, &st);
  ASSERT_EQ(st, 0);
  const double mean = (1 + 4 + 2 + 8 + 5 + 3 * 6.5) / 8;
  for (float v : flat) EXPECT_NEAR(v, mean, 1e-5);
  // B-spline member index 12 is the last, 309.
  std::vector<double> longer = mixedSignal(64, 100);
  statusT a, b;
  EXPECT_EQ(run(filterOf(6, 0, {0, 10, 0, 4, 12}), longer, 100, &a), run(filterOf(6, 0, {0, 10, 0, 4, 10}), longer, 100, &b));
  EXPECT_EQ(a, 0);
}

// A plot's wavelet member index below its family's table took the table's last member (the A/D
// filter's rule for its own records); it is held inside the table, so it takes the first.
TEST(DigitalFilter, waveletMemberBelowZeroTookTheLastMember) {
  const std::vector<double> in = mixedSignal(64, 100);
  for (double family : {0.0, 1.0, 4.0, 5.0}) {
    statusT st, firstSt, lastSt;
    const std::vector<float> first = run(filterOf(6, 0, {0, 10, 0, family, 0}), in, 100, &firstSt);
    const std::vector<float> last = run(filterOf(6, 0, {0, 10, 0, family, 99}), in, 100, &lastSt);
    ASSERT_EQ(firstSt, 0);
    ASSERT_EQ(lastSt, 0);
    // The two ends of the table filter this signal differently, so the case tells them apart.
    ASSERT_NE(first, last) << family;
    for (double member : {-1.0, -3.5, -1e9}) {
      EXPECT_EQ(run(filterOf(6, 0, {0, 10, 0, family, member}), in, 100, &st), first) << family << " " << member;
      EXPECT_EQ(st, 0);
    }
  }
}

namespace {

// Block means of a work array: each value replaced by the mean of its block of `size` values.
std::vector<double> blockMeans(const std::vector<double>& x, size_t size) {
  std::vector<double> m(x.size());
  for (size_t b = 0; b < x.size(); b += size) {
    double s = 0;
    for (size_t i = b; i < b + size; ++i) s += x[i];
    for (size_t i = b; i < b + size; ++i) m[i] = s / double(size);
  }
  return m;
}

}  // namespace

// The Haar transform's levels as frequencies: level b (b coefficients) stands for b x rate / L.
// With the levels up to b kept and the finer ones cleared, Haar gives back the means over blocks
// of L / 2b values; each pass is a sum of such block means, which is the reference. Eight points
// at 80 Hz have levels at 10, 20 and 40 Hz; six points are padded with the mean of the last two.
TEST(DigitalFilter, haarWaveletLevelsFollowTheirFrequencies) {
  const std::vector<double> eight = {3, 7, 1, 4, 9, 2, 6, 5};
  const std::vector<double> six = {2, 8, 5, 1, 7, 3};
  std::vector<double> sixPadded = six;
  sixPadded.resize(8, (six[4] + six[5]) / 2);  // 5
  ASSERT_EQ(sixPadded[7], 5.0);
  enum Kept { pairs, halves, fineOnly, middle, all, meanOnly };
  const struct {
    int32_t pass;
    double freq, width;
    Kept kept;
  } cases[] = {
      {0, 25, 0, pairs},    // 10 and 20 Hz kept, 40 Hz cleared
      {0, 20, 0, pairs},    // a level at the cut-off is not above it
      {0, 15, 0, halves},   // only 10 Hz kept
      {0, 5, 0, meanOnly},  // every level cleared, the scaling coefficient stays
      {0, 40, 0, all},
      {1, 25, 0, fineOnly},  // 10 and 20 Hz below the cut-off
      {1, 20, 0, middle},    // 20 Hz is not below it: only 10 Hz cleared
      {1, 50, 0, meanOnly},
      {2, 30, 20, middle},   // the band 20 .. 40 Hz keeps both its edges
      {2, 15, 10, pairs},    // 10 .. 20 Hz
      {2, 40, 10, fineOnly},  // 35 .. 45 Hz
  };
  for (const std::vector<double>* in : {&eight, &six}) {
    const std::vector<double>& work = in == &six ? sixPadded : eight;
    const double mean = blockMeans(work, 8)[0];
    const std::vector<double> p2 = blockMeans(work, 2), p4 = blockMeans(work, 4);
    for (const auto& c : cases) {
      std::vector<double> want(work.size());
      for (size_t i = 0; i < work.size(); ++i) {
        switch (c.kept) {
          case pairs: want[i] = p2[i]; break;
          case halves: want[i] = p4[i]; break;
          case fineOnly: want[i] = work[i] - p2[i] + mean; break;
          case middle: want[i] = work[i] - p4[i] + mean; break;
          case all: want[i] = work[i]; break;
          case meanOnly: want[i] = mean; break;
        }
      }
      statusT st;
      const std::vector<float> out = run(filterOf(6, c.pass, {0, c.freq, c.width, 2, 0}), *in, 80, &st);
      ASSERT_EQ(st, 0);
      ASSERT_EQ(out.size(), in->size());
      for (size_t i = 0; i < in->size(); ++i)
        EXPECT_NEAR(out[i], want[i], 1e-5) << "pass " << c.pass << " at " << c.freq << " Hz, n " << in->size() << ", value " << i;
    }
  }
}

// ---- stored form ---------------------------------------------------------------------------

namespace {

std::vector<uint8_t> storedForm(int32_t mode, int32_t k, int32_t count, std::vector<double> params) {
  std::vector<uint8_t> b(16 + 8 * params.size());
  const int32_t head[4] = {1, mode, k, count};
  std::memcpy(b.data(), head, 16);
  if (!params.empty()) std::memcpy(b.data() + 16, params.data(), 8 * params.size());
  return b;
}

}  // namespace

TEST(DigitalFilter, storedFormRoundTrips) {
  DigitalFilter f = filterOf(6, 2, {3, 12.5, 4, 4, 7});
  f.error = 9;
  taggedBlockT block;
  ASSERT_EQ(startTaggedBlock(block, 2000), 0);
  writeDigitalFilter(f, block);
  ASSERT_EQ(taggedBlockLength(block), 56);
  const uint8_t* pos = block.data() + 8;
  const uint8_t* end = pos + 56;
  DigitalFilter g;
  ASSERT_EQ(readDigitalFilter(&g, &pos, end), 0);
  EXPECT_EQ(pos, end);
  EXPECT_EQ(g.mode, 6);
  EXPECT_EQ(g.k, 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.p[i], f.p[i]);
  EXPECT_EQ(g.error, 0);  // not stored
}

TEST(DigitalFilter, storedParameterCountIsHonouredWithinTheElement) {
  {  // seven stored: five taken, all seven skipped
    const std::vector<uint8_t> b = storedForm(3, 1, 7, {1, 2, 3, 4, 5, 6, 7});
    const uint8_t* pos = b.data();
    DigitalFilter g;
    ASSERT_EQ(readDigitalFilter(&g, &pos, b.data() + b.size()), 0);
    EXPECT_EQ(pos, b.data() + b.size());
    EXPECT_EQ(g.p[4], 5);
  }
  {  // three stored: p[3] and p[4] keep their values
    const std::vector<uint8_t> b = storedForm(3, 1, 3, {1, 2, 3});
    const uint8_t* pos = b.data();
    DigitalFilter g = filterOf(0, 0, {0, 0, 0, 8, 9});
    ASSERT_EQ(readDigitalFilter(&g, &pos, b.data() + b.size()), 0);
    EXPECT_EQ(pos, b.data() + b.size());
    EXPECT_EQ(g.p[2], 3);
    EXPECT_EQ(g.p[3], 8);
    EXPECT_EQ(g.p[4], 9);
  }
}

TEST(DigitalFilter, storedLengthIsNotTrustedPastTheElement) {
  struct Case {
    int32_t count;
    size_t params;   // parameters actually inside the element
    size_t cut;      // bytes dropped from the end
    statusT status;
    double p1;       // p[1] afterwards (was -1)
  } cases[] = {
      {0x7fffffff, 5, 0, 260, 2},  // a huge count: the five inside are read, nothing beyond
      {5, 3, 0, 260, 2},           // the element ends after three
      {5, 0, 0, 260, -1},
      {-4, 0, 0, 0, -1},           // a negative count reads nothing
      {5, 5, 4, 260, 2},           // the last parameter cut in half
  };
  for (const Case& c : cases) {
    std::vector<double> params;
    for (size_t i = 0; i < c.params; ++i) params.push_back(double(i + 1));
    std::vector<uint8_t> b = storedForm(1, 4, c.count, params);
    b.resize(b.size() - c.cut);
    // A copy exactly the element's size on the heap, so a read past it is a read past the allocation.
    std::vector<uint8_t> element(b);
    const uint8_t* pos = element.data();
    DigitalFilter g = filterOf(0, 0, {-1, -1, -1, -1, -1});
    EXPECT_EQ(readDigitalFilter(&g, &pos, element.data() + element.size()), c.status) << c.count;
    EXPECT_LE(pos, element.data() + element.size());
    EXPECT_EQ(g.p[1], c.p1) << c.count;
  }
  {  // shorter than the fixed head
    const std::vector<uint8_t> b = storedForm(1, 4, 5, {});
    const uint8_t* pos = b.data();
    DigitalFilter g = filterOf(2, 2);
    EXPECT_EQ(readDigitalFilter(&g, &pos, b.data() + 10), 260);
    EXPECT_EQ(g.mode, 2);
  }
}

TEST(DigitalFilter, countsAsSetByItsOwnField) {
  EXPECT_FALSE(filterOf(1, 0, {0, 5}).isSet());
  EXPECT_TRUE(filterOf(2, 5).isSet());
  EXPECT_FALSE(filterOf(3, 0, {2, 0}).isSet());
  EXPECT_TRUE(filterOf(7, 0, {0, 1}).isSet());
}

TEST(DigitalFilter, displayNames) {
  struct Case {
    DigitalFilter f;
    bool quiet;
    const char* name;
  } cases[] = {
      {filterOf(0, 0), false, "filter:none"},
      {filterOf(0, 0), true, ""},
      {filterOf(1, 5), true, "Moving average (5)"},
      {filterOf(2, 3), false, "Linear regress (3)"},
      {filterOf(7, 9), false, "Median (9)"},
      {filterOf(3, 0, {4, 100}), false, "Butterworth (lowpass 4 100)"},
      {filterOf(4, 2, {0, 12.5, 3}), false, "FFT (bandpass 0 12.5)"},
      {filterOf(5, 1, {2.4, 0.25}), false, "Bessel (highpass 2 0.25)"},
      // A pass selector other than 0 and 1 is named band pass, whatever its value.
      {filterOf(3, 3, {4, 100}), false, "Butterworth (bandpass 4 100)"},
      {filterOf(5, -1, {2, 50}), false, "Bessel (bandpass 2 50)"},
      {filterOf(6, 7, {0, 30, 0, 2, 0}), false, "Wavelet haar (bandpass 30)"},
      {filterOf(6, 0, {0, 30, 0, 4.7, 2}), false, "Wavelet bspline (lowpass 30)"},
      {filterOf(6, 1, {0, 30, 0, 9, 2}), false, "Wavelet bspline-centered (highpass 30)"},
      {filterOf(6, 1, {0, 30, 0, -2, 2}), false, "Wavelet daubechies (highpass 30)"},
      {filterOf(9, 1), false, "none "},
      {filterOf(-1, 1), true, "none "},
  };
  for (const Case& c : cases) EXPECT_EQ(digitalFilterName(c.f, c.quiet).toStdString(), c.name);
  DigitalFilter failed = filterOf(7, 3);
  failed.error = 256;
  EXPECT_EQ(digitalFilterName(failed, false).toStdString(), "Median (3)error");
}
