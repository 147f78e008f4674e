// The octree, the model's edge and vertex octrees against a brute-force scan, the edge's sphere
// walk, the boxes and the closest points of two lines.

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// Objects are points (three doubles); a point touches a box when it lies in it.
bool pointInBox(const void* object, const NsAABBox3d* b)
{
    const double* p = static_cast<const double*>(object);
    return p[0] >= b->O.x && p[0] <= b->O.x + b->width && p[1] <= b->O.y && p[1] >= b->O.y - b->height &&
           p[2] <= b->O.z && p[2] >= b->O.z - b->length;
}

int countLeaves(const NsOctree* o, uint64_t* objects)
{
    struct Tally {
        int leaves = 0;
        uint64_t objects = 0;
    } t;
    ns_octree_visit_leaves(
        o,
        [](NsOctreeNode* leaf, void* u) {
            auto* x = static_cast<Tally*>(u);
            ++x->leaves;
            x->objects += ns_vector_size(&leaf->objects);
        },
        &t);
    *objects = t.objects;
    return t.leaves;
}

NsModelVertex* octreeVertex(NsModel* m, float x, float y, float z, float r)
{
    NsModelVertex* v = ns_model_new_vertex(m);
    v->position[0] = x;
    v->position[1] = y;
    v->position[2] = z;
    v->radius = r;
    return v;
}

} // namespace

TEST(NsOctree, aLeafSplitsOnlyWhenItHoldsMoreThanMaxObjects)
{
    NsOctree o;
    ns_octree_construct(&o);
    NsAABBox3d box;
    ns_aabbox3d_set(&box, 0, 8, 8, 8, 8, 8);
    ns_octree_set_box(&o, &box);
    ns_octree_set_max_objects(&o, 4);
    ns_octree_set_func(&o, pointInBox);
    // One point per octant, then a fifth near the first.
    double pts[5][3] = {{1, 7, 7}, {7, 7, 7}, {1, 1, 7}, {1, 7, 1}, {2, 6, 6}};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ns_octree_add(&o, pts[i], nullptr), 0u);
    uint64_t held = 0;
    EXPECT_EQ(countLeaves(&o, &held), 1);
    EXPECT_EQ(held, 4u);
    bool added = false;
    ASSERT_EQ(ns_octree_add(&o, pts[4], &added), 0u);
    EXPECT_TRUE(added);
    EXPECT_EQ(countLeaves(&o, &held), 8);
    EXPECT_EQ(held, 5u);
    EXPECT_EQ(ns_vector_size(&o.root->objects), 0u);
    EXPECT_EQ(o.count, 5u);
    double outside[3] = {20, 0, 0};
    ASSERT_EQ(ns_octree_add(&o, outside, &added), 0u);
    EXPECT_FALSE(added);
    EXPECT_EQ(o.count, 5u);
    NsVector leaves;
    ASSERT_EQ(ns_vector_construct(&leaves, 0, nullptr), 0u);
    ASSERT_EQ(ns_octree_intersect(&o, pts[4], &leaves), 0u);
    EXPECT_EQ(ns_vector_size(&leaves), 1u);
    ns_vector_destruct(&leaves);
    ns_octree_destruct(&o);
}

TEST(NsModelOctree, edgeSphereWalkCoincidentAndZeroRadiusEnds)
{
    NsModel m;
    NsModelVertex* a = octreeVertex(&m, 0, 0, 0, 1);
    NsModelVertex* b = octreeVertex(&m, 0, 0, 0.000005f, 3);
    NsModelEdgeLink* e = nullptr;
    ASSERT_EQ(ns_model_vertex_add_edge(a, b, &e, nullptr), 0u);
    NsAABBox3d box;
    ns_aabbox3d_set(&box, 2.5, 1, 1, 1, 2, 2);   // x from 2.5: only the larger sphere reaches it
    EXPECT_TRUE(ns_model_edge_touches_box(e, &box));
    EXPECT_TRUE(ns_model_edge_touches_box(e->mirror, &box));

    NsModel z;
    NsModelVertex* p = octreeVertex(&z, 0, 0, 0, 0);
    NsModelVertex* q = octreeVertex(&z, 10, 0, 0, 0);
    ASSERT_EQ(ns_model_vertex_add_edge(p, q, &e, nullptr), 0u);
    ns_aabbox3d_set(&box, 4, 1, 1, 2, 2, 2);   // around the middle of the segment
    EXPECT_FALSE(ns_model_edge_touches_box(e, &box));
    ns_aabbox3d_set(&box, -1, 1, 1, 2, 2, 2);   // around its source
    EXPECT_TRUE(ns_model_edge_touches_box(e, &box));
    // With radii the walk covers the middle.
    p->radius = q->radius = 0.5f;
    ns_aabbox3d_set(&box, 4, 1, 1, 2, 2, 2);
    EXPECT_TRUE(ns_model_edge_touches_box(e, &box));
}

