// The OpenGL 3-D view on a real display: opening on a small z-stack draws the planes, a drag
// turns the view, the record carries the camera, closing keeps the frame.

#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/view3d/view/stackFixture.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace view3d;

TEST(BioImageOpenGL, OpensOnAZStackAndDrawsItsPlanes)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    // As the settings dialog does: the default record first, then the window.
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.firstPlane = 0, gl.lastPlane = 4;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_NE(gl.window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    EXPECT_TRUE(gl.viewFlags & BioImage3D::kOpen);
    EXPECT_EQ(gl.stack.planes.size(), 5u);
    EXPECT_EQ(gl.window()->windowTitle(), QStringLiteral("3D:") + img.dataIDString());

    const QImage frame = gl.makeImage();
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(gl.viewFlags & BioImage3D::kDrawn);
    const int lit = view3dtest::litPixels(frame);
    EXPECT_GT(lit, 100);
    EXPECT_LT(lit, frame.width() * frame.height() / 2);   // the dark border stays dark

    // A drag to the right turns the stack about y; the picture changes.
    const double before = gl.camera.rotationY;
    BioImage3Dview* view = gl.openglView();
    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, c);
    QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(40, 0)), view->mapToGlobal(QPointF(c + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, c + QPoint(40, 0));
    EXPECT_DOUBLE_EQ(gl.camera.rotationY, before + 20);
    const QImage turned = gl.makeImage();
    EXPECT_NE(turned, frame);
    EXPECT_GT(view3dtest::litPixels(turned), 100);

    // Closing keeps the frame and clears the flags; the record then carries it.
    gl.closeView();
    EXPECT_FALSE(gl.window()->isVisible());
    EXPECT_EQ(gl.viewFlags, 0u);
    Record r{};
    gl.fillRecord(r.data());
    EXPECT_EQ(readI16(r.data(), 58, false) - readI16(r.data(), 54, false), int(gl.savedFrame.s.x));

    // Reopening uses the same window.
    QWidget* w = gl.window();
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    EXPECT_EQ(gl.window(), w);
    EXPECT_TRUE(w->isVisible());
}

TEST(BioImageOpenGL, AppliedRecordSetsCameraAndBackgroundBeforeOpening)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL source(&img);
    source.camera.rotationY = 40;
    source.camera.eye[2] = 90;
    source.backgroundColor[0] = 65535;   // red background
    source.firstPlane = 1, source.lastPlane = 3;
    Record r = factoryDefaultRecord();
    source.fillRecord(r.data());

    BioImageOpenGL gl(&img);
    ASSERT_EQ(gl.applyRecord(r.data(), true), 0);
    EXPECT_EQ(gl.camera.rotationY, 40);
    EXPECT_EQ(gl.camera.eye[2], 90.0f);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    EXPECT_EQ(gl.stack.planes.size(), 3u);
    const QImage frame = gl.makeImage();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(qRed(frame.pixel(0, 0)), 255);
    EXPECT_EQ(qGreen(frame.pixel(0, 0)), 0);

    // A record in the other byte order gives the same camera.
    Record swapped = r;
    swapRecordFields(swapped.data());
    BioImageOpenGL other(&img);
    other.applyRecord(swapped.data(), false);
    EXPECT_EQ(other.camera.rotationY, 40);
    EXPECT_EQ(other.camera.eye[2], 90.0f);
    gl.closeView();
}

TEST(BioImageOpenGL, ImageWithoutDataOpensNoWindow)
{
    SeqImageOffline empty;
    BioImageOpenGL gl(&empty);
    EXPECT_EQ(gl.openWindow(nullptr), 256);
    EXPECT_EQ(gl.window(), nullptr);
    EXPECT_EQ(gl.viewFlags, 0u);
    BioImageOpenGL none(nullptr);
    EXPECT_EQ(none.openWindow(nullptr), 256);
}

// The surface analysis through the 3-D view: the bright column of the stack is one particle,
// its fitted plane lies halfway up the stack and is drawn over it.
TEST(BioImageOpenGL, SurfaceAnalysisFitsAndDrawsThePlane)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.firstPlane = 0, gl.lastPlane = 4;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    const QImage plain = gl.makeImage();

    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceViewState state;
    state.thresholds = {1000};
    state.fitPlaneOn = true;
    QStringList log;
    state.log = [&](const QString& t, bool) { log << t; };
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    const view3d::StackSurfaceChannelResult& r = gl.surfaceResults[0];
    EXPECT_EQ(r.surface->status, 0);
    ASSERT_EQ(r.particles.size(), 1u);
    EXPECT_EQ(r.particles[0].voxels, 16 * 16 * 5);
    ASSERT_TRUE(r.planeDrawn);
    // Plane indices 0 … 4 average 2, of 5 planes on the normalised axis; flat in x and y.
    EXPECT_NEAR(r.surface->fit[0], 0.4, 1e-9);
    EXPECT_NEAR(r.surface->fit[1], 0.0, 1e-9);
    EXPECT_NEAR(r.surface->fit[2], 0.0, 1e-9);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains("Fit to a plane (z = a + bx + cy), a = 0.4, b = 0, c = 0"));
    EXPECT_NE(gl.makeImage(), plain);
    gl.closeView();
}

// The sequence's plane overlay drawn after the stack: the view's maps place the region's edges at
// the stack's edges and the display range over the stack's depth, and the picture shows the plane.
TEST(BioImageOpenGL, PlaneOverlayIsDrawnThroughTheViewsMaps)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.firstPlane = 0, gl.lastPlane = 4;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    const QImage plain = gl.makeImage();

    const int64_t bx = std::max(1, img.binning.x), by = std::max(1, img.binning.y);
    const view3d::SceneGeometry& g = gl.stack.geometry;
    EXPECT_DOUBLE_EQ(gl.overlayXMap()(int64_t(gl.region.o.x) * bx), g.x.origin);
    EXPECT_DOUBLE_EQ(gl.overlayXMap()(int64_t(gl.region.o.x + gl.region.s.x) * bx), g.x.origin + g.x.extent);
    EXPECT_DOUBLE_EQ(gl.overlayYMap()(int64_t(gl.region.o.y + gl.region.s.y) * by), g.y.origin + g.y.extent);
    const double lo = img.channelDisplayMin(0), hi = img.channelDisplayMax(0);
    EXPECT_DOUBLE_EQ(gl.overlayZMap()(lo), gl.stack.planes.front().depth);
    EXPECT_DOUBLE_EQ(gl.overlayZMap()(hi), gl.stack.planes.back().depth);

    // A flat plane halfway up the displayed range over the whole frame changes the picture.
    img.planeOverlay.show = true;
    img.planeOverlay.a = (lo + hi) / 2;
    img.planeOverlay.region = rectT<int>(0, 0, gl.region.s.x, gl.region.s.y);
    const QImage withPlane = gl.makeImage();
    EXPECT_NE(withPlane, plain);
    img.planeOverlay.show = false;
    EXPECT_EQ(gl.makeImage(), plain);
    gl.closeView();
}
