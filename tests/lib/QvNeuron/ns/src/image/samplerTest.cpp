// The sampler's list, editing, selection, table and drawing, and samples measured on a tube.

#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

int samplerSpheres = 0;
void samplerCountSphere(NsRenderState*, const NsVector4f*, float) { ++samplerSpheres; }

std::vector<uint64_t> samplerIds(const NsSampler& s)
{
    std::vector<uint64_t> ids;
    for (nssamplertype n = ns_sampler_begin(&s); n != ns_sampler_end(&s); n = n->next)
        ids.push_back(ns_sample(n)->id);
    return ids;
}

nssamplertype samplerPlace(NsSampler* s, float x, float y, float z, float r)
{
    nssamplertype node = nullptr;
    EXPECT_EQ(ns_sampler_add(s, &node), 0u);
    ns_sample(node)->center = {x, y, z};
    ns_sample(node)->radius = r;
    return node;
}

struct SamplerTest : NsLibraryTest {
    NsSampler sampler{};
    NsImage image{};
    NsVoxelInfo info{};
    void SetUp() override
    {
        NsLibraryTest::SetUp();
        ASSERT_EQ(ns_rayburst_init_tables(), 0u);
        ns_sampler_construct(&sampler);
        const NsVector3f one = {1.0f, 1.0f, 1.0f};
        ASSERT_EQ(ns_voxel_info_construct(&info, &one), 0u);
    }
    void TearDown() override
    {
        ns_sampler_destruct(&sampler);
        ns_image_destruct(&image);
        NsLibraryTest::TearDown();
    }
    // A tube of radius 3 along x through (y, z) = (20, 2), falling off linearly outside.
    void makeTube()
    {
        make(&image, NS_PIXEL_LUM_U8, 60, 41, 5);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
        for (uint64_t z = 0; z < 5; ++z)
            for (uint64_t y = 0; y < 41; ++y)
                for (uint64_t x = 0; x < 60; ++x) {
                    const float d = std::fabs(float(y) - 20.0f);
                    p[z * image.slice_bytes + y * image.row_bytes + x] = uint8_t(std::clamp(150.0f + 40.0f * (3.0f - d), 10.0f, 250.0f));
                }
        ASSERT_EQ(ns_sampler_init(&sampler, &info, &image, nullptr, nullptr, nullptr), 0u);
    }
};

} // namespace

