#pragma once
// A plot derived from another plot, without its window: the time derivative or the running
// integral of the parent's plotted curves (kinds 101, 102), or its curves smoothed by Igor Pro
// (kind 100). The values keep the parent's units and points; large or small values are scaled
// by a power of ten that the value unit shows ("E4/sec").
//
// Pixel counts (kind 103) count, for every ROI and frame, the ROI's pixels at or above the lower
// limit of the display mode the parent plots (raw1 .. raw4, ratio .. ratioF4); a child of any
// other plot computes nothing.

#include "sequence/plots/SeqPlotBase.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class SeqChildPlot : public SeqPlotBase {
 public:
  enum : int32_t { kSmoothing = 100, kDerivative = 101, kIntegral = 102, kPixelCount = 103 };

  // The smoothing preferences ("DialogSeqImagePlotSmooth_..."): algorithm 2 Savitzky-Golay,
  // 3 box, others binomial; Savitzky-Golay order 2 for 0, else 4; points; end effect.
  struct SmoothSettings {
    int32_t algorithm = 0;
    int32_t savitzkyOrder = 0;
    int32_t points = 0;
    int32_t endEffect = 0;
  };
  // Igor Pro's command for the settings on a wave: "Smooth[/S=2|/S=4|/B]/E=<e> <points>, <wave>".
  static QString smoothCommand(const SmoothSettings& s, const QString& wave);
  // The name given to each kind: the parent's name and "_smooth", "_diff", "_integ" or "_pix".
  static QString nameFor(const QString& parentName, int32_t kind);

  // Neither is owned; the parent outlives the child.
  SeqChildPlot(SeqPlotBase* parent, int32_t kind);

  SeqPlotBase* parent() const { return parent_; }
  int32_t childKind() const { return childKind_; }
  // The power of ten the values were divided by (0: none).
  int32_t exponent() const { return exponent_; }
  // Set when the parent's values changed; the next drawing computes again.
  bool dirty = false;
  SmoothSettings smooth;

  // Recomputes every value from the parent: 0; 256 when the parent has nothing to plot; for
  // smoothing 266 without Igor Pro, or the first failing transfer's status (the units before it
  // are smoothed, the failing one keeps its plain values).
  statusT compute();
  // "E<exponent>" (when scaled), then "/<unit>" for the derivative, "*<unit>" for the integral
  // (the time unit's name "psec" .. "day"); the parent's unit for smoothing; "pixels", after
  // the power of ten when scaled ("E4 pixels").
  QString valueUnit(const QString& parentUnit) const;

  int64_t pointCount() const override;
  int64_t unitCount() const override;
  double timeOfPoint(int64_t i) const override;
  void timeBlock(int64_t first, int64_t last, double* out) const override;
  // The parent's recording.
  double recordingDurationSec() const override;
  float value(int32_t unit, int64_t point, int d) const override;
  // The parent's points, so the parent's ignored frames.
  std::vector<uint8_t> ignoredPoints() const override { return parent_->ignoredPoints(); }
  bool pointIgnored(int64_t i) const override { return parent_->pointIgnored(i); }
  int timeUnit() const override;
  // The unit is the parent's (its image's, for all the image's plots).
  void setTimeUnit(int unit) override;
  // Whether the values are to be computed again: marked so, or a derivative or integral whose
  // slopes or areas are per another time unit than the one now shown.
  bool needsCompute() const;
  bool isUnitShown(int32_t unit, int d) const override;
  bool canPlot() const override;
  std::pair<double, double> yDataExtent() override { return extent_; }
  QString title() const override { return name_; }
  // The parent's owner: its marks head the table, its time courses are brought up to date and
  // this child computed from them again before a table is made.
  QString timeMarksText() const override { return parent_->timeMarksText(); }
  void refreshValuesForExport() override;
  std::pair<double, double> timeRange() const override { return parent_->timeRange(); }
  // The range shown is the parent's, so a range set here (typed in the display-range dialog, a
  // zoom, the detector's shown range) is set on the parent: kept in the child, nothing read it.
  void setTimeRangeStart(double t) override { parent_->setTimeRangeStart(t); }
  void setTimeRangeEnd(double t) override { parent_->setTimeRangeEnd(t); }
  // valueUnit of the parent's unit: what the detectors, tables and exports of the child name
  // its values by, so that scaled values say so.
  QString valueUnitText() const override { return valueUnit(parent_->valueUnitText()); }
  // The child's state is stored with its parent's image.
  void markOwnerChanged() override { parent_->markOwnerChanged(); }
  // The units are the parent's image's ROIs: its active ROI, which the event navigation moves
  // (every window told), and each ROI's rectangle, shape and calibration in the event tables.
  int32_t activeUnit() const override { return parent_->activeUnit(); }
  int32_t ownerActiveRoi() const override { return parent_->ownerActiveRoi(); }
  void setActiveUnit(int32_t unit) override { parent_->setActiveUnit(unit); }
  rectT<int> unitRect(int32_t unit) const override { return parent_->unitRect(unit); }
  bool ovalUnits() const override { return parent_->ovalUnits(); }
  double micronsPerPixel() const override { return parent_->micronsPerPixel(); }

 private:
  statusT computeSmoothing();
  // false when the parent is not one of the image's eight standard plots.
  bool computePixelCounts();
  void scaleValues();

  SeqPlotBase* parent_;
  int32_t childKind_;
  int32_t exponent_ = 0;
  // The time unit of the last computation (-99: none yet).
  int computedUnit_ = -99;
  QString name_;
  std::vector<float> values_;  // point after point, unitCount values each
  int64_t units_ = 0, points_ = 0;
  std::pair<double, double> extent_{0, 0};
};
