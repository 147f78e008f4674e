// Mouse editing of the sequence's regions on the full-frame image: which presses edit, the edge
// margin, drawing, moving, overlaps, the rotation knob and sparse-pixel painting.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/regionFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <memory>
#include <numbers>

namespace {

// A camera that reads rotated regions, sparse pixels and several regions when told to.
class RegionCamera : public CameraBackEnd {
public:
    bool rotated = false, sparse = false;
    int64_t maxRegions = 1;
    bool supportsRotatedRegions() const override { return rotated; }
    bool supportsSparsePixels() const override { return sparse; }
    int64_t maxSubregionCount() const override { return maxRegions; }
};

using Mouse = BioImageDialog::FullImageT::RegionMouse;

class RegionEditor : public RegionPanelFixture {
protected:
    void SetUp() override
    {
        RegionPanelFixture::SetUp();
        p->fullImage.setBackEnd(&cam);
        p->seqImage.setBackEnd(&cam);
        p->mouseSelectMode = 1;   // regions without Shift
    }
    void TearDown() override
    {
        p->fullImage.setBackEnd(nullptr);
        p->seqImage.setBackEnd(nullptr);
        RegionPanelFixture::TearDown();
    }
    static Mouse at(double x, double y, bool shift = false)
    {
        Mouse m;
        m.pos = vec2<double>(x, y);
        m.shift = shift;
        return m;
    }
    // Press, drag through the points, release.
    void stroke(std::initializer_list<vec2<double>> pts)
    {
        auto it = pts.begin();
        p->fullImage.mouseDownInImage(at(it->x, it->y));
        for (++it; it != pts.end(); ++it)
            p->fullImage.mouseDraggedInImage(at(it->x, it->y));
        p->fullImage.mouseUpInImage();
    }
    RegionCamera cam;
};

TEST_F(RegionEditor, SelectModeAndShiftChooseBetweenRegionsAndRois)
{
    struct Case {
        int mode;
        bool shift, keyWindow;
        bool edits, toRoi;
    };
    const Case cases[] = {
        {0, false, true, false, true}, {0, true, true, true, false},  {1, true, true, false, true},
        {1, false, true, true, false}, {2, false, true, true, false}, {1, false, false, false, false},
    };
    for (const Case& c : cases) {
        p->mouseSelectMode = c.mode;
        Mouse m = at(100, 100, c.shift);
        m.keyWindow = c.keyWindow;
        EXPECT_EQ(p->fullImage.mouseDownInImage(m), c.edits) << c.mode << c.shift << c.keyWindow;
        EXPECT_EQ(p->fullImage.regionEditing, c.edits);
        EXPECT_EQ(p->fullImage.pressForRoiEditor, c.toRoi);
        p->fullImage.mouseUpInImage();
    }
}

TEST_F(RegionEditor, PressWithinThreePointsOfAnEdgeTakesTheRegion)
{
    cam.maxRegions = 7;
    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10)};   // view (20, 20) 40 x 20
    const struct {
        double x, y;
        int32_t index;
        bool moving;
    } cases[] = {{18, 30, 0, false}, {16, 30, -1, false}, {40, 30, 0, true}, {40, 43, 0, false}, {40, 44, -1, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(p->fullImage.mouseDownInImage(at(c.x, c.y)));
        EXPECT_EQ(p->fullImage.regionIndex, c.index) << c.x << "," << c.y;
        EXPECT_EQ(p->fullImage.isMovingRegion, c.moving) << c.x << "," << c.y;
        p->fullImage.mouseUpInImage();
        ASSERT_EQ(p->seqImage.subregions.size(), 1u);   // a press alone changes nothing
    }
}

