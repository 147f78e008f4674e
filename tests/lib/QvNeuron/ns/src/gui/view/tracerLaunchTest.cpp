// The tracer windows of a sequence image, headless: one per channel of the current frame, their
// tracing kept in the image's records across frame changes, closing, "no show" and saving, and
// drawn over the image's frame.

#include "sequence/core/SeqImageOffline.h"

#include "ephys/data/ExternalPrefFile.h"
#include "platform/gui/ApplicationNS.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "platform/gui/WindowNS.h"
#include "tests/support/alertRecorder.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-io.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"
#include "platform/dispatch/qvDispatch.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>

#include "tests/lib/QvNeuron/ns/src/gui/nsMessageBoxAnswer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

const QString kSwcSamples = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/");

// 32 x 24 8-bit, two channels (channel 1 dark, channel 2 bright), three frames, two z slices.
std::unique_ptr<SeqImageOffline> makeTwoChannelStack()
{
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st = img->setupNewImage(vec2<int>(1, 1), 1, 32, 24, 2, 3, 2,
                                          [](SeqImageOnDisk* im) -> statusT {
                                              for (int64_t f = 0; f < 3; ++f)
                                                  for (int64_t c = 0; c < 2; ++c)
                                                      for (int64_t z = 0; z < 2; ++z) {
                                                          auto* p = static_cast<uint8_t*>(im->rawDataPtr(f, c, z));
                                                          if (!p)
                                                              return kErrGeneral;
                                                          for (int i = 0; i < 32 * 24; ++i)
                                                              p[i] = uint8_t(c == 0 ? 20 : 200);
                                                      }
                                              return 0;
                                          },
                                          nullptr, 0);
    EXPECT_EQ(st, 0);
    img->windowTitle = QStringLiteral("stack");
    return img;
}

struct TracerLaunchTest : ::testing::Test {
    QTemporaryDir dir;
    static void SetUpTestSuite() { ASSERT_FALSE(ns_error_is_failure(ns_library_init())); }
    void SetUp() override
    {
        ApplicationNS::shared();
        QvNeuronDisplayWindow::setConfigPath(dir.filePath(QStringLiteral("config")));
        ns_platform_set_print_handler([](const char*) {});
        installQvNeuronTracerWindows();
    }
    void TearDown() override
    {
        ns_platform_set_print_handler({});
        qvDrainMainQueue();
    }
    static void importNeuron(QvNeuronTracerWindow* w)
    {
        w->displayController()->importSwc(kSwcSamples + QStringLiteral("neurom_simple.swc"));
    }
    static uint64_t vertices(QvNeuronTracerWindow* w) { return ns_model_num_vertices(w->displayController()->model()); }
};

} // namespace

TEST_F(TracerLaunchTest, showOpensOneWindowPerChannelWithItsOwnPicture)
{
    auto img = makeTwoChannelStack();
    img->currentFrame = 1;
    ASSERT_EQ(img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer), 0);
    const auto windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->window()->title(), QStringLiteral("stack fr2 ch1 - QvNeuron"));
    EXPECT_EQ(windows[1]->window()->title(), QStringLiteral("stack fr2 ch2 - QvNeuron"));
    EXPECT_EQ(windows[1]->channel(), 1);
    EXPECT_EQ(qGray(windows[0]->view()->picture().pixel(3, 3)), 20);
    EXPECT_EQ(qGray(windows[1]->view()->picture().pixel(3, 3)), 200);
    // The first window answers the old single-window call, brought to the front.
    EXPECT_EQ(openNeuronTracingWindow(img.get()), windows[0]);
    EXPECT_EQ(neuronTracingWindowsOf(img.get()), windows);
}

TEST_F(TracerLaunchTest, tracingStaysWithItsFrameAcrossFrameChangesAndNoShow)
{
    auto img = makeTwoChannelStack();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    auto windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    importNeuron(windows[1]);
    ASSERT_EQ(vertices(windows[1]), 9u);
    EXPECT_TRUE(img->isModified());

    // Frame 2 has no records: the windows keep showing frame 1, their tracing stored.
    img->setFrame(2, false);
    EXPECT_EQ(windows[1]->frame(), 0);
    const SeqImageQvNeuron::QvNeuronT* r = img->findTracerRecord(0, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->modelText.count(), 0);
    EXPECT_EQ(img->findTracerRecord(0, 0)->modelText.count(), 0);

    // "no show" closes both and frame changes open nothing; the records stay.
    img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
    qvDrainMainQueue();
    EXPECT_TRUE(neuronTracingWindowsOf(img.get()).empty());
    img->setFrame(0, false);
    EXPECT_TRUE(neuronTracingWindowsOf(img.get()).empty());
    // "show" on frame 1 again, where the neuron was traced, brings it back.
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(vertices(windows[0]), 0u);
    EXPECT_EQ(vertices(windows[1]), 9u);
    EXPECT_EQ(ns_model_num_edges(windows[1]->displayController()->model()), 8u);
}

