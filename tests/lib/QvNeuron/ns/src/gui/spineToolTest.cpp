// The spine tool without a window, on a phantom spine head: the spine is centred where the
// sampler finds the head, selected alone, removed when the measurement rejects it; and the
// contextual commands with and without a classifier.

#include "lib/QvNeuron/ns/src/gui/nstools-spine.h"

#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A bright ball of radius 2.5 voxels at (20, 16, 8) in a 40 x 32 x 16 volume.
struct HeadPhantom {
    NsImage image;
    NsVoxelInfo info;
    HeadPhantom()
    {
        ns_image_construct(&image);
        EXPECT_FALSE(ns_error_is_failure(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 40, 32, 16, 1)));
        for (uint64_t z = 0; z < 16; ++z) {
            auto* p = static_cast<uint8_t*>(ns_image_slice_pixels(&image, z));
            for (uint64_t y = 0; y < 32; ++y)
                for (uint64_t x = 0; x < 40; ++x) {
                    const double r = std::sqrt((x - 20.0) * (x - 20.0) + (y - 16.0) * (y - 16.0) + (z - 8.0) * (z - 8.0));
                    p[y * image.row_bytes + x] = uint8_t(r <= 2.5 ? 230 : 12);
                }
        }
        const NsVector3f one{1, 1, 1};
        ns_voxel_info_construct(&info, &one);
    }
    ~HeadPhantom() { ns_image_destruct(&image); }
};

struct SpineToolTest : ::testing::Test {
    std::string printed;
    NsModel model;
    NsSampler sampler;
    static void SetUpTestSuite() { ASSERT_FALSE(ns_error_is_failure(ns_library_init())); }
    void SetUp() override
    {
        ns_print_set_enabled(true);
        ns_platform_set_print_handler([this](const char* t) { printed += t; });
        ns_sampler_construct(&sampler);
    }
    void TearDown() override
    {
        ns_sampler_destruct(&sampler);
        ns_platform_set_print_handler({});
        ns_spines_classifier_set_current(nullptr);
    }
    void addSpines(int n)
    {
        for (int i = 0; i < n; ++i) {
            NsSpinePos s;
            ASSERT_FALSE(ns_error_is_failure(ns_model_add_spine(&model, &s)));
        }
    }
};

} // namespace

TEST_F(SpineToolTest, spineIsCentredOnTheHeadAndSelectedAlone)
{
    HeadPhantom head;
    MeasureInputs in;
    in.volume = &head.image;
    in.voxelInfo = &head.info;
    in.averageIntensity = 15;
    in.jitter = {0, 0, 0};
    addSpines(1);
    ns_model_select_all_spines(&model, 1);
    NsPoint3f base{26, 16, 8};
    int measured = 0;
    float seenThreshold = 0;
    const SpineMeasurer keep = [&](NsModel*, NsSpinePos, const NsPoint3f& b, float t, bool* remove) {
        ++measured;
        seenThreshold = t;
        EXPECT_EQ(b.x, 26);
        *remove = false;
        return NsError(0);
    };
    bool created = false;
    ASSERT_FALSE(ns_error_is_failure(spineCreate(&model, &sampler, in, {21, 15, 8}, base, keep, &created)));
    ASSERT_TRUE(created);
    EXPECT_EQ(measured, 1);
    EXPECT_GT(seenThreshold, 12);
    EXPECT_LT(seenThreshold, 230);
    ASSERT_EQ(ns_model_num_spines(&model), 2u);
    NsSpinePos last;
    EXPECT_EQ(ns_model_count_selected_spines(&model, &last), 1u);
    NsVector3f at;
    ns_spine_get_position(last, &at);
    // Where the sampler centred the head: inside the ball.
    EXPECT_LE(std::sqrt((at.x - 20) * (at.x - 20) + (at.y - 16) * (at.y - 16) + (at.z - 8) * (at.z - 8)), 2.5);
    EXPECT_GT(ns_spine_get_head_diameter(last), 2.0);
    EXPECT_EQ(ns_spine_get_is_auto(last), 0);
    EXPECT_EQ(ns_sampler_size(&sampler), 0u);   // the samples were only for the head
    EXPECT_NE(printed.find("ok to create a spine since a sample was found."), std::string::npos);

    // The measurement rejects the next one (a duplicate): it goes again.
    const SpineMeasurer reject = [](NsModel*, NsSpinePos, const NsPoint3f&, float, bool* remove) {
        *remove = true;
        return NsError(0);
    };
    ASSERT_FALSE(ns_error_is_failure(spineCreate(&model, &sampler, in, {21, 15, 8}, base, reject, &created)));
    EXPECT_FALSE(created);
    EXPECT_EQ(ns_model_num_spines(&model), 2u);
    EXPECT_NE(printed.find("Removing spine..."), std::string::npos);
    // A dark point has no head: no spine, no message of failure.
    printed.clear();
    ASSERT_FALSE(ns_error_is_failure(spineCreate(&model, &sampler, in, {4, 4, 2}, base, keep, &created)));
    EXPECT_FALSE(created);
    EXPECT_EQ(ns_model_num_spines(&model), 2u);
    EXPECT_EQ(printed.find("ok to create"), std::string::npos);
}

TEST_F(SpineToolTest, contextualCommandsWithoutAClassifier)
{
    const auto items = spineMenuItems();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1], (std::pair<int32_t, QString>(72841, QStringLiteral("Thin"))));
    EXPECT_EQ(items[4].first, 72839);
    addSpines(3);
    ns_model_select_all_spines(&model, 1);
    EXPECT_TRUE(spineCommand(&model, 72841, {}));
    for (NsSpinePos s = ns_model_begin_spines(&model); s != ns_model_end_spines(&model); ++s)
        EXPECT_EQ(ns_spine_get_type(s), 2u);
    EXPECT_FALSE(spineCommand(&model, 72844, {}));
    EXPECT_TRUE(spineCommand(&model, 72839, {}));
    EXPECT_EQ(ns_model_num_spines(&model), 0u);
}

TEST_F(SpineToolTest, classifierClassesNameTheMenuByTheirValues)
{
    NsSpinesClassifier* c = nullptr;
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_new(&c, "lab")));
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(c, "round", 1)));
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(c, "long", 5)));
    ns_spines_classifier_set_current(c);
    const auto items = spineMenuItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (std::pair<int32_t, QString>(72841, QStringLiteral("round"))));
    EXPECT_EQ(items[1], (std::pair<int32_t, QString>(72845, QStringLiteral("long"))));
    addSpines(2);
    ns_model_select_all_spines(&model, 1);
    EXPECT_TRUE(spineCommand(&model, 72845, {}));
    EXPECT_EQ(ns_spine_get_type(ns_model_begin_spines(&model)), 5u);
    int added = 0;
    EXPECT_FALSE(spineCommand(&model, 72838, [&] { ++added; }));
    EXPECT_EQ(added, 1);
    ns_spines_classifier_set_current(nullptr);
    ns_spines_classifier_delete(&c);
}
