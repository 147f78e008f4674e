#include "sequence/plots/SeqPlotAnalyzeDialogModel.h"

#include "sequence/plots/SeqPlotRangePicker.h"
#include "ephys/formats/adTimeUnits.h"
#include "platform/dispatch/qvWindowPost.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kAnalyzeSettingsChanged = 31047;
// Default fractions of the shown range, in the ranges' order; the slope range has none.
constexpr double kAnalyzeDefaultFractions[7][2] = {{0.1, 0.9},  {0.15, 0.85}, {0.2, 0.8}, {-1, -1},
                                                   {0.25, 0.75}, {0.3, 0.7},   {0.35, 0.65}};

// The range and end a range field's tag names; -1 for other tags.
int analyzeDialogRangeOfTag(int tag, int* end) {
  for (int i = 0; i < kSeqPlotAnalysisRangeCount; ++i) {
    const SeqPlotAnalysisRange& r = seqPlotAnalysisRange(i);
    if (tag == r.startTag || tag == r.endTag) {
      *end = tag == r.endTag ? 1 : 0;
      return i;
    }
  }
  return -1;
}

bool* analyzeDialogToggle(SeqPlotAnalyzeParam* p, int tag) {
  switch (tag) {
    case 5: return &p->maxOn;
    case 6: return &p->minOn;
    case 14: return &p->baselineOn;
    case 42: return &p->slopeOn;
    case 26: return &p->fitOn;
    case 34: return &p->stats[0].averageOn;
    case 35: return &p->stats[0].stdevOn;
    case 36: return &p->stats[0].semOn;
    case 37: return &p->stats[0].rmsOn;
    case 48: return &p->stats[1].averageOn;
    case 49: return &p->stats[1].stdevOn;
    case 50: return &p->stats[1].semOn;
    case 51: return &p->stats[1].rmsOn;
    default: return nullptr;
  }
}

QString analyzeDialogNumber(double shown, int k) {
  const float v = float(shown);
  return QString::asprintf("%.*f", analyzeDialogDecimals(double(v), k), double(v));
}

// Takes a read value when it differs; true when it did.
template <class T, class U>
bool analyzeDialogTake(T* stored, U value) {
  if (*stored == T(value)) return false;
  *stored = T(value);
  return true;
}

}  // namespace

int analyzeDialogDecimals(double v, int k) {
  if (v == 0 || !std::isfinite(v)) return v == 0 ? 0 : k;
  const double a = std::fabs(v);
  if (a >= 1) {
    int digits = 0;
    for (double x = std::floor(a); x >= 1 && digits < 400; x = std::floor(x / 10)) ++digits;
    return std::max(0, k - digits);
  }
  return std::max(k, int(-std::log10(a)));
}

void analyzeDialogCheckRanges(SeqPlotAnalyzeParam* p, std::pair<double, double> shown, double interval) {
  const auto [t0, t1] = shown;
  const double tmin = std::min(t0, t1), tmax = std::max(t0, t1);
  for (int i = 0; i < kSeqPlotAnalysisRangeCount; ++i) {
    if (kAnalyzeDefaultFractions[i][0] < 0) continue;
    double* r = seqPlotAnalysisRangeValues(p, i);
    const double lo = std::min(r[0], r[1]), hi = std::max(r[0], r[1]);
    const bool overlaps = lo < tmin ? hi > tmin : lo < tmax;
    if (overlaps && std::fabs(std::min(hi, tmax) - std::max(lo, tmin)) >= 3 * interval) continue;
    // Fractions of the shown range from its earlier end: on a time range that runs backwards a
    // range taken from its start would come out reversed (start after end), which the analysis
    // reads as a single point and the mouse cannot grab.
    r[0] = tmin + kAnalyzeDefaultFractions[i][0] * (tmax - tmin);
    r[1] = tmin + kAnalyzeDefaultFractions[i][1] * (tmax - tmin);
  }
}

SeqPlotAnalyzeDialogModel::SeqPlotAnalyzeDialogModel(SeqPlotAnalyzeParam* param, int timeUnit)
    : p_(param), backup_(*param) {
  if (const AdTimeUnit* u = adTimeUnit(timeUnit)) {
    display_ = u->factor;
    storage_ = u->inverse;
    unit_ = QString::fromUtf8(u->longName);
  }
}

