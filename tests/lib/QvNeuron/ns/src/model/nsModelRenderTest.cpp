// Drawing the model through a recording render state: the passes' order and calling protocol,
// shapes, the colour schemes, hidden and selected vertices, the lock, the spine drawings and the
// circles that face the viewer.

#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsrender-circles.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/model/nsspines-render.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include "tests/lib/QvNeuron/ns/src/model/renderRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <thread>

using renderrec::calls;
using renderrec::draws;
using renderrec::trace;

namespace {

uint32_t renderTestPalette(uint32_t i) { return ns_color_pack(i, 100 + i, 200, 255); }

class ModelRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns_render_state_init(&state);
        renderrec::install(&state);
        ns_render_state_default_passes(&state);
        state.dimensions = 2;
        ns_render_state_setup_tables(&state, &tables);
        NsRenderOptions defaults;
        ns_render_options_apply(&defaults, &state);
        for (uint32_t i = 0; i < 17; ++i)
            palette[i] = renderTestPalette(i);
        for (uint32_t i = 0; i < 5; ++i)
            colours[i] = ns_color_pack(10 * i, 0, 0, 255);
        ns_render_state_fill_colors(&state, &tables, palette, colours);
        state.model = &model;
        state.wait_for_lock = 0;
        a = addVertex(0, 0, 0, 1);
        b = addVertex(10, 0, 0, 2);
        c = addVertex(20, 0, 0, 3);
        ns_model_vertex_add_edge(a, b, nullptr, nullptr);
        ns_model_vertex_add_edge(b, c, nullptr, nullptr);
        ns_model_add_origin(&model, a);
        calls().clear();
    }

    NsModelVertex* addVertex(float x, float y, float z, float r)
    {
        NsModelVertex* v = ns_model_new_vertex(&model);
        v->position[0] = x, v->position[1] = y, v->position[2] = z;
        v->radius = r;
        return v;
    }

    NsSpine* addSpine(float x, float y, float z, uint32_t type)
    {
        NsSpinePos s;
        EXPECT_EQ(ns_model_add_spine(&model, &s), 0u);
        ns_spine_set_position(s, x, y, z);
        (*s)->type = type;
        return s->get();
    }

    void render()
    {
        calls().clear();
        ns_model_render(&state);
    }

    NsRenderState state;
    NsRenderStateTables tables;
    uint32_t palette[17];
    uint32_t colours[5];
    NsModel model;
    NsModelVertex *a = nullptr, *b = nullptr, *c = nullptr;
};

} // namespace

TEST_F(ModelRenderTest, defaultOptionsDrawEveryPassInOrderWithPairedBeginsAndEnds)
{
    render();
    const std::vector<std::string> expected = {
        // grafter (its samples), vertices as spheres then points, the selected boxes, edges as
        // lines, spines as type spheres with their points and boxes.
        "voxelBoxes<", "voxelBoxes>", "spheres<", "spheres", "spheres", "spheres", "spheres>", "points<", "points",
        "points",      "points",      "points>",  "boxes<",  "boxes>",  "lines<",  "lines",   "lines",   "lines>",
        "spheres<",    "spheres>",    "points<",  "points>", "boxes<",  "boxes>"};
    EXPECT_EQ(trace(), expected);
    for (const auto& call : calls()) {
        const std::map<std::string, int32_t> kinds = {{"voxelBoxes", 5}, {"spheres", 12}, {"points", 1}, {"boxes", 7}, {"lines", 6}};
        EXPECT_EQ(call.kind, kinds.at(call.group)) << call.group;
    }
    // By type: the origin, a line vertex and an external vertex take workspace palette 8, 5, 7.
    const auto spheres = draws("spheres");
    ASSERT_EQ(spheres.size(), 3u);
    EXPECT_EQ(spheres[0].color, palette[8]);
    EXPECT_EQ(spheres[1].color, palette[5]);
    EXPECT_EQ(spheres[2].color, palette[7]);
    EXPECT_EQ(spheres[2].values, (std::vector<double>{20, 0, 0, 3}));
    EXPECT_EQ(spheres[0].solid, 1);
    // Each undirected edge once, in the single edge colour.
    const auto lines = draws("lines");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].color, palette[10]);
    EXPECT_EQ(lines[0].values, (std::vector<double>{0, 0, 0, 10, 0, 0}));
    EXPECT_EQ(lines[1].values, (std::vector<double>{10, 0, 0, 20, 0, 0}));
}

TEST_F(ModelRenderTest, passOrderIsTheStatesAndSkipModelDrawsNothing)
{
    ns_render_state_set_pass(&state, 0, NS_RENDER_PASS_SPINES);
    ns_render_state_set_pass(&state, 4, NS_RENDER_PASS_SAMPLER);
    addSpine(5, 5, 0, NS_SPINE_THIN);
    render();
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(trace().front(), "spheres<");
    EXPECT_EQ(draws("spheres").front().values.back(), double(0.135f));   // the thin spine first

    state.skip_model = 1;
    state.origin_color = 12345;
    render();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(state.origin_color, 12345u);
}

