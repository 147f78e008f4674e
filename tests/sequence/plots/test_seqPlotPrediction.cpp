// The sparse-pixel plot's Igor side: the linear-prediction coefficients of a pixel's course by
// Burg's method (against a numpy implementation of the method written here and the analytic
// AR(2) case of a sampled cosine), their hand-over from the correlation browser's item, and the
// rows' spike detectors joining the plot's Igor graph, each file read back by numpy.

#include "sequence/plots/SeqPlotWithCorrelation.h"
#include "sequence/plots/SparseImagePlot.h"
#include "events/eventDetect.h"
#include "events/eventDetectRec.h"
#include "ephys/formats/adTimeUnits.h"
#include "tests/sequence/plots/sparseImageFixture.h"
#include "tests/support/itxNumpy.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Burg's method as textbooks give it: the error filter a (a[0] = 1) grows by one reflection
// coefficient per order, the prediction coefficients are -a[1..m].
constexpr const char* kBurgNumpy = R"PY(
import sys
import numpy as np
order = int(sys.argv[1])
x = np.array([float(v) for v in sys.stdin.read().split()])
f, b, a = x.copy(), x.copy(), np.array([1.0])
e = np.mean(x * x)
for k in range(1, order + 1):
    ff, bb = f[k:], b[k - 1:-1]
    mu = -2.0 * np.dot(ff, bb) / (np.dot(ff, ff) + np.dot(bb, bb))
    ext = np.concatenate([a, [0.0]])
    a = ext + mu * ext[::-1]
    f_new, b_new = ff + mu * bb, bb + mu * ff
    f[k:], b[k:] = f_new, b_new
    e *= 1.0 - mu * mu
print(' '.join(repr(v) for v in -a[1:]), repr(e))
)PY";

// An AR(3)-like course with a deterministic, uneven drive.
std::vector<double> drivenCourse(int n) {
  std::vector<double> x(size_t(n), 0.0);
  uint32_t s = 12345;
  for (int i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    const double drive = double(s >> 8) / double(1u << 24) - 0.5;
    x[size_t(i)] = drive + (i > 0 ? 1.2 * x[size_t(i - 1)] : 0) - (i > 1 ? 0.7 * x[size_t(i - 2)] : 0) +
                   (i > 2 ? 0.2 * x[size_t(i - 3)] : 0) + 3.0;
  }
  return x;
}

}  // namespace

TEST(SeqPlotPrediction, BurgCoefficientsMatchTheNumpyMethod) {
  const std::vector<double> x = drivenCourse(400);
  std::ostringstream text;
  text.precision(17);
  for (double v : x) text << v << ' ';
  for (int order : {1, 2, 3, 6, 12}) {
    double ms = 0;
    const std::vector<double> d = burgLinearPrediction(x, order, &ms);
    std::string out;
    ASSERT_TRUE(runPythonScript(kBurgNumpy, text.str(), std::to_string(order), &out)) << out;
    std::istringstream in(out);
    std::vector<double> ref;
    for (double v; in >> v;) ref.push_back(v);
    ASSERT_EQ(ref.size(), size_t(order) + 1) << out;
    ASSERT_EQ(d.size(), size_t(order));
    for (int k = 0; k < order; ++k) EXPECT_NEAR(d[size_t(k)], ref[size_t(k)], 1e-9) << "order " << order << " k " << k;
    EXPECT_NEAR(ms, ref.back(), 1e-9 * ref.back()) << "order " << order;
  }
}

// A sampled cosine obeys x[n] = 2 cos(w) x[n - 1] - x[n - 2] exactly; order 1 on three values is
// 2 Σ x[j + 1] x[j] / Σ (x[j + 1]² + x[j]²) by hand.
TEST(SeqPlotPrediction, BurgFindsTheAnalyticCases) {
  std::vector<double> c(2000);
  for (size_t i = 0; i < c.size(); ++i) c[i] = std::cos(0.3 * double(i));
  const std::vector<double> d = burgLinearPrediction(c, 2);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_NEAR(d[0], 2 * std::cos(0.3), 1e-4);
  EXPECT_NEAR(d[1], -1.0, 1e-4);
  double ms = 0;
  const std::vector<double> one = burgLinearPrediction({1, 2, 3}, 1, &ms);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_DOUBLE_EQ(one[0], 16.0 / 18.0);   // 2 (2·1 + 3·2) / (4 + 1 + 9 + 4)
  EXPECT_DOUBLE_EQ(ms, 14.0 / 3.0 * (1 - (16.0 / 18.0) * (16.0 / 18.0)));
  // No order, or not fewer orders than values: nothing; an all-zero course: zeros.
  EXPECT_TRUE(burgLinearPrediction({1, 2, 3}, 0).empty());
  EXPECT_TRUE(burgLinearPrediction({1, 2, 3}, 3).empty());
  EXPECT_EQ(burgLinearPrediction(std::vector<double>(8, 0.0), 3), (std::vector<double>{0, 0, 0}));
}

