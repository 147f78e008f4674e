// The neuron model's operations that importing a tracing relies on: edge functions, merging one
// model into another, component numbers and the distance between two models.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"

#include <gtest/gtest.h>

#include <cmath>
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
