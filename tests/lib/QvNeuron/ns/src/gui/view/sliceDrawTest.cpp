// Painting a slice view from its workspace: the layers in their order (image, model, overlays),
// the status fields, the seed marker's place at each zoom, the XY slice band, "Flash Model",
// spine numbers in every projection and the display window's overlay hooks.

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

class SliceDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ws = workspaceCreate("slice view");
        ASSERT_NE(ws, nullptr);
        NsImage* v = workspaceVolume(ws);
        ASSERT_EQ(ns_image_allocate(v, NS_PIXEL_LUM_U8, 64, 48, 6, 1), 0u);
        std::memset(ns_image_pixels(v), 0, ns_image_pixels_size(v));
        // A mid-grey block at x 40..49, y 30..39 on every slice.
        for (uint64_t z = 0; z < 6; ++z)
            for (uint64_t y = 30; y < 40; ++y)
                std::memset(static_cast<uint8_t*>(ns_image_pixels(v)) + z * v->slice_bytes + y * v->row_bytes + 40, 128, 10);
        *workspaceRoi(ws) = {{0, 0, 0, 0}, {63, 47, 5, 0}};
        *workspaceProjectedRoi(ws) = *workspaceRoi(ws);
        ASSERT_EQ(workspaceSetVoxelSize(ws, 1.0f, 1.0f, 1.0f), 0u);
        ASSERT_EQ(workspaceAllocateProjections(ws), 0u);
        workspaceStartProjections(ws);
        workspaceWaitProjections();
        for (uint32_t p = 0; p < 3; ++p)
            workspaceSetViewZoom(ws, 0, p, 2.0f);
        view.workspace = ws;
        view.client = QRect(0, 0, 128, 96);
        saved = *ns_render_options();
        savedSlice = *qvNeuronSliceOptions();
        ns_render_options()->flicker_free = 0;
        // The drawing's own pieces: a tracer window painted earlier in this process leaves its
        // overlays (the projection axes among them) installed.
        qvNeuronSetSliceOverlays(nullptr);
    }
    void TearDown() override
    {
        *ns_render_options() = saved;
        *qvNeuronSliceOptions() = savedSlice;
        qvNeuronSetSliceOverlays(nullptr);
        workspaceOptions().sliceViewer = false;
        workspaceOptions().currentSlice = 0;
        workspaceStopProjections();
        workspaceFree(ws);
    }

    NsModel* model() { return workspaceModel(ws); }

    void addEdge(float x0, float y0, float x1, float y1)
    {
        NsModelVertex* a = ns_model_new_vertex(model());
        NsModelVertex* b = ns_model_new_vertex(model());
        a->position[0] = x0, a->position[1] = y0, a->position[2] = 2;
        b->position[0] = x1, b->position[1] = y1, b->position[2] = 2;
        a->radius = b->radius = 0.5f;
        ns_model_vertex_add_edge(a, b, nullptr, nullptr);
        ns_model_add_origin(model(), a);
    }

    QImage paint(QColor background = Qt::black)
    {
        QImage img(view.client.size(), QImage::Format_RGB32);
        img.fill(background);
        QPainter p(&img);
        view.redraw = true;
        displayWindowPaint(&view, &p);
        p.end();
        return img;
    }

    _WorkspaceResource* ws = nullptr;
    QvNeuronSliceView view;
    NsRenderOptions saved;
    QvNeuronSliceOptions savedSlice;
};

} // namespace

TEST_F(SliceDrawTest, theImageThenTheModelAtTheViewsZoom)
{
    ns_render_options()->vertex_shape = NS_RENDER_ID_VERTEX_OFF;
    addEdge(5, 10, 30, 10);
    const QImage img = paint();
    EXPECT_FALSE(view.redraw);
    EXPECT_EQ(view.status[3], QStringLiteral("200.00%"));
    // The grey block at voxel (45, 35) is at pixel (90, 70) at zoom 2.
    EXPECT_EQ(img.pixelColor(91, 71), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(60, 60), QColor(Qt::black));
    // The edge at y = 10 micrometres: pixel row (10 + 0.5) * 2 = 21, in the single edge colour.
    const QColor edge = QColor::fromRgb(QRgb(0xFF000000u | (workspacePaletteColor(ws, 10) & 0xFF) << 16 |
                                             (workspacePaletteColor(ws, 10) & 0xFF00) | (workspacePaletteColor(ws, 10) >> 16 & 0xFF)));
    EXPECT_EQ(img.pixelColor(40, 21), edge);
    EXPECT_EQ(view.visible, QRect(QPoint(0, 0), QPoint(64, 48)));
}

