// Images and the basic, geometric pixel procedures run by name.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nspixels-blur.h"
#include "lib/QvNeuron/ns/src/image/nspixels-levels.h"
#include "lib/QvNeuron/ns/src/image/nspixels-mpfilter.h"
#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"
#include "lib/QvNeuron/ns/src/std/nsvalue.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"
#include "tests/lib/QvNeuron/ns/src/std/nsTestLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

uint8_t* imageAt8(NsImage* image, uint64_t x, uint64_t y, uint64_t z)
{
    return static_cast<uint8_t*>(ns_image_slice_pixels(image, z)) + y * image->row_bytes + x;
}

bool imageCancelAfterFirst(void* user)
{
    int* calls = static_cast<int*>(user);
    return (*calls)++ >= 1;
}

} // namespace

using NsImages = NsLibraryTest;

TEST_F(NsImages, growableOnlyKeepsTheLargerBufferAndReportsGrowth)
{
    NsImage image;
    ns_image_construct(&image);
    image.flags = NS_IMAGE_FLAG_GROWABLE_ONLY;
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 10, 10, 10, 1), 0u);
    EXPECT_EQ(printed, "Resizing growable-only image from 0 to 1000\n");
    printed.clear();
    uint8_t* buffer = static_cast<uint8_t*>(ns_image_pixels(&image));
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 5, 5, 5, 1), 0u);
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(ns_image_pixels(&image), buffer);
    EXPECT_EQ(ns_image_pixels_size(&image), 1000u);
    ns_image_destruct(&image);
}

TEST_F(NsImages, externalAndReleasedBuffersAreNotFreed)
{
    std::vector<uint8_t> mine(64, 7);
    NsImage image;
    ns_image_construct(&image);
    ASSERT_EQ(ns_image_set_buffer(&image, NS_PIXEL_LUM_U8, 8, 8, 1, 1, mine.data()), 0u);
    image.flags |= NS_IMAGE_FLAG_EXTERNAL;
    ns_image_clear(&image);
    EXPECT_EQ(image.flags & NS_IMAGE_FLAG_EXTERNAL, 0u);
    EXPECT_EQ(mine[0], 7);
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 4, 4, 1, 1), 0u);
    EXPECT_NE(ns_image_pixels(&image), static_cast<void*>(mine.data()));
    ASSERT_EQ(ns_image_set_buffer(&image, NS_PIXEL_LUM_U8, 8, 8, 1, 1, mine.data()), 0u);
    ns_image_release(&image);
    EXPECT_EQ(ns_image_width(&image), 0u);
    EXPECT_EQ(mine[63], 7);
    ns_image_destruct(&image);
}

TEST_F(NsImages, allocationRefusesBadTypesAndOverflowingSizes)
{
    NsImage image;
    ns_image_construct(&image);
    EXPECT_EQ(ns_image_allocate(&image, 12, 4, 4, 4, 1), ns_error_make(28, 2));
    EXPECT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U16, 1ull << 33, 1ull << 33, 4, 1), ns_error_make(28, 2));
    EXPECT_EQ(ns_image_pixels(&image), nullptr);
    ns_image_destruct(&image);
}

TEST_F(NsImages, convertCopiesBytesForTheSameLayoutAndConvertsOtherwise)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U16, 3, 2, 2);
    ns_image_construct(&dest);
    auto* p = static_cast<uint16_t*>(ns_image_pixels(&src));
    for (int i = 0; i < 12; ++i)
        p[i] = uint16_t(i * 256 + 255);
    ASSERT_EQ(ns_image_convert(&src, NS_PIXEL_LUM_U16, 1, &dest, nullptr), 0u);
    EXPECT_EQ(std::memcmp(ns_image_pixels(&dest), p, 24), 0);
    ASSERT_EQ(ns_image_convert(&src, NS_PIXEL_LUM_U8, 4, &dest, nullptr), 0u);
    EXPECT_EQ(dest.row_bytes, 4u);
    EXPECT_EQ(*imageAt8(&dest, 0, 0, 0), 0);
    EXPECT_EQ(*imageAt8(&dest, 1, 0, 0), 1);
    EXPECT_EQ(*imageAt8(&dest, 2, 1, 1), 11);
    ASSERT_EQ(ns_image_convert_for_intensity_mask_palette(&src, NS_PIXEL_LUM_U8, 1, &dest, nullptr), 0u);
    EXPECT_EQ(*imageAt8(&dest, 0, 0, 0), 1);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
}

