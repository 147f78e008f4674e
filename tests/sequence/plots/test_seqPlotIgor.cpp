// A plot handed to Igor Pro, with a stand-in for Igor: the waves it loads (read back from the
// wave files, and by python-igor), and the command texts as golden strings: one Display
// command, the split into AppendToGraph commands when the list runs long, colours, mean with
// error bars, current time, and the cases that send nothing.

#include "sequence/plots/SeqPlotBase.h"
#include "tests/sequence/plots/switchSeqPlot.h"

#include "image/core/BioImage.h"
#include "ephys/data/EventMarkOps.h"
#include "sequence/plots/SeqPlotAnalyze.h"

#include "ephys/formats/IgorWave.h"
#include "core/appleScript.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "tests/support/itxCommandNames.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

// Six points 1 s apart; data set 1 half a unit above; unit 1 green.
class IgorPlot : public SwitchSeqPlot {
 public:
  IgorPlot() {
    points = 6;
    backOffset = 0.5;
    name = QStringLiteral("raw1");
    secondColour = RGBColor{0, 65535, 0};
  }
};


statusT exportPlain(IgorPlot& p, const char* timeWave = "raw1_lapse") {
  p.setYRange(0, 100);
  p.setTimeRangeEnd(5);
  return p.exportToIgor(0, 5, "raw1", timeWave, nullptr, 0.1f, true, false, false, false, true);
}

}  // namespace