TEST_F(ModelRenderTest, shapesAndTheirSolidFlag)
{
    struct Case {
        uint32_t vertexShape, edgeShape;
        size_t spheres, points, lines, frusta;
        int32_t solid;
    };
    const Case cases[] = {
        {NS_RENDER_ID_VERTEX_HOLLOW_ELLIPSE, NS_RENDER_ID_EDGE_HOLLOW_FRUSTUM, 3, 3, 0, 2, 0},
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_EDGE_SOLID_FRUSTUM, 3, 3, 0, 2, 1},
        {NS_RENDER_ID_VERTEX_POINT, NS_RENDER_ID_EDGE_LINE, 0, 3, 2, 0, 1},
        {NS_RENDER_ID_VERTEX_OFF, NS_RENDER_ID_EDGE_OFF, 0, 0, 0, 0, 1},
        // An identifier none of the options has draws nothing.
        {0, 0, 0, 0, 0, 0, 1},
    };
    state.spine_shape.selected = NS_RENDER_ID_SPINE_OFF;
    for (const Case& k : cases) {
        state.vertex_shape.selected = k.vertexShape;
        state.edge_shape.selected = k.edgeShape;
        render();
        EXPECT_EQ(draws("spheres").size(), k.spheres) << k.vertexShape;
        EXPECT_EQ(draws("points").size(), k.points) << k.vertexShape;
        EXPECT_EQ(draws("lines").size(), k.lines) << k.edgeShape;
        EXPECT_EQ(draws("frusta").size(), k.frusta) << k.edgeShape;
        for (const auto& f : draws("frusta"))
            EXPECT_EQ(f.solid, k.solid);
        for (const auto& s : draws("spheres"))
            EXPECT_EQ(s.solid, k.solid);
    }
    state.edge_shape.selected = NS_RENDER_ID_EDGE_SOLID_FRUSTUM;
    render();
    EXPECT_EQ(draws("frusta")[1].values, (std::vector<double>{10, 0, 0, 2, 20, 0, 0, 3}));
}

TEST_F(ModelRenderTest, hiddenVerticesAreSkippedButKeepTheirSelectionBox)
{
    c->flags |= NS_MODEL_VERTEX_FLAG_HIDDEN | NS_MODEL_VERTEX_FLAG_SELECTED;
    for (uint32_t edgeShape : {NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_EDGE_SOLID_FRUSTUM}) {
        state.edge_shape.selected = edgeShape;
        state.show_hidden = 0;
        render();
        EXPECT_EQ(draws("spheres").size(), 2u);
        EXPECT_EQ(draws("points").size(), 2u);
        EXPECT_EQ(draws("lines").size() + draws("frusta").size(), 1u);
        ASSERT_EQ(draws("boxes").size(), 1u);
        // The box around the hidden vertex's sphere: corner (x - r, y + r, z + r), sides 2r.
        EXPECT_EQ(draws("boxes")[0].values, (std::vector<double>{17, 3, 3, 6, 6, 6}));
        EXPECT_EQ(draws("boxes")[0].color, ns_palette_color(1));
        state.show_hidden = 1;
        render();
        EXPECT_EQ(draws("spheres").size(), 3u);
        EXPECT_EQ(draws("lines").size() + draws("frusta").size(), 2u);
    }
}

TEST_F(ModelRenderTest, vertexColourSchemes)
{
    ns_model_number_components(&model);
    b->file_num = 0;
    c->file_num = 9;
    c->flags |= NS_MODEL_VERTEX_FLAG_EDITED;
    b->function_type = NS_MODEL_FUNCTION_AXON;
    const uint32_t* rainbow = ns_render_rainbow_palette();
    const uint32_t def = ns_palette_color(0);
    uint32_t brightened = 0;
    ns_color_brightness(palette[1], &brightened, 25.0f);
    struct Case {
        uint32_t scheme;
        uint32_t origin, b, c;
    };
    const Case cases[] = {
        {NS_RENDER_ID_VERTEX_COLOR_SINGLE, palette[9], palette[9], palette[9]},
        {NS_RENDER_ID_VERTEX_COLOR_FUNCTION, brightened, palette[4], def},
        {NS_RENDER_ID_VERTEX_COLOR_COMPONENT, rainbow[0], rainbow[0], rainbow[0]},
        {NS_RENDER_ID_VERTEX_COLOR_FILE_NUMBER, def, def, rainbow[8 % 7]},
        {NS_RENDER_ID_VERTEX_COLOR_EDITED, def, def, ns_palette_color(2)},
        {12345, def, def, def},
    };
    for (const Case& k : cases) {
        state.vertex_color_scheme.selected = k.scheme;
        render();
        const auto s = draws("spheres");
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].color, k.origin) << k.scheme;
        EXPECT_EQ(s[1].color, k.b) << k.scheme;
        EXPECT_EQ(s[2].color, k.c) << k.scheme;
    }
    // The function table's last entry is transparent black.
    EXPECT_EQ(state.function_colors.count, 6u);
    EXPECT_EQ(state.function_colors.colors[5], 0u);
}

TEST_F(ModelRenderTest, edgeSchemesWrapTheirPalettesAndOrderZeroIsDefault)
{
    const uint32_t four[4] = {0xFF000011, 0xFF000022, 0xFF000033, 0xFF000044};
    state.order_palette = {four, 4};
    state.section_palette = {four, 4};
    ns_model_edge_set_order(&a->edges.front(), 1);
    ns_model_edge_set_order(&b->edges.back(), 5);
    state.edge_color_scheme.selected = NS_RENDER_ID_EDGE_COLOR_ORDER;
    render();
    auto lines = draws("lines");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].color, four[0]);
    EXPECT_EQ(lines[1].color, four[0]);   // orders 1 and 5 share a colour with 4 entries

    ns_model_edge_set_section(&b->edges.back(), 3);
    state.edge_color_scheme.selected = NS_RENDER_ID_EDGE_COLOR_SECTION;
    render();
    lines = draws("lines");
    EXPECT_EQ(lines[0].color, ns_palette_color(0));
    EXPECT_EQ(lines[1].color, four[2]);

    // Vertices by order are drawn down the tree: the origin in the default colour, every other
    // vertex in the colour of the edge to its parent.
    state.vertex_color_scheme.selected = NS_RENDER_ID_VERTEX_COLOR_ORDER;
    render();
    const auto spheres = draws("spheres");
    ASSERT_EQ(spheres.size(), 3u);
    EXPECT_EQ(spheres[0].color, ns_palette_color(0));
    EXPECT_EQ(spheres[1].values[0], 10);
    EXPECT_EQ(spheres[1].color, four[0]);
    EXPECT_EQ(spheres[2].color, four[0]);
}

