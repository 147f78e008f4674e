// The tracer's 3-D viewer as the program starts it, on a real X server: the LSM sample opened in
// a tracer window, "3D Viewer..." from the display window's View menu launches the viewer with
// its settings and its menus' check marks, the volume is drawn as splats (the screenshot), and
// the viewer's own menu items, the threshold and opacity dialogs, "Flash Model", "XY Slice
// Viewer" and "Contents..." reach their handlers from their menu items.

#include "tests/app/seqPlotChecks.h"
#include "tests/app/xvfb/lsmSample.h"

#include "app/BioImageOptionMenus.h"
#include "app/neuronTracingGlue.h"
#include "core/qvStatus.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nshelp.h"
#include "lib/QvNeuron/ns/src/gui/nskeys.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceViewer.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewer3d.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QElapsedTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// What the dialog probes do, set by each test before the menu item.
QString g_thresholdEntry;
bool g_thresholdRegenerate = false;
int g_opacitySlider = -1;
bool g_opacityOk = false;
bool g_probeRan = false;

bool g_thresholdDefault = false;

void answerThreshold(QDialog* d)
{
    g_probeRan = true;
    auto* field = d->findChild<QLineEdit*>(QStringLiteral("1125"));
    if (g_thresholdDefault)
        d->findChild<QPushButton*>(QStringLiteral("1123"))->click();
    else
        field->setText(g_thresholdEntry);
    d->findChild<QCheckBox*>(QStringLiteral("1124"))->setChecked(g_thresholdRegenerate);
    d->findChild<QPushButton*>(QStringLiteral("1"))->click();
}

void answerOpacity(QDialog* d)
{
    g_probeRan = true;
    auto* opaque = d->findChild<QCheckBox*>(QStringLiteral("1117"));
    if (opaque->isChecked())
        opaque->click();   // translucent: the slider is enabled
    EXPECT_TRUE(d->findChild<QSlider*>(QStringLiteral("1150"))->isEnabled());
    d->findChild<QSlider*>(QStringLiteral("1150"))->setValue(g_opacitySlider);
    EXPECT_EQ(d->findChild<QWidget*>(QStringLiteral("1102"))->property("text").toString(),
              QString::number(g_opacitySlider) + QLatin1Char('%'));
    d->findChild<QPushButton*>(g_opacityOk ? QStringLiteral("1") : QStringLiteral("2"))->click();
}

QString g_helpPath;

struct Viewer3dXvfbTest : SeqPlotWindowsFixture {
    QvNeuronTracerWindow* tracer = nullptr;
    NsCommandRegistryGuard registry;
    Viewer3dHooks previousViewerHooks = viewer3dHooks();
    NsKeyHooks previousKeys = nsKeyHooks();
    QString previousConfig;
    QString configFile;

