// The model passes on small trees worked out by hand: components, trees, branch orders, sections,
// label runs, section lengths, soma distances, the distance between models and the join.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<NsModelVertex*> passFixture(NsModel* m, const std::string& swc)
{
    EXPECT_EQ(ns_model_read_swc_buffer(m, nullptr, swc.data(), swc.size(), 0, nullptr), 0u);
    std::vector<NsModelVertex*> v;
    for (auto& p : m->vertices)
        v.push_back(p.get());
    return v;
}

NsModelEdgeLink* edgeOf(const std::vector<NsModelVertex*>& v, int a, int b) { return ns_model_vertex_find_edge(v[a - 1], v[b - 1]); }

// Soma 1, a stem 1-2-3 forking at 3 into 3-4-5 (forking again at 5 into 7 and 8) and the leaf 6.
const char* const kTwoForks = "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n4 3 3 1 0 1 3\n5 3 4 1 0 1 4\n"
                              "6 3 3 -1 0 1 3\n7 3 5 2 0 1 5\n8 3 5 0 0 1 5\n";

std::vector<uint64_t> sectionsOf(const std::vector<NsModelVertex*>& v)
{
    const int pairs[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 7}, {5, 8}, {3, 6}};
    std::vector<uint64_t> s;
    for (const auto& p : pairs) {
        NsModelEdgeLink* e = edgeOf(v, p[0], p[1]);
        EXPECT_EQ(e->data.section, e->mirror->data.section);
        s.push_back(e->data.section);
    }
    return s;
}

std::vector<uint16_t> ordersOf(const std::vector<NsModelVertex*>& v)
{
    const int pairs[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 7}, {5, 8}, {3, 6}};
    std::vector<uint16_t> s;
    for (const auto& p : pairs)
        s.push_back(edgeOf(v, p[0], p[1])->data.order);
    return s;
}

bool marked(NsModelEdgeLink* e, uint64_t flag) { return (e->data.flags & flag) && (e->mirror->data.flags & flag); }

} // namespace

TEST(NsModelPassesSections, depthFirstAndBreadthFirstNumbering)
{
    NsModel m;
    const auto v = passFixture(&m, kTwoForks);
    ASSERT_EQ(ns_model_section(&m, NS_MODEL_SECTIONING_DEPTH_FIRST, nullptr), 0u);
    EXPECT_EQ(sectionsOf(v), (std::vector<uint64_t>{1, 1, 2, 2, 3, 4, 5}));
    ASSERT_EQ(ns_model_section(&m, NS_MODEL_SECTIONING_BREADTH_FIRST, nullptr), 0u);
    EXPECT_EQ(sectionsOf(v), (std::vector<uint64_t>{1, 1, 2, 2, 4, 5, 3}));
    EXPECT_EQ(m.sectioning_type, uint32_t(NS_MODEL_SECTIONING_BREADTH_FIRST));
    EXPECT_EQ(ns_model_max_section(&m), 5u);
    ASSERT_EQ(ns_model_calc_section_lengths(&m), 0u);
    EXPECT_FLOAT_EQ(ns_model_section_length(&m, 1), 2.0f);
    EXPECT_FLOAT_EQ(ns_model_section_length(&m, 2), std::sqrt(2.0f) + 1.0f);
    EXPECT_EQ(ns_model_section_length(&m, 6), 0.0f);
    // Type 0 clears the labels without building trees.
    m.trees.clear();
    m.flags = NS_MODEL_FLAG_SECTION_CENTERS;
    ASSERT_EQ(ns_model_section(&m, NS_MODEL_SECTIONING_NONE, nullptr), 0u);
    EXPECT_EQ(sectionsOf(v), (std::vector<uint64_t>(7, 0)));
    EXPECT_TRUE(m.trees.empty());
    EXPECT_EQ(m.flags, 0);
    EXPECT_STREQ(ns_model_section_type_to_string(2), "breadth-first");
}

