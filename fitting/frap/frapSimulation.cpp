#include "fitting/frap/frapSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

bool FrapWork::resize(int64_t w, int64_t h)
{
    if (w < 1 || h < 1)
        return false;
    try {
        const size_t n = size_t(w) * size_t(h);
        f0.assign(n, 0.0);
        a.assign(n, 0.0);
        b.assign(n, 0.0);
        c.assign(n, 0.0);
        d.assign(n, 0.0);
        e.assign(n, 0.0);
        f.assign(n, 0.0);
        instrument.assign(n, 0.0);
        keptMeasured.assign(n, 0.0);
        keptSpread.assign(n, 0.0);
        kept.assign(n, 0.0);
        bleached.assign(n, 0.0);
        ratio.assign(size_t(w) * 3, 0.0);
    } catch (const std::bad_alloc&) {
        f0.clear();
        a.clear();
        b.clear();
        c.clear();
        d.clear();
        e.clear();
        f.clear();
        instrument.clear();
        keptMeasured.clear();
        keptSpread.clear();
        kept.clear();
        bleached.clear();
        ratio.clear();
        return false;
    }
    return true;
}

namespace {

// u / A for one row into `dst`.
inline void frapRowRatio(const double* u, const double* f0, int64_t w, double* dst)
{
    for (int64_t x = 0; x < w; ++x)
        dst[x] = u[x] / f0[x];
}

// One explicit sub-step of the interior cells from `u` into `next` (whose border the caller has
// set); `rows` is the caller's cache of three rows of u / F0.
void frapInteriorStep(const double* u, double* next, const double* f0, int64_t w, int64_t h, double halfD, double decay,
                      double* rows[3])
{
    if (h < 3 || w < 3)
        return;
    frapRowRatio(u, f0, w, rows[0]);
    frapRowRatio(u + w, f0 + w, w, rows[1]);
    for (int64_t y = 1; y + 1 < h; ++y) {
        frapRowRatio(u + (y + 1) * w, f0 + (y + 1) * w, w, rows[2]);
        const double* cu = rows[0];
        const double* cc = rows[1];
        const double* cd = rows[2];
        const double* au = f0 + (y - 1) * w;
        const double* ac = f0 + y * w;
        const double* ad = f0 + (y + 1) * w;
        const double* uc = u + y * w;
        double* nc = next + y * w;
        for (int64_t x = 1; x + 1 < w; ++x) {
            const double ai = ac[x], ci = cc[x];
            const double s = (ai + ac[x - 1]) * (cc[x - 1] - ci) + (ai + ac[x + 1]) * (cc[x + 1] - ci) +
                             (ai + au[x]) * (cu[x] - ci) + (ai + ad[x]) * (cd[x] - ci);
            nc[x] = decay * (uc[x] + halfD * s);
        }
        double* t = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = t;
    }
}

// Calls set(i) for every border cell: the first and last rows, and the first and last cell of
// every other row.
template <class Set>
void frapForBorder(int64_t w, int64_t h, Set set)
{
    for (int64_t x = 0; x < w; ++x) {
        set(x);
        set((h - 1) * w + x);
    }
    for (int64_t y = 1; y + 1 < h; ++y) {
        set(y * w);
        set(y * w + w - 1);
    }
}

// The first guess of the bleached state the immobile share keeps: frame 1 is taken half a frame
// interval after the bleach, when the mobile share has already regained some of it; taken as
// frame 1 itself, the immobile share would keep that regained part too, and the fit would make up
// for it with more immobile molecules and a faster diffusion. Frame 1 less half of what was
// regained from frame 1 to frame 2 (the change extrapolated back over the half interval); frame 1
// itself without a frame 2. Into `bleached`. The early recovery is far from linear at the spot's
// edge, where the bleach is sharpest, so this guess still keeps part of what was regained;
// frapBleachInstant solves the state from it.
void frapBleachedState(const FrapFrames& in, std::vector<double>& bleached)
{
    const int64_t n = in.w * in.h;
    const float* first = in.cells + n;
    const float* second = in.frames > 2 ? in.cells + 2 * n : nullptr;
    const double share = 0.5;
    for (int64_t i = 0; i < n; ++i)
        bleached[size_t(i)] =
            second ? double(first[i]) - share * (double(second[i]) - double(first[i])) : double(first[i]);
}

bool frapFramesFit(const FrapFrames& in, int nsub, const FrapWork& work)
{
    const int64_t n = in.w * in.h;
    return in.w >= 1 && in.h >= 1 && in.frames >= 2 && nsub >= 1 && work.f0.size() >= size_t(n) &&
           work.bleached.size() >= size_t(n) && work.ratio.size() >= size_t(3 * in.w);
}

// Marches through the measured frames m = 2 ..: `subStep(mp, mm, wt, fade)` makes each of the
// nsub sub-steps towards frame m (mp the frame before it, wt the weight of mp in the border, fade
// the decay so far), then `atFrame(m, mm, fade)` takes the state at frame m.
template <class SubStep, class AtFrame>
bool frapMarch(const FrapFrames& in, int nsub, double decay, const std::atomic<bool>* stop, SubStep subStep,
               AtFrame atFrame)
{
    const int64_t n = in.w * in.h;
    double fade = 1;
    for (int64_t m = 2; m < in.frames; ++m) {
        if (stop && stop->load())
            return false;
        const float* mp = in.cells + (m - 1) * n;
        const float* mm = in.cells + m * n;
        for (int j = 0; j < nsub; ++j) {
            fade *= decay;
            subStep(mp, mm, double(nsub - 1 - j) / double(nsub), fade);
        }
        atFrame(m, mm, fade);
    }
    return true;
}

} // namespace

