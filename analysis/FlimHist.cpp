#include "analysis/FlimHist.h"

#include "image/filters/correctionKernels.h"
#include "fitting/curveFit.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

FlimHist::~FlimHist() = default;

int32_t& flimFitMethod()
{
    static int32_t method = [] {
        const int32_t stored = Pref("FlimFitMethod").intValue(0);
        return stored >= 1 ? stored : 1;
    }();
    return method;
}

int32_t& flimFrameBlockLength()
{
    static int32_t length = 1;
    return length;
}

// The fit window options default to a window that holds a decay: with 0 for both the fitted
// range collapses onto the peak and no fit could ever give a result.
double flimOptionOffsetFromPeakNs() { return Pref("FlimOptionOffsetFromPeakNs").doubleValue(1); }
double flimOptionFitRangeFromPeakNs() { return Pref("FlimOptionFitRangeFromPeakNs").doubleValue(10); }

uint64_t FlimHist::photonCount() const { return std::accumulate(bins.begin(), bins.end(), uint64_t(0)); }

uint32_t FlimHist::peakCount() const { return bins.empty() ? 0u : *std::max_element(bins.begin(), bins.end()); }

void FlimHist::clear()
{
    std::fill(bins.begin(), bins.end(), 0u);
    offset = amplitude1 = tau1 = amplitude2 = tau2 = 0;
    fitFirstBin = fitLastBin = peakBin = 0;
    fitValid = false;
}

namespace {

// First bin of the 9-bin window with the largest sum (the last of equal sums) and that sum.
int64_t flimPeakWindow(const std::vector<uint32_t>& bins, int64_t* best9)
{
    const int64_t n = int64_t(bins.size());
    int64_t sum = 0;
    for (int64_t i = 0; i < std::min<int64_t>(9, n); ++i)
        sum += bins[size_t(i)];
    int64_t best = sum, peak = 0;
    for (int64_t j = 1; n >= 11 && j <= n - 10; ++j) {
        sum += int64_t(bins[size_t(j + 8)]) - int64_t(bins[size_t(j - 1)]);
        if (sum >= best) {
            best = sum;
            peak = j;
        }
    }
    *best9 = best;
    return peak;
}

// 1/e time from sliding 100-bin sums: true with the step count i where the sum first drops
// below 1/e of the sum at the peak.
bool flimOneOverETime(const std::vector<uint32_t>& bins, int64_t peak, int64_t last, int64_t* step)
{
    const int64_t n = int64_t(bins.size());
    if (n <= peak + 100 || peak >= last - 100)
        return false;
    int64_t s = 0;
    for (int64_t i = peak; i < peak + 100; ++i)
        s += bins[size_t(i)];
    const double threshold = double(s) * 0.36787944117144233;
    for (int64_t i = 0; peak + 100 + i < last; ++i) {
        s += int64_t(bins[size_t(peak + 100 + i)]) - int64_t(bins[size_t(peak + i)]);
        if (double(s) < threshold) {
            *step = i;
            return true;
        }
    }
    return false;
}

} // namespace

