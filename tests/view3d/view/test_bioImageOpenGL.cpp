// The OpenGL 3-D view on a real display: opening on a small z-stack draws the planes, a drag
// turns the view, the record carries the camera, closing keeps the frame.

#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/StackSurfaceImages.h"
#include "view3d/StackSurfaceMesh.h"
#include "sequence/core/SeqImageCommentMarks.h"
#include "ephys/data/EventMarkOps.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/view3d/view/stackFixture.h"
#include "tests/view3d/view/slideEvents.h"
#include "platform/dispatch/qvDispatch.h"
#include "view3d/view/DragMovieRecorder.h"
#include "core/fileT.h"
#include "platform/movie/MovieReader.h"
#include "tests/support/alertRecorder.h"
#include "tests/support/ffprobePeer.h"
#include "tests/support/pythonPeer.h"

#include "platform/gui/glSurfaceFormat.h"
#include "core/appleScript.h"
#include "core/qvStatus.h"
#include "view3d/view/View3dSettingsDialog.h"
#include "image/core/ColorLut.h"
#include "ui/SlideTextEditNS.h"

#include <QAbstractButton>
#include <algorithm>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableWidget>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QTimer>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace view3d;

TEST(BioImageOpenGL, OpensOnAZStackAndDrawsItsPlanes)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    // As the settings dialog does: the default record first, then the window.
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.firstPlane = 0, gl.lastPlane = 4;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_NE(gl.window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    EXPECT_TRUE(gl.viewFlags & BioImage3D::kOpen);
    EXPECT_EQ(gl.stack.planes.size(), 5u);
    EXPECT_EQ(gl.window()->windowTitle(), QStringLiteral("3D:") + img.dataIDString());

    const QImage frame = gl.makeImage();
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(gl.viewFlags & BioImage3D::kDrawn);
    const int lit = view3dtest::litPixels(frame);
    EXPECT_GT(lit, 100);
    EXPECT_LT(lit, frame.width() * frame.height() / 2);   // the dark border stays dark

    // A drag to the right turns the stack about y; the picture changes.
    const double before = gl.camera.rotationY;
    BioImage3Dview* view = gl.openglView();
    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, c);
    QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(40, 0)), view->mapToGlobal(QPointF(c + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, c + QPoint(40, 0));
    EXPECT_DOUBLE_EQ(gl.camera.rotationY, before + 20);
    const QImage turned = gl.makeImage();
    EXPECT_NE(turned, frame);
    EXPECT_GT(view3dtest::litPixels(turned), 100);

    // Closing keeps the frame and clears the flags; the record then carries it.
    gl.closeView();
    EXPECT_FALSE(gl.window()->isVisible());
    EXPECT_EQ(gl.viewFlags, 0u);
    Record r{};
    gl.fillRecord(r.data());
    EXPECT_EQ(readI16(r.data(), 58, false) - readI16(r.data(), 54, false), int(gl.savedFrame.s.x));

    // Reopening uses the same window.
    QWidget* w = gl.window();
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    EXPECT_EQ(gl.window(), w);
    EXPECT_TRUE(w->isVisible());
}

// The camera's micrometres follow the image's pixel size at every scene: a scale set while the
// view is open moves the eye (a distance in micrometres) to its place in the new scale at once.
TEST(BioImageOpenGL, APixelSizeSetWhileOpenRescalesTheCamera)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.firstPlane = 0, gl.lastPlane = 4;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    // Uncalibrated: a micrometre a pixel, the 32 pixels spanning 0.8 units.
    const QImage near = gl.makeImage();
    EXPECT_DOUBLE_EQ(gl.micronsPerUnit, 32 / 0.8);
    img.pixelSizeUm = 0.25;
    const QImage far = gl.makeImage();
    EXPECT_DOUBLE_EQ(gl.micronsPerUnit, 0.25 * 32 / 0.8);
    // The same eye in micrometres now stands four times as many units away: a smaller stack.
    EXPECT_LT(view3dtest::litPixels(far), view3dtest::litPixels(near));
    EXPECT_GT(view3dtest::litPixels(far), 0);
}

TEST(BioImageOpenGL, AppliedRecordSetsCameraAndBackgroundBeforeOpening)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL source(&img);
    source.camera.rotationY = 40;
    source.camera.eye[2] = 90;
    source.backgroundColor[0] = 65535;   // red background
    source.firstPlane = 1, source.lastPlane = 3;
    Record r = factoryDefaultRecord();
    source.fillRecord(r.data());

    BioImageOpenGL gl(&img);
    ASSERT_EQ(gl.applyRecord(r.data(), true), 0);
    EXPECT_EQ(gl.camera.rotationY, 40);
    EXPECT_EQ(gl.camera.eye[2], 90.0f);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    EXPECT_EQ(gl.stack.planes.size(), 3u);
    const QImage frame = gl.makeImage();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(qRed(frame.pixel(0, 0)), 255);
    EXPECT_EQ(qGreen(frame.pixel(0, 0)), 0);

    // A record in the other byte order gives the same camera.
    Record swapped = r;
    swapRecordFields(swapped.data());
    BioImageOpenGL other(&img);
    other.applyRecord(swapped.data(), false);
    EXPECT_EQ(other.camera.rotationY, 40);
    EXPECT_EQ(other.camera.eye[2], 90.0f);
    gl.closeView();
}

TEST(BioImageOpenGL, ImageWithoutDataOpensNoWindow)
{
    SeqImageOffline empty;
    BioImageOpenGL gl(&empty);
    EXPECT_EQ(gl.openWindow(nullptr), 256);
    EXPECT_EQ(gl.window(), nullptr);
    EXPECT_EQ(gl.viewFlags, 0u);
    BioImageOpenGL none(nullptr);
    EXPECT_EQ(none.openWindow(nullptr), 256);
}

namespace {

// The view with the default record on the five planes of the small stack, its window shown.
void openOnAllPlanes(BioImageOpenGL& gl)
{
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.firstPlane = 0, gl.lastPlane = 4;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
}

} // namespace

// The surface analysis through the 3-D view: the bright column of the stack is one particle,
// its fitted plane lies halfway up the stack and is drawn over it.
TEST(BioImageOpenGL, SurfaceAnalysisFitsAndDrawsThePlane)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    const QImage plain = gl.makeImage();

    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceViewState state;
    state.thresholds = {1000};
    state.fitPlaneOn = true;
    QStringList log;
    state.log = [&](const QString& t, bool) { log << t; };
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    const view3d::StackSurfaceChannelResult& r = gl.surfaceResults[0];
    EXPECT_EQ(r.surface->status, 0);
    ASSERT_EQ(r.particles.size(), 1u);
    EXPECT_EQ(r.particles[0].voxels, 16 * 16 * 5);
    ASSERT_TRUE(r.planeDrawn);
    // Plane indices 0 … 4 average 2, of 5 planes on the normalised axis; flat in x and y.
    EXPECT_NEAR(r.surface->fit[0], 0.4, 1e-9);
    EXPECT_NEAR(r.surface->fit[1], 0.0, 1e-9);
    EXPECT_NEAR(r.surface->fit[2], 0.0, 1e-9);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains("Fit to a plane (z = a + bx + cy), a = 0.4, b = 0, c = 0"));
    EXPECT_NE(gl.makeImage(), plain);
    gl.closeView();
}

// The sequence's plane overlay drawn after the stack: the view's maps place the region's edges at
// the stack's edges and the display range over the stack's depth, and the picture shows the plane.
TEST(BioImageOpenGL, PlaneOverlayIsDrawnThroughTheViewsMaps)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    const QImage plain = gl.makeImage();

    const int64_t bx = std::max(1, img.binning.x), by = std::max(1, img.binning.y);
    const view3d::SceneGeometry& g = gl.stack.geometry;
    EXPECT_DOUBLE_EQ(gl.overlayXMap()(int64_t(gl.region.o.x) * bx), g.x.origin);
    EXPECT_DOUBLE_EQ(gl.overlayXMap()(int64_t(gl.region.o.x + gl.region.s.x) * bx), g.x.origin + g.x.extent);
    EXPECT_DOUBLE_EQ(gl.overlayYMap()(int64_t(gl.region.o.y + gl.region.s.y) * by), g.y.origin + g.y.extent);
    const double lo = img.channelDisplayMin(0), hi = img.channelDisplayMax(0);
    EXPECT_DOUBLE_EQ(gl.overlayZMap()(lo), gl.stack.planes.front().depth);
    EXPECT_DOUBLE_EQ(gl.overlayZMap()(hi), gl.stack.planes.back().depth);

    // A flat plane halfway up the displayed range over the whole frame changes the picture.
    img.planeOverlay.show = true;
    img.planeOverlay.a = (lo + hi) / 2;
    img.planeOverlay.region = rectT<int>(0, 0, gl.region.s.x, gl.region.s.y);
    const QImage withPlane = gl.makeImage();
    EXPECT_NE(withPlane, plain);
    img.planeOverlay.show = false;
    EXPECT_EQ(gl.makeImage(), plain);
    gl.closeView();
}

// ---- drag recording ---------------------------------------------------------------------------

namespace {

void dragTo(QWidget* view, QPoint p, Qt::KeyboardModifiers mods)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(view, &move);
}

// A 3-D window open on the small stack with the default record, and the movies it opens.
struct RecordingWindow {
    SeqImageOffline img;
    std::unique_ptr<BioImageOpenGL> gl;
    QTemporaryDir dir;
    std::vector<std::string> opened;
    std::vector<PasteboardItemNS> items;   // the item each movie window was opened with
    RecordingWindow()
    {
        view3dtest::makeStack(img, 8, 24);
        gl = std::make_unique<BioImageOpenGL>(&img);
        Record def = sharedDefaultRecord();
        EXPECT_EQ(gl->applyRecord(def.data(), true), 0);
        EXPECT_EQ(gl->openWindow(nullptr), 0);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(gl->window()));
        movieWindowOpener() = [this](const std::string& path, const PasteboardItemNS& item) {
            opened.push_back(path);
            items.push_back(item);
        };
    }
    ~RecordingWindow() { movieWindowOpener() = nullptr; }
};

} // namespace

TEST(BioImageOpenGL, ControlDragRecordsEveryThirtyMillisecondsAndOpensTheMovie)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");   // the test command's peers; ffprobe comes with ffmpeg
    RecordingWindow rw;
    BioImageOpenGL& gl = *rw.gl;
    SeqImageOffline& img = rw.img;
    std::vector<std::string>& opened = rw.opened;
    // An image read from a file has an item to carry.
    const QString stackFile = rw.dir.filePath("stack.tif");
    {
        QFile f(stackFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("stack");
    }
    img.file = fileT(QUrl::fromLocalFile(stackFile));
    BioImage3Dview* view = gl.openglView();
    view->recorder.folder = rw.dir.path();
    double now = 1000;
    view->recorder.clockMs = [&now] { return now; };

    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::MetaModifier, c);
    ASSERT_TRUE(view->isRecording());
    auto* win = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->recordingIndicator()->isVisible());
    EXPECT_EQ(win->recordingIndicator()->text(), "recording");
    // Steps 10 ms apart: a frame is taken at 0, 30, 60 and 90 ms of the drag.
    QImage lastShown;
    for (int k = 0; k < 10; ++k) {
        dragTo(view, c + QPoint(4 * (k + 1), 0), Qt::MetaModifier);
        if (k == 9)
            lastShown = view->grabFramebuffer();
        now += 10;
    }
    QTest::mouseRelease(view, Qt::LeftButton, Qt::MetaModifier, c + QPoint(40, 0));
    EXPECT_FALSE(view->isRecording());
    EXPECT_FALSE(win->recordingIndicator()->isVisible());
    ASSERT_TRUE(qvRunMainQueueUntil([&opened] { return !opened.empty(); }, dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    movieWindowOpener() = nullptr;
    ASSERT_EQ(opened.size(), 1u);
    const QString path = QString::fromStdString(opened[0]);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(img.dataIDString() + "_")) << path.toStdString();
    EXPECT_TRUE(path.endsWith(".mov"));
    // The movie window used to be opened with no item, so dragging or copying it carried
    // nothing: it carries the 3-D window's item (the image's record and the view's).
    ASSERT_EQ(rw.items.size(), 1u);
    EXPECT_FALSE(rw.items[0].isEmpty());
    EXPECT_EQ(rw.items[0], gl.pasteboardData());

    const ffpeer::ProbedMovie probe = ffpeer::probe(path);
    ASSERT_TRUE(probe.ok);
    const ffpeer::ProbedStream* v = probe.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->timeBase, "1/1000");
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 30, 60, 90}));
    // Stored at the view's own size, odd widths included.
    EXPECT_EQ(v->width, lastShown.width());

    // The last frame is the view as it stood at 90 ms (the last step's picture).
    MovieReader reader;
    ASSERT_EQ(reader.open(path.toStdString()), 0);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_EQ(reader.frameAt(0.095, rgba, w, h), 0);
    const QImage shown = lastShown.convertToFormat(QImage::Format_RGB32);
    double diff = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            const uint8_t* q = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            diff += std::abs(qGray(p) - qGray(q[0], q[1], q[2]));
        }
    EXPECT_LT(diff / (shown.width() * shown.height()), 3.0);
}

