// The plot state record: both filters and the detectors' events, as the owner stores them among
// its parameter elements. Every length in a stored record is checked against the element it
// lies in before it is used.

#include "sequence/plots/SeqPlotBase.h"

#include "events/eventDetectResult.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kPlotStateTag = 2000;
constexpr double kPlotStateVersion = 4.0;

// Grows the vector and copies into it: GCC 12 takes a range insert of a few bytes into a
// vector that has just been reserved for an overflow and warns.
template <class T>
void plotStatePut(std::vector<uint8_t>* out, T v) {
  const size_t at = out->size();
  out->resize(at + sizeof v);
  std::memcpy(out->data() + at, &v, sizeof v);
}

// Reads fixed-size fields from a span; every read fails once the span has run out.
class PlotStateCursor {
 public:
  PlotStateCursor(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  template <class T>
  bool get(T* v) {
    if (!bytes(sizeof(T))) return false;
    std::memcpy(v, p_ - sizeof(T), sizeof(T));
    return true;
  }
  // Moves past n bytes; false (and nowhere) when fewer remain.
  bool bytes(uint64_t n) {
    if (uint64_t(end_ - p_) < n) return false;
    p_ += n;
    return true;
  }
  const uint8_t* at() const { return p_; }
  uint64_t left() const { return uint64_t(end_ - p_); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct PlotStateFilterPart {
  int32_t mode = 0, k = 0;
  double p[5] = {0, 0, 0, 0, 0};
  int64_t paramsRead = 0;
};

}  // namespace

bool SeqPlotBase::hasPlotState() const { return filter[0].mode != 0 || filter[1].mode != 0 || !detectors.empty(); }

void SeqPlotBase::writePlotState(std::vector<uint8_t>* out) const {
  // This record's own state only: plots that keep more write it after this one.
  if (!SeqPlotBase::hasPlotState()) return;
  plotStatePut<int32_t>(out, kPlotStateTag);
  plotStatePut<double>(out, kPlotStateVersion);
  for (const DigitalFilter& f : filter) {
    plotStatePut<int32_t>(out, f.mode);
    plotStatePut<int32_t>(out, f.k);
  }
  for (const DigitalFilter& f : filter) {
    plotStatePut<uint32_t>(out, 40);
    for (double v : f.p) plotStatePut<double>(out, v);
  }
  plotStatePut<int32_t>(out, int32_t(detectors.size()));
  std::vector<uint8_t> block;
  for (const auto& d : detectors) {
    block.clear();
    eventDetectWriteResult(*d, &block);
    plotStatePut<uint32_t>(out, uint32_t(block.size()));
    out->insert(out->end(), block.begin(), block.end());
  }
}

statusT SeqPlotBase::readPlotState(const uint8_t** pos, const uint8_t* end) {
  if (!pos || !*pos || !end || end < *pos) return kErrGeneral;
  PlotStateCursor c(*pos, end);
  const auto truncated = [&] {
    *pos = end;
    return kErrFileIO;
  };
  int32_t tag;
  if (!c.get(&tag)) return truncated();
  if (tag != kPlotStateTag) return 0;  // another record: skipped, the cursor stays

  // Everything is read into these first, so that a record cut short changes nothing.
  double version;
  PlotStateFilterPart part[2];
  if (!c.get(&version) || !c.get(&part[0].mode) || !c.get(&part[0].k)) return truncated();
  if (version != 1.0) {
    if (!c.get(&part[1].mode) || !c.get(&part[1].k)) return truncated();
  } else {
    part[1].mode = part[1].k = part[0].mode;
  }
  if (version >= 3.0) {
    for (PlotStateFilterPart& f : part) {
      uint32_t length;
      if (!c.get(&length)) return truncated();
      const uint8_t* params = c.at();
      if (!c.bytes(length)) return truncated();
      f.paramsRead = std::min<int64_t>(5, int64_t(length / 8));
      std::memcpy(f.p, params, size_t(f.paramsRead) * sizeof(double));
    }
  }
  std::vector<std::unique_ptr<EventDetect>> restored;
  if (version >= 4.0) {
    int32_t count;
    if (!c.get(&count)) return truncated();
    // Every detector takes at least its length word: a count beyond that is a broken record,
    // refused before anything is made for it.
    if (count < 0 || uint64_t(count) > c.left() / 4) return truncated();
    restored.reserve(size_t(count));
    for (int32_t j = 0; j < count; ++j) {
      uint32_t length;
      if (!c.get(&length)) return truncated();
      const uint8_t* block = c.at();
      if (!c.bytes(length)) return truncated();
      std::unique_ptr<EventDetect> d = makeDetector(j);
      eventDetectReadResult(d.get(), block, int64_t(length));
      restored.push_back(std::move(d));
    }
  }

  for (int i = 0; i < 2; ++i) {
    filter[i].mode = part[i].mode;
    filter[i].k = part[i].k;
    std::copy_n(part[i].p, part[i].paramsRead, filter[i].p);
  }
  if (version >= 4.0) detectors = std::move(restored);
  *pos = c.at();
  return 0;
}

namespace {

// Element length, element tag, then the block: block tag (the kind), payload length, payload.
std::vector<uint8_t> plotStateWrap(int32_t kind, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> element;
  element.reserve(payload.size() + 16);
  plotStatePut<int32_t>(&element, int32_t(payload.size() + 8));
  plotStatePut<int32_t>(&element, kind);
  plotStatePut<int32_t>(&element, kind);
  plotStatePut<int32_t>(&element, int32_t(payload.size()));
  const size_t at = element.size();
  element.resize(at + payload.size());
  if (!payload.empty()) std::memcpy(element.data() + at, payload.data(), payload.size());
  return element;
}

}  // namespace

std::vector<uint8_t> SeqPlotBase::plotStateElement() const {
  std::vector<uint8_t> record;
  writePlotState(&record);
  if (record.empty()) return record;
  return plotStateWrap(kind, record);
}

std::vector<uint8_t> SeqPlotBase::childStateElement(const SeqPlotBase& child, int32_t childKind) const {
  if (!child.hasPlotState()) return {};
  std::vector<uint8_t> payload;
  plotStatePut<int32_t>(&payload, kChildStateTag);
  plotStatePut<int32_t>(&payload, childKind);
  child.writePlotState(&payload);
  return plotStateWrap(kind, payload);
}

statusT SeqPlotBase::restorePlotStateElement(int32_t elementTag, const uint8_t* data, int64_t length, bool* handled) {
  dropFilteredCaches();
  *handled = false;
  if (elementTag != kind || !data || length <= 0) return 0;
  *handled = true;
  PlotStateCursor c(data, data + length);
  int32_t blockTag, payload;
  if (!c.get(&blockTag)) return kErrFileIO;
  if (blockTag != kind) return kErrGeneral;
  if (!c.get(&payload)) return kErrFileIO;
  if (payload < 0 || uint64_t(payload) > c.left()) return kErrFileIO;
  const uint8_t* p = c.at();
  return readPlotState(&p, p + payload);
}

QString SeqPlotBase::elementName(int32_t tag) {
  return tag == kPlotStateTag ? QStringLiteral("plot digital filter parameters") : QString();
}
