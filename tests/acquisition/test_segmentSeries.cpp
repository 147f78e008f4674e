// The panel's idle step through the simulated camera: the segment series (its timing, countdown,
// train limit, stop request, linked full frames and saves), auto-run exposures, the exposure
// broadcasts of the run controls, the camera images' side-panel controls and the sequence's
// settings that a settings load resets.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageDialogParam.h"
#include "sequence/measure/CalcMeanRec.h"
#include "devices/DeviceElement.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "acquisition/SimulatedCamera.h"
#include "image/core/UtilPanelControls.h"
#include "tests/support/alertRecorder.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/wincNS.h"
#include "platform/dispatch/qvWindowPost.h"

namespace {

// Command records posted to every window, with the time they were posted.
// With each, the start time of panel 0's current segment.
struct SegPosted {
    int64_t code;
    int64_t value1;
    double segmentStart;
};
std::mutex gSegPostLock;
std::vector<SegPosted> gSegPosts;
BioImageDialog* gSegPanel = nullptr;
void segRecordPost(int64_t code, int64_t value1, int64_t)
{
    std::lock_guard<std::mutex> g(gSegPostLock);
    gSegPosts.push_back({code, value1, gSegPanel ? gSegPanel->seqImage.segmentStartTime : 0.0});
}

// The window side of a panel as the idle step sees it.
class SegFakeWindow : public BioImageDialog::Window {
public:
    bool isOpen() const override { return true; }
    bool isVisible() const override { return true; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = 0, *w = *h = 100; }
    void bringToFront(BioImageDialog::Part) override {}
    void refresh() override { ++refreshes; }
    void setIdleInterval(double ms) override { idleIntervals.push_back(ms); }
    void setControlText(int tag, const QString& text) override
    {
        // Only changes: the auto-run readout is written on every tick.
        auto& list = texts[tag];
        if (list.empty() || list.back() != text)
            list.push_back(text);
    }
    void setControlEnabled(int tag, bool on) override { enabled[tag] = on; }
    void enableRunControls(bool busy) override { runControls.push_back(busy); }
    void enableOtherPanelRunControls(bool busy) override { otherRunControls.push_back(busy); }

    int refreshes = 0;
    std::vector<double> idleIntervals;
    std::map<int, std::vector<QString>> texts;
    std::map<int, bool> enabled;
    std::vector<bool> runControls;
    std::vector<bool> otherRunControls;
};

class SegmentSeries : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        {
            std::lock_guard<std::mutex> g(gSegPostLock);
            gSegPosts.clear();
        }
        qvSetWindowPoster(&segRecordPost);
        BioImageDialog::windowFactory() = [this](BioImageDialog& d) -> std::unique_ptr<BioImageDialog::Window> {
            auto w = std::make_unique<SegFakeWindow>();
            (d.panelIndex() == 0 ? win0 : win1) = w.get();
            return w;
        };
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        gSegPanel = p0.get();
        ASSERT_TRUE(p0->ensureWindow());
        ASSERT_TRUE(p1->ensureWindow());
        p0->fullImage.setBackEnd(&cam);
        p0->seqImage.setBackEnd(&cam);
        p0->seqImage.backupFolder = dir.path();
        p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("run.dts"));
        BioImage::UtilPanelHooks& h = BioImage::utilPanelHooks();
        h.follow = [this](BioImage* image, bool force) { follows.emplace_back(image, force); };
        BioImageDialog::segmentPhase = 0;
        BioImageDialog::lastCountdownShown = -1;
        // Three 16-bit frames 20 x 8, 5 ms apart.
        BioImageDialog::SeqImageT& s = p0->seqImage;
        ASSERT_EQ(s.setGeometry(20, 8, 2, 1, 3, 1), 0);
        s.requestedFrameN = 3;
        s.setExposureCount(2);
        s.setFrameIntervalCount(5);
    }
    void TearDown() override
    {
        p0->seqImage.isSegmentsAutoRun = false;
        qvRunMainQueueUntil([&] { return p0->status == 0 && p1->status == 0; },
                            dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC));
        BioImageDialog::seqStopRequested = false;
        qvSetWindowPoster(nullptr);
        gSegPanel = nullptr;
        p1.reset();
        p0.reset();
        BioImage::utilPanelHooks() = {};
        BioImageDialog::windowFactory() = nullptr;
        BioImageDialog::confirmAutoSaveDialog() = nullptr;
        PrefRecordRegistry::shared().reset();
    }

    // Runs the idle step every 5 ms, the main queue between, until `done` or `seconds` pass.
    bool tickUntil(const std::function<bool()>& done, double seconds = 20)
    {
        const double end = BioImageOnline::now() + seconds;
        while (!done()) {
            if (BioImageOnline::now() > end)
                return false;
            p0->idle();
            qvRunMainQueueUntil([] { return false; }, dispatch_time(DISPATCH_TIME_NOW, int64_t(5) * NSEC_PER_MSEC));
        }
        return true;
    }
    std::vector<SegPosted> posts()
    {
        std::lock_guard<std::mutex> g(gSegPostLock);
        return gSegPosts;
    }

    QTemporaryDir dir;
    SimulatedCamera cam;
    std::unique_ptr<BioImageDialog> p0, p1;
    SegFakeWindow* win0 = nullptr;
    SegFakeWindow* win1 = nullptr;
    std::vector<std::pair<BioImage*, bool>> follows;
};

// A train of two segments 2.6 s apart: each segment is a sequence run saved into the sequence's
// file; each wait shows the whole seconds left (2, 1, then 0) in control 132; the third
// start ends the series. The exposure broadcasts alternate start and end, and the panel is left
// with "ended" (a rig window greyed by 31068 gets its controls back).
TEST_F(SegmentSeries, TrainOfSegmentsRunsOnTimeSavesEachAndEnds)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.isSegmentsTrain = true;
    s.segmentsTrainN = 2;
    // The panel is the user's again only in a wait that begins 300 ms or more before the next
    // segment: an interval well above what a short run takes on a loaded machine (with the
    // sanitizers, beside other tests) keeps each wait in the series.
    s.segmentsIntervalMsec = 2600;
    BioImageDialog::confirmAutoSaveDialog() = [](BioImageDialog&) { return 3; };
    p0->segmentSeriesControl();
    ASSERT_TRUE(s.isSegmentsAutoRun);
    EXPECT_EQ(win0->idleIntervals, std::vector<double>{10.0});
    EXPECT_TRUE(s.seriesRestart);

    ASSERT_TRUE(tickUntil([&] { return !s.isSegmentsAutoRun && p0->status == 0; }));
    EXPECT_EQ(s.runsEnded, 2);
    EXPECT_EQ(s.segmentCount, 3);
    // Each of the two waits counts its whole seconds down to 0; a wait that began late on a busy
    // machine may already be below two seconds, or one, at its first tick.
    QString shown;
    for (const QString& t : win0->texts[132])
        shown += t;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^((2?1)?0){2}$")).match(shown).hasMatch()) << shown.toStdString();

    const std::vector<SegPosted> sent = posts();
    std::vector<int64_t> codes;
    std::vector<double> starts;
    for (const SegPosted& p : sent) {
        if (p.code != 31068 && p.code != 31069)
            continue;   // the image's own notices
        codes.push_back(p.code);
        EXPECT_EQ(p.value1, int64_t(reinterpret_cast<intptr_t>(p0.get())));
        if (p.code == 31068)
            starts.push_back(p.segmentStart);
    }
    EXPECT_EQ(codes, (std::vector<int64_t>{31068, 31069, 31068, 31069}));
    ASSERT_EQ(starts.size(), 2u);
    // Segments start on the interval, never early.
    EXPECT_GE((starts[1] - starts[0]) * 1000.0, 2600.0);
    EXPECT_LT((starts[1] - starts[0]) * 1000.0, 3000.0);

    // Both segments are records of the sequence's file, no third.
    SeqImageOffline back(1);
    PacketLocation loc(p0->seqImageURL, 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    EXPECT_EQ(back.packetCount(), 2);
    EXPECT_EQ(back.frameCount, 3);
    ASSERT_EQ(back.stepPacket(true, false), 0);
    EXPECT_EQ(back.frameCount, 3);
}