void FlimHist::fitLifetime(int32_t rangeFirst, int32_t rangeLast, double binWidth)
{
    binWidthNs = binWidth > 0 && std::isfinite(binWidth) ? binWidth : kFlimDefaultBinWidthNs;
    int64_t best9 = 0;
    const int64_t peak = flimPeakWindow(bins, &best9);
    const int64_t n = int64_t(bins.size());
    fitFirstBin = std::max(rangeFirst, saturatingTrunc<int32_t>(flimOptionOffsetFromPeakNs() / binWidthNs + double(peak)));
    fitLastBin = int32_t(std::min<int64_t>(
        {n - 1, rangeLast, saturatingTrunc<int32_t>(flimOptionFitRangeFromPeakNs() / binWidthNs + double(peak))}));
    fitValid = false;
    offset = amplitude1 = tau1 = amplitude2 = tau2 = 0;

    const int32_t method = flimFitMethod();
    if (method == 1 || method == 2 || method == 4) {
        if (fitLastBin - fitFirstBin >= 2 && fitFirstBin >= 0) {
            const int64_t points = fitLastBin - fitFirstBin + 1;
            std::vector<double> x(static_cast<size_t>(points)), y(static_cast<size_t>(points));
            for (int64_t i = 0; i < points; ++i) {
                x[size_t(i)] = double(i) * binWidthNs;
                y[size_t(i)] = double(bins[size_t(fitFirstBin + i)]);
            }
            const double k0 = -1.0 / (binWidthNs * 100.0);
            double rms = 0;
            if (method == 4) {
                double p[4] = {0.5 * y[0], 1.5 * k0, 0.5 * y[0], 0.5 * k0};
                if (curveFit(x.data(), y.data(), points, p, 4, false, &rms) == 0 && p[1] < 0 && p[3] < 0) {
                    amplitude1 = p[0];
                    tau1 = -1.0 / p[1];
                    amplitude2 = p[2];
                    tau2 = -1.0 / p[3];
                    fitValid = true;
                }
            } else {
                double p[2] = {y[0], k0};
                // The amplitude's bound keeps room above the data: a fixed 20,000 photons a bin
                // held a pooled frame's decay at the bound with a lifetime twice the truth.
                const double most = *std::max_element(y.begin(), y.end());
                const double lower[2] = {0, -10}, upper[2] = {std::max(20000.0, 10 * most), 0};
                const int status = method == 2 ? curveFit(x.data(), y.data(), points, p, 1, false, &rms, lower, upper)
                                               : curveFit(x.data(), y.data(), points, p, 1, false, &rms);
                // A rate of 0 (or a growth) has no lifetime.
                if (status == 0 && p[1] < 0) {
                    amplitude1 = p[0];
                    tau1 = -1.0 / p[1];
                    fitValid = true;
                }
            }
        }
    } else if (method == 3) {
        int64_t step = 0;
        if (flimOneOverETime(bins, peak, fitLastBin, &step)) {
            // The sum of the window starting step + 1 bins after the peak is the first below 1/e
            // of the peak's: the decay time lies between step and step + 1 bins. (The time to
            // that window's centre, step + 51 bins, was half a window too long.)
            tau1 = (double(step) + 0.5) * binWidthNs;
            // The peak window's mean is that of nine bins of the decay: the start's count is
            // the mean divided by the decay's mean over the window.
            const double q = std::exp(-binWidthNs / tau1);
            const double windowMean = (1 - std::pow(q, 9)) / (9 * (1 - q));
            amplitude1 = double(best9) / 9.0 / windowMean;
            fitValid = true;
        }
    }
    // The fitted amplitudes belong to the first fitted bin; reported at the decay's start (the
    // peak), as the 1/e method's, so that their ratio is the components' share of the decay and
    // not of what is left of it at the first fitted bin.
    if (fitValid && (method == 1 || method == 2 || method == 4)) {
        const double lead = double(fitFirstBin - peak) * binWidthNs;
        amplitude1 *= std::exp(lead / tau1);
        if (amplitude2 != 0)
            amplitude2 *= std::exp(lead / tau2);
    }
    peakBin = int32_t(peak);
    if (fitValid && !(std::isfinite(amplitude1) && std::isfinite(tau1) && std::isfinite(amplitude2) &&
                      std::isfinite(tau2)))
        fitValid = false;
    if (fitValid && amplitude2 > amplitude1) {
        std::swap(amplitude1, amplitude2);
        std::swap(tau1, tau2);
    }
    if (!fitValid)
        offset = amplitude1 = tau1 = amplitude2 = tau2 = 0;
}


