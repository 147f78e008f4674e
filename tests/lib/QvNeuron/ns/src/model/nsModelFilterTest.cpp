// The model filter on hand-made traces: minimum radius, side branch and stub pruning, contact
// branches kept, seeds dropped; junction positioning; the import transforms.

#include "lib/QvNeuron/ns/src/model/nsmodel-filter.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

NsModelVertex* filterVertex(NsModel* m, float x, float y, float z, float r)
{
    NsModelVertex* v = ns_model_new_vertex(m);
    v->position[0] = x;
    v->position[1] = y;
    v->position[2] = z;
    v->radius = r;
    v->cluster_radius = 1;
    return v;
}

NsModelVertex* link(NsModelVertex* a, NsModelVertex* b)
{
    EXPECT_EQ(ns_model_vertex_add_edge(b, a, nullptr, nullptr), 0u);
    return b;
}

NsSettings filterSettings()
{
    NsSettings s;
    ns_settings_init(&s);
    const NsVector3f size = {0.1f, 0.1f, 0.3f};
    EXPECT_EQ(ns_voxel_info_construct(&s.voxel_info, &size), 0u);
    s.neurite.realign_junctions = 0;
    s.neurite.origin_radius_scalar = 0.1f;
    return s;
}

// A trace along x from 0 (seed and origin) to the region's boundary at 20, with side branches at
// x = 10 (short, away in +y) and x = 14 (short, away in -y, also ending at the boundary).
struct Trace {
    NsModel m;
    NsModelVertex* line[21];
    NsModelVertex *side, *contactTip, *thin;
    Trace()
    {
        line[0] = filterVertex(&m, 0, 0, 0, 2);
        for (int i = 1; i <= 20; ++i)
            line[i] = link(line[i - 1], filterVertex(&m, float(i), 0, 0, 0.3f));
        side = link(link(line[10], filterVertex(&m, 10, 1, 0, 0.3f)), filterVertex(&m, 10, 2, 0, 0.3f));
        contactTip = link(line[14], filterVertex(&m, 14, -1, 0, 0.3f));
        contactTip->flags |= NS_MODEL_VERTEX_FLAG_CONTACT;
        line[20]->flags |= NS_MODEL_VERTEX_FLAG_CONTACT;
        thin = line[5];
        thin->radius = 0.01f;
        EXPECT_EQ(ns_model_add_origin(&m, line[0]), 0u);
        EXPECT_EQ(ns_model_add_seed(&m, line[0]), 0u);
    }
};

bool present(const NsModel& m, const NsModelVertex* v)
{
    for (const auto& p : m.vertices)
        if (p.get() == v)
            return true;
    return false;
}

} // namespace

TEST(NsModelFilter, prunesShortSideBranchesKeepsContactsAndDropsSeeds)
{
    Trace t;
    const NsSettings s = filterSettings();
    NsModelFilterOptions options;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_filter(&t.m, &s, &options, nullptr), 0u);
    EXPECT_FALSE(present(t.m, t.side));
    EXPECT_TRUE(present(t.m, t.contactTip));
    EXPECT_EQ(ns_model_num_vertices(&t.m), 22u);
    EXPECT_TRUE(t.m.seeds.empty());
    EXPECT_FLOAT_EQ(t.thin->radius, 0.05f);   // half the smallest voxel size
    EXPECT_NE(log.text.find("Pruned off 2 vertices."), std::string::npos);
    EXPECT_EQ(t.m.origins.front(), t.line[0]);
}

TEST(NsModelFilter, editedBranchesSurviveAndTheRootKeepsTwoBranches)
{
    Trace t;
    t.side->flags |= NS_MODEL_VERTEX_FLAG_EDITED;
    const NsSettings s = filterSettings();
    NsModelFilterOptions options;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_filter(&t.m, &s, &options, nullptr), 0u);
    EXPECT_TRUE(present(t.m, t.side));
    // The pruning root is next to the far end: the one-edge stub beyond it is its second branch.
    EXPECT_TRUE(present(t.m, t.line[20]));
}

TEST(NsModelJunctions, endsThroughTheJunctionKeepItAndALineBehindItMerges)
{
    {
        NsModel m;
        NsModelVertex* j = filterVertex(&m, 0, 0, 0, 1);
        link(j, filterVertex(&m, 2, 0, 0, 1));
        link(j, filterVertex(&m, -1, 2, 0, 1));
        link(j, filterVertex(&m, -1, -2, 0, 1));
        ASSERT_EQ(ns_model_position_junction(&m, j, 10), 0u);
        EXPECT_NEAR(j->position[0], 0, 1e-6);
        EXPECT_NEAR(j->position[1], 0, 1e-6);
    }
    NsModel m;
    NsModelVertex* j = filterVertex(&m, 0, 0, 0, 1);
    NsModelVertex* behind = link(j, filterVertex(&m, 0.1f, 0, 0, 1));
    NsModelVertex* beyond = link(behind, filterVertex(&m, -1, 0, 0, 1));
    link(j, filterVertex(&m, 0, 3, 0, 1));
    link(j, filterVertex(&m, 0, -3, 0, 1));
    ASSERT_EQ(ns_model_position_junction(&m, j, 0), 0u);
    EXPECT_EQ(ns_model_num_vertices(&m), 4u);
    EXPECT_FLOAT_EQ(j->position[0], 0.1f);
    EXPECT_NE(ns_model_vertex_find_edge(j, beyond), nullptr);
    EXPECT_EQ(j->edges.size(), 3u);
}

TEST(NsModelFilter, shrinkageAndTranslation)
{
    NsModel m;
    NsModelVertex* v = filterVertex(&m, 4, 4, 4, 2);
    const NsVector3f pc = {20, 20, 50};
    ns_model_apply_shrinkage(&m, &pc);
    EXPECT_FLOAT_EQ(v->position[0], 5);
    EXPECT_FLOAT_EQ(v->position[2], 8);
    EXPECT_FLOAT_EQ(v->radius, 2.5f);
    const NsVector3f by = {1, -1, 0.5f};
    ns_model_translate(&m, &by);
    EXPECT_FLOAT_EQ(v->position[1], 4);
}
