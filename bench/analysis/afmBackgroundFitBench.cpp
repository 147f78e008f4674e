// The AFM background fit (ten-term polynomial over the pixels at or below the threshold, the
// final fit of the analysis) on 256², 512² and 1024² height frames of a tilted bowl under
// particles, against the same least-squares fit in this binary: LAPACK's dgelsd (the SVD solve
// numpy's lstsq calls) on the design matrix of the selected pixels with unit-norm columns, and
// the floor of a plain normal-equations pass (every pixel's ten terms and their 55 products,
// then LAPACK's Cholesky solve). numpy's lstsq of the same fit is timed once by afmFitPeer.py,
// and in turn with ours by the same script kept running (BM_AfmFitVsNumpy).
// Each fit starts from the raw heights (copied in outside the timed part).
#include "analysis/AfmAnalysis.h"
#include "tests/support/benchRatio.h"
#include "tests/support/pythonPeerTimes.h"
#include "tests/support/pythonSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

extern "C" void dgelsd_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
                        const int* ldb, double* s, const double* rcond, int* rank, double* work, const int* lwork,
                        int* iwork, int* info);
extern "C" void dposv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, double* b,
                       const int* ldb, int* info);

namespace {

constexpr double kBg[10] = {500, 1.2, -0.004, 1e-5, -0.8, 0.003, -4e-6, 2e-4, -1e-6, 3e-9};
constexpr int kPow[10][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}};

struct Frame {
    std::vector<double> z;
    double threshold = 0;
};

// The bowl and tilt with noise, one particle (40 to 80 high, 3 to 7 pixels across) per 1,100
// pixels; the threshold keeps the lowest 85 % of the heights.
const Frame& frame(int side)
{
    static std::map<int, Frame> made;
    auto it = made.find(side);
    if (it != made.end())
        return it->second;
    Frame f;
    f.z.resize(size_t(side) * side);
    std::mt19937 rng(59);
    std::normal_distribution<double> noise(0, 0.5);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            f.z[size_t(y) * side + x] = afmBackground(kBg, x, y) + noise(rng);
    std::uniform_int_distribution<int> pos(8, side - 9), radius(3, 7);
    std::uniform_real_distribution<double> top(40, 80);
    for (int k = 0; k < side * side / 1100; ++k) {
        const int px = pos(rng), py = pos(rng), r = radius(rng);
        const double t = top(rng);
        for (int y = py - r; y <= py + r; ++y)
            for (int x = px - r; x <= px + r; ++x) {
                const double d2 = double((x - px) * (x - px) + (y - py) * (y - py)) / (r * r);
                if (d2 <= 1)
                    f.z[size_t(y) * side + x] += t * std::sqrt(1 - d2);
            }
    }
    std::vector<double> sorted = f.z;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() * 85 / 100, sorted.end());
    f.threshold = sorted[sorted.size() * 85 / 100];
    return made.emplace(side, std::move(f)).first->second;
}

const std::map<std::string, double>& numpyTimes(int side)
{
    static std::map<int, std::map<std::string, double>> cache;
    auto it = cache.find(side);
    if (it != cache.end())
        return it->second;
    const Frame& f = frame(side);
    return cache
        .emplace(side, pythonPeerTimesOnData(std::string(QV_BENCH_DIR) + "/afmFitPeer.py", f.z.data(),
                                             f.z.size() * sizeof(double),
                                             std::to_string(side) + " " + std::to_string(side) + " " +
                                                 std::to_string(f.threshold)))
        .first->second;
}