// A segment whose automatic save fails says so even when the next segment is due at once: the
// next segment takes its frames' place, and they were gone without a word.
TEST_F(SegmentSeries, FailedSaveOfASegmentIsSaidWhenTheNextIsDue)
{
    AlertRecorder alerts;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    // A file in a folder that does not exist cannot be written.
    p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("missing/run.dts"));
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.isSegmentsTrain = true;
    s.segmentsTrainN = 1;
    s.segmentsIntervalMsec = 0;
    BioImageDialog::confirmAutoSaveDialog() = [](BioImageDialog&) { return 3; };
    p0->segmentSeriesControl();
    ASSERT_TRUE(s.isSegmentsAutoRun);
    ASSERT_TRUE(tickUntil([&] { return !s.isSegmentsAutoRun && p0->status == 0; }));
    EXPECT_EQ(s.runsEnded, 1);
    EXPECT_NE(s.runStatus, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing/run.dts")));
    ASSERT_EQ(alerts.texts.size(), 1) << alerts.texts.join(" | ").toStdString();
    EXPECT_FALSE(alerts.texts[0].isEmpty());
}

// A stop request while the series waits ends it: no further run, the controls refreshed and the
// side panel refreshed for the sequence image.
TEST_F(SegmentSeries, StopRequestBetweenSegmentsEndsTheSeries)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.segmentsIntervalMsec = 5000;
    p0->segmentSeriesControl();
    ASSERT_TRUE(tickUntil([&] { return s.runsEnded == 1 && p0->status == 0; }));
    follows.clear();
    const int refreshes = win0->refreshes;
    BioImageDialog::seqStopRequested = true;
    p0->idle();
    EXPECT_FALSE(s.isSegmentsAutoRun);
    EXPECT_FALSE(BioImageDialog::seqStopRequested);
    EXPECT_GT(win0->refreshes, refreshes);
    ASSERT_FALSE(follows.empty());
    EXPECT_EQ(follows.back().first, static_cast<BioImage*>(&s));
    EXPECT_TRUE(follows.back().second);
    EXPECT_EQ(BioImageDialog::segmentPhase, 0);
    // Nothing starts any more.
    s.segmentStartTime -= 10.0;
    p0->idle();
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(s.segmentCount, 1);
}

// A segment that falls due while the other panel holds its camera waits for it.
TEST_F(SegmentSeries, DueSegmentWaitsForTheOtherPanel)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.segmentsIntervalMsec = 200;
    p0->segmentSeriesControl();
    p1->status = BioImageDialog::kBusy;
    for (int i = 0; i < 5; ++i)
        p0->idle();
    EXPECT_EQ(s.segmentCount, 0);
    EXPECT_EQ(p0->status, 0);
    p1->status = 0;
    p0->idle();
    EXPECT_EQ(s.segmentCount, 1);
    EXPECT_NE(p0->status, 0);
}

// Segments saved with the sequence but without auto-save ask first: Cancel leaves the series
// off; "auto save" switches auto-save on and the series runs.
TEST_F(SegmentSeries, SeriesWithoutAutoSaveAsksFirst)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.isSegmentsSeq = true;
    int asked = 0;
    int answer = 3;
    BioImageDialog::confirmAutoSaveDialog() = [&](BioImageDialog&) { ++asked; return answer; };
    p0->segmentSeriesControl();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(s.isSegmentsAutoRun);
    EXPECT_FALSE(s.isSegmentsAutoSave);
    answer = 2;
    p0->segmentSeriesControl();
    EXPECT_TRUE(s.isSegmentsAutoRun);
    EXPECT_TRUE(s.isSegmentsAutoSave);
    // Off again: the idle timer goes back to 50 ms.
    p0->segmentSeriesControl();
    EXPECT_FALSE(s.isSegmentsAutoRun);
    EXPECT_EQ(win0->idleIntervals.back(), 50.0);
}

// A linked segment takes a full frame first; its next tick saves that frame beside the
// sequence's file ("dtf") and starts the segment's sequence.
TEST_F(SegmentSeries, LinkedFullFrameIsSavedBesideTheSequenceThenTheSequenceRuns)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.snapDurMsec = 5;
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.segmentsIntervalMsec = 5000;
    p0->isFullLinkWithSeq = true;
    p0->isFullAutoSaveWhenLinked = true;
    std::memset(full.dataID, 0, sizeof full.dataID);
    std::memcpy(full.dataID, "own0001", 7);
    p0->segmentSeriesControl();
    p0->idle();
    EXPECT_EQ(BioImageDialog::segmentPhase, 1);
    EXPECT_EQ(s.segmentCount, 0);
    ASSERT_TRUE(tickUntil([&] { return s.runsEnded == 1 && p0->status == 0; }));
    EXPECT_EQ(full.runsEnded, 1);
    SeqImageOffline frame;
    PacketLocation loc(QUrl::fromLocalFile(dir.filePath("run.dtf")), 0);
    ASSERT_EQ(openImageDataFile(&frame, &loc, false), 0);
    EXPECT_EQ(frame.pixelsPerFrame(), 16 * 8);
    EXPECT_NE(frame.dataIDString(), "own0001");
    EXPECT_STREQ(full.dataID, "own0001");   // the full image keeps its own data ID
    EXPECT_EQ(s.segmentCount, 1);
}

