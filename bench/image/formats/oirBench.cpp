// OIR plane reading: every plane of a recording of 4 channels x 10 z slices x 50 frames of
// 256 x 256 16-bit pixels, each plane stored as 4 blocks (8,000 blocks), gathered through the
// plane index that the file set builds once, against the peer that looks each plane's blocks up
// by scanning every block name (the selection by z, time and channel identifier, then the sort by
// block number), and against a plain read of the same file (the floor for any reader).
#include <benchmark/benchmark.h>

#include "image/formats/OIRformatFile.h"
#include "core/fileT.h"
#include "tests/image/formats/oirTestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct OirFixture {
    QTemporaryDir dir;
    QString path;
    oirtest::OirRecording rec;
    OIRformatFile oir;
    OirFixture()
    {
        rec.width = 256;
        rec.height = 256;
        rec.C = 4;
        rec.Z = 10;
        rec.T = 50;
        rec.blocksPerPlane = 4;
        rec.channels = {{"ch-a1", "A", 0, 0, 0}, {"ch-b2", "B", 0, 0, 0}, {"ch-c3", "C", 0, 0, 0}, {"ch-d4", "D", 0, 0, 0}};
        path = dir.filePath("bench.oir");
        oirtest::Builder b;
        b.bytes = rec.mainFile();
        b.write(path);
        oir.open(path);
    }
    int64_t planes() const { return int64_t(rec.C) * rec.Z * rec.T; }
    int64_t planeBytes() const { return int64_t(rec.width) * rec.height * 2; }
};

OirFixture& fixture()
{
    static OirFixture f;
    return f;
}

// The peer: the plane's blocks found by scanning all block names for every plane.
void readPlaneByScan(const OIRformatFile& oir, int64_t i, uint8_t* dest, int64_t destBytes)
{
    const int64_t C = oir.C.count, Z = oir.Z.count;
    const int64_t c = i % C, r = i / C, z = r % Z, t = r / Z;
    QStringList names;
    for (const QString& key : oir.blockKeys) {
        int64_t bz = 0, bt = 0;
        oirBlockIndices(key, &bz, &bt);
        if (bz - oir.Z.first == z && bt - oir.T.first == t && key.contains(oir.channels[size_t(c)]->id))
            names.push_back(key);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return compareBlockNumber(a, b) < 0; });
    const int64_t rb = oir.rowBytes(), pb = std::min(oir.planeBytes(), destBytes);
    int64_t taken = 0;
    fileT file(QUrl::fromLocalFile(oir.url));
    file.open();
    std::vector<uint8_t> buffer;
    for (const QString& name : names) {
        if (taken >= pb)
            break;
        const PixelBlock& block = oir.pixelBlocks.at(name);
        if (readOirPixelBlock(file.refnum, block.offset, &buffer) == 0) {
            const int64_t at = (taken / rb) * rb;
            std::memcpy(dest + at, buffer.data(), size_t(std::min<int64_t>(int64_t(buffer.size()), pb - at)));
        }
        taken += block.length;
    }
    file.close();
}

void BM_OirPlanesThroughIndex(benchmark::State& state)
{
    OirFixture& f = fixture();
    std::vector<uint8_t> plane(size_t(f.planeBytes()));
    for (auto _ : state)
        for (int64_t i = 0; i < f.planes(); ++i) {
            f.oir.readPlane(i, plane.data(), int64_t(plane.size()));
            benchmark::DoNotOptimize(plane.data());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.planes() * f.planeBytes());
}
BENCHMARK(BM_OirPlanesThroughIndex)->Unit(benchmark::kMillisecond);

void BM_OirPlanesByNameScan(benchmark::State& state)
{
    OirFixture& f = fixture();
    std::vector<uint8_t> plane(size_t(f.planeBytes()));
    for (auto _ : state)
        for (int64_t i = 0; i < f.planes(); ++i) {
            readPlaneByScan(f.oir, i, plane.data(), int64_t(plane.size()));
            benchmark::DoNotOptimize(plane.data());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.planes() * f.planeBytes());
}
BENCHMARK(BM_OirPlanesByNameScan)->Unit(benchmark::kMillisecond);

void BM_OirPlainFileRead(benchmark::State& state)
{
    OirFixture& f = fixture();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        QFile file(f.path);
        file.open(QIODevice::ReadOnly);
        while (file.read(buffer.data(), qint64(buffer.size())) > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(f.path).size());
}
BENCHMARK(BM_OirPlainFileRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
