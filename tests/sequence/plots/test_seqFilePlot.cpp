// The file plot: points per packet at their record times (the packet counter added for an
// image's own packets), ROI counts that differ, the 20 ROIs a point holds, cancel and failures,
// and the Igor Pro export as golden command texts with the waves read back by python-igor.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqFilePlot.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "tests/support/pythonPeer.h"
#include "core/qvStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Packets from a table; `failAt` makes next() fail at that packet, `cancelAfter` cancels.
struct TableWalk : SeqFilePlot::PacketWalk {
  std::vector<SeqFilePlot::Packet> packets;
  size_t at = 0;
  size_t failAt = SIZE_MAX, cancelAfter = SIZE_MAX;
  statusT firstStatus = 0;
  int differs = 0;
  statusT first(SeqFilePlot::Packet* p) override {
    at = 0;
    if (firstStatus || packets.empty()) return firstStatus ? firstStatus : 256;
    *p = packets[0];
    return 0;
  }
  statusT next(SeqFilePlot::Packet* p) override {
    if (++at >= packets.size() || at == failAt) return 256;
    *p = packets[at];
    return 0;
  }
  bool cancelled() override { return at + 1 >= cancelAfter; }
  void roiCountDiffers() override { ++differs; }
};

SeqFilePlot::Packet packet(double t, std::vector<float> raw1, std::vector<float> raw2 = {}) {
  SeqFilePlot::Packet p;
  p.recordTimeSec = t;
  p.hasSecondChannel = !raw2.empty();
  p.raw1 = std::move(raw1);
  p.raw2 = std::move(raw2);
  return p;
}

std::vector<double> times(const SeqFilePlot& plot) {
  std::vector<double> out;
  for (const auto& p : plot.points) out.push_back(p.timeMs);
  return out;
}

}  // namespace

// Record times 60 s apart: the data file gives 0, 60000, 120000 ms; the image's own packets add
// the packet counter in seconds (0, 61000, 122000), and packets of one record time still
// spread 1 s apart.
TEST(SeqFilePlot, PointTimesByFormat) {
  struct Case {
    int format;
    std::vector<double> recordTimes;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {SeqFilePlot::kFormatDataFile, {3600, 3660, 3720}, {0, 60000, 120000}},
      {SeqFilePlot::kFormatOwnPackets, {3600, 3660, 3720}, {0, 61000, 122000}},
      {SeqFilePlot::kFormatOwnPackets, {500, 500, 500, 500}, {0, 1000, 2000, 3000}},
  };
  for (const Case& c : cases) {
    TableWalk w;
    for (double t : c.recordTimes) w.packets.push_back(packet(t, {1, 2}));
    SeqFilePlot plot;
    ASSERT_EQ(plot.collect(c.format, w), 0);
    EXPECT_EQ(times(plot), c.expected);
    EXPECT_EQ(plot.baseTime, c.recordTimes[0]);
    EXPECT_DOUBLE_EQ(plot.timeRange().second, c.expected.back() / 1000.0);
  }
}

// A packet with another ROI count shows the note once and plots the ROIs in common; the second
// channel is kept only for packets that have it.
TEST(SeqFilePlot, DifferingRoiCountsAndSecondChannel) {
  TableWalk w;
  w.packets = {packet(0, {1, 2, 3}, {4, 5, 6}), packet(10, {7, 8}), packet(20, {9, 10, 11, 12}, {1, 1, 1, 1})};
  SeqFilePlot plot;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  EXPECT_EQ(w.differs, 1);
  EXPECT_EQ(plot.unitCount(), 3);
  EXPECT_TRUE(plot.holdsSecondChannel());
  EXPECT_EQ(plot.points[0].raw2[2], 6.0f);
  EXPECT_EQ(plot.points[1].raw2[1], 0.0f);  // no second channel in that packet
  EXPECT_EQ(plot.value(2, 1, 0), 0.0f);  // nor a third ROI
  EXPECT_EQ(plot.value(3, 2, 0), 0.0f);  // the fourth ROI is not one of the common ones
  EXPECT_EQ(plot.value(2, 2, 0), 11.0f);
  // Without the owner's ratio settings the first channel is shown, and spans the value axis.
  EXPECT_EQ(plot.valueExtent, (std::pair<double, double>{1, 11}));
}

