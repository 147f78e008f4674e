// Sholl intersections counted per branch class.

#include "lib/QvNeuron/ns/src/image/nssholl.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

ShollBranch shollBranch(int a, int b = 0)
{
    ShollBranch br{};
    br.fields[3] = a;
    br.fields[4] = b;
    return br;
}

} // namespace

TEST(NsSholl, oneSegmentCrossesTheRingsItSpans)
{
    ShollTreeRecord t;
    t.num_rings = 6;
    t.ring_step = 2.0;
    t.nodes = {{0, 0, 0, 1, 0, 1}, {10, 0, 0, 0, 1, 1}};
    t.branches = {shollBranch(1)};
    std::vector<std::vector<int>> rows;
    shollIntersectionsByClass(&t, 4, &rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (std::vector<int>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(rows[0], rows[1]);
}

TEST(NsSholl, ringEdgesClassesAndUnclassifiedNodes)
{
    ShollTreeRecord t;
    t.num_rings = 3;
    t.ring_step = 5.0;
    // Root radius 0: rings at 0, 5 and 10. Child exactly on ring 5 counts there.
    t.nodes = {{0, 0, 0, 0, 0, 1}, {5, 0, 0, 0, 1, 1}, {0, 10, 0, 0, 1, 2}, {0, 0, 7, 0, 1, 3}};
    t.branches = {shollBranch(1, 2), shollBranch(2, 2), shollBranch(0, 1)};
    std::vector<std::vector<int>> rows;
    shollIntersectionsByClass(&t, 4, &rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(rows[2], (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(rows[0], (std::vector<int>{0, 2, 1})); // the unclassified node counts nowhere
    shollIntersectionsByClass(&t, 5, &rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (std::vector<int>{0, 1, 0}));
    t.branches = {shollBranch(0), shollBranch(0), shollBranch(0)};
    shollIntersectionsByClass(&t, 4, &rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<int>{0, 0, 0}));
}

// The Sholl summary of the tracer reads one row per class: a tree with classified branches but no
// node to count still has them, all zero.
TEST(NsSholl, aTreeWithoutNodesStillHasARowPerClass)
{
    ShollTreeRecord t;
    t.num_rings = 4;
    t.ring_step = 1.0;
    t.branches = {shollBranch(1), shollBranch(3)};
    std::vector<std::vector<int>> rows;
    shollIntersectionsByClass(&t, 4, &rows);
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows)
        EXPECT_EQ(row, (std::vector<int>(4, 0)));
}

// Only the rings near a segment's two distances are tested: on random trees, for fine, coarse,
// zero and negative steps, the counts are those of testing every ring of every node.
TEST(NsSholl, testingOnlyTheNearbyRingsCountsAsTestingThemAll)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> step(-4, 4);
    for (const double ringStep : {0.37, 1.0, 2.5, 13.5, 0.0, -1.5}) {
        ShollTreeRecord t;
        t.num_rings = 60;
        t.ring_step = ringStep;
        t.nodes.push_back({0, 0, 0, 1.5, 0, 1});
        t.branches = {shollBranch(1, 2), shollBranch(2, 1), shollBranch(3, 3)};
        for (int i = 1; i < 400; ++i) {
            const ShollNode& p = t.nodes[size_t(i / 2)];
            t.nodes.push_back({p.x + step(random), p.y + step(random), p.z + step(random), 0.5, i / 2 + 1, 1 + i % 3});
        }
        for (const int selector : {4, 5}) {
            std::vector<std::vector<int>> rows;
            shollIntersectionsByClass(&t, selector, &rows);
            const int field = selector - 1;
            std::vector<std::vector<int>> all(4, std::vector<int>(60, 0));
            const ShollNode& root = t.nodes[0];
            auto dist = [&root](const ShollNode& n) { return std::sqrt((n.x - root.x) * (n.x - root.x) + (n.y - root.y) * (n.y - root.y) + (n.z - root.z) * (n.z - root.z)); };
            for (size_t i = 1; i < t.nodes.size(); ++i) {
                const int c = t.branches[size_t(t.nodes[i].branch - 1)].fields[field];
                const double d = dist(t.nodes[i]), p = dist(t.nodes[size_t(t.nodes[i].parent - 1)]);
                for (int r = 1; r <= 60; ++r) {
                    const double R = (r - 1) * ringStep + root.radius;
                    if ((d >= R && R > p) || (p > R && R >= d)) {
                        ++all[size_t(c)][size_t(r - 1)];
                        ++all[0][size_t(r - 1)];
                    }
                }
            }
            ASSERT_EQ(rows.size(), 4u);
            EXPECT_EQ(rows, all) << "step " << ringStep << " selector " << selector;
        }
    }
}

// A hand-built chain on rings 0, 5 and 10: a segment whose parent lies exactly on a ring and whose
// child lies outside does not cross it, one whose child lies on it does, and segments running
// back towards the root count like those running away from it.
TEST(NsSholl, aParentOnARingDoesNotCrossIt)
{
    ShollTreeRecord t;
    t.num_rings = 3;
    t.ring_step = 5.0;
    t.nodes = {{0, 0, 0, 0, 0, 1},  // the root, node number 1
               {5, 0, 0, 0, 1, 1},  // 0 → 5: its child on ring 5 crosses it
               {8, 0, 0, 0, 2, 1},  // 5 → 8: its parent on ring 5 does not
               {0, 3, 0, 0, 3, 1},  // 8 → 3, inwards: crosses ring 5
               {0, 0, 10, 0, 4, 1}}; // 3 → 10: crosses rings 5 and 10
    t.branches = {shollBranch(1)};
    std::vector<std::vector<int>> rows;
    shollIntersectionsByClass(&t, 4, &rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(rows[0], rows[1]);
}
