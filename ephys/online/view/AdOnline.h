#pragma once
// AdOnline: the on-line recording window object, made once at launch and deleted at quit. It
// is an A/D window (board code 7) whose record is the sweep being recorded; it owns the
// stimulator, the stimulus protocol list and its recording panel, and it keeps its settings in
// the preference file as records 2112 (A/D header), 2113 (AdOnlineParam), 2099 (AdOnlineParam2
// without its 8-byte header), 2118 (event-detection settings), resource 'qvsP' 1000 (protocol
// list) and the key "AdOnlinePath" (its data file): it registers itself as their owner while
// it lives.
//
// The samples come from a sample source (adSampleSource.h) installed with setSampleSource; a
// board driver would be one. Without a source an armed sweep ends at the next idle step with
// whatever the record's sample matrix holds. While a sweep runs the window draws it as it
// arrives and feeds the on-line correlation (qv::CorrelationUI), its spectrum window
// (setSpectrumWindow) and its event detector; each finished sweep refreshes the camera link.

#include "ephys/windows/view/AdDialog.h"
#include "ephys/data/AdPeakPlot.h"
#include "ephys/online/OnlineRecords.h"
#include "ephys/online/StimParam.h"
#include "ephys/online/adSampleSource.h"
#include "ephys/online/onlineFeeds.h"
#include "ephys/online/view/Stimulator.h"
#include "core/geometry.h"
#include "app/prefs/prefRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class EventDetect;
class StimParamOutline;

class AdOnline : public AdDialog, public PrefRecordOwner, public PrefPathOwner {
public:
    static constexpr const char* kNibName = "AdOnline";
    // What the window says while no A/D board (sample source) is connected.
    static constexpr const char* kNoBoardText =
        "No A/D board is connected: the sweeps hold no samples (every point reads 0).";
    // Panel control tags.
    enum PanelTag : int64_t {
        kTagInterval = 2002,
        kTagDuration = 2004,
        kTagChannels = 2005,
        kTagExternalTrigger = 2006,
        kTagSingleSweep = 2007,
        kTagAutoTrigger = 2009,
        kTagFileName = 2010,
        kTagDataID = 2011,
        kTagAutoScroll = 2012,
        kTagAutoScrollLabel1 = 2013,
        kTagAutoScrollWidth = 2014,
        kTagSave = 2015,
        kTagFreeRun = 2016,
        kTagTrain = 2017,
        kTagTrainN = 2018,
        kTagTriggerInterval = 2019,
        kTagSweepNumber = 2022,
        kTagAutoSave = 2023,
        kTagGainDialog = 2024,
        kTagUnitTitle = 2025,
        kTagScroll = 2027,
        kTagStop = 2028,
        kTagSaveAs = 2029,
        kTagAutoTrack = 2031,
        kTagEventDetect = 2033,
        kTagEventReset = 2034,
        kTagAutoScrollLabel2 = 2035,
        kTagMark = 2036,
        kTagRunningGrey = 2041,
        kTagResetCounters = 2101,
        // Sweep transfers: to the averaging window, the front layout, the multi-sweep window,
        // and through the multi-sweep window into the average.
        kTagToAverage = 16,
        kTagToLayout = 43,
        kTagToMultiSweep = 44,
        kTagMultiToAverage = 53,
        // The two live value readouts.
        kTagReadout1 = 67,
        kTagReadout2 = 68,
        // The trend fields: 2-minute bins of the plotted peak values, oldest first.
        kTagTrendFirst = 10001,
        kTagTrendLast = 10015,
        // The stimulus protocol outline and its buttons.
        kTagOutline = 2110,
        kTagNewGroup = 2111,
        kTagNewUnit = 2112,
        kTagUpdateUnit = 2113,
        kTagDeleteParam = 2114,
    };

