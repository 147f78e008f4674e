// A Dovek set of 512 x 512 pixels over 40 frames with a fitted baseline (the argument: 4 line,
// 5 square, 6 exponential) and a fixed autofluorescence value: the first computation, which fits every pixel of the baseline run,
// against a second one with the same settings, which reuses that fit (the work of an OK or a
// step through the series). Both run on the same files in this binary; the counters give each
// time and their ratio.
#include <benchmark/benchmark.h>

#include "ratio/DovekSet.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

constexpr int kDovekSide = 512, kDovekFrames = 40;

// One run as the lab's program writes it: the 160-byte lab header ("name*runs*5*frame ms*shutter
// ms", '@' at byte 99 for little-endian, the geometry at bytes 116-140), then each frame after
// one skipped row; and, for a run of a series, its ".elc" beside it.
bool writeBenchRun(const QString& path, int level, int bleachPerFrame, bool withElc)
{
    QByteArray file(160, '\0');
    const QByteArray text = QByteArrayLiteral("benchrun*1*5*100*300");
    file.replace(0, text.size(), text);
    file[99] = '@';
    auto put16 = [&file](int at, int v) {
        file[at] = char(v & 0xff);
        file[at + 1] = char((v >> 8) & 0xff);
    };
    put16(120, kDovekSide);
    put16(122, kDovekFrames * (kDovekSide + 1));
    put16(124, 1);
    put16(126, 1);
    put16(138, kDovekSide + 1);
    put16(140, 1);
    file.reserve(160 + qsizetype(kDovekFrames) * (kDovekSide + 1) * kDovekSide * 2);
    for (int f = 0; f < kDovekFrames; ++f)
        for (int i = 0; i < kDovekSide * (kDovekSide + 1); ++i) {
            const int v = i < kDovekSide ? 9999 : level + (i % 97) - bleachPerFrame * f + (f * 7 + i) % 5;
            file.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        }
    QFile pic(path);
    if (!pic.open(QIODevice::WriteOnly) || pic.write(file) != file.size())
        return false;
    if (!withElc)
        return true;
    QFile elc(QString(path).replace(QStringLiteral(".pic"), QStringLiteral(".elc")));
    return elc.open(QIODevice::WriteOnly) && elc.write(QByteArray(2 * 4000, '\1')) == 2 * 4000;
}

struct BenchSet {
    QTemporaryDir dir;
    DovekImage set;
    bool ready = false;
    BenchSet()
    {
        const QString raw = dir.filePath(QStringLiteral("bench001.pic")), base = dir.filePath(QStringLiteral("base.pic"));
        set.settings.baselineMode = 4;
        set.settings.autoflSource = 2;
        set.settings.autoflFixedValue = 100;
        ready = writeBenchRun(raw, 3000, 9, true) && writeBenchRun(base, 2800, 11, false) && set.loadSeries(raw) == 0 &&
                set.loadBaselineImage(base) == 0 && set.correctBaseline() == 0;
    }
};

BenchSet& benchSet()
{
    static BenchSet s;
    return s;
}

// Each iteration: the baseline fit made stale (as a new baseline file would leave it), the first
// computation, then the second with the same settings.
void BM_DovekFrameFirstAndSecondComputation(benchmark::State& state)
{
    BenchSet& s = benchSet();
    s.set.settings.baselineMode = int16_t(state.range(0));
    if (!s.ready) {
        state.SkipWithError("the set could not be written or computed");
        return;
    }
    double firstMs = 0, secondMs = 0;
    const int64_t fitsBefore = s.set.baselineFitsMade;
    for (auto _ : state) {
        s.set.baselineImage->fittedSettings.baselineMode = 0;
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.set.correctBaseline());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.set.correctBaseline());
        const auto t2 = std::chrono::steady_clock::now();
        firstMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        secondMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    if (s.set.baselineFitsMade - fitsBefore != int64_t(state.iterations()))
        state.SkipWithError("the second computation fitted again");
    state.counters["first_ms"] = firstMs / n;
    state.counters["second_ms"] = secondMs / n;
    state.counters["second_over_first"] = secondMs / firstMs;
}

} // namespace

BENCHMARK(BM_DovekFrameFirstAndSecondComputation)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(3.0);
