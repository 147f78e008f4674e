// The sparse-pixel plot with its correlation part: the correlations of the pixel time courses and
// whether they still belong to the image, spike detection per row and channel, the baseline-
// subtracted plot, the plot-state block (round trip, older layout, damaged and short blocks), the
// rows of the correlation browser reaching the plot's subclass, and the layout export's
// correlation graph.
#include "sequence/plots/SeqIgorCorrelation.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/plots/SeqPlotWithCorrelation.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectOverlayShapes.h"
#include "events/eventDetectRec.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "tests/sequence/plots/sparseImageFixture.h"
#include "tests/support/withheldFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A float sparse image of `points` points, 1 ms frames: a flat 10 with spikes of +40 every 50
// frames (from frame 20), channel c's spikes 3 frames later per channel, point k's 1 frame later.
struct SpikyImage : KernelSparseImage {
  SpikyImage(int points, int channels, int frames) : KernelSparseImage(points, channels, frames) {
    for (int64_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        for (int k = 0; k < points; ++k) {
          const int64_t shifted = i - 20 - 3 * c - k;
          set(i, c, k, shifted >= 0 && shifted % 50 == 0 ? 50.0f : 10.0f + 0.1f * float((i * 7 + k) % 5));
        }
  }
};

EventDetectRec spikeRec() {
  EventDetect d;
  EventDetectRec rec;
  d.getParamToRec(rec, true);
  return rec;
}

// A record in a buffer of exactly its size, so that a read past its end is caught.
struct ExactBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  explicit ExactBytes(const std::vector<uint8_t>& v, size_t n) : data(new uint8_t[std::max<size_t>(n, 1)]), size(n) {
    std::memcpy(data.get(), v.data(), n);
  }
};

}  // namespace

TEST(SeqPlotWithCorrelation, SparsePlotIsAPlotWithCorrelationAtItsPlace) {
  SparseImage img(6, 3, 1, 10);
  SparseImagePlot plot(&img);
  SeqPlotWithCorrelation* base = &plot;
  EXPECT_EQ(1010, base->kind);
  EXPECT_EQ("sparse", base->name().toStdString());
  EXPECT_EQ("sparse", base->title().toStdString());
  EXPECT_EQ(100.0, base->windowOrigin().first);
  EXPECT_EQ(450.0, base->windowOrigin().second);
  EXPECT_EQ(-1, plot.activeUnit());
  EXPECT_FALSE(plot.hasBackgroundUnit());
  SparseImageCorrelationPlot* coef = plot.addCorrelationPlot();
  EXPECT_EQ("sparse_corr_coef", coef->title().toStdString());
  EXPECT_EQ(1014, coef->kind);
}

TEST(SeqPlotWithCorrelation, CorrelationOfEveryPixelAndChannelMatchesOnlyItsOwnImage) {
  SpikyImage img(3, 2, 400);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  CorrelationSeqPlot& c = plot.correlation();
  EXPECT_FALSE(c.isComplete()) << "nothing correlated yet";
  EXPECT_EQ(CorrelationSeqPlot::kModeCorrelate, plot.prepareOpen()) << "the image's correlation bit";
  ASSERT_TRUE(c.isComplete());
  ASSERT_EQ(3u, c.curves.points.size());
  for (const auto& p : c.curves.points) {
    ASSERT_EQ(2u, p->units.size());
    EXPECT_TRUE(p->hasFccsData());
    EXPECT_EQ(400u, p->units[0]->sampleCountOf());
    EXPECT_FALSE(p->units[0]->g.empty());
  }
  // Lags start at one frame (1 ms) and reach a tenth of the recording (399 ms / 10).
  EXPECT_DOUBLE_EQ(1.0, c.curves.points[0]->units[0]->tau.front());
  EXPECT_LE(c.curves.points[0]->units[0]->tau.back(), 39.9 + 1e-9);
  EXPECT_EQ(6u + 3u, c.browserRows().size()) << "two channels and the cross curve per pixel";

  // Whether the curves belong to an image: frame count, point count and channel count.
  struct Case {
    const char* what;
    int points, channels, frames;
    bool sparse, expected;
  } cases[] = {
      {"the same layout", 3, 2, 400, true, true},
      {"another frame count", 3, 2, 399, true, false},
      {"another point count", 4, 2, 400, true, false},
      {"another channel count", 3, 1, 400, true, false},
      {"not a sparse image", 3, 2, 400, false, false},
  };
  for (const Case& k : cases) {
    SparseImage other(6, k.points, k.channels, k.frames, k.sparse);
    EXPECT_EQ(k.expected, c.matchesImage(other)) << k.what;
  }
  img.frameCount = 399;
  EXPECT_FALSE(c.isComplete()) << "the image lost a frame";
  img.frameCount = 400;
  c.clearCorrelationData();
  EXPECT_FALSE(c.matchesImage(img)) << "no curves";
}

TEST(SeqPlotWithCorrelation, RegressionCurvesOfAThreeChannelImageBelongToItAndAreKept) {
  // The correlation takes the first two channels of an image of three: those curves are the
  // image's own, so the plot state keeps them and a reopened plot does not lose them.
  SpikyImage img(3, 3, 300);
  SparseImagePlot plot(&img);
  CorrelationSeqPlot& c = plot.correlation();
  ASSERT_EQ(0, c.recalcCorrelation());
  ASSERT_EQ(3u, c.curves.points.size());
  for (const auto& p : c.curves.points) {
    EXPECT_EQ(2u, p->units.size()) << "channels 1 and 2";
    EXPECT_TRUE(p->hasFccsData());
  }
  EXPECT_TRUE(c.isComplete());
  EXPECT_TRUE(c.matchesImage(img));
  ASSERT_TRUE(plot.hasPlotState());
  const std::vector<uint8_t> element = plot.plotStateElement();
  SparseImagePlot back(&img);
  bool handled = false;
  ASSERT_EQ(0, back.restorePlotStateElement(1010, element.data() + 8, int64_t(element.size()) - 8, &handled));
  ASSERT_TRUE(handled);
  ASSERT_EQ(3u, back.correlation().curves.points.size());
  EXPECT_EQ(c.curves.points[1]->units[1]->g, back.correlation().curves.points[1]->units[1]->g);
  // One channel is still another image.
  SparseImage one(6, 3, 1, 300);
  EXPECT_FALSE(c.matchesImage(one));
}

TEST(SeqPlotWithCorrelation, CorrelationFollowsTheHandComputedEstimate) {
  // One pixel, one channel: G at lag 1 of a known alternating sequence.
  KernelSparseImage img(1, 1, 64);
  for (int64_t i = 0; i < 64; ++i) img.set(i, 0, 0, (i % 2) ? 12.0f : 8.0f);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  const qv::corr::FcsUnit& u = *plot.correlation().curves.points.at(0)->units.at(0);
  ASSERT_GE(u.g.size(), 2u);
  // <dI(t) dI(t+1)> / <I>^2 = (-2 x 2) / 100 over every pair: alternating values anti-correlate;
  // two frames apart they correlate as much.
  EXPECT_DOUBLE_EQ(1.0, u.tau[0]);
  EXPECT_DOUBLE_EQ(2.0, u.tau[1]);
  EXPECT_NEAR(-0.04, u.g[0], 0.002);
  EXPECT_NEAR(0.04, u.g[1], 0.002);
}

TEST(SeqPlotWithCorrelation, ThirtyOnePixelsAreNotCorrelated) {
  SparseImage img(6, 31, 1, 50);
  SparseImagePlot plot(&img);
  plot.correlation().stream.corr.points.resize(2);
  EXPECT_EQ(256, plot.correlation().setUp());
  EXPECT_TRUE(plot.correlation().stream.corr.points.empty()) << "emptied";
  SparseImage fewer(6, 30, 1, 50);
  SparseImagePlot ok(&fewer);
  EXPECT_EQ(0, ok.correlation().setUp());
}

TEST(SeqPlotWithCorrelation, LongestLagIsATenthOfTheRecording) {
  KernelSparseImage img(2, 1, 100);  // frames 1 ms apart: the last at 99 ms
  SparseImagePlot plot(&img);
  EXPECT_DOUBLE_EQ(9.9, plot.correlation().maxLagMs());
  EXPECT_DOUBLE_EQ(1.0, plot.correlation().recordIntervalMs());
  EXPECT_EQ("(0,0)", plot.correlation().curveObject(0, 0).toStdString());
  EXPECT_EQ("_1_0", plot.correlation().curveObject(1, 1).toStdString());
  EXPECT_TRUE(plot.correlation().curveObject(2, 0).isEmpty());
  // A row's count: the sum of its values; -1 outside.
  double sum = 0;
  for (int64_t i = 0; i < 100; ++i) sum += plot.value(1, i, 0);
  EXPECT_DOUBLE_EQ(sum, plot.correlation().countValue(1, 0));
  EXPECT_EQ(-1.0, plot.correlation().countValue(2, 0));
  EXPECT_EQ(-1.0, plot.correlation().countValue(0, 1));
}

