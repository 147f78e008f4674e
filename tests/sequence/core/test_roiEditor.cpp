// ROI editing with the mouse: hit tests and cursors, drawing, placing, moving, resizing and
// reshaping ROIs, polygons drawn with Option+Shift, and the notifications of each edit.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageRoiEditor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using M = RoiEditorMouse;

struct EditorFixture {
    SeqImageOffline img{1};
    SeqImageRoiEditor ed{&img};
    std::vector<int32_t> cursors;
    std::vector<int64_t> posts;
    std::vector<int64_t> childCommands;
    int dataChanges = 0;
    int plotShows = 0;
    std::vector<rectT<double>> redraws;

    explicit EditorFixture(int frames = 1)
    {
        EXPECT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 200, 200, 1, frames, 1,
                                    [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
                  0);
        SeqImage::hooks().sendToChildWindows = [this](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
            childCommands.push_back(code);
        };
        ed.setCursor = [this](int32_t id) { cursors.push_back(id); };
        ed.postToWindows = [this](int64_t code) { posts.push_back(code); };
        ed.dataChanged = [this] { ++dataChanges; };
        ed.showPlots = [this] { ++plotShows; };
        ed.redraw = [this](const rectT<double>& r) { redraws.push_back(r); };
    }
    ~EditorFixture() { SeqImage::hooks() = SeqImage::Hooks(); }

    void addRect(double x, double y, double w, double h) { img.roiList.add(Roi(rectT<double>(x, y, w, h))); }
    void addPolygon(std::vector<vec2<double>> pts)
    {
        listT<vec2<double>> l;
        l.resize(int64_t(pts.size()));
        std::copy(pts.begin(), pts.end(), l.data());
        img.roiList.add(Roi(l, 0));
    }
    // The whole gesture: hover, press, drags, release.
    void drag(vec2<double> from, std::vector<vec2<double>> path, unsigned mods = 0)
    {
        ed.mouseMoved(at(from, mods));
        ed.mouseDown(at(from, mods));
        for (const auto& p : path)
            ed.mouseDragged(at(p, mods));
        ed.mouseUp(at(path.empty() ? from : path.back(), mods));
    }
    static M at(vec2<double> p, unsigned mods = 0)
    {
        M m;
        m.view = p;
        m.modifiers = mods;
        m.panelHeight = 200;
        return m;
    }
    rectT<double> bounds(int i, int64_t frame = 0) { return roiBoundsAtFrame(img.roiList.elementAt(i), frame); }
};

void expectEditorRect(const rectT<double>& r, double x, double y, double w, double h)
{
    EXPECT_DOUBLE_EQ(r.o.x, x);
    EXPECT_DOUBLE_EQ(r.o.y, y);
    EXPECT_DOUBLE_EQ(r.s.x, w);
    EXPECT_DOUBLE_EQ(r.s.y, h);
}

constexpr unsigned kOptShift = M::kOption | M::kShift;

// A rectangle ROI grabbed at `from` and dragged through the mouse positions of `path`, and the
// rectangle it should end up as.
struct RectDrag {
    const char* what;
    vec2<double> from;
    std::vector<vec2<double>> path;
    rectT<double> want;
};

// The rectangle `start` added to `f` and dragged as `d` says; checks where it ends up.
void expectRectDragged(EditorFixture& f, const rectT<double>& start, const RectDrag& d)
{
    f.addRect(start.o.x, start.o.y, start.s.x, start.s.y);
    f.drag(d.from, d.path);
    expectEditorRect(f.bounds(0), d.want.o.x, d.want.o.y, d.want.s.x, d.want.s.y);
}

} // namespace

