#include "lib/QvNeuron/ns/src/gui/bonfireExcel.h"
#include "lib/QvNeuron/ns/src/gui/bonfireHooks.h"
#include "tests/lib/QvNeuron/ns/src/gui/swcFixtures.h"

#include "core/appleScript.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace bonfire;

namespace {

// Plays the spreadsheet: records every script and paste, and fails the one numbered `failAt`
// (scripts and pastes counted together from 1).
struct FakeExcel {
    QStringList scripts, pastes, steps;
    int failAt = 0;
    QList<QUrl> folders;
    FakeExcel()
    {
        registerAppleScriptHandler(QStringLiteral("Microsoft Excel"), [this](const QString& src) {
            scripts << src;
            steps << QStringLiteral("script");
            if (steps.size() == failAt)
                return std::optional<AppleScriptReply>(AppleScriptReply::text(QStringLiteral("Excel said no")));
            return std::optional<AppleScriptReply>(AppleScriptReply::text(QString()));
        });
        hooks().pasteSheetText = [this](const QString& text) -> statusT {
            pastes << text;
            steps << QStringLiteral("paste");
            return steps.size() == failAt ? 256 : 0;
        };
        hooks().chooseFolders = [this](const QString&, QList<QUrl>* chosen) -> statusT {
            *chosen = folders;
            return 0;
        };
    }
    ~FakeExcel()
    {
        registerAppleScriptHandler(QStringLiteral("Microsoft Excel"), nullptr);
        hooks() = Hooks();
    }
    QStringList saves() const
    {
        QStringList out;
        for (const QString& s : scripts)
            if (s.contains(QLatin1String("save workbook")))
                out << s;
        return out;
    }
};

QString tell(const QString& body) { return QStringLiteral("tell application \"Microsoft Excel\"\n") + body + "\rend tell"; }

} // namespace

TEST(BonfireExcelText, SheetNamesLoseTheCharactersTheSpreadsheetRefuses)
{
    EXPECT_EQ(excelSheetName(QStringLiteral("Seg.Lengths; 2 =< Order < 3")), QStringLiteral("Seg.Lengths; 2 =< Order < 3"));
    EXPECT_EQ(excelSheetName(QStringLiteral("a'b*c/d\"e?f[g]h\\i:j")), QStringLiteral("a_b_c_d_e_f_g_h_i_j"));
    EXPECT_EQ(excelSheetName(QString(QChar(0x2019)) + QChar(0xFF1A) + QChar(0xFFE5) + "x"), QStringLiteral("___x"));
}

