#include "lib/QvNeuron/ns/src/gui/bonfireFolderStats.h"
#include "lib/QvNeuron/ns/src/gui/bonfireHooks.h"
#include "tests/lib/QvNeuron/ns/src/gui/swcFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

#include <sys/stat.h>

using namespace bonfire;

namespace {

// Answers the folder panel with a fixed list (or a cancel) and remembers the prompt.
struct PanelAnswer {
    QList<QUrl> folders;
    statusT status = 0;
    QString prompt;
    PanelAnswer()
    {
        hooks().chooseFolders = [this](const QString& p, QList<QUrl>* chosen) {
            prompt = p;
            if (status == 0)
                *chosen = folders;
            return status;
        };
    }
    ~PanelAnswer() { hooks().chooseFolders = nullptr; }
};

QUrl folderUrl(const QTemporaryDir& d, const char* sub) { return QUrl::fromLocalFile(d.filePath(sub)); }

} // namespace

TEST(BonfireStatistic, MeanAndStandardErrorOfTheFolderFormula)
{
    const Stat s = statistic({2, 4, 6});
    EXPECT_DOUBLE_EQ(s.mean, 4);
    EXPECT_DOUBLE_EQ(s.sem, std::sqrt(8.0) / 3);
    const Stat none = statistic({});
    EXPECT_EQ(none.mean, 0);
    EXPECT_EQ(none.sem, 0);
    // Equal values whose squares do not add up exactly must not give NaN.
    const Stat same = statistic({0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
    EXPECT_DOUBLE_EQ(same.mean, 0.1);
    EXPECT_FALSE(std::isnan(same.sem));
    EXPECT_NEAR(same.sem, 0, 1e-9);
}

TEST(BonfireFolderStats, BranchStatisticsOfThreeCellsInNestedFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("group/c2.swc"), swcfix::comb(2));
    swcfix::writeFile(dir.filePath("group/sub/c4.SWC"), swcfix::comb(4));
    swcfix::writeFile(dir.filePath("group/sub/deeper/c6.swc"), swcfix::comb(6));
    swcfix::writeFile(dir.filePath("group/notes.txt"), swcfix::comb(9));
    swcfix::writeFile(dir.filePath("group/broken.swc"), swcfix::kThreeChildren);

    Analysis a;
    PanelAnswer panel;
    panel.folders = {folderUrl(dir, "group")};
    ASSERT_EQ(collectSwcFolderResults(a), 0);
    EXPECT_EQ(panel.prompt, QStringLiteral("Pick folders you want include in the result display."));
    ASSERT_EQ(a.folderCellCounts, (std::vector<int32_t>{3}));
    EXPECT_EQ(a.folderNames, QStringList{"group"});
    ASSERT_EQ(a.branchTerminalStats.size(), 1u);
    EXPECT_DOUBLE_EQ(a.branchTerminalStats[0][0].mean, 4);
    EXPECT_DOUBLE_EQ(a.branchTerminalStats[0][0].sem, std::sqrt(8.0) / 3);
    EXPECT_DOUBLE_EQ(a.branchTerminalStats[0][1].mean, 5);  // forks + 1 tips

    // A comb with f forks has 2f + 1 segments: the first stem piece and f side and f stem pieces.
    EXPECT_DOUBLE_EQ(a.segmentSummaryStats[0][0].mean, 9);
    // Every segment is 1 long: mean length 1 with no spread, total = number of segments.
    EXPECT_DOUBLE_EQ(a.segmentSummaryStats[0][1].mean, 1);
    EXPECT_DOUBLE_EQ(a.segmentSummaryStats[0][1].sem, 0);
    EXPECT_DOUBLE_EQ(a.segmentSummaryStats[0][2].mean, 9);

    ASSERT_EQ(a.shollTotalStats.size(), 1u);
    EXPECT_EQ(a.shollTotalStats[0].size(), 89u);
    for (size_t s = 0; s < 3; ++s) {
        ASSERT_EQ(a.shollGroupStats[s].size(), 1u);
        EXPECT_EQ(a.shollGroupStats[s][0].size(), 89u);
        EXPECT_EQ(a.segmentCountStats[s].size(), 1u);
        EXPECT_EQ(a.segmentLengthStats[s].size(), 1u);
    }
    // RIT: one root per cell, f side tips plus the stem tip terminal, f - 1 intermediate stem pieces.
    EXPECT_DOUBLE_EQ(a.segmentCountStats[1][0][0].mean, 1);
    EXPECT_DOUBLE_EQ(a.segmentCountStats[1][0][1].mean, 3);
    EXPECT_DOUBLE_EQ(a.segmentCountStats[1][0][2].mean, 5);
    EXPECT_DOUBLE_EQ(a.segmentLengthStats[1][0][2].mean, 1);
}

// A folder with one accepted cell is a group of its own (its errors 0); what is left out, a cell
// that does not validate, a chosen file and a folder that is gone, is named with its reason.
TEST(BonfireFolderStats, AFolderWithOneCellIsAGroupAndEveryLeftOutEntryIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("alone/only.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("alone/bad.swc"), swcfix::kThreeChildren);
    for (const char* f : {"three/a.swc", "three/b.swc", "three/c.swc"})
        swcfix::writeFile(dir.filePath(f), swcfix::kFork);
    swcfix::writeFile(dir.filePath("plain.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("empty/notes.txt"), "no tracing");

    Analysis a;
    a.folderNames = QStringList{"stale"};
    a.folderCellCounts = {7};
    PanelAnswer panel;
    panel.folders = {folderUrl(dir, "alone"), folderUrl(dir, "plain.swc"), folderUrl(dir, "three"),
                     folderUrl(dir, "missing"), folderUrl(dir, "empty")};
    QStringList logged;
    hooks().log = [&](const QString& line) { logged.append(line); };
    ASSERT_EQ(collectSwcFolderResults(a), 0);
    hooks().log = nullptr;
    EXPECT_EQ(a.folderNames, (QStringList{"alone", "three"}));
    EXPECT_EQ(a.folderCellCounts, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(a.shollTotalStats.size(), 2u);
    EXPECT_EQ(a.segmentSummaryStats.size(), 2u);
    EXPECT_EQ(a.branchTerminalStats.size(), 2u);
    // One cell, or identical cells: every sem is 0 and the means are the fork's counts.
    for (size_t g = 0; g < 2; ++g) {
        EXPECT_DOUBLE_EQ(a.branchTerminalStats[g][0].mean, 1);
        EXPECT_DOUBLE_EQ(a.branchTerminalStats[g][0].sem, 0);
    }
    EXPECT_EQ(a.skipped, (QStringList{"bad.swc: node 2 has 3 children", "plain.swc: it is no folder",
                                      "missing: it is no folder", "empty: no readable, valid SWC file"}));
    EXPECT_EQ(logged, (QStringList{"Sholl: skipped the cell bad.swc: node 2 has 3 children",
                                   "Sholl: skipped the folder plain.swc: it is no folder",
                                   "Sholl: skipped the folder missing: it is no folder",
                                   "Sholl: skipped the folder empty: no readable, valid SWC file"}));
}

TEST(BonfireFolderStats, OnlyLowGroupCellsGiveZeroCountsAndEmptyPools)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("g/a.swc"), swcfix::kTwoDendrites);
    swcfix::writeFile(dir.filePath("g/b.swc"), swcfix::comb(0));
    Analysis a;
    PanelAnswer panel;
    panel.folders = {folderUrl(dir, "g")};
    ASSERT_EQ(collectSwcFolderResults(a), 0);
    const auto& counts = a.segmentCountStats[0][0];
    EXPECT_DOUBLE_EQ(counts[0].mean, 1.5);  // 2 and 1 root segments
    EXPECT_DOUBLE_EQ(counts[1].mean, 0);
    EXPECT_DOUBLE_EQ(counts[2].mean, 0);
    const auto& pooled = a.segmentLengthStats[0][0];
    EXPECT_DOUBLE_EQ(pooled[0].mean, (20.0 + 30.0 + 1.0) / 3);
    EXPECT_EQ(pooled[1].mean, 0);
    EXPECT_EQ(pooled[1].sem, 0);
    EXPECT_EQ(pooled[2].mean, 0);
}

TEST(BonfireFolderStats, ACellWithoutSegmentsCountsAsMeanLengthZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("g/soma.swc"), "1 1 0 0 0 1 -1\n");
    swcfix::writeFile(dir.filePath("g/one.swc"), swcfix::comb(0));
    Analysis a;
    PanelAnswer panel;
    panel.folders = {folderUrl(dir, "g")};
    ASSERT_EQ(collectSwcFolderResults(a), 0);
    ASSERT_EQ(a.segmentSummaryStats.size(), 1u);
    EXPECT_DOUBLE_EQ(a.segmentSummaryStats[0][1].mean, 0.5);
    EXPECT_FALSE(std::isnan(a.segmentSummaryStats[0][1].sem));
}

TEST(BonfireFolderStats, CancelledPanelGives257WithEmptyListsAndNoPanelGives270)
{
    Analysis a;
    a.folderNames = QStringList{"stale"};
    a.branchTerminalStats.push_back({});
    {
        PanelAnswer panel;
        panel.status = 257;
        EXPECT_EQ(collectSwcFolderResults(a), 257);
        EXPECT_TRUE(a.folderNames.isEmpty());
        EXPECT_TRUE(a.branchTerminalStats.empty());
    }
    EXPECT_EQ(collectSwcFolderResults(a), 270);
}

// The breadth-first walk of the summary meets a link back up the tree and a tracing whose parent
// numbers run in a ring: the folder is listed once, the ring is left out as no tree without
// hanging, and the cells are counted once each.
TEST(BonfireFolderStats, ALinkCycleAndLoopingParentsInTheFolderEndTheWalk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("group/a.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("group/sub/b.swc"), swcfix::kTwoDendrites);
    // Node 2 hangs on node 4, which hangs on node 3, which hangs on node 2.
    swcfix::writeFile(dir.filePath("group/sub/ring.swc"), "1 1 0 0 0 1 -1\n2 3 1 0 0 1 4\n3 3 2 0 0 1 2\n4 3 3 0 0 1 3\n");
    ASSERT_TRUE(QFile::link(dir.filePath("group"), dir.filePath("group/sub/up")));
    ASSERT_TRUE(QFile::link(dir.filePath("group/sub"), dir.filePath("group/sideways")));

    Analysis a;
    ASSERT_EQ(collectSwcFolderStats(a, {folderUrl(dir, "group")}), 0);
    ASSERT_EQ(a.folderCellCounts, (std::vector<int32_t>{2}));
    EXPECT_EQ(a.skipped, QStringList{"ring.swc: the parents of node 2 loop back on it"});
    EXPECT_DOUBLE_EQ(a.segmentSummaryStats[0][0].mean, (3.0 + 2.0) / 2);
    EXPECT_DOUBLE_EQ(a.branchTerminalStats[0][1].mean, (2.0 + 2.0) / 2);

    // The export's depth-first walk over the same folder takes the same two cells.
    TreeResults r;
    bonfireCollectSwcTree(a, folderUrl(dir, "group"), r);
    EXPECT_EQ(r.cells.size(), 2);
}

// A named pipe and a link to an endless device under SWC names: both walks pass them by instead
// of waiting on the pipe or reading the device for ever.
TEST(BonfireFolderStats, APipeOrADeviceNamedLikeATracingIsPassedBy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("group/a.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("group/b.swc"), swcfix::kTwoDendrites);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("group/pipe.swc")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath("group/zero.swc")));
    EXPECT_TRUE(bonfireReadSwcFile(dir.filePath("group/pipe.swc")).isEmpty());

    Analysis a;
    ASSERT_EQ(collectSwcFolderStats(a, {folderUrl(dir, "group")}), 0);
    EXPECT_EQ(a.folderCellCounts, (std::vector<int32_t>{2}));
    TreeResults r;
    bonfireCollectSwcTree(a, folderUrl(dir, "group"), r);
    EXPECT_EQ(r.cells.size(), 2);
}
