#include "sequence/plots/SeqPlotBase.h"

#include "ephys/formats/adTimeUnits.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace {

double secondsToDisplay(int unit) { return adTimeUnitFactor(unit); }
double displayToSeconds(int unit) {
  const AdTimeUnit* u = adTimeUnit(unit);
  return u ? u->inverse : 1.0;
}

// The searches read the points' times a block at a time. A search may stop at its first point,
// so the blocks start small and double: it reads at most as many times again as it needs.
constexpr int64_t kFirstTimeBlock = 64, kLargestTimeBlock = 2048;

// visit(i, time of point i) for i = first .. end - 1 until it answers true.
template <class Visit>
void scanPointTimes(const SeqPlotBase& plot, int64_t first, int64_t end, Visit&& visit) {
  double times[kLargestTimeBlock];
  int64_t block = kFirstTimeBlock;
  for (int64_t i0 = first; i0 < end; i0 += block, block = std::min(2 * block, kLargestTimeBlock)) {
    const int64_t m = std::min(block, end - i0);
    plot.timeBlock(i0, i0 + m - 1, times);
    for (int64_t j = 0; j < m; ++j)
      if (visit(i0 + j, times[j])) return;
  }
}

}  // namespace

std::pair<int64_t, int64_t> SeqPlotBase::pointRange() const {
  return {0, std::min(pointCount() - 1, framesAvailable())};
}

std::pair<double, double> SeqPlotBase::dataTimeRange() const {
  const auto [first, last] = pointRange();
  return {timeOfPoint(first), timeOfPoint(last)};
}

// The times are compared as the caller's float holds them: a time range that ends exactly on a
// frame's time (0.7 s becomes 0.69999999 as a float) still reaches that frame.
int64_t SeqPlotBase::firstFrameAtOrAfter(float t) const {
  // Plain variables, not a structured binding: the scans' lambdas below capture them (which
  // C++20 allows and not every compiler takes).
  const auto range = pointRange();
  const int64_t first = range.first, last = range.second;
  int64_t found = last;
  scanPointTimes(*this, first, last, [&](int64_t i, double ti) {
    if (!(float(ti) >= t)) return false;
    found = i;
    return true;
  });
  return found;
}

int64_t SeqPlotBase::lastFrameAtOrBefore(float t) const {
  const auto range = pointRange();
  const int64_t first = range.first, last = range.second;
  int64_t found = std::max(first, last);
  scanPointTimes(*this, first, last + 1, [&](int64_t i, double time) {
    const float ti = float(time);
    if (ti == t)
      found = i;
    else if (ti > t)
      found = std::max(first, i - 1);
    else
      return false;
    return true;
  });
  return found;
}

std::pair<int64_t, int64_t> SeqPlotBase::visiblePointRange() const {
  const auto range = pointRange();
  const auto [t0, t1] = timeRange();
  if (!std::isfinite(t0) || !std::isfinite(t1) || range.second < range.first) return range;
  const int64_t first = lastFrameAtOrBefore(float(std::min(t0, t1)));
  const int64_t last = firstFrameAtOrAfter(float(std::max(t0, t1)));
  return {std::clamp(first, range.first, range.second), std::clamp(last, range.first, range.second)};
}

void SeqPlotBase::firstFramesAtOrAfter(float a, float b, int64_t* atA, int64_t* atB, SeqPointTimes* read) const {
  const auto range = pointRange();
  const int64_t first = range.first, last = range.second;
  *atA = *atB = last;
  bool foundA = false, foundB = false;
  const auto visit = [&](int64_t i, double t) {
    const float ti = float(t);
    if (!foundA && ti >= a) *atA = i, foundA = true;
    if (!foundB && ti >= b) *atB = i, foundB = true;
    return foundA && foundB;
  };
  if (!read) {
    scanPointTimes(*this, first, last, visit);
    return;
  }
  read->first = first;
  read->times.clear();
  // Room for every time the pass may read, taken up block by block as it reads them.
  read->times.reserve(size_t(std::max<int64_t>(last - first, 0)));
  int64_t block = kFirstTimeBlock;
  for (int64_t i0 = first; i0 < last; i0 += block, block = std::min(2 * block, kLargestTimeBlock)) {
    const int64_t m = std::min(block, last - i0);
    read->times.resize(size_t(i0 - first + m));
    double* times = read->times.data() + (i0 - first);
    timeBlock(i0, i0 + m - 1, times);
    for (int64_t j = 0; j < m; ++j)
      if (visit(i0 + j, times[j])) return;
  }
}

