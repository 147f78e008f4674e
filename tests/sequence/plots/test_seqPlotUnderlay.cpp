// The F0 band over the frames the baseline comes from, and the ratio texts.

#include "sequence/plots/SeqPlotUnderlay.h"

#include "image/core/BioImage.h"
#include "sequence/plots/SeqFilePlot.h"

#include <gtest/gtest.h>

namespace {

class BandImage : public BioImage {
 public:
  int64_t frames = 100, channels = 1;
  int64_t channelCount() const override { return channels; }
  int64_t storedFrameCount() const override { return frames; }
};

// One point per frame, 100 ms apart; the time range 0 .. 10 s.
class BandPlot : public SeqPlotBase {
 public:
  int64_t pointCount() const override { return 100; }
  int64_t unitCount() const override { return 1; }
  double timeOfPoint(int64_t i) const override { return 0.1 * double(i); }
  float value(int32_t, int64_t, int) const override { return 0; }
  std::pair<double, double> yDataExtent() override { return {0, 0}; }
};

}  // namespace

TEST(SeqPlotUnderlay, bandCoversTheBaselineFrames) {
  struct Case {
    const char* what;
    int32_t ratioMode, f0mode;
    int64_t channels, f0Frame, count;
    uint32_t layoutFlags;
    std::pair<double, double> range;
    bool band;
    double xa, xb;
  } cases[] = {
      {"frames 3 to 7", 1, 0, 1, 3, 5, 0, {0, 10}, true, 30, 80},
      {"a count of 0 is 1", 2, 0, 1, 3, 0, 0, {0, 10}, true, 30, 40},
      {"cut at the last frame", 3, 0, 1, 98, 5, 0, {0, 10}, true, 980, 1000},
      {"after two leading extra frames", 1, 0, 1, 0, 5, 0x5, {0, 10}, true, 20, 70},
      {"F1/F2 of one channel uses F0", 4, 0, 1, 3, 5, 0, {0, 10}, true, 30, 80},
      {"F1/F2 of two channels", 4, 0, 2, 3, 5, 0, {0, 10}, false, 0, 0},
      {"no divide", 0, 0, 1, 3, 5, 0, {0, 10}, false, 0, 0},
      {"external F0", 1, 3, 1, 3, 5, 0, {0, 10}, false, 0, 0},
      {"a time range of no length", 1, 0, 1, 3, 5, 0, {5, 5}, true, 0, 0},
      {"shown from 1 s over 5 s", 1, 0, 1, 3, 5, 0, {1, 6}, true, -140, -40},
  };
  for (const Case& c : cases) {
    BandImage image;
    image.channels = c.channels;
    image.stored.frameLayoutFlags = c.layoutFlags;
    BioImageRatio& r = image.ratio;
    r.ratioMode = c.ratioMode;
    r.f0mode = c.f0mode;
    r.f0Frame_ = c.f0Frame;
    r.f0AverageFrameN_ = c.count;
    BandPlot plot;
    plot.setTimeRangeStart(c.range.first);
    plot.setTimeRangeEnd(c.range.second);
    double xa = -1, xb = -1;
    ASSERT_EQ(f0BandOfPlot(r, plot, rectT<double>(0, 0, 1000, 50), &xa, &xb), c.band) << c.what;
    if (!c.band) continue;
    EXPECT_NEAR(xa, c.xa, 1e-9) << c.what;
    EXPECT_NEAR(xb, c.xb, 1e-9) << c.what;
  }
  EXPECT_NEAR(f0BandGrey(false), 47872.0 / 65535, 1e-12);
  EXPECT_NEAR(f0BandGrey(true), 0.6 * 47872.0 / 65535, 1e-12);
}

TEST(SeqPlotUnderlay, ratioTexts) {
  BandImage image;
  const char* texts[] = {"ratio:no divide", "ratio:F/Fbase", "ratio:\u0394F/F", "(ratio):F-Fbase",
                         "ratio:F1/F2",     "ratio:F2/F1",   "ratio:-",          "ratio:-"};
  for (int mode = 0; mode < 8; ++mode) {
    image.ratio.ratioMode = mode;
    EXPECT_EQ(ratioPlotLabel(image.ratio).toStdString(), texts[mode]) << mode;
  }
  image.ratio.ratioMode = 1;
  image.ratio.calcium = 2;  // a single-wavelength dye over F/F0
  EXPECT_EQ(ratioPlotLabel(image.ratio).toStdString(), "ratio:[Ca]");
}

// The file plot's points are packets a minute apart; F0 is averaged over frames 3 .. 7 of the
// image, 100 ms apart. The band lies at those frames' times (0.3 s to 0.8 s) on the packets'
// time axis; it used to mark packets 3 to 8 (180 s to 480 s), as if F0 came from them.
TEST(SeqPlotUnderlay, aFilePlotsBandIsAtTheImagesFrameTimes) {
  BandImage image;
  image.lapseInterval = 100;
  image.lapseIntervalSet = true;
  BioImageRatio& r = image.ratio;
  r.ratioMode = 1;
  r.f0Frame_ = 3;
  r.f0AverageFrameN_ = 5;
  SeqFilePlot plot;
  plot.ownerRatio = &r;
  const float values[1] = {1};
  for (int k = 0; k < 11; ++k) plot.appendPoint(60000.0 * k, values, nullptr, 1);
  plot.setTimeRangeStart(0);
  plot.setTimeRangeEnd(600);
  ASSERT_NEAR(image.frameTimeSec(3), 300, 1e-9);  // the image's own times, in milliseconds
  double xa = -1, xb = -1;
  ASSERT_TRUE(f0BandOfPlot(r, plot, rectT<double>(0, 0, 1200, 50), &xa, &xb));
  EXPECT_NEAR(xa, 1200 * 0.3 / 600, 1e-9);
  EXPECT_NEAR(xb, 1200 * 0.8 / 600, 1e-9);
}
