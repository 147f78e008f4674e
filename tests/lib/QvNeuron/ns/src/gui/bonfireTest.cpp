#include "lib/QvNeuron/ns/src/gui/bonfire.h"
#include "tests/lib/QvNeuron/ns/src/gui/swcFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstring>

using namespace bonfire;

namespace {

statusT readText(Analysis& a, const char* text) { return bonfireReadSwc(a, text, int64_t(std::strlen(text))); }

Analysis analysed(const char* text, double step, int32_t shells)
{
    Analysis a;
    a.shellStep = step;
    a.radiusCount = shells;
    EXPECT_EQ(bonfireAnalyseBytes(a, QByteArray(text)), 0);
    return a;
}

std::vector<int32_t> v(std::initializer_list<int32_t> l) { return std::vector<int32_t>(l); }

} // namespace

TEST(BonfireRecord, DefaultsAreTheMenuCommandsSettings)
{
    const Analysis a;
    EXPECT_EQ(a.radiusCount, 89);
    EXPECT_DOUBLE_EQ(a.shellStep, 13.5);
    EXPECT_DOUBLE_EQ(a.distanceScale, 1.0);
    EXPECT_DOUBLE_EQ(a.coordinateScale, 1.0);
    for (const OrderLimits& l : a.orderLimits) {
        EXPECT_EQ(l.low, 2);
        EXPECT_EQ(l.high, 3);
    }
    EXPECT_TRUE(a.nodes.empty());
    EXPECT_TRUE(a.folderNames.isEmpty());
}

TEST(BonfireRead, CommentsBlankLinesAndShortLinesAreSkippedExtraColumnsIgnored)
{
    Analysis plain, noisy;
    ASSERT_EQ(readText(plain, "1 1 0 0 0 1 -1\n2 3 1 2 3 0.5 1\n"), 0);
    ASSERT_EQ(readText(noisy, "# header\n#  more\n\n1 1 0 0 0 1 -1\n5 5 5 5 5 5\n2 3 1 2 3 0.5 1 7 8"), 0);
    ASSERT_EQ(noisy.nodes.size(), 2u);
    ASSERT_EQ(plain.nodes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(noisy.nodes[i].id, plain.nodes[i].id);
        EXPECT_EQ(noisy.nodes[i].parent, plain.nodes[i].parent);
        EXPECT_DOUBLE_EQ(noisy.nodes[i].z, plain.nodes[i].z);
        EXPECT_EQ(noisy.nodes[i].segment, 0);
    }
    EXPECT_DOUBLE_EQ(noisy.nodes[1].radius, 0.5);
}

TEST(BonfireRead, CoordinateScaleMultipliesPositionsNotRadii)
{
    Analysis a;
    a.coordinateScale = 2;
    ASSERT_EQ(readText(a, "1 1 1 -2 3 4 -1\n"), 0);
    EXPECT_DOUBLE_EQ(a.nodes[0].x, 2);
    EXPECT_DOUBLE_EQ(a.nodes[0].y, -4);
    EXPECT_DOUBLE_EQ(a.nodes[0].z, 6);
    EXPECT_DOUBLE_EQ(a.nodes[0].radius, 4);
}

TEST(BonfireRead, NothingToReadGives256AndEmptiesTheNodes)
{
    struct Case {
        const char* text;
        int64_t length;
    };
    const Case cases[] = {{nullptr, 10}, {"1 1 0 0 0 1 -1", 0}, {"# only a comment\n# and another\n", -1},
                          {"\n\n", -1}, {"1 2 3\nnot numbers at all\n", -1}};
    for (const Case& c : cases) {
        Analysis a;
        a.nodes.resize(3);
        const int64_t n = c.length >= 0 ? c.length : int64_t(std::strlen(c.text));
        EXPECT_EQ(bonfireReadSwc(a, c.text, n), 256) << (c.text ? c.text : "null");
    }
    Analysis a;
    a.nodes.resize(3);
    EXPECT_EQ(readText(a, "# nothing\n"), 256);
    EXPECT_TRUE(a.nodes.empty());
}

