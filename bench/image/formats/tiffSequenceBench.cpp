// A multi-page TIFF opened as one time lapse: 200 and 2,000 plain 512 x 512 16-bit pages (100 MB
// and 1 GB, written by libtiff), the open returning with its first frame in ("first_ms": what the
// window waits for) and then every frame in ("all_ms"), against libtiff in this binary reading
// the first page ("libtiff_first_ms") and every page into one buffer ("libtiff_all_ms"). The file
// is read from the page cache (it was just written, and each run reads it again).
#include <benchmark/benchmark.h>

#include "image/formats/BioImageTiff.h"

#include <tiffio.h>

#include <QTemporaryDir>
#include <QUrl>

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
            page[i] = uint16_t((i + size_t(n) * 977) * 2654435761u >> 20);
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

void BM_TiffSequenceOpen(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const std::string& path = stackFile(pages);
    const fileT file{QUrl::fromLocalFile(QString::fromStdString(path))};
    double first = 0, all = 0, peerFirst = 0, peerAll = 0;
    int64_t n = 0;
    for (auto _ : state) {
        {
            BioImageTiffMultiFrame img;
            const double interval = 0.1;
            const auto t0 = std::chrono::steady_clock::now();
            if (img.openFrames(file, nullptr, false, &interval, nullptr, nullptr) != 0 || img.frameCount != pages) {
                state.SkipWithError("open failed");
                return;
            }
            first += msSince(t0);
            img.waitForAllFrames();
            all += msSince(t0);
            benchmark::DoNotOptimize(img.rawDataPtr(pages - 1, 0, 0));
        }
        {
            std::vector<uint8_t> one(size_t(kSide) * kSide * 2);
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = libtiffRead(path, one, true);
            peerFirst += msSince(t0);
            // The buffer of the whole stack is allocated inside the timing, as the open's is.
            const auto t1 = std::chrono::steady_clock::now();
            std::vector<uint8_t> stack(size_t(pages) * one.size());
            const bool ok2 = libtiffRead(path, stack, false);
            peerAll += msSince(t1);
            if (!ok || !ok2) {
                state.SkipWithError("libtiff read failed");
                return;
            }
            benchmark::DoNotOptimize(stack.data());
        }
        ++n;
    }
    if (n == 0)
        return;
    state.counters["first_ms"] = first / double(n);
    state.counters["all_ms"] = all / double(n);
    state.counters["libtiff_first_ms"] = peerFirst / double(n);
    state.counters["libtiff_all_ms"] = peerAll / double(n);
    state.counters["ratio_first"] = peerFirst > 0 ? first / peerFirst : 0;
    state.counters["ratio_all"] = peerAll > 0 ? all / peerAll : 0;
}
BENCHMARK(BM_TiffSequenceOpen)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
