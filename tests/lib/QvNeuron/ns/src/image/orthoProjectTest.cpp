// Orthogonal projections by maximum, minimum and sum, whole regions and lists of slices.

#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct OrthoTest : NsLibraryTest {
    NsImage src{}, xy{}, zy{}, xz{};
    void SetUp() override
    {
        NsLibraryTest::SetUp();
        for (NsImage* i : {&xy, &zy, &xz}) {
            ns_image_construct(i);
            ns_image_set_pixel_proc_db(i, &db);
        }
    }
    void TearDown() override
    {
        for (NsImage* i : {&src, &xy, &zy, &xz})
            ns_image_destruct(i);
        NsLibraryTest::TearDown();
    }
    NsError project(uint32_t type, const NsPixelRegion* region, const uint64_t* z, uint64_t nz, double* avg, uint64_t* n,
                    bool useSrcSize = false)
    {
        NsError e = ns_image_ortho_project_create(&src, region, 1, &xy, 1, &zy, 1, &xz, type, useSrcSize);
        if (ns_error_is_failure(e))
            return e;
        ns_image_ortho_project_init(&xy, &zy, &xz, type);
        return ns_image_ortho_project(&src, region, z, nz, 1, &xy, 1, &zy, 1, &xz, type, avg, n, useSrcSize, nullptr);
    }
    template <typename T>
    std::vector<T> pixels(const NsImage& i) const
    {
        const auto* p = static_cast<const T*>(ns_image_pixels(&i));
        return std::vector<T>(p, p + i.width * i.height);
    }
};

} // namespace

