// The movie recorder in the started program, reached through the camera panel's options pop-up:
// one window for the run, fed by the dummy camera when the device folder holds no capture device
// and by the first device through the video source when there is one; its runs from the buttons,
// the movie read back with ffprobe and ffmpeg, and the close box that keeps the recorder.
#include "tests/app/startup/startedProgram.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/VideoCapture.h"
#include "acquisition/VideoCaptureCamera.h"
#include "acquisition/view/MovieRecorderWindow.h"
#include "app/qvrn_cocoa.h"
#include "core/pref.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"
#include "tests/acquisition/streamingVideoDevice.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

namespace {

bool recorderWaitFor(const std::function<bool()>& done, int seconds = 30)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds) * int64_t(NSEC_PER_SEC)));
}

// The item with the tag of the options pop-up of a panel's window, chosen as a user chooses it.
void chooseRecorderOption(BioImageDialog* panel, qlonglong tag)
{
    panel->showPanel();
    windowT* w = startedProgram::cameraPanelWindow(panel);
    ASSERT_NE(w, nullptr);
    auto* b = qobject_cast<QPushButton*>(w->viewWithTag(95));
    ASSERT_TRUE(b && b->menu());
    emit b->menu()->aboutToShow();   // the pop-up is built as it opens
    for (QAction* a : b->menu()->actions())
        if (a->data().toLongLong() == tag) {
            a->trigger();
            return;
        }
    ADD_FAILURE() << "no options item " << tag;
}

// The recorder's temporary movie goes into a folder of the test's own, and the program's opener
// lists the capture devices of an empty folder; both come back when it goes.
class RecorderScene {
public:
    RecorderScene()
    {
        startedProgram::delegate();
        hadTmp_ = qEnvironmentVariableIsSet("TMPDIR");
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir.path().toUtf8());
        installVideoCaptureDevices(dir.path());
        release();
    }
    ~RecorderScene()
    {
        release();
        installVideoCaptureDevices();
        if (hadTmp_)
            qputenv("TMPDIR", savedTmp_);
        else
            qunsetenv("TMPDIR");
    }
    QTemporaryDir dir;
    // Lets the program's recorder go; its window goes with the controller, on the next round of
    // the event loop, which is run here.
    static void release()
    {
        releaseProgramMovieRecorder();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    bool hadTmp_ = false;
    QByteArray savedTmp_;
};

// Runs with the button until `frames` more frames were shown, then stops with it and waits for
// the window to show the end of the run.
void runRecorderWith(MovieRecorderWindow* w, QPushButton* button, int64_t frames)
{
    const int64_t before = w->recorder().framesShown();
    button->click();
    ASSERT_TRUE(w->recorder().isRunning());
    ASSERT_TRUE(recorderWaitFor([&] { return w->recorder().framesShown() >= before + frames; }));
    button->click();
    // Every run button is offered again once the window took the end of the run.
    ASSERT_TRUE(recorderWaitFor([&] {
        return !w->recorder().isRunning() && w->monitorButton()->isEnabled() && w->recordButton()->isEnabled() &&
               w->savingRecordButton()->isEnabled();
    }));
}

struct RecorderProbe {
    int frames = -1, width = -1, height = -1;
};

// ffprobe's count of decoded frames and the size of the first video stream.
RecorderProbe probeRecordedMovie(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames,width,height", "-of", "default=nw=1", path});
    p.waitForFinished(60000);
    RecorderProbe r;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = line.trimmed().split('=');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "nb_read_frames")
            r.frames = kv[1].toInt();
        else if (kv[0] == "width")
            r.width = kv[1].toInt();
        else if (kv[0] == "height")
            r.height = kv[1].toInt();
    }
    return r;
}

// The first frame of a movie as ffmpeg decodes it, one grey level per pixel.
QByteArray firstRecordedGreyFrame(const QString& path)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

} // namespace

