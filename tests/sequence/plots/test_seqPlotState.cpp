// The plot state record: writing and reading back filters and detectors, the older versions,
// and records whose stored lengths lie (every read must stay inside the element).

#include "sequence/plots/SeqPlotBase.h"
#include "tests/sequence/plots/emptySeqPlot.h"
#include "events/eventDetectResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using StatePlot = EmptySeqPlot;

template <class T>
void put(std::vector<uint8_t>& b, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof v);
}

// A record of the older layouts: tag, version, the modes and k, optional parameter blocks.
std::vector<uint8_t> record(double version, std::vector<int32_t> modesAndK, std::vector<std::vector<double>> blocks = {}) {
  std::vector<uint8_t> b;
  put<int32_t>(b, 2000);
  put<double>(b, version);
  for (int32_t v : modesAndK) put<int32_t>(b, v);
  for (const auto& block : blocks) {
    put<uint32_t>(b, uint32_t(8 * block.size()));
    for (double v : block) put<double>(b, v);
  }
  return b;
}

EventDetectUnit eventAt(int32_t peak) {
  EventDetectUnit e;
  e.isDetected = 1;
  e.peakPos = peak;
  e.startPos = peak - 2;
  e.endPos = peak + 3;
  e.peakAmp = float(peak) / 4;
  return e;
}

void addEvents(EventDetect& d, int set, std::vector<int32_t> peaks) {
  for (int32_t p : peaks) {
    const int64_t n = d.sets[set].events.count();
    ASSERT_EQ(d.sets[set].events.resize(n + 1), 0);
    *d.sets[set].events.elementAt(n) = eventAt(p);
  }
}

std::vector<int32_t> peaksOf(const EventDetect& d, int set) {
  std::vector<int32_t> v;
  for (int64_t i = 0; i < d.sets[set].events.count(); ++i) v.push_back(d.sets[set].events.elementAt(i)->peakPos);
  return v;
}

// Reads a copy exactly the record's size, so that a read past it leaves the allocation.
statusT readCopy(SeqPlotBase& p, const std::vector<uint8_t>& bytes, size_t* consumed) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  const uint8_t* pos = copy.get();
  const statusT st = p.readPlotState(&pos, copy.get() + bytes.size());
  *consumed = size_t(pos - copy.get());
  return st;
}

}  // namespace

TEST(SeqPlotState, aPlotWithoutStateWritesNothing) {
  StatePlot p;
  EXPECT_FALSE(p.hasPlotState());
  std::vector<uint8_t> out;
  p.writePlotState(&out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(p.plotStateElement().empty());
  EXPECT_EQ(SeqPlotBase::elementName(2000).toStdString(), "plot digital filter parameters");
  EXPECT_TRUE(SeqPlotBase::elementName(1001).isEmpty());
}

TEST(SeqPlotState, filtersAndDetectorsComeBack) {
  StatePlot a;
  a.kind = 1005;
  a.filter[0] = DigitalFilter{3, 1, {4, 12.5, 2, 0, 0}, 7};
  a.filter[1] = DigitalFilter{7, 9, {1, 2, 3, 4, 5}, 0};
  for (int u = 0; u < 2; ++u) a.detectors.push_back(std::make_unique<EventDetect>());
  addEvents(*a.detectors[0], 0, {10, 50, 90});
  addEvents(*a.detectors[1], 3, {7});
  a.detectors[1]->sets[2].detectThresReal = -2.5f;
  a.detectors[1]->sets[2].usesw = true;

  const std::vector<uint8_t> element = a.plotStateElement();
  ASSERT_GE(element.size(), 16u);
  int32_t head[4];
  std::memcpy(head, element.data(), 16);
  EXPECT_EQ(head[0], int32_t(element.size()) - 8);
  EXPECT_EQ(head[1], 1005);
  EXPECT_EQ(head[2], 1005);
  EXPECT_EQ(head[3], int32_t(element.size()) - 16);
  // Fixed part 12 + 16 + 88 + 4, then per detector 4 + 282 + 4 x 4 + 68 x events.
  EXPECT_EQ(element.size() - 16, 120u + 2 * (4 + 282 + 16) + 68 * 4);

  StatePlot b;
  b.kind = 1005;
  bool handled = false;
  ASSERT_EQ(b.restorePlotStateElement(head[1], element.data() + 8, int64_t(element.size() - 8), &handled), 0);
  EXPECT_TRUE(handled);
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(b.filter[d].mode, a.filter[d].mode);
    EXPECT_EQ(b.filter[d].k, a.filter[d].k);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.filter[d].p[i], a.filter[d].p[i]);
  }
  EXPECT_EQ(b.filter[0].error, 0);  // not stored
  ASSERT_EQ(b.detectors.size(), 2u);
  EXPECT_EQ(peaksOf(*b.detectors[0], 0), (std::vector<int32_t>{10, 50, 90}));
  EXPECT_EQ(peaksOf(*b.detectors[1], 3), (std::vector<int32_t>{7}));
  EXPECT_EQ(b.detectors[1]->sets[3].events.elementAt(0)->peakAmp, 7.0f / 4);
  EXPECT_EQ(b.detectors[1]->sets[2].detectThresReal, -2.5f);
  EXPECT_TRUE(b.detectors[1]->sets[2].usesw);
  EXPECT_TRUE(b.detectors[0]->resultsValid);
}

