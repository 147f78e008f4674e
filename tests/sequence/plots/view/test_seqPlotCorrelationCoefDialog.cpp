// The kernel adjustment dialog, offscreen: its fields, the live recomputation, the shaded view
// and Cancel.

#include "sequence/plots/view/SeqPlotCorrelationCoefDialog.h"
#include "platform/gui/GraphicsContextNS.h"
#include "ui/SlideTextEditNS.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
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

// Regression: a value typed outside the limits (at least 0.1; pre at most the kernel's first
// time negated, post at most its last time) was taken clamped while the field went on showing
// the typed text, so the dialog showed a window the plot did not use.
TEST(KernelCoefDialog, fieldsShowTheClampedValueTheKernelTook) {
  CorrelationKernel k;
  ASSERT_EQ(readCorrelationKernel(QStringLiteral("-2 0, 0 1, 3 0"), QString(), &k), 0);
  DialogSeqPlotCorrelationCoef d(&k, nullptr);
  struct Case {
    int tag;
    const char* typed;
    double pre, post;
    const char* shown;
  };
  const Case cases[] = {
      {4, "5", 2.0, 3.0, "2.0"},    {4, "0", 0.1, 3.0, "0.1"},    {4, "abc", 0.1, 3.0, "0.1"},
      {5, "7.5", 0.1, 3.0, "3.0"},  {5, "-1", 0.1, 0.1, "0.1"},   {5, "1.26", 0.1, 1.26, "1.3"},
  };
  for (const Case& c : cases) {
    d.setString(c.tag, QString::fromLatin1(c.typed));
    EXPECT_TRUE(d.action(c.tag));
    EXPECT_NEAR(k.pre, c.pre, 1e-6) << c.typed;
    EXPECT_NEAR(k.post, c.post, 1e-6) << c.typed;
    EXPECT_EQ(d.getString(c.tag), QString::fromLatin1(c.shown)) << c.typed;
  }
}

// The two fields are drag fields of one decimal between 0.1 ms and the kernel's reach: pre up
// to the first time negated, post up to the last time.
TEST(KernelCoefDialog, fieldsAreDragFieldsWithinTheKernelsReach) {
  CorrelationKernel k;
  ASSERT_EQ(readCorrelationKernel(QStringLiteral("-2.5 0, 0 1, 4 0"), QString(), &k), 0);
  DialogSeqPlotCorrelationCoef d(&k, nullptr);
  ASSERT_TRUE(d.isOpen());
  const struct {
    int tag;
    double upper;
  } fields[] = {{4, 2.5}, {5, 4.0}};
  for (const auto& f : fields) {
    auto* field = qobject_cast<SlideTextEditNS*>(d.viewWithTag(f.tag));
    ASSERT_NE(field, nullptr) << f.tag;
    ASSERT_NE(field->slideTextEdit(), nullptr);
    const SlideTextEdit& te = *field->slideTextEdit();
    EXPECT_FALSE(te.integerValues);
    EXPECT_DOUBLE_EQ(te.minValue, 0.1) << f.tag;
    EXPECT_DOUBLE_EQ(te.maxValue, f.upper) << f.tag;
    EXPECT_EQ(te.format.toNSString(), QStringLiteral("%.1f"));
  }
}

// On the screen the kernel is stroked in the text colour; drawn into a picture for printing or
// export it is black.
TEST(KernelCoefDialog, theKernelIsBlackWhenNotDrawnToTheScreen) {
  CorrelationKernel k;
  ASSERT_EQ(readCorrelationKernel(QStringLiteral("-2 0, 0 1, 2 0"), QString(), &k), 0);
  DialogSeqPlotCorrelationCoef d(&k, nullptr);
  QWidget* view = d.viewWithTag(6);
  ASSERT_NE(view, nullptr);
  QPalette pal = view->palette();
  pal.setColor(QPalette::WindowText, QColor(0, 200, 0));
  view->setPalette(pal);
  // Whether the columns through the kernel's peak hold a pixel of about the colour (a picture
  // may be drawn smoothed).
  const auto columnHas = [view](const QImage& img, const QColor& c) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = view->width() / 2 - 2; x <= view->width() / 2 + 2; ++x) {
        const QColor p(img.pixel(x, y));
        if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 &&
            std::abs(p.blue() - c.blue()) < 40)
          return true;
      }
    return false;
  };
  const QImage shown = view->grab().toImage();
  EXPECT_TRUE(columnHas(shown, QColor(0, 200, 0)));
  EXPECT_FALSE(columnHas(shown, QColor(Qt::black)));
  QImage printed(view->size(), QImage::Format_ARGB32);
  printed.fill(Qt::white);
  {
    QPainter painter(&printed);
    GraphicsContextNS printing(painter, GraphicsContextNS::Destination::Printer, false);
    view->render(&painter);
  }
  EXPECT_TRUE(columnHas(printed, QColor(Qt::black)));
  EXPECT_FALSE(columnHas(printed, QColor(0, 200, 0)));
}

// Regression: the kernel's line was laid over the view's whole height and width, so its lowest
// points fell on the row just below the view and were not drawn: a kernel of one value showed no
// line at all. The line now runs inside the view, from its left column to its right one and from
// its bottom row to its top one.
TEST(KernelCoefDialog, regressionTheKernelLineStaysInsideTheView) {
  const QColor pen(0, 200, 0);
  const auto isPen = [pen](const QImage& img, int x, int y) {
    const QColor c(img.pixel(x, y));
    return std::abs(c.red() - pen.red()) < 40 && std::abs(c.green() - pen.green()) < 40 &&
           std::abs(c.blue() - pen.blue()) < 40;
  };
  struct Case {
    const char* kernel;
    // Which corners of the view the line must reach: bottom-left, bottom-right, top-right.
    bool bottomLeft, bottomRight, topRight;
    // The bottom row is drawn all along.
    bool wholeBottomRow;
  };
  const Case cases[] = {
      {"-2 1, 0 1, 2 1", true, true, false, true},     // one value: along the bottom edge
      {"-2 0, 0 0.5, 2 1", true, false, true, false},  // a ramp: corner to corner
      {"-2 3, 0 3, 2 5", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    CorrelationKernel k;
    ASSERT_EQ(readCorrelationKernel(QString::fromLatin1(c.kernel), QString(), &k), 0);
    DialogSeqPlotCorrelationCoef d(&k, nullptr);
    QWidget* view = d.viewWithTag(6);
    ASSERT_NE(view, nullptr);
    QPalette pal = view->palette();
    pal.setColor(QPalette::WindowText, pen);
    view->setPalette(pal);
    const QImage img = view->grab().toImage();
    const int w = img.width(), h = img.height();
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    EXPECT_EQ(isPen(img, 0, h - 1), c.bottomLeft);
    EXPECT_EQ(isPen(img, w - 1, h - 1), c.bottomRight);
    EXPECT_EQ(isPen(img, w - 1, 0), c.topRight);
    if (c.wholeBottomRow) {
      int drawn = 0;
      for (int x = 0; x < w; ++x) drawn += isPen(img, x, h - 1) ? 1 : 0;
      EXPECT_EQ(drawn, w);
    }
  }
}
