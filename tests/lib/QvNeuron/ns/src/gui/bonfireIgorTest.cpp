#include "lib/QvNeuron/ns/src/gui/bonfireIgor.h"
#include "lib/QvNeuron/ns/src/gui/bonfireHooks.h"
#include "tests/lib/QvNeuron/ns/src/gui/swcFixtures.h"

#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

using namespace bonfire;

namespace {

// Records every command and wave load in order; a load of the wave named `failLoad` fails.
struct RecordingIgor : IgorSink {
    QStringList log;
    std::map<QString, std::vector<double>> waves;
    std::map<QString, QStringList> textWaves;
    QString failLoad;
    RecordingIgor() { setIgorSink(this); }
    ~RecordingIgor() override { setIgorSink(nullptr); }
    statusT doScript(const QString& c) override
    {
        log << QStringLiteral("cmd ") + c;
        return 0;
    }
    statusT loadWave(const QString& name, const std::vector<double>& v) override
    {
        log << QStringLiteral("load ") + name;
        waves[name] = v;
        return name == failLoad ? 266 : 0;
    }
    statusT loadTextWave(const QString& name, const QStringList& v) override
    {
        log << QStringLiteral("text ") + name;
        textWaves[name] = v;
        return 0;
    }
    statusT newDataFolder() override
    {
        log << QStringLiteral("folder");
        return 0;
    }
    int indexOf(const QString& entry) const { return int(log.indexOf(entry)); }
    QStringList commandsStarting(const QString& prefix) const
    {
        QStringList out;
        for (const QString& l : log)
            if (l.startsWith(QStringLiteral("cmd ") + prefix))
                out << l.mid(4);
        return out;
    }
};

// Two groups of cells: "A" with two forks, "B" with a fork and two straight dendrites.
struct TwoGroups {
    QTemporaryDir dir;
    TwoGroups()
    {
        swcfix::writeFile(dir.filePath("A/a1.swc"), swcfix::kFork);
        swcfix::writeFile(dir.filePath("A/a2.swc"), swcfix::kFork);
        swcfix::writeFile(dir.filePath("B/b1.swc"), swcfix::kFork);
        swcfix::writeFile(dir.filePath("B/b2.swc"), swcfix::kTwoDendrites);
        hooks().chooseFolders = [this](const QString&, QList<QUrl>* c) -> statusT {
            *c = {QUrl::fromLocalFile(dir.filePath("A")), QUrl::fromLocalFile(dir.filePath("B"))};
            return 0;
        };
    }
    ~TwoGroups() { hooks() = Hooks(); }
};

} // namespace

TEST(BonfireIgorBuffer, JoinsPiecesAndSendsBeforeReaching399)
{
    RecordingIgor igor;
    IgorCommandBuffer b;
    EXPECT_EQ(b.add(QString(200, 'a')), 0);
    EXPECT_EQ(b.add(QString(198, 'b')), 0);  // 398: still held
    EXPECT_TRUE(igor.log.isEmpty());
    EXPECT_EQ(b.add(QStringLiteral("c")), 0);  // would reach 399: the held text goes first
    ASSERT_EQ(igor.log.size(), 1);
    EXPECT_EQ(igor.log[0].size(), 4 + 398);
    EXPECT_EQ(b.add(QString(400, 'x')), 266);
    EXPECT_EQ(errorMessageStore(), QStringLiteral("Error! Command length too long."));
    EXPECT_EQ(b.flush(), 0);
    EXPECT_EQ(igor.log.last(), QStringLiteral("cmd c"));
    EXPECT_EQ(b.flush(), 0);
    EXPECT_EQ(igor.log.size(), 2);
}

