// The 3-D viewer's volume rendering: about 10^6 splats (the surface voxels of a random volume,
// made by the library's creator) drawn as points through the splat renderer and the 3-D view's
// drawing hooks while the view turns, against the same points (position, colour, normal) held in
// one vertex buffer and drawn with one call, in the same loop and context (Mesa's llvmpipe under
// Xvfb). Frames per second of both and their ratio; apart, the first drawing (which sends the
// points) and the peer's upload of its buffer.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nssplats-render.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"
#include "bench/lib/QvNeuron/ns/src/gui/view/nsGLBenchContext.h"
#include "bench/lib/QvNeuron/ns/src/gui/view/nsGuiBenchMain.h"

#include <GL/gl.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

// 180 x 180 x 64 voxels, each bright with probability one half: nearly every bright voxel has a
// dark neighbour, so about a million surface splats.
struct SplatsBenchVolume {
    NsImage volume;
    NsSplats splats;
    NsVoxelInfo info;
    bool ok = false;
    SplatsBenchVolume()
    {
        ns_library_init();
        ns_image_construct(&volume);
        ns_splats_construct(&splats);
        if (ns_error_is_failure(ns_image_allocate(&volume, NS_PIXEL_LUM_U8, 180, 180, 64, 1)))
            return;
        std::mt19937 gen(7);
        auto* p = static_cast<uint8_t*>(volume.pixels.data);
        for (uint64_t z = 0; z < volume.length; ++z)
            for (uint64_t y = 0; y < volume.height; ++y)
                for (uint64_t x = 0; x < volume.width; ++x)
                    p[z * volume.slice_bytes + y * volume.row_bytes + x] = (gen() & 1) ? 200 : 10;
        NsBox3s region;
        region.c1 = {0, 0, 0, 0};
        region.c2 = {179, 179, 63, 0};
        NsProgress progress;
        ns_progress_construct(&progress, nullptr, nullptr, nullptr, nullptr, nullptr);
        ok = !ns_error_is_failure(ns_splats_create(&splats, &volume, &region, nullptr, nullptr, nullptr,
                                                   NS_SPLATS_VALUE_VOXEL, false, 0, &progress, 100.0));
        const NsVector3f size = {0.5f, 0.5f, 1.0f};
        ns_voxel_info_construct(&info, &size);
    }
};

// The camera, turned a little further at each frame (the view being moved).
float g_splatsTurn = 20.0f;

void splatsCamera()
{
    glViewport(0, 0, 512, 512);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-5, 95, -5, 95, -200, 200);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(g_splatsTurn, 1.0f, 1.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glPointSize(2.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_NsSplatsPoints(benchmark::State& state)
{
    static SplatsBenchVolume scene;
    if (!scene.ok) {
        state.SkipWithError("the splats could not be made");
        return;
    }
    BenchGLContext gl;
    if (!gl.make(state))
        return;
    QOpenGLFunctions* f = gl.functions();
    qvNeuronGLRenderInstallHooks();
    const float colour[3] = {0.125f, 0.5f, 0.0f};

    // The peer's buffer: the same points in the renderer's order with their drawn colours.
    struct PeerVertex {
        float x, y, z, r, g, b, a;
        GLbyte nx, ny, nz, pad;
    };
    std::vector<PeerVertex> peer;
    peer.reserve(scene.splats.count);
    for (uint64_t k = 0; k < scene.splats.count; ++k) {
        const NsSplat& s = scene.splats.sorted[0][k];
        float c[4];
        ns_splats_splat_colour(&scene.splats, &s, NS_SPLATS_RENDER_POINTS, nullptr, colour, 1.0f, 0, false, c);
        peer.push_back({float(s.x) * scene.info.size.x, float(s.y) * scene.info.size.y, float(s.z) * scene.info.size.z,
                        c[0], c[1], c[2], c[3], GLbyte(s.normal[0]), GLbyte(s.normal[1]), GLbyte(s.normal[2]), 0});
    }
    GLuint vbo = 0;
    const auto u0 = std::chrono::steady_clock::now();
    f->glGenBuffers(1, &vbo);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(peer.size() * sizeof(PeerVertex)), peer.data(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
    const double uploadS = std::chrono::duration<double>(std::chrono::steady_clock::now() - u0).count();

    // The first drawing sends the points (and keeps them); the frames after it turn the view.
    const auto f0 = std::chrono::steady_clock::now();
    splatsCamera();
    ns_splats_render(&scene.splats, &scene.info, NS_SPLATS_RENDER_POINTS, nullptr, colour, 0, 1.0f, 0);
    glFinish();
    const double firstS = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();

    double oursS = 0, vboS = 0;
    for (auto _ : state) {
        g_splatsTurn += 0.5f;
        auto t0 = std::chrono::steady_clock::now();
        splatsCamera();
        ns_splats_render(&scene.splats, &scene.info, NS_SPLATS_RENDER_POINTS, nullptr, colour, 0, 1.0f, 0);
        glFinish();
        auto t1 = std::chrono::steady_clock::now();
        oursS += std::chrono::duration<double>(t1 - t0).count();

        splatsCamera();
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(PeerVertex), nullptr);
        glColorPointer(4, GL_FLOAT, sizeof(PeerVertex), reinterpret_cast<const void*>(3 * sizeof(float)));
        glNormalPointer(GL_BYTE, sizeof(PeerVertex), reinterpret_cast<const void*>(7 * sizeof(float)));
        glDrawArrays(GL_POINTS, 0, GLsizei(peer.size()));
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
        vboS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    }
    f->glDeleteBuffers(1, &vbo);
    state.counters["splats"] = double(scene.splats.count);
    state.counters["first_frame_ms"] = firstS * 1e3;
    state.counters["vbo_upload_ms"] = uploadS * 1e3;
    setFrameRateCounters(state, oursS, vboS, "vbo");
}
BENCHMARK(BM_NsSplatsPoints)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return runGuiBenchmarks(argc, argv); }
