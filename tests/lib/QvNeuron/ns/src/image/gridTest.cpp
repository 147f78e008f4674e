// The subsample grid: destination sizes, the run of source slices a destination slice takes,
// the exact depth and area weights, and the subsample procedure built on them.

#include "lib/QvNeuron/ns/src/image/nsgrid.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool gridCancelAfterFirst(void* user)
{
    int* calls = static_cast<int*>(user);
    return (*calls)++ >= 1;
}

NsError gridRun(NsProcDb* db, uint32_t type, const void* src, uint64_t w, uint64_t h, uint64_t l, uint64_t srcAlign,
                void* dest, uint64_t dw, uint64_t dh, uint64_t dl, double sx, double sy, double sz,
                NsProgress* progress = nullptr)
{
    return ns_proc_db_run(db, "_ns_pixel_proc_subsample", nullptr, nullptr, type, src, w, h, l, srcAlign, dest, dw, dh, dl,
                          uint64_t(1), sx, sy, sz, progress);
}

} // namespace

TEST(NsGrid, constructionGivesSizesRatiosAndStep)
{
    NsGrid g;
    ASSERT_EQ(ns_grid_construct(&g, 10, 9, 3, 0.01, 0.5, 0.5), &g);
    // ceil(0.1) = 1, ceil(4.5) = 5, ceil(1.5) = 2.
    EXPECT_EQ(g.newxdim, 1);
    EXPECT_EQ(g.newydim, 5);
    EXPECT_EQ(g.newzdim, 2);
    EXPECT_DOUBLE_EQ(g.xratio, 0.1);
    EXPECT_DOUBLE_EQ(g.yratio, 5.0 / 9.0);
    EXPECT_DOUBLE_EQ(g.zratio, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(g.step, 1.5);
    EXPECT_EQ(g.last_added, -1);
    EXPECT_EQ(g.current, -1);
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.head, nullptr);
    EXPECT_FALSE(ns_grid_done(&g));
    // A zero scale still keeps one pixel per axis.
    ns_grid_construct(&g, 7, 7, 7, 0.0, 0.0, 0.0);
    EXPECT_EQ(g.newxdim, 1);
    EXPECT_EQ(g.newzdim, 1);
    EXPECT_DOUBLE_EQ(g.step, 7.0);
}

TEST(NsGrid, depthOfThreeAtHalfTakesOverlappingSlicesWithExactWeights)
{
    NsGrid g;
    ns_grid_construct(&g, 1, 1, 3, 1.0, 1.0, 0.5);
    const uint16_t slices[3] = {300, 600, 4095};
    uint16_t out[2] = {0, 0};

    // The first cell [0, 1.5) needs slices 0 and 1, nothing more.
    EXPECT_EQ(ns_grid_next_slice(&g), 0);
    ASSERT_EQ(ns_grid_add_slice(&g, &slices[0]), 0);
    EXPECT_EQ(ns_grid_next_slice(&g), 1);
    ASSERT_EQ(ns_grid_add_slice(&g, &slices[1]), 0);
    EXPECT_EQ(ns_grid_next_slice(&g), -1);
    EXPECT_EQ(ns_grid_add_slice(&g, &slices[2]), -1);
    EXPECT_EQ(g.count, 2);
    ns_grid_begin_slice(&g, &out[0]);
    EXPECT_EQ(g.dest.pixels, &out[0]);
    ASSERT_EQ(_ns_subsample_slice_lum_u12(&g, &out[0]), 0);
    // (1 × 300 + 0.5 × 600) / 1.5
    EXPECT_EQ(out[0], 400u);
    EXPECT_EQ(g.current, 0);
    EXPECT_DOUBLE_EQ(g.position, 1.5);
    // Slice 0 is behind the next cell [1.5, 3); slice 1 stays for it.
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.head->pixels, &slices[1]);
    EXPECT_FALSE(ns_grid_done(&g));

    EXPECT_EQ(ns_grid_next_slice(&g), 2);
    ASSERT_EQ(ns_grid_add_slice(&g, &slices[2]), 0);
    EXPECT_EQ(ns_grid_next_slice(&g), -1);
    ASSERT_EQ(_ns_subsample_slice_lum_u12(&g, &out[1]), 0);
    // (0.5 × 600 + 1 × 4095) / 1.5
    EXPECT_EQ(out[1], 2930u);
    EXPECT_TRUE(ns_grid_done(&g));
    ns_grid_clear_slices(&g);
    EXPECT_EQ(g.head, nullptr);
    EXPECT_EQ(g.tail, nullptr);
    EXPECT_EQ(g.count, 0);
}

TEST(NsGrid, kernelRefusesACellWhoseSlicesAreMissing)
{
    NsGrid g;
    uint8_t out = 0;
    const uint8_t slices[3] = {10, 20, 30};
    ns_grid_construct(&g, 1, 1, 3, 1.0, 1.0, 0.5);
    EXPECT_EQ(_ns_subsample_slice_lum_u8(&g, &out), -1);
    ASSERT_EQ(ns_grid_add_slice(&g, &slices[0]), 0);
    // The cell [0, 1.5) also needs slice 1.
    EXPECT_EQ(_ns_subsample_slice_lum_u8(&g, &out), -1);
    EXPECT_EQ(g.current, -1);
    ns_grid_clear_slices(&g);
}

