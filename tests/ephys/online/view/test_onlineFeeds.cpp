// The consumers the on-line window feeds while it records, driven by the simulated source on a
// fake clock: the correlation (new points of channel 1, the second channel's offset), the
// spectrum (200 ms while waiting, every tick while running), on-line event detection over the
// parts of a sweep, the progressive oscilloscope with scrolling, the readouts in controls 67 and
// 68, the camera link refresh, and the panel's Mark, Save As, gain dialog, event reset and Stop.
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/windows/view/AdFFTWindow.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "fcs/CorrelationUI.h"
#include "fcs/view/CorrelationUIonline.h"
#include "ephys/data/ElOpSaveAs.h"
#include "ephys/data/EventMarkOps.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutWindowController.h"
#include "acquisition/LinkCCDAD.h"
#include "events/eventDetect.h"
#include "events/eventDetectRun.h"
#include "tests/ephys/online/view/onlineSweepFixture.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ui/messageT.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/wincNS.h"
#include "tests/support/windowCommandRecorder.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QFileInfo>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>

#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

class FeedCorrelation : public qv::CorrelationUI {
public:
    bool on = true, scanning = false;
    int64_t taken = 0;
    struct Feed {
        const short* samples;
        int64_t count, offset;
    };
    std::vector<Feed> feeds;
    int resets = 0, rebuilds = 0, recalcs = 0, updates = 0;
    bool isCorrelationOn() const override { return on; }
    bool isComplete() const override { return true; }
    bool isDataLoaded() const override { return taken > 0; }
    bool isScanningFcsOn() override { return scanning; }
    int64_t pointsTaken() override { return taken; }
    void calcScanningFcs(const short* s, int64_t count, int64_t offset) override
    {
        feeds.push_back({s, count, offset});
        taken += count;
    }
    void rebuildCorrelationPlots() override { ++rebuilds; }
    void recalcCorrelation() override { ++recalcs; }
    void updateCorrelation() override { ++updates; }
    void resetData() override
    {
        ++resets;
        taken = 0;
    }
};

class FeedSpectrum : public AdOnlineSpectrum {
public:
    bool visible = true;
    int calls = 0;
    bool isVisible() override { return visible; }
    void calcFFT() override { ++calls; }
};

class FeedLinkPeers : public LinkCCDAD::Peers {
public:
    int sets = 0;
    bool onlineVisible() override { return true; }
    bool onlineRecording() override { return false; }
    bool cameraVisible() override { return true; }
    bool cameraRunning() override { return false; }
    void setCameraLinkBox(bool, bool) override { ++sets; }
};

// Two inputs, 0.5-s sweeps of 5000 points at 0.1 ms: every 50-ms tick brings 500 points.
class FeedCycle : public OnlineSweepFixture {
protected:
    void SetUp() override
    {
        openWindow(0.5, 5000);
        a->AdConv::setDisplayRange(0, 0.5);
        a->bringWindowToFront();
    }
    void TearDown() override
    {
        // A live window a failed test left open goes with it.
        if (auto* live = dynamic_cast<qv::CorrelationUIonline*>(qv::CorrelationUI::online()))
            live->requestClose();
        qv::CorrelationUI::setOnline(nullptr);
        OnlineSweepFixture::TearDown();
    }
    // The live window, opened by "time correlation" of the A/D Option menu, after one sweep:
    // its curves against the estimators' of the whole sweep in one block (bleach-corrected or
    // not) on the same samples.
    qv::CorrelationUIonline* liveWindowAfterASweep(bool bleach)
    {
        a->window()->makeKeyAndOrderFront();
        EXPECT_EQ(AdOptionMenu::currentAdWindow(), a.get());
        EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
        auto* w = dynamic_cast<qv::CorrelationUIonline*>(qv::CorrelationUI::online());
        if (!w)
            return nullptr;
        w->setInt(qv::CorrelationUIonline::kTagBleach, bleach ? 1 : 0);
        EXPECT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
        tick(12);
        EXPECT_FALSE(a->running);
        EXPECT_EQ(w->pointsTaken(), 5000);
        whole.setUpCorrelationUnits(1, 2, nullptr, 0, nullptr, false, 0.1, 50.0);
        EXPECT_EQ(whole.binLineScan(a->channelData(0), 5000, 1, a->channelData(1) - a->channelData(0), 1, bleach), 0);
        const qv::corr::Point& p = *whole.points[0];
        const qv::corr::FcsUnit* units[] = {p.units[0].get(), p.units[1].get(), &p.cross};
        const auto curves = w->curves();
        EXPECT_EQ(curves.size(), 3u);
        for (size_t c = 0; c < std::min<size_t>(3, curves.size()); ++c) {
            EXPECT_EQ(curves[c].g.size(), units[c]->g.size());
            EXPECT_GT(curves[c].g.size(), 100u);
            EXPECT_EQ(curves[c].samples, 5000);
            EXPECT_EQ(int64_t(units[c]->sampleCount), 5000);
            for (size_t i = 0; i < std::min(units[c]->g.size(), curves[c].g.size()); ++i) {
                EXPECT_NEAR(curves[c].g[i], units[c]->g[i], 1e-12 * std::max(1.0, std::fabs(units[c]->g[i])))
                    << c << " lag " << units[c]->tau[i];
                EXPECT_DOUBLE_EQ(curves[c].tauMs[i], units[c]->tau[i]);
            }
        }
        return w;
    }
    qv::CorrelationScanningFCS whole;

    // Runs a single sweep tick by tick with the window's detector; the points detected after
    // each tick that added some: the ends of the parts the sweep was detected in, from 0.
    std::vector<int32_t> detectSweepInParts()
    {
        a->eventDetectSw = true;
        EXPECT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
        std::vector<int32_t> parts{0};
        for (int k = 0; k < 12; ++k) {
            tick(1);
            if (a->eventDetectDone != parts.back())
                parts.push_back(a->eventDetectDone);
        }
        EXPECT_FALSE(a->running);
        return parts;
    }
};

