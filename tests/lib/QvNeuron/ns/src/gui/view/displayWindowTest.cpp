// The tracer's display window, offscreen, opened as an image's command opens it: the window's
// own mouse and key events drive the tools through the display router, the status bar shows the
// mouse read-out, the band is drawn while the zoom tool drags, the contextual menu follows the
// tool, the sliders, menus and the progress sheet of a job work, and 16-bit views are drawn
// through the display range.

#include "sequence/core/SeqImageOffline.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/lib/QvNeuron/ns/src/gui/view/formerDisplayTiles.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <memory>
#include <thread>

namespace {

std::unique_ptr<SeqImageOffline> tracedImage()
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                 nullptr, 0),
              0);
    img->windowTitle = QStringLiteral("display");
    return img;
}

struct DisplayWindowFixture : ::testing::Test {
    std::unique_ptr<SeqImageOffline> image;
    QvNeuronTracerWindow* tracer = nullptr;
    QvNeuronDisplayWindow* controller = nullptr;
    QvNeuronViewNS* view = nullptr;
    WindowNS* window = nullptr;
    _WorkspaceResource* ws = nullptr;

    void SetUp() override
    {
        ApplicationNS::shared();
        // Once per run, as the tracer's start-up does.
        static const bool libraryStarted = !ns_error_is_failure(ns_library_init());
        ASSERT_TRUE(libraryStarted);
        QvNeuronDisplayWindow::setConfigPath(QStringLiteral("/nonexistent/QvNeuron/config"));
        image = tracedImage();
        // The image's command 4082.
        tracer = openNeuronTracingWindow(image.get());
        ASSERT_NE(tracer, nullptr);
        controller = tracer->displayController();
        view = tracer->view();
        window = tracer->window();
        ASSERT_TRUE(controller && view && window);
        window->setFrame(QRectF(100, 100, 400, 300));
        window->layoutContent();
        displayState().mouseMode = DISPLAY_TOOL_NONE;
        displayState().centerAndLimit = 0;
        displayState().zoomOut = 0;
        workspaceOptions().sliceViewer = false;
    }
    void TearDown() override
    {
        image.reset();
        qvDrainMainQueue();
        workspaceOptions().sliceViewer = false;
        // The window's paint installed its overlays; other slice drawings start without them.
        qvNeuronSetSliceOverlays(nullptr);
    }

    // A workspace with a w x h x d 8-bit volume and its projections, shown in the window.
    void showWorkspace(uint64_t w, uint64_t h, uint64_t d)
    {
        ws = workspaceCreate("display window");
        ASSERT_NE(ws, nullptr);
        ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U8, w, h, d, 1)));
        ASSERT_FALSE(ns_error_is_failure(workspaceAllocateProjections(ws)));
        for (uint32_t v = 0; v < 3; ++v) {
            workspaceSetViewZoom(ws, 0, v, 1.0f);
            workspaceSetViewScroll(ws, 0, v, 0, 0);
        }
        // The ROI holds the whole volume, as after reading one.
        const NsBox3s whole{{0, 0, 0, 0}, {int16_t(w - 1), int16_t(h - 1), int16_t(d - 1), 0}};
        *workspaceRoi(ws) = whole;
        *workspaceProjectedRoi(ws) = whole;
        controller->adoptWorkspace(ws);
        guiSendMessage(guiWindowOf(window), nsMsg::SetWorkspace, 0, uint64_t(uintptr_t(ws)));
    }
    // A one-row w x 1 x 1 workspace whose XY view shows `values` (pixels of `type`) at zoom 10.
    void showRow(uint32_t type, const void* values, uint64_t w, size_t bytes)
    {
        showWorkspace(w, 1, 1);
        // The full-depth copy of the XY projection is what the view shows.
        NsImage* full = &ws->displayProjection[0];
        ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(full, type, w, 1, 1, 1)));
        std::memcpy(ns_image_pixels(full), values, bytes);
        workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 10.0f);
    }
    void setTool(int tool) { guiSendMessage(guiWindowOf(window), nsMsg::SetMouseMode, 0, uint64_t(int64_t(tool))); }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    void drag(QPoint from, QPoint to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    WorkspaceScroll scroll() const { return workspaceViewScroll(ws, 0, DISPLAY_VIEW_XY); }
    float zoom() const { return workspaceViewZoom(ws, 0, DISPLAY_VIEW_XY); }
};

} // namespace

TEST_F(DisplayWindowFixture, theViewIsTheMouseViewWithTheStatusBarAndSlidersUnderIt)
{
    EXPECT_EQ(controller->mouseView(), view);
    EXPECT_EQ(controller->mainView(), view);
    ASSERT_NE(controller->statusBar(), nullptr);
    ASSERT_NE(controller->dispRangeSlider(), nullptr);
    EXPECT_EQ(WindowNS::windowOf(controller->statusBar()), window);
    EXPECT_FALSE(controller->sliceSlider()->isVisible());
    // Under the view: the view's bottom is above the status bar's top.
    EXPECT_LE(view->mapTo(window, QPoint(0, view->height())).y(),
              controller->statusBar()->mapTo(window, QPoint(0, 0)).y() + 1);
    GuiRect client;
    controller->GetClientRect(&client);
    EXPECT_EQ(client.right - client.left, view->width());
    EXPECT_EQ(client.bottom - client.top, view->height());
}

