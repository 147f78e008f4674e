#pragma once
// The inner loop of the bacteria tracker's template matching: the best score over a battery of
// rotated templates for a row of windows, several windows at once in vector lanes. Each lane
// adds its products in the order of the one-window loop (row by row, left to right, a product
// then a sum, never fused), so every score has the bits of that loop.
#include <cstdint>

struct BacteriaMatchJob {
    // The frame as doubles, rows `stride` apart; each row readable to at least
    // kBacteriaMatchRowPad values past the last window's right edge.
    const double* frame = nullptr;
    int64_t stride = 0;
    int64_t n = 0;                      // template side
    const int64_t* spanFirst = nullptr; // per template row, the columns [first, end) summed
    const int64_t* spanEnd = nullptr;
    const double* const* templates = nullptr; // k templates of n x n
    int64_t k = 0;
    const double* st = nullptr;  // per template, the sum and the sum of squares over the spans
    const double* stt = nullptr;
    double count = 0;            // pixels in the spans
    bool crossCorrelation = true; // else the correlation coefficient
};

// Values a frame row must be readable past the last window's right edge (the lanes of the last
// group of windows read on; what they give is dropped).
inline constexpr int64_t kBacteriaMatchRowPad = 64;

// out[x0] = the best finite score of the window at (x0, y0) over the battery (-1e22 when none),
// for x0 in [0, cols).
void bacteriaMatchRow(const BacteriaMatchJob& job, int64_t y0, int64_t cols, double* out);
