// The correlation-coefficient plot of a sparse-image plot: the kernel read from text, the
// coefficient curves against numpy's corrcoef, per-curve kernels pasted or adjusted, the row
// labels, the stored kernels and their bounds, the plot's life among the source's children, and
// the raw values its detectors read from the source.
#include <gtest/gtest.h>

#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"
#include "tests/sequence/plots/sparseImageFixture.h"
#include "tests/support/damagedInputs.h"
#include "events/eventDetectExport.h"
#include "events/eventDetectInfo.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using CorrImage = KernelSparseImage;

QString writeText(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  return writeKernelText(dir.path(), name, text);
}

const QByteArray kTriangle = "-2\t0\n0\t1\n2\t0\n";

}  // namespace

// The triangle kernel on points 1 ms apart: pre 2, post 2, five samples; a curve holding the
// triangle at point p correlates 1 there; the 2 points at either end are 0.
TEST(SparseImageCorrelationPlot, TriangleKernelFindsItsShape) {
  QTemporaryDir dir;
  CorrImage img(2, 1, 20);
  for (int i = 0; i < 20; ++i) img.set(i, 0, 0, 3.0f), img.set(i, 0, 1, float(i % 3));
  // Point 9 of unit 0 carries the triangle on a flat line.
  img.set(8, 0, 0, 3.5f), img.set(9, 0, 0, 4.0f), img.set(10, 0, 0, 3.5f);
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  ASSERT_EQ(plot->useKernelFile(writeText(dir, "tri.txt", kTriangle)), 0);
  EXPECT_EQ(plot->name(), "sparse_corr_coef");
  EXPECT_EQ(plot->kind, 1014);
  EXPECT_EQ(plot->sharedKernel.pre, 2.0);
  EXPECT_EQ(plot->sharedKernel.post, 2.0);
  EXPECT_EQ(plot->kernelRows(), 1);
  EXPECT_EQ(plot->kernelColumns(), 2);
  EXPECT_NEAR(plot->value(0, 9, 0), 1.0, 1e-6);
  for (int p : {0, 1, 18, 19}) EXPECT_EQ(plot->value(0, p, 0), 0.0f) << p;
  EXPECT_EQ(plot->rowLabel(0, 1), QString::fromUtf8("tri.txt (-2.0 \u2013 2.0 ms)"));
}

// Random curves on two channels against numpy.corrcoef of each window and the resampled
// kernel (an uneven kernel that needs interpolation and extrapolation).
TEST(SparseImageCorrelationPlot, CoefficientsMatchNumpy) {
  QTemporaryDir dir;
  const int frames = 64;
  CorrImage img(3, 2, frames);
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0, 1);
  QStringList curves;
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 3; ++k) {
      QStringList row;
      for (int i = 0; i < frames; ++i) {
        const float v = noise(rng);
        img.set(i, c, k, v);
        row << QString::number(double(v), 'g', 9);
      }
      curves << row.join(',');
    }
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  ASSERT_EQ(plot->useKernelFile(writeText(dir, "k.txt", "-3.5, 0.2  -1 1.5\n0.5 -0.5, 4.2 0.3 heading 9 9")), 0);
  EXPECT_EQ(plot->sharedKernel.units.size(), 4u);
  const QString script = QStringLiteral(
      "import numpy as np, sys\n"
      "ut=np.array([-3.5,-1,0.5,4.2],dtype=np.float32).astype(float); uv=np.array([0.2,1.5,-0.5,0.3],dtype=np.float32).astype(float)\n"
      "a=int(-3.5/1.0); b=int(4.2/1.0)\n"
      "t=np.arange(a,b+1,dtype=float)\n"
      "k=np.interp(t,ut,uv)\n"
      "for line in sys.stdin.read().split(';'):\n"
      "  x=np.array([float(v) for v in line.split(',')])\n"
      "  r=np.zeros(len(x))\n"
      "  for p in range(-a,len(x)-b):\n"
      "    r[p]=np.corrcoef(x[p+a:p+b+1],k)[0,1]\n"
      "  print(','.join(repr(v) for v in r))\n");
  QProcess py;
  py.start("/usr/bin/python3", {"-c", script});
  ASSERT_TRUE(py.waitForStarted());
  py.write(curves.join(';').toUtf8());
  py.closeWriteChannel();
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 6);
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 3; ++k) {
      const QStringList ref = lines[c * 3 + k].split(',');
      for (int i = 0; i < frames; ++i) EXPECT_NEAR(plot->value(k, i, c), ref[i].toDouble(), 2e-5) << c << k << i;
    }
}

