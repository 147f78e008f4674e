// The quantum-dot tracker: spot detection on 512 x 512 frames (transforms of 1024 x 1024)
// against the bare FFTW transforms in this binary and scipy's FFT pipeline on the same frames;
// the linking of 2,000 Brownian particles frame after frame against scipy's
// linear_sum_assignment on every frame pair of the same positions; the MSD of a 1,000-point run
// against numpy's vectorised MSD. Counters: ours and the peer's
// time per frame (or frame pair) in ms and the ratio ours / peer.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>
#include <vector>

#include "tests/support/pythonPeerTimes.h"
#include "tracking/QDotEngine.h"
#include "tracking/QDotMsd.h"

namespace {

constexpr int kSide = 512, kDetectFrames = 30, kPeerFrames = 10;
constexpr int kParticles = 2000, kLinkFrames = 100, kPeerLinkFrames = 10;

std::vector<float> detectFrames()
{
    std::vector<float> v(size_t(kDetectFrames) * kSide * kSide);
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(0, 5);
    std::uniform_real_distribution<float> at(4, kSide - 4);
    for (int f = 0; f < kDetectFrames; ++f) {
        float* p = v.data() + size_t(f) * kSide * kSide;
        for (int i = 0; i < kSide * kSide; ++i)
            p[i] = 100 + noise(gen);
        for (int s = 0; s < 200; ++s) {
            const float cx = at(gen), cy = at(gen);
            for (int y = int(cy) - 3; y <= int(cy) + 3; ++y)
                for (int x = int(cx) - 3; x <= int(cx) + 3; ++x)
                    p[y * kSide + x] += 1000 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 2);
        }
    }
    return v;
}

const std::vector<float>& frames()
{
    static const std::vector<float> v = detectFrames();
    return v;
}

std::string writeTemp(const void* data, size_t bytes)
{
    char path[] = "/tmp/qvQdotBenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    const bool ok = ::write(fd, data, bytes) == ssize_t(bytes);
    ::close(fd);
    return ok ? std::string(path) : std::string();
}

void report(benchmark::State& state, double oursMs, const std::map<std::string, double>& peers, const char* peer)
{
    state.counters["ours_ms"] = oursMs;
    if (auto it = peers.find(peer); it != peers.end() && it->second > 0) {
        state.counters["peer_ms"] = it->second;
        state.counters["ratio"] = oursMs / it->second;
    }
}

void BM_DetectVsScipy(benchmark::State& state)
{
    static const std::map<std::string, double> peers = [] {
        const std::string path = writeTemp(frames().data(), size_t(kPeerFrames) * kSide * kSide * sizeof(float));
        std::map<std::string, double> t;
        if (!path.empty())
            t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/qdotPeer.py",
                                "detect " + path + " " + std::to_string(kPeerFrames) + " 512 512");
        std::remove(path.c_str());
        return t;
    }();
    QdotTrackerParamT p;
    QDotEngineT e;
    e.setupSize(kSide, kSide, kDetectFrames, p);
    e.frame.setShape(kSide, kSide);
    std::vector<Objet> out;
    double ms = 0;
    int64_t n = 0;
    for (auto _ : state) {
        for (int f = 0; f < kDetectFrames; ++f) {
            std::copy_n(frames().data() + size_t(f) * kSide * kSide, kSide * kSide, e.frame.data());
            const auto t0 = std::chrono::steady_clock::now();
            e.detectFrame(f, out, p.threshold);
            ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            ++n;
            benchmark::DoNotOptimize(out.data());
        }
    }
    report(state, ms / double(n), peers, "scipy_detect");
}
BENCHMARK(BM_DetectVsScipy)->Unit(benchmark::kMillisecond)->Iterations(1);

