// Sholl intersections counted per branch class.

#include "lib/QvNeuron/ns/src/image/nssholl.h"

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
