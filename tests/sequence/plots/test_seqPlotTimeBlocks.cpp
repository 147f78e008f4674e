// The times of a plot's points read a block at a time are the very doubles timeOfPoint gives
// them one by one, for every kind of plot that answers blocks itself and for each way an image
// places its frames: counted frames, a frame interval (shifted or not), recorded stamps (past
// the last stamp too, in tenths of a millisecond, kept by the image elsewhere), a line scan's
// lines, and frame numbers beyond those a double holds exactly.

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "sequence/plots/SeqChildPlot.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/SeqParticlePlot.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotWithCorrelation.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"
#include "tests/sequence/plots/sparseImageFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace timeBlocks {

constexpr int64_t kFrames = 40;
constexpr int64_t kBeyondExact = int64_t(1) << 53;  // the first frame number past a double's exact ones

// A sequence whose frame stamps the image keeps apart from its own list, as a movie does.
struct StampsElsewhere : sparsefix::SparseImage {
  std::vector<uint32_t> ownStamps;
  StampsElsewhere() : SparseImage(BioImage::kPixelU16, 2, 1, int(kFrames)) {}
  uint32_t* frameTimeStamp(int64_t n) override {
    if (ownStamps.empty()) return SparseImage::frameTimeStamp(n);
    return n >= 0 && n < int64_t(ownStamps.size()) ? &ownStamps[size_t(n)] : nullptr;
  }
  bool lacksTimeStamps() override { return ownStamps.empty() && SparseImage::lacksTimeStamps(); }
};

// The plots' image tells its windows nothing during the test.
struct QuietImages {
  QuietImages() { SeqImage::hooks().sendToChildWindows = [](SeqImage*, int64_t, int64_t, int64_t, int64_t, bool) {}; }
  ~QuietImages() { SeqImage::hooks() = SeqImage::Hooks(); }
};

// One way of placing frames, applied to an image.
struct Placing {
  const char* what;
  std::function<void(StampsElsewhere&)> apply;
};

const std::vector<Placing>& placings() {
  static const std::vector<Placing> all = {
      {"no frame times: frames counted", [](StampsElsewhere&) {}},
      {"a frame interval", [](StampsElsewhere& im) {
         im.lapseIntervalSet = true;
         im.lapseInterval = 250;
         im.timeUnitMs = 1;
       }},
      {"a frame interval in an awkward unit, shifted", [](StampsElsewhere& im) {
         im.lapseIntervalSet = true;
         im.lapseInterval = 7;
         im.timeUnitMs = 0.1;
         im.timeOffsetMs = -3.3;
       }},
      {"stamps with fewer stamps than frames, shifted", [](StampsElsewhere& im) {
         im.timeUnitMs = 0.37;
         im.timeOffsetMs = 12.1;
         for (uint32_t k = 0; k < 25; ++k) im.timeStamps.push_back(k * k * 3 + 1);
       }},
      {"stamps in tenths of a millisecond (camera 18), shifted", [](StampsElsewhere& im) {
         im.stored.cameraType = 18;
         im.timeOffsetMs = 0.7;
         for (uint32_t k = 0; k < kFrames; ++k) im.timeStamps.push_back(16777217u + 3 * k);
       }},
      {"stamps the image keeps elsewhere", [](StampsElsewhere& im) {
         im.timeUnitMs = 0.1;
         for (uint32_t k = 0; k < 30; ++k) im.ownStamps.push_back(1000 + 33 * k);
       }},
      {"a frame interval that replaces the stamps", [](StampsElsewhere& im) {
         im.lapseIntervalSet = true;
         im.lapseInterval = 3;
         im.timeUnitMs = 1.0 / 3;
         im.timeStamps = {5, 6, 7};
       }},
      {"a line scan", [](StampsElsewhere& im) {
         im.ratio.f0mode = 2;
         im.timeUnitMs = 0.3;
         im.stored.durationUnit = 7;
         im.stored.linescanLineN = 3;
       }},
      {"a line scan without a line time", [](StampsElsewhere& im) {
         im.ratio.f0mode = 2;
         im.stored.durationUnit = 0;
       }},
  };
  return all;
}

