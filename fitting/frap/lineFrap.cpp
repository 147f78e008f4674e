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

bool simulateLineFrap(LineFrapContext& ctx, double d, double c)
{
    const int64_t cols = ctx.cols, rows = ctx.rows;
    const int64_t xd = std::max<int32_t>(1, ctx.xDivisions), td = std::max<int32_t>(1, ctx.timeDivisions);
    if (cols < 1 || rows < 2 || !lineFrapGridFits(double(xd), cols) || ctx.data.size() < size_t(rows * cols))
        return false;
    const int64_t n = xd * (cols - 1) + 1;
    try {
        for (std::vector<double>* a : {&ctx.prebleachMobile, &ctx.prebleachMobileInverse, &ctx.mobile, &ctx.immobile,
                                       &ctx.next})
            if (a->size() != size_t(n))
                a->assign(size_t(n), 0.0);
        ctx.model.resize(size_t(rows * cols));
    } catch (const std::bad_alloc&) {
        return false;
    }
    double* A = ctx.prebleachMobile.data();
    double* B = ctx.prebleachMobileInverse.data();
    double* mob = ctx.mobile.data();
    double* imm = ctx.immobile.data();
    double* nw = ctx.next.data();
    const double* M = ctx.data.data();
    double* S = ctx.model.data();
    std::copy(M, M + cols, S);
    if (ctx.method == 1) {
        std::vector<double> pre(static_cast<size_t>(cols));
        for (int64_t x = 0; x < cols; ++x)
            pre[size_t(x)] = (1 - c) * M[x];
        lineInterpolate(pre.data(), cols, xd, A);
        // Where nothing is mobile before bleaching (an immobile fraction of 1, which the fitter's
        // bounds reach, or a dark pre-bleach pixel) there is no mobile concentration to
        // normalise: its flux is 0, where 1 / 0 would turn the whole model into NaN and fail the fit.
        for (int64_t j = 0; j < n; ++j)
            B[j] = A[j] != 0 ? 1 / A[j] : 0;
    }
    lineInterpolate(M + cols, cols, xd, nw);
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
                mob[0] = prev[0] + double(s) * (cur[0] - prev[0]) / double(td) - imm[0];
                mob[n - 1] = prev[cols - 1] + double(s) * (cur[cols - 1] - prev[cols - 1]) / double(td) - imm[n - 1];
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
            mob[0] = cur[0] - imm[0];
            mob[n - 1] = cur[cols - 1] - imm[n - 1];
        }
        for (int64_t x = 0; x < cols; ++x)
            S[t * cols + x] = mob[x * xd] + imm[x * xd];
    }
    return true;
}

namespace {

constexpr size_t kLineFrapCacheSize = 12;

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

} // namespace

statusT fitLineFrapTimeDivisions(LineFrapContext& ctx, int32_t firstTimeDivision, FitParam* result, double d0)
{
    const int64_t cols = ctx.cols, rows = ctx.rows;
    const int k = ctx.immobileFixed ? 1 : 2;
    const double s = ctx.pixelSize > 0 ? 1 / (ctx.pixelSize * ctx.pixelSize) : 1;
    result->timeDivisions = -1;
    result->error = std::numeric_limits<double>::infinity();
    ctx.model.assign(size_t(std::max<int64_t>(rows * cols, 0)), 0.0);
    int64_t td = firstTimeDivision;
    ctx.timeDivisions = int32_t(td);
    try {
        const int64_t n = std::max<int64_t>(rows - 2, 0) * cols;
        alglib::real_2d_array x;
        alglib::real_1d_array y;
        x.setlength(n, 2);
        y.setlength(n);
        int64_t i = 0;
        for (int64_t r = 2; r < rows; ++r)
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
            alglib::lsfitfit(state, lineFrapModelValue, nullptr, &ctx);
            alglib::ae_int_t info = 0;
            alglib::real_1d_array fitted;
            alglib::lsfitreport report;
            alglib::lsfitresults(state, info, fitted, report);
            bool goOn = false;
            if (info == 2) {
                const double e = report.wrmserror;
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
