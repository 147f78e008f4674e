#include "sequence/plots/SeqPlotAnalyze.h"

#include "ephys/formats/adTimeUnits.h"
#include "fitting/curveFit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <tuple>

int analysisDecimals(double width) {
  // A span that is not a number (a range over NaN values) prints like an empty one instead of
  // turning NaN into an integer.
  if (!(width > 1e-15)) return 3;
  // Above 1e-15 the count stays below 18.
  const double d = std::trunc(3 - std::log10(width));
  return d < 0 ? 0 : int(d);
}

double analysisLineSlope(double dt, double dv) { return std::fabs(dt) <= 1e-37 ? 1e37 : dv / dt; }

namespace {

// The plot as the analysis reads it: the point range, the ignored points (looked up once),
// times, values as plotted, and the point lookups with times in single precision.
class AnalysisReader {
 public:
  explicit AnalysisReader(SeqPlotBase& plot) : plot_(plot), ignored_(plot.ignoredPoints()) {
    std::tie(p0, p1) = plot.pointRange();
  }
  int64_t p0 = 0, p1 = 0;
  bool ignored(int64_t i) const { return i >= 0 && i < int64_t(ignored_.size()) && ignored_[size_t(i)]; }
  double t(int64_t i) const { return plot_.timeOfPoint(i); }
  double v(int64_t k, int64_t i) const { return plot_.plotValue(int32_t(k), i, 0); }
  int64_t after(double time) const { return plot_.firstFrameAtOrAfter(float(time)); }
  int64_t before(double time) const { return plot_.lastFrameAtOrBefore(float(time)); }
  // The clipped span of a range, trimmed of ignored points at both ends when asked.
  void span(const double range[2], bool trim, int64_t* s, int64_t* e) const {
    *s = std::max(after(range[0]), p0);
    const int64_t b = before(range[1]);
    *e = b < *s ? *s : b > p1 ? p1 : b;
    if (!trim) return;
    while (*s < *e && ignored(*s)) ++*s;
    while (*e > *s && ignored(*e)) --*e;
  }
  // Mean of the usable values of unit k over a..b; 0 when there are none. *count gets their number.
  double mean(int64_t k, int64_t a, int64_t b, int64_t* count = nullptr) const {
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = std::max(a, p0); i <= std::min(b, p1); ++i)
      if (!ignored(i)) {
        sum += v(k, i);
        ++n;
      }
    if (count) *count = n;
    return n ? sum / double(n) : 0;
  }

 private:
  SeqPlotBase& plot_;
  std::vector<uint8_t> ignored_;
};

// Walks from the extreme over the usable points to the left (step -1, down to p0) or right
// (step +1, up to p1) and finds the levels in order: level j is tested only once level j - 1 was
// met. A level is met between the previous value and the current one, ends included; its time is
// interpolated towards the point the previous value came from, which lies further away than the
// neighbour when ignored points were skipped in between.
void analysisWalk(const AnalysisReader& r, int64_t k, int64_t from, double peak, int step, const double* levels,
                  int count, double* times, bool* met) {
  double prev = peak, prevTime = r.t(from);
  int next = 0;
  for (int64_t q = from + step; next < count && (step < 0 ? q >= r.p0 : q <= r.p1); q += step) {
    if (r.ignored(q)) continue;
    const double cur = r.v(k, q);
    while (next < count) {
      const double level = levels[next];
      if (!(level >= std::min(prev, cur) && level <= std::max(prev, cur))) break;
      const double tq = r.t(q);
      times[next] = prev == cur ? tq : tq + (level - cur) * (prevTime - tq) / (prev - cur);
      met[next] = true;
      ++next;
    }
    prev = cur;
    prevTime = r.t(q);
  }
}