// The browser's item on one selected curve of pixel 2 hands its coefficients over as one Igor
// Text file: the double wave "<ID>_2", the indices "<ID>_freq_2" and the graph of one against
// the other. Pixel types other than float read the same course.
TEST(SeqPlotPrediction, TheBrowserItemSendsAPixelsCoefficients) {
  struct Case {
    int pixelType;
  } cases[] = {{6}, {3}, {2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pixelType);
    HandOverFolders folders;
    sparsefix::SparseImage img(k.pixelType, 3, 1, 300);
    std::strcpy(img.dataID, "cell");
    img.stored.sparseParam |= 0x20;   // correlated when the plot opens: the browser has rows
    SparseImagePlot plot(&img);
    plot.prepareOpen();
    CorrelationSeqPlot& c = plot.correlation();
    // Nothing selected: the item is there but disabled, and does nothing.
    auto item = [&c]() {
      for (const SeqPlotMenuItem& it : c.browserMenuItems())
        if (it.tag == CorrelationSeqPlot::kPredictionItem) return it;
      return SeqPlotMenuItem{};
    };
    EXPECT_EQ(item().title, QStringLiteral("linear prediction to Igor..."));
    EXPECT_FALSE(item().enabled);
    EXPECT_FALSE(c.browserMenuCommand(CorrelationSeqPlot::kPredictionItem));
    c.selectedRows = {1};   // pixel 1, channel 0
    ASSERT_TRUE(item().enabled);
    const int32_t before = CorrelationSeqPlot::predictionOrder();
    CorrelationSeqPlot::predictionOrder() = 4;
    EXPECT_TRUE(c.browserMenuCommand(CorrelationSeqPlot::kPredictionItem));
    CorrelationSeqPlot::predictionOrder() = before;
    std::vector<double> course;
    for (int64_t f = 0; f < 300; ++f)
      course.push_back(sparsefix::SparseImage::expected(k.pixelType, sparsefix::elementOf(f, 0, 1)));
    const std::vector<double> d = burgLinearPrediction(course, 4);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxByNumpy f = readItxWithNumpy(files[0]);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.waves.count("cell_2"), 1u);
    const std::vector<double>& got = f.waves.at("cell_2");
    ASSERT_EQ(got.size(), 4u);
    for (size_t j = 0; j < 4; ++j) EXPECT_NEAR(got[j], d[j], 1e-12 * (1 + std::fabs(d[j])));
    EXPECT_EQ(f.waves.at("cell_freq_2"), (std::vector<double>{0, 1, 2, 3}));
    // After the waves' own scaling lines, the graph.
    ASSERT_FALSE(f.commands.empty());
    EXPECT_EQ(f.commands.back(), "Display cell_2 vs cell_freq_2; ModifyGraph rgb=(0,0,0)");
  }
}

TEST(SeqPlotPrediction, BadPixelsAndOrdersSendNothing) {
  HandOverFolders folders;
  sparsefix::SparseImage img(6, 3, 1, 20);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  CorrelationSeqPlot& c = plot.correlation();
  EXPECT_EQ(256, c.exportPrediction(3, 2)) << "no such pixel";
  EXPECT_EQ(256, c.exportPrediction(-1, 2));
  EXPECT_EQ(256, c.exportPrediction(0, 20)) << "as many orders as frames";
  EXPECT_EQ(256, c.exportPrediction(0, 0));
  sparsefix::SparseImage raster(6, 3, 1, 20, false);
  SparseImagePlot rasterPlot(&raster);
  EXPECT_EQ(256, rasterPlot.correlation().exportPrediction(0, 2)) << "no stored pixels";
  EXPECT_TRUE(folders.itxFiles().isEmpty());
  // The window layer's handling replaces the plain export.
  int64_t asked = -1;
  CorrelationSeqPlot::predictionCommand() = [&asked](CorrelationSeqPlot&, int64_t pixel) { asked = pixel; };
  c.selectedRows = {2};
  EXPECT_TRUE(c.browserMenuCommand(CorrelationSeqPlot::kPredictionItem));
  CorrelationSeqPlot::predictionCommand() = nullptr;
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(folders.itxFiles().isEmpty());
}

