// Drawing ROIs with the mouse in a real image window: a drag in the image view draws a ROI, the
// ROI is measured and the first one opens the image's time-course plot windows with its means.
#include "ApplicationNS.h"
#include "BioImageView.h"
#include "BioImageWindow.h"
#include "CalcMeanRec.h"
#include "SeqImageOffline.h"
#include "SeqImageRoiEditor.h"
#include "WindowNS.h"
#include "imageDocuments.h"
#include "nativeImageWindow.h"
#include "seqImageWindowHooks.h"
#include "seqPlotChecks.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ImageWindowRoiDrawingTest : SeqPlotWindowsFixture {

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
