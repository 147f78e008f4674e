#include "ratio/HighImageBaseline.h"

#include "fitting/curveFit.h"
#include "platform/files/commandPeriod.h"
#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

double baselineModelValue(int model, double a, double b, double c, double t)
{
    switch (model) {
    case 5: return a + b * t + c * t * t;
    case 6: return a + b * std::exp(c * t);
    default: return a + b * t;
    }
}

bool baselineLineFit(const double* x, const double* y, int64_t n, double* a, double* b)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int64_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double dn = double(n);
    // Points that all share one x make den exactly 0 in exact arithmetic, but the rounded sums
    // leave a tiny remainder for many x (ten points at 30.0929... s give -2.9e-11), which would
    // pass for a steep line made of rounding noise.
    bool oneX = n > 0;
    for (int64_t i = 1; oneX && i < n; ++i)
        oneX = x[i] == x[0];
    const double den = oneX ? 0.0 : dn * sxx - sx * sx;
    if (den == 0) {
        *b = 1.0e37;
        *a = 0;
        return false;
    }
    const double num = dn * sxy - sx * sy;
    if (std::fabs(den) <= 1.0e-37) {
        *b = num == 0 ? 0 : 1.0e30 * (num > 0 ? 1 : -1) * (den > 0 ? 1 : -1);
        *a = (sy - *b * sx) / dn;
        return false;
    }
    *b = num / den;
    *a = (sy - *b * sx) / dn;
    return true;
}

