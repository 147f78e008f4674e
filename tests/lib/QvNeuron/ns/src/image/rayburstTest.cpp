// Direction sets and ray bursts against analytic tubes and balls.

#include "lib/QvNeuron/ns/src/image/nsrayburst.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An 8-bit volume whose intensity is a function of the voxel centre.
void rayFill(NsImage* image, const std::function<float(float, float, float)>& f)
{
    auto* p = static_cast<uint8_t*>(ns_image_pixels(image));
    for (uint64_t z = 0; z < image->length; ++z)
        for (uint64_t y = 0; y < image->height; ++y)
            for (uint64_t x = 0; x < image->width; ++x)
                p[z * image->slice_bytes + y * image->row_bytes + x] =
                    uint8_t(std::clamp(f(float(x), float(y), float(z)), 0.0f, 255.0f));
}

struct RayburstTest : NsLibraryTest {
    NsImage image{};
    NsVoxelInfo info{};
    void SetUp() override
    {
        NsLibraryTest::SetUp();
        ASSERT_EQ(ns_rayburst_init_tables(), 0u);
        const NsVector3f one = {1.0f, 1.0f, 1.0f};
        ASSERT_EQ(ns_voxel_info_construct(&info, &one), 0u);
    }
    void TearDown() override
    {
        ns_image_destruct(&image);
        NsLibraryTest::TearDown();
    }
};

} // namespace

TEST(NsRayburstDirections, geodesicCountsUnitLengthAndTriangles)
{
    ASSERT_EQ(ns_rayburst_init_tables(), 0u);
    const struct {
        uint32_t type;
        uint64_t directions, triangles;
    } sets[] = {{4, 42, 80}, {5, 162, 320}, {6, 2562, 5120}, {7, 10242, 20480}};
    for (const auto& s : sets) {
        ASSERT_EQ(ns_rayburst_kernel_type_num_directions(s.type), s.directions);
        ASSERT_EQ(ns_rayburst_kernel_type_num_triangles(s.type), s.triangles);
        const NsVector3f* d = ns_rayburst_kernel_type_directions(s.type);
        const uint16_t* t = ns_rayburst_kernel_type_triangles(s.type);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(t, nullptr);
        for (uint64_t i = 0; i < s.directions; ++i)
            ASSERT_NEAR(ns_vector3f_mag(&d[i]), 1.0f, 2e-6f) << s.type << " " << i;
        for (uint64_t i = 0; i < 3 * s.triangles; ++i)
            ASSERT_LT(t[i], s.directions);
        // Every edge is shared by exactly two triangles: a closed sphere (Euler: V - E + F = 2).
        std::vector<std::pair<uint16_t, uint16_t>> edges;
        for (uint64_t i = 0; i < s.triangles; ++i)
            for (int k = 0; k < 3; ++k) {
                const uint16_t a = t[3 * i + k], b = t[3 * i + (k + 1) % 3];
                edges.emplace_back(std::min(a, b), std::max(a, b));
            }
        std::sort(edges.begin(), edges.end());
        const auto unique = std::unique(edges.begin(), edges.end()) - edges.begin();
        EXPECT_EQ(uint64_t(unique) * 2, edges.size());
        EXPECT_EQ(int64_t(s.directions) - unique + int64_t(s.triangles), 2);
    }
    // No two directions of the level-4 set within 1e-5 on all axes.
    const NsVector3f* d = ns_rayburst_kernel_type_directions(6);
    std::vector<NsVector3f> sorted(d, d + 2562);
    std::sort(sorted.begin(), sorted.end(), [](const NsVector3f& a, const NsVector3f& b) { return a.x < b.x; });
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = i + 1; j < sorted.size() && sorted[j].x - sorted[i].x <= 1e-5f; ++j)
            EXPECT_FALSE(std::fabs(sorted[j].y - sorted[i].y) <= 1e-5f && std::fabs(sorted[j].z - sorted[i].z) <= 1e-5f);
}

