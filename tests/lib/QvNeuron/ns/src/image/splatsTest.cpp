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

namespace {

bool splatsCancelAtOnce(void*) { return true; }

// A projection image filled from f(column, row).
template <class F>
void splatsFillProjection(NsImage* image, F f)
{
    for (uint64_t r = 0; r < image->height; ++r)
        for (uint64_t c = 0; c < image->width; ++c) {
            const uint64_t v = f(int(c), int(r));
            if (ns_image_pixel_type(image) == NS_PIXEL_LUM_U8)
                static_cast<uint8_t*>(ns_image_pixels(image))[r * image->width + c] = uint8_t(v);
            else
                static_cast<uint16_t*>(ns_image_pixels(image))[r * image->width + c] = uint16_t(v);
        }
}

} // namespace

// One bright voxel at (1, 2, 0) of a 4 × 3 × 2 volume. Its projection values are XY (1, 2), ZY
// (0, 2) and XZ (1, 1): the XZ image is read upside down (row = its height − 1 − z). Of wider
// projections the combination is brought to 8 bits as a voxel is (>> 4, >> 8), not cut to its
// low byte.
TEST_F(SplatsTest, valueTypesCombineTheThreeProjections)
{
    make(&volume, NS_PIXEL_LUM_U8, 4, 3, 2);
    std::memset(ns_image_pixels(&volume), 0, 24);
    at(1, 2, 0) = 200;
    const NsBox3s box = whole();
    const struct {
        uint32_t pixelType;
        int xyBase, zyBase, xzBase;
        int want[4]; // voxel, mean, max, min
    } cases[] = {
        // XY 13, ZY 52, XZ 111: mean 176 / 3.
        {NS_PIXEL_LUM_U8, 1, 50, 100, {200, 58, 111, 13}},
        // XY 1012, ZY 2002, XZ 3011: mean 2008.
        {NS_PIXEL_LUM_U12, 1000, 2000, 3000, {200, 2008 >> 4, 3011 >> 4, 1012 >> 4}},
        // XY 30012, ZY 40002, XZ 50011: mean 40008.
        {NS_PIXEL_LUM_U16, 30000, 40000, 50000, {200, 40008 >> 8, 50011 >> 8, 30012 >> 8}},
    };
    for (const auto& c : cases) {
        NsImage xy{}, zy{}, xz{};
        make(&xy, c.pixelType, 4, 3, 1);
        make(&zy, c.pixelType, 2, 3, 1);
        make(&xz, c.pixelType, 4, 2, 1);
        splatsFillProjection(&xy, [&](int x, int y) { return uint64_t(c.xyBase + 10 * x + y); });
        splatsFillProjection(&zy, [&](int z, int y) { return uint64_t(c.zyBase + 10 * z + y); });
        splatsFillProjection(&xz, [&](int x, int r) { return uint64_t(c.xzBase + 10 * x + r); });
        for (uint32_t type = NS_SPLATS_VALUE_VOXEL; type <= NS_SPLATS_VALUE_MIN; ++type) {
            ASSERT_EQ(ns_splats_create(&splats, &volume, &box, &xy, &zy, &xz, type, false, 0, nullptr, 100.0), 0u);
            ASSERT_EQ(splats.count, 1u);
            EXPECT_EQ(splats.sorted[0][0].value, c.want[type]) << "pixel type " << c.pixelType << ", value type " << type;
        }
        ns_image_destruct(&xy);
        ns_image_destruct(&zy);
        ns_image_destruct(&xz);
    }
}

// Within one coordinate each array holds the splats as the bucket lists give them: the z lists
// hold the visit (z, y, x ascending) newest first, the y lists are filled from the z array and
// the x lists from the y array, each newest first.
TEST_F(SplatsTest, arraysKeepTheBucketListOrderWithinACoordinate)
{
    make(&volume, NS_PIXEL_LUM_U8, 3, 2, 1);
    std::memset(ns_image_pixels(&volume), 200, 6);
    const NsBox3s box = whole();
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 100.0), 0u);
    ASSERT_EQ(splats.count, 6u);
    const int want[3][6][2] = {{{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}},
                               {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}},
                               {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}};
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(splats.sorted[a][i].x, want[a][i][0]) << "array " << a << " splat " << i;
            EXPECT_EQ(splats.sorted[a][i].y, want[a][i][1]) << "array " << a << " splat " << i;
        }
}

// A bright voxel whose only brighter-than-zero corner lies at +x, −y, −z: the normal points the
// other way, (−1, 1, 1) / √3 × 127.5 truncated, 74 on each axis.
TEST_F(SplatsTest, anObliqueGradientGivesTheNormalAwayFromTheBrightCorner)
{
    make(&volume, NS_PIXEL_LUM_U8, 3, 3, 3);
    std::memset(ns_image_pixels(&volume), 0, 27);
    at(1, 1, 1) = 200;
    at(2, 0, 0) = 50;
    const NsBox3s box = whole();
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 100.0), 0u);
    ASSERT_EQ(splats.count, 1u);
    EXPECT_EQ(splats.sorted[0][0].normal[0], -74);
    EXPECT_EQ(splats.sorted[0][0].normal[1], 74);
    EXPECT_EQ(splats.sorted[0][0].normal[2], 74);
    EXPECT_EQ(splats.sorted[0][0].normal[3], 0);
}

