// One vertical span per pixel column of a 1,000,000-sample sweep (a noisy sine) in a frame
// 2,000 points wide: the A/D record's sweep path (what the A/D window strokes), the line plot's
// column accumulator fed the same samples point by point, point by point through a feed (one at
// a time, or written straight into its arrays, with that loop alone beside it), from two
// coordinate arrays in one call and as samples in one bulk call, and, as the peer, a plain copy
// of the samples (the array path also against a copy of its two arrays). The bulk call and
// the copy also run on 10,000,000 samples. Bytes per second count the bytes read on each side:
// 16-bit samples, or 16 bytes a point for the arrays. The point-by-point feed and the copy are
// also taken in turn over sweeps that come from memory (BM_LinePlotColumnsAgainstCopy).
#include <benchmark/benchmark.h>

#include "ephys/data/AdConv.h"
#include "plot/LinePlot.h"
#include "tests/support/benchRatio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int64_t kSamples = 1000000;
constexpr double kWidth = 2000.0;

std::vector<int16_t> noisySine(int64_t n)
{
    std::vector<int16_t> v(static_cast<size_t>(n));
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-200, 200);
    for (int64_t i = 0; i < n; ++i)
        v[size_t(i)] = int16_t(std::lround(3000.0 * std::sin(double(i) * 2e-4)) + noise(rng));
    return v;
}

// A one-channel record holding the sweep, shown whole.
struct Sweep {
    AdConv rec;
    Sweep()
    {
        rec.setChannelNum(1);
        rec.setSampleCount(kSamples);
        rec.samples.setShape(kSamples, 1);
        const std::vector<int16_t> v = noisySine(kSamples);
        std::memcpy(rec.samples.at(0, 0), v.data(), v.size() * 2);
        rec.databuf_valid = true;
        rec.setDisplayRange(0, double(kSamples) * rec.intervalSec());
        rec.channels[0].scaleMode = 0;
        rec.channels[0].dispmin = -4000;
        rec.channels[0].dispmax = 4000;
    }
};

