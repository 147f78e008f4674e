// Fit grids: one FCS unit of 200 lags with 3^7 start combinations (the multi-start bounded fit),
// and an FCCS point fitted from 5 x 5 start combinations with each of its three minimisers,
// against scipy.optimize.least_squares (trf, bounds) per start on the same curves
// (fitGridPeer.py, run once through /usr/bin/python3). Counters give milliseconds per start.
#include <benchmark/benchmark.h>

#include "fcs/Correlation.h"
#include "tests/fcs/fccsCurves.h"
#include "tests/support/pythonPeerTimes.h"

#include <chrono>
#include <cmath>
#include <map>
#include <string>

namespace {

const std::map<std::string, double>& peerTimes()
{
    static const std::map<std::string, double> t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/fitGridPeer.py");
    return t;
}

void peer(benchmark::State& state, const char* name)
{
    const auto it = peerTimes().find(name);
    if (it != peerTimes().end())
        state.counters["scipy_ms_per_start"] = it->second;
}

// Runs the fit once per iteration and reports the wall time per start combination.
template <class Fit>
void timedFits(benchmark::State& state, int starts, Fit fit)
{
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fit());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    if (state.iterations() > 0)
        state.counters["ms_per_start"] = seconds * 1000.0 / double(state.iterations()) / starts;
}

CorrelationParam baseSettings()
{
    CorrelationParam p;
    correlationParamSetDefaults(&p);
    p.fitTauFrom = 0;
    p.fitTauTo = 1e9;
    p.weighted = 0;
    p.rxy = 0.2;
    p.rz = 1.0;
    return p;
}

void fcsGrid(benchmark::State& state)
{
    peerTimes();
    qv::corr::FcsUnit u;
    u.fit.settings = baseSettings();
    for (auto& r : u.fit.settings.ranges)
        r.steps = 3;
    for (int i = 0; i < 200; ++i) {
        const double t = 1e-3 * std::pow(10.0, 6.0 * i / 199.0);
        const double x = t / 0.3;
        u.tau.push_back(t);
        u.g.push_back(0.05 / (1 + x) / std::sqrt(1 + x / 25) + 0.002 + 0.0005 * std::sin(i * 12.9898));
    }
    timedFits(state, 2187, [&] { return u.fitRange(); });
    peer(state, "least_squares_fcs");
}

void fccsGrid(benchmark::State& state)
{
    peerTimes();
    CorrelationParam p = baseSettings();
    p.fitGinf = 0;
    p.fccsModel = 1;
    p.fccsOption = int32_t(state.range(0));
    p.fccsFlag2 = 1;   // RrDivGg fitted: the second start dimension
    p.fccsValue1 = 0.1;
    p.ranges[1] = {0.1, 50.0, 5};
    p.ranges[6] = {3.0, 1.0, 5};
    qv::corr::FcsUnit green, red;
    qv::corr::FccsUnit cross;
    makeCrosstalkCurves(p, green, red, cross);
    timedFits(state, 25, [&] { return cross.fitRange(); });
    state.counters["fitted"] = cross.fit.fitted;
    peer(state, "least_squares_fccs");
}

} // namespace

BENCHMARK(fcsGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fccsGrid)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
