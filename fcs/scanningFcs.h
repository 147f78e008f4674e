#pragma once
// Scanning FCS of camera sequences between the frames and the lag correlator: line binning of
// sparse-pixel frames into a count carpet, the optional bleach correction of a batch, the skipped
// start of a recording and its division into segments.
//
// Batches: sample t of channel c of point p lies at t x sampleStride + c x channelStride +
// p x pointStride elements from the batch start, and every sample offered earlier lies before it
// in the same buffer with the same strides (callers keep the whole recording).

#include "fcs/lagCorrelator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::scanfcs {

// The bleach fit of one trace: a + b e^(c x) + d e^(e x) (x in samples) and its two decay times
// in seconds.
struct BleachFit {
    bool valid = false;
    double a = 0, b = 0, c = 0, d = 0, e = 0, tau1 = 0, tau2 = 0;
};

struct ScanningFcsStream {
    LagCorrelation corr;
    // Milliseconds per sample of the lags (first lag time = lag of the first lag channel x this).
    double sampleIntervalMs = 1.0;

    // ---- skip and segments ----
    double skipSec = 0, segmentSec = 0;
    int64_t skippedSamples = 0;   // samples offered so far (also after the skip has passed)
    // The segments; the last one is open. Segments are opened with the lag channels of the first
    // unit; a run that asks for segments starts with one open segment (openFirstSegment).
    std::vector<std::unique_ptr<LagCorrelation>> segments;
    void openFirstSegment();
    // A new run: every unit keeps its lag channels with their sums zeroed, the carpet, the line
    // buffers, the bleach fits and the counters start again, and a run with segments has one
    // open segment.
    void resetForRun();

    // ---- bleach fits: [point][channel] ----
    std::vector<std::vector<BleachFit>> bleachFits;

    // ---- line binning ----
    bool scanningOn = false;
    double lineCount = 1000.0;
    double lineOffsetMs = 0.5;
    int64_t countWindow = 3;
    double secondWindowOfsMs = 0;
    double frameIntervalMs = 1.0;
    int64_t dataLength = 0;             // frames of the recording
    std::vector<uint8_t> lineBuffers;   // [channel][point][L] samples of the binned type
    std::vector<float> countCarpet;     // element (line x C + c) x P + p: each window's full sum
    int64_t carpetLines = 0;
    int64_t lineSampleIndex = 0;
    int64_t frameCounter = 0;
    int64_t linesBinned = 0;            // lines complete so far
    std::vector<double> countTotals;    // [channel x P + point]

    // The correlation window correlates (its activity), and its bleach-correction check box.
    bool isActive = true;
    bool bleachBoxOn = false;

    int64_t pointCount() const { return int64_t(corr.points.size()); }
    int64_t channelCount() const { return corr.points.empty() ? 0 : int64_t(corr.points[0].channelUnits.size()); }
    // The first lag time in ms, 0 when there is no point or unit or it is not a positive number.
    double firstLagMs() const;
};

// Lays the stream out for `pixels` points of `channels` channels (held to 1 or 2; the cross unit
// of the two with two), every unit on the lag channels `lags`, samples `dtMs` apart; every curve
// starts empty.
void layOutStream(ScanningFcsStream& s, int64_t pixels, int64_t channels, const std::vector<int32_t>& lags,
                  double dtMs);
// The stream holds `pixels` points of `channels` channels (held as above), each unit with lag
// channels.
bool isLaidOutFor(const ScanningFcsStream& s, int64_t pixels, int64_t channels);

// With two segments or more, every unit of the stream's own points (channel and cross units)
// shows the mean curve of that unit over the segments that hold samples; its sample count is
// theirs together. Fewer segments leave the stream's curves alone.
void averageSegments(ScanningFcsStream& s);

// Adds a batch, bleach-corrected or not.
template <class T>
void addScanningFcsData(ScanningFcsStream& s, const T* data, int64_t n, int64_t sampleStride, int64_t channelStride,
                        int64_t pointStride, bool bleachCorrect);

// Applies the skip and the segments, then correlates the samples.
template <class T>
void scanningFcsAddCurve(ScanningFcsStream& s, const T* data, int64_t n, int64_t sampleStride, int64_t channelStride,
                         int64_t pointStride);

// The first sample of scan line `line` of a record of `samples` samples over `lines` lines,
// `offset` samples in: line x samples / lines, the product formed first. Taken through the
// rounded line period, a start that falls on a whole sample came out just below it (line 9 of 300
// over 100,000 samples) and the line was captured a sample early.
int64_t scanLineStart(int64_t line, double samples, double lines, int64_t offset);

// Bins n frames into scan lines (frame f at f x frameStride), stores their counts in the carpet
// and correlates the new lines; with line binning off the frames are the samples.
template <class T>
void binScanningFcsLines(ScanningFcsStream& s, const T* data, int64_t n, int64_t frameStride, int64_t channelStride,
                         int64_t pointStride, bool bleachCorrect);

// What the scanning-FCS graph of the correlation window shows after a block: the time axis
// 0 .. timeSpanSec with one line every linePeriodSec, and the count range of channel 0 of point 0
// over the lines correlated so far.
struct ScanningFcsGraph {
    bool shown = false;
    double timeSpanSec = 0, linePeriodSec = 0;
    double minCount = 0, maxCount = 0;
};

// One block of frames into the analysis: the line binning (bleach-corrected only off-line and
// with the check box on), then the graph's axes when line binning is on (graph->shown false when
// it is off). False, with nothing touched, unless n >= 1 and the correlation is active and has a
// point whose first unit has a lag channel.
template <class T>
bool calcScanningFcs(ScanningFcsStream& s, const T* data, int64_t n, int64_t frameStride, int64_t channelStride,
                     int64_t pointStride, bool online, ScanningFcsGraph* graph);

}  // namespace qv::scanfcs