// "Delete Neurites" keeps the spines; they stay with their frame when the window is closed with
// "no show" and opened again, as the neurites of a frame do.
TEST_F(TracerLaunchTest, RegressionSpinesWithoutNeuritesStayWithTheirFrame)
{
    auto img = makeTwoChannelStack();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    auto windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    importNeuron(windows[0]);
    const QString table = dir.filePath(QStringLiteral("spines.txt"));
    {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("              ID               X               Y               Z   XYPLANE-ANGLE\n"
                "               0        4.000000       16.000000        1.000000        0.000000\n"
                "               1        8.000000       12.000000        1.000000       30.000000\n");
    }
    NsModel* m = windows[0]->displayController()->model();
    ASSERT_FALSE(ns_error_is_failure(ns_model_read_spines(m, QFile::encodeName(table).constData(), nullptr)));
    ASSERT_EQ(ns_model_num_spines(m), 2u);
    // As "Delete Neurites" clears them.
    ASSERT_NE(windows[0]->displayController()->workspaceResource(), nullptr);
    workspaceClearModels(windows[0]->displayController()->workspaceResource());
    ASSERT_EQ(vertices(windows[0]), 0u);
    ASSERT_EQ(ns_model_num_spines(windows[0]->displayController()->model()), 2u);

    img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
    qvDrainMainQueue();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    NsModel* back = windows[0]->displayController()->model();
    ASSERT_EQ(ns_model_num_spines(back), 2u);
    std::vector<float> xs;
    for (auto s = ns_model_begin_spines(back); s != ns_model_end_spines(back); ++s)
        xs.push_back((*s)->position.x);
    std::sort(xs.begin(), xs.end());
    EXPECT_FLOAT_EQ(xs[0], 4.0f);
    EXPECT_FLOAT_EQ(xs[1], 8.0f);
}

// A window loaded with another frame keeps the zoom and the corner its view shows, so stepping
// through the frames compares one place of the neuron; the other view settings (display range)
// are the frame's own. A window opened anew takes the frame's stored view.
TEST_F(TracerLaunchTest, RegressionAnotherFrameKeepsTheViewsZoomAndCorner)
{
    auto img = makeTwoChannelStack();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    auto windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    QvNeuronTracerWindow* w = windows[0];
    ASSERT_NE(w->workspace(), nullptr);
    workspaceSetViewZoom(w->workspace(), 0, 0, 4.0f);
    workspaceSetViewScroll(w->workspace(), 0, 0, 6, 3);

    img->setFrame(1, false);
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    ASSERT_EQ(windows[0], w);
    EXPECT_EQ(w->frame(), 1);
    ASSERT_NE(w->workspace(), nullptr);
    EXPECT_FLOAT_EQ(workspaceViewZoom(w->workspace(), 0, 0), 4.0f);
    EXPECT_EQ(workspaceViewScroll(w->workspace(), 0, 0).x, 6);
    EXPECT_EQ(workspaceViewScroll(w->workspace(), 0, 0).y, 3);

    // Back on the first frame, whose record holds zoom 4: the view shown now stays.
    workspaceSetViewZoom(w->workspace(), 0, 0, 2.0f);
    img->setFrame(0, false);
    ASSERT_EQ(w->frame(), 0);
    ASSERT_NE(w->workspace(), nullptr);
    EXPECT_FLOAT_EQ(workspaceViewZoom(w->workspace(), 0, 0), 2.0f);
    EXPECT_EQ(workspaceViewScroll(w->workspace(), 0, 0).x, 6);

    // Opened anew ("no show", "show"), the window shows the frame's stored view.
    img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
    qvDrainMainQueue();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    ASSERT_NE(windows[0]->workspace(), nullptr);
    EXPECT_FLOAT_EQ(workspaceViewZoom(windows[0]->workspace(), 0, 0), 2.0f);
}

