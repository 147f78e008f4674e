// The neighbourhood filters: means, median (against scipy.ndimage inside the volume), invert,
// aligned rows and the types without an operation.

#include "lib/QvNeuron/ns/src/image/nspixels-mpfilter.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"
#include "tests/support/pythonPeer.h"

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct MpFilterTest : NsLibraryTest {
    NsImage image{};
    void TearDown() override
    {
        ns_image_destruct(&image);
        NsLibraryTest::TearDown();
    }
    uint8_t& at8(uint64_t x, uint64_t y, uint64_t z)
    {
        return static_cast<uint8_t*>(ns_image_slice_pixels(&image, z))[y * image.row_bytes + x];
    }
};

bool mpCancelAlways(void*) { return true; }

} // namespace

TEST_F(MpFilterTest, meansOfASingleSliceAndOfACorner)
{
    make(&image, NS_PIXEL_LUM_U8, 5, 5, 1);
    std::memset(ns_image_pixels(&image), 0, 25);
    at8(2, 2, 0) = 80;
    ASSERT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_BLUR, 2, nullptr, nullptr), 0u);
    EXPECT_EQ(at8(2, 2, 0), 40); // (4 x 80) / 8
    EXPECT_EQ(at8(2, 1, 0), 10); // 80 / 8
    EXPECT_EQ(at8(1, 1, 0), 0);
    at8(2, 2, 0) = 120;
    ASSERT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_BLUR_Z, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(at8(2, 2, 0), 120); // no z neighbours
    ns_image_destruct(&image);

    make(&image, NS_PIXEL_LUM_U8, 4, 4, 4);
    std::memset(ns_image_pixels(&image), 0, 64);
    at8(0, 0, 0) = 70;
    ASSERT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_BLUR, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(at8(0, 0, 0), 40); // 280 / 7
    std::memset(ns_image_pixels(&image), 0, 64);
    at8(0, 0, 0) = 110;
    ASSERT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_BLUR_MORE, 9, nullptr, nullptr), 0u);
    EXPECT_EQ(at8(0, 0, 0), 40); // 440 / 11
}

TEST_F(MpFilterTest, invertOfTwelveBitValues)
{
    make(&image, NS_PIXEL_LUM_U12, 2, 1, 1);
    auto* p = static_cast<uint16_t*>(ns_image_pixels(&image));
    p[0] = 5000;
    p[1] = 0;
    ASSERT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_INVERT, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(p[0], 64631u);
    EXPECT_EQ(p[1], 4095u);
}

// Aligned rows carry padding: the filter steps by the row size, not by the width.
TEST_F(MpFilterTest, alignedRowsAreAddressedByTheirRowSize)
{
    make(&image, NS_PIXEL_LUM_U8, 5, 3, 1, 8);
    std::memset(ns_image_pixels(&image), 0xEE, ns_image_pixels_size(&image)); // padding marked
    for (uint64_t y = 0; y < 3; ++y)
        for (uint64_t x = 0; x < 5; ++x)
            at8(x, y, 0) = uint8_t(10 * y);
    ASSERT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_INVERT, 3, nullptr, nullptr), 0u);
    for (uint64_t y = 0; y < 3; ++y) {
        for (uint64_t x = 0; x < 5; ++x)
            EXPECT_EQ(at8(x, y, 0), 255 - 10 * y);
        EXPECT_EQ(at8(5, y, 0), 0xEE); // padding untouched
    }
}

TEST_F(MpFilterTest, typesWithoutAnOperationAreRefused)
{
    make(&image, NS_PIXEL_LUM_U8, 3, 3, 3);
    std::memset(ns_image_pixels(&image), 7, 27);
    EXPECT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_12_TO_16, 1, nullptr, nullptr), ns_error_make(81, 1));
    EXPECT_EQ(ns_image_mp_filter(&image, nullptr, 9, 1, nullptr, nullptr), ns_error_make(81, 1));
    EXPECT_EQ(at8(1, 1, 1), 7);
    EXPECT_STREQ(ns_mp_filter_type_to_string(6), "12 to 16 - MP");
    EXPECT_EQ(ns_mp_filter_type_to_string(7), nullptr);
    ns_image_destruct(&image);
    make(&image, NS_PIXEL_RGB_U8_U8_U8, 3, 3, 1);
    EXPECT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_BLUR, 1, nullptr, nullptr), ns_error_make(81, 1));
    EXPECT_NE(printed.find("ns::lib/QvNeuron/ns/src/image/nspixels-mpfilter::__FUNCTION__()::238 Pixel format "
                           "'24-bit RGB NS_PIXEL_RGB_U8_U8_U8' not supported for procedure '_ns_pixel_proc_mp_filter'."),
              std::string::npos);
}

TEST_F(MpFilterTest, cancelBeforeTheFirstSliceLeavesTheImage)
{
    make(&image, NS_PIXEL_LUM_U8, 3, 3, 3);
    std::memset(ns_image_pixels(&image), 9, 27);
    at8(1, 1, 1) = 200;
    NsProgress progress;
    ns_progress_construct(&progress, mpCancelAlways, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(ns_image_mp_filter(&image, nullptr, NS_MP_FILTER_MEDIAN, 2, &progress, nullptr), 0u);
    EXPECT_EQ(at8(1, 1, 1), 200);
}

TEST_F(MpFilterTest, medianMatchesScipyInsideTheVolume)
{
    const uint64_t w = 24, h = 20, l = 10;
    make(&image, NS_PIXEL_LUM_U16, w, h, l);
    auto* p = static_cast<uint16_t*>(ns_image_pixels(&image));
    std::mt19937 rng(3);
    std::ostringstream text;
    for (uint64_t i = 0; i < w * h * l; ++i) {
        p[i] = uint16_t(rng() % 4000);
        text << p[i] << '\n';
    }
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, numpy, scipy.ndimage as nd; "
                          "v = numpy.loadtxt(sys.stdin, dtype=numpy.uint16).reshape(10, 20, 24); "
                          "m = nd.median_filter(v, size=3); print(\" \".join(map(str, m[1:-1, 1:-1, 1:-1].ravel())))'",
                          text.str(), &out));
    // A region away from the image's edge uses the neighbours outside it.
    const NsPixelRegion region = {1, 1, 1, w - 2, h - 2, l - 2};
    ASSERT_EQ(ns_image_mp_filter(&image, &region, NS_MP_FILTER_MEDIAN, 4, nullptr, nullptr), 0u);
    std::istringstream in(out);
    uint64_t mismatches = 0;
    for (uint64_t z = 1; z < l - 1; ++z)
        for (uint64_t y = 1; y < h - 1; ++y)
            for (uint64_t x = 1; x < w - 1; ++x) {
                uint32_t expected = 0;
                in >> expected;
                mismatches += p[(z * h + y) * w + x] != expected;
            }
    EXPECT_EQ(mismatches, 0u);
}
