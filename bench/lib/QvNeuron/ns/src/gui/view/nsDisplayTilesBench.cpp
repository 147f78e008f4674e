// The display window's image tiles: the XY view of a 2048 x 2048 16-bit image drawn into a
// 1024 x 768 view at zoom 1 and 4, converted through the display range tile by tile, against an
// Indexed8 QImage blit of the same shown pixels already in 8 bits. Frames per second of both and
// their ratio.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "bench/lib/QvNeuron/ns/src/gui/view/nsGuiBenchMain.h"
#include "tests/support/benchRatio.h"

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <random>

namespace {

constexpr uint64_t kTilesSide = 2048;

struct TilesBenchScene {
    _WorkspaceResource* ws = nullptr;
    QImage blit;
    TilesBenchScene()
    {
        ns_library_init();
        ws = workspaceCreate("tiles bench");
        ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U16, kTilesSide, kTilesSide, 1, 1);
        workspaceAllocateProjections(ws);
        // The view's full-depth image: 12-bit noise.
        NsImage* full = &ws->displayProjection[0];
        ns_image_allocate(full, NS_PIXEL_LUM_U16, kTilesSide, kTilesSide, 1, 1);
        std::mt19937 gen(11);
        auto* px = static_cast<uint16_t*>(ns_image_pixels(full));
        for (uint64_t i = 0; i < kTilesSide * kTilesSide; ++i)
            px[i] = uint16_t(gen() & 0x0FFF);
        // The peer's pixels: the same image already in 8 bits.
        blit = QImage(int(kTilesSide), int(kTilesSide), QImage::Format_Indexed8);
        for (uint64_t y = 0; y < kTilesSide; ++y)
            displayRangeConvert(px + y * kTilesSide, blit.scanLine(int(y)), kTilesSide, 0, 4095);
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i)
            grey[i] = qRgb(i, i, i);
        blit.setColorTable(grey);
    }
    ~TilesBenchScene() { workspaceFree(ws); }
};

void BM_NsDisplayTiles(benchmark::State& state)
{
    static TilesBenchScene scene;
    const float zoom = float(state.range(0));
    workspaceSetViewZoom(scene.ws, 0, 0, zoom);
    workspaceSetViewScroll(scene.ws, 0, 0, 600, 600);
    tagDisplayWindow record;
    record.workspace = scene.ws;
    record.zoom = zoom;
    record.scroll[0] = record.scroll[1] = 600;
    QImage target(1024, 768, QImage::Format_RGB32);
    const GuiRect dirty{0, 0, 1024, 768};
    double oursS = 0, blitS = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            QPainter p(&target);
            displayDrawImage(&record, p, dirty);
        }
        auto t1 = std::chrono::steady_clock::now();
        blitIndexed8View(target, scene.blit, zoom);
        auto t2 = std::chrono::steady_clock::now();
        oursS += std::chrono::duration<double>(t1 - t0).count();
        blitS += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(target.constBits());
    }
    setFrameRateCounters(state, oursS, blitS, "blit");
}
BENCHMARK(BM_NsDisplayTiles)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return runGuiBenchmarks(argc, argv); }
