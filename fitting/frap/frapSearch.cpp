#include "fitting/frap/frapSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double kFrapDMin = 0.00001;
constexpr int kFrapMaxSubSteps = 1024;

// The error of one candidate (D per frame, nsub), simulated with the frames' immobile share or
// the one that fits it best, which goes to `immobile`.
double frapCandidate(double d, int nsub, const FrapFrames& frames, double interval, double tau, bool fitImmobile,
                     FrapWork& work, double* immobile)
{
    FrapFrames in = frames;
    if (fitImmobile) {
        const double best = frapFitImmobile(d / nsub, interval, tau, frames, nsub, work);
        in.immobile = std::isfinite(best) ? best : 0;
        in.bleached = std::isfinite(best) ? work.bleached.data() : nullptr;
    }
    *immobile = in.immobile;
    return simulateFrap(d / nsub, interval, tau, in, nullptr, nsub, work);
}

// Simulates every candidate (D per frame, nsub) into `errors` (and its immobile share into
// `immobiles`), `workers` threads taking candidates in turn.
void frapScan(const std::vector<double>& ds, const std::vector<int>& nsubs, std::vector<double>* errors,
              std::vector<double>* immobiles, const FrapFrames& frames, double interval, double tau, bool fitImmobile,
              std::vector<FrapWork>& work)
{
    errors->assign(ds.size(), 0);
    immobiles->assign(ds.size(), 0);
    std::atomic<size_t> nextIndex{0};
    auto run = [&](FrapWork& w) {
        for (size_t i = nextIndex++; i < ds.size(); i = nextIndex++)
            (*errors)[i] = frapCandidate(ds[i], nsubs[i], frames, interval, tau, fitImmobile, w, &(*immobiles)[i]);
    };
    const size_t threads = std::min(work.size(), ds.size());
    if (threads <= 1) {
        run(work.front());
        return;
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
}

} // namespace

double frapStableSubStep(const FrapFrames& frames)
{
    // A cell's own weight in one sub-step is 1 - D/2 sum_n (A_i + A_n) / A_i; it must stay
    // positive, or the scheme oscillates and blows up.
    double worst = 4;
    const int64_t w = frames.w, h = frames.h;
    const float* a = frames.cells;
    // Cells far dimmer than the box's brightest before the bleach lie outside the cell (the
    // background there): they hold no fluorescence to diffuse and do not set the bound.
    float brightest = 0;
    for (int64_t i = 0; i < w * h; ++i)
        brightest = std::max(brightest, a[i]);
    for (int64_t y = 1; y + 1 < h; ++y)
        for (int64_t x = 1; x + 1 < w; ++x) {
            const double ai = a[y * w + x];
            if (!(ai > 0.1 * double(brightest)))
                continue;
            const double s = (4 * ai + a[y * w + x - 1] + a[y * w + x + 1] + a[(y - 1) * w + x] + a[(y + 1) * w + x]) /
                             (2 * ai);
            if (std::isfinite(s))
                worst = std::max(worst, s);
        }
    return std::min(0.2, 0.9 / worst);
}