TEST(SeqPlotWithCorrelation, RowsShownFollowTheBrowserSelection) {
  SpikyImage two(2, 2, 100);
  two.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&two);
  SparseImage oneChannel(6, 2, 1, 10);
  SparseImagePlot single(&oneChannel);
  // Nothing chosen: data set 0 always, data set 1 with two channels.
  EXPECT_TRUE(plot.isUnitShown(1, 0));
  EXPECT_TRUE(plot.isUnitShown(1, 1));
  EXPECT_TRUE(single.isUnitShown(1, 0));
  EXPECT_FALSE(single.isUnitShown(1, 1));
  EXPECT_FALSE(plot.isUnitShown(2, 0)) << "past the rows";
  plot.prepareOpen();
  const auto rows = plot.correlation().browserRows();
  ASSERT_EQ(6u, rows.size());
  // Browser row 4: pixel 1, channel 1 (rows: p0 ch0, ch1, cross, p1 ch0, ch1, cross).
  plot.correlation().selectedRows = {4};
  EXPECT_TRUE(plot.isUnitShown(1, 1));
  EXPECT_FALSE(plot.isUnitShown(1, 0));
  EXPECT_FALSE(plot.isUnitShown(0, 1));
}

TEST(SeqPlotWithCorrelation, SpikeDetectionGivesEveryRowAndChannelItsDetector) {
  SpikyImage img(3, 2, 300);
  SparseImagePlot plot(&img);
  ASSERT_EQ(0, plot.runSpikeDetection(spikeRec()));
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(3u, plot.spikeDetectors[c].size());
    for (int32_t r = 0; r < 3; ++r) {
      const EventDetectSeqSpike& d = *plot.spikeDetectors[c][size_t(r)];
      EXPECT_EQ(r, d.unit);
      EXPECT_EQ(c, d.dataSet);
      for (int s = 0; s < 4; ++s) EXPECT_EQ(s == c, d.sets[s].usesw) << "only set " << c;
    }
  }
  // An image of one channel detects in channel 0 only.
  SpikyImage one(2, 1, 300);
  SparseImagePlot single(&one);
  single.runSpikeDetection(spikeRec());
  EXPECT_EQ(2u, single.spikeDetectors[0].size());
  EXPECT_TRUE(single.spikeDetectors[1].empty());
  // The notice of changed data from this image clears them, another image's does not.
  SparseImage stranger(6, 1, 1, 5);
  int64_t result = -1;
  plot.doCommand(31055, int64_t(reinterpret_cast<intptr_t>(&stranger)), &result);
  EXPECT_TRUE(plot.hasSpikeDetections());
  plot.doCommand(31055, int64_t(reinterpret_cast<intptr_t>(static_cast<SeqImage*>(&img))), &result);
  EXPECT_FALSE(plot.hasSpikeDetections());
  single.doCommand(31045, 0, &result);
  EXPECT_FALSE(single.hasSpikeDetections());
  // The pixel-pair spike timing runs only in spike-timing mode; with nothing detected it answers 256.
  EXPECT_FALSE(single.doCommand(31028, 0, &result)) << "not in spike-timing mode";
  single.correlation().windowOpen = true;
  single.correlation().mode = CorrelationSeqPlot::kModeSpikeTiming;
  EXPECT_TRUE(single.doCommand(31028, 0, &result));
  EXPECT_EQ(256, result);
  result = -1;
  EXPECT_TRUE(single.doCommand(31062, 0, &result));
  EXPECT_EQ(0, result);
}

// A row's detector has a table for every set (the titles alone where the set has no events, as
// its text export writes them), while its copied tables hold only the sets with events.
TEST(SeqPlotWithCorrelation, SpikeRowTablesOfSetsWithoutEvents) {
  SpikyImage img(3, 1, 300);
  SparseImagePlot plot(&img);
  ASSERT_EQ(0, plot.runSpikeDetection(spikeRec()));
  const EventDetectSeqSpike& d = *plot.spikeDetectors[0][0];
  ASSERT_GT(d.sets[0].events.count(), 0);
  ASSERT_EQ(d.sets[1].events.count(), 0);
  const QString titles = d.eventTableText(1);
  EXPECT_EQ(titles.count(QLatin1Char('\n')), 1);
  EXPECT_TRUE(titles.startsWith(QStringLiteral("peak time [")));
  EXPECT_TRUE(d.eventTableText(0).startsWith(titles));
  EXPECT_EQ(d.eventTableText(0).count(QLatin1Char('\n')), 1 + d.sets[0].events.count());
  // Headed by the row's name and its set, as each detector of one trace copies its tables.
  EXPECT_EQ(d.allEventTablesText(),
            d.dataName() + QStringLiteral(" event detect set[1] ") + d.eventTableText(0) + QStringLiteral("\n"));
  EXPECT_TRUE(d.dataName().endsWith(QStringLiteral("-1")));
}

TEST(SeqPlotWithCorrelation, BaselinePlotIsMadeAndDeletedByItsItemAndSubtractsTheBaseline) {
  SpikyImage img(2, 2, 30);
  SparseImagePlot plot(&img);
  SeqPlotMenuState s;
  auto hasItem = [&](bool* checked) {
    const SeqPlotWithCorrelation& base = plot;
    for (const SeqPlotMenuItem& it : base.contextMenu(s))
      if (it.tag == SeqPlotWithCorrelation::kBaselineSubtractedItem) {
        *checked = it.checked;
        EXPECT_EQ("show baseline-subtracted plot", it.title.toStdString());
        return true;
      }
    return false;
  };
  bool checked = false;
  EXPECT_FALSE(hasItem(&checked)) << "no detections: no item";
  plot.runSpikeDetection(spikeRec());
  ASSERT_TRUE(hasItem(&checked));
  EXPECT_FALSE(checked);

  std::vector<std::pair<SeqPlotWithCorrelation::BaselineSubtractedPlot*, bool>> told;
  SeqPlotWithCorrelation::baselinePlotHook() = [&](SeqPlotWithCorrelation*, SeqPlotWithCorrelation::BaselineSubtractedPlot* b,
                                                   bool made) { told.push_back({b, made}); };
  ASSERT_TRUE(plot.command(SeqPlotWithCorrelation::kBaselineSubtractedItem));
  SeqPlotWithCorrelation::BaselineSubtractedPlot* b = plot.baselinePlot();
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(9999, b->kind);
  EXPECT_EQ("baseSubtract", b->title().toStdString());
  ASSERT_TRUE(hasItem(&checked));
  EXPECT_TRUE(checked) << "ticked while the plot exists";

  // Known baselines: row 0 of list 0 a shared baseline of 0.5 i, row 1 a fixed 7.
  EventDetect& d0 = *plot.spikeDetectors[0][0];
  d0.baseline.baselineMethod = 0;
  d0.sets[0].ownBaseline = heapT<float>();
  d0.baseline.sharedBaseline.resize(30);
  for (int64_t i = 0; i < 30; ++i) *d0.baseline.sharedBaseline.elementAt(i) = 0.5f * float(i);
  EventDetect& d1 = *plot.spikeDetectors[0][1];
  d1.sets[0].ownBaseline = heapT<float>();
  d1.baseline.baselineMethod = 3;
  d1.baseline.fixedBaselineVal = 7.0;
  for (int64_t i = 0; i < 30; ++i) {
    EXPECT_FLOAT_EQ(plot.value(0, i, 0) - 0.5f * float(i), b->value(0, i, 0)) << i;
    EXPECT_FLOAT_EQ(plot.value(1, i, 0) - 7.0f, b->value(1, i, 0)) << i;
  }
  EXPECT_EQ(2, b->unitCount());
  EXPECT_TRUE(b->isUnitShown(1, 0));
  EXPECT_FALSE(b->isUnitShown(1, 1)) << "one data set";
  // A row detected before rows were added has no detector: its values as they are.
  plot.spikeDetectors[0].pop_back();
  EXPECT_FLOAT_EQ(plot.value(1, 3, 0), b->value(1, 3, 0));

  ASSERT_TRUE(plot.command(SeqPlotWithCorrelation::kBaselineSubtractedItem));
  EXPECT_EQ(nullptr, plot.baselinePlot());
  ASSERT_EQ(2u, told.size());
  EXPECT_TRUE(told[0].second);
  EXPECT_FALSE(told[1].second);
  EXPECT_EQ(told[0].first, told[1].first);
  EXPECT_FALSE(plot.command(104)) << "another item";

  // Its close box asks the parent; clearing the detections deletes it too.
  plot.command(SeqPlotWithCorrelation::kBaselineSubtractedItem);
  plot.baselinePlot()->requestClose();
  EXPECT_EQ(nullptr, plot.baselinePlot());
  plot.command(SeqPlotWithCorrelation::kBaselineSubtractedItem);
  plot.clearSpikeDetections();
  EXPECT_EQ(nullptr, plot.baselinePlot());
  SeqPlotWithCorrelation::baselinePlotHook() = nullptr;
}