// 25 ROIs: a point keeps 20 and nothing is written past it.
TEST(SeqFilePlot, RegressionMoreThanTwentyRoisStayInsideThePoint) {
  std::vector<float> many(25);
  for (int k = 0; k < 25; ++k) many[size_t(k)] = float(k);
  TableWalk w;
  w.packets = {packet(0, many, many), packet(1, many, many)};
  SeqFilePlot plot;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  EXPECT_EQ(plot.unitCount(), 20);
  EXPECT_EQ(plot.points[1].raw2[19], 19.0f);
  EXPECT_EQ(plot.value(19, 1, 0), 19.0f);
  EXPECT_EQ(plot.value(20, 1, 0), 0.0f);
  EXPECT_EQ(plot.valueExtent.second, 19.0);
}

// Regression: the file plot drew the first channel of every image, a two-wavelength one's too.
// It draws what the image's ratio display shows: the ratio of the two channels by the image's
// ratio settings when the image has two wavelengths (two channels, or F2 frames) and the points
// hold the second channel; else the first channel. It has one data set, and its value axis
// spans what it draws.
TEST(SeqFilePlot, RegressionATwoWavelengthImageShowsTheRatio) {
  struct Case {
    const char* what;
    int channels;
    bool f2Frames, secondChannel, ratio;
  } const cases[] = {
      {"two channels", 2, false, true, true},
      {"F2 frames", 1, true, true, true},
      {"one wavelength", 1, false, true, false},
      {"no second channel in the points", 2, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SeqImageOffline owner(1);
    ASSERT_EQ(owner.setupNewImage(vec2<int>(1, 1), 2, 4, 4, k.channels, 1, 1, nullptr, nullptr, 0), 0);
    owner.stored.firstF2 = k.f2Frames;
    owner.ratio.ratioMode = 4;  // F1 / F2
    SeqFilePlot plot;
    plot.ownerRatio = &owner.ratio;
    TableWalk w;
    w.packets = {packet(0, {10, 30}, {5, 10}), packet(60, {12, 36}, {4, 12}), packet(120, {14, 60}, {7, 10})};
    if (!k.secondChannel)
      for (auto& p : w.packets) p = packet(p.recordTimeSec, p.raw1);
    ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
    EXPECT_EQ(plot.showsRatio(), k.ratio);
    EXPECT_FALSE(plot.hasSecondDataSet());
    const float ratios[3][2] = {{2, 3}, {3, 3}, {2, 6}};
    for (int64_t i = 0; i < 3; ++i)
      for (int32_t r = 0; r < 2; ++r) {
        EXPECT_FLOAT_EQ(plot.value(r, i, 0), k.ratio ? ratios[i][r] : w.packets[size_t(i)].raw1[size_t(r)]) << i << r;
        EXPECT_EQ(plot.value(r, i, 1), 0.0f);
      }
    EXPECT_EQ(plot.valueExtent, k.ratio ? (std::pair<double, double>{2, 6}) : (std::pair<double, double>{10, 60}));
    plot.fitYRange();
    EXPECT_EQ(plot.yRange(), plot.valueExtent);
  }
}

// The second channel arriving after points without it turns every point into its ratio: the
// value axis then spans the ratios, not the first channel it spanned before.
TEST(SeqFilePlot, TheExtentFollowsTheSecondChannelsArrival) {
  SeqImageOffline owner(1);
  ASSERT_EQ(owner.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 2, 1, 1, nullptr, nullptr, 0), 0);
  owner.ratio.ratioMode = 4;
  SeqFilePlot plot;
  plot.ownerRatio = &owner.ratio;
  const float a[] = {40}, b[] = {80}, b2[] = {10};
  plot.appendPoint(0, a, nullptr, 1);
  EXPECT_EQ(plot.valueExtent, (std::pair<double, double>{40, 40}));
  plot.appendPoint(1000, b, b2, 1);
  EXPECT_TRUE(plot.showsRatio());
  EXPECT_EQ(plot.valueExtent, (std::pair<double, double>{0, 8}));  // 40 over no F2 reads 0
}