// Auto-run with a train of three takes exactly three exposures, counted after each good take.
TEST_F(SegmentSeries, AutoRunTrainTakesItsExposuresAndStops)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.snapDurMsec = 2;
    BioImageDialog::AutoRunT& a = p0->autoRun;
    a.on = true;
    a.isFreerun = false;
    a.trainN = 3;
    a.intervalSec = 60;
    for (int i = 0; i < 6; ++i) {
        p0->idle();
        ASSERT_TRUE(tickUntil([&] { return !a.pending; }, 10));
        a.startTime -= 100.0;   // the interval has passed
    }
    EXPECT_EQ(full.runsEnded, 3);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(p0->status, 0);
    // Waiting for the next exposure, the readout shows the whole seconds left.
    a.on = true;
    a.count = 0;
    a.startTime = BioImageOnline::now();
    a.interval = 30.5;
    p0->idle();
    ASSERT_FALSE(win0->texts[4010].empty());
    EXPECT_EQ(win0->texts[4010].back(), "30");
    EXPECT_TRUE(win0->enabled[4011]);
}

// The run controls: busy tells both panels and every window (31068), idle says the exposure
// ended (31069) and switches the alternative interval off.
TEST_F(SegmentSeries, EnableControlsBroadcastsStartAndEnd)
{
    p0->seqImage.useAltInterval = true;
    p0->enableControls(true);
    EXPECT_TRUE(p0->seqImage.useAltInterval);
    p0->enableControls(false);
    EXPECT_FALSE(p0->seqImage.useAltInterval);
    std::vector<SegPosted> sent;
    for (const SegPosted& p : posts())
        if (p.code == 31068 || p.code == 31069)
            sent.push_back(p);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 31068);
    EXPECT_EQ(sent[1].code, 31069);
    EXPECT_EQ(win0->runControls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(win0->otherRunControls.empty());
    // The other panel is told as the other panel: it has no run of its own to stop.
    EXPECT_TRUE(win1->runControls.empty());
    EXPECT_EQ(win1->otherRunControls, (std::vector<bool>{true, false}));
}

// The side panel as the camera images fill it.
class SegShownControls : public UtilPanelControls {
public:
    std::map<int64_t, bool> shown;
    void setControlText(int64_t, const QString&) override {}
    void setControlShown(int64_t tag, bool on) override { shown[tag] = on; }
    void setControlEnabled(int64_t, bool) override {}
    void setControlOn(int64_t, bool) override {}
    bool isControlOnNow(int64_t) override { return false; }
    void setMenuItems(int64_t, const std::vector<MenuItem>&, int64_t) override {}
    int64_t selectedItemTag(int64_t) override { return kSeparator; }
    void setChannelButtonState(int64_t, ChannelState) override {}
    void redrawLutView() override {}
    void showStatus(int) override {}
};

TEST_F(SegmentSeries, SidePanelShowsTheSequenceControlsByTheirRules)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    SegShownControls panel;
    panel.shown[17] = true;
    panel.shown[31] = true;
    s.fillUtilPanel(panel);
    EXPECT_FALSE(panel.shown[17]);   // a sequence being acquired is no file of records
    EXPECT_FALSE(panel.shown[31]);   // no ROI
    Roi* roi = s.roiList.insert(Roi(rectT<double>(1, 1, 4, 4)), -1);
    ASSERT_NE(roi, nullptr);
    ASSERT_EQ(roi->elements.count(), 1);
    s.fillUtilPanel(panel);
    EXPECT_FALSE(panel.shown[31]);   // one shape
    Roi::Element later(*roi->elements.elementAt(0));
    later.startFrame = 2;
    ASSERT_NE(roi->addElement(later), nullptr);
    s.fillUtilPanel(panel);
    EXPECT_TRUE(panel.shown[31]);    // the ROI changes its shape between frames

    panel.shown[17] = true;
    panel.shown[31] = true;
    p0->fullImage.fillUtilPanel(panel);
    EXPECT_FALSE(panel.shown[17]);
    EXPECT_FALSE(panel.shown[31]);
}

// While a stream runs the full frame's side panel is not filled; otherwise it is.
TEST_F(SegmentSeries, StreamingFullFrameLeavesTheSidePanelAlone)
{
    int refreshed = 0;
    BioImage::utilPanelHooks().refresh = [&](BioImage*) -> statusT { ++refreshed; return 0; };
    EXPECT_EQ(p0->fullImage.refreshUtilPanel(), 0);
    EXPECT_EQ(refreshed, 1);
    for (uint16_t st : {uint16_t(0x000D), uint16_t(0x0009), uint16_t(0x000C)}) {
        p0->status = st;
        EXPECT_EQ(p0->fullImage.refreshUtilPanel(), 0) << st;
    }
    EXPECT_EQ(refreshed, 1);
    p0->status = 0x0008;   // a stream flag left without a run
    p0->fullImage.refreshUtilPanel();
    EXPECT_EQ(refreshed, 2);
    p0->status = 0;
}

// A settings load starts the sequence in the raw display; the segment train limit is a 32-bit
// field (it was stored in 16 bits, so a train of 70,000 came back as 4,464).
TEST_F(SegmentSeries, SettingsLoadResetsTheDisplayModeAndKeepsLargeTrains)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.displayMode = 3;
    s.segmentsTrainN = 70000;
    std::vector<uint8_t> record(bdp::kSize, 0);
    p0->storeParam(record.data());
    s.segmentsTrainN = 1;
    p0->loadParam(record.data());
    EXPECT_EQ(s.displayMode, 0);
    EXPECT_EQ(s.shownDisplayMode(), 0);
    EXPECT_EQ(s.segmentsTrainN, 70000);
}

} // namespace

