#pragma once
// The part of an A/D record that sends one channel to Igor Pro as a wave of physical values
// (optionally shown in a graph of its own with the channel's colour, axis range and a scale
// bar) and that fills the record's channels from Igor Pro waves. The A/D windows derive from it
// (AdConv is a virtual base).

#include "ephys/data/AdConv.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class AdPeak;

class AdIgor : public virtual AdConv {
 public:
  explicit AdIgor(int boardCode = 0) : AdConv(boardCode) {}
  ~AdIgor() override;

  // Sends points first .. last of a channel (at most 19,999,998 of them) as a float wave named
  // `waveName` (null: "ad" and the data ID), in physical units times `factor`, with x in the
  // time unit `timeUnit` (-4 ps .. 3 d; others: seconds). With `makeGraph` it is shown in a
  // graph `graphName` (null: "plot" and the wave name) drawn in `color` (three 16-bit
  // components; null: black), with the display range as the left axis, optionally a scale bar
  // of `barLength` (time unit) by `barHeight` (channel unit) and without axes, and with the
  // record's event marks drawn at their times. 256 for a bad point range; a failed send shows
  // "Could not send a wave to Igor!" and answers its status.
  virtual statusT sendToIgor(int channel, int64_t first, int64_t last, const char* waveName, bool offsetByFirst,
                             double factor, double barLength, double barHeight, float lineSize, bool makeGraph,
                             const char* graphName, bool scaleBar, bool showAxes, int64_t timeUnit,
                             const uint16_t* color, bool overwrite);

  // Fills the record with the Igor Pro waves of the names, one channel per name in order (16-bit
  // integer or 32-bit float waves), on board 2, at the first wave's sampling interval.
  // A double-precision wave hands every name to the correlation-curve import, whose status
  // ends the import (the record stays empty).
  statusT importWaves(const std::vector<QString>& names);
  // That import, installed by the program's start-up; unset, double-precision waves are refused
  // as any other type is.
  static std::function<statusT(const std::vector<QString>& names)>& correlationCurveImport();
};

// Draws event marks as arrows at their times (in the time unit `timeUnit`; others: seconds)
// in Igor Pro's front graph, one command each; 0, or the status of the first command refused.
statusT drawEventMarksInIgor(const ElOp::EventMarks* marks, int64_t timeUnit);

// 1, 2 or 3 when the text equals a, b or c ignoring the case of ASCII letters (a tried first);
// 0 when none matches or a text is missing.
int matchIgnoringCase3(const char* text, const char* a, const char* b, const char* c);

// Stores float values as 16-bit counts over half the count range: the range (widened to hold 0)
// maps to -16384 .. 16384, so that value = scale x (count - zero). A range of nothing (every
// value 0) is stored as counts 0 with scale 1 and zero 0. Values that are not numbers become 0.
void adCountsFromFloats(const float* values, int64_t n, short* counts, double* scale, int16_t* zero);

// One term of the result of a fit to an A/D trace. Only what the stored offset of a
// single-exponential fit reads is kept: a data-point term names the record, the point index,
// the raw sample there and its channel; an exponential term (form 0) is c0 + c1 exp(-rate t).
struct AdFitTerm {
  enum Kind : int32_t { kNone = 0, kDataPoint = 1, kExponential = 5 };
  int32_t kind = kNone;
  int32_t form = 0;
  const AdConv* record = nullptr;   // kDataPoint
  int64_t point = 0;
  int16_t sample = 0;
  int32_t channel = 0;
  double rate = 0;                  // kExponential, per millisecond
  double c0 = 0, c1 = 0;
};

// After a single-exponential fit (first term the data point, third the exponential), stores
// how far the fit lies from the data at that point, in the channel's units, under the
// preference "AdPeak_epspOffset". 0, or 256 (nothing stored) when the terms are not of that
// shape, the rate is 0 or the channel is not the record's.
statusT storeEpspOffset(const std::vector<AdFitTerm>& fit);

// The EPSP offset of a record whose measure 0 finds a maximum and whose measure 2 is a
// single-exponential fit: measure 0's base level (channel units) minus the fitted curve
// k0 + k1 e^(-k2 t) at measure 0's peak (t in ms), stored under "AdPeak_epspOffset". 0, or 256
// (nothing stored) when the measures are not set up that way or k2 is 0.
statusT computeEpspOffset(const AdPeak& record);
