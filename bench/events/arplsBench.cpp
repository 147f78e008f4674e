// The arPLS baseline of a 10^6-point trace over 10 iterations (the sparsity pattern analysed
// once, the system refactorised each iteration) against the same iterations solved with
// scipy.sparse.linalg.spsolve, timed once by arplsPeer.py on the same trace; the counters give
// ours and the peer's time in ms and the ratio ours / peer.
#include "events/eventBaselineSmooth.h"
#include "core/arrayT.h"
#include "tests/support/pythonPeerTimes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kPoints = 1000000;
constexpr int kIterations = 10;
constexpr double kLambda = 1e6;

const std::vector<float>& benchTrace()
{
    static const std::vector<float> v = [] {
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0, 0.2);
        std::vector<float> t(static_cast<size_t>(kPoints));
        for (int64_t i = 0; i < kPoints; ++i) {
            const double drift = 2.0 * std::sin(double(i) * 1e-5);
            const double event = (i % 5000) < 40 ? 3.0 : 0.0;
            t[size_t(i)] = float(drift + event + noise(rng));
        }
        return t;
    }();
    return v;
}

const std::map<std::string, double>& peerTimes()
{
    static const std::map<std::string, double> times = [] {
        const std::vector<float>& v = benchTrace();
        return pythonPeerTimesOnData(std::string(QV_BENCH_DIR) + "/arplsPeer.py", v.data(), v.size() * sizeof(float),
                                     "1e6 " + std::to_string(kIterations));
    }();
    return times;
}

void BM_ArplsVsSpsolve(benchmark::State& state)
{
    peerTimes();
    double total = 0;
    for (auto _ : state) {
        std::vector<float> work = benchTrace();
        arrayT<float> view(work.data(), int64_t(work.size()));
        const auto t = std::chrono::steady_clock::now();
        // A ratio limit of 0 runs every iteration, as the peer does.
        baselineArpls(view, kIterations, 0, kLambda, 0.0);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        benchmark::DoNotOptimize(work.data());
    }
    reportPeerRatio(state, total / double(state.iterations()), peerTimes(), "spsolve_ms");
}
BENCHMARK(BM_ArplsVsSpsolve)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
