// Takes, focus runs, sequence runs, saves and backups of a camera panel through the simulated
// camera; frames are compared pixel for pixel with the camera's pattern, and saved or backed-up
// files are read back through the native image reader.
#include <gtest/gtest.h>

#include "image/core/displayModes.h"

#include <atomic>
#include <functional>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <thread>

#include "acquisition/BioImageDialog.h"
#include "acquisition/RigFocusLink.h"
#include "sequence/measure/CalcMeanRec.h"
#include "tests/acquisition/utilPanelRecorder.h"
#include "acquisition/CameraBackup.h"
#include "acquisition/CameraDisplay.h"
#include "devices/DeviceElement.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "acquisition/SimulatedCamera.h"
#include "tests/support/alertRecorder.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "fcs/lagCorrelator.h"
#include "fcs/scanningFcs.h"

namespace {

constexpr dispatch_time_t kSeconds(int s) { return dispatch_time_t(s) * NSEC_PER_SEC; }

bool waitFor(const std::function<bool()>& done, int seconds = 20)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(kSeconds(seconds))));
}

double valueAt(const uint8_t* plane, int type, int64_t i)
{
    switch (type) {
    case 1: return plane[i];
    case 6: { float v; std::memcpy(&v, plane + 4 * i, 4); return v; }
    default: { uint16_t v; std::memcpy(&v, plane + 2 * i, 2); return v; }
    }
}

::testing::AssertionResult planeIsShot(const uint8_t* p, int type, int w, int h, int64_t shot, int32_t channel)
{
    if (!p)
        return ::testing::AssertionFailure() << "no plane";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double want = SimulatedCamera::pixel(type, shot, channel, x, y);
            const double got = valueAt(p, type, int64_t(y) * w + x);
            if (got != want)
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << got << ", shot " << shot << " has " << want;
        }
    return ::testing::AssertionSuccess();
}

class CameraRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        p0->fullImage.setBackEnd(&cam);
        p0->seqImage.setBackEnd(&cam);
        p0->seqImage.backupFolder = dir.path();
        p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("run.dts"));
    }
    void TearDown() override
    {
        // Nothing may still run when the panels go.
        waitFor([&] { return (!p0 || p0->status == 0) && p1->status == 0; });
        BioImageDialog::confirmSaveDialog() = nullptr;
        BioImageDialog::linkedSweepStart() = nullptr;
        BioImageDialog::seqStopRequested = false;
        p1.reset();
        p0.reset();
        PrefRecordRegistry::shared().reset();
    }

    // A sequence image of `frames` frames of `channels` channels, 16-bit 20 x 8.
    void setupSeq(int64_t channels, int64_t frames, int64_t intervalMs, int type = 2)
    {
        BioImageDialog::SeqImageT& s = p0->seqImage;
        ASSERT_EQ(s.setGeometry(20, 8, type, channels, frames, 1), 0);
        s.requestedFrameN = frames;
        s.setExposureCount(2);
        s.setFrameIntervalCount(intervalMs);
    }

    bool runToEnd(int seconds = 20)
    {
        const int before = p0->seqImage.runsEnded;
        if (p0->seqAcquisitionStart(false) != 0)
            return false;
        return waitFor([&] { return p0->seqImage.runsEnded > before; }, seconds);
    }

    // The full image streamed with `side` as the side panel showing it: three frames shown, then
    // the stream stopped and ended.
    void streamThreeFramesShowingTheSidePanel(UtilPanelRecorder& side)
    {
        cam.streams = true;
        BioImageDialog::FullImageT& full = p0->fullImage;
        full.focusDurMsec = 5;
        full.isAutoGain = true;
        BioImageDialog::SeqImageT::sidePanelShowing() = [&](const BioImage* image) -> UtilPanelControls* {
            return image == &full ? &side : nullptr;
        };
        ASSERT_EQ(full.startExposure(true, nullptr), 0);
        ASSERT_TRUE(waitFor([&] { return full.streamFramesShown >= 3; }));
        EXPECT_TRUE(p0->stopFocus());
        ASSERT_TRUE(waitFor([&] { return full.runsEnded > 0; }));
        BioImageDialog::SeqImageT::sidePanelShowing() = nullptr;
    }

    QTemporaryDir dir;
    SimulatedCamera cam;
    std::unique_ptr<BioImageDialog> p0, p1;
};

TEST_F(CameraRuns, TakeFillsTheFullFrameWithOneRealExposure)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(32, 16, 2, 1, 1, 1), 0);
    full.snapDurMsec = 30;
    bool completed = false;
    const double t0 = BioImageOnline::now();
    ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
    EXPECT_EQ(p0->status, 0x0003);
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_GE((BioImageOnline::now() - t0) * 1000.0, 29.0);
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(full.lastResult, 0);
    EXPECT_EQ(cam.exposureTimes(), std::vector<double>{30.0});
    EXPECT_TRUE(planeIsShot(full.planeBytesAt(0, 0, 0), 2, 32, 16, 0, 0));
}

TEST_F(CameraRuns, TakeWhileTheOtherPanelRunsASequenceIsRefused)
{
    p1->status = 0x0901;
    EXPECT_EQ(p0->fullImage.startExposure(false, nullptr), 256);
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(p1->status, 0x0901);
    p1->status = 0;
}

// With averaging of 4 frames a take exposes 4 frames and leaves their mean, for integer and
// float pixels alike (float frames used to be summed through truncated integers).
TEST_F(CameraRuns, AveragedTakeLeavesTheMeanOfItsFrames)
{
    for (int type : {2, 6}) {
        SCOPED_TRACE(type);
        SimulatedCamera local;
        BioImageDialog::FullImageT& full = p0->fullImage;
        full.setBackEnd(&local);
        ASSERT_EQ(full.setGeometry(16, 4, type, 1, 1, 1), 0);
        full.snapDurMsec = 1;
        full.isAverage = true;
        full.fullAverageN = 4;
        bool completed = false;
        ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
        ASSERT_TRUE(waitFor([&] { return completed; }));
        EXPECT_EQ(full.lastResult, 0);
        EXPECT_EQ(local.shots(), 4);
        const uint8_t* p = full.planeBytesAt(0, 0, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) {
                double sum = 0;
                for (int s = 0; s < 4; ++s)
                    sum += SimulatedCamera::pixel(type, s, 0, x, y);
                const double want = type == 6 ? double(float(sum / 4)) : std::trunc(sum / 4);
                ASSERT_EQ(valueAt(p, type, y * 16 + x), want) << x << "," << y;
            }
        full.fullAverageN = 1;
        full.isAverage = false;
    }
}

// An averaging ring far beyond memory is refused with its message before anything is allocated.
TEST_F(CameraRuns, HugeAveragingRingIsRefusedBeforeAllocating)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(65536, 65536, 6, 1, 1, 1), 0);   // 4 TiB of ring
    full.isAverage = true;
    full.fullAverageN = 256;
    EXPECT_EQ(full.setupAverageBuffers(), 266);
    EXPECT_EQ(currentErrorText(), "Memory shortage for average frame buffer. Reduce average number.");
    full.fullAverageN = 1;
    full.isAverage = false;
}

TEST_F(CameraRuns, FocusRunShowsMovingFramesUntilStopped)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 4, 2, 1, 1, 1), 0);
    // Long enough that a loaded machine stays within the step's limit of 3 x the exposure.
    full.focusDurMsec = 30;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    EXPECT_EQ(p0->status, 0x0005);
    ASSERT_TRUE(waitFor([&] { return cam.readouts().size() >= 3; }));
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitFor([&] { return p0->status == 0; }));
    EXPECT_EQ(full.lastResult, 0);
    // The last frame shown is the last shot, which moved on from the first.
    const int64_t last = cam.readouts().back().shot;
    EXPECT_GE(last, 2);
    EXPECT_TRUE(planeIsShot(full.planeBytesAt(0, 0, 0), 2, 16, 4, last, 0));
}

// A window side that records which image windows the panel asks to show or bring forward.
class LiveFrameWindow : public BioImageDialog::Window {
public:
    bool isOpen() const override { return true; }
    bool isVisible() const override { return true; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = *w = *h = 0; }
    void bringToFront(BioImageDialog::Part) override { ++broughtForward; }
    void showSidePanel() override { ++sidePanelShown; }
    void showImageWindow(BioImageDialog::Part part) override
    {
        if (part == BioImageDialog::Part::FullImage) {
            ++fullShown;
            if (onFullShown)
                onFullShown();
        }
    }
    void refresh() override {}
    std::atomic<int> fullShown{0};
    // Run each time the full frame's window is asked to show (on the main thread).
    std::function<void()> onFullShown;
    std::atomic<int> broughtForward{0};
    std::atomic<int> sidePanelShown{0};
};

// Gives panel `p` a window side that records what it is asked to show.
LiveFrameWindow* installLiveFrameWindow(BioImageDialog& p)
{
    auto saved = BioImageDialog::windowFactory();
    LiveFrameWindow* window = nullptr;
    BioImageDialog::windowFactory() = [&window](BioImageDialog&) -> std::unique_ptr<BioImageDialog::Window> {
        auto w = std::make_unique<LiveFrameWindow>();
        window = w.get();
        return w;
    };
    const bool made = p.ensureWindow();
    BioImageDialog::windowFactory() = saved;
    return made ? window : nullptr;
}

// Regression: the focus run's live frames only redrew a full-frame window that happened to be
// open already, so the panel's focus showed nothing. Every live frame shows the full frame's
// window now (made when missing), without taking the key window from the panel.
TEST_F(CameraRuns, FocusFramesShowTheFullFramesWindow)
{
    LiveFrameWindow* window = installLiveFrameWindow(*p0);
    ASSERT_NE(window, nullptr);
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 4, 2, 1, 1, 1), 0);
    full.focusDurMsec = 30;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return cam.readouts().size() >= 3; }));
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitFor([&] { return p0->status == 0; }));
    EXPECT_GE(window->fullShown.load(), 3) << "each live frame shows the full frame's window";
    EXPECT_EQ(window->broughtForward.load(), 0) << "the live frames bring no window forward";
}

// Regression: a streamed focus drew its frames only into a full-frame window that was already
// showing, so with that window closed the stream showed nothing. Every shown frame shows the
// image window, and the side panel, when closed meanwhile, comes back at the first frame and at
// the end.
TEST_F(CameraRuns, StreamShowsTheFullFramesWindowAndTheSidePanel)
{
    LiveFrameWindow* window = installLiveFrameWindow(*p0);
    ASSERT_NE(window, nullptr);
    cam.streams = true;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 4, 2, 1, 1, 1), 0);
    full.focusDurMsec = 5;
    const int ended = full.runsEnded;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    const int atStart = window->sidePanelShown.load();
    ASSERT_TRUE(waitFor([&] { return full.streamFramesShown >= 3; }));
    // Read in this order: a frame shown between the two reads only raises the second.
    const int64_t framesShown = full.streamFramesShown.load();
    const int windowShown = window->fullShown.load();
    EXPECT_GE(windowShown, framesShown) << "each shown frame shows the window";
    EXPECT_EQ(window->sidePanelShown.load(), atStart + 1) << "the first frame, once";
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > ended; }));
    EXPECT_EQ(window->sidePanelShown.load(), atStart + 2) << "and the end";
    EXPECT_EQ(window->broughtForward.load(), 0) << "the frames bring no window forward";
}

// Regression: a start refused for want of memory for the running average still put its settings
// at the front of the exposure history, as if a frame had been taken with them. A refused take
// or focus leaves the history as it was; a start that runs records its settings.
TEST_F(CameraRuns, RefusedStartLeavesTheExposureHistoryAlone)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.snapDurMsec = 7;
    full.focusDurMsec = 9;
    full.isAverage = true;
    full.fullAverageN = 0xFFFFFFFFu;   // a ring no machine holds
    for (const bool focus : {false, true}) {
        full.history.clear();
        EXPECT_EQ(full.startExposure(focus, nullptr), 266) << (focus ? "focus" : "take");
        EXPECT_EQ(p0->status, 0);
        EXPECT_TRUE(full.history.empty()) << (focus ? "focus" : "take");
    }
    full.fullAverageN = 2;
    bool completed = false;
    ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
    ASSERT_TRUE(waitFor([&] { return completed; }));
    ASSERT_EQ(full.history.size(), 1u);
    EXPECT_EQ(full.history.front().snapDurMsec, 7.0f);
    EXPECT_EQ(full.history.front().focusDurMsec, 9.0f);
}

