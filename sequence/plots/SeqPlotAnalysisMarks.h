#pragma once
// What the analysis draws on a plot, in pixels, without a window: the translucent bands of the
// switched-on ranges behind the curves (while the analyse dialog is up or once there are
// results), and per unit the dashed marks of the last analysis (averaging windows, duration,
// rise and decay levels, baseline, steepest slope, threshold events) and its fitted curve, one
// point per pixel column. The plot rectangle is y-down: its upper edge shows the end of the
// value range.

#include "sequence/plots/SeqPlotAnalyze.h"
#include "core/geometry.h"
#include "core/rgbColor.h"

#include <utility>
#include <optional>
#include <vector>

struct SeqPlotAnalysisView {
  rectT<double> area;
  std::pair<double, double> timeRange;  // seconds
  std::pair<double, double> yRange;
  bool dialogOpen = false;
};

struct SeqPlotAnalysisBand {
  double left, right;  // pixels, left <= right
  double red, green, blue, alpha;
};
// The bands in range order; none when the dialog is closed and there are no results. `dark`
// darkens the colours by 0.6.
std::vector<SeqPlotAnalysisBand> seqPlotAnalysisBands(const SeqPlotAnalyzeParam& p, const SeqPlotAnalysisView& v,
                                                      bool hasResults, bool dark);

struct SeqPlotAnalysisMarks {
  int32_t unit = 0;
  RGBColor colour;
  std::vector<std::pair<vec2<double>, vec2<double>>> dashed;  // segments, stroked dashed
  std::vector<vec2<double>> fit;                              // the fitted curve, solid
};
// The marks of every unit from the last down to 0 (only the active unit when the owner shows
// only it); none while the dialog is open or without results. The fitted curves are computed in
// `fitTimeUnit`, the plot's time unit when the fit was made (the plot's present one when not
// given).
std::vector<SeqPlotAnalysisMarks> seqPlotAnalysisMarks(const SeqPlotBase& plot, const SeqPlotAnalyzeParam& p,
                                                       const std::vector<SeqPlotAnalyzeResult>& results,
                                                       const SeqPlotAnalysisView& v,
                                                       std::optional<int> fitTimeUnit = std::nullopt);
