// Maximum-likelihood deconvolution: the FFT convolution, the kernel and its wrapped placement,
// the iterations against numpy, and the run over a sequence.
#include "analysis/Deconvolution3D.h"
#include "analysis/QVfftwf.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>

TEST(Deconvolution3D, ConvolveWithUnitTransferKeepsTheInputAtOddWidth)
{
    const int W = 33, H = 6, D = 3;
    std::vector<float> in(size_t(W * H * D)), out(in.size());
    std::mt19937 rng(3);
    for (float& v : in)
        v = float(rng() % 1000);
    QVfftwf::Complex otf(int64_t(W / 2 + 1) * H * D);
    ASSERT_NE(otf.data(), nullptr);
    for (int64_t i = 0; i < otf.count(); ++i)
        otf.data()[i] = i % 2 ? 0.0f : 1.0f;
    ASSERT_EQ(convolveOtf(W, H, D, in.data(), otf, out.data()), 0);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-2) << i;
}

TEST(Deconvolution3D, KernelIsNormalisedAndRefusesZeroWidths)
{
    const std::vector<float> k = deconvGaussianKernel(2, 3);
    ASSERT_EQ(k.size(), size_t(32 * 32 * 32));
    EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-5);
    const size_t peak = size_t((16 * 32 + 16) * 32 + 16);
    EXPECT_EQ(std::max_element(k.begin(), k.end()) - k.begin(), ptrdiff_t(peak));
    EXPECT_NEAR(k[peak + 2] / k[peak], std::exp(-0.5 * 4 / 4), 1e-5);       // x = 2, σ = 2
    EXPECT_NEAR(k[peak + 3 * 1024] / k[peak], std::exp(-0.5 * 9 / 9), 1e-5); // z = 3, σz = 3
    // Symmetric about the peak (a kernel over −16 … 15 shifted the blur by half a voxel): the
    // −16 planes are empty and every other value has its mirror.
    const std::vector<float> wide = deconvGaussianKernel(8, 8);
    auto at = [&](int x, int y, int z) { return wide[size_t((z * 32 + y) * 32 + x)]; };
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(at(0, i, 16), 0.0f);
        EXPECT_EQ(at(i, 16, 0), 0.0f);
    }
    for (int d = 1; d <= 15; ++d) {
        EXPECT_EQ(at(16 + d, 16, 16), at(16 - d, 16, 16)) << d;
        EXPECT_EQ(at(16, 16 + d, 16), at(16, 16 - d, 16)) << d;
        EXPECT_EQ(at(16, 16, 16 + d), at(16, 16, 16 - d)) << d;
    }
    // Widths of 0 (the preferences' defaults) would fill the result with NaN.
    for (const auto& [s, sz] : {std::pair{0.0, 1.0}, {1.0, 0.0}, {-1.0, 1.0}, {NAN, 1.0}})
        EXPECT_TRUE(deconvGaussianKernel(s, sz).empty()) << s << " " << sz;
}

// Along x with w = 64 (W = 96): the kernel's peak at column 0, its negative coordinates at 80-95.
TEST(Deconvolution3D, KernelPlacementWrapsAroundTheOrigin)
{
    const int64_t W = 96, H = 40, D = 33;
    std::vector<float> kernel(size_t(32 * 32 * 32));
    for (int x = 0; x < 32; ++x)
        kernel[size_t((16 * 32 + 16) * 32 + x)] = float(x + 1); // row y = 16, z = 16
    std::vector<float> dst(size_t(W * H * D), -1);
    placeWrapped(dst.data(), W, H, D, kernel.data(), 32, 32, 32, -16, -16, -16, 0, 0);
    for (int64_t x = 0; x < W; ++x) {
        const float expect = x < 16 ? float(x + 17) : x >= 80 ? float(x - 80 + 1) : 0.0f;
        EXPECT_EQ(dst[size_t(x)], expect) << x;
    }
}

// A kernel of a single 1 at the origin returns the observation unchanged.
TEST(Deconvolution3D, DeltaKernelKeepsTheObservation)
{
    const int64_t w = 12, h = 10, Z = 2;
    std::vector<float> in(size_t(w * h * Z)), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(1 + (i * 37) % 50);
    const std::vector<float> k = deconvGaussianKernel(0.05, 0.05);
    ASSERT_EQ(padAndDeconvolve(in.data(), w, h, Z, k, 32, 32, 32, 3, out.data()), 0);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-3 * in[i]) << i;
}