TEST(NsModelPassesOrders, centrifugalGrowsAtForksAndCentripetalFromTheTips)
{
    NsModel m;
    const auto v = passFixture(&m, kTwoForks);
    ASSERT_EQ(ns_model_label_edges(&m, NS_MODEL_EDGE_LABELING_CENTRIFUGAL), 0u);
    EXPECT_EQ(ordersOf(v), (std::vector<uint16_t>{1, 1, 2, 2, 3, 3, 2}));
    ASSERT_EQ(ns_model_label_edges(&m, NS_MODEL_EDGE_LABELING_CENTRIPETAL), 0u);
    // Two tips meet at 5 (order 2 above); a tip (1) meets that 2 at 3, which stays 2.
    EXPECT_EQ(ordersOf(v), (std::vector<uint16_t>{2, 2, 2, 2, 1, 1, 1}));
    ASSERT_EQ(ns_model_label_edges(&m, NS_MODEL_EDGE_LABELING_NONE), 0u);
    EXPECT_EQ(ordersOf(v), (std::vector<uint16_t>(7, 0)));
}

TEST(NsModelPassesTrees, recordsPerSomaExitWithIndicesNumbersAndMixedFunctions)
{
    NsModel m;
    const auto v = passFixture(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n4 4 -1 0 0 1 1\n"
                                   "5 1 50 0 0 1 -1\n6 2 51 0 0 1 5\n7 3 52 0 0 1 6\n");
    ASSERT_EQ(ns_model_create_trees(&m), 0u);
    ASSERT_EQ(m.trees.size(), 3u);
    std::vector<NsModelTree> t(m.trees.begin(), m.trees.end());
    EXPECT_EQ(t[0].first_vertex, v[1]);
    EXPECT_EQ(t[0].soma_vertex, v[0]);
    EXPECT_EQ(t[0].function, uint32_t(NS_MODEL_FUNCTION_BASAL_DENDRITE));
    EXPECT_EQ(t[1].function, uint32_t(NS_MODEL_FUNCTION_APICAL_DENDRITE));
    EXPECT_EQ(t[2].function, uint32_t(NS_MODEL_FUNCTION_MIXED));
    EXPECT_EQ(t[0].index, 0u);
    EXPECT_EQ(t[1].index, 1u);
    EXPECT_EQ(t[2].index, 0u);
    EXPECT_EQ(t[2].number, 2u);
    EXPECT_EQ(t[2].conn_comp, 1u);
    EXPECT_EQ(t[1].index_within_function, 0u);
    for (const NsModelTree& x : t)
        EXPECT_EQ(x.done, 1u);
}

TEST(NsModelPassesCenters, runsAndTheEdgeAtHalfTheirLength)
{
    NsPrintCapture printed;
    {
        NsModel m;
        const auto v = passFixture(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n");
        ASSERT_EQ(ns_model_calc_edge_order_centers(&m), 0u);
        ASSERT_EQ(ns_model_calc_edge_section_centers(&m), 0u);
        EXPECT_TRUE(marked(edgeOf(v, 1, 2), NS_MODEL_EDGE_FLAG_ORDER_CENTER));
        EXPECT_TRUE(marked(edgeOf(v, 1, 2), NS_MODEL_EDGE_FLAG_SECTION_CENTER));
        EXPECT_EQ(m.flags, NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS);
    }
    NsModel m;
    const auto v = passFixture(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n4 3 4 0 0 1 3\n");
    ASSERT_EQ(ns_model_calc_edge_order_centers(&m), 0u);
    EXPECT_EQ(ns_model_num_edges(&m), 3u);
    EXPECT_FALSE(marked(edgeOf(v, 1, 2), NS_MODEL_EDGE_FLAG_ORDER_CENTER));
    EXPECT_TRUE(marked(edgeOf(v, 2, 3), NS_MODEL_EDGE_FLAG_ORDER_CENTER));
    EXPECT_FALSE(marked(edgeOf(v, 3, 4), NS_MODEL_EDGE_FLAG_ORDER_CENTER));
    // A change of order at vertex 2 splits the order run there, not the section run.
    ns_model_edge_set_order(edgeOf(v, 2, 3), 2);
    ns_model_edge_set_order(edgeOf(v, 3, 4), 2);
    ASSERT_EQ(ns_model_calc_edge_order_centers(&m), 0u);
    ASSERT_EQ(ns_model_calc_edge_section_centers(&m), 0u);
    EXPECT_TRUE(marked(edgeOf(v, 1, 2), NS_MODEL_EDGE_FLAG_ORDER_CENTER));
    EXPECT_FALSE(marked(edgeOf(v, 2, 3), NS_MODEL_EDGE_FLAG_ORDER_CENTER));
    EXPECT_TRUE(marked(edgeOf(v, 3, 4), NS_MODEL_EDGE_FLAG_ORDER_CENTER));
    EXPECT_TRUE(marked(edgeOf(v, 2, 3), NS_MODEL_EDGE_FLAG_SECTION_CENTER));
    EXPECT_FALSE(marked(edgeOf(v, 1, 2), NS_MODEL_EDGE_FLAG_SECTION_CENTER));
    // The visit hands each marked edge over once, at its midpoint.
    std::vector<float> xs;
    ns_model_visit_order_centers(
        &m, [](const NsVector4f* mid, uint16_t order, void* user) {
            static_cast<std::vector<float>*>(user)->push_back(mid->x * 10 + order);
        },
        &xs);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{5, 30 + 2}));   // x 0.5 with order 0, x 3 with order 2
    EXPECT_NE(printed.text.find("Calculating edge order centers... done\n"), std::string::npos);
}

