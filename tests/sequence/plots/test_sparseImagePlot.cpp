// The sparse-image plot: units and data sets from the image's points and channels, values read
// from the frame data in every pixel type, the too-many-points case, the value extent and the
// image's lifetime notice reaching the plot.
#include <gtest/gtest.h>

#include "sequence/plots/SparseImagePlot.h"
#include "tests/sequence/plots/sparseImageFixture.h"
#include "tests/sequence/plots/lifetimeSparseImage.h"
#include "tests/analysis/flimTestData.h"
#include "core/pref.h"
#include "tests/support/withheldFrames.h"

#include <cstdint>
#include <vector>


TEST(SparseImagePlot, OrdinarySequenceHasNoUnitsAndNothingToPlot) {
  SparseImage img(2, 4, 1, 3, false);
  SparseImagePlot plot(&img);
  EXPECT_EQ(plot.unitCount(), 0);
  EXPECT_FALSE(plot.hasValues());
  EXPECT_FALSE(plot.canPlot());
  EXPECT_EQ(plot.kind, 1010);
  EXPECT_EQ(plot.name(), "sparse");
}

// Every pixel type the plot reads, on a two-channel image: value(k, i, d) is element k of
// channel d of frame i, the block read agrees with it, and the second channel is its own block.
TEST(SparseImagePlot, ValuesOfEveryPixelTypeComeFromTheFrameAndChannelBlock) {
  const int types[] = {1, 2, 3, 4, 5, 6, 7};
  for (int type : types) {
    SCOPED_TRACE(type);
    SparseImage img(type, 5, 2, 4);
    SparseImagePlot plot(&img);
    ASSERT_TRUE(plot.canPlot());
    EXPECT_EQ(plot.unitCount(), 5);
    EXPECT_EQ(plot.dataSetCount(), 2);
    EXPECT_TRUE(plot.hasSecondDataSet());
    EXPECT_EQ(plot.pointCount(), 4);
    EXPECT_EQ(plot.activeUnit(), -1);
    EXPECT_FALSE(plot.hasBackgroundUnit());
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 5; ++k) {
        std::vector<float> block(4);
        plot.valueBlock(k, d, 0, 3, block.data());
        for (int i = 0; i < 4; ++i) {
          EXPECT_FLOAT_EQ(plot.value(k, i, d), float(SparseImage::expected(type, elementOf(i, d, k))));
          EXPECT_EQ(block[size_t(i)], plot.value(k, i, d));
        }
      }
    // Outside the data: 0.
    EXPECT_EQ(plot.value(5, 0, 0), 0.0f);
    EXPECT_EQ(plot.value(0, 4, 0), 0.0f);
    EXPECT_EQ(plot.value(0, 0, 2), 0.0f);
  }
}

TEST(SparseImagePlot, UnknownPixelTypeReadsZero) {
  SparseImage img(2, 3, 1, 2);
  img.pixelType = 9;
  SparseImagePlot plot(&img);
  EXPECT_EQ(plot.value(1, 1, 0), 0.0f);
}

// A buffer shorter than the frame count claims (a truncated file): the missing frames read 0
// and nothing is read past the buffer.
TEST(SparseImagePlot, FramesBeyondAShortBufferReadZero) {
  SparseImage img(6, 3, 1, 4);
  img.frameCount = 50;
  SparseImagePlot plot(&img);
  std::vector<float> row(50, -1.0f);
  plot.valueBlock(2, 0, 0, 49, row.data());
  EXPECT_FLOAT_EQ(row[3], float(elementOf(3, 0, 2) + 0.25));
  for (size_t i = 4; i < row.size(); ++i) EXPECT_EQ(row[i], 0.0f);
}

TEST(SparseImagePlot, FortyOnePointsShowOnlyTheMessage) {
  SparseImage img(2, 41, 1, 2);
  SparseImagePlot plot(&img);
  EXPECT_TRUE(plot.hasTooManyPoints());
  EXPECT_EQ(plot.tooManyPointsText(), "sparse point num too much (41).");
  const auto at = SparseImagePlot::tooManyPointsOrigin(rectT<double>(30, 200, 400, -150));
  EXPECT_EQ(at.first, 40.0);
  EXPECT_EQ(at.second, 31.0);
  SparseImage forty(2, 40, 1, 2);
  EXPECT_FALSE(SparseImagePlot(&forty).hasTooManyPoints());
}