void SeqPlotBase::lastFramesAtOrBefore(float a, float b, int64_t* atA, int64_t* atB) const {
  const auto range = pointRange();
  const int64_t first = range.first, last = range.second;
  *atA = *atB = std::max(first, last);
  bool foundA = false, foundB = false;
  scanPointTimes(*this, first, last + 1, [&](int64_t i, double t) {
    const float ti = float(t);
    if (!foundA && (ti == a || ti > a)) *atA = ti == a ? i : std::max(first, i - 1), foundA = true;
    if (!foundB && (ti == b || ti > b)) *atB = ti == b ? i : std::max(first, i - 1), foundB = true;
    return foundA && foundB;
  });
}

std::pair<int64_t, int64_t> SeqPlotBase::pointRangeUnder(double left, double right, double dirtyLeft,
                                                         double dirtyRight, SeqPointTimes* read) const {
  const auto range = pointRange();
  const auto [t0, t1] = timeRange();
  if (read) read->times.clear();
  if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(dirtyLeft) || !std::isfinite(dirtyRight))
    return visiblePointRange();
  const double span = right - left;
  const double perPixel = span != 0 ? (t1 - t0) / span : 0.0;
  const double tA = t0 + (dirtyLeft - left) * perPixel, tB = t0 + (dirtyRight - left) * perPixel;
  // The visible range's searches and the dirty span's, two at a time: each pass over the points'
  // times finds both (the first draw of a long course reads every time once, not twice).
  int64_t visibleFirst = 0, visibleLast = 0, first = 0, last = 0;
  lastFramesAtOrBefore(float(std::min(t0, t1)), float(std::min(tA, tB)), &visibleFirst, &first);
  firstFramesAtOrAfter(float(std::max(t0, t1)), float(std::max(tA, tB)), &visibleLast, &last, read);
  const std::pair<int64_t, int64_t> visible =
      range.second < range.first
          ? range
          : std::pair<int64_t, int64_t>(std::clamp(visibleFirst, range.first, range.second),
                                        std::clamp(visibleLast, range.first, range.second));
  return {std::clamp(first, visible.first, std::max(visible.first, visible.second)),
          std::clamp(last, visible.first, std::max(visible.first, visible.second))};
}

std::pair<double, double> SeqPlotBase::xRange() const {
  const double f = secondsToDisplay(timeUnit());
  const auto [a, b] = timeRange();
  return {a * f, b * f};
}

std::pair<double, double> SeqPlotBase::xDataExtent() const {
  const double f = secondsToDisplay(timeUnit());
  const auto [a, b] = dataTimeRange();
  return {a * f, b * f};
}

const char* SeqPlotBase::xAxisUnit() const { return adTimeUnitText(timeUnit()); }

void SeqPlotBase::setXMin(double x) { setTimeRangeStart(x * displayToSeconds(timeUnit())); }
void SeqPlotBase::setXMax(double x) { setTimeRangeEnd(x * displayToSeconds(timeUnit())); }

void SeqPlotBase::fitXRange() {
  const auto [a, b] = dataTimeRange();
  setTimeRangeStart(a);
  setTimeRangeEnd(b);
}

bool SeqPlotBase::fitYRange() {
  const auto [a, b] = yRange();
  const auto [lo, hi] = yDataExtent();
  double first = b - a >= 0 ? lo : hi;
  const double second = b - a >= 0 ? hi : lo;
  if (showsLinkedAdBand()) first = second + 1.5 * (first - second);  // half the span more for the sweep
  if (first == a && second == b) return false;
  setYRange(first, second);
  return true;
}

template <class T>
void SeqPlotBase::readUnit(T* out, int32_t unit, int d, const std::vector<uint8_t>& ignored) const {
  const int64_t n = pointCount();
  if (n < 1) return;
  const auto isIgnored = [&](int64_t i) { return i < int64_t(ignored.size()) && ignored[size_t(i)]; };
  // Every value read as a block (one virtual call, not one per point); ignored points then take
  // their predecessor's value in order.
  if constexpr (std::is_same_v<T, float>) {
    valueBlock(unit, d, 0, n - 1, out);
  } else {
    constexpr int64_t kChunk = 4096;
    float chunk[kChunk];
    for (int64_t i = 0; i < n; i += kChunk) {
      const int64_t m = std::min(kChunk, n - i);
      valueBlock(unit, d, i, i + m - 1, chunk);
      for (int64_t j = 0; j < m; ++j) out[i + j] = T(chunk[j]);
    }
  }
  int64_t leading = isIgnored(0) ? 1 : 0;
  bool inLeadingRun = leading > 0;
  const int64_t flagged = std::min<int64_t>(n, int64_t(ignored.size()));
  for (int64_t i = 1; i < flagged; ++i) {
    if (isIgnored(i)) {
      out[i] = out[i - 1];
      if (inLeadingRun) ++leading;
    } else {
      inLeadingRun = false;
    }
  }
  if (leading > 0 && leading < n) std::fill(out, out + leading, out[leading]);
}