TEST_F(FeedCycle, CorrelationTakesEachNewPartOfChannel1WithTheSecondChannelsOffset)
{
    FeedCorrelation corr;
    qv::CorrelationUI::setOnline(&corr);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    EXPECT_EQ(corr.resets, 1);
    tick(12);
    EXPECT_FALSE(a->running);
    int64_t total = 0;
    for (const auto& f : corr.feeds) {
        EXPECT_EQ(f.samples, a->channelData(0) + total);
        EXPECT_EQ(f.offset, 5000);
        total += f.count;
    }
    EXPECT_EQ(total, 5000);
    EXPECT_GE(corr.feeds.size(), 9u);   // a part at every tick of the running sweep
    EXPECT_EQ(corr.rebuilds, int(corr.feeds.size()));
    EXPECT_EQ(corr.updates, 1);         // once the sweep ended
    EXPECT_EQ(corr.recalcs, 0);

    // One channel: no second-channel offset; with scanning FCS the end recomputes first.
    a->inputs[1].selected = false;
    a->applyChannels();
    ASSERT_EQ(a->channel_num, 1);
    corr.feeds.clear();
    corr.scanning = true;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    ASSERT_FALSE(corr.feeds.empty());
    for (const auto& f : corr.feeds)
        EXPECT_EQ(f.offset, 0);
    EXPECT_EQ(corr.recalcs, 1);
    EXPECT_EQ(corr.updates, 2);
}

// The live correlation window as the feed's consumer, opened by "time correlation" of the A/D
// Option menu: a sweep run tick by tick through the simulated source leaves it with the curves
// the estimators give the whole sweep in one block (channel 0, channel 1, channel 0 leading
// channel 1), at the sweep's 0.1-ms interval up to a tenth of the sweep.
TEST_F(FeedCycle, CorrelationWindowShowsTheCurvesOfTheWholeSweep)
{
    qv::CorrelationUIonline* w = liveWindowAfterASweep(false);
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->plotRebuilds(), 9);
    EXPECT_TRUE(w->isComplete());
    for (const auto& c : w->curves()) {
        ASSERT_FALSE(c.tauMs.empty());
        EXPECT_DOUBLE_EQ(c.tauMs.front(), 0.1);
        EXPECT_LT(c.tauMs.back(), 50.0);
    }
    // Closing the window ends the feed: the next sweep runs without a consumer.
    w->requestClose();
    EXPECT_EQ(qv::CorrelationUI::online(), nullptr);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    EXPECT_FALSE(a->running);
}

// With the bleach correction box on, the sweep's end computes the whole sweep again through the
// bleach correction: the curves are the estimators' of the corrected sweep in one block.
TEST_F(FeedCycle, BleachCorrectionRecomputesTheWholeSweepAtItsEnd)
{
    qv::CorrelationUIonline* w = liveWindowAfterASweep(true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->points[0]->units[0]->fit.bleachFitted, whole.points[0]->units[0]->fit.bleachFitted);
    w->requestClose();
}

// "time correlation" of the A/D Option menu opens the live window for the on-line window (checked
// while it is open) and closes it again; the header is to be saved back either way.
TEST_F(FeedCycle, OptionMenuTogglesTheLiveCorrelationWindow)
{
    a->window()->makeKeyAndOrderFront();
    ASSERT_EQ(AdOptionMenu::currentAdWindow(), a.get());
    auto item = [] {
        adOptionMenu().update();
        for (QAction* act : adOptionMenu().nsMenu->actions())
            if (menuItemTag(act) == AdOptionMenu::kTimeCorrelation)
                return act;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(item()->isEnabled());
    EXPECT_FALSE(item()->isChecked());
    a->saveBackHeaderNeeded_ = false;
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    auto* w = dynamic_cast<qv::CorrelationUIonline*>(qv::CorrelationUI::online());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isCorrelationOn());
    EXPECT_TRUE(a->saveBackHeaderNeeded_);
    a->window()->makeKeyAndOrderFront();
    EXPECT_TRUE(item()->isChecked());
    a->window()->makeKeyAndOrderFront();
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    EXPECT_EQ(qv::CorrelationUI::online(), nullptr);
    a->window()->makeKeyAndOrderFront();
    EXPECT_FALSE(item()->isChecked());
}

// The sweep being recorded is no stored sweep: the on-line window answers that the peak plot
// draws no record cursor for it, so "auto goto next packet" is offered for it (the item was
// never enabled), while the recorded files' detector item stays off: this window switches its
// detection on its own panel.
TEST_F(FeedCycle, OptionMenuOffersAdvanceAfterLogOnlyHere)
{
    EXPECT_FALSE(a->showsRecordCursor());
    a->window()->makeKeyAndOrderFront();
    ASSERT_EQ(AdOptionMenu::currentAdWindow(), a.get());
    adOptionMenu().update();
    QAction* advance = nullptr;
    QAction* detection = nullptr;
    for (QAction* act : adOptionMenu().nsMenu->actions()) {
        if (menuItemTag(act) == AdOptionMenu::kAdvance)
            advance = act;
        if (menuItemTag(act) == AdOptionMenu::kEventDetection)
            detection = act;
    }
    ASSERT_NE(advance, nullptr);
    ASSERT_NE(detection, nullptr);
    EXPECT_TRUE(advance->isEnabled());
    EXPECT_FALSE(detection->isEnabled());
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kEventDetection));
    EXPECT_EQ(a->eventDetector(false), nullptr);
}

TEST_F(FeedCycle, CorrelationIsNotFedWhileItIsOffOrWhileASweepWaitsWithFewPoints)
{
    FeedCorrelation corr;
    corr.on = false;
    qv::CorrelationUI::setOnline(&corr);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    EXPECT_TRUE(corr.feeds.empty());
    EXPECT_EQ(corr.resets, 0);
    EXPECT_EQ(corr.updates, 0);
    // Armed without a start: no point has come, nothing is fed.
    corr.on = true;
    ASSERT_EQ(a->startLinkedSweep(nullptr, false, -1), 0);
    tick(10);
    EXPECT_TRUE(a->armed);
    EXPECT_TRUE(corr.feeds.empty());
}