// Regression: a take showed its frame nowhere unless the full frame's window happened to be open
// already, and with averaging only the last running average was given a display range. Every
// frame of a take is shown now, in that window (made when missing), each running average with the
// range of what it shows.
TEST_F(CameraRuns, TakeShowsEachRunningAverageInTheFullFramesWindow)
{
    LiveFrameWindow* window = installLiveFrameWindow(*p0);
    ASSERT_NE(window, nullptr);
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 4, BioImage::kPixelU16, 1, 1, 1), 0);
    full.snapDurMsec = 5;
    full.isAverage = true;
    full.fullAverageN = 4;
    struct Shown {
        double pixel;
        double plainMax;
        double rangeMax;
    };
    std::vector<Shown> shown;
    window->onFullShown = [&] {
        const uint8_t* plane = full.planeBytesAt(0, 0, 0);
        ASSERT_NE(plane, nullptr);
        double hi = -1;
        for (int64_t i = 0; i < full.pixelCount(); ++i)
            hi = std::max(hi, BioImageOnline::pixelValueOf(plane, BioImage::kPixelU16, i));
        shown.push_back({BioImageOnline::pixelValueOf(plane, BioImage::kPixelU16, 0), hi, full.channelRecord(0).dataMax});
    };
    bool completed = false;
    ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
    ASSERT_TRUE(waitFor([&] { return completed; }));
    window->onFullShown = nullptr;
    EXPECT_EQ(full.lastResult, 0);
    ASSERT_EQ(cam.readouts().size(), 4u);
    ASSERT_EQ(shown.size(), 4u) << "each frame of the take is shown";
    // Pixel (0, 0) of shots 0 to 3 and the mean of the shots so far, truncated.
    double sum = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
        sum += SimulatedCamera::pixel(BioImage::kPixelU16, int64_t(k), 0, 0, 0);
        EXPECT_EQ(shown[k].pixel, std::trunc(sum / double(k + 1))) << "frame " << k;
        EXPECT_EQ(shown[k].rangeMax, shown[k].plainMax) << "the range of frame " << k;
    }
}

// The whole-frame box during a focus run: the run stops, the full frame is limited to the
// sequence's regions, and focusing goes on with new frames.
TEST_F(CameraRuns, WholeFrameBoxRestartsARunningFocusRun)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(32, 16, 2, 1, 1, 1), 0);
    full.focusDurMsec = 30;
    p0->seqImage.subregions = {rectT<int>(2, 2, 4, 4)};
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return cam.readouts().size() >= 2; }));
    p0->areaLimitControl(false);
    EXPECT_TRUE(full.isAreaLimited);
    ASSERT_EQ(full.regions.size(), 1u);
    EXPECT_EQ(full.regions[0].o.x, 2);
    EXPECT_EQ(full.regions[0].s.x, 4);
    EXPECT_TRUE(p0->status & BioImageDialog::kFocus);
    const size_t before = cam.readouts().size();
    ASSERT_TRUE(waitFor([&] { return cam.readouts().size() >= before + 2; }));
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitFor([&] { return p0->status == 0; }));
    EXPECT_EQ(full.lastResult, 0);
}

// A camera that never ends its exposure fails the focus step after 3 x the exposure time.
TEST_F(CameraRuns, HangingExposureEndsTheFocusRunWith268)
{
    AlertRecorder alerts;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 4, 2, 1, 1, 1), 0);
    full.focusDurMsec = 10;
    cam.neverEnds = true;
    const double t0 = BioImageOnline::now();
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > 0; }));
    EXPECT_EQ(full.lastResult, 268);
    EXPECT_GE((BioImageOnline::now() - t0) * 1000.0, 29.0);
    EXPECT_EQ(cam.aborts(), 1);
    EXPECT_EQ(alerts.texts.size(), 1);
}

// A focus step whose worker is held up after the camera answered "running" (a busy machine)
// is judged by when it asked: the exposure had ended long before its 3 x limit, so the run
// goes on without a time-out.
TEST_F(CameraRuns, FocusStepHeldUpAfterItsPollIsNoTimeOut)
{
    AlertRecorder alerts;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 4, 2, 1, 1, 1), 0);
    // A limit of 60 ms; every poll that finds the exposure running comes back 100 ms later.
    full.focusDurMsec = 20;
    cam.pollHoldMs = 100;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return cam.readouts().size() >= 3 || full.runsEnded > 0; }));
    EXPECT_EQ(full.runsEnded, 0);
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitFor([&] { return p0->status == 0; }));
    EXPECT_EQ(full.lastResult, 0);
    EXPECT_TRUE(alerts.texts.empty());
    EXPECT_EQ(cam.aborts(), 0);
    const int64_t last = cam.readouts().back().shot;
    EXPECT_TRUE(planeIsShot(full.planeBytesAt(0, 0, 0), 2, 16, 4, last, 0));
}

// A take's exposure that never ends fails after its time plus the 4 s margin; the failure is
// logged, the completion still runs and the camera is free again.
TEST_F(CameraRuns, HangingTakeFailsAfterItsMarginAndStillCompletes)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 4, 2, 1, 1, 1), 0);
    full.snapDurMsec = 1;
    cam.neverEnds = true;
    bool completed = false;
    const double t0 = BioImageOnline::now();
    ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
    ASSERT_TRUE(waitFor([&] { return completed; }, 30));
    EXPECT_EQ(full.lastResult, 268);
    EXPECT_GE((BioImageOnline::now() - t0) * 1000.0, 4000.0);
    EXPECT_EQ(cam.aborts(), 1);
    EXPECT_EQ(p0->status, 0);
}

TEST_F(CameraRuns, FocusPlaneKindsSetTheChannels)
{
    struct Case {
        int kind;
        int64_t channels;
        std::vector<int> kinds;
    };
    const Case cases[] = {{1, 1, {1}}, {2, 1, {2}}, {0, 1, {0}}, {50, 2, {1, 2}}, {51, 3, {1, 2, 4}}};
    for (const Case& c : cases) {
        p0->fullImage.setupFocusPlanes(c.kind);
        EXPECT_EQ(p0->fullImage.chanN, c.channels) << c.kind;
        EXPECT_EQ(p0->fullImage.planeKinds, c.kinds) << c.kind;
        EXPECT_EQ(p0->fullImage.imageFrameN, 1);
    }
}

// A two-channel run saved into a native file reads back equal to the pattern, frame by frame.
TEST_F(CameraRuns, SequenceRunSavesFramesThatReadBackAsThePattern)
{
    AlertRecorder alerts;
    setupSeq(2, 5, 15);
    ASSERT_TRUE(runToEnd());
    BioImageDialog::SeqImageT& s = p0->seqImage;
    EXPECT_EQ(s.runStatus, 0);
    EXPECT_EQ(s.frameCount, 5);
    EXPECT_EQ(p0->status, 0);
    EXPECT_TRUE(s.hasUnsavedRun);
    for (int f = 0; f < 5; ++f)
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(planeIsShot(s.planeBytesAt(f, c, 0), 2, 20, 8, f * 2 + c, c)) << f << "/" << c;
    // Frames follow the interval (15 ms) on the run's clock; a stamp marks the middle of the
    // frame's first exposure, after the filter was set.
    for (int f = 1; f < 5; ++f)
        EXPECT_GT(s.timeStamps[size_t(f)], s.timeStamps[size_t(f - 1)]) << ::testing::PrintToString(s.timeStamps);
    EXPECT_GE(s.timeStamps[4], 4u * 15u);

    ASSERT_EQ(p0->seqImageSave(), 0);
    SeqImageOffline back;
    PacketLocation loc(p0->seqImageURL, 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    EXPECT_EQ(back.frameCount, 5);
    EXPECT_EQ(back.chanN, 2);
    EXPECT_EQ(back.timeStamps, std::vector<uint32_t>(s.timeStamps.begin(), s.timeStamps.begin() + 5));
    for (int f = 0; f < 5; ++f)
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(planeIsShot(static_cast<uint8_t*>(back.rawDataPtr(f, c, 0)), 2, 20, 8, f * 2 + c, c));

    // The backup written during the run holds the same frames.
    SeqImageOffline backup;
    PacketLocation bloc(QUrl::fromLocalFile(s.backupPath()), 0);
    ASSERT_EQ(openImageDataFile(&backup, &bloc, false), 0);
    ASSERT_EQ(backup.frameCount, 5);
    for (int f = 0; f < 5; ++f)
        EXPECT_TRUE(planeIsShot(static_cast<uint8_t*>(backup.rawDataPtr(f, 1, 0)), 2, 20, 8, f * 2 + 1, 1));
    // Without a filter drive the filters are changed by hand: F1, F2, then dark, every frame.
    QStringList prompts;
    for (int f = 0; f < 5; ++f)
        for (const char* k : {"F1", "F2", "dark"})
            prompts << QStringLiteral("Change filter to %1, then press Ok.").arg(k);
    EXPECT_EQ(alerts.texts, prompts);
}

// Regression: the compression switch of the camera's save panels was stored and ignored, so a
// saved run was always written plain. With it on the file is coded (smaller), with it off plain;
// both read back as the frames.
TEST_F(CameraRuns, RegressionTheSaveSwitchDecidesWhetherARunIsCompressed)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(32, 16, BioImage::kPixelU16, 1, 3, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    for (int f = 0; f < 3; ++f) {
        auto* px = reinterpret_cast<uint16_t*>(s.planeBytesAt(f, 0, 0));
        for (int i = 0; i < 32 * 16; ++i)
            px[i] = uint16_t(1000 + (i + f) % 4);
    }
    s.frameCount = 3;
    s.dataLoaded = true;
    EXPECT_FALSE(BioImage::compressOnSaveSetting) << "the program-wide setting stays off";
    struct Case {
        bool compress;
        const char* name;
    };
    qint64 sizes[2] = {};
    const Case cases[] = {{true, "coded.dts"}, {false, "plain.dts"}};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(cases[k].name);
        s.compressSave = cases[k].compress;
        EXPECT_EQ(s.compressOnSave(), cases[k].compress);
        p0->seqImageURL = QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(cases[k].name)));
        ASSERT_EQ(p0->seqImageSave(), 0);
        sizes[k] = QFileInfo(dir.filePath(QString::fromLatin1(cases[k].name))).size();
        SeqImageOffline back;
        PacketLocation loc(p0->seqImageURL, 0);
        ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
        ASSERT_EQ(back.frameCount, 3);
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(std::memcmp(back.rawDataPtr(f, 0, 0), s.planeBytesAt(f, 0, 0), 32 * 16 * 2), 0) << f;
    }
    // Three plain frames hold 3072 bytes of pixels alone; four values code in 2 bits each.
    EXPECT_GT(sizes[1], sizes[0] + 2000);
    s.compressSave = true;
    p0->fullImage.compressSave = false;
    EXPECT_FALSE(p0->fullImage.compressOnSave());
    p0->fullImage.compressSave = true;
    EXPECT_TRUE(p0->fullImage.compressOnSave());
}