namespace {

// The controls that set one setting: a table of tags with the value each takes and where it goes.
TEST_F(SegmentSeries, SettingControlsSetTheirSettings)
{
    BioImageDialog& p = *p0;
    BioImageDialog::SeqImageT& s = p.seqImage;
    struct Case {
        int tag;
        int32_t value;
        std::function<int64_t()> got;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {4, 1, [&] { return int64_t(s.isSeqAutoGain); }, 1},
        {35, 3, [&] { return int64_t(s.saveEvery); }, 3},
        {35, -2, [&] { return int64_t(s.saveEvery); }, 0},
        {45, 0, [&] { return int64_t(s.plotAutoGain); }, 0},
        {58, 1, [&] { return int64_t(p.isFullAutoSaveWhenLinked); }, 1},
        {72, 1, [&] { return int64_t(s.darkBetween); }, 1},
        {82, 7, [&] { return int64_t(s.segmentsTrainN); }, 7},
        {127, 250, [&] { return int64_t(p.altIntervalMsec); }, 250},
        {300, 1, [&] { return int64_t(p.fullImage.takePlaneSw[0]); }, 1},
        {120, 1, [&] { return int64_t(p.fullImage.takePlaneSw[5]); }, 1},
        {8, 3, [&] { return int64_t(s.segmentsIntervalMsec); }, 3000},
        {8, 5000000, [&] { return int64_t(s.segmentsIntervalMsec); }, INT32_MAX},
        {99, 0, [&] { return int64_t(s.isSegmentsTrain); }, 1},
        {83, 1, [&] { return int64_t(s.isSegmentsTrain); }, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(p.settingAction(c.tag, c.value)) << c.tag;
        EXPECT_EQ(c.got(), c.want) << c.tag << " = " << c.value;
    }
    // The segment toggles flip whatever the control says, and refresh the panel.
    const int refreshes = win0->refreshes;
    s.isSegmentsSeq = false;
    EXPECT_TRUE(p.settingAction(70, 0));
    EXPECT_TRUE(s.isSegmentsSeq);
    EXPECT_TRUE(p.settingAction(70, 0));
    EXPECT_FALSE(s.isSegmentsSeq);
    EXPECT_GT(win0->refreshes, refreshes);
    EXPECT_FALSE(p.settingAction(1, 1));   // start is an action of its own
}

// In sparse-pixel mode a run needs selected pixels.
TEST_F(SegmentSeries, SparseModeWithoutPixelsStartsNothing)
{
    p0->mouseSelectMode = 2;
    p0->seqImage.stored.sparsePixN = 0;
    EXPECT_EQ(p0->seqAcquisitionStart(false), 266);
    EXPECT_EQ(currentErrorText(), "Pixels are not selected in Sparse Pixel Mode.");
    EXPECT_EQ(p0->status, 0);
    p0->mouseSelectMode = 0;
}

} // namespace

namespace {

// The sequence's frame, timing and binning fields: each change is applied once; a change that
// would replace unsaved frames asks first, and Cancel keeps settings and frames.
TEST_F(SegmentSeries, SequenceFieldsChangeTheRunAfterAsking)
{
    BioImageDialog& p = *p0;
    BioImageDialog::SeqImageT& s = p.seqImage;
    const double unit = s.timeUnitMs;
    ASSERT_GT(unit, 0);
    EXPECT_EQ(p.seqValueAction(17, 7), 0);
    EXPECT_EQ(s.requestedFrameN, 7);
    EXPECT_EQ(p.seqValueAction(17, 7), 274);
    EXPECT_EQ(p.seqValueAction(17, 0), 0);   // at least one frame
    EXPECT_EQ(s.requestedFrameN, 1);
    EXPECT_EQ(p.seqValueAction(55, 20 * unit), 0);
    EXPECT_DOUBLE_EQ(double(s.frameIntervalCount()) * unit, 20 * unit);
    EXPECT_EQ(p.seqValueAction(19, 1.0), 0);   // one second of frames 20 units apart
    EXPECT_EQ(s.requestedFrameN, int64_t(1000.0 / (20 * unit)));
    EXPECT_EQ(p.seqValueAction(22, 8 * unit), 0);
    EXPECT_EQ(s.exposureCount(), 8);
    EXPECT_EQ(p.seqValueAction(17, std::nan("")), 274);
    EXPECT_EQ(p.seqValueAction(5, 1), 270);

    // No interval: a duration gives no frame count.
    s.setFrameIntervalCount(0);
    const int64_t frames = s.requestedFrameN;
    EXPECT_EQ(p.seqValueAction(19, 2.0), 256);
    EXPECT_EQ(s.requestedFrameN, frames);

    // Unsaved frames: Cancel keeps everything; discarding applies the change and clears them.
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.hasUnsavedRun = true;
    int answer = 6;
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { ++asked; return answer; };
    s.setBinningX(2);
    s.setBinningY(1);
    EXPECT_EQ(p.seqValueAction(64, 1), 257);
    EXPECT_FALSE(p.isBinXEqBinY);
    EXPECT_EQ(s.binningY, 1);
    EXPECT_EQ(p.seqValueAction(17, 12), 257);
    EXPECT_EQ(s.requestedFrameN, frames);
    EXPECT_TRUE(s.hasUnsavedRun);
    EXPECT_EQ(asked, 2);
    answer = 1;
    EXPECT_EQ(p.seqValueAction(64, 1), 0);
    EXPECT_TRUE(p.isBinXEqBinY);
    EXPECT_EQ(s.binningY, 2);
    EXPECT_FALSE(s.hasUnsavedRun);
    EXPECT_TRUE(s.seriesRestart);
    BioImageDialog::confirmSaveDialog() = nullptr;
}

} // namespace

namespace {

// Continuous runs: armed (24) or not (56) take one channel when the camera takes channels one
// after the other; 56 and 3 are refused while a panel holds the camera; 3 goes back to
// frame-by-frame runs. Clearing the selected pixels (1001) empties the list and its count.
TEST_F(SegmentSeries, ContinuousSwitchesAndClearedPixels)
{
    BioImageDialog& p = *p0;
    BioImageDialog::SeqImageT& s = p.seqImage;
    s.setChanN(2);
    EXPECT_EQ(p.seqValueAction(3, 1), 274);   // already frame by frame
    EXPECT_EQ(p.seqValueAction(24, 1), 0);
    EXPECT_TRUE(s.fastContinuous);
    EXPECT_TRUE(s.isFastArmed);
    EXPECT_EQ(s.chanN, 1);
    EXPECT_EQ(p.seqValueAction(24, 1), 274);
    p1->status = BioImageDialog::kBusy;
    EXPECT_EQ(p.seqValueAction(56, 1), 256);
    EXPECT_TRUE(s.isFastArmed);
    EXPECT_EQ(p.seqValueAction(3, 1), 256);
    EXPECT_TRUE(s.fastContinuous);
    p1->status = 0;
    EXPECT_EQ(p.seqValueAction(56, 1), 0);
    EXPECT_TRUE(s.fastContinuous);
    EXPECT_FALSE(s.isFastArmed);
    EXPECT_EQ(p.seqValueAction(3, 1), 0);
    EXPECT_FALSE(s.fastContinuous);

    s.sparsePixelList.push_back({1, 2, 0});
    s.stored.sparsePixN = 1;
    EXPECT_EQ(p.seqValueAction(1001, 1), 0);
    EXPECT_TRUE(s.sparsePixelList.empty());
    EXPECT_EQ(s.stored.sparsePixN, 0u);
}

} // namespace

namespace {

// The mouse selection mode: 0 and 1 switch freely; leaving sparse pixels asks first (Cancel
// keeps mode and pixels) and forgets the pixels; leaving the line scan ends line-scan mode with
// the full frame's binning; an unknown mode is 1.
TEST_F(SegmentSeries, MouseSelectModeAsksBeforeFramesAndPixelsGo)
{
    BioImageDialog& p = *p0;
    BioImageDialog::SeqImageT& s = p.seqImage;
    int asked = 0;
    int answer = 6;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { ++asked; return answer; };
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.hasUnsavedRun = true;
    p.setMouseSelectMode(1);
    EXPECT_EQ(p.mouseSelectMode, 1);
    EXPECT_EQ(asked, 0);
    p.setMouseSelectMode(2);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p.mouseSelectMode, 1);   // cancelled
    answer = 1;
    p.setMouseSelectMode(2);
    EXPECT_EQ(p.mouseSelectMode, 2);
    EXPECT_FALSE(s.hasUnsavedRun);
    s.sparsePixelList.push_back({3, 4, 0});
    s.stored.sparsePixN = 1;
    p.setMouseSelectMode(3);
    EXPECT_TRUE(s.sparsePixelList.empty());
    EXPECT_EQ(s.stored.sparsePixN, 0u);
    s.lineScanMode = true;
    p.fullImage.setBinningX(2);
    p.fullImage.setBinningY(4);
    p.setMouseSelectMode(7);
    EXPECT_EQ(p.mouseSelectMode, 1);
    EXPECT_FALSE(s.lineScanMode);
    EXPECT_EQ(s.binningX, 2);
    EXPECT_EQ(s.binningY, 4);
    BioImageDialog::confirmSaveDialog() = nullptr;
}

} // namespace

