// Grouping marked curves (command 10): points, correlations, means and groups are copied into the
// target group or mean, made when the target has none, and leave their old place when target and
// source are the same window (commands 11 and 12 then remove what was flagged).
#include "fcs/Correlation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using namespace qv::corr;

namespace {

// A document of one window: its own correlation and its groups.
struct GroupingWindow {
    CorrelationDivMean own;
    std::vector<std::unique_ptr<CorrelationMulti>> groups;

    // Command 10 to the own correlation and the groups that were there, then (same window) the
    // removal of what was flagged.
    void drop(GroupingWindow& target, CorrelationMulti* group, CorrelationMean* mean)
    {
        GroupingContext ctx;
        ctx.targetGroups = &target.groups;
        ctx.currentGroup = group;
        ctx.currentMean = mean;
        ctx.sameWindow = &target == this;
        const size_t n = groups.size();
        own.doCommand(kCmdGroup, &ctx, nullptr);
        for (size_t i = 0; i < n; ++i)
            groups[i]->doCommand(kCmdGroup, &ctx, &groups[i]->removeFlag);
        if (ctx.sameWindow) {
            own.doCommand(kCmdRemoveFlagged, nullptr, nullptr);
            for (auto& g : groups)
                g->doCommand(kCmdRemoveFlagged, nullptr, &g->removeFlag);
            std::erase_if(groups, [](const auto& g) { return g->removeFlag; });
        }
    }
};

const std::vector<double> kTau = {0.01, 0.02, 0.04, 0.08, 0.16, 0.32, 0.64, 1.28, 2.56, 5.12, 10.24};

// A correlation of `points` one-unit points, each curve flat at its 1-based point number.
std::unique_ptr<CorrelationDivMean> flatCorrelation(const QString& name, int points, double scale = 1)
{
    auto c = std::make_unique<CorrelationDivMean>();
    c->name = name;
    c->setup(points, 1, &kTau, 0, nullptr, false, kTau.front(), kTau.back());
    for (int p = 0; p < points; ++p) {
        c->points[size_t(p)]->units[0]->g.assign(kTau.size(), scale * (p + 1));
        c->points[size_t(p)]->units[0]->updatePeak();
    }
    return c;
}

std::unique_ptr<CorrelationMean> meanOf(std::vector<std::unique_ptr<CorrelationDivMean>> items)
{
    auto m = std::make_unique<CorrelationMean>();
    for (auto& c : items)
        m->append(std::move(c));
    return m;
}

std::unique_ptr<CorrelationMulti> groupOf(std::unique_ptr<CorrelationMean> m)
{
    auto g = std::make_unique<CorrelationMulti>();
    g->append(std::move(m));
    return g;
}

double firstValue(const Correlation& c) { return c.points.front()->units.front()->g.front(); }

} // namespace

// A marked point of a window's own curves, dropped on another window's own curves: a new group
// with a new mean holding it, named after its correlation and position; the source keeps it.
TEST(CorrelationGrouping, PointDroppedOnAnotherWindowIsCopiedIntoANewGroup)
{
    GroupingWindow a, b;
    a.own.name = "cellA";
    a.own.setup(3, 1, &kTau, 0, nullptr, false, kTau.front(), kTau.back());
    a.own.points[1]->units[0]->g.assign(kTau.size(), 0.7);
    a.own.points[1]->marked = 1;
    a.own.points[2]->marked = 1;
    a.drop(b, nullptr, nullptr);
    ASSERT_EQ(a.own.points.size(), 3u);
    // Each dropped object gets its own group when the target has none.
    ASSERT_EQ(b.groups.size(), 2u);
    ASSERT_EQ(b.groups[0]->items.size(), 1u);
    const CorrelationDivMean& copy = *b.groups[0]->items[0]->items.at(0);
    EXPECT_EQ(copy.name, "cellA-2");
    EXPECT_EQ(b.groups[1]->items[0]->items.at(0)->name, "cellA-3");
    EXPECT_DOUBLE_EQ(firstValue(copy), 0.7);
    EXPECT_EQ(copy.points[0]->marked, 0);   // the mark stays with the row that chose it
}

// The same drops inside one window move: the objects leave their old place, and means and groups
// left empty go with them.
TEST(CorrelationGrouping, DropsInsideOneWindowMove)
{
    struct Case {
        const char* name;
        int marked;       // 0: point 0 of the own correlation; 1: the first mean; 2: the first group
        int target;       // 0: the own curves; 1: the second group; 2: the second group's mean
        size_t groups;    // groups left
        size_t ownPoints; // own points left
        size_t targetCorrelations;   // correlations in the second group's (first) mean afterwards
    } cases[] = {
        {"point onto the own curves", 0, 0, 3, 1, 1},
        {"point onto a group", 0, 1, 2, 1, 1},   // a new mean in that group
        {"point onto a mean", 0, 2, 2, 1, 2},
        {"mean onto a mean", 1, 2, 1, 2, 3},
        {"mean onto a group", 1, 1, 1, 2, 1},
        {"group onto a mean", 2, 2, 1, 2, 3},
        {"group onto the own curves", 2, 0, 2, 2, 1},   // stays where it is
    };
    for (const Case& c : cases) {
        GroupingWindow w;
        w.own.name = "own";
        w.own.setup(2, 1, &kTau, 0, nullptr, false, kTau.front(), kTau.back());
        std::vector<std::unique_ptr<CorrelationDivMean>> first;
        first.push_back(flatCorrelation("a", 1, 10));
        first.push_back(flatCorrelation("b", 1, 20));
        w.groups.push_back(groupOf(meanOf(std::move(first))));
        std::vector<std::unique_ptr<CorrelationDivMean>> second;
        second.push_back(flatCorrelation("c", 1, 30));
        w.groups.push_back(groupOf(meanOf(std::move(second))));
        CorrelationMulti* g2 = w.groups[1].get();
        CorrelationMean* m2 = g2->items[0].get();
        if (c.marked == 0)
            w.own.points[0]->marked = 1;
        else if (c.marked == 1)
            w.groups[0]->items[0]->marked = 1;
        else
            w.groups[0]->marked = 1;
        w.drop(w, c.target >= 1 ? g2 : nullptr, c.target == 2 ? m2 : nullptr);
        EXPECT_EQ(w.groups.size(), c.groups) << c.name;
        EXPECT_EQ(w.own.points.size(), c.ownPoints) << c.name;
        EXPECT_EQ(m2->items.size(), c.targetCorrelations) << c.name;
        if (c.target == 1) {
            EXPECT_EQ(g2->items.size(), 2u) << c.name;
        }
    }
}