TEST(RoiEditor, HitTestsChooseTheRoiAndCursor)
{
    EditorFixture f;
    f.addRect(10, 10, 40, 30);                                   // 0
    f.addRect(50, 40, 30, 30);                                   // 1: shares corner (50, 40) with 0
    f.addRect(100, 100, 80, 80);                                 // 2: holds 3
    f.addRect(120, 120, 10, 10);                                 // 3
    f.addPolygon({{20, 150}, {60, 150}, {60, 190}, {20, 190}});  // 4
    struct Case {
        vec2<double> p;
        unsigned mods;
        bool hover;
        int32_t roi, vertex, edge, cursor;
    };
    const Case cases[] = {
        {{50, 40}, 0, true, 0, 2, -1, kRoiCursorResizeNWSE},           // shared corner: the earlier ROI
        {{10, 10}, 0, true, 0, 0, -1, kRoiCursorResizeNWSE},
        {{50, 10}, 0, true, 0, 1, -1, kRoiCursorResizeNESW},
        {{30, 10}, 0, true, 0, -1, 0, kRoiCursorResizeNS},             // top edge
        {{50, 25}, 0, true, 0, -1, 1, kRoiCursorResizeEW},             // right edge
        {{30, 25}, 0, true, 0, -1, -1, kRoiCursorOpenHand},            // inside, hovering
        {{30, 25}, 0, false, 0, -1, -1, kRoiCursorClosedHand},         // inside, pressing
        {{125, 125}, 0, true, 3, -1, -1, kRoiCursorOpenHand},          // nested: the smaller one
        {{150, 150}, 0, true, 2, -1, -1, kRoiCursorOpenHand},
        {{60, 150}, 0, true, 4, 1, -1, kRoiCursorMove},                // polygon vertex
        {{40, 190}, 0, true, 4, -1, 2, kRoiCursorUpDown},              // polygon edge
        {{30, 25}, kOptShift, true, 0, -1, -1, kRoiCursorOpenHand},
        {{30, 10}, kOptShift, true, 0, 1, -1, kRoiCursorMove},         // edge midpoint handle
        {{10, 25}, kOptShift, true, 0, 7, -1, kRoiCursorMove},
        {{20, 10}, kOptShift, true, 0, -1, 0, kRoiCursorUpDown},
        {{90, 20}, kOptShift, true, -1, -1, -1, kRoiCursorPolygon},    // empty area
        {{90, 20}, 0, true, -1, -1, -1, kRoiCursorArrow},
        {{53, 10}, 0, true, 0, 1, -1, kRoiCursorResizeNESW},           // 3 units off: within 4
    };
    for (const Case& c : cases) {
        f.ed.hitTest(EditorFixture::at(c.p, c.mods), true, c.hover);
        EXPECT_EQ(f.ed.hitRoi, c.roi) << c.p.x << "," << c.p.y;
        EXPECT_EQ(f.ed.hitVertex, c.vertex) << c.p.x << "," << c.p.y;
        EXPECT_EQ(f.ed.hitEdge, c.edge) << c.p.x << "," << c.p.y;
        EXPECT_EQ(f.cursors.back(), c.cursor) << c.p.x << "," << c.p.y;
    }
    // Hover never rewrites the stored ROIs: rectangles keep no outline.
    EXPECT_EQ(f.img.roiList.elementAt(0)->elements.elementAt(0)->outline.count(), 0);
    // Outside the visible area nothing is hit.
    M out = EditorFixture::at({30, 25});
    out.visible = false;
    f.ed.hitTest(out, true, true);
    EXPECT_EQ(f.ed.hitRoi, -1);
}

TEST(RoiEditor, ToleranceAndPanelsFollowTheScale)
{
    EditorFixture f;
    f.addRect(10, 10, 40, 30);
    f.ed.magnification = 200;  // 2 view units per pixel: the tolerance is 2 pixels
    f.ed.hitTest(EditorFixture::at({2 * 53.0, 2 * 10.0}), false, true);
    EXPECT_EQ(f.ed.hitRoi, -1);
    f.ed.hitTest(EditorFixture::at({2 * 51.5, 2 * 10.0}), false, true);
    EXPECT_EQ(f.ed.hitVertex, 1);
    // The second panel (200 view units high at 200 %: 100 pixels) shows the same image.
    f.ed.magnification = 100;
    M m = EditorFixture::at({30, 225});
    m.panel = 1;
    f.ed.hitTest(m, false, true);
    EXPECT_EQ(f.ed.hitRoi, 0);
    EXPECT_DOUBLE_EQ(f.ed.panelOffset, 200);
    EXPECT_DOUBLE_EQ(f.ed.point.y, 225);
}

