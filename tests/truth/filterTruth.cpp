// Truth table, A/D digital filters: a channel's 16-bit samples (a noisy sweep with slow and fast
// tones, 10 kHz) through the A/D window's filter against scipy.signal on the same samples:
// Butterworth (butter) and Bessel (bessel, norm='mag': the cut-off at -3 dB) of orders 1 to 6,
// low-, high- and band-pass, run from rest (sosfilt), and the moving average of the offered
// window (5 points, trailing, fewer points at the start). The filtered samples are stored
// truncated toward zero, so every sample must equal scipy's truncated value within one count.
// The other kinds on the same samples: the running median (forward window, the last sample
// kept) against numpy's median of each window, the linear-regression average against numpy's
// polyfit of each trailing window evaluated at its last point, the FFT band filter against
// numpy's FFT with the bins outside the band (by numpy's own bin frequencies) cleared, on the
// raw codes and on real-valued time courses; the Haar wavelet filter against PyWavelets'
// periodised transform with the detail levels outside the band cleared, and every family by
// the band's analytic property: a tone inside the kept octaves passes and a tone outside them
// is removed.
#include "ephys/data/AdFilter.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace filterTruth {

const char* const kScipyFilters = R"(
import sys, numpy as np
from scipy import signal
lines = sys.stdin.read().split('\n')
x = np.array([float(v) for v in lines[0].split()])
rate = 10000.0
for line in lines[1:]:
    if not line.strip():
        continue
    kind, order, pas, freq, width = line.split()
    order = int(order); freq = float(freq); width = float(width)
    if kind == 'sma':
        k = order
        c = np.cumsum(x)
        y = np.empty_like(x)
        y[:k] = c[:k] / np.arange(1, k + 1)
        y[k:] = (c[k:] - c[:-k]) / k
    else:
        btype = ['lowpass', 'highpass', 'bandpass'][int(pas)]
        wn = [freq - width / 2, freq + width / 2] if btype == 'bandpass' else freq
        if kind == 'butter':
            sos = signal.butter(order, wn, btype, fs=rate, output='sos')
        else:
            sos = signal.bessel(order, wn, btype, norm='mag', fs=rate, output='sos')
        y = signal.sosfilt(sos, x)
    y = np.clip(np.trunc(y), -32768, 32767)
    print(' '.join(str(int(v)) for v in y))
)";

// The samples of the rows: a noisy sweep with a slow and a fast tone, `n` long.
std::vector<int16_t> filterSweep(int64_t n, double rate)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        x[size_t(i)] = int16_t(std::lround(2000 * std::sin(2 * M_PI * 50 * t) + 1500 * std::sin(2 * M_PI * 1800 * t) +
                                           800 + noise(rng)));
    }
    return x;
}

struct FilterRow {
    const char* kind; // butter, bessel, sma
    uint32_t mode;
    int order, pass;
    double freq, width;
};

TEST(FilterTruth, everyFilterEqualsScipySignalOnTheSameSamples)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const double rate = 10000;
    const int64_t n = 4000;
    const std::vector<int16_t> x = filterSweep(n, rate);
    std::vector<FilterRow> rows;
    for (int order = 1; order <= 6; ++order) {
        for (const auto& [kind, mode] : {std::pair{"butter", 3u}, std::pair{"bessel", 5u}}) {
            rows.push_back({kind, mode, order, 0, 1000, 0});
            rows.push_back({kind, mode, order, 1, 300, 0});
            rows.push_back({kind, mode, order, 2, 1500, 1000});
        }
    }
    rows.push_back({"sma", 1, 5, 0, 0, 0}); // the offered window
    rows.push_back({"sma", 1, 20, 0, 0, 0});

    std::ostringstream in;
    for (int16_t v : x)
        in << v << ' ';
    in << '\n';
    for (const FilterRow& r : rows)
        in << r.kind << ' ' << r.order << ' ' << r.pass << ' ' << r.freq << ' ' << r.width << '\n';
    std::string out;
    ASSERT_TRUE(runPythonScript(kScipyFilters, in.str(), "", &out)) << "scipy failed";
    std::istringstream lines(out);
    for (const FilterRow& r : rows) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << r.kind;
        std::istringstream ls(line);
        std::vector<int> ref;
        int v;
        while (ls >> v)
            ref.push_back(v);
        ASSERT_EQ(ref.size(), size_t(n));
        FilterRecord f;
        f.mode = r.mode;
        if (r.mode == 1) {
            f.k = r.order;
        } else {
            f.k = r.pass;
            f.param[0] = r.order;
            f.param[1] = r.freq;
            f.param[2] = r.width;
        }
        std::vector<int16_t> y(static_cast<size_t>(n));
        ASSERT_EQ(filterAdChannel(&f, x.data(), y.data(), n, rate), 0) << digitalFilterName(f, false, true).toStdString();
        int worst = 0;
        for (int64_t i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(int(y[size_t(i)]) - ref[size_t(i)]));
        std::printf("truth row filter %s: largest difference to scipy %d counts\n",
                    digitalFilterName(f, false, true).toUtf8().constData(), worst);
        EXPECT_LE(worst, 1) << digitalFilterName(f, false, true).toStdString();
    }
}

