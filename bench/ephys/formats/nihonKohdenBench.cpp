// The Nihon Kohden reader on the sample recording (waveform file, log, patient file and
// electrode names, read in place): opening it, and opening it then reading every channel whole,
// against the floor of a plain read of the same four files' bytes into memory.
#include "ephys/formats/NihonKodenEEGfile.h"

#include "tests/support/benchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string kBase = std::string(QV_SAMPLES_DIR) + "/nihonkohden/MB0400FU";
const char* const kExtensions[] = {".EEG", ".LOG", ".PNT", ".21E"};

// The floor: each file read whole with stdio.
int64_t plainRead() {
  int64_t bytes = 0;
  for (const char* ext : kExtensions) {
    FILE* f = std::fopen((kBase + ext).c_str(), "rb");
    if (!f) continue;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<char> buf(static_cast<size_t>(n));
    bytes += int64_t(std::fread(buf.data(), 1, buf.size(), f));
    benchmark::DoNotOptimize(buf.data());
    std::fclose(f);
  }
  return bytes;
}

// range(0): 0 open only, 1 open and read every channel whole.
void BM_NihonKohdenOpen(benchmark::State& state) {
  const bool readAll = state.range(0) != 0;
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(kBase + ".EEG"));
  double ours = 0, floor = 0;
  int64_t status = 0, channels = 0, samples = 0, bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      NihonKodenEEGfile f;
      status = f.openFile(url);
      channels = f.chanN;
      samples = f.sampleN();
      if (readAll && status == 0) {
        heapT<double> buf;
        for (int32_t c = 0; c < int32_t(f.chanN); ++c)
          if (EEGChannelProtocol* ch = f.channel(c)) {
            ch->readDataAt(0, ch->sampleN(), buf);
            benchmark::DoNotOptimize(buf);
          }
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    bytes = plainRead();
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
  }
  if (status != 0) state.SkipWithError("the sample recording did not open");
  setRatioCounters(state, ours, floor, state.iterations(), "read_ms");
  state.counters["channels"] = double(channels);
  state.counters["samples"] = double(samples);
  state.counters["bytes"] = double(bytes);
}

BENCHMARK(BM_NihonKohdenOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