// Every edge whose sphere walk touches a query box sits in a leaf the query returns.
TEST(NsModelOctree, edgeQueriesFindWhatABruteForceScanFinds)
{
    NsModel m;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> pos(0, 100), rad(0.2f, 1.5f);
    std::vector<NsModelEdgeLink*> edges;
    for (int i = 0; i < 600; ++i) {
        NsModelVertex* a = octreeVertex(&m, pos(gen), pos(gen), pos(gen), rad(gen));
        NsModelVertex* b = octreeVertex(&m, a->position[0] + 3, a->position[1] - 2, a->position[2] + 1, rad(gen));
        NsModelEdgeLink* e = nullptr;
        ASSERT_EQ(ns_model_vertex_add_edge(a, b, &e, nullptr), 0u);
        edges.push_back(e);
    }
    ASSERT_EQ(ns_model_build_edge_octree(&m, 8, 6, 8, ns_model_edge_touches_box, nullptr, 1.0, 0.5), 0u);
    EXPECT_EQ(m.edge_octree.count, 600u);
    for (int k = 0; k < 40; ++k) {
        NsAABBox3d q;
        ns_aabbox3d_set(&q, pos(gen), pos(gen), pos(gen), 6, 6, 6);
        NsVector leaves;
        ASSERT_EQ(ns_vector_construct(&leaves, 0, nullptr), 0u);
        ASSERT_EQ(ns_model_octree_intersect(&m, NS_MODEL_EDGE_OCTREE, &q,
                                            [](const void* query, const NsAABBox3d* box) {
                                                return ns_aabbox3d_intersects_aabbox(static_cast<const NsAABBox3d*>(query), box);
                                            },
                                            &leaves),
                  0u);
        std::set<const void*> found;
        for (uint64_t i = 0; i < ns_vector_size(&leaves); ++i) {
            const auto* leaf = static_cast<const NsOctreeNode*>(ns_vector_at(&leaves, i));
            for (uint64_t j = 0; j < ns_vector_size(&leaf->objects); ++j)
                found.insert(ns_vector_at(&leaf->objects, j));
        }
        for (NsModelEdgeLink* e : edges)
            if (ns_model_edge_touches_box(e, &q)) {
                EXPECT_TRUE(found.count(e)) << k;
            }
        ns_vector_destruct(&leaves);
    }
    EXPECT_EQ(ns_octree_get_func(&m.edge_octree), &ns_model_edge_touches_box);
    // A model without vertices leaves the octree it had.
    NsModel empty;
    ASSERT_EQ(ns_model_build_edge_octree(&empty, 8, 6, 8, ns_model_edge_touches_box, nullptr, 1.0, 0.5), 0u);
    EXPECT_EQ(empty.edge_octree.root, nullptr);
    ns_model_clear(&m);
    EXPECT_EQ(m.edge_octree.root, nullptr);
}

TEST(NsModelOctree, vertexOctreeHonoursItsFilter)
{
    NsModel m;
    octreeVertex(&m, 1, 1, 1, 0.5f);
    NsModelVertex* hidden = octreeVertex(&m, 2, 2, 2, 0.5f);
    hidden->flags |= NS_MODEL_VERTEX_FLAG_HIDDEN;
    NsAABBox3d box;
    ns_aabbox3d_set(&box, 0, 10, 10, 10, 10, 10);
    ASSERT_EQ(ns_model_build_vertex_octree_in_box(&m, &box, 4, 4, 4,
                                                  [](const NsModelVertex* v) { return !(v->flags & NS_MODEL_VERTEX_FLAG_HIDDEN); },
                                                  nullptr),
              0u);
    EXPECT_EQ(m.vertex_octree.count, 1u);
}

