#include "app/model/SeqImageMovie.h"
#include "tests/app/model/testMovieWriter.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

QUrl sample(const char* name) { return QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/movie/" + name); }

// The description runs on a global queue and reaches the movie through the main queue.
bool waitDescribed(const SeqImageMovie& movie)
{
    return qvRunMainQueueUntil([&] { return movie.isDescribed(); }, dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC));
}

// A measurement record that writes the frame number as the value of each measured frame.
class FakeRecord : public TimeCourseRecord {
public:
    explicit FakeRecord(int64_t n, int rois = 1) : values(size_t(n), -1), rois_(rois) {}
    statusT loadFrame(int64_t f) override
    {
        ++loads[f];
        return 0;
    }
    void measureFrame(int64_t f) override { values[size_t(f)] = f; }
    void fill(int64_t a, int64_t b) override
    {
        for (int64_t f = a + 1; f <= b; ++f)
            values[size_t(f)] = values[size_t(a)];
    }
    int roiCount() const override { return rois_; }
    void applyTo(SeqImageMovie*) override { ++applied; }

    std::vector<int64_t> values;
    std::map<int64_t, int> loads;
    int applied = 0;
    int rois_;
};

// Hands the run a record that forwards to one the test keeps, so the test can look at it
// after the run has let go of its own.
class ForwardingRecord : public TimeCourseRecord {
public:
    explicit ForwardingRecord(FakeRecord* r) : r_(r) {}
    statusT loadFrame(int64_t f) override { return r_->loadFrame(f); }
    void measureFrame(int64_t f) override { r_->measureFrame(f); }
    void fill(int64_t a, int64_t b) override { r_->fill(a, b); }
    int roiCount() const override { return r_->roiCount(); }
    void applyTo(SeqImageMovie* m) override { r_->applyTo(m); }

private:
    FakeRecord* r_;
};

} // namespace

TEST(MovieDocument, frameCountAndInterval)
{
    EXPECT_EQ(movieFrameCount(2.0), 100);    // 66 frames would be too few
    EXPECT_EQ(movieLapseInterval(2.0, 100, 1.0), 20);
    EXPECT_EQ(movieFrameCount(60.0), 1980);
    EXPECT_EQ(movieLapseInterval(60.0, 1980, 1.0), 30);   // 30.30... ms
    EXPECT_EQ(movieLapseInterval(60.0, 1980, 10.0), 3);   // in units of 10 ms
    EXPECT_EQ(movieLapseInterval(0.001, 100, 1.0), 1);    // never below 1
}

TEST(MovieDocument, passesMeasureEveryFrameOnce)
{
    const auto passes = backgroundPassFrames(3000);
    EXPECT_EQ(passes.size(), 1024u);
    EXPECT_EQ(passes[0], (std::vector<int64_t>{0, 1024, 2048}));
    EXPECT_EQ(passes[1], (std::vector<int64_t>{512, 1536, 2560}));
    EXPECT_EQ(passes[2], (std::vector<int64_t>{256, 1280, 2304}));
    EXPECT_EQ(passes[3], (std::vector<int64_t>{768, 1792, 2816}));
    std::multiset<int64_t> all;
    for (const auto& p : passes)
        all.insert(p.begin(), p.end());
    ASSERT_EQ(all.size(), 3000u);
    for (int64_t f = 0; f < 3000; ++f)
        EXPECT_EQ(all.count(f), 1u) << f;
    // a short movie: fewer than 1024 frames
    std::multiset<int64_t> few;
    for (const auto& p : backgroundPassFrames(100))
        few.insert(p.begin(), p.end());
    EXPECT_EQ(few.size(), 100u);
}

TEST(MovieDocument, holdFillAfterTheFirstPass)
{
    std::vector<uint8_t> done(3000, 0);
    done[0] = done[1024] = done[2048] = 1;
    std::vector<std::pair<int64_t, int64_t>> fills;
    backgroundHoldFill(done, [&](int64_t a, int64_t b) { fills.emplace_back(a, b); });
    EXPECT_EQ(fills, (std::vector<std::pair<int64_t, int64_t>>{{0, 1023}, {1024, 2047}, {2048, 2999}}));
    std::vector<uint8_t> all(5, 1);
    fills.clear();
    backgroundHoldFill(all, [&](int64_t a, int64_t b) { fills.emplace_back(a, b); });
    EXPECT_TRUE(fills.empty());
}

