// Configured-image assembly: a layout of 200 frames, frame f taken from frame f of one native
// file of 200 unsigned 16-bit 512 x 512 frames.
// - BM_ConfiguredAssembly: the whole assembly (the key image's header, the source read once, the
//   200 planes placed), as opening the configured image runs it.
// - BM_PlainCopyOfFrames: the peer, a plain memory copy of the same 200 frames.
// - BM_ReadSourceOnce: the native read of the source alone (what the assembly cannot avoid).
// The counter "over_copy" of the assembly is its time over the copy's, measured in the same run.
#include <benchmark/benchmark.h>

#include "sequence/core/ConfiguredImage.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 200;

const QString& benchSourcePath()
{
    static const QString path = [] {
        const QString p = QDir::tempPath() + QStringLiteral("/qv_configured_bench_%1.dts").arg(::getpid());
        QFile::remove(p);
        installImageFileReaders();
        SeqImageOffline image(1);
        image.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 1, kFrames, 1,
                            [](SeqImageOnDisk* img) -> statusT {
                                auto* px = reinterpret_cast<uint16_t*>(img->data.data());
                                uint32_t r = 12345;
                                for (int64_t i = 0; i < img->data.count() / 2; ++i) {
                                    r = r * 1664525u + 1013904223u;
                                    px[i] = uint16_t(r >> 18);
                                }
                                return 0;
                            },
                            nullptr, 0);
        appendNativeImagePacket(&image, fileT(QUrl::fromLocalFile(p)));
        return p;
    }();
    return path;
}

void layOut(ConfiguredImage& doc)
{
    ConfiguredImageNS& ns = *doc.controller;
    ns.setCounts(kFrames, 1, 1, 1);
    for (int f = 0; f < kFrames; ++f) {
        ConfiguredImageElement* e = ns.element(f, 0, 0, 0);
        e->url = QUrl::fromLocalFile(benchSourcePath());
        e->fpos = 0;
        e->dataid = QStringLiteral("bench");
        e->bitem = BioImageElement{0, f, 0, 0, 0};
        e->isKey = f == 0;
        e->isRoiKey = f == 0;
    }
}

double gCopySeconds = 0;

void BM_PlainCopyOfFrames(benchmark::State& state)
{
    const size_t bytes = size_t(kSide) * kSide * 2 * kFrames;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            const size_t plane = size_t(kSide) * kSide * 2;
            std::memcpy(to.data() + plane * size_t(f), from.data() + plane * size_t(f), plane);
        }
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    gCopySeconds = total / double(n);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ReadSourceOnce(benchmark::State& state)
{
    benchSourcePath();
    for (auto _ : state) {
        SeqImageOffline image(1);
        PacketLocation loc(QUrl::fromLocalFile(benchSourcePath()), 0);
        benchmark::DoNotOptimize(image.openDataFile(&loc, false));
    }
}

void BM_ConfiguredAssembly(benchmark::State& state)
{
    benchSourcePath();
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        ConfiguredImage doc;
        layOut(doc);
        const auto t0 = std::chrono::steady_clock::now();
        const statusT st = doc.readFromFile(0, nullptr, false);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
        if (st != 0)
            state.SkipWithError("assembly failed");
    }
    if (gCopySeconds > 0 && n > 0)
        state.counters["over_copy"] = total / double(n) / gCopySeconds;
}

} // namespace

BENCHMARK(BM_PlainCopyOfFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSourceOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfiguredAssembly)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(benchSourcePath());
    return 0;
}
