// Building an event ensemble's waveforms: M events cut over a window of W points from one
// channel of 10^6 points, against the floor of a plain strided copy of the same M x W samples
// into one block. The ratio says how far cutting is from reading each sample once; ratio_pairs
// compares with the output a cut must make, two vectors per event (times and values) over a
// window already known.
#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"

#include "tests/support/benchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kPoints = 1000000;
constexpr double kStepSec = 1e-4;  // 10 kHz
// Events stay this far from the ends, so every window lies whole inside the recording.
constexpr int64_t kMargin = 5000;

QByteArray floats(int64_t n, const auto& valueAt) {
  return eventEnsembleFloatBlock(n, [&](int64_t i) { return float(valueAt(i)); });
}

// One experiment, one cell, one channel "ad" with set 0 holding `events` peaks spread evenly.
void build(EventEnsemble& ens, int64_t events) {
  auto x = std::make_shared<EventEnsembleExp>();
  x->totalDurationSec = double(kPoints) * kStepSec;
  x->dict = {{"lapseArrayF32", floats(kPoints, [](int64_t i) { return double(i) * kStepSec; })}};
  x->hasDict = true;
  auto cell = std::make_shared<EventEnsembleCell>();
  auto ch = std::make_shared<EventEnsembleChan>();
  ch->dict = {{"dataTypeID", "ad"},
              {"waveformF32", floats(kPoints, [](int64_t i) { return std::sin(double(i) * 0.01) + double(i % 97) * 0.01; })}};
  ch->hasDict = true;
  auto set = std::make_shared<EventEnsembleDetectSet>();
  set->dict = {{"waveformF32_baseline", floats(kPoints, [](int64_t) { return 0.0; })}, {"setID", 0}};
  set->hasDict = true;
  const int64_t gap = (kPoints - 2 * kMargin) / events;
  for (int64_t e = 0; e < events; ++e) {
    const int64_t f = kMargin + e * gap;
    set->events.push_back(std::make_shared<EventEnsembleEvent>(
        QVariantMap{{"lapseSec", double(f) * kStepSec}, {"lapseFrame", qlonglong(f)}, {"peakVal", 2.0},
                    {"startFrame", qlonglong(f)}, {"endFrame", qlonglong(f)}}));
  }
  ch->detectSets.push_back(set);
  cell->channels.insert("ad", ch);
  x->cells.push_back(cell);
  ens.addExp(x);
  ens.waveformParams["isBaselineSubtraction"] = false;
  ens.waveformParams["alignMethod"] = 0;
}

// range(0) events, range(1) points per window.
void BM_EnsembleWaveforms(benchmark::State& state) {
  const int64_t events = state.range(0), window = state.range(1);
  EventEnsemble ens;
  build(ens, events);
  const double half = double(window) / 2 * kStepSec;
  const QByteArray data = ens.exps[0]->cells[0]->channels["ad"]->fullLengthWaveform();
  const float* src = reinterpret_cast<const float*>(data.constData());
  const int64_t gap = (kPoints - 2 * kMargin) / events;
  const QByteArray times = ens.exps[0]->dict["lapseArrayF32"].toByteArray();
  const float* t = reinterpret_cast<const float*>(times.constData());
  std::vector<float> block;
  // The second floor: what a cut must make of each event, its times from the alignment point and
  // its values as two vectors of their own, with the window already known.
  std::vector<std::pair<std::vector<float>, std::vector<float>>> pairs;
  double ours = 0, floor = 0, pairFloor = 0;
  int64_t cut = 0, cutPoints = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    EventEnsembleWaveformGroups groups;
    ens.exps[0]->addWaveformsTo(&groups, *ens.plot1, -1, false, false, {-half, half}, {-1, -1});
    const auto t1 = std::chrono::steady_clock::now();
    // The floor: the same windows copied one after the other into a block made for them.
    block.assign(size_t(events * window), 0.0f);
    for (int64_t e = 0; e < events; ++e)
      std::memcpy(block.data() + e * window, src + kMargin + e * gap - window / 2, size_t(window) * sizeof(float));
    benchmark::DoNotOptimize(block.data());
    const auto t2 = std::chrono::steady_clock::now();
    cut = groups.empty() ? 0 : int64_t(groups[0].size());
    cutPoints = cut ? int64_t(groups[0][0].y.size()) : 0;
    pairs.clear();
    pairs.reserve(size_t(events));
    const auto t3 = std::chrono::steady_clock::now();
    for (int64_t e = 0; e < events; ++e) {
      const int64_t a = kMargin + e * gap, s = a - window / 2;
      std::vector<float> x(t + s, t + s + cutPoints);
      for (float& v : x) v -= t[a];
      pairs.emplace_back(std::move(x), std::vector<float>(src + s, src + s + cutPoints));
    }
    benchmark::DoNotOptimize(pairs.data());
    const auto t4 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
    pairFloor += std::chrono::duration<double>(t4 - t3).count();
    benchmark::DoNotOptimize(groups);
  }
  setRatioCounters(state, ours, floor, state.iterations(), "copy_ms");
  state.counters["pairs_ms"] = pairFloor * 1e3 / double(state.iterations());
  state.counters["ratio_pairs"] = pairFloor > 0 ? ours / pairFloor : 0;
  state.counters["waveforms"] = double(cut);
  state.counters["points_each"] = double(cutPoints);
}

BENCHMARK(BM_EnsembleWaveforms)
    ->Args({1000, 200})
    ->Args({10000, 200})
    ->Args({1000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
