// The quantum-dot tracker's trajectories over a TIFF time-lapse sample on a real X server: the
// sample's frames in an image window, a tracking run, and a trajectory of known path drawn in
// its palette colour; the screenshot is saved in the build folder and checked along the path.

#include "tests/app/seqPlotChecks.h"

#include "image/formats/Tiff.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/view/BioImageView.h"
#include "tracking/QDotTrackOverlay.h"
#include "tracking/QDotTrackerSession.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tracking/view/QDotTrackerDialog.h"
#include "tracking/view/QDotTracker3DWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QCheckBox>
#include <QTreeWidget>
#include <QWindow>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QBoxLayout>
#include <QPointer>
#include <QOpenGLContext>

#include <GL/gl.h>

#include <cstdlib>

namespace {

constexpr int kQdotSide = 32, kQdotChannels = 6, kQdotFrames = 12, kQdotZoom = 8;

// The first channel of every frame of the ImageJ hyperstack into a 16-bit sequence.
statusT loadQdotSampleFrames(SeqImageOffline& img)
{
    Tiff tiff;
    const QString path = QString::fromUtf8(QV_SAMPLES_DIR) + "/tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif";
    if (statusT st = tiff.openFile(fileT(QUrl::fromLocalFile(path))))
        return st;
    std::vector<std::vector<uint8_t>> planes(kQdotFrames, std::vector<uint8_t>(kQdotSide * kQdotSide));
    for (int f = 0; f < kQdotFrames; ++f) {
        const int page = f * kQdotChannels;
        for (int64_t k = tiff.highestIFD + 1; k <= page; ++k)
            if (statusT st = tiff.seekIFD(k))
                return st;
        if (statusT st = tiff.readStrips(page, planes[size_t(f)].data(), nullptr, nullptr, planes[size_t(f)].size()))
            return st;
    }
    const statusT st = img.setupNewImage(vec2<int>(1, 1), 2, kQdotSide, kQdotSide, 1, kQdotFrames, 1,
                                         [&](SeqImageOnDisk* im) -> statusT {
                                             for (int64_t f = 0; f < im->frameCount; ++f) {
                                                 auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                                 for (int i = 0; i < kQdotSide * kQdotSide; ++i)
                                                     p[i] = planes[size_t(f)][size_t(i)];
                                             }
                                             return 0;
                                         },
                                         nullptr, 0);
    img.setDataID("QD01", false);
    return st;
}

// One trajectory of one chunk through every frame of the sample: x = x0 + dx frame on row y,
// its points synaptic (class word 4) on odd frames when asked.
spotT risingTrajectory(double x0, double dx, double y, bool oddSynaptic)
{
    spotT s;
    s.segments.resize(1);
    for (int f = 0; f < kQdotFrames; ++f)
        s.segments[0].points.push_back(CoordT{x0 + dx * f, y, f, oddSynaptic && f % 2 ? 4 : 0});
    return s;
}

// How many pixels of two pictures of one size differ.
int pixelsDiffering(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

// How far a pixel is from grey: its largest component less its smallest.
int colourSpread(QRgb v)
{
    return std::max({qRed(v), qGreen(v), qBlue(v)}) - std::min({qRed(v), qGreen(v), qBlue(v)});
}

} // namespace

struct QdotTracksXvfbTest : SeqPlotWindowsFixture {
    // The sample's frames as a native image file in a window, with the tracker's views installed.
    void openQdotSample(SeqImageOffline& seq, const char* file, BioImageWindow** w)
    {
        installQDotTrackerViews();
        ASSERT_EQ(loadQdotSampleFrames(seq), 0);
        *w = openNativeImageInWindow(seq, dir.filePath(QString::fromLatin1(file)));
        ASSERT_NE(*w, nullptr);
    }
    // The sample tracked, its trajectories replaced by `spots`, and the 3-D trajectory view
    // opened and shown on the screen.
    void openTrajectoryView(SeqImageOffline& seq, const char* file, const std::vector<spotT>& spots,
                            SeqImageOnDisk** img, QDotTracker3DWindow** win)
    {
        BioImageWindow* w = nullptr;
        ASSERT_NO_FATAL_FAILURE(openTrackedSample(seq, file, &w));
        *img = w->image;
        (*img)->tracker->spots = spots;
        (*img)->tracker->garbageSpot = -1;
        *win = openQDotTracker3D(*img);
        ASSERT_NE(*win, nullptr);
        ASSERT_NE((*win)->view()->parent(), nullptr);
        QDotTracker3DWindow* shown = *win;
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return shown->windowHandle() && shown->windowHandle()->isExposed(); },
                                        dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    }
    // Closes the view with OK to its question, which ends the tracker.
    static void endTrajectoryView(QDotTracker3DWindow* win)
    {
        auto ask = qdotTracker3DConfirmClose();
        qdotTracker3DConfirmClose() = [] { return true; };
        win->close();
        qdotTracker3DConfirmClose() = ask;
    }
    // The sample opened and tracked once with the stored settings.
    void openTrackedSample(SeqImageOffline& seq, const char* file, BioImageWindow** w)
    {
        ASSERT_NO_FATAL_FAILURE(openQdotSample(seq, file, w));
        QDotTrackerSession run(*(*w)->image);
        ASSERT_EQ(run.accept(), 0);
        ASSERT_TRUE((*w)->image->tracker);
    }
};