// A float image: the extent is the smallest and largest float of all frames and channels, it
// becomes the display record's data range, the y extent starts at 0, and it stays frozen until
// the ROI-values notice.
TEST(SparseImagePlot, FloatExtentSpansAllStoredDataAndYStartsAtZero) {
  SparseImage img(6, 3, 2, 5);
  SparseImagePlot plot(&img);
  const double lo = elementOf(0, 0, 0) + 0.25, hi = elementOf(4, 1, 2) + 0.25;
  const auto y = plot.yDataExtent();
  EXPECT_DOUBLE_EQ(plot.valueExtent.first, lo);
  EXPECT_DOUBLE_EQ(plot.valueExtent.second, hi);
  EXPECT_DOUBLE_EQ(y.first, 0.0);
  EXPECT_DOUBLE_EQ(y.second, hi);
  EXPECT_DOUBLE_EQ(img.curDispRecord->dataMin, lo);
  EXPECT_DOUBLE_EQ(img.curDispRecord->dataMax, hi);
  EXPECT_TRUE(plot.extentFrozen);
  // New data is not seen while frozen; the ROI-values notice thaws it.
  SparseImage::put(static_cast<uint8_t*>(img.rawDataPtr(2, 0, 0)), 6, 999.0);
  EXPECT_DOUBLE_EQ(plot.yDataExtent().second, hi);
  EXPECT_TRUE(plot.handleCommand(31053));
  EXPECT_DOUBLE_EQ(plot.yDataExtent().second, 999.25);
}

// The image side panel's lifetime notice (31061) reaches the image's sparse plot through the
// image's command handling: the filtered caches go and the extent is computed again. The
// display-mode notice does the same only for an image with lifetime data.
TEST(SparseImagePlot, LifetimeNoticeDropsTheFilteredCaches) {
  SparseImagePlot::installCommandHook();
  SparseImage img(2, 3, 1, 16);
  SparseImagePlot plot(&img);
  EXPECT_EQ(SparseImagePlot::of(&img), &plot);
  plot.filter[0].mode = 1;
  plot.filter[0].k = 3;
  struct Case {
    int64_t code;
    bool lifetimeData;
    bool dropped;
  };
  const Case cases[] = {{31061, false, true}, {31038, true, true}, {31038, false, false}, {31050, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    img.lifetimeSection.assign(c.lifetimeData ? 4 : 0, 0);
    plot.plotValue(0, 0, 0);
    plot.computeValueExtent();
    ASSERT_TRUE(plot.hasFilteredCache(0));
    if (c.code == 31061) {
      int64_t result = -1;
      EXPECT_EQ(img.doMenuCommand(c.code, 0, 0, &result), 0);
      EXPECT_EQ(result, 0);
    } else {
      EXPECT_EQ(plot.handleCommand(c.code), c.dropped);
    }
    EXPECT_EQ(plot.hasFilteredCache(0), !c.dropped);
    EXPECT_EQ(plot.extentFrozen, !c.dropped);
  }
}

TEST(SparseImagePlot, ADeletedPlotIsNoLongerTheImagesPlot) {
  SparseImage img(2, 3, 1, 2);
  { SparseImagePlot plot(&img); }
  EXPECT_EQ(SparseImagePlot::of(&img), nullptr);
  int64_t result = -1;
  EXPECT_EQ(img.doMenuCommand(31061, 0, 0, &result), 0);
}

// The sparse plot's menu and the coefficient plot's: Event detection disabled, the baseline
// item only with spike pairs (ticked while shown), and the last item by plot; the browser's row
// menu only for one chosen row.
TEST(SparseImagePlot, ContextMenusOfSparseAndCoefficientPlots) {
  const auto find = [](const std::vector<SeqPlotMenuItem>& items, int64_t tag) -> const SeqPlotMenuItem* {
    for (const auto& it : items)
      if (it.tag == tag) return &it;
    return nullptr;
  };
  SeqPlotMenuState s;
  for (bool coefficient : {false, true})
    for (bool pairs : {false, true}) {
      const auto items = SparseImagePlot::contextMenu(s, coefficient, pairs, true);
      ASSERT_NE(find(items, seqPlotTag::eventDetection), nullptr);
      EXPECT_FALSE(find(items, seqPlotTag::eventDetection)->enabled);
      const SeqPlotMenuItem* baseline = find(items, 155555);
      EXPECT_EQ(baseline != nullptr, pairs);
      if (baseline) {
        EXPECT_TRUE(baseline->checked);
      }
      EXPECT_EQ(items.back().tag, coefficient ? 105 : 104);
      EXPECT_EQ(items.back().title, coefficient ? "adjust shared kernel..."
                                                : "create a correlation coefficient plot with a kernel");
    }
  EXPECT_TRUE(SparseImagePlot::correlationRowMenu(2, true).empty());
  EXPECT_TRUE(SparseImagePlot::correlationRowMenu(0, true).empty());
  const auto rows = SparseImagePlot::correlationRowMenu(1, false);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].tag, 1500);
  EXPECT_FALSE(rows[0].enabled);
  EXPECT_EQ(rows[1].tag, 1501);
  EXPECT_EQ(rows[1].title, "adjust kernel of this sweep...");
}

