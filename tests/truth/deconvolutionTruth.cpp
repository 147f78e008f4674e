// Truth table, 3-D deconvolution: a known object (four point sources and a short bar in a
// 32 x 32 x 12 stack) blurred with a known Gaussian PSF (a separable convolution written here,
// not the program's kernel), with and without Poisson noise, then deconvolved by the
// maximum-likelihood (Richardson-Lucy) run with that PSF's widths and by the measured-PSF
// (Wiener) filter with an image of the PSF as a bead and the offered K. Each row checks that
// the error to the truth falls below the blurred stack's and keeps falling with the iterations,
// that the total intensity is kept, that nothing is negative, and that the point sources come
// back at their places, sharper (a higher peak) than in the blurred stack.
#include "analysis/Deconvolution3D.h"
#include "analysis/Deconvolution3DPsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace deconvolutionTruth {

constexpr int64_t kW = 32, kH = 32, kZ = 12;
constexpr double kSigma = 1.5, kSigmaZ = 1.5; // pixels

struct Point {
    int x, y, z;
};
const Point kPoints[] = {{8, 8, 5}, {22, 9, 6}, {10, 23, 4}, {24, 22, 7}};

int64_t at(int64_t x, int64_t y, int64_t z) { return (z * kH + y) * kW + x; }

std::vector<float> object()
{
    std::vector<float> o(size_t(kW * kH * kZ), 0.0f);
    for (const Point& p : kPoints)
        o[size_t(at(p.x, p.y, p.z))] = 1000.0f;
    for (int x = 13; x <= 19; ++x) // a bar, 7 voxels long
        o[size_t(at(x, 16, 6))] = 300.0f;
    return o;
}

// Separable gaussian blur over the stack, zero outside it (the object lies well inside).
std::vector<float> blur(const std::vector<float>& in, double sigma, double sigmaZ)
{
    auto taps = [](double s) {
        const int r = int(std::ceil(4 * s));
        std::vector<double> t(size_t(2 * r + 1));
        double sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += t[size_t(k + r)] = std::exp(-0.5 * k * k / (s * s));
        for (double& v : t)
            v /= sum;
        return t;
    };
    std::vector<double> a(in.begin(), in.end()), b(a.size(), 0.0);
    const int64_t dims[3] = {kW, kH, kZ}, strides[3] = {1, kW, kW * kH};
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double> t = taps(axis == 2 ? sigmaZ : sigma);
        const int r = int(t.size() / 2);
        std::fill(b.begin(), b.end(), 0.0);
        for (int64_t z = 0; z < kZ; ++z)
            for (int64_t y = 0; y < kH; ++y)
                for (int64_t x = 0; x < kW; ++x) {
                    const int64_t c[3] = {x, y, z};
                    double s = 0;
                    for (int k = -r; k <= r; ++k) {
                        const int64_t q = c[axis] + k;
                        if (q >= 0 && q < dims[axis])
                            s += t[size_t(k + r)] * a[size_t(at(x, y, z) + k * strides[axis])];
                    }
                    b[size_t(at(x, y, z))] = s;
                }
        a.swap(b);
    }
    return std::vector<float>(a.begin(), a.end());
}

double rmsError(const std::vector<float>& a, const std::vector<float>& truth)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (double(a[i]) - truth[i]) * (double(a[i]) - truth[i]);
    return std::sqrt(s / double(a.size()));
}

double total(const std::vector<float>& a) { return std::accumulate(a.begin(), a.end(), 0.0); }

// The largest value within one voxel of a point, and whether it sits on the point itself.
float peakAt(const std::vector<float>& a, const Point& p, bool* onPoint)
{
    float best = -1;
    int64_t where = -1;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int64_t i = at(p.x + dx, p.y + dy, p.z + dz);
                if (a[size_t(i)] > best) {
                    best = a[size_t(i)];
                    where = i;
                }
            }
    *onPoint = where == at(p.x, p.y, p.z);
    return best;
}

std::vector<float> withPoissonNoise(const std::vector<float>& a, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<float> out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = a[i] > 0 ? float(std::poisson_distribution<int>(double(a[i]))(rng)) : 0.0f;
    return out;
}

void checkResult(const char* row, const std::vector<float>& result, const std::vector<float>& blurred,
                 const std::vector<float>& truth, double errorFactor, double totalTol)
{
    const double eBlur = rmsError(blurred, truth), eResult = rmsError(result, truth);
    std::printf("truth row deconvolution %s: rms error to the truth %.3f (blurred %.3f), total %.1f (truth %.1f)\n", row,
                eResult, eBlur, total(result), total(truth));
    EXPECT_LT(eResult, errorFactor * eBlur) << row;
    EXPECT_NEAR(total(result), total(truth), totalTol * total(truth)) << row;
    EXPECT_GE(*std::min_element(result.begin(), result.end()), 0.0f) << row;
    for (const Point& p : kPoints) {
        bool blurredOn = false, resultOn = false;
        const float before = peakAt(blurred, p, &blurredOn), after = peakAt(result, p, &resultOn);
        EXPECT_TRUE(resultOn) << row << ": point " << p.x << "," << p.y << "," << p.z;
        EXPECT_GT(after, 1.5f * before) << row << ": point " << p.x << "," << p.y << "," << p.z;
    }
}

