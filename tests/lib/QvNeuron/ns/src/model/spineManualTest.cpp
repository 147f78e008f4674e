// The measurement of a hand-placed spine on the bumpy-dendrite phantom: a cylinder of radius 1
// along x at y = 10, z = 6 and a round bump of radius 0.6 centred 1.5 off the axis at x = 5.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines-manual.h"

#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "tests/lib/QvNeuron/ns/src/model/spinePhantom.h"
#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float kManualVoxel = 0.25f;

class SpineManual : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ASSERT_EQ(makeBumpyDendriteImage(&image_, kManualVoxel), 0u);
        ns_settings_init(&settings_);
        const NsVector3f size = {kManualVoxel, kManualVoxel, kManualVoxel};
        ASSERT_EQ(ns_voxel_info_construct(&settings_.voxel_info, &size), 0u);
        settings_.spine.max_voxel_distance = 1.5f;
    }
    void TearDown() override { ns_image_destruct(&image_); }
    NsSpine* place(float x, float y, float z)
    {
        NsSpinePos pos;
        EXPECT_EQ(ns_model_add_spine(&model_, &pos), 0u);
        ns_spine_set_position(pos, x, y, z);
        return &**pos;
    }
    NsError measure(NsSpine* s, int32_t* remove, float threshold = 100)
    {
        return ns_model_spines_measure_manual(&model_, &settings_, &image_, NS_RAYBURST_INTERP_BILINEAR,
                                              NS_RAYBURST_KERNEL_3D_SURFACE_162, s, nullptr, remove, threshold);
    }
    NsImage image_;
    NsSettings settings_;
    NsModel model_;
};

