// Zooming and turning an image window as a user does: the zoom keys and the magnify gesture on
// the view, the window's magnification field, and the rotate gesture, on a file opened through
// the program's own opener. Every zoom keeps the image's centre where it was in the view and
// shows the magnification in effect in the window's field and in the side panel's.
#include "app/BioImageWindow.h"
#include "image/core/BioImage.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/gui/ApplicationNS.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"
#include "tests/app/imageWindowFixture.h"

#include <QComboBox>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct ImageWindowZoomTest : ImageWindowFixture {
    QComboBox* zoomField = nullptr;

    // A 40 x 30 image of two frames, opened from its file in a small view (the window's
    // least, smaller than the picture from 300 % on), the side panel showing it.
    void openImage()
    {
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 40, 30, 1, 2, 1,
                                    [](SeqImageOnDisk* im) {
                                        for (int64_t f = 0; f < 2; ++f) {
                                            auto* px = static_cast<uint8_t*>(im->rawDataPtr(f, 0, 0));
                                            for (int i = 0; i < 40 * 30; ++i)
                                                px[i] = uint8_t(i + f);
                                        }
                                        return statusT(0);
                                    },
                                    nullptr, 0),
                  0);
        seq.timeStamps = {0, 100};
        seq.setDataID("zoom", false);
        w = openNativeImageInWindow(seq, dir.filePath("zoom.dts"));
        flushImageWindowEvents();
        ASSERT_NE(w, nullptr);
        img = w->image;
        view = w->imageView();
        ASSERT_NE(view, nullptr);
        zoomField = qobject_cast<QComboBox*>(w->toolControl(2));
        ASSERT_NE(zoomField, nullptr);
        img->setMagnification(100, true);
        view->resize(60, 50);
        flushImageWindowEvents();
        view->refresh();
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
        BioImageUtilDlg::shared().attach(img);
        view->setFocus();
    }
    // Both fields show `percent`.
    void expectShown(int percent, const char* what)
    {
        EXPECT_EQ(int(img->magnification), percent) << what;
        EXPECT_EQ(zoomField->currentText(), QString::asprintf("%d%%", percent)) << what;
        EXPECT_EQ(BioImageUtilDlg::shared().getString(8), QString::number(percent)) << what;
    }
    // The scroll position that keeps the centre (20, 15) of the picture in place when zooming
    // from m0 to m1 with the view scrolled to (x, y).
    vec2<int> centreKept(int x, int y, int m0, int m1) const
    {
        QScrollBar* h = view->horizontalScrollBar();
        QScrollBar* v = view->verticalScrollBar();
        return vec2<int>(std::clamp(int(std::lround(x + 20.0 * (m1 - m0) / 100)), 0, h->maximum()),
                         std::clamp(int(std::lround(y + 15.0 * (m1 - m0) / 100)), 0, v->maximum()));
    }
    vec2<int> scrolled() const
    {
        return vec2<int>(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    }
    // One native gesture event on the view's viewport.
    void gesture(Qt::NativeGestureType type, double value)
    {
        const QPointF at(20, 20);
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              view->viewport()->mapToGlobal(at), value, QPointF(0, 0));
        QCoreApplication::sendEvent(view->viewport(), &e);
    }
};

} // namespace

TEST_F(ImageWindowZoomTest, ZoomKeysStepTheMagnificationKeepingTheCentre)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int expected;
    };
    // Up through the window's steps with the plus key (with and without Shift), down with minus;
    // held at the last step.
    const Step steps[] = {
        {Qt::Key_Equal, Qt::ControlModifier, 200},  {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 300},
        {Qt::Key_Equal, Qt::ControlModifier, 400},  {Qt::Key_Minus, Qt::ControlModifier, 300},
        {Qt::Key_Plus, Qt::ControlModifier, 400},   {Qt::Key_Plus, Qt::ControlModifier, 500},
    };
    int m = 100;
    for (const Step& s : steps) {
        const vec2<int> before = scrolled();
        QTest::keyClick(view, s.key, s.mods);
        flushImageWindowEvents();
        const std::string what = "step to " + std::to_string(s.expected);
        expectShown(s.expected, what.c_str());
        const vec2<int> kept = centreKept(before.x, before.y, m, s.expected);
        EXPECT_EQ(scrolled().x, kept.x) << what;
        EXPECT_EQ(scrolled().y, kept.y) << what;
        m = s.expected;
    }
    ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(scrolled().x, 0) << "zooming in from the corner moved the view toward the centre";

    img->setMagnification(3000, true);
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    flushImageWindowEvents();
    expectShown(3000, "the last step holds");
    // A plain minus or equals is no zoom key.
    QTest::keyClick(view, Qt::Key_Minus);
    QTest::keyClick(view, Qt::Key_Equal);
    flushImageWindowEvents();
    expectShown(3000, "without Command");
}

