// The stimulus of one sweep: eight outputs of 1,000,000 samples at 0.1 ms (a 100-s sweep) built
// from their commands, which must fit the 0.1-s gap between auto-triggered sweeps. The peer is
// the same waveform written by a direct loop (what a hand-coded stimulus would cost), in the
// same binary on the same buffers.
#include <benchmark/benchmark.h>

#include "ephys/online/stimWaveform.h"

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kPoints = 1000000;
constexpr uint32_t kTenthMs = 10000;

// The stimulator's example commands and TTL pulse trains: formulas only where a lab would use
// them, constant levels elsewhere.
const char* const kEveryday[8] = {
    "0,30;.5*sin(.1m),120;0",
    "0,10;[[y*(n+1),2*(n+1);0,2*(n+1)],5],3",
    "0,20;m/20 - 2,60;0",
    "[0,50;1,10;0,40],1000",
    "[0,9;1,1],10000",
    "0,100;[1,0.5;0,99.5],1000",
    "[1,5;0,45],2000",
    "0,1000;1,50;0",
};

// The worst case: a formula evaluated at every sample of every output.
const char* const kFormulaEverywhere[8] = {
    "sin(m)", "0.5*sin(.1m)", "m/20-2", "cos(2*pi*m/100)", "exp(0-m/1000)", "sqrt(m)", "x*sin(m)+y", "fmod(m,10)/10",
};

void runCommands(benchmark::State& state, const char* const* commands)
{
    std::vector<int16_t> out(size_t(kPoints) * 8);
    for (auto _ : state) {
        for (int k = 0; k < 8; ++k) {
            const statusT st = makeStimWaveform(commands[k], out.data() + size_t(k) * kPoints, kPoints, kTenthMs, 0,
                                                "0.01", "0.12", "0", 1000.0);
            if (st != 0)
                state.SkipWithError("a command failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 8 * kPoints);
}

// The peer of the worst case: the eight formulas written out in C++.
void directFormulas(std::vector<int16_t>& out)
{
    auto code = [](double v) { return stimLevelCode(v, 1000.0); };
    const double x = 0.01, y = 0.12;
    for (int32_t i = 0; i < kPoints; ++i) {
        const double m = double(i) / 10.0;
        int16_t* o = out.data() + i;
        o[0 * size_t(kPoints)] = code(std::sin(m));
        o[1 * size_t(kPoints)] = code(0.5 * std::sin(0.1 * m));
        o[2 * size_t(kPoints)] = code(m / 20 - 2);
        o[3 * size_t(kPoints)] = code(std::cos(2 * M_PI * m / 100));
        o[4 * size_t(kPoints)] = code(std::exp(-m / 1000));
        o[5 * size_t(kPoints)] = code(std::sqrt(m));
        o[6 * size_t(kPoints)] = code(x * std::sin(m) + y);
        o[7 * size_t(kPoints)] = code(std::fmod(m, 10) / 10);
    }
}

void BM_StimEveryday(benchmark::State& state) { runCommands(state, kEveryday); }
void BM_StimFormulaEverywhere(benchmark::State& state) { runCommands(state, kFormulaEverywhere); }
void BM_PeerDirectFormulaEverywhere(benchmark::State& state)
{
    std::vector<int16_t> out(size_t(kPoints) * 8);
    for (auto _ : state) {
        directFormulas(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 8 * kPoints);
}

} // namespace

BENCHMARK(BM_StimEveryday)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StimFormulaEverywhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDirectFormulaEverywhere)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