void analysisExtreme(const AnalysisReader& r, const SeqPlotAnalyzeParam& prm, bool isMax, int64_t k, float baseline,
                     SeqPlotExtremeResult* x) {
  const double* range = isMax ? prm.maxRange : prm.minRange;
  int64_t s, e;
  r.span(range, true, &s, &e);
  int64_t ext = s;
  double peak = r.v(k, s);
  for (int64_t i = s + 1; i <= e; ++i) {
    if (r.ignored(i)) continue;
    const double val = r.v(k, i);
    if (isMax ? val > peak : val < peak) {
      peak = val;
      ext = i;
    }
  }
  x->point = ext;
  const double tP = r.t(ext);
  const double wb = isMax ? prm.maxWindowBefore : prm.minWindowBefore;
  const double wa = isMax ? prm.maxWindowAfter : prm.minWindowAfter;
  x->average = r.mean(k, r.after(tP - wb), r.before(tP + wa));
  if (!prm.baselineOn) return;
  const double b = baseline;
  const auto level = [&](double f) { return b + f * (peak - b); };
  if (prm.durationOn) {
    const double l = double(float(level(prm.durationLevel)));
    analysisWalk(r, k, ext, peak, -1, &l, 1, &x->durationStart, &x->durationStartMet);
    analysisWalk(r, k, ext, peak, +1, &l, 1, &x->durationEnd, &x->durationEndMet);
  }
  if (prm.riseOn) {
    const double l[2] = {level(std::max(prm.riseLevelFrom, prm.riseLevelTo)),
                         level(std::min(prm.riseLevelFrom, prm.riseLevelTo))};
    double t[2] = {0, 0};
    bool m[2] = {false, false};
    analysisWalk(r, k, ext, peak, -1, l, 2, t, m);
    x->riseEnd = t[0], x->riseEndMet = m[0], x->riseStart = t[1], x->riseStartMet = m[1];
  }
  if (prm.decayOn) {
    const double l[2] = {level(std::max(prm.decayLevelFrom, prm.decayLevelTo)),
                         level(std::min(prm.decayLevelFrom, prm.decayLevelTo))};
    double t[2] = {0, 0};
    bool m[2] = {false, false};
    analysisWalk(r, k, ext, peak, +1, l, 2, t, m);
    x->decayStart = t[0], x->decayStartMet = m[0], x->decayEnd = t[1], x->decayEndMet = m[1];
  }
}

void analysisSlope(const AnalysisReader& r, const SeqPlotAnalyzeParam& prm, int64_t k, int64_t s, int64_t e,
                   SeqPlotAnalyzeResult* res) {
  double best = 0;
  for (int64_t i = s; i < e; ++i) {
    if (r.ignored(i)) continue;
    const double te = r.t(i) + double(prm.slopeWindow);
    if (te > prm.slopeRange[1]) break;
    int64_t j = i + 1;
    while (j + 1 <= e && r.t(j + 1) <= te) ++j;
    const double dt = r.t(j) - r.t(i), dv = r.v(k, j) - r.v(k, i);
    const double slope = analysisLineSlope(dt, dv);
    if (!res->slopeFound || std::fabs(slope) > std::fabs(best)) {
      best = slope;
      res->slopeFound = true;
      res->slopeOrigin[0] = r.t(i);
      res->slopeOrigin[1] = r.v(k, i);
      res->slopeStep[0] = dt;
      res->slopeStep[1] = dv;
    }
  }
}

// Fits one unit; the rms of a successful exponential fit goes to *rms.
void analysisFit(const AnalysisReader& r, const SeqPlotAnalyzeParam& prm, int64_t k, int64_t s, int64_t e, double perUnit,
                 SeqPlotAnalyzeResult* res, double* rms) {
  if (e - s < 1) return;
  std::vector<double> x, y;
  for (int64_t i = s; i <= e; ++i)
    if (!r.ignored(i)) {
      x.push_back(r.t(i) / perUnit);
      y.push_back(r.v(k, i));
    }
  if (prm.fitKind == 1 || prm.fitKind == 2) {
    double p[5] = {0, 0, 0, 0, 0}, fitRms = 0;
    const int model = prm.fitKind == 1 ? 2 : 3;
    res->fitOK = curveFit(x.data(), y.data(), int64_t(x.size()), p, model, true, &fitRms) == 0;
    if (res->fitOK) {
      for (int j = 0; j < 5; ++j) res->fitParams[j] = j < (model == 2 ? 3 : 5) ? float(p[j]) : 0.0f;
      *rms = fitRms;
    }
  } else if (prm.fitKind == 3) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      sx += x[i];
      sy += y[i];
      sxx += x[i] * x[i];
      sxy += x[i] * y[i];
    }
    // Points that all share one time have no slope. Their sums leave the determinant at
    // rounding noise, not always exactly 0 (three times of 0.7 s), and noise over noise made a
    // slope of anything: equal times are told by the times themselves.
    const bool oneTime = std::all_of(x.begin(), x.end(), [&](double t) { return t == x.front(); });
    const double det = n * sxx - sx * sx;
    const double b = !oneTime && det != 0 ? (n * sxy - sx * sy) / det : 0;
    const double a = n > 0 ? (sy - b * sx) / n : 0;
    res->fitParams[0] = float(a);
    res->fitParams[1] = float(b);
    res->fitOK = true;
  }
}

