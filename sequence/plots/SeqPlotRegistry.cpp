#include "sequence/plots/SeqPlotRegistry.h"

#include <QList>

#include <mutex>
#include <unordered_map>

#include <unistd.h>

namespace {

struct SeqPlotKeyTable {
  std::mutex lock;
  std::unordered_map<uint64_t, SeqPlotBase*> plots;
  uint64_t next = 1;
};

SeqPlotKeyTable& seqPlotKeyTable() {
  static SeqPlotKeyTable t;
  return t;
}

}  // namespace

SeqPlotRegistration::~SeqPlotRegistration() {
  if (key_ == 0) return;
  SeqPlotKeyTable& t = seqPlotKeyTable();
  std::lock_guard<std::mutex> g(t.lock);
  t.plots.erase(key_);
}

uint64_t SeqPlotRegistration::key(SeqPlotBase* plot) {
  if (key_ != 0) return key_;
  SeqPlotKeyTable& t = seqPlotKeyTable();
  std::lock_guard<std::mutex> g(t.lock);
  // Keys are never reused, so an old item cannot name a newer plot.
  key_ = t.next++;
  t.plots[key_] = plot;
  return key_;
}

SeqPlotBase* seqPlotOfKey(uint64_t key) {
  SeqPlotKeyTable& t = seqPlotKeyTable();
  std::lock_guard<std::mutex> g(t.lock);
  const auto it = t.plots.find(key);
  return it == t.plots.end() ? nullptr : it->second;
}

QByteArray seqPlotItemData(uint64_t key) {
  return QByteArray::number(qint64(::getpid())) + ' ' + QByteArray::number(quint64(key));
}

SeqPlotBase* seqPlotOfItemData(const QByteArray& data) {
  const QList<QByteArray> parts = data.split(' ');
  if (parts.size() != 2) return nullptr;
  bool okPid = false, okKey = false;
  const qint64 pid = parts[0].toLongLong(&okPid);
  const quint64 key = parts[1].toULongLong(&okKey);
  if (!okPid || !okKey || pid != qint64(::getpid())) return nullptr;
  return seqPlotOfKey(key);
}
