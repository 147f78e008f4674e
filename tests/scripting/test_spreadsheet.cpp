// The spreadsheet bridge: names and ranges, and workbooks read back by openpyxl, their charts
// from the chart parts of the file (openpyxl drops charts when it reads).

#include "core/qvStatus.h"
#include "scripting/spreadsheet.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Every sheet's cells as [column, row, "n" or "s", value], the sheet names, and the chart parts.
const char* const kReadWorkbook = R"PY(
import json, sys, zipfile, openpyxl
path = sys.argv[1]
book = openpyxl.load_workbook(path)
out = {"sheets": book.sheetnames, "cells": {}, "charts": []}
for ws in book.worksheets:
    cells = []
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            kind = "n" if isinstance(c.value, (int, float)) else "s"
            cells.append([c.column, c.row, kind, c.value])
    out["cells"][ws.title] = cells
with zipfile.ZipFile(path) as z:
    for name in sorted(n for n in z.namelist() if n.startswith("xl/charts/chart")):
        out["charts"].append(z.read(name).decode("utf-8"))
print(json.dumps(out))
)PY";

QJsonObject readBack(const QString& path)
{
    const QString out = pypeer::run(QString::fromUtf8(kReadWorkbook), {path});
    EXPECT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

// The cell at column and row of the sheet in the read-back cells, or an empty array.
QJsonArray cellAt(const QJsonObject& book, const QString& sheet, int column, int row)
{
    for (const QJsonValue& v : book.value(QStringLiteral("cells")).toObject().value(sheet).toArray()) {
        const QJsonArray c = v.toArray();
        if (c.at(0).toInt() == column && c.at(1).toInt() == row)
            return c;
    }
    return {};
}

TEST(SpreadsheetNames, SheetNamesColumnsAndRanges)
{
    EXPECT_EQ(excelSheetName(QStringLiteral("a/b:c?")), QStringLiteral("a_b_c_"));
    EXPECT_EQ(excelSheetName(QString::fromUtf16(u"cell\uFFE5 2")), QStringLiteral("cell_ 2"));
    EXPECT_EQ(excelSheetName(QStringLiteral("Cell 12 [x]'*")), QStringLiteral("Cell 12 _x___"));
    struct Col {
        int64_t n;
        const char* letters;
    };
    for (const Col& c : {Col{0, "A"}, Col{1, "A"}, Col{26, "Z"}, Col{27, "AA"}, Col{28, "AB"}, Col{52, "AZ"},
                         Col{53, "BA"}, Col{703, "AAA"}})
        EXPECT_EQ(excelColumnName(c.n), QString::fromLatin1(c.letters)) << c.n;
    EXPECT_EQ(excelRangeString(2, 1, 3, 11, true), QStringLiteral("\"B1:D11\""));
    EXPECT_EQ(excelRangeString(1, 5, 0, 0, false), QStringLiteral("A5"));
    int64_t c0, r0, c1, r1;
    ASSERT_TRUE(excelParseRange(QStringLiteral("\"B1:D11\""), &c0, &r0, &c1, &r1));
    EXPECT_EQ((std::vector<int64_t>{c0, r0, c1, r1}), (std::vector<int64_t>{2, 1, 4, 11}));
    ASSERT_TRUE(excelParseRange(QStringLiteral("$AA$3"), &c0, &r0, &c1, &r1));
    EXPECT_EQ((std::vector<int64_t>{c0, r0, c1, r1}), (std::vector<int64_t>{27, 3, 27, 3}));
    for (const char* bad : {"", "B", "1:2", "A0", "A1:B", "Sheet!A1", "ZZZZ1", "A99999999"})
        EXPECT_FALSE(excelParseRange(QString::fromLatin1(bad), &c0, &r0, &c1, &r1)) << bad;
}

TEST(SpreadsheetSheets, NamesAreCleanUniqueAndShortEnough)
{
    SpreadsheetWorkbook book;
    EXPECT_EQ(book.sheetName(book.newSheet(QStringLiteral("results"))), QStringLiteral("results"));
    EXPECT_EQ(book.sheetName(book.newSheet(QStringLiteral("Results"))), QStringLiteral("Results 2"));
    const QString longName(40, QLatin1Char('x'));
    EXPECT_EQ(book.sheetName(book.newSheet(longName)), QString(31, QLatin1Char('x')));
    EXPECT_EQ(book.sheetName(book.newSheet(longName)), QString(29, QLatin1Char('x')) + QStringLiteral(" 2"));
    EXPECT_EQ(book.sheetName(book.newSheet(QString())), QStringLiteral("Sheet5"));
    EXPECT_EQ(book.sheetName(book.newSheet(QStringLiteral("a:b"))), QStringLiteral("a_b"));
}

// Regression: blanks at the ends of a name were cut off, so a sheet was not called as its data;
// a name of blanks alone still gets a name of its own. openpyxl reads the names back.
TEST(SpreadsheetSheets, BlanksAtTheEndsOfANameStay)
{
    SpreadsheetWorkbook book;
    const int a = book.newSheet(QStringLiteral(" cell 3 "));
    const int b = book.newSheet(QStringLiteral("cell 3"));
    const int c = book.newSheet(QStringLiteral("   "));
    EXPECT_EQ(book.sheetName(a), QStringLiteral(" cell 3 "));
    EXPECT_EQ(book.sheetName(b), QStringLiteral("cell 3"));
    EXPECT_EQ(book.sheetName(c), QStringLiteral("Sheet3"));
    for (int s : {a, b, c})
        book.setNumber(s, 1, 1, s + 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blanks.xlsx"));
    ASSERT_EQ(book.write(path), 0);
    const QJsonObject read = readBack(path);
    EXPECT_EQ(read.value(QStringLiteral("sheets")).toArray(),
              (QJsonArray{QStringLiteral(" cell 3 "), QStringLiteral("cell 3"), QStringLiteral("Sheet3")}));
    EXPECT_EQ(cellAt(read, QStringLiteral(" cell 3 "), 1, 1), (QJsonArray{1, 1, QStringLiteral("n"), 1}));
}

// Cells as set: numbers stay numbers, text stays text, NaN leaves the cell empty; pasted text
// is split at tabs and lines; a sheet per request.
TEST(SpreadsheetWorkbookFile, CellsAndSheetsReadBackByOpenpyxl)
{
    SpreadsheetWorkbook book;
    const int first = book.newSheet(QStringLiteral("lapse"));
    book.pasteColumn(first, {1.0, NAN, 3.0}, QStringLiteral("t"), 1, 1, true);
    book.setNumber(first, 3, 2, 99);   // written over next: the later write stands
    book.pasteColumn(first, {0.5, 0.25}, QString(), 2, 2, false);
    book.setText(first, 5, 1, QStringLiteral("note \"quoted\" <b>"));
    book.setNumber(first, 7, 1, 5);    // a cell right of one written later in the same row
    const int second = book.newSheet(QStringLiteral("roi table"));
    book.pasteText(second, 2, 3, QStringLiteral("roi 1\troi 2\n1.5\t-2e3\n\t7\r\nx 1\t0012\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.xlsx"));
    ASSERT_EQ(book.write(path), 0);
    const QJsonObject read = readBack(path);
    EXPECT_EQ(read.value(QStringLiteral("sheets")).toArray(), (QJsonArray{QStringLiteral("lapse"), QStringLiteral("roi table")}));
    EXPECT_EQ(cellAt(read, QStringLiteral("lapse"), 1, 1), (QJsonArray{1, 1, QStringLiteral("s"), QStringLiteral("t")}));
    EXPECT_EQ(cellAt(read, QStringLiteral("lapse"), 1, 2), (QJsonArray{1, 2, QStringLiteral("n"), 1}));
    EXPECT_TRUE(cellAt(read, QStringLiteral("lapse"), 1, 3).isEmpty());  // the NaN
    EXPECT_EQ(cellAt(read, QStringLiteral("lapse"), 1, 4), (QJsonArray{1, 4, QStringLiteral("n"), 3}));
    EXPECT_EQ(cellAt(read, QStringLiteral("lapse"), 3, 2), (QJsonArray{3, 2, QStringLiteral("n"), 0.25}));
    EXPECT_EQ(cellAt(read, QStringLiteral("lapse"), 5, 1).at(3).toString(), QStringLiteral("note \"quoted\" <b>"));
    EXPECT_EQ(cellAt(read, QStringLiteral("lapse"), 7, 1), (QJsonArray{7, 1, QStringLiteral("n"), 5}));
    const QString t = QStringLiteral("roi table");
    EXPECT_EQ(cellAt(read, t, 2, 3).at(3).toString(), QStringLiteral("roi 1"));
    EXPECT_EQ(cellAt(read, t, 2, 4), (QJsonArray{2, 4, QStringLiteral("n"), 1.5}));
    EXPECT_EQ(cellAt(read, t, 3, 4), (QJsonArray{3, 4, QStringLiteral("n"), -2000}));
    EXPECT_TRUE(cellAt(read, t, 2, 5).isEmpty());
    EXPECT_EQ(cellAt(read, t, 3, 5), (QJsonArray{3, 5, QStringLiteral("n"), 7}));
    EXPECT_EQ(cellAt(read, t, 2, 6).at(2).toString(), QStringLiteral("s"));
    EXPECT_EQ(cellAt(read, t, 3, 6), (QJsonArray{3, 6, QStringLiteral("n"), 12}));
}

// A scatter chart with its series, axes, title and legend as the chart part holds them.
TEST(SpreadsheetWorkbookFile, ScatterChartInTheChartPart)
{
    SpreadsheetWorkbook book;
    const int sheet = book.newSheet(QStringLiteral("cell 3"));
    for (int r = 0; r < 10; ++r) {
        book.setNumber(sheet, 1, r + 2, r * 0.1);
        book.setNumber(sheet, 2, r + 2, r * r);
        book.setNumber(sheet, 3, r + 2, -r);
    }
    ExcelChart chart;
    chart.name = QStringLiteral("cell 3");
    chart.chartType = QStringLiteral("xy scatter lines no markers");
    chart.title = QStringLiteral("ROI time courses");
    chart.categoryAxis.title = QStringLiteral("sec");
    chart.categoryAxis.minimum = 0;
    chart.categoryAxis.maximum = 0.9;
    chart.valueAxis.title = QStringLiteral("F1");
    chart.valueAxis.minimum = -10;
    const int c = book.addChart(sheet, chart);
    ExcelSeries s;
    s.xValues = excelRangeString(1, 2, 1, 10, true);
    s.values = excelRangeString(2, 2, 1, 10, true);
    s.name = QStringLiteral("1");
    s.markerStyle = 5;
    s.lineWeight = 1.5;
    s.lineColor[0] = 240;
    s.lineColor[1] = 0;
    s.lineColor[2] = 0;
    ASSERT_EQ(book.addSeries(c, s), 0);
    s.values = excelRangeString(3, 2, 1, 10, false);
    s.name = QStringLiteral("2");
    ASSERT_EQ(book.addSeries(c, s), 0);
    ExcelSeries none;
    EXPECT_EQ(book.addSeries(c, none), 0);  // no values: nothing added
    none.values = QStringLiteral("not a range");
    EXPECT_EQ(book.addSeries(c, none), 256);
    EXPECT_EQ(book.addSeries(7, s), 256);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.xlsx"));
    ASSERT_EQ(book.write(path), 0);
    const QJsonArray charts = readBack(path).value(QStringLiteral("charts")).toArray();
    ASSERT_EQ(charts.size(), 1);
    const QString xml = charts.at(0).toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:scatterChart>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:scatterStyle val=\"lineMarker\"/>")));
    EXPECT_EQ(xml.count(QStringLiteral("<c:ser>")), 2);
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:f>'cell 3'!$A$2:$A$11</c:f>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:f>'cell 3'!$B$2:$B$11</c:f>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:f>'cell 3'!$C$2:$C$11</c:f>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:marker><c:symbol val=\"none\"/></c:marker>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<a:srgbClr val=\"F00000\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("ROI time courses")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<a:t>sec</a:t>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<a:t>F1</a:t>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:max val=\"0.9\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:min val=\"-10\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c:legendPos val=\"r\"/>")));
}

