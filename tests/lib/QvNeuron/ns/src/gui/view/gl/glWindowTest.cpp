// The tracer's 3-D view window on a real display (Xvfb, Mesa): it opens through the record, draws
// through the record's callbacks with the camera applied, turns with a mouse drag of the track
// tool, offers the camera's contextual menu and paints the Option band; pixels are read back
// with grabFramebuffer.

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewer3d.h"
#include "tests/lib/QvNeuron/ns/src/gui/threeDHostFake.h"
#include "tests/lib/QvNeuron/ns/src/gui/view/openGlTestWindow.h"
#include "tests/lib/QvNeuron/ns/src/gui/view/gl/viewerConfigFixture.h"

#include "platform/gui/WindowNS.h"
#include "ui/windowT.h"
#include "ui/menuT.h"
#include "platform/gui/glSurfaceFormat.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QOpenGLContext>
#include <QTest>

#include <GL/gl.h>

#include <gtest/gtest.h>

namespace {

// A white cone, 4 units high and 2 wide, standing on the origin, 20 units in front of the eye.
void drawCone(_OpenGLWindow* r, void*)
{
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glColor3f(1, 1, 1);
    glTranslatef(0, -2, -20);
    oglWindowCone(r, 8, 1.0f, 4.0f);
}

void clearBlue(_OpenGLWindow*, void*)
{
    glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool isWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
bool isBlue(QRgb c) { return qRed(c) < 20 && qGreen(c) < 20 && qBlue(c) > 100 && qBlue(c) < 160; }

int whitePixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += isWhite(img.pixel(x, y)) ? 1 : 0;
    return n;
}

struct OpenWindow : OpenGlTestWindow {
    OpenWindow() : OpenGlTestWindow(clearBlue, drawCone) {}
};

} // namespace

// The viewer's window object goes with its controller: no document owns it, so one was left
// behind at every close of the viewer and at every quit with the viewer open. Its pop-up menu,
// which only the window object's end deletes, tells.
TEST(GlWindow, TheViewersWindowObjectGoesWithItsController)
{
    struct WatchedMenu : menuT {
        bool* gone;
        explicit WatchedMenu(bool* flag) : gone(flag) {}
        ~WatchedMenu() override { *gone = true; }
    };
    bool menuGone = false;
    {
        OpenWindow w;
        ASSERT_NE(w.controller, nullptr);
        windowT* object = w.controller->windowt();
        ASSERT_NE(object, nullptr);
        object->contextualMenu = new WatchedMenu(&menuGone);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menuGone);
}

TEST(GlWindow, OpensWithACompatibilityContextAndDrawsThroughTheCallbacks)
{
    OpenWindow w;
    ASSERT_NE(w.controller, nullptr);
    ASSERT_NE(w.view(), nullptr);
    EXPECT_EQ(w.record.created, 1);
    EXPECT_EQ(w.record.creating, 0);
    EXPECT_EQ(w.record.window, guiWindowOf(w.view()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    const QImage frame = w.controller->grabFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(w.view()->initializeFlag);
    EXPECT_EQ(oglState().current, &w.record);
    const QSurfaceFormat f = w.view()->context()->format();
    EXPECT_NE(f.profile(), QSurfaceFormat::CoreProfile);
    EXPECT_GE(f.majorVersion() * 10 + f.minorVersion(), 21);
    EXPECT_NE(w.record.listBase, 0u);

    // The viewport and the camera follow the view's size.
    EXPECT_EQ(w.record.viewport[2], frame.width());
    EXPECT_EQ(w.record.viewport[3], frame.height());
    EXPECT_EQ(w.record.camera.width, frame.width());
    // The cone is white in the middle, the background the callback's blue.
    EXPECT_TRUE(isWhite(frame.pixel(frame.width() / 2, frame.height() / 2)));
    EXPECT_TRUE(isBlue(frame.pixel(2, 2)));
    const int lit = whitePixels(frame);
    EXPECT_GT(lit, 100);
    EXPECT_LT(lit, frame.width() * frame.height() / 4);
    // The frame's pick matrices are those of the drawing: the centre pixel's ray runs down -z.
    NsRay3d ray;
    ASSERT_TRUE(oglRecordRayFromPoint(&w.record, frame.width() / 2, frame.height() / 2));
    ray = w.record.ray;
    EXPECT_NEAR(ray.D.z, -1.0, 1e-3);
}

TEST(GlWindow, ATrackDragMovesTheSceneAndTheWheelZooms)
{
    OpenWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    oglWindowProc(&w.record, 1027, 0, 1);
    ns_gl_camera_set_mode(&w.record.camera, NS_GL_CAMERA_TRANSLATE);
    const QImage before = w.controller->grabFrame();
    QvNeuronOpenGLView* v = w.view();
    const QPoint c = v->rect().center();
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, c);
    QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(60, 0)), v->mapToGlobal(QPointF(c + QPoint(60, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &move);
    EXPECT_EQ(w.record.interacting, 1);
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, c + QPoint(60, 0));
    EXPECT_EQ(w.record.interacting, 0);
    EXPECT_FLOAT_EQ(w.record.camera.tx, -0.6f);
    const QImage moved = w.controller->grabFrame();
    // The camera moved 0.6 units left, so the cone went right: 0.6 x 18.1 pixels per unit at
    // its distance, and it kept its size.
    auto leftEdge = [](const QImage& img) {
        for (int x = 0; x < img.width(); ++x)
            if (isWhite(img.pixel(x, img.height() / 2)))
                return x;
        return -1;
    };
    ASSERT_GE(leftEdge(before), 0);
    EXPECT_NEAR(leftEdge(moved) - leftEdge(before), 10.9, 1.6);
    EXPECT_NEAR(whitePixels(moved), whitePixels(before), whitePixels(before) / 20);

    // A wheel notch towards the user pulls the scene nearer: the cone grows.
    ns_gl_camera_set_mode(&w.record.camera, NS_GL_CAMERA_ROTATE);
    // Wheel events made by hand are not passed up from the view: they go to the window.
    QWidget* window = w.controller->window();
    const QPointF at = v->mapTo(window, QPointF(c));
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &wheel);
    EXPECT_EQ(w.record.wheelZoomed, 1);
    EXPECT_NE(w.record.camera.tz, 0.0f);
    EXPECT_EQ(ns_gl_camera_mode(&w.record.camera), NS_GL_CAMERA_ROTATE);
    const QImage zoomed = w.controller->grabFrame();
    EXPECT_NE(whitePixels(zoomed), whitePixels(moved));
}

