// What a live camera image answers to the side panel, the option menus and the settings record:
// frame steps, frames available, frames held, option items, the time unit of its camera type,
// binning both ways, the sequence's share of the panel record, and the side-panel calls of a take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageDialogParam.h"
#include "acquisition/SimulatedCamera.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"

namespace {

class TypedCamera : public CameraBackEnd {
public:
    explicit TypedCamera(uint32_t t) : type_(t) {}
    uint32_t cameraType() const override { return type_; }

private:
    uint32_t type_;
};

TEST(LiveImageQueries, TimeUnitFollowsTheCameraType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        uint32_t type;
        double stored;
        double unit;
    } cases[] = {
        {9, 0, 33.3333333}, {16, 0, 0.01},   {18, 0, 0.1},  {19, 0, 0.1},      {20, 0, 0.1},
        {21, 0.004, 0.004}, {21, 0, 1.0},    {21, -2, 1.0}, {21, nan, 1.0},     {22, 0, 0.001},
        {100, 0.004, 1.0},  {0, 0, 1.0},     {17, 0, 1.0},  {23, 0, 1.0},       {8, 0, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(BioImage::exposureTimeUnitFor(c.type, c.stored), c.unit) << "type " << c.type;

    // A file image answers for the camera type stored with it; a live image for its camera.
    BioImage file;
    file.stored.cameraType = 16;
    EXPECT_DOUBLE_EQ(file.exposureTimeUnit(), 0.01);
    BioImageOnline live;
    live.stored.cameraType = 16;
    EXPECT_DOUBLE_EQ(live.exposureTimeUnit(), 1.0);   // the dummy camera
    TypedCamera fine(22);
    live.setBackEnd(&fine);
    EXPECT_DOUBLE_EQ(live.exposureTimeUnit(), 0.001);
    // Exposure counts are in the unit of the attached camera: 5 ms are 5000 counts.
    EXPECT_DOUBLE_EQ(live.timeUnitMs, 0.001);
    EXPECT_DOUBLE_EQ(live.minimumExposureMs(), 0.001);
    live.setBackEnd(nullptr);
    EXPECT_DOUBLE_EQ(live.timeUnitMs, 1.0);
}

TEST(LiveImageQueries, LiveImageHasNoFrameStepsAndCountsItsRun)
{
    BioImage file;
    bool back = false, on = false;
    file.frameStepEnables(&back, &on);
    EXPECT_TRUE(back);
    EXPECT_TRUE(on);

    BioImageOnline live;
    back = on = true;
    live.frameStepEnables(&back, &on);
    EXPECT_FALSE(back);
    EXPECT_FALSE(on);

    ASSERT_EQ(live.setGeometry(4, 2, BioImage::kPixelU16, 1, 10, 1), 0);
    // Frames held are those the run acquired, not the planned ten.
    EXPECT_EQ(live.acquiredFrameCount(), 0);
    live.frameCount = 6;
    EXPECT_EQ(live.acquiredFrameCount(), 6);
    // From frame n: the frames acquired after n, never less than 1.
    const struct {
        int64_t frames, n, available;
    } cases[] = {{6, 0, 6}, {6, 2, 4}, {6, 5, 1}, {6, 6, 1}, {6, 9, 1}, {6, -3, 6}, {0, 0, 1}, {1, 0, 1}};
    for (const auto& c : cases) {
        live.frameCount = c.frames;
        EXPECT_EQ(live.framesAvailableFrom(c.n), c.available) << c.frames << " frames from " << c.n;
    }
}

TEST(LiveImageQueries, OptionItemsOfALiveImage)
{
    BioImage file;
    BioImageOnline live;
    // tag, loaded, state before, file image's answer, live image's answer
    const struct {
        int64_t tag;
        bool loaded, before, fileAnswer, liveAnswer;
    } cases[] = {
        {4000, true, false, true, true},   {4000, false, true, false, false}, {4010, true, false, true, true},
        {4004, false, false, true, true},  {4007, false, true, false, false}, {4007, true, true, true, true},
        {4007, true, false, false, false}, {4015, true, true, true, false},   {4015, false, true, true, false},
        {4016, true, true, true, true},    {4016, true, false, false, false}, {4011, false, true, true, true},
    };
    for (const auto& c : cases) {
        file.dataLoaded = live.dataLoaded = c.loaded;
        bool f = c.before, l = c.before;
        file.doLocalOptionMenu(c.tag, &f);
        live.doLocalOptionMenu(c.tag, &l);
        EXPECT_EQ(f, c.fileAnswer) << "file image, tag " << c.tag;
        EXPECT_EQ(l, c.liveAnswer) << "live image, tag " << c.tag;
    }
}

TEST(LiveImageQueries, BinningBothTakesTheXNowInForce)
{
    BioImageOnline live;
    live.binningX = 3;
    live.binningY = 5;
    EXPECT_EQ(live.setBinningBoth(4), 4);
    EXPECT_EQ(live.binningX, 4);
    EXPECT_EQ(live.binningY, 4);
    // A refused binning becomes 1 both ways.
    EXPECT_EQ(live.setBinningBoth(0), 1);
    EXPECT_EQ(live.binningX, 1);
    EXPECT_EQ(live.binningY, 1);
    EXPECT_EQ(live.setBinningBoth(-7), 1);
    EXPECT_EQ(live.binningY, 1);
}

class SeqBinningField : public ::testing::Test {
protected:
    void SetUp() override { PrefRecordRegistry::shared().reset(); }
    void TearDown() override
    {
        BioImageDialog::confirmSaveDialog() = nullptr;
        PrefRecordRegistry::shared().reset();
    }
};

TEST_F(SeqBinningField, BothWaysOnlyWhileTheBinningsAreTied)
{
    // tag, tied, value; binning after (x, y), status
    const struct {
        int64_t tag;
        bool tied;
        int32_t value, x, y;
        int64_t status;
    } cases[] = {
        {11, true, 4, 4, 4, 0},   {12, true, 5, 5, 5, 0},   {11, false, 4, 4, 3, 0},  {12, false, 4, 2, 4, 0},
        {11, true, 2, 2, 3, 274}, {12, false, 3, 2, 3, 274}, {11, false, 0, 1, 3, 0},  {13, true, 4, 2, 3, 270},
    };
    for (const auto& c : cases) {
        BioImageDialog p(0);
        BioImageDialog::SeqImageT& s = p.seqImage;
        s.binningX = 2;
        s.binningY = 3;
        p.isBinXEqBinY = c.tied;
        EXPECT_EQ(p.seqBinningField(c.tag, c.value), c.status) << c.tag << " " << c.value;
        EXPECT_EQ(s.binningX, c.x) << c.tag << " " << c.value;
        EXPECT_EQ(s.binningY, c.y) << c.tag << " " << c.value;
    }
}

TEST_F(SeqBinningField, UnsavedFramesAreAskedForAndKeptOnCancel)
{
    BioImageDialog p(0);
    BioImageDialog::SeqImageT& s = p.seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.hasUnsavedRun = true;
    s.frameCount = 2;
    int asked = 0;
    int answer = 6;   // cancel
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        ++asked;
        return answer;
    };
    EXPECT_EQ(p.seqBinningField(11, 4), 257);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.binningX, 1);
    EXPECT_EQ(s.frameCount, 2);
    EXPECT_NE(s.data(), nullptr);