void SeqPlotAnalyzeDialogModel::open(std::pair<double, double> shown, double interval) {
  analyzeDialogCheckRanges(p_, shown, interval);
  backup_ = *p_;
  changed_ = false;
}

QString SeqPlotAnalyzeDialogModel::unitName() const { return unit_; }

namespace {
// Levels are kept in single precision, where most whole percents lie just below themselves
// (0.29 is 0.28999999); truncated, a typed 29 came back as 28. The analysis text names its
// levels the same way.
int32_t levelPercent(double level) { return saturatingTrunc<int32_t>(std::floor(level * 100 + 0.5)); }
}  // namespace

QString SeqPlotAnalyzeDialogModel::fieldText(int tag) const {
  int end = 0;
  const int range = analyzeDialogRangeOfTag(tag, &end);
  if (range >= 0) return analyzeDialogNumber(seqPlotAnalysisRangeValues(p_, range)[end] * display_, 3);
  const auto level = [](double v) { return QString::number(levelPercent(v)); };
  switch (tag) {
    case 10: return analyzeDialogNumber(double(p_->maxWindowBefore) * display_, 2);
    case 11: return analyzeDialogNumber(double(p_->maxWindowAfter) * display_, 2);
    case 12: return analyzeDialogNumber(double(p_->minWindowBefore) * display_, 2);
    case 13: return analyzeDialogNumber(double(p_->minWindowAfter) * display_, 2);
    case 53: return analyzeDialogNumber(double(p_->slopeWindow) * display_, 2);
    case 41: return analyzeDialogNumber(p_->eventBaselineLength * display_, 2);
    case 39: return QString::asprintf("%.2f", p_->eventThreshold);
    case 58: return level(p_->durationLevel);
    case 61: return level(p_->riseLevelFrom);
    case 63: return level(p_->riseLevelTo);
    case 66: return level(p_->decayLevelFrom);
    case 68: return level(p_->decayLevelTo);
    default: return QString();
  }
}

bool SeqPlotAnalyzeDialogModel::rangeFieldEdited(int tag, double displayValue) {
  int end = 0;
  const int range = analyzeDialogRangeOfTag(tag, &end);
  if (range < 0) return false;
  double* r = seqPlotAnalysisRangeValues(p_, range);
  const double v = displayValue * storage_;
  if (r[end] != v) {
    r[end] = v;
    changed_ = true;
  }
  return true;
}

bool SeqPlotAnalyzeDialogModel::item(int tag, std::pair<double, double> shown, int32_t fitKind) {
  if (bool* t = analyzeDialogToggle(p_, tag)) {
    *t = !*t;
  } else if (tag == 4) {
    p_->fitKind = fitKind;
  } else if (tag >= 101 && tag <= 107) {
    // The shown range earlier end first, also when it runs backwards.
    double* r = seqPlotAnalysisRangeValues(p_, tag - 101);
    r[0] = std::min(shown.first, shown.second);
    r[1] = std::max(shown.first, shown.second);
  } else if (tag != 1000) {
    return false;
  }
  changed_ = true;
  return true;
}

bool SeqPlotAnalyzeDialogModel::fieldSlide(int tag, std::pair<double, double> dataExtent, double otherShown,
                                           AnalyzeFieldSlide* out) const {
  constexpr double kMost = 134217727;
  AnalyzeFieldSlide s;
  // Decade steps of kind 10 unless said otherwise.
  s.autoStep = true;
  s.autoStepKind = 10;
  const auto decimalsOf = [](double seconds, int k) {
    return QStringLiteral("%.%1f").arg(analyzeDialogDecimals(seconds, k));
  };
  int end = 0;
  if (analyzeDialogRangeOfTag(tag, &end) >= 0) {
    s.minValue = end ? otherShown : dataExtent.first;
    s.maxValue = end ? dataExtent.second : otherShown;
    s.format = QStringLiteral("%.1f");
  } else if (tag >= 10 && tag <= 13) {
    const float stored[4] = {p_->maxWindowBefore, p_->maxWindowAfter, p_->minWindowBefore, p_->minWindowAfter};
    s.autoStep = false;
    s.linearStep = true;
    s.step = 1.0f;
    s.autoStepKind = 0;
    s.maxValue = kMost;
    s.format = decimalsOf(double(stored[tag - 10]), 2);
  } else if (tag == 53) {
    s.maxValue = 1000000;
    s.format = decimalsOf(double(p_->slopeWindow), 3);
  } else if (tag == 41) {
    s.minValue = -kMost;
    s.maxValue = kMost;
    s.format = decimalsOf(p_->eventBaselineLength, 3);
  } else if (tag == 39) {
    s.minValue = -kMost;
    s.maxValue = kMost;
  } else {
    return false;
  }
  *out = s;
  return true;
}

