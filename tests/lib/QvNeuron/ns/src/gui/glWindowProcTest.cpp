// The 3-D view's message procedure and camera interaction: resize and projections, routing of
// keys, commands, timers and the mouse to the tools, the wheel zoom and the spin.

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "tests/lib/QvNeuron/ns/src/gui/threeDHostFake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int g_commandCalls = 0, g_timerCalls = 0, g_keyHandlerCalls = 0;
void countCommand(_OpenGLWindow*, void*) { ++g_commandCalls; }
void countTimer(_OpenGLWindow*, void*) { ++g_timerCalls; }
void countKey(_OpenGLWindow*, void*) { ++g_keyHandlerCalls; }

} // namespace

TEST(GlWindowRecord, InitialisationGivesTheDocumentedDefaults)
{
    _OpenGLWindow r;
    int parent = 0;
    oglWindowInit(&r, nullptr, &parent);
    EXPECT_EQ(r.parentWindow, &parent);
    EXPECT_EQ(r.enabled, 1);
    EXPECT_EQ(r.drawEnabled, 1);
    EXPECT_EQ(r.x, -1);
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(r.colorBits, 32);
    EXPECT_EQ(r.depthBits, 16);
    EXPECT_EQ(r.clearColor[3], 1.0f);
    EXPECT_EQ(r.fieldOfView, 45.0f);
    EXPECT_EQ(r.farPlane, 1024.0f);
    EXPECT_EQ(r.ortho[2], 1.0f);
    EXPECT_EQ(r.ortho[3], -1.0f);
    EXPECT_EQ(r.mouse[0], -1);
    EXPECT_EQ(r.camera.mode, NS_GL_CAMERA_ROTATE);
    for (OglCallback k : r.keyHandlers)
        EXPECT_EQ(k, nullptr);
}

TEST(GlWindowResize, HeightZeroGivesAViewportOfOneRowAndAspectWidth)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 1);
    ThreeDScene scene(&host, 300, 200, {0, 0, 0}, 10);
    oglWindowProc(&scene.record, 5, 0, int64_t(640));
    EXPECT_EQ(scene.record.viewport[2], 640);
    EXPECT_EQ(scene.record.viewport[3], 1);
    EXPECT_EQ(scene.record.height, 1);
    EXPECT_EQ(scene.record.camera.height, 1);
    const double f = 1.0 / std::tan(45.0 * M_PI / 360.0);
    EXPECT_NEAR(scene.record.projection[0], f / 640.0, 1e-15);
    EXPECT_NEAR(scene.record.projection[5], f, 1e-15);
    EXPECT_NEAR(scene.record.projection[14], 2.0 * 1024 / (1 - 1024.0), 1e-12);
    // The size halves are unsigned: 40000 wide stays 40000.
    oglWindowProc(&scene.record, 5, 0, int64_t((uint32_t(500) << 16) | 40000u));
    EXPECT_EQ(scene.record.width, 40000);
    EXPECT_EQ(scene.record.height, 500);
}

TEST(GlWindowResize, OrthographicTakesBottomFromTheFourthValue)
{
    _OpenGLWindow r;
    oglWindowInit(&r, nullptr, nullptr);
    r.orthographic = 1;
    r.ortho[2] = 3.0f; // top
    r.ortho[3] = -1.0f; // bottom
    oglWindowResize(&r, 200, 100);
    // glOrtho(-1, 1, -1, 3, -1, 1): y scale 2 / (top - bottom), shift -(top + bottom) / (top - bottom).
    EXPECT_DOUBLE_EQ(r.projection[0], 1.0);
    EXPECT_DOUBLE_EQ(r.projection[5], 0.5);
    EXPECT_DOUBLE_EQ(r.projection[13], -0.5);
    EXPECT_DOUBLE_EQ(r.projection[10], -1.0);
    EXPECT_DOUBLE_EQ(r.projection[15], 1.0);
    // The default box is the unit cube: identity but for the flipped depth.
    r.ortho[2] = 1.0f;
    oglWindowResize(&r, 200, 100);
    const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k)
        EXPECT_DOUBLE_EQ(r.projection[k], expected[k]) << k;
}

TEST(GlWindowProc, KeysCommandsAndTimersReachTheirCallbacks)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 1);
    ThreeDScene scene(&host, 300, 200, {0, 0, 0}, 10);
    _OpenGLWindow& r = scene.record;
    g_commandCalls = g_timerCalls = g_keyHandlerCalls = 0;
    r.onCommand = countCommand;
    r.onTimer = countTimer;
    r.keyHandlers[65] = countKey;
    host.keyDownResult = 3;
    EXPECT_EQ(oglWindowProc(&r, 256, 65, 0), 3);
    EXPECT_EQ(g_keyHandlerCalls, 1);
    EXPECT_EQ(oglWindowProc(&r, 256, 300, 0), 3); // above 255: only the application's handler
    EXPECT_EQ(g_keyHandlerCalls, 1);
    ASSERT_EQ(host.keysDown.size(), 2u);
    EXPECT_EQ(host.keysDown[1], 300u);
    EXPECT_EQ(oglWindowProc(&r, 257, 18, 0), 5);
    // A special key reaches the key handler only when the application leaves it.
    oglWindowProc(&r, 260, 65, 0);
    EXPECT_EQ(g_keyHandlerCalls, 1);
    host.keyDownResult = 0;
    oglWindowProc(&r, 260, 65, 0);
    EXPECT_EQ(g_keyHandlerCalls, 2);

    oglWindowProc(&r, 273, 40152, 0);
    EXPECT_EQ(r.commandId, 40152);
    oglWindowProc(&r, 273, 70000, 0);
    EXPECT_EQ(r.commandId, 40152);
    EXPECT_EQ(g_commandCalls, 1);
    oglWindowProc(&r, 275, 999, 0);
    EXPECT_EQ(g_timerCalls, 1);
}

