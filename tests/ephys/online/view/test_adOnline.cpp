#include <gtest/gtest.h>

#include "ephys/online/view/AdOnline.h"
#include "ephys/online/OnlineRecords.h"
#include "fcs/AdDialogCorrelation.h"
#include "platform/gui/ApplicationNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowNS.h"
#include "tests/support/alertRecorder.h"
#include "events/eventDetect.h"
#include "ui/messageT.h"
#include "app/prefs/prefRecords.h"
#include "ephys/online/view/Stimulator.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/wincNS.h"
#include "ephys/data/PacketLocation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Records {
    std::vector<uint8_t> header, param, param2;
};

Records fillAll(AdOnline& a)
{
    Records r;
    r.header.assign(692, 0);
    r.param.assign(3200, 0);
    r.param2.assign(4, 0);
    EXPECT_TRUE(a.fillPrefRecord(prefrec::kTypeRecord, 2112, r.header));
    EXPECT_TRUE(a.fillPrefRecord(prefrec::kTypeRecord, 2113, r.param));
    EXPECT_TRUE(a.fillPrefRecord(prefrec::kTypeRecord, 2099, r.param2));
    return r;
}

// In the order the preference file hands them over.
void takeAll(AdOnline& a, const Records& r)
{
    a.takePrefRecord(prefrec::kTypeRecord, 2112, r.header);
    a.takePrefRecord(prefrec::kTypeRecord, 2113, r.param);
    a.takePrefRecord(prefrec::kTypeRecord, 2099, r.param2);
}

AdOnlineParam paramOf(const Records& r)
{
    AdOnlineParam p;
    std::memcpy(&p, r.param.data(), sizeof p);
    return p;
}

} // namespace

TEST(AdOnline, RegistersAsOwnerOfItsRecordsWhileItLives)
{
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    {
        AdOnline a;
        for (int16_t id : {2112, 2113, 2099, 2118})
            EXPECT_EQ(reg.owner(prefrec::kTypeRecord, id), static_cast<PrefRecordOwner*>(&a)) << id;
        EXPECT_EQ(reg.owner(prefrec::kTypeStimulus, 1000), static_cast<PrefRecordOwner*>(&a));
        EXPECT_EQ(reg.pathOwner("AdOnlinePath"), static_cast<PrefPathOwner*>(&a));
    }
    for (int16_t id : {2112, 2113, 2099, 2118})
        EXPECT_FALSE(reg.hasRegisteredOwner(prefrec::kTypeRecord, id)) << id;
    EXPECT_FALSE(reg.hasRegisteredOwner(prefrec::kTypeStimulus, 1000));
    EXPECT_EQ(reg.pathOwner("AdOnlinePath"), nullptr);
}

TEST(AdOnline, NewWindowHasItsDefaults)
{
    AdOnline a;
    EXPECT_EQ(a.board, 7);
    EXPECT_EQ(a.channel_num, 1);
    EXPECT_EQ(a.sampling_num, 1000);
    EXPECT_NEAR(a.intervalSec(), 100e-6, 1e-12);
    EXPECT_EQ(a.autoTrigIntervalSec, "0.1");
    EXPECT_EQ(a.isFreeRun, 1);
    EXPECT_TRUE(a.isKeepGainAmongExperimentSet);
    EXPECT_EQ(a.stimulator.owner, &a);
    EXPECT_EQ(a.stimulator.board, 7);
    EXPECT_EQ(a.stimulator.userVar[1], "0.12");
    EXPECT_TRUE(a.stimulator.da[0].param.useSw);
    EXPECT_FALSE(a.stimulator.da[3].param.useSw);
    EXPECT_FALSE(a.isWindowOpen());
    for (const AdChanOnline& e : a.inputs)
        EXPECT_TRUE(e.available);
}

TEST(AdOnline, SettingsRecordFieldsAreWrittenAsStored)
{
    AdOnline a;
    a.autoTrigIntervalSec = std::string(40, '7');
    a.trainN = 9;
    a.windowFrame = rectT<double>(10.7, 20.2, 300, -50);   // a size toward smaller y
    const Records r = fillAll(a);
    const AdOnlineParam p = paramOf(r);
    EXPECT_EQ(p.browserWidth, 150);
    EXPECT_EQ(p.initialOscilloPanelRect.top, 100);
    EXPECT_EQ(p.initialOscilloPanelRect.left, 100);
    EXPECT_EQ(p.initialOscilloPanelRect.bottom, 300);
    EXPECT_EQ(p.initialOscilloPanelRect.right, 400);
    EXPECT_EQ(p.initialAdOnlineRect.top, -29);   // 20.2 - 50 truncated toward zero
    EXPECT_EQ(p.initialAdOnlineRect.left, 10);
    EXPECT_EQ(p.initialAdOnlineRect.bottom, 20);
    EXPECT_EQ(p.initialAdOnlineRect.right, 310);
    EXPECT_EQ(std::strlen(p.autoTrigIntervalSec), 29u);
    // The record is packed: its wider fields are compared as copies, never bound by reference.
    const int32_t trainN = p.trainN;
    const double reserve2 = p.reserve2;
    EXPECT_EQ(trainN, 9);
    EXPECT_EQ(reserve2, 0.0);
    EXPECT_FLOAT_EQ(p.userVar[0], 0.01f);
    // Record 2099 is the payload alone: its first item is the version item.
    uint32_t tag;
    std::memcpy(&tag, r.param2.data(), 4);
    EXPECT_EQ(tag, 1u);
}

