// The derived time courses: ratio, F0-relative values with the F0 window filled in, the
// channel series, channel 3 over channel 4, F2 frames and the range rules. Each case runs
// both ways the program computes them: all frames at once, and frame by frame as during
// acquisition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sequence/measure/CalcMeanRec.h"
#include "sequence/core/SeqImageOffline.h"

namespace {

constexpr int kRatioW = 24, kRatioH = 8;

// Value of a pixel by frame, channel and region (the 8-pixel-wide column x / 8).
using RegionFill = std::function<int(int64_t frame, int channel, int region)>;

// A sequence whose frames hold constant 16-bit values per region, with `rois` 4 x 4 ROIs,
// ROI i inside region i (so its mean is that region's value).
class RegionImage : public SeqImageOffline {
public:
    RegionImage() : SeqImageOffline(1) {}
    std::vector<uint8_t> table;   // 8 bytes per frame; empty: none
    const uint8_t* frameTable(int, int64_t* entries) override
    {
        if (entries)
            *entries = int64_t(table.size() / 8);
        return table.empty() ? nullptr : table.data();
    }
};

void makeRegions(RegionImage& img, int channels, int frames, int rois, const RegionFill& fill)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kRatioW, kRatioH, channels, frames, 1,
                                [&fill](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < im->frameCount; ++f)
                                        for (int c = 0; c < int(im->chanN); ++c) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                            for (int y = 0; y < kRatioH; ++y)
                                                for (int x = 0; x < kRatioW; ++x)
                                                    p[y * kRatioW + x] = uint16_t(fill(f, c, x / 8));
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    for (int i = 0; i < rois; ++i)
        img.roiList.add(Roi(rectT<double>(8 * i, 0, 4, 4)));
}

struct Hooks {
    std::vector<int64_t> commands;
    Hooks()
    {
        SeqImage::hooks().sendToChildWindows = [this](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
            commands.push_back(code);
        };
        installTimeCourseComputation();
    }
    ~Hooks() { SeqImage::hooks() = SeqImage::Hooks(); }
};

enum class Way { AllFrames, FrameByFrame };
const Way kWays[] = {Way::AllFrames, Way::FrameByFrame};
std::string name(Way w) { return w == Way::AllFrames ? "all frames" : "frame by frame"; }

void compute(RegionImage& img, Way way)
{
    if (way == Way::AllFrames) {
        ASSERT_EQ(img.calcRoiTimeCourses(), 0);
        return;
    }
    sizeTimeCourseSeries(&img);
    SeqFrameGeometry g;
    ASSERT_TRUE(img.frameGeometry(&g));
    for (int64_t f = 0; f < g.frameCount; ++f)
        ASSERT_EQ(img.updateRoiMeansAtFrame(f, false), 0) << f;
}

float at(const RegionImage& img, int series, int roi, int64_t frame)
{
    return img.series[series].arrays[0].at(roi, frame);
}

enum : int { kRaw1 = 0, kRatio = 4, kRatioF2 = 5, kRatioF3 = 6, kRatioF4 = 7, kRatioF3F4 = 8 };

} // namespace