TEST_F(QdotTracksXvfbTest, TrajectoriesOverTheSampleAreDrawnOnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    BioImageWindow* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(openQdotSample(seq, "sample.dts", &w));
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->frameCount, kQdotFrames);
    {
        QDotTrackerSession run(*img);
        ASSERT_EQ(run.accept(), 0);
    }
    ASSERT_TRUE(img->tracker);
    // A trajectory of known path: a horizontal line through row 16, from x 4 to 28.
    spotT known;
    known.segments.resize(1);
    for (int f = 0; f < kQdotFrames; ++f)
        known.segments[0].points.push_back(CoordT{4.0 + 24.0 * f / (kQdotFrames - 1), 16, f, 0});
    img->tracker->spots.push_back(known);
    const int64_t index = int64_t(img->tracker->spots.size()) - 1;
    // Three points wide, so the line stands out of the sample's pixels.
    Pref(QStringLiteral("QdotTrackerOptions_linethickness")).setValue(3);
    uint16_t rgb[3];
    qdotTrajectoryColour(*img->tracker, index, rgb);

    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    view->setMagnification(100 * kQdotZoom);
    img->dispBufferStale = true;
    view->refresh();
    QWidget* top = view->window();
    top->resize(std::max(top->width(), kQdotSide * kQdotZoom + 200), std::max(top->height(), kQdotSide * kQdotZoom + 160));
    top->show();
    top->raise();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    const QPoint origin = view->viewport()->mapToGlobal(QPoint(0, 0));
    auto screenAt = [&](double ix, double iy) { return origin + QPoint(int(ix * kQdotZoom), int(iy * kQdotZoom)); };
    auto inColour = [&](QRgb c) {
        return std::abs(qRed(c) - rgb[0] / 257) <= 6 && std::abs(qGreen(c) - rgb[1] / 257) <= 6 &&
               std::abs(qBlue(c) - rgb[2] / 257) <= 6;
    };
    // The line runs through the pixel centres of row 16.
    auto lineNear = [&](const QImage& shot, QPoint p) {
        int hits = 0;
        for (int dy = -1; dy <= 1; ++dy)
            if (shot.rect().contains(p + QPoint(0, dy)) && inColour(shot.pixel(p + QPoint(0, dy))))
                ++hits;
        return hits >= 2;
    };
    QImage shot;
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            view->viewport()->update();
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return lineNear(shot, screenAt(16, 16));
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)))
        << "the trajectory did not show on the screen";
    const QString path = QDir(QV_BINARY_DIR).filePath("qdot_tracks_xvfb_screenshot.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    for (double x : {6.0, 10.0, 20.0, 26.0})
        EXPECT_TRUE(lineNear(shot, screenAt(x, 16))) << x;
    // Beyond its ends no line of its colour.
    EXPECT_FALSE(lineNear(shot, screenAt(1, 16)));
    EXPECT_FALSE(lineNear(shot, screenAt(16, 4)));
    Pref(QStringLiteral("QdotTrackerOptions_linethickness")).setValue(QVariant());
}

