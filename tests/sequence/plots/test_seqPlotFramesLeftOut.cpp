// The frames the user left out of an image's packet, as each kind of plot of the image answers
// them: the time-course plots (none for a line scan, whose points are lines), the particle plots
// of its Analyze report, a plot derived from another plot and the sparse plot.

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "sequence/plots/SeqChildPlot.h"
#include "sequence/plots/SeqParticlePlot.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotHistogram.h"
#include "sequence/plots/SparseImagePlot.h"
#include "tests/sequence/plots/sparseImageFixture.h"
#include "tests/sequence/plots/switchSeqPlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace framesLeftOut {

// A packet whose frame table flags the given frames (8 bytes a frame, the time after the flag).
class FlaggedPackets : public BioImagePacketSource {
 public:
  std::vector<uint8_t> table;
  FlaggedPackets(int64_t frames, const std::vector<int>& flagged) : table(size_t(8 * frames), 0) {
    for (int64_t f = 0; f < frames; ++f) table[size_t(8 * f + 5)] = 0x42;  // a time, not a flag
    for (int f : flagged) table[size_t(8 * f)] = 1;
  }
  int64_t packetIndex() override { return 0; }
  int64_t packetCount() override { return 1; }
  statusT goToPacket(int64_t, bool) override { return 0; }
  statusT stepPacket(bool, bool) override { return 0; }
  const uint8_t* frameTable(int64_t* entries) override {
    *entries = int64_t(table.size() / 8);
    return table.data();
  }
};

void makeImage(SeqImageOffline& img, int height, int64_t frames) {
  ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, height, 1, frames, 1,
                              [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
            0);
}

// Point by point (as the event overlays and exports ask) the plot answers what its list says,
// and nothing is ignored outside the points.
void expectPointByPointAsTheList(const SeqPlotBase& plot, int64_t points) {
  const std::vector<uint8_t> list = plot.ignoredPoints();
  for (int64_t i = -1; i <= points; ++i) {
    const bool listed = i >= 0 && size_t(i) < list.size() && list[size_t(i)] != 0;
    EXPECT_EQ(plot.pointIgnored(i), listed) << "point " << i;
  }
}

}  // namespace framesLeftOut

using namespace framesLeftOut;

TEST(SeqPlotFramesLeftOut, theImagesPlotsAnswerItsFlaggedFramesAndALineScanNone) {
  struct Case {
    const char* what;
    bool lineScan;
    std::vector<uint8_t> points;
  };
  const Case cases[] = {
      {"a time lapse", false, {0, 1, 0, 0, 1}},
      {"a line scan of one frame", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeqImageOffline img(1);
    makeImage(img, 6, c.lineScan ? 1 : 5);
    if (c.lineScan) {
      img.ratio.f0mode = 2;
      img.stored.durationUnit = 12;
      img.stored.linescanLineN = 6;
      ASSERT_TRUE(img.isLineScanImage());
    }
    img.packetSource = c.lineScan ? std::make_unique<FlaggedPackets>(1, std::vector<int>{0})
                                  : std::make_unique<FlaggedPackets>(5, std::vector<int>{1, 4});
    SeqPlot raw1(&img, 0), ratio(&img, 4);
    EXPECT_EQ(raw1.ignoredPoints(), c.points);
    EXPECT_EQ(ratio.ignoredPoints(), c.points);
    expectPointByPointAsTheList(raw1, 5);
    expectPointByPointAsTheList(ratio, 5);
  }
  // No frame table: nothing left out.
  SeqImageOffline plain(1);
  makeImage(plain, 6, 3);
  EXPECT_TRUE(SeqPlot(&plain, 0).ignoredPoints().empty());
}

TEST(SeqPlotFramesLeftOut, theParticlePlotsAnswerTheirOwnersFlaggedFrames) {
  SeqImageOffline img(1);
  makeImage(img, 4, 4);
  img.packetSource = std::make_unique<FlaggedPackets>(4, std::vector<int>{0, 2});
  SeqParticlePlotSet set(&img);
  SeqParticlePlot plot(&set, 0, SeqParticlePlotSet::name(0, 0));
  EXPECT_EQ(plot.ignoredPoints(), (std::vector<uint8_t>{1, 0, 1, 0}));
  expectPointByPointAsTheList(plot, 4);
  SeqParticlePlotSet ownerless(nullptr);
  EXPECT_TRUE(SeqParticlePlot(&ownerless, 0, QStringLiteral("x")).ignoredPoints().empty());
}

// A derived plot has its parent's points: its rows hold its own value over the frames its parent
// leaves out, and its exports leave them out alike.
TEST(SeqPlotFramesLeftOut, aDerivedPlotLeavesOutItsParentsFrames) {
  SwitchSeqPlot parent;
  parent.points = 6;
  parent.units = 1;
  parent.ignored = {0, 0, 1, 1, 0, 0};
  SeqChildPlot child(&parent, SeqChildPlot::kIntegral);
  ASSERT_EQ(child.compute(), 0);
  EXPECT_EQ(child.ignoredPoints(), parent.ignored);
  expectPointByPointAsTheList(child, 6);
  std::vector<float> rows(6);
  child.unitValues(rows.data(), 0, 0);
  EXPECT_EQ(rows[2], child.value(0, 1, 0));
  EXPECT_EQ(rows[3], child.value(0, 1, 0));
  EXPECT_EQ(rows[4], child.value(0, 4, 0));
  EXPECT_NE(child.value(0, 1, 0), child.value(0, 3, 0)) << "the integral rises: holding shows";
}

// The sparse plot leaves the frames out of its exports and histogram, but its rows are each
// frame's own values (it never held them).
TEST(SeqPlotFramesLeftOut, theSparsePlotLeavesFramesOutButKeepsItsOwnRows) {
  sparsefix::SparseImage img(BioImage::kPixelU16, 2, 1, 5);
  img.packetSource = std::make_unique<FlaggedPackets>(5, std::vector<int>{2});
  SparseImagePlot plot(&img);
  ASSERT_EQ(plot.pointCount(), 5);
  EXPECT_EQ(plot.ignoredPoints(), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
  std::vector<float> rows(5);
  plot.unitValues(rows.data(), 1, 0);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(rows[size_t(i)], float(sparsefix::SparseImage::expected(BioImage::kPixelU16, sparsefix::elementOf(i, 0, 1))))
        << i;
  SeqPlotHistogramData hist;
  hist.collect(plot, {});
  ASSERT_EQ(hist.dat.size(), 2u);
  EXPECT_EQ(hist.dat[1].size(), 4u);
}