// The chart as its description sets it, read from the chart part by Python's XML reader: the
// title, the axis titles and the legend in plain (not bold) type unless bold is asked for, and
// the plot area and the legend framed in blue {0, 0, 255}.
const char* const kReadChartLook = R"PY(
import json, sys, zipfile
import xml.etree.ElementTree as ET
ns = {"c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
      "a": "http://schemas.openxmlformats.org/drawingml/2006/main"}
with zipfile.ZipFile(sys.argv[1]) as z:
    root = ET.fromstring(z.read("xl/charts/chart1.xml"))
chart = root.find("c:chart", ns)
def bold(el):
    # The run properties of a title or of the legend's text: "1", "0", or "" when not said,
    # which a spreadsheet program draws bold for titles.
    if el is None:
        return "missing"
    for tag in ("a:rPr", "a:defRPr"):
        for p in el.iter("{%s}%s" % (ns["a"], tag.split(":")[1])):
            if "b" in p.attrib:
                return p.attrib["b"]
    return ""
def frame(el):
    if el is None:
        return "missing"
    c = el.find("c:spPr/a:ln/a:solidFill/a:srgbClr", ns)
    return c.attrib["val"] if c is not None else ""
axes = [a.find("c:title", ns) for a in chart.find("c:plotArea", ns).findall("c:valAx", ns)]
print(json.dumps({"title": bold(chart.find("c:title", ns)),
                  "axisTitles": [bold(t) for t in axes],
                  "legend": bold(chart.find("c:legend", ns)),
                  "plotAreaFrame": frame(chart.find("c:plotArea", ns)),
                  "legendFrame": frame(chart.find("c:legend", ns))}))
)PY";

