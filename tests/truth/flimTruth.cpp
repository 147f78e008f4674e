// Truth table, fluorescence lifetime: every lifetime method of the lifetime histogram (single
// exponential, the same with bounds, the 1/e time, double exponential) on its default fit window
// (1 ns to 10 ns after the peak, the whole fit range, 50 ns over 4096 bins) against Poisson
// photon histograms of known lifetimes: mono-exponential at low and high counts, with and
// without an instrument response, and bi-exponential. Each row checks what the side panel and
// the lifetime table report: the lifetimes, the amplitudes (photons per bin at the decay's
// start) and their ratio, the photon and peak counts, and the lifetime text. The double
// exponential also on a pooled frame histogram of photons drawn one by one from a known
// two-lifetime mixture, against the mixture and against scipy's curve_fit of the same bins.
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/analysis/flimTestData.h"

#include "core/pref.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace flimTruth {

constexpr double kBin = kFlimDefaultBinWidthNs;
constexpr int kStart = 300; // the bin where the decay starts

struct Decay {
    double a1, tau1, a2 = 0, tau2 = 1; // photons per bin at the start, ns
    double irfSigmaNs = 0;             // a gaussian instrument response, 0 for none
};

// The expected photons of each bin, then Poisson counts of them.
FlimHist simulate(const Decay& d, unsigned seed, std::vector<double>* expectedOut = nullptr)
{
    std::vector<double> expected(size_t(kFlimBins), 0.0);
    for (int b = kStart; b < kFlimBins; ++b) {
        const double t = double(b - kStart) * kBin;
        expected[size_t(b)] = d.a1 * std::exp(-t / d.tau1) + d.a2 * std::exp(-t / d.tau2);
    }
    if (d.irfSigmaNs > 0) {
        const int half = int(std::ceil(5 * d.irfSigmaNs / kBin));
        std::vector<double> blurred(expected.size(), 0.0), w(size_t(2 * half + 1));
        double sum = 0;
        for (int k = -half; k <= half; ++k)
            sum += w[size_t(k + half)] = std::exp(-0.5 * std::pow(k * kBin / d.irfSigmaNs, 2));
        for (int b = 0; b < kFlimBins; ++b)
            for (int k = -half; k <= half; ++k)
                if (b - k >= 0 && b - k < kFlimBins)
                    blurred[size_t(b)] += expected[size_t(b - k)] * w[size_t(k + half)] / sum;
        expected = blurred;
    }
    std::mt19937 rng(seed);
    FlimHist h;
    for (int b = 0; b < kFlimBins; ++b)
        if (expected[size_t(b)] > 0)
            h.bins[size_t(b)] = uint32_t(std::poisson_distribution<int64_t>(expected[size_t(b)])(rng));
    if (expectedOut)
        *expectedOut = expected;
    return h;
}

struct MethodScope {
    int32_t saved = flimFitMethod();
    explicit MethodScope(int32_t m) { flimFitMethod() = m; }
    ~MethodScope() { flimFitMethod() = saved; }
};

// The fit window's options at their defaults for every row, and left as they were found.
struct FlimTruth : ::testing::Test {
    static void clear()
    {
        Pref("FlimOptionOffsetFromPeakNs").setValue(QVariant());
        Pref("FlimOptionFitRangeFromPeakNs").setValue(QVariant());
    }
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
};

struct Row {
    const char* name;
    int method;
    Decay decay;
    double tauTol, ampTol; // relative
    bool checkAmplitude;
};

