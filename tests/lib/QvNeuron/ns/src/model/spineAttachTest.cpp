// Spines on their dendrites: distance to surface, attachment points, selection by selected
// vertices, and SWC node numbers, offsets and soma distances.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

class SpineAttach : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Soma 1 at the origin, then 2 at x = 10 and 3 at x = 20 (radius 1 each).
        const std::string swc = "1 1 0 0 0 1 -1\n2 3 10 0 0 1 1\n3 3 20 0 0 1 2\n";
        ASSERT_EQ(ns_model_read_swc_buffer(&m_, nullptr, swc.data(), swc.size(), 0, nullptr), 0u);
        ns_settings_init(&settings_);
        const NsVector3f one = {1, 1, 1};
        ASSERT_EQ(ns_voxel_info_construct(&settings_.voxel_info, &one), 0u);
    }
    NsSpinePos spineAt(float x, float y)
    {
        NsSpinePos s;
        EXPECT_EQ(ns_model_add_spine(&m_, &s), 0u);
        ns_spine_set_position(s, x, y, 0);
        return s;
    }
    NsModel m_;
    NsSettings settings_;
    NsPrintCapture quiet_;
};

} // namespace

TEST_F(SpineAttach, distanceToTheSurfaceOfAnEdge)
{
    const NsModelEdgeLink& e = m_.vertices.front()->edges.front();   // 1 -> 2
    const NsVector3f beside = {4, 3, 0};
    NsVector3f c;
    const NsModelVertex* end = nullptr;
    EXPECT_FLOAT_EQ(ns_spine_edge_dts(m_.spines, &beside, &e, &c, nullptr, nullptr, &end, nullptr), 2.0f);
    EXPECT_EQ(end, nullptr);
    EXPECT_FLOAT_EQ(c.x, 4);
    // Past vertex 2 the point belongs to the next edge.
    const NsVector3f past = {12, 3, 0};
    EXPECT_EQ(ns_spine_edge_dts(m_.spines, &past, &e, &c, nullptr, nullptr, &end, nullptr), FLT_MAX);
    EXPECT_EQ(end, (++m_.vertices.begin())->get());
}

// The surface of a tapering edge, the lone tip of the last edge, a stretched z and an edge whose
// two ends lie together (measured to the end with the larger radius), against the geometry.
TEST_F(SpineAttach, distanceToTaperingTipStretchedAndDegenerateEdges)
{
    NsModelVertex* a = m_.vertices.front().get();
    NsModelVertex* b = (++m_.vertices.begin())->get();
    NsModelVertex* tip = m_.vertices.back().get();
    const NsModelEdgeLink& ab = a->edges.front();
    const NsModelEdgeLink* bTip = nullptr;
    for (const NsModelEdgeLink& l : b->edges)
        if (l.dest == tip)
            bTip = &l;
    ASSERT_NE(bTip, nullptr);
    struct Case {
        const char* what;
        float bx, ra, rb, stretch;
        const NsModelEdgeLink* edge;
        NsVector3f P;
        float dts, radius;
        const NsModelVertex* end;
    };
    const Case cases[] = {
        {"taper", 10, 1, 3, 1, &ab, {5, 6, 0}, 4, 2, nullptr},
        {"tip", 10, 1, 1, 1, bTip, {25, 0, 0}, 4, 1, tip},
        {"stretched z", 10, 1, 1, 2, &ab, {5, 0, 6}, 2, 1, nullptr},
        {"degenerate, second end wider", 0.001f, 1, 2, 1, &ab, {0, 5, 0}, 3, 2, b},
        {"degenerate, first end wider", 0.001f, 2, 1, 1, &ab, {0, 5, 0}, 3, 2, a},
        {"degenerate, equal ends", 0.001f, 1, 1, 1, &ab, {0, 5, 0}, 4, 1, b},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        b->position[0] = k.bx;
        a->radius = k.ra;
        b->radius = k.rb;
        m_.spines->stretch_factor = k.stretch;
        const NsModelVertex* end = reinterpret_cast<const NsModelVertex*>(1);
        float r = -1;
        EXPECT_NEAR(ns_spine_edge_dts(m_.spines, &k.P, k.edge, nullptr, nullptr, nullptr, &end, &r), k.dts, 1e-5);
        EXPECT_FLOAT_EQ(r, k.radius);
        EXPECT_EQ(end, k.end);
    }
}

