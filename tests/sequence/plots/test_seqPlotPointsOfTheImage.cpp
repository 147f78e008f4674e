// Which points a sequence's plots have, from the image's own layout and its computed time
// courses: a line scan's lines (one value a line), and the data frames of the ratio plots between
// the image's extra frames.

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"
#include "sequence/plots/SeqPlot.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <string>

namespace {

struct TimeCourseHooks {
  TimeCourseHooks() {
    SeqImage::hooks().sendToChildWindows = [](SeqImage*, int64_t, int64_t, int64_t, int64_t, bool) {};
    installTimeCourseComputation();
  }
  ~TimeCourseHooks() { SeqImage::hooks() = SeqImage::Hooks(); }
};

// A 16-bit image of `frames` frames of w x h pixels; pixel (x, y) of frame f, channel c holds
// fill(f, c, x, y).
void makeImage(SeqImageOffline& img, int w, int h, int channels, int frames,
               const std::function<int(int64_t, int, int, int)>& fill) {
  ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, w, h, channels, frames, 1,
                              [&](SeqImageOnDisk* im) -> statusT {
                                for (int64_t f = 0; f < im->frameCount; ++f)
                                  for (int c = 0; c < int(im->chanN); ++c) {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                    for (int y = 0; y < h; ++y)
                                      for (int x = 0; x < w; ++x) p[y * w + x] = uint16_t(fill(f, c, x, y));
                                  }
                                return 0;
                              },
                              nullptr, 0),
            0);
}

}  // namespace

// Regression: a line scan's plots had as many points as the image has frames (one for a scan of
// one frame), while its time courses hold one value per line: the plot showed the first line
// alone. Its points are its lines, at the line times, from the first line to the last.
TEST(SeqPlotPoints, RegressionALineScanPlotsEveryLine) {
  TimeCourseHooks hooks;
  SeqImageOffline img(1);
  // 12 lines of 8 pixels in one frame; pixel x of line y reads 10 y + x.
  makeImage(img, 8, 12, 1, 1, [](int64_t, int, int x, int y) { return 10 * y + x; });
  img.ratio.f0mode = 2;
  img.timeUnitMs = 1;
  img.plotTimeUnit = -1;  // shown in ms
  img.stored.durationUnit = 24;  // 24 ms for the 12 lines: 2 ms a line
  img.stored.linescanLineN = 12;
  ASSERT_TRUE(img.isLineScanImage());
  img.spanPlotTimeRange();
  img.roiList.add(Roi(rectT<double>(2, 0, 4, 12)));  // columns 2 .. 5 of every line
  ASSERT_EQ(img.calcRoiTimeCourses(), 0);

  SeqPlot raw1(&img, 0), ratio(&img, 4);
  ASSERT_EQ(raw1.pointCount(), 12);
  EXPECT_EQ(raw1.pointRange(), (std::pair<int64_t, int64_t>(0, 11)));
  EXPECT_EQ(ratio.pointRange(), (std::pair<int64_t, int64_t>(0, 11)));  // every line a data point
  // The shared time range spans the lines.
  EXPECT_DOUBLE_EQ(raw1.timeRange().first, 0.0);
  EXPECT_DOUBLE_EQ(raw1.timeRange().second, 0.022);
  for (int64_t i = 0; i < 12; ++i) {
    EXPECT_DOUBLE_EQ(raw1.timeOfPoint(i), 0.002 * double(i)) << i;
    EXPECT_FLOAT_EQ(raw1.value(0, i, 0), float(10 * i + 3.5)) << i;  // the mean of 10 i + 2 .. 10 i + 5
  }
  // The text table has one row a line.
  const QStringList rows = raw1.textTable(false, true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 13);
  EXPECT_TRUE(rows[12].startsWith(QStringLiteral("22.000000\t113.500000"))) << rows[12].toStdString();
}

// Regression: the ratio plots took every frame, while the ratios of the extra frames ahead of
// the data (dark, background frames) and of a one-wavelength recording's F2 frames are stored as
// 0: the curve and its fitted value axis went down to those zeros. A ratio plot's points are the
// data frames; the raw plots keep every frame.
TEST(SeqPlotPoints, RegressionRatioPlotsLeaveTheExtraFramesOut) {
  struct Case {
    const char* what;
    int channels;
    uint16_t flags;
    bool firstF2, lastF2;
    int64_t first, last;
  } const cases[] = {
      {"a dark frame", 2, 0x1, false, false, 1, 5},
      {"a dark frame and an extra frame", 2, 0x1 | 0x4, false, false, 2, 5},
      {"the background-ROI bit is no frame", 2, 0x2, false, false, 0, 5},
      {"F2 frames of one channel", 1, 0, true, true, 1, 4},
      {"F2 switches of two channels are no frames", 2, 0, true, true, 0, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TimeCourseHooks hooks;
    SeqImageOffline img(1);
    // Channel 1 reads 100 (f + 1), channel 2 reads 50; a one-channel image's F2 frames read 50.
    const bool oneChannel = k.channels == 1;
    makeImage(img, 8, 4, k.channels, 6, [&](int64_t f, int c, int, int) {
      const bool f2Frame = oneChannel && ((k.firstF2 && f == 0) || (k.lastF2 && f == 5));
      return c == 1 || f2Frame ? 50 : int(100 * (f + 1));
    });
    img.stored.frameLayoutFlags = k.flags;
    img.stored.firstF2 = k.firstF2;
    img.stored.lastF2 = k.lastF2 ? 1 : 0;
    img.ratio.ratioMode = 4;  // F1 / F2
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);

    SeqPlot raw1(&img, 0), ratio(&img, 4);
    EXPECT_EQ(raw1.pointRange(), (std::pair<int64_t, int64_t>(0, 5)));
    ASSERT_EQ(ratio.pointRange(), (std::pair<int64_t, int64_t>(k.first, k.last)));
    double lo = 1e30, hi = -1e30;
    for (int64_t f = 0; f < 6; ++f) {
      const float v = ratio.value(0, f, 0);
      if (f < k.first || f > k.last) {
        EXPECT_EQ(v, 0.0f) << f;  // what the plot now leaves out
        continue;
      }
      // F1 over F2 of a data frame (a one-channel image divides by its F2 frames, 50 both).
      EXPECT_FLOAT_EQ(v, float(100.0 * double(f + 1) / 50.0)) << f;
      lo = std::min(lo, double(v));
      hi = std::max(hi, double(v));
    }
    EXPECT_EQ(ratio.yDataExtent(), (std::pair<double, double>(lo, hi)));
    EXPECT_DOUBLE_EQ(ratio.dataTimeRange().first, ratio.timeOfPoint(k.first));
    // The text table starts at the first data frame.
    const QStringList rows = ratio.textTable(false, true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(rows.size(), int(k.last - k.first + 2));
  }
}
