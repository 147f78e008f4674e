#pragma once
// The correlation window object: a correlation (segments, bleach correction, scanning FCS) that
// is also the data side of a correlation window. The window keeps its controls and plot; this
// level asks it, through the dialog operations below, whether it is open and what its pop-up
// and binning controls read, and it defines the operations through which the computing code asks
// the concrete window for its data (sample interval, longest lag, set-up, samples).
//
// The on-line A/D window feeds the one instance installed as the program's on-line consumer
// while it records: whether the correlation is on, how many points of the running sweep it has
// taken, and each new part of the sweep. While none is installed the on-line window feeds
// nothing.

#include "fcs/CorrelationScanningFCS.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class windowT;

namespace qv {

class CorrelationUI : public CorrelationScanningFCS {
public:
    // Controls the object reads of its window: the binning mode of the estimators and the
    // correlation pop-up (2 correlates; 3 is a time-course plot's spike timing).
    enum : int64_t { kTagBinningMode = 1034, kTagCorrelationPopup = 1300 };
    static constexpr int32_t kPopupCorrelate = 2;

    bool recomputing = false;   // set while every correlation is computed again
    std::vector<std::unique_ptr<CorrelationMulti>> multiList;   // the grouped means
    bool busy = false;          // set while a correlation is being set up

    CorrelationUI() = default;
    CorrelationUI(const CorrelationUI&) = delete;
    CorrelationUI& operator=(const CorrelationUI&) = delete;
    ~CorrelationUI() override;

    // ---- the dialog side, answered by the window ----
    virtual bool dialogIsOpen() const { return false; }
    virtual int32_t dialogControlValue(int64_t /*tag*/) const { return 0; }
    virtual void refreshBrowser() {}

    // The dialog is open and its pop-up reads 2.
    bool isCorrelationOn() const override;

    // The scanning settings from the preferences ("correlationScanningFCS..."): the switch, and
    // each number that is above 0 (0 or a missing key keeps the object's value).
    void loadScanningPreferences();

    // Empties the data (samples seen, points, cross units, segments, the mean's curves) and
    // leaves the segment list holding only the object.
    void clearCorrelationData();
    // Empties the grouped means, lays the units out with the window's binning mode, clears the
    // busy flag and refreshes the browser.
    void setUpCorrelation(int64_t points, int32_t channels, const std::vector<double>* taus,
                          const std::vector<RGBColor>* colors, bool cross, double dtMs, double maxLagMs);

    // ---- what the computing code asks of the concrete window ----
    virtual rectT<double> plotFrame() const { return rectT<double>(); }
    virtual bool isCorrelationShown() const { return isCorrelationOn(); }
    // Contextual-menu items of the browser for the selected rows (their titles appended): how
    // many were added; the item chosen: whether it was handled.
    virtual int64_t browserMenuItems(const std::vector<uint64_t>& /*rows*/, QStringList* /*titles*/) { return 0; }
    virtual int64_t browserMenuCommand(int64_t /*item*/, const std::vector<uint64_t>& /*rows*/) { return 0; }
    virtual void redrawDataSource() {}
    // Every sample of the source has been correlated.
    virtual bool isComplete() const = 0;
    // The source holds samples to correlate.
    virtual bool isDataLoaded() const = 0;
    virtual double recordIntervalMs() const { return 0.001; }
    virtual double maxLagMs() const { return 100000.0; }
    // Lays the correlation out for the source: 0 or the failure.
    virtual statusT setUp();
    // Feeds the source's samples (the argument goes to its channel-data lookup).
    virtual void feed(int /*channelLookup*/) {}
    virtual statusT exportPrediction() { return kErrNotSupported; }
    virtual void beginCompute() {}
    virtual void endCompute() {}
    virtual void browserSelectionChanged() {}
    virtual windowT* linkedWindow() const { return nullptr; }
    bool hasLinkedWindow() const { return linkedWindow() != nullptr; }
    virtual void setBrowserColumnTitles(bool /*spikeCounts*/) {}
    virtual int64_t eventCount(int64_t /*channel*/, int64_t /*row*/) const { return 0; }
    virtual QString browserLabel(int64_t /*row*/, int64_t /*unit*/) const { return QString(); }
    virtual void clearEventDetections() {}
    virtual int64_t rowEventQuery(int64_t /*row*/) const { return 0; }
    virtual void rowEventQuery2(int64_t /*row*/) {}

    // Computes every correlation again from the source, when it holds data: set-up, the whole
    // feed and the mean over segments, between beginCompute and endCompute; then the plots.
    // 0, or the set-up's failure (nothing is fed then); -97 (in use), computing nothing, while
    // a computation of this object runs.
    statusT recompute();

    // ---- the on-line feed ----
    // The instance the on-line window feeds (not owned; null: none).
    static CorrelationUI* online();
    static void setOnline(CorrelationUI* ui);

    // The sweep's end recomputes the whole sweep (with the bleach correction) first.
    virtual bool isScanningFcsOn() { return scanningOn; }
    // Points of the current sweep the correlation has taken.
    virtual int64_t pointsTaken() { return samplesProcessed(); }
    // New samples of the first channel from the first new point; the second channel lies
    // `secondChannelOffset` samples further on (0: the sweep has one channel). Earlier points of
    // the sweep lie before `samples`.
    virtual void calcScanningFcs(const short* samples, int64_t count, int64_t secondChannelOffset);
    // The whole-record feed of the level below stays callable beside the on-line one.
    using CorrelationScanningFCS::calcScanningFcs;
    // A block of new samples (strides as for the estimators) into the correlation, without the
    // bleach correction, once it is set up: 0, or the line binning's failure.
    statusT takeSamples(const int16_t* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                        int64_t pointStride);
    virtual void rebuildCorrelationPlots() {}
    virtual void recalcCorrelation() { recompute(); }
    virtual void updateCorrelation() { rebuildCorrelationPlots(); }
    // A new sweep is armed: the data so far are dropped.
    virtual void resetData() { clearCorrelationData(); }
    // The record the feed comes from, told at each arming before resetData: its sample interval
    // and its duration in ms (the longest lag is a tenth of the duration).
    virtual void setUpForRecord(double /*intervalMs*/, double /*durationMs*/) {}
};

} // namespace qv
