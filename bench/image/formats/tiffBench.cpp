// TIFF export and reading of 1,000 plain 512 x 512 16-bit pages, against tifffile on the same file
// (tiffPeer.py beside this file, run through /usr/bin/python3; its own timing excludes the start
// of the interpreter) and against libtiff in this binary. LZW pages are read against libtiff,
// which also writes them (the program's export writes plain pages only, and Debian's tifffile
// codes LZW only with imagecodecs, which Debian does not package); they are also read by Pillow
// (tiffPillowPeer.py), which decodes them through libtiff.
#include <benchmark/benchmark.h>

#include "tests/support/benchRatio.h"

#include "image/formats/BioImageTiffWriter.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/formats/Tiff.h"

#include <tiffio.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kSide = 512;
constexpr int kPages = 1000;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<SeqImageOffline> image;
    Fixture()
    {
        image = std::make_unique<SeqImageOffline>(1);
        image->setupNewImage(vec2<int>(1, 1), 2, kSide, kSide, 1, kPages, 1, nullptr, nullptr, 0);
        auto* v = reinterpret_cast<uint16_t*>(image->data.data());
        for (int64_t i = 0; i < int64_t(image->data.count()) / 2; ++i)
            v[i] = uint16_t((i * 2654435761u) >> 20);
    }
    QString path(const char* name) const { return dir.filePath(name); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Reads every page of the file with the program's reader; false on any failure.
bool readAllPages(const QString& path, std::vector<char>& buffer)
{
    Tiff t;
    if (t.openFile(fileT(QUrl::fromLocalFile(path))) != 0)
        return false;
    for (int n = 0; n < kPages; ++n) {
        if (n > 0 && t.seekIFD(n) != 0)
            return false;
        if (t.readStrips(n, buffer.data(), nullptr, nullptr, buffer.size()) != 0)
            return false;
    }
    t.close();
    return true;
}

void BM_TiffWriteRead(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString file = f.path("bench.tif");
    std::vector<char> buffer(size_t(kSide) * kSide * 2);
    for (auto _ : state) {
        if (BioImageTiffWriter::saveAsTiff(f.image.get(), 0, false, fileT(QUrl::fromLocalFile(file)),
                                           BioImageTiffWriter::tiffAsStored, 0, kPages - 1, 0, 0, false, false) != 0 ||
            !readAllPages(file, buffer)) {
            state.SkipWithError("write or read failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kSide * kSide * 2 * 2);
}
BENCHMARK(BM_TiffWriteRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TifffileReadWrite(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString file = f.path("peer-input.tif");
    if (BioImageTiffWriter::saveAsTiff(f.image.get(), 0, false, fileT(QUrl::fromLocalFile(file)),
                                       BioImageTiffWriter::tiffAsStored, 0, kPages - 1, 0, 0, false, false) != 0) {
        state.SkipWithError("write failed");
        return;
    }
    const std::string cmd = std::string("/usr/bin/python3 '") + QV_TIFF_PEER + "' '" + file.toStdString() + "' '" +
                            f.path("peer-output.tif").toStdString() + "'";
    for (auto _ : state) {
        double seconds = -1;
        int pages = 0;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            double readOnly = 0;
            if (std::fscanf(p, "%lf %lf %d", &seconds, &readOnly, &pages) != 3)
                seconds = -1;
            pclose(p);
        }
        if (seconds < 0 || pages != kPages) {
            state.SkipWithError("python3-tifffile did not run");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kSide * kSide * 2 * 2);
}
BENCHMARK(BM_TifffileReadWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- separate write and read timings, and libtiff as the peer in this binary ----

void BM_TiffWrite(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString file = f.path("ours.tif");
    for (auto _ : state) {
        if (BioImageTiffWriter::saveAsTiff(f.image.get(), 0, false, fileT(QUrl::fromLocalFile(file)),
                                           BioImageTiffWriter::tiffAsStored, 0, kPages - 1, 0, 0, false, false) != 0) {
            state.SkipWithError("write failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kSide * kSide * 2);
}
BENCHMARK(BM_TiffWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Writes every page with libtiff, one strip per page unless `rowsPerStrip` says otherwise,
// plain or LZW (with the horizontal predictor off, as the program's reader reads both).
bool libtiffWrite(const std::string& path, bool lzw, uint32_t rowsPerStrip = kSide)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    const auto* data = static_cast<const uint8_t*>(fixture().image->data.data());
    const tmsize_t pageBytes = tmsize_t(kSide) * kSide * 2;
    bool ok = true;
    for (int n = 0; n < kPages && ok; ++n) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(lzw ? COMPRESSION_LZW : COMPRESSION_NONE));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        const tmsize_t stripBytes = tmsize_t(rowsPerStrip) * kSide * 2;
        for (uint32_t s = 0; s * rowsPerStrip < uint32_t(kSide) && ok; ++s)
            ok = TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(data) + n * pageBytes + s * stripBytes,
                                       std::min(stripBytes, pageBytes - tmsize_t(s) * stripBytes)) >= 0;
        ok = ok && TIFFWriteDirectory(t) != 0;
    }
    TIFFClose(t);
    return ok;
}

bool libtiffRead(const std::string& path, std::vector<char>& buffer)
{
    // "c": one strip per page as written (libtiff would otherwise cut a plain page into
    // strips of about 8 KiB).
    TIFF* t = TIFFOpen(path.c_str(), "rc");
    if (!t)
        return false;
    int pages = 0;
    bool ok = true;
    do {
        tmsize_t at = 0;
        for (uint32_t s = 0; s < TIFFNumberOfStrips(t) && ok; ++s) {
            const tmsize_t n = TIFFReadEncodedStrip(t, s, buffer.data() + at, tmsize_t(buffer.size()) - at);
            ok = n > 0;
            at += n;
        }
        ok = ok && at == tmsize_t(buffer.size());
        ++pages;
    } while (ok && TIFFReadDirectory(t));
    TIFFClose(t);
    return ok && pages == kPages;
}

// Flushes the file to the disk, as the program's export does before it replaces the target.
bool syncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Plain (0), LZW (1), or plain followed by an fsync of the file (2): the program's export writes
// beside the target, flushes and renames, so that a failure never leaves a broken file.
void BM_LibtiffWrite(benchmark::State& state)
{
    const int64_t mode = state.range(0);
    const std::string file = fixture().path(mode == 1 ? "libtiff-lzw.tif" : "libtiff.tif").toStdString();
    for (auto _ : state) {
        if (!libtiffWrite(file, mode == 1) || (mode == 2 && !syncFile(file))) {
            state.SkipWithError("libtiff write failed");
            return;
        }
    }
    state.SetLabel(mode == 1 ? "LZW" : mode == 2 ? "plain + fsync" : "plain");
    state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kSide * kSide * 2);
}
BENCHMARK(BM_LibtiffWrite)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The export beside libtiff writing the same pages and flushing them (BM_LibtiffWrite/2), in turn
// in every iteration (the side that goes first changing from one iteration to the next), medians
// of each: in benchmarks of their own a few seconds apart, each met the disk's other writers at
// another moment, and their ratio moved by a quarter between two runs of the table. Fifteen
// rounds, not seven: with other builds writing to the same disk, libtiff's flush alone moved its
// median of seven by a quarter from one run to the next.
// "pages_differing" counts the pages of the export, read back by libtiff, that are not the
// image's.
void BM_TiffWriteInTurnWithLibtiff(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Fixture& f = fixture();
    const QString file = f.path("ours-in-turn.tif");
    const std::string peerFile = f.path("libtiff-in-turn.tif").toStdString();
    std::vector<double> ours, peer;
    bool failed = false;
    int64_t round = 0;
    auto runOurs = [&] {
        const auto t0 = Clock::now();
        failed = failed || BioImageTiffWriter::saveAsTiff(f.image.get(), 0, false, fileT(QUrl::fromLocalFile(file)),
                                                          BioImageTiffWriter::tiffAsStored, 0, kPages - 1, 0, 0, false,
                                                          false) != 0;
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    auto runPeer = [&] {
        const auto t0 = Clock::now();
        failed = failed || !libtiffWrite(peerFile, false) || !syncFile(peerFile);
        peer.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    for (auto _ : state) {
        inTurn(round++, runOurs, runPeer);
        if (failed) {
            state.SkipWithError("a write failed");
            return;
        }
    }
    setMedianRatioCounters(state, ours, peer, "libtiff_ms");
    // The export's pages as libtiff reads them, against the image's.
    int64_t differing = kPages;
    if (TIFF* t = TIFFOpen(file.toStdString().c_str(), "rc")) {
        const tmsize_t pageBytes = tmsize_t(kSide) * kSide * 2;
        std::vector<uint8_t> page(static_cast<size_t>(pageBytes));
        const auto* data = static_cast<const uint8_t*>(f.image->data.data());
        differing = 0;
        int n = 0;
        do {
            tmsize_t at = 0;
            for (uint32_t s = 0; s < TIFFNumberOfStrips(t) && at < pageBytes; ++s) {
                const tmsize_t got = TIFFReadEncodedStrip(t, s, page.data() + at, pageBytes - at);
                if (got <= 0)
                    break;
                at += got;
            }
            differing += at != pageBytes || std::memcmp(page.data(), data + n * pageBytes, size_t(pageBytes)) != 0;
            ++n;
        } while (n < kPages && TIFFReadDirectory(t));
        differing += kPages - n;
        TIFFClose(t);
    }
    state.counters["pages_differing"] = double(differing);
}
BENCHMARK(BM_TiffWriteInTurnWithLibtiff)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

// Reads the plain (0) or LZW file that libtiff wrote, one strip a page (1) or strips of 16 rows
// (2), with the program's reader (ours = 1) or with libtiff (ours = 0).
void readBench(benchmark::State& state, bool ours)
{
    const int64_t mode = state.range(0);
    const bool lzw = mode != 0;
    const std::string file =
        fixture().path(mode == 2 ? "read-lzw-strips.tif" : lzw ? "read-lzw.tif" : "read-plain.tif").toStdString();
    if (!QFile::exists(QString::fromStdString(file)) && !libtiffWrite(file, lzw, mode == 2 ? 16 : kSide)) {
        state.SkipWithError("libtiff write failed");
        return;
    }
    std::vector<char> buffer(size_t(kSide) * kSide * 2);
    for (auto _ : state) {
        const bool ok = ours ? readAllPages(QString::fromStdString(file), buffer) : libtiffRead(file, buffer);
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.SetLabel(mode == 2 ? "LZW, strips of 16 rows" : lzw ? "LZW" : "plain");
    state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kSide * kSide * 2);
}
void BM_TiffRead(benchmark::State& state) { readBench(state, true); }
void BM_LibtiffRead(benchmark::State& state) { readBench(state, false); }
BENCHMARK(BM_TiffRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LibtiffRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Pillow reading the LZW files above (one strip a page: 1, strips of 16 rows: 2), timed by its
// own clock without the start of the interpreter.
void BM_PillowRead(benchmark::State& state)
{
    const int64_t mode = state.range(0);
    const std::string file = fixture().path(mode == 2 ? "read-lzw-strips.tif" : "read-lzw.tif").toStdString();
    if (!QFile::exists(QString::fromStdString(file)) && !libtiffWrite(file, true, mode == 2 ? 16 : kSide)) {
        state.SkipWithError("libtiff write failed");
        return;
    }
    const std::string cmd = std::string("/usr/bin/python3 '") + QV_TIFF_PILLOW_PEER + "' '" + file + "'";
    for (auto _ : state) {
        double seconds = -1;
        int pages = 0;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf %d", &seconds, &pages) != 2)
                seconds = -1;
            pclose(p);
        }
        if (seconds < 0 || pages != kPages) {
            state.SkipWithError("python3-pil did not run");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetLabel(mode == 2 ? "LZW, strips of 16 rows" : "LZW");
    state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kSide * kSide * 2);
}
BENCHMARK(BM_PillowRead)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
