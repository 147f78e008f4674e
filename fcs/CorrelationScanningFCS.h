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

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

class ScanningFcsHost;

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
    // Controls of the window showing the correlation, by tag.
    enum : int64_t {
        kTagBleachCorrection = 1021,
        kTagShowImage = 1060,
        kTagLineOffset = 1061,
        kTagSecondWindowOffset = 1062,
    };

    CorrelationScanningFCS() = default;
    CorrelationScanningFCS(const CorrelationScanningFCS&) = default;
    CorrelationScanningFCS& operator=(const CorrelationScanningFCS&) = delete;
    // The program's scanning-FCS image goes with the correlation that made it last.
    ~CorrelationScanningFCS() override;

    // The window that shows this correlation (not owned). None: the bleach flag reads false and
    // the displays are skipped.
    ScanningFcsHost* host = nullptr;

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
    // Channel 0, point 0 of every line binned since the last reset: what the trace display draws
    // (the binned trace itself keeps only the lines the estimators still read).
    std::vector<int32_t> firstChannelTrace;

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
        int64_t offset = 0;           // samples from the line start to the capture, 0 or more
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
        // What the image outlines: the analysed band (window width, in rows), the second
        // window's offset (0: none) and the time of one row, in milliseconds.
        int64_t analysedLines = 0;
        double secondWindowOffsetMs = 0;
        double lineMs = 0;
    };
    // Builds the image from channel 0's n samples (`stride` apart) at dtMs; with autoDetect the
    // brightest row moves the line offset so that the first window sits on it, and a second
    // peak sets the second window's offset (kept when none qualifies).
    ScanningImage makeScanningFcsImage(const int16_t* samples, int64_t n, int64_t stride, bool autoDetect,
                                       double dtMs);

    // The feed of every live correlation: `count` time steps (strides as for binLineScan) go
    // through the line binning (bleach-corrected when the window's box says so, unless
    // `noBleach`) into the estimators, while the window's progress indicator runs; then the
    // chosen curves are refitted, the trace display follows the scanning switch and the image is
    // refreshed. Nothing without steps, units, lags or loaded data. 0, or binLineScan's -108.
    statusT calcScanningFcs(const int16_t* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                            int64_t pointStride, bool noBleach);
    // The window's bleach-correction box is on (false without a window or box). A correlation
    // that keeps the switch with its settings answers from them.
    virtual bool isBleachCorrectionOn() const;
    // With the window's show-image box on: refreshes the image (unless `always`, only while its
    // window is visible); with `autoDetect` the two window offsets go to the preferences and to
    // their fields. With the box off, a visible image window closes.
    void updateScanningFcsImage(bool always, bool autoDetect);
    // Shows an image made by makeScanningFcsImage in the program's image window, as this
    // correlation's.
    void showScanningImage(const ScanningImage& image);
    // The program's image and its window go when the image is this correlation's.
    void dropScanningImage();
};

// What the scanning feed asks of the window that shows the correlation.
class ScanningFcsHost {
public:
    virtual ~ScanningFcsHost();
    // The integer value of the window's control with this tag; none when there is no such control.
    virtual std::optional<int64_t> controlValue(int64_t tag) = 0;
    virtual void setControlText(int64_t tag, const QString& text) = 0;
    virtual void startProgress() = 0;
    virtual void stopProgress() = 0;
    // The window's busy flag is cleared as the feed begins.
    virtual void clearBusy() {}
    virtual bool isDataLoaded() { return true; }
    // The chosen curves are refitted and the plot's range follows them.
    virtual void recalcSelected() {}
    // The intensity trace of the binned lines: shown with its axes, or hidden.
    struct TraceAxes {
        double spanSec = 0;      // x: 0 .. spanSec, in "sec"
        double spacingSec = 0;   // between two lines
        double yMin = 0, yMax = 0;
    };
    virtual void showTrace(const TraceAxes& axes) = 0;
    virtual void hideTrace() = 0;
    // The correlation shown goes away: the window must not read it again.
    virtual void correlationGone() {}
};

// The program's one scanning-FCS image window, installed by the program's start-up (none: no
// image is shown).
class ScanningFcsImageWindow {
public:
    virtual ~ScanningFcsImageWindow();
    // Fills the image (made on first use, its display range then the frame's minimum and
    // maximum) and opens or brings up its window titled "scanning FCS" at (50, 50).
    virtual void show(const CorrelationScanningFCS::ScanningImage& image) = 0;
    virtual bool exists() const = 0;
    virtual bool isVisible() const = 0;
    // Closes the window; the image stays for the next show.
    virtual void close() = 0;
    // Deletes the image and its window.
    virtual void destroy() = 0;

    static ScanningFcsImageWindow* shared();
    static void install(ScanningFcsImageWindow* window);
    // The correlation whose image it is now (null: none).
    static const CorrelationScanningFCS* owner();
};

} // namespace qv