// A run of blank frames (the dummy camera's, or a closed shutter's) saved compressed codes each
// frame in a few bytes; the file opens again with its frames.
TEST_F(CameraRuns, RegressionABlankRunSavedCompressedOpensAgain)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(128, 128, BioImage::kPixelU16, 1, 20, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    for (int f = 0; f < 20; ++f)
        std::memset(s.planeBytesAt(f, 0, 0), 0, 128 * 128 * 2);
    s.frameCount = 20;
    s.dataLoaded = true;
    s.compressSave = true;
    p0->seqImageURL = QUrl::fromLocalFile(dir.filePath(QStringLiteral("blank.dts")));
    ASSERT_EQ(p0->seqImageSave(), 0);
    EXPECT_LT(QFileInfo(dir.filePath(QStringLiteral("blank.dts"))).size(), 20 * 128 * 128 * 2 / 16)
        << "coded beyond 16 : 1";
    SeqImageOffline back;
    PacketLocation loc(p0->seqImageURL, 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ASSERT_EQ(back.frameCount, 20);
    const std::vector<uint8_t> zeros(128 * 128 * 2, 0);
    for (int f = 0; f < 20; ++f)
        EXPECT_EQ(std::memcmp(back.rawDataPtr(f, 0, 0), zeros.data(), zeros.size()), 0) << f;
}

// A run's saved record keeps its leading dark plane and the sequence's background-ROI switch (bit
// 1 of the frame-layout word). The saved record used to carry neither: a reader took the dark
// plane for data and measured the ROIs without their background.
TEST_F(CameraRuns, SavedRunKeepsTheBackgroundRoiSwitchBesideItsDarkPlane)
{
    AlertRecorder alerts;
    setupSeq(1, 4, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.darkFrame = true;
    s.stored.frameLayoutFlags = uint16_t(s.stored.frameLayoutFlags | 0x0002);
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(2, 2, 4, 4))), nullptr);
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(10, 2, 4, 4))), nullptr);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(s.runStatus, 0);
    EXPECT_EQ(s.stored.frameLayoutFlags & 0x0003, 0x0003);   // the ROI code sees the dark plane too
    ASSERT_EQ(p0->seqImageSave(), 0);
    SeqImageOffline back;
    PacketLocation loc(p0->seqImageURL, 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    EXPECT_EQ(back.stored.frameLayoutFlags & 0x0003, 0x0003);
    EXPECT_EQ(back.leadingExtraFrames(), 1);
    // The run's settings travel with it.
    EXPECT_EQ(back.stored.durationUnit, int32_t(s.exposureCount()));
    EXPECT_EQ(back.stored.intervalUnit, int32_t(s.frameIntervalCount()));
    EXPECT_EQ(back.stored.cameraType, s.cameraType());
}

// A saved run reopens with the ROIs drawn on the sequence, in their places and colours. The
// saved record used to carry the sequence settings last loaded into the live image, without
// the ROIs drawn since, so the reopened run had none.
TEST_F(CameraRuns, SavedRunKeepsTheRoisOfTheSequence)
{
    setupSeq(1, 3, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(2, 1, 4, 3))), nullptr);
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(11, 2, 6, 5))), nullptr);
    s.roiColors = {{0xFF00, 0x0000, 0x0000}, {0x0000, 0x8000, 0xFF00}};
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(s.runStatus, 0);
    ASSERT_EQ(p0->seqImageSave(), 0);
    SeqImageOffline back;
    PacketLocation loc(p0->seqImageURL, 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ASSERT_EQ(back.roiList.count(), 2);
    const rectT<double> want[2] = {rectT<double>(2, 1, 4, 3), rectT<double>(11, 2, 6, 5)};
    for (int i = 0; i < 2; ++i) {
        const rectT<double> r = roiBoundsAtFrame(back.roiList.elementAt(i), 0);
        EXPECT_EQ(r.o.x, want[i].o.x) << i;
        EXPECT_EQ(r.o.y, want[i].o.y) << i;
        EXPECT_EQ(r.s.x, want[i].s.x) << i;
        EXPECT_EQ(r.s.y, want[i].s.y) << i;
    }
    // Colours are stored in their high bytes.
    ASSERT_GE(back.roiColors.size(), 2u);
    EXPECT_EQ(back.roiColors[0].red >> 8, 0xFF);
    EXPECT_EQ(back.roiColors[1].green >> 8, 0x80);
    EXPECT_EQ(back.roiColors[1].blue >> 8, 0xFF);
}

// With the sequence's auto gain on, the run ends with the display range of each channel set to
// the values of its newest frame, as the simulated pattern made them.
TEST_F(CameraRuns, SequenceAutoGainFollowsTheNewestFrame)
{
    setupSeq(1, 4, 2, 4);
    p0->seqImage.fastContinuous = true;
    p0->seqImage.isSeqAutoGain = true;
    ASSERT_TRUE(runToEnd());
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.frameCount, 4);
    ASSERT_EQ(s.channelRanges.size(), 1u);
    double lo = 1e300, hi = -1e300;
    const uint8_t* plane = s.planeBytesAt(3, 0, 0);
    for (int i = 0; i < s.width * s.height; ++i) {
        uint16_t v;
        std::memcpy(&v, plane + 2 * i, 2);
        lo = std::min<double>(lo, v);
        hi = std::max<double>(hi, v);
    }
    ASSERT_LT(lo, hi);
    EXPECT_EQ(s.channelRanges[0].dispMin, lo);
    EXPECT_EQ(s.channelRanges[0].dispMax, hi);
}

TEST_F(CameraRuns, WholeRunTakesFramesBackToBack)
{
    setupSeq(1, 6, 2, 6);
    p0->seqImage.fastContinuous = true;
    ASSERT_TRUE(runToEnd());
    BioImageDialog::SeqImageT& s = p0->seqImage;
    EXPECT_EQ(s.runStatus, 0);
    EXPECT_EQ(s.frameCount, 6);
    for (int f = 0; f < 6; ++f)
        EXPECT_TRUE(planeIsShot(s.planeBytesAt(f, 0, 0), 6, 20, 8, f, 0));
}

TEST_F(CameraRuns, DarkPlaneIsTakenOnceAndCopiedIntoEveryChannel)
{
    AlertRecorder alerts;   // the dark plane asks for the filter by hand: answered Ok
    setupSeq(2, 3, 10);
    p0->seqImage.darkFrame = true;
    ASSERT_TRUE(runToEnd());
    BioImageDialog::SeqImageT& s = p0->seqImage;
    EXPECT_EQ(s.frameCount, 3);
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(0, 0, 0), 2, 20, 8, 0, 0));
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(0, 1, 0), 2, 20, 8, 0, 0));
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(1, 0, 0), 2, 20, 8, 1, 0));
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(2, 1, 0), 2, 20, 8, 4, 1));
}

// A Stop between frames ends the run as a normal run, with the frames taken.
TEST_F(CameraRuns, StopBetweenFramesKeepsTheFramesTaken)
{
    setupSeq(1, 1000, 50);
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    EXPECT_EQ(p0->status & 0x0900, 0x0900);
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= 2; }));
    p0->seqStop();
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.runsEnded > 0; }, 5));
    EXPECT_EQ(p0->seqImage.runStatus, 0);
    EXPECT_LT(p0->seqImage.frameCount, 20);
    EXPECT_EQ(p0->status, 0);
}

TEST_F(CameraRuns, PausedRunWaitsWithoutFramesAndResumes)
{
    setupSeq(1, 1000, 20);
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= 2; }));
    p0->seqPause(true);
    ASSERT_TRUE(waitFor([&] { return (p0->status & 0x1000) != 0; }));
    const int64_t held = p0->seqImage.frameCount;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(p0->seqImage.frameCount, held);
    EXPECT_FALSE(p0->seqImage.isExposing);
    p0->seqPause(false);
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= held + 2; }));
    EXPECT_EQ(p0->status & 0x1000, 0);
    p0->seqStop();
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.runsEnded > 0; }, 5));
    // Every frame taken, before and after the pause, holds its own shot.
    for (int64_t f = 0; f < p0->seqImage.frameCount; ++f)
        EXPECT_TRUE(planeIsShot(p0->seqImage.planeBytesAt(f, 0, 0), 2, 20, 8, f, 0));
}

// A panel taken down while its run goes on ends the run first.
TEST_F(CameraRuns, PanelTakenDownDuringARunEndsItFirst)
{
    setupSeq(1, 1000, 20);
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= 1; }));
    p0.reset();
    EXPECT_GE(cam.shots(), 1);
}

// Each panel has its own Stop: the other panel's Stop neither ends this run nor lingers to end
// the next one.
TEST_F(CameraRuns, OnePanelsStopNeverEndsTheOthersRun)
{
    setupSeq(1, 1000, 10);
    ASSERT_TRUE(p1->action(40));   // pressed while panel 1 runs nothing
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= 2; }));
    ASSERT_TRUE(p1->action(40));
    const int64_t seen = p0->seqImage.frameCount;
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= seen + 3; }));
    EXPECT_EQ(p0->seqImage.runsEnded, 0);
    ASSERT_TRUE(p0->action(40));
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.runsEnded > 0; }, 5));
    // Its own stop ends it as the user's stop. With frames 10 ms apart the stop may land between
    // frames (0) or inside one, where the frame's own stop checks answer 257 - also right after
    // the frame count advanced, which is when this thread sees the count and stops: a worker
    // held up there on a busy machine gives 257.
    const int64_t st = p0->seqImage.runStatus;
    EXPECT_TRUE(st == 0 || st == kErrCancel) << st;
    EXPECT_EQ(p0->status, 0);
}

// A Stop while full frames are taken between sequence frames used to be consumed by the full
// frames: the run went on.
TEST_F(CameraRuns, StopDuringFullFramesBetweenFramesStopsTheRun)
{
    setupSeq(1, 1000, 400);
    ASSERT_EQ(p0->fullImage.setGeometry(8, 4, 2, 1, 1, 1), 0);
    ASSERT_EQ(p0->fullImage.clearData(), 0);
    p0->seqImage.isFocusInDiscont = true;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitFor([&] { return (p0->status & 0x0005) == 0x0005; }));
    p0->seqStop();
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.runsEnded > 0; }, 5));
    EXPECT_LE(p0->seqImage.frameCount, 2);
    EXPECT_EQ(p0->status, 0);
}

TEST_F(CameraRuns, FailedLinkedSweepStartIsReportedAndNothingRuns)
{
    setupSeq(1, 3, 10);
    BioImageDialog::linkedSweepStart() = [](BioImageDialog&) -> int64_t { return 268; };
    EXPECT_EQ(p0->seqAcquisitionStart(false), 268);
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(cam.shots(), 0);
}

TEST_F(CameraRuns, BadStartsAreRefused)
{
    setupSeq(1, 3, 10);
    p0->seqImage.requestedFrameN = 0;
    EXPECT_EQ(p0->seqAcquisitionStart(false), 266);
    EXPECT_EQ(currentErrorText(), "Number of frame is '0'!");
    EXPECT_EQ(p0->status, 0);
    p0->seqImage.requestedFrameN = 3;
    p1->status = 0x0100;
    EXPECT_EQ(p0->seqAcquisitionStart(false), 256);
    p1->status = 0;
}

TEST_F(CameraRuns, CameraErrorEndsTheRunWithItsCode)
{
    AlertRecorder alerts;
    setupSeq(1, 10, 5);
    cam.faults.push_back({SimulatedCamera::Hook::Read, 3, 260});
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(p0->seqImage.runStatus, 260);
    EXPECT_EQ(p0->seqImage.frameCount, 3);
    EXPECT_EQ(cam.aborts(), 1);
    EXPECT_EQ(alerts.texts.size(), 1);
}

// After "Save failed" the confirm-save used to answer 1 and the run was released; the dialog now
// stays, and a cancel keeps the frames.
TEST_F(CameraRuns, ConfirmSaveAfterAFailedSaveKeepsTheRun)
{
    AlertRecorder alerts;
    setupSeq(1, 2, 5);
    ASSERT_TRUE(runToEnd());
    p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("missing/folder/run.dts"));
    std::vector<int> answers = {2, 6};
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    EXPECT_EQ(p0->seqConfirmSave(), 0);
    EXPECT_EQ(alerts.texts, QStringList{"Save failed"});
    EXPECT_TRUE(p0->seqImage.dataLoaded);
    EXPECT_TRUE(p0->seqImage.hasUnsavedRun);
    EXPECT_TRUE(planeIsShot(p0->seqImage.planeBytesAt(1, 0, 0), 2, 20, 8, 1, 0));

    // Saved into a good file: answered 1, the run is no longer unsaved.
    p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("good.dts"));
    answers = {2};
    EXPECT_EQ(p0->seqConfirmSave(), 1);
    EXPECT_TRUE(QFile::exists(dir.filePath("good.dts")));
    EXPECT_EQ(p0->seqConfirmSave(), 2);
}

TEST_F(CameraRuns, ConfirmSaveWithoutAnUnsavedRunAsksNothing)
{
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { return ++asked, 1; };
    EXPECT_EQ(p0->seqConfirmSave(), 2);
    EXPECT_EQ(asked, 0);
}