TEST_F(DisplayWindowFixture, mouseMovesWriteTheReadoutOnlyOnceAWorkspaceIsShown)
{
    // The window shows the workspace of the frame it opened; without one it writes nothing.
    guiSendMessage(guiWindowOf(window), nsMsg::SetWorkspace, 0, 0);
    setTool(DISPLAY_TOOL_TRACK);
    mouse(QEvent::MouseMove, QPoint(12, 7), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(controller->statusBar()->text().trimmed().isEmpty());
    showWorkspace(64, 48, 6);
    ASSERT_FALSE(ns_error_is_failure(workspaceSetVoxelSize(ws, 0.5f, 0.5f, 1.0f)));
    mouse(QEvent::MouseMove, QPoint(12, 7), Qt::NoButton, Qt::NoButton);
    // Part 0 with the blanks of the eight empty parts after it.
    EXPECT_EQ(controller->statusBar()->text(), QStringLiteral("mouse{(x,y) = 12,7 : 6.0000,3.5000}") + QString(8, QLatin1Char(' ')));
}

TEST_F(DisplayWindowFixture, theTrackToolPansWithTheMouse)
{
    showWorkspace(1000, 800, 4);
    setTool(DISPLAY_TOOL_TRACK);
    EXPECT_TRUE(view->testAttribute(Qt::WA_SetCursor)); // the open hand
    drag(QPoint(100, 100), QPoint(60, 70));
    EXPECT_EQ(scroll().x, 40);
    EXPECT_EQ(scroll().y, 30);
    setTool(DISPLAY_TOOL_NONE);
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor)); // the arrow again
}