TEST(BonfireValidate, RetypesTipsAndForksAndKeepsTheSoma)
{
    Analysis a;
    ASSERT_EQ(readText(a, swcfix::kFork), 0);
    ASSERT_EQ(bonfireValidate(a), 0);
    EXPECT_EQ(a.nodes[0].type, 1);
    EXPECT_EQ(a.nodes[1].type, 3);  // one child: unchanged
    EXPECT_EQ(a.nodes[2].type, 5);
    EXPECT_EQ(a.nodes[3].type, 6);
    EXPECT_EQ(a.nodes[4].type, 6);
    EXPECT_TRUE(a.problemPoints.empty());
}

TEST(BonfireValidate, ThreeChildrenOrASecondSomaAreRejectedWithTheirPositions)
{
    Analysis a;
    ASSERT_EQ(readText(a, swcfix::kThreeChildren), 0);
    EXPECT_EQ(bonfireValidate(a), 256);
    ASSERT_EQ(a.problemPoints.size(), 1u);
    EXPECT_DOUBLE_EQ(a.problemPoints[0].x, 0);
    EXPECT_DOUBLE_EQ(a.problemPoints[0].y, 2);

    Analysis b;
    ASSERT_EQ(bonfireReadSwc(b, swcfix::readSample("neurom_multiple_somata.swc").constData(),
                             swcfix::readSample("neurom_multiple_somata.swc").size()),
              0);
    EXPECT_EQ(bonfireValidate(b), 256);
    ASSERT_EQ(b.problemPoints.size(), 1u);
    EXPECT_DOUBLE_EQ(b.problemPoints[0].x, 2);  // the second soma, node 10
    // A later valid file clears the old problem list.
    ASSERT_EQ(readText(b, swcfix::kFork), 0);
    EXPECT_EQ(bonfireValidate(b), 0);
    EXPECT_TRUE(b.problemPoints.empty());
}

TEST(BonfireSegments, TwoUnbranchedDendrites)
{
    const Analysis a = analysed(swcfix::kTwoDendrites, 5, 8);
    ASSERT_EQ(a.segments.size(), 2u);
    for (const PSWCunit& s : a.segments) {
        EXPECT_EQ(s.centerOutOrder, 1);
        EXPECT_EQ(s.ritOrder, 1);
        EXPECT_EQ(s.tipsInOrder, 1);
        EXPECT_EQ(s.terminal, 1);
        EXPECT_EQ(s.parentSegment, 0);
        EXPECT_DOUBLE_EQ(s.tipCount, 1);
    }
    EXPECT_DOUBLE_EQ(a.segments[0].length, 20);
    EXPECT_DOUBLE_EQ(a.segments[1].length, 30);
    EXPECT_EQ(bonfireBranchTerminalCount(a), (std::array<int32_t, 2>{0, 2}));
    EXPECT_EQ(a.nodes[0].segment, 0);
    EXPECT_EQ(a.nodes[2].segment, 1);
    EXPECT_EQ(a.nodes[4].segment, 2);
}