void analysisEvents(const AnalysisReader& r, const SeqPlotAnalyzeParam& prm, int64_t k, SeqPlotAnalyzeResult* res) {
  const double T = prm.eventThreshold, D = prm.eventBaselineLength;
  std::vector<uint8_t> marked(size_t(std::max<int64_t>(r.p1 - r.p0 + 1, 0)), 0);
  SeqPlotAnalyzeEvent ev;
  int64_t c = 0;
  std::vector<float> means, peaks;
  double durations = 0;
  const auto close = [&] {
    ev.meanAmplitude /= double(c);
    res->events.push_back(ev);
    means.push_back(float(ev.meanAmplitude));
    peaks.push_back(float(ev.peakAmplitude));
    durations += ev.duration;
    c = 0;
  };
  for (int64_t q = r.p0 + 1; q <= r.p1; ++q) {
    if (r.ignored(q)) continue;
    double b = r.v(k, q);
    if (D > 0) {
      double sum = 0, covered = 0;
      int64_t n = 0;
      for (int64_t j = q - 1; j >= r.p0 && covered < D; --j) {
        if (r.ignored(j) || marked[size_t(j - r.p0)]) continue;
        sum += r.v(k, j);
        covered += r.t(j + 1) - r.t(j);
        ++n;
      }
      if (n) b = sum / double(n);
    }
    const double a = r.v(k, q) - b;
    const bool above = (T > 0 && a >= T) || (T < 0 && a <= T);
    if (above) {
      if (c == 0) {
        ev = SeqPlotAnalyzeEvent{r.t(q), 0, b, a, a};
      } else {
        ev.meanAmplitude += a;
        // The peak of a falling event (negative threshold) is its deepest point.
        if (T > 0 ? a > ev.peakAmplitude : a < ev.peakAmplitude) ev.peakAmplitude = a;
        ev.duration = r.t(q) - ev.time;
      }
      marked[size_t(q - r.p0)] = 1;
      ++c;
      if (q == r.p1) close();
    } else if (c > 0) {
      close();
    }
  }
  // An event that runs to the end over ignored last points ends with the plot.
  if (c > 0) close();
  // The amplitude means in single precision from the last to the first, as the float lists are.
  const auto floatMean = [](const std::vector<float>& l) {
    float s = 0;
    for (size_t i = l.size(); i-- > 0;) s += l[i];
    return l.empty() ? 0.0 : double(s / float(l.size()));
  };
  res->meanOfMeanAmplitudes = floatMean(means);
  res->meanOfPeakAmplitudes = floatMean(peaks);
  res->meanDuration = res->events.empty() ? 0 : durations / double(res->events.size());
}

}  // namespace

void analysisFitSpan(SeqPlotBase& plot, const SeqPlotAnalyzeParam& param, int64_t* first, int64_t* last) {
  AnalysisReader(plot).span(param.fitRange, false, first, last);
}

