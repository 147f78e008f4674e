// A multi-page TIFF opened as one time lapse: 200 and 2,000 plain 512 x 512 16-bit pages (100 MB
// and 1 GB, written by libtiff), the open returning with its first frame in ("first_ms": what the
// window waits for) and then every frame in ("all_ms"), against libtiff in this binary reading
// the first page and every page into one buffer, in a benchmark of its own; each counts the
// frames it read that differ from those written. The file is read from the page cache (it was
// just written, and each run reads it again).
#include <benchmark/benchmark.h>

#include "image/formats/BioImageTiff.h"

#include <tiffio.h>

#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 512;

struct StackFile {
    QTemporaryDir dir;
    std::string path;
};

// The value at `i` of page `n` as the file holds it.
uint16_t pageValue(size_t i, int n) { return uint16_t((i + size_t(n) * 977) * 2654435761u >> 20); }

// The file of `pages` pages, written once.
const std::string& stackFile(int pages)
{
    static std::map<int, std::unique_ptr<StackFile>> made;
    auto& slot = made[pages];
    if (slot)
        return slot->path;
    slot = std::make_unique<StackFile>();
    slot->path = slot->dir.filePath(QStringLiteral("stack%1.tif").arg(pages)).toStdString();
    TIFF* t = TIFFOpen(slot->path.c_str(), "w");
    std::vector<uint16_t> page(size_t(kSide) * kSide);
    for (int n = 0; t && n < pages; ++n) {
        for (size_t i = 0; i < page.size(); ++i)
            page[i] = pageValue(i, n);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFWriteEncodedStrip(t, 0, page.data(), tmsize_t(page.size() * 2));
        TIFFWriteDirectory(t);
    }
    if (t)
        TIFFClose(t);
    return slot->path;
}

// libtiff: the first page only, or every page into one buffer of all of them.
bool libtiffRead(const std::string& path, std::vector<uint8_t>& buffer, bool firstOnly)
{
    TIFF* t = TIFFOpen(path.c_str(), "rc");
    if (!t)
        return false;
    const tmsize_t pageBytes = tmsize_t(kSide) * kSide * 2;
    tmsize_t at = 0;
    bool ok = true;
    do {
        ok = at + pageBytes <= tmsize_t(buffer.size()) &&
             TIFFReadEncodedStrip(t, 0, buffer.data() + at, pageBytes) == pageBytes;
        at += pageBytes;
    } while (ok && !firstOnly && TIFFReadDirectory(t));
    TIFFClose(t);
    return ok;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// How many of the pages read differ from the pages written.
template <class PageAt>
int64_t pagesDiffering(int pages, PageAt pageAt)
{
    int64_t differ = 0;
    std::vector<uint16_t> want(size_t(kSide) * kSide);
    for (int n = 0; n < pages; ++n) {
        for (size_t i = 0; i < want.size(); ++i)
            want[i] = pageValue(i, n);
        const void* got = pageAt(n);
        differ += !got || std::memcmp(got, want.data(), want.size() * 2) != 0;
    }
    return differ;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ours and libtiff each in a benchmark of their own, so that neither's iteration starts on the
// memory the other just freed; both read into memory of their own taken at the open, as a user
// opening the file has it, and both give the median of their iterations.
void BM_TiffSequenceOpen(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const std::string& path = stackFile(pages);
    const fileT file{QUrl::fromLocalFile(QString::fromStdString(path))};
    std::vector<double> first, all;
    int64_t differ = -1;
    for (auto _ : state) {
        BioImageTiffMultiFrame img;
        const double interval = 0.1;
        const auto t0 = std::chrono::steady_clock::now();
        if (img.openFrames(file, nullptr, false, &interval, nullptr, nullptr) != 0 || img.frameCount != pages) {
            state.SkipWithError("open failed");
            return;
        }
        first.push_back(msSince(t0));
        img.waitForAllFrames();
        all.push_back(msSince(t0));
        benchmark::DoNotOptimize(img.rawDataPtr(pages - 1, 0, 0));
        if (differ < 0) {
            state.PauseTiming();
            differ = pagesDiffering(pages, [&](int n) { return img.rawDataPtr(n, 0, 0); });
            state.ResumeTiming();
        }
    }
    state.counters["first_ms"] = median(first);
    state.counters["all_ms"] = median(all);
    state.counters["frames_differing"] = double(differ);
}
BENCHMARK(BM_TiffSequenceOpen)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(11);

// libtiff: the first page into a buffer of one page, then, in its own timing, every page into a
// buffer of the whole stack allocated inside the timing, as the open's is.
void BM_LibtiffSequenceRead(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const std::string& path = stackFile(pages);
    std::vector<double> first, all;
    int64_t differ = -1;
    const size_t pageBytes = size_t(kSide) * kSide * 2;
    for (auto _ : state) {
        std::vector<uint8_t> one(pageBytes);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = libtiffRead(path, one, true);
        first.push_back(msSince(t0));
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<uint8_t> stack(size_t(pages) * pageBytes);
        const bool ok2 = libtiffRead(path, stack, false);
        all.push_back(msSince(t1));
        if (!ok || !ok2) {
            state.SkipWithError("libtiff read failed");
            return;
        }
        benchmark::DoNotOptimize(stack.data());
        if (differ < 0) {
            state.PauseTiming();
            differ = pagesDiffering(pages, [&](int n) { return stack.data() + size_t(n) * pageBytes; });
            state.ResumeTiming();
        }
    }
    state.counters["first_ms"] = median(first);
    state.counters["all_ms"] = median(all);
    state.counters["frames_differing"] = double(differ);
}
BENCHMARK(BM_LibtiffSequenceRead)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(11);

} // namespace

BENCHMARK_MAIN();
