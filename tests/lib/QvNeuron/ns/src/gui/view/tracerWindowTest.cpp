// The neuron-tracing window of an image, headless: it opens on the image's picture, imports SWC
// tracings by path or through its "Import SWC..." menu command, draws them over the picture and
// goes with its image.

#include "sequence/core/SeqImageOffline.h"

#include "platform/gui/ApplicationNS.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/support/alertRecorder.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>

#include "tests/lib/QvNeuron/ns/src/gui/nsMessageBoxAnswer.h"

#include "tests/lib/QvNeuron/ns/src/gui/view/tracerRampImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const QString kSamples = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/");

std::unique_ptr<SeqImageOffline> makeImage(float pixelSize = 1.0f) { return makeTracerRampImage(QStringLiteral("ramp"), pixelSize); }

// Collects what the tracer prints, once the projection thread of a window's workspace (which
// prints from its own thread) has finished.
struct PrintRecorder {
    std::string text;
    PrintRecorder()
    {
        workspaceWaitProjections();
        ns_platform_set_print_handler([this](const char* t) { text += t; });
    }
    ~PrintRecorder() { ns_platform_set_print_handler({}); }
    int count(const std::string& part) const
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

// A pixel shows the edge colour of a new workspace (cyan, 0 255 255) rather than the grey picture.
bool isEdgeColoured(const QImage& grab, QPointF at)
{
    const QColor c = grab.pixelColor(int(at.x()), int(at.y()));
    return c.green() - c.red() > 60 && c.blue() - c.red() > 60;
}

std::string colourAt(const QImage& grab, QPointF at)
{
    const QColor c = grab.pixelColor(int(at.x()), int(at.y()));
    return std::to_string(int(at.x())) + "," + std::to_string(int(at.y())) + ": " + std::to_string(c.red()) + " " +
           std::to_string(c.green()) + " " + std::to_string(c.blue());
}

struct TracerWindowTest : ::testing::Test {
    QTemporaryDir dir;
    QString config;

    void SetUp() override
    {
        ApplicationNS::shared();
        // Once per run, as the tracer's start-up does: the window then reads the frame into a
        // workspace and draws through the slice drawing, whatever ran before in this process.
        static const bool libraryStarted = !ns_error_is_failure(ns_library_init());
        ASSERT_TRUE(libraryStarted);
        // The windows' commands and hooks, as the start-up installs them: a test before this one
        // may have put back a command table saved before they were there.
        installQvNeuronTracerWindows();
        config = dir.filePath(QStringLiteral("config"));
        QvNeuronDisplayWindow::setConfigPath(config);
    }
    void TearDown() override
    {
        QvNeuronDisplayWindow::setOpenPanel({});
        qvDrainMainQueue();
        // The window's paint installed its overlays; other slice drawings start without them.
        qvNeuronSetSliceOverlays(nullptr);
    }
    void writeConfig(const char* text)
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    static QImage grab(QvNeuronTracerWindow* w)
    {
        QvNeuronViewNS* v = w->view();
        v->resize(256, 192);
        return v->grab().toImage();
    }
    static void sendMenuCommand(QvNeuronTracerWindow* w, int64_t tag)
    {
        QAction item;   // untitled, as the document opener sends it
        item.setData(qlonglong(tag));
        w->displayController()->performAction("menuItem:", &item);
    }
};

} // namespace

TEST_F(TracerWindowTest, opensOnceForAnImageWithItsTitleAndPicture)
{
    auto img = makeImage();
    img->currentFrame = 0;
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->window()->title(), QStringLiteral("ramp fr1 ch1 - QvNeuron"));
    EXPECT_TRUE(w->window()->isVisibleNS());
    // The picture is the image scaled by its display range: the ramp runs from black to white.
    const QImage& pic = w->view()->picture();
    ASSERT_EQ(pic.size(), QSize(64, 48));
    EXPECT_EQ(qGray(pic.pixel(0, 10)), 0);
    EXPECT_EQ(qGray(pic.pixel(63, 10)), 255);
    EXPECT_LT(qGray(pic.pixel(20, 0)), qGray(pic.pixel(40, 0)));
    // Command 4082 again brings the same window: the image keeps one list.
    EXPECT_EQ(openNeuronTracingWindow(img.get()), w);
    EXPECT_EQ(neuronTracingWindowsOf(img.get()), std::vector<QvNeuronTracerWindow*>{w});
    closeNeuronTracingWindowsOf(img.get());
    EXPECT_TRUE(neuronTracingWindowsOf(img.get()).empty());
    EXPECT_EQ(openNeuronTracingWindow(nullptr), nullptr);
}

