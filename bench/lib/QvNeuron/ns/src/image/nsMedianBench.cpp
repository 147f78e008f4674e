// The median filter (3 x 3 x 3) of a 1024 x 1024 x 100 16-bit volume; scipy.ndimage.median_filter
// with size 3 on the same volume is timed by nsMedianPeer.py beside this file.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/image/nspixels-mpfilter.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kMedianSide = 1024;
constexpr uint64_t kMedianDepth = 100;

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
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(original.begin(), original.end(), static_cast<uint16_t*>(ns_image_pixels(&image)));
        state.ResumeTiming();
        ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_MEDIAN, std::thread::hardware_concurrency(), nullptr, nullptr);
        benchmark::DoNotOptimize(ns_image_pixels(&image));
    }
    ns_image_destruct(&image);
    ns_proc_db_destruct(&db);
}
BENCHMARK(BM_NsMedianFilter)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