// Regression: a font that is not bold was handed on as "not said", which draws chart and axis
// titles bold; and the legend lacked the blue frame the plot area has.
TEST(SpreadsheetWorkbookFile, TitlesPlainAndLegendFramedAsDescribed)
{
    struct Case {
        bool titleBold;
        bool legendBold;
        const char* title;
        const char* legend;
    };
    for (const Case& k : {Case{false, false, "0", "0"}, Case{true, false, "1", "0"}, Case{false, true, "0", "1"}}) {
        SpreadsheetWorkbook book;
        const int sheet = book.newSheet(QStringLiteral("G"));
        for (int r = 1; r <= 5; ++r) {
            book.setNumber(sheet, 1, r, r);
            book.setNumber(sheet, 2, r, 1.0 / r);
        }
        ExcelChart chart;
        chart.title = QStringLiteral("cell 3");
        chart.titleFont.bold = k.titleBold;
        chart.legendFont.bold = k.legendBold;
        chart.categoryAxis.title = QStringLiteral("[ms]");
        chart.valueAxis.title = QStringLiteral("G");
        const int c = book.addChart(sheet, chart);
        ExcelSeries series;
        series.name = QStringLiteral("G");
        series.xValues = excelRangeString(1, 1, 1, 5, false);
        series.values = excelRangeString(2, 1, 1, 5, false);
        ASSERT_EQ(book.addSeries(c, series), 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("look.xlsx"));
        ASSERT_EQ(book.write(path), 0);
        const QString out = pypeer::run(QString::fromUtf8(kReadChartLook), {path});
        const QJsonObject look = QJsonDocument::fromJson(out.toUtf8()).object();
        ASSERT_FALSE(look.isEmpty()) << out.toStdString();
        EXPECT_EQ(look.value(QStringLiteral("title")).toString(), QString::fromLatin1(k.title)) << out.toStdString();
        EXPECT_EQ(look.value(QStringLiteral("axisTitles")).toArray(), (QJsonArray{QStringLiteral("0"), QStringLiteral("0")}))
            << out.toStdString();
        EXPECT_EQ(look.value(QStringLiteral("legend")).toString(), QString::fromLatin1(k.legend)) << out.toStdString();
        EXPECT_EQ(look.value(QStringLiteral("plotAreaFrame")).toString(), QStringLiteral("0000FF")) << out.toStdString();
        EXPECT_EQ(look.value(QStringLiteral("legendFrame")).toString(), QStringLiteral("0000FF")) << out.toStdString();
        // The workbook still reads as a whole.
        EXPECT_EQ(cellAt(readBack(path), QStringLiteral("G"), 2, 2), (QJsonArray{2, 2, QStringLiteral("n"), 0.5}));
    }
}

