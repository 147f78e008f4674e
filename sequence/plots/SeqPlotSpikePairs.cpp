#include "SeqPlotSpikePairs.h"

#include <QByteArray>

#include <algorithm>

namespace {

int addSpikePairUnit(SeqSpikePairs& out, const QByteArray& id, int channel, int rowA, int rowB,
                     const listT<double>& a, const listT<double>* b, const char* prefixA,
                     const char* prefixB, double duration, double dt) {
  SpikeTimingSum* sum = out.sums.addNew();
  SpikeTimingUnit* unit = sum->children.addNew();
  unit->continuous = 0;
  const cstring nameA("%s%d", prefixA, rowA + 1);
  const cstring nameB = rowB < 0 ? cstring() : cstring("%s%d", prefixA, rowB + 1);
  const int st = unit->set(id.constData(), nameA.text(), rowB < 0 ? nullptr : nameB.text(), &a, b, duration);
  unit->label = rowB < 0 ? cstring("%s%d", prefixB, rowA + 1) : cstring("%s%d-%d", prefixB, rowA + 1, rowB + 1);
  out.pairs.push_back({channel, rowA, rowB, unit});
  unit->sampleInterval = dt;
  return st;
}

}  // namespace

int buildSeqSpikePairs(SeqSpikePairs& out, const std::vector<listT<double>> trains[2], int channels,
                       bool multiChannel, const QString& dataID, double durationSec, double dt) {
  out.pairs.clear();
  out.sums.deleteAll();
  const QByteArray id = dataID.toLatin1();
  int st = 0;
  for (int c = 0; c < std::min(channels, 2) && st == 0; ++c) {
    const cstring prefixA = multiChannel ? cstring("%d_", c + 1) : cstring();
    const cstring prefixB = multiChannel ? cstring("[%d]", c + 1) : cstring();
    const auto& rows = trains[c];
    const int n = int(rows.size());
    for (int i = 0; i < n && st == 0; ++i)
      st = addSpikePairUnit(out, id, c, i, -1, rows[size_t(i)], nullptr, prefixA.text(), prefixB.text(),
                            durationSec, dt);
    for (int i = 0; i < n && st == 0; ++i)
      for (int j = i + 1; j < n && st == 0; ++j)
        st = addSpikePairUnit(out, id, c, i, j, rows[size_t(i)], &rows[size_t(j)], prefixA.text(),
                              prefixB.text(), durationSec, dt);
  }
  out.fileName = dataID + QStringLiteral(".spike");
  return st;
}