    answer = 1;   // discard
    EXPECT_EQ(p.seqBinningField(11, 4), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(s.binningX, 4);
    EXPECT_EQ(s.frameCount, 0);
    EXPECT_TRUE(s.seriesRestart);
}

// With "Do not confirm seq data save" on, a change that clears the sequence's buffer drops an
// unsaved run without asking. The run went with its frames: nothing is left for Save or for the
// question (Save used to stay offered and answer "Save failed!").
TEST_F(SeqBinningField, FramesDroppedUnaskedLeaveNoRunToSave)
{
    const struct {
        const char* what;
        std::function<int64_t(BioImageDialog&)> act;
    } cases[] = {
        {"binning", [](BioImageDialog& p) { return p.seqBinningField(11, 4); }},
        {"frame count", [](BioImageDialog& p) { return p.seqValueAction(17, 5); }},
        {"frames released", [](BioImageDialog& p) {
             p.seqImage.releaseData();
             return int64_t(0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BioImageDialog p(0);
        BioImageDialog::SeqImageT& s = p.seqImage;
        ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
        ASSERT_EQ(s.clearData(), 0);
        s.dataLoaded = true;
        s.hasUnsavedRun = true;
        s.frameCount = 2;
        s.skipConfirmSave = true;
        int asked = 0;
        BioImageDialog::confirmSaveDialog() = [&asked](BioImageDialog&) {
            ++asked;
            return 1;
        };
        EXPECT_EQ(c.act(p), 0);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(s.frameCount, 0);
        EXPECT_FALSE(s.hasUnsavedRun);
        // Switched back on, the question finds nothing to ask about either.
        s.skipConfirmSave = false;
        EXPECT_EQ(p.seqConfirmSave(), 2);
        EXPECT_EQ(asked, 0);
    }
}

class SeqPanelFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        panel = std::make_unique<BioImageDialog>(0);
    }
    void TearDown() override
    {
        panel.reset();
        PrefRecordRegistry::shared().reset();
    }
    std::vector<uint8_t> storedRecord()
    {
        std::vector<uint8_t> rec(bdp::kSize, 0);
        panel->storeParam(rec.data());
        return rec;
    }
    std::unique_ptr<BioImageDialog> panel;
};

TEST_F(SeqPanelFields, LoadReadsTheRunSwitchesAndFallsBackForBadTimes)
{
    std::vector<uint8_t> rec = storedRecord();
    RecordView r(rec.data(), rec.size());
    r.setFlag(bdp::isFocusInDiscont, true);
    r.setFlag(bdp::isSeqAutoGain, true);
    r.setFlag(bdp::isDarkBetween, true);
    r.setFlag(bdp::plotAutoGain, false);
    r.setFlag(bdp::isSegmentsSeq, true);
    r.set<int32_t>(bdp::segmentsIntervalMsec, 3500);
    r.setFlag(bdp::isSegmentsTrain, true);
    r.setS16(bdp::segmentsTrainN, 12);
    r.setFlag(bdp::isFilePlot, true);
    r.setFlag(bdp::isFilePlotAutoGain, false);
    r.setS16(bdp::autoFocusInDiscontIntervalSec, -30);   // sign-extended
    r.setFlag(bdp::seqCompressSave, false);               // not read back
    r.set<float>(bdp::linescanDurationSec, 0.0f);
    r.set<float>(bdp::linescanDwellLineMsec, -5.0f);
    BioImageDialog::SeqImageT& s = panel->seqImage;
    s.compressSave = false;
    s.stored.sparsePixN = 9;
    panel->loadParam(rec.data());
    EXPECT_TRUE(s.isFocusInDiscont);
    EXPECT_TRUE(s.isSeqAutoGain);
    EXPECT_TRUE(s.darkBetween);
    EXPECT_FALSE(s.plotAutoGain);
    EXPECT_TRUE(s.isSegmentsSeq);
    EXPECT_EQ(s.segmentsIntervalMsec, 3500);
    EXPECT_TRUE(s.isSegmentsTrain);
    EXPECT_EQ(s.segmentsTrainN, 12);
    EXPECT_TRUE(s.isFilePlot);
    EXPECT_FALSE(s.isFilePlotAutoGain);
    EXPECT_EQ(s.autofocusIntervalSec, -30);
    EXPECT_TRUE(s.compressSave);
    EXPECT_EQ(s.stored.sparsePixN, 0u);
    EXPECT_FLOAT_EQ(s.linescanDurationSec, 1.0f);
    EXPECT_FLOAT_EQ(s.linescanDwellLineMsec, 2.0f);

    // Not-a-number times fall back too; good ones are taken.
    r.set<float>(bdp::linescanDurationSec, std::numeric_limits<float>::quiet_NaN());
    r.set<float>(bdp::linescanDwellLineMsec, 0.25f);
    panel->loadParam(rec.data());
    EXPECT_FLOAT_EQ(s.linescanDurationSec, 1.0f);
    EXPECT_FLOAT_EQ(s.linescanDwellLineMsec, 0.25f);
}

TEST_F(SeqPanelFields, SaveEveryIsTheInterleaveLessOne)
{
    const struct {
        int16_t interleave;
        int32_t saveEvery;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {7, 6}, {-4, 0}, {32767, 32766}};
    for (const auto& c : cases) {
        std::vector<uint8_t> rec = storedRecord();
        RecordView(rec.data(), rec.size()).setS16(bdp::segmentsAutoSaveInterleave, c.interleave);
        panel->loadParam(rec.data());
        EXPECT_EQ(panel->seqImage.saveEvery, c.saveEvery) << c.interleave;
        // Stored back as saveEvery + 1.
        const std::vector<uint8_t> back = storedRecord();
        EXPECT_EQ(RecordView(const_cast<uint8_t*>(back.data()), back.size()).s16(bdp::segmentsAutoSaveInterleave),
                  c.saveEvery + 1);
    }
}

TEST_F(SeqPanelFields, FastContinuousIsOnlyEverArmedByALoad)
{
    BioImageDialog::SeqImageT& s = panel->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 2, 3, 1), 0);
    std::vector<uint8_t> rec = storedRecord();
    RecordView(rec.data(), rec.size()).setFlag(bdp::isSeqFastContinuous, true);
    panel->loadParam(rec.data());
    EXPECT_TRUE(s.fastContinuous);
    EXPECT_TRUE(s.isFastArmed);
    // Channels taken one after the other cannot run back to back.
    EXPECT_EQ(s.chanN, 1);

