#include "tests/ephys/online/view/onlineSweepFixture.h"
#include "core/forkIO.h"
#include "ui/wincNS.h"
#include "ephys/data/ElOpSaveAs.h"
#include "ui/messageT.h"

#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The on-line window with two inputs, 0.05-s sweeps of 500 points at 0.1 ms.
class SweepCycle : public OnlineSweepFixture {
protected:
    void SetUp() override
    {
        openWindow(0.05, 500);
        a->bringWindowToFront();
    }

    void useStimulus(const char* command)
    {
        ASSERT_EQ(a->stimulator.openWindow(), 0);
        for (int k = 0; k < 8; ++k)
            a->stimulator.output(k).param.useSw = 0;
        Stimulator::setCommand(a->stimulator.da[0].param, command);
        a->stimulator.da[0].param.useSw = 1;
        ASSERT_EQ(a->stimulator.buildWaveforms(-1), 0);
        ASSERT_EQ(a->stimulator.da[0].lastStatus, 0);
    }

    // Every sweep of the data file: the samples of channel 0 and channel 1.
    struct Sweep {
        std::vector<short> ch0, ch1;
    };
    std::vector<Sweep> readBack()
    {
        std::vector<Sweep> out;
        AdConv rec;
        rec.setFile(fileT(QUrl::fromLocalFile(dir.filePath(QStringLiteral("online.dat")))));
        for (statusT st = rec.readFromFile(0, 0, false); st == 0; st = rec.readFromFile(1, 1, false)) {
            Sweep s;
            EXPECT_EQ(rec.channel_num, 2);
            s.ch0.assign(rec.channelData(0), rec.channelData(0) + rec.sampleCount());
            s.ch1.assign(rec.channelData(1), rec.channelData(1) + rec.sampleCount());
            out.push_back(std::move(s));
        }
        return out;
    }

    static std::vector<short> testSignal(int sweep, int n)
    {
        std::vector<short> v;
        for (int i = 0; i < n; ++i)
            v.push_back(SimulatedSampleSource::signal(sweep, i));
        return v;
    }
};

// Level `level` from 5 ms to 15 ms of a 500-point sweep, 0 elsewhere, at 1000 codes per unit.
std::vector<short> pulse(int level)
{
    std::vector<short> v(500, 0);
    std::fill(v.begin() + 50, v.begin() + 150, short(level * 1000));
    return v;
}

TEST_F(SweepCycle, TrainOfTriggeredSweepsIsRecordedAndSavedSampleForSample)
{
    // c follows the sweep number, so each sweep's looped-back stimulus differs.
    useStimulus("0,5;1+c,10;0");
    EXPECT_TRUE(a->stimulator.usesSweepCounter);
    a->autoSave = true;
    a->isFreeRun = 0;
    a->trainN = 3;
    a->autoTrigIntervalSec = "0.1";
    const double t0 = clock.now();
    a->turnControl(AdOnline::kTagAutoTrigger, true, true);
    a->panelAction(AdOnline::kTagAutoTrigger);
    for (int i = 0; i < 40 && a->autoTrig; ++i)
        tick();
    EXPECT_FALSE(a->autoTrig);
    EXPECT_FALSE(a->running);
    EXPECT_EQ(a->sweepIndex, 3);
    // One sweep every 0.1 s although the idle step ticks every 50 ms.
    ASSERT_EQ(source.startTimes.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(source.startTimes[size_t(k)], t0 + 0.1 * k, 1e-9) << k;
    EXPECT_EQ(a->lastPanelStatus, 0);
    // Only the question before triggered sweeps are saved (answered OK).
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Auto Save is turned ON.  Start auto trig?")});

    const std::vector<Sweep> sweeps = readBack();
    ASSERT_EQ(sweeps.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sweeps[size_t(k)].ch0, testSignal(k, 500)) << k;
        EXPECT_EQ(sweeps[size_t(k)].ch1, pulse(1 + k)) << k;
    }
    EXPECT_EQ(logged.filter(QStringLiteral("ad save 'online.dat'")).size(), 3);
    EXPECT_TRUE(logged.filter(QStringLiteral("BUG")).isEmpty());
}