TEST(AdOnline, PreferenceRecordsRoundTripIntoAnotherWindow)
{
    Records r;
    {
        AdOnline a;
        a.trainN = 4;
        a.isFreeRun = 0;
        a.scrollSw = true;
        a.autoScrollWidth = 3.5;
        a.autoTrigIntervalSec = "2*0.5";
        a.isKeepGainAmongExperimentSet = false;
        a.stimulator.userVar[2] = "5";
        Stimulator::setCommand(a.stimulator.dout[1].param, "0,5;1,1;0");
        a.stimulator.dout[1].param.useSw = 1;
        a.inputs[0].selected = true;
        a.inputs[2].selected = true;
        a.inputs[2].setUnit("pA");
        a.inputs[2].scale = 0.25;
        a.applyChannels();
        a.windowFrame = rectT<double>(30, 40, 500, 200);
        r = fillAll(a);
    }
    AdOnline b;
    takeAll(b, r);
    EXPECT_EQ(b.trainN, 4);
    EXPECT_EQ(b.isFreeRun, 0);
    EXPECT_TRUE(b.scrollSw);
    EXPECT_EQ(b.autoScrollWidth, 3.5);
    EXPECT_EQ(b.autoTrigIntervalSec, "2*0.5");
    EXPECT_FALSE(b.isKeepGainAmongExperimentSet);
    EXPECT_EQ(b.stimulator.userVar[2], "5");
    EXPECT_STREQ(b.stimulator.dout[1].param.cmdStr, "0,5;1,1;0");
    EXPECT_TRUE(b.stimulator.dout[1].param.useSw);
    EXPECT_EQ(b.channel_num, 2);
    EXPECT_TRUE(b.inputs[2].selected);
    EXPECT_STREQ(b.channels[1].scaleUnit, "pA");
    EXPECT_EQ(b.channels[1].scale, 0.25);
    EXPECT_EQ(b.windowFrame.o.x, 30);
    EXPECT_EQ(b.windowFrame.s.y, 200);
    // And the same records come back out.
    const Records again = fillAll(b);
    EXPECT_EQ(again.param2, r.param2);
    EXPECT_EQ(std::memcmp(paramOf(again).stimParamDOUT, paramOf(r).stimParamDOUT, sizeof(AdOnlineParam::stimParamDOUT)), 0);
}

TEST(AdOnline, OlderIntervalFieldWinsOverTheText)
{
    AdOnline a;
    Records r = fillAll(a);
    AdOnlineParam p = paramOf(r);
    p.reserve2 = 2.5;
    std::strcpy(p.autoTrigIntervalSec, "1");
    std::memcpy(r.param.data(), &p, sizeof p);
    AdOnline b;
    takeAll(b, r);
    EXPECT_EQ(b.autoTrigIntervalSec, "2.500000");
}

TEST(AdOnline, RefusedHeaderAppliesNothing)
{
    AdOnline a;
    a.trainN = 7;
    Records r = fillAll(a);
    std::fill(r.header.begin(), r.header.end(), 0);   // no recording time: refused
    AdOnline b;
    takeAll(b, r);
    EXPECT_EQ(b.trainN, 1);
}

TEST(AdOnline, RecordsTakenWithoutTheSecondBlockStillApply)
{
    AdOnline a;
    a.trainN = 6;
    Records r = fillAll(a);
    AdOnline b;
    b.takePrefRecord(prefrec::kTypeRecord, 2112, r.header);
    b.takePrefRecord(prefrec::kTypeRecord, 2113, r.param);
    b.takePrefRecord(prefrec::kTypeRecord, 2099, {});
    EXPECT_EQ(b.trainN, 6);
    // Nothing selected in the empty block: as many inputs as channels are selected.
    EXPECT_TRUE(b.inputs[0].selected);
    EXPECT_FALSE(b.inputs[1].selected);
    // A lone 2099 (2112 and 2113 missing) changes nothing.
    AdOnline c;
    c.takePrefRecord(prefrec::kTypeRecord, 2099, r.param2);
    EXPECT_EQ(c.trainN, 1);
}

TEST(AdOnline, StoredUnitKeepsWindowsAndVisibility)
{
    AdOnline a;
    a.windowFrame = rectT<double>(1, 2, 300, 400);
    a.isAdOnlineVisible = false;
    AdConvHeader h;
    AdOnlineParam p;
    AdOnlineParam2 p2;
    a.getParam(&h, &p, &p2);
    a.onTrig = true;
    AdOnline b;
    EXPECT_EQ(b.setParam(&h, &p, &p2, true), 0);
    EXPECT_EQ(b.windowFrame.o.x, 50);
    EXPECT_TRUE(b.isAdOnlineVisible);
    EXPECT_EQ(b.setParam(&h, &p, &p2, false), 0);
    EXPECT_EQ(b.windowFrame.o.x, 1);
    EXPECT_FALSE(b.isAdOnlineVisible);
    EXPECT_FALSE(b.onTrig);
}

TEST(AdOnline, ChannelSelectionTable)
{
    struct Case {
        int inputs;
        bool counter1, counter2;
        int channels;
        bool counter1Used;
    };
    const Case cases[] = {
        {8, true, true, 8, false},
        {7, true, true, 8, true},
        {2, false, true, 3, false},
        {0, false, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs);
        AdOnline a;
        for (int i = 0; i < 8; ++i)
            a.inputs[i].selected = i < c.inputs;
        a.counters[0].selected = c.counter1;
        a.counters[1].selected = c.counter2;
        a.counters[0].setUnit("cnt1");
        a.applyChannels();
        EXPECT_EQ(a.channel_num, c.channels);
        if (c.counter1Used) {
            EXPECT_STREQ(a.channels[7].scaleUnit, "cnt1");
        }
        if (c.inputs == 0) {
            EXPECT_TRUE(a.inputs[0].selected);
        }
    }
}

// A channel hidden in the window stayed hidden when the channel menu changed the recorded set,
// and channels no longer recorded kept their display switch: a new set shows exactly the
// recorded channels.
TEST(AdOnline, RegressionAChangedChannelSetKeptAHiddenChannelHidden)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    a.applyChannels();        // ad 1, as a first start records
    a.channelMenuAction(2);   // and ad 2
    ASSERT_EQ(a.channel_num, 2);
    a.channels[1].dispsw = 0;
    a.channels[5].dispsw = 1;
    a.channelMenuAction(3);   // and ad 3
    ASSERT_EQ(a.channel_num, 3);
    for (int k = 0; k < AdConv::kMaxChannels; ++k)
        EXPECT_EQ(a.channels[k].dispsw, k < 3 ? 1 : 0) << k;
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST(AdOnline, EventDetectionRecordOnlyWithADetector)
{
    AdOnline a;
    std::vector<uint8_t> block(538, 0);
    EXPECT_FALSE(a.fillPrefRecord(prefrec::kTypeRecord, 2118, block));
    EXPECT_EQ(a.eventDetector(false), nullptr);
    std::vector<uint8_t> stored(538, 0xEE);
    a.takePrefRecord(prefrec::kTypeRecord, 2118, stored);
    ASSERT_NE(a.eventDetector(false), nullptr);
    ASSERT_TRUE(a.fillPrefRecord(prefrec::kTypeRecord, 2118, block));
    ASSERT_EQ(block.size(), 538u);
    // The detector's record as it writes it: 4 sets, the stored threshold bytes, reserved 0.
    EXPECT_EQ(block[0], 4);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[10], 0xEE);
    EXPECT_EQ(block[281], 0);
    EXPECT_EQ(block[282], 0);
    EXPECT_EQ(block[537], 0);
}

