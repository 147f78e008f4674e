// The peak plot: units, ranges, markers, the record cursor, the note text and its statistics.
#include "ephys/data/AdPeakPlot.h"
#include "core/cstring.h"
#include "tests/ephys/data/packetFixtures.h"
#include "tests/ephys/data/peakFixtures.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace {

// Two channels of ten samples at scale 0.5, the four measures levels on channel 0, switched off.
struct PlotRecord : fixtures::SweepReadRecorder {
  PlotRecord() {
    channel_num = 2;
    sampling_num = 10;
    samples.setShape(sampling_num, channel_num, false);
    setDataLoaded(true);
    for (auto& ch : channels) {
      ch.scale = 0.5;
      ch.scale0 = 0;
    }
    for (int i = 0; i < 4; ++i) {
      Peak* p = peak(i);
      p->peakchan = 0;
      p->peak_mode = kLevel;
      p->ignore_me = true;
    }
  }
  // Measure i on, as a level of `counts` (value counts x 0.5).
  void level(int i, int counts) {
    peak(i)->ignore_me = false;
    peak(i)->peakval = int16_t(counts);
    peak(i)->resultValid = true;
  }
  void sweep(int32_t time, const char* id, int64_t pos) {
    exp_time = time;
    setDataID(id, false);
    fpos = pos;
  }
};

struct PeakPlotTest : ::testing::Test {
  PlotRecord rec;
  AdPeakPlot plot{&rec};
  void SetUp() override {
    Pref("AdPeak_UseEpspOffset").setValue(false);
    plot.enabled = true;
  }
  void TearDown() override { Pref("AdPeak_UseEpspOffset").setValue(false); }
};

TEST_F(PeakPlotTest, TheFirstSweepSetsOriginAndRangesAndLateSweepsStretchTheTimeAxis) {
  EXPECT_EQ(plot.addSweep(rec), 256);  // every measure off
  EXPECT_TRUE(plot.units.empty());
  rec.level(0, 20);  // 10 units
  rec.level(1, 40);  // 20 units
  rec.peak(1)->peak_mode = AdPeak::kMean;
  rec.peak(1)->base = 8;
  int told = 0;
  plot.onDefaultRangesChanged = [&](AdPeakPlot*, int) { ++told; };
  rec.sweep(1000, "ab0001", 0);
  ASSERT_EQ(plot.addSweep(rec), 0);
  EXPECT_EQ(told, 4);
  EXPECT_EQ(plot.originTime, 1000);
  EXPECT_DOUBLE_EQ(plot.ranges[0].peakMax, 14);  // 1.4 v
  EXPECT_DOUBLE_EQ(plot.ranges[1].peakMax, 76);  // 3.8 v
  EXPECT_DOUBLE_EQ(plot.ranges[1].baseMin, 4 - 40);
  EXPECT_DOUBLE_EQ(plot.ranges[1].baseMax, 4 + 120);
  const AdPeakPlot::Unit& u = plot.units[0];
  EXPECT_EQ(u.missing, 0b1100);
  EXPECT_FLOAT_EQ(u.values[0], 10);
  EXPECT_FLOAT_EQ(u.baselines[0], 0);  // a level has no baseline
  EXPECT_FLOAT_EQ(u.baselines[1], 4);
  EXPECT_STREQ(u.dataID, "ab0001");
  EXPECT_EQ(plot.xMax, 1800);

  rec.sweep(2800, "ab0002", 2048);
  rec.peak(0)->resultValid = false;
  rec.peak(1)->peakchan = -1;
  ASSERT_EQ(plot.addSweep(rec), 0);
  EXPECT_EQ(plot.units[1].x, 1800u);
  EXPECT_EQ(plot.units[1].missing, 0b1111);  // kept, though it has nothing to draw
  EXPECT_EQ(plot.xMax, 2700);
  EXPECT_EQ(plot.units[1].packetPosition, 2048);
}

TEST_F(PeakPlotTest, SweepsMoreThan18HoursLaterKeepTheirTime) {
  rec.level(0, 20);
  rec.sweep(0, "a", 0);
  ASSERT_EQ(plot.addSweep(rec), 0);
  rec.sweep(70000, "b", 10);
  ASSERT_EQ(plot.addSweep(rec), 0);
  EXPECT_EQ(plot.units[1].x, 70000u);
  plot.fitXRange();
  EXPECT_EQ(plot.xMax, 70000);
  const auto m = plot.markers(rectT<double>(0, 0, 700, 100));
  ASSERT_EQ(m.size(), 4u);
  EXPECT_DOUBLE_EQ(m[2].x, 700);  // at the right edge, not wrapped back to 4464 s
}

