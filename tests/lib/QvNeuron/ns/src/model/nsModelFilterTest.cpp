// The model filter on hand-made traces: minimum radius, side branch and stub pruning, contact
// branches kept, seeds dropped; junction positioning; the import transforms.

#include "lib/QvNeuron/ns/src/model/nsmodel-filter.h"

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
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

// Two traced branches approach the junction J from the left along lines that meet at (1, 0, 0),
// beyond a second junction K at (0.3, 0, 0) whose two ends go off to the right. J runs past K, so
// it takes K's place and K's branches; with four edges now it is positioned again from there, which
// leaves it on the foot of its nearest branch's line, right of where K stood.
TEST(NsModelJunctions, aJunctionThatRunsPastANeighbouringJunctionMergesAndIsPositionedAgain)
{
    NsModel m;
    NsModelVertex* j = filterVertex(&m, 0, 0, 0, 1);
    NsModelVertex* k = link(j, filterVertex(&m, 0.3f, 0, 0, 1));
    NsModelVertex* f1 = link(k, filterVertex(&m, 1, 1, 0, 1));
    NsModelVertex* f2 = link(k, filterVertex(&m, 1, -1, 0, 1));
    NsModelVertex* e1 = link(j, filterVertex(&m, -1, 1, 0, 1));
    link(e1, filterVertex(&m, -3, 2, 0, 1));
    NsModelVertex* e2 = link(j, filterVertex(&m, -1, -1, 0, 1));
    link(e2, filterVertex(&m, -3, -2, 0, 1));
    ASSERT_EQ(ns_model_position_junction(&m, j, 100), 0u);
    EXPECT_FALSE(present(m, k));
    EXPECT_EQ(ns_model_num_vertices(&m), 7u);
    ASSERT_EQ(j->edges.size(), 4u);
    for (const NsModelVertex* n : {f1, f2, e1, e2})
        EXPECT_NE(ns_model_vertex_find_edge(j, n), nullptr);
    // Left where K stood only when the second positioning is skipped.
    EXPECT_GT(j->position[0], 0.31f);
    EXPECT_LT(j->position[0], 1.0f);
    // On one of the lines from f1 or f2 through K's place (the foot on the nearest one).
    const auto offLine = [&](const NsModelVertex* f) {
        const double dx = 0.3 - f->position[0], dy = 0.0 - f->position[1];
        const double px = j->position[0] - f->position[0], py = j->position[1] - f->position[1];
        return std::fabs(dx * py - dy * px) / std::hypot(dx, dy);
    };
    EXPECT_LT(std::min(offLine(f1), offLine(f2)), 1e-5);
}

// The positioning pass moves a junction traced off its branches' meeting point onto it; an edited
// junction and one that is an origin stay where they were placed.
TEST(NsModelJunctions, positioningMovesPlainJunctionsOnlyNotEditedOnesOrOrigins)
{
    NsModel m;
    // Three branches of two-edge vertices along lines meeting at (cx, 0, 0), the junction traced
    // at (cx + 0.6, 0.4, 0).
    const auto junctionAt = [&](float cx) {
        NsModelVertex* j = filterVertex(&m, cx + 0.6f, 0.4f, 0, 1);
        const float dirs[3][2] = {{1, 0}, {-0.6f, 0.8f}, {-0.6f, -0.8f}};
        for (const auto& d : dirs)
            link(link(j, filterVertex(&m, cx + 2 * d[0], 2 * d[1], 0, 1)), filterVertex(&m, cx + 3 * d[0], 3 * d[1], 0, 1));
        return j;
    };
    NsModelVertex* plain = junctionAt(0);
    NsModelVertex* edited = junctionAt(20);
    edited->flags |= NS_MODEL_VERTEX_FLAG_EDITED;
    NsModelVertex* origin = junctionAt(40);
    ASSERT_EQ(ns_model_add_origin(&m, origin), 0u);
    const NsSettings s = filterSettings();
    NsModelFilterOptions options;
    options.realign_iterations = 200;
    ASSERT_EQ(ns_model_position_junctions(&m, &s, &options, nullptr), 0u);
    EXPECT_NEAR(plain->position[0], 0, 0.01);
    EXPECT_NEAR(plain->position[1], 0, 0.01);
    EXPECT_FLOAT_EQ(edited->position[0], 20.6f);
    EXPECT_FLOAT_EQ(edited->position[1], 0.4f);
    EXPECT_FLOAT_EQ(origin->position[0], 40.6f);
    EXPECT_FLOAT_EQ(origin->position[1], 0.4f);
    EXPECT_EQ(ns_model_num_vertices(&m), 21u);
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

namespace {

// A 64 x 24 x 24 8-bit stack, unit voxels, of background 20 with bright balls (200) of the
// radius at the centres given (voxel coordinates).
struct BallStack {
    NsImage image;
    BallStack(std::initializer_list<std::array<float, 3>> centres, float radius)
    {
        ns_image_construct(&image);
        EXPECT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 64, 24, 24, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
        for (int z = 0; z < 24; ++z)
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 64; ++x) {
                    uint8_t v = 20;
                    for (const auto& c : centres)
                        if (std::hypot(x - c[0], y - c[1], z - c[2]) <= radius)
                            v = 200;
                    p[z * image.slice_bytes + y * image.row_bytes + x] = v;
                }
    }
    ~BallStack() { ns_image_destruct(&image); }
};

NsSettings unitVoxelSettings()
{
    NsSettings s;
    ns_settings_init(&s);
    const NsVector3f size = {1, 1, 1};
    EXPECT_EQ(ns_voxel_info_construct(&s.voxel_info, &size), 0u);
    return s;
}

// A junction at the point with three ends four voxels away.
NsModelVertex* threeWayJunction(NsModel* m, float x, float y, float z, float radius)
{
    NsModelVertex* j = filterVertex(m, x, y, z, radius);
    link(j, filterVertex(m, x + 4, y, z, radius));
    link(j, filterVertex(m, x - 3, y + 3, z, radius));
    link(j, filterVertex(m, x - 3, y - 3, z, radius));
    return j;
}

} // namespace

