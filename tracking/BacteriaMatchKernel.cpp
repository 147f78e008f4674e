#include "tracking/BacteriaMatchKernel.h"
#include "image/filters/kernelSupport.h"

#define QV_BMATCH_LANES_NS bacteriaLanesSse2
#include "tracking/BacteriaMatchLanes.h"
#undef QV_BMATCH_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QV_BMATCH_LANES_NS bacteriaLanesAvx2
#define QV_BMATCH_LANES_AVX2
#include "tracking/BacteriaMatchLanes.h"
#undef QV_BMATCH_LANES_AVX2
#undef QV_BMATCH_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
#endif
#define QV_BMATCH_LANES_NS bacteriaLanesAvx512
#define QV_BMATCH_LANES_AVX512
#include "tracking/BacteriaMatchLanes.h"
#undef QV_BMATCH_LANES_AVX512
#undef QV_BMATCH_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void bacteriaMatchRow(const BacteriaMatchJob& job, int64_t y0, int64_t cols, double* out)
{
    if (!job.frame || !job.templates || job.n < 1 || cols < 1)
        return;
    if (qvkernel::useAvx512())
        bacteriaLanesAvx512::matchRow(job, y0, cols, out);
    else if (qvkernel::useAvx2())
        bacteriaLanesAvx2::matchRow(job, y0, cols, out);
    else
        bacteriaLanesSse2::matchRow(job, y0, cols, out);
}
