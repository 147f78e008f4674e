// The movie recorder over the simulated camera: names and time texts, the interval rule, record,
// pause and monitor runs read back with ffprobe, the move of the temporary movie and a full queue.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "acquisition/BioImageOnline.h"
#include "acquisition/MovieRecorder.h"
#include "acquisition/SimulatedCamera.h"
#include "tests/support/alertRecorder.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <cstring>
#include <thread>

namespace {

// ffprobe's packet times (seconds) of the first video stream, in order.
std::vector<double> probePacketTimes(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0",
                        path});
    p.waitForFinished(30000);
    std::vector<double> t;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            t.push_back(line.trimmed().toDouble());
    std::sort(t.begin(), t.end());
    return t;
}

// The simulated camera, answering the recorder's initCamera as told and counting the questions.
struct RestartableCamera : SimulatedCamera {
    statusT initAnswer = 0;
    int inits = 0;
    statusT initCamera(BioImageOnline&) override
    {
        ++inits;
        return initAnswer;
    }
};

struct RecorderFixture : ::testing::Test {
    RestartableCamera cam;
    std::unique_ptr<MovieRecorder> rec;
    // The temporary movie is named after the camera: each test keeps its own in a folder of its
    // own, or tests run side by side remove and overwrite each other's movie.
    QTemporaryDir tmp;
    QByteArray savedTmp;
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        auto image = std::make_unique<BioImageOnline>();
        image->setGeometry(33, 17, 2, 1, 1, 1);   // odd sizes: the writer pads them
        image->setBackEnd(&cam);
        rec = std::make_unique<MovieRecorder>(std::move(image));
        rec->params.exposeMs = 4;
        rec->params.intervalMs = 20;
        QFile::remove(rec->tempPath());
    }
    void TearDown() override
    {
        rec.reset();
        qputenv("TMPDIR", savedTmp);
    }
    bool waitShown(int64_t n)
    {
        return qvRunMainQueueUntil([&] { return rec->framesShown() >= n; },
                                   dispatch_time(DISPATCH_TIME_NOW, 20 * int64_t(NSEC_PER_SEC)));
    }
};

}  // namespace

TEST(MovieRecorderText, NamesAndTimes)
{
    const double t = double(QDateTime(QDate(2024, 3, 15), QTime(14, 22, 33, 125)).toMSecsSinceEpoch()) / 1000.0;
    EXPECT_EQ(MovieRecorder::fileName(t, "dummy camera"), "240315_142233_dummy camera.mov");
    EXPECT_EQ(MovieRecorder::frameTimeLabel(t), "2024-03-15 14:22:33.125");
    const struct {
        double sec;
        const char* text;
    } times[] = {{3725.5, "01:02:05.500"}, {90000, "25:00:00.000"}, {0, "00:00:00.000"}, {59.999, "00:00:59.999"}};
    for (const auto& c : times)
        EXPECT_EQ(MovieRecorder::timeText(c.sec), c.text) << c.sec;
}

TEST_F(RecorderFixture, ExposureLongerThanTheIntervalRaisesIt)
{
    rec->params.exposeMs = 50;
    rec->params.intervalMs = 20;
    rec->setupCamera();
    EXPECT_EQ(rec->params.intervalMs, 50);
    rec->params.exposeMs = 10;
    rec->setupCamera();
    EXPECT_EQ(rec->params.intervalMs, 50);
}

