// Desktop-search extraction of a 500 MB lab-notebook stream against reading the stream whole in
// the same binary. The notebook holds 2,000 picture records of 250 kB (the older picture element,
// whose pictures live inside the stream) and 2,000 short texts, interleaved. The counter "ratio"
// is extraction / plain read; the stream is read once before timing, so both find it cached.
#include <benchmark/benchmark.h>

#include "core/keyValueCoding.h"
#include "importer/layoutTextCollect.h"
#include "layout/FlattenData.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "tests/support/benchRatio.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <random>

namespace {

double seconds(const std::chrono::steady_clock::duration& d) { return std::chrono::duration<double>(d).count(); }

void appendRecord(QByteArray& stream, LayoutElement& e)
{
    FlattenData block(FlattenData::kLayoutElementTag, 1024);
    e.flatten(block);
    const int32_t length = int32_t(block.payloadLength() + 8);
    stream.append(reinterpret_cast<const char*>(&length), 4);
    stream.append(reinterpret_cast<const char*>(block.bytes()), qsizetype(block.size()));
}

QString makeNotebook(const QTemporaryDir& dir)
{
    LayoutController layout;
    layout.setIsDizirez(true);
    QByteArray header = layout.flattenDocument().left(100);
    const int32_t count = 4000;
    std::memcpy(header.data() + 44, &count, 4);
    QByteArray stream = header;
    stream.reserve(qsizetype(520) << 20);
    std::mt19937 rng(20261219);
    QByteArray picture("%PDF-1.4\n");
    while (picture.size() < 250000)
        picture.append(char(rng() & 0xFF));
    for (int i = 0; i < 2000; ++i) {
        picture[100] = char(i); // each picture its own
        LayoutElementImage img(&layout);
        img.setImage(LayoutPicture{picture, {200, 150}});
        img.setUrl(QUrl::fromLocalFile(QStringLiteral("/data/2026-12-19/cell%1.tif").arg(i)));
        img.setDataID(QStringLiteral("D%1").arg(i));
        appendRecord(stream, img);
        LayoutElementText text(&layout);
        text.setPlainText(QStringLiteral("Entry %1: bath applied, spine %1 imaged at 920 nm").arg(i));
        appendRecord(stream, text);
    }
    const QString path = dir.filePath("notebook-parameters");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(stream) != stream.size())
        return QString();
    return path;
}

void BM_NotebookExtraction(benchmark::State& state)
{
    QVAppController delegate;
    ApplicationObject::shared().setDelegate(&delegate);
    QTemporaryDir dir;
    const QString path = makeNotebook(dir);
    if (path.isEmpty()) {
        state.SkipWithError("the notebook could not be written");
        return;
    }
    {
        QFile warm(path);
        if (warm.open(QIODevice::ReadOnly))
            benchmark::DoNotOptimize(warm.readAll().size());
    }
    double ours = 0, whole = 0;
    int64_t n = 0;
    qsizetype textSize = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QString text;
        CollectTextForSpotlight(path, &text);
        const auto t1 = std::chrono::steady_clock::now();
        QFile f(path);
        qsizetype bytes = 0;
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll().size();
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bytes);
        textSize = text.size();
        ours += seconds(t1 - t0);
        whole += seconds(t2 - t1);
        ++n;
    }
    ApplicationObject::shared().setDelegate(nullptr);
    if (textSize == 0)
        state.SkipWithError("no text collected");
    state.counters["stream_MB"] = double(QFile(path).size()) / 1e6;
    setRatioCounters(state, ours, whole, n, "read_ms");
}
BENCHMARK(BM_NotebookExtraction)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