TEST(CalcRatios, TwoChannelRatioAndChannelTwoRelativeToItsF0)
{
    for (Way way : kWays) {
        Hooks hooks;
        RegionImage img;
        // channel 1: 100 (f + 1) + 20 region; channel 2: 50 + 10 f
        makeRegions(img, 2, 4, 2, [](int64_t f, int c, int region) {
            return c == 0 ? int(100 * (f + 1) + 20 * region) : int(50 + 10 * f);
        });
        img.stored.fixedBackgroundOn = true;
        img.stored.backgroundValue[0] = 10;
        img.stored.backgroundValue[1] = 5;
        img.ratio.ratioMode = 4;   // F1 / F2
        compute(img, way);
        double lo = 1e30, hi = -1e30;
        for (int64_t f = 0; f < 4; ++f)
            for (int r = 0; r < 2; ++r) {
                const double expect = (100.0 * double(f + 1) + 20.0 * r - 10.0) / (45.0 + 10.0 * double(f));
                EXPECT_FLOAT_EQ(at(img, kRatio, r, f), float(expect)) << name(way) << " " << f << " " << r;
                lo = std::min(lo, double(float(expect)));
                hi = std::max(hi, double(float(expect)));
                // channel 2 over its F0 (frame 0: 45); frame 0 is filled in when frame 1 is computed
                EXPECT_FLOAT_EQ(at(img, kRatioF2, r, f), float((45.0 + 10.0 * double(f)) / 45.0)) << name(way) << " " << f;
            }
        EXPECT_DOUBLE_EQ(img.series[kRatio].rangeMin, lo) << name(way);
        EXPECT_DOUBLE_EQ(img.series[kRatio].rangeMax, hi) << name(way);
        EXPECT_FLOAT_EQ(float(img.series[kRatioF2].rangeMin), 1.0f) << name(way);
        EXPECT_FLOAT_EQ(float(img.series[kRatioF2].rangeMax), float(75.0 / 45.0)) << name(way);
        EXPECT_TRUE(img.series[kRatio].updated);
        // two channels: no third or fourth channel series
        EXPECT_FALSE(img.series[kRatioF3].arrays[0].present());
        EXPECT_FALSE(img.series[kRatioF3F4].arrays[0].present());
    }
}

TEST(CalcRatios, F0RelativeValuesFillTheF0WindowIn)
{
    struct Case {
        uint16_t flags;       // frame-layout flags: bit 0 a dark frame
        int64_t f0Frame, f0N;
        int64_t first, from, to;
    };
    const Case cases[] = {
        {0, 2, 3, 0, 2, 4},   // window 2 .. 4; frames 0 .. 4 filled in by frame 5
        {1, 0, 2, 1, 1, 2},   // a dark frame: the window starts at the first data frame
        {0, 6, 9, 0, 6, 7},   // the count is cut at the last frame: nothing after the window
    };
    for (const Case& k : cases)
        for (Way way : kWays) {
            const std::string where = name(way) + " flags " + std::to_string(k.flags) + " from " + std::to_string(k.f0Frame);
            Hooks hooks;
            RegionImage img;
            makeRegions(img, 1, 8, 2, [](int64_t f, int, int region) { return int(10 * (f + 1) + 100 * region); });
            img.stored.frameLayoutFlags = k.flags;
            img.ratio.ratioMode = 1;   // F / F0
            img.ratio.f0Frame_ = k.f0Frame;
            img.ratio.f0AverageFrameN_ = k.f0N;
            if (way == Way::FrameByFrame) {
                // Up to the window's end the rows are 0; the next frame fills them in.
                sizeTimeCourseSeries(&img);
                for (int64_t f = 0; f <= std::min<int64_t>(k.to, 7); ++f)
                    ASSERT_EQ(img.updateRoiMeansAtFrame(f, false), 0);
                for (int64_t f = 0; f <= std::min<int64_t>(k.to, 7); ++f)
                    EXPECT_EQ(at(img, kRatio, 0, f), 0.0f) << where << " " << f;
            }
            compute(img, way);
            for (int r = 0; r < 2; ++r) {
                double f0 = 0;
                for (int64_t t = k.from; t <= k.to; ++t)
                    f0 += 10.0 * double(t + 1) + 100.0 * r;
                f0 /= double(k.to + 1 - k.from);
                const bool filled = k.to < 7;
                for (int64_t f = 0; f < 8; ++f) {
                    const double expect = f < k.first || (!filled && f <= k.to) ? 0.0 : (10.0 * double(f + 1) + 100.0 * r) / f0;
                    EXPECT_FLOAT_EQ(at(img, kRatio, r, f), float(expect)) << where << " frame " << f << " roi " << r;
                }
            }
            // the raw means of the dark frame stay
            EXPECT_EQ(at(img, kRaw1, 0, 0), 10.0f) << where;
        }
}

