// The tracer workspace's projection thread on a 1024 x 1024 x 200 16-bit volume: the maximum and
// the sum onto the three planes, built coarse to fine and handed to the display batch by batch,
// against a plain read of the same 400 MB in this binary and numpy's max and sum over each axis
// (nsProjectionPeer.py beside this file, run once through /usr/bin/python3). A painter thread
// takes the image lock all through the build; its longest wait is reported.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "tests/support/pythonPeerTimes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

namespace {

constexpr uint64_t kSide = 1024;
constexpr uint64_t kDepth = 200;

_WorkspaceResource* benchWorkspace()
{
    static _WorkspaceResource* ws = [] {
        ns_library_init();
        _WorkspaceResource* w = workspaceCreate("bench");
        ns_image_allocate(workspaceVolume(w), NS_PIXEL_LUM_U16, kSide, kSide, kDepth, 1);
        auto* p = static_cast<uint16_t*>(ns_image_pixels(workspaceVolume(w)));
        for (uint64_t i = 0; i < kSide * kSide * kDepth; ++i)
            p[i] = uint16_t((i * 2654435761u) >> 20);
        *workspaceRoi(w) = {{0, 0, 0, 0}, {int16_t(kSide - 1), int16_t(kSide - 1), int16_t(kDepth - 1), 0}};
        *workspaceProjectedRoi(w) = *workspaceRoi(w);
        workspaceSetVoxelSize(w, 1, 1, 1);
        workspaceAllocateProjections(w);
        return w;
    }();
    return ws;
}

const std::map<std::string, double>& numpyTimes()
{
    static const std::map<std::string, double> times = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/nsProjectionPeer.py");
    return times;
}

double plainReadMs()
{
    static const double ms = [] {
        const auto* p = static_cast<const uint16_t*>(ns_image_pixels(workspaceVolume(benchWorkspace())));
        double best = 1e30;
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            uint64_t sum = 0;
            for (uint64_t i = 0; i < kSide * kSide * kDepth; ++i)
                sum += p[i];
            benchmark::DoNotOptimize(sum);
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return ms;
}

void projectionThreadBench(benchmark::State& state, uint32_t type, const char* peer)
{
    _WorkspaceResource* ws = benchWorkspace();
    numpyTimes();
    const double readMs = plainReadMs();
    workspaceOptions().projectionType = type;
    double oursMs = 0, longestWaitMs = 0;
    for (auto _ : state) {
        std::atomic<bool> painting{true};
        double waitMs = 0;
        std::thread painter([&] {
            while (painting.load()) {
                const auto t0 = std::chrono::steady_clock::now();
                {
                    WorkspaceImageLock lock(ws);
                    waitMs = std::max(waitMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                    benchmark::DoNotOptimize(ns_image_pixels(workspaceViewImage(ws, 0)));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        workspaceStartProjections(ws);
        workspaceWaitProjections();
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        painting = false;
        painter.join();
        longestWaitMs = std::max(longestWaitMs, waitMs);
    }
    const double perRun = state.iterations() > 0 ? oursMs / double(state.iterations()) : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSide * kSide * kDepth * 2));
    state.counters["read_ms"] = readMs;
    state.counters["ratio_to_read"] = readMs > 0 ? perRun / readMs : 0;
    state.counters["display_wait_ms"] = longestWaitMs;
    const auto it = numpyTimes().find(peer);
    if (it != numpyTimes().end() && it->second > 0) {
        state.counters["numpy_ms"] = it->second;
        state.counters["ratio_to_numpy"] = perRun / it->second;
    }
    workspaceOptions().projectionType = 0;
}

void BM_ProjectionThreadMax(benchmark::State& state) { projectionThreadBench(state, 0, "max"); }
BENCHMARK(BM_ProjectionThreadMax)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProjectionThreadSum(benchmark::State& state) { projectionThreadBench(state, 2, "sum"); }
BENCHMARK(BM_ProjectionThreadSum)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainVolumeReadOfTheWorkspace(benchmark::State& state)
{
    const auto* p = static_cast<const uint16_t*>(ns_image_pixels(workspaceVolume(benchWorkspace())));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t i = 0; i < kSide * kSide * kDepth; ++i)
            sum += p[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSide * kSide * kDepth * 2));
}
BENCHMARK(BM_PlainVolumeReadOfTheWorkspace)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