// The recorder's window opens at the frame its camera type stored, and a new one keeps the frame
// the window had when it went; the side panel is opened with it and shows its camera image once
// a run starts.
TEST(MovieRecorderStartUp, theWindowTakesItsStoredFrameAndTheSidePanelShowsItsCamera)
{
    RecorderScene scene;
    BioImageDialog* p0 = gCameraPanel[0];
    ASSERT_NE(p0, nullptr);
    const QString key = QStringLiteral("BioImageMovie_dummy camera.windowLocation");
    const QVariant saved = Pref(key).value();
    // Larger than the window's least size (its menu bar and the recorder's controls), with room
    // to spare: the menu bar is wider once other windows of the program have added their menus.
    Pref(key).setValue(stringFromRect(rectT<double>(140, 120, 1000, 560)));
    chooseRecorderOption(p0, 112);
    MovieRecorderWindowT* rec = programMovieRecorder();
    ASSERT_TRUE(rec && rec->window());
    // A stored frame larger than the screen (the test's is small) gives way to the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto opensAt = [&area](QWidget* window, const QRect& stored) {
        if (area.contains(stored.adjusted(-4, -40, 4, 4)))
            EXPECT_EQ(window->geometry(), stored);
        else
            EXPECT_TRUE(area.contains(window->frameGeometry()));
    };
    opensAt(rec->window(), QRect(140, 120, 1000, 560));
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    EXPECT_NE(panel.window(), nullptr) << "the side panel is opened with the recorder";

    MovieRecorderWindow* w = rec->recorderWindow();
    ASSERT_NE(w, nullptr);
    runRecorderWith(w, w->monitorButton(), 2);
    EXPECT_EQ(panel.currentImage(), &w->recorder().camera());
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_TRUE(panel.window()->isVisibleNS());

    // Moved and closed, the window's own frame is what the next recorder opens at.
    rec->window()->setGeometry(QRect(160, 150, 960, 540));
    rec->window()->close();
    RecorderScene::release();
    chooseRecorderOption(p0, 112);
    rec = programMovieRecorder();
    ASSERT_TRUE(rec && rec->window());
    opensAt(rec->window(), QRect(160, 150, 960, 540));
    rec->window()->close();
    p0->hidePanel();
    Pref(key).setValue(saved);
}

TEST(MovieRecorderStartUp, theOptionsItemOpensOneRecorderThatTheDummyCameraFeedsWithoutADevice)
{
    RecorderScene scene;
    BioImageDialog* p0 = gCameraPanel[0];
    BioImageDialog* p1 = gCameraPanel[1];
    ASSERT_TRUE(p0 && p1);
    ASSERT_EQ(programMovieRecorder(), nullptr);
    chooseRecorderOption(p0, 112);
    MovieRecorderWindowT* rec = programMovieRecorder();
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->window(), nullptr);
    EXPECT_TRUE(rec->window()->isVisibleNS());
    EXPECT_EQ(rec->window()->title(), "dummy camera movie recorder");
    QString listed;
    bool bold = false, sub = false;
    EXPECT_TRUE(rec->isAppearInWindowMenu(&listed, &bold, &sub));
    EXPECT_EQ(listed, "dummy camera movie recorder");
    MovieRecorderWindow* w = rec->recorderWindow();
    ASSERT_NE(w, nullptr);
    BioImageOnline& cam = w->recorder().camera();
    // The dummy camera, laid out as the panel's full frame.
    EXPECT_EQ(cam.backEnd(), nullptr);
    EXPECT_EQ(dynamic_cast<VideoCaptureImage*>(&cam), nullptr);
    EXPECT_EQ(cam.width, p0->fullImage.width);
    EXPECT_EQ(cam.height, p0->fullImage.height);

    // The other panel's item shows the same recorder.
    chooseRecorderOption(p1, 112);
    EXPECT_EQ(programMovieRecorder(), rec);
    p1->hidePanel();

    // Monitor: frames shown, no movie, nothing to save.
    runRecorderWith(w, w->monitorButton(), 3);
    EXPECT_EQ(w->recorder().lastStatus(), 0);
    EXPECT_TRUE(w->recorder().lastMoviePath().isEmpty());
    EXPECT_FALSE(w->saveButton()->isEnabled());
    EXPECT_FALSE(QFile::exists(w->recorder().tempPath()));

    // Record: the temporary movie holds every frame written, at the picture's size.
    runRecorderWith(w, w->recordButton(), 6);
    EXPECT_EQ(w->recorder().lastStatus(), 0);
    const QString movie = w->recorder().lastMoviePath();
    // In the recorder's own folder inside the temporary folder.
    EXPECT_EQ(QFileInfo(movie).fileName(), QStringLiteral("dummy camera movie recorder.mov"));
    EXPECT_EQ(QFileInfo(QFileInfo(movie).absolutePath()).absolutePath(), QDir(scene.dir.path()).absolutePath());
    ASSERT_TRUE(QFile::exists(movie));
    ASSERT_GT(w->recorder().framesWritten(), 0);
    const auto [pw, ph] = w->recorder().pictureSize(cam.width, cam.height);
    const RecorderProbe got = probeRecordedMovie(movie);
    EXPECT_EQ(got.frames, w->recorder().framesWritten());
    EXPECT_EQ(got.width, pw);
    EXPECT_EQ(got.height, ph);
    EXPECT_TRUE(w->saveButton()->isEnabled());
    EXPECT_TRUE(w->playerView()->isVisibleTo(w));
    EXPECT_FALSE(w->imageView()->isVisibleTo(w));

    // The close box only hides: the same recorder and camera take the next command.
    rec->window()->close();
    EXPECT_FALSE(rec->window()->isVisibleNS());
    EXPECT_EQ(programMovieRecorder(), rec);
    EXPECT_EQ(&rec->recorderWindow()->recorder().camera(), &cam);
    EXPECT_TRUE(QFile::exists(movie));
    messageT monitor;
    monitor.code = 31001;
    const int64_t shown = w->recorder().framesShown();
    rec->doCommand(&monitor);
    EXPECT_TRUE(w->recorder().isRunning());
    EXPECT_TRUE(recorderWaitFor([&] { return w->recorder().framesShown() >= shown + 2; }));
    messageT stop;
    stop.code = 31005;
    rec->doCommand(&stop);
    ASSERT_TRUE(recorderWaitFor([&] { return !w->recorder().isRunning(); }));
    EXPECT_FALSE(rec->window()->isVisibleNS());

    // The item brings the hidden recorder back.
    chooseRecorderOption(p0, 112);
    EXPECT_EQ(programMovieRecorder(), rec);
    EXPECT_TRUE(rec->window()->isVisibleNS());

    // Let go, the recorder takes its temporary movie with it.
    RecorderScene::release();
    EXPECT_FALSE(QFile::exists(movie));
}

