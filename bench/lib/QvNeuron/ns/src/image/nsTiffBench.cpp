// The neuron library's TIFF reader against libtiff's strip reader on the same stack: 200 pages of
// 1024 x 1024 16-bit samples, 64 rows per strip, written once by libtiff.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/image/tiff.h"
#include "tests/support/benchRatio.h"

#include <tiffio.h>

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

// libtiff's read of every strip of every page into `buffer`, page after page (sized for the
// whole stack: a strip that would run past its end is not read); the bytes it read. `mode` is
// TIFFOpen's: "r" maps the file and copies the strips out of the mapping, "rm" reads each strip
// straight into the buffer.
uint64_t libtiffStrips(const std::string& path, std::vector<uint8_t>& buffer, const char* mode = "r")
{
    TIFF* t = TIFFOpen(path.c_str(), mode);
    if (!t)
        return 0;
    uint8_t* at = buffer.data();
    uint8_t* const end = buffer.data() + buffer.size();
    do {
        const tstrip_t strips = TIFFNumberOfStrips(t);
        for (tstrip_t s = 0; s < strips; ++s) {
            const tmsize_t n = TIFFReadEncodedStrip(t, s, at, end - at);
            if (n > 0)
                at += n;
        }
    } while (at < end && TIFFReadDirectory(t));
    TIFFClose(t);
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
// (BM_LibtiffStripRead below). After the loop the last reads of both are compared sample by
// sample; a read short of the stack counts every sample of it as differing.
void BM_NsTiffReadInTurnWithLibtiff(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string& path = stack().path;
    const size_t bytes = size_t(kSide) * kSide * kPages * 2;
    std::vector<uint8_t> ours(bytes, 1), peer(bytes, 2);
    std::vector<double> oursSeconds, peerSeconds;
    bool failed = false;
    uint64_t peerRead = 0;
    auto runOurs = [&] {
        const auto t0 = Clock::now();
        TiffFile f;
        tiff_file_construct(&f, nullptr);
        failed = failed || tiff_file_read_into(&f, path.c_str(), ours.data(), ours.size(), nullptr, nullptr, nullptr) != 0;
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
    int64_t round = 0;
    for (auto _ : state) {
        inTurn(round++, runOurs, runPeer);
        if (failed) {
            state.SkipWithError("our read failed");
            return;
        }
    }
    setMedianRatioCounters(state, oursSeconds, peerSeconds, "libtiff_ms");
    state.counters["samples_differing"] = double(peerRead == bytes ? samplesDiffering(ours, peer) : int64_t(bytes / 2));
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
