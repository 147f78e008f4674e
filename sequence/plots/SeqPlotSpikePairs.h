#pragma once
// The pixel-pair spike timing of a sparse-pixel plot, without its browser window: one spike-timing
// unit per pixel row and one per pair of rows, each the only unit of a sum, per channel.

#include <QString>
#include <cstdint>
#include <vector>

#include "spikeTiming.h"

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

// trains[c][r]: spike times (seconds) of row r in channel c, for channels 0 .. channels - 1 (at
// most 2). `multiChannel` puts the channel number in names and labels. Empties `out` first, then
// makes, per channel, the row units followed by the pair units (i < j). 0, or the first failing
// unit's status (the units made so far stay).
int buildSeqSpikePairs(SeqSpikePairs& out, const std::vector<listT<double>> trains[2], int channels,
                       bool multiChannel, const QString& dataID, double durationSec, double dt);