TEST(BioImageOpenGL, AFailedRecordingIsReportedAndOpensNothing)
{
    RecordingWindow rw;
    BioImage3Dview* view = rw.gl->openglView();
    view->recorder.folder = rw.dir.filePath("no/such/folder");
    std::vector<std::string>& opened = rw.opened;
    AlertRecorder alerts;
    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::MetaModifier, c);
    dragTo(view, c + QPoint(10, 0), Qt::MetaModifier);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::MetaModifier, c + QPoint(10, 0));
    ASSERT_TRUE(qvRunMainQueueUntil([&alerts] { return !alerts.texts.isEmpty(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    movieWindowOpener() = nullptr;
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(alerts.texts[0].contains("could not be written")) << alerts.texts[0].toStdString();

    // A plain click without Control records nothing.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, c);
    EXPECT_FALSE(view->isRecording());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, c);
}

TEST(BioImageOpenGL, TheProgramsSurfaceFormatGivesACompatibilityContextWithDepth)
{
    const QSurfaceFormat before = QSurfaceFormat::defaultFormat();
    setProgramSurfaceFormat();
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    ASSERT_FALSE(gl.makeImage().isNull());
    QOpenGLContext* ctx = gl.openglView()->context();
    ASSERT_NE(ctx, nullptr);
    const QSurfaceFormat f = ctx->format();
    EXPECT_GE(f.depthBufferSize(), 24);
    // The fixed-function calls of the scene need a context without the core profile's cuts.
    EXPECT_NE(f.profile(), QSurfaceFormat::CoreProfile);
    EXPECT_GE(f.majorVersion() * 10 + f.minorVersion(), 21);
    QSurfaceFormat::setDefaultFormat(before);
}

// The planes are drawn in channel 0's colour table (they used to be grey whatever it was).
TEST(BioImageOpenGL, PlanesAreDrawnThroughTheChannelsColourTable)
{
    setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    img.dispLut[0].lutID = 8005;   // the green table
    ASSERT_NE(ColorLut::lutOfIndex(8005, &img), nullptr) << "the built-in tables were read before the folder was set";
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    const QImage frame = gl.makeImage();
    int lit = 0, green = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = frame.pixel(x, y);
            if (qGray(p) > 20 || qGreen(p) > 40) {
                ++lit;
                green += qRed(p) * 2 < qGreen(p) && qBlue(p) * 2 < qGreen(p);
            }
        }
    EXPECT_GT(lit, 100);
    EXPECT_GT(green, lit * 9 / 10) << green << " of " << lit;
    frame.save(QString(QV_BINARY_DIR) + "/view3dGreenPlanes.png");
    gl.closeView();
}

namespace {

// Types a value into a panel field and ends the editing, as Return does.
void typeIntoParam(BioImage3DWindow* w, int tag, const QString& text)
{
    QLineEdit* f = w->paramField(tag);
    ASSERT_NE(f, nullptr) << tag;
    f->setText(text);
    emit f->editingFinished();
}

} // namespace

// The parameter panel: its fields show the camera, typing into them moves it, a drag step
// refreshes them, and the thresholds belong to the z reconstruction.
TEST(BioImageOpenGL, ParameterPanelShowsAndSetsTheCamera)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    auto* w = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_NE(w, nullptr);
    // The default record's eye (100, 100, 100) and rotations.
    EXPECT_EQ(w->paramField(5)->text(), QString("100"));
    EXPECT_EQ(w->paramField(21)->text(), QString("173"));
    EXPECT_EQ(w->paramField(17)->text(), QString("0.00"));
    EXPECT_EQ(w->paramField(12)->text(), QString("0.000"));

    const QImage before = gl.makeImage();
    typeIntoParam(w, 21, "50");   // the eye keeps its direction
    EXPECT_NEAR(gl.camera.eye[0], 50 / std::sqrt(3.0), 1e-4);
    EXPECT_EQ(w->paramField(5)->text(), QString("29"));
    EXPECT_EQ(w->paramField(21)->text(), QString("50"));
    EXPECT_NE(gl.makeImage(), before);   // closer: a larger picture

    typeIntoParam(w, 13, "0.25");
    EXPECT_FLOAT_EQ(gl.camera.lookAt[1], 0.25f);
    EXPECT_EQ(w->paramField(13)->text(), QString("0.25"));
    typeIntoParam(w, 18, "190");
    EXPECT_DOUBLE_EQ(gl.camera.rotationX, 190);
    EXPECT_EQ(w->paramField(18)->text(), QString("10.00"));
    typeIntoParam(w, 7, "not a number");   // puts the value back
    EXPECT_EQ(w->paramField(7)->text(), QString("29"));

    w->paramButton(22)->click();
    EXPECT_EQ(gl.camera.lookAt[1], 0.0f);
    EXPECT_EQ(w->paramField(13)->text(), QString("0.000"));

    // A drag 20 points to the right shows the new rotation about y at once.
    BioImage3Dview* view = gl.openglView();
    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, c);
    QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(20, 0)), view->mapToGlobal(QPointF(c + QPoint(20, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(w->paramField(17)->text(), QString("10.00"));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, c + QPoint(20, 0));

    // The eye at the origin cannot be given a distance.
    typeIntoParam(w, 5, "0");
    typeIntoParam(w, 6, "0");
    typeIntoParam(w, 7, "0");
    typeIntoParam(w, 21, "40");
    EXPECT_EQ(w->paramField(21)->text(), QString("0.000"));
    EXPECT_EQ(gl.camera.eye[2], 0.0f);

    // The thresholds show only in the z reconstruction, one field per channel.
    EXPECT_FALSE(w->paramField(200)->isVisibleTo(w));
    gl.viewMode = 4;
    gl.updateParamControls();
    EXPECT_TRUE(w->paramField(200)->isVisibleTo(w));
    EXPECT_TRUE(w->paramLabel(203)->isVisibleTo(w));
    EXPECT_FALSE(w->paramField(201)->isVisibleTo(w));
    EXPECT_FALSE(w->paramField(207)->isVisibleTo(w));
    gl.closeView();
}

// The source image window was not redrawn after a surface analysis: the particles' marks it
// shows appeared only when something else repainted it.
TEST(BioImageOpenGL, RegressionASurfaceAnalysisRedrawsTheSourceImage)
{
    AlertRecorder alerts;
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    gl.viewMode = 4;
    gl.thresholds[0] = 1000;
    int redraws = 0;
    ImageWindowHooks hooks;
    hooks.redraw = [&](ImageBase* shown, const rectT<double>*) { redraws += shown == &img; };
    ImageBase::setWindowHooks(hooks);
    img.windowOpen = true;
    const statusT st = gl.runSurfaceAnalysis();
    img.windowOpen = false;
    ImageBase::setWindowHooks({});
    ASSERT_EQ(st, 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    EXPECT_EQ(gl.surfaceResults[0].particles.size(), 1u);
    EXPECT_GE(redraws, 1);
    gl.closeView();
}

// The particle selected in the browser keeps its mark through the next run: in the result image
// its voxels are 129 (bits 0 and 7), those of every other analysed particle 1. A z stack of five
// planes, 32 x 32: a 10 x 10 square (the largest particle, row 0) and a 6 x 6 square (row 1).
TEST(BioImageOpenGL, TheBrowserSelectionIsMarkedInTheResultImage)
{
    AlertRecorder alerts;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 32, 32, 1, 1, 5,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t z = 0; z < 5; ++z) {
                                        auto* px = static_cast<uint16_t*>(im->rawDataPtr(0, 0, z));
                                        for (int y = 0; y < 32; ++y)
                                            for (int x = 0; x < 32; ++x) {
                                                const bool big = x >= 2 && x < 12 && y >= 2 && y < 12;
                                                const bool small = x >= 20 && x < 26 && y >= 20 && y < 26;
                                                px[y * 32 + x] = big || small ? 4000 : 100;
                                            }
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    gl.viewMode = 4;
    gl.thresholds[0] = 1000;
    view3d::StackSurfaceAnalysisParam& param = view3d::StackSurfaceAnalysisParam::shared();
    const view3d::StackSurfaceAnalysisParam savedParam = param;
    param.backgroundMode = 0;
    param.reportTable = false;
    param.showRawStack = false;
    param.showSdStack = false;
    param.showResultStack = true;
    auto& shower = view3d::stackSurfaceImageShower();
    const auto savedShower = shower;
    std::vector<std::unique_ptr<SeqImageOnDisk>> results;
    shower = [&results](std::unique_ptr<SeqImageOnDisk> im, const QString& title, const rectT<double>&) {
        if (title.endsWith(QStringLiteral(" particle analysis (Result)")))
            results.push_back(std::move(im));
    };
    const struct {
        std::vector<int32_t> selection;
        int64_t marked, plain;   // voxels of 129 and of 1
    } cases[] = {{{}, 0, 5 * (100 + 36)}, {{1}, 5 * 36, 5 * 100}, {{0}, 5 * 100, 5 * 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.empty() ? -1 : c.selection[0]);
        results.clear();
        gl.browserSelection = c.selection;
        ASSERT_EQ(gl.runSurfaceAnalysis(), 0);
        ASSERT_EQ(gl.surfaceResults.size(), 1u);
        ASSERT_EQ(gl.surfaceResults[0].particles.size(), 2u);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results[0]->frameCount, 5);
        int64_t marked = 0, plain = 0, other = 0;
        for (int64_t t = 0; t < 5; ++t) {
            const auto* px = static_cast<const uint8_t*>(results[0]->rawDataPtr(t, 0, 0));
            ASSERT_NE(px, nullptr);
            for (int i = 0; i < 32 * 32; ++i) {
                marked += px[i] == 0x81;
                plain += px[i] == 1;
                other += px[i] != 0 && px[i] != 1 && px[i] != 0x81;
            }
        }
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(plain, c.plain);
        EXPECT_EQ(other, 0);
    }
    shower = savedShower;
    param = savedParam;
    gl.closeView();
}

// A new threshold in the panel analyses the surfaces again; the same value typed again does not.
TEST(BioImageOpenGL, PanelThresholdAnalysesTheSurfacesAgain)
{
    AlertRecorder alerts;
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    gl.viewMode = 4;
    gl.thresholds[0] = 5000;   // above the bright square: nothing found
    ASSERT_EQ(gl.runSurfaceAnalysis(), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    EXPECT_TRUE(gl.surfaceResults[0].particles.empty());
    auto* w = qobject_cast<BioImage3DWindow*>(gl.window());
    gl.updateParamControls();
    EXPECT_EQ(w->paramField(200)->text(), QString("5000"));

    const auto* firstRun = gl.surfaceResults[0].surface.get();
    ASSERT_NE(firstRun, nullptr);
    typeIntoParam(w, 200, "5000");
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    EXPECT_EQ(gl.surfaceResults[0].surface.get(), firstRun);   // not run again

    typeIntoParam(w, 200, "1000");
    EXPECT_EQ(gl.thresholds[0], 1000);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
    EXPECT_EQ(gl.surfaceResults[0].particles[0].voxels, 16 * 16 * 5);
    // The browser of channel 1 lists it.
    EXPECT_EQ(w->surfaceBrowser(0)->rowCount(), 1);
    gl.closeView();
}

// Regression: reopening the view (the settings dialog's OK with a new threshold) kept the
// particles found with the old settings, so the browsers and the image window's marks went on
// showing them. A reopening analyses again: the square (16 x 16 pixels) is above 1000 in every
// plane, above 5000 only in frame 2 of the time stack (8000) and in no slice of the z stack
// (4000).
TEST(BioImageOpenGL, RegressionAReopenedViewKeptTheParticlesOfTheOldSettings)
{
    const struct {
        bool zStack;
        int viewMode;
        int64_t voxelsAt1000, voxelsAt5000;   // 0: no particle
    } cases[] = {{true, 4, 16 * 16 * 5, 0}, {false, 3, 16 * 16 * 5, 16 * 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewMode);
        AlertRecorder alerts;
        SeqImageOffline img;
        if (c.zStack)
            view3dtest::makeStack(img, 8, 24);
        else
            view3dtest::makeTimeStack(img);
        BioImageOpenGL gl(&img);
        Record def = sharedDefaultRecord();
        ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
        gl.viewMode = uint32_t(c.viewMode);
        gl.firstPlane = 0, gl.lastPlane = c.zStack ? 4 : 0;
        gl.thresholds[0] = 1000;
        ASSERT_EQ(gl.openWindow(nullptr), 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
        ASSERT_EQ(gl.surfaceResults.size(), 1u);
        ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
        EXPECT_EQ(gl.surfaceResults[0].particles[0].voxels, c.voxelsAt1000);

        gl.thresholds[0] = 5000;
        ASSERT_EQ(gl.openWindow(nullptr), 0);
        ASSERT_EQ(gl.surfaceResults.size(), 1u) << "analysed again on reopening";
        if (c.voxelsAt5000 == 0) {
            EXPECT_TRUE(gl.surfaceResults[0].particles.empty());
        } else {
            ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
            EXPECT_EQ(gl.surfaceResults[0].particles[0].voxels, c.voxelsAt5000);
        }
        auto* w = qobject_cast<BioImage3DWindow*>(gl.window());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->surfaceBrowser(0)->rowCount(), c.voxelsAt5000 == 0 ? 0 : 1);
        gl.closeView();
    }
}

// Regression: the time stack of an image of one slice was not analysed when it opened (only
// views that show the surfaces alone were), so its particles waited for Analysis › Surface
// Analysis... although the analysis settings had just been confirmed. The square (pixels 8 … 23, above 1000 in all five
// frames) is one particle of 16 x 16 x 5 voxels.
TEST(BioImageOpenGL, RegressionATimeStackOfOneSliceWasNotAnalysedOnOpening)
{
    AlertRecorder alerts;
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 3;
    gl.firstPlane = gl.lastPlane = 0;
    gl.thresholds[0] = 1000;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    ASSERT_TRUE(view3d::showsRenderedOverlay(gl, img.zCount)) << "the frame is shown under the particles";
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
    EXPECT_EQ(gl.surfaceResults[0].particles[0].voxels, 16 * 16 * 5);
    gl.closeView();
}

// A threshold field slides in steps of a tenth of its value's decade (100 from 5000 or 3000). A
// wheel step acts at once; a drag acts only when the button comes up,
// for each action analyses the surfaces again: 4 points above the field (2 steps, 3200) leaves the
// threshold and its particle, 31 points (11 steps, 4100, above the bright square) finds none.
TEST(BioImageOpenGL, ThresholdFieldsSlideAndActWhenTheSlideEnds)
{
    AlertRecorder alerts;
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    gl.viewMode = 4;
    gl.thresholds[0] = 5000;
    ASSERT_EQ(gl.runSurfaceAnalysis(), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    EXPECT_TRUE(gl.surfaceResults[0].particles.empty());
    auto* w = qobject_cast<BioImage3DWindow*>(gl.window());
    gl.updateParamControls();
    QLineEdit* field = w->paramField(200);
    ASSERT_NE(qobject_cast<SlideTextEditNS*>(field), nullptr);

    view3dtest::turnWheelOver(field, -20);   // 5000 - 20 x 100
    EXPECT_EQ(gl.thresholds[0], 3000);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
    EXPECT_EQ(field->text(), QString("3000"));

    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const QPoint centre = field->mapToGlobal(field->rect().center());
    const int top = field->mapToGlobal(QPoint(0, 0)).y();
    const auto* analysed = gl.surfaceResults[0].surface.get();
    int stage = 0, ticks = 0;
    bool keptMidway = false;
    QString shownMidway;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        ++ticks;
        if (stage == 0) {
            view3dtest::postFieldMouse(field, QEvent::MouseMove, QPoint(centre.x(), top - 4));
            stage = 1;
        } else if (stage == 1 && (field->text() != QString("3000") || ticks > 200)) {
            shownMidway = field->text();
            keptMidway = gl.thresholds[0] == 3000 && !gl.surfaceResults.empty() &&
                         gl.surfaceResults[0].surface.get() == analysed;
            view3dtest::postFieldMouse(field, QEvent::MouseMove, QPoint(centre.x(), top - 31));
            stage = 2;
        } else if (stage == 2 && (field->text() != shownMidway || ticks > 400)) {
            // Each event in a tick of its own: the slide reads the mouse once per wake-up.
            view3dtest::postFieldMouse(field, QEvent::MouseButtonRelease, QPoint(centre.x(), top - 31));
            stage = 3;
            steps.stop();
        }
    });
    steps.start(5);
    QTest::mousePress(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
    steps.stop();
    ASSERT_EQ(stage, 3);
    EXPECT_EQ(shownMidway, QString("3200"));
    EXPECT_TRUE(keptMidway) << "a threshold acts once, when the slide ends";
    EXPECT_EQ(gl.thresholds[0], 4100);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    EXPECT_TRUE(gl.surfaceResults[0].particles.empty());
    EXPECT_EQ(field->text(), QString("4100"));
    gl.closeView();
}

namespace {

// Pixels near a colour.
int pixelsNear(const QImage& im, QRgb c)
{
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const QRgb p = im.pixel(x, y);
            if (std::abs(qRed(p) - qRed(c)) < 24 && std::abs(qGreen(p) - qGreen(c)) < 24 &&
                std::abs(qBlue(p) - qBlue(c)) < 24)
                ++n;
        }
    return n;
}

// 2-D data: one 32 x 32 8-bit plane, the square 10 … 21 at 250 on 0, shown over 0 … 255.
void makeSquareTwoDData(SeqImageOffline& img)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 32, 32, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 10; y < 22; ++y)
                                        for (int x = 10; x < 22; ++x)
                                            p[y * 32 + x] = 250;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;
}