TEST_F(DisplayWindowFixture, theZoomToolDrawsItsBandWhileDraggingAndZoomsToIt)
{
    showWorkspace(1000, 800, 4);
    setTool(DISPLAY_TOOL_ZOOM);
    view->repaint(); // the record's copies of zoom and scroll
    mouse(QEvent::MouseButtonPress, QPoint(10, 20), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(210, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(view->bandShown());
    EXPECT_EQ(view->band(), QRect(10, 20, 200, 20));
    mouse(QEvent::MouseButtonRelease, QPoint(210, 40), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view->bandShown());
    // A wide band: the width decides the zoom and the band's left edge the scroll.
    EXPECT_FLOAT_EQ(zoom(), float(double(view->width()) / 201));
    EXPECT_EQ(scroll().x, 10);

    // A click zooms in one level about the pointer; Alt (the Mac's Option) makes it zoom out.
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 1.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
    view->repaint();
    drag(QPoint(30, 30), QPoint(30, 30));
    EXPECT_FLOAT_EQ(zoom(), 2.0f);
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(window, &alt);
    EXPECT_EQ(displayState().zoomOut, 1);
    drag(QPoint(30, 30), QPoint(30, 30));
    EXPECT_FLOAT_EQ(zoom(), 1.0f);
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(window, &altUp);
    EXPECT_EQ(displayState().zoomOut, 0);
}

TEST_F(DisplayWindowFixture, theWheelScrolledUpZoomsOut)
{
    showWorkspace(1000, 800, 4);
    const QPointF at = view->mapTo(window, QPointF(40, 40));
    QWheelEvent up(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &up);
    EXPECT_FLOAT_EQ(zoom(), 2.0f / 3);
}

TEST_F(DisplayWindowFixture, theContextualMenuFollowsTheTool)
{
    showWorkspace(100, 100, 4);
    const auto titles = [&](int tool) {
        setTool(tool);
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), view->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(view, &e);
        QStringList out;
        for (QAction* a : controller->contextualMenu()->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        controller->contextualMenu()->hide();
        return out;
    };
    EXPECT_EQ(titles(DISPLAY_TOOL_TRACK), (QStringList{"-", "QvNeuron: no show"}));
    EXPECT_EQ(titles(DISPLAY_TOOL_ZOOM), (QStringList{"-", "QvNeuron: no show", "Fit Image", "Actual Pixels",
                                                      "Zoom In", "Zoom Out"}));
    EXPECT_EQ(titles(DISPLAY_TOOL_NEURITE),
              (QStringList{"Soma", "Basal Dendrite", "Apical Dendrite", "Axon", "Unknown", "-", "Select Sub-Trees",
                           "Set Order...", "-", "QvNeuron: no show"}));
    ASSERT_EQ(ns_spines_classifier_current(), nullptr);
    EXPECT_EQ(titles(DISPLAY_TOOL_SPINE),
              (QStringList{"Stubby", "Thin", "Mushroom", "Other", "-", "Delete", "-", "QvNeuron: no show"}));

    // A chosen spine command is the tool's command, and the right button repeats it.
    static std::vector<uint32_t> ran;
    ran.clear();
    const NsDisplayTool saved = displayTool(DISPLAY_TOOL_SPINE);
    NsDisplayTool spine = saved;
    spine.command = [](GuiWindow, _WorkspaceResource*, uint32_t tag) { ran.push_back(tag); };
    displaySetTool(DISPLAY_TOOL_SPINE, spine);
    titles(DISPLAY_TOOL_SPINE);
    controller->contextualMenu()->actions().at(1)->trigger(); // "Thin"
    mouse(QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton, Qt::NoButton);
    displaySetTool(DISPLAY_TOOL_SPINE, saved);
    EXPECT_EQ(ran, (std::vector<uint32_t>{72841, 72841}));
    EXPECT_EQ(displayState().lastSpineCommand, 72841u);
    displayState().lastSpineCommand = 0;

    // "Zoom In" of the zoom tool's menu zooms.
    titles(DISPLAY_TOOL_ZOOM);
    controller->contextualMenu()->actions().at(4)->trigger();
    EXPECT_FLOAT_EQ(zoom(), 2.0f);
}

TEST_F(DisplayWindowFixture, theSliceSliderShowsOnlyWithTheSliceViewerAndStaysInTheRoi)
{
    showWorkspace(20, 20, 10);
    controller->setupSliceSlider();
    EXPECT_FALSE(controller->sliceSlider()->isVisible());
    EXPECT_FALSE(controller->sliceSliderText()->isVisible());

    NsBox3s* roi = workspaceRoi(ws);
    roi->c1 = {0, 0, 2, 0};
    roi->c2 = {19, 19, 5, 0};
    workspaceOptions().sliceViewer = true;
    workspaceOptions().currentSlice = 3;
    ASSERT_FALSE(ns_error_is_failure(workspaceAllocateSlice(ws)));
    controller->setupSliceSlider();
    EXPECT_TRUE(controller->sliceSlider()->isVisible());
    EXPECT_EQ(controller->sliceSlider()->minimum(), 2);
    EXPECT_EQ(controller->sliceSlider()->maximum(), 5);
    EXPECT_EQ(controller->sliceSlider()->value(), 3);
    EXPECT_EQ(controller->sliceSliderText()->text(), QStringLiteral("3"));

    // The ROI moved up: the slider's old lowest slice becomes the ROI's lowest.
    roi->c1.z = 4;
    controller->sliceSlider()->setValue(2);
    EXPECT_EQ(workspaceOptions().currentSlice.load(), 4u);
}

// The 3-D viewer draws the slice viewer's slice among its splats: a slider step redraws it as the
// Home/End/Page keys do, and a closed viewer is left alone.
TEST_F(DisplayWindowFixture, theSliceSliderRedrawsAnOpen3dViewer)
{
    showWorkspace(20, 20, 10);
    // The window's record shows the workspace the window shows, as after reading an image.
    tagMainWindow& record = tracer->mainRecord();
    _WorkspaceResource* const ownWorkspace = record.workspace;
    record.workspace = ws;
    int redraws = 0;
    const std::function<void()> formerRepaint = record.host.repaintThreeD;
    const bool formerOpen = record.threeDOpen;
    record.host.repaintThreeD = [&redraws] { ++redraws; };
    workspaceOptions().sliceViewer = true;
    workspaceOptions().currentSlice = 3;
    ASSERT_FALSE(ns_error_is_failure(workspaceAllocateSlice(ws)));
    controller->setupSliceSlider();

    record.threeDOpen = false;
    controller->sliceSlider()->setValue(4);
    EXPECT_EQ(workspaceOptions().currentSlice.load(), 4u);
    EXPECT_EQ(redraws, 0);

    record.threeDOpen = true;
    controller->sliceSlider()->setValue(6);
    EXPECT_EQ(workspaceOptions().currentSlice.load(), 6u);
    EXPECT_EQ(redraws, 1);

    record.threeDOpen = formerOpen;
    record.host.repaintThreeD = formerRepaint;
    record.workspace = ownWorkspace;
}

TEST_F(DisplayWindowFixture, menuItemsAreFoundByTagInTheSixMenusAndTheirSubmenus)
{
    QAction* save = controller->fileMenu()->addAction(QStringLiteral("Save Neurites"));
    save->setData(qlonglong(40100));
    QMenu* projection = controller->viewMenu()->addMenu(QStringLiteral("Projection"));
    QAction* maximum = projection->addAction(QStringLiteral("Maximum"));
    maximum->setData(qlonglong(40200));
    QAction* sameTag = controller->helpMenu()->addAction(QStringLiteral("Later"));
    sameTag->setData(qlonglong(40100));
    EXPECT_EQ(controller->getMenuItem(40100), save);
    EXPECT_EQ(controller->getMenuItem(40200), maximum);
    EXPECT_EQ(controller->getMenuItem(1), nullptr);

    const GuiWindow w = guiWindowOf(window);
    guiSetMenuItemChecked(w, 40200, 1);
    EXPECT_TRUE(maximum->isChecked());
    EXPECT_EQ(guiIsMenuItemChecked(w, 40200), 1);
    guiSetMenuItemEnabled(w, 40100, 0);
    EXPECT_FALSE(save->isEnabled());
    guiEnableMenuItems(w, 1);
    EXPECT_TRUE(save->isEnabled());
    guiEnableMenuItems(w, 0);
    EXPECT_FALSE(maximum->isEnabled());
    guiSetMenuItemsChecked(w, 0);
    EXPECT_FALSE(maximum->isChecked());
    EXPECT_FALSE(controller->GetMenuItemEnabled(40200));
}

// The program's File and Edit share their titles with the tracer's: the bar shows each title
// once, the menu holding the tracer's items and then the program's, and follows the program's
// menus as they change. The tracer's own enabling leaves the program's items alone.
TEST_F(DisplayWindowFixture, theBarJoinsTheProgramsMenusOfTheTracersTitles)
{
    QMenu* main = NSApp()->mainMenu();
    auto* file = new QMenu(QStringLiteral("File"));
    QAction* open = file->addAction(QStringLiteral("Open"));
    auto* windowMenu = new QMenu(QStringLiteral("Window"));
    windowMenu->addAction(QStringLiteral("Log"));
    main->addMenu(file);
    main->addMenu(windowMenu);
    QMenuBar* bar = window->menuBarNS();
    ASSERT_NE(bar, nullptr);
    const auto titles = [bar] {
        QStringList t;
        for (QAction* a : bar->actions())
            t << a->text();
        return t;
    };
    const auto fileOfBar = [bar]() -> QMenu* {
        for (QAction* a : bar->actions())
            if (a->text() == QStringLiteral("File"))
                return a->menu();
        return nullptr;
    };
    EXPECT_EQ(titles().count(QStringLiteral("File")), 1) << titles().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(titles().count(QStringLiteral("Window")), 1);
    for (const char* t : {"Edit", "Run", "View", "Render", "Help"})
        EXPECT_EQ(titles().count(QLatin1String(t)), 1) << t;
    ASSERT_NE(fileOfBar(), nullptr);
    emit fileOfBar()->aboutToShow();
    QList<QAction*> items = fileOfBar()->actions();
    ASSERT_FALSE(items.isEmpty());
    // The tracer's items first; a title both menus hold shows once, the program's item where the
    // tracer's cannot be chosen (its "Open..." beside the program's "Open").
    EXPECT_TRUE(controller->fileMenu()->actions().contains(items.first()));
    const QAction* ownOpen = controller->fileMenu()->actions().first();
    EXPECT_EQ(items.contains(const_cast<QAction*>(ownOpen)), ownOpen->isEnabled());
    EXPECT_EQ(items.last(), open);
    // An item the program adds later shows the next time the menu opens.
    QAction* later = file->addAction(QStringLiteral("Close All"));
    emit fileOfBar()->aboutToShow();
    EXPECT_EQ(fileOfBar()->actions().last(), later);
    // The tracer's enabling reaches its own items only.
    controller->EnableMenuItems(false);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(controller->fileMenu()->actions().first()->isEnabled());
    controller->EnableMenuItems(true);
    // Rebuilt when the program's menus change, the bar still shows each title once.
    auto* extra = new QMenu(QStringLiteral("Devices"));
    main->addMenu(extra);
    EXPECT_EQ(titles().count(QStringLiteral("File")), 1) << titles().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(titles().count(QStringLiteral("Devices")), 1);
    delete extra;
    delete windowMenu;
    delete file;
    EXPECT_EQ(titles().count(QStringLiteral("File")), 1);
    emit fileOfBar()->aboutToShow();
    EXPECT_FALSE(fileOfBar()->actions().contains(open));
}

TEST_F(DisplayWindowFixture, aSixteenBitViewIsDrawnThroughTheDisplayRange)
{
    const uint16_t values[4] = {100, 1100, 2000, 600};
    ASSERT_NO_FATAL_FAILURE(showRow(NS_PIXEL_LUM_U16, values, 4, sizeof values));
    controller->setupDispRangeSlider(4095, 100, 1100);
    EXPECT_EQ(controller->dispMin(), 100);
    EXPECT_EQ(controller->dispMax(), 1100);
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(qGray(shot.pixel(5, 5)), 0);
    EXPECT_EQ(qGray(shot.pixel(15, 5)), 255);
    EXPECT_EQ(qGray(shot.pixel(25, 5)), 255);
    EXPECT_EQ(qGray(shot.pixel(35, 5)), 127);
    EXPECT_EQ(qGray(shot.pixel(45, 5)), 0);   // beyond the image: the black ground

    // Moving a knob redraws at once with the new range.
    controller->dispRangeSlider()->setValues(600, 1100);
    const QImage again = view->grab().toImage();
    EXPECT_EQ(qGray(again.pixel(35, 5)), 0);
}

TEST_F(DisplayWindowFixture, aJobOnAnotherThreadDrivesTheWindowModalProgressSheet)
{
    struct Shared {
        std::atomic<bool> updated{false};
    } shared;
    uint32_t status = 0;
    uint32_t result = 0;
    std::thread worker([&] {
        result = guiRunProgressJob(
            guiWindowOf(window), 0,
            [](GuiProgressJob* job) {
                void* a = nullptr;
                void* b = nullptr;
                guiProgressJobGetArgs(job, &a, &b);
                guiProgressJobSetTitle(job, "Building Octree...");
                guiProgressJobUpdate(job, 50);
                static_cast<Shared*>(a)->updated = true;
                for (int i = 0; i < 5000 && !guiProgressJobWasCancelled(job); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                guiProgressJobExit(job, 0);
            },
            &shared, nullptr, &status);
    });
    const auto sheetShowsHalf = [&] {
        QProgressDialog* s = controller->progressSheet();
        return shared.updated && s && s->value() == 50;
    };
    ASSERT_TRUE(qvRunMainQueueUntil(sheetShowsHalf, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    QProgressDialog* sheet = controller->progressSheet();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->labelText(), QStringLiteral("Building Octree..."));
    controller->progressCancel()->click();
    worker.join();
    qvDrainMainQueue();
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(controller->progressSheet(), nullptr);
}

// Float samples are read as floats, not as the 16-bit words of their first bytes, and drawn as
// the 0..255 values they hold (truncated, saturated), whatever the display range.
TEST_F(DisplayWindowFixture, aFloatViewIsDrawnAsItsValuesReadAsFloats)
{
    const float values[4] = {0.0f, 50.5f, 1.0e6f, -3.0f};
    ASSERT_NO_FATAL_FAILURE(showRow(NS_PIXEL_LUM_F32, values, 4, sizeof values));
    controller->setupDispRangeSlider(4095, 0, 101);
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(qGray(shot.pixel(5, 5)), 0);
    EXPECT_EQ(qGray(shot.pixel(15, 5)), 50);
    EXPECT_EQ(qGray(shot.pixel(25, 5)), 255);
    EXPECT_EQ(qGray(shot.pixel(35, 5)), 0);
}

TEST_F(DisplayWindowFixture, theRoiFrameIsDashedWithItsCornerIconsAtItsCorners)
{
    showWorkspace(40, 40, 4);
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 4.0f);
    NsBox3s* roi = workspaceRoi(ws);
    roi->c1 = {5, 5, 0, 0};
    roi->c2 = {9, 7, 0, 0};
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        displayDrawRoi(controller->displayWindow(), p);
    }
    // The frame runs from (20, 20) to (39, 31): 5 voxels of 4 pixels, less one, by 3 voxels.
    const auto whiteRun = [&](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            n += qGray(canvas.pixel(x, y)) > 200 ? 1 : 0;
        return n;
    };
    // Dashes of one on, one off along the left and right edges, away from the icons.
    EXPECT_GE(whiteRun(20, 23, 27), 2);
    EXPECT_LE(whiteRun(20, 23, 27), 3);
    EXPECT_GE(whiteRun(39, 23, 27), 2);
    EXPECT_LE(whiteRun(39, 23, 27), 3);
    EXPECT_EQ(whiteRun(21, 23, 27), 0);
    EXPECT_EQ(whiteRun(19, 23, 27), 0);
    // Corner icons centred on the corners (7 pixels wide, placed 3 up and left).
    EXPECT_GT(qGray(canvas.pixel(18, 18)), 200);
    EXPECT_GT(qGray(canvas.pixel(41, 33)), 200);
    EXPECT_EQ(qGray(canvas.pixel(10, 10)), 0);
}

// The launch hands its workspace over with message 1025 alone: the window shows it and forgets
// it again with 1025 and none, without freeing what it does not own.
TEST_F(DisplayWindowFixture, messageSetWorkspaceAloneShowsTheWorkspaceAndNoneHidesIt)
{
    _WorkspaceResource* own = workspaceCreate("launch");
    ASSERT_NE(own, nullptr);
    ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(workspaceVolume(own), NS_PIXEL_LUM_U8, 4, 4, 1, 1)));
    ASSERT_FALSE(ns_error_is_failure(workspaceAllocateProjections(own)));
    NsImage* xy = workspaceProjection(own, DISPLAY_VIEW_XY);
    std::memset(ns_image_pixels(xy), 200, size_t(ns_image_pixels_size(xy)));
    const NsBox3s whole{{0, 0, 0, 0}, {3, 3, 0, 0}};
    *workspaceRoi(own) = whole;
    *workspaceProjectedRoi(own) = whole;
    workspaceSetViewZoom(own, 0, DISPLAY_VIEW_XY, 8.0f);
    workspaceSetViewScroll(own, 0, DISPLAY_VIEW_XY, 0, 0);

    EXPECT_EQ(qGray(view->grab().toImage().pixel(60, 5)), 0); // the picture of an empty frame
    guiSendMessage(guiWindowOf(window), nsMsg::SetWorkspace, 0, uint64_t(uintptr_t(own)));
    EXPECT_EQ(controller->workspaceResource(), own);
    EXPECT_EQ(qGray(view->grab().toImage().pixel(28, 5)), 200);
    guiSendMessage(guiWindowOf(window), nsMsg::SetWorkspace, 0, 0);
    EXPECT_EQ(controller->workspaceResource(), nullptr);
    EXPECT_EQ(controller->displayWindow()->workspace, nullptr);
    workspaceFree(own); // still ours
}