TEST_F(SliceDrawTest, withoutAWorkspaceOnlyTheZoomFieldIsCleared)
{
    view.workspace = nullptr;
    view.status[3] = QStringLiteral("100.00%");
    const QImage img = paint();
    EXPECT_TRUE(view.status[3].isEmpty());
    EXPECT_FALSE(view.redraw);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::black));
    // A clear redraw flag paints nothing at all.
    view.workspace = ws;
    QImage again(view.client.size(), QImage::Format_RGB32);
    again.fill(Qt::black);
    QPainter p(&again);
    view.redraw = false;
    displayWindowPaint(&view, &p);
    p.end();
    EXPECT_TRUE(view.status[3].isEmpty());
}

TEST_F(SliceDrawTest, theSeedMarkerSitsOnItsVoxelAtEveryZoom)
{
    workspaceSetSeed(ws, 20, 12, 1);
    view.mouseMode = QV_NEURON_MODE_SEED;
    struct Case {
        float zoom;
        int sx, sy;
    };
    // trunc(zoom) / 2 into the voxel: 0 at zoom 1, 4 at zoom 8 (scroll 10, 5 at zoom 8).
    const Case cases[] = {{1.0f, 20, 12}, {8.0f, (20 - 10) * 8 + 4, (12 - 5) * 8 + 4}};
    for (const Case& k : cases) {
        workspaceSetViewZoom(ws, 0, 0, k.zoom);
        workspaceSetViewScroll(ws, 0, 0, k.zoom > 1 ? 10 : 0, k.zoom > 1 ? 5 : 0);
        const QImage img = paint();
        // The dashed horizontal line lies on row sy, every other pixel lit (clear of the arrows).
        int lit = 0;
        for (int x = 30; x < 60; ++x)
            lit += img.pixelColor(x, k.sy) == QColor(Qt::white) ? 1 : 0;
        EXPECT_NEAR(lit, 15, 2) << k.zoom;
        int litAbove = 0;
        for (int x = 30; x < 60; ++x)
            litAbove += img.pixelColor(x, k.sy - 2) == QColor(Qt::white) ? 1 : 0;
        EXPECT_EQ(litAbove, 0) << k.zoom;
        // The down arrow is centred on the vertical line at the top.
        EXPECT_NE(img.pixelColor(k.sx, 3), QColor(Qt::black)) << k.zoom;
    }
}

TEST_F(SliceDrawTest, flashModelFramesTheViewAndHidesModelAndSeed)
{
    addEdge(5, 10, 30, 10);
    workspaceSetSeed(ws, 20, 12, 1);
    qvNeuronSliceOptions()->seedAlwaysVisible = true;
    ns_render_options()->flash_model = 1;
    view.toScreen = false;
    const QImage img = paint();
    EXPECT_EQ(img.pixelColor(40, 21), QColor(Qt::black));   // no edge
    EXPECT_EQ(img.pixelColor(0, 50), QColor(Qt::white));   // the frame
    EXPECT_EQ(img.pixelColor(127, 50), QColor(Qt::white));
    int seedRow = 0;
    for (int x = 0; x < 128; ++x)
        seedRow += img.pixelColor(x, 24) == QColor(Qt::white) ? 1 : 0;
    EXPECT_LE(seedRow, 2);   // only the frame's two pixels
}