// The points are the file's packets, not the image's frames: a file of more packets than its
// image has frames still draws, finds and fits every point.
TEST(SeqFilePlot, EveryPacketIsAPointWhateverTheImagesFrameCount) {
  SeqImageOffline owner(1);
  ASSERT_EQ(owner.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
  SeqFilePlot plot;
  plot.owner = &owner;
  plot.ownerRatio = &owner.ratio;
  TableWalk w;
  for (int k = 0; k < 6; ++k) w.packets.push_back(packet(60.0 * k, {float(10 + k)}));
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  ASSERT_EQ(plot.pointCount(), 6);
  EXPECT_EQ(plot.pointRange(), (std::pair<int64_t, int64_t>{0, 5}));
  EXPECT_EQ(plot.dataTimeRange(), (std::pair<double, double>{0, 300}));
  plot.fitXRange();
  EXPECT_EQ(plot.visiblePointRange(), (std::pair<int64_t, int64_t>{0, 5}));
  EXPECT_EQ(plot.lastFrameAtOrBefore(290.0f), 4);
  EXPECT_EQ(plot.firstFrameAtOrAfter(290.0f), 5);
  plot.fitYRange();
  EXPECT_EQ(plot.yRange(), (std::pair<double, double>{10, 15}));
}

// Regression: the file plot's time range was fixed from 0 to its last point, so setting its x
// minimum or maximum (the display-range dialog, the axis) changed nothing. It keeps its own
// range: collecting sets its end to the last point, and x min and max set it in the unit shown.
TEST(SeqFilePlot, RegressionItsTimeRangeIsSetAndKept) {
  TableWalk w;
  w.packets = {packet(0, {1}), packet(60, {2}), packet(120, {3}), packet(180, {4})};
  SeqFilePlot plot;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  EXPECT_EQ(plot.timeRange(), (std::pair<double, double>{0, 180}));
  EXPECT_EQ(plot.visiblePointRange(), (std::pair<int64_t, int64_t>{0, 3}));
  plot.setXMin(60);
  plot.setXMax(120);
  EXPECT_EQ(plot.timeRange(), (std::pair<double, double>{60, 120}));
  EXPECT_EQ(plot.xRange(), (std::pair<double, double>{60, 120}));
  EXPECT_EQ(plot.visiblePointRange(), (std::pair<int64_t, int64_t>{1, 2}));
  plot.fitXRange();
  EXPECT_EQ(plot.timeRange(), (std::pair<double, double>{0, 180}));
  // A point appended later (a camera run) moves the end to it.
  const float v[] = {5};
  plot.appendPoint(240000, v, nullptr, 1);
  EXPECT_EQ(plot.timeRange(), (std::pair<double, double>{0, 240}));
}

TEST(SeqFilePlot, FailuresCancelAndFormats) {
  SeqFilePlot plot;
  TableWalk w;
  w.packets = {packet(0, {1}), packet(1, {2}), packet(2, {3}), packet(3, {4})};
  // A later failure ends the loop and keeps the points; so does a cancel.
  w.failAt = 2;
  EXPECT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  EXPECT_EQ(plot.pointCount(), 2);
  w.failAt = SIZE_MAX;
  w.cancelAfter = 3;
  EXPECT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  EXPECT_EQ(plot.pointCount(), 3);
  // The first packet's failure is the answer.
  w.firstStatus = 260;
  EXPECT_EQ(plot.collect(SeqFilePlot::kFormatOwnPackets, w), 260);
  // No ROI in the data file; another format.
  TableWalk none;
  none.packets = {packet(0, {})};
  EXPECT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, none), 266);
  EXPECT_EQ(currentErrorText(), "ROI is not set");
  EXPECT_EQ(plot.collect(5, none), 266);
  EXPECT_EQ(currentErrorText(), "File plot is not supported for this file format.");
}

