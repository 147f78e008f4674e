// The 3-D FFT band filter: cube sizing, the band-stop against numpy's FFT and analytic
// signals, the amplitude spectrum, and the filter run on a sequence.
#include "analysis/Fft3dFilter.h"
#include "platform/cpuset/qvCpuSet.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/roi/Roi.h"
#include "tests/support/pinnedToOneCpu.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <fftw3.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace {

std::vector<float> fft3dRandomVolume(int64_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-100, 100);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = d(rng);
    return v;
}

FFT3DfilterParam fft3dNoBands(bool powerOfTwo)
{
    FFT3DfilterParam p;
    p.powerOfTwo = powerOfTwo;
    p.yBand1FromX = p.yBand2FromX = false;
    return p;
}

void fft3dSetBand(FFT3DfilterParam& p, int axis, int band, double from, double to)
{
    p.axis[axis].bands[band] = FFT3DBand{true, from, to};
}

// numpy's answer on the volume `src` of nx × ny × nz: `script` reads it as float32 (argv[1], its
// sizes nz, ny, nx in argv[3] to argv[5]) and writes as many float64 values to argv[2], read back
// into `expected`.
::testing::AssertionResult fft3dNumpy(const std::vector<float>& src, int64_t nx, int64_t ny, int64_t nz, const char* script,
                                      std::vector<double>& expected)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return ::testing::AssertionFailure() << "no temporary folder";
    const QString in = dir.filePath("in.f32"), ref = dir.filePath("ref.f64");
    std::ofstream(in.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(src.data()), std::streamsize(src.size() * sizeof(float)));
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script, in, ref, QString::number(nz), QString::number(ny), QString::number(nx)});
    if (!py.waitForFinished(60000))
        return ::testing::AssertionFailure() << "Python did not finish";
    if (py.exitCode() != 0)
        return ::testing::AssertionFailure() << py.readAllStandardError().toStdString();
    expected.assign(src.size(), 0.0);
    std::ifstream(ref.toStdString(), std::ios::binary)
        .read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * sizeof(double)));
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Fft3dFilter, AxisSizing)
{
    struct Case {
        int64_t n;
        bool powerOfTwo, pad;
        int64_t N, o, e;
    };
    const Case cases[] = {
        {300, true, false, 256, 0, 256}, {300, true, true, 512, 106, 300}, {256, true, true, 256, 0, 256},
        {200, true, false, 128, 0, 128}, {12, true, false, 8, 0, 8},       {12, true, true, 16, 2, 12},
        {1, true, true, 1, 0, 1},        {300, false, true, 300, 0, 300}, {0, true, false, 1, 0, 1},
        {3, true, true, 4, 0, 3},
    };
    for (const Case& c : cases) {
        const Fft3dAxisSize s = fft3dAxisSize(c.n, c.powerOfTwo, c.pad);
        EXPECT_EQ(s.N, c.N) << c.n << " " << c.pad;
        EXPECT_EQ(s.o, c.o) << c.n << " " << c.pad;
        EXPECT_EQ(s.e, c.e) << c.n << " " << c.pad;
    }
}

// Without a band the cube goes forward and back: the source as float, in register with the
// source also when an axis is padded.
TEST(Fft3dFilter, NoBandReturnsTheSource)
{
    const int64_t nx = 37, ny = 20, nz = 3;
    const std::vector<float> src = fft3dRandomVolume(nx * ny * nz, 1);
    for (const bool p2 : {false, true}) {
        FFT3DfilterParam p = fft3dNoBands(p2);
        p.axis[0].pad = true;
        std::vector<float> out;
        Fft3dAxisSize s[3];
        ASSERT_EQ(fft3dFilterVolume(src.data(), nx, ny, nz, p, out, s), 0);
        const int64_t ex = s[0].e, ey = s[1].e, ez = s[2].e;
        EXPECT_EQ(ex, 37);
        EXPECT_EQ(ey, p2 ? 16 : 20);
        EXPECT_EQ(ez, p2 ? 2 : 3);
        for (int64_t k = 0; k < ez; ++k)
            for (int64_t y = 0; y < ey; ++y)
                for (int64_t x = 0; x < ex; ++x)
                    ASSERT_NEAR(out[size_t((k * ey + y) * ex + x)], src[size_t((k * ny + y) * nx + x)], 1e-3);
    }
}