TEST_F(SweepCycle, SingleSweepEndsWhenTheSourceHasDeliveredItAll)
{
    useStimulus("0,5;1,10;0");
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    ASSERT_EQ(a->lastPanelStatus, 0);
    tick();   // armed and started at this moment: nothing has arrived yet
    EXPECT_TRUE(a->running);
    EXPECT_TRUE(a->singleSweepPending);
    tick();
    EXPECT_FALSE(a->running);
    EXPECT_FALSE(a->singleSweepPending);
    EXPECT_EQ(a->pointsRead(), 500);
    EXPECT_EQ(std::vector<short>(a->channelData(0), a->channelData(0) + 500), testSignal(0, 500));
    EXPECT_EQ(std::vector<short>(a->channelData(1), a->channelData(1) + 500), pulse(1));
    // Nothing is saved without auto save.
    EXPECT_TRUE(readBack().empty());
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSave));
    EXPECT_EQ(a->lastPanelStatus, 0);
    ASSERT_EQ(readBack().size(), 1u);
}

TEST_F(SweepCycle, ASourceThatStopsDeliveringIsReportedOnceAndStopSavesWhatCame)
{
    source.stopAfter = 200;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(60);   // 3 s: past the sweep's 0.05 s + 2 s
    EXPECT_TRUE(a->running);
    ASSERT_EQ(logged.filter(QStringLiteral("BUG report! Report the following information.")).size(), 1);
    const QString report = logged.join(QString());
    EXPECT_TRUE(report.contains(QStringLiteral(" readDataPoints = 400, total data points = 1000\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral(" adintcount = 1\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("overflow = 0\n")));

    ASSERT_TRUE(a->panelAction(AdOnline::kTagStop));
    EXPECT_FALSE(a->running);
    EXPECT_EQ(a->pointsRead(), 200);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSave));
    EXPECT_EQ(a->lastPanelStatus, 0);
    const std::vector<Sweep> sweeps = readBack();
    ASSERT_EQ(sweeps.size(), 1u);
    EXPECT_EQ(sweeps[0].ch0, testSignal(0, 200));
    // The window keeps its full sweep length for the next sweep.
    EXPECT_EQ(a->sampling_num, 500);
}

TEST_F(SweepCycle, NoWatchdogReportWhileWaitingForAnExternalTrigger)
{
    source.stopAfter = 200;
    a->turnControl(AdOnline::kTagExternalTrigger, true, true);
    a->panelAction(AdOnline::kTagExternalTrigger);
    ASSERT_TRUE(a->onTrig);
    tick(60);
    EXPECT_TRUE(a->running);
    EXPECT_TRUE(logged.filter(QStringLiteral("BUG")).isEmpty());
}

TEST_F(SweepCycle, LostSamplesEndTheSweepWithAnAlert)
{
    source.overflowAt = 100;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(2);
    EXPECT_FALSE(a->running);
    EXPECT_EQ(a->pointsRead(), 100);
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Buffer overflow!"))) << alerts.texts.join('\n').toStdString();
}

TEST_F(SweepCycle, ALinkedSweepWaitsForItsStartMoment)
{
    source.triggerAtMs = clock.ms + 300;
    int64_t elapsed = 0;
    ASSERT_EQ(a->startLinkedSweep(&elapsed, false, 2), 0);
    EXPECT_GE(elapsed, 0);
    EXPECT_TRUE(a->armed);
    EXPECT_TRUE(a->singleSweepPending);
    EXPECT_EQ(a->sweepIndex, 0);
    tick(6);   // up to the trigger moment
    EXPECT_TRUE(a->armed);
    tick();    // the trigger: started now
    EXPECT_FALSE(a->armed);
    ASSERT_EQ(source.startTimes.size(), 1u);
    EXPECT_DOUBLE_EQ(source.startTimes[0], double(source.triggerAtMs) / 1000.0);
    tick(2);
    EXPECT_FALSE(a->running);
    EXPECT_EQ(a->pointsRead(), 500);
    // A second arming while one waits is refused.
    ASSERT_EQ(a->startLinkedSweep(nullptr, false, -1), 0);
    EXPECT_EQ(a->armSweep(true), 256);
    EXPECT_TRUE(a->armed);
}

TEST_F(SweepCycle, ReadoutsShowTheSourcesCurrentValues)
{
    a->channels[0].scale = 0.1;
    a->channels[1].scale = 2.0;
    a->channels[1].setUnit("pA");
    source.currentValue[0] = 500;
    source.currentValue[1] = -7;
    tick(40);
    EXPECT_EQ(a->valueLabels[0].text, "50.0 mV");
    EXPECT_EQ(a->valueLabels[1].text, "-14.0 pA");
}

// Regression: the read-out took the unit's bytes as they are, and the label reads UTF-8, so a µ
// (the byte 0xB5) showed as a replacement character.
TEST_F(SweepCycle, RegressionAMicroUnitReadOutAsAReplacementCharacter)
{
    a->channels[1].scale = 2.0;
    a->channels[1].setUnit("\xb5V");
    source.currentValue[1] = -7;
    tick(40);
    EXPECT_EQ(a->valueLabels[1].text, "-14.0 \xc2\xb5V");
}

