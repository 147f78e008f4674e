// Samples turned into model vertices, and tracing runs along a tube.

#include "lib/QvNeuron/ns/src/model/nssampler-model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SamplerModelTest : ::testing::Test {
    NsSampler sampler{};
    NsImage image{};
    NsVoxelInfo info{};
    NsModel model;
    std::string printed;
    NsSamplerTraceSettings settings{false, 2, 0, 30.0, {0, 0, 0}, 1, 2.0f, 8, 1, 150.0f};

    void SetUp() override
    {
        ASSERT_EQ(ns_rayburst_init_tables(), 0u);
        ns_print_set_enabled(true);
        ns_platform_set_print_handler([this](const char* t) { printed += t; });
        ns_sampler_construct(&sampler);
        const NsVector3f one = {1.0f, 1.0f, 1.0f};
        ASSERT_EQ(ns_voxel_info_construct(&info, &one), 0u);
        // A tube of radius 3 along x through (y, z) = (20, 2).
        ns_image_construct(&image);
        ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 60, 41, 5, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
        for (uint64_t z = 0; z < 5; ++z)
            for (uint64_t y = 0; y < 41; ++y)
                for (uint64_t x = 0; x < 60; ++x) {
                    const float d = std::hypot(float(y) - 20.0f, (float(z) - 2.0f) * 2.0f);
                    p[z * 41 * 60 + y * 60 + x] = uint8_t(std::clamp(150.0f + 40.0f * (3.0f - d), 10.0f, 250.0f));
                }
        ASSERT_EQ(ns_sampler_init(&sampler, &info, &image, nullptr, nullptr, nullptr), 0u);
    }
    void TearDown() override
    {
        ns_sampler_destruct(&sampler);
        ns_image_destruct(&image);
        ns_platform_set_print_handler({});
        ns_print_set_enabled(false);
    }
    nssamplertype seed(float x)
    {
        const NsPoint3f at = {x, 20.0f, 2.0f};
        float radius = 0, length = 0;
        int32_t valid = 0;
        EXPECT_EQ(ns_sampler_run(&sampler, &image, &at, &at, 0, &info, 30.0, &settings.jitter, 1, 2.0f, 8, 1, 150.0f, &radius,
                                 &length, &valid),
                  0u);
        EXPECT_EQ(valid, 1);
        return ns_sampler_last(&sampler);
    }
};

} // namespace

TEST_F(SamplerModelTest, traceWalksTheTubeToTheImageBorder)
{
    nssamplertype start = seed(10.0f);
    const NsPoint3f v1 = {10, 20, 2}, v2 = {11, 20, 2};
    const NsBox3s roi = {{0, 0, 0, 0}, {59, 40, 4, 0}};
    int renders = 0;
    ASSERT_EQ(ns_sampler_trace(&sampler, start, &v1, &v2, &model, &image, &roi, &info, &settings, nullptr,
                               [](void* u) { ++*static_cast<int*>(u); }, &renders, nullptr),
              0u);
    EXPECT_FALSE(ns_sampler_is_running(&sampler));
    ASSERT_GT(ns_sampler_size(&sampler), 10u);
    EXPECT_EQ(uint64_t(renders) + 1, ns_sampler_size(&sampler));
    float lastX = 0;
    for (nssamplertype n = ns_sampler_begin(&sampler); n != ns_sampler_end(&sampler); n = n->next) {
        const NsSample* s = ns_sample(n);
        // Near the end of the image the shortest line runs into the border instead of the wall.
        if (s->center.x < 52.0f) {
            EXPECT_NEAR(s->radius, 3.0f, 0.3f) << s->center.x;
            EXPECT_NEAR(s->center.y, 20.0f, 0.5f) << s->center.x;
            if (n != ns_sampler_begin(&sampler)) { // each step about half the radius
                EXPECT_GT(s->center.x, lastX + 1.0f);
                EXPECT_LT(s->center.x, lastX + 2.5f);
            }
        }
        lastX = std::max(lastX, s->center.x);
    }
    EXPECT_LT(lastX, 60.0f);
    EXPECT_GT(lastX, 55.0f);
}