namespace {

struct SparseLifetimeTest : ::testing::Test {
  int32_t savedMethod = flimFitMethod(), savedBlock = flimFrameBlockLength();
  void SetUp() override {
    for (const char* key : {"FlimOptionOffsetFromPeakNs", "FlimOptionFitRangeFromPeakNs"})
      Pref(QString::fromLatin1(key)).setValue(QVariant());
    flimFitMethod() = 1;
    flimFrameBlockLength() = 2;
  }
  void TearDown() override {
    flimFitMethod() = savedMethod;
    flimFrameBlockLength() = savedBlock;
  }
};

}  // namespace

// Display mode 3 of an image with photons: every point's value is the lifetime fitted over the
// block of frames holding the frame, per channel; the extent spans them; other modes show the
// stored counts.
TEST_F(SparseLifetimeTest, ValuesAreTheLifetimesOfEachBlock) {
  LifetimeSparseImage img;
  SparseImagePlot plot(&img);
  img.dispMode = 0;
  EXPECT_FALSE(plot.lifetimeMode());
  EXPECT_EQ(plot.value(1, 3, 1), float(static_cast<uint16_t*>(img.rawDataPtr(3, 1, 0))[1]));
  img.dispMode = 3;
  ASSERT_TRUE(plot.lifetimeMode());
  for (int64_t i = 0; i < 4; ++i)
    for (int c = 0; c < 2; ++c)
      for (int32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << i << " channel " << c << " point " << k);
        EXPECT_NEAR(plot.value(k, i, c), sparseTau(k, c, i / 2), 0.01 * sparseTau(k, c, i / 2));
      }
  std::vector<float> row(4);
  plot.valueBlock(1, 1, 0, 3, row.data());
  EXPECT_EQ(row[0], row[1]);
  EXPECT_NE(row[1], row[2]);
  plot.computeValueExtent();
  EXPECT_NEAR(plot.valueExtent.first, sparseTau(0, 0, 0), 0.01);
  EXPECT_NEAR(plot.valueExtent.second, sparseTau(1, 1, 1), 0.03);
}

// The lifetimes are kept until the lifetime settings change (31061): a block of four frames
// then pools both decays into one value for every frame.
TEST_F(SparseLifetimeTest, SettingsNoticeRecomputesTheLifetimes) {
  LifetimeSparseImage img;
  img.dispMode = 3;
  SparseImagePlot plot(&img);
  const float first = plot.value(0, 0, 0);
  flimFrameBlockLength() = 4;
  EXPECT_TRUE(plot.handleCommand(31061));
  const float pooled = plot.value(0, 0, 0);
  EXPECT_GT(pooled, first);
  EXPECT_LT(pooled, float(sparseTau(0, 0, 1)));
  EXPECT_EQ(plot.value(0, 3, 0), pooled);
}