TEST_F(RegionEditor, DrawMoveAndOverlapOfRegions)
{
    cam.maxRegions = 7;
    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10)};
    // A new rectangle from (100, 60) to (140, 100) in view points: sequence pixels (50, 30) 20 x 20.
    stroke({{100, 60}, {120, 80}, {140, 100}});
    ASSERT_EQ(p->seqImage.subregions.size(), 2u);
    EXPECT_TRUE(same(p->seqImage.subregions[1], 50, 30, 20, 20));
    EXPECT_TRUE(p->seqImage.regionsEdited);
    EXPECT_TRUE(same(p->fullImage.firstRegionRect, 40, 40, 80, 40));   // region 0 in sensor pixels

    // A new rectangle 2 points wide is a click: nothing changes.
    stroke({{200, 20}, {202, 60}});
    EXPECT_EQ(p->seqImage.subregions.size(), 2u);

    // Moving region 0 by (+10, +6) points is (+5, +3) sequence pixels.
    stroke({{40, 30}, {50, 36}});
    EXPECT_TRUE(same(p->seqImage.subregions[0], 15, 13, 20, 10));

    // Moving it onto region 1 beeps and leaves both.
    stroke({{40, 40}, {120, 80}});
    EXPECT_TRUE(same(p->seqImage.subregions[0], 15, 13, 20, 10));
    EXPECT_TRUE(same(p->seqImage.subregions[1], 50, 30, 20, 20));

    // Resizing region 1 by its right edge.
    stroke({{140, 80}, {160, 80}});
    EXPECT_TRUE(same(p->seqImage.subregions[1], 50, 30, 30, 20));
}

TEST_F(RegionEditor, ACameraWithOneRegionReplacesItWithTheDrawnOne)
{
    cam.maxRegions = 1;
    ASSERT_EQ(p->seqImage.setSingleBinnedRegion(rectT<int>(0, 0, 128, 64)), 0);   // the whole frame
    p->fullImage.isAreaLimited = true;
    stroke({{20, 20}, {60, 40}});
    ASSERT_EQ(p->seqImage.subregions.size(), 1u);
    EXPECT_TRUE(same(p->seqImage.subregions[0], 10, 10, 20, 10));
    // The limited full frame follows, in its own binning.
    ASSERT_EQ(p->fullImage.regions.size(), 1u);
    EXPECT_TRUE(same(p->fullImage.regions[0], 20, 20, 40, 20));
}

TEST_F(RegionEditor, NoEditWhileASequenceRuns)
{
    cam.maxRegions = 7;
    p->status = BioImageDialog::kSeq;
    EXPECT_FALSE(p->fullImage.mouseDownInImage(at(100, 60)));
    p->fullImage.mouseDraggedInImage(at(140, 100));
    p->fullImage.mouseUpInImage();
    EXPECT_TRUE(p->seqImage.subregions.empty());
    p->status = 0;
}

TEST_F(RegionEditor, RotationKnobReachIsFivePoints)
{
    cam.rotated = true;
    cam.maxRegions = 7;
    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10)};   // view (20, 20) 40 x 20: knob (60, 20)
    ASSERT_TRUE(p->fullImage.mouseDownInImage(at(65.0, 20)));
    EXPECT_TRUE(p->fullImage.isRotatingRegion);
    // A quarter turn about the centre (40, 30): the knob direction (25, -10) becomes (10, 25).
    p->fullImage.mouseDraggedInImage(at(40 + 10, 30 + 25));
    EXPECT_NEAR(p->seqImage.stored.subrectRotateDegree, 90.0, 1e-4);
    p->fullImage.mouseUpInImage();
    EXPECT_EQ(p->seqImage.subregions.size(), 1u);

    p->seqImage.stored.subrectRotateDegree = 0;
    ASSERT_TRUE(p->fullImage.mouseDownInImage(at(65.1, 20)));
    EXPECT_FALSE(p->fullImage.isRotatingRegion);
    p->fullImage.mouseUpInImage();

    // The knob turns with the regions.
    const auto k = BioImageDialog::FullImageT::rotationKnob(rectT<double>(20, 20, 40, 20), 90);
    EXPECT_NEAR(k.x, 50, 1e-9);
    EXPECT_NEAR(k.y, 50, 1e-9);
}

