// The bounded least-squares fitter: minimises the sum of squares of m residuals that a caller's
// function computes from npar parameters, by the Levenberg-Marquardt method of MINPACK-1's lmdif
// (trust region with scaling, QR factorisation with column pivoting, the Levenberg-Marquardt
// parameter search, finite-difference Jacobian), with fixed parameters, lower and upper limits
// that the iterates never leave, per-parameter finite-difference settings, optional analytic
// derivatives and a result record with χ², counts, parameter errors and covariance.
//
// No state is kept between calls and nothing is shared: fits may run on several threads at once
// (the derivative comparison printout goes to standard output unsynchronised).
#pragma once

#include <cstdint>

// The caller's residuals: fills fvec[0..m-1] at the npar parameters x. `dvec` is null or an
// array of npar pointers; where an entry is not null the function stores there the m partial
// derivatives of the residuals with respect to that parameter. A negative return is a failure
// that ends the fit; 0 or positive is success. `priv` is the caller's pointer, handed through.
using mp_func = int32_t (*)(int32_t m, int32_t npar, double* x, double* fvec, double** dvec, void* priv);

// Settings; zero fields take their working defaults (see mp_fit).
struct mp_config_struct {
    double ftol = 0;       // relative tolerance on the sum of squares (default 1e-10)
    double xtol = 0;       // relative tolerance on the parameters (default 1e-10)
    double gtol = 0;       // tolerance on the gradient cosine (default 1e-10)
    double epsfcn = 0;     // basis of the finite-difference step (default 2.220446e-16)
    double stepfactor = 0; // factor of the initial step bound (default 100)
    double covtol = 0;     // rank tolerance of the covariance (default 1e-14)
    int32_t maxiter = 0;   // iteration limit: > 0 as given, -1 none (start values only), else 200
    int32_t maxfev = 0;    // evaluation limit when > 0
    int32_t finalcall = 0; // > 0: one more call at the final parameters; negative means 1
    int32_t userscale = 0; // nonzero: no automatic column scaling (unit scale factors instead)
    int32_t finitecheck = 0; // > 0: a non-finite value in the reduced Jacobian ends the fit (-16);
                             // without it a fit whose step is no number ends so too
};

// One parameter's settings; a missing array means all free, no limits, automatic steps.
struct mp_par_struct {
    int32_t fixed = 0;           // nonzero: the parameter keeps its start value
    int32_t limited[2] = {0, 0}; // lower and upper limit in force
    double limits[2] = {0, 0};   // lower and upper limit
    const char* parname = nullptr; // not used by the fitter
    double step = 0;             // absolute finite-difference step when > 0
    double relstep = 0;          // relative step (of the value) when > 0; wins over `step`
    int32_t side = 0;            // 0 one-sided (automatic), 1 forward, -1 backward, 2 central, 3 analytic
    int32_t deriv_debug = 0;     // 1: print user-supplied against numerical derivatives
    double deriv_reltol = 0;     // relative tolerance of that printout
    double deriv_abstol = 0;     // absolute tolerance of that printout
};

// What a fit reports; the caller owns the record and the three optional arrays.
struct mp_result_struct {
    double bestnorm = 0; // sum of squares at the returned parameters
    double orignorm = 0; // sum of squares at the start values
    int32_t niter = 0;   // iterations (starts at 1, one more per accepted step)
    int32_t nfev = 0;    // calls of the function
    int32_t status = 0;  // what mp_fit returned
    int32_t npar = 0;
    int32_t nfree = 0;
    int32_t npegged = 0; // parameters whose final value equals a limit in force
    int32_t nfunc = 0;   // m
    double* resid = nullptr;  // m final residuals, when wanted
    double* xerror = nullptr; // npar one-sigma errors, when wanted (0 for fixed parameters)
    double* covar = nullptr;  // npar × npar covariance, when wanted (element (p, q) at p·npar + q)
    char version[20] = {};    // "1.3"
};