TEST(NsRayburstDirections, flatSetAndNames)
{
    ASSERT_EQ(ns_rayburst_init_tables(), 0u);
    const NsVector3f* d = ns_rayburst_kernel_type_directions(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0].x, 1.0f);
    EXPECT_EQ(d[0].y, 0.0f);
    EXPECT_EQ(d[32].x, 0.0f);
    EXPECT_EQ(d[32].y, 1.0f);
    EXPECT_EQ(ns_rayburst_kernel_type_num_directions(8), 0u);
    EXPECT_EQ(ns_rayburst_kernel_type_to_string(0), nullptr);
    EXPECT_EQ(ns_rayburst_kernel_type_to_string(10), nullptr);
    EXPECT_STREQ(ns_rayburst_kernel_type_to_string(6), "3D-surface-2562");
    EXPECT_STREQ(ns_rayburst_interp_type_to_string(1), "trilinear");
    EXPECT_EQ(ns_rayburst_kernel_type_directions(1), nullptr);
    EXPECT_EQ(ns_rayburst_kernel_type_directions(3), nullptr);
}

// Grafting's 3-D radius asks for type 1, whose directions are not defined: it gets told so
// instead of a caster without rays.
TEST_F(RayburstTest, kernelTypesWithoutDirectionsAreRefused)
{
    make(&image, NS_PIXEL_LUM_U8, 8, 8, 8);
    NsRayburst rb;
    EXPECT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_3D_RADIUS_64, 1, 0, &image, &info, nullptr), ns_error_make(81, 1));
    ns_rayburst_destruct(&rb);
    EXPECT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_2D_SURFACE_64, 0, 0, &image, &info, nullptr), ns_error_make(81, 1));
    ns_rayburst_destruct(&rb);
}

TEST_F(RayburstTest, flatRadiusOfATubeAlongY)
{
    // Intensity falls linearly across the tube: the threshold 100 lies at distance 4.5 from the axis.
    const float cx = 20.0f, r = 4.5f;
    make(&image, NS_PIXEL_LUM_U8, 41, 30, 3);
    rayFill(&image, [&](float x, float, float) { return 100.0f + 30.0f * (r - std::fabs(x - cx)); });
    for (uint32_t interp : {NS_RAYBURST_INTERP_BILINEAR, NS_RAYBURST_INTERP_TRILINEAR}) {
        NsRayburst rb;
        ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_2D_RADIUS_64, 1, interp, &image, &info, nullptr), 0u);
        ns_rayburst_set_threshold(&rb, 100.0f);
        const NsPoint3f at = {cx + 1.0f, 15.0f, 1.0f};
        ns_rayburst_run(&rb, &at);
        NsPoint3f centre, a, b;
        float radius = 0;
        ns_rayburst_get_result(&rb, &centre, &a, &b, &radius);
        EXPECT_NEAR(radius, r, 0.05f) << interp;
        EXPECT_NEAR(centre.x, cx, 0.05f) << interp;
        EXPECT_NEAR(std::min(a.x, b.x), cx - r, 0.05f) << interp;
        EXPECT_NEAR(std::max(a.x, b.x), cx + r, 0.05f) << interp;
        EXPECT_NEAR(a.y, 15.0f, 0.3f);
        ns_rayburst_destruct(&rb);
    }
}

