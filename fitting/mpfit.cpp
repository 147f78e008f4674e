#include "fitting/mpfit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct MpSettings {
    double ftol, xtol, gtol, epsfcn, stepfactor, covtol;
    int32_t maxiter, maxfev, finalcall, userscale, finitecheck;
};

MpSettings workingSettings(const mp_config_struct* c)
{
    const mp_config_struct none;
    if (!c)
        c = &none;
    MpSettings s;
    s.ftol = c->ftol > 0 ? c->ftol : 1e-10;
    s.xtol = c->xtol > 0 ? c->xtol : 1e-10;
    s.gtol = c->gtol > 0 ? c->gtol : 1e-10;
    s.epsfcn = c->epsfcn > 0 ? c->epsfcn : kMpMachEp;
    s.stepfactor = c->stepfactor > 0 ? c->stepfactor : 100.0;
    s.covtol = c->covtol > 0 ? c->covtol : 1e-14;
    s.maxiter = c->maxiter > 0 ? c->maxiter : (c->maxiter == -1 ? 0 : 200);
    s.maxfev = c->maxfev > 0 ? c->maxfev : 0;
    s.finalcall = c->finalcall >= 0 ? c->finalcall : 1;
    s.userscale = c->userscale;
    s.finitecheck = c->finitecheck > 0 ? c->finitecheck : 0;
    return s;
}

// Everything one fit works in; vectors so that a failed allocation frees what was had.
struct MpWork {
    std::vector<int32_t> fixed, side, debug, ifree, ipvt, qllim, qulim;
    std::vector<double> step, relstep, reltol, abstol, llim, ulim;
    std::vector<double> fvec, x, xnew, fjac, diag, qtf, wa1, wa2, wa3, wa4;
    std::vector<double*> dvec;
};