QString flimLifetimeText(const FlimHist& h)
{
    if (!h.fitValid)
        return QStringLiteral("fit error");
    if (h.amplitude2 != 0 || std::isnan(h.amplitude2)) {
        // Two equal components of one lifetime are one lifetime; two lifetimes are shown as two,
        // also when their amplitudes happen to be equal.
        const double r = h.amplitude2 / h.amplitude1;
        const bool oneLifetime = std::fabs(h.tau2 - h.tau1) <= 0.01 * std::fabs(h.tau1);
        if (!(r >= 0.99 && r <= 1.01 && oneLifetime))
            return QString::asprintf("%.3g / %.3g(%ld%%) ns ", h.tau1, h.tau2, long(saturatingTrunc<int32_t>(r * 100)));
    }
    return QString::asprintf("%.4g ns ", h.tau1);
}

QString flimPhotonCountText(const FlimHist& h)
{
    return formatThousands(int64_t(h.photonCount())) + QStringLiteral(" photons");
}

QString flimPeakCountText(const FlimHist& h) { return formatThousands(int64_t(h.peakCount())) + QStringLiteral(" "); }

template <class T>
statusT flimAccumulate(const qvkernel::PhotonData& ph, const T* counts, int64_t firstPixel, int64_t n, int64_t stride,
                       FlimHist& hist)
{
    if (firstPixel < 0 || n < 0 || !counts || ph.blockCount < 1 || !ph.blocks || !ph.firstSample)
        return 256;
    if (hist.bins.size() != size_t(kFlimBins))
        hist.bins.assign(size_t(kFlimBins), 0u);
    stride = std::max<int64_t>(1, stride);
    const int64_t tableStride = std::max<int64_t>(1, ph.stride);
    const int64_t tablePixels = (ph.firstSampleCount + tableStride - 1) / tableStride;
    if (n > 0 && firstPixel + (n - 1) * stride >= tablePixels)
        return 256;
    int64_t b = 0;
    if (ph.blockMap && firstPixel < ph.blockMapCount)
        b = ph.blockMap[firstPixel] > 0 ? int64_t(ph.blockMap[firstPixel]) - 1 : 0;
    if (b >= ph.blockCount || !ph.blocks[b].bytes)
        return 256;
    const qvkernel::PhotonBlock& block = ph.blocks[b];
    for (int64_t q = 0; q < n; ++q) {
        const int64_t pixel = firstPixel + q * stride;
        int64_t count = 0;
        const T c = counts[pixel];
        if constexpr (std::is_floating_point_v<T>)
            count = c >= 1 ? saturatingTrunc<int64_t>(double(c)) : 0;
        else
            count = int64_t(c);
        if (count < 1)
            continue;
        const int64_t s0 = ph.firstSample[pixel * tableStride];
        int64_t p = s0 + s0 / 2;
        if (p < 0 || p > block.size - 2)
            return 256;
        for (int64_t k = 0; k < count; ++k) {
            // Data that promise more photons than their block holds stop at its end.
            if (p > block.size - 2)
                break;
            const unsigned word = unsigned(block.bytes[p]) | unsigned(block.bytes[p + 1]) << 8;
            const bool even = ((s0 + k) & 1) == 0;
            const unsigned sample = even ? word & 0xfff : word >> 4;
            // The stored sample is 4095 minus the time channel; channel 0 is never counted.
            if (sample <= 4094)
                ++hist.bins[size_t(4095 - sample)];
            p += even ? 1 : 2;
        }
    }
    return 0;
}

template statusT flimAccumulate<uint8_t>(const qvkernel::PhotonData&, const uint8_t*, int64_t, int64_t, int64_t,
                                         FlimHist&);
template statusT flimAccumulate<uint16_t>(const qvkernel::PhotonData&, const uint16_t*, int64_t, int64_t, int64_t,
                                          FlimHist&);
template statusT flimAccumulate<int8_t>(const qvkernel::PhotonData&, const int8_t*, int64_t, int64_t, int64_t,
                                        FlimHist&);
template statusT flimAccumulate<int16_t>(const qvkernel::PhotonData&, const int16_t*, int64_t, int64_t, int64_t,
                                         FlimHist&);
template statusT flimAccumulate<float>(const qvkernel::PhotonData&, const float*, int64_t, int64_t, int64_t,
                                       FlimHist&);
