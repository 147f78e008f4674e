// The 3-D view's OpenGL render callbacks on Mesa under Xvfb: spheres and frusta (a cone where an
// end has radius 0), the state each batch leaves behind, circles that face the viewer, and a
// traced model with spines drawn whole through the render passes.

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include "tests/lib/QvNeuron/ns/src/gui/view/gl/glRenderFixture.h"
#include "tests/support/testPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

class GlRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        ns_render_state_init(&state);
        qvNeuronGLRenderInstallCallbacks(&state);
        state.dimensions = 3;
        state.complexity = 8;
        state.line_width = 1;
        state.point_size = 2;
        state.solid = 1;
        ns_render_state_set_color(&state, 0xFF0000FFu);   // opaque red
    }

    void sphereBatch(const NsVector4f& c, float r)
    {
        state.kind = NS_RENDER_KIND_SPHERES;
        state.callbacks.spheres.begin(&state);
        state.callbacks.spheres.draw(&state, &c, r);
        state.callbacks.spheres.end(&state);
    }

    void frustumBatch(const NsVector4f& a, float ra, const NsVector4f& b, float rb)
    {
        state.kind = NS_RENDER_KIND_FRUSTA;
        state.callbacks.frusta.begin(&state);
        state.callbacks.frusta.draw(&state, &a, ra, &b, rb, nullptr);
        state.callbacks.frusta.end(&state);
    }

    GlRenderTestWidget widget;
    NsRenderState state;
};

// A model drawn whole: edges as white solid frusta, no vertices, spines as head spheres in the
// workspace colours 1 to 3 by type (red, green, blue), the other display options at their
// initial values whatever an earlier test chose; the display options come back after.
struct GlRenderModelScene {
    explicit GlRenderModelScene(NsModel* model) : saved(*ns_render_options())
    {
        for (uint32_t& c : palette)
            c = 0xFF808080u;
        palette[10] = 0xFFFFFFFFu;
        NsRenderOptions* options = ns_render_options();
        *options = NsRenderOptions{};
        options->edge_shape = NS_RENDER_ID_EDGE_SOLID_FRUSTUM;
        options->vertex_shape = NS_RENDER_ID_VERTEX_OFF;
        options->spine_shape = NS_RENDER_ID_SPINE_SOLID_HEAD_ELLIPSE;
        scene.model = model;
        scene.workspace_palette = palette;
        scene.workspace_colours = colours;
        scene.complexity = 16;
    }
    ~GlRenderModelScene() { *ns_render_options() = saved; }
    GlRenderModelScene(const GlRenderModelScene&) = delete;
    GlRenderModelScene& operator=(const GlRenderModelScene&) = delete;

    NsRenderOptions saved;
    uint32_t palette[17];
    const uint32_t colours[5] = {0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF};
    QvNeuronGLScene scene;
};

} // namespace

TEST_F(GlRenderTest, aSolidSphereCoversItsDisc)
{
    const QImage img = widget.draw([&] { sphereBatch({1, 2, 0, 1}, 5); });
    EXPECT_TRUE(glTestLit(img, 1, 2));
    EXPECT_EQ(qRed(img.pixel(glTestPixel(1, 2))), 255);
    EXPECT_TRUE(glTestLit(img, 1 + 4.8, 2));
    EXPECT_FALSE(glTestLit(img, 1 + 5.3, 2));
    const double disc = M_PI * 50 * 50;
    EXPECT_NEAR(glTestLitPixels(img), disc, 0.04 * disc);
}

TEST_F(GlRenderTest, frustaTaperLinearlyBetweenTheirRadii)
{
    // Along x from -8 (radius 4) to 8 (radius 2): the radius at x is 3 - x / 8.
    const QImage img = widget.draw([&] { frustumBatch({-8, 0, 0, 1}, 4, {8, 0, 0, 1}, 2); });
    for (double x : {-6.0, 0.0, 6.0})
        EXPECT_NEAR(glTestLitColumn(img, x), 2 * 10 * (3 - x / 8), 3) << x;
    EXPECT_FALSE(glTestLit(img, -8.5, 0));
    EXPECT_FALSE(glTestLit(img, 8.5, 0));
}