TEST(NsModelPasses, somaDistancesStartAtTheSomaEdge)
{
    NsModel m;
    const auto v = passFixture(&m, "1 1 0 0 0 1 -1\n2 1 1 0 0 1 1\n3 3 1 3 0 1 2\n4 3 1 7 0 1 3\n");
    NsPrintCapture printed;
    ns_model_set_soma_distances(&m);
    EXPECT_EQ(v[0]->soma_distance, 0.0f);
    EXPECT_EQ(v[1]->soma_distance, 0.0f);
    EXPECT_FLOAT_EQ(v[2]->soma_distance, 3.0f);
    EXPECT_FLOAT_EQ(v[3]->soma_distance, 7.0f);
    EXPECT_EQ(printed.text, "Setting soma distances... done\n");
}

TEST(NsModelPasses, componentsChainTheirVerticesAndFindTheirOrigins)
{
    NsModel m;
    const auto v = passFixture(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 1 9 0 0 1 -1\n");
    NsModelVertex* loose = ns_model_new_vertex(&m);
    ASSERT_EQ(ns_model_create_conn_comps(&m), 0u);
    ASSERT_EQ(m.conn_comps.size(), 3u);
    const NsModelConnComp& first = m.conn_comps.front();
    EXPECT_EQ(first.origin, v[0]);
    int chained = 0;
    for (NsModelVertex* x = first.first; x; x = x->next_in_comp)
        ++chained;
    EXPECT_EQ(chained, 2);
    EXPECT_EQ(m.conn_comps.back().origin, nullptr);
    EXPECT_EQ(loose->conn_comp, 2u);
    EXPECT_EQ(ns_model_label_conn_comps(&m), 3u);
}

TEST(NsModelPasses, distanceBetweenModelsBySection)
{
    NsModel a, b, empty;
    passFixture(&a, "1 1 0 0 0 1 -1\n2 3 1 1 5 1 1\n");
    passFixture(&b, "1 1 0 0 0 1 -1\n2 3 2 0 0 1 1\n");
    EXPECT_EQ(ns_model_distance_3d(&a, &empty), 0.0);
    EXPECT_NEAR(ns_model_distance_3d(&a, &b), std::sqrt(26.0) / 2, 1e-6);
    EXPECT_NEAR(ns_model_distance_2d(&a, &b), 0.5, 1e-6);
    NsVector4f c;
    ns_model_weighted_center(&b, &c);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.w, 0.0f);
}