// The raw coefficients of the model from the solution over the scaled columns.
double lapackFit(const Frame& f, int side, double* c)
{
    std::vector<int64_t> sel;
    sel.reserve(f.z.size());
    for (size_t i = 0; i < f.z.size(); ++i)
        if (f.z[i] <= f.threshold)
            sel.push_back(int64_t(i));
    const int m = int(sel.size()), n = 10, one = 1;
    std::vector<double> a(size_t(m) * n), b(static_cast<size_t>(m));
    double norms[10] = {};
    for (int r = 0; r < m; ++r) {
        const double x = double(sel[size_t(r)] % side), y = double(sel[size_t(r)] / side);
        const double xp[4] = {1, x, x * x, x * x * x}, yp[4] = {1, y, y * y, y * y * y};
        for (int k = 0; k < n; ++k) {
            const double v = xp[kPow[k][0]] * yp[kPow[k][1]];
            a[size_t(k) * m + r] = v;
            norms[k] += v * v;
        }
        b[size_t(r)] = f.z[size_t(sel[size_t(r)])];
    }
    for (int k = 0; k < n; ++k) {
        norms[k] = std::sqrt(norms[k]);
        for (int r = 0; r < m; ++r)
            a[size_t(k) * m + r] /= norms[k];
    }
    double s[10], rcond = -1, query = 0;
    int rank = 0, info = 0, lwork = -1, iquery = 0;
    dgelsd_(&m, &n, &one, a.data(), &m, b.data(), &m, s, &rcond, &rank, &query, &lwork, &iquery, &info);
    lwork = int(query);
    std::vector<double> work(size_t(std::max(lwork, 1)));
    std::vector<int> iwork(size_t(std::max(iquery, 1)));
    dgelsd_(&m, &n, &one, a.data(), &m, b.data(), &m, s, &rcond, &rank, work.data(), &lwork, iwork.data(), &info);
    for (int k = 0; k < n; ++k)
        c[k] = b[size_t(k)] / norms[k];
    return double(info);
}

// The normal equations over centred, scaled indices in the plainest form: every selected
// pixel's ten terms and their products, then a Cholesky solve.
double normalEquationsFloor(const Frame& f, int side, double* c)
{
    const double h = 0.5 * (side - 1);
    double A[10][10] = {}, b[10] = {}, phi[10];
    for (int y = 0; y < side; ++y) {
        const double v = (y - h) / h;
        const double vp[4] = {1, v, v * v, v * v * v};
        for (int x = 0; x < side; ++x) {
            const double z = f.z[size_t(y) * side + x];
            if (!(z <= f.threshold))
                continue;
            const double u = (x - h) / h;
            const double up[4] = {1, u, u * u, u * u * u};
            for (int k = 0; k < 10; ++k)
                phi[k] = up[kPow[k][0]] * vp[kPow[k][1]];
            for (int r = 0; r < 10; ++r) {
                b[r] += phi[r] * z;
                for (int q = 0; q <= r; ++q)
                    A[r][q] += phi[r] * phi[q];
            }
        }
    }
    const int n = 10, one = 1;
    int info = 0;
    dposv_("U", &n, &one, &A[0][0], &n, b, &n, &info); // row-major lower = column-major upper
    std::copy(b, b + 10, c);
    return double(info);
}

// The ten-term background of coefficients c at pixel (x, y), the terms in kPow's order.
double backgroundAt(const double* c, double x, double y)
{
    const double xp[4] = {1, x, x * x, x * x * x}, yp[4] = {1, y, y * y, y * y * y};
    double v = 0;
    for (int k = 0; k < 10; ++k)
        v += c[k] * xp[kPow[k][0]] * yp[kPow[k][1]];
    return v;
}

// The largest difference over the side x side frame between the backgrounds of a and b.
double largestBackgroundDifference(const double* a, const double* b, int side)
{
    double largest = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            largest = std::max(largest, std::abs(backgroundAt(a, x, y) - backgroundAt(b, x, y)));
    return largest;
}

// The analysis set up for the frame's fit; false (the benchmark skipped) without memory.
bool setUpFit(benchmark::State& state, AfmAnalysis& afm, int side, const Frame& f)
{
    afm.width = afm.height = side;
    if (afm.heights.setShape(side, side) != 0) {
        state.SkipWithError("no memory");
        return false;
    }
    afm.threshold = f.threshold;
    return true;
}