double simulateFrap(double d, double interval, double tau, const FrapFrames& in, float* out, int nsub,
                    FrapWork& work)
{
    const int64_t w = in.w, h = in.h, n = w * h;
    if (!frapFramesFit(in, nsub, work))
        return std::numeric_limits<double>::quiet_NaN();
    const double decay = std::exp(-interval / (double(nsub) * tau));
    const double halfD = d / 2;
    // The state u is the mobile share only; the immobile share of each cell is frame 1's times
    // `still`, fading by `decay` every sub-step along with the rest.
    const double still = std::isfinite(in.immobile) ? std::clamp(in.immobile, 0.0, 1.0) : 0.0;
    const float* first = in.cells + n;
    double* f0 = work.f0.data();
    double* u = work.a.data();
    double* next = work.b.data();
    const double* bleached = in.bleached ? in.bleached : work.bleached.data();
    if (still > 0 && !in.bleached)
        frapBleachedState(in, work.bleached);
    for (int64_t i = 0; i < n; ++i) {
        f0[i] = double(in.cells[i]);
        u[i] = still > 0 ? double(first[i]) - still * bleached[i] : double(first[i]);
    }
    // The immobile share at the decay `fade` reached.
    auto held = [&](int64_t i, double fade) { return still > 0 ? still * fade * bleached[i] : 0.0; };
    if (out)
        std::memcpy(out, in.cells, size_t(2 * n) * sizeof(float));
    double sum = 0;
    int64_t count = 0;
    double* rows[3] = {work.ratio.data(), work.ratio.data() + w, work.ratio.data() + 2 * w};
    const bool whole = frapMarch(
        in, nsub, decay, work.stop,
        [&](const float* mp, const float* mm, double wt, double fade) {
            // The border follows the measurements, less the immobile share there.
            frapForBorder(w, h, [&](int64_t i) {
                next[i] = (double(mp[i]) - double(mm[i])) * wt + double(mm[i]) - held(i, fade);
            });
            frapInteriorStep(u, next, f0, w, h, halfD, decay, rows);
            std::swap(u, next);
        },
        [&](int64_t m, const float* mm, double fade) {
            for (int64_t i = 0; i < n; ++i) {
                const double p = u[i] + held(i, fade), q = double(mm[i]);
                if (p > 10 && q > 10) {
                    const double r = (p > q ? p / q : q / p) - 1;
                    sum += r * r;
                    ++count;
                }
            }
            if (out) {
                float* o = out + m * n;
                for (int64_t i = 0; i < n; ++i)
                    o[i] = float(u[i] + held(i, fade));
            }
        });
    return whole && count > 0 ? sum / double(count) : std::numeric_limits<double>::quiet_NaN();
}

