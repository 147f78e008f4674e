// Orthogonal projections (maximum and sum onto the three planes) of a 1024 x 1024 x 200 16-bit
// volume against a plain read of the same 400 MB in this binary, and against numpy's max and sum
// over each axis of the same volume, which this binary runs once through /usr/bin/python3
// (nsOrthoPeer.py beside this file), and, for the maximum, beside numpy kept running and timed in
// turn with ours (nsOrthoSession.py).
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"
#include "tests/support/benchRatio.h"
#include "tests/support/pythonPeerTimes.h"
#include "tests/support/pythonSession.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kOrthoSide = 1024;
constexpr uint64_t kOrthoDepth = 200;

struct OrthoVolume {
    NsProcDb db{};
    NsImage src{}, xy{}, zy{}, xz{};
    OrthoVolume()
    {
        ns_library_init();
        ns_proc_db_construct(&db);
        ns_pixel_proc_db_register_std(&db);
        for (NsImage* i : {&src, &xy, &zy, &xz}) {
            ns_image_construct(i);
            ns_image_set_pixel_proc_db(i, &db);
        }
        ns_image_allocate(&src, NS_PIXEL_LUM_U16, kOrthoSide, kOrthoSide, kOrthoDepth, 1);
        auto* p = static_cast<uint16_t*>(ns_image_pixels(&src));
        for (uint64_t i = 0; i < kOrthoSide * kOrthoSide * kOrthoDepth; ++i)
            p[i] = uint16_t((i * 2654435761u) >> 20);
    }
};

OrthoVolume& orthoVolume()
{
    static OrthoVolume v;
    return v;
}

const std::map<std::string, double>& numpyTimes()
{
    static const std::map<std::string, double> times = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/nsOrthoPeer.py");
    return times;
}

void orthoRunBench(benchmark::State& state, uint32_t type, const char* peer)
{
    OrthoVolume& v = orthoVolume();
    numpyTimes();
    ns_image_ortho_project_create(&v.src, nullptr, 1, &v.xy, 1, &v.zy, 1, &v.xz, type, false);
    double oursMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ns_image_ortho_project_init(&v.xy, &v.zy, &v.xz, type);
        double avg = 0;
        uint64_t n = 0;
        ns_image_ortho_project(&v.src, nullptr, nullptr, 0, 1, &v.xy, 1, &v.zy, 1, &v.xz, type, &avg, &n, false, nullptr);
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(avg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ns_image_pixels_size(&v.src)));
    const auto it = numpyTimes().find(peer);
    if (it != numpyTimes().end() && it->second > 0 && state.iterations() > 0) {
        state.counters["numpy_ms"] = it->second;
        state.counters["ratio_to_numpy"] = oursMs / double(state.iterations()) / it->second;
    }
}

void BM_NsOrthoMax(benchmark::State& state) { orthoRunBench(state, NS_ORTHO_PROJECT_MAX, "max"); }
BENCHMARK(BM_NsOrthoMax)->Unit(benchmark::kMillisecond);

// The maximum projections with numpy kept running beside them (nsOrthoSession.py), both timed in
// turn, medians of every iteration: numpy's best of three, timed once in another process before
// ours, moved by a sixth between two runs of the table while ours moved by a fifth the other way.
// "projection_sum_diff" is how far the sums of all values of the three projections lie apart.
void BM_NsOrthoMaxInTurnWithNumpy(benchmark::State& state)
{
    OrthoVolume& v = orthoVolume();
    ns_image_ortho_project_create(&v.src, nullptr, 1, &v.xy, 1, &v.zy, 1, &v.xz, NS_ORTHO_PROJECT_MAX, false);
    std::vector<double> ours, peers;
    double sumDiff = -1;
    {
        PythonSession peer(std::string(QV_BENCH_DIR) + "/nsOrthoSession.py", {});
        timeInTurnWithPeer(
            state, peer, true, [] {},
            [&] {
                ns_image_ortho_project_init(&v.xy, &v.zy, &v.xz, NS_ORTHO_PROJECT_MAX);
                double avg = 0;
                uint64_t n = 0;
                ns_image_ortho_project(&v.src, nullptr, nullptr, 0, 1, &v.xy, 1, &v.zy, 1, &v.xz, NS_ORTHO_PROJECT_MAX,
                                       &avg, &n, false, nullptr);
                benchmark::DoNotOptimize(avg);
            },
            ours, peers);
        double sum = 0;
        for (NsImage* p : {&v.xy, &v.zy, &v.xz}) {
            const auto* px = static_cast<const uint16_t*>(ns_image_pixels(p));
            const uint64_t count = uint64_t(ns_image_pixels_size(p)) / 2;
            for (uint64_t i = 0; i < count; ++i)
                sum += double(px[i]);
        }
        const double theirs = peer.ask("check");
        if (theirs == theirs)
            sumDiff = std::abs(sum - theirs);
    }
    setMedianRatioCounters(state, ours, peers, "numpy_ms");
    if (sumDiff >= 0)
        state.counters["projection_sum_diff"] = sumDiff;
}
BENCHMARK(BM_NsOrthoMaxInTurnWithNumpy)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

void BM_NsOrthoSum(benchmark::State& state) { orthoRunBench(state, NS_ORTHO_PROJECT_SUM, "sum"); }
BENCHMARK(BM_NsOrthoSum)->Unit(benchmark::kMillisecond);

// The floor: every voxel read once and added up.
void BM_PlainVolumeRead(benchmark::State& state)
{
    OrthoVolume& v = orthoVolume();
    const auto* p = static_cast<const uint16_t*>(ns_image_pixels(&v.src));
    const uint64_t n = kOrthoSide * kOrthoSide * kOrthoDepth;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t i = 0; i < n; ++i)
            sum += p[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n * 2));
}
BENCHMARK(BM_PlainVolumeRead)->Unit(benchmark::kMillisecond);

} // namespace
