// TIFF export and reading of 1,000 plain 512 x 512 16-bit pages, against tifffile on the same file
// (tiffPeer.py beside this file, run through /usr/bin/python3; its own timing excludes the start
// of the interpreter).
#include <benchmark/benchmark.h>

#include "BioImageTiffWriter.h"
#include "SeqImageOffline.h"
#include "Tiff.h"

#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

} // namespace

BENCHMARK_MAIN();
