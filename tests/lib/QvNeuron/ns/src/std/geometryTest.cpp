// Geometry primitives and the picking tests.

#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct GeomTick {
    NsPoint3d from, to;
};

void geomCollect(void* user, const NsPoint3d* from, const NsPoint3d* to)
{
    static_cast<std::vector<GeomTick>*>(user)->push_back({*from, *to});
}

} // namespace

TEST(NsGeometry, boxesTouchingOnlyAtFacesEdgesOrCornersIntersect)
{
    NsAABBox3d a, b;
    ns_aabbox3d_set(&a, 0, 10, 10, 10, 10, 10);
    ns_aabbox3d_set(&b, 10, 10, 10, 5, 5, 5); // shares the face x = 10
    EXPECT_TRUE(ns_aabbox3d_intersects_aabbox(&a, &b));
    ns_aabbox3d_set(&b, 10, 15, 10, 5, 5, 5); // y 10..15: shares the edge x = 10, y = 10
    EXPECT_TRUE(ns_aabbox3d_intersects_aabbox(&a, &b));
    ns_aabbox3d_set(&b, 10, 15, 15, 5, 5, 5); // z 10..15 as well: shares the corner (10, 10, 10)
    EXPECT_TRUE(ns_aabbox3d_intersects_aabbox(&a, &b));
    ns_aabbox3d_set(&b, 10.001, 10, 10, 5, 5, 5);
    EXPECT_FALSE(ns_aabbox3d_intersects_aabbox(&a, &b));
    NsAABBox3d e = a;
    ns_aabbox3d_expand(&e, 2);
    NsPoint3d lo, hi;
    ns_aabbox3d_min(&e, &lo);
    ns_aabbox3d_max(&e, &hi);
    EXPECT_EQ(lo.x, -2.0);
    EXPECT_EQ(lo.y, -2.0);
    EXPECT_EQ(lo.z, -2.0);
    EXPECT_EQ(hi.x, 12.0);
    EXPECT_EQ(hi.y, 12.0);
    EXPECT_EQ(hi.z, 12.0);
}

TEST(NsGeometry, spheresThatOnlyTouchDoNotIntersect)
{
    NsSphered a, b;
    ns_sphered_set(&a, 0, 0, 0, 1);
    ns_sphered_set(&b, 2, 0, 0, 1);
    EXPECT_FALSE(ns_sphered_intersects_sphered(&a, &b));
    ns_sphered_set(&b, 1.999, 0, 0, 1);
    EXPECT_TRUE(ns_sphered_intersects_sphered(&a, &b));
    NsAABBox3d box;
    ns_aabbox3d_set(&box, 2, 1, 1, 2, 2, 2); // x 2..4
    EXPECT_TRUE(ns_sphered_intersects_aabbox(&b, &box));
    ns_sphered_set(&a, 0, 0, 0, 1.0);
    EXPECT_FALSE(ns_sphered_intersects_aabbox(&a, &box));
}

TEST(NsGeometry, frustumOfZeroLengthIsTheLargerSphere)
{
    NsConicalFrustumd f = {{0, 0, 0}, {0, 0, 0}, 1.0, 3.0};
    NsSphered s;
    ns_sphered_set(&s, 3.9, 0, 0, 1.0);
    EXPECT_TRUE(ns_sphered_intersects_conical_frustumd(&s, &f));
    ns_sphered_set(&s, 4.1, 0, 0, 1.0);
    EXPECT_FALSE(ns_sphered_intersects_conical_frustumd(&s, &f));
    // Along a segment of radius 1 the local radius is enlarged by 5 %.
    f = {{0, 0, 0}, {10, 0, 0}, 1.0, 1.0};
    ns_sphered_set(&s, 5, 2.04, 0, 1.0);
    EXPECT_TRUE(ns_sphered_intersects_conical_frustumd(&s, &f));
    ns_sphered_set(&s, 5, 2.2, 0, 1.0);
    EXPECT_FALSE(ns_sphered_intersects_conical_frustumd(&s, &f));
}

