#include "SeqImageMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

QUrl sample(const char* name) { return QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/movie/" + name); }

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
    EXPECT_TRUE(movie.firstComputation);
    ASSERT_EQ(movie.openURL(sample("imageio_realshort.mp4")), 0);
    ASSERT_TRUE(movie.isDescribed());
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

TEST(MovieDocument, framesAreFetchedOnceForOnePicture)
{
    SeqImageMovie movie;
    ASSERT_EQ(movie.openURL(sample("imageio_realshort.mp4")), 0);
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
    EXPECT_FALSE(movie.isDescribed());
    EXPECT_FALSE(movie.dataLoaded);
    EXPECT_EQ(movie.background.start(), 256);   // the data are not loaded
    EXPECT_EQ(movie.calcRoiTimeCourses(), 0);   // the movie's own operation still answers 0
}

TEST(MovieDocument, backgroundRunMeasuresCoarseToFine)
{
    SeqImageMovie movie;
    movie.dataLoaded = true;
    movie.setFrameCount(3000);
    std::vector<int> commands;
    movie.sendToChildWindows = [&](int c) { commands.push_back(c); };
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