TEST(NsModelPassesJoin, absorbedInsideASphereLinkedWhenOnlyOverlapping)
{
    struct Case {
        const char* src;
        uint64_t vertices, edges;
    } cases[] = {
        {"1 3 10.5 0 0 1 -1\n2 3 20 0 0 1 1\n", 3, 2},
        {"1 3 12.5 0 0 1 -1\n2 3 20 0 0 1 1\n", 4, 3},
        {"1 3 30 0 0 1 -1\n2 3 40 0 0 1 1\n", 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        NsModel dst, src;
        passFixture(&dst, "1 1 0 0 0 1 -1\n2 3 10 0 0 2 1\n");
        passFixture(&src, c.src);
        for (auto& p : src.vertices)
            p->auto_iter = 7;
        NsList its;
        ns_list_construct(&its, nullptr);
        ASSERT_EQ(ns_model_join(&dst, &src, &its), 0u);
        EXPECT_EQ(ns_model_num_vertices(&dst), c.vertices);
        EXPECT_EQ(ns_model_num_edges(&dst), c.edges);
        const bool joined = c.edges == c.vertices - 1;
        EXPECT_EQ(dst.origins.size(), joined ? 1u : 2u);
        EXPECT_EQ(ns_list_size(&its), joined ? 1u : 0u);
        EXPECT_EQ(ns_model_label_conn_comps(&dst), joined ? 1u : 2u);
        for (const auto& p : dst.vertices)
            EXPECT_FALSE(p->flags & NS_MODEL_VERTEX_FLAG_UNJOINED);
        ns_list_destruct(&its);
    }
}

// A 100,000-vertex neurite: every pass walks it without recursion.
TEST(NsModelPasses, longNeuritesPassEveryWalk)
{
    NsModel m;
    NsModelVertex* prev = ns_model_new_vertex(&m);
    ASSERT_EQ(ns_model_add_origin(&m, prev), 0u);
    for (int i = 1; i < 100000; ++i) {
        NsModelVertex* v = ns_model_new_vertex(&m);
        v->position[0] = float(i);
        v->function_type = NS_MODEL_FUNCTION_AXON;
        ASSERT_EQ(ns_model_vertex_add_edge(v, prev, nullptr, nullptr), 0u);
        prev = v;
    }
    ns_model_edges_function_from_vertices(&m);
    ASSERT_EQ(ns_model_label_edges(&m, NS_MODEL_EDGE_LABELING_CENTRIPETAL), 0u);
    EXPECT_EQ(m.vertices.front()->edges.front().data.order, 1);
    ASSERT_EQ(ns_model_section(&m, NS_MODEL_SECTIONING_DEPTH_FIRST, nullptr), 0u);
    EXPECT_EQ(ns_model_max_section(&m), 1u);
    NsPrintCapture quiet;
    ns_model_set_soma_distances(&m);
    EXPECT_FLOAT_EQ(prev->soma_distance, 99999.0f);
    ASSERT_EQ(ns_model_calc_edge_section_centers(&m), 0u);
}

// The chain of a component lists its vertices in the reverse of a depth-first walk from its first
// vertex (each neighbour walked to its end before the next), and the origin reached last is the
// component's origin: the model filter tests that origin and, when it is pruned off, moves it to
// the first vertex of largest radius along the chain.
TEST(NsModelPasses, componentChainIsTheDepthFirstWalkReversedAndItsLastOriginCounts)
{
    struct Case {
        const char* what;
        // Edges by vertex index, added in this order (so each vertex's edge list follows it).
        std::vector<std::pair<int, int>> edges;
        std::vector<int> origins;
        std::vector<int> chain;   // expected chain from the record's first vertex
        int origin;               // expected origin of the record
    };
    const Case cases[] = {
        // 0 forks into 1 and 2, and 1 goes on to 3: walk 0 1 3 2.
        {"fork", {{0, 1}, {0, 2}, {1, 3}}, {0}, {2, 3, 1, 0}, 0},
        // 0 has the neighbours 1 and 2 (an origin), 1 goes on to 3 (an origin): walk 0 1 3 2, so
        // the origin reached last is 2.
        {"two origins", {{0, 1}, {0, 2}, {1, 3}}, {0, 2, 3}, {2, 3, 1, 0}, 2},
        // A star: walk 0 1 2 3.
        {"star", {{0, 1}, {0, 2}, {0, 3}}, {0}, {3, 2, 1, 0}, 0},
        // The first vertex of the list is a tip: walk 0 1 2 3 along 0-1, then 1's other edges.
        {"from a tip", {{0, 1}, {1, 2}, {1, 3}}, {1}, {3, 2, 1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NsModel m;
        std::vector<NsModelVertex*> v;
        for (int i = 0; i < 4; ++i)
            v.push_back(ns_model_new_vertex(&m));
        for (const auto& [a, b] : c.edges)
            ASSERT_EQ(ns_model_vertex_add_edge(v[size_t(a)], v[size_t(b)], nullptr, nullptr), 0u);
        for (int o : c.origins)
            v[size_t(o)]->flags |= NS_MODEL_VERTEX_FLAG_ORIGIN;
        ASSERT_EQ(ns_model_create_conn_comps(&m), 0u);
        ASSERT_EQ(m.conn_comps.size(), 1u);
        std::vector<int> chain;
        for (NsModelVertex* x = m.conn_comps.front().first; x; x = x->next_in_comp)
            chain.push_back(int(std::find(v.begin(), v.end(), x) - v.begin()));
        EXPECT_EQ(chain, c.chain);
        EXPECT_EQ(m.conn_comps.front().origin, v[size_t(c.origin)]);
    }
}