// The close box asks first: Cancel keeps the window and its tracing; Ok discards the record of
// exactly the window's frame and channel, and the records of the other channel stay.
TEST_F(TracerLaunchTest, closingAWindowByHandAsksAndOkDiscardsOnlyItsRecord)
{
    auto img = makeTwoChannelStack();
    QvNeuronTracerWindow* first = openNeuronTracingWindow(img.get());
    ASSERT_NE(first, nullptr);
    importNeuron(first);
    img->storeTracerState(0, nullptr);
    img->storeTracerState(1, nullptr);
    ASSERT_NE(img->findTracerRecord(0, 0), nullptr);
    ASSERT_NE(img->findTracerRecord(0, 1), nullptr);
    {
        NsMessageBoxAnswer cancel(nsMb::IdCancel);
        first->window()->performClose();
        qvDrainMainQueue();
        ASSERT_EQ(cancel.texts.size(), 1u);
        EXPECT_EQ(cancel.texts[0], "Closing each QvNeuron window discards neurite/spine information. (Closing parental "
                                   "image window preserves thoese infomation). Close this QvNeuron window anyway?");
        EXPECT_EQ(cancel.types[0], nsMb::OkCancel | nsMb::IconCritical);
    }
    ASSERT_EQ(neuronTracingWindowsOf(img.get()).size(), 2u);
    EXPECT_EQ(vertices(first), 9u);
    EXPECT_NE(img->findTracerRecord(0, 0), nullptr);
    {
        NsMessageBoxAnswer ok(nsMb::IdOk);
        first->window()->performClose();
        qvDrainMainQueue();
    }
    ASSERT_EQ(neuronTracingWindowsOf(img.get()).size(), 1u);
    EXPECT_EQ(img->findTracerRecord(0, 0), nullptr);
    EXPECT_NE(img->findTracerRecord(0, 1), nullptr);
}