// "Flash Model" and "Flash Hidden" reached only the 3-D viewer: the slice views read the display
// options, which the 3-D drawing alone set, so with no 3-D viewer open they never flashed.
TEST_F(SliceDrawTest, RegressionTheFlashCommandsReachTheSliceViewsWithoutTheThreeDViewer)
{
    addEdge(5, 10, 30, 10);   // drawn at (40, 21) at zoom 2
    addEdge(5, 20, 30, 20);   // hidden below, drawn at (40, 41)
    NsModel* m = model();
    for (const auto& v : m->vertices)
        if (v->position[1] == 20)
            v->flags |= NS_MODEL_VERTEX_FLAG_HIDDEN;
    view.toScreen = false;
    Viewer3dHooks hooks;
    hooks.startFlashTimer = [](tagMainWindow&, int32_t) { return true; };   // the timer ends it below
    viewer3dSetHooks(&hooks);
    viewer3dResetForTest();
    tagMainWindow record;
    tagMainWindow* previous = mainWindowRecord();
    setMainWindowRecord(&record);
    const QColor black(Qt::black);
    struct Case {
        void (*flash)(tagMainWindow*);
        int32_t timer;
        bool shownEdge, hiddenEdge;   // drawn while flashing
    };
    const Case cases[] = {{flashModel, 79, false, false}, {flashHidden, 89, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        QImage img = paint();
        ASSERT_NE(img.pixelColor(40, 21), black);
        ASSERT_EQ(img.pixelColor(40, 41), black);
        c.flash(&record);
        img = paint();
        EXPECT_EQ(img.pixelColor(40, 21) != black, c.shownEdge);
        EXPECT_EQ(img.pixelColor(40, 41) != black, c.hiddenEdge);
        viewer3dFlashTimerFired(&record, c.timer);
        img = paint();
        EXPECT_NE(img.pixelColor(40, 21), black);
        EXPECT_EQ(img.pixelColor(40, 41), black);
    }
    setMainWindowRecord(previous);
    viewer3dResetForTest();
    viewer3dSetHooks(nullptr);
}

TEST_F(SliceDrawTest, theXySliceBandIsAtLeastOnePixelWide)
{
    workspaceOptions().sliceViewer = true;
    workspaceOptions().currentSlice = 2;
    view.projection = 1;   // ZY: z runs across
    workspaceSetViewZoom(ws, 0, 1, 0.5f);
    const QImage img = paint();
    EXPECT_EQ(view.status[2], QStringLiteral("XY Slice = 3"));
    // Slice 2 at zoom 0.5: pixel 1, one pixel wide, over the ROI's height (0 to 24).
    EXPECT_EQ(img.pixelColor(1, 10), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(2, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(1, 30), QColor(Qt::black));
}

TEST_F(SliceDrawTest, spineNumbersAppearInEveryProjectionAtTheSpine)
{
    NsSpinePos s;
    ASSERT_EQ(ns_model_add_spine(model(), &s), 0u);
    ns_spine_set_position(s, 10, 20, 4);
    qvNeuronSliceOptions()->spineIds = true;
    ns_render_options()->spine_shape = NS_RENDER_ID_SPINE_OFF;
    // Black numbers over the inverted palette (white background, the block 127).
    workspaceSetPaletteType(ws, 1);
    for (int32_t p = 0; p < 3; ++p) {
        view.projection = p;
        QImage img = paint(Qt::white);
        const double h = p == 1 ? 4.5 : 10.5, v = p == 2 ? 4.5 : 20.5;
        const QRect around(int(h * 2) - 12, int(v * 2) - 12, 24, 24);
        int lit = 0, far = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) != QColor(Qt::white) && img.pixelColor(x, y) != QColor(127, 127, 127))
                    (around.contains(x, y) ? lit : far) += 1;
        EXPECT_GT(lit, 0) << p;
        EXPECT_EQ(far, 0) << p;
    }
}

// Regression: the spine numbers took the pen the model's drawing had left on the painter (here
// the edge colour of the edge drawn before them); a number with a font and no colour of its own
// is black.
TEST_F(SliceDrawTest, spineNumbersAreBlackWhateverPenTheModelLeft)
{
    NsSpinePos s;
    ASSERT_EQ(ns_model_add_spine(model(), &s), 0u);
    ns_spine_set_position(s, 10, 20, 4);
    addEdge(40, 2, 60, 2);
    qvNeuronSliceOptions()->spineIds = true;
    ns_render_options()->spine_shape = NS_RENDER_ID_SPINE_OFF;
    ns_render_options()->vertex_shape = NS_RENDER_ID_VERTEX_OFF;
    ns_render_options()->edge_shape = NS_RENDER_ID_EDGE_LINE;
    workspaceSetPaletteType(ws, 1);   // white ground, so black text shows
    view.projection = 0;
    const QImage img = paint(Qt::white);
    const QRect around(21 - 12, 41 - 12, 24, 24);
    int dark = 0, coloured = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            dark += c.lightness() < 128 ? 1 : 0;
            coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 8 ? 1 : 0;
        }
    EXPECT_GT(dark, 5) << "the number is drawn";
    EXPECT_EQ(coloured, 0) << "no pixel of the number takes the edge's colour";
}

