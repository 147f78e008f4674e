// Drawing ROIs with the mouse in a real image window: a drag in the image view draws a ROI, the
// ROI is measured and the first one opens the image's time-course plot windows with its means.
#include "platform/gui/ApplicationNS.h"
#include "sequence/core/view/BioImageView.h"
#include "app/BioImageWindow.h"
#include "sequence/measure/CalcMeanRec.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "sequence/core/SeqRoiBlink.h"
#include "platform/gui/WindowNS.h"
#include "app/model/imageDocuments.h"
#include "tests/app/nativeImageWindow.h"
#include "app/seqImageWindowHooks.h"
#include "tests/app/seqPlotChecks.h"

#include "sequence/core/SeqImageOptionMenu.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <functional>

#include <cstdlib>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ImageWindowRoiDrawingTest : SeqPlotWindowsFixture {
    // The outlines are looked at as drawn solid: the blink clock is held in its off phase (the
    // active ROI is dashed while it is on), and the program's clock is given back afterwards.
    void SetUp() override
    {
        SeqPlotWindowsFixture::SetUp();
        SeqRoiBlinkClock& clock = SeqRoiBlinkClock::shared();
        clock.install([](double, std::function<void()>) {}, [] {});
        if (clock.phase())
            clock.step();
        ASSERT_FALSE(clock.phase());
    }
    void TearDown() override
    {
        SeqPlotWindowsFixture::TearDown();
        BioImageWindow::install();
    }

    // The three-frame 8 x 6 image (frame values 10, 20, 30) without ROIs, opened in its window
    // at 800 %: one image pixel is 8 x 8 view units, the whole image fits the view.
    BioImageWindow* openAt800(const QString& name)
    {
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath(name));
        flushImageWindowEvents();
        if (w && w->imageView())
            w->imageView()->setMagnification(800);
        return w;
    }
};

void roiDrawingMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button,
                     Qt::MouseButtons held)
{
    QMouseEvent e(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

// A press at `from`, moves through the middle to `to` with the button held, and the release
// there, sent to the view's viewport as the window system delivers them.
void roiDrawingDrag(BioImageView* view, QPointF from, QPointF to)
{
    QWidget* vp = view->viewport();
    roiDrawingMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    if (from != to) {
        roiDrawingMouse(vp, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        roiDrawingMouse(vp, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    }
    roiDrawingMouse(vp, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    flushImageWindowEvents();
}

// What the view shows now, as the user sees it.
QImage roiDrawingGrab(BioImageView* view)
{
    view->viewport()->repaint();
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether a view pixel within `reach` of (x, y) has about this colour (image pixels are grey,
// so a saturated colour can only come from an outline).
bool roiDrawingColourNear(const QImage& img, int x, int y, QColor want, int reach = 1)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= img.width() || py >= img.height())
                continue;
            const QColor c = img.pixelColor(px, py);
            if (std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
                std::abs(c.blue() - want.blue()) < 24)
                return true;
        }
    return false;
}

const QColor kRoiDrawingRed = QColor::fromRgba64(61440, 0, 0);

bool roiDrawingIsMain(BioImageWindow* w) { return w && w->window() && w->window()->isMainWindow(); }

} // namespace

TEST_F(ImageWindowRoiDrawingTest, DragInTheViewDrawsAMeasuredRoiAndOpensItsPlots)
{
    BioImageWindow* w = openAt800("cells.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->imageView(), nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    EXPECT_EQ(w->imageView()->roiEditor, w->roiEditor()) << "the window's editor takes the view's mouse";
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->roiList.count(), 0);

    // View (8, 8) to (40, 32) is image pixel (1, 1) to (5, 4).
    roiDrawingDrag(w->imageView(), QPointF(8, 8), QPointF(40, 32));

    ASSERT_EQ(img->roiList.count(), 1);
    const rectT<int> r = seqImageRoiRectInt(img, 0, img->currentFrame);
    EXPECT_EQ(r.o.x, 1);
    EXPECT_EQ(r.o.y, 1);
    EXPECT_EQ(r.s.x, 4);
    EXPECT_EQ(r.s.y, 3);
    EXPECT_EQ(img->activeRoi, 0);
    // The plot range spans the frames: 0 to the last frame's time, 1 s.
    EXPECT_DOUBLE_EQ(img->plotTimeRange[0], 0.0);
    EXPECT_DOUBLE_EQ(img->plotTimeRange[1], 1.0);
    EXPECT_TRUE(img->plotsShown);
    // The drag measured the new ROI.
    ASSERT_TRUE(img->series[0].arrays[0].present());
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    EXPECT_TRUE(seqPlotsShown(raw1));
    expectRaw1Means(raw1);
}

TEST_F(ImageWindowRoiDrawingTest, GesturesThatDrawNoRoi)
{
    struct Case {
        const char* name;
        QPointF from, to;
        bool otherWindowInFront;
    };
    const Case cases[] = {
        {"a click without moving", QPointF(16, 16), QPointF(16, 16), false},
        {"a drag in a window behind another", QPointF(8, 8), QPointF(40, 32), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BioImageWindow* w = openAt800(QStringLiteral("cells%1.dts").arg(n++));
        ASSERT_NE(w, nullptr);
        if (c.otherWindowInFront) {
            BioImageWindow* front = openAt800(QStringLiteral("front%1.dts").arg(n));
            ASSERT_TRUE(roiDrawingIsMain(front));
        }
        ASSERT_EQ(c.otherWindowInFront, !roiDrawingIsMain(w));
        roiDrawingDrag(w->imageView(), c.from, c.to);
        EXPECT_EQ(w->image->roiList.count(), 0);
        EXPECT_FALSE(w->image->plotsShown);
        EXPECT_FALSE(seqPlotsShown(seqPlotsWindowOf(w->image, 1001)));
    }
}

TEST_F(ImageWindowRoiDrawingTest, DragInsideARoiMovesItAndASecondDragAddsOneToThePlots)
{
    BioImageWindow* w = openAt800("cells.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    SeqImageOnDisk* img = w->image;
    roiDrawingDrag(w->imageView(), QPointF(8, 8), QPointF(32, 32));
    ASSERT_EQ(img->roiList.count(), 1);
    const rectT<int> before = seqImageRoiRectInt(img, 0, img->currentFrame);
    // The plots came forward; the user brings the image window back first.
    w->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    ASSERT_TRUE(roiDrawingIsMain(w));

    // Grabbed inside and moved one pixel right and down: moved, not a second ROI.
    roiDrawingDrag(w->imageView(), QPointF(20, 20), QPointF(28, 28));
    ASSERT_EQ(img->roiList.count(), 1);
    const rectT<int> after = seqImageRoiRectInt(img, 0, img->currentFrame);
    EXPECT_EQ(after.o.x, before.o.x + 1);
    EXPECT_EQ(after.o.y, before.o.y + 1);
    EXPECT_EQ(after.s.x, before.s.x);
    EXPECT_EQ(after.s.y, before.s.y);

    // A second ROI away from the first: the open raw1 plot shows both ROIs' means.
    roiDrawingDrag(w->imageView(), QPointF(44, 4), QPointF(62, 44));
    ASSERT_EQ(img->roiList.count(), 2);
    EXPECT_EQ(img->activeRoi, 1);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    ASSERT_TRUE(seqPlotsShown(raw1));
    ASSERT_EQ(raw1->plot()->unitCount(), 2);
    for (int64_t unit = 0; unit < 2; ++unit)
        for (int64_t f = 0; f < 3; ++f)
            EXPECT_FLOAT_EQ(raw1->plot()->value(unit, f, 0), float(10 * (f + 1))) << unit << " " << f;
}

TEST_F(ImageWindowRoiDrawingTest, ClickInAWindowBehindAnotherKeepsItsActiveRoi)
{
    struct Case {
        const char* name;
        bool otherWindowInFront;
        int32_t activeAfter;
    };
    // A click on empty image space in the front window deselects; in a window behind another
    // it only brings the window forward.
    const Case cases[] = {{"in front", false, -1}, {"behind", true, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BioImageWindow* w = openAt800(QStringLiteral("cells%1.dts").arg(n++));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(roiDrawingIsMain(w));
        roiDrawingDrag(w->imageView(), QPointF(8, 8), QPointF(32, 32));
        ASSERT_EQ(w->image->roiList.count(), 1);
        ASSERT_EQ(w->image->activeRoi, 0);
        if (c.otherWindowInFront)
            ASSERT_TRUE(roiDrawingIsMain(openAt800(QStringLiteral("front%1.dts").arg(n))));
        else
            w->window()->makeKeyAndOrderFront();
        flushImageWindowEvents();
        ASSERT_EQ(c.otherWindowInFront, !roiDrawingIsMain(w));
        // The mouse comes over empty image space, then clicks there.
        roiDrawingMouse(w->imageView()->viewport(), QEvent::MouseMove, QPointF(56, 40), Qt::NoButton, Qt::NoButton);
        roiDrawingDrag(w->imageView(), QPointF(56, 40), QPointF(56, 40));
        EXPECT_EQ(w->image->roiList.count(), 1);
        EXPECT_EQ(w->image->activeRoi, c.activeAfter);
    }
}

// The outline of a drawn ROI lies on its edges in the ROI's colour (red without an entry in the
// colour list), nothing of it inside or away from it; an oval misses its bounding box's corners.
TEST_F(ImageWindowRoiDrawingTest, RoiOutlinesAreDrawnOnTheirEdgesInTheirColour)
{
    struct Case {
        const char* name;
        bool oval;
        bool coloured;  // the colour list has an entry for the ROI
    };
    const Case cases[] = {
        {"rectangle, default colour", false, false},
        {"rectangle, listed colour", false, true},
        {"oval, default colour", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BioImageWindow* w = openAt800(QStringLiteral("cells%1.dts").arg(n++));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(roiDrawingIsMain(w));
        SeqImageOnDisk* img = w->image;
        img->ovalRois = c.oval;
        QColor want = kRoiDrawingRed;
        if (c.coloured) {
            img->roiColors = {RGBColor{0, 52000, 0}};
            want = QColor::fromRgba64(0, 52000, 0);
        }
        // Image pixels (1, 1) to (7, 5): view (8, 8) to (56, 40), centre (32, 24).
        roiDrawingDrag(w->imageView(), QPointF(8, 8), QPointF(56, 40));
        ASSERT_EQ(img->roiList.count(), 1);
        w->window()->makeKeyAndOrderFront();
        flushImageWindowEvents();
        const QImage shot = roiDrawingGrab(w->imageView());
        ASSERT_GE(shot.width(), 64);
        ASSERT_GE(shot.height(), 48);
        // The middle of each side.
        EXPECT_TRUE(roiDrawingColourNear(shot, 8, 24, want)) << "left";
        EXPECT_TRUE(roiDrawingColourNear(shot, 56, 24, want)) << "right";
        EXPECT_TRUE(roiDrawingColourNear(shot, 32, 8, want)) << "top";
        EXPECT_TRUE(roiDrawingColourNear(shot, 32, 40, want)) << "bottom";
        // Inside and away from the outline.
        EXPECT_FALSE(roiDrawingColourNear(shot, 32, 24, want, 4)) << "inside";
        EXPECT_FALSE(roiDrawingColourNear(shot, 2, 2, want, 1)) << "outside, top left";
        EXPECT_FALSE(roiDrawingColourNear(shot, 61, 45, want, 1)) << "outside, bottom right";
        // A rectangle's corner is on its outline, an oval's is not.
        EXPECT_EQ(roiDrawingColourNear(shot, 8, 8, want), !c.oval) << "corner";
    }
}

// While a new ROI is dragged out, a rubber band follows the mouse; after the release it gives
// way to the ROI's outline.
TEST_F(ImageWindowRoiDrawingTest, RubberBandFollowsTheDragUntilTheRelease)
{
    BioImageWindow* w = openAt800("cells.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    BioImageView* view = w->imageView();
    QWidget* vp = view->viewport();
    // What the band changes is seen against the view before the press.
    const QImage before = roiDrawingGrab(view);
    roiDrawingMouse(vp, QEvent::MouseButtonPress, QPointF(8, 8), Qt::LeftButton, Qt::LeftButton);
    roiDrawingMouse(vp, QEvent::MouseMove, QPointF(24, 16), Qt::NoButton, Qt::LeftButton);
    roiDrawingMouse(vp, QEvent::MouseMove, QPointF(48, 40), Qt::NoButton, Qt::LeftButton);
    flushImageWindowEvents();
    ASSERT_EQ(w->image->roiList.count(), 0) << "nothing is added before the release";
    QImage shot = roiDrawingGrab(view);
    ASSERT_EQ(shot.size(), before.size());
    // The band spans the press point to the mouse: its sides are dashed, so look along them
    // (one pixel either side) for a pixel the band changed.
    auto bandAlongX = [&](const QImage& im, int y, int x0, int x1) {
        for (int x = x0; x <= x1; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                if (y + dy >= 0 && y + dy < im.height() && im.pixel(x, y + dy) != before.pixel(x, y + dy))
                    return true;
        return false;
    };
    EXPECT_TRUE(bandAlongX(shot, 8, 12, 44)) << "top side of the band";
    EXPECT_TRUE(bandAlongX(shot, 40, 12, 44)) << "bottom side, at the mouse";
    EXPECT_FALSE(bandAlongX(shot, 24, 14, 42)) << "nothing across the inside";
    EXPECT_FALSE(roiDrawingColourNear(shot, 28, 24, kRoiDrawingRed, 20)) << "no ROI outline yet";

    roiDrawingMouse(vp, QEvent::MouseButtonRelease, QPointF(48, 40), Qt::LeftButton, Qt::NoButton);
    flushImageWindowEvents();
    ASSERT_EQ(w->image->roiList.count(), 1);
    w->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    shot = roiDrawingGrab(view);
    EXPECT_FALSE(bandAlongX(shot, 24, 12, 44)) << "nothing across the inside";
    // Every pixel the drawing changed along the top side is the outline's red: no dashes left.
    int changed = 0, notRed = 0;
    for (int x = 12; x <= 44; ++x)
        for (int y = 6; y <= 10; ++y)
            if (shot.pixel(x, y) != before.pixel(x, y)) {
                ++changed;
                notRed += roiDrawingColourNear(shot, x, y, kRoiDrawingRed, 0) ? 0 : 1;
            }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(notRed, 0) << "the band is gone";
    EXPECT_TRUE(roiDrawingColourNear(shot, 28, 8, kRoiDrawingRed)) << "the ROI's outline took its place";
    EXPECT_TRUE(roiDrawingColourNear(shot, 48, 24, kRoiDrawingRed));
}

// A polygon ROI under the mouse shows a handle on each vertex; away from it, none.
TEST_F(ImageWindowRoiDrawingTest, PolygonUnderTheMouseShowsItsVertexHandles)
{
    BioImageWindow* w = openAt800("cells.dts");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    // A triangle in image pixels: (2, 1), (6, 1), (2, 5) → view (16, 8), (48, 8), (16, 40).
    listT<vec2<double>> pts;
    pts.resize(3);
    pts.data()[0] = vec2<double>(2, 1);
    pts.data()[1] = vec2<double>(6, 1);
    pts.data()[2] = vec2<double>(2, 5);
    ASSERT_NE(img->roiList.add(Roi(pts, 0)), nullptr);
    img->activeRoi = -1;
    QWidget* vp = w->imageView()->viewport();
    struct Case {
        const char* name;
        QPointF mouse;
        bool handles;
    };
    const Case cases[] = {{"mouse inside the triangle", QPointF(24, 16), true},
                          {"mouse on empty image space", QPointF(58, 42), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        roiDrawingMouse(vp, QEvent::MouseMove, c.mouse, Qt::NoButton, Qt::NoButton);
        flushImageWindowEvents();
        const QImage shot = roiDrawingGrab(w->imageView());
        // The far vertex's handle reaches outside the triangle, where no outline runs.
        EXPECT_EQ(roiDrawingColourNear(shot, 48 + 2, 8 - 2, kRoiDrawingRed, 0), c.handles);
        EXPECT_EQ(roiDrawingColourNear(shot, 16 - 2, 40 + 2, kRoiDrawingRed, 0), c.handles);
        // The outline is drawn either way: the middle of the long side.
        EXPECT_TRUE(roiDrawingColourNear(shot, 32, 24, kRoiDrawingRed));
    }
}

// With ROI numbers shown, each ROI's number is written in its colour inside its top-left corner.
TEST_F(ImageWindowRoiDrawingTest, RoiNumbersAreWrittenBesideTheirRoisWhenShown)
{
    const bool wasShown = seqRoiGlobals().showRoiIds;
    BioImageWindow* w = openAt800("cells.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    // Image pixels (1, 2) to (4, 5): the corner is at view (8, 16), the number 3 points in.
    roiDrawingDrag(w->imageView(), QPointF(8, 16), QPointF(32, 40));
    ASSERT_EQ(w->image->roiList.count(), 1);
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        seqRoiGlobals().showRoiIds = shown;
        const QImage shot = roiDrawingGrab(w->imageView());
        int red = 0;
        for (int y = 20; y <= 34; ++y)
            for (int x = 11; x <= 28; ++x)
                red += roiDrawingColourNear(shot, x, y, kRoiDrawingRed, 0) ? 1 : 0;
        EXPECT_EQ(red > 0, shown) << red;
    }
    seqRoiGlobals().showRoiIds = wasShown;
}

// The number of the ROI the background is taken from is written in the text colour its dashed
// outline uses, not in the colour the list keeps for it; any other ROI's number keeps its colour.
TEST_F(ImageWindowRoiDrawingTest, TheBackgroundRoiNumberIsWrittenInTheTextColour)
{
    const bool wasShown = seqRoiGlobals().showRoiIds;
    seqRoiGlobals().showRoiIds = true;
    BioImageWindow* w = openAt800("cells.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    SeqImageOnDisk* img = w->image;
    img->roiColors = {RGBColor{0, 52000, 0}};
    // Image pixels (1, 2) to (4, 5): the corner is at view (8, 16), the number 3 points in.
    roiDrawingDrag(w->imageView(), QPointF(8, 16), QPointF(32, 40));
    ASSERT_EQ(img->roiList.count(), 1);
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background ROI" : "plain ROI");
        img->setBackgroundFromLastRoi(background);
        const QImage shot = roiDrawingGrab(w->imageView());
        // The frame is grey and so is the text colour: a tinted pixel in the box is green ink.
        int tinted = 0;
        for (int y = 20; y <= 34; ++y)
            for (int x = 11; x <= 28; ++x) {
                const QColor c = shot.pixelColor(x, y);
                tinted += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 24 ? 1 : 0;
            }
        EXPECT_EQ(tinted > 0, !background) << tinted;
    }
    seqRoiGlobals().showRoiIds = wasShown;
}

// An Option+Shift polygon being clicked out shows its segments, the last one following the mouse.
TEST_F(ImageWindowRoiDrawingTest, PolygonBeingDrawnShowsItsSegmentToTheMouse)
{
    BioImageWindow* w = openAt800("cells.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    BioImageView* view = w->imageView();
    QWidget* vp = view->viewport();
    const QImage before = roiDrawingGrab(view);
    const Qt::KeyboardModifiers keys = Qt::AltModifier | Qt::ShiftModifier;
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, vp->mapToGlobal(at), button, held, keys);
        QCoreApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseMove, QPointF(8, 8), Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, QPointF(8, 8), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(8, 8), Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, QPointF(48, 40), Qt::NoButton, Qt::NoButton);
    flushImageWindowEvents();
    ASSERT_EQ(w->image->roiList.count(), 0) << "the polygon is still being drawn";
    const QImage shot = roiDrawingGrab(view);
    auto changedNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (shot.pixel(x + dx, y + dy) != before.pixel(x + dx, y + dy))
                    return true;
        return false;
    };
    // Along the segment from the first point to the mouse, and nowhere off it.
    EXPECT_TRUE(changedNear(18, 16));
    EXPECT_TRUE(changedNear(28, 24));
    EXPECT_TRUE(changedNear(38, 32));
    EXPECT_FALSE(changedNear(40, 12));
    EXPECT_FALSE(changedNear(14, 36));
}

namespace {

// The most pixels of about this colour on one row between y0 and y1, counted from x0 to x1.
int roiDrawingBestRow(const QImage& img, int y0, int y1, int x0, int x1, QColor want)
{
    int best = 0;
    for (int y = y0; y <= y1; ++y) {
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            n += roiDrawingColourNear(img, x, y, want, 0) ? 1 : 0;
        best = std::max(best, n);
    }
    return best;
}

// How many rows between y0 and y1 have this colour at column x.
int roiDrawingRowsAt(const QImage& img, int x, int y0, int y1, QColor want)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        n += roiDrawingColourNear(img, x, y, want, 0) ? 1 : 0;
    return n;
}

} // namespace

// Regression: the active ROI was stroked a unit thicker than the ROI line thickness, so a ROI's
// outline changed its width as it became active. Every ROI takes the thickness the option menu
// sets; the active one shows by its blinking.
TEST_F(ImageWindowRoiDrawingTest, TheActiveRoiIsStrokedInTheRoiLineThickness)
{
    const SeqRoiGlobals kept = seqRoiGlobals();
    for (const int thickness : {1, 3}) {
        SCOPED_TRACE(thickness);
        seqRoiGlobals().lineThickness = thickness;
        BioImageWindow* w = openAt800(QStringLiteral("thick%1.dts").arg(thickness));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(roiDrawingIsMain(w));
        // View (8, 8) to (40, 32): the top edge runs along view row 8.
        roiDrawingDrag(w->imageView(), QPointF(8, 8), QPointF(40, 32));
        ASSERT_EQ(w->image->roiList.count(), 1);
        ASSERT_EQ(w->image->activeRoiIndex(), 0);
        const QImage shown = roiDrawingGrab(w->imageView());
        EXPECT_EQ(roiDrawingRowsAt(shown, 24, 2, 14, kRoiDrawingRed), thickness) << "rows of the top edge";
    }
    seqRoiGlobals() = kept;
}

// Regression: a picture (Copy, export) asked the blink clock as the screen does, so a picture
// taken while the phase was on showed the active ROI dashed. Pictures draw as paper does.
TEST_F(ImageWindowRoiDrawingTest, APictureTakenWhileTheRoiBlinksShowsItsOutlineWhole)
{
    BioImageWindow* w = openAt800("blink.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    roiDrawingDrag(w->imageView(), QPointF(8, 8), QPointF(40, 32));
    ASSERT_EQ(w->image->roiList.count(), 1);
    ASSERT_EQ(w->image->activeRoiIndex(), 0);
    // The clock turns to its on phase (its scheduler here runs nothing by itself).
    SeqRoiBlinkClock::shared().step();
    ASSERT_TRUE(SeqRoiBlinkClock::shared().phase());
    // The window shows the active ROI dashed: the top edge (view x 9 to 38) is broken.
    const int onScreen = roiDrawingBestRow(roiDrawingGrab(w->imageView()), 4, 12, 9, 38, kRoiDrawingRed);
    EXPECT_GT(onScreen, 5);
    EXPECT_LT(onScreen, 24) << "dashed on screen";
    // The picture shows the same edge whole.
    const QImage picture = w->picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(roiDrawingBestRow(picture, 4, 12, 9, 38, kRoiDrawingRed), 30) << "solid in the picture";
    SeqRoiBlinkClock::shared().step();
}

// Regression: a ROI being dragged was drawn at its place in the list, under the ROIs after it,
// so where it crossed them the user lost sight of the outline being moved. It is drawn last.
TEST_F(ImageWindowRoiDrawingTest, ARoiBeingDraggedIsDrawnOverTheOthers)
{
    BioImageWindow* w = openAt800("drag.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    SeqImageOnDisk* img = w->image;
    // ROI 1 (red): image (1, 1) to (5, 4); ROI 2 (its own colour): (4, 1) to (8, 4).
    roiDrawingDrag(w->imageView(), QPointF(8, 8), QPointF(40, 32));
    const rectT<double> second(4, 1, 4, 3);
    ASSERT_EQ(roiSetAddRect(img, &second, -1), 0);
    ASSERT_EQ(img->roiList.count(), 2);
    w->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    ASSERT_TRUE(roiDrawingIsMain(w));
    const QColor secondColour = QColor::fromRgba64(img->roiColors[1].red, img->roiColors[1].green, img->roiColors[1].blue);
    // Before the drag the second ROI, drawn later, covers the shared stretch of the top edges.
    EXPECT_TRUE(roiDrawingColourNear(roiDrawingGrab(w->imageView()), 36, 8, secondColour, 0));
    // The first ROI grabbed inside (where the second is not) and moved one pixel right, the
    // button still held: its top edge now runs along the second's from view x 32 to 48.
    QWidget* vp = w->imageView()->viewport();
    roiDrawingMouse(vp, QEvent::MouseButtonPress, QPointF(16, 20), Qt::LeftButton, Qt::LeftButton);
    roiDrawingMouse(vp, QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton);
    roiDrawingMouse(vp, QEvent::MouseMove, QPointF(24, 20), Qt::NoButton, Qt::LeftButton);
    flushImageWindowEvents();
    ASSERT_EQ(seqImageRoiRectInt(img, 0, img->currentFrame).o.x, 2) << "the first ROI follows the mouse";
    const QImage dragging = roiDrawingGrab(w->imageView());
    for (const int x : {36, 44})
        EXPECT_TRUE(roiDrawingColourNear(dragging, x, 8, kRoiDrawingRed, 0)) << "view x " << x;
    roiDrawingMouse(vp, QEvent::MouseButtonRelease, QPointF(24, 20), Qt::LeftButton, Qt::NoButton);
    flushImageWindowEvents();
    EXPECT_EQ(img->roiList.count(), 2);
}

// While a ROI is dragged it is the one that blinks (dashed in the clock's on phase), whichever
// ROI was active before; the others are drawn solid. Before, no ROI blinked during a drag.
TEST_F(ImageWindowRoiDrawingTest, TheRoiBeingDraggedIsTheOneThatBlinks)
{
    BioImageWindow* w = openAt800("dragblink.dts");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(roiDrawingIsMain(w));
    SeqImageOnDisk* img = w->image;
    // ROI 1: image (1, 1) to (5, 4); ROI 2 (active once added): (1, 5) to (7, 6), view row 40.
    roiDrawingDrag(w->imageView(), QPointF(8, 8), QPointF(40, 32));
    const rectT<double> second(1, 5, 6, 1);
    ASSERT_EQ(roiSetAddRect(img, &second, -1), 0);
    img->activeRoi = 1;
    w->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    SeqRoiBlinkClock::shared().step();
    ASSERT_TRUE(SeqRoiBlinkClock::shared().phase());
    const QColor secondColour = QColor::fromRgba64(img->roiColors[1].red, img->roiColors[1].green, img->roiColors[1].blue);
    // The first ROI grabbed inside and moved one pixel right, the button held: its top edge runs
    // along view row 8 from x 16 to 48.
    QWidget* vp = w->imageView()->viewport();
    roiDrawingMouse(vp, QEvent::MouseButtonPress, QPointF(16, 20), Qt::LeftButton, Qt::LeftButton);
    roiDrawingMouse(vp, QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton);
    roiDrawingMouse(vp, QEvent::MouseMove, QPointF(24, 20), Qt::NoButton, Qt::LeftButton);
    flushImageWindowEvents();
    ASSERT_EQ(seqImageRoiRectInt(img, 0, img->currentFrame).o.x, 2) << "the first ROI follows the mouse";
    const QImage dragging = roiDrawingGrab(w->imageView());
    const int dragged = roiDrawingBestRow(dragging, 4, 12, 17, 46, kRoiDrawingRed);
    EXPECT_GT(dragged, 5);
    EXPECT_LT(dragged, 24) << "the dragged ROI is dashed";
    EXPECT_GE(roiDrawingBestRow(dragging, 36, 44, 9, 54, secondColour), 46) << "the other ROI is solid";
    roiDrawingMouse(vp, QEvent::MouseButtonRelease, QPointF(24, 20), Qt::LeftButton, Qt::NoButton);
    flushImageWindowEvents();
    SeqRoiBlinkClock::shared().step();
}
