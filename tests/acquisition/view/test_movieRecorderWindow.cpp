// The movie recorder's window over the simulated camera: the buttons of each kind of run, the
// recorded movie played back with the slider, its save (never over another file), the close box
// that only hides, the commands and the settings of the camera type.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include "acquisition/BioImageOnline.h"
#include "acquisition/view/MovieRecorderWindow.h"
#include "image/formats/view/MoviePlayerViewNS.h"
#include "acquisition/SimulatedCamera.h"
#include "tests/support/alertRecorder.h"
#include "tests/support/filePanelAnswerer.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// Drops the image records the recorder windows of the camera type stored.
void forgetStoredRecords(const QString& cameraName)
{
    const QString key = QStringLiteral("BioImageMovie_") + cameraName;
    Pref(key + QStringLiteral(".BioImageParam")).setValue(QVariant());
    Pref(key + QStringLiteral(".BioImageHardwareParam")).setValue(QVariant());
}

class MovieWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The temporary movie is named after the camera: a folder of this test's own keeps it
        // apart from other tests recording with the same camera at the same time.
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir.path().toUtf8());
        auto image = std::make_unique<BioImageOnline>();
        image->setGeometry(32, 16, 2, 1, 1, 1);
        image->setBackEnd(&cam);
        // A window stores its camera's records for the next window of that camera type, which
        // takes them over the geometry set here: an earlier test's smaller camera would shrink
        // every frame of this one.
        forgetStoredRecords(image->cameraName());
        win = std::make_unique<MovieRecorderWindow>(std::move(image));
        win->recorder().params.exposeMs = 4;
        win->recorder().params.intervalMs = 20;
        ASSERT_TRUE(QDir().mkpath(dir.filePath("saved")));
        win->recorder().params.folderPath = dir.filePath("saved");
        QFile::remove(win->recorder().tempPath());
        win->show();
    }
    void TearDown() override
    {
        MovieRecorderWindow::savePanel() = nullptr;
        MovieRecorderWindow::folderPanel() = nullptr;
        win.reset();
        qputenv("TMPDIR", savedTmp);
    }
    bool until(const std::function<bool()>& f, int seconds = 20)
    {
        return qvRunMainQueueUntil(f, dispatch_time(DISPATCH_TIME_NOW, seconds * int64_t(NSEC_PER_SEC)));
    }
    // Runs until `shown` frames were shown, stops, and waits for the window to show the end.
    void runFrames(QPushButton* button, int64_t shown)
    {
        button->click();
        ASSERT_TRUE(win->recorder().isRunning());
        const int64_t before = win->recorder().framesShown();
        ASSERT_TRUE(until([&] { return win->recorder().framesShown() >= before + shown; }));
        button->click();   // off: stop
        ASSERT_TRUE(until([&] { return !win->recorder().isRunning() && win->monitorButton()->isEnabled() &&
                                       win->recordButton()->isEnabled(); }));
    }
    SimulatedCamera cam;
    QTemporaryDir dir;
    QByteArray savedTmp;
    std::unique_ptr<MovieRecorderWindow> win;
};

TEST(MovieWindowFit, FrameKeepsItsAspectCentredInTheView)
{
    const struct {
        double w, h;
        QRectF view, want;
    } cases[] = {
        {200, 100, QRectF(0, 0, 100, 100), QRectF(0, 25, 100, 50)},     // wide frame: full width
        {100, 200, QRectF(0, 0, 100, 100), QRectF(25, 0, 50, 100)},     // tall frame: full height
        {-50, 50, QRectF(10, 20, 40, 80), QRectF(10, 40, 40, 40)},      // sizes taken absolute
        {0, 50, QRectF(0, 0, 10, 10), QRectF(5, 5, 0, 0)},              // nothing to draw
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovieRecorderWindow::fitFrame(c.w, c.h, c.view), c.want) << c.w << "x" << c.h;
}

