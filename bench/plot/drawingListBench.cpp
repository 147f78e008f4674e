// Building the drawing lists of large data sets: time per million points (each
// iteration is one million points), on all processors (Arg 0) and on one
// thread (Arg 1), for lines (x rising, and falling), for dots and for a plot of four sets.
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Fixture {
    graph::Graph g{nullptr};
    graph::PlotXY<double, double>* plot;

    Fixture(int64_t n, int style, int sets, bool falling = false)
    {
        g.deleteAllPlots();
        plot = new graph::PlotXY<double, double>(&g);
        g.appendPlot(plot);
        plot->style = style;
        std::mt19937 rng(42);
        std::normal_distribution<double> noise(0, 0.1);
        for (int s = 0; s < sets; ++s) {
            std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) {
                x[size_t(i)] = falling ? double(n - 1 - i) : double(i);
                y[size_t(i)] = std::sin(double(i) * 1e-4) + noise(rng) + s;
            }
            arrayT<double> ax(x.data(), n);
            plot->addData(arrayT<double>(y.data(), n), &ax);
        }
        graph::Axis* xa = plot->xAxis;
        xa->start = 0;
        xa->length = double(n);
        xa->pixelStart = 0;
        xa->pixelLength = 1200;
        graph::Axis* ya = plot->yAxis;
        ya->start = -2;
        ya->length = 4 + sets;
        ya->pixelStart = 0;
        ya->pixelLength = 800;
    }
};

std::unique_ptr<tbb::global_control> limitThreads(int64_t oneThread)
{
    if (oneThread)
        return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    return nullptr;
}

void BM_LineList(benchmark::State& state)
{
    const int64_t n = 1000000;
    Fixture f(n, 0, 1);
    auto limit = limitThreads(state.range(0));
    for (auto _ : state) {
        graph::DrawingList l = f.plot->deferredDraw(0, 0, std::nullopt, -1);
        benchmark::DoNotOptimize(l);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// BM_LineList with the x values falling (the same points drawn from the right end leftwards).
void BM_FallingLineList(benchmark::State& state)
{
    const int64_t n = 1000000;
    Fixture f(n, 0, 1, true);
    auto limit = limitThreads(state.range(0));
    for (auto _ : state) {
        graph::DrawingList l = f.plot->deferredDraw(0, 0, std::nullopt, -1);
        benchmark::DoNotOptimize(l);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_DotList(benchmark::State& state)
{
    const int64_t n = 1000000;
    Fixture f(n, 1, 1);
    auto limit = limitThreads(state.range(0));
    for (auto _ : state) {
        graph::DrawingList l = f.plot->deferredDraw(0, 0, std::nullopt, -1);
        benchmark::DoNotOptimize(l);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Four sets of 250,000 points: the lists of the sets are built in parallel
// and drawn (into no canvas) in order.
void BM_FourSetsDraw(benchmark::State& state)
{
    const int64_t n = 250000;
    Fixture f(n, 0, 4);
    f.plot->fitPending = false;
    auto limit = limitThreads(state.range(0));
    for (auto _ : state)
        f.plot->draw();
    state.SetItemsProcessed(state.iterations() * n * 4);
}

} // namespace

BENCHMARK(BM_LineList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FallingLineList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DotList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FourSetsDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
