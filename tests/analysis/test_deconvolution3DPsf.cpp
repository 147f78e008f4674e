// Deconvolution with a measured PSF: the box resampling, the Wiener filter against numpy, a
// blurred point restored in place, and refusals.
#include "analysis/Deconvolution3DPsf.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>

// The worked mapping along x: w = 64 at 0.5 µm, a PSF of 32 pixels at 0.25 µm.
TEST(Deconvolution3DPsf, AxisRangesAverageAndClip)
{
    const std::vector<DeconvPsfRange> r = deconvPsfAxisRanges(64, 32, 0.5 / 0.25, true, false);
    struct Case {
        int64_t t, start, count;
    };
    for (const Case& c : {Case{32, 16, 2}, {31, 14, 2}, {24, 0, 2}, {23, 0, 1}, {22, 0, 0}, {0, 0, 0}, {39, 30, 2},
                          {40, 0, 0}, {63, 0, 0}}) {
        EXPECT_EQ(r[size_t(c.t)].count, c.count) << c.t;
        if (c.count) {
            EXPECT_EQ(r[size_t(c.t)].start, c.start) << c.t;
        }
    }
    // A coarser PSF: each voxel takes a single pixel; z ranges may be empty.
    const std::vector<DeconvPsfRange> coarse = deconvPsfAxisRanges(8, 8, 0.5, true, false);
    EXPECT_EQ(coarse[4].start, 4);
    EXPECT_EQ(coarse[4].count, 1);
    EXPECT_EQ(coarse[5].count, 1);
    EXPECT_EQ(deconvPsfAxisRanges(8, 8, 0.5, false, false)[4].count, 0);
    // Steps known in one image only: the ranges run backwards and are empty.
    for (const DeconvPsfRange& z : deconvPsfAxisRanges(4, 4, 0.5 / -1.0, false, false))
        EXPECT_EQ(z.count, 0);
}

namespace {

double psfGauss(int64_t dx, int64_t dy, int64_t dz)
{
    return std::exp(-0.5 * (double(dx * dx + dy * dy) / 2.0 + double(dz * dz) / 1.0));
}

// Signed wrap-around distance on an axis of n.
int64_t psfWrap(int64_t d, int64_t n)
{
    d = ((d % n) + n) % n;
    return d > n / 2 ? d - n : d;
}

// A point at (5, 7, 1) blurred circularly by the Gaussian PSF, and that PSF centred in its cube.
void psfBlurredPoint(int64_t w, int64_t h, int64_t n, std::vector<float>& image, std::vector<float>& psf)
{
    image.assign(size_t(w * h * n), 0.0f);
    psf.assign(image.size(), 0.0f);
    for (int64_t z = 0; z < n; ++z)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const size_t i = size_t((z * h + y) * w + x);
                image[i] = float(100 * psfGauss(psfWrap(x - 5, w), psfWrap(y - 7, h), psfWrap(z - 1, n)));
                psf[i] = float(psfGauss(x - w / 2, y - h / 2, z - n / 2));
            }
}