// Four 1024 x 1024 single-precision transforms (two forward, two inverse) per frame: the bare
// cost of the FFT detection's transforms.
void BM_DetectVsBareFftw(benchmark::State& state)
{
    constexpr int W = 1024;
    float* real = fftwf_alloc_real(size_t(W) * W);
    fftwf_complex* spec = fftwf_alloc_complex(size_t(W) * (W / 2 + 1));
    fftwf_plan fwd = fftwf_plan_dft_r2c_2d(W, W, real, spec, FFTW_ESTIMATE);
    fftwf_plan inv = fftwf_plan_dft_c2r_2d(W, W, spec, real, FFTW_ESTIMATE);
    QdotTrackerParamT p;
    QDotEngineT e;
    e.setupSize(kSide, kSide, kDetectFrames, p);
    e.frame.setShape(kSide, kSide);
    std::vector<Objet> out;
    double ours = 0, bare = 0;
    int64_t n = 0;
    for (auto _ : state) {
        for (int f = 0; f < kDetectFrames; ++f) {
            std::copy_n(frames().data() + size_t(f) * kSide * kSide, kSide * kSide, e.frame.data());
            auto t0 = std::chrono::steady_clock::now();
            e.detectFrame(f, out, p.threshold);
            ours += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            for (int i = 0; i < W * W; ++i)
                real[i] = frames()[size_t(i) % frames().size()];
            t0 = std::chrono::steady_clock::now();
            for (int k = 0; k < 2; ++k) {
                fftwf_execute(fwd);
                fftwf_execute(inv);
            }
            bare += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            ++n;
        }
    }
    state.counters["ours_ms"] = ours / double(n);
    state.counters["bare_ms"] = bare / double(n);
    state.counters["ratio"] = ours / bare;
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(real);
    fftwf_free(spec);
}
BENCHMARK(BM_DetectVsBareFftw)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LinkVsLinearSumAssignment(benchmark::State& state)
{
    // Brownian particles of D 0.05 um^2/s on a 2000 x 2000 pixel field.
    std::vector<float> pts(size_t(kLinkFrames) * kParticles * 2);
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> at(0, 2000);
    const float sigma = std::sqrt(2 * 0.05f * 0.075f) / 0.1639f;
    std::normal_distribution<float> step(0, sigma);
    for (int i = 0; i < kParticles; ++i) {
        pts[size_t(i) * 2] = at(gen);
        pts[size_t(i) * 2 + 1] = at(gen);
    }
    for (int f = 1; f < kLinkFrames; ++f)
        for (int i = 0; i < kParticles * 2; ++i)
            pts[size_t(f) * kParticles * 2 + size_t(i)] = pts[size_t(f - 1) * kParticles * 2 + size_t(i)] + step(gen);
    static const std::map<std::string, double> peers = [&] {
        const std::string path = writeTemp(pts.data(), size_t(kPeerLinkFrames) * kParticles * 2 * sizeof(float));
        std::map<std::string, double> t;
        if (!path.empty())
            t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/qdotPeer.py",
                                "link " + path + " " + std::to_string(kPeerLinkFrames) + " " +
                                    std::to_string(kParticles));
        std::remove(path.c_str());
        return t;
    }();
    double ms = 0;
    for (auto _ : state) {
        QdotTrackerParamT p;
        p.initialD = 0.05f;
        QDotLinker linker(p, 2000, 2000);
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < kLinkFrames; ++f) {
            std::vector<Objet> det(kParticles);
            for (int i = 0; i < kParticles; ++i) {
                det[size_t(i)].x = pts[(size_t(f) * kParticles + size_t(i)) * 2];
                det[size_t(i)].y = pts[(size_t(f) * kParticles + size_t(i)) * 2 + 1];
            }
            linker.addFrame(f, std::move(det));
        }
        benchmark::DoNotOptimize(linker.trajectories().size());
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.counters["trajectories"] = double(linker.trajectoryCount());
    }
    report(state, ms / double(kLinkFrames - 1), peers, "scipy_lsa");
}
BENCHMARK(BM_LinkVsLinearSumAssignment)->Unit(benchmark::kMillisecond)->Iterations(1);

// The MSD of a 1,000-point run for every lag up to its length.
void BM_MsdVsNumpy(benchmark::State& state)
{
    constexpr int n = 1000;
    std::vector<float> xy(size_t(n) * 2);
    std::mt19937 gen(4);
    std::normal_distribution<float> step(0, 1);
    for (int i = 1; i < n; ++i) {
        xy[size_t(i) * 2] = xy[size_t(i - 1) * 2] + step(gen);
        xy[size_t(i) * 2 + 1] = xy[size_t(i - 1) * 2 + 1] + step(gen);
    }
    static const std::map<std::string, double> peers = [&] {
        const std::string path = writeTemp(xy.data(), xy.size() * sizeof(float));
        std::map<std::string, double> t;
        if (!path.empty())
            t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/qdotPeer.py", "msd " + path + " " + std::to_string(n));
        std::remove(path.c_str());
        return t;
    }();
    std::vector<CoordT> pts(n);
    for (int i = 0; i < n; ++i)
        pts[size_t(i)] = CoordT{xy[size_t(i) * 2], xy[size_t(i) * 2 + 1], i, 0};
    QdotTrackerParamT p;
    double ms = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        calcMSD(p, pts.data(), n, n, true);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        benchmark::DoNotOptimize(p.msdValues.data());
    }
    report(state, ms / double(runs), peers, "numpy_msd");
}
BENCHMARK(BM_MsdVsNumpy)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