TEST_F(OrthoTest, maximumOfACube)
{
    make(&src, NS_PIXEL_LUM_U8, 2, 2, 2);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(i + 1);
    double avg = 0;
    uint64_t n = 0;
    ASSERT_EQ(project(NS_ORTHO_PROJECT_MAX, nullptr, nullptr, 0, &avg, &n), 0u);
    EXPECT_EQ(pixels<uint8_t>(xy), (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(pixels<uint8_t>(zy), (std::vector<uint8_t>{2, 6, 4, 8}));
    EXPECT_EQ(pixels<uint8_t>(xz), (std::vector<uint8_t>{3, 4, 7, 8}));
    EXPECT_DOUBLE_EQ(avg, 4.5);
    EXPECT_EQ(n, 8u);
    ASSERT_EQ(project(NS_ORTHO_PROJECT_SUM, nullptr, nullptr, 0, &avg, &n), 0u);
    EXPECT_EQ(ns_image_pixel_type(&xy), uint32_t(NS_PIXEL_LUM_F32));
    EXPECT_EQ(pixels<float>(xy), (std::vector<float>{6, 8, 10, 12}));
    ASSERT_EQ(project(NS_ORTHO_PROJECT_MIN, nullptr, nullptr, 0, &avg, &n), 0u);
    EXPECT_EQ(pixels<uint8_t>(xy), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(OrthoTest, sixteenBitValuesStayUnscaledAndProjectionsOfRegions)
{
    make(&src, NS_PIXEL_LUM_U16, 100, 80, 30);
    auto* p = static_cast<uint16_t*>(ns_image_pixels(&src));
    for (uint64_t i = 0; i < 100 * 80 * 30; ++i)
        p[i] = uint16_t(i % 7);
    p[(12 * 80 + 40) * 100 + 50] = 60000;
    double avg = 0;
    uint64_t n = 0;
    ASSERT_EQ(project(NS_ORTHO_PROJECT_MAX, nullptr, nullptr, 0, &avg, &n), 0u);
    EXPECT_EQ(xy.width, 100u);
    EXPECT_EQ(zy.width, 30u);
    EXPECT_EQ(zy.height, 80u);
    EXPECT_EQ(xz.height, 30u);
    EXPECT_EQ(static_cast<uint16_t*>(ns_image_pixels(&xy))[40 * 100 + 50], 60000u);
    EXPECT_EQ(static_cast<uint16_t*>(ns_image_pixels(&zy))[40 * 30 + 12], 60000u);
    EXPECT_EQ(static_cast<uint16_t*>(ns_image_pixels(&xz))[12 * 100 + 50], 60000u);
    const NsPixelRegion region = {45, 35, 10, 10, 10, 5};
    ASSERT_EQ(project(NS_ORTHO_PROJECT_MAX, &region, nullptr, 0, &avg, &n), 0u);
    EXPECT_EQ(xy.width, 10u);
    EXPECT_EQ(static_cast<uint16_t*>(ns_image_pixels(&xy))[5 * 10 + 5], 60000u);
    EXPECT_EQ(n, 500u);
}

TEST_F(OrthoTest, slicesKeepARunningMean)
{
    make(&src, NS_PIXEL_LUM_U8, 10, 10, 4);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
    std::memset(p, 10, 100);
    std::memset(p + 100, 20, 100);
    std::memset(p + 200, 0, 200);
    double avg = 0;
    uint64_t n = 0;
    ASSERT_EQ(ns_image_ortho_project_create(&src, nullptr, 1, &xy, 1, &zy, 1, &xz, NS_ORTHO_PROJECT_MAX, false), 0u);
    ns_image_ortho_project_init(&xy, &zy, &xz, NS_ORTHO_PROJECT_MAX);
    const uint64_t first = 0, second = 1;
    ASSERT_EQ(ns_image_ortho_project(&src, nullptr, &first, 1, 1, &xy, 1, &zy, 1, &xz, 0, &avg, &n, false, nullptr), 0u);
    ASSERT_EQ(ns_image_ortho_project(&src, nullptr, &second, 1, 1, &xy, 1, &zy, 1, &xz, 0, &avg, &n, false, nullptr), 0u);
    EXPECT_DOUBLE_EQ(avg, 15.0);
    EXPECT_EQ(n, 200u);
    EXPECT_EQ(static_cast<uint8_t*>(ns_image_pixels(&xz))[1 * 10 + 3], 20);
}

// Slice numbers and regions outside the volume are refused instead of writing past the
// projections.
TEST_F(OrthoTest, slicesOutsideTheVolumeAreRefused)
{
    make(&src, NS_PIXEL_LUM_U8, 10, 10, 4);
    std::memset(ns_image_pixels(&src), 1, 400);
    double avg = 0;
    uint64_t n = 0;
    const uint64_t outside[2] = {1, 4};
    EXPECT_EQ(project(NS_ORTHO_PROJECT_MAX, nullptr, outside, 2, &avg, &n), ns_error_make(28, 2));
    EXPECT_EQ(n, 0u);
    const NsPixelRegion region = {0, 0, 2, 10, 10, 2};
    const uint64_t below = 1;
    EXPECT_EQ(project(NS_ORTHO_PROJECT_MAX, &region, &below, 1, &avg, &n), ns_error_make(28, 2));
    const NsPixelRegion tooDeep = {0, 0, 3, 10, 10, 2};
    EXPECT_EQ(project(NS_ORTHO_PROJECT_MAX, &tooDeep, nullptr, 0, &avg, &n), ns_error_make(28, 2));
}

TEST_F(OrthoTest, unsupportedCombinationsAreRefused)
{
    make(&src, NS_PIXEL_LUM_U8, 4, 4, 2);
    // The fixture made xy empty; made again here as a 16-bit plane.
    ns_image_destruct(&xy);
    make(&xy, NS_PIXEL_LUM_U16, 4, 4, 1);
    double avg = 0;
    uint64_t n = 0;
    EXPECT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_ortho_project", nullptr, nullptr, NS_PIXEL_LUM_U8, ns_image_pixels(&src),
                             uint64_t(4), uint64_t(4), uint64_t(2), uint64_t(1), NS_ORTHO_PROJECT_MAX, NS_PIXEL_LUM_U16,
                             ns_image_pixels(&xy), uint64_t(1), ns_image_pixels(&xy), uint64_t(1), ns_image_pixels(&xy),
                             uint64_t(1), static_cast<NsPixelRegion*>(nullptr), static_cast<uint64_t*>(nullptr), uint64_t(0),
                             &avg, &n, 0, static_cast<NsProgress*>(nullptr)),
              ns_error_make(81, 1));
    EXPECT_NE(printed.find("**warning(level::recoverable)** ns::lib/QvNeuron/ns/src/image/nspixels-orthoproject::__FUNCTION__()"
                           "::218 Pixel format '8-bit luminance NS_PIXEL_LUM_U8' ortho-project of type 'max' to pixel format "
                           "'16-bit luminance NS_PIXEL_LUM_U16' not supported for procedure '_ns_pixel_proc_ortho_project'."),
              std::string::npos);
}

// Each projection is written in the row layout of its own image: an alignment argument that differs
// from the one the image was made with neither shifts its rows nor writes past its end.
TEST_F(OrthoTest, projectionsFollowTheirImagesRowLayout)
{
    make(&src, NS_PIXEL_LUM_U8, 3, 2, 2);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
    for (int i = 0; i < 12; ++i)
        p[i] = uint8_t(i + 1);
    ASSERT_EQ(ns_image_ortho_project_create(&src, nullptr, 4, &xy, 4, &zy, 4, &xz, NS_ORTHO_PROJECT_MAX, false), 0u);
    ns_image_ortho_project_init(&xy, &zy, &xz, NS_ORTHO_PROJECT_MAX);
    double avg = 0;
    uint64_t n = 0;
    ASSERT_EQ(ns_image_ortho_project(&src, nullptr, nullptr, 0, 1, &xy, 1, &zy, 1, &xz, NS_ORTHO_PROJECT_MAX, &avg, &n, false,
                                     nullptr),
              0u);
    auto rows = [](const NsImage& i) {
        std::vector<std::vector<uint8_t>> out;
        for (uint64_t y = 0; y < i.height; ++y) {
            const auto* r = static_cast<const uint8_t*>(ns_image_pixels(&i)) + y * i.row_bytes;
            out.emplace_back(r, r + i.width);
        }
        return out;
    };
    EXPECT_EQ(xy.row_bytes, 4u);
    // Maxima of 1 + x + 3y + 6z over z, over x and over y.
    EXPECT_EQ(rows(xy), (std::vector<std::vector<uint8_t>>{{7, 8, 9}, {10, 11, 12}}));
    EXPECT_EQ(rows(zy), (std::vector<std::vector<uint8_t>>{{3, 9}, {6, 12}}));
    EXPECT_EQ(rows(xz), (std::vector<std::vector<uint8_t>>{{4, 5, 6}, {10, 11, 12}}));
}
