#pragma once
// What the display-range dialog of a time-course plot does, without its window: the typed ends
// of the time range (in the owner's time unit) with the width optionally locked, the value range
// typed, flipped or fitted, the time range reset to the data, and the image's time offset; and
// Cancel, which puts back the four things remembered when the dialog opened.
//
// The field assignment is fixed here for filling, refreshing and editing alike: field 10 holds
// the start of the value range, field 11 its end.

#include "sequence/plots/SeqPlotBase.h"

#include <QString>

#include <functional>

class SeqPlotDispRange {
 public:
  // `timeOffsetMs` (may be null) is the image's offset in milliseconds added to every frame time.
  SeqPlotDispRange(SeqPlotBase* plot, double* timeOffsetMs);

  // Called after a change that the plot must show (redraw), and after the time offset changed
  // (every plot of the image must redraw).
  std::function<void()> redraw;
  std::function<void()> offsetChanged;

  // Field 17: moving one end of the time range moves the other by the same amount.
  bool lockWidth = false;

  // Seconds to the owner's unit and back (1 for a unit outside -4 .. 3).
  double displayFactor() const;
  double secondsPerUnit() const;
  // Field 12: "X axis  [unit]"; field 15: "min/max = a/b" of the data extent.
  QString xAxisLabel() const;
  QString extentLabel() const;
  // Fields 8 and 9 (time range in the unit), 10 and 11 (value range), 19 (offset in the unit).
  QString timeStartText() const;
  QString timeEndText() const;
  QString yStartText() const;
  QString yEndText() const;
  QString offsetText() const;
  // The number formats of those fields as they slide: "%.<digits>f" with the digits of the
  // shown time span in the unit (X), of the value range's span (Y).
  QString xFormat() const;
  QString yFormat() const;

  // A typed end of the time range, in the unit. False when it equals the current end (nothing
  // changes, no redraw). With the width locked the other end moves too and its new text is
  // stored in *otherText (may be null).
  bool applyTimeStart(double v, QString* otherText = nullptr);
  bool applyTimeEnd(double v, QString* otherText = nullptr);
  // A typed end of the value range; false (no redraw) when it equals the current one.
  bool applyYStart(double v);
  bool applyYEnd(double v);
  // Button 3: the value range turned round; button 13: fitted to the data.
  void flipY();
  void fitY();
  // Button 16: the time range becomes the data's; the lock is released.
  void timeRangeToData();
  // Field 19: the offset typed in the unit, stored in milliseconds (as a float).
  void applyOffset(double v);
  // Cancel: the time range, value range, time unit and time offset as they were at opening.
  void restore();

 private:
  void redrawPlot() const;
  QString timeText(double seconds) const;

  SeqPlotBase* plot_;
  double* offset_;
  std::pair<double, double> savedTime_, savedY_;
  double savedOffset_ = 0;
  int savedUnit_ = 0;
};
