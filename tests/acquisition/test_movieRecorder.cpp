// The movie recorder over the simulated camera: names and time texts, the interval rule, record,
// pause and monitor runs read back with ffprobe, the move of the temporary movie and a full queue.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QMap>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BioImageOnline.h"
#include "MovieRecorder.h"
#include "SimulatedCamera.h"
#include "alertRecorder.h"
#include "pref.h"
#include "qvDispatch.h"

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

struct RecorderFixture : ::testing::Test {
    SimulatedCamera cam;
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
// the whole 16-bit range without it (the camera's pattern is then nearly black). It used to be
// recorded over its own range either way.
TEST_F(RecorderFixture, RecordedPictureFollowsTheAutomaticGain)
{
    int brightest[2] = {-1, -1};
    for (const bool autoGain : {true, false}) {
        rec->params.autoGain = autoGain;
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
