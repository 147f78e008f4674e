// Event detection over 10^7 points with four sets (moving-average baseline, absolute, hysteresis
// and noise-scaled thresholds) against a plain pass that reads every point once through the same
// trace interface: the ratio says how far detection is from reading the data.
#include "events/eventDetect.h"
#include "events/eventDetectRun.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int64_t kPoints = 10000000;

struct BenchTrace final : EventDetectTrace {
    std::vector<float> v;
    bool isDataReady() const override { return !v.empty(); }
    int64_t dataLength() const override { return int64_t(v.size()); }
    double valueAt(int64_t i) const override { return double(v[size_t(i)]); }
    double intervalMs() const override { return 0.1; }
};

const BenchTrace& trace()
{
    static const BenchTrace t = [] {
        BenchTrace b;
        b.v.resize(size_t(kPoints));
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0, 0.3f);
        for (int64_t i = 0; i < kPoints; ++i) {
            const int64_t k = i % 2000;
            const float event = k < 30 ? 4.0f * std::exp(-float(k) / 10.0f) : 0.0f;
            b.v[size_t(i)] = 0.5f * std::sin(float(i) * 1e-5f) + event + noise(rng);
        }
        return b;
    }();
    return t;
}

void setUp(EventDetect& d)
{
    d.baseline.baselineMethod = 1;
    d.baseline.baselineLimitMsec = 50;
    const float thresholds[4] = {2.0f, 1.5f, 3.0f, -2.0f};
    for (int s = 0; s < 4; ++s) {
        EventDetectSet& set = d.sets[s];
        set.usesw = true;
        set.detectThresReal = thresholds[s];
        set.leastNecessaryMsec = 0.5f;
        set.permissibleGapMsec = 0.2f;
        set.trigHysteresis = s == 1;
        set.trigNoise = s == 2;
    }
}

void BM_EventDetection4Sets(benchmark::State& state)
{
    const BenchTrace& t = trace();
    int64_t events = 0, set1 = 0;
    for (auto _ : state) {
        EventDetect d;
        setUp(d);
        // A run as the program makes it: the sets prepared (least length and gap in points),
        // one part walked, the short events dropped at the end. Without the preparation the
        // sets keep a gap and least length of 0 points and every dip in an event's tail splits it.
        for (EventDetectSet& s : d.sets)
            eventDetectSetPrepare(s, t.intervalMs());
        eventDetectPrepareRun(d, t.intervalMs(), kPoints);
        eventDetectBeginParts(d);
        d.detectRange(t, 0, kPoints - 1);
        eventDetectFinishRun(d, t, true);
        events = 0;
        for (const EventDetectSet& s : d.sets)
            events += s.events.count();
        set1 = d.sets[0].events.count();
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = double(events);
    state.counters["events_set1"] = double(set1);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_EventDetection4Sets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainPassOverTheTrace(benchmark::State& state)
{
    const BenchTrace& t = trace();
    const EventDetectTrace& any = t;
    for (auto _ : state) {
        double sum = 0;
        for (int64_t i = 0; i < kPoints; ++i)
            sum += any.valueAt(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainPassOverTheTrace)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
