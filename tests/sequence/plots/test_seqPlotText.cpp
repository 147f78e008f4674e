// The text of a plot: the title with its filters, the table's headings and lines, and the
// export through a temporary file, read back by numpy.genfromtxt.

#include "sequence/plots/SeqPlotBase.h"

#include "tests/support/pythonPeer.h"
#include "tests/support/fileSizeCap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// Unit k at point i: 10 k + i (data set 1: + 0.5); 0.25 s per point.
class TextPlot : public SeqPlotBase {
 public:
  int64_t units = 2, points = 3, rangeFirst = 0;
  bool second = false, background = false, hide = false, mean = false, spread = false, equal = false;
  int unit = 0;
  QString marks;

  int64_t pointCount() const override { return points; }
  int64_t unitCount() const override { return units; }
  double timeOfPoint(int64_t i) const override { return 0.25 * double(i); }
  float value(int32_t k, int64_t i, int d) const override {
    // Equal units: a value whose squares over 17 units sum a hair below the square of their sum.
    if (equal) return 3.7953384f;
    return float(10 * k + i) + (d ? 0.5f : 0.0f);
  }
  std::pair<double, double> yDataExtent() override { return {0, 0}; }
  std::pair<int64_t, int64_t> pointRange() const override { return {rangeFirst, points - 1}; }
  bool hasSecondDataSet() const override { return second; }
  bool isUnitShown(int32_t k, int d) const override { return k >= 0 && k < units && (d == 0 || second); }
  bool hasBackgroundUnit() const override { return background; }
  bool hidesEachCurve() const override { return hide; }
  bool showsMean() const override { return mean; }
  bool showsSpread() const override { return spread; }
  int timeUnit() const override { return unit; }
  QString title() const override { return QStringLiteral("t"); }
  QString timeMarksText() const override { return marks; }
};

}  // namespace

TEST(SeqPlotText, tableHeadingsAndLines) {
  struct Case {
    const char* what;
    void (*set)(TextPlot&);
    bool allPoints, raw;
    const char* text;
  } cases[] = {
      {"two units", [](TextPlot&) {}, false, false,
       "lapse [sec]\tt 1\tt 2\n0.000000\t0.000000\t10.000000\n0.250000\t1.000000\t11.000000\n0.500000\t2.000000\t12.000000\n"},
      {"second data set, ms",
       [](TextPlot& p) {
         p.second = true;
         p.unit = -1;
         p.points = 1;
       },
       false, false, "lapse [msec]\tt 1[1]\tt 2[1]\tt 1[2]\tt 2[2]\n0.000000\t0.000000\t10.000000\t0.500000\t10.500000\n"},
      {"mean and stdev of the units but the background",
       [](TextPlot& p) {
         p.units = 3;
         p.background = true;
         p.mean = p.spread = true;
         p.points = 1;
         p.hide = true;
       },
       false, false, "lapse [sec]\tt mean\tt stdev\n0.000000\t5.000000\t5.000000\n"},
      {"only the background ROI",
       [](TextPlot& p) {
         p.units = 1;
         p.background = true;
         p.mean = p.spread = true;
         p.points = 1;
       },
       false, false, "lapse [sec]\tt 1\tt mean\tt stdev\n0.000000\t0.000000\t0.000000\t0.000000\n"},
      {"the range after leading frames",
       [](TextPlot& p) {
         p.rangeFirst = 2;
         p.units = 1;
         p.marks = QStringLiteral("time marks [sec]\n1.0\n");
       },
       false, false, "time marks [sec]\n1.0\nlapse [sec]\tt 1\n0.500000\t2.000000\n"},
      {"every point",
       [](TextPlot& p) {
         p.rangeFirst = 2;
         p.units = 1;
         p.unit = 9;
       },
       true, false, "lapse []\tt 1\n0.000000\t0.000000\n0.250000\t1.000000\n0.500000\t2.000000\n"},
      {"seventeen equal units: a spread of 0, not the root of a rounding below 0",
       [](TextPlot& p) {
         p.units = 17;
         p.equal = true;
         p.mean = p.spread = true;
         p.hide = true;
         p.points = 1;
       },
       false, false, "lapse [sec]\tt mean\tt stdev\n0.000000\t3.795338\t0.000000\n"},
  };
  for (const Case& c : cases) {
    TextPlot p;
    c.set(p);
    EXPECT_EQ(p.textTable(c.allPoints, c.raw).toStdString(), c.text) << c.what;
  }
}