// Richardson-Lucy with the PSF's own widths: the error falls with the iterations, the total
// stays, the points come back where they were; also on Poisson counts, and on counts about a
// subtracted background (values below 0 among them).
TEST(DeconvolutionTruth, gaussianMaximumLikelihoodRecoversTheObject)
{
    const std::vector<float> truth = object();
    const std::vector<float> kernel = deconvGaussianKernel(kSigma, kSigmaZ);
    ASSERT_FALSE(kernel.empty());
    for (const int noise : {0, 1, 2}) {
        std::vector<float> blurred = blur(truth, kSigma, kSigmaZ);
        if (noise == 1)
            blurred = withPoissonNoise(blurred, 3);
        if (noise == 2) {
            for (float& v : blurred)
                v += 10.0f;
            blurred = withPoissonNoise(blurred, 4);
            for (float& v : blurred)
                v -= 10.0f;
        }
        double previous = rmsError(blurred, truth);
        for (const int iterations : {10, 50}) {
            std::vector<float> result(truth.size(), -1.0f);
            ASSERT_EQ(padAndDeconvolve(blurred.data(), kW, kH, kZ, kernel, kDeconvKernelSize, kDeconvKernelSize,
                                       kDeconvKernelSize, iterations, result.data()),
                      0);
            const QByteArray row = QStringLiteral("maximum likelihood, %1 iterations%2")
                                       .arg(iterations)
                                       .arg(noise == 1   ? QStringLiteral(", Poisson noise")
                                            : noise == 2 ? QStringLiteral(", Poisson noise about a subtracted background")
                                                         : QString())
                                       .toUtf8();
            const double e = rmsError(result, truth);
            EXPECT_LT(e, previous) << row.constData();
            previous = e;
            if (iterations == 50) {
                // Noise about a background (sd 3) leaves less to restore. The total is the
                // observed sum: the truth's within three times its noise (Poisson counts of the
                // object and, about the background, of the background too).
                checkResult(row.constData(), result, blurred, truth, noise == 2 ? 0.97 : 0.6,
                            noise == 0 ? 0.01 : noise == 1 ? 0.04 : 0.18);
            } else {
                std::printf("truth row deconvolution %s: rms error to the truth %.3f\n", row.constData(), e);
            }
        }
    }
}

// The measured-PSF filter with a bead image of the same PSF (its own stack, 15 x 15 x 9 at the
// same voxel size) and the offered K.
TEST(DeconvolutionTruth, measuredPsfFilterSharpensTheObject)
{
    const std::vector<float> truth = object();
    const std::vector<float> blurred = blur(truth, kSigma, kSigmaZ);
    const int64_t pw = 15, ph = 15, pz = 9;
    std::vector<float> bead(size_t(pw * ph * pz));
    double sum = 0;
    for (int64_t z = 0; z < pz; ++z)
        for (int64_t y = 0; y < ph; ++y)
            for (int64_t x = 0; x < pw; ++x) {
                const double dx = double(x - pw / 2), dy = double(y - ph / 2), dz = double(z - pz / 2);
                const double v = std::exp(-0.5 * ((dx * dx + dy * dy) / (kSigma * kSigma) + dz * dz / (kSigmaZ * kSigmaZ)));
                bead[size_t((z * ph + y) * pw + x)] = float(v);
                sum += v;
            }
    for (float& v : bead)
        v = float(double(v) / sum);
    std::vector<float> result;
    const double K = deconvPsfRegularizationK();
    ASSERT_EQ(deconvolvePsfVolume(blurred, kW, kH, kZ, 0.1, 0.1, bead, pw, ph, pz, 0.1, 0.1, K, result), 0);
    ASSERT_EQ(result.size(), truth.size());
    // The filter restores what K leaves of the PSF's spectrum (for this PSF up to a quarter of
    // the sampling frequency): the error falls a little, the points come back sharper. Its
    // negative ripples are cut to 0, which adds to the total: within a factor of two of the
    // truth's, not of 1/6,000 as when the image's spectrum was scaled to its own largest value.
    checkResult("measured PSF (offered K)", result, blurred, truth, 0.99, 1.0);
}

} // namespace deconvolutionTruth