TEST_F(GlRenderTest, frustumOfRadiusZeroDrawsACone)
{
    // The grafting seed's frustum: no projective matrix reaches radius 0, so it is drawn as a cone.
    float m[16];
    EXPECT_FALSE(qvNeuronFrustumMatrix(4, 0, 16, m));
    EXPECT_FALSE(qvNeuronFrustumMatrix(0, 4, 16, m));
    const QImage img = widget.draw([&] { frustumBatch({-8, 0, 0, 1}, 4, {8, 0, 0, 1}, 0); });
    for (double x : {-6.0, -2.0, 4.0})
        EXPECT_NEAR(glTestLitColumn(img, x), 2 * 10 * 4 * (8 - x) / 16, 3) << x;
    EXPECT_FALSE(glTestLit(img, 8.5, 0));
    // And from a point out to a radius.
    const QImage back = widget.draw([&] { frustumBatch({-8, 0, 0, 1}, 0, {8, 0, 0, 1}, 4); });
    EXPECT_NEAR(glTestLitColumn(back, 6), 2 * 10 * 4 * 14 / 16.0, 3);
    EXPECT_NEAR(glTestLitColumn(back, -6), 2 * 10 * 4 * 2 / 16.0, 3);
}

TEST(GlRenderMaths, theFrustumMatrixPutsTheFarRingAtItsRadius)
{
    float m[16];
    ASSERT_TRUE(qvNeuronFrustumMatrix(2, 1, 10, m));
    auto apply = [&](const float (&v)[4]) {
        std::vector<float> out(4, 0.0f);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[size_t(r)] += m[c * 4 + r] * v[c];
        return out;
    };
    // The cylinder's point (1, 1, 0) maps, after the division by w, to (1, 10, 0): radius rB at len.
    const std::vector<float> far = apply({1, 1, 0, 1});
    EXPECT_FLOAT_EQ(far[0] / far[3], 1.0f);
    EXPECT_FLOAT_EQ(far[1] / far[3], 10.0f);
    // (1, 0, 0) stays at radius rA.
    const std::vector<float> near = apply({1, 0, 0, 1});
    EXPECT_FLOAT_EQ(near[0] / near[3], 2.0f);
    EXPECT_FLOAT_EQ(near[1], 0.0f);
}

TEST_F(GlRenderTest, aFrustumWithCoincidentEndsDrawsNothing)
{
    const QImage img = widget.draw([&] { frustumBatch({0, 0, 0, 1}, 4, {0, 0, 0, 1}, 2); });
    EXPECT_EQ(glTestLitPixels(img), 0);
}

TEST_F(GlRenderTest, eachBatchLeavesTheStateAsItFoundIt)
{
    struct Seen {
        GLint modes[2];
        GLboolean blend, smooth, lighting;
        GLfloat width, pointSize;
    };
    auto read = [] {
        Seen s{};
        glGetIntegerv(GL_POLYGON_MODE, s.modes);
        s.blend = glIsEnabled(GL_BLEND);
        s.smooth = glIsEnabled(GL_LINE_SMOOTH);
        s.lighting = glIsEnabled(GL_LIGHTING);
        glGetFloatv(GL_LINE_WIDTH, &s.width);
        glGetFloatv(GL_POINT_SIZE, &s.pointSize);
        return s;
    };
    auto same = [](const Seen& a, const Seen& b) {
        return a.modes[0] == b.modes[0] && a.modes[1] == b.modes[1] && a.blend == b.blend && a.smooth == b.smooth &&
               a.lighting == b.lighting && a.width == b.width && a.pointSize == b.pointSize;
    };
    bool hollowKept = false, solidUntouched = false, linesKept = false, pointsKept = false, cubesKept = false;
    widget.draw([&] {
        glEnable(GL_LIGHTING);
        glLineWidth(2.0f);
        glPointSize(3.0f);
        const Seen before = read();
        state.smooth_lines = 1;
        state.line_width = 5;
        state.point_size = 7;
        state.solid = 0;
        state.callbacks.spheres.begin(&state);
        const Seen inside = read();
        state.callbacks.spheres.end(&state);
        hollowKept = same(before, read()) && inside.modes[0] == GL_LINE && inside.blend && inside.smooth;
        state.solid = 1;
        state.callbacks.frusta.begin(&state);
        solidUntouched = same(before, read());
        state.callbacks.frusta.end(&state);
        solidUntouched = solidUntouched && same(before, read());
        state.callbacks.lines.begin(&state);
        state.callbacks.lines.end(&state);
        linesKept = same(before, read());
        state.callbacks.points.begin(&state);
        state.callbacks.points.end(&state);
        pointsKept = same(before, read());
        state.solid = 0;
        state.vertex_arrays = 1;
        state.callbacks.voxel_cubes.begin(&state);
        const NsVector4f a = {0, 0, 0, 1}, b = {1, 1, 1, 1};
        state.callbacks.voxel_cubes.draw(&state, &a, &b);
        state.callbacks.voxel_cubes.end(&state);
        GLboolean arrays = glIsEnabled(GL_VERTEX_ARRAY);
        cubesKept = same(before, read()) && !arrays;
        glDisable(GL_LIGHTING);
    });
    EXPECT_TRUE(hollowKept);
    EXPECT_TRUE(solidUntouched);
    EXPECT_TRUE(linesKept);
    EXPECT_TRUE(pointsKept);
    EXPECT_TRUE(cubesKept);
}