// Opens `gl` on the default record as a height surface at `heightScale`, its window shown and its
// one height map made.
void openHeightSurface(BioImageOpenGL& gl, float heightScale)
{
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 0;
    gl.heightScale = heightScale;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    ASSERT_EQ(gl.heights.size(), 1u);
}

} // namespace

// 2-D data as a height surface: the bright square rises by the height scale, and the outline
// draws its grid in the surface colour.
TEST(BioImageOpenGL, TwoDimensionalDataIsAHeightSurface)
{
    SeqImageOffline img;
    makeSquareTwoDData(img);
    BioImageOpenGL gl(&img);
    ASSERT_NO_FATAL_FAILURE(openHeightSurface(gl, 0.1f));
    const QImage flat = gl.makeImage();
    EXPECT_GT(view3dtest::litPixels(flat), 100);

    gl.heightScale = 3;   // the square stands up three quarters of a unit
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    const QImage raised = gl.makeImage();
    EXPECT_NE(raised, flat);
    EXPECT_GT(view3dtest::litPixels(raised), view3dtest::litPixels(flat));

    gl.wireframe = true;
    gl.surfaceColor[0] = 0, gl.surfaceColor[1] = 0xC000, gl.surfaceColor[2] = 0xC000;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    const QImage outline = gl.makeImage();
    EXPECT_GT(pixelsNear(outline, qRgb(0, 0xC0, 0xC0)), 200);
    EXPECT_LT(pixelsNear(raised, qRgb(0, 0xC0, 0xC0)), 10);
    outline.save(QString::fromUtf8(QV_BINARY_DIR) + QStringLiteral("/view3d_height_outline.png"));
    gl.closeView();
}

// The plane overlay over 2-D data stands at the heights its values have in the height surface:
// a plane at the display maximum lies at the top of the surface's rise, one at the display
// minimum on its base, so the two pictures differ.
TEST(BioImageOpenGL, RegressionThePlaneOverlayLayFlatUnderTheHeightSurface)
{
    SeqImageOffline img;
    makeSquareTwoDData(img);
    BioImageOpenGL gl(&img);
    ASSERT_NO_FATAL_FAILURE(openHeightSurface(gl, 3));
    const QImage plain = gl.makeImage();

    img.planeOverlay.show = true;
    img.planeOverlay.region = rectT<int>(0, 0, 32, 32);
    img.planeOverlay.a = 0;
    const QImage low = gl.makeImage();
    img.planeOverlay.a = 255;
    const QImage high = gl.makeImage();
    EXPECT_NE(low, plain);
    EXPECT_NE(high, low) << "the plane's value sets its height over the surface";
    img.planeOverlay.show = false;

    // The maps: the display range to the surface's base and rise, and a plane value to the
    // height at which the surface shows a pixel of that value (the square's 250).
    const view3d::HeightSurface& hs = gl.heights[0];
    const mapT<double, double> z = gl.overlayZMap(hs);
    EXPECT_DOUBLE_EQ(z(0), hs.cells.depth);
    EXPECT_DOUBLE_EQ(z(255), hs.cells.depth + 3 * 0.25);
    EXPECT_NEAR(z(250), hs.vertex(15, 15)[2], hs.lift);
    EXPECT_DOUBLE_EQ(gl.overlayYMap(hs)(0), hs.y.origin);
    EXPECT_DOUBLE_EQ(gl.overlayYMap(hs)(32), hs.y.origin + gl.stack.geometry.y.extent);
    EXPECT_EQ(gl.makeImage(), plain);
    gl.closeView();
}

// 2-D data's height surface is display list 1, compiled at the first scene and called
// afterwards; the outline flag compiles it again (outlines carry no colours), and reading the
// planes again drops it.
TEST(BioImageOpenGL, HeightSurfacesAreDisplayLists)
{
    SeqImageOffline img;
    makeSquareTwoDData(img);
    BioImageOpenGL gl(&img);
    ASSERT_NO_FATAL_FAILURE(openHeightSurface(gl, 3));
    const QImage first = gl.makeImage();
    EXPECT_EQ(gl.listIds, std::vector<int>{1});
    const std::vector<view3d::HeightSurface> kept = gl.heights;
    gl.heights.front().cells.height = 0;   // no rows: nothing to draw from the geometry
    EXPECT_EQ(gl.makeImage(), first) << "the list is called, the geometry not read";
    gl.listsDisabled = true;
    EXPECT_NE(gl.makeImage(), first) << "drawn directly, from no rows";
    gl.listsDisabled = false;
    gl.heights = kept;

    gl.wireframe = true;
    const QImage outline = gl.makeImage();
    EXPECT_NE(outline, first);
    gl.listsDisabled = true;
    EXPECT_EQ(gl.makeImage(), outline) << "compiled again as outlines";
    gl.listsDisabled = false;
    gl.wireframe = false;
    EXPECT_EQ(gl.makeImage(), first);

    ASSERT_EQ(gl.openWindow(nullptr), 0);
    EXPECT_TRUE(gl.listIds.empty()) << "the planes read again";
    EXPECT_EQ(gl.makeImage(), first);
    EXPECT_EQ(gl.listIds, std::vector<int>{1});
    gl.closeView();
}