// numpy's answer on the stacks `image` and `psf`: `script` reads them as float32 (argv[1] and
// argv[2]) and writes `count` float64 values to argv[3], read back into `expected`.
::testing::AssertionResult psfNumpy(const std::vector<float>& image, const std::vector<float>& psf, const char* script,
                                    size_t count, std::vector<double>& expected)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("i.f32"), b = dir.filePath("p.f32"), ref = dir.filePath("r.f64");
    std::ofstream(a.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                          std::streamsize(image.size() * 4));
    std::ofstream(b.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(psf.data()),
                                                          std::streamsize(psf.size() * 4));
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script, a, b, ref});
    if (!py.waitForFinished(60000))
        return ::testing::AssertionFailure() << "Python did not finish";
    if (py.exitCode() != 0)
        return ::testing::AssertionFailure() << py.readAllStandardError().toStdString();
    expected.assign(count, 0.0);
    std::ifstream(ref.toStdString(), std::ios::binary)
        .read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * 8));
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Deconvolution3DPsf, BlurredPointIsRestoredAndMatchesNumpy)
{
    const int64_t w = 16, h = 12, n = 4;
    std::vector<float> image, psf;
    psfBlurredPoint(w, h, n, image, psf);
    std::vector<float> out;
    const double K = 1e-4;
    ASSERT_EQ(deconvolvePsfVolume(image, w, h, n, 0.2, 0.5, psf, w, h, n, 0.2, 0.5, K, out), 0);
    ASSERT_EQ(out.size(), image.size());
    const size_t peak = size_t(std::max_element(out.begin(), out.end()) - out.begin());
    EXPECT_EQ(peak, size_t((1 * h + 7) * w + 5));
    // Sharper than the blurred input: the neighbours lose against the peak.
    EXPECT_LT(out[peak + 1] / out[peak], image[peak + 1] / image[peak]);

    std::vector<double> expected;
    ASSERT_TRUE(psfNumpy(image, psf,
                         "import sys, numpy as np\n"
                         "s=(4,12,16)\n"
                         "I=np.fft.fftn(np.fromfile(sys.argv[1],dtype=np.float32).reshape(s).astype(float))\n"
                         "H=np.fft.fftn(np.fromfile(sys.argv[2],dtype=np.float32).reshape(s).astype(float))\n"
                         "H/=np.abs(H).max()\n"
                         "r=np.real(np.fft.ifftn(I*np.conj(H)/(np.abs(H)**2+1e-4)))\n"
                         "r=np.fft.fftshift(r); r[r<0]=0\n"
                         "r.tofile(sys.argv[3])\n",
                         out.size(), expected));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-4 + 1e-3 * std::abs(expected[i])) << i;
}

// Two images without a pixel size (a plain TIFF stack and its bead) are mapped pixel for
// pixel. Every voxel took the PSF's centre pixel, a PSF flat across x and y, and the blurred
// point came back as nothing but the mean of each plane.
TEST(Deconvolution3DPsf, uncalibratedPsfWasFlattenedToItsCentrePixel)
{
    const int64_t w = 16, h = 12, n = 4;
    std::vector<float> image, psf;
    psfBlurredPoint(w, h, n, image, psf);
    std::vector<float> calibrated, bare, oneBare;
    ASSERT_EQ(deconvolvePsfVolume(image, w, h, n, 0.2, -1, psf, w, h, n, 0.2, -1, 1e-4, calibrated), 0);
    ASSERT_EQ(deconvolvePsfVolume(image, w, h, n, 0, -1, psf, w, h, n, 0, -1, 1e-4, bare), 0);
    ASSERT_EQ(deconvolvePsfVolume(image, w, h, n, 0.2, -1, psf, w, h, n, 0, -1, 1e-4, oneBare), 0);
    const size_t point = size_t((1 * h + 7) * w + 5);
    for (const std::vector<float>* out : {&bare, &oneBare}) {
        ASSERT_EQ(out->size(), image.size());
        EXPECT_EQ(size_t(std::max_element(out->begin(), out->end()) - out->begin()), point);
        // The point restored, sharper than the blurred input, as with the pixel sizes known.
        EXPECT_LT((*out)[point + 1] / (*out)[point], image[point + 1] / image[point]);
        for (size_t i = 0; i < out->size(); ++i)
            ASSERT_NEAR((*out)[i], calibrated[i], 1e-3 + 1e-4 * std::abs(calibrated[i])) << i;
    }
}