TEST_F(RegionEditor, SparsePenPaintsThenErasesFromTheFirstPixel)
{
    cam.sparse = true;
    p->mouseSelectMode = 2;
    p->sparsePixPenThickness = 4;
    // (10.3, 10.3) sequence pixels: pixels 8 to 10 each way.
    stroke({{20.6, 20.6}});
    auto& list = p->seqImage.sparsePixelList;
    ASSERT_EQ(list.size(), 9u);
    for (const auto& px : list) {
        EXPECT_GE(px[0], 8);
        EXPECT_LE(px[0], 10);
        EXPECT_GE(px[1], 8);
        EXPECT_LE(px[1], 10);
        EXPECT_EQ(px[2], 0);
    }
    EXPECT_EQ(p->seqImage.stored.sparsePixN, 9u);
    // Starting on a painted pixel erases along the whole drag, also where nothing was painted.
    stroke({{20.6, 20.6}, {40, 40}});
    EXPECT_TRUE(list.empty());
    // Pixels beyond the frame are not painted.
    p->sparsePixPenThickness = 2;
    stroke({{2 * 129.5, 2 * 65.5}});   // pixels 128 to 129 and 64 to 65: only (128, 64) is inside
    for (const auto& px : list) {
        EXPECT_LE(px[0], 128);
        EXPECT_LE(px[1], 64);
    }
    EXPECT_EQ(list.size(), 1u);
}

// Turning the regions or painting pixels discarded an unsaved run without asking: the run is now
// asked about first, and Cancel keeps its frames; Don't Save lets them go.
TEST_F(RegionEditor, TurnOrPaintAsksBeforeAnUnsavedRunGoes)
{
    cam.rotated = true;
    cam.sparse = true;
    cam.maxRegions = 7;
    BioImageDialog::SeqImageT& s = p->seqImage;
    struct Case {
        bool paint;
        int item;   // 6 Cancel, 1 Don't Save
        bool kept;
    };
    for (const Case c : {Case{false, 6, true}, Case{false, 1, false}, Case{true, 6, true}, Case{true, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.paint << " " << c.item);
        ASSERT_EQ(s.clearData(), 0);
        s.dataLoaded = true;
        s.hasUnsavedRun = true;
        int asked = 0;
        BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
            ++asked;
            return c.item;
        };
        if (c.paint) {
            p->mouseSelectMode = 2;
            p->sparsePixPenThickness = 1;
            stroke({{20.6, 20.6}});
        } else {
            p->mouseSelectMode = 1;
            s.subregions = {rectT<int>(10, 10, 20, 10)};
            s.stored.subrectRotateDegree = 0;
            ASSERT_TRUE(p->fullImage.mouseDownInImage(at(60, 20)));
            ASSERT_TRUE(p->fullImage.isRotatingRegion);
            p->fullImage.mouseDraggedInImage(at(50, 55));
            p->fullImage.mouseUpInImage();
        }
        BioImageDialog::confirmSaveDialog() = nullptr;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(s.data() != nullptr, c.kept);
        EXPECT_EQ(s.dataLoaded, c.kept);
        EXPECT_EQ(s.hasUnsavedRun, c.kept);
    }
}

} // namespace