// 2-D data follows its image: a frame rendered anew shows in the view; records about another
// image, or before a scene was drawn, are not taken.
TEST(BioImageOpenGL, TwoDimensionalDataFollowsTheFrameItsImageRenders)
{
    SeqImageOffline img, other;
    for (SeqImageOffline* im : {&img, &other})
        ASSERT_EQ(im->setupNewImage(vec2<int>(1, 1), 1, 16, 16, 1, 2, 1,
                                    [](SeqImageOnDisk* s) -> statusT {
                                        static_cast<uint8_t*>(s->rawDataPtr(0, 0, 0))[0] = 10;
                                        static_cast<uint8_t*>(s->rawDataPtr(1, 0, 0))[0] = 200;
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 0;
    EXPECT_EQ(gl.message(31040, &img), kErrNotSupported);   // nothing drawn yet
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    (void)gl.makeImage();
    ASSERT_TRUE(gl.viewFlags & BioImage3D::kDrawn);
    ASSERT_EQ(gl.heights.size(), 1u);
    EXPECT_EQ(gl.heights[0].cells.bytes[0], 10);

    img.currentFrame = 1;
    EXPECT_EQ(gl.message(31040, &other), kErrNotSupported);
    EXPECT_EQ(gl.heights[0].cells.bytes[0], 10);
    EXPECT_EQ(gl.message(31059, &img), kErrNotSupported);
    EXPECT_EQ(gl.message(31040, &img), 0);
    EXPECT_EQ(gl.heights[0].cells.bytes[0], 200);
    gl.closeView();
}

// The settings dialog from the window's button: what it shows, how it reads back, and its
// Cancel, set-as-default and default.
TEST(BioImageOpenGL, SettingsDialogShowsReadsBackAndUndoes)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    img.pixelSizeUm = 0.5f;
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    gl.firstPlane = gl.lastPlane = 0;   // the same plane: the dialog takes them all
    gl.planeSpacing = 4;
    gl.viewMode = 3;
    auto* w = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_NE(w, nullptr);
    gl.updateParamControls();
    w->paramButton(202)->click();
    View3dSettingsDialog* d = w->settingsDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->field(103)->text(), QString("1"));
    EXPECT_EQ(d->field(104)->text(), QString("5"));
    EXPECT_EQ(d->field(40)->text(), QString("2.00"));   // 4 pixels of 0.5 µm
    EXPECT_EQ(d->label(41)->text(), QString("[µm]"));
    EXPECT_FALSE(d->field(25)->isVisibleTo(d));          // one channel
    // Thresholds not set yet start at the display minimum.
    EXPECT_EQ(gl.thresholds[0], img.channelDisplayMin(0));

    struct Entry {
        int tag;
        const char* text;
    };
    const Entry entries[] = {{10, "0"}, {11, "3"}, {102, "1.7"}, {18, "0.05"}, {40, "3"}, {103, "2"}, {104, "9"}};
    for (const Entry& e : entries)
        d->field(e.tag)->setText(QString::fromLatin1(e.text));
    d->checkBox(12)->setChecked(true);
    d->store();
    EXPECT_EQ(gl.step[0], 1);
    EXPECT_EQ(gl.step[1], 3);
    EXPECT_FLOAT_EQ(gl.surfaceAlpha, 1.0f);
    EXPECT_FLOAT_EQ(gl.heightScale, 0.1f);
    EXPECT_FLOAT_EQ(gl.planeSpacing, 6.0f);   // 3 µm in pixels of 0.5 µm
    EXPECT_EQ(gl.firstPlane, 1);
    EXPECT_EQ(gl.lastPlane, 4);               // the last plane there is
    EXPECT_TRUE(gl.wireframe);
    d->field(102)->setText("-0.2");
    d->store();
    EXPECT_FLOAT_EQ(gl.surfaceAlpha, 0.0f);

    // Cancel puts everything back as the dialog found it.
    d->button(2)->click();
    EXPECT_EQ(gl.step[1], 1);
    EXPECT_FLOAT_EQ(gl.planeSpacing, 4.0f);
    EXPECT_FALSE(gl.wireframe);
    EXPECT_FLOAT_EQ(gl.surfaceAlpha, 1.0f);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->settingsDialog(), nullptr);

    // Set as default makes the settings the run's default; default brings them back; OK reopens.
    const Record savedDefault = sharedDefaultRecord();
    w->paramButton(202)->click();
    d = w->settingsDialog();
    ASSERT_NE(d, nullptr);
    d->field(11)->setText("2");
    d->button(19)->click();
    EXPECT_EQ(readI16(sharedDefaultRecord().data(), 2, false), 2);
    d->field(11)->setText("5");
    d->store();
    d->button(20)->click();
    EXPECT_EQ(gl.step[1], 2);
    EXPECT_EQ(d->field(11)->text(), QString("2"));
    d->field(10)->setText("2");
    d->button(1)->click();
    EXPECT_EQ(gl.step[0], 2);
    // A time stack asks for its analysis settings before it is drawn again.
    ASSERT_NE(w->surfaceDialog(), nullptr);
    w->surfaceDialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(gl.stack.planes.front().width, 16);   // the planes read again in steps of 2
    sharedDefaultRecord() = savedDefault;
    gl.closeView();
}

// OK in the settings from the window's button draws a z stack again at once; a time stack first
// asks for its analysis settings, as it did when it was opened from the menu: their Cancel leaves
// the window as it was, their OK draws it with the new settings.
TEST(BioImageOpenGL, SettingsFromTheWindowAskATimeStackForItsAnalysisSettings)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    for (const uint32_t mode : {2u, 3u}) {
        BioImageOpenGL gl(&img);
        openOnAllPlanes(gl);
        gl.viewMode = mode;
        auto* w = qobject_cast<BioImage3DWindow*>(gl.window());
        ASSERT_NE(w, nullptr);
        gl.updateParamControls();
        ASSERT_EQ(gl.stack.planes.front().width, 32) << "mode " << mode;
        w->paramButton(202)->click();
        View3dSettingsDialog* d = w->settingsDialog();
        ASSERT_NE(d, nullptr) << "mode " << mode;
        d->field(10)->setText("2");
        d->button(1)->click();
        EXPECT_EQ(gl.step[0], 2) << "mode " << mode;
        if (mode == 2) {
            EXPECT_EQ(w->surfaceDialog(), nullptr);
            EXPECT_EQ(gl.stack.planes.front().width, 16);
            gl.closeView();
            continue;
        }
        StackSurfaceDialog* analysis = w->surfaceDialog();
        ASSERT_NE(analysis, nullptr);
        EXPECT_TRUE(analysis->isVisible());
        EXPECT_EQ(gl.stack.planes.front().width, 32);   // not drawn again while it asks
        analysis->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(w->surfaceDialog(), nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(gl.stack.planes.front().width, 32);

        w->paramButton(202)->click();
        d = w->settingsDialog();
        ASSERT_NE(d, nullptr);
        d->button(1)->click();
        analysis = w->surfaceDialog();
        ASSERT_NE(analysis, nullptr);
        analysis->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(gl.stack.planes.front().width, 16);   // drawn again in steps of 2
        gl.closeView();
    }
}

// The dialog's display-minimum buttons, reserved flags and colours (the picker answered as the
// user would), each undone by Cancel; one surface colour only in the time stack.
TEST(BioImageOpenGL, SettingsDialogColoursFlagsAndDisplayMinimum)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    img.stored.views[BioImage::kViewF1].dispMin = 37.8;   // channel 1's display minimum
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    gl.viewMode = 3;
    gl.singleColor = false;
    const uint16_t background[3] = {gl.backgroundColor[0], gl.backgroundColor[1], gl.backgroundColor[2]};
    auto* w = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_NE(w, nullptr);
    gl.updateParamControls();
    auto savedPicker = View3dSettingsDialog::colourPicker();
    int asked = 0;
    View3dSettingsDialog::colourPicker() = [&asked](uint16_t c[3], QWidget*) {
        ++asked;
        c[0] = 0x1000 * uint16_t(asked);
        c[1] = 0x2000;
        c[2] = 0x3000;
        return true;
    };
    w->paramButton(202)->click();
    View3dSettingsDialog* d = w->settingsDialog();
    ASSERT_NE(d, nullptr);
    d->field(23)->setText("5");
    d->button(100)->click();
    EXPECT_EQ(d->field(23)->text(), QString("37")) << "the display minimum, truncated";
    EXPECT_FALSE(d->button(101)->isVisibleTo(d)) << "one channel";
    d->button(13)->click();
    EXPECT_EQ(gl.backgroundColor[0], 0x1000);
    EXPECT_EQ(gl.backgroundColor[2], 0x3000);
    ASSERT_TRUE(d->colourRadio(43)->isVisibleTo(d));
    EXPECT_FALSE(d->button(44)->isVisibleTo(d)) << "material colours: no surface well";
    d->colourRadio(43)->click();
    EXPECT_TRUE(gl.singleColor);
    EXPECT_EQ(gl.surfaceColor[0], 0x2000) << "single colour asks for it at once";
    EXPECT_TRUE(d->button(44)->isVisibleTo(d));
    d->checkBox(15)->setChecked(true);
    d->store();
    EXPECT_TRUE(gl.reservedFlag1);
    EXPECT_EQ(gl.thresholds[0], 37.0);
    d->button(2)->click();
    EXPECT_FALSE(gl.singleColor);
    EXPECT_FALSE(gl.reservedFlag1);
    EXPECT_EQ(gl.backgroundColor[0], background[0]);
    EXPECT_EQ(gl.backgroundColor[2], background[2]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Another mode clears the single colour and offers none.
    gl.singleColor = true;
    gl.viewMode = 2;
    w->paramButton(202)->click();
    d = w->settingsDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(gl.singleColor);
    EXPECT_FALSE(d->colourRadio(43)->isVisibleTo(d));
    d->button(2)->click();
    View3dSettingsDialog::colourPicker() = savedPicker;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gl.closeView();
}

// The region's source: the whole image, the selected ROI (only with one) or the part the
// window shows, each stored at once and cut to the frame; Cancel puts the region back.
TEST(BioImageOpenGL, SettingsDialogRegionSources)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    gl.viewMode = 2;
    gl.region = rectT<int>(2, 2, 4, 4);
    auto* w = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_NE(w, nullptr);
    gl.updateParamControls();
    auto savedVisible = View3dSettingsDialog::visibleRect();
    View3dSettingsDialog::visibleRect() = [](SeqImageOnDisk*) { return rectT<double>(-5, 3, 100, 4); };
    w->paramButton(202)->click();
    View3dSettingsDialog* d = w->settingsDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->regionSource(5)->isEnabled()) << "no ROI selected";
    EXPECT_TRUE(d->regionSource(4)->isChecked());
    d->regionSource(6)->click();
    EXPECT_TRUE(gl.regionFromVisible);
    EXPECT_EQ(gl.region.o.x, 0);
    EXPECT_EQ(gl.region.o.y, 3);
    EXPECT_EQ(gl.region.s.x, 32) << "cut to the frame";
    EXPECT_EQ(gl.region.s.y, 4);
    d->regionSource(4)->click();
    EXPECT_FALSE(gl.regionFromVisible);
    EXPECT_EQ(gl.region.s.x, 32);
    EXPECT_EQ(gl.region.s.y, 32);
    d->button(2)->click();
    EXPECT_EQ(gl.region.o.x, 2) << "Cancel puts the region back";
    EXPECT_EQ(gl.region.s.x, 4);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // With a selected ROI: its rectangle.
    const rectT<double> roi(5, 6, 7, 8);
    ASSERT_EQ(roiSetAddRect(&img, &roi, -1), 0);
    img.activeRoi = 0;
    w->paramButton(202)->click();
    d = w->settingsDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->regionSource(5)->isEnabled());
    d->regionSource(5)->click();
    EXPECT_TRUE(gl.regionFromRoi);
    EXPECT_FALSE(gl.regionFromVisible);
    EXPECT_EQ(gl.region.o.x, 5);
    EXPECT_EQ(gl.region.o.y, 6);
    EXPECT_EQ(gl.region.s.x, 7);
    EXPECT_EQ(gl.region.s.y, 8);
    d->button(1)->click();
    EXPECT_EQ(gl.stack.planes.front().width, 7) << "the planes of the ROI's rectangle";
    View3dSettingsDialog::visibleRect() = savedVisible;
    gl.closeView();
}