// The image's spectrum was divided by its own largest magnitude before the filter, so the
// result was the image divided by its total intensity: a restored point of 100 photons came
// out as about 1.
TEST(Deconvolution3DPsf, resultWasDividedByTheImagesTotalIntensity)
{
    const int64_t w = 16, h = 16, n = 8;
    std::vector<float> image(size_t(w * h * n)), psf(image.size());
    double imageSum = 0;
    for (int64_t z = 0; z < n; ++z)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const double dx = double(x - w / 2), dy = double(y - h / 2), dz = double(z - n / 2);
                const double g = std::exp(-0.5 * (dx * dx + dy * dy + dz * dz) / 1.2);
                psf[size_t((z * h + y) * w + x)] = float(g);
                image[size_t((z * h + y) * w + x)] = float(500 * g);
                imageSum += 500 * g;
            }
    std::vector<float> out;
    ASSERT_EQ(deconvolvePsfVolume(image, w, h, n, 0.2, 0.5, psf, w, h, n, 0.2, 0.5, 1e-4, out), 0);
    double sum = 0;
    for (float v : out)
        sum += v;
    // The cut negative ripples of the sharp restoration add to the total: the image's scale
    // within a few times, where it was a ten-thousandth.
    EXPECT_GT(sum, 0.5 * imageSum);
    EXPECT_LT(sum, 5 * imageSum);
}

// A PSF that gives nothing in the cube (steps known in one image only) is refused instead of a
// normalisation by zero; K = 0 leaves no NaN where the PSF's spectrum vanishes.
TEST(Deconvolution3DPsf, EmptyPsfIsRefusedAndZeroKLeavesNoNaN)
{
    const int64_t w = 8, h = 8, n = 4;
    std::vector<float> image(size_t(w * h * n), 5.0f), psf(image.size(), 0.0f), out;
    psf[size_t((2 * h + 4) * w + 4)] = 1;
    EXPECT_EQ(deconvolvePsfVolume(image, w, h, n, 1, 0.5, psf, w, h, n, 1, -1, 0.01, out), 266);
    // A PSF of a single row along x: its spectrum is zero nowhere along x but K = 0 stays finite.
    std::vector<float> line(image.size(), 0.0f);
    for (int64_t x = 0; x < w; ++x)
        line[size_t((2 * h + 4) * w + x)] = 1;
    ASSERT_EQ(deconvolvePsfVolume(image, w, h, n, 1, -1, line, w, h, n, 1, -1, 0, out), 0);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

// A block of odd size on every axis (an ROI of 15 × 11 pixels, 5 slices): the PSF sits at the
// middle element of its cube, so the result is the restored stack moved circularly by half the
// size rounded down. Exchanging the halves with the last element left in place moved most of
// each axis one element off and tore the point apart at the wrap.
TEST(Deconvolution3DPsf, oddBlockSizesComeBackInPlace)
{
    const int64_t w = 15, h = 11, n = 5;
    std::vector<float> image, psf;
    psfBlurredPoint(w, h, n, image, psf);
    std::vector<float> out;
    ASSERT_EQ(deconvolvePsfVolume(image, w, h, n, 0.2, 0.5, psf, w, h, n, 0.2, 0.5, 1e-4, out), 0);
    ASSERT_EQ(out.size(), image.size());
    const size_t point = size_t((1 * h + 7) * w + 5);
    EXPECT_EQ(size_t(std::max_element(out.begin(), out.end()) - out.begin()), point);

    // numpy's Wiener filter of the same stacks, with the PSF's centre moved to the origin by
    // ifftshift (the standard way for any size), needs no shift afterwards.
    std::vector<double> expected;
    ASSERT_TRUE(psfNumpy(image, psf,
                         "import sys, numpy as np\n"
                         "s=(5,11,15)\n"
                         "I=np.fft.fftn(np.fromfile(sys.argv[1],dtype=np.float32).reshape(s).astype(float))\n"
                         "p=np.fromfile(sys.argv[2],dtype=np.float32).reshape(s).astype(float)\n"
                         "H=np.fft.fftn(np.fft.ifftshift(p))\n"
                         "H/=np.abs(H).max()\n"
                         "r=np.real(np.fft.ifftn(I*np.conj(H)/(np.abs(H)**2+1e-4)))\n"
                         "r[r<0]=0\n"
                         "r.tofile(sys.argv[3])\n",
                         out.size(), expected));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-4 + 1e-3 * std::abs(expected[i])) << i;
}
