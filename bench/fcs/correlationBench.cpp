// The correlation estimators on 10^7 int16 samples x 2 channels at 1 us with lags up to 1 s (two
// autocorrelations and the cross-correlation, modes 0, 1 and 4), fed as one block and as 10^4
// blocks, against an FFTW r2c correlation of the same samples in this binary and multipletau
// on the same samples (correlationPeer.py, run once through /usr/bin/python3); and mode 1 in one
// block in turn with numpy computing the same three curves at the same lags (mode1Session.py).
#include <benchmark/benchmark.h>

#include "tests/support/benchRatio.h"
#include "fcs/correlationEstimators.h"
#include "tests/support/pythonPeerTimes.h"
#include "tests/support/pythonSession.h"

#include <fftw3.h>
#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kSteps = 10000000;
constexpr double kDtMs = 0.001;
constexpr double kMaxLagMs = 1000.0;

// Planar: channel 0, then channel 1 (channelOffset kSteps). Poisson counts with a shared part.
const std::vector<int16_t>& samples()
{
    static const std::vector<int16_t> s = [] {
        std::vector<int16_t> v(size_t(2 * kSteps));
        std::mt19937 rng(1234);
        std::poisson_distribution<int> common(3.0), own(2.0);
        for (int64_t t = 0; t < kSteps; ++t) {
            const int c = common(rng);
            v[size_t(t)] = int16_t(c + own(rng));
            v[size_t(kSteps + t)] = int16_t(c + own(rng));
        }
        return v;
    }();
    return s;
}

const std::map<std::string, double>& peerTimes()
{
    static const std::map<std::string, double> times = [] {
        const std::string path = "/tmp/qvFcsBenchSamples.i16";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(samples().data(), 2, samples().size(), f);
            std::fclose(f);
        }
        auto t = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/correlationPeer.py", path);
        std::remove(path.c_str());
        return t;
    }();
    return times;
}

void reportPeer(benchmark::State& state)
{
    const auto it = peerTimes().find("multipletau");
    if (it == peerTimes().end() || state.iterations() == 0)
        return;
    // > 1: this estimator is ahead of multipletau.
    state.counters["multipletau_ms"] = it->second;
}

// The processor's multiply-add rate on one core: double-precision FMAs a second in the widest
// vectors it has, sixteen independent chains so that latency does not limit them.
#define QV_FMA_CHAINS(V, SET1, FMA, LANES)                                                             \
    V acc[16];                                                                                     \
    const V c = SET1(0.5), m = SET1(0.999999);                                                     \
    for (int k = 0; k < 16; ++k)                                                                   \
        acc[k] = SET1(0.5 + 0.01 * k);                                                             \
    const auto t0 = std::chrono::steady_clock::now();                                              \
    for (int64_t i = 0; i < rounds; ++i)                                                           \
        for (auto& a : acc)                                                                        \
            a = FMA(a, m, c);                                                                      \
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); \
    double sink[LANES];                                                                            \
    for (int k = 0; k < 16; ++k) {                                                                 \
        std::memcpy(sink, &acc[k], sizeof sink);                                                   \
        benchmark::DoNotOptimize(sink[0]);                                                         \
    }                                                                                              \
    return double(rounds) * 16.0 * LANES / s;

__attribute__((target("avx512f,fma"))) double fmaRate512(int64_t rounds)
{
    QV_FMA_CHAINS(__m512d, _mm512_set1_pd, _mm512_fmadd_pd, 8)
}

__attribute__((target("avx2,fma"))) double fmaRate256(int64_t rounds)
{
    QV_FMA_CHAINS(__m256d, _mm256_set1_pd, _mm256_fmadd_pd, 4)
}
#undef QV_FMA_CHAINS

double fmaRateOneCore()
{
    static const double rate = [] {
        double best = 0;
        for (int k = 0; k < 5; ++k)
            best = std::max(best, __builtin_cpu_supports("avx512f") ? fmaRate512(20000000)
                                  : __builtin_cpu_supports("fma")   ? fmaRate256(20000000)
                                                                    : 0.0);
        return best;
    }();
    return rate;
}

