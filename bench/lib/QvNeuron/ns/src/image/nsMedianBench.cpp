// The median filter (3 x 3 x 3) of a 1024 x 1024 x 100 16-bit volume, against
// scipy.ndimage.median_filter with size 3 on the same volume, which this binary runs once through
// /usr/bin/python3 (nsMedianPeer.py beside this file prints the filter's milliseconds).
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/image/nspixels-mpfilter.h"
#include "platform/cpuset/qvCpuSet.h"
#include "tests/support/pythonPeerTimes.h"

#include <cstdint>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMedianSide = 1024;
constexpr uint64_t kMedianDepth = 100;

// scipy's time for the same filter of the same volume, in milliseconds (0 without the peer).
double scipyMedianMs()
{
    const auto t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/nsMedianPeer.py");
    const auto it = t.find("median_filter");
    return it == t.end() ? 0.0 : it->second;
}

void BM_NsMedianFilter(benchmark::State& state)
{
    ns_library_init();
    NsProcDb db{};
    ns_proc_db_construct(&db);
    ns_pixel_proc_db_register_std(&db);
    NsImage image;
    ns_image_construct(&image);
    ns_image_set_pixel_proc_db(&image, &db);
    ns_image_allocate(&image, NS_PIXEL_LUM_U16, kMedianSide, kMedianSide, kMedianDepth, 1);
    std::vector<uint16_t> original(kMedianSide * kMedianSide * kMedianDepth);
    for (uint64_t i = 0; i < original.size(); ++i)
        original[i] = uint16_t((i * 2654435761u) >> 20);
    double oursMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(original.begin(), original.end(), static_cast<uint16_t*>(ns_image_pixels(&image)));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_MEDIAN, uint64_t(qvUsableCpuCount()), nullptr, nullptr);
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(ns_image_pixels(&image));
    }
    state.counters["ours_ms"] = oursMs / double(state.iterations());
    const double peerMs = scipyMedianMs();
    if (peerMs > 0) {
        state.counters["peer_ms"] = peerMs;
        state.counters["ratio"] = oursMs / double(state.iterations()) / peerMs;
    }
    ns_image_destruct(&image);
    ns_proc_db_destruct(&db);
}
BENCHMARK(BM_NsMedianFilter)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
