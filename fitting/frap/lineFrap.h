#pragma once
// Line FRAP: the one-dimensional recovery of a bleached line. `data` holds the measured lines
// (row 0 the pre-bleach line, row 1 the first post-bleach line, rows 2 .. the lines fitted;
// column = position along the line); the model predicts each later line from the state just
// after the bleach (row 1, or the start line the fit solves from all post-bleach rows) by explicit
// finite differences on a grid of xDivisions points per pixel and timeDivisions sub-steps per
// frame interval, with an immobile fraction c that does not diffuse, bleaching by the
// acquisition and one of three rules for the two ends.

#include "core/qvStatus.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class SeqImageOnDisk;

// Index = method (1 .. 3); index 0 has no name.
extern const char* const lineFrapMethodNames[4];

struct LineFrapContext {
    int32_t method = 1;
    int64_t cols = 0, rows = 0;
    std::vector<double> data, model;   // rows x cols, row-major
    std::vector<double> times;         // ms per row
    QString name;
    int32_t roi[4] = {0, 0, 0, 0};     // x, y, w, h of the analysed region
    SeqImageOnDisk* lineImage = nullptr;   // not owned
    double maxXDivisions = 1, maxTimeDivisions = 1;
    double pixelSize = 0;              // um per column; 0 or less: uncalibrated
    double bleachTau = 0;              // s; 0: no bleaching
    int32_t binning = 1;
    float zoom = 1;
    double lastD = -1, lastImmobile = -1;
    uint8_t immobileFixed = 0;
    double fixedImmobile = 0;
    std::vector<double> prebleachMobile, prebleachMobileInverse, mobile, immobile, next;
    // The state just after the bleach the model starts from (cols values); empty: row 1 as
    // measured. The fit solves it from all the post-bleach rows, so that the noise of row 1 is
    // not carried into every predicted row.
    std::vector<double> startLine;
    // The pre-bleach line the end rule with the pre-bleach correction takes as its mobile
    // capacity (cols values); empty: row 0 as measured. The fit sets it free of pixel noise,
    // which would otherwise act as barriers to the diffusion.
    std::vector<double> prebleachLine;
    // The parameters startLine was solved for, and how far from them the fit keeps it.
    double solvedD = 0, solvedImmobile = 0, holdD = 0, holdImmobile = 0;
    int32_t timeDivisions = 1, xDivisions = 1;
    // Models of the last parameter sets the fitter asked for (its differences ask for a few
    // around each point): a lookup instead of a simulation per data point.
    struct Cached {
        double d = -1, c = -1;
        int32_t td = 0, xd = 0;
        std::vector<double> model;
    };
    std::vector<Cached> cache;
    const std::atomic<bool>* cancel = nullptr;
    // Model values at (row, column).
    double& modelAt(int64_t r, int64_t c) { return model[size_t(r * cols + c)]; }
    double dataAt(int64_t r, int64_t c) const { return data[size_t(r * cols + c)]; }
};

// The fine grid of N = xd (cols - 1) + 1 points takes four arrays of N doubles: grids beyond
// this many bytes are refused.
constexpr double kLineFrapGridBytesLimit = 1024.0 * 1024 * 1024;
// Whether a grid of `xDivisions` over `cols` columns fits the limit.
bool lineFrapGridFits(double xDivisions, int64_t cols);

// Writes the whole model for D (columns^2 / s) and immobile fraction c. False (model untouched)
// when the fine grid is beyond the memory limit or cannot be had.
bool simulateLineFrap(LineFrapContext& ctx, double d, double c);

// The model's response to a start line g with the measured ends taken as 0 (the part of the model
// linear in g; rows 1 .. of `out`, row 0 zero), and its transpose: for weights w on the rows 1 ..,
// the weight each value of the start line carries. False when the context cannot be simulated.
bool lineFrapStartLineResponse(LineFrapContext& ctx, double d, double c, const std::vector<double>& g,
                               std::vector<double>* out);
bool lineFrapStartLineResponseTransposed(LineFrapContext& ctx, double d, double c, const std::vector<double>& w,
                                         std::vector<double>* out);

// Whether the fit solves the start line (every end rule).
bool lineFrapSolvesStartLine(const LineFrapContext& ctx);

// The pre-bleach line the fit gives the end rule with the pre-bleach correction as its mobile
// capacity: row 0 under a running mean just wide enough that the steps its pixel noise leaves
// from pixel to pixel are below this share of its level; row 0 as measured (prebleachLine
// empty) when it shows no noise, or for the other end rules.
constexpr double kLineFrapPrebleachStep = 0.002;
void setLineFrapPrebleachLine(LineFrapContext& ctx);

// Sets ctx.startLine to the start line whose model for D and c is closest, in least squares, to
// the measured rows 1 .. (the first post-bleach line among them). False (startLine kept) when
// there are fewer than three rows or two columns or the model is not finite.
bool solveLineFrapStartLine(LineFrapContext& ctx, double d, double c);

// The result of one fit run.
struct FitParam {
    int32_t xDivisions = -1;
    int32_t timeDivisions = -1;   // -1 none yet, -2 the fit library raised an error
    double error = 0;
    double D = 0;
    double immobileFraction = 0;
};

// The fit over doubling time divisions from `firstTimeDivision`: 0 when a run ended normally,
// 256 otherwise (a failed fit); the best run in `result`.
statusT fitLineFrapTimeDivisions(LineFrapContext& ctx, int32_t firstTimeDivision, FitParam* result, double d0);

// The whole search from D0 = 1, 10 and 100 over doubling x divisions; the best start's index
// (-1 for none) and the three records. Stops early when ctx.cancel is set.
int runLineFrapFit(LineFrapContext& ctx, std::array<FitParam, 3>* records);

// The Log header and result line of a fit (the best record), and the failure text.
QString lineFrapHeaderText(const LineFrapContext& ctx);
QString lineFrapResultText(const LineFrapContext& ctx, const FitParam& r);
extern const char* const kLineFrapFailedText;

// Copies frame pixels (W x H, element type T) into the matrix, transposed when the image has one
// column per time point, smoothing every pixel row first (written back into the pixels) in mode
// 4; mode 1 copies; any other mode does nothing. A row of one pixel is copied unsmoothed.
template <typename T>
void copyLineToMatrix(T* pixels, double* matrix, int64_t w, int64_t h, int mode, bool transposed);
