#include "lib/QvNeuron/ns/src/gui/bonfireExcel.h"
#include "lib/QvNeuron/ns/src/gui/bonfireHooks.h"
#include "tests/lib/QvNeuron/ns/src/gui/swcFixtures.h"

#include "scripting/spreadsheet.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace bonfire;

namespace {

// Stands in for the desktop's spreadsheet program and the folder panel: records the workbooks
// opened.
struct FakeDesktop {
    QStringList opened;
    QList<QUrl> folders;
    FakeDesktop()
    {
        setSpreadsheetOpener([this](const QString& path) {
            opened << path;
            return true;
        });
        hooks().chooseFolders = [this](const QString&, QList<QUrl>* chosen) -> statusT {
            *chosen = folders;
            return 0;
        };
    }
    ~FakeDesktop()
    {
        setSpreadsheetOpener(nullptr);
        hooks() = Hooks();
    }
};

// The sheets of a workbook as openpyxl reads them: name, then its rows as tab-joined cells
// (numbers as Python prints them, so "1" for a number cell and "'1'" for a text cell).
const char* const kSheetsOf = R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
for ws in book.worksheets:
    print("== " + ws.title)
    for row in ws.iter_rows(values_only=True):
        print("\t".join("" if v is None else (repr(v) if isinstance(v, str) else ("%g" % v)) for v in row))
)PY";

QStringList sheetsOf(const QString& path)
{
    const QString out = pypeer::run(QString::fromUtf8(kSheetsOf), {path});
    EXPECT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    return out.split(QLatin1Char('\n'));
}

} // namespace

TEST(BonfireExcelText, SheetNamesAndWorkbookPaths)
{
    EXPECT_EQ(excelSheetName(QStringLiteral("Seg.Lengths; 2 =< Order < 3")), QStringLiteral("Seg.Lengths; 2 =< Order < 3"));
    EXPECT_EQ(excelSheetName(QStringLiteral("a'b*c/d\"e?f[g]h\\i:j")), QStringLiteral("a_b_c_d_e_f_g_h_i_j"));
    EXPECT_EQ(excelSheetName(QString(QChar(0x2019)) + QChar(0xFF1A) + QChar(0xFFE5) + "x"), QStringLiteral("___x"));
    EXPECT_EQ(excelWorkbookPath(QStringLiteral("/data/groupA"), QStringLiteral("Tips-In")),
              QStringLiteral("/data/groupA/groupA_Tips-In.xlsx"));
}

TEST(BonfireExcelText, ColumnTableLeavesBlanksUnderShortColumns)
{
    const QString t = excelColumnTableText({"a.swc", "b.swc"}, {{1, 2, 3}, {1.5, 2.5, 3.5, 4.5, 5.5}});
    EXPECT_EQ(t, QStringLiteral("a.swc\tb.swc\n"
                                "1.000000\t1.500000\n2.000000\t2.500000\n3.000000\t3.500000\n"
                                "\t4.500000\n\t5.500000\n"));
    EXPECT_EQ(excelColumnTableText({"a.swc"}, {{}}), QStringLiteral("a.swc\n"));
}

TEST(BonfireExcelText, SummaryShellAndBranchTexts)
{
    OrderGroupLengths g1, g2;
    g1.low = {1, 2};
    g1.high = {3};
    g2.middle = {4, 5, 6};
    const QString summary = excelSegmentSummaryText({"a.swc", "b.swc"}, {&g1, &g2}, OrderLimits{2, 3});
    EXPECT_EQ(summary, QStringLiteral("Cell Name\ta.swc\tb.swc"
                                      "\nNumber of Segs.; Order < 2\t2\t0"
                                      "\nNumber of Segs.; 2 =< Order < 3\t0\t3"
                                      "\nNumber of Segs.; Order >= 3\t1\t0"
                                      "\n\nNumber of Segs.; Total\t3\t3"));
    EXPECT_EQ(excelShellTableText({"a.swc", "b.swc"}, {0, 13.5}, {{1, 2}, {3, 4}}),
              QStringLiteral("Distance From Soma\ta.swc\tb.swc\n0.000000\t1\t3\n13.500000\t2\t4"));
    EXPECT_EQ(excelBranchTerminalText({"a.swc", "b.swc"}, {{1, 2}, {0, 2}}),
              QStringLiteral("Cell Name\ta.swc\tb.swc\nNumber of Branch Points\t1\t0\nNumber of Terminal Points\t2\t2"));
}

