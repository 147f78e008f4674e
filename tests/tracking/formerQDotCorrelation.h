#pragma once
// The detector's correlation as it ran before it moved onto the 2-D FFT buffers: its own FFTW
// real-to-complex and complex-to-real pair, kept verbatim as the bit-for-bit reference.

#include "core/fftwPlannerLock.h"
#include "tracking/QDotEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <vector>

// The frame's spectrum against the template's: one real-to-complex and one complex-to-real
// transform of fftWidth x fftHeight per frame, on FFTW in single precision.
struct FormerQDotSpectra {
    int W = 0, H = 0;
    float* real = nullptr;
    fftwf_complex* spectrum = nullptr;
    std::vector<std::complex<float>> templateConj;   // conjugate spectrum of the template
    fftwf_plan forward = nullptr, inverse = nullptr;

    ~FormerQDotSpectra() { release(); }
    void release()
    {
        std::lock_guard<std::mutex> lock(fftwPlannerLock());
        if (forward)
            fftwf_destroy_plan(forward);
        if (inverse)
            fftwf_destroy_plan(inverse);
        forward = inverse = nullptr;
        fftwf_free(real);
        fftwf_free(spectrum);
        real = nullptr;
        spectrum = nullptr;
        W = H = 0;
    }
    int64_t complexCount() const { return int64_t(H) * (W / 2 + 1); }
    bool allocate(int w, int h)
    {
        if (w == W && h == H && forward)
            return true;
        release();
        real = static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(w) * size_t(h)));
        spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(h) * size_t(w / 2 + 1)));
        if (!real || !spectrum) {
            release();
            return false;
        }
        std::lock_guard<std::mutex> lock(fftwPlannerLock());
        forward = fftwf_plan_dft_r2c_2d(h, w, real, spectrum, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_2d(h, w, spectrum, real, FFTW_ESTIMATE);
        W = w;
        H = h;
        return forward && inverse;
    }
};

// The template's part of the former set-up (its spectrum and deviation); `e` has been set up.
inline bool formerTemplateSpectrum(const QDotEngineT& e, FormerQDotSpectra& s, float& templateStd)
{
    if (!s.allocate(e.fftWidth, e.fftHeight))
        return false;
    const matT<float>& templ = e.templ;
    const int templateWidth = e.templateWidth, templateHeight = e.templateHeight;
    // The padded template, its population deviation, and its mean-free spectrum conjugated.
    const int W = e.fftWidth, H = e.fftHeight;
    const int x0 = (W - templateWidth + 1) / 2, y0 = (H - templateHeight + 1) / 2;
    const int64_t n = int64_t(W) * H;
    double sum = 0, sum2 = 0;
    for (int64_t i = 0; i < templ.count(); ++i) {
        sum += templ.data()[i];
        sum2 += double(templ.data()[i]) * templ.data()[i];
    }
    templateStd = float(std::sqrt(std::max(0.0, (sum2 - sum * sum / double(n)) / double(n))));
    const float mean = float(sum / double(n));
    std::fill(s.real, s.real + n, -mean);
    for (int y = 0; y < templateHeight; ++y)
        for (int x = 0; x < templateWidth; ++x)
            s.real[int64_t(y0 + y) * W + x0 + x] = *templ.at(x, y) - mean;
    fftwf_execute(s.forward);
    s.templateConj.resize(size_t(s.complexCount()));
    for (int64_t i = 0; i < s.complexCount(); ++i)
        s.templateConj[size_t(i)] = std::complex<float>(s.spectrum[i][0], -s.spectrum[i][1]);
    return true;
}

// The former correlation map of the engine's padded frame and deviation map (after detectFrame).
inline void formerCorrelate(const QDotEngineT& e, FormerQDotSpectra& s, float templateStd, matT<float>& corrMap)
{
    const int64_t W = e.fftWidth, H = e.fftHeight, w = e.width, h = e.height, n = W * H;
    const int64_t px = (W - w + 1) / 2, py = (H - h + 1) / 2;
    const matT<float>& padded = e.padded;
    const matT<float>& sigmaMap = e.sigmaMap;
    const float windowDof = e.windowDof;
    corrMap.setShape(w, h);
    double sum = 0;
    for (int64_t i = 0; i < n; ++i)
        sum += padded.data()[i];
    const float mean = float(sum / double(n));
    for (int64_t i = 0; i < n; ++i)
        s.real[i] = padded.data()[i] - mean;
    fftwf_execute(s.forward);
    for (int64_t i = 0; i < s.complexCount(); ++i) {
        const std::complex<float> a(s.spectrum[i][0], s.spectrum[i][1]);
        const std::complex<float> c = a * s.templateConj[size_t(i)];
        s.spectrum[i][0] = c.real();
        s.spectrum[i][1] = c.imag();
    }
    fftwf_execute(s.inverse);
    // Scaled back, shifted by half the size and cropped to the frame, then normalised by the
    // template's and the local deviation.
    const float scale = float(1.0 / double(n));
    const float norm = float((1.0 / (double(windowDof) * double(windowDof))) / double(templateStd));
    for (int64_t y = 0; y < h; ++y) {
        const float* row = s.real + ((y + py + H / 2) % H) * W;
        for (int64_t x = 0; x < w; ++x)
            *corrMap.at(x, y) = row[(x + px + W / 2) % W] * scale * norm / *sigmaMap.at(x, y);
    }
}
