// Maximum-likelihood deconvolution of a 512 × 512 × 20 block (padded to 544 × 544 × 52), 10
// iterations, against: the bare fftwf_execute of the same real-to-complex and complex-to-real
// plans (four transforms an iteration) plus eight passes over the volume at memory bandwidth,
// measured in the same binary; and a numpy transcription on scipy.fft.rfftn
// (mlDeconvolutionPeer.py beside this file). The counters give each time per iteration and the
// ratios ours / floor and ours / numpy.
#include "analysis/Deconvolution3D.h"
#include "analysis/QVfftwf.h"
#include "tests/support/pythonPeerTimes.h"

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int64_t kW = 512, kH = 512, kZ = 20;
constexpr int kIterations = 10;

const std::vector<float>& block()
{
    static const std::vector<float> v = [] {
        std::vector<float> out(size_t(kW * kH * kZ));
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(10, 210);
        for (float& x : out)
            x = d(rng);
        return out;
    }();
    return v;
}

double numpyMsPerIteration()
{
    static const double ms = [] {
        const auto t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/mlDeconvolutionPeer.py",
                                       std::to_string(kW) + " " + std::to_string(kH) + " " + std::to_string(kZ) + " " +
                                           std::to_string(kIterations));
        const auto it = t.find("scipy_rfftn_ms");
        return it != t.end() ? it->second / kIterations : 0.0;
    }();
    return ms;
}

// Four bare transforms and eight passes over the padded volume: what one iteration cannot beat.
double floorMsPerIteration()
{
    static const double ms = [] {
        ensureFftwThreads();
        const int W = int(kW + 32), H = int(kH + 32), D = int(kZ + 32);
        const int64_t n = int64_t(W) * H * D, nc = int64_t(W / 2 + 1) * H * D;
        QVfftwf::Real a(n), b(n);
        QVfftwf::Complex c(nc);
        fftwf_plan r2c, c2r;
        {
            std::lock_guard<std::mutex> lock(fftwPlannerLock());
            fftwPlanThreadsLocked(0);
            r2c = fftwf_plan_dft_r2c_3d(D, H, W, a.data(), reinterpret_cast<fftwf_complex*>(c.data()), FFTW_ESTIMATE);
            c2r = fftwf_plan_dft_c2r_3d(D, H, W, reinterpret_cast<fftwf_complex*>(c.data()), b.data(), FFTW_ESTIMATE);
        }
        std::memset(a.data(), 0, size_t(n) * 4);
        const int reps = 3;
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r) {
            for (int k = 0; k < 2; ++k) {
                fftwf_execute(r2c);
                fftwf_execute(c2r);
            }
            // Eight passes: read two volumes, write one, as the element-wise steps do.
            for (int p = 0; p < 8; ++p) {
                float* x = a.data();
                const float* y = b.data();
                for (int64_t i = 0; i < n; ++i)
                    x[i] = x[i] * 0.5f + y[i];
            }
            benchmark::DoNotOptimize(a.data());
        }
        const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        {
            std::lock_guard<std::mutex> lock(fftwPlannerLock());
            fftwf_destroy_plan(r2c);
            fftwf_destroy_plan(c2r);
        }
        return total / reps;
    }();
    return ms;
}

void BM_MlDeconvolution512x512x20(benchmark::State& state)
{
    const std::vector<float> kernel = deconvGaussianKernel(2.0, 1.0);
    std::vector<float> out(block().size());
    double ms = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (padAndDeconvolve(block().data(), kW, kH, kZ, kernel, 32, 32, 32, kIterations, out.data()) != 0)
            state.SkipWithError("deconvolution failed");
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    const double perIteration = ms / double(state.iterations()) / kIterations;
    state.counters["ours_ms_per_iteration"] = perIteration;
    const double floor = floorMsPerIteration();
    state.counters["floor_ms_per_iteration"] = floor;
    if (floor > 0)
        state.counters["ratio_to_floor"] = perIteration / floor;
    const double numpy = numpyMsPerIteration();
    if (numpy > 0) {
        state.counters["numpy_ms_per_iteration"] = numpy;
        state.counters["ratio_to_numpy"] = perIteration / numpy;
    }
}

} // namespace

BENCHMARK(BM_MlDeconvolution512x512x20)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
