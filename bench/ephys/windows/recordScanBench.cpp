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
#include "tests/support/benchRatio.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>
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

// The scan's parts, warm: the walk alone (each header read and parsed into the scratch record,
// as the scan's loop does, nothing kept), the walk with each record copied into the tree, and the
// tree's teardown; with the heap bytes each kept record holds.
void BM_BrowserScanParts(benchmark::State& state)
{
    const QString& path = scanFilePath();
    const fileT file = adfix::fileAt(path);
    double walk = 0, build = 0, teardown = 0, bytesPerRecord = 0;
    int64_t walked = 0, kept = 0;
    for (auto _ : state) {
        AdDialog scratch;
        scratch.setFile(file);
        scratch.loadFile.set(file);
        if (scratch.loadFile.open()) {
            state.SkipWithError("the file did not open");
            return;
        }
        // As the scan does: without the parameter folder no packet looks for its own file.
        scratch.noExternalPrefFiles =
            scratch.usesParamFolder() && !QFileInfo::exists(path + QStringLiteral(".qvprm"));
        const auto t0 = std::chrono::steady_clock::now();
        {
            uint8_t header[ElOp::kHeaderReadSize];
            const AdDialog::CopyDefaults copyDefaults(scratch);
            const ElOp::ReadAhead readAhead(scratch.loadFile.refnum);
            walked = 0;
            for (statusT st = scratch.readPacket(0, 0, true, header); st == 0;
                 st = scratch.readPacket(1, 1, true, header))
                ++walked;
        }
        scratch.noExternalPrefFiles = false;
        const auto t1 = std::chrono::steady_clock::now();
        const size_t heapBefore = mallinfo2().uordblks;
        auto tree = std::make_unique<AdMetaT>();
        tree->scanPackets(scratch, nullptr);
        const auto t2 = std::chrono::steady_clock::now();
        kept = tree->count();
        bytesPerRecord = double(mallinfo2().uordblks - heapBefore) / double(std::max<int64_t>(kept, 1));
        tree.reset();
        const auto t3 = std::chrono::steady_clock::now();
        scratch.loadFile.close();
        walk += std::chrono::duration<double>(t1 - t0).count();
        build += std::chrono::duration<double>(t2 - t1).count();
        teardown += std::chrono::duration<double>(t3 - t2).count();
    }
    if (walked != kPackets || kept != kPackets)
        state.SkipWithError("a pass did not see every packet");
    const double passes = double(std::max<int64_t>(int64_t(state.iterations()), 1));
    state.counters["walk_ms"] = walk / passes * 1e3;
    state.counters["walk_and_copy_ms"] = build / passes * 1e3;
    state.counters["copy_ms"] = (build - walk) / passes * 1e3;
    state.counters["teardown_ms"] = teardown / passes * 1e3;
    state.counters["heap_bytes_per_record"] = bytesPerRecord;
    state.counters["record_object_bytes"] = double(sizeof(AdDialog));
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

// The warm scan and the warm pread walk in turn in every iteration (the side that goes first
// changing from one iteration to the next), medians of each: in benchmarks of their own the
// scan's mean moved from 0.83 to 1.19 s between two runs of the table while the walk's did not.
// "packets_differing" is how many packets one side saw that the other did not.
void BM_BrowserScanWarmInTurnWithPread(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const QString& path = scanFilePath();
    std::vector<double> ours, peer;
    int64_t scanned = 0, walked = 0, round = 0;
    auto runScan = [&] {
        const auto t0 = Clock::now();
        scanned = scanOnce(path);
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    auto runPread = [&] {
        const auto t0 = Clock::now();
        walked = preadOnce(path);
        peer.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    for (auto _ : state)
        inTurn(round++, runScan, runPread);
    if (scanned != kPackets || walked != kPackets)
        state.SkipWithError("a pass did not see every packet");
    setMedianRatioCounters(state, ours, peer, "pread_ms");
    state.counters["packets_differing"] = double(scanned > walked ? scanned - walked : walked - scanned);
}

} // namespace

BENCHMARK(BM_BrowserScanWarmInTurnWithPread)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_BrowserScanWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadHeadersWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserScanCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreadHeadersCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BrowserScanParts)->Unit(benchmark::kMillisecond)->Iterations(3);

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