TEST_F(TracerLaunchTest, savedParametersOpenTheTracingInANewImage)
{
    auto img = makeTwoChannelStack();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    importNeuron(neuronTracingWindowsOf(img.get())[0]);
    const QString path = dir.filePath(QStringLiteral("stack.qvprm"));
    {
        fileT f{QUrl::fromLocalFile(path)};
        ASSERT_EQ(f.create(0, 0), 0);
        ASSERT_EQ(f.openDataFork(), 0);
        ASSERT_EQ(img->writeElements(&f), 0);
        f.close();
    }
    img.reset();
    qvDrainMainQueue();

    auto back = makeTwoChannelStack();
    ExternalPrefFile pf;
    ASSERT_EQ(pf.read(QUrl::fromLocalFile(path)), 0);
    for (size_t i = 0; i < pf.params.size(); ++i)
        ASSERT_EQ(back->readElement(pf, i), 0);
    QvNeuronTracerWindow* w = openNeuronTracingWindow(back.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(vertices(w), 9u);
    // The model is drawn over the frame: the neuron's vertices in frame pixels.
    SeqImageQvNeuron::TracerOverlay overlay;
    ASSERT_TRUE(w->modelOverlay(&overlay));
    EXPECT_EQ(overlay.vertices.size(), 9u);
    EXPECT_EQ(back->tracerOverlays().size(), 1u);
    EXPECT_EQ(overlay.vertices.front().parent, -1);
}

// Regression: the overlay took the types the model's SWC gives, so the tips and branch points of
// a traced neuron were never drawn as such, and it had no shells to circle. NeuroM's simple neuron
// (its header draws it) forks once at (0, 5) and once at (0, -4) and ends at four tips; the
// shells are those of a Sholl analysis, 89 of them 13.5 µm apart. At 0.5 µm a pixel every
// position and the shell step are twice their micrometres in the frame.
TEST_F(TracerLaunchTest, RegressionTheOverlayShowsTipsBranchPointsAndShells)
{
    auto img = makeTwoChannelStack();
    img->pixelSizeUm = 0.5f;
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    QvNeuronTracerWindow* w = neuronTracingWindowsOf(img.get())[0];
    importNeuron(w);
    SeqImageQvNeuron::TracerOverlay overlay;
    ASSERT_TRUE(w->modelOverlay(&overlay));
    ASSERT_EQ(overlay.vertices.size(), 9u);
    struct Expected {
        double x, y;   // micrometres, from the file's header
        int32_t type;
    };
    const Expected table[] = {{0, 5, 5}, {0, -4, 5}, {-5, 5, 6}, {6, 5, 6}, {6, -4, 6}, {-5, -4, 6}};
    for (const Expected& e : table) {
        int found = 0;
        for (const SeqImageQvNeuron::TracerOverlay::Vertex& v : overlay.vertices)
            if (std::abs(v.x - 2 * e.x) < 1e-3 && std::abs(v.y - 2 * e.y) < 1e-3) {
                ++found;
                EXPECT_EQ(v.type, e.type) << e.x << ", " << e.y;
            }
        EXPECT_EQ(found, 1) << e.x << ", " << e.y;
    }
    // At the soma point: the soma and the first point of each neurite, one child each.
    std::vector<int32_t> atSoma;
    for (const SeqImageQvNeuron::TracerOverlay::Vertex& v : overlay.vertices)
        if (std::abs(v.x) < 1e-3 && std::abs(v.y) < 1e-3)
            atSoma.push_back(v.type);
    std::sort(atSoma.begin(), atSoma.end());
    EXPECT_EQ(atSoma, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(overlay.points.empty());
    EXPECT_EQ(overlay.circleCount, 89);
    EXPECT_DOUBLE_EQ(overlay.circleStep, 27.0);
    EXPECT_FALSE(overlay.secondMode);
}

// A node with three children fails a Sholl analysis: the overlay lists where it is, in frame
// pixels, and keeps its type; its three children are tips.
TEST_F(TracerLaunchTest, theOverlayListsTheNodeASchollAnalysisRefuses)
{
    const QString path = dir.filePath(QStringLiteral("trident.swc"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 1 4 4 0 1 -1\n2 3 8 4 0 1 1\n3 3 12 0 0 1 2\n4 3 12 4 0 1 2\n5 3 12 8 0 1 2\n");
    }
    auto img = makeTwoChannelStack();
    img->pixelSizeUm = 0.5f;
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    QvNeuronTracerWindow* w = neuronTracingWindowsOf(img.get())[0];
    w->displayController()->importSwc(path);
    SeqImageQvNeuron::TracerOverlay overlay;
    ASSERT_TRUE(w->modelOverlay(&overlay));
    ASSERT_EQ(overlay.vertices.size(), 5u);
    ASSERT_EQ(overlay.points.size(), 1u);
    EXPECT_NEAR(overlay.points[0].x, 16, 1e-3);
    EXPECT_NEAR(overlay.points[0].y, 8, 1e-3);
    int tips = 0;
    for (const SeqImageQvNeuron::TracerOverlay::Vertex& v : overlay.vertices) {
        if (std::abs(v.x - 16) < 1e-3 && std::abs(v.y - 8) < 1e-3) {
            EXPECT_EQ(v.type, 3);
        }
        if (std::abs(v.x - 24) < 1e-3)
            tips += v.type == 6;
    }
    EXPECT_EQ(tips, 3);
}

// Regression: the overlay over the frame was made again only when the model's vertex or edge
// count changed, so vertices moved in the tracer stayed drawn where they had been.
TEST_F(TracerLaunchTest, RegressionTheOverlayFollowsMovedVertices)
{
    auto img = makeTwoChannelStack();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    QvNeuronTracerWindow* w = neuronTracingWindowsOf(img.get())[0];
    importNeuron(w);
    SeqImageQvNeuron::TracerOverlay before, after;
    ASSERT_TRUE(w->modelOverlay(&before));
    NsModel* model = w->displayController()->model();
    {
        NsModelLocker lock(model);
        for (const NsModelVertexPtr& v : model->vertices)
            v->position[0] += 3.0f;   // micrometres, the whole neuron to the right
    }
    ASSERT_TRUE(w->modelOverlay(&after));
    ASSERT_EQ(after.vertices.size(), before.vertices.size());
    ASSERT_FALSE(before.vertices.empty());
    // Every vertex one and the same distance to the right, none up or down.
    const double shift = after.vertices[0].x - before.vertices[0].x;
    EXPECT_GT(shift, 0.0);
    for (size_t i = 0; i < before.vertices.size(); ++i) {
        EXPECT_NEAR(after.vertices[i].x - before.vertices[i].x, shift, 1e-4) << i;
        EXPECT_NEAR(after.vertices[i].y, before.vertices[i].y, 1e-4) << i;
    }
}

// Regression: a settings block shorter than its layout was read whole, past its end.
TEST_F(TracerLaunchTest, shortViewSettingsBlockOpensWithTheDefaults)
{
    auto img = makeTwoChannelStack();
    SeqImageQvNeuron::QvNeuronT* r = img->tracerRecords.addNew();
    TracerViewSettings stored;
    stored.zoom = 4;
    ASSERT_EQ(writeTracerViewSettings(stored, r->settingsBlock), 0);
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->viewSettings().zoom, 4);
    img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
    r = img->findTracerRecord(0, 0);
    r->settingsBlock.resize(30, false);
    w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->viewSettings().zoom, 1);
}

TEST_F(TracerLaunchTest, settingsOfAFrameLiveInItsRecordWithTheImagesVoxelSize)
{
    auto img = makeTwoChannelStack();
    img->pixelSizeUm = 0.2f;
    img->binning = vec2<int>(2, 2);
    img->stored.zIntervalUm = 0.8f;
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    auto windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    // No stored settings: the defaults, the fixed threshold on the 8-bit scale of this image.
    NsSettings defaults;
    ns_settings_get_defaults(&defaults);
    EXPECT_FLOAT_EQ(windows[1]->settings().threshold.fixed_value, defaults.threshold.fixed_value);
    EXPECT_FLOAT_EQ(windows[1]->settings().voxel_info.size.x, 0.4f);
    EXPECT_FLOAT_EQ(windows[1]->settings().voxel_info.size.z, 0.8f);
    EXPECT_EQ(windows[1]->mainRecord().settingsGroup, QStringLiteral("0stack"));

    NsSettings changed = windows[1]->settings();
    changed.threshold.multiplier = 2.25f;
    img->paramsChanged = false;
    ASSERT_EQ(windows[1]->saveSettings(changed), 0u);
    EXPECT_TRUE(img->paramsChanged);
    const SeqImageQvNeuron::QvNeuronT* r = img->findTracerRecord(0, 1);
    ASSERT_NE(r, nullptr);
    const QByteArray text(reinterpret_cast<const char*>(r->settingsFileText.data()), qsizetype(r->settingsFileText.count()));
    EXPECT_TRUE(text.contains("[0stack]")) << text.toStdString();
    EXPECT_EQ(img->findTracerRecord(0, 0)->settingsFileText.count(), 0);
    // Opened again, channel 2 of frame 1 finds them; channel 1 keeps the defaults.
    img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_FLOAT_EQ(windows[1]->settings().threshold.multiplier, 2.25f);
    EXPECT_FLOAT_EQ(windows[0]->settings().threshold.multiplier, defaults.threshold.multiplier);
    // A pixel size of NaN counts as none: voxels of 1 (times the binning).
    img->pixelSizeUm = std::numeric_limits<float>::quiet_NaN();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    EXPECT_FLOAT_EQ(neuronTracingWindowsOf(img.get())[0]->settings().voxel_info.size.x, 2.0f);
}

TEST_F(TracerLaunchTest, eachWindowReadsItsFramesChannelIntoItsWorkspace)
{
    auto img = makeTwoChannelStack();
    img->pixelSizeUm = 0.5f;
    img->stored.zIntervalUm = 2;
    img->currentFrame = 1;
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    const auto windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        _WorkspaceResource* ws = windows[size_t(c)]->workspace();
        ASSERT_NE(ws, nullptr);
        const NsImage* volume = workspaceVolume(ws);
        EXPECT_EQ(ns_image_width(volume), 32u);
        EXPECT_EQ(ns_image_height(volume), 24u);
        EXPECT_EQ(ns_image_length(volume), 2u);
        const auto* z1 = static_cast<const uint8_t*>(ns_image_slice_pixels(volume, 1));
        EXPECT_EQ(z1[5], c == 0 ? 20 : 200);
        const NsSettings* s = workspaceSettings(ws);
        EXPECT_FLOAT_EQ(s->voxel_info.size.x, 0.5f);
        EXPECT_FLOAT_EQ(s->voxel_info.size.z, 2.0f);
    }
}