// Tubes of radius 4 through the origin at angles to the x axis, the origin on the tube's axis on
// a voxel centre: among the 64 directions, 2.8125 degrees apart, one lies within 1.4 degrees of
// the tube's normal, so the shortest line is at most 4 / cos(1.4 degrees) long, and the walls and
// centre follow. Along x the transverse ray meets the walls on voxel centres and overshoots by a
// whole voxel; picked by its overshooting samples, an oblique ray of radius 4.42 won.
TEST_F(RayburstTest, flatRadiusOfTubesAtAnAngleIsTheShortestLine)
{
    const float r = 4.0f;
    make(&image, NS_PIXEL_LUM_U8, 61, 61, 3);
    for (float degrees : {0.0f, 17.0f, 30.0f, 45.0f, 62.0f, 90.0f}) {
        const float a = degrees * 3.14159265f / 180.0f, ux = std::cos(a), uy = std::sin(a);
        rayFill(&image, [&](float x, float y, float) {
            return 100.0f + 30.0f * (r - std::fabs(-uy * (x - 30.0f) + ux * (y - 30.0f)));
        });
        for (uint32_t interp : {NS_RAYBURST_INTERP_BILINEAR, NS_RAYBURST_INTERP_TRILINEAR}) {
            NsRayburst rb;
            ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_2D_RADIUS_64, 1, interp, &image, &info, nullptr), 0u);
            ns_rayburst_set_threshold(&rb, 100.0f);
            const NsPoint3f at = {30.0f, 30.0f, 1.0f};
            ns_rayburst_run(&rb, &at);
            NsPoint3f centre, p, q;
            float radius = 0;
            ns_rayburst_get_result(&rb, &centre, &p, &q, &radius);
            EXPECT_GE(radius, r - 0.05f) << degrees << " " << interp;
            EXPECT_LE(radius, r / std::cos(1.41f * 3.14159265f / 180.0f) + 0.05f) << degrees << " " << interp;
            // Both ends on the walls, either side of the axis.
            for (const NsPoint3f& e : {p, q})
                EXPECT_NEAR(std::fabs(-uy * (e.x - 30.0f) + ux * (e.y - 30.0f)), r, 0.06f) << degrees << " " << interp;
            EXPECT_NEAR(-uy * (centre.x - 30.0f) + ux * (centre.y - 30.0f), 0.0f, 0.06f) << degrees << " " << interp;
            ns_rayburst_destruct(&rb);
        }
    }
}

TEST_F(RayburstTest, darkOriginGivesNoRadiusUnlessAllowed)
{
    make(&image, NS_PIXEL_LUM_U8, 41, 30, 3);
    rayFill(&image, [&](float x, float, float) { return std::fabs(x - 20.0f) <= 3.0f ? 200.0f : 0.0f; });
    NsRayburst rb;
    ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_2D_RADIUS_64, 1, 0, &image, &info, nullptr), 0u);
    ns_rayburst_set_threshold(&rb, 100.0f);
    const NsPoint3f dark = {5.0f, 15.0f, 1.0f};
    ns_rayburst_run(&rb, &dark);
    NsPoint3f a, b;
    float radius = -1;
    ns_rayburst_get_result(&rb, nullptr, &a, &b, &radius);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(a.x, 5.0f);
    EXPECT_EQ(b.x, 5.0f);
    ns_rayburst_destruct(&rb);
}

// Allowed, a dark origin beside a bright band (x = 2, 3) walks each half through the dark until
// it leaves something bright or meets the image's edge. The half towards the band stops at once,
// its last sample at x = 1, 5 from the origin at x = 6; the other half, with nothing bright
// before the edge 54 away, is cut as soon as it lies more than four times as far (its samples
// beyond x = 26), so the shortest line runs from the band's wall (1.5) to about x = 26 or 27:
// a radius of about (4.5 + 20.5) / 2, where the uncut line would be over 24.
TEST_F(RayburstTest, allowedDarkOriginCutsTheLineFourTimesAsLongAsItsShortHalf)
{
    make(&image, NS_PIXEL_LUM_U8, 61, 61, 3);
    rayFill(&image, [&](float x, float, float) { return x >= 2.0f && x <= 3.0f ? 200.0f : 0.0f; });
    NsRayburst rb;
    ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_2D_RADIUS_64, 1, 0, &image, &info, nullptr), 0u);
    ns_rayburst_set_threshold(&rb, 100.0f);
    ns_rayburst_allow_dark_origin(&rb, true);
    const NsPoint3f dark = {6.0f, 30.0f, 1.0f};
    ns_rayburst_run(&rb, &dark);
    NsPoint3f a, b;
    float radius = -1;
    ns_rayburst_get_result(&rb, nullptr, &a, &b, &radius);
    EXPECT_GE(radius, 12.2f);
    EXPECT_LE(radius, 12.8f);
    EXPECT_NEAR(std::min(a.x, b.x), 1.5f, 0.05f);
    EXPECT_GE(std::max(a.x, b.x), 25.9f);
    EXPECT_LE(std::max(a.x, b.x), 27.05f);
    ns_rayburst_destruct(&rb);
}

