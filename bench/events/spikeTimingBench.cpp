// The spike-timing correlogram of two Poisson trains (B - A within +-100 ms in 1-ms bins, no
// test) at 10^4, 10^5 and 10^6 spikes a train, against numpy's searchsorted windows and
// histogram over chunks of 50,000 spikes on the same trains, run by spikeTimingPeer.py. The
// counters give the pairs (within 1 s), ours and numpy's time in ms with their ratio, ns per
// spike-plus-pair (flat when the time grows with the spikes and the pairs), both counts inside
// the range and how the bins differ. Ours is the best of three runs, as the peer's is.
//
// The second benchmark puts the memory beside the time: the process's peak resident size while
// the correlogram is computed and its rise over the size before, for ours and for a plain peer in
// this binary (the trains copied and sorted, then for each spike of A a two-pointer window over B
// counting the differences into the bins), both the best of three runs; the third does the same
// with the 10^6 spikes a train spread over ten hours.
#include "events/spikeTiming.h"
#include "tests/support/pythonPeerTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kFrom = -0.1, kTo = 0.1, kBin = 0.001;

struct Trains {
    std::vector<double> a, b;
    double duration = 0;
};

// 10^4 and 10^5 spikes at 20 Hz; 10^6 spikes in an hour, or in `hours` when given.
Trains makeTrains(int64_t spikes, int hours)
{
    Trains t;
    t.duration = hours > 0 ? 3600.0 * hours : spikes >= 1000000 ? 3600.0 : double(spikes) / 20.0;
    std::mt19937_64 rng{uint64_t(spikes)};
    std::uniform_real_distribution<double> at(0, t.duration);
    for (std::vector<double>* v : {&t.a, &t.b}) {
        v->resize(size_t(spikes));
        for (double& x : *v)
            x = at(rng);
        std::sort(v->begin(), v->end());
    }
    return t;
}

const Trains& trains(int64_t spikes)
{
    static std::map<int64_t, Trains> made;
    auto it = made.find(spikes);
    if (it != made.end())
        return it->second;
    return made.emplace(spikes, makeTrains(spikes, 0)).first->second;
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
    heapT<float> counts;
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
        counts = u.correlogram.counts;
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
    // Bin by bin: the largest difference from numpy's count and the bins that differ. Both bin
    // the double differences against the same edges (numpy's linspace of the range), so the
    // counts agree exactly; only a difference within a few units in the last place of the spike
    // times below an edge, which ours counts on the edge (a sample grid's pairs lie there) and
    // numpy below it, could part them: about one pair in 10^8 of these random trains.
    double maxDiff = 0, differ = 0, compared = 0;
    for (int64_t i = 0; i < counts.count(); ++i) {
        const auto p = peers.find("numpy_bin_" + std::to_string(i));
        if (p == peers.end())
            continue;
        const double d = std::abs(double(counts.data()[i]) - p->second);
        maxDiff = std::max(maxDiff, d);
        differ += d > 0;
        ++compared;
    }
    state.counters["bins_compared"] = compared;
    state.counters["bins_differing"] = differ;
    state.counters["max_bin_diff_vs_numpy"] = maxDiff;
}

// A line of /proc/self/status in MB ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
double statusMb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::string(key).size();
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) {
            std::istringstream v(line.substr(n));
            double kb = 0;
            v >> kb;
            return kb / 1024.0;
        }
    return 0;
}

// Resets the peak resident size to the present one (Linux: "5" into clear_refs).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The plain peer: copies of the trains sorted, then the bins of B - A over [from, from + bins·w).
std::vector<float> twoPointerCorrelogram(const Trains& t, double from, double to, double width)
{
    const int64_t bins = int64_t((to - from) / width);
    std::vector<float> counts(size_t(std::max<int64_t>(bins, 0)), 0.0f);
    std::vector<double> a = t.a, b = t.b;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const double end = from + double(bins) * width;
    size_t lo = 0;
    for (const double x : a) {
        while (lo < b.size() && b[lo] - x < from)
            ++lo;
        for (size_t j = lo; j < b.size(); ++j) {
            const double d = b[j] - x;
            if (!(d < end))
                break;
            const int64_t k = int64_t(std::floor((d - from) / width));
            if (k >= 0 && k < bins)
                counts[size_t(k)] += 1.0f;
        }
    }
    return counts;
}

// The trains of ten hours are made for the run alone, so that the rows after it do not hold them.
void correlogramMemory(benchmark::State& state, int hours)
{
    const int64_t spikes = state.range(0);
    Trains own;
    if (hours > 0)
        own = makeTrains(spikes, hours);
    const Trains& t = hours > 0 ? own : trains(spikes);
    listT<double> a = asList(t.a), b = asList(t.b);
    double best = 1e300, peerBest = 1e300, peak = 0, rise = 0, peerPeak = 0, peerRise = 0;
    double inRange = 0, peerInRange = 0;
    int64_t pairs = 0;
    for (auto _ : state) {
        {
            SpikeTimingUnit u;
            u.set("bench", "a", "b", &a, &b, t.duration);
            const double range[2] = {kFrom, kTo};
            const double before = statusMb("VmRSS:");
            resetPeak();
            const auto t0 = std::chrono::steady_clock::now();
            u.calc(0, range, 0, kBin, 0);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            const double hwm = statusMb("VmHWM:");
            if (ms < best) {
                best = ms;
                peak = hwm;
                rise = hwm - before;
            }
            pairs = u.pairCount();
            inRange = 0;
            for (int64_t i = 0; i < u.correlogram.counts.count(); ++i)
                inRange += u.correlogram.counts.data()[i];
            benchmark::DoNotOptimize(u.correlogram.counts.data());
        }
        {
            const double before = statusMb("VmRSS:");
            resetPeak();
            const auto t0 = std::chrono::steady_clock::now();
            const std::vector<float> counts = twoPointerCorrelogram(t, kFrom, kTo, kBin);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            const double hwm = statusMb("VmHWM:");
            if (ms < peerBest) {
                peerBest = ms;
                peerPeak = hwm;
                peerRise = hwm - before;
            }
            peerInRange = 0;
            for (float c : counts)
                peerInRange += c;
            benchmark::DoNotOptimize(counts.data());
        }
    }
    state.counters["ours_ms"] = best;
    state.counters["two_pointer_ms"] = peerBest;
    state.counters["ratio"] = peerBest > 0 ? best / peerBest : 0;
    state.counters["peak_MB"] = peak;
    state.counters["rise_MB"] = rise;
    state.counters["two_pointer_peak_MB"] = peerPeak;
    state.counters["two_pointer_rise_MB"] = peerRise;
    state.counters["pairs"] = double(pairs);
    state.counters["in_range"] = inRange;
    state.counters["in_range_minus_two_pointer"] = inRange - peerInRange;
}

void BM_CorrelogramMemoryVsTwoPointer(benchmark::State& state) { correlogramMemory(state, 0); }
// The same spikes spread over ten hours: a memory that follows the spikes and the bins asked
// stays as it is, one that follows the recording's length grows tenfold.
void BM_CorrelogramMemoryTenHours(benchmark::State& state) { correlogramMemory(state, 10); }
// Registered first, so that it runs before the trains of an hour are made and kept for the rows
// after it: its peak holds its own trains and the computation's memory only.
BENCHMARK(BM_CorrelogramMemoryTenHours)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CorrelogramVsNumpy)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CorrelogramMemoryVsTwoPointer)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace


BENCHMARK_MAIN();
