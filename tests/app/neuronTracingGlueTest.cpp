// The neuron tracer in the shell: the opener's hook opens the image's tracing window, imports the
// SWC file the user picks, places the window beside the image's, and the window goes with the image.

#include "sequence/core/SeqImageOffline.h"

#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "app/neuronTracingGlue.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "app/model/openerHooks.h"
#include "app/ResultWindow.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nstools-roi.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "tests/lib/QvNeuron/ns/src/model/spinePhantom.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nstools-magnet.h"
#include "ui/messageT.h"
#include "sequence/core/ImageOptionMenu.h"
#include "ui/windowT.h"
#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

SeqImageOffline* openTracingImage(const QString& title)
{
    auto* img = new SeqImageOffline(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                 &title, 0),
              0);
    return img;
}

struct NeuronTracingGlueTest : ::testing::Test {
    // The tracer starts in a data folder of the test's own (not the user's), and each test finds
    // it not started, as a fresh run of the program does.
    QTemporaryDir tracerData;
    void SetUp() override
    {
        nsResetTracerStartup();
        nsSetTracerDataRoot(tracerData.path());
        ApplicationNS::shared();
        BioImageWindow::install();
        openerHooks().openNeuronTracing = nullptr;
        installNeuronTracingGlue();
        QvNeuronDisplayWindow::setConfigPath(QStringLiteral("/nonexistent/QvNeuron/config"));
        ns_platform_set_print_handler([](const char*) {});
    }
    void TearDown() override
    {
        QvNeuronDisplayWindow::setOpenPanel({});
        ns_platform_set_print_handler({});
        openerHooks().openNeuronTracing = nullptr;
        qvDrainMainQueue();
        ImageBase::setWindowHooks({});
        nsResetTracerStartup();
        nsSetTracerDataRoot(QString());
    }
};

} // namespace

TEST_F(NeuronTracingGlueTest, hookOpensTheTracerImportsThePickedFileAndPlacesItBesideTheImage)
{
    ASSERT_TRUE(openerHooks().openNeuronTracing);
    SeqImageOffline* img = openTracingImage(QStringLiteral("cell"));
    BioImageWindow* imageWindow = BioImageWindow::windowFor(img);
    ASSERT_NE(imageWindow, nullptr);
    // Room on the right of the image window, whatever earlier tests did to it.
    imageWindow->window()->setFrame(QRectF(20, 300, 200, 150));
    int asked = 0;
    QvNeuronDisplayWindow::setOpenPanel([&](WindowNS*, const QString& title, const QStringList& types) {
        ++asked;
        EXPECT_EQ(title, QStringLiteral("Import SWC"));
        EXPECT_EQ(types, QStringList{QStringLiteral("swc")});
        return QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/neurom_simple.swc");
    });

    openerHooks().openNeuronTracing(img);

    EXPECT_EQ(asked, 1);
    const auto windows = neuronTracingWindowsOf(img);
    ASSERT_EQ(windows.size(), 1u);
    QvNeuronTracerWindow* tracer = windows.front();
    EXPECT_EQ(tracer->window()->title(), QStringLiteral("cell fr1 ch1 - QvNeuron"));
    EXPECT_EQ(ns_model_num_vertices(tracer->displayController()->model()), 9u);
    // Right of the image window, top edges aligned (screen frames run y up: the top is y + height).
    const QRectF imageFrame = imageWindow->window()->frame();
    const QRectF tracerFrame = tracer->window()->frame();
    // Document windows are at least as wide as the menu bar, so on a small screen the tracer may
    // have been pulled back on screen; otherwise it starts 2 points right of the image window.
    const double screenRight = tracer->window()->screenNS()->availableGeometry().right() + 1;
    EXPECT_NEAR(tracerFrame.left(), std::min(imageFrame.right() + 2, screenRight - tracerFrame.width()), 1);
    EXPECT_NEAR(tracerFrame.y() + tracerFrame.height(), imageFrame.y() + imageFrame.height(), 1);

    // The image goes: its tracing window goes with it.
    QPointer<WindowNS> tracerPlatform = tracer->window();
    delete img;
    qvDrainMainQueue();
    EXPECT_TRUE(tracerPlatform.isNull() || !tracerPlatform->isVisible());
}

TEST_F(NeuronTracingGlueTest, cancelledPanelLeavesAnEmptyTracerWindow)
{
    SeqImageOffline* img = openTracingImage(QStringLiteral("cell"));
    QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
    openerHooks().openNeuronTracing(img);
    const auto windows = neuronTracingWindowsOf(img);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(ns_model_num_vertices(windows.front()->displayController()->model()), 0u);
    // A second opening brings the same window and asks again.
    openerHooks().openNeuronTracing(img);
    EXPECT_EQ(neuronTracingWindowsOf(img), windows);
    delete img;
    qvDrainMainQueue();
    openerHooks().openNeuronTracing(nullptr);
}

// What the library prints from any thread reaches the Log, in the order it was printed, once the
// tracer's first window has switched printing on.
TEST_F(NeuronTracingGlueTest, libraryPrintingGoesToTheLogInOrder)
{
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    installNeuronTracingGlue(); // the start-up's handler, in place of the fixture's quiet one
    SeqImageOffline* img = openTracingImage(QStringLiteral("printing"));
    QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
    openerHooks().openNeuronTracing(img);
    ASSERT_TRUE(ns_print_is_enabled());
    // The start-up has started the library: its value types and ray directions are there.
    EXPECT_TRUE(ns_value_is_registered("nschar[]"));
    EXPECT_NE(ns_rayburst_kernel_type_directions(6), nullptr);
    // What opening the tracer printed (its settings group, its workspace's read) is in first.
    workspaceWaitProjections();
    qvDrainMainQueue();
    const QString before = log.logPlainText();
    std::thread worker([] { ns_println("from a worker %d", 1); });
    worker.join();
    ns_println("then %s", "the main thread");
    ns_print("%s", "bad \xC3\x28 text");
    qvDrainMainQueue();
    const QString added = log.logPlainText().mid(before.size());
    EXPECT_EQ(added, QStringLiteral("from a worker 1\nthen the main thread\n"));
    delete img;
    qvDrainMainQueue();
}

// The image window's "QvNeuron" items: "show" opens one tracer window per channel of the current
// frame, "no show" (enabled while one shows) closes them all, and the tracing stays in the image.
TEST_F(NeuronTracingGlueTest, imageOptionItemsShowAndCloseOneTracerPerChannel)
{
    auto* img = new SeqImageOffline(1);
    const QString title = QStringLiteral("two channels");
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 24, 16, 2, 2, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                 &title, 0),
              0);
    BioImageWindow* imageWindow = BioImageWindow::windowFor(img);
    ASSERT_NE(imageWindow, nullptr);
    EXPECT_TRUE(optionItemState(img, 4082).enabled);
    EXPECT_FALSE(optionItemState(img, 4083).enabled);
    messageT show{31030, 4082, 0, nullptr};
    EXPECT_EQ(imageWindow->doCommand(&show), 0);
    const auto windows = neuronTracingWindowsOf(img);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->window()->title(), QStringLiteral("two channels fr1 ch1 - QvNeuron"));
    EXPECT_EQ(windows[1]->window()->title(), QStringLiteral("two channels fr1 ch2 - QvNeuron"));
    EXPECT_TRUE(optionItemState(img, 4083).enabled);
    windows[1]->displayController()->importSwc(QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/neurom_simple.swc"));

    messageT noShow{31030, 4083, 0, nullptr};
    EXPECT_EQ(imageWindow->doCommand(&noShow), 0);
    qvDrainMainQueue();
    EXPECT_TRUE(neuronTracingWindowsOf(img).empty());
    EXPECT_FALSE(optionItemState(img, 4083).enabled);
    ASSERT_NE(img->findTracerRecord(0, 1), nullptr);
    EXPECT_GT(img->findTracerRecord(0, 1)->modelText.count(), 0);
    delete img;
    qvDrainMainQueue();
}

