// One Levenberg-Marquardt step over 10^6 points (one pass of α, β and χ² at a trial point, and
// the solve), for the built-in model 2 and for the same curve as a caller's model, in double and
// float, against a plain multiply-add loop over the same points in this binary, and for the caller
// model also against a plain loop that evaluates that model and forms the same sums. The whole fit of
// the same data is timed too, against scipy.optimize.curve_fit on identical data, which this
// binary runs once through /usr/bin/python3 (bench/fitting/curveFitPeer.py, best of three).
#include <benchmark/benchmark.h>

#include "fitting/curveFit.h"
#include "fitting/lmStep.h"
#include "tests/support/pythonPeerTimes.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int64_t kPoints = 1000000;

// y = 1 + 5·e^(−0.7x) + a deterministic ripple standing in for noise, x in [0, 10]; the peer
// script builds the same points.
template <class T>
struct Points {
    std::vector<T> x, y;
    Points()
    {
        x.resize(kPoints);
        y.resize(kPoints);
        for (int64_t i = 0; i < kPoints; ++i) {
            const double xv = 10.0 * double(i) / double(kPoints - 1);
            x[size_t(i)] = T(xv);
            y[size_t(i)] = T(1 + 5 * std::exp(-0.7 * xv) + 0.01 * std::sin(double(i) * 12.9898));
        }
    }
};

const Points<double>& doublePoints()
{
    static const Points<double> p;
    return p;
}

const Points<float>& floatPoints()
{
    static const Points<float> p;
    return p;
}

// The same curve as a caller would write it.
double callerModel(const double* p, double* d, void*, double x)
{
    const double e = std::exp(p[2] * x);
    if (d) {
        d[0] = 1;
        d[1] = e;
        d[2] = p[1] * x * e;
    }
    return p[0] + p[1] * e;
}

// A caller model without the exponential: what remains is the call through the pointer, which
// every point of a caller model pays however lmStep sums.
double callerModelNoExp(const double* p, double* d, void*, double x)
{
    const double e = 1.0 + p[2] * x;
    if (d) {
        d[0] = 1;
        d[1] = e;
        d[2] = p[1] * x * e;
    }
    return p[0] + p[1] * e;
}

double callerModelFloat(const double* p, double* d, void*, float xf)
{
    return callerModel(p, d, nullptr, double(xf));
}