TEST_F(PeakPlotTest, MarkersArePlacedWithEachMeasuresRangesAndSkipMissingOnes) {
  rec.level(0, 20);
  rec.level(2, 10);
  rec.sweep(100, "a", 0);
  ASSERT_EQ(plot.addSweep(rec), 0);
  plot.ranges[0] = {0, 20, -10, 10};
  plot.ranges[2] = {0, 10, 0, 1};
  plot.xMax = 100;
  rec.sweep(150, "b", 1);
  ASSERT_EQ(plot.addSweep(rec), 0);
  const rectT<double> frame(10, 0, 200, 100);
  const auto m = plot.markers(frame);
  ASSERT_EQ(m.size(), 8u);  // two units, measures 2 and 0, value and baseline each
  struct Want {
    int measure;
    bool base;
    double x, y;
  } want[] = {{2, false, 10, 50}, {2, true, 10, 0}, {0, false, 10, 50}, {0, true, 10, 50},
              {2, false, 110, 50}, {2, true, 110, 0}, {0, false, 110, 50}, {0, true, 110, 50}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(m[i].measure, want[i].measure) << i;
    EXPECT_EQ(m[i].base, want[i].base) << i;
    EXPECT_DOUBLE_EQ(m[i].x, want[i].x) << i;
    EXPECT_DOUBLE_EQ(m[i].y, want[i].y) << i;
  }
  plot.enabled = false;
  EXPECT_TRUE(plot.markers(frame).empty());
  EXPECT_EQ(AdPeakPlot::markerSize(frame), 2);
  EXPECT_EQ(AdPeakPlot::markerSize(rectT<double>(0, 0, 1, 1000)), 6);
}

TEST_F(PeakPlotTest, DraggingTheCursorLoadsTheNextPlottedSweep) {
  rec.level(0, 20);
  for (int i = 0; i < 4; ++i) {
    rec.sweep(1000 + 100 * i, "x", 5000 + i);
    ASSERT_EQ(plot.addSweep(rec), 0);
  }
  plot.xMax = 400;
  const rectT<double> frame(0, 0, 400, 100);
  rec.sweep(1100, "x", 5001);  // the window shows the second sweep
  EXPECT_DOUBLE_EQ(plot.recordCursorX(frame), 100);
  EXPECT_TRUE(plot.nearRecordCursor(103, frame));
  EXPECT_FALSE(plot.nearRecordCursor(104, frame));
  EXPECT_TRUE(plot.dragRecordCursorTo(250, frame));  // t = 250: the sweep at 300
  EXPECT_EQ(rec.reads, std::vector<int64_t>({5003}));
  EXPECT_FALSE(rec.header_overwritable);
  EXPECT_FALSE(plot.dragRecordCursorTo(260, frame));  // already shown
  EXPECT_FALSE(plot.dragRecordCursorTo(390, frame));  // nothing after the last sweep
  EXPECT_EQ(rec.reads.size(), 1u);
}

TEST_F(PeakPlotTest, Commands) {
  EXPECT_EQ(plot.doCommand(30059), 0);
  AdPeakPlot* self = nullptr;
  EXPECT_EQ(plot.doCommand(31013, nullptr, &self), 0);
  EXPECT_EQ(self, &plot);
  EXPECT_EQ(plot.doCommand(31019), 256);
  int redraws = 0;
  plot.isOpen = true;
  plot.invalidate = [&] { ++redraws; };
  EXPECT_EQ(plot.doCommand(31019), 0);
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(plot.doCommand(12345), kErrNotHandled);
  AdPeakPlot::setNoteDialog({});
  cstring text;
  EXPECT_EQ(plot.doCommand(30060, &text), 257);
  AdPeakPlot::setNoteDialog([this](AdPeakPlot* asking, AdPeakPlot::NoteSettings* s) {
    EXPECT_EQ(asking, &plot);
    s->statistics = false;
    return true;
  });
  rec.setDataID("cell01", false);
  EXPECT_EQ(plot.doCommand(30060, &text), 0);
  EXPECT_STREQ(text.text(), "peak measure result of cell01\n");
  AdPeakPlot::setNoteDialog({});
  AdPeakPlot::noteSettings() = AdPeakPlot::NoteSettings();
}

