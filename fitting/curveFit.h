// The program's least-squares fitter of seven fixed models.
//
// Models (parameters p1.. are p[0]..):
//   1 p1·exp(p2·x)                              2 parameters
//   2 p1 + p2·exp(p3·x)                         3
//   3 p1 + p2·exp(p3·x) + p4·exp(p5·x)           5
//   4 p1·exp(p2·x) + p3·exp(p4·x)                4
//   5 p1 + p2·x + p3·x²                         3
//   6 gaussian p1·exp(−((x − p3)/p2)²/2)         3   (0 when |p2| < 1e-16)
//   7 two gaussians, p1..p3 and p4..p6           6
#pragma once

#include <cstdint>

// Number of parameters of a model, 0 for a model outside 1 to 7.
int curveFitParamCount(int model);

// The gaussian a·exp(−0.5·((x − c)/w)²); 0 when |w| < 1e-16.
double curveFitGaussian(double a, double w, double c, double x);

// Value of a model at x with parameters p; NaN for an unknown model.
double curveFitModelValue(int model, const double* p, double x);

// Fits the n points (x, y) to `model`. `params` holds the start values on entry
// and the result on return (also when the fit fails). With `guess` the start
// values are computed first (curveFitInitialGuess). When any of lower, upper,
// scales or weights is given (each with one entry per parameter, weights one
// per point) the bounded fitter runs instead of the plain Levenberg-Marquardt
// loop; a missing bound is unbounded.
// Returns 0 on success (the root-mean-square residual is then stored in *rms),
// 270 for a model outside 1 to 7, 256 when the fit fails (too few points,
// values that are not finite, no convergence, a failure inside the solver).
int curveFit(const double* x, const double* y, int64_t n, double* params, int model, bool guess, double* rms,
             const double* lower = nullptr, const double* upper = nullptr, const double* scales = nullptr,
             const double* weights = nullptr);
