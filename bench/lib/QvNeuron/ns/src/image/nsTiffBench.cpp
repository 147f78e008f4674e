// The neuron library's TIFF reader against libtiff's strip reader on the same stack: 200 pages of
// 1024 x 1024 16-bit samples, 64 rows per strip, written once by libtiff.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/image/tiff.h"
#include "tests/support/benchRatio.h"

#include <tiffio.h>

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 1024;
constexpr uint32_t kPages = 200;
constexpr uint32_t kRowsPerStrip = 64;

struct StackFile {
    std::string dir;
    std::string path;
    ~StackFile()
    {
        std::remove(path.c_str());
        std::remove(dir.c_str());
    }
    StackFile()
    {
        char name[] = "/tmp/nsTiffBenchXXXXXX";
        dir = mkdtemp(name) ? name : "/tmp";
        path = dir + "/stack.tif";
        TIFF* t = TIFFOpen(path.c_str(), "w");
        std::vector<uint16_t> rows(size_t(kSide) * kRowsPerStrip);
        for (uint32_t p = 0; p < kPages; ++p) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
            for (uint32_t s = 0; s < kSide / kRowsPerStrip; ++s) {
                for (size_t i = 0; i < rows.size(); ++i)
                    rows[i] = uint16_t((i * 2654435761u + p * 977 + s) >> 20);
                TIFFWriteEncodedStrip(t, s, rows.data(), tmsize_t(rows.size() * 2));
            }
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);
    }
};

StackFile& stack()
{
    static StackFile f;
    return f;
}

// libtiff's side of the scan for the largest sample, in the fastest form this processor has:
// 512-bit or 256-bit maxima, four at a time, from the first address on a 64-byte line (no load
// straddling two lines), the words before it and after the last block one by one.
uint16_t scalarLargest(const uint16_t* w, uint64_t n, uint16_t top)
{
    for (uint64_t k = 0; k < n; ++k)
        top = std::max(top, w[k]);
    return top;
}
uint64_t wordsToLine(const uint16_t* w, uint64_t n)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(w);
    return at % 2 ? 0 : std::min<uint64_t>(n, ((64 - at % 64) % 64) / 2);
}
__attribute__((target("avx512f,avx512bw"))) uint16_t largest512(const uint16_t* w, uint64_t n)
{
    const uint64_t head = wordsToLine(w, n);
    const uint16_t before = scalarLargest(w, head, 0);
    w += head;
    n -= head;
    __m512i m0 = _mm512_setzero_si512(), m1 = m0, m2 = m0, m3 = m0;
    uint64_t k = 0;
    for (; k + 128 <= n; k += 128) {
        m0 = _mm512_max_epu16(m0, _mm512_loadu_si512(w + k));
        m1 = _mm512_max_epu16(m1, _mm512_loadu_si512(w + k + 32));
        m2 = _mm512_max_epu16(m2, _mm512_loadu_si512(w + k + 64));
        m3 = _mm512_max_epu16(m3, _mm512_loadu_si512(w + k + 96));
    }
    alignas(64) uint16_t lanes[32];
    _mm512_store_si512(lanes, _mm512_max_epu16(_mm512_max_epu16(m0, m1), _mm512_max_epu16(m2, m3)));
    return scalarLargest(w + k, n - k, scalarLargest(lanes, 32, before));
}
__attribute__((target("avx2"))) uint16_t largest256(const uint16_t* w, uint64_t n)
{
    const uint64_t head = wordsToLine(w, n);
    const uint16_t before = scalarLargest(w, head, 0);
    w += head;
    n -= head;
    __m256i m0 = _mm256_setzero_si256(), m1 = m0, m2 = m0, m3 = m0;
    uint64_t k = 0;
    for (; k + 64 <= n; k += 64) {
        m0 = _mm256_max_epu16(m0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k)));
        m1 = _mm256_max_epu16(m1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + 16)));
        m2 = _mm256_max_epu16(m2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + 32)));
        m3 = _mm256_max_epu16(m3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + 48)));
    }
    alignas(32) uint16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_max_epu16(_mm256_max_epu16(m0, m1), _mm256_max_epu16(m2, m3)));
    return scalarLargest(w + k, n - k, scalarLargest(lanes, 16, before));
}
uint16_t largestSample(const uint8_t* bytes, uint64_t count)
{
    static const bool has512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    static const bool has256 = __builtin_cpu_supports("avx2");
    const auto* w = reinterpret_cast<const uint16_t*>(bytes);
    return has512 ? largest512(w, count / 2) : has256 ? largest256(w, count / 2) : scalarLargest(w, count / 2, 0);
}

// libtiff's read of every strip of every page into `buffer`, page after page (sized for the
// whole stack: a strip that would run past its end is not read); the bytes it read. `mode` is
// TIFFOpen's: "r" maps the file and copies the strips out of the mapping, "rm" reads each strip
// straight into the buffer. With `largest`, the largest sample of the stack is taken as well, as
// our reader gives it (the workspace takes the stack's intensity range from it): strip by strip,
// each scanned while it is still in the cache.
uint64_t libtiffStrips(const std::string& path, std::vector<uint8_t>& buffer, const char* mode = "r", uint16_t* largest = nullptr)
{
    TIFF* t = TIFFOpen(path.c_str(), mode);
    if (!t)
        return 0;
    uint8_t* at = buffer.data();
    uint8_t* const end = buffer.data() + buffer.size();
    uint16_t top = 0;
    do {
        const tstrip_t strips = TIFFNumberOfStrips(t);
        for (tstrip_t s = 0; s < strips; ++s) {
            const tmsize_t n = TIFFReadEncodedStrip(t, s, at, end - at);
            if (n > 0) {
                if (largest)
                    top = std::max(top, largestSample(at, uint64_t(n)));
                at += n;
            }
        }
    } while (at < end && TIFFReadDirectory(t));
    TIFFClose(t);
    if (largest)
        *largest = top;
    return uint64_t(at - buffer.data());
}