TEST(BonfireIgorSummary, TwoGroupRunBuildsTheWindowsWavesAndLegends)
{
    TwoGroups groups;
    RecordingIgor igor;
    Analysis a;
    ASSERT_EQ(bonfireShollSummaryToIgor(a), 0);
    ASSERT_EQ(a.folderNames, (QStringList{"A", "B"}));
    ASSERT_FALSE(igor.log.isEmpty());
    EXPECT_EQ(igor.log[0], QStringLiteral("folder"));

    // The three summary windows, with ring_dist loaded once, right after the first.
    const QStringList summaries = igor.commandsStarting(QStringLiteral("Display/N=sholl_summary"));
    const QStringList hosts = {
        "Display/N=sholl_summary1 /W=(180.000000,150.000000,930.000000,650.000000) as \"Sholl Analysis Broken Down By "
        "Order - Centrifugal (Inside-Out) Labeling Scheme\"",
        "Display/N=sholl_summary2 /W=(200.000000,170.000000,950.000000,670.000000) as \"Sholl Analysis Broken Down By "
        "Order - Root, Intermediate, Terminal (RIT) Labeling Scheme\"",
        "Display/N=sholl_summary3 /W=(220.000000,190.000000,970.000000,690.000000) as \"Sholl Analysis Broken Down By "
        "Order - Centripetal (Tips-In) Labeling Scheme\""};
    for (const QString& h : hosts)
        EXPECT_TRUE(summaries.contains(h)) << h.toStdString();
    EXPECT_EQ(igor.log.count(QStringLiteral("load ring_dist")), 1);
    EXPECT_EQ(igor.indexOf("load ring_dist"), igor.indexOf("cmd " + hosts[0]) + 1);
    EXPECT_EQ(igor.waves["ring_dist"].size(), 89u);
    EXPECT_DOUBLE_EQ(igor.waves["ring_dist"][2], 27.0);

    // Detail waves of the first window are numbered 2; class panels carry the limits.
    EXPECT_GE(igor.indexOf("cmd Display/N=sholl_summary1_order1 /W=(0,0.000000,1,0.330000) /HOST=sholl_summary1 "
                           "sholl_detail_2_1_1 vs ring_dist; Label left \"Int.# Order < 2\""),
              0);
    EXPECT_GE(igor.indexOf("cmd Display/N=sholl_summary1_order2 /W=(0,0.333000,1,0.650000) /HOST=sholl_summary1 "
                           "sholl_detail_2_2_1 vs ring_dist; Label left \"Int.#: 2 =< Order < 3\""),
              0);
    EXPECT_GE(igor.indexOf("cmd Display/N=sholl_summary3_order3 /W=(0,0.660000,1,1.000000) /HOST=sholl_summary3 "
                           "sholl_detail_4_3_1 vs ring_dist; Label left \"Int.# Order >= 3\""),
              0);
    EXPECT_GE(igor.indexOf("cmd AppendToGraph sholl_detail_2_1_2 vs ring_dist"), 0);
    EXPECT_GE(igor.indexOf("cmd ModifyGraph rgb(sholl_detail_2_1_2)=(22937,22937,22937)"), 0);
    EXPECT_GE(igor.indexOf("cmd ErrorBars sholl_detail_2_1_2 Y,wave=(sholl_detail_2_1_2_sem,sholl_detail_2_1_2_sem)"), 0);
    EXPECT_GE(igor.indexOf(QStringLiteral("cmd Legend/C/N=text0/F=0/A=RT \"\\\\s(sholl_detail_2_1_1) A\\r\\\\s(sholl_detail_2_1_2) B\"")), 0);
    EXPECT_EQ(igor.log.count(QStringLiteral("cmd Label bottom \"Ring Distance (µm)\"")), 3);
    // Class-1 means of group A: the fork's low group, stem crossings at the first shells only.
    const auto& low = igor.waves["sholl_detail_2_1_1"];
    ASSERT_EQ(low.size(), 89u);

    // The total graph: grey 0 for the first group, 22937 for the second.
    EXPECT_GE(igor.indexOf("cmd Display /W=(240.000000,90.000000,990.000000,590.000000) sholl_total_1 vs ring_dist as "
                           "\"Sholl Analysis\"; ModifyGraph rgb=(0,0,0)"),
              0);
    EXPECT_GE(igor.indexOf("cmd AppendToGraph sholl_total_2 vs ring_dist; ModifyGraph rgb(sholl_total_2)=(22937,22937,22937)"),
              0);
    EXPECT_GE(igor.indexOf("cmd ErrorBars sholl_total_2 Y,wave=(sholl_total_2_sem,sholl_total_2_sem)"), 0);
    EXPECT_GE(igor.indexOf(QStringLiteral("cmd Legend/C/N=text0/F=0/A=RT \"\\\\s(sholl_total_1) A\\r\\\\s(sholl_total_2) B\"")), 0);

    // Process windows: the order labels come from the first scheme's limits.
    EXPECT_EQ(igor.textWaves["num_proc_total_xname"], (QStringList{"[Order < 2]", "[2 =< Order < 3]", "[3 =< Order]"}));
    EXPECT_GE(igor.indexOf("cmd Display /W=(0,0.000000,1,0.475000) /HOST=branch_info_1 num_proc_total_1_1_1,"
                           "num_proc_total_1_1_2 vs num_proc_total_xname; Label left \"# of Processes/Cell\""),
              0);
    EXPECT_EQ(igor.waves["num_proc_total_1_1_2"].size(), 3u);
    EXPECT_GE(igor.indexOf(QStringLiteral("cmd Display /N=branch_info_2 /W=(30.000000,180.000000,780.000000,680.000000) as "
                                          "\"Average Process Number/Cell and Process Length by Order - Root, Intermediate, "
                                          "Terminal (RIT) Labeling Scheme\"")),
              0);

    // Branch totals: upper panel counts groups from 1, lower panels from 0.
    ASSERT_EQ(igor.waves["T_B_total_1"].size(), 2u);
    EXPECT_DOUBLE_EQ(igor.waves["T_B_total_1"][0], 1);    // group A: one branch point per cell
    EXPECT_DOUBLE_EQ(igor.waves["T_B_total_2"][0], 0.5);  // group B: one and none
    EXPECT_DOUBLE_EQ(igor.waves["T_B_total_2_sem"][0], std::sqrt(0.5) / 2);  // sqrt(1 - 1/2) / 2
    EXPECT_EQ(igor.textWaves["T_B_total_xname"], (QStringList{"Branch Points", "Terminal Points"}));
    EXPECT_GE(igor.indexOf("load branch_summary_seg_num_0"), 0);
    EXPECT_GE(igor.indexOf("load branch_summary_cable_len_1"), 0);
    EXPECT_EQ(igor.textWaves["branch_summary_seg_len_xname"], QStringList{"average length"});
    EXPECT_GE(igor.indexOf("cmd Display/N= T_B_total_window /W=(90.000000,80.000000,840.000000,580.000000) as \"Average "
                           "Number of Branch Points and Terminal Points Per Cell\""),
              0);
    EXPECT_GE(igor.indexOf("cmd Display/N=T_B_total /W=(0,0,1,0.5) /HOST=T_B_total_window T_B_total_1,T_B_total_2 vs "
                           "T_B_total_xname;ModifyGraph rgb(T_B_total_1)=(0,0,0);ErrorBars T_B_total_1 "
                           "Y,wave=(T_B_total_1_sem,);ModifyGraph rgb(T_B_total_2)=(32767,32767,32767);ErrorBars "
                           "T_B_total_2 Y,wave=(T_B_total_2_sem,);"),
              0);
    EXPECT_GE(igor.indexOf("cmd SetAxis left 0, 2.000000"), 0);  // terminal points 2 with no spread
}