// The 2-D trajectory drawer beside the sample's image window: a run selected in its list is
// drawn in red in the MSD plot on the screen.
TEST_F(QdotTracksXvfbTest, theDrawerShowsTheMsdPlotOfASelectedRunOnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    BioImageWindow* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTrackedSample(seq, "drawer.dts", &w));
    SeqImageOnDisk* img = w->image;
    // A marked trajectory of one synaptic run across the sample's frames.
    spotT known;
    known.expanded = 1;
    segmentT runOfOne;
    runOfOne.location = 4;
    for (int f = 0; f < kQdotFrames; ++f)
        runOfOne.points.push_back(CoordT{4.0 + 2.0 * (f % 3), 16.0 + (f % 2), f, 4});
    known.allPoints = runOfOne.points;
    known.segments2.push_back(runOfOne);
    known.segments.push_back(runOfOne);
    img->tracker->spots.push_back(known);
    QWidget* top = w->imageView()->window();
    top->show();
    // The drawer opens beside the image window and is made larger here: the window goes to the
    // screen's top left corner, or where an earlier test of the process left the windows (or
    // where the first window of a process opens) the plot lies beyond the screen's edge and
    // shows nothing. Screen y runs up from the bottom.
    w->window()->setFrameTopLeftPoint(QPointF(20, top->screen()->geometry().height() - 40));
    QWidget* drawer = openQDotDrawer(img, top);
    ASSERT_NE(drawer, nullptr);
    drawer->resize(720, 420);
    ASSERT_TRUE(drawer->screen()->geometry().contains(drawer->frameGeometry()))
        << "the drawer lies on the screen";
    auto* list = drawer->findChild<QTreeWidget*>(QStringLiteral("1"));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->topLevelItemCount(), 1);
    QTreeWidgetItem* spot = list->topLevelItem(list->topLevelItemCount() - 1);
    // The run and its points, flat under the spot.
    ASSERT_EQ(spot->childCount(), 1 + kQdotFrames);
    spot->setExpanded(true);
    list->setCurrentItem(spot->child(0));
    QWidget* msd = drawer->findChild<QWidget*>(QStringLiteral("20"));
    ASSERT_NE(msd, nullptr);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return drawer->windowHandle() && drawer->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    auto redInPlot = [&](const QImage& shot) {
        const QPoint o = msd->mapToGlobal(QPoint(0, 0));
        int n = 0;
        for (int y = 0; y < msd->height(); ++y)
            for (int x = 0; x < msd->width(); ++x) {
                const QPoint p = o + QPoint(x, y);
                if (!shot.rect().contains(p))
                    continue;
                const QRgb c = shot.pixel(p);
                n += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60 ? 1 : 0;
            }
        return n;
    };
    QImage shot;
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            msd->update();
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return redInPlot(shot) > 20;
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)))
        << "the run's MSD curve did not show on the screen";
    ASSERT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath("qdot_drawer_xvfb_screenshot.png"), "PNG"));
    drawer->close();
}