TEST(AdOnline, EventDetectorIsMadeOnRequestWithTheDefaults)
{
    AdOnline a;
    EXPECT_EQ(a.eventDetector(false), nullptr);
    std::vector<uint8_t> block(538, 0);
    EXPECT_FALSE(a.fillPrefRecord(prefrec::kTypeRecord, 2118, block));

    EventDetect* d = a.eventDetector(true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a.eventDetector(true), d);
    EXPECT_EQ(a.eventDetector(false), d);

    ASSERT_TRUE(a.fillPrefRecord(prefrec::kTypeRecord, 2118, block));
    ASSERT_EQ(block.size(), 538u);
    EventDetectRec expected;
    EventDetect reference;
    reference.getParamToRec(expected, true);
    EXPECT_EQ(std::memcmp(block.data(), &expected, 282), 0);
    EXPECT_TRUE(std::all_of(block.begin() + 282, block.end(), [](uint8_t b) { return b == 0; }));
}

TEST(AdOnline, TakenEventRecordGivesItsSettingsAndASaveWritesThemBack)
{
    // The settings a detector of another run stored.
    EventDetect source;
    source.chan = 2;
    source.sets[1].usesw = true;
    source.sets[1].detectThresReal = -4.5f;
    source.sets[1].trigNoise = true;
    source.sets[3].col = RGBColor{1, 2, 3};
    source.baseline.baselineMethod = 5;
    source.baseline.baselineSmooth = 1e5;
    source.wholeData = false;
    source.dispMode = 4;
    EventDetectRec rec;
    source.getParamToRec(rec, true);
    std::vector<uint8_t> stored(538, 0);
    std::memcpy(stored.data(), &rec, sizeof rec);

    AdOnline a;
    a.takePrefRecord(prefrec::kTypeRecord, 2118, stored);
    EventDetect* d = a.eventDetector(false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->chan, 2);
    EXPECT_TRUE(d->sets[1].usesw);
    EXPECT_EQ(d->sets[1].detectThresReal, -4.5f);
    EXPECT_TRUE(d->sets[1].trigNoise);
    EXPECT_EQ(d->sets[3].col, (RGBColor{1, 2, 3}));
    EXPECT_EQ(d->baseline.baselineMethod, 5);
    EXPECT_EQ(d->baseline.baselineSmooth, 1e5);
    EXPECT_FALSE(d->wholeData);
    EXPECT_EQ(d->dispMode, 4);

    // Taking a second record keeps the same detector and applies the new settings.
    d->sets[0].detectThresReal = 77.0f;
    a.takePrefRecord(prefrec::kTypeRecord, 2118, stored);
    EXPECT_EQ(a.eventDetector(false), d);
    EXPECT_EQ(d->sets[0].detectThresReal, 1.0f);

    // A change made in the window is what the next save stores.
    d->sets[2].leastNecessaryMsec = 8.0f;
    std::vector<uint8_t> block(538, 0);
    ASSERT_TRUE(a.fillPrefRecord(prefrec::kTypeRecord, 2118, block));
    EventDetectRec written;
    std::memcpy(&written, block.data(), sizeof written);
    const float leastNecessaryMsec = written.sets[2].leastNecessaryMsec;   // a packed field
    EXPECT_EQ(leastNecessaryMsec, 8.0f);
    written.sets[2].leastNecessaryMsec = rec.sets[2].leastNecessaryMsec;
    EXPECT_EQ(std::memcmp(&written, &rec, sizeof rec), 0);

    // A short stored record counts as padded with zeros.
    AdOnline b;
    b.takePrefRecord(prefrec::kTypeRecord, 2118, std::vector<uint8_t>(stored.begin(), stored.begin() + 8));
    ASSERT_NE(b.eventDetector(false), nullptr);
    EXPECT_EQ(b.eventDetector(false)->chan, 2);
    EXPECT_FALSE(b.eventDetector(false)->sets[0].usesw);
    EXPECT_EQ(b.eventDetector(false)->baseline.baselineSmooth, 1.0);
}

TEST(AdOnline, ProtocolListIsStoredOnlyWhileTheWindowIsOpen)
{
    AdOnline a;
    a.stimparam.newBunch()->title = "set A";
    std::vector<uint8_t> block;
    EXPECT_FALSE(a.fillPrefRecord(prefrec::kTypeStimulus, 1000, block));
    ASSERT_EQ(a.openWindow(), 0);
    ASSERT_TRUE(a.fillPrefRecord(prefrec::kTypeStimulus, 1000, block));
    AdOnline b;
    b.takePrefRecord(prefrec::kTypeStimulus, 1000, block);
    ASSERT_EQ(b.stimparam.bunches.size(), 1u);
    EXPECT_EQ(b.stimparam.bunches[0]->title, "set A");
}

TEST(AdOnline, DataFileFollowsThePathKey)
{
    AdOnline a;
    const QUrl url = QUrl::fromLocalFile("/tmp/rig/tmp");
    a.takePrefPathURL(url);
    EXPECT_EQ(a.prefPathURL(), url);
}

TEST(AdOnline, TakeIsEnabledOnlyOnAVisibleWindowWithTheControlEnabled)
{
    AlertRecorder alerts;
    AdOnline a;
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagSingleSweep));   // no window
    ASSERT_EQ(a.openWindow(), 0);
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagSingleSweep));   // not shown
    a.bringWindowToFront();
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagSingleSweep));
    EXPECT_FALSE(a.isControlEnabled(4242));                        // no such control
    a.autoTrig = true;
    a.refreshPanel(false);
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagSingleSweep));   // greyed in a trigger mode
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagStop));
    a.autoTrig = false;
    a.refreshPanel(false);
    a.hideControl(AdOnline::kTagSingleSweep);
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagSingleSweep));   // hidden
    a.showControl(AdOnline::kTagSingleSweep, true);
    a.hide();
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagSingleSweep));
}

TEST(AdOnline, SingleSweepWithoutADeviceCompletesAtTheNextIdleStep)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    EXPECT_TRUE(a.panelAction(AdOnline::kTagSingleSweep));
    EXPECT_EQ(a.lastPanelStatus, 0);
    EXPECT_TRUE(a.running);
    EXPECT_TRUE(a.singleSweepPending);
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagSingleSweep));
    a.idle();
    EXPECT_FALSE(a.running);
    EXPECT_FALSE(a.singleSweepPending);
    EXPECT_EQ(a.pointsRead(), 1000);
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagSingleSweep));
    // A second take while a sweep runs ends it and starts another.
    a.panelAction(AdOnline::kTagSingleSweep);
    EXPECT_EQ(a.panelAction(AdOnline::kTagSingleSweep), true);
    EXPECT_EQ(a.lastPanelStatus, 0);
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_FALSE(a.panelAction(12345));
}

