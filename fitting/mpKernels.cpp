// The linear-algebra kernels of the bounded fitter, in the double-precision form of MINPACK-1's
// enorm, qrfac, lmpar, qrsolv and covar, and its finite-difference Jacobian.
#include "fitting/mpfit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kMpDwarf = 2.2250739e-308;
// MINPACK-1's 3.834e-20 and 1.304e19 belong to single precision; these are the double ones.
constexpr double kMpRdwarf = 1.8269129289596699e-153;
constexpr double kMpRgiant = 1.3407807799935083e153;

inline double& at(double* a, int32_t ld, int32_t i, int32_t j) { return a[i + int64_t(j) * ld]; }

} // namespace

double mp_enorm(int32_t n, const double* x)
{
    if (n <= 0)
        return 0;
    double s1 = 0, s2 = 0, s3 = 0, x1max = 0, x3max = 0;
    const double agiant = kMpRgiant / n;
    for (int32_t i = 0; i < n; ++i) {
        const double xabs = std::fabs(x[i]);
        if (xabs > kMpRdwarf && xabs < agiant) {
            s2 += xabs * xabs;
        } else if (xabs > kMpRdwarf) {
            if (xabs > x1max) {
                const double t = x1max / xabs;
                s1 = 1 + s1 * t * t;
                x1max = xabs;
            } else {
                const double t = xabs / x1max;
                s1 += t * t;
            }
        } else if (xabs > x3max) {
            const double t = x3max / xabs;
            s3 = 1 + s3 * t * t;
            x3max = xabs;
        } else if (xabs != 0) {
            const double t = xabs / x3max;
            s3 += t * t;
        }
    }
    if (s1 != 0)
        return x1max * std::sqrt(s1 + (s2 / x1max) / x1max);
    if (s2 != 0) {
        const double t = s2 >= x3max ? s2 * (1 + (x3max / s2) * (x3max * s3)) : x3max * ((s2 / x3max) + (x3max * s3));
        return std::sqrt(t);
    }
    return x3max * std::sqrt(s3);
}

void mp_qrfac(int32_t m, int32_t n, double* a, int32_t lda, int32_t* ipvt, double* rdiag, double* acnorm, double* wa)
{
    for (int32_t j = 0; j < n; ++j) {
        acnorm[j] = mp_enorm(m, &at(a, lda, 0, j));
        rdiag[j] = acnorm[j];
        wa[j] = rdiag[j];
        ipvt[j] = j;
    }
    const int32_t minmn = std::min(m, n);
    for (int32_t j = 0; j < minmn; ++j) {
        // The remaining column of largest norm moves to position j.
        int32_t kmax = j;
        for (int32_t k = j; k < n; ++k)
            if (rdiag[k] > rdiag[kmax])
                kmax = k;
        if (kmax != j) {
            for (int32_t i = 0; i < m; ++i)
                std::swap(at(a, lda, i, j), at(a, lda, i, kmax));
            rdiag[kmax] = rdiag[j];
            wa[kmax] = wa[j];
            std::swap(ipvt[j], ipvt[kmax]);
        }
        double ajnorm = mp_enorm(m - j, &at(a, lda, j, j));
        if (ajnorm != 0) {
            if (at(a, lda, j, j) < 0)
                ajnorm = -ajnorm;
            for (int32_t i = j; i < m; ++i)
                at(a, lda, i, j) /= ajnorm;
            at(a, lda, j, j) += 1;
            for (int32_t k = j + 1; k < n; ++k) {
                double sum = 0;
                for (int32_t i = j; i < m; ++i)
                    sum += at(a, lda, i, j) * at(a, lda, i, k);
                const double t = sum / at(a, lda, j, j);
                for (int32_t i = j; i < m; ++i)
                    at(a, lda, i, k) -= t * at(a, lda, i, j);
                if (rdiag[k] != 0) {
                    double r = at(a, lda, j, k) / rdiag[k];
                    rdiag[k] *= std::sqrt(std::max(0.0, 1 - r * r));
                    r = rdiag[k] / wa[k];
                    if (0.05 * r * r <= kMpMachEp) {
                        rdiag[k] = mp_enorm(m - j - 1, &at(a, lda, j + 1, k));
                        wa[k] = rdiag[k];
                    }
                }
            }
        }
        rdiag[j] = -ajnorm;
    }
}

