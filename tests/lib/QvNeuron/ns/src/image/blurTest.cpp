// Blur of single slices (box kernel per channel) and of volumes (seven points).

#include "lib/QvNeuron/ns/src/image/nspixels-blur.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// A 1-bit pixel: the nine products of the single-precision ninth sum to exactly 1 only when the
// whole window is set, so one clear pixel anywhere in it clears the result.
TEST_F(BlurTest, oneBitCentreIsSetOnlyUnderAFullWindow)
{
    const NsPixelChannelSetter set = ns_pixel_channel_setter(NS_PIXEL_LUM_U1, NS_PIXEL_CHANNEL_LUM);
    const NsPixelChannelGetterF get = ns_pixel_channel_getter_f(NS_PIXEL_LUM_U1, NS_PIXEL_CHANNEL_LUM);
    const uint64_t row = ns_pixel_buffer_row_size(NS_PIXEL_LUM_U1, 3, 1);
    for (int clear = -1; clear < 9; ++clear) {
        NsImage src, dest;
        make(&src, NS_PIXEL_LUM_U1, 3, 3, 1);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
        for (int i = 0; i < 9; ++i)
            set(p + (i / 3) * row, uint64_t(i % 3), i == clear ? 0 : 1);
        ns_image_construct(&dest);
        ASSERT_EQ(ns_image_blur(&src, nullptr, &dest, nullptr, nullptr), 0u);
        const auto* d = static_cast<const uint8_t*>(ns_image_pixels(&dest));
        EXPECT_EQ(get(d + row, 1), clear < 0 ? 1.0f : 0.0f) << "clear pixel " << clear;
        ns_image_destruct(&dest);
        ns_image_destruct(&src);
    }
}

// The seven-point mean of a volume is rounded to the nearest integer and, for 12-bit volumes,
// not clamped to 12 bits. Table: centre and the six face neighbours of a 3x3x3 volume whose
// other voxels are zero; the centre's new value is the nearest integer to the sum over 7.
TEST_F(BlurTest, volumeMeanIsRoundedAndTwelveBitsAreNotClamped)
{
    const struct {
        uint32_t type;
        uint16_t centre, neighbour, expected;
    } cases[] = {
        {NS_PIXEL_LUM_U8, 4, 0, 1},         // 4 / 7 = 0.57
        {NS_PIXEL_LUM_U8, 3, 0, 0},         // 0.43
        {NS_PIXEL_LUM_U8, 255, 255, 255},   // 1785 / 7
        {NS_PIXEL_LUM_U16, 10, 1, 2},       // 16 / 7 = 2.29
        {NS_PIXEL_LUM_U16, 65535, 65535, 65535},
        {NS_PIXEL_LUM_U12, 7000, 7000, 7000}, // beyond 4095, kept
        {NS_PIXEL_LUM_U12, 4095, 4100, 4099}, // 28695 / 7 = 4099.29
    };
    for (const auto& c : cases) {
        NsImage src, dest;
        make(&src, c.type, 3, 3, 3);
        const bool wide = c.type != NS_PIXEL_LUM_U8;
        auto put = [&](int i, uint16_t v) {
            if (wide)
                static_cast<uint16_t*>(ns_image_pixels(&src))[i] = v;
            else
                static_cast<uint8_t*>(ns_image_pixels(&src))[i] = uint8_t(v);
        };
        for (int i = 0; i < 27; ++i)
            put(i, 0);
        put(13, c.centre);
        for (int i : {12, 14, 10, 16, 4, 22})
            put(i, c.neighbour);
        ns_image_construct(&dest);
        ASSERT_EQ(ns_image_blur(&src, nullptr, &dest, nullptr, nullptr), 0u);
        const uint32_t got = wide ? static_cast<const uint16_t*>(ns_image_pixels(&dest))[13]
                                  : static_cast<const uint8_t*>(ns_image_pixels(&dest))[13];
        EXPECT_EQ(got, c.expected) << c.type << " " << c.centre << " " << c.neighbour;
        ns_image_destruct(&dest);
        ns_image_destruct(&src);
    }
}

namespace {

struct ProgressLog {
    std::vector<float> updates;
    std::vector<std::string> titles;
    bool cancel = false;
};

NsProgress progressOf(ProgressLog* log)
{
    NsProgress p{};
    p.cancelled = [](void* u) { return static_cast<ProgressLog*>(u)->cancel; };
    p.update = [](void* u, float percent) { static_cast<ProgressLog*>(u)->updates.push_back(percent); };
    p.set_title = [](void* u, const char* t) { static_cast<ProgressLog*>(u)->titles.emplace_back(t ? t : ""); };
    p.user_data = log;
    return p;
}

} // namespace

// Progress: a volume reports its interior slices as a share of its length, a volume too thin to
// blur goes straight to 100 %, and an RGBA slice moves through its colour channels in quarters
// (alpha skipped but its quarter spent). A cancel leaves the image unwritten: a volume stops at
// once, a slice still ends with 100 %.
TEST_F(BlurTest, progressAndCancelFollowThePaths)
{
    const struct {
        uint32_t type;
        uint64_t width, height, length;
        bool cancel;
        std::vector<float> updates;
        bool titled;
    } cases[] = {
        {NS_PIXEL_LUM_U8, 3, 3, 4, false, {0, 25, 50, 100}, true},
        {NS_PIXEL_LUM_U16, 3, 3, 2, false, {0, 100}, true},
        {NS_PIXEL_LUM_U8, 2, 3, 4, false, {0, 25, 50, 100}, true},
        {NS_PIXEL_RGBA_U8_U8_U8_U8, 3, 3, 1, false, {0, 0, 25, 50, 100}, false},
        {NS_PIXEL_LUM_U8, 3, 3, 4, true, {0}, true},
        {NS_PIXEL_RGBA_U8_U8_U8_U8, 3, 3, 1, true, {0, 100}, false},
    };
    for (const auto& c : cases) {
        NsImage src, dest;
        make(&src, c.type, c.width, c.height, c.length);
        const size_t bytes = size_t(ns_image_pixels_size(&src));
        std::memset(ns_image_pixels(&src), 90, bytes);
        static_cast<uint8_t*>(ns_image_pixels(&src))[0] = 0;
        make(&dest, c.type, c.width, c.height, c.length);
        std::memset(ns_image_pixels(&dest), 7, bytes);
        ProgressLog log;
        log.cancel = c.cancel;
        NsProgress progress = progressOf(&log);
        ASSERT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_blur", nullptr, nullptr, c.type, ns_image_pixels(&src), c.width,
                                 c.height, c.length, uint64_t(1), ns_image_pixels(&dest), static_cast<NsPixelRegion*>(nullptr),
                                 &progress),
                  0u);
        EXPECT_EQ(log.updates, c.updates) << c.type << " " << c.length << " cancel " << c.cancel;
        EXPECT_EQ(log.titles, c.titled ? std::vector<std::string>{"Blur"} : std::vector<std::string>{});
        if (c.cancel) {
            const auto* d = static_cast<const uint8_t*>(ns_image_pixels(&dest));
            EXPECT_EQ(std::count(d, d + bytes, uint8_t(7)), std::ptrdiff_t(bytes));
        }
        ns_image_destruct(&dest);
        ns_image_destruct(&src);
    }
}
