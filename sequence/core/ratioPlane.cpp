#include "sequence/core/ratioPlane.h"

#include "image/filters/kernelSupport.h"

#include <cmath>
#include <cstdint>

#define QV_RATIO_LANES_NS ratioLanesSse2
#include "sequence/core/ratioLanes.h"
#undef QV_RATIO_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QV_RATIO_LANES_NS ratioLanesAvx2
#define QV_RATIO_LANES_AVX2
#include "sequence/core/ratioLanes.h"
#undef QV_RATIO_LANES_AVX2
#undef QV_RATIO_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// GCC 12's AVX-512 conversions pass an undefined register as the source of their unused mask
// lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f")
#endif
#define QV_RATIO_LANES_NS ratioLanesAvx512
#define QV_RATIO_LANES_AVX512
#include "sequence/core/ratioLanes.h"
#undef QV_RATIO_LANES_AVX512
#undef QV_RATIO_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#pragma GCC diagnostic pop

float planeValueAt(int type, const void* plane, int64_t i)
{
    switch (type) {
    case 1: return float(static_cast<const uint8_t*>(plane)[i]);
    case 7: return float(static_cast<const int8_t*>(plane)[i]);
    case 3: return float(static_cast<const int16_t*>(plane)[i]);
    case 6: return static_cast<const float*>(plane)[i];
    default: return float(static_cast<const uint16_t*>(plane)[i]);
    }
}

namespace {

const void* planeFrom(int type, const void* plane, int64_t first)
{
    if (!plane)
        return nullptr;
    const int64_t bytes = type == 1 || type == 7 ? 1 : type == 6 ? 4 : 2;
    return static_cast<const unsigned char*>(plane) + first * bytes;
}

} // namespace

RatioPlaneInputs ratioPlaneInputsFrom(const RatioPlaneInputs& in, int64_t first)
{
    RatioPlaneInputs out = in;
    out.numerator = planeFrom(in.numeratorType, in.numerator, first);
    out.denominator = planeFrom(in.denominatorType, in.denominator, first);
    out.numeratorBackground = planeFrom(in.backgroundType, in.numeratorBackground, first);
    out.denominatorBackground = planeFrom(in.backgroundType, in.denominatorBackground, first);
    return out;
}

float ratioPixelValue(const RatioPixelRule& rule, float F1, float F2, float numeratorBackground, bool& marked,
                      float* mark)
{
    float v;
    if (rule.cutoffDim && rule.c >= F1) {
        marked = true;
        if (mark)
            *mark = 0;
        return 0.0f;
    }
    v = F1 - numeratorBackground;
    if (rule.ratioMode == 0) {
    } else if (rule.ratioMode == 3) {
        v = v - F2;
    } else if (rule.autoMask && rule.t >= F2) {
        marked = true;
        if (mark)
            *mark = rule.m;
        v = rule.m;
    } else {
        v = (F2 != 0 ? v / F2 : 0.0f) - rule.o;
    }
    if (rule.calcium) {
        const float d = rule.b - v;
        v = d != 0 ? (v - rule.a) * rule.K / d : 0.0f;
    } else {
        if (rule.negate)
            v = -v;
        if (rule.percent)
            v = 100.0f * v;
    }
    if (rule.logv)
        v = v > 0 ? std::log10(v) : 0.0f;
    return v;
}

void ratioPlaneValues(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out, float* mark)
{
    // The logarithm has no lane form that gives the same bits: such planes go pixel by pixel.
    int64_t i = 0;
    if (!rule.logv)
        i = qvkernel::useAvx512() ? ratioLanesAvx512::ratioLanesOfTypes(rule, in, n, out, mark)
            : qvkernel::useAvx2()   ? ratioLanesAvx2::ratioLanesOfTypes(rule, in, n, out, mark)
                                    : ratioLanesSse2::ratioLanesOfTypes(rule, in, n, out, mark);
    bool marked = false;
    for (; i < n; ++i) {
        const float F1 = planeValueAt(in.numeratorType, in.numerator, i);
        const float bd = in.denominatorBackground ? planeValueAt(in.backgroundType, in.denominatorBackground, i)
                                                  : in.denominatorBackgroundValue;
        const float bn = in.numeratorBackground ? planeValueAt(in.backgroundType, in.numeratorBackground, i)
                                                : in.numeratorBackgroundValue;
        const float F2 = planeValueAt(in.denominatorType, in.denominator, i) - bd;
        out[i] = ratioPixelValue(rule, F1, F2, bn, marked, mark);
    }
}