// The blocks read: whole courses, single points, blocks reaching outside the points, empty and
// backwards blocks (nothing written), and frame numbers around 2^53 and far below 0.
struct Span {
  int64_t first, last;
};
const std::vector<Span>& spans() {
  static const std::vector<Span> all = {
      {0, kFrames - 1}, {0, 0}, {7, 7}, {3, 17}, {-3, 2}, {kFrames - 4, kFrames + 5}, {5, 4}, {9, 2},
      {kBeyondExact - 5, kBeyondExact + 6}, {kBeyondExact - 1, kBeyondExact - 1}, {-kBeyondExact - 3, -kBeyondExact + 3},
  };
  return all;
}

// Block against point: bit for bit (a NaN, a negative zero or a last-place difference shows).
void expectBlocksAsPoints(const SeqPlotBase& plot, const std::string& what) {
  for (const Span s : spans()) {
    const int64_t n = s.last >= s.first ? s.last - s.first + 1 : 0;
    // One guard slot after the block: a block writes only its own points.
    std::vector<double> block(size_t(n) + 1, -12345.0);
    plot.timeBlock(s.first, s.last, block.data());
    for (int64_t j = 0; j < n; ++j)
      ASSERT_EQ(std::bit_cast<uint64_t>(block[size_t(j)]), std::bit_cast<uint64_t>(plot.timeOfPoint(s.first + j)))
          << what << ": point " << s.first + j << " of " << s.first << " .. " << s.last << ", block "
          << block[size_t(j)] << ", point by point " << plot.timeOfPoint(s.first + j);
    EXPECT_EQ(block[size_t(n)], -12345.0) << what << ": written past " << s.first << " .. " << s.last;
  }
}

}  // namespace timeBlocks

using namespace timeBlocks;

TEST(SeqPlotTimeBlocks, everyImagePlotReadsTheTimesOfABlockAsPointByPoint) {
  QuietImages quiet;
  for (const Placing& placing : placings()) {
    SCOPED_TRACE(placing.what);
    StampsElsewhere img;
    img.roiList.add(Roi(rectT<double>(0, 0, 1, 1)));
    placing.apply(img);
    // The derived plots answer their source's times: a source of another image shows whose.
    StampsElsewhere other;
    other.lapseIntervalSet = true;
    other.lapseInterval = 11;

    SeqPlot raw1(&img, 0), ratio(&img, 4);
    SeqChildPlot child(&raw1, SeqChildPlot::kDerivative);
    SparseImagePlot sparse(&img);
    SparseImageCorrelationPlot correlation(&sparse);
    SeqPlotWithCorrelation::BaselineSubtractedPlot baseline(&other, &sparse);
    SeqParticlePlotSet particles(&img);
    SeqParticlePlot particle(&particles, 0, SeqParticlePlotSet::name(0, 0));
    const std::pair<const SeqPlotBase*, const char*> plots[] = {
        {&raw1, "raw1"},       {&ratio, "ratio"},           {&child, "derivative"}, {&sparse, "sparse"},
        {&correlation, "correlation"}, {&baseline, "baseline-subtracted"}, {&particle, "particle"}};
    for (const auto& [plot, name] : plots) expectBlocksAsPoints(*plot, name);
    // The baseline-subtracted plot reads its parent's times, not its own image's.
    EXPECT_EQ(baseline.timeOfPoint(3), sparse.timeOfPoint(3));
    EXPECT_NE(baseline.timeOfPoint(3), SeqPlot(&other, 0).timeOfPoint(3));
  }
}

TEST(SeqPlotTimeBlocks, plotsWithoutAnImageReadTheirOwnTimesAsPointByPoint) {
  // The file plot's entries (outside them: 0), with times no sum of tenths makes exactly.
  SeqFilePlot file;
  const float v[] = {1};
  for (double ms : {0.0, 0.1, 1000.0 / 3, -2.5, 1e9 + 0.3, 7.0}) file.appendPoint(ms, v, nullptr, 1);
  expectBlocksAsPoints(file, "file plot");
  SeqFilePlot empty;
  expectBlocksAsPoints(empty, "empty file plot");
  // A particle plot whose set has no image counts points.
  SeqParticlePlotSet ownerless(nullptr);
  SeqParticlePlot particle(&ownerless, 0, QStringLiteral("x"));
  expectBlocksAsPoints(particle, "particle plot without an image");
}
