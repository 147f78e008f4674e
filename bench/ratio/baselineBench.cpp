// Per-pixel baselines of an off-line ratio sequence: 512 x 512 pixels over 200 frames with the
// reference frames 0-49 and 150-199, fitted as a line and a square (against one vectorised
// numpy.polyfit over all pixels) and as an exponential (256 pixels, against scipy's curve_fit),
// on 1 and 8 workers; and the per-pixel correction of one frame (against numpy), run by
// bench/ratio/baselinePeer.py once, and of the whole sequence (against numpy taken in turn with
// it, bench/ratio/correctionPeer.py).
#include <benchmark/benchmark.h>

#include "ratio/HighImageBaseline.h"
#include "tests/support/benchRatio.h"
#include "tests/support/pythonPeerTimes.h"
#include "tests/support/pythonSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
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

// The correction of the whole sequence as correctBaseline1stLast applies it after the per-pixel
// fit (the first frame gives the reference values, every later frame is multiplied by ref / F(t)),
// against numpy doing the same frame by frame in place on the same frames and fits, the peer
// kept running beside this benchmark on the same core and the two taken in turn. Each iteration
// corrects a fresh copy of the 200 frames (200 MB, far beyond the caches) on each side, the copy
// made untimed on both and the side that goes first changing every iteration; medians. (The
// correction of one frame that stays in the caches, 0.06 ms, was timed at whatever speed the other
// cores' memory traffic left, and the peer in another process at another moment.) numpy's result
// is compared with ours pixel by pixel.
void BM_SequenceCorrectionVsNumpy(benchmark::State& state)
{
    const BaselineStack& s = stack();
    PixelFitChannel fit;
    fitBaselinePerPixel(s.planes, s.ref, s.times, kPixels, 4, 8, nullptr, &fit);
    std::vector<float> work(s.data.size()), ref(static_cast<size_t>(kPixels));
    auto correct = [&] {
        for (int64_t f = 0; f < kFrames; ++f)
            applyBaselinePerPixel(s.times[size_t(f)], kPixels, work.data() + f * kPixels, false, fit, ref.data(), 4,
                                  true, f == 0, 1);
    };
    std::copy(s.data.begin(), s.data.end(), work.begin());
    correct();
    // The peer's input: the times, a and b, the frames, and ours corrected.
    PeerInputFile input;
    input.append(s.times.data(), s.times.size() * sizeof(double));
    input.append(fit.a.data(), fit.a.size() * sizeof(float));
    input.append(fit.b.data(), fit.b.size() * sizeof(float));
    input.append(s.data.data(), s.data.size() * sizeof(float));
    input.append(work.data(), work.size() * sizeof(float));
    const bool written = input.ok();
    std::vector<double> ours, peers;
    double maxRelDiff = std::numeric_limits<double>::quiet_NaN();
    {
        PythonSession peer(std::string(QV_BENCH_DIR) + "/correctionPeer.py",
                           {input.path(), std::to_string(kPixels), std::to_string(kFrames)});
        timeInTurnWithPeer(
            state, peer, written, [&] { std::copy(s.data.begin(), s.data.end(), work.begin()); }, correct, ours,
            peers);
        if (written)
            maxRelDiff = peer.ask("check");
    }
    setMedianRatioCounters(state, ours, peers, "peer_ms");
    if (maxRelDiff >= 0)
        state.counters["max_rel_diff_vs_numpy"] = maxRelDiff;
    state.counters["pixels_unfitted"] = double(std::count(fit.valid.begin(), fit.valid.end(), uint8_t(0)));
}

} // namespace

BENCHMARK(BM_LineBaselinePerPixel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareBaselinePerPixel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpBaseline256Pixels)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectionPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceCorrectionVsNumpy)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
