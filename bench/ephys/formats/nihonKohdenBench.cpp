// The Nihon Kohden reader on the sample recording (waveform file, log, patient file and
// electrode names, read in place): opening it, against a plain read of the same four files'
// bytes into memory; and opening it then reading every channel whole, against the same read
// followed by every channel's words decoded from the bytes read.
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

// The peer's reading of the channels: every channel's words taken one by one from the rows of
// the waveform file fread brought into memory (each word on its own row, as the channels are
// asked for one at a time) into one buffer of doubles, as the reader's channels fill theirs;
// record starts looked up beforehand.
void plainChannelWalk(const std::vector<char>& eeg, int64_t chanN, int64_t raster,
                      const std::vector<int64_t>& recordStarts, std::vector<double>& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(eeg.data());
  const int64_t rowBytes = (chanN + 1) * 2;
  out.resize(recordStarts.size() * size_t(raster));
  for (int64_t c = 0; c < chanN; ++c) {
    double* d = out.data();
    for (const int64_t start : recordStarts) {
      const unsigned char* q = bytes + start + c * 2;
      for (int64_t m = 0; m < raster; ++m, q += rowBytes)
        *d++ = double(int32_t(uint32_t(q[0]) | uint32_t(q[1]) << 8) - 32768);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// range(0): 0 open only, against fread of the four files; 1 open and read every channel whole,
// against fread of the four files and every channel's words decoded from fread's bytes. The two
// sides are timed in turn, each iteration from nothing (the buffers of both are made and freed
// within it), and their medians compared.
void BM_NihonKohdenOpen(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const bool readAll = state.range(0) != 0;
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(kBase + ".EEG"));
  int64_t status = 0, channels = 0, samples = 0, bytes = 0, raster = 0;
  // Where the records start, the channels and the samples in a record: taken once before the
  // timing from the reader, so the peer walks exactly the words the reader reads.
  std::vector<int64_t> recordStarts;
  {
    NihonKodenEEGfile f;
    status = f.openFile(url);
    channels = f.chanN;
    samples = f.sampleN();
    raster = f.raster;
    for (int64_t r = 0; r < f.rasterN; ++r) recordStarts.push_back(f.rasterOffset(r));
  }
  std::vector<double> ours, peer, oursChannels, peerChannels;
  auto runOurs = [&] {
    const auto t0 = Clock::now();
    NihonKodenEEGfile f;
    status = f.openFile(url);
    const auto t1 = Clock::now();
    if (readAll && status == 0) {
      heapT<double> buf;
      for (int32_t c = 0; c < int32_t(f.chanN); ++c)
        if (EEGChannelProtocol* ch = f.channel(c)) {
          ch->readDataAt(0, ch->sampleN(), buf);
          benchmark::DoNotOptimize(buf);
        }
    }
    const auto t2 = Clock::now();
    ours.push_back(std::chrono::duration<double>(t2 - t0).count());
    if (readAll) oursChannels.push_back(std::chrono::duration<double>(t2 - t1).count());
  };
  auto runPeer = [&] {
    const auto t0 = Clock::now();
    std::vector<char> eeg;
    bytes = plainRead(&eeg);
    const auto t1 = Clock::now();
    if (readAll) {
      std::vector<double> out;
      plainChannelWalk(eeg, channels, raster, recordStarts, out);
    }
    const auto t2 = Clock::now();
    peer.push_back(std::chrono::duration<double>(t2 - t0).count());
    if (readAll) peerChannels.push_back(std::chrono::duration<double>(t2 - t1).count());
  };
  int64_t round = 0;
  for (auto _ : state) inTurn(round++, runOurs, runPeer);
  if (status != 0) state.SkipWithError("the sample recording did not open");
  setMedianRatioCounters(state, ours, peer, "read_ms");
  if (readAll) {
    // The channel reads alone against the walk of the same words.
    const double oc = medianMs(oursChannels), pc = medianMs(peerChannels);
    state.counters["channels_ms"] = oc;
    state.counters["walk_ms"] = pc;
    if (pc > 0) state.counters["ratio_walk"] = oc / pc;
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
