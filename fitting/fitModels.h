// The seven built-in curve models of curveFit and the model-function convention shared with
// caller-supplied models.
//
// Models (parameters p0.. in the caller's array, k of them):
//   1 p0·e^(p1·x)                                   k = 2
//   2 p0 + p1·e^(p2·x)                              k = 3
//   3 p0 + p1·e^(p2·x) + p3·e^(p4·x)                k = 5
//   4 p0·e^(p1·x) + p2·e^(p3·x)                     k = 4
//   5 p0 + p1·x + p2·x²                             k = 3
//   6 gaussian p0·exp(−½((x − p2)/p1)²)             k = 3
//   7 two gaussians, (p0, p1, p2) and (p3, p4, p5)  k = 6
// A gaussian term whose width has magnitude below 1e-16 contributes 0 to the value and to its
// three derivatives.
//
// The double functions take their exponentials from the table exponential fastExpd (0 at or
// below -708.3964185322641, +infinity at or above 709.782712893384); the float functions round
// the argument p·x to single precision and use fastExp (clamped to [-88, 88]). The gaussians use
// the standard exponential in both.
#pragma once

// A model: f(x) for the parameters p (read only, counted from 0). When `derivs` is not null the
// function writes ∂f/∂p for each of its parameters there, from index 0. `userData` is handed
// through untouched (the built-in models ignore it). No state is kept between calls.
using FitModelFunc = double (*)(const double* p, double* derivs, void* userData, double x);
// The same with x as a float, widened to double before use.
using FitModelFuncFloat = double (*)(const double* p, double* derivs, void* userData, float x);

double fitExpModel(const double* p, double* derivs, void* userData, double x);
double fitExpOffsetModel(const double* p, double* derivs, void* userData, double x);
double fitDoubleExpOffsetModel(const double* p, double* derivs, void* userData, double x);
double fitDoubleExpModel(const double* p, double* derivs, void* userData, double x);
double fitQuadraticModel(const double* p, double* derivs, void* userData, double x);
double fitGaussModel(const double* p, double* derivs, void* userData, double x);
double fitDoubleGaussModel(const double* p, double* derivs, void* userData, double x);

double fitExpModelFloat(const double* p, double* derivs, void* userData, float x);
double fitExpOffsetModelFloat(const double* p, double* derivs, void* userData, float x);
double fitDoubleExpOffsetModelFloat(const double* p, double* derivs, void* userData, float x);
double fitDoubleExpModelFloat(const double* p, double* derivs, void* userData, float x);
double fitQuadraticModelFloat(const double* p, double* derivs, void* userData, float x);
double fitGaussModelFloat(const double* p, double* derivs, void* userData, float x);
double fitDoubleGaussModelFloat(const double* p, double* derivs, void* userData, float x);

// Number of parameters k of a model, 0 for a model outside 1 to 7.
int curveFitParamCount(int model);

// The model's function, or null for a model outside 1 to 7.
FitModelFunc fitModelFunction(int model);
FitModelFuncFloat fitModelFunctionFloat(int model);

// Value of a model at x with parameters p; NaN for a model outside 1 to 7.
double curveFitModelValue(int model, const double* p, double x);
