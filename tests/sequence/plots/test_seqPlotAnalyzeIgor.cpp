// The fitted curves of an analysis in Igor Pro, with a stand-in for Igor: the fit waves over the
// fit range, the text box of time constants with a failed unit, line fits without a box, the
// background unit left out, the rectangle in the display unit, a box too long for one command, and
// the time constants of a plot that counts frames.

#include "sequence/plots/SeqPlotAnalyze.h"

#include "tests/ephys/formats/fakeIgor.h"
#include "ephys/formats/IgorWave.h"
#include "ephys/formats/adTimeUnits.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "tests/sequence/plots/switchSeqPlot.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using FitWave = LoadedIgorWave;

struct FitIgor {
  FakeIgor igor;
  HostGuard guard{&igor};
  std::vector<FitWave> waves;
  FitIgor() {
    igor.onLoad = [this](const QString& path) {
      FitWave w;
      if (!readLoadedIgorWave(path, &w)) return;
      waves.push_back(w);
    };
  }
  QString script() const {
    QStringList out;
    for (const QString& c : igor.commands)
      if (!c.startsWith(QStringLiteral("LoadWave"))) out << c;
    return out.join(QLatin1Char(';'));
  }
};

SeqPlotAnalyzeResult fitResult(bool ok, float k0, float k1, float k2) {
  SeqPlotAnalyzeResult r;
  r.fitOK = ok;
  r.fitParams[0] = k0;
  r.fitParams[1] = k1;
  r.fitParams[2] = k2;
  return r;
}

}  // namespace

TEST(SeqPlotAnalyzeIgor, singleExponentialsWithAFailedUnit) {
  FitIgor s;
  SwitchSeqPlot p;
  p.points = 20;
  p.secondColour = RGBColor{0, 65535, 0};
  SeqPlotAnalyzeParam param;
  param.fitOn = true;
  param.fitKind = 1;
  const std::vector<SeqPlotAnalyzeResult> r = {fitResult(true, 1, 2, -0.5f), fitResult(false, 0, 0, 0),
                                               fitResult(true, 0, 1, -0.25f)};
  ASSERT_EQ(exportFitsToIgor(p, param, r, 2, 11, "raw1"), 0);
  ASSERT_EQ(s.waves.size(), 2u);
  EXPECT_EQ(s.waves[0].name, QStringLiteral("fit_raw1_1"));
  EXPECT_EQ(s.waves[1].name, QStringLiteral("fit_raw1_3"));
  // Over 2 s .. 12 s in 200 steps of 0.05 s: k0 + k1 exp(k2 t).
  EXPECT_EQ(s.waves[0].values.size(), 200u);
  EXPECT_DOUBLE_EQ(s.waves[0].header.xOffset, 2);
  EXPECT_DOUBLE_EQ(s.waves[0].header.xDelta, 0.05);
  EXPECT_NEAR(s.waves[0].values[0], 1 + 2 * std::exp(-1.0), 1e-5);
  EXPECT_NEAR(s.waves[0].values[100], 1 + 2 * std::exp(-0.5 * 7), 1e-5);
  EXPECT_EQ(s.script(),
            QStringLiteral("AppendToGraph fit_raw1_1;ModifyGraph rgb(fit_raw1_1)=(61440,0,0),lstyle(fit_raw1_1)=3;"
                           "AppendToGraph fit_raw1_3;ModifyGraph rgb(fit_raw1_3)=(61440,0,0),lstyle(fit_raw1_3)=3;"
                           "Textbox/F=0/A=RB/X=0.96/Y=18.52 \"\\Z08tau[msec]:"
                           "\\n\\K(61440,0,0)1: 2000.0\\n\\K(0,65535,0)2: fit failed\\n\\K(61440,0,0)3: 4000.0\";"
                           "SetDrawLayer UserBack;SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(61440,61440,16384),"
                           "linethick=0,fillpat=4;drawRect 2,1,12,0"));
}