TEST_F(MovieWindow, ButtonsFollowTheKindOfRun)
{
    win->monitorButton()->click();
    EXPECT_TRUE(win->monitorButton()->isEnabled());
    EXPECT_FALSE(win->recordButton()->isEnabled());
    EXPECT_FALSE(win->savingRecordButton()->isEnabled());
    EXPECT_FALSE(win->pauseButton()->isEnabled());
    EXPECT_FALSE(win->saveButton()->isEnabled());
    win->message(31005);
    ASSERT_TRUE(until([&] { return win->recordButton()->isEnabled(); }));

    win->savingRecordButton()->click();
    EXPECT_FALSE(win->monitorButton()->isEnabled());
    EXPECT_FALSE(win->recordButton()->isEnabled());
    EXPECT_TRUE(win->savingRecordButton()->isEnabled());
    EXPECT_TRUE(win->pauseButton()->isEnabled());
    // Commands that start runs are refused while one runs.
    EXPECT_EQ(win->message(31001), 0);
    EXPECT_TRUE(win->recorder().isRecording());
    ASSERT_TRUE(until([&] { return win->recorder().framesShown() >= 3; }));
    win->message(31005);
    ASSERT_TRUE(until([&] { return win->monitorButton()->isEnabled() && win->recordButton()->isEnabled(); }));
    // A saving run writes into the folder under its dated name; nothing is offered to save.
    EXPECT_FALSE(win->saveButton()->isEnabled());
    EXPECT_TRUE(win->recorder().lastMoviePath().startsWith(dir.filePath("saved") + "/"));
    EXPECT_TRUE(QFile::exists(win->recorder().lastMoviePath()));
    EXPECT_FALSE(win->pauseButton()->isEnabled());
}

TEST_F(MovieWindow, MonitorRunOpensNoMovieAndShowsNoPlayer)
{
    runFrames(win->monitorButton(), 3);
    EXPECT_TRUE(win->imageView()->isVisible());
    EXPECT_FALSE(win->playerView()->isVisible());
    EXPECT_FALSE(win->saveButton()->isEnabled());
    EXPECT_FALSE(win->timeSlider()->isEnabled());
    EXPECT_FALSE(QFile::exists(win->recorder().tempPath()));
    EXPECT_FALSE(win->monitorButton()->isChecked());
}

// The start time field names the last recording, its start as hh:mm:ss of the local clock, and
// keeps it through a monitor run, which records nothing. The field used to be emptied by it.
TEST_F(MovieWindow, StartTimeOfTheLastRecordingStaysThroughAMonitorRun)
{
    runFrames(win->recordButton(), 3);
    const int64_t startMs = int64_t(std::floor(win->recorder().recordingStartSec() * 1000.0));
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(startMs);
    const QString shown = QString::asprintf("%02d:%02d:%02d", start.time().hour(), start.time().minute(),
                                            start.time().second());
    EXPECT_EQ(win->startTimeField()->text(), shown);
    win->monitorButton()->click();
    ASSERT_TRUE(win->recorder().isRunning());
    EXPECT_EQ(win->startTimeField()->text(), shown);
    const int64_t before = win->recorder().framesShown();
    ASSERT_TRUE(until([&] { return win->recorder().framesShown() >= before + 3; }));
    EXPECT_EQ(win->startTimeField()->text(), shown);
    win->monitorButton()->click();
    ASSERT_TRUE(until([&] { return !win->recorder().isRunning() && win->monitorButton()->isEnabled(); }));
    EXPECT_EQ(win->startTimeField()->text(), shown);
}

TEST_F(MovieWindow, RecordedMovieIsPlayedBackAndSavedOnce)
{
    runFrames(win->recordButton(), 6);
    // Offered only once whole: the player shows its last picture and the slider spans it.
    EXPECT_TRUE(win->saveButton()->isEnabled());
    EXPECT_TRUE(win->playerView()->isVisible());
    EXPECT_FALSE(win->imageView()->isVisible());
    EXPECT_TRUE(win->timeSlider()->isEnabled());
    const double length = win->recorder().lastLengthSec();
    EXPECT_GT(length, 0.0);
    EXPECT_EQ(win->timeSlider()->maximum(), int(length * 1000.0));
    EXPECT_EQ(win->timeSlider()->value(), win->timeSlider()->maximum());
    ASSERT_FALSE(win->playerPicture().isNull());
    EXPECT_GE(win->playerPicture().width(), 32);
    win->timeSlider()->setValue(0);
    EXPECT_EQ(win->totalTimeField()->text(), "00:00:00.000");

    // A file in the way: said, and the temporary movie stays the only copy.
    const QString taken = dir.filePath("taken.mov");
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    MovieRecorderWindow::savePanel() = [&](QWidget*, const QString& proposed) {
        EXPECT_TRUE(proposed.endsWith("_" + win->recorder().camera().cameraName() + ".mov")) << proposed.toStdString();
        return taken;
    };
    {
        AlertRecorder alerts;
        win->saveAsAction();
        EXPECT_EQ(alerts.texts.size(), 1);
    }
    EXPECT_TRUE(QFile::exists(win->recorder().tempPath()));
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
    EXPECT_TRUE(win->saveButton()->isEnabled());

    const QString target = dir.filePath("run.mov");
    MovieRecorderWindow::savePanel() = [&](QWidget*, const QString&) { return target; };
    win->saveAsAction();
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(win->recorder().tempPath()));
    EXPECT_FALSE(win->saveButton()->isEnabled());
    // Nothing left to save: a further save does nothing and asks nothing.
    bool asked = false;
    MovieRecorderWindow::savePanel() = [&](QWidget*, const QString&) {
        asked = true;
        return target;
    };
    win->saveAsAction();
    EXPECT_FALSE(asked);
}

