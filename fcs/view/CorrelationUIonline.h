#pragma once
// The correlation window of live data: the curves G(tau) of a recording while it is made.
//
// Opened for the on-line A/D window, it installs itself as the consumer of the on-line feed
// (CorrelationUI::online) for as long as it exists. The window is itself the correlation: one
// point whose units correlate channel 0 and channel 1 each against itself, with the cross unit
// of channel 0 leading channel 1, on the estimators' lag grid up to a tenth of the sweep; each
// new part of a running sweep goes into the estimators, so the curves grow with the sweep;
// arming a sweep starts them over. The window keeps its own copy of the samples it took, so a
// recomputation never reads a buffer the recording may have freed.
//
// Opened for a camera run, it shows the run's scanning-FCS stream, which the run fills; the
// window draws it whenever the run says its plots changed.
//
// The on-line window's curves, and a time-course plot's, are also fitted and browsed: hung below
// the live window, a correlation window of the extracted kind (its fit panel, its browser with
// Delete, drag and drop, colours, copies and its contextual menu) takes a copy of the curves
// whenever they change, applies its panel's settings to them and fits them when shown.

#include "fcs/CorrelationUI.h"
#include "fcs/scanningFcs.h"
#include "fcs/view/CorrelationWindow.h"
#include "plot/view/GraphViewNS.h"
#include "ui/windowT.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTimer;

namespace qv {

class CorrelationUIonline;

// The fit panel and browser of a live window's curves. It holds copies of the curves: each change
// (a new part, a new sweep, curves computed again) replaces them, keeping the colours given in
// the browser; what is deleted or recoloured stays so until then. It goes with the live window.
class LiveCorrelationCurvesWindow : public ExtractedCorrelationWindow {
public:
    // Where the curves come from (null: none now).
    using Source = std::function<Correlation*()>;
    ~LiveCorrelationCurvesWindow() override;
    // It goes with its live window, at quit too: the quit only closes it.
    void closeAtQuit() override { close(); }
    // The source's curves, when they changed since the last copy: copied, the panel's settings
    // applied, rows, panel and plot brought up to date.
    void takeCurves();
    CorrelationUIonline* live() const { return live_; }
    // The place in the source's point list of the curve that point `point` of this window's own
    // correlation was copied from; -1 for none. Deleting rows here shifts the window's points, not
    // the source's, so a row is matched to its source curve through this, never by position.
    int64_t sourcePointIndex(int64_t point) const;
    const Source& source() const { return source_; }