// A cosine of 3 cycles survives a band-stop from 50 % to 100 % of Nyquist along x; one of 20
// cycles (above 16) is removed.
TEST(Fft3dFilter, BandStopRemovesAKnownFrequency)
{
    const int64_t nx = 64, ny = 8;
    std::vector<float> src(size_t(nx * ny)), low(src.size());
    for (int64_t y = 0; y < ny; ++y)
        for (int64_t x = 0; x < nx; ++x) {
            low[size_t(y * nx + x)] = float(10 * std::cos(2 * M_PI * 3 * double(x) / 64));
            src[size_t(y * nx + x)] = low[size_t(y * nx + x)] + float(5 * std::cos(2 * M_PI * 20 * double(x) / 64));
        }
    FFT3DfilterParam p = fft3dNoBands(true);
    fft3dSetBand(p, 0, 0, 0.5, 1.0);
    std::vector<float> out;
    Fft3dAxisSize s[3];
    ASSERT_EQ(fft3dFilterVolume(src.data(), nx, ny, 1, p, out, s), 0);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], low[i], 1e-4) << i;
    // The same band with its limits in the other order.
    fft3dSetBand(p, 0, 0, 1.0, 0.5);
    std::vector<float> swapped;
    ASSERT_EQ(fft3dFilterVolume(src.data(), nx, ny, 1, p, swapped, s), 0);
    EXPECT_EQ(swapped, out);
}

// FFTW's plans take as many threads as the process may run on CPUs, counted when the plan is
// made: planned for the whole machine on one core, a transform spent most of its real time with
// its threads waiting for each other's turn. Pinned or not, the result is the same filter.
TEST(Fft3dFilter, PlansUseTheCpuSet)
{
    const int64_t nx = 32, ny = 16, nz = 8;
    const std::vector<float> src = fft3dRandomVolume(nx * ny * nz, 11);
    FFT3DfilterParam p = fft3dNoBands(true);
    p.volume = true;
    fft3dSetBand(p, 0, 0, 0.2, 0.6);
    Fft3dAxisSize s[3];
    std::vector<float> wide, narrow;
    ASSERT_EQ(fft3dFilterVolume(src.data(), nx, ny, nz, p, wide, s), 0);
    EXPECT_EQ(fftwf_planner_nthreads(), qvUsableCpuCount());
    {
        PinnedToOneCpu pin;
        ASSERT_TRUE(pin.pinned());
        ASSERT_EQ(fft3dFilterVolume(src.data(), nx, ny, nz, p, narrow, s), 0);
        EXPECT_EQ(fftwf_planner_nthreads(), 1);
    }
    ASSERT_EQ(narrow.size(), wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
        ASSERT_NEAR(narrow[i], wide[i], 1e-3) << i;
    std::vector<float> again;
    ASSERT_EQ(fft3dFilterVolume(src.data(), nx, ny, nz, p, again, s), 0);
    EXPECT_EQ(fftwf_planner_nthreads(), qvUsableCpuCount());
}

// The Nyquist element lies exactly on the outer surface when `to` is 1 and is kept; the zero
// frequency is never cleared, even by a band from 0.
TEST(Fft3dFilter, BandSurfacesAndZeroFrequencyAreKept)
{
    const int64_t nx = 16;
    std::vector<float> src(static_cast<size_t>(nx));
    for (int64_t x = 0; x < nx; ++x)
        src[size_t(x)] = 7.0f + (x % 2 ? -2.0f : 2.0f);
    FFT3DfilterParam p = fft3dNoBands(true);
    fft3dSetBand(p, 0, 0, 0.0, 1.0);
    std::vector<float> out;
    Fft3dAxisSize s[3];
    ASSERT_EQ(fft3dFilterVolume(src.data(), nx, 1, 1, p, out, s), 0);
    for (int64_t x = 0; x < nx; ++x)
        EXPECT_NEAR(out[size_t(x)], src[size_t(x)], 1e-4) << x;
}

// The band filter against numpy: random volumes of lengths that are no powers of two, even and
// odd, two bands (band 1 x and y through the y link, band 2 on z only), mask built from signed
// indices. On an odd length the pair of frequencies ±(n - 1) / 2 is cleared or kept together.
TEST(Fft3dFilter, MatchesNumpyReference)
{
    const struct {
        int64_t nx, ny, nz;
    } cases[] = {{24, 18, 6}, {15, 9, 5}};
    for (const auto& c : cases) {
        const int64_t nx = c.nx, ny = c.ny, nz = c.nz;
        const std::vector<float> src = fft3dRandomVolume(nx * ny * nz, 7);
        FFT3DfilterParam p = fft3dNoBands(false);
        p.yBand1FromX = true;
        fft3dSetBand(p, 0, 0, 0.6, 0.2);
        fft3dSetBand(p, 2, 1, 0.3, 0.9);
        std::vector<float> out;
        Fft3dAxisSize s[3];
        ASSERT_EQ(fft3dFilterVolume(src.data(), nx, ny, nz, p, out, s), 0);

        std::vector<double> expected;
        ASSERT_TRUE(fft3dNumpy(src, nx, ny, nz,
                               "import sys, numpy as np\n"
                               "nz,ny,nx=int(sys.argv[3]),int(sys.argv[4]),int(sys.argv[5])\n"
                               "v=np.fromfile(sys.argv[1],dtype=np.float32).reshape(nz,ny,nx).astype(np.float64)\n"
                               "F=np.fft.fftn(v)\n"
                               "kz,ky,kx=np.meshgrid(*[np.fft.fftfreq(n)*n for n in (nz,ny,nx)],indexing='ij')\n"
                               "def r(N,f): return max(0.5/N,0.5*N*f)\n"
                               "# band 1: x and y from 20 % to 60 %, unbounded along z\n"
                               "s_in=(kx/r(nx,.2))**2+(ky/r(ny,.2))**2; s_out=(kx/r(nx,.6))**2+(ky/r(ny,.6))**2\n"
                               "c=(s_in>1)&(s_out<1)\n"
                               "t_in=(kz/r(nz,.3))**2; t_out=(kz/r(nz,.9))**2\n"
                               "c|=(t_in>1)&(t_out<1)\n"
                               "F[c]=0\n"
                               "np.real(np.fft.ifftn(F)).astype(np.float64).tofile(sys.argv[2])\n",
                               expected));
        ASSERT_EQ(out.size(), expected.size());
        double changed = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(out[i], expected[i], 2e-3) << nx << " x " << ny << " x " << nz << ", element " << i;
            changed = std::max(changed, std::abs(expected[i] - double(src[i])));
        }
        EXPECT_GT(changed, 1.0); // the bands did remove something
    }
}