TEST(CalcRatios, SkippedFramesAndTheBackgroundRoiLeaveTheRangeAlone)
{
    for (Way way : kWays) {
        Hooks hooks;
        RegionImage img;
        // region 2 is the background ROI (10 in both channels); region 0 rises, frame 3 is an
        // outlier, region 1 stays at 3
        makeRegions(img, 2, 5, 3, [](int64_t f, int c, int region) {
            if (region == 2)
                return 10;
            if (c == 1)
                return 20;
            if (region == 1)
                return 40;
            return f == 3 ? 1010 : int(10 + 20 * (f + 1));
        });
        img.stored.frameLayoutFlags = 0x2;
        img.table.assign(5 * 8, 0);
        img.table[3 * 8] = 1;   // frame 3 skipped
        img.ratio.ratioMode = 4;
        compute(img, way);
        const float ratio0[5] = {2, 4, 6, 100, 10};
        for (int64_t f = 0; f < 5; ++f) {
            EXPECT_FLOAT_EQ(at(img, kRatio, 0, f), ratio0[f]) << name(way) << " " << f;
            EXPECT_FLOAT_EQ(at(img, kRatio, 1, f), 3.0f) << name(way) << " " << f;
            EXPECT_EQ(at(img, kRatio, 2, f), 0.0f) << name(way) << " " << f;   // 0 / 0
        }
        // neither the skipped frame's 100 nor the background ROI's 0 count
        EXPECT_DOUBLE_EQ(img.series[kRatio].rangeMin, 2.0) << name(way);
        EXPECT_DOUBLE_EQ(img.series[kRatio].rangeMax, 10.0) << name(way);
    }
}

TEST(CalcRatios, ZeroDivisorsAndChannelThreeOverFour)
{
    // one ROI, no background; per frame: F1 6, F2 3 0 2, F3 8 0 4, F4 2 5 0
    const int f2[3] = {3, 0, 2}, f3[3] = {8, 0, 4}, f4[3] = {2, 5, 0};
    struct Case {
        int32_t calcF3F4;
        float expect[3];
    };
    const Case cases[] = {{1, {4, 0, 0}}, {2, {0.25f, 0, 0}}};
    for (const Case& k : cases)
        for (Way way : kWays) {
            Hooks hooks;
            RegionImage img;
            makeRegions(img, 4, 3, 1, [&](int64_t f, int c, int) {
                return c == 0 ? 6 : c == 1 ? f2[f] : c == 2 ? f3[f] : f4[f];
            });
            img.ratio.ratioMode = 4;
            img.ratio.calcF3F4 = k.calcF3F4;
            img.ratio.calcF3ratio = true;
            img.ratio.calcF4ratio = true;
            compute(img, way);
            const float ratio[3] = {2, 0, 3};
            // F0 of each channel is its frame 0: F2 3, F3 8, F4 2
            const float rel2[3] = {1, 0, 2.0f / 3}, rel3[3] = {1, 0, 0.5f}, rel4[3] = {1, 2.5f, 0};
            for (int64_t f = 0; f < 3; ++f) {
                const std::string where = name(way) + " F3F4 " + std::to_string(k.calcF3F4) + " frame " + std::to_string(f);
                EXPECT_FLOAT_EQ(at(img, kRatio, 0, f), ratio[f]) << where;
                EXPECT_FLOAT_EQ(at(img, kRatioF2, 0, f), rel2[f]) << where;
                EXPECT_FLOAT_EQ(at(img, kRatioF3, 0, f), rel3[f]) << where;
                EXPECT_FLOAT_EQ(at(img, kRatioF4, 0, f), rel4[f]) << where;
                EXPECT_FLOAT_EQ(at(img, kRatioF3F4, 0, f), k.expect[f]) << where;
            }
        }
}

TEST(CalcRatios, ChannelSeriesFollowTheirSwitchesAndAZeroF0)
{
    Hooks hooks;
    RegionImage img;
    // F2 is 0 in frame 0 (its F0), F3 rises
    makeRegions(img, 4, 3, 1, [](int64_t f, int c, int) { return c == 1 ? int(f) : c == 2 ? int(10 * (f + 1)) : 7; });
    img.ratio.ratioMode = 1;
    img.ratio.calcF3F4 = 0;
    img.ratio.calcF3ratio = false;
    img.ratio.calcF4ratio = true;
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    EXPECT_FALSE(img.series[kRatioF3].arrays[0].present());
    EXPECT_FALSE(img.series[kRatioF3F4].arrays[0].present());
    for (int64_t f = 0; f < 3; ++f) {
        EXPECT_EQ(at(img, kRatioF2, 0, f), 0.0f) << f;   // F / F0 with F0 = 0
        EXPECT_FLOAT_EQ(at(img, kRatioF4, 0, f), 1.0f) << f;
    }
    // a switch turned off after sizing: the series keeps what it had, pass 2 leaves it alone
    img.series[kRatioF3].allocate(3, 1, false);
    img.series[kRatioF3].arrays[0].values[2] = 42;
    CalcMeanRec rec;
    ASSERT_EQ(rec.setup(&img, 2), 0);
    ASSERT_EQ(rec.calcRatios(), 0);
    EXPECT_EQ(at(img, kRatioF3, 0, 2), 42.0f);
}