TEST(AdOnline, ArmingTwiceIsRefused)
{
    AdOnline a;
    EXPECT_EQ(a.armSweep(true), 0);
    EXPECT_EQ(a.armSweep(true), 256);
    a.endSweep();
    EXPECT_EQ(a.armSweep(false), 0);
}

TEST(AdOnline, SaveWithNothingReadWritesNothingAndAnswers0)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    EXPECT_TRUE(a.panelAction(AdOnline::kTagSave));
    EXPECT_EQ(a.lastPanelStatus, 0);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST(AdOnline, PanelFieldsSetTheWindowState)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    a.setString(AdOnline::kTagDuration, "0.25");
    a.panelAction(AdOnline::kTagDuration);
    EXPECT_DOUBLE_EQ(a.duration, 0.25);
    EXPECT_EQ(a.sampling_num, 2500);
    EXPECT_EQ(a.getString(AdOnline::kTagDuration), "0.25");
    // A duration refused leaves the sweep as it was, and the field shows it again.
    for (const char* refused : {"0", "-2", "300000"}) {
        a.setString(AdOnline::kTagDuration, refused);
        a.panelAction(AdOnline::kTagDuration);
        EXPECT_DOUBLE_EQ(a.duration, 0.25) << refused;
        EXPECT_EQ(a.getString(AdOnline::kTagDuration), "0.25") << refused;
    }
    a.setString(AdOnline::kTagAutoScrollWidth, "0.3");
    a.panelAction(AdOnline::kTagAutoScrollWidth);
    EXPECT_EQ(a.autoScrollWidth, 1.0);
    a.turnControl(AdOnline::kTagAutoTrigger, true, true);
    a.panelAction(AdOnline::kTagAutoTrigger);
    a.turnControl(AdOnline::kTagExternalTrigger, true, true);
    a.panelAction(AdOnline::kTagExternalTrigger);
    EXPECT_TRUE(a.onTrig);
    EXPECT_FALSE(a.autoTrig);
    EXPECT_FALSE(a.isControlOn(AdOnline::kTagAutoTrigger));
    // Interval text shown as a number only when it is one.
    a.autoTrigIntervalSec = "0.5";
    a.refreshPanel(false);
    EXPECT_EQ(a.getString(AdOnline::kTagTriggerInterval), "0.50");
    a.autoTrigIntervalSec = "2*0.5";
    a.refreshPanel(false);
    EXPECT_EQ(a.getString(AdOnline::kTagTriggerInterval), "2*0.5");
}

// The interval field shows milliseconds, and a typed value was read as a thousand times as many
// microseconds: the shown "0.100" made the interval 100 ms, and 0.2 ms gave 200 ms.
TEST(AdOnline, RegressionTypedSamplingIntervalWasAThousandTimesTooLong)
{
    struct Case {
        const char* typed;
        double intervalMs;   // what the record then samples at
        int32_t points;      // of the default 0.1-s sweep
        bool refused;        // 256 shown: held within the board's limits
    };
    // 0.3 ms counted in 10-ns steps is 300 µs (divided by 0.001 ms it would truncate to 299);
    // below the board's smallest interval (1 µs) the smallest is taken, and the user is told.
    const Case cases[] = {
        {"0.2", 0.2, 500, false},
        {"0.3", 0.3, 333, false},
        {"0.0125", 0.012, 8333, false},
        {"1", 1.0, 100, false},
        {"0.0001", 0.001, 100000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        AlertRecorder alerts;
        AdOnline a;
        a.bringWindowToFront();
        ASSERT_EQ(a.getString(AdOnline::kTagInterval), "0.100");
        a.setString(AdOnline::kTagInterval, c.typed);
        a.panelAction(AdOnline::kTagInterval);
        EXPECT_NEAR(a.intervalSec() * 1000.0, c.intervalMs, 1e-12);
        EXPECT_DOUBLE_EQ(a.duration, 0.1);
        EXPECT_EQ(a.sampling_num, c.points);
        EXPECT_EQ(a.samples.w_, c.points);
        EXPECT_EQ(a.getString(AdOnline::kTagInterval), QString::asprintf("%.3f", c.intervalMs));
        EXPECT_EQ(alerts.texts.size(), c.refused ? 1 : 0);
        EXPECT_EQ(a.lastPanelStatus, c.refused ? 256 : 0);
    }
}

// Entering the interval that is already set (the field's own text) changes nothing and leaves
// the running sweep running.
TEST(AdOnline, RegressionTheShownIntervalEnteredAgainEndedTheSweepAndChangedIt)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    ASSERT_EQ(a.armSweep(true, nullptr, false), 0);
    a.panelAction(AdOnline::kTagInterval);
    EXPECT_TRUE(a.running);
    EXPECT_TRUE(a.armed);
    EXPECT_EQ(a.interval_unit, 100);
    EXPECT_EQ(a.sampling_num, 1000);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

// The stimulator's Sweep with the on-line window not on screen (as the program starts, or closed):
// it started a sweep there that no tick ever ended, Sweep and Update grey for good, without a
// word. The on-line window comes up and takes the sweep to its end; without a board the
// stimulator's window says so, and the Log is told once.
TEST(Stimulator, SweepWithTheOnlineWindowHiddenShowsItAndEnds)
{
    AlertRecorder alerts;
    QStringList logged;
    setLogAppender([&](const QString& text) { logged << text; });
    struct LogGuard {
        ~LogGuard() { setLogAppender(nullptr); }
    } logGuard;
    AdOnline a;
    ASSERT_EQ(a.openWindow(), 0);
    ASSERT_EQ(a.stimulator.openWindow(), 0);
    a.stimulator.show();
    EXPECT_EQ(a.stimulator.getString(Stimulator::kTagBoardStatus), QString::fromLatin1(Stimulator::kNoBoardText));
    a.stimulator.activate(true);
    a.stimulator.activate(true);
    qvDrainMainQueue();
    EXPECT_EQ(logged.filter(QString::fromLatin1(Stimulator::kNoBoardText)).size(), 1) << logged.join('|').toStdString();

    const int beeps = NSApp()->beepCount();
    EXPECT_TRUE(a.stimulator.action(98));
    EXPECT_EQ(NSApp()->beepCount(), beeps);
    ASSERT_TRUE(a.window() && a.window()->isVisibleNS());
    EXPECT_TRUE(a.singleSweepPending);
    EXPECT_FALSE(a.stimulator.isControlEnabled(98));
    a.idle();
    EXPECT_FALSE(a.running);
    EXPECT_FALSE(a.singleSweepPending);
    EXPECT_EQ(a.pointsRead(), 1000);
    EXPECT_TRUE(a.stimulator.isControlEnabled(98));
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join('|').toStdString();
}

TEST(Stimulator, BuildIsRefusedWithoutItsWindow)
{
    AdOnline a;
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 256);
}

