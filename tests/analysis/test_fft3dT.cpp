#include "analysis/fft3dT.h"

#include "analysis/Deconvolution3DPsf.h"
#include "core/longWork.h"
#include "platform/files/commandPeriod.h"
#include "tests/support/pythonPeer.h"

#include <random>
#include <sstream>

namespace {

fft3dT<float> randomCube(int w, int h, int d, unsigned seed)
{
    fft3dT<float> c(vec3<int>(w, h, d));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int64_t i = 0; i < c.count(); ++i)
        c.data()[i] = {u(rng), u(rng)};
    return c;
}

// Leaves the Command-period flag up for the test's duration only.
struct CommandPeriodHeld {
    CommandPeriodHeld() { setCommandPeriodDown(true); }
    ~CommandPeriodHeld() { setCommandPeriodDown(false); }
};

} // namespace

TEST(Fft3dT, MatchesNumpyOnPowerOfTwoAndOtherSizes)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    struct Case {
        int w, h, d;
    } cases[] = {{100, 60, 7}, {64, 64, 1}, {300, 2, 3}};
    for (const Case& c : cases) {
        for (bool forward : {true, false}) {
            fft3dT<float> cube = randomCube(c.w, c.h, c.d, unsigned(c.w + c.d + forward));
            std::ostringstream in;
            in.precision(9);
            for (int64_t i = 0; i < cube.count(); ++i)
                in << cube.data()[i].re << ' ' << cube.data()[i].im << ' ';
            in << '\n';
            ASSERT_EQ(cube.fft(forward), 0);
            std::string out;
            const std::string f = forward ? "np.fft.fftn" : "np.fft.ifftn";
            ASSERT_TRUE(runPython("-c \"import sys,numpy as np\n"
                                  "v=np.array(sys.stdin.readline().split(),float)\n"
                                  "c=(v[0::2]+1j*v[1::2]).reshape(" + std::to_string(c.d) + "," + std::to_string(c.h) +
                                      "," + std::to_string(c.w) + ")\n"
                                  "F=" + f + "(c).ravel()\n"
                                  "print(' '.join('%r %r'%(z.real,z.imag) for z in F))\"",
                                  in.str(), &out));
            std::istringstream s(out);
            double worst = 0, scale = forward ? std::sqrt(double(cube.count())) : 1.0 / std::sqrt(double(cube.count()));
            for (int64_t i = 0; i < cube.count(); ++i) {
                double re = 0, im = 0;
                s >> re >> im;
                worst = std::max({worst, std::abs(cube.data()[i].re - re), std::abs(cube.data()[i].im - im)});
            }
            EXPECT_LT(worst / scale, 1e-5) << c.w << "x" << c.h << "x" << c.d << (forward ? " forward" : " inverse");
        }
    }
}

TEST(Fft3dT, ForwardThenInverseGivesTheCubeBack)
{
    fft3dT<float> cube = randomCube(64, 64, 1, 9);
    const fft3dT<float> before = cube;
    ASSERT_EQ(cube.fft(true), 0);
    ASSERT_EQ(cube.fft(false), 0);
    for (int64_t i = 0; i < cube.count(); ++i) {
        ASSERT_NEAR(cube.data()[i].re, before.data()[i].re, 1e-5);
        ASSERT_NEAR(cube.data()[i].im, before.data()[i].im, 1e-5);
    }
}

TEST(Fft3dT, SwapHalvesIsItsOwnInverseOnEvenSizesAndLeavesAnOddLastElement)
{
    fft3dT<float> cube = randomCube(8, 6, 4, 3);
    const fft3dT<float> before = cube;
    cube.swapHalves();
    // The element at (0, 0, 0) goes to the centre (4, 3, 2).
    EXPECT_EQ(cube.data()[(2 * 6 + 3) * 8 + 4].re, before.data()[0].re);
    cube.swapHalves();
    EXPECT_EQ(std::memcmp(cube.data(), before.data(), size_t(cube.count()) * 8), 0);

    fft3dT<float> odd(vec3<int>(5, 1, 1));
    for (int i = 0; i < 5; ++i)
        odd.data()[i] = {float(i), 0};
    odd.swapHalves();
    const float want[] = {2, 3, 0, 1, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(odd.data()[i].re, want[i]) << i;
}

TEST(Fft3dT, NormalizeLeavesTheLargestMagnitudeAtOne)
{
    fft3dT<float> cube(vec3<int>(3, 2, 1));
    cube.data()[4] = {3, -4};
    cube.data()[1] = {1, 0};
    cube.normalize();
    EXPECT_FLOAT_EQ(std::hypot(cube.data()[4].re, cube.data()[4].im), 1.0f);
    EXPECT_FLOAT_EQ(cube.data()[1].re, 0.2f);
    fft3dT<float> zero(vec3<int>(2, 2, 2));
    zero.normalize();
    EXPECT_EQ(zero.data()[0].re, 0.0f);
}

TEST(Fft3dT, CommandPeriodStopsTheTransformWithCancel)
{
    fft3dT<float> cube = randomCube(16, 16, 4, 5);
    {
        CommandPeriodHeld held;
        EXPECT_EQ(cube.fft(true), kErrCancel);
    }
    fft3dT<float> empty;
    EXPECT_EQ(empty.fft(true), kErrGeneral);
}

TEST(Fft3dT, ACancelledDeconvolutionAnswersCancelAndGivesNoResult)
{
    const int64_t w = 8, h = 8, n = 4;
    std::vector<float> image(size_t(w * h * n), 1.0f), psf(image.size(), 0.0f), out;
    psf[size_t((2 * h + 4) * w + 4)] = 1;
    // The work runs through the program's long-work runner; here one that presses the keys.
    longWorkRunner() = [](const std::function<statusT()>& work) {
        CommandPeriodHeld held;
        return work();
    };
    EXPECT_EQ(runLongWork([&] { return deconvolvePsfVolume(image, w, h, n, 1, 1, psf, w, h, n, 1, 1, 0.01, out); }),
              kErrCancel);
    longWorkRunner() = nullptr;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(deconvolvePsfVolume(image, w, h, n, 1, 1, psf, w, h, n, 1, 1, 0.01, out), 0);
    EXPECT_EQ(out.size(), image.size());
}
