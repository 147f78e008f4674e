// The digital-filter dialog without its window: the values it opens with, the members of each
// wavelet family, the page of each mode, and one run at a time with live changes and Cancel
// giving the record back as it was.

#include "sequence/plots/DigitalFilterDialogModel.h"

#include "core/pref.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <cmath>
#include <vector>

namespace {

// Clears the remembered values before and after a test.
struct FilterDialogPrefs {
  FilterDialogPrefs() { clear(); }
  ~FilterDialogPrefs() { clear(); }
  static void clear() {
    Pref(QStringLiteral("DigitalFilterK")).setValue(QVariant());
    for (int i = 0; i < 5; ++i) Pref(QStringLiteral("DigitalFilterParam%1").arg(i)).setValue(QVariant());
  }
};

}  // namespace

TEST(DigitalFilterDialogModel, opensWithTheRecordOnlyWhenItIsSet) {
  FilterDialogPrefs prefs;
  struct Case {
    const char* what;
    DigitalFilter rec;
    bool own;  // the record's values, else the remembered ones
  } cases[] = {
      {"Butterworth without a cut-off", {3, 0, {4, 0, 0, 0, 0}, 0}, false},
      {"Butterworth at 5 Hz", {3, 1, {4, 5, 0, 0, 0}, 0}, true},
      {"moving average of no points", {1, 0, {0, 0, 0, 0, 0}, 0}, false},
      {"moving average of 5 points", {1, 5, {0, 0, 0, 0, 0}, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilterDialogPrefs::clear();
    const DigitalFilter shown = digitalFilterDialogStart(c.rec);
    EXPECT_EQ(shown.mode, c.rec.mode);
    if (c.own) {
      EXPECT_EQ(shown.k, c.rec.k);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(shown.p[i], c.rec.p[i]);
    } else {
      // The defaults, written back.
      EXPECT_EQ(shown.k, 1);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(shown.p[i], 2.0);
      EXPECT_EQ(Pref(QStringLiteral("DigitalFilterK")).value().toInt(), 1);
      EXPECT_EQ(Pref(QStringLiteral("DigitalFilterParam4")).value().toDouble(), 2.0);
    }
  }
  // What OK remembers comes back for the next record that is not set.
  DigitalFilter remembered{3, 2, {2, 0.3, 1.5, 0, 0}, 0};
  digitalFilterDialogRemember(remembered);
  const DigitalFilter next = digitalFilterDialogStart(DigitalFilter{5, 0, {0, 0, 0, 0, 0}, 0});
  EXPECT_EQ(next.mode, 5);
  EXPECT_EQ(next.k, 2);
  EXPECT_DOUBLE_EQ(next.p[1], 0.3);
  EXPECT_DOUBLE_EQ(next.p[2], 1.5);
}

TEST(DigitalFilterDialogModel, waveletMembersAndPages) {
  EXPECT_EQ(digitalFilterWaveletMembers(2), std::vector<int>{2});
  EXPECT_EQ(digitalFilterWaveletMembers(3), std::vector<int>{2});
  const std::vector<int> bspline{103, 105, 202, 204, 206, 208, 301, 303, 305, 307, 309};
  EXPECT_EQ(digitalFilterWaveletMembers(4), bspline);
  EXPECT_EQ(digitalFilterWaveletMembers(5), bspline);
  const std::vector<int> daubechies{4, 6, 8, 10, 12, 14, 16, 18, 20};
  EXPECT_EQ(digitalFilterWaveletMembers(0), daubechies);
  EXPECT_EQ(digitalFilterWaveletMembers(1), daubechies);
  EXPECT_EQ(digitalFilterWaveletMembers(-3), daubechies);
  // The member a member index stands for, as the filter takes it: below the list the first,
  // beyond it the last, a fraction cut.
  struct Shown {
    int family;
    double index;
    int at;
  } const shown[] = {{0, 3, 3}, {0, 8, 8}, {0, 9, 8}, {1, 40, 8}, {2, 3, 0}, {3, 0, 0}, {4, 10, 10},
                     {5, 11, 10}, {4, 2.7, 2}, {0, -1, 0}, {0, 0.5, 0}, {4, std::nan(""), 0}};
  // The member shown is the one the filter uses: a trace filtered with the index comes out as
  // it does with the place shown.
  std::vector<double> trace(64);
  for (size_t i = 0; i < trace.size(); ++i) trace[i] = std::sin(0.7 * double(i)) + 0.3 * std::sin(2.1 * double(i));
  const auto filtered = [&](int family, double index) {
    std::vector<float> out(trace.size());
    const DigitalFilter f{6, 0, {0, 20, 0, double(family), index}, 0};
    EXPECT_EQ(applyDigitalFilter(f, trace.data(), out.data(), int64_t(out.size()), 100), 0);
    return out;
  };
  for (const Shown& s : shown) {
    EXPECT_EQ(digitalFilterWaveletMemberShown(s.family, s.index), s.at) << s.family << " " << s.index;
    EXPECT_EQ(filtered(s.family, s.index), filtered(s.family, s.at)) << s.family << " " << s.index;
  }
  EXPECT_NE(filtered(0, 3), filtered(0, 4));  // the members do filter differently
  const int pages[] = {0, 1, 1, 2, 2, 2, 2, 1, -1};
  for (int mode = 0; mode <= 8; ++mode) EXPECT_EQ(digitalFilterDialogPage(mode), pages[mode]) << mode;
}

TEST(DigitalFilterDialogModel, oneRunAtATimeLiveChangesAndCancel) {
  FilterDialogPrefs prefs;
  DigitalFilter rec{3, 0, {4, 5, 1, 0, 0}, 77};  // an error word from the last filtering
  const DigitalFilter before = rec;
  int changes = 0;
  {
    DigitalFilterDialogRun run;
    ASSERT_EQ(run.begin(&rec, [&] { ++changes; }), 0);
    EXPECT_TRUE(DigitalFilterDialogRun::anyOpen());
    // A second dialog is refused while this one is open.
    DigitalFilter other;
    DigitalFilterDialogRun second;
    EXPECT_EQ(second.begin(&other, {}), 256);
    EXPECT_FALSE(second.isOpen());
    // Live changes reach the record, through single precision.
    run.shown.p[1] = 0.1;
    run.itemChanged();
    run.shown.mode = 5;
    run.itemChanged();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(rec.mode, 5);
    EXPECT_EQ(rec.p[1], double(0.1f));
    EXPECT_EQ(rec.error, 77);
    EXPECT_EQ(run.cancel(), 257);
    EXPECT_FALSE(DigitalFilterDialogRun::anyOpen());
  }
  EXPECT_EQ(rec.mode, before.mode);
  EXPECT_EQ(rec.k, before.k);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rec.p[i], before.p[i]);
  EXPECT_EQ(rec.error, 77);

  // OK keeps the shown values and remembers them; a run left open is cancelled when it goes.
  {
    DigitalFilterDialogRun run;
    ASSERT_EQ(run.begin(&rec, {}), 0);
    run.shown.k = 1;
    run.shown.p[1] = 2.5;
    run.itemChanged();  // no callback: no live change
    EXPECT_EQ(rec.p[1], before.p[1]);
    EXPECT_EQ(run.ok(), 0);
  }
  EXPECT_EQ(rec.k, 1);
  EXPECT_EQ(rec.p[1], 2.5);
  EXPECT_EQ(Pref(QStringLiteral("DigitalFilterParam1")).value().toDouble(), 2.5);
  {
    DigitalFilterDialogRun run;
    ASSERT_EQ(run.begin(&rec, [] {}), 0);
    run.shown.mode = 0;
    run.itemChanged();
  }
  EXPECT_FALSE(DigitalFilterDialogRun::anyOpen());
  EXPECT_EQ(rec.mode, 3);
}

// A field still showing what it was given keeps the exact value; a typed number is taken within
// the limits (whole fields rounded); a text that is no number changes nothing.
TEST(DigitalFilterDialogModel, fieldValues) {
  struct Case {
    const char* text;
    const char* shown;
    double value, lo, hi;
    bool whole;
    double expected;
  } const cases[] = {
      {"1234.57", "1234.57", 1234.5678, 1e-6, 10000, false, 1234.5678},  // left alone
      {" 1234.57 ", "1234.57", 1234.5678, 1e-6, 10000, false, 1234.5678},
      {"150", "100", 100, 1e-6, 10000, false, 150},
      {"1e5", "100", 100, 1e-6, 10000, false, 10000},
      {"0", "100", 100, 1e-6, 10000, false, 1e-6},
      {"abc", "100", 100, 1e-6, 10000, false, 100},
      {"", "100", 100, 1e-6, 10000, false, 100},
      {"inf", "100", 100, 1e-6, 10000, false, 100},
      {"3.6", "2", 2, 1, 6, true, 4},
      {"9", "2", 2, 1, 6, true, 6},
      {"2,5", "2", 2, 1, 6, true, 2},  // "." whatever the locale
      {"7", "", 5, 10000, 1, true, 7},  // limits either way round
  };
  for (const Case& c : cases)
    EXPECT_EQ(digitalFilterDialogFieldValue(QString::fromLatin1(c.text), QString::fromLatin1(c.shown), c.value, c.lo,
                                            c.hi, c.whole),
              c.expected)
        << c.text;
}