TEST(MovieDocument, describesAMovie)
{
    SeqImageMovie movie;
    EXPECT_EQ(movie.formatCode, 17u);
    EXPECT_FALSE(movie.isElopFormatFile_);
    EXPECT_TRUE(movie.firstComputation);
    ASSERT_EQ(movie.openURL(sample("imageio_realshort.mp4")), 0);
    EXPECT_EQ(movie.windowTitle, "imageio_realshort.mp4");   // titled before it is described
    ASSERT_TRUE(waitDescribed(movie));
    EXPECT_EQ(movie.windowTitle, "imageio_realshort.mp4");
    EXPECT_EQ(movie.frameCount, 100);    // 1.2 s: 39 frames would be too few
    EXPECT_EQ(movie.lapseInterval, 11);  // 1199 ms / 100
    EXPECT_EQ(*movie.frameTimeStamp(99), 99u * 11u);
    EXPECT_DOUBLE_EQ(movie.frameTimeSec(10), 110.0);
    EXPECT_EQ(movie.chanN, 3);
    EXPECT_EQ(movie.dispMode, 8);
    EXPECT_EQ(movie.pixelType, 1);
    EXPECT_EQ(movie.pixelsPerFrame(), 320 * 240);
    EXPECT_TRUE(movie.dataLoaded);
    EXPECT_FALSE(movie.lacksTimeStamps());
}

TEST(MovieDocument, theSidePanelIsToldOnceTheMovieIsDescribed)
{
    // The panel attaches to the window shown before the description; it must hear of the frames.
    struct Told {
        BioImage* image;
        bool force;
        int64_t frames;
        int64_t pixels;
    };
    std::vector<Told> told;
    const BioImage::UtilPanelHooks kept = BioImage::utilPanelHooks();
    BioImage::utilPanelHooks().follow = [&told](BioImage* i, bool force) {
        auto* m = dynamic_cast<SeqImageMovie*>(i);
        told.push_back({i, force, m ? m->frameCount : -1, m ? m->pixelsPerFrame() : -1});
    };
    {
        SeqImageMovie movie;
        ASSERT_EQ(movie.openURL(sample("imageio_realshort.mp4")), 0);
        ASSERT_TRUE(waitDescribed(movie));
        qvDrainMainQueue();
        const auto described = std::find_if(told.begin(), told.end(), [&](const Told& t) {
            return t.image == &movie && t.force && t.frames == 100 && t.pixels == 320 * 240;
        });
        EXPECT_NE(described, told.end());
    }
    BioImage::utilPanelHooks() = kept;
}

TEST(MovieDocument, framesAreFetchedOnceForOnePicture)
{
    SeqImageMovie movie;
    ASSERT_EQ(movie.openURL(sample("imageio_realshort.mp4")), 0);
    ASSERT_TRUE(waitDescribed(movie));
    MovieReader direct;
    ASSERT_EQ(direct.open(sample("imageio_realshort.mp4").toLocalFile().toStdString()), 0);
    std::vector<uint8_t> rgba;
    int w, h;
    double t;
    ASSERT_EQ(direct.frameAt(0.044, rgba, w, h, &t), 0);   // the picture frame 4 shows

    const uint8_t* g = movie.fetchFrame(4, 1);
    ASSERT_NE(g, nullptr);
    for (int i : {0, 1000, 320 * 240 - 1})
        EXPECT_EQ(g[i], rgba[size_t(4 * i + 1)]) << i;
    const int64_t copies = movie.pictureCopies();
    // frame 5 (55 ms) shows the same picture as frame 4 (44 ms): nothing is copied again
    ASSERT_NE(movie.fetchFrame(5, 0), nullptr);
    EXPECT_EQ(movie.pictureCopies(), copies);
    // a later frame is a new picture
    ASSERT_NE(movie.fetchFrame(50, 2), nullptr);
    EXPECT_EQ(movie.pictureCopies(), copies + 1);
    EXPECT_EQ(movie.fetchFrame(50, 3), nullptr);   // three planes only
}