TEST(CalcRatios, RatioModeZeroShowsTheCorrectedChannels)
{
    for (Way way : kWays) {
        Hooks hooks;
        RegionImage img;
        makeRegions(img, 2, 4, 1, [](int64_t f, int c, int) { return c == 0 ? int(30 + f) : int(50 + 10 * f); });
        img.stored.fixedBackgroundOn = true;
        img.stored.backgroundValue[0] = 10;
        img.stored.backgroundValue[1] = 20;
        img.ratio.f0Frame_ = 1;   // the F0 window ends at frame 1
        compute(img, way);
        for (int64_t f = 0; f < 4; ++f) {
            EXPECT_FLOAT_EQ(at(img, kRatio, 0, f), float(20 + f)) << name(way) << " " << f;
            // the F0 window plays no part: its frames show channel 2 as every other frame does
            EXPECT_FLOAT_EQ(at(img, kRatioF2, 0, f), float(30 + 10 * f)) << name(way) << " " << f;
        }
        EXPECT_DOUBLE_EQ(img.series[kRatioF2].rangeMin, 30.0) << name(way);
        EXPECT_DOUBLE_EQ(img.series[kRatioF2].rangeMax, 60.0) << name(way);
    }
}

// The ratioF2 plot of a two-channel image in the offered ratio mode 0 (raw F1) with the offered
// F0 window (frame 0 alone) read 0 at its first point and channel 2 after it.
TEST(CalcRatios, RegressionRatioModeZeroFirstChannelTwoPointIsNotZero)
{
    for (Way way : kWays) {
        Hooks hooks;
        RegionImage img;
        makeRegions(img, 2, 3, 2, [](int64_t, int c, int region) { return c == 0 ? 100 + region : 600 + region; });
        ASSERT_EQ(img.ratio.ratioMode, 0);
        compute(img, way);
        for (int r = 0; r < 2; ++r)
            for (int64_t f = 0; f < 3; ++f)
                EXPECT_FLOAT_EQ(at(img, kRatioF2, r, f), float(600 + r)) << name(way) << " roi " << r << " frame " << f;
        EXPECT_DOUBLE_EQ(img.series[kRatioF2].rangeMin, 600.0) << name(way);
        EXPECT_DOUBLE_EQ(img.series[kRatioF2].rangeMax, 601.0) << name(way);
    }
}

TEST(CalcRatios, PreviousFrameF0)
{
    for (Way way : kWays) {
        Hooks hooks;
        RegionImage img;
        const int v[5] = {99, 10, 20, 40, 60};
        makeRegions(img, 1, 5, 1, [&](int64_t f, int, int) { return v[f]; });
        img.stored.frameLayoutFlags = 0x1;   // frame 0 is the dark frame
        img.ratio.ratioMode = 1;
        img.ratio.f0mode = 1;
        compute(img, way);
        const float expect[5] = {0, 1, 2, 2, 1.5f};
        for (int64_t f = 0; f < 5; ++f)
            EXPECT_FLOAT_EQ(at(img, kRatio, 0, f), expect[f]) << name(way) << " " << f;
    }
}

