// The stage map against a simulated stage: the coordinate map, the field-of-view box, the grid,
// the drag and click moves, the chained zoom rectangle that stays square, its persistence, and
// what is drawn during a drag and while the location loop runs.
#include <gtest/gtest.h>

#include "devices/StageView.h"
#include "core/pref.h"
#include "core/timerT.h"

#include <mutex>
#include <vector>

namespace {

class SvStage : public StageDevice {
public:
    void moveAbsolute(vec2<double> p) override
    {
        std::lock_guard<std::mutex> hold(m);
        pos = p;
        targets.push_back(p);
    }
    rectT<double> range() override { return rangeMM; }
    vec2<double> position() override
    {
        std::lock_guard<std::mutex> hold(m);
        return pos;
    }
    bool isMoving() override { return false; }
    // Moves the map queued are handed over before the stage goes.
    ~SvStage() override { waitQueuedMoves(); }
    // Waits until `n` moves arrived (the map only queues them).
    std::vector<vec2<double>> waitTargets(size_t n)
    {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> hold(m);
                if (targets.size() >= n)
                    return targets;
            }
            sleepMsec(2);
        }
        std::lock_guard<std::mutex> hold(m);
        return targets;
    }
    void place(vec2<double> p)
    {
        std::lock_guard<std::mutex> hold(m);
        pos = p;
    }
    rectT<double> rangeMM{0, 0, 9, 9};
    std::mutex m;
    vec2<double> pos{4.5, 4.5};
    std::vector<vec2<double>> targets;
};

class SvHost : public StageViewHost {
public:
    StageDevice* stageDevice() override { return &stage; }
    vec2<double> fieldOfViewMM() override { return fov; }
    bool isTilingMode() override { return tiling; }
    bool busy() override { return loopRunning; }
    std::vector<vec2<double>> locations() override { return locs; }
    void updateStageViews() override { ++updates; }
    SvStage stage;
    vec2<double> fov{1, 1};
    bool tiling = false;
    bool loopRunning = false;
    std::vector<vec2<double>> locs;
    int updates = 0;
};

int countStrokes(const std::vector<StageViewStroke>& v, StageViewStroke::Kind kind, double width)
{
    int n = 0;
    for (const auto& s : v)
        n += s.kind == kind && s.width == width;
    return n;
}

const StageViewStroke* fovStroke(const std::vector<StageViewStroke>& v)
{
    for (const auto& s : v)
        if (s.kind == StageViewStroke::Rect && s.width == 2.0)
            return &s;
    return nullptr;
}

} // namespace

// Range 0–9 mm with a 1 mm field of view in 102 points: 10 points per mm, one point of border.
TEST(StageView, MapAndFieldOfViewBox)
{
    SvHost host;
    StageView v(&host, rectT<double>(0, 0, 102, 102));
    const StageMap2 m = v.mapMM();
    EXPECT_DOUBLE_EQ(m.x.mmStart, -0.5);
    EXPECT_DOUBLE_EQ(m.x.mmLength, 10.0);
    EXPECT_DOUBLE_EQ(m.x.ptStart, 1.0);
    EXPECT_DOUBLE_EQ(m.x.ptLength, 100.0);
    EXPECT_DOUBLE_EQ(m.x.toPoint(0.0), 6.0);
    EXPECT_DOUBLE_EQ(m.x.toMM(6.0), 0.0);
    const rectT<double> f = v.fovBox();
    EXPECT_DOUBLE_EQ(f.o.x, 46.0);
    EXPECT_DOUBLE_EQ(f.o.y, 46.0);
    EXPECT_DOUBLE_EQ(f.s.x, 10.0);
    EXPECT_DOUBLE_EQ(f.s.y, 10.0);
    EXPECT_EQ(v.sizeText(), QStringLiteral("9.0 x 9.0 [mm]"));
    // Lengths of zero map to the start instead of dividing by zero.
    StageAxisMap empty;
    empty.ptStart = 3;
    EXPECT_DOUBLE_EQ(empty.toPoint(7.0), 3.0);
    EXPECT_DOUBLE_EQ(empty.toMM(7.0), 0.0);
}

TEST(StageView, GridFromTenPointsWideAndTinyBoxesDrawnAsTwoPoints)
{
    struct Case {
        double boundsWidth;  // 9.9 points per field at 101, 10 at 102
        vec2<double> fov;
        int columns, rows;
    } cases[] = {
        {101, {1, 1}, 0, 0},
        {102, {1, 1}, 11, 11},
        {102, {1, 0}, 11, 0},   // no height: the rows are left out
    };
    for (const Case& c : cases) {
        SvHost host;
        host.fov = c.fov;
        StageView v(&host, rectT<double>(0, 0, c.boundsWidth, 102));
        const auto strokes = v.draw(v.bounds);
        int columns = 0, rows = 0;
        for (const auto& s : strokes)
            if (s.kind == StageViewStroke::Line) {
                columns += s.r.s.x == 0;
                rows += s.r.s.y == 0;
            }
        SCOPED_TRACE(c.boundsWidth);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
    }
    // A field of view under 2 points: a 2 × 2 box around the position.
    SvHost host;
    host.fov = {0.01, 0.01};
    StageView v(&host, rectT<double>(0, 0, 102, 102));
    const auto tinyStrokes = v.draw(v.bounds);
    const StageViewStroke* box = fovStroke(tinyStrokes);
    ASSERT_NE(box, nullptr);
    const vec2<double> c = v.mapMM().toPoint(vec2<double>(4.5, 4.5));
    EXPECT_NEAR(box->r.s.x, 2.0, 1e-12);
    EXPECT_NEAR(box->r.s.y, 2.0, 1e-12);
    EXPECT_NEAR(box->r.o.x + 1.0, c.x, 1e-9);
    EXPECT_NEAR(box->r.o.y + 1.0, c.y, 1e-9);
}