TEST(GlWindow, TheTrackToolsContextMenuListsTheFourModesOnceWithOneChecked)
{
    OpenWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    oglWindowProc(&w.record, 1027, 0, 1);
    QMenu* menu = w.controller->contextualMenu();
    ASSERT_NE(menu, nullptr);
    for (int k = 0; k < 3; ++k)
        w.controller->menuWillOpen(menu);
    ASSERT_EQ(menu->actions().size(), 4);
    const char* titles[] = {"Rotate", "Zoom", "Translate", "Roll"};
    int checked = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu->actions()[i]->text(), QString::fromLatin1(titles[i]));
        checked += menu->actions()[i]->isChecked() ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    // "Zoom" makes the following drags zoom.
    menu->actions()[1]->trigger();
    EXPECT_EQ(ns_gl_camera_mode(&w.record.camera), NS_GL_CAMERA_ZOOM);
    EXPECT_EQ(w.controller->getMenuItem(OGL_MENU_ZOOM), menu->actions()[1]);
    w.controller->menuWillOpen(menu);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    // The measure tool has no contextual menu; the ROI tool has the display window's commands.
    oglWindowProc(&w.record, 1027, 0, 3);
    w.controller->menuWillOpen(menu);
    EXPECT_TRUE(menu->actions().isEmpty());
    oglWindowProc(&w.record, 1027, 0, 6);
    displayState().mouseMode = 6;
    w.controller->menuWillOpen(menu);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("100% Width (X)"));
    displayState().mouseMode = -1;
}

TEST(GlWindow, TheOptionBandIsADashedWhiteOutlineOverTheFrame)
{
    OpenWindow w;
    w.record.onDraw = nullptr;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    oglWindowProc(&w.record, 1027, 0, 3);
    w.host.option = true;
    oglWindowProc(&w.record, 513, 1, oglPos(20, 20));
    oglWindowProc(&w.record, 512, 1, oglPos(120, 80));
    const QImage img = w.controller->grabFrame();
    int white = 0, blue = 0;
    for (int x = 22; x < 118; ++x) {
        white += isWhite(img.pixel(x, 20)) ? 1 : 0;
        blue += isBlue(img.pixel(x, 20)) ? 1 : 0;
    }
    // Dashes of two on, two off along the top edge.
    EXPECT_GT(white, 35);
    EXPECT_GT(blue, 35);
    EXPECT_TRUE(isBlue(img.pixel(70, 50)));
    oglCancelBand();
    const QImage after = w.controller->grabFrame();
    EXPECT_EQ(whitePixels(after), 0);
}

