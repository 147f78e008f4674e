// The first draw of a time-course plot's view: a freshly made view of a plot of N frames (one
// ROI) painted into an image of the window's size, against the floor of a plain QPainter
// polyline through the same N points into an image of the same size. The ratio says how far the
// first picture a user waits for is from stroking the curve once.
#include "sequence/plots/view/SeqPlotView.h"

#include "tests/support/benchRatio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointF>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 400;
constexpr double kRate = 100;  // frames per second

const std::vector<float>& valuesOf(int64_t n) {
  static std::vector<float> v;
  if (int64_t(v.size()) != n) {
    v.assign(size_t(n), 0);
    uint32_t seed = 777;
    for (int64_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
      v[size_t(i)] = float(100 + 10 * std::sin(double(i) * 0.002) + (i % 5000 < 50 ? 30 : 0) + 4 * noise);
    }
  }
  return v;
}

class BenchPlot : public SeqPlotBase {
 public:
  explicit BenchPlot(const std::vector<float>& v) : v_(v) {}
  int64_t pointCount() const override { return int64_t(v_.size()); }
  int64_t unitCount() const override { return 1; }
  double timeOfPoint(int64_t i) const override { return double(i) / kRate; }
  float value(int32_t, int64_t i, int) const override { return v_[size_t(i)]; }
  void valueBlock(int32_t, int, int64_t first, int64_t last, float* out) const override {
    std::memcpy(out, v_.data() + first, size_t(last - first + 1) * sizeof(float));
  }
  std::pair<double, double> yDataExtent() override { return {0, 200}; }

 private:
  const std::vector<float>& v_;
};

// The view made, sized and painted as the window's first paint does, all inside the clock.
void BM_SeqPlotFirstDraw(benchmark::State& state) {
  const std::vector<float>& v = valuesOf(state.range(0));
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  double ours = 0, floor = 0;
  int64_t curvePixels = 0;
  QRect area;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      BenchPlot plot(v);
      plot.fitXRange();
      plot.setYRange(50, 150);
      SeqPlotView view(&plot);
      view.resize(kWidth, kHeight);
      img.fill(Qt::white);
      view.render(&img);
      area = view.plotArea();
    }
    const auto t1 = std::chrono::steady_clock::now();
    {
      // The curve's own colour inside the area (outside the clock): the picture shows the course.
      const QRgb ink = QColor(239, 0, 0).rgb();
      curvePixels = 0;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) curvePixels += line[x] == ink;
      }
    }
    const auto t1b = std::chrono::steady_clock::now();
    {
      // The floor: the same points scaled into the same area, one polyline in the same colour.
      const QRect a = area;
      const int64_t n = int64_t(v.size());
      std::vector<QPointF> pts(static_cast<size_t>(n));
      const double sx = double(a.width()) / double(n - 1), sy = double(a.height()) / 100.0;
      for (int64_t i = 0; i < n; ++i)
        pts[size_t(i)] = QPointF(a.left() + double(i) * sx, a.bottom() - (double(v[size_t(i)]) - 50) * sy);
      img.fill(Qt::white);
      QPainter p(&img);
      p.setClipRect(a);
      p.setPen(QColor(239, 0, 0));
      p.drawPolyline(pts.data(), int(n));
    }
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1b).count();
    benchmark::DoNotOptimize(img.constBits());
  }
  setRatioCounters(state, ours, floor, state.iterations(), "polyline_ms");
  state.counters["curve_pixels"] = double(curvePixels);
  state.counters["frames"] = double(state.range(0));
}

BENCHMARK(BM_SeqPlotFirstDraw)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
