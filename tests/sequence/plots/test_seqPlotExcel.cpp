// The time courses of a plot as a worksheet: cells read back by openpyxl, the chart from the
// workbook's chart part.

#include "scripting/spreadsheet.h"
#include "sequence/plots/SeqPlotExcel.h"
#include "tests/sequence/plots/switchSeqPlot.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace {

// The same plot in milliseconds: frame times stay in seconds.
class MsecPlot : public SwitchSeqPlot {
 public:
  int timeUnit() const override { return -1; }
};

// Every sheet as "== name" and its rows (repr of the values), then each chart part.
const char* const kExcelDump = R"PY(
import sys, zipfile, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
for ws in book.worksheets:
    print("== " + ws.title)
    for r in ws.iter_rows(values_only=True):
        print(repr(r))
with zipfile.ZipFile(sys.argv[1]) as z:
    for n in sorted(n for n in z.namelist() if n.startswith("xl/charts/chart")):
        print("CHART " + z.read(n).decode("utf-8").replace("\n", " "))
)PY";

QStringList dumpOf(const SpreadsheetWorkbook& book)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.xlsx"));
    EXPECT_EQ(book.write(path), 0);
    const QString out = pypeer::run(QString::fromUtf8(kExcelDump), {path});
    EXPECT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    return out.trimmed().split(QLatin1Char('\n'));
}

TEST(SeqPlotExcel, LapseRoisMeanStdAndTheirChart)
{
    MsecPlot plot;
    plot.units = 3;
    plot.points = 4;
    plot.step = 2.5;
    plot.ignored = {0, 0, 1, 0};  // the third frame is skipped
    plot.setYRange(-5, 40);
    plot.setTimeRangeStart(0.5);
    plot.setTimeRangeEnd(7.5);
    SpreadsheetWorkbook book;
    ExcelTimeCourseOptions o;
    o.mean = o.stdev = true;
    ASSERT_EQ(excelExportTimeCourses(plot, book, {0, 3}, QStringLiteral("cell1"), QStringLiteral("cell1_lapse"),
                                     QStringLiteral("F1"), true, 0, 0, 1.0, o),
              0);
    const QStringList lines = dumpOf(book);
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("== cell1"));
    EXPECT_EQ(lines[1], QStringLiteral("('cell1_lapse', 'roi 1', 'roi 2', 'roi 3', 'cell1 mean', 'cell1 std')"));
    // A frame time of 2.5 s in milliseconds is 2500 in the lapse column (it once read 2.5, the
    // seconds scaled by 0.001 once more); unit k holds 10 k + i; the mean of 10 k + i over
    // k = 0..2 is 10 + i, its spread sqrt(200/3).
    const double sd = std::sqrt(200.0 / 3);
    const QString rows[3] = {QStringLiteral("(0, 0, 10, 20, 10, "), QStringLiteral("(2500, 1, 11, 21, 11, "),
                             QStringLiteral("(7500, 3, 13, 23, 13, ")};
    for (int r = 0; r < 3; ++r) {
        const QString& line = lines[r + 2];
        ASSERT_TRUE(line.startsWith(rows[r])) << line.toStdString();
        EXPECT_NEAR(line.mid(rows[r].size()).chopped(1).toDouble(), sd, 1e-12) << line.toStdString();
    }
    const QStringList charts = lines.filter(QStringLiteral("CHART "));
    ASSERT_EQ(charts.size(), 1);
    const QString& xml = charts[0];
    EXPECT_EQ(xml.count(QStringLiteral("<c:ser>")), 4) << "three ROIs and the mean";
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:f>cell1!$A$2:$A$4</c:f>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:f>cell1!$D$2:$D$4</c:f>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:f>cell1!$E$2:$E$4</c:f>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("$F$2"))) << "the spread has no series";
    EXPECT_TRUE(xml.contains(QStringLiteral("<a:t>msec</a:t>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<a:t>F1</a:t>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:min val=\"-5\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:max val=\"40\"/>")));
    // The x-axis limits are the plot's x range in the unit (not scaled by the unit once more):
    // its seconds in milliseconds.
    const auto [t0, t1] = plot.timeRange();
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:min val=\"%1\"/>").arg(t0 * 1000, 0, 'g', 15))) << t0;
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:max val=\"%1\"/>").arg(t1 * 1000, 0, 'g', 15))) << t1;
    EXPECT_TRUE(xml.contains(QStringLiteral("<a:srgbClr val=\"F00000\"/>"))) << "the ROIs' red";
}

TEST(SeqPlotExcel, RangesWithoutPointsAndSheetsWithoutAChart)
{
    SwitchSeqPlot plot;
    plot.points = 3;
    SpreadsheetWorkbook book;
    const ExcelTimeCourseOptions none;
    plot.ignored = {1, 1, 1};
    EXPECT_EQ(excelExportTimeCourses(plot, book, {0, 2}, QStringLiteral("a"), QStringLiteral("a_lapse"), QString(), true,
                                     0, 0, 1.0, none),
              256);
    EXPECT_EQ(excelExportTimeCourses(plot, book, {2, 1}, QStringLiteral("a"), QString(), QString(), true, 0, 0, 1.0, none),
              256);
    EXPECT_EQ(book.sheetCount(), 0) << "nothing started";
    plot.ignored.clear();
    // Without a lapse title: no chart, the ROIs from column A, the last ROI left out.
    ASSERT_EQ(excelExportTimeCourses(plot, book, {0, 2}, QStringLiteral("b"), QString(), QString(), false, 0, 0, 1.0, none),
              0);
    // Single ROIs left out and no mean: the lapse column alone, the empty chart left out.
    ExcelTimeCourseOptions hide;
    hide.leaveOutSingleRois = true;
    ASSERT_EQ(excelExportTimeCourses(plot, book, {0, 2}, QStringLiteral("c"), QStringLiteral("c_lapse"), QString(), true,
                                     0, 0, 1.0, hide),
              0);
    const QStringList lines = dumpOf(book);
    EXPECT_EQ(lines, (QStringList{"== b", "('roi 1', 'roi 2')", "(0, 10)", "(1, 11)", "(2, 12)", "== c",
                                  "('c_lapse',)", "(0,)", "(1,)", "(2,)"}));   // the seconds as they are
}