namespace {

// The extra-plane boxes set their plane flag (or F2 switch) and the first / last F2 switches
// take one channel; each asks before unsaved frames go and Cancel changes nothing.
TEST_F(SegmentSeries, ExtraPlaneBoxesSetTheirPlanes)
{
    BioImageDialog& p = *p0;
    BioImageDialog::SeqImageT& s = p.seqImage;
    struct Case {
        int tag;
        uint16_t bit;
    };
    for (const Case& c : {Case{14, 0x0001}, Case{10, 0x0004}, Case{20, 0x0008}, Case{48, 0x0010}}) {
        EXPECT_EQ(p.seqValueAction(c.tag, 1), 0) << c.tag;
        EXPECT_EQ(s.planeFlags & c.bit, c.bit) << c.tag;
        EXPECT_EQ(p.seqValueAction(c.tag, 0), 0) << c.tag;
        EXPECT_EQ(s.planeFlags & c.bit, 0) << c.tag;
    }
    EXPECT_FALSE(s.darkFrame);
    s.setChanN(2);
    EXPECT_EQ(p.seqValueAction(44, 1), 0);
    EXPECT_EQ(s.stored.lastF2, 1);
    EXPECT_EQ(s.chanN, 1);
    EXPECT_EQ(p.seqValueAction(15, 1), 0);
    EXPECT_TRUE(p.useBackAsFirstFrame);

    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.hasUnsavedRun = true;
    BioImageDialog::confirmSaveDialog() = [](BioImageDialog&) { return 6; };
    EXPECT_EQ(p.seqValueAction(43, 1), 257);
    EXPECT_FALSE(s.stored.firstF2);
    EXPECT_TRUE(s.hasUnsavedRun);
    BioImageDialog::confirmSaveDialog() = nullptr;
}

} // namespace

namespace {

// Controls that stay live during a run (extra planes 1 to 3, tied binning, clearing pixels, the
// selection mode) never release the buffer the run writes into: while a sequence runs they are
// refused and the frames stay.
TEST_F(SegmentSeries, FrameChangesAreRefusedWhileASequenceRuns)
{
    BioImageDialog& p = *p0;
    BioImageDialog::SeqImageT& s = p.seqImage;
    ASSERT_EQ(s.clearData(), 0);
    const uint8_t* frames = s.data();
    ASSERT_NE(frames, nullptr);
    s.setBinningX(2);
    s.setBinningY(1);
    p.status = BioImageDialog::kSeq | 0x0800;
    for (int tag : {10, 20, 48, 64, 1001})
        EXPECT_EQ(p.seqValueAction(tag, 1), 256) << tag;
    p.setMouseSelectMode(2);
    EXPECT_EQ(p.mouseSelectMode, 0);
    EXPECT_EQ(s.planeFlags, 0);
    EXPECT_FALSE(p.isBinXEqBinY);
    EXPECT_EQ(s.data(), frames);
    EXPECT_EQ(p.seqValueAction(55, 10 * s.timeUnitMs), 0);   // the interval may change
    p.status = 0;
}

} // namespace

namespace {

// The channel boxes: checked gives their count, unchecked one channel; the same count again
// changes nothing.
TEST_F(SegmentSeries, ChannelBoxesSetTheChannelCount)
{
    BioImageDialog& p = *p0;
    BioImageDialog::SeqImageT& s = p.seqImage;
    struct Case {
        int tag;
        int on;
        int64_t channels;
        int64_t status;
    };
    for (const Case& c : {Case{88, 1, 3, 0}, Case{88, 1, 3, 274}, Case{97, 1, 4, 0}, Case{33, 1, 2, 0},
                          Case{33, 0, 1, 0}}) {
        EXPECT_EQ(p.seqValueAction(c.tag, c.on), c.status) << c.tag << " " << c.on;
        EXPECT_EQ(s.chanN, c.channels) << c.tag << " " << c.on;
    }
}

} // namespace

namespace {

// The filter drive switch (65): on connects the drive, off disconnects it, each after the
// confirm-save question (Cancel changes nothing) and with the frames held cleared; refused
// while a sequence runs; nothing to switch without a drive.
TEST_F(SegmentSeries, FilterDriveSwitchConnectsAndDisconnects)
{
    BioImageDialog& p = *p0;
    BioImageDialog::SeqImageT& s = p.seqImage;
    int asked = 0, answer = 6;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { ++asked; return answer; };
    {
        FilterDrive d;
        ASSERT_EQ(FilterDrive::shared(), &d);
        ASSERT_EQ(s.clearData(), 0);
        s.dataLoaded = true;
        s.hasUnsavedRun = true;

        EXPECT_EQ(p.seqValueAction(65, 1), 257);
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(d.useFilter);
        EXPECT_FALSE(d.isOnline());

        p.status = BioImageDialog::kSeq;
        EXPECT_EQ(p.seqValueAction(65, 1), 256);
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(d.useFilter);
        p.status = 0;

        answer = 1;
        s.seriesRestart = false;
        AlertRecorder alerts;
        EXPECT_EQ(p.seqValueAction(65, 1), 0);
        EXPECT_TRUE(d.useFilter);
        EXPECT_TRUE(d.isOnline());
        EXPECT_TRUE(s.seriesRestart);
        EXPECT_TRUE(alerts.texts.isEmpty());

        EXPECT_EQ(p.seqValueAction(65, 0), 0);
        EXPECT_FALSE(d.useFilter);
        EXPECT_FALSE(d.isOnline());
    }
    EXPECT_EQ(p.seqValueAction(65, 1), 274);
    BioImageDialog::confirmSaveDialog() = nullptr;
}

} // namespace