// Regression: without a source the idle readouts read values nobody had filled in.
TEST_F(SweepCycle, ReadoutsStayEmptyWithoutASource)
{
    a->setSampleSource(nullptr);
    tick(40);
    EXPECT_TRUE(a->valueLabels[0].text.empty());
    EXPECT_TRUE(a->valueLabels[1].text.empty());
}

TEST_F(SweepCycle, StimulusCommandsGoIntoTheComment)
{
    useStimulus("5%2,1");
    a->stimparamToCommentSw = true;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(2);
    EXPECT_EQ(a->commentString(), QStringLiteral("DA0:\"5%2,1\" "));
}

} // namespace

namespace {

// The alerts shown, answered with Cancel when `cancel` is set.
struct AnsweringAlerts {
    QStringList texts;
    bool cancel = false;
    AnsweringAlerts()
    {
        setAlertHandler([this](const AlertRequest& r) {
            texts << r.text;
            return r.withCancel && cancel;
        });
    }
    ~AnsweringAlerts() { setAlertHandler({}); }
};

TEST(SweepCyclePanel, TriggersWithAutoSaveAskFirstAndCancelChangesNothing)
{
    const struct {
        int64_t tag;
        const char* question;
    } boxes[] = {{AdOnline::kTagAutoTrigger, "Auto Save is turned ON.  Start auto trig?"},
                 {AdOnline::kTagExternalTrigger, "Auto Save is turned ON. Start external trig?"}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.question);
        AnsweringAlerts alerts;
        AdOnline a;
        a.bringWindowToFront();
        a.autoSave = true;
        a.sweepIndex = 4;
        alerts.cancel = true;
        a.turnControl(box.tag, true, true);
        a.panelAction(box.tag);
        EXPECT_FALSE(a.autoTrig || a.onTrig);
        EXPECT_EQ(a.sweepIndex, 4);
        ASSERT_EQ(alerts.texts.size(), 1);
        EXPECT_EQ(alerts.texts[0], QString::fromLatin1(box.question));
        alerts.cancel = false;
        a.panelAction(box.tag);
        EXPECT_TRUE(box.tag == AdOnline::kTagAutoTrigger ? a.autoTrig : a.onTrig);
        EXPECT_EQ(a.sweepIndex, 0);
        // Without auto save nothing is asked.
        a.turnControl(box.tag, false, true);
        a.panelAction(box.tag);
        a.autoSave = false;
        a.turnControl(box.tag, true, true);
        a.panelAction(box.tag);
        EXPECT_EQ(alerts.texts.size(), 2);
    }
}

} // namespace