void BM_SweepPath(benchmark::State& state)
{
    Sweep s;
    const SweepFrame frame{0, kWidth, 400, 0};
    SweepPath path;
    path.reserve(8000);
    for (auto _ : state) {
        path.clear();
        if (!s.rec.sweepPath(0, frame, &path))
            return state.SkipWithError("nothing drawn");
        benchmark::DoNotOptimize(path.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
    state.counters["points"] = double(path.size());
}

void BM_LinePlotColumns(benchmark::State& state)
{
    const std::vector<int16_t> v = noisySine(kSamples);
    const double dx = kWidth / double(kSamples);
    for (auto _ : state) {
        LinePlot plot;
        for (int64_t i = 0; i < kSamples; ++i)
            plot.add(vec2<double>(double(i) * dx, 200.0 - double(v[size_t(i)]) * 0.05));
        benchmark::DoNotOptimize(plot.units.count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
}

// The points of BM_LinePlotColumns made one at a time, as the plots' own loops make them, and
// handed on in pieces.
void BM_LinePlotFed(benchmark::State& state)
{
    const std::vector<int16_t> v = noisySine(kSamples);
    const double dx = kWidth / double(kSamples);
    for (auto _ : state) {
        LinePlot plot;
        {
            LinePlotFeed feed(plot);
            for (int64_t i = 0; i < kSamples; ++i)
                feed.add(double(i) * dx, 200.0 - double(v[size_t(i)]) * 0.05);
        }
        benchmark::DoNotOptimize(plot.units.count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
}

// The same points written by the caller's loop straight into the feed's arrays, a piece at a
// time, as the plots' loops that make plain points do.
void BM_LinePlotFedRoom(benchmark::State& state)
{
    const std::vector<int16_t> v = noisySine(kSamples);
    const double dx = kWidth / double(kSamples);
    for (auto _ : state) {
        LinePlot plot;
        {
            LinePlotFeed feed(plot);
            for (int64_t i = 0; i < kSamples;) {
                const LinePlotFeed::Room r = feed.room();
                const int m = int(std::min<int64_t>(r.count, kSamples - i));
                // i + k as the sum of two doubles: the same integer, on lanes.
                const int16_t* s = v.data() + i;
                const double at = double(i);
                for (int k = 0; k < m; ++k) {
                    r.x[k] = (at + double(k)) * dx;
                    r.y[k] = 200.0 - double(s[k]) * 0.05;
                }
                feed.took(m);
                i += m;
            }
        }
        benchmark::DoNotOptimize(plot.units.count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
}

// The caller's own part of BM_LinePlotFedRoom: the same loop writing the same pieces into two
// arrays of the feed's size, handed to nobody. The difference to BM_LinePlotFedRoom is the time of
// the columns on pieces that stay in the first-level cache.
void BM_PointPieceFill(benchmark::State& state)
{
    const std::vector<int16_t> v = noisySine(kSamples);
    const double dx = kWidth / double(kSamples);
    constexpr int kPiece = 1024;
    std::vector<double> x(kPiece), y(kPiece);
    for (auto _ : state) {
        for (int64_t i = 0; i < kSamples;) {
            const int m = int(std::min<int64_t>(kPiece, kSamples - i));
            const int16_t* s = v.data() + i;
            const double at = double(i);
            double* px = x.data();
            double* py = y.data();
            for (int k = 0; k < m; ++k) {
                px[k] = (at + double(k)) * dx;
                py[k] = 200.0 - double(s[k]) * 0.05;
            }
            benchmark::DoNotOptimize(px);
            benchmark::DoNotOptimize(py);
            benchmark::ClobberMemory();
            i += m;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
}

// The points of BM_LinePlotColumns as a caller holding them in arrays passes them, in one call.
struct PointArrays {
    std::vector<double> x, y;
    explicit PointArrays(int64_t n)
    {
        const std::vector<int16_t> v = noisySine(n);
        const double dx = kWidth / double(n);
        for (int64_t i = 0; i < n; ++i) {
            x.push_back(double(i) * dx);
            y.push_back(200.0 - double(v[size_t(i)]) * 0.05);
        }
    }
};

void BM_LinePlotPoints(benchmark::State& state)
{
    const PointArrays p(kSamples);
    for (auto _ : state) {
        LinePlot plot;
        plot.addPoints(p.x.data(), p.y.data(), kSamples);
        benchmark::DoNotOptimize(plot.units.count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 16);
}

// The floor of the array path: reading both coordinate arrays once and writing them elsewhere.
void BM_PointArrayCopy(benchmark::State& state)
{
    const PointArrays p(kSamples);
    std::vector<double> x(p.x.size()), y(p.y.size());
    for (auto _ : state) {
        std::memcpy(x.data(), p.x.data(), x.size() * 8);
        std::memcpy(y.data(), p.y.data(), y.size() * 8);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 16);
}

// The same columns from the samples in one min/max pass per column, in parallel chunks.
void BM_LinePlotSamples(benchmark::State& state)
{
    const int64_t n = state.range(0);
    const std::vector<int16_t> v = noisySine(n);
    const double dx = kWidth / double(n);
    for (auto _ : state) {
        LinePlot plot;
        plot.addSamples(v.data(), n, 0.0, dx, 200.0, -0.05);
        benchmark::DoNotOptimize(plot.units.count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 2);
}

// The peer: reading the samples once and writing them elsewhere.
void BM_MemoryCopy(benchmark::State& state)
{
    const int64_t n = state.range(0);
    const std::vector<int16_t> v = noisySine(n);
    std::vector<int16_t> out(v.size());
    for (auto _ : state) {
        std::memcpy(out.data(), v.data(), v.size() * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 2);
}

// BM_LinePlotColumns against BM_MemoryCopy taken in turn in one loop, so that both run beside
// the same work on the machine's other cores, over 64 copies of the sweep (128 MB, four times
// the processor's last cache), each fed or copied once a pass: every sweep comes from memory on
// both sides, as a recording's does. A 2 MB sweep that stays in the caches is copied at a speed
// that followed whatever else the machine ran (54 to 72 us between two runs of the table, while
// the feed stayed at 3.0 ms). Each iteration is a pass of each, every sweep timed alone, the pass
// that goes first changing every iteration; medians. Every plot is checked to hold as many
// columns as the first, every copy against its sweep.
void BM_LinePlotColumnsAgainstCopy(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kSweeps = 64;
    const std::vector<int16_t> v = noisySine(kSamples);
    const std::vector<std::vector<int16_t>> sweeps(kSweeps, v);
    std::vector<int16_t> out(v.size());
    const double dx = kWidth / double(kSamples);
    std::vector<double> feeds, copies;
    int64_t columns = -1, plotsDiffering = 0, copiesDiffering = 0;
    auto feedPass = [&] {
        for (const std::vector<int16_t>& w : sweeps) {
            const auto t0 = Clock::now();
            LinePlot plot;
            for (int64_t i = 0; i < kSamples; ++i)
                plot.add(vec2<double>(double(i) * dx, 200.0 - double(w[size_t(i)]) * 0.05));
            benchmark::DoNotOptimize(plot.units.count());
            feeds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            if (columns < 0)
                columns = plot.units.count();
            plotsDiffering += plot.units.count() != columns;
        }
    };
    auto copyPass = [&] {
        for (const std::vector<int16_t>& w : sweeps) {
            const auto t0 = Clock::now();
            std::memcpy(out.data(), w.data(), w.size() * 2);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
            copies.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            copiesDiffering += std::memcmp(out.data(), w.data(), w.size() * 2) != 0;
        }
    };
    int64_t round = 0;
    for (auto _ : state)
        inTurn(round++, feedPass, copyPass);
    setMedianRatioCounters(state, feeds, copies, "copy_ms");
    state.counters["plots_differing"] = double(plotsDiffering);
    state.counters["copies_differing"] = double(copiesDiffering);
}

} // namespace

BENCHMARK(BM_SweepPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePlotColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePlotFed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePlotFedRoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointPieceFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePlotPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointArrayCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePlotSamples)->Arg(kSamples)->Arg(10 * kSamples)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryCopy)->Arg(kSamples)->Arg(10 * kSamples)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinePlotColumnsAgainstCopy)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