TEST(RoiEditor, HoverCursorsForKeysAndTheFixedCursorOption)
{
    EditorFixture f;
    f.addRect(10, 10, 40, 30);
    f.ed.mouseMoved(EditorFixture::at({30, 25}, M::kShift));
    EXPECT_EQ(f.cursors.back(), kRoiCursorScale);
    EXPECT_EQ(f.ed.hitRoi, -1);
    M b = EditorFixture::at({30, 25});
    b.batsuKey = true;
    f.ed.mouseMoved(b);
    EXPECT_EQ(f.cursors.back(), kRoiCursorBatsu);
    f.ed.mouseMoved(EditorFixture::at({30, 25}));
    EXPECT_EQ(f.ed.hitRoi, 0);
    EXPECT_EQ(f.redraws.size(), 1u);  // the ROI newly under the mouse
    const size_t n = f.cursors.size();
    f.ed.cursorShapeFixed = true;
    f.ed.mouseMoved(EditorFixture::at({90, 90}));
    EXPECT_EQ(f.cursors.size(), n);
    EXPECT_EQ(f.ed.hitRoi, 0);  // nor the highlight
}

TEST(RoiEditor, ClicksAndDragsOnEmptyArea)
{
    {
        // A click: no ROI, the active ROI becomes -1 and the windows are told.
        EditorFixture f;
        f.addRect(10, 10, 20, 20);
        f.img.activeRoi = 0;
        f.drag({100, 100}, {});
        EXPECT_EQ(f.img.roiList.count(), 1);
        EXPECT_EQ(f.img.activeRoi, -1);
        EXPECT_EQ(f.posts, (std::vector<int64_t>{kActiveRoiMayHaveChangedCommand}));
        EXPECT_EQ(f.childCommands.back(), SeqImage::kFrameDataChangedCommand);
    }
    {
        // 10 view units wide at 100 %: too small.
        EditorFixture f;
        f.drag({100, 100}, {{105, 120}, {110, 130}});
        EXPECT_EQ(f.img.roiList.count(), 0);
    }
    {
        // At 50 % the same drag in view units is 20 pixels, but the size test weighs the
        // magnification twice: 20 x 0.25 = 5 is not above 10.
        EditorFixture f;
        f.ed.magnification = 50;
        f.drag({50, 50}, {{70, 70}});
        EXPECT_EQ(f.img.roiList.count(), 0);
    }
    {
        EditorFixture f;
        f.drag({100, 100}, {{120, 110}, {140, 130}});
        ASSERT_EQ(f.img.roiList.count(), 1);
        expectEditorRect(f.bounds(0), 100, 100, 40, 30);
        EXPECT_EQ(f.img.activeRoi, 0);
        EXPECT_EQ(f.plotShows, 1);  // the first ROI shows the plots
        EXPECT_TRUE(f.img.plotsShown);
        EXPECT_EQ(f.dataChanges, 1);
        // Dragged up and to the left: a rectangle of positive size that keeps the far side of
        // the 1 x 1 rectangle the press started.
        f.drag({60, 60}, {{40, 30}});
        ASSERT_EQ(f.img.roiList.count(), 2);
        expectEditorRect(f.bounds(1), 40, 30, 21, 31);
        EXPECT_EQ(f.plotShows, 1);
    }
}