// Five samples, band 50 % to 100 % of Nyquist (radii 1.25 and 2.5): frequency 2 lies inside the
// band and goes whole, frequency 1 and the mean stay whole.
TEST(Fft3dFilter, OddLengthBandRemovesBothHalvesOfAFrequency)
{
    const int64_t n = 5;
    std::vector<float> src(static_cast<size_t>(n)), kept(static_cast<size_t>(n));
    for (int64_t x = 0; x < n; ++x) {
        kept[size_t(x)] = float(3 + std::cos(2 * M_PI * double(x) / 5));
        src[size_t(x)] = kept[size_t(x)] + float(2 * std::cos(2 * M_PI * 2 * double(x) / 5 + 0.4));
    }
    FFT3DfilterParam p = fft3dNoBands(false);
    fft3dSetBand(p, 0, 0, 0.5, 1.0);
    std::vector<float> out;
    Fft3dAxisSize s[3];
    ASSERT_EQ(fft3dFilterVolume(src.data(), n, 1, 1, p, out, s), 0);
    ASSERT_EQ(out.size(), size_t(n));
    for (int64_t x = 0; x < n; ++x)
        EXPECT_NEAR(out[size_t(x)], kept[size_t(x)], 1e-4) << x;
}

// The spectrum: zero frequency at (N/2, N/2) holding the sum, a cosine's two peaks either side.
TEST(Fft3dFilter, SpectrumPutsZeroFrequencyInTheMiddle)
{
    const int64_t n = 64;
    std::vector<float> src(size_t(n * n));
    for (int64_t y = 0; y < n; ++y)
        for (int64_t x = 0; x < n; ++x)
            src[size_t(y * n + x)] = float(2 + std::cos(2 * M_PI * 5 * double(x) / 64));
    FFT3DfilterParam p = fft3dNoBands(true);
    p.spectrum = true;
    std::vector<float> out;
    Fft3dAxisSize s[3];
    ASSERT_EQ(fft3dFilterVolume(src.data(), n, n, 1, p, out, s), 0);
    ASSERT_EQ(out.size(), size_t(n * n));
    auto at = [&](int64_t x, int64_t y) { return out[size_t(y * n + x)]; };
    EXPECT_NEAR(at(32, 32), 2.0 * n * n, 0.5);
    EXPECT_NEAR(at(37, 32), 0.5 * n * n, 0.5);
    EXPECT_NEAR(at(27, 32), 0.5 * n * n, 0.5);
    EXPECT_NEAR(at(32, 33), 0.0, 0.5);
    // An odd width in exact mode.
    const std::vector<float> line = {1, 0, 0, 0, 0};
    std::vector<float> mag;
    p.powerOfTwo = false;
    ASSERT_EQ(fft3dFilterVolume(line.data(), 5, 1, 1, p, mag, s), 0);
    for (float m : mag)
        EXPECT_NEAR(m, 1.0, 1e-6); // a delta's spectrum is flat
}

