// Drawing a camera frame: one 1024 x 1024 two-channel 16-bit frame rendered through its display
// mode (raw: both channels, each through its own record and colour table, into the 32-bit
// picture; ratio: the float ratio of the two channels) against the peer, a plain memory copy of
// the same frame bytes (the render also held to 256-bit lanes).
#include <benchmark/benchmark.h>

#include "acquisition/BioImageDialog.h"
#include "image/core/displayModes.h"
#include "image/filters/kernelSupport.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kSide = 1024;

void fillFrame(BioImageDialog::FullImageT& f)
{
    f.setGeometry(kSide, kSide, BioImage::kPixelU16, 2, 1, 1);
    f.clearData();
    for (int c = 0; c < 2; ++c) {
        auto* px = reinterpret_cast<uint16_t*>(f.planeBytesAt(0, c, 0));
        for (int64_t i = 0; i < int64_t(kSide) * kSide; ++i)
            px[i] = uint16_t((i * 7 + c * 1000) % 4096 + 1);
        DispLutRecord& r = f.channelRecord(c);
        r.dispMin = r.lutMin = 0;
        r.dispMax = r.lutMax = 4096;
    }
}

// The second argument 1 holds the vector kernels to their 256-bit forms, to show what the wider
// lanes give on a processor that has them.
void BM_CameraFrameRender(benchmark::State& state)
{
    qvkernel::forceAvx2Lanes(state.range(1) != 0);
    BioImageDialog panel(0);
    BioImageDialog::FullImageT& f = panel.fullImage;
    fillFrame(f);
    f.ratio.ratioMode = 4;
    f.displayMode = int32_t(state.range(0));
    for (auto _ : state) {
        if (f.renderDisplay(-1) != 0)
            state.SkipWithError("render failed");
        int w = 0, h = 0;
        benchmark::DoNotOptimize(f.displayPixels(&w, &h));
    }
    state.SetBytesProcessed(state.iterations() * f.frameBytes());
    qvkernel::forceAvx2Lanes(false);
}

// The peer: the frame's bytes copied once.
void BM_CameraFrameCopy(benchmark::State& state)
{
    std::vector<uint16_t> a(size_t(2) * kSide * kSide, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 2);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(a.size()) * 2);
}

} // namespace

BENCHMARK(BM_CameraFrameRender)
    ->Args({dispModes::kRaw, 0})
    ->Args({dispModes::kRaw, 1})
    ->Args({dispModes::kRatio, 0})
    ->Args({dispModes::kRatio, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraFrameCopy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