TEST(BonfireIgorSummary, ACancelledPanelSendsNothing)
{
    RecordingIgor igor;
    hooks().chooseFolders = [](const QString&, QList<QUrl>*) -> statusT { return 257; };
    Analysis a;
    EXPECT_EQ(bonfireShollSummaryToIgor(a), 257);
    EXPECT_TRUE(igor.log.isEmpty());
    hooks() = Hooks();
}

TEST(BonfireIgorSummary, AFailedDetailLoadStopsTheWindowButLabelsItsAxis)
{
    TwoGroups groups;
    RecordingIgor igor;
    igor.failLoad = QStringLiteral("sholl_detail_2_1_2");
    Analysis a;
    EXPECT_EQ(bonfireShollSummaryToIgor(a), 266);
    // The legend of the first class still goes out, with the line of the group that loaded.
    EXPECT_GE(igor.indexOf(QStringLiteral("cmd Legend/C/N=text0/F=0/A=RT \"\\\\s(sholl_detail_2_1_1) A\"")), 0);
    EXPECT_EQ(igor.log.last(), QStringLiteral("cmd Label bottom \"Ring Distance (µm)\""));
    EXPECT_LT(igor.indexOf("load sholl_detail_2_2_1"), 0);
    EXPECT_LT(igor.indexOf("cmd Display/N=sholl_summary2 /W=(200.000000,170.000000,950.000000,670.000000) as \"Sholl "
                           "Analysis Broken Down By Order - Root, Intermediate, Terminal (RIT) Labeling Scheme\""),
              0);
}