// The image window's Window submenu lists its tracer windows first, one item each, named by
// channel when the image has two or more; an item brings its window forward, and closed
// tracers leave the menu.
TEST_F(NeuronTracingGlueTest, theWindowSubmenuListsEachTracerWindowFirst)
{
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        auto* img = new SeqImageOffline(1);
        const QString title = QStringLiteral("listed");
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 24, 16, channels, 2, 1,
                                     [](SeqImageOnDisk*) -> statusT { return 0; }, &title, 0),
                  0);
        BioImageWindow* imageWindow = BioImageWindow::windowFor(img);
        ASSERT_NE(imageWindow, nullptr);
        messageT show{31030, 4082, 0, nullptr};
        ASSERT_EQ(imageWindow->doCommand(&show), 0);
        const auto windows = neuronTracingWindowsOf(img);
        ASSERT_EQ(windows.size(), size_t(channels));
        QMenu menu;
        imageWindow->addWindowMenuItems(&menu);
        ASSERT_GE(menu.actions().size(), channels);
        const QStringList expected = channels == 2
                                         ? QStringList{QStringLiteral("QvNeuron (chan 1)"), QStringLiteral("QvNeuron (chan 2)")}
                                         : QStringList{QStringLiteral("QvNeuron")};
        for (int i = 0; i < channels; ++i)
            EXPECT_EQ(menu.actions()[i]->text(), expected[i]);
        imageWindow->window()->makeKeyAndOrderFront();
        menu.actions()[channels - 1]->trigger();
        qvDrainMainQueue();
        EXPECT_EQ(NSApp()->keyWindow(), windows[size_t(channels - 1)]->window()) << "the item brings its tracer forward";

        messageT noShow{31030, 4083, 0, nullptr};
        EXPECT_EQ(imageWindow->doCommand(&noShow), 0);
        qvDrainMainQueue();
        QMenu after;
        imageWindow->addWindowMenuItems(&after);
        for (QAction* a : after.actions())
            EXPECT_FALSE(a->text().startsWith(QStringLiteral("QvNeuron"))) << a->text().toStdString();
        delete img;
        qvDrainMainQueue();
    }
}

// The tracer window shows the workspace of its frame: "Import SWC..." merges into the workspace's
// model, the one its slice views and its 3-D view draw, and that model is what the image keeps
// and gives back when the tracer opens again.
TEST_F(NeuronTracingGlueTest, importMergesIntoTheShownWorkspaceWhichTheImageKeeps)
{
    SeqImageOffline* img = openTracingImage(QStringLiteral("kept"));
    BioImageWindow* imageWindow = BioImageWindow::windowFor(img);
    ASSERT_NE(imageWindow, nullptr);
    QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) {
        return QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/neurom_simple.swc");
    });
    openerHooks().openNeuronTracing(img);
    auto windows = neuronTracingWindowsOf(img);
    ASSERT_EQ(windows.size(), 1u);
    _WorkspaceResource* ws = windows.front()->workspace();
    ASSERT_NE(ws, nullptr);
    QvNeuronDisplayWindow* controller = windows.front()->displayController();
    EXPECT_EQ(controller->workspaceResource(), ws);
    ASSERT_NE(controller->displayWindow(), nullptr);
    EXPECT_EQ(controller->displayWindow()->workspace, ws);
    EXPECT_EQ(controller->model(), workspaceModel(ws));
    EXPECT_EQ(ns_model_num_vertices(workspaceModel(ws)), 9u);

    // "no show", then "show": the tracing comes back into the new window's workspace.
    QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
    messageT noShow{31030, 4083, 0, nullptr};
    EXPECT_EQ(imageWindow->doCommand(&noShow), 0);
    qvDrainMainQueue();
    messageT show{31030, 4082, 0, nullptr};
    EXPECT_EQ(imageWindow->doCommand(&show), 0);
    windows = neuronTracingWindowsOf(img);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_NE(windows.front()->workspace(), nullptr);
    EXPECT_EQ(ns_model_num_vertices(workspaceModel(windows.front()->workspace())), 9u);
    delete img;
    qvDrainMainQueue();
}

// "show" on an image whose planes hold a camera sub-region (the sensor rectangle larger than the
// one sub-rectangle stored) gives the tracer a volume of that region, voxel for voxel, and a
// picture of that region: the frame rectangle over the binning read past each plane and gave
// the volume and the picture the sensor's size.
TEST_F(NeuronTracingGlueTest, regressionShowReadsTheImagesSubRegionNotItsSensorRectangle)
{
    struct Case {
        const char* name;
        int bin;
        rectT<int> sensor, region;   // sensor pixels; the region binned is 8 x 6
    };
    const Case cases[] = {
        {"whole frame", 1, rectT<int>(0, 0, 8, 6), rectT<int>(0, 0, 8, 6)},
        {"region of the sensor", 1, rectT<int>(0, 0, 20, 10), rectT<int>(4, 2, 8, 6)},
        {"binned region", 2, rectT<int>(0, 0, 40, 20), rectT<int>(8, 4, 16, 12)},
    };
    constexpr int kW = 8, kH = 6, kZ = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* img = new SeqImageOffline(1);
        const QString title = QString::fromUtf8(c.name);
        ASSERT_EQ(img->setupNewImage(vec2<int>(c.bin, c.bin), 2, kW, kH, 1, 1, kZ,
                                     [](SeqImageOnDisk*) -> statusT { return 0; }, &title, 0),
                  0);
        // The planes keep their 8 x 6 pixels; the layout says they are a region of the sensor.
        img->fullRect = c.sensor;
        img->subRects = {c.region};
        ASSERT_EQ(img->pixelsPerFrame(), kW * kH);
        for (int z = 0; z < kZ; ++z) {
            auto* p = static_cast<uint16_t*>(img->rawDataPtr(0, 0, z));
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < kW * kH; ++i)
                p[i] = uint16_t(100 * z + i + 1);
        }
        // The tracer window's picture of the frame before its volume is read covers the same region.
        EXPECT_EQ(QvNeuronTracerWindow::projectionPicture(img, 0, 0).size(), QSize(kW, kH));
        BioImageWindow* imageWindow = BioImageWindow::windowFor(img);
        ASSERT_NE(imageWindow, nullptr);
        messageT show{31030, 4082, 0, nullptr};
        EXPECT_EQ(imageWindow->doCommand(&show), 0);
        const auto windows = neuronTracingWindowsOf(img);
        ASSERT_EQ(windows.size(), 1u);
        ASSERT_NE(windows.front()->workspace(), nullptr);
        const NsImage* v = workspaceVolume(windows.front()->workspace());
        ASSERT_EQ(v->width, uint64_t(kW));
        ASSERT_EQ(v->height, uint64_t(kH));
        ASSERT_EQ(v->length, uint64_t(kZ));
        int wrong = 0;
        for (int z = 0; z < kZ; ++z) {
            const auto* slice = static_cast<const uint8_t*>(ns_image_slice_pixels(v, uint64_t(z)));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    uint16_t value = 0;
                    std::memcpy(&value, slice + y * v->row_bytes + 2 * x, 2);
                    wrong += value != uint16_t(100 * z + y * kW + x + 1);
                }
        }
        EXPECT_EQ(wrong, 0);
        delete img;
        qvDrainMainQueue();
    }
}

namespace {

void glueMouse(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
}

// The image's one tracer window, opened by the opener's hook, laid out and painted once (the
// display record's zoom and scroll are the paint's).
QvNeuronTracerWindow* openLaidOutTracer(SeqImageOffline* img)
{
    openerHooks().openNeuronTracing(img);
    const auto windows = neuronTracingWindowsOf(img);
    if (windows.size() != 1 || !windows.front()->workspace())
        return nullptr;
    QvNeuronTracerWindow* tracer = windows.front();
    tracer->window()->setFrame(QRectF(100, 100, 400, 300));
    tracer->window()->layoutContent();
    tracer->view()->repaint();
    return tracer;
}

void tracerMenuCommand(QvNeuronTracerWindow* tracer, int64_t command)
{
    QAction item;
    item.setData(qlonglong(command));
    tracer->displayController()->performAction("menuItem:", &item);
}

// The view point of a voxel's middle.
QPointF voxelViewPoint(const PickView& v, double vx, double vy)
{
    return QPointF(std::trunc((vx + 0.5 - double(v.scrollX)) * v.zoom), std::trunc((vy + 0.5 - double(v.scrollY)) * v.zoom));
}

// The bumpy dendrite's axis traced as an SWC file: a vertex every 2 from x = 1 to 27.
bool writeBumpyDendriteSwc(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    int id = 1;
    for (int x = 1; x <= 27; x += 2, ++id)
        f.write(QByteArray::number(id) + " 3 " + QByteArray::number(x) + " 10 6 1 " + QByteArray::number(id == 1 ? -1 : id - 1) + "\n");
    return true;
}

// An 8-bit z-stack of the bumpy dendrite with cubic voxels of the size; null when it cannot be made.
SeqImageOffline* openBumpyStack(const QString& title, float voxel)
{
    auto* img = new SeqImageOffline(1);
    if (img->setupNewImage(vec2<int>(1, 1), 1, 112, 80, 1, 1, 48, [](SeqImageOnDisk*) -> statusT { return 0; }, &title,
                           0) != 0) {
        delete img;
        return nullptr;
    }
    img->pixelSizeUm = voxel;
    img->stored.zIntervalUm = voxel;
    for (int z = 0; z < 48; ++z) {
        auto* p = static_cast<uint8_t*>(img->rawDataPtr(0, 0, z));
        if (!p) {
            delete img;
            return nullptr;
        }
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 112; ++x)
                p[y * 112 + x] = BumpyDendrite::value(x * voxel, y * voxel, z * voxel);
    }
    return img;
}