statusT analyzePlot(SeqPlotBase& plot, const SeqPlotAnalyzeParam& prm, const QString& dataId,
                    std::vector<SeqPlotAnalyzeResult>* results, QString* text) {
  const int64_t n = plot.unitCount();
  if (n < 1) return kErrGeneral;
  const AdTimeUnit* unit = adTimeUnit(plot.timeUnit());
  const double F = unit ? unit->inverse : 1.0;
  const char* U = unit ? unit->longName : "";
  const QByteArray idBytes = dataId.left(10).toUtf8();
  const char* D = idBytes.constData();
  const auto [tr0, tr1] = plot.timeRange();
  const auto [yr0, yr1] = plot.yRange();
  const int td = analysisDecimals(std::fabs(tr1 - tr0) / F), vd = analysisDecimals(std::fabs(yr1 - yr0));
  const AnalysisReader r(plot);
  results->assign(size_t(n), SeqPlotAnalyzeResult());
  auto& res = *results;
  QString& out = *text;
  out.clear();
  // Rows per unit; a value that was not measured is an empty cell.
  const auto row = [&](auto value) {
    for (int64_t k = 0; k < n; ++k) out += value(k);
    out += QLatin1Char('\n');
  };
  const auto fixed = [](int decimals, double v) { return QString::asprintf("\t%.*f", decimals, v); };
  // A level's label in whole percent. Levels pass through single precision (the dialog's field,
  // the preference file), which puts most whole percents just below themselves (90 % is stored
  // as 0.8999999762): the nearest percent names the level the row was measured at.
  const auto percent = [](double level) {
    const double p = level * 100;
    return std::fabs(p) < 1e9 ? long(std::lround(p)) : 0L;
  };
  const QString missing = QStringLiteral("\t");

  out += QStringLiteral("ROI#\t\t");
  for (int64_t k = 0; k < n; ++k) out += QString::asprintf("\t%d", int(k + 1));
  out += QLatin1Char('\n');

  if (prm.baselineOn) {
    int64_t s, e;
    r.span(prm.baselineRange, true, &s, &e);
    for (int64_t k = 0; k < n; ++k) res[size_t(k)].baseline = float(r.mean(k, s, e));
    out += QString::asprintf("%s\tbase line\t[%.*f-%.*f %s]", D, td, r.t(s) / F, td, r.t(e) / F, U);
    row([&](int64_t k) { return fixed(vd, res[size_t(k)].baseline); });
  }

  for (const bool isMax : {true, false}) {
    if (!(isMax ? prm.maxOn : prm.minOn)) continue;
    const char* L = isMax ? "max" : "min";
    const double* range = isMax ? prm.maxRange : prm.minRange;
    const auto x = [&](int64_t k) -> SeqPlotExtremeResult& { return isMax ? res[size_t(k)].max : res[size_t(k)].min; };
    for (int64_t k = 0; k < n; ++k) analysisExtreme(r, prm, isMax, k, res[size_t(k)].baseline, &x(k));
    out += QString::asprintf("%s\t%s val\t[%.*f-%.*f %s]", D, L, td, range[0] / F, td, range[1] / F, U);
    row([&](int64_t k) { return fixed(vd, x(k).average); });
    if (prm.showExtremePoint) {
      out += QString::asprintf("%s\t%s point\t[frame#]", D, L);
      row([&](int64_t k) { return QString::asprintf("\t%ld", long(x(k).point + 1)); });
    }
    if (prm.showExtremeTime) {
      out += QString::asprintf("%s\t%s time\t[%s]", D, L, U);
      row([&](int64_t k) { return fixed(td, r.t(x(k).point) / F); });
    }
    if (!prm.baselineOn) continue;
    // A span whose level the curve never reached has no length: its cell stays empty.
    const auto span = [&](bool met, double a, double b) { return met ? fixed(td, (b - a) / F) : missing; };
    if (prm.durationOn) {
      out += QString::asprintf("%s\t%s duration\t[%ld%% peak][%s]", D, L, percent(prm.durationLevel), U);
      row([&](int64_t k) {
        const SeqPlotExtremeResult& e = x(k);
        return span(e.durationStartMet && e.durationEndMet, e.durationStart, e.durationEnd);
      });
    }
    // Rise and decay rows: the time between two levels, labelled with both levels in percent.
    using Member = double SeqPlotExtremeResult::*;
    using Flag = bool SeqPlotExtremeResult::*;
    const auto levelRow = [&](const char* what, double from, double to, Member a, Flag aMet, Member b, Flag bMet) {
      out += QString::asprintf("%s\t%s %s time\t[%ld-%ld%% peak][%s]", D, L, what, percent(from), percent(to), U);
      row([&](int64_t k) {
        const SeqPlotExtremeResult& e = x(k);
        return span(e.*aMet && e.*bMet, e.*a, e.*b);
      });
    };
    if (prm.riseOn)
      levelRow("rise", prm.riseLevelFrom, prm.riseLevelTo, &SeqPlotExtremeResult::riseStart,
               &SeqPlotExtremeResult::riseStartMet, &SeqPlotExtremeResult::riseEnd, &SeqPlotExtremeResult::riseEndMet);
    if (prm.decayOn)
      levelRow("decay", prm.decayLevelFrom, prm.decayLevelTo, &SeqPlotExtremeResult::decayStart,
               &SeqPlotExtremeResult::decayStartMet, &SeqPlotExtremeResult::decayEnd, &SeqPlotExtremeResult::decayEndMet);
  }

  if (prm.slopeOn) {
    int64_t s, e;
    r.span(prm.slopeRange, false, &s, &e);
    for (int64_t k = 0; k < n; ++k) analysisSlope(r, prm, k, s, e, &res[size_t(k)]);
    out += QString::asprintf("%s\tslope (window %.*f)\t[%.*f-%.*f %s]", D, td, double(prm.slopeWindow) / F, td,
                             r.t(s) / F, td, r.t(e) / F, U);
    row([&](int64_t k) {
      const SeqPlotAnalyzeResult& a = res[size_t(k)];
      return a.slopeFound ? QString::asprintf("\t%.4f", analysisLineSlope(a.slopeStep[0], a.slopeStep[1]) * F) : missing;
    });
  }

  if (prm.fitOn) {
    int64_t s, e;
    r.span(prm.fitRange, false, &s, &e);
    const int64_t fitted = n - (plot.hasBackgroundUnit() ? 1 : 0);
    double rms = 0;
    for (int64_t k = 0; k < fitted; ++k) analysisFit(r, prm, k, s, e, F, &res[size_t(k)], &rms);
    static const char* const kinds[] = {"fit single exponential", "fit double exponential", "line regression"};
    out += QString::asprintf("%s\t%s\t[%.*f-%.*f %s]", D, prm.fitKind >= 1 && prm.fitKind <= 3 ? kinds[prm.fitKind - 1] : "",
                             td, r.t(s) / F, td, r.t(e) / F, U);
    const auto fittedRow = [&](auto value) {
      for (int64_t k = 0; k < fitted; ++k) out += value(res[size_t(k)]);
    };
    if (prm.fitKind == 1 || prm.fitKind == 2) {
      const int params = prm.fitKind == 1 ? 3 : 5;
      out += QString::asprintf(" y = k0 + k1 * exp(k2 * t)%s\nk0:", prm.fitKind == 2 ? " + k3 * exp(k4 * t)" : "");
      for (int j = 0; j < params; ++j) {
        if (j > 0) out += QString::asprintf("\nk%d:", j);
        fittedRow([&](const SeqPlotAnalyzeResult& a) {
          return a.fitOK ? QString::asprintf("\t%g", double(a.fitParams[j])) : QStringLiteral("\tfit error");
        });
      }
      const auto tau = [](const SeqPlotAnalyzeResult& a, int j) {
        if (!a.fitOK) return QStringLiteral("\tfit error");
        if (a.fitParams[j] == 0) return QStringLiteral("\tINF");
        return QString::asprintf("\t%g", -1.0 / double(a.fitParams[j]));
      };
      out += QString::asprintf("\ntau [%s]", U);
      fittedRow([&](const SeqPlotAnalyzeResult& a) { return tau(a, 2); });
      if (prm.fitKind == 2) {
        out += QStringLiteral("\ntau(2)");
        fittedRow([&](const SeqPlotAnalyzeResult& a) { return tau(a, 4); });
      }
      out += QString::asprintf("\nrms = %e\n", rms);
    } else if (prm.fitKind == 3) {
      out += QStringLiteral(" y = a + bx\n a:");
      fittedRow([](const SeqPlotAnalyzeResult& a) { return QString::asprintf("\t%g", double(a.fitParams[0])); });
      out += QStringLiteral("\nb:");
      fittedRow([](const SeqPlotAnalyzeResult& a) { return QString::asprintf("\t%g", double(a.fitParams[1])); });
      out += QLatin1Char('\n');
    } else {
      out += QLatin1Char('\n');
    }
  }

  for (int m = 0; m < 2; ++m) {
    const SeqPlotAnalyzeStats& st = prm.stats[m];
    if (!(st.averageOn || st.stdevOn || st.semOn || st.rmsOn)) continue;
    int64_t s, e, N = 0;
    r.span(st.range, true, &s, &e);
    if (e < s) continue;
    r.mean(0, s, e, &N);
    if (N < 2) continue;
    std::vector<double> S(size_t(n), 0), Q(size_t(n), 0);
    for (int64_t k = 0; k < n; ++k)
      for (int64_t i = s; i <= e; ++i)
        if (!r.ignored(i)) {
          const double val = r.v(k, i);
          S[size_t(k)] += val;
          Q[size_t(k)] += val * val;
        }
    const double dn = double(N);
    const auto head = [&](const char* what) {
      out += QString::asprintf("%s\t%s(%d)\t[%.*f-%.*f %s; n=%d]", D, what, m + 1, td, r.t(s) / F, td, r.t(e) / F, U, int(N));
    };
    const auto var = [&](int64_t k) { return std::max(0.0, Q[size_t(k)] - S[size_t(k)] * S[size_t(k)] / dn); };
    if (st.averageOn) {
      head("average");
      row([&](int64_t k) { return fixed(vd + 1, S[size_t(k)] / dn); });
    }
    if (st.stdevOn) {
      head("stdev");
      row([&](int64_t k) { return fixed(vd + 2, std::sqrt(var(k) / dn)); });
    }
    if (st.semOn) {
      head("sem");
      row([&](int64_t k) { return fixed(vd + 2, std::sqrt(var(k)) / dn); });
    }
    if (st.rmsOn) {
      head("rms");
      row([&](int64_t k) { return fixed(vd + 1, std::sqrt(Q[size_t(k)] / dn)); });
    }
  }

  for (int64_t k = 0; k < n; ++k) analysisEvents(r, prm, k, &res[size_t(k)]);
  out += QString::asprintf("%s\tEvent Detect: threshold=%.2f, preceding baseline length=%.*f[%s]\n", D,
                           prm.eventThreshold, td, prm.eventBaselineLength / F, U);
  out += QStringLiteral("event detect N");
  row([&](int64_t k) { return QString::asprintf("\t%ld", long(res[size_t(k)].events.size())); });
  out += QStringLiteral("event detect average of mean amp");
  row([&](int64_t k) { return QString::asprintf("\t%.3f", res[size_t(k)].meanOfMeanAmplitudes); });
  out += QStringLiteral("event detect average of peak amp");
  row([&](int64_t k) { return QString::asprintf("\t%.3f", res[size_t(k)].meanOfPeakAmplitudes); });
  out += QString::asprintf("event detect average of duration [%s]", U);
  row([&](int64_t k) { return fixed(td, res[size_t(k)].meanDuration / F); });
  for (int64_t k = 0; k < n; ++k) {
    const auto& evs = res[size_t(k)].events;
    out += QString::asprintf("event detect roi[%d] ", int(k + 1));
    if (evs.empty()) {
      out += QStringLiteral("no event\n");
      continue;
    }
    out += QString::asprintf("%d event%s\rtime[%s]", int(evs.size()), evs.size() >= 2 ? "s" : "", U);
    for (const auto& ev : evs) out += fixed(td, ev.time / F);
    out += QString::asprintf("\rduration[%s]", U);
    for (const auto& ev : evs) out += fixed(td, ev.duration / F);
    out += QStringLiteral("\rmean");
    for (const auto& ev : evs) out += QString::asprintf("\t%.1f", ev.meanAmplitude);
    out += QStringLiteral("\rpeak");
    for (const auto& ev : evs) out += QString::asprintf("\t%.1f", ev.peakAmplitude);
    out += QLatin1Char('\n');
  }
  return 0;
}