// The cores this process may run on (1 under taskset -c N).
int coresAllowed()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void estimators(benchmark::State& state)
{
    const int32_t mode = int32_t(state.range(0));
    const int64_t blocks = state.range(1);
    const int16_t* s = samples().data();
    peerTimes();
    double products = 0, seconds = 0;
    std::vector<double> passes;   // seconds of each pass
    for (auto _ : state) {
        state.PauseTiming();
        qv::CorrelationDivMean c;
        c.setup(1, 2, nullptr, mode, nullptr, false, kDtMs, kMaxLagMs);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t per = kSteps / blocks;
        for (int64_t k = 0; k < blocks; ++k)
            c.addCurveInt16(s + k * per, per, 1, kSteps, 0);
        passes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        seconds += passes.back();
        benchmark::DoNotOptimize(c.points[0]->units[0]->g.data());
        products = 0;
        for (const auto& r : c.points[0]->units[0]->intervals)
            products += 3.0 * double(kSteps - r.lag);
    }
    state.counters["products_per_s"] = benchmark::Counter(products, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["median_ms"] = medianMs(passes);
    // Our time over products / (cores x FMA rate): the goal for mode 0 is at most 2.
    const double bound = products / (double(coresAllowed()) * fmaRateOneCore());
    if (bound > 0 && state.iterations() > 0) {
        state.counters["fma_per_s_one_core"] = fmaRateOneCore();
        state.counters["time_over_fma_bound"] = seconds / double(state.iterations()) / bound;
    }
    reportPeer(state);
    // Below 1: ahead of multipletau.
    if (state.counters.count("multipletau_ms") && state.iterations() > 0)
        state.counters["ratio_to_multipletau"] =
            seconds * 1000.0 / double(state.iterations()) / double(state.counters["multipletau_ms"]);
}

// The same three curves at every lag by zero-padded real FFTs (double precision, FFTW_ESTIMATE,
// plans made outside the timing): two forward transforms and three inverse ones.
void fftwCorrelation(benchmark::State& state)
{
    const int64_t n = 1 << 25;   // >= 2 x 10^7: linear, not circular, correlation
    const int64_t nc = n / 2 + 1;
    double* in = fftw_alloc_real(size_t(n));
    double* out = fftw_alloc_real(size_t(n));
    fftw_complex* fa = fftw_alloc_complex(size_t(nc));
    fftw_complex* fb = fftw_alloc_complex(size_t(nc));
    fftw_complex* prod = fftw_alloc_complex(size_t(nc));
    fftw_plan fwdA = fftw_plan_dft_r2c_1d(int(n), in, fa, FFTW_ESTIMATE);
    fftw_plan fwdB = fftw_plan_dft_r2c_1d(int(n), in, fb, FFTW_ESTIMATE);
    fftw_plan inv = fftw_plan_dft_c2r_1d(int(n), prod, out, FFTW_ESTIMATE);
    const int16_t* s = samples().data();
    peerTimes();
    for (auto _ : state) {
        for (int ch = 0; ch < 2; ++ch) {
            for (int64_t t = 0; t < n; ++t)
                in[t] = t < kSteps ? double(s[ch * kSteps + t]) : 0.0;
            fftw_execute(ch == 0 ? fwdA : fwdB);
        }
        const fftw_complex* pairs[3][2] = {{fa, fa}, {fb, fb}, {fa, fb}};
        for (const auto& pr : pairs) {
            for (int64_t k = 0; k < nc; ++k) {
                // conj(A) * B: B lagging A.
                prod[k][0] = pr[0][k][0] * pr[1][k][0] + pr[0][k][1] * pr[1][k][1];
                prod[k][1] = pr[0][k][0] * pr[1][k][1] - pr[0][k][1] * pr[1][k][0];
            }
            fftw_execute(inv);
            benchmark::DoNotOptimize(out[1]);
        }
    }
    fftw_destroy_plan(fwdA);
    fftw_destroy_plan(fwdB);
    fftw_destroy_plan(inv);
    fftw_free(in);
    fftw_free(out);
    fftw_free(fa);
    fftw_free(fb);
    fftw_free(prod);
    reportPeer(state);
}

// Mode 1 in one block, in turn with numpy's curves of the same samples at the same lags (the
// medians of the passes), and the largest difference of the three curves from numpy's. Mode 1
// correlates adjacent bins as wide as the lag, each lag with its bins of its own: multipletau is
// no peer of it, as its correlator correlates bins of half the lag or less at lags of several
// bins (m = 2 gives lag 2^(j+1) from bins of 2^j), another estimator whose curve differs by more
// than a rounding wherever the correlation is not flat.
void estimatorMode1InTurnWithNumpy(benchmark::State& state)
{
    const int16_t* s = samples().data();
    auto setUp = [](qv::CorrelationDivMean& c) { c.setup(1, 2, nullptr, 1, nullptr, false, kDtMs, kMaxLagMs); };
    // One pass untimed for the curves numpy's are checked against.
    qv::CorrelationDivMean first;
    setUp(first);
    first.addCurveInt16(s, kSteps, 1, kSteps, 0);
    const qv::corr::Point& p = *first.points[0];
    PeerInputFile trace, lags, curves;
    trace.append(s, size_t(2 * kSteps) * sizeof(int16_t));
    std::vector<int32_t> lagList;
    for (const auto& r : p.units[0]->intervals)
        lagList.push_back(r.lag);
    lags.append(lagList.data(), lagList.size() * sizeof(int32_t));
    bool written = !lagList.empty() && p.units.size() >= 2;
    if (written)
        for (const std::vector<double>* g : {&std::as_const(p.units[0]->g), &std::as_const(p.units[1]->g), &p.cross.g}) {
            written = written && g->size() == lagList.size();
            if (written)
                curves.append(g->data(), g->size() * sizeof(double));
        }
    written = written && trace.ok() && lags.ok() && curves.ok();
    std::vector<double> ours, peers;
    double apart = std::numeric_limits<double>::quiet_NaN();
    {
        PythonSession peer(std::string(QV_BENCH_DIR) + "/mode1Session.py", {trace.path(), lags.path(), curves.path()});
        std::unique_ptr<qv::CorrelationDivMean> c;
        timeInTurnWithPeer(
            state, peer, written,
            [&] {
                c = std::make_unique<qv::CorrelationDivMean>();
                setUp(*c);
            },
            [&] { c->addCurveInt16(s, kSteps, 1, kSteps, 0); }, ours, peers);
        if (written)
            apart = peer.ask("check");
    }
    setMedianRatioCounters(state, ours, peers, "numpy_ms");
    state.counters["lags"] = double(lagList.size());
    if (apart >= 0)
        state.counters["max_g_diff_vs_numpy"] = apart;
}

} // namespace

// Three passes each, their mean the time: one pass left it to the machine's moment (mode 1 read
// 424 and 586 ms in two runs of the table a few minutes apart).
BENCHMARK(estimators)->ArgsProduct({{0, 1, 4}, {1, 10000}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Mode 1 in one block, the row a user's wait is compared on with its time a wave ago: the median
// of nine passes, as the mean of three still read 429 and 702 ms in two runs of the table on a
// loaded machine.
BENCHMARK(estimators)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(fftwCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(estimatorMode1InTurnWithNumpy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

BENCHMARK_MAIN();