// The reference of the other kinds. Each line: kind, window or pass, frequency, band width,
// PyWavelets name (or -); the answer, one line a filter, is the filtered real values.
const char* const kNumpyFilters = R"(
import sys, numpy as np
lines = sys.stdin.read().split('\n')
x = np.array([float(v) for v in lines[0].split()])
rate = float(lines[1])
n = len(x)
for line in lines[2:]:
    if not line.strip():
        continue
    kind, k, freq, width, name = line.split()
    k = int(k); freq = float(freq); width = float(width)
    if kind == 'median':
        y = np.array([np.median(x[i:i + k]) for i in range(n - 1)] + [x[-1]])
    elif kind == 'regression':
        y = np.empty(n)
        for i in range(n):
            m = min(k, i + 1)
            if m == 1:
                y[i] = x[i]
            else:
                slope, icpt = np.polyfit(np.arange(m), x[i - m + 1:i + 1], 1)
                y[i] = slope * (m - 1) + icpt
    elif kind == 'fft':
        lo, hi = [(0, freq), (freq, np.inf), (freq - width / 2, freq + width / 2)][k]
        f = np.abs(np.fft.fftfreq(n, 1 / rate))
        X = np.fft.fft(x)
        X[(f < lo) | (f >= hi)] = 0
        y = np.fft.ifft(X).real
    else:
        import pywt
        L = 1 << int(np.ceil(np.log2(n)))
        data = np.concatenate([x, np.full(L - n, (x[-1] + x[-2]) / 2)])
        coeffs = pywt.wavedec(data, name, mode='periodization', level=int(np.log2(L)))
        lo, hi = [(-np.inf, freq), (freq, np.inf), (freq - width / 2, freq + width / 2)][k]
        for level in range(1, len(coeffs)):
            b = len(coeffs[level])
            fb = b * rate / L
            if fb < lo or fb > hi:
                coeffs[level] = np.zeros(b)
        y = pywt.waverec(coeffs, name, mode='periodization')[:n]
    print(' '.join(repr(float(v)) for v in y))
)";

struct KindRow {
    const char* kind; // median, regression, fft, wavelet
    uint32_t mode;
    int k;           // window, or pass
    double freq, width;
    int family = 0, member = 0;
    const char* pywt = "-";
};

FilterRecord recordOf(const KindRow& r)
{
    FilterRecord f;
    f.mode = r.mode;
    f.k = r.k;
    f.param[1] = r.freq;
    f.param[2] = r.width;
    f.waveletFamily = r.family;
    f.waveletMember = r.member;
    return f;
}

// Median, regression and FFT of every pass, and the Haar wavelet (the family the dialog offers
// first, and the one whose periodised transform PyWavelets aligns as the program's library
// does), against numpy and PyWavelets:
// on the codes every sample within one count of the reference truncated, on real values within
// 1e-3 of it. The windows are the offered one point and 5, 4 (an even window: the mean of the
// middle two) and 20; the FFT of an odd length, whose band edges fall between bins.
TEST(FilterTruth, medianRegressionFftAndWaveletsEqualNumpyAndPyWavelets)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, pywt");
    const double rate = 10000;
    const int64_t n = 4001;
    const std::vector<int16_t> x = filterSweep(n, rate);
    std::vector<KindRow> rows;
    for (int k : {1, 4, 5, 20}) {
        rows.push_back({"median", 7, k, 0, 0});
        rows.push_back({"regression", 2, k, 0, 0});
    }
    rows.push_back({"fft", 4, 0, 1000, 0});
    rows.push_back({"fft", 4, 1, 300, 0});
    rows.push_back({"fft", 4, 2, 1500, 1000});
    rows.push_back({"fft", 4, 0, 2, 0}); // the dialog's first offer, 2 Hz
    for (int pass = 0; pass <= 2; ++pass) {
        const double freq = pass == 2 ? 1900 : 700, width = pass == 2 ? 1400 : 0;
        rows.push_back({"wavelet", 6, pass, freq, width, 2, 0, "haar"});
    }
    std::ostringstream in;
    for (int16_t v : x)
        in << v << ' ';
    in << '\n' << rate << '\n';
    for (const KindRow& r : rows)
        in << r.kind << ' ' << r.k << ' ' << r.freq << ' ' << r.width << ' ' << r.pywt << '\n';
    std::string out;
    ASSERT_TRUE(runPythonScript(kNumpyFilters, in.str(), "", &out)) << "numpy failed";
    std::istringstream lines(out);
    std::vector<double> xd(x.begin(), x.end());
    for (const KindRow& r : rows) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << r.kind;
        std::istringstream ls(line);
        const std::vector<double> ref{std::istream_iterator<double>(ls), std::istream_iterator<double>()};
        ASSERT_EQ(ref.size(), size_t(n));
        const FilterRecord f = recordOf(r);
        const std::string name = digitalFilterName(f, false, true).toStdString() + (r.mode == 6 ? " " + std::string(r.pywt) : "");
        std::vector<int16_t> y(static_cast<size_t>(n));
        ASSERT_EQ(filterAdChannel(&f, x.data(), y.data(), n, rate), 0) << name;
        std::vector<float> yr(static_cast<size_t>(n));
        ASSERT_EQ(filterSamples(&f, xd.data(), yr.data(), n, rate), 0) << name;
        int worst = 0;
        double worstReal = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double want = std::clamp(std::trunc(ref[size_t(i)]), -32768.0, 32767.0);
            worst = std::max(worst, std::abs(int(y[size_t(i)]) - int(want)));
            worstReal = std::max(worstReal, std::fabs(double(yr[size_t(i)]) - ref[size_t(i)]));
        }
        std::printf("truth row | filter %-36s | samples, codes | truth %s | largest difference %d counts | "
                    "tolerance 1\n",
                    name.c_str(), r.mode == 6 ? "pywt" : "numpy", worst);
        std::printf("truth row | filter %-36s | samples, real  | truth %s | largest difference %.2g | "
                    "tolerance 0.001\n",
                    name.c_str(), r.mode == 6 ? "pywt" : "numpy", worstReal);
        EXPECT_LE(worst, 1) << name;
        EXPECT_LE(worstReal, 1e-3) << name;
    }
}

