#pragma once
// The correlation window of an A/D record: it shows the record's own correlation (the A/D
// window's analysis owns it) and computes it again whenever a computation setting changes.
// Below the fit panel a scanning-FCS box holds the bleach correction, the scanning switch and the
// line settings (each also a preference), the show-image box and the peak detection of the
// scanning image. While the samples are correlated the window's progress indicator runs; with
// scanning FCS on, the per-line intensity trace is shown in a window of its own.

#include "fcs/AdDialogCorrelation.h"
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
    // Behind the trace, the analysed stretch of the record in grey.
    void graphViewDrawPre(GraphViewNS* view, graph::Canvas* canvas) override;
    // Over the trace, in red, the bleaching fit of the first channel's trace when the bleach
    // correction fitted one: one point per pixel column, at the line that column shows.
    void graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas) override;
    // Copies and drags of the trace carry the correlation window's item (the record it stands
    // for), as the window's own do.
    PasteboardWritersNS graphViewExtraPasteboardItems(GraphViewNS* view) override;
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

    using RecordCorrelation = AdDialogCorrelation::RecordCorrelation;

    // The window of the record's correlation `correlation`, its curves computed at once (it
    // reports to the window from then on), titled `title` and hung below the data window
    // `parent` (when given). Null for a correlation without samples, a non-positive interval or
    // duration, or a window that cannot be made.
    static RecordCorrelationWindow* showRecord(RecordCorrelation& correlation, const QString& title, windowT* parent);
    ~RecordCorrelationWindow() override;

    // Sets the correlation up again with the panel's settings and the bleach box, and feeds it
    // the whole record under the busy cursor; the curves then replace the window's own. 0, or
    // the feed's status (nothing once the correlation is gone).
    statusT recalculate();

    // The correlation shown; null once it went away (its curves stay in the window).
    RecordCorrelation* correlation() const { return correlation_; }
    ScanningFcsTraceWindow* traceWindow() const { return trace_.get(); }
    // How often the progress indicator was started, and whether it runs now.
    int64_t progressStarts() const { return progressStarts_; }
    bool progressRunning() const { return progressRunning_; }

    bool action(int64_t tag) override;
    // The analysed stretch of the panel goes to the correlation (and is kept by its data window
    // for the next one), then the record is computed again.
    void recalcCorrelation() override;
    // The record's curves: their shortest lag.
    double lagMin() override { return shortestCurveLag(0.001); }
    // Run after the box changed a computation setting (the data window keeps them with its
    // record): the scanning fields of the correlation and the bleach switch.
    std::function<void(const CorrelationScanningFCS& correlation, bool bleachCorrection)> onSettingsChanged;

    // ---- what the feed asks of the window ----
    std::optional<int64_t> controlValue(int64_t tag) override;
    void setControlText(int64_t tag, const QString& text) override;
    void startProgress() override;
    void stopProgress() override;
    void showTrace(const TraceAxes& axes) override;
    void hideTrace() override;
    void correlationGone() override;

private:
    // The feed's new curves replace the window's own, then the plot follows the chosen ones.
    // Private: through this type the name would hide the plot's own refresh.
    void recalcSelected() override;
    RecordCorrelationWindow() = default;
    void addScanningBox();
    // The box's controls; false for any other tag.
    bool scanningAction(int64_t tag);
    void fillScanningBox();
    // The lag-binning field: 0 … 20, the binning in use for text that is no number.
    int32_t binFactorField();
    // The box's scanning fields into the correlation and the preferences.
    void readScanningBox(int64_t changedTag);
    RecordCorrelation* correlation_ = nullptr;
    std::unique_ptr<ScanningFcsTraceWindow> trace_;
    std::vector<QMetaObject::Connection> connections_;
    int64_t progressStarts_ = 0;
    bool progressRunning_ = false;
    bool fillingBox_ = false;
};

} // namespace qv