    AdChanOnline inputs[8];
    AdChanOnline counters[2];
    double autoScrollWidth = 1.0;
    bool onTrig = false;
    bool autoTrig = false;
    rectT<double> windowFrame{50, 50, 627, 328};
    rectT<double> stimulatorFrame{100, 100, 466, 464};
    bool scrollSw = false;
    bool autoScrollSw = false;
    bool isAdOnlineVisible = true;
    bool isStimulatorVisible = true;
    std::string autoTrigIntervalSec = "0.1";
    int32_t isFreeRun = 1;
    int32_t trainN = 1;
    bool autoSave = false;
    bool stimparamToCommentSw = false;
    bool eventDetectSw = false;
    bool isKeepGainAmongExperimentSet = true;
    bool isAutoTrack = false;
    bool isPlotting = false;
    float baseline[8] = {};
    int32_t readDataPoints = 0;
    int32_t totalPoints = 0;
    int32_t pointsDrawn = 0;
    int32_t adintcount = 0;
    bool armed = false;
    bool running = false;
    bool overflow = false;
    bool wholeSweepRead = false;
    bool watchdogArmed = false;
    bool singleSweepPending = false;
    bool saveAfterSweep = false;
    int32_t sweepIndex = 0;
    double armTime = 0;          // clock seconds of the last arming
    double adStartTime = 0;      // clock seconds of the last sweep start
    double autoTrigDeadline = 0; // clock seconds before which the next triggered sweep waits
    // The two live value readouts (the first two shown channels).
    struct OnlineValueLabel {
        bool changed = false;
        std::string text;
        int channel = 0;   // the record channel it reads (its colour)
    };
    OnlineValueLabel valueLabels[2];
    Stimulator stimulator;
    StimParam stimparam;
    int32_t eventDetectDone = 0;   // points per channel given to the event detector this sweep

    AdOnline();
    AdOnline(const AdOnline&) = delete;
    AdOnline& operator=(const AdOnline&) = delete;
    ~AdOnline() override;

    bool isWindowOpen() { return isOpen(); }
    // Opens the window when needed; 0 or the status of the opening.
    int64_t openWindow();
    // Makes the one peak panel of the A/D windows when no A/D window has made it yet.
    void openPeakPanel();

    // What spoken words do ("oscillo", "stimulator", "take").
    void bringWindowToFront();
    void bringStimulatorToFront();
    bool isControlEnabled(int64_t tag) { return windowT::isControlEnabled(tag); }
    // Presses a panel control: true when the tag is one of the panel's. The status is shown
    // with alertErrorCode; lastPanelStatus keeps it.
    bool panelAction(int64_t tag);
    statusT lastPanelStatus = 0;

    // ---- window ----
    void show() override;
    void hide() override;
    // 31005 presses Stop when it is enabled and visible; 30004 (quit) ends a running sweep.
    int64_t doCommand(messageT* msg) override;
    bool action(int64_t tag) override;
    // The live correlation window takes the sweeps while it is open.
    // The sweep being recorded has no place among stored sweeps: the peak plot draws no record
    // cursor for it, and the A/D Option menu offers "auto goto next packet" for this window only.
    bool showsRecordCursor() const override { return false; }
    bool offersLiveCorrelation() const override { return true; }
    bool liveCorrelationOpen() const override;
    void setLiveCorrelationOpen(bool open) override;
    void idle() override;
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    // Listed in the Window menu under its own title ("Oscillo"): otherwise only the spoken
    // word "oscillo" brings it forward.
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    // The on-line record is never written back in place.
    statusT saveBackHeader(bool) override { return 0; }
    void refreshPanel(bool full);
    void refreshPanelField(int64_t tag);
    void setRunningControls(bool isRunning);
    bool isIdle() const { return !onTrig && !autoTrig && !singleSweepPending; }

