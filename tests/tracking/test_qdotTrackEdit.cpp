// Editing trajectories with the mouse and the arrow keys, and the 3-D trajectory view's lists,
// scene, picking and zoom, all without a display.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/tracking/qdotFixtures.h"
#include "tracking/QDotTrack3D.h"
#include "tracking/QDotTrackOverlay.h"
#include "image/core/ColorLut.h"

#include <memory>
#include <string>
#include <vector>
#include "tracking/QDotTrackEdit.h"
#include "tests/acquisition/utilPanelRecorder.h"

namespace {

CoordT pt(double x, double y, int64_t f)
{
    CoordT c;
    c.x = x;
    c.y = y;
    c.frame = f;
    return c;
}

// Trajectory 0 (unverified): chunks at (10, 10) frames 0-1 and (12, 10) frame 3; trajectory 1
// (unverified): one chunk at (40, 40); trajectory 2 (verified): one chunk at (11, 11).
void fillEditTracker(QDotTrackerT& t)
{
    t.spots.resize(3);
    t.spots[0].segments.resize(2);
    t.spots[0].segments[0].points = {pt(10, 10, 0), pt(10, 10, 1)};
    t.spots[0].segments[1].points = {pt(12, 10, 3)};
    t.spots[1].segments.resize(1);
    t.spots[1].segments[0].points = {pt(40, 40, 2)};
    t.spots[2].segments.resize(1);
    t.spots[2].segments[0].points = {pt(11, 11, 4)};
    t.spots[2].verified = 1;
}

struct EditFixture {
    QDotTrackerT tracker{nullptr};
    int refreshes = 0, redisplays = 0;
    QDotEditContext ctx;
    EditFixture()
    {
        fillEditTracker(tracker);
        ctx.tracker = &tracker;
        ctx.refresh = [this] { ++refreshes; };
        ctx.redisplay = [this] { ++redisplays; };
    }
    void click(double x, double y)
    {
        QDotTrackEditor e;
        e.mouseDown(ctx, vec2<double>(x, y), false);
        e.mouseUp(ctx);
    }
};

} // namespace

TEST(QDotTrackEdit, ClickSelectsWithinThreePixels)
{
    struct Case {
        double x, y;
        int32_t spot;
    } cases[] = {{43, 40, 1}, {40, 37, 1}, {44, 40, -1}, {10, 13, 0}, {100, 100, -1}};
    for (const Case& c : cases) {
        EditFixture f;
        f.click(c.x, c.y);
        EXPECT_EQ(f.tracker.view3d.currentSpot, c.spot) << c.x << "," << c.y;
        if (c.spot >= 0) {
            EXPECT_EQ(f.tracker.spots[size_t(c.spot)].expanded, 1);
        }
    }
    // 3.1 pixels away, off the integer grid the click is truncated to: no hit.
    EditFixture f;
    EXPECT_EQ(qdotSpotAt(f.ctx, 43.1, 40, nullptr), -1);
    EXPECT_EQ(qdotSpotAt(f.ctx, 43.0, 40, nullptr), 1);
}

TEST(QDotTrackEdit, DrawerRowsWinOverTheViewsRows)
{
    EditFixture f;
    // Trajectory 1 listed by the drawer (marked, one run) near trajectory 0 of the 3-D list.
    f.tracker.hasSynapseData = true;
    f.tracker.spots[1].expanded = 1;
    f.tracker.spots[1].segments2.resize(1);
    f.tracker.spots[1].segments2[0].points = {pt(11, 10, 2)};
    int32_t ds = -1, dg = -1, dp = -1;
    f.ctx.drawer = {&ds, &dg, &dp};
    f.click(11, 10);
    EXPECT_EQ(ds, 1);
    EXPECT_EQ(f.tracker.view3d.currentSpot, -1);
    // Without the drawer the 3-D list's trajectory is found.
    f.ctx.drawer = {};
    f.click(11, 10);
    EXPECT_EQ(f.tracker.view3d.currentSpot, 0);
}

TEST(QDotTrackEdit, ClickOnNothingClearsTheSelection)
{
    EditFixture f;
    f.tracker.view3d.currentSpot = 1;
    f.click(200, 200);
    EXPECT_EQ(f.tracker.view3d.currentSpot, -1);
    EXPECT_EQ(f.refreshes, 0);
    EXPECT_EQ(f.redisplays, 1);
}