TEST_F(SamplerTest, removalRenumbers)
{
    samplerPlace(&sampler, 0, 0, 0, 1);
    nssamplertype second = samplerPlace(&sampler, 5, 0, 0, 1);
    samplerPlace(&sampler, 10, 0, 0, 1);
    EXPECT_EQ(samplerIds(sampler), (std::vector<uint64_t>{1, 2, 3}));
    ns_sampler_remove(&sampler, second);
    EXPECT_EQ(samplerIds(sampler), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(ns_sample(ns_sampler_last(&sampler))->center.x, 10.0f);
    ns_sampler_remove(&sampler, nullptr);
    ns_sample(ns_sampler_begin(&sampler))->is_selected = 1;
    ns_sampler_remove_selected(&sampler);
    EXPECT_EQ(samplerIds(sampler), (std::vector<uint64_t>{1}));
    ns_sampler_clear(&sampler);
    EXPECT_EQ(ns_sampler_size(&sampler), 0u);
    EXPECT_EQ(ns_sample_get_radius(nullptr), 0.0f);
}

TEST_F(SamplerTest, boxSelectionToggles)
{
    nssamplertype a = samplerPlace(&sampler, 0, 0, 0, 1);
    nssamplertype b = samplerPlace(&sampler, 4, 0, 0, 1);
    nssamplertype far = samplerPlace(&sampler, 50, 0, 0, 1);
    NsAABBox3d box;
    ns_aabbox3d_set(&box, -2, 2, 2, 8, 4, 4);
    ASSERT_EQ(ns_sampler_select_by_aabbox(&sampler, &box), 0u);
    EXPECT_TRUE(ns_sample(a)->is_selected && ns_sample(b)->is_selected);
    EXPECT_FALSE(ns_sample(far)->is_selected);
    ASSERT_EQ(ns_sampler_select_by_aabbox(&sampler, &box), 0u);
    EXPECT_FALSE(ns_sample(a)->is_selected || ns_sample(b)->is_selected);
    ns_sample(a)->is_selected = 1;
    ASSERT_EQ(ns_sampler_select_by_aabbox(&sampler, &box), 0u);
    EXPECT_FALSE(ns_sample(a)->is_selected || ns_sample(b)->is_selected);
}

TEST_F(SamplerTest, probeAngleWrapsAndStepsStayOnTheSegment)
{
    nssamplertype n = samplerPlace(&sampler, 0, 0, 0, 1);
    NsSample* s = ns_sample(n);
    s->segment1 = {0, 0, 0};
    s->segment2 = {8, 0, 0};
    s->direction = {1, 0, 0};
    s->length = 8;
    s->num_probe_steps = 4;
    s->probe_step = 2;
    s->probe_angle = 357;
    ns_sample_increase_probe_angle(n);
    EXPECT_FLOAT_EQ(s->probe_angle, 2.0f);
    ns_sample_decrease_probe_angle(n);
    EXPECT_FLOAT_EQ(s->probe_angle, 357.0f);
    for (int i = 0; i < 5; ++i)
        ns_sample_next_probe_step(n);
    EXPECT_EQ(s->probe_step, 4u);
    NsPoint3f probe;
    ns_sample_get_probe(n, &probe);
    EXPECT_FLOAT_EQ(probe.x, 8.0f);
    for (int i = 0; i < 6; ++i)
        ns_sample_prev_probe_step(n);
    EXPECT_EQ(s->probe_step, 0u);
}

TEST_F(SamplerTest, scaledRadiusMovesTheWalls)
{
    nssamplertype n = samplerPlace(&sampler, 0, 0, 0, 4);
    ns_sample(n)->wall1 = {0, -4, 0};
    ns_sample(n)->wall2 = {0, 4, 0};
    ns_sample_scale_radius(n, 50, 3);
    EXPECT_FLOAT_EQ(ns_sample_get_radius(n), 3.0f);
    EXPECT_FLOAT_EQ(ns_sample(n)->wall1.y, -3.0f);
    EXPECT_FLOAT_EQ(ns_sample(n)->wall2.y, 3.0f);
}

TEST_F(SamplerTest, tableRowsAndEmptyTable)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("table.txt").toStdString();
    ASSERT_EQ(ns_sampler_write_table(&sampler, path.c_str()), 0u);
    std::stringstream empty;
    empty << std::ifstream(path).rdbuf();
    EXPECT_EQ(empty.str(), "    ID\t     WIDTH\t         X\t         Y\t         Z\t    LENGTH\n");
    nssamplertype n = samplerPlace(&sampler, 10, 20, 3, 1.5f);
    ns_sample(n)->length = 4;
    ASSERT_EQ(ns_sampler_write_table(&sampler, path.c_str()), 0u);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), empty.str() + "     1\t  3.000000\t 10.000000\t 20.000000\t  3.000000\t  4.000000\n");
    EXPECT_TRUE(ns_error_is_failure(ns_sampler_write_table(&sampler, (path + "/no").c_str())));
    // A device that takes no byte (a full disk): the rows wait in the stream's buffer and fail
    // only when the file is closed, and the table is not saved.
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        EXPECT_TRUE(ns_error_is_failure(ns_sampler_write_table(&sampler, "/dev/full")));
    }
}

TEST_F(SamplerTest, lastSampleDrawnOnlyWhenThereIsOne)
{
    NsRenderState state;
    ns_render_state_init(&state);
    state.callbacks.spheres.draw = samplerCountSphere;
    samplerSpheres = 0;
    ns_sampler_render_last(&sampler, &state);
    EXPECT_EQ(samplerSpheres, 0);
    samplerPlace(&sampler, 1, 2, 3, 1);
    ns_sampler_render_last(&sampler, &state);
    EXPECT_EQ(samplerSpheres, 1);
    EXPECT_EQ(state.kind, NS_RENDER_KIND_SPHERES);
    EXPECT_EQ(ns_render_state_get_color(&state), ns_palette_color(4));
}