// Along an edge the threshold and contrast are interpolated between its vertices; after a
// detection run with edge thresholds they pass through the edge's own values at its middle.
TEST_F(SpineAttach, thresholdAndContrastAlongAnEdgeWithAndWithoutEdgeValues)
{
    NsModelVertex* a = m_.vertices.front().get();
    NsModelVertex* b = (++m_.vertices.begin())->get();
    NsModelEdgeLink& e = a->edges.front();   // 1 -> 2, x from 0 to 10
    a->threshold = 100, a->contrast = 10;
    b->threshold = 200, b->contrast = 30;
    e.data.threshold = e.mirror->data.threshold = 400;
    e.data.contrast = e.mirror->data.contrast = 50;
    struct Case {
        float x;
        bool edgeValues;
        float threshold, contrast;
    };
    const Case cases[] = {
        {2.5f, false, 125, 15}, {5, false, 150, 20}, {7.5f, false, 175, 25},
        // first half: vertex a to the edge's value with weight 2t; second: the edge's value to b
        {2.5f, true, 250, 30},  {5, true, 400, 50},  {7.5f, true, 300, 40},
        {0.5f, true, 130, 14},  {9.5f, true, 220, 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "x " << k.x << (k.edgeValues ? " with edge values" : ""));
        m_.spines->use_edge_values = k.edgeValues;
        const NsVector3f P = {k.x, 3, 0};
        float th = -1, co = -1;
        EXPECT_FLOAT_EQ(ns_spine_edge_dts(m_.spines, &P, &e, nullptr, &th, &co, nullptr, nullptr), 2.0f);
        EXPECT_NEAR(th, k.threshold, 1e-3);
        EXPECT_NEAR(co, k.contrast, 1e-3);
    }
    // At an end the vertex's own values hold either way.
    m_.spines->use_edge_values = true;
    const NsVector3f before = {-1, 3, 0};
    float th = -1, co = -1;
    ns_spine_edge_dts(m_.spines, &before, &e, nullptr, &th, &co, nullptr, nullptr);
    EXPECT_EQ(th, 100);
    EXPECT_EQ(co, 10);
}

TEST_F(SpineAttach, swcNodesOffsetsAndSomaDistances)
{
    NsSpinePos onVertex = spineAt(10, 2);
    NsSpinePos halfway = spineAt(15, 2);
    ns_model_set_soma_distances(&m_);
    ASSERT_EQ(ns_model_spines_set_swc_positions(&m_, &settings_, true, nullptr), 0u);
    EXPECT_EQ((*onVertex)->swc_node_id, 2);
    EXPECT_EQ((*onVertex)->swc_node_offset, 0.0f);
    EXPECT_FLOAT_EQ((*onVertex)->soma_distance, 10);
    EXPECT_EQ((*halfway)->swc_node_id, 3);
    EXPECT_FLOAT_EQ((*halfway)->swc_node_offset, 0.5f);
    EXPECT_FLOAT_EQ((*halfway)->soma_distance, 15);
    EXPECT_EQ(m_.edge_octree.root, nullptr);   // the octree goes with the job

    ASSERT_EQ(ns_model_spines_recompute_attachments(&m_, &settings_, nullptr), 0u);
    EXPECT_FLOAT_EQ((*halfway)->attach_point.x, 15);

    NsSpinePos onFirstEdge = spineAt(5, 2);
    ns_model_vertex_set_selected(m_.vertices.front().get(), true);
    ns_model_vertex_set_selected((++m_.vertices.begin())->get(), true);
    ASSERT_EQ(ns_model_spines_select_on_selected_vertices(&m_, &settings_, nullptr), 0u);
    EXPECT_TRUE((*onFirstEdge)->is_selected);
    EXPECT_FALSE((*halfway)->is_selected);   // only one of its edge's vertices is selected
}

