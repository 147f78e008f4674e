// A plot sent to R: the statements in their order with a stand-in for R (names, colours, which
// units, mean and spread), and the vectors as they arrive in a real R.

#include "sequence/plots/SeqPlotBase.h"
#include "tests/sequence/plots/switchSeqPlot.h"

#include "plot/AppControl.h"
#include "core/appleScript.h"
#include "tests/support/privateTmpDir.h"
#include "core/textFormat.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

// Three points 0.5 s apart.
class RPlot : public SwitchSeqPlot {
 public:
  RPlot() { step = 0.5; }
};

// Stands in for R: the statements, and the doubles the data file held at each readBin.
class SeqPlotStandInR {
 public:
  PrivateTmpDir tmp;
  QStringList statements;
  std::vector<std::vector<double>> vectors;
  QString failOn;
  SeqPlotStandInR() {
    registerAppleScriptHandler(QStringLiteral("R"), [this](const QString& src) -> std::optional<AppleScriptReply> {
      const int a = src.indexOf(QStringLiteral("cmd \""));
      const int b = src.lastIndexOf(QStringLiteral("\"\rend tell"));
      const QString stmt = src.mid(a + 5, b - a - 5);
      statements << stmt;
      if (stmt.contains(QStringLiteral("readBin"))) {
        QFile f(rDataFilePath());
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        std::vector<double> v(size_t(bytes.size()) / sizeof(double));
        std::memcpy(v.data(), bytes.constData(), v.size() * sizeof(double));
        vectors.push_back(v);
      }
      if (!failOn.isEmpty() && stmt.contains(failOn)) return AppleScriptReply::text(QStringLiteral("Error: no"));
      return AppleScriptReply::text(QString());
    });
  }
  ~SeqPlotStandInR() { registerAppleScriptHandler(QStringLiteral("R"), {}); }
  QStringList names() const {
    QStringList out;
    for (const QString& s : statements)
      if (s.contains(QStringLiteral("readBin"))) out << s.section(QLatin1Char(' '), 0, 0);
    return out;
  }
  QStringList drawing() const {
    QStringList out;
    for (const QString& s : statements)
      if (s.startsWith(QStringLiteral("lines(")) || s.startsWith(QStringLiteral("points(")) ||
          s.startsWith(QStringLiteral("arrows(")))
        out << s;
    return out;
  }
};

}  // namespace

TEST(SeqPlotR, variablesByUnitCountDataSetAndSwitches) {
  const QString b = makeIdentifierNS(QStringLiteral("cell1 plot"));
  auto names = [&](std::initializer_list<const char*> suffixes) {
    QStringList out;
    for (const char* s : suffixes) out << b + QString::fromUtf8(s);
    return out;
  };
  struct Case {
    const char* what;
    void (*set)(RPlot&);
    QStringList expected;
  };
  const Case cases[] = {
      {"three units", [](RPlot&) {}, names({"_lapse", "_1", "_2", "_3"})},
      {"one unit", [](RPlot& p) { p.units = 1; }, names({"_lapse", ""})},
      {"second data set", [](RPlot& p) { p.units = 2; p.second = true; }, names({"_lapse", "_1", "_2", "_1_back", "_2_back"})},
      {"hidden curves with the mean", [](RPlot& p) { p.hide = true; p.mean = true; }, names({"_lapse", "_mean"})},
      {"mean and spread", [](RPlot& p) { p.mean = true; p.spread = true; }, names({"_lapse", "_1", "_2", "_3", "_mean", "_std"})},
      {"spread without mean", [](RPlot& p) { p.spread = true; }, names({"_lapse", "_1", "_2", "_3"})},
      {"only active, none active", [](RPlot& p) { p.onlyActive = true; }, names({"_lapse", "_1", "_2", "_3"})},
      {"only active, unit 1", [](RPlot& p) { p.onlyActive = true; p.active = 1; }, names({"_lapse", "_2"})},
  };
  for (const Case& c : cases) {
    SeqPlotStandInR r;
    RPlot plot;
    c.set(plot);
    EXPECT_EQ(plot.exportToR(), 0) << c.what;
    EXPECT_EQ(r.names(), c.expected) << c.what;
  }
}