TEST_F(TracerLaunchTest, viewSettingsGoToTheWorkspaceAndBack)
{
    auto img = makeTwoChannelStack();
    SeqImageQvNeuron::QvNeuronT* r = img->tracerRecords.addNew();
    TracerViewSettings stored;
    stored.zoom = 3;
    stored.scrollX = 7;
    stored.rangeMax = 180;
    ASSERT_EQ(writeTracerViewSettings(stored, r->settingsBlock), 0);
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->workspace(), nullptr);
    EXPECT_FLOAT_EQ(workspaceViewZoom(w->workspace(), 0, 0), 3.0f);
    EXPECT_EQ(workspaceViewScroll(w->workspace(), 0, 0).x, 7);
    // The workspace's zoom changes; the next store keeps it in the record.
    workspaceSetViewZoom(w->workspace(), 0, 0, 5.0f);
    bool changed = false;
    ASSERT_EQ(img->storeTracerState(0, &changed), 0);
    EXPECT_TRUE(changed);
    TracerViewSettings back;
    ASSERT_EQ(readTracerViewSettings(img->findTracerRecord(0, 0)->settingsBlock.data(),
                                     size_t(img->findTracerRecord(0, 0)->settingsBlock.count()), &back),
              0);
    EXPECT_EQ(back.zoom, 5);
    EXPECT_EQ(back.rangeMax, 180);
    EXPECT_EQ(img->findTracerRecord(0, 0)->settingsBlock.count(), 44);
}

namespace {

// A 16 x 12 image of one frame, one channel and two slices of the pixel type, every value `top`.
std::unique_ptr<SeqImageOffline> makeFlatStack(int pixelType, double top)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st = img->setupNewImage(vec2<int>(1, 1), pixelType, 16, 12, 1, 1, 2,
                                          [pixelType, top](SeqImageOnDisk* im) -> statusT {
                                              for (int64_t z = 0; z < 2; ++z) {
                                                  void* p = im->rawDataPtr(0, 0, z);
                                                  if (!p)
                                                      return kErrGeneral;
                                                  for (int i = 0; i < 16 * 12; ++i) {
                                                      if (pixelType == BioImage::kPixelFloat)
                                                          static_cast<float*>(p)[i] = float(top);
                                                      else
                                                          static_cast<uint16_t*>(p)[i] = uint16_t(top);
                                                  }
                                              }
                                              return 0;
                                          },
                                          nullptr, 0);
    EXPECT_EQ(st, 0);
    img->windowTitle = QStringLiteral("flat");
    return img;
}

} // namespace

