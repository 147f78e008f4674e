// Voxel access, the voxel table and the voxel geometry.

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <array>
#include <cmath>
#include <cstring>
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

namespace {

struct VisitProgress {
    std::vector<float> updates;
    int cancelAfter = -1; // updates after which it is cancelled, or -1 for never
};

bool visitCancelled(void* user)
{
    auto* v = static_cast<VisitProgress*>(user);
    return v->cancelAfter >= 0 && int(v->updates.size()) >= v->cancelAfter;
}

void visitUpdate(void* user, float percent) { static_cast<VisitProgress*>(user)->updates.push_back(percent); }

void voxelCount(const NsPoint3s*, uint64_t, void* user) { ++*static_cast<int*>(user); }

} // namespace

// A visit reports 0 % first, then each slice's share of the box before the slice, and 100 % only
// when it ran to the end; a cancel stops it before the next slice.
TEST_F(NsVoxels, visitReportsEachSliceAndStopsAtACancel)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U16, 3, 2, 5);
    NsVoxelBuffer b;
    ASSERT_EQ(ns_voxel_buffer_init(&b, &image), 0u);
    const NsBox3s box = {{0, 0, 4, 0}, {2, 1, 1, 0}};
    const struct {
        int cancelAfter;
        std::vector<float> updates;
        int voxels;
    } cases[] = {
        {-1, {0.0f, 0.0f, 25.0f, 50.0f, 75.0f, 100.0f}, 24},
        {3, {0.0f, 0.0f, 25.0f}, 12},
        {0, {0.0f}, 0},
    };
    for (const auto& c : cases) {
        VisitProgress v;
        v.cancelAfter = c.cancelAfter;
        NsProgress progress;
        ns_progress_construct(&progress, visitCancelled, visitUpdate, nullptr, nullptr, &v);
        int voxels = 0;
        b.visit(&b, &box, voxelCount, &voxels, &progress);
        EXPECT_EQ(voxels, c.voxels) << c.cancelAfter;
        ASSERT_EQ(v.updates.size(), c.updates.size()) << c.cancelAfter;
        for (size_t i = 0; i < c.updates.size(); ++i)
            EXPECT_FLOAT_EQ(v.updates[i], c.updates[i]) << c.cancelAfter << " at " << i;
    }
    // The whole volume counts its slices against its own length.
    VisitProgress whole;
    NsProgress progress;
    ns_progress_construct(&progress, visitCancelled, visitUpdate, nullptr, nullptr, &whole);
    int voxels = 0;
    b.visit(&b, nullptr, voxelCount, &voxels, &progress);
    EXPECT_EQ(voxels, 30);
    EXPECT_EQ(whole.updates, (std::vector<float>{0.0f, 0.0f, 20.0f, 40.0f, 60.0f, 80.0f, 100.0f}));
    ns_image_destruct(&image);
}