TEST_F(SamplerTest, sampleOnATubeHasItsRadiusAndCentre)
{
    makeTube();
    const NsPoint3f at = {30.0f, 21.0f, 2.0f};
    const NsSamplerJitter jitter = {1, 1, 0};
    float radius = 0, length = -1;
    int32_t valid = 0;
    ASSERT_EQ(ns_sampler_run(&sampler, &image, &at, &at, 0, &info, 30.0, &jitter, 1, 2.0f, 8, 0, 0.0f, &radius, &length, &valid),
              0u);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(length, 0.0f);
    ASSERT_EQ(ns_sampler_size(&sampler), 1u);
    const NsSample* s = ns_sample(ns_sampler_last(&sampler));
    // The two-class threshold of the box lies between tube and background.
    EXPECT_GT(s->threshold, 60.0f);
    EXPECT_LT(s->threshold, 220.0f);
    EXPECT_NEAR(s->center.y, 20.0f, 0.1f);
    EXPECT_GT(radius, 2.0f);
    EXPECT_LT(radius, 5.0f);
    EXPECT_EQ(radius, s->radius);
    EXPECT_LE(s->box_c1.y, 20);
    EXPECT_GE(s->box_c2.y, 20);
}

TEST_F(SamplerTest, fixedThresholdAndDarkPoints)
{
    makeTube();
    const NsSamplerJitter none = {0, 0, 0};
    float radius = 0, length = 0;
    int32_t valid = 0;
    const NsPoint3f at = {30.0f, 20.0f, 2.0f};
    ASSERT_EQ(ns_sampler_run(&sampler, &image, &at, &at, 0, &info, 30.0, &none, 1, 2.0f, 8, 1, 150.0f, &radius, &length, &valid),
              0u);
    ASSERT_EQ(valid, 1);
    const NsSample* s = ns_sample(ns_sampler_last(&sampler));
    EXPECT_EQ(s->threshold, 150.0f);
    EXPECT_EQ(s->contrast, 150.0f);
    // The shortest line is judged by its last samples, on voxel faces: within a fraction of a
    // voxel of the wall.
    EXPECT_NEAR(radius, 3.0f, 0.2f);

    const NsPoint3f dark = {30.0f, 2.0f, 2.0f};
    ASSERT_EQ(ns_sampler_run(&sampler, &image, &dark, &dark, 0, &info, 30.0, &none, 1, 2.0f, 8, 0, 0.0f, &radius, &length, &valid),
              0u);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(ns_sampler_size(&sampler), 1u);
    EXPECT_NE(printed.find("Invalid sample.\n"), std::string::npos);
}

TEST_F(SamplerTest, probeAcrossTheSegmentAndDegenerateSegments)
{
    makeTube();
    const NsSamplerJitter none = {0, 0, 0};
    float radius = 0, length = 0;
    int32_t valid = 0;
    const NsPoint3f v1 = {26.0f, 20.0f, 2.0f}, v2 = {34.0f, 20.0f, 2.0f};
    ASSERT_EQ(ns_sampler_run(&sampler, &image, &v1, &v2, 4, &info, 30.0, &none, 1, 2.0f, 8, 1, 150.0f, &radius, &length, &valid),
              0u);
    ASSERT_EQ(valid, 1);
    const NsSample* s = ns_sample(ns_sampler_last(&sampler));
    EXPECT_EQ(s->probe_step, 2u);
    EXPECT_FLOAT_EQ(s->probe.x, 30.0f);
    EXPECT_FLOAT_EQ(length, 8.0f);
    EXPECT_NEAR(radius, 3.0f, 0.05f);

    printed.clear();
    const NsPoint3f w1 = {30.0f, 20.0f, 1.0f}, w2 = {30.0f, 20.0f, 3.0f};
    ASSERT_EQ(ns_sampler_run(&sampler, &image, &w1, &w2, 4, &info, 30.0, &none, 1, 2.0f, 8, 1, 150.0f, &radius, &length, &valid),
              0u);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(printed, "Invalid sample.\nZero vector in X,Y. Can not rotate vector around z. Aborting\n");
    EXPECT_EQ(ns_sampler_size(&sampler), 1u);
}

