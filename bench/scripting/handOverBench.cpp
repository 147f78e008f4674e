// The hand-overs to outside applications, each against a peer on the same values:
// - a wave of 10^6 doubles written as an Igor Text file, against numpy.savetxt of the values;
// - 10^5 cells (10,000 rows of 10 columns) with a scatter chart of nine series written as an
//   ".xlsx" workbook, against openpyxl writing the same cells and chart.
// The peers are timed by handOverPeer.py in a subprocess of /usr/bin/python3 (best of three);
// the counters give ours and the peer's time in ms and the ratio ours / peer.
#include <benchmark/benchmark.h>

#include "scripting/igorText.h"
#include "scripting/spreadsheet.h"
#include "tests/support/pythonPeerTimes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kPoints = 1000000;
constexpr int64_t kRows = 10000, kCols = 10;

const std::vector<double>& benchValues()
{
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(20261219);
        std::normal_distribution<double> normal(0, 1);
        std::vector<double> x(static_cast<size_t>(kPoints));
        double walk = 0;
        for (double& d : x) {
            walk += normal(rng) * 0.01;
            d = walk + 0.1 * normal(rng);
        }
        return x;
    }();
    return v;
}

// The peers' times (ms), measured once.
const std::map<std::string, double>& peerTimes()
{
    static const std::map<std::string, double> times = [] {
        std::map<std::string, double> t;
        char path[] = "/tmp/qvHandOverBenchXXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return t;
        const std::vector<double>& v = benchValues();
        const ssize_t want = ssize_t(v.size() * sizeof(double));
        const bool written = ::write(fd, v.data(), size_t(want)) == want;
        ::close(fd);
        if (written) {
            t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/handOverPeer.py",
                                std::string(path) + " " + std::to_string(kRows) + " " + std::to_string(kCols) + " 3");
        }
        std::remove(path);
        return t;
    }();
    return times;
}

void report(benchmark::State& state, double oursMs, const char* peer)
{
    state.counters["ours_ms"] = oursMs;
    const auto it = peerTimes().find(peer);
    if (it != peerTimes().end() && it->second > 0) {
        state.counters["peer_ms"] = it->second;
        state.counters["ratio"] = oursMs / it->second;
    }
}

void BM_IgorTextWave1e6VsSavetxt(benchmark::State& state)
{
    const std::vector<double>& v = benchValues();
    peerTimes();
    QTemporaryDir dir;
    double total = 0;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        IgorTextHandOver h(QStringLiteral("bench"));
        IgorTextWave w;
        w.name = QStringLiteral("course");
        w.setNumeric(4, kPoints, v.data());
        h.addWave(std::move(w));
        QString path;
        if (h.writeInto(dir.path(), &path) != 0)
            state.SkipWithError("write failed");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        QFile::remove(path);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
    report(state, total / double(state.iterations()), "savetxt_ms");
}
BENCHMARK(BM_IgorTextWave1e6VsSavetxt)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Xlsx1e5CellsChartVsOpenpyxl(benchmark::State& state)
{
    const std::vector<double>& v = benchValues();
    peerTimes();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.xlsx"));
    double total = 0;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        SpreadsheetWorkbook book;
        const int sheet = book.newSheet(QStringLiteral("data"));
        for (int64_t r = 0; r < kRows; ++r)
            for (int64_t c = 0; c < kCols; ++c)
                book.setNumber(sheet, c + 1, r + 1, v[size_t(r * kCols + c)]);
        ExcelChart chart;
        chart.title = QStringLiteral("courses");
        chart.chartType = QStringLiteral("xy scatter lines no markers");
        const int ci = book.addChart(sheet, chart);
        for (int64_t c = 2; c <= kCols; ++c) {
            ExcelSeries s;
            s.name = QString::number(c);
            s.xValues = excelRangeString(1, 1, 1, kRows, false);
            s.values = excelRangeString(c, 1, 1, kRows, false);
            s.markerStyle = 5;
            book.addSeries(ci, s);
        }
        if (book.write(path) != 0)
            state.SkipWithError("write failed");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        QFile::remove(path);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kCols);
    report(state, total / double(state.iterations()), "openpyxl_ms");
}
BENCHMARK(BM_Xlsx1e5CellsChartVsOpenpyxl)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