// Regression: the file plot kept the base's kind 1000, so nothing knew it as the file plot
// (its window, its stored state).
TEST(SeqFilePlot, KindIsTheFilePlots) { EXPECT_EQ(SeqFilePlot().kind, 1011); }

TEST(SeqFilePlot, ExportWithoutPointsSendsNothing) {
  SeqIgorStandIn s;
  SeqFilePlot plot;
  IgorExportSettings set;
  EXPECT_EQ(plot.exportToIgor(set, SeqFilePlot::IgorSource{}), 256);
  EXPECT_TRUE(s.igor.commands.isEmpty());
  s.igor.installed = false;
  TableWalk w;
  w.packets = {packet(0, {1})};
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  EXPECT_EQ(plot.exportToIgor(set, SeqFilePlot::IgorSource{}), 266);
  EXPECT_TRUE(s.igor.commands.isEmpty());
}

// Two channels, two ROIs, three packets a minute apart, minutes as the time unit: the time
// wave, one wave per ROI and set, the graphs' commands, and the waves as python-igor reads them.
TEST(SeqFilePlot, IgorExportCommandsAndWaves) {
  SeqIgorStandIn s;
  TableWalk w;
  w.packets = {packet(0, {10, 20}, {5, 4}), packet(60, {12, 22}, {6, 4}), packet(120, {14, 24}, {7, 8})};
  SeqFilePlot plot;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  IgorExportSettings set;
  set.withImage = false;
  set.lineSize = 0.5f;
  SeqFilePlot::IgorSource src;
  src.fileBase = "cells";
  src.dataId = "2026-12-18 slice4";
  src.secondChannel = true;
  src.timeUnit = 1;
  src.roiColors = {RGBColor{0, 65535, 0}};
  src.showsCalcium = true;
  src.ratio = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  ASSERT_EQ(plot.exportToIgor(set, src), 0);
  EXPECT_EQ(s.names(), (QStringList{"cells_filePlot_lapse", "cells_filPlt_raw1_0", "cells_filPlt_raw1_1",
                                    "cells_filPlt_raw2_0", "cells_filPlt_raw2_1", "cells_filPlt_Ca_0",
                                    "cells_filPlt_Ca_1"}));
  const QStringList expected = {
      "Layout /C=1 as \"2026-12-18\"",
      "Display cells_filPlt_raw1_0,cells_filPlt_raw1_1 vs cells_filePlot_lapse as \"cells_filPlt_raw1\";"
      "DoWindow/C cells_filPlt_raw1;Label bottom \"[min]\"",
      "ModifyGraph rgb(cells_filPlt_raw1_0)=(0,65535,0),rgb(cells_filPlt_raw1_1)=(61440,0,0);ModifyGraph lsize=0.5;"
      "AppendToLayout/M cells_filPlt_raw1 (5.0,11.0,15.0,16.0)/F=0/T=1",
  };
  const QStringList got = s.scripts();
  ASSERT_GE(got.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], expected[i]) << i;
  EXPECT_TRUE(got.last().endsWith("AppendToLayout/M cells_filPlt_Ca (5.0,22.6,15.0,27.6)/F=0/T=1")) << got.last().toStdString();
  ASSERT_EQ(s.waves.size(), 7u);
  EXPECT_EQ(s.waves[0].values, (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(s.waves[4].values, (std::vector<float>{4, 4, 8}));
  EXPECT_EQ(s.waves[5].values, (std::vector<float>{2, 2, 2}));

  QV_REQUIRE_PYTHON_MODULES("igor.binarywave, numpy");
  QStringList files;
  for (const auto& wave : s.waves) files << wave.file;
  const QString r = pypeer::run(
      "import sys, json, igor.binarywave as bw\n"
      "out = []\n"
      "for f in sys.argv[1:]:\n"
      "  w = bw.load(f)['wave']; h = w['wave_header']\n"
      "  out.append({'name': h['bname'].split(b'\\0')[0].decode(), 'v': [float(x) for x in w['wData']]})\n"
      "print(json.dumps(out))\n",
      files);
  ASSERT_FALSE(r.startsWith(QStringLiteral("ERROR"))) << r.toStdString();
  const QJsonArray a = QJsonDocument::fromJson(r.toUtf8()).array();
  ASSERT_EQ(a.size(), 7);
  EXPECT_EQ(a[2].toObject()["name"].toString(), "cells_filPlt_raw1_1");
  const QJsonArray v = a[2].toObject()["v"].toArray();
  ASSERT_EQ(v.size(), 3);
  EXPECT_EQ(v[0].toDouble(), 20.0);
  EXPECT_EQ(v[2].toDouble(), 24.0);
  EXPECT_EQ(a[0].toObject()["v"].toArray()[2].toDouble(), 2.0);
}

// A layout named by a data ID that holds a double quote or a backslash: the name went into
// the Layout command as it was, which ended the quoted name early and Igor Pro refused the
// command; it goes escaped, as the image's own layout name does.
TEST(SeqFilePlot, RegressionTheLayoutNameIsEscaped) {
  SeqIgorStandIn s;
  TableWalk w;
  w.packets = {packet(0, {1}), packet(60, {2})};
  SeqFilePlot plot;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  IgorExportSettings set;
  set.withImage = false;
  SeqFilePlot::IgorSource src;
  src.fileBase = "cells";
  src.dataId = "a\"b\\c slice4";
  ASSERT_EQ(plot.exportToIgor(set, src), 0);
  const QStringList got = s.scripts();
  ASSERT_FALSE(got.isEmpty());
  EXPECT_EQ(got[0], QStringLiteral("Layout /C=1 as \"a\\\"b\\\\c slic\"")) << got[0].toStdString();
}

// Twenty ROIs of a file with a long name: the trace list no longer fits one command. It was
// appended piece by piece, so the buffer was sent in the middle of the Display command and Igor
// got two halves of it; now it is closed and goes on in AppendToGraph commands on the same graph.
TEST(SeqFilePlot, RegressionManyRoisSplitTheGraphCommandWhole) {
  SeqIgorStandIn s;
  std::vector<float> values(20);
  for (size_t k = 0; k < values.size(); ++k) values[k] = float(k);
  TableWalk w;
  w.packets = {packet(0, values), packet(60, values)};
  SeqFilePlot plot;
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  IgorExportSettings set;
  set.withImage = false;
  set.makeLayout = false;
  SeqFilePlot::IgorSource src;
  src.fileBase = "experiment_2026_12_19_slice4";
  src.dataId = "slice4";
  ASSERT_EQ(plot.exportToIgor(set, src), 0);
  const QString graph = QStringLiteral("experiment_2026_12_19_slice4_filPlt_raw1");
  const QString lapse = QStringLiteral(" vs experiment_2026_12_19_slice4_filePlot_lapse");
  const QStringList c = s.scripts();
  ASSERT_GE(c.size(), 3);
  EXPECT_TRUE(c[0].startsWith(QStringLiteral("Display ") + graph + QStringLiteral("_0,")));
  EXPECT_TRUE(c[0].endsWith(lapse + QStringLiteral(" as \"") + graph + QStringLiteral("\""))) << c[0].toStdString();
  QStringList traces;
  int appended = 0;
  for (const QString& cmd : c) {
    EXPECT_LT(cmd.size(), 400) << cmd.toStdString();
    EXPECT_FALSE(cmd.startsWith(QLatin1Char(','))) << cmd.toStdString();
    if (!cmd.startsWith(QStringLiteral("Display ")) && !cmd.startsWith(QStringLiteral("AppendToGraph "))) continue;
    if (cmd.startsWith(QStringLiteral("AppendToGraph "))) {
      ++appended;
      EXPECT_TRUE(cmd.section(QLatin1Char(';'), 0, 0).endsWith(lapse)) << cmd.toStdString();
    }
    traces += cmd.section(QLatin1Char(' '), 1, 1).split(QLatin1Char(','));
  }
  EXPECT_GE(appended, 1);
  ASSERT_EQ(traces.size(), 20);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(traces[k], graph + QStringLiteral("_%1").arg(k));
  EXPECT_TRUE(c.join(QLatin1Char(';')).contains(QStringLiteral(";DoWindow/C ") + graph + QStringLiteral(";Label bottom")));
  // Igor Pro is brought to the front once all went well, not started anew.
  EXPECT_EQ(s.igor.activations, 1);
  EXPECT_EQ(s.igor.launches, 0);
}

// The file plot's window had no title at all: it names the owner's data file.
TEST(SeqFilePlot, windowTitleNamesTheOwnersFile) {
  SeqFilePlot p;
  EXPECT_EQ(p.windowTitle().toStdString(), " filePlot");
  p.ownerFileBase = [] { return QStringLiteral("cells"); };
  EXPECT_EQ(p.windowTitle().toStdString(), "cells filePlot");
  p.filter[0] = DigitalFilter{7, 5, {0, 0, 0, 0, 0}, 0};
  EXPECT_EQ(p.titleWithFilter().toStdString(), "cells filePlot [Median (5)]");
}

// Regression: a new file plot drew on a value axis of 0 .. 5, which a camera run that does not
// rescale the plot to its points kept, so every point of a camera frame lay above the plot. It
// starts over 0 .. 255, and the points collected from a file still fit it.
TEST(SeqFilePlot, RegressionANewPlotSpansZeroTo255) {
  SeqFilePlot plot;
  EXPECT_EQ(plot.yRange(), (std::pair<double, double>{0, 255}));
  plot.appendPoint(0, std::vector<float>{40}.data(), nullptr, 1);
  EXPECT_EQ(plot.yRange(), (std::pair<double, double>{0, 255}));
  TableWalk w;
  w.packets = {packet(0, {10}), packet(60, {30})};
  ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
  EXPECT_EQ(plot.yRange(), (std::pair<double, double>{10, 30}));
}

// Regression: the file plot named no unit for its values, so its ratios shown in percent (its
// value axis, its event detectors' tables) read as plain ratios. It says "%" while it shows the
// ratio and the ratio settings give percent; the first channel alone names no unit.
TEST(SeqFilePlot, RegressionRatiosInPercentNameTheirUnit) {
  struct Case {
    const char* what;
    int channels;
    bool secondChannel;
    int32_t logOrPercent;
    const char* unit;
  } const cases[] = {
      {"ratio in percent", 2, true, 2, "%"},
      {"plain ratio", 2, true, 0, ""},
      {"log ratio", 2, true, 1, ""},
      {"one wavelength, percent", 1, true, 2, ""},
      {"first channel only, percent", 2, false, 2, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SeqImageOffline owner(1);
    ASSERT_EQ(owner.setupNewImage(vec2<int>(1, 1), 2, 4, 4, k.channels, 1, 1, nullptr, nullptr, 0), 0);
    owner.ratio.ratioMode = 4;  // F1 / F2
    owner.ratio.logOrPercent = k.logOrPercent;
    SeqFilePlot plot;
    plot.ownerRatio = &owner.ratio;
    TableWalk w;
    w.packets = {packet(0, {10}, {5}), packet(60, {12}, {4})};
    if (!k.secondChannel)
      for (auto& p : w.packets) p = packet(p.recordTimeSec, p.raw1);
    ASSERT_EQ(plot.collect(SeqFilePlot::kFormatDataFile, w), 0);
    EXPECT_EQ(plot.valueUnitText().toStdString(), k.unit);
    const std::unique_ptr<EventDetect> detector = plot.makeDetector(0);
    EXPECT_EQ(detector->valueUnit().toStdString(), k.unit);
  }
}
