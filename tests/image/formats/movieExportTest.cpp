// The movie export of image documents: frame times and speed, segments, left-out frames, the
// pictures taken, and failures that must be answered and leave the target as it was. Movies are
// checked with ffprobe and decoded with the program's reader.

#include "image/formats/BioImageMovieExport.h"
#include "platform/movie/MovieReader.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/image/formats/exportTestImages.h"
#include "tests/support/ffprobePeer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace BioImageMovieExport;

namespace {

// An 8-bit grey image of `frames` frames; frame f is filled with the value 20 + 30 f, shown
// through the full 0-255 range.
std::unique_ptr<SeqImageOffline> greyFrames(int frames, int w = 32, int h = 24)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    if (img->setupNewImage(vec2<int>(1, 1), 1, w, h, 1, frames, 1, nullptr, nullptr, 0) != 0)
        return nullptr;
    for (int f = 0; f < frames; ++f)
        std::memset(img->rawDataPtr(f, 0, 0), 20 + 30 * f, size_t(w) * size_t(h));
    img->curDispRecord->dispMin = 0;
    img->curDispRecord->dispMax = 255;
    img->recordTimeSec = 1700000000;
    return img;
}

const ffpeer::ProbedStream* videoOf(const ffpeer::ProbedMovie& m) { return m.ok ? m.first("video") : nullptr; }

// A sequence whose frame table leaves out the frames listed.
class TabledImage : public SeqImageOffline {
public:
    TabledImage() : SeqImageOffline(1) {}
    std::vector<uint8_t> table;
    const uint8_t* frameTable(int, int64_t* entries) override
    {
        *entries = int64_t(table.size() / 8);
        return table.empty() ? nullptr : table.data();
    }
};

} // namespace

TEST(MovieTime, recordAndFrameTimesOverTheSpeed)
{
    struct Case {
        double packetRec, firstRec, frameMs, packetFirstMs, speed;
        int64_t pts;
    } cases[] = {
        {100, 100, 0, 0, 10, 0},
        {100, 100, 100, 0, 10, 10},
        {100, 100, 250, 0, 10, 25},
        {100, 100, 259.9, 0, 10, 25},          // the integer part
        {102, 100, 30, 30.75, 1, 2000},        // whole ms of the packet's first frame time
        {100, 100, 500, 0, 0, 500},            // no speed: as recorded
        {100, 100, 500, 0, -3, 500},
        {100, 100, 500, 0, std::nan(""), 500},
        {100, 100, 1e30, 0, 1e-6, INT64_MAX},  // saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(presentationMs(movieTimeMs(c.packetRec, c.firstRec, c.frameMs, c.packetFirstMs), c.speed), c.pts)
            << c.frameMs << " at speed " << c.speed;
}

// Three frames at 0, 100 and 250 ms with speed 10 are shown at 0, 10 and 25 ms of a movie that
// ends at 40 ms; the frames are the image's own display.
TEST(MovieExport, framesAtTheirTimesOverTheSpeed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("three.mov");
    auto img = greyFrames(3);
    ASSERT_TRUE(img);
    img->timeStamps = {0, 100, 250};
    img->selectFrame(1, false);
    ASSERT_EQ(exportMovie(img.get(), fileAt(path), 0, 2, 0, false, 0, 0, 10.0f), 0) << currentErrorText().toStdString();
    EXPECT_EQ(img->currentFrame, 1);

    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    const ffpeer::ProbedStream* v = videoOf(m);
    ASSERT_NE(v, nullptr) << "ffprobe is needed";
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->timeBase, "1/1000");
    EXPECT_EQ(v->width, 32);
    EXPECT_EQ(v->height, 24);
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 10, 25}));
    EXPECT_NEAR(v->durationSec, 0.040, 1e-9);

    MovieReader r;
    ASSERT_EQ(r.open(path.toStdString()), 0);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(r.frameAt((std::vector<double>{0.0, 0.010, 0.025})[size_t(f)], rgba, w, h), 0);
        const size_t mid = (size_t(12) * 32 + 16) * 4;
        EXPECT_NEAR(rgba[mid], 20 + 30 * f, 4) << "frame " << f;
    }
}

// A movie of a single frame lasts the image's frame interval over the speed: it lasted 1 ms.
TEST(MovieExport, OneFrameMovieLastedOneMillisecond)
{
    struct Case {
        int64_t lapse;         // the interval set by the user (0: the recorded one)
        int32_t recorded;      // the recorded interval in time units
        double unitMs, speed, seconds;
    } cases[] = {
        {250, 0, 1.0, 1.0, 0.250},
        {250, 0, 1.0, 10.0, 0.025},
        {0, 40, 1.0, 1.0, 0.040},
        {0, 3, 10.0, 1.0, 0.030},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("one.mov");
        auto img = greyFrames(1);
        ASSERT_TRUE(img);
        img->timeStamps = {0};
        img->timeUnitMs = c.unitMs;
        img->stored.intervalUnit = c.recorded;
        img->lapseIntervalSet = c.lapse > 0;
        img->lapseInterval = c.lapse > 0 ? c.lapse : 1;
        ASSERT_EQ(exportMovie(img.get(), fileAt(path), 0, 0, 0, false, 0, 0, float(c.speed)), 0);
        const ffpeer::ProbedMovie m = ffpeer::probe(path);
        const ffpeer::ProbedStream* v = videoOf(m);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->framePts, (std::vector<int64_t>{0}));
        EXPECT_NEAR(v->durationSec, c.seconds, 1e-9) << c.lapse << " " << c.recorded << " " << c.speed;
    }
}