TEST_F(NsImages, convertStopsWhenCancelledAfterTheFirstSlice)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U8, 2, 2, 3);
    std::memset(ns_image_pixels(&src), 200, 12);
    make(&dest, NS_PIXEL_LUM_U16, 2, 2, 3);
    std::memset(ns_image_pixels(&dest), 0, 24);
    int calls = 0;
    NsProgress progress;
    ns_progress_construct(&progress, imageCancelAfterFirst, nullptr, nullptr, nullptr, &calls);
    EXPECT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_convert", nullptr, nullptr, NS_PIXEL_LUM_U8, ns_image_pixels(&src),
                             uint64_t(2), uint64_t(2), uint64_t(3), uint64_t(1), NS_PIXEL_LUM_U16, ns_image_pixels(&dest),
                             uint64_t(1), &progress),
              0u);
    const auto* d = static_cast<const uint16_t*>(ns_image_pixels(&dest));
    EXPECT_EQ(d[0], 200u * 256);
    EXPECT_EQ(d[4], 0u);
    EXPECT_EQ(d[11], 0u);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
}

TEST_F(NsImages, copyOfARegionIsCompactAndShiftsBits)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U1, 16, 1, 1);
    auto* bits = static_cast<uint8_t*>(ns_image_pixels(&src));
    bits[0] = 0b10101000; // bits 3, 5, 7 set
    bits[1] = 0;
    ns_image_construct(&dest);
    ns_image_set_pixel_proc_db(&dest, &db);
    const NsPixelRegion region = {3, 0, 0, 5, 1, 1};
    ASSERT_EQ(ns_image_copy(&dest, &src, &region, nullptr), 0u);
    EXPECT_EQ(ns_image_width(&dest), 5u);
    EXPECT_EQ(*static_cast<uint8_t*>(ns_image_pixels(&dest)) & 0x1F, 0b10101);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
}

// A region beyond the volume is reported and refused instead of copying from outside the buffer.
TEST_F(NsImages, failedRegionVerifyRefusesTheCopy)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U8, 4, 4, 2, 4);
    make(&dest, NS_PIXEL_LUM_U8, 4, 4, 2, 4);
    const NsPixelRegion region = {2, 0, 0, 4, 4, 2};
    EXPECT_EQ(ns_image_copy_pixels(&dest, &src, &region, nullptr), ns_error_make(28, 2));
    EXPECT_NE(printed.find("ns_verify( 'region->x + region->width <= width' ) failed"), std::string::npos);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
}

TEST_F(NsImages, getAndSetPixelConvertThroughTheCallersType)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U12, 4, 3, 2);
    std::memset(ns_image_pixels(&image), 0, ns_image_pixels_size(&image));
    NsPixel p;
    ns_pixel_init(&p, NS_PIXEL_LUM_U12);
    const uint16_t v = 4000;
    std::memcpy(p.value, &v, 2);
    ASSERT_EQ(ns_image_set_pixel(&image, 3, 2, 1, &p), 0u);
    ns_pixel_init(&p, NS_PIXEL_LUM_U8);
    ASSERT_EQ(ns_image_get_pixel(&image, 3, 2, 1, &p), 0u);
    EXPECT_EQ(p.value[0], 4000 >> 4);
    EXPECT_EQ(ns_image_get_pixel(&image, 4, 0, 0, &p), ns_error_make(28, 2));
    ns_image_destruct(&image);
}

