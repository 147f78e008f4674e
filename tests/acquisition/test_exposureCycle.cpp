// The live image's exposure cycle driven through the simulated camera: frames are checked pixel
// for pixel against the camera's known pattern, in the order the hooks were called.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <thread>

#include "acquisition/BioImageDialog.h"
#include "acquisition/CameraBackup.h"
#include "acquisition/SimulatedCamera.h"
#include "devices/DeviceElement.h"
#include "tests/support/alertRecorder.h"
#include "tests/acquisition/recordingFocus.h"

namespace {

// Compares plane (frame, channel, z) of the image with shot `shot` of the camera's pattern.
::testing::AssertionResult planeIsShot(BioImageOnline& im, int64_t frame, int64_t channel, int64_t z, int64_t shot,
                                       int32_t patternChannel)
{
    const uint8_t* p = im.planeBytesAt(frame, channel, z);
    if (!p)
        return ::testing::AssertionFailure() << "no plane " << frame << "/" << channel << "/" << z;
    const int bpp = BioImageOnline::bytesPerPixelOf(im.pixelType);
    for (int64_t y = 0; y < im.height; ++y)
        for (int64_t x = 0; x < im.width; ++x) {
            const uint8_t* q = p + (y * im.width + x) * bpp;
            double got = 0;
            switch (im.pixelType) {
            case BioImage::kPixelU8: got = *q; break;
            case BioImage::kPixelS8: { int8_t v; std::memcpy(&v, q, 1); got = v; break; }
            case BioImage::kPixelS16: { int16_t v; std::memcpy(&v, q, 2); got = v; break; }
            case BioImage::kPixelFloat: { float v; std::memcpy(&v, q, 4); got = v; break; }
            default: { uint16_t v; std::memcpy(&v, q, 2); got = v; break; }
            }
            const double want = SimulatedCamera::pixel(im.pixelType, shot, patternChannel, x, y);
            if (got != want)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") of plane " << frame << "/"
                                                     << channel << "/" << z << ": " << got << ", shot " << shot
                                                     << " has " << want;
        }
    return ::testing::AssertionSuccess();
}

struct LiveImage : BioImageOnline {
};

void makeImage(BioImageOnline& im, SimulatedCamera& cam, int type, int64_t channels, int64_t frames)
{
    ASSERT_EQ(im.setGeometry(24, 10, type, channels, frames, 1), 0);
    ASSERT_EQ(im.clearData(), 0);
    im.setBackEnd(&cam);
    im.setExposureCount(2);   // 2 ms
}

class ExposureCycle : public ::testing::Test {
protected:
    void TearDown() override { BioImageDialog::seqStopRequested = false; }
};

TEST_F(ExposureCycle, AFreshLiveImageIsTheDummyCameraWithItsDefaults)
{
    LiveImage im;
    EXPECT_EQ(im.frameCount, 0);
    EXPECT_EQ(im.averageN, 1u);
    EXPECT_EQ(im.exposureCount(), 100);
    EXPECT_EQ(im.frameIntervalCount(), 100);
    EXPECT_EQ(im.cameraType(), 100u);
    EXPECT_EQ(im.cameraName(), "dummy camera");
    bool red = true;
    EXPECT_EQ(im.timingText(&red), "");
    EXPECT_FALSE(red);
    EXPECT_EQ(BioImageOnline::channelName(3), "???");
    EXPECT_EQ(BioImageOnline::channelName(7), "???");
    EXPECT_EQ(BioImageOnline::channelName(50), "F1+F2");
}

TEST_F(ExposureCycle, NoPixelsNoExposure)
{
    LiveImage im;
    EXPECT_EQ(im.beginExposure(false, 1.0f), 256);
    EXPECT_FALSE(im.isExposing);
}

// Pixel types outside 1-7 have no bytes per pixel: nothing is sized, averaged or backed up by
// them (a frame size of 0 used to be divided by).
TEST_F(ExposureCycle, UnknownPixelTypesAreRefusedNotDividedBy)
{
    for (int type : {0, 8, 99, -1}) {
        SCOPED_TRACE(type);
        LiveImage im;
        ASSERT_EQ(im.setGeometry(4, 4, type, 1, 2, 1), 0);
        EXPECT_EQ(im.planeBytes(), 0);
        EXPECT_EQ(im.clearData(), 256);
        EXPECT_EQ(im.planeBytesAt(0, 0, 0), nullptr);
        im.averageN = 4;
        EXPECT_EQ(im.setupAverageBuffers(), 266);
        im.accumulateAverage();
        std::vector<uint8_t> header;
        int64_t total = 0;
        EXPECT_FALSE(nativePacketHeaderFor(im, &header, &total));
    }
}

// ---- running average of frame 0 ----

namespace {

void setPixel(BioImageOnline& im, int64_t c, int64_t z, int64_t i, double v)
{
    uint8_t* p = im.planeBytesAt(0, c, z);
    ASSERT_NE(p, nullptr);
    switch (im.pixelType) {
    case BioImage::kPixelU8: p[i] = uint8_t(v); break;
    case BioImage::kPixelS8: { const int8_t x = int8_t(v); std::memcpy(p + i, &x, 1); break; }
    case BioImage::kPixelS16: { const int16_t x = int16_t(v); std::memcpy(p + 2 * i, &x, 2); break; }
    case BioImage::kPixelFloat: { const float x = float(v); std::memcpy(p + 4 * i, &x, 4); break; }
    default: { const uint16_t x = uint16_t(v); std::memcpy(p + 2 * i, &x, 2); break; }
    }
}

double pixelAt(BioImageOnline& im, int64_t c, int64_t z, int64_t i)
{
    return BioImageOnline::pixelValueOf(im.planeBytesAt(0, c, z), im.pixelType, i);
}

} // namespace

// Frame after frame read into frame 0, each replaced by the mean of the last N frames read, the
// quotient truncated toward zero; float frames keep their fractions (their sum is not truncated
// to whole numbers, which turned 1.9 and 2.9 into 1.0).
TEST_F(ExposureCycle, RunningAverageOfTheLastFramesRead)
{
    const struct {
        int type;
        uint32_t n;
        std::vector<double> read, shown;
    } cases[] = {
        {1, 3, {30, 60, 90, 120}, {30, 45, 60, 90}},
        {3, 2, {-3, -4, -6}, {-3, -3, -5}},
        {7, 2, {-3, -4, 127}, {-3, -3, 61}},
        {2, 2, {65535, 65535, 1}, {65535, 65535, 32768}},
        {5, 4, {1, 2, 3, 4, 10}, {1, 1, 2, 2, 4}},
        {6, 2, {1.9, 2.9, 0.5}, {1.9, double(float((2.9f + 1.9f) / 2.0)), double(float((2.9f + 0.5f) / 2.0))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        LiveImage im;
        ASSERT_EQ(im.setGeometry(3, 2, c.type, 1, 1, 1), 0);
        ASSERT_EQ(im.clearData(), 0);
        im.averageN = c.n;
        ASSERT_EQ(im.setupAverageBuffers(), 0);
        for (size_t k = 0; k < c.read.size(); ++k) {
            for (int64_t i = 0; i < 6; ++i)
                setPixel(im, 0, 0, i, c.read[k]);
            ASSERT_EQ(im.accumulateAverage(), 0);
            for (int64_t i = 0; i < 6; ++i)
                EXPECT_NEAR(pixelAt(im, 0, 0, i), c.shown[k], 1e-6) << "frame " << k;
        }
    }
}

// Every plane of frame 0 is averaged: each channel and each z slice on its own (only the first
// channel's plane was, the others showed the last frame read).
TEST_F(ExposureCycle, RunningAverageCoversEveryChannelAndSlice)
{
    LiveImage im;
    ASSERT_EQ(im.setGeometry(4, 1, 2, 2, 1, 3), 0);
    ASSERT_EQ(im.clearData(), 0);
    im.averageN = 2;
    ASSERT_EQ(im.setupAverageBuffers(), 0);
    for (int shot = 0; shot < 3; ++shot) {
        for (int64_t z = 0; z < 3; ++z)
            for (int64_t ch = 0; ch < 2; ++ch)
                for (int64_t i = 0; i < 4; ++i)
                    setPixel(im, ch, z, i, 1000 * (shot + 1) + 100 * z + 10 * ch + i);
        ASSERT_EQ(im.accumulateAverage(), 0);
        for (int64_t z = 0; z < 3; ++z)
            for (int64_t ch = 0; ch < 2; ++ch)
                for (int64_t i = 0; i < 4; ++i) {
                    // The mean of this shot and the one before (of only this one at first).
                    const double now = 1000 * (shot + 1) + 100 * z + 10 * ch + i;
                    const double want = shot == 0 ? now : std::trunc((now + now - 1000) / 2);
                    EXPECT_EQ(pixelAt(im, ch, z, i), want) << shot << " z " << z << " ch " << ch << " i " << i;
                }
    }
}

// The planes frame 0 holds, as the average and its ring count them: every channel for a leading
// dark plane or a plain frame, one for an extra plane or a one-channel first-F2 frame (the
// first-F2 switch means nothing with two channels), times the z slices.
TEST_F(ExposureCycle, PlanesOfFrameZero)
{
    const struct {
        uint16_t flags;
        bool firstF2;
        int16_t lastF2;
        int64_t channels, frames, slices, planes;
    } cases[] = {
        {0x0001, false, 0, 3, 4, 1, 3}, {0x0004, false, 0, 3, 4, 1, 1}, {0x0010, false, 0, 2, 4, 2, 2},
        {0, true, 0, 1, 4, 1, 1},       {0, true, 0, 2, 4, 1, 2},       {0, false, 1, 1, 1, 1, 1},
        {0, false, 0, 2, 3, 3, 6},
    };
    for (const auto& c : cases) {
        LiveImage im;
        ASSERT_EQ(im.setGeometry(2, 2, 2, c.channels, c.frames, c.slices), 0);
        im.planeFlags = c.flags;
        im.stored.firstF2 = c.firstF2;
        im.stored.lastF2 = c.lastF2;
        EXPECT_EQ(im.averagedPlaneCount(), c.planes) << c.flags << " " << c.firstF2 << " " << c.channels;
    }
}

TEST_F(ExposureCycle, RunningAverageRefusesBuffersThatNoLongerFit)
{
    LiveImage im;
    ASSERT_EQ(im.setGeometry(2, 2, 1, 1, 1, 1), 0);
    im.averageN = 4;
    EXPECT_EQ(im.accumulateAverage(), 256);   // no data yet
    ASSERT_EQ(im.clearData(), 0);
    ASSERT_EQ(im.setupAverageBuffers(), 0);
    setPixel(im, 0, 0, 0, 80);
    ASSERT_EQ(im.accumulateAverage(), 0);
    setPixel(im, 0, 0, 0, 40);
    im.averageN = 2;   // changed without setting the buffers up again
    EXPECT_EQ(im.accumulateAverage(), 256);
    EXPECT_EQ(pixelAt(im, 0, 0, 0), 40);   // left as read
    im.averageN = 1;
    EXPECT_EQ(im.accumulateAverage(), 0);
    EXPECT_EQ(pixelAt(im, 0, 0, 0), 40);
    im.averageN = 2;
    ASSERT_EQ(im.setupAverageBuffers(), 0);   // the ring fills from empty again
    EXPECT_EQ(im.accumulateAverage(), 0);
    EXPECT_EQ(pixelAt(im, 0, 0, 0), 40);
    EXPECT_EQ(im.ringFilled, 1u);
}

TEST_F(ExposureCycle, IntervalOfAFastTwoChannelImageSetsTheExposure)
{
    LiveImage im;
    ASSERT_EQ(im.setGeometry(4, 4, 2, 2, 1, 1), 0);
    im.fastContinuous = true;
    im.setFrameIntervalCount(10);
    EXPECT_EQ(im.exposureCount(), 5);
    EXPECT_EQ(im.frameIntervalCount(), 10);
    im.fastContinuous = false;
    im.setExposureCount(7);
    im.setFrameIntervalCount(10);
    EXPECT_EQ(im.exposureCount(), 7);
    EXPECT_EQ(im.frameIntervalCount(), 10);
}

// Every pixel type is filled with the pattern of its own shot, channel by channel, and the frame
// counter advances once per frame.
TEST_F(ExposureCycle, MultiChannelFramesHoldThePatternOfTheirShots)
{
    for (int type : {1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(type);
        LiveImage im;
        SimulatedCamera cam;
        makeImage(im, cam, type, 2, 3);
        ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
        for (int f = 0; f < 3; ++f)
            ASSERT_EQ(im.acquireMultiChannelFrame(0, false), 0);
        EXPECT_EQ(im.endExposure(), 0);
        EXPECT_EQ(im.frameCount, 3);
        EXPECT_TRUE(im.newFrame);
        for (int f = 0; f < 3; ++f)
            for (int c = 0; c < 2; ++c)
                EXPECT_TRUE(planeIsShot(im, f, c, 0, f * 2 + c, c));
        const auto r = cam.readouts();
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[3].frame, 1);
        EXPECT_EQ(r[3].channel, 1);
    }
}

TEST_F(ExposureCycle, ExposuresLastTheirTimeAndLinesArriveOneByOne)
{
    // On the machine's clock: the poll answers "running" until the exposure's 40 ms are over,
    // however late each poll comes.
    {
        LiveImage im;
        SimulatedCamera cam;
        makeImage(im, cam, 2, 1, 1);
        im.setExposureCount(40);
        ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
        const double t0 = BioImageOnline::now();
        ASSERT_EQ(im.cameraStartExposure(0, 0), 0);
        bool running = true;
        std::vector<int64_t> seen;
        while (running) {
            ASSERT_EQ(im.cameraPollExposure(&running), 0);
            seen.push_back(im.lineCount);
        }
        // A microsecond's allowance for the rounding of the clock's seconds.
        EXPECT_GE((BioImageOnline::now() - t0) * 1000.0, 40.0 - 1e-3);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        ASSERT_EQ(im.cameraReadChannel(0, 0), 0);
        EXPECT_EQ(im.lineCount, 10);
        EXPECT_TRUE(planeIsShot(im, 0, 0, 0, 0, 0));
    }
    // On a clock the test steps, so that where each poll falls is known: the 10 lines arrive
    // one every 4 ms, each poll finding those whose time has come.
    LiveImage im;
    SimulatedCamera cam;
    double clockSec = 100.0;
    cam.clock = [&clockSec] { return clockSec; };
    makeImage(im, cam, 2, 1, 1);
    im.setExposureCount(40);
    ASSERT_DOUBLE_EQ(double(im.exposureCount()) * im.timeUnitMs, 40.0);
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    ASSERT_EQ(im.cameraStartExposure(0, 0), 0);
    EXPECT_EQ(im.lineCount, 0);
    for (int ms : {0, 1, 5, 13, 14, 21, 30, 39}) {
        SCOPED_TRACE(ms);
        clockSec = 100.0 + ms * 1e-3;
        bool running = false;
        ASSERT_EQ(im.cameraPollExposure(&running), 0);
        EXPECT_TRUE(running);
        EXPECT_EQ(im.lineCount, ms / 4);
    }
    // The lines so far hold their rows of the shot; the rest is still empty.
    const uint8_t* p = im.planeBytesAt(0, 0, 0);
    ASSERT_NE(p, nullptr);
    for (int64_t y = 0; y < im.height; ++y) {
        uint16_t v;
        std::memcpy(&v, p + (y * im.width + 1) * 2, 2);
        EXPECT_EQ(v, y < 9 ? SimulatedCamera::pixel(2, 0, 0, 1, y) : 0.0) << "line " << y;
    }
    clockSec = 100.0 + 40 * 1e-3;
    bool running = true;
    ASSERT_EQ(im.cameraPollExposure(&running), 0);
    EXPECT_FALSE(running);
    ASSERT_EQ(im.cameraReadChannel(0, 0), 0);
    EXPECT_EQ(im.lineCount, 10);
    EXPECT_TRUE(planeIsShot(im, 0, 0, 0, 0, 0));
}

TEST_F(ExposureCycle, NoAdvanceKeepsTheCounterAndOneExposureServesAFrame)
{
    LiveImage im;
    SimulatedCamera cam;
    makeImage(im, cam, 2, 2, 2);
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    ASSERT_EQ(im.acquireMultiChannelFrame(0, true), 0);
    EXPECT_EQ(im.frameCount, 0);
    EXPECT_EQ(cam.readouts().size(), 2u);
    const auto b = cam.brackets();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], std::make_pair(true, true));
    EXPECT_EQ(b[1], std::make_pair(false, true));
}

TEST_F(ExposureCycle, AStopRequestedBeforeTheFrameTakesNothing)
{
    LiveImage im;
    SimulatedCamera cam;
    makeImage(im, cam, 2, 1, 2);
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    BioImageDialog::seqStopRequested = true;
    EXPECT_EQ(im.acquireMultiChannelFrame(0, false), 257);
    EXPECT_FALSE(BioImageDialog::seqStopRequested);
    EXPECT_EQ(cam.shots(), 0);
    EXPECT_EQ(im.frameCount, 0);
    EXPECT_EQ(cam.brackets().size(), 2u);
    ASSERT_EQ(im.timeStamps.size(), 2u);
}

// A fault of any hook ends the operation with its code, aborts the series and leaves no new frame.
TEST_F(ExposureCycle, InjectedFaultsEndTheExposureWithTheirCode)
{
    const SimulatedCamera::Hook hooks[] = {SimulatedCamera::Hook::StartExposure, SimulatedCamera::Hook::Poll,
                                           SimulatedCamera::Hook::Read};
    for (SimulatedCamera::Hook h : hooks) {
        SCOPED_TRACE(int(h));
        LiveImage im;
        SimulatedCamera cam;
        makeImage(im, cam, 2, 1, 1);
        cam.faults.push_back({h, 0, 260});
        EXPECT_EQ(im.acquireChannelFrame(0, 0, 1, nullptr), 260);
        EXPECT_FALSE(im.isExposing);
        EXPECT_FALSE(im.newFrame);
        EXPECT_EQ(cam.aborts(), 1);
    }
    LiveImage im;
    SimulatedCamera cam;
    makeImage(im, cam, 2, 1, 1);
    cam.faults.push_back({SimulatedCamera::Hook::Start, 0, 268});
    EXPECT_EQ(im.beginExposure(false, 1.0f), 268);
    EXPECT_FALSE(im.isExposing);
}

TEST_F(ExposureCycle, BackToBackFramesEndAtOnceWithoutFastContinuous)
{
    LiveImage im;
    SimulatedCamera cam;
    makeImage(im, cam, 2, 1, 3);
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    EXPECT_EQ(im.acquireFrames(0, 3, nullptr, nullptr, true, false), 0);
    EXPECT_EQ(cam.shots(), 0);
    EXPECT_EQ(im.frameCount, 0);
    EXPECT_TRUE(im.newFrame);
}

TEST_F(ExposureCycle, BackToBackFramesReadEveryChannelAndCarryTheStartOffset)
{
    LiveImage im;
    SimulatedCamera cam;
    makeImage(im, cam, 2, 2, 3);
    im.fastContinuous = true;
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    const double since = BioImageOnline::now() - 2.5;
    uint32_t stamps[3] = {};
    EXPECT_EQ(im.acquireFrames(0, 3, stamps, &since, true, false), 0);
    // The stamps count from `since`; none lies beyond the time the frames were done, however
    // long a busy machine took over them.
    const double doneMs = (BioImageOnline::now() - since) * 1000.0;
    EXPECT_EQ(im.frameCount, 3);
    for (int f = 0; f < 3; ++f) {
        EXPECT_GE(stamps[f], 2500u + 2u * uint32_t(f));
        EXPECT_LE(double(stamps[f]), doneMs);
        if (f > 0) {
            EXPECT_GE(stamps[f], stamps[f - 1]);
        }
        // One shot per frame serves both channels.
        EXPECT_TRUE(planeIsShot(im, f, 0, 0, f, 0));
        EXPECT_TRUE(planeIsShot(im, f, 1, 0, f, 1));
    }
    EXPECT_FALSE(im.isExposing);
}

// The dummy camera's exposures end at the first poll, so the stop check after that poll is the
// only one a back-to-back run makes: without it a Stop went unseen and stayed pending.
TEST_F(ExposureCycle, BackToBackFramesSeeAStopAfterAnExposureThatEndsAtOnce)
{
    LiveImage im;
    ASSERT_EQ(im.setGeometry(8, 4, 2, 1, 5, 1), 0);
    ASSERT_EQ(im.clearData(), 0);
    ASSERT_EQ(im.cameraType(), 100u);
    im.fastContinuous = true;
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    BioImageDialog::seqStopRequested = true;
    uint32_t stamps[5] = {};
    EXPECT_EQ(im.acquireFrames(0, 5, stamps, nullptr, true, false), 257);
    EXPECT_FALSE(BioImageDialog::seqStopRequested);
    EXPECT_EQ(im.frameCount, 0) << "the stopped frame is not kept";
    EXPECT_FALSE(im.isExposing);
}

TEST_F(ExposureCycle, TooShortExposureAnswers9999FromBackToBackFrames)
{
    LiveImage im;
    SimulatedCamera cam;
    makeImage(im, cam, 2, 1, 2);
    cam.minimumExposureMs = 5;
    im.fastContinuous = true;
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    EXPECT_EQ(im.acquireFrames(0, 2, nullptr, nullptr, false, false), 9999);
    EXPECT_FALSE(im.isExposing);
}

TEST_F(ExposureCycle, TimingSearchFindsTheCamerasMinimum)
{
    LiveImage im;
    SimulatedCamera cam;
    makeImage(im, cam, 1, 1, 1);
    im.setGeometry(4, 2, 1, 1, 1, 1);
    cam.minimumExposureMs = 150;
    cam.searchesMinimum = true;
    im.fastContinuous = true;
    im.isFastArmed = true;
    im.setExposureCount(30);
    ASSERT_EQ(im.measureTiming(), 0);
    EXPECT_DOUBLE_EQ(im.timingUs, 150000.0);
    EXPECT_EQ(im.timingText(nullptr), "minimum: 150.0 [msec]");
    EXPECT_EQ(im.exposureCount(), 30);
}

// A focus range with step 0 or a start that is not a number used to move the stage to a
// non-number.
TEST_F(ExposureCycle, FocusMoveWithZeroStepOrNaNStartIsRefused)
{
    LiveImage im;
    EXPECT_EQ(im.moveFocusToSlice(0), 270);
    RecordingFocus focus;
    focus.step = 0;
    EXPECT_EQ(im.moveFocusToSlice(1), 256);
    focus.step = 1;
    focus.start = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(im.moveFocusToSlice(1), 256);
    EXPECT_TRUE(focus.moves.empty());
    focus.start = 2;
    focus.end = 6;
    EXPECT_EQ(im.moveFocusToSlice(2), 0);
    ASSERT_EQ(focus.moves.size(), 1u);
    EXPECT_DOUBLE_EQ(focus.moves[0], 4.0);
}

// A range of 3 um in steps of 1 um holds 4 slices at 0, 1, 2 and 3 um; they used to be spread
// over 1.5 um steps, the last one past the end of the range.
TEST_F(ExposureCycle, FocusSlicesStayWithinTheScanRange)
{
    RecordingFocus focus(0, 3, 1);
    LiveImage im;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(im.moveFocusToSlice(k), 0);
    EXPECT_EQ(focus.moves, (std::vector<double>{0, 1, 2, 3}));
}

// A software z stack: every slice is exposed after its focus move and lands in its own plane.
TEST_F(ExposureCycle, SoftwareZStackFillsEverySlice)
{
    RecordingFocus focus(0, 3, 1);
    LiveImage im;
    SimulatedCamera cam;
    ASSERT_EQ(im.setGeometry(8, 4, 2, 2, 1, 4), 0);
    ASSERT_EQ(im.clearData(), 0);
    im.setBackEnd(&cam);
    im.setExposureCount(1);
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    ASSERT_EQ(im.acquireMultiChannelFrame(0, false), 0);
    EXPECT_EQ(focus.moves, (std::vector<double>{0, 1, 2, 3, 0, 1, 2, 3}));
    for (int c = 0; c < 2; ++c)
        for (int z = 0; z < 4; ++z)
            EXPECT_TRUE(planeIsShot(im, 0, c, z, c * 4 + z, c));
}

// The status word, the stop request and the frame counter are written by several threads: no
// change may be lost.
TEST_F(ExposureCycle, StatusBitsSetFromTwoThreadsAreAllKept)
{
    BioImageDialog p(0);
    for (int round = 0; round < 200; ++round) {
        p.status = 0;
        std::thread a([&] {
            for (int i = 0; i < 8; ++i)
                p.status |= uint16_t(1u << i);
        });
        std::thread b([&] {
            for (int i = 8; i < 16; ++i)
                p.status |= uint16_t(1u << i);
        });
        a.join();
        b.join();
        ASSERT_EQ(p.status, 0xFFFF);
    }
    p.status = 0;
    LiveImage im;
    std::thread c([&] {
        for (int i = 0; i < 10000; ++i)
            ++im.frameCount;
    });
    for (int i = 0; i < 10000; ++i)
        ++im.frameCount;
    c.join();
    EXPECT_EQ(im.frameCount, 20000);
}

}  // namespace

