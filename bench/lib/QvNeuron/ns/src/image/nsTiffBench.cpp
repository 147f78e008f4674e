// The neuron library's TIFF reader against libtiff's strip reader on the same stack: 200 pages of
// 1024 x 1024 16-bit samples, 64 rows per strip, written once by libtiff.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/image/tiff.h"

#include <tiffio.h>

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
// whole stack: a strip that would run past its end is not read).
void libtiffStrips(const std::string& path, std::vector<uint8_t>& buffer)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return;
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
    int64_t differing = 0;
    const auto* ours = reinterpret_cast<const uint16_t*>(buffer.data());
    const auto* theirs = reinterpret_cast<const uint16_t*>(peer.data());
    for (size_t i = 0; i < buffer.size() / 2; ++i)
        differing += ours[i] != theirs[i];
    state.counters["samples_differing_vs_libtiff"] = double(differing);
}
BENCHMARK(BM_NsTiffRead)->Unit(benchmark::kMillisecond);

// As the application reads: with cancel and progress functions, asked between pages.
void BM_NsTiffReadWithProgress(benchmark::State& state)
{
    const std::string& path = stack().path;
    std::vector<uint8_t> buffer(size_t(kSide) * kSide * kPages * 2);
    float last = 0;
    for (auto _ : state) {
        TiffFile f;
        tiff_file_construct(&f, nullptr);
        if (tiff_file_read_into(
                &f, path.c_str(), buffer.data(), buffer.size(), [](void*) { return false; },
                [](void* user, float percent) { *static_cast<float*>(user) = percent; }, &last) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
        tiff_file_destruct(&f, nullptr);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_NsTiffReadWithProgress)->Unit(benchmark::kMillisecond);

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