// The mean's series: black markers (black was once written as no colour at all) and the line
// colour of the last ROI series before it.
TEST(SeqPlotExcel, MeanSeriesHasBlackMarkersAndTheLastRoiLineColour)
{
    SwitchSeqPlot plot;
    plot.units = 2;
    plot.secondColour = RGBColor{0x12ff, 0x3400, 0x5601};  // the high bytes: 123456
    SpreadsheetWorkbook book;
    ExcelTimeCourseOptions o;
    o.mean = true;
    ASSERT_EQ(excelExportTimeCourses(plot, book, {0, 2}, QStringLiteral("m"), QStringLiteral("m_lapse"), QString(), true,
                                     0, 0, 1.0, o),
              0);
    const QStringList charts = dumpOf(book).filter(QStringLiteral("CHART "));
    ASSERT_EQ(charts.size(), 1);
    const QStringList series = charts[0].split(QStringLiteral("<c:ser>")).mid(1);
    ASSERT_EQ(series.size(), 3) << "two ROIs and the mean";
    const QString& mean = series[2];
    ASSERT_TRUE(mean.contains(QStringLiteral("<c:v>m mean</c:v>"))) << mean.toStdString();
    const qsizetype marker = mean.indexOf(QStringLiteral("<c:marker>"));
    ASSERT_GE(marker, 0) << mean.toStdString();
    const QString line = mean.left(marker), markers = mean.mid(marker);
    EXPECT_TRUE(line.contains(QStringLiteral("<a:srgbClr val=\"123456\"/>"))) << line.toStdString();
    EXPECT_EQ(markers.count(QStringLiteral("<a:srgbClr val=\"000000\"/>")), 2) << markers.toStdString();
}

} // namespace

// The title, frame range and last-ROI rule of each plot's sheet in the image's whole export.
TEST(SeqPlotExcelImageSheets, TitlesRangesAndLastRoiByPlace)
{
    ExcelImagePlotInput base;
    base.plotRange = {0, 19};
    base.unit = QStringLiteral("nM");
    base.ratioLabel = QStringLiteral("ratio:F/Fbase");
    base.frames = 20;
    const struct {
        int place;
        bool minus;
        uint16_t flags;
        bool firstF2;
        int lastF2;
        int64_t channels;
        const char* title;
        int64_t first, last;
        bool keep;
    } cases[] = {
        {0, false, 0, false, 0, 1, "F1", 0, 19, true},
        {1, true, 0x1F, true, 1, 1, "F2", 0, 19, true},     // raw plots keep their own range
        {4, false, 0, false, 0, 2, "F3", 0, 19, true},
        {6, false, 0, false, 0, 2, "F4", 0, 19, true},
        {2, false, 0, false, 0, 1, "ratio F-1 [ratio:F/Fbase[nM]]", 0, 19, true},
        {3, true, 0, false, 0, 1, "ratio F2 [-ratio:F/Fbase[nM]]", 0, 19, true},
        {5, true, 0, false, 0, 1, "ratio F3 [[F/Fbase][nM]]", 0, 19, true},   // no sign prefix
        {7, false, 0, false, 0, 1, "ratio F4 [[F/Fbase][nM]]", 0, 19, true},
        {8, true, 0, false, 0, 1, "ratio F-1 [F3/F4[nM]]", 0, 19, true},
        // Leading extra frames: dark (bit 0) and extra planes (bits 2-4); bit 1 drops the last ROI.
        {2, false, 0x01 | 0x04 | 0x10, false, 0, 2, "ratio F-1 [ratio:F/Fbase[nM]]", 3, 19, true},
        {2, false, 0x02, false, 0, 2, "ratio F-1 [ratio:F/Fbase[nM]]", 0, 19, false},
        // A one-channel image whose first and last frames are F2.
        {3, false, 0x01, true, 1, 1, "ratio F2 [ratio:F/Fbase[nM]]", 2, 18, true},
        {3, false, 0x01, true, 1, 2, "ratio F2 [ratio:F/Fbase[nM]]", 1, 19, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ExcelImagePlotInput in = base;
        in.place = c.place;
        in.minusDisp = c.minus;
        in.frameLayoutFlags = c.flags;
        in.firstF2 = c.firstF2;
        in.lastF2 = c.lastF2;
        in.channels = c.channels;
        const ExcelImagePlotSheet got = excelImagePlotSheet(in);
        EXPECT_EQ(got.title, QString::fromUtf8(c.title));
        EXPECT_EQ(got.range.first, c.first);
        EXPECT_EQ(got.range.second, c.last);
        EXPECT_EQ(got.keepLastRoi, c.keep);
    }
    ExcelImagePlotInput noUnit = base;
    noUnit.place = 2;
    noUnit.unit.clear();
    EXPECT_EQ(excelImagePlotSheet(noUnit).title, "ratio F-1 [ratio:F/Fbase]");
}
