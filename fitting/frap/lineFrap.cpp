#include "fitting/frap/lineFrap.h"

#include <libalglib/interpolation.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

const char* const lineFrapMethodNames[4] = {"", "both sides use raw w/ prebleach correction",
                                            "both sides use raw wo prebleach correction", "both sides same as outer"};
const char* const kLineFrapFailedText = "fit line FRAP failed.\n";

bool lineFrapGridFits(double xDivisions, int64_t cols)
{
    const double n = xDivisions * double(std::max<int64_t>(cols - 1, 0)) + 1;
    return std::isfinite(n) && n * 5 * sizeof(double) <= kLineFrapGridBytesLimit;
}

namespace {

void lineInterpolate(const double* v, int64_t cols, int64_t xd, double* g)
{
    for (int64_t i = 0; i + 1 < cols; ++i)
        for (int64_t k = 0; k < xd; ++k)
            g[i * xd + k] = v[i] + double(k) * (v[i + 1] - v[i]) / double(xd);
    g[xd * (cols - 1)] = v[cols - 1];
}

} // namespace

namespace {

// Sizes the fine-grid work arrays for the context's x division; false when they cannot be had.
bool lineFrapWorkArrays(LineFrapContext& ctx, int64_t n)
{
    try {
        for (std::vector<double>* a : {&ctx.prebleachMobile, &ctx.prebleachMobileInverse, &ctx.mobile, &ctx.immobile,
                                       &ctx.next})
            if (a->size() != size_t(n))
                a->assign(size_t(n), 0.0);
        ctx.model.resize(size_t(ctx.rows * ctx.cols));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Method 1's mobile pre-bleach level A and its inverse B on the fine grid.
void lineFrapPrebleachMobile(LineFrapContext& ctx, double c, int64_t xd, int64_t n)
{
    if (ctx.method != 1)
        return;
    const int64_t cols = ctx.cols;
    std::vector<double> pre(static_cast<size_t>(cols));
    const double* row0 = ctx.prebleachLine.size() == size_t(cols) ? ctx.prebleachLine.data() : ctx.data.data();
    for (int64_t x = 0; x < cols; ++x)
        pre[size_t(x)] = (1 - c) * row0[size_t(x)];
    double* A = ctx.prebleachMobile.data();
    double* B = ctx.prebleachMobileInverse.data();
    lineInterpolate(pre.data(), cols, xd, A);
    // Where nothing is mobile before bleaching (an immobile fraction of 1, which the fitter's
    // bounds reach, or a dark pre-bleach pixel) there is no mobile concentration to normalise:
    // its flux is 0, where 1 / 0 would turn the whole model into NaN and fail the fit.
    for (int64_t j = 0; j < n; ++j)
        B[j] = A[j] != 0 ? 1 / A[j] : 0;
}

// Rows 1 .. of the model S from the start line g (cols values). Without `withEnds` the measured
// end values count as 0: what is left is the part of the model that is linear in g.
void lineFrapMarch(LineFrapContext& ctx, double d, double c, const double* g, bool withEnds, double* S)
{
    const int64_t cols = ctx.cols, rows = ctx.rows;
    const int64_t xd = std::max<int32_t>(1, ctx.xDivisions), td = std::max<int32_t>(1, ctx.timeDivisions);
    const int64_t n = xd * (cols - 1) + 1;
    const double* A = ctx.prebleachMobile.data();
    const double* B = ctx.prebleachMobileInverse.data();
    double* mob = ctx.mobile.data();
    double* imm = ctx.immobile.data();
    double* nw = ctx.next.data();
    const double* M = ctx.data.data();
    const double ends = withEnds ? 1 : 0;
    lineInterpolate(g, cols, xd, nw);
    // Method 1's conductance between each point and the next, 0.5 (A[j] + A[j + 1]), once for the
    // whole march (in the array the start line is interpolated into, free once it is split).
    double* half = nw;
    for (int64_t j = 0; j < n; ++j) {
        imm[j] = c * nw[j];
        mob[j] = nw[j] - c * nw[j];
    }
    for (int64_t x = 0; x < cols; ++x)
        S[cols + x] = mob[x * xd] + imm[x * xd];
    if (ctx.method == 1)
        for (int64_t j = 0; j + 1 < n; ++j)
            half[j] = 0.5 * (A[j] + A[j + 1]);
    const bool rawEnds = ctx.method == 1 || ctx.method == 2;
    for (int64_t t = 2; t < rows; ++t) {
        const double dt = (ctx.times[size_t(t)] - ctx.times[size_t(t - 1)]) / 1000;
        const double b = ctx.bleachTau != 0 ? std::exp(-dt / (ctx.bleachTau * double(td))) : 1;
        const double r = d * dt * double(xd * xd) / double(td);
        const double* prev = M + (t - 1) * cols;
        const double* cur = M + t * cols;
        for (int64_t s = 0; s < td; ++s) {
            if (rawEnds) {
                mob[0] = ends * (prev[0] + double(s) * (cur[0] - prev[0]) / double(td)) - imm[0];
                mob[n - 1] = ends * (prev[cols - 1] + double(s) * (cur[cols - 1] - prev[cols - 1]) / double(td)) -
                             imm[n - 1];
            }
            // In place, in one pass: each point's update takes its left neighbour's value from
            // before the step, held in `left` (or its flux in `fLeft`), and the ends theirs from
            // before the pass. The same operations as a step into a second array, so the same
            // values.
            double first = mob[0], last = mob[n - 1];
            if (!rawEnds && n >= 2) {
                first = mob[0] + r * (mob[1] - mob[0]);
                last = mob[n - 1] + r * (mob[n - 2] - mob[n - 1]);
            }
            if (ctx.method == 1) {
                double fLeft = mob[0] * B[0], fHere = n > 1 ? mob[1] * B[1] : 0;
                for (int64_t j = 1; j + 1 < n; ++j) {
                    const double fRight = mob[j + 1] * B[j + 1];
                    mob[j] = (mob[j] + r * (half[j] * (fRight - fHere) - half[j - 1] * (fHere - fLeft))) * b;
                    fLeft = fHere;
                    fHere = fRight;
                }
            } else {
                double left = mob[0];
                for (int64_t j = 1; j + 1 < n; ++j) {
                    const double here = mob[j];
                    mob[j] = (here + r * (left - 2 * here + mob[j + 1])) * b;
                    left = here;
                }
            }
            mob[0] = first * b;
            mob[n - 1] = last * b;
            for (int64_t j = 0; j < n; ++j)
                imm[j] *= b;
        }
        if (rawEnds) {
            mob[0] = ends * cur[0] - imm[0];
            mob[n - 1] = ends * cur[cols - 1] - imm[n - 1];
        }
        for (int64_t x = 0; x < cols; ++x)
            S[t * cols + x] = mob[x * xd] + imm[x * xd];
    }
}

// The transpose of lineFrapMarch's linear part: for weights w on the model's rows 1 .. (w[t][x]
// on S[t][x]), gA[i] = the derivative of sum w S with respect to the start line's value i.
// The march undone step by step, last first.
void lineFrapMarchTransposed(LineFrapContext& ctx, double d, double c, const double* w, double* gA)
{
    const int64_t cols = ctx.cols, rows = ctx.rows;
    const int64_t xd = std::max<int32_t>(1, ctx.xDivisions), td = std::max<int32_t>(1, ctx.timeDivisions);
    const int64_t n = xd * (cols - 1) + 1;
    const double* A = ctx.prebleachMobile.data();
    const double* B = ctx.prebleachMobileInverse.data();
    std::vector<double> mobA(size_t(n), 0.0), immA(size_t(n), 0.0), nwA(size_t(n), 0.0);
    const bool rawEnds = ctx.method == 1 || ctx.method == 2;
    auto clearEnds = [&] {
        immA[size_t(n - 1)] -= mobA[size_t(n - 1)];
        mobA[size_t(n - 1)] = 0;
        immA[0] -= mobA[0];
        mobA[0] = 0;
    };
    for (int64_t t = rows - 1; t >= 2; --t) {
        const double dt = (ctx.times[size_t(t)] - ctx.times[size_t(t - 1)]) / 1000;
        const double b = ctx.bleachTau != 0 ? std::exp(-dt / (ctx.bleachTau * double(td))) : 1;
        const double r = d * dt * double(xd * xd) / double(td);
        for (int64_t x = 0; x < cols; ++x) {
            mobA[size_t(x * xd)] += w[t * cols + x];
            immA[size_t(x * xd)] += w[t * cols + x];
        }
        if (rawEnds)
            clearEnds();
        for (int64_t s = td - 1; s >= 0; --s) {
            for (int64_t j = 0; j < n; ++j) {
                nwA[size_t(j)] = b * mobA[size_t(j)];
                immA[size_t(j)] *= b;
                mobA[size_t(j)] = 0;
            }
            if (ctx.method == 1) {
                for (int64_t j = 1; j + 1 < n; ++j) {
                    const double a = nwA[size_t(j)];
                    const double cp = r * 0.5 * (A[j] + A[j + 1]), cm = r * 0.5 * (A[j] + A[j - 1]);
                    mobA[size_t(j)] += a - (cp + cm) * B[j] * a;
                    mobA[size_t(j + 1)] += cp * B[j + 1] * a;
                    mobA[size_t(j - 1)] += cm * B[j - 1] * a;
                }
            } else {
                for (int64_t j = 1; j + 1 < n; ++j) {
                    const double a = nwA[size_t(j)];
                    mobA[size_t(j)] += (1 - 2 * r) * a;
                    mobA[size_t(j + 1)] += r * a;
                    mobA[size_t(j - 1)] += r * a;
                }
            }
            if (rawEnds || n < 2) {
                mobA[0] += nwA[0];
                if (n > 1)
                    mobA[size_t(n - 1)] += nwA[size_t(n - 1)];
            } else {
                mobA[0] += (1 - r) * nwA[0];
                mobA[1] += r * nwA[0];
                mobA[size_t(n - 1)] += (1 - r) * nwA[size_t(n - 1)];
                mobA[size_t(n - 2)] += r * nwA[size_t(n - 1)];
            }
            if (rawEnds)
                clearEnds();
        }
    }
    for (int64_t x = 0; x < cols; ++x) {
        mobA[size_t(x * xd)] += w[cols + x];
        immA[size_t(x * xd)] += w[cols + x];
    }
    for (int64_t j = 0; j < n; ++j)
        nwA[size_t(j)] = c * immA[size_t(j)] + (1 - c) * mobA[size_t(j)];
    std::fill(gA, gA + cols, 0.0);
    for (int64_t i = 0; i + 1 < cols; ++i)
        for (int64_t k = 0; k < xd; ++k) {
            const double a = nwA[size_t(i * xd + k)];
            gA[i] += a * (1 - double(k) / double(xd));
            gA[i + 1] += a * double(k) / double(xd);
        }
    gA[cols - 1] += nwA[size_t(n - 1)];
}

// Whether the context can be simulated at its divisions, with its work arrays sized.
bool lineFrapReady(LineFrapContext& ctx, int64_t* n)
{
    const int64_t cols = ctx.cols, rows = ctx.rows;
    const int64_t xd = std::max<int32_t>(1, ctx.xDivisions);
    if (cols < 1 || rows < 2 || !lineFrapGridFits(double(xd), cols) || ctx.data.size() < size_t(rows * cols) ||
        ctx.times.size() < size_t(rows))
        return false;
    *n = xd * (cols - 1) + 1;
    return lineFrapWorkArrays(ctx, *n);
}

} // namespace

bool simulateLineFrap(LineFrapContext& ctx, double d, double c)
{
    int64_t n = 0;
    if (!lineFrapReady(ctx, &n))
        return false;
    const int64_t cols = ctx.cols;
    const double* M = ctx.data.data();
    double* S = ctx.model.data();
    std::copy(M, M + cols, S);
    lineFrapPrebleachMobile(ctx, c, std::max<int32_t>(1, ctx.xDivisions), n);
    const double* start = ctx.startLine.size() == size_t(cols) ? ctx.startLine.data() : M + cols;
    lineFrapMarch(ctx, d, c, start, true, S);
    return true;
}

bool lineFrapStartLineResponse(LineFrapContext& ctx, double d, double c, const std::vector<double>& g,
                               std::vector<double>* out)
{
    int64_t n = 0;
    if (g.size() != size_t(ctx.cols) || !lineFrapReady(ctx, &n))
        return false;
    lineFrapPrebleachMobile(ctx, c, std::max<int32_t>(1, ctx.xDivisions), n);
    out->assign(size_t(ctx.rows * ctx.cols), 0.0);
    lineFrapMarch(ctx, d, c, g.data(), false, out->data());
    return true;
}

bool lineFrapStartLineResponseTransposed(LineFrapContext& ctx, double d, double c, const std::vector<double>& w,
                                         std::vector<double>* out)
{
    int64_t n = 0;
    if (w.size() != size_t(ctx.rows * ctx.cols) || !lineFrapReady(ctx, &n))
        return false;
    lineFrapPrebleachMobile(ctx, c, std::max<int32_t>(1, ctx.xDivisions), n);
    out->assign(size_t(ctx.cols), 0.0);
    lineFrapMarchTransposed(ctx, d, c, w.data(), out->data());
    return true;
}

bool lineFrapSolvesStartLine(const LineFrapContext& ctx)
{
    return ctx.method >= 1 && ctx.method <= 3;
}

void setLineFrapPrebleachLine(LineFrapContext& ctx)
{
    ctx.prebleachLine.clear();
    const int64_t cols = ctx.cols;
    if (ctx.method != 1 || cols < 3 || ctx.data.size() < size_t(cols))
        return;
    const double* v = ctx.data.data();
    // The line's pixel noise from its second differences (a median, so that the cell's edges
    // and a slope along the line do not count as noise): of white noise of SD s they have an SD
    // of s sqrt(6).
    std::vector<double> d2;
    double level = 0;
    for (int64_t x = 0; x < cols; ++x)
        level += std::fabs(v[x]);
    level /= double(cols);
    for (int64_t x = 1; x + 1 < cols; ++x)
        d2.push_back(std::fabs(v[x - 1] - 2 * v[x] + v[x + 1]));
    std::nth_element(d2.begin(), d2.begin() + ptrdiff_t(d2.size() / 2), d2.end());
    const double sigma = 1.4826 * d2[d2.size() / 2] / std::sqrt(6.0);
    if (!(level > 0) || !(sigma > 0) || !std::isfinite(sigma) || !std::isfinite(level))
        return;
    // The capacity's steps from pixel to pixel act as barriers to the diffusion: steps that are
    // only noise make the model recover too slowly near them, which the fit answers with a D
    // and an immobile fraction that are too high. A running mean of w pixels makes the steps of
    // the noise sqrt(2) s / w; w is the narrowest that takes them below 0.2 % of the line's
    // level, where they no longer move the fit. The window shrinks symmetrically at the ends,
    // so a uniform line and a linear slope are kept as they are.
    const double w = std::min(std::ceil(sigma * std::sqrt(2.0) / (kLineFrapPrebleachStep * level)), double(cols));
    const int64_t h = std::min<int64_t>(int64_t(w) / 2, (cols - 1) / 2);
    if (h <= 0)
        return;
    ctx.prebleachLine.assign(size_t(cols), 0.0);
    for (int64_t x = 0; x < cols; ++x) {
        const int64_t k = std::min({h, x, cols - 1 - x});
        double sum = 0;
        for (int64_t j = x - k; j <= x + k; ++j)
            sum += v[j];
        ctx.prebleachLine[size_t(x)] = sum / double(2 * k + 1);
    }
}

namespace {

// The linear part of the march (the measured ends taken as 0) as one dense map per frame, for the
// start line's solve: its iterations apply the model and its transpose a few times each for the
// same D and c, and each march takes every sub-step of every frame again, which at the fine time
// divisions of a converged fit is thousands per frame. The state carried from frame to frame is
// z = (mobile part on the fine grid, immobile part at the two ends): the immobile part inside
// only bleaches, and the raw ends set the mobile part there from the immobile one.
struct LineFrapFrameMaps {
    int64_t n = 0, m = 0;            // fine grid points; state size n + 2
    std::vector<std::vector<double>> maps;   // m x m each, row-major: z(t) = F z(t - 1)
    std::vector<size_t> frameMap;    // per row t (2 ..): its frame's map
    std::vector<double> bleached;    // per row t (1 ..): the immobile part's share left since row 1
};

// One sub-step of the march's linear part on the state z, in the march's own arithmetic.
void lineFrapSubstep(const LineFrapContext& ctx, double r, double b, int64_t n, double* z, double* nw)
{
    const double* A = ctx.prebleachMobile.data();
    const double* B = ctx.prebleachMobileInverse.data();
    const bool rawEnds = ctx.method == 1 || ctx.method == 2;
    if (rawEnds) {
        z[0] = -z[n];
        z[n - 1] = -z[n + 1];
    }
    if (ctx.method == 1) {
        for (int64_t j = 1; j + 1 < n; ++j) {
            const double fm = z[j - 1] * B[j - 1], f0 = z[j] * B[j], fp = z[j + 1] * B[j + 1];
            nw[j] = z[j] + r * (0.5 * (A[j] + A[j + 1]) * (fp - f0) - 0.5 * (A[j] + A[j - 1]) * (f0 - fm));
        }
    } else {
        for (int64_t j = 1; j + 1 < n; ++j)
            nw[j] = z[j] + r * (z[j - 1] - 2 * z[j] + z[j + 1]);
    }
    if (rawEnds || n < 2) {
        nw[0] = z[0];
        nw[n - 1] = z[n - 1];
    } else {
        nw[0] = z[0] + r * (z[1] - z[0]);
        nw[n - 1] = z[n - 1] + r * (z[n - 2] - z[n - 1]);
    }
    for (int64_t j = 0; j < n; ++j)
        z[j] = nw[j] * b;
    z[n] *= b;
    z[n + 1] *= b;
}

// C = X Y for m x m row-major matrices.
void lineFrapMatrixProduct(const std::vector<double>& X, const std::vector<double>& Y, int64_t m, std::vector<double>& C)
{
    std::fill(C.begin(), C.end(), 0.0);
    for (int64_t i = 0; i < m; ++i) {
        double* ci = C.data() + i * m;
        for (int64_t k = 0; k < m; ++k) {
            const double x = X[size_t(i * m + k)];
            if (x == 0)
                continue;
            const double* yk = Y.data() + k * m;
            for (int64_t j = 0; j < m; ++j)
                ci[j] += x * yk[j];
        }
    }
}

// A frame map kept in memory may take this many bytes, all of them together four times as many.
constexpr double kLineFrapFrameMapBytes = 64.0 * 1024 * 1024;
// The maps are built only when that costs at most this many marches: a solve takes some two
// marches per iteration, and a few iterations even from a close start.
constexpr double kLineFrapFrameMapMarches = 4;

// Builds the frame maps for D and c at the context's divisions (the pre-bleach capacity already
// set), either by taking each unit state through the frame's sub-steps or, for many sub-steps,
// by squaring the sub-step's map; false when the maps would cost more than the marches they
// spare, or memory.
bool lineFrapBuildFrameMaps(const LineFrapContext& ctx, double d, int64_t n, LineFrapFrameMaps* out)
{
    const int64_t rows = ctx.rows;
    const int64_t xd = std::max<int32_t>(1, ctx.xDivisions), td = std::max<int32_t>(1, ctx.timeDivisions);
    const int64_t m = n + 2;
    const double md = double(m);
    if (md * md * sizeof(double) > kLineFrapFrameMapBytes)
        return false;
    // The frames' distinct intervals, each one map.
    std::vector<double> intervals;
    std::vector<size_t> frameMap(size_t(rows), 0);
    for (int64_t t = 2; t < rows; ++t) {
        const double dt = (ctx.times[size_t(t)] - ctx.times[size_t(t - 1)]) / 1000;
        auto it = std::find(intervals.begin(), intervals.end(), dt);
        frameMap[size_t(t)] = size_t(it - intervals.begin());
        if (it == intervals.end())
            intervals.push_back(dt);
    }
    // Costs in grid-point updates: a march updates every fine point in every sub-step of every
    // frame, at some four operations each; a product of maps takes m^3 multiply-adds.
    const double march = 4 * double(rows - 2) * double(td) * double(n);
    int64_t products = 0;
    for (int64_t k = td; k > 1; k >>= 1)
        products += 1 + (k & 1);
    const double byUnitStates = 4 * double(td) * md * double(n);
    const double bySquaring = 4 * md * double(n) + double(products) * md * md * md;
    const bool squaring = bySquaring < byUnitStates;
    const double cost = double(intervals.size()) * std::min(byUnitStates, bySquaring);
    if (intervals.empty() || cost > kLineFrapFrameMapMarches * march ||
        double(intervals.size()) * md * md * sizeof(double) > 4 * kLineFrapFrameMapBytes)
        return false;
    try {
        out->n = n;
        out->m = m;
        out->frameMap = std::move(frameMap);
        out->maps.assign(intervals.size(), std::vector<double>(size_t(m * m), 0.0));
        out->bleached.assign(size_t(rows), 1.0);
        std::vector<double> z(static_cast<size_t>(m)), nw(static_cast<size_t>(m)), product, step;
        for (size_t f = 0; f < intervals.size(); ++f) {
            const double dt = intervals[f];
            const double b = ctx.bleachTau != 0 ? std::exp(-dt / (ctx.bleachTau * double(td))) : 1;
            const double r = d * dt * double(xd * xd) / double(td);
            std::vector<double>& F = out->maps[f];
            if (!squaring) {
                for (int64_t k = 0; k < m; ++k) {
                    std::fill(z.begin(), z.end(), 0.0);
                    z[size_t(k)] = 1;
                    for (int64_t s = 0; s < td; ++s)
                        lineFrapSubstep(ctx, r, b, n, z.data(), nw.data());
                    for (int64_t i = 0; i < m; ++i)
                        F[size_t(i * m + k)] = z[size_t(i)];
                }
            } else {
                // The sub-step's map, then its td-th power.
                step.assign(size_t(m * m), 0.0);
                for (int64_t k = 0; k < m; ++k) {
                    std::fill(z.begin(), z.end(), 0.0);
                    z[size_t(k)] = 1;
                    lineFrapSubstep(ctx, r, b, n, z.data(), nw.data());
                    for (int64_t i = 0; i < m; ++i)
                        step[size_t(i * m + k)] = z[size_t(i)];
                }
                product.assign(size_t(m * m), 0.0);
                bool first = true;
                for (int64_t k = td; k > 0; k >>= 1) {
                    if (k & 1) {
                        if (first) {
                            F = step;
                            first = false;
                        } else {
                            lineFrapMatrixProduct(F, step, m, product);
                            F.swap(product);
                        }
                    }
                    if (k > 1) {
                        lineFrapMatrixProduct(step, step, m, product);
                        step.swap(product);
                    }
                }
            }
            // The raw ends are set again at the end of the frame.
            if (ctx.method == 1 || ctx.method == 2)
                for (int64_t k = 0; k < m; ++k) {
                    F[size_t(k)] = -F[size_t(n * m + k)];
                    F[size_t((n - 1) * m + k)] = -F[size_t((n + 1) * m + k)];
                }
        }
        for (int64_t t = 2; t < rows; ++t) {
            const double dt = (ctx.times[size_t(t)] - ctx.times[size_t(t - 1)]) / 1000;
            const double b = ctx.bleachTau != 0 ? std::exp(-dt / (ctx.bleachTau * double(td))) : 1;
            out->bleached[size_t(t)] = out->bleached[size_t(t - 1)] * std::pow(b, double(td));
        }
    } catch (const std::bad_alloc&) {
        out->maps.clear();
        return false;
    }
    return true;
}

// The march's linear part through the frame maps: rows 1 .. of S from the start line g.
void lineFrapMapsApply(const LineFrapContext& ctx, const LineFrapFrameMaps& F, double c, const double* g, double* S)
{
    const int64_t cols = ctx.cols, rows = ctx.rows, n = F.n, m = F.m;
    const int64_t xd = std::max<int32_t>(1, ctx.xDivisions);
    std::vector<double> u(static_cast<size_t>(n)), z(static_cast<size_t>(m)), next(static_cast<size_t>(m));
    lineInterpolate(g, cols, xd, u.data());
    for (int64_t j = 0; j < n; ++j)
        z[size_t(j)] = u[size_t(j)] - c * u[size_t(j)];
    z[size_t(n)] = c * u[0];
    z[size_t(n + 1)] = c * u[size_t(n - 1)];
    for (int64_t x = 0; x < cols; ++x)
        S[cols + x] = z[size_t(x * xd)] + c * u[size_t(x * xd)];
    for (int64_t t = 2; t < rows; ++t) {
        const double* map = F.maps[F.frameMap[size_t(t)]].data();
        for (int64_t i = 0; i < m; ++i) {
            const double* row = map + i * m;
            double sum = 0;
            for (int64_t k = 0; k < m; ++k)
                sum += row[k] * z[size_t(k)];
            next[size_t(i)] = sum;
        }
        z.swap(next);
        const double bl = F.bleached[size_t(t)];
        for (int64_t x = 0; x < cols; ++x)
            S[t * cols + x] = z[size_t(x * xd)] + bl * (c * u[size_t(x * xd)]);
    }
}

// Its transpose: for weights w on the rows 1 .., the weight each value of the start line carries.
void lineFrapMapsApplyTransposed(const LineFrapContext& ctx, const LineFrapFrameMaps& F, double c, const double* w,
                                 double* gA)
{
    const int64_t cols = ctx.cols, rows = ctx.rows, n = F.n, m = F.m;
    const int64_t xd = std::max<int32_t>(1, ctx.xDivisions);
    std::vector<double> lambda(static_cast<size_t>(m), 0.0), next(static_cast<size_t>(m)), uA(static_cast<size_t>(n), 0.0);
    for (int64_t t = rows - 1; t >= 1; --t) {
        const double bl = F.bleached[size_t(t)];
        for (int64_t x = 0; x < cols; ++x) {
            lambda[size_t(x * xd)] += w[t * cols + x];
            uA[size_t(x * xd)] += bl * c * w[t * cols + x];
        }
        if (t == 1)
            break;
        const double* map = F.maps[F.frameMap[size_t(t)]].data();
        std::fill(next.begin(), next.end(), 0.0);
        for (int64_t i = 0; i < m; ++i) {
            const double a = lambda[size_t(i)];
            if (a == 0)
                continue;
            const double* row = map + i * m;
            for (int64_t k = 0; k < m; ++k)
                next[size_t(k)] += row[k] * a;
        }
        lambda.swap(next);
    }
    for (int64_t j = 0; j < n; ++j)
        uA[size_t(j)] += (1 - c) * lambda[size_t(j)];
    uA[0] += c * lambda[size_t(n)];
    uA[size_t(n - 1)] += c * lambda[size_t(n + 1)];
    std::fill(gA, gA + cols, 0.0);
    for (int64_t i = 0; i + 1 < cols; ++i)
        for (int64_t k = 0; k < xd; ++k) {
            const double a = uA[size_t(i * xd + k)];
            gA[i] += a * (1 - double(k) / double(xd));
            gA[i + 1] += a * double(k) / double(xd);
        }
    gA[cols - 1] += uA[size_t(n - 1)];
}

} // namespace

bool solveLineFrapStartLine(LineFrapContext& ctx, double d, double c)
{
    const int64_t cols = ctx.cols, rows = ctx.rows;
    int64_t n = 0;
    if (cols < 2 || rows < 3 || !lineFrapReady(ctx, &n) || !std::isfinite(d) || !std::isfinite(c))
        return false;
    // The model is affine in its start line g: S(g) = H g + S(0). The g closest to the measured
    // rows 1 .. in least squares solves the normal equations H'H g = H'(M - S(0)), here by
    // conjugate gradients. Row 1 itself is among the rows, so H'H is at least the identity and
    // the iteration converges in few steps.
    const size_t cells = size_t(rows * cols);
    const double* M = ctx.data.data();
    // From the last start line solved (the fitter's trial parameters lie close together), else
    // from the measured line.
    std::vector<double> g = ctx.startLine.size() == size_t(cols) ? ctx.startLine : std::vector<double>(M + cols, M + 2 * cols);
    std::vector<double> res(cells, 0.0), s, p, q;
    const int64_t xd = std::max<int32_t>(1, ctx.xDivisions);
    lineFrapPrebleachMobile(ctx, c, xd, n);
    lineFrapMarch(ctx, d, c, g.data(), true, res.data());
    for (size_t i = size_t(cols); i < cells; ++i)
        res[i] = M[i] - res[i];
    std::fill(res.begin(), res.begin() + cols, 0.0);
    // The residual above takes the measured ends, so it is marched; the iterations apply only the
    // linear part, through the frame maps where they cost less than the marches they spare.
    LineFrapFrameMaps maps;
    const bool mapped = lineFrapBuildFrameMaps(ctx, d, n, &maps);
    auto apply = [&](const std::vector<double>& v, std::vector<double>& out) {
        if (mapped)
            lineFrapMapsApply(ctx, maps, c, v.data(), out.data());
        else
            lineFrapMarch(ctx, d, c, v.data(), false, out.data());
    };
    auto applyTransposed = [&](const std::vector<double>& w, std::vector<double>& out) {
        if (mapped)
            lineFrapMapsApplyTransposed(ctx, maps, c, w.data(), out.data());
        else
            lineFrapMarchTransposed(ctx, d, c, w.data(), out.data());
    };
    s.assign(size_t(cols), 0.0);
    applyTransposed(res, s);
    p = s;
    q.assign(cells, 0.0);
    auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0;
        for (size_t i = 0; i < a.size(); ++i)
            sum += a[i] * b[i];
        return sum;
    };
    // As H'H is at least the identity, the distance to the solution is at most the gradient's
    // norm: below 1e-6 of the line's norm (far below the noise of any measured line) the line
    // is as good as solved.
    double gamma = dot(s, s);
    if (!std::isfinite(gamma))
        return false;
    const double tolerance = 1e-12 * std::max(dot(g, g), 1e-300);
    for (int it = 0; it < 200 && gamma > tolerance; ++it) {
        apply(p, q);
        double qq = 0;
        for (size_t i = size_t(cols); i < cells; ++i)
            qq += q[i] * q[i];
        if (!(qq > 0) || !std::isfinite(qq))
            break;
        const double alpha = gamma / qq;
        for (int64_t x = 0; x < cols; ++x)
            g[size_t(x)] += alpha * p[size_t(x)];
        for (size_t i = size_t(cols); i < cells; ++i)
            res[i] -= alpha * q[i];
        applyTransposed(res, s);
        const double next = dot(s, s);
        const double beta = next / gamma;
        gamma = next;
        for (int64_t x = 0; x < cols; ++x)
            p[size_t(x)] = s[size_t(x)] + beta * p[size_t(x)];
    }
    for (double v : g)
        if (!std::isfinite(v))
            return false;
    ctx.startLine = std::move(g);
    return true;
}

namespace {

constexpr size_t kLineFrapCacheSize = 12;

// Whether the explicit scheme is stable at D for the context's divisions (a diffusion number of
// at most 1/2 in every sub-step). An unstable model grows without bound whatever it starts from,
// so solving its start line would only cost time.
bool lineFrapStable(const LineFrapContext& ctx, double d)
{
    const double xd = std::max<int32_t>(1, ctx.xDivisions), td = std::max<int32_t>(1, ctx.timeDivisions);
    for (int64_t t = 2; t < ctx.rows; ++t) {
        const double dt = (ctx.times[size_t(t)] - ctx.times[size_t(t - 1)]) / 1000;
        if (!(d * dt * xd * xd / td <= 0.5))
            return false;
    }
    return true;
}

// The fitter's function callback: the model at (column, row) for the parameters.
void lineFrapModelValue(const alglib::real_1d_array& p, const alglib::real_1d_array& x, double& value, void* user)
{
    auto& ctx = *static_cast<LineFrapContext*>(user);
    const double d = p[0];
    const double c = ctx.immobileFixed ? ctx.fixedImmobile : p[1];
    const int64_t col = int64_t(x[0]), row = int64_t(x[1]);
    if (!(d == ctx.lastD && (ctx.immobileFixed || c == ctx.lastImmobile))) {
        ctx.lastD = d;
        ctx.lastImmobile = c;
        auto hit = std::find_if(ctx.cache.begin(), ctx.cache.end(), [&](const LineFrapContext::Cached& m) {
            return m.d == d && m.c == c && m.td == ctx.timeDivisions && m.xd == ctx.xDivisions;
        });
        if (hit != ctx.cache.end()) {
            ctx.model = hit->model;
        } else {
            // The start line that fits the post-bleach rows best for these parameters: started
            // from row 1 as measured, the immobile part would carry its noise into every
            // predicted row, which only a smaller immobile fraction (and a slower diffusion to
            // make up for it) could leave out.
            // The fitter's difference steps around a point keep the line solved at that point:
            // as the line minimises the error there, the derivatives at a fixed line are those of
            // the error with the line solved (its own change adds nothing to first order), and a
            // solve for every difference step would multiply the cost of the fit.
            const bool near = ctx.startLine.size() == size_t(ctx.cols) && std::fabs(d - ctx.solvedD) <= ctx.holdD &&
                              std::fabs(c - ctx.solvedImmobile) <= ctx.holdImmobile;
            if (!lineFrapSolvesStartLine(ctx) || !lineFrapStable(ctx, d)) {
                ctx.startLine.clear();
            } else if (!near) {
                if (solveLineFrapStartLine(ctx, d, c)) {
                    ctx.solvedD = d;
                    ctx.solvedImmobile = c;
                } else {
                    ctx.startLine.clear();
                }
            }
            if (!simulateLineFrap(ctx, d, c))
                std::fill(ctx.model.begin(), ctx.model.end(), std::numeric_limits<double>::quiet_NaN());
            if (ctx.cache.size() >= kLineFrapCacheSize)
                ctx.cache.erase(ctx.cache.begin());
            ctx.cache.push_back({d, c, ctx.timeDivisions, ctx.xDivisions, ctx.model});
        }
    }
    if (ctx.cancel && ctx.cancel->load())
        throw alglib::ap_error("cancelled");
    value = row >= 0 && row < ctx.rows && col >= 0 && col < ctx.cols ? ctx.modelAt(row, col)
                                                                      : std::numeric_limits<double>::quiet_NaN();
}

// The RMS error of the model at the fitted parameters over the rows 2 .., the rows it predicts.
double lineFrapLaterRowsError(LineFrapContext& ctx, const alglib::real_1d_array& fitted)
{
    alglib::real_1d_array at;
    at.setlength(2);
    at[0] = 0;
    at[1] = 2;
    double value = 0;
    lineFrapModelValue(fitted, at, value, &ctx);
    double sum = 0;
    const int64_t from = 2 * ctx.cols, to = ctx.rows * ctx.cols;
    for (int64_t i = from; i < to; ++i) {
        const double r = ctx.model[size_t(i)] - ctx.data[size_t(i)];
        sum += r * r;
    }
    return to > from ? std::sqrt(sum / double(to - from)) : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

statusT fitLineFrapTimeDivisions(LineFrapContext& ctx, int32_t firstTimeDivision, FitParam* result, double d0)
{
    const int64_t cols = ctx.cols, rows = ctx.rows;
    const int k = ctx.immobileFixed ? 1 : 2;
    const double s = ctx.pixelSize > 0 ? 1 / (ctx.pixelSize * ctx.pixelSize) : 1;
    result->timeDivisions = -1;
    result->error = std::numeric_limits<double>::infinity();
    ctx.model.assign(size_t(std::max<int64_t>(rows * cols, 0)), 0.0);
    setLineFrapPrebleachLine(ctx);
    int64_t td = firstTimeDivision;
    ctx.timeDivisions = int32_t(td);
    try {
        // Row 1 is fitted along with the later rows: the start line is solved from all of them,
        // so the fitter must weigh how far it leaves row 1 as measured. Fewer than three rows
        // give no points, which the library refuses.
        const int64_t first = lineFrapSolvesStartLine(ctx) ? 1 : 2;
        const int64_t n = rows >= 3 ? (rows - first) * cols : 0;
        alglib::real_2d_array x;
        alglib::real_1d_array y;
        x.setlength(n, 2);
        y.setlength(n);
        int64_t i = 0;
        for (int64_t r = first; r < rows && n > 0; ++r)
            for (int64_t c = 0; c < cols; ++c, ++i) {
                x[i][0] = double(c);
                x[i][1] = double(r);
                y[i] = ctx.dataAt(r, c);
            }
        while (double(td) <= ctx.maxTimeDivisions) {
            if (ctx.cancel && ctx.cancel->load())
                break;
            ctx.lastD = ctx.lastImmobile = -1;
            alglib::real_1d_array p;
            p.setlength(k);
            p[0] = d0;
            if (k == 2)
                p[1] = 0.1;
            alglib::lsfitstate state;
            alglib::lsfitcreatef(x, y, p, 0.0001, state);
            alglib::lsfitsetcond(state, 0.001, 0);
            alglib::real_1d_array bl, bu, sc;
            bl.setlength(k);
            bu.setlength(k);
            bl[0] = s / 100;
            bu[0] = 100 * s;
            if (k == 2) {
                bl[1] = 0;
                bu[1] = 1;
            }
            alglib::lsfitsetbc(state, bl, bu);
            // Two entries as the text gives them; a fit of D alone takes the first.
            sc.setlength(k);
            sc[0] = s / 100;
            if (k == 2)
                sc[1] = 0.1;
            alglib::lsfitsetscale(state, sc);
            // The difference steps are the step 0.0001 times the scale; the fitter takes up to
            // two of them each way.
            ctx.holdD = 2.5 * 0.0001 * sc[0];
            ctx.holdImmobile = 2.5 * 0.0001 * 0.1;
            ctx.startLine.clear();
            ctx.solvedD = ctx.solvedImmobile = std::numeric_limits<double>::quiet_NaN();
            alglib::lsfitfit(state, lineFrapModelValue, nullptr, &ctx);
            alglib::ae_int_t info = 0;
            alglib::real_1d_array fitted;
            alglib::lsfitreport report;
            alglib::lsfitresults(state, info, fitted, report);
            bool goOn = false;
            if (info == 2) {
                const double e = first == 1 ? lineFrapLaterRowsError(ctx, fitted) : double(report.wrmserror);
                if (e < result->error) {
                    // A finer time division that gains less than 1 % has stopped improving the
                    // fit: going on would only multiply the sub-steps (up to the limit, 10^4 by
                    // default) for the same result.
                    goOn = !std::isfinite(result->error) || (result->error - e) / e >= 0.01;
                    *result = FitParam{ctx.xDivisions, int32_t(td), e, fitted[0], k == 2 ? fitted[1] : ctx.fixedImmobile};
                    d0 = fitted[0];
                } else {
                    goOn = (e - result->error) / e >= 0.01;
                }
            } else {
                goOn = result->timeDivisions < 1 && td < 17;
            }
            if (!goOn)
                break;
            td *= 2;
            ctx.timeDivisions = int32_t(std::min<int64_t>(td, std::numeric_limits<int32_t>::max()));
        }
    } catch (const alglib::ap_error&) {
        result->timeDivisions = -2;
    } catch (const std::bad_alloc&) {
        result->timeDivisions = -2;
    }
    return result->timeDivisions < 0 ? statusT(256) : statusT(0);
}

int runLineFrapFit(LineFrapContext& ctx, std::array<FitParam, 3>* records)
{
    int best = -1;
    double bestError = std::numeric_limits<double>::infinity();
    const double starts[3] = {1, 10, 100};
    for (int k = 0; k < 3; ++k) {
        FitParam& rec = (*records)[size_t(k)];
        rec = FitParam{-1, 1, std::numeric_limits<double>::infinity(), 0, 0};
        double d0 = starts[k];
        ctx.xDivisions = 1;
        statusT st = 0;
        while (double(ctx.xDivisions) <= ctx.maxXDivisions) {
            if (ctx.cancel && ctx.cancel->load())
                break;
            // A grid beyond memory ends the refinement: the coarser runs stand.
            if (!lineFrapGridFits(double(ctx.xDivisions), ctx.cols))
                break;
            FitParam trial;
            st = fitLineFrapTimeDivisions(ctx, 1, &trial, d0);
            if (st != 0)
                break;
            if (trial.error < rec.error) {
                rec = trial;
                d0 = trial.D;
            } else if ((trial.error - rec.error) / trial.error < 0.001) {
                break;
            }
            if (ctx.xDivisions > std::numeric_limits<int32_t>::max() / 2)
                break;
            ctx.xDivisions *= 2;
        }
        const statusT startStatus = rec.xDivisions < 1 ? (st != 0 ? st : statusT(256)) : statusT(0);
        if (startStatus == 0 && rec.error < bestError) {
            best = k;
            bestError = rec.error;
        }
    }
    return best;
}

QString lineFrapHeaderText(const LineFrapContext& ctx)
{
    return QStringLiteral("Fit line FRAP file name\tmethod\tDeff[pix^2/sec]\tDeff[um^2/sec]\timmobile fraction%1\tbleach "
                          "tau[sec]\ttime division\tx division\tsqrt(rr)\tRoi left\ttop\tright\tbottom\n")
        .arg(ctx.immobileFixed ? QStringLiteral("(fixed)") : QString());
}

QString lineFrapResultText(const LineFrapContext& ctx, const FitParam& r)
{
    const int method = std::clamp(ctx.method, 0, 3);
    const long x = ctx.roi[0], y = ctx.roi[1], w = ctx.roi[2], h = ctx.roi[3];
    return QString::asprintf("%s\t%s\t%g\t%g\t%f\t%f\t%d\t%d\t%f\t%ld\t%ld\t%ld\t%ld\n", ctx.name.toUtf8().constData(),
                             lineFrapMethodNames[method], r.D, r.D * ctx.pixelSize * ctx.pixelSize, r.immobileFraction,
                             ctx.bleachTau, ctx.timeDivisions, ctx.xDivisions, r.error, x + std::min(w, 0L),
                             y + std::min(h, 0L), x + std::max(w, 0L), y + std::max(h, 0L));
}

namespace {

// The 1-2-1 smoothing of one row in the element type's arithmetic.
template <typename T>
void lineSmoothRow(T* p, int64_t n)
{
    if (n < 2)
        return;
    std::vector<T> v(p, p + n);
    if constexpr (std::is_floating_point_v<T>) {
        p[0] = (2 * v[0] + v[1]) / 3;
        for (int64_t i = 1; i + 1 < n; ++i)
            p[i] = (v[size_t(i - 1)] + 2 * v[size_t(i)] + v[size_t(i + 1)]) * 0.25f;
        p[n - 1] = (v[size_t(n - 2)] + 2 * v[size_t(n - 1)]) / 3;
    } else {
        // Integer quotients: rounded down for unsigned types, toward zero for signed ones (C
        // division does both).
        p[0] = T((2 * int64_t(v[0]) + int64_t(v[1])) / 3);
        for (int64_t i = 1; i + 1 < n; ++i)
            p[i] = T((int64_t(v[size_t(i - 1)]) + 2 * int64_t(v[size_t(i)]) + int64_t(v[size_t(i + 1)])) / 4);
        p[n - 1] = T((int64_t(v[size_t(n - 2)]) + 2 * int64_t(v[size_t(n - 1)])) / 3);
    }
}

} // namespace

template <typename T>
void copyLineToMatrix(T* pixels, double* matrix, int64_t w, int64_t h, int mode, bool transposed)
{
    if ((mode != 1 && mode != 4) || !pixels || !matrix)
        return;
    for (int64_t j = 0; j < h; ++j) {
        T* row = pixels + j * w;
        if (mode == 4)
            lineSmoothRow(row, w);
        for (int64_t k = 0; k < w; ++k) {
            if (transposed)
                matrix[k * h + j] = double(row[k]);
            else
                matrix[j * w + k] = double(row[k]);
        }
    }
}

template void copyLineToMatrix<uint8_t>(uint8_t*, double*, int64_t, int64_t, int, bool);
template void copyLineToMatrix<int8_t>(int8_t*, double*, int64_t, int64_t, int, bool);
template void copyLineToMatrix<uint16_t>(uint16_t*, double*, int64_t, int64_t, int, bool);
template void copyLineToMatrix<int16_t>(int16_t*, double*, int64_t, int64_t, int, bool);
template void copyLineToMatrix<float>(float*, double*, int64_t, int64_t, int, bool);