// Regression: a view opened on a region of no area (a record that names none) showed the whole
// frame, also when its settings take the region from the selected ROI or from what the window
// shows. A region a record names stays.
TEST(BioImageOpenGL, RegressionARegionOfNoAreaIgnoredWhereTheRegionComesFrom)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    const rectT<double> roi(5, 6, 7, 8);
    ASSERT_EQ(roiSetAddRect(&img, &roi, -1), 0);
    img.activeRoi = 0;
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.firstPlane = 0, gl.lastPlane = 4;
    gl.regionFromRoi = true;
    gl.region = rectT<int>(0, 0, 0, 0);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    EXPECT_EQ(gl.region.o, vec2<int>(5, 6)) << "the ROI's rectangle";
    EXPECT_EQ(gl.region.s, vec2<int>(7, 8));
    ASSERT_FALSE(gl.stack.planes.empty());
    EXPECT_EQ(gl.stack.planes.front().width, 7);
    gl.closeView();

    gl.region = rectT<int>(2, 2, 4, 4);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    EXPECT_EQ(gl.region.o, vec2<int>(2, 2)) << "a region named stays";
    EXPECT_EQ(gl.region.s, vec2<int>(4, 4));
    gl.closeView();

    auto savedVisible = View3dSettingsDialog::visibleRect();
    View3dSettingsDialog::visibleRect() = [](SeqImageOnDisk*) { return rectT<double>(-5, 3, 100, 4); };
    gl.regionFromRoi = false;
    gl.regionFromVisible = true;
    gl.region = rectT<int>(0, 0, 0, 0);
    const statusT st = gl.openWindow(nullptr);
    View3dSettingsDialog::visibleRect() = savedVisible;
    ASSERT_EQ(st, 0);
    EXPECT_EQ(gl.region.o, vec2<int>(0, 3)) << "what the window shows, cut to the frame";
    EXPECT_EQ(gl.region.s, vec2<int>(32, 4));
    gl.closeView();
}

// The settings took the region from the ROI's rectangle in sensor pixels, while the view takes
// it in binned pixels: a 2 x 2 binned image showed a region at twice the ROI's place. Without
// a source, or with nothing of the ROI left in the frame, an image of sub-regions took the
// whole frame instead of its first sub-region.
TEST(BioImageOpenGL, RegressionTheRegionOfABinnedImageWasTwiceItsRoi)
{
    const int bin = 2;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(bin, bin), 2, 40, 30, 1, 1, 1, nullptr, nullptr, 0), 0);
    const rectT<double> roi(20, 10, 30, 24);   // sensor pixels
    ASSERT_EQ(roiSetAddRect(&img, &roi, -1), 0);
    img.activeRoi = 0;
    BioImageOpenGL gl(&img);
    gl.regionFromRoi = true;
    const rectT<int> r = View3dSettingsDialog::regionFor(gl);
    EXPECT_EQ(r.o, vec2<int>(int(roi.o.x) / bin, int(roi.o.y) / bin));
    EXPECT_EQ(r.s, vec2<int>(int(roi.s.x) / bin, int(roi.s.y) / bin));

    // Sub-regions (sensor pixels): the first one, (8, 6, 20, 16), is (4, 3, 10, 8) binned.
    img.subRects = {rectT<int>(8, 6, 20, 16), rectT<int>(40, 30, 20, 16)};
    const rectT<int> first = img.subregionRect(0);
    ASSERT_EQ(first.o, vec2<int>(4, 3));
    ASSERT_EQ(first.s, vec2<int>(10, 8));
    gl.regionFromRoi = false;
    rectT<int> whole = View3dSettingsDialog::regionFor(gl);
    EXPECT_EQ(whole.o, first.o) << "no source: the first sub-region";
    EXPECT_EQ(whole.s, first.s);
    // The ROI within the first sub-region; a ROI outside it leaves nothing, and sub-region 0.
    gl.regionFromRoi = true;
    const rectT<int> cut = View3dSettingsDialog::regionFor(gl);
    EXPECT_EQ(cut.o, vec2<int>(10, 5));
    EXPECT_EQ(cut.s, vec2<int>(4, 6));
    const rectT<double> outside(70, 50, 6, 6);
    ASSERT_EQ(roiSetAddRect(&img, &outside, -1), 0);
    img.activeRoi = 1;
    whole = View3dSettingsDialog::regionFor(gl);
    EXPECT_EQ(whole.o, first.o) << "nothing of the ROI in the frame: the first sub-region";
    EXPECT_EQ(whole.s, first.s);
}

// A new colour table of the image (which renders its frame anew) shows in the stack at once.
TEST(BioImageOpenGL, StackTakesANewColourTableWhenItsImageRendersAgain)
{
    setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    const auto greenShare = [](const QImage& im) {
        int lit = 0, green = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x) {
                const QRgb p = im.pixel(x, y);
                if (qGray(p) > 20 || qGreen(p) > 40) {
                    ++lit;
                    green += qRed(p) * 2 < qGreen(p) && qBlue(p) * 2 < qGreen(p);
                }
            }
        return lit ? double(green) / lit : 0.0;
    };
    EXPECT_LT(greenShare(gl.makeImage()), 0.1);   // grey
    img.dispLut[0].lutID = 8005;                  // the green table
    ASSERT_NE(ColorLut::lutOfIndex(8005, &img), nullptr);
    EXPECT_EQ(gl.message(31040, &img), 0);
    EXPECT_GT(greenShare(gl.makeImage()), 0.9);
    gl.closeView();
}

// The time stack marks each particle of channel 1 in the image window at its signal centre;
// other view modes mark nothing.
TEST(BioImageOpenGL, TimeStackParticlesAreMarkedAtTheirCentresInTheImageWindow)
{
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 3;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    view3d::StackSurfaceSettings settings;
    settings.particleTableOn = true;   // the measures along time, as the program's settings start
    view3d::StackSurfaceViewState state;
    state.thresholds = {1000};
    state.log = [](const QString&, bool) {};
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
    const rectT<int> source(0, 0, 32, 32);
    const rectT<double> twice(10, 20, 64, 64);   // the panel at (10, 20), zoomed two times
    gl.viewMode = 2;
    EXPECT_TRUE(gl.particleMarks(source, twice).empty());
    gl.viewMode = 3;
    const auto marks = gl.particleMarks(source, twice);
    ASSERT_EQ(marks.size(), 1u);
    // The square covers pixels 8 … 23: its centre 15.5 lies in pixel 15, whose middle is 15.5.
    EXPECT_DOUBLE_EQ(marks[0].x, 10 + 15.5 * 2);
    EXPECT_DOUBLE_EQ(marks[0].y, 20 + 15.5 * 2);
    gl.closeView();
}

// Regression: closing the 3-D window kept its particles, so their marks stayed in the image
// window with no view to belong to. Closed, the view has neither.
TEST(BioImageOpenGL, RegressionAClosedTimeStackLeftItsMarksInTheImageWindow)
{
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 3;
    gl.thresholds[0] = 1000;
    AlertRecorder alerts;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    view3d::StackSurfaceSettings settings;
    settings.particleTableOn = true;
    view3d::StackSurfaceViewState state;
    state.thresholds = {1000};
    state.log = [](const QString&, bool) {};
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
    const rectT<int> source(0, 0, 32, 32);
    const rectT<double> panel(0, 0, 32, 32);
    ASSERT_EQ(gl.particleMarks(source, panel).size(), 1u);
    gl.closeView();
    EXPECT_TRUE(gl.particleMarks(source, panel).empty());
    EXPECT_TRUE(gl.surfaceResults.empty());
}

// The smooth particle surfaces are lit through their vertex normals: turned, the bright column's
// walls face the eye at different angles and show in different shades of the particle's
// colour (unlit, every pixel of the particle had the one colour).
TEST(BioImageOpenGL, SmoothSurfacesAreShadedByTheirNormals)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openOnAllPlanes(gl);
    // The stack is a thin slab: turned well over, the column's four side walls face the eye.
    gl.camera.rotationY = 50;
    gl.camera.rotationX = 65;
    const QImage plain = gl.makeImage();
    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceViewState state;
    state.thresholds = {1000};
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    const auto* smooth = dynamic_cast<const EachStackSurface_marchingCube*>(gl.surfaceResults[0].surface.get());
    ASSERT_NE(smooth, nullptr) << "a z-stack's surfaces are the smooth ones";
    ASSERT_FALSE(smooth->triangles.empty());
    const QImage frame = gl.makeImage();
    ASSERT_EQ(frame.size(), plain.size());
    // The pixels the surface covers: unlit, each would carry the one surface colour. The first
    // particle is emerald: its green shows the shading.
    int lo = 256, hi = -1, count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != plain.pixel(x, y)) {
                const int g = qGreen(frame.pixel(x, y));
                lo = std::min(lo, g), hi = std::max(hi, g);
                ++count;
            }
    ASSERT_GT(count, 100) << "the particle shows";
    EXPECT_GT(hi - lo, 60) << "sides and edges in different shades";
    gl.closeView();
}

namespace {

// The stack of five planes in the stack mode (2), its bright square at full display value.
void openPointStack(BioImageOpenGL& gl, SeqImageOffline& img)
{
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 4000;
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 2;
    gl.firstPlane = 0, gl.lastPlane = 4;
    gl.backgroundColor[0] = gl.backgroundColor[1] = gl.backgroundColor[2] = 0;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    // Close (1.2 GL units away): the points spread.
    gl.camera.eye[0] = gl.camera.eye[1] = 0, gl.camera.eye[2] = float(1.2 * gl.micronsPerUnit);
}

// The points a picture holds: each faint point adds 255 x 255 x 0.0003 (about 19.5) to the one
// pixel it falls on, so the sum of the red values over that is the number of bright points drawn.
double pointHits(const QImage& im, int* coloured)
{
    double sum = 0;
    *coloured = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const QRgb p = im.pixel(x, y);
            sum += qRed(p);
            *coloured += std::abs(qRed(p) - qGreen(p)) > 1 || std::abs(qGreen(p) - qBlue(p)) > 1;
        }
    return sum / (255.0 * 255.0 * 0.0003);
}

} // namespace

// A stack is a cloud of faint grey points, one a sample, whatever the channel's colour table (it
// used to be textured planes through the table): the picture holds exactly the bright square's
// 16 x 16 x 5 points, and the dark samples add nothing.
TEST(BioImageOpenGL, StackPlanesAreFaintGreyPointsOneASample)
{
    setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    img.dispLut[0].lutID = 8005;   // the green table
    ASSERT_NE(ColorLut::lutOfIndex(8005, &img), nullptr);
    BioImageOpenGL gl(&img);
    openPointStack(gl, img);
    ASSERT_EQ(gl.pointClouds.size(), 5u);
    EXPECT_EQ(gl.pointClouds[0].size(), 32u * 32u);
    const QImage frame = gl.makeImage();
    ASSERT_FALSE(frame.isNull());
    frame.save(QString(QV_BINARY_DIR) + "/view3dPointStack.png");
    int coloured = 0;
    const double hits = pointHits(frame, &coloured);
    EXPECT_EQ(coloured, 0) << "grey points only";
    EXPECT_NEAR(hits, 16 * 16 * 5, 16 * 16 * 5 * 0.05);
    // A pixel that one point fell on holds 255 x 0.0765.
    int faintest = 256;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (const int v = qRed(frame.pixel(x, y)); v > 0)
                faintest = std::min(faintest, v);
    EXPECT_GE(faintest, 19);
    EXPECT_LE(faintest, 20);

    // Turned, the same points land elsewhere: the picture changes, the count stays.
    gl.camera.rotationY = 10;
    const QImage turned = gl.makeImage();
    EXPECT_NE(turned, frame);
    EXPECT_NEAR(pointHits(turned, &coloured), 16 * 16 * 5, 16 * 16 * 5 * 0.05);

    // With outlines: one white frame a plane, no points.
    gl.wireframe = true;
    gl.openWindow(nullptr);
    const QImage outline = gl.makeImage();
    int white = 0, faint = 0;
    for (int y = 0; y < outline.height(); ++y)
        for (int x = 0; x < outline.width(); ++x) {
            const int v = qGray(outline.pixel(x, y));
            white += v > 250;
            faint += v > 0 && v < 60;
        }
    EXPECT_GT(white, 200);
    EXPECT_EQ(faint, 0);
    gl.closeView();
}

