#include "sequence/plots/SeqPlotSpikePairs.h"

#include <QByteArray>

#include "core/qvStatus.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>

namespace {

// Fills the unit of row a (rowB -1) or of the pair (a, rowB) of one channel with its own data; 0
// or the failure's status.
using SpikePairFill = std::function<int(SpikeTimingUnit& unit, int channel, int rowA, int rowB)>;

int addSpikePairUnit(SeqSpikePairs& out, const QByteArray& id, int channel, int rowA, int rowB,
                     const listT<double>& a, const listT<double>* b, const char* prefixA,
                     const char* prefixB, double duration, double dt, bool countsFrames,
                     const SpikePairFill& fill) {
  SpikeTimingSum* sum = out.sums.addNew();
  SpikeTimingUnit* unit = sum->children.addNew();
  unit->continuous = 0;
  sum->countsFrames = unit->countsFrames = countsFrames ? 1 : 0;
  const cstring nameA("%s%d", prefixA, rowA + 1);
  const cstring nameB = rowB < 0 ? cstring() : cstring("%s%d", prefixA, rowB + 1);
  const int st = unit->set(id.constData(), nameA.text(), rowB < 0 ? nullptr : nameB.text(), &a, b, duration);
  unit->label = rowB < 0 ? cstring("%s%d", prefixB, rowA + 1) : cstring("%s%d-%d", prefixB, rowA + 1, rowB + 1);
  // The browser orders its rows by the sums' labels before any sum has taken its unit's data.
  sum->label = unit->label;
  out.pairs.push_back({channel, rowA, rowB, unit});
  unit->sampleInterval = dt;
  if (st == 0 && fill) return fill(*unit, channel, rowA, rowB);
  return st;
}

// rowCount(c) rows in channel c; trainOf(c, r) the spike train of a row.
int buildSpikePairUnits(SeqSpikePairs& out, int channels, bool multiChannel, const QString& dataID,
                        double durationSec, double dt, bool countsFrames, const std::function<int(int)>& rowCount,
                        const std::function<const listT<double>&(int, int)>& trainOf, const SpikePairFill& fill) {
  out.pairs.clear();
  out.sums.deleteAll();
  const QByteArray id = dataID.toLatin1();
  int st = 0;
  for (int c = 0; c < std::min(channels, 2) && st == 0; ++c) {
    const cstring prefixA = multiChannel ? cstring("%d_", c + 1) : cstring();
    const cstring prefixB = multiChannel ? cstring("[%d]", c + 1) : cstring();
    const int n = rowCount(c);
    for (int i = 0; i < n && st == 0; ++i)
      st = addSpikePairUnit(out, id, c, i, -1, trainOf(c, i), nullptr, prefixA.text(), prefixB.text(), durationSec,
                            dt, countsFrames, fill);
    for (int i = 0; i < n && st == 0; ++i)
      for (int j = i + 1; j < n && st == 0; ++j)
        st = addSpikePairUnit(out, id, c, i, j, trainOf(c, i), &trainOf(c, j), prefixA.text(), prefixB.text(),
                              durationSec, dt, countsFrames, fill);
  }
  out.fileName = dataID + QStringLiteral(".spike");
  return st;
}

}  // namespace

int SeqSpikeTrace::set(const float* v, int64_t n) {
  mean = sd = 0;
  if (values.resize(std::max<int64_t>(n, 0), true) != 0) return 256;
  if (n <= 0) return 0;
  std::copy(v, v + n, values.data());
  double s = 0, q = 0;
  for (int64_t i = 0; i < n; ++i) {
    s += double(v[i]);
    q += double(v[i]) * double(v[i]);
  }
  mean = s / double(n);
  const double var = (q - s * s / double(n)) / double(n);
  // Rounding can leave a constant trace a tiny negative variance.
  sd = var > 0 ? std::sqrt(var) : 0.0;
  return 0;
}

int buildSeqSpikePairs(SeqSpikePairs& out, const std::vector<listT<double>> trains[2], int channels,
                       bool multiChannel, const QString& dataID, double durationSec, double dt,
                       bool countsFrames) {
  return buildSpikePairUnits(
      out, channels, multiChannel, dataID, durationSec, dt, countsFrames, [&](int c) { return int(trains[c].size()); },
      [&](int c, int r) -> const listT<double>& { return trains[c][size_t(r)]; }, nullptr);
}

int buildSeqSpikePairs(SeqSpikePairs& out, const std::vector<SeqSpikeTrace> traces[2], int channels,
                       bool multiChannel, const QString& dataID, double durationSec, double dt,
                       bool countsFrames) {
  const listT<double> none(0, 1000);
  return buildSpikePairUnits(
      out, channels, multiChannel, dataID, durationSec, dt, countsFrames, [&](int c) { return int(traces[c].size()); },
      [&](int, int) -> const listT<double>& { return none; },
      [&](SpikeTimingUnit& u, int c, int a, int b) -> int {
        u.continuous = 1;
        const SeqSpikeTrace& ta = traces[c][size_t(a)];
        u.traceA = ta.values;
        u.meanA = ta.mean;
        u.sdA = ta.sd;
        if (b < 0) return 0;
        const SeqSpikeTrace& tb = traces[c][size_t(b)];
        u.traceB = tb.values;
        u.meanB = tb.mean;
        u.sdB = tb.sd;
        return 0;
      });
}

int64_t seqSpikeTraceBytes(int64_t rows, int channels, int64_t points) {
  if (rows <= 0 || points <= 0 || channels <= 0) return 0;
  // Per channel the rows' own traces, which the units share.
  const long double traces = (long double)std::min(channels, 2) * (long double)rows;
  const long double bytes = traces * (long double)points * sizeof(float);
  return bytes >= (long double)INT64_MAX ? INT64_MAX : int64_t(bytes);
}

std::vector<int32_t> seqSpikePairCurveRows(const SeqSpikePairs& pairs, const std::vector<const SpikeTimingUnit*>& selected,
                                           const std::vector<std::pair<int32_t, int32_t>>& curveRows) {
  std::vector<int32_t> out;
  auto note = [&](int32_t row, int32_t channel) {
    for (size_t k = curveRows.size(); k-- > 0;)
      if (curveRows[k].first == row && curveRows[k].second == channel) {
        if (std::find(out.begin(), out.end(), int32_t(k)) == out.end()) out.push_back(int32_t(k));
        return;
      }
  };
  for (const SpikeTimingUnit* u : selected) {
    auto it = std::find_if(pairs.pairs.begin(), pairs.pairs.end(), [u](const SeqSpikePairEntry& e) { return e.unit == u; });
    if (it == pairs.pairs.end()) continue;
    note(it->rowA, it->channel);
    if (it->rowB >= 0) note(it->rowB, it->channel);
  }
  return out;
}