// An 8-bit frame with a tube 5 pixels wide along y = 15, from x = 4 to 35; null when it cannot
// be made.
SeqImageOffline* openTubeFrame(const QString& title)
{
    auto* img = new SeqImageOffline(1);
    if (img->setupNewImage(vec2<int>(1, 1), 1, 40, 30, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; }, &title,
                           0) != 0) {
        delete img;
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(img->rawDataPtr(0, 0, 0));
    if (!pixels) {
        delete img;
        return nullptr;
    }
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            pixels[y * 40 + x] = uint8_t(x >= 4 && x <= 35 && std::abs(y - 15) <= 2 ? 200 : 10);
    return img;
}

} // namespace

// The magnet tool as the user takes it: its menu command chooses it, and dragging a vertex of
// the tracing moves that vertex (not the other) by the drag in the view's plane; a drag in
// empty space moves no vertex.
TEST_F(NeuronTracingGlueTest, magnetCommandChoosesTheToolWhichDragsTheVertexUnderTheMouse)
{
    QTemporaryDir dir;
    const QString swc = dir.filePath(QStringLiteral("two.swc"));
    {
        QFile f(swc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 3 10 10 0 1 -1\n2 3 30 20 0 1 1\n");
    }
    SeqImageOffline* img = openTracingImage(QStringLiteral("magnet"));
    QvNeuronDisplayWindow::setOpenPanel([swc](WindowNS*, const QString&, const QStringList&) { return swc; });
    QvNeuronTracerWindow* tracer = openLaidOutTracer(img);
    ASSERT_NE(tracer, nullptr);
    QvNeuronDisplayWindow* controller = tracer->displayController();
    NsModel* model = workspaceModel(tracer->workspace());
    ASSERT_EQ(ns_model_num_vertices(model), 2u);

    tracerMenuCommand(tracer, 40373);   // "Magnet"
    EXPECT_EQ(displayState().mouseMode, DISPLAY_TOOL_MAGNET);
    EXPECT_EQ(tracer->mainRecord().tool, kToolMagnet);

    const PickView v = displayRecordView(controller->displayWindow());
    ASSERT_GT(v.zoom, 0.0f);
    // Micrometres of 1 per voxel.
    const auto at = [&](double vx, double vy) { return voxelViewPoint(v, vx, vy); };
    const QPointF press = at(10, 10), release = at(15, 13);
    QWidget* view = tracer->view();
    glueMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseMove, (press + release) / 2, Qt::NoButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseMove, release, Qt::NoButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);

    const NsModelVertex* moved = model->vertices.front().get();
    const NsModelVertex* other = model->vertices.back().get();
    const double tolerance = 1.0 / v.zoom + 1e-3;
    EXPECT_NEAR(moved->position[0], 15.0, tolerance);
    EXPECT_NEAR(moved->position[1], 13.0, tolerance);
    EXPECT_FLOAT_EQ(moved->position[2], 0.0f);
    EXPECT_FLOAT_EQ(other->position[0], 30.0f);
    EXPECT_FLOAT_EQ(other->position[1], 20.0f);

    // Empty space: the press pans, no vertex moves.
    const QPointF empty = at(35, 5);
    glueMouse(view, QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseMove, empty + QPointF(4, 4), Qt::NoButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseButtonRelease, empty + QPointF(4, 4), Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(moved->position[0], 15.0, tolerance);
    EXPECT_FLOAT_EQ(other->position[0], 30.0f);
    displayState().mouseMode = DISPLAY_TOOL_NONE;
    delete img;
    qvDrainMainQueue();
}

// The measure tool as the user takes it: its menu command chooses it, and a drag along a bright
// neurite samples it with the workspace's sampler and shows the sample in the status bar; a drag
// that ends outside the region of interest samples nothing.
TEST_F(NeuronTracingGlueTest, measureCommandChoosesTheToolWhichSamplesTheDraggedNeurite)
{
    SeqImageOffline* img = openTubeFrame(QStringLiteral("measure"));
    ASSERT_NE(img, nullptr);
    QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
    QvNeuronTracerWindow* tracer = openLaidOutTracer(img);
    ASSERT_NE(tracer, nullptr);
    QvNeuronDisplayWindow* controller = tracer->displayController();
    _WorkspaceResource* ws = tracer->workspace();

    tracerMenuCommand(tracer, 40124);   // "Measure"
    ASSERT_EQ(displayState().mouseMode, DISPLAY_TOOL_MEASURE);

    const PickView v = displayRecordView(controller->displayWindow());
    const auto at = [&](double vx, double vy) { return voxelViewPoint(v, vx, vy); };
    QWidget* view = tracer->view();
    const auto dragAlong = [&](QPointF from, QPointF to) {
        glueMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        glueMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        glueMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    };
    // Outside the ROI (which the tracer keeps to the frame): nothing is sampled.
    NsBox3s& roi = *workspaceRoi(ws);
    const NsBox3s whole = roi;
    roi.c2.x = 25;
    dragAlong(at(10, 15), at(30, 15));
    EXPECT_EQ(ns_sampler_size(workspaceSampler(ws)), 0u);
    roi = whole;

    dragAlong(at(10, 15), at(30, 15));
    ASSERT_EQ(ns_sampler_size(workspaceSampler(ws)), 1u);
    const float radius = ns_sample_get_radius(ns_sampler_last(workspaceSampler(ws)));
    EXPECT_GT(radius, 1.5f);
    EXPECT_LT(radius, 4.0f);
    // The read-out: status fields 5 to 8.
    const QStringList fields = controller->statusBarText();
    ASSERT_EQ(fields.size(), QvNeuronDisplayWindow::kStatusFields);
    EXPECT_FALSE(fields[5].isEmpty());
    displayState().mouseMode = DISPLAY_TOOL_NONE;
    delete img;
    qvDrainMainQueue();
}

// The spine tool as the user takes it: its menu command chooses it, and a drag from a bump's head
// to the dendrite's surface on a traced z-stack places a hand-made spine there, measured against
// the dendrite; the same drag again is a duplicate and leaves no second spine.
TEST_F(NeuronTracingGlueTest, spineCommandChoosesTheToolWhichPlacesAndMeasuresASpine)
{
    constexpr float voxel = 0.25f;
    using B = BumpyDendrite;
    QTemporaryDir dir;
    const QString swc = dir.filePath(QStringLiteral("dendrite.swc"));
    ASSERT_TRUE(writeBumpyDendriteSwc(swc));
    SeqImageOffline* img = openBumpyStack(QStringLiteral("spine tool"), voxel);
    ASSERT_NE(img, nullptr);
    QvNeuronDisplayWindow::setOpenPanel([swc](WindowNS*, const QString&, const QStringList&) { return swc; });
    QvNeuronTracerWindow* tracer = openLaidOutTracer(img);
    ASSERT_NE(tracer, nullptr);
    _WorkspaceResource* ws = tracer->workspace();
    NsSettings* settings = workspaceSettings(ws);
    settings->threshold.use_fixed = 1;
    settings->threshold.fixed_value = 100;
    settings->spine.max_voxel_distance = 1.5f;
    NsModel* model = workspaceModel(ws);
    ASSERT_EQ(ns_model_num_vertices(model), 14u);

    tracerMenuCommand(tracer, 40234);   // "Spine"
    ASSERT_EQ(displayState().mouseMode, DISPLAY_TOOL_SPINE);

    const PickView v = displayRecordView(tracer->displayController()->displayWindow());
    ASSERT_GT(v.zoom, 0.0f);
    const auto at = [&](float x, float y) { return voxelViewPoint(v, x / voxel, y / voxel); };
    QWidget* view = tracer->view();
    // From the first bump's head (5, 11.5) to the dendrite's surface below it (5, 11).
    const auto drag = [&] {
        const QPointF head = at(B::bumpX[0], B::bumpY(0)), base = at(B::bumpX[0], B::axisY + B::radius);
        glueMouse(view, QEvent::MouseButtonPress, head, Qt::LeftButton, Qt::LeftButton);
        glueMouse(view, QEvent::MouseMove, base, Qt::NoButton, Qt::LeftButton);
        glueMouse(view, QEvent::MouseButtonRelease, base, Qt::LeftButton, Qt::NoButton);
    };
    drag();
    ASSERT_EQ(ns_model_num_spines(model), 1u);
    const NsSpine& s = *model->spines->list.front();
    EXPECT_EQ(s.is_auto, 0);
    EXPECT_EQ(s.is_analyzed, 1);
    EXPECT_NEAR(s.position.x, B::bumpX[0], 0.5f);
    EXPECT_NEAR(s.position.y, B::bumpY(0), 0.5f);
    EXPECT_NEAR(s.attach_point.y, B::axisY, 1e-3f);
    EXPECT_NEAR(s.attach_point.z, B::axisZ, 0.3f);
    // The bump's brightest far voxels lie sqrt(2^2 + 0.25^2) from the axis.
    EXPECT_NEAR(s.max_dts, std::sqrt(4.0f + 0.0625f) - 1.0f, 1e-3f);
    EXPECT_NEAR(s.max_dts_point.y, 12.0f, 1e-3f);
    EXPECT_GT(s.volume, 0.0);
    EXPECT_LT(s.volume, 4.0 / 3.0 * M_PI * 0.6 * 0.6 * 0.6);
    EXPECT_GT(s.non_attach_sa, s.attach_sa);

    drag();
    EXPECT_EQ(ns_model_num_spines(model), 1u);

    // The 3-D view's spine tool places through the workspace's host, measured the same way.
    NsWorkspaceThreeDHost host{ws};
    const NsPoint3d head{B::bumpX[2], B::bumpY(2), B::axisZ}, base{B::bumpX[2], B::axisY + B::radius, B::axisZ};
    host.createSpine(head, &base);
    ASSERT_EQ(ns_model_num_spines(model), 2u);
    const NsSpine& third = *model->spines->list.back();
    EXPECT_EQ(third.is_analyzed, 1);
    EXPECT_NEAR(third.attach_point.x, B::bumpX[2], 0.3f);
    EXPECT_NEAR(third.max_dts, std::sqrt(4.0f + 0.0625f) - 1.0f, 1e-3f);
    EXPECT_GT(third.volume, 0.0);
    displayState().mouseMode = DISPLAY_TOOL_NONE;
    delete img;
    qvDrainMainQueue();
}

// "Build Spines" from the tracer's Run menu: on a z-stack of a dendrite with four bumps, traced
// along its axis, the spine analysis runs as a job off the main thread and finds the four spines
// in the window's model; the window saves the settings it used.
TEST_F(NeuronTracingGlueTest, buildSpinesCommandFindsTheBumpsOfATracedDendrite)
{
    constexpr float voxel = 0.25f;
    using B = BumpyDendrite;
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    ASSERT_EQ(writeSpineConfig(config.toStdString(), true, false), 0u);
    QvNeuronDisplayWindow::setConfigPath(config);
    const QString swc = dir.filePath(QStringLiteral("dendrite.swc"));
    ASSERT_TRUE(writeBumpyDendriteSwc(swc));
    SeqImageOffline* img = openBumpyStack(QStringLiteral("spines"), voxel);
    ASSERT_NE(img, nullptr);
    QvNeuronDisplayWindow::setOpenPanel([swc](WindowNS*, const QString&, const QStringList&) { return swc; });
    openerHooks().openNeuronTracing(img);
    const auto windows = neuronTracingWindowsOf(img);
    ASSERT_EQ(windows.size(), 1u);
    QvNeuronTracerWindow* tracer = windows.front();
    _WorkspaceResource* ws = tracer->workspace();
    ASSERT_NE(ws, nullptr);
    ASSERT_EQ(ns_model_num_vertices(tracer->displayController()->model()), 14u);
    // What the user sets in the tracing settings for this stain.
    NsSettings* settings = workspaceSettings(ws);
    settings->threshold.use_fixed = 1;
    settings->threshold.fixed_value = 100;
    settings->spines.z_spread_automated = 0;
    settings->spines.z_spread_divisor = 1;
    settings->spine.max_voxel_distance = 1.5f;
    settings->spine.max_layer_spread = 3.0f;

    tracerMenuCommand(tracer, 40080);   // "Build Spines"
    // The command returns at once; the job ends on the main queue.
    NsModel* model = workspaceFilteredModel(ws);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !tracingSpinesRunning() && ns_model_num_spines(model) > 0; },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    qvDrainMainQueue();
    ASSERT_EQ(ns_model_num_spines(model), 4u);
    bool found[4] = {};
    for (const auto& sp : model->spines->list)
        for (int i = 0; i < 4; ++i)
            if (std::fabs(sp->position.x - B::bumpX[i]) < 0.5f && std::fabs(sp->position.y - B::bumpY(i)) < 0.6f)
                found[i] = true;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(found[i]) << "bump " << i;
    // The settings used are the image's now.
    ASSERT_NE(img->findTracerRecord(0, 0), nullptr);
    EXPECT_GT(img->findTracerRecord(0, 0)->settingsFileText.count(), 0);
    delete img;
    qvDrainMainQueue();
}

