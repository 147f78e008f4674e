// Selection and the editing commands: box and projected toggles, growth, retyping with the soma
// rules, radii, moving the origin, orders and child order.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<NsModelVertex*> selectFixture(NsModel* m, const std::string& swc)
{
    EXPECT_EQ(ns_model_read_swc_buffer(m, nullptr, swc.data(), swc.size(), 0, nullptr), 0u);
    std::vector<NsModelVertex*> v;
    for (auto& p : m->vertices)
        v.push_back(p.get());
    return v;
}

std::string selectionOf(const std::vector<NsModelVertex*>& v)
{
    std::string s;
    for (NsModelVertex* x : v)
        s += ns_model_vertex_is_selected(x) ? '1' : '0';
    return s;
}

std::vector<uint32_t> functionsOf(const std::vector<NsModelVertex*>& v)
{
    std::vector<uint32_t> f;
    for (NsModelVertex* x : v)
        f.push_back(x->function_type);
    return f;
}

// A soma origin (1) with soma 2 and 3 in a row, a dendrite 4-5-6 from 3 and an axon 7 from 1.
const char* const kSomaCell = "1 1 0 0 0 3 -1\n2 1 1 0 0 2 1\n3 1 2 0 0 2 2\n4 3 3 0 0 1 3\n5 3 4 0 0 1 4\n"
                              "6 3 5 0 0 1 5\n7 2 -1 0 0 1 1\n";

constexpr uint32_t S = NS_MODEL_FUNCTION_SOMA, B = NS_MODEL_FUNCTION_BASAL_DENDRITE, A = NS_MODEL_FUNCTION_AXON,
                   U = NS_MODEL_FUNCTION_UNKNOWN;

} // namespace

TEST(NsModelSelectBox, toggleDeselectsWhenAnyTouchedIsSelected)
{
    NsModel m;
    const auto v = selectFixture(&m, "1 3 0 0 0 1 -1\n2 3 3 0 0 1 1\n3 3 10 0 0 1 2\n4 3 1 0 0 1 3\n");
    ns_model_vertex_set_selected(v[0], true);
    v[3]->flags |= NS_MODEL_VERTEX_FLAG_HIDDEN;   // inside the box, but hidden
    NsAABBox3d box;
    // x from 1 to 2 (the origin is the corner of least x and largest y and z): the spheres of
    // radius 1 at x = 0 and x = 3 just touch it.
    ns_aabbox3d_set(&box, 1, 0.5, 0.5, 1, 1, 1);
    uint64_t count = 0;
    ASSERT_EQ(ns_model_toggle_select_in_box(&m, &box, &count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(selectionOf(v), "0000");
    ASSERT_EQ(ns_model_toggle_select_in_box(&m, &box, &count), 0u);
    EXPECT_EQ(selectionOf(v), "1100");
}

TEST(NsModelSelectBox, projectedSpheresAgainstAWindowRegion)
{
    NsModel m;
    const auto v = selectFixture(&m, "1 3 0 0 -5 1 -1\n2 3 0.9 0 -5 1 1\n");
    // Identity model-view, orthographic projection of x, y in [-1, 1] and z in [-10, 0] onto a
    // 100 x 100 viewport: x = 0 lands at column 50, x = 0.9 at 95.
    const double mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double pr[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.2, 0, 0, 0, -1, 1};
    const int32_t viewport[4] = {0, 0, 100, 100};
    NsProjector view{1.0, {viewport[0], viewport[1], viewport[2], viewport[3]}, mv, pr};
    const int32_t region[4] = {40, 40, 60, 60};
    ASSERT_EQ(ns_model_toggle_select_projected(&m, region, &view), 0u);
    EXPECT_EQ(selectionOf(v), "10");
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[1], true);
    NsModelVertex* one = nullptr;
    EXPECT_TRUE(ns_model_get_selected(&m, &one, 1));
    EXPECT_EQ(one, v[1]);
    ns_model_vertex_set_selected(v[0], true);
    EXPECT_FALSE(ns_model_get_selected(&m, &one, 1));
}

TEST(NsModelSelectGrow, componentsBranchesAndPaths)
{
    NsModel m;
    auto v = selectFixture(&m, std::string(kSomaCell) + "8 3 50 0 0 1 -1\n9 3 51 0 0 1 8\n");
    ns_model_vertex_set_selected(v[4], true);
    v[8]->flags |= NS_MODEL_VERTEX_FLAG_HIDDEN;
    ASSERT_EQ(ns_model_select_components(&m), 0u);
    EXPECT_EQ(selectionOf(v), "111111100");

    // A branch stops at the soma.
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[4], true);
    ASSERT_EQ(ns_model_select_branches(&m), 0u);
    EXPECT_EQ(selectionOf(v), "000111000");

    // A path: the vertices between the axon tip and the dendrite's middle.
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[6], true);
    ns_model_vertex_set_selected(v[4], true);
    ASSERT_EQ(ns_model_select_paths(&m), 0u);
    EXPECT_EQ(selectionOf(v), "111110100");
}

