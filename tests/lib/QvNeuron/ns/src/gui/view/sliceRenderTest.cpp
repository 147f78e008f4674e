// The slice views' render callbacks painted into an image: the mapping of each projection, the
// sizes of points, voxel boxes, cubes, brackets and ellipses, outlines and stroke keys, frusta in
// any direction, images and text.

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceRender.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class SliceRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns_render_state_init(&state);
        qvNeuronSliceRenderInstallBeginEnd(&state);
        qvNeuronSliceRenderInstallDraws(&state, 0);
        state.dimensions = 2;
        state.zoom = 1;
        state.solid = 1;
        state.line_width = 1;
        state.point_size = 2;
        voxelSize(1, 1, 1);
        ASSERT_EQ(ns_callback_table_construct(&fills), 0u);
        ASSERT_EQ(ns_callback_table_construct(&strokes), 0u);
        state.fill_cache = {&fills, ns_callback_table_lookup, ns_callback_table_add};
        state.stroke_cache = {&strokes, ns_callback_table_lookup, ns_callback_table_add};
        ns_render_state_set_color(&state, 0xFF0000FFu);   // red
        state.voxel_info = &info;
    }
    void TearDown() override
    {
        ns_callback_table_destruct(&fills);
        ns_callback_table_destruct(&strokes);
    }

    void voxelSize(float x, float y, float z)
    {
        info.size = {x, y, z};
        info.one_over_size = {1 / x, 1 / y, 1 / z};
    }

    template <typename Fn>
    QImage paint(Fn fn, QColor background = Qt::black)
    {
        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(background);
        QPainter p(&img);
        QvNeuronSlicePainter scope(&p);
        fn();
        p.end();
        return img;
    }

    static QRect litBounds(const QImage& img, QColor background = Qt::black)
    {
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) != background)
                    r |= QRect(x, y, 1, 1);
        return r;
    }

    static int litCount(const QImage& img, QColor background = Qt::black)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) != background ? 1 : 0;
        return n;
    }

    void sphere(float x, float y, float z, float r)
    {
        state.kind = NS_RENDER_KIND_SPHERES;
        const NsVector4f c = {x, y, z, 1};
        state.callbacks.spheres.draw(&state, &c, r);
    }

    NsRenderState state;
    NsVoxelInfo info{};
    NsCallbackTable fills, strokes;
};

} // namespace

TEST_F(SliceRenderTest, eachProjectionShowsItsTwoComponents)
{
    voxelSize(0.5f, 1.0f, 2.5f);
    state.zoom = 2;
    state.slice_origin[0] = 1;
    state.slice_origin[1] = 1;
    const NsVector4f p = {2, 3, 5, 1};
    struct Case {
        int32_t projection;
        float h, v;
    };
    // ((component / voxel size + 0.5 - origin) * zoom)
    const Case cases[] = {{0, (4 + 0.5f - 1) * 2, (3 + 0.5f - 1) * 2},
                          {1, (2 + 0.5f - 1) * 2, (3 + 0.5f - 1) * 2},
                          {2, (4 + 0.5f - 1) * 2, (2 + 0.5f - 1) * 2}};
    for (const Case& k : cases) {
        float h = 0, v = 0;
        qvNeuronSliceScreen(&state, k.projection, &p, &h, &v);
        EXPECT_FLOAT_EQ(h, k.h) << k.projection;
        EXPECT_FLOAT_EQ(v, k.v) << k.projection;
    }
}

TEST_F(SliceRenderTest, pointsAreSquaresOfThePointSize)
{
    state.point_size = 4;
    const QImage img = paint([&] {
        state.kind = NS_RENDER_KIND_POINTS;
        const NsVector4f at = {20, 30, 0, 1};
        const int8_t style[3] = {1, 0, 0};
        state.callbacks.points.draw(&state, style, &at, nullptr);
    });
    // c = trunc(20.5, 30.5) = (20, 30), from c - 2 over 4 pixels.
    EXPECT_EQ(litBounds(img), QRect(18, 28, 4, 4));
    EXPECT_EQ(img.pixelColor(19, 29), QColor(255, 0, 0));
}