TEST_F(SamplerModelTest, traceStopsAtTheRegionBorderAndDropsTheSampleOutside)
{
    nssamplertype start = seed(10.0f);
    const NsPoint3f v1 = {10, 20, 2}, v2 = {11, 20, 2};
    const NsBox3s roi = {{0, 0, 0, 0}, {30, 40, 4, 0}};
    ASSERT_EQ(ns_sampler_trace(&sampler, start, &v1, &v2, &model, &image, &roi, &info, &settings, nullptr, nullptr, nullptr,
                               nullptr),
              0u);
    const NsSample* last = ns_sample(ns_sampler_last(&sampler));
    EXPECT_LE(last->center.x, 30.5f);
    EXPECT_GT(last->center.x, 26.0f);
}

TEST_F(SamplerModelTest, traceFromInsideTheModelMakesNothing)
{
    nssamplertype start = seed(10.0f);
    NsModelVertex* v = ns_model_new_vertex(&model);
    v->position[0] = 10;
    v->position[1] = 20;
    v->position[2] = 2;
    v->radius = 2;
    const NsPoint3f v1 = {10, 20, 2}, v2 = {11, 20, 2};
    const NsBox3s roi = {{0, 0, 0, 0}, {59, 40, 4, 0}};
    ASSERT_EQ(ns_sampler_trace(&sampler, start, &v1, &v2, &model, &image, &roi, &info, &settings, nullptr, nullptr, nullptr,
                               nullptr),
              0u);
    EXPECT_EQ(ns_sampler_size(&sampler), 1u);
    EXPECT_FALSE(ns_sampler_is_running(&sampler));
}

TEST_F(SamplerModelTest, samplesBecomeAChainOfVerticesWithOneOrigin)
{
    seed(10.0f);
    seed(14.0f);
    seed(18.0f);
    ns_sample(ns_sampler_last(&sampler))->radius = 5.0f;
    ASSERT_EQ(ns_sampler_to_model(&sampler, &model), 0u);
    ASSERT_EQ(ns_model_num_vertices(&model), 3u);
    EXPECT_EQ(ns_model_num_edges(&model), 2u);
    ASSERT_EQ(model.origins.size(), 1u);
    EXPECT_EQ(model.origins.front()->radius, 5.0f);
    const NsModelVertex* first = model.vertices.front().get();
    EXPECT_NEAR(first->position[0], 10.0f, 0.5f);
    EXPECT_EQ(first->threshold, 150.0f);
    EXPECT_TRUE(first->flags & NS_MODEL_VERTEX_FLAG_EDITED);
}

// A ring-shaped neurite: the trace walks round it and back onto its first samples. The loop is
// too big to erase, so the sampler keeps it and says so until its samples go.
TEST_F(SamplerModelTest, traceRoundARingFindsTheLoopAndKeepsIt)
{
    NsImage ring{};
    ns_image_construct(&ring);
    ASSERT_EQ(ns_image_allocate(&ring, NS_PIXEL_LUM_U8, 80, 80, 5, 1), 0u);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&ring));
    // A tube of radius 3 bent into a circle of radius 18 about (40, 40) in the plane z = 2.
    for (uint64_t z = 0; z < 5; ++z)
        for (uint64_t y = 0; y < 80; ++y)
            for (uint64_t x = 0; x < 80; ++x) {
                const float d = std::hypot(std::hypot(float(x) - 40.0f, float(y) - 40.0f) - 18.0f, (float(z) - 2.0f) * 2.0f);
                p[(z * 80 + y) * 80 + x] = uint8_t(std::clamp(150.0f + 40.0f * (3.0f - d), 10.0f, 250.0f));
            }
    ASSERT_EQ(ns_sampler_init(&sampler, &info, &ring, nullptr, nullptr, nullptr), 0u);
    const NsPoint3f at = {58, 40, 2};
    float radius = 0, length = 0;
    int32_t valid = 0;
    ASSERT_EQ(ns_sampler_run(&sampler, &ring, &at, &at, 0, &info, 30.0, &settings.jitter, 1, 2.0f, 8, 1, 150.0f, &radius,
                             &length, &valid),
              0u);
    ASSERT_EQ(valid, 1);
    const NsPoint3f v1 = {58, 40, 2}, v2 = {58, 41, 2};
    const NsBox3s roi = {{0, 0, 0, 0}, {79, 79, 4, 0}};
    EXPECT_FALSE(ns_sampler_found_loop(&sampler));
    ASSERT_EQ(ns_sampler_trace(&sampler, ns_sampler_last(&sampler), &v1, &v2, &model, &ring, &roi, &info, &settings,
                               nullptr, nullptr, nullptr, nullptr),
              0u);
    EXPECT_NE(printed.find("FOUND LOOP"), std::string::npos) << printed;
    EXPECT_NE(printed.find("LOOP TOO BIG"), std::string::npos);
    EXPECT_TRUE(ns_sampler_found_loop(&sampler));
    // Round the ring: every sample on it, about 2 pi 18 / 1.5 of them.
    EXPECT_GT(ns_sampler_size(&sampler), 40u);
    for (nssamplertype n = ns_sampler_begin(&sampler); n != ns_sampler_end(&sampler); n = n->next) {
        const NsSample* s = ns_sample(n);
        EXPECT_NEAR(std::hypot(s->center.x - 40.0f, s->center.y - 40.0f), 18.0f, 1.0f);
    }
    // Clearing the measurements clears the loop.
    ns_sampler_clear(&sampler);
    EXPECT_FALSE(ns_sampler_found_loop(&sampler));
    ns_image_destruct(&ring);
}