TEST(QDotTrackEdit, LassoGathersUnverifiedChunksIntoOneVerifiedTrajectory)
{
    EditFixture f;
    // Trajectory 3 (unverified) far away keeps its chunk.
    f.tracker.spots.emplace_back();
    f.tracker.spots[3].segments.resize(1);
    f.tracker.spots[3].segments[0].points = {pt(80, 80, 0)};
    // A further chunk of trajectory 1 inside the lasso.
    f.tracker.spots[1].segments.resize(2);
    f.tracker.spots[1].segments[1].points = {pt(14, 12, 5)};
    QDotTrackEditor e;
    e.mouseDown(f.ctx, vec2<double>(5, 5), false);
    for (vec2<double> p : {vec2<double>(20, 5), vec2<double>(20, 20), vec2<double>(5, 20)})
        e.mouseDragged(f.ctx, p);
    EXPECT_EQ(f.tracker.lasso.size(), 4u);
    e.mouseUp(f.ctx);
    // Trajectory 0 emptied and removed; 1 keeps its outside chunk; the verified 2 stays whole.
    ASSERT_EQ(f.tracker.spots.size(), 4u);
    const spotT& collector = f.tracker.spots.back();
    EXPECT_EQ(collector.verified, 1);
    EXPECT_EQ(collector.segments.size(), 3u);
    EXPECT_EQ(f.tracker.spots[0].segments.size(), 1u);
    EXPECT_EQ(f.tracker.spots[0].segments[0].points[0].x, 40);
    EXPECT_EQ(f.tracker.spots[1].verified, 1);
    EXPECT_EQ(f.tracker.spots[1].segments.size(), 1u);
    EXPECT_EQ(f.tracker.view3d.currentSpot, 3);
    EXPECT_TRUE(f.tracker.view3d.singleSpot);
    EXPECT_FALSE(f.tracker.view3d.showVerified);
    EXPECT_FALSE(f.tracker.view3d.showUnverified);
    // The outline stays where it was drawn.
    EXPECT_EQ(f.tracker.lasso.size(), 4u);
    // Only the collector is shown now.
    for (int64_t s = 0; s < 4; ++s)
        EXPECT_EQ(qdot3DShows(f.tracker, s), s == 3) << s;
}

// Regression: the mouse-up that gathered with the lasso also wiped its outline off the image, so
// the user no longer saw which stretch of the image the new trajectory was gathered from. The red
// outline stays drawn, after a gathering and after a lasso round nothing alike, also through a
// click that selects nothing; the first drag of the next lasso starts a new outline at its own
// mouse-down.
TEST(QDotTrackEdit, RegressionTheLassoOutlineStaysUntilTheNextLasso)
{
    QdotImage image(64, 64, 6, {}, 0);
    image.tracker = std::make_unique<QDotTrackerT>(&image);
    QDotTrackerT& t = *image.tracker;
    fillEditTracker(t);
    QDotEditContext ctx;
    ctx.tracker = &t;
    auto redOutline = [&]() -> std::vector<vec2<double>> {
        for (const QDotOverlayItem& it :
             qdotOverlayItems(image, rectT<int>(0, 0, 64, 64), rectT<double>(0, 0, 64, 64), QDotOverlayOptions()))
            if (it.kind == QDotOverlayItem::Path && it.rgb[0] == 65535 && it.rgb[1] == 0 && it.rgb[2] == 0)
                return it.points;
        return {};
    };
    struct Case {
        const char* what;
        std::vector<vec2<double>> lasso;   // mouse-down, then the drags
        size_t spotsAfter;
    } cases[] = {
        // Round the chunks of trajectory 0 and the verified 2: trajectory 0 gathered.
        {"gathering", {{5, 5}, {20, 5}, {20, 20}, {5, 20}}, 3},
        // Round nothing: nothing gathered, the outline still shown.
        {"round nothing", {{50, 50}, {60, 50}, {60, 60}}, 3},
    };
    QDotTrackEditor e;
    for (const Case& c : cases) {
        e.mouseDown(ctx, c.lasso.front(), false);
        for (size_t i = 1; i < c.lasso.size(); ++i)
            e.mouseDragged(ctx, c.lasso[i]);
        e.mouseUp(ctx);
        EXPECT_EQ(t.spots.size(), c.spotsAfter) << c.what;
        const std::vector<vec2<double>> outline = redOutline();
        ASSERT_EQ(outline.size(), c.lasso.size()) << c.what << ": the outline is still drawn after the mouse-up";
        for (size_t i = 0; i < outline.size(); ++i) {
            EXPECT_DOUBLE_EQ(outline[i].x, c.lasso[i].x) << c.what << " point " << i;
            EXPECT_DOUBLE_EQ(outline[i].y, c.lasso[i].y) << c.what << " point " << i;
        }
    }
    // A click on nothing leaves the last outline in place.
    e.mouseDown(ctx, vec2<double>(62, 2), false);
    e.mouseUp(ctx);
    EXPECT_EQ(redOutline().size(), 3u);
}

TEST(QDotTrackEdit, LassoAroundNothingChangesNothing)
{
    EditFixture f;
    QDotTrackEditor e;
    e.mouseDown(f.ctx, vec2<double>(60, 60), false);
    e.mouseDragged(f.ctx, vec2<double>(70, 60));
    e.mouseDragged(f.ctx, vec2<double>(70, 70));
    e.mouseUp(f.ctx);
    EXPECT_EQ(f.tracker.spots.size(), 3u);
    EXPECT_EQ(f.refreshes, 0);
    EXPECT_FALSE(f.tracker.view3d.singleSpot);
}