// Mono-exponential rows: one lifetime, one amplitude, the single-lifetime text.
TEST_F(FlimTruth, everyMethodRecoversAMonoExponentialLifetime)
{
    const Row rows[] = {
        {"LM, 2.5 ns", 1, {2000, 2.5}, 0.01, 0.02, true},
        {"LM, 0.8 ns", 1, {10000, 0.8}, 0.02, 0.04, true},
        {"bounded, 2.5 ns", 2, {2000, 2.5}, 0.01, 0.02, true},
        // A pooled frame histogram: 100 photons in each of 256 x 256 pixels.
        {"bounded, 2.5 ns, 60,000 photons a bin", 2, {60000, 2.5}, 0.01, 0.02, true},
        {"LM, 2.5 ns, 60,000 photons a bin", 1, {60000, 2.5}, 0.01, 0.02, true},
        {"1/e time, 2.5 ns", 3, {2000, 2.5}, 0.01, 0.03, true},
        {"1/e time, 1.2 ns", 3, {2000, 1.2}, 0.02, 0.03, true},
        {"LM, 2.5 ns, 0.1 ns response", 1, {2000, 2.5, 0, 1, 0.1}, 0.01, 0, false},
        {"bounded, 2.5 ns, 0.1 ns response", 2, {2000, 2.5, 0, 1, 0.1}, 0.01, 0, false},
        {"1/e time, 2.5 ns, 0.1 ns response", 3, {2000, 2.5, 0, 1, 0.1}, 0.03, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MethodScope method(r.method);
        for (unsigned seed : {1u, 2u, 3u}) {
            FlimHist h = simulate(r.decay, seed);
            uint64_t photons = 0;
            uint32_t largest = 0;
            for (uint32_t c : h.bins) {
                photons += c;
                largest = std::max(largest, c);
            }
            h.fitLifetime(0, 4095, kBin);
            std::printf("truth row FLIM %s seed %u: tau %.4g ns (truth %.4g), amplitude %.5g (truth %.5g), "
                        "first %d last %d, text \"%s\"\n",
                        r.name, seed, h.tau1, r.decay.tau1, h.amplitude1, r.decay.a1, h.fitFirstBin, h.fitLastBin,
                        flimLifetimeText(h).toUtf8().constData());
            ASSERT_TRUE(h.fitValid);
            EXPECT_NEAR(h.tau1, r.decay.tau1, r.tauTol * r.decay.tau1);
            if (r.checkAmplitude) {
                EXPECT_NEAR(h.amplitude1, r.decay.a1, r.ampTol * r.decay.a1);
            }
            EXPECT_EQ(h.amplitude2, 0);
            EXPECT_EQ(h.tau2, 0);
            EXPECT_EQ(flimLifetimeText(h), QString::asprintf("%.4g ns ", h.tau1));
            EXPECT_EQ(h.photonCount(), photons);
            EXPECT_EQ(h.peakCount(), largest);
            // The window: 1 ns to 10 ns after the peak, which is the decay's start without a
            // response and within the response's width of it with one.
            const int peak = h.peakBin;
            if (r.decay.irfSigmaNs == 0) {
                EXPECT_EQ(peak, kStart);
            } else {
                EXPECT_NEAR(peak, kStart, 3 * r.decay.irfSigmaNs / kBin);
            }
            EXPECT_EQ(h.fitFirstBin, peak + int(1.0 / kBin));
            EXPECT_EQ(h.fitLastBin, peak + int(10.0 / kBin));
        }
    }
}

// The double exponential: both lifetimes, both amplitudes at the decay's start, the larger first,
// and the text with both lifetimes and the amplitude ratio.
TEST_F(FlimTruth, doubleExponentialRecoversBothComponents)
{
    MethodScope method(4);
    const struct {
        const char* name;
        Decay decay;
    } rows[] = {
        {"0.5 ns and 3 ns, slow twice as large", {40000, 3.0, 20000, 0.5}},
        {"0.5 ns and 3 ns, fast twice as large", {20000, 3.0, 40000, 0.5}},
        {"0.8 ns and 4 ns, equal amplitudes", {30000, 4.0, 30000, 0.8}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (unsigned seed : {4u, 5u, 6u}) {
            FlimHist h = simulate(r.decay, seed);
            h.fitLifetime(0, 4095, kBin);
            const QString text = flimLifetimeText(h);
            std::printf("truth row FLIM double exponential %s seed %u: tau1 %.4g a1 %.5g tau2 %.4g a2 %.5g, text "
                        "\"%s\"\n",
                        r.name, seed, h.tau1, h.amplitude1, h.tau2, h.amplitude2, text.toUtf8().constData());
            ASSERT_TRUE(h.fitValid);
            // The larger amplitude first.
            const bool slowFirst = r.decay.a1 >= r.decay.a2;
            const double tauL = slowFirst ? r.decay.tau1 : r.decay.tau2, aL = slowFirst ? r.decay.a1 : r.decay.a2;
            const double tauS = slowFirst ? r.decay.tau2 : r.decay.tau1, aS = slowFirst ? r.decay.a2 : r.decay.a1;
            double t1 = h.tau1, a1 = h.amplitude1, t2 = h.tau2, a2 = h.amplitude2;
            if (aL == aS && t1 < t2) { // equal amplitudes: either may come first
                std::swap(t1, t2);
                std::swap(a1, a2);
            }
            EXPECT_NEAR(t1, tauL, 0.05 * tauL);
            EXPECT_NEAR(t2, tauS, 0.05 * tauS);
            // The fit starts 1 ns after the peak, where a 0.5 ns component has fallen to e^-2:
            // its amplitude, taken back to the start, carries the most noise.
            EXPECT_NEAR(a1, aL, 0.1 * aL);
            EXPECT_NEAR(a2, aS, 0.1 * aS);
            EXPECT_GE(h.amplitude1, h.amplitude2);
            // Two lifetimes are shown as two, whatever their amplitudes.
            const double ratio = h.amplitude2 / h.amplitude1;
            EXPECT_EQ(text, QString::asprintf("%.3g / %.3g(%ld%%) ns ", h.tau1, h.tau2, long(ratio * 100)));
            EXPECT_NEAR(ratio, std::min(aL, aS) / std::max(aL, aS), 0.1);
        }
    }
}

// The double exponential of the fitted bins by scipy: curve_fit of a1 e^(k1 x) + a2 e^(k2 x),
// unweighted as the program fits, from the mixture's own values; the answer a1 k1 a2 k2.
const char* const kScipyDoubleExp = R"(
import sys, numpy as np
from scipy.optimize import curve_fit
v = sys.stdin.read().split('\n')
y = np.array([float(t) for t in v[0].split()])
w = float(v[1]); p0 = [float(t) for t in v[2].split()]
x = np.arange(len(y)) * w
f = lambda x, a1, k1, a2, k2: a1 * np.exp(k1 * x) + a2 * np.exp(k2 * x)
p = curve_fit(f, x, y, p0=p0, maxfev=20000, xtol=1e-14, ftol=1e-14)[0]
print(' '.join(repr(float(q)) for q in p))
)";

// A pooled frame histogram: two million photons drawn one by one, each of the fast (0.5 ns)
// or the slow (3 ns) kind by a share of the photons, arriving at the decay's start (bin 300)
// plus its exponential delay. A bin of width w then expects N s (1 - e^(-w/tau)) e^(-t/tau) of
// each kind: those are the amplitudes at the start. The lifetimes within 2 %, the amplitudes
// within 5 % (the fast one, taken back over the 1 ns before the fit, within 8 %), their ratio
// in the text within 0.05; the program's four parameters equal scipy's fit of the same bins
// within 1e-4 of each; the photon count every photon inside the 4096 bins.
TEST_F(FlimTruth, doubleExponentialOfAPooledMixtureEqualsTheMixtureAndScipy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    MethodScope method(4);
    const struct {
        const char* name;
        double fastShare, tauFast, tauSlow;
    } rows[] = {{"fast share 0.3", 0.3, 0.5, 3.0}, {"fast share 0.7", 0.7, 0.5, 3.0}};
    const int64_t photons = 2000000;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::mt19937_64 rng(77);
        std::bernoulli_distribution fast(r.fastShare);
        std::exponential_distribution<double> delayFast(1 / r.tauFast), delaySlow(1 / r.tauSlow);
        FlimHist h;
        uint64_t inside = 0;
        for (int64_t i = 0; i < photons; ++i) {
            const double t = kStart * kBin + (fast(rng) ? delayFast(rng) : delaySlow(rng));
            const int64_t b = int64_t(t / kBin);
            if (b < kFlimBins) {
                ++h.bins[size_t(b)];
                ++inside;
            }
        }
        h.fitLifetime(0, 4095, kBin);
        ASSERT_TRUE(h.fitValid);
        const double aFast = double(photons) * r.fastShare * (1 - std::exp(-kBin / r.tauFast));
        const double aSlow = double(photons) * (1 - r.fastShare) * (1 - std::exp(-kBin / r.tauSlow));
        const bool slowFirst = aSlow >= aFast;
        const double tauL = slowFirst ? r.tauSlow : r.tauFast, tauS = slowFirst ? r.tauFast : r.tauSlow;
        const double aL = slowFirst ? aSlow : aFast, aS = slowFirst ? aFast : aSlow;
        const double tolL = (slowFirst ? 0.05 : 0.08) * aL, tolS = (slowFirst ? 0.08 : 0.05) * aS;
        auto row = [&](const char* measure, double truth, double result, double tolerance) {
            std::printf("truth row | FLIM double exp., pooled mixture, %-14s | %-20s | truth %11.5g | result %11.5g | "
                        "tolerance %9.3g\n",
                        r.name, measure, truth, result, tolerance);
        };
        row("tau1 (ns)", tauL, h.tau1, 0.02 * tauL);
        row("tau2 (ns)", tauS, h.tau2, 0.02 * tauS);
        row("amplitude1", aL, h.amplitude1, tolL);
        row("amplitude2", aS, h.amplitude2, tolS);
        row("ratio", aS / aL, h.amplitude2 / h.amplitude1, 0.05);
        row("photons", double(inside), double(h.photonCount()), 0);
        EXPECT_NEAR(h.tau1, tauL, 0.02 * tauL);
        EXPECT_NEAR(h.tau2, tauS, 0.02 * tauS);
        EXPECT_NEAR(h.amplitude1, aL, tolL);
        EXPECT_NEAR(h.amplitude2, aS, tolS);
        EXPECT_NEAR(h.amplitude2 / h.amplitude1, aS / aL, 0.05);
        EXPECT_EQ(h.photonCount(), inside);
        EXPECT_EQ(h.peakBin, kStart);
        EXPECT_EQ(flimLifetimeText(h),
                  QString::asprintf("%.3g / %.3g(%ld%%) ns ", h.tau1, h.tau2, long(h.amplitude2 / h.amplitude1 * 100)));

        // scipy on the same fitted bins, from the mixture's values at the first fitted bin.
        const double lead = double(h.fitFirstBin - h.peakBin) * kBin;
        std::ostringstream in;
        in.precision(17);
        for (int b = h.fitFirstBin; b <= h.fitLastBin; ++b)
            in << h.bins[size_t(b)] << ' ';
        in << '\n' << kBin << '\n'
           << aL * std::exp(-lead / tauL) << ' ' << -1 / tauL << ' ' << aS * std::exp(-lead / tauS) << ' ' << -1 / tauS
           << '\n';
        std::string out;
        ASSERT_TRUE(runPythonScript(kScipyDoubleExp, in.str(), "", &out)) << "scipy failed";
        std::istringstream ps(out);
        double p[4] = {0, 0, 0, 0};
        ps >> p[0] >> p[1] >> p[2] >> p[3];
        if (p[0] * std::exp(-p[1] * lead) < p[2] * std::exp(-p[3] * lead)) {
            std::swap(p[0], p[2]);
            std::swap(p[1], p[3]);
        }
        const double scipyTau1 = -1 / p[1], scipyTau2 = -1 / p[3];
        const double scipyA1 = p[0] * std::exp(lead / scipyTau1), scipyA2 = p[2] * std::exp(lead / scipyTau2);
        row("tau1 vs scipy (ns)", scipyTau1, h.tau1, 1e-4 * scipyTau1);
        row("tau2 vs scipy (ns)", scipyTau2, h.tau2, 1e-4 * scipyTau2);
        row("amplitude1 vs scipy", scipyA1, h.amplitude1, 1e-4 * scipyA1);
        row("amplitude2 vs scipy", scipyA2, h.amplitude2, 1e-4 * scipyA2);
        EXPECT_NEAR(h.tau1, scipyTau1, 1e-4 * scipyTau1);
        EXPECT_NEAR(h.tau2, scipyTau2, 1e-4 * scipyTau2);
        EXPECT_NEAR(h.amplitude1, scipyA1, 1e-4 * scipyA1);
        EXPECT_NEAR(h.amplitude2, scipyA2, 1e-4 * scipyA2);
    }
}

