// The z-spread divisor on a phantom rod that is thicker in z than in y.

#include "lib/QvNeuron/ns/src/model/nsmodel-zspread.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Background 20; a rod (200) along x, 5 voxels wide in y (10..14) and 13 deep in z (6..18).
class ZSpreadRod : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ns_image_construct(&image_);
        ASSERT_EQ(ns_image_allocate(&image_, NS_PIXEL_LUM_U8, 40, 24, 24, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image_));
        std::memset(p, 20, ns_image_pixels_size(&image_));
        for (int z = 6; z <= 18; ++z)
            for (int y = 10; y <= 14; ++y)
                for (int x = 0; x < 40; ++x)
                    p[z * image_.slice_bytes + y * image_.row_bytes + x] = 200;
        ns_settings_init(&settings_);
        const NsVector3f one = {1, 1, 1};
        ASSERT_EQ(ns_voxel_info_construct(&settings_.voxel_info, &one), 0u);
        settings_.threshold.use_fixed = 1;
        settings_.threshold.fixed_value = 110;
    }
    void TearDown() override { ns_image_destruct(&image_); }
    NsModelVertex* at(NsModel* m, float x, float y, float z)
    {
        NsModelVertex* v = ns_model_new_vertex(m);
        v->position[0] = x;
        v->position[1] = y;
        v->position[2] = z;
        v->radius = 2.5f;
        return v;
    }
    NsImage image_;
    NsSettings settings_;
};

} // namespace

TEST_F(ZSpreadRod, edgesAcrossZMeasureTheDepthAndEdgesAlongZGiveOne)
{
    NsModel m;
    NsModelVertex* prev = at(&m, 5, 12, 12);
    for (int x = 10; x <= 35; x += 5) {
        NsModelVertex* v = at(&m, float(x), 12, 12);
        ASSERT_EQ(ns_model_vertex_add_edge(v, prev, nullptr, nullptr), 0u);
        prev = v;
    }
    NsPrintCapture log;
    float divisor = 0;
    ASSERT_EQ(ns_model_compute_z_spread_divisor(&m, &settings_, &image_, nullptr, false, 7, &divisor, nullptr, 3), 0u);
    // Half the depth (13 voxels) over the radius (half the width, 5 voxels): about 2.6.
    EXPECT_GT(divisor, 2.2f);
    EXPECT_LT(divisor, 3.0f);
    for (const auto& v : m.vertices)
        EXPECT_FLOAT_EQ(v->z_spread_divisor, divisor);
    EXPECT_NE(log.text.find("The z-spread-divisor is"), std::string::npos);

    NsModel upright;
    NsModelVertex* a = at(&upright, 20, 12, 8);
    NsModelVertex* b = at(&upright, 20, 12, 16);
    ASSERT_EQ(ns_model_vertex_add_edge(a, b, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_compute_z_spread_divisor(&upright, &settings_, &image_, nullptr, false, 7, &divisor, nullptr, 3), 0u);
    EXPECT_EQ(divisor, 1.0f);
    EXPECT_EQ(a->z_spread_divisor, 1.0f);

    NsModel empty;
    divisor = 0;
    ASSERT_EQ(ns_model_compute_z_spread_divisor(&empty, &settings_, &image_, nullptr, false, 7, &divisor, nullptr, 3), 0u);
    EXPECT_EQ(divisor, 1.0f);
}

// Vertices of the same rod in other shapes: a lone vertex counts as lying across z; one without
// a radius gets 1 rather than an infinite value that would become the model's divisor; values
// above the average and below half of it never enter the final mean, and with none between the
// divisor stays 1.
TEST_F(ZSpreadRod, loneVerticesVerticesWithoutRadiusAndValuesOutsideTheBand)
{
    // The value of a vertex across z on this rod, from the chain above.
    NsModel chain;
    NsModelVertex* prev = at(&chain, 10, 12, 12);
    for (int x = 15; x <= 30; x += 5) {
        NsModelVertex* v = at(&chain, float(x), 12, 12);
        ASSERT_EQ(ns_model_vertex_add_edge(v, prev, nullptr, nullptr), 0u);
        prev = v;
    }
    float across = 0;
    ASSERT_EQ(ns_model_compute_z_spread_divisor(&chain, &settings_, &image_, nullptr, false, 7, &across, nullptr, 3), 0u);
    ASSERT_GT(across, 2.2f);

    {
        NsModel lone;
        NsModelVertex* v = at(&lone, 20, 12, 12);
        float divisor = 0;
        ASSERT_EQ(ns_model_compute_z_spread_divisor(&lone, &settings_, &image_, nullptr, false, 7, &divisor, nullptr, 3), 0u);
        EXPECT_FLOAT_EQ(v->z_spread_divisor, across);
        EXPECT_FLOAT_EQ(divisor, across);
    }
    {
        // Four vertices across z and one upright edge (two vertices of value 1): the average lies
        // between 1 and the across value, and no vertex between half of it and it.
        NsModel mixed;
        NsModelVertex* p = at(&mixed, 10, 12, 12);
        for (int x = 15; x <= 25; x += 5) {
            NsModelVertex* v = at(&mixed, float(x), 12, 12);
            ASSERT_EQ(ns_model_vertex_add_edge(v, p, nullptr, nullptr), 0u);
            p = v;
        }
        NsModelVertex* a = at(&mixed, 33, 12, 8);
        NsModelVertex* b = at(&mixed, 33, 12, 16);
        ASSERT_EQ(ns_model_vertex_add_edge(a, b, nullptr, nullptr), 0u);
        NsPrintCapture log;
        float divisor = 0;
        ASSERT_EQ(ns_model_compute_z_spread_divisor(&mixed, &settings_, &image_, nullptr, false, 7, &divisor, nullptr, 3), 0u);
        EXPECT_EQ(a->z_spread_divisor, 1.0f);
        EXPECT_EQ(b->z_spread_divisor, 1.0f);
        EXPECT_EQ(divisor, 1.0f);
        EXPECT_NE(log.text.find("(count=6)"), std::string::npos) << log.text;
        EXPECT_EQ(log.text.find("The z-spread-divisor is"), std::string::npos) << log.text;
    }
    {
        NsModel thin;
        NsModelVertex* p = at(&thin, 10, 12, 12);
        NsModelVertex* q = at(&thin, 15, 12, 12);
        ASSERT_EQ(ns_model_vertex_add_edge(q, p, nullptr, nullptr), 0u);
        q->radius = 0;
        float divisor = 0;
        ASSERT_EQ(ns_model_compute_z_spread_divisor(&thin, &settings_, &image_, nullptr, false, 7, &divisor, nullptr, 3), 0u);
        EXPECT_EQ(q->z_spread_divisor, 1.0f);
        EXPECT_TRUE(std::isfinite(divisor));
        EXPECT_LE(divisor, across);
    }
}
