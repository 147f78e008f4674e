// The "newformat" codec and zstd level 3 on the same blocks of sweep-like samples; bytes per
// second count the 16-bit samples (2 bytes each) on both sides.
#include <benchmark/benchmark.h>

#include "ephys/data/NewFormatCodec.h"
#include "tests/ephys/data/codecBlocks.h"
#include "tests/ephys/data/formerNewFormatEncoder.h"
#include "tests/support/benchRatio.h"

#include <zstd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// One channel of a recorded file: 18425108.abf holds 2 channels of 250,000 little-endian
// samples, interleaved, from byte 19,456 on (as its header listing in the samples says).
std::vector<int16_t> recordedChannel(int channel)
{
    std::ifstream in(std::string(QV_SAMPLES_DIR) + "/abf/18425108.abf", std::ios::binary);
    std::vector<int16_t> v;
    if (!in.seekg(19456))
        return v;
    std::vector<unsigned char> raw(500000 * 2);
    if (!in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size())))
        return v;
    for (size_t i = size_t(channel); i < 500000; i += 2)
        v.push_back(int16_t(uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8))));
    return v;
}

// Block kinds: 0 a sweep (sine of 3,000 counts, noise +-200), 1 a quiet sweep (noise +-6),
// 2 and 3 the current and voltage channels of a recording (whole channel, n ignored).
std::vector<int16_t> blockOf(int kind, int64_t n)
{
    switch (kind) {
    case 0:
        return codecBlocks::noisySine(n, 3000, 200, 7);
    case 1:
        return codecBlocks::noisySine(n, 40, 6, 8);
    default:
        return recordedChannel(kind - 2);
    }
}

void BM_NewFormatEncode(benchmark::State& state)
{
    const auto values = blockOf(int(state.range(0)), state.range(1));
    if (values.empty())
        return state.SkipWithError("no samples");
    NewFormatCodec codec;
    std::vector<uint16_t> words;
    for (auto _ : state) {
        words.clear();
        codec.encode(values.data(), int64_t(values.size() * 2), &words);
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(values.size() * 2));
    state.counters["ratio"] = double(values.size()) / double(words.size());
}

// The encoder as it was, for before-and-after ratios in one run.
void BM_NewFormatEncodeFormer(benchmark::State& state)
{
    const auto values = blockOf(int(state.range(0)), state.range(1));
    if (values.empty())
        return state.SkipWithError("no samples");
    auto codec = std::make_unique<formerNewFormatEncoder::FormerEncoder>();
    std::vector<uint16_t> words;
    for (auto _ : state) {
        words.clear();
        codec->encode(values.data(), int64_t(values.size() * 2), &words);
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(values.size() * 2));
    state.counters["ratio"] = double(values.size()) / double(words.size());
}

void BM_NewFormatDecode(benchmark::State& state)
{
    const auto values = blockOf(int(state.range(0)), state.range(1));
    if (values.empty())
        return state.SkipWithError("no samples");
    NewFormatCodec codec;
    std::vector<uint16_t> words;
    codec.encode(values.data(), int64_t(values.size() * 2), &words);
    std::vector<int16_t> out(values.size());
    for (auto _ : state) {
        codec.decode(words.data(), int64_t(words.size() * 2), int64_t(out.size() * 2), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != values)
        state.SkipWithError("decoded block differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(values.size() * 2));
}

void BM_Zstd3Encode(benchmark::State& state)
{
    const auto values = blockOf(int(state.range(0)), state.range(1));
    if (values.empty())
        return state.SkipWithError("no samples");
    const size_t bytes = values.size() * 2;
    std::vector<char> dst(ZSTD_compressBound(bytes));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    size_t got = 0;
    for (auto _ : state) {
        got = ZSTD_compressCCtx(cctx, dst.data(), dst.size(), values.data(), bytes, 3);
        benchmark::DoNotOptimize(dst.data());
    }
    ZSTD_freeCCtx(cctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["ratio"] = double(bytes) / double(got);
}

void BM_Zstd3Decode(benchmark::State& state)
{
    const auto values = blockOf(int(state.range(0)), state.range(1));
    if (values.empty())
        return state.SkipWithError("no samples");
    const size_t bytes = values.size() * 2;
    std::vector<char> dst(ZSTD_compressBound(bytes));
    const size_t got = ZSTD_compress(dst.data(), dst.size(), values.data(), bytes, 3);
    std::vector<int16_t> out(values.size());
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    for (auto _ : state) {
        ZSTD_decompressDCtx(dctx, out.data(), bytes, dst.data(), got);
        benchmark::DoNotOptimize(out.data());
    }
    ZSTD_freeDCtx(dctx);
    if (out != values)
        state.SkipWithError("decoded block differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Ours and zstd decoding the same block in turn in one loop, medians of every iteration: timed
// apart, one burst of the machine's other work during zstd's half second moved the ratio by
// more than half between two runs while ours stayed put.
void BM_NewFormatDecodeInTurnWithZstd(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto values = blockOf(int(state.range(0)), state.range(1));
    if (values.empty())
        return state.SkipWithError("no samples");
    const size_t bytes = values.size() * 2;
    NewFormatCodec codec;
    std::vector<uint16_t> words;
    codec.encode(values.data(), int64_t(bytes), &words);
    std::vector<char> packed(ZSTD_compressBound(bytes));
    const size_t got = ZSTD_compress(packed.data(), packed.size(), values.data(), bytes, 3);
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    std::vector<int16_t> ours(values.size()), peer(values.size());
    std::vector<double> oursSeconds, peerSeconds;
    auto runOurs = [&] {
        const auto t0 = Clock::now();
        codec.decode(words.data(), int64_t(words.size() * 2), int64_t(bytes), ours.data());
        benchmark::DoNotOptimize(ours.data());
        oursSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    auto runPeer = [&] {
        const auto t0 = Clock::now();
        ZSTD_decompressDCtx(dctx, peer.data(), bytes, packed.data(), got);
        benchmark::DoNotOptimize(peer.data());
        peerSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    int64_t round = 0;
    for (auto _ : state)
        inTurn(round++, runOurs, runPeer);
    ZSTD_freeDCtx(dctx);
    // Both decodes against the block they were made from, so the table shows the two did the
    // same work.
    int64_t differing = 0;
    for (size_t i = 0; i < values.size(); ++i)
        differing += int64_t(ours[i] != values[i]) + int64_t(peer[i] != values[i]);
    setMedianRatioCounters(state, oursSeconds, peerSeconds, "peer_ms");
    state.counters["samples_differing"] = double(differing);
}

// (block kind, samples per block): a 64 Ki-sample channel and a 1 Mi-sample channel.
void blockArgs(benchmark::internal::Benchmark* b)
{
    for (int kind : {0, 1})
        for (int64_t n : {int64_t(1) << 16, int64_t(1) << 20})
            b->Args({kind, n});
    b->Args({2, 250000});
    b->Args({3, 250000});
}

} // namespace

BENCHMARK(BM_NewFormatEncode)->Apply(blockArgs);
BENCHMARK(BM_NewFormatEncodeFormer)->Apply(blockArgs);
BENCHMARK(BM_Zstd3Encode)->Apply(blockArgs);
BENCHMARK(BM_NewFormatDecode)->Apply(blockArgs);
BENCHMARK(BM_Zstd3Decode)->Apply(blockArgs);
BENCHMARK(BM_NewFormatDecodeInTurnWithZstd)->Args({0, int64_t(1) << 16})->Iterations(2001)->UseRealTime();
