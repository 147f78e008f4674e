// The slice views' model drawing with runs of shapes gathered, against the former callbacks (one
// QPainter call per shape, kept in formerSliceRender.h), pixel for pixel: a traced model with
// branches, wobble, radii, several colour schemes, selected vertices, spines and outlines, over
// a noisy image, at several zooms, in the three projections, and on painters where gathering
// does not apply (clipped, translated, antialiased, half opaque).

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceRender.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include "tests/lib/QvNeuron/ns/src/gui/view/formerSliceRender.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// displayWindowRenderModel as it was, through the former callbacks and painter scope.
void formerRenderModel(QvNeuronSliceView* view, QPainter* painter)
{
    NsRenderState* s = qvNeuronSliceRenderState();
    const NsRenderState kept = *s;   // its tables and callbacks, put back after
    _WorkspaceResource* ws = view->workspace;
    formerSlice::qvNeuronSliceRenderInstallBeginEnd(s);
    formerSlice::qvNeuronSliceRenderInstallDraws(s, view->projection);
    s->volume = workspaceVolume(ws);
    s->reserved_words[0] = s->reserved_words[1] = s->reserved_words[2] = nullptr;
    s->model = workspaceModel(ws);
    s->sampler = workspaceSampler(ws);
    s->voxel_info = workspaceVoxelInfo(ws);
    s->settings = workspaceSettings(ws);
    s->classifier = ns_spines_classifier_current();
    ns_render_options_apply(ns_render_options(), s);
    NsRenderStateTables tables;
    ns_render_state_setup_tables(s, &tables);
    uint32_t palette[WORKSPACE_COLOURS], colours[5];
    for (uint32_t i = 0; i < WORKSPACE_COLOURS; ++i)
        palette[i] = workspacePaletteColor(ws, i);
    for (uint32_t k = 0; k < 5; ++k)
        colours[k] = workspaceColour(ws, k);
    ns_render_state_fill_colors(s, &tables, palette, colours);
    s->fill_cache.table = workspaceCallbackTable(ws, 1);
    s->stroke_cache.table = workspaceCallbackTable(ws, 0);
    s->line_width = view->lineWidth;
    s->point_size = 2 * view->lineWidth;
    s->slice_origin[0] = int32_t(view->scroll.x);
    s->slice_origin[1] = int32_t(view->scroll.y);
    s->projection = view->projection;
    s->zoom = view->zoom;
    {
        formerSlice::QvNeuronSlicePainter scope(painter);
        ns_model_render(s);
    }
    *s = kept;
}

struct BatchCase {
    uint32_t vertexShape, edgeShape, spineShape, vertexScheme, edgeScheme;
    int32_t outlines;
    float zoom;
    int32_t projection;
    uint64_t lineWidth;
};

class SliceBatchPixelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ws = workspaceCreate("gathered shapes");
        ASSERT_NE(ws, nullptr);
        NsImage* v = workspaceVolume(ws);
        ASSERT_EQ(ns_image_allocate(v, NS_PIXEL_LUM_U8, 200, 160, 12, 1), 0u);
        std::memset(ns_image_pixels(v), 0, ns_image_pixels_size(v));
        *workspaceRoi(ws) = {{0, 0, 0, 0}, {199, 159, 11, 0}};
        *workspaceProjectedRoi(ws) = *workspaceRoi(ws);
        ASSERT_EQ(workspaceSetVoxelSize(ws, 0.25f, 0.25f, 0.5f), 0u);
        saved = *ns_render_options();
        ns_render_options()->flicker_free = 0;
        buildModel();
        view.workspace = ws;
        view.client = QRect(0, 0, 400, 300);
        std::mt19937 gen(5);
        background = QImage(view.client.size(), QImage::Format_RGB32);
        for (int y = 0; y < background.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(background.scanLine(y));
            for (int x = 0; x < background.width(); ++x)
                line[x] = 0xFF000000u | (gen() & 0xFFFFFFu);
        }
    }
    void TearDown() override
    {
        *ns_render_options() = saved;
        workspaceFree(ws);
    }

    // A trunk and six branches of about 700 vertices, wobbling, with varying radii and types,
    // some vertices selected, and spines along the trunk.
    void buildModel()
    {
        NsModel* m = workspaceModel(ws);
        std::mt19937 gen(21);
        std::uniform_real_distribution<float> wobble(-0.08f, 0.08f), radius(0.3f, 1.6f);
        std::vector<NsModelVertex*> vs;
        for (int branch = 0; branch < 7; ++branch) {
            NsModelVertex* parent = branch == 0 ? nullptr : vs[size_t(40 * branch)];
            float x = parent ? parent->position[0] : 2.0f, y = parent ? parent->position[1] : 20.0f;
            float z = parent ? parent->position[2] : 1.0f;
            const float angle = branch == 0 ? 0.05f : (branch % 2 ? 1.0f : -0.9f) + 0.1f * float(branch);
            for (int i = 0; i < 100; ++i) {
                NsModelVertex* vx = ns_model_new_vertex(m);
                x += 0.35f * std::cos(angle) + wobble(gen);
                y += 0.35f * std::sin(angle) + wobble(gen);
                z = std::clamp(z + wobble(gen), 0.0f, 5.5f);
                vx->position[0] = std::clamp(x, 0.0f, 49.0f), vx->position[1] = std::clamp(y, 0.0f, 39.0f), vx->position[2] = z;
                vx->radius = radius(gen);
                vx->function_type = uint32_t(gen() % 5);
                if (gen() % 9 == 0)
                    vx->flags |= NS_MODEL_VERTEX_FLAG_SELECTED;
                if (parent)
                    ns_model_vertex_add_edge(parent, vx, nullptr, nullptr);
                parent = vx;
                vs.push_back(vx);
            }
        }
        ns_model_add_origin(m, vs.front());
        for (int k = 0; k < 30; ++k) {
            NsSpinePos s;
            ASSERT_EQ(ns_model_add_spine(m, &s), 0u);
            const NsModelVertex* at = vs[size_t(3 * k + 1)];
            ns_spine_set_position(s, at->position[0] + 0.8f, at->position[1] - 0.7f, at->position[2]);
            ns_spine_set_head_diameter(s, 0.4 + 0.05 * k);
        }
    }

    QImage paint(const std::function<void(QvNeuronSliceView*, QPainter*)>& draw,
                 const std::function<void(QPainter*)>& setUpPainter)
    {
        QImage img = background.copy();
        img.setDevicePixelRatio(pixelRatio);
        QPainter p(&img);
        setUpPainter(&p);
        draw(&view, &p);
        p.end();
        return img;
    }

    // Both drawings of the model on a copy of the background; the first differing pixel, if any.
    void expectSamePixels(const BatchCase& c, const std::function<void(QPainter*)>& setUpPainter, const char* painterName)
    {
        SCOPED_TRACE(testing::Message() << painterName << " vertex " << c.vertexShape << " edge " << c.edgeShape << " spine "
                                        << c.spineShape << " schemes " << c.vertexScheme << "/" << c.edgeScheme << " outlines "
                                        << c.outlines << " zoom " << c.zoom << " projection " << c.projection << " width "
                                        << c.lineWidth);
        NsRenderOptions* o = ns_render_options();
        o->vertex_shape = c.vertexShape, o->edge_shape = c.edgeShape, o->spine_shape = c.spineShape;
        o->vertex_color_scheme = c.vertexScheme, o->edge_color_scheme = c.edgeScheme;
        o->shape_outlines = c.outlines;
        view.projection = c.projection;
        view.zoom = c.zoom;
        view.scroll = {c.projection == 1 ? 0 : 3, c.projection == 2 ? 0 : c.zoom > 4 ? 62 : 5};
        view.lineWidth = c.lineWidth;
        const QImage former = paint(formerRenderModel, setUpPainter);
        const QImage now = paint(displayWindowRenderModel, setUpPainter);
        ASSERT_NE(former, background) << "the model drew nothing";
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                if (now.pixel(x, y) != former.pixel(x, y)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << now.pixel(x, y) << ", was " << former.pixel(x, y);
                    return;
                }
    }

    _WorkspaceResource* ws = nullptr;
    QvNeuronSliceView view;
    NsRenderOptions saved;
    QImage background;
    qreal pixelRatio = 1;   // of the painted image
};