TEST_F(SliceRenderTest, aZeroSizeVoxelCubeStillCoversThreePixels)
{
    for (int outlines : {1, 0}) {
        state.shape_outlines = outlines;
        const QImage img = paint([&] {
            state.kind = NS_RENDER_KIND_VOXEL_CUBES;
            const NsVector4f c = {40, 40, 0, 1};
            state.callbacks.voxel_cubes.draw(&state, &c, &c);
        });
        const int side = outlines ? 3 : 5;
        EXPECT_EQ(litBounds(img).size(), QSize(side, side)) << outlines;
        EXPECT_EQ(litCount(img), side * side);
    }
}

TEST_F(SliceRenderTest, aSmallBoxGetsSixPixelBracketsAroundIt)
{
    const QImage img = paint([&] {
        state.kind = NS_RENDER_KIND_BOXES;
        NsAABBox3d box;
        // 2 x 2 micrometres from corner (49.5, 51.5): pixels from 50 to 52.
        ns_aabbox3d_set(&box, 49.5, 51.5, 0, 2, 2, 0);
        state.callbacks.boxes.draw(&state, &box);
    });
    const QRect r = litBounds(img);
    // Widened by (6 - 2) / 2 on each side to 6 pixels, the brackets reaching one past the edge.
    EXPECT_EQ(r.left(), 48);
    EXPECT_EQ(r.top(), 48);
    EXPECT_EQ(r.width(), 7);
    EXPECT_EQ(r.height(), 7);
    // Brackets, not a frame: the middle of each side stays dark for a larger box.
    const QImage big = paint([&] {
        state.kind = NS_RENDER_KIND_BOXES;
        NsAABBox3d box;
        ns_aabbox3d_set(&box, 9.5, 49.5, 0, 40, 40, 0);
        state.callbacks.boxes.draw(&state, &box);
    });
    EXPECT_NE(big.pixelColor(10, 10), QColor(Qt::black));
    EXPECT_EQ(big.pixelColor(30, 10), QColor(Qt::black));
    EXPECT_NE(big.pixelColor(49, 49), QColor(Qt::black));
}

TEST_F(SliceRenderTest, spheresFollowEachAxisVoxelSize)
{
    EXPECT_EQ(litCount(paint([&] { sphere(50, 50, 0, 0); })), 0);   // radius 0: nothing visible

    voxelSize(1, 1, 2);
    state.zoom = 2;
    qvNeuronSliceRenderInstallDraws(&state, 1);   // ZY: horizontal is z
    const QImage img = paint([&] { sphere(25, 25, 25, 4); });
    const QRect r = litBounds(img);
    EXPECT_NEAR(r.width(), 2 * 4 * 0.5 * 2, 1.5);
    EXPECT_NEAR(r.height(), 2 * 4 * 2, 1.5);
    state.radius_scale = 2;
    EXPECT_NEAR(litBounds(paint([&] { sphere(25, 25, 25, 4); })).height(), 2 * 4 * 2 * 2, 1.5);
}

TEST_F(SliceRenderTest, solidShapesAreOutlinedInBlackWhenAsked)
{
    state.shape_outlines = 1;
    QImage img = paint([&] { sphere(50, 50, 0, 20); }, Qt::white);
    EXPECT_EQ(img.pixelColor(50, 50), QColor(255, 0, 0));
    // The leftmost lit pixel on the middle row is the outline.
    int x = 0;
    while (x < 100 && img.pixelColor(x, 50) == QColor(Qt::white))
        ++x;
    EXPECT_EQ(img.pixelColor(x, 50), QColor(Qt::black));
    state.shape_outlines = 0;
    img = paint([&] { sphere(50, 50, 0, 20); }, Qt::white);
    x = 0;
    while (x < 100 && img.pixelColor(x, 50) == QColor(Qt::white))
        ++x;
    EXPECT_EQ(img.pixelColor(x, 50), QColor(255, 0, 0));
    // Hollow: only the outline.
    state.solid = 0;
    img = paint([&] { sphere(50, 50, 0, 20); }, Qt::white);
    EXPECT_EQ(img.pixelColor(50, 50), QColor(Qt::white));
}