TEST(RoiEditor, ClickPlacementAndTheBackgroundRoi)
{
    EditorFixture f;
    f.ed.clickPlacement = true;
    f.ed.clickSize = vec2<int>(20, 20);
    f.drag({100, 100}, {});
    ASSERT_EQ(f.img.roiList.count(), 1);
    expectEditorRect(f.bounds(0), 90, 90, 20, 20);

    EditorFixture g;
    g.img.setBackgroundFromLastRoi(true);
    for (int i = 0; i < 3; ++i)
        g.addRect(10 + 30 * i, 10, 20, 20);
    ASSERT_EQ(g.ed.addRectRoi(rectT<double>(100, 100, 30, 30)), 0);
    ASSERT_EQ(g.img.roiList.count(), 4);
    expectEditorRect(g.bounds(2), 100, 100, 30, 30);
    expectEditorRect(g.bounds(3), 70, 10, 20, 20);  // the background ROI stays last
    EXPECT_EQ(g.img.activeRoi, 2);
}

// Regression: an image whose file keeps its last ROI as the background ROI (the frame layout's
// bit, without the background dialog run) had new rectangles put after that ROI.
TEST(RoiEditor, RegressionANewRectangleGoesBeforeTheBackgroundRoiOfAFile)
{
    EditorFixture f;
    f.img.stored.frameLayoutFlags = 0x2;
    f.addRect(10, 10, 20, 20);
    f.addRect(50, 10, 20, 20);   // the background ROI
    ASSERT_EQ(f.ed.addRectRoi(rectT<double>(100, 100, 30, 30)), 0);
    ASSERT_EQ(f.img.roiList.count(), 3);
    expectEditorRect(f.bounds(1), 100, 100, 30, 30);
    expectEditorRect(f.bounds(2), 50, 10, 20, 20);
    EXPECT_EQ(f.img.activeRoi, 1);
}

TEST(RoiEditor, PolygonsDrawnWithOptionShift)
{
    struct Case {
        int clicks;
        int64_t points;  // 0: no ROI
    };
    const Case cases[] = {{3, 4}, {2, 3}, {1, 0}};
    const vec2<double> clicks[] = {{20, 20}, {120, 30}, {80, 140}};
    for (const Case& c : cases) {
        EditorFixture f;
        for (int i = 0; i < c.clicks; ++i) {
            f.ed.mouseMoved(EditorFixture::at(clicks[i], kOptShift));
            EXPECT_TRUE(f.ed.mouseDown(EditorFixture::at(clicks[i], kOptShift)));
            f.ed.mouseUp(EditorFixture::at(clicks[i], kOptShift));
        }
        // Moving on with both keys, then Shift let go while moving.
        f.ed.mouseMoved(EditorFixture::at({30, 150}, kOptShift));
        f.ed.mouseMoved(EditorFixture::at({35, 155}, M::kOption));
        if (c.points == 0) {
            EXPECT_EQ(f.img.roiList.count(), 0) << c.clicks;
            continue;
        }
        ASSERT_EQ(f.img.roiList.count(), 1) << c.clicks;
        const Roi* r = f.img.roiList.elementAt(0);
        EXPECT_TRUE(r->isPolygon);
        const auto& o = r->elements.elementAt(0)->outline;
        ASSERT_EQ(o.count(), c.points) << c.clicks;
        for (int i = 0; i < c.clicks; ++i)
            EXPECT_EQ(o.data()[i], clicks[i]);
        EXPECT_EQ(o.data()[c.points - 1], vec2<double>(30, 150));  // where the moving end was last
        EXPECT_EQ(f.img.activeRoi, -1);  // a new polygon does not change the active ROI
        EXPECT_EQ(f.ed.polygon.size(), 0u);
    }
}

