// Voxel access, the voxel table and the voxel geometry.

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

void voxelCollect(const NsPoint3s* p, uint64_t value, void* user)
{
    static_cast<std::vector<std::array<int, 4>>*>(user)->push_back({p->x, p->y, p->z, int(value)});
}

int voxelFinalized = 0;
void voxelCountFinalize(uint64_t) { ++voxelFinalized; }

} // namespace

using NsVoxels = NsLibraryTest;

TEST_F(NsVoxels, bufferReadsAndWritesSixteenBitVoxelsWithAlignedRows)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U12, 3, 2, 2, 4);
    NsVoxelBuffer b;
    ASSERT_EQ(ns_voxel_buffer_init(&b, &image), 0u);
    EXPECT_EQ(b.row_bytes, 8u);
    EXPECT_EQ(b.max_value, 4095u);
    EXPECT_EQ(b.num_levels, 4096.0);
    ns_voxel_set(&b, 2, 1, 1, 4000);
    EXPECT_EQ(ns_voxel_get(&b, 2, 1, 1), 4000u);
    EXPECT_EQ(static_cast<uint16_t*>(ns_image_pixels(&image))[(16 + 8) / 2 + 2], 4000u);
    EXPECT_EQ(ns_voxel_buffer_to_lum_u8(&b, 4000), 4000 >> 4);
    EXPECT_EQ(ns_voxel_buffer_from_lum_u8(&b, 255), 4080u);
    ns_image_destruct(&image);

    make(&image, NS_PIXEL_LUM_F32, 2, 2, 1);
    ASSERT_EQ(ns_voxel_buffer_init(&b, &image), 0u);
    EXPECT_EQ(b.get, nullptr);
    ns_image_destruct(&image);
}

// Positions are 16-bit, so a volume that they cannot address is refused up front.
TEST_F(NsVoxels, volumesBeyondSixteenBitPositionsAreRefused)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U8, 40000, 1, 1);
    NsVoxelBuffer b;
    EXPECT_EQ(ns_voxel_buffer_init(&b, &image), ns_error_make(28, 2));
    ns_image_destruct(&image);
    NsVoxelTable t;
    ASSERT_EQ(ns_voxel_table_construct(&t, nullptr), 0u);
    EXPECT_EQ(ns_voxel_table_set_dimensions(&t, 10, 32768, 1), ns_error_make(28, 2));
    ns_voxel_table_destruct(&t);
}

TEST_F(NsVoxels, visitOfABoxRunsXFastest)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U8, 5, 4, 2);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    for (int i = 0; i < 40; ++i)
        p[i] = uint8_t(i);
    NsVoxelBuffer b;
    ASSERT_EQ(ns_voxel_buffer_init(&b, &image), 0u);
    std::vector<std::array<int, 4>> seen;
    const NsBox3s box = {{3, 2, 0, 0}, {1, 1, 0, 0}};
    b.visit(&b, &box, voxelCollect, &seen, nullptr);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], (std::array<int, 4>{1, 1, 0, 6}));
    EXPECT_EQ(seen[1], (std::array<int, 4>{2, 1, 0, 7}));
    EXPECT_EQ(seen[5], (std::array<int, 4>{3, 2, 0, 13}));
    seen.clear();
    b.visit(&b, nullptr, voxelCollect, &seen, nullptr);
    EXPECT_EQ(seen.size(), 40u);
    ns_image_destruct(&image);
}

TEST(NsVoxelTable, growsAtThreeEntriesPerBucketAndKeepsDuplicates)
{
    NsVoxelTable t;
    ASSERT_EQ(ns_voxel_table_construct(&t, nullptr), 0u);
    ASSERT_EQ(ns_voxel_table_set_dimensions(&t, 100, 100, 100), 0u);
    EXPECT_EQ(t.num_buckets, 53u);
    for (int i = 0; i < 158; ++i) {
        const NsPoint3s p = {int16_t(i % 100), int16_t(i / 100), 0, 0};
        ASSERT_EQ(ns_voxel_table_add(&t, &p, uint64_t(i), nullptr, 0.0f), 0u);
    }
    EXPECT_EQ(t.num_buckets, 53u);
    const NsPoint3s again = {5, 0, 0, 0};
    _NsVoxel* second = nullptr;
    ASSERT_EQ(ns_voxel_table_add(&t, &again, 999, &second, 1.5f), 0u);
    EXPECT_EQ(t.num_buckets, 193u);
    const _NsVoxel* found1 = ns_voxel_table_find(&t, &again);
    ASSERT_NE(found1, nullptr);
    EXPECT_EQ(found1->position.x, 5);
    EXPECT_EQ(second->intensity, 1.5f);
    int found = 0;
    for (_NsVoxel* v = t.buckets[5 % 193]; v; v = v->next)
        found += (v->position.x == 5 && v->position.y == 0) ? 1 : 0;
    EXPECT_EQ(found, 2);
    ns_voxel_table_destruct(&t);
}