TEST_F(NsImages, unsupportedTypesAreRefusedWithAWarning)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_F32, 2, 2, 1);
    EXPECT_EQ(ns_image_flip_vertical(&image, nullptr, nullptr), ns_error_make(81, 1));
    EXPECT_NE(printed.find("**warning(level::recoverable)** ns::lib/QvNeuron/ns/src/image/nspixelproc::__FUNCTION__()::"),
              std::string::npos);
    EXPECT_NE(printed.find("Pixel format '32-bit luminance NS_PIXEL_LUM_F32' not supported for procedure "
                           "'_ns_pixel_proc_flip'."),
              std::string::npos);
    ns_image_destruct(&image);
}

TEST_F(NsImages, flipsMirrorEachAxis)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U8, 3, 3, 3);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    for (int i = 0; i < 27; ++i)
        p[i] = uint8_t(i);
    ASSERT_EQ(ns_image_flip_vertical(&image, nullptr, nullptr), 0u);
    EXPECT_EQ(*imageAt8(&image, 0, 0, 0), 6);
    EXPECT_EQ(*imageAt8(&image, 0, 1, 0), 3);
    ASSERT_EQ(ns_image_flip_vertical(&image, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_image_flip_horizontal(&image, nullptr, nullptr), 0u);
    EXPECT_EQ(*imageAt8(&image, 0, 0, 0), 2);
    EXPECT_EQ(*imageAt8(&image, 1, 0, 0), 1);
    ASSERT_EQ(ns_image_flip_horizontal(&image, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_image_flip_optical_axis(&image, nullptr, nullptr), 0u);
    EXPECT_EQ(*imageAt8(&image, 0, 0, 0), 18);
    EXPECT_EQ(*imageAt8(&image, 0, 0, 1), 9);
    ns_image_destruct(&image);
}

TEST_F(NsImages, horizontalFlipOfBitsLeavesThePadding)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U1, 10, 1, 1);
    auto* bits = static_cast<uint8_t*>(ns_image_pixels(&image));
    bits[0] = 0b00000011; // pixels 0 and 1
    bits[1] = 0b11111100; // padding bits 10..15 set
    ASSERT_EQ(ns_image_flip_horizontal(&image, nullptr, nullptr), 0u);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[1], 0b11111111);
    ns_image_destruct(&image);
}

TEST_F(NsImages, flipsOfFloatsAndUnknownAxesAndOtherInterpolationsAreRefused)
{
    NsImage image, dest;
    make(&image, NS_PIXEL_LUM_F32, 2, 2, 1);
    std::memset(ns_image_pixels(&image), 0x11, 16);
    EXPECT_EQ(ns_image_flip_vertical(&image, nullptr, nullptr), ns_error_noimp());
    EXPECT_NE(printed.find("Pixel format"), std::string::npos) << printed;
    ns_image_destruct(&image);

    make(&image, NS_PIXEL_LUM_U8, 3, 1, 2);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    for (int i = 0; i < 6; ++i)
        p[i] = uint8_t(i + 1);
    EXPECT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_flip", nullptr, nullptr, NS_PIXEL_LUM_U8, p, uint64_t(3), uint64_t(1),
                             uint64_t(2), uint64_t(1), int32_t(3), static_cast<NsProgress*>(nullptr)),
              ns_error_noimp());
    // A single row has nothing to exchange vertically.
    ASSERT_EQ(ns_image_flip_vertical(&image, nullptr, nullptr), 0u);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    ns_image_construct(&dest);
    EXPECT_EQ(ns_image_resize(&image, 1, 6, 1, 2, 1, &dest, nullptr, nullptr), ns_error_noimp());
    EXPECT_EQ(std::string(ns_resize_interp_type_to_string(1)), "Nearest Neighbor");
    ns_image_destruct(&image);
    ns_image_destruct(&dest);
}