namespace {

TEST_F(RegionEditor, RegionsDrawnFromTenDuringAStreamingFocusRun)
{
    struct Case {
        int regions;
        uint16_t status;
        bool drawn;
    };
    using D = BioImageDialog;
    const Case cases[] = {
        {0, 0, false},
        {1, 0, true},
        {5, D::kBusy | D::kFocus | D::kFocusStream, false},
        {7, D::kBusy | D::kFocus | D::kFocusStream, false},
        {5, D::kBusy | D::kFocus, true},   // a focus run that does not stream
    };
    for (const Case& c : cases) {
        p->seqImage.subregions.assign(size_t(c.regions), rectT<int>(1, 1, 2, 2));
        p->status = c.status;
        EXPECT_EQ(p->fullImage.regionsDrawn(), c.drawn) << c.regions << " " << c.status;
    }
    // 25 tiles of a line scan x sparse layout count as 25 regions.
    p->seqImage.subregions.assign(1, rectT<int>(1, 1, 2, 2));
    p->seqImage.stored.linescanLineN = 5;
    p->seqImage.stored.sparsePixN = 5;
    p->status = D::kBusy | D::kFocus | D::kFocusStream;
    EXPECT_TRUE(p->fullImage.regionsDrawn());
    p->seqImage.stored.linescanLineN = p->seqImage.stored.sparsePixN = 0;
    p->status = 0;
    p->seqImage.lineScanMode = true;
    EXPECT_FALSE(p->fullImage.regionsDrawn());
}

TEST_F(RegionEditor, OutlinesAreOnePointLargerAndFollowTheDrag)
{
    cam.maxRegions = 7;
    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10), rectT<int>(50, 30, 5, 5)};
    auto out = p->fullImage.regionOutlines(1.0);   // 2 full-frame pixels per sequence pixel
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].o.x, 99);   // the last region first
    EXPECT_EQ(out[0].s.x, 12);
    EXPECT_EQ(out[1].o.x, 19);
    EXPECT_EQ(out[1].o.y, 19);
    EXPECT_EQ(out[1].s.x, 42);
    EXPECT_EQ(out[1].s.y, 22);
    // While region 0 is moved, its live rectangle is drawn, in whole sequence pixels (2 points).
    ASSERT_TRUE(p->fullImage.mouseDownInImage(at(40, 30)));
    p->fullImage.mouseDraggedInImage(at(45, 30));
    out = p->fullImage.regionOutlines(1.0);
    EXPECT_EQ(out[1].o.x, 23);
    // In a view that shows the frame at 200 % the live rectangle lies where the moved region
    // will: twice as far in, still one point outside it.
    const auto zoomed = p->fullImage.regionOutlines(2.0);
    EXPECT_EQ(zoomed[1].o.x, 2 * (23 + 1) - 1);
    EXPECT_EQ(zoomed[1].o.y, 2 * (19 + 1) - 1);
    EXPECT_EQ(zoomed[1].s.x, 2 * (42 - 2) + 2);
    EXPECT_EQ(zoomed[1].s.y, 2 * (22 - 2) + 2);
    EXPECT_EQ(zoomed[0].o.x, 2 * (99 + 1) - 1);   // the other region as it lies
    p->fullImage.mouseUpInImage();
}