TEST(SeqPlotWithCorrelation, StateBlockComesBackWhole) {
  SpikyImage img(3, 2, 300);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  EXPECT_FALSE(plot.hasPlotState());
  std::vector<uint8_t> none;
  plot.writePlotState(&none);
  EXPECT_TRUE(none.empty()) << "no detections, no complete correlation: no block";

  plot.prepareOpen();
  plot.runSpikeDetection(spikeRec());
  plot.correlation().windowOpen = true;
  plot.correlation().mode = CorrelationSeqPlot::kModeSpikeTiming;
  plot.correlation().stream.lineCount = 250;
  plot.correlation().stream.lineOffsetMs = 0.75;
  plot.correlation().stream.secondWindowOfsMs = 1.25;
  plot.correlation().stream.countWindow = 5;
  plot.correlation().stream.scanningOn = true;
  plot.filter[0].mode = 1;
  ASSERT_TRUE(plot.hasPlotState());
  std::vector<uint8_t> rec;
  plot.writePlotState(&rec);
  ASSERT_FALSE(rec.empty());

  // Through the element the image stores, into another plot of the same image.
  const std::vector<uint8_t> element = plot.plotStateElement();
  SparseImagePlot back(&img);
  bool handled = false;
  ASSERT_EQ(0, back.restorePlotStateElement(1010, element.data() + 8, int64_t(element.size()) - 8, &handled));
  ASSERT_TRUE(handled);
  EXPECT_EQ(1, back.filter[0].mode);
  EXPECT_TRUE(back.savedSpikeTimingOn);
  EXPECT_TRUE(back.needsBaselineRebuild);
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(plot.spikeDetectors[c].size(), back.spikeDetectors[c].size());
    for (size_t r = 0; r < back.spikeDetectors[c].size(); ++r) {
      const EventDetectSeqSpike& a = *plot.spikeDetectors[c][r];
      const EventDetectSeqSpike& b = *back.spikeDetectors[c][r];
      EXPECT_EQ(int32_t(r), b.unit);
      EXPECT_EQ(c, b.dataSet);
      EXPECT_EQ(&back, b.plot);
      for (int s = 0; s < 4; ++s) {
        ASSERT_EQ(a.sets[s].events.count(), b.sets[s].events.count());
        for (int64_t e = 0; e < a.sets[s].events.count(); ++e)
          EXPECT_EQ(0, std::memcmp(&a.sets[s].events.data()[e], &b.sets[s].events.data()[e], sizeof(EventDetectUnit)));
      }
    }
  }
  ASSERT_TRUE(back.correlation().isComplete());
  const auto& g0 = plot.correlation().curves.points[2]->units[1]->g;
  EXPECT_EQ(g0, back.correlation().curves.points[2]->units[1]->g);
  EXPECT_EQ(plot.correlation().curves.points[0]->units[0]->tau, back.correlation().curves.points[0]->units[0]->tau);
  EXPECT_EQ(250.0, back.correlation().stream.lineCount);
  EXPECT_EQ(0.75, back.correlation().stream.lineOffsetMs);
  EXPECT_EQ(1.25, back.correlation().stream.secondWindowOfsMs);
  EXPECT_EQ(5, back.correlation().stream.countWindow);
  EXPECT_TRUE(back.correlation().stream.scanningOn);

  // The detections' baselines are rebuilt at 31046; the events stay.
  const int64_t events = back.spikeDetectors[0][0]->sets[0].events.count();
  int64_t result = 0;
  back.doCommand(31046, 0, &result);
  EXPECT_FALSE(back.needsBaselineRebuild);
  EXPECT_EQ(events, back.spikeDetectors[0][0]->sets[0].events.count());
  EXPECT_TRUE(back.spikeDetectors[0][0]->resultsValid);
  EXPECT_EQ(plot.spikeDetectors[0][0]->baseline.sharedBaseline.count(),
            back.spikeDetectors[0][0]->baseline.sharedBaseline.count());

  // A state written again equals the first.
  std::vector<uint8_t> again;
  back.correlation().windowOpen = true;
  back.correlation().mode = CorrelationSeqPlot::kModeSpikeTiming;
  back.writePlotState(&again);
  EXPECT_EQ(rec.size(), again.size());
}

TEST(SeqPlotWithCorrelation, OlderBlockLayoutsAreRead) {
  SpikyImage img(2, 1, 200);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  plot.runSpikeDetection(spikeRec());
  // The correlation window's state as the plot writes it.
  qv::corr::BlockBuffer corr;
  plot.correlation().writeState(corr);
  const auto put32 = [](std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(&x) + 4);
  };
  const auto putF64 = [](std::vector<uint8_t>& v, double x) {
    v.insert(v.end(), reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(&x) + 8);
  };
  // Version 1.5: the correlation flag right after the version.
  std::vector<uint8_t> payload;
  putF64(payload, 1.5);
  put32(payload, 1);
  put32(payload, 2005);
  put32(payload, uint32_t(corr.bytes.size()));
  payload.insert(payload.end(), corr.bytes.begin(), corr.bytes.end());
  std::vector<uint8_t> block;
  put32(block, 2004);
  put32(block, uint32_t(payload.size()));
  block.insert(block.end(), payload.begin(), payload.end());
  SparseImagePlot older(&img);
  const uint8_t* pos = block.data();
  ASSERT_EQ(0, older.readPlotState(&pos, block.data() + block.size()));
  EXPECT_EQ(block.data() + block.size(), pos);
  EXPECT_TRUE(older.correlation().isComplete());
  EXPECT_FALSE(older.hasSpikeDetections());

  // The oldest form: the spike block alone at the top.
  std::vector<uint8_t> full;
  plot.writePlotState(&full);
  // Find the spike block inside the new one: tag 2004, length, version, flag, then 2001.
  ASSERT_GE(full.size(), 24u);
  uint32_t spikeLength = 0;
  std::memcpy(&spikeLength, full.data() + 24, 4);
  std::vector<uint8_t> spikeOnly(full.begin() + 20, full.begin() + 28 + spikeLength);
  SparseImagePlot oldest(&img);
  pos = spikeOnly.data();
  ASSERT_EQ(0, oldest.readPlotState(&pos, spikeOnly.data() + spikeOnly.size()));
  EXPECT_EQ(plot.spikeDetectors[0].size(), oldest.spikeDetectors[0].size());
  EXPECT_TRUE(oldest.needsBaselineRebuild);
}

TEST(SeqPlotWithCorrelation, ShortOrDamagedBlocksAreRefusedWithoutReadingPastThem) {
  SpikyImage img(2, 2, 120);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  plot.runSpikeDetection(spikeRec());
  std::vector<uint8_t> rec;
  plot.writePlotState(&rec);

  // Every shorter cut: refused (260) or, when the cut leaves no block, nothing read; the plot
  // reading it keeps the detections it had. Each cut goes to a plot of its own, given the
  // detections by a read of the whole block: running the detection anew for each of the block's
  // thousands of cuts took 25 s of processor time under the sanitizers.
  SpikyImage cutImage(2, 2, 120);
  for (size_t n = 0; n < rec.size(); ++n) {
    SparseImagePlot target(&cutImage);
    const uint8_t* whole = rec.data();
    ASSERT_EQ(0, target.readPlotState(&whole, rec.data() + rec.size()));
    const size_t before = target.spikeDetectors[0].size();
    ASSERT_EQ(plot.spikeDetectors[0].size(), before);
    ExactBytes cut(rec, n);
    const uint8_t* pos = cut.data.get();
    const statusT st = target.readPlotState(&pos, cut.data.get() + n);
    EXPECT_TRUE(st == 0 || st == 260) << n << ": " << st;
    if (n > 8) {
      EXPECT_EQ(260, st) << n;
    }
    EXPECT_LE(pos, cut.data.get() + n);
    EXPECT_EQ(before, target.spikeDetectors[0].size()) << n;
  }

  // Stored counts and lengths that run past the block.
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
  } damages[] = {
      {"block length", 4, 0x7fffffff},
      {"spike block length", 24, 0x7fffffff},
      {"detector count", 8 + 8 + 4 + 8 + 8 + 4 + 4, 0x40000000},
      {"first detector's length", 8 + 8 + 4 + 8 + 8 + 4 + 4 + 4, 0xfffffff0},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> broken = rec;
    std::memcpy(broken.data() + d.at, &d.value, 4);
    ExactBytes bytes(broken, broken.size());
    SparseImagePlot target(&img);
    const uint8_t* pos = bytes.data.get();
    EXPECT_EQ(260, target.readPlotState(&pos, bytes.data.get() + bytes.size)) << d.what;
    EXPECT_FALSE(target.hasSpikeDetections()) << d.what;
  }

  // The correlation block's own records cut short inside an intact frame: refused and emptied.
  SparseImagePlot corrOnly(&img);
  corrOnly.prepareOpen();
  std::vector<uint8_t> c;
  corrOnly.writePlotState(&c);
  // Shorten the correlation block and both frame lengths by 40 bytes from inside the curves.
  const auto shrink = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, c.data() + at, 4);
    v -= 40;
    std::memcpy(c.data() + at, &v, 4);
  };
  shrink(4);
  shrink(8 + 8 + 4 + 4 + 4);
  c.erase(c.begin() + 60, c.begin() + 100);
  ExactBytes bytes(c, c.size());
  SparseImagePlot target(&img);
  const uint8_t* pos = bytes.data.get();
  EXPECT_EQ(260, target.readPlotState(&pos, bytes.data.get() + bytes.size));
  EXPECT_TRUE(target.correlation().curves.points.empty());

  // The records are kept in the machine's order: a block written in the other order is not
  // this plot's and stays unread.
  std::vector<uint8_t> swapped = rec;
  std::reverse(swapped.begin(), swapped.begin() + 4);
  SparseImagePlot other(&img);
  pos = swapped.data();
  EXPECT_EQ(0, other.readPlotState(&pos, swapped.data() + swapped.size()));
  EXPECT_EQ(swapped.data(), pos);
  EXPECT_FALSE(other.hasSpikeDetections());
}