namespace {

int g_sliceTiles = 0, g_sliceLabels = 0, g_sliceAxes = 0, g_sliceSlider = 0;

} // namespace

TEST_F(SliceDrawTest, theDisplayWindowsOverlaysAreCalledInTheirPlaces)
{
    addEdge(5, 10, 30, 10);
    QvNeuronSliceOverlays o;
    o.drawTiles = [](QvNeuronSliceView*, QPainter*) { ++g_sliceTiles; };
    o.drawEdgeLabel = [](QvNeuronSliceView*, QPainter*, const NsVector4f*, uint64_t) { ++g_sliceLabels; };
    o.drawAxes = [](QvNeuronSliceView*, QPainter*) { ++g_sliceAxes; };
    o.setupSliceSlider = [](QvNeuronSliceView*) { ++g_sliceSlider; };
    qvNeuronSetSliceOverlays(&o);
    qvNeuronSliceOptions()->edgeOrderNumbers = true;
    g_sliceTiles = g_sliceLabels = g_sliceAxes = g_sliceSlider = 0;
    const QImage img = paint();
    EXPECT_EQ(g_sliceTiles, 1);
    EXPECT_EQ(img.pixelColor(91, 71), QColor(Qt::black));   // the hook drew the image instead
    EXPECT_GE(g_sliceLabels, 1);
    EXPECT_EQ(g_sliceAxes, 1);
    EXPECT_EQ(g_sliceSlider, 1);
    qvNeuronSliceOptions()->projectionAxes = false;
    paint();
    EXPECT_EQ(g_sliceAxes, 1);
}

TEST_F(SliceDrawTest, shollCirclesAreEachAnnulusStartAndTheLastEnd)
{
    NsShollAnalysis* sholl = workspaceSholl(ws);
    sholl->center[0] = 31.5f, sholl->center[1] = 23.5f, sholl->center[2] = 2;
    for (uint64_t i = 0; i < 2; ++i) {
        NsShollAnnulus a;
        a.index = i;
        a.start_radius = 4.0f + 6.0f * float(i);
        a.end_radius = a.start_radius + 6.0f;
        sholl->annuli.push_back(a);
    }
    qvNeuronSliceOptions()->shollSpheres = true;
    workspaceSetPaletteType(ws, 0);
    const QImage img = paint();
    // Centre (31.5 + 0.5, 23.5 + 0.5) voxels at zoom 2: pixel (64, 48); rings of 8, 20 and 32 pixels.
    auto litAt = [&](int dx) { return img.pixelColor(64 + dx, 48) == QColor(Qt::white); };
    EXPECT_TRUE(litAt(8) || litAt(7));
    EXPECT_TRUE(litAt(20) || litAt(19));
    EXPECT_TRUE(litAt(32) || litAt(31));
    EXPECT_FALSE(litAt(14));
    EXPECT_FALSE(litAt(26));
    EXPECT_FALSE(litAt(44));
    sholl->annuli.clear();
}

namespace {

struct SliceGraftLabels {
    int whileGrafting = 0, afterwards = 0;
    bool grafting = false;
};
SliceGraftLabels g_sliceGraftLabels;

} // namespace