// The lifetime map of a photon-counting frame on the offered settings (the fit method the
// program starts with, each pixel fitted alone: a frame-block length of 1, the whole fit range):
// 8 x 4 pixels of 3000 photons each, decays of 2 ns in the left half and 4 ns in the right,
// from time channel 100. Every pixel's lifetime within 20 % of its truth (some 3 times the
// scatter of 3000 photons, about nine a bin, fitted unweighted), each half's mean within 3 %;
// the 1/e method's map too.
TEST_F(FlimTruth, lifetimeMapShowsEachPixelsLifetime)
{
    constexpr int kW = 8, kH = 4, kPhotons = 3000;
    auto img = std::make_unique<SeqImageOffline>(1);
    auto flim = std::make_shared<FlimImage>();
    flim->setFitRange(0, 4095);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kW, kH, 1, 1, 1,
                                 [](SeqImageOnDisk* s) {
                                     auto* p = static_cast<uint16_t*>(s->rawDataPtr(0, 0, 0));
                                     std::fill_n(p, kW * kH, uint16_t(kPhotons));
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    std::mt19937 rng(77);
    std::vector<int> all;
    std::vector<uint32_t> first;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            first.push_back(uint32_t(all.size()));
            std::exponential_distribution<double> decay(1.0 / (x < kW / 2 ? 2.0 : 4.0));
            for (int k = 0; k < kPhotons; ++k)
                all.push_back(std::min(4094, 100 + int(decay(rng) / kFlimDefaultBinWidthNs)));
        }
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img->flim = flim;
    ASSERT_EQ(flimFrameBlockLength(), 1);
    for (const int method : {1, 3}) {
        SCOPED_TRACE(method);
        MethodScope scope(method);
        std::vector<float> map;
        int64_t w = 0, h = 0;
        ASSERT_EQ(flim->lifetimeMap(*img, 0, 0, flimFrameBlockLength(), &map, &w, &h), 0);
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        double left = 0, right = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double truth = x < kW / 2 ? 2.0 : 4.0, v = map[size_t(y * kW + x)];
                EXPECT_NEAR(v, truth, 0.2 * truth) << x << "," << y;
                (x < kW / 2 ? left : right) += v / (kW / 2 * kH);
            }
        std::printf("truth row FLIM lifetime map, method %d: left half %.3f ns (truth 2), right half %.3f ns (truth "
                    "4)\n",
                    method, left, right);
        EXPECT_NEAR(left, 2.0, 0.06);
        EXPECT_NEAR(right, 4.0, 0.12);
    }
}

} // namespace flimTruth