TEST_F(RayburstTest, narrowStructureReportsAtLeastHalfAVoxel)
{
    make(&image, NS_PIXEL_LUM_U8, 21, 21, 3);
    rayFill(&image, [&](float x, float, float) { return x == 10.0f ? 110.0f : 0.0f; });
    NsRayburst rb;
    ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_2D_RADIUS_64, 1, 0, &image, &info, nullptr), 0u);
    ns_rayburst_set_threshold(&rb, 100.0f);
    const NsPoint3f at = {10.0f, 10.0f, 1.0f};
    ns_rayburst_run(&rb, &at);
    EXPECT_GE(ns_rayburst_radius(&rb), info.half_min_size);
    EXPECT_LT(ns_rayburst_radius(&rb), 0.6f);
    ns_rayburst_destruct(&rb);
}

TEST_F(RayburstTest, transverseRankPickIsHalfTheTubeWidth)
{
    // A tube along z through (20, 20): the single ray along x spans its width.
    const float r = 5.0f;
    make(&image, NS_PIXEL_LUM_U8, 41, 41, 12);
    rayFill(&image, [&](float x, float y, float) {
        return 100.0f + 30.0f * (r - std::hypot(x - 20.0f, y - 20.0f));
    });
    NsRayburst rb;
    ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_3D_TARGET, 1, 0, &image, &info, nullptr), 0u);
    ns_rayburst_set_threshold(&rb, 100.0f);
    ns_rayburst_set_normal(&rb, 1.0f, 0.0f, 0.0f);
    const NsPoint3f at = {20.0f, 20.0f, 6.0f};
    ns_rayburst_run(&rb, &at);
    EXPECT_NEAR(ns_rayburst_radius(&rb), r, 0.05f);
    ns_rayburst_destruct(&rb);
}

TEST_F(RayburstTest, surfaceOfABallMatchesTheSphere)
{
    const float R = 8.0f;
    make(&image, NS_PIXEL_LUM_U8, 33, 33, 33);
    rayFill(&image, [&](float x, float y, float z) {
        return 100.0f + 20.0f * (R - std::sqrt((x - 16) * (x - 16) + (y - 16) * (y - 16) + (z - 16) * (z - 16)));
    });
    for (uint32_t type : {NS_RAYBURST_KERNEL_3D_SURFACE_2562, NS_RAYBURST_KERNEL_3D_SURFACE_162}) {
        NsRayburst rb;
        ASSERT_EQ(ns_rayburst_construct(&rb, type, 0, 0, &image, &info, nullptr), 0u);
        ns_rayburst_set_threshold(&rb, 100.0f);
        const NsPoint3f at = {16.0f, 16.0f, 16.0f};
        ns_rayburst_run(&rb, &at);
        std::vector<float> lengths(ns_rayburst_kernel_type_num_directions(type));
        ns_rayburst_lengths(&rb, 0, lengths.data());
        double mean = 0;
        for (float l : lengths) {
            ASSERT_NEAR(l, R, 0.1f);
            mean += l / double(lengths.size());
        }
        // Against the sphere through the ray ends (the linear interpolation of the cone-shaped
        // intensity ends the rays a little short of R); the inscribed polyhedron falls short of
        // it by its facets only.
        const double pi = 3.14159265358979;
        EXPECT_NEAR(ns_rayburst_surface_area(&rb) / (4 * pi * mean * mean), 1.0, type == 6 ? 0.003 : 0.03);
        EXPECT_NEAR(ns_rayburst_volume(&rb) / (4 * pi * mean * mean * mean / 3), 1.0, type == 6 ? 0.005 : 0.05);
        EXPECT_NEAR(ns_rayburst_surface_area(&rb) / (4 * pi * R * R), 1.0, 0.04);
        // Squashing z by 2 halves the enclosed volume.
        const double full = ns_rayburst_volume(&rb);
        ns_rayburst_compute_volume_and_surface(&rb, 2.0f);
        EXPECT_NEAR(ns_rayburst_volume(&rb) / full, 0.5, 0.01);
        ns_rayburst_destruct(&rb);
    }
}