TEST(BonfireSegments, OneForkGivesAStemAndTwoTerminalBranches)
{
    Analysis a;
    a.distanceScale = 2;
    a.shellStep = 2;
    a.radiusCount = 6;
    ASSERT_EQ(bonfireAnalyseBytes(a, QByteArray(swcfix::kFork)), 0);
    ASSERT_EQ(a.segments.size(), 3u);
    const PSWCunit& stem = a.segments[0];
    EXPECT_EQ(stem.number, 1);
    EXPECT_EQ(stem.terminal, 0);
    EXPECT_EQ(stem.centerOutOrder, 1);
    EXPECT_EQ(stem.ritOrder, 1);
    EXPECT_EQ(stem.tipsInOrder, 2);
    EXPECT_EQ(stem.extraOrder, 0);
    EXPECT_DOUBLE_EQ(stem.length, 12);  // 6 units from the soma centre, doubled
    EXPECT_DOUBLE_EQ(stem.tipCount, 2);
    for (size_t i = 1; i < 3; ++i) {
        const PSWCunit& b = a.segments[i];
        EXPECT_EQ(b.number, int32_t(i + 1));
        EXPECT_EQ(b.parentSegment, 1);
        EXPECT_EQ(b.terminal, 1);
        EXPECT_EQ(b.centerOutOrder, 2);
        EXPECT_EQ(b.ritOrder, 3);
        EXPECT_EQ(b.tipsInOrder, 1);
        EXPECT_DOUBLE_EQ(b.length, 10);  // (0,6) to (+-4,9): 5 units
        EXPECT_DOUBLE_EQ(b.pathLength, 22);
    }
    // Shell distances are reported scaled, the shells themselves are counted in file units.
    ASSERT_EQ(a.shellDistances.size(), 6u);
    EXPECT_DOUBLE_EQ(a.shellDistances[0], 0);
    EXPECT_DOUBLE_EQ(a.shellDistances[5], 20);
    EXPECT_EQ(bonfireBranchTerminalCount(a), (std::array<int32_t, 2>{1, 2}));
}

TEST(BonfireSegments, PlanarLengthIgnoresDepth)
{
    const Analysis a = analysed("1 1 0 0 0 1 -1\n2 3 3 4 100 1 1\n", 1, 3);
    ASSERT_EQ(a.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(a.segments[0].length, 5);
}

TEST(BonfireSholl, CountsOfTwoStraightDendritesOnKnownShells)
{
    // Shells at 0, 5, ..., 35: the x dendrite (to 20) crosses 5..20, the y dendrite (to 30) 5..30.
    const Analysis a = analysed(swcfix::kTwoDendrites, 5, 8);
    for (size_t s = 0; s < 3; ++s) {
        ASSERT_EQ(a.shollByOrder[s].size(), 2u);
        EXPECT_EQ(a.shollByOrder[s][0], v({0, 2, 2, 2, 2, 1, 1, 0}));
        EXPECT_EQ(a.shollByOrder[s][1], a.shollByOrder[s][0]);
    }
}

TEST(BonfireSholl, ForkCountsByOrderUnderEachScheme)
{
    const Analysis a = analysed(swcfix::kFork, 2, 6);  // shells 1, 3, 5, 7, 9, 11
    const auto total = v({1, 1, 1, 2, 2, 0});
    const auto stem = v({1, 1, 1, 0, 0, 0});
    const auto forks = v({0, 0, 0, 2, 2, 0});
    const auto none = v({0, 0, 0, 0, 0, 0});
    // Center-Out: stem 1, branches 2.
    ASSERT_EQ(a.shollByOrder[0].size(), 3u);
    EXPECT_EQ(a.shollByOrder[0][0], total);
    EXPECT_EQ(a.shollByOrder[0][1], stem);
    EXPECT_EQ(a.shollByOrder[0][2], forks);
    // RIT: stem 1, branches 3, nothing intermediate.
    ASSERT_EQ(a.shollByOrder[1].size(), 4u);
    EXPECT_EQ(a.shollByOrder[1][0], total);
    EXPECT_EQ(a.shollByOrder[1][2], none);
    EXPECT_EQ(a.shollByOrder[1][3], forks);
    // Tips-In: branches 1, stem 2.
    ASSERT_EQ(a.shollByOrder[2].size(), 3u);
    EXPECT_EQ(a.shollByOrder[2][1], forks);
    EXPECT_EQ(a.shollByOrder[2][2], stem);

    std::vector<std::vector<int32_t>> extra;
    bonfireShollByOrder(a, kExtra, extra);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0], none);
}

TEST(BonfireSholl, AnInwardRunningBranchCountsTheShellsItCrosses)
{
    // The second node lies beyond the third: the last stretch runs back inwards over shell 2.
    const Analysis a = analysed("1 1 0 0 0 0 -1\n2 3 3 0 0 1 1\n3 3 1.5 0 0 1 2\n", 1, 4);
    EXPECT_EQ(a.shollByOrder[0][0], v({0, 1, 2, 1}));
}

