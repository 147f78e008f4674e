// The neuron model's operations that importing a tracing relies on: edge functions, merging one
// model into another, component numbers and the distance between two models.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void read(NsModel* m, const std::string& text)
{
    ASSERT_EQ(ns_model_read_swc_buffer(m, nullptr, text.data(), text.size(), 0, nullptr), 0u);
}

std::vector<NsModelVertex*> modelVertexList(NsModel& m)
{
    std::vector<NsModelVertex*> v;
    for (auto& p : m.vertices)
        v.push_back(p.get());
    return v;
}

} // namespace

TEST(NsModelEdges, somaEdgesKeepSomaOnlyBetweenSomaVertices)
{
    NsModel m;
    // A two-point soma with a dendrite on its second point.
    read(&m, "1 1 0 0 0 1 -1\n2 1 1 0 0 1 1\n3 3 2 0 0 1 2\n");
    const auto v = modelVertexList(m);
    EXPECT_EQ(v[1]->edges.front().data.function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    EXPECT_EQ(v[2]->edges.front().data.function_type, uint32_t(NS_MODEL_FUNCTION_BASAL_DENDRITE));
    EXPECT_EQ(v[2]->edges.front().mirror->data.function_type, uint32_t(NS_MODEL_FUNCTION_BASAL_DENDRITE));
}

TEST(NsModelMerge, copiesVerticesEdgesAndOriginsAndLeavesTheSourceAlone)
{
    NsModel dst, src;
    read(&dst, "1 1 0 0 0 1 -1\n");
    read(&src, "1 3 10 0 0 1 -1\n2 3 11 0 0 2 1 4 2\n3 2 12 0 0 3 2\n");
    src.vertices.front()->file_num = 7;
    ASSERT_EQ(ns_model_merge(&dst, &src), 0u);
    EXPECT_EQ(src.vertices.size(), 3u);
    EXPECT_EQ(ns_model_num_edges(&src), 2u);
    ASSERT_EQ(dst.vertices.size(), 4u);
    EXPECT_EQ(ns_model_num_edges(&dst), 2u);
    ASSERT_EQ(dst.origins.size(), 2u);
    const auto v = modelVertexList(dst);
    // The copied origin is a soma origin again, owned by dst.
    EXPECT_EQ(dst.origins.back(), v[1]);
    EXPECT_EQ(v[1]->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    EXPECT_EQ(v[1]->file_num, 7u);
    for (NsModelVertex* x : v)
        EXPECT_EQ(x->owner, &dst);
    // Edges join the copies, with their data, and mirrors point back.
    const NsModelEdgeLink& e = v[2]->edges.front();
    EXPECT_EQ(e.dest, v[1]);
    EXPECT_EQ(e.data.section, 4u);
    EXPECT_EQ(e.mirror->src, v[1]);
    EXPECT_EQ(e.mirror->mirror, &e);
    EXPECT_EQ(v[3]->edges.front().dest, v[2]);
    EXPECT_EQ(v[3]->position[0], 12.0f);
    EXPECT_EQ(v[3]->radius, 3.0f);
    // A model is not merged into itself.
    EXPECT_EQ(ns_error_code(ns_model_merge(&dst, &dst)), uint32_t(NS_ERROR_INVAL));
}

TEST(NsModelComponents, numbersEachConnectedPiece)
{
    NsModel m;
    read(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 1 5 0 0 1 -1\n4 3 6 0 0 1 3\n5 3 7 0 0 1 3\n6 1 9 9 9 1 -1\n");
    EXPECT_EQ(ns_model_number_components(&m), 3u);
    const auto v = modelVertexList(m);
    const uint64_t expected[] = {0, 0, 1, 1, 1, 2};
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(v[i]->conn_comp, expected[i]) << i;
}

// Colours left by an earlier pass may name the list place of another vertex: an edge to a
// later vertex whose old colour is an earlier vertex's place must not join that earlier vertex.
// v0 - v4 and v3 - v5 are the edges; v4's old colour names v0's place, v5's names v1's.
TEST(NsModelComponents, oldColoursNamingEarlierPlacesJoinNothing)
{
    NsModel m;
    std::vector<NsModelVertex*> v;
    for (int i = 0; i < 6; ++i)
        v.push_back(ns_model_new_vertex(&m));
    ASSERT_EQ(ns_model_vertex_add_edge(v[0], v[4], nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_vertex_add_edge(v[3], v[5], nullptr, nullptr), 0u);
    const uint32_t oldColours[] = {7, 3, 0, 2, 0, 1};
    for (size_t i = 0; i < v.size(); ++i)
        v[i]->color = oldColours[i];
    EXPECT_EQ(ns_model_number_components_coloured(&m, 9, true), 4u);
    // Components in the order of their first vertex: {v0, v4}, {v1}, {v2}, {v3, v5}.
    const uint64_t expected[] = {0, 1, 2, 3, 0, 3};
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i]->conn_comp, expected[i]) << i;
        EXPECT_EQ(v[i]->color, 9u) << i;
    }
    for (NsModelVertex* u : v)
        for (const NsModelEdgeLink& e : u->edges)
            EXPECT_EQ(e.data.section, 0u);
}

// Random graphs with random old colours (loops and repeated edges among them): the numbers are
// those of a flood from each unnumbered vertex in list order, as the components are defined.
TEST(NsModelComponents, numbersAsAFloodInListOrderOnRandomGraphs)
{
    uint64_t state = 12345;
    auto next = [&state](uint64_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % bound;
    };
    for (int round = 0; round < 40; ++round) {
        NsModel m;
        const size_t n = 1 + next(60);
        std::vector<NsModelVertex*> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(ns_model_new_vertex(&m));
        const size_t edges = next(n + 5);
        for (size_t k = 0; k < edges; ++k)
            ASSERT_EQ(ns_model_vertex_add_edge(v[next(n)], v[next(n)], nullptr, nullptr), 0u);
        for (NsModelVertex* u : v)
            u->color = uint32_t(next(n + 3));
        // The flood, over the vertices' places in the list.
        std::vector<uint64_t> expected(n, ~uint64_t(0));
        uint64_t count = 0;
        for (size_t i = 0; i < n; ++i) {
            if (expected[i] != ~uint64_t(0))
                continue;
            std::vector<size_t> stack{i};
            expected[i] = count;
            while (!stack.empty()) {
                const size_t at = stack.back();
                stack.pop_back();
                for (const NsModelEdgeLink& e : v[at]->edges) {
                    const size_t to = size_t(std::find(v.begin(), v.end(), e.dest) - v.begin());
                    if (expected[to] == ~uint64_t(0)) {
                        expected[to] = count;
                        stack.push_back(to);
                    }
                }
            }
            ++count;
        }
        ASSERT_EQ(ns_model_number_components(&m), count) << round;
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(v[i]->conn_comp, expected[i]) << round << " " << i;
    }
}

TEST(NsModelError, meanDistanceToTheNearestVertexInThePlaneAndInSpace)
{
    NsModel a, b, empty;
    read(&a, "1 1 0 0 0 1 -1\n2 3 3 4 12 1 1\n");
    read(&b, "1 1 0 0 0 1 -1\n");
    // Vertex 2 lies 5 away in the plane and 13 in space; vertex 1 lies on b.
    EXPECT_DOUBLE_EQ(ns_model_mean_error_2d(&a, &b), 2.5);
    EXPECT_DOUBLE_EQ(ns_model_mean_error_3d(&a, &b), 6.5);
    EXPECT_EQ(ns_model_mean_error_2d(&a, &empty), 0.0);
    EXPECT_EQ(ns_model_mean_error_3d(&empty, &b), 0.0);
}

TEST(NsModel, clearEmptiesTheGraphButKeepsTheName)
{
    NsModel m;
    m.name = "raw";
    read(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n");
    ns_model_clear(&m);
    EXPECT_TRUE(m.vertices.empty());
    EXPECT_TRUE(m.origins.empty());
    EXPECT_EQ(m.name, "raw");
}
