// A plot handed to Igor Pro, with a stand-in for Igor: the waves it loads (read back from the
// wave files, and by python-igor), and the command texts as golden strings: one Display
// command, the split into AppendToGraph commands when the list runs long, colours, mean with
// error bars, current time, and the cases that send nothing.

#include "SeqPlotBase.h"
#include "switchSeqPlot.h"

#include "IgorWave.h"
#include "igorStandIn.h"
#include "pythonPeer.h"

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
                "Display raw1_1,raw1_2,raw1_3 vs raw1_lapse as \\\"raw1\\\";DoWindow/C raw1; Label bottom \\\"[sec]\\\";"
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
  EXPECT_TRUE(c[0].endsWith(QStringLiteral(" vs raw1_lapse as \\\"raw1\\\""))) << c[0].toStdString();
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
  EXPECT_TRUE(all.startsWith(QStringLiteral("Display raw1_1,raw1_2,raw1_1bk,raw1_2bk,raw1_mean vs raw1_lapse as \\\"cell\\\";"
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
    EXPECT_TRUE(s.scripts()[0].startsWith(QStringLiteral("Display raw1_1 as \\\"raw1\\\";")));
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
