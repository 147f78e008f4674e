// Reading a data fork in 16 MiB pieces, and the cost of keeping type codes in a companion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files/fileManager.h"

namespace {

std::string makeFile(int64_t bytes) {
  std::string path = (std::filesystem::temp_directory_path() / ("qv-bench-fork-" + std::to_string(::getpid()))).string();
  std::ofstream out(path, std::ios::binary);
  std::vector<char> chunk(1 << 20, 'q');
  for (int64_t done = 0; done < bytes; done += int64_t(chunk.size())) out.write(chunk.data(), std::streamsize(chunk.size()));
  return path;
}

void BM_ReadDataForkInPieces(benchmark::State& state) {
  const int64_t bytes = state.range(0) << 20;
  std::string path = makeFile(bytes);
  FSRef ref;
  FSPathMakeRef(path, &ref, nullptr);
  std::vector<char> buffer(static_cast<size_t>(bytes));
  for (auto _ : state) {
    FSIORefNum num = 0;
    FSOpenFork(ref, ForkKind::data, fsRdPerm, &num);
    for (int64_t at = 0; at < bytes; at += 0x1000000) {
      uint64_t got = 0;
      int64_t piece = std::min<int64_t>(0x1000000, bytes - at);
      FSReadFork(num, fsAtMark, 0, uint64_t(piece), buffer.data() + at, &got);
    }
    FSCloseFork(num);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadDataForkInPieces)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_SetTypeCreatorThroughCompanion(benchmark::State& state) {
  std::string path = makeFile(1);
  FSRef ref;
  FSPathMakeRef(path, &ref, nullptr);
  uint8_t info[32] = {0};
  uint32_t n = 0;
  for (auto _ : state) {
    info[3] = uint8_t(++n);  // a change every time, so the companion is written
    FSCatalogSetFinderInfo(ref, info);
  }
  FSDeleteObject(ref);
}
BENCHMARK(BM_SetTypeCreatorThroughCompanion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