TEST_F(SliceRenderTest, diagonalFrustumWithSquareVoxelsIsDrawn)
{
    // Taken as (radius x d) x d, the segment's normal vanished when the radius vector (equal
    // pixel radii) lay along a 45 degree segment, and such neurites were not drawn.
    const QImage img = paint([&] {
        state.kind = NS_RENDER_KIND_FRUSTA;
        const NsVector4f a = {10, 10, 0, 1}, b = {70, 70, 0, 1};
        state.callbacks.frusta.draw(&state, &a, 4, &b, 4, nullptr);
    });
    EXPECT_EQ(img.pixelColor(40, 40), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(42, 39), QColor(255, 0, 0));   // across the segment
    EXPECT_EQ(img.pixelColor(50, 40), QColor(Qt::black));
    // Coincident ends draw nothing.
    const QImage none = paint([&] {
        state.kind = NS_RENDER_KIND_FRUSTA;
        const NsVector4f a = {10, 10, 0, 1};
        state.callbacks.frusta.draw(&state, &a, 4, &a, 4, nullptr);
    });
    EXPECT_EQ(litCount(none), 0);
}

TEST_F(SliceRenderTest, withoutCachesFillsAreWhite)
{
    state.fill_cache = {};
    state.kind = NS_RENDER_KIND_VOXEL_CUBES;
    const QImage img = paint([&] {
        const NsVector4f a = {10, 10, 0, 1}, b = {20, 20, 0, 1};
        state.callbacks.voxel_cubes.draw(&state, &a, &b);
    });
    EXPECT_EQ(img.pixelColor(15, 15), QColor(Qt::white));
    // With the cache each colour key is added once.
    state.fill_cache = {&fills, ns_callback_table_lookup, ns_callback_table_add};
    paint([&] {
        const NsVector4f a = {10, 10, 0, 1}, b = {20, 20, 0, 1};
        state.callbacks.voxel_cubes.draw(&state, &a, &b);
        state.callbacks.voxel_cubes.draw(&state, &a, &b);
    });
    EXPECT_EQ(ns_hash_table_size(&fills), 1u);
}

TEST_F(SliceRenderTest, imagesLinesAndTextLandWhereTheyShould)
{
    uint8_t pixels[2 * 2 * 4] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    NsImage image;
    ns_image_construct(&image);
    image.width = 2, image.height = 2;
    image.pixels.data = pixels;
    image.pixels.size = sizeof pixels;
    state.zoom = 4;
    QImage img = paint([&] {
        const NsPoint3s at = {5, 5, 0, 0};
        state.callbacks.image.begin(&state);
        state.callbacks.image.draw(&at, &image, 0, 0, &state);
        state.callbacks.image.end(&state);
    });
    image.pixels.data = nullptr;
    image.pixels.size = 0;
    ns_image_destruct(&image);
    EXPECT_EQ(litBounds(img), QRect(20, 20, 8, 8));
    EXPECT_EQ(img.pixelColor(24, 24), QColor(0, 255, 0));

    state.zoom = 1;
    img = paint([&] {
        state.kind = NS_RENDER_KIND_LINES;
        const NsVector4f a = {10, 20, 0, 1}, b = {60, 20, 0, 1};
        state.callbacks.lines.draw(&state, &a, &b, nullptr);
    });
    EXPECT_EQ(img.pixelColor(30, 20), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(30, 22), QColor(Qt::black));

    img = paint(
        [&] {
            state.kind = NS_RENDER_KIND_TEXT;
            const NsVector4f at = {20, 50, 0, 1};
            state.callbacks.text.draw(&state, &at, "42");
            state.callbacks.text.draw(&state, &at, "");
        },
        Qt::white);
    const QRect r = litBounds(img, Qt::white);
    EXPECT_FALSE(r.isEmpty());
    EXPECT_GE(r.left(), 19);
    // The views run top-down: the text hangs from the point, its top at the point (the digits'
    // tops a little below it, under the font's ascent), all of it below the point.
    EXPECT_GE(r.top(), 50);
    EXPECT_LE(r.top(), 55);
    EXPECT_GT(r.bottom(), 55);
}