TEST(RoiEditor, ResizingAndReshaping)
{
    {
        // The top edge dragged by (5, -3): the edge moves up 3 and the rectangle 5 to the right.
        EditorFixture f;
        f.addRect(20, 20, 40, 30);
        f.drag({40, 20}, {{45, 17}});
        expectEditorRect(f.bounds(0), 25, 17, 40, 33);
        EXPECT_EQ(f.img.activeRoi, 0);
        EXPECT_EQ(f.dataChanges, 1);
    }
    {
        // Corner 0 dragged past the opposite corner: a positive size again.
        EditorFixture f;
        f.addRect(20, 20, 40, 30);
        f.drag({20, 20}, {{50, 40}, {90, 80}});
        expectEditorRect(f.bounds(0), 60, 50, 30, 30);
    }
    {
        // The last edge of a polygon moves its last vertex and vertex 0.
        EditorFixture f;
        f.addPolygon({{20, 20}, {80, 20}, {80, 80}, {20, 80}});
        f.drag({20, 50}, {{10, 55}});
        const auto& o = f.img.roiList.elementAt(0)->elements.elementAt(0)->outline;
        EXPECT_EQ(o.data()[0], vec2<double>(10, 25));
        EXPECT_EQ(o.data()[3], vec2<double>(10, 85));
        EXPECT_EQ(o.data()[1], vec2<double>(80, 20));
    }
    {
        // An Option+Shift drag turns a rectangle into its 8-point polygon and moves the handle.
        EditorFixture f;
        f.addRect(20, 20, 40, 30);
        f.drag({40, 20}, {{40, 10}}, kOptShift);
        const Roi* r = f.img.roiList.elementAt(0);
        ASSERT_TRUE(r->isPolygon);
        ASSERT_EQ(r->elements.elementAt(0)->outline.count(), 8);
        EXPECT_EQ(r->elements.elementAt(0)->outline.data()[1], vec2<double>(40, 10));
    }
}

TEST(RoiEditor, RegressionACornerOrEdgeDraggedOnPastTheOppositeOneKeepsThatOneFixed)
{
    // The rectangle (20, 20)-(60, 50), dragged through several mouse positions; the corner or
    // edge across from the one grabbed stays where it was at the press however far the drag
    // goes past it.
    const RectDrag cases[] = {
        {"top left corner past the bottom right", {20, 20}, {{40, 35}, {61, 51}, {75, 65}, {90, 80}}, {60, 50, 30, 30}},
        {"bottom right corner past the top left", {60, 50}, {{40, 35}, {19, 19}, {10, 10}, {5, 8}}, {5, 8, 15, 12}},
        {"top right corner past the bottom left", {60, 20}, {{40, 35}, {19, 51}, {10, 60}, {4, 70}}, {4, 50, 16, 20}},
        {"top edge past the bottom edge", {40, 20}, {{40, 35}, {40, 51}, {40, 60}, {40, 80}}, {20, 50, 40, 30}},
        {"left edge past the right edge", {20, 35}, {{40, 35}, {61, 35}, {75, 35}, {90, 35}}, {60, 20, 30, 30}},
        {"top edge moved up and right", {40, 20}, {{42, 18}, {45, 17}}, {25, 17, 40, 33}},
    };
    for (const RectDrag& c : cases) {
        SCOPED_TRACE(c.what);
        EditorFixture f;
        expectRectDragged(f, {20, 20, 40, 30}, c);
    }
}