TEST(GlWindowProc, MouseMessagesNeedAWorkspaceAndATool)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 1);
    ThreeDScene scene(&host, 300, 200, {0, 0, 0}, 10);
    _OpenGLWindow& r = scene.record;
    oglState().host = nullptr;
    oglWindowProc(&r, 512, 0, oglPos(5, 6));
    EXPECT_EQ(r.mouse[0], -1);
    oglState().host = &host;
    // Positions are signed halves.
    oglWindowProc(&r, 512, 7, oglPos(-3, 40));
    EXPECT_EQ(r.mouse[0], -3);
    EXPECT_EQ(r.mouse[1], 40);
    EXPECT_EQ(r.keyState, 7u);
    oglWindowProc(&r, 512, 0, oglPos(8, 9));
    EXPECT_EQ(r.previousMouse[0], -3);

    // The right button runs the context command of the spine, neurite and ROI tools only.
    struct Case {
        int32_t tool;
        int spine, neurite, roi;
    } cases[] = {{2, 0, 0, 0}, {3, 0, 0, 0}, {4, 1, 0, 0}, {5, 0, 1, 0}, {6, 0, 0, 1}, {7, 0, 0, 0}, {0, 0, 0, 0}};
    for (const Case& k : cases) {
        host.spineCommands = host.neuriteCommands = host.roiCommands = 0;
        oglWindowProc(&r, 1027, 0, k.tool);
        oglWindowProc(&r, 516, 0, oglPos(1, 1));
        EXPECT_EQ(host.spineCommands, k.spine) << k.tool;
        EXPECT_EQ(host.neuriteCommands, k.neurite) << k.tool;
        EXPECT_EQ(host.roiCommands, k.roi) << k.tool;
    }
}

TEST(GlWindowProc, ChangingTheToolLeavesTheOldOneAndEntersTheNew)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 1);
    ThreeDScene scene(&host, 300, 200, {0, 0, 0}, 10);
    oglWindowProc(&scene.record, 1027, 0, 4);
    ASSERT_EQ(host.toolCursors.size(), 1u);
    EXPECT_EQ(host.toolCursors[0], "SPINE_TOOL_CURSOR");
    EXPECT_TRUE(host.cursors.empty());
    // The current tool again calls neither handler.
    oglWindowProc(&scene.record, 1027, 0, 4);
    EXPECT_EQ(host.toolCursors.size(), 1u);
    EXPECT_TRUE(host.cursors.empty());
    oglWindowProc(&scene.record, 1027, 0, 1);
    ASSERT_EQ(host.cursors.size(), 1u);
    EXPECT_EQ(host.cursors[0], OGL_CURSOR_ARROW);
    EXPECT_EQ(host.toolCursors.back(), "DRAG_TOOL_CURSOR");
    EXPECT_EQ(oglState().threeDTool, 1);
}

TEST(CameraInteraction, ATrackDragTurnsTheSceneAndMarksItMoving)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 1);
    ThreeDScene scene(&host, 600, 600, {0, 0, 0}, 10);
    _OpenGLWindow& r = scene.record;
    oglWindowProc(&r, 1027, 0, 1);
    oglWindowProc(&r, 513, 1, oglPos(100, 100));
    EXPECT_EQ(r.dragging, 1);
    EXPECT_EQ(r.interacting, 0);
    oglWindowProc(&r, 512, 1, oglPos(200, 100));
    EXPECT_EQ(r.interacting, 1);
    // 100 pixels across at 0.1 degree each: 10 degrees about the vertical axis.
    EXPECT_NEAR(r.camera.rotation[0], std::cos(10 * M_PI / 180), 1e-6);
    EXPECT_GT(host.invalidations, 0);
    oglWindowProc(&r, 514, 0, oglPos(200, 100));
    EXPECT_EQ(r.dragging, 0);
    EXPECT_EQ(r.interacting, 0);
    EXPECT_EQ(r.camera.active, 0);
}