TEST_F(SliceRenderTest, eachItemOfABatchTakesItsOwnColour)
{
    const QImage img = paint([&] {
        state.kind = NS_RENDER_KIND_SPHERES;
        state.callbacks.spheres.begin(&state);
        ns_render_state_set_color(&state, 0xFF0000FFu);
        sphere(20, 20, 0, 8);
        ns_render_state_set_color(&state, 0xFF00FF00u);
        sphere(60, 20, 0, 8);
        ns_render_state_set_color(&state, 0xFF0000FFu);
        sphere(20, 60, 0, 8);
        state.callbacks.spheres.end(&state);
        // Another batch after a hollow one starts filled again.
        state.solid = 0;
        state.callbacks.spheres.begin(&state);
        sphere(60, 60, 0, 8);
        state.callbacks.spheres.end(&state);
        state.solid = 1;
        state.callbacks.spheres.begin(&state);
        sphere(85, 85, 0, 6);
        state.callbacks.spheres.end(&state);
    });
    EXPECT_EQ(img.pixelColor(20, 20), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(60, 20), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(20, 60), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(60, 60), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(85, 85), QColor(255, 0, 0));
    EXPECT_EQ(ns_hash_table_size(&fills), 2u);
}

namespace {

QColor packedColor(uint32_t c) { return QColor(int(ns_color_red(c)), int(ns_color_green(c)), int(ns_color_blue(c))); }

} // namespace

// A detected spine's kept layers in the slice view: the layer's measured width as a segment in
// the first layer colour (palette entry 2), and, with a cut-off layer, that layer's box as
// brackets in palette entry 1.
TEST_F(SliceRenderTest, spineLayerSegmentsAndCutoffBoxesArePainted)
{
    NsModel model;
    NsSpinePos sp;
    ASSERT_EQ(ns_model_add_spine(&model, &sp), 0u);
    ns_spine_set_position(sp, 50, 50, 0);
    NsSpineLayerCopy layer;
    layer.index = 0;
    layer.valid = 1;
    layer.width_end_a = {20, 30, 0, 0};
    layer.width_end_b = {80, 30, 0, 0};
    ns_aabbox3d_set(&layer.bounds, 19.5, 89.5, 0, 60, 20, 0);
    (*sp)->layers.push_back(layer);
    ns_render_state_default_passes(&state);
    for (uint32_t i = 0; i < NS_RENDER_NUM_PASSES; ++i)
        ns_render_state_set_pass(&state, i, i == 0 ? uint32_t(NS_RENDER_PASS_SPINES) : 99u);
    state.model = &model;
    state.wait_for_lock = 1;
    state.spine_shape.selected = NS_RENDER_ID_SPINE_VOXELS;
    state.unassigned_maxima = 1;
    const QImage segments = paint([&] { ns_model_render(&state); });
    EXPECT_EQ(segments.pixelColor(50, 30), packedColor(ns_palette_color(2)));
    EXPECT_EQ(segments.pixelColor(21, 30), packedColor(ns_palette_color(2)));
    EXPECT_EQ(segments.pixelColor(50, 40), QColor(Qt::black));
    EXPECT_EQ(litBounds(segments).top(), 30);
    EXPECT_EQ(litBounds(segments).bottom(), 30);

    state.spine_shape.selected = NS_RENDER_ID_SPINE_SOLID_VOXEL_CUBES;
    state.spine_voxel_table = 1;
    state.unassigned_maxima = 0;
    model.spines->cutoff_layer = 1;
    const QImage box = paint([&] { ns_model_render(&state); });
    EXPECT_EQ(box.pixelColor(20, 70), packedColor(ns_palette_color(1)));
    EXPECT_EQ(box.pixelColor(79, 89), packedColor(ns_palette_color(1)));
    EXPECT_EQ(box.pixelColor(50, 70), QColor(Qt::black));
    EXPECT_EQ(box.pixelColor(50, 30), QColor(Qt::black));
    model.spines->cutoff_layer = 0;
    const QImage none = paint([&] { ns_model_render(&state); });
    EXPECT_EQ(litCount(none), 0);
    state.model = nullptr;
}