TEST(StageView, DraggingTheFieldOfViewMovesTheStageByTheMouseTravel)
{
    SvHost host;
    StageView v(&host, rectT<double>(0, 0, 102, 102));
    const vec2<double> centre(51, 51);
    v.mouseDown(centre);
    EXPECT_EQ(v.dragging, 1);
    v.mouseDragged(vec2<double>(91, 31));
    const auto t = host.stage.waitTargets(1);
    ASSERT_GE(t.size(), 1u);
    EXPECT_NEAR(t.back().x, 8.5, 1e-9);
    EXPECT_NEAR(t.back().y, 2.5, 1e-9);
    // During the drag: grey where the stage was, red where it is being sent.
    const auto strokes = v.draw(v.bounds);
    bool grey = false, red = false;
    for (const auto& s : strokes) {
        if (s.red > 0.6 && s.red < 0.7 && s.green == s.red)
            grey = std::abs(s.r.o.x - 46.0) < 1e-9 && std::abs(s.r.o.y - 46.0) < 1e-9;
        if (s.red == 1.0 && s.green == 0.0)
            red = std::abs(s.r.o.x - 86.0) < 1e-9 && std::abs(s.r.o.y - 26.0) < 1e-9;
    }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(red);
    v.mouseUp(vec2<double>(91, 31));
    EXPECT_EQ(v.dragging, 0);
    EXPECT_EQ(v.cursor, StageView::kCursorArrow);
}

TEST(StageView, ClickSnapsTheFieldOfViewToTheGridCell)
{
    struct Case {
        vec2<double> click;
        vec2<double> target;  // mm
        bool moves;
    } cases[] = {
        {{63, 51}, {5.5, 4.5}, true},    // the cell to the right: one field width
        {{44, 37}, {3.5, 3.5}, true},    // left and below
        {{2, 51}, {0, 0}, false},        // inside the map, outside the travel range
    };
    for (const Case& c : cases) {
        SvHost host;
        StageView v(&host, rectT<double>(0, 0, 102, 102));
        v.mouseDown(c.click);
        EXPECT_EQ(v.dragging, 0);
        v.mouseUp(c.click);
        SCOPED_TRACE(c.click.x);
        if (!c.moves) {
            sleepMsec(20);
            EXPECT_TRUE(host.stage.waitTargets(0).empty());
            continue;
        }
        const auto t = host.stage.waitTargets(1);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_NEAR(t[0].x, c.target.x, 1e-9);
        EXPECT_NEAR(t[0].y, c.target.y, 1e-9);
    }
}