namespace {

// Field writers and readers of the stored settings at fixed offsets.
class AnalyzeRecordBytes {
 public:
  explicit AnalyzeRecordBytes(uint8_t* b) : b_(b) {}
  void flag(int at, bool v) { put<int16_t>(at, v ? 1 : 0); }
  void real(int at, double v) { put<float>(at, float(v)); }
  template <class T>
  void put(int at, T v) {
    std::memcpy(b_ + at, &v, sizeof v);
  }

 private:
  uint8_t* b_;
};

class AnalyzeRecordFields {
 public:
  explicit AnalyzeRecordFields(const uint8_t* b) : b_(b) {}
  bool flag(int at) const { return get<int16_t>(at) != 0; }
  double real(int at) const { return double(get<float>(at)); }
  template <class T>
  T get(int at) const {
    T v;
    std::memcpy(&v, b_ + at, sizeof v);
    return v;
  }

 private:
  const uint8_t* b_;
};

}  // namespace

void writeAnalyzeParamRecord(const SeqPlotAnalyzeParam& p, uint8_t* record) {
  std::memset(record, 0, size_t(kSeqPlotAnalyzeRecordSize));
  AnalyzeRecordBytes w(record);
  w.flag(0, p.maxOn);
  w.flag(2, p.minOn);
  w.put<float>(4, p.maxWindowBefore);
  w.put<float>(8, p.maxWindowAfter);
  w.put<float>(12, p.minWindowBefore);
  w.put<float>(16, p.minWindowAfter);
  w.flag(20, p.showExtremePoint);
  w.flag(22, p.showExtremeTime);
  w.flag(24, p.baselineOn);
  const auto range = [&](int at, const double* r) {
    w.real(at, r[0]);
    w.real(at + 4, r[1]);
  };
  range(26, p.baselineRange);
  range(34, p.maxRange);
  range(42, p.minRange);
  w.flag(50, p.fitOn);
  range(52, p.fitRange);
  w.put<int16_t>(60, int16_t(std::clamp<int32_t>(p.fitKind, INT16_MIN, INT16_MAX)));
  for (int m = 0; m < 2; ++m) {
    const int at = m == 0 ? 62 : 98;
    const SeqPlotAnalyzeStats& st = p.stats[m];
    range(at, st.range);
    w.flag(at + 8, st.averageOn);
    w.flag(at + 10, st.stdevOn);
    w.flag(at + 12, st.semOn);
    w.flag(at + 14, st.rmsOn);
  }
  w.flag(78, p.eventDetectOn);
  w.real(80, p.eventThreshold);
  w.real(84, p.eventBaselineLength);
  w.flag(88, p.slopeOn);
  range(90, p.slopeRange);
  w.flag(114, p.extraSwitch);
  w.put<float>(116, p.slopeWindow);
  w.flag(120, p.durationOn);
  w.real(122, p.durationLevel);
  w.flag(126, p.riseOn);
  w.flag(128, p.decayOn);
  w.real(130, p.riseLevelFrom);
  w.real(134, p.riseLevelTo);
  w.real(138, p.decayLevelFrom);
  w.real(142, p.decayLevelTo);
}