TEST_F(TracerWindowTest, projectionTakesTheBrightestSliceOfTheFrame)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 4, 2, 1, 1, 3,
                                 [](SeqImageOnDisk* im) -> statusT {
                                     for (int z = 0; z < 3; ++z) {
                                         auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, z));
                                         if (!p)
                                             return kErrGeneral;
                                         for (int i = 0; i < 8; ++i)
                                             p[i] = uint8_t(i == z ? 200 : 10 * z);
                                     }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    const QImage pic = QvNeuronTracerWindow::projectionPicture(img.get(), 0, 0);
    ASSERT_EQ(pic.size(), QSize(4, 2));
    // 8-bit data is shown as it is: each of the first three pixels is bright in one slice.
    EXPECT_EQ(qGray(pic.pixel(0, 0)), 200);
    EXPECT_EQ(qGray(pic.pixel(2, 0)), 200);
    EXPECT_EQ(qGray(pic.pixel(3, 0)), 20);
    EXPECT_TRUE(QvNeuronTracerWindow::projectionPicture(nullptr, 0, 0).isNull());
}

// The spine table's intensity: the sphere about the spine's voxel is measured in the image's
// own scale, not in the tracer's voxel sizes. Regression: it was the plain mean of the voxels
// whose centres lay within the radius in the tracer's sizes, so slices 4 µm apart counted as 1.
TEST_F(TracerWindowTest, intensityAroundIsTheSphereMeanInTheImagesOwnScale)
{
    // 9 x 9 pixels of 1 µm, 9 slices 4 µm apart: x, plus 90 in slice 4.
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 9, 9, 1, 1, 9,
                                 [](SeqImageOnDisk* im) -> statusT {
                                     for (int z = 0; z < 9; ++z) {
                                         auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, z));
                                         if (!p)
                                             return kErrGeneral;
                                         for (int i = 0; i < 81; ++i)
                                             p[i] = uint8_t(i % 9 + (z == 4 ? 90 : 0));
                                     }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    img->pixelSizeUm = 1;
    img->stored.zIntervalUm = 4;
    struct Case {
        NsVector3f voxel, at;
        float radius;
        double mean;
    };
    const Case cases[] = {
        // Radius 0: the voxel of the spine, (3, 2, 4) and (3, 2, 3).
        {{0.5f, 0.5f, 0.5f}, {1.5f, 1.0f, 2.0f}, 0.0f, 93},
        {{0.5f, 0.5f, 0.5f}, {1.5f, 1.0f, 1.5f}, 0.0f, 3},
        // 10 µm about voxel (4, 4, 4): slices 3 to 5 lie wholly inside (more than ten whole
        // voxels, so their plain mean), slices 2 and 6 (8 µm away) do not; in the tracer's
        // sizes all nine slices lay within.
        {{1.0f, 1.0f, 1.0f}, {4.0f, 4.0f, 4.0f}, 10.0f, 4 + 90.0 / 3},
        {{0.5f, 0.5f, 0.5f}, {2.0f, 2.0f, 2.0f}, 10.0f, 4 + 90.0 / 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.at.x << "," << k.at.y << "," << k.at.z << " r " << k.radius);
        EXPECT_NEAR(QvNeuronTracerWindow::intensityAround(img.get(), 0, 0, k.at, k.radius, k.voxel), k.mean, 1e-9);
    }
    EXPECT_EQ(QvNeuronTracerWindow::intensityAround(img.get(), 0, 1, {4, 4, 4}, 1.0f, {1, 1, 1}), 0.0) << "no such channel";
}