TEST(SeqPlotAnalyzeIgor, millisecondsLinesAndTheBackgroundUnit) {
  {
    // Shown in ms, points 0.5 s apart, fit range 2 .. 4 s: the rectangle in ms, values 12.5 ms apart.
    FitIgor s;
    struct MsPlot : SwitchSeqPlot {
      int timeUnit() const override { return -1; }
    } ms;
    ms.points = 20;
    ms.step = 0.5;
    ms.units = 1;
    SeqPlotAnalyzeParam param;
    param.fitOn = true;
    param.fitKind = 1;
    ASSERT_EQ(exportFitsToIgor(ms, param, {fitResult(true, 0, 1, -0.01f)}, 4, 8, "raw1"), 0);
    ASSERT_EQ(s.waves.size(), 1u);
    EXPECT_DOUBLE_EQ(s.waves[0].header.xDelta, 12.5);
    EXPECT_DOUBLE_EQ(s.waves[0].header.xOffset, 2000);
    EXPECT_NEAR(s.waves[0].values[1], std::exp(-0.01 * 2012.5), 1e-9);
    EXPECT_TRUE(s.script().contains(QStringLiteral("1: 100.0\"")));
    EXPECT_TRUE(s.script().endsWith(QStringLiteral("drawRect 2e+03,1,4.5e+03,0"))) << s.script().toStdString();
  }
  {
    // Line fits: no text box; a failed unit is skipped silently; the background unit is left out.
    FitIgor s;
    SwitchSeqPlot p;
    p.points = 20;
    p.units = 3;
    p.background = true;
    SeqPlotAnalyzeParam param;
    param.fitOn = true;
    param.fitKind = 3;
    SeqPlotAnalyzeResult line = fitResult(true, 1, 0.5f, 0);
    ASSERT_EQ(exportFitsToIgor(p, param, {fitResult(false, 0, 0, 0), line, line}, 0, 9, "raw1"), 0);
    ASSERT_EQ(s.waves.size(), 1u);
    EXPECT_EQ(s.waves[0].name, QStringLiteral("fit_raw1_2"));
    EXPECT_NEAR(s.waves[0].values[0], 1, 1e-6);
    EXPECT_NEAR(s.waves[0].values[100], 1 + 0.5 * 5, 1e-5);
    EXPECT_FALSE(s.script().contains(QStringLiteral("Textbox")));
  }
  {
    // Fits off, or no results: nothing is sent.
    FitIgor s;
    SwitchSeqPlot p;
    SeqPlotAnalyzeParam param;
    EXPECT_EQ(exportFitsToIgor(p, param, {fitResult(true, 0, 1, -1)}, 0, 1, "raw1"), 0);
    param.fitOn = true;
    EXPECT_EQ(exportFitsToIgor(p, param, {}, 0, 1, "raw1"), 0);
    EXPECT_TRUE(s.igor.commands.isEmpty());
  }
}

// Sixteen units of single-exponential fits: their text box runs past the 400-character command
// buffer. Every unit's curve is still appended, the box still lists every unit (the lines beyond
// the first command go on in AppendText commands, each a new line of the box), no command reaches
// the buffer's size, and the fit range is drawn last.
TEST(SeqPlotAnalyzeIgor, aTextBoxOfManyUnitsGoesOnInAppendText) {
  FitIgor s;
  SwitchSeqPlot p;
  p.points = 20;
  p.units = 16;
  p.secondColour = RGBColor{0, 65535, 0};
  SeqPlotAnalyzeParam param;
  param.fitOn = true;
  param.fitKind = 1;
  std::vector<SeqPlotAnalyzeResult> r;
  for (int k = 0; k < 16; ++k) r.push_back(fitResult(true, 1, 2, -1.0f / float(k + 1)));
  ASSERT_EQ(exportFitsToIgor(p, param, r, 2, 11, "raw1"), 0);
  ASSERT_EQ(s.waves.size(), 16u);
  for (const QString& c : s.igor.commands) EXPECT_LT(c.size(), 399) << c.toStdString();

  const QStringList commands = s.script().split(QLatin1Char(';'));
  QStringList appended, box;
  for (const QString& c : commands) {
    if (c.startsWith(QStringLiteral("AppendToGraph "))) appended << c.mid(14);
    if (c.startsWith(QStringLiteral("Textbox")) || c.startsWith(QStringLiteral("AppendText"))) box << c;
  }
  QStringList wantAppended;
  for (int k = 1; k <= 16; ++k) wantAppended << QStringLiteral("fit_raw1_%1").arg(k);
  EXPECT_EQ(appended, wantAppended);

  // The box's lines as Igor Pro puts them together: the Textbox command's text split at its "\n"
  // escapes, then one line a following AppendText.
  ASSERT_FALSE(box.isEmpty());
  ASSERT_TRUE(box[0].startsWith(QStringLiteral("Textbox/F=0/A=RB/X=0.96/Y=18.52 \"\\Z08tau[msec]:")));
  QStringList lines = box[0].mid(box[0].indexOf('"') + 1).chopped(1).split(QStringLiteral("\\n"));
  for (qsizetype i = 1; i < box.size(); ++i) {
    ASSERT_TRUE(box[i].startsWith(QStringLiteral("AppendText \""))) << box[i].toStdString();
    lines << box[i].mid(12).chopped(1);
  }
  QStringList want{QStringLiteral("\\Z08tau[msec]:")};
  for (int k = 1; k <= 16; ++k)
    want << QStringLiteral("\\K(%1)%2: %3").arg(k == 2 ? "0,65535,0" : "61440,0,0").arg(k).arg(1000.0 * k, 0, 'f', 1);
  EXPECT_EQ(lines, want);
  EXPECT_EQ(commands.last(), QStringLiteral("drawRect 2,1,12,0"));
}