// Three iterations against a numpy Richardson–Lucy on the same padded volume.
TEST(Deconvolution3D, MatchesNumpyRichardsonLucy)
{
    const int64_t w = 20, h = 14, Z = 3;
    std::vector<float> in(size_t(w * h * Z)), out(in.size());
    std::mt19937 rng(11);
    for (float& v : in)
        v = float(10 + rng() % 200);
    const std::vector<float> k = deconvGaussianKernel(1.5, 1.0);
    ASSERT_EQ(padAndDeconvolve(in.data(), w, h, Z, k, 32, 32, 32, 3, out.data()), 0);

    QTemporaryDir dir;
    const QString inPath = dir.filePath("in.f32"), kPath = dir.filePath("k.f32"), ref = dir.filePath("ref.f64");
    std::ofstream(inPath.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * 4));
    std::ofstream(kPath.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(k.data()), std::streamsize(k.size() * 4));
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, numpy as np\n"
              "Z,h,w=3,14,20\n"
              "v=np.fromfile(sys.argv[1],dtype=np.float32).reshape(Z,h,w).astype(float)\n"
              "k=np.fromfile(sys.argv[2],dtype=np.float32).reshape(32,32,32).astype(float)\n"
              "D,H,W=Z+32,h+32,w+32\n"
              "O=np.zeros((D,H,W)); O[:Z,:h,:w]=v\n"
              "K=np.zeros((D,H,W)); K[:32,:32,:32]=k; K=np.roll(K,(-16,-16,-16),axis=(0,1,2))\n"
              "F=np.fft.rfftn(K)\n"
              "conv=lambda a: np.fft.irfftn(np.fft.rfftn(a)*F,s=a.shape)\n"
              "E=O.copy(); S=O.sum()\n"
              "for i in range(3):\n"
              "  t=conv(E); r=np.where(np.abs(t)<1e-5,0,O/np.where(t==0,1,t)); E=E*conv(r); E*=S/E.sum()\n"
              "E[:Z,:h,:w].tofile(sys.argv[3])\n",
              inPath, kPath, ref});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    std::vector<double> expected(in.size());
    std::ifstream(ref.toStdString(), std::ios::binary)
        .read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * 8));
    double changed = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(out[i], expected[i], 1e-3 * std::abs(expected[i]) + 1e-3) << i;
        changed = std::max(changed, std::abs(expected[i] - in[i]));
    }
    EXPECT_GT(changed, 1.0);
}