// NeuroM's simple neuron moved into the picture by the configuration's translation: its forks are
// horizontal edges at y = 25 and y = 16 from x = 15 to 26.
TEST_F(TracerWindowTest, importedTracingIsDrawnOverThePicture)
{
    writeConfig("[shrinkage]\nx=0\ny=0\nz=0\n\n[translate]\nx=20\ny=20\nz=0\n");
    auto img = makeImage();
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->displayController()->workspaceResource(), nullptr);
    // The projection the view shows is built on the workspace's own thread.
    workspaceWaitProjections();
    qvDrainMainQueue();
    QvNeuronViewNS* view = w->view();
    const QImage before = grab(w);
    // The frame is shown through the workspace: the ramp runs from dark on the left to light on
    // the right of the image.
    const QPointF left = view->viewPointOfPosition(2, 24), right = view->viewPointOfPosition(61, 24);
    EXPECT_LT(qGray(before.pixel(left.toPoint())) + 100, qGray(before.pixel(right.toPoint())));
    std::vector<QPointF> onEdges, offEdges;
    for (double x = 16.5; x <= 25; x += 1.0) {
        onEdges.push_back(view->viewPointOfPosition(x, 25));
        onEdges.push_back(view->viewPointOfPosition(x, 16));
        offEdges.push_back(view->viewPointOfPosition(x, 21));
    }
    for (double y = 17; y <= 24; y += 1.0)
        onEdges.push_back(view->viewPointOfPosition(20, y));
    for (const QPointF& p : onEdges)
        EXPECT_FALSE(isEdgeColoured(before, p)) << colourAt(before, p);

    {
        PrintRecorder quiet;
        w->displayController()->importSwc(kSamples + QStringLiteral("neurom_simple.swc"));
    }
    NsModel* m = w->displayController()->model();
    ASSERT_EQ(ns_model_num_vertices(m), 9u);
    EXPECT_EQ(ns_model_num_edges(m), 8u);
    const QImage after = grab(w);
    for (const QPointF& p : onEdges)
        EXPECT_TRUE(isEdgeColoured(after, p)) << colourAt(after, p);
    for (const QPointF& p : offEdges)
        EXPECT_FALSE(isEdgeColoured(after, p)) << colourAt(after, p);
    closeNeuronTracingWindowsOf(img.get());
}

// In the XZ projection the tracing, all at z = 0, lies along the top row of voxels: the view's
// points of its positions fall on the drawn edges there, and z counts.
TEST_F(TracerWindowTest, tracingInTheXzProjectionLiesWhereTheViewPlacesIt)
{
    writeConfig("[shrinkage]\nx=0\ny=0\nz=0\n\n[translate]\nx=20\ny=20\nz=0\n");
    auto img = makeImage();
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    _WorkspaceResource* ws = w->displayController()->workspaceResource();
    ASSERT_NE(ws, nullptr);
    workspaceWaitProjections();
    qvDrainMainQueue();
    {
        PrintRecorder quiet;
        w->displayController()->importSwc(kSamples + QStringLiteral("neurom_simple.swc"));
    }
    ASSERT_EQ(ns_model_num_edges(w->displayController()->model()), 8u);
    tagDisplayWindow* r = w->displayController()->displayWindow();
    ASSERT_NE(r, nullptr);
    r->view = DISPLAY_VIEW_XZ;
    workspaceSetViewZoom(ws, r->viewIndex, DISPLAY_VIEW_XZ, 4.0f);
    workspaceSetViewScroll(ws, r->viewIndex, DISPLAY_VIEW_XZ, 0, 0);
    QvNeuronViewNS* view = w->view();
    const QImage shot = grab(w);
    for (double x = 16.5; x <= 19; x += 1.0) {
        const QPointF p = view->viewPointOfPosition(x, 25, 0);
        EXPECT_EQ(p, QPointF((x + 0.5) * 4, 0.5 * 4));
        EXPECT_TRUE(isEdgeColoured(shot, p)) << colourAt(shot, p);
        // A position two voxels deeper lies below the tracing.
        const QPointF below = view->viewPointOfPosition(x, 25, 2);
        EXPECT_FALSE(isEdgeColoured(shot, below)) << colourAt(shot, below);
    }
    r->view = DISPLAY_VIEW_XY;
    closeNeuronTracingWindowsOf(img.get());
}

