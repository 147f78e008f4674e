// The first draw of a time-course plot's view: a freshly made view of a plot of N frames (one
// ROI) painted into an image of the window's size, against a peer that draws the same picture
// into an image of the same size: the background, every sample at the plot's pixel, each pixel
// column's lowest and highest pixel, one QPainter polyline through those in the same pen, and the
// view's one-pixel frame round the plot area, filled as four one-pixel bands (the fastest form of
// those pixels in QPainter; a stroked rectangle sets them one at a time). The ratio says how far
// the first picture a user waits for is from painting that picture once; the pictures are
// compared whole and by their curve pixels. The floor of one plain polyline through the N points
// at their exact places (another picture: no truncation to pixels, no columns) is timed beside
// them.
#include "sequence/plots/view/SeqPlotView.h"
#include "sequence/plots/SeqPlotTraces.h"

#include "tests/support/benchRatio.h"
#include "core/indexDoubles.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QPoint>
#include <QPolygonF>
#include <QRect>

#include <algorithm>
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
  // As the program's ROI plot of an image with a frame interval answers its times: the whole
  // block by the interval's rule.
  void timeBlock(int64_t first, int64_t last, double* out) const override {
    forIndexesAsDoubles(first, last - first + 1, [out](int64_t i, double n) { out[i] = n / kRate; });
  }
  float value(int32_t, int64_t i, int) const override { return v_[size_t(i)]; }
  void valueBlock(int32_t, int, int64_t first, int64_t last, float* out) const override {
    std::memcpy(out, v_.data() + first, size_t(last - first + 1) * sizeof(float));
  }
  std::pair<double, double> yDataExtent() override { return {0, 200}; }

 private:
  const std::vector<float>& v_;
};

// How far our plot's curve lies from the polyline's, inside the plot area (outside the clock):
// the pixels in the curve's colour in one picture only, with the polyline's picture shifted by
// (dx, dy) pixels. The polyline's picture is `img`; ours is the mask `oursInk` (kWidth x
// kHeight, 1 where our curve's colour is).
int64_t inkApart(const QImage& img, const QRect& area, const std::vector<uint8_t>& oursInk, int dx, int dy) {
  const QRgb ink = QColor(239, 0, 0).rgb();
  int64_t apart = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const int u = x - dx, v = y - dy;
      const bool theirs = u >= area.left() && u <= area.right() && v >= area.top() && v <= area.bottom() &&
                          reinterpret_cast<const QRgb*>(img.constScanLine(v))[u] == ink;
      apart += theirs != (oursInk[size_t(y) * kWidth + size_t(x)] != 0);
    }
  return apart;
}

// The view made, sized and painted as the window's first paint does, all inside the clock.
void BM_SeqPlotFirstDraw(benchmark::State& state) {
  const std::vector<float>& v = valuesOf(state.range(0));
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  QImage sameCurve(kWidth, kHeight, QImage::Format_RGB32);
  QImage oursPicture;
  double ours = 0, floor = 0, peer = 0;
  int64_t curvePixels = 0;
  std::vector<uint8_t> oursInk;
  QRect area;
  for (auto _ : state) {
    // Outside the clock: the view paints every pixel itself (its paint lays no background
    // first), so this fill, the bench's own, only keeps a picture from the last pass out of the
    // count of curve pixels.
    img.fill(Qt::white);
    const auto t0 = std::chrono::steady_clock::now();
    {
      BenchPlot plot(v);
      plot.fitXRange();
      plot.setYRange(50, 150);
      SeqPlotView view(&plot);
      view.resize(kWidth, kHeight);
      view.render(&img);
      area = view.plotArea();
    }
    const auto t1 = std::chrono::steady_clock::now();
    oursPicture = img.copy();  // outside the clock, for the comparison of the whole pictures
    {
      // The curve's own colour inside the area (outside the clock): the picture shows the course.
      const QRgb ink = QColor(239, 0, 0).rgb();
      curvePixels = 0;
      oursInk.assign(size_t(kWidth) * kHeight, 0);
      for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
          curvePixels += line[x] == ink;
          oursInk[size_t(y) * kWidth + size_t(x)] = line[x] == ink;
        }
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
    const auto t1c = std::chrono::steady_clock::now();
    QImage& same = sameCurve;
    {
      // The peer that draws the plot's curve: each sample at the plot's pixel (the time and the
      // value mapped into the area and truncated, the value kept between the area's edges), each
      // pixel column's lowest and highest pixel joined column after column, one polyline of that
      // in the curve's colour and pen, clipped to the area, then the frame over the area's
      // outermost pixels. What a user reads off the plot is its pixels, so the peer has to put
      // the same ones down; the floor above strokes every sample at its exact place, another
      // picture.
      const QRect a = area;
      const int64_t n = int64_t(v.size());
      const double t1 = double(n - 1) / kRate;
      const int w = a.width(), left = a.x(), upper = a.y(), lower = a.y() + a.height(), hn = -a.height();
      std::vector<QPoint> pts;
      pts.reserve(size_t(2 * w + 4));
      int col = 0, lo = 0, hi = 0;
      bool open = false;
      for (int64_t i = 0; i < n; ++i) {
        const int x = int(double(i) / kRate * w / t1) + left;
        const int y = std::clamp(int((double(v[size_t(i)]) - 50) * hn / 100.0) + lower, upper, lower);
        if (open && x == col) {
          lo = std::min(lo, y);
          hi = std::max(hi, y);
          continue;
        }
        if (open) {
          pts.emplace_back(col, lo);
          if (hi != lo) pts.emplace_back(col, hi);
        }
        open = true;
        col = x;
        lo = hi = y;
      }
      if (open) {
        pts.emplace_back(col, lo);
        if (hi != lo) pts.emplace_back(col, hi);
      }
      same.fill(Qt::white);
      QPainter p(&same);
      p.setClipRect(a);
      p.setPen(QPen(QColor(239, 0, 0), 1));
      p.drawPolyline(pts.data(), int(pts.size()));
      p.setClipping(false);
      const QColor frame(Qt::black);
      p.fillRect(QRect(a.left(), a.top(), a.width(), 1), frame);
      p.fillRect(QRect(a.left(), a.bottom(), a.width(), 1), frame);
      p.fillRect(QRect(a.left(), a.top() + 1, 1, a.height() - 2), frame);
      p.fillRect(QRect(a.right(), a.top() + 1, 1, a.height() - 2), frame);
    }
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t1c - t1b).count();
    peer += std::chrono::duration<double>(t2 - t1c).count();
    benchmark::DoNotOptimize(img.constBits());
  }
  // Once, after the timing: the last pass's two curves, as drawn and with the polyline moved by
  // the shift of up to 3 pixels either way that brings the two closest (the two map values to
  // pixels by their own rounding, a pixel or two apart).
  int64_t oneSide = -1, shifted = -1, shiftX = 0, shiftY = 0;
  if (oursInk.size() == size_t(kWidth) * kHeight) {
    oneSide = inkApart(img, area, oursInk, 0, 0);
    shifted = oneSide;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx)
        if (const int64_t n = inkApart(img, area, oursInk, dx, dy); n < shifted) shifted = n, shiftX = dx, shiftY = dy;
  }
  // The peer of the same picture against ours: the curve's pixels inside the area, and every
  // pixel of the two pictures; 0 when both put down the same pixels.
  int64_t differing = -1, pictureDiffering = -1;
  if (oursInk.size() == size_t(kWidth) * kHeight) differing = inkApart(sameCurve, area, oursInk, 0, 0);
  if (oursPicture.size() == sameCurve.size()) {
    pictureDiffering = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        pictureDiffering += oursPicture.pixel(x, y) != sameCurve.pixel(x, y);
  }
  setRatioCounters(state, ours, peer, state.iterations(), "same_curve_ms");
  state.counters["polyline_ms"] = floor * 1e3 / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["curve_pixels_differing_vs_same_curve"] = double(differing);
  state.counters["picture_pixels_differing_vs_same_curve"] = double(pictureDiffering);
  state.counters["curve_pixels"] = double(curvePixels);
  state.counters["curve_pixels_one_side_only"] = double(oneSide);
  state.counters["curve_pixels_one_side_shifted"] = double(shifted);
  state.counters["polyline_shift_x"] = double(shiftX);
  state.counters["polyline_shift_y"] = double(shiftY);
  state.counters["frames"] = double(state.range(0));
}