namespace {

// Point 0 flat at 3 with the triangle 3.5, 4, 3.5 at frames 8 to 10; point 1 a saw 0, 1, 2.
float trianglePixel(int32_t row, int64_t i) {
  if (row == 1) return float(i % 3);
  return i == 9 ? 4.0f : (i == 8 || i == 10) ? 3.5f : 3.0f;
}

// Those two points, their coefficient plot with the triangle kernel and its spike detections as
// the program runs them first.
struct TriangleCoefficients {
  QTemporaryDir dir;
  CorrImage img{2, 1, 20};
  SparseImagePlot source{&img};
  SparseImageCorrelationPlot* plot = nullptr;
  TriangleCoefficients() {
    for (int i = 0; i < 20; ++i)
      for (int32_t row : {0, 1}) img.set(i, 0, row, trianglePixel(row, i));
    plot = source.addCorrelationPlot();
    EXPECT_EQ(plot->useKernelFile(writeText(dir, "tri.txt", kTriangle)), 0);
    EXPECT_EQ(plot->runSpikeDetection(SeqPlotWithCorrelation::spikeDetectionRec()), 0);
  }
};

// The detector's one event, peaking at frame 9, selected.
void oneSelectedEventAt9(EventDetect& d) {
  d.sets[0].events.resize(0, false);
  ASSERT_EQ(d.sets[0].events.resize(1, false), 0);
  EventDetectUnit u;
  u.isDetected = 1;
  u.startPos = 7;
  u.peakPos = 9;
  u.endPos = 11;
  u.peakAmp = 1;
  *d.sets[0].events.elementAt(0) = u;
  d.resultsValid = true;
  d.selectedSet = 0;
  d.selectedEvent = 0;
}

// The current event's trace of the peak display over the whole recording: (frame, value) pairs.
std::vector<std::pair<int64_t, double>> currentTrace(const EventDetect& d, bool raw) {
  EventPeakTraceOptions o;
  o.raw = raw;
  o.x0 = -1e6;
  o.x1 = 1e6;
  std::vector<EventPeakPass> passes;
  EXPECT_EQ(eventPeakTraces(d, o, &passes, nullptr), 0);
  std::vector<std::pair<int64_t, double>> out;
  if (passes.empty()) return out;
  const EventPeakPass& p = passes.back();
  EXPECT_EQ(p.kind, EventPeakPass::Current);
  const double dt = (d.msOfPoint(1) - d.msOfPoint(0)) * d.displayTimeFactor() * 0.001;
  for (size_t k = 0; k < p.x.size(); ++k) out.emplace_back(9 + std::llround(p.x[k] / dt), p.y[k]);
  return out;
}

}  // namespace

// The detectors of a coefficient plot find their events in the coefficients, but their raw values
// (the peak display's and its export's raw traces) are the pixel values the coefficients were
// computed from, never the coefficients again.
TEST(SparseImageCorrelationPlot, RegressionCoefficientDetectorsReadRawValuesFromTheirOwnPlot) {
  TriangleCoefficients t;
  SparseImagePlot& source = t.source;
  SparseImageCorrelationPlot* plot = t.plot;
  EXPECT_EQ(plot->sourcePlot(), static_cast<SeqPlotBase*>(&source));
  EXPECT_EQ(source.sourcePlot(), static_cast<SeqPlotBase*>(&source));
  ASSERT_EQ(plot->spikeDetectors[0].size(), 2u);
  for (int32_t row : {0, 1}) {
    SCOPED_TRACE(row);
    const EventDetectSeqSpike& d = *plot->spikeDetectors[0][size_t(row)];
    EXPECT_TRUE(d.hasSeparateSource());
    for (int64_t i = 0; i < 20; ++i) {
      EXPECT_EQ(d.rawValueAt(i), trianglePixel(row, i)) << i;
      EXPECT_EQ(d.sourceValueAt(i), trianglePixel(row, i)) << i;
      EXPECT_EQ(d.valueAt(i), plot->value(row, i, 0)) << i;
    }
  }
  // The sparse plot's own detectors have no other source.
  ASSERT_EQ(source.runSpikeDetection(SeqPlotWithCorrelation::spikeDetectionRec()), 0);
  ASSERT_FALSE(source.spikeDetectors[0].empty());
  EXPECT_FALSE(source.spikeDetectors[0][0]->hasSeparateSource());

  // At the triangle's peak the coefficient is 1 and the pixel 4: the raw trace shows the pixel.
  EventDetectSeqSpike& d = *plot->spikeDetectors[0][0];
  oneSelectedEventAt9(d);
  ASSERT_NEAR(d.valueAt(9), 1.0, 1e-6);
  const auto raw = currentTrace(d, true), shown = currentTrace(d, false);
  ASSERT_EQ(raw.size(), 20u);
  ASSERT_EQ(shown.size(), 20u);
  for (size_t k = 0; k < raw.size(); ++k) {
    EXPECT_EQ(raw[k].second, double(trianglePixel(0, raw[k].first))) << raw[k].first;
    EXPECT_EQ(shown[k].second, double(plot->value(0, shown[k].first, 0))) << shown[k].first;
  }
}

