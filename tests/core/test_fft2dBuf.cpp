#include "core/Fft2dBuf.h"

#include "tests/support/pythonPeer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

void fillPlane(matT<float>& m, int64_t w, int64_t h, unsigned seed)
{
    ASSERT_EQ(m.setShape(w, h), 0);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int64_t i = 0; i < m.count(); ++i)
        m.data()[i] = u(rng);
}

std::string planeText(const matT<float>& m)
{
    std::ostringstream o;
    o.precision(9);
    for (int64_t i = 0; i < m.count(); ++i)
        o << m.data()[i] << ' ';
    return o.str();
}

} // namespace

TEST(Fft2dBuf, ForwardMatchesNumpyOnEvenOddAndPowerOfTwoShapes)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    // (w, h): rows of w elements, h rows; FFTW takes the shapes the band filter never pads to.
    const std::pair<int, int> shapes[] = {{8, 8}, {64, 16}, {5, 3}, {1, 7}};
    for (auto [w, h] : shapes) {
        Fft2dBuf b;
        fillPlane(b.real0, w, h, unsigned(w * 31 + h));
        fillPlane(b.imag0, w, h, unsigned(w * 17 + h + 1));
        const std::string in = planeText(b.real0) + "\n" + planeText(b.imag0) + "\n";
        ASSERT_EQ(fft2dTransform(b, true), 0);
        EXPECT_FALSE(b.firstRealCurrent);
        EXPECT_FALSE(b.firstImagCurrent);
        std::string out;
        const std::string script =
            "-c \"import sys,numpy as np\n"
            "r=np.array(sys.stdin.readline().split(),float).reshape(" + std::to_string(h) + "," + std::to_string(w) + ")\n"
            "i=np.array(sys.stdin.readline().split(),float).reshape(r.shape)\n"
            "F=np.fft.fft2(r+1j*i)\n"
            "print(' '.join(repr(v) for v in F.real.ravel()))\n"
            "print(' '.join(repr(v) for v in F.imag.ravel()))\"";
        ASSERT_TRUE(runPython(script, in, &out));
        std::istringstream s(out);
        for (const matT<float>* plane : {&b.real1, &b.imag1})
            for (int64_t k = 0; k < plane->count(); ++k) {
                double v = 0;
                s >> v;
                EXPECT_NEAR(plane->data()[k], v, 1e-4 * (1 + std::abs(v))) << w << "x" << h << " at " << k;
            }
    }
}

TEST(Fft2dBuf, OnesGiveTheirCountAtZeroFrequency)
{
    Fft2dBuf b;
    ASSERT_EQ(b.real0.setShape(8, 8), 0);
    ASSERT_EQ(b.imag0.setShape(8, 8), 0);
    for (int64_t i = 0; i < 64; ++i)
        b.real0.data()[i] = 1.f;
    ASSERT_EQ(fft2dTransform(b, true), 0);
    EXPECT_FLOAT_EQ(b.currentReal().data()[0], 64.f);
    for (int64_t i = 1; i < 64; ++i) {
        EXPECT_NEAR(b.currentReal().data()[i], 0.f, 1e-5);
        EXPECT_NEAR(b.currentImag().data()[i], 0.f, 1e-5);
    }
    EXPECT_EQ(b.log2Size, 3);
    EXPECT_TRUE(b.fftSetup);
}

TEST(Fft2dBuf, ForwardThenScaledInverseReturnsTheInput)
{
    Fft2dBuf b;
    fillPlane(b.real0, 64, 16, 3);
    fillPlane(b.imag0, 64, 16, 4);
    const matT<float> r = b.real0, i = b.imag0;
    const float* storage0 = b.real0.data();
    ASSERT_EQ(fft2dTransform(b, true), 0);
    EXPECT_EQ(b.log2Size, 6);
    const float* storage1 = b.real1.data();
    ASSERT_EQ(fft2dTransformScaled(b, false), 0);
    // The inverse lands in the first planes; the scaled copy goes back into the second pair.
    EXPECT_FALSE(b.firstRealCurrent);
    EXPECT_FALSE(b.firstImagCurrent);
    // Planes of the right size are reused, not made again.
    EXPECT_EQ(b.real0.data(), storage0);
    EXPECT_EQ(b.real1.data(), storage1);
    for (int64_t k = 0; k < r.count(); ++k) {
        EXPECT_NEAR(b.currentReal().data()[k], r.data()[k], 1e-5);
        EXPECT_NEAR(b.currentImag().data()[k], i.data()[k], 1e-5);
    }
}

TEST(Fft2dBuf, RealOnlyScalingFlipsTheRealSelectorTwiceAndTheImaginaryOnce)
{
    Fft2dBuf b;
    fillPlane(b.real0, 16, 16, 5);
    ASSERT_EQ(b.imag0.setShape(16, 16), 0);
    const matT<float> r = b.real0;
    ASSERT_EQ(fft2dTransform(b, true), 0);
    // Forward: both selectors clear. The scaled inverse flips the real one twice (back to clear)
    // and the imaginary one once.
    ASSERT_EQ(fft2dTransformScaled(b, true), 0);
    EXPECT_FALSE(b.firstRealCurrent);
    EXPECT_TRUE(b.firstImagCurrent);
    for (int64_t k = 0; k < r.count(); ++k)
        EXPECT_NEAR(b.real1.data()[k], r.data()[k], 1e-5);
    // The current imaginary plane holds the unscaled output: N times the (zero) imaginary input.
    for (int64_t k = 0; k < r.count(); ++k)
        EXPECT_NEAR(b.imag0.data()[k], 0.f, 1e-3);
}