// Two forks, each with a selected tip beside the path: 1 - 2 - 4 - 5 - 6, with 3 on 2 and 7 on
// 5. With 1, 3, 6 and 7 selected, every vertex lies between two of them, whichever way round the
// forks keep their children (a search that stops at the nearest selected tip met first would
// leave the middle vertex 4 out).
TEST(NsModelSelectGrow, pathsFillEveryVertexBetweenTwoSelectedWhateverTheChildOrder)
{
    const char* const forks = "1 3 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 3 1 1 0 1 2\n4 3 2 0 0 1 2\n"
                              "5 3 3 0 0 1 4\n6 3 4 0 0 1 5\n7 3 3 1 0 1 5\n";
    const struct {
        bool reverseFirstFork, reverseSecondFork;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reverseFirstFork) + std::to_string(c.reverseSecondFork));
        NsModel m;
        auto v = selectFixture(&m, forks);
        if (c.reverseFirstFork)
            v[1]->edges.reverse();
        if (c.reverseSecondFork)
            v[4]->edges.reverse();
        for (int i : {0, 2, 5, 6})
            ns_model_vertex_set_selected(v[i], true);
        ASSERT_EQ(ns_model_select_paths(&m), 0u);
        EXPECT_EQ(selectionOf(v), "1111111");
    }

    // Nothing lies between a single selected vertex and the rest, nor beside a path: the tips 3
    // and 7 stay out when only 1 and 6 are selected.
    NsModel m;
    auto v = selectFixture(&m, forks);
    ns_model_vertex_set_selected(v[2], true);
    ASSERT_EQ(ns_model_select_paths(&m), 0u);
    EXPECT_EQ(selectionOf(v), "0010000");
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[0], true);
    ns_model_vertex_set_selected(v[5], true);
    ASSERT_EQ(ns_model_select_paths(&m), 0u);
    EXPECT_EQ(selectionOf(v), "1101110");
}

TEST(NsModelSelect, hiddenVerticesAreNeverBulkSelected)
{
    NsModel m;
    auto v = selectFixture(&m, kSomaCell);
    v[3]->flags |= NS_MODEL_VERTEX_FLAG_HIDDEN;
    ns_model_select_all(&m, true);
    EXPECT_EQ(selectionOf(v), "1110111");
    ns_model_select_by_function(&m, B);
    EXPECT_EQ(selectionOf(v), "0000110");
    ns_model_select_by_type(&m, NS_MODEL_VERTEX_EXTERNAL);
    EXPECT_EQ(selectionOf(v), "0000011");
    ns_model_hide_selected(&m, true);
    EXPECT_EQ(selectionOf(v), "0000000");
    EXPECT_TRUE(ns_model_vertex_is_hidden(v[6]));
    ns_model_set_hidden_all(&m, false);
    EXPECT_FALSE(ns_model_vertex_is_hidden(v[3]));
}