TEST(BonfireExcelExport, OnlyFoldersWithCellsGetTheirFourWorkbooks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("empty/readme.txt"), "no tracings");
    swcfix::writeFile(dir.filePath("cells/a.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("cells/sub/b.SWC"), swcfix::kTwoDendrites);

    FakeDesktop desktop;
    desktop.folders = {QUrl::fromLocalFile(dir.filePath("empty")), QUrl::fromLocalFile(dir.filePath("cells"))};
    QString prompt;
    auto choose = hooks().chooseFolders;
    hooks().chooseFolders = [&](const QString& p, QList<QUrl>* c) {
        prompt = p;
        return choose(p, c);
    };
    Analysis a;
    ASSERT_EQ(exportSwcFoldersToExcel(a), 0);
    EXPECT_EQ(prompt, QStringLiteral("Pick folders you want included in the results display."));

    // Three scheme workbooks of nine sheets and the scheme-independent one of one sheet, each
    // written into the folder and opened.
    const QString folder = QDir(dir.filePath("cells")).absolutePath();
    const char* suffixes[] = {"Center-Out", "RIT", "Tips-In", "Scheme_Independent"};
    ASSERT_EQ(desktop.opened.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(desktop.opened[i], folder + "/cells_" + suffixes[i] + ".xlsx") << i;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty/empty_RIT.xlsx")));

    // The first scheme workbook: sheet order, names with the limits, and their cells.
    const QStringList expectedNames = {"Seg. Lengths Summary", "Seg. Lengths Total", "Seg.Lengths; Order < 2",
                                       "Seg.Lengths; 2 =< Order < 3", "Seg.Lengths; Order >= 3", "Sholl Ints.; Total",
                                       "Sholl Ints.; Order < 2", "Sholl Ints.; 2 =< Order < 3", "Sholl Ints.; Order >= 3"};
    const QStringList lines = sheetsOf(desktop.opened[0]);
    QStringList names;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("== ")))
            names << l.mid(3);
    EXPECT_EQ(names, expectedNames);

    // Cell columns stand in walk order; the counts are number cells.
    const QString header = lines.value(1);
    ASSERT_TRUE(header == "'Cell Name'\t'a.swc'\t'b.SWC'" || header == "'Cell Name'\t'b.SWC'\t'a.swc'")
        << header.toStdString();
    const bool forkFirst = header.endsWith(QLatin1String("'b.SWC'"));
    // Center-Out counts: the fork has 1 low and 2 middle segments, the two dendrites 2 low.
    EXPECT_TRUE(lines.contains(forkFirst ? "'Number of Segs.; Order < 2'\t1\t2" : "'Number of Segs.; Order < 2'\t2\t1"));
    EXPECT_TRUE(lines.contains("'Number of Segs.; Total'\t3\t2") || lines.contains("'Number of Segs.; Total'\t2\t3"));
    // Shell tables have one row per shell, the first at distance 0.
    const qsizetype shell = lines.indexOf("== Sholl Ints.; Total");
    ASSERT_GE(shell, 0);
    EXPECT_TRUE(lines.value(shell + 1).startsWith("'Distance From Soma'\t"));
    EXPECT_TRUE(lines.value(shell + 2).startsWith("0\t"));
    EXPECT_TRUE(lines.value(shell + 90).startsWith("1188\t"));
    const QStringList independent = sheetsOf(desktop.opened[3]);
    EXPECT_EQ(independent.value(0), QStringLiteral("== Terminal & Branch Point Count"));
    EXPECT_EQ(independent.value(2), forkFirst ? QStringLiteral("'Number of Branch Points'\t1\t0")
                                              : QStringLiteral("'Number of Branch Points'\t0\t1"));
}

