#pragma once
// A plot with no unit and no point, for tests of what a plot keeps besides its values.

#include "sequence/plots/SeqPlotBase.h"

class EmptySeqPlot : public SeqPlotBase {
 public:
  int64_t pointCount() const override { return 0; }
  int64_t unitCount() const override { return 0; }
  double timeOfPoint(int64_t) const override { return 0; }
  float value(int32_t, int64_t, int) const override { return 0; }
  std::pair<double, double> yDataExtent() override { return {0, 0}; }
};