TEST(GlWindow, DeletingAListForgetsItAndTheCylinderIsDrawn)
{
    OpenWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    w.record.onDraw = [](_OpenGLWindow* r, void*) {
        glDisable(GL_CULL_FACE);
        glColor3f(1, 1, 1);
        glTranslatef(0, -2, -20);
        if (!r->lists[0]) {
            r->lists[0] = glGenLists(1);
            glNewList(r->lists[0], GL_COMPILE);
            oglWindowCylinder(r, 6, 1.5f, 1.5f, 4.0f, 1);
            glEndList();
        }
        glCallList(r->lists[0]);
    };
    const QImage img = w.controller->grabFrame();
    EXPECT_NE(w.record.lists[0], 0u);
    EXPECT_TRUE(isWhite(img.pixel(img.width() / 2, img.height() / 2)));
    // The cylinder is as wide at the top as at the bottom, unlike the cone.
    const int cx = img.width() / 2, top = img.height() / 2 - 12, bottom = img.height() / 2 + 12;
    auto widthAt = [&img, cx](int y) {
        int n = 0;
        for (int x = cx - 60; x < cx + 60; ++x)
            n += isWhite(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_NEAR(widthAt(top), widthAt(bottom), 3);
    EXPECT_GT(widthAt(top), 10);
    w.view()->makeCurrent();
    oglWindowDeleteList(&w.record, 0);
    EXPECT_EQ(w.record.lists[0], 0u);
}

TEST(GlWindow, TheViewMenusComplexityCommandsDropTheDisplayListsAndCheckTheirItem)
{
    NsCommandRegistryGuard registry;
    ViewerHooksGuard hooks;
    installViewer3dCommands();
    viewer3dResetForTest();
    OpenWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    oglTracerInstallCallbacks(&w.record);
    w.record.onPreDraw = clearBlue;
    w.record.onDraw = [](_OpenGLWindow* r, void*) {
        if (!r->lists[1]) {
            r->lists[1] = glGenLists(1);
            glNewList(r->lists[1], GL_COMPILE);
            glEndList();
        }
    };
    w.controller->grabFrame();
    ASSERT_NE(w.record.lists[1], 0u);
    QMenu* view = w.controller->viewMenu();
    ASSERT_NE(view, nullptr);
    QAction* highest = w.controller->getMenuItem(40070);
    ASSERT_NE(highest, nullptr);
    EXPECT_EQ(highest->text(), QStringLiteral("Highest"));
    highest->trigger();
    EXPECT_EQ(w.record.commandId, 40070);
    EXPECT_EQ(viewer3dRecordSettings(mainWindowRecord()).complexity, 16);
    EXPECT_EQ(w.record.lists[1], 0u);
    EXPECT_TRUE(highest->isChecked());
    w.controller->getMenuItem(40069)->trigger();
    EXPECT_EQ(viewer3dRecordSettings(mainWindowRecord()).complexity, 2);
    EXPECT_FALSE(highest->isChecked());
    EXPECT_TRUE(w.controller->getMenuItem(40069)->isChecked());
    viewer3dResetForTest();
}

TEST(GlWindow, ReleasingTheControllerStopsARunningSpin)
{
    int32_t spinning = -1, speed = -1;
    {
        OpenWindow w;
        qvNeuronInstallThreeDView();
        oglWindowStartSpin(&w.record, 20);
        oglWindowStartSpin(&w.record, 20);
        ASSERT_EQ(oglState().spinning, 1);
        ASSERT_EQ(oglState().spinSpeed, 2);
        EXPECT_EQ(w.host.timersStarted, 1);
        delete w.controller;
        w.controller = nullptr;
        spinning = oglState().spinning;
        speed = oglState().spinSpeed;
        EXPECT_EQ(w.record.window, nullptr);
    }
    EXPECT_EQ(spinning, 0);
    EXPECT_EQ(speed, 1);
}

TEST(GlWindow, ResizingTheWindowGivesTheViewportTheViewsSize)
{
    OpenWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.controller->window()));
    w.controller->window()->setContentSize(QSizeF(420, 260));
    const QImage frame = w.controller->grabFrame();
    EXPECT_EQ(w.record.viewport[2], frame.width());
    EXPECT_EQ(w.record.viewport[3], frame.height());
    EXPECT_EQ(w.record.width, frame.width());
    EXPECT_EQ(w.record.camera.height, frame.height());
    // The cone stays in the middle of the new view.
    EXPECT_TRUE(isWhite(frame.pixel(frame.width() / 2, frame.height() / 2)));
}