// Data about a subtracted background hold values below 0: the ratio of a negative
// observation turned the estimate negative, and within a few iterations it ran away to values
// a thousand times the data's. Counts below 0 count as 0 and the estimate stays at or above 0.
TEST(Deconvolution3D, negativeDataMadeTheEstimateRunAway)
{
    const int64_t w = 16, h = 16, Z = 6;
    std::vector<float> in(size_t(w * h * Z)), out(in.size());
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (float& v : in)
        v = float(noise(rng));
    in[size_t((3 * h + 8) * w + 8)] += 500;
    const std::vector<float> k = deconvGaussianKernel(1.5, 1.5);
    ASSERT_EQ(padAndDeconvolve(in.data(), w, h, Z, k, 32, 32, 32, 20, out.data()), 0);
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    EXPECT_GE(*lo, 0.0f);
    EXPECT_LT(*hi, 2 * 500.0f);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

// The run over a sequence: every frame and channel, an 8-bit result saturated at 255, progress
// up to 100; zero widths refused before anything is written.
TEST(Deconvolution3D, SequenceRunFillsEveryFrameAndSaturates)
{
    SeqImageOffline src(1);
    ASSERT_EQ(src.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 8, 1, 2, 2,
                                [](SeqImageOnDisk* s) {
                                    for (int f = 0; f < 2; ++f)
                                        for (int z = 0; z < 2; ++z) {
                                            auto* p = static_cast<uint8_t*>(s->rawDataPtr(f, 0, z));
                                            // Frame 1: a blurred spot of peak 250 that
                                            // sharpens above 255; frame 0 flat.
                                            for (int i = 0; i < 64; ++i) {
                                                const double r2 = (i % 8 - 3) * (i % 8 - 3) + (i / 8 - 3) * (i / 8 - 3);
                                                p[i] = f ? uint8_t(250 * std::exp(-r2 / 4.5)) : 40;
                                            }
                                        }
                                    return statusT(0);
                                },
                                nullptr, 0),
              0);
    SeqImageOffline result(1);
    ASSERT_EQ(deconvolutionResultLike(src, false, result), 0);
    EXPECT_EQ(result.pixelType, BioImage::kPixelU8);
    EXPECT_EQ(result.frameCount, 2);
    EXPECT_EQ(result.zCount, 2);
    std::vector<int> seen;
    EXPECT_EQ(deconvolution3DclarityRun(src, 0, 1, 2, result), 266);
    ASSERT_EQ(deconvolution3DclarityRun(src, 1.0, 1.0, 5, result, [&](int p) { seen.push_back(p); }), 0);
    EXPECT_EQ(seen, (std::vector<int>{50, 100}));
    const auto* f1 = static_cast<const uint8_t*>(result.rawDataPtr(1, 0, 0));
    const auto* f0 = static_cast<const uint8_t*>(result.rawDataPtr(0, 0, 1));
    ASSERT_TRUE(f0 && f1);
    EXPECT_EQ(f1[27], 255);
    EXPECT_GT(f0[27], 0);
    // Signed 16-bit becomes unsigned 16-bit, float output when asked.
    SeqImageOffline s16(1), r16(1), rf(1);
    ASSERT_EQ(s16.setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, 4, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(deconvolutionResultLike(s16, false, r16), 0);
    EXPECT_EQ(r16.pixelType, BioImage::kPixelU16);
    ASSERT_EQ(deconvolutionResultLike(s16, true, rf), 0);
    EXPECT_EQ(rf.pixelType, BioImage::kPixelFloat);
}

// The result takes the source's calibration and scale bar: its settings (on or off, place,
// colour, font) were left behind, so the "deconvolved" window showed no bar where the source did.
TEST(Deconvolution3D, scaleBarSettingsWereLeftBehind)
{
    SeqImageOffline src(1), result(1);
    ASSERT_EQ(src.setupNewImage(vec2<int>(2, 2), BioImage::kPixelU16, 6, 5, 1, 3, 4, nullptr, nullptr, 0), 0);
    src.pixelSizeUm = 0.25f;
    src.scaleLength = 5.0f;
    src.stored.zIntervalUm = 0.5f;
    const uint8_t bar[6] = {1, 3, 0x80, 0x40, 12, 7};
    std::memcpy(src.stored.scaleParams, bar, sizeof bar);
    ASSERT_EQ(deconvolutionResultLike(src, false, result), 0);
    EXPECT_EQ(result.pixelSizeUm, 0.25f);
    EXPECT_EQ(result.scaleLength, 5.0f);
    EXPECT_EQ(result.stored.zIntervalUm, 0.5f);
    EXPECT_EQ(std::memcmp(result.stored.scaleParams, bar, sizeof bar), 0);
    EXPECT_EQ(result.binning.x, 2);
    EXPECT_EQ(result.frameCount, 3);
    EXPECT_EQ(result.zCount, 4);
}

// A source whose frame holds one sub-region away from the sensor's corner (a camera crop): the
// result covers the same sensor pixels inside the same frame, so its window shows the crop where
// the source shows it, at the same pixel places. The result was the crop alone at the corner.
TEST(Deconvolution3D, resultKeepsTheSourcesFrameAroundItsSubregion)
{
    struct Case {
        vec2<int> bin;
        rectT<int> full, sub;  // sensor pixels
    } cases[] = {
        {vec2<int>(1, 1), rectT<int>(0, 0, 32, 24), rectT<int>(8, 4, 16, 12)},
        {vec2<int>(2, 2), rectT<int>(0, 0, 64, 48), rectT<int>(16, 8, 32, 24)},
        {vec2<int>(1, 1), rectT<int>(0, 0, 16, 12), rectT<int>(0, 0, 16, 12)},
    };
    for (const Case& c : cases) {
        SeqImageOffline src(1), result(1);
        const int w = c.sub.s.x / c.bin.x, h = c.sub.s.y / c.bin.y;
        ASSERT_EQ(src.setupNewImage(c.bin, BioImage::kPixelU16, w, h, 1, 1, 2, nullptr, nullptr, 0), 0);
        src.resetImageArea(c.full, c.sub, c.bin);
        ASSERT_EQ(src.planeBytes(), size_t(w * h * 2));
        for (int z = 0; z < 2; ++z) {
            auto* p = static_cast<uint16_t*>(src.rawDataPtr(0, 0, z));
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < w * h; ++i)
                p[i] = uint16_t(100 + (i % w == w / 2 ? 900 : 0));
        }
        ASSERT_EQ(deconvolutionResultLike(src, false, result), 0);
        EXPECT_TRUE(result.fullRect.sameAs(c.full)) << c.sub.o.x;
        EXPECT_EQ(result.subregionCount(), 1);
        EXPECT_TRUE(result.subregionRect(0).sameAs(rectT<int>(c.sub.o.x / c.bin.x, c.sub.o.y / c.bin.y, w, h))) << c.sub.o.x;
        EXPECT_TRUE(result.subregionRect(0).sameAs(src.subregionRect(0)));
        EXPECT_TRUE(result.displayRect().sameAs(src.displayRect()));
        EXPECT_EQ(result.planeBytes(), src.planeBytes());
        ASSERT_EQ(deconvolution3DclarityRun(src, 1.0, 1.0, 3, result), 0);
        const auto* out = static_cast<const uint16_t*>(result.rawDataPtr(0, 0, 1));
        ASSERT_NE(out, nullptr);
        EXPECT_GT(out[(h / 2) * w + w / 2], out[(h / 2) * w]) << "the bright column stays brighter";
    }
}