void BM_AfmBackgroundFit(benchmark::State& state)
{
    const int side = int(state.range(0));
    const Frame& f = frame(side);
    const auto& numpy = numpyTimes(side);
    AfmAnalysis afm;
    if (!setUpFit(state, afm, side, f))
        return;
    double ours = 0, lapack = 0, floor = 0, best = 1e300;
    double c[10];
    for (auto _ : state) {
        std::memcpy(afm.heights.elementAt(0), f.z.data(), f.z.size() * sizeof(double));
        const auto t0 = std::chrono::steady_clock::now();
        afm.fitBackground(false);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lapackFit(f, side, c));
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(normalEquationsFloor(f, side, c));
        const auto t3 = std::chrono::steady_clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        best = std::min(best, o);
        lapack += std::chrono::duration<double>(t2 - t1).count();
        floor += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(o);
    }
    setRatioCounters(state, ours, lapack, state.iterations(), "lapack_ms");
    state.counters["floor_ms"] = floor / double(state.iterations()) * 1e3;
    state.counters["ratio_floor"] = floor > 0 ? ours / floor : 0;
    const auto np = numpy.find("numpy_lstsq_ms");
    if (np != numpy.end() && np->second > 0) {
        state.counters["numpy_lstsq_ms"] = np->second;
        state.counters["ratio_numpy"] = best * 1e3 / np->second; // best of ours against numpy's best
    }
    state.counters["residual"] = afm.residual;
}
BENCHMARK(BM_AfmBackgroundFit)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseManualTime();

// Ours against numpy's lstsq of the same fit on the same heights, taken in turn: afmFitPeer.py
// kept running beside this benchmark on the same core, each iteration one fit of ours and one
// whole fit of numpy's made as ours is (the levelling passes the threshold is read against, then
// the final fit over the pixels at or below it, the background subtracted and the residual
// summed: lstsq for every fit), the side that goes first changing every iteration;
// medians of both. (numpy timed once beforehand, best of five, moved by half between two runs of
// the table while ours stayed within 2 %.) After the timing, the largest difference between the
// two fitted backgrounds over the frame (heights' units).
void BM_AfmFitVsNumpy(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int side = int(state.range(0));
    const Frame& f = frame(side);
    AfmAnalysis afm;
    if (!setUpFit(state, afm, side, f))
        return;
    PeerInputFile input;
    input.append(f.z.data(), f.z.size() * sizeof(double));
    PythonSession peer(std::string(QV_BENCH_DIR) + "/afmFitPeer.py",
                       {input.path(), std::to_string(side), std::to_string(side), std::to_string(f.threshold),
                        "session"});
    std::vector<double> ours, peers;
    auto runOurs = [&] {
        std::memcpy(afm.heights.elementAt(0), f.z.data(), f.z.size() * sizeof(double));
        const auto t0 = Clock::now();
        afm.fitBackground(false);
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    };
    auto runPeer = [&] {
        const double ms = input.ok() ? peer.ask("run") : 0;
        if (ms > 0)
            peers.push_back(ms / 1e3);
    };
    int64_t round = 0;
    for (auto _ : state)
        inTurn(round++, runOurs, runPeer);
    setMedianRatioCounters(state, ours, peers, "numpy_fit_ms");
    state.counters["residual"] = afm.residual;
    // The last fit of each side: ours keeps its constant apart from the other nine terms.
    double mine[10], theirs[10];
    std::copy(afm.coefficients, afm.coefficients + 10, mine);
    mine[0] = afm.substrateLevel;
    bool answered = input.ok();
    for (int k = 0; k < 10 && answered; ++k) {
        theirs[k] = peer.ask(("coef " + std::to_string(k)).c_str());
        answered = std::isfinite(theirs[k]);
    }
    state.counters["max_background_diff_vs_numpy"] = answered ? largestBackgroundDifference(mine, theirs, side) : -1;
}
BENCHMARK(BM_AfmFitVsNumpy)->Arg(256)->Arg(512)->Arg(1024)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
