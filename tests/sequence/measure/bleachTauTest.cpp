// The bleaching time constant of a sequence over frames and over the lines of a line scan,
// against intensities made to decay with a known time constant.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "sequence/measure/BleachTau.h"
#include "sequence/core/SeqImageOffline.h"

namespace {

constexpr int kBleachW = 8, kBleachH = 6;

// A float image of `frames` frames 250 ms apart whose pixel (x, y) of frame f holds
// 40 + (100 + x + y) exp(-t / 2000) at t = 250 f ms (the ROI pixels decay as well).
void makeBleachingImage(SeqImageOffline& img, int frames, int channels = 1)
{
    ASSERT_EQ(0, img.setupNewImage(vec2<int>(1, 1), 6, kBleachW, kBleachH, channels, frames, 1,
                                   [](SeqImageOnDisk* im) -> statusT {
                                       for (int64_t f = 0; f < im->frameCount; ++f)
                                           for (int64_t c = 0; c < im->chanN; ++c) {
                                               auto* p = static_cast<float*>(im->rawDataPtr(f, c, 0));
                                               for (int y = 0; y < kBleachH; ++y)
                                                   for (int x = 0; x < kBleachW; ++x)
                                                       p[y * kBleachW + x] =
                                                           float(40 + (100 + x + y) * std::exp(-250.0 * f / 2000));
                                           }
                                       return 0;
                                   },
                                   nullptr, 0));
    img.timeStamps.assign(size_t(frames), 0);
    for (int f = 0; f < frames; ++f)
        img.timeStamps[size_t(f)] = uint32_t(250 * f);
    img.timeUnitMs = 1;
}

} // namespace

TEST(BleachTau, FramesDecayingWithTwoSecondsGiveTwoSeconds)
{
    SeqImageOffline img(1);
    makeBleachingImage(img, 12);
    double tau = 0;
    // The whole frame is summed: the constant does not depend on how many pixels there are.
    ASSERT_EQ(0, seqFrameBleachTau(img, &tau, 0, 11, 0, -1));
    EXPECT_NEAR(2.0, tau, 1e-3);
    // A ROI's mean, over part of the frames.
    img.roiList.add(Roi(rectT<double>(2, 1, 3, 3)));
    tau = 0;
    ASSERT_EQ(0, seqFrameBleachTau(img, &tau, 2, 9, 0, 0));
    EXPECT_NEAR(2.0, tau, 1e-3);
}

TEST(BleachTau, BadRangesAndChannelsAreRefusedWithTheOutputUntouched)
{
    SeqImageOffline img(1);
    makeBleachingImage(img, 10);
    struct Case {
        int64_t first, last;
        int channel;
    } cases[] = {{3, 3, 0}, {5, 2, 0}, {-1, 4, 0}, {0, 10, 0}, {0, 9, 1}, {0, 9, -1}};
    for (const Case& c : cases) {
        double tau = -7;
        EXPECT_EQ(256, seqFrameBleachTau(img, &tau, c.first, c.last, c.channel, -1)) << c.first << " " << c.last;
        EXPECT_EQ(-7, tau);
    }
    // One frame: only (0, 0) lies in the image, and it is one frame too short.
    SeqImageOffline single(1);
    makeBleachingImage(single, 1);
    double tau = -7;
    EXPECT_EQ(256, seqFrameBleachTau(single, &tau, 0, 0, 0, -1));
    EXPECT_EQ(256, seqFrameBleachTau(single, &tau, 0, 1, 0, -1));
    EXPECT_EQ(-7, tau);
}

TEST(BleachTau, LinesOfALineScanDecayingWithTwoSecondsGiveTwoSeconds)
{
    // One frame of 60 lines 50 ms apart (a frame of 3000 ticks of 1 ms holding 60 lines); line l
    // holds (100 + x) exp(-50 l / 2000) in every pixel x, so a sum over any span decays alike.
    constexpr int kW = 10, kH = 60;
    SeqImageOffline img(1);
    ASSERT_EQ(0, img.setupNewImage(vec2<int>(1, 1), 6, kW, kH, 1, 1, 1,
                                   [](SeqImageOnDisk* im) -> statusT {
                                       auto* p = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                                       for (int y = 0; y < kH; ++y)
                                           for (int x = 0; x < kW; ++x)
                                               p[y * kW + x] = float((100 + x) * std::exp(-50.0 * y / 2000));
                                       return 0;
                                   },
                                   nullptr, 0));
    img.ratio.f0mode = 2;
    img.stored.durationUnit = 3000;
    img.stored.linescanLineN = kH;
    img.timeUnitMs = 1;
    double tau = 0;
    ASSERT_EQ(0, seqLineBleachTau(img, &tau, 0, 0, 59, 0, -1));
    EXPECT_NEAR(2.0, tau, 1e-3);
    img.roiList.add(Roi(rectT<double>(3, 0, 4, 5)));
    tau = 0;
    ASSERT_EQ(0, seqLineBleachTau(img, &tau, 0, 10, 40, 0, 0));
    EXPECT_NEAR(2.0, tau, 1e-3);
    // Lines outside the frame, one line, a frame or channel the image does not have.
    for (auto [frame, first, last, channel] : {std::tuple{0, 0, 60, 0}, std::tuple{0, 7, 7, 0},
                                               std::tuple{1, 0, 59, 0}, std::tuple{0, 0, 59, 1}}) {
        double untouched = -7;
        EXPECT_EQ(256, seqLineBleachTau(img, &untouched, frame, first, last, channel, -1)) << first << " " << last;
        EXPECT_EQ(-7, untouched);
    }
}

