// Painting the XY view of a 2048 x 2048 16-bit slice with a traced model (its 8-bit projection
// through the workspace palette, then the model's vertices and edges through the slice views'
// render callbacks) into a 1024 x 768 view at zoom 1 and 4, against an Indexed8 QImage blit of
// the same shown pixels into the same view. Frames per second of both and their ratio.
// QV_SLICE_BENCH_PICTURE=<prefix> saves the painted views.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include "bench/lib/QvNeuron/ns/src/gui/view/nsGuiBenchMain.h"
#include "tests/support/benchRatio.h"

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint64_t kSliceSide = 2048;

struct SliceBenchScene {
    _WorkspaceResource* ws = nullptr;
    QImage blit;
    SliceBenchScene()
    {
        ns_library_init();
        ws = workspaceCreate("bench");
        NsImage* v = workspaceVolume(ws);
        ns_image_allocate(v, NS_PIXEL_LUM_U16, kSliceSide, kSliceSide, 1, 1);
        std::mt19937 gen(7);
        auto* px = static_cast<uint16_t*>(ns_image_pixels(v));
        for (uint64_t i = 0; i < kSliceSide * kSliceSide; ++i)
            px[i] = uint16_t(gen() & 0x0FFF);
        *workspaceRoi(ws) = {{0, 0, 0, 0}, {int16_t(kSliceSide - 1), int16_t(kSliceSide - 1), 0, 0}};
        *workspaceProjectedRoi(ws) = *workspaceRoi(ws);
        workspaceSetVoxelSize(ws, 0.2f, 0.2f, 1.0f);
        workspaceAllocateProjections(ws);
        workspaceStartProjections(ws);
        workspaceWaitProjections();
        // A traced model of 5,000 vertices: a trunk along x at y = 140 micrometres through both
        // views, and nine branches off it at +-60 degrees, in steps of 0.4 micrometres.
        NsModel* m = workspaceModel(ws);
        std::uniform_real_distribution<float> wobble(-0.05f, 0.05f);
        std::vector<NsModelVertex*> vs;
        for (int branch = 0; branch < 10; ++branch) {
            NsModelVertex* parent = branch == 0 ? nullptr : vs[size_t(50 * branch)];
            float x = parent ? parent->position[0] : 100.0f, y = parent ? parent->position[1] : 140.0f;
            const float angle = branch == 0 ? 0.0f : (branch % 2 ? 1.047f : -1.047f);
            for (int i = 0; i < 500; ++i) {
                NsModelVertex* vx = ns_model_new_vertex(m);
                x += 0.4f * std::cos(angle) + wobble(gen);
                y += 0.4f * std::sin(angle) + wobble(gen);
                vx->position[0] = std::clamp(x, 0.0f, 409.0f), vx->position[1] = std::clamp(y, 0.0f, 409.0f), vx->position[2] = 0;
                vx->radius = 0.6f;
                if (parent)
                    ns_model_vertex_add_edge(parent, vx, nullptr, nullptr);
                parent = vx;
                vs.push_back(vx);
            }
        }
        ns_model_add_origin(m, vs.front());
        // The peer: the same 8-bit pixels as an Indexed8 image.
        WorkspaceImageLock lock(ws);
        const NsImage* xy = workspaceViewImage(ws, 0);
        blit = QImage(static_cast<const uchar*>(ns_image_pixels(xy)), int(xy->width), int(xy->height), qsizetype(xy->row_bytes),
                      QImage::Format_Indexed8)
                   .copy();
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = workspacePalette(ws)[i] | 0xFF000000u;
        blit.setColorTable(table);
    }
    ~SliceBenchScene()
    {
        workspaceStopProjections();
        workspaceFree(ws);
    }
};

void BM_NsSliceViewPaint(benchmark::State& state)
{
    static SliceBenchScene scene;
    const float zoom = float(state.range(0));
    workspaceSetViewZoom(scene.ws, 0, 0, zoom);
    workspaceSetViewScroll(scene.ws, 0, 0, 600, 600);
    ns_render_options()->flicker_free = 0;
    QvNeuronSliceView view;
    view.workspace = scene.ws;
    view.client = QRect(0, 0, 1024, 768);
    QImage target(1024, 768, QImage::Format_RGB32);
    double oursS = 0, blitS = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            QPainter p(&target);
            view.redraw = true;
            displayWindowPaint(&view, &p);
        }
        auto t1 = std::chrono::steady_clock::now();
        blitIndexed8View(target, scene.blit, zoom);
        auto t2 = std::chrono::steady_clock::now();
        oursS += std::chrono::duration<double>(t1 - t0).count();
        blitS += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(target.constBits());
    }
    if (const char* out = std::getenv("QV_SLICE_BENCH_PICTURE")) {
        QPainter p(&target);
        view.redraw = true;
        displayWindowPaint(&view, &p);
        p.end();
        target.save(QString::fromUtf8(out) + QString::number(int(zoom)) + QStringLiteral(".png"));
    }
    setFrameRateCounters(state, oursS, blitS, "blit");
}
BENCHMARK(BM_NsSliceViewPaint)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return runGuiBenchmarks(argc, argv); }