// A workbook that cannot be written (a folder stands at its place) ends the export there: the
// workbooks before it stay, none after it is written.
TEST(BonfireExcelExport, AFailingWorkbookStopsEveryLaterOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("one/a.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("two/b.swc"), swcfix::kFork);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("one/one_RIT.xlsx")));
    FakeDesktop desktop;
    desktop.folders = {QUrl::fromLocalFile(dir.filePath("one")), QUrl::fromLocalFile(dir.filePath("two"))};
    Analysis a;
    EXPECT_EQ(exportSwcFoldersToExcel(a), 266);
    EXPECT_EQ(currentErrorText(), "The workbook \"" + QDir(dir.filePath("one")).absoluteFilePath("one_RIT.xlsx") +
                                      "\" could not be written.");
    EXPECT_EQ(desktop.opened, QStringList{QDir(dir.filePath("one")).absoluteFilePath("one_Center-Out.xlsx")});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("one/one_Tips-In.xlsx")));
    EXPECT_TRUE(QDir(dir.filePath("two")).entryList({"*.xlsx"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(QDir(dir.filePath("one")).entryList(QDir::Files | QDir::Hidden).size(), 2);  // a.swc and the first
}

TEST(BonfireExcelExport, CancelledPanelGives257AndNothingIsWritten)
{
    FakeDesktop desktop;
    hooks().chooseFolders = [](const QString&, QList<QUrl>*) -> statusT { return 257; };
    Analysis a;
    EXPECT_EQ(exportSwcFoldersToExcel(a), 257);
    hooks().chooseFolders = [](const QString&, QList<QUrl>*) -> statusT { return 0; };
    EXPECT_EQ(exportSwcFoldersToExcel(a), 0);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

// Without a spreadsheet program to open them the workbooks are still written.
TEST(BonfireExcelExport, WrittenWithoutASpreadsheetProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("g/a.swc"), swcfix::kFork);
    hooks().chooseFolders = [&](const QString&, QList<QUrl>* c) -> statusT {
        *c = {QUrl::fromLocalFile(dir.filePath("g"))};
        return 0;
    };
    Analysis a;
    EXPECT_EQ(exportSwcFoldersToExcel(a), 0);
    EXPECT_EQ(QDir(dir.filePath("g")).entryList({"*.xlsx"}, QDir::Files).size(), 4);
    hooks() = Hooks();
}

// A tracing whose file name holds a tab or a line break: its name becomes one cell with blanks,
// and its counts stay in its own column.
TEST(BonfireExcelExport, ATabOrLineBreakInAFileNameKeepsTheColumnsInLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("g/tab\there.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("g/line\nbreak.swc"), swcfix::kFork);
    FakeDesktop desktop;
    desktop.folders = {QUrl::fromLocalFile(dir.filePath("g"))};
    Analysis a;
    ASSERT_EQ(exportSwcFoldersToExcel(a), 0);
    ASSERT_EQ(desktop.opened.size(), 4);
    const QStringList independent = sheetsOf(desktop.opened[3]);
    ASSERT_GE(independent.size(), 4);
    const QString header = independent.value(1);
    EXPECT_TRUE(header == "'Cell Name'\t'tab here.swc'\t'line break.swc'" ||
                header == "'Cell Name'\t'line break.swc'\t'tab here.swc'")
        << header.toStdString();
    EXPECT_EQ(independent.value(2), QStringLiteral("'Number of Branch Points'\t1\t1"));
    EXPECT_EQ(independent.value(3), QStringLiteral("'Number of Terminal Points'\t2\t2"));
}