// Regression: the image closed while "Build Spines" runs freed the workspace under the job and
// under the end the command posts to the main queue. The job is now cancelled and waited for,
// and the end leaves the freed workspace alone.
namespace {

// Waits, yielding, until the condition holds; false after a generous bound (a test that would
// otherwise hang fails instead).
bool yieldUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::atomic<bool> g_buildHeld{false};
std::atomic<bool> g_buildSawForget{false};

// Holds the build's thread where it is until the build's workspace is forgotten.
void holdUntilForgotten(const _WorkspaceResource* ws)
{
    g_buildHeld = true;
    g_buildSawForget = yieldUntil([ws] { return tracingBuildWorkspace() != ws; });
}

GuiJobHooks g_sheetHooks;

// A 64 x 48 x 24 image with a tracer window on it (no file to import), for the build tests; null
// when either could not be made.
QvNeuronTracerWindow* openBuildTracer(const QString& title, SeqImageOffline** image)
{
    auto* img = new SeqImageOffline(1);
    *image = img;
    if (img->setupNewImage(vec2<int>(1, 1), 1, 64, 48, 1, 1, 24, [](SeqImageOnDisk*) -> statusT { return 0; }, &title,
                           0) != 0)
        return nullptr;
    QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
    return openLaidOutTracer(img);
}

} // namespace

