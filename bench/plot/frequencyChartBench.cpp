// Rendering the frequency chart's bitmap (two parallel passes over a plot area
// of 1200 × 800 points) and fitting a plot's data sets: time per call.
#include "plot/frequencyChartPlot.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

void BM_FrequencyChartRender(benchmark::State& state)
{
    graph::Graph g(nullptr);
    g.deleteAllPlots();
    auto* chart = new graph::FrequencyChartPlot(&g);
    g.appendPlot(chart);
    const int64_t columns = state.range(0), bins = 2048;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0, 100000);
    for (int64_t j = 0; j < columns; ++j) {
        heapT<float>* c = chart->columns.addNew();
        if (!c)
            break;
        c->resize(bins);
        for (int64_t k = 0; k < bins; ++k)
            c->data()[k] = value(rng);
    }
    chart->columnCount = columns;
    chart->binCount = bins;
    chart->sampleInterval = 0.0001; // 10 kHz down to about 5 Hz
    chart->needsData = false;
    graph::Axis* x = chart->xAxis;
    x->start = 0;
    x->length = double(columns);
    x->pixelStart = 0;
    x->pixelLength = 1200;
    graph::Axis* y = chart->yAxis;
    y->start = 0;
    y->length = 2000;
    y->pixelStart = 0;
    y->pixelLength = 800;
    for (auto _ : state) {
        chart->needsRender = true;
        chart->render();
        benchmark::DoNotOptimize(chart->bitmap.data());
    }
}

void BM_PlotFit(benchmark::State& state)
{
    graph::Graph g(nullptr);
    g.deleteAllPlots();
    auto* plot = new graph::PlotXY<double, double>(&g);
    g.appendPlot(plot);
    const int64_t n = state.range(0);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.01);
    std::vector<double> x(static_cast<size_t>(n)), yv(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        x[size_t(i)] = 10.0 * double(i) / double(n);
        yv[size_t(i)] = 1 + 5 * std::exp(-x[size_t(i)] / 2) + noise(rng);
    }
    arrayT<double> ax(x.data(), n);
    plot->addData(arrayT<double>(yv.data(), n), &ax);
    plot->xAxis->start = 0;
    plot->xAxis->length = 10;
    plot->fitType = 1;
    for (auto _ : state) {
        plot->fit();
        benchmark::DoNotOptimize(plot->fits.elementAt(0)->params[0]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_FrequencyChartRender)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