// The workspace sets the window's display-range slider after a read and asks its range when it
// converts 16-bit views, possibly from a job's thread.
TEST_F(DisplayWindowFixture, theWorkspaceSetsAndReadsTheDisplayRangeSlider)
{
    const WorkspaceHooks hooks = workspaceHooks();
    ASSERT_TRUE(hooks.setDisplayRange && hooks.displayRange);
    std::thread read([&] { hooks.setDisplayRange(guiWindowOf(controller), 4095, 10, 3000); });
    read.join();
    qvDrainMainQueue();
    EXPECT_EQ(controller->dispRangeSlider()->maximum(), 4095);
    EXPECT_EQ(controller->dispMin(), 10);
    EXPECT_EQ(controller->dispMax(), 3000);
    controller->dispRangeSlider()->setValues(20, 2000);
    int32_t low = -1, high = -1;
    std::thread ask([&] { hooks.displayRange(guiWindowOf(controller), &low, &high); });
    ask.join();
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 2000);
}

// The LSM sample read into the window's workspace by the read job behind the window's sheet,
// drawn through the display range with the ROI, the seed and a traced model over it; the
// picture is saved as "tracerDisplayLsm.png" in the test's temporary folder and its pixels are checked
// against tifffile's reading of the same file.
TEST_F(DisplayWindowFixture, theLsmSampleIsShownThroughTheRangeWithRoiSeedAndModel)
{
    const QString lsm = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/lsm/jimpipeline_test.lsm");
    // The oracle: tifffile's size and its values at three pixels (row, column).
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, tifffile; a = tifffile.imread(sys.argv[1]); "
                             "print(a.shape[1], a.shape[0], a[100, 40], a[150, 300], a[480, 470])"),
              lsm});
    ASSERT_TRUE(py.waitForFinished(60000));
    const QStringList peer = QString::fromUtf8(py.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    ASSERT_EQ(peer.size(), 5) << py.readAllStandardError().toStdString();

    window->setFrame(QRectF(50, 50, 700, 720));
    window->layoutContent();
    ASSERT_GE(view->width(), 520);
    ASSERT_GE(view->height(), 520);
    ws = workspaceCreate("lsm");
    ASSERT_NE(ws, nullptr);
    controller->adoptWorkspace(ws);
    GuiReadJobArgs args;
    args.path = QFile::encodeName(lsm).toStdString();
    args.oneFile = 1;
    args.window = guiWindowOf(controller);
    args.workspace = ws;
    ASSERT_EQ(workspaceRunRead(&args), 0u);
    workspaceWaitProjections();
    qvDrainMainQueue();
    ASSERT_EQ(ns_image_width(workspaceVolume(ws)), uint64_t(peer[0].toInt()));
    ASSERT_EQ(ns_image_height(workspaceVolume(ws)), uint64_t(peer[1].toInt()));
    // The read set the slider to the volume's range.
    EXPECT_EQ(controller->dispMax(), int(ws->maxIntensity));
    guiSendMessage(guiWindowOf(window), nsMsg::SetWorkspace, 0, uint64_t(uintptr_t(ws)));

    ASSERT_FALSE(ns_error_is_failure(workspaceSetVoxelSize(ws, 0.5f, 0.5f, 1.0f)));
    workspaceSetSeed(ws, 256, 256, 0);
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 1.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
    controller->setupDispRangeSlider(65535, 0, 4000);
    qvNeuronSliceOptions()->seedAlwaysVisible = true;
    setTool(DISPLAY_TOOL_ROI);
    const QImage bare = view->grab().toImage();

    // A traced dendrite at y = 100 micrometres (voxel row 200) from x = 128 to 200 micrometres.
    NsModel* model = workspaceModel(ws);
    NsModelVertex* soma = ns_model_new_vertex(model);
    soma->position[0] = 128, soma->position[1] = 100, soma->radius = 3;
    NsModelVertex* tip = ns_model_new_vertex(model);
    tip->position[0] = 200, tip->position[1] = 100, tip->radius = 1;
    ns_model_vertex_add_edge(soma, tip, nullptr, nullptr);
    ns_model_add_origin(model, soma);
    const QImage shot = view->grab().toImage();
    qvNeuronSliceOptions()->seedAlwaysVisible = false;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(shot.save(folder.filePath(QStringLiteral("tracerDisplayLsm.png"))));

    // Image pixels through the range 0..4000, as tifffile reads them.
    const auto grey = [](const QString& v) { return std::clamp(v.toInt() * 255 / 4000, 0, 255); };
    EXPECT_EQ(qGray(shot.pixel(40, 100)), grey(peer[2]));
    EXPECT_EQ(qGray(shot.pixel(300, 150)), grey(peer[3]));
    EXPECT_EQ(qGray(shot.pixel(470, 480)), grey(peer[4]));
    // The ROI frame: dashes along the image's right edge (column 511).
    int white = 0;
    for (int y = 300; y < 400; ++y)
        white += qGray(shot.pixel(511, y)) > 250 ? 1 : 0;
    EXPECT_GE(white, 30);
    // The seed's dashed cross through (256, 256).
    int seedWhite = 0;
    for (int x = 300; x < 400; ++x)
        seedWhite += qGray(shot.pixel(x, 256)) > 250 ? 1 : 0;
    EXPECT_GE(seedWhite, 30);
    // The dendrite is drawn over the image along its row, and only near it.
    int changed = 0, elsewhere = 0;
    for (int x = 270; x < 390; ++x) {
        changed += shot.pixel(x, 200) != bare.pixel(x, 200) ? 1 : 0;
        elsewhere += shot.pixel(x, 230) != bare.pixel(x, 230) ? 1 : 0;
    }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(elsewhere, 0);
}

