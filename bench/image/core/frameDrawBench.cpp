// The frame draw of an image window: a 1024 x 1024 unsigned 16-bit frame rendered into display
// indices and expanded through the colour table into 32-bit colours (what a window does once per
// new frame), against a plain copy of the same 2 MiB of pixel bytes; and the painting of the
// expanded bitmap into a window-sized canvas at 100 % and 300 %. Rates are frames per second.
#include <benchmark/benchmark.h>

#include "SeqImageOnDisk.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 1024;

struct Frame : SeqImageOnDisk {
    Frame()
    {
        auto fill = [](SeqImageOnDisk* img) -> statusT {
            std::mt19937 rng(7u);
            std::uniform_int_distribution<int> d(0, 16383);   // a 14-bit camera
            auto* p = static_cast<uint16_t*>(img->rawDataPtr(0, 0, 0));
            for (int i = 0; i < kSide * kSide; ++i)
                p[i] = uint16_t(d(rng));
            return 0;
        };
        setupNewImage(vec2<int>(1, 1), 2, kSide, kSide, 1, 1, 1, fill, nullptr, 0);
        dispLut[0].dispMin = 100;
        dispLut[0].dispMax = 12000;
    }
};

Frame& frame()
{
    static Frame f;
    return f;
}

void BM_CopyFrameBytes(benchmark::State& state)
{
    Frame& f = frame();
    const size_t bytes = size_t(kSide) * kSide * 2;
    std::vector<uint8_t> out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), f.rawDataPtr(0, 0, 0), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyFrameBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RenderFrameThroughLutToRgb32(benchmark::State& state)
{
    Frame& f = frame();
    for (auto _ : state) {
        // Each frame a new display range, as a range drag does: the index table is made again.
        f.dispLut[0].dispMax = 12000 + double(state.iterations() % 2);
        benchmark::DoNotOptimize(f.renderFrame(0, nullptr));
        benchmark::DoNotOptimize(f.dispRgb32.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFrameThroughLutToRgb32)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Painting the expanded bitmap into a 1024 x 1024 canvas at a zoom (percent).
void BM_PaintBitmap(benchmark::State& state)
{
    Frame& f = frame();
    f.renderFrame(0, nullptr);
    const double zoom = double(state.range(0)) / 100.0;
    const QImage bitmap(reinterpret_cast<const uchar*>(f.dispRgb32.data()), kSide, kSide, kSide * 4,
                        QImage::Format_RGB32);
    QImage canvas(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&canvas);
        p.drawImage(QRectF(0, 0, kSide * zoom, kSide * zoom), bitmap, QRectF(0, 0, kSide, kSide));
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintBitmap)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
