#pragma once
// The OpenGL benchmarks' context: the program's surface format on an offscreen surface, with a
// 512 x 512 framebuffer bound (Mesa's llvmpipe under Xvfb); and their frame-rate counters.
#include <benchmark/benchmark.h>

#include "platform/gui/glSurfaceFormat.h"
#include "bench/lib/QvNeuron/ns/src/gui/view/nsGuiBenchMain.h"
#include "tests/support/benchRatio.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <memory>
#include <string>

struct BenchGLContext {
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    // False (the benchmark skipped with the reason) when no context could be made current.
    bool make(benchmark::State& state)
    {
        surface.setFormat(programSurfaceFormat());
        surface.create();
        context.setFormat(programSurfaceFormat());
        if (!context.create() || !context.makeCurrent(&surface)) {
            state.SkipWithError("no OpenGL context (run under Xvfb with QT_QPA_PLATFORM=xcb)");
            return false;
        }
        fbo = std::make_unique<QOpenGLFramebufferObject>(512, 512, QOpenGLFramebufferObject::Depth);
        fbo->bind();
        return true;
    }
    QOpenGLFunctions* functions() { return context.functions(); }
    ~BenchGLContext()
    {
        if (fbo)
            fbo->release();
    }
};