TEST_F(GlRenderTest, hollowVerticesAreRingsFacingTheViewer)
{
    NsModel model;
    NsModelVertex* v = ns_model_new_vertex(&model);
    v->position[0] = 0, v->position[1] = 0, v->position[2] = 0;
    v->radius = 6;
    const uint32_t palette[17] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                  0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                  0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const uint32_t colours[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    NsRenderOptions* options = ns_render_options();
    const NsRenderOptions saved = *options;
    options->vertex_shape = NS_RENDER_ID_VERTEX_HOLLOW_ELLIPSE;
    QvNeuronGLScene scene;
    scene.model = &model;
    scene.workspace_palette = palette;
    scene.workspace_colours = colours;
    scene.complexity = 16;
    scene.line_width = 2;
    // Turned 90 degrees about y the ring still faces the viewer: a full circle, not a line.
    const QImage img = widget.draw([&] {
        glRotatef(90, 0, 1, 0);
        qvNeuronGLRenderModel(scene);
    });
    *options = saved;
    EXPECT_FALSE(glTestLit(img, 0, 0));
    int ring = 0;
    for (double a = 0; a < 2 * M_PI; a += M_PI / 8)
        ring += glTestLit(img, 6 * std::cos(a), 6 * std::sin(a)) ? 1 : 0;
    EXPECT_GE(ring, 14);
}

TEST_F(GlRenderTest, aTracedModelWithItsSpinesIsDrawnByTheRenderPasses)
{
    // A Y of frusta with three spines of three classes; the picture is kept for the record.
    NsModel model;
    auto vertex = [&](float x, float y, float r) {
        NsModelVertex* v = ns_model_new_vertex(&model);
        v->position[0] = x, v->position[1] = y, v->position[2] = 0;
        v->radius = r;
        return v;
    };
    NsModelVertex* root = vertex(0, -8, 1.5f);
    NsModelVertex* fork = vertex(0, 0, 1.0f);
    NsModelVertex* left = vertex(-6, 6, 0.5f);
    NsModelVertex* right = vertex(6, 6, 0.5f);
    ns_model_vertex_add_edge(root, fork, nullptr, nullptr);
    ns_model_vertex_add_edge(fork, left, nullptr, nullptr);
    ns_model_vertex_add_edge(fork, right, nullptr, nullptr);
    ns_model_add_origin(&model, root);
    const uint32_t types[3] = {NS_SPINE_STUBBY, NS_SPINE_THIN, NS_SPINE_MUSHROOM};
    const float at[3][2] = {{2, -4}, {-4, 3}, {5, 3}};
    for (int i = 0; i < 3; ++i) {
        NsSpinePos s;
        ASSERT_EQ(ns_model_add_spine(&model, &s), 0u);
        ns_spine_set_position(s, at[i][0], at[i][1], 0);
        (*s)->type = types[i];
        (*s)->head_diameter = 1.6;
    }
    GlRenderModelScene scene(&model);
    const QImage img = widget.draw([&] { qvNeuronGLRenderModel(scene.scene); });
    img.save(QString::fromUtf8(QV_BINARY_DIR) + QStringLiteral("/ns-render-passes-model.png"));
    EXPECT_EQ(img.pixel(glTestPixel(0, -4)), qRgb(255, 255, 255));   // the trunk
    EXPECT_TRUE(glTestLit(img, -3, 3));                                // a branch
    // Spines by type: stubby red, thin green, mushroom blue (the workspace colours 1 to 3).
    EXPECT_EQ(img.pixel(glTestPixel(2, -4)), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(glTestPixel(-4, 3.2)), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(glTestPixel(5.2, 3)), qRgb(0, 0, 255));
    EXPECT_FALSE(glTestLit(img, 8, -8));
}

TEST_F(GlRenderTest, aGraftedPhantomWithSpinesByTypeIsDrawnByTheRenderPasses)
{
    // A bright rod of 5 x 5 voxels along x through a 60 x 24 x 24 volume, traced by grafting from
    // its middle; three spines of three types beside it. The picture is kept for the record.
    ASSERT_EQ(ns_library_init(), 0u);
    NsImage image;
    ns_image_construct(&image);
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 60, 24, 24, 1), 0u);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    std::memset(p, 20, ns_image_pixels_size(&image));
    for (int z = 10; z <= 14; ++z)
        for (int y = 10; y <= 14; ++y)
            for (int x = 0; x < 60; ++x)
                p[z * image.slice_bytes + y * image.row_bytes + x] = 200;
    NsSettings settings;
    ns_settings_init(&settings);
    const NsVector3f one = {1, 1, 1};
    ASSERT_EQ(ns_voxel_info_construct(&settings.voxel_info, &one), 0u);
    settings.neurite.seed = {30, 12, 12, 0};
    NsModel raw, filtered;
    NsGraftArgs args;
    args.filtered = &filtered;
    args.settings = &settings;
    args.image = &image;
    args.roi = {{0, 0, 0, 0}, {59, 23, 23, 0}};
    args.first_threshold = 110;
    args.first_contrast = 90;
    args.update_rate = 0.5f;
    int32_t ran = 0;
    ASSERT_EQ(ns_model_graft(&raw, &args, &ran), 0u);
    ASSERT_GT(ns_model_num_vertices(&raw), 10u);
    const uint32_t types[3] = {NS_SPINE_STUBBY, NS_SPINE_THIN, NS_SPINE_MUSHROOM};
    for (int i = 0; i < 3; ++i) {
        NsSpinePos s;
        ASSERT_EQ(ns_model_add_spine(&raw, &s), 0u);
        ns_spine_set_position(s, 15.0f + 15.0f * float(i), i == 1 ? 17.0f : 7.0f, 12);
        (*s)->type = types[i];
        (*s)->head_diameter = 3.0;
    }
    GlRenderModelScene scene(&raw);
    scene.scene.voxel_info = &settings.voxel_info;
    // The 60-micrometre rod fills the 20-micrometre view scaled by 1 / 3.2 about its centre.
    const QImage img = widget.draw([&] {
        glScalef(1 / 3.2f, 1 / 3.2f, 1 / 3.2f);
        glTranslatef(-30, -12, -12);
        qvNeuronGLRenderModel(scene.scene);
    });
    ns_image_destruct(&image);
    img.save(QString::fromUtf8(QV_BINARY_DIR) + QStringLiteral("/ns-render-passes-grafted-phantom.png"));
    auto at = [&](double x, double y) { return img.pixel(glTestPixel((x - 30) / 3.2, (y - 12) / 3.2)); };
    for (double x : {8.0, 30.0, 50.0})
        EXPECT_EQ(at(x, 12), qRgb(255, 255, 255)) << x;   // the traced rod
    EXPECT_EQ(at(15, 7), qRgb(255, 0, 0));                 // stubby
    EXPECT_EQ(at(30, 17), qRgb(0, 255, 0));                // thin
    EXPECT_EQ(at(45, 7), qRgb(0, 0, 255));                 // mushroom
    EXPECT_EQ(at(30, 3), qRgb(0, 0, 0));
}