// The settings were loaded before the read, on the scale of the image's pixel type: a 16-bit image
// whose values fit 12 bits, read as a 12-bit volume, got the default fixed threshold of 16 bits.
TEST_F(TracerLaunchTest, RegressionTheDefaultThresholdIsOnTheScaleOfTheVolumeRead)
{
    NsSettings defaults;
    ns_settings_get_defaults(&defaults);
    struct Case {
        double top;
        uint32_t volumeType;
        float scale;   // 4096 / 256 levels, 65536 / 256
    };
    for (const Case k : {Case{4095, NS_PIXEL_LUM_U12, 16}, Case{4096, NS_PIXEL_LUM_U16, 256}}) {
        SCOPED_TRACE(k.top);
        auto img = makeFlatStack(BioImage::kPixelU16, k.top);
        QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->workspace(), nullptr);
        EXPECT_EQ(workspaceVolumePixelType(w->workspace()), k.volumeType);
        EXPECT_FLOAT_EQ(w->settings().threshold.fixed_value, defaults.threshold.fixed_value * k.scale);
        EXPECT_FLOAT_EQ(workspaceSettings(w->workspace())->threshold.fixed_value, defaults.threshold.fixed_value * k.scale);
    }
}

// Only "Open..." read the jitter of the configuration file: a tracer launched on a sequence image
// sampled with whatever jitter was left, and the "JITTER=" line was missing from the log.
TEST_F(TracerLaunchTest, RegressionLaunchingReadsTheJitter)
{
    TracingOptions& o = tracingOptions();
    const int32_t saved[3] = {o.jitterX.load(), o.jitterY.load(), o.jitterZ.load()};
    NsConfigDb db;
    ASSERT_FALSE(ns_error_is_failure(ns_config_db_construct(&db)));
    ns_config_db_add_group(&db, "jitter");
    ns_config_db_add_int(&db, "jitter", "x", 1);
    ns_config_db_add_int(&db, "jitter", "y", 2);
    ns_config_db_add_int(&db, "jitter", "z", 0);
    ASSERT_FALSE(ns_error_is_failure(ns_config_db_write(&db, QFile::encodeName(QvNeuronDisplayWindow::configPath()).constData())));
    ns_config_db_destruct(&db);
    static std::string printed;
    printed.clear();
    ns_platform_set_print_handler([](const char* t) { printed += t; });
    auto img = makeTwoChannelStack();
    ASSERT_NE(openNeuronTracingWindow(img.get()), nullptr);
    const int32_t read[3] = {o.jitterX.load(), o.jitterY.load(), o.jitterZ.load()};
    o.jitterX = saved[0];
    o.jitterY = saved[1];
    o.jitterZ = saved[2];
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(read[1], 2);
    EXPECT_EQ(read[2], 0);
    EXPECT_NE(printed.find("JITTER=1,2,0"), std::string::npos) << printed;
}

// A frame the tracer cannot read (a float image) left the tracer window without an image and
// without a word.
TEST_F(TracerLaunchTest, RegressionAFailedReadAtLaunchShowsItsError)
{
    // The windows' bridge first, so that the boxes stay answered here once a window is made.
    qvNeuronInstallGuiBridge();
    NsMessageBoxAnswer boxes(nsMb::IdOk);
    auto img = makeFlatStack(BioImage::kPixelFloat, 100);
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->workspace(), nullptr);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Unsupported pixel format");
    EXPECT_EQ(boxes.types[0] & 0xF0u, 0x10u);   // critical
    EXPECT_EQ(guiGlobalError(), 0u);
    // A frame that reads shows nothing; nor does a read the user cancels, which leaves no image.
    boxes.texts.clear();
    auto good = makeFlatStack(BioImage::kPixelU16, 300);
    ASSERT_NE(openNeuronTracingWindow(good.get()), nullptr);
    EXPECT_TRUE(boxes.texts.empty());
    const GuiJobHooks saved = guiJobHooks();
    GuiJobHooks cancelling = saved;
    cancelling.wasProgressCancelled = [](GuiWindow) { return true; };
    guiSetJobHooks(&cancelling);
    auto cancelled = makeFlatStack(BioImage::kPixelU16, 300);
    QvNeuronTracerWindow* c = openNeuronTracingWindow(cancelled.get());
    guiSetJobHooks(&saved);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->workspace(), nullptr);
    EXPECT_TRUE(boxes.texts.empty());
}