// Without Igor Pro the whole summary is one Igor Text file: the detail waves as blocks, the text
// waves of the bar labels quoted, the windows' commands as X lines.
TEST(BonfireIgorSummary, WithoutIgorProTheSummaryIsOneIgorTextFile)
{
    HandOverFolders folders;
    TwoGroups groups;
    Analysis a;
    EXPECT_EQ(bonfireShollSummaryToIgor(a), 0);
    EXPECT_EQ(a.folderNames.size(), 2);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("Sholl summary.itx"));
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    // Every wave of the run is a block, in double precision, with its values as computed.
    const ItxWave* ring = f.wave("ring_dist");
    ASSERT_NE(ring, nullptr);
    EXPECT_NE(ring->flags.find("/D"), std::string::npos) << ring->flags;
    ASSERT_EQ(ring->values.size(), 89u);
    for (size_t i = 0; i < 89; ++i)
        EXPECT_DOUBLE_EQ(ring->values[i], 13.5 * double(i)) << i;
    // The fork's stem crosses the first shell (radius 1) only: mean 1 in group A at shell 0.
    const ItxWave* totalA = f.wave("sholl_total_1");
    ASSERT_NE(totalA, nullptr);
    ASSERT_EQ(totalA->values.size(), 89u);
    EXPECT_DOUBLE_EQ(totalA->values[0], 1);
    EXPECT_EQ(std::count(totalA->values.begin(), totalA->values.end(), 0.0), 88);
    // Group B: the fork crosses shell 0 once, the two dendrites of soma radius 0 cross it
    // (radius 0 lies on the soma, not beyond it) no time, then once each at 13.5; mean 1 at 13.5.
    const ItxWave* totalB = f.wave("sholl_total_2");
    const ItxWave* totalBsem = f.wave("sholl_total_2_sem");
    ASSERT_NE(totalB, nullptr);
    ASSERT_NE(totalBsem, nullptr);
    ASSERT_EQ(totalBsem->values.size(), 89u);
    EXPECT_DOUBLE_EQ(totalB->values[0], 0.5);
    EXPECT_DOUBLE_EQ(totalBsem->values[0], std::sqrt(0.5) / 2);
    EXPECT_DOUBLE_EQ(totalB->values[1], 1);
    const ItxWave* bt = f.wave("T_B_total_2");
    ASSERT_NE(bt, nullptr);
    EXPECT_EQ(bt->values, (std::vector<double>{0.5, 2}));
    const ItxWave* detail = f.wave("sholl_detail_2_1_1");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->values.size(), 89u);
    const ItxWave* segNum = f.wave("branch_summary_seg_num_1");
    ASSERT_NE(segNum, nullptr);
    EXPECT_EQ(segNum->values, std::vector<double>{2.5});  // three and two segments
    const ItxWave* orders = f.wave("num_proc_total_xname");
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->texts, (std::vector<std::string>{"[Order < 2]", "[2 =< Order < 3]", "[3 =< Order]"}));
    const ItxWave* labels = f.wave("T_B_total_xname");
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->texts, (std::vector<std::string>{"Branch Points", "Terminal Points"}));
    EXPECT_NE(std::find_if(f.commands.begin(), f.commands.end(),
                           [](const std::string& c) { return c.rfind("Display/N=sholl_summary2", 0) == 0; }),
              f.commands.end());
}

TEST(BonfireMenuCommands, RunWithAFreshRecordAndPassTheStatusBack)
{
    hooks() = Hooks();
    EXPECT_EQ(runBonfireShollSummary(), 270);  // no folder panel installed
    EXPECT_EQ(runBonfireShollExport(), 270);
    QString prompt;
    hooks().chooseFolders = [&](const QString& p, QList<QUrl>*) -> statusT {
        prompt = p;
        return 257;
    };
    EXPECT_EQ(runBonfireShollSummary(), 257);
    EXPECT_EQ(prompt, QStringLiteral("Pick folders you want include in the result display."));
    EXPECT_EQ(runBonfireShollExport(), 257);
    EXPECT_EQ(prompt, QStringLiteral("Pick folders you want included in the results display."));
    hooks() = Hooks();
}