// The panel's controls drive a run: start (1), pause and resume (21), stop (40), save (2).
TEST_F(CameraRuns, PanelControlsStartPauseStopAndSaveARun)
{
    AlertRecorder alerts;
    setupSeq(1, 1000, 20);
    ASSERT_TRUE(p0->action(1));
    EXPECT_EQ(p0->status, 0x0900);
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= 2; }));
    // A take while the sequence holds the camera is a stop request.
    EXPECT_FALSE(p0->isControlAllowed(28));
    ASSERT_TRUE(p0->action(21));
    ASSERT_TRUE(waitFor([&] { return (p0->status & 0x1000) != 0; }));
    EXPECT_TRUE(p0->isControlAllowed(28));
    ASSERT_TRUE(p0->action(21));
    ASSERT_TRUE(waitFor([&] { return (p0->status & 0x1000) == 0; }));
    ASSERT_TRUE(p0->action(40));
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.runsEnded > 0; }, 5));
    EXPECT_EQ(p0->status, 0);
    EXPECT_TRUE(p0->seqImage.hasUnsavedRun);
    ASSERT_TRUE(p0->action(2));
    EXPECT_FALSE(p0->seqImage.hasUnsavedRun);
    EXPECT_TRUE(QFile::exists(p0->seqImageURL.toLocalFile()));
    EXPECT_TRUE(alerts.texts.isEmpty());
}

// A second start asks about the unsaved run first; cancelling keeps it and starts nothing.
TEST_F(CameraRuns, StartAfterAnUnsavedRunAsksFirst)
{
    setupSeq(1, 2, 5);
    ASSERT_TRUE(runToEnd());
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { return ++asked, 6; };
    const int64_t shots = cam.shots();
    ASSERT_TRUE(p0->action(1));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(cam.shots(), shots);
    EXPECT_TRUE(p0->seqImage.hasUnsavedRun);
}

// ---- the backup writer ----

// After a crash the backup is what is left of the run: it opens with the camera, exposure,
// interval and frame times the run was taken with, as the saved file does, not as a bare frame
// layout whose times fall to another unit.
TEST_F(CameraRuns, BackupCarriesTheRunsCameraSettingsAndFrameTimes)
{
    setupSeq(2, 4, 15);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    // A leading dark plane: the frame layout tells a reader that frame 0 is no data frame.
    s.darkFrame = true;
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(p0->seqImageSave(), 0);
    SeqImageOffline saved, backup;
    PacketLocation loc(p0->seqImageURL, 0), bloc(QUrl::fromLocalFile(s.backupPath()), 0);
    ASSERT_EQ(openImageDataFile(&saved, &loc, false), 0);
    ASSERT_EQ(openImageDataFile(&backup, &bloc, false), 0);
    ASSERT_EQ(backup.frameCount, 4);
    EXPECT_EQ(saved.stored.cameraType, 100);
    EXPECT_EQ(backup.stored.cameraType, saved.stored.cameraType);
    EXPECT_EQ(backup.stored.durationUnit, 2);
    EXPECT_EQ(backup.stored.intervalUnit, 15);
    EXPECT_EQ(backup.timeUnitMs, saved.timeUnitMs);
    EXPECT_EQ(backup.timeStamps, std::vector<uint32_t>(s.timeStamps.begin(), s.timeStamps.begin() + 4));
    for (int64_t f = 0; f < 4; ++f)
        EXPECT_EQ(backup.frameTimeSec(f), saved.frameTimeSec(f)) << f;
    EXPECT_EQ(backup.recordTimeSec, s.recordTimeSec);
    EXPECT_EQ(saved.stored.frameLayoutFlags & 0x0001, 1);
    EXPECT_EQ(backup.stored.frameLayoutFlags, saved.stored.frameLayoutFlags);
}

// The backup of a run that is cut off halfway (read while the run still goes on, as after a
// crash) opens as an image file whose frames so far are the frames taken.
TEST_F(CameraRuns, RunCutOffHalfwayLeavesABackupThatReadsBack)
{
    setupSeq(2, 1000, 10);
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= 4; }));
    const QString path = p0->seqImage.backupPath();
    CameraBackupWriter* w = p0->seqImage.backupWriter();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return w->framesWritten() >= 3; }));
    SeqImageOffline backup;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&backup, &loc, false), 0);
    EXPECT_EQ(backup.frameCount, 1000);
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(planeIsShot(static_cast<uint8_t*>(backup.rawDataPtr(f, c, 0)), 2, 20, 8, f * 2 + c, c));
    p0->seqStop();
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.runsEnded > 0; }, 5));
}

TEST_F(CameraRuns, BackupRefusesFramesPastItsAreaAndReportsIt)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(4, 2, 2, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    const QString path = dir.filePath("b.dts");
    ASSERT_EQ(s.openBackup(path), 0);
    s.backupFrame(0);
    s.backupFrame(1);
    // The image grew after the file was sized: frame 2 has no place in it.
    s.imageFrameN = 3;
    ASSERT_EQ(s.clearData(), 0);
    s.backupFrame(2);
    CameraBackupWriter* w = s.backupWriter();
    w->waitIdle();
    EXPECT_EQ(w->framesWritten(), 2);
    EXPECT_EQ(w->framesFailed(), 1);
    EXPECT_EQ(QFile(path).size(), 1024 + 2 * 4 + 2 * 16 + 4);
    EXPECT_EQ(s.closeBackup(), 256);
}

TEST_F(CameraRuns, BackupWriteErrorsAreReported)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(4, 2, 2, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    ASSERT_EQ(s.openBackup(dir.filePath("no/such/folder/b.dts")), 0);
    s.backupFrame(0);
    s.backupFrame(1);
    s.backupWriter()->waitIdle();
    EXPECT_EQ(s.backupWriter()->framesFailed(), 2);
    EXPECT_EQ(s.closeBackup(), 260);
}

// A sequence of selected pixels has no frames for the backup file: none is made.
TEST_F(CameraRuns, SparsePixelImageWritesNoBackup)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(4, 1, 2, 1, 2, 1), 0);
    s.stored.sparsePixN = 4;
    ASSERT_EQ(s.clearData(), 0);
    const QString path = dir.filePath("sparse.dts");
    ASSERT_EQ(s.openBackup(path), 0);
    s.backupFrame(0);
    s.backupFrame(1);
    s.backupWriter()->waitIdle();
    EXPECT_EQ(s.backupWriter()->framesWritten(), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(s.closeBackup(), 0);
    s.stored.sparsePixN = 0;
}

// clearData waits for pending writes, and the number of frames waiting stays within the bound.
TEST_F(CameraRuns, BackupIsBoundedAndClearDataWaitsForIt)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(256, 256, 2, 1, 200, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    const QString path = dir.filePath("bounded.dts");
    ASSERT_EQ(s.openBackup(path, 4), 0);
    for (int f = 0; f < 200; ++f) {
        uint16_t v = uint16_t(f);
        std::memcpy(s.planeBytesAt(f, 0, 0), &v, 2);
        s.backupFrame(f);
    }
    CameraBackupWriter* w = s.backupWriter();
    EXPECT_LE(w->mostPending(), 4);
    ASSERT_EQ(s.clearData(), 0);
    EXPECT_EQ(w->pending(), 0);
    EXPECT_EQ(w->framesWritten(), 200);
    ASSERT_EQ(s.closeBackup(), 0);
    SeqImageOffline back;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ASSERT_EQ(back.frameCount, 200);
    for (int f = 0; f < 200; ++f) {
        uint16_t v = 0;
        std::memcpy(&v, back.rawDataPtr(f, 0, 0), 2);
        ASSERT_EQ(v, f);
    }
}

}  // namespace

namespace {

// A focus drive that reads back where it was sent.
class ReturningFocus : public FocusDriveLink {
public:
    ReturningFocus() { shared() = this; }
    ~ReturningFocus() override { shared() = nullptr; }
    std::vector<double> moves;
    double at = 40.0;
    bool readable = true;
    bool isConnected() const override { return true; }
    bool scansByHardware() const override { return false; }
    void scanRange(double* a, double* b, double* s) const override
    {
        *a = 10, *b = 14, *s = 2;
    }
    double zeroOffset() const override { return 5.0; }
    statusT moveTo(double um) override
    {
        moves.push_back(um);
        at = um;
        return 0;
    }
    double position() const override { return readable ? at : std::numeric_limits<double>::quiet_NaN(); }
};

TEST_F(CameraRuns, ZStackRunReturnsTheFocusToWhereItStarted)
{
    ReturningFocus focus;
    setupSeq(1, 2, 10);
    p0->seqImage.zCount = 3;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(p0->seqImage.runStatus, 0);
    // Read 40 less the origin 5 at the start; sent back to 35 + 5 at the end.
    EXPECT_DOUBLE_EQ(p0->seqImage.startFocusUm, 35.0);
    ASSERT_FALSE(focus.moves.empty());
    EXPECT_GT(focus.moves.size(), 1u);   // the slices were visited
    EXPECT_DOUBLE_EQ(focus.moves.back(), 40.0);
}

// A focus position that could not be read at the start sent the stage to a non-number at the end.
TEST_F(CameraRuns, UnreadableFocusStartIsNotMovedBackTo)
{
    AlertRecorder alerts;
    ReturningFocus focus;
    focus.readable = false;
    setupSeq(1, 2, 10);
    p0->seqImage.zCount = 2;
    ASSERT_TRUE(runToEnd());
    for (double m : focus.moves)
        EXPECT_TRUE(std::isfinite(m));
    EXPECT_EQ(p0->seqImage.frameCount, 2);   // the frames are kept
    EXPECT_FALSE(alerts.texts.isEmpty());    // the refused move is said
}

// A single-plane run leaves the focus alone.
TEST_F(CameraRuns, SinglePlaneRunDoesNotTouchTheFocus)
{
    ReturningFocus focus;
    setupSeq(1, 2, 10);
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(focus.moves.empty());
    EXPECT_TRUE(std::isnan(p0->seqImage.startFocusUm));
}

// Planes of a single-channel run with extra 1 and extra 3, a first and a last F2 frame: every
// plane holds its own exposure in order, the kinds are asked for in order when no filter drive is
// in use, the leading planes have time stamp 0 and the last F2 frame a real one.
TEST_F(CameraRuns, ExtraAndF2PlanesAreTakenInTheirPlaces)
{
    AlertRecorder alerts;
    setupSeq(1, 6, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.planeFlags = 0x0004 | 0x0010;
    s.stored.firstF2 = true;
    s.stored.lastF2 = 1;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(s.runStatus, 0);
    ASSERT_EQ(s.frameCount, 6);
    const std::vector<SimulatedCamera::Readout> r = cam.readouts();
    ASSERT_EQ(r.size(), 6u);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(r[size_t(f)].frame, f);
        EXPECT_TRUE(planeIsShot(s.planeBytesAt(f, 0, 0), 2, 20, 8, f, 0)) << "plane " << f;
    }
    const QStringList asked = {
        "Change filter to extra 1, then press Ok.", "Change filter to extra 3, then press Ok.",
        "Change filter to F2, then press Ok.",      "Change filter to F1, then press Ok.",
        "Change filter to F2, then press Ok.",      "Change filter to dark, then press Ok.",
    };
    EXPECT_EQ(alerts.texts, asked);
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(s.timeStamps[size_t(f)], 0u) << f;
    EXPECT_GT(s.timeStamps[5], s.timeStamps[4]);
}

// Until the last F2 frame is taken, the last plane holds a copy of the first F2 plane: when that
// exposure fails the copy stays, and the failure is the run's status.
TEST_F(CameraRuns, LastPlaneHoldsTheFirstF2UntilItsOwnExposure)
{
    AlertRecorder alerts;
    setupSeq(1, 4, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.stored.firstF2 = true;
    s.stored.lastF2 = 1;
    cam.faults.push_back({SimulatedCamera::Hook::StartExposure, 3, 263});
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(s.runStatus, 263);
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(3, 0, 0), 2, 20, 8, 0, 0));
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(2, 0, 0), 2, 20, 8, 2, 0));
}