TEST_F(QdotTracksXvfbTest, TrajectoryViewDrawsBallsThroughTheStack)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    // One trajectory rising through every frame, drawn alone.
    const spotT known = risingTrajectory(8, 1, 16, true);
    SeqImageOnDisk* img = nullptr;
    QDotTracker3DWindow* win = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTrajectoryView(seq, "sample3d.dts", {known}, &img, &win));
    ASSERT_EQ(win->list()->topLevelItemCount(), 1);
    // Coloured (lit, not grey) pixels where the balls project.
    const QDot3DScene scene = QDot3DScene::of(kQdotSide, kQdotSide, kQdotFrames);
    auto lit = [&](const QImage& shot) {
        int n = 0;
        for (const CoordT& c : known.segments[0].points) {
            const std::array<double, 3> p = scene.position(c);
            const std::array<double, 3> q = view3d::transformPoint(win->view()->mvp(), p[0], p[1], p[2]);
            const int x = int((q[0] + 1) / 2 * shot.width()), y = int((1 - q[1]) / 2 * shot.height());
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    if (!shot.rect().contains(x + dx, y + dy))
                        continue;
                    n += colourSpread(shot.pixel(x + dx, y + dy)) > 60 ? 1 : 0;
                }
        }
        return n;
    };
    QImage shot;
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            shot = win->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            return lit(shot) > 20;
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)))
        << "the trajectory's balls did not show";
    ASSERT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath("qdot_3d_xvfb_screenshot.png"), "PNG"));
    // The whole window, the trajectory list beside the view, as the screen shows it.
    const QRect frame = win->frameGeometry();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    ASSERT_FALSE(screen.isNull());
    ASSERT_TRUE(screen.save(QDir(QV_BINARY_DIR).filePath("qdot_3d_window_xvfb_screenshot.png"), "PNG"));
    // The frame plane is compiled once into display list 9000 and called at every later paint.
    QDotTracker3D* gl = win->gl();
    ASSERT_TRUE(gl->hasList(QDotTracker3D::kFrameList));
    EXPECT_FALSE(gl->hasList(QDotTracker3D::kSynapseList));   // no synapse image
    win->view()->makeCurrent();
    EXPECT_TRUE(glIsList(gl->nameOf(QDotTracker3D::kFrameList)));
    win->view()->doneCurrent();
    const int64_t compiled = gl->listsCompiled();
    shot = win->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(gl->listsCompiled(), compiled);
    EXPECT_GT(lit(shot), 20);
    // The plane shows the frame's grey pixels inside its projection; without it they go.
    auto greyInPlane = [&](const QImage& im) {
        const double z = scene.depth(double(img->currentFrame));
        int n = 0;
        for (double fy = 0.2; fy <= 0.8; fy += 0.02)
            for (double fx = 0.2; fx <= 0.8; fx += 0.02) {
                const std::array<double, 3> q = view3d::transformPoint(
                    win->view()->mvp(), scene.x.origin + fx * scene.x.extent, scene.y.origin + fy * scene.y.extent, z);
                const int x = int((q[0] + 1) / 2 * im.width()), y = int((1 - q[1]) / 2 * im.height());
                if (!im.rect().contains(x, y))
                    continue;
                const QRgb v = im.pixel(x, y);
                n += std::max({qRed(v), qGreen(v), qBlue(v)}) > 8 && colourSpread(v) <= 8 ? 1 : 0;
            }
        return n;
    };
    const int greyShown = greyInPlane(shot);
    EXPECT_GT(greyShown, 100);
    static_cast<QCheckBox*>(win->control(1006))->click();
    EXPECT_FALSE(gl->hasList(QDotTracker3D::kFrameList));
    shot = win->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(greyInPlane(shot), greyShown / 4);
    static_cast<QCheckBox*>(win->control(1006))->click();
    shot = win->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_NEAR(greyInPlane(shot), greyShown, greyShown / 20);
    // The plane is the frame as the image window renders it: pixel centres away from the
    // trajectory show the display buffer's colours, in a coloured table too.
    auto framePixelsShown = [&](int* coloured) {
        const int iw = std::abs(img->imageRect.s.x), ih = std::abs(img->imageRect.s.y);
        ASSERT_EQ(img->dispRgb32.count(), int64_t(iw) * ih);
        const double z = scene.depth(double(img->currentFrame));
        int same = 0, looked = 0;
        for (int iy : {3, 7, 25, 28})
            for (int ix : {2, 5, 24, 29}) {
                const std::array<double, 3> q =
                    view3d::transformPoint(win->view()->mvp(), scene.x.at(ix + 0.5), scene.y.at(iy + 0.5), z);
                const int x = int((q[0] + 1) / 2 * shot.width()), y = int((1 - q[1]) / 2 * shot.height());
                if (!shot.rect().contains(x, y))
                    continue;
                ++looked;
                const QRgb v = shot.pixel(x, y);
                same += (v & 0xFFFFFFu) == (img->dispRgb32.data()[iy * iw + ix] & 0xFFFFFFu) ? 1 : 0;
                *coloured += colourSpread(v) > 30 ? 1 : 0;
            }
        EXPECT_GE(looked, 12);
        EXPECT_GE(same, looked - 1) << same << " of " << looked;
    };
    int coloured = 0;
    framePixelsShown(&coloured);
    img->selectLut(int16_t(8003), int16_t(0));
    ASSERT_EQ(img->renderFrameForTracks(-1, nullptr), 0);
    shot = win->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    coloured = 0;
    framePixelsShown(&coloured);
    EXPECT_GT(coloured, 3);
    img->selectLut(int16_t(8000), int16_t(0));
    ASSERT_EQ(img->renderFrameForTracks(-1, nullptr), 0);
    shot = win->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // The frame rendered anew (a new display range, say): the view builds its planes again.
    EXPECT_FALSE(win->view()->planesStale());
    ASSERT_EQ(img->renderFrameForTracks(-1, nullptr), 0);
    EXPECT_TRUE(win->view()->planesStale());
    const int64_t before = gl->listsCompiled();
    shot = win->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(gl->listsCompiled(), before + 1);
    EXPECT_FALSE(win->view()->planesStale());
    // With unverified trajectories hidden, nothing coloured is left.
    static_cast<QCheckBox*>(win->control(1004))->click();
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            shot = win->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            return lit(shot) == 0;
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)));
    EXPECT_EQ(win->list()->topLevelItemCount(), 0);
    // Closing asks first; Cancel keeps the tracker, OK ends it.
    auto ask = qdotTracker3DConfirmClose();
    qdotTracker3DConfirmClose() = [] { return false; };
    win->close();
    EXPECT_TRUE(img->tracker);
    EXPECT_EQ(qdotTracker3DOf(img), win);
    qdotTracker3DConfirmClose() = [] { return true; };
    win->close();
    qdotTracker3DConfirmClose() = ask;
    EXPECT_FALSE(img->tracker);
    EXPECT_EQ(qdotTracker3DOf(img), nullptr);
}

