// The tracer's 3-D view over a real workspace on a real display: the volume rendering built as a
// job before painting, the ROI with its handles drawn and dragged with the mouse, and the seed
// tool picking the bright voxel under the pointer.

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsroihandles.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-origins.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include "tests/lib/QvNeuron/ns/src/model/renderRecorder.h"

#include "tests/lib/QvNeuron/ns/src/gui/view/gl/viewerConfigFixture.h"

#include "platform/gui/WindowNS.h"
#include "platform/gui/glSurfaceFormat.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// A 48 x 40 x 12 volume of 8-bit voxels, dark but for a bright 6 x 6 x 4 block at (30, 10, 5).
struct SceneWorkspace {
    ViewerConfigFile config;
    _WorkspaceResource* ws = nullptr;
    SceneWorkspace()
    {
        EXPECT_EQ(ns_library_init(), 0u);
        ws = workspaceCreate("scene");
        NsImage* v = workspaceVolume(ws);
        EXPECT_EQ(ns_image_allocate(v, NS_PIXEL_LUM_U8, 48, 40, 12, 1), 0u);
        auto* p = static_cast<uint8_t*>(v->pixels.data);
        for (uint64_t z = 0; z < 12; ++z)
            for (uint64_t y = 0; y < 40; ++y)
                for (uint64_t x = 0; x < 48; ++x) {
                    const bool bright = x >= 30 && x < 36 && y >= 10 && y < 16 && z >= 5 && z < 9;
                    p[z * v->slice_bytes + y * v->row_bytes + x] = bright ? 250 : 5;
                }
        EXPECT_EQ(workspaceSetVoxelSize(ws, 0.5f, 0.5f, 1.0f), 0u);
        NsBox3s* roi = workspaceRoi(ws);
        roi->c1 = {0, 0, 0, 0};
        roi->c2 = {47, 39, 11, 0};
        // The projections were made of the whole volume, as after reading it.
        *workspaceProjectedRoi(ws) = *roi;
        ws->averageIntensity = 100.0;
    }
    ~SceneWorkspace() { workspaceFree(ws); }
};

// A neurite from (4, 15, 6) to (16, 15, 6) um of the radius, across the dark part of the scene.
bool addSceneNeurite(NsModel* model, float radius)
{
    NsModelVertex* a = ns_model_new_vertex(model);
    NsModelVertex* b = ns_model_new_vertex(model);
    if (!a || !b)
        return false;
    a->position[0] = 4, a->position[1] = 15, a->position[2] = 6, a->radius = radius;
    b->position[0] = 16, b->position[1] = 15, b->position[2] = 6, b->radius = radius;
    if (ns_model_vertex_add_edge(a, b, nullptr, nullptr) != 0)
        return false;
    ns_model_add_origin(model, a);
    return true;
}

// A tracer's 3-D view of the side (square) and clear colour on a record of its own, with no
// workspace yet; null when the window could not be made.
QvNeuronOpenGLWindowController* openViewWithoutWorkspace(_OpenGLWindow* record, int32_t side, float red = 0.0f,
                                                         float green = 0.0f, float blue = 0.0f)
{
    oglWindowInit(record, nullptr, nullptr);
    record->width = side;
    record->height = side;
    record->clearColor[0] = red, record->clearColor[1] = green, record->clearColor[2] = blue;
    oglTracerInstallCallbacks(record);
    qvNeuronInstallThreeDView();
    return oglWindowCreate(record) == 1 ? oglControllerOf(record) : nullptr;
}

// The pointer moved over the view with no button down, delivered at once. QTest::mouseMove moves
// the X server's pointer instead and takes only the events already back: after some of the
// other window tests the view never saw that move.
void hover(QWidget* view, QPoint p)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

// The window pixel of a point of the scene through the last frame's matrices.
QPoint pixelOf(const _OpenGLWindow& r, NsPoint3d p)
{
    double wx, wy, wz;
    if (!ns_project(p.x, p.y, p.z, r.frameModelview, r.frameProjection, r.frameViewport, &wx, &wy, &wz))
        return QPoint(-1, -1);
    return QPoint(int(std::lround(wx)), int(std::lround(double(r.frameViewport[3]) - 1.0 - wy)));
}

// The scene's 3-D view, 400 pixels square, on its own record and host; closed at the end.
struct SceneView {
    SceneWorkspace w;
    NsWorkspaceThreeDHost host{w.ws};
    _OpenGLWindow record;
    QvNeuronOpenGLWindowController* c = nullptr;
    // The viewer's keys act on the current tracer record, as its window's would.
    tagMainWindow main;
    tagMainWindow* savedMain = mainWindowRecord();
    SceneView()
    {
        main.workspace = w.ws;
        setMainWindowRecord(&main);
        setProgramSurfaceFormat();
        oglState() = NsThreeDState{};
        oglWindowInit(&record, nullptr, nullptr);
        record.width = 400;
        record.height = 400;
        c = qvNeuronOpenThreeDView(&record, &host, nullptr);
    }
    // The window is on the screen and has drawn its first frame.
    bool ready()
    {
        if (!c || !QTest::qWaitForWindowExposed(c->window()))
            return false;
        return !c->grabFrame().isNull();
    }
    // A key pressed (and, with `release`, let go) in the window.
    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods, const QString& text = QString())
    {
        QKeyEvent e(type, qtKey, mods, text);
        QApplication::sendEvent(c->window(), &e);
    }
    ~SceneView()
    {
        if (c) {
            c->window()->close();
            delete c;
        }
        oglState() = NsThreeDState{};
        setMainWindowRecord(savedMain);
    }
};

} // namespace

