#pragma once
// The counters of a benchmark that times ours against a peer in the same loop: the mean times
// in ms (ours under "ours_ms", the peer's under its own name) and "ratio" = ours / peer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline void setRatioCounters(benchmark::State& state, double oursSeconds, double peerSeconds, int64_t iterations,
                             const std::string& peerName)
{
    if (iterations <= 0)
        return;
    state.counters["ours_ms"] = oursSeconds / double(iterations) * 1e3;
    state.counters[peerName] = peerSeconds / double(iterations) * 1e3;
    state.counters["ratio"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
}

// The middle of a benchmark's per-iteration times (seconds), in ms; 0 when there is none.
inline double medianMs(std::vector<double> seconds)
{
    if (seconds.empty())
        return 0;
    const auto mid = seconds.begin() + std::ptrdiff_t(seconds.size() / 2);
    std::nth_element(seconds.begin(), mid, seconds.end());
    return *mid * 1e3;
}

// The same counters from the times of every iteration, ours and the peer's taken in turn in one
// loop: their medians, so that a moment the machine's other work slowed one iteration down moves
// neither side. The peer's two are left out when it gave no time.
inline void setMedianRatioCounters(benchmark::State& state, const std::vector<double>& oursSeconds,
                                   const std::vector<double>& peerSeconds, const std::string& peerName)
{
    const double ours = medianMs(oursSeconds), peer = medianMs(peerSeconds);
    if (ours > 0)
        state.counters["ours_ms"] = ours;
    if (ours > 0 && peer > 0) {
        state.counters[peerName] = peer;
        state.counters["ratio"] = ours / peer;
    }
}

// One iteration of two sides timed in turn: the side that goes first changes from one iteration
// (`round`) to the next, so that neither always runs in the wake of the other.
template <class First, class Second>
void inTurn(int64_t round, First first, Second second)
{
    if (round % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

// Every iteration of `state` runs `setUp` untimed and then `ours`, timed, in turn with the time a
// peer kept running beside the benchmark answers to "run" (in ms; `peerReady` false leaves it
// unasked): the seconds of each side go to `oursSeconds` and `peerSeconds`, for
// setMedianRatioCounters.
template <class Peer, class SetUp, class Ours>
void timeInTurnWithPeer(benchmark::State& state, Peer& peer, bool peerReady, SetUp setUp, Ours ours,
                        std::vector<double>& oursSeconds, std::vector<double>& peerSeconds)
{
    using Clock = std::chrono::steady_clock;
    auto runOurs = [&] {
        setUp();
        const auto t0 = Clock::now();
        ours();
        oursSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    auto runPeer = [&] {
        const double ms = peerReady ? peer.ask("run") : 0.0;
        if (ms > 0)
            peerSeconds.push_back(ms / 1e3);
    };
    int64_t round = 0;
    for (auto _ : state)
        inTurn(round++, runOurs, runPeer);
}