TEST(Fft3dFilter, CommentPrintsStoredLimits)
{
    FFT3DfilterParam p = fft3dNoBands(true);
    fft3dSetBand(p, 0, 0, 0.5, 0.2);
    p.yBand1FromX = true; // y prints its own record even when it uses x's band
    fft3dSetBand(p, 2, 1, 0, 1);
    EXPECT_EQ(fft3dFilterComment(p), QStringLiteral("FFT cutoff: (50.00-20.00)(-)(-)(-)(-)(0.00-100.00)"));
}

namespace {

std::unique_ptr<SeqImageOffline> fft3dImage(int w, int h, int64_t frames, int64_t z)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st =
        img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, w, h, 1, frames, z,
                           [&](SeqImageOnDisk* s) {
                               for (int64_t f = 0; f < frames; ++f)
                                   for (int64_t k = 0; k < z; ++k) {
                                       auto* p = static_cast<uint16_t*>(s->rawDataPtr(f, 0, k));
                                       for (int64_t i = 0; i < int64_t(w) * h; ++i)
                                           p[i] = uint16_t((i * 7 + f * 3 + k * 11) % 1000);
                                   }
                               return statusT(0);
                           },
                           nullptr, 0);
    return st == 0 ? std::move(img) : nullptr;
}

} // namespace

// Odd lengths in exact mode: the spectrum is numpy's shifted one (frequencies in order, zero at
// n / 2), so a real image's magnitudes are symmetric about the centre.
TEST(Fft3dFilter, OddLengthSpectrumIsCentredInOrder)
{
    const struct {
        int64_t nx, ny, nz;
    } cases[] = {{5, 1, 1}, {7, 5, 3}, {8, 6, 1}};
    for (const auto& c : cases) {
        const int64_t nx = c.nx, ny = c.ny, nz = c.nz;
        const std::vector<float> src = fft3dRandomVolume(nx * ny * nz, 11);
        FFT3DfilterParam p = fft3dNoBands(false);
        p.spectrum = true;
        std::vector<float> out;
        Fft3dAxisSize s[3];
        ASSERT_EQ(fft3dFilterVolume(src.data(), nx, ny, nz, p, out, s), 0);

        std::vector<double> expected;
        ASSERT_TRUE(fft3dNumpy(src, nx, ny, nz,
                               "import sys, numpy as np\n"
                               "nz,ny,nx=int(sys.argv[3]),int(sys.argv[4]),int(sys.argv[5])\n"
                               "v=np.fromfile(sys.argv[1],dtype=np.float32).reshape(nz,ny,nx).astype(np.float64)\n"
                               "np.abs(np.fft.fftshift(np.fft.fftn(v))).astype(np.float64).tofile(sys.argv[2])\n",
                               expected));
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-3 * (1 + expected[i])) << nx << " x " << ny << " x " << nz
                                                                        << ", element " << i;
    }
}