TEST(QDotTrackEdit, DraggingTheSelectedPointMovesIt)
{
    EditFixture f;
    f.ctx.frame = 2;
    f.tracker.view3d.currentSpot = 1;
    f.tracker.view3d.currentSegment = 0;
    f.tracker.view3d.currentPoint = 0;
    QDotTrackEditor e;
    e.mouseDown(f.ctx, vec2<double>(40, 40), true);
    EXPECT_TRUE(e.pointGrabbed());
    e.mouseDragged(f.ctx, vec2<double>(-3.7, 25.9));
    EXPECT_EQ(f.tracker.spots[1].segments[0].points[0].x, -3);
    EXPECT_EQ(f.tracker.spots[1].segments[0].points[0].y, 25);
    e.mouseDragged(f.ctx, vec2<double>(-1e9, 1e9));
    EXPECT_EQ(f.tracker.spots[1].segments[0].points[0].x, -32768);
    EXPECT_EQ(f.tracker.spots[1].segments[0].points[0].y, 32767);
    e.mouseUp(f.ctx);
    EXPECT_TRUE(f.tracker.lasso.empty());
    // A point of another frame is not grabbed: the drag draws a lasso.
    f.ctx.frame = 3;
    e.mouseDown(f.ctx, vec2<double>(40, 40), true);
    EXPECT_FALSE(e.pointGrabbed());
}

TEST(QDotTrackEdit, ArrowKeyPointsMakeOneChunk)
{
    QDotTrackerT t(nullptr);
    QDotEditContext ctx;
    ctx.tracker = &t;
    ctx.frame = 4;
    ASSERT_TRUE(qdotAddPointAt(ctx, 5, 6, 64, 64));
    ASSERT_EQ(t.spots.size(), 1u);
    ASSERT_EQ(t.spots[0].segments.size(), 1u);
    EXPECT_EQ(t.view3d.currentSpot, 0);
    EXPECT_EQ(t.view3d.currentSegment, 0);
    ctx.frame = 5;
    ASSERT_TRUE(qdotAddPointAt(ctx, 7, 6, 64, 64));
    ASSERT_EQ(t.spots.size(), 1u);
    ASSERT_EQ(t.spots[0].segments[0].points.size(), 2u);
    EXPECT_EQ(t.spots[0].segments[0].points[1].frame, 5);
    // Outside the frame nothing is added.
    EXPECT_FALSE(qdotAddPointAt(ctx, 64, 6, 64, 64));
    EXPECT_FALSE(qdotAddPointAt(ctx, -1, 6, 64, 64));
    EXPECT_FALSE(qdotAddPointAt(ctx, std::nan(""), 6, 64, 64));
    EXPECT_EQ(t.spots[0].segments[0].points.size(), 2u);
}

TEST(QDotTrackEdit, InsidePathEvenOdd)
{
    const std::vector<std::array<double, 2>> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(qdotInsidePath(square, 5, 5));
    EXPECT_FALSE(qdotInsidePath(square, 15, 5));
    EXPECT_FALSE(qdotInsidePath(square, std::nan(""), 5));
    EXPECT_FALSE(qdotInsidePath({}, 5, 5));
}

TEST(QDotTrack3D, OutlineFiltersAndOverlapMessage)
{
    QDotTrackerT t(nullptr);
    fillEditTracker(t);
    // Trajectory 2 (verified) has two points of frame 4 in two chunks.
    t.spots[2].segments.resize(2);
    t.spots[2].segments[1].points = {pt(30, 30, 4)};
    t.spots[2].overlap = 1;
    t.spots[2].expanded = 1;
    std::vector<QDotBrowserRow> rows = QDotBrowserT(&t).rows();
    QDot3DOutline o = qdot3DOutline(t, rows);
    EXPECT_EQ(o.message, QStringLiteral("Z pos overlaps in 3"));
    EXPECT_EQ(t.spots[2].segments[0].flag2, 1);
    EXPECT_EQ(t.spots[2].segments[1].flag2, 1);
    // Three trajectory rows and the two chunk rows of the expanded trajectory.
    size_t top = 0, chunks = 0;
    for (const auto& [id, parent] : o.items)
        (parent == 0 ? top : chunks) += 1;
    EXPECT_EQ(top, 3u);
    EXPECT_EQ(chunks, 2u);
    t.view3d.showVerified = false;
    o = qdot3DOutline(t, rows);
    EXPECT_TRUE(o.message.isEmpty());
    EXPECT_EQ(o.items.size(), 2u);
    t.view3d.showUnverified = false;
    EXPECT_TRUE(qdot3DOutline(t, rows).items.empty());
    // Single mode lists the current trajectory alone; a verified one whatever "verified" says.
    t.view3d.singleSpot = true;
    t.view3d.currentSpot = 2;
    o = qdot3DOutline(t, rows);
    ASSERT_EQ(o.items.size(), 3u);   // its row and its two chunks, opened
    for (const auto& [id, parent] : o.items)
        EXPECT_EQ(rows[size_t(id - 1)].spotOrdinal, 2);
}

