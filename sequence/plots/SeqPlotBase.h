#pragma once
// The values of a time-course plot, without its window: which points exist and when they were
// taken, the x axis in the owner's time unit, the point of a time, and values read raw or
// through the data set's digital filter (kept per data set in a cache rebuilt in parallel).
//
// Times are seconds inside the plot; the owner's time unit (-4 ps .. 3 d) applies at the axis.

#include "DigitalFilter.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class SeqPlotBase {
 public:
  virtual ~SeqPlotBase() = default;

  // ---- what the owner answers ----
  virtual int64_t pointCount() const = 0;
  virtual int64_t unitCount() const = 0;
  virtual double timeOfPoint(int64_t i) const = 0;  // seconds
  // The value of unit k at point i of data set d, unfiltered; 0 outside the data.
  virtual float value(int32_t unit, int64_t point, int d) const = 0;
  // The count of frames in use.
  virtual int64_t framesAvailable() const { return pointCount(); }
  // One flag per point (points beyond the list are not ignored); looked up once per read.
  virtual std::vector<uint8_t> ignoredPoints() const { return {}; }
  // The owner's time unit index.
  virtual int timeUnit() const { return 0; }
  // Whether the plot holds data set 1, and whether unit k's curve of data set d is drawn and
  // exported.
  virtual bool hasSecondDataSet() const { return false; }
  virtual bool isUnitShown(int32_t unit, int d) const { return d == 0 && unit >= 0 && unit < unitCount(); }
  // The owner has values at all, and the plot can draw them.
  virtual bool canPlot() const { return true; }
  // The owner's active ROI, -1 when none.
  virtual int32_t activeUnit() const { return -1; }
  // The owner's last ROI is its background ROI (left out of means and spreads).
  virtual bool hasBackgroundUnit() const { return false; }
  // The owner's display switches: "Hide Each Plot", "Show Mean", "Show Stdev".
  virtual bool hidesEachCurve() const { return false; }
  virtual bool showsMean() const { return false; }
  virtual bool showsSpread() const { return false; }
  // The window title without its filter suffixes.
  virtual QString title() const { return QString(); }

  // ---- time range and points ----
  virtual std::pair<double, double> timeRange() const { return timeRange_; }
  virtual void setTimeRangeStart(double t) { timeRange_.first = t; }
  virtual void setTimeRangeEnd(double t) { timeRange_.second = t; }
  // (first, last): 0 and min(pointCount - 1, framesAvailable).
  virtual std::pair<int64_t, int64_t> pointRange() const;
  std::pair<double, double> dataTimeRange() const;
  // The first point of the range at or after t (the last when none is); the last point at or
  // before t (the first when t lies before it). A point whose time is NaN counts as earlier.
  int64_t firstFrameAtOrAfter(float t) const;
  int64_t lastFrameAtOrBefore(float t) const;

  // ---- x axis in the owner's unit ----
  std::pair<double, double> xRange() const;
  std::pair<double, double> xDataExtent() const;
  const char* xAxisUnit() const;
  void setXMin(double x);
  void setXMax(double x);
  void fitXRange();

  // ---- value axis ----
  virtual std::pair<double, double> yRange() const { return yRange_; }
  virtual void setYRange(double lo, double hi) { yRange_ = {lo, hi}; }
  // The (min, max) of the values shown.
  virtual std::pair<double, double> yDataExtent() = 0;
  // Whether the owner's linked A/D sweep is drawn below the curves (the program-wide switch is
  // on and the owner has a linked record); the fitted range then leaves room for it.
  virtual bool showsLinkedAdBand() const { return false; }
  // The value axis fitted to the data, keeping its orientation; nothing when it already is.
  void fitYRange();

  // ---- values ----
  // out[0 .. pointCount - 1]: an ignored point repeats the value before it; a leading run of
  // ignored points takes the first value not ignored.
  void unitValues(float* out, int32_t unit, int d) const;
  void unitValuesDouble(double* out, int32_t unit, int d) const;
  // The value as plotted: through data set d's filter when it has one. Callers keep
  // 0 <= unit < unitCount and 0 <= point < pointCount. Not to be called from two threads
  // while the cache may need rebuilding: a drawing thread brings it up to date first.
  float plotValue(int32_t unit, int64_t point, int d);
  // The sample rate the filters see: 1 / the mean interval of the points (1 Hz below two).
  double filterSampleRate() const;

  // The filter settings of data sets 0 and 1. Whoever changes one drops the caches.
  DigitalFilter filter[2];
  // Frees both filtered caches (the owner's values or a filter changed).
  void dropFilteredCaches();
  // The commands that drop the caches: ROIs changed (31048), time courses recomputed (31049,
  // 31053), data or filter changed (31055), a stored state about to be restored (31043).
  // True when `code` is one of them (the caches are then dropped).
  bool dropCachesForCommand(int64_t code);
  // For tests: whether data set d's cache is valid now.
  bool hasFilteredCache(int d) const;

 private:
  struct Cache {
    std::vector<float> rows;  // unit after unit, n values each
    int64_t n = 0, u = 0;
  };
  template <class T>
  void readUnit(T* out, int32_t unit, int d, const std::vector<uint8_t>& ignored) const;
  bool cacheValid(const Cache& c) const;
  bool rebuildCache(int d);

  Cache cache_[2];
  std::pair<double, double> timeRange_{0, 0};
  std::pair<double, double> yRange_{0, 5.0};
};