TEST_F(ModelRenderTest, aRingOfEdgesIsDrawnOnceAndItsTreeWalkEnds)
{
    ns_model_vertex_add_edge(c, a, nullptr, nullptr);
    state.vertex_color_scheme.selected = NS_RENDER_ID_VERTEX_COLOR_SECTION;
    render();
    EXPECT_EQ(draws("lines").size(), 3u);
    EXPECT_EQ(draws("spheres").size(), 3u);
    render();
    EXPECT_EQ(draws("lines").size(), 3u);   // a new stamp for every drawing
}

TEST_F(ModelRenderTest, aBusyModelSkipsItsPassesUnlessTheStateWaits)
{
    std::atomic<int> stage{0};
    std::thread holder([&] {
        ns_model_lock(&model);
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        ns_model_unlock(&model);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    render();
    EXPECT_TRUE(calls().empty());
    // Waiting: the drawing completes once the holder lets go.
    state.wait_for_lock = 1;
    std::thread release([&] { stage = 2; });
    render();
    release.join();
    holder.join();
    EXPECT_EQ(draws("spheres").size(), 3u);
}

TEST_F(ModelRenderTest, whileTracingOnlyTheCurrentIterationIsDrawnAsSmallSpheres)
{
    model.auto_iter = 4;
    b->auto_iter = 4;
    model.flags |= NS_MODEL_FLAG_TRACING;
    render();
    const auto spheres = draws("spheres");
    ASSERT_EQ(spheres.size(), 1u);
    EXPECT_EQ(spheres[0].values, (std::vector<double>{10, 0, 0, double(0.15f)}));
    EXPECT_EQ(spheres[0].color, palette[9]);
    EXPECT_EQ(draws("points").size(), 1u);
}

TEST_F(ModelRenderTest, spineSpheresTakeTheRadiusOfTheirShape)
{
    NsSpine* s = addSpine(1, 2, 3, NS_SPINE_MUSHROOM);
    s->volume = 4.0;
    s->head_diameter = 0.8;
    state.vertex_shape.selected = NS_RENDER_ID_VERTEX_OFF;
    state.edge_shape.selected = NS_RENDER_ID_EDGE_OFF;
    struct Case {
        uint32_t shape;
        double radius;
        int32_t solid;
    };
    const Case cases[] = {
        {NS_RENDER_ID_SPINE_SOLID_ELLIPSE, double(0.165f), 1},
        {NS_RENDER_ID_SPINE_HOLLOW_ELLIPSE, double(0.165f), 0},
        {NS_RENDER_ID_SPINE_SOLID_VOLUME, double(float(std::cbrt(3.0 / std::numbers::pi))), 1},
        {NS_RENDER_ID_SPINE_SOLID_HEAD_ELLIPSE, double(0.4f), 1},
        // The surface needs the 3-D view: the slice views draw the type spheres.
        {NS_RENDER_ID_SPINE_SOLID_SURFACE, double(0.165f), 1},
    };
    for (const Case& k : cases) {
        state.spine_shape.selected = k.shape;
        render();
        const auto spheres = draws("spheres");
        ASSERT_EQ(spheres.size(), 1u) << k.shape;
        EXPECT_EQ(spheres[0].values, (std::vector<double>{1, 2, 3, k.radius})) << k.shape;
        EXPECT_EQ(spheres[0].solid, k.solid);
        // By type: the spine-type table at type 3 is workspace colour 3.
        EXPECT_EQ(spheres[0].color, colours[3]);
        EXPECT_EQ(draws("points").size(), 1u);
    }
}

TEST_F(ModelRenderTest, spineColourSchemes)
{
    NsSpine* s = addSpine(1, 2, 3, NS_SPINE_THIN);
    s->is_auto = 1;
    s->xyplane_angle = 60;
    state.vertex_shape.selected = NS_RENDER_ID_VERTEX_OFF;
    state.spine_shape.selected = NS_RENDER_ID_SPINE_SOLID_ELLIPSE;
    auto colourOf = [&](uint32_t scheme) {
        state.spine_color_scheme.selected = scheme;
        render();
        return draws("spheres").at(0).color;
    };
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_SINGLE), palette[16]);
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_TYPE), colours[2]);
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_RANDOM), ns_spines_colors()[s->id % ns_spines_color_count()]);
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_MANUAL), ns_palette_color(0));
    s->is_auto = 0;
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_MANUAL), ns_palette_color(2));
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_ANGLE), ns_palette_color(2));   // 45 < 60 <= 90: class 2
    s->xyplane_angle = 30;
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_ANGLE), ns_palette_color(3));
    // With a classifier, type t takes the fixed class table's entry t - 1, opaque.
    int notNull = 0;
    state.classifier = reinterpret_cast<const NsSpinesClassifier*>(&notNull);
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_TYPE), 0xFF008000u);
    s->type = 0;
    EXPECT_EQ(colourOf(NS_RENDER_ID_SPINE_COLOR_TYPE), ns_palette_color(0));
}

TEST_F(ModelRenderTest, ballAndStickNecksThenHeads)
{
    NsSpine* s = addSpine(0, 0, 0, NS_SPINE_THIN);
    s->max_dts_point = {1, 0, 0};
    s->axis = {0, 1, 0};
    s->axis_end = {1, -2, 0};
    NsSpine* o = addSpine(5, 5, 5, NS_SPINE_OTHER);
    o->max_dts_point = {5, 5, 5};
    state.spine_shape.selected = NS_RENDER_ID_SPINE_HOLLOW_BALL_AND_STICK;
    calls().clear();
    ns_model_lock(&model);
    state.solid = 0;
    ns_model_render_spines_ball_and_stick(&model, &state);
    ns_model_unlock(&model);
    const auto necks = draws("frusta");
    ASSERT_EQ(necks.size(), 1u);   // the other type has no neck
    // Hollow thin neck from max_dts_point + 2 * head radius along the axis to the axis end.
    const double head = 0.1275f;
    EXPECT_NEAR(necks[0].values[1], 2 * head, 1e-6);
    EXPECT_EQ(necks[0].values[3], double(0.0375f));
    EXPECT_EQ(necks[0].values[7], double(0.0375f));
    EXPECT_EQ(necks[0].values[5], -2);
    const auto heads = draws("spheres");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NEAR(heads[0].values[1], 0.9 * head, 1e-6);
    EXPECT_EQ(heads[1].values[3], double(0.15f));
    // Solid thin necks start at the maximum itself.
    calls().clear();
    state.solid = 1;
    ns_model_render_spines_ball_and_stick(&model, &state);
    EXPECT_EQ(draws("frusta")[0].values[1], 0);
}