// Regression: the single mode drew and listed its current trajectory whatever the switches said,
// so an unverified one stayed in view with "unverified" off. In that mode every verified
// trajectory counts as shown, an unverified one only with "unverified" on, on the image and in
// the 3-D view's list alike.
TEST(QDotTrack3D, RegressionSingleModeKeepsTheUnverifiedSwitch)
{
    QdotImage image(64, 64, 6, {}, 0);
    image.tracker = std::make_unique<QDotTrackerT>(&image);
    image.currentFrame = 4;
    QDotTrackerT& t = *image.tracker;
    fillEditTracker(t);   // 0 and 1 unverified, 2 verified
    t.spots[0].segments[0].points.push_back(pt(14, 10, 2));   // three points in frames 0-3
    t.spots[2].segments[0].points.push_back(pt(13, 13, 5));   // two points
    t.view3d.singleSpot = true;
    struct Case {
        int32_t current;
        bool showVerified, showUnverified, shown;
    } cases[] = {
        {0, true, false, false}, {0, false, true, true}, {0, true, true, true},
        {2, false, false, true}, {2, false, true, true}, {2, true, false, true},
    };
    for (const Case& c : cases) {
        t.view3d.currentSpot = c.current;
        t.view3d.currentSegment = t.view3d.currentPoint = -1;
        t.view3d.showVerified = c.showVerified;
        t.view3d.showUnverified = c.showUnverified;
        const std::vector<QDotBrowserRow> rows = QDotBrowserT(&t).rows();
        const QDot3DOutline o = qdot3DOutline(t, rows);
        EXPECT_EQ(o.items.size(), c.shown ? 1u : 0u) << c.current << c.showVerified << c.showUnverified;
        for (const auto& [id, parent] : o.items)
            EXPECT_EQ(rows[size_t(id - 1)].spotOrdinal, c.current);
        int paths = 0;
        for (const QDotOverlayItem& it :
             qdotOverlayItems(image, rectT<int>(0, 0, 64, 64), rectT<double>(0, 0, 64, 64)))
            paths += it.kind == QDotOverlayItem::Path ? 1 : 0;
        EXPECT_EQ(paths, c.shown ? 1 : 0) << c.current << c.showVerified << c.showUnverified;
    }
}

TEST(QDotTrack3D, GarbageLabelNoDAndLastInOrder)
{
    QDotTrackerT t(nullptr);
    fillEditTracker(t);
    t.garbageSpot = 0;
    t.spots[1].D = 0.25f;
    QDotBrowserT b(&t);
    QString text;
    ASSERT_TRUE(qdot3DItemText(t, b.rows()[0], 1002, &text));
    EXPECT_EQ(text, QStringLiteral("garbage"));
    ASSERT_TRUE(qdot3DItemText(t, b.rows()[0], 1005, &text));
    EXPECT_TRUE(text.isEmpty());
    const int64_t spot1 = 7;   // rows: spot 0, chunk, 2 points, chunk, point, spot 1
    ASSERT_EQ(b.rows()[spot1 - 1].segmentOrdinal, -1);
    qdot3DItemText(t, b.rows()[spot1 - 1], 1005, &text);
    EXPECT_EQ(text, QStringLiteral("0.25000"));
    qdot3DItemText(t, b.rows()[spot1 - 1], 1006, &text);
    EXPECT_TRUE(text.isEmpty());   // no synapse image yet
    for (int column : {1002, 1005, 1006}) {
        EXPECT_GT(qdot3DCompare(t, b, 1, spot1, column), 0) << column;
        EXPECT_LT(qdot3DCompare(t, b, spot1, 1, column), 0) << column;
    }
}

TEST(QDotTrack3D, BallStripLiesOnItsSphere)
{
    for (int sides : {7, 10}) {
        const std::vector<std::array<float, 3>> v = qdotBallStrip(0.5, sides);
        ASSERT_EQ(v.size(), size_t(sides * 2 * (sides + 1)));
        for (const auto& p : v)
            EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 0.5, 1e-6);
        EXPECT_FLOAT_EQ(v.front()[2], 0.5f);
        EXPECT_FLOAT_EQ(v.back()[2], -0.5f);
    }
    EXPECT_TRUE(qdotBallStrip(0, 10).empty());
    EXPECT_EQ(QDot3DScene::of(500, 500, 100).sides(), 10);
    EXPECT_EQ(QDot3DScene::of(500, 500, 101).sides(), 7);
}