// Only 8-, 12- and 16-bit luminance have accessors; every other type leaves them null and the
// maximum and level count 0.
TEST_F(NsVoxels, accessorsByPixelType)
{
    const struct {
        uint32_t type;
        bool access;
        uint64_t max;
        double levels;
    } cases[] = {
        {NS_PIXEL_LUM_U1, false, 0, 0.0},    {NS_PIXEL_LUM_U8, true, 255, 256.0},     {NS_PIXEL_LUM_U12, true, 4095, 4096.0},
        {NS_PIXEL_LUM_U16, true, 65535, 65536.0}, {NS_PIXEL_LUM_F32, false, 0, 0.0}, {NS_PIXEL_RGB_U8_U8_U8, false, 0, 0.0},
        {NS_PIXEL_BGRA_U8_U8_U8_U8, false, 0, 0.0},
    };
    for (const auto& c : cases) {
        NsImage image;
        make(&image, c.type, 7, 3, 2, 4);
        NsVoxelBuffer b;
        ASSERT_EQ(ns_voxel_buffer_init(&b, &image), 0u) << c.type;
        EXPECT_EQ(b.get != nullptr, c.access) << c.type;
        EXPECT_EQ(b.set != nullptr, c.access) << c.type;
        EXPECT_EQ(b.visit != nullptr, c.access) << c.type;
        EXPECT_EQ(b.max_value, c.max) << c.type;
        EXPECT_EQ(b.num_levels, c.levels) << c.type;
        EXPECT_EQ(b.pixel_type, c.type);
        EXPECT_EQ(b.row_bytes, image.row_bytes) << c.type;
        EXPECT_EQ(b.slice_bytes, image.slice_bytes) << c.type;
        EXPECT_EQ(b.pixels, ns_image_pixels(&image));
        EXPECT_EQ(b.width, 7);
        EXPECT_EQ(b.height, 3);
        EXPECT_EQ(b.length, 2);
        ns_image_destruct(&image);
    }
    // An 8-bit voxel sits one byte per pixel in its aligned row.
    NsImage image;
    make(&image, NS_PIXEL_LUM_U8, 3, 2, 2, 4);
    std::memset(ns_image_pixels(&image), 0, ns_image_pixels_size(&image));
    NsVoxelBuffer b;
    ASSERT_EQ(ns_voxel_buffer_init(&b, &image), 0u);
    ns_voxel_set(&b, 2, 1, 1, 201);
    EXPECT_EQ(static_cast<uint8_t*>(ns_image_pixels(&image))[8 + 4 + 2], 201);
    EXPECT_EQ(ns_voxel_get(&b, 2, 1, 1), 201u);
    EXPECT_EQ(ns_voxel_buffer_to_lum_u8(&b, 201), 201);
    EXPECT_EQ(ns_voxel_buffer_from_lum_u8(&b, 17), 17u);
    ns_image_destruct(&image);
    make(&image, NS_PIXEL_LUM_U16, 2, 1, 1);
    ASSERT_EQ(ns_voxel_buffer_init(&b, &image), 0u);
    EXPECT_EQ(ns_voxel_buffer_to_lum_u8(&b, 0xABCD), 0xAB);
    EXPECT_EQ(ns_voxel_buffer_from_lum_u8(&b, 0x12), 0x1200u);
    ns_image_destruct(&image);
}

TEST(NsVoxelTable, neighbourTablesInTheirOrder)
{
    const int expected26[26][3] = {
        {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {-1, -1, 0},
        {1, -1, 0},   {-1, 1, 0},  {1, 1, 0},   {-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, 1},  {0, -1, -1}, {0, 1, -1},
        {0, -1, 1},   {0, 1, 1},   {-1, 0, 0},  {1, 0, 0},   {0, -1, 0}, {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    const NsPoint3s* all = ns_voxel_offsets_26();
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(all[i].x, expected26[i][0]) << i;
        EXPECT_EQ(all[i].y, expected26[i][1]) << i;
        EXPECT_EQ(all[i].z, expected26[i][2]) << i;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ns_voxel_offsets_8()[i].x, expected26[i][0]) << i;
        EXPECT_EQ(ns_voxel_offsets_8()[i].y, expected26[i][1]) << i;
        EXPECT_EQ(ns_voxel_offsets_8()[i].z, expected26[i][2]) << i;
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ns_voxel_offsets_6()[i].x, expected26[20 + i][0]) << i;
        EXPECT_EQ(ns_voxel_offsets_6()[i].y, expected26[20 + i][1]) << i;
        EXPECT_EQ(ns_voxel_offsets_6()[i].z, expected26[20 + i][2]) << i;
    }
    // The curve rises monotonically from 32 to 255.
    const uint8_t* curve = ns_voxel_intensity_curve();
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(curve[i], curve[i - 1]) << i;
}

// Records of a table without a finalizer or pool are freed after the clear returns; the table is
// empty at once and takes new records.
TEST(NsVoxelTable, plainClearEmptiesAtOnceAndTheTableIsReusable)
{
    NsVoxelTable t;
    ASSERT_EQ(ns_voxel_table_construct(&t, nullptr), 0u);
    ASSERT_EQ(ns_voxel_table_set_dimensions(&t, 30, 30, 30), 0u);
    for (int i = 0; i < 500; ++i) {
        const NsPoint3s p = {int16_t(i % 30), int16_t(i / 30), 3, 0};
        ASSERT_EQ(ns_voxel_table_add(&t, &p, uint64_t(i), nullptr, 0.0f), 0u);
    }
    const uint64_t buckets = t.num_buckets;
    EXPECT_GT(buckets, 53u);
    ns_voxel_table_clear(&t);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.num_buckets, buckets);
    for (uint64_t i = 0; i < t.num_buckets; ++i)
        ASSERT_EQ(t.buckets[i], nullptr) << i;
    const NsPoint3s p = {4, 5, 6, 9};
    _NsVoxel* v = nullptr;
    ASSERT_EQ(ns_voxel_table_add(&t, &p, 77, &v, 2.5f), 0u);
    EXPECT_EQ(ns_voxel_table_find(&t, &p), v);
    EXPECT_EQ(v->position.w, 9); // the fourth word is copied along
    EXPECT_EQ(v->flags, 0u);
    EXPECT_EQ(v->value, 77u);
    EXPECT_EQ(t.count, 1u);
    ns_voxel_table_destruct(&t);
    EXPECT_EQ(t.buckets, nullptr);
}