// A chart nobody added a series to cannot be kept by the format: it is left out, the rest stays.
TEST(SpreadsheetWorkbookFile, ChartWithoutSeriesIsLeftOut)
{
    SpreadsheetWorkbook book;
    const int sheet = book.newSheet(QStringLiteral("s"));
    book.setNumber(sheet, 1, 1, 42);
    ExcelChart chart;
    chart.hasLegend = false;
    book.addChart(sheet, chart);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty chart.xlsx"));
    ASSERT_EQ(book.write(path), 0);
    const QJsonObject read = readBack(path);
    EXPECT_TRUE(read.value(QStringLiteral("charts")).toArray().isEmpty());
    EXPECT_EQ(cellAt(read, QStringLiteral("s"), 1, 1), (QJsonArray{1, 1, QStringLiteral("n"), 42}));
}

// Regression: numbers went out with the library's 16 significant digits, so some doubles changed
// and the largest one came back as infinity. openpyxl reads back every value exactly.
TEST(SpreadsheetWorkbookFile, NumbersReadBackExactly)
{
    const double values[] = {1.7976931348623157e308, -1.7976931348623157e308, 0.1 + 0.2, 1.0 / 3.0,
                             4.9406564584124654e-324, 2.2250738585072014e-308, 123456789012345678.0, 0.5, -7, 1e-300};
    SpreadsheetWorkbook book;
    const int sheet = book.newSheet(QStringLiteral("exact"));
    const int other = book.newSheet(QStringLiteral("plain"));
    for (int k = 0; k < int(std::size(values)); ++k) {
        book.setNumber(sheet, 2, k + 1, values[k]);
        book.setText(sheet, 1, k + 1, QStringLiteral("v%1").arg(k));
    }
    book.setNumber(other, 1, 1, 2.5);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exact.xlsx"));
    ASSERT_EQ(book.write(path), 0);
    const QString out = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                   "b = openpyxl.load_workbook(sys.argv[1])\n"
                                                   "ws = b['exact']\n"
                                                   "print(' '.join(repr(float(ws.cell(row=r, column=2).value)) for r in range(1, 11)))\n"
                                                   "print(ws.cell(row=3, column=1).value, b['plain']['A1'].value)\n"),
                                    {path});
    const QStringList lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    const QStringList got = lines[0].split(' ');
    ASSERT_EQ(got.size(), int(std::size(values)));
    for (int k = 0; k < got.size(); ++k) {
        bool ok = false;
        const double back = got[k].toDouble(&ok);
        EXPECT_TRUE(ok) << got[k].toStdString();
        EXPECT_EQ(back, values[k]) << k << " " << got[k].toStdString();
    }
    EXPECT_EQ(lines[1], QStringLiteral("v2 2.5"));
}