TEST_F(FeedCycle, SpectrumIsComputedWhileSweepsRunAndAfterEach)
{
    FeedSpectrum fft;
    a->setSpectrumWindow(&fft);
    ASSERT_EQ(a->startLinkedSweep(nullptr, false, -1), 0);
    EXPECT_EQ(fft.calls, 0);
    tick();   // the 200-ms stopwatch starts
    EXPECT_EQ(fft.calls, 0);
    tick(4);  // 200 ms passed, not more
    EXPECT_EQ(fft.calls, 0);
    tick(2);  // then at every tick while waiting
    EXPECT_EQ(fft.calls, 2);
    a->startSweep();
    const int before = fft.calls;
    tick(3);
    EXPECT_EQ(fft.calls, before + 3);
    tick(10);
    EXPECT_FALSE(a->running);
    const int ended = fft.calls;
    tick(3);
    EXPECT_EQ(fft.calls, ended);   // idle: nothing
    fft.visible = false;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    EXPECT_EQ(fft.calls, ended);
    a->setSpectrumWindow(nullptr);
}

// Without a spectrum window set, the window's own spectrum window takes the feed while it is
// shown: after each sweep it holds the spectrum of that sweep.
TEST_F(FeedCycle, TheWindowsOwnSpectrumWindowFollowsItsSweeps)
{
    AdFFTWindowController* c = AdFFTWindowController::init(a.get());
    ASSERT_NE(c, nullptr);
    a->fftWindow = c;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    EXPECT_EQ(c->magnitude().count(), 0);   // hidden: not fed
    c->window()->show();
    std::vector<std::vector<float>> seen;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
        tick(12);
        ASSERT_FALSE(a->running);
        ASSERT_GT(c->magnitude().count(), 0);
        const heapT<float>* m = c->magnitude().elementAt(0);
        seen.emplace_back(m->data(), m->data() + m->count());
    }
    EXPECT_NE(seen[0], seen[1]);   // each sweep has its own signal
    ASSERT_EQ(c->calcFFT(), 0);    // the finished sweep again gives what was shown
    const heapT<float>* again = c->magnitude().elementAt(0);
    EXPECT_EQ(std::vector<float>(again->data(), again->data() + again->count()), seen[1]);
    c->window()->close();
    qvDrainMainQueue();
}

// A finished sweep of the test signal (5,000 points at 0.1 ms) as a detector reads it.
struct FinishedSweepTrace : EventDetectTrace {
    const short* row = nullptr;
    bool isDataReady() const override { return true; }
    int64_t dataLength() const override { return 5000; }
    double valueAt(int64_t i) const override { return row[i]; }
    double intervalMs() const override { return 0.1; }
};

TEST_F(FeedCycle, EventsFoundOnLineAreThoseOfTheWholeSweep)
{
    EventDetect* d = a->eventDetector(true);
    d->baseline.baselineMethod = 3;
    d->baseline.fixedBaselineVal = 0;
    d->chan = 0;
    for (EventDetectSet& s : d->sets)
        s.usesw = false;
    EventDetectSet& s = d->sets[1];
    s.usesw = true;
    s.trigHysteresis = s.trigNoise = false;
    s.detectThresReal = 1500;   // the top of each tooth of the test signal
    s.permissibleGapMsec = 0;
    s.leastNecessaryMsec = 0;
    a->eventDetectSw = true;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    ASSERT_FALSE(a->running);
    EXPECT_EQ(a->eventDetectDone, 5000);

    // The same detector over the finished sweep in one run.
    FinishedSweepTrace whole;
    whole.row = a->channelData(0);
    EventDetect ref;
    ref.baseline.baselineMethod = 3;
    for (EventDetectSet& x : ref.sets)
        x.usesw = false;
    ref.sets[1].usesw = true;
    ref.sets[1].trigHysteresis = ref.sets[1].trigNoise = false;
    ref.sets[1].detectThresReal = 1500;
    ref.sets[1].permissibleGapMsec = 0;
    ref.sets[1].leastNecessaryMsec = 0;
    for (EventDetectSet& x : ref.sets)
        eventDetectSetPrepare(x, 0.1);
    ASSERT_EQ(ref.detectRange(whole, 0, 4999), 0);
    ASSERT_GT(ref.sets[1].events.count(), 10);
    ASSERT_EQ(s.events.count(), ref.sets[1].events.count());
    for (int64_t k = 0; k < s.events.count(); ++k) {
        EXPECT_EQ(s.events.data()[k].startPos, ref.sets[1].events.data()[k].startPos) << k;
        EXPECT_EQ(s.events.data()[k].endPos, ref.sets[1].events.data()[k].endPos) << k;
        EXPECT_EQ(s.events.data()[k].peakAmp, ref.sets[1].events.data()[k].peakAmp) << k;
    }
    // The reset button drops them; the next sweep starts afresh.
    ASSERT_TRUE(a->panelAction(AdOnline::kTagEventReset));
    EXPECT_EQ(s.events.count(), 0);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    EXPECT_EQ(a->eventDetectDone, 0);
    tick(12);
    EXPECT_EQ(s.events.count(), ref.sets[1].events.count());
}