// Detectors read back with the coefficient plot's state take their raw values from the source
// too, and one shown in the event information leaves it when the source goes with its children.
TEST(SparseImageCorrelationPlot, RestoredCoefficientDetectorsReadTheSourceUntilItGoes) {
  TriangleCoefficients t;
  const std::vector<uint8_t> state = t.plot->stateRecord();

  auto source = std::make_unique<SparseImagePlot>(&t.img);
  SparseImageCorrelationPlot* back = source->addCorrelationPlot();
  const uint8_t* pos = state.data();
  ASSERT_EQ(back->readStateRecord(&pos, state.data() + state.size()), 0);
  ASSERT_EQ(back->spikeDetectors[0].size(), 2u);
  EventDetectSeqSpike& d = *back->spikeDetectors[0][0];
  EXPECT_TRUE(d.hasSeparateSource());
  EXPECT_EQ(d.rawValueAt(9), 4.0f);
  EXPECT_EQ(d.rawValueAt(3), 3.0f);

  EventDetectInfoDialog::setEventDetect(&d);
  source.reset();
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
}

TEST(SparseImageCorrelationPlot, KernelOfTwoPairsIsRefused) {
  QTemporaryDir dir;
  CorrImage img(2, 1, 10);
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  EXPECT_EQ(plot->useKernelFile(writeText(dir, "two.txt", "-1 0 1 1")), 256);
  EXPECT_EQ(plot->useKernelFile(dir.path() + "/missing.txt"), 256);
  // The caller deletes a plot without a kernel; the source no longer holds it.
  source.deleteChild(plot);
  EXPECT_TRUE(source.childPlots.empty());
}

// The row label shows the window as printf's "%.1f" does: a tie that is exact in binary (2.25,
// 0.25, 6.75) goes to the even digit; a value just above or below one rounds as it lies.
TEST(SparseImageCorrelationPlot, RegressionRowLabelRoundsTheWindowAsPrintf) {
  const struct {
    double pre, post;
    const char* label;
  } cases[] = {
      {2.25, 2.25, "k (-2.2 \u2013 2.2 ms)"},   {0.25, 6.75, "k (-0.2 \u2013 6.8 ms)"},
      {0.35, 1.05, "k (-0.3 \u2013 1.1 ms)"},   {12.5, 0.15, "k (-12.5 \u2013 0.1 ms)"},
      {-1.0, 3.0, "k (--1.0 \u2013 3.0 ms)"},
  };
  CorrImage img(2, 1, 10);
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  plot->sharedKernel.name = "k";
  for (const auto& c : cases) {
    plot->sharedKernel.pre = c.pre;
    plot->sharedKernel.post = c.post;
    EXPECT_EQ(plot->rowLabel(0, 1), QString::fromUtf8(c.label)) << c.pre << " " << c.post;
  }
}

