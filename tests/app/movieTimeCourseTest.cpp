// ROI time courses of a movie: the background run measures every frame on the movie's
// own pictures, and a run whose ROIs changed under it applies nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/movie/MovieReader.h"
#include "app/model/SeqImageMovie.h"
#include "app/measureGlue.h"
#include "platform/dispatch/qvDispatch.h"

namespace {

QUrl realshort() { return QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4"); }

bool waitForMovie(const std::function<bool()>& done)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, 120 * NSEC_PER_SEC));
}

// The mean of plane `channel` over the rectangle (x0, y0)..(x1, y1) (exclusive) of the picture
// at the frame's time, decoded here by a reader of its own.
double directMean(SeqImageMovie& movie, int64_t frame, int channel, int x0, int y0, int x1, int y1)
{
    MovieReader reader;
    EXPECT_EQ(reader.open(realshort().toLocalFile().toStdString()), 0);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_EQ(reader.frameAt(movie.frameTimeSec(frame) * 0.001, rgba, w, h), 0);
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            sum += rgba[size_t(4 * (y * w + x) + channel)];
            ++n;
        }
    return sum / n;
}

struct Glue {
    Glue() { installMeasureGlue(); }
    ~Glue()
    {
        SeqImageBackground::setRecordMaker(nullptr);
        SeqImage::hooks() = SeqImage::Hooks();
    }
};

} // namespace

TEST(MovieTimeCourses, backgroundRunMeasuresEveryFrame)
{
    Glue glue;
    SeqImageMovie movie;
    ASSERT_EQ(movie.openURL(realshort()), 0);
    ASSERT_TRUE(waitForMovie([&] { return movie.isDescribed(); }));
    ASSERT_EQ(movie.frameCount, 100);
    movie.roiList.add(Roi(rectT<double>(100, 60, 40, 30)));
    std::vector<int> commands;
    // At every refresh each frame already holds a value: the frames not yet measured hold
    // the value of the last measured frame before them.
    int refreshes = 0, refreshesWithGaps = 0;
    SeqImage::hooks().sendToChildWindows = [&](SeqImage* to, int64_t c, int64_t, int64_t, int64_t, bool) {
        if (to != &movie)
            return;
        commands.push_back(int(c));
        if (c != 31054)
            return;
        ++refreshes;
        const TimeCourseSeries::Values& v = movie.series[0].arrays[0];
        for (int64_t f = 0; f < v.frames(); ++f)
            if (!(v.at(0, f) > 0)) {
                ++refreshesWithGaps;
                break;
            }
    };

    ASSERT_EQ(movie.calcRoiTimeCourses(), 0);
    ASSERT_TRUE(waitForMovie([&] { return !movie.background.isRunning(); }));
    qvDrainMainQueue();
    EXPECT_EQ(movie.background.computedCount(), 100);
    EXPECT_GE(movie.background.refreshCount(), 1);
    EXPECT_GE(refreshes, 1);
    EXPECT_EQ(refreshesWithGaps, 0);

    for (int c = 0; c < 3; ++c) {
        const TimeCourseSeries::Values& v = movie.series[c].arrays[0];
        ASSERT_TRUE(v.present()) << c;
        ASSERT_EQ(v.width, 1);
        ASSERT_EQ(v.frames(), 100);
        for (int64_t f = 0; f < 100; ++f)
            EXPECT_TRUE(std::isfinite(v.at(0, f)) && v.at(0, f) > 0) << c << " frame " << f;
    }
    for (int64_t f : {int64_t(0), int64_t(37), int64_t(99)})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(movie.series[c].arrays[0].at(0, f), directMean(movie, f, c, 100, 60, 140, 90), 1e-3)
                << "frame " << f << " channel " << c;
    // the range of a series holds its extremes
    const auto& red = movie.series[0];
    for (int64_t f = 0; f < 100; ++f) {
        EXPECT_LE(red.rangeMin, red.arrays[0].at(0, f));
        EXPECT_GE(red.rangeMax, red.arrays[0].at(0, f));
    }
    EXPECT_FALSE(movie.timeCoursesStale);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), 31049);
}

TEST(MovieTimeCourses, roisChangedDuringARunApplyNothing)
{
    Glue glue;
    SeqImageMovie movie;
    ASSERT_EQ(movie.openURL(realshort()), 0);
    ASSERT_TRUE(waitForMovie([&] { return movie.isDescribed(); }));
    movie.roiList.add(Roi(rectT<double>(10, 10, 20, 20)));

    ASSERT_EQ(movie.calcRoiTimeCourses(), 0);
    // A second ROI before any refresh has reached the movie: every refresh of this run finds
    // another ROI count than the run started with.
    movie.roiList.add(Roi(rectT<double>(200, 100, 30, 30)));
    ASSERT_TRUE(waitForMovie([&] { return !movie.background.isRunning(); }));
    qvDrainMainQueue();
    EXPECT_EQ(movie.background.refreshCount(), 0);
    for (int c = 0; c < SeqImage::kSeriesCount; ++c)
        EXPECT_FALSE(movie.series[c].arrays[0].present()) << c;

    // The next start measures both ROIs.
    ASSERT_EQ(movie.calcRoiTimeCourses(), 0);
    ASSERT_TRUE(waitForMovie([&] { return !movie.background.isRunning(); }));
    qvDrainMainQueue();
    EXPECT_GE(movie.background.refreshCount(), 1);
    const TimeCourseSeries::Values& v = movie.series[1].arrays[0];
    ASSERT_TRUE(v.present());
    EXPECT_EQ(v.width, 2);
    EXPECT_NEAR(v.at(1, 50), directMean(movie, 50, 1, 200, 100, 230, 130), 1e-3);
    EXPECT_NEAR(v.at(0, 50), directMean(movie, 50, 1, 10, 10, 30, 30), 1e-3);
}

TEST(MovieTimeCourses, withoutDataNoRunStarts)
{
    Glue glue;
    SeqImageMovie movie;
    movie.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    EXPECT_EQ(movie.background.start(), 256);
    EXPECT_FALSE(movie.background.isRunning());
}