TEST(BonfireExcelText, WorkbookSheetAndSaveCommands)
{
    EXPECT_EQ(excelNewWorkbookCommands(QStringLiteral("Seg. Lengths Summary")),
              QStringLiteral("make new workbook\nset name of active sheet to \"Seg. Lengths Summary\"\n"
                             "set view of active window to normal view\n"));
    EXPECT_EQ(excelNewWorkbookCommands(QString()),
              QStringLiteral("make new workbook\nset view of active window to normal view\n"));
    EXPECT_EQ(excelNewSheetCommands(QStringLiteral("RIT")),
              QStringLiteral("make new worksheet at end of active workbook\nset name of active sheet to \"RIT\"\n"
                             "set view of active window to normal view\n"));
    EXPECT_EQ(excelSaveCommands(QStringLiteral("/data/my \"cells\"\\x/x_RIT.xlsx")),
              QStringLiteral("set hfsPath to \"/data/my \\\"cells\\\"\\\\x/x_RIT.xlsx\" as POSIX file as string\n"
                             "tell active workbook to save workbook as filename hfsPath file format Excel XML file "
                             "format overwrite yes"));
    EXPECT_EQ(excelTellScript(QStringLiteral("x")), tell(QStringLiteral("x")));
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

    FakeExcel excel;
    excel.folders = {QUrl::fromLocalFile(dir.filePath("empty")), QUrl::fromLocalFile(dir.filePath("cells"))};
    QString prompt;
    auto choose = hooks().chooseFolders;
    hooks().chooseFolders = [&](const QString& p, QList<QUrl>* c) {
        prompt = p;
        return choose(p, c);
    };
    Analysis a;
    ASSERT_EQ(exportSwcFoldersToExcel(a), 0);
    EXPECT_EQ(prompt, QStringLiteral("Pick folders you want included in the results display."));

    // Three scheme workbooks of nine sheets and the scheme-independent one of one sheet.
    ASSERT_EQ(excel.pastes.size(), 28);
    ASSERT_EQ(excel.scripts.size(), 32);
    const QString folder = QDir(dir.filePath("cells")).absolutePath();
    const QStringList saves = excel.saves();
    ASSERT_EQ(saves.size(), 4);
    const char* suffixes[] = {"Center-Out", "RIT", "Tips-In", "Scheme_Independent"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(saves[i], tell(excelSaveCommands(folder + "/cells_" + suffixes[i] + ".xlsx"))) << i;

    // The first scheme workbook: sheet order, names with the limits, and their texts.
    const QStringList expectedNames = {"Seg. Lengths Summary", "Seg. Lengths Total", "Seg.Lengths; Order < 2",
                                       "Seg.Lengths; 2 =< Order < 3", "Seg.Lengths; Order >= 3", "Sholl Ints.; Total",
                                       "Sholl Ints.; Order < 2", "Sholl Ints.; 2 =< Order < 3", "Sholl Ints.; Order >= 3"};
    EXPECT_EQ(excel.scripts[0], tell(excelNewWorkbookCommands(expectedNames[0])));
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(excel.scripts[i], tell(excelNewSheetCommands(expectedNames[i]))) << i;
    EXPECT_EQ(excel.scripts[30], tell(excelNewWorkbookCommands(QStringLiteral("Terminal & Branch Point Count"))));

    // Cell columns stand in walk order; the texts follow that order.
    const QString header = excel.pastes[0].section('\n', 0, 0);
    ASSERT_TRUE(header == "Cell Name\ta.swc\tb.SWC" || header == "Cell Name\tb.SWC\ta.swc") << header.toStdString();
    const bool forkFirst = header.endsWith(QLatin1String("b.SWC"));
    // Center-Out counts: the fork has 1 low and 2 middle segments, the two dendrites 2 low.
    EXPECT_TRUE(excel.pastes[0].contains(forkFirst ? "Number of Segs.; Order < 2\t1\t2" : "Number of Segs.; Order < 2\t2\t1"));
    EXPECT_TRUE(excel.pastes[0].endsWith("Number of Segs.; Total\t3\t2") ||
                excel.pastes[0].endsWith("Number of Segs.; Total\t2\t3"));
    // Shell tables have one row per shell, the first at distance 0.
    const QStringList shellRows = excel.pastes[5].split('\n');
    EXPECT_EQ(shellRows.size(), 90);
    EXPECT_TRUE(shellRows[1].startsWith("0.000000\t"));
    EXPECT_TRUE(shellRows[89].startsWith("1188.000000\t"));
    EXPECT_EQ(excel.pastes[27], excelBranchTerminalText(forkFirst ? QStringList{"a.swc", "b.SWC"} : QStringList{"b.SWC", "a.swc"},
                                                        forkFirst ? std::vector<std::array<int32_t, 2>>{{1, 2}, {0, 2}}
                                                                  : std::vector<std::array<int32_t, 2>>{{0, 2}, {1, 2}}));
}

TEST(BonfireExcelExport, AFailingStepEndsTheWorkbookAndEveryLaterOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("one/a.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("two/b.swc"), swcfix::kFork);
    struct Case {
        int failAt;
        statusT status;
        int steps, saves;
    };
    // Step 3 is the second sheet's script, step 4 its paste, step 19 the first workbook's save and
    // step 21 the second workbook's first paste.
    for (const Case c : {Case{3, 266, 3, 0}, Case{4, 256, 4, 0}, Case{19, 266, 19, 1}, Case{21, 256, 21, 1}}) {
        FakeExcel excel;
        excel.failAt = c.failAt;
        excel.folders = {QUrl::fromLocalFile(dir.filePath("one")), QUrl::fromLocalFile(dir.filePath("two"))};
        Analysis a;
        EXPECT_EQ(exportSwcFoldersToExcel(a), c.status) << c.failAt;
        EXPECT_EQ(excel.steps.size(), c.steps) << c.failAt;
        EXPECT_EQ(excel.saves().size(), c.saves) << c.failAt;
    }
}

TEST(BonfireExcelExport, CancelledPanelGives257AndNothingIsWritten)
{
    FakeExcel excel;
    hooks().chooseFolders = [](const QString&, QList<QUrl>*) -> statusT { return 257; };
    Analysis a;
    EXPECT_EQ(exportSwcFoldersToExcel(a), 257);
    EXPECT_TRUE(excel.steps.isEmpty());
    hooks().chooseFolders = [](const QString&, QList<QUrl>*) -> statusT { return 0; };
    EXPECT_EQ(exportSwcFoldersToExcel(a), 0);
    EXPECT_TRUE(excel.steps.isEmpty());
}

TEST(BonfireExcelExport, WithoutTheSpreadsheetTheFirstScriptFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("g/a.swc"), swcfix::kFork);
    hooks().chooseFolders = [&](const QString&, QList<QUrl>* c) -> statusT {
        *c = {QUrl::fromLocalFile(dir.filePath("g"))};
        return 0;
    };
    int pastes = 0;
    hooks().pasteSheetText = [&](const QString&) -> statusT { return ++pastes, 0; };
    Analysis a;
    EXPECT_EQ(exportSwcFoldersToExcel(a), 266);
    EXPECT_EQ(pastes, 0);
    hooks() = Hooks();
}