// Option released while a band is dragged cancels it: the release that follows zooms nothing.
TEST_F(DisplayWindowFixture, releasingOptionDuringABandCancelsIt)
{
    showWorkspace(1000, 800, 4);
    setTool(DISPLAY_TOOL_ZOOM);
    view->repaint();
    mouse(QEvent::MouseButtonPress, QPoint(10, 20), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(210, 40), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(view->bandShown());
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(window, &altUp);
    EXPECT_FALSE(view->bandShown());
    mouse(QEvent::MouseButtonRelease, QPoint(210, 40), Qt::LeftButton, Qt::NoButton);
    EXPECT_FLOAT_EQ(zoom(), 1.0f);
    EXPECT_EQ(displayState().bandCancelled, 0);
    // The next click zooms again.
    drag(QPoint(30, 30), QPoint(30, 30));
    EXPECT_FLOAT_EQ(zoom(), 2.0f);
}

// With a current classifier the spine tool's menu offers its classes, tagged by class value.
TEST_F(DisplayWindowFixture, theSpineMenuOffersTheCurrentClassifiersClasses)
{
    showWorkspace(20, 20, 2);
    NsSpinesClassifier* classifier = nullptr;
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_new(&classifier, "lab")));
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(classifier, "Stubby-Long", 1)));
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(classifier, "Filopodia", 5)));
    ns_spines_classifier_set_current(classifier);
    setTool(DISPLAY_TOOL_SPINE);
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), view->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view, &e);
    QStringList titles;
    QList<qlonglong> tags;
    for (QAction* a : controller->contextualMenu()->actions()) {
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        tags << a->data().toLongLong();
    }
    controller->contextualMenu()->hide();
    ns_spines_classifier_set_current(nullptr);
    ns_spines_classifier_delete(&classifier);
    EXPECT_EQ(titles, (QStringList{"Stubby-Long", "Filopodia", "-", "Add to Classifier", "-", "Delete", "-",
                                   "QvNeuron: no show"}));
    EXPECT_EQ(tags.mid(0, 2), (QList<qlonglong>{72841, 72845}));
    EXPECT_EQ(tags.at(3), 72838);
}

