// Formula segments of the stimulus language against the former sample-by-sample loop (kept
// here with the former level code): blocks of samples cut by the segment's end and the
// buffer's end at every side of the block size, sampling intervals with hundredths of a
// microsecond, variables and indexed lists, failures in the middle of a block, and the level
// codes at and beyond their limits.
#include "ephys/online/stimWaveform.h"

#include "core/arrayT.h"
#include "core/listT.h"
#include "core/saturatingCast.h"
#include "image/core/formulaT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

int16_t formerStimLevelCode(double level, double levelScale) {
  const double v = level * levelScale;
  double held = -32767.0;
  if (v > 32767.0)
    held = 32767.0;
  else if (v > -32767.0)
    held = v;
  return int16_t(std::trunc(held));
}

struct FormerSegment {
  const char* level;
  double ms;  // < 0: untimed
};

// The segments one after the other, as the former generator ran them; then the rest of the
// buffer at 0 (each command here ends in ";0").
statusT formerWaveform(const std::vector<FormerSegment>& segments, int16_t* out, int32_t points, uint32_t interval,
                       int32_t counter, const char* xText, const char* yText, double scale) {
  listT<double> lists[3];
  readNumberList(xText, &lists[0]);
  readNumberList(yText, &lists[1]);
  double vals[7] = {0, 0, 0, double(counter), lists[0].count() > 0 ? *lists[0].elementAt(0) : 0.0,
                    lists[1].count() > 0 ? *lists[1].elementAt(0) : 0.0, 0};
  const arrayT<double>* conts[7] = {nullptr, nullptr, nullptr, nullptr, &lists[0], &lists[1], &lists[2]};
  int16_t* end = out + points;
  for (const FormerSegment& sg : segments) {
    if (out == end) return 0;
    formulaT f;
    std::strcpy(f.vars, "smncxyz");
    f.cursor = sg.level;
    f.count = 0;
    if (const int st = f.parse(); st != 0) return st;
    const bool timed = sg.ms >= 0;
    const uint64_t durationUs = timed ? saturatingTrunc<uint64_t>(sg.ms * 1000.0) : 0;
    uint64_t t = 0;
    uint32_t hundredths = 0;
    const uint32_t stepUs = interval / 100;
    const uint32_t stepRest = interval % 100;
    for (;;) {
      vals[0] = double(t) / 1e6;
      vals[1] = double(t) / 1e3;
      double v = 0;
      if (const int st = f.evalArray(&v, vals, conts); st != 0) return st;
      *out++ = formerStimLevelCode(v, scale);
      if (out == end) return 0;
      t += stepUs;
      hundredths += stepRest;
      if (hundredths >= 100) {
        t += hundredths / 100;
        hundredths %= 100;
      }
      if (timed && t >= durationUs) break;
    }
  }
  std::fill(out, end, int16_t(0));
  return 0;
}

std::string commandOf(const std::vector<FormerSegment>& segments) {
  std::string c;
  for (const FormerSegment& sg : segments) {
    c += sg.level;
    if (sg.ms >= 0) {
      char d[32];
      std::snprintf(d, sizeof d, ",%.17g", sg.ms);
      c += d;
    }
    c += ";";
  }
  return c + "0";
}

}  // namespace

TEST(StimFormulaFormer, formulaSegmentsMatchTheFormerLoop) {
  struct Case {
    std::vector<FormerSegment> segments;
    int32_t points;
    uint32_t interval;
  } cases[] = {
      // Segment ends on every side of a block of 256 samples at 0.1 ms.
      {{{"sin(m)", 25.5}, {"m/20-2", 25.6}, {"cos(2*pi*m/100)", 25.7}, {"sqrt(m)", 51.3}}, 3000, 10000},
      // The buffer ends inside a segment and exactly at block edges.
      {{{"exp(0-m/1000)", 1000}}, 256, 10000},
      {{{"exp(0-m/1000)", 1000}}, 257, 10000},
      {{{"x*sin(m)+y", 1000}}, 513, 10000},
      // Untimed: runs to the end of the buffer.
      {{{"fmod(m,10)/10", -1}}, 1111, 10000},
      // Intervals with hundredths of a microsecond: 123.45 us and 7.77 us.
      {{{"s*1000", 40}, {"m>3 ? x(m) : c", 33.3}}, 4000, 12345},
      {{{"m*m-s", 3}}, 900, 777},
      // Levels beyond the code range, NaN and infinities.
      {{{"m^9", 20}, {"sqrt(0-m)", 2}, {"ln(m+1)*40", 5}}, 2000, 10000},
      // Failures after some samples: division by zero at m = 5, a logarithm of 0 at m = 30.
      {{{"1/(m-5)", 10}}, 500, 10000},
      {{{"sin(m)", 12.3}, {"log(m-30)", 100}}, 5000, 10000},
      {{{"log(m+1)", -1}}, 300, 100000},
  };
  for (const Case& c : cases) {
    const std::string command = commandOf(c.segments);
    std::vector<int16_t> now(size_t(c.points), -12345), before(size_t(c.points), -12345);
    const statusT s1 = makeStimWaveform(command.c_str(), now.data(), c.points, c.interval, 3, "2 4.5 7 9", "0.12", "",
                                        1000.0);
    const statusT s2 = formerWaveform(c.segments, before.data(), c.points, c.interval, 3, "2 4.5 7 9", "0.12", 1000.0);
    EXPECT_EQ(s1, s2) << command;
    if (s1 == 0) {
      EXPECT_EQ(now, before) << command;
    } else {  // the samples before the failing one are written
      const auto written = size_t(std::find(before.begin(), before.end(), int16_t(-12345)) - before.begin());
      EXPECT_TRUE(std::equal(now.begin(), now.begin() + long(written), before.begin())) << command;
      EXPECT_GT(written, 0u) << command;
    }
  }
}

TEST(StimFormulaFormer, levelCodesMatchTheFormerTruncation) {
  std::mt19937 rng(4);
  std::vector<double> levels = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 0.0, -0.0, 32.7669, 32.767, 32.7671,
                                -32.767, -32.7671, 1e300, -1e300, 0.0009999, -0.0009999};
  for (int i = 0; i < 20000; ++i) levels.push_back(std::uniform_real_distribution<double>(-40, 40)(rng));
  for (double v : levels)
    for (double scale : {1000.0, 1.0, -3276.7, 0.0})
      EXPECT_EQ(stimLevelCode(v, scale), formerStimLevelCode(v, scale)) << v << " x " << scale;
}