TEST_F(ModelRenderTest, selectedAxesAndAttachmentsFollowTheSwitches)
{
    NsSpine* s = addSpine(1, 1, 1, NS_SPINE_STUBBY);
    s->is_selected = 1;
    s->axis_points = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
    s->attach_point = {0, 0, 0};
    state.vertex_shape.selected = NS_RENDER_ID_VERTEX_OFF;
    state.edge_shape.selected = NS_RENDER_ID_EDGE_OFF;
    render();
    ASSERT_EQ(draws("boxes").size(), 1u);
    EXPECT_NEAR(draws("boxes")[0].values[0], 0.7, 1e-6);
    EXPECT_NEAR(draws("boxes")[0].values[3], 0.6, 1e-6);
    EXPECT_TRUE(draws("lines").empty());
    state.spine_axes = 1;
    state.spine_attachments = 1;
    render();
    const auto lines = draws("lines");
    ASSERT_EQ(lines.size(), 3u);   // two axis segments, then the attachment
    EXPECT_EQ(lines[0].color, ns_palette_color(1));
    EXPECT_EQ(lines[2].color, ns_palette_color(3));
    EXPECT_EQ(lines[2].values, (std::vector<double>{1, 1, 1, 0, 0, 0}));
    // Hidden spines appear in every drawing once hidden ones are shown.
    s->is_hidden = 1;
    render();
    EXPECT_TRUE(draws("spheres").empty());
    EXPECT_TRUE(draws("boxes").empty());
    state.show_hidden = 1;
    render();
    EXPECT_EQ(draws("spheres").size(), 1u);
    EXPECT_EQ(draws("lines").size(), 3u);
}

TEST_F(ModelRenderTest, whileSpinesAreAnalysedOnlyTheirTypeSpheresAreDrawn)
{
    // The analysis measures the axes and attachments without the model's lock, so the selection
    // boxes, axes and attachments wait for its end, whatever the spine shape.
    NsSpine* s = addSpine(1, 1, 1, NS_SPINE_STUBBY);
    s->is_selected = 1;
    s->axis_points = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
    s->attach_point = {0, 0, 0};
    state.spine_axes = 1;
    state.spine_attachments = 1;
    state.grafter_switch = 0;
    state.vertex_shape.selected = NS_RENDER_ID_VERTEX_OFF;
    state.edge_shape.selected = NS_RENDER_ID_EDGE_OFF;
    model.spines->is_running = 1;
    struct Case {
        uint32_t shape;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {NS_RENDER_ID_SPINE_SOLID_BALL_AND_STICK, {"spheres<", "spheres", "spheres>", "points<", "points", "points>"}},
        {NS_RENDER_ID_SPINE_VOXELS, {"spheres<", "spheres", "spheres>", "points<", "points", "points>"}},
        {NS_RENDER_ID_SPINE_OFF, {}},
    };
    for (const Case& k : cases) {
        state.spine_shape.selected = k.shape;
        render();
        EXPECT_EQ(trace(), k.trace) << k.shape;
    }
    // Once it has ended, the same state draws the selection box, the axis and the attachment.
    model.spines->is_running = 0;
    render();
    EXPECT_EQ(draws("boxes").size(), 1u);
    EXPECT_EQ(draws("lines").size(), 3u);
}

TEST_F(ModelRenderTest, voxelCubesRunTwiceAndOnlyBelowTheCutoff)
{
    NsSpine* s = addSpine(0, 0, 0, NS_SPINE_STUBBY);
    _NsVoxel voxel{};
    voxel.position = {2, 3, 4, 0};
    s->voxels.push_back(&voxel);
    NsVoxelInfo info{};
    info.size = {0.5f, 0.5f, 2.0f};
    state.voxel_info = &info;
    model.spines->voxel_size = {0.5f, 0.5f, 2.0f};
    state.vertex_shape.selected = NS_RENDER_ID_VERTEX_OFF;
    state.edge_shape.selected = NS_RENDER_ID_EDGE_OFF;
    state.spine_shape.selected = NS_RENDER_ID_SPINE_SOLID_VOXEL_CUBES;
    model.spines->cutoff_layer = 0;
    render();
    EXPECT_TRUE(draws("voxelCubes").empty());
    const std::vector<std::string> opened = trace();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "voxelCubes<"), 2);
    model.spines->cutoff_layer = -1;
    render();
    const auto cubes = draws("voxelCubes");
    ASSERT_EQ(cubes.size(), 2u);
    EXPECT_EQ(cubes[0].values, (std::vector<double>{1, 1.5, 8, 1.5, 2, 10}));
    EXPECT_EQ(cubes[0].solid, 1);
    EXPECT_EQ(cubes[1].color, ns_palette_color(0));
    EXPECT_EQ(cubes[1].solid, 0);
    EXPECT_NEAR(cubes[1].values[0], 1 - 0.005, 1e-6);
    EXPECT_NEAR(cubes[1].values[5], 10 + 0.02, 1e-5);
    EXPECT_EQ(state.solid, 1);
    model.spines->list.front()->voxels.clear();
}