TEST_F(NsImages, resizeByNearestNeighbour)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U8, 8, 1, 1);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(10 * i);
    ns_image_construct(&dest);
    NsClosureRecord record;
    ASSERT_EQ(ns_closure_record_construct(&record, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_image_resize(&src, 0, 4, 1, 1, 1, &dest, nullptr, &record), 0u);
    const auto* d = static_cast<uint8_t*>(ns_image_pixels(&dest));
    EXPECT_EQ(std::vector<uint8_t>(d, d + 4), (std::vector<uint8_t>{0, 20, 40, 60}));
    ASSERT_NE(ns_closure_record_value(&record, "dest_width"), nullptr);
    EXPECT_EQ(ns_value_get_size(ns_closure_record_value(&record, "dest_width")), 4u);
    ns_closure_record_destruct(&record);
    ASSERT_EQ(ns_image_resize(&src, 0, 16, 1, 1, 1, &dest, nullptr, nullptr), 0u);
    d = static_cast<uint8_t*>(ns_image_pixels(&dest));
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 10);
    EXPECT_EQ(d[15], 70);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
}

TEST_F(NsImages, subsampleAveragesExactAreas)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U8, 4, 4, 1);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
    for (int i = 0; i < 16; ++i)
        p[i] = uint8_t(i);
    ns_image_construct(&dest);
    ASSERT_EQ(ns_image_subsample(&src, &dest, 1, 50, 50, 100, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_image_width(&dest), 2u);
    const auto* d = static_cast<uint8_t*>(ns_image_pixels(&dest));
    // Block means 2.5, 4.5, 10.5, 12.5 truncated.
    EXPECT_EQ(std::vector<uint8_t>(d, d + 4), (std::vector<uint8_t>{2, 4, 10, 12}));
    ASSERT_EQ(ns_image_subsample(&src, &dest, 1, 100, 100, 100, nullptr, nullptr), 0u);
    EXPECT_EQ(std::memcmp(ns_image_pixels(&dest), p, 16), 0);
    ns_image_destruct(&src);

    // Depth 3 at 50 %: two slices, weights 1 and 0.5 over 1.5, then 0.5 and 1.
    make(&src, NS_PIXEL_LUM_U12, 1, 1, 3);
    auto* q = static_cast<uint16_t*>(ns_image_pixels(&src));
    q[0] = 300;
    q[1] = 600;
    q[2] = 4095;
    ASSERT_EQ(ns_image_subsample(&src, &dest, 1, 100, 100, 50, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_image_length(&dest), 2u);
    const auto* r = static_cast<uint16_t*>(ns_image_pixels(&dest));
    EXPECT_EQ(r[0], 400u);
    EXPECT_EQ(r[1], uint16_t((600 * 0.5 + 4095) / 1.5));
    EXPECT_LE(r[1], 4095u);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
    uint64_t w, h, l;
    ns_subsample_dims(10, 9, 4, &w, &h, &l, 0.01, 0.5, 1.0);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 5u);
    EXPECT_EQ(l, 4u);
    // A scale made from a count as the subsample dialog makes it (count / size x 100, / 100)
    // gives back that count.
    const uint64_t cases[][2] = {{6, 5}, {9, 7}, {18, 15}, {100, 7}, {100, 56}, {13, 10}};
    for (const auto& c : cases) {
        const double scale = double(c[1]) / double(c[0]) * 100.0 / 100.0;
        ns_subsample_dims(c[0], c[0], c[0], &w, &h, &l, scale, scale, scale);
        EXPECT_EQ(w, c[1]) << c[0] << " to " << c[1];
        EXPECT_EQ(l, c[1]) << c[0] << " to " << c[1];
    }
    // A scale just above a count still takes the next voxel.
    ns_subsample_dims(10, 10, 10, &w, &h, &l, 0.5001, 0.5, 0.5);
    EXPECT_EQ(w, 6u);
}

