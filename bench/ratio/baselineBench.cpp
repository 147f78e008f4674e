// Per-pixel baselines of an off-line ratio sequence: 512 x 512 pixels over 200 frames with the
// reference frames 0-49 and 150-199, fitted as a line and a square (against one vectorised
// numpy.polyfit over all pixels) and as an exponential (256 pixels, against scipy's curve_fit),
// on 1 and 8 workers; and the per-pixel correction of one frame (against numpy), run by
// bench/ratio/baselinePeer.py once.
#include <benchmark/benchmark.h>

#include "ratio/HighImageBaseline.h"
#include "tests/support/pythonPeerTimes.h"

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kPixels = 512 * 512, kFrames = 200;

struct BaselineStack {
    std::vector<float> data;
    std::vector<const float*> planes;
    std::vector<double> times;
    std::vector<int64_t> ref;
    BaselineStack() : data(size_t(kPixels * kFrames)), times(size_t(kFrames))
    {
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> u(0, 1);
        for (int64_t f = 0; f < kFrames; ++f)
            times[size_t(f)] = 0.1 * double(f);
        for (int64_t p = 0; p < kPixels; ++p) {
            const double a = 100 + 50 * u(rng), b = 80 * u(rng), c = -0.05 - 0.2 * u(rng);
            for (int64_t f = 0; f < kFrames; ++f)
                data[size_t(f * kPixels + p)] = float(a + b * std::exp(c * times[size_t(f)]));
        }
        for (int64_t f = 0; f < kFrames; ++f)
            planes.push_back(data.data() + f * kPixels);
        for (int64_t f = 0; f < 50; ++f)
            ref.push_back(f);
        for (int64_t f = 150; f < 200; ++f)
            ref.push_back(f);
    }
};

const BaselineStack& stack()
{
    static const BaselineStack s;
    return s;
}

const std::map<std::string, double>& peerTimes()
{
    static const std::map<std::string, double> times = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/baselinePeer.py");
    return times;
}

void reportPeer(benchmark::State& state, double oursMs, const char* peer)
{
    const auto it = peerTimes().find(peer);
    state.counters["ours_ms"] = oursMs;
    if (it == peerTimes().end() || !(it->second > 0))
        return;
    state.counters["peer_ms"] = it->second;
    state.counters["ratio"] = oursMs / it->second;
}

void fitBench(benchmark::State& state, int model, int64_t pixels, const char* peer)
{
    peerTimes();
    const BaselineStack& s = stack();
    const int workers = int(state.range(0));
    PixelFitChannel fit;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(fitBaselinePerPixel(s.planes, s.ref, s.times, pixels, model, workers, nullptr, &fit));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    reportPeer(state, ms, peer);
}

void BM_LineBaselinePerPixel(benchmark::State& state) { fitBench(state, 4, kPixels, "polyfit_line"); }
void BM_SquareBaselinePerPixel(benchmark::State& state) { fitBench(state, 5, kPixels, "polyfit_square"); }
void BM_ExpBaseline256Pixels(benchmark::State& state) { fitBench(state, 6, 256, "curve_fit_exp_256"); }

void BM_CorrectionPass(benchmark::State& state)
{
    peerTimes();
    const BaselineStack& s = stack();
    PixelFitChannel fit;
    fitBaselinePerPixel(s.planes, s.ref, s.times, kPixels, 4, 8, nullptr, &fit);
    std::vector<float> frame(s.data.begin(), s.data.begin() + kPixels);
    std::vector<float> ref(static_cast<size_t>(kPixels));
    applyBaselinePerPixel(0, kPixels, frame.data(), false, fit, ref.data(), 4, true, true, 1);
    const int workers = int(state.range(0));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        applyBaselinePerPixel(3.0, kPixels, frame.data(), false, fit, ref.data(), 4, true, false, workers);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    // Bytes moved: the frame read and written, ref, valid, a and b read.
    state.counters["GB_per_s"] = double(kPixels) * (4 + 4 + 4 + 1 + 4 + 4) / (ms * 1e6);
    reportPeer(state, ms, "correct_pass");
}

} // namespace

BENCHMARK(BM_LineBaselinePerPixel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareBaselinePerPixel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpBaseline256Pixels)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectionPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