TEST_F(SpineManual, BumpIsAttachedToTheAxisAndClimbsToItsTop)
{
    addTracedDendrite(&model_, 1, 27, BumpyDendrite::axisY, BumpyDendrite::axisZ, BumpyDendrite::radius);
    ASSERT_EQ(ns_model_add_origin(&model_, model_.vertices.front().get()), 0u);
    NsSpine* s = place(5, 11.5f, 6);
    int32_t remove = 7;
    NsPrintCapture out;
    ASSERT_EQ(measure(s, &remove), 0u);
    EXPECT_EQ(remove, 0) << out.text;
    EXPECT_EQ(s->is_analyzed, 1);
    EXPECT_NEAR(s->attach_point.x, 5, 1e-4);
    EXPECT_NEAR(s->attach_point.y, 10, 1e-4);
    EXPECT_NEAR(s->attach_point.z, 6, 1e-4);
    // The offset lies in the x-y plane: 90 degrees from +z, so 0.
    EXPECT_NEAR(s->xyplane_angle, 0, 1e-3);
    EXPECT_NE(s->section_number, 0u);
    EXPECT_NEAR(s->section_length, 26, 1e-3);
    // The farthest bright voxels of the bump are (5, 12, 6 -+ 0.25), 0.56 from its centre:
    // sqrt(2^2 + 0.25^2) from the axis, less the radius 1.
    const float top = std::sqrt(4.0f + 0.0625f) - 1.0f;
    EXPECT_NEAR(s->max_dts, top, 1e-4);
    EXPECT_EQ(s->peak_dts, s->max_dts);
    EXPECT_NEAR(s->max_dts_point.x, 5, 1e-4);
    EXPECT_NEAR(s->max_dts_point.y, 12, 1e-4);
    EXPECT_NEAR(std::fabs(s->max_dts_point.z - 6), 0.25, 1e-4);
    EXPECT_EQ(s->min_dts, -1);
    // The axis runs from that voxel towards the attachment, peak_dts long.
    const NsVector3f toAttach = {s->attach_point.x - s->max_dts_point.x, s->attach_point.y - s->max_dts_point.y,
                                 s->attach_point.z - s->max_dts_point.z};
    const float len = std::sqrt(toAttach.x * toAttach.x + toAttach.y * toAttach.y + toAttach.z * toAttach.z);
    EXPECT_NEAR(s->axis.y, toAttach.y / len, 1e-4);
    EXPECT_NEAR(s->axis_end.y, s->max_dts_point.y + top * toAttach.y / len, 1e-4);
    EXPECT_NEAR(s->center.y, 10.75, 1e-4);
    EXPECT_NEAR(s->ray_origin.y, 11.75, 1e-4);
    EXPECT_EQ(s->threshold, 100u);
    EXPECT_EQ(s->ray_count, ns_rayburst_kernel_type_num_directions(NS_RAYBURST_KERNEL_3D_SURFACE_162));
    ASSERT_EQ(s->ray_distances.size(), s->ray_count);
    const float cut = top - 0.5f * std::sqrt(0.25f + 0.0625f);
    for (float d : s->ray_distances)
        EXPECT_LE(d, cut + 1e-5f);
    // The part of the bump outside the dendrite is smaller than the whole ball of radius 0.6.
    const double ball = 4.0 / 3.0 * M_PI * 0.6 * 0.6 * 0.6, sphere = 4 * M_PI * 0.6 * 0.6;
    EXPECT_GT(s->volume, 0.05 * ball);
    EXPECT_LT(s->volume, ball);
    EXPECT_GT(s->surface_area, 0.1 * sphere);
    EXPECT_LT(s->surface_area, 1.5 * sphere);
    EXPECT_GE(s->attach_sa, 0);
    EXPECT_NEAR(s->attach_sa + s->non_attach_sa, s->surface_area, 1e-9);
    EXPECT_NE(out.text.find("MANUAL SPINE MAX-DTS is 1.015564"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("TIME TO CALC INFO. WAS"), std::string::npos);
    EXPECT_EQ(model_.spines->stretch_factor, 1.0f);
}

TEST_F(SpineManual, SecondSpineOnTheSameHeadIsADuplicate)
{
    addTracedDendrite(&model_, 1, 27, BumpyDendrite::axisY, BumpyDendrite::axisZ, BumpyDendrite::radius);
    int32_t remove = 0;
    ASSERT_EQ(measure(place(5, 11.5f, 6), &remove), 0u);
    NsSpine* again = place(5.25f, 11.75f, 6);
    NsPrintCapture out;
    ASSERT_EQ(measure(again, &remove), 0u);
    EXPECT_EQ(remove, 1);
    EXPECT_NE(out.text.find("The spine is a DUPLICATE and should be removed."), std::string::npos) << out.text;
}

TEST_F(SpineManual, DarkNeighboursKeepTheStartingDistance)
{
    addTracedDendrite(&model_, 1, 27, BumpyDendrite::axisY, BumpyDendrite::axisZ, BumpyDendrite::radius);
    NsSpine* s = place(5, 11.5f, 6);
    int32_t remove = 0;
    ASSERT_EQ(measure(s, &remove, 255), 0u);
    EXPECT_NEAR(s->max_dts, 0.5f, 1e-4);
    EXPECT_NEAR(s->max_dts_point.y, 11.5f, 1e-4);
}

TEST_F(SpineManual, FarSpineAndNoEdgesStopWithTheirMessages)
{
    NsSpine* s = place(5, 11.5f, 6);
    int32_t remove = 5;
    {
        NsPrintCapture out;
        ASSERT_EQ(measure(s, &remove), 0u);
        EXPECT_EQ(remove, 0);
        EXPECT_NE(out.text.find("CANT FIND INFO. FOR SPINE... NO EDGES!"), std::string::npos) << out.text;
    }
    addTracedDendrite(&model_, 1, 27, BumpyDendrite::axisY, BumpyDendrite::axisZ, BumpyDendrite::radius);
    NsSpine* far = place(5, 15, 6);
    NsPrintCapture out;
    ASSERT_EQ(measure(far, &remove), 0u);
    EXPECT_NE(out.text.find("The spine is far from the edge set."), std::string::npos) << out.text;
    EXPECT_NEAR(far->attach_point.y, 10, 1e-4);
    EXPECT_EQ(far->volume, 0);
}

} // namespace

