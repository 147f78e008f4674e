// Blur of single slices (box kernel per channel) and of volumes (seven points).

#include "lib/QvNeuron/ns/src/image/nspixels-blur.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <cstring>

#include <gtest/gtest.h>

using BlurTest = NsLibraryTest;

TEST_F(BlurTest, singleSliceCentreIsTheTruncatedBoxSum)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U8, 3, 3, 1);
    ns_image_construct(&dest);
    for (const auto& [value, expected] : {std::pair{3, 2}, {6, 5}, {255, 254}, {4, 4}}) {
        std::memset(ns_image_pixels(&src), value, 9);
        ASSERT_EQ(ns_image_blur(&src, nullptr, &dest, nullptr, nullptr), 0u);
        EXPECT_EQ(static_cast<uint8_t*>(ns_image_pixels(&dest))[4], expected) << value;
        EXPECT_EQ(static_cast<uint8_t*>(ns_image_pixels(&dest))[0], value);
    }
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
}

TEST_F(BlurTest, alphaIsNotWrittenAndVolumesUseSevenPoints)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_RGBA_U8_U8_U8_U8, 3, 3, 1);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
    for (int i = 0; i < 9; ++i) {
        p[4 * i] = 90;
        p[4 * i + 1] = 0;
        p[4 * i + 2] = 0;
        p[4 * i + 3] = uint8_t(i);
    }
    ns_image_construct(&dest);
    ASSERT_EQ(ns_image_blur(&src, nullptr, &dest, nullptr, nullptr), 0u);
    const auto* d = static_cast<uint8_t*>(ns_image_pixels(&dest));
    EXPECT_EQ(d[16 + 3], 4); // the copy's alpha
    EXPECT_GE(d[16], 89);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);

    make(&src, NS_PIXEL_LUM_U8, 3, 3, 3);
    p = static_cast<uint8_t*>(ns_image_pixels(&src));
    std::memset(p, 0, 27);
    p[13] = 70;
    p[4] = 7;
    ns_image_construct(&dest);
    ASSERT_EQ(ns_image_blur(&src, nullptr, &dest, nullptr, nullptr), 0u);
    EXPECT_EQ(static_cast<uint8_t*>(ns_image_pixels(&dest))[13], 11); // 77 / 7
    ns_image_destruct(&dest);
    ns_image_destruct(&src);

    make(&src, NS_PIXEL_RGB_U8_U8_U8, 3, 3, 5);
    EXPECT_EQ(ns_image_blur(&src, nullptr, &src, nullptr, nullptr), ns_error_make(81, 1));
    ns_image_destruct(&src);
}

TEST_F(BlurTest, standardRegistrationHoldsTheFifteenProcedures)
{
    const char* names[] = {"_ns_pixel_proc_get_pixel",      "_ns_pixel_proc_set_pixel",
                           "_ns_pixel_proc_convert",        "_ns_pixel_proc_convert_for_intensity_mask_palette",
                           "_ns_pixel_proc_copy",           "_ns_pixel_proc_blur",
                           "_ns_pixel_proc_brightness_contrast", "_ns_pixel_proc_ortho_project",
                           "_ns_pixel_proc_dynamic_range",  "_ns_pixel_proc_mp_filter",
                           "_ns_pixel_proc_resize",         "_ns_pixel_proc_gamma_correct",
                           "_ns_pixel_proc_noise",          "_ns_pixel_proc_flip",
                           "_ns_pixel_proc_subsample"};
    for (const char* n : names)
        EXPECT_TRUE(ns_proc_db_is_registered(&db, n)) << n;
    EXPECT_EQ(ns_hash_table_size(&db.procs), 15u);
    // Registering again keeps one of each.
    ASSERT_EQ(ns_pixel_proc_db_register_std(&db), 0u);
    EXPECT_EQ(ns_hash_table_size(&db.procs), 15u);
}
