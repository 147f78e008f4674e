#pragma once
// The pixel-pair spike timing of a sparse-pixel plot: one spike-timing unit per pixel row and one
// per pair of rows, each the only unit of a sum, per channel; made from the rows' spike trains
// or, without detection, from the rows' continuous traces. The browser window shows the sums and
// maps a selection of its units back to the pixel rows (seqSpikePairCurveRows).

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

#include "events/spikeTiming.h"

struct SeqSpikePairEntry {
  int32_t channel = 0;
  int32_t rowA = 0;
  int32_t rowB = -1;                  // -1 for a single-row unit
  SpikeTimingUnit* unit = nullptr;    // owned by its sum in SeqSpikePairs::sums
};

struct SeqSpikePairs {
  SpikeTimingSumListT sums;
  std::vector<SeqSpikePairEntry> pairs;  // creation order
  QString fileName;                      // "<data ID>.spike"
};

// The continuous trace of one row: its values in time order, their mean and their standard
// deviation sqrt((Q - S*S/n) / n) from the sum S and sum of squares Q in double precision (both 0
// without values).
struct SeqSpikeTrace {
  SharedFloatTrace values;   // the units made from the row share these values
  double mean = 0, sd = 0;
  // Takes n values and computes the two measures; 256 when the storage cannot be had.
  int set(const float* v, int64_t n);
};

// trains[c][r]: spike times (seconds) of row r in channel c, for channels 0 .. channels - 1 (at
// most 2). `multiChannel` puts the channel number in names and labels. Empties `out` first, then
// makes, per channel, the row units followed by the pair units (i < j). 0, or the first failing
// unit's status (the units made so far stay). `countsFrames` marks every sum and unit as
// counting frames (SpikeTimingUnit::countsFrames).
int buildSeqSpikePairs(SeqSpikePairs& out, const std::vector<listT<double>> trains[2], int channels,
                       bool multiChannel, const QString& dataID, double durationSec, double dt,
                       bool countsFrames = false);
// The same units made from continuous traces (traces[c][r]): each unit is marked continuous,
// samples every dt seconds and shares row A's trace (and row B's for a pair) with their
// measures; the spike trains stay empty. 0.
int buildSeqSpikePairs(SeqSpikePairs& out, const std::vector<SeqSpikeTrace> traces[2], int channels,
                       bool multiChannel, const QString& dataID, double durationSec, double dt,
                       bool countsFrames = false);

// The units of continuous traces share their rows' traces: the bytes `rows` rows of `points`
// values in `channels` channels (two at most are analysed) need, which the analysis keeps within
// its limit (2 GiB).
int64_t seqSpikeTraceBytes(int64_t rows, int channels, int64_t points);
constexpr int64_t kSeqSpikeTraceByteLimit = int64_t(1) << 31;

// The curve rows a selection of units stands for. `curveRows` lists, per row of the correlation
// browser in order, its (pixel row, channel). For each selected unit (found by address among the
// pairs, first match; units not among them are skipped), row A and, for a pair, row B each give
// the last browser row of that pixel row and channel. In selection order, without repeats.
std::vector<int32_t> seqSpikePairCurveRows(const SeqSpikePairs& pairs, const std::vector<const SpikeTimingUnit*>& selected,
                                           const std::vector<std::pair<int32_t, int32_t>>& curveRows);