// The display's installation keeps what other parts of the tracer put into its hooks.
TEST_F(DisplayWindowFixture, installingTheDisplayKeepsAnInstalledDepthFinder)
{
    const NsDisplayHooks before = displayHooks();
    NsDisplayHooks h = before;
    h.findDepth = [](_WorkspaceResource*, int, int32_t, int32_t, int32_t* out) {
        *out = 3;
        return true;
    };
    displaySetHooks(h);
    qvNeuronInstallDisplayHooks();
    EXPECT_EQ(displayHooks().findDepth, h.findDepth);
    EXPECT_TRUE(displayHooks().acquire && displayHooks().clientRect && displayHooks().drawBand);
    displaySetHooks(before);
}

// Of two tracer windows, the one that becomes main takes the display control: its record is the
// current one, and messages for the other window's handle do nothing until it takes it back.
TEST_F(DisplayWindowFixture, theWindowThatBecomesMainTakesTheDisplayControl)
{
    auto second = tracedImage();
    QvNeuronTracerWindow* other = openNeuronTracingWindow(second.get());
    ASSERT_NE(other, nullptr);
    QvNeuronDisplayWindow* otherController = other->displayController();
    otherController->windowDidBecomeMain();
    EXPECT_EQ(displayState().currentDisplay, otherController->displayWindow());
    EXPECT_EQ(QvNeuronDisplayWindow::current(), otherController);
    // The first window's handle has no record now.
    EXPECT_EQ(displayRecordForWindow(guiWindowOf(window)), nullptr);
    controller->windowDidBecomeMain();
    EXPECT_EQ(displayState().currentDisplay, controller->displayWindow());
    EXPECT_EQ(displayState().currentViewPlane, &controller->displayWindow()->view);
    second.reset();
    qvDrainMainQueue();
}