TEST(Stimulator, BuildSizesTheRecordAndMakesTheDefaultOutputs)
{
    AdOnline a;
    a.bringStimulatorToFront();
    const int before = NSApp()->beepCount();
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    // DA0-DA2 used: three channels one sample period per channel longer than the sweep.
    EXPECT_EQ(a.stimulator.channel_num, 3);
    EXPECT_NEAR(a.stimulator.duration, a.duration + 3 * a.intervalSec(), 1e-12);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(a.stimulator.da[k].lastStatus, 0) << k;
    EXPECT_TRUE(a.stimulator.isControlHidden(81));
    EXPECT_TRUE(a.stimulator.isControlHidden(84));   // DA3 not used
    EXPECT_FALSE(a.stimulator.modified);
    EXPECT_EQ(NSApp()->beepCount(), before);
    // DA2 "0,20;m/20 - 2,60;0": 0 for 20 ms, then the ramp from -2 (codes -2000).
    const short* da2 = a.stimulator.samples.at(0, 2);
    EXPECT_EQ(da2[199], 0);
    EXPECT_EQ(da2[200], -2000);
    EXPECT_EQ(da2[201], -1995);
    // No output used: the record's data are cleared and the build answers 0.
    for (int k = 0; k < 4; ++k)
        a.stimulator.da[k].param.useSw = 0;
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    EXPECT_FALSE(a.stimulator.databuf_valid);
}

TEST(Stimulator, AFailingOutputIsClearedAndMarkedWhileTheOthersAreBuilt)
{
    AdOnline a;
    a.bringStimulatorToFront();
    Stimulator::setCommand(a.stimulator.da[2].param, "1,-5");
    const int before = NSApp()->beepCount();
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    EXPECT_EQ(a.stimulator.da[2].lastStatus, 264);
    EXPECT_FALSE(a.stimulator.isControlHidden(83));
    EXPECT_TRUE(a.stimulator.isControlHidden(81));
    EXPECT_EQ(NSApp()->beepCount(), before + 1);
    EXPECT_TRUE(a.stimulator.modified);
    const short* da2 = a.stimulator.samples.at(0, 2);
    EXPECT_TRUE(std::all_of(da2, da2 + a.stimulator.samples.w_, [](short v) { return v == 0; }));
    EXPECT_EQ(a.stimulator.samples.at(0, 0)[400], short(std::trunc(500 * std::sin(0.1 * 10.0))));
}

// A data reference found its record only when an open A/D window showed it: naming another
// sweep of the file such a window has open failed with a syntax error (264) and a zero output.
TEST(Stimulator, RegressionADataReferenceToAnotherSweepOfAnOpenFileFailed)
{
    AlertRecorder alerts;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ex.DTA"));
    AdOnline a;
    a.bringWindowToFront();
    a.setFile(fileT(QUrl::fromLocalFile(path)));
    // Two sweeps saved by the window: the first all 7, the second steps of ten samples (sample i
    // holds i / 10).
    QString ids[2];
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(a.panelAction(AdOnline::kTagSingleSweep));
        a.idle();
        ASSERT_FALSE(a.running);
        short* row = a.samples.at(0, 0);
        for (int i = 0; i < a.sampling_num; ++i)
            row[i] = short(s == 0 ? 7 : i / 10);
        ASSERT_TRUE(a.panelAction(AdOnline::kTagSave));
        ASSERT_EQ(a.lastPanelStatus, 0);
        ids[s] = a.dataIDString();
    }
    ASSERT_NE(ids[0], ids[1]);
    // A window on the file shows the first sweep.
    AdDialogOffline shown(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(readRawAdData(&shown, &loc), 0);
    ASSERT_EQ(shown.dataIDString(), ids[0]);
    ASSERT_EQ(shown.channelData(0)[0], 7);

    a.bringStimulatorToFront();
    for (int k = 1; k < 4; ++k)
        a.stimulator.da[k].param.useSw = 0;
    Stimulator::setCommand(a.stimulator.da[0].param, ("{" + ids[1].toLower() + "},10").toStdString());
    a.stimulator.da[0].param.useSw = 1;
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    EXPECT_EQ(a.stimulator.da[0].lastStatus, 0);
    // The second sweep is replayed at the stimulator's 0.1 ms for 10 ms: value i / 10 in the middle
    // of each step, times 1000 codes a unit (scale 1.0), then held.
    const short* da0 = a.stimulator.samples.at(0, 0);
    for (int step = 0; step < 10; ++step)
        EXPECT_EQ(da0[step * 10 + 5], step * 1000) << step;
    EXPECT_EQ(da0[500], da0[100]);
    // The window now shows the sweep it was asked for.
    EXPECT_EQ(shown.dataIDString(), ids[1]);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join('|').toStdString();
}

TEST(Stimulator, DigitalLinesShareOneChannelAtTheirDrawingLevels)
{
    AdOnline a;
    a.bringStimulatorToFront();
    for (int k = 0; k < 4; ++k)
        a.stimulator.da[k].param.useSw = 0;
    Stimulator::setCommand(a.stimulator.dout[1].param, "0,1;1,1;0");
    Stimulator::setCommand(a.stimulator.dout[3].param, "1,1;0");
    a.stimulator.dout[1].param.useSw = 1;
    a.stimulator.dout[3].param.useSw = 1;
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    EXPECT_EQ(a.stimulator.channel_num, 1);
    EXPECT_EQ(a.stimulator.dout[1].samples.data()[5], 0);
    EXPECT_EQ(a.stimulator.dout[1].samples.data()[15], 3840);
    EXPECT_EQ(a.stimulator.dout[3].samples.data()[5], 5120);
    EXPECT_EQ(a.stimulator.dout[3].samples.data()[15], 0);
    EXPECT_EQ(a.stimulator.channels[0].dmax, 5120);
    EXPECT_EQ(a.stimulator.dout[0].samples.count(), 0);
}