namespace {

TEST_F(SweepCycle, PeaksAreMeasuredOnEverySweep)
{
    // The looped-back pulse on channel 1: 0 before 5 ms, 1 (1000 codes at scale 1.0) to 15 ms.
    useStimulus("0,5;1,10;0");
    AdPeak::Peak* mean = useMeanMeasure(0, 1, 0, 4, 6, 8);
    AdPeak::Peak* missing = a->peak(1);
    missing->peakchan = 6;   // no such channel in this sweep
    missing->resultValid = true;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(2);
    ASSERT_FALSE(a->running);
    EXPECT_TRUE(mean->resultValid);
    EXPECT_NEAR(mean->measuredValue(), 1000.0, 1e-9);
    EXPECT_FALSE(missing->resultValid);
}

// Within a train the peak panel that shows this window is not rebuilt after each sweep: a panel
// put away after the first sweep (as when another A/D window without peaks comes to the front)
// stays away, and the value it shows follows the sweeps (the looped-back pulse of sweep k stands
// at 1 + k, 1000 codes each).
TEST_F(SweepCycle, RegressionATrainBroughtAPutAwayPeakPanelBackAfterEverySweep)
{
    useStimulus("0,5;1+c,10;0");
    a->turnControl(AdDialog::kTagPeakSwitch, true, true);
    a->action(AdDialog::kTagPeakSwitch);
    AdDialog::PeakDialog& panel = AdDialog::peakDialog();
    ASSERT_TRUE(panel.isOpen());
    ASSERT_EQ(panel.shownAd, a.get());
    AdPeak::Peak* mean = useMeanMeasure(0, 1, 0, 4, 6, 8);
    a->selectedPeak = 0;
    a->isFreeRun = 0;
    a->trainN = 3;
    a->autoTrigIntervalSec = "0.1";
    a->turnControl(AdOnline::kTagAutoTrigger, true, true);
    a->panelAction(AdOnline::kTagAutoTrigger);
    for (int i = 0; i < 40 && a->sweepIndex < 1; ++i)
        tick();
    ASSERT_EQ(a->sweepIndex, 1);
    EXPECT_TRUE(panel.window()->isVisibleNS()) << "the first sweep's results are shown";
    EXPECT_EQ(panel.getString(AdDialog::kPeakValue).trimmed(), QStringLiteral("1000.000"));
    panel.windowT::hide();
    for (int i = 0; i < 40 && a->autoTrig; ++i)
        tick();
    EXPECT_EQ(a->sweepIndex, 3);
    EXPECT_FALSE(panel.window()->isVisibleNS()) << "the panel stays away";
    EXPECT_NEAR(mean->measuredValue(), 3000.0, 1e-9);
    EXPECT_EQ(panel.getString(AdDialog::kPeakValue).trimmed(), QStringLiteral("3000.000"));
}

// The same train with the selected measure a straight-line fit over the pulse's top (6 to 14 ms):
// the panel's fit equation follows the sweeps to the third pulse's level, 3000.
TEST_F(SweepCycle, WithinATrainThePeakPanelsFitEquationFollowsTheSweeps)
{
    useStimulus("0,5;1+c,10;0");
    a->turnControl(AdDialog::kTagPeakSwitch, true, true);
    a->action(AdDialog::kTagPeakSwitch);
    AdDialog::PeakDialog& panel = AdDialog::peakDialog();
    ASSERT_TRUE(panel.isOpen());
    AdPeak::Peak* line = useMeanMeasure(0, 1, 0, 4, 6, 8);
    line->peak_mode = AdPeak::kTau;
    line->fitType = 2;
    a->selectedPeak = 0;
    a->isFreeRun = 0;
    a->trainN = 3;
    a->autoTrigIntervalSec = "0.1";
    a->turnControl(AdOnline::kTagAutoTrigger, true, true);
    a->panelAction(AdOnline::kTagAutoTrigger);
    for (int i = 0; i < 40 && a->sweepIndex < 1; ++i)
        tick();
    ASSERT_EQ(a->sweepIndex, 1);
    EXPECT_TRUE(panel.getString(AdDialog::kPeakFitText).startsWith(QStringLiteral("Y = 1000 ")))
        << panel.getString(AdDialog::kPeakFitText).toStdString();
    for (int i = 0; i < 40 && a->autoTrig; ++i)
        tick();
    EXPECT_EQ(a->sweepIndex, 3);
    EXPECT_NEAR(line->k[0], 3000.0, 1e-6);
    EXPECT_TRUE(panel.getString(AdDialog::kPeakFitText).startsWith(QStringLiteral("Y = 3000 ")))
        << panel.getString(AdDialog::kPeakFitText).toStdString();
}

} // namespace

namespace {

TEST_F(SweepCycle, TakeSweepWaitsForTheWholeSweepButNotForASourceThatStopped)
{
    const int64_t before = clock.ms;
    ASSERT_EQ(a->takeSweep(), 0);
    EXPECT_FALSE(a->running);
    EXPECT_EQ(a->pointsRead(), 500);
    EXPECT_EQ(std::vector<short>(a->channelData(0), a->channelData(0) + 500), testSignal(0, 500));
    EXPECT_GE(clock.ms - before, 50);
    EXPECT_LT(clock.ms - before, 100);
    // A source that stops is given the sweep's duration and 2 s, then the sweep ends with what came.
    source.stopAfter = 120;
    const int64_t start = clock.ms;
    ASSERT_EQ(a->takeSweep(), 0);
    EXPECT_EQ(a->pointsRead(), 120);
    EXPECT_NEAR(double(clock.ms - start), 2050.0, 20.0);
}

} // namespace

namespace {

class SweepCycleWithoutSource : public OnlineSweepFixture {
protected:
    void SetUp() override
    {
        openWindow(0.05, 500);
        a->setSampleSource(nullptr);
        a->bringWindowToFront();
    }
};

} // namespace

TEST_F(SweepCycleWithoutSource, RegressionASweepReadsZerosAndIsOfferedForSaving)
{
    // Memory that held something before is what a fresh matrix would otherwise show.
    std::fill(a->samples.data(), a->samples.data() + a->samples.w_ * a->samples.h_, short(-16706));
    ASSERT_EQ(a->allocateSweepBuffers(), 0);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(2);
    ASSERT_FALSE(a->running);
    ASSERT_EQ(a->pointsRead(), 500);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(std::vector<short>(a->channelData(k), a->channelData(k) + 500), std::vector<short>(500, 0)) << k;
    EXPECT_TRUE(a->saveNeededFlag) << "the sweep is not in the file yet";
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSave));
    EXPECT_EQ(a->lastPanelStatus, 0);
    EXPECT_FALSE(a->saveNeededFlag);
    EXPECT_EQ(logged.filter(QStringLiteral("ad save 'online.dat'")).size(), 1);
    EXPECT_EQ(logged.filter(QString::fromLatin1(AdOnline::kNoBoardText)).size(), 1) << "told once, as the window came up";
}