// 16-bit tiles go straight to colours: the pixels of the former 8-bit tiles through the colour
// table, at zooms in and out, scrolled, with a palette and in grey, in every projection's image.
TEST_F(DisplayWindowFixture, sixteenBitTilesPaintTheFormerPixels)
{
    showWorkspace(300, 200, 3);
    tagDisplayWindow* record = controller->displayWindow();
    ASSERT_NE(record, nullptr);
    NsImage* full = &ws->displayProjection[0];
    ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(full, NS_PIXEL_LUM_U16, 300, 200, 1, 1)));
    std::mt19937 gen(3);
    auto* px = static_cast<uint16_t*>(ns_image_pixels(full));
    for (uint64_t i = 0; i < 300 * 200; ++i)
        px[i] = uint16_t(gen() % 3 == 0 ? gen() : gen() & 0x0FFF);
    struct TilesCase {
        float zoom;
        int64_t sx, sy;
        int32_t lo, hi;
        bool palette;
    };
    const TilesCase cases[] = {{1.0f, 0, 0, 0, 4095, false},   {1.0f, 37, 11, 100, 1100, true},  {4.0f, 50, 20, 0, 4095, true},
                               {0.5f, 0, 0, 300, 65535, false}, {2.5f, 13, 7, 500, 2000, false}, {7.0f, 101, 77, 10, 3000, true},
                               {0.3f, 0, 0, 0, 4095, true},     {1.0f, -20, -9, 700, 700, false}};
    for (const TilesCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " scroll " << c.sx << "," << c.sy << " range " << c.lo << ".."
                                        << c.hi << (c.palette ? " palette" : " grey"));
        uint32_t* palette = workspacePalette(ws);
        for (int i = 0; i < 256; ++i)
            palette[i] = c.palette ? uint32_t(i) | uint32_t(255 - i) << 8 | uint32_t((i * 7) & 0xFF) << 16 : 0u;
        controller->setupDispRangeSlider(65535, std::min(c.lo, c.hi), std::max(c.lo, c.hi));
        record->zoom = c.zoom;
        record->scroll[0] = c.sx, record->scroll[1] = c.sy;
        const GuiRect dirty{0, 0, 400, 300};
        QImage former(400, 300, QImage::Format_RGB32), now(400, 300, QImage::Format_RGB32);
        former.fill(Qt::darkCyan);
        now.fill(Qt::darkCyan);
        {
            QPainter p(&former);
            formerTiles::displayDrawImage(record, p, dirty, controller);
        }
        {
            QPainter p(&now);
            displayDrawImage(record, p, dirty);
        }
        QImage ground(400, 300, QImage::Format_RGB32);
        ground.fill(Qt::darkCyan);
        ASSERT_NE(now, ground) << "no tile was drawn";
        bool same = true;
        for (int y = 0; y < 300 && same; ++y)
            for (int x = 0; x < 400 && same; ++x)
                if (now.pixel(x, y) != former.pixel(x, y)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << now.pixel(x, y) << ", was " << former.pixel(x, y);
                    same = false;
                }
    }
}

// Regression: the palettes of View › Palette were drawn with red and blue swapped (the palette's
// entries, red in bits 16 to 23, were read as colour words, red in the low byte), so "Red" showed
// a blue image and "Blue" a red one. Expected colours from each palette's own rule.
TEST_F(DisplayWindowFixture, paletteTilesKeepRedAndBlueInPlace)
{
    const uint8_t values[4] = {0, 100, 200, 255};
    ASSERT_NO_FATAL_FAILURE(showRow(NS_PIXEL_LUM_U8, values, 4, sizeof values));
    struct PaletteCase {
        uint32_t type;
        const char* name;
        QRgb expected[4];
    };
    const PaletteCase cases[] = {
        {6, "Red", {qRgb(0, 0, 0), qRgb(100, 0, 0), qRgb(200, 0, 0), qRgb(255, 0, 0)}},
        {7, "Green", {qRgb(0, 0, 0), qRgb(0, 100, 0), qRgb(0, 200, 0), qRgb(0, 255, 0)}},
        {8, "Blue", {qRgb(0, 0, 0), qRgb(0, 0, 100), qRgb(0, 0, 200), qRgb(0, 0, 255)}},
        {9, "Yellow", {qRgb(0, 0, 0), qRgb(100, 100, 0), qRgb(200, 200, 0), qRgb(255, 255, 0)}},
        // Blue at 0, red at 255, (i / 2, i, 0) between.
        {5, "Intensity Mask", {qRgb(0, 0, 255), qRgb(50, 100, 0), qRgb(100, 200, 0), qRgb(255, 0, 0)}},
        {1, "Inverse", {qRgb(255, 255, 255), qRgb(155, 155, 155), qRgb(55, 55, 55), qRgb(0, 0, 0)}},
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.name);
        workspaceSetPaletteType(ws, c.type);
        const QImage shot = view->grab().toImage();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(shot.pixel(10 * i + 5, 5) & 0xFFFFFFu, c.expected[i] & 0xFFFFFFu)
                << "value " << int(values[i]) << " drawn as " << std::hex << shot.pixel(10 * i + 5, 5);
    }
}

