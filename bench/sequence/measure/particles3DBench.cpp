// 3-D particle counting of one ROI over a z-stack at 20 thresholds against scipy.ndimage.label
// with sum_labels on the same voxels (timed once by particles3DPeer.py beside this file); the
// counters give ours and the peer's time in ms and the ratio ours / peer. The 512 x 512
// x 200 stack is scaled to kSide x kSide x kPlanes to share the machine; the ratio holds.
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageParticles3D.h"
#include "tests/support/pythonPeerTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 256, kPlanes = 100, kSteps = 20;
constexpr double kLow = 50, kHigh = 250;

// Smooth blobs: a random field averaged over 3 x 3 x 3, so particles span many voxels.
SeqImageOffline& stack()
{
    static SeqImageOffline* img = [] {
        auto* s = new SeqImageOffline(1);
        s->setupNewImage(vec2<int>(1, 1), 1, kSide, kSide, 1, 1, kPlanes,
                         [](SeqImageOnDisk* im) -> statusT {
                             std::mt19937 rng(17);
                             std::uniform_int_distribution<int> d(0, 255);
                             std::vector<int> raw(size_t(kSide) * kSide * kPlanes);
                             for (int& x : raw)
                                 x = d(rng);
                             auto at = [&](int x, int y, int z) {
                                 return raw[(size_t(z) * kSide + size_t(y)) * kSide + size_t(x)];
                             };
                             for (int z = 0; z < kPlanes; ++z) {
                                 auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, z));
                                 for (int y = 0; y < kSide; ++y)
                                     for (int x = 0; x < kSide; ++x) {
                                         int sum = 0, n = 0;
                                         for (int dz = -1; dz <= 1; ++dz)
                                             for (int dy = -1; dy <= 1; ++dy)
                                                 for (int dx = -1; dx <= 1; ++dx) {
                                                     const int xx = x + dx, yy = y + dy, zz = z + dz;
                                                     if (xx < 0 || yy < 0 || zz < 0 || xx >= kSide || yy >= kSide ||
                                                         zz >= kPlanes)
                                                         continue;
                                                     sum += at(xx, yy, zz);
                                                     ++n;
                                                 }
                                         // Stretched so the thresholds cut through the blobs.
                                         p[y * kSide + x] = uint8_t(std::clamp((sum / n - 128) * 6 + 128, 0, 255));
                                     }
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
    static const std::map<std::string, double> times = [] {
        std::vector<uint8_t> voxels;
        for (int z = 0; z < kPlanes; ++z) {
            const auto* p = static_cast<const uint8_t*>(stack().rawDataPtr(0, 0, z));
            voxels.insert(voxels.end(), p, p + size_t(kSide) * kSide);
        }
        return pythonPeerTimesOnData(std::string(QV_BENCH_DIR) + "/particles3DPeer.py", voxels.data(), voxels.size(),
                                     std::to_string(kSide) + " " + std::to_string(kSide) + " " +
                                         std::to_string(kPlanes) + " 50 250 " + std::to_string(kSteps));
    }();
    return times;
}

void BM_Particles3DVsScipyLabel(benchmark::State& state)
{
    SeqImageOffline& img = stack();
    peerTimes();
    Particles3DSettings s;
    s.lowThreshold = kLow;
    s.highThreshold = kHigh;
    s.thresholdSteps = kSteps;
    double total = 0;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        Particles3DResult r;
        if (seqImageParticles3D(&img, s, &r) != 0 || r.stopped != 0)
            state.SkipWithError("count failed");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        benchmark::DoNotOptimize(r.histogram.data());
    }
    reportPeerRatio(state, total / double(state.iterations()), peerTimes(), "label_ms");
}
BENCHMARK(BM_Particles3DVsScipyLabel)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