// The first data frame has no frame before it: it is the frame against itself, no change in
// every way a ratio is shown (the ratio display divides it by itself too).
TEST(CalcRatios, RegressionPreviousFrameF0StartsWithNoChangeInEveryRatioShown)
{
    struct Case {
        const char* what;
        int32_t ratioMode, logOrPercent;
        bool negative;
        double first, second;   // frames 1 (10 counts) and 2 (20 counts)
    };
    const Case cases[] = {
        {"F/F0", 1, 0, false, 1.0, 2.0},
        {"dF/F0", 2, 0, false, 0.0, 1.0},
        {"F - F0", 3, 0, false, 0.0, 10.0},
        {"F/F0 in percent", 1, 2, false, 100.0, 200.0},
        {"F/F0 as log10", 1, 1, false, 0.0, std::log10(2.0)},
        {"F/F0 negative", 1, 0, true, -1.0, -2.0},
    };
    for (const Case& k : cases)
        for (Way way : kWays) {
            Hooks hooks;
            RegionImage img;
            const int v[4] = {99, 10, 20, 40};
            makeRegions(img, 1, 4, 1, [&](int64_t f, int, int) { return v[f]; });
            img.stored.frameLayoutFlags = 0x1;   // frame 0 is the dark frame
            img.ratio.ratioMode = k.ratioMode;
            img.ratio.logOrPercent = k.logOrPercent;
            img.ratio.minusDisp = k.negative;
            img.ratio.f0mode = 1;
            compute(img, way);
            EXPECT_EQ(at(img, kRatio, 0, 0), 0.0f) << k.what << " " << name(way);
            EXPECT_FLOAT_EQ(at(img, kRatio, 0, 1), float(k.first)) << k.what << " " << name(way);
            EXPECT_FLOAT_EQ(at(img, kRatio, 0, 2), float(k.second)) << k.what << " " << name(way);
        }
}

TEST(CalcRatios, F2FramesOfASingleChannelImage)
{
    struct Case {
        bool lastF2;
        uint32_t stamps[6];
        float expect[6];
    };
    // frame 0 the first F2 frame (20), frames 1 .. 4 data (100), frame 5 the last F2 frame (40)
    // or data; backgrounds: 5 for data frames, 3 for F2 frames. F2 then runs from 17 to 37.
    const Case cases[] = {
        {true, {0, 20, 40, 60, 80, 100}, {0, 95.0f / 21, 95.0f / 25, 95.0f / 29, 95.0f / 33, 0}},
        {true, {7, 7, 7, 7, 7, 7}, {0, 95.0f / 17, 95.0f / 17, 95.0f / 17, 95.0f / 17, 0}},   // no time between them
        {false, {0, 1, 2, 3, 4, 5}, {0, 95.0f / 17, 95.0f / 17, 95.0f / 17, 95.0f / 17, 35.0f / 17}},
    };
    // All frames at once: the interpolation reads the last F2 frame, which acquisition has
    // not measured yet when the data frames come in.
    const Way way = Way::AllFrames;
    for (const Case& k : cases) {
        const std::string where = k.lastF2 ? "last F2" : "first F2 only";
        Hooks hooks;
        RegionImage img;
        makeRegions(img, 1, 6, 1, [](int64_t f, int, int) { return f == 0 ? 20 : f == 5 ? 40 : 100; });
        img.stored.firstF2 = true;
        img.stored.lastF2 = k.lastF2 ? 1 : 0;
        img.stored.fixedBackgroundOn = true;
        img.stored.backgroundValue[0] = 5;
        img.stored.backgroundValue[1] = 3;
        img.timeStamps.assign(std::begin(k.stamps), std::end(k.stamps));
        img.ratio.ratioMode = 4;
        compute(img, way);
        for (int64_t f = 0; f < 6; ++f)
            EXPECT_FLOAT_EQ(at(img, kRatio, 0, f), k.expect[f]) << where << " " << f;
        // the F2 frames keep their raw means, with the second background
        EXPECT_EQ(at(img, kRaw1, 0, 0), 20.0f) << where;
        EXPECT_EQ(img.series[kRaw1].arrays[1].at(0, 0), 3.0f) << where;
        EXPECT_EQ(img.series[kRaw1].arrays[1].at(0, 2), 5.0f) << where;
    }
}

namespace {

// A sequence whose smoothing cannot get its plane: the pixel count it asks room for is huge.
class UnsmoothableImage : public RegionImage {
public:
    int64_t imageTotalPixelCount() const override { return int64_t(1) << 60; }
};

// The mean over ROI 0 (columns 0..3, rows 0..3) of a plane of kRatioW-wide float rows.
double roi0MeanOf(const float* plane)
{
    double sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += plane[y * kRatioW + x];
    return sum / 16.0;
}

} // namespace

