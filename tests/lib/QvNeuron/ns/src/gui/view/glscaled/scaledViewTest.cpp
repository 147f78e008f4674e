// The tracer's 3-D view on a screen that shows two device pixels per window pixel, as a HiDPI
// desktop does: the view's framebuffer is twice its size in window pixels, while the mouse
// positions stay in window pixels. A click must cast its ray through the scene point drawn under
// the pointer, and the camera must turn about the view's middle.

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "tests/lib/QvNeuron/ns/src/gui/threeDHostFake.h"
#include "tests/lib/QvNeuron/ns/src/gui/view/openGlTestWindow.h"

#include "platform/gui/WindowNS.h"
#include "platform/gui/glSurfaceFormat.h"

#include <QTest>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Read when the application is made, which is after every static object of the program.
const bool gScaledScreen = qputenv("QT_SCALE_FACTOR", "2");

// A white square 2 units wide straight ahead at 20 units on a blue ground.
void scaledClear(_OpenGLWindow*, void*)
{
    glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void scaledSquare(_OpenGLWindow*, void*)
{
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -20);
    glVertex3f(1, -1, -20);
    glVertex3f(1, 1, -20);
    glVertex3f(-1, 1, -20);
    glEnd();
}

struct ScaledWindow : OpenGlTestWindow {
    ScaledWindow() : OpenGlTestWindow(scaledClear, scaledSquare) {}
};

} // namespace

// The record keeps the view's size in the pixels of the mouse positions, so the camera's middle
// and the pick viewport are where the pointer says; only OpenGL draws at the device's size.
TEST(GlScaledScreen, TheRecordKeepsTheViewSizeInWindowPixels)
{
    ASSERT_TRUE(gScaledScreen);
    ScaledWindow w;
    ASSERT_NE(w.view(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    ASSERT_DOUBLE_EQ(w.view()->devicePixelRatioF(), 2.0);
    const QImage frame = w.controller->grabFrame();
    const int vw = w.view()->width(), vh = w.view()->height();
    // The whole framebuffer is drawn: the device picture is twice the view in each direction, its
    // corners blue and its middle white.
    ASSERT_EQ(frame.width(), 2 * vw);
    ASSERT_EQ(frame.height(), 2 * vh);
    for (const QPoint corner : {QPoint(2, 2), QPoint(frame.width() - 3, frame.height() - 3)}) {
        EXPECT_EQ(qRed(frame.pixel(corner)), 0);
        EXPECT_NEAR(qBlue(frame.pixel(corner)), 128, 2);
    }
    EXPECT_EQ(qRed(frame.pixel(frame.width() / 2, frame.height() / 2)), 255);

    const int32_t expectWidths[] = {w.record.width, w.record.camera.width, w.record.frameViewport[2]};
    for (int32_t got : expectWidths)
        EXPECT_EQ(got, vw);
    const int32_t expectHeights[] = {w.record.height, w.record.camera.height, w.record.frameViewport[3]};
    for (int32_t got : expectHeights)
        EXPECT_EQ(got, vh);
}

// A pointer over the middle of the view, where the square is drawn, casts its ray straight
// ahead into the square; a pointer over a quarter of the view casts it beside the square.
TEST(GlScaledScreen, APointerCastsItsRayThroughWhatIsDrawnUnderIt)
{
    ScaledWindow w;
    ASSERT_NE(w.view(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    ASSERT_DOUBLE_EQ(w.view()->devicePixelRatioF(), 2.0);
    (void)w.controller->grabFrame();
    const QPoint middle(w.view()->width() / 2, w.view()->height() / 2);
    QTest::mouseMove(w.view(), middle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.record.mouse[0] == middle.x() && w.record.mouse[1] == middle.y(); }));

    ASSERT_TRUE(oglRecordRayFromPoint(&w.record, w.record.mouse[0], w.record.mouse[1]));
    // Where the ray meets the square's plane z = -20.
    const double t = (-20.0 - w.record.ray.O.z) / w.record.ray.D.z;
    const double hx = w.record.ray.O.x + t * w.record.ray.D.x, hy = w.record.ray.O.y + t * w.record.ray.D.y;
    EXPECT_LT(std::fabs(hx), 0.1);
    EXPECT_LT(std::fabs(hy), 0.1);

    const QImage frame = w.controller->grabFrame();
    const QPoint quarter(w.view()->width() / 4, w.view()->height() / 4);
    EXPECT_EQ(qRed(frame.pixel(2 * quarter.x(), 2 * quarter.y())), 0);
    ASSERT_TRUE(oglRecordRayFromPoint(&w.record, quarter.x(), quarter.y()));
    const double tq = (-20.0 - w.record.ray.O.z) / w.record.ray.D.z;
    EXPECT_GT(std::fabs(w.record.ray.O.x + tq * w.record.ray.D.x), 1.0);
    EXPECT_GT(std::fabs(w.record.ray.O.y + tq * w.record.ray.D.y), 1.0);
}