TEST(MovieDocument, unreadableMovieIsNeverDescribed)
{
    SeqImageMovie movie;
    movie.openURL(QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/SOURCES.md"));
    qvDrainMainQueue();
    EXPECT_FALSE(movie.isDescribed());
    EXPECT_FALSE(movie.dataLoaded);
    EXPECT_EQ(movie.background.start(), 256);   // the data are not loaded
    EXPECT_EQ(movie.calcRoiTimeCourses(), 0);   // the movie's own operation still answers 0
}

// A copy of the sample whose video track claims a duration of about 128 years (time scale 1,
// 36 samples of 2^31 - 1 seconds each): 33 frames a second would be 10^11 frames.
TEST(MovieDocument, aMovieTooLongForItsFrameTimesIsNeverDescribed)
{
    QFile in(sample("imageio_realshort.mp4").toLocalFile());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    auto put32 = [&bytes](qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    const qsizetype mdhd = bytes.indexOf("mdhd");   // the video track's media header comes first
    const qsizetype stts = bytes.indexOf("stts");
    ASSERT_GT(mdhd, 0);
    ASSERT_GT(stts, 0);
    put32(mdhd + 16, 1);             // time scale
    put32(mdhd + 20, 0xF0000000u);   // duration
    const uint32_t entries = (uint32_t(uint8_t(bytes[stts + 8])) << 24) | (uint32_t(uint8_t(bytes[stts + 9])) << 16) |
                             (uint32_t(uint8_t(bytes[stts + 10])) << 8) | uint32_t(uint8_t(bytes[stts + 11]));
    for (uint32_t e = 0; e < entries; ++e)
        put32(stts + 12 + 8 * qsizetype(e) + 4, 0x7FFFFFFFu);
    const std::string path = ::testing::TempDir() + "qv_movie_ages_long.mp4";
    QFile out(QString::fromStdString(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    {
        MovieReader direct;
        ASSERT_EQ(direct.open(path), 0);
        ASSERT_GT(direct.durationSec(), 1.0e9);   // the file does claim the long duration
    }
    SeqImageMovie movie;
    movie.openURL(QUrl::fromLocalFile(QString::fromStdString(path)));
    // Whatever the description finds reaches the movie through the main queue.
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !movie.isDescribing(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    qvDrainMainQueue();
    EXPECT_FALSE(movie.isDescribed());
    EXPECT_FALSE(movie.dataLoaded);
    EXPECT_EQ(movie.background.start(), 256);
    std::remove(path.c_str());
    // The bound: frame times up to 2^31 - 1 units; an unknown duration gets 100 frames.
    EXPECT_TRUE(movieFitsFrameTimes(2147483.0, 1.0));   // 24.8 days in milliseconds
    EXPECT_FALSE(movieFitsFrameTimes(2147484.0, 1.0));
    EXPECT_TRUE(movieFitsFrameTimes(2147484.0, 10.0));
    EXPECT_TRUE(movieFitsFrameTimes(std::nan(""), 1.0));
}

TEST(MovieDocument, backgroundRunMeasuresCoarseToFine)
{
    SeqImageMovie movie;
    movie.dataLoaded = true;
    movie.setFrameCount(3000);
    std::vector<int> commands;
    SeqImage::hooks().sendToChildWindows = [&](SeqImage* to, int64_t c, int64_t, int64_t, int64_t, bool) {
        if (to == &movie)
            commands.push_back(int(c));
    };
    FakeRecord kept(3000);
    FakeRecord* record = &kept;
    SeqImageBackground::setRecordMaker(
        [&](SeqImageMovie*) -> std::unique_ptr<TimeCourseRecord> { return std::make_unique<ForwardingRecord>(&kept); });
    ASSERT_EQ(movie.calcRoiTimeCourses(), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !movie.background.isRunning(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    qvDrainMainQueue();
    EXPECT_EQ(movie.background.computedCount(), 3000);
    EXPECT_EQ(movie.background.refreshCount(), 1024);
    EXPECT_EQ(record->applied, 1024);
    EXPECT_EQ(record->loads.size(), 3000u);
    for (const auto& [f, n] : record->loads)
        EXPECT_EQ(n, 1) << f;
    for (int64_t f = 0; f < 3000; ++f)
        EXPECT_EQ(record->values[size_t(f)], f);
    // 31049 first, then 31054, the first-computation 31053 once, and 31052 after each refresh
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0], 31049);
    EXPECT_EQ(commands[1], 31054);
    EXPECT_EQ(commands[2], 31053);
    EXPECT_EQ(commands[3], 31052);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 31053), 1);
    EXPECT_FALSE(movie.firstComputation);
    EXPECT_FALSE(movie.timeCoursesStale);
    SeqImageBackground::setRecordMaker(nullptr);
    SeqImage::hooks() = SeqImage::Hooks();
}

TEST(MovieDocument, withoutMeasurementsThereIsNoBackgroundRun)
{
    SeqImageMovie movie;
    movie.dataLoaded = true;
    SeqImageBackground::setRecordMaker(nullptr);
    EXPECT_EQ(movie.background.start(), 270);
    EXPECT_FALSE(movie.background.isRunning());
}

TEST(MovieDocument, refreshAfterTheRoisChangedStopsTheRun)
{
    SeqImageMovie movie;
    movie.dataLoaded = true;
    movie.setFrameCount(200000);
    FakeRecord kept(200000);
    SeqImageBackground::setRecordMaker(
        [&](SeqImageMovie*) -> std::unique_ptr<TimeCourseRecord> { return std::make_unique<ForwardingRecord>(&kept); });
    ASSERT_EQ(movie.background.start(), 0);
    kept.rois_ = 2;   // the ROIs change while the run goes on
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !movie.background.isRunning(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    qvDrainMainQueue();
    EXPECT_EQ(kept.applied, 0);
    // a new start waits for the old run and begins afresh
    kept.rois_ = 1;
    ASSERT_EQ(movie.background.start(), 0);
    movie.background.stop();
    EXPECT_FALSE(movie.background.isRunning());
    SeqImageBackground::setRecordMaker(nullptr);
}

// ---- movies written for the tests -----------------------------------------------------------

namespace {

struct TempMovie {
    std::string path;
    explicit TempMovie(const char* name, const std::vector<std::pair<std::string, std::string>>& meta = {},
                       int frames = 10, int fps = 10)
        : path(::testing::TempDir() + name)
    {
        ok = testmovie::writeGreyMovie(path, frames, fps, 64, 48, meta) == 0;
    }
    ~TempMovie() { std::remove(path.c_str()); }
    QUrl url() const { return QUrl::fromLocalFile(QString::fromStdString(path)); }
    bool ok = false;
};

} // namespace

TEST(MovieDocument, recordTimeOnlyFromMoviesOfThisProgram)
{
    // 2024-09-05T10:20:30.5Z: 1725531630 s and half a second
    const std::string date = "2024-09-05T10:20:30.5Z";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> meta;
        bool takesDate;
    };
    const Case cases[] = {
        {"qv_movie_own.mov", {{"com.apple.quicktime.software", "Qorvane"}, {"com.apple.quicktime.creationdate", date}}, true},
        {"qv_movie_other.mov", {{"com.apple.quicktime.software", "QuickTime"}, {"com.apple.quicktime.creationdate", date}}, false},
        {"qv_movie_nodate.mov", {{"com.apple.quicktime.software", "Qorvane"}}, false},
        // dates the record's seconds since 1970 (32 bits, unsigned) cannot hold
        {"qv_movie_before1970.mov",
         {{"com.apple.quicktime.software", "Qorvane"}, {"com.apple.quicktime.creationdate", "1965-06-01T12:00:00Z"}},
         false},
        {"qv_movie_after2106.mov",
         {{"com.apple.quicktime.software", "Qorvane"}, {"com.apple.quicktime.creationdate", "2200-01-01T00:00:00Z"}},
         false},
    };
    for (const Case& c : cases) {
        TempMovie m(c.name, c.meta);
        ASSERT_TRUE(m.ok) << c.name;
        SeqImageMovie movie;
        movie.fromFile = true;
        movie.recordTimeSec = 7;
        ASSERT_EQ(movie.openURL(m.url()), 0);
        ASSERT_TRUE(waitDescribed(movie)) << c.name;
        if (c.takesDate) {
            EXPECT_EQ(movie.recordTimeSec, 1725531630u) << c.name;
            EXPECT_EQ(movie.recordTimeFraction, 32767u) << c.name;   // 0.5 * 65535, truncated
            EXPECT_FALSE(movie.fromFile) << c.name;
        } else {
            EXPECT_EQ(movie.recordTimeSec, 7u) << c.name;
            EXPECT_TRUE(movie.fromFile) << c.name;
        }
    }
}

TEST(MovieDocument, framesFollowTheMovieTime)
{
    // 10 pictures at 10 per second: 1 s, so 100 frames 10 ms apart; frame f shows picture f / 10.
    TempMovie m("qv_movie_levels.mov");
    ASSERT_TRUE(m.ok);
    SeqImageMovie movie;
    ASSERT_EQ(movie.openURL(m.url()), 0);
    ASSERT_TRUE(waitDescribed(movie));
    EXPECT_EQ(movie.frameCount, 100);
    EXPECT_EQ(movie.lapseInterval, 10);
    EXPECT_EQ(movie.pixelsPerFrame(), 64 * 48);
    for (int64_t f : {0, 9, 10, 35, 99, 50}) {
        const uint8_t* red = movie.fetchFrame(f, 0);
        ASSERT_NE(red, nullptr) << f;
        // grey level Y of picture f / 10, expanded from the video range 16-235 to 0-255
        const double y = 20.0 * double(f / 10) + 10.0;
        EXPECT_NEAR(red[64 * 24 + 32], std::clamp((y - 16.0) * 255.0 / 219.0, 0.0, 255.0), 3) << f;
    }
}

TEST(MovieDocument, aFetchBeforeTheDescriptionLeavesNoStalePlanes)
{
    SeqImageMovie movie;
    ASSERT_EQ(movie.openURL(sample("imageio_realshort.mp4")), 0);
    // Not described yet (the main queue has not run): the image has no pixels.
    EXPECT_EQ(movie.fetchFrame(4, 0), nullptr);
    ASSERT_TRUE(waitDescribed(movie));
    const uint8_t* plane = movie.fetchFrame(4, 0);
    ASSERT_NE(plane, nullptr);
    MovieReader direct;
    ASSERT_EQ(direct.open(sample("imageio_realshort.mp4").toLocalFile().toStdString()), 0);
    std::vector<uint8_t> rgba;
    int w, h;
    ASSERT_EQ(direct.frameAt(0.044, rgba, w, h), 0);
    EXPECT_EQ(plane[1000], rgba[4 * 1000]);
}

TEST(MovieDocument, aMovieClosedWhileItIsDescribedGoesQuietly)
{
    // Each movie lives in storage of its own that is overwritten with a pattern once the movie
    // is gone: a description that still reached it would change the pattern.
    constexpr int kGone = 5;
    constexpr unsigned char kPattern = 0x5A;
    struct alignas(SeqImageMovie) Storage {
        unsigned char bytes[sizeof(SeqImageMovie)];
    };
    std::vector<Storage> storage(kGone);
    for (Storage& s : storage) {
        auto* movie = new (s.bytes) SeqImageMovie;
        ASSERT_EQ(movie->openURL(sample("python-pptx_just-two-mice.mp4")), 0);
        EXPECT_FALSE(movie->isDescribed());
        // The destructor waits for the description on the global queue, which has then queued
        // its result for the main thread.
        movie->~SeqImageMovie();
        std::memset(s.bytes, kPattern, sizeof s.bytes);
    }
    // A movie that stays is described by the same turns of the main queue.
    SeqImageMovie kept;
    ASSERT_EQ(kept.openURL(sample("python-pptx_just-two-mice.mp4")), 0);
    ASSERT_TRUE(waitDescribed(kept));
    qvDrainMainQueue();
    EXPECT_GT(kept.frameCount, 0);
    for (const Storage& s : storage)
        EXPECT_TRUE(std::all_of(std::begin(s.bytes), std::end(s.bytes), [](unsigned char b) { return b == kPattern; }));
}

TEST(MovieDocument, indicatorShowsTheRunAndGoesAtItsEnd)
{
    SeqImageMovie movie;
    movie.dataLoaded = true;
    movie.setFrameCount(3000);
    FakeRecord kept(3000);
    SeqImageBackground::setRecordMaker(
        [&](SeqImageMovie*) -> std::unique_ptr<TimeCourseRecord> { return std::make_unique<ForwardingRecord>(&kept); });
    int token = 0;
    std::vector<std::string> events;
    std::vector<int64_t> values;
    int64_t maximum = -1;
    BackgroundIndicatorHooks hooks;
    hooks.show = [&](SeqImageMovie* m, int64_t max) -> void* {
        EXPECT_EQ(m, &movie);
        maximum = max;
        events.push_back("show");
        return &token;
    };
    hooks.setValue = [&](void* h, int64_t v) {
        EXPECT_EQ(h, &token);
        values.push_back(v);
    };
    hooks.remove = [&](void* h) {
        EXPECT_EQ(h, &token);
        events.push_back("remove:" + std::to_string(values.size()));
    };
    SeqImageBackground::setIndicatorHooks(hooks);
    ASSERT_EQ(movie.background.start(), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return events.size() == 2; },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    EXPECT_EQ(maximum, 2999);                               // 0 .. the last frame
    ASSERT_EQ(values.size(), 1024u);                        // one value per refresh
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 3000);
    EXPECT_EQ(events[0], "show");
    EXPECT_EQ(events[1], "remove:1024");                    // after every refresh
    SeqImageBackground::setIndicatorHooks({});
    SeqImageBackground::setRecordMaker(nullptr);
}

TEST(MovieDocument, refreshesOfAStoppedRunLeaveTheNextRunAlone)
{
    SeqImageMovie movie;
    movie.dataLoaded = true;
    movie.setFrameCount(100);
    FakeRecord first(100), second(100);
    // The second run's first frame waits until the test has let the main queue run, so that
    // whatever the first run left queued there meets the second run while it goes on.
    std::atomic<bool> go{false};
    class GatedRecord : public ForwardingRecord {
    public:
        GatedRecord(FakeRecord* r, std::atomic<bool>* go) : ForwardingRecord(r), go_(go) {}
        statusT loadFrame(int64_t f) override
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!go_->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            return ForwardingRecord::loadFrame(f);
        }

    private:
        std::atomic<bool>* go_;
    };
    int made = 0;
    SeqImageBackground::setRecordMaker([&](SeqImageMovie*) -> std::unique_ptr<TimeCourseRecord> {
        if (made++ == 0)
            return std::make_unique<ForwardingRecord>(&first);
        return std::make_unique<GatedRecord>(&second, &go);
    });
    ASSERT_EQ(movie.background.start(), 0);
    // The first run ends while the main queue does not run: its 1024 refreshes wait there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (movie.background.isRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_FALSE(movie.background.isRunning());
    // A second ROI, and the time courses are computed again.
    first.rois_ = 2;
    second.rois_ = 2;
    ASSERT_EQ(movie.background.start(), 0);
    qvDrainMainQueue();
    go = true;
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !movie.background.isRunning(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    qvDrainMainQueue();
    // The second run measured every frame and its results, not the first run's, reached the movie.
    EXPECT_EQ(movie.background.computedCount(), 100);
    for (int64_t f = 0; f < 100; ++f)
        EXPECT_EQ(second.values[size_t(f)], f) << f;
    EXPECT_EQ(first.applied, 0);
    EXPECT_EQ(second.applied, 1024);
    EXPECT_EQ(movie.background.refreshCount(), 1024);
    SeqImageBackground::setRecordMaker(nullptr);
}