TEST(SeqPlotWithCorrelation, CoefficientPlotStateKeepsItsKernelsAfterTheCorrelationPart) {
  KernelSparseImage img(2, 1, 40);
  SparseImagePlot src(&img);
  SparseImageCorrelationPlot* coef = src.addCorrelationPlot();
  const QString text = QStringLiteral("0 0\n1 1\n2 0\n");
  ASSERT_EQ(0, coef->useKernelFile(QString(), &text));
  coef->runSpikeDetection(spikeRec());
  const std::vector<uint8_t> rec = coef->stateRecord();
  // The child element of the source carries it all; the source makes a coefficient plot of it.
  const std::vector<uint8_t> element = src.childStateElement(*coef, SparseImageCorrelationPlot::kKind);
  ASSERT_FALSE(element.empty());
  SparseImagePlot back(&img);
  bool handled = false;
  ASSERT_EQ(0, back.restorePlotStateElement(1010, element.data() + 8, int64_t(element.size()) - 8, &handled));
  ASSERT_EQ(1u, back.childPlots.size());
  auto* read = dynamic_cast<SparseImageCorrelationPlot*>(back.childPlots[0].get());
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(coef->sharedKernel.units.size(), read->sharedKernel.units.size());
  EXPECT_EQ(coef->spikeDetectors[0].size(), read->spikeDetectors[0].size());
  EXPECT_EQ(rec, read->stateRecord());
}

TEST(SeqPlotWithCorrelation, BrowserRowsReachTheSubclass) {
  SpikyImage img(2, 2, 100);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot src(&img);
  // The plot itself adds only the linear prediction to the rows.
  src.prepareOpen();
  src.correlation().selectedRows = {0};
  EXPECT_EQ("(0,0) ch1", src.correlation().browserLabel(src.correlation().browserRows()[0]).toStdString());
  ASSERT_EQ(1u, src.correlation().browserMenuItems().size());
  EXPECT_EQ(CorrelationSeqPlot::kPredictionItem, src.correlation().browserMenuItems()[0].tag);
  EXPECT_FALSE(src.correlation().browserMenuCommand(1500));

  SparseImageCorrelationPlot* coef = src.addCorrelationPlot();
  const QString text = QStringLiteral("-1 0\n0 1\n2 0\n");
  ASSERT_EQ(0, coef->useKernelFile(QString(), &text));
  coef->prepareOpen();
  CorrelationSeqPlot& c = coef->correlation();
  const auto rows = c.browserRows();
  ASSERT_EQ(6u, rows.size());
  EXPECT_EQ("(1,0) ch2 clipboard (-1.0 \u2013 2.0 ms)", c.browserLabel(rows[4]).toStdString());
  EXPECT_EQ("(1,0) ch1xch2", c.browserLabel(rows[5]).toStdString()) << "the cross curve has no kernel";

  bool pasteboard = false;
  SparseImageCorrelationPlot::pasteboardHasString() = [&] { return pasteboard; };
  std::vector<std::tuple<int64_t, int, int32_t>> calls;
  SparseImageCorrelationPlot::rowCommandHandler() = [&](SparseImageCorrelationPlot* p, int64_t tag, int d, int32_t u) {
    EXPECT_EQ(coef, p);
    calls.emplace_back(tag, d, u);
    return true;
  };
  c.selectedRows = {4};
  std::vector<SeqPlotMenuItem> items = c.browserMenuItems();
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ(CorrelationSeqPlot::kPredictionItem, items[2].tag);
  EXPECT_EQ(1500, items[0].tag);
  EXPECT_FALSE(items[0].enabled) << "nothing on the pasteboard";
  EXPECT_EQ(1501, items[1].tag);
  pasteboard = true;
  EXPECT_TRUE(c.browserMenuItems()[0].enabled);
  EXPECT_TRUE(c.browserMenuCommand(1500));
  EXPECT_TRUE(c.browserMenuCommand(1501));
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(std::make_tuple(int64_t(1500), 1, int32_t(1)), calls[0]) << "data set 1 of unit 1";
  EXPECT_FALSE(c.browserMenuCommand(1502));
  c.selectedRows = {5};
  EXPECT_FALSE(c.browserMenuCommand(1500)) << "the cross curve";
  c.selectedRows = {1, 4};
  items = c.browserMenuItems();
  ASSERT_EQ(1u, items.size()) << "two rows chosen: only the prediction, disabled";
  EXPECT_FALSE(items[0].enabled);
  EXPECT_FALSE(c.browserMenuCommand(1500));
  EXPECT_EQ(2u, calls.size());
  SparseImageCorrelationPlot::pasteboardHasString() = nullptr;
  SparseImageCorrelationPlot::rowCommandHandler() = nullptr;
}

TEST(SeqPlotWithCorrelation, LayoutExportPutsTheMatchingCurvesUnderTheSparsePlot) {
  SparseImagePlot::installIgorCorrelationExport();
  SeqIgorStandIn stand;
  KernelSparseImage img(1, 1, 64);
  for (int64_t i = 0; i < 64; ++i) img.set(i, 0, 0, (i % 2) ? 12.0f : 8.0f);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  IgorExportSettings s;
  s.makeLayout = true;
  // Not computed: nothing is sent.
  EXPECT_EQ(0, seqIgorSendCorrelationGraph(img, s, "A0_sparse", "f1"));
  EXPECT_TRUE(stand.scripts().isEmpty());

  plot.prepareOpen();
  // Only the first lags of the curve, for a short golden text.
  auto& u = *plot.correlation().curves.points[0]->units[0];
  u.tau.resize(2);
  u.g.resize(2);
  u.color = RGBColor{1, 2, 3};
  ASSERT_EQ(0, seqIgorSendCorrelationGraph(img, s, "A0_sparse", "f1"));
  const IgorLayoutPlace place = igorLayoutPlace(s, seqIgorCorrelationGraph(s, "A0_sparse", "f1").rect);
  const QStringList expected = {
      "Display A0_sparse_autocorr_0 vs A0_sparse_autocorr_tau as \"A0_sparse_autocorrf1\";"
      "DoWindow/C A0_sparse_autocorrf1;ModifyGraph rgb(A0_sparse_autocorr_0)=(1,2,3)",
      "ModifyGraph log(bottom)=1;Label bottom \"lag (ms)\";Label left \"G(tau)\"",
      igorAppendToLayoutCommand("A0_sparse_autocorrf1", place),
  };
  EXPECT_EQ(expected.join("\n").toStdString(), stand.scripts().join("\n").toStdString());

  // The curves of another layout are not sent.
  stand.igor.commands.clear();
  img.frameCount = 63;
  EXPECT_EQ(0, seqIgorSendCorrelationGraph(img, s, "A0_sparse", "f1"));
  EXPECT_TRUE(stand.scripts().isEmpty());
  img.frameCount = 64;
  seqIgorCorrelationExport() = nullptr;
}

