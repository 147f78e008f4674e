// A time-course plot window on a real X server: four ROIs' noisy courses through a Butterworth
// low-pass, the F0 band behind them, the mean and the current-frame marker. The screenshot is
// kept in the build folder (seq_plot_window_screenshot.png) for a person to look at.

#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowNS.h"

#include "tests/support/eventWait.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

class ScreenImage : public SeqImage {
 public:
  int64_t storedFrameCount() const override { return 300; }
};

}  // namespace

TEST(SeqPlotWindowOnScreen, filteredCoursesOverTheF0Band) {
  ScreenImage img;
  img.lapseInterval = 50;  // 50 ms per frame
  img.lapseIntervalSet = true;
  for (int k = 0; k < 4; ++k) img.roiList.add(Roi(rectT<double>(10.0 * k, 0, 8, 8)));
  // Each curve in its ROI's colour.
  img.roiColors = {RGBColor{220 * 257, 30 * 257, 30 * 257}, RGBColor{30 * 257, 120 * 257, 220 * 257},
                   RGBColor{20 * 257, 160 * 257, 60 * 257}, RGBColor{200 * 257, 120 * 257, 0}};
  TimeCourseSeries& s = img.series[0];
  ASSERT_EQ(s.allocate(300, 4, false), 0);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.15);
  for (int64_t i = 0; i < 300; ++i)
    for (int k = 0; k < 4; ++k) {
      const double t = 0.05 * double(i);
      const double transient = t > 5 ? (0.8 + 0.3 * k) * std::exp(-(t - 5) / (1.5 + k)) : 0.0;
      s.arrays[0].values[size_t(i * 4 + k)] = float(1 + 0.4 * k + transient + noise(rng));
    }
  img.timeCoursesStale = false;
  img.plotShowMean = true;
  img.currentFrame = 160;
  img.ratio.ratioMode = 1;
  img.ratio.f0Frame_ = 20;
  img.ratio.f0AverageFrameN_ = 60;  // 1 s to 4 s
  SeqPlot plot(&img, 0);
  plot.kind = 1001;
  plot.filter[0] = DigitalFilter{3, 0, {4, 2, 0, 0, 0}, 0};  // Butterworth low-pass, 2 Hz
  img.plotTimeRange[0] = 0;
  img.plotTimeRange[1] = plot.timeOfPoint(299);
  plot.setYRange(0.5, 4);

  SeqPlotWindowT w(&plot, &img, &img.ratio);
  ASSERT_EQ(w.openWindow(true), 0);
  WindowNS* win = w.window();
  ASSERT_NE(win, nullptr);
  win->setContentSize(QSizeF(640, 400));
  win->raise();
  ASSERT_TRUE(waitForEvents([&] { return win->windowHandle() && win->windowHandle()->isExposed(); }, 10000));
  EXPECT_EQ(win->title(), QStringLiteral(" raw1 plot [%1]").arg(digitalFilterName(plot.filter[0], true)));

  QScreen* screen = win->windowHandle()->screen();
  ASSERT_NE(screen, nullptr);
  QImage shot;
  const int grey = int(std::lround(47872.0 / 65535 * 255));
  auto count = [](const QImage& img2, auto pred) {
    int n = 0;
    for (int y = 0; y < img2.height(); ++y)
      for (int x = 0; x < img2.width(); ++x) n += pred(img2.pixelColor(x, y));
    return n;
  };
  auto isBand = [grey](const QColor& c) { return c.red() == grey && c.green() == grey && c.blue() == grey; };
  // Wait until the X server shows the drawn window: the band and unit 0's red curve are there.
  ASSERT_TRUE(waitForEvents(
      [&] {
        shot = screen->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return !shot.isNull() && count(shot, isBand) > 500 &&
               count(shot, [](const QColor& c) { return c == QColor(220, 30, 30); }) > 50;
      },
      10000));
  const QString path = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("seq_plot_window_screenshot.png"));
  ASSERT_TRUE(shot.save(path)) << path.toStdString();
  // Four curves in their colours.
  for (const QColor& c : {QColor(220, 30, 30), QColor(30, 120, 220), QColor(20, 160, 60), QColor(200, 120, 0)})
    EXPECT_GT(count(shot, [c](const QColor& p) { return p == c; }), 50) << c.name().toStdString();
  win->hide();
}
