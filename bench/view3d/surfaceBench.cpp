// Particle surfaces of a 256³ cube holding 1,000 blurred particles: the threshold surface the
// analysis draws (isoSurface over the cells next to particle voxels) against scikit-image's
// marching_cubes on the same cube and level (surfacePeer.py beside this file). The counters give
// both times, both triangle counts and the ratio ours / peer.
#include "view3d/StackSurfaceMesh.h"
#include "tests/support/pythonPeerTimes.h"
#include "bench/view3d/particleField.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kN = 256, kParticles = 1000;
constexpr float kLevel = 0.5f;

struct Cube {
    std::vector<float> field;
    std::vector<uint8_t> mask;
};

const Cube& cube()
{
    static const Cube c = [] {
        Cube out;
        out.field = blurredParticleField(kN, kParticles);
        out.mask.resize(out.field.size());
        for (size_t i = 0; i < out.field.size(); ++i)
            out.mask[i] = out.field[i] >= kLevel ? 1 : 0;
        return out;
    }();
    return c;
}

std::map<std::string, double> peer()
{
    static const std::map<std::string, double> t = [] {
        std::map<std::string, double> times;
        char path[] = "/tmp/qvSurfaceBenchXXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return times;
        const auto& f = cube().field;
        const ssize_t want = ssize_t(f.size() * sizeof(float));
        const bool ok = ::write(fd, f.data(), size_t(want)) == want;
        ::close(fd);
        if (ok)
            times = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/surfacePeer.py",
                                    std::string(path) + " " + std::to_string(kN) + " " + std::to_string(kN) + " " +
                                        std::to_string(kN) + " " + std::to_string(kLevel));
        std::remove(path);
        return times;
    }();
    return t;
}

void BM_ParticleSurfaces256Cube(benchmark::State& state)
{
    const Cube& c = cube();
    double ms = 0;
    size_t triangles = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto tris = view3d::isoSurface(c.field.data(), c.mask.data(), kN, kN, kN, kLevel);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        triangles = tris.size();
        benchmark::DoNotOptimize(tris.data());
    }
    const double ours = ms / double(state.iterations());
    state.counters["ours_ms"] = ours;
    state.counters["triangles"] = double(triangles);
    const auto p = peer();
    if (auto it = p.find("marching_cubes_ms"); it != p.end() && it->second > 0) {
        state.counters["marching_cubes_ms"] = it->second;
        state.counters["ratio"] = ours / it->second;
    }
    if (auto it = p.find("marching_cubes_triangles"); it != p.end())
        state.counters["marching_cubes_triangles"] = it->second;
}

} // namespace

BENCHMARK(BM_ParticleSurfaces256Cube)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
