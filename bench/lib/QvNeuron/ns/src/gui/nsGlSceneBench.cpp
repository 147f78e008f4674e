// The 3-D view's scene on the machine's OpenGL (llvmpipe under Xvfb): 100,000 frusta of 16 sides,
// compiled into one display list as the 3-D window keeps the model's drawing, against one vertex
// buffer of the same geometry drawn with glMultiDrawArrays, in the same context and frame buffer.
// Needs an X display: run it under xvfb-run.

#include "platform/gui/glSurfaceFormat.h"
#include "tests/support/benchRatio.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kFrusta = 100000;
constexpr int kSides = 16;
constexpr int kStrip = 2 * (kSides + 1);

struct Vertex {
    float nx, ny, nz, x, y, z;
};

// Frustum i: along y at a grid position, radii and length drawn from a seeded generator.
std::vector<Vertex> frusta()
{
    std::mt19937 rng(29125);
    std::uniform_real_distribution<float> r(0.05f, 0.4f), len(0.5f, 2.0f);
    std::vector<Vertex> v;
    v.reserve(size_t(kFrusta) * kStrip);
    for (int i = 0; i < kFrusta; ++i) {
        const float gx = float(i % 316) - 158.0f, gz = float((i / 316) % 316) - 158.0f, r1 = r(rng), r2 = r(rng),
                    h = len(rng);
        for (int k = 0; k <= kSides; ++k) {
            const double a = 2.0 * M_PI * k / kSides;
            const float c = float(std::cos(a)), s = float(std::sin(a));
            v.push_back({c, 0, -s, gx + r1 * c, h, gz - r1 * s});
            v.push_back({c, 0, -s, gx + r2 * c, 0, gz - r2 * s});
        }
    }
    return v;
}

struct Scene {
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    std::vector<Vertex> vertices;
    GLuint list = 0, vbo = 0;
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
    using MultiDraw = void (*)(GLenum, const GLint*, const GLsizei*, GLsizei);
    MultiDraw multiDraw = nullptr;
    bool ok = false;

    Scene()
    {
        surface.setFormat(programSurfaceFormat());
        surface.create();
        context.setFormat(programSurfaceFormat());
        if (!context.create() || !context.makeCurrent(&surface))
            return;
        fbo = std::make_unique<QOpenGLFramebufferObject>(600, 600, QOpenGLFramebufferObject::Depth);
        fbo->bind();
        vertices = frusta();
        list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        for (int i = 0; i < kFrusta; ++i) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int k = 0; k < kStrip; ++k) {
                const Vertex& p = vertices[size_t(i) * kStrip + k];
                glNormal3f(p.nx, p.ny, p.nz);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
        glEndList();
        QOpenGLFunctions* f = context.functions();
        f->glGenBuffers(1, &vbo);
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        for (int i = 0; i < kFrusta; ++i) {
            firsts.push_back(i * kStrip);
            counts.push_back(kStrip);
        }
        multiDraw = reinterpret_cast<MultiDraw>(context.getProcAddress("glMultiDrawArrays"));
        ok = multiDraw != nullptr;
    }

    void frame()
    {
        glViewport(0, 0, 600, 600);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 1024);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, -20, -260);
        glRotatef(30, 1, 0, 0);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
    }

    double drawList()
    {
        frame();
        const auto t0 = std::chrono::steady_clock::now();
        glCallList(list);
        glFinish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    double drawBuffer()
    {
        frame();
        QOpenGLFunctions* f = context.functions();
        const auto t0 = std::chrono::steady_clock::now();
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, sizeof(Vertex), nullptr);
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(3 * sizeof(float)));
        multiDraw(GL_TRIANGLE_STRIP, firsts.data(), counts.data(), GLsizei(kFrusta));
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_FrustaDisplayListVsVbo(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL context with glMultiDrawArrays (run under xvfb-run)");
        return;
    }
    s.drawList();
    s.drawBuffer();
    double ours = 0, peer = 0;
    int64_t n = 0;
    for (auto _ : state) {
        ours += s.drawList();
        peer += s.drawBuffer();
        ++n;
    }
    setRatioCounters(state, ours, peer, n, "vbo_ms");
    state.counters["list_fps"] = n > 0 && ours > 0 ? double(n) / ours : 0;
    state.counters["vbo_fps"] = n > 0 && peer > 0 ? double(n) / peer : 0;
}
BENCHMARK(BM_FrustaDisplayListVsVbo)->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace

int main(int argc, char** argv)
{
    setProgramSurfaceFormat();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