void mp_qrsolv(int32_t n, double* r, int32_t ldr, const int32_t* ipvt, const double* diag, const double* qtb,
               double* x, double* sdiag, double* wa)
{
    // R and Qᵀb are copied (R transposed into the strict lower triangle, its diagonal into x).
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = j; i < n; ++i)
            at(r, ldr, i, j) = at(r, ldr, j, i);
        x[j] = at(r, ldr, j, j);
        wa[j] = qtb[j];
    }
    // The permuted diagonal D is eliminated with Givens rotations.
    for (int32_t j = 0; j < n; ++j) {
        const int32_t l = ipvt[j];
        if (diag[l] != 0) {
            for (int32_t k = j; k < n; ++k)
                sdiag[k] = 0;
            sdiag[j] = diag[l];
            double qtbpj = 0;
            for (int32_t k = j; k < n; ++k) {
                if (sdiag[k] == 0)
                    continue;
                double sn, cs;
                if (std::fabs(at(r, ldr, k, k)) < std::fabs(sdiag[k])) {
                    const double cotan = at(r, ldr, k, k) / sdiag[k];
                    sn = 0.5 / std::sqrt(0.25 + 0.25 * cotan * cotan);
                    cs = sn * cotan;
                } else {
                    const double tn = sdiag[k] / at(r, ldr, k, k);
                    cs = 0.5 / std::sqrt(0.25 + 0.25 * tn * tn);
                    sn = cs * tn;
                }
                at(r, ldr, k, k) = cs * at(r, ldr, k, k) + sn * sdiag[k];
                const double t = cs * wa[k] + sn * qtbpj;
                qtbpj = -sn * wa[k] + cs * qtbpj;
                wa[k] = t;
                for (int32_t i = k + 1; i < n; ++i) {
                    const double u = cs * at(r, ldr, i, k) + sn * sdiag[i];
                    sdiag[i] = -sn * at(r, ldr, i, k) + cs * sdiag[i];
                    at(r, ldr, i, k) = u;
                }
            }
        }
        sdiag[j] = at(r, ldr, j, j);
        at(r, ldr, j, j) = x[j];
    }
    // Back substitution; components after the first zero diagonal element count as 0.
    int32_t nsing = n;
    for (int32_t j = 0; j < n; ++j) {
        if (sdiag[j] == 0 && nsing == n)
            nsing = j;
        if (nsing < n)
            wa[j] = 0;
    }
    for (int32_t k = 1; k <= nsing; ++k) {
        const int32_t j = nsing - k;
        double sum = 0;
        for (int32_t i = j + 1; i < nsing; ++i)
            sum += at(r, ldr, i, j) * wa[i];
        wa[j] = (wa[j] - sum) / sdiag[j];
    }
    for (int32_t j = 0; j < n; ++j)
        x[ipvt[j]] = wa[j];
}