    // A later record with the switch off leaves fast continuous as the image's own record has
    // it: on, and still armed.
    rec = storedRecord();
    RecordView(rec.data(), rec.size()).setFlag(bdp::isSeqFastContinuous, false);
    panel->loadParam(rec.data());
    EXPECT_TRUE(s.fastContinuous);
    EXPECT_TRUE(s.isFastArmed);

    // Stored: armed only while fast continuous is on.
    const struct {
        bool fast, armed, stored;
    } cases[] = {{false, true, false}, {false, false, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        s.fastContinuous = c.fast;
        s.isFastArmed = c.armed;
        std::vector<uint8_t> out = storedRecord();
        EXPECT_EQ(RecordView(out.data(), out.size()).s16(bdp::isSeqFastContinuous), c.stored ? 1 : 0)
            << c.fast << " " << c.armed;
    }
}

TEST_F(SeqPanelFields, SettingsOfAnotherCameraAreCleared)
{
    BioImageDialog::SeqImageT& s = panel->seqImage;
    s.stored.cameraType = 7;
    std::memset(s.stored.cameraBytes, 0x5A, sizeof s.stored.cameraBytes);
    panel->seqImage.loadPanelParams(storedRecord().data());
    EXPECT_EQ(s.stored.cameraType, s.cameraType());
    for (uint8_t b : s.stored.cameraBytes)
        ASSERT_EQ(b, 0);

    // The same camera keeps its settings.
    std::memset(s.stored.cameraBytes, 0x5A, sizeof s.stored.cameraBytes);
    panel->seqImage.loadPanelParams(storedRecord().data());
    EXPECT_EQ(s.stored.cameraBytes[0], 0x5A);
    EXPECT_EQ(s.stored.cameraBytes[107], 0x5A);
}

TEST_F(SeqPanelFields, FieldsGoRoundTheRecord)
{
    BioImageDialog::SeqImageT& s = panel->seqImage;
    s.isFocusInDiscont = true;
    s.plotAutoGain = false;
    s.isSegmentsSeq = true;
    s.segmentsIntervalMsec = 4100;
    s.isSegmentsTrain = true;
    s.segmentsTrainN = 17;
    s.saveEvery = 3;
    s.isFilePlot = true;
    s.isFilePlotAutoGain = false;
    s.darkBetween = true;
    s.autofocusIntervalSec = 45;
    s.linescanDurationSec = 2.5f;
    s.linescanDwellLineMsec = 0.5f;
    const std::vector<uint8_t> rec = storedRecord();
    BioImageDialog other(1);
    other.loadParam(rec.data());
    const BioImageDialog::SeqImageT& o = other.seqImage;
    EXPECT_TRUE(o.isFocusInDiscont);
    EXPECT_FALSE(o.plotAutoGain);
    EXPECT_TRUE(o.isSegmentsSeq);
    EXPECT_EQ(o.segmentsIntervalMsec, 4100);
    EXPECT_TRUE(o.isSegmentsTrain);
    EXPECT_EQ(o.segmentsTrainN, 17);
    EXPECT_EQ(o.saveEvery, 3);
    EXPECT_TRUE(o.isFilePlot);
    EXPECT_FALSE(o.isFilePlotAutoGain);
    EXPECT_TRUE(o.darkBetween);
    EXPECT_EQ(o.autofocusIntervalSec, 45);
    EXPECT_FLOAT_EQ(o.linescanDurationSec, 2.5f);
    EXPECT_FLOAT_EQ(o.linescanDwellLineMsec, 0.5f);
}

// What the image asks of the side panel, recorded.
struct PanelCalls {
    std::mutex lock;
    std::vector<std::pair<const BioImage*, bool>> follows;
    std::vector<const BioImage*> detaches;
    std::vector<bool> onMainThread;
};

class SidePanelCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        const std::thread::id main = std::this_thread::get_id();
        BioImage::UtilPanelHooks& h = BioImage::utilPanelHooks();
        h.follow = [this, main](BioImage* image, bool force) {
            std::lock_guard<std::mutex> g(calls.lock);
            calls.follows.emplace_back(image, force);
            calls.onMainThread.push_back(std::this_thread::get_id() == main);
        };
        h.refresh = [](BioImage* image) -> statusT { return image ? 0 : 256; };
        h.detach = [this](const BioImage* image) {
            std::lock_guard<std::mutex> g(calls.lock);
            calls.detaches.push_back(image);
        };
    }
    void TearDown() override
    {
        BioImage::utilPanelHooks() = {};
        PrefRecordRegistry::shared().reset();
    }
    PanelCalls calls;
};

