// The trajectory list: rows, texts, sorting, discarding into the garbage trajectory, splitting,
// the MSD text, and drops only from the same browser.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tracking/QDotBrowser.h"

namespace {

// Trajectory 0: chunks of frames 0-1 and 4; trajectory 1: one chunk of frames 2-4.
void fillTracker(QDotTrackerT& t)
{
    t.spots.resize(2);
    t.spots[0].segments.resize(2);
    t.spots[0].segments[0].points = {CoordT{1, 1, 0, 0}, CoordT{2, 1, 1, 0}};
    t.spots[0].segments[1].points = {CoordT{3, 1, 4, 0}};
    t.spots[0].firstFrame = 0;
    t.spots[0].lastFrame = 4;
    t.spots[0].D = 0.5f;
    t.spots[1].segments.resize(1);
    t.spots[1].segments[0].points = {CoordT{5, 5, 2, 0}, CoordT{5.5, 5.25, 3, 0}, CoordT{6, 5, 4, 0}};
    t.spots[1].firstFrame = 2;
    t.spots[1].lastFrame = 4;
    t.spots[1].D = std::nanf("");
}

// Rows: 1 spot 0, 2 chunk 0, 3-4 its points, 5 chunk 1, 6 its point, 7 spot 1, 8 chunk, 9-11 points.
constexpr int64_t kSpot0 = 1, kChunk00 = 2, kPoint000 = 3, kPoint001 = 4, kChunk01 = 5, kSpot1 = 7, kChunk10 = 8;

} // namespace

TEST(QdotBrowser, RowsAndTheirTexts)
{
    QDotTrackerT t(nullptr);
    fillTracker(t);
    QDotBrowserT b(&t);
    ASSERT_EQ(b.rows().size(), 11u);
    QString s;
    ASSERT_TRUE(b.itemText(kSpot0, 1003, &s));
    EXPECT_EQ(s, QStringLiteral("1-5"));
    b.itemText(kChunk00, 1003, &s);
    EXPECT_EQ(s, QStringLiteral("1-2"));
    b.itemText(kPoint001, 1003, &s);
    EXPECT_EQ(s, QStringLiteral("2"));
    b.itemText(kSpot0, 1004, &s);
    EXPECT_EQ(s, QStringLiteral("3"));
    b.itemText(10, 1009, &s);
    EXPECT_EQ(s, QStringLiteral("5.25"));
    EXPECT_FALSE(b.itemText(kSpot0, 1005, &s));   // left to the owner
    EXPECT_LT(b.compareItems(kSpot0, kSpot1, 1003), 0);
    EXPECT_GT(b.compareItems(kSpot1, kSpot0, 1002), 0);
    // NaN D sorts last.
    EXPECT_EQ(b.compareItems(kSpot1, kSpot0, 1005), 1.0);
    EXPECT_EQ(b.compareItems(kSpot0, kSpot1, 1005), -1.0);
}

// A trajectory added by a run while its list is open has no span stored yet: the list still
// shows the frames its points lie in ("1-40", not "1-1").
TEST(QdotBrowser, FramesOfATrajectoryComeFromItsPoints)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(2);
    t.spots[0].segments.resize(1);
    for (int f = 0; f < 40; ++f)
        t.spots[0].segments[0].points.push_back(CoordT{1.0 + f, 1, f, 0});
    t.spots[1].firstFrame = 6;   // no points: the stored span
    t.spots[1].lastFrame = 8;
    QDotBrowserT b(&t);
    QString s;
    ASSERT_TRUE(b.itemText(1, 1003, &s));
    EXPECT_EQ(s, QStringLiteral("1-40"));
    b.itemText(2, 1003, &s);
    EXPECT_EQ(s, QStringLiteral("1-40"));   // its chunk
    const int64_t empty = int64_t(b.rows().size());
    b.itemText(empty, 1003, &s);
    EXPECT_EQ(s, QStringLiteral("7-9"));
    // Sorting by frames goes by the same spans.
    EXPECT_LT(b.compareItems(1, empty, 1003), 0);
}