// Regression: a build's end saved the settings through whichever tracer window had control
// by then, so another window that took control while the build ran got them stored with its
// image. The end goes to the build's own window: its image keeps the settings, the other's
// image gets none, and the build's window takes control back.
TEST_F(NeuronTracingGlueTest, aBuildStoresItsSettingsWithItsOwnImageWhenAnotherWindowTookControl)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    ASSERT_EQ(writeSpineConfig(config.toStdString(), true, false), 0u);
    QvNeuronDisplayWindow::setConfigPath(config);
    const QString swc = dir.filePath(QStringLiteral("dendrite.swc"));
    ASSERT_TRUE(writeBumpyDendriteSwc(swc));
    SeqImageOffline* built = openBumpyStack(QStringLiteral("built"), 0.25f);
    ASSERT_NE(built, nullptr);
    QvNeuronDisplayWindow::setOpenPanel([swc](WindowNS*, const QString&, const QStringList&) { return swc; });
    openerHooks().openNeuronTracing(built);
    ASSERT_EQ(neuronTracingWindowsOf(built).size(), 1u);
    QvNeuronTracerWindow* tracer = neuronTracingWindowsOf(built).front();
    ASSERT_NE(tracer->workspace(), nullptr);
    SeqImageOffline* other = nullptr;
    QvNeuronTracerWindow* otherTracer = openBuildTracer(QStringLiteral("other"), &other);
    ASSERT_NE(otherTracer, nullptr);

    tracerMenuCommand(tracer, 40080);   // "Build Spines"; its end runs later on the main queue
    setMainWindowRecord(&otherTracer->mainRecord());   // meanwhile the other window has control
    ASSERT_TRUE(qvRunMainQueueUntil([] { return !tracingSpinesRunning(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    qvDrainMainQueue();
    ASSERT_NE(built->findTracerRecord(0, 0), nullptr);
    EXPECT_GT(built->findTracerRecord(0, 0)->settingsFileText.count(), 0);
    const auto* otherRecord = other->findTracerRecord(0, 0);
    EXPECT_TRUE(otherRecord == nullptr || otherRecord->settingsFileText.count() == 0);
    EXPECT_EQ(mainWindowRecord(), &tracer->mainRecord());
    delete other;
    delete built;
    qvDrainMainQueue();
}

// Closing the image left the check marks of its options and palette on: the hooks that clear
// them were installed by the tests only. The tracer window installs them for its record.
TEST_F(NeuronTracingGlueTest, closingTheImageClearsEveryCheckMarkOfTheTracer)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openBuildTracer(QStringLiteral("checks"), &img);
    ASSERT_NE(tracer, nullptr);
    ASSERT_NE(tracer->workspace(), nullptr);
    QvNeuronDisplayWindow* c = tracer->displayController();
    ASSERT_NE(c, nullptr);
    for (int64_t command : {40282, 40026}) {   // "Center && Limit Image", the "Topographic" palette
        ASSERT_NE(c->getMenuItem(command), nullptr) << command;
        c->SetMenuItemChecked(command, true);
    }
    tracer->closeImage();
    for (int64_t command : {40282, 40026}) {
        EXPECT_FALSE(c->IsMenuItemChecked(command)) << command;
        EXPECT_FALSE(c->GetMenuItemEnabled(command)) << command;
    }
    EXPECT_TRUE(c->GetMenuItemEnabled(40001));
    delete img;
    qvDrainMainQueue();
}

// Regression: closing the image let its tracer window go only later, from the main queue, so a
// "Build Spines" queued but not started, or running, went on after the image had closed (the job
// runner was found busy). The close now stops the build at once, in both orders; a build
// forgotten before it started never starts.
TEST_F(NeuronTracingGlueTest, closingTheImageStopsABuildQueuedOrRunning)
{
    struct Case {
        const char* order;
        bool running;   // held inside the job runner (busy) rather than before the job
    };
    for (const Case c : {Case{"queued, not started", false}, Case{"running", true}}) {
        SCOPED_TRACE(c.order);
        SeqImageOffline* img = nullptr;
        QvNeuronTracerWindow* tracer = openBuildTracer(QStringLiteral("closed with a build"), &img);
        ASSERT_NE(tracer, nullptr);
        _WorkspaceResource* ws = tracer->workspace();
        ASSERT_NE(ws, nullptr);
        g_buildHeld = false;
        g_buildSawForget = false;
        const GuiJobHooks sheet = guiJobHooks();
        if (c.running) {
            // The runner's sheet is shown from inside the runner, on the job's thread.
            g_sheetHooks = sheet;
            GuiJobHooks held = sheet;
            static _WorkspaceResource* heldWorkspace = nullptr;
            heldWorkspace = ws;
            held.showProgress = [](GuiWindow w) {
                if (g_sheetHooks.showProgress)
                    g_sheetHooks.showProgress(w);
                holdUntilForgotten(heldWorkspace);
            };
            guiSetJobHooks(&held);
        } else {
            tracingSetBuildJobProbe(holdUntilForgotten);
        }
        tracerMenuCommand(tracer, 40080);   // "Build Spines"
        ASSERT_TRUE(yieldUntil([] { return g_buildHeld.load(); }));
        EXPECT_EQ(guiProgressJobIsRunning(), c.running);
        delete img;
        EXPECT_TRUE(g_buildSawForget.load());
        EXPECT_FALSE(tracingBuildJobPending());
        EXPECT_FALSE(guiProgressJobIsRunning());
        EXPECT_FALSE(tracingSpinesRunning());
        tracingSetBuildJobProbe(nullptr);
        guiSetJobHooks(&sheet);
        qvDrainMainQueue();
        EXPECT_EQ(tracingBuildWorkspace(), nullptr);
    }
}

TEST_F(NeuronTracingGlueTest, closingTheImageDuringBuildSpinesWaitsForTheJobAndSkipsItsEnd)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openBuildTracer(QStringLiteral("closed while building"), &img);
    ASSERT_NE(tracer, nullptr);
    tracerMenuCommand(tracer, 40080);   // "Build Spines"
    delete img;   // at once: the job may still be running, or its end still queued
    EXPECT_FALSE(guiProgressJobIsRunning());
    qvDrainMainQueue();
    EXPECT_FALSE(tracingSpinesRunning());
}

namespace {

// The tube frame in its tracer window, no tracing imported; null when either cannot be made.
QvNeuronTracerWindow* openTubeTracer(const QString& title, SeqImageOffline** img)
{
    *img = openTubeFrame(title);
    if (!*img)
        return nullptr;
    QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
    return openLaidOutTracer(*img);
}

// No tool chosen any more, and the image closed with its tracer window.
void closeTracerImage(SeqImageOffline* img)
{
    displayState().mouseMode = DISPLAY_TOOL_NONE;
    delete img;
    qvDrainMainQueue();
}

// A spine at (x, y, 0) with the small box a hand-placed spine gets; null when it cannot be added.
NsSpine* addSpineAt(NsModel* model, float x, float y)
{
    NsSpinePos s;
    if (ns_model_add_spine(model, &s) != 0)
        return nullptr;
    ns_spine_set_position(s, x, y, 0);
    const NsPoint3d c{x, y, 0};
    ns_model_cube_from_center(&c, 0.15, &(*s)->bounds);
    return s->get();
}

// The Option key as the window gets it: the X server reports the key's own modifier bit only
// with its release.
void glueOptionKey(QvNeuronTracerWindow* tracer, bool down)
{
    QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Alt, down ? Qt::NoModifier : Qt::AltModifier);
    QApplication::sendEvent(tracer->window(), &e);
}

void glueDrag(QWidget* view, QPointF from, QPointF to)
{
    glueMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Answers the tracer's message boxes as the user would, counting the questions.
struct GlueBoxAnswer {
    explicit GlueBoxAnswer(int answer)
    {
        qvNeuronSetMessageBoxAsker([this, answer](const QString& text, uint32_t) {
            asked.push_back(text);
            return answer;
        });
    }
    ~GlueBoxAnswer() { qvNeuronSetMessageBoxAsker({}); }
    QStringList asked;
};

uint64_t selectedVertices(const NsModel* model)
{
    uint64_t n = 0;
    for (const auto& v : model->vertices)
        n += ns_model_vertex_is_selected(v.get()) ? 1 : 0;
    return n;
}

} // namespace

// Regression: keys reached the tracer's commands while the magnet moved vertices, so Build
// Neurites from its key rebuilt the filtered model under the vertices the gesture held, and the
// next mouse move wrote into freed vertices. The keys wait for the release: the traced vertex
// moves by the drag, and the key builds once the button is up.
TEST_F(NeuronTracingGlueTest, keysWaitWhileTheMagnetMovesTracedVertices)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("magnet and keys"), &img);
    ASSERT_NE(tracer, nullptr);
    _WorkspaceResource* ws = tracer->workspace();
    // The left half of the tube traced first, from a seed on its axis.
    const NsBox3s whole = ws->roi;
    ws->roi.c2.x = 17;
    ws->settings.neurite.seed.x = 10;
    ws->settings.neurite.seed.y = 15;
    ws->settings.neurite.seed.z = 0;
    tracerMenuCommand(tracer, 40008);   // "Build Neurites"
    ASSERT_TRUE(qvRunMainQueueUntil([] { return !tracingBuildRunning(); }, dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    NsModel* filtered = workspaceFilteredModel(ws);
    const uint64_t traced = ns_model_num_vertices(filtered);
    ASSERT_GT(traced, 0u);
    // The next build would trace the right half from there, rebuilding the filtered model.
    ws->roi = whole;
    ws->settings.neurite.seed.x = 30;

    tracerMenuCommand(tracer, 40373);   // "Magnet"
    const PickView v = displayRecordView(tracer->displayController()->displayWindow());
    NsModelVertex* grabbed = filtered->vertices.front().get();
    const float x0 = grabbed->position[0], y0 = grabbed->position[1];
    const QPointF press = voxelViewPoint(v, x0 / v.voxelSize.x, y0 / v.voxelSize.y);
    const QPointF release = voxelViewPoint(v, x0 / v.voxelSize.x + 2, y0 / v.voxelSize.y + 3);
    QWidget* view = tracer->view();
    glueMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseMove, (press + release) / 2, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(magnetIsMoving());
    QKeyEvent n(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
    QApplication::sendEvent(tracer->window(), &n);
    EXPECT_FALSE(tracingBuildRunning());
    qvDrainMainQueue();
    EXPECT_EQ(ns_model_num_vertices(filtered), traced);
    glueMouse(view, QEvent::MouseMove, release, Qt::NoButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(magnetIsMoving());
    const bool kept = std::any_of(filtered->vertices.begin(), filtered->vertices.end(),
                                  [grabbed](const auto& p) { return p.get() == grabbed; });
    ASSERT_TRUE(kept);
    const double tolerance = 1.0 / v.zoom + 1e-3;
    EXPECT_NEAR(grabbed->position[0], x0 + 2 * v.voxelSize.x, tolerance);
    EXPECT_NEAR(grabbed->position[1], y0 + 3 * v.voxelSize.y, tolerance);

    // With the button up the key builds again.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
    QApplication::sendEvent(tracer->window(), &again);
    ASSERT_TRUE(qvRunMainQueueUntil([] { return !tracingBuildRunning(); }, dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    EXPECT_GT(ns_model_num_vertices(filtered), traced);
    closeTracerImage(img);
}

// The neurite tool as the user takes it: its menu command chooses it; a click on the neurite
// samples it there and turns the measurement into a model neurite; a drag of at least 4 voxels
// traces from the press towards the release; a shorter one traces nothing; with measurements
// left the tool asks first, and "No" leaves everything as it was.
TEST_F(NeuronTracingGlueTest, neuriteCommandChoosesTheToolWhichConvertsAClickAndTracesADrag)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("neurite"), &img);
    ASSERT_NE(tracer, nullptr);
    _WorkspaceResource* ws = tracer->workspace();
    NsModel* model = workspaceFilteredModel(ws);
    NsSampler* sampler = workspaceSampler(ws);
    ASSERT_EQ(ns_model_num_vertices(model), 0u);

    tracerMenuCommand(tracer, 40240);   // "Neurite"
    ASSERT_EQ(displayState().mouseMode, DISPLAY_TOOL_NEURITE);
    EXPECT_EQ(tracer->mainRecord().tool, kToolNeurite);

    const PickView v = displayRecordView(tracer->displayController()->displayWindow());
    ASSERT_GT(v.zoom, 0.0f);
    const auto at = [&](double vx, double vy) { return voxelViewPoint(v, vx, vy); };
    QWidget* view = tracer->view();
    GlueBoxAnswer no(7);

    // A click: sampled and converted; the samples go into the model.
    glueMouse(view, QEvent::MouseButtonPress, at(20, 15), Qt::LeftButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseButtonRelease, at(20, 15), Qt::LeftButton, Qt::NoButton);
    ASSERT_GE(ns_model_num_vertices(model), 1u);
    EXPECT_EQ(ns_sampler_size(sampler), 0u);
    const NsModelVertex* first = model->vertices.front().get();
    EXPECT_NEAR(first->position[0], 20.0f, 1.5f);
    EXPECT_NEAR(first->position[1], 15.0f, 1.5f);
    EXPECT_GT(first->radius, 1.0f);
    const uint64_t converted = ns_model_num_vertices(model);

    // 3 voxels: too short, nothing sampled, nothing asked.
    glueDrag(view, at(8, 15), at(11, 15));
    EXPECT_EQ(ns_sampler_size(sampler), 0u);
    // 6 voxels: sampled at the press and traced towards the release, up to the model; the traced
    // path becomes neurites of the model, starting at the press.
    glueDrag(view, at(8, 15), at(14, 15));
    EXPECT_TRUE(no.asked.isEmpty());
    EXPECT_EQ(ns_sampler_size(sampler), 0u);
    ASSERT_GE(ns_model_num_vertices(model), converted + 2);
    float lowestX = 1e9f;
    for (const auto& vertex : model->vertices)
        lowestX = std::min(lowestX, vertex->position[0]);
    EXPECT_LT(lowestX, 10.0f);
    const uint64_t extended = ns_model_num_vertices(model);

    // Measurements left (a sample of the Measure tool): the question, and "No" samples nothing.
    tracerMenuCommand(tracer, 40124);   // "Measure"
    glueDrag(view, at(28, 15), at(34, 15));
    ASSERT_EQ(ns_sampler_size(sampler), 1u);
    tracerMenuCommand(tracer, 40240);   // "Neurite"
    glueDrag(view, at(28, 15), at(34, 15));
    ASSERT_EQ(no.asked.size(), 1);
    EXPECT_EQ(no.asked.front(), QStringLiteral("Existing measurements may not be connected properly. Proceed?"));
    EXPECT_EQ(ns_sampler_size(sampler), 1u);
    EXPECT_EQ(ns_model_num_vertices(model), extended);
    closeTracerImage(img);
}

// With Option held the measure and neurite tools drag a band instead: the measure tool toggles
// the selection of the samples under it, the neurite tool that of the model's vertices; Option
// released during the band abandons it, and that release measures nothing.
TEST_F(NeuronTracingGlueTest, optionBandOfTheMeasureAndNeuriteToolsTogglesTheSelectionUnderIt)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("bands"), &img);
    ASSERT_NE(tracer, nullptr);
    _WorkspaceResource* ws = tracer->workspace();
    NsSampler* sampler = workspaceSampler(ws);
    const PickView v = displayRecordView(tracer->displayController()->displayWindow());
    const auto at = [&](double vx, double vy) { return voxelViewPoint(v, vx, vy); };
    QWidget* view = tracer->view();

    tracerMenuCommand(tracer, 40124);   // "Measure"
    glueDrag(view, at(10, 15), at(30, 15));
    ASSERT_EQ(ns_sampler_size(sampler), 1u);
    const NsSample* sample = ns_sample(ns_sampler_last(sampler));
    const auto band = [&] {
        glueOptionKey(tracer, true);
        glueDrag(view, at(12, 8), at(28, 22));
        glueOptionKey(tracer, false);
    };
    band();
    EXPECT_EQ(sample->is_selected, 1);
    EXPECT_EQ(ns_sampler_size(sampler), 1u);
    band();
    EXPECT_EQ(sample->is_selected, 0);
    // A band away from the sample selects nothing.
    glueOptionKey(tracer, true);
    glueDrag(view, at(1, 1), at(5, 4));
    glueOptionKey(tracer, false);
    EXPECT_EQ(sample->is_selected, 0);

    // Option released in the middle: the band is gone, the release neither selects nor measures.
    glueOptionKey(tracer, true);
    glueMouse(view, QEvent::MouseButtonPress, at(12, 8), Qt::LeftButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseMove, at(20, 15), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(displayState().buttonDown, 1);
    glueOptionKey(tracer, false);
    EXPECT_EQ(displayState().buttonDown, 0);
    glueMouse(view, QEvent::MouseMove, at(28, 22), Qt::NoButton, Qt::LeftButton);
    glueMouse(view, QEvent::MouseButtonRelease, at(28, 22), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(sample->is_selected, 0);
    EXPECT_EQ(ns_sampler_size(sampler), 1u);
    EXPECT_EQ(displayState().bandCancelled, 0);

    // The neurite tool: "Convert Measurements" by a click, then bands over the vertices.
    tracerMenuCommand(tracer, 40240);   // "Neurite"
    {
        GlueBoxAnswer yes(6);
        glueMouse(view, QEvent::MouseButtonPress, at(20, 15), Qt::LeftButton, Qt::LeftButton);
        glueMouse(view, QEvent::MouseButtonRelease, at(20, 15), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(yes.asked.size(), 1);
    }
    NsModel* model = workspaceFilteredModel(ws);
    const uint64_t vertices = ns_model_num_vertices(model);
    ASSERT_GE(vertices, 1u);
    ns_model_select_all(model, false);
    glueOptionKey(tracer, true);
    glueDrag(view, at(2, 2), at(38, 28));
    glueOptionKey(tracer, false);
    EXPECT_EQ(selectedVertices(model), vertices);
    glueOptionKey(tracer, true);
    glueDrag(view, at(2, 2), at(38, 28));
    glueOptionKey(tracer, false);
    EXPECT_EQ(selectedVertices(model), 0u);
    EXPECT_EQ(ns_model_num_vertices(model), vertices);
    closeTracerImage(img);
}

// The measure tool's read-out follows the tool: leaving it empties status fields 5 to 8, coming
// back shows the last sample again.
TEST_F(NeuronTracingGlueTest, measureToolShowsTheLastSampleOnEntryAndClearsItOnLeaving)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("read-out"), &img);
    ASSERT_NE(tracer, nullptr);
    QvNeuronDisplayWindow* controller = tracer->displayController();
    const PickView v = displayRecordView(controller->displayWindow());
    const auto at = [&](double vx, double vy) { return voxelViewPoint(v, vx, vy); };

    tracerMenuCommand(tracer, 40124);   // "Measure"
    glueDrag(tracer->view(), at(10, 15), at(30, 15));
    ASSERT_EQ(ns_sampler_size(workspaceSampler(tracer->workspace())), 1u);
    const QStringList shown = controller->statusBarText();
    ASSERT_EQ(shown.size(), QvNeuronDisplayWindow::kStatusFields);
    EXPECT_TRUE(shown[5].startsWith(QStringLiteral("L: ")));
    EXPECT_TRUE(shown[8].startsWith(QStringLiteral("SA: ")));

    tracerMenuCommand(tracer, 40006);   // "Track"
    for (int field = 5; field <= 8; ++field)
        EXPECT_TRUE(controller->statusBarText()[field].isEmpty()) << field;
    tracerMenuCommand(tracer, 40124);
    EXPECT_EQ(controller->statusBarText().mid(5, 4), shown.mid(5, 4));
    closeTracerImage(img);
}

// The tracer window's tool buttons: clicking one chooses its tool or projection and presses it,
// releasing the one before; the menu's tool commands press the buttons too.
TEST_F(NeuronTracingGlueTest, toolButtonsChooseTheirToolsAndShowTheCurrentOne)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("buttons"), &img);
    ASSERT_NE(tracer, nullptr);
    const auto button = [&](int64_t tag) { return qobject_cast<QAbstractButton*>(viewWithTagNS(tracer->window(), tag)); };
    for (const int64_t tag : {11000, 11001, 11002, 11003, 11004, 11005, 11006, 11007, 11009, 11010, 11011})
        ASSERT_NE(button(tag), nullptr) << tag;
    EXPECT_EQ(viewWithTagNS(tracer->window(), 11008), nullptr);
    for (const bool found : tracer->mainRecord().toolButtonViews)
        EXPECT_TRUE(found);

    struct Case {
        int64_t tag;
        int32_t tool;
    };
    for (const Case c : {Case{11003, DISPLAY_TOOL_MEASURE}, Case{11005, DISPLAY_TOOL_NEURITE}, Case{11005, DISPLAY_TOOL_NEURITE},
                         Case{11007, DISPLAY_TOOL_MAGNET}, Case{11000, DISPLAY_TOOL_ZOOM}}) {
        button(c.tag)->click();
        EXPECT_EQ(displayState().mouseMode, c.tool) << c.tag;
        for (int64_t other = 11000; other <= 11007; ++other)
            EXPECT_EQ(button(other)->isChecked(), other == c.tag) << c.tag << " " << other;
    }
    // "Spine" from the menu presses its button and releases the zoom button.
    tracerMenuCommand(tracer, 40234);
    EXPECT_TRUE(button(11004)->isChecked());
    EXPECT_FALSE(button(11000)->isChecked());
    // The projections: ZY pressed, XY released.
    button(11010)->click();
    EXPECT_EQ(tracer->mainRecord().viewPlane, kViewZY);
    EXPECT_TRUE(button(11010)->isChecked());
    EXPECT_FALSE(button(11009)->isChecked());
    button(11009)->click();
    EXPECT_EQ(tracer->mainRecord().viewPlane, kViewXY);
    closeTracerImage(img);
}

