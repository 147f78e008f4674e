// Threshold windows: placing, balancing, minimum size and clamping; every vertex's local
// threshold from a phantom; the grafting parameters of the configuration file.

#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cfloat>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

NsVoxelInfo unitVoxels()
{
    NsVoxelInfo info;
    const NsVector3f one = {1, 1, 1};
    EXPECT_EQ(ns_voxel_info_construct(&info, &one), 0u);
    return info;
}

// A 40 x 40 x 20 volume of background 20 with a bright rod (200) along x at y = z = 10.
struct RodImage {
    NsImage image;
    RodImage()
    {
        ns_image_construct(&image);
        EXPECT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 40, 40, 20, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
        std::memset(p, 20, ns_image_pixels_size(&image));
        for (int z = 8; z <= 12; ++z)
            for (int y = 8; y <= 12; ++y)
                for (int x = 0; x < 40; ++x)
                    p[z * image.slice_bytes + y * image.row_bytes + x] = 200;
    }
    ~RodImage() { ns_image_destruct(&image); }
    RodImage(const RodImage&) = delete;
    RodImage& operator=(const RodImage&) = delete;
};

NsSettings unitSettings()
{
    NsSettings settings;
    ns_settings_init(&settings);
    settings.voxel_info = unitVoxels();
    return settings;
}

} // namespace

TEST(NsThresholdWindow, balancedAboutTheCentreThenWidenedToTheMinimum)
{
    const NsVoxelInfo info = unitVoxels();
    const NsPoint3s limits = {100, 100, 100, 0};
    const NsPoint3f c = {10, 10, 10};
    struct Case {
        int32_t min_window;
        bool use_2d;
        int16_t lo_x, hi_x, lo_z, hi_z;
    } cases[] = {
        {1, false, 8, 12, 10, 10},   // 8..11 about 10 balances to 8..12
        {7, false, 7, 13, 7, 13},
        {6, false, 7, 13, 7, 13},    // half of 6 is 3
        {7, true, 7, 13, 10, 10},    // one slice stays one slice
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.min_window);
        NsPoint3f a = {8, 10, 10}, b = {11, 10, 10};
        NsPoint3s lo, hi;
        ns_grafting_window(&info, &c, &limits, k.use_2d, k.min_window, &a, &b, &lo, &hi);
        EXPECT_EQ(lo.x, k.lo_x);
        EXPECT_EQ(hi.x, k.hi_x);
        EXPECT_EQ(lo.z, k.lo_z);
        EXPECT_EQ(hi.z, k.hi_z);
    }
    // At the corner of the image the window is clamped, smaller than the minimum.
    const NsPoint3f corner = {1, 1, 1};
    const NsPoint3s small = {4, 4, 4, 0};
    NsPoint3s lo, hi;
    ns_grafting_window_around(&info, &corner, &small, false, 7, 1, 3, &lo, &hi);
    EXPECT_EQ(lo.x, 0);
    EXPECT_EQ(hi.x, 4);
    EXPECT_EQ(hi.z, 4);
}

// A far point wrapped round to a small or negative voxel when cast to 16 bits.
TEST(NsThresholdWindow, farPointsSaturateInsteadOfWrapping)
{
    const NsVoxelInfo info = unitVoxels();
    const NsPoint3s limits = {100, 100, 100, 0};
    const NsPoint3f far = {70000, 10, 10};
    NsPoint3s lo, hi;
    ns_grafting_window_around(&info, &far, &limits, false, 7, 1, 3, &lo, &hi);
    EXPECT_EQ(lo.x, 100);
    EXPECT_EQ(hi.x, 100);
    RodImage rod;
    NsSettings settings = unitSettings();
    NsModel m;
    NsModelVertex* v = ns_model_new_vertex(&m);
    v->position[0] = 65556;   // wraps to voxel 20, inside the rod, when cast without saturation
    v->position[1] = v->position[2] = 10;
    v->radius = 2;
    NsPrintCapture quiet;
    ASSERT_EQ(ns_model_establish_thresholds(&settings, &rod.image, nullptr, false, 7, 3.0f, &m, nullptr), 0u);
    EXPECT_EQ(v->threshold, FLT_MAX);
}

TEST(NsThresholdWindow, verticesGetTheirLocalThresholdOnce)
{
    RodImage rod;
    NsSettings settings = unitSettings();
    NsModel m;
    NsModelVertex* on = ns_model_new_vertex(&m);
    on->position[0] = 20;
    on->position[1] = on->position[2] = 10;
    on->radius = 2;
    NsModelVertex* out = ns_model_new_vertex(&m);
    out->position[0] = 90;
    NsPrintCapture quiet;
    ASSERT_EQ(ns_model_establish_thresholds(&settings, &rod.image, nullptr, false, 7, 3.0f, &m, nullptr), 0u);
    EXPECT_GT(on->threshold, 20.0f);
    EXPECT_LT(on->threshold, 200.0f);
    EXPECT_GT(on->contrast, 0.0f);
    EXPECT_EQ(out->threshold, FLT_MAX);
    EXPECT_EQ(out->contrast, 0.0f);
    EXPECT_EQ(m.thresholds_set, 1u);
    on->threshold = -1;
    ASSERT_EQ(ns_model_establish_thresholds(&settings, &rod.image, nullptr, false, 7, 3.0f, &m, nullptr), 0u);
    EXPECT_EQ(on->threshold, -1.0f);
    // The fixed threshold needs no image at all.
    m.thresholds_set = 0;
    settings.threshold.use_fixed = 1;
    settings.threshold.fixed_value = 77;
    ASSERT_EQ(ns_model_establish_thresholds(&settings, &rod.image, nullptr, false, 7, 3.0f, &m, nullptr), 0u);
    EXPECT_EQ(on->threshold, 77.0f);
    EXPECT_EQ(out->contrast, 77.0f);
}