TEST_F(TracerWindowTest, menuCommandWithCancelledPanelChangesNothing)
{
    auto img = makeImage();
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    {
        PrintRecorder quiet;
        w->displayController()->importSwc(kSamples + QStringLiteral("morphio_simple-trailing-space.swc"));
    }
    NsModel* m = w->displayController()->model();
    ASSERT_EQ(ns_model_num_vertices(m), 3u);
    const uint32_t next = QvNeuronDisplayWindow::nextImportNumber();
    const QImage before = grab(w);

    QString askedTitle;
    QStringList askedTypes;
    QvNeuronDisplayWindow::setOpenPanel([&](WindowNS* owner, const QString& title, const QStringList& types) {
        EXPECT_EQ(owner, w->window());
        askedTitle = title;
        askedTypes = types;
        return QString();
    });
    PrintRecorder printed;
    sendMenuCommand(w, QvNeuronDisplayWindow::kCmdImportSwc);
    EXPECT_EQ(askedTitle, QStringLiteral("Import SWC"));
    EXPECT_EQ(askedTypes, QStringList{QStringLiteral("swc")});
    EXPECT_EQ(ns_model_num_vertices(m), 3u);
    EXPECT_EQ(QvNeuronDisplayWindow::nextImportNumber(), next);
    EXPECT_TRUE(printed.text.empty());
    EXPECT_EQ(grab(w), before);

    // Other command numbers reach no handler; a chosen file is imported.
    askedTitle.clear();
    sendMenuCommand(w, 40095);
    sendMenuCommand(w, 4175);
    EXPECT_TRUE(askedTitle.isEmpty());
    QvNeuronDisplayWindow::setOpenPanel(
        [](WindowNS*, const QString&, const QStringList&) { return kSamples + QStringLiteral("neurom_simple.swc"); });
    sendMenuCommand(w, QvNeuronDisplayWindow::kCmdImportSwc);
    EXPECT_EQ(printed.count("read swc OK"), 1);
    EXPECT_EQ(ns_model_num_vertices(m), 12u);
    closeNeuronTracingWindowsOf(img.get());
}

// The log lines of an import: NeuroM's simple neuron has three vertices at the origin (the soma
// and the first points of both trees, which start on the soma point). They are one tree there, not
// copies, so no duplicate is logged; a second import of the same file lies exactly on the first
// and, checked alone, logs none either.
TEST_F(TracerWindowTest, importLogsItsStepsAndNumbersEachFile)
{
    auto img = makeImage();
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    QvNeuronDisplayWindow* c = w->displayController();
    const std::string dup = "duplicate vertex detected";
    const uint32_t first = QvNeuronDisplayWindow::nextImportNumber();
    {
        PrintRecorder printed;
        c->importSwc(kSamples + QStringLiteral("neurom_simple.swc"));
        const std::string expectedStart = "\nread swc OK\nmarking manually traced...\n"
                                          "begin ns_model_clean_dup_vertices()\n";
        EXPECT_EQ(printed.text.substr(0, expectedStart.size()), expectedStart);
        EXPECT_EQ(printed.count(dup), 0);
        EXPECT_EQ(printed.count("self-loop detected"), 0);
        EXPECT_EQ(printed.count("duplicate edge detected"), 0);
        const std::string expectedEnd = "begin ns_model_clean_self_loops()\nbegin ns_model_clean_dup_edges()\n"
                                        "setting file number...\n"
                                        "translating vertices by 0.000000, 0.000000, 0.000000\n"
                                        "applying SHRINKAGE 0.000000%, 0.000000%, 0.000000%\n"
                                        "adding imported model to existing model...\n"
                                        "Calculating error... 2D=0.000000 3D=0.000000\n\n";
        ASSERT_GE(printed.text.size(), expectedEnd.size());
        EXPECT_EQ(printed.text.substr(printed.text.size() - expectedEnd.size()), expectedEnd);
    }
    {
        PrintRecorder printed;
        c->importSwc(kSamples + QStringLiteral("neurom_simple.swc"));
        EXPECT_EQ(printed.count(dup), 0);
        EXPECT_EQ(printed.count(" 2D=0.000000 3D=0.000000\n"), 1);
    }
    NsModel* m = c->model();
    ASSERT_EQ(ns_model_num_vertices(m), 18u);
    EXPECT_EQ(m->origins.size(), 2u);
    EXPECT_EQ(QvNeuronDisplayWindow::nextImportNumber(), first + 2);
    size_t i = 0;
    for (const auto& v : m->vertices) {
        EXPECT_EQ(v->file_num, i < 9 ? first : first + 1);
        EXPECT_TRUE(v->flags & NS_MODEL_VERTEX_FLAG_EDITED);
        EXPECT_EQ(v->conn_comp, i < 9 ? 0u : 1u);
        ++i;
    }
    closeNeuronTracingWindowsOf(img.get());
}