// A scan without a frame interval or line time (a TIFF holds neither) is estimated over the line
// time its line FRAP fit runs on, one second a line. Line l holds (100 + x) exp(-l / 40), so the
// constant is 40 lines of a second.
TEST(BleachTau, LinesOfAScanWithoutAFrameIntervalAreOneSecondApart)
{
    constexpr int kW = 10, kH = 60;
    SeqImageOffline img(1);
    ASSERT_EQ(0, img.setupNewImage(vec2<int>(1, 1), 6, kW, kH, 1, 1, 1,
                                   [](SeqImageOnDisk* im) -> statusT {
                                       auto* p = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                                       for (int y = 0; y < kH; ++y)
                                           for (int x = 0; x < kW; ++x)
                                               p[y * kW + x] = float((100 + x) * std::exp(-y / 40.0));
                                       return 0;
                                   },
                                   nullptr, 0));
    img.timeUnitMs = 1;
    ASSERT_EQ(0, img.frameIntervalTicks());
    double tau = 0;
    ASSERT_EQ(0, seqLineBleachTau(img, &tau, 0, 2, 59, 0, -1));
    EXPECT_NEAR(40.0, tau, 0.04);
    img.roiList.add(Roi(rectT<double>(3, 0, 4, 5)));
    tau = 0;
    ASSERT_EQ(0, seqLineBleachTau(img, &tau, 0, 10, 40, 0, 0));
    EXPECT_NEAR(40.0, tau, 0.04);
}

namespace {

constexpr int kScanW = 10, kScanH = 60;

// One frame of kScanH lines lineMs apart whose line l holds (100 + x) exp(-l lineMs / tau) in
// pixel x; the timing fields are the caller's.
void makeDecayingScan(SeqImageOffline& img, double lineMs, double tauSec)
{
    const double step = lineMs / (tauSec * 1000);
    ASSERT_EQ(0, img.setupNewImage(vec2<int>(1, 1), 6, kScanW, kScanH, 1, 1, 1,
                                   [step](SeqImageOnDisk* im) -> statusT {
                                       auto* p = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                                       for (int y = 0; y < kScanH; ++y)
                                           for (int x = 0; x < kScanW; ++x)
                                               p[y * kScanW + x] = float((100 + x) * std::exp(-y * step));
                                       return 0;
                                   },
                                   nullptr, 0));
}

} // namespace

// Each kind of line scan the program opens, timed as its reader or the user leaves it: its lines
// decay with a known constant over their real line time, which the estimate must give back. The
// frame interval is no line time: a recorded scan's (stored, or the exposure it falls back to) is
// the whole frame of lines, and estimated over it the constant came out 60 times too long; a
// lapse interval set by the user moves neither the scan's line times nor its fit's.
TEST(BleachTau, RegressionEveryKindOfLineScanIsEstimatedOverItsLineTime)
{
    struct Case {
        const char* name;
        double timeUnitMs;
        int32_t durationUnit, intervalUnit;
        uint32_t lines;
        int64_t lapse;
        bool lapseSet;
        double lineMs, tauSec;
    } cases[] = {
        // A recorded scan: a frame of 60 lines in 300 ms, with no interval of its own.
        {"recorded", 1, 300, 0, kScanH, 1, false, 5, 2},
        // Saved again, the frame interval written is the exposure.
        {"recorded, saved again", 1, 300, 300, kScanH, 1, false, 5, 2},
        // Microsecond ticks, frames a second apart.
        {"recorded in microseconds", 0.001, 300000, 1000000, kScanH, 1, false, 5, 2},
        // A Prairie scan: its line period of 5 ms makes the frame interval, the exposure and the
        // lapse interval offered 300 ticks each.
        {"Prairie", 1, 300, 300, kScanH, 300, false, 5, 2},
        // A lapse interval set through the menu on a recorded scan.
        {"recorded, lapse interval set", 1, 300, 0, kScanH, 1000, true, 5, 2},
        // A TIFF holds no line time: its lines stand a second apart, a lapse interval set or not.
        {"TIFF", 1, 0, 0, 0, 1, false, 1000, 40},
        {"TIFF, lapse interval set", 1, 0, 0, 0, 50, true, 1000, 40},
    };
    for (const Case& c : cases) {
        SeqImageOffline img(1);
        makeDecayingScan(img, c.lineMs, c.tauSec);
        img.ratio.f0mode = 2;
        img.timeUnitMs = c.timeUnitMs;
        img.stored.durationUnit = c.durationUnit;
        img.stored.intervalUnit = c.intervalUnit;
        img.stored.linescanLineN = c.lines;
        img.lapseInterval = c.lapse;
        img.lapseIntervalSet = c.lapseSet;
        // The scan's own time readout puts its lines that far apart.
        EXPECT_NEAR(c.lineMs, img.frameTimeSec(1) - img.frameTimeSec(0), 1e-9 * c.lineMs) << c.name;
        double tau = 0;
        ASSERT_EQ(0, seqLineBleachTau(img, &tau, 0, 2, kScanH - 1, 0, -1)) << c.name;
        EXPECT_NEAR(c.tauSec, tau, 1e-3 * c.tauSec) << c.name;
    }
}