TEST(MovieRecorderStartUp, theFirstCaptureDeviceFeedsTheRecorderThroughTheVideoSource)
{
    RecorderScene scene;
    // A device that streams a picture white on the left half, black on the right, its rows padded.
    StreamingVideoDevices devices(StreamingVideoDevices::halfWhite(64, 48, 16), 64, 48, 64 * 4 + 16);
    chooseRecorderOption(gCameraPanel[0], 112);
    MovieRecorderWindowT* rec = programMovieRecorder();
    ASSERT_NE(rec, nullptr);
    MovieRecorderWindow* w = rec->recorderWindow();
    ASSERT_NE(w, nullptr);
    // Every live image reports the dummy camera's type: the title and the settings stay its own.
    EXPECT_EQ(rec->window()->title(), "dummy camera movie recorder");
    BioImageOnline& cam = w->recorder().camera();
    ASSERT_NE(dynamic_cast<VideoCaptureImage*>(&cam), nullptr);
    ASSERT_NE(dynamic_cast<VideoCaptureCamera*>(cam.backEnd()), nullptr);
    EXPECT_EQ(cam.width, 64);
    EXPECT_EQ(cam.height, 48);
    // Set up and stopped by its first frame, the device waits for a run.
    ASSERT_TRUE(recorderWaitFor([&] { return !devices.streaming; }, 5));
    const int starts = devices.starts;

    runRecorderWith(w, w->recordButton(), 6);
    EXPECT_EQ(w->recorder().lastStatus(), 0);
    EXPECT_GT(devices.starts, starts);
    // The run's end stops the device.
    EXPECT_TRUE(recorderWaitFor([&] { return !devices.streaming; }, 5));
    const QString movie = w->recorder().lastMoviePath();
    ASSERT_TRUE(QFile::exists(movie));
    const RecorderProbe got = probeRecordedMovie(movie);
    EXPECT_EQ(got.frames, w->recorder().framesWritten());
    EXPECT_EQ(got.width, 64);
    EXPECT_EQ(got.height, 48);
    // The device's picture, above the time label at the bottom: white left, black right.
    const QByteArray grey = firstRecordedGreyFrame(movie);
    ASSERT_EQ(grey.size(), 64 * 48);
    for (int y = 2; y < 24; ++y)
        for (int x : {2, 12, 24, 40, 52, 61}) {
            const int v = uint8_t(grey[y * 64 + x]);
            if (x < 32)
                EXPECT_GT(v, 200) << x << ", " << y;
            else
                EXPECT_LT(v, 50) << x << ", " << y;
        }
    // The recorder goes before the device it holds.
    RecorderScene::release();
    EXPECT_EQ(programMovieRecorder(), nullptr);
}
