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

// The record the registry holds: its texts and its 21 parameters by name and type, the progress
// travelling as a plain pointer.
TEST_F(OrthoTest, theProcedureRecordNamesItsParameters)
{
    const NsProc* proc = ns_proc_db_lookup(&db, "_ns_pixel_proc_ortho_project");
    ASSERT_NE(proc, nullptr);
    EXPECT_STREQ(proc->title, "Orthogonal Projections");
    EXPECT_STREQ(proc->version, "2.0");
    EXPECT_STREQ(proc->description, "Projections of 3D image along the three planes defined by the coordinate axis'. "
                                    "Forward(XY),Side(ZY),Top(XZ)");
    EXPECT_STREQ(proc->ret.type, "void");
    const char* const expected[21][2] = {
        {"src_pixel_type", "NsPixelType"},  {"src_pixels", "nsconstpointer"},  {"width", "nssize"},
        {"height", "nssize"},               {"length", "nssize"},              {"src_row_align", "nssize"},
        {"project_type", "nsenum"},         {"dest_pixel_type", "NsPixelType"}, {"dest_pixels_xy", "nspointer"},
        {"dest_row_align_xy", "nssize"},    {"dest_pixels_zy", "nspointer"},   {"dest_row_align_zy", "nssize"},
        {"dest_pixels_xz", "nspointer"},    {"dest_row_align_xz", "nssize"},   {"region", "NsPixelRegion*"},
        {"z_indices", "nssize*"},           {"num_z_indices", "nssize"},       {"average_intensity", "nsdouble*"},
        {"num_pixels", "nssize*"},          {"use_src_size", "nsboolean"},     {"progress", "nspointer"}};
    ASSERT_EQ(proc->num_params, 21u);
    for (int i = 0; i < 21; ++i) {
        EXPECT_STREQ(proc->params[i].name, expected[i][0]) << i;
        EXPECT_STREQ(proc->params[i].type, expected[i][1]) << i;
    }
}

namespace {

struct OrthoProgressSeen {
    std::vector<std::string> titles;
    std::vector<float> percents;
};
void orthoSeenTitle(void* user, const char* text) { static_cast<OrthoProgressSeen*>(user)->titles.emplace_back(text); }
void orthoSeenUpdate(void* user, float percent) { static_cast<OrthoProgressSeen*>(user)->percents.push_back(percent); }

} // namespace

// The title is told (and printed) only to a progress that was given: a projection run without one
// adds no "Orthogonal Projections" line to the Log window. With one, the percent runs from 0 by
// slice to 100.
TEST_F(OrthoTest, theTitleGoesOnlyToAProgressThatWasGiven)
{
    make(&src, NS_PIXEL_LUM_U8, 3, 3, 4);
    std::memset(ns_image_pixels(&src), 2, 36);
    double avg = 0;
    uint64_t n = 0;
    printed.clear();
    ASSERT_EQ(project(NS_ORTHO_PROJECT_MAX, nullptr, nullptr, 0, &avg, &n), 0u);
    EXPECT_EQ(printed.find("Orthogonal Projections"), std::string::npos) << printed;

    OrthoProgressSeen seen;
    NsProgress progress;
    ns_progress_construct(&progress, nullptr, orthoSeenUpdate, orthoSeenTitle, nullptr, &seen);
    ASSERT_EQ(ns_image_ortho_project(&src, nullptr, nullptr, 0, 1, &xy, 1, &zy, 1, &xz, NS_ORTHO_PROJECT_MAX, &avg, &n, false,
                                     &progress),
              0u);
    EXPECT_EQ(seen.titles, (std::vector<std::string>{"Orthogonal Projections"}));
    EXPECT_EQ(seen.percents, (std::vector<float>{0, 0, 25, 50, 75, 100}));
    EXPECT_NE(printed.find("Orthogonal Projections"), std::string::npos);
}

// With the source's size the projections are full size and z is the slice number of the volume,
// so a listed slice outside the region but inside the volume is projected (the region's rows and
// columns of it), in its own column of the side view and row of the top view.
TEST_F(OrthoTest, withTheSourceSizeASliceOutsideTheRegionIsProjected)
{
    make(&src, NS_PIXEL_LUM_U8, 4, 3, 5);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&src));
    for (uint64_t i = 0; i < 60; ++i)
        p[i] = uint8_t(i);
    const NsPixelRegion region = {1, 1, 2, 2, 2, 2};
    double avg = 0;
    uint64_t n = 0;
    const uint64_t slices[2] = {0, 4};
    ASSERT_EQ(project(NS_ORTHO_PROJECT_MAX, &region, slices, 2, &avg, &n, true), 0u);
    ASSERT_EQ(zy.width, 5u);
    ASSERT_EQ(xz.height, 5u);
    // Voxel (x, y, z) holds 12z + 4y + x; the region's rows 1-2, columns 1-2 of slices 0 and 4.
    EXPECT_EQ(pixels<uint8_t>(xy), (std::vector<uint8_t>{0, 0, 0, 0, 0, 53, 54, 0, 0, 57, 58, 0}));
    const auto side = pixels<uint8_t>(zy);
    EXPECT_EQ(side[1 * 5 + 0], 6);
    EXPECT_EQ(side[1 * 5 + 4], 54);
    EXPECT_EQ(side[2 * 5 + 0], 10);
    EXPECT_EQ(side[2 * 5 + 2], 0);
    const auto top = pixels<uint8_t>(xz);
    EXPECT_EQ(top[0 * 4 + 1], 9);
    EXPECT_EQ(top[4 * 4 + 2], 58);
    EXPECT_EQ(n, 8u);
    EXPECT_DOUBLE_EQ(avg, (5 + 6 + 9 + 10 + 53 + 54 + 57 + 58) / 8.0);
    // A slice beyond the volume is still refused.
    const uint64_t beyond = 5;
    EXPECT_EQ(project(NS_ORTHO_PROJECT_MAX, &region, &beyond, 1, &avg, &n, true), ns_error_make(28, 2));
}