TEST(BonfireGroups, GroupSumsAndLengthGroupsWithTheDefaultLimits)
{
    const Analysis a = analysed(swcfix::kFork, 2, 6);
    GroupSums co, rit, tips;
    bonfireShollGroupSums(a.shollByOrder[0], a.orderLimits[0], co);
    bonfireShollGroupSums(a.shollByOrder[1], a.orderLimits[1], rit);
    bonfireShollGroupSums(a.shollByOrder[2], a.orderLimits[2], tips);
    ASSERT_EQ(co.size(), 6u);
    EXPECT_EQ(co[0], (GroupCounts{1, 0, 0}));
    EXPECT_EQ(co[3], (GroupCounts{0, 2, 0}));
    EXPECT_EQ(rit[0], (GroupCounts{1, 0, 0}));
    EXPECT_EQ(rit[4], (GroupCounts{0, 0, 2}));
    EXPECT_EQ(tips[1], (GroupCounts{0, 1, 0}));
    EXPECT_EQ(tips[3], (GroupCounts{2, 0, 0}));
    EXPECT_EQ(co[5], (GroupCounts{}));

    OrderGroupLengths l;
    l.low = {99};
    bonfireSegmentLengthGroups(a.segments, kCenterOut, a.orderLimits[0], l);
    EXPECT_EQ(l.low, (std::vector<double>{6}));
    EXPECT_EQ(l.middle, (std::vector<double>{5, 5}));
    EXPECT_TRUE(l.high.empty());
    bonfireSegmentLengthGroups(a.segments, kRit, a.orderLimits[1], l);  // roots, intermediates, terminals
    EXPECT_EQ(l.low, (std::vector<double>{6}));
    EXPECT_TRUE(l.middle.empty());
    EXPECT_EQ(l.high, (std::vector<double>{5, 5}));
}

TEST(BonfireGroups, CenterOutOrdersOneTwoThreeFallIntoLowMiddleHigh)
{
    std::vector<PSWCunit> segs(3);
    for (int i = 0; i < 3; ++i) {
        segs[size_t(i)].centerOutOrder = i + 1;
        segs[size_t(i)].length = 10 * (i + 1);
    }
    OrderGroupLengths l;
    bonfireSegmentLengthGroups(segs, kCenterOut, OrderLimits{2, 3}, l);
    EXPECT_EQ(l.low, (std::vector<double>{10}));
    EXPECT_EQ(l.middle, (std::vector<double>{20}));
    EXPECT_EQ(l.high, (std::vector<double>{30}));
}

TEST(BonfireGroups, AFileWithoutSegmentsHasZeroGroupSums)
{
    const Analysis a = analysed("1 1 0 0 0 1 -1\n", 13.5, 89);
    EXPECT_TRUE(a.segments.empty());
    GroupSums g;
    bonfireShollGroupSums(a.shollByOrder[0], a.orderLimits[0], g);
    ASSERT_EQ(g.size(), 89u);
    EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](const GroupCounts& c) { return c == GroupCounts{}; }));
    GroupSums none;
    bonfireShollGroupSums({}, OrderLimits{}, none);
    EXPECT_TRUE(none.empty());
}

TEST(BonfireMalformed, LoopingOrDanglingParentNumbersEndWithoutHanging)
{
    // Node 1 hangs on node 3, which hangs on node 2, which hangs on node 1: a ring.
    const char* ring = "1 3 0 0 0 1 3\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n";
    // Parent numbers naming no node, and a node that is its own parent.
    const char* dangling = "1 1 0 0 0 1 -1\n2 3 5 0 0 1 1\n3 3 9 0 0 1 40\n4 3 1 1 0 1 0\n5 3 2 2 0 1 5\n";
    for (const char* text : {ring, dangling}) {
        Analysis a;
        ASSERT_EQ(readText(a, text), 0);
        bonfireValidate(a);
        bonfireAnalyse(a);
        for (const SWCunitBonfire& n : a.nodes)
            EXPECT_LE(n.segment, int32_t(a.segments.size()));
    }
    Analysis d;
    ASSERT_EQ(readText(d, dangling), 0);
    ASSERT_EQ(bonfireValidate(d), 0);
    bonfireAnalyse(d);
    ASSERT_EQ(d.segments.size(), 1u);  // only node 2 hangs on the soma
    EXPECT_EQ(d.nodes[2].segment, 0);
}