TEST(QDotTrack3D, SceneSpansTheFramesOverDepthOnePointSix)
{
    const QDot3DScene sc = QDot3DScene::of(100, 50, 40);
    EXPECT_NEAR(sc.depth(0), -0.8, 1e-12);
    EXPECT_NEAR(sc.depth(40), 0.8, 1e-12);
    // The longer side spans 0.8 units; a ball's radius is 1.5 half pixels.
    EXPECT_NEAR(sc.radius(false), 1.5 * 0.008 * 0.5, 1e-12);
    EXPECT_NEAR(sc.radius(true), 2 * sc.radius(false), 1e-12);
    const std::array<double, 3> a = sc.position(pt(0, 0, 0)), b = sc.position(pt(99, 0, 0));
    EXPECT_NEAR(b[0] - a[0], 99 * 0.008, 1e-12);
}

TEST(QDotTrack3D, PickFindsTheNearestBallOnTheRay)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(2);
    t.spots[0].segments.resize(2);
    t.spots[0].segments[0].points = {pt(10, 10, 0)};
    t.spots[0].segments[1].points = {pt(30, 20, 5)};
    t.spots[1].segments.resize(1);
    t.spots[1].segments[0].points = {pt(30, 20, 2)};
    const QDot3DScene sc = QDot3DScene::of(64, 64, 10);
    // Looking straight down the depth axis from the front: the nearer ball (greater depth) wins.
    const float eye[3] = {0, 0, 3}, at[3] = {0, 0, 0};
    const view3d::Mat4 mvp = view3d::multiply(view3d::perspective(60, 1, 0.01, 50),
                                              view3d::sceneModelView(eye, at, 1.0, 0, 0));
    auto screen = [&](const CoordT& c) {
        const std::array<double, 3> p = sc.position(c);
        const std::array<double, 3> n = view3d::transformPoint(mvp, p[0], p[1], p[2]);
        return std::array<double, 2>{(n[0] + 1) * 200, (n[1] + 1) * 200};
    };
    const auto s0 = screen(pt(10, 10, 0));
    EXPECT_EQ(qdot3DPick(t, sc, mvp, s0[0], s0[1], 400, 400), std::make_pair(0, 0));
    const auto s1 = screen(pt(30, 20, 5));
    EXPECT_EQ(qdot3DPick(t, sc, mvp, s1[0], s1[1], 400, 400), std::make_pair(0, 1));
    EXPECT_EQ(qdot3DPick(t, sc, mvp, 5, 390, 400, 400), std::make_pair(-1, -1));
    // Looking along the line through two balls: the nearer one is hit, and once its trajectory
    // is hidden the one behind it.
    const std::array<double, 3> near = sc.position(pt(30, 20, 5)), far = sc.position(pt(30, 20, 2));
    const float eye2[3] = {float(near[0]), float(near[1]), float(near[2] + 1.0)};
    const float at2[3] = {float(far[0]), float(far[1]), float(far[2])};
    const view3d::Mat4 along = view3d::multiply(view3d::perspective(60, 1, 0.01, 50),
                                                view3d::sceneModelView(eye2, at2, 1.0, 0, 0));
    EXPECT_EQ(qdot3DPick(t, sc, along, 200, 200, 400, 400), std::make_pair(0, 1));
    t.view3d.showUnverified = false;
    t.spots[1].verified = 1;
    EXPECT_EQ(qdot3DPick(t, sc, along, 200, 200, 400, 400), std::make_pair(1, 0));
    view3d::Mat4 zero{};
    EXPECT_EQ(qdot3DPick(t, sc, zero, 1, 1, 400, 400), std::make_pair(-1, -1));
}

TEST(QDotTrack3D, WheelZoomKeepsTheAnchorInPlace)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(1);
    t.spots[0].segments.resize(1);
    t.spots[0].segments[0].points = {pt(20.7, 12.2, 3)};
    const QDot3DScene sc = QDot3DScene::of(64, 64, 10);
    float eye[3] = {0, 0, 2}, at[3] = {0, 0, 0};
    EXPECT_FALSE(qdot3DZoom(t, sc, 1, 1.0, eye, at));   // no current trajectory
    t.view3d.currentSpot = 0;
    ASSERT_TRUE(qdot3DZoom(t, sc, 2, 1.0, eye, at));
    const std::array<double, 3> p = sc.position(pt(20, 12, 3));
    for (int k = 0; k < 3; ++k) {
        const double e0 = k == 2 ? 2.0 : 0.0;
        EXPECT_NEAR(eye[k], p[size_t(k)] - (p[size_t(k)] - e0) * 1.2, 1e-6);
        EXPECT_NEAR(at[k], p[size_t(k)] - p[size_t(k)] * 1.2, 1e-6);
    }
    // A camera in micrometres, 40 of them to a unit: the anchor stands at 40 p.
    float eyeUm[3] = {0, 0, 80}, atUm[3] = {0, 0, 0};
    ASSERT_TRUE(qdot3DZoom(t, sc, 2, 40.0, eyeUm, atUm));
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(eyeUm[k], 40 * eye[k], 1e-4) << k;
        EXPECT_NEAR(atUm[k], 40 * at[k], 1e-4) << k;
    }
}

