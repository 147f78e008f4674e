// SWC batches: a folder of 200 tracings of 20,000 nodes each, summarised per folder (reading,
// validation, segments, orders, Sholl counts and the statistics) and written as the folder's
// workbooks, against networkx building and walking the same trees (bonfireBatchPeer.py, run once
// through /usr/bin/python3 on the same folder).
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/gui/bonfireExcel.h"
#include "lib/QvNeuron/ns/src/gui/bonfireFolderStats.h"
#include "tests/support/pythonPeerTimes.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 200;
constexpr int kNodes = 20000;

// A tracing grown from six dendrites on a soma of radius 5: each step lengthens a tip chosen at
// random by about 1 µm in a slowly turning direction, and one step in fifty forks it.
QByteArray grownTracing(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    struct Tip {
        int node;
        double dx, dy, dz;
    };
    std::vector<std::array<double, 3>> pos{{0, 0, 0}};
    std::vector<int> parent{-1};
    std::vector<Tip> tips;
    for (int d = 0; d < 6; ++d) {
        const double a = d * M_PI / 3;
        pos.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
        parent.push_back(1);
        tips.push_back({int(pos.size()), std::cos(a), std::sin(a), 0});
    }
    auto grow = [&](const Tip& from) {
        double dx = from.dx + 0.3 * unit(rng), dy = from.dy + 0.3 * unit(rng), dz = from.dz + 0.1 * unit(rng);
        const double n = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx /= n, dy /= n, dz /= n;
        const auto& p = pos[size_t(from.node - 1)];
        pos.push_back({p[0] + dx, p[1] + dy, p[2] + dz});
        parent.push_back(from.node);
        return Tip{int(pos.size()), dx, dy, dz};
    };
    while (int(pos.size()) < kNodes) {
        const size_t t = size_t(chance(rng) * double(tips.size())) % tips.size();
        const Tip from = tips[t];
        tips[t] = grow(from);
        if (int(pos.size()) < kNodes && chance(rng) < 0.02)
            tips.push_back(grow(from));
    }
    QByteArray text = "# grown tracing\n";
    text.reserve(kNodes * 48);
    char line[160];
    for (size_t i = 0; i < pos.size(); ++i) {
        const int n = std::snprintf(line, sizeof line, "%zu %d %.3f %.3f %.3f %.2f %d\n", i + 1, i == 0 ? 1 : 3,
                                    pos[i][0], pos[i][1], pos[i][2], i == 0 ? 5.0 : 0.5, parent[i]);
        text.append(line, n);
    }
    return text;
}

struct Batch {
    QTemporaryDir dir;
    double peerMs = 0;
    Batch()
    {
        for (int f = 0; f < kFiles; ++f) {
            QFile out(dir.filePath(QStringLiteral("cell%1.swc").arg(f, 3, 10, QLatin1Char('0'))));
            if (out.open(QIODevice::WriteOnly))
                out.write(grownTracing(1000u + unsigned(f)));
        }
        const std::string quoted = (QLatin1Char('\'') + dir.path() + QLatin1Char('\'')).toStdString();
        const auto t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/bonfireBatchPeer.py", quoted);
        if (const auto it = t.find("networkx"); it != t.end())
            peerMs = it->second;
    }
    QList<QUrl> folders() const { return {QUrl::fromLocalFile(dir.path())}; }
};

Batch& batch()
{
    static Batch b;
    return b;
}

template <class F>
void timeAgainstPeer(benchmark::State& state, F run)
{
    Batch& b = batch();
    double oursMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run(b);
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    oursMs /= double(state.iterations());
    state.counters["ours_ms"] = oursMs;
    if (b.peerMs > 0) {
        state.counters["peer_ms"] = b.peerMs;
        state.counters["ratio"] = oursMs / b.peerMs;
    }
}

void BM_SwcFolderStatistics(benchmark::State& state)
{
    timeAgainstPeer(state, [&](Batch& b) {
        bonfire::Analysis a;
        bonfire::collectSwcFolderStats(a, b.folders());
        state.counters["cells"] = a.folderCellCounts.empty() ? 0 : a.folderCellCounts[0];
        benchmark::DoNotOptimize(a.shollTotalStats.data());
    });
}
BENCHMARK(BM_SwcFolderStatistics)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SwcFolderWorkbooks(benchmark::State& state)
{
    timeAgainstPeer(state, [&](Batch& b) {
        bonfire::Analysis a;
        state.counters["status"] = bonfire::exportSwcFolderListToExcel(a, b.folders());
    });
}
BENCHMARK(BM_SwcFolderWorkbooks)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
