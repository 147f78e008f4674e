// The 2-D trajectory drawer without a display: its rows and cell texts, its place beside the
// image window, the MSD plot's drag and ticks, the instantaneous D, and the list's quicksort.
#include "tracking/QDotDrawer.h"
#include "tracking/QDotMsd.h"
#include "tracking/QDotSynapseColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

segmentT drawerRunOf(int first, int n, int32_t location, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> step(0, 0.8);
    segmentT run;
    run.location = location;
    double x = 20, y = 20;
    for (int i = 0; i < n; ++i) {
        run.points.push_back(CoordT{x, y, first + i, location});
        x += step(gen);
        y += step(gen);
    }
    return run;
}

} // namespace

TEST(QDotDrawer, rowsListOnlyMarkedTrajectoriesWithTheirRunsAndPoints)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(3);
    t.spots[0].segments2.push_back(drawerRunOf(0, 4, 1, 1));   // not marked: left out
    t.spots[1].expanded = 1;
    t.spots[1].segments2.push_back(drawerRunOf(0, 2, 4, 2));
    t.spots[1].segments2.push_back(drawerRunOf(2, 3, 1, 3));
    t.spots[1].segments = t.spots[1].segments2;   // the trajectory whose points the runs divide
    t.spots[2].expanded = 1;   // marked, no runs: its row alone
    const std::vector<QDotBrowserRow> rows = qdotDrawerRows(t);
    ASSERT_EQ(rows.size(), 1u + 1 + 2 + 1 + 3 + 1);
    EXPECT_EQ(rows[0].spotOrdinal, 1);
    EXPECT_EQ(rows[0].segmentOrdinal, -1);
    EXPECT_EQ(rows[0].pointCount, 5);
    EXPECT_EQ(rows[1].segmentOrdinal, 0);
    EXPECT_EQ(rows[1].pointIndex, -1);
    EXPECT_EQ(rows[2].pointIndex, 0);
    EXPECT_EQ(rows[4].segmentOrdinal, 1);
    EXPECT_EQ(rows[4].pointCount, 3);
    EXPECT_EQ(rows.back().spotOrdinal, 2);
}

TEST(QDotDrawer, cellTextsOfTheDrawerColumns)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(1);
    spotT& s = t.spots[0];
    s.expanded = 1;
    s.D = 0.0123456f;
    for (int32_t code : {1, 2, 3, 4, 0})
        s.segments2.push_back(drawerRunOf(0, 2, code, uint32_t(code) + 10));
    s.segments2[0].D = 0.5f;
    s.segments2[0].confinementRatio = 0.7f;
    s.segments2[0].L = 0.25f;
    s.segments2[0].Dmac = 0.001f;
    s.segments2.push_back(segmentT());   // a run without points
    const std::vector<QDotBrowserRow> rows = qdotDrawerRows(t);
    auto text = [&](size_t row, int column) {
        QString out;
        EXPECT_TRUE(qdotDrawerCellText(t, rows[row], column, &out));
        return out;
    };
    EXPECT_EQ(text(0, 1002), "1");
    EXPECT_EQ(text(0, 1005), "0.01235");
    EXPECT_EQ(text(0, 1006), " ");
    EXPECT_EQ(text(0, 1007), "");
    // Run rows: number, D, location, confinement; point rows repeat their run's.
    EXPECT_EQ(text(1, 1002), "1");
    EXPECT_EQ(text(1, 1005), "0.50000");
    EXPECT_EQ(text(1, 1007), "0.25000, 0.00100");
    EXPECT_EQ(text(2, 1002), "0");   // the point's frame as stored
    EXPECT_EQ(text(2, 1003), "1");   // frames counted from 1
    EXPECT_EQ(text(1, 1003), "1-2");
    EXPECT_EQ(text(2, 1004), "");
    EXPECT_EQ(text(1, 1004), "2");
    EXPECT_EQ(text(2, 1007), "0.25000, 0.00100");
    EXPECT_EQ(text(4, 1007), "-");
    const char* const locations[] = {"ex", "pr", "nd", "sn", "nd"};
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(text(1 + 3 * k, 1006), locations[k]) << k;
    const size_t empty = rows.size() - 1;
    EXPECT_EQ(text(empty, 1002), "");
    EXPECT_EQ(text(empty, 1007), "");
    QString other;
    EXPECT_FALSE(qdotDrawerCellText(t, rows[0], 1001, &other));
    // Sorting by location orders by trajectory.
    EXPECT_EQ(qdotDrawerCompare(t, rows[1], rows[4], 1006), 0);
}