// With the segment log on, the linked full frame's save is written into the Log with the data ID
// it was saved under in the sequence's companion file.
TEST_F(SegmentSeries, LinkedFullFrameSaveIsLoggedWithItsDataID)
{
    QStringList log;
    setLogAppender([&](const QString& t) { log << t; });
    BioImageDialog::SeqImageT& s = p0->seqImage;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.snapDurMsec = 5;
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.segmentsIntervalMsec = 5000;
    p0->isFullLinkWithSeq = true;
    p0->isFullAutoSaveWhenLinked = true;
    p0->isSegmentsLog = true;
    p0->segmentSeriesControl();
    p0->idle();
    ASSERT_TRUE(tickUntil([&] { return s.runsEnded == 1 && p0->status == 0; }));
    setLogAppender(nullptr);
    SeqImageOffline frame;
    PacketLocation loc(QUrl::fromLocalFile(dir.filePath("run.dtf")), 0);
    ASSERT_EQ(openImageDataFile(&frame, &loc, false), 0);
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d saved full image \\(data id: \"%1\" in file \"run.dtf\"\\)\\.\\n$")
                                      .arg(QRegularExpression::escape(frame.dataIDString())));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) { return line.match(l).hasMatch(); }))
        << log.join("|").toStdString();
}

// A full frame the panel saves by itself (a linked segment's, into the sequence's companion file;
// an auto-run take's, into the full image's own file) is named by the file it goes into: a file
// without records gets its name and 0001, the next save counts on from there. The full image had
// been saved elsewhere before ("own0001"): its records in the new file went on from that ID.
TEST_F(SegmentSeries, FramesSavedByThePanelCountOnFromTheirFilesOwnDataID)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.snapDurMsec = 2;
    auto holdOwnID = [&full] {
        std::memset(full.dataID, 0, sizeof full.dataID);
        std::memcpy(full.dataID, "own0001", 7);
    };
    auto linkedSegment = [&] {
        s.isSegmentsSeq = true;
        s.isSegmentsAutoSave = true;
        s.segmentsIntervalMsec = 5000;
        p0->isFullLinkWithSeq = true;
        p0->isFullAutoSaveWhenLinked = true;
        const int64_t before = s.runsEnded;
        if (!s.isSegmentsAutoRun)
            p0->segmentSeriesControl();
        s.segmentStartTime -= 10.0;   // the segment is due
        p0->idle();
        const bool ran = tickUntil([&] { return s.runsEnded == before + 1 && p0->status == 0; });
        return ran;
    };
    auto autoRunTake = [&] {
        BioImageDialog::AutoRunT& a = p0->autoRun;
        s.isSegmentsAutoRun = false;
        a.on = true;
        a.autoSave = true;
        a.isFreerun = true;
        a.intervalSec = 60;
        a.startTime -= 1000.0;   // the next exposure is due
        p0->idle();
        const bool ran = a.pending && tickUntil([&] { return !a.pending; }, 10);
        a.on = false;
        return ran;
    };
    struct Case {
        const char* what;
        std::function<bool()> save;
        const char* file;
        const char* firstID;
        const char* secondID;
    };
    p0->fullImageURL = QUrl::fromLocalFile(dir.filePath("frames.dtf"));
    const Case cases[] = {
        {"linked segment", linkedSegment, "run.dtf", "run___0001", "run___0002"},
        {"auto-run", autoRunTake, "frames.dtf", "frames0001", "frames0002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        holdOwnID();
        ASSERT_TRUE(c.save());
        const int64_t firstPacketBytes = QFileInfo(path).size();
        holdOwnID();
        ASSERT_TRUE(c.save());
        QStringList ids;
        for (const int64_t at : {int64_t(0), firstPacketBytes}) {
            SeqImageOffline frame;
            PacketLocation loc(QUrl::fromLocalFile(path), at);
            ASSERT_EQ(openImageDataFile(&frame, &loc, false), 0) << at;
            ids << frame.dataIDString();
        }
        EXPECT_EQ(ids.join(QLatin1Char(',')).toStdString(), std::string(c.firstID) + "," + c.secondID);
    }
}

namespace {

// The mean of plane (frame, channel) of a 16-bit 20 x 8 image.
double segPlaneMean(BioImageDialog::SeqImageT& s, int64_t frame, int64_t channel)
{
    const uint8_t* plane = s.planeBytesAt(frame, channel, 0);
    double sum = 0;
    for (int i = 0; i < 20 * 8; ++i) {
        uint16_t v;
        std::memcpy(&v, plane + 2 * i, 2);
        sum += v;
    }
    return sum / 160.0;
}

}  // namespace

// Each automatically saved segment of a series adds its point to the file plot with its record
// time: per ROI, mean minus background of the run's first regular frame (the measurement here:
// the plane's mean, background 10); F2 from the second channel; without the file-plot switch no
// point is added.
TEST_F(SegmentSeries, SavedSegmentsAddTheirPointsToTheFilePlot)
{
    auto& hooks = SeqImage::hooks();
    const auto savedCompute = hooks.computeTimeCourses;
    hooks.computeTimeCourses = [](SeqImage* seq) {
        auto* s = dynamic_cast<BioImageDialog::SeqImageT*>(seq);
        for (int64_t c = 0; c < s->chanN; ++c) {
            TimeCourseSeries& t = seq->series[c];
            ASSERT_EQ(t.allocate(s->frameCount, 1, true), 0);
            for (int64_t f = 0; f < s->frameCount; ++f) {
                t.arrays[0].values[size_t(f)] = float(segPlaneMean(*s, f, c));
                t.arrays[1].values[size_t(f)] = 10.0f;
            }
        }
    };
    struct Case {
        bool filePlot;
        int64_t channels;
    };
    for (const Case& c : {Case{true, 1}, Case{true, 2}, Case{false, 1}}) {
        SCOPED_TRACE(testing::Message() << c.filePlot << " " << c.channels);
        BioImageDialog::SeqImageT& s = p0->seqImage;
        ASSERT_EQ(s.setGeometry(20, 8, 2, c.channels, 3, 1), 0);
        s.requestedFrameN = 3;
        if (s.roiList.count() == 0) {
            ASSERT_NE(s.roiList.insert(Roi(rectT<double>(0, 0, 20, 8)), -1), nullptr);
        }
        s.isSegmentsSeq = true;
        s.isSegmentsAutoSave = true;
        s.isSegmentsTrain = true;
        s.segmentsTrainN = 2;
        s.segmentsIntervalMsec = 300;
        s.isFilePlot = c.filePlot;
        struct Point {
            double recordSec;
            std::vector<float> f1, f2;
            double mean1, mean2;
        };
        std::vector<Point> points;
        BioImageDialog::SeqImageT::filePlotSink() = [&](SeqImage& image, double t, const std::vector<float>& f1,
                                                         const std::vector<float>& f2) -> statusT {
            EXPECT_EQ(&image, static_cast<SeqImage*>(&s));
            points.push_back({t, f1, f2, segPlaneMean(s, 0, 0), s.chanN >= 2 ? segPlaneMean(s, 0, 1) : 0.0});
            return 0;
        };
        BioImageDialog::confirmAutoSaveDialog() = [](BioImageDialog&) { return 3; };
        const int runsBefore = s.runsEnded;
        p0->segmentSeriesControl();
        ASSERT_TRUE(s.isSegmentsAutoRun);
        ASSERT_TRUE(tickUntil([&] { return !s.isSegmentsAutoRun && p0->status == 0; }));
        EXPECT_EQ(s.runsEnded - runsBefore, 2);
        BioImageDialog::SeqImageT::filePlotSink() = nullptr;
        if (!c.filePlot) {
            EXPECT_TRUE(points.empty());
            continue;
        }
        ASSERT_EQ(points.size(), 2u);
        for (const Point& p : points) {
            ASSERT_EQ(p.f1.size(), 1u);
            EXPECT_NEAR(p.f1[0], p.mean1 - 10.0, 1e-3 * p.mean1);
            if (c.channels >= 2) {
                ASSERT_EQ(p.f2.size(), 1u);
                EXPECT_NEAR(p.f2[0], p.mean2 - 10.0, 1e-3 * p.mean2);
            } else {
                EXPECT_TRUE(p.f2.empty());   // one channel, no F2 frame
            }
            EXPECT_EQ(p.recordSec, double(uint32_t(p.recordSec)));   // whole seconds of the record
        }
        EXPECT_GE(points[1].recordSec, points[0].recordSec);
        EXPECT_NE(points[0].mean1, points[1].mean1);   // two runs, two exposures
    }
    hooks.computeTimeCourses = savedCompute;
}