TEST(SeqPlotWithCorrelation, BleachFitCurveFollowsItsFormulaAcrossThePlot) {
  KernelSparseImage img(2, 1, 100);  // 1 ms frames
  SparseImagePlot plot(&img);
  plot.setTimeRangeStart(0.0);
  plot.setTimeRangeEnd(0.099);
  qv::scanfcs::ScanningFcsStream& s = plot.correlation().stream;
  s.bleachFits.assign(2, std::vector<qv::scanfcs::BleachFit>(1));
  qv::scanfcs::BleachFit& f = s.bleachFits[1][0];
  f = qv::scanfcs::BleachFit{true, 20.0, 50.0, -0.05, 10.0, -0.005, 0, 0};
  const auto fAt = [&](double i) { return 20.0 + 50.0 * std::exp(-0.05 * i) + 10.0 * std::exp(-0.005 * i); };
  const rectT<double> r(10.5, 20.0, 100.0, 50.0);  // x 10.5 .. 110.5, y 20 .. 70
  const std::vector<vec2<double>> path = plot.bleachFitPath(1, 0, r, 0.0, 100.0);
  // One vertex per whole x from the truncated left edge to the right edge.
  ASSERT_EQ(101u, path.size());
  EXPECT_DOUBLE_EQ(10.0, path.front().x);
  EXPECT_DOUBLE_EQ(110.0, path.back().x);
  EXPECT_DOUBLE_EQ(70.0 - fAt(0) * 50.0 / 100.0, path.front().y);
  // x = 60: i = trunc(50 x 100 points / 100.5 wide) = 49.
  EXPECT_DOUBLE_EQ(70.0 - fAt(49) * 50.0 / 100.0, path[50].y);
  // A range of equal ends puts the curve on the bottom edge.
  for (const vec2<double>& v : plot.bleachFitPath(1, 0, r, 5.0, 5.0)) EXPECT_DOUBLE_EQ(70.0, v.y);
  // A time range from frame 50 on starts the curve there.
  plot.setTimeRangeStart(0.0495);
  EXPECT_DOUBLE_EQ(70.0 - fAt(50) * 50.0 / 100.0, plot.bleachFitPath(1, 0, r, 0.0, 100.0).front().y);
  EXPECT_TRUE(plot.bleachFitPath(0, 0, r, 0.0, 100.0).empty()) << "no fit";
  EXPECT_TRUE(plot.bleachFitPath(1, 1, r, 0.0, 100.0).empty()) << "one channel";
  plot.correlation().selectedRows = {0};
  plot.correlation().curves.points.clear();
  EXPECT_TRUE(plot.bleachFitPath(1, 0, r, 0.0, 100.0).empty()) << "not shown";
}

// Random damage anywhere in a stored block (bytes changed, the block cut): every read stays
// inside the bytes it is given (the sanitizer build checks) and answers 0 or 260.
TEST(SeqPlotWithCorrelation, RandomlyDamagedBlocksNeverReadPastTheirEnd) {
  SpikyImage img(2, 2, 80);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  plot.runSpikeDetection(spikeRec());
  std::vector<uint8_t> rec;
  plot.writePlotState(&rec);
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> broken = rec;
    const int changes = 1 + int(next() % 4);
    for (int k = 0; k < changes; ++k) {
      const size_t at = size_t(next() % broken.size());
      // Half the changes hit a length or count word with a large value.
      if (next() % 2 && at + 4 <= broken.size()) {
        const uint32_t v = uint32_t(next());
        std::memcpy(broken.data() + (at & ~size_t(3)), &v, 4);
      } else {
        broken[at] = uint8_t(next());
      }
    }
    const size_t n = next() % 3 == 0 ? size_t(next() % broken.size()) : broken.size();
    ExactBytes bytes(broken, n);
    SparseImagePlot target(&img);
    const uint8_t* pos = bytes.data.get();
    const statusT st = target.readPlotState(&pos, bytes.data.get() + n);
    EXPECT_TRUE(st == 0 || st == 260) << round << ": " << st;
    EXPECT_LE(pos, bytes.data.get() + n);
    EXPECT_GE(pos, bytes.data.get());
  }
}

namespace {

// A pixel over the first event triangle of a detector that its hit test takes, searched around
// the triangle drawn over the curves' rectangle (the hit test spreads the visible frames evenly,
// the drawing places them by time: the two may lie a few pixels apart).
vec2<double> firstEventPixel(SeqPlotWithCorrelation& plot, EventDetect& d, const rectT<double>& curves,
                             int64_t* eventOut) {
  const auto [t0, t1] = plot.timeRange();
  const vec2<int64_t> points = seqPlotOverlayPoints(plot);
  d.dispMode |= 1;
  const EventOverlayShapes shapes = eventDetectOverlayShapes(d, curves, {t0, t1}, false, false, false, &points);
  if (shapes.triangles.empty()) return {-1000, -1000};
  const vec2<double> peak = shapes.triangles.front().peak;
  for (double dy = -6; dy <= 6; ++dy)
    for (double dx = -8; dx <= 8; ++dx) {
      int32_t set = -1, event = -1;
      const vec2<double> at(peak.x + dx, peak.y + dy);
      if (eventDetectHitTest(d, curves, {t0, t1}, at, &set, &event, &points) &&
          event == shapes.triangles.front().event) {
        *eventOut = event;
        return at;
      }
    }
  return {-1000, -1000};
}

// Replaces set `set`'s events by spikes peaking at the frames given, 40 above the baseline,
// each 2 frames on either side.
void oneSpikePerFrame(EventDetect& d, int set, std::initializer_list<int32_t> peaks) {
  d.sets[set].events.resize(0, false);
  for (int32_t p : peaks) {
    const int64_t n = d.sets[set].events.count();
    ASSERT_EQ(0, d.sets[set].events.resize(n + 1, false));
    EventDetectUnit u;
    u.isDetected = 1;
    u.startPos = p - 2;
    u.peakPos = p;
    u.endPos = p + 2;
    u.peakAmp = 40;
    *d.sets[set].events.elementAt(n) = u;
  }
  d.resultsValid = true;
}

}  // namespace

TEST(SeqPlotWithCorrelation, ClickSelectsASpikeAndShiftClickAddsOneToTheShownDetector) {
  // 300 frames over 2990 pixels: the rows' spikes lie 10 pixels apart, the channels' 30.
  SpikyImage img(2, 2, 300);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  ASSERT_EQ(0, plot.runSpikeDetection(spikeRec()));
  plot.setTimeRangeStart(0.0);
  plot.setTimeRangeEnd(0.299);   // frame k at 10 k pixels
  const rectT<double> curves(0, 0, 2990, 200);
  EventDetectSeqSpike& d11 = *plot.spikeDetectors[1][1];
  EventDetectSeqSpike& d00 = *plot.spikeDetectors[0][0];
  // Known spikes: row 1 of channel 1 at frames 124 and 224, row 0 of channel 0 at frame 60, row
  // 0 of channel 1 at frame 125 (10 pixels from row 1's, outside the hit tolerance).
  oneSpikePerFrame(d11, 1, {124, 224});
  oneSpikePerFrame(d00, 0, {60});
  oneSpikePerFrame(*plot.spikeDetectors[1][0], 1, {125});
  int64_t event = -1;
  const vec2<double> apex11 = firstEventPixel(plot, d11, curves, &event);
  ASSERT_GE(event, 0) << "row 1 of channel 1 found spikes";
  int64_t event00 = -1;
  const vec2<double> apex00 = firstEventPixel(plot, d00, curves, &event00);
  ASSERT_GE(event00, 0);

  EventDetectInfoDialog::setEventDetect(nullptr);
  EXPECT_FALSE(plot.mouseDown({1.0, 199.0}, curves, 0)) << "nothing there: the current-frame handling has it";
  EXPECT_EQ(nullptr, EventDetectInfoDialog::shownDetector());
  // A plain click on row 1's spike of channel 1 selects it and shows that detector.
  ASSERT_TRUE(plot.mouseDown(apex11, curves, 0));
  EXPECT_EQ(&d11, EventDetectInfoDialog::shownDetector());
  EXPECT_EQ(1, d11.selectedSet);
  EXPECT_EQ(0, event);
  EXPECT_EQ(event, d11.selectedEvent);

  // Shift-click between spikes on the shown detector: an event by hand at the frame under the
  // mouse (frame 45, before the first spike).
  const int64_t before = d11.sets[1].events.count();
  const int64_t other = plot.spikeDetectors[1][0]->sets[1].events.count();
  ASSERT_TRUE(plot.mouseDown({455.0, 100.0}, curves, SeqPlotWithCorrelation::kShiftFlag));
  ASSERT_EQ(before + 1, d11.sets[1].events.count());
  const EventDetectUnit& added = *d11.sets[1].events.elementAt(d11.selectedEvent);
  EXPECT_EQ(0, added.isDetected);
  EXPECT_EQ(45, eventDetectPeakPoint(added));
  EXPECT_EQ(&d11, EventDetectInfoDialog::shownDetector());
  EXPECT_EQ(other, plot.spikeDetectors[1][0]->sets[1].events.count()) << "row 0 keeps its events";

  // Shift-click on a spike of a detector the information does not show selects, adds nothing.
  const int64_t events00 = d00.sets[0].events.count();
  ASSERT_TRUE(plot.mouseDown(apex00, curves, SeqPlotWithCorrelation::kShiftFlag));
  EXPECT_EQ(&d00, EventDetectInfoDialog::shownDetector());
  EXPECT_EQ(event00, d00.selectedEvent);
  EXPECT_EQ(events00, d00.sets[0].events.count());
  EXPECT_EQ(before + 1, d11.sets[1].events.count());

  // A row the browser does not show takes no clicks: only pixel 0, channel 0 is chosen.
  plot.correlation().selectedRows = {0};
  EventDetectInfoDialog::setEventDetect(nullptr);
  EXPECT_FALSE(plot.mouseDown(apex11, curves, 0));
  EXPECT_EQ(nullptr, EventDetectInfoDialog::shownDetector());
  EXPECT_TRUE(plot.mouseDown(apex00, curves, 0));
}