bool SeqPlotAnalyzeDialogModel::toggleOn(int tag) const {
  const bool* t = analyzeDialogToggle(p_, tag);
  return t && *t;
}

SeqPlotAnalyzeDialogModel::EndFields SeqPlotAnalyzeDialogModel::currentFields() const {
  EndFields f;
  f.maxBefore = double(p_->maxWindowBefore) * display_;
  f.maxAfter = double(p_->maxWindowAfter) * display_;
  f.minBefore = double(p_->minWindowBefore) * display_;
  f.minAfter = double(p_->minWindowAfter) * display_;
  f.slopeWindow = double(p_->slopeWindow) * display_;
  f.eventBaselineLength = p_->eventBaselineLength * display_;
  f.eventThreshold = p_->eventThreshold;
  f.showExtremePoint = p_->showExtremePoint;
  f.showExtremeTime = p_->showExtremeTime;
  f.durationOn = p_->durationOn;
  f.riseOn = p_->riseOn;
  f.decayOn = p_->decayOn;
  f.eventDetectOn = p_->eventDetectOn;
  f.extraSwitch = p_->extraSwitch;
  f.durationLevel = double(levelPercent(p_->durationLevel));
  f.riseFrom = double(levelPercent(p_->riseLevelFrom));
  f.riseTo = double(levelPercent(p_->riseLevelTo));
  f.decayFrom = double(levelPercent(p_->decayLevelFrom));
  f.decayTo = double(levelPercent(p_->decayLevelTo));
  return f;
}

statusT SeqPlotAnalyzeDialogModel::finish(bool ok, const EndFields& f) {
  if (!ok) {
    *p_ = backup_;
    return 257;
  }
  SeqPlotAnalyzeParam& p = *p_;
  bool c = false;
  c |= analyzeDialogTake(&p.maxWindowBefore, float(f.maxBefore * storage_));
  c |= analyzeDialogTake(&p.maxWindowAfter, float(f.maxAfter * storage_));
  c |= analyzeDialogTake(&p.minWindowBefore, float(f.minBefore * storage_));
  c |= analyzeDialogTake(&p.minWindowAfter, float(f.minAfter * storage_));
  c |= analyzeDialogTake(&p.slopeWindow, float(f.slopeWindow * storage_));
  c |= analyzeDialogTake(&p.eventBaselineLength, double(float(f.eventBaselineLength * storage_)));
  c |= analyzeDialogTake(&p.showExtremePoint, f.showExtremePoint);
  c |= analyzeDialogTake(&p.showExtremeTime, f.showExtremeTime);
  c |= analyzeDialogTake(&p.durationOn, f.durationOn);
  c |= analyzeDialogTake(&p.riseOn, f.riseOn);
  c |= analyzeDialogTake(&p.decayOn, f.decayOn);
  c |= analyzeDialogTake(&p.eventDetectOn, f.eventDetectOn);
  // A level field shows the nearest whole percent: a level it cannot show exactly is read back
  // only when the user typed another number.
  const auto level = [&c](double* stored, double percent) {
    if (double(levelPercent(*stored)) == percent) return;
    c |= analyzeDialogTake(stored, double(float(percent * 0.01)));
  };
  level(&p.durationLevel, f.durationLevel);
  level(&p.riseLevelFrom, f.riseFrom);
  level(&p.riseLevelTo, f.riseTo);
  level(&p.decayLevelFrom, f.decayFrom);
  level(&p.decayLevelTo, f.decayTo);
  c |= analyzeDialogTake(&p.eventThreshold, double(float(f.eventThreshold)));
  // Stored without counting as a change.
  p.extraSwitch = f.extraSwitch;
  changed_ = changed_ || c;
  // The poster delivers on the main thread and drops records while the program quits.
  if (changed_) qvPostToWindows(kAnalyzeSettingsChanged, 0, 0);
  return 0;
}