namespace {

// The text Igor Pro makes of a string literal's body: a backslash takes the next character
// ("\\" a backslash, "\"" a quote, "\r" a carriage return); the literal ends at an unescaped quote.
QString igorLiteralValue(const QString& body, int* end)
{
    QString out;
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == QLatin1Char('"')) {
            *end = i;
            return out;
        }
        if (c == QLatin1Char('\\') && i + 1 < body.size()) {
            const QChar n = body[++i];
            out += n == QLatin1Char('r') ? QChar(QLatin1Char('\r')) : n;
            continue;
        }
        out += c;
    }
    *end = -1;
    return out;
}

} // namespace

// Each group's curve in the order panels keeps the grey of its group: Igor gives a ModifyGraph
// colour without a trace name to every trace of the graph.
TEST(BonfireIgorSummary, RegressionEveryGroupKeepsItsGreyInTheOrderPanels)
{
    TwoGroups groups;
    RecordingIgor igor;
    Analysis a;
    ASSERT_EQ(bonfireShollSummaryToIgor(a), 0);
    EXPECT_TRUE(igor.commandsStarting(QStringLiteral("ModifyGraph rgb=")).isEmpty());
    for (int window = 2; window <= 4; ++window)
        for (int c = 1; c <= 3; ++c)
            for (int g = 1; g <= 2; ++g) {
                const QString wave = QStringLiteral("sholl_detail_%1_%2_%3").arg(window).arg(c).arg(g);
                const int grey = int(std::trunc((g - 1) * 45874.5 / 2));
                const int at = igor.indexOf(QStringLiteral("cmd ModifyGraph rgb(%1)=(%2,%2,%2)").arg(wave).arg(grey));
                EXPECT_GT(at, igor.indexOf(QStringLiteral("load ") + wave)) << wave.toStdString();
            }
}

// The legends, read as Igor Pro reads their literal, give one line per group: the trace's symbol
// escape and the folder's name as it is, quotes and backslashes included.
TEST(BonfireIgorSummary, RegressionLegendsAreLinesOfTraceSymbolsAndFolderNames)
{
    QTemporaryDir dir;
    const QString first = QStringLiteral("WT \"young\""), second = QStringLiteral("KO\\2");
    swcfix::writeFile(dir.filePath(first + "/a1.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath(second + "/b1.swc"), swcfix::kTwoDendrites);
    hooks().chooseFolders = [&](const QString&, QList<QUrl>* c) -> statusT {
        *c = {QUrl::fromLocalFile(dir.filePath(first)), QUrl::fromLocalFile(dir.filePath(second))};
        return 0;
    };
    RecordingIgor igor;
    Analysis a;
    ASSERT_EQ(bonfireShollSummaryToIgor(a), 0);
    hooks() = Hooks();
    const QString start = QStringLiteral("Legend/C/N=text0/F=0/A=RT \"");
    const QStringList legends = igor.commandsStarting(start);
    // By-order windows (class 1), totals, process windows (first panel), branch totals.
    ASSERT_EQ(legends.size(), 3 + 1 + 3 + 1);
    const QStringList firstWaves = {"sholl_detail_2_1_1", "sholl_detail_3_1_1", "sholl_detail_4_1_1", "sholl_total_1",
                                    "num_proc_total_1_1_1", "num_proc_total_2_1_1", "num_proc_total_3_1_1", "T_B_total_1"};
    for (int k = 0; k < legends.size(); ++k) {
        int end = 0;
        const QString text = igorLiteralValue(legends[k].mid(start.size()), &end);
        EXPECT_EQ(end, legends[k].size() - start.size() - 1) << legends[k].toStdString();  // the closing quote ends it
        const QStringList lines = text.split(QLatin1Char('\r'));
        ASSERT_EQ(lines.size(), 2) << legends[k].toStdString();
        const QString secondWave = QString(firstWaves[k]).replace(firstWaves[k].size() - 1, 1, QStringLiteral("2"));
        EXPECT_EQ(lines[0], QStringLiteral("\\s(%1) %2").arg(firstWaves[k], first));
        EXPECT_EQ(lines[1], QStringLiteral("\\s(%1) %2").arg(secondWave, second));
    }
}