// Regression: a text longer than a cell holds was refused by the library and the cell left
// empty while the export said it succeeded. It is cut to 32,767 characters (never inside a
// surrogate pair) and the cut is named in the Log.
TEST(SpreadsheetWorkbookFile, OverlongTextsAreCutAndSaidSo)
{
    QStringList log;
    setSpreadsheetLogger([&log](const QString& line) { log << line; });
    SpreadsheetWorkbook book;
    const int sheet = book.newSheet(QStringLiteral("notes"));
    const QString longText = QString(40000, QLatin1Char('a'));
    QString pairAtTheEnd = QString(32766, QLatin1Char('b'));
    pairAtTheEnd += QString::fromUcs4(U"\U0001F600x");
    const QString exactly = QString(32767, QLatin1Char('c'));
    book.setText(sheet, 1, 1, longText);
    book.setText(sheet, 2, 1, pairAtTheEnd);
    book.setText(sheet, 3, 1, exactly);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.xlsx"));
    const statusT st = book.write(path);
    setSpreadsheetLogger(nullptr);
    ASSERT_EQ(st, 0);
    const QString out = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                   "ws = openpyxl.load_workbook(sys.argv[1])['notes']\n"
                                                   "print(len(ws['A1'].value), len(ws['B1'].value), len(ws['C1'].value), set(ws['B1'].value))\n"),
                                    {path});
    EXPECT_EQ(out.trimmed(), QStringLiteral("32767 32766 32767 {'b'}"));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("\n[to Excel: the text of cell A1 on sheet 'notes' was cut from 40000 to the 32767 "
                                     "characters a cell holds]"));
    EXPECT_TRUE(log[1].contains(QStringLiteral("cell B1"))) << log[1].toStdString();
}