// Samples of two reads of the stack that differ.
int64_t samplesDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int64_t differing = 0;
    const auto* x = reinterpret_cast<const uint16_t*>(a.data());
    const auto* y = reinterpret_cast<const uint16_t*>(b.data());
    for (size_t i = 0; i < a.size() / 2; ++i)
        differing += x[i] != y[i];
    return differing;
}

void BM_NsTiffRead(benchmark::State& state)
{
    const std::string& path = stack().path; // written before the timing starts
    std::vector<uint8_t> buffer(size_t(kSide) * kSide * kPages * 2);
    for (auto _ : state) {
        TiffFile f;
        tiff_file_construct(&f, nullptr);
        if (tiff_file_read_into(&f, path.c_str(), buffer.data(), buffer.size(), nullptr, nullptr, nullptr) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
        tiff_file_destruct(&f, nullptr);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
    // Once, after the timing: the last read's samples against libtiff's strips of the same file
    // (the peer below).
    std::vector<uint8_t> peer(buffer.size());
    libtiffStrips(path, peer);
    state.counters["samples_differing_vs_libtiff"] = double(samplesDiffering(buffer, peer));
}
BENCHMARK(BM_NsTiffRead)->Unit(benchmark::kMillisecond);

// Ours and libtiff timed in turn in one loop, each into a buffer of its own allocated and written
// once before the loop, so no read pays for pages another one freed; medians of every iteration.
// libtiff reads in its faster form on this stack, TIFFOpen's mode "rm": each strip read straight
// into the buffer, where its default mapping of the file took a tenth to a third longer
// (BM_LibtiffStripRead below). libtiff runs twice in each iteration: its strips alone
// ("libtiff_ms", "ratio"), and its strips with the largest sample taken as they come in
// ("libtiff_largest_ms", "ratio_same_work"), the work our read does: it gives the largest sample
// with the pixels, and the scan for it was as much as a twentieth of the read's time. Each of the
// three goes first, second and last in as many iterations. After the loop the last reads are
// compared sample by sample, and our largest sample with libtiff's; a read short of the stack
// counts every sample of it as differing.
void BM_NsTiffReadInTurnWithLibtiff(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string& path = stack().path;
    const size_t bytes = size_t(kSide) * kSide * kPages * 2;
    std::vector<uint8_t> ours(bytes, 1), peer(bytes, 2), peerLargest(bytes, 3);
    std::vector<double> oursSeconds, peerSeconds, peerLargestSeconds;
    bool failed = false;
    uint64_t peerRead = 0, peerLargestRead = 0, oursLargest = 0;
    uint16_t libtiffLargest = 0;
    auto runOurs = [&] {
        const auto t0 = Clock::now();
        TiffFile f;
        tiff_file_construct(&f, nullptr);
        failed = failed || tiff_file_read_into(&f, path.c_str(), ours.data(), ours.size(), nullptr, nullptr, nullptr) != 0;
        oursLargest = f.max_value;
        tiff_file_destruct(&f, nullptr);
        benchmark::DoNotOptimize(ours.data());
        oursSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    auto runPeer = [&] {
        const auto t0 = Clock::now();
        peerRead = libtiffStrips(path, peer, "rm");
        benchmark::DoNotOptimize(peer.data());
        peerSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    auto runPeerLargest = [&] {
        const auto t0 = Clock::now();
        peerLargestRead = libtiffStrips(path, peerLargest, "rm", &libtiffLargest);
        benchmark::DoNotOptimize(peerLargest.data());
        benchmark::DoNotOptimize(libtiffLargest);
        peerLargestSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    int64_t round = 0;
    for (auto _ : state) {
        switch (round++ % 3) {
        case 0: runOurs(), runPeer(), runPeerLargest(); break;
        case 1: runPeer(), runPeerLargest(), runOurs(); break;
        default: runPeerLargest(), runOurs(), runPeer(); break;
        }
        if (failed) {
            state.SkipWithError("our read failed");
            return;
        }
    }
    setMedianRatioCounters(state, oursSeconds, peerSeconds, "libtiff_ms");
    const double largestMs = medianMs(peerLargestSeconds);
    state.counters["libtiff_largest_ms"] = largestMs;
    state.counters["ratio_same_work"] = largestMs > 0 ? medianMs(oursSeconds) / largestMs : 0;
    const int64_t all = int64_t(bytes / 2);
    state.counters["samples_differing"] = double((peerRead == bytes ? samplesDiffering(ours, peer) : all) +
                                                 (peerLargestRead == bytes ? samplesDiffering(ours, peerLargest) : all));
    state.counters["largest_sample_apart"] = double(oursLargest > libtiffLargest ? oursLargest - libtiffLargest : libtiffLargest - oursLargest);
}
BENCHMARK(BM_NsTiffReadInTurnWithLibtiff)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

// libtiff's other form, through a mapping of the file (TIFFOpen's default).
void BM_LibtiffStripRead(benchmark::State& state)
{
    const std::string& path = stack().path;
    std::vector<uint8_t> buffer(size_t(kSide) * kSide * kPages * 2);
    for (auto _ : state) {
        libtiffStrips(path, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_LibtiffStripRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