TEST(QDotTrack3D, InverseOfAProjection)
{
    const float eye[3] = {0.3f, 0.2f, 2}, at[3] = {0, 0.1f, 0};
    const view3d::Mat4 m = view3d::multiply(view3d::perspective(60, 1.3, 0.01, 50),
                                            view3d::sceneModelView(eye, at, 1.0, -30, -30));
    view3d::Mat4 inv;
    ASSERT_TRUE(qdotInvert(m, &inv));
    const view3d::Mat4 id = view3d::multiply(m, inv);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(id[size_t(i)], i % 5 == 0 ? 1.0 : 0.0, 1e-9) << i;
}

TEST(QDotTrackEdit, OverlayDrawsWhatTheViewsFiltersShow)
{
    QdotImage image(16, 16, 6, {}, 0);
    image.tracker = std::make_unique<QDotTrackerT>(&image);
    image.currentFrame = 5;
    QDotTrackerT& t = *image.tracker;
    t.spots.resize(2);   // 0 verified, 1 unverified; each one chunk of three frames
    for (int s = 0; s < 2; ++s) {
        t.spots[size_t(s)].segments.resize(1);
        for (int f = 0; f < 3; ++f)
            t.spots[size_t(s)].segments[0].points.push_back(pt(2 + 5 * s + f, 3, f));
    }
    t.spots[0].verified = 1;
    struct Case {
        bool synapses, showVerified, showUnverified, single;
        int paths;
    } cases[] = {
        {false, true, true, false, 2},  {false, false, true, false, 1}, {false, true, false, false, 1},
        {false, false, false, false, 0}, {false, false, false, true, 0}, {false, false, true, true, 1},
        {true, false, false, false, 1},
    };
    for (const Case& c : cases) {
        t.hasSynapseData = c.synapses;
        t.view3d.showVerified = c.showVerified;
        t.view3d.showUnverified = c.showUnverified;
        t.view3d.singleSpot = c.single;
        t.view3d.currentSpot = 1;
        int paths = 0;
        for (const QDotOverlayItem& it :
             qdotOverlayItems(image, rectT<int>(0, 0, 16, 16), rectT<double>(0, 0, 16, 16)))
            paths += it.kind == QDotOverlayItem::Path ? 1 : 0;
        EXPECT_EQ(paths, c.paths) << c.synapses << c.showVerified << c.showUnverified << c.single;
    }
}

TEST(QDotTrackEdit, ColourByDIndexOverTheDisplayRange)
{
    struct Case {
        double D, lower, span;
        int index;
    } cases[] = {{0.5, 0, 1, 127}, {-1, 0, 1, 0}, {2, 0, 1, 255}, {0.5, 0, 0, 0}, {std::nan(""), 0, 1, 0},
                 {0.3, 0.2, 0.4, 63}};
    for (const Case& c : cases)
        EXPECT_EQ(qdotDColourIndex(c.D, c.lower, c.span), c.index) << c.D << " " << c.lower << " " << c.span;
}

TEST(QDotTrackEdit, ColourByDStrokesEachStepAndKeepsTheDs)
{
    QdotImage image(32, 32, 12, {}, 0);
    image.tracker = std::make_unique<QDotTrackerT>(&image);
    image.currentFrame = 11;
    QDotTrackerT& t = *image.tracker;
    t.spots.resize(1);
    t.spots[0].segments.resize(1);
    for (int f = 0; f < 12; ++f)
        t.spots[0].segments[0].points.push_back(pt(4 + (f % 3), 5 + (f % 2), f));
    t.spots[0].allPoints = t.spots[0].segments[0].points;
    // The image's own colour table 8000: index i gives (i, 0, 255 - i).
    auto table = std::make_shared<ColorLut>(QStringLiteral("ramp"), int16_t(8000));
    std::vector<ColorLut::Entry> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[size_t(i)] = ColorLut::Entry(uint16_t(i * 257), 0, uint16_t((255 - i) * 257));
    table->setRgbs(ramp.data(), 256);
    image.ownLuts.push_back(table);
    image.curDispRecord->lutID = 8000;
    auto paths = [&] {
        int n = 0;
        for (const QDotOverlayItem& it : qdotOverlayItems(image, rectT<int>(0, 0, 32, 32), rectT<double>(0, 0, 32, 32)))
            n += it.kind == QDotOverlayItem::Path ? 1 : 0;
        return n;
    };
    EXPECT_EQ(paths(), 1);
    EXPECT_TRUE(t.spots[0].pointD.empty());
    t.view3d.colourByD = true;
    EXPECT_EQ(paths(), 11);   // one stroke per step between the 12 points
    ASSERT_EQ(t.spots[0].pointD.size(), 12u);
    // Kept for the next paint: not estimated again.
    t.spots[0].pointD[0] = 123.0f;
    paths();
    EXPECT_EQ(t.spots[0].pointD[0], 123.0f);
}