// The digital channel's range ends at the level of the highest line that was built: a line whose
// command fails is all 0 and does not stretch it (it ended at the failed line's level before).
TEST(Stimulator, DigitalRangeEndsAtTheHighestLineBuilt)
{
    struct Case {
        const char* ttl1;
        const char* ttl3;
        short dmax;
    };
    const Case cases[] = {
        {"0,1;1,1;0", "1,-5", short(3200 + 640 * 1)},
        {"1,-5", "1,1;0", short(3200 + 640 * 3)},
    };
    for (const Case& c : cases) {
        AdOnline a;
        a.bringStimulatorToFront();
        for (int k = 0; k < 4; ++k)
            a.stimulator.da[k].param.useSw = 0;
        Stimulator::setCommand(a.stimulator.dout[1].param, c.ttl1);
        Stimulator::setCommand(a.stimulator.dout[3].param, c.ttl3);
        a.stimulator.dout[1].param.useSw = 1;
        a.stimulator.dout[3].param.useSw = 1;
        EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
        EXPECT_EQ(a.stimulator.channels[0].dmin, 0) << c.ttl1 << " " << c.ttl3;
        EXPECT_EQ(a.stimulator.channels[0].dmax, c.dmax) << c.ttl1 << " " << c.ttl3;
    }
}

// Showing the stimulator's window never brings a correlation window with it, even when its record
// is marked for one (the A/D Option menu's item marks a hidden window).
TEST(Stimulator, ShowingTheWindowBringsNoCorrelationWindow)
{
    AdOnline a;
    a.bringStimulatorToFront();
    a.stimulator.hide();
    auto panelOpen = [&a] { return a.stimulator.correlation && a.stimulator.correlation->panelOpen; };
    ASSERT_FALSE(panelOpen());
    a.stimulator.correlationShown = true;
    a.stimulator.show();
    qvDrainMainQueue();
    ASSERT_TRUE(a.stimulator.window() && a.stimulator.window()->isVisibleNS());
    EXPECT_FALSE(panelOpen());
    a.stimulator.hide();
}

// DA0 not used, DA1 used: DA1's samples go to display channel 0 and are made with the scale of
// channel record 1, the output's own (an earlier build took display channel 0's scale).
TEST(Stimulator, AnalogCodesUseTheScaleOfTheOutputsOwnChannelRecord)
{
    AdOnline a;
    a.bringStimulatorToFront();
    for (int k = 0; k < 4; ++k)
        a.stimulator.da[k].param.useSw = 0;
    Stimulator::setCommand(a.stimulator.da[1].param, "1,10");
    a.stimulator.da[1].param.useSw = 1;
    a.stimulator.channels[0].scale = 2.0;
    a.stimulator.channels[1].scale = 0.5;
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    EXPECT_EQ(a.stimulator.channel_num, 1);
    // Level 1 times 1000 / 0.5 (record 1), not 1000 / 2.0 (record 0).
    EXPECT_EQ(a.stimulator.samples.at(0, 0)[0], 2000);
    // With DA0 used as well, each output takes its own record's scale: DA0 with 2.0, DA1 with 0.5.
    Stimulator::setCommand(a.stimulator.da[0].param, "1,10");
    a.stimulator.da[0].param.useSw = 1;
    a.stimulator.channels[0].scale = 2.0;
    a.stimulator.channels[1].scale = 0.5;
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    EXPECT_EQ(a.stimulator.samples.at(0, 0)[0], 500);
    EXPECT_EQ(a.stimulator.samples.at(0, 1)[0], 2000);
}

TEST(Stimulator, SweepCounterUseIsFoundAndTheCounterFieldBuildsWithIt)
{
    AdOnline a;
    a.bringStimulatorToFront();
    Stimulator::setCommand(a.stimulator.da[0].param, "cos(m),10");
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    EXPECT_FALSE(a.stimulator.usesSweepCounter);
    Stimulator::setCommand(a.stimulator.da[0].param, "sin(c),10");
    a.stimulator.setString(102, "5");
    a.stimulator.action(102);
    EXPECT_EQ(a.stimulator.counter, 5u);
    EXPECT_TRUE(a.stimulator.usesSweepCounter);
    EXPECT_EQ(a.stimulator.samples.at(0, 0)[0], short(std::trunc(1000 * std::sin(5.0))));
}

TEST(Stimulator, IntervalBelowTheBoardsSmallestTakesTheSmallest)
{
    AdOnline a;
    a.bringStimulatorToFront();
    a.interval_unit = 1;
    a.stimulator.interval_unit = 100;
    EXPECT_EQ(a.stimulator.buildWaveforms(-1), 0);
    EXPECT_EQ(a.stimulator.interval_unit, std::max(1, a.stimulator.minIntervalUnits()));
}

TEST(Stimulator, CommandEditsDoNotBuildAndNegativeCounterBecomes0)
{
    AdOnline a;
    a.bringStimulatorToFront();
    a.stimulator.modified = false;
    a.stimulator.setString(Stimulator::commandTag(3), "0,10;1,5;0");
    a.stimulator.action(Stimulator::commandTag(3));
    EXPECT_STREQ(a.stimulator.da[3].param.cmdStr, "0,10;1,5;0");
    EXPECT_TRUE(a.stimulator.modified);
    a.stimulator.counter = 4;
    a.stimulator.setString(102, "-3");
    a.stimulator.action(102);
    EXPECT_EQ(a.stimulator.counter, 0u);
}

TEST(AdOnline, StopCommandPressesStopOnlyWhenItIsEnabled)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    messageT stop;
    stop.code = 31005;
    a.autoTrig = true;
    a.doCommand(&stop);   // Stop is still greyed: nothing happens
    EXPECT_TRUE(a.autoTrig);
    a.refreshPanel(false);
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagStop));
    a.doCommand(&stop);
    EXPECT_FALSE(a.autoTrig);
    messageT quit;
    quit.code = 30004;
    ASSERT_EQ(a.armSweep(true), 0);
    a.doCommand(&quit);
    EXPECT_FALSE(a.running);
}

// Regression: stored fixed-length texts may fill their fields without a NUL; they are read
// within the field.
TEST(AdOnline, StoredTextsWithoutTheirEndAreReadWithinTheField)
{
    AdOnline a;
    Records r = fillAll(a);
    AdOnlineParam p = paramOf(r);
    std::memset(p.stimParamDA[0].cmdStr, '1', sizeof p.stimParamDA[0].cmdStr);
    std::memset(p.stimParamDOUT[3].cmdStr, '2', sizeof p.stimParamDOUT[3].cmdStr);
    std::memset(p.autoTrigIntervalSec, '3', sizeof p.autoTrigIntervalSec);
    std::memcpy(r.param.data(), &p, sizeof p);
    AdOnline b;
    takeAll(b, r);
    EXPECT_EQ(std::string(b.stimulator.da[0].param.cmdStr), std::string(255, '1'));
    EXPECT_EQ(std::string(b.stimulator.dout[3].param.cmdStr), std::string(255, '2'));
    EXPECT_EQ(b.autoTrigIntervalSec, std::string(30, '3'));
    // Stored again, every text ends inside its field.
    const AdOnlineParam again = paramOf(fillAll(b));
    EXPECT_EQ(again.autoTrigIntervalSec[29], 0);
    EXPECT_EQ(again.stimParamDA[0].cmdStr[255], 0);
}