TEST(NsGrid, planeResamplerWeighsPartialPixelsByArea)
{
    // Columns 0, 90, 180 onto two columns of 1.5 source pixels each:
    // (0 + 0.5 × 90) / 1.5 = 30 and (0.5 × 90 + 180) / 1.5 = 150, in every row.
    std::vector<uint16_t> plane(9);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            plane[size_t(y * 3 + x)] = uint16_t(90 * x);
    uint16_t out[4] = {};
    _ns_subsample_plane_lum_u16(plane.data(), 3, 3, out, 2, 2);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{30, 150, 30, 150}));

    // 8-bit: a 2 × 2 block mean truncated toward zero.
    const uint8_t small[4] = {1, 2, 2, 2};
    uint8_t one = 0;
    _ns_subsample_plane_lum_u8(small, 2, 2, &one, 1, 1);
    EXPECT_EQ(one, 1u);

    // 12-bit results are limited to 4095 even when the stored values exceed it.
    const uint16_t high[4] = {5000, 5000, 4095, 4095};
    uint16_t limited[2] = {};
    _ns_subsample_plane_lum_u12(high, 2, 2, limited, 2, 1);
    EXPECT_EQ(limited[0], 4095u);
    EXPECT_EQ(limited[1], 4095u);
}

using NsGridProc = NsLibraryTest;

TEST_F(NsGridProc, constantVolumeStaysConstantAtAnyScale)
{
    // The weights of a cell sum to one, so a constant volume keeps its value.
    struct Case {
        uint32_t type;
        uint16_t value;
        double sx, sy, sz;
    };
    const Case cases[] = {{NS_PIXEL_LUM_U8, 255, 50, 50, 50},  {NS_PIXEL_LUM_U8, 201, 30, 70, 30},
                          {NS_PIXEL_LUM_U12, 4095, 33, 66, 10}, {NS_PIXEL_LUM_U16, 65535, 25, 40, 30},
                          {NS_PIXEL_LUM_U16, 12345, 100, 100, 100}};
    const uint64_t w = 10, h = 7, l = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " scale " << c.sx << "," << c.sy << "," << c.sz);
        const size_t bytes = c.type == NS_PIXEL_LUM_U8 ? 1 : 2;
        std::vector<uint8_t> src(w * h * l * bytes);
        for (size_t i = 0; i < w * h * l; ++i) {
            if (bytes == 1)
                src[i] = uint8_t(c.value);
            else
                std::memcpy(&src[i * 2], &c.value, 2);
        }
        NsGrid g;
        ns_grid_construct(&g, int32_t(w), int32_t(h), int32_t(l), c.sx / 100, c.sy / 100, c.sz / 100);
        const size_t n = size_t(g.newxdim) * size_t(g.newydim) * size_t(g.newzdim);
        std::vector<uint8_t> dest(n * bytes, 0);
        ASSERT_EQ(gridRun(&db, c.type, src.data(), w, h, l, 1, dest.data(), uint64_t(g.newxdim), uint64_t(g.newydim),
                          uint64_t(g.newzdim), c.sx, c.sy, c.sz),
                  0u);
        for (size_t i = 0; i < n; ++i) {
            uint16_t v = 0;
            if (bytes == 1)
                v = dest[i];
            else
                std::memcpy(&v, &dest[i * 2], 2);
            ASSERT_EQ(v, c.value) << "pixel " << i;
        }
    }
}

TEST_F(NsGridProc, paddedRowsOrAWrongDestinationSizeAreRefused)
{
    std::vector<uint8_t> src(4 * 4 * 2, 9), dest(64, 0);
    EXPECT_EQ(gridRun(&db, NS_PIXEL_LUM_U8, src.data(), 4, 4, 2, 4, dest.data(), 2, 2, 1, 50, 50, 50),
              ns_error_inval());
    EXPECT_NE(printed.find("1 == src_row_align"), std::string::npos) << printed;
    printed.clear();
    EXPECT_EQ(gridRun(&db, NS_PIXEL_LUM_U8, src.data(), 4, 4, 2, 1, dest.data(), 3, 2, 1, 50, 50, 50),
              ns_error_inval());
    EXPECT_NE(printed.find("( nsint )dest_width == ss.newxdim"), std::string::npos) << printed;
    // Nothing was written.
    EXPECT_EQ(dest, std::vector<uint8_t>(64, 0));
    EXPECT_EQ(gridRun(&db, NS_PIXEL_LUM_F32, src.data(), 4, 4, 2, 1, dest.data(), 2, 2, 1, 50, 50, 50),
              ns_error_noimp());
}

TEST_F(NsGridProc, cancelKeepsTheSlicesWrittenSoFar)
{
    // 1 × 1 × 4 at 50 %: two destination slices; the run is cancelled before the second.
    const uint16_t src[4] = {100, 300, 1000, 3000};
    uint16_t dest[2] = {7, 7};
    int calls = 0;
    NsProgress progress;
    ns_progress_construct(&progress, gridCancelAfterFirst, nullptr, nullptr, nullptr, &calls);
    EXPECT_EQ(gridRun(&db, NS_PIXEL_LUM_U16, src, 1, 1, 4, 1, dest, 1, 1, 2, 100, 100, 50, &progress), 0u);
    EXPECT_EQ(dest[0], 200u);
    EXPECT_EQ(dest[1], 7u);
    calls = -100;
    EXPECT_EQ(gridRun(&db, NS_PIXEL_LUM_U16, src, 1, 1, 4, 1, dest, 1, 1, 2, 100, 100, 50, &progress), 0u);
    EXPECT_EQ(dest[1], 2000u);
}

TEST_F(NsGridProc, aDeepCellAveragesEverySliceItCovers)
{
    // 100 slices into one: all of them are listed at once and each weighs 1/100.
    std::vector<uint16_t> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[size_t(i)] = uint16_t(i * 10);
    uint16_t out = 0;
    ASSERT_EQ(gridRun(&db, NS_PIXEL_LUM_U16, ramp.data(), 1, 1, 100, 1, &out, 1, 1, 1, 100, 100, 1), 0u);
    EXPECT_EQ(out, 495u);
}