TEST(SeqPlotWithCorrelation, SpikeTimingRecordMakesUnitsFromTheDetectedPeaks) {
  // Row k of channel c spikes at frames 20 + 3c + k, then every 50 frames; frames are 1 ms.
  SpikyImage img(3, 2, 300);
  std::strcpy(img.dataID, "6C1120304");
  SparseImagePlot plot(&img);
  ASSERT_EQ(0, plot.runSpikeDetection(spikeRec()));
  plot.correlation().windowOpen = true;
  plot.correlation().mode = CorrelationSeqPlot::kModeSpikeTiming;
  int64_t result = -1;
  EXPECT_TRUE(plot.doCommand(31028, 0, &result));
  EXPECT_EQ(0, result);
  const SeqSpikePairs& sp = plot.spikePairs;
  ASSERT_EQ(12u, sp.pairs.size()) << "3 rows and 3 pairs in each of 2 channels";
  // Spike times are in seconds: the frame interval is kept in milliseconds.
  const double dt = (img.frameTimeSec(1) - img.frameTimeSec(0)) * 0.001;
  for (const SeqSpikePairEntry& e : sp.pairs) {
    if (e.rowB >= 0) continue;
    const SpikeTimingUnit& u = *e.unit;
    const auto& events = plot.spikeDetectors[e.channel][size_t(e.rowA)]->sets[e.channel].events;
    ASSERT_EQ(events.count(), u.timesA.count()) << "channel " << e.channel << " row " << e.rowA;
    ASSERT_GT(u.timesA.count(), 0);
    for (int64_t k = 0; k < u.timesA.count(); ++k) {
      // Each time is a spike frame of its row and channel.
      const double frame = u.timesA.data()[k] / dt;
      EXPECT_NEAR(std::round(frame), frame, 1e-6);
      EXPECT_EQ(0, (int64_t(std::lround(frame)) - 20 - 3 * e.channel - e.rowA) % 50) << frame;
    }
  }
  EXPECT_STREQ("[2]1-3", sp.pairs[10].unit->label.text());
  EXPECT_EQ(1, sp.pairs[10].channel);
  // Spike times to Igor Pro: one double wave per row and channel, named after the image.
  SeqIgorStandIn stand;
  result = -1;
  EXPECT_TRUE(plot.doCommand(31062, 12345, &result));
  EXPECT_EQ(0, result);
  ASSERT_EQ(6u, stand.waves.size());
  EXPECT_EQ(QStringLiteral("6C1120304.spike"), sp.fileName);
  // A data ID begins with a digit, so the legal wave name gains a leading letter.
  const char* names[] = {"a6C1120304_1_1", "a6C1120304_1_2", "a6C1120304_1_3",
                         "a6C1120304_2_1", "a6C1120304_2_2", "a6C1120304_2_3"};
  for (size_t i = 0; i < 6; ++i) {
    const auto& w = stand.waves[i];
    EXPECT_EQ(QString::fromLatin1(names[i]), w.name);
    EXPECT_EQ(kIgorFloat64, w.header.numberType);
    EXPECT_EQ(plot.eventCount(int(i / 3), int64_t(i % 3)), w.header.pointCount);
  }
}

// Regression: the spike trains, their sample interval and the duration were in milliseconds
// (the image's frame times) where the spike-timing units take seconds, as the panel's bins and
// ranges and every other spike train are: a correlogram over +-20 ms found nothing, and the
// spike-time waves, labelled in seconds, held milliseconds. Frames here are 1 ms apart.
TEST(SeqPlotWithCorrelation, SpikeTimesIntervalAndDurationAreInSeconds) {
  SpikyImage img(2, 1, 300);
  std::strcpy(img.dataID, "6C1120304");
  SparseImagePlot plot(&img);
  // Over the fixed baseline 0, a threshold between the flat 10 and the spikes' 50 finds each
  // one-frame spike on its own.
  EventDetectRec rec = spikeRec();
  rec.sets[0].detectThresReal = 30.0f;
  rec.sets[0].leastNecessaryMsec = 1.0f;
  rec.sets[0].slopeDetectWidthMsec = 1.0f;
  ASSERT_EQ(0, plot.runSpikeDetection(rec));
  ASSERT_EQ(0, plot.analyzeSpikeTiming(false));
  const SeqSpikePairs& sp = plot.spikePairs;
  ASSERT_EQ(3u, sp.pairs.size()) << "2 rows and their pair";
  for (const SeqSpikePairEntry& e : sp.pairs) {
    EXPECT_NEAR(0.001, e.unit->sampleInterval, 1e-12);
    EXPECT_NEAR(0.299, e.unit->duration, 1e-9) << "the last frame's time";
  }
  // Row k spikes at frames 20 + k, 70 + k, ... 270 + k: at (20 + k) ms and every 50 ms after.
  for (int k = 0; k < 2; ++k) {
    const SpikeTimingUnit& u = *sp.pairs[size_t(k)].unit;
    ASSERT_EQ(6, u.timesA.count()) << "row " << k;
    for (int64_t i = 0; i < u.timesA.count(); ++i)
      EXPECT_NEAR(0.001 * double(20 + k + 50 * i), u.timesA.data()[i], 1e-9) << "row " << k << " spike " << i;
  }
  // Row 1 follows row 0 by 1 ms: the pair's correlogram over +-20 ms in 1 ms bins peaks one bin
  // after zero and holds the six near pairs.
  SpikeTimingUnit& pair = *sp.pairs[2].unit;
  ASSERT_EQ(1, sp.pairs[2].rowB);
  const double range[2] = {-0.02, 0.02};
  pair.calc(0, range, 0, 0.001, 0);
  const auto& counts = pair.correlogram.counts;
  ASSERT_GT(counts.count(), 0);
  double inRange = 0;
  for (int64_t b = 0; b < counts.count(); ++b) inRange += counts.data()[b];
  EXPECT_EQ(6.0, inRange);
  const int64_t peak = int64_t(std::max_element(counts.data(), counts.data() + counts.count()) - counts.data());
  EXPECT_EQ(pair.correlogram.zeroIndex + 1, peak);

  // The spike-time waves hold the same seconds.
  SeqIgorStandIn stand;
  int64_t result = -1;
  EXPECT_TRUE(plot.doCommand(31062, 12345, &result));
  EXPECT_EQ(0, result);
  ASSERT_EQ(2u, stand.waves.size());
  for (int k = 0; k < 2; ++k) {
    const QByteArray& file = stand.waves[size_t(k)].bytes;
    IgorWave header;
    heapT<unsigned char> data;
    ASSERT_EQ(0, igorReadBinaryWaveBytes(reinterpret_cast<const unsigned char*>(file.constData()), file.size(),
                                         &header, &data));
    ASSERT_EQ(6, header.pointCount);
    ASSERT_GE(data.count(), int64_t(6 * sizeof(double)));
    for (int i = 0; i < 6; ++i) {
      double t = 0;
      std::memcpy(&t, data.data() + i * sizeof(double), sizeof t);
      EXPECT_NEAR(0.001 * double(20 + k + 50 * i), t, 1e-9) << "wave " << k << " spike " << i;
    }
  }
}

namespace {

// The detection dialog's stand-in: answers `answer` and, when it applies (OK or the multi-trace
// button), leaves threshold `threshold` in set 0; it records what it was asked.
struct SpikeDialogStandIn {
  static inline statusT answer = 257;
  static inline float threshold = 1.0f;
  static inline int runs = 0;
  static inline bool multiTrace = false;
  static inline int32_t channels = 0;
  static statusT run(EventDetect& d, bool multi) {
    ++runs;
    multiTrace = multi;
    channels = d.dataSetCount();
    if (answer == 0 || answer == EventDetect::kMultiTraceApplied) d.sets[0].detectThresReal = threshold;
    return answer;
  }
  SpikeDialogStandIn() { EventDetect::setDialogRunner(run); }
  ~SpikeDialogStandIn() { EventDetect::setDialogRunner(nullptr); }
};

}  // namespace

