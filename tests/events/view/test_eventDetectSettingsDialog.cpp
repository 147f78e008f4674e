// The least settings dialog of a detector: its fields start from the detector and OK writes them
// back, a typed baseline value choosing the fixed baseline; the installed dialog is every detector's.

#include "EventDetectSettingsDialog.h"
#include "eventDetect.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>

TEST(EventDetectSettingsDialog, fieldsStartFromTheDetectorAndApplyWritesThem) {
  EventDetect d;
  d.sets[1].usesw = true;
  d.sets[1].detectThresReal = -2.5f;
  d.sets[1].leastNecessaryMsec = 30.0f;
  d.baseline.baselineMethod = 1;
  d.resultsValid = true;
  EventDetectSettingsDialog dialog(d);
  EXPECT_TRUE(dialog.setOn[1]->isChecked());
  EXPECT_DOUBLE_EQ(dialog.threshold[1]->value(), -2.5);
  EXPECT_DOUBLE_EQ(dialog.shortest[1]->value(), 30.0);

  dialog.setOn[0]->setChecked(false);
  dialog.setOn[3]->setChecked(true);
  dialog.threshold[3]->setValue(7.25);
  dialog.shortest[3]->setValue(12.5);
  dialog.baselineValue->setValue(-1.5);
  dialog.apply();
  EXPECT_FALSE(d.sets[0].usesw);
  EXPECT_TRUE(d.sets[3].usesw);
  EXPECT_EQ(d.sets[3].detectThresReal, 7.25f);
  EXPECT_EQ(d.sets[3].leastNecessaryMsec, 12.5f);
  EXPECT_EQ(d.baseline.baselineMethod, 3);
  EXPECT_EQ(d.baseline.fixedBaselineVal, -1.5);
  EXPECT_FALSE(d.resultsValid);
}

// Regression: OK replaced an estimated baseline method with the fixed value even when the
// baseline field was left alone.
TEST(EventDetectSettingsDialog, untouchedBaselineFieldKeepsTheEstimatedMethod) {
  EventDetect d;
  d.baseline.baselineMethod = 2;
  d.baseline.fixedBaselineVal = 0.123456;  // more decimals than the field shows
  EventDetectSettingsDialog dialog(d);
  dialog.threshold[0]->setValue(3.0);
  dialog.apply();
  EXPECT_EQ(d.baseline.baselineMethod, 2);
  EXPECT_EQ(d.baseline.fixedBaselineVal, 0.123456);
  EXPECT_EQ(d.sets[0].detectThresReal, 3.0f);
}

TEST(EventDetectSettingsDialog, withoutAnInstalledDialogDetectorsAnswerCancelled) {
  EventDetect d;
  EventDetect::setDialogRunner(nullptr);
  EXPECT_EQ(d.runDialog(false), 257);
}