// Fault: the dragged outline followed the mouse past the sequence frame and by fractions of a
// pixel, and a region moved past the frame's edge shrank on release. Now it stops at the edge
// with its size kept and moves by whole sequence pixels.
TEST_F(RegionEditor, ADraggedRegionStopsAtTheFrameEdgeInWholePixels)
{
    cam.maxRegions = 7;
    // The sequence frame is 128 x 64 pixels, 256 x 128 points at 2 points a pixel.
    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10)};
    const struct {
        vec2<double> to;
        int x, y;
    } moves[] = {
        {{400, 30}, 108, 10},    // far past the right edge: at it, 20 wide
        {{40, 300}, 10, 54},     // past the bottom edge: at it, 10 high
        {{400, 300}, 108, 54},   // past both
        {{-100, -100}, 0, 0},    // past the top left
    };
    for (const auto& c : moves) {
        p->seqImage.subregions[0] = rectT<int>(10, 10, 20, 10);
        ASSERT_TRUE(p->fullImage.mouseDownInImage(at(40, 30)));
        ASSERT_TRUE(p->fullImage.isMovingRegion);
        p->fullImage.mouseDraggedInImage(at(c.to.x, c.to.y));
        const rectT<double> live = p->fullImage.regionTracker;
        EXPECT_EQ(live.s, vec2<double>(40, 20)) << c.to.x << "," << c.to.y;
        EXPECT_GE(live.minX(), 0);
        EXPECT_LE(live.maxX(), 256);
        EXPECT_LE(live.maxY(), 128);
        p->fullImage.mouseUpInImage();
        EXPECT_TRUE(same(p->seqImage.subregions[0], c.x, c.y, 20, 10)) << c.to.x << "," << c.to.y;
    }

    // Small steps of the mouse move the outline by whole sequence pixels only: even points.
    p->seqImage.subregions[0] = rectT<int>(10, 10, 20, 10);
    ASSERT_TRUE(p->fullImage.mouseDownInImage(at(40, 30)));
    for (double d = 0.25; d < 9; d += 0.75) {
        p->fullImage.mouseDraggedInImage(at(40 + d, 30 + d));
        const rectT<double> live = p->fullImage.regionTracker;
        EXPECT_EQ(std::fmod(live.o.x, 2.0), 0.0) << d;
        EXPECT_EQ(std::fmod(live.o.y, 2.0), 0.0) << d;
        EXPECT_EQ(live.s, vec2<double>(40, 20));
    }
    p->fullImage.mouseUpInImage();
    EXPECT_TRUE(same(p->seqImage.subregions[0], 14, 14, 20, 10));   // moved by 8.5 points: 4 pixels
    // A resize by the right edge (now at x 68) also goes by whole pixels.
    ASSERT_TRUE(p->fullImage.mouseDownInImage(at(68, 35)));
    ASSERT_FALSE(p->fullImage.isMovingRegion);
    p->fullImage.mouseDraggedInImage(at(73.5, 35));
    const rectT<double> resized = p->fullImage.regionTracker;
    EXPECT_EQ(resized.o.x, 28);
    EXPECT_EQ(resized.s.x, 44);
    p->fullImage.mouseUpInImage();
    EXPECT_TRUE(same(p->seqImage.subregions[0], 14, 14, 22, 10));
}

// A region dragged in the second of two panels: its live rectangle is given relative to that
// panel, as every other outline is, so that it is drawn in each panel where the region lies.
TEST_F(RegionEditor, LiveOutlineOfADragInTheSecondPanelIsPanelRelative)
{
    cam.maxRegions = 7;
    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10), rectT<int>(50, 30, 5, 5)};
    Mouse m = at(40, 200 + 30);
    m.panelUnderMouse = 1;
    m.panelsShown = 2;
    m.viewHeight = 400;
    ASSERT_TRUE(p->fullImage.mouseDownInImage(m));
    EXPECT_EQ(p->fullImage.regionIndex, 0);
    m.pos = vec2<double>(45, 200 + 33);
    p->fullImage.mouseDraggedInImage(m);
    const auto out = p->fullImage.regionOutlines(1.0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].o.x, 23);   // moved (5, 3) points: two and one whole sequence pixels
    EXPECT_EQ(out[1].o.y, 21);
    EXPECT_EQ(out[0].o.y, 59);   // the other region as it lies
    p->fullImage.mouseUpInImage();
    EXPECT_EQ(p->seqImage.subregions[0].o.x, 12);
    EXPECT_EQ(p->seqImage.subregions[0].o.y, 11);
}

} // namespace

