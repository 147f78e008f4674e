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
    for (int64_t j = 0; j < n; ++j) {
        imm[j] = c * nw[j];
        mob[j] = nw[j] - c * nw[j];
    }
    for (int64_t x = 0; x < cols; ++x)
        S[cols + x] = mob[x * xd] + imm[x * xd];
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
            if (ctx.method == 1) {
                for (int64_t j = 1; j + 1 < n; ++j) {
                    const double fm = mob[j - 1] * B[j - 1], f0 = mob[j] * B[j], fp = mob[j + 1] * B[j + 1];
                    nw[j] = mob[j] + r * (0.5 * (A[j] + A[j + 1]) * (fp - f0) - 0.5 * (A[j] + A[j - 1]) * (f0 - fm));
                }
            } else {
                for (int64_t j = 1; j + 1 < n; ++j)
                    nw[j] = mob[j] + r * (mob[j - 1] - 2 * mob[j] + mob[j + 1]);
            }
            if (rawEnds || n < 2) {
                nw[0] = mob[0];
                nw[n - 1] = mob[n - 1];
            } else {
                nw[0] = mob[0] + r * (mob[1] - mob[0]);
                nw[n - 1] = mob[n - 1] + r * (mob[n - 2] - mob[n - 1]);
            }
            for (int64_t j = 0; j < n; ++j) {
                mob[j] = nw[j] * b;
                imm[j] *= b;
            }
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
    s.assign(size_t(cols), 0.0);
    lineFrapMarchTransposed(ctx, d, c, res.data(), s.data());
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
        lineFrapMarch(ctx, d, c, p.data(), false, q.data());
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
        lineFrapMarchTransposed(ctx, d, c, res.data(), s.data());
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
