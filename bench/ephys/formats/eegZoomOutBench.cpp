// The EEG viewer zoomed out to a whole recording of 64 channels at 1 kHz (10 minutes; an
// hour's file would take 460 MB of the shared disk): one repaint of the trace view, every row,
// from the channels' min/max pyramids (built by the first repaint, timed on its own), against a
// plain memory copy of the same 16-bit samples. Bytes per second count the samples on both sides.
// Tall rows also read the partly covered blocks at column edges, once for a set of columns (a
// repaint of the same columns takes them from the view): those reads through the EDF reader are
// timed against plain positional reads of the same bytes (one block at a time, and all channels'
// blocks together as the view reads them), and a repaint whose columns are new each time is
// timed on its own.
#include <benchmark/benchmark.h>

#include "ephys/formats/EDFReader.h"
#include "ephys/formats/view/EEGPlotView.h"
#include "ephys/formats/view/EEGReader.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/formats/eegTestFiles.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

// The 64 channels of one-second records.
eegtest::Recording zoomChannels()
{
    eegtest::Recording r;
    for (int c = 0; c < kChannels; ++c) {
        eegtest::Signal s;
        s.label = "CH" + std::to_string(c);
        s.samplesPerRecord = kRate;
        s.value = [c](int rec, int k) { return zoomSample(c, rec, k); };
        r.sigs.push_back(s);
    }
    r.records = kSeconds;
    return r;
}

struct ZoomOutRecording {
    QTemporaryDir dir;
    EEGReader* viewer = nullptr;
    ZoomOutRecording()
    {
        eegtest::Recording r = zoomChannels();
        r.sigs.push_back(eegtest::Recording::annotations(60));
        path = eegtest::writeFile(dir, "zoom.edf", r.bytes());
        viewer = openZoomedOut(path, 10);
    }

    QString path;