// The launch asks for the frame's maximum once per slice and keeps the largest answer; each
// answer scanned every slice of the frame, so a stack of n slices took n x n plane scans. Each
// answer is now the selected slice's own (its brightest pixel), and the volume read keeps the
// stack's brightest value.
TEST_F(TracerLaunchTest, RegressionTheFramesMaximumIsTakenSliceBySlice)
{
    // 8 x 4 16-bit, two frames, three slices: one bright pixel per slice, 500 x (z + 1) in frame 1
    // and 9000 in frame 0, which the read of frame 1 must not see.
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st = img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 4, 1, 2, 3,
                                          [](SeqImageOnDisk* im) -> statusT {
                                              for (int64_t f = 0; f < 2; ++f)
                                                  for (int64_t z = 0; z < 3; ++z) {
                                                      auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, z));
                                                      if (!p)
                                                          return kErrGeneral;
                                                      std::fill(p, p + 32, uint16_t(7));
                                                      p[5 + z] = uint16_t(f == 0 ? 9000 : 500 * (z + 1));
                                                  }
                                              return 0;
                                          },
                                          nullptr, 0);
    ASSERT_EQ(st, 0);
    const std::unique_ptr<WorkspaceFrameSource> source = QvNeuronTracerWindow::frameSource(img.get());
    ASSERT_EQ(source->sliceCount(), 3u);
    for (uint64_t z = 0; z < 3; ++z) {
        SCOPED_TRACE(z);
        source->selectSlice(z);
        EXPECT_EQ(source->frameMaximum(1, 0), 500u * (z + 1));
        EXPECT_EQ(source->frameMaximum(0, 0), 9000u);
    }
    NsImage volume;
    ns_image_construct(&volume);
    source->selectSlice(1);
    ASSERT_EQ(workspaceReadSequence(nullptr, &volume, nullptr, nullptr, source.get(), 1, 0, nullptr), 0u);
    EXPECT_EQ(ns_image_length(&volume), 3u);
    EXPECT_EQ(ns_image_pixel_type(&volume), uint32_t(NS_PIXEL_LUM_U12));   // 1500 fits 12 bits
    EXPECT_EQ(static_cast<const uint16_t*>(ns_image_slice_pixels(&volume, 2))[7], 1500);
    EXPECT_EQ(source->currentSlice(), 1u);
    ns_image_destruct(&volume);
}

// Stored once, a window's state is stored again without a change until the tracing or the window
// moves: an image whose tracer windows were only looked at has nothing to save.
TEST_F(TracerLaunchTest, storingAgainReportsAChangeOnlyAfterTheWindowMoved)
{
    auto img = makeTwoChannelStack();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    auto windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    importNeuron(windows[0]);
    const QString table = dir.filePath(QStringLiteral("spines.txt"));
    {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("              ID               X               Y               Z   XYPLANE-ANGLE\n"
                "               0        4.000000       16.000000        1.000000        0.000000\n"
                "               1        8.000000       12.000000        1.000000       30.000000\n");
    }
    NsModel* m = windows[0]->displayController()->model();
    ASSERT_FALSE(ns_error_is_failure(ns_model_read_spines(m, QFile::encodeName(table).constData(), nullptr)));
    bool changed = false;
    ASSERT_EQ(img->storeTracerState(0, &changed), 0);
    EXPECT_TRUE(changed);
    ASSERT_EQ(img->storeTracerState(0, &changed), 0);
    EXPECT_FALSE(changed);
    // Read back from the record ("no show", "show"), the same tracing stores as it was.
    img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
    qvDrainMainQueue();
    img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    windows = neuronTracingWindowsOf(img.get());
    ASSERT_EQ(windows.size(), 2u);
    ASSERT_EQ(ns_model_num_spines(windows[0]->displayController()->model()), 2u);
    ASSERT_EQ(img->storeTracerState(0, &changed), 0);
    EXPECT_FALSE(changed);
    const QRectF was = windows[0]->window()->frame();
    windows[0]->window()->setFrame(was.translated(30, 20));
    ASSERT_EQ(img->storeTracerState(0, &changed), 0);
    EXPECT_TRUE(changed);
    ASSERT_EQ(img->storeTracerState(0, &changed), 0);
    EXPECT_FALSE(changed);
}