// The planes of a stack are compiled into lists 10000, 10001, … at the first scene and only
// called after: later scenes draw the same picture even with the geometry gone. Reading the
// planes again and a new GL context (the view moved into another window) make them anew.
TEST(BioImageOpenGL, StackPlanesAreDisplayListsDroppedWithTheirContext)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openPointStack(gl, img);
    const QImage first = gl.makeImage();
    EXPECT_EQ(gl.listIds, (std::vector<int>{10000, 10001, 10002, 10003, 10004}));
    const std::vector<view3d::PointCloud> clouds = gl.pointClouds;
    gl.pointClouds.clear();
    EXPECT_EQ(gl.makeImage(), first) << "the lists are called, the geometry not read";
    gl.listsDisabled = true;
    EXPECT_NE(gl.makeImage(), first) << "drawn directly, from no geometry";
    gl.listsDisabled = false;
    gl.pointClouds = clouds;

    // Opening again reads the planes again and drops the lists; the same planes, the same points.
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    EXPECT_TRUE(gl.listIds.empty());
    EXPECT_EQ(gl.makeImage(), first);
    EXPECT_EQ(gl.listIds.size(), 5u);

    // Into another window: Qt makes the view a new context, whose first scene compiles anew.
    BioImage3Dview* view = gl.openglView();
    QWidget* oldParent = view->parentWidget();
    QWidget other;
    other.resize(view->size());
    QOpenGLContext* before = view->context();
    bool dropped = false;
    QObject::connect(before, &QOpenGLContext::aboutToBeDestroyed, &other, [&] { dropped = true; });
    view->setParent(&other);
    other.show();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const QImage moved = view->grabFramebuffer();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(gl.listIds.size(), 5u);
    int coloured = 0;
    EXPECT_NEAR(pointHits(moved, &coloured), 16 * 16 * 5, 16 * 16 * 5 * 0.05);
    view->setParent(oldParent);
    if (QLayout* l = oldParent->layout())
        l->addWidget(view);
    gl.closeView();
}

// The planes' lists hold what they were compiled with: the outline flag set after the first
// scene (a Shift-drag step sets it for the step alone, the view is not opened again) must still
// turn the planes into outlines, and clearing it bring the points back. The lists were called as
// compiled, so a Shift-drag in a stack view went on drawing points.
TEST(BioImageOpenGL, StackPlanesFollowTheOutlineFlagWithoutReopening)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openPointStack(gl, img);
    const QImage points = gl.makeImage();
    ASSERT_EQ(gl.listIds.size(), 5u);
    auto whiteAndFaint = [](const QImage& im, int* faint) {
        int white = 0;
        *faint = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x) {
                const int v = qGray(im.pixel(x, y));
                white += v > 250;
                *faint += v > 0 && v < 60;
            }
        return white;
    };
    int faint = 0;
    EXPECT_EQ(whiteAndFaint(points, &faint), 0);
    EXPECT_GT(faint, 1000) << "points first";

    gl.wireframe = true;
    const QImage outlines = gl.makeImage();
    EXPECT_GT(whiteAndFaint(outlines, &faint), 200) << "one white frame a plane";
    EXPECT_EQ(faint, 0) << "no points with outlines";
    EXPECT_EQ(gl.listIds.size(), 5u) << "compiled again, under the same identifiers";

    gl.wireframe = false;
    EXPECT_EQ(gl.makeImage(), points) << "the same points again";
    gl.closeView();
}

// Two stack views open at once: each compiles its planes under list names of its own, so closing
// one (which deletes its lists) leaves the other's picture as it was. With the identifiers used
// as names, contexts that share objects shared lists 10000 …, and the first close took the other
// view's planes with it.
TEST(BioImageOpenGL, TwoStackViewsKeepTheirOwnLists)
{
    SeqImageOffline imgA, imgB;
    view3dtest::makeStack(imgA, 8, 24);
    view3dtest::makeStack(imgB, 8, 24);
    BioImageOpenGL glA(&imgA), glB(&imgB);
    openPointStack(glA, imgA);
    openPointStack(glB, imgB);
    // GL views of one window share their objects: B's view shown in A's window.
    BioImage3Dview* viewB = glB.openglView();
    QWidget* homeB = viewB->parentWidget();
    viewB->setParent(glA.window());
    viewB->show();
    const QImage first = glA.makeImage();
    (void)viewB->grabFramebuffer();
    ASSERT_EQ(glA.listNames.size(), 5u);
    ASSERT_EQ(glB.listNames.size(), 5u);
    ASSERT_TRUE(glA.openglView()->context()->shareGroup() == viewB->context()->shareGroup());
    for (unsigned name : glA.listNames)
        EXPECT_EQ(std::count(glB.listNames.begin(), glB.listNames.end(), name), 0) << name;
    viewB->makeCurrent();
    for (int id : std::vector<int>(glB.listIds))
        glB.deleteList(id);
    viewB->doneCurrent();
    EXPECT_EQ(glA.makeImage(), first);
    viewB->setParent(homeB);
    if (QLayout* l = homeB->layout())
        l->addWidget(viewB);
    glB.closeView();
    glA.closeView();
}

namespace {

// The view of the small stack with its bright column analysed at 1000, turned to show its sides.
void openAnalysedColumn(BioImageOpenGL& gl)
{
    openOnAllPlanes(gl);
    gl.camera.rotationY = 50;
    gl.camera.rotationX = 65;
    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceViewState state;
    state.thresholds = {1000};
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
}

// The mean colour of the pixels that differ from `plain`, and how many they are.
std::array<double, 3> changedColour(const QImage& im, const QImage& plain, int* count)
{
    std::array<double, 3> sum{};
    *count = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (im.pixel(x, y) != plain.pixel(x, y)) {
                const QRgb p = im.pixel(x, y);
                sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
                ++*count;
            }
    for (double& v : sum)
        v /= std::max(*count, 1);
    return sum;
}

} // namespace

// The first particle of a channel is emerald (green), the selected one glows brighter, and with
// the single colour on every surface takes the surface colour.
TEST(BioImageOpenGL, SurfacesTakeTheirMaterialsAndTheSingleColour)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openAnalysedColumn(gl);
    gl.surfaceResults[0].particles[0].show = false;
    const QImage plain = gl.makeImage();
    gl.surfaceResults[0].particles[0].show = true;
    int n = 0;
    const auto emerald = changedColour(gl.makeImage(), plain, &n);
    ASSERT_GT(n, 100);
    EXPECT_GT(emerald[1], 1.5 * emerald[0]) << "green over red";
    EXPECT_GT(emerald[1], 1.5 * emerald[2]) << "green over blue";

    gl.browserSelection = {0};
    const auto selected = changedColour(gl.makeImage(), plain, &n);
    EXPECT_GT(selected[0] + selected[1] + selected[2], emerald[0] + emerald[1] + emerald[2] + 60);
    gl.browserSelection.clear();

    gl.singleColor = true;
    gl.surfaceColor[0] = 65535, gl.surfaceColor[1] = 0, gl.surfaceColor[2] = 0;
    const auto red = changedColour(gl.makeImage(), plain, &n);
    ASSERT_GT(n, 100);
    EXPECT_GT(red[0], 2 * red[1]);
    EXPECT_GT(red[0], 2 * red[2]);
    gl.closeView();
}

// Each particle's surface is a display list (20100 for the first of channel 0), compiled at the
// first scene and called afterwards; a new selection keeps it, while the outline flag and a new
// analysis compile it again from the surface they show.
TEST(BioImageOpenGL, ParticleSurfacesAreDisplayListsCompiledFromTheirSurface)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openAnalysedColumn(gl);
    const QImage first = gl.makeImage();
    EXPECT_EQ(std::count(gl.listIds.begin(), gl.listIds.end(), 20100), 1);
    EXPECT_EQ(std::count_if(gl.listIds.begin(), gl.listIds.end(), [](int id) { return id > 20100; }), 0)
        << "one particle, one list";
    const auto name = [&] {
        const auto at = std::find(gl.listIds.begin(), gl.listIds.end(), 20100);
        return at == gl.listIds.end() ? 0u : gl.listNames[size_t(at - gl.listIds.begin())];
    };
    const unsigned compiled = name();

    // The triangles moved in place: the list still draws the surface it was compiled from.
    std::vector<SurfaceTriangle>& triangles = gl.surfaceResults[0].surface->triangles;
    const std::vector<SurfaceTriangle> kept = triangles;
    for (SurfaceTriangle& t : triangles)
        for (auto& v : t.v)
            v[0] += 3;
    EXPECT_EQ(gl.makeImage(), first) << "the list is called, the triangles not read";
    gl.listsDisabled = true;
    const QImage moved = gl.makeImage();
    EXPECT_NE(moved, first) << "drawn directly, from the moved triangles";
    gl.listsDisabled = false;

    // Outlines have no normals: the flag compiles the list again, from the triangles as they are.
    gl.wireframe = true;
    const QImage outline = gl.makeImage();
    gl.listsDisabled = true;
    EXPECT_EQ(gl.makeImage(), outline);
    gl.listsDisabled = false;
    triangles = kept;
    gl.wireframe = false;
    EXPECT_EQ(gl.makeImage(), first);

    // The highlight is set around the call: the list stays.
    const unsigned again = name();
    gl.browserSelection = {0};
    EXPECT_NE(gl.makeImage(), first);
    EXPECT_EQ(name(), again);
    gl.browserSelection.clear();

    // A new analysis at a higher threshold: its smaller surface, not the first one's list.
    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceViewState state;
    state.thresholds = {2500};
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
    const QImage higher = gl.makeImage();
    gl.listsDisabled = true;
    EXPECT_EQ(gl.makeImage(), higher);
    gl.listsDisabled = false;
    EXPECT_NE(higher, first);
    EXPECT_NE(compiled, 0u);
    gl.closeView();
}

// Scale bars: three grey lines from the front corner of the stack (x, y and back along z).
TEST(BioImageOpenGL, ScaleBarsAreDrawnFromTheFrontCorner)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    openAnalysedColumn(gl);
    const QImage plain = gl.makeImage();
    gl.scaleBars = true;
    int n = 0;
    const QImage bars = gl.makeImage();
    const auto grey = changedColour(bars, plain, &n);
    EXPECT_GE(n, 10);
    int barGrey = 0;
    for (int y = 0; y < bars.height(); ++y)
        for (int x = 0; x < bars.width(); ++x)
            barGrey += bars.pixel(x, y) != plain.pixel(x, y) && qRed(bars.pixel(x, y)) == 0x60 &&
                       qGreen(bars.pixel(x, y)) == 0x60 && qBlue(bars.pixel(x, y)) == 0x60;
    EXPECT_EQ(barGrey, n) << "every new pixel in the bars' grey: " << grey[0] << " " << grey[1] << " " << grey[2];
    gl.closeView();
}

namespace {

// The view with the default record as a time stack, its window shown, analysed at 1000.
void openAnalysedTimeStack(BioImageOpenGL& gl)
{
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 3;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceViewState state;
    state.thresholds = {1000};
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
}

} // namespace

