// The digital filters of an A/D channel on a sweep of 1 Mi samples, each beside its peer on the
// same trace: scipy.signal.sosfilt (Butterworth), numpy's fft and ifft (FFT low pass) and
// scipy.ndimage.median_filter (running median), timed by filterPeer.py in a subprocess of
// /usr/bin/python3 and reported as counters in ms with the ratio ours / peer.
#include <benchmark/benchmark.h>

#include "ephys/data/AdFilter.h"
#include "tests/ephys/data/codecBlocks.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kRate = 20000;

// The peers' times on the trace of n samples, once per length: name -> ms; empty when Python or
// scipy fail.
const std::map<std::string, double>& peerTimes(const std::vector<int16_t>& in)
{
    static std::map<size_t, std::map<std::string, double>> byLength;
    auto [it, made] = byLength.try_emplace(in.size());
    if (!made)
        return it->second;
    char path[] = "/tmp/qvFilterBenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return it->second;
    const ssize_t want = ssize_t(in.size() * sizeof(int16_t));
    const bool written = ::write(fd, in.data(), size_t(want)) == want;
    ::close(fd);
    if (written) {
        const std::string cmd = std::string("/usr/bin/python3 '") + QV_BENCH_DIR + "/filterPeer.py' " + path + " " +
                                std::to_string(kRate);
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char name[64];
            double ms;
            while (std::fscanf(p, "%63s %lf", name, &ms) == 2)
                it->second[name] = ms;
            pclose(p);
        }
    }
    std::remove(path);
    return it->second;
}

void runFilter(benchmark::State& state, FilterRecord f, const char* peer)
{
    const int64_t n = state.range(0);
    const auto in = codecBlocks::noisySine(n, 3000, 200, 11);
    const std::map<std::string, double>& peers = peerTimes(in);
    std::vector<int16_t> out(in.size());
    double total = 0;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        filterAdChannel(&f, in.data(), out.data(), n, kRate);
        benchmark::DoNotOptimize(out.data());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    const double ours = total / double(state.iterations());
    state.counters["ours_ms"] = ours;
    if (auto p = peers.find(peer); p != peers.end() && p->second > 0) {
        state.counters["peer_ms"] = p->second;
        state.counters["ratio_to_peer"] = ours / p->second;
    }
}

FilterRecord filterOf(uint32_t mode, int32_t k, double order, double freqHz)
{
    FilterRecord f;
    f.mode = mode;
    f.k = k;
    f.param[0] = order;
    f.param[1] = freqHz;
    return f;
}

void BM_RunningMedian(benchmark::State& state)
{
    runFilter(state, filterOf(7, int32_t(state.range(1)), 0, 0), "median_filter");
}
void BM_Butterworth(benchmark::State& state) { runFilter(state, filterOf(3, 0, 6, 1000), "sosfilt"); }
void BM_FftLowPass(benchmark::State& state) { runFilter(state, filterOf(4, 0, 0, 1000), "fft_ifft"); }

} // namespace

BENCHMARK(BM_RunningMedian)->Args({1 << 20, 1001})->Args({1000000, 1001})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Butterworth)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftLowPass)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
