#pragma once
// What the analyse dialog does with the analysis settings, without its window: the check of the
// ranges when it opens, the text of each field in the sequence's time unit, the edits each
// control makes at once (range fields, toggles, fit kind, the range buttons), and the end:
// Cancel puts back the whole record as it was at opening, OK reads back the fields that are
// only read at the end and tells every window (31047) when anything changed.
//
// Controls by tag: range fields 21/22 maximum, 23/24 minimum, 17/18 baseline, 43/44 slope,
// 27/28 fit, 32/33 statistics 1, 46/47 statistics 2; toggles 5, 6, 14, 42, 26, 34-37, 48-51;
// time fields 10-13 (extreme windows), 53 (slope window), 41 (event baseline length); 39 the
// event threshold; check boxes 25, 19, 57, 60, 65, 3, 52; level fields 58, 61, 63, 66, 68 in
// percent; 4 the fit kind; 101-107 the range buttons; 1000 only marks a change.

#include "sequence/plots/SeqPlotAnalyze.h"

#include <QString>

#include <cstdint>
#include <utility>

// Decimals shown for a value: 0 for 0; for |v| >= 1, k less the digits of its integer part (not
// below 0); below 1, the larger of k and the integer part of -log10|v|.
int analyzeDialogDecimals(double v, int k);

// Every range but the slope range that overlaps the shown time range (seconds) by less than
// three sampling intervals goes back to its default fractions of the shown range; the others
// stay as they are.
void analyzeDialogCheckRanges(SeqPlotAnalyzeParam* p, std::pair<double, double> shown, double interval);

// How a numeric field slides under the mouse: whole or fractional values, a fixed step
// (`linearStep`, adding `step`) or decade steps (`autoStep`, of kind `autoStepKind`), its limits
// in display units and its number format while sliding (empty: automatic).
struct AnalyzeFieldSlide {
  bool integerValues = false, linearStep = false, autoStep = false;
  float step = 0;
  double minValue = 0, maxValue = 0;
  int32_t autoStepKind = 0;
  QString format;
};

class SeqPlotAnalyzeDialogModel {
 public:
  // Works on `param` in place; `timeUnit` is the sequence's code (-4 .. 3).
  SeqPlotAnalyzeDialogModel(SeqPlotAnalyzeParam* param, int timeUnit);

  // The opening: the range check against the shown range, then the copy Cancel goes back to.
  void open(std::pair<double, double> shown, double interval);

  // The text a field shows: range fields and 10-13, 53, 41 in display units with their decimals,
  // 39 "%.2f", the level fields as truncated percent; empty for other tags.
  QString fieldText(int tag) const;
  // The unit's medium name ("msec", "sec", ...) for the labels; empty outside the table.
  QString unitName() const;

  // A range field's number typed in display units; false for a tag that is no range field.
  bool rangeFieldEdited(int tag, double displayValue);
  // An item of the dialog: a toggle flips its switch, 4 takes `fitKind` (the selected cell),
  // 101-107 give their range the shown time range; 1000 only marks a change. False for items
  // that are none of these.
  bool item(int tag, std::pair<double, double> shown, int32_t fitKind = 0);

  // The fields read at the end, in display units (times) and percent (levels).
  struct EndFields {
    double maxBefore = 0, maxAfter = 0, minBefore = 0, minAfter = 0, slopeWindow = 0, eventBaselineLength = 0;
    double eventThreshold = 0;
    bool showExtremePoint = false, showExtremeTime = false, durationOn = false, riseOn = false, decayOn = false,
         eventDetectOn = false, extraSwitch = false;
    double durationLevel = 0, riseFrom = 0, riseTo = 0, decayFrom = 0, decayTo = 0;
  };
  // The fields as the record would show them.
  EndFields currentFields() const;
  // Ends the dialog: Cancel (257) restores the record; else the fields are read back and, when
  // anything changed and the program is not quitting, 31047 goes to every window. 0 or 257.
  statusT finish(bool ok, const EndFields& f);

  // The sliding of a numeric field, as the controls are refreshed: a range field slides in decade
  // steps with one decimal between the data's first time and what its end field shows (a start
  // field), or between what its start field shows and the data's last time (an end field);
  // `dataExtent` is the data's first and last time and `otherShown` the number the range's
  // other field shows, both in display units. The extreme windows (10-13) step by 1 from 0, the
  // slope window (53) and the preceding baseline (41) slide in decade steps, with the decimals
  // of their stored seconds; the threshold (39) in decade steps as it is typed. False for other
  // tags.
  bool fieldSlide(int tag, std::pair<double, double> dataExtent, double otherShown, AnalyzeFieldSlide* out) const;

  bool changed() const { return changed_; }
  // The switch a toggle (5, 6, 14, 42, 26, 34-37, 48-51) stands for; false for other tags.
  bool toggleOn(int tag) const;
  const SeqPlotAnalyzeParam& param() const { return *p_; }

 private:
  SeqPlotAnalyzeParam* p_;
  SeqPlotAnalyzeParam backup_;
  double display_ = 1, storage_ = 1;
  QString unit_;
  bool changed_ = false;
};
