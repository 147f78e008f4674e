#pragma once
// The histogram window of a time-course plot ("Create histogram"): one histogram per unit of
// the plotted values, copied when the window opens, in the units' colours in one graph; bin
// count, width and start, normalised and cumulative forms, and Optimize, which fits width and
// start to the values. Every request opens a window of its own, deleted when it closes; the
// settings are kept in the preferences for the next one.

#include "plot/graphFontSize.h"
#include "sequence/plots/SeqPlotHistogram.h"

#include <QWidget>

class GraphViewNS;
namespace graph {
template <class Y, class X>
class PlotXY;
}
class QCheckBox;
class SlideTextEditNS;

class SeqPlotHistogramWindow : public QWidget {
 public:
  // Copies the values and colours, shows the window and draws it.
  static SeqPlotHistogramWindow* open(SeqPlotBase& plot, const std::vector<RGBColor>& roiColors);

  // Reads the fields, draws every histogram again and stores the settings.
  void update();
  // Width and start from the value range and the bin count, then update().
  void optimize();

  GraphViewNS* graphView() const { return view_; }
  graph::PlotXY<double, double>* histogramPlot() const { return plot_; }
  const SeqPlotHistogramData& data() const { return data_; }
  const SeqPlotHistogramSettings& settings() const { return settings_; }
  // The histograms drawn last, one per unit.
  const std::vector<std::vector<float>>& shown() const { return shown_; }
  // The three number fields slide with the mouse: the count in whole steps from 1 to 65535,
  // width and start in decade steps, shown with two significant digits.
  SlideTextEditNS* binCountField() const { return binN_; }
  SlideTextEditNS* binWidthField() const { return binW_; }
  SlideTextEditNS* binStartField() const { return binStart_; }
  QCheckBox* normalizeBox() const { return normalize_; }
  QCheckBox* cumulativeBox() const { return cumulative_; }

 private:
  SeqPlotHistogramWindow();
  void showSettings();
  // A field's value when the user changed what it shows; the setting as it stands otherwise (the
  // fields round to two digits, and Optimize's width must not be rounded by being shown).
  float fieldSetting(SlideTextEditNS* field, const QString& shown, float setting) const;
  // A field changed by a slide (not by typing, which ends with its own update).
  void fieldSlid(SlideTextEditNS* field);

  SeqPlotHistogramData data_;
  SeqPlotHistogramSettings settings_;
  std::vector<std::vector<float>> shown_;
  GraphViewNS* view_ = nullptr;
  graph::PlotXY<double, double>* plot_ = nullptr;  // owned by the view's graph
  SlideTextEditNS* binN_ = nullptr;
  SlideTextEditNS* binW_ = nullptr;
  SlideTextEditNS* binStart_ = nullptr;
  QString shownW_, shownStart_;  // what the width and start fields were given last
  bool showing_ = false;          // the fields are being filled from the settings
  QCheckBox* normalize_ = nullptr;
  QCheckBox* cumulative_ = nullptr;
};
