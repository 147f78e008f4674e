// The native image file: saving and opening 1,000 frames of 512 x 512 16-bit pixels in each
// layout the writer makes of them (plain, frame blocks, plane blocks of 500 frames x 2 z slices),
// against reading the same file with a plain read loop, as `cat file > /dev/null` does. Coded
// blocks are coded and decoded on every processor. The time to the first frame of a block load
// stands beside the time to the whole file.
#include <benchmark/benchmark.h>

#include "image/formats/NativeImageFile.h"
#include "ephys/data/NewFormatCodec.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"
#include "tests/support/benchRatio.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 1000;

struct NativeLayout {
    const char* file;
    bool compress;
    int z;      // z slices: 2 makes plane blocks
};
constexpr NativeLayout kLayouts[] = {{"plain.dts", false, 1}, {"frames.dts", true, 1}, {"planes.dts", true, 2}};

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<SeqImageOffline> images[3];
    Fixture()
    {
        for (int k = 0; k < 3; ++k) {
            const int z = kLayouts[k].z;
            images[k] = std::make_unique<SeqImageOffline>(1);
            // Camera-like frames: a 12-bit gradient that drifts from frame to frame, with noise.
            auto fill = [](SeqImageOnDisk* im) -> statusT {
                auto* v = reinterpret_cast<uint16_t*>(im->data.data());
                uint32_t noise = 12345;
                const int64_t n = int64_t(im->data.count()) / 2;
                for (int64_t i = 0; i < n; ++i) {
                    noise = noise * 1664525u + 1013904223u;
                    const int64_t x = i % kSide, y = (i / kSide) % kSide, plane = i / (kSide * kSide);
                    v[i] = uint16_t((200 + x + y + plane % 64 + (noise >> 27)) & 0x0fff);
                }
                return 0;
            };
            images[k]->setupNewImage(vec2<int>(1, 1), 2, kSide, kSide, 1, kFrames / z, z, fill, nullptr, 0);
            images[k]->timeStamps.assign(size_t(kFrames / z), 0);
            for (int i = 0; i < kFrames / z; ++i)
                images[k]->timeStamps[size_t(i)] = uint32_t(33 * i);
        }
    }
    QString path(int k) const { return dir.filePath(kLayouts[k].file); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The image an iteration made is freed with the clock stopped (its pages going back to the
// system take 50-100 ms for 500 MB, a cost of closing the image, not of opening it); the time
// it took is given apart, in ms.
template <class Free>
double closeOutsideTheClock(benchmark::State& state, Free&& free)
{
    state.PauseTiming();
    const auto t0 = std::chrono::steady_clock::now();
    free();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.ResumeTiming();
    return ms;
}

bool saveLayout(int k)
{
    Fixture& f = fixture();
    BioImage::compressOnSaveSetting = kLayouts[k].compress;
    QFile::remove(f.path(k));
    return appendNativeImagePacket(f.images[k].get(), fileT(QUrl::fromLocalFile(f.path(k)))) == 0;
}

void BM_NativeSave(benchmark::State& state)
{
    const int k = int(state.range(0));
    // The images are made before the clock runs (the first save paid for all three).
    fixture();
    for (auto _ : state) {
        if (!saveLayout(k)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kSide * kSide * 2);
    state.SetLabel(kLayouts[k].file);
}
BENCHMARK(BM_NativeSave)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_NativeOpen(benchmark::State& state)
{
    const int k = int(state.range(0));
    if (!saveLayout(k)) {
        state.SkipWithError("save failed");
        return;
    }
    const QString path = fixture().path(k);
    double teardown = 0;
    for (auto _ : state) {
        auto im = std::make_unique<SeqImageOffline>(1);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        if (openImageDataFile(im.get(), &loc, false) != 0 || im->data.count() != fixture().images[k]->data.count()) {
            state.SkipWithError("open failed");
            return;
        }
        teardown += closeOutsideTheClock(state, [&] { im.reset(); });
    }
    state.counters["teardown_ms"] = teardown / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kSide * kSide * 2);
    state.SetLabel(kLayouts[k].file);
}
BENCHMARK(BM_NativeOpen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Time to the first frame of a background load (the window's path): from the read until frame
// 0's pixels are in, against BM_NativeOpen's time to the whole file. The rest of the load is
// waited for outside the clock.
void BM_NativeFirstFrame(benchmark::State& state)
{
    const int k = int(state.range(0));
    if (!saveLayout(k)) {
        state.SkipWithError("save failed");
        return;
    }
    const QString path = fixture().path(k);
    for (auto _ : state) {
        SeqImageOffline im(1);
        NativeImagePacket packet(&im);
        packet.setFile(fileT(QUrl::fromLocalFile(path)));
        packet.fpos = 0;
        packet.loadInBackground = true;
        if (packet.readFromFile(1, 0, false) != 0 || !im.rawDataPtr(0, 0, 0)) {
            state.SkipWithError("open failed");
            return;
        }
        state.PauseTiming();
        packet.waitForLoad();
        state.ResumeTiming();
    }
    state.SetLabel(kLayouts[k].file);
}
BENCHMARK(BM_NativeFirstFrame)->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Every plane of the image's pixels coded by itself, as the codec-alone floors decode them.
bool codePlanes(const SeqImageOffline& im, int64_t planeBytes, std::vector<std::vector<uint16_t>>* coded)
{
    const int64_t planes = int64_t(im.data.count()) / planeBytes;
    NewFormatCodec codec;
    coded->assign(static_cast<size_t>(planes), {});
    const auto* pixels = reinterpret_cast<const int16_t*>(im.data.data());
    for (int64_t p = 0; p < planes; ++p)
        if (encodeNewFormatBlock(&codec, pixels + p * planeBytes / 2, planeBytes, &(*coded)[size_t(p)]) != 0)
            return false;
    return true;
}

// The coded layouts' floor: the codec alone decoding the same pixels, each 512 x 512 plane coded
// by itself beforehand and held in memory, one plane after the other on this thread. The open of a
// coded file does this work and the file's read besides.
void BM_NativeCodecDecodeOnly(benchmark::State& state)
{
    const int k = int(state.range(0));
    SeqImageOffline* im = fixture().images[k].get();
    const int64_t planeBytes = int64_t(kSide) * kSide * 2;
    const int64_t planes = int64_t(im->data.count()) / planeBytes;
    std::vector<std::vector<uint16_t>> coded;
    if (!codePlanes(*im, planeBytes, &coded)) {
        state.SkipWithError("coding failed");
        return;
    }
    std::vector<int16_t> out(size_t(planeBytes / 2));
    for (auto _ : state)
        for (int64_t p = 0; p < planes; ++p) {
            const std::vector<uint16_t>& words = coded[size_t(p)];
            if (decodeNewFormatBlock(&threadDecodingState(), words.data(), int64_t(words.size() * 2), planeBytes,
                                     out.data()) != 0) {
                state.SkipWithError("decoding failed");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * planes * planeBytes);
    state.SetLabel(kLayouts[k].file);
}
BENCHMARK(BM_NativeCodecDecodeOnly)->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The other floor of any open: the whole image's pixels copied into memory the process has just
// taken (its pages are mapped as they are first written), as an open fills its new image.
void BM_CopyIntoFreshMemory(benchmark::State& state)
{
    const int k = int(state.range(0));
    SeqImageOffline* im = fixture().images[k].get();
    const size_t bytes = size_t(im->data.count());
    double teardown = 0;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> fresh(new uint8_t[bytes]);
        std::memcpy(fresh.get(), im->data.data(), bytes);
        benchmark::DoNotOptimize(fresh.get());
        benchmark::ClobberMemory();
        teardown += closeOutsideTheClock(state, [&] { fresh.reset(); });
    }
    state.counters["teardown_ms"] = teardown / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetLabel(kLayouts[k].file);
}
BENCHMARK(BM_CopyIntoFreshMemory)->DenseRange(2, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer: `cat file > /dev/null` of the same file, a plain loop of 128 KiB reads.
void BM_CatToDevNull(benchmark::State& state)
{
    const int k = int(state.range(0));
    if (!saveLayout(k)) {
        state.SkipWithError("save failed");
        return;
    }
    const QByteArray path = QFile::encodeName(fixture().path(k));
    std::vector<char> buffer(size_t(128) << 10);
    int64_t total = 0;
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("open failed");
            return;
        }
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += n;
        ::close(fd);
    }
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(total);
    state.SetLabel(kLayouts[k].file);
}
BENCHMARK(BM_CatToDevNull)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The coded open beside its three floors in one benchmark, each side timed once in every
// iteration and the order turned from one iteration to the next (open, codec alone, copy of the
// image into memory made once, read of the file; then starting one further on), so that all four meet the
// machine as it is at that moment: run in benchmarks of their own they met other moments, and
// the open's ratios to them moved by a third between two runs of the table. Each side's median in
// ms ("open_ms", "codec_ms", "copy_ms", "read_ms"); the images an iteration made are freed with
// the clock stopped. "pixels_differing" counts the bytes of the opened image, and of the codec's
// output, that are not the saved image's (both checked in the first iteration). The copy goes
// into memory made and touched before the loop: copied into memory fresh in each iteration, it
// timed the kernel's page set-up as the machine's other work left it (208 and 380 ms for the same
// gigabyte in two runs of the table), not the copy.
void BM_NativeOpenBesideFloors(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int k = int(state.range(0));
    if (!saveLayout(k)) {
        state.SkipWithError("save failed");
        return;
    }
    const QString path = fixture().path(k);
    const QByteArray encodedPath = QFile::encodeName(path);
    SeqImageOffline* saved = fixture().images[k].get();
    const size_t bytes = size_t(saved->data.count());
    const int64_t planeBytes = int64_t(kSide) * kSide * 2;
    const int64_t planes = int64_t(bytes) / planeBytes;
    std::vector<std::vector<uint16_t>> coded;
    if (!codePlanes(*saved, planeBytes, &coded)) {
        state.SkipWithError("coding failed");
        return;
    }
    std::vector<int16_t> plane(size_t(planeBytes / 2));
    std::vector<char> buffer(size_t(128) << 10);
    std::unique_ptr<uint8_t[]> copyTarget(new uint8_t[bytes]);
    std::memset(copyTarget.get(), 0, bytes);
    std::vector<double> openMs, codecMs, copyMs, readMs;   // seconds
    int64_t differing = 0, round = 0;
    bool failed = false;
    // Seconds since t0.
    auto elapsed = [](Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    auto differingBytes = [&](const void* a, size_t offset, size_t n) {
        const auto* x = static_cast<const uint8_t*>(a);
        const auto* y = reinterpret_cast<const uint8_t*>(saved->data.data()) + offset;
        int64_t d = 0;
        for (size_t i = 0; i < n; ++i)
            d += x[i] != y[i] ? 1 : 0;
        return d;
    };
    auto open = [&] {
        const auto t0 = Clock::now();
        auto im = std::make_unique<SeqImageOffline>(1);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        if (openImageDataFile(im.get(), &loc, false) != 0 || size_t(im->data.count()) != bytes) {
            failed = true;
            return;
        }
        openMs.push_back(elapsed(t0));
        state.PauseTiming();
        if (round == 0)
            differing += differingBytes(im->data.data(), 0, bytes);
        im.reset();
        state.ResumeTiming();
    };
    auto decode = [&] {
        const auto t0 = Clock::now();
        for (int64_t p = 0; p < planes; ++p) {
            const std::vector<uint16_t>& words = coded[size_t(p)];
            if (decodeNewFormatBlock(&threadDecodingState(), words.data(), int64_t(words.size() * 2), planeBytes,
                                     plane.data()) != 0) {
                failed = true;
                return;
            }
            benchmark::DoNotOptimize(plane.data());
            if (round == 0) {
                state.PauseTiming();
                differing += differingBytes(plane.data(), size_t(p * planeBytes), size_t(planeBytes));
                state.ResumeTiming();
            }
        }
        codecMs.push_back(elapsed(t0));
    };
    auto copy = [&] {
        const auto t0 = Clock::now();
        std::memcpy(copyTarget.get(), saved->data.data(), bytes);
        benchmark::DoNotOptimize(copyTarget.get());
        benchmark::ClobberMemory();
        copyMs.push_back(elapsed(t0));
    };
    auto read = [&] {
        const auto t0 = Clock::now();
        const int fd = ::open(encodedPath.constData(), O_RDONLY);
        if (fd < 0) {
            failed = true;
            return;
        }
        int64_t total = 0;
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += n;
        ::close(fd);
        benchmark::DoNotOptimize(total);
        readMs.push_back(elapsed(t0));
    };
    const std::function<void()> sides[] = {open, decode, copy, read};
    for (auto _ : state) {
        // The first iteration checks the pixels with the clock stopped; its open, decode and
        // copy are timed all the same.
        for (int i = 0; i < 4 && !failed; ++i)
            sides[(round + i) % 4]();
        if (failed) {
            state.SkipWithError("the open, the decoding or the read failed");
            return;
        }
        ++round;
    }
    state.counters["open_ms"] = medianMs(openMs);
    state.counters["codec_ms"] = medianMs(codecMs);
    state.counters["copy_ms"] = medianMs(copyMs);
    state.counters["read_ms"] = medianMs(readMs);
    state.counters["pixels_differing"] = double(differing);
    state.SetLabel(kLayouts[k].file);
}
BENCHMARK(BM_NativeOpenBesideFloors)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
