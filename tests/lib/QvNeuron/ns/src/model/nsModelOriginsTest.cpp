// Origins per component and the topology edits: deleting, connecting and disconnecting.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-origins.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<NsModelVertex*> originFixture(NsModel* m, const std::string& swc)
{
    EXPECT_EQ(ns_model_read_swc_buffer(m, nullptr, swc.data(), swc.size(), 0, nullptr), 0u);
    std::vector<NsModelVertex*> v;
    for (auto& p : m->vertices)
        v.push_back(p.get());
    return v;
}

struct IterationList {
    NsList list;
    IterationList() { ns_list_construct(&list, nullptr); }
    ~IterationList() { ns_list_destruct(&list); }
    IterationList(const IterationList&) = delete;
    IterationList& operator=(const IterationList&) = delete;
};

} // namespace

TEST(NsModelOrigins, createPutsOneOriginOnEachComponentsThickestVertex)
{
    NsModel m;
    const auto v = originFixture(&m, "1 3 0 0 0 1 -1\n2 3 1 0 0 4 1\n3 3 2 0 0 4 2\n4 3 9 0 0 1 -1\n");
    NsModelVertex* loose = ns_model_new_vertex(&m);
    ASSERT_EQ(ns_model_create_origins(&m), 0u);
    ASSERT_EQ(m.origins.size(), 3u);
    std::vector<NsModelVertex*> o(m.origins.begin(), m.origins.end());
    EXPECT_EQ(o[0], v[1]);   // the first of the two thickest
    EXPECT_EQ(o[1], v[3]);
    EXPECT_EQ(o[2], loose);
    EXPECT_FALSE(ns_model_vertex_is_origin(v[0]));
    EXPECT_EQ(v[0]->function_type, uint32_t(NS_MODEL_FUNCTION_UNKNOWN));
}

TEST(NsModelOrigins, ensureKeepsAClearSomaAndOtherwiseTakesTheThickestEnd)
{
    struct Case {
        float thickest;
        int origin;
    } cases[] = {{5, 1}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thickest);
        NsModel m;
        // Vertex 2 is the thickest; the ends are 1 (radius 0.5) and 4 (radius 1.5).
        const std::string swc = "1 3 0 0 0 0.5 -1\n2 3 1 0 0 " + std::to_string(c.thickest) +
                                " 1\n3 3 2 0 0 1 2\n4 3 3 0 0 1.5 3\n";
        const auto v = originFixture(&m, swc);
        ns_model_remove_origin(&m, v[0]);
        ns_model_label_conn_comps(&m);
        ASSERT_EQ(ns_model_ensure_origin(&m, v[2]), 0u);
        ASSERT_EQ(m.origins.size(), 1u);
        EXPECT_EQ(m.origins.front(), v[c.origin]);
        EXPECT_EQ(ns_model_ensure_origin(&m, v[0]), 0u);   // the component has one now
        EXPECT_EQ(m.origins.size(), 1u);
    }
    NsModel single;
    NsModelVertex* one = ns_model_new_vertex(&single);
    ASSERT_EQ(ns_model_ensure_origin(&single, one), 0u);
    EXPECT_EQ(single.origins.front(), one);
}

TEST(NsModelTopology, deletingTheMiddleGivesThePartWithoutAnOriginItsOwn)
{
    NsModel m;
    const auto v = originFixture(&m, "1 1 0 0 0 3 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n4 3 3 0 0 1 3\n5 3 4 0 0 1.2 4\n");
    v[1]->auto_iter = 4;
    ASSERT_EQ(ns_model_add_seed(&m, v[1]), 0u);
    ns_model_vertex_set_selected(v[1], true);
    IterationList its;
    ASSERT_EQ(ns_model_delete_selected(&m, &its.list), 0u);
    EXPECT_EQ(ns_model_num_vertices(&m), 4u);
    EXPECT_TRUE(m.seeds.empty());
    ASSERT_EQ(m.origins.size(), 2u);
    EXPECT_EQ(m.origins.front(), v[0]);
    // Radii 1, 1, 1.2: four times the others' mean is above 1.2, so the thickest end takes it.
    EXPECT_EQ(m.origins.back(), v[4]);
    EXPECT_TRUE(ns_model_vertex_is_edited(v[2]));
    ASSERT_EQ(ns_list_size(&its.list), 1u);
    EXPECT_EQ(uintptr_t(ns_list_iter_get_object(ns_list_begin(&its.list))), 4u);
}

