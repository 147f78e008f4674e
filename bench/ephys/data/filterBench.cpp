// The digital filters of an A/D channel on a sweep of 1 Mi samples. The running median's peer,
// scipy.ndimage.median_filter on the same kind of trace, is timed by medianPeer.py beside this
// file (Python cannot run inside this binary).
#include <benchmark/benchmark.h>

#include "ephys/data/AdFilter.h"
#include "tests/ephys/data/codecBlocks.h"

#include <vector>

namespace {

void runFilter(benchmark::State& state, FilterRecord f)
{
    const int64_t n = state.range(0);
    const auto in = codecBlocks::noisySine(n, 3000, 200, 11);
    std::vector<int16_t> out(in.size());
    for (auto _ : state) {
        filterAdChannel(&f, in.data(), out.data(), n, 20000);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

FilterRecord filterOf(uint32_t mode, int32_t k, double order, double freqHz)
{
    FilterRecord f;
    f.mode = mode;
    f.k = k;
    f.param[0] = order;
    f.param[1] = freqHz;
    return f;
}

void BM_RunningMedian(benchmark::State& state) { runFilter(state, filterOf(7, int32_t(state.range(1)), 0, 0)); }
void BM_Butterworth(benchmark::State& state) { runFilter(state, filterOf(3, 0, 6, 1000)); }
void BM_FftLowPass(benchmark::State& state) { runFilter(state, filterOf(4, 0, 0, 1000)); }

} // namespace

BENCHMARK(BM_RunningMedian)->Args({1 << 20, 1001})->Args({1000000, 1001})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Butterworth)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftLowPass)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