// Estimated baselines run on-line too: each method finds what runs over the same parts of the
// finished sweep find (each part estimates its own baseline), and leaves its baseline over the
// sweep for the overlay.
TEST_F(FeedCycle, EstimatedBaselinesRunOnLine)
{
    const struct {
        int method;
        double windowMs;
        uint32_t iter;
        double weight, smooth;
    } methods[] = {{0, 2, 0, 0, 1}, {1, 2, 0, 0, 1}, {2, 0, 20, 0, 1}, {4, 0, 5, 0.01, 1e4}, {5, 0, 10, 0.05, 1e4}};
    auto configure = [](EventDetect& d, const auto& m) {
        d.baseline.baselineMethod = m.method;
        d.baseline.baselineLimitMsec = m.windowMs;
        d.baseline.baselineIter = m.iter;
        d.baseline.baselineWeight = m.weight;
        d.baseline.baselineSmooth = m.smooth;
        d.baseline.detectAbruptChange = false;
        d.chan = 0;
        for (EventDetectSet& x : d.sets)
            x.usesw = false;
        EventDetectSet& s = d.sets[0];
        s.usesw = true;
        s.trigHysteresis = s.trigNoise = false;
        s.detectThresReal = 300;
        s.permissibleGapMsec = 0;
        s.leastNecessaryMsec = 0;
    };
    for (const auto& m : methods) {
        SCOPED_TRACE(m.method);
        EventDetect* d = a->eventDetector(true);
        configure(*d, m);
        const std::vector<int32_t> parts = detectSweepInParts();
        ASSERT_FALSE(a->running);
        ASSERT_EQ(parts.back(), 5000);
        ASSERT_EQ(d->baseline.sharedBaseline.count(), 5000);
        float top = 0;
        for (int64_t i = 0; i < 5000; ++i)
            top = std::max(top, std::fabs(d->baseline.sharedBaseline.data()[i]));
        EXPECT_GT(top, 0.0f);

        FinishedSweepTrace whole;
        whole.row = a->channelData(0);
        EventDetect ref;
        configure(ref, m);
        eventDetectPrepareRun(ref, 0.1, 5000);
        for (EventDetectSet& x : ref.sets)
            eventDetectSetPrepare(x, 0.1);
        for (size_t k = 1; k < parts.size(); ++k)
            ASSERT_EQ(ref.detectRange(whole, parts[k - 1], parts[k] - 1), 0);
        const EventDetectSet& s = d->sets[0];
        ASSERT_GT(ref.sets[0].events.count(), 0);
        ASSERT_EQ(s.events.count(), ref.sets[0].events.count());
        for (int64_t k = 0; k < s.events.count(); ++k) {
            EXPECT_EQ(s.events.data()[k].startPos, ref.sets[0].events.data()[k].startPos) << k;
            EXPECT_EQ(s.events.data()[k].peakAmp, ref.sets[0].events.data()[k].peakAmp) << k;
        }
        ASSERT_TRUE(a->panelAction(AdOnline::kTagEventReset));
    }
}

// The steps that need whole events (the straight baselines and the second pass, dropping short
// events, the windowed amplitude) run once the sweep ends, over every part of it. Before, the
// second pass emptied the sets at every part, so a running sweep kept only its last part's
// events. With the fixed baseline the parts find what one run over the finished sweep finds.
TEST_F(FeedCycle, SweepEndFinishesDetectionOverEveryPart)
{
    auto configure = [](EventDetect& d, int method) {
        d.baseline.baselineMethod = method;
        d.baseline.fixedBaselineVal = 0;
        d.baseline.baselineLimitMsec = 2;
        d.baseline.detectAbruptChange = false;
        d.baseline.isStraitBaselineInEachEvent = true;
        d.chan = 0;
        for (EventDetectSet& x : d.sets)
            x.usesw = false;
        EventDetectSet& s = d.sets[2];
        s.usesw = true;
        s.trigHysteresis = s.trigNoise = false;
        s.detectThresReal = method == 3 ? 1200 : 300;
        s.permissibleGapMsec = 0.1f;
        s.leastNecessaryMsec = 0.3f;
        s.averagePreMsec = 0.2f;
        s.averagePostMsec = 0.1f;
    };
    FinishedSweepTrace whole;
    for (int method : {3, 1}) {
        SCOPED_TRACE(method);
        EventDetect* d = a->eventDetector(true);
        configure(*d, method);
        const std::vector<int32_t> parts = detectSweepInParts();
        ASSERT_FALSE(a->running);
        ASSERT_GT(parts.size(), 2u);   // the sweep was detected in several parts
        whole.row = a->channelData(0);

        // Off-line: the fixed baseline over the whole sweep in one part; an estimated one over
        // the same parts (each part estimates its own baseline).
        EventDetect ref;
        configure(ref, method);
        eventDetectPrepareRun(ref, 0.1, 5000);
        for (EventDetectSet& x : ref.sets)
            eventDetectSetPrepare(x, 0.1);
        eventDetectBeginParts(ref);
        if (method == 3) {
            ASSERT_EQ(ref.detectRange(whole, 0, 4999), 0);
        } else {
            for (size_t k = 1; k < parts.size(); ++k)
                ASSERT_EQ(ref.detectRange(whole, parts[k - 1], parts[k] - 1), 0);
        }
        eventDetectFinishRun(ref, whole, true);

        const EventDetectSet& s = d->sets[2];
        const EventDetectSet& r = ref.sets[2];
        ASSERT_GT(r.events.count(), 10);
        // Events of the first part are still there.
        EXPECT_LT(s.events.data()[0].startPos, parts[1]);
        ASSERT_EQ(s.events.count(), r.events.count());
        for (int64_t k = 0; k < s.events.count(); ++k) {
            EXPECT_EQ(s.events.data()[k].startPos, r.events.data()[k].startPos) << k;
            EXPECT_EQ(s.events.data()[k].endPos, r.events.data()[k].endPos) << k;
            EXPECT_EQ(s.events.data()[k].peakPos, r.events.data()[k].peakPos) << k;
            EXPECT_EQ(s.events.data()[k].peakAmp, r.events.data()[k].peakAmp) << k;
        }
        if (method != 3) {
            // The sets draw against their own straight baselines over the whole sweep.
            EXPECT_EQ(d->baseline.sharedBaseline.count(), 0);
            ASSERT_EQ(s.ownBaseline.count(), 5000);
            for (int64_t i = 0; i < 5000; i += 97)
                EXPECT_EQ(s.ownBaseline.data()[i], r.ownBaseline.data()[i]) << i;
        }
        ASSERT_TRUE(a->panelAction(AdOnline::kTagEventReset));
    }
}