namespace {

// In a uniformly bright stack every ray runs to the cut: none is shortened, the areas are still
// recomputed and reported as adjusted, and the spine, all attachment, is to be removed.
TEST_F(SpineManual, EveryRayAtTheCutIsReportedAdjustedAndRemoved)
{
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image_));
    for (int z = 0; z < 48; ++z)
        for (int y = 0; y < 80; ++y)
            std::fill(p + z * image_.slice_bytes + y * image_.row_bytes, p + z * image_.slice_bytes + y * image_.row_bytes + 112,
                      uint8_t(200));
    addTracedDendrite(&model_, 1, 27, BumpyDendrite::axisY, BumpyDendrite::axisZ, BumpyDendrite::radius);
    NsSpine* s = place(5, 11.5f, 6);
    int32_t remove = 0;
    NsPrintCapture out;
    ASSERT_EQ(measure(s, &remove), 0u);
    EXPECT_LT(s->max_dts, settings_.spine.max_voxel_distance);
    const NsVector3f d = {s->max_dts_point.x - s->position.x, s->max_dts_point.y - s->position.y,
                          s->max_dts_point.z - s->position.z};
    const float cut = s->peak_dts - 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    for (float l : s->ray_distances)
        EXPECT_FLOAT_EQ(l, cut);
    EXPECT_NE(out.text.find("(ADJUSTED)"), std::string::npos) << out.text;
    EXPECT_EQ(remove, 1);
}

} // namespace

// Recomputing measures the hand-placed spines again, each at the threshold a sample taken at its
// position gives, and leaves the automatic ones and the sampler as they were.
TEST_F(SpineManual, RecomputingMeasuresOnlyTheHandPlacedSpinesAtTheirSampledThreshold)
{
    addTracedDendrite(&model_, 1, 27, BumpyDendrite::axisY, BumpyDendrite::axisZ, BumpyDendrite::radius);
    NsSpine* manual = place(5, 11.5f, 6);
    NsSpine* automatic = place(15, 11.5f, 6);
    automatic->is_auto = 1;
    NsSpine* inTheDark = place(20, 2, 6);   // no sample forms away from the dendrite
    settings_.threshold.use_fixed = 1;
    settings_.threshold.fixed_value = 100;
    NsSampler sampler;
    ns_sampler_construct(&sampler);
    ASSERT_EQ(ns_sampler_init(&sampler, &settings_.voxel_info, &image_, nullptr, nullptr, nullptr), 0u);
    NsManualSampling sampling;
    sampling.average_intensity = 50;
    std::string title;
    NsProgress progress;
    ns_progress_construct(&progress, nullptr, nullptr,
                          [](void* user, const char* text) { *static_cast<std::string*>(user) = text; }, nullptr, &title);
    NsPrintCapture out;
    EXPECT_EQ(ns_model_spines_recompute_manual(&model_, &settings_, &image_, &sampler, &sampling, NS_RAYBURST_INTERP_BILINEAR,
                                               NS_RAYBURST_KERNEL_3D_SURFACE_162, &progress),
              0u);
    EXPECT_EQ(manual->is_analyzed, 1) << out.text;
    EXPECT_EQ(manual->threshold, 100u);
    EXPECT_NEAR(manual->max_dts, std::sqrt(4.0f + 0.0625f) - 1.0f, 1e-4);
    EXPECT_EQ(automatic->is_analyzed, 0);
    EXPECT_EQ(inTheDark->is_analyzed, 0);
    EXPECT_EQ(ns_sampler_size(&sampler), 0u);   // each sample is taken away again
    EXPECT_EQ(title, "Recomputing manual spines...");
    ns_sampler_destruct(&sampler);
}
