#include "fitting/frap/frapSearch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double kFrapDMax = 100000, kFrapDMin = 0.00001;

// Simulates every candidate of `ds` into `errors`, `workers` threads taking candidates in turn.
bool frapScan(const std::vector<double>& ds, std::vector<double>* errors, const FrapFrames& frames, double interval,
              double tau, int nsub, std::vector<FrapWork>& work)
{
    errors->assign(ds.size(), 0);
    std::atomic<size_t> nextIndex{0};
    auto run = [&](FrapWork& w) {
        for (size_t i = nextIndex++; i < ds.size(); i = nextIndex++)
            (*errors)[i] = simulateFrap(ds[i], interval, tau, frames, nullptr, nsub, w);
    };
    const size_t threads = std::min(work.size(), ds.size());
    if (threads <= 1) {
        run(work.front());
        return true;
    }
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (size_t t = 1; t < threads; ++t)
            pool.emplace_back(run, std::ref(work[t]));
    } catch (...) {
        // Fewer threads than asked: the ones running and this one share the candidates.
    }
    run(work.front());
    for (std::thread& t : pool)
        t.join();
    return true;
}

} // namespace

int frapSearch(const FrapFrames& frames, double interval, double tau, const FrapSearchControl& control,
               FrapSearchResult* result)
{
    FrapSearchResult r;
    std::vector<FrapWork> work(size_t(std::clamp(control.workers, 1, 256)));
    for (FrapWork& w : work)
        if (!w.resize(frames.w, frames.h))
            return -108;
    std::vector<double> ds, errors;
    double prevBest = -1;
    bool haveBest = false;
    double bestD = 0, bestError = 0;
    int bestNsub = 1;
    for (int nsub = 1;; nsub *= 2) {
        double lastImprovement = 1, hi = kFrapDMax, lo = kFrapDMin;
        int steps = 20;
        double best = -1;
        for (;;) {
            if (control.cancel && control.cancel->load())
                return 257;
            if (hi < lo) {
                best = -1;
                break;
            }
            const double ratio = hi / lo;
            const bool geometric = ratio > 1000;
            const double f = geometric ? std::pow(ratio, 1.0 / steps) : 0;
            const double step = geometric ? 0 : (hi - lo) / steps;
            ds.clear();
            for (double d = hi; d >= lo; d = geometric ? d / f : d - step) {
                ds.push_back(d);
                // An arithmetic step of 0 (hi equal to lo) scans the one value.
                if (!geometric && step <= 0)
                    break;
            }
            frapScan(ds, &errors, frames, interval, tau, nsub, work);
            r.simulations += int64_t(ds.size());
            if (control.progress)
                control.progress(r.simulations);
            best = -1;
            for (size_t i = 0; i < ds.size(); ++i) {
                const double rr = errors[i];
                if (!std::isfinite(rr))
                    continue;
                if (best < 0 || rr < best) {
                    lastImprovement = best - rr;
                    bestD = ds[i];
                    bestNsub = nsub;
                    best = rr;
                }
            }
            if (best < 0)
                break;
            haveBest = true;
            bestError = best;
            if (geometric) {
                hi = std::min(kFrapDMax, bestD * f);
                lo = std::max(kFrapDMin, bestD / f);
            } else {
                hi = std::min(kFrapDMax, bestD + step);
                lo = std::max(kFrapDMin, bestD - step);
            }
            if ((hi - lo) / hi < 0.01)
                break;
            steps = 10;
            if (!(std::fabs(lastImprovement) > 0.00001))
                break;
        }
        if (std::fabs(prevBest - best) < 0.001)
            break;
        prevBest = best;
        if (nsub >= 1024)
            break;
    }
    r.found = haveBest;
    r.d = bestD;
    r.nsub = bestNsub;
    r.error = bestError;
    *result = r;
    return 0;
}
