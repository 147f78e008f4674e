// The FRAP simulation (32 x 32 cells, 50 frames, nsub 64) against numpy's vectorised stencil of
// the same scheme, and the line compression of 500 frames of 512 x 512 uint16 (plain mean and
// mean of the 5 brightest of each column) against a plain read of the same frames in this
// binary and against numpy's mean and numpy.partition (bench/fitting/frapPeer.py, run once).
#include <benchmark/benchmark.h>

#include "fitting/frap/frapSimulation.h"
#include "fitting/frap/lineCompress.h"
#include "tests/support/pythonPeerTimes.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFrapW = 32, kFrapH = 32, kFrapFrames = 50, kLcFrames = 500, kLcSide = 512;

const std::vector<float>& frapCells()
{
    static const std::vector<float> cells = [] {
        std::vector<float> c(size_t(kFrapW * kFrapH * kFrapFrames));
        for (int64_t k = 0; k < kFrapFrames; ++k)
            for (int64_t y = 0; y < kFrapH; ++y)
                for (int64_t x = 0; x < kFrapW; ++x) {
                    const double f0 = 200 + 40 * std::sin(0.3 * double(x)) + 20 * std::cos(0.2 * double(y));
                    const double r2 = double((x - 16) * (x - 16) + (y - 16) * (y - 16));
                    const double depth = k == 0 ? 0 : 0.7 * std::exp(-r2 / (8 + 6 * double(k)));
                    c[size_t((k * kFrapH + y) * kFrapW + x)] = float(f0 * (1 - depth));
                }
        return c;
    }();
    return cells;
}

const std::vector<uint16_t>& lineStack()
{
    static const std::vector<uint16_t> stack = [] {
        std::vector<uint16_t> s(size_t(kLcFrames * kLcSide * kLcSide));
        std::mt19937 rng(1);
        for (uint16_t& v : s)
            v = uint16_t(rng() & 4095);
        return s;
    }();
    return stack;
}

const std::map<std::string, double>& peerTimes()
{
    static const std::map<std::string, double> times = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/frapPeer.py");
    return times;
}

void reportPeer(benchmark::State& state, double oursMs, const char* peer)
{
    const auto it = peerTimes().find(peer);
    if (it == peerTimes().end() || !(it->second > 0))
        return;
    state.counters["peer_ms"] = it->second;
    state.counters["ratio"] = oursMs / it->second;
}

template <class F>
double timedMs(benchmark::State& state, F&& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() > 0 ? ms / double(state.iterations()) : 0;
}

void BM_FrapSimulationNsub64(benchmark::State& state)
{
    peerTimes();
    FrapWork work;
    work.resize(kFrapW, kFrapH);
    const FrapFrames in{frapCells().data(), kFrapW, kFrapH, kFrapFrames};
    const double ms = timedMs(state, [&] { benchmark::DoNotOptimize(simulateFrap(0.01, 1, 40, in, nullptr, 64, work)); });
    state.counters["ours_ms"] = ms;
    reportPeer(state, ms, "frap_numpy");
}

void BM_PlainReadOfTheFrames(benchmark::State& state)
{
    const std::vector<uint16_t>& s = lineStack();
    std::vector<uint32_t> sums(kLcSide);
    const double ms = timedMs(state, [&] {
        // Every pixel read once, added per column as the compression does.
        for (int64_t k = 0; k < kLcFrames; ++k) {
            std::fill(sums.begin(), sums.end(), 0u);
            const uint16_t* f = s.data() + k * kLcSide * kLcSide;
            for (int64_t y = 0; y < kLcSide; ++y)
                for (int64_t x = 0; x < kLcSide; ++x)
                    sums[size_t(x)] += f[y * kLcSide + x];
            benchmark::DoNotOptimize(sums.data());
        }
    });
    state.counters["ours_ms"] = ms;
}

void lineBench(benchmark::State& state, bool highest, const char* peer)
{
    peerTimes();
    const std::vector<uint16_t>& s = lineStack();
    std::vector<uint16_t> line(kLcSide);
    const double ms = timedMs(state, [&] {
        for (int64_t k = 0; k < kLcFrames; ++k) {
            compressRectToLine<uint16_t>(false, s.data() + k * kLcSide * kLcSide, line.data(), 0, 0, kLcSide, 0, kLcSide,
                                         kLcSide, highest, false, !highest, false, 0, nullptr, 5);
            benchmark::DoNotOptimize(line.data());
        }
    });
    state.counters["ours_ms"] = ms;
    reportPeer(state, ms, peer);
}

void BM_LineCompressMean(benchmark::State& state) { lineBench(state, false, "line_mean_numpy"); }
void BM_LineCompressHighest5(benchmark::State& state) { lineBench(state, true, "line_highest5_numpy"); }

} // namespace

BENCHMARK(BM_FrapSimulationNsub64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadOfTheFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineCompressMean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineCompressHighest5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
