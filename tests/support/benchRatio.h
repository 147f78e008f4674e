#pragma once
// The counters of a benchmark that times ours against a peer in the same loop: the mean times
// in ms (ours under "ours_ms", the peer's under its own name) and "ratio" = ours / peer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

inline void setRatioCounters(benchmark::State& state, double oursSeconds, double peerSeconds, int64_t iterations,
                             const std::string& peerName)
{
    if (iterations <= 0)
        return;
    state.counters["ours_ms"] = oursSeconds / double(iterations) * 1e3;
    state.counters[peerName] = peerSeconds / double(iterations) * 1e3;
    state.counters["ratio"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
}