// The save panel offers movies only: a name given without the ending is saved with ".mov", one
// with it (in any case) as it is. A name without it used to be taken bare.
TEST_F(MovieWindow, SavedMovieGetsItsEndingWhenTheNameHasNone)
{
    const struct {
        const char* given;
        const char* saved;
    } cases[] = {{"clip", "clip.mov"}, {"clip.v2", "clip.v2.mov"}, {"take.MOV", "take.MOV"}};
    for (const auto& c : cases) {
        runFrames(win->recordButton(), 3);
        ASSERT_TRUE(win->saveButton()->isEnabled()) << c.given;
        MovieRecorderWindow::savePanel() = [&](QWidget*, const QString&) { return dir.filePath(c.given); };
        win->saveAsAction();
        EXPECT_TRUE(QFile::exists(dir.filePath(c.saved))) << c.given;
        if (std::strcmp(c.given, c.saved) != 0) {
            EXPECT_FALSE(QFile::exists(dir.filePath(c.given))) << c.given;
        }
        EXPECT_FALSE(QFile::exists(win->recorder().tempPath())) << c.given;
    }
}

// Fault: the playback area showed one still picture at the slider's position; it is the
// program's movie player, whose play, pause and position controls the slider and the time field
// follow.
TEST_F(MovieWindow, PlaybackAreaIsThePlayerWithItsControls)
{
    runFrames(win->recordButton(), 6);
    auto* player = qobject_cast<MoviePlayerViewNS*>(win->playerView());
    ASSERT_NE(player, nullptr);
    ASSERT_GT(player->durationSec(), 0.0);
    QPushButton* play = nullptr;
    for (QPushButton* b : player->findChildren<QPushButton*>())
        if (b->text() == "Play")
            play = b;
    ASSERT_NE(play, nullptr);
    EXPECT_NE(player->findChild<QSlider*>(), nullptr);

    win->timeSlider()->setValue(0);
    EXPECT_EQ(player->currentSec(), 0.0);
    play->click();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(play->text(), "Pause");
    // Played to its end, the player stops there; the recorder's slider and time field went along.
    ASSERT_TRUE(until([&] { return !player->isPlaying(); }));
    EXPECT_EQ(player->currentSec(), player->durationSec());
    EXPECT_EQ(win->totalTimeField()->text(), MovieRecorder::timeText(player->durationSec()));
    EXPECT_EQ(win->timeSlider()->value(),
              std::min(win->timeSlider()->maximum(), int(player->durationSec() * 1000.0)));
    EXPECT_GT(win->timeSlider()->value(), 0);
}

TEST_F(MovieWindow, CloseBoxHidesAndMonitoringStartsAgainHidden)
{
    win->close();
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(win->message(31001), 0);
    EXPECT_TRUE(win->recorder().isRunning());
    ASSERT_TRUE(until([&] { return win->recorder().framesShown() >= 2; }));
    EXPECT_EQ(win->message(31005), 0);
    ASSERT_TRUE(until([&] { return !win->recorder().isRunning(); }));
    EXPECT_EQ(win->message(424242), 270);
}

TEST_F(MovieWindow, FolderAndSettingsAreKeptPerCameraType)
{
    const QString folder = dir.filePath("movies");
    ASSERT_TRUE(QDir().mkpath(folder));
    MovieRecorderWindow::folderPanel() = [&](QWidget*) { return folder; };
    win->recorder().params.intervalMs = 40;
    win->folderAction();
    EXPECT_EQ(win->folderField()->text(), folder);
    EXPECT_EQ(win->recorder().params.folderPath, folder);
    const QString key = win->recorder().prefKey();
    EXPECT_EQ(key, "BioImageMovie_" + win->recorder().camera().cameraName());
    EXPECT_EQ(Pref(key + ".folderPath").value().toString(), folder);
    EXPECT_EQ(Pref(key + ".intervalMs").value().toDouble(), 40.0);
    // A cancelled folder panel changes nothing.
    MovieRecorderWindow::folderPanel() = [](QWidget*) { return QString(); };
    win->folderAction();
    EXPECT_EQ(win->folderField()->text(), folder);
}

