// The sectioning and the tree building against their former implementation (formerSectioning.h),
// field by field: every SWC sample, a large tree stored breadth-first, and small graphs with
// cycles, soma clusters, self-loops, several origins and components without one.
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "tests/lib/QvNeuron/ns/src/model/formerSectioning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using BuildModel = std::function<void(NsModel*)>;

std::unordered_map<const NsModelVertex*, size_t> sectioningIndexOf(const NsModel& m)
{
    std::unordered_map<const NsModelVertex*, size_t> index;
    for (const auto& v : m.vertices)
        index.emplace(v.get(), index.size());
    return index;
}

void expectSameSectioning(const NsModel& a, const NsModel& b)
{
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    EXPECT_EQ(a.sectioning_type, b.sectioning_type);
    EXPECT_EQ(a.flags, b.flags);
    const auto ia = sectioningIndexOf(a), ib = sectioningIndexOf(b);
    auto va = a.vertices.begin();
    auto vb = b.vertices.begin();
    for (size_t k = 0; k < a.vertices.size(); ++k, ++va, ++vb) {
        SCOPED_TRACE("vertex " + std::to_string(k));
        ASSERT_EQ((*va)->color, (*vb)->color);
        ASSERT_EQ((*va)->conn_comp, (*vb)->conn_comp);
        ASSERT_EQ((*va)->edges.size(), (*vb)->edges.size());
        auto ea = (*va)->edges.begin();
        auto eb = (*vb)->edges.begin();
        for (; ea != (*va)->edges.end(); ++ea, ++eb) {
            ASSERT_EQ(ia.at(ea->dest), ib.at(eb->dest));
            ASSERT_EQ(ea->data.section, eb->data.section);
            ASSERT_EQ(ea->data.function_type, eb->data.function_type);
        }
    }
    ASSERT_EQ(a.trees.size(), b.trees.size());
    auto ta = a.trees.begin();
    auto tb = b.trees.begin();
    for (; ta != a.trees.end(); ++ta, ++tb) {
        SCOPED_TRACE("tree " + std::to_string(ta->number));
        EXPECT_EQ(ta->conn_comp, tb->conn_comp);
        EXPECT_EQ(ta->number, tb->number);
        EXPECT_EQ(ta->index, tb->index);
        EXPECT_EQ(ta->index_within_function, tb->index_within_function);
        EXPECT_EQ(ta->function, tb->function);
        EXPECT_EQ(ia.at(ta->soma_vertex), ib.at(tb->soma_vertex));
        EXPECT_EQ(ia.at(ta->first_vertex), ib.at(tb->first_vertex));
        EXPECT_EQ(ta->done, tb->done);
    }
}

// Two copies of one model, the library's pass on one and the former on the other.
void compareSectioning(const BuildModel& build)
{
    for (uint32_t type : {uint32_t(NS_MODEL_SECTIONING_DEPTH_FIRST), uint32_t(NS_MODEL_SECTIONING_BREADTH_FIRST),
                          uint32_t(NS_MODEL_SECTIONING_NONE)}) {
        SCOPED_TRACE("sectioning " + std::to_string(type));
        NsModel now, former;
        build(&now);
        build(&former);
        ASSERT_EQ(ns_model_section(&now, type, nullptr), former_sectioning::formerSection(&former, type));
        expectSameSectioning(now, former);
    }
    NsModel now, former;
    build(&now);
    build(&former);
    ASSERT_EQ(ns_model_create_trees(&now), former_sectioning::formerCreateTrees(&former));
    expectSameSectioning(now, former);
}

// Vertices with the given functions, then edges between them (indices), origins and the sections
// the edges carry beforehand.
struct Graph {
    std::vector<uint32_t> functions;
    std::vector<std::pair<int, int>> edges;
    std::vector<int> origins;
};

void buildGraph(const Graph& g, NsModel* m)
{
    std::vector<NsModelVertex*> v;
    for (uint32_t f : g.functions) {
        v.push_back(ns_model_new_vertex(m));
        v.back()->function_type = f;
        v.back()->position[0] = float(v.size());
    }
    uint64_t section = 7;
    for (const auto& [a, b] : g.edges) {
        NsModelEdgeLink* forward = nullptr;
        NsModelEdgeLink* backward = nullptr;
        ASSERT_EQ(ns_model_vertex_add_edge(v[size_t(a)], v[size_t(b)], &forward, &backward), 0);
        forward->data.section = backward->data.section = section++;
    }
    for (int o : g.origins)
        ASSERT_EQ(ns_model_add_origin(m, v[size_t(o)]), 0);
    for (size_t i = 0; i < v.size(); ++i)
        v[i]->function_type = g.functions[i];
    ns_model_edges_function_from_vertices(m);
}

} // namespace