TEST_F(ModelRenderTest, theMeshNeedsTheThreeDViewAndARayBurst)
{
    NsSpine* s = addSpine(0, 0, 0, NS_SPINE_THIN);
    state.dimensions = 3;
    calls().clear();
    ns_model_render_spines_mesh(&model, &state);
    EXPECT_EQ(trace(), (std::vector<std::string>{"triangles<", "triangles>"}));
    static const NsVector3f dirs[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static const uint16_t tris[6] = {0, 1, 2, 2, 1, 0};
    s->ray_directions = dirs;
    s->ray_count = 3;
    s->ray_triangles = tris;
    s->triangle_count = 2;
    s->ray_distances = {1, 2, 4};
    s->ray_flags = {0};   // one bit a ray
    s->stretch_factor = 2;
    s->ray_origin = {1, 1, 1};
    calls().clear();
    ns_model_render_spines_mesh(&model, &state);
    auto t = draws("triangles");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].values, (std::vector<double>{2, 1, 1, 1, 3, 1, 1, 1, 3}));   // z divided by the stretch
    EXPECT_EQ(t[0].color, ns_model_spine_render_color(&state, s));
    s->ray_flags = {0b011};
    calls().clear();
    ns_model_render_spines_mesh(&model, &state);
    EXPECT_EQ(draws("triangles")[0].color, ns_palette_color(5));
    s->ray_flags = {0b111};
    calls().clear();
    ns_model_render_spines_mesh(&model, &state);
    EXPECT_EQ(draws("triangles")[0].color, ns_palette_color(0));
    // The slice views draw no mesh.
    state.dimensions = 2;
    calls().clear();
    ns_model_render_spines_mesh(&model, &state);
    EXPECT_TRUE(calls().empty());
}

namespace {

struct RenderGlFake {
    float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool lighting = true;
    float lineWidth = 1.0f;
    std::vector<std::vector<double>> circles;
    std::vector<std::vector<float>> squares;
    std::vector<std::vector<int>> normals;   // one per square
};
RenderGlFake* g_renderGlFake = nullptr;

void installRenderGlFake(RenderGlFake* fake)
{
    g_renderGlFake = fake;
    NsRenderGlHooks hooks{};
    hooks.modelview = [](float m[16]) { std::copy(g_renderGlFake->modelview, g_renderGlFake->modelview + 16, m); };
    hooks.lighting_enabled = [] { return g_renderGlFake->lighting; };
    hooks.set_lighting = [](bool on) { g_renderGlFake->lighting = on; };
    hooks.line_width = [] { return g_renderGlFake->lineWidth; };
    hooks.set_line_width = [](float w) { g_renderGlFake->lineWidth = w; };
    hooks.lines = [](const double* xyz, uint64_t n, const uint8_t*) { g_renderGlFake->circles.emplace_back(xyz, xyz + 3 * n); };
    hooks.square = [](const int8_t* n, const float*, const float* c) {
        g_renderGlFake->squares.emplace_back(c, c + 12);
        g_renderGlFake->normals.push_back({n[0], n[1], n[2]});
    };
    ns_render_set_gl_hooks(&hooks);
}

} // namespace

TEST_F(ModelRenderTest, hollowSpheresInThreeDAreCirclesFacingTheViewer)
{
    RenderGlFake fake;
    // A camera turned 90 degrees about y: the view's right (m[0], m[4], m[8]) is world -z.
    const float turned[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    std::copy(turned, turned + 16, fake.modelview);
    installRenderGlFake(&fake);
    state.dimensions = 3;
    state.complexity = 4;
    state.line_width = 3;
    state.vertex_shape.selected = NS_RENDER_ID_VERTEX_HOLLOW_ELLIPSE;
    state.spine_shape.selected = NS_RENDER_ID_SPINE_OFF;
    render();
    EXPECT_TRUE(draws("spheres").empty());
    ASSERT_EQ(fake.circles.size(), 3u);
    EXPECT_TRUE(fake.lighting);          // restored
    EXPECT_EQ(fake.lineWidth, 1.0f);
    const std::vector<double>& circle = fake.circles[2];   // c at (20, 0, 0), radius 3
    ASSERT_EQ(circle.size(), 3u * 32);   // 4n segments of two ends
    for (size_t i = 0; i < circle.size(); i += 3) {
        const double dx = circle[i] - 20, dy = circle[i + 1], dz = circle[i + 2];
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 3.0, 1e-9);
        EXPECT_NEAR(dx, 0.0, 1e-9);   // in the plane the viewer faces (world y-z)
    }
    ns_render_set_gl_hooks(nullptr);
}

TEST(RenderCircles, complexityZeroDrawsNothingButRestoresTheState)
{
    RenderGlFake fake;
    installRenderGlFake(&fake);
    ns_gl_circles_begin(0, 5);
    EXPECT_FALSE(fake.lighting);
    EXPECT_EQ(fake.lineWidth, 5.0f);
    const double at[3] = {0, 0, 0};
    const uint8_t rgba[4] = {1, 2, 3, 4};
    ns_gl_circle_draw(at, rgba, 1.0f);
    ns_gl_circles_end();
    EXPECT_TRUE(fake.circles.empty());
    EXPECT_TRUE(fake.lighting);
    EXPECT_EQ(fake.lineWidth, 1.0f);
    ns_render_set_gl_hooks(nullptr);
}

TEST(RenderCircles, complexitySixteenFillsTheTablesAndMoreIsHeldThere)
{
    ns_gl_circles_begin(16, 1);
    EXPECT_EQ(ns_gl_circles_point_count(), 128);
    ns_gl_circles_end();
    ns_gl_circles_begin(40, 1);
    EXPECT_EQ(ns_gl_circles_point_count(), 128);
    ns_gl_circles_end();
}