// A curve that cannot be computed is no failure of the plot: a source of one frame (no time
// step) and a kernel whose times run backwards both give a plot of zero curves, and a stored
// plot whose own kernel of one curve runs backwards opens again (its source's window with it).
TEST(SparseImageCorrelationPlot, RegressionCurveThatCannotBeComputedStillOpensThePlot) {
  QTemporaryDir dir;
  {
    CorrImage img(2, 1, 1);
    SparseImagePlot source(&img);
    SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
    EXPECT_EQ(plot->useKernelFile(writeText(dir, "tri.txt", kTriangle)), 0);
    EXPECT_EQ(plot->value(1, 0, 0), 0.0f);
  }
  const QByteArray backwards = "2 0\n0 1\n-2 0\n";
  CorrImage img(3, 1, 20);
  for (int i = 0; i < 20; ++i)
    for (int k = 0; k < 3; ++k) img.set(i, 0, k, float((i * 7 + k * 3) % 5));
  {
    SparseImagePlot source(&img);
    SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
    EXPECT_EQ(plot->useKernelFile(writeText(dir, "back.txt", backwards)), 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(plot->value(0, i, 0), 0.0f) << i;
  }
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  ASSERT_EQ(plot->useKernelFile(writeText(dir, "tri.txt", kTriangle)), 0);
  const QString own = QString::fromLatin1(backwards);
  plot->pasteKernel(0, 2, &own);
  ASSERT_NE(plot->cellKernel(0, 2), nullptr);
  const std::vector<uint8_t> state = plot->stateRecord();
  SparseImagePlot other(&img);
  SparseImageCorrelationPlot* restored = other.addCorrelationPlot();
  const uint8_t* pos = state.data();
  ASSERT_EQ(restored->readStateRecord(&pos, state.data() + state.size()), 0);
  EXPECT_EQ(restored->openValues(), 0);
  // The curves before the one that fails are computed with the shared kernel.
  for (int i = 2; i < 18; ++i) EXPECT_FLOAT_EQ(restored->value(1, i, 0), plot->value(1, i, 0)) << i;
  EXPECT_NE(restored->value(1, 5, 0), 0.0f);
}

// A curve without variation (and the kernel with one) correlate with nothing: 0, never NaN.
TEST(SparseImageCorrelationPlot, RegressionConstantWindowStoresZeroNotNaN) {
  QTemporaryDir dir;
  CorrImage img(1, 1, 12);
  for (int i = 0; i < 12; ++i) img.set(i, 0, 0, 5.0f);
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  ASSERT_EQ(plot->useKernelFile(writeText(dir, "tri.txt", kTriangle)), 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(plot->value(0, i, 0), 0.0f);
  const auto y = plot->yDataExtent();
  EXPECT_TRUE(std::isfinite(y.first) && std::isfinite(y.second));
}

// Pasting: a good text gives the curve its own kernel named "clipboard"; an empty pasteboard
// leaves the cell empty so the curve uses the shared kernel; adjusting an empty cell copies
// the shared kernel into it; cells outside the matrix are left alone.
TEST(SparseImageCorrelationPlot, PastedAndAdjustedKernelsBelongToOneCurve) {
  QTemporaryDir dir;
  CorrImage img(3, 1, 30);
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  ASSERT_EQ(plot->useKernelFile(writeText(dir, "tri.txt", kTriangle)), 0);
  const QString good = "-1 0\n0 1\n3 0\n";
  plot->pasteKernel(0, 1, &good);
  ASSERT_NE(plot->cellKernel(0, 1), nullptr);
  EXPECT_EQ(plot->rowLabel(0, 1), QString::fromUtf8("clipboard (-1.0 \u2013 3.0 ms)"));
  EXPECT_EQ(plot->rowLabel(0, 0), QString::fromUtf8("tri.txt (-2.0 \u2013 2.0 ms)"));
  plot->pasteKernel(0, 1, nullptr);
  EXPECT_EQ(plot->cellKernel(0, 1), nullptr);
  plot->pasteKernel(0, 7, &good);  // outside: nothing
  EXPECT_EQ(plot->cellKernel(0, 7), nullptr);
  CorrelationKernel* k = plot->kernelToAdjust(0, 2);
  ASSERT_EQ(k, plot->cellKernel(0, 2));
  EXPECT_EQ(k->name, "tri.txt");
  k->pre = 1;
  EXPECT_EQ(plot->sharedKernel.pre, 2.0);  // a copy, not the shared kernel
  EXPECT_EQ(plot->kernelToAdjust(1, 0), &plot->sharedKernel);
}

// The state keeps the filters, the shared kernel, the matrix size and every own kernel; the
// source's child record makes a new plot that reads it. Every shorter cut of the record reads
// inside it and answers 260.
TEST(SparseImageCorrelationPlot, StateRoundTripsAndEveryCutStaysInside) {
  QTemporaryDir dir;
  CorrImage img(3, 2, 30);
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  ASSERT_EQ(plot->useKernelFile(writeText(dir, "tri.txt", kTriangle)), 0);
  const QString own = "-1 0\n0 1\n3 0\n5 1";
  plot->pasteKernel(1, 2, &own);
  plot->pasteKernel(0, 0, &own);
  plot->filter[0].mode = 1;
  plot->filter[0].k = 4;
  std::vector<uint8_t> rec = {0, 0, 0, 0, 0, 0, 0, 0};
  const int32_t head[2] = {SeqPlotBase::kChildStateTag, SparseImageCorrelationPlot::kKind};
  std::memcpy(rec.data(), head, 8);
  const std::vector<uint8_t> state = plot->stateRecord();
  rec.insert(rec.end(), state.begin(), state.end());

  SparseImagePlot other(&img);
  const uint8_t* pos = rec.data();
  bool handled = false;
  ASSERT_EQ(other.readChildState(&pos, rec.data() + rec.size(), &handled), 0);
  EXPECT_TRUE(handled);
  EXPECT_EQ(pos, rec.data() + rec.size());
  ASSERT_EQ(other.childPlots.size(), 1u);
  auto* back = dynamic_cast<SparseImageCorrelationPlot*>(other.childPlots[0].get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->filter[0].mode, 1);
  EXPECT_EQ(back->filter[0].k, 4);
  EXPECT_EQ(back->sharedKernel.name, "tri.txt");
  EXPECT_EQ(back->sharedKernel.units.size(), 3u);
  EXPECT_EQ(back->kernelRows(), 2);
  EXPECT_EQ(back->kernelColumns(), 3);
  for (auto [d, u] : {std::pair{1, 2}, std::pair{0, 0}}) {
    ASSERT_NE(back->cellKernel(d, u), nullptr);
    EXPECT_EQ(back->cellKernel(d, u)->name, "clipboard");
    EXPECT_EQ(back->cellKernel(d, u)->units.size(), 4u);
    EXPECT_EQ(back->cellKernel(d, u)->post, 5.0);
  }
  EXPECT_EQ(back->cellKernel(0, 1), nullptr);

  // Another record is not the source's to read.
  const std::vector<uint8_t> otherTag = {1, 2, 3, 4, 5, 6, 7, 8};
  pos = otherTag.data();
  EXPECT_EQ(other.readChildState(&pos, otherTag.data() + 8, &handled), 0);
  EXPECT_FALSE(handled);
  EXPECT_EQ(pos, otherTag.data());

  // Cut short anywhere inside the kernel part: 260 (ASan watches the reads).
  for (size_t cut = 0; cut < state.size(); ++cut) {
    std::vector<uint8_t> part(state.begin(), state.begin() + long(cut));
    SparseImageCorrelationPlot fresh(&source);
    const uint8_t* p = part.data();
    const statusT st = fresh.readStateRecord(&p, part.data() + part.size());
    EXPECT_TRUE(st == 260 || st == 0) << cut;
    EXPECT_LE(p, part.data() + part.size());
  }
}

// A stored unit length far beyond the record is not trusted: 260, nothing allocated for it.
TEST(SparseImageCorrelationPlot, KernelRecordWithHugeLengthsIsRefused) {
  CorrelationKernel k;
  k.units = {{-1, 0}, {0, 1}, {1, 0}};
  for (size_t field : {8u, 8u + 4 + 16}) {
    std::vector<uint8_t> rec;
    writeCorrelationKernelRecord(CorrelationKernel{}, &rec);
    const uint32_t huge = 0xfffffff8u;
    std::memcpy(rec.data() + field, &huge, 4);
    const uint8_t* p = rec.data();
    EXPECT_EQ(readCorrelationKernelRecord(&k, &p, rec.data() + rec.size()), 260) << field;
    EXPECT_EQ(k.units.size(), 3u);
  }
}

// The remembered kernel file as the open panel starts from it: folder and name from a file URL
// (the form the preference is written in) or a plain path; nothing from another scheme.
TEST(SparseImageCorrelationPlot, KernelPanelStartsFromTheRememberedUrl) {
  struct Case {
    const char* remembered;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"file:///home/lab/kernels/spike%20shape.txt", "/home/lab/kernels", "spike shape.txt"},
      {"/home/lab/kernels/tri.txt", "/home/lab/kernels", "tri.txt"},
      {"file:///tri.txt", "/", "tri.txt"},
      {"file:///home/lab/kernels/", "/home/lab/kernels/", ""},
      {"", "", ""},
      {"https://example.org/k.txt", "", ""},
  };
  for (const Case& c : cases) {
    const auto [folder, name] = SparseImageCorrelationPlot::kernelPanelStart(QString::fromUtf8(c.remembered));
    EXPECT_EQ(folder, QString::fromUtf8(c.folder)) << c.remembered;
    EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.remembered;
  }
  // What is remembered reads back to the same place.
  const QString kept = SparseImageCorrelationPlot::kernelPathToRemember(QStringLiteral("/data/k 1/kern.txt"));
  EXPECT_TRUE(kept.startsWith(QStringLiteral("file://")));
  const auto [folder, name] = SparseImageCorrelationPlot::kernelPanelStart(kept);
  EXPECT_EQ(folder, QStringLiteral("/data/k 1"));
  EXPECT_EQ(name, QStringLiteral("kern.txt"));
}

// A stored kernel matrix of no columns passed the size guard whatever its rows: a damaged state
// of 150 bytes kept 1.9 billion rows, and writing the state again walked them all (a minute
// under the sanitizers). Each side is bounded on its own, so no rows are kept and the state
// written again is small (how long it takes depends on the machine's load, and is not checked);
// what it holds past the broken matrix is refused as the record runs out (260).
TEST(SparseImageCorrelationPlot, MatrixOfNoColumnsAndBillionsOfRowsIsNotKept) {
  const std::vector<uint8_t> rec = damaged::bytes("correlationplotstate-1.bin");
  ASSERT_EQ(rec.size(), 150u);
  SparseImagePlot source(nullptr);
  const uint8_t* pos = rec.data();
  bool handled = false;
  const statusT st = source.readChildState(&pos, rec.data() + rec.size(), &handled);
  ASSERT_EQ(source.childPlots.size(), 1u);
  auto* plot = dynamic_cast<SparseImageCorrelationPlot*>(source.childPlots[0].get());
  ASSERT_NE(plot, nullptr);
  const std::vector<uint8_t> again = plot->stateRecord();
  EXPECT_TRUE(handled);
  EXPECT_EQ(st, 260);
  EXPECT_LE(pos, rec.data() + rec.size());
  EXPECT_EQ(plot->kernelRows(), 0);
  EXPECT_EQ(plot->kernelColumns(), 0);
  EXPECT_LT(again.size(), 200u);
}

// The matrix a stored state asks for: kept when a source could have it (one or two data sets,
// about as many units as the source has), else made empty, whichever side is out of bounds.
TEST(SparseImageCorrelationPlot, StoredMatrixSizesAreBoundedSideBySide) {
  CorrImage img(3, 2, 10);
  SparseImagePlot source(&img);
  SparseImageCorrelationPlot* plot = source.addCorrelationPlot();
  struct Case {
    int32_t rows, columns, keptRows, keptColumns;
  } cases[] = {
      {2, 3, 2, 3},         {1, 0, 1, 0},       {1, 1006, 1, 1006},     {2, 503, 2, 503},
      {2, 504, 0, 0},       {1, 1007, 0, 0},    {3, 1, 0, 0},           {INT32_MAX, 0, 0, 0},
      {0, INT32_MAX, 0, 0}, {-5, 7, 0, 7},      {INT32_MAX, INT32_MAX, 0, 0},
  };
  for (const Case& c : cases) {
    plot->resizeKernels(c.rows, c.columns);
    EXPECT_EQ(plot->kernelRows(), c.keptRows) << c.rows << " x " << c.columns;
    EXPECT_EQ(plot->kernelColumns(), c.keptColumns) << c.rows << " x " << c.columns;
    EXPECT_EQ(plot->cellKernel(0, 0), nullptr);
  }
}