// The number of pixel columns from x on that hold anything but the background.
int paintedColumnsFrom(const QImage& img, int x0, QRgb background)
{
    int n = 0;
    for (int x = std::max(0, x0); x < img.width(); ++x) {
        for (int y = 0; y < img.height(); ++y) {
            if (img.pixel(x, y) != background) {
                ++n;
                break;
            }
        }
    }
    return n;
}

TEST_F(FeedCycle, OscilloscopeDrawsOnlyWhatHasArrived)
{
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    ASSERT_FALSE(a->sweepImage.isNull());
    const QRgb background = a->sweepImage.pixel(a->sweepImage.width() - 1, 0);
    EXPECT_EQ(paintedColumnsFrom(a->sweepImage, 0, background), 0);   // an empty picture at arming
    tick(2);   // 500 points of 5000
    EXPECT_GT(a->pointsDrawn, 0);
    EXPECT_LE(a->pointsDrawn, 500);
    const int w = a->sweepImage.width();
    const int edge = int(double(a->pointsDrawn) * w / 5000.0);
    EXPECT_GT(paintedColumnsFrom(a->sweepImage, 0, background), 0);
    EXPECT_EQ(paintedColumnsFrom(a->sweepImage, edge + 2, background), 0);
    const int32_t drawn = a->pointsDrawn;
    tick(3);
    EXPECT_GT(a->pointsDrawn, drawn);
    EXPECT_LE(a->pointsDrawn, a->pointsRead());
}

TEST_F(FeedCycle, ScrollingMovesTheDisplayedTimeWithTheSweep)
{
    a->scrollSw = true;
    a->AdConv::setDisplayRange(0, 0.1);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(5);   // about 0.15 s recorded
    ASSERT_TRUE(a->running);
    EXPECT_GT(a->disp_starttime, 0.0);
    EXPECT_NEAR(a->disp_stoptime - a->disp_starttime, 0.1, 1e-9);
    EXPECT_NEAR(a->disp_stoptime, a->pointsDrawn * 0.0001, 1e-9);
}

TEST_F(FeedCycle, ReadoutsShowInTheirControlsInTheChannelsColours)
{
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    ASSERT_FALSE(a->valueLabels[0].text.empty());
    auto* l1 = qobject_cast<QLabel*>(a->viewWithTag(AdOnline::kTagReadout1));
    auto* l2 = qobject_cast<QLabel*>(a->viewWithTag(AdOnline::kTagReadout2));
    ASSERT_TRUE(l1 && l2);
    EXPECT_EQ(l1->text().toStdString(), a->valueLabels[0].text);
    EXPECT_EQ(l2->text().toStdString(), a->valueLabels[1].text);
    EXPECT_EQ(l1->palette().color(QPalette::WindowText), adChannelColor(0));
    EXPECT_EQ(l2->palette().color(QPalette::WindowText), adChannelColor(1));

    // The readouts follow the window's two panel channels; a panel without a channel leaves
    // its readout as it was.
    a->panelChannel[0] = 1;
    a->panelChannel[1] = 5;
    const std::string second = a->valueLabels[1].text;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    EXPECT_EQ(a->valueLabels[0].channel, 1);
    EXPECT_EQ(l1->palette().color(QPalette::WindowText), adChannelColor(1));
    EXPECT_EQ(a->valueLabels[1].text, second);
}

TEST_F(FeedCycle, EverySweepEndRefreshesTheCameraLink)
{
    FeedLinkPeers peers;
    LinkCCDAD::shared().peers = &peers;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    LinkCCDAD::shared().peers = nullptr;
    EXPECT_GE(peers.sets, 1);
}

TEST_F(FeedCycle, MarkGoesIntoTheCommentAndTheLog)
{
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    EXPECT_TRUE(a->isControlEnabled(AdOnline::kTagMark));
    clock.advance(300);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagMark));
    EXPECT_EQ(a->lastPanelStatus, 0);
    EXPECT_EQ(a->commentString(), QStringLiteral("mark300msec"));
    EXPECT_TRUE(logged.contains(QStringLiteral("\n[ad mark 0.3sec]"))) << logged.join('|').toStdString();
    EXPECT_EQ(a->getString(AdDialog::kTagComment), QStringLiteral("mark300msec"));
}

// The on-line mark's comment token was written in seconds ("mark0.012sec"); it is written in
// milliseconds and still reads back as the same time.
TEST_F(FeedCycle, RegressionTheMarkWasWrittenInSecondsInsteadOfMilliseconds)
{
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    clock.advance(12);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagMark));
    EXPECT_EQ(a->commentString(), QStringLiteral("mark12.0msec"));
    const std::vector<double> back = commentMarkTimes(&a->eventMarks);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(back[0], 0.012, 1e-12);
}

TEST_F(FeedCycle, SaveAsMakesTheNextSaveWriteToTheChosenFile)
{
    QString answerName = QStringLiteral("chosen.dat");
    bool cancel = true;
    setElOpSavePanel([&](const ElOpSavePanelRequest&, const std::function<QString(const QString&)>&,
                         ElOpSavePanelAnswer* answer) {
        if (cancel)
            return false;
        answer->directory = dir.path();
        answer->fname = answerName;
        return true;
    });
    const QString before = a->datafile.fileName();
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSaveAs));
    EXPECT_EQ(a->datafile.fileName(), before);   // Cancel changes nothing
    EXPECT_EQ(a->lastPanelStatus, 0);       // and shows nothing
    cancel = false;
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSaveAs));
    EXPECT_EQ(a->datafile.fileName(), answerName);
    EXPECT_EQ(a->getString(AdOnline::kTagFileName), answerName);   // the panel shows it
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSave));
    EXPECT_EQ(a->lastPanelStatus, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(answerName)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("online.dat"))));
    setElOpSavePanel({});
}