    // ---- sweeps ----
    // The source of samples (not owned; null: none) and the cycle's clock (null: the machine's).
    void setSampleSource(AdSampleSource* source) { source_ = source; }
    AdSampleSource* sampleSource() const { return source_; }
    void setSweepClock(AdSweepClock* clock) { clock_ = clock; }
    // The spectrum window fed while sweeps run (not owned; null: none).
    // The spectrum window the cycle feeds; without one set, the window's own spectrum window
    // (its FFT window) when that exists.
    void setSpectrumWindow(AdOnlineSpectrum* spectrum) { spectrum_ = spectrum; }
    AdOnlineSpectrum* spectrumFeed();
    double clockNow() { return (clock_ ? *clock_ : standardSweepClock()).now(); }

    // Arms a sweep: 256 when armed or running or the record is busy, -108 without memory, else
    // 0. elapsedOutUs receives the microseconds spent preparing; with startNow the sweep starts
    // at once, else at startSweep.
    statusT armSweep(bool clear, int64_t* elapsedOutUs = nullptr, bool startNow = true);
    // The start moment of an armed sweep; nothing unless armed and running.
    statusT startSweep();
    // Ends a running sweep: 256 after reporting "Buffer overflow!", else 0.
    statusT endSweep(bool updatePanel = false);
    statusT finishSweep();
    // One sweep at once for the sweep transfers: arm, draw while it runs, end.
    statusT takeSweep();
    // The camera sequence start: ends a running sweep, arms one for the given train index
    // (negative: unchanged) and marks it as a single sweep. 256 when the record is busy.
    statusT startLinkedSweep(int64_t* elapsedOutUs, bool startNow, int32_t trainIndex);
    // One tick of the sweep cycle (the window's idle step).
    void idleStep();
    // The end-of-sweep work: peaks, peak plot and trend fields, auto save, spectrum, stimulus
    // comment, readouts.
    void afterSweep();
    // Draws the newly read part of the running sweep into the sweep bitmap (whole pixel
    // columns, once more than 2 pixels have come), scrolling it with scrollSw. 0, or 256 when
    // the record is busy or the window has no sweep bitmap.
    statusT drawNewPoints();
    // Controls 67 and 68 show the two readouts in their channels' colours.
    void showValueLabels();
    // The trend fields from the peak plot's points.
    void updateTrendFields();
    // The hardware gain dialog: scale (relative to the board's), unit and zero level of each
    // input. 0 after OK, 257 after Cancel (nothing applied). `pass` runs the dialog and answers
    // the item clicked (1 OK, 2 Cancel, or the tag of an edited field).
    statusT hardwareGainDialog();
    statusT hardwareGainDialogWith(const std::function<int64_t(dialogT&)>& pass);
    // Mark: a mark at the seconds since the sweep's start goes into the record's event marks and
    // the Log.
    void markNow();
    // The source's instantaneous read: 0 with one value per input channel, else a status (270
    // without a source).
    statusT readCurrentInputs(int32_t* values, int points, int timeoutMs);
    void trackBaseline(int channel);
    // A channel's offset was set: with auto track its baseline is taken anew.
    void channelOffsetChanged(int channel) override;
    statusT allocateSweepBuffers();
    int32_t pointsRead() const { return channel_num > 0 ? readDataPoints / channel_num : 0; }
    // Whether the running sweep has every point (the source delivered them, or there is none).
    bool sweepComplete() const { return !source_ || readDataPoints >= totalPoints; }
    // Writes the points read to the record's data file with the next data ID: 0 without a
    // point read (nothing written), else the file layer's status.
    statusT saveSweep();
    // Saving at the end of the file (2) is saveSweep's; the others are the A/D window's.
    statusT saveToFile(int whence) override;