// Regression: edge order and section numbers took whatever pen the model's drawing had left on
// the painter (the colour of the last shape drawn); they are drawn in black, as a text with a
// font and no colour of its own is.
TEST_F(DisplayWindowFixture, edgeLabelsAreBlackWhateverPenTheModelLeft)
{
    showWorkspace(40, 40, 4);
    ASSERT_FALSE(ns_error_is_failure(workspaceSetVoxelSize(ws, 1, 1, 1)));
    tagDisplayWindow* r = controller->displayWindow();
    ASSERT_EQ(r->workspace, ws);
    r->zoom = 1.0f;
    r->scroll[0] = r->scroll[1] = 0;
    r->view = DISPLAY_VIEW_XY;
    QImage canvas(60, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.setPen(QPen(Qt::yellow, 1));
        const NsPoint3f at{10, 10, 0};
        displayDrawNumber(p, &at, 4718, r);
    }
    int dark = 0, coloured = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb c = canvas.pixel(x, y);
            dark += qGray(c) < 128 ? 1 : 0;
            // Antialiased black text is grey: its three components stay equal.
            coloured += std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 8 ? 1 : 0;
        }
    EXPECT_GT(dark, 10) << "the number was drawn";
    EXPECT_EQ(coloured, 0) << "no pixel of the label takes the painter's colour";
}

// Regression: the measure, spine and neurite tools' segment was stroked with square ends, which
// reach half the line width beyond both points; it ends at them.
TEST_F(DisplayWindowFixture, theToolSegmentEndsAtItsPoints)
{
    showWorkspace(40, 40, 4);
    tagDisplayWindow* r = controller->displayWindow();
    r->zoom = 1.0f;
    r->scroll[0] = r->scroll[1] = 0;
    r->view = DISPLAY_VIEW_XY;
    r->lineWidth = 6;
    NsVoxelInfo unit{};
    unit.size = {1, 1, 1};
    unit.one_over_size = {1, 1, 1};
    QImage canvas(60, 40, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        // Micrometres 10 and 40 on voxels of 1 µm, half a voxel in: view x 10 to 40, y 20.
        const NsPoint3f a{9.5f, 19.5f, 0}, b{39.5f, 19.5f, 0};
        displayDrawSegment(r, p, &unit, &a, &b);
    }
    const auto blue = [&](int x, int y) { return qBlue(canvas.pixel(x, y)) > 128; };
    EXPECT_TRUE(blue(11, 20));
    EXPECT_TRUE(blue(38, 20));
    EXPECT_TRUE(blue(25, 18) && blue(25, 22)) << "the segment is 6 pixels wide";
    for (int x : {5, 7, 8, 42, 43, 45})
        EXPECT_FALSE(blue(x, 20)) << "x " << x << " lies beyond the segment's ends";
}

// Regression: a sum projection (values stretched to 0..255 as floats) was drawn through the
// display range, which is in the volume's own units: after reading a 16-bit volume (range 0 to
// its brightest voxel) the projection came out nearly black, and an 8-bit volume whose brightest
// voxel is below 255 had its brighter half saturated. It is drawn as the 8-bit picture it
// stands for. Expected greys: the column sums rise in equal steps, so the stretch puts them at
// 0, 51, 102 ... 255.
TEST_F(DisplayWindowFixture, aSumProjectionIsDrawnAsItsEightBitPicture)
{
    struct SumCase {
        uint32_t type;
        int step;   // voxel (x, 0, z) holds step * x + z
    };
    const SumCase cases[] = {{NS_PIXEL_LUM_U16, 100}, {NS_PIXEL_LUM_U8, 40}};
    const uint32_t projection = workspaceOptions().projectionType;
    for (const SumCase& c : cases) {
        SCOPED_TRACE(c.type == NS_PIXEL_LUM_U8 ? "8-bit volume" : "16-bit volume");
        ws = workspaceCreate("sum projection");
        ASSERT_NE(ws, nullptr);
        NsImage* volume = workspaceVolume(ws);
        ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(volume, c.type, 6, 1, 3, 1)));
        int brightest = 0;
        for (uint64_t z = 0; z < 3; ++z)
            for (uint64_t x = 0; x < 6; ++x) {
                const int v = c.step * int(x) + int(z);
                brightest = std::max(brightest, v);
                uint8_t* at = static_cast<uint8_t*>(ns_image_pixels(volume)) + z * volume->slice_bytes;
                if (c.type == NS_PIXEL_LUM_U8)
                    at[x] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(at)[x] = uint16_t(v);
            }
        const NsBox3s whole{{0, 0, 0, 0}, {5, 0, 2, 0}};
        *workspaceRoi(ws) = whole;
        *workspaceProjectedRoi(ws) = whole;
        ASSERT_FALSE(ns_error_is_failure(workspaceAllocateProjections(ws)));
        workspaceOptions().projectionType = 2;
        workspaceStartProjections(ws);
        workspaceWaitProjections();
        workspaceOptions().projectionType = projection;
        workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 10.0f);
        workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
        controller->adoptWorkspace(ws);
        guiSendMessage(guiWindowOf(window), nsMsg::SetWorkspace, 0, uint64_t(uintptr_t(ws)));
        // The range the read sets: 0 to the brightest voxel.
        controller->setupDispRangeSlider(brightest, 0, brightest);
        const QImage shot = view->grab().toImage();
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(qGray(shot.pixel(10 * x + 5, 5)), 51 * x) << "column " << x;
    }
}

// Each frame loaded into the tracer window sets its view again, and that made the display afresh
// at 1 pixel: the line width the tracer's "Line / Point Size" had given it was lost while its item
// stayed checked.
TEST_F(DisplayWindowFixture, RegressionSettingTheViewAgainKeepsTheLineWidth)
{
    ASSERT_NE(controller->displayWindow(), nullptr);
    guiSendMessage(guiWindowOf(window), nsMsg::SetLineWidth, 0, 3);
    ASSERT_EQ(controller->displayWindow()->lineWidth, 3u);
    controller->setView(view);
    ASSERT_NE(controller->displayWindow(), nullptr);
    EXPECT_EQ(controller->displayWindow()->lineWidth, 3u);
}