    // What the source adds to the browser (a time-course plot: its row items, and the rows
    // chosen here as the curves its plot shows); unset, nothing.
    std::function<bool(bool probe, menuT* menu)> sourceItems;
    std::function<bool(int64_t tag)> sourceAction;
    std::function<void()> selectionFollower;
    // The name the source gives its curve at `sourcePoint` (a time-course plot: the pixel and the
    // plot's own row label); unset, the rows are numbered only.
    std::function<QString(int64_t sourcePoint)> sourcePointName;
    // The copied curves take their source's names; the rows show them at once.
    void nameCurvesFromSource();
    // The source's curves: their shortest lag.
    double lagMin() override { return shortestCurveLag(0.001); }
    bool sourceMenuItems(bool probe, menuT* menu) override { return sourceItems && sourceItems(probe, menu); }
    bool sourceMenuAction(int64_t tag) override { return sourceAction && sourceAction(tag); }
    void onSelectionChange() override
    {
        if (selectionFollower)
            selectionFollower();
    }
    // The source's spike timing (a time-course plot's detected events), for the spike-timing
    // mode's items; unset, none.
    std::function<void*()> spikeDataSet;
    std::function<int64_t(int64_t unit, int64_t point, double binWidth)> maxEventsPerBin;
    std::function<void(int64_t unit, int64_t point, double binWidth, QString* text, std::vector<int32_t>* counts,
                       std::vector<double>* times)>
        peakTimes;
    // The source's spike count and text of the curve copied from its point `sourcePoint`, for
    // the spike-timing tab's columns (a time-course plot: the events its detector of that row
    // and channel found, and its own label of the row); unset, 0 and none.
    std::function<int64_t(int64_t unit, int64_t sourcePoint)> sourceSpikeCount;
    std::function<QString(int64_t unit, int64_t sourcePoint)> sourceSpikeText;
    int64_t spikeCount(int64_t unit, int64_t point) override
    {
        const int64_t at = sourcePointIndex(point);
        return sourceSpikeCount && at >= 0 ? sourceSpikeCount(unit, at) : 0;
    }
    QString spikeText(int64_t unit, int64_t point) override
    {
        const int64_t at = sourcePointIndex(point);
        return sourceSpikeText && at >= 0 ? sourceSpikeText(unit, at) : QString();
    }
    void* spikeTimingBrowser() override { return spikeDataSet ? spikeDataSet() : nullptr; }
    int64_t maxEventCountPerBin(int64_t unit, int64_t point, double binWidth) override
    {
        return maxEventsPerBin ? maxEventsPerBin(unit, point, binWidth) : 0;
    }
    void eventPeakTimes(int64_t unit, int64_t point, double binWidth, QString* text, std::vector<int32_t>* counts,
                        std::vector<double>* times) override
    {
        if (peakTimes)
            peakTimes(unit, point, binWidth, text, counts, times);
    }

private:
    LiveCorrelationCurvesWindow() = default;
    // The document's curves named by the source, without reloading the rows.
    void applySourceNames();
    friend class CorrelationUIonline;
    CorrelationUIonline* live_ = nullptr;
    Source source_;
    int64_t copiedGeneration_ = -1;
    // The colours of the last copy, point by point: its units', then its cross unit's.
    std::vector<std::vector<RGBColor>> copiedColors_;
    // The copies of the last copy with the place of their source point, for sourcePointIndex.
    std::vector<std::pair<const corr::Point*, int64_t>> copiedFrom_;
    // The fit range fields as the panel was filled, and whether no curves have given them their
    // lags yet: see takeCurves.
    QStringList filledRange_;
    bool rangeFromFirstCurves_ = true;
};

// The plot of the live window.
class LiveCorrelationPlotView : public QWidget {
public:
    CorrelationUIonline* ui = nullptr;
    explicit LiveCorrelationPlotView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The intensity trace under the live plot: channel 0 of the samples taken, with the bleaching
// curve over it once the bleach correction has fitted one.
class ScanningTraceDelegate : public GraphViewNSDelegate {
public:
    CorrelationUIonline* ui = nullptr;
    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;
    void graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas) override;
    // A drag or copy of the trace also carries the window's own item.
    PasteboardWritersNS graphViewExtraPasteboardItems(GraphViewNS* view) override;
};

class CorrelationUIonline : public windowT, public CorrelationUI {
public:
    // Controls: the mode tabs (1 off, 2 correlate), the bleach-correction box, the count text
    // and the plot.
    enum : int64_t { kTagBleach = 1021, kTagInfo = 1023, kTagPlot = 1040, kTagTrace = 1041, kTagMode = 1300 };
    static constexpr int32_t kModeCorrelate = 2;
    // The third mode, a time-course plot's spike timing.
    static constexpr int32_t kModeSpikeTiming = 3;

    // The window of the on-line feed: the one that exists, else a new one, shown and set to
    // correlate. Null when the window cannot be made.
    static CorrelationUIonline* openOnline();
    // A window showing a camera run's stream (not owned). `plotsChanged` is the run's hook: the
    // window sets it to redraw itself and clears it when it goes, so the run never calls a
    // window that is gone. `correlationOn` (may be null) is the run's switch: it follows whether
    // the window correlates, and is off once the window is gone; the run's threads read it while
    // the window writes it. Stream, hook and switch must outlive the window.
    static CorrelationUIonline* openForStream(scanfcs::ScanningFcsStream* stream, std::function<void()>* plotsChanged,
                                              std::atomic<bool>* correlationOn, const QString& title);
    ~CorrelationUIonline() override;

    scanfcs::ScanningFcsStream& stream() const { return *stream_; }
    // How often the plot was rebuilt (after each part that came in).
    int64_t plotRebuilds() const { return rebuilds_; }
    // The fit panel and browser of the window's curves: those of the on-line window, or of the
    // camera stream the window shows, or those `source` answers (a time-course plot's). Hung
    // below this window, made when missing; null when it cannot be made. The on-line window
    // opens it itself, the camera panel's correlation window too.
    LiveCorrelationCurvesWindow* openCurvesWindow(LiveCorrelationCurvesWindow::Source source = {});
    // Null until opened, or once closed (opening the window again brings it back).
    LiveCorrelationCurvesWindow* curvesWindow() const { return curvesWindow_; }
    // The stream's curves as they are now, as curves of a correlation: a point a pixel, a unit a
    // channel, the cross unit with two channels. Null for the on-line window (it is its own).
    Correlation* streamCurves();
    // The curves changed (a part taken, a recomputation, a reset, curves of a source computed
    // again): the curves window copies them.
    void curvesChanged();