// Cancelling the hand-set F1 filter ends the start with the prompt's code: no regular frame.
TEST_F(CameraRuns, CancelledF1PromptFailsTheStart)
{
    setupSeq(1, 4, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.stored.firstF2 = true;
    setAlertHandler([](const AlertRequest& r) { return r.text.contains("F1"); });
    const int64_t r = p0->seqAcquisitionStart(false);
    setAlertHandler({});
    EXPECT_EQ(r, kErrCancel);
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(s.frameCount, 1);   // the F2 plane taken before the prompt stays
}

// A run whose planes are all leading planes runs the block alone and ends normally.
TEST_F(CameraRuns, RunOfLeadingPlanesOnlyEnds)
{
    AlertRecorder alerts;
    setupSeq(1, 2, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.planeFlags = 0x0004 | 0x0008;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    EXPECT_EQ(p0->status, 0x0100);
    ASSERT_TRUE(waitFor([&] { return s.runsEnded > 0; }));
    EXPECT_EQ(s.runStatus, 0);
    EXPECT_EQ(s.frameCount, 2);
    EXPECT_EQ(p0->status, 0);
}

// Installs hooks of the sequence measurements for the lifetime of the object.
struct MeasureHooks {
    SeqImage::Hooks saved = SeqImage::hooks();
    std::vector<int64_t> frames;
    std::vector<std::pair<int64_t, int64_t>> lines;
    MeasureHooks()
    {
        SeqImage::hooks().computeFrame = [this](SeqImage* seq, int64_t f) {
            frames.push_back(f);
            TimeCourseSeries::Values& v = seq->series[0].arrays[0];
            v.values[size_t(f * v.width)] = float(100 + f);
            return statusT(0);
        };
        SeqImage::hooks().computeLines = [this](SeqImage*, int64_t a, int64_t b) {
            lines.emplace_back(a, b);
            return statusT(0);
        };
    }
    ~MeasureHooks() { SeqImage::hooks() = saved; }
};

// The ROI worker measures every frame exactly once, in order, while the run goes on, and the
// last plane shows the first F2 plane's values until the last F2 frame is measured.
TEST_F(CameraRuns, RoiWorkerMeasuresEachFrameOnce)
{
    AlertRecorder alerts;
    MeasureHooks measure;
    setupSeq(1, 8, 30);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.stored.firstF2 = true;
    s.stored.lastF2 = 1;
    const rectT<double> r(2, 2, 6, 6);
    s.dataLoaded = true;
    ASSERT_EQ(roiSetAddRect(&s, &r, -1), 0);
    ASSERT_EQ(s.series[0].allocate(8, 1, false), 0);
    // The last F2 exposure fails: the copied row is what stays.
    cam.faults.push_back({SimulatedCamera::Hook::StartExposure, 7, 263});
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(s.frameCount, 7);   // the failed last F2 frame is not counted
    // The worker's last pass comes after the end step.
    ASSERT_TRUE(waitFor([&] { return measure.frames.size() >= 7; }));
    std::vector<int64_t> want;
    for (int64_t f = 0; f < 7; ++f)
        want.push_back(f);
    EXPECT_EQ(measure.frames, want);
    EXPECT_FLOAT_EQ(s.series[0].arrays[0].at(0, 7), 100.0f);   // row of plane 0, the first F2
    EXPECT_GT(s.plotTimeRange[1], 0.0);
}

// Regression: the time-course plots were told of the frames measured during a run only when the
// newest frame passed the end of their time span, so during the first ten seconds of a run they
// showed none of its frames.
TEST_F(CameraRuns, RoiWorkerRedrawsThePlotsWithEachPassWhileTheRunGoesOn)
{
    MeasureHooks measure;
    std::mutex m;
    std::vector<int64_t> redrawsDuring;   // the frames measured when a redraw was asked during the run
    const auto keptSend = SeqImage::hooks().sendToChildWindows;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    SeqImage::hooks().sendToChildWindows = [&](SeqImage* seq, int64_t code, int64_t, int64_t, int64_t, bool) {
        if (seq == &s && code == SeqImage::kFrameDataChangedCommand && s.isAcquiring) {
            std::lock_guard<std::mutex> lock(m);
            redrawsDuring.push_back(int64_t(measure.frames.size()));
        }
    };
    setupSeq(1, 6, 250);
    const rectT<double> r(2, 2, 6, 6);
    s.dataLoaded = true;
    ASSERT_EQ(roiSetAddRect(&s, &r, -1), 0);
    ASSERT_EQ(s.series[0].allocate(6, 1, false), 0);
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(waitFor([&] { return measure.frames.size() >= 6; }));
    SeqImage::hooks().sendToChildWindows = keptSend;
    EXPECT_EQ(s.runStatus, 0);
    // A run of 1.25 s stays inside the plots' first 10 s.
    EXPECT_LT(0.001 * s.frameTimeSec(5), 10.0);
    std::lock_guard<std::mutex> lock(m);
    ASSERT_FALSE(redrawsDuring.empty());
    EXPECT_LT(redrawsDuring.front(), 6) << "the first redraw comes before the run's last frame";
}

// The program's own ROI measurement reaches the camera's sequence while it runs: after the run
// every frame's ROI mean in each channel is the mean of the pattern the camera exposed there.
TEST_F(CameraRuns, RoiWorkerMeasuresTheRunsFramesWithTheRoiCode)
{
    const SeqImage::Hooks saved = SeqImage::hooks();
    installTimeCourseComputation();
    setupSeq(2, 6, 10);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(3, 2, 5, 4))), nullptr);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(s.runStatus, 0);
    // The worker's last pass, after the run's end, measures the last frame (both channels at once).
    const TimeCourseSeries::Values& last = s.series[1].arrays[0];
    ASSERT_TRUE(waitFor([&] { return last.present() && last.frames() == 6 && last.at(0, 5) != 0; }));
    SeqImage::hooks() = saved;
    for (int c = 0; c < 2; ++c) {
        const TimeCourseSeries::Values& means = s.series[c].arrays[0];
        ASSERT_TRUE(means.present()) << c;
        ASSERT_EQ(means.frames(), 6) << c;
        for (int64_t f = 0; f < 6; ++f) {
            double sum = 0;
            for (int y = 2; y < 6; ++y)
                for (int x = 3; x < 8; ++x)
                    sum += SimulatedCamera::pixel(2, f * 2 + c, c, x, y);
            EXPECT_NEAR(means.at(0, f), sum / 20.0, 1e-3) << c << " frame " << f;
        }
    }
}

// A line scan fills the rows of frame 0 line by line; the ROI worker measures the lines as they
// come, each once.
TEST_F(CameraRuns, LineScanFillsTheLinesOfOneFrame)
{
    MeasureHooks measure;
    setupSeq(1, 1, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.setGeometry(20, 64, 2, 1, 1, 1);
    s.setExposureCount(10);
    s.lineScanMode = true;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    EXPECT_EQ(p0->status, 0x0500);
    ASSERT_TRUE(waitFor([&] { return s.runsEnded > 0; }));
    EXPECT_EQ(s.runStatus, 0);
    EXPECT_EQ(s.lineCount, 64);
    EXPECT_EQ(s.shownCount, 64);
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(0, 0, 0), 2, 20, 64, 0, 0));
    // The worker's last pass and the run's end both reach the last line.
    ASSERT_TRUE(waitFor([&] {
        return std::count_if(measure.lines.begin(), measure.lines.end(), [](const auto& l) { return l.second == 63; }) >= 2;
    }));
    // The run's end also computes the time courses over all its lines, once.
    const auto whole = std::find(measure.lines.begin() + 1, measure.lines.end(), std::make_pair<int64_t, int64_t>(0, 63));
    ASSERT_NE(whole, measure.lines.end());
    measure.lines.erase(whole);
    EXPECT_EQ(measure.lines.front().first, 0);
    EXPECT_EQ(measure.lines.back().second, 63);
    for (size_t i = 1; i < measure.lines.size(); ++i)
        EXPECT_EQ(measure.lines[i].first, measure.lines[i - 1].second + 1);
    EXPECT_GE(measure.lines.size(), 2u);   // measured while the lines came
}

// The panel's line-scan selection is the road into a line scan: with a camera that scans lines
// it puts the sequence into line-scan mode (its geometry from the duration, the dwell and the
// scan line), a run then acquires the lines, and another selection leaves the mode. A camera
// without line scan (the dummy camera of panel 1) keeps its frames.
TEST_F(CameraRuns, LineScanSelectionStartsLineScans)
{
    setupSeq(1, 1, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.linescanDurationSec = 0.03125f;
    s.linescanDwellLineMsec = 3.125f;
    s.scanLine = {0, 0, 19, 0};
    p0->setMouseSelectMode(3);
    EXPECT_EQ(p0->mouseSelectMode, 3);
    EXPECT_TRUE(s.lineScanMode);
    p0->setMouseSelectMode(0);
    EXPECT_FALSE(s.lineScanMode);
    p0->setMouseSelectMode(3);
    ASSERT_TRUE(s.lineScanMode);
    EXPECT_EQ(s.width, 20);
    ASSERT_EQ(s.height, 11);   // 31.25 ms at 3.125 ms a line, and the first
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(s.runStatus, 0);
    EXPECT_EQ(s.lineCount, 11);
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(0, 0, 0), 2, 20, 11, cam.shots() - 1, 0));

    p1->setMouseSelectMode(3);
    EXPECT_EQ(p1->mouseSelectMode, 3);
    EXPECT_FALSE(p1->seqImage.lineScanMode);
}

// A line scan's ROI time courses are measured over its lines by the sequence measurements: each
// ROI's horizontal extent averaged on every line, and "ratio" each line over the mean of the F0
// lines; a ROI left of the frame gives 0. Worked out here from the camera's pattern. Line-scan
// runs used to have no time courses: nothing measured the lines.
TEST_F(CameraRuns, LineScanRoiTimeCoursesAreTheLineMeansOfEachRoi)
{
    const SeqImage::Hooks saved = SeqImage::hooks();
    installTimeCourseComputation();
    setupSeq(1, 1, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.setGeometry(20, 64, 2, 1, 1, 1);
    s.setExposureCount(2);
    s.lineScanMode = true;
    s.ratio.f0mode = 2;
    s.ratio.f0Line.from = 2;
    s.ratio.f0Line.averageN = 4;
    s.dataLoaded = true;
    const rectT<double> inside(3, 0, 5, 10), leftOfFrame(-10, 0, 5, 10);
    ASSERT_EQ(roiSetAddRect(&s, &inside, -1), 0);
    ASSERT_EQ(roiSetAddRect(&s, &leftOfFrame, -1), 0);
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitFor([&] { return s.runsEnded > 0 && !(p0->status & 0x0100); }));
    ASSERT_EQ(s.runStatus, 0);
    ASSERT_EQ(s.lineCount, 64);
    // The plots' time span, 0 to 10 s while the run went, ends with the raw plot's last point:
    // the last line, 63 line times after the first.
    EXPECT_GT(s.lineScanLineMs(), 0.0);
    EXPECT_NEAR(s.plotTimeRange[1], 0.001 * 63 * s.lineScanLineMs(), 1e-9);
    ASSERT_EQ(s.calcRoiTimeCourses(), 0);
    const TimeCourseSeries::Values& raw = s.series[0].arrays[0];
    const TimeCourseSeries::Values& ratio = s.series[4].arrays[0];
    ASSERT_EQ(raw.frames(), 64);
    ASSERT_EQ(raw.width, 2);
    ASSERT_EQ(ratio.frames(), 64);
    std::vector<double> line(64);
    for (int t = 0; t < 64; ++t) {
        double sum = 0;
        for (int x = 3; x < 8; ++x)
            sum += SimulatedCamera::pixel(2, 0, 0, x, t);
        line[size_t(t)] = sum / 5.0;
    }
    const double f0 = (line[2] + line[3] + line[4] + line[5]) / 4.0;
    for (int t = 0; t < 64; ++t) {
        EXPECT_NEAR(raw.at(0, t), line[size_t(t)], 1e-3 * line[size_t(t)]) << t;
        EXPECT_EQ(raw.at(1, t), 0.0f) << t;
        EXPECT_NEAR(ratio.at(0, t), line[size_t(t)] / f0, 1e-5) << t;
        EXPECT_EQ(ratio.at(1, t), 0.0f) << t;   // its F0 is 0
    }
    // Without the line-scan F0 mode the lines are not measured; lines past the frame are not read.
    s.ratio.f0mode = 0;
    EXPECT_EQ(calcLineScanTimeCourses(&s, 0, 63), 256);
    s.ratio.f0mode = 2;
    EXPECT_EQ(calcLineScanTimeCourses(&s, 60, 1000000), 0);
    EXPECT_NEAR(s.series[0].arrays[0].at(0, 63), line[63], 1e-3 * line[63]);
    // The last ROI as the background ROI: its own ratio is 0, the others are taken less it.
    s.stored.frameLayoutFlags = uint16_t(s.stored.frameLayoutFlags | 0x2);
    const rectT<double> background(10, 0, 2, 10);
    ASSERT_EQ(roiSetAddRect(&s, &background, -1), 0);
    ASSERT_EQ(s.calcRoiTimeCourses(), 0);
    const TimeCourseSeries::Values& raw3 = s.series[0].arrays[0];
    const TimeCourseSeries::Values& ratio3 = s.series[4].arrays[0];
    ASSERT_EQ(raw3.width, 3);
    std::vector<double> bg(64);
    for (int t = 0; t < 64; ++t)
        bg[size_t(t)] = (SimulatedCamera::pixel(2, 0, 0, 10, t) + SimulatedCamera::pixel(2, 0, 0, 11, t)) / 2.0;
    const double f0bg = (bg[2] + bg[3] + bg[4] + bg[5]) / 4.0;
    for (int t = 0; t < 64; ++t) {
        EXPECT_NEAR(raw3.at(2, t), bg[size_t(t)], 1e-3 * bg[size_t(t)]) << t;
        EXPECT_EQ(ratio3.at(2, t), 0.0f) << t;
        EXPECT_NEAR(ratio3.at(0, t), (line[size_t(t)] - bg[size_t(t)]) / (f0 - f0bg), 1e-4) << t;
    }
    SeqImage::hooks() = saved;
}

