#include "fcs/fccsMinimizers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace qv::corr {

namespace {

std::mutex& logLock()
{
    static std::mutex m;
    return m;
}

std::function<void(const char*)>& logSink()
{
    static std::function<void(const char*)> sink;
    return sink;
}

[[noreturn]] void fail(const char* message, int line)
{
    char text[512];
    std::snprintf(text, sizeof text, "ERROR: %s\n     in file %s at line %d\n", message, __FILE__, line);
    {
        // One writer at a time: starts fitted in parallel would interleave their lines.
        std::lock_guard<std::mutex> hold(logLock());
        std::fputs(text, stdout);
        std::fflush(stdout);
        if (logSink())
            logSink()(text);
    }
    throw MinimizerError{1};
}

constexpr double kGold = 1.618034;
constexpr double kGrowLimit = 100.0;
constexpr double kTiny = 1e-20;
constexpr double kCGold = 0.381966;
constexpr double kZeps = 2.220446049250313e-19;

double signOf(double a, double b) { return b >= 0 ? std::fabs(a) : -std::fabs(a); }

} // namespace

void setMinimizerLog(std::function<void(const char*)> log)
{
    std::lock_guard<std::mutex> hold(logLock());
    logSink() = std::move(log);
}

double LineFunction::operator()(double t)
{
    for (size_t j = 0; j < p.size(); ++j)
        scratch[j] = p[j] + t * xi[j];
    return f(scratch, context);
}

void BrentMinimizer::bracket(double a, double b, LineFunction& f)
{
    ax = a;
    bx = b;
    fa = f(ax);
    fb = f(bx);
    if (fb > fa) {
        std::swap(ax, bx);
        std::swap(fa, fb);
    }
    cx = bx + kGold * (bx - ax);
    fc = f(cx);
    for (int pass = 0; fb > fc && pass < kMaxBracketPasses; ++pass) {
        const double r = (bx - ax) * (fb - fc);
        const double q = (bx - cx) * (fb - fa);
        double u = bx - ((bx - cx) * q - (bx - ax) * r) / (2.0 * signOf(std::max(std::fabs(q - r), kTiny), q - r));
        const double ulim = bx + kGrowLimit * (cx - bx);
        double fu;
        if ((bx - u) * (u - cx) > 0.0) {
            fu = f(u);
            if (fu < fc) {
                ax = bx;
                bx = u;
                fa = fb;
                fb = fu;
                return;
            }
            if (fu > fb) {
                cx = u;
                fc = fu;
                return;
            }
            u = cx + kGold * (cx - bx);
            fu = f(u);
        } else if ((cx - u) * (u - ulim) > 0.0) {
            fu = f(u);
            if (fu < fc) {
                const double next = u + kGold * (u - cx);
                bx = cx;
                cx = u;
                u = next;
                fb = fc;
                fc = fu;
                fu = f(u);
            }
        } else if ((u - ulim) * (ulim - cx) >= 0.0) {
            u = ulim;
            fu = f(u);
        } else {
            u = cx + kGold * (cx - bx);
            fu = f(u);
        }
        ax = bx;
        bx = cx;
        cx = u;
        fa = fb;
        fb = fc;
        fc = fu;
        // A value that is no number (or a line falling without end) ends the search.
        if (!std::isfinite(fc) || !std::isfinite(cx))
            break;
    }
}

double BrentMinimizer::minimize(LineFunction& f)
{
    double a = std::min(ax, cx), b = std::max(ax, cx);
    double x = bx, w = bx, v = bx;
    double fx = f(x), fw = fx, fv = fx;
    double d = 0, e = 0;
    for (int iter = 0; iter < 100; ++iter) {
        const double xm = 0.5 * (a + b);
        const double tol1 = tol * std::fabs(x) + kZeps;
        const double tol2 = 2.0 * tol1;
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
            xmin = x;
            fmin = fx;
            return xmin;
        }
        bool golden = true;
        if (std::fabs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0)
                p = -p;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
                d = p / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2)
                    d = signOf(tol1, xm - x);
                golden = false;
            }
        }
        if (golden) {
            e = x >= xm ? a - x : b - x;
            d = kCGold * e;
        }
        const double u = std::fabs(d) >= tol1 ? x + d : x + signOf(tol1, d);
        const double fu = f(u);
        if (fu <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    fail("Too many iterations in brent", __LINE__);
}

