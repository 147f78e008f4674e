#pragma once
// The marks a peak measure draws over its channel's trace: its windows as bands over the
// frame's height, its levels as lines, its fitted curves, its slope line and its event markers,
// and the channel-ratio trace of mode 4. This part computes them in the frame's coordinates (y
// downward, higher counts nearer the top, as the trace is drawn);
// view/AdPeakMarksView.h paints them with the measure's colours.

#include "ephys/data/AdPeak.h"
#include "core/geometry.h"

#include <vector>

struct AdPeakMarkItem {
  enum Kind { kBand, kLine, kCurve, kMarker, kRatioTrace };
  enum Color { kPeakColor, kBaseColor, kFitColor, kStrokeColor };
  Kind kind = kLine;
  Color color = kPeakColor;
  bool isSearchWindow = false;       // a band of the search window (else of the baseline window)
  double x0 = 0, x1 = 0;             // bands: left and right
  std::vector<vec2<double>> points;  // lines, curves, markers (closed) and the ratio trace
};

// What `AdPeak::Peak::draw` draws for the measure in `frame`; `reevaluate` measures it first.
std::vector<AdPeakMarkItem> adPeakMarkItems(AdPeak::Peak& measure, const rectT<double>& frame, bool drawWindows,
                                            bool drawResults, bool reevaluate);
// The channel-ratio trace of channels a over b (mode 4), one span per pixel column when the
// samples outnumber the columns.
std::vector<vec2<double>> adChannelRatioTrace(const AdPeak::Peak& measure, int a, int b, const rectT<double>& frame);