TEST(BonfireSamples, TheSimpleNeuronGivesItsDocumentedSegments)
{
    Analysis a;
    ASSERT_EQ(bonfireAnalyseBytes(a, swcfix::readSample("neurom_simple.swc")), 0);
    ASSERT_EQ(a.segments.size(), 6u);
    const double lengths[] = {5, 4, 5, 6, 6, 5};
    const int32_t centerOut[] = {1, 1, 2, 2, 2, 2};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(a.segments[i].length, lengths[i]) << i;
        EXPECT_EQ(a.segments[i].centerOutOrder, centerOut[i]) << i;
    }
    EXPECT_EQ(bonfireBranchTerminalCount(a), (std::array<int32_t, 2>{2, 4}));
}

// Every sample is accepted as its parent ids make it, or left out with why: the usual three-point
// and cylinder somata, numbering from 0 and custom types are accepted; a second tree, a second
// soma, a soma after a neurite or a parent that is no node are not.
TEST(BonfireSamples, EdgeCaseFilesAreAcceptedOrRejectedWithTheirReason)
{
    struct Case {
        const char* file;
        const char* reason;   // empty: accepted
    };
    const Case cases[] = {
        {"morphio_no_soma.swc", ""},               // the root is the centre
        {"morphio_disconnected_neurite.swc", "node 10 starts a second tree, connected to nothing"},
        {"morphio_simple-windows-eol.swc", ""},    // CRLF line ends
        {"morphio_simple-trailing-space.swc", ""},
        {"morphio_soma_cylinders.swc", ""},        // a soma of several points in a row
        {"neurom_three_pt_soma.swc", ""},
        {"neurom_multiple_somata.swc", "node 10 starts a second tree, connected to nothing"},
        {"neurom_Neuron.swc", ""},                 // three-point soma
        {"neurom_Single_apical.swc", ""},
        {"neurom_bifurcating_soma.swc", ""},       // its soma points all hang on the soma
        {"morphio_complexe.swc", ""},
        {"morphio_simple-all-types.swc", ""},
        {"neurom_custom_type.swc", ""},
        {"neurom_point_soma.swc", ""},             // a soma alone: no segments
        {"neurom_sample_disordered.swc", ""},      // numbered from 0
        {"neurom_Neuron_missing_ids.swc", "the parent 7 of node 8 is no node of the file"},
    };
    for (const Case& c : cases) {
        Analysis a;
        const QByteArray bytes = swcfix::readSample(c.file);
        ASSERT_FALSE(bytes.isEmpty()) << c.file;
        QString why;
        const statusT st = bonfireAnalyseBytes(a, bytes, &why);
        EXPECT_EQ(st, *c.reason ? 256 : 0) << c.file;
        EXPECT_EQ(why.toStdString(), c.reason) << c.file;
        if (st == 0) {
            ASSERT_EQ(a.shollByOrder[1].size() >= 1, true) << c.file;
            EXPECT_EQ(a.shollByOrder[1][0].size(), 89u) << c.file;
        }
    }
}