// A voxel box is the outline of its voxels, from the first corner to one voxel past the second,
// in the fill colour.
TEST_F(SliceRenderTest, voxelBoxesOutlineTheirVoxelsInTheFillColour)
{
    state.zoom = 2;
    state.slice_origin[0] = 1;
    state.slice_origin[1] = 1;
    const QImage img = paint([&] {
        state.kind = NS_RENDER_KIND_VOXEL_BOXES;
        const NsPoint3s c1 = {10, 10, 0, 0}, c2 = {12, 12, 0, 0};
        state.callbacks.voxel_boxes.begin(&state);
        state.callbacks.voxel_boxes.draw(&state, &c1, &c2);
        state.callbacks.voxel_boxes.end(&state);
    });
    // (10 - 1) * 2 = 18 to 18 + (13 - 10) * 2 = 24, the one-pixel pen on both edges.
    const QRect r = litBounds(img);
    EXPECT_EQ(r.topLeft(), QPoint(18, 18));
    EXPECT_EQ(r.bottomRight(), QPoint(24, 24));
    EXPECT_EQ(img.pixelColor(18, 21), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(21, 21), QColor(Qt::black));
    EXPECT_EQ(ns_hash_table_size(&strokes), 0u);
}

// The stroke table's keys: width * 2^24 + colour, the line width for lines, boxes and hollow
// shapes and 1 for solid ones, black for the outlines of solid shapes.
TEST_F(SliceRenderTest, strokeKeysCarryTheWidthAndOutlineColour)
{
    state.line_width = 3;
    const uint32_t red = 255;
    auto has = [&](uint32_t key) {
        void* value = nullptr;
        return ns_hash_table_lookup(&strokes, reinterpret_cast<void*>(uintptr_t(key)), &value);
    };
    paint([&] {
        state.kind = NS_RENDER_KIND_LINES;
        const NsVector4f a = {10, 20, 0, 1}, b = {60, 20, 0, 1};
        state.callbacks.lines.begin(&state);
        state.callbacks.lines.draw(&state, &a, &b, nullptr);
        state.callbacks.lines.end(&state);
    });
    EXPECT_TRUE(has((3u << 24) + red));
    paint([&] {
        state.callbacks.spheres.begin(&state);
        sphere(50, 50, 0, 10);
        state.callbacks.spheres.end(&state);
    });
    EXPECT_TRUE(has((1u << 24) + red));
    state.shape_outlines = 1;
    paint([&] {
        state.callbacks.spheres.begin(&state);
        sphere(50, 50, 0, 10);
        state.callbacks.spheres.end(&state);
    });
    EXPECT_TRUE(has(1u << 24));
    state.solid = 0;
    state.shape_outlines = 0;
    ns_render_state_set_color(&state, 0xFF00FF00u);   // green, key 255 * 256
    paint([&] {
        state.callbacks.spheres.begin(&state);
        sphere(50, 50, 0, 10);
        state.callbacks.spheres.end(&state);
    });
    EXPECT_TRUE(has((3u << 24) + (255u << 8)));
    EXPECT_EQ(ns_hash_table_size(&strokes), 4u);
}