namespace {

// A float sparse image of 1 ms frames: a flat 10 with spikes of 50 every 50 frames from frame
// 20, each row's 1 frame and each channel's 3 frames later.
struct PredictionSpikyImage : KernelSparseImage {
  PredictionSpikyImage(int points, int channels, int frames) : KernelSparseImage(points, channels, frames) {
    for (int64_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        for (int k = 0; k < points; ++k) {
          const int64_t shifted = i - 20 - 3 * c - k;
          set(i, c, k, shifted >= 0 && shifted % 50 == 0 ? 50.0f : 10.0f + 0.1f * float((i * 7 + k) % 5));
        }
  }
};

EventDetectRec predictionSpikeRec() {
  EventDetect d;
  EventDetectRec rec;
  d.getParamToRec(rec, true);
  return rec;
}

}  // namespace

// The plot's Igor export sends every row's spike detector after the graph, list by list, under
// "<base>_<channel>_<row>": the peak times (in the plot's time unit) and values of each event,
// as the detector holds them; with curves chosen in the browser, only their rows, unless every
// unit is asked for.
TEST(SeqPlotPrediction, ThePlotsIgorExportSendsEachRowsDetector) {
  PredictionSpikyImage img(3, 2, 300);
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.prepareOpen();
  ASSERT_EQ(0, plot.runSpikeDetection(predictionSpikeRec()));
  plot.setYRange(0, 60);
  const auto exportPlot = [&plot](bool allUnits) {
    HandOverFolders folders;
    EXPECT_EQ(0, plot.exportToIgor(0, 299, "sp", "sp_t", nullptr, 0.5f, true, false, false, true, allUnits));
    const QStringList files = folders.itxFiles();
    EXPECT_EQ(files.size(), 1);
    return files.isEmpty() ? ItxByNumpy{} : readItxWithNumpy(files[0]);
  };
  const ItxByNumpy all = exportPlot(true);
  ASSERT_TRUE(all.ok) << all.error;
  const double f = adTimeUnitFactor(plot.timeUnit());
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 3; ++r) {
      const EventDetectSeqSpike& d = *plot.spikeDetectors[c][size_t(r)];
      const auto& events = d.sets[c].events;
      ASSERT_GT(events.count(), 0);
      const std::string stem = "sp_" + std::to_string(c + 1) + "_" + std::to_string(r + 1);
      const std::string times = stem + "_pkpos" + std::to_string(c + 1);
      ASSERT_EQ(all.waves.count(times), 1u) << times;
      const std::vector<double>& t = all.waves.at(times);
      ASSERT_EQ(int64_t(t.size()), events.count());
      // Latest event first, as the overlay sends them.
      for (int64_t j = 0; j < events.count(); ++j) {
        const double expected = d.msOfPoint(eventDetectPeakPoint(*events.elementAt(j))) / 1000.0 * f;
        EXPECT_NEAR(t[size_t(events.count() - 1 - j)], expected, 1e-5 * (1 + std::fabs(expected))) << times << " " << j;
      }
    }
  // Pixel 1's channel-0 curve chosen: list 0 sends row 2 only, list 1 nothing.
  plot.correlation().selectedRows = {3};   // rows: each pixel's ch1, ch2 and cross curve
  ASSERT_TRUE(plot.isUnitShown(1, 0));
  ASSERT_FALSE(plot.isUnitShown(1, 1));
  const ItxByNumpy chosen = exportPlot(false);
  ASSERT_TRUE(chosen.ok) << chosen.error;
  std::vector<std::string> detectorWaves;
  for (const auto& [name, values] : chosen.waves)
    if (name.find("_pk") != std::string::npos) detectorWaves.push_back(name);
  EXPECT_EQ(detectorWaves, (std::vector<std::string>{"sp_1_2_pkpos1", "sp_1_2_pkval1"}));
}