// Regressions of the files named by their own parent ids: numbered from 0 (ids are not line
// numbers), a three-point soma with neurites on its centre, and custom type 5 on a node with one
// child (no branch point).
TEST(BonfireSamples, ParentIdsNotLinePositionsGiveTheTree)
{
    struct Case {
        const char* file;
        std::array<int32_t, 2> branchTerminal;
        size_t segments;
        double planarCable;
    };
    const Case cases[] = {
        {"neurom_sample_disordered.swc", {3, 5}, 8, 40.0},
        {"neurom_three_pt_soma.swc", {0, 4}, 4, 0.0 + 5.0 + 5.0 + 0.0},
        {"neurom_custom_type.swc", {2, 4}, 6, 5 + 5 + 6 + 4 + 6 + 5},
    };
    for (const Case& c : cases) {
        Analysis a;
        ASSERT_EQ(bonfireAnalyseBytes(a, swcfix::readSample(c.file)), 0) << c.file;
        EXPECT_EQ(bonfireBranchTerminalCount(a), c.branchTerminal) << c.file;
        EXPECT_EQ(a.segments.size(), c.segments) << c.file;
        double cable = 0;
        for (const PSWCunit& s : a.segments)
            cable += s.length;
        EXPECT_NEAR(cable, c.planarCable, 1e-9) << c.file;
    }
}

TEST(BonfireSamples, CrlfFileReadsLikeItsUnixTwin)
{
    Analysis crlf, unix;
    ASSERT_EQ(bonfireAnalyseBytes(crlf, swcfix::readSample("morphio_simple-windows-eol.swc")), 0);
    QByteArray lf = swcfix::readSample("morphio_simple-windows-eol.swc");
    lf.replace("\r\n", "\n");
    ASSERT_EQ(bonfireAnalyseBytes(unix, lf), 0);
    ASSERT_EQ(crlf.nodes.size(), unix.nodes.size());
    ASSERT_EQ(crlf.segments.size(), unix.segments.size());
    EXPECT_EQ(crlf.shollByOrder[0], unix.shollByOrder[0]);
}

TEST(BonfireCollect, WalksSubfoldersTakesSwcInAnyCaseAndSkipsInvalidFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("a.swc"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("deep/er/b.SWC"), swcfix::kTwoDendrites);
    swcfix::writeFile(dir.filePath("swc.txt"), swcfix::kFork);
    swcfix::writeFile(dir.filePath("bad.swc"), swcfix::kThreeChildren);
    swcfix::writeFile(dir.filePath("empty.swc"), "# nothing\n");
    swcfix::writeFile(dir.filePath(".hidden.swc"), swcfix::kFork);

    Analysis a;
    TreeResults r;
    bonfireCollectSwcTree(a, QUrl::fromLocalFile(dir.path()), r);
    ASSERT_EQ(r.cells.size(), 3);
    QStringList names;
    for (const QUrl& u : r.cells)
        names << u.fileName();
    names.sort();
    EXPECT_EQ(names, (QStringList{".hidden.swc", "a.swc", "b.SWC"}));
    EXPECT_EQ(r.shollTotals.size(), 3u);
    EXPECT_EQ(r.branchTerminal.size(), 3u);
    for (size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(r.groupSums[s].size(), 3u);
        EXPECT_EQ(r.lengthGroups[s].size(), 3u);
    }
    // The lists stand in the order of the cells.
    const int b = int(r.cells.indexOf(QUrl::fromLocalFile(dir.filePath("deep/er/b.SWC"))));
    ASSERT_GE(b, 0);
    EXPECT_EQ(r.branchTerminal[size_t(b)], (std::array<int32_t, 2>{0, 2}));
    EXPECT_EQ(r.lengthGroups[0][size_t(b)]->low, (std::vector<double>{20, 30}));
    EXPECT_EQ(r.shollTotals[size_t(b)].size(), 89u);

    // A single file is taken as it is, a file of another extension is not.
    TreeResults one, other;
    bonfireCollectSwcTree(a, QUrl::fromLocalFile(dir.filePath("a.swc")), one);
    bonfireCollectSwcTree(a, QUrl::fromLocalFile(dir.filePath("swc.txt")), other);
    EXPECT_EQ(one.cells.size(), 1);
    EXPECT_EQ(other.cells.size(), 0);
}