// The blue square of the selected point marks it in its frame also while the lists' filters hide
// its trajectory (both filters off: no line, but the square, the start mark and the lasso stay).
TEST(QDotTrackEdit, SelectedPointSquareShowsWhenItsTrajectoryIsHidden)
{
    QdotImage image(16, 16, 6, {}, 0);
    image.tracker = std::make_unique<QDotTrackerT>(&image);
    QDotTrackerT& t = *image.tracker;
    t.spots.resize(2);
    for (int s = 0; s < 2; ++s) {
        t.spots[size_t(s)].segments.resize(1);
        for (int f = 0; f < 3; ++f)
            t.spots[size_t(s)].segments[0].points.push_back(pt(2 + 5 * s + f, 3, f));
    }
    QDotOverlayOptions o;
    o.currentSpot = 1;
    o.currentSegment = 0;
    o.currentPoint = 2;   // (9, 3) in frame 2
    struct Case {
        bool showUnverified;
        int64_t frame;
        int paths, blueSquares;
    } cases[] = {{true, 2, 2, 1}, {false, 2, 0, 1}, {false, 1, 0, 0}, {true, 1, 2, 0}};
    for (const Case& c : cases) {
        t.view3d.showVerified = false;
        t.view3d.showUnverified = c.showUnverified;
        image.currentFrame = c.frame;
        int paths = 0, blue = 0;
        for (const QDotOverlayItem& it :
             qdotOverlayItems(image, rectT<int>(0, 0, 16, 16), rectT<double>(0, 0, 32, 32), o)) {
            paths += it.kind == QDotOverlayItem::Path ? 1 : 0;
            if (it.kind == QDotOverlayItem::Square && it.rgb[0] == 2048 && it.rgb[1] == 2048 && it.rgb[2] == 65535) {
                ++blue;
                EXPECT_DOUBLE_EQ(it.points[0].x, 18.0);   // pixel 9 at twice the size
                EXPECT_DOUBLE_EQ(it.points[0].y, 6.0);
            }
        }
        EXPECT_EQ(paths, c.paths) << c.showUnverified << " frame " << c.frame;
        EXPECT_EQ(blue, c.blueSquares) << c.showUnverified << " frame " << c.frame;
    }
}

// The material of a trajectory in the 3-D view: its palette material (an index above 21 used as
// 22); in D mode black rubber for the garbage trajectory whatever its slot holds, and for the
// others the colour c of their D as diffuse, trunc(0.3 c) as ambient and specular, shininess 0.3.
TEST(QDotTrackEdit, MaterialOfASpotByPaletteAndByD)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(2);
    t.display.palette[0] = 5;    // the garbage trajectory's slot: ruby
    t.display.palette[1] = 30;   // trajectory 0: beyond the table
    t.display.palette[2] = 7;    // trajectory 1: brass
    auto same = [](const QDotMaterial& a, const QDotMaterial& b) {
        for (int k = 0; k < 4; ++k)
            if (a.ambient[k] != b.ambient[k] || a.diffuse[k] != b.diffuse[k] || a.specular[k] != b.specular[k])
                return false;
        return a.shininess == b.shininess;
    };
    EXPECT_TRUE(same(qdotMaterialOfSpot(t, 0), QDotColorCodingT::material(22)));
    EXPECT_TRUE(same(qdotMaterialOfSpot(t, 1), QDotColorCodingT::material(7)));
    EXPECT_TRUE(same(qdotMaterialOfSpot(t, -1), QDotColorCodingT::material(5)));
    t.display.codingMode = 1;
    EXPECT_TRUE(same(qdotMaterialOfSpot(t, -1), QDotColorCodingT::material(0)));
    uint16_t garbage[3];
    qdotTrajectoryColour(t, -1, garbage);
    for (uint16_t v : garbage)
        EXPECT_EQ(v, uint16_t(0.4f * 65535.0f));   // black rubber's largest value, 0.4
    uint16_t c[3];
    qdotTrajectoryColour(t, 1, c);
    const QDotMaterial m = qdotMaterialOfSpot(t, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(m.diffuse[k], float(c[k]) / 65535.0f);
        EXPECT_FLOAT_EQ(m.ambient[k], float(std::trunc(0.3 * c[k])) / 65535.0f);
        EXPECT_FLOAT_EQ(m.specular[k], m.ambient[k]);
    }
    EXPECT_FLOAT_EQ(m.specular[3], 1.0f);
    EXPECT_FLOAT_EQ(m.shininess, 0.3f);
}