// The resize pass samples every junction again and takes the radius measured there; edited
// vertices, origins and vertices of fewer than three edges keep theirs.
TEST(NsModelJunctions, resizingMeasuresEachJunctionExceptEditedOnesAndOrigins)
{
    ASSERT_EQ(ns_library_init(), 0u);
    const BallStack stack({{12, 12, 12}, {32, 12, 12}, {52, 12, 12}}, 4);
    NsModel m;
    NsModelVertex* plain = threeWayJunction(&m, 12, 12, 12, 0.5f);
    NsModelVertex* edited = threeWayJunction(&m, 32, 12, 12, 0.5f);
    edited->flags |= NS_MODEL_VERTEX_FLAG_EDITED;
    NsModelVertex* origin = threeWayJunction(&m, 52, 12, 12, 0.5f);
    ASSERT_EQ(ns_model_add_origin(&m, origin), 0u);
    const NsSettings s = unitVoxelSettings();
    NsModelFilterOptions options;
    options.image = &stack.image;
    options.average_intensity = 110;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_resize_junctions(&m, &s, &options, nullptr), 0u);
    EXPECT_GT(plain->radius, 3.0f);
    EXPECT_LT(plain->radius, 5.0f);
    EXPECT_FLOAT_EQ(edited->radius, 0.5f);
    EXPECT_FLOAT_EQ(origin->radius, 0.5f);
    for (const auto& v : m.vertices) {
        if (v->edges.size() < 3) {
            EXPECT_FLOAT_EQ(v->radius, 0.5f);
        }
    }
}

// With realignment on, the filter moves a junction traced off its branches' meeting point to
// that point and measures its radius there.
TEST(NsModelFilter, realignmentMovesAJunctionToItsBranchesMeetingPointAndResizesIt)
{
    ASSERT_EQ(ns_library_init(), 0u);
    const BallStack stack({{32, 12, 12}}, 4);
    NsModel m;
    // Three straight branches meeting at (32, 12, 12); the junction was traced at (33.5, 13, 12).
    NsModelVertex* j = filterVertex(&m, 33.5f, 13, 12, 0.5f);
    const float dirs[3][2] = {{1, 0}, {-0.6f, 0.8f}, {-0.6f, -0.8f}};
    for (const auto& d : dirs) {
        NsModelVertex* prev = j;
        for (int k = 2; k <= 12; ++k)
            prev = link(prev, filterVertex(&m, 32 + d[0] * float(k), 12 + d[1] * float(k), 12, 0.5f));
    }
    NsModelVertex* root = filterVertex(&m, 20, 12, 12, 0.5f);
    link(m.vertices.back().get(), root);
    ASSERT_EQ(ns_model_add_origin(&m, root), 0u);
    NsSettings s = unitVoxelSettings();
    s.neurite.realign_junctions = 1;
    NsModelFilterOptions options;
    options.image = &stack.image;
    options.average_intensity = 110;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_filter(&m, &s, &options, nullptr), 0u);
    const NsModelVertex* junction = nullptr;
    for (const auto& v : m.vertices)
        if (v->edges.size() >= 3)
            junction = v.get();
    ASSERT_NE(junction, nullptr) << log.text;
    EXPECT_NEAR(junction->position[0], 32, 0.5);
    EXPECT_NEAR(junction->position[1], 12, 0.5);
    EXPECT_GT(junction->radius, 2.0f);
    EXPECT_NE(log.text.find("Positioning junction vertices..."), std::string::npos) << log.text;
}