namespace {

// Opens the window's contextual menu for the current tool and chooses the item with the tag;
// false when the menu has no such item.
bool chooseContextItem(QvNeuronTracerWindow* tracer, qlonglong tag)
{
    QMenu* menu = tracer->displayController()->contextualMenu();
    emit menu->aboutToShow();
    for (QAction* item : menu->actions())
        if (!item->isSeparator() && item->data().toLongLong() == tag) {
            item->trigger();
            return true;
        }
    return false;
}

void glueRightClick(QWidget* view, QPointF at)
{
    glueMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    glueMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
}

} // namespace

// The ROI tool's contextual commands: "100% Width (X)" and "100% All Dimensions" widen the box
// to the volume, with the read-out; a right click runs the last one chosen again.
TEST_F(NeuronTracingGlueTest, roiContextCommandsWidenTheBoxAndARightClickRepeatsThem)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("roi commands"), &img);
    ASSERT_NE(tracer, nullptr);
    NsBox3s& roi = *workspaceRoi(tracer->workspace());
    tracerMenuCommand(tracer, 40320);   // "ROI"
    ASSERT_EQ(displayState().mouseMode, DISPLAY_TOOL_ROI);
    roi.c1 = {5, 6, 0, 0};
    roi.c2 = {20, 21, 0, 0};
    ASSERT_TRUE(chooseContextItem(tracer, 72845));   // "100% Width (X)"
    EXPECT_EQ(roi.c1.x, 0);
    EXPECT_EQ(roi.c2.x, 39);
    EXPECT_EQ(roi.c1.y, 6);
    EXPECT_EQ(roi.c2.y, 21);
    EXPECT_TRUE(tracer->displayController()->statusBarText()[5].startsWith(QStringLiteral("roi{")));

    roi.c1.x = 10;
    roi.c2.x = 12;
    glueRightClick(tracer->view(), QPointF(30, 30));
    EXPECT_EQ(roi.c1.x, 0);
    EXPECT_EQ(roi.c2.x, 39);
    ASSERT_TRUE(chooseContextItem(tracer, 72848));   // "100% All Dimensions"
    EXPECT_EQ(roi.c1.y, 0);
    EXPECT_EQ(roi.c2.y, 29);
    // The 3-D view's right click runs the same last command on the workspace it shows.
    roi.c1 = {5, 6, 0, 0};
    roi.c2 = {20, 21, 0, 0};
    NsWorkspaceThreeDHost host{tracer->workspace()};
    host.displayRoiCommand(guiWindowOf(tracer->window()));
    EXPECT_EQ(roi.c1.x, 0);
    EXPECT_EQ(roi.c2.x, 39);
    EXPECT_EQ(roi.c2.y, 29);
    displayState().mouseMode = DISPLAY_TOOL_NONE;
    displayState().lastRoiCommand = 0;
    delete img;
    qvDrainMainQueue();
}