TEST(NsGeometry, linesProjectionsAndAreas)
{
    const NsLine3f l = {{0, 0, 0}, {10, 0, 0}};
    NsPoint3f p = {0, 3, 0};
    EXPECT_TRUE(ns_point3f_projects_onto_line3f(&p, &l));
    p = {10, 3, 0};
    EXPECT_TRUE(ns_point3f_projects_onto_line3f(&p, &l));
    p = {10.01f, 3, 0};
    EXPECT_FALSE(ns_point3f_projects_onto_line3f(&p, &l));
    p = {-0.01f, 3, 0};
    EXPECT_FALSE(ns_point3f_projects_onto_line3f(&p, &l));
    p = {4, 3, 0};
    EXPECT_FLOAT_EQ(ns_point3f_distance_to_line3f(&p, &l), 3.0f);
    NsPoint3f foot;
    EXPECT_FLOAT_EQ(ns_point3f_project_onto_line3f(&p, &l, &foot), 0.4f);
    EXPECT_FLOAT_EQ(foot.x, 4.0f);
    const NsPoint3f a = {0, 0, 0}, b = {2, 0, 0}, c = {0, 3, 0};
    EXPECT_DOUBLE_EQ(ns_triangle3f_area(&a, &b, &c), 3.0);
    NsLine2f line;
    ns_line2f_from_points(&line, 1, 2, 3, 6);
    EXPECT_FLOAT_EQ(ns_line2f_y_at(&line, 2), 4.0f);
    const NsVector3d x = {1, 0, 0}, y = {0, 2, 0};
    EXPECT_NEAR(ns_vector3d_angle(&x, &y), M_PI / 2, 1e-12);
}

// Parallel and opposite vectors whose rounded cosine lies just beyond +-1: the angle is 0 or pi,
// not a value that is not a number (the tracing walk ranks its candidates by this angle).
TEST(NsGeometry, anglesOfParallelAndOppositeVectors)
{
    const struct {
        float x, y, k;
    } singles[] = {{1.0f / 7, 6.0f / 3, 3.0f}, {1.0f / 7, 6.0f / 3, -3.0f}, {1.0f / 7, 7.0f / 3, 0.1f}, {1.0f / 7, 8.0f / 3, -3.0f}};
    for (const auto& c : singles) {
        const NsVector3f a = {c.x, c.y, 0.0f}, b = {c.x * c.k, c.y * c.k, 0.0f};
        const float expected = c.k > 0 ? 0.0f : float(M_PI);
        EXPECT_NEAR(ns_vector3f_angle(&a, &b), expected, 1e-3f) << c.x << " " << c.y << " " << c.k;
    }
    const struct {
        double x, y, z, k;
    } doubles[] = {{1.0 / 7, 5.0 / 3, 0.5, 0.1}, {1.0 / 7, 14.0 / 3, 0.5, 3.0}, {1.0 / 7, 14.0 / 3, 0.5, -3.0}, {1.0 / 7, 16.0 / 3, 0.5, -3.0}};
    for (const auto& c : doubles) {
        const NsVector3d a = {c.x, c.y, c.z}, b = {c.x * c.k, c.y * c.k, c.z * c.k};
        const double expected = c.k > 0 ? 0.0 : M_PI;
        EXPECT_NEAR(ns_vector3d_angle(&a, &b), expected, 1e-6) << c.x << " " << c.y << " " << c.k;
    }
}

TEST(NsGeometry, segmentAngleVectors)
{
    NsPoint2f v;
    ns_vector2f_from_segment_angle(&v, 0, 0, 0, -4, 0);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, -1.0f, 1e-6f);
    ns_vector2f_from_segment_angle(&v, 0, 0, 3, 4, 90); // dy >= 0: (-dy, dx) / len
    EXPECT_NEAR(v.x, -0.8f, 1e-6f);
    EXPECT_NEAR(v.y, 0.6f, 1e-6f);
    ns_vector2f_from_segment_angle(&v, 0, 0, 3, -4, 90); // dy < 0: (dy, -dx) / len
    EXPECT_NEAR(v.x, -0.8f, 1e-6f);
    EXPECT_NEAR(v.y, -0.6f, 1e-6f);
}

TEST(NsGeometry, boxesOfVoxelsAndCornerTicks)
{
    const NsBox3s forward = {{1, 2, 3, 0}, {4, 6, 3, 0}};
    const NsBox3s reverse = {{4, 6, 3, 0}, {1, 2, 3, 0}};
    EXPECT_EQ(ns_box3s_width(&forward), 4);
    EXPECT_EQ(ns_box3s_width(&reverse), 4);
    EXPECT_EQ(ns_box3s_height(&reverse), 5);
    EXPECT_EQ(ns_box3s_length(&forward), 1);
    NsAABBox3d box;
    ns_aabbox3d_set(&box, 0, 8, 8, 8, 8, 8);
    std::vector<GeomTick> ticks;
    ns_aabbox3d_render_corners(&box, geomCollect, &ticks);
    ASSERT_EQ(ticks.size(), 24u);
    // Every tick ends inside the box, a quarter of the side from its corner.
    for (const GeomTick& t : ticks) {
        EXPECT_GE(t.to.x, 0.0);
        EXPECT_LE(t.to.x, 8.0);
        EXPECT_GE(t.to.y, 0.0);
        EXPECT_LE(t.to.y, 8.0);
        EXPECT_GE(t.to.z, 0.0);
        EXPECT_LE(t.to.z, 8.0);
        const double len = std::fabs(t.to.x - t.from.x) + std::fabs(t.to.y - t.from.y) + std::fabs(t.to.z - t.from.z);
        EXPECT_DOUBLE_EQ(len, 2.0);
    }
}

