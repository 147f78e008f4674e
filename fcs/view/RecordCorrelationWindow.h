#pragma once
// The correlation window of an A/D record: the record's curves, computed again from the
// window's own copy of its samples whenever a computation setting changes. Below the fit panel
// a scanning-FCS box holds the bleach correction, the scanning switch and the line settings
// (each also a preference), the show-image box and the peak detection of the scanning image.
// While the samples are correlated the window's progress indicator runs; with scanning FCS on,
// the per-line intensity trace is shown in a window of its own.

#include "fcs/CorrelationParam.h"
#include "fcs/CorrelationScanningFCS.h"
#include "fcs/view/CorrelationWindow.h"
#include "plot/view/GraphViewNS.h"

#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

class RecordCorrelationWindow;

// The window of the scanning-FCS intensity trace: one value per binned line of channel 0 at
// point 0, over the record's time in seconds.
class ScanningFcsTraceWindow : public windowT, public GraphViewNSDelegate {
public:
    enum : int64_t { kTagGraph = 1 };
    explicit ScanningFcsTraceWindow(RecordCorrelationWindow* owner);
    ~ScanningFcsTraceWindow() override;
    GraphViewNS* graph() const;
    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;
    // The axes the last feed asked for.
    ScanningFcsHost::TraceAxes axes;
    void requestClose() override { hide(); }
    bool hasOwnClose() override { return true; }

private:
    RecordCorrelationWindow* owner_;
};

class RecordCorrelationWindow : public ExtractedCorrelationWindow, public ScanningFcsHost {
public:
    // The scanning-FCS box, by tag (the bleach box, show-image box and offset fields are the
    // correlation's own tags).
    enum : int64_t {
        kTagScanningOn = 1047,
        kTagLineCount = 1048,
        kTagFramesForCount = 1049,
        kTagDetectPeaks = 1063,
        kTagProgress = 1064,
        kTagScanningBox = 1065,
    };

    // What the window computes from: the record's samples, channel after channel.
    struct Record {
        std::vector<int16_t> samples;
        int64_t perChannel = 0;
        double intervalMs = 0;
        double durationSec = 0;
        CorrelationParam settings;
        bool bleachCorrection = false;
        bool scanning = false;
        double lineCount = 0;     // each scanning field is taken when above 0
        double lineOffsetMs = 0;
        int32_t framesForCount = 0;
        double secondWindowOffsetMs = 0;
    };

    // The record's window, its curves computed at once, titled `title` and hung below the data
    // window `parent` (when given). Null for a record without samples, a non-positive interval
    // or duration, or a window that cannot be made.
    static RecordCorrelationWindow* showRecord(Record record, const QString& title, windowT* parent);
    ~RecordCorrelationWindow() override;

    // Sets the correlation up again and feeds it the whole record (scanning and bleach as the
    // box says); the curves then replace the window's own. 0, or the feed's status.
    statusT recalculate();

    // The correlation the window computes into.
    class Computation : public CorrelationScanningFCS {
    public:
        RecordCorrelationWindow* owner = nullptr;
        int64_t samplesPerRecord() const override;
        // The record's channel 0 as the scanning image.
        void updateScanningImage(bool autoDetect) override;
    };
    Computation computation;
    const Record& record() const { return record_; }
    ScanningFcsTraceWindow* traceWindow() const { return trace_.get(); }
    // How often the progress indicator was started, and whether it runs now.
    int64_t progressStarts() const { return progressStarts_; }
    bool progressRunning() const { return progressRunning_; }

    bool action(int64_t tag) override;
    // Run after the box changed a computation setting (the data window keeps them with its
    // record): the scanning fields of `computation` and the bleach switch.
    std::function<void(const Computation& computation, bool bleachCorrection)> onSettingsChanged;

    // ---- what the feed asks of the window ----
    std::optional<int64_t> controlValue(int64_t tag) override;
    void setControlText(int64_t tag, const QString& text) override;
    void startProgress() override;
    void stopProgress() override;
    void showTrace(const TraceAxes& axes) override;
    void hideTrace() override;

private:
    // The feed's new curves replace the window's own, then the plot follows the chosen ones.
    // Private: through this type the name would hide the plot's own refresh.
    void recalcSelected() override;
    RecordCorrelationWindow() = default;
    void addScanningBox();
    // The box's controls; false for any other tag.
    bool scanningAction(int64_t tag);
    void fillScanningBox();
    // The box's scanning fields into the computation and the preferences.
    void readScanningBox(int64_t changedTag);
    Record record_;
    std::unique_ptr<ScanningFcsTraceWindow> trace_;
    std::vector<QMetaObject::Connection> connections_;
    int64_t progressStarts_ = 0;
    bool progressRunning_ = false;
    bool fillingBox_ = false;
};

} // namespace qv