TEST_F(SidePanelCalls, WithoutAWindowLayerNothingHappens)
{
    BioImage::utilPanelHooks() = {};
    BioImageOnline live;
    live.updateUtilPanel(true);   // must not crash
    EXPECT_EQ(live.refreshUtilPanel(), 256);
}

TEST_F(SidePanelCalls, ATakeShowsItsImageInTheSidePanelAtStartAndEnd)
{
    auto panel = std::make_unique<BioImageDialog>(0);
    SimulatedCamera cam;
    BioImageDialog::FullImageT& full = panel->fullImage;
    full.setBackEnd(&cam);
    ASSERT_EQ(full.setGeometry(16, 8, BioImage::kPixelU16, 1, 1, 1), 0);
    full.snapDurMsec = 5;
    bool completed = false;
    ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return completed; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC)));
    {
        std::lock_guard<std::mutex> g(calls.lock);
        ASSERT_EQ(calls.follows.size(), 2u);
        for (const auto& [image, force] : calls.follows) {
            EXPECT_EQ(image, static_cast<const BioImage*>(&full));
            EXPECT_TRUE(force);
        }
    }
    EXPECT_EQ(full.refreshUtilPanel(), 0);

    // The panel forgets a live image that goes (the sequence and the backgrounds too).
    const BioImage* fullAddress = &full;
    const BioImage* seqAddress = &panel->seqImage;
    panel.reset();
    std::lock_guard<std::mutex> g(calls.lock);
    EXPECT_NE(std::find(calls.detaches.begin(), calls.detaches.end(), fullAddress), calls.detaches.end());
    EXPECT_NE(std::find(calls.detaches.begin(), calls.detaches.end(), seqAddress), calls.detaches.end());
    EXPECT_GE(calls.detaches.size(), 10u);
}

} // namespace