TEST(Fft2dBuf, OutsideInputMatrixSizesTheOutputPlanes)
{
    matT<float> image;
    fillPlane(image, 32, 8, 6);
    Fft2dBuf b;
    ASSERT_EQ(b.real0.setShape(4, 4), 0);
    ASSERT_EQ(b.imag0.setShape(32, 8), 0);
    b.inputMatrix = &image;
    ASSERT_EQ(fft2dTransform(b, true), 0);
    b.inputMatrix = nullptr;
    EXPECT_EQ(b.real1.w_, 32);
    EXPECT_EQ(b.real1.h_, 8);
    EXPECT_EQ(b.imag1.count(), 256);
    double sum = 0;
    for (int64_t k = 0; k < image.count(); ++k)
        sum += image.data()[k];
    EXPECT_NEAR(b.real1.data()[0], sum, 1e-4);
    // Back through the buffer's own planes: the outside matrix comes back.
    ASSERT_EQ(fft2dTransformScaled(b, false), 0);
    EXPECT_EQ(b.real0.w_, 32);
    for (int64_t k = 0; k < image.count(); ++k)
        EXPECT_NEAR(b.currentReal().data()[k], image.data()[k], 1e-5);
}

TEST(Fft2dBuf, MismatchedOrEmptyPlanesAreRefusedAndLeaveTheSelectors)
{
    Fft2dBuf empty;
    EXPECT_EQ(fft2dTransform(empty, true), kErrGeneral);
    EXPECT_EQ(fft2dTransformScaled(empty, false), kErrGeneral);
    EXPECT_TRUE(empty.firstRealCurrent);
    EXPECT_FALSE(empty.fftSetup);

    Fft2dBuf b;
    ASSERT_EQ(b.real0.setShape(8, 8), 0);
    ASSERT_EQ(b.imag0.setShape(8, 4), 0);
    EXPECT_EQ(fft2dTransform(b, true), kErrGeneral);
    EXPECT_TRUE(b.firstRealCurrent);
    EXPECT_TRUE(b.firstImagCurrent);
}

