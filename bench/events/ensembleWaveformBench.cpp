// Building an event ensemble's waveforms: M events cut over a window of W points from one
// channel of 10^6 points, against the floor of a plain strided copy of the same samples (as many
// as each cut waveform holds, W + 1) into one block. The ratio says how far cutting is from
// reading each sample once; ratio_pairs compares with the output a cut must make, two vectors
// per event (times and values) over a window already known.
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

// range(0) events, range(1) points per window. Each iteration times the cut and its two floors in
// turn (the side that goes first changes from one iteration to the next), each side's median
// reported: a moment the core's neighbours slowed one iteration down moves neither. Every side
// writes into memory the process already holds, the same in every iteration: the copy into its
// block, the cut and the pairs into lists made afresh while the previous iteration's lists are
// still held, as a plot holds its waveforms while new ones are cut; the lists before those go
// with the clock stopped. (Freeing all of them at once let the allocator hand their pages back
// to the system or not, as the heap lay: the next cut then faulted 16-40 MB of fresh pages in,
// or did not, and took 4 or 17 ms for the same work.) "waveforms_differing" counts the cut
// waveforms whose values are not the copy's; a window's last point may fall either side of its
// end by the times' rounding, so a waveform holds W - 1 to W + 1 points.
void BM_EnsembleWaveforms(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int64_t events = state.range(0), window = state.range(1);
  EventEnsemble ens;
  build(ens, events);
  const double half = double(window) / 2 * kStepSec;
  const QByteArray data = ens.exps[0]->cells[0]->channels["ad"]->fullLengthWaveform();
  const float* src = reinterpret_cast<const float*>(data.constData());
  const int64_t gap = (kPoints - 2 * kMargin) / events;
  const QByteArray times = ens.exps[0]->dict["lapseArrayF32"].toByteArray();
  const float* t = reinterpret_cast<const float*>(times.constData());
  // The points a cut waveform holds at most (both ends of the window): the floors copy as many.
  const int64_t cutPoints = window + 1;
  // The floor: the same windows copied one after the other into a block made for them.
  std::vector<float> block(size_t(events * cutPoints));
  // The second floor: what a cut must make of each event, its times from the alignment point and
  // its values as two vectors of their own, with the window already known.
  std::vector<std::pair<std::vector<float>, std::vector<float>>> pairs;
  std::vector<double> ours, floor, pairFloor;
  EventEnsembleWaveformGroups groups, heldGroups;
  std::vector<std::pair<std::vector<float>, std::vector<float>>> heldPairs;
  int64_t cut = 0, differing = 0, round = 0;
  auto runOurs = [&] {
    const auto t0 = Clock::now();
    ens.exps[0]->addWaveformsTo(&groups, *ens.plot1, -1, false, false, {-half, half}, {-1, -1});
    benchmark::DoNotOptimize(groups.data());
    ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  };
  auto runCopy = [&] {
    const auto t0 = Clock::now();
    for (int64_t e = 0; e < events; ++e)
      std::memcpy(block.data() + e * cutPoints, src + kMargin + e * gap - window / 2, size_t(cutPoints) * sizeof(float));
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
    floor.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  };
  auto runPairs = [&] {
    const auto t0 = Clock::now();
    pairs.reserve(size_t(events));
    for (int64_t e = 0; e < events; ++e) {
      const int64_t a = kMargin + e * gap, s = a - window / 2;
      std::vector<float> x(t + s, t + s + cutPoints);
      for (float& v : x) v -= t[a];
      pairs.emplace_back(std::move(x), std::vector<float>(src + s, src + s + cutPoints));
    }
    benchmark::DoNotOptimize(pairs.data());
    pairFloor.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  };
  for (auto _ : state) {
    inTurn(round, runOurs, runCopy);
    runPairs();
    state.PauseTiming();
    cut = groups.empty() ? 0 : int64_t(groups[0].size());
    differing = cut == events ? 0 : events;
    for (int64_t e = 0; e < cut && e < events; ++e) {
      const std::vector<float>& y = groups[0][size_t(e)].y;
      const float* row = block.data() + e * cutPoints;
      // The copy's row starts at the window's nominal first point; the cut's first point is that
      // one or a neighbour of it, as the times round.
      const size_t n = std::min(y.size(), size_t(cutPoints - 1));
      const bool sized = y.size() + 2 >= size_t(cutPoints) && y.size() <= size_t(cutPoints);
      const bool same = sized && (std::memcmp(y.data(), row, n * sizeof(float)) == 0 ||
                                  std::memcmp(y.data(), row + 1, n * sizeof(float)) == 0 ||
                                  std::memcmp(y.data() + 1, row, (n - 1) * sizeof(float)) == 0);
      differing += same ? 0 : 1;
    }
    // This iteration's lists are held through the next one; the ones before them go.
    heldGroups = std::move(groups);
    groups.clear();
    heldPairs = std::move(pairs);
    pairs.clear();
    ++round;
    state.ResumeTiming();
  }
  setMedianRatioCounters(state, ours, floor, "copy_ms");
  state.counters["pairs_ms"] = medianMs(pairFloor);
  state.counters["ratio_pairs"] = medianMs(pairFloor) > 0 ? medianMs(ours) / medianMs(pairFloor) : 0;
  state.counters["waveforms"] = double(cut);
  state.counters["points_each"] = cut > 0 ? double(heldGroups[0][0].y.size()) : 0;
  state.counters["waveforms_differing"] = double(differing);
}

// Fixed counts, each about half a second of cuts: enough iterations that the medians hold when
// the smallest case's copy takes 60 us.
BENCHMARK(BM_EnsembleWaveforms)
    ->Args({1000, 200})
    ->Iterations(1001)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EnsembleWaveforms)
    ->Args({10000, 200})
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EnsembleWaveforms)
    ->Args({1000, 5000})
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