// When Qt destroys the view's context (it makes a new one when the view moves to a window that
// does not share its contexts), the view's lists go with it: deleted while the old context is
// current and compiled again at the next paint, which shows the balls and the frame as before.
TEST_F(QdotTracksXvfbTest, TheTrajectoryViewCompilesItsListsAgainInANewContext)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    const spotT known = risingTrajectory(6, 2, 10, false);
    SeqImageOnDisk* img = nullptr;
    QDotTracker3DWindow* win = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTrajectoryView(seq, "context3d.dts", {known}, &img, &win));
    QDotTracker3D* gl = win->gl();
    QDotTracker3DView* view = win->view();
    const QImage first = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(gl->hasList(QDotTracker3D::kFrameList));
    const unsigned oldName = gl->nameOf(QDotTracker3D::kFrameList);
    const int64_t compiled = gl->listsCompiled();

    // What the view does when its context says it goes.
    view->contextGoing();
    EXPECT_FALSE(gl->hasList(QDotTracker3D::kFrameList));
    view->makeCurrent();
    EXPECT_FALSE(glIsList(oldName));
    view->doneCurrent();

    const QImage again = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(gl->listsCompiled(), compiled + 1);
    ASSERT_TRUE(gl->hasList(QDotTracker3D::kFrameList));
    view->makeCurrent();
    EXPECT_TRUE(glIsList(gl->nameOf(QDotTracker3D::kFrameList)));
    view->doneCurrent();
    ASSERT_EQ(again.size(), first.size());
    EXPECT_LT(pixelsDiffering(first, again), first.width() * first.height() / 100);
    ASSERT_TRUE(again.save(QDir(QV_BINARY_DIR).filePath("qdot_3d_new_context_xvfb_screenshot.png"), "PNG"));
    // Later paints call the new lists.
    (void)view->grabFramebuffer();
    EXPECT_EQ(gl->listsCompiled(), compiled + 1);
    endTrajectoryView(win);
    EXPECT_FALSE(img->tracker);
}