TEST(StageView, ZoomRectangleStaysSquareAndIsKeptPerDepth)
{
    Pref(QStringLiteral("StageController_StageView_0")).setValue(QVariant());
    Pref(QStringLiteral("StageController_StageView_1")).setValue(QVariant());
    SvHost host;
    StageView top(&host, rectT<double>(0, 0, 102, 102));
    StageView zoom(&host, rectT<double>(0, 0, 102, 102));
    top.zoominView = &zoom;
    zoom.zoomoutView = &top;
    top.initZoominViewFrame(0);
    // The default: a sixth of the bounds around their centre.
    EXPECT_DOUBLE_EQ(top.zoominViewFrame.s.x, 17.0);
    EXPECT_DOUBLE_EQ(top.zoominViewFrame.s.y, 17.0);
    EXPECT_EQ(zoom.depth, 1);
    EXPECT_EQ(top.order(), 0);
    EXPECT_EQ(zoom.order(), 2);

    // Place the zoom rectangle away from the field of view and grab its right edge: only corners
    // can be held, so the right edge comes with the nearer y edge (equally near: the larger).
    top.zoominViewFrame.o = vec2<double>(10, 10);
    top.zoominViewFrame.s = vec2<double>(20, 20);
    EXPECT_EQ(top.cursorAt(vec2<double>(30, 20)), StageView::kCursorResizeNESW);
    EXPECT_EQ(top.cursorAt(vec2<double>(30, 12)), StageView::kCursorResizeNWSE);
    top.mouseDown(vec2<double>(30, 20));
    EXPECT_EQ(top.dragging, -3);
    top.mouseDragged(vec2<double>(40, 22));
    EXPECT_DOUBLE_EQ(std::abs(top.zoominViewFrame.s.x), std::abs(top.zoominViewFrame.s.y));
    EXPECT_GT(std::abs(top.zoominViewFrame.s.x), 20.0);
    top.mouseUp(vec2<double>(40, 22));
    const rectT<double> kept = top.zoominViewFrame;
    // The zoomed map shows a square area.
    const rectT<double> shown = zoom.frameMM();
    EXPECT_NEAR(shown.s.x, shown.s.y, 1e-12);
    EXPECT_NEAR(shown.s.x, kept.s.x / 10.0, 1e-12);
    EXPECT_EQ(zoom.sizeText().endsWith(QStringLiteral("[mm]")), false);

    // Moving it by its inside.
    const vec2<double> inside(kept.o.x + kept.s.x / 2, kept.o.y + kept.s.y / 2);
    EXPECT_EQ(top.cursorAt(inside), StageView::kCursorOpenHand);
    top.mouseDown(inside);
    EXPECT_EQ(top.dragging, -1);
    EXPECT_EQ(top.cursor, StageView::kCursorClosedHand);
    top.mouseDragged(vec2<double>(inside.x + 5, inside.y - 3));
    top.mouseUp(vec2<double>(inside.x + 5, inside.y - 3));
    const rectT<double> moved = top.zoominViewFrame;
    EXPECT_NEAR(moved.o.x, kept.o.x + 5, 1e-9);
    EXPECT_NEAR(moved.o.y, kept.o.y - 3, 1e-9);

    // Reopening the window: each map takes its rectangle back.
    StageView top2(&host, rectT<double>(0, 0, 102, 102));
    StageView zoom2(&host, rectT<double>(0, 0, 102, 102));
    top2.zoominView = &zoom2;
    zoom2.zoomoutView = &top2;
    top2.initZoominViewFrame(0);
    EXPECT_NEAR(top2.zoominViewFrame.o.x, moved.o.x, 1e-9);
    EXPECT_NEAR(top2.zoominViewFrame.s.x, moved.s.x, 1e-9);
}

TEST(StageView, CornerOfTheZoomRectangleKeepsItSquare)
{
    SvHost host;
    StageView top(&host, rectT<double>(0, 0, 102, 102));
    StageView zoom(&host, rectT<double>(0, 0, 102, 102));
    top.zoominView = &zoom;
    zoom.zoomoutView = &top;
    top.zoominViewFrame.onlyApex = true;
    top.zoominViewFrame.o = vec2<double>(0, 0);
    top.zoominViewFrame.s = vec2<double>(20, 20);
    EXPECT_EQ(top.cursorAt(vec2<double>(20, 20)), StageView::kCursorResizeNESW);
    top.mouseDown(vec2<double>(20, 20));
    top.mouseDragged(vec2<double>(30, 25));
    EXPECT_NEAR(top.zoominViewFrame.s.x, 30.0, 1e-9);
    EXPECT_NEAR(top.zoominViewFrame.s.y, 30.0, 1e-9);
    top.mouseUp(vec2<double>(30, 25));
}

TEST(StageView, CursorsAndWhatIsDrawnWhileBusyOrTiling)
{
    SvHost host;
    StageView v(&host, rectT<double>(0, 0, 102, 102));
    EXPECT_EQ(v.cursorAt(vec2<double>(200, 5)), StageView::kCursorOutside);
    EXPECT_EQ(v.cursorAt(vec2<double>(42, 51)), StageView::kCursorMove);  // within 5 points of the box
    EXPECT_EQ(v.cursorAt(vec2<double>(20, 20)), StageView::kCursorArrow);

    host.loopRunning = true;
    host.locs = {{1, 1}, {8, 2}};
    auto strokes = v.draw(v.bounds);
    int locs = 0;
    for (const auto& s : strokes)
        locs += s.blue > 0.49 && s.blue < 0.51 && s.red == 0.0;
    EXPECT_EQ(locs, 2);

    host.tiling = true;
    Pref(QStringLiteral("StageController_tiling_tileNx")).setValue(3);
    Pref(QStringLiteral("StageController_tiling_tileNy")).setValue(2);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMx")).setValue(1.0);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMy")).setValue(1.0);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMx")).setValue(2.0);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMy")).setValue(3.0);
    strokes = v.draw(v.bounds);
    int tiles = 0, locsWhileTiling = 0;
    for (const auto& s : strokes) {
        if (s.red == 0.6 && s.green == 0.4) {
            ++tiles;
            EXPECT_NEAR(s.r.s.x, 10.0, 1e-9);
        }
        locsWhileTiling += s.blue > 0.49 && s.blue < 0.51 && s.red == 0.0;
    }
    EXPECT_EQ(tiles, 6);
    EXPECT_EQ(locsWhileTiling, 0);
    EXPECT_EQ(countStrokes(strokes, StageViewStroke::Rect, 2.0), 1);
}
