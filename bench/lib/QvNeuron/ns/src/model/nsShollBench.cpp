// The Sholl analysis of a 100,000-edge tree with 1,000 shells, against a numpy transcription of
// the shells-by-edges loop on the same tree (nsShollPeer.py, run once through /usr/bin/python3).
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/model/nsshollanalysis.h"
#include "tests/support/pythonPeerTimes.h"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kShollVertices = 100001;
constexpr int kShollShells = 1000;

double numpyShollMs()
{
    const auto t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/nsShollPeer.py",
                                   std::to_string(kShollVertices) + " " + std::to_string(kShollShells));
    const auto it = t.find("sholl");
    return it == t.end() ? 0.0 : it->second;
}

void BM_NsSholl(benchmark::State& state)
{
    NsModel m;
    std::vector<NsModelVertex*> v(kShollVertices);
    float far = 0;
    for (int i = 0; i < kShollVertices; ++i) {
        v[i] = ns_model_new_vertex(&m);
        const double rad = 500.0 * i / kShollVertices;
        v[i]->position[0] = float(rad * std::cos(0.37 * i));
        v[i]->position[1] = float(rad * std::sin(0.37 * i));
        v[i]->position[2] = float(i % 17);
        v[i]->radius = 0.5f + float(i % 5) * 0.1f;
        if (i > 0)
            ns_model_vertex_add_edge(v[i], v[(i - 1) / 2], nullptr, nullptr);
        far = std::max(far, std::sqrt(v[i]->position[0] * v[i]->position[0] + v[i]->position[1] * v[i]->position[1] +
                                      (v[i]->position[2]) * (v[i]->position[2])) +
                                v[i]->radius);
    }
    ns_model_add_origin(&m, v[0]);
    NsShollAnalysis sholl;
    double oursMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ns_sholl_analysis_run(&sholl, &m, nullptr, 0, far, far / kShollShells);
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(sholl.annuli.data());
    }
    state.counters["ours_ms"] = oursMs / double(state.iterations());
    state.counters["shells"] = double(sholl.annuli.size());
    const double peerMs = numpyShollMs();
    if (peerMs > 0) {
        state.counters["peer_ms"] = peerMs;
        state.counters["ratio"] = oursMs / double(state.iterations()) / peerMs;
    }
}
BENCHMARK(BM_NsSholl)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