// A loop behind a junction: the line vertex reached first merges its neighbour on the loop, which
// the walk had not reached yet, and the walk goes on over the model as it now stands.
TEST(NsModelFilter, lineMergingAroundALoopGoesOnOverTheMergedModel)
{
    NsModel m;
    NsModelVertex* o = filterVertex(&m, 0, 0, 0, 0.5f);
    NsModelVertex* x = link(o, filterVertex(&m, 10, 0, 0, 0.5f));
    NsModelVertex* a = link(x, filterVertex(&m, 11, 0, 0, 2.0f));
    NsModelVertex* b = link(a, filterVertex(&m, 11, 0.5f, 0, 2.0f));
    link(b, x);
    ASSERT_EQ(ns_model_add_origin(&m, o), 0u);
    NsSettings s = filterSettings();
    s.neurite.vertex_radius_scalar = 1.0f;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_filter_discretize(&m, &s, nullptr), 0u);
    EXPECT_EQ(ns_model_num_vertices(&m), 3u);
    EXPECT_TRUE(present(m, a));
    EXPECT_FALSE(present(m, b));
    EXPECT_EQ(x->edges.size(), 2u);
    EXPECT_EQ(a->edges.size(), 1u);
}

// An origin far thinner than its neurite moves to the thickest end of its component; one whose
// component has no end of positive radius stays where it is.
TEST(NsModelFilter, aThinOriginMovesToTheThickestEnd)
{
    NsModel m;
    NsModelVertex* o = filterVertex(&m, 0, 0, 0, 0.2f);
    NsModelVertex* v = o;
    for (int i = 1; i <= 5; ++i)
        v = link(v, filterVertex(&m, float(i), 0, 0, 1.0f));
    NsModelVertex* thick = link(v, filterVertex(&m, 6, 0, 0, 3.0f));
    ASSERT_EQ(ns_model_add_origin(&m, o), 0u);
    const NsSettings s = filterSettings();
    NsModelFilterOptions options;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_filter(&m, &s, &options, nullptr), 0u);
    ASSERT_EQ(m.origins.size(), 1u);
    EXPECT_EQ(m.origins.front(), thick);
    EXPECT_TRUE(ns_model_vertex_is_origin(thick));
    EXPECT_FALSE(ns_model_vertex_is_origin(o));
}

TEST(NsModelFilter, aThinOriginWithoutAnEndOfPositiveRadiusStays)
{
    NsModel m;
    NsModelVertex* o = filterVertex(&m, 0, 0, 0, 0.2f);
    // A ring: no vertex is an end.
    NsModelVertex* c = link(link(link(o, filterVertex(&m, 5, 0, 0, 1.0f)), filterVertex(&m, 5, 5, 0, 1.0f)),
                            filterVertex(&m, 0, 5, 0, 1.0f));
    link(c, o);
    const NsSettings s = filterSettings();
    ASSERT_EQ(ns_model_add_origin(&m, o), 0u);
    NsModelFilterOptions options;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_filter(&m, &s, &options, nullptr), 0u);
    ASSERT_EQ(m.origins.size(), 1u);
    EXPECT_EQ(m.origins.front(), o);
}

// A component holding two origins is judged by the origin that a depth-first walk from its first
// vertex reaches last. Here the first vertex forks into a neurite holding the thick origin, then a
// neurite ending in a thin origin, then a neurite ending thick: the walk reaches the thin origin
// last, so it is the one found far thinner than its neurite and moved to the thickest end, and
// the thick origin stays.
TEST(NsModelFilter, theOriginReachedLastInAComponentIsTheOneJudged)
{
    NsModel m;
    NsModelVertex* first = filterVertex(&m, 0, 0, 0, 1.0f);
    auto neurite = [&](float dx, float dy, float tipRadius, int originAt, NsModelVertex** origin) {
        NsModelVertex* v = first;
        for (int i = 1; i <= 20; ++i) {
            v = link(v, filterVertex(&m, dx * float(i), dy * float(i), 0, i == 20 ? tipRadius : 1.0f));
            if (i == originAt)
                *origin = v;
        }
        return v;
    };
    NsModelVertex* thickOrigin = nullptr;
    NsModelVertex* thinOrigin = nullptr;
    NsModelVertex* none = nullptr;
    neurite(1, 0, 1.0f, 10, &thickOrigin);
    neurite(0, 1, 0.2f, 20, &thinOrigin);
    NsModelVertex* thickEnd = neurite(-1, 0, 3.0f, 0, &none);
    thickOrigin->radius = 5.0f;
    thinOrigin->radius = 0.2f;
    ASSERT_EQ(ns_model_add_origin(&m, thickOrigin), 0u);
    ASSERT_EQ(ns_model_add_origin(&m, thinOrigin), 0u);
    const NsSettings s = filterSettings();
    NsModelFilterOptions options;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_filter(&m, &s, &options, nullptr), 0u);
    std::vector<const NsModelVertex*> origins(m.origins.begin(), m.origins.end());
    EXPECT_EQ(origins, (std::vector<const NsModelVertex*>{thickOrigin, thickEnd}));
}