TEST_F(NsImages, libraryStartRegistersTheBuiltinsAndPixelTypes)
{
    EXPECT_TRUE(ns_value_is_registered("nschar[]"));
    EXPECT_TRUE(ns_value_is_registered("NsPixelRegion*"));
    EXPECT_TRUE(ns_value_is_registered("NsFile*"));
    EXPECT_TRUE(ns_proc_db_is_registered(&db, "_ns_pixel_proc_subsample"));
    EXPECT_STREQ(ns_proc_db_lookup(&db, "_ns_pixel_proc_flip")->title, "Vertical/Horizontal/Optical-Axis Flip");
}

// A second start without a stop between used to zero the registry's mutex and make a new one,
// leaking the first (LSan, once per repeated start) while threads might still hold it. The live
// registry and its mutex are kept; the stop then ends both.
TEST(NsLibraryStart, aRepeatedStartKeepsTheLiveRegistryAndItsMutex)
{
    ASSERT_EQ(ns_library_init(), 0u);
    NsMutex* mutex = ns_value_db_mutex();
    const void* first = mutex->mutex;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ns_library_init(), 0u);
    EXPECT_EQ(mutex->mutex, first);
    EXPECT_TRUE(ns_value_db_is_init());
    EXPECT_TRUE(ns_value_is_registered("nsint"));
    ns_library_exit();
    EXPECT_FALSE(ns_value_db_is_init());
    EXPECT_EQ(mutex->mutex, nullptr);
}

// The brightness/contrast, gamma, noise and dynamic-range operations wrote no line of their
// own to the library log, where the other image operations each write one.
TEST_F(NsImages, levelOperationsLogTheirCalls)
{
    NsImage image;
    make(&image, NS_PIXEL_LUM_U8, 4, 4, 1);
    ASSERT_EQ(ns_image_set_name(&image, "volume"), 0u);
    std::memset(ns_image_pixels(&image), 100, ns_image_pixels_size(&image));
    // The echo shows each logged line.
    NsTestLog log;
    ns_log_set_echo(true);
    double ratio = 0.0;
    const struct {
        NsError (*run)(NsImage*, double*);
        const char* line;
    } cases[] = {
        {[](NsImage* i, double*) { return ns_image_brightness_contrast(i, nullptr, 0.5, 0.25, nullptr, nullptr); },
         "lib/QvNeuron/ns/src/image/nsimage::__FUNCTION__( image=\"volume\", region=(nil), brightness=0.500000, "
         "contrast=0.250000, progress=(nil), record=(nil) )\n"},
        {[](NsImage* i, double*) { return ns_image_gamma_correct(i, nullptr, 2.0, nullptr, nullptr); },
         "lib/QvNeuron/ns/src/image/nsimage::__FUNCTION__( image=\"volume\", region=(nil), gamma=2.000000, "
         "progress=(nil), record=(nil) )\n"},
        {[](NsImage* i, double* r) { return ns_image_noise(i, nullptr, 0.1, 3, 100.0, r, nullptr, nullptr); },
         "lib/QvNeuron/ns/src/image/nsimage::__FUNCTION__( image=\"volume\", region=(nil), level=0.100000, iterations=3, "
         "average_intensity=100.000000, signal_to_noise_ratio=0x"},
        {[](NsImage* i, double*) { return ns_image_dynamic_range(i, nullptr, 10.0f, 90.0f, nullptr, nullptr); },
         "lib/QvNeuron/ns/src/image/nsimage::__FUNCTION__( image=\"volume\", region=(nil), channel_min=10.000000, "
         "channel_max=90.000000, progress=(nil), record=(nil) )\n"},
    };
    for (const auto& c : cases) {
        printed.clear();
        EXPECT_EQ(c.run(&image, &ratio), 0u);
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
    }
    ns_log_set_echo(false);
    ns_image_destruct(&image);
}

