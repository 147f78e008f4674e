// What the fit panel and browser of the on-line window's curves cost the live feed: a sweep of
// 10^6 int16 samples x 2 channels at 1 us (longest lag 100 ms) fed in 200 parts as the on-line
// window feeds it (the samples, then the plots), with the curves' window closed, open, and open
// with one curve chosen (its fit then runs again after every part), in this binary on the same
// samples. Offscreen: nothing is painted, so only the chosen curve is fitted.
#include <benchmark/benchmark.h>

#include "fcs/view/CorrelationUIonline.h"

#include <QApplication>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int64_t kFitsSteps = 1000000;
constexpr int64_t kFitsParts = 200;

// Channel after channel: Poisson counts of a rate of 5 a sample modulated by 30 % by an
// Ornstein-Uhlenbeck process of correlation time 0.5 ms, which both channels share (so the
// curves have a decay to fit).
const std::vector<short>& fitsSweep()
{
    static const std::vector<short> s = [] {
        std::vector<short> v(static_cast<size_t>(2 * kFitsSteps));
        std::mt19937_64 rng(7);
        std::normal_distribution<double> normal;
        const double decay = std::exp(-0.001 / 0.5), kick = std::sqrt(1 - decay * decay);
        double x = 0;
        for (int64_t t = 0; t < kFitsSteps; ++t) {
            x = x * decay + kick * normal(rng);
            std::poisson_distribution<int> counts(std::max(0.0, 5.0 * (1 + 0.3 * x)));
            v[size_t(t)] = short(counts(rng));
            v[size_t(kFitsSteps + t)] = short(counts(rng));
        }
        return v;
    }();
    return s;
}

// state.range(0): 0 the curves' window closed, 1 open, 2 open with the first curve chosen.
void BM_LiveSweepInParts(benchmark::State& state)
{
    const std::vector<short>& sweep = fitsSweep();
    qv::CorrelationUIonline* w = qv::CorrelationUIonline::openOnline();
    if (!w) {
        state.SkipWithError("no live window");
        return;
    }
    if (state.range(0) == 0) {
        if (qv::LiveCorrelationCurvesWindow* c = w->curvesWindow())
            c->requestClose();
    }
    w->setUpForRecord(0.001, 1000.0);
    const int64_t part = kFitsSteps / kFitsParts;
    bool chosen = false;
    for (auto _ : state) {
        w->resetData();
        for (int64_t k = 0; k < kFitsParts; ++k) {
            w->calcScanningFcs(sweep.data() + k * part, part, kFitsSteps);
            w->rebuildCorrelationPlots();
            if (state.range(0) == 2 && !chosen && w->curvesWindow() && w->curvesWindow()->browser.root &&
                !w->curvesWindow()->browser.root->children().isEmpty()) {
                listT<unsigned long> ids(0, 10);
                ids.resize(1, false);
                *ids.elementAt(0) = w->curvesWindow()->browser.root->children().at(1)->itemID();
                w->curvesWindow()->browser.selectItems(ids, 1);
                chosen = true;
            }
        }
        benchmark::DoNotOptimize(w->points.front()->units.front()->g.data());
    }
    state.counters["fitted"] = w->curvesWindow() && !w->curvesWindow()->doc->points.empty() &&
                                       w->curvesWindow()->doc->points.front()->units.front()->fit.fitted
                                   ? 1
                                   : 0;
    w->requestClose();
}
BENCHMARK(BM_LiveSweepInParts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