TEST(Fft2dBuf, BuffersTransformInParallelThroughTheSharedPlans)
{
    // Several threads on buffers of the same and of new sizes at once: the plan cache is shared
    // and planning is serialised, the transforms are not.
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &bad] {
            for (int rep = 0; rep < 20; ++rep) {
                Fft2dBuf b;
                const int w = 16 << (t % 3), h = 8 + 2 * (t % 2);
                b.real0.setShape(w, h);
                b.imag0.setShape(w, h);
                for (int64_t k = 0; k < b.real0.count(); ++k)
                    b.real0.data()[k] = float((k * 7 + t) % 13);
                const matT<float> r = b.real0;
                if (fft2dTransform(b, true) != 0 || fft2dTransformScaled(b, false) != 0) {
                    ++bad[size_t(t)];
                    continue;
                }
                for (int64_t k = 0; k < r.count(); ++k)
                    if (std::abs(b.currentReal().data()[k] - r.data()[k]) > 1e-4f)
                        ++bad[size_t(t)];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(bad[size_t(t)], 0) << "thread " << t;
}

TEST(Fft2dBuf, RealForwardIsTheComplexTransformsFirstHalfAndInvertsUnscaled)
{
    struct Shape {
        int64_t w, h;
    };
    for (const Shape sh : {Shape{1, 1}, Shape{7, 5}, Shape{8, 6}, Shape{33, 1}, Shape{1, 9}, Shape{64, 16}}) {
        Fft2dBuf complexBuf;
        fillPlane(complexBuf.real0, sh.w, sh.h, 41);
        ASSERT_EQ(complexBuf.imag0.setShape(sh.w, sh.h), 0);
        ASSERT_EQ(fft2dTransform(complexBuf, true), 0);

        Fft2dBuf b;
        ASSERT_EQ(fft2dRealAllocate(b, sh.w, sh.h), 0);
        const int64_t n = sh.w * sh.h;
        std::copy_n(complexBuf.real0.data(), n, b.realPlanes.real.get());
        ASSERT_EQ(fft2dTransformReal(b, true), 0);
        const int64_t half = b.realPlanes.spectrumWidth();
        EXPECT_EQ(half, sh.w / 2 + 1);
        const double tol = 1e-5 * double(n);
        for (int64_t y = 0; y < sh.h; ++y)
            for (int64_t x = 0; x < half; ++x) {
                const std::complex<float> v = b.realPlanes.spectrum[size_t(y * half + x)];
                EXPECT_NEAR(v.real(), *complexBuf.real1.at(x, y), tol) << sh.w << "x" << sh.h << " " << x << "," << y;
                EXPECT_NEAR(v.imag(), *complexBuf.imag1.at(x, y), tol) << sh.w << "x" << sh.h << " " << x << "," << y;
            }
        ASSERT_EQ(fft2dTransformReal(b, false), 0);
        for (int64_t i = 0; i < n; ++i)
            EXPECT_NEAR(b.realPlanes.real[size_t(i)], float(n) * complexBuf.real0.data()[i], tol) << i;
    }
}

TEST(Fft2dBuf, RealTransformsRefuseUnsizedPlanesAndFollowAResize)
{
    Fft2dBuf b;
    EXPECT_EQ(fft2dTransformReal(b, true), kErrGeneral);
    EXPECT_EQ(fft2dRealAllocate(b, 0, 4), kErrGeneral);
    EXPECT_EQ(fft2dRealAllocate(b, 4, -1), kErrGeneral);
    EXPECT_FALSE(b.realPlanes.real);
    // Sizes in turn, each transformed on its own plan; the sanitizer build checks the planes'
    // bounds and that they are freed by the allocator that made them.
    for (const int64_t side : {16, 5, 16, 3}) {
        ASSERT_EQ(fft2dRealAllocate(b, side, side + 1), 0);
        std::fill_n(b.realPlanes.real.get(), side * (side + 1), 1.0f);
        ASSERT_EQ(fft2dTransformReal(b, true), 0);
        EXPECT_FLOAT_EQ(b.realPlanes.spectrum[0].real(), float(side * (side + 1)));
        EXPECT_FLOAT_EQ(b.realPlanes.spectrum[1].real(), 0.0f);
    }
    EXPECT_TRUE(b.fftSetup);
    EXPECT_EQ(b.log2Size, 5);
    // A buffer moves with its planes; the one left behind holds none.
    Fft2dBuf moved = std::move(b);
    EXPECT_FALSE(b.realPlanes.real);
    ASSERT_EQ(fft2dTransformReal(moved, false), 0);
    // The last plane was 3 x 4 ones: the unscaled inverse gives 12 at every pixel.
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(moved.realPlanes.real[size_t(i)], 12.0f) << i;
}

// Buffers of one shape made one after another: each pair of planes lies at its own distance, and
// a plan made for the first must not run on the next (FFTW's one-point and vector solvers reach the
// imaginary plane through that distance). Each transform against a direct sum, forward and back.
TEST(Fft2dBuf, RegressionBuffersOfOneShapeTransformAlikeWhicheverMadeThePlan)
{
    struct Shape {
        int64_t w, h;
    };
    for (const Shape sh : {Shape{1, 1}, Shape{2, 1}, Shape{1, 3}, Shape{4, 4}, Shape{5, 3}}) {
        std::vector<std::unique_ptr<Fft2dBuf>> held;   // kept, so that no block is reused
        for (unsigned k = 0; k < 3; ++k) {
            auto& b = *held.emplace_back(std::make_unique<Fft2dBuf>());
            // Planes of other sizes in between move the next buffer's planes apart.
            std::vector<float> spacer(size_t(17 * (k + 1)));
            fillPlane(b.real0, sh.w, sh.h, 7 + k);
            std::vector<float> spacer2(size_t(29 * (k + 2)));
            fillPlane(b.imag0, sh.w, sh.h, 11 + k);
            const std::vector<float> re(b.real0.data(), b.real0.data() + b.real0.count());
            const std::vector<float> im(b.imag0.data(), b.imag0.data() + b.imag0.count());
            ASSERT_EQ(fft2dTransform(b, true), 0);
            for (int64_t v = 0; v < sh.h; ++v)
                for (int64_t u = 0; u < sh.w; ++u) {
                    std::complex<double> sum;
                    for (int64_t y = 0; y < sh.h; ++y)
                        for (int64_t x = 0; x < sh.w; ++x) {
                            const double a = -2 * M_PI * (double(u * x) / double(sh.w) + double(v * y) / double(sh.h));
                            sum += std::complex<double>(re[size_t(y * sh.w + x)], im[size_t(y * sh.w + x)]) *
                                   std::complex<double>(std::cos(a), std::sin(a));
                        }
                    EXPECT_NEAR(*b.real1.at(u, v), sum.real(), 1e-4) << sh.w << "x" << sh.h << " buffer " << k;
                    EXPECT_NEAR(*b.imag1.at(u, v), sum.imag(), 1e-4) << sh.w << "x" << sh.h << " buffer " << k;
                }
            ASSERT_EQ(fft2dTransformScaled(b, false), 0);
            for (int64_t i = 0; i < int64_t(re.size()); ++i) {
                EXPECT_NEAR(b.currentReal().data()[i], re[size_t(i)], 1e-5) << sh.w << "x" << sh.h << " buffer " << k;
                EXPECT_NEAR(b.currentImag().data()[i], im[size_t(i)], 1e-5) << sh.w << "x" << sh.h << " buffer " << k;
            }
        }
    }
}