// Colour by D takes the colour table and range of the display shown: in Raw the Raw range, in
// Ratio the Ratio range (a D of 0.5 is the middle of 0..1 and the bottom of 0..1000).
TEST(QDotTrackEdit, ColourByDReadsTheShownDisplaysRange)
{
    QdotImage image(32, 32, 4, {}, 0);
    image.tracker = std::make_unique<QDotTrackerT>(&image);
    image.currentFrame = 3;
    QDotTrackerT& t = *image.tracker;
    t.spots.resize(1);
    t.spots[0].segments.resize(1);
    for (int f = 0; f < 4; ++f)
        t.spots[0].segments[0].points.push_back(pt(4 + f, 5, f));
    t.spots[0].allPoints = t.spots[0].segments[0].points;
    t.spots[0].pointD.assign(4, 0.5f);
    t.view3d.colourByD = true;
    // Table 8000 of the image: index i gives red i.
    auto table = std::make_shared<ColorLut>(QStringLiteral("ramp"), int16_t(8000));
    std::vector<ColorLut::Entry> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[size_t(i)] = ColorLut::Entry(uint16_t(i * 257), 0, 0);
    table->setRgbs(ramp.data(), 256);
    image.ownLuts.push_back(table);
    DispLutRecord* raw = image.dispModeLutRecord(0, 0);
    DispLutRecord* ratio = image.dispModeLutRecord(0, 3);
    ASSERT_TRUE(raw && ratio && raw != ratio);
    raw->dispMin = 0;
    raw->dispMax = 1;
    ratio->dispMin = 0;
    ratio->dispMax = 1000;
    raw->lutID = ratio->lutID = 8000;
    struct Case {
        int mode;
        DispLutRecord* shown;
        uint16_t red;
    } cases[] = {{0, raw, uint16_t(127 * 257)}, {3, ratio, 0}};
    for (const Case& c : cases) {
        image.dispMode = c.mode;
        image.curDispRecord = c.shown;
        int steps = 0;
        for (const QDotOverlayItem& it :
             qdotOverlayItems(image, rectT<int>(0, 0, 32, 32), rectT<double>(0, 0, 32, 32)))
            if (it.kind == QDotOverlayItem::Path) {
                ++steps;
                EXPECT_EQ(it.rgb[0], c.red) << "mode " << c.mode;
            }
        EXPECT_EQ(steps, 3) << "mode " << c.mode;
    }
}

// With the trajectories coloured by D over the Ratio range, the side panel shows that range as
// the reals it is, also on an integer image: rounded, a D range of 0.05 .. 0.8 read "0/1". The
// Ratio range of ratios is shown so too.
TEST(QDotTrackEdit, SidePanelShowsTheDRangeWithDecimals)
{
    struct U16Image : SeqImageOnDisk {
        U16Image()
        {
            auto fill = [](SeqImageOnDisk* img) -> statusT {
                auto* p = static_cast<uint16_t*>(img->rawDataPtr(0, 0, 0));
                for (int i = 0; i < 16; ++i)
                    p[i] = uint16_t(100 * i);
                return 0;
            };
            EXPECT_EQ(setupNewImage(vec2<int>(1, 1), kPixelU16, 4, 4, 1, 1, 1, fill, nullptr, 0), 0);
        }
    } image;
    image.tracker = std::make_unique<QDotTrackerT>(&image);
    // The Ratio record and the raw record of channel 1 hold the same range.
    for (int mode : {3, 0}) {
        DispLutRecord* r = image.dispModeLutRecord(0, mode);
        ASSERT_NE(r, nullptr);
        r->dispMin = 0.05;
        r->dispMax = 0.8;
        r->lutMin = 0.25;
        r->lutMax = 0.4;
    }
    struct Case {
        bool colourByD;
        int mode;
        int drawnType;   // the type a render left for the display (float after a Ratio render)
        const char *low, *high;
    } cases[] = {
        {true, 3, BioImage::kPixelFloat, "0.05/0.25", "0.80/0.40"},
        {true, 3, BioImage::kPixelU16, "0.05/0.25", "0.80/0.40"},
        // The Ratio range holds ratios, reals also without the D colouring; the raw record holds
        // the image's own integers.
        {false, 3, BioImage::kPixelFloat, "0.05/0.25", "0.80/0.40"},
        {false, 3, BioImage::kPixelU16, "0.05/0.25", "0.80/0.40"},
        {true, 0, BioImage::kPixelU16, "0/0", "1/0"},
    };
    for (const Case& c : cases) {
        image.tracker->view3d.colourByD = c.colourByD;
        image.dispMode = c.mode;
        image.curDispRecord = image.dispModeLutRecord(0, c.mode);
        image.dtype = c.drawnType;
        UtilPanelRecorder panel;
        image.updateDispRangeText(panel);
        const std::string what = std::to_string(c.colourByD) + " mode " + std::to_string(c.mode) + " type " +
                                 std::to_string(c.drawnType);
        EXPECT_EQ(panel.texts[13], QString::fromLatin1(c.low)) << what;
        EXPECT_EQ(panel.texts[12], QString::fromLatin1(c.high)) << what;
    }
}