    // One curve of the plot: lags in ms, G at each.
    struct Curve {
        QColor color;
        std::vector<double> tauMs;
        std::vector<double> g;
        int64_t samples = 0;
    };
    // Point 0's units (one per channel), then its cross unit when there are two channels; for a
    // camera stream every point's units of the stream in turn.
    std::vector<Curve> curves() const;
    void drawPlot(QPainter& painter, const QRectF& bounds);
    // The trace graph, and what it shows: channel 0 of every sample the first curve counted
    // (never more than were taken).
    GraphViewNS* traceGraph() const;
    std::vector<double> traceSamples() const;
    // The bleaching curve fitted to channel 0 (a + b e^(c n) + d e^(e n) at sample n), if any.
    const scanfcs::BleachFit* bleachFit() const;

    // ---- the dialog side of the correlation ----
    bool dialogIsOpen() const override;
    // The plot's frame in the window's content (a zero rectangle without the plot).
    rectT<double> plotFrame() const override;
    // The window's picture (copies, layouts) is the plot.
    QWidget* imageView() override;
    rectT<double> contentBounds() override { return plotFrame(); }
    int32_t dialogControlValue(int64_t tag) const override;
    // The on-line window's correlation: one point, one unit per channel of the sweep, the sweep's
    // interval and a tenth of its duration as the longest lag.
    bool isComplete() const override;
    bool isDataLoaded() const override;
    double recordIntervalMs() const override { return intervalMs_; }
    double maxLagMs() const override { return maxLagMs_; }
    // The sweep's points per channel (the scanning lines divide them).
    int64_t samplesPerRecord() const override { return perRecord_; }
    statusT setUp() override;
    // The samples taken so far, in one block, bleach-corrected when the box is on.
    void feed(int channelLookup) override;

    // ---- the on-line feed ----
    bool isScanningFcsOn() override;
    int64_t pointsTaken() override { return taken_; }
    void calcScanningFcs(const short* samples, int64_t count, int64_t secondChannelOffset) override;
    void rebuildCorrelationPlots() override;
    void recalcCorrelation() override;
    void updateCorrelation() override;
    void resetData() override;
    void setUpForRecord(double intervalMs, double durationMs) override;

    // The close box ends the window, unless `closeRequest` takes the request.
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    // Where the close box's request goes instead (a time-course plot's window: to its image
    // window, whose closing takes the plot and this window with it); unset, the window ends.
    std::function<void()> closeRequest;
    bool action(int64_t tag) override;
    // In the spike-timing mode, "may Copy run" and Copy (30030, 30031) go to the linked window
    // (a plot's pixel-pair browser) when there is one; everything else is the window's.
    int64_t doCommand(messageT* msg) override;
    // The correlation's own command calls stay reachable beside the window's.
    using CorrelationUI::doCommand;
    // The window beside this one that takes Copy in the spike-timing mode (none: empty, or null).
    std::function<windowT*()> linkedWindowSource;
    windowT* linkedWindow() const override { return linkedWindowSource ? linkedWindowSource() : nullptr; }

private:
    explicit CorrelationUIonline(scanfcs::ScanningFcsStream* borrowed);
    void setUpUnits(int channels);
    LiveCorrelationPlotView* plotView() const;

    std::unique_ptr<scanfcs::ScanningFcsStream> own_;
    scanfcs::ScanningFcsStream* stream_ = nullptr;
    std::function<void()>* plotsChangedHook_ = nullptr;
    std::atomic<bool>* correlationOnSwitch_ = nullptr;
    ScanningTraceDelegate traceDelegate_;
    std::vector<QMetaObject::Connection> connections_;
    // The samples taken from the running sweep.
    std::vector<int16_t> samples_;   // channel after channel, capacity_ each
    int64_t capacity_ = 0;
    int channels_ = 0;
    // Channel 0's bleaching fit of the last bleach-corrected feed, as the trace draws it.
    scanfcs::BleachFit ownBleach_;
    int64_t taken_ = 0;
    double intervalMs_ = 0.001;
    double maxLagMs_ = 100000.0;
    int64_t perRecord_ = 0;
    int64_t rebuilds_ = 0;
    int64_t generation_ = 0;
    int64_t copiedTaken_ = -1;   // the samples taken when the curves window last had a new copy
    LiveCorrelationCurvesWindow* curvesWindow_ = nullptr;
    // A camera stream's curves window: it follows the stream (each doubling of its samples, a
    // new run, and once the stream rests), through a copy of its curves.
    void followStream();
    // The samples of the stream's first curve (0 without one, or for the on-line window).
    int64_t streamSamples() const;
    // How long the stream must rest before its last growth is copied.
    static constexpr int kStreamRestMs = 500;
    bool followsStream_ = false;
    bool followStreamNow_ = false;
    int64_t copiedStreamSamples_ = -1;
    std::unique_ptr<Correlation> streamCopy_;
    std::unique_ptr<QTimer> streamRest_;
    friend class LiveCorrelationCurvesWindow;
};

} // namespace qv
