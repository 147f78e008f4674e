// The Igor layout export dialog, offscreen: its switches shown from the working copy, hidden
// plots the caller cannot offer, the grid fields, OK writing back and Cancel keeping the record.

#include "sequence/plots/view/SeqPlotToIgorDialog.h"

#include <gtest/gtest.h>

#include <QWidget>

TEST(SeqPlotToIgorDialog, switchesFollowTheWorkingCopyAndOkWritesItBack) {
  const IgorExportSettings before = igorExportSettings();
  SeqIgorDialogOffer offer;
  offer.raw1 = offer.raw2 = offer.ratio = offer.timeCourses = true;
  DialogSeqPlotToIgor d(offer);
  ASSERT_TRUE(d.isOpen());
  d.fill(QStringLiteral("cell 3 / AB12"), QStringLiteral("AB12_img"));
  d.applyStates();
  EXPECT_EQ(d.getString(30), QStringLiteral("0.1"));
  EXPECT_EQ(d.getString(28), QStringLiteral("0.100000"));
  EXPECT_TRUE(d.isControlHidden(40));   // raw3 not offered
  EXPECT_TRUE(d.isControlHidden(23));   // no A/D record
  EXPECT_FALSE(d.isControlHidden(5));
  EXPECT_TRUE(d.isControlOn(32));
  EXPECT_FALSE(d.isControlOn(33));
  EXPECT_FALSE(d.viewWithTag(9)->isEnabled());

  // "as data": picture off; all frames becomes selectable.
  EXPECT_EQ(d.handleItem(33, nullptr, nullptr, nullptr), -1);
  EXPECT_FALSE(d.isControlOn(32));
  EXPECT_TRUE(d.isControlOn(33));
  EXPECT_TRUE(d.viewWithTag(59)->isEnabled());
  // Without a layout its name and note switches are greyed out.
  EXPECT_EQ(d.handleItem(8, nullptr, nullptr, nullptr), -1);
  EXPECT_FALSE(d.viewWithTag(22)->isEnabled());
  EXPECT_EQ(d.handleItem(8, nullptr, nullptr, nullptr), -1);
  // A grid field below 1 is taken as 1 and shown so.
  d.setString(39, QStringLiteral("0"));
  EXPECT_EQ(d.handleItem(39, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(d.getInt(39), 1);
  d.setString(41, QStringLiteral("3"));
  d.handleItem(41, nullptr, nullptr, nullptr);

  // Nothing reaches the program's record before OK.
  EXPECT_TRUE(igorExportSettings().imageAsPicture);
  d.setString(30, QStringLiteral("25"));
  d.setString(31, QStringLiteral("0"));
  d.setString(62, QStringLiteral("new title"));
  IgorExportSettings out;
  QString title, wave;
  EXPECT_EQ(d.handleItem(1, &out, &title, &wave), 0);
  EXPECT_EQ(title, QStringLiteral("new title"));
  EXPECT_EQ(wave, QStringLiteral("AB12_img"));
  EXPECT_FALSE(out.imageAsPicture);
  EXPECT_FLOAT_EQ(out.lineSize, 10);
  EXPECT_EQ(out.noteFontSize, 1);
  EXPECT_EQ(out.gridRows, 3);
  igorExportSettings() = before;
}

TEST(SeqPlotToIgorDialog, cancelLeavesTheRecordAlone) {
  const IgorExportSettings before = igorExportSettings();
  DialogSeqPlotToIgor d(SeqIgorDialogOffer{});
  d.fill(QString(), QString());
  d.applyStates();
  d.handleItem(10, nullptr, nullptr, nullptr);
  EXPECT_FALSE(d.model().work().withImage);
  IgorExportSettings out = before;
  out.withNote = false;
  EXPECT_EQ(d.handleItem(2, &out, nullptr, nullptr), 257);
  EXPECT_FALSE(out.withNote);  // untouched by Cancel
  EXPECT_TRUE(igorExportSettings().withImage);
}