bool baselineFit(int model, const double* x, const double* y, int64_t n, double* a, double* b, double* c)
{
    *c = 0;
    if (n < 1)
        return false;
    if (model == 4)
        return baselineLineFit(x, y, n, a, b);
    double p[3] = {0, 0, 0};
    // The fitter's models: 5 the quadratic, 2 the exponential with offset; a failed fit is 256.
    double rms = 0;
    int64_t st = curveFit(x, y, n, p, model == 5 ? 5 : 2, 1, &rms);
    // The exponential's valley is shallow and the fitter stops on a small step: further runs
    // from where the last one ended go on while the residual still falls.
    for (int run = 0; st == 0 && model == 6 && run < 20; ++run) {
        double q[3] = {p[0], p[1], p[2]}, next = 0;
        if (curveFit(x, y, n, q, 2, 0, &next) != 0 || !(next < rms * (1 - 1e-9)))
            break;
        std::copy(q, q + 3, p);
        rms = next;
    }
    *a = p[0];
    *b = p[1];
    *c = p[2];
    return st == 0 && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

BaselineReferenceRanges baselineReferenceRanges(const HighImageSettings& s, int64_t first, int64_t last)
{
    const int64_t start = first + (s.useHeadRange ? s.base1stLastSqOmitHead : 0);
    const int64_t end = last - (s.useTailRange ? s.base1stLastSqOmitTail : 0);
    int64_t lo = first, hi = last;
    if (s.useHeadRange)
        lo = std::clamp<int64_t>(int64_t(s.base1stLastSqFr0) - 1, std::min(first + s.base1stLastSqOmitHead, last), last) + 1;
    if (s.useTailRange)
        hi = std::clamp<int64_t>(int64_t(s.base1stLastSqFr1) + 1, first, std::max(first, last - s.base1stLastSqOmitTail)) - 1;
    if (lo > hi)
        std::swap(lo, hi);
    return {start, lo - 1, hi + 1, end};
}

std::vector<int64_t> baselineReferenceFrames(const HighImageSettings& s, int64_t first, int64_t last)
{
    const BaselineReferenceRanges r = baselineReferenceRanges(s, first, last);
    std::vector<int64_t> frames;
    if (r.tailLast < r.headFirst)
        return frames;
    for (int64_t f = r.headFirst; f <= r.tailLast; ++f)
        if (f <= r.headLast || f >= r.tailFirst)
            frames.push_back(f);
    return frames;
}

namespace {

// Runs body(k) for k = 0 .. workers - 1 on threads (the caller takes part).
template <class F>
void baselineWorkers(int workers, F&& body)
{
    std::vector<std::thread> pool;
    for (int k = 1; k < workers; ++k) {
        try {
            pool.emplace_back(body, k);
        } catch (...) {
            body(k);   // no thread to be had: this one does the share
        }
    }
    body(0);
    for (std::thread& t : pool)
        t.join();
}

} // namespace

statusT fitBaselinePerPixel(const std::vector<const float*>& frames, const std::vector<int64_t>& refFrames,
                            const std::vector<double>& times, int64_t pixelCount, int model, int workers,
                            const std::atomic<bool>* cancel, PixelFitChannel* out)
{
    const int64_t n = int64_t(refFrames.size());
    try {
        out->valid.assign(size_t(pixelCount), 0);
        out->a.assign(size_t(pixelCount), 0.0f);
        out->b.assign(size_t(pixelCount), 0.0f);
        out->c.assign(size_t(pixelCount), 0.0f);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        x[size_t(k)] = times[size_t(refFrames[size_t(k)])];
    workers = std::max(1, workers);
    const int64_t chunk = pixelCount / workers;
    std::atomic<bool> stopped{false};
    baselineWorkers(workers, [&](int k) {
        const int64_t p0 = k * chunk, p1 = k == workers - 1 ? pixelCount : (k + 1) * chunk;
        constexpr int64_t kBatch = 200;
        std::vector<double> y(static_cast<size_t>(kBatch * n));
        int64_t batches = 0;
        for (int64_t b0 = p0; b0 < p1; b0 += kBatch, ++batches) {
            if ((batches == 10 || (batches > 10 && (batches - 10) % 50 == 0)) &&
                ((cancel && cancel->load()) || commandPeriodDown())) {
                stopped.store(true);
                return;
            }
            const int64_t b1 = std::min(p1, b0 + kBatch);
            // The batch's values frame by frame: each frame's run of pixels read in order.
            for (int64_t j = 0; j < n; ++j) {
                const float* f = frames[size_t(refFrames[size_t(j)])];
                for (int64_t p = b0; p < b1; ++p)
                    y[size_t((p - b0) * n + j)] = double(f[p]);
            }
            for (int64_t p = b0; p < b1; ++p) {
                double a = 0, b = 0, c = 0;
                const bool ok = baselineFit(model, x.data(), y.data() + (p - b0) * n, n, &a, &b, &c);
                out->valid[size_t(p)] = ok ? 1 : 0;
                out->a[size_t(p)] = float(a);
                out->b[size_t(p)] = float(b);
                out->c[size_t(p)] = float(c);
            }
        }
    });
    return stopped.load() ? statusT(kErrCancel) : statusT(0);
}

#if defined(__x86_64__)
// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace {

// The line and square models eight pixels at a time, from p0 over whole runs of eight; returns
// where it stopped. Every lane takes the operations of the one-pixel loop below in its order
// (no fused multiply-add), so the values are the same; the quotient is formed in every lane and
// dropped where F is 0 or not a number.
template <int kModel, bool kDivide>
int64_t baselineCorrectAvx2(float ft, float ft2, int64_t p0, int64_t p1, float* frame, bool markFailed,
                            const uint8_t* valid, const float* a, const float* b, const float* c, const float* ref)
{
    const __m256 vt = _mm256_set1_ps(ft), vt2 = _mm256_set1_ps(ft2), failed = _mm256_set1_ps(-1.0f);
    int64_t i = p0;
    for (; i + 8 <= p1; i += 8) {
        __m256 F = _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_mul_ps(_mm256_loadu_ps(b + i), vt));
        if constexpr (kModel == 5)
            F = _mm256_add_ps(F, _mm256_mul_ps(_mm256_loadu_ps(c + i), vt2));
        const __m256 v = _mm256_loadu_ps(frame + i), r = _mm256_loadu_ps(ref + i);
        __m256 corrected;
        if constexpr (kDivide) {
            const __m256 q = _mm256_div_ps(_mm256_mul_ps(v, r), F);
            corrected = _mm256_andnot_ps(_mm256_cmp_ps(F, _mm256_setzero_ps(), _CMP_EQ_UQ), q);
        } else {
            corrected = _mm256_add_ps(v, _mm256_sub_ps(r, F));
        }
        const __m256 kept = markFailed ? failed : v;
        int64_t bytes;
        std::memcpy(&bytes, valid + i, sizeof bytes);
        const __m256i none = _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes)), _mm256_setzero_si256());
        _mm256_storeu_ps(frame + i, _mm256_blendv_ps(corrected, kept, _mm256_castsi256_ps(none)));
    }
    return i;
}

}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace {

// One run of pixels of a later frame.
template <int kModel, bool kDivide>
void baselineCorrectRun(double t, int64_t p0, int64_t p1, float* frame, bool markFailed, const PixelFitChannel& fit,
                        const float* ref)
{
    const uint8_t* valid = fit.valid.data();
    const float *a = fit.a.data(), *b = fit.b.data(), *c = fit.c.data();
    const float failed = markFailed ? -1.0f : 0.0f;
    // In single precision, as the frames and the fitted values are kept.
    const float ft = float(t), ft2 = float(t * t);
#if defined(__x86_64__)
    if constexpr (kModel != 6)
        if (qvkernel::useAvx2())
            p0 = baselineCorrectAvx2<kModel, kDivide>(ft, ft2, p0, p1, frame, markFailed, valid, a, b, c, ref);
#endif
    for (int64_t i = p0; i < p1; ++i) {
        float F;
        if constexpr (kModel == 5)
            F = a[i] + b[i] * ft + c[i] * ft2;
        else if constexpr (kModel == 6)
            F = a[i] + b[i] * std::exp(c[i] * ft);
        else
            F = a[i] + b[i] * ft;
        float corrected;
        if constexpr (kDivide)
            corrected = F == 0 || F != F ? 0.0f : frame[i] * ref[i] / F;
        else
            corrected = frame[i] + (ref[i] - F);
        const float kept = markFailed ? failed : frame[i];
        frame[i] = valid[i] ? corrected : kept;
    }
}

template <int kModel>
void baselineCorrectRunOf(bool divide, double t, int64_t p0, int64_t p1, float* frame, bool markFailed,
                          const PixelFitChannel& fit, const float* ref)
{
    if (divide)
        baselineCorrectRun<kModel, true>(t, p0, p1, frame, markFailed, fit, ref);
    else
        baselineCorrectRun<kModel, false>(t, p0, p1, frame, markFailed, fit, ref);
}

} // namespace