// The table is written while a trace may be adding samples: it waits for the sampler's lock.
TEST_F(SamplerTest, tableWaitsForTheSamplersLock)
{
    samplerPlace(&sampler, 1, 2, 3, 1);
    QTemporaryDir dir;
    const std::string path = dir.filePath("locked.txt").toStdString();
    ns_sampler_lock(&sampler);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        ns_sampler_write_table(&sampler, path.c_str());
        done = true;
    });
    // The writer cannot finish while the lock is held; one more sample goes in meanwhile.
    nssamplertype late = nullptr;
    {
        auto* s = static_cast<NsSample*>(std::calloc(1, sizeof(NsSample)));
        for (NsImage& image : s->images)
            ns_image_construct(&image);
        ns_byte_array_construct(&s->distances, 0);
        ns_byte_array_construct(&s->normals, 0);
        s->owner = &sampler;
        s->id = 2;
        ns_list_insert(&sampler.samples, ns_list_end(&sampler.samples), s, &late);
    }
    EXPECT_FALSE(done.load());
    ns_sampler_unlock(&sampler);
    writer.join();
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_NE(text.str().find("\n     2\t"), std::string::npos);
}

// Sampling in one plane: a stack whose tube is thin in slice 1 and thick in slice 3 gives each
// plane its own radius, the centre in that plane; the jitter across the plane is not used.
TEST_F(SamplerTest, samplingInAPlaneMeasuresThatSlice)
{
    make(&image, NS_PIXEL_LUM_U8, 60, 41, 5);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    for (uint64_t z = 0; z < 5; ++z) {
        const float half = z == 1 ? 2.0f : z == 3 ? 5.0f : 3.0f;
        for (uint64_t y = 0; y < 41; ++y)
            for (uint64_t x = 0; x < 60; ++x)
                p[z * image.slice_bytes + y * image.row_bytes + x] =
                    uint8_t(std::fabs(float(y) - 20.0f) <= half ? 200 : 10);
    }
    ASSERT_EQ(ns_sampler_init(&sampler, &info, &image, nullptr, nullptr, nullptr), 0u);
    const NsPoint2f a = {20.0f, 20.0f}, b = {40.0f, 20.0f};
    float radius[2] = {}, length = 0;
    for (int i = 0; i < 2; ++i) {
        int32_t valid = 0;
        const float z = i == 0 ? 1.0f : 3.0f;
        ASSERT_EQ(ns_sampler_run_2d(&sampler, &image, &a, &b, z, 20, &info, 30.0, 1, 1, 8, 0, 2.0f, 0.0f, &radius[i],
                                    &length, &valid),
                  0u);
        ASSERT_EQ(valid, 1) << z;
        const NsSample* s = ns_sample(ns_sampler_last(&sampler));
        EXPECT_FLOAT_EQ(s->center.z, z);
        EXPECT_NEAR(s->center.y, 20.0f, 0.6f);
        EXPECT_FLOAT_EQ(length, 20.0f);
        // The same as a run between the two points in that plane with a 2-D window and no jitter in z.
        const NsPoint3f a3 = {a.x, a.y, z}, b3 = {b.x, b.y, z};
        const NsSamplerJitter jitter = {1, 1, 0};
        float again = 0, againLength = 0;
        ASSERT_EQ(ns_sampler_run(&sampler, &image, &a3, &b3, 20, &info, 30.0, &jitter, 1, 2.0f, 8, 0, 0.0f, &again,
                                 &againLength, &valid),
                  0u);
        EXPECT_FLOAT_EQ(again, radius[i]);
    }
    EXPECT_GT(radius[0], 1.5f);
    EXPECT_LT(radius[0], 3.5f);
    EXPECT_GT(radius[1], radius[0] + 2.0f);
}