TEST(TracerScene, TheVolumeAndTheRoiAreDrawnAndTheSeedToolPicksTheBrightBlock)
{
    SceneView view;
    SceneWorkspace& w = view.w;
    NsWorkspaceThreeDHost& host = view.host;
    _OpenGLWindow& record = view.record;
    QvNeuronOpenGLWindowController* c = view.c;
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(host.splatsBuilt());
    EXPECT_FALSE(guiProgressJobIsRunning());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    // The splats take the volume rendering's colour (green) over the grey background; the ROI
    // box is drawn only in the ROI mode, as white dotted lines.
    auto count = [](const QImage& frame, auto&& test) {
        int n = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                n += test(frame.pixel(x, y)) ? 1 : 0;
        return n;
    };
    auto splatColoured = [](QRgb p) { return qGreen(p) > qRed(p) + 30 && qGreen(p) > qBlue(p) + 30; };
    auto white = [](QRgb p) { return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230; };
    const QImage frame = c->grabFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(count(frame, splatColoured), 10);
    const int whiteBefore = count(frame, white);
    oglWindowProc(&record, 1027, 0, 6);
    EXPECT_GT(count(c->grabFrame(), white), whiteBefore + 200);
    oglWindowProc(&record, 1027, 0, 1);

    // The seed tool on the block's centre sets the seed inside it.
    oglWindowProc(&record, 1027, 0, 2);
    const QPoint target = pixelOf(record, {33 * 0.5, 13 * 0.5, 7.0});
    ASSERT_TRUE(c->oglview()->rect().contains(target));
    QTest::mouseClick(c->oglview(), Qt::LeftButton, Qt::NoModifier, target);
    ASSERT_EQ(record.pickFound, 1) << record.mouse[0] << "," << record.mouse[1] << " target " << target.x() << ","
                                   << target.y() << " ray " << record.ray.O.x << " " << record.ray.O.y << " "
                                   << record.ray.O.z << " d " << record.ray.D.x << " " << record.ray.D.y << " "
                                   << record.ray.D.z << " splats " << (host.splats() ? host.splats()->count : 0);
    NsPoint3s seed;
    workspaceSeed(w.ws, &seed);
    EXPECT_GE(seed.x, 29);
    EXPECT_LE(seed.x, 36);
    EXPECT_GE(seed.y, 9);
    EXPECT_LE(seed.y, 16);
    // The ray meets the block's slice nearest the eye first (the view is turned half round the x
    // axis: slice 5); the seed is the middle of the block along the line of sight (slices 5 to 8).
    EXPECT_GE(seed.z, 6);
    EXPECT_LE(seed.z, 7);
    // A click on the dark background finds nothing and leaves the seed.
    QTest::mouseClick(c->oglview(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(record.pickFound, 0);
    NsPoint3s again;
    workspaceSeed(w.ws, &again);
    EXPECT_EQ(again.x, seed.x);

    // The ROI tool drags the x-maximum face in by about ten voxels.
    oglWindowProc(&record, 1027, 0, 6);
    _RoiHandles h;
    oglRoiHandlesBuild(&h, OGL_ROI_ALL, workspaceRoi(w.ws), workspaceVolume(w.ws), workspaceVoxelInfo(w.ws), 0);
    const NsPoint3d tip = {(h.axes[5][0].x + h.axes[5][1].x) / 2, h.axes[5][0].y, h.axes[5][0].z};
    const QPoint from = pixelOf(record, tip);
    const QPoint to = pixelOf(record, {tip.x - 5.0, tip.y, tip.z});
    hover(c->oglview(), from);
    EXPECT_EQ(record.roiHit, OGL_ROI_HIT_HANDLE);
    QTest::mousePress(c->oglview(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(workspaceThreeDFlag(w.ws), OGL_ROI_X_MAX);
    for (int s = 1; s <= 5; ++s) {
        const QPoint p = from + (to - from) * s / 5;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), c->oglview()->mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c->oglview(), &move);
    }
    QTest::mouseRelease(c->oglview(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(workspaceThreeDFlag(w.ws), 0);
    EXPECT_NEAR(workspaceRoi(w.ws)->c2.x, 37, 1);
    EXPECT_EQ(workspaceRoi(w.ws)->c1.x, 0);
}

TEST(TracerScene, TheModelIsDrawnWithTheVolume)
{
    SceneView view;
    SceneWorkspace& w = view.w;
    _OpenGLWindow& record = view.record;
    QvNeuronOpenGLWindowController* c = view.c;
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    const QImage empty = c->grabFrame();
    const QPoint middle = pixelOf(record, {10.0, 15.0, 6.0});
    ASSERT_TRUE(c->oglview()->rect().contains(middle));

    // A neurite of radius 1.5 um across the dark part of the volume.
    ASSERT_TRUE(addSceneNeurite(workspaceModel(w.ws), 1.5f));
    const QImage traced = c->grabFrame();
    // Along the neurite's 12 um (about 100 pixels here) the picture changed, whatever shape the
    // display options give edges.
    int changed = 0;
    for (int dx = -60; dx <= 60; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            changed += traced.pixel(middle + QPoint(dx, dy)) != empty.pixel(middle + QPoint(dx, dy)) ? 1 : 0;
    EXPECT_GT(changed, 80);
    // Far from the neurite nothing changed.
    EXPECT_EQ(traced.pixel(middle + QPoint(0, 60)), empty.pixel(middle + QPoint(0, 60)));
}

TEST(TracerScene, TheLsmSampleShowsInAViewThatGetsItsWorkspaceByMessage)
{
    ViewerConfigFile config;
    setProgramSurfaceFormat();
    oglState() = NsThreeDState{};
    ASSERT_EQ(ns_library_init(), 0u);
    _WorkspaceResource* ws = workspaceCreate("lsm");
    NsProgress progress;
    ns_progress_construct(&progress, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::string path = std::string(QV_SAMPLES_DIR) + "/lsm/jimpipeline_test.lsm";
    ASSERT_EQ(workspaceRead3DFile(ws, workspaceVolume(ws), path.c_str(), &progress), 0u);
    const NsImage* v = workspaceVolume(ws);
    ASSERT_EQ(ns_image_width(v), 512u);
    ASSERT_EQ(ns_image_height(v), 512u);
    ASSERT_EQ(workspaceSetVoxelSize(ws, 0.2f, 0.2f, 1.0f), 0u);
    NsBox3s* roi = workspaceRoi(ws);
    roi->c1 = {0, 0, 0, 0};
    roi->c2 = {511, 511, int16_t(ns_image_length(v) - 1), 0};
    // The projections have not measured the average intensity: the view finds its threshold.
    ASSERT_EQ(workspaceAverageIntensity(ws), 0.0);
    _OpenGLWindow record;
    QvNeuronOpenGLWindowController* c = openViewWithoutWorkspace(&record, 500);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    oglWindowProc(&record, 1027, 0, 1);
    // Without a workspace the mouse is ignored.
    hover(c->oglview(), QPoint(30, 40));
    EXPECT_EQ(record.mouse[0], -1);
    c->SendMessage(1025, 0, uint64_t(reinterpret_cast<uintptr_t>(ws)));
    ASSERT_NE(oglState().host, nullptr);
    EXPECT_EQ(c->workspace(), ws);
    hover(c->oglview(), QPoint(31, 41));
    EXPECT_EQ(record.mouse[0], 31);
    // Turned a little so the plane is seen in perspective.
    QTest::mousePress(c->oglview(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));
    QMouseEvent move(QEvent::MouseMove, QPointF(250, 150), c->oglview()->mapToGlobal(QPointF(250, 150)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c->oglview(), &move);
    QTest::mouseRelease(c->oglview(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    const QImage shot = c->grabFrame();
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromUtf8(QV_BINARY_DIR) + QStringLiteral("/tracer-3d-view-lsm.png"));
    int splatColoured = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            splatColoured += qGreen(p) > qRed(p) + 30 && qGreen(p) > qBlue(p) + 30 ? 1 : 0;
        }
    EXPECT_GT(splatColoured, 1000);
    EXPECT_LT(splatColoured, shot.width() * shot.height() * 3 / 4);

    // Detached again: the host goes, the mouse is ignored.
    c->SendMessage(1025, 0, 0);
    EXPECT_EQ(oglState().host, nullptr);
    c->window()->close();
    delete c;
    oglState() = NsThreeDState{};
    workspaceFree(ws);
}

TEST(TracerScene, TheTracersViewIsShownOnAWorkspaceAndComesBackAfterClosing)
{
    setProgramSurfaceFormat();
    oglState() = NsThreeDState{};
    SceneWorkspace w;
    QvNeuronOpenGLWindowController* c = qvNeuronShowThreeDView(w.ws, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    EXPECT_EQ(oglState().current, &qvNeuronThreeDRecord());
    ASSERT_NE(oglState().host, nullptr);
    EXPECT_EQ(oglState().host->volume(), workspaceVolume(w.ws));
    EXPECT_EQ(qvNeuronShowThreeDView(w.ws, nullptr), c); // the same window again
    // A filter disables the window; enabled again it renders the filtered volume.
    auto* host = dynamic_cast<NsWorkspaceThreeDHost*>(oglState().host);
    ASSERT_NE(host, nullptr);
    const uint64_t before = host->splats()->count;
    qvNeuronEnableThreeDView(false);
    EXPECT_FALSE(c->window()->isEnabled());
    NsImage* v = workspaceVolume(w.ws);
    for (uint64_t i = 0; i < v->slice_bytes * v->length; ++i)
        v->pixels.data[i] = 255 - v->pixels.data[i]; // inverted: the dark space is bright now
    qvNeuronEnableThreeDView(true);
    EXPECT_TRUE(c->window()->isEnabled());
    ASSERT_TRUE(host->splatsBuilt());
    EXPECT_NE(host->splats()->count, before);
    // The close box: the window goes away, the tracer is not asked.
    QPointer<WindowNS> closedWindow = c->window();
    closedWindow->performClose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closedWindow.isNull() || !closedWindow->isVisible());
    QvNeuronOpenGLWindowController* reopened = qvNeuronShowThreeDView(w.ws, nullptr);
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reopened->window()));
    // Once the controller is gone the record forgets its window and the next show makes one.
    QPointer<QvNeuronOpenGLView> view = reopened->oglview();
    reopened->window()->close();
    delete reopened;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(qvNeuronThreeDRecord().window, nullptr);
    EXPECT_EQ(oglState().host, nullptr);
    QvNeuronOpenGLWindowController* again = qvNeuronShowThreeDView(w.ws, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(again->window()));
    EXPECT_FALSE(again->grabFrame().isNull());
    again->window()->close();
    delete again;
    oglState() = NsThreeDState{};
}

TEST(TracerScene, TheSpinKeyTurnsTheSceneByTimerUntilTheStopKey)
{
    SceneView view;
    ASSERT_TRUE(view.ready());
    QvNeuronOpenGLWindowController* c = view.c;
    const QImage still = c->grabFrame();
    auto key = [&](int qtKey, const QString& text) {
        view.key(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        view.key(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
    };
    // F11 starts the spin on a 20 ms timer; each tick turns the scene to the left.
    key(Qt::Key_F11, QString());
    EXPECT_EQ(oglState().spinning, 1);
    EXPECT_TRUE(c->timerRunning());
    const float before = view.record.camera.rotation[0];
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.record.camera.rotation[0] < before - 1e-4f; }, 5000));
    EXPECT_LT(view.record.camera.rotation[8], 0.0f); // turned about the vertical axis
    // Again: twice as fast. F12 stops it.
    key(Qt::Key_F11, QString());
    EXPECT_EQ(oglState().spinSpeed, 2);
    key(Qt::Key_F12, QString());
    EXPECT_EQ(oglState().spinning, 0);
    EXPECT_EQ(oglState().spinSpeed, 1);
    EXPECT_FALSE(c->timerRunning());
    EXPECT_NE(c->grabFrame(), still);
}

// Regression: the viewer took a typed character's code for a virtual key, so that "z" (122, as
// F11) started the spin and "{" (123, as F12) stopped it.
TEST(TracerScene, TypedCharactersAreNotTheSpinKeys)
{
    SceneView view;
    ASSERT_TRUE(view.ready());
    view.key(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    view.key(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_EQ(oglState().spinning, 0);
    EXPECT_FALSE(view.c->timerRunning());
    view.key(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    EXPECT_EQ(oglState().spinning, 1);
    view.key(QEvent::KeyPress, Qt::Key_BraceLeft, Qt::NoModifier, QStringLiteral("{"));
    EXPECT_EQ(oglState().spinning, 1);
    view.key(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    EXPECT_EQ(oglState().spinning, 0);
}

TEST(TracerScene, AnOptionDragDrawsItsBandAndReleasingOptionAbandonsIt)
{
    SceneView view;
    ASSERT_TRUE(view.ready());
    QvNeuronOpenGLWindowController* c = view.c;
    oglWindowProc(&view.record, 1027, 0, 3);
    QWidget* v = c->oglview();
    auto key = [&](QEvent::Type type) {
        view.key(type, Qt::Key_Alt, type == QEvent::KeyPress ? Qt::AltModifier : Qt::NoModifier);
    };
    key(QEvent::KeyPress);
    EXPECT_EQ(displayState().optionDown, 1);
    QTest::mousePress(v, Qt::LeftButton, Qt::AltModifier, QPoint(100, 100));
    EXPECT_EQ(oglState().threeDBand, 1);
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 160), v->mapToGlobal(QPointF(200, 160)), Qt::NoButton,
                     Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(v, &move);
    // The band is painted over the frame: white dashes along its top edge.
    const QImage banded = c->grabFrame();
    int white = 0;
    for (int x = 102; x < 198; ++x)
        white += qGray(banded.pixel(x, 100)) > 200 ? 1 : 0;
    EXPECT_GT(white, 30) << view.record.releasePoint[0] << "," << view.record.releasePoint[1] << " pressed "
                         << view.record.pressed << " mouse " << view.record.mouse[0] << "," << view.record.mouse[1];
    QTest::mouseRelease(v, Qt::LeftButton, Qt::AltModifier, QPoint(200, 160));
    EXPECT_EQ(oglState().threeDBand, 0);
    EXPECT_EQ(view.record.band.startX, 100);
    EXPECT_EQ(view.record.band.endY, 160);
    // Released Option during a second band: abandoned, and the next click only clears that.
    QTest::mousePress(v, Qt::LeftButton, Qt::AltModifier, QPoint(50, 50));
    EXPECT_EQ(oglState().threeDBand, 1);
    key(QEvent::KeyRelease);
    EXPECT_EQ(displayState().optionDown, 0);
    EXPECT_EQ(oglState().threeDBand, 0);
    EXPECT_EQ(displayState().bandCancelled, 1);
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, QPoint(90, 90));
    EXPECT_EQ(displayState().bandCancelled, 0);
}

// The fault: the spine gesture's red line was drawn whenever a point tool's button was held, so
// an Option band dragged after a spine gesture, in the spine, measure or neurite tool, showed the
// old gesture's line again across the scene.
TEST(TracerScene, AnOptionBandShowsNoEarlierSpineGesturesLine)
{
    SceneView view;
    ASSERT_TRUE(view.ready());
    QvNeuronOpenGLWindowController* c = view.c;
    QWidget* v = c->oglview();
    // Red pixels along the row of the gesture (the band is dragged well above it).
    const auto redOnTheGesturesRow = [c] {
        const QImage f = c->grabFrame();
        int n = 0;
        for (int y = 296; y <= 304; ++y)
            for (int x = 0; x < f.width(); ++x) {
                const QRgb p = f.pixel(x, y);
                n += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80 ? 1 : 0;
            }
        return n;
    };
    const auto drag = [v](QPoint to, Qt::KeyboardModifiers mods) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), v->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         mods);
        QApplication::sendEvent(v, &move);
    };
    EXPECT_EQ(redOnTheGesturesRow(), 0);
    // A spine gesture across the dark background: its line shows while the button is held.
    oglWindowProc(&view.record, 1027, 0, 4);
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, QPoint(40, 300));
    drag(QPoint(360, 300), Qt::NoModifier);
    EXPECT_GT(redOnTheGesturesRow(), 100);
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, QPoint(360, 300));
    EXPECT_EQ(redOnTheGesturesRow(), 0);

    for (const int32_t tool : {4, 3, 5}) {
        oglWindowProc(&view.record, 1027, 0, tool);
        view.key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        QTest::mousePress(v, Qt::LeftButton, Qt::AltModifier, QPoint(100, 60));
        drag(QPoint(200, 120), Qt::AltModifier);
        ASSERT_EQ(oglState().threeDBand, 1) << tool;
        EXPECT_EQ(redOnTheGesturesRow(), 0) << "tool " << tool;
        QTest::mouseRelease(v, Qt::LeftButton, Qt::AltModifier, QPoint(200, 120));
        view.key(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    }
}

TEST(TracerScene, TheMeasureAndSpineToolsSampleTheBlockUnderThePointer)
{
    SceneView view;
    ASSERT_TRUE(view.ready());
    QvNeuronOpenGLWindowController* c = view.c;
    QWidget* v = c->oglview();
    const QPoint block = pixelOf(view.record, {33 * 0.5, 13 * 0.5, 7.0});
    ASSERT_TRUE(v->rect().contains(block));

    oglWindowProc(&view.record, 1027, 0, 3);
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, block);
    EXPECT_EQ(ns_sampler_size(workspaceSampler(view.w.ws)), 1u);
    // A click beside the block samples nothing more.
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(ns_sampler_size(workspaceSampler(view.w.ws)), 1u);

    // The spine tool: pressed on the block, released on it too: a spine at the block.
    oglWindowProc(&view.record, 1027, 0, 4);
    NsModel* model = workspaceModel(view.w.ws);
    const uint64_t before = ns_model_num_spines(model);
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, block);
    EXPECT_EQ(ns_model_num_spines(model), before + 1);
    // Pressed on the empty background: nothing.
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(5, 390));
    EXPECT_EQ(ns_model_num_spines(model), before + 1);
}

