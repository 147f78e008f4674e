#pragma once
// The ratio value of every pixel of a plane: the numerator and denominator planes (each of any
// pixel type, or float means), their backgrounds (a plane of the image's pixel type or one
// value), and the settings of the ratio record reduced to the numbers a pixel needs.

#include <cstdint>

struct RatioPixelRule {
    bool cutoffDim = false;  // numerator at or below `c`: the pixel is marked and shows 0
    int ratioMode = 0;       // 0: numerator only; 3: difference; otherwise numerator / denominator - o
    bool autoMask = false;   // denominator at or below `t`: the pixel is marked and shows m
    bool calcium = false;    // (v - a) K / (b - v)
    bool negate = false, percent = false, logv = false;
    float a = 0, K = 0, b = 0, o = 0, m = 0, c = 0, t = 0;
};

struct RatioPlaneInputs {
    const void* numerator = nullptr;
    int numeratorType = 2;
    const void* denominator = nullptr;
    int denominatorType = 2;
    const void* numeratorBackground = nullptr;    // a plane of backgroundType, else the value
    float numeratorBackgroundValue = 0;
    const void* denominatorBackground = nullptr;
    float denominatorBackgroundValue = 0;
    int backgroundType = 2;
};

// Element i of a plane of a pixel type (1, 7, 3, 6; otherwise unsigned 16-bit) as a float; every
// integer type converts exactly.
float planeValueAt(int type, const void* plane, int64_t i);

// The same inputs from pixel `first` on: every plane moved by that many of its own elements.
RatioPlaneInputs ratioPlaneInputsFrom(const RatioPlaneInputs& in, int64_t first);

// The value of one pixel from its numerator F1, its denominator F2 (background already taken
// off) and the numerator's background; a marked pixel sets `marked` and, when given, *mark to
// the value it shows.
float ratioPixelValue(const RatioPixelRule& rule, float F1, float F2, float numeratorBackground, bool& marked,
                      float* mark);

// The n values of a plane into out. *mark, when given, becomes the value shown by the last
// marked pixel (left alone when none is marked).
void ratioPlaneValues(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out, float* mark);