TEST(NsGeometry, rotationsAndProducts)
{
    NsMatrix44f rz, rx, m, id;
    ns_matrix44f_rotation_z(&rz, float(M_PI / 2));
    NsPoint3f p = {1, 0, 0}, out;
    ns_matrix44f_transform_point3f(&out, &rz, &p);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    ns_matrix44f_rotation_x(&rx, float(M_PI / 2));
    ns_matrix44f_mul(&m, &rx, &rz); // rotate about z, then about x
    ns_matrix44f_transform_point3f(&out, &m, &p);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
    ns_matrix44f_identity(&id);
    ns_matrix44f_mul(&m, &id, &rz);
    EXPECT_EQ(std::memcmp(&m, &rz, sizeof m), 0);
    EXPECT_EQ(ns_bits_to_float(ns_float_to_bits(-2.5f)), -2.5f);
}

TEST(NsPicking, rayAgainstBox)
{
    NsAABBox3d box;
    ns_aabbox3d_set(&box, 0, 10, 10, 10, 10, 10);
    NsPoint3d hit;
    NsRay3d inside = {{5, 5, 5}, {1, 0, 0}};
    ASSERT_TRUE(ns_ray3d_intersects_aabbox3d(&inside, &box, &hit));
    EXPECT_EQ(hit.x, 5.0);
    NsRay3d front = {{-5, 5, 5}, {1, 0, 0}};
    ASSERT_TRUE(ns_ray3d_intersects_aabbox3d(&front, &box, &hit));
    EXPECT_EQ(hit.x, 0.0);
    EXPECT_EQ(hit.y, 5.0);
    NsRay3d away = {{-5, 5, 5}, {-1, 0, 0}};
    EXPECT_FALSE(ns_ray3d_intersects_aabbox3d(&away, &box, &hit));
    NsRay3d parallel = {{-5, 15, 5}, {1, 0, 0}}; // outside the y slab, parallel to it
    EXPECT_FALSE(ns_ray3d_intersects_aabbox3d(&parallel, &box, &hit));
}

TEST(NsPicking, rayAgainstSphere)
{
    NsSphered s;
    ns_sphered_set(&s, 10, 0, 0, 2);
    NsPoint3d hit;
    NsRay3d ray = {{0, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(ns_ray3d_intersects_sphered(&ray, &s, &hit));
    EXPECT_DOUBLE_EQ(hit.x, 8.0);
    NsRay3d from = {{10, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(ns_ray3d_intersects_sphered(&from, &s, &hit));
    EXPECT_DOUBLE_EQ(hit.x, 12.0);
    NsRay3d behind = {{20, 0, 0}, {1, 0, 0}};
    EXPECT_FALSE(ns_ray3d_intersects_sphered(&behind, &s, &hit));
}

TEST(NsPicking, projectedSphereAgainstDragRectangle)
{
    // Orthographic view of the cube -1..1 onto a 200 x 100 window.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int32_t viewport[4] = {0, 0, 200, 100};
    NsProjector p;
    ns_projector_init(&p, identity, identity, viewport, 100, 1.0, 90.0);
    EXPECT_NEAR(p.scale, 50.0, 1e-9);
    NsSphered s;
    ns_sphered_set(&s, 0, 0, 0, 0.2); // window (100, 49.5) top-left, depth 0.5, radius 5
    const int32_t hitRect[4] = {104, 40, 120, 60};
    const int32_t missRect[4] = {106, 40, 120, 60};
    EXPECT_TRUE(ns_projector_sphere_intersects_rect(&s, hitRect, &p));
    EXPECT_FALSE(ns_projector_sphere_intersects_rect(&s, missRect, &p));
    ns_sphered_set(&s, 0, 0, 1.5, 0.2); // beyond the far plane
    const int32_t all[4] = {0, 0, 200, 100};
    EXPECT_FALSE(ns_projector_sphere_intersects_rect(&s, all, &p));
}