// The frame and synapse planes are compiled into lists of their own and drawn through the
// planes' list that calls them: the picture is the one drawn without any list, and dropping a
// plane drops the list calling it, so the next paint builds both again.
TEST_F(QdotTracksXvfbTest, ThePlanesListCallsThePlaneListsAndDrawsTheSamePicture)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    const spotT known = risingTrajectory(6, 2, 10, false);
    SeqImageOnDisk* img = nullptr;
    QDotTracker3DWindow* win = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTrajectoryView(seq, "planes3d.dts", {known}, &img, &win));
    // A synapse image: a block of synapses in the upper left quarter.
    QDotTrackerT& t = *img->tracker;
    t.synapseMaskW = t.synapseMaskH = kQdotSide;
    t.synapseMask.assign(size_t(kQdotSide) * kQdotSide, 0);
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x)
            t.synapseMask[size_t(y) * kQdotSide + size_t(x)] = 1;
    QDotTracker3D* gl = win->gl();
    QDotTracker3DView* view = win->view();
    gl->dropLists();
    (void)view->grabFramebuffer();
    ASSERT_TRUE(gl->hasList(QDotTracker3D::kPlanesList));
    ASSERT_TRUE(gl->hasList(QDotTracker3D::kFrameList));
    ASSERT_TRUE(gl->hasList(QDotTracker3D::kSynapseList));
    view->makeCurrent();
    for (int id : {QDotTracker3D::kPlanesList, QDotTracker3D::kFrameList, QDotTracker3D::kSynapseList})
        EXPECT_TRUE(glIsList(gl->nameOf(id))) << id;
    view->doneCurrent();
    const int64_t compiled = gl->listsCompiled();
    const QImage listed = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(gl->listsCompiled(), compiled);   // only called

    // Without lists every plane is drawn directly: the same picture.
    gl->listsDisabled = true;
    gl->dropLists();
    const QImage direct = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(gl->listIds().empty());
    ASSERT_EQ(direct.size(), listed.size());
    EXPECT_EQ(pixelsDiffering(listed, direct), 0);
    gl->listsDisabled = false;
    // Behind the frame the synapse plane shows: drawn through the lists, as without them.
    t.view3d.showFramePlane = false;
    gl->dropLists();
    const QImage synapsesListed = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    t.view3d.showSynapses = false;
    gl->dropLists();
    const QImage bare = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(pixelsDiffering(synapsesListed, bare), 50);
    t.view3d.showSynapses = true;
    gl->listsDisabled = true;
    gl->dropLists();
    EXPECT_EQ(pixelsDiffering(synapsesListed, view->grabFramebuffer().convertToFormat(QImage::Format_RGB32)), 0);
    gl->listsDisabled = false;
    t.view3d.showFramePlane = true;
    gl->dropLists();

    // Dropping the frame plane (another frame shown) takes the planes' list along; the
    // synapse plane's list stays and is called again.
    (void)view->grabFramebuffer();
    const unsigned synapses = gl->nameOf(QDotTracker3D::kSynapseList);
    gl->deleteList(QDotTracker3D::kFrameList);
    EXPECT_FALSE(gl->hasList(QDotTracker3D::kPlanesList));
    EXPECT_TRUE(gl->hasList(QDotTracker3D::kSynapseList));
    const QImage rebuilt = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(gl->hasList(QDotTracker3D::kPlanesList));
    EXPECT_TRUE(gl->hasList(QDotTracker3D::kFrameList));
    EXPECT_EQ(gl->nameOf(QDotTracker3D::kSynapseList), synapses);
    EXPECT_EQ(pixelsDiffering(listed, rebuilt), 0);
    ASSERT_TRUE(rebuilt.save(QDir(QV_BINARY_DIR).filePath("qdot_3d_planes_xvfb_screenshot.png"), "PNG"));
    endTrajectoryView(win);
}