TEST(ClockText, HoursMinutesSeconds) {
  EXPECT_EQ(AdPeakPlot::clockText(3723), " 1: 2: 3");
  EXPECT_EQ(AdPeakPlot::clockText(100 * 3600 + 61), " 0: 1: 1");
}

TEST(StraightLineFit, ItsValueIsTheSlopeNotAStaleTimeConstant) {
  PlotRecord rec;
  AdPeak::Peak* p = rec.peak(0);
  p->peak_mode = AdPeak::kTau;
  p->k[4] = 4;  // left by an earlier double fit
  p->k[2] = 2;
  p->k[1] = 0.75;
  p->fitType = 2;
  EXPECT_DOUBLE_EQ(p->measuredValue(), 0.75);
  p->fitType = 1;
  EXPECT_DOUBLE_EQ(p->measuredValue(), 0.25);
  p->fitType = 0;
  EXPECT_DOUBLE_EQ(p->measuredValue(), 0.5);
}

// ---- note and statistics ----

struct NoteTest : PeakPlotTest {
  // Units at the given seconds with measure 0 = value (counts / 2) and measure 1 missing.
  void units(const std::vector<std::pair<int, int>>& timeAndCounts) {
    rec.level(0, 0);
    for (auto [t, c] : timeAndCounts) {
      rec.peak(0)->peakval = int16_t(c);
      rec.sweep(5000 + t, "s", t);
      ASSERT_EQ(plot.addSweep(rec), 0);
    }
  }
  AdPeakPlot::NoteSettings settings() {
    AdPeakPlot::NoteSettings s;
    s.originCell = 2;
    s.originSeconds = 0;
    return s;
  }
};

TEST_F(NoteTest, WindowsTakeUnitsUpToTheirEndAndSkipEmptyOnes) {
  units({{0, 2}, {60, 4}, {120, 6}, {130, 8}, {500, 10}});
  std::array<bool, 4> flags{};
  const auto w = plot.analyzeForTimeWindows(120, 0, &flags);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].start, 0);
  EXPECT_EQ(w[0].valueCount[0], 3);  // 0, 60 and 120
  EXPECT_DOUBLE_EQ(w[0].valueSum[0], 1 + 2 + 3);
  EXPECT_EQ(w[1].start, 120);
  EXPECT_EQ(w[1].valueCount[0], 1);  // 130
  EXPECT_EQ(w[2].start, 480);        // windows 240 and 360 hold nothing
  EXPECT_TRUE(flags[0]);
  EXPECT_FALSE(flags[1]);
  // A later origin starts the first window at the largest multiple below the first unit.
  const auto shifted = plot.analyzeForTimeWindows(100, 30, &flags);
  ASSERT_FALSE(shifted.empty());
  EXPECT_EQ(shifted[0].start, -100);
}

TEST_F(NoteTest, AFarAwaySweepTimeDoesNotWalkThroughEmptyWindows) {
  units({{0, 2}});
  rec.level(0, 4);
  rec.sweep(5000 + 2000000000, "far", 1);  // a damaged recording time
  ASSERT_EQ(plot.addSweep(rec), 0);
  std::array<bool, 4> flags{};
  const auto w = plot.analyzeForTimeWindows(1, 0, &flags);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1].start, 2000000000);
}

// A window length of 0 or below has no first window and no step to the next: the note is
// written without its statistics, whatever the units.
TEST_F(NoteTest, AWindowLengthOfZeroOrBelowWritesNoStatistics) {
  units({{0, 2}, {60, 4}, {130, 8}});
  rec.setDataID("cur", false);
  for (const int64_t length : {int64_t(0), int64_t(-120)}) {
    std::array<bool, 4> flags{true, true, true, true};
    EXPECT_TRUE(plot.analyzeForTimeWindows(length, 0, &flags).empty()) << length;
    EXPECT_FALSE(flags[0]) << length;
    AdPeakPlot::NoteSettings s = settings();
    s.windowSeconds = length;
    EXPECT_EQ(plot.noteTextFor(s), "peak measure result of cur\n") << length;
  }
}

TEST_F(NoteTest, StatisticsTextMeansStdevsAndCoefficients) {
  units({{0, 2}, {10, 6}, {130, 8}});  // values 1, 3 | 4
  AdPeakPlot::NoteSettings s = settings();
  s.cvs = true;
  s.windowSeconds = 120;
  rec.setDataID("cur", false);
  const QString text = plot.noteTextFor(s);
  // mean 2, population stdev 1, CV 50 %; a single value has CV 0. Baselines of a level are 0.
  EXPECT_EQ(text,
            "peak measure result of cur\n"
            "time[sec]\tn\tpeak mean\tpeak stdev\tpeak coefficient of variation\tbase mean\tbase stdev\t"
            "base coefficient of variation\n"
            "0\t2\t2.000000\t1.000000\t50.000000\t0.000000\t0.000000\t0.000000\n"
            "120\t1\t4.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\n");
}