// Fault: the Folder button showed the platform's folder chooser with its own button text; the
// program's open panel offers folders only and confirms with "Select".
TEST_F(MovieWindow, FolderPanelChoosesAFolderWithSelect)
{
    const QString folder = QFileInfo(dir.filePath("chosen")).absoluteFilePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString start = win->recorder().params.folderPath;
    QString acceptText, title, startedIn;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    FilePanelAnswerer answer([&](QFileDialog* panel) {
        acceptText = panel->labelText(QFileDialog::Accept);
        title = panel->windowTitle();
        mode = panel->fileMode();
        startedIn = panel->directory().absolutePath();
        // The folder opened, nothing typed: the panel's folder is the one chosen.
        panel->setDirectory(folder);
        QMetaObject::invokeMethod(panel, "accept");
    });
    ASSERT_FALSE(bool(MovieRecorderWindow::folderPanel()));
    win->folderAction();
    EXPECT_EQ(acceptText, QStringLiteral("Select"));
    EXPECT_EQ(title, QStringLiteral("movie file location?"));
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_EQ(QFileInfo(startedIn).canonicalFilePath().toStdString(), QFileInfo(start).canonicalFilePath().toStdString());
    EXPECT_EQ(QFileInfo(win->folderField()->text()).canonicalFilePath().toStdString(),
              QFileInfo(folder).canonicalFilePath().toStdString());
    EXPECT_EQ(win->recorder().params.folderPath, win->folderField()->text());
}

} // namespace

namespace {

// A simulated camera with a configuration dialog and camera information of its own.
class ConfigurableCamera : public SimulatedCamera {
public:
    int dialogs = 0;
    uint8_t info = 0;
    bool hasConfigDialog() const override { return true; }
    statusT runConfigDialog(BioImageOnline&) override
    {
        ++dialogs;
        return 0;
    }
    void storeCameraInfo(const BioImageOnline&, uint8_t* bytes) override { bytes[0] = info; }
    statusT applyCameraInfo(BioImageOnline&, const uint8_t* bytes) override
    {
        info = bytes[0];
        return 0;
    }
};

TEST(MovieWindowCamera, ConfigButtonAndCameraRecordsFollowTheCamera)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConfigurableCamera cam;
    {
        auto image = std::make_unique<BioImageOnline>();
        image->setGeometry(16, 8, 2, 1, 1, 1);
        image->setBackEnd(&cam);
        MovieRecorderWindow win(std::move(image));
        // (Loading took whatever an earlier window of this camera type stored.)
        cam.info = 42;
        win.show();
        ASSERT_TRUE(win.configButton()->isVisible());
        win.recorder().params.exposeMs = 50;
        win.recorder().params.intervalMs = 20;
        win.configButton()->click();
        EXPECT_EQ(cam.dialogs, 1);
        // The camera was set up again: the interval is never shorter than the exposure.
        EXPECT_EQ(win.recorder().params.intervalMs, 50);
        win.storeSettings();
        const QByteArray stored = Pref(win.recorder().prefKey() + ".BioImageHardwareParam").value().toByteArray();
        ASSERT_EQ(stored.size(), 112);
        EXPECT_EQ(uint8_t(stored[4]), 42);
    }
    // The next window of this camera type gives the camera its stored information back.
    cam.info = 0;
    {
        auto image = std::make_unique<BioImageOnline>();
        image->setBackEnd(&cam);
        MovieRecorderWindow win(std::move(image));
        EXPECT_EQ(cam.info, 42);
    }
    // The dummy camera has no dialog: no button.
    MovieRecorderWindow plain(std::make_unique<BioImageOnline>());
    plain.show();
    EXPECT_FALSE(plain.configButton()->isVisible());
}

TEST(MovieWindowCamera, StoredHardwareRecordOfAnotherCameraIsLeftAlone)
{
    BioImageOnline image;
    ConfigurableCamera cam;
    image.setBackEnd(&cam);
    uint8_t rec[BioImageOnline::kHardwareRecordSize] = {};
    const uint32_t other = 7;
    std::memcpy(rec, &other, 4);
    rec[4] = 9;
    EXPECT_EQ(image.applyHardwareRecord(rec), 256);
    EXPECT_EQ(cam.info, 0);
    image.storeHardwareRecord(rec);
    uint32_t type = 0;
    std::memcpy(&type, rec, 4);
    EXPECT_EQ(type, image.cameraType());
}