// A recording paused for 0.4 s keeps the pause in its timeline; every frame written is in the
// file, the first at time 0; the movie is offered only when the writer has finished it.
TEST_F(RecorderFixture, RecordingKeepsEveryFrameAndThePause)
{
    // The writer holds every frame however far behind a loaded machine leaves it: skipping,
    // which a full queue causes, is the test below; here no frame may be lost on the way.
    rec->queueLimit = 1 << 20;
    ASSERT_EQ(rec->run(true, false), 0);
    ASSERT_TRUE(waitShown(5));
    rec->setPausing(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int64_t before = rec->framesShown();
    rec->setPausing(false);
    ASSERT_TRUE(waitShown(before + 5));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    EXPECT_EQ(rec->lastStatus(), 0);
    ASSERT_EQ(rec->lastMoviePath(), rec->tempPath());
    EXPECT_EQ(rec->framesSkipped(), 0);
    const std::vector<double> t = probePacketTimes(rec->lastMoviePath());
    ASSERT_EQ(int64_t(t.size()), rec->framesWritten());
    EXPECT_EQ(t.front(), 0.0);
    double widest = 0;
    for (size_t i = 1; i < t.size(); ++i)
        widest = std::max(widest, t[i] - t[i - 1]);
    EXPECT_GE(widest, 0.38);
    EXPECT_NEAR(t.back(), rec->lastLengthSec(), 0.002);
}

TEST_F(RecorderFixture, MonitorRunWritesNoMovie)
{
    ASSERT_EQ(rec->run(false, false), 0);
    EXPECT_EQ(rec->run(true, false), kErrGeneral);   // one run at a time
    ASSERT_TRUE(waitShown(3));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    EXPECT_TRUE(rec->lastMoviePath().isEmpty());
    EXPECT_FALSE(QFile::exists(rec->tempPath()));
    EXPECT_EQ(rec->saveAs(QDir::tempPath() + "/never.mov"), kErrNothingChanged);
}

// Fault: a camera whose first start failed was alerted about at once; the recorder asks the
// camera to come back and starts it again, and shows only the second failure (none when the
// camera cannot come back).
TEST_F(RecorderFixture, AFailedCameraStartIsTriedAgainBeforeAnAlert)
{
    constexpr statusT kFails = 9123;
    const struct {
        const char* name;
        int failingStarts;
        statusT initAnswer;
        statusT answer;
        int alerts, inits;
        int64_t starts;
    } cases[] = {
        {"fails once", 1, 0, 0, 0, 1, 2},
        {"fails always", 2, 0, kFails, 1, 1, 2},
        {"cannot come back", 1, 256, kFails, 0, 1, 1},
        {"starts at once", 0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t startsBefore = cam.starts();
        const int priorInits = cam.inits;
        cam.faults.clear();
        // The hook counts its calls over the camera's life: the next ones fail.
        for (int k = 0; k < c.failingStarts; ++k)
            cam.faults.push_back({SimulatedCamera::Hook::Start, startsBefore + k, kFails});
        cam.initAnswer = c.initAnswer;
        AlertRecorder alerts;
        EXPECT_EQ(rec->run(false, false), c.answer);
        EXPECT_EQ(alerts.texts.size(), c.alerts);
        EXPECT_EQ(cam.inits - priorInits, c.inits);
        EXPECT_EQ(cam.starts() - startsBefore, c.starts);
        EXPECT_EQ(rec->isRunning(), c.answer == 0);
        if (c.answer == 0) {
            ASSERT_TRUE(waitShown(rec->framesShown() + 1));
            rec->stop();
            ASSERT_TRUE(rec->waitForEnd(20000));
        }
    }
}

// Saving moves the temporary movie; a file in the way keeps it where it is and says so.
TEST_F(RecorderFixture, SaveNeverReplacesAFileOrLosesTheMovie)
{
    QTemporaryDir dir;
    ASSERT_EQ(rec->run(true, false), 0);
    ASSERT_TRUE(waitShown(3));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    const QString taken = dir.filePath("taken.mov");
    QFile other(taken);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's");
    other.close();
    EXPECT_EQ(rec->saveAs(taken), kErrMessage);
    EXPECT_TRUE(QFile::exists(rec->tempPath()));
    EXPECT_EQ(other.size(), 14);
    const QString target = dir.filePath("kept.mov");
    EXPECT_EQ(rec->saveAs(target), 0);
    EXPECT_FALSE(QFile::exists(rec->tempPath()));
    EXPECT_EQ(probePacketTimes(target).size(), size_t(rec->framesWritten()));
    EXPECT_EQ(rec->saveAs(target), kErrNothingChanged);
}

// A saving run writes straight into the folder under its dated name.
TEST_F(RecorderFixture, SavingRunWritesIntoTheFolder)
{
    QTemporaryDir dir;
    rec->params.folderPath = dir.path();
    ASSERT_EQ(rec->run(true, true), 0);
    ASSERT_TRUE(waitShown(3));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    ASSERT_TRUE(rec->lastMoviePath().startsWith(dir.path() + "/"));
    EXPECT_TRUE(rec->lastMoviePath().endsWith("_dummy camera.mov") ||
                rec->lastMoviePath().endsWith("_unknown camera.mov"));
    EXPECT_EQ(probePacketTimes(rec->lastMoviePath()).size(), size_t(rec->framesWritten()));
    EXPECT_FALSE(QFile::exists(rec->tempPath()));
}

// A writer that cannot keep up skips frames and says so; it never holds more than its limit.
TEST_F(RecorderFixture, FullQueueSkipsFramesAndSaysSo)
{
    rec->queueLimit = 0;
    ASSERT_EQ(rec->run(true, false), 0);
    ASSERT_TRUE(waitShown(3));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    EXPECT_EQ(rec->framesWritten(), 0);
    EXPECT_EQ(rec->framesSkipped(), rec->framesShown());
}

// A live image had no parameter record of its own, so the settings never held one.
TEST_F(RecorderFixture, SettingsCarryTheCameraImageParameterRecord)
{
    BioImageOnline& img = rec->camera();
    img.setBinningX(2);
    img.setBinningY(2);
    img.setExposureCount(23);
    img.pixelSizeUm = 0.8f;
    rec->storeRecords();
    const QByteArray param = Pref(rec->prefKey() + ".BioImageParam").value().toByteArray();
    ASSERT_EQ(param.size(), BioImage::kParamRecordSize);
    int16_t binx = 0;
    int32_t duration = 0;
    uint32_t type = 0;
    std::memcpy(&binx, param.constData() + 28, 2);
    std::memcpy(&duration, param.constData() + 202, 4);
    std::memcpy(&type, param.constData() + 644, 4);
    EXPECT_EQ(binx, 2);
    EXPECT_EQ(duration, 23);
    EXPECT_EQ(type, img.cameraType());

    // The next recorder of this camera type gives its camera image the stored settings back.
    auto image = std::make_unique<BioImageOnline>();
    image->setGeometry(33, 17, 2, 1, 1, 1);
    image->setBackEnd(&cam);
    MovieRecorder next(std::move(image));
    ASSERT_EQ(next.applyStoredRecords(), 0);
    EXPECT_EQ(next.camera().binningX, 2);
    EXPECT_EQ(next.camera().binningY, 2);
    EXPECT_EQ(next.camera().exposureCount(), 23);
    EXPECT_EQ(next.camera().pixelSizeUm, 0.8f);
    EXPECT_EQ(next.camera().width, 33);
    Pref(rec->prefKey() + ".BioImageParam").setValue(QByteArray());
}

namespace {

// ffprobe's container tags of a movie, key=value.
QMap<QString, QString> probeTags(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path});
    p.waitForFinished(30000);
    QMap<QString, QString> tags;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QString l = QString::fromUtf8(line.trimmed());
        const qsizetype eq = l.indexOf('=');
        if (l.startsWith("TAG:") && eq > 4)
            tags[l.mid(4, eq - 4)] = l.mid(eq + 1);
    }
    return tags;
}