// A walk round a ring no wider than four tube radii comes back to its first samples: the loop
// it made is erased, leaving the samples up to the one it came back to, all on the start.
TEST_F(SamplerModelTest, traceRoundASmallRingErasesTheLoop)
{
    for (const float R : {3.5f, 4.0f}) {
        SCOPED_TRACE(R);
        ns_sampler_clear(&sampler);
        NsImage ring{};
        ns_image_construct(&ring);
        ASSERT_EQ(ns_image_allocate(&ring, NS_PIXEL_LUM_U8, 40, 40, 5, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&ring));
        // A tube of radius 2 bent into a circle of radius R about (20, 20) in the plane z = 2.
        for (uint64_t z = 0; z < 5; ++z)
            for (uint64_t y = 0; y < 40; ++y)
                for (uint64_t x = 0; x < 40; ++x) {
                    const float d = std::hypot(std::hypot(float(x) - 20.0f, float(y) - 20.0f) - R, (float(z) - 2.0f) * 2.0f);
                    p[(z * 40 + y) * 40 + x] = uint8_t(std::clamp(150.0f + 40.0f * (2.0f - d), 10.0f, 250.0f));
                }
        ASSERT_EQ(ns_sampler_init(&sampler, &info, &ring, nullptr, nullptr, nullptr), 0u);
        const NsPoint3f at = {20 + R, 20, 2};
        float radius = 0, length = 0;
        int32_t valid = 0;
        ASSERT_EQ(ns_sampler_run(&sampler, &ring, &at, &at, 0, &info, 30.0, &settings.jitter, 1, 2.0f, 8, 1, 150.0f, &radius,
                                 &length, &valid),
                  0u);
        ASSERT_EQ(valid, 1);
        const NsPoint3f v1 = {20 + R, 20, 2}, v2 = {20 + R, 21, 2};
        const NsBox3s roi = {{0, 0, 0, 0}, {39, 39, 4, 0}};
        printed.clear();
        ASSERT_EQ(ns_sampler_trace(&sampler, ns_sampler_last(&sampler), &v1, &v2, &model, &ring, &roi, &info, &settings,
                                   nullptr, nullptr, nullptr, nullptr),
                  0u);
        EXPECT_NE(printed.find("FOUND LOOP"), std::string::npos) << printed;
        EXPECT_NE(printed.find("ERASING LOOP"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("LOOP TOO BIG"), std::string::npos) << printed;
        EXPECT_FALSE(ns_sampler_found_loop(&sampler));
        EXPECT_FALSE(ns_sampler_is_running(&sampler));
        // The loop's sample is older than the five newest of a walk of about 2 pi R / 1.1 steps.
        ASSERT_GE(ns_sampler_size(&sampler), 1u);
        EXPECT_LT(ns_sampler_size(&sampler), 6u);
        for (nssamplertype n = ns_sampler_begin(&sampler); n != ns_sampler_end(&sampler); n = n->next) {
            const NsSample* s = ns_sample(n);
            EXPECT_LE(std::hypot(s->center.x - at.x, s->center.y - at.y), 2.0f);
        }
        ns_sampler_clear(&sampler);
        ns_image_destruct(&ring);
    }
}

// A brighter blob within reach of the jitter pulls a sample ten voxels off the tube: that is a
// jump, and the far sample is dropped.
TEST_F(SamplerModelTest, traceThatJumpsDropsTheFarSample)
{
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    // The tube of radius 2 along y = 20, and a ball of radius 6 about (34, 31, 2).
    for (uint64_t z = 0; z < 5; ++z)
        for (uint64_t y = 0; y < 41; ++y)
            for (uint64_t x = 0; x < 60; ++x) {
                const float tube = std::hypot(float(y) - 20.0f, (float(z) - 2.0f) * 2.0f);
                const float ball = std::hypot(std::hypot(float(x) - 34.0f, float(y) - 31.0f), (float(z) - 2.0f) * 0.5f);
                const float v = std::max(150.0f + 40.0f * (2.0f - tube), 150.0f + 40.0f * (6.0f - ball));
                p[z * 41 * 60 + y * 60 + x] = uint8_t(std::clamp(v, 10.0f, 250.0f));
            }
    nssamplertype start = seed(10.0f);
    settings.jitter = {0, 11, 0};
    const NsPoint3f v1 = {10, 20, 2}, v2 = {11, 20, 2};
    const NsBox3s roi = {{0, 0, 0, 0}, {59, 40, 4, 0}};
    printed.clear();
    ASSERT_EQ(ns_sampler_trace(&sampler, start, &v1, &v2, &model, &image, &roi, &info, &settings, nullptr, nullptr, nullptr,
                               nullptr),
              0u);
    EXPECT_NE(printed.find("Sampler run hit a jump. Aborting."), std::string::npos) << printed;
    EXPECT_FALSE(ns_sampler_is_running(&sampler));
    ASSERT_GT(ns_sampler_size(&sampler), 10u);
    float lastX = 0;
    for (nssamplertype n = ns_sampler_begin(&sampler); n != ns_sampler_end(&sampler); n = n->next) {
        const NsSample* s = ns_sample(n);
        EXPECT_NEAR(s->center.y, 20.0f, 0.5f) << s->center.x;
        EXPECT_NEAR(s->radius, 2.0f, 0.3f) << s->center.x;
        lastX = std::max(lastX, s->center.x);
    }
    // The walk ends where the jitter first reaches into the ball, before its left edge.
    EXPECT_LT(lastX, 34.0f - 4.0f);
}

// A step whose point rounds to the voxel just past the image's last column or row (within half a
// voxel of its far edge) makes no sample, as a step past the edge makes none: the walk neither
// looks for the neurite's depth in a column outside the volume nor ends with an error.
TEST_F(SamplerModelTest, traceEndsWithoutErrorHalfAVoxelBeforeTheFarEdge)
{
    struct Case {
        const char* name;
        NsPoint3f from, heading;
    };
    // A previous sample of radius 3 makes the first step along the heading 1.5 voxels long: it
    // ends 0.3 voxels short of the edge (60 in x, 41 in y), nearest to the voxel beyond it.
    const Case cases[] = {
        {"last column", {58.2f, 20.0f, 2.0f}, {1.0f, 0.0f, 0.0f}},
        {"last row", {30.0f, 39.2f, 2.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ns_sampler_clear(&sampler);
        nssamplertype from = nullptr;
        ASSERT_EQ(ns_sampler_add(&sampler, &from), 0u);
        ns_sample(from)->center = c.from;
        ns_sample(from)->radius = 3.0f;
        const NsPoint3f v2 = {c.from.x + c.heading.x, c.from.y + c.heading.y, c.from.z};
        const NsBox3s roi = {{0, 0, 0, 0}, {59, 40, 4, 0}};
        EXPECT_EQ(ns_sampler_trace(&sampler, from, &c.from, &v2, &model, &image, &roi, &info, &settings, nullptr, nullptr,
                                   nullptr, nullptr),
                  0u);
        EXPECT_FALSE(ns_sampler_is_running(&sampler));
        for (nssamplertype n = ns_sampler_begin(&sampler); n != ns_sampler_end(&sampler); n = n->next) {
            EXPECT_LT(ns_sample(n)->center.x, 59.5f);
            EXPECT_LT(ns_sample(n)->center.y, 40.5f);
        }
    }
}
