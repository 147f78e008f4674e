// Particle counting of one 2048 x 2048 unsigned 16-bit frame at a fixed threshold (labelled,
// sized, summed and centred) against scipy.ndimage.label with sum_labels and center_of_mass on
// the same pixels (timed once by particles2DPeer.py beside this file); the counters give ours
// and the peer's time in ms and the ratio ours / peer.
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageParticles.h"
#include "tests/support/pythonPeerTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr float kThreshold = 2200;

// Blobs: a random field smoothed over 5 x 5 and stretched, so the threshold cuts many particles.
SeqImageOffline& frame()
{
    static SeqImageOffline* img = [] {
        auto* s = new SeqImageOffline(2);
        s->setupNewImage(vec2<int>(1, 1), 2, kSide, kSide, 1, 1, 1,
                         [](SeqImageOnDisk* im) -> statusT {
                             std::mt19937 rng(23);
                             std::uniform_int_distribution<int> d(0, 4000);
                             std::vector<int> raw(size_t(kSide) * kSide);
                             for (int& x : raw)
                                 x = d(rng);
                             auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                             for (int y = 0; y < kSide; ++y)
                                 for (int x = 0; x < kSide; ++x) {
                                     int sum = 0, n = 0;
                                     for (int dy = -2; dy <= 2; ++dy)
                                         for (int dx = -2; dx <= 2; ++dx) {
                                             const int xx = x + dx, yy = y + dy;
                                             if (xx < 0 || yy < 0 || xx >= kSide || yy >= kSide)
                                                 continue;
                                             sum += raw[size_t(yy) * kSide + size_t(xx)];
                                             ++n;
                                         }
                                     p[size_t(y) * kSide + size_t(x)] =
                                         uint16_t(std::clamp((sum / n - 2000) * 8 + 2000, 0, 65535));
                                 }
                             return 0;
                         },
                         nullptr, 0);
        s->roiList.add(Roi(rectT<double>(0, 0, kSide, kSide)));
        return s;
    }();
    return *img;
}

const std::map<std::string, double>& peerTimes()
{
    static const std::map<std::string, double> times =
        pythonPeerTimesOnData(std::string(QV_BENCH_DIR) + "/particles2DPeer.py", frame().rawDataPtr(0, 0, 0),
                              size_t(kSide) * kSide * 2,
                              std::to_string(kSide) + " " + std::to_string(kSide) + " " + std::to_string(kThreshold));
    return times;
}

void BM_Particles2DVsScipyLabel(benchmark::State& state)
{
    SeqImageOffline& img = frame();
    peerTimes();
    SeqParticleSettings s;
    s.method = 1;
    s.thresFixval = kThreshold;
    s.minPix = 1;
    s.nLimit = 1 << 30;
    double total = 0;
    int32_t count = 0;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        SeqParticleResult r;
        if (seqImageCountParticles(&img, 0, 0, 0, s, &r) != 0)
            state.SkipWithError("count failed");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        count = r.count;
    }
    state.counters["particles"] = count;
    reportPeerRatio(state, total / double(state.iterations()), peerTimes(), "label_ms");
}
BENCHMARK(BM_Particles2DVsScipyLabel)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