int32_t runFit(mp_func funct, int32_t m, int32_t npar, double* xall, const mp_par_struct* pars, const MpSettings& cfg,
               void* priv, mp_result_struct* result, MpWork& w)
{
    // Per-parameter copies and the free list.
    w.fixed.assign(size_t(npar), 0);
    w.side.assign(size_t(npar), 0);
    w.debug.assign(size_t(npar), 0);
    w.step.assign(size_t(npar), 0);
    w.relstep.assign(size_t(npar), 0);
    w.reltol.assign(size_t(npar), 0);
    w.abstol.assign(size_t(npar), 0);
    if (pars)
        for (int32_t i = 0; i < npar; ++i) {
            w.fixed[size_t(i)] = pars[i].fixed ? 1 : 0;
            w.side[size_t(i)] = pars[i].side;
            w.debug[size_t(i)] = pars[i].deriv_debug;
            w.step[size_t(i)] = pars[i].step;
            w.relstep[size_t(i)] = pars[i].relstep;
            w.reltol[size_t(i)] = pars[i].deriv_reltol;
            w.abstol[size_t(i)] = pars[i].deriv_abstol;
        }
    for (int32_t i = 0; i < npar; ++i)
        if (!w.fixed[size_t(i)])
            w.ifree.push_back(i);
    const int32_t nfree = int32_t(w.ifree.size());
    if (nfree == 0)
        return kMpErrNfree;
    w.qllim.assign(size_t(nfree), 0);
    w.qulim.assign(size_t(nfree), 0);
    w.llim.assign(size_t(nfree), 0);
    w.ulim.assign(size_t(nfree), 0);
    bool anyLimit = false;
    if (pars) {
        for (int32_t i = 0; i < npar; ++i) {
            const mp_par_struct& p = pars[i];
            if ((p.limited[0] && xall[i] < p.limits[0]) || (p.limited[1] && xall[i] > p.limits[1]))
                return kMpErrInitBounds;
            if (!p.fixed && p.limited[0] && p.limited[1] && p.limits[0] >= p.limits[1])
                return kMpErrBounds;
        }
        for (int32_t j = 0; j < nfree; ++j) {
            const mp_par_struct& p = pars[w.ifree[size_t(j)]];
            w.qllim[size_t(j)] = p.limited[0] ? 1 : 0;
            w.qulim[size_t(j)] = p.limited[1] ? 1 : 0;
            w.llim[size_t(j)] = p.limits[0];
            w.ulim[size_t(j)] = p.limits[1];
            anyLimit = anyLimit || w.qllim[size_t(j)] || w.qulim[size_t(j)];
        }
    }
    if (m < nfree)
        return kMpErrDof;

    const size_t mm = size_t(m), nf = size_t(nfree), np = size_t(npar);
    w.fvec.assign(mm, 0);
    w.x.assign(nf, 0);
    w.xnew.assign(xall, xall + npar);
    w.fjac.assign(mm * nf, 0);
    w.diag.assign(np, 0);
    w.qtf.assign(nf, 0);
    w.wa1.assign(np, 0);
    w.wa2.assign(mm, 0);
    w.wa3.assign(np, 0);
    w.wa4.assign(mm, 0);
    w.ipvt.assign(np, 0);
    w.dvec.assign(np, nullptr);
    // Scale factors the caller asked not to compute: unit scaling, which leaves the trust region
    // in the parameters' own units.
    if (cfg.userscale)
        std::fill(w.diag.begin(), w.diag.end(), 1.0);

    int32_t nfev = 1;
    if (funct(m, npar, xall, w.fvec.data(), nullptr, priv) < 0)
        return kMpErrFunctionStart;
    double fnorm = mp_enorm(m, w.fvec.data());
    const double orignorm = fnorm * fnorm;
    for (int32_t j = 0; j < nfree; ++j)
        w.x[size_t(j)] = xall[w.ifree[size_t(j)]];
    double par = 0, delta = 0, xnorm = 0, fnorm1 = -1;
    int32_t iter = 1, info = 0;
    double* fjac = w.fjac.data();
    const int32_t* ifree = w.ifree.data();
    const int32_t ld = m;
    auto J = [&](int32_t i, int32_t j) -> double& { return fjac[i + int64_t(j) * ld]; };

    for (;;) {
        // Outer loop: a new Jacobian.
        for (int32_t j = 0; j < nfree; ++j)
            w.xnew[size_t(ifree[j])] = w.x[size_t(j)];
        if (mp_fdjac2(funct, m, nfree, ifree, npar, w.xnew.data(), w.fvec.data(), fjac, cfg.epsfcn, w.wa4.data(), priv,
                      &nfev, w.step.data(), w.relstep.data(), w.side.data(), w.qulim.data(), w.ulim.data(),
                      w.debug.data(), w.reltol.data(), w.abstol.data(), w.wa2.data(), w.dvec.data()) < 0)
            return kMpErrFunctionStart;
        // A parameter on a limit whose gradient points out of the box is held there.
        if (anyLimit)
            for (int32_t j = 0; j < nfree; ++j) {
                const bool low = w.qllim[size_t(j)] && w.x[size_t(j)] == w.llim[size_t(j)];
                const bool high = w.qulim[size_t(j)] && w.x[size_t(j)] == w.ulim[size_t(j)];
                if (!low && !high)
                    continue;
                double s = 0;
                for (int32_t i = 0; i < m; ++i)
                    s += w.fvec[size_t(i)] * J(i, j);
                if ((low && s > 0) || (high && s < 0))
                    for (int32_t i = 0; i < m; ++i)
                        J(i, j) = 0;
            }
        mp_qrfac(m, nfree, fjac, ld, w.ipvt.data(), w.wa1.data(), w.wa2.data(), w.wa3.data());
        // wa1: the diagonal of R; wa2: the column norms.
        if (iter == 1) {
            if (!cfg.userscale)
                for (int32_t j = 0; j < nfree; ++j)
                    w.diag[size_t(ifree[j])] = w.wa2[size_t(j)] == 0 ? 1 : w.wa2[size_t(j)];
            for (int32_t j = 0; j < nfree; ++j)
                w.wa3[size_t(j)] = w.diag[size_t(ifree[j])] * w.x[size_t(j)];
            xnorm = mp_enorm(nfree, w.wa3.data());
            delta = cfg.stepfactor * xnorm;
            if (delta == 0)
                delta = cfg.stepfactor;
        }
        // Qᵀ·residuals, and R's diagonal back in place.
        for (int32_t i = 0; i < m; ++i)
            w.wa4[size_t(i)] = w.fvec[size_t(i)];
        for (int32_t j = 0; j < nfree; ++j) {
            if (J(j, j) != 0) {
                double sum = 0;
                for (int32_t i = j; i < m; ++i)
                    sum += J(i, j) * w.wa4[size_t(i)];
                const double t = -sum / J(j, j);
                for (int32_t i = j; i < m; ++i)
                    w.wa4[size_t(i)] += J(i, j) * t;
            }
            J(j, j) = w.wa1[size_t(j)];
            w.qtf[size_t(j)] = w.wa4[size_t(j)];
        }
        if (cfg.finitecheck)
            for (int32_t j = 0; j < nfree; ++j)
                for (int32_t i = 0; i < nfree; ++i)
                    if (!std::isfinite(J(i, j)))
                        return kMpErrNan;
        // The largest cosine between the residuals and a Jacobian column. A cosine that is no
        // number is kept: residuals or a Jacobian that are no number must not pass the gradient
        // test as a converged fit.
        double gnorm = 0;
        if (fnorm != 0)
            for (int32_t j = 0; j < nfree; ++j) {
                const int32_t l = w.ipvt[size_t(j)];
                if (w.wa2[size_t(l)] == 0)
                    continue;
                double sum = 0;
                for (int32_t i = 0; i <= j; ++i)
                    sum += J(i, j) * (w.qtf[size_t(i)] / fnorm);
                const double cosine = std::fabs(sum / w.wa2[size_t(l)]);
                if (std::isnan(cosine) || cosine > gnorm)
                    gnorm = cosine;
            }
        if (gnorm <= cfg.gtol)
            info = kMpOkDir;
        else if (cfg.maxiter == 0)
            info = kMpMaxIter;
        if (info != 0)
            break;
        if (!cfg.userscale)
            for (int32_t j = 0; j < nfree; ++j) {
                double& d = w.diag[size_t(ifree[j])];
                d = std::max(d, w.wa2[size_t(j)]);
            }

        double ratio = 0;
        do {
            // Inner loop: trial steps with this Jacobian.
            mp_lmpar(nfree, fjac, ld, w.ipvt.data(), ifree, w.diag.data(), w.qtf.data(), delta, &par, w.wa1.data(),
                     w.wa2.data(), w.wa3.data(), w.wa4.data());
            for (int32_t j = 0; j < nfree; ++j)
                w.wa1[size_t(j)] = -w.wa1[size_t(j)];
            double alpha = 1;
            if (!anyLimit) {
                for (int32_t j = 0; j < nfree; ++j)
                    w.wa2[size_t(j)] = w.x[size_t(j)] + w.wa1[size_t(j)];
            } else {
                // The step is shortened so that no parameter leaves its limits, and a trial value
                // that reaches a limit is put exactly on it.
                for (int32_t j = 0; j < nfree; ++j) {
                    const size_t u = size_t(j);
                    const bool low = w.qllim[u] && w.x[u] <= w.llim[u];
                    const bool high = w.qulim[u] && w.x[u] >= w.ulim[u];
                    const bool moves = std::fabs(w.wa1[u]) > kMpMachEp;
                    if (low && w.wa1[u] < 0)
                        w.wa1[u] = 0;
                    if (high && w.wa1[u] > 0)
                        w.wa1[u] = 0;
                    if (moves && w.qllim[u] && w.x[u] + w.wa1[u] < w.llim[u])
                        alpha = std::min(alpha, (w.llim[u] - w.x[u]) / w.wa1[u]);
                    if (moves && w.qulim[u] && w.x[u] + w.wa1[u] > w.ulim[u])
                        alpha = std::min(alpha, (w.ulim[u] - w.x[u]) / w.wa1[u]);
                }
                for (int32_t j = 0; j < nfree; ++j) {
                    const size_t u = size_t(j);
                    w.wa1[u] *= alpha;
                    w.wa2[u] = w.x[u] + w.wa1[u];
                    const double sgnu = w.ulim[u] >= 0 ? 1 : -1, sgnl = w.llim[u] >= 0 ? 1 : -1;
                    const double ulim1 = w.ulim[u] * (1 - sgnu * kMpMachEp) - (w.ulim[u] == 0 ? kMpMachEp : 0);
                    const double llim1 = w.llim[u] * (1 + sgnl * kMpMachEp) + (w.llim[u] == 0 ? kMpMachEp : 0);
                    if (w.qulim[u] && w.wa2[u] >= ulim1)
                        w.wa2[u] = w.ulim[u];
                    if (w.qllim[u] && w.wa2[u] <= llim1)
                        w.wa2[u] = w.llim[u];
                }
            }
            for (int32_t j = 0; j < nfree; ++j)
                w.wa3[size_t(j)] = w.diag[size_t(ifree[j])] * w.wa1[size_t(j)];
            const double pnorm = mp_enorm(nfree, w.wa3.data());
            if (iter == 1)
                delta = std::min(delta, pnorm);
            for (int32_t j = 0; j < nfree; ++j)
                w.xnew[size_t(ifree[j])] = w.wa2[size_t(j)];
            const int32_t st = funct(m, npar, w.xnew.data(), w.wa4.data(), nullptr, priv);
            ++nfev;
            if (st < 0) {
                info = st;
                break;
            }
            fnorm1 = mp_enorm(m, w.wa4.data());
            double actred = -1;
            if (0.1 * fnorm1 < fnorm) {
                const double t = fnorm1 / fnorm;
                actred = 1 - t * t;
            }
            // Predicted reduction and directional derivative (alpha: the fraction of the full
            // step taken).
            for (int32_t j = 0; j < nfree; ++j) {
                w.wa3[size_t(j)] = 0;
                const double t = w.wa1[size_t(w.ipvt[size_t(j)])];
                for (int32_t i = 0; i <= j; ++i)
                    w.wa3[size_t(i)] += J(i, j) * t;
            }
            const double temp1 = mp_enorm(nfree, w.wa3.data()) * alpha / fnorm;
            const double temp2 = std::sqrt(alpha * par) * pnorm / fnorm;
            const double prered = temp1 * temp1 + temp2 * temp2 / 0.5;
            const double dirder = -(temp1 * temp1 + temp2 * temp2);
            ratio = prered != 0 ? actred / prered : 0;
            // A predicted reduction that is no number comes from a factored Jacobian or a step
            // that are no numbers: the trial is neither taken nor refused, and the same pass would
            // repeat for ever at the same parameters.
            if (std::isnan(ratio))
                return kMpErrNan;
            if (ratio <= 0.25) {
                double t = actred >= 0 ? 0.5 : 0.5 * dirder / (dirder + 0.5 * actred);
                if (0.1 * fnorm1 >= fnorm || t < 0.1)
                    t = 0.1;
                delta = t * std::min(delta, pnorm / 0.1);
                par /= t;
            } else if (par == 0 || ratio >= 0.75) {
                delta = pnorm / 0.5;
                par = 0.5 * par;
            }
            if (ratio >= 1e-4) {
                for (int32_t j = 0; j < nfree; ++j) {
                    w.x[size_t(j)] = w.wa2[size_t(j)];
                    w.wa2[size_t(j)] = w.diag[size_t(ifree[j])] * w.x[size_t(j)];
                }
                for (int32_t i = 0; i < m; ++i)
                    w.fvec[size_t(i)] = w.wa4[size_t(i)];
                xnorm = mp_enorm(nfree, w.wa2.data());
                fnorm = fnorm1;
                ++iter;
            }
            const bool chiTest = std::fabs(actred) <= cfg.ftol && prered <= cfg.ftol && 0.5 * ratio <= 1;
            if (chiTest)
                info = kMpOkChi;
            if (delta <= cfg.xtol * xnorm)
                info = kMpOkPar;
            if (chiTest && info == kMpOkPar)
                info = kMpOkBoth;
            if (info != 0)
                break;
            if (cfg.maxfev > 0 && nfev >= cfg.maxfev)
                info = kMpMaxIter;
            if (iter >= cfg.maxiter)
                info = kMpMaxIter;
            if (std::fabs(actred) <= kMpMachEp && prered <= kMpMachEp && 0.5 * ratio <= 1)
                info = kMpFtolTooSmall;
            if (delta <= kMpMachEp * xnorm)
                info = kMpXtolTooSmall;
            if (gnorm <= kMpMachEp)
                info = kMpGtolTooSmall;
            if (info != 0)
                break;
        } while (ratio < 1e-4);
        if (info != 0)
            break;
    }

    // Termination: the last accepted values go back to the caller.
    for (int32_t j = 0; j < nfree; ++j)
        xall[ifree[j]] = w.x[size_t(j)];
    if (cfg.finalcall > 0 && info > 0) {
        funct(m, npar, xall, w.fvec.data(), nullptr, priv);
        ++nfev;
    }
    if (result) {
        int32_t npegged = 0;
        if (pars)
            for (int32_t i = 0; i < npar; ++i)
                if ((pars[i].limited[0] && pars[i].limits[0] == xall[i]) ||
                    (pars[i].limited[1] && pars[i].limits[1] == xall[i]))
                    ++npegged;
        if (result->covar || result->xerror) {
            mp_covar(nfree, fjac, ld, w.ipvt.data(), cfg.covtol, w.wa2.data());
            if (result->covar) {
                std::fill(result->covar, result->covar + int64_t(npar) * npar, 0.0);
                for (int32_t j = 0; j < nfree; ++j)
                    for (int32_t i = 0; i < nfree; ++i)
                        result->covar[int64_t(ifree[j]) * npar + ifree[i]] = J(i, j);
            }
            if (result->xerror) {
                std::fill(result->xerror, result->xerror + npar, 0.0);
                for (int32_t j = 0; j < nfree; ++j) {
                    const double c = J(j, j);
                    if (c > 0)
                        result->xerror[ifree[j]] = std::sqrt(c);
                }
            }
        }
        std::strcpy(result->version, "1.3");
        // The sum of squares at the parameters returned, never that of a rejected trial (a
        // caller that picks the best of several fits by it must see what it gets).
        result->bestnorm = fnorm * fnorm;
        result->orignorm = orignorm;
        result->status = info;
        result->niter = iter;
        result->nfev = nfev;
        result->npar = npar;
        result->nfree = nfree;
        result->npegged = npegged;
        result->nfunc = m;
        if (result->resid)
            std::copy(w.fvec.begin(), w.fvec.end(), result->resid);
    }
    return info;
}

} // namespace

int32_t mp_fit(mp_func funct, int32_t m, int32_t npar, double* parameters, const mp_par_struct* pars,
               const mp_config_struct* config, void* priv, mp_result_struct* result)
{
    const MpSettings cfg = workingSettings(config);
    if (!funct)
        return kMpErrFunc;
    if (m < 1 || !parameters)
        return kMpErrNpoint;
    if (npar < 1)
        return kMpErrNfree;
    try {
        MpWork work;
        return runFit(funct, m, npar, parameters, pars, cfg, priv, result, work);
    } catch (const std::bad_alloc&) {
        return kMpErrMemory;
    }
}
