// Camera analyses of whole frames and of scanning-FCS batches: the flat-field correction and the
// value range of 2048 x 2048 16-bit frames against OpenCV doing the same work (for the correction,
// the one cv::divide a user of OpenCV would write), and the lag
// correlator on one 0.2 s batch of a scanning-FCS run (its time against the 0.2 s it may take)
// beside the plain single-threaded products of the same samples.
#include <benchmark/benchmark.h>

#include "tests/support/benchRatio.h"

#include "acquisition/backgroundCorrection.h"
#include "image/core/frameMinMax.h"
#include "fcs/lagCorrelator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kSide = 2048;

std::vector<uint16_t> frameOf(unsigned seed, int lo)
{
    std::vector<uint16_t> f(size_t(kSide) * kSide);
    uint32_t x = seed;
    for (auto& v : f) {
        x = x * 1664525u + 1013904223u;
        v = uint16_t(lo + (x >> 22));
    }
    return f;
}

void BM_FlatField(benchmark::State& state)
{
    const std::vector<uint16_t> raw = frameOf(1, 100), bg = frameOf(2, 900);
    std::vector<uint16_t> img(raw.size());
    const BackgroundPlane plane{bg.data(), kSide, kSide};
    for (auto _ : state) {
        state.PauseTiming();
        img = raw;
        state.ResumeTiming();
        flatFieldRegion(2, img.data(), plane, rectT<int>(0, 0, kSide, kSide), 1200.4, nullptr);
        benchmark::DoNotOptimize(img.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(raw.size()) * 2);
}

void BM_ValueRange(benchmark::State& state)
{
    const std::vector<uint16_t> f = frameOf(3, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(planeMinMax(2, f.data(), kSide, kSide, 0, 0, false));
    state.SetBytesProcessed(state.iterations() * int64_t(f.size()) * 2);
}

#ifdef QV_HAVE_OPENCV
// OpenCV as a user of it corrects a frame: one cv::divide of the frame by the background with the
// mean as its scale, into a 16-bit frame made once. OpenCV rounds the quotient to the nearest
// integer where ours truncates it, so the two differ by at most one grey level: the counters give
// the largest difference from ours and the share of pixels that differ.
void BM_FlatFieldOpenCV(benchmark::State& state)
{
    std::vector<uint16_t> raw = frameOf(1, 100), bgv = frameOf(2, 900);
    const cv::Mat in(kSide, kSide, CV_16U, raw.data()), bg(kSide, kSide, CV_16U, bgv.data());
    cv::Mat out(kSide, kSide, CV_16U);
    // One thread, as the correction runs on its caller's thread.
    cv::setNumThreads(1);
    for (auto _ : state) {
        cv::divide(in, bg, out, 1200.0);
        benchmark::DoNotOptimize(out.data);
    }
    std::vector<uint16_t> ours = raw;
    flatFieldRegion(2, ours.data(), BackgroundPlane{bgv.data(), kSide, kSide}, rectT<int>(0, 0, kSide, kSide), 1200.4,
                    nullptr);
    int maxDiff = 0;
    int64_t differ = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int d = std::abs(int(ours[i]) - int(out.at<uint16_t>(int(i / kSide), int(i % kSide))));
        maxDiff = std::max(maxDiff, d);
        differ += d != 0;
    }
    state.counters["max_diff_vs_ours"] = maxDiff;
    state.counters["differing_share"] = double(differ) / double(ours.size());
    state.SetBytesProcessed(state.iterations() * int64_t(raw.size()) * 2);
}
BENCHMARK(BM_FlatFieldOpenCV)->Unit(benchmark::kMillisecond);

// The same two in turn in every iteration (the side that goes first changing from one iteration
// to the next), medians of each: in benchmarks of their own their ratio moved from 0.70 to 0.90
// between two runs of the table. Ours corrects a fresh copy of the frame made with the clock
// stopped; "max_diff_vs_ours" as above, from the last iteration's two frames.
void BM_FlatFieldInTurnWithOpenCV(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    std::vector<uint16_t> raw = frameOf(1, 100), bgv = frameOf(2, 900);
    std::vector<uint16_t> img(raw.size());
    const BackgroundPlane plane{bgv.data(), kSide, kSide};
    const cv::Mat in(kSide, kSide, CV_16U, raw.data()), bg(kSide, kSide, CV_16U, bgv.data());
    cv::Mat out(kSide, kSide, CV_16U);
    cv::setNumThreads(1);
    std::vector<double> ours, peer;
    int64_t round = 0;
    auto runOurs = [&] {
        img = raw;
        const auto t0 = Clock::now();
        flatFieldRegion(2, img.data(), plane, rectT<int>(0, 0, kSide, kSide), 1200.4, nullptr);
        benchmark::DoNotOptimize(img.data());
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    auto runPeer = [&] {
        const auto t0 = Clock::now();
        cv::divide(in, bg, out, 1200.0);
        benchmark::DoNotOptimize(out.data);
        peer.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    for (auto _ : state)
        inTurn(round++, runOurs, runPeer);
    setMedianRatioCounters(state, ours, peer, "opencv_ms");
    int maxDiff = 0;
    for (size_t i = 0; i < img.size(); ++i)
        maxDiff = std::max(maxDiff, std::abs(int(img[i]) - int(out.at<uint16_t>(int(i / kSide), int(i % kSide)))));
    state.counters["max_diff_vs_ours"] = maxDiff;
}
BENCHMARK(BM_FlatFieldInTurnWithOpenCV)->Unit(benchmark::kMillisecond)->Iterations(1001)->UseRealTime();

void BM_ValueRangeOpenCV(benchmark::State& state)
{
    std::vector<uint16_t> f = frameOf(3, 0);
    const cv::Mat m(kSide, kSide, CV_16U, f.data());
    cv::setNumThreads(1);
    for (auto _ : state) {
        double lo = 0, hi = 0;
        cv::minMaxLoc(m, &lo, &hi);
        benchmark::DoNotOptimize(lo + hi);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.size()) * 2);
}
BENCHMARK(BM_ValueRangeOpenCV)->Unit(benchmark::kMillisecond);
#endif

// One 0.2 s batch at 10,000 samples/s of 16 points with 2 channels, 64 direct lags, pairs on.
constexpr int kPoints = 16, kChannels = 2, kBatch = 2000, kLags = 64;

std::vector<int32_t> benchLags()
{
    std::vector<int32_t> lags;
    for (int i = 0, l = 1; i < kLags; ++i, l += 1 + i / 8)
        lags.push_back(l);
    return lags;
}

void BM_LagCorrelatorBatch(benchmark::State& state)
{
    const std::vector<int32_t> lags = benchLags();
    const int64_t history = lags.back();
    std::vector<uint16_t> samples(size_t((history + kBatch) * kPoints * kChannels));
    uint32_t x = 9;
    for (auto& v : samples) {
        x = x * 1664525u + 1013904223u;
        v = uint16_t(x >> 20);
    }
    qv::scanfcs::LagCorrelation corr;
    corr.points.resize(kPoints);
    for (auto& p : corr.points) {
        p.channelUnits.resize(kChannels);
        for (auto& u : p.channelUnits)
            u.setup(0, lags);
        p.crossUnit.setup(0, lags);
    }
    corr.pairUnits.resize(size_t(kPoints * (kPoints - 1) / 2 * kChannels * 2));
    for (auto& u : corr.pairUnits)
        u.setup(0, lags);
    const int64_t ss = kPoints * kChannels;
    // Warm-up batch: the units then read back into earlier samples as in a run.
    qv::scanfcs::correlatePointsAndPairs<uint16_t>(corr, samples.data(), history, ss, kPoints, 1);
    for (auto _ : state)
        qv::scanfcs::correlatePointsAndPairs<uint16_t>(corr, samples.data() + history * ss, kBatch, ss, kPoints, 1);
    state.counters["units"] = double(corr.pairUnits.size() + kPoints * (kChannels + 1));
    state.counters["batch_s"] = 0.2;
}

// The arithmetic floor: the same products, sums and lags in one plain loop on one thread.
void BM_LagProductsPlain(benchmark::State& state)
{
    const std::vector<int32_t> lags = benchLags();
    const int64_t history = lags.back();
    std::vector<double> a(size_t(history + kBatch)), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = double((i * 7919) % 4096);
        b[i] = double((i * 104729) % 4096);
    }
    const int units = kPoints * (kPoints - 1) / 2 * kChannels * 2 + kPoints * (kChannels + 1);
    for (auto _ : state) {
        double total = 0;
        for (int u = 0; u < units; ++u)
            for (int32_t L : lags) {
                double sab = 0, sa = 0, sb = 0;
                for (int64_t t = history; t < history + kBatch; ++t) {
                    sab += a[size_t(t - L)] * b[size_t(t)];
                    sa += a[size_t(t - L)];
                    sb += b[size_t(t)];
                }
                total += sab / (sa * sb);
            }
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(BM_FlatField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LagCorrelatorBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LagProductsPlain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
