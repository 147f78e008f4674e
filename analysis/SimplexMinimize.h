#pragma once
// A downhill simplex minimiser without derivatives: reflection, expansion and a repeated
// halving towards the best vertex (no shrink step), at most 19,999 passes.

#include "core/qvStatus.h"

#include <cstdint>

using SimplexObjective = double (*)(const double* point, void* data);

// x: the start point on entry, the best vertex on return; `minimum` its value; `passes` the
// pass count (1 after the initial simplex). `steps` and `tolerances` may be null (2.0 and 1e-14
// in every component). 0 when converged, 256 at the pass limit, -108 without memory.
statusT simplexMinimize(double* x, int32_t n, double* minimum, uint32_t* passes, SimplexObjective f, void* data,
                        const double* steps = nullptr, const double* tolerances = nullptr);
