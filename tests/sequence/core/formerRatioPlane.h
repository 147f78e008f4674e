#pragma once
// The ratio plane as the display computed it before its lane form: the per-pixel rule, kept
// word for word (the settings read from the rule and input records), so that the new kernel can
// be compared with it bit for bit.

#include "sequence/core/ratioPlane.h"

#include <cmath>
#include <cstdint>

namespace formerratio {

inline float valueAt(int type, const void* plane, int64_t i)
{
    switch (type) {
    case 1: return float(static_cast<const uint8_t*>(plane)[i]);
    case 7: return float(static_cast<const int8_t*>(plane)[i]);
    case 3: return float(static_cast<const int16_t*>(plane)[i]);
    case 6: return static_cast<const float*>(plane)[i];
    default: return float(static_cast<const uint16_t*>(plane)[i]);
    }
}

struct Block {
    const void* background;
    float backgroundValue;
};

inline void ratioPlane(const RatioPixelRule& r, const RatioPlaneInputs& in, int64_t N, float* o2, float* valueOut)
{
    struct {
        bool cutoffDimmPixel, autoMask;
        int ratioMode;
    } ratio{r.cutoffDim, r.autoMask, r.ratioMode};
    const void* U = in.numerator;
    const void* D = in.denominator;
    const int uType = in.numeratorType, dType = in.denominatorType, pixelType = in.backgroundType;
    const Block bgNum{in.numeratorBackground, in.numeratorBackgroundValue};
    const Block bgDen{in.denominatorBackground, in.denominatorBackgroundValue};
    const bool calcium = r.calcium, negate = r.negate, percent = r.percent, logv = r.logv;
    const float a = r.a, K = r.K, b = r.b, o = r.o, m = r.m, c = r.c, t = r.t;
    auto backgroundAt = [&](const Block& bb, int64_t i) {
        return bb.background ? valueAt(pixelType, bb.background, i) : float(bb.backgroundValue);
    };

    bool marked = false;
    auto pixel = [&](int64_t i) -> float {
        const float F1 = valueAt(uType, U, i);
        const float F2 = valueAt(dType, D, i) - backgroundAt(bgDen, i);
        float v;
        if (ratio.cutoffDimmPixel && c >= F1) {
            marked = true;
            if (valueOut)
                *valueOut = 0;
            return 0.0f;
        }
        v = F1 - backgroundAt(bgNum, i);
        if (ratio.ratioMode == 0) {
        } else if (ratio.ratioMode == 3) {
            v = v - F2;
        } else if (ratio.autoMask && t >= F2) {
            marked = true;
            if (valueOut)
                *valueOut = m;
            v = m;
        } else {
            v = (F2 != 0 ? v / F2 : 0.0f) - o;
        }
        if (calcium) {
            const float d = b - v;
            v = d != 0 ? (v - a) * K / d : 0.0f;
        } else {
            if (negate)
                v = -v;
            if (percent)
                v = 100.0f * v;
        }
        if (logv)
            v = v > 0 ? std::log10(v) : 0.0f;
        return v;
    };
    for (int64_t i = 0; i < N; ++i)
        o2[i] = pixel(i);
    (void)marked;
}

} // namespace formerratio