// The dummy camera has no line scan: the run ends with 270, said once.
TEST_F(CameraRuns, LineScanWithoutSupportReports270)
{
    AlertRecorder alerts;
    setupSeq(1, 1, 5);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.setBackEnd(nullptr);
    s.lineScanMode = true;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(s.runStatus, kErrNotSupported);
    EXPECT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(p0->status, 0);
}

// On-line correlation of a sparse-pixel run: every frame reaches the correlator exactly once, so
// each pixel's curve equals the curve of all its samples in one batch; on-line steps never
// bleach-correct, even with the check box on.
TEST_F(CameraRuns, CorrelationWorkerCorrelatesEveryFrameOnce)
{
    using namespace qv::scanfcs;
    constexpr int P = 3, N = 60;
    const std::vector<int32_t> lags{1, 2, 3, 5};
    setupSeq(1, N, 3);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.setGeometry(P, 1, 2, 1, N, 1);
    s.stored.sparsePixN = P;
    s.setExposureCount(1);
    s.correlationOn = true;
    s.correlation->bleachBoxOn = true;
    s.correlation->corr.points.assign(P, LagPoint{});
    for (LagPoint& pt : s.correlation->corr.points) {
        pt.channelUnits.resize(1);
        pt.channelUnits[0].setup(0, lags);
        pt.channelUnits[0].lagChannels[0].sumA = 99;   // left over from an earlier run
    }
    int rebuilt = 0;
    s.correlationPlotsChanged = [&] { ++rebuilt; };
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(waitFor([&] { return s.displayedCount == s.frameCount; }));
    ASSERT_EQ(s.frameCount, N);
    EXPECT_GE(rebuilt, 1);
    const auto* data = reinterpret_cast<const uint16_t*>(s.planeBytesAt(0, 0, 0));
    for (int p = 0; p < P; ++p) {
        LagUnit direct;
        direct.setup(0, lags);
        correlateUnit<uint16_t>(direct, data + p, nullptr, N, P);
        const LagUnit& got = s.correlation->corr.points[size_t(p)].channelUnits[0];
        EXPECT_EQ(got.sampleCount, N) << p;
        for (size_t k = 0; k < lags.size(); ++k)
            EXPECT_NEAR(got.corrValues[k], direct.corrValues[k], 1e-12) << p << " lag " << lags[k];
    }
}

// A streaming camera's focus run grabs frames back to back at the pace of the exposure and shows
// each new one; Stop ends it without an error, and each shown frame is a whole exposure.
TEST_F(CameraRuns, StreamShowsFramesUntilStopped)
{
    cam.streams = true;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(32, 16, 2, 1, 1, 1), 0);
    full.focusDurMsec = 10;
    const double t0 = BioImageOnline::now();
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    EXPECT_EQ(p0->status & 0x000D, 0x000D);   // busy, focus, stream
    ASSERT_TRUE(waitFor([&] { return full.streamFramesShown >= 4; }));
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > 0; }));
    const double elapsedMs = (BioImageOnline::now() - t0) * 1000.0;
    EXPECT_EQ(full.lastResult, 0);
    EXPECT_EQ(p0->status, 0);
    EXPECT_FALSE(full.streamRunning);
    EXPECT_LE(double(cam.shots()), elapsedMs / 10.0 + 2.0);   // paced, not spinning
    const int64_t last = cam.shots() - 1;
    EXPECT_TRUE(planeIsShot(full.planeBytesAt(0, 0, 0), 2, 32, 16, last, 0));
    EXPECT_EQ(cam.aborts(), 0);
}

// A stream's new display ranges showed nowhere but in the panel: the image side panel showing
// the full image kept the range of the first frame.
TEST_F(CameraRuns, StreamFramesUpdateTheSidePanelShowingTheFullImage)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(32, 16, 2, 1, 1, 1), 0);
    UtilPanelRecorder side;
    streamThreeFramesShowingTheSidePanel(side);
    if (HasFatalFailure())
        return;
    EXPECT_GE(side.lutRedraws, 1);
    // The text is the range the panel edits as a shown frame left it (the pattern moves from
    // frame to frame): display limit, then colour-table limit.
    const DispLutRecord& r = full.currentRecord;
    const QStringList low = side.texts[13].split('/'), high = side.texts[12].split('/');
    ASSERT_EQ(low.size(), 2);
    ASSERT_EQ(high.size(), 2);
    EXPECT_LT(low[0].toDouble(), high[0].toDouble());
    EXPECT_EQ(low[1], QString::asprintf("%.0f", r.lutMin));
    EXPECT_EQ(high[1], QString::asprintf("%.0f", r.lutMax));
}

// In the ratio display a stream's frames name the ratio range with decimals, as the side panel
// names it for the first frame: shown as whole numbers, a range of ratios 0.5 .. 2 read 0 .. 2.
TEST_F(CameraRuns, RegressionStreamFramesInTheRatioDisplayNameTheRatioRangeWithDecimals)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(32, 16, 2, 2, 1, 1), 0);
    full.ratio.ratioMode = 4;   // F1 / F2
    full.displayMode = dispModes::kRatio;
    UtilPanelRecorder side;
    streamThreeFramesShowingTheSidePanel(side);
    if (HasFatalFailure())
        return;
    const DispLutRecord& r = full.currentRecord;
    ASSERT_EQ(full.display().curDispRecord, &full.display().dispLut[dispModes::kRatioRecord]);
    EXPECT_EQ(side.texts[13].toStdString(), QString::asprintf("%.2f/%.2f", r.dispMin, r.lutMin).toStdString());
    EXPECT_EQ(side.texts[12].toStdString(), QString::asprintf("%.2f/%.2f", r.dispMax, r.lutMax).toStdString());
}

// The side panel comes to the streamed image with its first frame and again at the stream's
// end (it used to follow only the start, so a panel moved elsewhere meanwhile stayed there).
TEST_F(CameraRuns, StreamBringsTheSidePanelToTheImageAtItsFirstFrameAndEnd)
{
    cam.streams = true;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.focusDurMsec = 5;
    std::vector<bool> follows;
    BioImage::UtilPanelHooks& h = BioImage::utilPanelHooks();
    const BioImage::UtilPanelHooks saved = h;
    h.follow = [&](BioImage* image, bool force) {
        if (image == static_cast<BioImage*>(&full))
            follows.push_back(force);
    };
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_EQ(follows.size(), 1u);   // the start
    ASSERT_TRUE(waitFor([&] { return full.streamFramesShown >= 3; }));
    EXPECT_EQ(follows.size(), 2u);   // the first frame, once
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > 0; }));
    h = saved;
    EXPECT_EQ(follows.size(), 3u);   // the end
    EXPECT_EQ(follows, std::vector<bool>(3, true));
}

// Regression: the side panel followed a focus run only at its start, so after the run it still
// showed the range of the frame before the focus. The end brings it to the image again, as the
// end of a take does.
TEST_F(CameraRuns, FocusEndBringsTheSidePanelToTheImage)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.focusDurMsec = 5;
    std::vector<bool> follows;
    BioImage::UtilPanelHooks& h = BioImage::utilPanelHooks();
    const BioImage::UtilPanelHooks saved = h;
    h.follow = [&](BioImage* image, bool force) {
        if (image == static_cast<BioImage*>(&full))
            follows.push_back(force);
    };
    const int ended = full.runsEnded;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_EQ(follows.size(), 1u);   // the start
    ASSERT_TRUE(waitFor([&] { return cam.readouts().size() >= 2; }));
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > ended; }));
    h = saved;
    EXPECT_EQ(follows, std::vector<bool>(2, true)) << "the start and the end";
}

// How a stream ends by itself: a failed grab with the grab's code (said once), a failed camera
// start before any grab, or a time window that is already over after its first pass.
TEST_F(CameraRuns, StreamEndsOnFailureOrWindow)
{
    cam.streams = true;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.focusDurMsec = 2;
    {
        AlertRecorder alerts;
        cam.faults = {{SimulatedCamera::Hook::Read, 3, 263}};
        ASSERT_EQ(full.startExposure(true, nullptr), 0);
        ASSERT_TRUE(waitFor([&] { return full.runsEnded > 0; }));
        EXPECT_EQ(full.lastResult, 263);
        EXPECT_EQ(alerts.texts.size(), 1);
        EXPECT_EQ(p0->status, 0);
    }
    {
        AlertRecorder alerts;
        SimulatedCamera failing;
        failing.streams = true;
        failing.faults = {{SimulatedCamera::Hook::Start, 0, 256}};
        full.setBackEnd(&failing);
        ASSERT_EQ(full.startExposure(true, nullptr), 0);
        ASSERT_TRUE(waitFor([&] { return full.runsEnded > 1; }));
        EXPECT_EQ(full.lastResult, 256);
        EXPECT_EQ(failing.shots(), 0);
        full.setBackEnd(&cam);
    }
    cam.faults.clear();
    const double window[2] = {BioImageOnline::now() - 1.0, 0.5};
    const int64_t before = cam.shots();
    EXPECT_EQ(full.streamRun(window), 0);
    EXPECT_LE(cam.shots() - before, 2);
}

} // namespace

// ---- the focus control's series before the panel's acquisitions ----

namespace {

class SeriesDrive : public FocusDrive {
public:
    float minValue() const override { return 0.0f; }
    float maxValue() const override { return 300.0f; }
};

// The program's focus drive, on line, for one test.
struct SeriesDriveInForce {
    SeriesDrive drive;
    SeriesDriveInForce()
    {
        FocusDrive::setShared(&drive);
        drive.connect();
    }
    ~SeriesDriveInForce() { FocusDrive::setShared(nullptr); }
    SeriesDriveInForce(const SeriesDriveInForce&) = delete;
    SeriesDriveInForce& operator=(const SeriesDriveInForce&) = delete;
};

// A one-frame 16-bit sequence and a focus control, its window open, planning 0 to 10 µm in
// steps of 2.5.
void planSeries(BioImageDialog& p)
{
    BioImageDialog::SeqImageT& s = p.seqImage;
    ASSERT_EQ(s.setGeometry(20, 8, 2, 1, 1, 1), 0);
    s.requestedFrameN = 1;
    s.setExposureCount(2);
    s.setFrameIntervalCount(1);
    FocusControl::Controls& c = p.focusControl.controls;
    c.start = 0.0;
    c.end = 10.0;
    c.step = 2.5;
    p.focusControl.windowOpen = true;
}

} // namespace

// Which image takes the series: the switch of its kind, an open window and a drive on line.
TEST_F(CameraRuns, FocusSeriesSequenceStartTakesTheSeriesOnlyWhenItsSwitchIsOn)
{
    struct Case {
        bool windowOpen, withSequence, withLive;
        int64_t slices;
        float interval;
    };
    const Case cases[] = {
        {true, true, false, 4, 2.5f},
        {true, false, true, 1, 0.0f},   // the live image's switch does not give the sequence a series
        {false, true, false, 1, 0.0f},  // the window closed: no series
    };
    SeriesDriveInForce drive;
    planSeries(*p0);
    for (const Case& c : cases) {
        p0->focusControl.windowOpen = c.windowOpen;
        p0->focusControl.controls.withSequence = c.withSequence;
        p0->focusControl.controls.withLiveImage = c.withLive;
        p0->seqImage.zCount = 7;
        ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
        EXPECT_EQ(p0->seqImage.zCount, c.slices) << c.windowOpen << c.withSequence;
        EXPECT_FLOAT_EQ(p0->seqImage.stored.zIntervalUm, c.interval);
        ASSERT_TRUE(waitFor([&] { return p0->status == 0; }));
    }
    // The series range and step went to the drive.
    EXPECT_DOUBLE_EQ(drive.drive.series.start, 0.0);
    EXPECT_DOUBLE_EQ(drive.drive.series.end, 10.0);
    EXPECT_DOUBLE_EQ(drive.drive.series.step, 2.5);
}