// Each iteration repeats the same damped step from the same state, so every pass sees the
// same numbers.
template <class T, class F>
void runStep(benchmark::State& state, const Points<T>& pts, int model, F f)
{
    const double start[3] = {0.9, 4.5, -0.6};
    LmState s0;
    s0.nParams = 3;
    s0.nFit = 3;
    for (int j = 0; j < 3; ++j)
        s0.fitIndex[j] = j;
    double p[3] = {start[0], start[1], start[2]};
    int st;
    if constexpr (sizeof(T) == sizeof(float))
        st = lmStepFloat(pts.x.data(), pts.y.data(), kPoints, p, s0, model, f);
    else
        st = lmStep(pts.x.data(), pts.y.data(), kPoints, p, s0, model, f);
    if (st)
        state.SkipWithError("the first step failed");
    const double p0[3] = {p[0], p[1], p[2]};
    for (auto _ : state) {
        LmState s = s0;
        double q[3] = {p0[0], p0[1], p0[2]};
        if constexpr (sizeof(T) == sizeof(float))
            st = lmStepFloat(pts.x.data(), pts.y.data(), kPoints, q, s, model, f);
        else
            st = lmStep(pts.x.data(), pts.y.data(), kPoints, q, s, model, f);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(s.chiSq);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_LmStepModel2Double(benchmark::State& state) { runStep(state, doublePoints(), 2, FitModelFunc(nullptr)); }
void BM_LmStepModel2Float(benchmark::State& state) { runStep(state, floatPoints(), 2, FitModelFuncFloat(nullptr)); }
void BM_LmStepCallerModelDouble(benchmark::State& state) { runStep(state, doublePoints(), 0, callerModel); }
void BM_LmStepCallerModelFloat(benchmark::State& state) { runStep(state, floatPoints(), 0, callerModelFloat); }

// The reference: one multiply-add per point over the same two arrays.
template <class T>
void multiplyAdd(benchmark::State& state, const Points<T>& pts)
{
    for (auto _ : state) {
        double sum = 0;
        const T* x = pts.x.data();
        const T* y = pts.y.data();
        for (int64_t i = 0; i < kPoints; ++i)
            sum += double(x[i]) * double(y[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The caller model's own cost: a plain loop that calls the same model function through a pointer
// (as lmStep receives it) at the same trial point and forms the same sums (α's lower triangle, β
// and χ²) in scalar registers, point by point. lmStep's time above this row is its own overhead.
template <class T, class F>
void callerModelLoop(benchmark::State& state, const Points<T>& pts, F f)
{
    const double p[3] = {0.95, 4.8, -0.65};
    F model = f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model);
        double a00 = 0, a10 = 0, a11 = 0, a20 = 0, a21 = 0, a22 = 0, b0 = 0, b1 = 0, b2 = 0, chi = 0;
        const T* x = pts.x.data();
        const T* y = pts.y.data();
        for (int64_t i = 0; i < kPoints; ++i) {
            double d[8];
            const double dy = double(y[i]) - model(p, d, nullptr, x[i]);
            a00 += d[0] * d[0];
            a10 += d[1] * d[0];
            a11 += d[1] * d[1];
            a20 += d[2] * d[0];
            a21 += d[2] * d[1];
            a22 += d[2] * d[2];
            b0 += dy * d[0];
            b1 += dy * d[1];
            b2 += dy * d[2];
            chi += dy * dy;
        }
        const double all = a00 + a10 + a11 + a20 + a21 + a22 + b0 + b1 + b2 + chi;
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_CallerModelLoopDouble(benchmark::State& state) { callerModelLoop(state, doublePoints(), callerModel); }
void BM_CallerModelLoopFloat(benchmark::State& state) { callerModelLoop(state, floatPoints(), callerModelFloat); }
void BM_LmStepCallerModelNoExpDouble(benchmark::State& state) { runStep(state, doublePoints(), 0, callerModelNoExp); }
void BM_CallerModelLoopNoExpDouble(benchmark::State& state) { callerModelLoop(state, doublePoints(), callerModelNoExp); }

void BM_MultiplyAddLoopDouble(benchmark::State& state) { multiplyAdd(state, doublePoints()); }
void BM_MultiplyAddLoopFloat(benchmark::State& state) { multiplyAdd(state, floatPoints()); }

// The whole fit from the built-in start guess, as the peer script fits the same data.
template <class T>
void wholeFit(benchmark::State& state, const Points<T>& pts)
{
    for (auto _ : state) {
        double p[3] = {0, 0, 0}, rms = 0;
        int64_t st;
        if constexpr (sizeof(T) == sizeof(float))
            st = curveFitFloat(pts.x.data(), pts.y.data(), kPoints, p, 2, 1, &rms);
        else
            st = curveFit(pts.x.data(), pts.y.data(), kPoints, p, 2, 1, &rms);
        if (st)
            state.SkipWithError("the fit failed");
        benchmark::DoNotOptimize(p[2]);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// scipy's times (ms) on the same points, measured once: a whole curve_fit with the analytic
// Jacobian and with finite differences, and one model-plus-Jacobian evaluation.
const std::map<std::string, double>& peerTimes()
{
    static const std::map<std::string, double> times =
        pythonPeerTimes(std::string(QV_BENCH_DIR) + "/curveFitPeer.py", "--times");
    return times;
}

// Our time per iteration over the peer's, as counters beside the timings.
void reportPeer(benchmark::State& state, const char* peer)
{
    const auto it = peerTimes().find(peer);
    if (it == peerTimes().end() || !(it->second > 0) || state.iterations() == 0)
        return;
    const double oursMs = state.counters.count("ours_ms") ? double(state.counters["ours_ms"]) : 0.0;
    state.counters["peer_ms"] = it->second;
    if (oursMs > 0)
        state.counters["ratio"] = oursMs / it->second;
}

template <class T>
void wholeFitAgainstScipy(benchmark::State& state, const Points<T>& pts)
{
    peerTimes();
    const auto start = std::chrono::steady_clock::now();
    wholeFit(state, pts);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["ours_ms"] = ms / double(state.iterations());
    reportPeer(state, "curve_fit_jacobian");
}

void BM_CurveFitModel2Double(benchmark::State& state) { wholeFitAgainstScipy(state, doublePoints()); }
void BM_CurveFitModel2Float(benchmark::State& state) { wholeFitAgainstScipy(state, floatPoints()); }

} // namespace

BENCHMARK(BM_MultiplyAddLoopDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmStepModel2Double)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmStepCallerModelDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallerModelLoopDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmStepCallerModelNoExpDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallerModelLoopNoExpDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiplyAddLoopFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmStepModel2Float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmStepCallerModelFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallerModelLoopFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveFitModel2Double)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveFitModel2Float)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
