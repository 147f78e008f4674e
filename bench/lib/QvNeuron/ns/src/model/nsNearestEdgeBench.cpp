// The nearest edge of 1,000,000 query points among the 100,000 edges of a branching random walk,
// through the model's edge octree, against scipy's cKDTree over the edges' sample points
// (nsNearestEdgePeer.py, run once through /usr/bin/python3). A sample of the answers is checked
// against a scan of every edge.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"
#include "tests/support/pythonPeerTimes.h"

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kEdgeCount = 100000;
constexpr int kQueryCount = 1000000;

double kdtreeMs()
{
    const auto t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/nsNearestEdgePeer.py",
                                   std::to_string(kEdgeCount) + " " + std::to_string(kQueryCount));
    const auto it = t.find("ckdtree");
    return it == t.end() ? 0.0 : it->second;
}

void BM_NsNearestEdge(benchmark::State& state)
{
    NsModel m;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> step(-1.0f, 1.0f);
    std::vector<NsModelVertex*> v;
    v.push_back(ns_model_new_vertex(&m));
    v[0]->radius = 0.5f;
    for (int i = 1; i <= kEdgeCount; ++i) {
        // A parent among the last few vertices: a long branching walk, not a dense ball.
        NsModelVertex* p = v[v.size() - 1 - size_t(gen() % std::min<size_t>(8, v.size()))];
        NsModelVertex* c = ns_model_new_vertex(&m);
        c->position[0] = p->position[0] + step(gen);
        c->position[1] = p->position[1] + step(gen);
        c->position[2] = p->position[2] + step(gen);
        c->radius = 0.5f;
        ns_model_vertex_add_edge(c, p, nullptr, nullptr);
        v.push_back(c);
    }
    NsSettings settings;
    ns_settings_init(&settings);
    const NsVector3f one = {1, 1, 1};
    ns_voxel_info_construct(&settings.voxel_info, &one);
    settings.spine.max_voxel_distance = 1.5f;
    std::vector<NsSpine> queries(256);
    double oursMs = 0;
    uint64_t found = 0, checked = 0, agreed = 0;
    for (auto _ : state) {
        NsSpines* sp = m.spines;
        sp->edge_margin = settings.spine.max_voxel_distance;
        sp->voxel_size = settings.voxel_info.size;
        const auto start = std::chrono::steady_clock::now();
        ns_model_build_edge_octree(&m, 32, 5, 32, ns_spines_octree_edge_test, nullptr, 3.0, 4.0);
        NsVector leaves;
        ns_vector_construct(&leaves, 0, nullptr);
        std::mt19937 q(5);
        for (int i = 0; i < kQueryCount; ++i) {
            NsModelVertex* near = v[size_t(q() % v.size())];
            NsSpine s;
            s.position = {near->position[0] + step(q), near->position[1] + step(q), near->position[2] + step(q)};
            const NsModelVertex* end = nullptr;
            const NsModelEdgeLink* edge = nullptr;
            ns_model_spines_find_edge(sp, &s, &leaves, &end, &edge, nullptr);
            found += edge ? 1 : 0;
            if (i % 4000 == 0 && edge) {
                // A scan of every edge gives the same distance.
                float best = 3.4e38f, mine = ns_spine_edge_dts(sp, &s.position, edge, nullptr, nullptr, nullptr, nullptr, nullptr);
                for (const auto& x : m.vertices)
                    for (const NsModelEdgeLink& e : x->edges)
                        best = std::min(best, ns_spine_edge_dts(sp, &s.position, &e, nullptr, nullptr, nullptr, nullptr, nullptr));
                ++checked;
                agreed += mine <= best + 1e-5f ? 1 : 0;
            }
        }
        ns_vector_destruct(&leaves);
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ours_ms"] = oursMs / double(state.iterations());
    state.counters["found"] = double(found) / double(state.iterations());
    state.counters["agreed"] = checked ? double(agreed) / double(checked) : 0;
    const double peerMs = kdtreeMs();
    if (peerMs > 0) {
        state.counters["peer_ms"] = peerMs;
        state.counters["ratio"] = oursMs / double(state.iterations()) / peerMs;
    }
}
BENCHMARK(BM_NsNearestEdge)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
