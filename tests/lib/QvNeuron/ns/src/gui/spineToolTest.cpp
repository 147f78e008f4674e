// The spine tool without a window, on a phantom spine head: the spine is centred where the
// sampler finds the head, selected alone, removed when the measurement rejects it; and the
// contextual commands with and without a classifier.

#include "lib/QvNeuron/ns/src/gui/nstools-spine.h"

#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "tests/lib/QvNeuron/ns/src/gui/nsToolFixtures.h"
#include "tests/lib/QvNeuron/ns/src/model/spinePhantom.h"
#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A bright ball of radius 2.5 voxels at (20, 16, 8) in a 40 x 32 x 16 volume.
struct HeadPhantom : NsPhantomVolume {
    HeadPhantom()
        : NsPhantomVolume(40, 32, 16, [](double x, double y, double z) {
              return std::sqrt((x - 20) * (x - 20) + (y - 16) * (y - 16) + (z - 8) * (z - 8)) <= 2.5 ? 230 : 12;
          })
    {
    }
};

struct SpineToolTest : NsPrintingTest {
    NsModel model;
    NsSampler sampler;
    void SetUp() override
    {
        NsPrintingTest::SetUp();
        ns_sampler_construct(&sampler);
    }
    void TearDown() override
    {
        ns_sampler_destruct(&sampler);
        ns_spines_classifier_set_current(nullptr);
        NsPrintingTest::TearDown();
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

namespace {
int g_threeDSpineRedraws = 0;
} // namespace

// A spine placed in the 3-D view and rejected by its measurement (here a duplicate) redrew
// nothing, so the views kept the gesture's line and showed the spine list as before.
TEST_F(SpineToolTest, RegressionARejectedThreeDSpineRedrawsTheViews)
{
    using B = BumpyDendrite;
    constexpr float voxel = 0.25f;
    ASSERT_FALSE(ns_error_is_failure(ns_rayburst_init_tables()));
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_NE(ws, nullptr);
    NsImage* volume = workspaceVolume(ws);
    ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(volume, NS_PIXEL_LUM_U8, 112, 80, 48, 1)));
    nsFillVolume(volume, [](double x, double y, double z) {
        return B::value(float(x) * voxel, float(y) * voxel, float(z) * voxel);
    });
    ASSERT_FALSE(ns_error_is_failure(workspaceSetVoxelSize(ws, voxel, voxel, voxel)));
    *workspaceRoi(ws) = {{0, 0, 0, 0}, {111, 79, 47, 0}};
    NsSettings* settings = workspaceSettings(ws);
    settings->threshold.use_fixed = 1;
    settings->threshold.fixed_value = 100;
    settings->spine.max_voxel_distance = 1.5f;
    NsModel* traced = workspaceModel(ws);
    addTracedDendrite(traced, 1, 27, B::axisY, B::axisZ, B::radius);

    const NsThreeDTracerHooks saved = nsThreeDTracerHooks();
    NsThreeDTracerHooks counting = saved;
    counting.createSpine = nullptr;
    counting.mainRedrawAll = [] { ++g_threeDSpineRedraws; };
    nsSetThreeDTracerHooks(&counting);
    g_threeDSpineRedraws = 0;
    {
        NsWorkspaceThreeDHost host(ws);
        const NsPoint3d head{B::bumpX[1], B::bumpY(1), B::axisZ}, base{B::bumpX[1], B::axisY - B::radius, B::axisZ};
        host.createSpine(head, &base);
        EXPECT_EQ(ns_model_num_spines(traced), 1u);
        EXPECT_EQ(g_threeDSpineRedraws, 1);
        host.createSpine(head, &base);
        EXPECT_NE(printed.find("The spine is a DUPLICATE"), std::string::npos);
        EXPECT_NE(printed.find("Removing spine..."), std::string::npos);
        EXPECT_EQ(ns_model_num_spines(traced), 1u);
        EXPECT_EQ(g_threeDSpineRedraws, 2);
    }
    nsSetThreeDTracerHooks(&saved);
    workspaceFree(ws);
}