TEST(QdotBrowser, DiscardMovesChunksIntoTheGarbageOnce)
{
    QDotTrackerT t(nullptr);
    fillTracker(t);
    QDotBrowserT b(&t);
    // Two point rows of one chunk move that chunk once; the garbage is made on first use.
    ASSERT_EQ(b.discardItems({kPoint000, kPoint001}), 0);
    ASSERT_EQ(t.spots.size(), 3u);
    ASSERT_EQ(t.garbageSpot, 2);
    EXPECT_EQ(t.spots[2].segments.size(), 1u);
    EXPECT_EQ(t.spots[0].segments.size(), 1u);
    // A chunk of the garbage cannot be discarded again.
    int64_t garbageChunk = 0;
    for (size_t i = 0; i < b.rows().size(); ++i)
        if (b.rows()[i].spotOrdinal == 2 && b.rows()[i].segmentOrdinal == 0 && b.rows()[i].pointIndex < 0)
            garbageChunk = int64_t(i) + 1;
    EXPECT_EQ(b.discardItems({garbageChunk}), 256);
    // The garbage row asks first; refused, it stays; agreed, it goes with its chunks.
    const int64_t garbageRow = garbageChunk - 1;
    EXPECT_EQ(b.discardItems({garbageRow}), 256);
    b.confirmDiscardGarbage = [] { return true; };
    ASSERT_EQ(b.discardItems({garbageRow}), 0);
    EXPECT_EQ(t.spots.size(), 2u);
    EXPECT_EQ(t.garbageSpot, -1);
}

TEST(QdotBrowser, SplittingAChunkAndVerifiedMarks)
{
    QDotTrackerT t(nullptr);
    fillTracker(t);
    QDotBrowserT b(&t);
    EXPECT_EQ(b.discardItems({kSpot0}, true), 256);   // a trajectory cannot be split off itself
    ASSERT_EQ(b.discardItems({kChunk01}, true), 0);
    ASSERT_EQ(t.spots.size(), 3u);
    EXPECT_EQ(t.spots[2].segments[0].points[0].frame, 4);
    EXPECT_EQ(t.spots[2].firstFrame, 4);
    // Moving the only chunk out deletes its trajectory.
    QDotBrowserT c(&t);
    int64_t lone = 0;
    for (size_t i = 0; i < c.rows().size(); ++i)
        if (c.rows()[i].spotOrdinal == 1 && c.rows()[i].segmentOrdinal == 0 && c.rows()[i].pointIndex < 0)
            lone = int64_t(i) + 1;
    ASSERT_EQ(c.discardItems({lone}, true), 0);
    EXPECT_EQ(t.spots.size(), 3u);
    ASSERT_TRUE(c.doMenuCommand(1, {2}));   // a chunk row marks its whole trajectory
    EXPECT_EQ(t.spots[0].verified, 1);
    ASSERT_TRUE(c.doMenuCommand(2, {1}));
    EXPECT_EQ(t.spots[0].verified, 0);
}

// The remembered selection used to survive a rebuild that removed what it named.
TEST(QdotBrowser, RefreshClearsTheRememberedSelection)
{
    QDotTrackerT t(nullptr);
    fillTracker(t);
    QDotBrowserT b(&t);
    b.currentSpot = 1;
    b.currentSegment = 0;
    t.spots.pop_back();
    b.refresh();
    EXPECT_EQ(b.currentSpot, -1);
    EXPECT_EQ(b.currentSegment, -1);
}

