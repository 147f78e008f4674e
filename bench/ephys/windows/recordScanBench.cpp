// The scan a record browser window runs on a data file without a ".meta" index: 100,000 short
// one-channel packets, each header read and its record copied into the tree as one overlay,
// by the walk AdMeta's worker runs. The peer is a bare loop of 156-byte pread calls that steps from
// packet to packet by the size field of each header. Both run warm (the file in the page
// cache) and cold (the file's pages dropped before each pass with posix_fadvise).
#include <benchmark/benchmark.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdMeta.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "core/byteOrder.h"

#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kPackets = 100000;

const QString& scanFilePath()
{
    static const QString path = [] {
        const QString p = QDir::temp().filePath(QStringLiteral("qvRecordScanBench-%1.dta").arg(getpid()));
        std::vector<adfix::Packet> packets(kPackets);
        for (int i = 0; i < kPackets; ++i) {
            adfix::Packet& pk = packets[size_t(i)];
            char id[12];
            std::snprintf(id, sizeof id, "sc%06d", i % 1000000);
            pk.id = id;
            pk.unixTime = 1700000000 + i;
            pk.channels = {std::vector<int16_t>(16, int16_t(i & 0x7fff))};
        }
        adfix::writeFile(p, packets);
        return p;
    }();
    return path;
}

void dropFromCache(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// One pass of the browser's scan; the number of overlays it built.
int64_t scanOnce(const QString& path)
{
    const fileT file = adfix::fileAt(path);
    AdDialog scratch;
    scratch.setFile(file);
    scratch.loadFile.set(file);
    if (scratch.loadFile.open())
        return -1;
    AdMetaT tree;
    tree.scanPackets(scratch, nullptr);
    scratch.loadFile.close();
    return tree.count();
}

// The peer: each packet's 156-byte common header read with pread, the next packet found from
// its size fields (little-endian, low 32 bits at 0 and high 16 bits at 8).
int64_t preadOnce(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    int64_t pos = 0, n = 0;
    uint8_t h[156];
    while (::pread(fd, h, sizeof h, pos) == ssize_t(sizeof h)) {
        const uint64_t size = uint64_t(loadLe32(h)) | (uint64_t(loadLe16(h + 8)) << 32);
        if (size < sizeof h)
            break;
        pos += int64_t(size);
        ++n;
    }
    ::close(fd);
    return n;
}

template <int64_t (*Pass)(const QString&)>
void runPasses(benchmark::State& state, bool cold)
{
    const QString& path = scanFilePath();
    int64_t found = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropFromCache(path);
            state.ResumeTiming();
        }
        found = Pass(path);
        benchmark::DoNotOptimize(found);
    }
    if (found != kPackets)
        state.SkipWithError("the pass did not see every packet");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}

void BM_BrowserScanWarm(benchmark::State& s) { runPasses<scanOnce>(s, false); }
void BM_BrowserScanCold(benchmark::State& s) { runPasses<scanOnce>(s, true); }
void BM_PreadHeadersWarm(benchmark::State& s) { runPasses<preadOnce>(s, false); }
void BM_PreadHeadersCold(benchmark::State& s) { runPasses<preadOnce>(s, true); }

} // namespace

BENCHMARK(BM_BrowserScanWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadHeadersWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserScanCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreadHeadersCold)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(scanFilePath().toLocal8Bit().constData());
    return 0;
}