TEST(SeqPlotWithCorrelation, DetectionDialogAnswersRunDetectionOrTheContinuousAnalysis) {
  SpikyImage img(2, 2, 300);
  SparseImagePlot plot(&img);
  SpikeDialogStandIn dialog;
  int told = 0;
  plot.spikePairsChanged = [&told] { ++told; };
  const EventDetectRec kept = SeqPlotWithCorrelation::spikeDetectionRec();

  // Cancel: nothing runs, nothing changes.
  SpikeDialogStandIn::answer = 257;
  EXPECT_EQ(257, plot.runSpikeDetectionDialog());
  EXPECT_TRUE(SpikeDialogStandIn::multiTrace) << "a set per channel of the plot";
  EXPECT_EQ(2, SpikeDialogStandIn::channels);
  EXPECT_FALSE(plot.hasSpikeDetections());
  EXPECT_EQ(0, told);

  // OK: the settings are kept, every row detected and its spike trains analysed.
  SpikeDialogStandIn::answer = 0;
  SpikeDialogStandIn::threshold = 30.0f;
  EXPECT_EQ(0, plot.runSpikeDetectionDialog());
  ASSERT_TRUE(plot.hasSpikeDetections());
  EXPECT_EQ(30.0f, SeqPlotWithCorrelation::spikeDetectionRec().sets[0].detectThresReal);
  EXPECT_EQ(1, told);
  ASSERT_EQ(6u, plot.spikePairs.pairs.size());
  const SpikeTimingUnit& row0 = *plot.spikePairs.pairs[0].unit;
  EXPECT_EQ(0, row0.continuous);
  // The analysis follows the run: row 0's train holds its detector's events.
  EXPECT_EQ(plot.spikeDetectors[0][0]->sets[0].events.count(), row0.timesA.count());

  // The multi-trace button: the detections go, the rows' traces are analysed, and the settings
  // kept for the next run stay those of the last OK.
  SpikeDialogStandIn::answer = EventDetect::kMultiTraceApplied;
  SpikeDialogStandIn::threshold = 12.0f;
  EXPECT_EQ(0, plot.runSpikeDetectionDialog());
  EXPECT_FALSE(plot.hasSpikeDetections());
  EXPECT_EQ(2, told);
  ASSERT_EQ(6u, plot.spikePairs.pairs.size());
  for (const SeqSpikePairEntry& e : plot.spikePairs.pairs) {
    EXPECT_EQ(1, e.unit->continuous);
    EXPECT_EQ(300, e.unit->traceA.count());
    EXPECT_EQ(e.rowB < 0 ? 0 : 300, e.unit->traceB.count());
  }
  EXPECT_EQ(30.0f, SeqPlotWithCorrelation::spikeDetectionRec().sets[0].detectThresReal);
  SeqPlotWithCorrelation::spikeDetectionRec() = kept;
}

// The spike trains, in seconds, took the frame interval in milliseconds: frames 1 ms apart put
// spikes a second apart, the browser's 5 ms bins a two-hundredth of a frame wide. A spike at frame
// 20 of frames 1 ms apart is at 0.02 s, and the Igor waves (x unit "sec") hold the same.
TEST(SeqPlotWithCorrelation, RegressionSpikeTimesAreSecondsNotTheFramesMilliseconds) {
  SpikyImage img(3, 1, 300);
  std::strcpy(img.dataID, "SEC");
  SparseImagePlot plot(&img);
  ASSERT_EQ(0, plot.runSpikeDetection(spikeRec()));
  ASSERT_EQ(0, plot.analyzeSpikeTiming());
  EXPECT_DOUBLE_EQ(plot.spikeFrameIntervalSec(), 0.001);
  ASSERT_FALSE(plot.spikePairs.pairs.empty());
  const SpikeTimingUnit& row0 = *plot.spikePairs.pairs.front().unit;
  ASSERT_GT(row0.timesA.count(), 0);
  for (int64_t k = 0; k < row0.timesA.count(); ++k) {
    // Row 0 spikes at frame 20, then every 50 frames: 0.020 s, 0.070 s, ...
    const double ms = row0.timesA.data()[k] * 1000;
    EXPECT_NEAR(std::round(ms), ms, 1e-6);
    EXPECT_EQ(0, (std::lround(ms) - 20) % 50) << ms;
    EXPECT_LT(ms, 300);
  }
  SeqIgorStandIn stand;
  ASSERT_EQ(0, plot.exportSpikeTimesToIgor());
  ASSERT_FALSE(stand.waves.empty());
}

// Frames 1 ms apart whose first frame is not at time 0 (a recording's time offset): the spike
// times sent to Igor Pro still take the frame interval, not the time of frame 1 (which holds
// the offset), so an event at frame k is k ms after frame 0 whatever the offset.
TEST(SeqPlotWithCorrelation, RegressionSpikeTimesOfFramesWithATimeOffsetTakeTheFrameInterval) {
  for (const double offsetMs : {0.0, 5000.0}) {
    SCOPED_TRACE(offsetMs);
    SpikyImage img(3, 1, 300);
    std::strcpy(img.dataID, "OFS");
    img.timeOffsetMs = offsetMs;
    ASSERT_DOUBLE_EQ(img.frameTimeSec(1), offsetMs + 1.0);
    SparseImagePlot plot(&img);
    ASSERT_EQ(0, plot.runSpikeDetection(spikeRec()));
    EXPECT_DOUBLE_EQ(plot.spikeFrameIntervalSec(), 0.001);
    SeqIgorStandIn stand;
    ASSERT_EQ(0, plot.exportSpikeTimesToIgor());
    ASSERT_EQ(3u, stand.waves.size());
    const LoadedWave& w = stand.waves.front();
    ASSERT_GT(w.header.pointCount, 0);
    heapT<unsigned char> data;
    IgorWave header;
    ASSERT_EQ(0, igorReadBinaryWaveBytes(reinterpret_cast<const unsigned char*>(w.bytes.constData()), w.bytes.size(),
                                         &header, &data));
    // Each of row 0's events at its peak frame, a millisecond a frame from frame 0.
    const listT<EventDetectUnit>& events = plot.spikeDetectors[0][0]->sets[0].events;
    ASSERT_GT(events.count(), 0);
    ASSERT_EQ(w.header.pointCount, events.count());
    std::vector<double> times(size_t(w.header.pointCount));
    std::memcpy(times.data(), data.data(), times.size() * sizeof(double));
    for (int64_t k = 0; k < events.count(); ++k) {
      const EventDetectUnit& e = events.data()[k];
      EXPECT_NEAR(times[size_t(k)], 0.001 * double(e.userPeakPos >= 0 ? e.userPeakPos : e.peakPos), 1e-9);
    }
  }
}

// Frames without times (no frame interval set, none recorded) have neither seconds nor
// milliseconds: the correlation counts frames (a lag of 1 is a frame) and its Igor graph says so.
TEST(SeqPlotWithCorrelation, RegressionFramesWithoutTimesAreCountedInTheCorrelation) {
  SpikyImage img(3, 1, 300);
  img.lapseIntervalSet = false;
  img.timeStamps.clear();
  ASSERT_FALSE(img.hasFrameTimes());
  std::strcpy(img.dataID, "UNTIMED");
  SparseImagePlot plot(&img);
  ASSERT_TRUE(plot.countsFrames());
  EXPECT_DOUBLE_EQ(1.0, plot.correlation().recordIntervalMs());
  EXPECT_DOUBLE_EQ(30.0, plot.correlation().maxLagMs());   // a tenth of the 300 frames
  const std::vector<QString> commands = correlationIgorGraphCommands({CorrelationIgorCurve{}}, "g", true);
  ASSERT_FALSE(commands.empty());
  EXPECT_TRUE(commands.back().contains("Label bottom \"lag (frame)\"")) << commands.back().toStdString();
}