TEST(NsModelRetype, twoComponentsCannotBecomeOneSoma)
{
    NsModel m;
    auto v = selectFixture(&m, std::string(kSomaCell) + "8 1 50 0 0 1 -1\n9 3 51 0 0 1 8\n");
    const auto before = functionsOf(v);
    ns_model_vertex_set_selected(v[5], true);
    ns_model_vertex_set_selected(v[8], true);
    int32_t result = -1;
    ASSERT_EQ(ns_model_retype_selected(&m, S, &result), 0u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(functionsOf(v), before);
    EXPECT_EQ(v[5]->edges.front().data.function_type, B);
}

TEST(NsModelRetype, somaRulesForGrowingAndShrinkingTheSoma)
{
    NsModel m;
    auto v = selectFixture(&m, kSomaCell);
    int32_t result = -1;
    // The dendrite's first vertex joins the soma: accepted, its edge to the soma becomes soma.
    ns_model_vertex_set_selected(v[3], true);
    ASSERT_EQ(ns_model_retype_selected(&m, S, &result), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(functionsOf(v), (std::vector<uint32_t>{S, S, S, S, B, B, A}));
    EXPECT_EQ(ns_model_vertex_find_edge(v[3], v[2])->data.function_type, S);
    // A soma vertex far from the origin: the soma would not be one piece.
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[5], true);
    ASSERT_EQ(ns_model_retype_selected(&m, S, &result), 0u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(v[5]->function_type, B);
    // Vertex 2 links the origin to soma 3 and 4: taking it out of the soma is refused.
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[1], true);
    ASSERT_EQ(ns_model_retype_selected(&m, B, &result), 0u);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(functionsOf(v), (std::vector<uint32_t>{S, S, S, S, B, B, A}));
    // The soma's far end can go.
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[3], true);
    ASSERT_EQ(ns_model_retype_selected(&m, B, &result), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ns_model_vertex_find_edge(v[3], v[2])->data.function_type, B);
    EXPECT_TRUE(ns_model_functions_known(&m));
}

// A refused retype gives back every edge type it changed, not the types its vertices imply:
// a soma vertex's edge to a dendrite, set to the new type, kept it when the soma was given back,
// and a dendrite's edge to an axon came back as dendrite.
TEST(NsModelRetype, aRefusedRetypeGivesBackTheEdgeTypes)
{
    struct Case {
        const char* swc;
        int selected;
        uint32_t function;
        int32_t result;
    };
    const Case cases[] = {
        // Soma 2 links the origin to soma 3 and carries dendrite 4: making it an axon divides the soma.
        {"1 1 0 0 0 3 -1\n2 1 1 0 0 2 1\n3 1 2 0 0 2 2\n4 3 1 1 0 1 2\n5 3 1 2 0 1 4\n", 1, A, 2},
        // Dendrite 5, between dendrite 4 and axon 6 (their edge an axon edge), cannot join the soma.
        {"1 1 0 0 0 3 -1\n2 1 1 0 0 2 1\n3 3 2 0 0 1 2\n4 3 3 0 0 1 3\n5 3 4 0 0 1 4\n6 2 5 0 0 1 5\n", 4, S, 1},
    };
    for (const Case& c : cases) {
        NsModel m;
        auto v = selectFixture(&m, c.swc);
        std::vector<uint32_t> edgesBefore;
        for (NsModelVertex* x : v)
            for (const NsModelEdgeLink& e : x->edges)
                edgesBefore.push_back(e.data.function_type);
        const auto before = functionsOf(v);
        ns_model_vertex_set_selected(v[size_t(c.selected)], true);
        int32_t result = -1;
        ASSERT_EQ(ns_model_retype_selected(&m, c.function, &result), 0u);
        EXPECT_EQ(result, c.result) << c.swc;
        EXPECT_EQ(functionsOf(v), before) << c.swc;
        std::vector<uint32_t> edgesAfter;
        for (NsModelVertex* x : v)
            for (const NsModelEdgeLink& e : x->edges) {
                edgesAfter.push_back(e.data.function_type);
                EXPECT_EQ(e.data.function_type, e.mirror->data.function_type);
            }
        EXPECT_EQ(edgesAfter, edgesBefore) << c.swc;
    }
}

