#include "image/core/trendOutlier.h"

#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A least-squares line with the scatter of the values about it. Sums are kept in double: in
// float the scatter's difference of large sums can come out below zero (then NaN under the
// square root) for values far from zero.
struct LineFit {
    double slope = 0, intercept = 0, scatter = 0;
    bool valid = false;
};

LineFit fitLine(double n, double sx, double sy, double sxx, double syy, double sxy)
{
    LineFit f;
    const double d = n * sxx - sx * sx;
    if (d == 0)
        return f;
    f.slope = (n * sxy - sx * sy) / d;
    f.intercept = (sy - f.slope * sx) / n;
    const double spread = (syy - sy * sy / n) - (sxy - sx * sy / n) * f.slope;
    f.scatter = std::sqrt(std::max(0.0, spread / (n - 2)));
    f.valid = true;
    return f;
}

struct Job {
    const float* values;
    const float* positions;
    uint8_t* marks;
    float* residuals;
    int64_t frames, plane, window;
    double factor;
};

void testFrames(const Job& j, int64_t first, int64_t last, std::vector<float>& scratch)
{
    const int64_t W = j.window;
    for (int64_t f = first; f <= last; ++f) {
        const int64_t start = f - W + 1 < 0 ? 0 : f - W + 1;
        const double xf = j.positions[f];
        for (int64_t p = 0; p < j.plane; ++p) {
            double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
            for (int64_t k = 0; k < W; ++k) {
                const float y = j.values[(start + k) * j.plane + p];
                const double x = j.positions[start + k];
                scratch[size_t(k)] = y;
                sx += x;
                sy += y;
                sxx += x * x;
                syy += double(y) * y;
                sxy += x * y;
            }
            uint8_t mark = 0;
            float residual = 0;
            const LineFit all = fitLine(double(W), sx, sy, sxx, syy, sxy);
            if (all.valid) {
                // Refit without the values at or above the line plus the allowed scatter.
                double m = 0;
                sx = sy = sxx = syy = sxy = 0;
                for (int64_t k = 0; k < W; ++k) {
                    const double x = j.positions[start + k], y = scratch[size_t(k)];
                    if (y < all.slope * x + all.intercept + j.factor * all.scatter) {
                        m += 1;
                        sx += x;
                        sy += y;
                        sxx += x * x;
                        syy += y * y;
                        sxy += x * y;
                    }
                }
                const LineFit kept = m > 2 ? fitLine(m, sx, sy, sxx, syy, sxy) : LineFit();
                if (kept.valid) {
                    const double r = double(j.values[f * j.plane + p]) - (kept.slope * xf + kept.intercept);
                    residual = float(r);
                    mark = r > j.factor * kept.scatter ? 1 : 0;
                }
            }
            j.marks[f * j.plane + p] = mark;
            if (j.residuals)
                j.residuals[f * j.plane + p] = residual;
        }
    }
}

} // namespace

void trendOutlierStack(const float* values, const float* positions, uint8_t* marks, float* residuals, int frameCount,
                       int planeSize, int window, float factor)
{
    if (frameCount < 3 || planeSize < 1 || !values || !positions || !marks)
        return;
    const Job job{values, positions, marks, residuals, frameCount, planeSize,
                  std::min<int64_t>(frameCount, std::max(3, window)), double(factor)};
    const int64_t half = frameCount / 2;
    dispatch_apply(2, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t part) {
        std::vector<float> scratch(size_t(job.window));
        if (part == 0)
            testFrames(job, 0, half, scratch);
        else
            testFrames(job, half + 1, frameCount - 1, scratch);
    });
}
