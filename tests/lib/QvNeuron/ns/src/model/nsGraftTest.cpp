// Grafting on a phantom: a bright rod traced from a seed to the region's ends, stopping at the
// filtered model, refusing seeds outside the region or inside the model, and removable as one
// tracing iteration.

#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "tests/lib/QvNeuron/ns/src/model/renderRecorder.h"
#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A 60 x 24 x 24 volume of background 20 with a rod (200) of 5 x 5 voxels along x at y = z = 12.
class GraftPhantom : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ns_image_construct(&image_);
        ASSERT_EQ(ns_image_allocate(&image_, NS_PIXEL_LUM_U8, 60, 24, 24, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image_));
        std::memset(p, 20, ns_image_pixels_size(&image_));
        for (int z = 10; z <= 14; ++z)
            for (int y = 10; y <= 14; ++y)
                for (int x = 0; x < 60; ++x)
                    p[z * image_.slice_bytes + y * image_.row_bytes + x] = 200;
        ns_settings_init(&settings_);
        const NsVector3f one = {1, 1, 1};
        ASSERT_EQ(ns_voxel_info_construct(&settings_.voxel_info, &one), 0u);
        settings_.neurite.seed = {30, 12, 12, 0};
        args_.filtered = &filtered_;
        args_.settings = &settings_;
        args_.image = &image_;
        args_.roi = {{0, 0, 0, 0}, {59, 23, 23, 0}};
        args_.first_threshold = 110;
        args_.first_contrast = 90;
        args_.min_confidence = 0;
        args_.update_rate = 0.5f;
        args_.aabbox_scalar = 3;
        args_.min_window = 7;
        raw_.name = "raw";
    }
    void TearDown() override { ns_image_destruct(&image_); }

    NsImage image_;
    NsSettings settings_;
    NsGraftArgs args_;
    NsModel raw_, filtered_;
};

} // namespace

TEST_F(GraftPhantom, theRodIsTracedFromTheSeedToBothEndsOfTheRegion)
{
    NsPrintCapture log;
    int32_t ran = -1;
    ASSERT_EQ(ns_model_graft(&raw_, &args_, &ran), 0u);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(ns_model_grafter_is_running(&raw_));
    ASSERT_GT(ns_model_num_vertices(&raw_), 10u);
    EXPECT_EQ(ns_model_num_edges(&raw_), ns_model_num_vertices(&raw_) - 1);
    float lo = 1e9f, hi = -1e9f;
    int contacts = 0;
    for (const auto& v : raw_.vertices) {
        EXPECT_NEAR(v->position[1], 12, 1.0);
        EXPECT_NEAR(v->position[2], 12, 1.0);
        EXPECT_EQ(v->auto_iter, 1u);
        lo = std::min(lo, v->position[0]);
        hi = std::max(hi, v->position[0]);
        contacts += (v->flags & NS_MODEL_VERTEX_FLAG_CONTACT) ? 1 : 0;
    }
    EXPECT_LT(lo, 6.0f);
    EXPECT_GT(hi, 53.0f);
    EXPECT_EQ(contacts, 2);   // one branch ends at each x end of the region
    ASSERT_EQ(raw_.seeds.size(), 1u);
    EXPECT_EQ(raw_.seeds.front()->position[0], 30.0f);
    EXPECT_NE(log.text.find("GRAFTING! Please wait..."), std::string::npos);

    // The whole run goes with its iteration number.
    NsList its;
    ns_list_construct(&its, nullptr);
    ASSERT_EQ(ns_list_push_back(&its, reinterpret_cast<void*>(uintptr_t(1))), 0u);
    ASSERT_EQ(ns_model_add_origin(&raw_, raw_.seeds.front()), 0u);
    ASSERT_EQ(ns_model_remove_auto_iterations(&raw_, &its), 0u);
    ns_list_destruct(&its);
    EXPECT_EQ(ns_model_num_vertices(&raw_), 0u);
}