// The amplitude of the tone of `hz` in y (least squares on sine and cosine over the samples
// 200 .. 3800, away from the ends the transform wraps and pads).
double toneAmplitude(const std::vector<int16_t>& y, double hz, double rate)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = 200; i < 3800; ++i) {
        const double a = 2 * M_PI * hz * double(i) / rate, si = std::sin(a), co = std::cos(a);
        ss += si * si;
        cc += co * co;
        sc += si * co;
        ys += y[i] * si;
        yc += y[i] * co;
    }
    const double det = ss * cc - sc * sc;
    const double bs = (ys * cc - yc * sc) / det, bc = (yc * ss - ys * sc) / det;
    return std::hypot(bs, bc);
}

// Every wavelet family (its first and last member) by the band's own property, at 10 kHz over
// 4000 samples (4096 transformed, the detail levels reaching 5000, 2500, 1250, 625, 312 .. Hz):
// the low-pass at 700 Hz keeps the octaves below 625 Hz, the high-pass at 700 Hz those above
// 625 Hz, the band-pass 1200 .. 2600 Hz the octaves 625 .. 2500 Hz. Two tones of 2000 counts,
// one well inside the kept octaves and one well outside; the kept tone comes back within 10 %
// of its amplitude (25 % for Haar's band-pass: its square steps leak a fifth of a tone in the
// kept octaves into the octaves beside them) and the other is left below 10 %.
TEST(FilterTruth, everyWaveletBandPassesItsToneAndRemovesTheOther)
{
    const double rate = 10000, amplitude = 2000;
    const int64_t n = 4000;
    const struct {
        int pass;
        double freq, width, kept, removed;
    } bands[] = {{0, 700, 0, 20, 3000}, {1, 700, 0, 3000, 20}, {2, 1900, 1400, 1400, 20}, {2, 1900, 1400, 1400, 4500}};
    for (int family = 0; family <= 5; ++family) {
        const int last = family < 2 ? 8 : family < 4 ? 0 : 10;
        for (const int member : std::vector<int>(last > 0 ? std::vector<int>{0, last} : std::vector<int>{0})) {
            for (const auto& b : bands) {
                std::vector<int16_t> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
                for (int64_t i = 0; i < n; ++i)
                    x[size_t(i)] = int16_t(std::lround(amplitude * (std::sin(2 * M_PI * b.kept * double(i) / rate) +
                                                                    std::sin(2 * M_PI * b.removed * double(i) / rate))));
                FilterRecord f;
                f.mode = 6;
                f.k = b.pass;
                f.param[1] = b.freq;
                f.param[2] = b.width;
                f.waveletFamily = family;
                f.waveletMember = member;
                const std::string name = digitalFilterName(f, false, true).toStdString() + " member " +
                                         std::to_string(member);
                ASSERT_EQ(filterAdChannel(&f, x.data(), y.data(), n, rate), 0) << name;
                const double kept = toneAmplitude(y, b.kept, rate) / amplitude;
                const double removed = toneAmplitude(y, b.removed, rate) / amplitude;
                const double keptTolerance = (family == 2 || family == 3) && b.pass == 2 ? 0.25 : 0.1;
                std::printf("truth row | filter %-44s | tone %4.0f Hz kept    | truth 1 | result %.3f | tolerance %.2f\n",
                            name.c_str(), b.kept, kept, keptTolerance);
                std::printf("truth row | filter %-44s | tone %4.0f Hz removed | truth 0 | result %.3f | tolerance 0.1\n",
                            name.c_str(), b.removed, removed);
                EXPECT_NEAR(kept, 1.0, keptTolerance) << name;
                EXPECT_LE(removed, 0.1) << name;
            }
        }
    }
}

} // namespace filterTruth