void applyBaselinePerPixel(double t, int64_t pixelCount, float* frame, bool markFailed, const PixelFitChannel& fit,
                           float* ref, int model, bool divide, bool isFirst, int workers)
{
    // A worker is worth its start only with a good share of pixels; the chunks are the pixels'
    // own, so the count changes no value.
    workers = int(std::clamp<int64_t>(std::min<int64_t>(workers, pixelCount / (1 << 20)), 1, 256));
    const int64_t chunk = (pixelCount / workers) / 16 * 16;
    baselineWorkers(workers, [&](int k) {
        const int64_t p0 = k * chunk, p1 = k == workers - 1 ? pixelCount : (k + 1) * chunk;
        if (isFirst) {
            for (int64_t i = p0; i < p1; ++i) {
                if (fit.valid[size_t(i)])
                    ref[i] = float(baselineModelValue(model, fit.a[size_t(i)], fit.b[size_t(i)], fit.c[size_t(i)], t));
                else if (markFailed)
                    frame[i] = -1.0f;
            }
            return;
        }
        switch (model) {
        case 5: baselineCorrectRunOf<5>(divide, t, p0, p1, frame, markFailed, fit, ref); break;
        case 6: baselineCorrectRunOf<6>(divide, t, p0, p1, frame, markFailed, fit, ref); break;
        default: baselineCorrectRunOf<4>(divide, t, p0, p1, frame, markFailed, fit, ref); break;
        }
    });
}

void applyBaselineCurve(double a, double b, double c, const std::vector<float*>& frames,
                        const std::vector<double>& times, int64_t first, int64_t last, int64_t pixelCount, int model,
                        bool fitFailed, bool markFailed)
{
    if (fitFailed) {
        if (markFailed)
            for (int64_t f = first; f <= last; ++f)
                std::fill(frames[size_t(f)], frames[size_t(f)] + pixelCount, -1.0f);
        return;
    }
    const double f0 = baselineModelValue(model, a, b, c, times[size_t(first)]);
    for (int64_t f = first; f <= last; ++f) {
        const double F = baselineModelValue(model, a, b, c, times[size_t(f)]);
        float* p = frames[size_t(f)];
        for (int64_t i = 0; i < pixelCount; ++i)
            p[i] = F == 0 ? 0.0f : float(double(p[i]) * f0 / F);
    }
}

statusT correctBaseline1stLast(const HighImageSettings& s, const std::vector<float*>& frames,
                               const std::vector<double>& times, int64_t first, int64_t last, int64_t pixelCount,
                               int workers, const std::atomic<bool>* cancel, PixelFitChannel* kept)
{
    const int model = s.baselineMode + 3;
    const std::vector<int64_t> ref = baselineReferenceFrames(s, first, last);
    if (ref.empty())
        return 256;
    std::vector<double> x, y;
    for (int64_t f : ref)
        x.push_back(times[size_t(f)]);
    if (!s.eachPixel) {
        for (int64_t f : ref) {
            double sum = 0;
            for (int64_t i = 0; i < pixelCount; ++i)
                sum += double(frames[size_t(f)][i]);
            y.push_back(sum / double(pixelCount));
        }
        double a = 0, b = 0, c = 0;
        const bool ok = baselineFit(model, x.data(), y.data(), int64_t(x.size()), &a, &b, &c);
        if (kept && s.keepBaselineFit) {
            kept->valid.assign(1, ok ? 1 : 0);
            kept->a.assign(1, float(a));
            kept->b.assign(1, float(b));
            kept->c.assign(1, float(c));
        }
        applyBaselineCurve(a, b, c, frames, times, first, last, pixelCount, model, !ok, s.markFailedBaselinePixels);
        return ok ? statusT(0) : statusT(256);
    }
    std::vector<const float*> planes(frames.begin(), frames.end());
    PixelFitChannel fit;
    // Command-period stops the fits: the pixels not fitted by then count as failed fits, and
    // those fitted are still corrected.
    if (const statusT st = fitBaselinePerPixel(planes, ref, times, pixelCount, model, workers, cancel, &fit);
        st != 0 && st != kErrCancel)
        return st;
    if (kept && s.keepBaselineFit)
        *kept = fit;
    if (s.keepBaselineFit && s.fitOnly)
        return 0;
    std::vector<float> refValues;
    try {
        refValues.assign(size_t(pixelCount), 0.0f);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    for (int64_t f = first; f <= last; ++f) {
        if (f - first >= 10 && (f - first - 10) % 200 == 0 && ((cancel && cancel->load()) || commandPeriodDown()))
            return kErrCancel;
        applyBaselinePerPixel(times[size_t(f)], pixelCount, frames[size_t(f)], s.markFailedBaselinePixels, fit,
                              refValues.data(), model, s.divideByBaseline, f == first, workers);
    }
    return 0;
}
