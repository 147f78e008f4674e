// The 3-D FFT band filter on a 256 × 256 × 32 volume (power-of-two lengths, one band on x and
// y through the y link) against plain FFTW on the same volume: the copy into a complex cube,
// the forward and inverse 3-D transforms with FFTW's threads, and the 1/N scaling, without the
// band test. The ratio is the filter's own cost over FFTW's.
#include "analysis/Fft3dFilter.h"
#include "analysis/QVfftwf.h"

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int64_t kNx = 256, kNy = 256, kNz = 32;

const std::vector<float>& benchVolume()
{
    static const std::vector<float> v = [] {
        std::vector<float> out(size_t(kNx * kNy * kNz));
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(0, 4095);
        for (float& x : out)
            x = d(rng);
        return out;
    }();
    return v;
}

void BM_Fft3dBandFilter(benchmark::State& state)
{
    FFT3DfilterParam p;
    p.volume = true;
    p.axis[0].bands[0] = FFT3DBand{true, 0.2, 0.6};
    std::vector<float> out;
    Fft3dAxisSize size[3];
    for (auto _ : state) {
        fft3dFilterVolume(benchVolume().data(), kNx, kNy, kNz, p, out, size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kNx * kNy * kNz);
}

void BM_PlainFftwForwardInverse(benchmark::State& state)
{
    ensureFftwThreads();
    const int64_t n = kNx * kNy * kNz;
    auto* cube = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n)));
    fftwf_plan fwd = fftwf_plan_dft_3d(int(kNz), int(kNy), int(kNx), cube, cube, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_plan inv = fftwf_plan_dft_3d(int(kNz), int(kNy), int(kNx), cube, cube, FFTW_BACKWARD, FFTW_ESTIMATE);
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        const float* src = benchVolume().data();
        for (int64_t i = 0; i < n; ++i) {
            cube[i][0] = src[i];
            cube[i][1] = 0;
        }
        fftwf_execute(fwd);
        fftwf_execute(inv);
        const float s = 1.0f / float(n);
        for (int64_t i = 0; i < n; ++i)
            out[size_t(i)] = cube[i][0] * s;
        benchmark::DoNotOptimize(out.data());
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(cube);
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_Fft3dBandFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFftwForwardInverse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