namespace {

// The panel's sliding number fields take their limits, step and format from the image that
// owns the setting: a sequence 64 x 32 of 16-bit pixels with a 0.1 ms unit, 5 ms exposures and
// 100 ms frames (12,207,031 such frames fit 50 GB); a full frame in whole milliseconds.
TEST(SlideFieldLimits, EachFieldHasTheRulesOfItsImage)
{
    BioImageDialog p(0);
    ASSERT_EQ(p.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    p.seqImage.timeUnitMs = 0.1;
    p.seqImage.setExposureCount(50);
    p.seqImage.setFrameIntervalCount(1000);
    p.fullImage.timeUnitMs = 1.0;
    struct Case {
        int tag;
        double lo, hi;
        bool integer;
        double step;
        const char* format;
    } cases[] = {
        {9, 1, 50, true, 1, "%.0f"},
        {11, 1, 50, true, 1, "%.0f"},
        {12, 1, 50, true, 1, "%.0f"},
        {17, 1, 12207031, true, 1, "%.0f"},
        {19, 0.1, 1220703.1, false, 0.1, "%.1f"},
        {22, 0.1, 13421772.7, false, 0.1, "%.1f"},
        {55, 0.1, 2147483647, false, 0.1, "%.1f"},
        {127, 0.1, 2147483647, false, 0.1, "%.1f"},
        {41, 1, 134217727, false, 1, "%.0f"},
        {81, 1, 10000, false, 1, "%.0f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        BioImageOnline::SlideLimits l;
        ASSERT_TRUE(p.slideTextLimits(c.tag, &l));
        EXPECT_NEAR(l.minValue, c.lo, 1e-9);
        EXPECT_NEAR(l.maxValue, c.hi, 1e-6 * c.hi);
        EXPECT_EQ(l.integerValues, c.integer);
        EXPECT_DOUBLE_EQ(l.step, c.step);
        EXPECT_EQ(l.format, QString::fromLatin1(c.format));
    }
    // Fields whose rules no image sets keep their own.
    for (int tag : {8, 35, 82, 90, 106, 113, 114, 117, 4002, 28})
        EXPECT_FALSE(p.slideTextLimits(tag, nullptr)) << tag;
}

// A frame of no bytes (an unknown pixel type) limits the frames without dividing by zero.
TEST(SlideFieldLimits, FrameLimitOfAnUnknownPixelTypeIsFinite)
{
    BioImageDialog p(0);
    ASSERT_EQ(p.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    p.seqImage.pixelType = 42;
    BioImageOnline::SlideLimits l;
    ASSERT_TRUE(p.slideTextLimits(17, &l));
    EXPECT_EQ(l.maxValue, 2147483647.0);
    ASSERT_TRUE(p.slideTextLimits(19, &l));
    EXPECT_TRUE(std::isfinite(l.maxValue));
}

} // namespace