    void openTracer(const QByteArray& config)
    {
        installNeuronTracingGlue();
        // The viewer's commands, as the start-up installs them after the tracer's own.
        installViewer3dCommands();
        installSliceViewerCommands();
        previousConfig = mainTracerState().configPath;
        // The tracer's data folder is the test's: its configuration file is the one written here
        // (the start-up keeps it); should the start-up have run before, the path is set again below.
        nsSetTracerDataRoot(dir.path());
        NsTracerPaths paths;
        ASSERT_TRUE(nsTracerPathsFor(dir.path(), &paths));
        ASSERT_TRUE(QDir().mkpath(paths.folder));
        configFile = paths.config;
        QFile f(configFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(config);
        f.close();
        mainTracerState().configPath = configFile;
        viewer3dResetForTest();
        QvNeuronDisplayWindow::setConfigPath(configFile);
        QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
        BioImageWindow* w = openLsmSampleWindow(dir.filePath("lsm.dts"));
        ASSERT_NE(w, nullptr);
        messageT show{31030, 4082, 0, nullptr};
        ASSERT_EQ(w->doCommand(&show), 0);
        const auto tracers = neuronTracingWindowsOf(w->image);
        ASSERT_EQ(tracers.size(), 1u);
        tracer = tracers.front();
        ASSERT_NE(tracer->workspace(), nullptr);
        mainTracerState().configPath = configFile;
    }
    void TearDown() override
    {
        // The images first (their windows let go of the viewer), then the viewer.
        ImageDocumentList::shared().closeAll();
        flushImageWindowEvents();
        qvDrainMainQueue();
        // The image window's option menus leave the main menu with it.
        installImageOptionMenus(false);
        if (QvNeuronOpenGLWindowController* view = oglControllerOf(&qvNeuronThreeDRecord())) {
            view->window()->close();
            delete view;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QvNeuronDisplayWindow::setOpenPanel({});
        QvNeuronDisplayWindow::setConfigPath(QString());
        viewer3dSetDialogProbe(nullptr);
        SeqPlotWindowsFixture::TearDown();
        qvDrainMainQueue();
        mainTracerState().configPath = previousConfig;
        nsSetTracerDataRoot(QString());
        viewer3dResetForTest();
        viewer3dSetHooks(&previousViewerHooks);
        nsKeyHooks() = previousKeys;
        oglState() = NsThreeDState{};
    }
    void displayCommand(int64_t command)
    {
        QAction item;
        item.setData(qlonglong(command));
        tracer->displayController()->performAction("menuItem:", &item);
    }
    QvNeuronOpenGLWindowController* viewer() { return oglControllerOf(&qvNeuronThreeDRecord()); }
    void viewerItem(int64_t command)
    {
        QAction* a = viewer()->getMenuItem(command);
        ASSERT_NE(a, nullptr) << command;
        a->trigger();
    }
    bool viewerChecked(int64_t command)
    {
        QAction* a = viewer()->getMenuItem(command);
        return a && a->isChecked();
    }
    QByteArray configText()
    {
        QFile f(configFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

int countPixels(const QImage& frame, bool (*test)(QRgb))
{
    int n = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            n += test(frame.pixel(x, y)) ? 1 : 0;
    return n;
}

// The volume rendering's colour (workspace colour 11, a green) against the grey background.
bool splatGreen(QRgb p) { return qGreen(p) > qRed(p) + 30 && qGreen(p) > qBlue(p) + 30; }
bool axisRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

} // namespace

TEST_F(Viewer3dXvfbTest, theViewerShowsTheLsmVolumeAsSplatsAndAnswersItsMenus)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    openTracer("[splats]\ncreate=0\ndefault_threshold=0\ncurrent_threshold=0\n");
    if (HasFatalFailure())
        return;
    tagMainWindow& record = tracer->mainRecord();

    displayCommand(40033);   // View > "3D Viewer..."
    ASSERT_NE(viewer(), nullptr) << "the command opened no viewer";
    ASSERT_TRUE(viewer()->window()->isVisible());
    EXPECT_EQ(viewer3dRecordSettings(&record).launched, 1);
    EXPECT_EQ(record.tool, kToolTrack);
    // The launch's check marks, read from the viewer's own menus.
    for (int64_t on : {40061, 40246, 40377, 40220, 40066, 40088, 40325, 40378})
        EXPECT_TRUE(viewerChecked(on)) << on;
    for (int64_t off : {40062, 40063, 40324, 40126, 40163, 40376, 40250, 40069})
        EXPECT_FALSE(viewerChecked(off)) << off;
    // "3D Viewer..." is disabled while the viewer is open.
    NsCommandContext launchItem;
    launchItem.record = &record;
    launchItem.command = 40033;
    EXPECT_FALSE(nsCommandEnabled(NsCommandScope::Display, launchItem));
    // A second "3D Viewer..." opens nothing new.
    QvNeuronOpenGLWindowController* first = viewer();
    displayCommand(40033);
    EXPECT_EQ(viewer(), first);

    // The volume as splats: the screenshot of the viewer.
    ASSERT_TRUE(viewer3dSplats().ready);
    EXPECT_GT(viewer3dSplats().splats.count, 1000u);
    const QImage shot = viewer()->grabFrame();
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromUtf8(QV_BINARY_DIR) + QStringLiteral("/tracer-3d-viewer-splats.png"));
    const int green = countPixels(shot, splatGreen);
    EXPECT_GT(green, 500);
    EXPECT_LT(green, shot.width() * shot.height() * 3 / 4);

    // "Show" off hides them; on again shows them.
    viewerItem(40246);
    EXPECT_FALSE(viewerChecked(40246));
    EXPECT_LT(countPixels(viewer()->grabFrame(), splatGreen), green / 10);
    viewerItem(40246);
    EXPECT_TRUE(viewerChecked(40246));

    // "Axes": red, green and blue lines from the volume's corner.
    EXPECT_EQ(countPixels(viewer()->grabFrame(), axisRed), 0);
    viewerItem(40062);
    EXPECT_TRUE(viewerChecked(40062));
    EXPECT_GT(countPixels(viewer()->grabFrame(), axisRed), 20);

    // "Solid Background": the corners have one colour (the gradient's differ).
    const QImage gradient = viewer()->grabFrame();
    EXPECT_NE(gradient.pixel(gradient.width() - 3, 2), gradient.pixel(2, gradient.height() - 3));
    viewerItem(40250);
    const QImage solid = viewer()->grabFrame();
    EXPECT_EQ(solid.pixel(solid.width() - 3, 2), solid.pixel(2, solid.height() - 3));

    // "Grid": the step is chosen for the volume and shown as the caption.
    viewerItem(40376);
    viewer()->grabFrame();
    EXPECT_GT(viewer3dRun().gridStep, 0.0f);
    ASSERT_NE(qvNeuronThreeDRecord().texts[0], nullptr);
    EXPECT_TRUE(QString::fromUtf8(qvNeuronThreeDRecord().texts[0]).startsWith(QStringLiteral("Grip Step: ")));

    // "High" complexity; "All Nodes" of the octree; "Center On" "Seed".
    viewerItem(40068);
    EXPECT_TRUE(viewerChecked(40068));
    EXPECT_FALSE(viewerChecked(40066));
    EXPECT_EQ(viewer3dRecordSettings(&record).complexity, 12);
    viewerItem(40091);
    EXPECT_EQ(viewer3dRecordSettings(&record).octree, 40091);
    viewerItem(40327);
    EXPECT_EQ(viewer3dRun().centreMode, 40327);
    EXPECT_FALSE(viewerChecked(40325));

    // The viewer's "Mode" item chooses the display window's tool.
    viewerItem(40383);
    EXPECT_EQ(record.tool, kToolRoi);

    // F11 in the display window starts the automatic rotation, again doubles its step (up to
    // 1,024), F12 stops it.
    auto key = [&](uint64_t vk) { tracer->displayController()->SendMessage(nsMsg::SpecialKeyDown, vk, 0); };
    key(122);
    EXPECT_EQ(oglState().spinning, 1);
    EXPECT_EQ(oglState().spinSpeed, 1);
    key(122);
    EXPECT_EQ(oglState().spinSpeed, 2);
    for (int k = 0; k < 12; ++k)
        key(122);
    EXPECT_EQ(oglState().spinSpeed, 1024);
    const int32_t position = viewer3dRun().rotationPosition;
    QElapsedTimer turning;
    turning.start();
    while (viewer3dRun().rotationPosition == position && turning.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_LT(viewer3dRun().rotationPosition, position);   // the ticks move it left
    key(123);
    EXPECT_EQ(oglState().spinning, 0);
    EXPECT_EQ(oglState().spinSpeed, 1);

    // "Reset ZY (Side)": the camera turned, speeds as at the launch.
    viewerItem(40340);
    EXPECT_FLOAT_EQ(qvNeuronThreeDRecord().camera.rotateSpeed, 0.5f);

    // The image closes: the viewer lets go of its workspace and may be launched again.
    const tagMainWindow* closedRecord = &record;
    ImageDocumentList::shared().closeAll();
    flushImageWindowEvents();
    qvDrainMainQueue();
    EXPECT_EQ(viewer3dRecordSettings(closedRecord).launched, 0);
    EXPECT_FALSE(viewer3dSplats().ready);
    viewer3dForgetRecord(closedRecord);
}

TEST_F(Viewer3dXvfbTest, theThresholdDialogStoresItsLimitedValueAndRegenerateRemakesTheSplats)
{
    openTracer("[splats]\ncreate=0\ndefault_threshold=7\ncurrent_threshold=0\n");
    if (HasFatalFailure())
        return;
    displayCommand(40033);
    ASSERT_NE(viewer(), nullptr);
    ASSERT_TRUE(viewer3dSplats().ready);
    const uint64_t atZero = viewer3dSplats().splats.count;
    viewer3dSetDialogProbe(answerThreshold);

    // 300 is stored as 255 and written to the file; without Regenerate the splats stay.
    g_thresholdEntry = QStringLiteral("300");
    g_thresholdRegenerate = false;
    g_probeRan = false;
    viewerItem(40353);
    EXPECT_TRUE(g_probeRan);
    EXPECT_EQ(viewer3dSplats().currentThreshold, 255u);
    EXPECT_TRUE(configText().contains("current_threshold=255") || configText().contains("current_threshold = 255"))
        << configText().constData();
    EXPECT_EQ(viewer3dSplats().splats.count, atZero);

    // With Regenerate a higher threshold leaves fewer splats.
    g_thresholdEntry = QStringLiteral("120");
    g_thresholdRegenerate = true;
    viewerItem(40353);
    EXPECT_EQ(viewer3dSplats().currentThreshold, 120u);
    ASSERT_TRUE(viewer3dSplats().ready);
    EXPECT_LT(viewer3dSplats().splats.count, atZero);

    // The default button gives the file's default threshold.
    g_thresholdDefault = true;
    viewerItem(40353);
    g_thresholdDefault = false;
    EXPECT_EQ(viewer3dSplats().currentThreshold, 7u);
}

// "Visualize ROI" (F9 and the Run menu) takes the ROI as the projected region, remakes the
// viewer's splats of the ROI's volume and projects the ROI again; "Regenerate" of the projections
// (F5) keeps the projected region and the splats.
TEST_F(Viewer3dXvfbTest, visualizeRoiProjectsTheRoiAndRemakesTheSplatsOfItsVolume)
{
    openTracer("[splats]\ncreate=0\ndefault_threshold=0\ncurrent_threshold=0\n");
    if (HasFatalFailure())
        return;
    _WorkspaceResource* ws = tracer->workspace();
    displayCommand(40033);
    ASSERT_NE(viewer(), nullptr);
    ASSERT_TRUE(viewer3dSplats().ready);
    const uint64_t whole = viewer3dSplats().splats.count;
    const NsBox3s all = *workspaceRoi(ws);
    ASSERT_GT(all.c2.x, 8);
    ASSERT_GT(all.c2.y, 8);

    // A quarter of the area, every slice.
    NsBox3s part = all;
    part.c2.x = int16_t(all.c2.x / 2);
    part.c2.y = int16_t(all.c2.y / 2);
    *workspaceRoi(ws) = part;

    // F5 projects the region projected before; the splats stay.
    auto key = [&](uint64_t vk) { tracer->displayController()->SendMessage(nsMsg::SpecialKeyDown, vk, 0); };
    key(116);
    workspaceWaitProjections();
    EXPECT_EQ(workspaceProjectedRoi(ws)->c2.x, all.c2.x);
    EXPECT_EQ(viewer3dSplats().splats.count, whole);

    // Each way in takes the ROI it finds: the quarter gives fewer splats, the whole volume all.
    struct Case {
        const char* how;
        std::function<void()> send;
        NsBox3s roi;
        bool fewer;
    };
    const Case cases[] = {{"F9", [&] { key(120); }, part, true},
                          {"Run > Visualize ROI", [&] { displayCommand(40323); }, all, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        *workspaceRoi(ws) = c.roi;
        c.send();
        workspaceWaitProjections();
        qvDrainMainQueue();
        const NsBox3s* projected = workspaceProjectedRoi(ws);
        EXPECT_EQ(projected->c1.x, c.roi.c1.x);
        EXPECT_EQ(projected->c2.x, c.roi.c2.x);
        EXPECT_EQ(projected->c2.y, c.roi.c2.y);
        EXPECT_EQ(projected->c2.z, c.roi.c2.z);
        EXPECT_FALSE(workspaceProjectionsRunning());
        ASSERT_TRUE(viewer3dSplats().ready);
        if (c.fewer) {
            EXPECT_GT(viewer3dSplats().splats.count, 0u);
            EXPECT_LT(viewer3dSplats().splats.count, whole);
        } else {
            EXPECT_EQ(viewer3dSplats().splats.count, whole);
        }
    }

    // With the viewer closed the ROI is still projected; no splats are made.
    viewer()->window()->close();
    qvDrainMainQueue();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    *workspaceRoi(ws) = part;
    key(120);
    workspaceWaitProjections();
    EXPECT_EQ(workspaceProjectedRoi(ws)->c2.x, part.c2.x);
}

TEST_F(Viewer3dXvfbTest, theOpacityDialogSetsHundredthsAndCancelPutsTheOldOpacityBack)
{
    openTracer("[splats]\ncurrent_threshold=0\n");
    if (HasFatalFailure())
        return;
    displayCommand(40033);
    ASSERT_NE(viewer(), nullptr);
    viewer3dSetDialogProbe(answerOpacity);
    g_opacitySlider = 37;
    g_opacityOk = false;
    viewerItem(40362);
    EXPECT_FLOAT_EQ(viewer3dRun().opacity, 1.0f);
    EXPECT_EQ(viewer3dRun().opacityOn, 0);
    g_opacityOk = true;
    viewerItem(40362);
    EXPECT_FLOAT_EQ(viewer3dRun().opacity, 0.37f);
    EXPECT_EQ(viewer3dRun().opacityOn, 1);
}

TEST_F(Viewer3dXvfbTest, flashModelFlashesUntilItsTimer)
{
    openTracer("[splats]\ncurrent_threshold=0\n");
    if (HasFatalFailure())
        return;
    // "Flash Model": flashing until its timer ends it.
    displayCommand(40318);
    EXPECT_EQ(viewer3dRun().flashModel, 1);
    QElapsedTimer waited;
    waited.start();
    while (viewer3dRun().flashModel && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(viewer3dRun().flashModel, 0);
}

TEST_F(Viewer3dXvfbTest, theSliceViewerComesFromItsMenuItem)
{
    openTracer("[splats]\ncurrent_threshold=0\n");
    if (HasFatalFailure())
        return;
    // "XY Slice Viewer": the slice at the index is built; off again frees it.
    workspaceOptions().currentSlice = 0;
    displayCommand(40251);
    EXPECT_TRUE(workspaceOptions().sliceViewer.load());
    EXPECT_NE(ns_image_pixels(workspaceSlice(tracer->workspace())), nullptr);
    // The sample is one plane: Page Down on the last slice stays there.
    ASSERT_EQ(workspaceRoi(tracer->workspace())->c2.z, 0);
    showNextSlice();
    EXPECT_EQ(workspaceOptions().currentSlice.load(), 0u);
    displayCommand(40251);
    EXPECT_FALSE(workspaceOptions().sliceViewer.load());
    workspaceOptions().currentSlice = 0;
}

TEST_F(Viewer3dXvfbTest, contentsHandsTheStartPageToTheBrowser)
{
    openTracer("[splats]\ncurrent_threshold=0\n");
    if (HasFatalFailure())
        return;
    // "Contents...": the resources' start page handed to the browser.
    const QString resources = resourcesFolder();
    setResourcesFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("QvNeuron/help"));
    QFile page(dir.filePath(QStringLiteral("QvNeuron/help/index.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
    page.close();
    const HelpOpener opener = helpOpener();
    helpSetOpener([](const QString& path) {
        g_helpPath = path;
        return true;
    });
    displayCommand(40034);
    EXPECT_EQ(g_helpPath, QFileInfo(page.fileName()).canonicalFilePath());
    helpSetOpener(opener);
    setResourcesFolder(resources);
}