void mp_lmpar(int32_t n, double* r, int32_t ldr, const int32_t* ipvt, const int32_t* ifree, const double* diag,
              const double* qtb, double delta, double* par, double* x, double* sdiag, double* wa1, double* wa2)
{
    // The Gauss-Newton direction; for a rank-deficient R a least-squares solution.
    int32_t nsing = n;
    for (int32_t j = 0; j < n; ++j) {
        wa1[j] = qtb[j];
        if (at(r, ldr, j, j) == 0 && nsing == n)
            nsing = j;
        if (nsing < n)
            wa1[j] = 0;
    }
    for (int32_t k = 1; k <= nsing; ++k) {
        const int32_t j = nsing - k;
        wa1[j] /= at(r, ldr, j, j);
        const double t = wa1[j];
        for (int32_t i = 0; i < j; ++i)
            wa1[i] -= at(r, ldr, i, j) * t;
    }
    for (int32_t j = 0; j < n; ++j)
        x[ipvt[j]] = wa1[j];

    int32_t iter = 0;
    for (int32_t j = 0; j < n; ++j)
        wa2[j] = diag[ifree[j]] * x[j];
    double dxnorm = mp_enorm(n, wa2);
    double fp = dxnorm - delta;
    if (fp <= 0.1 * delta) {
        *par = 0;
        return;
    }
    // Lower bound parl of the parameter (0 when R is rank-deficient).
    double parl = 0;
    if (nsing >= n) {
        for (int32_t j = 0; j < n; ++j) {
            const int32_t l = ipvt[j];
            wa1[j] = diag[ifree[l]] * (wa2[l] / dxnorm);
        }
        for (int32_t j = 0; j < n; ++j) {
            double sum = 0;
            for (int32_t i = 0; i < j; ++i)
                sum += at(r, ldr, i, j) * wa1[i];
            wa1[j] = (wa1[j] - sum) / at(r, ldr, j, j);
        }
        const double t = mp_enorm(n, wa1);
        parl = ((fp / delta) / t) / t;
    }
    // Upper bound paru.
    for (int32_t j = 0; j < n; ++j) {
        double sum = 0;
        for (int32_t i = 0; i <= j; ++i)
            sum += at(r, ldr, i, j) * qtb[i];
        wa1[j] = sum / diag[ifree[ipvt[j]]];
    }
    const double gnorm = mp_enorm(n, wa1);
    double paru = gnorm / delta;
    if (paru == 0)
        paru = kMpDwarf / std::min(delta, 0.1);
    *par = std::min(std::max(*par, parl), paru);
    if (*par == 0)
        *par = gnorm / dxnorm;

    for (;;) {
        ++iter;
        if (*par == 0)
            *par = std::max(kMpDwarf, 0.001 * paru);
        const double sp = std::sqrt(*par);
        for (int32_t j = 0; j < n; ++j)
            wa1[j] = sp * diag[ifree[j]];
        mp_qrsolv(n, r, ldr, ipvt, wa1, qtb, x, sdiag, wa2);
        for (int32_t j = 0; j < n; ++j)
            wa2[j] = diag[ifree[j]] * x[j];
        dxnorm = mp_enorm(n, wa2);
        const double prevFp = fp;
        fp = dxnorm - delta;
        if (std::fabs(fp) <= 0.1 * delta || (parl == 0 && fp <= prevFp && prevFp < 0) || iter == 10)
            return;
        // Newton correction.
        for (int32_t j = 0; j < n; ++j) {
            const int32_t l = ipvt[j];
            wa1[j] = diag[ifree[l]] * (wa2[l] / dxnorm);
        }
        for (int32_t j = 0; j < n; ++j) {
            wa1[j] /= sdiag[j];
            const double t = wa1[j];
            for (int32_t i = j + 1; i < n; ++i)
                wa1[i] -= at(r, ldr, i, j) * t;
        }
        const double t = mp_enorm(n, wa1);
        const double parc = ((fp / delta) / t) / t;
        if (fp > 0)
            parl = std::max(parl, *par);
        if (fp < 0)
            paru = std::min(paru, *par);
        *par = std::max(parl, *par + parc);
    }
}

void mp_covar(int32_t n, double* r, int32_t ldr, const int32_t* ipvt, double tol, double* wa)
{
    if (n <= 0)
        return;
    // The inverse of R in the full upper triangle, up to the first column that counts as
    // singular.
    const double tolr = tol * std::fabs(at(r, ldr, 0, 0));
    int32_t l = -1;
    for (int32_t k = 0; k < n; ++k) {
        if (std::fabs(at(r, ldr, k, k)) <= tolr)
            break;
        at(r, ldr, k, k) = 1 / at(r, ldr, k, k);
        for (int32_t j = 0; j < k; ++j) {
            const double t = at(r, ldr, k, k) * at(r, ldr, j, k);
            at(r, ldr, j, k) = 0;
            for (int32_t i = 0; i <= j; ++i)
                at(r, ldr, i, k) -= t * at(r, ldr, i, j);
        }
        l = k;
    }
    // The inverse of RᵀR in the full upper triangle.
    for (int32_t k = 0; k <= l; ++k) {
        for (int32_t j = 0; j < k; ++j) {
            const double t = at(r, ldr, j, k);
            for (int32_t i = 0; i <= j; ++i)
                at(r, ldr, i, j) += t * at(r, ldr, i, k);
        }
        const double t = at(r, ldr, k, k);
        for (int32_t i = 0; i <= k; ++i)
            at(r, ldr, i, k) *= t;
    }
    // Permuted back into the strict lower triangle and wa, singular columns zeroed.
    for (int32_t j = 0; j < n; ++j) {
        const int32_t jj = ipvt[j];
        const bool sing = j > l;
        for (int32_t i = 0; i <= j; ++i) {
            if (sing)
                at(r, ldr, i, j) = 0;
            const int32_t ii = ipvt[i];
            if (ii > jj)
                at(r, ldr, ii, jj) = at(r, ldr, i, j);
            if (ii < jj)
                at(r, ldr, jj, ii) = at(r, ldr, i, j);
        }
        wa[jj] = at(r, ldr, j, j);
    }
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < j; ++i)
            at(r, ldr, i, j) = at(r, ldr, j, i);
        at(r, ldr, j, j) = wa[j];
    }
}

