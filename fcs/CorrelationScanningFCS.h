#pragma once
// The two correlation levels between the segment-mean correlation and the window object:
//
// CorrelationBleachCorrection: the switch between the plain path (samples straight to the
//   estimators) and the bleach-corrected one: each channel's trace of each point is smoothed by
//   a running mean, fitted with a constant plus two decaying exponentials, and every sample is
//   scaled by F(0)/F(t) before the float estimators correlate it. The fits go into the units'
//   bleach fields.
// CorrelationScanningFCS: line scans. The beam sweeps a line `lineN` times per record while the
//   detector samples it; each line becomes one time step of the correlated trace, the sum of a
//   window of samples around the line's middle (and of a second window further on).
//
// Both feed whole blocks of a stream (strides as for the estimators, correlationEstimators.h).

#include "fcs/Correlation.h"

#include <cstdint>
#include <vector>

namespace qv {

class CorrelationBleachCorrection : public CorrelationDivMean {
public:
    // bleach false: the samples go to the estimators as they are. bleach true: the block, with
    // the history the estimators read before it, is corrected and then correlated as floats.
    // 0; -108 when the temporary traces cannot be had.
    statusT correlateSamples(const int16_t* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                             int64_t pointStride, bool bleach);
    statusT correlateSamples(const int32_t* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                             int64_t pointStride, bool bleach);

    // The running-mean width for a trace of `count` steps at first lag tau0 (ms): a tenth of
    // the first lag's share of 10 ms of the trace, and never more than a tenth of the trace.
    static int64_t smoothingWidth(int64_t count, double tau0);
};

class CorrelationScanningFCS : public CorrelationBleachCorrection {
public:
    bool scanningOn = false;
    double lineN = 1000.0;            // lines per record
    double lineOffsetMs = 0.5;        // where in the line the captured part starts
    int64_t windowWidth = 3;          // samples summed per window
    double secondWindowOffsetMs = 0;  // 0: no second window
    double sampleIntervalMs = 0;      // between raw samples
    // Per channel, per point: the line being captured (spl samples).
    std::vector<std::vector<std::vector<int16_t>>> lineBuffers;
    // The binned trace, [line][channel][point], 32-bit window sums: the lines not yet correlated
    // and, before them, the lines the estimators read back (their longest lag and window).
    std::vector<int32_t> binnedTrace;
    int64_t traceFirstLine = 0;       // line number of binnedTrace's first line
    int64_t linesBinned = 0;          // lines completed since the last reset
    int64_t linePosition = 0;         // samples captured in the current line
    int64_t sampleCounter = 0;        // raw samples seen since the last reset
    std::vector<std::vector<double>> countMatrix;   // [channel][point]: sum of all window sums
    // Smallest and largest binned value of channel 0, point 0 since the last reset (the trace
    // display's y range; 0 and 0 before the first line).
    double traceMin = 0, traceMax = 0;

    // Raw samples per channel of one record (0 here; the A/D adapter answers its record's).
    virtual int64_t samplesPerRecord() const { return 0; }
    // Builds or refreshes the scanning image (nothing here).
    virtual void updateScanningImage(bool) {}

    int64_t samplesProcessed() const { return scanningOn ? sampleCounter : samplesSeen; }
    // The sum of window sums of a channel at a point; -1 when off, out of range or not kept.
    double countValue(int64_t point, int64_t channel) const;
    // The value a report and the browser show beside a curve's count rate: the window sums.
    double pointValue(int64_t point, int64_t unit) const override { return countValue(point, unit); }
    void resetScanningData();
    // Empties the data, then lays out units per point and channel (scanning: one sample per
    // line, the line period being samplesPerRecord / lineN raw samples) on the object and its
    // mean.
    void setUpCorrelationUnits(int64_t points, int32_t channels, const std::vector<double>* taus, int32_t mode,
                               const std::vector<RGBColor>* colors, bool cross, double dtMs, double maxLagMs);
    // Scanning on: bins the raw samples into per-line sums and correlates the completed lines;
    // off: correlates the samples directly. 0 or -108.
    statusT binLineScan(const int16_t* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                        int64_t pointStride, bool bleach);

    // Derived geometry of the scanning settings for N raw samples per record.
    struct LineGeometry {
        int64_t samplesPerLine = 0;   // spl
        double periodMs = 0;          // P
        int64_t offset = 0;           // samples from the line start to the capture, in [0, spl)
        int64_t secondOffset = 0;     // samples
    };
    LineGeometry lineGeometry() const;
    // The trace display's data: channel 0, point 0 of the binned lines the trace still holds,
    // at most `wanted` of the latest (never read past the buffer, whatever the units count).
    std::vector<double> displayedTrace(int64_t wanted) const;

    // The raw line scan as an image: one column per group of lines (time to the right), one
    // row per sample of the line; pixels are 16-bit sums (wrapping), row by row.
    struct ScanningImage {
        int32_t width = 0;
        int32_t height = 0;
        int32_t linesPerColumn = 0;
        std::vector<int16_t> pixels;
    };
    // Builds the image from channel 0's n samples (`stride` apart) at dtMs; with autoDetect the
    // brightest row moves the line offset so that the first window sits on it, and a second
    // peak sets the second window's offset (kept when none qualifies).
    ScanningImage makeScanningFcsImage(const int16_t* samples, int64_t n, int64_t stride, bool autoDetect,
                                       double dtMs);
};

} // namespace qv
