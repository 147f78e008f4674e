// Time-course plots at their largest: 50 ROIs x 100,000 frames.
// - Drawing into 800 pixel columns (lowest and highest pixel per column, units in parallel)
//   against a plain copy of the same values: how close the drawing comes to touching each value
//   once.
// - The filtered-value cache (moving average 101, running median 101, Butterworth order 6,
//   wavelet) against scipy on the same values (uniform_filter1d, median_filter, sosfilt), timed
//   by scipyPeer.py in a subprocess of /usr/bin/python3 and reported as counters in ms with the
//   ratio ours / scipy.
#include <benchmark/benchmark.h>

#include "sequence/plots/SeqPlotTraces.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kUnits = 50, kPoints = 100000;
constexpr double kRate = 100;  // frames per second

// Values unit after unit: slow waves, a transient and noise, different per unit.
const std::vector<float>& benchValues() {
  static const std::vector<float> v = [] {
    std::vector<float> x(size_t(kUnits * kPoints));
    uint32_t seed = 12345;
    for (int64_t k = 0; k < kUnits; ++k)
      for (int64_t i = 0; i < kPoints; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
        x[size_t(k * kPoints + i)] =
            float(100 + 10 * std::sin(double(i) * 0.001 * double(k + 1)) + (i % 5000 < 50 ? 30 : 0) + 4 * noise);
      }
    return x;
  }();
  return v;
}

class BenchPlot : public SeqPlotBase {
 public:
  int64_t pointCount() const override { return kPoints; }
  int64_t unitCount() const override { return kUnits; }
  double timeOfPoint(int64_t i) const override { return double(i) / kRate; }
  float value(int32_t k, int64_t i, int) const override { return benchValues()[size_t(int64_t(k) * kPoints + i)]; }
  void valueBlock(int32_t k, int, int64_t first, int64_t last, float* out) const override {
    std::memcpy(out, benchValues().data() + int64_t(k) * kPoints + first, size_t(last - first + 1) * sizeof(float));
  }
  std::pair<double, double> yDataExtent() override { return {0, 200}; }
};

void BM_DrawCurves(benchmark::State& state) {
  benchValues();  // made before the clock runs
  BenchPlot plot;
  const PlotPixelMap map(rectT<double>(0, 0, 800, 400), {0, double(kPoints - 1) / kRate}, {50, 150});
  TracePaths paths;
  for (auto _ : state) {
    int64_t first = 0, last = kPoints - 1;
    buildTracePaths(plot, &first, &last, map, {}, &paths);
    benchmark::DoNotOptimize(paths.paths.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kUnits * kPoints);
  state.counters["columns"] = double(paths.at(0, 0).size());
}

// The peer: one copy of the same values, as reading every value once at memory speed.
void BM_CopyOfTheValues(benchmark::State& state) {
  const std::vector<float>& v = benchValues();
  std::vector<float> out(v.size());
  for (auto _ : state) {
    std::memcpy(out.data(), v.data(), v.size() * sizeof(float));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kUnits * kPoints);
}

// scipy's times of the same values, once per run: name -> ms; empty when Python or scipy fail.
const std::map<std::string, double>& scipyTimes() {
  static const std::map<std::string, double> times = [] {
    std::map<std::string, double> t;
    char path[] = "/tmp/qvPlotBenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return t;
    const std::vector<float>& v = benchValues();
    const ssize_t want = ssize_t(v.size() * sizeof(float));
    const bool written = ::write(fd, v.data(), size_t(want)) == want;
    ::close(fd);
    if (written) {
      const std::string cmd = std::string("/usr/bin/python3 '") + QV_BENCH_DIR + "/scipyPeer.py' " + path + " " +
                              std::to_string(kUnits) + " " + std::to_string(kPoints) + " " + std::to_string(kRate);
      if (FILE* p = popen(cmd.c_str(), "r")) {
        char name[64];
        double ms;
        while (std::fscanf(p, "%63s %lf", name, &ms) == 2) t[name] = ms;
        pclose(p);
      }
    }
    std::remove(path);
    return t;
  }();
  return times;
}

void runCache(benchmark::State& state, const DigitalFilter& f, const char* peer) {
  benchValues();
  if (peer) scipyTimes();
  BenchPlot plot;
  plot.filter[0] = f;
  double total = 0;
  for (auto _ : state) {
    plot.dropFilteredCaches();
    const auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(plot.plotValue(0, 0, 0));
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kUnits * kPoints);
  const double ours = total / double(state.iterations());
  state.counters["ours_ms"] = ours;
  if (peer) {
    const auto it = scipyTimes().find(peer);
    if (it != scipyTimes().end()) {
      state.counters["scipy_ms"] = it->second;
      state.counters["ours_over_scipy"] = ours / it->second;
    } else {
      state.SetLabel("scipy peer not run");
    }
  }
}

void BM_CacheMean101(benchmark::State& s) { runCache(s, DigitalFilter{1, 101, {0, 0, 0, 0, 0}, 0}, "mean101"); }
void BM_CacheMedian101(benchmark::State& s) { runCache(s, DigitalFilter{7, 101, {0, 0, 0, 0, 0}, 0}, "median101"); }
void BM_CacheButterworth6(benchmark::State& s) {
  runCache(s, DigitalFilter{3, 0, {6, 20, 0, 0, 0}, 0}, "butterworth6");
}
// No scipy peer computes the same band-cleared wavelet transform.
void BM_CacheWavelet(benchmark::State& s) { runCache(s, DigitalFilter{6, 0, {0, 10, 0, 0, 2}, 0}, nullptr); }

}  // namespace

BENCHMARK(BM_DrawCurves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyOfTheValues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheMean101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheMedian101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheButterworth6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheWavelet)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