    // ---- channels ----
    int32_t applyChannels();
    int32_t syncChannels();
    // "%d inputs": the entries both available and selected.
    QString inputCountTitle() const;
    // The channel pop-up: the title item, "ad %d" (tags 1-8) and "counter %d" (tags 100, 101)
    // for the available entries, checked when selected.
    void rebuildChannelMenu();
    // An item of the channel pop-up was chosen (its tag): the entry is switched; the last
    // recorded channel stays. Other tags are ignored.
    void channelMenuAction(int64_t itemTag);
    // Tags 16, 43, 44 and 53: this window's sweeps go to the shared windows (refused with a
    // beep while a sweep runs). Answers whether every transfer was taken. Sweeps the average
    // refuses through the multi-sweep window stay in that window.
    bool transferSweeps(int64_t tag);
    // The A/D window's legend, then the on-line window's own controls and panel.
    void updateLegend(bool rerender) override;
    // The peak panel's replot (control 18) reads the sweeps again from a data file, which the
    // on-line record does not have: with the peak plot on it says so; other controls as any
    // A/D window.
    int64_t peakDialogAction(int64_t tag) override;
    // The peak panel as for any A/D window, without its replot button.
    void updatePeakDialog(bool redrawSweep, int64_t unused = 0) override;

    // ---- settings records ----
    void getParam(AdConvHeader* header, AdOnlineParam* param, AdOnlineParam2* param2);
    statusT setParam(const AdConvHeader* header, const AdOnlineParam* param, const AdOnlineParam2* param2,
                     bool keepWindows);

    // ---- stored stimulus units ----
    // Fills a unit's three records with the window's current settings (its title stays).
    void fillStimUnit(StimParamUnit* unit);
    // Applies a stored unit to the window, keeping each channel's display gain, offset and
    // baseline (and, with isKeepGainAmongExperimentSet, its scale, zero level and unit). 0 or
    // the unit's error.
    statusT applyStimUnit(const StimParamUnit& unit);
    // A unit chosen in the protocol outline: a running sweep is ended, both trigger modes are
    // switched off, then the unit is applied.
    statusT chooseStimUnit(const StimParamUnit& unit);
    // The outline of the protocol list (null while the window is not open).
    StimParamOutline* outline() const { return outline_.get(); }
    // Delete is enabled with any item chosen, update with a unit chosen.
    void refreshOutlineButtons();

    // ---- event detection ----
    // The window's event detector (the A/D window's own); made with the default settings when
    // create is true and it has none yet, then kept as long as the window object. Null when it has none and create is
    // false.
    EventDetect* eventDetector(bool create);

    // ---- preference file ----
    // Record 2118 is written only while the window has an event detector; taking it makes one.
    bool fillPrefRecord(uint32_t type, int16_t id, std::vector<uint8_t>& block) override;
    void takePrefRecord(uint32_t type, int16_t id, const std::vector<uint8_t>& block) override;
    QUrl prefPathURL() const override;
    void takePrefPathURL(const QUrl& url) override;

private:
    AdSampleSource* source_ = nullptr;
    AdSweepClock* clock_ = nullptr;
    AdOnlineSpectrum* spectrum_ = nullptr;
    std::unique_ptr<AdOnlineSpectrum> ownSpectrum_;
    double corrFeedTime_ = -1;   // feed stopwatches, started on first use
    double fftFeedTime_ = -1;
    // The detector's view of the running sweep.
    std::unique_ptr<class EventDetectTrace> eventTrace_;
    void feedCorrelation();
    void feedSpectrum();
    void feedEventDetection();
    // At the end of a sweep: the detection steps that need every event of the sweep complete.
    void finishEventDetection();
    AdSweepIO io_;
    double readoutTime_ = -1;
    int readoutWarmUp_ = 0;
    struct ReadoutSlot {
        double time = -1e9;
        int32_t values[8] = {};
    };
    ReadoutSlot readoutHistory_[5];
    int readoutOldest_ = 0;

    void setReadout(int label, int channel, double counts);
    // The record channel readout `label` shows: the A/D window's panel channel when it exists
    // and is shown, else -1.
    int readoutChannel(int label) const;
    void readoutsWhileRunning();
    void readoutsWhileIdle();
    void logWatchdog();
    // Records 2112 and 2113 wait for 2099, which the preference file hands over last.
    std::optional<std::vector<uint8_t>> pendingHeader_;
    std::optional<std::vector<uint8_t>> pendingParam_;
    std::unique_ptr<StimParamOutline> outline_;
};