// Each merge takes a neighbour only strictly inside the sphere of radius² × scalar, the squared
// distance summed from the offsets: a neighbour at (1, 1, 0) from a vertex of radius 1 lies exactly
// on the sphere of scalar 2 and stays (squaring the rounded distance put it inside), one at
// (1, 0.99, 0) merges. One row per merge: into an origin, into a junction, along a line.
TEST(NsModelFilter, aNeighbourOnTheMergeSphereStaysAndOneJustInsideMerges)
{
    enum class Into { origin, junction, line };
    struct Row {
        Into into;
        float y;
        bool merged;
    };
    const Row rows[] = {
        {Into::origin, 1.0f, false},   {Into::origin, 0.99f, true},   {Into::junction, 1.0f, false},
        {Into::junction, 0.99f, true}, {Into::line, 1.0f, false},     {Into::line, 0.99f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "into " << int(row.into) << ", neighbour at (1, " << row.y << ", 0)");
        NsModel m;
        NsModelVertex* keeper = filterVertex(&m, 0, 0, 0, 1);
        NsModelVertex* neighbour = filterVertex(&m, 1, row.y, 0, 0.1f);
        link(link(keeper, neighbour), filterVertex(&m, 5, 0, 0, 0.1f));
        NsSettings s = filterSettings();
        s.neurite.origin_radius_scalar = 0.01f;
        s.neurite.vertex_radius_scalar = 0.01f;
        if (row.into == Into::origin) {
            ASSERT_EQ(ns_model_add_origin(&m, keeper), 0u);
            s.neurite.origin_radius_scalar = 2;
        } else {
            NsModelVertex* origin = link(keeper, filterVertex(&m, -5, 0, 0, 0.1f));
            ASSERT_EQ(ns_model_add_origin(&m, origin), 0u);
            if (row.into == Into::junction)
                link(keeper, filterVertex(&m, 0, -5, 0, 0.1f));
            s.neurite.vertex_radius_scalar = 2;
        }
        NsPrintCapture log;
        ASSERT_EQ(ns_model_filter_discretize(&m, &s, nullptr), 0u);
        EXPECT_EQ(present(m, neighbour), !row.merged);
        EXPECT_TRUE(present(m, keeper));
    }
}

// An origin on a side branch that the pruning cuts off moves to the kept vertex of the largest
// cluster radius, line[7] here. That vertex stays the origin when it is at least four times as
// wide as the mean cluster radius of the kept vertices (21 of 1 and line[7]'s): 6 > 4 x 27 / 22 =
// 4.91. At 3 (< 4 x 24 / 22 = 4.36) it is too thin and the origin goes on to the end of the
// largest radius, line[0] (2, the other ends 0.3).
TEST(NsModelFilter, anOriginPrunedOffMovesToTheWidestKeptVertex)
{
    struct Row {
        float clusterRadius;
        int originAt;
    };
    for (const Row row : {Row{6.0f, 7}, Row{3.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << "cluster radius " << row.clusterRadius);
        Trace t;
        ns_model_remove_origin(&t.m, t.line[0]);
        ASSERT_EQ(ns_model_add_origin(&t.m, t.side), 0u);
        t.line[7]->cluster_radius = row.clusterRadius;
        const NsSettings s = filterSettings();
        NsModelFilterOptions options;
        NsPrintCapture log;
        ASSERT_EQ(ns_model_filter(&t.m, &s, &options, nullptr), 0u);
        EXPECT_NE(log.text.find("Pruned off origin for connected component 0"), std::string::npos);
        EXPECT_NE(log.text.find("Pruned off 2 vertices."), std::string::npos);
        EXPECT_FALSE(present(t.m, t.side));
        ASSERT_EQ(t.m.origins.size(), 1u);
        EXPECT_EQ(t.m.origins.front(), t.line[row.originAt]);
        EXPECT_TRUE(ns_model_vertex_is_origin(t.line[row.originAt]));
    }
}