TEST(NsModelEdit, radiiScaleWithAFloorAndReportTheirIterations)
{
    NsModel m;
    auto v = selectFixture(&m, "1 3 0 0 0 4 -1\n2 3 1 0 0 1.5 1\n3 3 2 0 0 8 2\n");
    v[0]->auto_iter = 3;
    v[1]->auto_iter = 5;
    ns_model_vertex_set_selected(v[0], true);
    ns_model_vertex_set_selected(v[1], true);
    NsList its;
    ns_list_construct(&its, nullptr);
    ASSERT_EQ(ns_model_scale_selected_radii(&m, &its, 50, 1), 0u);
    EXPECT_EQ(v[0]->radius, 2.0f);
    EXPECT_EQ(v[1]->radius, 1.0f);
    EXPECT_EQ(v[2]->radius, 8.0f);
    EXPECT_TRUE(ns_model_vertex_is_edited(v[2]));   // the whole tree is edited
    ASSERT_EQ(ns_list_size(&its), 2u);
    EXPECT_EQ(uintptr_t(ns_list_iter_get_object(ns_list_begin(&its))), 3u);
    ns_list_destruct(&its);
}

TEST(NsModelEdit, movingTheOriginToADendriteOrAlongTheSoma)
{
    NsList its;
    ns_list_construct(&its, nullptr);
    {
        NsModel m;
        auto v = selectFixture(&m, kSomaCell);
        ns_model_vertex_set_selected(v[5], true);
        ASSERT_EQ(ns_model_selected_to_origin(&m, &its), 0u);
        ASSERT_EQ(m.origins.size(), 1u);
        EXPECT_EQ(m.origins.front(), v[5]);
        EXPECT_EQ(functionsOf(v), (std::vector<uint32_t>{U, U, U, U, U, S, U}));
        EXPECT_TRUE(ns_model_vertex_is_edited(v[0]));
    }
    {
        NsModel m;
        auto v = selectFixture(&m, kSomaCell);
        ns_model_vertex_set_selected(v[2], true);
        ASSERT_EQ(ns_model_selected_to_origin(&m, &its), 0u);
        EXPECT_EQ(m.origins.front(), v[2]);
        EXPECT_FALSE(ns_model_vertex_is_origin(v[0]));
        EXPECT_EQ(functionsOf(v), (std::vector<uint32_t>{S, S, S, B, B, B, A}));
    }
    EXPECT_EQ(ns_list_size(&its), 2u);
    ns_list_destruct(&its);
}

TEST(NsModelEdit, ordersOfSelectedEdgesAndReversedChildren)
{
    NsModel m;
    auto v = selectFixture(&m, kSomaCell);
    for (int i : {3, 4, 5})
        ns_model_vertex_set_selected(v[i], true);
    m.flags = NS_MODEL_FLAG_ORDER_CENTERS;
    ASSERT_EQ(ns_model_set_selected_order(&m, 4), 0u);
    EXPECT_EQ(m.flags, 0);
    uint16_t order = 0;
    ASSERT_EQ(ns_model_selected_max_order(&m, &order), 0u);
    EXPECT_EQ(order, 4);
    EXPECT_EQ(ns_model_vertex_find_edge(v[2], v[3])->data.order, 0);
    EXPECT_EQ(ns_model_vertex_find_edge(v[5], v[4])->mirror->data.order, 4);

    // Reversing the origin's children is refused (it is an origin); vertex 3's are reversed.
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[0], true);
    ns_model_vertex_set_selected(v[2], true);
    ns_model_reverse_selected_children(&m);
    EXPECT_EQ(v[0]->edges.front().dest, v[1]);
    EXPECT_EQ(v[2]->edges.front().dest, v[3]);
    for (const auto& p : m.vertices)
        for (const NsModelEdgeLink& e : p->edges)
            EXPECT_EQ(e.mirror->mirror, &e);
}
