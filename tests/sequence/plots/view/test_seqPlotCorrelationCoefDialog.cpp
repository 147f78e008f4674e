// The kernel adjustment dialog, offscreen: its fields, the live recomputation, the shaded view
// and Cancel.

#include "SeqPlotCorrelationCoefDialog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

TEST(KernelCoefDialog, postFieldNarrowsTheKernelShadesTheViewAndCancelPutsItBack) {
  CorrelationKernel k;
  ASSERT_EQ(readCorrelationKernel(QStringLiteral("-2 0, 0 1, 2 0"), QStringLiteral("clipboard"), &k), 0);
  int recomputed = 0;
  DialogSeqPlotCorrelationCoef d(&k, [&recomputed] { ++recomputed; });
  ASSERT_TRUE(d.isOpen());
  d.fill();
  EXPECT_EQ(d.getString(4), QStringLiteral("2.0"));
  EXPECT_EQ(d.getString(5), QStringLiteral("2.0"));
  d.setString(5, QStringLiteral("1.0"));
  EXPECT_TRUE(d.action(5));
  EXPECT_EQ(recomputed, 1);
  EXPECT_DOUBLE_EQ(k.post, 1);
  EXPECT_DOUBLE_EQ(k.pre, 2);

  QWidget* view = d.viewWithTag(6);
  ASSERT_NE(view, nullptr);
  const QImage img = view->grab().toImage();
  ASSERT_GT(img.width(), 100);
  // -2 .. 2 ms over the width: from 1 ms (three quarters) on the view is shaded, before it not.
  const QColor shade = QColor::fromRgbF(2 / 3.0f, 2 / 3.0f, 2 / 3.0f);
  const int w = img.width();
  EXPECT_EQ(QColor(img.pixel(w * 7 / 8, 2)), shade) << w;
  EXPECT_EQ(QColor(img.pixel(w - 1, 2)), shade);
  EXPECT_NE(QColor(img.pixel(w * 5 / 8, 2)), shade);
  EXPECT_NE(QColor(img.pixel(w / 2, 2)), shade);

  EXPECT_EQ(d.handleItem(7), -1);
  EXPECT_EQ(d.handleItem(2), 257);
  EXPECT_EQ(recomputed, 2);
  EXPECT_DOUBLE_EQ(k.post, 2);
}

TEST(KernelCoefDialog, okKeepsTheNewWindow) {
  CorrelationKernel k;
  ASSERT_EQ(readCorrelationKernel(QStringLiteral("-3 0 0 1 3 0"), QString(), &k), 0);
  DialogSeqPlotCorrelationCoef d(&k, nullptr);
  d.setString(4, QStringLiteral("0.5"));
  d.action(4);
  EXPECT_EQ(d.handleItem(1), 0);
  EXPECT_DOUBLE_EQ(k.pre, 0.5);
}