// A data file that exists with other codes (a file another program typed) is given the data
// file's codes by the next save, as a file the save creates has them.
TEST_F(SweepCycle, RegressionSaveIntoAnExistingFileGivesItTheDataFileCodes)
{
    const QString path = dir.filePath(QStringLiteral("online.dat"));
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
        tick(2);
        ASSERT_FALSE(a->running);
        FSRef ref;
        ref.path = path.toStdString();
        if (k == 1) {
            // The file exists now; another program's codes are given to it before the second save.
            ASSERT_EQ(FSChangeCreatorType(&ref, 0x74747874 /* 'ttxt' */, 0x54455854 /* 'TEXT' */), 0);
            FileInfo retyped;
            ASSERT_EQ(FSGetFinderInfo(&ref, &retyped, nullptr, nullptr), 0);
            ASSERT_EQ(retyped.fileType, 0x54455854u);
        }
        ASSERT_TRUE(a->panelAction(AdOnline::kTagSave));
        ASSERT_EQ(a->lastPanelStatus, 0);
        FileInfo info;
        ASSERT_EQ(FSGetFinderInfo(&ref, &info, nullptr, nullptr), 0);
        EXPECT_EQ(info.fileType, 0x71764164u) << "qvAd after save " << k;
        EXPECT_EQ(info.fileCreator, 0x7176526Eu) << "qvRn after save " << k;
    }
    EXPECT_EQ(logged.filter(QStringLiteral("ad save 'online.dat'")).size(), 2);
}

// File > Save As wrote the on-line record as any A/D window writes its record: under the data ID
// of the last save, as long as the whole sweep (a stopped sweep's unread points as zeros) and
// without its line in the Log. It saves as the panel's Save does.
TEST_F(SweepCycle, RegressionFileSaveAsWroteTheWholeSweepUnderTheLastSavedDataID)
{
    const QString chosen = dir.filePath(QStringLiteral("chosen.dat"));
    setElOpSavePanel([&](const ElOpSavePanelRequest&, const std::function<QString(const QString&)>&,
                         ElOpSavePanelAnswer* answer) {
        answer->directory = dir.path();
        answer->fname = QStringLiteral("chosen.dat");
        return true;
    });
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(2);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSave));
    ASSERT_EQ(a->lastPanelStatus, 0);
    const QString firstID = a->dataIDString();

    source.stopAfter = 200;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(60);   // past the sweep's end: the source has stopped
    ASSERT_TRUE(a->panelAction(AdOnline::kTagStop));
    ASSERT_FALSE(a->running);
    ASSERT_EQ(a->pointsRead(), 200);
    messageT validate;
    validate.code = cmd::saveAs - 1;
    EXPECT_EQ(a->doCommand(&validate), 0);   // the menu item is enabled
    messageT m;
    m.code = cmd::saveAs;
    m.value1 = kQvCreatorCode;
    EXPECT_EQ(a->doCommand(&m), 0);
    setElOpSavePanel({});

    AdConv rec;
    rec.setFile(fileT(QUrl::fromLocalFile(chosen)));
    ASSERT_EQ(rec.readFromFile(0, 0, false), 0);
    EXPECT_EQ(rec.sampleCount(), 200);
    EXPECT_NEAR(rec.duration, 200 * 0.0001, 1e-12);
    EXPECT_EQ(rec.channel_num, 2);
    EXPECT_EQ(std::vector<short>(rec.channelData(0), rec.channelData(0) + 200), testSignal(1, 200));
    EXPECT_NE(rec.dataIDString().toStdString(), firstID.toStdString());
    EXPECT_EQ(rec.dataIDString().toStdString(), a->dataIDString().toStdString());
    EXPECT_EQ(rec.readFromFile(1, 1, false) == 0, false);   // one packet
    EXPECT_EQ(logged.filter(QStringLiteral("ad save 'chosen.dat' (%1)").arg(a->dataIDString())).size(), 1)
        << logged.join('|').toStdString();
    // The window goes on with its full sweep length.
    EXPECT_EQ(a->sampling_num, 500);
}