TEST(CameraInteraction, TheContextItemsSetTheModeAndTheWheelLeavesIt)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 1);
    ThreeDScene scene(&host, 600, 600, {0, 0, 0}, 10);
    _OpenGLWindow& r = scene.record;
    struct Case {
        uint32_t tag;
        int32_t mode;
    } cases[] = {{76790, 1}, {76791, 3}, {76792, 2}, {76793, 4}, {76794, 4}, {40001, 4}};
    for (const Case& k : cases) {
        oglTrackCommand(r.window, 0, 0, k.tag);
        EXPECT_EQ(ns_gl_camera_mode(&r.camera), k.mode) << k.tag;
    }
    oglTrackCommand(r.window, 0, 0, OGL_MENU_ZOOM);
    oglWindowProc(&r, 1027, 0, 1);
    oglWindowProc(&r, 513, 1, oglPos(10, 10));
    oglWindowProc(&r, 512, 1, oglPos(10, 30));
    oglWindowProc(&r, 514, 0, oglPos(10, 30));
    EXPECT_FLOAT_EQ(r.camera.tz, -0.2f); // y down in the window, up for the camera
    oglWindowProc(&r, 522, uint64_t(uint16_t(-120)) << 16, oglPos(10, 30));
    EXPECT_EQ(ns_gl_camera_mode(&r.camera), NS_GL_CAMERA_ZOOM);
    oglTrackCommand(r.window, 0, 0, OGL_MENU_ROTATE);
    oglWindowProc(&r, 522, uint64_t(120) << 16, oglPos(10, 30));
    EXPECT_EQ(ns_gl_camera_mode(&r.camera), NS_GL_CAMERA_ROTATE);
}

TEST(CameraInteraction, OneWheelNotchZoomsAnEighthOfTheHeight)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 2.0f);
    ThreeDScene scene(&host, 800, 600, {0, 0, 0}, 10);
    _OpenGLWindow& r = scene.record;
    oglWindowProc(&r, 522, uint64_t(uint16_t(-120)) << 16, oglPos(40, 50));
    EXPECT_EQ(r.wheelZoomed, 1);
    EXPECT_FLOAT_EQ(r.camera.tz, 0.75f);
    oglWindowProc(&r, 522, uint64_t(120) << 16, oglPos(40, 50));
    EXPECT_NEAR(r.camera.tz, 0.0f, 1e-6);
    // Far out the step follows the distance zoomed: trunc(tz / z size x 0.15).
    r.camera.tz = 2000.0f;
    oglWindowProc(&r, 522, uint64_t(uint16_t(-120)) << 16, oglPos(40, 50));
    EXPECT_NEAR(r.camera.tz, 2000.0f + 0.01f * 150, 1e-3);
    EXPECT_EQ(r.camera.active, 0);
    // Ignored during a tool gesture or a camera movement.
    r.camera.tz = 0;
    r.pressed = 1;
    oglWindowProc(&r, 522, uint64_t(uint16_t(-120)) << 16, oglPos(40, 50));
    r.pressed = 0;
    r.interacting = 1;
    oglWindowProc(&r, 522, uint64_t(uint16_t(-120)) << 16, oglPos(40, 50));
    EXPECT_EQ(r.camera.tz, 0.0f);
}

TEST(CameraInteraction, SpinRequestsDoubleTheSpeedUpTo1024AndStopResetsIt)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 1);
    ThreeDScene scene(&host, 600, 600, {0, 0, 0}, 10);
    _OpenGLWindow& r = scene.record;
    oglWindowProc(&r, 1035, 0, 0);
    EXPECT_EQ(oglState().spinning, 1);
    EXPECT_EQ(oglState().spinSpeed, 1);
    EXPECT_EQ(host.timerId, 101);
    EXPECT_EQ(host.timerMs, 1);
    oglWindowStartSpin(&r, 20);
    EXPECT_EQ(oglState().spinSpeed, 2);
    for (int i = 0; i < 11; ++i)
        oglWindowStartSpin(&r, 20);
    EXPECT_EQ(oglState().spinSpeed, 1024);
    EXPECT_EQ(host.timersStarted, 1);
    // A tick turns the scene by spinSpeed pixels to the left in rotate mode.
    oglState().spinSpeed = 10;
    oglSpinTick(&r);
    EXPECT_NEAR(r.camera.rotation[0], std::cos(1.0 * M_PI / 180), 1e-6);
    EXPECT_NEAR(r.camera.rotation[8], -std::sin(1.0 * M_PI / 180), 1e-6);
    oglWindowProc(&r, 1036, 0, 0);
    EXPECT_EQ(oglState().spinning, 0);
    EXPECT_EQ(oglState().spinSpeed, 1);
    EXPECT_EQ(host.timersKilled, 1);
    // Without a timer the spin is still marked, and the stop clears it.
    host.timers = false;
    oglWindowStartSpin(&r, 20);
    EXPECT_EQ(oglState().spinning, 1);
    oglWindowStopSpin(&r);
    EXPECT_EQ(oglState().spinning, 0);
}

TEST(GlWindowRecord, SavedInteractingFramesADisplayRoiDrag)
{
    FakeThreeDHost host(10, 10, 10, 1, 1, 1);
    ThreeDScene scene(&host, 600, 600, {0, 0, 0}, 10);
    int32_t saved = -1;
    oglSaveInteracting(&saved);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(scene.record.interacting, 1);
    oglRestoreInteracting(saved);
    EXPECT_EQ(scene.record.interacting, 0);
}