TEST(TracerScene, TheRightButtonOfTheSpineToolRunsItsLastCommandOnTheSelectedSpines)
{
    SceneView view;
    ASSERT_TRUE(view.ready());
    QvNeuronOpenGLWindowController* c = view.c;
    NsModel* model = workspaceModel(view.w.ws);
    NsSpinePos spine;
    ASSERT_EQ(ns_model_add_spine(model, &spine), 0u);
    ns_spine_set_is_selected(spine, 1);
    oglWindowProc(&view.record, 1027, 0, 4);
    displayState().lastSpineCommand = 72839; // "Delete"
    QTest::mouseClick(c->oglview(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(ns_model_num_spines(model), 0u);
    if (QMenu* menu = c->contextualMenu())
        menu->hide();
    displayState().lastSpineCommand = 0;
}

TEST(TracerScene, TheMainRecordReachesTheViewItAttached)
{
    setProgramSurfaceFormat();
    oglState() = NsThreeDState{};
    SceneWorkspace w;
    tagMainWindow main;
    main.workspace = w.ws;
    QvNeuronOpenGLWindowController* c = qvNeuronAttachThreeDView(main, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(main.threeDOpen);
    EXPECT_TRUE(main.threeDAttached);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    ASSERT_TRUE(bool(main.host.sendToThreeD));
    // The set-workspace message with none detaches the view, as closing the image does.
    main.host.sendToThreeD(1025, 0, 0);
    EXPECT_EQ(oglState().host, nullptr);
    main.host.sendToThreeD(1025, 0, intptr_t(w.ws));
    EXPECT_EQ(c->workspace(), w.ws);
    main.host.sendToThreeD(1027, 0, 3);
    EXPECT_EQ(oglState().threeDTool, 3);
    mainRedrawThreeD(main);
    c->window()->close();
    delete c;
    oglState() = NsThreeDState{};
}

namespace {

// A tracer window: its window, titled, and a controller that counts the times it took control.
struct TracerWindowStandIn {
    struct Controller : QvNeuronWindowControllerCommon {
        int controlTaken = 0;
        void acquireControl() override { ++controlTaken; }
    };
    WindowNS* window = new WindowNS(QRectF(40, 40, 200, 150));
    Controller* controller = new Controller;
    tagMainWindow main;
    TracerWindowStandIn(const QString& title, _WorkspaceResource* ws)
    {
        window->setTitle(title);
        EXPECT_TRUE(controller->initWithWindow(window, nullptr));
        main.window = guiWindowOf(window);
        main.workspace = ws;
    }
    ~TracerWindowStandIn() { delete controller; } // and its window with it
};

} // namespace

// The one 3-D view belongs to the tracer window it was attached to last: it carries that
// window's title, and that window takes control whenever the view does (made main, drawn), so
// the keys and commands typed in the view reach the window whose image it shows, not the window
// that had control before. Once that window is gone the view reaches no window.
TEST(TracerScene, TheAttachedViewIsTitledAndTakesControlAsItsTracerWindow)
{
    setProgramSurfaceFormat();
    oglState() = NsThreeDState{};
    SceneWorkspace w;
    TracerWindowStandIn first(QStringLiteral("cells.tif fr1 ch1 - QvNeuron"), w.ws);
    auto* second = new TracerWindowStandIn(QStringLiteral("cells.tif fr1 ch2 - QvNeuron"), w.ws);
    QvNeuronOpenGLWindowController* c = qvNeuronAttachThreeDView(first.main, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->window(), nullptr);
    EXPECT_EQ(c->window()->title(), QStringLiteral("cells.tif fr1 ch1 - QvNeuron"));
    int taken = first.controller->controlTaken;
    c->acquireControl();
    EXPECT_EQ(first.controller->controlTaken, taken + 1);
    EXPECT_EQ(oglState().current, &qvNeuronThreeDRecord());

    // Attached to the other channel's window, as when that window opens the viewer.
    EXPECT_EQ(qvNeuronAttachThreeDView(second->main, nullptr), c);
    EXPECT_EQ(c->window()->title(), QStringLiteral("cells.tif fr1 ch2 - QvNeuron"));
    taken = first.controller->controlTaken;
    const int takenBySecond = second->controller->controlTaken;
    c->acquireControl();
    EXPECT_EQ(second->controller->controlTaken, takenBySecond + 1);
    EXPECT_EQ(first.controller->controlTaken, taken);

    delete second;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(qvNeuronThreeDRecord().parentWindow, nullptr);
    c->acquireControl();
    EXPECT_EQ(first.controller->controlTaken, taken);
    EXPECT_EQ(oglState().current, &qvNeuronThreeDRecord());
    c->window()->close();
    delete c;
    oglState() = NsThreeDState{};
}

TEST(TracerScene, TheViewResetPlacesTheCameraForEachOrientation)
{
    SceneView view;
    ASSERT_TRUE(view.ready());
    _Interactor& cam = view.record.camera;
    // Opening reset it for XY: no rotation, at max(24, 20) um / tan(0.52).
    EXPECT_NEAR(cam.tz, 24.0 / std::tan(0.52), 1e-3);
    EXPECT_FLOAT_EQ(cam.rotation[0], 1.0f);
    struct Case {
        int orientation;
        double distance;
        int row;
    } cases[] = {{1, 20.0 / std::tan(0.52), 1}, {2, 24.0 / std::tan(0.52), 0}, {0, 24.0 / std::tan(0.52), -1}};
    for (const Case& k : cases) {
        ns_gl_camera_begin(&cam, nullptr, 0, 0);
        ns_gl_camera_motion(&cam, 77, 31); // turned away first
        ns_gl_camera_end(&cam);
        qvNeuronResetThreeDView(&view.record, view.w.ws, k.orientation);
        EXPECT_NEAR(cam.tz, k.distance, 1e-3) << k.orientation;
        EXPECT_EQ(cam.tx, 0.0f);
        EXPECT_EQ(cam.width, view.c->oglview()->width());
        if (k.row == 1) { // -90 degrees about y
            EXPECT_NEAR(cam.rotation[0], 0.0, 1e-6);
            EXPECT_NEAR(cam.rotation[8], -1.0, 1e-6);
        } else if (k.row == 0) { // -90 degrees about x
            EXPECT_NEAR(cam.rotation[5], 0.0, 1e-6);
            EXPECT_NEAR(cam.rotation[6], -1.0, 1e-6);
        } else {
            EXPECT_FLOAT_EQ(cam.rotation[5], 1.0f);
        }
        EXPECT_FALSE(view.c->grabFrame().isNull());
    }
}

TEST(TracerScene, TheOctreeAndTheImageBoxAreDrawnOnlyWhileChosen)
{
    SceneView view;
    QvNeuronOpenGLWindowController* c = view.c;
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    NsModel* model = workspaceModel(view.w.ws);
    ASSERT_TRUE(addSceneNeurite(model, 1.0f));
    const NsAABBox3d box = {{0, 0, 0}, 24, 20, 12};
    ASSERT_EQ(ns_model_build_edge_octree_in_box(model, &box, 1, 3, 8, nullptr, nullptr), 0u);
    auto changed = [](const QImage& x, const QImage& y) {
        int n = 0;
        for (int j = 0; j < x.height(); ++j)
            for (int i = 0; i < x.width(); ++i)
                n += x.pixel(i, j) != y.pixel(i, j) ? 1 : 0;
        return n;
    };
    const QImage plain = c->grabFrame();
    struct Case {
        int32_t on, off;
    };
    // All octree nodes, then Off; the image's bounding box on, then off.
    for (const Case& k : {Case{40091, 40088}, Case{40063, 40063}}) {
        viewer3dCommand(k.on);
        EXPECT_GT(changed(c->grabFrame(), plain), 100) << k.on;
        viewer3dCommand(k.off);
        EXPECT_EQ(changed(c->grabFrame(), plain), 0) << k.off;
    }
}

// An octree box stands on its corner at the least x and the greatest y and z: the nodes are drawn
// where they are, inside the screen rectangle of the box the octree was built in, not a box's
// height up and its length along z.
TEST(TracerScene, TheOctreeIsDrawnInsideTheBoxItWasBuiltIn)
{
    SceneView view;
    _OpenGLWindow& record = view.record;
    QvNeuronOpenGLWindowController* c = view.c;
    ASSERT_TRUE(view.ready());
    NsModel* model = workspaceModel(view.w.ws);
    ASSERT_TRUE(addSceneNeurite(model, 1.0f));
    // x 0..24, y 0..20, z 0..12 um: the box's corner is (0, 20, 12).
    const NsAABBox3d box = {{0, 20, 12}, 24, 20, 12};
    ASSERT_EQ(ns_model_build_edge_octree_in_box(model, &box, 1, 3, 8, nullptr, nullptr), 0u);
    const QImage plain = c->grabFrame();
    viewer3dCommand(40091);
    const QImage drawn = c->grabFrame();
    viewer3dCommand(40088);
    ASSERT_EQ(drawn.size(), plain.size());
    QRect inside;
    for (int k = 0; k < 8; ++k) {
        const QPoint p = pixelOf(record, {k & 1 ? 24.0 : 0.0, k & 2 ? 20.0 : 0.0, k & 4 ? 12.0 : 0.0});
        ASSERT_GE(p.x(), 0);
        inside |= QRect(p, QSize(1, 1));
    }
    inside.adjust(-2, -2, 2, 2);
    int changed = 0, outside = 0;
    for (int j = 0; j < drawn.height(); ++j)
        for (int i = 0; i < drawn.width(); ++i)
            if (drawn.pixel(i, j) != plain.pixel(i, j)) {
                ++changed;
                outside += inside.contains(i, j) ? 0 : 1;
            }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(outside, 0) << "of " << changed << " changed pixels; the box spans " << inside.left() << ","
                          << inside.top() << " to " << inside.right() << "," << inside.bottom();
}

// While the ROI tool drags a face, that face is drawn filled in white (the library's palette
// colour 1), not only its handle: the z-minimum face, which faces the eye, covers the ROI's
// rectangle on the screen.
TEST(TracerScene, TheDraggedRoiFaceIsFilled)
{
    SceneView view;
    _OpenGLWindow& record = view.record;
    QvNeuronOpenGLWindowController* c = view.c;
    ASSERT_TRUE(view.ready());
    oglWindowProc(&record, 1027, 0, 6);
    (void)c->grabFrame();
    // The face's corners (0, 0, 0) and (24, 20, 0) um through this frame's matrices, a tenth in
    // from each side so that the box's own edges are left out.
    const QPoint a = pixelOf(record, {0.0, 0.0, 0.0});
    const QPoint b = pixelOf(record, {24.0, 20.0, 0.0});
    QRect face = QRect(a, b).normalized();
    face.adjust(face.width() / 10, face.height() / 10, -face.width() / 10, -face.height() / 10);
    ASSERT_GT(face.width(), 40);
    ASSERT_GT(face.height(), 40);
    auto whiteShare = [&face](const QImage& frame) {
        int white = 0, all = 0;
        for (int y = face.top(); y <= face.bottom(); ++y)
            for (int x = face.left(); x <= face.right(); ++x) {
                const QRgb p = frame.pixel(x, y);
                white += qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240 ? 1 : 0;
                ++all;
            }
        return double(white) / double(all);
    };
    EXPECT_LT(whiteShare(c->grabFrame()), 0.2);
    workspaceSetThreeDFlag(view.w.ws, OGL_ROI_Z_MIN);
    EXPECT_GT(whiteShare(c->grabFrame()), 0.9);
    workspaceSetThreeDFlag(view.w.ws, 0);
    EXPECT_LT(whiteShare(c->grabFrame()), 0.2);
    oglWindowProc(&record, 1027, 0, 1);
}

// A ROI handle fills the box that picks it: from the face a stem, then a cone reaching 3.25
// units out, and nothing farther. Read along the x-maximum handle's axis, which runs across the
// line of sight, in the ROI mode against the same frame without the handles.
TEST(TracerScene, TheRoiHandlesAreDrawnWhereTheyArePicked)
{
    SceneView view;
    _OpenGLWindow& record = view.record;
    QvNeuronOpenGLWindowController* c = view.c;
    ASSERT_TRUE(view.ready());
    const QImage without = c->grabFrame();
    oglWindowProc(&record, 1027, 0, 6);
    const QImage with = c->grabFrame();
    oglWindowProc(&record, 1027, 0, 1);
    ASSERT_EQ(with.size(), without.size());
    _RoiHandles h;
    oglRoiHandlesBuild(&h, OGL_ROI_ALL, workspaceRoi(view.w.ws), workspaceVolume(view.w.ws),
                       workspaceVoxelInfo(view.w.ws), 0);
    const NsPoint3d face = h.axes[5][0];
    const double u = h.unit;
    // The handle's grey (0.75) where it is drawn; the frame unchanged beyond it.
    auto grey = [](QRgb p) { return std::abs(qRed(p) - 191) <= 8 && qGreen(p) == qRed(p) && qBlue(p) == qRed(p); };
    const struct {
        double units;
        bool handle;
    } along[] = {{0.3, true}, {1.0, true}, {2.0, true}, {4.5, false}, {6.0, false}, {7.5, false}};
    for (const auto& a : along) {
        const QPoint p = pixelOf(record, {face.x + a.units * u, face.y, face.z});
        ASSERT_TRUE(with.rect().contains(p)) << a.units;
        if (a.handle)
            EXPECT_TRUE(grey(with.pixel(p))) << a.units << " units out: " << std::hex << with.pixel(p);
        else
            EXPECT_EQ(with.pixel(p), without.pixel(p)) << a.units << " units out";
    }
    // The pixels one unit apart along the axis are several, so the points above are apart.
    EXPECT_GT((pixelOf(record, {face.x + u, face.y, face.z}) - pixelOf(record, face)).manhattanLength(), 2);
}

TEST(TracerScene, WithoutAWorkspaceOnlyTheClearingIsDrawn)
{
    ViewerConfigFile config;
    setProgramSurfaceFormat();
    oglState() = NsThreeDState{};
    _OpenGLWindow record;
    QvNeuronOpenGLWindowController* c = openViewWithoutWorkspace(&record, 200, 0.0f, 0.0f, 1.0f);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    viewer3dCommand(40062);   // axes on: still nothing but the clear colour
    viewer3dCommand(40376);
    const QImage frame = c->grabFrame();
    for (int y = 0; y < frame.height(); y += 7)
        for (int x = 0; x < frame.width(); x += 7)
            ASSERT_EQ(frame.pixel(x, y), qRgb(0, 0, 255)) << x << "," << y;
    c->window()->close();
    delete c;
    oglState() = NsThreeDState{};
}

namespace {

// The colours a render state, as its owner filled it for its last drawing, gives the spheres of
// the spines: the state copied, its callbacks replaced by recording ones, the passes run again.
std::set<uint32_t> spineSphereColours(const NsRenderState& filled)
{
    NsRenderState copy = filled;
    renderrec::install(&copy);
    renderrec::calls().clear();
    ns_model_render(&copy);
    std::set<uint32_t> colours;
    for (const renderrec::Call& c : renderrec::draws("spheres"))
        colours.insert(c.color);
    renderrec::calls().clear();
    return colours;
}

} // namespace

// The 3-D view drew without the current classifier, so spines "By Type" took the workspace's
// five type colours there (a class beyond them the default colour) and the classifier's class
// colours in the slice views: one spine, two colours.
TEST(TracerScene, TheThreeDViewColouredSpinesWithoutTheCurrentClassifier)
{
    SceneView view;
    ASSERT_TRUE(view.ready());
    // The display options and the current classifier are the program's: given back at the end.
    struct Restore {
        NsRenderOptions options = *ns_render_options();
        NsSpinesClassifier* current = ns_spines_classifier_current();
        NsSpinesClassifier* made = nullptr;
        ~Restore()
        {
            ns_spines_classifier_set_current(current);
            ns_spines_classifier_delete(&made);
            *ns_render_options() = options;
        }
    } restore;
    ns_render_options()->spine_shape = NS_RENDER_ID_SPINE_SOLID_ELLIPSE;
    ns_render_options()->spine_color_scheme = NS_RENDER_ID_SPINE_COLOR_TYPE;
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_new(&restore.made, "seven")));
    NsSpinesClassifier* classifier = restore.made;
    const char* names[] = {"stubby", "thin", "mushroom", "branched", "filopodium", "cup", "double"};
    for (int32_t k = 0; k < 7; ++k)
        ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(classifier, names[k], k + 1)));
    NsSpinePos spine;
    ASSERT_EQ(ns_model_add_spine(workspaceModel(view.w.ws), &spine), 0u);
    ns_spine_set_position(spine, 10.0f, 10.0f, 6.0f);
    (*spine)->type = 6;   // "cup": beyond the workspace's five type colours

    for (NsSpinesClassifier* current : {classifier, static_cast<NsSpinesClassifier*>(nullptr)}) {
        SCOPED_TRACE(current ? "with a classifier" : "without one");
        ns_spines_classifier_set_current(current);
        ASSERT_FALSE(view.c->grabFrame().isNull());
        const NsRenderState* threeD = qvNeuronGLRenderState();
        EXPECT_EQ(threeD->classifier, current);
        const std::set<uint32_t> inThreeD = spineSphereColours(*threeD);

        QvNeuronSliceView slice;
        slice.workspace = view.w.ws;
        slice.client = QRect(0, 0, 48, 40);
        QImage image(slice.client.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        displayWindowRenderModel(&slice, &painter);
        painter.end();
        const NsRenderState* twoD = qvNeuronSliceRenderState();
        EXPECT_EQ(twoD->classifier, current);
        const std::set<uint32_t> inTwoD = spineSphereColours(*twoD);

        ASSERT_EQ(inThreeD.size(), 1u);
        ASSERT_EQ(inTwoD.size(), 1u);
        EXPECT_EQ(*inThreeD.begin(), *inTwoD.begin()) << std::hex << *inThreeD.begin() << " " << *inTwoD.begin();
    }
}
