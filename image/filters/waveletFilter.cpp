#include "image/filters/kernelSupport.h"
#include "core/pref.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_wavelet.h>
#include <gsl/gsl_wavelet2d.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

namespace {

// The padded square grows with the larger side of the frame; 16384² doubles (2 GiB) is far
// beyond any camera frame and keeps a frame size taken from a file from asking for more.
constexpr std::int64_t kWaveletMaxSide = 16384;

constexpr int kWaveletDaubechies[] = {4, 6, 8, 10, 12, 14, 16, 18, 20};
constexpr int kWaveletBspline[] = {103, 105, 202, 204, 206, 208, 301, 303, 305, 307, 309};

// GSL's default handler aborts the program; its return codes are checked instead.
void waveletGslErrorsAsCodes()
{
    static std::once_flag once;
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

struct WaveletFree {
    void operator()(gsl_wavelet* w) const { gsl_wavelet_free(w); }
    void operator()(gsl_wavelet_workspace* w) const { gsl_wavelet_workspace_free(w); }
};

std::int64_t waveletPow2AtLeast(std::int64_t v)
{
    std::int64_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Whether the detail level of scale s (pixels) is dropped.
bool waveletRejects(const WaveletSettings& s, double scale)
{
    const double cutoff = s.cutoff;
    switch (s.lowOrHigh) {
    case 0:
        return scale < cutoff;
    case 1:
        return scale > cutoff;
    case 2: {
        const double half = double(s.passWidth / 2);
        return scale < cutoff - half || scale > cutoff + half;
    }
    default:
        return false; // an unknown selection keeps every level
    }
}

} // namespace

WaveletSettings WaveletSettings::fromPreferences(bool withSelection)
{
    WaveletSettings s;
    s.mode = Pref("BioImageDigitalFilterWaveletMode").intValue(0);
    s.memberIndex = Pref("BioImageDigitalFilterWaveletK").intValue(0);
    if (withSelection) {
        s.lowOrHigh = Pref("BioImageDigitalFilterWaveletLowOrHi").intValue(0);
        s.cutoff = Pref("BioImageDigitalFilterWaveletCutoff").intValue(0);
        s.passWidth = Pref("BioImageDigitalFilterWaveletPasswidth").intValue(0);
    }
    return s;
}

std::int64_t waveletPaddedSize(KernelExtent size)
{
    return std::max(waveletPow2AtLeast(std::max<std::int64_t>(1, size.x)),
                    waveletPow2AtLeast(std::max<std::int64_t>(1, size.y)));
}

WaveletChoice waveletChoice(std::int32_t mode, std::int32_t memberIndex)
{
    auto pick = [memberIndex](const int* table, int n) {
        return memberIndex >= 0 && memberIndex < n ? table[memberIndex] : table[n - 1];
    };
    switch (mode) {
    case 1:
        return {1, pick(kWaveletDaubechies, 9)};
    case 2:
        return {2, 2};
    case 3:
        return {3, 2};
    case 4:
        return {4, pick(kWaveletBspline, 11)};
    case 5:
        return {5, pick(kWaveletBspline, 11)};
    default:
        return {0, pick(kWaveletDaubechies, 9)};
    }
}

template <typename T>
void waveletFilterWith(const T* src, std::int64_t count, T* dst, KernelExtent size, std::int32_t rowStride,
                       const WaveletSettings& settings)
{
    const std::int64_t w = size.x, h = size.y, stride = rowStride;
    if (count < 1 || w < 5 || h < 5 || w > kWaveletMaxSide || h > kWaveletMaxSide)
        return;
    const std::int64_t n = waveletPaddedSize(size);
    const WaveletChoice choice = waveletChoice(settings.mode, settings.memberIndex);
    static const gsl_wavelet_type* const* const types[] = {
        &gsl_wavelet_daubechies, &gsl_wavelet_daubechies_centered, &gsl_wavelet_haar,
        &gsl_wavelet_haar_centered, &gsl_wavelet_bspline, &gsl_wavelet_bspline_centered};

    std::unique_ptr<double[]> buffer(new (std::nothrow) double[std::size_t(n * n)]);
    if (!buffer)
        return; // nothing written: the destination keeps what it held
    double* b = buffer.get();
    // Padding repeats the last column to the right and the last row downwards.
    for (std::int64_t y = 0; y < h; ++y) {
        const T* s = src + y * stride;
        double* row = b + y * n;
        for (std::int64_t x = 0; x < w; ++x)
            row[x] = double(s[x]);
        for (std::int64_t x = w; x < n; ++x)
            row[x] = row[w - 1];
    }
    for (std::int64_t y = h; y < n; ++y)
        std::copy(b + (h - 1) * n, b + h * n, b + y * n);

    waveletGslErrorsAsCodes();
    std::unique_ptr<gsl_wavelet, WaveletFree> wavelet(gsl_wavelet_alloc(*types[choice.family], std::size_t(choice.member)));
    std::unique_ptr<gsl_wavelet_workspace, WaveletFree> work(gsl_wavelet_workspace_alloc(std::size_t(n)));
    if (!wavelet || !work)
        return;
    if (gsl_wavelet2d_transform_forward(wavelet.get(), b, std::size_t(n), std::size_t(n), std::size_t(n), work.get()) !=
        GSL_SUCCESS)
        return;

    // Index i >= 1 belongs to the level of the largest power of two not above it; a coefficient
    // stays only when its row and its column index both stay.
    std::unique_ptr<bool[]> keep(new (std::nothrow) bool[std::size_t(n)]);
    if (!keep)
        return;
    keep[0] = true;
    for (std::int64_t lvl = 1; lvl < n; lvl <<= 1) {
        const bool k = !waveletRejects(settings, double(n) / double(lvl));
        for (std::int64_t i = lvl; i < 2 * lvl; ++i)
            keep[i] = k;
    }
    for (std::int64_t r = 0; r < n; ++r) {
        double* row = b + r * n;
        if (!keep[r]) {
            std::fill(row, row + n, 0.0);
            continue;
        }
        for (std::int64_t c = 0; c < n; ++c)
            if (!keep[c])
                row[c] = 0.0;
    }
    gsl_wavelet2d_transform_inverse(wavelet.get(), b, std::size_t(n), std::size_t(n), std::size_t(n), work.get());

    for (std::int64_t y = 0; y < h; ++y) {
        const double* row = b + y * n;
        T* d = dst + y * stride;
        for (std::int64_t x = 0; x < w; ++x) {
            if constexpr (std::is_floating_point_v<T>)
                d[x] = T(row[x]);
            else
                d[x] = saturatingTrunc<T>(row[x]); // saturates like every other kernel, never wraps
        }
    }
}

template <typename T>
void waveletFilter(const T* src, std::int64_t count, std::int64_t /*frameBytes*/, T* dst, KernelExtent size,
                   std::int32_t rowStride)
{
    if (count < 1 || size.x < 5 || size.y < 5)
        return;
    waveletFilterWith(src, count, dst, size, rowStride, WaveletSettings::fromPreferences(true));
}

#define QV_INSTANTIATE_WAVELET(T)                                                                   \
    template void waveletFilterWith<T>(const T*, std::int64_t, T*, KernelExtent, std::int32_t,      \
                                       const WaveletSettings&);                                     \
    template void waveletFilter<T>(const T*, std::int64_t, std::int64_t, T*, KernelExtent, std::int32_t);
QV_INSTANTIATE_FOR_SAMPLE_TYPES(QV_INSTANTIATE_WAVELET)
