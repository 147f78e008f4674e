#pragma once
// AdDialogCorrelation: what an A/D window keeps of its correlation analysis. The sweep view
// draws, per channel, the bleach-correction fit A0 + A1·exp(k1·i) + A2·exp(k2·i) over the
// samples i of the displayed range, unless the analysis suppresses its curves. The analysis
// holds the settings it fits with, the scanning fields, and whether its panel is open and set to
// correlate; the record's parameter file keeps the settings and the scanning fields. It also
// owns its correlation data: the FCS curves of its own channels, the correlations computed, and
// the browser's entries, which point at curves of this object (never of another window's).

#include "fcs/Correlation.h"
#include "fcs/CorrelationParam.h"
#include "fcs/CorrelationScanningFCS.h"
#include "fcs/CorrelationUI.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class windowT;

// The bleach-correction fit of one channel, in raw counts over the sample index.
struct CorrelationBleachFit {
    bool valid = false;
    double a0 = 0, a1 = 0, k1 = 0, a2 = 0, k2 = 0;
    double valueAt(double i) const;
};

class AdDialogCorrelation {
public:
    static constexpr int kChannels = 8;
    // The mode pop-up's value that correlates the window's data.
    static constexpr int32_t kModeCorrelate = 2;

    bool suppressCurves = false;   // the sweep view draws no fit curves
    std::array<CorrelationBleachFit, kChannels> fits{};
    // Scanning fields of the analysis.
    bool scanning = false;
    double lineCount = 0;
    double lineOffset = 0;   // ms
    int32_t framesForCount = 0;
    double secondWindowOffsetMsec = 0;
    // The panel: open or not, and its mode pop-up.
    bool panelOpen = false;
    bool panelShown = false;
    int32_t mode = 0;
    // The settings the analysis fits with: the program's settings record when the panel first
    // opens, unless the record's parameter file gave them before.
    CorrelationParam settings;
    bool settingsTaken = false;
    // The FCS curves of the window's channels and the correlation list, owned.
    std::vector<std::unique_ptr<qv::corr::FcsUnit>> fcsUnits;
    std::vector<std::unique_ptr<qv::Correlation>> correlations;
    // One browser row per curve: the window's own curves first (no correlation), then every
    // unit of every point of each correlation, in order. Rebuilt whenever the data change.
    struct BrowserEntry {
        qv::Correlation* correlation = nullptr;
        qv::corr::FcsUnit* unit = nullptr;
    };
    std::vector<BrowserEntry> browserEntries;

    AdDialogCorrelation() = default;
    // Deep copies of the other window's curves, correlations and settings; the browser entries
    // are rebuilt to point into the copy.
    AdDialogCorrelation(const AdDialogCorrelation& other);
    AdDialogCorrelation& operator=(const AdDialogCorrelation& other);
    // The record's correlation moves along and names the moved-to object as its owner.
    AdDialogCorrelation(AdDialogCorrelation&& other) noexcept;
    AdDialogCorrelation& operator=(AdDialogCorrelation&& other) noexcept;
    ~AdDialogCorrelation() = default;

    // What the record's correlation knows of its record besides the samples: its data ID, the
    // A/D channel colour table and each channel's zero level (counts) and scale (per count).
    struct RecordInfo {
        QString dataID;
        std::vector<RGBColor> channelColors;
        std::vector<int16_t> offsets;
        std::vector<double> scales;
    };
    RecordInfo record;
    // The stretch of the record that is correlated, as its correlation window's fields 1019 and
    // 1018 set it: the start and the length in seconds (both 0 or above; a length of 0 runs to
    // the record's end). The record's correlation takes them when it is made.
    double analysisStartSec = 0;
    double analysisLengthSec = 0;

    // The record's own correlation: one point, one curve per channel, lags up to a tenth of the
    // record, computed from a copy of the record's samples (scanning FCS and bleach correction as
    // the analysis is set). It is computed only when the user asks for it and its curves are
    // shown in their own window (the window it reports to, `host`, once shown), so it is always
    // on.
    class RecordCorrelation : public qv::CorrelationUI {
    public:
        AdDialogCorrelation* owner = nullptr;
        int64_t perRecord = 0;
        double intervalMs = 0;
        double durationSec = 0;
        statusT lastFeed = 0;   // the last feed's status
        int64_t feeds = 0;      // how often the record was fed
        // The last scanning image made of channel 0.
        ScanningImage scanningImage;
        // The settings its curves take, as the showing window's panel and bleach box read; none:
        // the analysis settings.
        std::optional<CorrelationParam> curveSettings;

        RecordCorrelation() = default;
        // The window showing it is told first.
        ~RecordCorrelation() override;
        // The settings the curves and the bleach correction follow.
        const CorrelationParam& settingsInUse() const;
        bool isBleachCorrectionOn() const override;