TEST(CalcRatios, SmoothedFrameGivesF0)
{
    for (int mode : {4, 5}) {
        for (Way way : kWays) {
            Hooks hooks;
            RegionImage img;
            // Columns rise across the ROI, so the smoothed mean differs from the plain one.
            ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kRatioW, kRatioH, 1, 3, 1,
                                        [](SeqImageOnDisk* im) -> statusT {
                                            for (int64_t f = 0; f < im->frameCount; ++f) {
                                                auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                                for (int i = 0; i < kRatioW * kRatioH; ++i)
                                                    p[i] = uint16_t(10 * (i % kRatioW) + 100 * f + (i / kRatioW) % 3);
                                            }
                                            return 0;
                                        },
                                        nullptr, 0),
                      0);
            img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
            img.ratio.ratioMode = 1;
            img.ratio.f0mode = mode;
            img.ratio.f0Smooth.nxn = 3;
            img.ratio.f0Smooth.lowestN = 4;
            compute(img, way);
            for (int64_t f = 0; f < 3; ++f) {
                heapT<float> plane;
                ASSERT_EQ(img.smoothForDisplay(f, 0, plane, vec2<int>(3, 3), mode == 5 ? 4 : 0), 0);
                const double raw = img.series[kRaw1].arrays[0].at(0, f);
                const double f0 = roi0MeanOf(plane.data());
                EXPECT_NE(raw, f0);
                EXPECT_FLOAT_EQ(at(img, kRatio, 0, f), float(raw / f0)) << mode << " " << name(way) << " " << f;
            }
        }
    }
    // a two-channel image does not use F0 with ratio mode 4
    Hooks hooks;
    RegionImage two;
    makeRegions(two, 2, 2, 1, [](int64_t, int c, int) { return c == 0 ? 8 : 2; });
    sizeTimeCourseSeries(&two);
    two.ratio.ratioMode = 4;
    two.ratio.f0mode = 5;
    EXPECT_EQ(two.updateRoiMeansAtFrame(1, false), 0);
    EXPECT_FLOAT_EQ(at(two, kRatio, 0, 1), 4.0f);
}

// Regression: a smoothing that failed was reported as a finished computation.
TEST(CalcRatios, RegressionAFailedSmoothingIsReported)
{
    Hooks hooks;
    UnsmoothableImage img;
    makeRegions(img, 1, 3, 1, [](int64_t f, int, int) { return int(10 + f); });
    img.ratio.ratioMode = 1;
    img.ratio.f0mode = 4;
    EXPECT_EQ(img.calcRoiTimeCourses(), -108);
    EXPECT_EQ(at(img, kRaw1, 0, 1), 11.0f);   // pass 1 ran
    EXPECT_EQ(img.updateRoiMeansAtFrame(1, false), -108);
    // the same image without the smoothed F0 computes as before
    img.ratio.f0mode = 0;
    EXPECT_EQ(img.calcRoiTimeCourses(), 0);
}