// The neurite tool's contextual commands on the selected vertices: "Axon" retypes them (the
// origin keeps its type); "Soma" away from a soma origin is refused with the model's reason and
// the types stay; "Select Sub-Trees" selects what hangs below the selection.
TEST_F(NeuronTracingGlueTest, neuriteContextCommandsRetypeTheSelectionOrTellWhyNot)
{
    QTemporaryDir dir;
    const QString swc = dir.filePath(QStringLiteral("chain.swc"));
    {
        QFile f(swc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 3 5 15 0 1 -1\n2 3 15 15 0 1 1\n3 3 25 15 0 1 2\n");
    }
    SeqImageOffline* img = openTubeFrame(QStringLiteral("neurite commands"));
    ASSERT_NE(img, nullptr);
    QvNeuronDisplayWindow::setOpenPanel([swc](WindowNS*, const QString&, const QStringList&) { return swc; });
    QvNeuronTracerWindow* tracer = openLaidOutTracer(img);
    ASSERT_NE(tracer, nullptr);
    NsModel* model = workspaceModel(tracer->workspace());
    ASSERT_EQ(ns_model_num_vertices(model), 3u);
    tracerMenuCommand(tracer, 40240);   // "Neurite"
    const auto types = [&] {
        std::vector<uint32_t> t;
        for (const auto& v : model->vertices)
            t.push_back(v->function_type);
        return t;
    };
    const std::vector<uint32_t> before = types();
    ns_model_select_all(model, true);
    ASSERT_TRUE(chooseContextItem(tracer, 72849));   // "Axon"
    const std::vector<uint32_t> axon = types();
    EXPECT_EQ(std::count(axon.begin(), axon.end(), NS_MODEL_FUNCTION_AXON), 2);

    GlueBoxAnswer ok(1);
    ns_model_select_all(model, false);
    ns_model_vertex_set_selected(model->vertices.back().get(), true);
    ASSERT_TRUE(chooseContextItem(tracer, 72846));   // "Soma"
    ASSERT_EQ(ok.asked.size(), 1);
    EXPECT_EQ(ok.asked.front(), QStringLiteral("Cannot create multiple somas within a single component of the model."));
    EXPECT_EQ(types(), axon);

    // The middle vertex selected: its sub-tree is the last vertex too.
    ns_model_select_all(model, false);
    ns_model_vertex_set_selected(std::next(model->vertices.begin())->get(), true);
    ASSERT_TRUE(chooseContextItem(tracer, 72850));   // "Select Sub-Trees"
    EXPECT_TRUE(ns_model_vertex_is_selected(model->vertices.back().get()));
    EXPECT_NE(before, axon);
    displayState().mouseMode = DISPLAY_TOOL_NONE;
    displayState().lastNeuriteCommand = 0;
    delete img;
    qvDrainMainQueue();
}

// "Axon" on the middle vertex of a soma of three would cut its last vertex off from the origin:
// the neurite tool's command tells the model's refusal in a box, and every vertex stays soma.
TEST_F(NeuronTracingGlueTest, neuriteAxonThroughASomaIsRefusedAndTheTypesStay)
{
    QTemporaryDir dir;
    const QString swc = dir.filePath(QStringLiteral("soma.swc"));
    {
        QFile f(swc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 1 5 15 0 2 -1\n2 1 15 15 0 2 1\n3 1 25 15 0 2 2\n");
    }
    SeqImageOffline* img = openTubeFrame(QStringLiteral("soma commands"));
    ASSERT_NE(img, nullptr);
    QvNeuronDisplayWindow::setOpenPanel([swc](WindowNS*, const QString&, const QStringList&) { return swc; });
    QvNeuronTracerWindow* tracer = openLaidOutTracer(img);
    ASSERT_NE(tracer, nullptr);
    NsModel* model = workspaceModel(tracer->workspace());
    ASSERT_EQ(ns_model_num_vertices(model), 3u);
    tracerMenuCommand(tracer, 40240);   // "Neurite"
    for (const auto& v : model->vertices)
        ASSERT_EQ(v->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    GlueBoxAnswer ok(1);
    ns_model_select_all(model, false);
    ns_model_vertex_set_selected(std::next(model->vertices.begin())->get(), true);
    ASSERT_TRUE(chooseContextItem(tracer, 72849));   // "Axon"
    ASSERT_EQ(ok.asked.size(), 1);
    EXPECT_EQ(ok.asked.front(), QStringLiteral("Dividing somas is not allowed."));
    for (const auto& v : model->vertices)
        EXPECT_EQ(v->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    displayState().mouseMode = DISPLAY_TOOL_NONE;
    displayState().lastNeuriteCommand = 0;
    delete img;
    qvDrainMainQueue();
}

// The spine tool's contextual commands on the selected spines: "Thin" sets their type, "Delete"
// removes them, and the unselected spine is left alone.
TEST_F(NeuronTracingGlueTest, spineContextCommandsTypeAndDeleteTheSelectedSpines)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("spine commands"), &img);
    ASSERT_NE(tracer, nullptr);
    NsModel* model = workspaceModel(tracer->workspace());
    for (int i = 0; i < 2; ++i) {
        NsSpine* s = addSpineAt(model, 10.0f + 10.0f * float(i), 12);
        ASSERT_NE(s, nullptr);
        s->type = NS_SPINE_STUBBY;
        s->is_selected = i == 0 ? 1 : 0;
    }
    tracerMenuCommand(tracer, 40234);   // "Spine"
    ASSERT_TRUE(chooseContextItem(tracer, 72841));   // "Thin"
    EXPECT_EQ(model->spines->list.front()->type, NS_SPINE_THIN);
    EXPECT_EQ(model->spines->list.back()->type, NS_SPINE_STUBBY);
    ASSERT_TRUE(chooseContextItem(tracer, 72839));   // "Delete"
    ASSERT_EQ(ns_model_num_spines(model), 1u);
    EXPECT_EQ(model->spines->list.front()->type, NS_SPINE_STUBBY);
    displayState().mouseMode = DISPLAY_TOOL_NONE;
    displayState().lastSpineCommand = 0;
    delete img;
    qvDrainMainQueue();
}

// The measure tool in the XY slice viewer: the sample is taken in the slice shown, whose tube is
// thin in slice 1 and thick in slice 3 of the stack.
TEST_F(NeuronTracingGlueTest, measureInTheSliceViewerSamplesTheSliceShown)
{
    auto* img = new SeqImageOffline(1);
    const QString title = QStringLiteral("slices");
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 40, 30, 1, 1, 4, [](SeqImageOnDisk*) -> statusT { return 0; },
                                 &title, 0),
              0);
    for (int z = 0; z < 4; ++z) {
        auto* pixels = static_cast<uint8_t*>(img->rawDataPtr(0, 0, z));
        ASSERT_NE(pixels, nullptr);
        const int half = z == 1 ? 1 : z == 3 ? 4 : -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                pixels[y * 40 + x] = uint8_t(std::abs(y - 15) <= half ? 200 : 10);
    }
    QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
    QvNeuronTracerWindow* tracer = openLaidOutTracer(img);
    ASSERT_NE(tracer, nullptr);
    _WorkspaceResource* ws = tracer->workspace();
    QvNeuronDisplayWindow* controller = tracer->displayController();
    tracerMenuCommand(tracer, 40251);   // the XY slice viewer
    ASSERT_TRUE(workspaceOptions().sliceViewer.load());
    tracerMenuCommand(tracer, 40124);   // "Measure"
    const PickView v = displayRecordView(controller->displayWindow());
    const auto at = [&](double vx, double vy) { return voxelViewPoint(v, vx, vy); };
    const auto sliceTo = [&](uint64_t z) {
        for (int i = 0; i < 8 && workspaceOptions().currentSlice.load() != z; ++i)
            controller->SendMessage(nsMsg::SpecialKeyDown, workspaceOptions().currentSlice.load() < z ? 34 : 33, 0);
        return workspaceOptions().currentSlice.load() == z;
    };
    NsSampler* sampler = workspaceSampler(ws);
    float radius[2] = {};
    for (int i = 0; i < 2; ++i) {
        const uint64_t z = i == 0 ? 1 : 3;
        ASSERT_TRUE(sliceTo(z));
        const uint64_t before = ns_sampler_size(sampler);
        glueDrag(tracer->view(), at(10, 15), at(30, 15));
        ASSERT_EQ(ns_sampler_size(sampler), before + 1) << z;
        const NsSample* s = ns_sample(ns_sampler_last(sampler));
        EXPECT_FLOAT_EQ(s->center.z, float(z)) << z;
        radius[i] = s->radius;
    }
    EXPECT_LT(radius[0], 2.5f);
    EXPECT_GT(radius[1], radius[0] + 2.0f);
    tracerMenuCommand(tracer, 40251);
    EXPECT_FALSE(workspaceOptions().sliceViewer.load());
    closeTracerImage(img);
}

