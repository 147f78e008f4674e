// The derived values of the trajectories: location codes from the synapse map, synaptic
// counts, frame ranges, duplicate frames, and the runs of one location.
#include <gtest/gtest.h>

#include "tracking/QDotDrawer.h"
#include "tracking/QDotTextReport.h"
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

// Regression: the drawer's row of a trajectory counted only the points of its location runs, so
// without a synapse map every marked trajectory showed 0 points, and with one the points of a
// trailing excursion and those outside the frames were missing.
TEST(QdotTrajectoryTables, RegressionTheDrawerRowOfATrajectoryCountsAllItsPoints)
{
    const std::vector<uint8_t> map = stripMap();
    struct Case {
        bool withMap;
        std::vector<double> columns;
        size_t inRuns;
    } cases[] = {
        {false, {0.5, 0.5, 2.5, 2.5}, 0},
        // Codes 4 4 4 1 1 with P 3: the two 1-points are pending at the end, in no run.
        {true, {0.5, 0.5, 0.5, 2.5, 2.5}, 3},
    };
    for (const Case& c : cases) {
        QDotTrackerT t(nullptr);
        pointsOnColumns(t, c.columns);
        t.spots[0].segments.emplace_back();
        t.spots[0].segments[1].points.push_back(CoordT{0.5, 0.5, 99, 0});   // beyond the sequence
        QDotSynapseSettings s;
        if (c.withMap)
            s = QDotSynapseSettings{&map, 10, 1, 0, 3};
        qdotRefreshTrajectoryTables(t, s, 10);
        size_t inRuns = 0;
        for (const segmentT& r : t.spots[0].segments2)
            inRuns += r.points.size();
        EXPECT_EQ(inRuns, c.inRuns);
        const std::vector<QDotBrowserRow> rows = qdotDrawerRows(t);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].segmentOrdinal, -1);
        EXPECT_EQ(rows[0].pointCount, int32_t(c.columns.size() + 1)) << (c.withMap ? "map" : "no map");
        QString text;
        ASSERT_TRUE(qdotDrawerCellText(t, rows[0], 1004, &text));
        EXPECT_EQ(text, QString::number(c.columns.size() + 1));
    }
}

// Regression: a run counted its synaptic points, so the drawer's report sorted by the location
// column put the runs in the order of that count instead of their time order, as the list keeps
// them.
TEST(QdotTrajectoryTables, RegressionRunsKeepTheirTimeOrderInTheReportSortedByLocation)
{
    const std::vector<uint8_t> map = stripMap();
    QDotTrackerT t(nullptr);
    // P 0: codes 4 4 1 1 1 give a synaptic run of 2 points, then an extrasynaptic run of 3.
    pointsOnColumns(t, {0.5, 0.5, 2.5, 2.5, 2.5});
    qdotRefreshTrajectoryTables(t, QDotSynapseSettings{&map, 10, 1, 0, 0}, 10);
    ASSERT_EQ(runsOf(t.spots[0]), (std::vector<std::pair<int32_t, size_t>>{{4, 2}, {1, 3}}));
    EXPECT_EQ(t.spots[0].synapticCount, 2);
    for (const segmentT& r : t.spots[0].segments2)
        EXPECT_EQ(r.synapticCount, 0);
    for (bool descending : {false, true}) {
        const QString report =
            qdotTextReport(t, {0}, 2, 1, QStringLiteral("x"), true, {}, {QDotReportSort{1006, descending}}).main;
        // Each run's line: its place in the report, its point count, D, location.
        QStringList counts;
        for (const QString& line : report.split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() >= 4 && (f[3] == QStringLiteral("synaptic") || f[3] == QStringLiteral("non-synaptic")))
                counts << f[1];
        }
        EXPECT_EQ(counts, (QStringList{descending ? QStringLiteral("3") : QStringLiteral("2"),
                                       descending ? QStringLiteral("2") : QStringLiteral("3")}))
            << report.toStdString();
    }
}