// Regression: "Edge Section Numbers (2D Only)" labelled the model while it was being traced, as
// "Edge Order Numbers (2D Only)" does not: every view painted during a graft worked out the section
// labels of the raw model the tracing was growing. Both kinds wait for the tracing to end.
TEST_F(SliceDrawTest, RegressionEdgeSectionNumbersWaitForTheTracingToEnd)
{
    addEdge(5, 10, 30, 10);
    QvNeuronSliceOverlays o;
    o.drawEdgeLabel = [](QvNeuronSliceView*, QPainter*, const NsVector4f*, uint64_t) {
        ++(g_sliceGraftLabels.grafting ? g_sliceGraftLabels.whileGrafting : g_sliceGraftLabels.afterwards);
    };
    qvNeuronSetSliceOverlays(&o);
    g_sliceGraftLabels = {};
    NsSettings settings;
    ns_settings_init(&settings);
    const NsVector3f one = {1, 1, 1};
    ASSERT_EQ(ns_voxel_info_construct(&settings.voxel_info, &one), 0u);
    settings.neurite.seed = {45, 35, 2, 0};   // inside the grey block
    NsModel filtered;
    NsGraftArgs args;
    args.filtered = &filtered;
    args.settings = &settings;
    args.image = workspaceVolume(ws);
    args.roi = *workspaceRoi(ws);
    args.first_threshold = 60;
    args.first_contrast = 60;
    args.update_rate = 0.5f;
    using Self = std::remove_pointer_t<decltype(this)>;
    args.render = [](void* user) {
        auto* t = static_cast<Self*>(user);
        g_sliceGraftLabels.grafting = ns_model_grafter_is_running(t->model());
        t->paint();
    };
    args.render_user = this;
    struct Case {
        bool section, order;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.section ? "section numbers" : "order numbers");
        qvNeuronSliceOptions()->edgeSectionNumbers = c.section;
        qvNeuronSliceOptions()->edgeOrderNumbers = c.order;
        g_sliceGraftLabels = {};
        int32_t ran = -1;
        ASSERT_EQ(ns_model_graft(model(), &args, &ran), 0u);
        EXPECT_EQ(g_sliceGraftLabels.whileGrafting, 0);
        g_sliceGraftLabels.grafting = false;
        paint();
        EXPECT_GE(g_sliceGraftLabels.afterwards, 1) << "the labels show once the tracing has ended";
    }
}

// Regression: with the XY slice viewer on, the voxels a spine detection kept were all drawn over
// the one slice the XY view shows, those of other slices too; the ZY view, a projection through
// every slice, keeps them all.
TEST_F(SliceDrawTest, RegressionTheXySliceShowsOnlyTheDetectionVoxelsOfItsSlice)
{
    NsVoxelTable* table = ns_model_spines_voxel_table(model());
    ASSERT_EQ(ns_voxel_table_set_dimensions(table, 64, 48, 6), 0u);
    const NsPoint3s onSlice = {10, 10, 1, 0}, offSlice = {20, 10, 4, 0};
    ASSERT_EQ(ns_voxel_table_add(table, &onSlice, 0, nullptr, 7.0f), 0u);
    ASSERT_EQ(ns_voxel_table_add(table, &offSlice, 0, nullptr, 7.0f), 0u);
    ns_render_options()->vertex_shape = NS_RENDER_ID_VERTEX_OFF;
    ns_render_options()->spine_shape = NS_RENDER_ID_SPINE_VOXELS;
    ns_render_options()->spine_voxel_table = 1;
    // Voxel (x, y) at zoom 2 covers pixels 2x .. 2x + 1.
    const auto litNear = [](const QImage& img, int x, int y) {
        for (int dy = -2; dy <= 3; ++dy)
            for (int dx = -2; dx <= 3; ++dx)
                if (img.pixelColor(x + dx, y + dy) != QColor(Qt::black))
                    return true;
        return false;
    };
    struct Case {
        bool sliceViewer;
        int32_t projection;
        QPoint on, off;
        bool offLit;
    };
    const Case cases[] = {
        {false, 0, {20, 20}, {40, 20}, true},
        {true, 0, {20, 20}, {40, 20}, false},
        {true, 1, {2, 20}, {8, 20}, true},   // ZY: z across, y down
    };
    for (const Case& c : cases) {
        workspaceOptions().sliceViewer = c.sliceViewer;
        workspaceOptions().currentSlice = 1;
        view.projection = c.projection;
        const QImage img = paint();
        EXPECT_TRUE(litNear(img, c.on.x(), c.on.y())) << c.sliceViewer << " " << c.projection;
        EXPECT_EQ(litNear(img, c.off.x(), c.off.y()), c.offLit) << c.sliceViewer << " " << c.projection;
    }
    ns_voxel_table_clear(table);
}