// Where the first draw's time goes, each part on its own: the plot and its view made and sized
// (setup_ms), the view rendered into the image (render_ms), and inside it the column extremes of
// the curve found (trace_build_ms), the polyline through those vertices stroked alone
// (curve_stroke_ms, `vertices` of them against the floor's one per frame) and one fill of the
// whole image (fill_ms: the view fills its background once, the bench the image once more, the
// floor once).
void BM_SeqPlotFirstDrawParts(benchmark::State& state) {
  const std::vector<float>& v = valuesOf(state.range(0));
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  double setup = 0, render = 0, build = 0, stroke = 0, fill = 0;
  size_t vertices = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    BenchPlot plot(v);
    plot.fitXRange();
    plot.setYRange(50, 150);
    SeqPlotView view(&plot);
    view.resize(kWidth, kHeight);
    const auto t1 = std::chrono::steady_clock::now();
    view.render(&img);
    const auto t2 = std::chrono::steady_clock::now();
    const QRect a = view.plotArea();
    const rectT<double> r(a.x(), a.y(), a.width(), a.height());
    const PlotPixelMap map(r, plot.timeRange(), plot.yRange());
    int64_t first = 0, last = plot.pointCount() - 1;
    TracePaths paths;
    buildTracePaths(plot, &first, &last, map, TraceChoice(), &paths);
    const auto t3 = std::chrono::steady_clock::now();
    {
      const auto& pts = paths.at(0, 0);
      QPolygonF line;
      line.reserve(qsizetype(pts.size()));
      for (const vec2<double>& q : pts) line << QPointF(q.x, q.y);
      QPainter p(&img);
      p.setClipRect(a);
      p.setPen(QPen(QColor(239, 0, 0), 1));
      p.drawPolyline(line);
      vertices = pts.size();
    }
    const auto t4 = std::chrono::steady_clock::now();
    img.fill(Qt::white);
    const auto t5 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(img.constBits());
    setup += std::chrono::duration<double>(t1 - t0).count();
    render += std::chrono::duration<double>(t2 - t1).count();
    build += std::chrono::duration<double>(t3 - t2).count();
    stroke += std::chrono::duration<double>(t4 - t3).count();
    fill += std::chrono::duration<double>(t5 - t4).count();
  }
  const double n = double(state.iterations());
  state.counters["setup_ms"] = setup * 1e3 / n;
  state.counters["render_ms"] = render * 1e3 / n;
  state.counters["trace_build_ms"] = build * 1e3 / n;
  state.counters["curve_stroke_ms"] = stroke * 1e3 / n;
  state.counters["fill_ms"] = fill * 1e3 / n;
  state.counters["vertices"] = double(vertices);
}

BENCHMARK(BM_SeqPlotFirstDraw)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeqPlotFirstDrawParts)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
