// The digital-filter dialog: its pages for each kind of filter, live changes through the
// callback, OK and Cancel on the record, one dialog at a time and its default title.

#include "DigitalFilterDialog.h"

#include "SlideTextEditNS.h"
#include "pref.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QVariant>
#include <QWidget>

namespace {

struct FilterDialogPrefReset {
  FilterDialogPrefReset() { clear(); }
  ~FilterDialogPrefReset() { clear(); }
  static void clear() {
    Pref(QStringLiteral("DigitalFilterK")).setValue(QVariant());
    for (int i = 0; i < 5; ++i) Pref(QStringLiteral("DigitalFilterParam%1").arg(i)).setValue(QVariant());
  }
};

}  // namespace

TEST(DigitalFilterDialogView, okTakesTheControlsAndChangesShowAtOnce) {
  FilterDialogPrefReset prefs;
  DigitalFilter rec;  // none
  int changes = 0;
  int seenK = -1;
  const statusT st = runDigitalFilterDialog(&rec, nullptr, [&] { ++changes; seenK = rec.k; }, QStringLiteral("t"),
                                            [&](DigitalFilterDialog& d) {
                                              EXPECT_EQ(d.windowTitle(), QStringLiteral("t"));
                                              EXPECT_EQ(d.page(), 0);
                                              d.modeBox()->setCurrentIndex(1);  // moving average
                                              EXPECT_EQ(d.page(), 1);
                                              d.pointsField()->setText(QStringLiteral("7"));
                                              return true;
                                            });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(rec.mode, 1);
  EXPECT_EQ(rec.k, 7);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(seenK, 7);  // the record already held the change when the callback ran
  EXPECT_EQ(Pref(QStringLiteral("DigitalFilterK")).value().toInt(), 7);
}

TEST(DigitalFilterDialogView, frequencyPagesAndWaveletMembers) {
  FilterDialogPrefReset prefs;
  DigitalFilter rec{3, 1, {4, 5, 1, 4, 2}, 0};  // Butterworth high-pass at 5 Hz, order 4
  const statusT st = runDigitalFilterDialog(&rec, nullptr, {}, QString(), [&](DigitalFilterDialog& d) {
    EXPECT_EQ(d.page(), 2);
    EXPECT_EQ(d.passBox()->currentIndex(), 1);
    EXPECT_EQ(d.orderField()->text(), QStringLiteral("4"));
    EXPECT_EQ(d.frequencyField()->text(), QStringLiteral("5"));
    EXPECT_FALSE(d.orderField()->parentWidget()->isHidden());
    EXPECT_TRUE(d.memberBox()->parentWidget()->isHidden());
    d.modeBox()->setCurrentIndex(4);  // FFT: no order
    EXPECT_TRUE(d.orderField()->parentWidget()->isHidden());
    d.modeBox()->setCurrentIndex(6);  // wavelet: family B-spline (4) offers 103 .. 309
    EXPECT_FALSE(d.memberBox()->parentWidget()->isHidden());
    EXPECT_EQ(d.memberBox()->count(), 11);
    EXPECT_EQ(d.memberBox()->itemText(0), QStringLiteral("103"));
    EXPECT_EQ(d.memberBox()->currentIndex(), 2);
    d.familyBox()->setCurrentIndex(2);  // Haar
    EXPECT_EQ(d.memberBox()->count(), 1);
    EXPECT_EQ(d.memberBox()->itemText(0), QStringLiteral("2"));
    return false;
  });
  EXPECT_EQ(st, 257);
  EXPECT_EQ(rec.mode, 3);
  EXPECT_EQ(rec.p[3], 4);
}

TEST(DigitalFilterDialogView, cancelAfterLiveChangesAndOneDialogAtATime) {
  FilterDialogPrefReset prefs;
  DigitalFilter rec{1, 5, {0, 0, 0, 0, 0}, 3};
  const DigitalFilter before = rec;
  QWidget owner;
  owner.setWindowTitle(QStringLiteral("raw1"));
  int changes = 0;
  const statusT st = runDigitalFilterDialog(&rec, &owner, [&] { ++changes; }, QString(), [&](DigitalFilterDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Filter: raw1"));
    EXPECT_EQ(d.pointsField()->text(), QStringLiteral("5"));
    d.pointsField()->setText(QStringLiteral("9"));
    EXPECT_EQ(rec.k, 9);  // live
    d.modeBox()->setCurrentIndex(7);
    EXPECT_EQ(rec.mode, 7);
    // A second filter dialog is refused while this one is open.
    DigitalFilter other;
    EXPECT_EQ(runDigitalFilterDialog(&other, nullptr, {}, QString(), [](DigitalFilterDialog&) { return true; }), 256);
    return false;
  });
  EXPECT_EQ(st, 257);
  EXPECT_GT(changes, 1);
  EXPECT_EQ(rec.mode, before.mode);
  EXPECT_EQ(rec.k, before.k);
  EXPECT_EQ(rec.error, 3);
  // Closed: another may open.
  EXPECT_EQ(runDigitalFilterDialog(&rec, nullptr, {}, QString(), [](DigitalFilterDialog&) { return false; }), 257);
}

TEST(DigitalFilterDialogView, regressionFrequenciesAreNotRoundedByTheirFields) {
  FilterDialogPrefReset prefs;
  DigitalFilter rec{3, 0, {2, 0.35, 0.125, 0, 0}, 0};
  const statusT st = runDigitalFilterDialog(&rec, nullptr, {}, QString(), [](DigitalFilterDialog& d) {
    EXPECT_EQ(d.frequencyField()->text(), QStringLiteral("0.3"));  // shown with one digit
    d.passBox()->setCurrentIndex(2);  // another control changes
    return true;
  });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(rec.k, 2);
  EXPECT_EQ(rec.p[1], double(0.35f));  // not 0.3
  EXPECT_EQ(rec.p[2], 0.125);
  // A frequency typed in is taken.
  runDigitalFilterDialog(&rec, nullptr, {}, QString(), [](DigitalFilterDialog& d) {
    d.frequencyField()->setText(QStringLiteral("12"));
    return true;
  });
  EXPECT_EQ(rec.p[1], 12.0);
}