TEST(SeqPlotText, filteredOrRawValues) {
  TextPlot p;
  p.units = 1;
  p.filter[0] = DigitalFilter{1, 2, {0, 0, 0, 0, 0}, 0};  // mean of two: 0, 0.5, 1.5
  EXPECT_EQ(p.textTable(false, false).toStdString(), "lapse [sec]\tt 1\n0.000000\t0.000000\n0.250000\t0.500000\n0.500000\t1.500000\n");
  EXPECT_EQ(p.textTable(false, true).toStdString(), "lapse [sec]\tt 1\n0.000000\t0.000000\n0.250000\t1.000000\n0.500000\t2.000000\n");
}

TEST(SeqPlotText, titleCarriesTheFiltersInUse) {
  TextPlot p;
  EXPECT_EQ(p.titleWithFilter().toStdString(), "t");
  p.filter[0] = DigitalFilter{7, 5, {0, 0, 0, 0, 0}, 0};
  p.filter[1] = DigitalFilter{1, 3, {0, 0, 0, 0, 0}, 0};
  EXPECT_EQ(p.titleWithFilter().toStdString(), "t [Median (5)]");  // no data set 1: one suffix
  p.second = true;
  EXPECT_EQ(p.titleWithFilter().toStdString(), "t [Median (5)] [Moving average (3)]");
}

TEST(SeqPlotText, exportReadsBackWithNumpy) {
  QV_REQUIRE_PYTHON_MODULES("numpy");
  TextPlot p;
  p.units = 3;
  p.points = 40;
  p.second = true;
  p.mean = p.spread = true;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plot.txt"));
  ASSERT_EQ(p.exportTextTable(path), 0);
  const QString out = pypeer::run(QStringLiteral("import sys, numpy as np\n"
                                                 "a = np.genfromtxt(sys.argv[1], delimiter='\\t', skip_header=1)\n"
                                                 "print(a.shape[0], a.shape[1])\n"
                                                 "print(' '.join(repr(float(v)) for v in a[7]))\n"),
                                  {path});
  const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << out.toStdString();
  EXPECT_EQ(lines[0].toStdString(), "40 11");  // time, 2 x (3 units, mean, stdev)
  const QStringList row = lines[1].split(' ');
  ASSERT_EQ(row.size(), 11);
  const double want[] = {1.75, 7, 17, 27, 17, 8.16496580927726, 7.5, 17.5, 27.5, 17.5, 8.16496580927726};
  for (int j = 0; j < 11; ++j) EXPECT_NEAR(row[j].toDouble(), want[j], 1e-6) << j;
}

TEST(SeqPlotText, exportReplacesTheFileWholeAndLeavesNoTemporary) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plot.txt"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(10000, 'x'));
  }
  TextPlot p;
  ASSERT_EQ(p.exportTextTable(path), 0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), p.textTable(false, false));  // nothing of the old file left
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("plot.txt")});
  // A target that cannot be written (a folder, a missing folder): 256, nothing else touched.
  EXPECT_EQ(p.exportTextTable(dir.path()), 256);
  EXPECT_EQ(p.exportTextTable(dir.filePath(QStringLiteral("missing/plot.txt"))), 256);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("plot.txt")});
}

// A full disk during the export was reported as done and left an empty table in place of the
// user's file. The cap stands in for the disk filling up.
TEST(SeqPlotText, exportCutShortByAFullDiskFailsAndKeepsThePreviousFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("plot.txt"));
  const QByteArray previous(16, 'x');
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(previous), previous.size());
  }
  TextPlot p;
  ASSERT_GT(p.textTable(false, false).toUtf8().size(), previous.size());
  statusT st = 0;
  {
    FileSizeCap cap(rlim_t(previous.size()));
    ASSERT_TRUE(cap.ok());
    st = p.exportTextTable(path);
  }
  EXPECT_EQ(st, 256);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), previous);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("plot.txt")});
}