TEST_F(GraftPhantom, branchesStopAtTheFilteredModel)
{
    NsModelVertex* a = ns_model_new_vertex(&filtered_);
    NsModelVertex* b = ns_model_new_vertex(&filtered_);
    a->position[0] = b->position[0] = 45;
    a->position[1] = 12;
    b->position[1] = 12;
    a->position[2] = 0;
    b->position[2] = 23;
    a->radius = b->radius = 3;
    ASSERT_EQ(ns_model_vertex_add_edge(a, b, nullptr, nullptr), 0u);
    NsPrintCapture log;
    int32_t ran = -1;
    ASSERT_EQ(ns_model_graft(&raw_, &args_, &ran), 0u);
    float hi = -1e9f;
    for (const auto& v : raw_.vertices)
        hi = std::max(hi, v->position[0]);
    EXPECT_LT(hi, 45.0f);
    EXPECT_GT(hi, 35.0f);
}

TEST_F(GraftPhantom, seedsInsideTheModelOrOutsideTheRegionTraceNothing)
{
    NsPrintCapture log;
    args_.roi = {{0, 0, 0, 0}, {20, 23, 23, 0}};
    int32_t ran = -1;
    ASSERT_EQ(ns_model_graft(&raw_, &args_, &ran), 0u);
    EXPECT_EQ(ran, -1);
    EXPECT_EQ(raw_.auto_iter, 0u);

    args_.roi = {{0, 0, 0, 0}, {59, 23, 23, 0}};
    NsModelVertex* on = ns_model_new_vertex(&filtered_);
    on->position[0] = 30;
    on->position[1] = on->position[2] = 12;
    on->radius = 2;
    ASSERT_EQ(ns_model_graft(&raw_, &args_, &ran), 0u);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(ns_model_num_vertices(&raw_), 0u);
    EXPECT_TRUE(raw_.seeds.empty());
    EXPECT_NE(log.text.find("TERMINATING GRAFTING: SEED INSIDE MODEL!"), std::string::npos);
}

TEST_F(GraftPhantom, aCancelEndsTheRunWithWhatWasTraced)
{
    struct Count {
        int asked = 0;
    } count;
    NsProgress progress;
    ns_progress_construct(
        &progress, [](void* u) { return ++static_cast<Count*>(u)->asked > 6; }, nullptr, nullptr, nullptr, &count);
    args_.progress = &progress;
    NsPrintCapture log;
    int32_t ran = -1;
    ASSERT_EQ(ns_model_graft(&raw_, &args_, &ran), 0u);
    EXPECT_EQ(ran, 1);
    EXPECT_GE(ns_model_num_vertices(&raw_), 1u);
    EXPECT_LT(ns_model_num_vertices(&raw_), 12u);
    EXPECT_FALSE(ns_model_grafter_is_running(&raw_));
}

// With "make images" the windows the last wave's thresholds were measured in stay as display
// samples after the run, carrying their parent's threshold, and the grafter pass draws them as
// voxel boxes; without it there are none.
TEST_F(GraftPhantom, makeImagesKeepsTheLastWindowsAsDisplaySamples)
{
    NsPrintCapture log;
    int32_t ran = -1;
    ASSERT_EQ(ns_model_graft(&raw_, &args_, &ran), 0u);
    ASSERT_NE(ns_model_grafter_sampler(&raw_), nullptr);
    EXPECT_EQ(ns_sampler_size(ns_model_grafter_sampler(&raw_)), 0u);

    args_.make_images = true;
    NsModel raw;
    ASSERT_EQ(ns_model_graft(&raw, &args_, &ran), 0u);
    const NsSampler* sampler = ns_model_grafter_sampler(&raw);
    ASSERT_NE(sampler, nullptr);
    // The branches end at both x ends of the region: the last wave's windows lie there.
    ASSERT_GE(ns_sampler_size(sampler), 2u);
    bool nearStart = false, nearEnd = false;
    for (nssamplertype n = ns_sampler_begin(sampler); n != ns_sampler_end(sampler); n = n->next) {
        const NsSample* s = ns_sample(n);
        EXPECT_LE(s->box_c1.x, s->box_c2.x);
        EXPECT_GE(s->box_c1.x, 0);
        EXPECT_LE(s->box_c2.x, 59);
        EXPECT_LE(s->box_c1.y, 12);
        EXPECT_GE(s->box_c2.y, 12);
        EXPECT_GT(s->threshold, 20.0f);   // between the background and the rod
        EXPECT_LT(s->threshold, 200.0f);
        nearStart |= s->box_c1.x < 10;
        nearEnd |= s->box_c2.x > 49;
    }
    EXPECT_TRUE(nearStart);
    EXPECT_TRUE(nearEnd);

    NsRenderState state;
    ns_render_state_init(&state);
    renderrec::install(&state);
    renderrec::calls().clear();
    ns_model_grafter_render_samples(&raw, &state);
    size_t boxes = 0;
    for (const renderrec::Call& c : renderrec::calls())
        if (c.phase == renderrec::Draw) {
            ++boxes;
            EXPECT_EQ(c.group, "voxelBoxes");
            EXPECT_EQ(c.color, ns_palette_color(1));
        }
    EXPECT_EQ(boxes, ns_sampler_size(sampler));
}