// The brightest grey level of the movie's first frame, decoded by ffmpeg.
int firstFrameBrightest(const QString& path)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    p.waitForFinished(30000);
    const QByteArray px = p.readAllStandardOutput();
    int top = -1;
    for (char c : px)
        top = std::max(top, int(uint8_t(c)));
    return top;
}

}  // namespace

// A recording names the program and its creation date in the movie, as QuickTime shows them.
TEST_F(RecorderFixture, MovieNamesTheProgramAndItsCreationDate)
{
    ASSERT_EQ(rec->run(true, false), 0);
    ASSERT_TRUE(waitShown(3));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    ASSERT_FALSE(rec->lastMoviePath().isEmpty());
    const QMap<QString, QString> tags = probeTags(rec->lastMoviePath());
    EXPECT_EQ(tags.value("com.apple.quicktime.software"), "Qorvane");
    const QDateTime created = QDateTime::fromString(tags.value("com.apple.quicktime.creationdate"), Qt::ISODateWithMs);
    ASSERT_TRUE(created.isValid()) << tags.value("com.apple.quicktime.creationdate").toStdString();
    EXPECT_NEAR(double(created.toMSecsSinceEpoch()) / 1000.0, rec->recordingStartSec(), 0.002);
}

// What is recorded is the picture as shown: each frame over its own range with automatic gain,
// the display record's range without it (here the whole 16-bit range: the camera's pattern is
// then nearly black). It used to be recorded over its own range either way.
TEST_F(RecorderFixture, RecordedPictureFollowsTheAutomaticGain)
{
    int brightest[2] = {-1, -1};
    for (const bool autoGain : {true, false}) {
        rec->params.autoGain = autoGain;
        // Automatic gain left the last frame's range in the record; the user widens it again.
        DispLutRecord& r = rec->camera().stored.views[BioImage::kViewF1];
        r.dispMin = 0;
        r.dispMax = 65535;
        ASSERT_EQ(rec->run(true, false), 0);
        ASSERT_TRUE(waitShown(rec->framesShown() + 2));
        rec->stop();
        ASSERT_TRUE(rec->waitForEnd(20000));
        ASSERT_FALSE(rec->lastMoviePath().isEmpty());
        brightest[autoGain ? 0 : 1] = firstFrameBrightest(rec->lastMoviePath());
    }
    EXPECT_GE(brightest[0], 240);
    EXPECT_GE(brightest[1], 0);
    EXPECT_LE(brightest[1], 40);
}

