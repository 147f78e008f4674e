#include "sequence/plots/SeqPlotRangePicker.h"

namespace {

const SeqPlotAnalysisRange kSeqPlotRanges[kSeqPlotAnalysisRangeCount] = {
    {"maximum", 21, 22, {65535, 39168, 65535}},   {"minimum", 23, 24, {39321, 52428, 65535}},
    {"baseline", 17, 18, {47872, 47872, 47872}},  {"slope", 43, 44, {0, 27520, 27520}},
    {"fit", 27, 28, {61440, 61440, 16384}},        {"statistics 1", 32, 33, {24576, 24576, 24576}},
    {"statistics 2", 46, 47, {47872, 47872, 47872}},
};

bool seqPickerStatsOn(const SeqPlotAnalyzeStats& s) { return s.averageOn || s.stdevOn || s.semOn || s.rmsOn; }

}  // namespace

const SeqPlotAnalysisRange& seqPlotAnalysisRange(int i) { return kSeqPlotRanges[i]; }

double* seqPlotAnalysisRangeValues(SeqPlotAnalyzeParam* p, int i) {
  switch (i) {
    case 0:
      return p->maxRange;
    case 1:
      return p->minRange;
    case 2:
      return p->baselineRange;
    case 3:
      return p->slopeRange;
    case 4:
      return p->fitRange;
    case 5:
      return p->stats[0].range;
    default:
      return p->stats[1].range;
  }
}

bool seqPlotAnalysisRangeOn(const SeqPlotAnalyzeParam& p, int i) {
  switch (i) {
    case 0:
      return p.maxOn;
    case 1:
      return p.minOn;
    case 2:
      return p.baselineOn;
    case 3:
      return p.slopeOn;
    case 4:
      return p.fitOn;
    case 5:
      return seqPickerStatsOn(p.stats[0]);
    default:
      return seqPickerStatsOn(p.stats[1]);
  }
}

SeqPlotRangePicker::PickerMap SeqPlotRangePicker::mapFor(const rectT<double>& bounds,
                                                          std::pair<double, double> timeRange) {
  PickerMap m;
  m.t0 = timeRange.first;
  m.tw = timeRange.second - timeRange.first;
  m.left = bounds.minX();
  m.width = bounds.maxX() - bounds.minX();
  return m;
}

int SeqPlotRangePicker::rangeAt(double x, const PickerMap& m, std::pair<double, double>* band) const {
  for (int i = 0; i < kSeqPlotAnalysisRangeCount; ++i) {
    if (!seqPlotAnalysisRangeOn(*param_, i)) continue;
    const double* r = seqPlotAnalysisRangeValues(param_, i);
    // A reversed range (start after end) is not grabbed until it is edited. On a time range that
    // runs backwards a range's end lies left of its start: its band runs from the end's pixel to
    // the start's, the mirror image of the rising range (from the start's it held no pixel).
    const double a = m.px(r[m.backwards() ? 1 : 0]), b = m.px(r[m.backwards() ? 0 : 1]);
    if (x >= a && x <= b) {
      if (band) *band = {a, b};
      return i;
    }
  }
  return -1;
}

bool SeqPlotRangePicker::mouseDown(vec2<double> mouse, const rectT<double>& bounds,
                                   std::pair<double, double> timeRange, bool inVisibleRect) {
  if (!inVisibleRect) return false;
  grabbed_ = -1;
  moved_ = false;
  last_ = mouse;
  map_ = mapFor(bounds, timeRange);
  grabbed_ = rangeAt(mouse.x, map_, &band_);
  return true;
}

int SeqPlotRangePicker::cursorAt(vec2<double> mouse, const rectT<double>& bounds,
                                 std::pair<double, double> timeRange) const {
  const bool inside = mouse.x >= bounds.minX() && mouse.x <= bounds.maxX() && mouse.y >= bounds.minY() &&
                      mouse.y <= bounds.maxY();
  return inside && rangeAt(mouse.x, mapFor(bounds, timeRange), nullptr) >= 0 ? 8030 : 0;
}

bool SeqPlotRangePicker::mouseDragged(vec2<double> mouse) {
  if (grabbed_ < 0) return false;
  const double centre = (band_.first + band_.second) / 2 + (mouse.x - last_.x);
  const double half = ((band_.second - band_.first) + (last_.y - mouse.y)) / 2;
  band_ = {centre - half, centre + half};
  double* r = seqPlotAnalysisRangeValues(param_, grabbed_);
  // The band's left end is the range's start on a rising range, its end on one that runs
  // backwards: the range keeps its start before its end as long as the band is not reversed.
  r[0] = map_.t(map_.backwards() ? band_.second : band_.first);
  r[1] = map_.t(map_.backwards() ? band_.first : band_.second);
  last_ = mouse;
  moved_ = true;
  return true;
}

bool SeqPlotRangePicker::mouseUp(bool* changed) {
  if (grabbed_ < 0) return false;
  grabbed_ = -1;
  if (moved_ && changed) *changed = true;
  return true;
}