// An exposure that never ended held every acquisition path for ever: each now gives up with 268
// once the exposure is past its time by the wait margin.
TEST_F(ExposureCycle, AHangingCameraEndsEveryExposureWith268)
{
    AlertRecorder alerts;   // the filter prompt of a frame without a filter drive
    const struct {
        const char* path;
        std::function<statusT(LiveImage&)> acquire;
    } cases[] = {
        {"frame of every channel", [](LiveImage& im) { return im.acquireMultiChannelFrame(0, false); }},
        {"one channel's frame", [](LiveImage& im) { return im.acquireChannelFrame(0, 0, 1, nullptr); }},
        {"back-to-back frames",
         [](LiveImage& im) {
             im.fastContinuous = true;
             return im.acquireFrames(0, 2, nullptr, nullptr, true, false);
         }},
        {"display grab", [](LiveImage& im) { return im.grabToDisplay(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LiveImage im;
        SimulatedCamera cam;
        makeImage(im, cam, 2, 1, 3);
        cam.neverEnds = true;
        im.exposureWaitMarginMs = 30;
        ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
        const double t0 = BioImageOnline::now();
        EXPECT_EQ(c.acquire(im), 268);
        const double ms = (BioImageOnline::now() - t0) * 1000.0;
        EXPECT_GE(ms, 30.0);
        EXPECT_LT(ms, 5000.0);
        im.endExposure();
    }
}

// The poll loops spun on a camera whose poll answers at once, keeping a core busy for the whole
// exposure and starving the other threads on a small machine.
TEST_F(ExposureCycle, WaitingForAnExposurePausesBetweenPolls)
{
    struct EagerCamera : CameraBackEnd {
        double end = 0;
        int64_t polls = 0;
        statusT startExposure(BioImageOnline&, int64_t, int32_t) override
        {
            end = BioImageOnline::now() + 0.02;
            return 0;
        }
        double lastPoll = 0, shortestGapMs = 1e9;
        statusT pollExposure(BioImageOnline&, bool* running) override
        {
            const double t = BioImageOnline::now();
            if (polls > 0)
                shortestGapMs = std::min(shortestGapMs, (t - lastPoll) * 1000.0);
            lastPoll = t;
            ++polls;
            // At least two polls, however late a busy machine makes the first.
            *running = polls < 2 || t < end;
            return 0;
        }
    } cam;
    LiveImage im;
    ASSERT_EQ(im.setGeometry(8, 4, 2, 1, 1, 1), 0);
    ASSERT_EQ(im.clearData(), 0);
    im.setBackEnd(&cam);
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    ASSERT_EQ(im.acquireMultiChannelFrame(0, false), 0);
    // 20 ms at one poll per 0.2 ms pause is about 100 polls; a spinning loop makes many
    // thousands.
    EXPECT_GE(cam.polls, 2);
    EXPECT_LT(cam.polls, 1000);
    // Every poll after the first waited out the pause (a microsecond's allowance for the
    // rounding of the clock's seconds).
    EXPECT_GE(cam.shortestGapMs, 0.2 - 1e-3);
    im.endExposure();
}

// With the filter drive in use, a kind the drive cannot reach (this drive has F1, F2 and dark,
// no extra positions) is asked for by hand with the drive standing at F1, as kind 3 always is;
// reachable kinds are driven there and back to dark for the readout.
TEST_F(ExposureCycle, ExtraKindsTheDriveCannotReachAreAskedForByHand)
{
    const struct {
        int32_t kind;
        bool prompted;
        int32_t endPosition;
    } cases[] = {
        {0, false, 0}, {1, false, 0}, {2, false, 0}, {3, true, 1}, {4, true, 1}, {5, true, 1}, {6, true, 1},
    };
    for (const auto& c : cases) {
        FilterDrive drive;
        ASSERT_EQ(drive.connect(), 0);
        drive.useFilter = true;
        ASSERT_FALSE(drive.offersExtra(1));
        AlertRecorder alerts;
        LiveImage im;
        SimulatedCamera cam;
        makeImage(im, cam, BioImage::kPixelU16, 1, 1);
        EXPECT_EQ(im.acquireChannelFrame(0, 0, c.kind, nullptr), 0) << c.kind;
        const QStringList want = c.prompted ? QStringList{QStringLiteral("Change filter to %1, then press Ok.")
                                                               .arg(BioImageOnline::channelName(c.kind))}
                                            : QStringList{};
        EXPECT_EQ(alerts.texts, want) << c.kind;
        EXPECT_EQ(drive.position(), c.endPosition) << c.kind;
        drive.savePositionNames();
    }
}
