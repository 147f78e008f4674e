// The on-line window's live correlation: a sweep of 10^6 int16 samples x 2 channels at 1 us,
// interleaved or channel after channel, longest lag a tenth of the sweep (100 ms), fed in one
// part, 20 and 200 parts as the sweep arrives: the estimators on their lag grid (about a hundred
// lags per decade) against the camera's lag correlator on its sparser grid (eight lags per
// doubling), which the window used before, in this binary on the same samples. Both give the
// two autocorrelations and the cross-correlation.
#include <benchmark/benchmark.h>

#include "fcs/CorrelationScanningFCS.h"
#include "fcs/lagCorrelator.h"

#include <random>
#include <vector>

namespace {

constexpr int64_t kLiveSteps = 1000000;
constexpr double kLiveDtMs = 0.001;
constexpr double kLiveMaxLagMs = 100.0;

const std::vector<int16_t>& liveSweep()
{
    static const std::vector<int16_t> s = [] {
        std::vector<int16_t> v(size_t(2 * kLiveSteps));
        std::mt19937 rng(99);
        std::poisson_distribution<int> common(3.0), own(2.0);
        for (int64_t t = 0; t < kLiveSteps; ++t) {
            const int c = common(rng);
            v[size_t(2 * t)] = int16_t(c + own(rng));
            v[size_t(2 * t + 1)] = int16_t(c + own(rng));
        }
        return v;
    }();
    return s;
}

// Every lag up to 16, then eight per doubling of the spacing.
std::vector<int32_t> sparseLags(int64_t maxLag)
{
    std::vector<int32_t> lags;
    int64_t step = 1, lag = 1;
    while (lag <= maxLag) {
        lags.push_back(int32_t(lag));
        if (lag >= 16 && (lags.size() - 16) % 8 == 0)
            step *= 2;
        lag += step;
    }
    return lags;
}

// The same samples channel after channel, as the sweep itself holds them.
const std::vector<int16_t>& planarSweep()
{
    static const std::vector<int16_t> s = [] {
        std::vector<int16_t> v(size_t(2 * kLiveSteps));
        for (int64_t t = 0; t < kLiveSteps; ++t) {
            v[size_t(t)] = liveSweep()[size_t(2 * t)];
            v[size_t(kLiveSteps + t)] = liveSweep()[size_t(2 * t + 1)];
        }
        return v;
    }();
    return s;
}

void liveEstimators(benchmark::State& state)
{
    const int64_t parts = state.range(0);
    const bool planar = state.range(1) != 0;
    const int16_t* s = planar ? planarSweep().data() : liveSweep().data();
    size_t lags = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qv::CorrelationScanningFCS c;
        c.setUpCorrelationUnits(1, 2, nullptr, 0, nullptr, false, kLiveDtMs, kLiveMaxLagMs);
        state.ResumeTiming();
        const int64_t per = kLiveSteps / parts;
        for (int64_t k = 0; k < parts; ++k)
            if (planar)
                c.binLineScan(s + k * per, per, 1, kLiveSteps, 1, false);
            else
                c.binLineScan(s + 2 * k * per, per, 2, 1, 1, false);
        benchmark::DoNotOptimize(c.points[0]->cross.g.data());
        lags = c.points[0]->units[0]->intervals.size();
    }
    state.counters["lags"] = double(lags);
}

void formerLagCorrelator(benchmark::State& state)
{
    const int64_t parts = state.range(0);
    const int16_t* s = liveSweep().data();
    const std::vector<int32_t> lags = sparseLags(int64_t(kLiveMaxLagMs / kLiveDtMs));
    for (auto _ : state) {
        state.PauseTiming();
        qv::scanfcs::LagPoint p;
        p.channelUnits.resize(2);
        for (auto& u : p.channelUnits)
            u.setup(0, lags);
        p.crossUnit.setup(0, lags);
        state.ResumeTiming();
        const int64_t per = kLiveSteps / parts;
        for (int64_t k = 0; k < parts; ++k)
            qv::scanfcs::correlatePoint<int16_t>(p, s + 2 * k * per, per, 2, 1);
        benchmark::DoNotOptimize(p.crossUnit.corrValues.data());
    }
    state.counters["lags"] = double(lags.size());
}

} // namespace

BENCHMARK(liveEstimators)->ArgsProduct({{1, 20, 200}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(formerLagCorrelator)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