// Two minutes of sweeps a second apart, all of one level: with the EPSP offset the values are
// 1.1, whose sum of squares rounds a little below the square of their sum over their count, so
// the textbook formula takes the root of a negative variance. The spread of equal values is 0.
TEST_F(NoteTest, EqualValuesHaveNoSpreadEvenWhereRoundingLeavesANegativeVariance) {
  std::vector<std::pair<int, int>> equal;
  for (int t = 0; t < 120; ++t) equal.push_back({t, 2});
  units(equal);
  Pref("AdPeak_UseEpspOffset").setValue(true);
  Pref("AdPeak_epspOffset").setValue(0.1);
  std::array<bool, 4> flags{};
  const auto w = plot.analyzeForTimeWindows(120, 0, &flags);
  ASSERT_EQ(w.size(), 1u);
  const double n = double(w[0].valueCount[0]), s = w[0].valueSum[0], q = w[0].valueSquares[0];
  ASSERT_EQ(n, 120);
  ASSERT_LT(q - s * s / n, 0);  // the case this test is about
  AdPeakPlot::NoteSettings st = settings();
  st.counts = false;
  st.means = false;
  st.cvs = true;
  rec.setDataID("cur", false);
  EXPECT_EQ(plot.noteTextFor(st),
            "peak measure result of cur\n"
            "time[sec]\tpeak stdev\tpeak coefficient of variation\tbase stdev\tbase coefficient of variation\n"
            "0\t0.000000\t0.000000\t0.000000\t0.000000\n");
}

TEST_F(NoteTest, ListSkipsEmptyUnitsAndTheEpspOffsetShiftsOnlyMeasureZero) {
  units({{0, 2}, {30, 4}});
  rec.level(1, 6);
  rec.sweep(5060, "s", 60);
  ASSERT_EQ(plot.addSweep(rec), 0);
  rec.peak(0)->ignore_me = true;
  rec.peak(1)->resultValid = false;
  rec.sweep(5090, "s", 90);
  rec.peak(2)->ignore_me = false;
  rec.peak(2)->peakchan = 9;  // no such channel: missing
  ASSERT_EQ(plot.addSweep(rec), 0);  // all four missing
  Pref("AdPeak_UseEpspOffset").setValue(true);
  Pref("AdPeak_epspOffset").setValue(0.5);
  AdPeakPlot::NoteSettings s = settings();
  s.listEvery = true;
  s.statistics = false;
  s.originSeconds = 10;
  EXPECT_EQ(plot.noteTextFor(s),
            "peak measure result of s\n"
            "time[sec]\tpeak 1\tbase 1\tpeak 2\tbase 2\tpeak 3\tbase 3\tpeak 4\tbase 4\n"
            "-10\t1.500000\t0.000000\t\t\t\t\t\t\n"
            "20\t2.500000\t0.000000\t\t\t\t\t\t\n"
            "50\t2.500000\t0.000000\t3.000000\t0.000000\t\t\t\t\n");
  std::array<bool, 4> flags{};
  const auto w = plot.analyzeForTimeWindows(1000, 0, &flags);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_DOUBLE_EQ(w[0].valueSum[0], 1.5 + 2.5 + 2.5);
  EXPECT_DOUBLE_EQ(w[0].baseSum[0], 0);
  EXPECT_DOUBLE_EQ(w[0].valueSum[1], 3);
}