namespace {

// A series drive that keeps every move it is sent, in drive values.
class MovesKeepingSeriesDrive : public SeriesDrive {
public:
    int64_t setDeviceValue(float v, float) override
    {
        std::lock_guard<std::mutex> hold(movesLock);
        moves.push_back(v);
        return 0;
    }
    std::vector<float> takenMoves()
    {
        std::lock_guard<std::mutex> hold(movesLock);
        return moves;
    }
    std::mutex movesLock;
    std::vector<float> moves;
};

// The link start-up installs, for one test; the link before it comes back afterwards.
struct RigFocusLinkInstalled {
    FocusDriveLink* before = FocusDriveLink::shared();
    RigFocusLinkInstalled() { installRigFocusLink(); }
    ~RigFocusLinkInstalled() { FocusDriveLink::shared() = before; }
    RigFocusLinkInstalled(const RigFocusLinkInstalled&) = delete;
    RigFocusLinkInstalled& operator=(const RigFocusLinkInstalled&) = delete;
};

} // namespace

// A sequence whose focus series goes with it takes every slice at its own height on the rig's
// focus drive, as the program links that drive at start-up: 0 to 10 um in steps of 2.5 are the
// slices 0, 2.5, 5 and 7.5 um, and the run ends where the stack started. Drive values are heights
// times -1 for an inverted drive, plus its origin. Without the link every slice was exposed at the
// height the focus stood at.
TEST_F(CameraRuns, FocusSeriesSequenceStepsTheRigsFocusDriveThroughItsSlices)
{
    struct Case {
        bool inverted;
        float origin;
        std::vector<float> moves;   // the slices, then back to the start at height 1
    };
    const Case cases[] = {
        {false, 0.0f, {0.0f, 2.5f, 5.0f, 7.5f, 1.0f}},
        {true, 200.0f, {200.0f, 197.5f, 195.0f, 192.5f, 199.0f}},
    };
    RigFocusLinkInstalled link;
    for (const Case& c : cases) {
        MovesKeepingSeriesDrive drive;
        drive.inverted = c.inverted;
        drive.origin = c.origin;
        FocusDrive::setShared(&drive);
        drive.connect();
        ASSERT_EQ(drive.moveToFocus(1.0), 0);
        drive.moves.clear();
        planSeries(*p0);
        p0->focusControl.controls.withSequence = true;
        ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
        EXPECT_TRUE(waitFor([&] { return p0->status == 0; }));
        EXPECT_EQ(p0->seqImage.zCount, 4);
        EXPECT_EQ(drive.takenMoves(), c.moves) << "inverted " << c.inverted;
        FocusDrive::setShared(nullptr);
    }
}

// The link answers for the rig's drive of the moment: connected only while a drive is on line,
// its range the drive's series, its reading the drive's; with no drive it moves nothing.
TEST(RigFocusLink, FollowsTheRigsFocusDriveOfTheMoment)
{
    RigFocusLink& link = rigFocusLink();
    FocusDrive::setShared(nullptr);
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.moveTo(5.0), 256);
    EXPECT_TRUE(std::isnan(link.position()));
    {
        MovesKeepingSeriesDrive drive;
        FocusDrive::setShared(&drive);
        EXPECT_FALSE(link.isConnected());   // made, not yet on line
        EXPECT_EQ(link.moveTo(5.0), 256);
        drive.connect();
        EXPECT_TRUE(link.isConnected());
        EXPECT_FALSE(link.scansByHardware());
        drive.series.start = 3.0;
        drive.series.end = 9.0;
        drive.series.step = 1.5;
        double a = 0, b = 0, s = 0;
        link.scanRange(&a, &b, &s);
        EXPECT_EQ(std::vector<double>({a, b, s}), std::vector<double>({3.0, 9.0, 1.5}));
        EXPECT_EQ(link.moveTo(42.0), 0);
        EXPECT_EQ(drive.takenMoves(), std::vector<float>{42.0f});
        EXPECT_DOUBLE_EQ(link.position(), 42.0);
        EXPECT_EQ(link.moveTo(std::nan("")), 256);
        FocusDrive::setShared(nullptr);
    }
    EXPECT_FALSE(link.isConnected());
}

TEST_F(CameraRuns, FocusSeriesTakeGivesTheLiveImageItsSeries)
{
    SeriesDriveInForce drive;
    planSeries(*p0);
    p0->focusControl.controls.withLiveImage = true;
    p0->focusControl.controls.start = 500.0;  // held to the drive's range: 10 .. 300
    p0->focusControl.controls.end = 10.0;
    p0->focusControl.controls.step = 29.0;
    ASSERT_EQ(p0->fullImage.startExposure(false, nullptr), 0);
    EXPECT_EQ(p0->fullImage.zCount, 10);
    EXPECT_FLOAT_EQ(p0->fullImage.stored.zIntervalUm, 29.0f);
    EXPECT_DOUBLE_EQ(drive.drive.series.start, 300.0);
    // The take ends before the drive goes.
    EXPECT_TRUE(waitFor([&] { return p0->status == 0; }));
}

// Without the focus control's drive the sequence keeps the z slices its settings gave it.
TEST_F(CameraRuns, FocusSeriesWithoutADriveTheSequenceKeepsItsSlices)
{
    planSeries(*p0);
    p0->focusControl.controls.withSequence = true;
    p0->seqImage.zCount = 3;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    EXPECT_EQ(p0->seqImage.zCount, 3);
}

// The panel's answers to its focus control: its status word swallows actions while 0x100 is
// set, and button 50 toggles the panel's power-adjustment switch.
TEST_F(CameraRuns, FocusSeriesControlActsOnItsPanel)
{
    SeriesDriveInForce drive;
    planSeries(*p0);
    p0->focusControlExposeAdjustSw = false;
    EXPECT_TRUE(p0->focusControl.action(50));
    EXPECT_TRUE(p0->focusControlExposeAdjustSw);
    p0->status = 0x100;
    EXPECT_TRUE(p0->focusControl.action(50));
    EXPECT_TRUE(p0->focusControlExposeAdjustSw);
    p0->status = 0;
}

// A height typed while the drive is off line sets the drive's value and tells the live image's
// window that the focus moved (31066).
TEST_F(CameraRuns, FocusSeriesFocusMoveIsToldToTheLiveImagesWindow)
{
    SeriesDriveInForce drive;
    planSeries(*p0);
    drive.drive.savePositionNames();   // off line
    BioImageDialog::FullImageT::CommandHost& host = BioImageDialog::FullImageT::commandHost();
    const auto saved = host.fullWindowCommand;
    std::vector<int64_t> codes;
    host.fullWindowCommand = [&](BioImageDialog& panel, messageT& m) -> int64_t {
        EXPECT_EQ(&panel, p0.get());
        codes.push_back(m.code);
        return 0;
    };
    p0->focusControl.controls.current = 12.5;
    EXPECT_TRUE(p0->focusControl.action(3));
    host.fullWindowCommand = saved;
    EXPECT_EQ(codes, std::vector<int64_t>{31066});
    EXPECT_FLOAT_EQ(drive.drive.value(), 12.5f);
}

// ---- the panel's autofocus ----

namespace {

// A focus drive on line that keeps every move it is sent.
class AutofocusDrive : public FocusDrive {
public:
    AutofocusDrive() { connect(); }
    float minValue() const override { return -1000.0f; }
    float maxValue() const override { return 1000.0f; }
    int64_t setDeviceValue(float v, float) override
    {
        moves.push_back(v);
        return 0;
    }
    std::vector<float> moves;
};

// The program's focus drive for one test, or none; the image-based search by variance.
struct AutofocusRig {
    AutofocusDrive drive;
    explicit AutofocusRig(bool withDrive)
    {
        Pref(QStringLiteral("Autofocus_method")).setValue(2);
        FocusDrive::setShared(withDrive ? &drive : nullptr);
    }
    ~AutofocusRig() { FocusDrive::setShared(nullptr); }
    AutofocusRig(const AutofocusRig&) = delete;
    AutofocusRig& operator=(const AutofocusRig&) = delete;
};

// Search settings that finish in two rounds of six frames: 10 µm, then 2.5 µm, ending at 0.625.
void quickSearch(BioImageDialog& p)
{
    p.autofocus.afSearchMaxUm = 10.0;
    p.autofocus.afSearchMinUm = 1.0;
    p.fullImage.focusDurMsec = 20;
}

} // namespace

// A take runs the search first only when the panel's autofocus is on and a focus drive exists;
// the frame taken afterwards is the take's own exposure, the last shot of the camera.
TEST_F(CameraRuns, AutofocusBeforeATakeRunsOnlyWhenOnAndWithADrive)
{
    struct Case {
        bool enabled, withDrive;
        int runs;
    };
    const Case cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " drive " << c.withDrive);
        AutofocusRig rig(c.withDrive);
        BioImageDialog::FullImageT& full = p0->fullImage;
        ASSERT_EQ(full.setGeometry(32, 16, 2, 1, 1, 1), 0);
        full.snapDurMsec = 30;
        quickSearch(*p0);
        p0->autofocus.enabled = c.enabled;
        const int runsBefore = p0->autofocusRunsStarted;
        const int64_t shotsBefore = cam.shots();
        bool completed = false;
        ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
        ASSERT_TRUE(waitFor([&] { return completed; }));
        EXPECT_EQ(full.lastResult, 0);
        EXPECT_EQ(p0->autofocusRunsStarted - runsBefore, c.runs);
        if (c.runs) {
            // Twelve search frames, the frame at the focus found, then the take.
            EXPECT_EQ(cam.shots() - shotsBefore, 14);
            EXPECT_EQ(cam.exposureTimes().back(), 30.0);
            ASSERT_FALSE(rig.drive.moves.empty());
            // The first run measures the offset and goes back to the user's plane.
            EXPECT_FLOAT_EQ(rig.drive.moves.back(), 0.0f);
            // The first round scans the panel's search half-width around the focus.
            ASSERT_GE(rig.drive.moves.size(), 6u);
            const float firstRound[6] = {-10, -6, -2, 2, 6, 10};
            for (size_t i = 0; i < 6; ++i)
                EXPECT_FLOAT_EQ(rig.drive.moves[i], firstRound[i]) << i;
        } else {
            EXPECT_EQ(cam.shots() - shotsBefore, 1);
            EXPECT_TRUE(rig.drive.moves.empty());
        }
        EXPECT_TRUE(planeIsShot(full.planeBytesAt(0, 0, 0), 2, 32, 16, cam.shots() - 1, 0));
    }
}

// Option-click on focus runs one autofocus and no focus run; without a drive it does nothing.
TEST_F(CameraRuns, AutofocusOptionClickOnFocusRunsTheSearchInsteadOfAFocusRun)
{
    bool option = true;
    BioImageDialog::optionKeyHeld() = [&] { return option; };
    for (bool withDrive : {true, false}) {
        SCOPED_TRACE(withDrive);
        AutofocusRig rig(withDrive);
        ASSERT_EQ(p0->fullImage.setGeometry(32, 16, 2, 1, 1, 1), 0);
        quickSearch(*p0);
        const int runsBefore = p0->autofocusRunsStarted;
        const int64_t shotsBefore = cam.shots();
        EXPECT_TRUE(p0->action(34));
        EXPECT_EQ(p0->status, 0);   // no focus run started
        EXPECT_EQ(p0->autofocusRunsStarted - runsBefore, withDrive ? 1 : 0);
        EXPECT_EQ(cam.shots() - shotsBefore, withDrive ? 13 : 0);
        EXPECT_EQ(rig.drive.moves.empty(), !withDrive);
    }
    BioImageDialog::optionKeyHeld() = nullptr;
}

