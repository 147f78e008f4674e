// Layout save and load against a plain copy of the package's files. The layout holds 1,000
// elements: 200 pictures (150 kB each, kept as files of the package), 500 texts and 300 boxes.
// One iteration saves the loaded document to a new package and loads it back; the peer copies
// the saved package folder. The counter "ratio" is ours / copy.
#include <benchmark/benchmark.h>

#include "core/keyValueCoding.h"
#include "layout/LayoutController.h"
#include "layout/layoutServices.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/support/benchRatio.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

double seconds(const std::chrono::steady_clock::duration& d) { return std::chrono::duration<double>(d).count(); }

QByteArray pictureBytes(std::mt19937& rng)
{
    QByteArray b("%PDF-1.4\n");
    b.reserve(150000);
    while (b.size() < 150000)
        b.append(char(rng() & 0xFF));
    return b;
}

void fill(LayoutController& layout)
{
    std::mt19937 rng(20261219);
    for (int i = 0; i < 200; ++i) {
        const vec2<double> at(20 + (i % 10) * 50, 20 + (i / 10) * 60);
        layout.addImage(LayoutPicture{pictureBytes(rng), {100, 80}}, &at, nullptr, false,
                        QUrl::fromLocalFile(QStringLiteral("/data/cell%1.tif").arg(i)), i, QStringLiteral("D%1").arg(i),
                        false);
    }
    for (int i = 0; i < 500; ++i)
        layout.addText(QStringLiteral("Figure note %1: dendritic spine density after stimulation").arg(i), QByteArray(),
                       vec2<double>(30 + (i % 5) * 100, 1000 + (i / 5) * 30), nullptr);
    for (int i = 0; i < 300; ++i)
        layout.addBoxAt(vec2<double>(60 + (i % 6) * 80, 4000 + (i / 6) * 50));
}

void BM_LayoutSaveAndLoad(benchmark::State& state)
{
    QVAppController delegate;
    ApplicationObject::shared().setDelegate(&delegate);
    QTemporaryDir dir;
    const QString first = dir.filePath("first.layout");
    {
        LayoutController layout;
        fill(layout);
        if (layout.save(QUrl::fromLocalFile(first), false, false) != 0) {
            state.SkipWithError("first save failed");
            return;
        }
        qvDrainMainQueue();
    }
    double ours = 0, copy = 0, saveOnly = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const QString to = dir.filePath(QStringLiteral("saved%1.layout").arg(n));
        const QString copied = dir.filePath(QStringLiteral("copied%1.layout").arg(n));
        LayoutController layout;
        layout.load(QUrl::fromLocalFile(first), true);
        layout.waitUntilLoaded(600);
        // Ours: the loaded document saved to a new package, and that package loaded.
        const auto t0 = std::chrono::steady_clock::now();
        layout.save(QUrl::fromLocalFile(to), false, false);
        const auto tSaved = std::chrono::steady_clock::now();
        LayoutController back;
        back.load(QUrl::fromLocalFile(to), true);
        back.waitUntilLoaded(600);
        const auto t1 = std::chrono::steady_clock::now();
        if (back.elements().size() != 1000)
            state.SkipWithError("the package did not load whole");
        // The peer: the package's files copied as they are.
        std::error_code ec;
        fs::copy(first.toStdString(), copied.toStdString(), fs::copy_options::recursive, ec);
        const auto t2 = std::chrono::steady_clock::now();
        ours += seconds(t1 - t0);
        saveOnly += seconds(tSaved - t0);
        copy += seconds(t2 - t1);
        ++n;
        qvDrainMainQueue();
    }
    ApplicationObject::shared().setDelegate(nullptr);
    if (n > 0)
        state.counters["save_ms"] = saveOnly / double(n) * 1e3;
    setRatioCounters(state, ours, copy, n, "copy_ms");
}
BENCHMARK(BM_LayoutSaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