// Regression: the drawer's list ordered every column but D by trajectory, so sorting by the frames
// or by the point count left the rows as they were; a D not known made the order undefined.
TEST(QDotDrawer, RegressionSortingByFramesAndPointsOrdersByThemAndUnknownDLast)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(3);
    // Trajectory 1: frames 5-9, 5 points; 2: frames 2-4, 3 points; 3: frames 2-8, 7 points.
    t.spots[0].segments2.push_back(drawerRunOf(5, 5, 1, 21));
    t.spots[0].segments.push_back(t.spots[0].segments2.back());
    t.spots[1].segments2.push_back(drawerRunOf(2, 3, 1, 22));
    t.spots[1].segments.push_back(t.spots[1].segments2.back());
    t.spots[2].segments2.push_back(drawerRunOf(2, 2, 1, 23));
    t.spots[2].segments2.push_back(drawerRunOf(4, 5, 4, 24));
    for (const segmentT& run : t.spots[2].segments2)
        t.spots[2].segments.push_back(run);
    t.spots[0].D = 0.2f;
    t.spots[1].D = std::numeric_limits<float>::quiet_NaN();
    t.spots[2].D = 0.1f;
    t.spots[2].segments2[0].D = 0.3f;
    t.spots[2].segments2[1].D = 0.05f;
    for (spotT& s : t.spots)
        s.expanded = 1;
    const std::vector<QDotBrowserRow> rows = qdotDrawerRows(t);
    std::vector<QDotBrowserRow> spots;
    for (const QDotBrowserRow& r : rows)
        if (r.segmentOrdinal < 0)
            spots.push_back(r);
    ASSERT_EQ(spots.size(), 3u);
    auto sortedBy = [&](int column) {
        std::vector<QDotBrowserRow> v = spots;
        std::stable_sort(v.begin(), v.end(), [&](const QDotBrowserRow& x, const QDotBrowserRow& y) {
            return qdotDrawerCompare(t, x, y, column) < 0;
        });
        std::vector<int32_t> order;
        for (const QDotBrowserRow& r : v)
            order.push_back(r.spotOrdinal);
        return order;
    };
    struct Case {
        int column;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {1002, {0, 1, 2}},   // number
        {1003, {1, 2, 0}},   // first frame, then last: 2-4, 2-8, 5-9
        {1004, {1, 0, 2}},   // points: 3, 5, 7
        {1005, {2, 0, 1}},   // D: 0.1, 0.2, not known
        {1006, {0, 1, 2}},   // location: by trajectory
        {1007, {0, 1, 2}},   // confinement: no order, the rows keep theirs
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortedBy(c.column), c.order) << c.column;
    // The runs of one trajectory order by their own frames and points.
    const QDotBrowserRow& early = rows[size_t(1 + 6 + 1 + 4 + 1)];
    const QDotBrowserRow& late = rows[size_t(1 + 6 + 1 + 4 + 1 + 3)];
    ASSERT_EQ(early.spotOrdinal, 2);
    ASSERT_EQ(early.segmentOrdinal, 0);
    ASSERT_EQ(late.segmentOrdinal, 1);
    EXPECT_LT(qdotDrawerCompare(t, early, late, 1003), 0);
    EXPECT_LT(qdotDrawerCompare(t, early, late, 1004), 0);
    EXPECT_GT(qdotDrawerCompare(t, early, late, 1005), 0);
}