namespace {

// The cursor over the full frame tells what a press would do: the region under the mouse
// (view (20, 20) 40 x 20 at 100 %), its rotation knob at (60, 20), the cross elsewhere.
TEST_F(RegionEditor, MouseOverCursorFollowsTheRegionUnderTheMouse)
{
    using F = BioImageDialog::FullImageT;
    const rectT<double> visible(0, 0, 256, 128);
    cam.maxRegions = 7;
    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10)};
    const struct {
        double x, y;
        bool rotated;
        int64_t cursor;
    } cases[] = {
        {40, 30, false, F::kCursorOpenHand},  {40, 20, false, F::kCursorCross},     {58, 30, false, F::kCursorCross},
        {20, 20, false, F::kCursorRectCross}, {62, 42, false, F::kCursorRectCross}, {100, 60, false, F::kCursorCross},
        {63, 20, false, F::kCursorRectCross}, {62, 20, true, F::kCursorRotate},     {65.1, 20, true, F::kCursorCross},
        {300, 10, false, -1},                 {40, -1, false, -1},
    };
    for (const auto& c : cases) {
        cam.rotated = c.rotated;
        EXPECT_EQ(p->fullImage.mouseOverCursor(at(c.x, c.y), visible), c.cursor) << c.x << "," << c.y;
    }
    // Regions are edited with Shift in mode 2 as well; the mouse never changes them.
    p->mouseSelectMode = 2;
    EXPECT_EQ(p->fullImage.mouseOverCursor(at(40, 30, true), visible), F::kCursorOpenHand);
    ASSERT_EQ(p->seqImage.subregions.size(), 1u);
    EXPECT_TRUE(same(p->seqImage.subregions[0], 10, 10, 20, 10));
}

// Where the mouse edits ROIs (mode 1 with Shift, mode 0 without) the ROI editor's cursor is shown,
// even outside the view; a region covering the frame and an unusable scan line give the cross.
TEST_F(RegionEditor, MouseOverCursorOfRoisWholeFrameAndScanLine)
{
    using F = BioImageDialog::FullImageT;
    const rectT<double> visible(0, 0, 256, 128);
    cam.maxRegions = 7;
    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10)};
    for (auto [mode, shift] : {std::pair{1, true}, std::pair{0, false}}) {
        p->mouseSelectMode = mode;
        const int64_t c = p->fullImage.mouseOverCursor(at(40, 30, shift), visible);
        EXPECT_EQ(c, p->fullImage.roiEditor().cursor) << mode;
        EXPECT_NE(c, F::kCursorOpenHand) << mode;
    }
    p->mouseSelectMode = 1;
    p->seqImage.subregions = {rectT<int>(0, 0, 128, 64)};
    EXPECT_EQ(p->fullImage.mouseOverCursor(at(40, 30), visible), F::kCursorCross);

    p->seqImage.subregions = {rectT<int>(10, 10, 20, 10)};
    p->seqImage.lineScanMode = true;
    const struct {
        std::array<int32_t, 4> line;
        int64_t cursor;
    } lines[] = {{{12, 12, 12, 12}, F::kCursorCross}, {{12, 12, 40, 15}, F::kCursorCross},
                 {{12, 12, 20, 15}, F::kCursorOpenHand}};
    for (const auto& l : lines) {
        p->seqImage.scanLine = l.line;
        EXPECT_EQ(p->fullImage.mouseOverCursor(at(40, 30), visible), l.cursor) << l.line[2];
    }
}

} // namespace

namespace {

// The sequence's ROIs (sensor pixels) show on the full frame (binned 2) in its pixels, each in
// its colour (red past the colour list), ovals when the sequence measures ovals, the active one
// marked; the full frame used to show the regions only, so ROIs drawn on it stayed invisible.
TEST_F(RegionEditor, SequenceRoisShowOnTheFullFrameInItsPixels)
{
    BioImageDialog::SeqImageT& s = p->seqImage;
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(20, 10, 40, 30))), nullptr);
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(100, 60, 8, 6))), nullptr);
    s.roiColors = {RGBColor{0, 0xFFFF, 0}};
    s.activeRoi = 1;
    std::vector<BioImageDialog::FullImageT::RoiOutline> o = p->fullImage.roiOutlines();
    ASSERT_EQ(o.size(), 2u);
    const auto sameRect = [](const rectT<double>& r, double x, double y, double w, double h) {
        return r.o.x == x && r.o.y == y && r.s.x == w && r.s.y == h;
    };
    EXPECT_TRUE(sameRect(o[0].rect, 10, 5, 20, 15));
    EXPECT_TRUE(sameRect(o[1].rect, 50, 30, 4, 3));
    EXPECT_EQ(o[0].colour.green, 0xFFFF);
    EXPECT_EQ(o[0].colour.red, 0);
    EXPECT_EQ(o[1].colour.red, 0xF000);
    EXPECT_FALSE(o[0].active);
    EXPECT_TRUE(o[1].active);
    EXPECT_FALSE(o[0].oval);
    s.ovalRois = true;
    o = p->fullImage.roiOutlines();
    EXPECT_TRUE(o[0].oval);
    EXPECT_TRUE(o[0].polygon.empty());
}

} // namespace

