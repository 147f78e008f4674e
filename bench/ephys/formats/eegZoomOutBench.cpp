// The EEG viewer zoomed out to a whole recording of 64 channels at 1 kHz (10 minutes; an
// hour's file would take 460 MB of the shared disk): one repaint of the trace view, every row,
// through the reader's block reads and the per-column reduction, against a plain memory copy
// of the same 16-bit samples. Bytes per second count the samples on both sides.
#include <benchmark/benchmark.h>

#include "EEGPlotView.h"
#include "EEGReader.h"
#include "GraphicsContextNS.h"
#include "eegTestFiles.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 64;
constexpr int kSeconds = 600;
constexpr int kRate = 1000;
constexpr int64_t kSamples = int64_t(kChannels) * kSeconds * kRate;

int32_t zoomSample(int channel, int record, int k)
{
    // A slow wave per channel with a little fast ripple, well inside 16 bits.
    return ((record * 1000 + k) * (channel + 3) / 7) % 4000 - 2000 + ((k * 13 + channel) % 50);
}

struct ZoomOutRecording {
    QTemporaryDir dir;
    EEGReader* viewer = nullptr;
    ZoomOutRecording()
    {
        eegtest::Recording r;
        for (int c = 0; c < kChannels; ++c) {
            eegtest::Signal s;
            s.label = "CH" + std::to_string(c);
            s.samplesPerRecord = kRate;
            s.value = [c](int rec, int k) { return zoomSample(c, rec, k); };
            r.sigs.push_back(s);
        }
        r.sigs.push_back(eegtest::Recording::annotations(60));
        r.records = kSeconds;
        const QString path = eegtest::writeFile(dir, "zoom.edf", r.bytes());
        viewer = EEGReader::initWithURL(QUrl::fromLocalFile(path));
        if (!viewer)
            return;
        viewer->xRangeSlider()->setDoubleValue(1.0);   // one second per pixel column: all of it
        viewer->yIntervalSlider()->setDoubleValue(10);
        viewer->adjustFrameSize();
    }
};

ZoomOutRecording& zoomOutRecording()
{
    static ZoomOutRecording r;
    return r;
}

void BM_EegZoomOutRepaint(benchmark::State& state)
{
    ZoomOutRecording& r = zoomOutRecording();
    if (!r.viewer) {
        state.SkipWithError("the recording did not open");
        return;
    }
    EEGPlotView* v = r.viewer->eegPlotView();
    QImage img(v->width(), v->height(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        v->renderInto(p, GraphicsContextNS::Destination::Image, v->bounds());
        benchmark::DoNotOptimize(img.constBits());
    }
    if (v->lastTraces().size() != size_t(kChannels))
        state.SkipWithError("not every row was drawn");
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
    state.counters["columns"] = double(v->width());
}

void BM_MemcpySameSamples(benchmark::State& state)
{
    std::vector<int16_t> from(static_cast<size_t>(kSamples)), to(static_cast<size_t>(kSamples));
    for (int c = 0; c < kChannels; ++c)
        for (int64_t i = 0; i < int64_t(kSeconds) * kRate; ++i)
            from[size_t(c) * size_t(kSeconds) * kRate + size_t(i)] =
                int16_t(zoomSample(c, int(i / kRate), int(i % kRate)));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
}

BENCHMARK(BM_EegZoomOutRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySameSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