TEST(AdOnline, ChosenStimulusUnitAppliesItsSettingsAndKeepsTheDisplay)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    Stimulator::setCommand(a.stimulator.da[3].param, "2,5;0");
    a.stimulator.da[3].param.useSw = 1;
    a.trainN = 7;
    StimParamUnit unit;
    a.fillStimUnit(&unit);
    // Later the window changes: other commands and display settings.
    Stimulator::setCommand(a.stimulator.da[3].param, "0");
    a.trainN = 2;
    a.channels[0].gain = 500;
    a.channels[0].setOffset(-250);
    a.channels[0].scale = 3.0;
    a.baseline[0] = 0.25f;
    a.autoTrig = true;
    ASSERT_EQ(a.armSweep(true), 0);
    ASSERT_EQ(a.chooseStimUnit(unit), 0);
    EXPECT_FALSE(a.running);
    EXPECT_FALSE(a.autoTrig);
    EXPECT_STREQ(a.stimulator.da[3].param.cmdStr, "2,5;0");
    EXPECT_EQ(a.trainN, 7);
    EXPECT_EQ(a.channels[0].gain, 500);
    EXPECT_EQ(a.channels[0].offset, -250);
    EXPECT_FLOAT_EQ(a.baseline[0], 0.25f);
    // The gain is kept among the set by default: the scale stays too.
    EXPECT_DOUBLE_EQ(a.channels[0].scale, 3.0);
}

// A chosen stored unit brings its own record header, comment included, but the window went on
// showing the comment it had before: what was shown was not what the next save would write.
TEST(AdOnline, RegressionAChosenUnitsCommentWasNotShown)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    a.setComment("cell 3 before the drug");
    StimParamUnit unit;
    a.fillStimUnit(&unit);
    a.setComment("later");
    a.updateLegend(false);
    ASSERT_EQ(a.getString(AdDialog::kTagComment), QStringLiteral("later"));
    ASSERT_EQ(a.chooseStimUnit(unit), 0);
    EXPECT_EQ(a.commentString(), QStringLiteral("cell 3 before the drug"));
    EXPECT_EQ(a.getString(AdDialog::kTagComment), QStringLiteral("cell 3 before the drug"));
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST(AdOnline, ShorterSweepsCutTheStimulatorsShownTime)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    a.stimulator.AdConv::setDisplayRange(0.01, 0.08);
    a.setString(AdOnline::kTagDuration, "0.05");
    a.panelAction(AdOnline::kTagDuration);
    EXPECT_DOUBLE_EQ(a.duration, 0.05);
    EXPECT_DOUBLE_EQ(a.stimulator.disp_starttime, 0.01);
    EXPECT_DOUBLE_EQ(a.stimulator.disp_stoptime, 0.05);
    // A longer sweep leaves it as it is.
    a.setString(AdOnline::kTagDuration, "0.2");
    a.panelAction(AdOnline::kTagDuration);
    EXPECT_DOUBLE_EQ(a.stimulator.disp_stoptime, 0.05);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

// The replot needs the sweeps in a data file: with the peak plot on the on-line window says so
// and changes nothing; with it off, or for other controls, it acts as any A/D window.
TEST(AdOnline, ReplotFromThePeakPanelIsRefusedWithItsReason)
{
    AlertRecorder alerts;
    AdOnline a;
    a.isPlotting = true;
    EXPECT_EQ(a.peakDialogAction(AdOnline::kPeakReplot), 0);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], QStringLiteral("Not available in on-line Oscillo. Open data file in another window and use this."));
    a.isPlotting = false;
    EXPECT_EQ(a.peakDialogAction(AdOnline::kPeakReplot), 0);
    EXPECT_EQ(alerts.texts.size(), 1);
}

// The on-line window had none of the A/D window's own controls for its sweeps: no peak switch
// (the peak measurement, the peak plot and the trend fields could only come from stored
// settings), no transfer to the layout and no counts of the sweeps each transfer takes. The peak
// panel then offered the replot, which the sweep being recorded cannot have, and its plot switch
// did not make the window plot the peaks of its sweeps.
TEST(AdOnline, RegressionThePeakSwitchTransferCountsAndPlotSwitchWereMissing)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    const int64_t added[] = {AdDialog::kTagPeakSwitch, AdOnline::kTagToLayout, AdDialog::kTagAverageCount,
                             AdDialog::kTagLayoutPageCount, AdDialog::kTagMultiSweepCount};
    for (int64_t tag : added)
        EXPECT_NE(a.viewWithTag(tag), nullptr) << tag;
    EXPECT_EQ(a.getString(AdDialog::kTagAverageCount), QStringLiteral("5"));
    a.setString(AdDialog::kTagAverageCount, QStringLiteral("3"));
    a.action(AdDialog::kTagAverageCount);
    EXPECT_EQ(a.averageCount, 3u);

    a.turnControl(AdDialog::kTagPeakSwitch, true, true);
    a.action(AdDialog::kTagPeakSwitch);
    EXPECT_TRUE(a.isPeak);
    AdDialog::PeakDialog& panel = AdDialog::peakDialog();
    ASSERT_TRUE(panel.isOpen());
    EXPECT_EQ(panel.shownAd, &a);
    EXPECT_TRUE(panel.window()->isVisibleNS());

    panel.turnControl(AdDialog::kPeakPlotSwitch, true, true);
    EXPECT_EQ(a.peakDialogAction(AdDialog::kPeakPlotSwitch), 0);
    EXPECT_TRUE(a.isPlotting);
    EXPECT_FALSE(panel.isControlHidden(AdDialog::kPeakPlotClear));
    EXPECT_TRUE(panel.isControlHidden(AdDialog::kPeakReplot));
    AdConvHeader header;
    AdOnlineParam param;
    AdOnlineParam2 param2;
    a.getParam(&header, &param, &param2);
    EXPECT_EQ(param.isPeakOn, 1);
    EXPECT_EQ(param.isPlotting, 1);

    panel.turnControl(AdDialog::kPeakPlotSwitch, false, true);
    a.peakDialogAction(AdDialog::kPeakPlotSwitch);
    EXPECT_FALSE(a.isPlotting);
    a.turnControl(AdDialog::kTagPeakSwitch, false, true);
    a.action(AdDialog::kTagPeakSwitch);
    EXPECT_FALSE(panel.window()->isVisibleNS());
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join('|').toStdString();
}