// The time stack draws a translucent yellow plane at each event mark of its image (here a mark
// written into the image's comment, at the first frame's time: the front plane); no mark, no plane.
TEST(BioImageOpenGL, EventMarksAreYellowPlanesInTheTimeStack)
{
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);
    img.timeStamps = {0, 100, 200, 300, 400};
    BioImageOpenGL gl(&img);
    openAnalysedTimeStack(gl);
    const QImage plain = gl.makeImage();
    ElOp::EventMarks* marks = seqImageCommentMarks(&img);
    ASSERT_NE(marks, nullptr);
    ElOp::EventMark m;
    m.time = img.frameTimeSec(0) * 0.001;
    ASSERT_NE(marks->append(m), nullptr);
    EXPECT_EQ(gl.eventMarkTimes(), std::vector<double>{m.time});
    const QImage marked = gl.makeImage();
    int n = 0;
    const auto c = changedColour(marked, plain, &n);
    EXPECT_GT(n, 1000) << "a plane over the stack's extent";
    EXPECT_GT(c[0], c[2] + 10) << "yellow: red and green over blue";
    EXPECT_GT(c[1], c[2] + 10);
    marks->clear();
    EXPECT_EQ(gl.makeImage(), plain);
    gl.closeView();
}

namespace {

// The bounding box of the pixels brighter than half grey.
QRect brightBox(const QImage& im)
{
    QRect box;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (qGray(im.pixel(x, y)) > 128)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

} // namespace

// Regression: the time stack of one slice drew the frame's picture in the stack's front plane,
// before the particles. It lies in the back plane, 0.4 units behind the scene's centre, and the
// frames come forward from it. Seen straight down the z axis from 2 units away (80 µm at 40 µm
// a unit: a pixel a micrometre, 32 pixels in 0.8 units), the picture of 0.8 units a side spans
// 0.8 / (2.4 tan 30°) of the half view, against 0.8 / (1.95 tan 30°) in the front plane.
TEST(BioImageOpenGL, RegressionTheFrameOfOneSliceLiesInTheBackPlane)
{
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);   // 32 x 32 pixels, 5 frames, one slice
    const auto renderer = view3dWindowRenderer();
    view3dWindowRenderer() = [](SeqImageOnDisk*) {
        QImage white(32, 32, QImage::Format_RGB32);
        white.fill(Qt::white);
        return white;
    };
    struct Restore {
        std::function<QImage(SeqImageOnDisk*)> kept;
        ~Restore() { view3dWindowRenderer() = kept; }
    } restore{renderer};
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 3;
    gl.firstPlane = gl.lastPlane = 0;
    gl.planeSpacing = 1;
    for (uint16_t& c : gl.backgroundColor)
        c = 0;
    gl.camera.eye[0] = gl.camera.eye[1] = 0;
    gl.camera.eye[2] = 80;
    gl.camera.lookAt[0] = gl.camera.lookAt[1] = gl.camera.lookAt[2] = 0;
    gl.camera.rotationX = gl.camera.rotationY = 0;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    ASSERT_DOUBLE_EQ(gl.micronsPerUnit, 40.0);
    ASSERT_EQ(gl.stack.planes.size(), 5u);
    // The back plane holds the last frame, the front plane the first, one spacing (a pixel,
    // 0.025 units) apart.
    EXPECT_DOUBLE_EQ(gl.stack.planes.back().depth, -0.4);
    EXPECT_NEAR(gl.stack.planes.front().depth, -0.4 + 4 * 0.025, 1e-12);
    const QImage shot = gl.makeImage();
    const QRect box = brightBox(shot);
    ASSERT_FALSE(box.isEmpty());
    const double share = 0.8 / (2.4 * std::tan(M_PI / 6));   // of the view's width
    EXPECT_NEAR(box.width(), share * shot.width() / 2, 2.5) << box.width() << " of " << shot.width();
    EXPECT_NEAR(box.height(), share * shot.height() / 2, 2.5) << box.height() << " of " << shot.height();
    EXPECT_NEAR(box.center().x() + 0.5, shot.width() / 2.0, 1.5);
    EXPECT_NEAR(box.center().y() + 0.5, shot.height() / 2.0, 1.5);
    gl.closeView();
}

// Regression: the analysed volume holds the frames last first, but its plane 0 was drawn at the
// front: the particles of the first frame lay in the back plane while the yellow plane of an
// event mark at the first frame's time lay in the front plane. A particle of the first frame
// alone now lies in the front plane with the mark.
TEST(BioImageOpenGL, RegressionTheFirstFramesParticlesLieInTheFrontPlaneWithItsMarks)
{
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);   // the square of every frame above 1000
    for (int64_t f = 1; f < 5; ++f)
        std::memset(img.rawDataPtr(f, 0, 0), 0, 32 * 32 * 2);   // the first frame's alone
    img.timeStamps = {0, 100, 200, 300, 400};
    BioImageOpenGL gl(&img);
    openAnalysedTimeStack(gl);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    const view3d::StackSurfaceChannelResult& r = gl.surfaceResults[0];
    ASSERT_NE(r.surface, nullptr);
    ASSERT_EQ(r.surface->dims[2], 5);
    const double front = gl.stack.planes.front().depth, back = gl.stack.planes.back().depth;
    const double step = (front - back) / 4;
    ASSERT_GT(step, 0);
    // The particle's voxels: of the first frame only, wherever the volume keeps them.
    double zMin = 1e9, zMax = -1e9;
    for (const auto& t : r.surface->triangles)
        for (const auto& v : t.v) {
            const double z = gl.volumeToScene(*r.surface, v[0], v[1], v[2])[2];
            zMin = std::min(zMin, z), zMax = std::max(zMax, z);
        }
    ASSERT_LT(zMin, zMax);
    EXPECT_NEAR(0.5 * (zMin + zMax), front, step) << "the first frame's particle lies about the front plane";
    const std::vector<double> marks =
        view3d::eventMarkDepths({img.frameTimeSec(0) * 0.001}, img.frameTimeSec(0) * 0.001,
                                img.frameTimeSec(1) * 0.001, front, step);
    ASSERT_EQ(marks.size(), 1u);
    // The volume's planes share the stack's depth among them, so the first frame's plane ends
    // within half a spacing of the front plane.
    EXPECT_GE(marks[0], zMin - 1e-9);
    EXPECT_LE(marks[0], zMax + step / 2) << "the mark meets the particle of its frame";
    gl.closeView();
}

// Where no OpenGL context can be made, opening the view used to crash inside Qt at its first
// paint. It now says why, opens no window and keeps nothing of the planes.
TEST(BioImageOpenGL, NoOpenGLContextOpensNoWindowAndSaysWhy)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    auto saved = BioImageOpenGL::openGLContextProbe();
    BioImageOpenGL::openGLContextProbe() = [](QString* why) {
        *why = QStringLiteral("no OpenGL context can be made on this display");
        return false;
    };
    const statusT st = gl.openWindow(nullptr);
    BioImageOpenGL::openGLContextProbe() = saved;
    EXPECT_EQ(st, 266);
    EXPECT_EQ(gl.window(), nullptr);
    EXPECT_EQ(gl.viewFlags, 0u);
    EXPECT_TRUE(gl.stack.planes.empty());
    EXPECT_TRUE(currentErrorText().contains("cannot open: no OpenGL context can be made")) << currentErrorText().toStdString();
    // The real probe answers as the platform does: yes on Xvfb with Mesa (the view opens), no
    // on the offscreen platform, which makes contexts but cannot show OpenGL widgets (the
    // view crashed there).
    QString why;
    const bool offscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");
    EXPECT_EQ(BioImageOpenGL::openGLContextProbe()(&why), !offscreen) << why.toStdString();
    if (offscreen) {
        EXPECT_EQ(gl.openWindow(nullptr), 266);
        EXPECT_EQ(gl.window(), nullptr);
        return;
    }
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    EXPECT_NE(gl.window(), nullptr);
}

// The settings dialog's Help button hands the manual's section of the view's kind to the browser,
// by the view mode the dialog opened for (image stacks share one).
TEST(BioImageOpenGL, SettingsDialogsHelpOpensTheSectionOfItsViewMode)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    const struct {
        uint32_t mode;
        const char* anchor;
    } cases[] = {{0, "imaging.html#3DviewOf2Dimage"},     {1, "imaging.html#3DviewOfImageStack"},
                 {2, "imaging.html#3DviewOfImageStack"},  {3, "imaging.html#3DviewOfTimeStack"},
                 {4, "imaging.html#3DviewOfZreconstruct"}};
    for (const auto& c : cases) {
        gl.viewMode = c.mode;
        View3dSettingsDialog d(&gl, nullptr);
        QStringList scripts;
        registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
            scripts << source;
            return AppleScriptReply{};
        });
        auto* help = d.findChild<QPushButton*>(QStringLiteral("help"));
        ASSERT_NE(help, nullptr);
        help->click();
        registerAppleScriptHandler(QStringLiteral("Safari"), {});
        ASSERT_EQ(scripts.size(), 1) << c.mode;
        EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/%1\"").arg(QString::fromLatin1(c.anchor))))
            << scripts[0].toStdString();
    }
}

namespace {

// The time stack's square analysed into voxel faces (the particle table on), seen straight down
// the z axis from `eye` scene units on a black background; the frames other than `bright`
// (all when -1) are left dark.
void openVoxelFaceTimeStack(BioImageOpenGL& gl, SeqImageOffline& img, int bright, double eye, float spacing = 1)
{
    for (int64_t f = 0; f < 5; ++f)
        if (bright >= 0 && f != bright)
            std::memset(img.rawDataPtr(f, 0, 0), 0, 32 * 32 * 2);
    img.timeStamps = {0, 100, 200, 300, 400};
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 3;
    gl.planeSpacing = spacing;
    for (uint16_t& c : gl.backgroundColor)
        c = 0;
    gl.camera.eye[0] = gl.camera.eye[1] = 0;
    gl.camera.eye[2] = float(eye * 40);
    gl.camera.lookAt[0] = gl.camera.lookAt[1] = gl.camera.lookAt[2] = 0;
    gl.camera.rotationX = gl.camera.rotationY = 0;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    ASSERT_DOUBLE_EQ(gl.micronsPerUnit, 40.0);
    view3d::StackSurfaceSettings settings;
    settings.particleTableOn = true;
    view3d::StackSurfaceViewState state;
    state.thresholds = {1000};
    ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
    ASSERT_NE(dynamic_cast<const EachStackSurface_naive*>(gl.surfaceResults[0].surface.get()), nullptr);
}

// Groups of neighbouring indices (gaps up to `gap`) among those set.
std::vector<std::pair<int, int>> indexRuns(const std::vector<bool>& set, int gap)
{
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < int(set.size()); ++i)
        if (set[size_t(i)]) {
            if (!runs.empty() && i - runs.back().second <= gap + 1)
                runs.back().second = i;
            else
                runs.push_back({i, i});
        }
    return runs;
}

} // namespace

// Regression: outlines drew every voxel face as two triangles, so each face showed its
// diagonal. Seen straight down, the flat 16 x 16 particle's outline is the grid of its voxels:
// 17 lines each way, every drawn pixel on one of them, none inside a cell.
TEST(BioImageOpenGL, RegressionOutlinesDrewTheDiagonalOfEveryVoxelFace)
{
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);
    BioImageOpenGL gl(&img);
    openVoxelFaceTimeStack(gl, img, 2, 0.6);
    gl.wireframe = true;
    gl.surfaceColor[0] = 65535, gl.surfaceColor[1] = 0, gl.surfaceColor[2] = 65535;
    gl.surfaceResults[0].particles[0].show = false;
    const QImage plain = gl.makeImage();
    gl.surfaceResults[0].particles[0].show = true;
    const QImage outline = gl.makeImage();
    ASSERT_EQ(outline.size(), plain.size());
    const int W = outline.width(), H = outline.height();
    std::vector<int> rowCount(size_t(H), 0), columnCount(size_t(W), 0);
    QRect box;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (outline.pixel(x, y) != plain.pixel(x, y)) {
                ++rowCount[size_t(y)], ++columnCount[size_t(x)];
                box = box.united(QRect(x, y, 1, 1));
            }
    ASSERT_GT(box.width(), 16 * 6) << "cells of several pixels";
    ASSERT_GT(box.height(), 16 * 6);
    // Grid lines run across most of the particle; a diagonal lights a pixel or two a row.
    std::vector<bool> gridRow(static_cast<size_t>(H)), gridColumn(static_cast<size_t>(W));
    for (int y = 0; y < H; ++y)
        gridRow[size_t(y)] = rowCount[size_t(y)] > box.width() / 2;
    for (int x = 0; x < W; ++x)
        gridColumn[size_t(x)] = columnCount[size_t(x)] > box.height() / 2;
    EXPECT_EQ(indexRuns(gridRow, 1).size(), 17u);
    EXPECT_EQ(indexRuns(gridColumn, 1).size(), 17u);
    const auto nearLine = [](const std::vector<bool>& grid, int i) {
        for (int d = -1; d <= 1; ++d)
            if (i + d >= 0 && i + d < int(grid.size()) && grid[size_t(i + d)])
                return true;
        return false;
    };
    int inside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            inside += outline.pixel(x, y) != plain.pixel(x, y) && !nearLine(gridRow, y) && !nearLine(gridColumn, x);
    EXPECT_EQ(inside, 0) << "pixels drawn inside the voxels' squares";
    gl.closeView();
}

