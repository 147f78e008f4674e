#pragma once
// Records for the peak-mark and peak-plot tests.

#include "ephys/data/AdPeak.h"

#include <gtest/gtest.h>

#include <vector>

namespace fixtures {

// A record of peak measures whose sweep reads are noted instead of done.
struct SweepReadRecorder : AdPeak {
  std::vector<int64_t> reads;
  statusT readSweep(int64_t, int, int) override {
    reads.push_back(fpos);
    return 0;
  }
};

// Channels of 1,000 samples at 0.1 ms (board 7), shown over 0 .. 0.1 s in counts -1000 .. 1000
// with scale 0.5: in the frame (0, 0, 1000, 200) sample i lies at x = i and count v at
// y = (v + 1000) / 10. Channel 0 holds i - 500, the others 2. The results are of this sweep.
inline void markSweep(AdPeak& rec, int channels) {
  rec.board = 7;
  rec.interval_unit = 100;
  rec.channel_num = channels;
  EXPECT_EQ(rec.setSampleCount(1000), 0);
  EXPECT_EQ(rec.clearData(), 0);
  rec.disp_starttime = 0;
  rec.disp_stoptime = 0.1;
  for (int c = 0; c < channels; ++c) {
    rec.channels[c].scaleMode = 0;
    rec.channels[c].dispmin = -1000;
    rec.channels[c].dispmax = 1000;
    rec.channels[c].scale = 0.5;
    rec.channels[c].scale0 = 0;
    for (int i = 0; i < 1000; ++i) rec.samples.at(0, c)[i] = short(c == 0 ? i - 500 : 2);
  }
  rec.setDataLoaded(true);
  rec.exp_time = 777;
  rec.exp_time_of_peak_calc = 777;
}

// Measure 0 finds the maximum of channel 0 between 50 and 70 ms over a baseline from 10 to
// 20 ms, drawn red on blue; measures 1-3 are off.
inline void oneMaxPeak(AdPeak& rec) {
  AdPeak::Peak& p = *rec.peak(0);
  p.ignore_me = false;
  p.peakchan = 0;
  p.peak_mode = AdPeak::kPeakMax;
  p.baseline_from_ms = 10;
  p.baseline_width_ms = 10;
  p.peak_search_from_ms = 50;
  p.peak_search_width_ms = 20;
  *p.peakColor = RGB16{65535, 0, 0};
  *p.baseColor = RGB16{0, 0, 65535};
  for (int i = 1; i < 4; ++i) rec.peak(i)->ignore_me = true;
}

// Measure 0 finds the largest single sample of channel 0 in the search window over the
// baseline window (both in ms); measures 1-3 are off.
inline void singleSampleMax(AdPeak& rec, double baseFrom, double baseWidth, double searchFrom, double searchWidth) {
  AdPeak::Peak& p = *rec.peak(0);
  p.ignore_me = false;
  p.peakchan = 0;
  p.peak_mode = AdPeak::kPeakMax;
  p.baseline_from_ms = baseFrom;
  p.baseline_width_ms = baseWidth;
  p.peak_search_from_ms = searchFrom;
  p.peak_search_width_ms = searchWidth;
  p.peak_width_pre_100us = 0;
  p.peak_width_post_100us = 0;
  for (int i = 1; i < 4; ++i) rec.peak(i)->ignore_me = true;
}

}  // namespace fixtures