        bool isCorrelationOn() const override { return true; }
        // The lag binning (control 1034) is the settings' bin factor.
        int32_t dialogControlValue(int64_t tag) const override;
        // The record's data ID, at most 10 characters.
        QString dataName() const override;
        // The A/D channel colour of channel i (the correlation palette past the table).
        RGBColor defaultColor(int64_t index) const override;
        // Point 0, a channel of the record: the scanning count, else the sum of the channel's
        // raw samples in the analysed stretch, as a calibrated total (v - N offset) scale, N the
        // stretch's samples; otherwise the scanning count.
        double pointValue(int64_t point, int64_t channel) const override;
        int64_t samplesPerRecord() const override { return perRecord; }
        // Made of channel 0 and shown as this correlation's.
        void updateScanningImage(bool detect) override;
        // Every sample of the analysed stretch has been correlated.
        bool isComplete() const override;
        bool isDataLoaded() const override;
        double recordIntervalMs() const override { return intervalMs; }
        // A tenth of the analysed stretch (of the record's duration when it is all of it).
        double maxLagMs() const override;
        // The samples that are correlated, by the start `time0` and the length `time1` (s; a
        // length of 0 or below: to the end), held to the record; with scanning FCS the start
        // goes back to the beginning of its line, so lines keep their place. first + count <=
        // the samples per channel; count 0 when the start lies at or past the end.
        struct SampleRange {
            int64_t first = 0;
            int64_t count = 0;
        };
        SampleRange analysedRange() const;
        // One point, one unit per channel, the channels' colours as its colour list, no cross
        // units between points; each curve takes the analysis settings, with the whole lag range
        // as its fit range when they give none.
        statusT setUp() override;
        // The analysed stretch of each channel through the scanning feed (bleach-corrected when
        // the settings say so); a stretch of no samples feeds nothing and answers 256.
        void feed(int channelLookup) override;
        // After each computation the analysis finds its peaks again.
        void rebuildCorrelationPlots() override;
    };
    std::unique_ptr<RecordCorrelation> computed;
    std::vector<int16_t> recordSamples;   // channel after channel

    // Makes the record's correlation from a copy of the samples, with the analysis' scanning
    // fields, not yet fed. 0; 256 without samples or with an interval or duration that is not
    // positive; -108 when the copy cannot be made.
    statusT prepareRecord(const std::vector<const short*>& channels, int64_t samplesPerChannel, double intervalMs,
                          double durationSec);
    // prepareRecord, then the record's correlation is set up and fed: 0, or the first failure.
    statusT computeFromRecord(const std::vector<const short*>& channels, int64_t samplesPerChannel,
                              double intervalMs, double durationSec);
    // Shows the record's correlation in a correlation window titled `title` that hangs below the
    // data window `parent` (none: a free window), through the routine the program installs; the
    // window computes it as it opens. Not fed by then (no routine, no window), it is computed
    // here.
    using ShowRoutine = std::function<void(AdDialogCorrelation& analysis, const QString& title, windowT* parent)>;
    static void setShowRoutine(ShowRoutine routine);
    void showComputed(const QString& title, windowT* parent = nullptr);
    // Closes the correlation windows shown for the data window `parent`, through the routine the
    // program installs: the panel was switched off.
    using CloseRoutine = std::function<void(windowT* parent)>;
    static void setCloseRoutine(CloseRoutine routine);
    static void closeShown(windowT* parent);
    // Told after each feed of the record's correlation, through the routine the program installs:
    // the A/D window that owns the analysis is redrawn with the new fit curves.
    using FedRoutine = std::function<void(AdDialogCorrelation& analysis)>;
    static void setFedRoutine(FedRoutine routine);
    // Each channel's fit from the bleach correction of the record's last feed: valid where the
    // correction fitted the channel's samples (a correlation without scanning FCS, whose fit runs
    // over the sample index), as a function of the record's sample index; else invalid.
    void takeBleachFits();

    void rebuildBrowserEntries();
    // The plain settings every copy and move takes over (not the curves, record or samples).
    void takeSettingsOf(const AdDialogCorrelation& other);
    // After new data: each curve's peak is found again and the browser rebuilt.
    void updateCorrelation();

    // The channel's fit when the curve is to be drawn: not suppressed, a channel that exists and
    // a valid fit; else null.
    const CorrelationBleachFit* shownFit(int channel) const;

    // The panel is open and set to correlate.
    bool isCorrelationOn() const { return panelOpen && mode == kModeCorrelate; }
    // Opens the panel set to correlate, shown beside its window or not (main thread: it may read
    // the program's settings record).
    void createDrawerWindow(bool show);

    // The settings block, then f64 1.0, f64 2.0 (the version), i32 scanning switch, f64 line
    // count, i32 frames for count, f64 line offset, f64 second-window offset in ms.
    void saveWithSettings(qv::corr::BlockBuffer& out) const;
    // Reads what saveWithSettings wrote. The fields after the settings block are read only while
    // the data hold them; the two offsets only from version 2 on. A settings block that is not
    // there (256), runs past the data (260) or is of a newer kind (270) changes nothing.
    statusT restoreWithSettings(const uint8_t* data, size_t size);
};