TEST(CalcRatios, ExternalF0Image)
{
    for (Way way : kWays) {
        Hooks hooks;
        RegionImage img, f0;
        makeRegions(img, 1, 3, 2, [](int64_t f, int, int region) { return int(100 + 10 * f + 40 * region); });
        makeRegions(f0, 1, 2, 0, [](int64_t f, int, int region) { return int(50 + 25 * f + 5 * region); });
        f0.currentFrame = 1;
        img.f0Image = &f0;
        img.stored.fixedBackgroundOn = true;
        img.stored.backgroundValue[0] = 5;
        img.ratio.ratioMode = 1;
        img.ratio.f0mode = 3;
        compute(img, way);
        for (int64_t f = 0; f < 3; ++f)
            for (int r = 0; r < 2; ++r) {
                // F over the ROI's mean on the F0 image's current frame, each less the background
                const double expect = (100.0 + 10.0 * double(f) + 40.0 * r - 5.0) / (75.0 + 5.0 * r - 5.0);
                EXPECT_FLOAT_EQ(at(img, kRatio, r, f), float(expect)) << name(way) << " " << f << " " << r;
            }
        EXPECT_EQ(f0.roiList.count(), 0);   // measured with the sequence's ROIs, its own list untouched
        // an F0 image of another layout is not used: the frame average takes over
        RegionImage other;
        ASSERT_EQ(other.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
        img.f0Image = &other;
        compute(img, way);
        EXPECT_FLOAT_EQ(at(img, kRatio, 0, 2), float((120.0 - 5.0) / (100.0 - 5.0))) << name(way);
    }
}

TEST(CalcRatios, UpdateAtFrameChecksAndNotifies)
{
    Hooks hooks;
    RegionImage img;
    makeRegions(img, 2, 3, 1, [](int64_t f, int c, int) { return c == 0 ? int(10 * (f + 1)) : 5; });
    img.ratio.ratioMode = 4;
    // no series sized: nothing computed, 0; notify still sends 31053
    EXPECT_EQ(img.updateRoiMeansAtFrame(0, true), 0);
    EXPECT_EQ(hooks.commands, (std::vector<int64_t>{SeqImage::kRoiValuesChangedCommand}));
    EXPECT_FALSE(img.series[kRatio].arrays[0].present());
    sizeTimeCourseSeries(&img);
    for (int64_t f : {-1, 3})
        EXPECT_EQ(img.updateRoiMeansAtFrame(f, false), 0) << f;
    for (int64_t f = 0; f < 3; ++f)
        EXPECT_EQ(at(img, kRatio, 0, f), 0.0f);
    ASSERT_EQ(img.updateRoiMeansAtFrame(1, false), 0);
    EXPECT_FLOAT_EQ(at(img, kRatio, 0, 1), 4.0f);
    EXPECT_TRUE(img.series[kRatio].updated);
    EXPECT_EQ(hooks.commands.size(), 1u);
}

TEST(CalcRatios, DimPixelCutoffFollowsTheRatioSettings)
{
    Hooks hooks;
    RegionImage img;
    // a ROI half 2 and half 30: with the cutoff at 10 only the 30s count
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 4, 2, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int i = 0; i < 8; ++i)
                                        p[i] = i < 4 ? 2 : 30;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 2)));
    img.dispLut[0].dispMin = 10;
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    EXPECT_EQ(at(img, kRaw1, 0, 0), 16.0f);
    img.ratio.cutoffDimmPixel = true;
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    EXPECT_EQ(at(img, kRaw1, 0, 0), 30.0f);
}

TEST(CalcRatios, FrameByFrameRangesStartAfreshAtFrameZero)
{
    Hooks hooks;
    RegionImage img;
    makeRegions(img, 1, 3, 2, [](int64_t f, int, int region) { return int(10 * (f + 1) + region); });
    img.ratio.ratioMode = 1;
    img.ratio.f0mode = 1;
    sizeTimeCourseSeries(&img);
    // a range left from an earlier computation
    for (int k : {kRaw1, kRatio}) {
        img.series[k].rangeMin = -1000;
        img.series[k].rangeMax = 1000;
    }
    for (int64_t f = 0; f < 3; ++f)
        ASSERT_EQ(img.updateRoiMeansAtFrame(f, false), 0);
    EXPECT_DOUBLE_EQ(img.series[kRaw1].rangeMin, 10.0);
    EXPECT_DOUBLE_EQ(img.series[kRaw1].rangeMax, 31.0);
    // 1 at frame 0, then 21/11 and 31/21 for ROI 1, 2 and 1.5 for ROI 0
    EXPECT_DOUBLE_EQ(img.series[kRatio].rangeMin, 1.0);
    EXPECT_DOUBLE_EQ(img.series[kRatio].rangeMax, 2.0);
}