TEST(SeqPlotState, olderVersionsAreReadAsTheyWereWritten) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t mode0, k0, mode1, k1;
    double p0[5], p1[5];
    size_t detectors;  // the plot starts with one
  } cases[] = {
      {"1.0", record(1.0, {3, 5}), 3, 5, 3, 3, {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}, 1},
      {"2.0", record(2.0, {1, 4, 7, 3}), 1, 4, 7, 3, {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}, 1},
      {"2.5", record(2.5, {1, 4, 7, 3}), 1, 4, 7, 3, {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}, 1},
      {"3.0, short blocks", record(3.0, {5, 0, 3, 1}, {{1, 2, 3}, {}}), 5, 0, 3, 1, {1, 2, 3, 9, 9}, {9, 9, 9, 9, 9}, 1},
      {"3.0, long block", record(3.0, {5, 0, 3, 1}, {{1, 2, 3, 4, 5, 6, 7}, {8, 8, 8, 8, 8}}), 5, 0, 3, 1,
       {1, 2, 3, 4, 5}, {8, 8, 8, 8, 8}, 1},
  };
  for (Case& c : cases) {
    StatePlot p;
    for (DigitalFilter& f : p.filter) std::fill(f.p, f.p + 5, 9.0);
    p.detectors.push_back(std::make_unique<EventDetect>());
    size_t consumed = 0;
    ASSERT_EQ(readCopy(p, c.bytes, &consumed), 0) << c.what;
    EXPECT_EQ(consumed, c.bytes.size()) << c.what;
    EXPECT_EQ(p.filter[0].mode, c.mode0) << c.what;
    EXPECT_EQ(p.filter[0].k, c.k0) << c.what;
    EXPECT_EQ(p.filter[1].mode, c.mode1) << c.what;
    EXPECT_EQ(p.filter[1].k, c.k1) << c.what;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(p.filter[0].p[i], c.p0[i]) << c.what << " p" << i;
      EXPECT_EQ(p.filter[1].p[i], c.p1[i]) << c.what << " p" << i;
    }
    EXPECT_EQ(p.detectors.size(), c.detectors) << c.what;
  }
  // 4.0 with no detector, and a later version read as 4.0: the detectors are replaced.
  for (double version : {4.0, 6.5}) {
    std::vector<uint8_t> b = record(version, {0, 5, 0, 5}, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
    put<int32_t>(b, 0);
    StatePlot p;
    p.detectors.push_back(std::make_unique<EventDetect>());
    size_t consumed = 0;
    ASSERT_EQ(readCopy(p, b, &consumed), 0);
    EXPECT_EQ(consumed, b.size());
    EXPECT_TRUE(p.detectors.empty()) << version;
  }
}

TEST(SeqPlotState, anotherRecordIsSkippedWithTheCursorInPlace) {
  StatePlot p;
  std::vector<uint8_t> b = record(4.0, {3, 0, 3, 0});
  b[0] = 0xd1;  // tag 2001
  size_t consumed = 99;
  EXPECT_EQ(readCopy(p, b, &consumed), 0);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(p.filter[0].mode, 0);
}