// A cancel that comes between the clusters of one step (the rod's first split sends one cluster
// each way) leaves only vertices that were placed on the rod: a cluster not yet measured gets no
// vertex, rather than one at the volume's corner joined to its parent.
TEST_F(GraftPhantom, aCancelBetweenTheClustersOfAStepLeavesNoVertexOffTheRod)
{
    struct Count {
        int asked = 0, limit = 0;
    };
    NsPrintCapture log;
    for (int limit = 1; limit <= 40; ++limit) {
        Count count{0, limit};
        NsProgress progress;
        ns_progress_construct(
            &progress, [](void* u) { auto* c = static_cast<Count*>(u); return ++c->asked > c->limit; }, nullptr,
            nullptr, nullptr, &count);
        args_.progress = &progress;
        NsModel raw;
        int32_t ran = -1;
        ASSERT_EQ(ns_model_graft(&raw, &args_, &ran), 0u) << limit;
        EXPECT_EQ(ns_model_num_edges(&raw), ns_model_num_vertices(&raw) - 1) << limit;
        for (const auto& v : raw.vertices) {
            EXPECT_NEAR(v->position[1], 12, 1.0) << "cancelled after " << limit << " questions";
            EXPECT_NEAR(v->position[2], 12, 1.0) << "cancelled after " << limit << " questions";
        }
    }
}

// A rod along z through the whole volume: the branches run out at the first and the last slice
// without touching the region's x or y sides, so no vertex is flagged as a contact there, while
// the same rod along x ends in two contacts (theRodIsTracedFromTheSeedToBothEndsOfTheRegion).
TEST(GraftSlices, theFirstAndLastSliceEndNoBranchAsAContact)
{
    ASSERT_EQ(ns_library_init(), 0u);
    NsImage image;
    ns_image_construct(&image);
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 24, 24, 40, 1), 0u);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    std::memset(p, 20, ns_image_pixels_size(&image));
    for (int z = 0; z < 40; ++z)
        for (int y = 10; y <= 14; ++y)
            for (int x = 10; x <= 14; ++x)
                p[z * image.slice_bytes + y * image.row_bytes + x] = 200;
    NsSettings settings;
    ns_settings_init(&settings);
    const NsVector3f one = {1, 1, 1};
    ASSERT_EQ(ns_voxel_info_construct(&settings.voxel_info, &one), 0u);
    settings.neurite.seed = {12, 12, 20, 0};
    NsModel raw, filtered;
    NsGraftArgs args;
    args.filtered = &filtered;
    args.settings = &settings;
    args.image = &image;
    args.roi = {{0, 0, 0, 0}, {23, 23, 39, 0}};
    args.first_threshold = 110;
    args.first_contrast = 90;
    args.update_rate = 0.5f;
    NsPrintCapture log;
    int32_t ran = -1;
    ASSERT_EQ(ns_model_graft(&raw, &args, &ran), 0u);
    EXPECT_EQ(ran, 1);
    float lo = 1e9f, hi = -1e9f;
    int contacts = 0;
    for (const auto& v : raw.vertices) {
        EXPECT_NEAR(v->position[0], 12, 1.0);
        EXPECT_NEAR(v->position[1], 12, 1.0);
        lo = std::min(lo, v->position[2]);
        hi = std::max(hi, v->position[2]);
        contacts += (v->flags & NS_MODEL_VERTEX_FLAG_CONTACT) ? 1 : 0;
    }
    EXPECT_LT(lo, 6.0f);
    EXPECT_GT(hi, 33.0f);
    EXPECT_EQ(contacts, 0);
    ns_image_destruct(&image);
}