TEST(NsModelBoxes, cubesCornersDragsAndFrusta)
{
    NsModel m;
    octreeVertex(&m, 0, 0, 0, 1);
    octreeVertex(&m, 10, 2, 0, 1);
    NsAABBox3d cube;
    ns_model_bounding_cube(&m, &cube);
    EXPECT_DOUBLE_EQ(cube.width, 12);
    EXPECT_DOUBLE_EQ(cube.height, 12);
    EXPECT_DOUBLE_EQ(cube.O.x, -1);
    EXPECT_DOUBLE_EQ(cube.O.y, 3 + 4.0);   // box y from -1 to 3, centred in 12
    EXPECT_DOUBLE_EQ(cube.O.z, 1 + 5.0);

    NsVoxelInfo info;
    const NsVector3f size = {0.5f, 0.5f, 2};
    ASSERT_EQ(ns_voxel_info_construct(&info, &size), 0u);
    const NsPoint2s a = {10, 20}, b = {30, 4}, corner = {0, 0};
    NsAABBox3d drag;
    ns_model_box_from_drag(&a, &b, &info, 0, &corner, 2.0f, &drag);
    EXPECT_FLOAT_EQ(float(drag.O.z), 1.7014117e38f);
    EXPECT_FLOAT_EQ(float(drag.length), 2 * 1.7014117e38f);
    EXPECT_DOUBLE_EQ(drag.O.x, (5 - 0.5) * 0.5);
    EXPECT_DOUBLE_EQ(drag.width, 10 * 0.5);

    const NsPoint3f c = {1, 2, 3};
    const NsVector3f h = {1, 2, 3};
    NsAABBox3d box;
    ns_model_box_from_center(&c, &h, &box);
    EXPECT_DOUBLE_EQ(box.O.y, 4);
    EXPECT_DOUBLE_EQ(box.length, 6);
    const NsPoint3s v1 = {4, 2, 1, 0}, v2 = {2, 6, 3, 0};
    ns_model_box_from_voxels(&v1, &v2, &size, &box);
    EXPECT_DOUBLE_EQ(box.O.x, 1);
    EXPECT_DOUBLE_EQ(box.O.z, 6);
    EXPECT_DOUBLE_EQ(box.height, 2);

    NsModelEdgeLink* e = nullptr;
    ASSERT_EQ(ns_model_vertex_add_edge(m.vertices.front().get(), m.vertices.back().get(), &e, nullptr), 0u);
    NsConicalFrustumd f;
    ns_model_edge_to_frustum(e, &f);
    EXPECT_EQ(f.C2.x, 10);
    EXPECT_EQ(f.r1, 1);
}

// Parallel lines divided 0 by 0 and handed back NaN points.
TEST(NsModelBoxes, parallelLinesHaveNoClosestPoints)
{
    NsLine3d seg = {{7, 7, 7}, {7, 7, 7}};
    const NsLine3d x = {{0, 0, 0}, {1, 0, 0}};
    const NsLine3d parallel = {{0, 1, 0}, {3, 1, 0}};
    EXPECT_FALSE(ns_lines_closest_points(&x, &parallel, &seg));
    const NsLine3d dot = {{2, 2, 2}, {2, 2, 2}};
    EXPECT_FALSE(ns_lines_closest_points(&x, &dot, &seg));
    EXPECT_EQ(seg.P1.x, 7);
    // Skew lines: the x axis and a line along y at z = 2 through x = 3.
    const NsLine3d skew = {{3, -1, 2}, {3, 5, 2}};
    ASSERT_TRUE(ns_lines_closest_points(&x, &skew, &seg));
    EXPECT_NEAR(seg.P1.x, 3, 1e-12);
    EXPECT_NEAR(seg.P1.y, 0, 1e-12);
    EXPECT_NEAR(seg.P2.y, 0, 1e-12);
    EXPECT_NEAR(seg.P2.z, 2, 1e-12);
}