// The window's status line is the record's comment: Save As before any sweep told the user that
// nothing was written there, so the comment typed for the coming sweeps was replaced by that
// message and the next sweep was saved with it. The Log says it; the comment stays.
TEST_F(FeedCycle, RegressionSaveAsBeforeASweepReplacedTheComment)
{
    setElOpSavePanel([&](const ElOpSavePanelRequest&, const std::function<QString(const QString&)>&,
                         ElOpSavePanelAnswer* answer) {
        answer->directory = dir.path();
        answer->fname = QStringLiteral("early.dat");
        return true;
    });
    a->setStatusText(QStringLiteral("cell 3 before the drug"));
    ASSERT_EQ(a->pointsRead(), 0);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSaveAs));
    EXPECT_EQ(a->lastPanelStatus, 0);
    EXPECT_EQ(a->datafile.fileName(), QStringLiteral("early.dat"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("early.dat"))));
    EXPECT_EQ(a->commentString(), QStringLiteral("cell 3 before the drug"));
    EXPECT_EQ(a->getString(AdDialog::kTagComment), QStringLiteral("cell 3 before the drug"));
    setElOpSavePanel({});
}

TEST_F(FeedCycle, GainDialogAppliesWhatWasEditedAndCancelNothing)
{
    const double base = a->defaultScale();
    a->inputs[0].scale = base;
    a->inputs[0].scale0 = 0;
    a->applyChannels();
    // Cancel after editing keeps everything.
    ASSERT_EQ(a->hardwareGainDialogWith([](dialogT& d) {
        d.setString(8, QStringLiteral("4"));
        return int64_t(2);
    }),
              257);
    EXPECT_DOUBLE_EQ(a->channels[0].scale, base);
    int step = 0;
    QString copied;
    ASSERT_EQ(a->hardwareGainDialogWith([&](dialogT& d) -> int64_t {
        switch (step++) {
        case 0:
            EXPECT_EQ(d.getString(8), QStringLiteral("1"));
            d.setString(8, QStringLiteral("2"));
            d.setString(9, QStringLiteral("pAmps12"));
            return 9;   // the unit was edited: its copy follows at once
        case 1:
            copied = d.getString(12);
            d.setString(11, QStringLiteral("0.5"));   // zero level in physical units
            d.turnControl(55, false, true);
            return 1;
        default:
            return 2;
        }
    }),
              0);
    EXPECT_EQ(copied, QStringLiteral("pAmps12"));
    EXPECT_DOUBLE_EQ(a->channels[0].scale, 2 * base);
    EXPECT_EQ(std::string(a->channels[0].scaleUnit), "pAmps");   // the first 5 characters
    EXPECT_EQ(a->channels[0].scale0, int16_t(0.5 / (2 * base)));
    EXPECT_FALSE(a->isKeepGainAmongExperimentSet);
    EXPECT_DOUBLE_EQ(a->channels[1].scale, a->inputs[1].scale);   // not edited: as it was
}

// The gain dialog came up at a fixed place on the screen, over the on-line window whose traces and
// legend the gains change; it stands right of that window, the tops even.
TEST_F(FeedCycle, RegressionGainDialogCoveredTheOnlineWindow)
{
    QWidget* online = a->window();
    ASSERT_TRUE(online);
    online->resize(260, 180);
    placementNS::moveFrameTo(online, QPoint(20, 30));
    const QRect o = placementNS::frameOf(online);
    QRect shown;
    int screenRight = 0;
    ASSERT_EQ(a->hardwareGainDialogWith([&](dialogT& d) {
        shown = placementNS::frameOf(d.window());
        screenRight = d.window()->screen() ? d.window()->screen()->availableGeometry().right() : 0;
        return int64_t(2);
    }),
              257);
    ASSERT_LE(o.right() + 3 + shown.width(), screenRight + 1) << "room right of the window";
    EXPECT_EQ(shown.left(), o.right() + 3);
    EXPECT_EQ(shown.top(), o.top());
    EXPECT_FALSE(shown.intersects(o));
}

// The copy of a unit beside its field followed only a Return in the field: a unit typed and left
// with Tab, or with a click in another field, showed the old unit there. It follows every key.
TEST_F(FeedCycle, RegressionTheUnitCopyWaitedForReturn)
{
    QString copied;
    ASSERT_EQ(a->hardwareGainDialogWith([&](dialogT& d) {
        auto* unit = qobject_cast<QLineEdit*>(d.viewWithTag(9 + 6 * 2));
        if (!unit)
            return int64_t(2);
        unit->setFocus();
        unit->selectAll();
        for (const auto& [k, text] : {std::pair{Qt::Key_N, "n"}, std::pair{Qt::Key_S, "S"}}) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString::fromLatin1(text));
            QCoreApplication::sendEvent(unit, &press);
        }
        copied = d.getString(12 + 6 * 2);
        return int64_t(2);
    }),
              257);
    EXPECT_EQ(copied, QStringLiteral("nS"));
}