TEST(RoiEditor, RegressionASmallRoiMovedOrResizedHasItsTimeCoursesComputedAgain)
{
    // A ROI of 10 x 10 pixels is too small at 100 % for the size test that new ROIs must pass;
    // moved or resized by the mouse, it is still a changed ROI whose values must follow it.
    struct Case {
        RectDrag drag;
        int dataChanges;
    };
    const Case cases[] = {
        {{"moved", {25, 25}, {{35, 31}, {55, 45}}, {50, 40, 10, 10}}, 1},
        {{"its corner dragged in", {30, 30}, {{29, 29}, {28, 27}}, {20, 20, 8, 7}}, 1},
        {{"clicked", {25, 25}, {}, {20, 20, 10, 10}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag.what);
        EditorFixture f;
        expectRectDragged(f, {20, 20, 10, 10}, c.drag);
        EXPECT_EQ(f.dataChanges, c.dataChanges);
        EXPECT_EQ(f.img.activeRoi, 0);
        EXPECT_EQ(f.posts, (std::vector<int64_t>{kActiveRoiMayHaveChangedCommand}));
    }
}

TEST(RoiEditor, MovingChangesOnlyTheShapeInEffect)
{
    EditorFixture f(10);
    f.addRect(20, 20, 30, 30);
    Roi::Element e;
    e.startFrame = 5;
    e.rect = rectT<double>(100, 100, 30, 30);
    e.rectDirty = false;
    f.img.roiList.elementAt(0)->setShapeFrom(e, false, 10);
    f.img.currentFrame = 6;
    f.img.lastCalcMs = 3;  // fast enough for live updates
    f.drag({110, 110}, {{115, 112}, {122, 96}});
    expectEditorRect(f.bounds(0, 6), 112, 86, 30, 30);
    expectEditorRect(f.bounds(0, 4), 20, 20, 30, 30);
    EXPECT_EQ(f.img.roiList.elementAt(0)->elements.count(), 2);
    EXPECT_TRUE(f.img.roiMovedDuringDrag);
    EXPECT_EQ(std::count(f.childCommands.begin(), f.childCommands.end(), SeqImage::kFrameDataChangedCommand), 2);

    // Slow time courses wait for the release.
    EditorFixture g;
    g.addRect(20, 20, 30, 30);
    g.img.lastCalcMs = 50;
    g.drag({30, 30}, {{40, 40}});
    EXPECT_FALSE(g.img.roiMovedDuringDrag);
    expectEditorRect(g.bounds(0), 30, 30, 30, 30);
}

TEST(RoiEditor, PressesOutsideTheMainWindowAreNotTaken)
{
    EditorFixture f;
    f.addRect(20, 20, 30, 30);
    M m = EditorFixture::at({30, 30});
    m.mainWindow = false;
    EXPECT_FALSE(f.ed.mouseDown(m));
    EXPECT_FALSE(f.ed.mouseDragged(EditorFixture::at({40, 40})));
    expectEditorRect(f.bounds(0), 20, 20, 30, 30);
}

namespace {

// Photon data that are never read: only their presence matters to the editor.
class EditorLifetimeStub : public FlimPhotonSource {
public:
    bool photonData(qvkernel::PhotonData*) const override { return false; }
    void gate(int32_t* low, int32_t* high) const override
    {
        *low = 0;
        *high = 4095;
    }
    void gateApplied() override {}
};

} // namespace

// Regression: a click that picked another ROI of a lifetime image left the side panel's lifetime
// view showing the photons of the ROI picked before, until the mouse moved again. Only clicks
// redraw it: a drag changes the ROIs, which redraws the views that show them.
TEST(RoiEditor, RegressionAClickRedrawsTheLifetimeViewOfALifetimeImage)
{
    struct Case {
        bool lifetime;
        vec2<double> from, to;
        int redraws;
    };
    const Case cases[] = {
        {true, {70, 70}, {70, 70}, 1},     // inside ROI 1: picked
        {true, {150, 150}, {150, 150}, 1},  // empty area: none picked
        {true, {70, 70}, {90, 90}, 0},     // ROI 1 moved
        {false, {70, 70}, {70, 70}, 0},    // no lifetime data
    };
    for (const Case& c : cases) {
        EditorFixture f;
        f.addRect(10, 10, 30, 30);
        f.addRect(60, 60, 30, 30);
        f.img.activeRoi = 0;
        if (c.lifetime)
            f.img.flim = std::make_shared<EditorLifetimeStub>();
        int lifetimeRedraws = 0;
        f.ed.redrawLifetimeView = [&lifetimeRedraws] { ++lifetimeRedraws; };
        f.drag(c.from, c.from == c.to ? std::vector<vec2<double>>{} : std::vector<vec2<double>>{c.to});
        EXPECT_EQ(lifetimeRedraws, c.redraws) << c.from.x << "," << c.from.y << " to " << c.to.x;
        EXPECT_EQ(f.img.activeRoi, c.from.x < 100 ? 1 : -1);
    }
}