// Regression: the surfaces were lit on both sides, so a face seen from behind (the inside of a
// particle cut open by the stack's first and last frames) was lit as though it faced the eye.
// Lit on their front only, the same faces turned round (each triangle's winding reversed, so
// its normal points away from the eye) are shaded otherwise.
TEST(BioImageOpenGL, RegressionFacesSeenFromBehindWereLitAsTheirFront)
{
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);
    BioImageOpenGL gl(&img);
    openVoxelFaceTimeStack(gl, img, -1, 1.5);
    gl.camera.rotationY = 30;
    gl.camera.rotationX = 40;
    gl.listsDisabled = true;
    gl.surfaceResults[0].particles[0].show = false;
    const QImage plain = gl.makeImage();
    gl.surfaceResults[0].particles[0].show = true;
    const QImage front = gl.makeImage();
    for (SurfaceTriangle& t : gl.surfaceResults[0].surface->triangles)
        std::swap_ranges(t.v[1], t.v[1] + 3, t.v[2]);
    const QImage back = gl.makeImage();
    ASSERT_EQ(front.size(), back.size());
    int surface = 0, shadedOtherwise = 0;
    for (int y = 0; y < front.height(); ++y)
        for (int x = 0; x < front.width(); ++x)
            if (front.pixel(x, y) != plain.pixel(x, y)) {
                ++surface;
                shadedOtherwise += front.pixel(x, y) != back.pixel(x, y);
            }
    ASSERT_GT(surface, 500);
    EXPECT_GT(shadedOtherwise, surface * 9 / 10) << shadedOtherwise << " of " << surface;
    gl.closeView();
}

// Regression: the view drew the top face of every voxel over its bottom face however thin the
// frames were stacked. The flat 16 x 16 particle of one frame has 256 top faces, 256 bottom
// faces and 64 rim faces. Frames a pixel apart (0.025 scene units; 0.02 a volume plane) keep
// them all; a fifth of that (0.004 a plane) leaves the top faces out.
TEST(BioImageOpenGL, RegressionThinlyStackedFramesDrewTopFacesOverBottomFaces)
{
    const struct {
        float spacing;
        size_t faces;
    } cases[] = {{1.0f, 576}, {0.2f, 320}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spacing);
        SeqImageOffline img;
        view3dtest::makeTimeStack(img);
        BioImageOpenGL gl(&img);
        openVoxelFaceTimeStack(gl, img, 2, 1.5, c.spacing);
        ASSERT_EQ(gl.stack.planes.size(), 5u);
        EXPECT_NEAR(gl.stack.planes.front().depth - gl.stack.planes.back().depth, 4 * 0.025 * c.spacing, 1e-9);
        EXPECT_EQ(gl.surfaceResults[0].surface->triangles.size(), 2 * c.faces);
        gl.closeView();
    }
}

namespace {

// The pixels a scene draws in yellow (red and green well over blue) where `plain` differs.
int yellowChange(const QImage& im, const QImage& plain)
{
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const QRgb p = im.pixel(x, y);
            n += p != plain.pixel(x, y) && qRed(p) > qBlue(p) + 10 && qGreen(p) > qBlue(p) + 10;
        }
    return n;
}

} // namespace

// Regression: the marks written into an image's comment (the camera's Mark control, a foreign
// file's reader) drew no plane; only mark objects did. The comment's marks come first, then the
// objects, each a yellow plane of its own.
TEST(BioImageOpenGL, RegressionMarksInTheCommentDrewNoPlane)
{
    SeqImageOffline img;
    view3dtest::makeTimeStack(img);
    img.timeStamps = {0, 100, 200, 300, 400};
    BioImageOpenGL gl(&img);
    openAnalysedTimeStack(gl);
    const QImage plain = gl.makeImage();
    ElOp::EventMarks* marks = seqImageCommentMarks(&img);
    ASSERT_NE(marks, nullptr);
    const double t0 = img.frameTimeSec(0) * 0.001, t3 = img.frameTimeSec(3) * 0.001;
    ASSERT_LT(t0, t3);
    ElOp::EventMark object;
    object.time = t0;
    ASSERT_NE(marks->append(object), nullptr);
    ASSERT_EQ(appendMarkToComment(marks, 0, t3), 0);
    ASSERT_EQ(commentMarkTimes(marks).size(), 1u);
    const std::vector<double> times = gl.eventMarkTimes();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0], t3, 1e-6) << "the comment's mark first";
    EXPECT_EQ(times[1], t0);
    const QImage both = gl.makeImage();
    marks->clear();
    const QImage commentOnly = gl.makeImage();
    EXPECT_GT(yellowChange(commentOnly, plain), 1000) << "the comment's mark is a plane";
    EXPECT_NE(commentOnly, both) << "and the object's another";
    gl.closeView();
}

// Regression: mark planes were drawn in the time stack mode only, also where it showed a range
// of z slices, and never in the z reconstruction mode. They belong to every stack of frames
// and to no range of slices, in either surface mode.
TEST(BioImageOpenGL, RegressionMarkPlanesFollowedTheViewModeNotTheStack)
{
    const struct {
        bool zStack;
        int viewMode;
        bool planes;
    } cases[] = {{true, 3, false}, {true, 4, false}, {false, 3, true}, {false, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zStack * 10 + c.viewMode);
        SeqImageOffline img;
        if (c.zStack)
            view3dtest::makeStack(img, 8, 24);
        else
            view3dtest::makeTimeStack(img);
        if (!c.zStack)
            img.timeStamps = {0, 100, 200, 300, 400};
        BioImageOpenGL gl(&img);
        Record def = sharedDefaultRecord();
        ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
        gl.viewMode = c.viewMode;
        gl.firstPlane = 0, gl.lastPlane = c.zStack ? 4 : 0;
        ASSERT_EQ(gl.openWindow(nullptr), 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
        ASSERT_EQ(gl.stack.plan.source, c.zStack ? StackPlan::Slices : StackPlan::Frames);
        view3d::StackSurfaceSettings settings;
        view3d::StackSurfaceViewState state;
        state.thresholds = {1000};
        ASSERT_EQ(gl.analyzeSurfaces(settings, state), 0);
        ASSERT_FALSE(gl.surfaceResults.empty());
        const QImage plain = gl.makeImage();
        ElOp::EventMark m;
        m.time = img.frameTimeSec(0) * 0.001;
        ASSERT_NE(seqImageCommentMarks(&img)->append(m), nullptr);
        const int yellow = yellowChange(gl.makeImage(), plain);
        if (c.planes)
            EXPECT_GT(yellow, 1000);
        else
            EXPECT_EQ(yellow, 0);
        seqImageCommentMarks(&img)->clear();
        gl.closeView();
    }
}

// A time lapse with z planes seen as a temporal stack (first plane = last plane): the analysis
// finds its particles in the frames at z plane 0, where the square is bright in frames 1 and 2
// only (16 x 16 x 2 voxels), not in the z planes of the current frame, which are bright all
// through; a leading dark frame, bright everywhere, is left out of the stack and of the particle.
TEST(BioImageOpenGL, TemporalStackOfAnImageWithSlicesAnalysesItsDataFrames)
{
    AlertRecorder alerts;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 32, 32, 1, 5, 3,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < 5; ++f)
                                        for (int64_t z = 0; z < 3; ++z) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, z));
                                            for (int i = 0; i < 32 * 32; ++i) {
                                                const int x = i % 32, y = i / 32;
                                                const bool square = x >= 8 && x < 24 && y >= 8 && y < 24;
                                                const bool lit = f == 0 || z > 0 || (square && (f == 2 || f == 3));
                                                p[i] = lit ? 4000 : 100;
                                            }
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.stored.frameLayoutFlags = 0x1;   // frame 0 is the dark frame
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
    gl.viewMode = 3;
    gl.firstPlane = gl.lastPlane = 0;
    gl.thresholds[0] = 1000;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_EQ(gl.runSurfaceAnalysis(), 0);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join('|').toStdString();
    ASSERT_EQ(gl.surfaceResults.size(), 1u);
    ASSERT_NE(gl.surfaceResults[0].run, nullptr);
    EXPECT_FALSE(gl.surfaceResults[0].run->isZStack);
    EXPECT_EQ(gl.surfaceResults[0].run->planes, 4);
    EXPECT_EQ(gl.surfaceResults[0].run->firstFrame, 1);
    ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u);
    EXPECT_EQ(gl.surfaceResults[0].particles[0].voxels, 16 * 16 * 2);
    gl.closeView();
}

// A z range typed backwards (its first slice after its last) is no range: the view stacks the
// frames and the stack-surface browser gives its particles start and duration, so the analysis
// takes the same frames. It took the z slices between the two of the current frame, whose
// particles were drawn through a stack of frames with times of 0.
TEST(BioImageOpenGL, RegressionABackwardsZRangeWasAnalysedAsSlicesUnderAStackOfFrames)
{
    AlertRecorder alerts;
    SeqImageOffline img;
    // Five frames of three slices: at slice 0 a square in frames 2 and 3 only; the slices above
    // it bright all over, so the slices of any frame make one block of their own.
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 32, 32, 1, 5, 3,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < 5; ++f)
                                        for (int64_t z = 0; z < 3; ++z) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, z));
                                            for (int i = 0; i < 32 * 32; ++i) {
                                                const int x = i % 32, y = i / 32;
                                                const bool square = x >= 8 && x < 24 && y >= 8 && y < 24;
                                                p[i] = z > 0 || (square && (f == 2 || f == 3)) ? 4000 : 100;
                                            }
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.pixelSizeUm = 0.5;
    const struct {
        int64_t first, last;
        bool slices;
        int64_t planes, voxels;
    } cases[] = {
        {2, 0, false, 5, 16 * 16 * 2},   // backwards: the frames at slice 0
        {0, 2, true, 3, 32 * 32 * 2},    // forwards: the slices of the current frame
    };
    for (const auto& c : cases) {
        BioImageOpenGL gl(&img);
        Record def = sharedDefaultRecord();
        ASSERT_EQ(gl.applyRecord(def.data(), true), 0);
        gl.viewMode = 4;
        gl.firstPlane = c.first;
        gl.lastPlane = c.last;
        gl.thresholds[0] = 1000;
        ASSERT_EQ(gl.openWindow(nullptr), 0);
        EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join('|').toStdString();
        EXPECT_EQ(gl.stack.plan.source == StackPlan::Slices, c.slices) << c.first;
        ASSERT_EQ(gl.surfaceResults.size(), 1u);
        ASSERT_NE(gl.surfaceResults[0].run, nullptr);
        EXPECT_EQ(gl.surfaceResults[0].run->isZStack, c.slices) << c.first;
        EXPECT_EQ(gl.surfaceResults[0].run->planes, c.planes) << c.first;
        ASSERT_EQ(gl.surfaceResults[0].particles.size(), 1u) << c.first;
        EXPECT_EQ(gl.surfaceResults[0].particles[0].voxels, c.voxels) << c.first;
        gl.closeView();
    }
}
