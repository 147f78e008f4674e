// Labelling the particles of a 512 x 512 x 200 mask with 2,000 balls (6-connected, largest first)
// against two peers on the same mask: a plain breadth-first flood fill that writes a label per
// voxel (what scipy.ndimage.label answers), and OpenCV's connectedComponents plane by plane
// (4-connected, so it does less: no links between planes). Each iteration starts from a fresh
// copy of the mask, taken outside the timing. scipy.ndimage.label on the same mask is timed by
// labelPeer.py in a subprocess of /usr/bin/python3 and reported as that benchmark's time.
#include "view3d/StackSurface.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <random>
#include <vector>

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 512, kH = 512, kP = 200, kBalls = 2000;

const std::vector<uint8_t>& ballMask()
{
    static const std::vector<uint8_t> m = [] {
        std::vector<uint8_t> v(size_t(kW) * kH * kP, 0);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> x(0, kW - 1), y(0, kH - 1), z(0, kP - 1), r(2, 9);
        for (int b = 0; b < kBalls; ++b) {
            const int cx = x(rng), cy = y(rng), cz = z(rng), rad = r(rng);
            for (int k = std::max(0, cz - rad); k <= std::min(kP - 1, cz + rad); ++k)
                for (int j = std::max(0, cy - rad); j <= std::min(kH - 1, cy + rad); ++j)
                    for (int i = std::max(0, cx - rad); i <= std::min(kW - 1, cx + rad); ++i)
                        if ((i - cx) * (i - cx) + (j - cy) * (j - cy) + (k - cz) * (k - cz) <= rad * rad)
                            v[(size_t(k) * kH + j) * kW + i] = 1;
        }
        return v;
    }();
    return m;
}

void BM_SurfaceLabelParticles(benchmark::State& state)
{
    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceRun run(settings, false, kW, kH, kP, 0);
    view3d::EachStackSurface surface(&run);
    surface.setup(0, 0, -1);
    const std::vector<uint8_t>& m = ballMask();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(surface.particles.volume.data(), m.data(), m.size());
        surface.status = 0;
        state.ResumeTiming();
        surface.labelParticles();
        benchmark::DoNotOptimize(surface.particleCount);
    }
    state.counters["particles"] = surface.particleCount;
}
BENCHMARK(BM_SurfaceLabelParticles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one int32 label per voxel, a FIFO of voxel indices, six face neighbours.
void BM_PlainFloodFillLabels(benchmark::State& state)
{
    const std::vector<uint8_t>& m = ballMask();
    std::vector<int32_t> labels(m.size());
    std::vector<int64_t> queue;
    queue.reserve(1 << 20);
    int32_t count = 0;
    for (auto _ : state) {
        std::fill(labels.begin(), labels.end(), 0);
        count = 0;
        const int64_t sy = kW, sz = int64_t(kW) * kH;
        for (int64_t i = 0; i < int64_t(m.size()); ++i) {
            if (!m[size_t(i)] || labels[size_t(i)])
                continue;
            ++count;
            labels[size_t(i)] = count;
            queue.clear();
            queue.push_back(i);
            for (size_t head = 0; head < queue.size(); ++head) {
                const int64_t v = queue[head];
                const int64_t x = v % kW, y = (v / kW) % kH, z = v / sz;
                const int64_t nb[6] = {x > 0 ? v - 1 : -1, x < kW - 1 ? v + 1 : -1, y > 0 ? v - sy : -1,
                                       y < kH - 1 ? v + sy : -1, z > 0 ? v - sz : -1, z < kP - 1 ? v + sz : -1};
                for (int64_t n : nb)
                    if (n >= 0 && m[size_t(n)] && !labels[size_t(n)]) {
                        labels[size_t(n)] = count;
                        queue.push_back(n);
                    }
            }
        }
        benchmark::DoNotOptimize(labels.data());
    }
    state.counters["particles"] = count;
}
BENCHMARK(BM_PlainFloodFillLabels)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_HAVE_OPENCV
void BM_OpenCvComponentsPerPlane(benchmark::State& state)
{
    cv::setNumThreads(1);
    const std::vector<uint8_t>& m = ballMask();
    cv::Mat labels(kH, kW, CV_32S);
    int64_t count = 0;
    for (auto _ : state) {
        count = 0;
        for (int p = 0; p < kP; ++p) {
            const cv::Mat plane(kH, kW, CV_8U, const_cast<uint8_t*>(m.data() + size_t(p) * kW * kH));
            count += cv::connectedComponents(plane, labels, 4, CV_32S) - 1;
        }
        benchmark::DoNotOptimize(labels.data);
    }
    state.counters["plane particles"] = double(count);
}
BENCHMARK(BM_OpenCvComponentsPerPlane)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

namespace {

// scipy's best-of-three time on the same mask, once per run; 0 when Python or scipy fail.
double scipyLabelMs()
{
    static const double ms = [] {
        double t = 0;
        char path[] = "/tmp/qvLabelBenchXXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return t;
        const std::vector<uint8_t>& m = ballMask();
        const bool written = ::write(fd, m.data(), m.size()) == ssize_t(m.size());
        ::close(fd);
        if (written) {
            const std::string cmd = std::string("/usr/bin/python3 '") + QV_BENCH_DIR + "/labelPeer.py' " + path + " " +
                                    std::to_string(kW) + " " + std::to_string(kH) + " " + std::to_string(kP);
            if (FILE* p = popen(cmd.c_str(), "r")) {
                if (std::fscanf(p, "%lf", &t) != 1)
                    t = 0;
                pclose(p);
            }
        }
        std::remove(path);
        return t;
    }();
    return ms;
}

void BM_ScipyNdimageLabel(benchmark::State& state)
{
    const double ms = scipyLabelMs();
    if (ms <= 0) {
        state.SkipWithError("scipy peer not run");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(ms / 1000.0);
    state.counters["scipy_ms"] = ms;
}
BENCHMARK(BM_ScipyNdimageLabel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