// A 300 × 200 frame in power-of-two mode without padding: 256 × 128 pixels of float from the
// top-left corner, comment set; with x padding 300 × 128 in register.
TEST(Fft3dFilter, SequenceCropsAndPads)
{
    auto src = fft3dImage(300, 200, 1, 1);
    ASSERT_TRUE(src);
    for (const bool pad : {false, true}) {
        FFT3DfilterParam p = fft3dNoBands(true);
        p.axis[0].pad = pad;
        SeqImageOffline result(1);
        ASSERT_EQ(fft3DFilter(*src, p, &result), 0);
        EXPECT_EQ(result.pixelType, BioImage::kPixelFloat);
        const rectT<int> r = result.subregionRect(0);
        EXPECT_EQ(std::abs(r.s.x), pad ? 300 : 256);
        EXPECT_EQ(std::abs(r.s.y), 128);
        const auto* in = static_cast<const uint16_t*>(src->rawDataPtr(0, 0, 0));
        const auto* out = static_cast<const float*>(result.rawDataPtr(0, 0, 0));
        ASSERT_TRUE(in && out);
        const int64_t w = std::abs(r.s.x);
        for (int64_t y = 0; y < 128; y += 9)
            for (int64_t x = 0; x < w; x += 7)
                ASSERT_NEAR(out[y * w + x], float(in[y * 300 + x]), 0.05) << x << "," << y;
    }
}

// Twelve z slices as a volume: 8 planes cropped, 12 with z padding.
TEST(Fft3dFilter, SequenceVolumeOfZSlices)
{
    auto src = fft3dImage(16, 16, 1, 12);
    ASSERT_TRUE(src);
    for (const bool pad : {false, true}) {
        FFT3DfilterParam p = fft3dNoBands(true);
        p.volume = true;
        p.axis[2].pad = pad;
        SeqImageOffline result(1);
        ASSERT_EQ(fft3DFilter(*src, p, &result), 0);
        EXPECT_EQ(result.frameCount, pad ? 12 : 8);
        const auto* in = static_cast<const uint16_t*>(src->rawDataPtr(0, 0, 5));
        const auto* out = static_cast<const float*>(result.rawDataPtr(5, 0, 0));
        ASSERT_TRUE(in && out);
        EXPECT_NEAR(out[17], float(in[17]), 0.05);
    }
}

TEST(Fft3dFilter, SparseImageIsRefused)
{
    auto src = fft3dImage(8, 8, 1, 1);
    ASSERT_TRUE(src);
    src->stored.sparsePixN = 4;
    SeqImageOffline result(1);
    EXPECT_EQ(fft3DFilter(*src, fft3dNoBands(true), &result), 270);
    EXPECT_EQ(result.frameCount, SeqImageOffline(1).frameCount);
}

// A selected ROI in the second of two sub-regions: the filter transforms that ROI's pixels. The
// located offset and row length are those of the ROI's own sub-region, and were applied to the
// first sub-region's pixels, so the ROI got pixels from the wrong part of the frame.
TEST(Fft3dFilter, RoiInALaterSubregionReadsItsOwnPixels)
{
    // Sub-region 0 is 2 × 2 (pixel i holds 100 + i), sub-region 1 is 6 × 2 at x = 2 (pixel i
    // holds 500 + i); the frame is 8 × 2.
    SeqImageOffline src(1);
    ASSERT_EQ(src.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    src.subRects = {rectT<int>(0, 0, 2, 2), rectT<int>(2, 0, 6, 2)};
    ASSERT_EQ(src.clearData(), 0);
    src.setDataLoaded(true);
    ASSERT_EQ(src.subregionCount(), 2);
    auto* px = static_cast<uint16_t*>(src.rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 4; ++i)
        px[i] = uint16_t(100 + i);
    for (int i = 0; i < 12; ++i)
        px[4 + i] = uint16_t(500 + i);
    const struct {
        rectT<double> roi;
        std::vector<float> expected; // row by row
    } cases[] = {
        {rectT<double>(1, 0, 1, 2), {101, 103}},           // sub-region 0, column 1
        {rectT<double>(4, 0, 4, 2), {502, 503, 504, 505,   // sub-region 1, columns 2 … 5
                                     508, 509, 510, 511}},
    };
    for (const auto& c : cases) {
        while (src.roiList.count() > 0)
            src.roiList.deleteAt(0);
        ASSERT_NE(src.roiList.add(Roi(c.roi)), nullptr);
        src.activeRoi = 0;
        FFT3DfilterParam p = fft3dNoBands(false);
        SeqImageOffline result(1);
        ASSERT_EQ(fft3DFilter(src, p, &result), 0);
        ASSERT_EQ(result.pixelsPerFrame(), int64_t(c.expected.size())) << c.roi.o.x;
        const auto* out = static_cast<const float*>(result.rawDataPtr(0, 0, 0));
        ASSERT_NE(out, nullptr);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-3) << "ROI at x " << c.roi.o.x << ", pixel " << i;
    }
}