TEST_F(ModelRenderTest, voxelsInThreeDAreSquaresAcrossTheView)
{
    RenderGlFake fake;
    installRenderGlFake(&fake);
    NsSpine* s = addSpine(0, 0, 0, NS_SPINE_STUBBY);
    _NsVoxel voxel{};
    voxel.position = {2, 0, 0, 0};
    s->voxels.push_back(&voxel);
    NsVoxelInfo info{};
    info.size = {0.5f, 0.5f, 2.0f};
    info.max_size = 2.0f;
    state.voxel_info = &info;
    state.dimensions = 3;
    ns_model_render_spine_voxels(&model, &state);
    ASSERT_EQ(fake.squares.size(), 1u);
    // Centre (1, 0, 0), half size 1 along the view's right (x) and up (y).
    EXPECT_EQ(fake.squares[0], (std::vector<float>{0, -1, 0, 2, -1, 0, 0, 1, 0, 2, 1, 0}));
    state.dimensions = 2;
    calls().clear();
    ns_model_render_spine_voxels(&model, &state);
    ASSERT_EQ(draws("points").size(), 1u);
    EXPECT_EQ(draws("points")[0].values, (std::vector<double>{1, 0, 0}));
    ns_render_set_gl_hooks(nullptr);
    s->voxels.clear();
}

// Once a detection has filled the voxel table, each entry holds the detection's record: its
// voxels are lit by the surface normal the detection stored, and the voxel table's random
// colours follow the intensity the detection read. The squares used to face the viewer whatever
// the surface, and the colours followed where the records lay in memory.
TEST_F(ModelRenderTest, detectedVoxelsAreDrawnWithTheirNormalsAndIntensityColours)
{
    NsSpinesRun run;
    run.model = &model;
    run.spines = model.spines;
    ns_spines_voxel_table_own(&run);
    ASSERT_TRUE(ns_spines_voxel_table_holds_records(model.spines));
    NsVoxelTable* table = ns_model_spines_voxel_table(&model);
    ASSERT_EQ(ns_voxel_table_set_dimensions(table, 16, 16, 16), 0u);
    const uint64_t count = ns_spines_color_count();
    ASSERT_GT(count, 3u);
    struct Voxel {
        int x;
        uint64_t intensity;
        int8_t normal[3];
    };
    const Voxel made[] = {{1, 7, {0, 127, 0}}, {2, 7 + count, {-90, 0, 90}}, {3, 2, {0, 0, -127}}};
    _NsVoxel* voxels[3] = {};
    for (int i = 0; i < 3; ++i) {
        auto* r = new NsSpineVoxel;
        r->value = made[i].intensity;
        std::copy(made[i].normal, made[i].normal + 3, r->normal);
        const NsPoint3s at = {int16_t(made[i].x), 0, 0, 0};
        ASSERT_EQ(ns_voxel_table_add(table, &at, reinterpret_cast<uint64_t>(r), &voxels[i], float(made[i].intensity)), 0u);
    }
    NsSpine* s = addSpine(0, 0, 0, NS_SPINE_THIN);
    s->voxels.assign(voxels, voxels + 3);
    NsVoxelInfo info{};
    info.size = {1, 1, 1};
    info.max_size = 1;
    state.voxel_info = &info;

    RenderGlFake fake;
    installRenderGlFake(&fake);
    state.dimensions = 3;
    ns_model_render_spine_voxels(&model, &state);
    ASSERT_EQ(fake.normals.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fake.normals[size_t(i)], (std::vector<int>{made[i].normal[0], made[i].normal[1], made[i].normal[2]})) << i;
    ns_render_set_gl_hooks(nullptr);

    // The same intensity modulo the table's length gives the same colour.
    state.dimensions = 2;
    state.random_colors.colors = ns_spines_colors();
    state.random_colors.count = count;
    calls().clear();
    ns_model_render_voxel_table_points(&model, &state);
    const auto points = draws("points");
    ASSERT_EQ(points.size(), 3u);
    std::map<int, uint32_t> colourAt;
    for (const auto& p : points)
        colourAt[int(p.values[0])] = p.color;
    EXPECT_EQ(colourAt[1], ns_spines_colors()[7] | 0xFF000000u);
    EXPECT_EQ(colourAt[2], colourAt[1]);
    EXPECT_EQ(colourAt[3], ns_spines_colors()[2] | 0xFF000000u);
    s->voxels.clear();
    ns_voxel_table_clear(table);
}

TEST(RenderCallbackTable, addReplacesAndDestroysTheOldValue)
{
    NsCallbackTable table;
    ASSERT_EQ(ns_callback_table_construct(&table), 0u);
    static int destroyed = 0;
    destroyed = 0;
    int one = 1, two = 2;
    EXPECT_EQ(ns_callback_table_lookup(&table, 7), nullptr);
    ns_callback_table_add(&table, 7, &one, [](void*) { ++destroyed; });
    EXPECT_EQ(ns_callback_table_lookup(&table, 7), &one);
    ns_callback_table_add(&table, 7, &two, [](void*) { ++destroyed; });
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ns_callback_table_lookup(&table, 7), &two);
    ns_callback_table_add(&table, 0, nullptr, nullptr);
    EXPECT_EQ(ns_callback_table_lookup(&table, 0), nullptr);
    ns_callback_table_destruct(&table);
    EXPECT_EQ(destroyed, 2);
}

