// A traced neuron cut into segments: orders, tips and lengths against hand-worked trees.
#include <gtest/gtest.h>

#include "image/core/neuronTree.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct TreeNodeLine {
    int32_t number;
    double x, y;
    int32_t parent;
};

NeuronTree neuronTreeOf(const std::vector<TreeNodeLine>& lines, double scale = 1.0)
{
    NeuronTree t;
    t.lengthScale = scale;
    for (const TreeNodeLine& l : lines) {
        NeuronTreeNode n;
        n.number = l.number;
        n.x = l.x;
        n.y = l.y;
        n.z = 100.0 * l.number;   // z never counts
        n.parent = l.parent;
        t.nodes.push_back(n);
    }
    segmentNeuronTree(t);
    return t;
}

// number, terminal, parent, centrifugal, kind, Strahler, length, tips, path length
struct SegmentRow {
    int32_t number, terminal, parent, centrifugal, kind, strahler;
    double length, tips, pathLength;
};

void expectSegments(const NeuronTree& t, const std::vector<SegmentRow>& want)
{
    ASSERT_EQ(t.segments.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const NeuronTreeSegment& s = t.segments[i];
        const SegmentRow& w = want[i];
        SCOPED_TRACE("segment " + std::to_string(i + 1));
        EXPECT_EQ(s.number, w.number);
        EXPECT_EQ(s.terminal, w.terminal);
        EXPECT_EQ(s.parent, w.parent);
        EXPECT_EQ(s.centrifugalOrder, w.centrifugal);
        EXPECT_EQ(s.kind, w.kind);
        EXPECT_EQ(s.strahlerOrder, w.strahler);
        EXPECT_DOUBLE_EQ(s.length, w.length);
        EXPECT_DOUBLE_EQ(s.tips, w.tips);
        EXPECT_DOUBLE_EQ(s.pathLength, w.pathLength);
    }
}

std::vector<int32_t> nodeSegments(const NeuronTree& t)
{
    std::vector<int32_t> s;
    for (const NeuronTreeNode& n : t.nodes)
        s.push_back(n.segment);
    return s;
}

} // namespace

TEST(NeuronTree, TwoUnbranchedChainsFromTheSomaArePrimaryTips)
{
    // Lengths run from the soma through every node, the last leg included; scale 0.5.
    const NeuronTree t = neuronTreeOf({{1, 0, 0, -1}, {2, 1, 0, 1}, {3, 2, 0, 2}, {4, 0, 1, 1}, {5, 0, 3, 4}}, 0.5);
    expectSegments(t, {{1, 1, 0, 1, 1, 1, 1.0, 1, 1.0}, {2, 1, 0, 1, 1, 1, 1.5, 1, 1.5}});
    EXPECT_EQ(nodeSegments(t), (std::vector<int32_t>{0, 1, 1, 2, 2}));
}