// A frame's stored tracing is read back as Import SWC and Import Spines read a file: a tracing
// or spine table that cannot be read is told (it was left out without a word), spine types the
// current classification does not know are named, and spines stored without an angle get their
// attachments again.
TEST_F(TracerLaunchTest, RegressionAStoredTracingIsReadBackAsTheImportsReadAFile)
{
    QFile neuron(kSwcSamples + QStringLiteral("neurom_simple.swc"));
    ASSERT_TRUE(neuron.open(QIODevice::ReadOnly));
    const QByteArray traced = neuron.readAll();
    const QByteArray header = "              ID               X               Y               Z";
    const struct {
        const char* what;
        QByteArray model, spines;
        QStringList alerts;              // told as Import SWC tells
        std::vector<std::string> boxes;  // told as Import Spines tells
        uint64_t vertices, spineCount;
    } cases[] = {
        {"a damaged tracing", "1 1 0 0 0 1 -1\n2 3 0 five 0 1 1\n", {}, {QStringLiteral("An error was found on line 2.")},
         {}, 0, 0},
        {"a damaged spine table", traced, header + "   XYPLANE-ANGLX\n               0 1 5 0 0\n", {},
         {"An error was found on line 1."}, 9, 0},
        {"an unknown spine type", traced,
         header + "            TYPE   XYPLANE-ANGLE\n               0 0.5 5 0 flattened 0\n"
                  "               1 0.5 -2 0 thin 10\n",
         {},
         {"Unknown spine types: flattened\n\nThe above types were not defined in the current classification "
          "scheme.\n\nSpines of these types were set to invalid. You may re-classify by selecting\nthe appropriate "
          "classifier from the Spine Classifier dialog box."},
         9, 2},
        {"spines without their angles", traced, header + "\n               0 2.5 2 1\n               1 -2 -1 1.5\n", {},
         {}, 9, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = makeTwoChannelStack();
        SeqImageQvNeuron::QvNeuronT* r = img->tracerRecords.addNew();
        const auto put = [](heapT<unsigned char>& into, const QByteArray& text) {
            into = heapT<unsigned char>(int64_t(text.size()), false);
            if (!text.isEmpty())
                std::memcpy(into.data(), text.constData(), size_t(text.size()));
        };
        put(r->modelText, c.model);
        put(r->spineText, c.spines);
        AlertRecorder alerts;
        qvNeuronInstallGuiBridge();   // before the answer: the first window would put the bridge over it
        NsMessageBoxAnswer boxes(nsMb::IdOk);
        img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
        const auto windows = neuronTracingWindowsOf(img.get());
        ASSERT_EQ(windows.size(), 2u);
        NsModel* m = windows[0]->displayController()->model();
        EXPECT_EQ(alerts.texts, c.alerts);
        EXPECT_EQ(boxes.texts, c.boxes);
        EXPECT_EQ(vertices(windows[0]), c.vertices);
        ASSERT_EQ(ns_model_num_spines(m), c.spineCount);
        for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s) {
            EXPECT_GE((*s)->xyplane_angle, -90.0);
            EXPECT_LE((*s)->xyplane_angle, 90.0);
        }
        img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
        qvDrainMainQueue();
    }
}

// Regression: a window place stored with a frame's record was put back whenever any of its four
// numbers was not 0, so a record whose place has no width (from a parameter file written
// elsewhere, or damaged) moved the window there at its smallest size. Only a place with a
// width is put back; without it the window stands where the window of a record that holds no
// place opens.
TEST_F(TracerLaunchTest, RegressionAStoredWindowPlaceWithoutAWidthIsNotPutBack)
{
    const struct {
        const char* name;
        SeqImageQvNeuron::QvNeuronT::Frame stored;
        bool putBack;
    } cases[] = {{"no width", {300, 250, 0, 120}, false},
                 {"a negative width", {300, 250, -40, 120}, false},
                 {"a width", {300, 250, 400, 200}, true}};
    const auto firstWindowFrame = [](SeqImageQvNeuron* img) {
        EXPECT_EQ(img->doQvNeuronOption(SeqImageQvNeuron::kShowTracer), 0);
        const auto windows = neuronTracingWindowsOf(img);
        const QRectF frame = windows.empty() ? QRectF() : windows[0]->window()->frame();
        img->doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer);
        qvDrainMainQueue();
        return frame;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = makeTwoChannelStack();
        const QRectF opened = firstWindowFrame(plain.get());
        ASSERT_GT(opened.width(), 0);
        auto img = makeTwoChannelStack();
        SeqImageQvNeuron::QvNeuronT* record = img->tracerRecords.addNew();
        ASSERT_NE(record, nullptr);
        record->frame = 0;
        record->channel = 0;
        record->windowFrame = c.stored;
        const QRectF shown = firstWindowFrame(img.get());
        if (c.putBack) {
            EXPECT_EQ(shown, QRectF(300, 250, 400, 200));
        } else {
            EXPECT_EQ(shown, opened);
        }
    }
}