namespace {

int slotFinalized = 0;
void* slotFinalizedWith = nullptr;
void slotFinalize(void* user)
{
    ++slotFinalized;
    slotFinalizedWith = user;
}

} // namespace

// A growable-only image keeps its buffer through clears; setting a caller's buffer frees it,
// and destructing frees it too (the leak checker sees either miss).
TEST_F(NsImages, growableBufferIsFreedBySetBufferAndByDestruct)
{
    NsImage image;
    ns_image_construct(&image);
    image.flags = NS_IMAGE_FLAG_GROWABLE_ONLY;
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U16, 10, 10, 2, 1), 0u);
    void* kept = ns_image_pixels(&image);
    ns_image_clear(&image);
    EXPECT_EQ(ns_image_pixels(&image), kept);
    EXPECT_EQ(ns_image_pixels_size(&image), 400u);
    EXPECT_EQ(ns_image_width(&image), 0u);
    EXPECT_EQ(ns_image_pixel_type(&image), 0u);
    std::vector<uint8_t> mine(24, 3);
    ASSERT_EQ(ns_image_set_buffer(&image, NS_PIXEL_LUM_U8, 6, 2, 2, 1, mine.data()), 0u);
    EXPECT_EQ(ns_image_pixels(&image), static_cast<void*>(mine.data()));
    EXPECT_EQ(ns_image_pixels_size(&image), 24u);
    EXPECT_EQ(ns_image_slice_pixels(&image, 1), static_cast<void*>(mine.data() + 12));
    EXPECT_EQ(image.flags, uint64_t(NS_IMAGE_FLAG_GROWABLE_ONLY));
    ns_image_release(&image);
    EXPECT_EQ(ns_image_pixels(&image), nullptr);
    printed.clear();
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 10, 10, 10, 1), 0u);
    EXPECT_EQ(printed, "Resizing growable-only image from 0 to 1000\n");
    ns_image_destruct(&image);
    EXPECT_EQ(ns_image_pixels(&image), nullptr);
    EXPECT_EQ(image.pixel_proc_db, nullptr);
    EXPECT_EQ(image.io_proc_db, nullptr);
    EXPECT_EQ(mine[23], 3);
}

TEST_F(NsImages, blurOfARegionIntoAnotherImageKeepsTheRestOfTheSource)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U8, 8, 8, 1);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
    for (int i = 0; i < 64; ++i)
        p[i] = uint8_t((i * 37) % 251);
    ns_image_construct(&dest);
    ns_image_set_pixel_proc_db(&dest, &db);
    const NsPixelRegion region = {2, 2, 0, 4, 4, 1};
    ASSERT_EQ(ns_image_blur(&src, &region, &dest, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_image_width(&dest), 8u);
    ASSERT_EQ(ns_image_height(&dest), 8u);
    const auto* d = static_cast<const uint8_t*>(ns_image_pixels(&dest));
    int changed = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            if (!inside)
                EXPECT_EQ(d[y * 8 + x], p[y * 8 + x]) << x << "," << y;
            else
                changed += d[y * 8 + x] != p[y * 8 + x] ? 1 : 0;
        }
    EXPECT_GT(changed, 0);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
}

TEST_F(NsImages, subsampleAtHalfOfANineByNineVolume)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U8, 9, 9, 4);
    std::memset(ns_image_pixels(&src), 40, ns_image_pixels_size(&src));
    ns_image_construct(&dest);
    ASSERT_EQ(ns_image_subsample(&src, &dest, 1, 50, 50, 100, nullptr, nullptr), 0u);
    EXPECT_EQ(ns_image_width(&dest), 5u);
    EXPECT_EQ(ns_image_height(&dest), 5u);
    EXPECT_EQ(ns_image_length(&dest), 4u);
    EXPECT_EQ(ns_image_pixel_type(&dest), uint32_t(NS_PIXEL_LUM_U8));
    ns_image_destruct(&src);
    ns_image_destruct(&dest);
}