TEST_F(GlRenderTest, voxelBoxesSpanTheirCornersTimesTheVoxelSize)
{
    NsVoxelInfo info{};
    info.size = {2, 1, 1};
    state.voxel_info = &info;
    // Voxels (-2, -5) to (2, 5) at 2 x 1 micrometres: a frame from x -4 to 4 and y -5 to 5 (the
    // far corner is c2 itself).
    const QImage img = widget.draw([&] {
        const NsPoint3s a = {-2, -5, 0, 0}, b = {2, 5, 0, 0};
        state.kind = NS_RENDER_KIND_VOXEL_BOXES;
        state.callbacks.voxel_boxes.begin(&state);
        state.callbacks.voxel_boxes.draw(&state, &a, &b);
        state.callbacks.voxel_boxes.end(&state);
    });
    // A wire frame: across its middle row only the two sides, at pixels 60 and 140.
    std::vector<int> lit;
    const int row = glTestPixel(0, 0.3).y();
    for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, row)) > 40)
            lit.push_back(x);
    ASSERT_EQ(lit.size(), 2u);
    EXPECT_NEAR(lit[0], 60, 1);
    EXPECT_NEAR(lit[1], 140, 1);
    EXPECT_EQ(glTestLitColumn(img, 0.3), 2);   // the top and bottom edges
    // Solid voxel cubes are filled.
    const QImage cubes = widget.draw([&] {
        const NsVector4f a = {-3, -3, 0, 1}, b = {3, 3, 1, 1};
        state.solid = 1;
        state.kind = NS_RENDER_KIND_VOXEL_CUBES;
        state.callbacks.voxel_cubes.begin(&state);
        state.callbacks.voxel_cubes.draw(&state, &a, &b);
        state.callbacks.voxel_cubes.end(&state);
    });
    EXPECT_TRUE(glTestLit(cubes, 0, 0));
    EXPECT_FALSE(glTestLit(cubes, 3.5, 0));
}