    // A viewer of the whole recording at one second per pixel column, rows of a height.
    static EEGReader* openZoomedOut(const QString& path, double rowHeight)
    {
        EEGReader* v = EEGReader::initWithURL(QUrl::fromLocalFile(path));
        if (!v)
            return nullptr;
        v->xRangeSlider()->setDoubleValue(1.0);
        v->yIntervalSlider()->setDoubleValue(rowHeight);
        v->adjustFrameSize();
        return v;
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
    r.viewer->yIntervalSlider()->setDoubleValue(double(state.range(0)));
    r.viewer->adjustFrameSize();
    EEGPlotView* v = r.viewer->eegPlotView();
    QImage img(v->width(), v->height(), QImage::Format_ARGB32_Premultiplied);
    // The channels' pyramids are built by the first repaint; BM_EegZoomOutFirstRepaint counts it.
    {
        QPainter p(&img);
        v->renderInto(p, GraphicsContextNS::Destination::Image, v->bounds());
    }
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

// Tall rows whose columns are new at every repaint (the repainted area starts one pixel further
// right or left each time), so that no column's partly covered end blocks are known from the
// repaint before: each is read.
void BM_EegZoomOutRepaintNewColumns(benchmark::State& state)
{
    ZoomOutRecording& r = zoomOutRecording();
    if (!r.viewer) {
        state.SkipWithError("the recording did not open");
        return;
    }
    r.viewer->yIntervalSlider()->setDoubleValue(300.0);
    r.viewer->adjustFrameSize();
    EEGPlotView* v = r.viewer->eegPlotView();
    QImage img(v->width(), v->height(), QImage::Format_ARGB32_Premultiplied);
    const QRectF all = v->bounds();
    int64_t pass = 0;
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        v->renderInto(p, GraphicsContextNS::Destination::Image, all.adjusted(double(pass++ % 2), 0, 0, 0));
        benchmark::DoNotOptimize(img.constBits());
    }
    if (v->lastTraces().size() != size_t(kChannels))
        state.SkipWithError("not every row was drawn");
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
    state.counters["columns"] = double(v->width());
}

// A recording opened and zoomed out for the first time: the repaint reads every sample once to
// build the pyramids, as the old repaint did on every pass.
void BM_EegZoomOutFirstRepaint(benchmark::State& state)
{
    ZoomOutRecording& r = zoomOutRecording();
    // A file is open in one viewer at a time: the shared one goes (this runs after its users).
    if (r.viewer) {
        r.viewer->window()->closeNS();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        r.viewer = nullptr;
    }
    for (auto _ : state) {
        state.PauseTiming();
        EEGReader* viewer = ZoomOutRecording::openZoomedOut(r.path, 10);
        if (!viewer) {
            state.SkipWithError("the recording did not open");
            return;
        }
        EEGPlotView* v = viewer->eegPlotView();
        QImage img(v->width(), v->height(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        state.ResumeTiming();
        {
            QPainter p(&img);
            v->renderInto(p, GraphicsContextNS::Destination::Image, v->bounds());
        }
        benchmark::DoNotOptimize(img.constBits());
        state.PauseTiming();
        viewer->window()->closeNS();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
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

// The reads the tall rows make: one 64-sample block at each of 600 column edges of every channel
// (38,400 blocks; those across a record boundary come from two records). The same recording
// without the annotation signal, in a file of its own (a file is open once), so that the plain
// reads below can place each block's bytes: a 16,640-byte header, records of 64 x 1,000 samples.
struct EdgeBlocks {
    QTemporaryDir dir;
    QString path;
    EdgeBlocks()
    {
        eegtest::Recording r = zoomChannels();
        r.reserved = "";
        path = eegtest::writeFile(dir, "blocks.edf", r.bytes());
    }
    static constexpr int kColumns = 600;
    static int64_t blockStart(int col) { return int64_t(col) * kSeconds * kRate / kColumns / 64 * 64; }
};

EdgeBlocks& edgeBlocks()
{
    static EdgeBlocks b;
    return b;
}

void BM_EdgeBlockReadsThroughTheReader(benchmark::State& state)
{
    EDFReader reader;
    if (reader.openFile(QUrl::fromLocalFile(edgeBlocks().path)) != 0) {
        state.SkipWithError("the recording did not open");
        return;
    }
    heapT<double> buf;
    double sum = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            const EEGChannelProtocol* ch = reader.channelAt(c);
            for (int col = 0; col < EdgeBlocks::kColumns; ++col) {
                ch->readDataAt(EdgeBlocks::blockStart(col), 64, buf);
                sum += buf.data()[63];
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kChannels * EdgeBlocks::kColumns);
}

// The same blocks as the view now asks for them: every channel's blocks in one multi-channel
// read, which reads each data record once for all channels in it.
void BM_EdgeBlockRunsTogetherThroughTheReader(benchmark::State& state)
{
    EDFReader reader;
    if (reader.openFile(QUrl::fromLocalFile(edgeBlocks().path)) != 0) {
        state.SkipWithError("the recording did not open");
        return;
    }
    std::vector<double> values(size_t(kChannels) * EdgeBlocks::kColumns * 64);
    std::vector<EEGSampleRun> runs;
    for (int c = 0; c < kChannels; ++c)
        for (int col = 0; col < EdgeBlocks::kColumns; ++col)
            runs.push_back({c, EdgeBlocks::blockStart(col), 64, values.data() + runs.size() * 64, false});
    double sum = 0;
    for (auto _ : state) {
        reader.readRuns(runs);
        if (!runs.back().ok)
            state.SkipWithError("a run was not read");
        sum += values.back();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kChannels * EdgeBlocks::kColumns);
}

void BM_EdgeBlockPlainPread(benchmark::State& state)
{
    const int fd = ::open(edgeBlocks().path.toUtf8().constData(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("the recording did not open");
        return;
    }
    const int64_t header = 256 * (kChannels + 1), recordBytes = int64_t(kChannels) * kRate * 2;
    unsigned char bytes[128];
    int64_t sum = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            for (int col = 0; col < EdgeBlocks::kColumns; ++col) {
                int64_t at = EdgeBlocks::blockStart(col), left = 64;
                unsigned char* to = bytes;
                while (left > 0) {
                    const int64_t rec = at / kRate, idx = at % kRate, take = std::min(left, kRate - idx);
                    const off_t pos = off_t(header + rec * recordBytes + int64_t(c) * kRate * 2 + idx * 2);
                    if (::pread(fd, to, size_t(take * 2), pos) != ssize_t(take * 2))
                        state.SkipWithError("short read");
                    to += take * 2;
                    at += take;
                    left -= take;
                }
                sum += bytes[126];
            }
        }
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kChannels * EdgeBlocks::kColumns);
}

// Row heights in pixels: low rows let whole blocks settle most columns, tall ones read the
// partly covered blocks at column edges more often.
BENCHMARK(BM_EegZoomOutRepaint)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EegZoomOutRepaintNewColumns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EegZoomOutFirstRepaint)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySameSamples)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeBlockReadsThroughTheReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeBlockRunsTogetherThroughTheReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeBlockPlainPread)->Unit(benchmark::kMillisecond)->UseRealTime();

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
