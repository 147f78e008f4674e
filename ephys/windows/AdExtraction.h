#pragma once
// Extraction of a part of a sweep into another record: a time range of the samples as they
// are, or averaged into bins at a new sampling interval. The record receiving them already
// holds the source's header; its sample count, interval and samples are set here.

#include "core/qvStatus.h"

class AdConv;

struct AdExtractionRequest {
    bool timeRange = false;   // [start, end] seconds, clamped to the sweep; else the whole sweep
    double start = 0, end = 0;
    bool averaging = false;   // bins of `window` seconds every `interval` seconds
    double interval = 0, window = 0;
};

// Fills `out` from the samples of `source`. 0; 256 when there is nothing to extract (no
// samples, a range of no length, an interval that is not above 0, no bin); -108 without
// memory. With averaging the bins follow the interval `out` keeps after its board's limits,
// and each bin is the mean of its samples truncated toward zero (0 for a window shorter than
// one sample); a bin that would run past the sweep is not taken.
statusT adExtractSweep(AdConv& source, AdConv& out, const AdExtractionRequest& request);