// Spike timing refused frames without times: now it counts them. Row 0 spikes at index 20 and
// every 50 frames on (frames 21, 71, ... as the plot numbers them). With a frame interval of 1 ms
// the spikes are at 0.020 s, 0.070 s, ... in seconds as before; without one the units hold the
// frame numbers as thousandths, are marked as counting frames, head their report in frames,
// and the Igor waves of the spike times hold the frame numbers without a unit (seconds, "sec",
// with the interval).
TEST(SeqPlotWithCorrelation, RegressionSpikeTimingOfFramesWithoutTimesCountsFrames) {
  struct Case {
    const char* what;
    bool timed;
    double firstSpike, step;   // the first spike and the spacing, as held
    const char* reportUnit;
    const char* igorUnit;
    double igorScale;          // the Igor wave's value of a held time of 1
  };
  std::vector<int64_t> spikesSeen;   // row 0's spikes as steps of 50 frames from its first
  const Case cases[] = {
      {"interval set (1 ms)", true, 0.020, 0.050, "bin: 5.0msec", "sec", 1.0},
      {"interval 0 (frames without times)", false, 0.021, 0.050, "bin: 5.0frame", "", 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpikyImage img(3, 1, 300);
    std::strcpy(img.dataID, "FRAMES");
    img.timeStamps.clear();
    img.lapseIntervalSet = c.timed;
    img.lapseInterval = 1;
    ASSERT_EQ(c.timed, img.hasFrameTimes());
    SparseImagePlot plot(&img);
    ASSERT_EQ(0, plot.runSpikeDetection(spikeRec()));
    ASSERT_EQ(0, plot.analyzeSpikeTiming());
    ASSERT_EQ(6u, plot.spikePairs.pairs.size()) << "3 rows and 3 pairs";
    const SpikeTimingUnit& row0 = *plot.spikePairs.pairs.front().unit;
    ASSERT_EQ(-1, plot.spikePairs.pairs.front().rowB);
    EXPECT_EQ(c.timed ? 0 : 1, row0.countsFrames);
    EXPECT_STREQ(c.timed ? "ms" : "frame", spikeTimingTimeUnit(row0));
    // Each spike on row 0's grid, and the same spikes in both cases.
    ASSERT_GT(row0.timesA.count(), 0);
    std::vector<int64_t> steps;
    for (int64_t k = 0; k < row0.timesA.count(); ++k) {
      const double n = (row0.timesA.data()[k] - c.firstSpike) / c.step;
      EXPECT_NEAR(std::round(n), n, 1e-6) << row0.timesA.data()[k];
      steps.push_back(std::lround(n));
    }
    if (spikesSeen.empty())
      spikesSeen = steps;
    else
      EXPECT_EQ(spikesSeen, steps) << "the same spikes, counted in frames";
    // The recording holds every spike: 300 frames and one (the frames count from 1), or the
    // last frame's time.
    EXPECT_NEAR(c.timed ? 0.299 : 0.301, row0.duration, 1e-9);
    for (const auto* node = plot.spikePairs.sums.head; node; node = node->next)
      EXPECT_EQ(row0.countsFrames, node->item.countsFrames) << "the sums say the same";
    // The pair of rows 0 and 1 (spikes one frame apart), in 5-unit bins over +-100: its report
    // names the bins' unit.
    SpikeTimingUnit& pair = *plot.spikePairs.pairs[3].unit;
    ASSERT_EQ(1, plot.spikePairs.pairs[3].rowB);
    const double range[2] = {-0.1, 0.1};
    pair.calc(0, range, 1, 0.005, 0);
    EXPECT_TRUE(pair.text(3).contains(QString::fromLatin1(c.reportUnit))) << pair.text(3).toStdString();

    SeqIgorStandIn stand;
    ASSERT_EQ(0, plot.exportSpikeTimesToIgor());
    ASSERT_EQ(3u, stand.waves.size());
    const LoadedWave& w = stand.waves.front();
    EXPECT_STREQ(c.igorUnit, w.header.xUnits);
    ASSERT_EQ(row0.timesA.count(), w.header.pointCount);
    // The wave holds doubles.
    double first = 0;
    heapT<unsigned char> data;
    IgorWave header;
    ASSERT_EQ(0, igorReadBinaryWaveBytes(reinterpret_cast<const unsigned char*>(w.bytes.constData()), w.bytes.size(),
                                         &header, &data));
    std::memcpy(&first, data.data(), sizeof first);
    EXPECT_NEAR(row0.timesA.data()[0] * c.igorScale, first, 1e-9) << "seconds, or the frame number";
  }
}

// A browser choice in the spike-timing mode shows in the event information the detector of the
// chosen curve's row and channel: one chosen curve of channel 0 or 1 with a detector shows it;
// the cross curve, a choice of more than one row (a group counted) or rows without detectors
// show none; outside the spike-timing mode the event information is left as it is.
TEST(SeqPlotWithCorrelation, BrowserChoiceInSpikeTimingShowsTheCurvesDetector) {
  SpikyImage img(3, 2, 100);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  CorrelationSeqPlot& c = plot.correlation();
  // Browser rows: pixel p at 3p (ch1), 3p + 1 (ch2), 3p + 2 (cross).
  ASSERT_EQ(c.browserRows().size(), 9u);
  c.windowOpen = true;
  c.mode = CorrelationSeqPlot::kModeSpikeTiming;
  EventDetect elsewhere;
  EventDetectInfoDialog::setEventDetect(&elsewhere);
  c.selectedRows = {4};
  c.browserSelectionChanged(1);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr) << "no detections yet";
  ASSERT_EQ(0, plot.runSpikeDetection(spikeRec()));
  struct Case {
    std::vector<int32_t> rows;
    int64_t chosen;
    EventDetect* shown;
  };
  const Case cases[] = {{{4}, 1, plot.spikeDetectors[1][1].get()}, {{6}, 1, plot.spikeDetectors[0][2].get()},
                        {{5}, 1, nullptr}, {{0, 3}, 2, nullptr}, {{0}, 2, nullptr}, {{}, 0, nullptr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "rows " << k.rows.size() << " chosen " << k.chosen);
    EventDetectInfoDialog::setEventDetect(&elsewhere);
    c.selectedRows = k.rows;
    c.browserSelectionChanged(k.chosen);
    EXPECT_EQ(EventDetectInfoDialog::shownDetector(), k.shown);
  }
  c.mode = CorrelationSeqPlot::kModeCorrelate;
  EventDetectInfoDialog::setEventDetect(&elsewhere);
  c.selectedRows = {4};
  c.browserSelectionChanged(1);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), &elsewhere) << "correlating";
  EventDetectInfoDialog::setEventDetect(nullptr);
}

TEST(SeqPlotWithCorrelation, ChosenUnitsSelectTheirPixelsCurves) {
  SpikyImage img(3, 2, 100);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  // Browser rows: pixel p at 3p (ch1), 3p + 1 (ch2), 3p + 2 (cross).
  ASSERT_EQ(9u, plot.correlation().browserRows().size());
  ASSERT_EQ(0, plot.analyzeSpikeTiming(true));
  auto unit = [&](const char* label) -> const SpikeTimingUnit* {
    for (const SeqSpikePairEntry& e : plot.spikePairs.pairs)
      if (std::strcmp(e.unit->label.text(), label) == 0) return e.unit;
    return nullptr;
  };
  EXPECT_EQ((std::vector<int32_t>{4, 7}), plot.selectSpikePairUnits({unit("[2]2-3")}));
  EXPECT_EQ((std::vector<int32_t>{4, 7}), plot.correlation().selectedRows);
  // Only the chosen pixels' curves of that channel are drawn.
  EXPECT_TRUE(plot.isUnitShown(1, 1));
  EXPECT_TRUE(plot.isUnitShown(2, 1));
  EXPECT_FALSE(plot.isUnitShown(1, 0));
  EXPECT_FALSE(plot.isUnitShown(0, 1));
  EXPECT_EQ((std::vector<int32_t>{0}), plot.selectSpikePairUnits({unit("[1]1")}));
  // Choosing nothing shows every row again.
  EXPECT_TRUE(plot.selectSpikePairUnits({}).empty());
  EXPECT_TRUE(plot.isUnitShown(1, 0));
  EXPECT_TRUE(plot.isUnitShown(2, 1));
}

// The correlator reads every frame of the buffer at once: frames that a background load has not
// filled yet are waited for, so the curves are those of the whole recording.
TEST(SeqPlotWithCorrelation, TheCorrelationWaitsForFramesStillArriving) {
  SpikyImage whole(3, 2, 400);
  whole.stored.sparseParam |= 0x20;
  SparseImagePlot reference(&whole);
  ASSERT_EQ(CorrelationSeqPlot::kModeCorrelate, reference.prepareOpen());
  SpikyImage img(3, 2, 400);
  img.stored.sparseParam |= 0x20;
  WithheldFrames withheld(img);
  SparseImagePlot plot(&img);
  ASSERT_EQ(CorrelationSeqPlot::kModeCorrelate, plot.prepareOpen());
  const auto& want = reference.correlation().curves.points;
  const auto& got = plot.correlation().curves.points;
  ASSERT_EQ(want.size(), got.size());
  for (size_t p = 0; p < want.size(); ++p)
    for (size_t u = 0; u < want[p]->units.size(); ++u)
      EXPECT_EQ(want[p]->units[u]->g, got[p]->units[u]->g) << p << " " << u;
  EXPECT_GE(withheld.waits, 1);
}