// Regression: a scatter series without x values made the library fail inside itself while
// closing the workbook and leave a broken file. Such a series is refused when it is added, and
// the workbook with its other series is written whole.
TEST(SpreadsheetWorkbookFile, SeriesWithoutXValuesIsRefused)
{
    SpreadsheetWorkbook book;
    const int sheet = book.newSheet(QStringLiteral("s"));
    for (int r = 1; r <= 4; ++r) {
        book.setNumber(sheet, 1, r, r);
        book.setNumber(sheet, 2, r, r * r);
    }
    const int chart = book.addChart(sheet, ExcelChart{});
    ExcelSeries noX;
    noX.values = excelRangeString(2, 1, 1, 4, false);
    EXPECT_EQ(book.addSeries(chart, noX), 256);
    ExcelSeries withX = noX;
    withX.xValues = excelRangeString(1, 1, 1, 4, false);
    ASSERT_EQ(book.addSeries(chart, withX), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("series.xlsx"));
    ASSERT_EQ(book.write(path), 0);
    const QJsonObject read = readBack(path);
    const QJsonArray charts = read.value(QStringLiteral("charts")).toArray();
    ASSERT_EQ(charts.size(), 1);
    EXPECT_EQ(charts.at(0).toString().count(QStringLiteral("<c:ser>")), 1);
    EXPECT_TRUE(charts.at(0).toString().contains(QStringLiteral("<c:xVal>")));
    EXPECT_EQ(cellAt(read, QStringLiteral("s"), 2, 4), (QJsonArray{2, 4, QStringLiteral("n"), 16}));
}

class SpreadsheetHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSpreadsheetOpener([this](const QString& path) {
            opened << path;
            return true;
        });
        setSpreadsheetLogger([this](const QString& line) { log << line; });
    }
    void TearDown() override
    {
        setSpreadsheetOpener(nullptr);
        setSpreadsheetLogger(nullptr);
        setExcelFolderAsker(nullptr);
    }
    HandOverFolders folders;
    QStringList opened, log;
};