// Statuses of mp_fit. 1 to 8 are successes.
enum : int32_t {
    kMpOkChi = 1,       // relative reduction of the sum of squares at most ftol
    kMpOkPar = 2,       // step bound at most xtol times the scaled parameter norm
    kMpOkBoth = 3,      // 1 and 2
    kMpOkDir = 4,       // gradient cosine at most gtol
    kMpMaxIter = 5,     // iteration or evaluation limit reached
    kMpFtolTooSmall = 6,
    kMpXtolTooSmall = 7,
    kMpGtolTooSmall = 8,
    kMpErrFunctionStart = 0, // the function failed at the start values or in the Jacobian
    kMpErrNan = -16,         // non-finite value in the reduced Jacobian (finitecheck), or a step that is no number
    kMpErrFunc = -17,        // no function
    kMpErrNpoint = -18,      // m < 1 or no parameter array
    kMpErrNfree = -19,       // npar < 1 or every parameter fixed
    kMpErrMemory = -20,
    kMpErrInitBounds = -21,  // a start value outside a limit in force
    kMpErrBounds = -22,      // a free parameter with both limits and lower >= upper
    kMpErrDof = -24,         // fewer residuals than free parameters
};

// Fits `parameters` (npar start values in, final values out). `pars`, `config` and `result`
// may be null. The parameters are written only when the status is 1 to 8, or a negative code of
// the function at a trial point (the last accepted values); the result record is filled in
// those cases. Returns the status.
int32_t mp_fit(mp_func funct, int32_t m, int32_t npar, double* parameters, const mp_par_struct* pars,
               const mp_config_struct* config, void* priv, mp_result_struct* result);

// ---- the kernels -----------------------------------------------------------------------------
// Matrices are stored column by column with a leading dimension: (i, j) at i + j·ld.

// The fitter's machine precision: also the default of epsfcn.
constexpr double kMpMachEp = 2.220446e-16;

// Euclidean norm without overflow or underflow; 0 for n <= 0.
double mp_enorm(int32_t n, const double* x);

// Householder QR factorisation of the m × n matrix a with column pivoting: R in the upper
// triangle, the Householder vectors below it, R's diagonal in rdiag, the initial column norms in
// acnorm and the pivot list in ipvt. wa: n doubles.
void mp_qrfac(int32_t m, int32_t n, double* a, int32_t lda, int32_t* ipvt, double* rdiag, double* acnorm,
              double* wa);

// The Levenberg-Marquardt parameter for the step bound delta, and the step x. The scale factors
// `diag` are indexed by parameter number: column j uses diag[ifree[j]]. wa1, wa2: n doubles.
void mp_lmpar(int32_t n, double* r, int32_t ldr, const int32_t* ipvt, const int32_t* ifree, const double* diag,
              const double* qtb, double delta, double* par, double* x, double* sdiag, double* wa1, double* wa2);

// Solves the least-squares system of R with the diagonal D added (qrsolv of MINPACK-1).
void mp_qrsolv(int32_t n, double* r, int32_t ldr, const int32_t* ipvt, const double* diag, const double* qtb,
               double* x, double* sdiag, double* wa);

// Turns the QR factor into the covariance (RᵀR)⁻¹ in the first n rows and columns of r; columns
// from the first with |r_kk| <= tol·|r_11| on count as singular (zero rows and columns).
void mp_covar(int32_t n, double* r, int32_t ldr, const int32_t* ipvt, double tol, double* wa);

// The Jacobian (nfree columns of m) at the full parameter vector x (restored on return), with the
// residuals fvec there. Per-parameter settings are indexed by parameter number, the upper limits
// by free position. wa, wa2: m doubles; dvec: npar pointers. Returns 0, or the function's
// negative code.
int32_t mp_fdjac2(mp_func funct, int32_t m, int32_t nfree, const int32_t* ifree, int32_t npar, double* x,
                  const double* fvec, double* fjac, double epsfcn, double* wa, void* priv, int32_t* nfev,
                  const double* step, const double* relstep, const int32_t* side, const int32_t* upperLimited,
                  const double* upperLimit, const int32_t* derivDebug, const double* derivRelTol,
                  const double* derivAbsTol, double* wa2, double** dvec);