// A refresh that drops runs must not leave the drawer's current run naming a freed one.
TEST(QDotDrawer, staleRowAfterRefreshDroppedItsRunNamesNothing)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(1);
    t.spots[0].expanded = 1;
    t.spots[0].segments2.push_back(drawerRunOf(0, 3, 1, 4));
    t.spots[0].segments2.push_back(drawerRunOf(3, 3, 4, 5));
    const QDotBrowserRow row = qdotDrawerRows(t)[5];
    ASSERT_NE(qdotDrawerRun(t, row), nullptr);
    t.spots[0].segments2.resize(1);
    EXPECT_EQ(qdotDrawerRun(t, row), nullptr);
    QString text;
    EXPECT_TRUE(qdotDrawerCellText(t, row, 1005, &text));
    t.spots.clear();
    EXPECT_EQ(qdotDrawerSpot(t, row), nullptr);
    EXPECT_TRUE(qdotDrawerCellText(t, row, 1007, &text));
    EXPECT_EQ(text, "");
}

TEST(QDotDrawer, hangsOnePointRightOfTheImageWindowTopEdgesLevel)
{
    EXPECT_EQ(qdotDrawerTopLeft(100, 200, 500, 400), std::make_pair(601.0, 600.0));
    EXPECT_EQ(qdotDrawerTopLeft(100, 200, -5, -4), std::make_pair(101.0, 200.0));
}

TEST(QDotDrawer, msdDragRescalesTheFullScale)
{
    EXPECT_FLOAT_EQ(qdotMsdDragScale(60, 50, 1.0), 2.0f);    // 10 points down doubles
    EXPECT_FLOAT_EQ(qdotMsdDragScale(45, 50, 1.0), 0.5f);
    EXPECT_FLOAT_EQ(qdotMsdDragScale(40, 50, 1.0), 0.01f);   // 10 up or more: the floor
    EXPECT_FLOAT_EQ(qdotMsdDragScale(0, 50, 3.0), 0.01f);
}