TEST(QdotBrowser, MsdTextOfATrajectory)
{
    QDotTrackerT t(nullptr);
    fillTracker(t);
    QDotBrowserT b(&t);
    const QString text = b.msdText({kChunk10});
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);   // the title and lags 0-2
    EXPECT_EQ(lines[0], QStringLiteral("MSD of (part of) spot 2"));
    EXPECT_EQ(lines[1], QStringLiteral("0.000000\t0.000000"));
    // Lag 1: steps (0.5, 0.25) and (0.5, -0.25) pixels of 163.9 nm.
    const double lag1 = (0.25 + 0.0625) * 0.1639 * 0.1639;
    EXPECT_NEAR(lines[2].split(QLatin1Char('\t'))[1].toDouble(), lag1, 1e-6);
    // One point: the zero lag only; a hundred points: lags 0 to 29.
    t.spots[0].segments[0].points.resize(1);
    QDotBrowserT one(&t);
    EXPECT_EQ(one.msdText({2}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
    t.spots[1].segments[0].points.clear();
    for (int f = 0; f < 100; ++f)
        t.spots[1].segments[0].points.push_back(CoordT{double(f % 7), 1, f, 0});
    QDotBrowserT hundred(&t);
    int64_t row = 0;
    for (size_t i = 0; i < hundred.rows().size(); ++i)
        if (hundred.rows()[i].spotOrdinal == 1 && hundred.rows()[i].segmentOrdinal < 0)
            row = int64_t(i) + 1;
    EXPECT_EQ(hundred.msdText({row}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 31);
}

// A drop of rows from another browser used to discard this browser's rows of the same numbers.
TEST(QdotBrowser, DropsOnlyFromTheSameBrowser)
{
    QDotTrackerT t(nullptr), u(nullptr);
    fillTracker(t);
    fillTracker(u);
    QDotBrowserT b(&t), other(&u);
    const QByteArray foreign = other.dragData({kChunk00});
    EXPECT_FALSE(b.acceptDrop(foreign, 0));
    EXPECT_EQ(t.spots.size(), 2u);
    const QByteArray own = b.dragData({kChunk00});
    EXPECT_FALSE(b.acceptDrop(own, kSpot1));   // onto a row: refused
    EXPECT_TRUE(b.acceptDrop(own, 0));         // onto the empty area: discarded
    EXPECT_EQ(t.garbageSpot, 2);
    EXPECT_FALSE(b.acceptDrop(QByteArray(8, 0), 0));
}

namespace {

// The 1-based id of the trajectory row of trajectory `spot`, or of its chunk `chunk`.
int64_t rowOf(const QDotBrowserT& b, int32_t spot, int32_t chunk = -1)
{
    for (size_t i = 0; i < b.rows().size(); ++i)
        if (b.rows()[i].spotOrdinal == spot && b.rows()[i].segmentOrdinal == chunk && b.rows()[i].pointIndex < 0)
            return int64_t(i) + 1;
    return 0;
}

} // namespace

// Regression: a discard that stopped part-way (the garbage's deletion refused after another
// selected trajectory had gone into it; a Shift discard reaching a trajectory row after a chunk
// was split off) kept the rows of before the moves, so the list named trajectories that were gone
// and the next command acted on others, or on rows past the end of the list.
TEST(QdotBrowser, RegressionADiscardStoppedPartWayRebuildsTheRows)
{
    struct Case {
        const char* what;
        bool split;
    };
    for (const Case c : {Case{"garbage refused", false}, Case{"split reaching a trajectory", true}}) {
        SCOPED_TRACE(c.what);
        QDotTrackerT t(nullptr);
        fillTracker(t);
        QDotBrowserT b(&t);
        std::vector<int64_t> ids;
        size_t spotsAfter = 0;
        if (!c.split) {
            // Trajectory 1 into the garbage (it becomes trajectory 1), then chunk 1 of trajectory
            // 0 split off behind the garbage (trajectory 2).
            ASSERT_EQ(b.discardItems({kSpot1}), 0);
            ASSERT_EQ(t.garbageSpot, 1);
            ASSERT_EQ(b.discardItems({rowOf(b, 0, 1)}, true), 0);
            ASSERT_EQ(t.spots.size(), 3u);
            b.confirmDiscardGarbage = [] { return false; };
            ids = {rowOf(b, 1), rowOf(b, 2)};
            spotsAfter = 2;   // trajectory 2 went into the garbage before the refusal
        } else {
            ids = {kSpot0, kChunk10};
            spotsAfter = 2;   // trajectory 1's only chunk split off into a new last trajectory
        }
        EXPECT_EQ(b.discardItems(ids, c.split), 256);
        EXPECT_TRUE(b.discardMoved);
        ASSERT_EQ(t.spots.size(), spotsAfter);
        // The rows are those of the trajectories as they now are: a row for every trajectory,
        // chunk and point, none naming a trajectory or chunk that is gone.
        size_t expected = 0;
        for (const spotT& s : t.spots) {
            expected += 1;
            for (const segmentT& g : s.segments)
                expected += 1 + g.points.size();
        }
        EXPECT_EQ(b.rows().size(), expected);
        for (const QDotBrowserRow& r : b.rows()) {
            ASSERT_LT(size_t(r.spotOrdinal), t.spots.size());
            ASSERT_TRUE(r.segmentOrdinal < 0 || size_t(r.segmentOrdinal) < t.spots[size_t(r.spotOrdinal)].segments.size());
        }
        if (!c.split) {
            EXPECT_EQ(t.spots[1].segments.size(), 2u);   // the garbage kept what went into it
            QString s;
            ASSERT_TRUE(b.itemText(rowOf(b, 1), 1003, &s));
            EXPECT_EQ(s, QStringLiteral("3-5"));
        } else {
            EXPECT_EQ(t.spots[1].segments.size(), 1u);
            EXPECT_EQ(t.spots[1].firstFrame, 2);
            EXPECT_EQ(t.spots[1].lastFrame, 4);
        }
    }
}

// A trajectory's row chosen together with one of its chunk rows: the chunk row, later in the
// list, is handled first. Into the garbage the chosen chunk goes first and the rest after it;
// split off, the chunk becomes a trajectory of its own before the trajectory's row stops the
// discard. The chunk row used to be dropped, so the split did nothing at all.
TEST(QdotBrowser, RegressionAChunkChosenWithItsTrajectoryIsHandledFirst)
{
    struct Case {
        const char* what;
        bool split;
        statusT status;
        size_t spots;
        int64_t firstFrameOfLast;   // of the last trajectory's first chunk
        size_t chunksOfLast;
    };
    for (const Case c : {Case{"into the garbage", false, 0, 2, 4, 2}, Case{"split off", true, 256, 3, 4, 1}}) {
        SCOPED_TRACE(c.what);
        QDotTrackerT t(nullptr);
        fillTracker(t);
        QDotBrowserT b(&t);
        EXPECT_EQ(b.discardItems({kSpot0, kChunk01}, c.split), c.status);
        EXPECT_TRUE(b.discardMoved);
        ASSERT_EQ(t.spots.size(), c.spots);
        const spotT& last = t.spots.back();
        ASSERT_EQ(last.segments.size(), c.chunksOfLast);
        EXPECT_EQ(last.segments[0].points.front().frame, c.firstFrameOfLast);
        if (c.split) {
            EXPECT_EQ(t.garbageSpot, -1);
            ASSERT_EQ(t.spots[0].segments.size(), 1u);   // the trajectory keeps its first chunk
            EXPECT_EQ(t.spots[0].segments[0].points.front().frame, 0);
        } else {
            EXPECT_EQ(t.garbageSpot, 1);
            EXPECT_EQ(last.segments[1].points.front().frame, 0);
            EXPECT_EQ(t.spots[0].segments.size(), 1u);   // trajectory 1, now first
            EXPECT_EQ(t.spots[0].segments[0].points.front().frame, 2);
        }
    }
}

// A chunk moved into another trajectory is a new chunk there holding the moved one's D, synaptic
// count and points; the rest starts afresh, so its row opens closed. The whole chunk was copied,
// and a chunk whose row had been open came up open under the garbage or its new trajectory.
TEST(QdotBrowser, MovedChunkKeepsItsPointsAndDButOpensClosed)
{
    const struct {
        const char* what;
        int64_t row;
        bool split;
        bool allChunks;   // a trajectory row: every chunk moves
    } cases[] = {
        {"chunk into the garbage", kChunk00, false, false},
        {"point row's chunk into the garbage", kPoint001, false, false},
        {"trajectory into the garbage", kSpot0, false, true},
        {"chunk split off", kChunk00, true, false},
    };
    for (const auto& c : cases) {
        QDotTrackerT t(nullptr);
        fillTracker(t);
        for (segmentT& g : t.spots[0].segments) {
            g.flags = 1;   // the chunk rows were open
            g.D = 0.25f;
            g.synapticCount = 2;
        }
        const std::vector<segmentT> before = t.spots[0].segments;
        QDotBrowserT b(&t);
        ASSERT_EQ(b.discardItems({c.row}, c.split), 0) << c.what;
        const spotT& to = t.spots.back();
        const size_t moved = c.allChunks ? before.size() : 1;
        ASSERT_EQ(to.segments.size(), moved) << c.what;
        for (size_t k = 0; k < moved; ++k) {
            const segmentT& g = to.segments[k];
            EXPECT_EQ(g.flags, 0) << c.what << ", chunk " << k;
            EXPECT_EQ(g.D, 0.25f) << c.what;
            EXPECT_EQ(g.synapticCount, 2) << c.what;
            ASSERT_EQ(g.points.size(), before[k].points.size()) << c.what;
            for (size_t p = 0; p < g.points.size(); ++p)
                EXPECT_EQ(g.points[p].frame, before[k].points[p].frame) << c.what;
        }
    }
}