// Dropping curves onto the mean that already holds them changes nothing.
TEST(CorrelationGrouping, DropOntoItsOwnMeanIsIgnored)
{
    GroupingWindow w;
    std::vector<std::unique_ptr<CorrelationDivMean>> items;
    items.push_back(flatCorrelation("a", 2));
    w.groups.push_back(groupOf(meanOf(std::move(items))));
    CorrelationMean* m = w.groups[0]->items[0].get();
    m->items[0]->points[1]->marked = 1;
    w.drop(w, w.groups[0].get(), m);
    ASSERT_EQ(w.groups.size(), 1u);
    ASSERT_EQ(m->items.size(), 1u);
    EXPECT_EQ(m->items[0]->points.size(), 2u);
    // A whole mean dropped on its own group row: the same.
    m->items[0]->points[1]->marked = 0;
    m->marked = 1;
    w.drop(w, w.groups[0].get(), nullptr);
    EXPECT_EQ(w.groups[0]->items.size(), 1u);
}

// A copy carries no mark. Dropped on a group row, each marked curve gets a new mean in that
// group; the walk reaches that mean later, and a copy that kept its mark would be given yet
// another new mean, and so on without end.
TEST(CorrelationGrouping, CopiesAreCopiedOnce)
{
    GroupingWindow w;
    std::vector<std::unique_ptr<CorrelationDivMean>> first;
    first.push_back(flatCorrelation("a", 2));
    w.groups.push_back(groupOf(meanOf(std::move(first))));
    std::vector<std::unique_ptr<CorrelationDivMean>> second;
    second.push_back(flatCorrelation("b", 1));
    w.groups.push_back(groupOf(meanOf(std::move(second))));
    CorrelationMulti* target = w.groups[1].get();
    w.groups[0]->items[0]->items[0]->points[1]->marked = 1;
    w.drop(w, target, nullptr);
    ASSERT_EQ(target->items.size(), 2u);
    EXPECT_EQ(target->items[1]->items.at(0)->name, "a-2");
    EXPECT_EQ(target->items[1]->items[0]->points.at(0)->marked, 0);
    EXPECT_EQ(w.groups[0]->items[0]->items[0]->points.size(), 1u);
}

// Means hold copies: the averaged curve of a group is made anew from the moved curves.
TEST(CorrelationGrouping, TargetMeanIsRecomputedFromTheMovedCurves)
{
    GroupingWindow w;
    std::vector<std::unique_ptr<CorrelationDivMean>> items;
    items.push_back(flatCorrelation("a", 1, 2));
    w.groups.push_back(groupOf(meanOf(std::move(items))));
    CorrelationMean* m = w.groups[0]->items[0].get();
    m->update(false);
    ASSERT_TRUE(m->valid);
    EXPECT_DOUBLE_EQ(firstValue(m->mean), 2);
    w.own.setup(1, 1, &kTau, 0, nullptr, false, kTau.front(), kTau.back());
    w.own.points[0]->units[0]->g.assign(kTau.size(), 4);
    w.own.points[0]->marked = 1;
    w.drop(w, w.groups[0].get(), m);
    EXPECT_FALSE(m->valid);
    CorrelationParam p;
    correlationParamSetDefaults(&p);
    p.normalizeMean = 0;
    m->doCommand(kCmdApplySettings, &p, nullptr);
    ASSERT_TRUE(m->valid);
    EXPECT_DOUBLE_EQ(firstValue(m->mean), 3);
    EXPECT_TRUE(w.own.points.empty());
}

// Applying settings brings a group's means up to date before the group averages them: a mean of
// two correlations stands for its average in the group, so the group's mean is right after one
// pass (made first, it was made from the member's old, empty average).
TEST(CorrelationGrouping, GroupMeanIsMadeFromUpToDateMeans)
{
    std::vector<std::unique_ptr<CorrelationDivMean>> items;
    items.push_back(flatCorrelation("a", 1, 2));
    items.push_back(flatCorrelation("b", 1, 4));
    auto group = groupOf(meanOf(std::move(items)));
    std::vector<std::unique_ptr<CorrelationDivMean>> single;
    single.push_back(flatCorrelation("c", 1, 9));
    group->append(meanOf(std::move(single)));
    group->enabled = 1;
    CorrelationParam p;
    correlationParamSetDefaults(&p);
    p.normalizeMean = 0;
    group->doCommand(kCmdApplySettings, &p, nullptr);
    ASSERT_TRUE(group->valid);
    ASSERT_FALSE(group->mean.points.empty());
    // The group averages 3 (the first mean) and 9.
    EXPECT_DOUBLE_EQ(firstValue(group->mean), 6);
    EXPECT_NEAR(group->mean.points[0]->units[0]->sd.front(), std::sqrt(18.0), 1e-12);
}