TEST(QDotDrawer, msdTicksFollowTheScale)
{
    struct Case {
        float scale;
        int decimals;
        std::vector<float> values;
    };
    const Case cases[] = {
        {1.0f, 1, {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
        {0.5f, 1, {0.2f, 0.4f}},
        {0.3f, 2, {0.05f, 0.10f, 0.15f, 0.20f, 0.25f, 0.30f}},
        {10.0f, 0, {2, 4, 6, 8, 10}},
        // The single-precision sums of the step that round up past the full scale give no tick
        // there: eight times 0.05 against 0.4 (6 points up from 1), five times 0.002 against
        // the smallest scale.
        {0.4f, 2, {0.05f, 0.10f, 0.15f, 0.20f, 0.25f, 0.30f, 0.35f}},
        {0.01f, 3, {0.002f, 0.004f, 0.006f, 0.008f}},
    };
    for (const Case& c : cases) {
        const QDotMsdTicks t = qdotMsdTicks(c.scale);
        EXPECT_EQ(t.decimals, c.decimals) << c.scale;
        ASSERT_EQ(t.values.size(), c.values.size()) << c.scale;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(t.values[i], c.values[i], 1e-5) << c.scale;
    }
    EXPECT_TRUE(qdotMsdTicks(0).values.empty());
    EXPECT_TRUE(qdotMsdTicks(std::nanf("")).values.empty());
}

TEST(QDotDrawer, msdAxisCarriesTheFitLagsPlusFour)
{
    QdotTrackerParamT p;   // msdFitPoints 5: labels 0 .. 8
    const int L = p.msdFitPoints + 4;
    EXPECT_EQ(L, 9);
    EXPECT_EQ(qdotMsdLagX(0, 20, 160, L), 20);
    EXPECT_EQ(qdotMsdLagX(8, 20, 160, L), 180);
    EXPECT_EQ(qdotMsdLagX(3, 20, 161, L), 20 + 483 / 8);
    EXPECT_EQ(qdotMsdLagX(0, 20, 160, 1), 20);
    // Vertical: the full scale at the top, NaN and a zero scale at the bottom.
    EXPECT_EQ(qdotMsdValueY(1.0f, 100, -90, 1.0f), 10);
    EXPECT_EQ(qdotMsdValueY(0.5f, 100, -90, 1.0f), 55);
    EXPECT_EQ(qdotMsdValueY(std::nanf(""), 100, -90, 1.0f), 100);
    EXPECT_EQ(qdotMsdValueY(0.5f, 100, -90, 0.0f), 100);
}

TEST(QDotDrawer, instantDiffusionSlidesItsWindowAlongTheTrajectory)
{
    QdotTrackerParamT p;
    const segmentT run = drawerRunOf(0, 40, 1, 9);
    const std::vector<double> d = qdotInstantD(p, run.points, 30);
    ASSERT_EQ(d.size(), 40u);
    auto direct = [&](size_t from, int64_t n) {
        QdotTrackerParamT q;
        return double(diffusionOf(q, run.points.data() + from, n));
    };
    EXPECT_DOUBLE_EQ(d[0], direct(0, 30));
    EXPECT_DOUBLE_EQ(d[20], direct(20, 20));
    const double d35 = direct(35, 5);
    if (std::isnan(d35))
        EXPECT_TRUE(std::isnan(d[35]));
    else
        EXPECT_DOUBLE_EQ(d[35], d35);
    // The last points are too few for the estimator: NaN, never a number made up.
    EXPECT_TRUE(std::isnan(d[39]));
    EXPECT_TRUE(qdotInstantD(p, {}, 30).empty());
}

TEST(QDotDrawer, blockQuickSortSortsLikeStdSort)
{
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> value(0, 20);   // many equal keys
    const std::function<int32_t(const int*, const int*)> less = [](const int* a, const int* b) {
        return int32_t(*a < *b ? -1 : *a > *b ? 1 : 0);
    };
    for (int n : {0, 1, 2, 3, 7, 64, 1000}) {
        std::vector<int> v(static_cast<size_t>(n));
        for (int& x : v)
            x = value(gen);
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        blockQuickSort(v.data(), int64_t(v.size()), less);
        EXPECT_EQ(v, expected) << n;
    }
    std::vector<int> three{3, 2, 1};
    blockQuickSort(three.data(), 3, less);
    EXPECT_EQ(three, (std::vector<int>{1, 2, 3}));
    std::vector<int> sorted(500);
    for (int i = 0; i < 500; ++i)
        sorted[size_t(i)] = i;
    std::vector<int> reversed(sorted.rbegin(), sorted.rend());
    blockQuickSort(reversed.data(), 500, less);
    EXPECT_EQ(reversed, sorted);
}

TEST(QDotSynapseColours, aClickOnTheGridPicksItsCell)
{
    struct Case {
        double x, y;
        int index;
    };
    // A 320 x 80 grid: cells of 10 x 10.
    const Case cases[] = {{0, 0, 0}, {319.9, 79.9, 255}, {55, 25, 69}, {400, 100, 255}, {-5, -5, 0}, {std::nan(""), 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qdotSynColClickIndex(c.x, c.y, 0, 0, 320, 80), c.index) << c.x << "," << c.y;
    EXPECT_EQ(qdotSynColClickIndex(55, 25, 0, 0, 0, 0), 0);
    EXPECT_EQ(qdotSynColClickIndex(55, 25, 320, 80, -320, -80), 69);
}

TEST(QDotSynapseColours, slotsStayDistinct)
{
    QDotTrackerDisplay::SynCol c;
    EXPECT_TRUE(qdotSynColSetSlot(c, 6, 121));    // its own index again
    EXPECT_FALSE(qdotSynColSetSlot(c, 2, 121));   // extrasynaptic onto the synaptic index
    EXPECT_EQ(c.words[2], 1);
    EXPECT_TRUE(qdotSynColSetSlot(c, 2, 42));
    EXPECT_EQ(c.words[2], 42);
    EXPECT_FALSE(qdotSynColSetSlot(c, 0, 5));     // the table number is not a slot
    EXPECT_FALSE(qdotSynColSetSlot(c, 3, 256));
    c.colours[1][2] = 5;
    c.words[0] = 8001;
    qdotSetDefaultSynColours(c);
    EXPECT_EQ(c.colours[1][2], 65535);
    EXPECT_EQ(c.words[0], 8001);
    EXPECT_EQ(c.words[2], 42);
}