TEST(RenderOptions, menuCommandsSelectShapesAndToggleOptions)
{
    NsRenderOptions o;
    // Initial values of the display options.
    EXPECT_TRUE(ns_render_options_checked(&o, NS_RENDER_ID_VERTEX_SOLID_ELLIPSE));
    EXPECT_TRUE(ns_render_options_checked(&o, NS_RENDER_ID_EDGE_LINE));
    EXPECT_TRUE(ns_render_options_checked(&o, NS_RENDER_ID_SPINE_COLOR_TYPE));
    EXPECT_TRUE(ns_render_options_checked(&o, 40268));
    EXPECT_FALSE(ns_render_options_checked(&o, 40255));
    struct Case {
        uint32_t command;
        uint32_t NsRenderOptions::*selector;
    };
    const Case cases[] = {{NS_RENDER_ID_VERTEX_POINT, &NsRenderOptions::vertex_shape},
                          {NS_RENDER_ID_EDGE_HOLLOW_FRUSTUM, &NsRenderOptions::edge_shape},
                          {NS_RENDER_ID_SPINE_VOXEL_TABLE, &NsRenderOptions::spine_shape},
                          {NS_RENDER_ID_VERTEX_COLOR_SECTION, &NsRenderOptions::vertex_color_scheme},
                          {NS_RENDER_ID_EDGE_COLOR_COMPONENT, &NsRenderOptions::edge_color_scheme},
                          {NS_RENDER_ID_SPINE_COLOR_ANGLE, &NsRenderOptions::spine_color_scheme}};
    for (const Case& k : cases) {
        EXPECT_TRUE(ns_render_options_command(&o, k.command));
        EXPECT_EQ(o.*k.selector, k.command);
        EXPECT_TRUE(ns_render_options_checked(&o, k.command));
    }
    EXPECT_FALSE(ns_render_options_checked(&o, NS_RENDER_ID_VERTEX_SOLID_ELLIPSE));
    EXPECT_TRUE(ns_render_options_command(&o, 40252));
    EXPECT_EQ(o.grafter_chain_points, 0);
    NsRenderState s;
    ns_render_state_init(&s);
    ns_render_options_apply(&o, &s);
    EXPECT_EQ(s.grafter_points_off, 1);
    EXPECT_EQ(s.vertex_shape.selected, NS_RENDER_ID_VERTEX_POINT);
    EXPECT_FALSE(ns_render_options_command(&o, 12345));
}

TEST_F(ModelRenderTest, voxelTableDrawingsTellSpineVoxelsFromUnassignedOnes)
{
    NsVoxelTable* table = ns_model_spines_voxel_table(&model);
    ASSERT_EQ(ns_voxel_table_set_dimensions(table, 16, 16, 16), 0u);
    _NsVoxel* voxels[4] = {};
    for (int i = 0; i < 4; ++i) {
        const NsPoint3s at = {int16_t(i), 1, int16_t(i % 2), 0};
        ASSERT_EQ(ns_voxel_table_add(table, &at, uint64_t(10 + i), &voxels[i], 1.0f), 0u);
    }
    voxels[1]->flags |= 1;   // a maximum
    NsSpine* s = addSpine(0, 0, 0, NS_SPINE_THIN);
    s->voxels.push_back(voxels[3]);
    NsVoxelInfo info{};
    info.size = {1, 1, 1};
    state.voxel_info = &info;
    auto cubeColours = [&] {
        calls().clear();
        ns_model_render_unassigned_voxels(&model, &state);
        std::multiset<uint32_t> c;
        for (const auto& d : draws("voxelCubes"))
            c.insert(d.color);
        return c;
    };
    const uint32_t black = ns_palette_color(0), maxima = ns_palette_color(2);
    EXPECT_EQ(cubeColours(), (std::multiset<uint32_t>{black, black, black}));   // the spine's voxel left out
    state.unassigned_maxima = 1;
    EXPECT_EQ(cubeColours(), (std::multiset<uint32_t>{maxima}));
    state.unassigned_all = 1;
    EXPECT_EQ(cubeColours(), (std::multiset<uint32_t>{maxima, black, black}));

    // The voxel table in random colours, one slice of it when the slice filter is on.
    calls().clear();
    ns_model_render_voxel_table_points(&model, &state);
    EXPECT_EQ(draws("points").size(), 4u);
    ns_spines_render_set_slice_filter(true, 1);
    calls().clear();
    ns_model_render_voxel_table_points(&model, &state);
    const auto points = draws("points");
    ns_spines_render_set_slice_filter(false, 0);
    ASSERT_EQ(points.size(), 2u);
    for (const auto& p : points)
        EXPECT_EQ(p.values[2], 1);
    s->voxels.clear();
}

TEST_F(ModelRenderTest, theSamplerPassDrawsEveryGroupItsSwitchesAskFor)
{
    NsSampler sampler;
    ns_sampler_construct(&sampler);
    NsVoxelInfo info{};
    info.size = {1, 1, 1};
    sampler.voxel_info = &info;
    for (int i = 0; i < 2; ++i) {
        nssamplertype node = nullptr;
        ASSERT_EQ(ns_sampler_add(&sampler, &node), 0u);
        ns_sample(node)->center = {float(i), 0, 0};
        ns_sample(node)->radius = 1;
    }
    ns_sample(ns_sampler_begin(&sampler))->is_selected = 1;
    state.sampler = &sampler;
    state.sampler_boxes = 1;
    state.sampler_labels = 1;
    state.sampler_surfaces = 0;
    // A group without begin and end still has its draw called for every item.
    state.callbacks.text.begin = state.callbacks.text.end = nullptr;
    // The sampler pass only; pass numbers beyond 4 are skipped.
    ns_render_state_set_pass(&state, 0, NS_RENDER_PASS_SAMPLER);
    for (uint32_t i = 1; i < NS_RENDER_NUM_PASSES; ++i)
        ns_render_state_set_pass(&state, i, 99);
    render();
    const std::vector<std::string> expected = {"voxelBoxes<", "voxelBoxes", "voxelBoxes", "voxelBoxes>", "lines<", "lines", "lines",
                                               "lines",       "lines",      "lines>",     "spheres<",    "spheres", "spheres>",
                                               "boxes<",      "boxes",      "boxes>",     "text",        "text"};
    EXPECT_EQ(trace(), expected);
    EXPECT_EQ(draws("spheres")[0].solid, 0);   // the loop drawing: no loop found
    EXPECT_EQ(draws("boxes")[0].solid, 1);
    state.sampler = nullptr;
    ns_sampler_destruct(&sampler);
}