TEST(SectioningFormerPath, everySampleFileSectionsAsBefore)
{
    const std::filesystem::path samples = std::filesystem::path(QV_SAMPLES_DIR) / "swc";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        if (entry.path().extension() != ".swc")
            continue;
        const std::string name = entry.path().string();
        SCOPED_TRACE(name);
        NsModel probe;
        if (ns_model_read_swc(&probe, nullptr, name.c_str(), 0, nullptr) != 0)
            continue;
        ++files;
        compareSectioning([&name](NsModel* m) { ASSERT_EQ(ns_model_read_swc(m, nullptr, name.c_str(), 0, nullptr), 0); });
    }
    EXPECT_GT(files, 0);
}

// A binary tree stored breadth-first (parent (i - 1) / 2), the walks' worst order, with
// seeded functions so that some trees are mixed; the soma is a cluster of three.
TEST(SectioningFormerPath, aLargeTreeWithMixedBranchesSectionsAsBefore)
{
    Graph g;
    std::mt19937 random(43);
    const int n = 30001;
    g.functions = {NS_MODEL_FUNCTION_SOMA, NS_MODEL_FUNCTION_SOMA, NS_MODEL_FUNCTION_SOMA};
    g.edges = {{1, 0}, {2, 0}};
    for (int i = 3; i < n; ++i) {
        const uint32_t pick = random() % 50;
        g.functions.push_back(pick == 0 ? NS_MODEL_FUNCTION_AXON
                              : pick == 1 ? NS_MODEL_FUNCTION_UNKNOWN
                                          : (i % 3 == 0 ? NS_MODEL_FUNCTION_BASAL_DENDRITE : NS_MODEL_FUNCTION_APICAL_DENDRITE));
        g.edges.emplace_back(i, i < 9 ? i % 3 : (i - 3) / 2);
    }
    g.origins = {0};
    compareSectioning([&g](NsModel* m) { buildGraph(g, m); });
}

TEST(SectioningFormerPath, smallGraphsSectionAsBefore)
{
    constexpr uint32_t S = NS_MODEL_FUNCTION_SOMA, B = NS_MODEL_FUNCTION_BASAL_DENDRITE,
                       A = NS_MODEL_FUNCTION_APICAL_DENDRITE, X = NS_MODEL_FUNCTION_AXON, U = NS_MODEL_FUNCTION_UNKNOWN;
    const std::vector<std::pair<const char*, Graph>> cases = {
        {"a path", {{S, B, B, B}, {{1, 0}, {2, 1}, {3, 2}}, {0}}},
        {"a cycle beyond the stem", {{S, B, B, B, B}, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {4, 1}}, {0}}},
        {"a cycle through the soma", {{S, B, B, B}, {{1, 0}, {2, 1}, {3, 2}, {3, 0}}, {0}}},
        {"a soma cluster with a loop", {{S, S, S, A, B, X}, {{1, 0}, {2, 1}, {2, 0}, {3, 2}, {4, 1}, {5, 0}}, {0}}},
        {"a self-loop on the origin", {{S, B, B}, {{0, 0}, {1, 0}, {2, 1}}, {0}}},
        {"a doubled edge", {{S, B, B}, {{1, 0}, {1, 0}, {2, 1}}, {0}}},
        {"two origins and a stray component", {{S, B, B, S, X, U, U}, {{1, 0}, {2, 1}, {4, 3}, {6, 5}}, {0, 3}}},
        {"two origins in one component", {{S, B, B, S}, {{1, 0}, {2, 1}, {3, 2}}, {0, 3}}},
        {"a mixed branch point", {{S, B, B, A, B, U}, {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 4}}, {0}}},
        {"an origin alone", {{S, B, B}, {{2, 1}}, {0}}},
        {"an origin that is not a soma", {{B, B, S, B}, {{1, 0}, {2, 1}, {3, 2}}, {0}}},
        {"no origin", {{B, B, B}, {{1, 0}, {2, 1}}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The graph by a plain reference: clang before 16 cannot capture a structured binding.
        const auto& g = c.second;
        compareSectioning([&g](NsModel* m) { buildGraph(g, m); });
    }
}