void readAnalyzeParamRecord(SeqPlotAnalyzeParam* p, const uint8_t* record, int64_t length) {
  uint8_t whole[kSeqPlotAnalyzeRecordSize] = {};
  if (record && length > 0) std::memcpy(whole, record, size_t(std::min(length, kSeqPlotAnalyzeRecordSize)));
  const AnalyzeRecordFields r(whole);
  p->maxOn = r.flag(0);
  p->minOn = r.flag(2);
  p->maxWindowBefore = r.get<float>(4);
  p->maxWindowAfter = r.get<float>(8);
  p->minWindowBefore = r.get<float>(12);
  p->minWindowAfter = r.get<float>(16);
  p->showExtremePoint = r.flag(20);
  p->showExtremeTime = r.flag(22);
  p->baselineOn = r.flag(24);
  const auto range = [&](int at, double* out) {
    out[0] = r.real(at);
    out[1] = r.real(at + 4);
  };
  range(26, p->baselineRange);
  range(34, p->maxRange);
  range(42, p->minRange);
  p->fitOn = r.flag(50);
  range(52, p->fitRange);
  p->fitKind = r.get<int16_t>(60);
  for (int m = 0; m < 2; ++m) {
    const int at = m == 0 ? 62 : 98;
    SeqPlotAnalyzeStats& st = p->stats[m];
    range(at, st.range);
    st.averageOn = r.flag(at + 8);
    st.stdevOn = r.flag(at + 10);
    st.semOn = r.flag(at + 12);
    st.rmsOn = r.flag(at + 14);
  }
  p->eventDetectOn = r.flag(78);
  p->eventThreshold = r.real(80);
  p->eventBaselineLength = r.real(84);
  p->slopeOn = r.flag(88);
  range(90, p->slopeRange);
  p->extraSwitch = r.flag(114);
  p->slopeWindow = r.get<float>(116);
  // Records from before the level fields hold zeros there: the current values stay.
  for (int at : {130, 134, 138, 142})
    if (r.get<float>(at) == 0) return;
  p->durationOn = r.flag(120);
  p->durationLevel = r.real(122);
  p->riseOn = r.flag(126);
  p->decayOn = r.flag(128);
  p->riseLevelFrom = r.real(130);
  p->riseLevelTo = r.real(134);
  p->decayLevelFrom = r.real(138);
  p->decayLevelTo = r.real(142);
}

SeqPlotAnalyzeParam& seqPlotAnalyzeParam() {
  static SeqPlotAnalyzeParam shared;
  return shared;
}

void loadSeqPlotAnalyzeParam(const uint8_t* record, int64_t length) {
  readAnalyzeParamRecord(&seqPlotAnalyzeParam(), record, length);
}

void storeSeqPlotAnalyzeParam(uint8_t* record) { writeAnalyzeParamRecord(seqPlotAnalyzeParam(), record); }
