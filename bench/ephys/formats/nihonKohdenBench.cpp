// The Nihon Kohden reader on the sample recording (waveform file, log, patient file and
// electrode names, read in place): opening it, and opening it then reading every channel whole,
// against the floor of a plain read of the same four files' bytes into memory; the channel reads
// also against a plain walk of the same words in memory.
#include "ephys/formats/NihonKodenEEGfile.h"

#include "tests/support/benchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string kBase = std::string(QV_SAMPLES_DIR) + "/nihonkohden/MB0400FU";
const char* const kExtensions[] = {".EEG", ".LOG", ".PNT", ".21E"};

// The floor: each file read whole with stdio; the waveform file's bytes handed back in `eeg`
// when it is given.
int64_t plainRead(std::vector<char>* eeg = nullptr) {
  int64_t bytes = 0;
  for (const char* ext : kExtensions) {
    FILE* f = std::fopen((kBase + ext).c_str(), "rb");
    if (!f) continue;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<char> buf(static_cast<size_t>(std::max(n, 0L)));
    buf.resize(std::fread(buf.data(), 1, buf.size(), f));
    bytes += int64_t(buf.size());
    benchmark::DoNotOptimize(buf.data());
    std::fclose(f);
    if (eeg && ext == kExtensions[0]) *eeg = std::move(buf);
  }
  return bytes;
}

// How far the samples the reader hands out lie from the words fread finds in the waveform file:
// the recording opened once more, every channel read whole, each sample against the word at its
// place in fread's bytes (offset binary, little-endian; the records where the reader finds
// them, each channel a column of rows of every channel's word and one more). The samples
// differing, or -1 when the recording does not open or the files' sizes part.
int64_t samplesDifferingFromFread(const QUrl& url) {
  std::vector<char> eeg;
  plainRead(&eeg);
  NihonKodenEEGfile f;
  if (f.openFile(url) != 0 || f.rawdata().size() != qsizetype(eeg.size())) return -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(eeg.data());
  const int64_t rowBytes = (f.chanN + 1) * 2;
  int64_t differing = 0;
  heapT<double> buf;
  for (int32_t c = 0; c < int32_t(f.chanN); ++c) {
    EEGChannelProtocol* ch = f.channel(c);
    if (!ch) return -1;
    ch->readDataAt(0, ch->sampleN(), buf);
    int64_t i = 0;
    for (int64_t r = 0; r < f.rasterN; ++r) {
      const int64_t start = f.rasterOffset(r) + c * 2;
      for (int64_t m = 0; m < f.raster && i < ch->sampleN(); ++m, ++i) {
        const int64_t at = start + m * rowBytes;
        if (at < 0 || at + 1 >= int64_t(eeg.size()) || i >= buf.count()) {
          ++differing;
          continue;
        }
        const double word = double(int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8) - 32768);
        differing += buf.data()[i] != word;
      }
    }
    differing += std::max<int64_t>(0, ch->sampleN() - i);  // samples with no word behind them
  }
  return differing;
}

// The floor of reading the channels: every channel's words taken one by one from the rows of
// the waveform file already in memory (each word on its own row, as the channels are asked for
// one at a time), record starts looked up beforehand.
void plainChannelWalk(const NihonKodenEEGfile& f, const std::vector<int64_t>& recordStarts, std::vector<double>& out) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(f.rawdata().constData());
  const int64_t rowBytes = (f.chanN + 1) * 2;
  out.resize(size_t(f.sampleN()));
  for (int64_t c = 0; c < f.chanN; ++c) {
    double* d = out.data();
    for (const int64_t start : recordStarts) {
      const unsigned char* q = bytes + start + c * 2;
      for (int64_t m = 0; m < f.raster; ++m, q += rowBytes)
        *d++ = double(int32_t(uint32_t(q[0]) | uint32_t(q[1]) << 8) - 32768);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// range(0): 0 open only, 1 open and read every channel whole.
void BM_NihonKohdenOpen(benchmark::State& state) {
  const bool readAll = state.range(0) != 0;
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(kBase + ".EEG"));
  double ours = 0, floor = 0, channelsOurs = 0, channelsFloor = 0;
  int64_t status = 0, channels = 0, samples = 0, bytes = 0;
  std::vector<int64_t> recordStarts;
  std::vector<double> walked;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      NihonKodenEEGfile f;
      status = f.openFile(url);
      channels = f.chanN;
      samples = f.sampleN();
      if (readAll && status == 0) {
        const auto c0 = std::chrono::steady_clock::now();
        heapT<double> buf;
        for (int32_t c = 0; c < int32_t(f.chanN); ++c)
          if (EEGChannelProtocol* ch = f.channel(c)) {
            ch->readDataAt(0, ch->sampleN(), buf);
            benchmark::DoNotOptimize(buf);
          }
        const auto c1 = std::chrono::steady_clock::now();
        channelsOurs += std::chrono::duration<double>(c1 - c0).count();
        recordStarts.resize(size_t(f.rasterN));
        for (int64_t r = 0; r < f.rasterN; ++r)
          recordStarts[size_t(r)] = f.rasterOffset(r);
        const auto c2 = std::chrono::steady_clock::now();
        plainChannelWalk(f, recordStarts, walked);
        channelsFloor += std::chrono::duration<double>(std::chrono::steady_clock::now() - c2).count();
        // The walk is not the reader's: its time leaves the reader's total.
        ours -= std::chrono::duration<double>(std::chrono::steady_clock::now() - c1).count();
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
  if (readAll && channelsFloor > 0) {
    // The channel reads alone against the plain walk of the same words.
    state.counters["channels_ms"] = channelsOurs * 1e3 / double(state.iterations());
    state.counters["walk_ms"] = channelsFloor * 1e3 / double(state.iterations());
    state.counters["ratio_walk"] = channelsOurs / channelsFloor;
  }
  // Once, after the timing: the samples as the reader gives them against fread's words.
  state.counters["samples_differing_vs_fread"] = double(samplesDifferingFromFread(url));
  state.counters["channels"] = double(channels);
  state.counters["samples"] = double(samples);
  state.counters["bytes"] = double(bytes);
}

BENCHMARK(BM_NihonKohdenOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