std::vector<uint8_t> SeqPlotBase::heldPoints() const {
  return holdsOverIgnoredPoints() ? ignoredPoints() : std::vector<uint8_t>();
}

void SeqPlotBase::unitValues(float* out, int32_t unit, int d) const { readUnit(out, unit, d, heldPoints()); }
void SeqPlotBase::unitValuesDouble(double* out, int32_t unit, int d) const {
  readUnit(out, unit, d, heldPoints());
}

double SeqPlotBase::filterSampleRate() const {
  const int64_t m = pointCount();
  const double dt = m <= 1 ? 1.0 : (timeOfPoint(m - 1) - timeOfPoint(0)) / double(m - 1);
  return 1.0 / dt;
}

bool SeqPlotBase::cacheValid(const Cache& c) const {
  return c.n > 0 && c.u > 0 && !c.rows.empty() && c.n == pointCount() && c.u == unitCount();
}

bool SeqPlotBase::hasFilteredCache(int d) const { return cacheValid(cache_[d ? 1 : 0]); }

void SeqPlotBase::dropFilteredCaches() {
  for (Cache& c : cache_) c = Cache();
}

bool SeqPlotBase::dropCachesForCommand(int64_t code) {
  if (code != 31043 && code != 31048 && code != 31049 && code != 31053 && code != 31055) return false;
  dropFilteredCaches();
  return true;
}

bool SeqPlotBase::rebuildCache(int d) {
  Cache& c = cache_[d];
  const int64_t n = pointCount(), u = unitCount();
  c.n = n;
  c.u = u;
  const int64_t count = n > 0 && u > 0 ? n * u : 0;
  if (int64_t(c.rows.size()) != count) {
    c.rows.clear();
    c.rows.shrink_to_fit();
    try {
      c.rows.resize(size_t(count));
    } catch (const std::bad_alloc&) {
      c.rows.clear();
    }
  }
  if (c.rows.empty()) return false;
  const DigitalFilter f = filter[d];
  const double fs = filterSampleRate();
  const bool throughDoubles = f.mode == 1 || f.mode == 2 || f.mode == 7;
  std::vector<statusT> statuses(size_t(u), 0);
  // Looked up once here; the parallel rows only read this copy.
  const std::vector<uint8_t> ignored = heldPoints();
  dispatch_apply(size_t(u), dispatch_get_global_queue(0, 0), [&](size_t k) {
    float* row = c.rows.data() + int64_t(k) * n;
    if (throughDoubles) {
      std::vector<double> values(size_t(n), 0.0);
      readUnit(values.data(), int32_t(k), d, ignored);
      statuses[k] = applyDigitalFilter(f, values.data(), row, n, fs);
    } else {
      readUnit(row, int32_t(k), d, ignored);
      statuses[k] = applyDigitalFilterInPlace(f, row, n, fs);
    }
  });
  const auto failed = std::find_if(statuses.begin(), statuses.end(), [](statusT s) { return s != 0; });
  filter[d].error = failed == statuses.end() ? 0 : *failed;
  return true;
}

float SeqPlotBase::plotValue(int32_t unit, int64_t point, int d) {
  d = d ? 1 : 0;
  if (filter[d].mode == 0) return value(unit, point, d);
  const Cache& c = cache_[d];
  // Without room for the filtered course the raw value is shown.
  if (!cacheValid(c) && !rebuildCache(d)) return value(unit, point, d);
  return c.rows[size_t(int64_t(unit) * c.n + point)];
}

void SeqPlotBase::plotValues(int32_t unit, int d, int64_t first, int64_t last, float* out) {
  d = d ? 1 : 0;
  if (last < first) return;
  if (filter[d].mode != 0 && (cacheValid(cache_[d]) || rebuildCache(d))) {
    const Cache& c = cache_[d];
    std::copy_n(c.rows.data() + int64_t(unit) * c.n + first, last - first + 1, out);
    return;
  }
  valueBlock(unit, d, first, last, out);
}

void SeqPlotBase::valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const {
  for (int64_t i = first; i <= last; ++i) out[i - first] = value(unit, i, d);
}

void SeqPlotBase::timeBlock(int64_t first, int64_t last, double* out) const {
  for (int64_t i = first; i <= last; ++i) out[i - first] = timeOfPoint(i);
}