// Into the folder under the export's name, a number added when taken, opened and logged.
TEST_F(SpreadsheetHandOverTest, SavedIntoTheFolderAndOpened)
{
    SpreadsheetWorkbook book;
    book.setNumber(book.newSheet(QStringLiteral("a")), 1, 1, 1);
    QString first, second;
    ASSERT_EQ(excelSaveAndOpen(book, QStringLiteral("../Log"), &first), 0);
    ASSERT_EQ(excelSaveAndOpen(book, QStringLiteral("../Log"), &second), 0);
    EXPECT_EQ(first, folders.excel() + QStringLiteral("/_Log.xlsx"));
    EXPECT_EQ(second, folders.excel() + QStringLiteral("/_Log 2.xlsx"));
    EXPECT_EQ(opened, (QStringList{first, second}));
    EXPECT_EQ(log, (QStringList{excelLogLine(first), excelLogLine(second)}));
    EXPECT_EQ(folders.xlsxFiles().size(), 2);
    EXPECT_EQ(QDir(folders.excel()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // nothing aside left
}

TEST_F(SpreadsheetHandOverTest, FolderAskedOnceAndCancelWritesNothing)
{
    Pref(QStringLiteral("excelWorkbookFolder")).setValue(QVariant());
    int asked = 0;
    QString suggestion;
    setExcelFolderAsker([&](const QString& suggested) {
        ++asked;
        suggestion = suggested;
        return QString();
    });
    SpreadsheetWorkbook book;
    book.newSheet(QStringLiteral("a"));
    EXPECT_EQ(excelSaveAndOpen(book, QStringLiteral("x")), kErrCancel);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(suggestion, excelDefaultFolder());
    EXPECT_TRUE(excelDefaultFolder().endsWith(QStringLiteral("/Qorvane Excel")));
    setExcelFolderAsker([&](const QString&) {
        ++asked;
        return folders.excel();
    });
    EXPECT_EQ(excelSaveAndOpen(book, QStringLiteral("x")), 0);
    EXPECT_EQ(excelSaveAndOpen(book, QStringLiteral("x")), 0);
    EXPECT_EQ(asked, 2);  // the cancelled ask and the one answered
}

TEST_F(SpreadsheetHandOverTest, NamedPlaceIsReplacedWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/Scheme.xlsx"));
    SpreadsheetWorkbook book;
    book.setNumber(book.newSheet(QStringLiteral("one")), 1, 1, 1);
    ASSERT_EQ(excelSaveAndOpenAt(book, path), 0);
    SpreadsheetWorkbook again;
    again.setNumber(again.newSheet(QStringLiteral("two")), 1, 1, 2);
    ASSERT_EQ(excelSaveAndOpenAt(again, path), 0);
    EXPECT_EQ(readBack(path).value(QStringLiteral("sheets")).toArray(), QJsonArray{QStringLiteral("two")});
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace

namespace {

// For each worksheet (in order) its charts: [anchor column, anchor row (0-based), the chart's
// first value range].
const char* const kReadChartPlaces = R"PY(
import json, posixpath, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
def rels(part):
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    if path not in z.namelist():
        return {}
    text = z.read(path).decode()
    return {m.group(1): posixpath.normpath(posixpath.join(folder, m.group(2)))
            for m in re.finditer(r'Id="(\w+)"[^>]*Target="([^"]+)"', text)}
out = []
sheets = sorted((n for n in z.namelist() if re.match(r"xl/worksheets/sheet\d+\.xml$", n)),
                key=lambda n: int(re.findall(r"\d+", n)[-1]))
for sheet in sheets:
    places = []
    for drawing in rels(sheet).values():
        if "drawings/" not in drawing:
            continue
        text = z.read(drawing).decode()
        targets = rels(drawing)
        for anchor in re.findall(r"<xdr:twoCellAnchor.*?</xdr:twoCellAnchor>", text, re.S):
            col = int(re.search(r"<xdr:from><xdr:col>(\d+)", anchor).group(1))
            row = int(re.search(r"<xdr:row>(\d+)", anchor).group(1))
            chart = re.search(r'<c:chart [^>]*r:id="(\w+)"', anchor)
            if chart:
                xml = z.read(targets[chart.group(1)]).decode()
                values = re.search(r"<c:val><c:numRef><c:f>([^<]+)", xml) or re.search(r"<c:yVal><c:numRef><c:f>([^<]+)", xml)
                places.append([col, row, values.group(1) if values else ""])
    out.append(places)
print(json.dumps(out))
)PY";

} // namespace

// A chart copied to the first sheet sits with its corner at the cell and reads the same cells of
// its own sheet; the original stays where it was.
TEST(SpreadsheetWorkbookFile, ChartCopiedToAnotherSheetAtACell)
{
    SpreadsheetWorkbook book;
    const int first = book.newSheet(QStringLiteral("summary"));
    const int data = book.newSheet(QStringLiteral("cell 3 plot"));
    book.pasteColumn(data, {0, 1, 2}, QStringLiteral("t"), 1, 1, true);
    book.pasteColumn(data, {5, 6, 4}, QStringLiteral("roi 1"), 2, 1, true);
    const int chart = book.addChart(data, ExcelChart());
    ExcelSeries series;
    series.values = excelRangeString(2, 2, 1, 3, true);
    series.xValues = excelRangeString(1, 2, 1, 3, true);
    ASSERT_EQ(book.addSeries(chart, series), 0);
    const int copy = book.copyChart(chart, first, 3, 8);
    EXPECT_EQ(copy, 1);
    EXPECT_EQ(book.copyChart(7, first, 3, 8), -1);
    EXPECT_EQ(book.copyChart(chart, 5, 3, 8), -1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copied chart.xlsx"));
    ASSERT_EQ(book.write(path), 0);
    const QString out = pypeer::run(QString::fromUtf8(kReadChartPlaces), {path});
    const QJsonArray sheets = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(sheets.size(), 2) << out.toStdString();
    const QString range = QStringLiteral("'cell 3 plot'!$B$2:$B$4");
    EXPECT_EQ(sheets.at(0).toArray(), (QJsonArray{QJsonArray{2, 7, range}})) << out.toStdString();
    ASSERT_EQ(sheets.at(1).toArray().size(), 1);
    EXPECT_EQ(sheets.at(1).toArray().at(0).toArray().at(2).toString(), range);
}