TEST(BonfireCollect, ALinkBackUpTheTreeIsWalkedOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    swcfix::writeFile(dir.filePath("sub/a.swc"), swcfix::kFork);
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("sub/loop")));
    Analysis a;
    TreeResults r;
    bonfireCollectSwcTree(a, QUrl::fromLocalFile(dir.path()), r);
    EXPECT_EQ(r.cells.size(), 1);
}

// The number forms a line may carry, read as the seven-number pattern reads them: blanks and
// tabs between, signs, exponents; a number column holding a fraction or a word ends the line's
// reading, so the line is skipped.
TEST(BonfireRead, NumberFormsOfALineAreReadAsTheSevenNumberPattern)
{
    struct Case {
        const char* line;
        bool read;
        double x;
        int32_t parent;
    };
    const Case cases[] = {
        {"1 1 0 0 0 1 -1", true, 0, -1},
        {"\t 1\t1  2.5e1 0 0 1 +3  ", true, 25, 3},
        {"1 1 -.5 0 0 1 -1\r", true, -0.5, -1},
        {"1 1 0x10 0 0 1 -1", true, 16, -1},
        {"1.5 1 0 0 0 1 -1", false, 0, 0},
        {"1 1 0 0 0 1 parent", false, 0, 0},
        {"1 1 0 0 0 1", false, 0, 0},
        {" # 1 1 0 0 0 1 -1", false, 0, 0},
    };
    for (const Case& c : cases) {
        Analysis a;
        const std::string text = std::string(c.line) + "\n2 3 1 1 1 1 1\n";
        ASSERT_EQ(readText(a, text.c_str()), 0) << c.line;
        ASSERT_EQ(a.nodes.size(), c.read ? 2u : 1u) << c.line;
        if (c.read) {
            EXPECT_DOUBLE_EQ(a.nodes[0].x, c.x) << c.line;
            EXPECT_EQ(a.nodes[0].parent, c.parent) << c.line;
        }
        EXPECT_EQ(a.nodes.back().id, 2) << c.line;
    }
}

// Shells that fall on the nodes or between them, for steps that are not exact in binary and for a
// step of 0 (every shell at the soma's radius): a straight dendrite out to 10 (and one running
// back in) crosses every shell with a radius in (0, 10] once, wherever the shell lies.
TEST(BonfireSholl, FineAndZeroStepsCountEachCrossedShellOnce)
{
    struct Case {
        double step;
        double somaRadius;
        int32_t first;     // count at shell 0
        int32_t others;    // count at every further shell up to radius 10
    };
    const Case cases[] = {
        {0.1, 0, 0, 1},    // shell 30 is 3.0000000000000004, just past the node at 3
        {0.3, 0, 0, 1},
        {1.0 / 3, 0, 0, 1},
        {0, 0.5, 1, 1},    // all shells at 0.5: each crossed once by the first step
        {0.1, 1, 1, 1},    // shell 0 on the node at 1: counted for the step that reaches it
    };
    QByteArray out = "1 1 0 0 0 R -1\n";
    for (int i = 1; i <= 10; ++i)
        out += QByteArray::number(i + 1) + " 3 " + QByteArray::number(i) + " 0 0 1 " + QByteArray::number(i) + "\n";
    for (const Case& c : cases) {
        QByteArray text = out;
        text.replace("R", QByteArray::number(c.somaRadius));
        Analysis a;
        a.shellStep = c.step;
        ASSERT_EQ(bonfireAnalyseBytes(a, text), 0) << c.step;
        const std::vector<int32_t>& totals = a.shollByOrder[1][0];
        ASSERT_EQ(totals.size(), 89u);
        EXPECT_EQ(totals[0], c.first) << c.step;
        for (size_t s = 1; s < 89; ++s) {
            const double r = double(s) * c.step + c.somaRadius;
            if (r <= 10)
                EXPECT_EQ(totals[s], c.others) << c.step << " shell " << s;
            else
                EXPECT_EQ(totals[s], 0) << c.step << " shell " << s;
        }
    }
}