int32_t mp_fdjac2(mp_func funct, int32_t m, int32_t nfree, const int32_t* ifree, int32_t npar, double* x,
                  const double* fvec, double* fjac, double epsfcn, double* wa, void* priv, int32_t* nfev,
                  const double* step, const double* relstep, const int32_t* side, const int32_t* upperLimited,
                  const double* upperLimit, const int32_t* derivDebug, const double* derivRelTol,
                  const double* derivAbsTol, double* wa2, double** dvec)
{
    const double eps = std::sqrt(std::max(epsfcn, kMpMachEp));
    for (int32_t p = 0; p < npar; ++p)
        dvec[p] = nullptr;
    for (int64_t i = 0; i < int64_t(m) * nfree; ++i)
        fjac[i] = 0;

    bool anyUser = false, anyNumerical = false, printout = false;
    for (int32_t j = 0; j < nfree; ++j) {
        const int32_t p = ifree[j];
        if (side[p] == 3 && derivDebug[p] == 0) {
            dvec[p] = fjac + int64_t(j) * m;
            anyUser = true;
        } else {
            anyNumerical = true;
            if (derivDebug[p] == 1) {
                dvec[p] = fjac + int64_t(j) * m;
                anyUser = true;
                printout = true;
            }
        }
    }
    if (anyUser) {
        const int32_t st = funct(m, npar, x, wa, dvec, priv);
        ++*nfev;
        if (st < 0)
            return st;
    }
    if (printout) {
        std::printf("FJAC DEBUG BEGIN\n");
        std::printf("#  %10s %10s %10s %10s %10s %10s\n", "IPNT", "FUNC", "DERIV_U", "DERIV_N", "DIFF_ABS", "DIFF_REL");
    }
    if (anyNumerical) {
        for (int32_t j = 0; j < nfree; ++j) {
            const int32_t p = ifree[j];
            const bool debug = derivDebug[p] != 0;
            if (debug)
                std::printf("FJAC PARM %d\n", p);
            if (side[p] == 3)
                continue;
            const double xp = x[p];
            double h = eps * std::fabs(xp);
            if (step[p] > 0)
                h = step[p];
            if (relstep[p] > 0)
                h = std::fabs(relstep[p] * xp);
            if (h == 0)
                h = eps;
            // Only the upper limit turns the probe around.
            if (side[p] == -1 || (side[p] == 0 && upperLimited[j] && xp > upperLimit[j] - h))
                h = -h;
            x[p] = xp + h;
            int32_t st = funct(m, npar, x, wa, nullptr, priv);
            ++*nfev;
            x[p] = xp;
            if (st < 0)
                return st;
            double* col = fjac + int64_t(j) * m;
            const bool central = side[p] >= 2;
            if (central) {
                for (int32_t i = 0; i < m; ++i)
                    wa2[i] = wa[i];
                x[p] = xp - h;
                st = funct(m, npar, x, wa, nullptr, priv);
                ++*nfev;
                x[p] = xp;
                if (st < 0)
                    return st;
            }
            const double a = debug ? derivAbsTol[p] : 0, rt = debug ? derivRelTol[p] : 0;
            for (int32_t i = 0; i < m; ++i) {
                const double dNew = central ? (wa2[i] - wa[i]) / (2 * h) : (wa[i] - fvec[i]) / h;
                if (debug) {
                    const double dOld = col[i];
                    const bool show = (a == 0 && rt == 0) ? (dOld != 0 || dNew != 0)
                                                          : std::fabs(dOld - dNew) > a + std::fabs(dOld) * rt;
                    if (show)
                        std::printf("   %10d %10.4g %10.4g %10.4g %10.4g %10.4g\n", i, fvec[i], dOld, dNew,
                                    dOld - dNew, dOld == 0 ? 0.0 : (dOld - dNew) / dOld);
                }
                col[i] = dNew;
            }
        }
    }
    if (printout)
        std::printf("FJAC DEBUG END\n");
    return 0;
}