TEST(SeqPlotR, frameTimesCurvesAndColoursInOrder) {
  SeqPlotStandInR r;
  RPlot plot;
  plot.units = 1;
  plot.setTimeRangeEnd(1.0);
  plot.setYRange(100, 0);  // flipped: the limits still go low to high
  ASSERT_EQ(plot.exportToR(), 0);
  const QString b = makeIdentifierNS(QStringLiteral("cell1 plot"));
  ASSERT_EQ(r.statements.size(), 8);  // frame, two transfers of three, one line
  EXPECT_EQ(r.statements[0], QStringLiteral("plot(0,0,type=\\\"n\\\", ylim = c(0.000000, 100.000000), "
                                            "xlim=c(0.000000,1.000000),xlab=\\\"\\\",ylab=\\\"\\\")"));
  EXPECT_EQ(r.statements[1], QStringLiteral("to.read = file(\\\"%1\\\", \\\"rb\\\")").arg(rDataFilePath()));
  EXPECT_EQ(r.statements[2], QStringLiteral("%1_lapse = readBin(to.read, double(), n=3)").arg(b));
  EXPECT_EQ(r.statements[3], QStringLiteral("close(to.read)"));
  EXPECT_EQ(r.drawing(), QStringList{QStringLiteral("lines(%1_lapse,%1,col=rgb(0.94,0.00,0.00,1.00))").arg(b)});
  ASSERT_EQ(r.vectors.size(), 2u);
  EXPECT_EQ(r.vectors[0], (std::vector<double>{0, 0.5, 1.0}));
  EXPECT_EQ(r.vectors[1], (std::vector<double>{0, 1, 2}));
}

// The x limits are in the plot's time unit: the times go in that unit too, or a plot shown in
// milliseconds would draw its curves in the first thousandth of the frame.
TEST(SeqPlotR, timesAndFrameShareThePlotsTimeUnit) {
  class MillisecondRPlot : public RPlot {
   public:
    int timeUnit() const override { return -1; }
  };
  SeqPlotStandInR r;
  MillisecondRPlot plot;
  plot.units = 1;
  plot.setTimeRangeEnd(1.0);
  ASSERT_EQ(plot.exportToR(), 0);
  ASSERT_FALSE(r.statements.isEmpty());
  EXPECT_TRUE(r.statements[0].contains(QStringLiteral("xlim=c(0.000000,1000.000000)")))
      << r.statements[0].toStdString();
  ASSERT_EQ(r.vectors.size(), 2u);
  EXPECT_EQ(r.vectors[0], (std::vector<double>{0, 500, 1000}));
}

