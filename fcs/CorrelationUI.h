#pragma once
// What the on-line A/D window asks of the correlation window while it records: whether the
// correlation is on, how many points of the running sweep it has taken, and the feed of new
// line-scan samples. A correlation window that correlates on-line data installs itself as the
// program's one instance while it exists; while none is installed the on-line window feeds
// nothing.

#include <cstdint>

namespace qv {

class CorrelationUI {
public:
    virtual ~CorrelationUI();

    // The instance the on-line window feeds (not owned; null: none).
    static CorrelationUI* online();
    static void setOnline(CorrelationUI* ui);

    // The correlation window is open and set to correlate on-line data.
    virtual bool isCorrelationOn() = 0;
    // Scanning FCS is switched on.
    virtual bool isScanningFcsOn() = 0;
    // Points of the current sweep the correlation has taken.
    virtual int64_t pointsTaken() = 0;
    // New samples of the first channel from the first new point; the second channel lies
    // `secondChannelOffset` samples further on (0: the sweep has one channel).
    virtual void calcScanningFcs(const short* samples, int64_t count, int64_t secondChannelOffset) = 0;
    virtual void rebuildCorrelationPlots() = 0;
    virtual void recalcCorrelation() = 0;
    virtual void updateCorrelation() = 0;
    // A new sweep is armed: the data so far are dropped.
    virtual void resetData() = 0;
    // The record the feed comes from, told at each arming before resetData: its sample interval
    // and its duration in ms (the longest lag is a tenth of the duration).
    virtual void setUpForRecord(double intervalMs, double durationMs);
};

} // namespace qv