int frapSearch(const FrapFrames& frames, double interval, double tau, const FrapSearchControl& control,
               FrapSearchResult* result)
{
    FrapSearchResult r;
    std::vector<FrapWork> work(size_t(std::clamp(control.workers, 1, 256)));
    for (FrapWork& w : work) {
        if (!w.resize(frames.w, frames.h))
            return -108;
        w.stop = control.cancel;
    }
    const double subMax = frapStableSubStep(frames);
    const double dMax = subMax * kFrapMaxSubSteps;
    auto subSteps = [subMax](double d) {
        return int(std::clamp(std::ceil(d / subMax - 1e-9), 1.0, double(kFrapMaxSubSteps)));
    };
    auto cancelled = [&control] { return control.cancel && control.cancel->load(); };
    auto told = [&](size_t n) {
        r.simulations += int64_t(n);
        if (control.progress)
            control.progress(r.simulations);
    };

    // The coarse scan, upwards: small coefficients are cheap, and the error of a recovery has
    // one least value; the scan stops when it has risen twice after it.
    const double f = std::sqrt(10.0);
    std::vector<double> coarse;
    for (double d = kFrapDMin; d <= dMax * 1.000001; d *= f)
        coarse.push_back(d);
    std::vector<double> coarseErrors, coarseImmobiles;
    const size_t batch = std::max<size_t>(2, work.size());
    size_t best = SIZE_MAX, rises = 0;
    std::vector<double> ds, errors, immobiles;
    std::vector<int> nsubs;
    for (size_t from = 0; from < coarse.size() && rises < 2; from += batch) {
        if (cancelled())
            return 257;
        ds.assign(coarse.begin() + long(from), coarse.begin() + long(std::min(coarse.size(), from + batch)));
        nsubs.clear();
        for (double d : ds)
            nsubs.push_back(subSteps(d));
        frapScan(ds, nsubs, &errors, &immobiles, frames, interval, tau, control.fitImmobile, work);
        if (cancelled())
            return 257;
        // Counted are the candidates the scan takes, not those a batch ran beyond its stop.
        size_t taken = 0;
        for (size_t i = 0; i < ds.size() && rises < 2; ++i, ++taken) {
            coarseErrors.push_back(errors[i]);
            coarseImmobiles.push_back(immobiles[i]);
            const size_t k = from + i;
            if (!std::isfinite(errors[i])) {
                // Past the stable range nothing better follows; below it nothing compared yet.
                if (best != SIZE_MAX)
                    ++rises;
                continue;
            }
            if (best == SIZE_MAX || errors[i] < coarseErrors[best]) {
                best = k;
                rises = 0;
            } else {
                ++rises;
            }
        }
        told(taken);
    }
    if (best == SIZE_MAX) {
        r.found = false;
        *result = r;
        return 0;
    }
    // Finer passes in the window one coarse step either side of the best, at one sub-step count
    // (the window's largest need) so that the error is smooth in D.
    double lo = std::max(kFrapDMin, coarse[best] / f), hi = std::min(dMax, coarse[best] * f);
    double bestD = coarse[best], bestError = coarseErrors[best], bestImmobile = coarseImmobiles[best];
    const int nsub = subSteps(hi);
    {
        double immobile = 0;
        const double e = frapCandidate(bestD, nsub, frames, interval, tau, control.fitImmobile, work.front(), &immobile);
        if (cancelled())
            return 257;
        told(1);
        if (std::isfinite(e)) {
            bestError = e;
            bestImmobile = immobile;
        }
    }
    for (int pass = 0; pass < 4 && hi > lo * 1.0001; ++pass) {
        if (cancelled())
            return 257;
        constexpr int kSteps = 10;
        const double g = std::pow(hi / lo, 1.0 / kSteps);
        ds.clear();
        for (int i = 0; i <= kSteps; ++i)
            ds.push_back(lo * std::pow(g, i));
        nsubs.assign(ds.size(), nsub);
        frapScan(ds, nsubs, &errors, &immobiles, frames, interval, tau, control.fitImmobile, work);
        if (cancelled())
            return 257;
        told(ds.size());
        for (size_t i = 0; i < ds.size(); ++i)
            if (std::isfinite(errors[i]) && errors[i] < bestError) {
                bestError = errors[i];
                bestD = ds[i];
                bestImmobile = immobiles[i];
            }
        lo = std::max(kFrapDMin, bestD / g);
        hi = std::min(dMax, bestD * g);
    }
    r.found = true;
    r.d = bestD / nsub;
    r.nsub = nsub;
    r.error = bestError;
    r.immobile = bestImmobile;
    r.atLowerEnd = bestD <= kFrapDMin * 1.5;
    *result = r;
    return 0;
}