// A one-channel F1/F2 run has no second channel: its point's F2 is measured in the run's F2
// frame, plane 0 before the regular frames (first F2) or the last plane after them (last F2), and
// F1 in the first regular frame, each less the background. Measured in the missing second
// channel instead, F2 would be 0 and every ratio on the file plot 0.
TEST_F(SegmentSeries, OneChannelRunPointTakesF2FromItsF2Frame)
{
    AlertRecorder alerts;   // answers the hand-set filter prompts
    auto& hooks = SeqImage::hooks();
    const auto savedCompute = hooks.computeTimeCourses;
    hooks.computeTimeCourses = [](SeqImage* seq) {
        auto* s = dynamic_cast<BioImageDialog::SeqImageT*>(seq);
        TimeCourseSeries& t = seq->series[0];
        ASSERT_EQ(t.allocate(s->frameCount, 1, true), 0);
        for (int64_t f = 0; f < s->frameCount; ++f) {
            t.arrays[0].values[size_t(f)] = float(segPlaneMean(*s, f, 0));
            t.arrays[1].values[size_t(f)] = 10.0f;
        }
    };
    struct Case {
        bool firstF2;
        int64_t f1Plane, f2Plane;
    };
    for (const Case& c : {Case{true, 1, 0}, Case{false, 0, 2}}) {
        SCOPED_TRACE(c.firstF2 ? "first F2" : "last F2");
        BioImageDialog::SeqImageT& s = p0->seqImage;
        ASSERT_EQ(s.setGeometry(20, 8, 2, 1, 3, 1), 0);
        s.stored.firstF2 = c.firstF2;
        s.stored.lastF2 = c.firstF2 ? 0 : 1;
        s.requestedFrameN = 3;
        if (s.roiList.count() == 0) {
            ASSERT_NE(s.roiList.insert(Roi(rectT<double>(0, 0, 20, 8)), -1), nullptr);
        }
        s.isSegmentsSeq = true;
        s.isSegmentsAutoSave = true;
        s.isSegmentsTrain = true;
        s.segmentsTrainN = 1;
        s.segmentsIntervalMsec = 300;
        s.isFilePlot = true;
        struct Point {
            std::vector<float> f1, f2;
            int64_t frames;
            double means[3];
        };
        std::vector<Point> points;
        BioImageDialog::SeqImageT::filePlotSink() = [&](SeqImage&, double, const std::vector<float>& f1,
                                                         const std::vector<float>& f2) -> statusT {
            points.push_back({f1, f2, s.frameCount, {segPlaneMean(s, 0, 0), segPlaneMean(s, 1, 0), segPlaneMean(s, 2, 0)}});
            return 0;
        };
        BioImageDialog::confirmAutoSaveDialog() = [](BioImageDialog&) { return 3; };
        p0->segmentSeriesControl();
        ASSERT_TRUE(tickUntil([&] { return !s.isSegmentsAutoRun && p0->status == 0; }));
        BioImageDialog::SeqImageT::filePlotSink() = nullptr;
        ASSERT_EQ(points.size(), 1u);
        const Point& p = points[0];
        ASSERT_EQ(p.frames, 3);
        ASSERT_EQ(p.f1.size(), 1u);
        ASSERT_EQ(p.f2.size(), 1u);
        EXPECT_NE(p.means[c.f1Plane], p.means[c.f2Plane]);   // two exposures
        EXPECT_NEAR(p.f1[0], p.means[c.f1Plane] - 10.0, 1e-3 * p.means[c.f1Plane]);
        EXPECT_NEAR(p.f2[0], p.means[c.f2Plane] - 10.0, 1e-3 * p.means[c.f2Plane]);
        s.stored.firstF2 = false;
        s.stored.lastF2 = 0;
    }
    hooks.computeTimeCourses = savedCompute;
}

namespace {

// The mean of the pixels x0 <= x < x1, y0 <= y < y1 of a 16-bit plane `width` pixels wide.
double segRectMean(const void* plane, int width, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint16_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(plane) + 2 * (int64_t(y) * width + x), 2);
            sum += v;
        }
    return sum / double((x1 - x0) * (y1 - y0));
}

}  // namespace

