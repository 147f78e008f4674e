// Orthogonal projections (maximum and sum onto the three planes) of a 1024 x 1024 x 200 16-bit
// volume against a plain read of the same 400 MB in this binary.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"

#include <cstdint>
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

void orthoRunBench(benchmark::State& state, uint32_t type)
{
    OrthoVolume& v = orthoVolume();
    ns_image_ortho_project_create(&v.src, nullptr, 1, &v.xy, 1, &v.zy, 1, &v.xz, type, false);
    for (auto _ : state) {
        ns_image_ortho_project_init(&v.xy, &v.zy, &v.xz, type);
        double avg = 0;
        uint64_t n = 0;
        ns_image_ortho_project(&v.src, nullptr, nullptr, 0, 1, &v.xy, 1, &v.zy, 1, &v.xz, type, &avg, &n, false, nullptr);
        benchmark::DoNotOptimize(avg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ns_image_pixels_size(&v.src)));
}

void BM_NsOrthoMax(benchmark::State& state) { orthoRunBench(state, NS_ORTHO_PROJECT_MAX); }
BENCHMARK(BM_NsOrthoMax)->Unit(benchmark::kMillisecond);

void BM_NsOrthoSum(benchmark::State& state) { orthoRunBench(state, NS_ORTHO_PROJECT_SUM); }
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
