// The grouped sums of the step engine for the built-in models 1 to 5 in vector instructions
// (lmStepAvx2.cpp, lmStepAvx512.cpp), used by lmStep when the processor has them.
#pragma once

#include <cstdint>

// The widest of these the processor runs: 512 (AVX-512F), 256 (AVX2 and FMA) or 0.
int lmVectorBits();

// Sums over the leading points of model 1 to 5 with the first nFit parameters fitted: the lower
// triangle of α row by row into alpha (nFit·(nFit+1)/2 values), β into beta and χ² into chiSq.
// Returns the number of points summed (a multiple of the vector width, at most n); the caller
// adds the rest.
int64_t lmGroupSumsAvx2(int model, int nFit, const double* x, const double* y, int64_t n, const double* p,
                        double* alpha, double* beta, double* chiSq);
int64_t lmGroupSumsAvx2(int model, int nFit, const float* x, const float* y, int64_t n, const double* p,
                        double* alpha, double* beta, double* chiSq);
int64_t lmGroupSumsAvx512(int model, int nFit, const double* x, const double* y, int64_t n, const double* p,
                          double* alpha, double* beta, double* chiSq);
int64_t lmGroupSumsAvx512(int model, int nFit, const float* x, const float* y, int64_t n, const double* p,
                          double* alpha, double* beta, double* chiSq);

// The same sums from count residuals dy and derivatives already evaluated (row j of them at
// d + j·stride), for caller models. Returns the number of points summed; the caller adds the rest.
int64_t lmBlockSumsAvx2(int nFit, int64_t count, const double* dy, const double* d, int64_t stride, double* alpha,
                        double* beta, double* chiSq);
int64_t lmBlockSumsAvx512(int nFit, int64_t count, const double* dy, const double* d, int64_t stride, double* alpha,
                          double* beta, double* chiSq);