TEST(NsVoxelInfo, conversionsOfEachAxisAndView)
{
    NsVoxelInfo info;
    const NsVector3f size = {0.5f, 0.25f, 2.0f};
    ASSERT_EQ(ns_voxel_info_construct(&info, &size), 0u);
    EXPECT_FLOAT_EQ(info.one_over_size.y, 4.0f);
    const NsPoint3f p = {2.0f, 4.0f, 3.0f};
    NsPoint3f out;
    EXPECT_EQ(ns_voxel_info_scale_point(&p, &out, &info), &out);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    EXPECT_FLOAT_EQ(out.z, 6.0f);
    EXPECT_EQ(ns_voxel_info_client_to_voxel(&p, &out, &info), &out);
    EXPECT_FLOAT_EQ(out.x, 4.0f);
    EXPECT_FLOAT_EQ(out.y, 16.0f);
    EXPECT_FLOAT_EQ(out.z, 1.5f);
    const struct {
        int axis;
        float scaled, indexClient;
        int32_t index;
    } axes[] = {{0, 1.5f, 1.5f, 6}, {1, 0.75f, 0.75f, 12}, {2, 6.0f, 6.0f, 1}, {-1, 0.0f, 0.0f, 0}, {3, 0.0f, 0.0f, 0}};
    for (const auto& a : axes) {
        EXPECT_FLOAT_EQ(ns_voxel_info_scale_axis(&info, a.axis, 3.0f), a.scaled) << a.axis;
        EXPECT_FLOAT_EQ(ns_voxel_info_index_to_client(3, &info, a.axis), a.indexClient) << a.axis;
        EXPECT_EQ(ns_voxel_info_client_to_index(&info, a.axis, 2.9f), a.index) << a.axis;
    }
    // u = 4 / 2 + 10 - 0.5 = 11.5, v = 6 / 2 + 20 - 0.5 = 22.5.
    const NsPoint2s view = {4, 6}, corner = {10, 20};
    const struct {
        int view;
        float x, y, z;
    } views[] = {{0, 11.5f, 22.5f, 0.0f}, {1, 0.0f, 22.5f, 11.5f}, {2, 11.5f, 0.0f, 22.5f}};
    for (const auto& v : views) {
        EXPECT_EQ(ns_voxel_info_view_to_client(&view, &out, &info, v.view, &corner, 2.0f), &out);
        EXPECT_FLOAT_EQ(out.x, v.x * 0.5f) << v.view;
        EXPECT_FLOAT_EQ(out.y, v.y * 0.25f) << v.view;
        EXPECT_FLOAT_EQ(out.z, v.z * 2.0f) << v.view;
    }
}

TEST(NsVoxelInfo, intensityRescalesBetweenLuminanceDepths)
{
    const struct {
        uint32_t from, to;
        float in, out;
    } cases[] = {
        {NS_PIXEL_LUM_U8, NS_PIXEL_LUM_U12, 255.0f, 4080.0f},  {NS_PIXEL_LUM_U8, NS_PIXEL_LUM_U16, 255.0f, 65280.0f},
        {NS_PIXEL_LUM_U12, NS_PIXEL_LUM_U8, 4095.0f, 255.9375f}, {NS_PIXEL_LUM_U12, NS_PIXEL_LUM_U16, 4095.0f, 65520.0f},
        {NS_PIXEL_LUM_U16, NS_PIXEL_LUM_U8, 65535.0f, 255.99609375f}, {NS_PIXEL_LUM_U16, NS_PIXEL_LUM_U12, 65535.0f, 4095.9375f},
        {NS_PIXEL_LUM_U8, NS_PIXEL_LUM_U8, 7.0f, 7.0f},       {NS_PIXEL_LUM_U16, NS_PIXEL_LUM_F32, 7.0f, 7.0f},
        {NS_PIXEL_LUM_F32, NS_PIXEL_LUM_U8, 7.0f, 7.0f},       {NS_PIXEL_RGB_U8_U8_U8, NS_PIXEL_LUM_U16, 7.0f, 7.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ns_pixel_convert_intensity(c.from, c.to, c.in), c.out) << c.from << " to " << c.to;
}
