#pragma once
// The baseline (bleaching) correction of an off-line ratio sequence: the reference frames of the
// 1stLast modes, the fits of the reference values (a least-squares line, a quadratic, an
// exponential with offset) to the frame mean or to every pixel in parallel, and the corrections
// by the fitted curve. Frames are float planes of `pixelCount` values.

#include "core/qvStatus.h"
#include "ratio/HighImageSettings.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Per-pixel fit results of one channel: valid (1 fitted), a, b, c.
struct PixelFitChannel {
    std::vector<uint8_t> valid;
    std::vector<float> a, b, c;
};

// Models: 4 linear a + b t, 5 quadratic a + b t + c t^2, 6 exponential a + b exp(c t).
double baselineModelValue(int model, double a, double b, double c, double t);

// The least-squares line through n points; false when it is degenerate (all x equal, b then
// 1e37 and a 0, or |den| tiny, b then 1e30): such a fit counts as failed.
bool baselineLineFit(const double* x, const double* y, int64_t n, double* a, double* b);
// One fit of the model (4, 5, 6): true when it succeeded.
bool baselineFit(int model, const double* x, const double* y, int64_t n, double* a, double* b, double* c);

// The 1stLast head and tail ranges among first .. last, each from its first to its last frame
// (a range that is off or holds no frame ends before it starts).
struct BaselineReferenceRanges {
    int64_t headFirst, headLast, tailFirst, tailLast;
};
BaselineReferenceRanges baselineReferenceRanges(const HighImageSettings& s, int64_t first, int64_t last);
// The 1stLast reference frames among first .. last (the head and tail ranges); empty when there
// is none.
std::vector<int64_t> baselineReferenceFrames(const HighImageSettings& s, int64_t first, int64_t last);

// Fits every pixel over the reference frames (frames[f] the plane of frame f) with `workers`
// threads; each worker's pixels are fixed by its index, so results never depend on the count.
// 257 when cancelled, by `cancel` or Command-period, tested after the 10th batch of 200 pixels
// and every 50 batches then (the unfitted pixels stay invalid); -108 without memory; 0.
statusT fitBaselinePerPixel(const std::vector<const float*>& frames, const std::vector<int64_t>& refFrames,
                            const std::vector<double>& times, int64_t pixelCount, int model, int workers,
                            const std::atomic<bool>* cancel, PixelFitChannel* out);

// One frame corrected by the per-pixel fits: the first frame fills `ref` with F; later frames
// get ref - F added, or are multiplied by ref / F with `divide` (0 for F 0 or not a number).
// Invalid pixels become -1 with `markFailed`.
void applyBaselinePerPixel(double t, int64_t pixelCount, float* frame, bool markFailed, const PixelFitChannel& fit,
                           float* ref, int model, bool divide, bool isFirst, int workers);

// Every frame first .. last multiplied by F(first) / F(t) (0 for F 0); with a failed fit the
// frames become -1 when `markFailed`, else stay.
void applyBaselineCurve(double a, double b, double c, const std::vector<float*>& frames,
                        const std::vector<double>& times, int64_t first, int64_t last, int64_t pixelCount, int model,
                        bool fitFailed, bool markFailed);

// The 1stLast correction (modes 1-3) of one channel's frames first .. last: its status (0; 256
// when there is no reference frame or, for the frame mean, the fit failed; -108; 257 when
// Command-period stops the frame loop). Command-period during the per-pixel fits leaves the
// pixels not fitted by then as failed fits; the others are corrected.
statusT correctBaseline1stLast(const HighImageSettings& s, const std::vector<float*>& frames,
                               const std::vector<double>& times, int64_t first, int64_t last, int64_t pixelCount,
                               int workers, const std::atomic<bool>* cancel, PixelFitChannel* kept);