// The origin is typed in seconds: a number as far out as a 64-bit integer reaches must still give
// a note whose times keep their spacing and whose windows take every value, not relative times
// that overflow.
TEST_F(NoteTest, AnOriginTypedFarOutStillGivesTimesThatKeepTheirSpacing) {
  units({{0, 2}, {30, 4}});
  for (const int64_t origin : {INT64_MIN, INT64_MIN + 1, INT64_MAX}) {
    AdPeakPlot::NoteSettings s = settings();
    s.originSeconds = origin;
    s.listEvery = true;
    s.windowSeconds = 120;
    const QStringList lines = plot.noteTextFor(s).split('\n', Qt::SkipEmptyParts);
    // heading, list header, two sweeps, statistics header, then one or two windows
    ASSERT_GE(lines.size(), 6) << origin;
    const qint64 first = lines[2].section('\t', 0, 0).toLongLong();
    const qint64 second = lines[3].section('\t', 0, 0).toLongLong();
    EXPECT_EQ(second - first, 30) << origin;
    EXPECT_GE(first < 0 ? -first : first, 1000000000) << origin;  // over 30 years off, as typed
    // The first window starts at the largest multiple of its length not above the first time.
    const qint64 start = lines[5].section('\t', 0, 0).toLongLong();
    EXPECT_EQ(start % 120, 0) << origin;
    EXPECT_LE(start, first) << origin;
    EXPECT_GT(start, first - 120) << origin;
    int counted = 0;
    for (qsizetype k = 5; k < lines.size(); ++k) counted += lines[k].section('\t', 1, 1).toInt();
    EXPECT_EQ(counted, 2) << origin;  // the windows take both values
  }
}

TEST(DataIdPattern, QuestionMarksMatchAndCaseIsIgnored) {
  ElOp r;
  r.setDataID("xyzw0001AB", false);
  struct Case {
    const char* pattern;
    int result;
  } cases[] = {{"????????ab", 0}, {"????????AB", 0}, {"xyzw0001ab", 0}, {"????????ac", -1},
               {"????????aa", 1},  {"xyz", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(compareDataId(r, c.pattern), c.result) << c.pattern;
}

TEST(DataIdPattern, TimeOfADataIdIsMeasuredFromTheFilesFirstSweep) {
  fixtures::useUtc();
  QTemporaryDir dir;
  const QString path = dir.filePath("cell.dta");
  ASSERT_EQ(fixtures::writeBasePackets(path, {"cellab0001", "cellab0002", "cellab0003"}, {}, 7000), 0);
  PlotRecord rec;
  rec.setFile(fixtures::fileAt(path));
  AdPeakPlot plot(&rec);
  EXPECT_EQ(plot.timeOfDataId("0003"), 2);
  EXPECT_EQ(plot.timeOfDataId("AB0002"), 1);
  EXPECT_EQ(plot.timeOfDataId("CELLab0002"), 1);
  EXPECT_EQ(plot.timeOfDataId("zz"), 0);
  EXPECT_EQ(plot.timeOfDataId("12345678901"), 0);  // 11 characters
  int64_t pos = 0;
  ASSERT_EQ(findPacketByDataId(fixtures::fileAt(path), "????????02", &pos), 0);
  EXPECT_EQ(pos, 1028);
  ASSERT_EQ(findPacketByDataId(fixtures::fileAt(dir.filePath("none.dta")), "x", &pos) != 0, true);
  EXPECT_EQ(pos, -1);
}

// The note's times count from the plot's first sweep; a plot that began at the file's third
// packet and an origin chosen by the fourth packet's data ID must put that sweep at 0 s.
TEST(DataIdPattern, AnOriginChosenByDataIdPutsThatSweepAtZeroInTheNote) {
  fixtures::useUtc();
  Pref("AdPeak_UseEpspOffset").setValue(false);
  QTemporaryDir dir;
  const QString path = dir.filePath("cell.dta");
  ASSERT_EQ(fixtures::writeBasePackets(path, {"cellab0001", "cellab0002", "cellab0003", "cellab0004", "cellab0005"},
                                       {}, 7000),
            0);
  PlotRecord rec;
  rec.setFile(fixtures::fileAt(path));
  AdPeakPlot plot(&rec);
  plot.enabled = true;
  rec.level(0, 2);
  for (int k = 3; k <= 5; ++k) {
    rec.sweep(7000 + k - 1, QString::asprintf("cellab000%d", k).toLatin1().constData(), k);
    ASSERT_EQ(plot.addSweep(rec), 0);
  }
  AdPeakPlot::NoteSettings s;
  s.originCell = 1;
  s.originDataID = "0004";
  s.listEvery = true;
  s.statistics = false;
  const QString text = plot.noteTextFor(s);
  const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5) << text.toStdString();
  EXPECT_TRUE(lines[2].startsWith("-1\t")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith("0\t")) << lines[3].toStdString();  // the sweep "cellab0004"
  EXPECT_TRUE(lines[4].startsWith("1\t")) << lines[4].toStdString();
  // An ID found nowhere puts the origin at the plot's first sweep.
  s.originDataID = "zz";
  EXPECT_TRUE(plot.noteTextFor(s).split('\n')[2].startsWith("0\t"));
}

}  // namespace
