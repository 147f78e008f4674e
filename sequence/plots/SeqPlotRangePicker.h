#pragma once
// The analysis ranges on a plot, without a window: the seven time ranges of the analysis
// settings in their fixed order with their dialog fields and colours, and the mouse work that
// moves a range sideways and widens or narrows it while the analyse dialog is up.

#include "sequence/plots/SeqPlotAnalyze.h"
#include "core/geometry.h"
#include "core/rgbColor.h"

#include <utility>

struct SeqPlotAnalysisRange {
  const char* name;
  int32_t startTag, endTag;  // the range's two fields in the analyse dialog
  RGBColor colour;
};

// Maximum, minimum, baseline, slope, fit, statistics 1, statistics 2.
inline constexpr int kSeqPlotAnalysisRangeCount = 7;
const SeqPlotAnalysisRange& seqPlotAnalysisRange(int i);
// The range's (start, end) in seconds inside the settings, and whether it is switched on (a
// statistics range when any of its four switches is).
double* seqPlotAnalysisRangeValues(SeqPlotAnalyzeParam* p, int i);
bool seqPlotAnalysisRangeOn(const SeqPlotAnalyzeParam& p, int i);

class SeqPlotRangePicker {
 public:
  explicit SeqPlotRangePicker(SeqPlotAnalyzeParam* param) : param_(param) {}

  // A left click at `mouse` (core view coordinates) with the view's bounds and the plot's shown
  // time range (seconds): false (not handled) when the click is outside the visible plot area;
  // otherwise the first switched-on range whose band holds the pointer is grabbed, and the
  // click is consumed whether or not one was.
  bool mouseDown(vec2<double> mouse, const rectT<double>& bounds, std::pair<double, double> timeRange,
                 bool inVisibleRect);
  // The cursor over the view: 8030 (up, down, left, right) over a band, else 0 (the arrow).
  int cursorAt(vec2<double> mouse, const rectT<double>& bounds, std::pair<double, double> timeRange) const;
  // With a range grabbed: sideways moves the band, upwards widens it (downwards narrows it);
  // the range in the settings follows. False when nothing is grabbed.
  bool mouseDragged(vec2<double> mouse);
  // Ends a drag: true when one was going on; *changed is set when the range moved.
  bool mouseUp(bool* changed);

  // The grabbed range (-1 none) and its band in pixels, left end first (the range's end on a
  // time range that runs backwards).
  int grabbed() const { return grabbed_; }
  std::pair<double, double> bandPixels() const { return band_; }

 private:
  struct PickerMap {
    double t0 = 0, tw = 0, left = 0, width = 0;
    double px(double t) const { return tw == 0 ? left : left + width * (t - t0) / tw; }
    double t(double x) const { return width == 0 ? t0 : t0 + tw * (x - left) / width; }
    bool backwards() const { return tw < 0; }
  };
  static PickerMap mapFor(const rectT<double>& bounds, std::pair<double, double> timeRange);
  int rangeAt(double x, const PickerMap& m, std::pair<double, double>* band) const;

  SeqPlotAnalyzeParam* param_;
  int grabbed_ = -1;
  bool moved_ = false;
  vec2<double> last_{0, 0};
  PickerMap map_;
  std::pair<double, double> band_{0, 0};
};
