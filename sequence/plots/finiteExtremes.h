#pragma once
// The lowest and highest finite value of a run of floats, on vector lanes: what a pixel column
// of a drawn curve needs. Values that are not finite (NaN, +-infinity) are left out; a run
// without a finite value gives lo = +infinity, hi = -infinity. Among equal values of different
// sign (-0 and +0) either may be answered, which no pixel tells apart.

#include <cstdint>

// Takes the AVX2 lanes where the processor has them, else the SSE2 ones.
void finiteExtremes(const float* v, int64_t n, float* lo, float* hi);
// The SSE2 lanes alone (for tests comparing both paths).
void finiteExtremesBaseline(const float* v, int64_t n, float* lo, float* hi);

// The same for consecutive runs: run r is v[starts[r] - starts[0] .. starts[r + 1] - starts[0]),
// its extremes into lo[r] and hi[r] (one call for the columns of a whole piece of a curve).
void finiteExtremesOfRuns(const float* v, const int64_t* starts, int64_t runs, float* lo, float* hi);
void finiteExtremesOfRunsBaseline(const float* v, const int64_t* starts, int64_t runs, float* lo, float* hi);