TEST(NsModelTopology, toggleSplitsNeighboursIgnoresOthersAndJoinsComponents)
{
    NsModel m;
    const auto v = originFixture(&m, "1 1 0 0 0 3 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n4 1 9 0 0 3 -1\n5 3 10 0 0 1 4\n");
    IterationList its;
    // Same component, not neighbours: nothing.
    ns_model_vertex_set_selected(v[0], true);
    ns_model_vertex_set_selected(v[2], true);
    ASSERT_EQ(ns_model_toggle_selected_edge(&m, &its.list), 0u);
    EXPECT_EQ(ns_model_num_edges(&m), 3u);
    EXPECT_EQ(ns_list_size(&its.list), 0u);
    // Neighbours: split, each part with an origin.
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[1], true);
    ns_model_vertex_set_selected(v[2], true);
    ASSERT_EQ(ns_model_toggle_selected_edge(&m, &its.list), 0u);
    EXPECT_EQ(ns_model_num_edges(&m), 2u);
    EXPECT_EQ(m.origins.size(), 3u);
    EXPECT_TRUE(ns_model_vertex_is_origin(v[2]));
    EXPECT_EQ(ns_list_size(&its.list), 2u);
    // Joining the two somata of equal radius keeps the second vertex's origin.
    ns_model_select_all(&m, false);
    ns_model_vertex_set_selected(v[0], true);
    ns_model_vertex_set_selected(v[3], true);
    ASSERT_EQ(ns_model_toggle_selected_edge(&m, &its.list), 0u);
    EXPECT_EQ(ns_model_num_edges(&m), 3u);
    EXPECT_FALSE(ns_model_vertex_is_origin(v[0]));
    EXPECT_TRUE(ns_model_vertex_is_origin(v[3]));
    EXPECT_EQ(m.origins.size(), 2u);
    EXPECT_EQ(v[0]->conn_comp, v[3]->conn_comp);
}

TEST(NsModelOrigins, tiesInARingGoToTheFirstVertexOfTheDepthFirstWalk)
{
    // A ring v-a-y-b-v with the ends z (on a) and w (on b), both thicker than the rest. Walked
    // depth first from v (neighbours in the order their edges were added), the walk goes round
    // the ring through y to b and w before it comes back to z: w is the first of the tie.
    struct Case {
        const char* what;
        bool create;
    } cases[] = {{"create", true}, {"ensure", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NsModel m;
        auto at = [&](float radius) {
            NsModelVertex* u = ns_model_new_vertex(&m);
            u->radius = radius;
            return u;
        };
        NsModelVertex* v = at(1);
        NsModelVertex* a = at(1);
        NsModelVertex* b = at(1);
        NsModelVertex* y = at(1);
        NsModelVertex* z = at(2);
        NsModelVertex* w = at(2);
        for (auto [p, q] : {std::pair{v, a}, {v, b}, {a, y}, {a, z}, {y, b}, {b, w}})
            ASSERT_EQ(ns_model_vertex_add_edge(p, q, nullptr, nullptr), 0u);
        ns_model_label_conn_comps(&m);
        if (c.create)
            ASSERT_EQ(ns_model_create_origins(&m), 0u);
        else
            ASSERT_EQ(ns_model_ensure_origin(&m, v), 0u);
        ASSERT_EQ(m.origins.size(), 1u);
        EXPECT_EQ(m.origins.front(), w);
        EXPECT_FALSE(ns_model_vertex_is_origin(z));
    }
}