namespace {

// A kept growth layer with its measured width from a to b (valid) or none, and its box.
NsSpineLayerCopy keptLayer(uint32_t index, bool valid, float y, double boxX)
{
    NsSpineLayerCopy l;
    l.index = index;
    l.valid = valid ? 1 : 0;
    l.width_end_a = {1, y, 0, 0};
    l.width_end_b = {3, y, 0, 0};
    ns_aabbox3d_set(&l.bounds, boxX, 2, 1, 1, 1, 1);
    return l;
}

} // namespace

// The spine layers drawing: the measured width of each kept layer as a segment in the layer's
// colour (nine palette entries, of which the layers cycle through the first seven), all layers
// or only the one asked for; layers without a measured width have no segment.
TEST_F(ModelRenderTest, layerSegmentsTakeTheirLayersColourAndFollowTheLayerAskedFor)
{
    NsSpine* s = addSpine(0, 0, 0, NS_SPINE_THIN);
    for (uint32_t i = 0; i < 9; ++i)
        s->layers.push_back(keptLayer(i, i != 3, float(i), 0));
    state.vertex_shape.selected = NS_RENDER_ID_VERTEX_OFF;
    state.edge_shape.selected = NS_RENDER_ID_EDGE_OFF;
    state.spine_shape.selected = NS_RENDER_ID_SPINE_VOXELS;
    state.unassigned_maxima = 1;
    model.spines->render_layer = -1;
    render();
    const auto lines = draws("lines");
    ASSERT_EQ(lines.size(), 8u);
    const uint32_t entries[7] = {2, 6, 7, 3, 4, 8, 9};
    std::vector<uint32_t> drawnLayers;
    for (const auto& l : lines) {
        const uint32_t index = uint32_t(l.values[1]);
        drawnLayers.push_back(index);
        EXPECT_EQ(l.color, ns_palette_color(entries[index % 7])) << index;
        EXPECT_EQ(l.values, (std::vector<double>{1, double(index), 0, 3, double(index), 0}));
    }
    EXPECT_EQ(drawnLayers, (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 7, 8}));

    model.spines->render_layer = 2;
    render();
    ASSERT_EQ(draws("lines").size(), 1u);
    EXPECT_EQ(draws("lines")[0].values[1], 2);
    // Hidden spines' layers only while hidden spines are shown.
    s->is_hidden = 1;
    render();
    EXPECT_TRUE(draws("lines").empty());
    state.show_hidden = 1;
    render();
    EXPECT_EQ(draws("lines").size(), 1u);
    state.show_hidden = 0;
    model.spines->render_layer = -1;
}

// The cut-off drawing: the box of layer cutoff_layer - 1 of each spine in palette 1; none for a
// cut-off layer below 1 or beyond a spine's layers.
TEST_F(ModelRenderTest, cutoffBoxesAreTheBoxOfTheLayerBeforeTheCutoff)
{
    NsSpine* s = addSpine(0, 0, 0, NS_SPINE_STUBBY);
    for (uint32_t i = 0; i < 3; ++i)
        s->layers.push_back(keptLayer(i, true, 0, 10.0 * i));
    state.vertex_shape.selected = NS_RENDER_ID_VERTEX_OFF;
    state.edge_shape.selected = NS_RENDER_ID_EDGE_OFF;
    state.spine_shape.selected = NS_RENDER_ID_SPINE_SOLID_VOXEL_CUBES;
    state.spine_voxel_table = 1;
    struct Case {
        int32_t cutoff;
        int boxX;   // -1: no box
    };
    for (const Case c : {Case{2, 10}, Case{1, 0}, Case{3, 20}, Case{0, -1}, Case{4, -1}, Case{-1, -1}}) {
        model.spines->cutoff_layer = c.cutoff;
        render();
        const auto boxes = draws("boxes");
        if (c.boxX < 0) {
            EXPECT_TRUE(boxes.empty()) << c.cutoff;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.cutoff;
        EXPECT_EQ(boxes[0].color, ns_palette_color(1));
        EXPECT_EQ(boxes[0].kind, NS_RENDER_KIND_BOXES);
        EXPECT_EQ(boxes[0].values[0], c.boxX) << c.cutoff;
    }
    model.spines->cutoff_layer = 0;
    state.spine_voxel_table = 0;
}

// A loop the tracer found and kept: the sampler's last sample is drawn filled and the model is
// not drawn at all until the loop's samples go.
TEST_F(ModelRenderTest, aSamplerHoldingALoopHidesTheModelAndFillsItsLastSample)
{
    addSpine(5, 0, 0, NS_SPINE_STUBBY);
    NsSampler sampler;
    ns_sampler_construct(&sampler);
    NsVoxelInfo info{};
    info.size = {1, 1, 1};
    sampler.voxel_info = &info;
    nssamplertype node = nullptr;
    ASSERT_EQ(ns_sampler_add(&sampler, &node), 0u);
    ns_sample(node)->radius = 1;
    ASSERT_EQ(ns_sampler_add(&sampler, &node), 0u);
    ns_sample(node)->radius = 1;
    state.sampler = &sampler;
    ASSERT_FALSE(ns_sampler_found_loop(&sampler));
    render();
    const size_t withModel = calls().size();
    EXPECT_FALSE(draws("lines").empty());

    sampler.found_loop = 1;
    render();
    EXPECT_LT(calls().size(), withModel);
    // Only the sampler's drawings: its sections and its last sample, filled.
    ASSERT_EQ(draws("spheres").size(), 1u);
    EXPECT_EQ(draws("spheres")[0].solid, 1);
    EXPECT_TRUE(draws("points").empty());

    // Samples going clear it.
    ns_sampler_remove(&sampler, ns_sampler_last(&sampler));
    EXPECT_FALSE(ns_sampler_found_loop(&sampler));
    sampler.found_loop = 1;
    ns_sampler_clear(&sampler);
    EXPECT_FALSE(ns_sampler_found_loop(&sampler));
    state.sampler = nullptr;
    ns_sampler_destruct(&sampler);
}