TEST_F(RayburstTest, distanceLimitStopsSurfaceRays)
{
    make(&image, NS_PIXEL_LUM_U8, 33, 33, 33);
    rayFill(&image, [&](float, float, float) { return 200.0f; });
    NsRayburst rb;
    ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_3D_SURFACE_42, 0, 0, &image, &info, nullptr), 0u);
    ns_rayburst_set_threshold(&rb, 100.0f);
    ns_rayburst_set_max_distance(&rb, true, 9.0);
    const NsPoint3f at = {16.0f, 16.0f, 16.0f};
    ns_rayburst_run(&rb, &at);
    std::vector<float> lengths(42);
    ns_rayburst_lengths(&rb, 2, lengths.data());
    for (float l : lengths) {
        EXPECT_GE(l, 2.9f);
        EXPECT_LE(l, 4.8f);
    }
    ns_rayburst_destruct(&rb);
}

TEST_F(RayburstTest, targetReachedOnlyAcrossBrightVoxels)
{
    make(&image, NS_PIXEL_LUM_U8, 40, 10, 10);
    rayFill(&image, [&](float x, float, float) { return (x >= 18 && x <= 21) ? 0.0f : 200.0f; });
    NsRayburst rb;
    ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_TARGET, 1, 0, &image, &info, nullptr), 0u);
    ns_rayburst_set_threshold(&rb, 100.0f);
    const NsPoint3f from = {5.0f, 5.0f, 5.0f};
    rb.target = {15.0f, 5.0f, 5.0f};
    ns_rayburst_run(&rb, &from);
    EXPECT_TRUE(rb.target_reached);
    rb.target = {30.0f, 5.0f, 5.0f};
    ns_rayburst_run(&rb, &from);
    EXPECT_FALSE(rb.target_reached);
    rb.target = from;
    ns_rayburst_run(&rb, &from);
    EXPECT_TRUE(rb.target_reached);
    ns_rayburst_destruct(&rb);
}
// A uniform bright volume wider than the rays' reach: each half-ray stops at the first sample
// outside the image (intensity -1) and ends where the line from the last bright sample (200) to
// that sample (-1) reaches the threshold 100, 100 / 201 of the way. From (4.5, 4.5, 4.5) in a
// volume 10 voxels wide: the 2-D face steps cross x = 5 ... 8 (the 2-D interpolation needs x + 1
// inside) and stop at 9 and -1, ending at 8 + 100/201 and -100/201; the 3-D face steps cross
// x = 5 ... 9 (a face needs only its own index inside) and stop at 10 and -1, and the trilinear
// look at those ends, outside too, moves each end once more along the same line, to
// 9 + 100/201 × 100/201 and -(100/201)².
TEST_F(RayburstTest, raysEndBetweenTheLastBrightSampleAndTheImageBorder)
{
    make(&image, NS_PIXEL_LUM_U8, 10, 10, 10);
    rayFill(&image, [](float, float, float) { return 200.0f; });
    const double f = 100.0 / 201.0;
    const NsPoint3f at = {4.5f, 4.5f, 4.5f};
    struct Case {
        uint32_t type;
        double forward, backward;
    };
    for (const Case& c : {Case{NS_RAYBURST_KERNEL_2D_SINGLE, 8 + f, -f}, Case{NS_RAYBURST_KERNEL_3D_TARGET, 9 + f * f, -f * f}}) {
        NsRayburst rb;
        ASSERT_EQ(ns_rayburst_construct(&rb, c.type, 1, NS_RAYBURST_INTERP_BILINEAR, &image, &info, nullptr), 0u);
        ns_rayburst_set_threshold(&rb, 100.0f);
        ns_rayburst_set_normal(&rb, 1.0f, 0.0f, 0.0f);
        ns_rayburst_run(&rb, &at);
        NsPoint3f a, b;
        float radius = 0;
        ns_rayburst_get_result(&rb, nullptr, &a, &b, &radius);
        EXPECT_NEAR(std::max(a.x, b.x), c.forward, 1e-4) << c.type;
        EXPECT_NEAR(std::min(a.x, b.x), c.backward, 1e-4) << c.type;
        EXPECT_NEAR(a.y, 4.5f, 1e-5f) << c.type;
        EXPECT_NEAR(b.z, 4.5f, 1e-5f) << c.type;
        EXPECT_NEAR(radius, (c.forward - c.backward) / 2, 1e-4) << c.type;
        ns_rayburst_destruct(&rb);
    }
}