TEST(MovieWindowCamera, RecorderIsListedInTheWindowMenuUnderItsTitle)
{
    MovieRecorderWindowT w(std::make_unique<BioImageOnline>());
    QString title;
    bool bold = true, sub = true;
    ASSERT_NE(w.controller(), nullptr);
    EXPECT_TRUE(w.controller()->isAppearInWindowMenuByTitle(&title, &bold, &sub));
    EXPECT_EQ(title, "dummy camera movie recorder");
    EXPECT_FALSE(bold);
    messageT quit;
    quit.code = 30004;
    EXPECT_EQ(w.doCommand(&quit), 0);
}

// Brought to the front while idle, the recorder hands its camera image to the image side panel,
// as an image window does; going behind it hands over nothing. The panel used to keep showing
// the image in front before until a run's frames reached it.
TEST(MovieWindowCamera, SidePanelFollowsTheRecorderBroughtToTheFront)
{
    MovieRecorderWindowT w(std::make_unique<BioImageOnline>());
    ASSERT_NE(w.controller(), nullptr);
    ASSERT_NE(w.recorderWindow(), nullptr);
    std::vector<BioImage*> followed;
    BioImage::UtilPanelHooks& hooks = BioImage::utilPanelHooks();
    const auto keptFollow = hooks.follow;
    hooks.follow = [&followed](BioImage* image, bool) { followed.push_back(image); };
    w.controller()->windowDidResignMain();
    const size_t behind = followed.size();
    w.controller()->windowDidBecomeMain();
    hooks.follow = keptFollow;
    EXPECT_EQ(behind, 0u);
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0], &w.recorderWindow()->recorder().camera());
    messageT quit;
    quit.code = 30004;
    EXPECT_EQ(w.doCommand(&quit), 0);
}

} // namespace

namespace {

// Every frame of a movie as ffmpeg decodes it, one grey level per pixel.
std::vector<std::vector<uint8_t>> decodedGreyFrames(const QString& path, int w, int h)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    p.waitForFinished(60000);
    const QByteArray px = p.readAllStandardOutput();
    std::vector<std::vector<uint8_t>> frames;
    const qsizetype n = qsizetype(w) * h;
    for (qsizetype at = 0; at + n <= px.size(); at += n)
        frames.emplace_back(px.begin() + at, px.begin() + at + n);
    return frames;
}

}  // namespace

// Each recorded frame carries its time label, drawn into the picture before encoding: the band at
// the bottom left is dark with bright text, and its text changes from frame to frame while the
// camera's picture above it is still there. Frames used to be recorded without a label.
TEST_F(MovieWindow, RecordedFramesCarryTheirTimeLabel)
{
    win->recorder().magnification = 800;   // 256 x 128
    win->recorder().params.intervalMs = 60;
    runFrames(win->recordButton(), 4);
    const QString path = win->recorder().lastMoviePath();
    ASSERT_FALSE(path.isEmpty());
    const int w = 256, h = 128;
    const std::vector<std::vector<uint8_t>> frames = decodedGreyFrames(path, w, h);
    ASSERT_GE(frames.size(), size_t(3));
    const int bandTop = h - 9, bandBottom = h - 3, bandRight = 100;
    const auto band = [&](const std::vector<uint8_t>& f, int x, int y) { return int(f[size_t(y * w + x)]); };
    for (const std::vector<uint8_t>& f : frames) {
        int dark = 0, bright = 0, total = 0;
        for (int y = bandTop; y < bandBottom; ++y)
            for (int x = 2; x < bandRight; ++x, ++total) {
                dark += band(f, x, y) < 60;
                bright += band(f, x, y) > 170;
            }
        EXPECT_GT(dark, total / 2);
        EXPECT_GT(bright, total / 20);
        // Above the band the camera's ramp is shown: many grey levels in one row.
        std::set<int> levels;
        for (int x = 0; x < w; ++x)
            levels.insert(band(f, x, 10) / 16);
        EXPECT_GE(levels.size(), size_t(6));
    }
    // The times differ (at least in their milliseconds), so the label's pixels do.
    int changed = 0;
    for (int y = bandTop; y < bandBottom; ++y)
        for (int x = 2; x < bandRight + 60; ++x)
            changed += std::abs(band(frames.front(), x, y) - band(frames.back(), x, y)) > 90;
    EXPECT_GE(changed, 4);
}