// The 8-bit threshold of a wider volume is its top byte; the contrast raised in 8-bit levels goes
// back to the volume's scale (× 16 for 12 bits, << 8 for 16 bits).
TEST_F(SplatsTest, wideVolumesRaiseTheThresholdInEightBitLevels)
{
    const struct {
        uint32_t type;
        double threshold;
        uint64_t contrast;
        const char* printed;
        uint64_t actual;
    } cases[] = {
        {NS_PIXEL_LUM_U12, 1000.0, 20,
         "splats: passed threshold (N-bit) = 1000.000000\nsplats: passed contrast (8-bit) = 20\n"
         "splats: passed threshold (8-bit) = 62\nsplats: actual threshold (8-bit) = 82\n"
         "splats: actual threshold (N-bit) = 1312\n",
         1312},
        {NS_PIXEL_LUM_U16, 30000.0, 200,
         "splats: passed threshold (N-bit) = 30000.000000\nsplats: passed contrast (8-bit) = 200\n"
         "splats: passed threshold (8-bit) = 117\nsplats: actual threshold (8-bit) = 255\n"
         "splats: actual threshold (N-bit) = 65280\n",
         65280},
    };
    for (const auto& c : cases) {
        NsImage wide{};
        make(&wide, c.type, 2, 2, 2);
        std::memset(ns_image_pixels(&wide), 0, 16);
        const NsBox3s box = {{0, 0, 0, 0}, {1, 1, 1, 0}};
        printed.clear();
        ASSERT_EQ(ns_splats_create(&splats, &wide, &box, nullptr, nullptr, nullptr, 0, false, c.contrast, nullptr, c.threshold), 0u);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(splats.threshold, c.actual);
        ns_splats_clear(&splats);
        ns_image_destruct(&wide);
    }
}

// Made from a voxel table: the table says which corners are present, the threshold is 0, and the
// float intensities are snapped to 1/65536 before they are floored.
TEST_F(SplatsTest, aVoxelTableCubeAndItsCancel)
{
    make(&volume, NS_PIXEL_LUM_U8, 7, 7, 7);
    std::memset(ns_image_pixels(&volume), 0, 343);
    NsVoxelTable table;
    ASSERT_EQ(ns_voxel_table_construct(&table, nullptr), 0u);
    ASSERT_EQ(ns_voxel_table_set_dimensions(&table, 7, 7, 7), 0u);
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x) {
                at(x, y, z) = 200;
                const NsPoint3s p = {int16_t(x), int16_t(y), int16_t(z), 0};
                // 1.9999999 lies within 1/65536 of 2, floored alone it would be 1.
                ASSERT_EQ(ns_voxel_table_add(&table, &p, 0, nullptr, x == 2 && y == 2 && z == 2 ? 1.9999999f : 150.0f), 0u);
            }
    const NsBox3s box = whole();
    std::string title;
    NsProgress progress;
    ns_progress_construct(
        &progress, nullptr, nullptr, [](void* user, const char* text) { *static_cast<std::string*>(user) = text; }, nullptr,
        &title);
    printed.clear();
    ASSERT_EQ(ns_splats_create_from_voxels(&splats, &volume, &box, &table, nullptr, nullptr, nullptr, 0, false, &progress), 0u);
    EXPECT_EQ(title, "Creating Volume Rendering at a threshold of 0...");
    EXPECT_EQ(printed, "Creating Volume Rendering at a threshold of 0...\n");
    EXPECT_EQ(splats.threshold, 0u);
    ASSERT_EQ(splats.count, 26u);
    for (uint64_t i = 0; i < splats.count; ++i) {
        const NsSplat& s = splats.sorted[0][i];
        EXPECT_EQ(s.value, s.x == 2 && s.y == 2 && s.z == 2 ? 2 : 150) << s.x << " " << s.y << " " << s.z;
    }
    ASSERT_EQ(ns_splats_create_from_voxels(&splats, &volume, &box, &table, nullptr, nullptr, nullptr, 0, true, &progress), 0u);
    EXPECT_EQ(splats.count, 27u);
    ns_progress_construct(&progress, splatsCancelAtOnce, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(ns_splats_create_from_voxels(&splats, &volume, &box, &table, nullptr, nullptr, nullptr, 0, true, &progress), 0u);
    EXPECT_EQ(splats.count, 0u);
    EXPECT_EQ(splats.sorted[0], nullptr);
    ns_voxel_table_destruct(&table);
}

// A cancelled image creation leaves the record empty; of two splats the ray meets at the same
// distance the first of the z array is picked.
TEST_F(SplatsTest, aCancelLeavesNoSplatsAndAPickTieGoesToTheFirst)
{
    make(&volume, NS_PIXEL_LUM_U8, 2, 1, 1);
    std::memset(ns_image_pixels(&volume), 200, 2);
    const NsBox3s box = whole();
    NsProgress progress;
    ns_progress_construct(&progress, splatsCancelAtOnce, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, &progress, 100.0), 0u);
    EXPECT_EQ(splats.count, 0u);
    EXPECT_EQ(splats.sorted[0], nullptr);
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 100.0), 0u);
    ASSERT_EQ(splats.count, 2u);
    ASSERT_EQ(splats.sorted[0][0].x, 1);
    NsVoxelInfo info;
    const NsVector3f size = {1, 1, 1};
    ASSERT_EQ(ns_voxel_info_construct(&info, &size), 0u);
    // Straight down between the two centres, both spheres (radius 1.5) are met at z = √2.
    const NsRay3d down = {{0.5, 0, 10}, {0, 0, -1}};
    NsPoint3d hit{};
    ASSERT_TRUE(ns_splats_pick(&splats, &info, &down, &hit, nullptr));
    EXPECT_EQ(hit.x, 1.0);
}