// The level-4 set against a reference built apart (numpy, from the icosahedron, its faces, the
// midpoint rule and the four rotations): a change of the subdivision order, of the duplicate
// test or of the order the rotations are multiplied in moves these directions and indices.
TEST(NsRayburstDirections, levelFourSetMatchesAnIndependentBuild)
{
    ASSERT_EQ(ns_rayburst_init_tables(), 0u);
    const NsVector3f* d = ns_rayburst_kernel_type_directions(6);
    const uint16_t* t = ns_rayburst_kernel_type_triangles(6);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(t, nullptr);
    const struct {
        int index;
        float x, y, z;
    } directions[] = {{0, -0.246051f, -0.412107f, -0.877283f},   {1, 0.035023f, 0.598184f, -0.800593f},
                      {11, -0.729778f, -0.683497f, 0.015985f},   {12, 0.460051f, 0.258107f, -0.849549f},
                      {41, 0.238896f, 0.384750f, -0.891569f},    {100, 0.089795f, -0.119002f, -0.988825f},
                      {1000, 0.663923f, 0.158086f, 0.730900f},   {2561, -0.651436f, -0.494665f, 0.575272f}};
    for (const auto& e : directions) {
        EXPECT_NEAR(d[e.index].x, e.x, 2e-6f) << e.index;
        EXPECT_NEAR(d[e.index].y, e.y, 2e-6f) << e.index;
        EXPECT_NEAR(d[e.index].z, e.z, 2e-6f) << e.index;
    }
    const struct {
        int index;
        uint16_t a, b, c;
    } triangles[] = {{0, 1, 21, 23}, {1, 18, 22, 21}, {100, 59, 90, 92}, {5119, 2560, 2561, 2559}};
    for (const auto& e : triangles) {
        EXPECT_EQ(t[3 * e.index], e.a) << e.index;
        EXPECT_EQ(t[3 * e.index + 1], e.b) << e.index;
        EXPECT_EQ(t[3 * e.index + 2], e.c) << e.index;
    }
}

// A run whose origin fails its test leaves every ray at the origin with no length, whatever the
// caster measured before: the z spread reads the single ray's length and the spine surfaces read
// every ray's length and end after each run, and took the previous point's (or, on a fresh
// caster, whatever its storage held) for a point that measured nothing. Each case first runs
// inside a bright ball, then at a point that cannot start: a dark one, and one on the last voxel
// of x, where the trilinear look has no neighbour.
TEST_F(RayburstTest, aRunThatCannotStartLeavesNoRays)
{
    make(&image, NS_PIXEL_LUM_U8, 21, 21, 21);
    rayFill(&image, [](float x, float y, float z) {
        return (x - 10) * (x - 10) + (y - 10) * (y - 10) + (z - 10) * (z - 10) <= 25.0f ? 200.0f : 0.0f;
    });
    const NsPoint3f bright = {10.0f, 10.0f, 10.0f};
    struct Case {
        uint32_t type;
        bool runFirst;
        NsPoint3f at;
    };
    const Case cases[] = {{NS_RAYBURST_KERNEL_3D_TARGET, true, {2.0f, 2.0f, 2.0f}},
                          {NS_RAYBURST_KERNEL_3D_TARGET, true, {20.0f, 10.0f, 10.0f}},
                          {NS_RAYBURST_KERNEL_3D_TARGET, false, {2.0f, 2.0f, 2.0f}},
                          {NS_RAYBURST_KERNEL_2D_SINGLE, true, {2.0f, 2.0f, 10.0f}},
                          {NS_RAYBURST_KERNEL_3D_SURFACE_162, true, {2.0f, 2.0f, 2.0f}},
                          {NS_RAYBURST_KERNEL_3D_SURFACE_42, false, {20.0f, 10.0f, 10.0f}}};
    for (const Case& c : cases) {
        NsRayburst rb;
        ASSERT_EQ(ns_rayburst_construct(&rb, c.type, c.type <= 7 ? 0 : 1, NS_RAYBURST_INTERP_BILINEAR, &image, &info,
                                        nullptr),
                  0u);
        ns_rayburst_set_threshold(&rb, 100.0f);
        ns_rayburst_set_normal(&rb, 1.0f, 0.0f, 0.0f);
        const uint64_t n = rb.num_rays;
        std::vector<float> lengths(n), forward(n), backward(n);
        if (c.runFirst) {
            ns_rayburst_run(&rb, &bright);
            ns_rayburst_lengths(&rb, 0, forward.data());
            EXPECT_GT(*std::min_element(forward.begin(), forward.end()), 3.0f) << c.type;
        }
        ns_rayburst_run(&rb, &c.at);
        EXPECT_EQ(ns_rayburst_radius(&rb), 0.0f) << c.type;
        ns_rayburst_lengths(&rb, 2, lengths.data());
        ns_rayburst_lengths(&rb, 0, forward.data());
        ns_rayburst_lengths(&rb, 1, backward.data());
        std::vector<NsPoint3f> ends(n);
        ns_rayburst_samples(&rb, 1, ends.data());
        for (uint64_t i = 0; i < n; ++i) {
            EXPECT_EQ(lengths[i], 0.0f) << c.type << " ray " << i;
            EXPECT_EQ(forward[i], 0.0f) << c.type << " ray " << i;
            EXPECT_EQ(backward[i], 0.0f) << c.type << " ray " << i;
            EXPECT_EQ(ends[i].x, c.at.x) << c.type << " ray " << i;
            EXPECT_EQ(ends[i].y, c.at.y) << c.type << " ray " << i;
            EXPECT_EQ(ends[i].z, c.at.z) << c.type << " ray " << i;
        }
        // The spine analysis sums the surface again with its own z stretch after the run.
        ns_rayburst_compute_volume_and_surface(&rb, 2.0f);
        EXPECT_EQ(ns_rayburst_volume(&rb), 0.0) << c.type;
        EXPECT_EQ(ns_rayburst_surface_area(&rb), 0.0) << c.type;
        ns_rayburst_destruct(&rb);
    }
}