// The camera's sequence image is measured by the program's own ROI code: each automatically
// saved segment's point carries, per ROI, the mean of the run's first frame minus the fixed
// background, F1 from the first channel and F2 from the second, equal to the means of the frames
// read back from the saved records (ROIs in sensor pixels at binning 2).
TEST_F(SegmentSeries, SavedSegmentPointsCarryTheRoiMeansOfTheSavedFrames)
{
    auto& hooks = SeqImage::hooks();
    const auto savedCompute = hooks.computeTimeCourses;
    const auto savedFrame = hooks.computeFrame;
    installTimeCourseComputation();
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(20, 8, 2, 2, 3, 1), 0);
    s.binningX = s.binningY = 2;
    s.requestedFrameN = 3;
    // Binned pixels x 2..5, y 1..3 and x 10..17, y 3..7.
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(4, 2, 8, 6))), nullptr);
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(20, 6, 16, 10))), nullptr);
    const int rects[2][4] = {{2, 1, 6, 4}, {10, 3, 18, 8}};
    s.stored.fixedBackgroundOn = true;
    s.stored.backgroundValue[0] = 10;
    s.stored.backgroundValue[1] = 20;
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.isSegmentsTrain = true;
    s.segmentsTrainN = 2;
    s.segmentsIntervalMsec = 300;
    s.isFilePlot = true;
    struct Point {
        double recordSec;
        std::vector<float> f1, f2;
    };
    std::vector<Point> points;
    BioImageDialog::SeqImageT::filePlotSink() = [&](SeqImage&, double t, const std::vector<float>& f1,
                                                     const std::vector<float>& f2) -> statusT {
        points.push_back({t, f1, f2});
        return 0;
    };
    BioImageDialog::confirmAutoSaveDialog() = [](BioImageDialog&) { return 3; };
    p0->segmentSeriesControl();
    ASSERT_TRUE(tickUntil([&] { return !s.isSegmentsAutoRun && p0->status == 0; }));
    BioImageDialog::SeqImageT::filePlotSink() = nullptr;
    hooks.computeTimeCourses = savedCompute;
    hooks.computeFrame = savedFrame;

    ASSERT_EQ(points.size(), 2u);
    SeqImageOffline back(1);
    PacketLocation loc(p0->seqImageURL, 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ASSERT_EQ(back.packetCount(), 2);
    for (size_t k = 0; k < points.size(); ++k) {
        SCOPED_TRACE(k);
        if (k > 0) {
            ASSERT_EQ(back.stepPacket(true, false), 0);
        }
        const Point& p = points[k];
        EXPECT_EQ(p.recordSec, double(back.recordTimeSec));
        ASSERT_EQ(p.f1.size(), 2u);
        ASSERT_EQ(p.f2.size(), 2u);
        for (int r = 0; r < 2; ++r) {
            const int* q = rects[r];
            const double m1 = segRectMean(back.rawDataPtr(0, 0, 0), 20, q[0], q[1], q[2], q[3]);
            const double m2 = segRectMean(back.rawDataPtr(0, 1, 0), 20, q[0], q[1], q[2], q[3]);
            EXPECT_NEAR(p.f1[size_t(r)], m1 - 10.0, 1e-5 * m1) << r;
            EXPECT_NEAR(p.f2[size_t(r)], m2 - 20.0, 1e-5 * m2) << r;
        }
        EXPECT_NE(p.f1[0], p.f1[1]);   // the two ROIs see different parts of the pattern
    }
    EXPECT_NE(points[0].f1[0], points[1].f1[0]);   // two runs, two exposures
}

namespace {

// Regression: the segments after the first of a series that follow each other at once (started
// as repeats of the run before) handed their frames to no backup writer, since the run before
// had closed its writer at its end: the backup file kept the first segment's frames.
TEST_F(SegmentSeries, EverySegmentOfASeriesIsBackedUp)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.isSegmentsTrain = true;
    s.segmentsTrainN = 2;
    // Too short for the panel to become the user's between segments: the second is a repeat.
    s.segmentsIntervalMsec = 200;
    BioImageDialog::confirmAutoSaveDialog() = [](BioImageDialog&) { return 3; };
    p0->segmentSeriesControl();
    ASSERT_TRUE(tickUntil([&] { return !s.isSegmentsAutoRun && p0->status == 0; }));
    ASSERT_EQ(s.runsEnded, 2);
    ASSERT_EQ(s.runStatus, 0);
    // The second segment's frames are new exposures (the pattern moves with each shot).
    ASSERT_EQ(cam.shots(), 6);
    ASSERT_TRUE(QFile::exists(s.backupPath()));
    SeqImageOffline backup;
    PacketLocation loc(QUrl::fromLocalFile(s.backupPath()), 0);
    ASSERT_EQ(openImageDataFile(&backup, &loc, false), 0);
    ASSERT_EQ(backup.frameCount, 3);
    for (int f = 0; f < 3; ++f) {
        const void* kept = backup.rawDataPtr(f, 0, 0);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(std::memcmp(kept, s.planeBytesAt(f, 0, 0), size_t(s.planeBytes())), 0) << f;
        EXPECT_EQ(backup.timeStamps[size_t(f)], s.timeStamps[size_t(f)]) << f;
    }
}

// Regression: a segment saved by the series still counted as unsaved, so the next start, a
// parameter set, hiding the panel or quitting asked whether to save a run already in its file.
TEST_F(SegmentSeries, SegmentSavedByTheSeriesIsNotAskedAboutAgain)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.isSegmentsSeq = true;
    s.isSegmentsAutoSave = true;
    s.isSegmentsTrain = true;
    s.segmentsTrainN = 1;
    s.segmentsIntervalMsec = 200;
    BioImageDialog::confirmAutoSaveDialog() = [](BioImageDialog&) { return 3; };
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { return ++asked, 6; };
    p0->segmentSeriesControl();
    ASSERT_TRUE(tickUntil([&] { return !s.isSegmentsAutoRun && p0->status == 0; }));
    ASSERT_EQ(s.runsEnded, 1);
    ASSERT_EQ(s.runStatus, 0);
    ASSERT_TRUE(QFile::exists(p0->seqImageURL.toLocalFile()));
    EXPECT_FALSE(s.hasUnsavedRun);
    EXPECT_EQ(p0->seqConfirmSave(), 2);
    EXPECT_EQ(asked, 0);
    BioImageDialog::confirmSaveDialog() = nullptr;
}

// Regression: auto-run never took its full frames while a sequence ran: the run kept the camera
// between its frames. Between frames the run now gives the camera to auto-run's take and its next
// frame waits until the take is over.
TEST_F(SegmentSeries, AutoRunTakesFullFramesBetweenSequenceFrames)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.snapDurMsec = 2;
    BioImageDialog::AutoRunT& a = p0->autoRun;
    a.on = true;
    a.isFreerun = true;
    a.intervalSec = 0;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.setFrameIntervalCount(150);
    s.requestedFrameN = 6;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    int32_t takenDuringRun = 0;
    ASSERT_TRUE(tickUntil([&] {
        if (p0->status & BioImageDialog::kSeq)
            takenDuringRun = a.count;
        return s.runsEnded > 0;
    }));
    a.on = false;
    ASSERT_TRUE(tickUntil([&] { return p0->status == 0 && !a.pending; }));
    EXPECT_GE(takenDuringRun, 1);
    EXPECT_EQ(s.runStatus, 0);
    EXPECT_EQ(s.frameCount, 6);
    // The sequence's frames keep their interval.
    for (int f = 1; f < 6; ++f)
        EXPECT_GE(s.timeStamps[size_t(f)], s.timeStamps[size_t(f - 1)] + 100u) << ::testing::PrintToString(s.timeStamps);
}

} // namespace
