// The volume rendering's splats drawn through the 3-D view's GL hooks on Mesa under Xvfb: points,
// sprites and translucent cubes land where their voxels are, and the current slice is inverted.

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/image/nssplats-render.h"

#include "tests/lib/QvNeuron/ns/src/gui/view/gl/glRenderFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class GlSplatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        ns_image_construct(&volume);
        // A bright 3 x 3 x 3 block at voxels 2..4 of a 7-cube: its surface voxels become splats.
        ASSERT_EQ(ns_image_allocate(&volume, NS_PIXEL_LUM_U8, 7, 7, 7, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&volume));
        std::memset(p, 0, 7 * 7 * 7);
        for (int z = 2; z <= 4; ++z)
            for (int y = 2; y <= 4; ++y)
                for (int x = 2; x <= 4; ++x)
                    p[(z * 7 + y) * 7 + x] = 200;
        ns_splats_construct(&splats);
        const NsBox3s box = {{0, 0, 0, 0}, {6, 6, 6, 0}};
        ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 100.0), 0u);
        ASSERT_GT(splats.count, 0u);
        const NsVector3f one = {1, 1, 1};
        ASSERT_EQ(ns_voxel_info_construct(&info, &one), 0u);
    }
    void TearDown() override
    {
        ns_splats_destruct(&splats);
        ns_image_destruct(&volume);
    }

    QImage draw(uint32_t flags, int32_t mode)
    {
        return widget.draw([&] {
            glPointSize(4);
            qvNeuronGLRenderInstallHooks();
            const float colour[4] = {1, 1, 1, 1};
            ns_splats_render(&splats, &info, flags | NS_SPLATS_RENDER_ALPHA, nullptr, colour, mode, 1.0f, 0);
            glPointSize(1);
        });
    }

    GlRenderTestWidget widget;
    NsImage volume;
    NsSplats splats;
    NsVoxelInfo info;
};

} // namespace

TEST_F(GlSplatsTest, pointsSpritesAndCubesCoverTheBlock)
{
    for (int style = 0; style < 3; ++style) {
        const QImage img = style == 0 ? draw(NS_SPLATS_RENDER_POINTS, 0) : draw(0, style == 1 ? NS_SPLATS_MODE_SPRITES : NS_SPLATS_MODE_CUBES);
        EXPECT_TRUE(glTestLit(img, 3, 3)) << style;
        EXPECT_FALSE(glTestLit(img, -5, -5)) << style;
        EXPECT_FALSE(glTestLit(img, 8, 8)) << style;
    }
    // The last state left behind is the plain one.
    bool texture = true, blend = true, arrays = true;
    GLboolean depthMask = GL_FALSE;
    widget.draw([&] {
        qvNeuronGLRenderInstallHooks();
        const float colour[4] = {1, 1, 1, 1};
        ns_splats_render(&splats, &info, NS_SPLATS_RENDER_ALPHA, nullptr, colour, NS_SPLATS_MODE_SPRITES, 1.0f, 0);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        texture = glIsEnabled(GL_TEXTURE_2D);
        blend = glIsEnabled(GL_BLEND);
        arrays = glIsEnabled(GL_VERTEX_ARRAY) || glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    });
    EXPECT_FALSE(texture);
    EXPECT_FALSE(blend);
    EXPECT_FALSE(arrays);
    EXPECT_TRUE(depthMask);
}

TEST_F(GlSplatsTest, theCurrentSliceIsDrawnInverted)
{
    ns_splats_set_current_slice(&splats, 4);   // the front face, nearest the viewer
    const QImage img = widget.draw([&] {
        glPointSize(6);
        qvNeuronGLRenderInstallHooks();
        const float red[4] = {1, 0, 0, 1};
        ns_splats_render(&splats, &info, NS_SPLATS_RENDER_POINTS | NS_SPLATS_RENDER_ALPHA, nullptr, red, 0, 1.0f, 0);
        glPointSize(1);
    });
    ns_splats_clear_current_slice(&splats);
    const QRgb c = img.pixel(glTestPixel(3.1, 3.1));
    EXPECT_EQ(qRed(c), 0);
    EXPECT_EQ(qGreen(c), 255);
    EXPECT_EQ(qBlue(c), 255);
}

TEST_F(GlSplatsTest, keptPointsAreDrawnAgainAndANewColourOrSetIsSentAfresh)
{
    auto drawIn = [&](const float* colour) {
        return widget.draw([&] {
            glPointSize(6);
            qvNeuronGLRenderInstallHooks();
            ns_splats_render(&splats, &info, NS_SPLATS_RENDER_POINTS | NS_SPLATS_RENDER_ALPHA, nullptr, colour, 0, 1.0f, 0);
            glPointSize(1);
        });
    };
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    const QPoint block = glTestPixel(3.1, 3.1);
    const QImage first = drawIn(red);
    const QImage again = drawIn(red);   // drawn from the kept buffer
    EXPECT_EQ(first, again);
    EXPECT_EQ(qRed(again.pixel(block)), 255);
    const QImage recoloured = drawIn(blue);
    EXPECT_EQ(qBlue(recoloured.pixel(block)), 255);
    EXPECT_EQ(qRed(recoloured.pixel(block)), 0);
    // The set made again from a block at voxels 0..1: the new points, not the kept ones.
    ns_splats_clear(&splats);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&volume));
    std::memset(p, 0, 7 * 7 * 7);
    for (int z = 0; z <= 1; ++z)
        for (int y = 0; y <= 1; ++y)
            for (int x = 0; x <= 1; ++x)
                p[(z * 7 + y) * 7 + x] = 200;
    const NsBox3s box = {{0, 0, 0, 0}, {6, 6, 6, 0}};
    ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 100.0), 0u);
    ASSERT_GT(splats.count, 0u);
    const QImage remade = drawIn(blue);
    EXPECT_NE(qBlue(remade.pixel(glTestPixel(1.0, 1.0))), 0);
    EXPECT_EQ(remade.pixel(glTestPixel(3.1, 3.1)), first.pixel(glTestPixel(-5, -5)));   // background
}