namespace {
int raySuppliesNothing(void*, int16_t, int16_t, int16_t, uint64_t*) { return 0; }
int raySuppliesAll(void* user, int16_t x, int16_t y, int16_t z, uint64_t* value)
{
    const auto* voxels = static_cast<const NsVoxelBuffer*>(user);
    *value = voxels->get(voxels, x, y, z);
    return 1;
}
} // namespace

// The origin of a flat burst is read through the caster's voxel callback as every sample is: a
// bright origin none of whose voxels the callback supplied counts as dark, so the run does not
// start (and starts, as a dark origin, only where that is allowed).
TEST_F(RayburstTest, flatOriginWithNoSuppliedVoxelIsDark)
{
    make(&image, NS_PIXEL_LUM_U8, 21, 21, 3);
    rayFill(&image, [](float x, float, float) { return std::fabs(x - 10.0f) <= 3.0f ? 200.0f : 0.0f; });
    NsVoxelBuffer voxels;
    ASSERT_EQ(ns_voxel_buffer_init(&voxels, &image), 0u);
    const NsPoint3f at = {10.0f, 10.0f, 1.0f};
    struct Case {
        NsRayburstVoxelFunc func;
        bool allowDark;
        bool starts;
        bool dark;
    };
    for (const Case& c : {Case{raySuppliesNothing, false, false, false}, Case{raySuppliesNothing, true, true, true},
                          Case{raySuppliesAll, false, true, false}}) {
        NsRayburst rb;
        ASSERT_EQ(ns_rayburst_construct(&rb, NS_RAYBURST_KERNEL_2D_SINGLE, 1, NS_RAYBURST_INTERP_BILINEAR, &image, &info,
                                        c.func),
                  0u);
        ns_rayburst_set_user_data(&rb, &voxels);
        ns_rayburst_set_threshold(&rb, 100.0f);
        ns_rayburst_set_normal_xy(&rb, 1.0f, 0.0f);
        ns_rayburst_allow_dark_origin(&rb, c.allowDark);
        ns_rayburst_run(&rb, &at);
        EXPECT_EQ(rb.origin_below_threshold, c.dark) << c.allowDark;
        EXPECT_EQ(rb.origin_intensity, c.starts && !c.dark ? 200.0f : 0.0f) << c.allowDark;
        if (c.starts)
            EXPECT_GT(ns_rayburst_radius(&rb), 0.0f) << c.allowDark;
        else
            EXPECT_EQ(ns_rayburst_radius(&rb), 0.0f);
        ns_rayburst_destruct(&rb);
    }
}
