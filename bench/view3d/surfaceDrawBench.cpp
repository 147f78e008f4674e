// Drawing the particle surfaces of a 256³ z-stack holding 1,000 blurred particles in the 3-D
// view's z reconstruction (surfaces only): the view's scene through its display lists, the same
// scene drawn directly (lists off), and the same triangles with their normals held in one vertex
// buffer and drawn by one glDrawArrays with the scene's matrices, in the view's own context
// (Mesa's llvmpipe under Xvfb). Counters: triangles a second of each and the ratios.
#include "bench/view3d/particleField.h"
#include "platform/gui/glSurfaceFormat.h"
#include "sequence/core/SeqImageOffline.h"
#include "view3d/StackSurfaceAnalysis.h"
#include "view3d/StackSurfaceMesh.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/BioImage3D.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kN = 256, kParticles = 1000;

// The particles of the surface benchmark, at 4000 for a field of 1.
void fillParticles(SeqImageOnDisk* im)
{
    const std::vector<float> field = blurredParticleField(kN, kParticles);
    for (int z = 0; z < kN; ++z) {
        auto* px = static_cast<uint16_t*>(im->rawDataPtr(0, 0, z));
        for (size_t i = 0; i < size_t(kN) * kN; ++i)
            px[i] = uint16_t(4000.0f * field[size_t(z) * kN * kN + i]);
    }
}

void BM_ParticleSurfacesDrawn(benchmark::State& state)
{
    SeqImageOffline img(1);
    if (img.setupNewImage(vec2<int>(1, 1), 2, kN, kN, 1, 1, kN,
                          [](SeqImageOnDisk* im) -> statusT {
                              fillParticles(im);
                              return 0;
                          },
                          nullptr, 0) != 0) {
        state.SkipWithError("no image");
        return;
    }
    img.pixelSizeUm = 1.0f;
    BioImageOpenGL gl(&img);
    view3d::Record def = view3d::sharedDefaultRecord();
    gl.applyRecord(def.data(), true);
    gl.viewMode = 4;
    gl.firstPlane = 0, gl.lastPlane = kN - 1;
    gl.thresholds[0] = 2000;
    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceViewState view;
    view.thresholds = {2000};
    if (gl.analyzeSurfaces(settings, view) != 0 || gl.surfaceResults.empty() || !gl.surfaceResults[0].surface) {
        state.SkipWithError("no surfaces");
        return;
    }
    if (gl.openWindow(nullptr) != 0) {
        state.SkipWithError("no view");
        return;
    }
    QElapsedTimer wait;
    wait.start();
    while (!(gl.window()->windowHandle() && gl.window()->windowHandle()->isExposed()) && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    BioImage3Dview* v = gl.openglView();
    v->makeCurrent();
    if (!v->context()) {
        state.SkipWithError("no OpenGL context (run under Xvfb with QT_QPA_PLATFORM=xcb)");
        return;
    }
    QOpenGLFunctions* f = v->context()->functions();
    const int w = v->width(), h = v->height();
    f->glBindFramebuffer(GL_FRAMEBUFFER, v->defaultFramebufferObject());

    // The triangles the view draws: those of the first 100 particles, in scene coordinates.
    const view3d::StackSurfaceChannelResult& r = gl.surfaceResults[0];
    const auto* smooth = dynamic_cast<const view3d::EachStackSurface_marchingCube*>(r.surface.get());
    std::vector<float> interleaved;
    for (size_t i = 0; i < r.surface->triangles.size(); ++i) {
        const view3d::SurfaceTriangle& t = r.surface->triangles[i];
        if (t.particle < 1 || t.particle > 100)
            continue;
        for (int j = 0; j < 3; ++j) {
            const auto p = gl.volumeToScene(*r.surface, t.v[j][0], t.v[j][1], t.v[j][2]);
            const auto& n = smooth && i < smooth->normals.size() ? smooth->normals[i][size_t(j)]
                                                                 : std::array<float, 3>{0, 0, 1};
            interleaved.insert(interleaved.end(), {float(p[0]), float(p[1]), float(p[2]), n[0], n[1], n[2]});
        }
    }
    const double triangles = double(interleaved.size() / 18);
    GLuint vbo = 0;
    f->glGenBuffers(1, &vbo);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);

    gl.drawScene(w, h);   // compiles the lists
    glFinish();
    double listsS = 0, directS = 0, vboS = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clock::now();
        gl.drawScene(w, h);
        glFinish();
        auto t1 = clock::now();
        gl.listsDisabled = true;
        gl.drawScene(w, h);
        glFinish();
        gl.listsDisabled = false;
        auto t2 = clock::now();
        // The scene's matrices are still loaded; the same lights and depth test.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_NORMALIZE);
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), nullptr);
        glNormalPointer(GL_FLOAT, 6 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(triangles * 3));
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glFinish();
        auto t3 = clock::now();
        listsS += std::chrono::duration<double>(t1 - t0).count();
        directS += std::chrono::duration<double>(t2 - t1).count();
        vboS += std::chrono::duration<double>(t3 - t2).count();
    }
    f->glDeleteBuffers(1, &vbo);
    const double n = double(state.iterations());
    state.counters["triangles"] = triangles;
    state.counters["lists_ms"] = listsS / n * 1e3;
    state.counters["direct_ms"] = directS / n * 1e3;
    state.counters["vbo_ms"] = vboS / n * 1e3;
    state.counters["lists_Mtri_s"] = listsS > 0 ? triangles * n / listsS * 1e-6 : 0;
    state.counters["vbo_Mtri_s"] = vboS > 0 ? triangles * n / vboS * 1e-6 : 0;
    state.counters["ratio"] = vboS > 0 ? listsS / vboS : 0;
    state.counters["direct_ratio"] = vboS > 0 ? directS / vboS : 0;
    v->doneCurrent();
    gl.closeView();
}
BENCHMARK(BM_ParticleSurfacesDrawn)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(programSurfaceFormat());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