TEST_F(TracerWindowTest, configurationCorrectionsApplyOnlyWhenComplete)
{
    struct Case {
        const char* what;
        const char* config;
        float x, y, radius;   // vertex 3 of the simple neuron: (0, 5), radius 1
    };
    const Case cases[] = {
        {"no file", nullptr, 0, 5, 1},
        {"translation and 10 % shrinkage in x", "[shrinkage]\nx=10\ny=0\nz=0\n[translate]\nx=1\ny=2\nz=3\n",
         100.0f / 90.0f, 7, (100.0f / 90.0f + 1.0f) / 2.0f},
        {"translate without z", "[shrinkage]\nx=10\ny=0\nz=0\n[translate]\nx=1\ny=2\n", 0, 5, 1},
        {"no translate group", "[shrinkage]\nx=10\ny=10\nz=10\n", 0, 5, 1},
        {"shrinkage of 100 %", "[shrinkage]\nx=100\ny=0\nz=0\n[translate]\nx=1\ny=2\nz=3\n", 0, 5, 1},
        // Files the tracer's configuration reader refuses whole, as Save Spines and Build Spines
        // do: a key given twice, a comment after a group's keys.
        {"a key given twice", "[shrinkage]\nx=10\ny=0\nz=0\n[translate]\nx=1\ny=2\nz=3\nx=4\n", 0, 5, 1},
        {"a comment after the keys", "[shrinkage]\nx=10\ny=0\nz=0\n# ten percent\n[translate]\nx=1\ny=2\nz=3\n", 0,
         5, 1},
        {"a word for a value", "[shrinkage]\nx=ten\ny=0\nz=0\n[translate]\nx=1\ny=2\nz=3\n", 1, 7, 1},
    };
    auto img = makeImage();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QFile::remove(config);
        if (k.config)
            writeConfig(k.config);
        QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
        ASSERT_NE(w, nullptr);
        PrintRecorder quiet;
        w->displayController()->importSwc(kSamples + QStringLiteral("neurom_simple.swc"));
        NsModel* m = w->displayController()->model();
        ASSERT_EQ(m->vertices.size(), 9u);
        const NsModelVertex* v = std::next(m->vertices.begin(), 2)->get();
        EXPECT_NEAR(v->position[0], k.x, 1e-5);
        EXPECT_NEAR(v->position[1], k.y, 1e-5);
        EXPECT_NEAR(v->radius, k.radius, 1e-5);
        closeNeuronTracingWindowsOf(img.get());
        qvDrainMainQueue();
    }
}

TEST_F(TracerWindowTest, fileThatFailsToReadIsReportedAndNotMerged)
{
    auto img = makeImage();
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    QvNeuronDisplayWindow* c = w->displayController();
    const uint32_t next = QvNeuronDisplayWindow::nextImportNumber();
    AlertRecorder alerts;
    PrintRecorder printed;
    // Its ids run 1 .. 6, then jump: six good lines are read before the refusal.
    c->importSwc(kSamples + QStringLiteral("neurom_Neuron_missing_ids.swc"));
    c->importSwc(dir.filePath(QStringLiteral("missing.swc")));
    EXPECT_EQ(alerts.texts, (QStringList{QStringLiteral("An error was found on line 42."),
                                         QStringLiteral("No such file or directory.")}));
    EXPECT_EQ(ns_model_num_vertices(c->model()), 0u);
    EXPECT_EQ(QvNeuronDisplayWindow::nextImportNumber(), next);
    EXPECT_EQ(printed.count("read swc OK"), 0);
    closeNeuronTracingWindowsOf(img.get());
}

TEST_F(TracerWindowTest, closingTheWindowOrTheImageTakesItOffTheList)
{
    auto img = makeImage();
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);
    QPointer<WindowNS> platform = w->window();
    {
        NsMessageBoxAnswer ok(nsMb::IdOk);
        platform->performClose();
    }
    EXPECT_TRUE(neuronTracingWindowsOf(img.get()).empty());
    qvDrainMainQueue();

    QvNeuronTracerWindow* again = openNeuronTracingWindow(img.get());
    ASSERT_NE(again, nullptr);
    // The image goes: its address alone names its windows.
    const ImageBase* base = img.get();
    img.reset();
    closeNeuronTracingWindowsOf(base);
    qvDrainMainQueue();
    auto other = makeImage();
    EXPECT_TRUE(neuronTracingWindowsOf(other.get()).empty());
}