// A region of interest limits the pass to the vertices whose window meets it; the others keep
// what they held.
TEST(NsThresholdWindow, verticesWhoseWindowMissesTheRegionKeepTheirValues)
{
    RodImage rod;
    NsSettings settings = unitSettings();
    NsModel m;
    NsModelVertex* away = ns_model_new_vertex(&m);
    away->position[0] = 10;
    away->position[1] = away->position[2] = 10;
    away->radius = 1;
    away->threshold = -1;
    away->contrast = -2;
    NsModelVertex* within = ns_model_new_vertex(&m);
    within->position[0] = 33;
    within->position[1] = within->position[2] = 10;
    within->radius = 1;
    within->threshold = -1;
    const NsBox3s roi = {{30, 0, 0, 0}, {36, 39, 19, 0}};
    NsPrintCapture quiet;
    ASSERT_EQ(ns_model_establish_thresholds(&settings, &rod.image, &roi, false, 7, 3.0f, &m, nullptr), 0u);
    EXPECT_EQ(away->threshold, -1.0f);
    EXPECT_EQ(away->contrast, -2.0f);
    EXPECT_GT(within->threshold, 20.0f);
    EXPECT_LT(within->threshold, 200.0f);
    EXPECT_EQ(m.thresholds_set, 1u);
}

TEST(NsGraftingParams, requiredKeysAndTheConsoleReport)
{
    ns_library_init();
    ns_grafting_reset_params();
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("config")).toStdString();
    std::ofstream(path) << "[thresholding]\nis_2d=true\naabbox_scalar=2.5\n";
    bool use2d = false;
    float scalar = -1;
    int32_t window = -1;
    EXPECT_EQ(ns_grafting_read_params(path.c_str(), &use2d, &scalar, &window),
              ns_error_make(NS_ERROR_NOIMP, NS_ERROR_LEVEL_RECOVERABLE));
    EXPECT_EQ(scalar, -1.0f);
    EXPECT_EQ(window, -1);
    ns_grafting_reset_params();
    std::ofstream(path) << "[thresholding]\nis_2d=true\naabbox_scalar=2.5\nmin_window=9\ndo_filter=false\n";
    NsPrintCapture printed;
    ASSERT_EQ(ns_grafting_read_params(path.c_str(), &use2d, &scalar, &window), 0u);
    EXPECT_TRUE(use2d);
    EXPECT_EQ(scalar, 2.5f);
    EXPECT_EQ(window, 9);
    EXPECT_FALSE(ns_grafting_do_filter());
    EXPECT_EQ(printed.text, "grafting::use_2d_sampling = true\ngrafting::aabbox_scalar   = 2.500000\n"
                            "grafting::min_window      = 9\ngrafting::size_ratio      = 0.400000\n"
                            "grafting::do_filter       = 0\n");
}

// The file is read again only when its modification time changes, and that time is taken before
// the read, so a file whose keys are incomplete gives, until it changes, the values kept before.
TEST(NsGraftingParams, anUnchangedFileIsNotReadAgain)
{
    ns_library_init();
    ns_grafting_reset_params();
    QTemporaryDir dir;
    const std::filesystem::path path = QDir(dir.path()).filePath(QStringLiteral("config")).toStdString();
    const auto first = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    const auto writeAt = [&](const char* text, std::chrono::seconds later) {
        std::ofstream(path) << text;
        std::filesystem::last_write_time(path, first + later);
    };
    const NsError missing = ns_error_make(NS_ERROR_NOIMP, NS_ERROR_LEVEL_RECOVERABLE);
    struct Step {
        const char* text;   // null: the file is left as it is
        int later;          // seconds after the first write
        NsError result;
        int32_t min_window; // -1: the output is not written
    } steps[] = {
        {"[thresholding]\nis_2d=false\naabbox_scalar=2\nmin_window=9\n", 0, 0, 9},
        {"[thresholding]\nis_2d=false\naabbox_scalar=2\nmin_window=11\n", 0, 0, 9}, // same time
        {nullptr, 0, 0, 9},
        {"[thresholding]\nis_2d=false\naabbox_scalar=2\nmin_window=11\n", 5, 0, 11},
        {"[thresholding]\nis_2d=false\naabbox_scalar=2\n", 10, missing, -1},
        {nullptr, 10, 0, 11},
        {"[thresholding]\nis_2d=true\naabbox_scalar=2\nmin_window=13\n", 15, 0, 13},
    };
    NsPrintCapture quiet;
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        if (s.text)
            writeAt(s.text, std::chrono::seconds(s.later));
        bool use2d = false;
        float scalar = -1;
        int32_t window = -1;
        EXPECT_EQ(ns_grafting_read_params(path.c_str(), &use2d, &scalar, &window), s.result);
        EXPECT_EQ(window, s.min_window);
        EXPECT_EQ(scalar, s.min_window < 0 ? -1.0f : 2.0f);
    }
}