double frapBestImmobile(double d, double interval, double tau, const FrapFrames& in, int nsub, FrapWork& work,
                        std::vector<double>* kept)
{
    const int64_t w = in.w, h = in.h, n = w * h;
    if (!frapFramesFit(in, nsub, work) || work.c.size() < size_t(n) || work.d.size() < size_t(n) ||
        work.e.size() < size_t(n) || work.f.size() < size_t(n) || work.instrument.size() < size_t(n))
        return std::numeric_limits<double>::quiet_NaN();
    const double decay = std::exp(-interval / (double(nsub) * tau));
    const double halfD = d / 2;
    // The scheme is linear in the state and its border, so the prediction with an immobile share
    // s is P + s Q: P the recovery of everything mobile (border: the measurements), Q = the
    // immobile part as bleached less what frame 1 would become diffusing against a border held
    // at it. The bleached state is taken from frame 1, noise and all, and the immobile part of a
    // state solved from it carries frame 1's noise magnified by 1 / s: least squares in s,
    // sum ((P + s Q - M) / M)^2, would count that noise into sum Q^2 and give too small a share
    // (and too slow a diffusion to make up for it). The share is therefore taken with an
    // instrument whose noise is not frame 1's: Z, made as Q from the mean of the later frames
    // (their bleaching by the acquisition taken out), which hold the immobile pattern too,
    //     s = -sum (P - M) Z / M^2 / sum Q Z / M^2,
    // exact where the frames follow the model, and unbiased by frame 1's noise.
    const float* first = in.cells + n;
    double* f0 = work.f0.data();
    double *p = work.a.data(), *pNext = work.b.data(), *q = work.c.data(), *qNext = work.d.data();
    double *z = work.e.data(), *zNext = work.f.data(), *pattern = work.instrument.data();
    if (!in.bleached)
        frapBleachedState(in, work.bleached);
    const double* bleached = in.bleached ? in.bleached : work.bleached.data();
    std::fill(pattern, pattern + n, 0.0);
    for (int64_t m = 2; m < in.frames; ++m) {
        const double unfade = std::isfinite(tau) ? std::exp(double(m - 1) * interval / tau) : 1.0;
        const float* mm = in.cells + m * n;
        for (int64_t i = 0; i < n; ++i)
            pattern[i] += double(mm[i]) * unfade / double(in.frames - 2);
    }
    for (int64_t i = 0; i < n; ++i) {
        f0[i] = double(in.cells[i]);
        p[i] = double(first[i]);
        q[i] = bleached[i];
        z[i] = pattern[i];
    }
    // What the later frames keep beyond their mobile part, P - s Q's diffused part: the measured
    // frame less P, and the diffused part of Q, each unfaded and summed over the frames.
    double *measuredLess = work.keptMeasured.data(), *spread = work.keptSpread.data();
    if (kept) {
        std::fill(measuredLess, measuredLess + n, 0.0);
        std::fill(spread, spread + n, 0.0);
    }
    double cross = 0, square = 0;
    double* rows[3] = {work.ratio.data(), work.ratio.data() + w, work.ratio.data() + 2 * w};
    const bool whole = frapMarch(
        in, nsub, decay, work.stop,
        [&](const float* mp, const float* mm, double wt, double fade) {
            frapForBorder(w, h, [&](int64_t i) {
                pNext[i] = (double(mp[i]) - double(mm[i])) * wt + double(mm[i]);
                qNext[i] = fade * bleached[i];
                zNext[i] = fade * pattern[i];
            });
            frapInteriorStep(p, pNext, f0, w, h, halfD, decay, rows);
            frapInteriorStep(q, qNext, f0, w, h, halfD, decay, rows);
            frapInteriorStep(z, zNext, f0, w, h, halfD, decay, rows);
            std::swap(p, pNext);
            std::swap(q, qNext);
            std::swap(z, zNext);
        },
        [&](int64_t, const float* mm, double fade) {
            if (kept)
                for (int64_t i = 0; i < n; ++i) {
                    measuredLess[i] += (double(mm[i]) - p[i]) / fade;
                    spread[i] += q[i] / fade;
                }
            for (int64_t i = 0; i < n; ++i) {
                const double measured = double(mm[i]);
                if (!(p[i] > 10 && measured > 10))
                    continue;
                const double share = fade * bleached[i] - q[i];
                const double instrument = fade * pattern[i] - z[i];
                const double weight = 1 / (measured * measured);
                if (!std::isfinite(share * instrument * (p[i] - measured)))
                    continue;
                cross += weight * (p[i] - measured) * instrument;
                square += weight * share * instrument;
            }
        });
    if (!whole || !(square > 0))
        return std::numeric_limits<double>::quiet_NaN();
    const double best = std::clamp(-cross / square, 0.0, 1.0);
    // The immobile part every later frame shows, s X = F - (P - s Q'), Q' the diffused part of Q:
    // its mean over the later frames has their noise averaged, where X solved from frame 1 has
    // frame 1's noise magnified by 1 / s (held still in every predicted frame, it would favour
    // the coefficients that leave the least of it to diffuse).
    if (kept && best > 0) {
        kept->resize(size_t(n));
        const double frames = double(in.frames - 2);
        for (int64_t i = 0; i < n; ++i)
            (*kept)[size_t(i)] = (measuredLess[i] + best * spread[i]) / (frames * best);
    }
    return best;
}

