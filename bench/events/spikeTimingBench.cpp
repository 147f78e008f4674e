// The spike-timing correlogram of two Poisson trains (B - A within +-100 ms in 1-ms bins, no
// test) at 10^4, 10^5 and 10^6 spikes a train, against numpy's searchsorted windows and
// histogram on the same trains, timed once by spikeTimingPeer.py. The counters give the pairs
// kept (within 1 s), ours and numpy's time in ms with their ratio, ns per spike-plus-pair (flat
// when the time grows with the spikes and the pairs) and both counts inside the range. Ours is the
// best of three runs, as the peer's is.
#include "events/spikeTiming.h"
#include "tests/support/pythonPeerTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kFrom = -0.1, kTo = 0.1, kBin = 0.001;

struct Trains {
    std::vector<double> a, b;
    double duration = 0;
};

// 10^4 and 10^5 spikes at 20 Hz; 10^6 spikes in an hour.
const Trains& trains(int64_t spikes)
{
    static std::map<int64_t, Trains> made;
    auto it = made.find(spikes);
    if (it != made.end())
        return it->second;
    Trains t;
    t.duration = spikes >= 1000000 ? 3600.0 : double(spikes) / 20.0;
    std::mt19937_64 rng{uint64_t(spikes)};
    std::uniform_real_distribution<double> at(0, t.duration);
    for (std::vector<double>* v : {&t.a, &t.b}) {
        v->resize(size_t(spikes));
        for (double& x : *v)
            x = at(rng);
        std::sort(v->begin(), v->end());
    }
    return made.emplace(spikes, std::move(t)).first->second;
}

const std::map<std::string, double>& peerTimes(int64_t spikes)
{
    static std::map<int64_t, std::map<std::string, double>> cache;
    auto it = cache.find(spikes);
    if (it != cache.end())
        return it->second;
    const Trains& t = trains(spikes);
    std::vector<double> raw;
    raw.reserve(1 + t.a.size() + t.b.size());
    raw.push_back(double(t.a.size()));
    raw.insert(raw.end(), t.a.begin(), t.a.end());
    raw.insert(raw.end(), t.b.begin(), t.b.end());
    const std::string args = std::to_string(kFrom) + " " + std::to_string(kTo) + " " + std::to_string(kBin);
    return cache
        .emplace(spikes, pythonPeerTimesOnData(std::string(QV_BENCH_DIR) + "/spikeTimingPeer.py", raw.data(),
                                               raw.size() * sizeof(double), args))
        .first->second;
}

listT<double> asList(const std::vector<double>& v)
{
    listT<double> l(int64_t(v.size()), 1000);
    l.resize(int64_t(v.size()));
    std::copy(v.begin(), v.end(), l.data());
    return l;
}

void BM_CorrelogramVsNumpy(benchmark::State& state)
{
    const int64_t spikes = state.range(0);
    const Trains& t = trains(spikes);
    const auto& peers = peerTimes(spikes);
    listT<double> a = asList(t.a), b = asList(t.b);
    double best = 1e300;
    int64_t pairs = 0;
    double inRange = 0;
    for (auto _ : state) {
        SpikeTimingUnit u;
        u.set("bench", "a", "b", &a, &b, t.duration);
        const double range[2] = {kFrom, kTo};
        const auto t0 = std::chrono::steady_clock::now();
        u.calc(0, range, 0, kBin, 0);
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        pairs = u.pairCount();
        inRange = 0;
        for (int64_t i = 0; i < u.correlogram.counts.count(); ++i)
            inRange += u.correlogram.counts.data()[i];
        benchmark::DoNotOptimize(u.correlogram.counts.data());
    }
    const double ms = best;
    reportPeerRatio(state, ms, peers, "numpy_ms");
    state.counters["pairs"] = double(pairs);
    state.counters["ns_per_spike_and_pair"] = ms * 1e6 / double(2 * spikes + pairs);
    state.counters["in_range"] = double(inRange);
    const auto c = peers.find("numpy_in_range");
    if (c != peers.end()) {
        state.counters["numpy_in_range"] = c->second;
        state.counters["in_range_minus_numpy"] = double(inRange) - c->second;
    }
}
BENCHMARK(BM_CorrelogramVsNumpy)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace


BENCHMARK_MAIN();