namespace {

// The full frame's status line reads each pixel type as stored (a signed byte and a signed
// 16-bit value stay negative, float keeps its decimals) at the pixel named; positions off the
// frame, not numbers or far beyond it read nothing.
TEST_F(RegionEditor, StatusLineReadsEachPixelTypeAtThePointedPixel)
{
    BioImageDialog::FullImageT& full = p->fullImage;
    full.setBinningBoth(1);   // the binned form is the window tests'
    struct Case {
        int type;
        std::vector<uint8_t> bytes;   // the stored value of pixel (3, 2)
        const char* text;
    };
    const float f = 0.125f, g = -1.5f;
    auto floatBytes = [](float v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    const std::vector<Case> cases = {
        {1, {200}, "(3,2) 200"},
        {7, {0xF6}, "(3,2) -10"},
        {3, {0x18, 0xFC}, "(3,2) -1000"},    // -1000 little-endian
        {2, {0xE8, 0xFD}, "(3,2) 65000"},
        {6, floatBytes(f), "(3,2) 0.1250"},
        {6, floatBytes(g), "(3,2) -1.5000"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(full.setGeometry(5, 4, c.type, 1, 1, 1), 0);
        ASSERT_EQ(full.clearData(), 0);
        full.dataLoaded = true;
        const int bpp = BioImageOnline::bytesPerPixelOf(c.type);
        std::memcpy(full.planeBytesAt(0, 0, 0) + (2 * 5 + 3) * bpp, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(full.statusLineText(vec2<double>(3.9, 2.1)), c.text) << c.type;
        // The last pixel of the frame is read, the one past it is not.
        EXPECT_EQ(full.statusLineText(vec2<double>(4.5, 3.5)).left(5), "(4,3)") << c.type;
    }
    for (const vec2<double>& off : {vec2<double>(5, 0), vec2<double>(0, 4), vec2<double>(-0.5, 1),
                                    vec2<double>(1, -0.5), vec2<double>(std::nan(""), 1),
                                    vec2<double>(1e300, 1), vec2<double>(1, -1e300)})
        EXPECT_EQ(full.statusLineText(off), "") << off.x << ", " << off.y;
    full.releaseData();
    EXPECT_EQ(full.statusLineText(vec2<double>(1, 1)), "");
}

} // namespace

namespace {

// Regression: a run that began during a region drag (the next segment of a series, started by
// the idle step between two mouse moves) had its frames released at the release of the mouse,
// and a turn or a painted pixel changed its regions and pixels while it read them. The edit now
// stops where it was when the run began and nothing is released.
TEST_F(RegionEditor, ARunThatBeginsDuringADragKeepsItsFramesRegionsAndPixels)
{
    cam.rotated = true;
    cam.sparse = true;
    cam.maxRegions = 7;
    BioImageDialog::SeqImageT& s = p->seqImage;
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { return ++asked, 1; };
    enum Kind { Draw, Move, Turn, Paint };
    for (const Kind kind : {Draw, Move, Turn, Paint}) {
        SCOPED_TRACE(int(kind));
        p->status = 0;
        s.isAcquiring = false;
        s.subregions = {rectT<int>(10, 10, 20, 10)};
        s.stored.subrectRotateDegree = 0;
        s.sparsePixelList.clear();
        s.stored.sparsePixN = 0;
        p->mouseSelectMode = kind == Paint ? 2 : 1;
        p->sparsePixPenThickness = 1;
        const vec2<double> press = kind == Draw ? vec2<double>(100, 60)
                                   : kind == Move ? vec2<double>(40, 30)
                                   : kind == Turn ? vec2<double>(60, 20)
                                                  : vec2<double>(20.6, 20.6);
        ASSERT_TRUE(p->fullImage.mouseDownInImage(at(press.x, press.y)));
        p->fullImage.mouseDraggedInImage(at(press.x + 10, press.y + 10));
        // The run begins: its buffer laid out for what the edit has made so far.
        ASSERT_EQ(s.clearData(), 0);
        s.dataLoaded = true;
        p->status = BioImageDialog::kSeq;
        s.isAcquiring = true;
        const uint8_t* frames = s.data();
        const std::vector<rectT<int>> regions = s.subregions;
        const float degree = s.stored.subrectRotateDegree;
        const size_t pixels = s.sparsePixelList.size();
        p->fullImage.mouseDraggedInImage(at(press.x + 40, press.y + 35));
        p->fullImage.mouseUpInImage();
        EXPECT_EQ(s.data(), frames);
        EXPECT_TRUE(s.dataLoaded);
        EXPECT_EQ(s.subregions.size(), regions.size());
        for (size_t i = 0; i < std::min(regions.size(), s.subregions.size()); ++i)
            EXPECT_TRUE(same(s.subregions[i], regions[i].o.x, regions[i].o.y, regions[i].s.x, regions[i].s.y));
        EXPECT_EQ(s.stored.subrectRotateDegree, degree);
        EXPECT_EQ(s.sparsePixelList.size(), pixels);
        EXPECT_FALSE(p->fullImage.regionEditing);
    }
    EXPECT_EQ(asked, 0);
    p->status = 0;
    s.isAcquiring = false;
    BioImageDialog::confirmSaveDialog() = nullptr;
}

} // namespace

namespace {

// Pixels painted in the second of two panels are those under the mouse in that panel: the
// panel's offset comes off the point as it does for a drawn region (taken as it stands, the point
// lay a panel height further down, past the frame, and nothing was painted).
TEST_F(RegionEditor, SparsePixelsPaintedInTheSecondPanelLieUnderTheMouse)
{
    cam.sparse = true;
    p->mouseSelectMode = 2;
    p->sparsePixPenThickness = 1;
    Mouse m = at(20.6, 200 + 20.6);   // (10.3, 10.3) sequence pixels in the lower panel
    m.panelUnderMouse = 1;
    m.panelsShown = 2;
    m.viewHeight = 400;
    ASSERT_TRUE(p->fullImage.mouseDownInImage(m));
    m.pos = vec2<double>(24.6, 200 + 20.6);   // two pixels to the right
    p->fullImage.mouseDraggedInImage(m);
    p->fullImage.mouseUpInImage();
    const auto& list = p->seqImage.sparsePixelList;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (std::array<uint16_t, 3>{9, 9, 0}));
    EXPECT_EQ(list[1], (std::array<uint16_t, 3>{11, 9, 0}));
    EXPECT_EQ(p->seqImage.stored.sparsePixN, 2u);
}

// With sparse pixels selected the sequence's sub-regions are the tiles its frames are stored in,
// laid out from the first sub-rectangle: they are no places on the chip. A limited full frame
// reads the sequence's sub-rectangles, as the regions drawn and edited there are.
TEST_F(RegionEditor, AreaLimitWithSparsePixelsTakesTheSubRectangles)
{
    BioImageDialog::SeqImageT& s = p->seqImage;
    s.subregions = {rectT<int>(10, 4, 20, 8)};
    s.sparsePixelList = {{12, 5, 0}, {14, 6, 0}, {20, 9, 0}};
    s.stored.sparsePixN = 3;
    ASSERT_EQ(s.regionCount(), 3);
    p->fullImage.setAreaLimited(true);
    ASSERT_EQ(p->fullImage.regions.size(), 1u);
    EXPECT_TRUE(same(p->fullImage.regions[0], 20, 8, 40, 16));
}

} // namespace
