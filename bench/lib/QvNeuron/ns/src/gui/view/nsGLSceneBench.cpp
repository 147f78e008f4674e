// 100,000 frusta at complexity 16 drawn through the 3-D view's render callbacks (the unit
// cylinder compiled once per batch into a display list, each frustum placed by its matrices)
// against the same unit cylinder held in one vertex buffer and drawn with the same matrices, in
// the same loop and context (Mesa's llvmpipe under Xvfb). Frames per second of both and their
// ratio.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"
#include "bench/lib/QvNeuron/ns/src/gui/view/nsGLBenchContext.h"
#include "bench/lib/QvNeuron/ns/src/gui/view/nsGuiBenchMain.h"

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kFrusta = 100000;
constexpr int kComplexity = 16;

struct SceneFrustum {
    NsVector4f a, b;
    float ra, rb;
};

std::vector<SceneFrustum> sceneFrusta()
{
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> pos(-50, 50), dir(-1, 1), rad(0.2f, 1.0f), len(1, 3);
    std::vector<SceneFrustum> f(kFrusta);
    for (SceneFrustum& s : f) {
        s.a = {pos(gen), pos(gen), pos(gen), 1};
        float d[3] = {dir(gen), dir(gen), dir(gen)};
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-6f, l = len(gen);
        s.b = {s.a.x + d[0] / n * l, s.a.y + d[1] / n * l, s.a.z + d[2] / n * l, 1};
        s.ra = rad(gen);
        s.rb = rad(gen);
    }
    return f;
}

// The callbacks' own unit cylinder, as vertex, normal pairs of one strip.
std::vector<float> unitCylinder(int n)
{
    std::vector<float> v;
    const double step = (std::numbers::pi / 2.0) / double(n);
    for (int b = 0; b < n; ++b) {
        const double y0 = 1.0 - double(b) / double(n), y1 = y0 - 1.0 / double(n);
        for (int k = 0; k <= 4 * n; ++k) {
            const double a = double(k) * step;
            const float c = float(std::cos(a)), s = float(-std::sin(a));
            v.insert(v.end(), {c, float(y0), s, c, 0, s, c, float(y1), s, c, 0, s});
        }
    }
    return v;
}

void placeFrustum(const SceneFrustum& s)
{
    const float d[3] = {s.b.x - s.a.x, s.b.y - s.a.y, s.b.z - s.a.z};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    glTranslatef(s.a.x, s.a.y, s.a.z);
    glRotatef(-std::atan2(d[2], d[0]) * float(180.0 / std::numbers::pi), 0, 1, 0);
    glRotatef(-std::acos(d[1] / len) * float(180.0 / std::numbers::pi), 0, 0, 1);
    float m[16];
    qvNeuronFrustumMatrix(s.ra, s.rb, len, m);
    glMultMatrixf(m);
}

void sceneCamera()
{
    glViewport(0, 0, 512, 512);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-60, 60, -60, 60, -200, 200);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_NsGLSceneFrusta(benchmark::State& state)
{
    BenchGLContext gl;
    if (!gl.make(state))
        return;
    QOpenGLFunctions* f = gl.functions();
    const std::vector<SceneFrustum> frusta = sceneFrusta();

    NsRenderState rs;
    ns_render_state_init(&rs);
    qvNeuronGLRenderInstallCallbacks(&rs);
    rs.dimensions = 3;
    rs.complexity = kComplexity;
    rs.solid = 1;
    ns_render_state_set_color(&rs, 0xFF40C0FFu);

    const std::vector<float> cylinder = unitCylinder(kComplexity);
    GLuint vbo = 0;
    f->glGenBuffers(1, &vbo);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cylinder.size() * sizeof(float)), cylinder.data(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLsizei vertices = GLsizei(cylinder.size() / 6);

    double oursS = 0, vboS = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        sceneCamera();
        rs.kind = NS_RENDER_KIND_FRUSTA;
        rs.callbacks.frusta.begin(&rs);
        for (const SceneFrustum& s : frusta)
            rs.callbacks.frusta.draw(&rs, &s.a, s.ra, &s.b, s.rb, nullptr);
        rs.callbacks.frusta.end(&rs);
        glFinish();
        auto t1 = std::chrono::steady_clock::now();
        oursS += std::chrono::duration<double>(t1 - t0).count();

        sceneCamera();
        glColor4ub(255, 192, 64, 255);
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), nullptr);
        glNormalPointer(GL_FLOAT, 6 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
        for (const SceneFrustum& s : frusta) {
            glPushMatrix();
            placeFrustum(s);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
            glPopMatrix();
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
        vboS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    }
    f->glDeleteBuffers(1, &vbo);
    setFrameRateCounters(state, oursS, vboS, "vbo");
}
BENCHMARK(BM_NsGLSceneFrusta)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return runGuiBenchmarks(argc, argv); }