// The threshold given by the application (150) holds until the front first splits: traced from
// the end of a rod that starts at x = 30 the front never splits and every vertex keeps it; traced
// from the middle of the whole rod the front splits at once into the two directions, and the
// vertices made after the step that split carry the thresholds measured in their own windows,
// which part the background (20) from the rod (200) in the middle, at 110.
TEST_F(GraftPhantom, theFirstThresholdHoldsUntilTheFrontSplits)
{
    NsPrintCapture log;
    NsImage half;
    ns_image_construct(&half);
    ASSERT_EQ(ns_image_allocate(&half, NS_PIXEL_LUM_U8, 60, 24, 24, 1), 0u);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&half));
    std::memcpy(p, ns_image_pixels(&image_), ns_image_pixels_size(&image_));
    for (int z = 0; z < 24; ++z)
        for (int y = 0; y < 24; ++y)
            std::memset(p + z * half.slice_bytes + y * half.row_bytes, 20, 30);
    args_.image = &half;
    args_.first_threshold = 150;
    int32_t ran = -1;
    ASSERT_EQ(ns_model_graft(&raw_, &args_, &ran), 0u);
    ASSERT_GT(ns_model_num_vertices(&raw_), 10u);
    for (const auto& v : raw_.vertices) {
        EXPECT_GE(v->position[0], 29.0f);
        EXPECT_EQ(v->threshold, 150.0f) << "at x = " << v->position[0];
    }
    ns_image_destruct(&half);

    args_.image = &image_;
    NsModel raw;
    ASSERT_EQ(ns_model_graft(&raw, &args_, &ran), 0u);
    ASSERT_GT(ns_model_num_vertices(&raw), 10u);
    // The seed's steps make one node each until the step that splits: those, the two first nodes
    // of the split among them, lie within 3 of the seed.
    for (const auto& v : raw.vertices) {
        if (std::fabs(v->position[0] - 30) < 3)
            EXPECT_EQ(v->threshold, 150.0f) << "at x = " << v->position[0];
        else
            EXPECT_NEAR(v->threshold, 110.0f, 0.01f) << "at x = " << v->position[0];
    }
}

// With membrane labeling a child's threshold is taken half its window's contrast below the window's
// threshold: the rod's windows part the background (20) from the rod (200) at 110 with a contrast
// of 90, so past the split the vertices carry 110 - 45 = 65 instead of 110. Before the split every
// vertex keeps the first threshold (150).
TEST_F(GraftPhantom, membraneLabelingLowersTheThresholdByHalfTheContrast)
{
    struct Row {
        int32_t labeling;
        float threshold;
    };
    for (const Row row : {Row{0, 110.0f}, Row{1, 65.0f}}) {
        SCOPED_TRACE(testing::Message() << "labeling type " << row.labeling);
        NsPrintCapture log;
        args_.first_threshold = 150;
        args_.labeling_type = row.labeling;
        NsModel raw;
        int32_t ran = -1;
        ASSERT_EQ(ns_model_graft(&raw, &args_, &ran), 0u);
        ASSERT_GT(ns_model_num_vertices(&raw), 10u);
        int pastSplit = 0;
        for (const auto& v : raw.vertices) {
            if (std::fabs(v->position[0] - 30) < 3) {
                EXPECT_EQ(v->threshold, 150.0f) << "at x = " << v->position[0];
                continue;
            }
            ++pastSplit;
            EXPECT_NEAR(v->threshold, row.threshold, 0.01f) << "at x = " << v->position[0];
            EXPECT_NEAR(v->contrast, 90.0f, 0.01f) << "at x = " << v->position[0];
        }
        EXPECT_GT(pastSplit, 10);
    }
}