void frapBleachInstant(double d, double share, const FrapFrames& in, int nsub, FrapWork& work)
{
    const int64_t w = in.w, h = in.h, n = w * h;
    if (!frapFramesFit(in, nsub, work) || !(share > 0) || !(share <= 1))
        return;
    // Half the sub-step coefficient over as many sub-steps as a whole interval: half an interval,
    // and a sub-step small enough that every mode of the scheme decays without changing sign
    // (the eigenvalues of G between 0 and 1), which the fixed-point steps need to converge.
    const double halfD = d / 4;
    const float* first = in.cells + n;
    double* f0 = work.f0.data();
    double* x = work.bleached.data();
    double *u = work.a.data(), *next = work.b.data();
    for (int64_t i = 0; i < n; ++i)
        f0[i] = double(in.cells[i]);
    double* rows[3] = {work.ratio.data(), work.ratio.data() + w, work.ratio.data() + 2 * w};
    // Each step takes away what the prediction of frame 1 from X misses: the error of a mode
    // shrinks by (1 - share)(1 - g) per step, g its decay over the half interval.
    constexpr int kSteps = 16;
    for (int step = 0; step < kSteps; ++step) {
        std::copy(x, x + n, u);
        for (int j = 0; j < nsub; ++j) {
            // The border keeps X's values: the box's edge lies where the bleach did not reach.
            frapForBorder(w, h, [&](int64_t i) { next[i] = x[i]; });
            frapInteriorStep(u, next, f0, w, h, halfD, 1.0, rows);
            std::swap(u, next);
        }
        for (int64_t i = 0; i < n; ++i)
            x[i] += double(first[i]) - (1 - share) * u[i] - share * x[i];
    }
}

double frapFitImmobile(double d, double interval, double tau, const FrapFrames& in, int nsub, FrapWork& work)
{
    if (!frapFramesFit(in, nsub, work))
        return std::numeric_limits<double>::quiet_NaN();
    FrapFrames guessed = in;
    guessed.bleached = nullptr;
    double share = frapBestImmobile(d, interval, tau, guessed, nsub, work);
    FrapFrames solved = in;
    solved.bleached = work.bleached.data();
    for (int round = 0; round < 2 && share > 0; ++round) {
        frapBleachInstant(d, share, in, nsub, work);
        share = frapBestImmobile(d, interval, tau, solved, nsub, work, round == 1 ? &work.kept : nullptr);
    }
    if (share > 0)
        work.bleached.swap(work.kept);
    return share;
}