// Regression: the kept lifetimes stayed after the frame-block length or the fit method changed
// without the notice (the panel sends it only while the image shows lifetimes, and only to its
// own image), so showing lifetimes again gave values fitted over the old blocks or by the old
// method. Each change must give what a plot that never saw the old settings gives.
TEST_F(SparseLifetimeTest, RegressionLifetimesFollowSettingsChangedWithoutTheNotice) {
  struct Case {
    const char* name;
    int32_t block, method;
  };
  const Case cases[] = {{"block of four frames", 4, 1}, {"one-over-e method", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flimFrameBlockLength() = 2;
    flimFitMethod() = 1;
    LifetimeSparseImage img;
    img.dispMode = 3;
    SparseImagePlot plot(&img);
    const float before = plot.value(0, 0, 0);
    EXPECT_NEAR(before, sparseTau(0, 0, 0), 0.01 * sparseTau(0, 0, 0));
    img.dispMode = 0;  // counts shown while the settings change
    flimFrameBlockLength() = c.block;
    flimFitMethod() = c.method;
    img.dispMode = 3;
    const float after = plot.value(0, 0, 0);
    LifetimeSparseImage fresh;
    fresh.dispMode = 3;
    SparseImagePlot freshPlot(&fresh);
    EXPECT_EQ(after, freshPlot.value(0, 0, 0));
    EXPECT_NE(after, before);
    if (c.block == 4) {
      // Four frames pool both decays of the point: a lifetime between the two.
      EXPECT_GT(after, float(sparseTau(0, 0, 0)));
      EXPECT_LT(after, float(sparseTau(0, 0, 1)));
      EXPECT_EQ(plot.value(0, 3, 0), after);
    } else {
      EXPECT_NEAR(after, sparseTau(0, 0, 0), 0.05 * sparseTau(0, 0, 0));
    }
  }
}

namespace {

// The time channels of the photons packed in `bytes` from sample `from` on, `n` of them (sample s
// in the 16-bit little-endian word at byte 3s/2, low 12 bits when s is even, else high, holding
// 4095 minus the channel).
std::vector<int> unpackSparsePhotonChannels(const std::vector<uint8_t>& bytes, int64_t from, int64_t n) {
  std::vector<int> out;
  for (int64_t s = from; s < from + n; ++s) {
    const size_t at = size_t(3 * s / 2);
    const unsigned word = unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8;
    out.push_back(4095 - int(s % 2 == 0 ? word & 0xfff : word >> 4));
  }
  return out;
}

}  // namespace

// A file may hold the photons of later frames in a buffer of their own (each stored value's
// buffer given in the image's buffer table). A block of frames reaching over two buffers pools
// every frame's photons from the buffer that holds them: the lifetimes are those of the same
// photons held in one buffer. Read as one run from the first frame's buffer, the later frames'
// photon positions pointed into the wrong photons.
TEST_F(SparseLifetimeTest, ABlockOfFramesOverTwoPhotonBuffersPoolsEachFramesOwnPhotons) {
  flimFrameBlockLength() = 4;
  LifetimeSparseImage whole;
  whole.dispMode = 3;
  SparseImagePlot wholePlot(&whole);

  LifetimeSparseImage split;
  split.dispMode = 3;
  const std::vector<uint32_t> first = split.photonData->startTable();
  const std::vector<uint8_t> packed = split.photonData->photonBlocks().at(0);
  ASSERT_EQ(first.size(), 16u);
  const int64_t total = int64_t(first[15]) + static_cast<uint16_t*>(split.rawDataPtr(3, 1, 0))[1];
  // Frames 0 and 1 (stored values 0 .. 7) in buffer 1, frames 2 and 3 in buffer 2.
  const std::vector<int> early = unpackSparsePhotonChannels(packed, 0, first[8]);
  const std::vector<int> late = unpackSparsePhotonChannels(packed, first[8], total - first[8]);
  std::vector<uint16_t> bufferOf(16);
  std::vector<uint32_t> starts(16);
  for (size_t e = 0; e < 16; ++e) {
    bufferOf[e] = e < 8 ? 1 : 2;
    starts[e] = e < 8 ? first[e] : first[e] - first[8];
  }
  split.photonData->setPhotons({flimPackSamples(early), flimPackSamples(late)}, bufferOf, starts, 1);
  SparseImagePlot splitPlot(&split);

  for (int c = 0; c < 2; ++c)
    for (int32_t k = 0; k < 2; ++k) {
      SCOPED_TRACE(testing::Message() << "channel " << c << " point " << k);
      const float pooled = wholePlot.value(k, 0, c);
      // Both decays of the point pooled: a lifetime between the two blocks' own.
      EXPECT_GT(pooled, float(sparseTau(k, c, 0)));
      EXPECT_LT(pooled, float(sparseTau(k, c, 1)));
      for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(splitPlot.value(k, i, c), pooled) << "frame " << i;
    }
}

// The extent is taken over the whole buffer at once: frames that a background load has not
// filled yet are waited for instead of being read as zeros.
TEST(SparseImagePlot, TheExtentWaitsForFramesStillArriving) {
  SparseImage img(6, 3, 2, 5);
  WithheldFrames withheld(img);
  SparseImagePlot plot(&img);
  plot.computeValueExtent();
  EXPECT_DOUBLE_EQ(plot.valueExtent.first, elementOf(0, 0, 0) + 0.25);
  EXPECT_DOUBLE_EQ(plot.valueExtent.second, elementOf(4, 1, 2) + 0.25);
  EXPECT_GE(withheld.waits, 1);
}