TEST(SeqPlotR, meanAndSpreadLeaveTheBackgroundUnitOut) {
  SeqPlotStandInR r;
  RPlot plot;
  plot.background = true;
  plot.mean = plot.spread = true;
  plot.hide = true;
  ASSERT_EQ(plot.exportToR(), 0);
  ASSERT_EQ(r.vectors.size(), 3u);
  // Units 0 and 1 only: 0 + i and 10 + i.
  EXPECT_EQ(r.vectors[1], (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(r.vectors[2], (std::vector<double>{5, 5, 5}));
  const QString b = makeIdentifierNS(QStringLiteral("cell1 plot"));
  EXPECT_EQ(r.drawing(),
            (QStringList{QStringLiteral("points(%1_lapse,%1_mean,cex=1,pch=1,col=rgb(0.00,0.00,0.00,1.00))").arg(b),
                         QStringLiteral("arrows(%1_lapse,%1_mean-%1_std,%1_lapse,%1_mean+%1_std, length=0,"
                                        "col=rgb(0.00,0.00,0.00,1.00))").arg(b)}));
}

// Units that all hold the same value have a spread of 0. Summed in double precision, the sum of
// squares less the squared sum comes out a little below 0 for 17 units of 3.7953384, and its
// square root would hand R a standard deviation of NaN, whose error bars R cannot draw.
TEST(SeqPlotR, RegressionEqualValuesHaveASpreadOfZeroNotNaN) {
  class EqualRPlot : public RPlot {
   public:
    float value(int32_t, int64_t, int) const override { return 3.7953384f; }
  };
  SeqPlotStandInR r;
  EqualRPlot plot;
  plot.units = 17;
  plot.mean = plot.spread = true;
  plot.hide = true;
  ASSERT_EQ(plot.exportToR(), 0);
  const QString b = makeIdentifierNS(QStringLiteral("cell1 plot"));
  ASSERT_EQ(r.names(),
            (QStringList{b + QStringLiteral("_lapse"), b + QStringLiteral("_mean"), b + QStringLiteral("_std")}));
  EXPECT_EQ(r.vectors[1], (std::vector<double>(3, double(3.7953384f))));
  EXPECT_EQ(r.vectors[2], (std::vector<double>(3, 0.0)));
}

TEST(SeqPlotR, aFailedUnitTransferEndsTheExportWithItsStatus) {
  SeqPlotStandInR r;
  RPlot plot;
  const QString b = makeIdentifierNS(QStringLiteral("cell1 plot"));
  r.failOn = b + QStringLiteral("_2 = readBin");
  EXPECT_EQ(plot.exportToR(), 266);
  EXPECT_FALSE(r.names().contains(b + QStringLiteral("_3")));
  // The first unit was sent and drawn before.
  EXPECT_EQ(r.drawing().size(), 1);
}

// A plot without a title (a file plot) shown under its window's title.
class UntitledRPlot : public RPlot {
 public:
  QString shown;
  UntitledRPlot() { name.clear(); }
  QString windowTitle() const override { return shown; }
};

// A file plot has no title, and its export sent R "_lapse" and " = readBin(...)": an untitled
// plot takes its window's title, and "plot_" when that gives no name either.
TEST(SeqPlotR, anUntitledPlotIsNamedAfterItsWindow) {
  const struct {
    const char* shown;
    const char* base;
  } cases[] = {{"cell1 filePlot", "cell1_filePlot_"}, {" filePlot", "filePlot_"}, {"", "plot_"}, {"2 x", "a2_x_"},
               {"cell+TTX filePlot", "cell_TTX_filePlot_"}};
  for (const auto& c : cases) {
    SeqPlotStandInR r;
    UntitledRPlot plot;
    plot.units = 1;
    plot.shown = QString::fromUtf8(c.shown);
    EXPECT_EQ(plot.exportToR(), 0) << c.shown;
    const QString b = QString::fromUtf8(c.base);
    EXPECT_EQ(r.names(), QStringList({b + QStringLiteral("_lapse"), b})) << c.shown;
  }
}

// With R installed, an untitled plot's vectors arrive under names R takes.
TEST(SeqPlotRWithR, anUntitledPlotArrivesInR) {
  ASSERT_TRUE(rIsAvailable()) << "R (r-base-core, in scripts/debian-packages.txt) is not installed";
  PrivateTmpDir tmp;
  registerAppleScriptHandler(QStringLiteral("R"), {});
  UntitledRPlot plot;
  plot.units = 1;
  plot.shown = QStringLiteral("cell1 filePlot");
  ASSERT_EQ(plot.exportToR(), 0) << currentErrorText().toStdString();
  Rscript r;
  EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(cell1_filePlot__lapse, c(0, 0.5, 1))))")), 0)
      << currentErrorText().toStdString();
  EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(cell1_filePlot_, c(0, 1, 2))))")), 0)
      << currentErrorText().toStdString();
  registerAppleScriptHandler(QStringLiteral("R"), {});
}

// With R installed, the vectors really arrive there.
TEST(SeqPlotRWithR, vectorsArriveInR) {
  if (!rIsAvailable()) GTEST_SKIP() << "R (r-base-core) is not installed";
  PrivateTmpDir tmp;
  registerAppleScriptHandler(QStringLiteral("R"), {});
  RPlot plot;
  plot.units = 2;
  plot.mean = plot.spread = true;
  ASSERT_EQ(plot.exportToR(), 0) << currentErrorText().toStdString();
  Rscript r;
  const QString b = makeIdentifierNS(QStringLiteral("cell1 plot"));
  const QString checks[] = {
      QStringLiteral("stopifnot(isTRUE(all.equal(%1_lapse, c(0, 0.5, 1))))"),
      QStringLiteral("stopifnot(isTRUE(all.equal(%1_2, c(10, 11, 12))))"),
      QStringLiteral("stopifnot(isTRUE(all.equal(%1_mean, c(5, 6, 7))))"),
      // R's sd is the sample form; the plot's spread is the population one.
      QStringLiteral("stopifnot(isTRUE(all.equal(%1_std, sqrt(1/2) * apply(rbind(%1_1, %1_2), 2, sd))))"),
  };
  for (const QString& c : checks) EXPECT_EQ(sendRStatement(r, c.arg(b)), 0) << c.toStdString() << currentErrorText().toStdString();
}