// Entering the ROI tool shows the box's read-out and starts outside it; moving over the box
// sets the move cursor at once, off it the arrow again. Entering the seed tool shows the seed's.
TEST_F(NeuronTracingGlueTest, roiAndSeedToolsShowTheirReadOutsOnEntryAndTheRoiCursorFollowsTheMouse)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("roi entry"), &img);
    ASSERT_NE(tracer, nullptr);
    QvNeuronDisplayWindow* controller = tracer->displayController();
    NsBox3s& roi = *workspaceRoi(tracer->workspace());
    roi.c1 = {10, 10, 0, 0};
    roi.c2 = {29, 19, 0, 0};
    tracerMenuCommand(tracer, 40320);   // "ROI"
    EXPECT_EQ(controller->statusBarText()[5], QStringLiteral("roi{(x,y,z) = 10,10,0 (w,h,l) = 20,10,1}"));
    tagDisplayWindow* r = controller->displayWindow();
    EXPECT_EQ(r->roiHit, uint32_t(kRoiHitOutside));
    const PickView v = displayRecordView(r);
    const auto at = [&](double vx, double vy) { return voxelViewPoint(v, vx, vy); };
    QWidget* view = tracer->view();
    glueMouse(view, QEvent::MouseMove, at(20, 15), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(r->roiHit, uint32_t(kRoiHitInside));
    EXPECT_NE(view->cursor().shape(), Qt::ArrowCursor);
    glueMouse(view, QEvent::MouseMove, at(2, 2), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(r->roiHit, uint32_t(kRoiHitOutside));
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);

    tracerMenuCommand(tracer, 40093);   // "Seed"
    EXPECT_TRUE(controller->statusBarText()[5].startsWith(QStringLiteral("seed{(x,y,z) = "))) << controller->statusBarText()[5].toStdString();
    tracerMenuCommand(tracer, 40006);   // "Track": the seed's read-out goes
    EXPECT_TRUE(controller->statusBarText()[5].isEmpty());
    closeTracerImage(img);
}

// The spine tool's Option band toggles the selection of the spines whose box it meets, and
// places no spine.
TEST_F(NeuronTracingGlueTest, optionBandOfTheSpineToolTogglesTheSpinesUnderIt)
{
    SeqImageOffline* img = nullptr;
    QvNeuronTracerWindow* tracer = openTubeTracer(QStringLiteral("spine band"), &img);
    ASSERT_NE(tracer, nullptr);
    NsModel* model = workspaceModel(tracer->workspace());
    for (const float x : {20.0f, 35.0f})
        ASSERT_NE(addSpineAt(model, x, 12), nullptr);
    tracerMenuCommand(tracer, 40234);   // "Spine"
    const PickView v = displayRecordView(tracer->displayController()->displayWindow());
    const auto at = [&](double vx, double vy) { return voxelViewPoint(v, vx, vy); };
    for (const int32_t expected : {1, 0}) {
        glueOptionKey(tracer, true);
        glueDrag(tracer->view(), at(15, 8), at(25, 16));
        glueOptionKey(tracer, false);
        EXPECT_EQ(model->spines->list.front()->is_selected, expected);
        EXPECT_EQ(model->spines->list.back()->is_selected, 0);
        EXPECT_EQ(ns_model_num_spines(model), 2u);
    }
    closeTracerImage(img);
}