// The view's mouse on the screen: a click on a ball makes its chunk current; with Alt (the
// Option key) a ball of another trajectory moves its chunk into the current one, and the
// emptied trajectory goes; a drag beside the balls turns the view; the wheel zooms about the
// current chunk.
TEST_F(QdotTracksXvfbTest, TheTrajectoryViewPicksTurnsAndZoomsWithTheMouse)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    // Trajectory 0 along the top rows in frames 0-5, trajectory 1 along the bottom in 6-11.
    std::vector<spotT> two(2);
    for (int s = 0; s < 2; ++s) {
        two[size_t(s)].segments.resize(1);
        for (int f = 0; f < 6; ++f)
            two[size_t(s)].segments[0].points.push_back(CoordT{6.0 + 3 * f, s == 0 ? 6.0 : 26.0, f + 6 * s, 0});
    }
    SeqImageOnDisk* img = nullptr;
    QDotTracker3DWindow* win = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTrajectoryView(seq, "mouse3d.dts", two, &img, &win));
    QDotTracker3DView* view = win->view();
    QDotTracker3D* gl = win->gl();
    (void)view->grabFramebuffer();
    auto screenOf = [&](const CoordT& c) {
        const std::array<double, 3> p = gl->scene().position(c);
        const std::array<double, 3> q = view3d::transformPoint(gl->mvp(), p[0], p[1], p[2]);
        return QPointF((q[0] + 1) / 2 * view->width(), (1 - q[1]) / 2 * view->height());
    };
    auto press = [&](QPointF at, Qt::KeyboardModifiers mods) {
        QMouseEvent down(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(view, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
        QCoreApplication::sendEvent(view, &up);
    };
    QDotTrackerT::View3DState& v = img->tracker->view3d;
    press(screenOf(img->tracker->spots[0].segments[0].points[2]), Qt::NoModifier);
    EXPECT_EQ(v.currentSpot, 0);
    EXPECT_EQ(v.currentSegment, 0);
    // Alt on trajectory 1's ball: its chunk joins trajectory 0, which is all that is left.
    press(screenOf(img->tracker->spots[1].segments[0].points[3]), Qt::AltModifier);
    ASSERT_EQ(img->tracker->spots.size(), 1u);
    EXPECT_EQ(img->tracker->spots[0].segments.size(), 2u);
    EXPECT_EQ(v.currentSpot, 0);
    EXPECT_EQ(v.currentSegment, 1);
    EXPECT_EQ(win->list()->topLevelItemCount(), 1);
    // A drag in a corner, away from every ball, turns the view.
    const double rotY = gl->camera.rotationY, rotX = gl->camera.rotationX;
    const QPointF from(8, 8), to(60, 40);
    QMouseEvent down(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view, &down);
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(view, &up);
    EXPECT_EQ(v.currentSegment, 1);   // no ball was hit
    EXPECT_TRUE(gl->camera.rotationY != rotY || gl->camera.rotationX != rotX);
    // One wheel step down: the eye comes 0.9 times as far from the current chunk's first point
    // (the camera in micrometres, the scene in units).
    std::array<double, 3> anchor = gl->scene().position(CoordT{6, 26, 6, 0});
    for (double& a : anchor)
        a *= gl->micronsPerUnit;
    const float eye0[3] = {gl->camera.eye[0], gl->camera.eye[1], gl->camera.eye[2]};
    QWheelEvent wheel(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(gl->camera.eye[k], anchor[size_t(k)] - (anchor[size_t(k)] - eye0[k]) * 0.9,
                    1e-5 * gl->micronsPerUnit)
            << k;
    // OK to the close question ends the tracker from inside the window's close event; the
    // window goes after it, its GL context with it, reaching nothing of the view object gone.
    QPointer<QDotTracker3DWindow> closing(win);
    endTrajectoryView(win);
    EXPECT_FALSE(img->tracker);
    ASSERT_TRUE(closing);
    EXPECT_FALSE(closing->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing);
}

// Two tracked images, each with its trajectory view: the program's GL contexts share their
// lists, so each view compiles its planes under names of its own. Ending one view's tracker
// drops its lists and leaves the other view's picture as it was. (With list numbers shared by
// all views, the first view's drop took the second view's frame plane with it.)
TEST_F(QdotTracksXvfbTest, TwoTrajectoryViewsKeepTheirOwnPlanes)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seqA(1), seqB(1);
    SeqImageOnDisk* imgA = nullptr;
    SeqImageOnDisk* imgB = nullptr;
    QDotTracker3DWindow* winA = nullptr;
    QDotTracker3DWindow* winB = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTrajectoryView(seqA, "twoA.dts", {risingTrajectory(6, 2, 10, false)}, &imgA, &winA));
    ASSERT_NO_FATAL_FAILURE(openTrajectoryView(seqB, "twoB.dts", {risingTrajectory(4, 1, 20, false)}, &imgB, &winB));
    (void)winA->view()->grabFramebuffer();
    const QImage before = winB->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(winA->gl()->hasList(QDotTracker3D::kFrameList));
    ASSERT_TRUE(winB->gl()->hasList(QDotTracker3D::kFrameList));
    EXPECT_NE(winA->gl()->nameOf(QDotTracker3D::kFrameList), winB->gl()->nameOf(QDotTracker3D::kFrameList));
    QDotTracker3D* glB = winB->gl();
    const int64_t compiledB = glB->listsCompiled();
    endTrajectoryView(winA);
    EXPECT_FALSE(imgA->tracker);
    const QImage after = winB->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(glB->listsCompiled(), compiledB);   // called, not compiled again
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(pixelsDiffering(before, after), 0);
    endTrajectoryView(winB);
    EXPECT_FALSE(imgB->tracker);
}