const std::vector<BatchCase>& batchCases()
{
    static const std::vector<BatchCase> cases = {
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_SPINE_SOLID_ELLIPSE, NS_RENDER_ID_VERTEX_COLOR_TYPE,
         NS_RENDER_ID_EDGE_COLOR_SINGLE, 1, 1.0f, 0, 1},
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_SPINE_SOLID_ELLIPSE, NS_RENDER_ID_VERTEX_COLOR_TYPE,
         NS_RENDER_ID_EDGE_COLOR_SINGLE, 0, 1.0f, 0, 1},
        {NS_RENDER_ID_VERTEX_HOLLOW_ELLIPSE, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_SPINE_HOLLOW_ELLIPSE, NS_RENDER_ID_VERTEX_COLOR_SINGLE,
         NS_RENDER_ID_EDGE_COLOR_COMPONENT, 1, 2.0f, 0, 2},
        {NS_RENDER_ID_VERTEX_POINT, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_SPINE_SOLID_BALL_AND_STICK, NS_RENDER_ID_VERTEX_COLOR_TYPE,
         NS_RENDER_ID_EDGE_COLOR_SINGLE, 1, 1.0f, 0, 3},
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_EDGE_SOLID_FRUSTUM, NS_RENDER_ID_SPINE_SOLID_ELLIPSE,
         NS_RENDER_ID_VERTEX_COLOR_ORDER, NS_RENDER_ID_EDGE_COLOR_ORDER, 1, 1.5f, 0, 1},
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_EDGE_HOLLOW_FRUSTUM, NS_RENDER_ID_SPINE_HOLLOW_BALL_AND_STICK,
         NS_RENDER_ID_VERTEX_COLOR_COMPONENT, NS_RENDER_ID_EDGE_COLOR_SECTION, 0, 0.5f, 0, 1},
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_SPINE_SOLID_ELLIPSE, NS_RENDER_ID_VERTEX_COLOR_TYPE,
         NS_RENDER_ID_EDGE_COLOR_SINGLE, 1, 6.0f, 0, 1},
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_SPINE_SOLID_ELLIPSE, NS_RENDER_ID_VERTEX_COLOR_TYPE,
         NS_RENDER_ID_EDGE_COLOR_SINGLE, 1, 3.0f, 1, 1},
        {NS_RENDER_ID_VERTEX_HOLLOW_ELLIPSE, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_SPINE_SOLID_ELLIPSE, NS_RENDER_ID_VERTEX_COLOR_TYPE,
         NS_RENDER_ID_EDGE_COLOR_FUNCTION, 1, 3.0f, 2, 1},
    };
    return cases;
}

} // namespace

TEST_F(SliceBatchPixelsTest, gatheredShapesPaintTheFormerPixels)
{
    for (const BatchCase& c : batchCases())
        expectSamePixels(c, [](QPainter*) {}, "plain");
}

// Clipped painters gather too; translated, antialiased and half opaque ones draw shape by shape.
TEST_F(SliceBatchPixelsTest, clippedTranslatedAntialiasedAndHalfOpaquePaintersToo)
{
    const std::vector<std::pair<const char*, std::function<void(QPainter*)>>> painters = {
        {"clipped", [](QPainter* p) { p->setClipRect(QRect(37, 21, 250, 190)); }},
        {"clipped to a region", [](QPainter* p) { p->setClipRegion(QRegion(20, 20, 300, 200) - QRegion(90, 60, 80, 70)); }},
        {"translated", [](QPainter* p) { p->translate(13, -7); }},
        {"antialiased", [](QPainter* p) { p->setRenderHint(QPainter::Antialiasing); }},
        {"half opaque", [](QPainter* p) { p->setOpacity(0.5); }},
    };
    for (const auto& [name, setUp] : painters)
        for (size_t k : {size_t(0), size_t(2), size_t(4)})
            expectSamePixels(batchCases()[k], setUp, name);
}

// A device of two pixels a point scales every shape: drawn one by one, as before.
TEST_F(SliceBatchPixelsTest, aHighDensityDeviceDrawsShapeByShape)
{
    pixelRatio = 2;
    for (size_t k : {size_t(0), size_t(3), size_t(6)})
        expectSamePixels(batchCases()[k], [](QPainter*) {}, "two pixels a point");
}