TEST_F(GlRenderTest, sphereComplexityGivesItsStripsAndRings)
{
    // 4n strips from pole to pole of 2n - 1 rings between them: 4n - 2 triangles each.
    for (int32_t n : {2, 16}) {
        state.complexity = n;
        std::vector<GLfloat> feedback(1 << 20);
        GLint values = 0;
        widget.draw([&] {
            glFeedbackBuffer(GLsizei(feedback.size()), GL_3D, feedback.data());
            glRenderMode(GL_FEEDBACK);
            sphereBatch({0, 0, 0, 1}, 5);
            values = glRenderMode(GL_RENDER);
        });
        ASSERT_GT(values, 0) << n;
        int triangles = 0;
        for (GLint i = 0; i < values;) {
            const auto token = GLint(feedback[size_t(i)]);
            if (token == GL_POLYGON_TOKEN) {
                const auto count = GLint(feedback[size_t(i) + 1]);
                // Mesa joins a list's strips with triangles that repeat a vertex: not the sphere's.
                const GLfloat* v = &feedback[size_t(i) + 2];
                const bool same = (v[0] == v[3] && v[1] == v[4] && v[2] == v[5]) || (v[3] == v[6] && v[4] == v[7] && v[5] == v[8]) ||
                                  (v[0] == v[6] && v[1] == v[7] && v[2] == v[8]);
                triangles += count == 3 && !same ? 1 : 0;
                i += 2 + 3 * count;
            } else if (token == GL_PASS_THROUGH_TOKEN) {
                i += 2;
            } else {
                break;
            }
        }
        EXPECT_EQ(triangles, 4 * n * (4 * n - 2)) << n;
    }
}

TEST_F(GlRenderTest, boxesAreCornerBracketsInTheirBatchColour)
{
    const QImage img = widget.draw([&] {
        NsAABBox3d box;
        // From (-8, -8) to (8, 8): a quarter of 16 along each edge from every corner.
        ns_aabbox3d_set(&box, -8, 8, 0, 16, 16, 0);
        ns_render_state_set_color(&state, 0xFF00FF00u);
        state.kind = NS_RENDER_KIND_BOXES;
        state.callbacks.boxes.begin(&state);
        ns_render_state_set_color(&state, 0xFF0000FFu);   // items share the colour set at the begin
        state.callbacks.boxes.draw(&state, &box);
        state.callbacks.boxes.end(&state);
    });
    const QPoint corner = glTestPixel(-7, -7.99);
    int green = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            green += img.pixel(corner + QPoint(dx, dy)) == qRgb(0, 255, 0) ? 1 : 0;
    EXPECT_GT(green, 0);
    EXPECT_FALSE(glTestLit(img, 0, -7.99));   // the middle of an edge stays dark
    EXPECT_FALSE(glTestLit(img, 0, 0));
}

