#include "platform/movie/MovieMaker.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/support/ffprobePeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

std::vector<uint8_t> greyFrame(int w, int h, uint8_t v)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, v);
    for (size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    return px;
}

struct Outcome {
    bool heard = false;
    int status = -1;
    std::string path, error;
};

// Finishes the recording and waits on the main queue for its answer.
Outcome finishAndWait(std::unique_ptr<MovieMaker> m, double endMs)
{
    Outcome o;
    movieMakerFinish(std::move(m), endMs, [&o](int st, const std::string& path, const std::string& error) {
        o.heard = true;
        o.status = st;
        o.path = path;
        o.error = error;
    });
    qvRunMainQueueUntil([&o] { return o.heard; }, DISPATCH_TIME_FOREVER);
    return o;
}

} // namespace

TEST(MovieMaker, EveryFrameIsKeptWithItsMillisecondTimeAndItsOwnSize)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("drag.mov").toStdString();
    // A file already there is replaced by the new movie.
    QFile old(QString::fromStdString(path));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    auto m = std::make_unique<MovieMaker>();
    // A rectangle of negative width gives its absolute size; an odd size is kept as it is.
    ASSERT_EQ(movieMakerStart(*m, -63.0, 48.9, path), 0);
    EXPECT_EQ(m->width, 63);
    EXPECT_EQ(m->height, 48);
    const double times[] = {0, 31.9, 62.2, 95, 12.9 + 100};
    for (size_t k = 0; k < std::size(times); ++k) {
        const auto px = greyFrame(63, 48, uint8_t(40 * k));
        ASSERT_EQ(movieMakerAppend(*m, px.data(), 63, 48, 63 * 4, times[k]), 0);
    }
    // A picture of another size still makes a frame of the movie's size.
    const auto big = greyFrame(80, 50, 200);
    ASSERT_EQ(movieMakerAppend(*m, big.data(), 80, 50, 80 * 4, 140.0), 0);
    const Outcome o = finishAndWait(std::move(m), 170.0);
    ASSERT_EQ(o.status, 0) << o.error;
    EXPECT_EQ(o.path, path);

    const ffpeer::ProbedMovie probe = ffpeer::probe(QString::fromStdString(path));
    ASSERT_TRUE(probe.ok);
    const ffpeer::ProbedStream* v = probe.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->width, 63);
    EXPECT_EQ(v->height, 48);
    EXPECT_EQ(v->timeBase, "1/1000");
    const std::vector<int64_t> want = {0, 31, 62, 95, 112, 140};
    EXPECT_EQ(v->framePts, want);
}

TEST(MovieMaker, FailedEmptyAndAbandonedRecordingsLeaveNoFileAndSaySo)
{
    QTemporaryDir dir;
    // No folder to write into: the start fails and the finish reports it.
    {
        auto m = std::make_unique<MovieMaker>();
        const std::string path = QDir(dir.path()).filePath("missing/folder/x.mov").toStdString();
        EXPECT_NE(movieMakerStart(*m, 32, 32, path), 0);
        const auto px = greyFrame(32, 32, 9);
        EXPECT_NE(movieMakerAppend(*m, px.data(), 32, 32, 128, 0), 0);
        const Outcome o = finishAndWait(std::move(m), 50);
        EXPECT_NE(o.status, 0);
        EXPECT_FALSE(o.error.empty());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
    // Started but never given a frame: no movie, and the answer says why.
    {
        auto m = std::make_unique<MovieMaker>();
        const std::string path = QDir(dir.path()).filePath("empty.mov").toStdString();
        ASSERT_EQ(movieMakerStart(*m, 32, 32, path), 0);
        const Outcome o = finishAndWait(std::move(m), 50);
        EXPECT_EQ(o.status, 256);
        EXPECT_EQ(o.error, "The movie has no frames");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
    // Abandoned (deleted without finishing): nothing is left in the folder.
    {
        auto m = std::make_unique<MovieMaker>();
        const std::string path = QDir(dir.path()).filePath("gone.mov").toStdString();
        ASSERT_EQ(movieMakerStart(*m, 32, 32, path), 0);
        const auto px = greyFrame(32, 32, 9);
        ASSERT_EQ(movieMakerAppend(*m, px.data(), 32, 32, 128, 0), 0);
        m.reset();
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST(MovieMaker, RecordingNamesCarryTheDataIdAndTheLocalStamp)
{
    std::tm t{};
    t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 15, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    EXPECT_EQ(movieRecordingName("cell12", t), "cell12_24_03_15_090507.mov");
    t.tm_year = 100;
    EXPECT_EQ(movieRecordingName("", t), "_00_03_15_090507.mov");
}

// A data ID read from a file's record may hold a "/": the recording went into a folder the ID
// named, or above the temporary folder ("../../a" put it at the top of the disk).
TEST(MovieMaker, RecordingNamesStayOneFileInTheirFolder)
{
    std::tm t{};
    t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 15, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    const struct {
        const char* id;
        const char* name;
    } cases[] = {
        {"a/b", "a_b_24_03_15_090507.mov"},
        {"../../../a", ".._.._.._a_24_03_15_090507.mov"},
        {"/", "__24_03_15_090507.mov"},
        {"cell.12", "cell.12_24_03_15_090507.mov"},
    };
    for (const auto& c : cases) {
        const std::string name = movieRecordingName(c.id, t);
        EXPECT_EQ(name, c.name) << c.id;
        const QString tmp = QDir::cleanPath(QDir::tempPath());
        EXPECT_EQ(QFileInfo(QDir(tmp).filePath(QString::fromStdString(name))).absolutePath().toStdString(), tmp.toStdString()) << c.id;
    }
}

// A snapshot that could not be had during a drag used to mark the whole recording failed, and
// the finish deleted the movie. The frame is skipped; the frames around it make the movie.
TEST(MovieMaker, AMissingSnapshotSkipsItsFrameAndKeepsTheMovie)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("gap.mov").toStdString();
    auto m = std::make_unique<MovieMaker>();
    ASSERT_EQ(movieMakerStart(*m, 32, 32, path), 0);
    const auto px = greyFrame(32, 32, 60);
    ASSERT_EQ(movieMakerAppend(*m, px.data(), 32, 32, 128, 0), 0);
    EXPECT_NE(movieMakerAppend(*m, nullptr, 0, 0, 0, 33), 0);
    EXPECT_NE(movieMakerAppend(*m, px.data(), 0, 32, 128, 50), 0);
    EXPECT_EQ(m->status, 0);
    EXPECT_TRUE(m->errorText.empty());
    ASSERT_EQ(movieMakerAppend(*m, px.data(), 32, 32, 128, 66), 0);
    const Outcome o = finishAndWait(std::move(m), 100);
    ASSERT_EQ(o.status, 0) << o.error;
    const ffpeer::ProbedMovie probe = ffpeer::probe(QString::fromStdString(path));
    ASSERT_TRUE(probe.ok);
    const ffpeer::ProbedStream* v = probe.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 66}));
}
