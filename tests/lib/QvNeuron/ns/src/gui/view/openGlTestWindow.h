#pragma once
// A 3-D view window opened as the tracer opens one, 400 x 300 over a fake host of a 32 x 32 x 8
// volume, drawn by the callbacks given; at its end the window is closed and the process-wide
// 3-D state reset, so that each test starts from none.

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "tests/lib/QvNeuron/ns/src/gui/threeDHostFake.h"

#include "platform/gui/WindowNS.h"
#include "platform/gui/glSurfaceFormat.h"

#include <gtest/gtest.h>

struct OpenGlTestWindow {
    FakeThreeDHost host{32, 32, 8, 1, 1, 1};
    _OpenGLWindow record;
    QvNeuronOpenGLWindowController* controller = nullptr;
    OpenGlTestWindow(OglCallback preDraw, OglCallback draw)
    {
        setProgramSurfaceFormat();
        oglState() = NsThreeDState{};
        oglWindowInit(&record, nullptr, nullptr);
        record.width = 400;
        record.height = 300;
        record.onPreDraw = preDraw;
        record.onDraw = draw;
        oglState().host = &host;
        EXPECT_EQ(oglWindowCreate(&record), 1);
        controller = oglControllerOf(&record);
    }
    ~OpenGlTestWindow()
    {
        if (controller && controller->window())
            controller->window()->close();
        delete controller;
        oglState() = NsThreeDState{};
    }
    OpenGlTestWindow(const OpenGlTestWindow&) = delete;
    OpenGlTestWindow& operator=(const OpenGlTestWindow&) = delete;
    QvNeuronOpenGLView* view() const { return controller ? controller->oglview() : nullptr; }
};