// Frames from `first` to `last` only; past the end the range stops at the last frame.
TEST(MovieExport, frameRangeIsClampedToTheImage)
{
    QTemporaryDir dir;
    auto img = greyFrames(5);
    ASSERT_TRUE(img);
    img->timeStamps = {0, 40, 80, 120, 160};
    const QString path = dir.filePath("range.mov");
    ASSERT_EQ(exportMovie(img.get(), fileAt(path), 2, 99, 0, false, 0, 0, 1.0f), 0);
    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    const ffpeer::ProbedStream* v = videoOf(m);
    ASSERT_NE(v, nullptr);
    // Times count from the first frame's whole milliseconds of the packet's start frame.
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 40, 80}));
}

// Frames the packet's frame table marks are left out; the others keep their times.
TEST(MovieExport, markedFramesAreLeftOut)
{
    QTemporaryDir dir;
    TabledImage img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 16, 16, 1, 4, 1, nullptr, nullptr, 0), 0);
    img.timeStamps = {0, 100, 200, 300};
    img.table.assign(4 * 8, 0);
    img.table[1 * 8] = 1;
    const QString path = dir.filePath("skip.mov");
    ASSERT_EQ(exportMovie(&img, fileAt(path), 0, 3, 0, false, 0, 0, 1.0f), 0);
    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    const ffpeer::ProbedStream* v = videoOf(m);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 200, 300}));
}

// With segments, every frame of each packet follows at its packet's record time.
TEST(MovieExport, segmentsFollowTheirRecordTimes)
{
    QTemporaryDir dir;
    const QString native = dir.filePath("two.dts");
    auto a = greyFrames(2, 16, 16), b = greyFrames(3, 16, 16);
    ASSERT_TRUE(a && b);
    a->timeStamps = {0, 250};
    b->timeStamps = {0, 250, 500};
    b->recordTimeSec = a->recordTimeSec + 2;
    ASSERT_EQ(appendNativeImagePacket(a.get(), fileAt(native)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), fileAt(native)), 0);
    SeqImageOffline im(1);
    PacketLocation loc(QUrl::fromLocalFile(native), 0);
    ASSERT_EQ(openImageDataFile(&im, &loc, false), 0);

    const QString path = dir.filePath("segments.mov");
    ASSERT_EQ(exportMovie(&im, fileAt(path), 1, 1, 2, false, 0, 0, 1.0f), 0) << currentErrorText().toStdString();
    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    const ffpeer::ProbedStream* v = videoOf(m);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 250, 2000, 2250, 2500}));
    EXPECT_NEAR(v->durationSec, 2.750, 1e-9);
}

// The 3-D view's pictures are taken when it is open; without it the export is refused before the
// old target is touched (it used to be deleted first).
TEST(MovieExport, missingThreeDViewKeepsTheTarget)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.mov");
    writeTextFile(path, "old movie");
    auto img = greyFrames(2);
    ASSERT_TRUE(img);
    PictureSource closed;
    closed.available = false;
    closed.picture = [](std::vector<uint8_t>&, int&, int&) { return true; };
    EXPECT_EQ(exportMovie(img.get(), fileAt(path), 0, 1, 0, true, 0, 0, 1.0f, closed), 256);
    EXPECT_EQ(exportMovie(img.get(), fileAt(path), 0, 1, 0, true, 0, 0, 1.0f, PictureSource()), 256);
    EXPECT_EQ(readAll(path), QByteArray("old movie"));

    // An open view gives its own pictures, of its own size.
    PictureSource view;
    int calls = 0;
    view.picture = [&](std::vector<uint8_t>& px, int& w, int& h) {
        w = 40;
        h = 30;
        px.assign(size_t(w * h * 4), uint8_t(++calls * 50));
        return true;
    };
    ASSERT_EQ(exportMovie(img.get(), fileAt(path), 0, 1, 0, true, 0, 0, 1.0f, view), 0);
    EXPECT_EQ(calls, 2);
    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    const ffpeer::ProbedStream* v = videoOf(m);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 40);
    EXPECT_EQ(v->framePts.size(), 2u);
}

// A movie that cannot be written is answered with its reason, not with success (it used to
// answer 0), and leaves no partial file.
TEST(MovieExport, writerErrorsAreAnswered)
{
    QTemporaryDir dir;
    auto img = greyFrames(2);
    ASSERT_TRUE(img);
    errorMessage(nullptr);
    EXPECT_EQ(exportMovie(img.get(), fileAt(dir.filePath("no/such/folder/x.mov")), 0, 1, 0, false, 0, 0, 1.0f), 266);
    EXPECT_TRUE(currentErrorText().startsWith("The movie could not be written")) << currentErrorText().toStdString();

    // No picture at all: nothing to write is a failure too.
    const QString path = dir.filePath("empty.mov");
    PictureSource none;
    none.picture = [](std::vector<uint8_t>&, int&, int&) { return false; };
    EXPECT_EQ(exportMovie(img.get(), fileAt(path), 0, 1, 0, false, 0, 0, 1.0f, none), 266);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}
