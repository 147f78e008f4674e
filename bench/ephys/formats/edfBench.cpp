// An EDF or BDF recording opened and every sample of every signal decoded to physical values,
// as the EEG viewer needs them for a full zoom-out, against MNE-Python's read_raw_edf /
// read_raw_bdf with preload on the same file. MNE runs in a /usr/bin/python3 child that imports
// it once and times its reads itself; the benchmark reports that time as its own.
#include <benchmark/benchmark.h>

#include "ephys/formats/EDFReader.h"
#include "core/arrayT.h"

#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <string>

namespace {

const char* const kFiles[] = {
    "edf/pyedflib_test_generator.edf",   // 12 signals x 600 s at 200 Hz and less
    "bdf/pyedflib_test_generator.bdf",   // the same as 24-bit BDF
    "edf/mne_test_reduced.edf",          // 140 signals of mixed rates
};

QString samplePath(int i) { return QStringLiteral(QV_SAMPLES_DIR "/") + QString::fromLatin1(kFiles[i]); }

void BM_EdfOpenAndDecodeAll(benchmark::State& state)
{
    const QUrl url = QUrl::fromLocalFile(samplePath(int(state.range(0))));
    heapT<double> buf;
    int64_t values = 0;
    for (auto _ : state) {
        EDFReader reader;
        if (reader.openFile(url) != 0) {
            state.SkipWithError("the file does not open");
            return;
        }
        values = 0;
        for (int64_t c = 0; c < reader.channelCount(); ++c) {
            const EEGChannelProtocol* ch = reader.channelAt(c);
            ch->readDataAt(0, ch->sampleN(), buf);
            benchmark::DoNotOptimize(buf.data());
            values += ch->sampleN();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * values);
    state.SetLabel(kFiles[state.range(0)]);
}

// The open alone (header checks and the annotations), for telling it from the decoding.
void BM_EdfOpenOnly(benchmark::State& state)
{
    const QUrl url = QUrl::fromLocalFile(samplePath(int(state.range(0))));
    for (auto _ : state) {
        EDFReader reader;
        if (reader.openFile(url) != 0) {
            state.SkipWithError("the file does not open");
            return;
        }
        benchmark::DoNotOptimize(reader.channelCount());
    }
    state.SetLabel(kFiles[state.range(0)]);
}

void BM_PeerMneReadRaw(benchmark::State& state)
{
    const QString path = samplePath(int(state.range(0)));
    const QString reader = path.endsWith(QStringLiteral(".bdf")) ? QStringLiteral("read_raw_bdf") : QStringLiteral("read_raw_edf");
    const QString script = QStringLiteral(
        "import time, mne\n"
        "mne.set_log_level('ERROR')\n"
        "mne.io.%1(%2, preload=True)\n"
        "best = 1e9\n"
        "for _ in range(5):\n"
        "    t = time.perf_counter()\n"
        "    r = mne.io.%1(%2, preload=True)\n"
        "    best = min(best, time.perf_counter() - t)\n"
        "print(repr(best))\n")
                               .arg(reader, QStringLiteral("'%1'").arg(path));
    for (auto _ : state) {
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
        if (!py.waitForFinished(600000) || py.exitCode() != 0) {
            state.SkipWithError("MNE-Python did not run (python3-mne installed?)");
            return;
        }
        bool ok = false;
        const double seconds = QString::fromUtf8(py.readAllStandardOutput()).trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("MNE-Python gave no time");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetLabel(kFiles[state.range(0)]);
}

} // namespace

BENCHMARK(BM_EdfOpenAndDecodeAll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdfOpenOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerMneReadRaw)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