// A detected spine's kept layers in the 3-D view: each measured width a segment in its layer's
// colour (palette entries 2 and 6 for the first two), and with a cut-off layer that layer's box
// in palette entry 1.
TEST_F(GlRenderTest, spineLayerSegmentsAndCutoffBoxesAreDrawnInTheThreeDView)
{
    NsModel model;
    NsSpinePos s;
    ASSERT_EQ(ns_model_add_spine(&model, &s), 0u);
    ns_spine_set_position(s, 0, 0, 0);
    for (uint32_t i = 0; i < 2; ++i) {
        NsSpineLayerCopy layer;
        layer.index = i;
        layer.valid = 1;
        layer.width_end_a = {-6, 4.0f - 8.0f * float(i), 0, 0};
        layer.width_end_b = {6, 4.0f - 8.0f * float(i), 0, 0};
        // The second layer's box from (-5, -8) to (5, -2).
        ns_aabbox3d_set(&layer.bounds, -5, -2, 1, 10, 6, 2);
        (*s)->layers.push_back(layer);
    }
    GlRenderModelScene scene(&model);
    NsRenderOptions* options = ns_render_options();
    options->spine_shape = NS_RENDER_ID_SPINE_VOXELS;
    options->unassigned_maxima = 1;
    const auto colour = [](uint32_t c) { return qRgb(int(ns_color_red(c)), int(ns_color_green(c)), int(ns_color_blue(c))); };
    const QImage layers = widget.draw([&] { qvNeuronGLRenderModel(scene.scene); });
    EXPECT_EQ(layers.pixel(glTestPixel(0, 4)), colour(ns_palette_color(2)));
    EXPECT_EQ(layers.pixel(glTestPixel(0, -4)), colour(ns_palette_color(6)));
    EXPECT_FALSE(glTestLit(layers, 0, 0));

    options->spine_shape = NS_RENDER_ID_SPINE_SOLID_VOXEL_CUBES;
    options->spine_voxel_table = 1;
    options->unassigned_maxima = 0;
    model.spines->cutoff_layer = 2;
    const QImage box = widget.draw([&] { qvNeuronGLRenderModel(scene.scene); });
    // Corner brackets of the box, not its middle, nor the segments.
    EXPECT_EQ(box.pixel(glTestPixel(-4.95, -2.05)), colour(ns_palette_color(1)));
    EXPECT_FALSE(glTestLit(box, 0, -5));
    EXPECT_FALSE(glTestLit(box, 0, 4));
    model.spines->cutoff_layer = 0;
    EXPECT_EQ(glTestLitPixels(widget.draw([&] { qvNeuronGLRenderModel(scene.scene); })), 0);
}

// The classifier's class colours were stored with alpha 0, and the 3-D view draws spines with
// their alpha: with "Anti-Aliasing" a hollow shape is blended, and the spine vanished. A thin
// spine of class 2 (green 128) as a hollow ball and stick, with and without anti-aliasing.
TEST_F(GlRenderTest, aHollowSpineInAClassColourVanishedWithAntiAliasing)
{
    NsModel model;
    NsSpinePos s;
    ASSERT_EQ(ns_model_add_spine(&model, &s), 0u);
    ns_spine_set_position(s, 0, 0, 0);
    (*s)->type = NS_SPINE_THIN;
    (*s)->max_dts_point = {0, 0, 0};
    (*s)->axis = {0, 1, 0};
    (*s)->axis_end = {0, -0.3f, 0};
    NsSpinesClassifier* classifier = nullptr;
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_new(&classifier, "two")));
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(classifier, "stubby", 1)));
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(classifier, "thin", 2)));
    for (const int32_t smooth : {0, 1}) {
        SCOPED_TRACE(smooth);
        GlRenderModelScene scene(&model);
        ns_render_options()->spine_shape = NS_RENDER_ID_SPINE_HOLLOW_BALL_AND_STICK;
        ns_render_options()->smooth_lines = smooth;
        scene.scene.classifier = classifier;
        // The spine's head (radius 0.13 um) magnified to about 25 pixels.
        const QImage img = widget.draw([&] {
            glScalef(20, 20, 20);
            qvNeuronGLRenderModel(scene.scene);
        });
        int green = 0, other = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                green += qGreen(p) > 60 && qRed(p) < 30 && qBlue(p) < 30 ? 1 : 0;
                other += qGray(p) > 40 && qGreen(p) < 2 * std::max(qRed(p), qBlue(p)) ? 1 : 0;
            }
        EXPECT_GT(green, 1000);
        EXPECT_EQ(other, 0);   // nothing but the spine is drawn
    }
    ns_spines_classifier_delete(&classifier);
}