double lineMinimize(DVector& p, DVector& xi, ObjectiveFn f, void* context)
{
    LineFunction line(p, xi, f, context);
    BrentMinimizer brent;
    brent.bracket(0.0, 1.0, line);
    const double xmin = brent.minimize(line);
    for (size_t j = 0; j < p.size(); ++j) {
        xi[j] *= xmin;
        p[j] += xi[j];
    }
    return brent.fmin;
}

DVector powellMinimize(const DVector& start, const DMatrix& directions, ObjectiveFn f, void* context, double ftol,
                       double* fretOut)
{
    const int32_t n = int32_t(start.size());
    DVector p = start;
    DMatrix xi = directions;
    double fret = f(p, context);
    DVector pt = p, ptt(static_cast<size_t>(n)), xit(static_cast<size_t>(n));
    for (int iter = 0;; ++iter) {
        const double fp = fret;
        int32_t ibig = 0;
        double del = 0;
        for (int32_t i = 0; i < n; ++i) {
            // A copy: the line minimisation scales it to the step taken, and a direction whose
            // minimum lay at the current point would become a zero column, never searched again.
            for (int32_t j = 0; j < n; ++j)
                xit[size_t(j)] = xi.at(j, i);
            const double fptt = fret;
            fret = lineMinimize(p, xit, f, context);
            if (fptt - fret > del) {
                del = fptt - fret;
                ibig = i;
            }
        }
        if (2.0 * (fp - fret) <= ftol * (std::fabs(fp) + std::fabs(fret)) + 1e-25) {
            if (fretOut)
                *fretOut = fret;
            return p;
        }
        if (iter == 200)
            fail("powell exceeding maximum iterations.", __LINE__);
        for (int32_t j = 0; j < n; ++j) {
            ptt[size_t(j)] = 2.0 * p[size_t(j)] - pt[size_t(j)];
            xit[size_t(j)] = p[size_t(j)] - pt[size_t(j)];
            pt[size_t(j)] = p[size_t(j)];
        }
        const double fptt = f(ptt, context);
        if (fptt < fp) {
            const double t = 2.0 * (fp - 2.0 * fret + fptt) * (fp - fret - del) * (fp - fret - del) -
                             del * (fp - fptt) * (fp - fptt);
            if (t < 0.0) {
                fret = lineMinimize(p, xit, f, context);
                for (int32_t j = 0; j < n; ++j) {
                    xi.at(j, ibig) = xi.at(j, n - 1);
                    xi.at(j, n - 1) = xit[size_t(j)];
                }
            }
        }
    }
}

DMatrix initialSimplex(const DVector& start, const DVector& steps)
{
    const int32_t n = int32_t(start.size());
    DMatrix m(n + 1, n);
    for (int32_t r = 0; r <= n; ++r)
        for (int32_t c = 0; c < n; ++c)
            m.at(r, c) = start[size_t(c)] + (r == c + 1 ? steps[size_t(c)] : 0.0);
    return m;
}

double SimplexMinimizer::tryPoint(int32_t ihi, double fac, ObjectiveFn f, void* context)
{
    DVector ptry(static_cast<size_t>(ndim));
    const double fac1 = (1.0 - fac) / ndim;
    const double fac2 = fac1 - fac;
    for (int32_t j = 0; j < ndim; ++j)
        ptry[size_t(j)] = psum[size_t(j)] * fac1 - p.at(ihi, j) * fac2;
    const double ytry = f(ptry, context);
    if (ytry < y[size_t(ihi)]) {
        y[size_t(ihi)] = ytry;
        for (int32_t j = 0; j < ndim; ++j) {
            psum[size_t(j)] += ptry[size_t(j)] - p.at(ihi, j);
            p.at(ihi, j) = ptry[size_t(j)];
        }
    }
    return ytry;
}