namespace {

// The movie's first frame as ffmpeg decodes it: red, green, blue per pixel, and its size.
std::vector<uint8_t> firstFrameRgb(const QString& path, int* width, int* height)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                            "csv=p=0", path});
    probe.waitForFinished(30000);
    const QList<QByteArray> wh = probe.readAllStandardOutput().trimmed().split(',');
    *width = wh.size() == 2 ? wh[0].toInt() : 0;
    *height = wh.size() == 2 ? wh[1].toInt() : 0;
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    p.waitForFinished(30000);
    const QByteArray px = p.readAllStandardOutput();
    return std::vector<uint8_t>(px.begin(), px.end());
}

// The colour-table index of a 16-bit value over the display range (lo, hi), worked out as the
// image windows draw it.
int indexOf(double v, double lo, double hi)
{
    if (v <= lo)
        return 0;
    if (v >= hi)
        return 255;
    return std::min(255, int(256.0 * (v - lo) / (hi - lo + 1.0)));
}

}  // namespace

// The picture of a frame is the frame through the display record (range, inversion, colour
// table) at the zoom and the image's vertical ratio, each picture pixel the frame pixel under its
// centre.
TEST_F(RecorderFixture, PictureIsTheFrameThroughTheDisplayRecordAtTheZoom)
{
    ASSERT_EQ(rec->run(false, false), 0);
    ASSERT_TRUE(waitShown(1));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    BioImageOnline& image = rec->camera();
    rec->params.autoGain = false;
    DispLutRecord& r = image.stored.views[BioImage::kViewF1];
    r.dispMin = 100;
    r.dispMax = 300;
    r.lutID = 8005;   // green
    rec->magnification = 200;
    image.stored.yRatio = 50;
    std::vector<uint8_t> picture;
    int w = 0, h = 0;
    ASSERT_TRUE(rec->renderPicture(&picture, &w, &h));
    ASSERT_EQ(w, 66);
    ASSERT_EQ(h, 17);
    const uint8_t* plane = image.planeBytesAt(0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t v;
            std::memcpy(&v, plane + 2 * (y * 33 + x / 2), 2);
            const uint8_t* px = &picture[size_t(4 * (y * w + x))];
            ASSERT_EQ(px[1], indexOf(v, 100, 300)) << x << "," << y;   // green
            ASSERT_EQ(px[0], 0) << x << "," << y;                      // blue
            ASSERT_EQ(px[2], 0) << x << "," << y;                      // red
        }
    // Inverted: 255 - index.
    r.inverted = true;
    rec->magnification = 100;
    image.stored.yRatio = 0;
    ASSERT_TRUE(rec->renderPicture(&picture, &w, &h));
    ASSERT_EQ(w, 33);
    ASSERT_EQ(h, 17);
    for (int i = 0; i < 33 * 17; ++i) {
        uint16_t v;
        std::memcpy(&v, plane + 2 * i, 2);
        ASSERT_EQ(picture[size_t(4 * i + 1)], 255 - indexOf(v, 100, 300)) << i;
    }
    // Automatic gain sets the record's range from the frame first.
    rec->params.autoGain = true;
    ASSERT_TRUE(rec->renderPicture(&picture, &w, &h));
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < 33 * 17; ++i) {
        uint16_t v;
        std::memcpy(&v, plane + 2 * i, 2);
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
    }
    EXPECT_EQ(r.dispMin, lo);
    EXPECT_EQ(r.dispMax, hi);
}

