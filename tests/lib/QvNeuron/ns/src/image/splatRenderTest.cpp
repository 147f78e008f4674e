// Splat drawing without a context: the draw order, the sprite's texture and corners, colours
// and the hooks' calls.

#include "lib/QvNeuron/ns/src/image/nssplats-render.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int32_t> splatDrawnZ;
float splatModelview[16];
void splatHookModelview(float m[16]) { std::memcpy(m, splatModelview, sizeof splatModelview); }
void splatHookPoint(const int8_t*, const float* c, const NsPoint3f* at)
{
    splatDrawnZ.push_back(int32_t(at->z));
    EXPECT_GE(c[3], 0.0f);
}

} // namespace

TEST(NsSplatRender, drawOrderFollowsTheViewingAxis)
{
    bool reverse = false;
    const float front[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(ns_splats_draw_order(front, &reverse), 0);
    EXPECT_FALSE(reverse);
    const float side[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(ns_splats_draw_order(side, &reverse), 2);
    EXPECT_TRUE(reverse);
    const float tie[16] = {0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1};
    EXPECT_EQ(ns_splats_draw_order(tie, &reverse), 0);
}

TEST(NsSplatRender, spriteTextureAndCorners)
{
    uint8_t t[16 * 16 * 4];
    ns_sprite_texture_texels(t);
    EXPECT_EQ(t[(8 * 16 + 8) * 4 + 3], 255);
    EXPECT_EQ(t[(8 * 16 + 4) * 4 + 3], 127);
    EXPECT_EQ(t[(8 * 16 + 0) * 4 + 3], 1);
    EXPECT_EQ(t[(0 * 16 + 0) * 4 + 3], 0);
    EXPECT_EQ(t[0], 255);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    NsVector3f a, b;
    ns_sprite_corner_vectors(m, 1.5f, &a, &b);
    EXPECT_FLOAT_EQ(a.x, 1.5f);
    EXPECT_FLOAT_EQ(a.y, -1.5f);
    EXPECT_FLOAT_EQ(b.y, 1.5f);
}

using NsSplatRenderSet = NsLibraryTest;

TEST_F(NsSplatRenderSet, pointsBackToFrontWithTheCurrentSliceInverted)
{
    NsImage volume;
    make(&volume, NS_PIXEL_LUM_U8, 3, 3, 5);
    std::memset(ns_image_pixels(&volume), 0, 45);
    for (int z = 0; z < 5; ++z)
        static_cast<uint8_t*>(ns_image_pixels(&volume))[z * 9 + 4] = 200;
    NsSplats splats;
    ns_splats_construct(&splats);
    const NsBox3s box = {{0, 0, 0, 0}, {2, 2, 4, 0}};
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 100.0), 0u);
    ASSERT_EQ(splats.count, 5u);
    NsVoxelInfo info;
    const NsVector3f one = {1, 1, 1};
    ASSERT_EQ(ns_voxel_info_construct(&info, &one), 0u);
    NsSplatsRenderHooks hooks{};
    hooks.modelview = splatHookModelview;
    hooks.point = splatHookPoint;
    ns_splats_set_render_hooks(&hooks);
    const float flipped[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    std::memcpy(splatModelview, flipped, sizeof flipped);
    const float white[4] = {1, 1, 1, 1};
    splatDrawnZ.clear();
    ns_splats_set_current_slice(&splats, 2);
    ns_splats_render(&splats, &info, NS_SPLATS_RENDER_POINTS, nullptr, white, 0, 1.0f, 1);
    EXPECT_EQ(splatDrawnZ, (std::vector<int32_t>{4, 3, 2})); // clipped in front of slice 2
    float c[4];
    ASSERT_TRUE(ns_splats_splat_colour(&splats, &splats.sorted[0][2], 0, nullptr, white, 1.0f, 0, false, c));
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[3], 1.0f);
    ns_splats_clear_current_slice(&splats);
    ns_splats_set_render_hooks(nullptr);
    ns_splats_destruct(&splats);
    ns_image_destruct(&volume);
}