TEST(NeuronTree, ABranchPointStartsTwoChildSegments)
{
    // Soma (0,0); node 2 at (3,4) splits into tips at (6,4) and (3,8).
    const NeuronTree t = neuronTreeOf({{1, 0, 0, -1}, {2, 3, 4, 1}, {3, 6, 4, 2}, {4, 3, 8, 2}});
    expectSegments(t, {{1, 0, 0, 1, 1, 2, 5, 2, 5}, {2, 1, 1, 2, 3, 1, 3, 1, 8}, {3, 1, 1, 2, 3, 1, 4, 1, 9}});
    // The branch point belongs to the segment it ends; each child carries the segment it starts.
    EXPECT_EQ(nodeSegments(t), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(NeuronTree, StrahlerOrdersTwoAndOneMeetAsTwo)
{
    // Primary 1 splits into 2 and 3; 2 splits into tips 4 and 5; 3 is a tip.
    const NeuronTree t = neuronTreeOf({{1, 0, 0, -1},
                                       {2, 0, 1, 1},
                                       {3, 0, 2, 2},
                                       {4, 1, 2, 2},
                                       {5, 0, 3, 3},
                                       {6, 1, 3, 3},
                                       {7, 0, 4, 5},
                                       {8, 0, 4, 6}});
    ASSERT_EQ(t.segments.size(), 5u);
    EXPECT_EQ(t.segments[0].strahlerOrder, 2);   // children of orders 2 and 1: the larger
    EXPECT_EQ(t.segments[1].strahlerOrder, 2);   // two tips
    EXPECT_EQ(t.segments[2].strahlerOrder, 1);
    EXPECT_DOUBLE_EQ(t.segments[0].tips, 3);
    EXPECT_EQ(t.segments[3].centrifugalOrder, 3);
    EXPECT_EQ(t.segments[3].kind, 3);
    EXPECT_EQ(t.segments[1].kind, 2);
}

TEST(NeuronTree, ASegmentOfOneNodeHasTheLengthOfItsLegFromTheBranchPoint)
{
    // Regression: the last leg of every segment was dropped, so one-node segments had length 0.
    const NeuronTree t = neuronTreeOf({{1, 0, 0, -1}, {2, 0, 2, 1}, {3, 3, 6, 2}, {4, 0, 7, 2}});
    ASSERT_EQ(t.segments.size(), 3u);
    EXPECT_DOUBLE_EQ(t.segments[0].length, 2.0);
    EXPECT_DOUBLE_EQ(t.segments[1].length, 5.0);
    EXPECT_DOUBLE_EQ(t.segments[2].length, 5.0);
    EXPECT_DOUBLE_EQ(t.segments[1].pathLength, 7.0);
}

TEST(NeuronTree, NodesWithThreeOrMoreChildrenKeepEverySubtree)
{
    // Regression: a node with three children ended its segment and dropped all three subtrees.
    // Node 2 has children 3, 4 and 5; 5 goes on to 6, which splits into tips 7 and 8.
    const NeuronTree t = neuronTreeOf({{1, 0, 0, -1},
                                       {2, 0, 1, 1},
                                       {3, -1, 1, 2},
                                       {4, 1, 1, 2},
                                       {5, 0, 2, 2},
                                       {6, 0, 3, 5},
                                       {7, -1, 4, 6},
                                       {8, 1, 4, 6}});
    ASSERT_EQ(t.segments.size(), 6u);
    EXPECT_EQ(nodeSegments(t), (std::vector<int32_t>{0, 1, 2, 3, 4, 4, 5, 6}));
    EXPECT_EQ(t.segments[0].terminal, 0);
    EXPECT_DOUBLE_EQ(t.segments[0].tips, 4);
    EXPECT_EQ(t.segments[3].strahlerOrder, 2);   // two tips below node 6
    // Children of orders 1, 1 and 2: the largest, 2, is unique.
    EXPECT_EQ(t.segments[0].strahlerOrder, 2);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(t.segments[size_t(k)].parent, 1);
        EXPECT_EQ(t.segments[size_t(k)].centrifugalOrder, 2);
    }
    // Three tips straight off one node: their shared order 1 becomes 2.
    const NeuronTree fan = neuronTreeOf({{1, 0, 0, -1}, {2, 0, 1, 1}, {3, 0, 2, 2}, {4, 0, 3, 2}, {5, 0, 4, 2}});
    ASSERT_EQ(fan.segments.size(), 4u);
    EXPECT_EQ(fan.segments[0].strahlerOrder, 2);
    EXPECT_DOUBLE_EQ(fan.segments[0].tips, 3);
}

TEST(NeuronTree, NodeNumbersNeedNotBeContiguousOrInOrder)
{
    // Regression: node n was looked for at list position n - 1. The tree of the branch-point
    // test with numbers 1, 40, 17, 9, listed in shuffled order, gives the same segments.
    const NeuronTree t = neuronTreeOf({{17, 6, 4, 40}, {1, 0, 0, -1}, {9, 3, 8, 40}, {40, 3, 4, 1}});
    ASSERT_EQ(t.segments.size(), 3u);
    EXPECT_DOUBLE_EQ(t.segments[0].length, 5);
    EXPECT_DOUBLE_EQ(t.segments[0].tips, 2);
    EXPECT_EQ(t.segments[0].strahlerOrder, 2);
    // Children start in node-list order: 17 before 9.
    EXPECT_DOUBLE_EQ(t.segments[1].length, 3);
    EXPECT_DOUBLE_EQ(t.segments[2].length, 4);
    EXPECT_EQ(nodeSegments(t), (std::vector<int32_t>{2, 0, 3, 1}));
}

TEST(NeuronTree, LongChainsAreWalkedOnce)
{
    // A 200,000-node chain (the child search was quadratic in the node count) and a bushy random
    // tree: every node but the soma is assigned, tips add up, path lengths grow outward.
    std::vector<TreeNodeLine> chain{{1, 0, 0, -1}};
    for (int32_t i = 2; i <= 200000; ++i)
        chain.push_back({i, double(i - 1), 0, i - 1});
    const NeuronTree c = neuronTreeOf(chain);
    ASSERT_EQ(c.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(c.segments[0].length, 199999.0);

    std::mt19937 rng(3);
    std::vector<TreeNodeLine> bush{{1, 0, 0, -1}};
    for (int32_t i = 2; i <= 5000; ++i)
        bush.push_back({i, double(rng() % 100), double(rng() % 100), int32_t(1 + rng() % uint32_t(i - 1))});
    const NeuronTree b = neuronTreeOf(bush);
    const std::vector<int32_t> seg = nodeSegments(b);
    EXPECT_EQ(std::count(seg.begin() + 1, seg.end(), 0), 0);
    double primaryTips = 0, terminals = 0;
    for (const NeuronTreeSegment& s : b.segments) {
        primaryTips += s.parent == 0 ? s.tips : 0;
        terminals += s.terminal;
        if (s.parent > 0) {
            const NeuronTreeSegment& p = b.segments[size_t(s.parent - 1)];
            EXPECT_LT(p.number, s.number);
            EXPECT_DOUBLE_EQ(s.pathLength, p.pathLength + s.length);
            EXPECT_GE(p.strahlerOrder, s.strahlerOrder);
        }
    }
    EXPECT_DOUBLE_EQ(primaryTips, terminals);
}

TEST(NeuronTree, CyclesAndRepeatedNumbersEndTheWalk)
{
    // Node 3 names node 4 as parent and 4 names 3: unreachable from the soma, never walked.
    // Node 2 names itself. The soma names its own child as parent. Nothing loops.
    const NeuronTree t = neuronTreeOf({{1, 0, 0, 5}, {5, 0, 1, 1}, {6, 0, 2, 5}, {3, 9, 9, 4}, {4, 8, 8, 3}, {2, 1, 1, 2}});
    ASSERT_EQ(t.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(t.segments[0].length, 2.0);
    EXPECT_EQ(nodeSegments(t), (std::vector<int32_t>{0, 1, 1, 0, 0, 0}));
    // A second run rebuilds the same list rather than adding to it.
    NeuronTree again = t;
    segmentNeuronTree(again);
    EXPECT_EQ(again.segments.size(), 1u);
}
