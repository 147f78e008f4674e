// The derived values of the trajectories: location codes from the synapse map, synaptic
// counts, frame ranges, duplicate frames, and the runs of one location.
#include <gtest/gtest.h>

#include "tracking/QDotTrajectoryTables.h"

namespace {

// A 10 x 1 map: columns 0-1 synaptic (121), 2-3 extrasynaptic (1), 4-5 perisynaptic (160),
// 6-9 outside (0).
std::vector<uint8_t> stripMap() { return {121, 121, 1, 1, 160, 160, 0, 0, 0, 0}; }

// One marked trajectory whose points lie on the columns given, one per frame.
void pointsOnColumns(QDotTrackerT& t, const std::vector<double>& columns)
{
    t.spots.assign(1, spotT());
    t.spots[0].expanded = 1;
    t.spots[0].segments.resize(1);
    for (size_t f = 0; f < columns.size(); ++f)
        t.spots[0].segments[0].points.push_back(CoordT{columns[f], 0.5, int64_t(f), 0});
}

std::vector<std::pair<int32_t, size_t>> runsOf(const spotT& s)
{
    std::vector<std::pair<int32_t, size_t>> out;
    for (const segmentT& r : s.segments2)
        out.emplace_back(r.location, r.points.size());
    return out;
}

} // namespace

TEST(QdotTrajectoryTables, LocationCodesByClassChoice)
{
    QDotTrackerT t(nullptr);
    const std::vector<uint8_t> map = stripMap();
    QDotSynapseSettings s;
    s.map = &map;
    s.W = 10;
    s.H = 1;
    struct Case {
        double x;
        int choice;
        int32_t code;
    } cases[] = {{0.5, 0, 4}, {-0.5, 0, 4}, {2.5, 0, 1}, {4.5, 0, 4}, {4.5, 1, 1}, {4.5, 2, 2}, {7, 0, 0}, {10, 0, 0}};
    for (const Case& c : cases) {
        s.classChoice = c.choice;
        EXPECT_EQ(qdotLocationCode(t, s, c.x, 0.5), c.code) << c.x << " " << c.choice;
    }
    EXPECT_EQ(qdotLocationCode(t, QDotSynapseSettings(), 0.5, 0.5), 0);   // no map
}

TEST(QdotTrajectoryTables, CountsRangesAndDuplicateFrames)
{
    QDotTrackerT t(nullptr);
    const std::vector<uint8_t> map = stripMap();
    QDotSynapseSettings s{&map, 10, 1, 0, 3};
    pointsOnColumns(t, {0.5, 0.5, 2.5, 2.5});
    t.spots[0].segments[0].points.push_back(CoordT{0.5, 0.5, 3, 0});    // frame 3 again
    t.spots[0].segments[0].points.push_back(CoordT{0.5, 0.5, 99, 0});   // beyond the sequence
    qdotRefreshTrajectoryTables(t, s, 10);
    const spotT& sp = t.spots[0];
    EXPECT_EQ(sp.synapticCount, 3);
    EXPECT_EQ(sp.firstFrame, 0);
    EXPECT_EQ(sp.lastFrame, 3);
    EXPECT_EQ(sp.overlap, 1);
    EXPECT_EQ(sp.allPoints.size(), 5u);
    EXPECT_EQ(sp.segments[0].points.back().kind, 0);   // left as it was
}

TEST(QdotTrajectoryTables, RunsAbsorbShortExcursions)
{
    const std::vector<uint8_t> map = stripMap();
    QDotSynapseSettings s{&map, 10, 1, 2, 3};
    // Column 0.5 code 4, 2.5 code 1, 4.5 code 2 (class choice 2).
    struct Case {
        std::vector<double> columns;
        int P;
        std::vector<std::pair<int32_t, size_t>> runs;
    } cases[] = {
        {{0.5, 0.5, 2.5, 2.5, 0.5, 0.5}, 3, {{4, 6}}},
        {{0.5, 0.5, 2.5, 2.5, 2.5, 2.5, 0.5}, 3, {{4, 2}, {1, 4}}},
        {{0.5, 0.5, 2.5, 4.5, 2.5, 2.5}, 3, {{4, 2}, {1, 4}}},
        {{0.5, 0.5, 0.5, 2.5, 2.5}, 3, {{4, 3}}},
        {{0.5, 2.5, 0.5}, 0, {{4, 1}, {1, 1}, {4, 1}}},
    };
    for (const Case& c : cases) {
        QDotTrackerT t(nullptr);
        pointsOnColumns(t, c.columns);
        s.permissibleFraction = c.P;
        qdotRefreshTrajectoryTables(t, s, 100);
        EXPECT_EQ(runsOf(t.spots[0]), c.runs) << c.columns.size() << " points, P " << c.P;
    }
    // Without a map no runs.
    QDotTrackerT t(nullptr);
    pointsOnColumns(t, {0.5, 0.5, 2.5});
    qdotRefreshTrajectoryTables(t, QDotSynapseSettings(), 100);
    EXPECT_TRUE(t.spots[0].segments2.empty());
}