// Ratio mode 6: the ROI's stored pixels go to the lifetime analysis, frame by frame, and its
// fitted lifetime is the ratio.
TEST(CalcRatios, LifetimeModeStoresTheFittedLifetime)
{
    for (Way way : kWays) {
        Hooks hooks;
        std::vector<std::vector<int64_t>> asked;
        std::mutex lock;
        SeqImage::hooks().roiLifetime = [&](SeqImage*, const std::vector<int64_t>& pixels) {
            std::lock_guard<std::mutex> hold(lock);
            asked.push_back(pixels);
            // a lifetime that tells the frame: the plane's first index over the plane size
            return double(pixels.front() / (kRatioW * kRatioH)) + 0.5;
        };
        RegionImage img;
        makeRegions(img, 1, 3, 1, [](int64_t f, int, int) { return int(10 + f); });
        img.ratio.ratioMode = 6;
        compute(img, way);
        for (int64_t f = 0; f < 3; ++f)
            EXPECT_FLOAT_EQ(at(img, kRatio, 0, f), float(f) + 0.5f) << name(way) << " " << f;
        ASSERT_EQ(asked.size(), 3u);
        for (const std::vector<int64_t>& p : asked) {
            ASSERT_EQ(p.size(), 16u);   // the 4 x 4 ROI
            EXPECT_EQ(p[1] - p[0], 1);
            EXPECT_EQ(p[4] - p[0], kRatioW);
        }
    }
}

// Regression: the background-frame switch took nothing off the ROI means; each ROI's mean in
// frame 0 (the dark frame) is its background in every frame, in the ratio and in F0 alike.
TEST(CalcRatios, RegressionTheBackgroundFrameSwitchSubtractsFrameZero)
{
    for (Way way : kWays) {
        Hooks hooks;
        RegionImage img;
        // frame 0 is the dark frame: channel 1 is 7 + 3 region there, channel 2 is 4
        makeRegions(img, 2, 4, 2, [](int64_t f, int c, int region) {
            if (f == 0)
                return c == 0 ? 7 + 3 * region : 4;
            return c == 0 ? int(100 * f + 20 * region) : int(40 + 10 * f);
        });
        img.stored.frameLayoutFlags = 0x1;
        img.stored.backgroundSwitchB = true;
        img.ratio.ratioMode = 4;   // F1 / F2
        compute(img, way);
        for (int r = 0; r < 2; ++r) {
            const double dark1 = 7.0 + 3.0 * r, dark2 = 4.0;
            for (int64_t f = 0; f < 4; ++f) {
                EXPECT_EQ(img.series[0].arrays[1].at(r, f), float(dark1)) << name(way) << " " << f << " " << r;
                EXPECT_EQ(img.series[1].arrays[1].at(r, f), float(dark2)) << name(way) << " " << f << " " << r;
            }
            EXPECT_EQ(at(img, kRatio, r, 0), 0.0f) << name(way);   // the dark frame holds no data
            for (int64_t f = 1; f < 4; ++f) {
                const double expect = (100.0 * double(f) + 20.0 * r - dark1) / (40.0 + 10.0 * double(f) - dark2);
                EXPECT_FLOAT_EQ(at(img, kRatio, r, f), float(expect)) << name(way) << " " << f << " " << r;
            }
        }
        // the last ROI kept as the background ROI takes precedence over the frame
        img.stored.frameLayoutFlags = 0x3;
        compute(img, way);
        EXPECT_EQ(img.series[0].arrays[1].at(0, 2), at(img, kRaw1, 1, 2)) << name(way);
    }
}

// Regression: the F0 taken from the external F0 image kept the background that the
// background-frame switch takes off: frame 0's mean of the ROI comes off F and F0 alike.
TEST(CalcRatios, RegressionTheExternalF0TakesTheBackgroundFrameOff)
{
    for (Way way : kWays) {
        Hooks hooks;
        RegionImage img, f0;
        makeRegions(img, 1, 3, 1, [](int64_t f, int, int) { return f == 0 ? 10 : int(100 * f); });
        makeRegions(f0, 1, 1, 0, [](int64_t, int, int) { return 60; });
        img.f0Image = &f0;
        img.stored.frameLayoutFlags = 0x1;
        img.stored.backgroundSwitchB = true;
        img.ratio.ratioMode = 1;
        img.ratio.f0mode = 3;
        compute(img, way);
        for (int64_t f = 1; f < 3; ++f)
            EXPECT_FLOAT_EQ(at(img, kRatio, 0, f), float((100.0 * double(f) - 10.0) / (60.0 - 10.0))) << name(way) << " " << f;
    }
}