namespace {

// HOME and XDG_CONFIG_HOME pointed into a folder of the test's own, put back when it ends.
class HomeInFolder {
public:
    explicit HomeInFolder(const QString& folder)
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            kept_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
        qputenv("HOME", folder.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/.config")).toLocal8Bit());
    }
    ~HomeInFolder()
    {
        for (const Kept& k : kept_) {
            if (k.wasSet)
                qputenv(k.name, k.value);
            else
                qunsetenv(k.name);
        }
    }

private:
    struct Kept {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Kept> kept_;
};

} // namespace

// A first start has no data file named in the preferences: a sweep saved with Save went nowhere
// and the user was told "An error occured." The window's file is on the desktop until another is
// named, and the desktop folder is made when the account has none yet.
TEST(AdOnline, RegressionFirstSaveWithoutANamedFileGoesToTheDesktop)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const HomeInFolder inFolder(home.path());
    const QString expected = home.path() + QStringLiteral("/Desktop/untitled.dta");
    AlertRecorder alerts;
    AdOnline a;
    fileT named(a.datafile);
    named.setupURL();
    EXPECT_EQ(named.url.toLocalFile(), expected);
    a.bringWindowToFront();
    ASSERT_TRUE(a.panelAction(AdOnline::kTagSingleSweep));
    a.idle();
    ASSERT_EQ(a.pointsRead(), 1000);
    ASSERT_TRUE(a.panelAction(AdOnline::kTagSave));
    EXPECT_EQ(a.lastPanelStatus, 0);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(QFileInfo::exists(expected));
    AdConv rec;
    rec.setFile(fileT(QUrl::fromLocalFile(expected)));
    ASSERT_EQ(rec.readFromFile(0, 0, false), 0);
    EXPECT_EQ(rec.sampleCount(), 1000);
    EXPECT_EQ(rec.channel_num, 1);
}

// A preference file of an earlier version kept an empty "AdOnlinePath", which the loader hands
// over as a file named "tmp" without a folder: saves went nowhere. A stored path with a folder is
// kept as it is.
TEST(AdOnline, RegressionStoredPathWithoutAFolderSavesOnTheDesktop)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const HomeInFolder inFolder(home.path());
    const QString desktop = home.path() + QStringLiteral("/Desktop/");
    struct Case {
        QUrl stored;
        QString expected;
    };
    const Case cases[] = {
        {QUrl(), desktop + QStringLiteral("untitled.dta")},
        {QUrl(QStringLiteral("tmp")), desktop + QStringLiteral("tmp.dta")},
        {QUrl::fromLocalFile(QStringLiteral("/tmp/rig/tmp")), QStringLiteral("/tmp/rig/tmp")},
    };
    for (const Case& c : cases) {
        AdOnline a;
        a.takePrefPathURL(c.stored);
        fileT named(a.datafile);
        named.setupURL();
        EXPECT_EQ(named.url.toLocalFile(), c.expected) << c.stored.toString().toStdString();
    }
}

namespace {

// Counts the paints a widget receives.
struct PaintCounterKe : QObject {
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, e);
    }
};

} // namespace

// A new duration empties the sweep and sets the display range to the new length, but the
// oscilloscope was not drawn again: the last sweep's trace stayed on the screen over the old time
// range until something else repainted the window. The interval field redrew it already.
TEST(AdOnline, RegressionANewDurationLeftTheOldSweepDrawn)
{
    AlertRecorder alerts;
    AdOnline a;
    a.bringWindowToFront();
    ASSERT_TRUE(a.panelAction(AdOnline::kTagSingleSweep));
    a.idle();
    ASSERT_EQ(a.pointsRead(), 1000);
    QWidget* view = a.mainView();
    ASSERT_NE(view, nullptr);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    PaintCounterKe counter;
    view->installEventFilter(&counter);
    a.setString(AdOnline::kTagDuration, "0.25");
    ASSERT_TRUE(a.panelAction(AdOnline::kTagDuration));
    ASSERT_DOUBLE_EQ(a.duration, 0.25);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    view->removeEventFilter(&counter);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST(AdOnline, SettingsTakenAndAppliedOnTheSameWindowComeBackUnchangedButTheTriggers)
{
    AdOnline a;
    a.trainN = 5;
    a.autoScrollWidth = 2.5;
    a.autoTrigIntervalSec = "0.75";
    a.stimulator.userVar[1] = "3.5";
    a.windowFrame = rectT<double>(12, 34, 400, 250);
    a.inputs[1].selected = true;
    a.inputs[3].selected = true;
    a.inputs[3].setUnit("nA");
    a.applyChannels();
    a.onTrig = true;
    a.autoTrig = true;
    AdConvHeader h1;
    AdOnlineParam p1;
    AdOnlineParam2 q1;
    a.getParam(&h1, &p1, &q1);
    ASSERT_EQ(a.setParam(&h1, &p1, &q1, false), 0);
    EXPECT_FALSE(a.onTrig);
    EXPECT_FALSE(a.autoTrig);
    AdConvHeader h2;
    AdOnlineParam p2;
    AdOnlineParam2 q2;
    a.getParam(&h2, &p2, &q2);
    EXPECT_EQ(std::memcmp(&h1, &h2, sizeof h1), 0);
    EXPECT_EQ(p2.onTrig, 0);
    EXPECT_EQ(p2.autoTrig, 0);
    p1.onTrig = p1.autoTrig = 0;
    EXPECT_EQ(std::memcmp(&p1, &p2, sizeof p1), 0);
    taggedBlockT f1, f2;
    ASSERT_EQ(q1.flatten(&f1), 0);
    ASSERT_EQ(q2.flatten(&f2), 0);
    EXPECT_EQ(taggedBlockPayload(f1), taggedBlockPayload(f2));
}

TEST(AdOnline, RecordWithEveryEntryUnselectedSelectsAsManyInputsAsItHasChannels)
{
    AdOnline a;
    for (int i : {2, 4, 6})
        a.inputs[i].selected = true;
    a.applyChannels();
    ASSERT_EQ(a.channel_num, 3);
    AdConvHeader h;
    AdOnlineParam p;
    AdOnlineParam2 q;
    a.getParam(&h, &p, &q);
    for (auto& e : q.adCh)
        e->selected = false;
    for (auto& e : q.counterCh)
        e->selected = false;
    AdOnline b;
    ASSERT_EQ(b.setParam(&h, &p, &q, true), 0);
    EXPECT_EQ(b.channel_num, 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b.inputs[i].selected, i < 3) << i;
    EXPECT_FALSE(b.counters[0].selected);
    EXPECT_FALSE(b.counters[1].selected);
}