TEST_F(FeedCycle, StopLetsAShortSweepFinishAndEndsALongOne)
{
    const struct {
        double duration;
        bool endsAtOnce;
    } cases[] = {{1.0, false}, {2.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        ASSERT_EQ(a->setDuration(c.duration), 0);
        ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
        tick(10);   // 0.5 s after its start
        ASSERT_TRUE(a->running);
        ASSERT_TRUE(a->panelAction(AdOnline::kTagStop));
        EXPECT_EQ(a->running, !c.endsAtOnce);
        tick(12);
        EXPECT_FALSE(a->running);
        if (c.endsAtOnce)
            EXPECT_LT(a->pointsRead(), a->sampling_num);
        else
            EXPECT_EQ(a->pointsRead(), a->sampling_num);
    }
}

TEST_F(FeedCycle, ChannelPopupListsTheEntriesAndSwitchesThem)
{
    auto* popup = qobject_cast<QComboBox*>(a->viewWithTag(AdOnline::kTagChannels));
    ASSERT_TRUE(popup);
    a->counters[1].available = false;
    a->rebuildChannelMenu();
    ASSERT_EQ(popup->count(), 1 + 8 + 1);   // the available entries only
    EXPECT_EQ(popup->itemText(0), QStringLiteral("2 inputs"));
    EXPECT_EQ(popup->itemText(2), QStringLiteral("ad 2"));
    EXPECT_EQ(popup->itemData(2).toLongLong(), 2);
    EXPECT_EQ(popup->itemData(2, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(popup->itemData(3, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(popup->itemText(9), QStringLiteral("counter 1"));
    EXPECT_EQ(popup->itemData(9).toLongLong(), 100);

    // Choosing "ad 2" through the pop-up removes it: one channel, buffers for one.
    popup->setCurrentIndex(2);
    ASSERT_TRUE(a->action(AdOnline::kTagChannels));
    EXPECT_EQ(a->channel_num, 1);
    EXPECT_EQ(a->samples.h_, 1);
    EXPECT_FALSE(a->inputs[1].selected);
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(popup->itemText(0), QStringLiteral("1 inputs"));
    // The last channel stays; the title item and unknown tags do nothing.
    for (int64_t tag : {int64_t(1), int64_t(0), int64_t(9), int64_t(102)})
        a->channelMenuAction(tag);
    EXPECT_EQ(a->channel_num, 1);
    EXPECT_TRUE(a->inputs[0].selected);
    // Counter 1 is added after the inputs.
    a->channelMenuAction(100);
    EXPECT_EQ(a->channel_num, 2);
    EXPECT_TRUE(a->counters[0].selected);
}

TEST_F(FeedCycle, SweepTransfersRecordAndHandOverTheirSweeps)
{
    ASSERT_EQ(a->setDuration(0.05), 0);
    AdDialogMean& mean = sharedAdDialogMean();
    mean.clearWindowData();
    a->averageCount = 3;
    ASSERT_TRUE(a->transferSweeps(AdOnline::kTagToAverage));
    EXPECT_EQ(mean.count, 3u);
    EXPECT_EQ(source.startTimes.size(), 3u);

    AdDialogMultiSweep& multi = sharedAdDialogMultiSweep();
    multi.groups.clear();
    a->multiSweepCount = 2;
    ASSERT_TRUE(a->transferSweeps(AdOnline::kTagToMultiSweep));
    EXPECT_EQ(multi.groups.count(), 2);
    // Through the multi-sweep window into the average: it is emptied afterwards.
    ASSERT_TRUE(a->transferSweeps(AdOnline::kTagMultiToAverage));
    EXPECT_EQ(mean.count, 3u + 4u);
    EXPECT_EQ(multi.groups.count(), 0);

    // Refused while a sweep runs.
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    EXPECT_FALSE(a->transferSweeps(AdOnline::kTagToAverage));
    EXPECT_EQ(mean.count, 7u);
    mean.clearWindowData();
}

// "Multi to Average" whose sweeps the average refused (it holds sweeps of another length) emptied
// and hid the multi-sweep window anyway: the sweeps just recorded into it were lost. Refused, they
// stay in the multi-sweep window and the average keeps what it had.
TEST_F(FeedCycle, RegressionMultiToAverageRefusedByTheAverageLostItsSweeps)
{
    AdDialogMean& mean = sharedAdDialogMean();
    mean.clearWindowData();
    AdDialogMultiSweep& multi = sharedAdDialogMultiSweep();
    multi.groups.clear();
    ASSERT_EQ(a->setDuration(0.05), 0);
    a->averageCount = 1;
    ASSERT_TRUE(a->transferSweeps(AdOnline::kTagToAverage));
    ASSERT_EQ(mean.count, 1u);
    ASSERT_EQ(mean.sampling_num, 500);

    // Shorter sweeps: 0.02 s of 0.1-ms points.
    ASSERT_EQ(a->setDuration(0.02), 0);
    a->multiSweepCount = 2;
    EXPECT_FALSE(a->transferSweeps(AdOnline::kTagMultiToAverage));
    EXPECT_EQ(mean.count, 1u);
    EXPECT_EQ(mean.sampling_num, 500);
    ASSERT_EQ(multi.groups.count(), 2);
    for (int64_t g = 0; g < multi.groups.count(); ++g) {
        AdMeanT* group = multi.groups.elementAt(g);
        ASSERT_TRUE(group && group->count() == 1);
        EXPECT_EQ(group->elementAt(0)->sampling_num, 200) << g;
    }
    EXPECT_EQ(multi.sampling_num, 200);
    EXPECT_TRUE(multi.databuf_valid);

    // An empty average takes them: then the multi-sweep window hands them over and is put away.
    mean.clearWindowData();
    a->multiSweepCount = 1;
    EXPECT_TRUE(a->transferSweeps(AdOnline::kTagMultiToAverage));
    EXPECT_EQ(mean.count, 3u);
    EXPECT_EQ(mean.sampling_num, 200);
    EXPECT_EQ(multi.groups.count(), 0);
    mean.clearWindowData();
}

// Each sweep recorded for the layout arrives there as a picture of its own, without the file
// source an off-line window's picture keeps.
TEST_F(FeedCycle, SweepsRecordedForTheLayoutArriveInTheFrontLayout)
{
    ASSERT_EQ(a->setDuration(0.05), 0);
    LayoutWindowController* front = LayoutWindowController::frontOne();
    ASSERT_NE(front, nullptr);
    LayoutController* layout = front->layout();
    ASSERT_NE(layout, nullptr);
    const size_t before = layout->elements().size();
    a->layoutPageCount = 2;
    ASSERT_TRUE(a->transferSweeps(AdOnline::kTagToLayout));
    EXPECT_EQ(source.startTimes.size(), 2u);
    std::vector<const LayoutElementImage*> pictures;
    for (size_t i = before; i < layout->elements().size(); ++i)
        if (auto* e = dynamic_cast<const LayoutElementImage*>(layout->elements()[i].get()))
            pictures.push_back(e);
    ASSERT_EQ(pictures.size(), 2u);
    for (const LayoutElementImage* e : pictures)
        EXPECT_TRUE(e->dataID().isEmpty() && e->url().isEmpty());
    // Refused while a sweep runs: nothing more arrives.
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    const size_t after = layout->elements().size();
    EXPECT_FALSE(a->transferSweeps(AdOnline::kTagToLayout));
    EXPECT_EQ(layout->elements().size(), after);
    while (layout->mutableElements().size() > before)
        layout->mutableElements().pop_back();
}

TEST_F(FeedCycle, MeasuredSweepsGoToThePeakPlotAndTheTrendFields)
{
    a->isPlotting = true;
    useMeanMeasure(0, 0, 0, 1, 1, 10);
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
        tick(12);
    }
    ASSERT_EQ(a->peakPlot.units.size(), 2u);
    EXPECT_FALSE(a->peakPlot.units[0].missing & 1);
    EXPECT_TRUE(a->peakPlot.isOpen);   // its window opened with the first plotted sweep

    // Six minutes of sweeps at 100 (bins 0-2) and an older bin at 96: fields in percent, the
    // newest last, red within 95-105.
    a->peakPlot.units.clear();
    a->peakPlot.originTime = 0;
    a->exp_time = 1000;
    for (uint32_t t : {1000u - 60u, 1000u - 180u, 1000u - 300u, 1000u - 420u}) {
        AdPeakPlot::Unit u;
        u.x = t;
        u.values[0] = t == 580u ? 96.0f : 100.0f;
        a->peakPlot.units.insert(a->peakPlot.units.begin(), u);
    }
    a->updateTrendFields();
    auto* newest = qobject_cast<QLabel*>(a->viewWithTag(AdOnline::kTagTrendLast));
    auto* bin3 = qobject_cast<QLabel*>(a->viewWithTag(AdOnline::kTagTrendLast - 3));
    auto* bin4 = qobject_cast<QLabel*>(a->viewWithTag(AdOnline::kTagTrendLast - 4));
    ASSERT_TRUE(newest && bin3 && bin4);
    EXPECT_EQ(newest->text(), QStringLiteral("100.0"));
    EXPECT_EQ(bin3->text(), QStringLiteral("96.0"));
    EXPECT_EQ(bin3->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(bin4->text(), QStringLiteral("0.0"));
    EXPECT_EQ(bin4->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

// Regression: switching auto track on never took a baseline (the offset notification did not
// reach the window), so the offsets were pulled toward 0 instead of the level at the switch.
TEST_F(FeedCycle, AutoTrackTakesTheBaselineAndPullsTheOffsetToIt)
{
    for (int k = 0; k < 2; ++k) {
        a->channels[k].scaleMode = 1;
        a->channels[k].gain = 1000;
        a->channels[k].offset = 0;
    }
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    ASSERT_FALSE(a->running);
    a->turnControl(AdOnline::kTagAutoTrack, true, true);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagAutoTrack));
    ASSERT_TRUE(a->isAutoTrack);
    // Baseline = (mean of samples 5-14 - offset) / gain: sweep 0's signal there is
    // 37 i - 2000, summing to -16485, so the mean is -1648.
    EXPECT_FLOAT_EQ(a->baseline[0], -1.648f);
    const float kept = a->baseline[0];

    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(12);
    ASSERT_FALSE(a->running);
    // Sweep 1's mean of samples 10-19 is -463; the offset moves so gain x baseline + offset
    // meets it, and the baseline itself stays.
    EXPECT_EQ(a->baseline[0], kept);
    EXPECT_LT(std::fabs(-463.0 - (1000.0 * double(kept) + a->channels[0].offset)), 1.0);
    EXPECT_NE(a->channels[0].offset, 0);
}

TEST_F(FeedCycle, AtItsEndASweepShowsWhatWasRead)
{
    // Auto scroll on a sweep of more than 1 s: the last autoScrollWidth seconds.
    a->scrollSw = true;
    a->autoScrollSw = true;
    a->autoScrollWidth = 1.0;
    ASSERT_EQ(a->setDuration(1.2), 0);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    EXPECT_DOUBLE_EQ(a->disp_stoptime, 1.0);   // armed: 0 to the width
    tick(30);
    ASSERT_FALSE(a->running);
    const double t = a->sampling_num * 0.0001;   // the sweep's last moment (1.2 s less a rounding)
    EXPECT_NEAR(t, 1.2, 2e-4);
    EXPECT_NEAR(a->disp_stoptime, t, 1e-9);
    EXPECT_NEAR(a->disp_starttime, t - 1.0, 1e-9);

    // Scrolling without auto scroll: a sweep stopped early is shown up to its last point.
    a->autoScrollSw = false;
    ASSERT_EQ(a->setDuration(2.0), 0);
    a->AdConv::setDisplayRange(0, 2.0);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(10);
    ASSERT_TRUE(a->panelAction(AdOnline::kTagStop));
    ASSERT_FALSE(a->running);
    EXPECT_DOUBLE_EQ(a->disp_starttime, 0.0);
    EXPECT_NEAR(a->disp_stoptime, a->pointsRead() * 0.0001, 1e-9);
    EXPECT_LT(a->disp_stoptime, 1.0);
}

TEST_F(FeedCycle, ShowingAndHidingTellEveryWindowButNotWhileQuitting)
{
    WindowCommandRecorder rec;
    ASSERT_TRUE(rec.isOpen());
    a->hide();
    qvDrainMainQueue();
    EXPECT_EQ(rec.count(31021), 1);
    a->show();
    qvDrainMainQueue();
    EXPECT_EQ(rec.count(31020), 1);
    gQuittingFlag.store(true);
    a->hide();
    gQuittingFlag.store(false);
    qvDrainMainQueue();
    EXPECT_EQ(rec.count(31021), 1);
}

} // namespace