TEST_F(NsImages, rowsSlotsAndFolderLists)
{
    NsImage src, dest;
    make(&src, NS_PIXEL_LUM_U8, 3, 2, 1);
    make(&dest, NS_PIXEL_LUM_U8, 5, 3, 1, 8);
    std::memset(ns_image_pixels(&dest), 0, ns_image_pixels_size(&dest));
    const uint8_t rows[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(ns_image_pixels(&src), rows, 6);
    ns_image_copy_rows(&dest, &src);
    const auto* d = static_cast<const uint8_t*>(ns_image_pixels(&dest));
    EXPECT_EQ(std::vector<uint8_t>(d, d + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(std::vector<uint8_t>(d + 8, d + 12), (std::vector<uint8_t>{4, 5, 6, 0}));
    EXPECT_EQ(d[16], 0);
    ns_image_destruct(&src);
    ns_image_destruct(&dest);

    NsImageSlot slot{};
    int datum = 0;
    ns_image_construct(&slot.image);
    ASSERT_EQ(ns_image_allocate(&slot.image, NS_PIXEL_LUM_U8, 7, 4, 1, 1), 0u);
    ASSERT_EQ(ns_mutex_construct(&slot.mutex), 0u);
    EXPECT_EQ(ns_image_slot_width(&slot), 7u);
    EXPECT_EQ(ns_image_slot_height(&slot), 4u);
    slot.user = &datum;
    slot.finalize = slotFinalize;
    slotFinalized = 0;
    ns_image_slot_destruct(&slot);
    EXPECT_EQ(slotFinalized, 1);
    EXPECT_EQ(slotFinalizedWith, &datum);
    EXPECT_EQ(slot.user, nullptr);
    EXPECT_EQ(slot.finalize, nullptr);
    EXPECT_EQ(ns_image_pixels(&slot.image), nullptr);

    NsList folders;
    ns_list_construct(&folders, std::free);
    char text[] = "/data/cells";
    ASSERT_EQ(ns_list_push_back_copy(&folders, text), 0u);
    ASSERT_EQ(ns_list_push_back_copy(&folders, "/data/more"), 0u);
    text[1] = 'X';
    NsListNode* n = ns_list_begin(&folders);
    ASSERT_NE(n, ns_list_end(&folders));
    EXPECT_STREQ(static_cast<const char*>(ns_list_iter_get_object(n)), "/data/cells");
    n = ns_list_iter_next(n);
    EXPECT_STREQ(static_cast<const char*>(ns_list_iter_get_object(n)), "/data/more");
    EXPECT_EQ(ns_list_iter_next(n), ns_list_end(&folders));
    ns_list_destruct(&folders);
}

// A logged image operation names its place as the library's other logged calls do, the source
// path and the literal __FUNCTION__, followed by its arguments; the conversions and copies write
// nothing.
TEST_F(NsImages, operationsLogTheirCallsAfterTheirSourceLocation)
{
    NsImage image, other, xy, zy, xz;
    make(&image, NS_PIXEL_LUM_U8, 4, 4, 2);
    ASSERT_EQ(ns_image_set_name(&image, "volume"), 0u);
    std::memset(ns_image_pixels(&image), 100, ns_image_pixels_size(&image));
    for (NsImage* i : {&other, &xy, &zy, &xz}) {
        ns_image_construct(i);
        ns_image_set_pixel_proc_db(i, &db);
    }
    ASSERT_EQ(ns_image_set_name(&other, "copy"), 0u);
    ASSERT_EQ(ns_image_set_name(&xy, "proj_xy"), 0u);
    ASSERT_EQ(ns_image_set_name(&zy, "proj_zy"), 0u);
    ASSERT_EQ(ns_image_set_name(&xz, "proj_xz"), 0u);
    NsTestLog log;
    ns_log_set_echo(true);
    const std::string at = "lib/QvNeuron/ns/src/image/nsimage::__FUNCTION__( ";
    double average = 0.0;
    uint64_t pixels = 0;
    char averageAt[32], pixelsAt[32];
    std::snprintf(averageAt, sizeof averageAt, "%p", static_cast<void*>(&average));
    std::snprintf(pixelsAt, sizeof pixelsAt, "%p", static_cast<void*>(&pixels));
    struct Case {
        std::function<NsError()> run;
        std::string line; // empty: no line at all
    };
    const Case cases[] = {
        {[&] { return ns_image_blur(&image, nullptr, &other, nullptr, nullptr); },
         at + "src=\"volume\", region=(nil), dest=\"copy\", progress=(nil), record=(nil) )\n"},
        {[&] { return ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_INVERT, 2, nullptr, nullptr); },
         at + "image=\"volume\", region=(nil), type=\"Invert - MP\", num_cpu=2, progress=(nil), record=(nil) )\n"},
        {[&] { return ns_image_resize(&image, 0, 2, 3, 1, 1, &other, nullptr, nullptr); },
         at + "src=\"volume\", interp_type=\"Nearest Neighbor\", width=2, height=3, length=1, row_align=1, dest=\"copy\", "
              "progress=(nil), record=(nil) )\n"},
        {[&] { return ns_image_flip_vertical(&image, nullptr, nullptr); },
         at + "image=\"volume\", progress=(nil), record=(nil) )\n"},
        {[&] { return ns_image_flip_horizontal(&image, nullptr, nullptr); },
         at + "image=\"volume\", progress=(nil), record=(nil) )\n"},
        {[&] { return ns_image_flip_optical_axis(&image, nullptr, nullptr); },
         at + "image=\"volume\", progress=(nil), record=(nil) )\n"},
        {[&] { return ns_image_subsample(&image, &other, 1, 50.0, 50.0, 100.0, nullptr, nullptr); },
         at + "src=\"volume\", dest=\"copy\", scale={50.000000,50.000000,100.000000}, progress=(nil), record=(nil) )\n"},
        {[&] {
             NsError e = ns_image_ortho_project_create(&image, nullptr, 1, &xy, 1, &zy, 1, &xz, NS_ORTHO_PROJECT_MAX, false);
             if (ns_error_is_failure(e))
                 return e;
             ns_image_ortho_project_init(&xy, &zy, &xz, NS_ORTHO_PROJECT_MAX);
             return ns_image_ortho_project(&image, nullptr, nullptr, 0, 1, &xy, 1, &zy, 1, &xz, NS_ORTHO_PROJECT_MAX, &average,
                                           &pixels, false, nullptr);
         },
         at + "src=\"volume\", region=(nil), z_indices=(nil), num_z_indices=0, dest_xy_row_align=1, dest_xy=\"proj_xy\", "
              "dest_zy_row_align=1, dest_zy=\"proj_zy\", dest_xz_row_align=1, dest_xz=\"proj_xz\", project_type=\"max\", "
              "average_intensity=" + averageAt + ", num_pixels=" + pixelsAt + ", use_src_size=0, progress=(nil) )\n"},
        {[&] { return ns_image_convert(&image, NS_PIXEL_LUM_U16, 1, &other, nullptr); }, ""},
        {[&] { return ns_image_copy(&other, &image, nullptr, nullptr); }, ""},
        {[&] { return ns_image_copy_pixels(&other, &image, nullptr, nullptr); }, ""},
    };
    for (const Case& c : cases) {
        printed.clear();
        EXPECT_EQ(c.run(), 0u) << c.line;
        // The operation's own line comes first; its procedure may log a line of its own after it.
        if (c.line.empty())
            EXPECT_EQ(printed.find("nsimage::"), std::string::npos) << printed;
        else
            EXPECT_EQ(printed.substr(0, c.line.size()), c.line) << printed;
    }
    ns_log_set_echo(false);
    for (NsImage* i : {&image, &other, &xy, &zy, &xz})
        ns_image_destruct(i);
}