TEST_F(SpineAttach, aModelWithoutEdgesLeavesTheSpines)
{
    NsModel bare;
    ns_model_new_vertex(&bare);
    NsSpinePos s;
    ASSERT_EQ(ns_model_add_spine(&bare, &s), 0u);
    ASSERT_EQ(ns_model_spines_set_swc_positions(&bare, &settings_, true, nullptr), 0u);
    EXPECT_EQ((*s)->swc_node_id, -1);
}

// A dendrite of no radius with no margin (or a margin that takes away more than the radius)
// still reaches the octree boxes its edge passes through, far from the edge's start; a box
// beside it stays out.
TEST(SpineOctreeEdgeTest, anEdgeOfNoThicknessReachesTheBoxesAlongIt)
{
    NsPrintCapture quiet;
    NsModel m;
    const std::string swc = "1 1 0 0 0 0 -1\n2 3 100 0 0 0 1\n";
    ASSERT_EQ(ns_model_read_swc_buffer(&m, nullptr, swc.data(), swc.size(), 0, nullptr), 0u);
    const NsModelEdgeLink& e = m.vertices.front()->edges.front();
    // The box spans +x, -y and -z from its origin.
    const NsAABBox3d onTheEdge = {{69, 1, 1}, 2, 2, 2};
    const NsAABBox3d beside = {{69, 11, 1}, 2, 2, 2};
    struct Case {
        float margin;
        const NsAABBox3d* box;
        bool meets;
    };
    const Case cases[] = {{0, &onTheEdge, true}, {-0.5f, &onTheEdge, true}, {0, &beside, false}, {-0.5f, &beside, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << k.margin << (k.meets ? " on the edge" : " beside it"));
        m.spines->edge_margin = k.margin;
        EXPECT_EQ(ns_spines_octree_edge_test(&e, k.box), k.meets);
    }
}

// Spines on a long zigzag dendrite of no radius, with a spine distance of 0, each at 85 % of its
// edge: enough edges for the octree to divide, so each edge must be found in the boxes away from
// its start. Each spine names its edge's child node, 0.15 of the way to the parent, and lies
// 85 % of one edge beyond its parent on the way from the soma.
TEST(SpineAttachSwc, spinesOnADendriteOfNoRadiusNameTheirOwnEdge)
{
    NsPrintCapture quiet;
    NsModel m;
    std::string swc;
    constexpr int kNodes = 40;
    for (int i = 0; i < kNodes; ++i)
        swc += std::to_string(i + 1) + (i ? " 3 " : " 1 ") + std::to_string(i * 1000) + " " + std::to_string(i % 2 * 300) +
               " 0 0 " + std::to_string(i ? i : -1) + "\n";
    ASSERT_EQ(ns_model_read_swc_buffer(&m, nullptr, swc.data(), swc.size(), 0, nullptr), 0u);
    NsSettings settings;
    ns_settings_init(&settings);
    const NsVector3f one = {1, 1, 1};
    ASSERT_EQ(ns_voxel_info_construct(&settings.voxel_info, &one), 0u);
    settings.spine.max_voxel_distance = 0;
    std::vector<NsSpinePos> spines;
    for (int i = 0; i + 1 < kNodes; ++i) {
        NsSpinePos s;
        ASSERT_EQ(ns_model_add_spine(&m, &s), 0u);
        const float y0 = float(i % 2 * 300), y1 = float((i + 1) % 2 * 300);
        ns_spine_set_position(s, float(i * 1000 + 850), y0 + 0.85f * (y1 - y0), 0);
        spines.push_back(s);
    }
    ns_model_set_soma_distances(&m);
    ASSERT_EQ(ns_model_spines_set_swc_positions(&m, &settings, true, nullptr), 0u);
    const double edge = std::hypot(1000.0, 300.0);
    for (int i = 0; i + 1 < kNodes; ++i) {
        SCOPED_TRACE(testing::Message() << "spine on the edge from node " << i + 1);
        EXPECT_EQ((*spines[size_t(i)])->swc_node_id, i + 2);
        EXPECT_NEAR((*spines[size_t(i)])->swc_node_offset, 0.15, 1e-4);
        EXPECT_NEAR((*spines[size_t(i)])->soma_distance, (i + 0.85) * edge, 0.05);
    }
}