// A plot that counts frames (an image whose frames have no times) fits per frame: the text box
// gives the time constants in frames under "tau[frame]", not a thousand times them as
// milliseconds, and the waves and the fit range count frames too.
TEST(SeqPlotAnalyzeIgor, framesWithoutTimesGiveTheTimeConstantsInFrames) {
  FitIgor s;
  struct FramePlot : SwitchSeqPlot {
    int timeUnit() const override { return kAdTimeUnitFrames; }
  } frames;
  frames.points = 20;
  frames.units = 2;
  SeqPlotAnalyzeParam param;
  param.fitOn = true;
  param.fitKind = 2;
  SeqPlotAnalyzeResult r = fitResult(true, 5, 100, -0.25f);
  r.fitParams[3] = 50;
  r.fitParams[4] = -0.5f;
  ASSERT_EQ(exportFitsToIgor(frames, param, {r, fitResult(false, 0, 0, 0)}, 2, 11, "raw1"), 0);
  ASSERT_EQ(s.waves.size(), 1u);
  EXPECT_DOUBLE_EQ(s.waves[0].header.xOffset, 2);
  EXPECT_DOUBLE_EQ(s.waves[0].header.xDelta, 0.05);
  EXPECT_STREQ(s.waves[0].header.xUnits, "frame");
  EXPECT_NEAR(s.waves[0].values[20], 5 + 100 * std::exp(-0.25 * 3) + 50 * std::exp(-0.5 * 3), 1e-4);
  EXPECT_TRUE(s.script().contains(QStringLiteral(
      "Textbox/F=0/A=RB/X=0.96/Y=18.52 \"\\Z08tau[frame]:\\n\\K(61440,0,0)1: 4.0 2.0\\n\\K(61440,0,0)2: fit failed\";")))
      << s.script().toStdString();
  EXPECT_TRUE(s.script().endsWith(QStringLiteral("drawRect 2,1,12,0"))) << s.script().toStdString();
}

// A fit made while the plot showed seconds, the plot then switched to another unit in its Time
// Unit submenu: the fit's parameters stay those of seconds, so its curve and its time constants
// are those of seconds, while the waves and the fit range lie in the unit now shown, over the
// traces. The curve and the constants were computed as if the fit had been made in the new unit:
// a decay of 2 s came out 2.0 ms in milliseconds (and 0.03 min as if it were 2 min).
TEST(SeqPlotAnalyzeIgor, aFitKeepsTheTimeUnitItWasMadeIn) {
  struct Case {
    int shownUnit;        // the plot's unit at the export
    double factor;        // seconds to it
    const char* rectEnd;  // the fit range's rectangle in it
  };
  const Case cases[] = {{-1, 1000.0, "drawRect 2e+03,1,1.2e+04,0"}, {1, 1.0 / 60, "drawRect 0.0333,1,0.2,0"}};
  for (const Case& c : cases) {
    FitIgor s;
    struct UnitPlot : SwitchSeqPlot {
      int unit = 0;
      int timeUnit() const override { return unit; }
    } p;
    p.points = 20;
    p.units = 1;
    p.unit = c.shownUnit;
    SeqPlotAnalyzeParam param;
    param.fitOn = true;
    param.fitKind = 2;
    // Fitted in seconds: 1 + 2 exp(-t / 2 s) + 3 exp(-t / 0.5 s).
    SeqPlotAnalyzeResult r = fitResult(true, 1, 2, -0.5f);
    r.fitParams[3] = 3;
    r.fitParams[4] = -2;
    ASSERT_EQ(exportFitsToIgor(p, param, {r}, 2, 11, "raw1", 0), 0) << c.shownUnit;
    ASSERT_EQ(s.waves.size(), 1u);
    const FitWave& w = s.waves[0];
    EXPECT_NEAR(w.header.xOffset, 2 * c.factor, 1e-9) << c.shownUnit;
    EXPECT_NEAR(w.header.xDelta, 0.05 * c.factor, 1e-12) << c.shownUnit;
    for (size_t i : {size_t(0), size_t(77), size_t(199)}) {
      const double t = 2 + 0.05 * double(i);
      EXPECT_NEAR(w.values[i], 1 + 2 * std::exp(-t / 2) + 3 * std::exp(-t / 0.5), 1e-5) << c.shownUnit << " " << i;
    }
    EXPECT_TRUE(s.script().contains(QStringLiteral("\\Z08tau[msec]:\\n\\K(61440,0,0)1: 2000.0 500.0\";")))
        << s.script().toStdString();
    EXPECT_TRUE(s.script().endsWith(QString::fromLatin1(c.rectEnd))) << s.script().toStdString();
  }
}
