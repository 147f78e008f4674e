// Splat sets: surface voxels, their normals and order, thresholds, picking, and the surface count
// of a numpy peer.

#include "lib/QvNeuron/ns/src/image/nssplats.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"
#include "tests/support/pythonPeer.h"

#include <cstring>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace {

struct SplatsTest : NsLibraryTest {
    NsImage volume{};
    NsSplats splats{};
    void SetUp() override
    {
        NsLibraryTest::SetUp();
        ns_splats_construct(&splats);
    }
    void TearDown() override
    {
        ns_splats_destruct(&splats);
        ns_image_destruct(&volume);
        NsLibraryTest::TearDown();
    }
    uint8_t& at(int x, int y, int z) { return static_cast<uint8_t*>(ns_image_pixels(&volume))[(z * volume.height + y) * volume.width + x]; }
    NsBox3s whole() const
    {
        return {{0, 0, 0, 0}, {int16_t(volume.width - 1), int16_t(volume.height - 1), int16_t(volume.length - 1), 0}};
    }
};

} // namespace

TEST_F(SplatsTest, singleVoxelAndCube)
{
    make(&volume, NS_PIXEL_LUM_U8, 7, 7, 7);
    std::memset(ns_image_pixels(&volume), 0, 343);
    at(3, 3, 3) = 200;
    const NsBox3s box = whole();
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, NS_SPLATS_VALUE_VOXEL, false, 0, nullptr, 100.0), 0u);
    ASSERT_EQ(splats.count, 1u);
    EXPECT_EQ(splats.sorted[0][0].normal[0], 0);
    EXPECT_EQ(splats.sorted[0][0].normal[2], -127);
    EXPECT_EQ(splats.sorted[0][0].value, 200);
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x)
                at(x, y, z) = 200;
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, NS_SPLATS_VALUE_VOXEL, false, 0, nullptr, 100.0), 0u);
    EXPECT_EQ(splats.count, 26u);
    for (uint64_t i = 1; i < splats.count; ++i) {
        EXPECT_LE(splats.sorted[0][i - 1].z, splats.sorted[0][i].z);
        EXPECT_LE(splats.sorted[1][i - 1].y, splats.sorted[1][i].y);
        EXPECT_LE(splats.sorted[2][i - 1].x, splats.sorted[2][i].x);
    }
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, NS_SPLATS_VALUE_VOXEL, true, 0, nullptr, 100.0), 0u);
    EXPECT_EQ(splats.count, 27u);
}

// The centre voxel of each face of a bright cube: its normal points out of the cube along the
// face's axis (from bright to dark), on the +y and +z faces as on the others, where the full
// 127.5 steps of a signed byte once wrapped round to -128 and turned the normal inward.
TEST_F(SplatsTest, faceNormalsPointOutOfTheCube)
{
    make(&volume, NS_PIXEL_LUM_U8, 7, 7, 7);
    std::memset(ns_image_pixels(&volume), 0, 343);
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x)
                at(x, y, z) = 200;
    const NsBox3s box = whole();
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, NS_SPLATS_VALUE_VOXEL, false, 0, nullptr, 100.0), 0u);
    const struct {
        int x, y, z, axis, sign;
    } faces[] = {{2, 3, 3, 0, -1}, {4, 3, 3, 0, 1}, {3, 2, 3, 1, -1}, {3, 4, 3, 1, 1}, {3, 3, 2, 2, -1}, {3, 3, 4, 2, 1}};
    for (const auto& f : faces) {
        const NsSplat* found = nullptr;
        for (uint64_t i = 0; i < splats.count; ++i) {
            const NsSplat& sp = splats.sorted[0][i];
            if (sp.x == f.x && sp.y == f.y && sp.z == f.z)
                found = &sp;
        }
        ASSERT_NE(found, nullptr) << f.x << " " << f.y << " " << f.z;
        for (int a = 0; a < 3; ++a) {
            if (a == f.axis)
                EXPECT_GE(f.sign * int(found->normal[a]), 127) << f.x << " " << f.y << " " << f.z << " axis " << a;
            else
                EXPECT_EQ(found->normal[a], 0) << f.x << " " << f.y << " " << f.z << " axis " << a;
        }
    }
}

TEST_F(SplatsTest, contrastRaisesTheThreshold)
{
    make(&volume, NS_PIXEL_LUM_U8, 4, 4, 4);
    std::memset(ns_image_pixels(&volume), 110, 64);
    const NsBox3s box = whole();
    printed.clear();
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 20, nullptr, 100.0), 0u);
    EXPECT_EQ(printed, "splats: passed threshold (N-bit) = 100.000000\nsplats: passed contrast (8-bit) = 20\n"
                       "splats: passed threshold (8-bit) = 100\nsplats: actual threshold (8-bit) = 120\n"
                       "splats: actual threshold (N-bit) = 120\n");
    EXPECT_EQ(splats.count, 0u); // 110 is below 120
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 200, nullptr, 100.0), 0u);
    EXPECT_EQ(splats.threshold, 255u);
}

TEST_F(SplatsTest, pickTakesTheNearestSplat)
{
    make(&volume, NS_PIXEL_LUM_U8, 9, 3, 3);
    std::memset(ns_image_pixels(&volume), 0, 81);
    at(2, 1, 1) = 200;
    at(6, 1, 1) = 200;
    const NsBox3s box = whole();
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 100.0), 0u);
    NsVoxelInfo info;
    const NsVector3f size = {1, 1, 1};
    ASSERT_EQ(ns_voxel_info_construct(&info, &size), 0u);
    NsPoint3d hit;
    const NsRay3d fromRight = {{20, 1, 1}, {-1, 0, 0}};
    ASSERT_TRUE(ns_splats_pick(&splats, &info, &fromRight, &hit, nullptr));
    EXPECT_EQ(hit.x, 6.0);
    const NsRay3d above = {{2, 1, 20}, {0, 0, -1}};
    ASSERT_TRUE(ns_splats_pick(&splats, &info, &above, &hit, nullptr));
    EXPECT_EQ(hit.x, 2.0);
    const NsRay3d away = {{2, 1, 20}, {0, 0, 1}};
    EXPECT_FALSE(ns_splats_pick(&splats, &info, &away, &hit, nullptr));
}

TEST_F(SplatsTest, surfaceCountMatchesNumpy)
{
    make(&volume, NS_PIXEL_LUM_U8, 20, 18, 16);
    std::mt19937 rng(11);
    std::ostringstream text;
    for (uint64_t i = 0; i < 20 * 18 * 16; ++i) {
        const uint8_t v = uint8_t(rng() % 256);
        static_cast<uint8_t*>(ns_image_pixels(&volume))[i] = v;
        text << int(v) << '\n';
    }
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, numpy; v = numpy.loadtxt(sys.stdin).reshape(16, 18, 20); "
                          "p = numpy.pad(v, 1, constant_values=-1); b = v >= 128; dark = numpy.zeros_like(b); "
                          "[dark.__ior__(p[1 + dz:17 + dz, 1 + dy:19 + dy, 1 + dx:21 + dx] < 128) "
                          "for dz in (-1, 1) for dy in (-1, 1) for dx in (-1, 1)]; print(int((b & dark).sum()))'",
                          text.str(), &out));
    const NsBox3s box = whole();
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 128.0), 0u);
    EXPECT_EQ(splats.count, std::stoull(out));
}