TEST(SeqPlotIgor, threeUnitsMakeOneDisplayCommandFollowedByTheAxisCommands) {
  SeqIgorStandIn s;
  IgorPlot p;
  ASSERT_EQ(exportPlain(p), 0);
  EXPECT_EQ(s.names(), (QStringList{"raw1_lapse", "raw1_1", "raw1_2", "raw1_3"}));
  EXPECT_EQ(s.waves[0].values, (std::vector<float>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(s.waves[2].values, (std::vector<float>{10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(s.scripts(),
            QStringList{QStringLiteral(
                "Display raw1_1,raw1_2,raw1_3 vs raw1_lapse as \"raw1\";DoWindow/C raw1; Label bottom \"[sec]\";"
                "SetAxis left 0,100;ModifyGraph rgb(raw1_1)=(61440,0,0),rgb(raw1_2)=(0,65535,0),rgb(raw1_3)=(61440,0,0);"
                "ModifyGraph lsize=0.1;SetAxis bottom 0.000000,5.000000")});
}

TEST(SeqPlotIgor, aLongTraceListGoesOnInAppendToGraphCommands) {
  SeqIgorStandIn s;
  IgorPlot p;
  p.units = 60;
  ASSERT_EQ(exportPlain(p), 0);
  const QStringList c = s.scripts();
  ASSERT_GE(c.size(), 3);
  EXPECT_TRUE(c[0].startsWith(QStringLiteral("Display raw1_1,raw1_2,")));
  EXPECT_TRUE(c[0].endsWith(QStringLiteral(" vs raw1_lapse as \"raw1\""))) << c[0].toStdString();
  EXPECT_LE(c[0].size(), 399);
  int appended = 0;
  for (const QString& cmd : c)
    if (cmd.startsWith(QStringLiteral("AppendToGraph "))) {
      ++appended;
      EXPECT_FALSE(cmd.contains(QStringLiteral(" as "))) << cmd.toStdString();
      EXPECT_TRUE(cmd.contains(QStringLiteral(" vs raw1_lapse"))) << cmd.toStdString();
    }
  EXPECT_GE(appended, 1);
  // Every trace is drawn once.
  int traces = 0;
  for (const QString& cmd : c)
    if (cmd.startsWith(QStringLiteral("Display ")) || cmd.startsWith(QStringLiteral("AppendToGraph ")))
      traces += int(cmd.section(QLatin1Char(' '), 1, 1).split(QLatin1Char(',')).size());
  EXPECT_EQ(traces, 60);
  for (const QString& cmd : c) EXPECT_LT(cmd.size(), 400);
}

TEST(SeqPlotIgor, backgroundMeanSpreadAndCurrentTime) {
  SeqIgorStandIn s;
  IgorPlot p;
  p.units = 2;
  p.second = true;
  p.mean = p.spread = true;
  p.now = 2;
  p.setYRange(0, 100);
  p.setTimeRangeEnd(5);
  ASSERT_EQ(p.exportToIgor(0, 5, "raw1", "raw1_lapse", "cell", 0.5f, true, false, true, false, true), 0);
  EXPECT_EQ(s.names(), (QStringList{"raw1_lapse", "raw1_1", "raw1_2", "raw1_1bk", "raw1_2bk", "raw1_mean", "raw1_std"}));
  EXPECT_EQ(s.waves[5].values, (std::vector<float>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(s.waves[6].values, (std::vector<float>(6, 5.0f)));
  // The buffer is sent whenever the next command would fill it: joined, the commands read on.
  const QStringList scripts = s.scripts();
  EXPECT_GE(scripts.size(), 2);
  for (const QString& c : scripts) EXPECT_LT(c.size(), 399);
  const QString all = scripts.join(QLatin1Char(';'));
  EXPECT_TRUE(all.startsWith(QStringLiteral("Display raw1_1,raw1_2,raw1_1bk,raw1_2bk,raw1_mean vs raw1_lapse as \"cell\";"
                                            "DoWindow/C cell;")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("ModifyGraph rgb(raw1_1)=(61440,0,0),rgb(raw1_1bk)=(61440,0,0),"
                                          "rgb(raw1_2)=(0,65535,0),rgb(raw1_2bk)=(0,65535,0)")));
  EXPECT_TRUE(all.contains(QStringLiteral("ModifyGraph rgb(raw1_mean)=(0,0,0),mode(raw1_mean)=3,marker(raw1_mean)=8;"
                                          "ErrorBars raw1_mean Y,wave=(raw1_std, raw1_std)")));
  EXPECT_TRUE(all.contains(QStringLiteral("SetDrawLayer ProgBack;SetDrawEnv xcoord=bottom,ycoord=prel,dash=2;"
                                          "drawline 2,1,2,0;SetDrawLayer UserFront")));
  EXPECT_TRUE(all.contains(QStringLiteral("ModifyGraph lsize=0.5")));
}

// With each curve hidden, the export dropped the background values too, though only the units'
// own curves are hidden: a plot with a second data set sent no B_<k>bk waves and drew none.
TEST(SeqPlotIgor, RegressionHiddenCurvesStillExportAndDrawTheBackgroundValues) {
  SeqIgorStandIn s;
  IgorPlot p;
  p.units = 2;
  p.second = true;
  p.hide = true;
  p.setYRange(0, 100);
  p.setTimeRangeEnd(5);
  ASSERT_EQ(p.exportToIgor(0, 5, "raw1", "raw1_lapse", "cell", 0.5f, true, false, false, false, true), 0);
  EXPECT_EQ(s.names(), (QStringList{"raw1_lapse", "raw1_1bk", "raw1_2bk"}));
  const QString all = s.scripts().join(QLatin1Char(';'));
  EXPECT_TRUE(all.startsWith(QStringLiteral("Display raw1_1bk,raw1_2bk vs raw1_lapse as \"cell\";DoWindow/C cell;")))
      << all.toStdString();
  // The units' colours are given only with their curves shown.
  EXPECT_FALSE(all.contains(QStringLiteral("rgb(raw1_1"))) << all.toStdString();
}

TEST(SeqPlotIgor, ignoredFramesShortenEveryWaveAlike) {
  SeqIgorStandIn s;
  IgorPlot p;
  p.units = 1;
  p.ignored = {0, 0, 1, 0};
  ASSERT_EQ(exportPlain(p), 0);
  ASSERT_EQ(s.waves.size(), 2u);
  EXPECT_EQ(s.waves[0].values, (std::vector<float>{0, 1, 3, 4, 5}));
  EXPECT_EQ(s.waves[1].values, (std::vector<float>{0, 1, 3, 4, 5}));
  // python-igor reads the same waves from the files Igor was given.
  QV_REQUIRE_PYTHON_MODULES("igor.binarywave, numpy");
  const QString r = pypeer::run(
      "import sys, json, igor.binarywave as bw\n"
      "out = []\n"
      "for f in sys.argv[1:]:\n"
      "  w = bw.load(f)['wave']; h = w['wave_header']\n"
      "  out.append({'name': h['bname'].split(b'\\0')[0].decode(), 'n': int(h['npnts']),\n"
      "              'v': [float(x) for x in w['wData']], 'type': str(w['wData'].dtype)})\n"
      "print(json.dumps(out))\n",
      {s.waves[0].file, s.waves[1].file});
  ASSERT_FALSE(r.startsWith(QStringLiteral("ERROR"))) << r.toStdString();
  const QJsonArray a = QJsonDocument::fromJson(r.toUtf8()).array();
  ASSERT_EQ(a.size(), 2);
  EXPECT_EQ(a[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("raw1_lapse"));
  EXPECT_EQ(a[1].toObject()[QStringLiteral("n")].toInt(), 5);
  EXPECT_EQ(a[1].toObject()[QStringLiteral("type")].toString(), QStringLiteral("float32"));
  EXPECT_EQ(a[1].toObject()[QStringLiteral("v")].toArray()[2].toDouble(), 3.0);
}

TEST(SeqPlotIgor, whatIsSentWithoutGraphOrTimeWave) {
  {
    // No time-wave name: the value waves only, no command.
    SeqIgorStandIn s;
    IgorPlot p;
    ASSERT_EQ(exportPlain(p, nullptr), 0);
    EXPECT_EQ(s.names(), (QStringList{"raw1_1", "raw1_2", "raw1_3"}));
    EXPECT_TRUE(s.scripts().isEmpty());
  }
  {
    // No time wave: the graph is made against the waves' own scaling, still titled.
    SeqIgorStandIn s;
    IgorPlot p;
    p.units = 1;
    p.setYRange(0, 100);
    ASSERT_EQ(p.exportToIgor(0, 5, "raw1", "raw1_lapse", nullptr, 0.1f, true, true, false, false, true), 0);
    EXPECT_EQ(s.names(), QStringList{"raw1_1"});
    ASSERT_FALSE(s.scripts().isEmpty());
    EXPECT_TRUE(s.scripts()[0].startsWith(QStringLiteral("Display raw1_1 as \"raw1\";")));
  }
  {
    // Without the background unit: the last unit is left out.
    SeqIgorStandIn s;
    IgorPlot p;
    p.units = 4;
    p.setYRange(0, 100);
    ASSERT_EQ(p.exportToIgor(0, 5, "raw1", nullptr, nullptr, 0.1f, false, false, false, false, true), 0);
    EXPECT_EQ(s.names(), (QStringList{"raw1_1", "raw1_2", "raw1_3"}));
  }
}

TEST(SeqPlotIgor, nothingToExportOrNoIgor) {
  SeqIgorStandIn s;
  IgorPlot p;
  EXPECT_EQ(p.exportToIgor(4, 3, "raw1", "t", nullptr, 0.1f, true, false, false, false, true), 256);
  p.ignored = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(p.exportToIgor(0, 5, "raw1", "t", nullptr, 0.1f, true, false, false, false, true), 256);
  EXPECT_TRUE(s.igor.commands.isEmpty());
  p.ignored.clear();
  s.igor.installed = false;
  EXPECT_EQ(p.exportToIgor(0, 5, "raw1", "t", nullptr, 0.1f, true, false, false, false, true), 266);
  EXPECT_EQ(currentErrorText(), QStringLiteral("Igor Pro is not found in this computer."));
  EXPECT_TRUE(s.igor.commands.isEmpty());
}

namespace {

// Puts one event peaking at `peak` into set 1 of the plot's detector of unit k (made when
// missing), its peaks shown as markers.
void giveUnitAnEvent(IgorPlot& p, int32_t k, int32_t peak, float amp) {
  while (p.detectors.size() <= size_t(k)) p.detectors.push_back(p.makeDetector(int32_t(p.detectors.size())));
  EventDetect& d = *p.detectors[size_t(k)];
  d.dispMode = 1;
  EventDetectSet& set = d.sets[0];
  set.usesw = true;
  set.trigHysteresis = set.trigNoise = false;
  set.detectThresReal = -2;
  set.col = RGBColor{1, 2, 3};
  ASSERT_EQ(0, set.events.resize(1, false));
  EventDetectUnit u;
  u.isDetected = 1;
  u.startPos = peak - 1;
  u.peakPos = peak;
  u.endPos = peak + 1;
  u.peakAmp = amp;
  *set.events.elementAt(0) = u;
}

}  // namespace

// After the graph is made, each exported unit's detected events join it as markers, named from
// the unit's wave ("<base>_<k>_ev"), at their times in the plot's unit.
TEST(SeqPlotIgor, eachUnitsDetectedEventsJoinTheGraph) {
  SeqIgorStandIn s;
  IgorPlot p;
  giveUnitAnEvent(p, 1, 3, -5);
  giveUnitAnEvent(p, 2, 4, -7);
  p.setYRange(0, 100);
  p.setTimeRangeEnd(5);
  // Without the background unit the units exported are 1 and 2: unit 3's events stay out.
  ASSERT_EQ(p.exportToIgor(0, 5, "raw1", "raw1_lapse", nullptr, 0.1f, false, false, false, false, true), 0);
  EXPECT_EQ(s.names(), (QStringList{"raw1_lapse", "raw1_1", "raw1_2", "raw1_2_ev_pkpos1", "raw1_2_ev_pkval1"}));
  EXPECT_EQ(s.waves[3].values, std::vector<float>{3.0f});  // point 3, 3 s
  const QStringList c = s.scripts();
  ASSERT_EQ(c.size(), 3);
  EXPECT_TRUE(c[0].startsWith(QStringLiteral("Display raw1_1,raw1_2 vs raw1_lapse"))) << c[0].toStdString();
  EXPECT_EQ(c[1], QStringLiteral("AppendToGraph raw1_2_ev_pkval1 vs raw1_2_ev_pkpos1; ModifyGraph rgb(raw1_2_ev_pkval1)=(1,2,3)"));
  EXPECT_EQ(c[2], QStringLiteral("ModifyGraph mode(raw1_2_ev_pkval1)=3,marker(raw1_2_ev_pkval1)=6,"
                                 "mrkThick(raw1_2_ev_pkval1)=0.1, offset(raw1_2_ev_pkval1)={0,-2.000000}"));
}

TEST(SeqPlotIgor, noDetectedEventsWithHiddenCurvesOrWithoutAGraph) {
  {
    SeqIgorStandIn s;
    IgorPlot p;
    giveUnitAnEvent(p, 0, 2, 4);
    p.hide = true;
    ASSERT_EQ(exportPlain(p), 0);
    EXPECT_FALSE(s.names().join(' ').contains(QStringLiteral("_ev"))) << s.names().join(' ').toStdString();
  }
  {
    SeqIgorStandIn s;
    IgorPlot p;
    giveUnitAnEvent(p, 0, 2, 4);
    ASSERT_EQ(exportPlain(p, nullptr), 0);
    EXPECT_EQ(s.names(), (QStringList{"raw1_1", "raw1_2", "raw1_3"}));
    EXPECT_TRUE(s.scripts().isEmpty());
  }
  {
    // Igor Pro refuses the graph's commands: the export's status, and no events are sent.
    SeqIgorStandIn s;
    IgorPlot p;
    giveUnitAnEvent(p, 0, 2, 4);
    s.igor.reply = [](const QString& c) -> statusT { return c.startsWith(QStringLiteral("Display")) ? 302 : -1; };
    EXPECT_EQ(exportPlain(p), 302);
    EXPECT_FALSE(s.names().join(' ').contains(QStringLiteral("_ev")));
  }
}

namespace {

// An image whose ratio settings say which frames F0 is averaged from.
class F0Image : public BioImage {
 public:
  int64_t frames = 6, channels = 1;
  int64_t channelCount() const override { return channels; }
  int64_t storedFrameCount() const override { return frames; }
};

// The owner's other answers the export asks: its image, event marks, wave-scaling switch and
// time unit, and how often it heard the export end.
class OwnedIgorPlot : public IgorPlot {
 public:
  BioImage* image = nullptr;
  const ElOp::EventMarks* marks = nullptr;
  bool scales = false;
  int unitIndex = 0;
  std::vector<bool> afterCalls;
  BioImage* ownerImage() const override { return image; }
  const ElOp::EventMarks* ownerEventMarks() const override { return marks; }
  bool scalesIgorWaves() const override { return scales; }
  int timeUnit() const override { return unitIndex; }
  void afterIgorExport(bool graphMade) override { afterCalls.push_back(graphMade); }
};

statusT exportOwned(OwnedIgorPlot& p, const char* timeWave = "raw1_lapse") {
  p.setYRange(0, 100);
  p.setTimeRangeEnd(5);
  return p.exportToIgor(0, 5, "raw1", timeWave, nullptr, 0.1f, true, false, false, false, true);
}

}  // namespace

// The frames F0 is averaged from are drawn as a grey band behind the traces (after the current
// time, before the line size), from the first F0 frame's time to the time of the frame after the
// last; only while F0 is in use.
TEST(SeqPlotIgor, theF0BandIsDrawnBehindTheTraces) {
  struct Case {
    const char* what;
    int32_t ratioMode;
    int64_t channels, f0Frame, count;
    const char* band;  // the drawRect, or null for none
  } cases[] = {
      {"frames 1 and 2", 1, 1, 1, 2, "drawRect 1,1,3,0"},
      {"a count of 0 is 1", 2, 1, 3, 0, "drawRect 3,1,4,0"},
      {"cut at the last frame", 3, 1, 4, 5, "drawRect 4,1,6,0"},
      {"no divide", 0, 1, 1, 2, nullptr},
      {"F1/F2 of two channels", 4, 2, 1, 2, nullptr},
  };
  for (const Case& c : cases) {
    SeqIgorStandIn s;
    F0Image image;
    image.channels = c.channels;
    image.ratio.ratioMode = c.ratioMode;
    image.ratio.f0Frame_ = c.f0Frame;
    image.ratio.f0AverageFrameN_ = c.count;
    OwnedIgorPlot p;
    p.image = &image;
    p.now = 2;
    p.setYRange(0, 100);
    p.setTimeRangeEnd(5);
    ASSERT_EQ(p.exportToIgor(0, 5, "raw1", "raw1_lapse", nullptr, 0.1f, true, false, true, false, true), 0) << c.what;
    const QString all = s.scripts().join(QLatin1Char(';'));
    const QString band = QStringLiteral("SetDrawLayer UserBack;SetDrawEnv xcoord=bottom,ycoord=prel,"
                                        "fillfgc=(47872,47872,47872),linethick=0;%1;SetDrawLayer UserFront;")
                             .arg(QString::fromUtf8(c.band ? c.band : ""));
    if (c.band) {
      EXPECT_TRUE(all.contains(QStringLiteral("drawline 2,1,2,0;SetDrawLayer UserFront;") + band +
                               QStringLiteral("ModifyGraph lsize=0.1")))
          << c.what << ": " << all.toStdString();
    } else {
      EXPECT_FALSE(all.contains(QStringLiteral("UserBack"))) << c.what << ": " << all.toStdString();
    }
  }
}

// The band marks the frames F0 is averaged from, as the plot draws it: an F0 taken from the
// previous frame, a line, a smoothed image or an external image (loaded or not) has no such run of
// frames, and the graph drew a band over frames the ratio never read, which the plot does not.
TEST(SeqPlotIgor, RegressionTheF0BandOnlyWhereTheRatioAveragesFrames) {
  struct Case {
    int32_t f0mode;
    bool band;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}};
  for (const Case& c : cases) {
    SeqIgorStandIn s;
    F0Image image;
    image.ratio.ratioMode = 1;
    image.ratio.f0mode = c.f0mode;
    image.ratio.f0Frame_ = 1;
    image.ratio.f0AverageFrameN_ = 2;
    OwnedIgorPlot p;
    p.image = &image;
    ASSERT_EQ(exportOwned(p), 0) << c.f0mode;
    const QString all = s.scripts().join(QLatin1Char(';'));
    EXPECT_EQ(all.contains(QStringLiteral("SetDrawLayer UserBack")), c.band) << c.f0mode << ": " << all.toStdString();
    EXPECT_EQ(all.contains(QStringLiteral("drawRect 1,1,3,0")), c.band) << c.f0mode;
  }
}

// The owner's event marks follow the graph as arrows at their times in the plot's unit; a mark
// Igor refuses is the export's answer.
TEST(SeqPlotIgor, theOwnersEventMarksFollowTheGraph) {
  ElOp::EventMarks marks;
  ElOp::EventMark m;
  m.time = 1.5;
  marks.append(m);
  m.time = 3;
  marks.append(m);
  const RGBColor c = markColors(0)[0];
  const QString colour = QStringLiteral("%1,%2,%3").arg(c.red).arg(c.green).arg(c.blue);
  const auto arrow = [&](const char* t) {
    return QStringLiteral("SetDrawEnv xcoord=bottom,ycoord=prel,linefgc=(%1),arrow=1,linethick=2;drawline %2,0.05,%2,0.3")
        .arg(colour, QString::fromUtf8(t));
  };
  {
    SeqIgorStandIn s;
    OwnedIgorPlot p;
    p.units = 1;
    p.marks = &marks;
    ASSERT_EQ(exportOwned(p), 0);
    const QStringList c2 = s.scripts();
    ASSERT_EQ(c2.size(), 3);
    EXPECT_TRUE(c2[0].endsWith(QStringLiteral("SetAxis bottom 0.000000,5.000000"))) << c2[0].toStdString();
    EXPECT_EQ(c2[1], arrow("1.5"));
    EXPECT_EQ(c2[2], arrow("3"));
  }
  {
    // In milliseconds the arrows stand at 1500 and 3000.
    SeqIgorStandIn s;
    OwnedIgorPlot p;
    p.units = 1;
    p.unitIndex = -1;
    p.marks = &marks;
    ASSERT_EQ(exportOwned(p), 0);
    const QStringList c2 = s.scripts();
    ASSERT_EQ(c2.size(), 3);
    EXPECT_EQ(c2[1], arrow("1.5e+03"));
    EXPECT_EQ(c2[2], arrow("3e+03"));
  }
  {
    SeqIgorStandIn s;
    OwnedIgorPlot p;
    p.units = 1;
    p.marks = &marks;
    s.igor.reply = [](const QString& cmd) -> statusT { return cmd.contains(QStringLiteral("arrow=1")) ? 303 : -1; };
    EXPECT_EQ(exportOwned(p), 303);
    EXPECT_EQ(s.scripts().size(), 2);  // the first refused arrow ends it
  }
}

// The fits of the plot's last analysis join its graph: a 200-point wave per fitted unit over
// the fit range, appended dotted in the unit's colour, and the fit range's yellow rectangle.
TEST(SeqPlotIgor, theLastAnalysisFitsJoinTheGraph) {
  SeqIgorStandIn s;
  OwnedIgorPlot p;
  p.units = 2;
  auto fits = std::make_shared<SeqPlotFitsForIgor>();
  fits->param.fitOn = true;
  fits->param.fitKind = 3;
  fits->param.fitRange[0] = 2;
  fits->param.fitRange[1] = 4;
  analysisFitSpan(p, fits->param, &fits->first, &fits->last);
  EXPECT_EQ(fits->first, 2);
  EXPECT_EQ(fits->last, 4);
  fits->results.resize(2);
  fits->results[1].fitOK = true;
  fits->results[1].fitParams[0] = 1;  // v = 2 t + 1
  fits->results[1].fitParams[1] = 2;
  p.lastFits = fits;
  ASSERT_EQ(exportOwned(p), 0);
  EXPECT_EQ(s.names(), (QStringList{"raw1_lapse", "raw1_1", "raw1_2", "fit_raw1_2"}));
  const LoadedIgorWave& w = s.waves[3];
  ASSERT_EQ(w.values.size(), 200u);
  // From 2 s to the time after the range's last point, 5 s, in 200 steps.
  EXPECT_DOUBLE_EQ(w.header.xOffset, 2.0);
  EXPECT_DOUBLE_EQ(w.header.xDelta, 3.0 / 200);
  for (size_t i : {size_t(0), size_t(100), size_t(199)})
    EXPECT_NEAR(w.values[i], 2 * (2 + 3.0 * double(i) / 200) + 1, 1e-5) << i;
  const QStringList c = s.scripts();
  ASSERT_EQ(c.size(), 2);
  EXPECT_EQ(c[1], QStringLiteral("AppendToGraph fit_raw1_2;ModifyGraph rgb(fit_raw1_2)=(0,65535,0),lstyle(fit_raw1_2)=3;"
                                 "SetDrawLayer UserBack;SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(61440,61440,16384),"
                                 "linethick=0,fillpat=4;drawRect 2,1,5,0"));
  // Without a graph there is nothing to put them in.
  SeqIgorStandIn s2;
  ASSERT_EQ(exportOwned(p, nullptr), 0);
  EXPECT_EQ(s2.names(), (QStringList{"raw1_1", "raw1_2"}));
}

// The owner hears of every export that got as far as its value waves, however it ended, and
// whether a graph was asked for; not of one that sent nothing.
TEST(SeqPlotIgor, theOwnerHearsOfEveryExportThatSentItsWaves) {
  SeqIgorStandIn s;
  OwnedIgorPlot p;
  ASSERT_EQ(exportOwned(p), 0);
  ASSERT_EQ(exportOwned(p, nullptr), 0);
  s.igor.reply = [](const QString& c) -> statusT { return c.startsWith(QStringLiteral("Display")) ? 302 : -1; };
  EXPECT_EQ(exportOwned(p), 302);
  s.igor.reply = nullptr;
  s.igor.failLoads = 1000;  // every wave refused
  // Without a time wave the first value wave is refused: heard of.
  EXPECT_NE(p.exportToIgor(0, 5, "raw1", "raw1_lapse", nullptr, 0.1f, true, true, false, false, true), 0);
  // A refused time wave ends the export before the value waves: not heard of.
  EXPECT_NE(exportOwned(p), 0);
  EXPECT_EQ(p.afterCalls, (std::vector<bool>{true, false, true, true}));
  // Nothing to export, or no Igor Pro: not a word.
  s.igor.failLoads = 0;
  EXPECT_EQ(p.exportToIgor(4, 3, "raw1", "t", nullptr, 0.1f, true, false, false, false, true), 256);
  s.igor.installed = false;
  EXPECT_EQ(exportOwned(p), 266);
  EXPECT_EQ(p.afterCalls.size(), 4u);
}

// With the owner's wave-scaling switch the value waves carry the time axis: the x unit of the
// owner's time unit, the mean point interval as step, the first point's time as start.
TEST(SeqPlotIgor, theWaveScalingSwitchGivesTheValueWavesTheirTimes) {
  SeqIgorStandIn s;
  OwnedIgorPlot p;
  p.units = 1;
  p.step = 0.5;
  p.scales = true;
  p.unitIndex = -1;  // ms
  p.mean = true;
  EXPECT_DOUBLE_EQ(p.meanPointInterval(), 0.5);
  ASSERT_EQ(exportOwned(p), 0);
  ASSERT_EQ(s.names(), (QStringList{"raw1_lapse", "raw1_1", "raw1_mean"}));
  for (size_t i : {size_t(1), size_t(2)}) {
    EXPECT_STREQ(s.waves[i].header.xUnits, "ms");
    EXPECT_DOUBLE_EQ(s.waves[i].header.xDelta, 500);
    EXPECT_DOUBLE_EQ(s.waves[i].header.xOffset, 0);
  }
  // The time wave keeps its plain scaling; without the switch so do the value waves.
  EXPECT_DOUBLE_EQ(s.waves[0].header.xDelta, 1);
  SeqIgorStandIn s2;
  p.scales = false;
  ASSERT_EQ(exportOwned(p), 0);
  EXPECT_STREQ(s2.waves[1].header.xUnits, "");
  EXPECT_DOUBLE_EQ(s2.waves[1].header.xDelta, 1);
}

TEST(SeqPlotIgor, meanPointIntervalOfFewAndUnevenPoints) {
  IgorPlot p;
  p.points = 1;
  EXPECT_EQ(p.meanPointInterval(), 1.0);
  p.points = 0;
  EXPECT_EQ(p.meanPointInterval(), 1.0);
  p.points = 5;
  p.step = 0.25;
  EXPECT_DOUBLE_EQ(p.meanPointInterval(), 0.25);
}

namespace {

// Igor's reply to the window-list question: the names of its graph windows that match.
struct WindowListIgor : FakeIgor {
  QStringList graphs;
  statusT query(const QString& c, QString* reply) override {
    commands << c;
    for (const QString& g : graphs)
      if (c.contains(QStringLiteral("WinList(\"%1\",").arg(g))) *reply = g;
    return 0;
  }
};

}  // namespace

TEST(SeqPlotIgor, aGraphIsInIgorWhenItsWindowListAnswersItsName) {
  WindowListIgor igor;
  HostGuard guard(&igor);
  igor.graphs = {QStringLiteral("cell7_raw1")};
  EXPECT_TRUE(SeqPlotBase::isGraphInIgor(QStringLiteral("cell7_raw1")));
  EXPECT_EQ(igor.commands.value(0), QStringLiteral("fprintf 0,\"%s\", WinList(\"cell7_raw1\",\"\",\"WIN:1\")"));
  EXPECT_FALSE(SeqPlotBase::isGraphInIgor(QStringLiteral("cell7_raw2")));
  EXPECT_FALSE(SeqPlotBase::isGraphInIgor(QString()));
}

// Long wave names: closing the trace list at 301 characters with the time-wave and title parts
// passed the 400-character buffer, which was then sent with the Display command cut in two.
TEST(SeqPlotIgor, RegressionLongNamesNeverCutTheGraphCommand) {
  SeqIgorStandIn s;
  IgorPlot p;
  p.units = 20;
  p.setYRange(0, 100);
  p.setTimeRangeEnd(5);
  const char* base = "experiment_2026_12_19_slice4_cell12_raw1";
  const char* lapse = "raw1_experiment_2026_12_19_slice4_cell12_raw1_lapse";
  const char* title = "experiment_2026_12_19_slice4_cell12_raw1_Fld2026";
  ASSERT_EQ(p.exportToIgor(0, 5, base, lapse, title, 0.1f, true, false, false, false, true), 0);
  const QStringList c = s.scripts();
  ASSERT_GE(c.size(), 2);
  EXPECT_TRUE(c[0].endsWith(QStringLiteral(" vs %1 as \"%2\"").arg(QString::fromUtf8(lapse), QString::fromUtf8(title))))
      << c[0].toStdString();
  QStringList traces;
  for (const QString& cmd : c) {
    EXPECT_LT(cmd.size(), 400);
    EXPECT_FALSE(cmd.startsWith(QStringLiteral(" vs")) || cmd.startsWith(QStringLiteral(" as"))) << cmd.toStdString();
    if (cmd.startsWith(QStringLiteral("AppendToGraph "))) {
      EXPECT_TRUE(cmd.section(QLatin1Char(';'), 0, 0).endsWith(QStringLiteral(" vs ") + QString::fromUtf8(lapse)))
          << cmd.toStdString();
    }
    if (cmd.startsWith(QStringLiteral("Display ")) || cmd.startsWith(QStringLiteral("AppendToGraph ")))
      traces += cmd.section(QLatin1Char(' '), 1, 1).split(QLatin1Char(','));
  }
  ASSERT_EQ(traces.size(), 20);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(traces[k], QStringLiteral("%1_%2").arg(QString::fromUtf8(base)).arg(k + 1));
}

namespace {

// Igor Pro behind the real script bridge: what Igor itself reads out of each "Do Script" string
// (the AppleScript string's \" and \\ undone), loads answered as done.
struct BridgedIgor : IgorHost {
  QStringList received;
  bool isInstalled() override { return true; }
  BridgedIgor() {
    registerAppleScriptHandler("Igor Pro", [this](const QString& source) -> std::optional<AppleScriptReply> {
      const QString head = QStringLiteral("Do Script \"");
      const qsizetype a = source.indexOf(head) + head.size();
      const qsizetype b = source.lastIndexOf(QStringLiteral("\"\r"));
      QString command;
      for (qsizetype i = a; i < b; ++i) {
        if (source[i] == QLatin1Char('\\') && i + 1 < b) ++i;
        command += source[i];
      }
      received << command;
      return AppleScriptReply::text(QString());
    });
  }
  ~BridgedIgor() override { registerAppleScriptHandler("Igor Pro", nullptr); }
};

}  // namespace

// The script bridge quotes every command itself; the graph commands came with their quotes
// already written as \", so Igor read `as \"raw1\"` and `Label bottom \"[sec]\"`: broken commands.
TEST(SeqPlotIgor, RegressionIgorReadsPlainQuotesInTheGraphCommands) {
  BridgedIgor igor;
  HostGuard guard(&igor);
  IgorPlot p;
  p.units = 1;
  ASSERT_EQ(exportPlain(p), 0);
  QStringList graph;
  for (const QString& c : igor.received)
    if (!c.startsWith(QStringLiteral("LoadWave"))) graph << c;
  ASSERT_EQ(graph.size(), 1);
  EXPECT_EQ(graph[0], QStringLiteral("Display raw1_1 vs raw1_lapse as \"raw1\";DoWindow/C raw1; Label bottom \"[sec]\";"
                                     "SetAxis left 0,100;ModifyGraph rgb(raw1_1)=(61440,0,0);ModifyGraph lsize=0.1;"
                                     "SetAxis bottom 0.000000,5.000000"));
  for (const QString& c : igor.received) EXPECT_FALSE(c.contains(QStringLiteral("\\\""))) << c.toStdString();
}

// With every curve hidden and no mean there is no trace: the graph commands that followed went
// to no graph of this export, so DoWindow/C renamed and SetAxis/ModifyGraph restyled whatever
// graph Igor had in front. Now nothing is sent at all; the owner still hears of the export.
TEST(SeqPlotIgor, RegressionNoTraceSendsNoGraphCommandsToAnotherGraph) {
  SeqIgorStandIn s;
  ElOp::EventMarks marks;
  ElOp::EventMark m;
  m.time = 1;
  marks.append(m);
  OwnedIgorPlot p;
  p.hide = true;
  p.marks = &marks;
  ASSERT_EQ(exportOwned(p), 0);
  EXPECT_EQ(s.names(), QStringList{"raw1_lapse"});
  EXPECT_TRUE(s.scripts().isEmpty()) << s.scripts().join('\n').toStdString();
  EXPECT_EQ(p.afterCalls, std::vector<bool>{true});
  // The mean alone makes a graph.
  SeqIgorStandIn s2;
  p.mean = true;
  ASSERT_EQ(exportOwned(p), 0);
  ASSERT_FALSE(s2.scripts().isEmpty());
  EXPECT_TRUE(s2.scripts()[0].startsWith(QStringLiteral("Display raw1_mean vs raw1_lapse as \"raw1\";DoWindow/C raw1;")));
}

namespace {

// A plot whose background values exist but are not drawn (no background ROI, no fixed
// background): data set 1 has no unit shown.
class UndrawnBackgroundPlot : public IgorPlot {
 public:
  bool isUnitShown(int32_t k, int d) const override { return k >= 0 && k < units && d == 0; }
};

}  // namespace

// Exporting only the shown units of a plot whose background values are not drawn left the
// Display command open after the last unit, waiting for background traces that never came: the
// graph had no time wave (the traces drawn against their point numbers) and no title.
TEST(SeqPlotIgor, RegressionUnshownBackgroundValuesStillCloseTheGraphCommand) {
  SeqIgorStandIn s;
  UndrawnBackgroundPlot p;
  p.second = true;
  p.setYRange(0, 100);
  p.setTimeRangeEnd(5);
  ASSERT_EQ(p.exportToIgor(0, 5, "raw1", "raw1_lapse", nullptr, 0.1f, true, false, false, false, false), 0);
  EXPECT_EQ(s.names(), (QStringList{"raw1_lapse", "raw1_1", "raw1_2", "raw1_3"}));
  EXPECT_EQ(s.scripts().join(QLatin1Char('\n')).toStdString(),
            "Display raw1_1,raw1_2,raw1_3 vs raw1_lapse as \"raw1\";DoWindow/C raw1; Label bottom \"[sec]\";"
            "SetAxis left 0,100;ModifyGraph rgb(raw1_1)=(61440,0,0),rgb(raw1_2)=(0,65535,0),rgb(raw1_3)=(61440,0,0);"
            "ModifyGraph lsize=0.1;SetAxis bottom 0.000000,5.000000");
}

// The graph title went between quotes as it was, and unquoted into "DoWindow/C": a title with a
// quote ended the command's string early, and one with blanks or a leading digit named a window
// Igor Pro refuses. The title reads back as given; the window gets a standard name.
TEST(SeqPlotIgor, RegressionATitleWithQuotesReadsBackAsGivenOverALegalWindowName) {
  SeqIgorStandIn s;
  IgorPlot p;
  p.units = 1;
  p.setYRange(0, 100);
  p.setTimeRangeEnd(5);
  const std::string title = "20270103 \"cell\" A\\1";
  ASSERT_EQ(p.exportToIgor(0, 5, "raw1", "raw1_lapse", title.c_str(), 0.1f, true, false, false, false, true), 0);
  std::vector<std::string> lines;
  for (const QString& c : s.scripts()) lines.push_back(c.toStdString());
  const ItxWindowCommands w = itxWindowCommands(lines);
  EXPECT_EQ(w.titles, std::vector<std::string>{title});
  ASSERT_EQ(w.made.size(), 1u);
  EXPECT_TRUE(itxStandardName(w.made[0])) << w.made[0];
  // The traces are still those of the plot's waves.
  EXPECT_EQ(itxCommandNames(lines).waves, (std::set<std::string>{"raw1_1", "raw1_lapse"}));
}

// The spread of units that all hold the same value is 0; summed in double precision, the
// difference of the sum of squares and the squared sum came out a little below 0 for 17 units of
// 3.7953384, and its square root sent Igor a standard deviation of NaN, where the plot's error
// bars and its Excel export give 0.
TEST(SeqPlotIgor, RegressionEqualValuesHaveASpreadOfZeroNotNaN) {
  class EqualPlot : public IgorPlot {
   public:
    float value(int32_t, int64_t, int) const override { return 3.7953384f; }
  };
  SeqIgorStandIn s;
  EqualPlot p;
  p.units = 17;
  p.mean = p.spread = true;
  ASSERT_EQ(exportPlain(p), 0);
  ASSERT_EQ(s.names().back(), QStringLiteral("raw1_std"));
  EXPECT_EQ(s.waves.back().values, (std::vector<float>(6, 0.0f)));
  EXPECT_EQ(s.waves[s.waves.size() - 2].values, (std::vector<float>(6, 3.7953384f)));
}

// A plot of 20,000,000 points or more cannot go to Igor: its wave description refuses the size,
// and the export answers that refusal rather than handing over a wave without name or points.
TEST(SeqPlotIgor, RegressionTooManyPointsAreRefusedNotSentEmpty) {
  struct Case {
    const char* timeWave;
    bool noTimeWave;
  };
  for (const Case c : {Case{"raw1_lapse", false}, Case{"raw1_lapse", true}, Case{nullptr, false}}) {
    SeqIgorStandIn s;
    IgorPlot p;
    p.units = 1;
    p.points = kIgorMaxPoints;
    p.setYRange(0, 100);
    EXPECT_EQ(p.exportToIgor(0, p.points - 1, "raw1", c.timeWave, nullptr, 0.1f, true, c.noTimeWave, false, false,
                             true),
              266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Data points must be less than 20000000 for Igor"));
    EXPECT_TRUE(s.waves.empty()) << s.names().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(s.scripts().isEmpty()) << s.scripts().join(QLatin1Char(';')).toStdString();
  }
}