DVector SimplexMinimizer::minimize(const DMatrix& start, ObjectiveFn f, void* context)
{
    p = start;
    mpts = p.rows;
    ndim = p.cols;
    y.assign(size_t(mpts), 0.0);
    DVector x(static_cast<size_t>(ndim));
    for (int32_t i = 0; i < mpts; ++i) {
        for (int32_t j = 0; j < ndim; ++j)
            x[size_t(j)] = p.at(i, j);
        y[size_t(i)] = f(x, context);
    }
    nfunc = 0;
    // A simplex of one vertex (a fit of no free parameter) cannot move: its vertex is the answer.
    // None at all has no answer; the point is empty.
    if (mpts < 2) {
        fmin = mpts == 1 ? y[0] : 0.0;
        if (mpts == 0)
            return DVector();
        for (int32_t j = 0; j < ndim; ++j)
            x[size_t(j)] = p.at(0, j);
        return x;
    }
    auto sums = [&] {
        psum.assign(size_t(ndim), 0.0);
        for (int32_t j = 0; j < ndim; ++j)
            for (int32_t i = 0; i < mpts; ++i)
                psum[size_t(j)] += p.at(i, j);
    };
    sums();
    for (;;) {
        int32_t ilo = 0, ihi, inhi;
        if (y[0] > y[1]) {
            ihi = 0;
            inhi = 1;
        } else {
            ihi = 1;
            inhi = 0;
        }
        for (int32_t i = 0; i < mpts; ++i) {
            if (y[size_t(i)] <= y[size_t(ilo)])
                ilo = i;
            if (y[size_t(i)] > y[size_t(ihi)]) {
                inhi = ihi;
                ihi = i;
            } else if (y[size_t(i)] > y[size_t(inhi)] && i != ihi) {
                inhi = i;
            }
        }
        const double rtol = 2.0 * std::fabs(y[size_t(ihi)] - y[size_t(ilo)]) /
                            (std::fabs(y[size_t(ihi)]) + std::fabs(y[size_t(ilo)]) + 1e-10);
        if (rtol < ftol) {
            std::swap(y[0], y[size_t(ilo)]);
            for (int32_t j = 0; j < ndim; ++j)
                std::swap(p.at(0, j), p.at(ilo, j));
            DVector pmin(static_cast<size_t>(ndim));
            for (int32_t j = 0; j < ndim; ++j)
                pmin[size_t(j)] = p.at(0, j);
            fmin = y[0];
            return pmin;
        }
        if (nfunc >= 5000)
            fail("NMAX exceeded", __LINE__);
        nfunc += 2;
        double ytry = tryPoint(ihi, -1.0, f, context);
        if (ytry <= y[size_t(ilo)]) {
            tryPoint(ihi, 2.0, f, context);
        } else if (ytry >= y[size_t(inhi)]) {
            const double ysave = y[size_t(ihi)];
            ytry = tryPoint(ihi, 0.5, f, context);
            if (ytry >= ysave) {
                for (int32_t i = 0; i < mpts; ++i) {
                    if (i == ilo)
                        continue;
                    for (int32_t j = 0; j < ndim; ++j) {
                        p.at(i, j) = 0.5 * (p.at(i, j) + p.at(ilo, j));
                        x[size_t(j)] = p.at(i, j);
                    }
                    y[size_t(i)] = f(x, context);
                }
                nfunc += ndim;
                sums();
            }
        } else {
            --nfunc;
        }
    }
}

} // namespace qv::corr
