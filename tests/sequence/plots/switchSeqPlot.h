#pragma once
// A plot whose owner switches are fields, for the tests of the exports: unit k at point i holds
// 10 k + i (data set 1: `backOffset` more), points `step` seconds apart.

#include "sequence/plots/SeqPlotBase.h"

#include <QString>

#include <vector>

class SwitchSeqPlot : public SeqPlotBase {
 public:
  int64_t units = 3, points = 3;
  double step = 1, backOffset = 100;
  bool second = false, hide = false, mean = false, spread = false, onlyActive = false, background = false;
  int32_t active = -1;
  std::vector<uint8_t> ignored;
  double now = 0;
  QString name = QStringLiteral("cell1 plot");
  RGBColor secondColour{61440, 0, 0};  // unit 1's colour; the others are red

  int64_t pointCount() const override { return points; }
  int64_t unitCount() const override { return units; }
  double timeOfPoint(int64_t i) const override { return step * double(i); }
  float value(int32_t k, int64_t i, int d) const override { return float(10 * k + i + (d ? backOffset : 0)); }
  std::pair<double, double> yDataExtent() override { return {0, 100}; }
  bool hasSecondDataSet() const override { return second; }
  bool isUnitShown(int32_t k, int d) const override { return k >= 0 && k < units && (d == 0 || second); }
  bool hidesEachCurve() const override { return hide; }
  bool showsMean() const override { return mean; }
  bool showsSpread() const override { return mean && spread; }
  bool showsOnlyActive() const override { return onlyActive; }
  bool hasBackgroundUnit() const override { return background; }
  int32_t activeUnit() const override { return active; }
  std::vector<uint8_t> ignoredPoints() const override { return ignored; }
  double currentTime() const override { return now; }
  RGBColor unitColor(int32_t k) const override { return k == 1 ? secondColour : RGBColor{61440, 0, 0}; }
  QString title() const override { return name; }
};