// Regression: with the live image's window closed, an image-based autofocus showed none of its
// frames: only a focus run opened the window. The search opens it now.
TEST_F(CameraRuns, AutofocusSearchOpensTheFullFramesWindow)
{
    LiveFrameWindow* window = installLiveFrameWindow(*p0);
    ASSERT_NE(window, nullptr);
    bool option = true;
    BioImageDialog::optionKeyHeld() = [&] { return option; };
    AutofocusRig rig(true);
    ASSERT_EQ(p0->fullImage.setGeometry(32, 16, 2, 1, 1, 1), 0);
    quickSearch(*p0);
    const int64_t shotsBefore = cam.shots();
    EXPECT_TRUE(p0->action(34));
    EXPECT_EQ(cam.shots() - shotsBefore, 13);
    EXPECT_TRUE(waitFor([&] { return window->fullShown.load() >= 1; }));
    EXPECT_EQ(window->broughtForward.load(), 0);
    BioImageDialog::optionKeyHeld() = nullptr;
}

// During a sequence the autofocus runs before a frame once its interval has passed since the
// last one, with the panel's switch on and a drive present; the run's frames are still the
// camera's pattern.
TEST_F(CameraRuns, AutofocusBetweenFramesFollowsItsSwitchIntervalAndDrive)
{
    struct Case {
        bool inRun, withDrive;
        int32_t intervalSec;
        int runs;
    };
    const Case cases[] = {
        {true, true, 0, 3},      // due before every frame
        {true, true, 3600, 0},   // not due within the run
        {true, false, 0, 0},     // no drive
        {false, true, 0, 0},     // switch off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inRun << " " << c.withDrive << " " << c.intervalSec);
        AutofocusRig rig(c.withDrive);
        ASSERT_EQ(p0->fullImage.setGeometry(16, 8, 2, 1, 1, 1), 0);
        quickSearch(*p0);
        setupSeq(1, 3, 5);
        p0->seqAutofocusInRun = c.inRun;
        p0->seqImage.autofocusIntervalSec = c.intervalSec;
        p0->seqImage.lastAutofocusTime = BioImageOnline::now();
        const int runsBefore = p0->autofocusRunsStarted;
        ASSERT_TRUE(runToEnd(60));
        EXPECT_EQ(p0->seqImage.runStatus, 0);
        EXPECT_EQ(p0->seqImage.frameCount, 3);
        EXPECT_EQ(p0->autofocusRunsStarted - runsBefore, c.runs);
        EXPECT_EQ(rig.drive.moves.empty(), c.runs == 0);
    }
}

// A stop while the autofocus of a sequence searched was taken by the search and the run went on.
TEST_F(CameraRuns, AutofocusStoppedInsideASequenceEndsTheRun)
{
    AutofocusRig rig(true);
    ASSERT_EQ(p0->fullImage.setGeometry(16, 8, 2, 1, 1, 1), 0);
    quickSearch(*p0);
    setupSeq(1, 50, 5);
    p0->seqAutofocusInRun = true;
    p0->seqImage.autofocusIntervalSec = 0;
    p0->seqImage.lastAutofocusTime = BioImageOnline::now() - 1.0;
    const int before = p0->seqImage.runsEnded;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitFor([&] { return rig.drive.moves.size() >= 2; }));
    p0->seqStop();
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.runsEnded > before; }, 60));
    EXPECT_LT(p0->seqImage.frameCount, 50);
    EXPECT_FALSE(BioImageDialog::seqStopRequested);
}

namespace {

// Regression: a run started as soon as the last one ended (as Start pressed at once, or the next
// segment of a fast series) kept the last run's display and ROI workers going, which then never
// ended; after a few runs they held every thread of the global queue and the next run's
// acquisition block never began.
TEST_F(CameraRuns, RunsBackToBackEachEndTheirOwnWorkers)
{
    setupSeq(1, 2, 5);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(runToEnd(10)) << "run " << i << " status " << p0->status;
        ASSERT_EQ(p0->seqImage.runStatus, 0) << i;
        // The frames are kept by the next start: nothing asks.
        p0->seqImage.hasUnsavedRun = false;
    }
}

} // namespace

namespace {

// A camera that notes where the filter drive stands at each exposure it starts.
class FilterWatchingCamera : public SimulatedCamera {
public:
    statusT startExposure(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        {
            std::lock_guard<std::mutex> lock(m);
            FilterDrive* d = FilterDrive::shared();
            positions.push_back(d ? d->position() : -1);
        }
        return SimulatedCamera::startExposure(image, frame, channel);
    }
    std::vector<int32_t> seen()
    {
        std::lock_guard<std::mutex> lock(m);
        return positions;
    }

private:
    std::mutex m;
    std::vector<int32_t> positions;
};

// Regression: a whole run (frames back to back) never set the filter drive to F1, so with the
// drive in use every frame was exposed at the dark position the drive stands at between runs.
TEST_F(CameraRuns, WholeRunIsExposedThroughF1AndEndsAtDark)
{
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    drive.useFilter = true;
    ASSERT_EQ(drive.moveTo(0, true, 0, 0.0f), 0);
    FilterWatchingCamera watch;
    p0->seqImage.setBackEnd(&watch);
    setupSeq(1, 6, 2, 6);
    p0->seqImage.fastContinuous = true;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(p0->seqImage.runStatus, 0);
    EXPECT_EQ(p0->seqImage.frameCount, 6);
    EXPECT_EQ(watch.seen(), std::vector<int32_t>(6, 1));
    EXPECT_EQ(drive.position(), 0);
    drive.savePositionNames();
}

// Regression: a frame-by-frame run leaves the drive at F1 after each frame (nothing dark between
// frames), and its end never brought it back to dark: the specimen stayed lit after the run.
TEST_F(CameraRuns, FrameByFrameRunEndsWithTheFilterAtDark)
{
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    drive.useFilter = true;
    FilterWatchingCamera watch;
    p0->seqImage.setBackEnd(&watch);
    setupSeq(1, 3, 5);
    ASSERT_FALSE(p0->seqImage.darkBetween);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(p0->seqImage.runStatus, 0);
    EXPECT_EQ(watch.seen(), std::vector<int32_t>(3, 1));
    EXPECT_EQ(drive.position(), 0);
    drive.savePositionNames();
}

// A camera for the full frame that notes, at each exposure it starts, where the filter drive
// stands and what the panel's status word says.
class FullFrameFilterCamera : public SimulatedCamera {
public:
    explicit FullFrameFilterCamera(const BioImageDialog& p) : panel(p) {}
    statusT startExposure(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        {
            std::lock_guard<std::mutex> lock(m);
            FilterDrive* d = FilterDrive::shared();
            positions.push_back(d ? d->position() : -1);
            words.push_back(uint16_t(panel.status & 0x001F));
        }
        return SimulatedCamera::startExposure(image, frame, channel);
    }
    std::vector<int32_t> seenPositions()
    {
        std::lock_guard<std::mutex> lock(m);
        return positions;
    }
    std::vector<uint16_t> seenWords()
    {
        std::lock_guard<std::mutex> lock(m);
        return words;
    }

private:
    const BioImageDialog& panel;
    std::mutex m;
    std::vector<int32_t> positions;
    std::vector<uint16_t> words;
};

// Regression: the full frames taken between a run's frames were exposed through whatever filter
// the run's frame had left in the light path (dark with dark frames between, else F1), not through
// the full frame's own, and the panel called them a take as well as a focus run (its take button
// read "stop").
TEST_F(CameraRuns, FullFramesBetweenFramesUseTheFullFramesFilterAndCountAsFocus)
{
    struct Case {
        bool darkBetween;
        int32_t fullKind;   // the full frame's focus filter
        int32_t position;   // where the drive stands for its frames
    };
    const Case cases[] = {
        {true, 1, 1},    // the run's frames end at dark
        {false, 2, 2},   // the run's frames end at F1
    };
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    drive.useFilter = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.darkBetween << " " << c.fullKind);
        FullFrameFilterCamera watch(*p0);
        p0->fullImage.setBackEnd(&watch);
        ASSERT_EQ(p0->fullImage.setGeometry(8, 4, 2, 1, 1, 1), 0);
        p0->fullImage.setupFocusPlanes(c.fullKind);
        ASSERT_EQ(p0->fullImage.clearData(), 0);
        ASSERT_EQ(p0->fullImage.planeKindAt(0), c.position);
        setupSeq(1, 3, 300);
        p0->seqImage.darkBetween = c.darkBetween;
        p0->seqImage.isFocusInDiscont = true;
        ASSERT_TRUE(runToEnd(60));
        EXPECT_EQ(p0->seqImage.runStatus, 0);
        EXPECT_EQ(p0->seqImage.frameCount, 3);
        const std::vector<int32_t> positions = watch.seenPositions();
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions, std::vector<int32_t>(positions.size(), c.position));
        const std::vector<uint16_t> words = watch.seenWords();
        EXPECT_EQ(words, std::vector<uint16_t>(words.size(), uint16_t(0x0005)));
        EXPECT_EQ(drive.position(), 0);
        EXPECT_EQ(p0->status, 0);
        p0->seqImage.hasUnsavedRun = false;
        p0->fullImage.setBackEnd(&cam);
    }
    drive.savePositionNames();
}

// Regression: a whole run's time stamps reached the image only after its last frame, while each
// frame went to the backup file (which takes the stamp when the frame is handed over) during the
// run: the backup of a whole run had the time 0 for every frame.
TEST_F(CameraRuns, WholeRunBackupKeepsTheFramesTimes)
{
    setupSeq(1, 6, 2, 6);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.fastContinuous = true;
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(s.runStatus, 0);
    const std::vector<uint32_t> times(s.timeStamps.begin(), s.timeStamps.begin() + 6);
    // Frames of 2 ms exposures back to back: each later than the one before.
    for (int f = 1; f < 6; ++f)
        EXPECT_GT(times[size_t(f)], times[size_t(f - 1)]) << ::testing::PrintToString(times);
    SeqImageOffline backup;
    PacketLocation loc(QUrl::fromLocalFile(s.backupPath()), 0);
    ASSERT_EQ(openImageDataFile(&backup, &loc, false), 0);
    ASSERT_EQ(backup.frameCount, 6);
    EXPECT_EQ(backup.timeStamps, times);
    for (int f = 0; f < 6; ++f)
        EXPECT_TRUE(planeIsShot(static_cast<uint8_t*>(backup.rawDataPtr(f, 0, 0)), 6, 20, 8, f, 0));
}

} // namespace

namespace {

// A camera that notes, in order, which image starts an exposure and which reads one out.
class OrderWatchingCamera : public SimulatedCamera {
public:
    statusT startExposure(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        note(&image);
        return SimulatedCamera::startExposure(image, frame, channel);
    }
    statusT readChannel(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        note(&image);
        return SimulatedCamera::readChannel(image, frame, channel);
    }
    std::vector<const BioImageOnline*> seen()
    {
        std::lock_guard<std::mutex> lock(m);
        return events;
    }

private:
    void note(const BioImageOnline* image)
    {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(image);
    }
    std::mutex m;
    std::vector<const BioImageOnline*> events;
};

// Regression: a take made while a run was paused (the take control is offered then) shared the
// camera with the run's frames once the run was resumed: the next frame's exposure began while
// the take's was still going.
TEST_F(CameraRuns, ResumedRunWaitsForATakeMadeWhilePaused)
{
    OrderWatchingCamera watch;
    p0->seqImage.setBackEnd(&watch);
    BioImageDialog::FullImageT& full = p0->fullImage;
    full.setBackEnd(&watch);
    setupSeq(1, 1000, 20);
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.snapDurMsec = 300;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= 2; }));
    p0->seqPause(true);
    ASSERT_TRUE(waitFor([&] { return (p0->status & 0x1000) != 0; }));
    const int64_t held = p0->seqImage.frameCount;
    ASSERT_EQ(full.startExposure(false, nullptr), 0);
    p0->seqPause(false);
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > 0; }));
    // The run goes on after the take.
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.frameCount >= held + 2; }));
    p0->seqStop();
    ASSERT_TRUE(waitFor([&] { return p0->seqImage.runsEnded > 0; }, 5));
    EXPECT_EQ(p0->seqImage.runStatus, 0);
    // The take's exposure and its readout follow each other with nothing of the run between.
    const std::vector<const BioImageOnline*> events = watch.seen();
    const auto first = std::find(events.begin(), events.end(), &full);
    ASSERT_NE(first, events.end());
    ASSERT_NE(first + 1, events.end());
    EXPECT_EQ(first[1], &full);
    EXPECT_EQ(std::count(events.begin(), events.end(), &full), 2);
}

} // namespace