TEST(NsVoxelTable, pooledRecordsAreReusedAndFinalizeSeesEveryValue)
{
    NsVoxelTable t;
    ASSERT_EQ(ns_voxel_table_construct(&t, voxelCountFinalize), 0u);
    ASSERT_EQ(ns_voxel_table_set_dimensions(&t, 64, 64, 64), 0u);
    ns_voxel_table_use_pool(&t, true);
    for (int i = 0; i < 2000; ++i) {
        const NsPoint3s p = {int16_t(i % 64), int16_t(i / 64), 1, 0};
        ASSERT_EQ(ns_voxel_table_add(&t, &p, 1, nullptr, 0.0f), 0u);
    }
    const uint64_t blocks = ns_voxel_pool_num_blocks();
    voxelFinalized = 0;
    ns_voxel_table_clear(&t);
    EXPECT_EQ(voxelFinalized, 2000);
    EXPECT_EQ(t.count, 0u);
    for (int i = 0; i < 2000; ++i) {
        const NsPoint3s p = {int16_t(i % 64), int16_t(i / 64), 2, 0};
        ASSERT_EQ(ns_voxel_table_add(&t, &p, 1, nullptr, 0.0f), 0u);
    }
    EXPECT_EQ(ns_voxel_pool_num_blocks(), blocks);
    ns_voxel_table_destruct(&t);
}

TEST(NsVoxelTable, offsetsAndIntensityCurve)
{
    const NsPoint3s* faces = ns_voxel_offsets_6();
    EXPECT_EQ(faces[0].x, -1);
    EXPECT_EQ(faces[5].z, 1);
    EXPECT_EQ(ns_voxel_offsets_26()[7].x, 1);
    EXPECT_EQ(ns_voxel_offsets_26()[8].z, 0);
    const uint8_t* curve = ns_voxel_intensity_curve();
    EXPECT_EQ(curve[0], 32);
    EXPECT_EQ(curve[64], 65);
    EXPECT_EQ(curve[128], 144);
    EXPECT_EQ(curve[192], 223);
    EXPECT_EQ(curve[255], 255);
}

TEST(NsVoxelInfo, fieldsAndConversions)
{
    NsVoxelInfo info;
    const NsVector3f size = {0.5f, 0.5f, 2.0f};
    ASSERT_EQ(ns_voxel_info_construct(&info, &size), 0u);
    EXPECT_FLOAT_EQ(info.min_size, 0.5f);
    EXPECT_FLOAT_EQ(info.max_size, 2.0f);
    EXPECT_FLOAT_EQ(info.volume, 0.5f);
    EXPECT_FLOAT_EQ(info.surface_area, 4.5f);
    EXPECT_FLOAT_EQ(info.half_min_size, 0.25f);
    EXPECT_FLOAT_EQ(info.half_max_size, 1.0f);
    EXPECT_FLOAT_EQ(info.one_hundredth_min_size, 0.005f);
    EXPECT_FLOAT_EQ(info.max_size_xy, 0.5f);
    EXPECT_FLOAT_EQ(info.max_size_zy, 2.0f);
    EXPECT_FLOAT_EQ(info.max_size_xz, 2.0f);
    EXPECT_FLOAT_EQ(info.diagonal, std::sqrt(4.5f));
    EXPECT_EQ(ns_voxel_info_client_to_index(&info, 0, 0.74f), 1);
    EXPECT_EQ(ns_voxel_info_client_to_index(&info, 0, 0.76f), 2);
    EXPECT_EQ(ns_voxel_info_client_to_index(&info, 3, 0.76f), 0);
    EXPECT_EQ(ns_voxel_info_client_to_index(&info, 0, 1e30f), INT32_MAX);
    EXPECT_FLOAT_EQ(ns_voxel_info_index_to_client(3, &info, 2), 6.0f);
    EXPECT_EQ(ns_voxel_info_scale_axis(&info, 7, 1.0f), 0.0f);
    NsPoint3f out;
    const NsPoint2s view = {4, 6}, corner = {10, 20};
    ns_voxel_info_view_to_client(&view, &out, &info, 1, &corner, 2.0f);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.y, 22.5f * 0.5f);
    EXPECT_FLOAT_EQ(out.z, 11.5f * 2.0f);
    EXPECT_FLOAT_EQ(ns_pixel_convert_intensity(NS_PIXEL_LUM_U12, NS_PIXEL_LUM_U8, 4095.0f), 255.9375f);
}

// Zero or NaN voxel sizes would give infinite reciprocals; they are refused first.
TEST(NsVoxelInfo, zeroAndNanSizesAreRefused)
{
    NsVoxelInfo info;
    const NsVector3f zero = {1.0f, 0.0f, 1.0f};
    const NsVector3f nan = {1.0f, 1.0f, std::nanf("")};
    const NsVector3f negative = {-1.0f, 1.0f, 1.0f};
    EXPECT_EQ(ns_voxel_info_construct(&info, &zero), ns_error_make(28, 2));
    EXPECT_EQ(ns_voxel_info_construct(&info, &nan), ns_error_make(28, 2));
    EXPECT_EQ(ns_voxel_info_construct(&info, &negative), ns_error_make(28, 2));
}