// A recording records the picture as shown, not the camera's grey values: a red colour table
// over a range every pixel is above gives red frames, at twice the frame's size with a zoom of
// 200 %. It used to record grey frames at the camera's size.
TEST_F(RecorderFixture, RecordingRecordsTheColourTableAndTheZoom)
{
    rec->params.autoGain = false;
    DispLutRecord& r = rec->camera().stored.views[BioImage::kViewF1];
    r.dispMin = 0;
    r.dispMax = 1;
    r.lutID = 8007;   // red
    rec->magnification = 200;
    ASSERT_EQ(rec->run(true, false), 0);
    ASSERT_TRUE(waitShown(3));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    ASSERT_FALSE(rec->lastMoviePath().isEmpty());
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = firstFrameRgb(rec->lastMoviePath(), &w, &h);
    ASSERT_EQ(w, 66);
    ASSERT_EQ(h, 34);
    ASSERT_EQ(rgb.size(), size_t(w) * size_t(h) * 3);
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < rgb.size(); ++i)
        sum[i % 3] += rgb[i];
    const double n = double(w) * h;
    EXPECT_GT(sum[0] / n, 225.0);
    EXPECT_LT(sum[1] / n, 30.0);
    EXPECT_LT(sum[2] / n, 30.0);
}

// A zoom changed while recording keeps the movie at the size it started with: later pictures are
// drawn again at that size rather than handed to the writer at their own (a smaller one would be
// read past its end).
TEST_F(RecorderFixture, ZoomChangedWhileRecordingKeepsTheMoviesSize)
{
    rec->magnification = 200;
    ASSERT_EQ(rec->run(true, false), 0);
    ASSERT_TRUE(waitShown(2));
    rec->magnification = 50;
    ASSERT_TRUE(waitShown(rec->framesShown() + 3));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    ASSERT_EQ(rec->lastStatus(), 0);
    ASSERT_FALSE(rec->lastMoviePath().isEmpty());
    EXPECT_GE(rec->framesWritten(), 4);
    int w = 0, h = 0;
    firstFrameRgb(rec->lastMoviePath(), &w, &h);
    EXPECT_EQ(w, 66);
    EXPECT_EQ(h, 34);
    EXPECT_EQ(int64_t(probePacketTimes(rec->lastMoviePath()).size()), rec->framesWritten());
}

// Two programs recording with one camera type shared one temporary movie in the temporary
// folder: each took, overwrote and, at its end, removed the other's, and anybody could put a
// file or a link there first. Each recorder records into a folder of its own that only its user
// may enter, and removes that folder alone.
TEST_F(RecorderFixture, RegressionTheTemporaryMovieLiesInAFolderOfItsOwn)
{
    const QString shared = QDir::tempPath() + QLatin1Char('/') + rec->title() + QStringLiteral(".mov");
    {
        QFile other(shared);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("another program's movie");
    }
    ASSERT_NE(rec->tempPath(), shared);
    EXPECT_EQ(QFileInfo(rec->tempPath()).fileName(), rec->title() + QStringLiteral(".mov"));
    const QFileInfo folder(QFileInfo(rec->tempPath()).absolutePath());
    EXPECT_EQ(folder.absoluteDir().absolutePath(), QDir(QDir::tempPath()).absolutePath());
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());

    ASSERT_EQ(rec->run(true, false), 0);
    ASSERT_TRUE(waitShown(2));
    rec->stop();
    ASSERT_TRUE(rec->waitForEnd(20000));
    ASSERT_EQ(rec->lastMoviePath(), rec->tempPath());
    EXPECT_TRUE(QFile::exists(rec->tempPath()));

    rec.reset();
    EXPECT_FALSE(QFileInfo::exists(folder.absoluteFilePath())) << "the recorder's own folder goes with it";
    QFile other(shared);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly)) << "the other program's movie stays";
    EXPECT_EQ(other.readAll(), QByteArray("another program's movie"));
}