TEST_F(ImageWindowZoomTest, WindowMagnificationFieldShowsInTheSidePanel)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    view->horizontalScrollBar()->setValue(0);
    zoomField->setEditText(QStringLiteral("500%"));
    ASSERT_TRUE(w->action(2));
    flushImageWindowEvents();
    expectShown(500, "typed in the window's field");
    const vec2<int> kept = centreKept(0, 0, 100, 500);
    EXPECT_EQ(scrolled().x, kept.x);
    EXPECT_EQ(scrolled().y, kept.y);
    // Beyond the steps: the field shows the magnification in effect.
    zoomField->setEditText(QStringLiteral("9000%"));
    ASSERT_TRUE(w->action(2));
    flushImageWindowEvents();
    expectShown(3000, "held at the last step");
}

TEST_F(ImageWindowZoomTest, MagnifyGestureZoomsThroughTheImageKeepingTheCentre)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    img->setMagnification(400, true);
    flushImageWindowEvents();
    view->horizontalScrollBar()->setValue(10);
    view->verticalScrollBar()->setValue(4);
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.5);   // trunc(1.5 x 400) = 600
    flushImageWindowEvents();
    EXPECT_EQ(view->gestureMode(), 1);
    expectShown(600, "first step of the gesture");
    vec2<int> kept = centreKept(10, 4, 400, 600);
    EXPECT_EQ(scrolled().x, kept.x);
    EXPECT_EQ(scrolled().y, kept.y);
    // A rotation inside a magnify gesture is ignored.
    gesture(Qt::RotateNativeGesture, 30);
    flushImageWindowEvents();
    EXPECT_DOUBLE_EQ(img->deformCorrect.currentRecord().angle, 0.0);
    const vec2<int> before = scrolled();
    gesture(Qt::ZoomNativeGesture, 0.1);   // trunc(1.1 x 600) = 660
    flushImageWindowEvents();
    expectShown(660, "second step");
    kept = centreKept(before.x, before.y, 600, 660);
    EXPECT_EQ(scrolled().x, kept.x);
    EXPECT_EQ(scrolled().y, kept.y);
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_EQ(view->gestureMode(), 0);
    // A zoom step outside any gesture is not taken.
    gesture(Qt::ZoomNativeGesture, 0.5);
    flushImageWindowEvents();
    expectShown(660, "after the gesture ended");
}

TEST_F(ImageWindowZoomTest, RotateGestureTurnsTheShownFrame)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    struct Case {
        double startDegrees;
        double rotation;
        double expectedDegrees;   // in [0, 360)
    };
    const Case cases[] = {
        {350, 10, 0},      // 350 degrees is taken as -10
        {0, 1.5, 1.5},     // small steps leave the right angle (no snapping)
        {0, -0.5, 359.5},
        {90, 0.5, 90.5},
        {200, -30, 170},   // 200 is -160, less 30 is -190 = 170
    };
    for (const Case& c : cases) {
        BioImage::DeformCorrectT::ShiftRotate rec = img->deformCorrect.currentRecord();
        rec.angle = c.startDegrees * M_PI / 180;
        img->deformCorrect.setCurrentRecord(rec);
        gesture(Qt::BeginNativeGesture, 0);
        gesture(Qt::RotateNativeGesture, c.rotation);
        EXPECT_EQ(view->gestureMode(), 2);
        // A zoom inside a rotate gesture is ignored.
        gesture(Qt::ZoomNativeGesture, 1.0);
        gesture(Qt::EndNativeGesture, 0);
        flushImageWindowEvents();
        EXPECT_EQ(view->gestureMode(), 0);
        EXPECT_EQ(int(img->magnification), 100);
        double got = std::fmod(img->deformCorrect.currentRecord().angle * 180 / M_PI, 360.0);
        if (got < 0)
            got += 360;
        if (360 - got < 1e-9)
            got = 0;
        EXPECT_NEAR(got, c.expectedDegrees, 1e-9) << c.startDegrees << " + " << c.rotation;
    }
    // Each frame carries the turn, as the rotation field copies it.
    img->setFrame(1, true);
    flushImageWindowEvents();
    EXPECT_NEAR(img->deformCorrect.currentRecord().angle * 180 / M_PI, 170, 1e-9);
}

// The scroll bars come with the zoom (the picture fitted the view before): the new position was
// clamped against the ranges of the viewport without bars, and the centre moved.
TEST_F(ImageWindowZoomTest, ZoomThatBringsTheScrollBarsKeepsTheCentre)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    ASSERT_EQ(view->horizontalScrollBar()->maximum(), 0) << "no bars at 100 %";
    ASSERT_EQ(view->verticalScrollBar()->maximum(), 0);
    const int before = view->viewport()->width();
    EXPECT_EQ(img->setMagnification(200, true), 200);
    EXPECT_LT(view->viewport()->width(), before) << "the bars took their room";
    const vec2<int> kept = centreKept(0, 0, 100, 200);
    ASSERT_GT(kept.x, 0);
    ASSERT_GT(kept.y, 0);
    EXPECT_EQ(scrolled().x, kept.x);
    EXPECT_EQ(scrolled().y, kept.y);
}