TEST(SeqPlotState, storedLengthsAreNotTrustedPastTheElement) {
  // A valid record with one detector holding two events.
  StatePlot a;
  a.filter[0] = DigitalFilter{3, 0, {2, 10, 0, 0, 0}, 0};
  a.detectors.push_back(std::make_unique<EventDetect>());
  addEvents(*a.detectors[0], 1, {4, 8});
  std::vector<uint8_t> good;
  a.writePlotState(&good);

  // Every record cut short is refused as a whole: the plot keeps what it had.
  for (size_t cut = 1; cut <= good.size(); ++cut) {
    const std::vector<uint8_t> part(good.begin(), good.end() - long(cut));
    StatePlot p;
    p.filter[0] = DigitalFilter{7, 3, {1, 1, 1, 1, 1}, 0};
    size_t consumed = 0;
    ASSERT_EQ(readCopy(p, part, &consumed), 260) << "cut " << cut;
    EXPECT_EQ(consumed, part.size());
    EXPECT_EQ(p.filter[0].mode, 7) << "cut " << cut;
    EXPECT_EQ(p.filter[0].p[1], 1) << "cut " << cut;
    EXPECT_TRUE(p.detectors.empty()) << "cut " << cut;
  }

  // Lengths and counts far beyond the element: refused without reading or making anything.
  const size_t paramLength0 = 28, detectorCount = 116, detectorLength = 120;
  struct Lie {
    size_t at;
    uint32_t value;
  } lies[] = {
      {paramLength0, 0xffffffffu}, {paramLength0, uint32_t(good.size())}, {detectorCount, 0x7fffffff},
      {detectorCount, 0x80000000u},  // negative
      {detectorLength, 0xfffffff0u}, {detectorLength, uint32_t(good.size())},
  };
  for (const Lie& l : lies) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + l.at, &l.value, 4);
    StatePlot p;
    size_t consumed = 0;
    EXPECT_EQ(readCopy(p, bad, &consumed), 260) << l.at << " " << l.value;
    EXPECT_TRUE(p.detectors.empty());
    EXPECT_EQ(p.filter[0].mode, 0);
  }
}

TEST(SeqPlotState, elementsOfAnotherKindOrBrokenBlocks) {
  StatePlot a;
  a.kind = 1002;
  a.filter[1] = DigitalFilter{1, 4, {0, 0, 0, 0, 0}, 0};
  const std::vector<uint8_t> element = a.plotStateElement();
  const uint8_t* data = element.data() + 8;
  const int64_t length = int64_t(element.size() - 8);
  struct Case {
    int32_t plotKind, elementTag;
    std::vector<uint8_t> data;
    bool handled;
    statusT status;
  } cases[] = {
      {1003, 1002, std::vector<uint8_t>(data, data + length), false, 0},  // another plot's element
      {1002, 1002, {}, false, 0},                                          // empty
      {1001, 1001, std::vector<uint8_t>(data, data + length), true, 256},  // block tag differs
      {1002, 1002, std::vector<uint8_t>(data, data + 6), true, 260},       // header cut
      {1002, 1002, std::vector<uint8_t>(data, data + length - 1), true, 260},  // payload past the data
  };
  for (const Case& c : cases) {
    StatePlot p;
    p.kind = c.plotKind;
    p.filter[0] = DigitalFilter{1, 3, {0, 0, 0, 0, 0}, 0};
    p.plotValue(0, 0, 0);
    bool handled = !c.handled;
    EXPECT_EQ(p.restorePlotStateElement(c.elementTag, c.data.data(), int64_t(c.data.size()), &handled), c.status);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(p.filter[1].mode, 0);
  }
}

TEST(SeqPlotState, eventBlockCountsStayInsideTheBlock) {
  EventDetect d;
  addEvents(d, 0, {1, 2, 3});
  std::vector<uint8_t> b;
  eventDetectWriteResult(d, &b);
  ASSERT_EQ(b.size(), 282u + 16 + 3 * 68);
  {
    EventDetect r;
    EXPECT_EQ(eventDetectReadResult(&r, b.data(), 281), 256);
    EXPECT_EQ(eventDetectReadResult(&r, b.data(), int64_t(b.size())), 0);
    EXPECT_EQ(peaksOf(r, 0), (std::vector<int32_t>{1, 2, 3}));
  }
  {  // the block ends inside the second event: the detector keeps what it had
    std::unique_ptr<uint8_t[]> cut(new uint8_t[282 + 4 + 68 + 30]);
    std::memcpy(cut.get(), b.data(), 282 + 4 + 68 + 30);
    EventDetect r;
    addEvents(r, 2, {99});
    r.resultsValid = true;
    EXPECT_EQ(eventDetectReadResult(&r, cut.get(), 282 + 4 + 68 + 30), 256);
    EXPECT_TRUE(peaksOf(r, 0).empty());
    EXPECT_EQ(peaksOf(r, 2), (std::vector<int32_t>{99}));
    EXPECT_TRUE(r.resultsValid);
  }
  {  // a count of two billion: refused by the bytes there are, nothing allocated for it
    std::vector<uint8_t> huge = b;
    const uint32_t count = 0x7fffffffu;
    std::memcpy(huge.data() + 282, &count, 4);
    EventDetect r;
    EXPECT_EQ(eventDetectReadResult(&r, huge.data(), int64_t(huge.size())), 256);
    EXPECT_EQ(r.sets[0].events.count(), 0);
  }
}
