// Particles in z-stacks and time series: counts per threshold and ROI and the size histogram
// against scipy.ndimage.label (face connectivity), the report's layout, the settings' limits,
// and the thresholds and sub-regions read as every reader reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageParticles3D.h"
#include "tests/support/pythonPeer.h"

namespace {

constexpr int kP3W = 16, kP3H = 12;

// An 8-bit image of `frames` frames and `planes` z slices, seeded random values 0 to 99.
void makeStack(SeqImageOffline& img, int64_t frames, int64_t planes, unsigned seed)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, kP3W, kP3H, 1, frames, planes,
                                [=](SeqImageOnDisk* im) -> statusT {
                                    std::mt19937 rng(seed);
                                    std::uniform_int_distribution<int> d(0, 99);
                                    for (int64_t f = 0; f < frames; ++f)
                                        for (int64_t z = 0; z < planes; ++z) {
                                            auto* p = static_cast<uint8_t*>(im->rawDataPtr(f, 0, z));
                                            for (int i = 0; i < kP3W * kP3H; ++i)
                                                p[i] = uint8_t(d(rng));
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    std::strcpy(img.dataID, "stack7");
}

// The voxels of ROI rectangle (x, y, w, h) over the layers, for the peer: one line per layer.
std::string roiVoxels(SeqImageOffline& img, bool zStack, int64_t layers, int x, int y, int w, int h)
{
    std::ostringstream out;
    out << w << ' ' << h << ' ' << layers << '\n';
    for (int64_t l = 0; l < layers; ++l) {
        const auto* p = static_cast<const uint8_t*>(zStack ? img.rawDataPtr(0, 0, l) : img.rawDataPtr(l, 0, 0));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                out << int(p[(y + r) * kP3W + x + c]) << ' ';
        out << '\n';
    }
    return out.str();
}

} // namespace

TEST(Particles3D, CountsAndHistogramMatchScipyLabel)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    for (const bool zStack : {true, false}) {
        SCOPED_TRACE(zStack ? "z-stack" : "time series");
        SeqImageOffline img(1);
        makeStack(img, zStack ? 1 : 7, zStack ? 6 : 1, zStack ? 3 : 4);
        img.roiList.add(Roi(rectT<double>(1, 2, 9, 7)));
        Particles3DSettings s;
        s.lowThreshold = 40;
        s.highThreshold = 90;
        s.thresholdSteps = 5;
        s.minParticleVoxels = 4;
        s.sizeBinWidth = 3;
        s.sizeHistogramMax = 20;
        Particles3DResult r;
        ASSERT_EQ(seqImageParticles3D(&img, s, &r), 0);
        ASSERT_EQ(r.stopped, 0);
        ASSERT_EQ(r.bins, 7);
        const int64_t layers = zStack ? 6 : 7;
        std::string out;
        ASSERT_TRUE(runPython("-c 'import sys, numpy as np, scipy.ndimage as nd\n"
                              "w, h, d = map(int, sys.stdin.readline().split())\n"
                              "v = np.array(sys.stdin.read().split(), dtype=float).reshape(d, h, w)\n"
                              "for i in range(5):\n"
                              "  t = np.float32(40 + i * (90 - 40) / 5.0)\n"
                              "  lab, n = nd.label(v >= np.trunc(t))\n"
                              "  sizes = nd.sum_labels(np.ones_like(v), lab, range(1, n + 1)).astype(int)\n"
                              "  hist = np.bincount(np.minimum(sizes // 3, 6), minlength=7)\n"
                              "  print(int((sizes >= 4).sum()), *hist)'",
                              roiVoxels(img, zStack, layers, 1, 2, 9, 7), &out))
            << out;
        std::istringstream in(out);
        QStringList lines = r.report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2 + 5);
        EXPECT_EQ(lines[0], QStringLiteral("3D particle analysis (particle number report) stack7"));
        EXPECT_EQ(lines[1], QStringLiteral("thres"));
        for (int i = 0; i < 5; ++i) {
            int counted = -1;
            in >> counted;
            const QStringList cells = lines[2 + i].split(QLatin1Char('\t'));
            ASSERT_EQ(cells.size(), 2);
            EXPECT_EQ(cells[0], QString::asprintf("%.3f", double(float(40 + i * 10.0))));
            EXPECT_EQ(cells[1].toInt(), counted) << i;
            for (int b = 0; b < 7; ++b) {
                int n = -1;
                in >> n;
                EXPECT_EQ(r.histogram[size_t(i * 7 + b)], n) << i << " bin " << b;
            }
        }
    }
}

TEST(Particles3D, SettingsLimitsAndBins)
{
    Particles3DSettings s;
    s.thresholdSteps = 0;
    s.minParticleVoxels = -3;
    s.sizeBinWidth = 0;
    s.sizeHistogramMax = 0;
    particles3DLimit(&s);
    EXPECT_EQ(s.thresholdSteps, 1);
    EXPECT_EQ(s.minParticleVoxels, 1);
    EXPECT_EQ(s.sizeBinWidth, 1);
    EXPECT_EQ(s.sizeHistogramMax, 1);
    s.sizeBinWidth = 10;
    s.sizeHistogramMax = 95;
    EXPECT_EQ(particles3DBins(s), 10);
    s.sizeHistogramMax = 5;
    particles3DLimit(&s);
    EXPECT_EQ(particles3DBins(s), 1);
}

TEST(Particles3D, RefusalsAndTwoRoiHeader)
{
    SeqImageOffline img(1);
    makeStack(img, 1, 3, 1);
    Particles3DSettings s;
    s.thresholdSteps = 1;
    Particles3DResult r;
    EXPECT_EQ(seqImageParticles3D(&img, s, &r), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("No ROI is specified."));
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    img.roiList.add(Roi(rectT<double>(5, 5, 4, 4)));
    s.lowThreshold = 50;
    ASSERT_EQ(seqImageParticles3D(&img, s, &r), 0);
    EXPECT_TRUE(r.report.contains(QStringLiteral("\nthres\tRoi(1)\tRoi(2)\n50.000\t")));
    // the histogram image: bins x steps floats
    std::unique_ptr<SeqImageOnDisk> made;
    ASSERT_EQ(particles3DHistogramImage(r, &made), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pixelType, 6);
    const auto* p = static_cast<const float*>(made->rawDataPtr(0, 0, 0));
    for (size_t k = 0; k < r.histogram.size(); ++k)
        EXPECT_EQ(p[k], float(r.histogram[k]));
    // Shown at 500 %: five points per bin across and per threshold step down.
    EXPECT_EQ(made->magnification, 500.0);
    const rectT<double> shown = made->displayRect();
    EXPECT_EQ(shown.s.x, 5.0 * r.bins);
    EXPECT_EQ(shown.s.y, 5.0 * r.steps);
}

// Regression: a threshold kept only the low 8 bits of the pixel type, so 256 on an 8-bit stack
// became 0 and the whole block was one particle.
TEST(Particles3D, RegressionThresholdsSaturateToThePixelType)
{
    SeqImageOffline img(1);
    makeStack(img, 1, 4, 2);
    img.roiList.add(Roi(rectT<double>(0, 0, kP3W, kP3H)));
    Particles3DSettings s;
    s.lowThreshold = 256;
    s.highThreshold = 300;
    s.thresholdSteps = 1;
    s.minParticleVoxels = 1;
    Particles3DResult r;
    ASSERT_EQ(seqImageParticles3D(&img, s, &r), 0);
    EXPECT_TRUE(r.report.endsWith(QStringLiteral("256.000\t0\n"))) << r.report.toStdString();
    for (int32_t n : r.histogram)
        EXPECT_EQ(n, 0);
}

// Regression: a ROI in a later sub-region was read at its offset inside that sub-region but
// from the start of the plane, that is in the first sub-region's pixels.
TEST(Particles3D, RegressionRoiInTheSecondSubRegionReadsItsOwnPixels)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 20, 4, 1, 1, 2, nullptr, nullptr, 0), 0);
    img.subRects = {rectT<int>(0, 0, 10, 4), rectT<int>(10, 0, 10, 4)};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    for (int64_t z = 0; z < 2; ++z) {
        auto* p = static_cast<uint8_t*>(img.rawDataPtr(0, 0, z));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0, 80);
        std::memset(p + 40, 200, 40);   // the second sub-rectangle bright, the first dark
    }
    img.roiList.add(Roi(rectT<double>(12, 1, 3, 2)));
    Particles3DSettings s;
    s.lowThreshold = 100;
    s.highThreshold = 200;
    s.thresholdSteps = 1;
    s.minParticleVoxels = 1;
    Particles3DResult r;
    ASSERT_EQ(seqImageParticles3D(&img, s, &r), 0);
    EXPECT_TRUE(r.report.endsWith(QStringLiteral("100.000\t1\n"))) << r.report.toStdString();
}

// Regression: a ROI that could not be located ended the counting, noted in `stopped`, but the
// report read like a whole analysis.
TEST(Particles3D, RegressionAStoppedCountSaysSoInTheReport)
{
    SeqImageOffline img(1);
    makeStack(img, 1, 4, 5);
    img.roiList.add(Roi(rectT<double>(1, 1, 5, 5)));
    img.roiList.add(Roi(rectT<double>(200, 200, 5, 5)));   // outside the frame
    Particles3DSettings s;
    s.lowThreshold = 40;
    s.highThreshold = 90;
    s.thresholdSteps = 3;
    Particles3DResult r;
    ASSERT_EQ(seqImageParticles3D(&img, s, &r), 0);
    EXPECT_NE(r.stopped, 0);
    const QStringList lines = r.report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);   // title, header, the one threshold counted, the note
    EXPECT_EQ(lines[2].split(QLatin1Char('\t')).size(), 2);   // the first ROI's count only
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("incomplete: the counting stopped"))) << lines[3].toStdString();
}

// Regression: a threshold above the pixel type's top value was held at the top, so the pixels at
// the top value (a saturated 8-bit or 16-bit block) counted as one particle although no value of
// the type reaches the threshold. One step below the top still finds the block.
TEST(Particles3D, RegressionThresholdAboveTheTypesTopCountsNothing)
{
    struct Case {
        int pixelType;
        double threshold;
        int expected;
    };
    for (const Case c : {Case{1, 256, 0}, Case{1, 300, 0}, Case{1, 255, 1}, Case{2, 65536, 0}, Case{2, 70000, 0},
                         Case{2, 65535, 1}}) {
        SeqImageOffline img(c.pixelType);
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), c.pixelType, kP3W, kP3H, 1, 1, 3,
                                    [&c](SeqImageOnDisk* im) -> statusT {
                                        for (int64_t z = 0; z < 3; ++z)
                                            for (int y = 2; y < 6; ++y)
                                                for (int x = 3; x < 8; ++x) {
                                                    void* p = im->rawDataPtr(0, 0, z);
                                                    if (c.pixelType == 1)
                                                        static_cast<uint8_t*>(p)[y * kP3W + x] = 255;
                                                    else
                                                        static_cast<uint16_t*>(p)[y * kP3W + x] = 65535;
                                                }
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        img.roiList.add(Roi(rectT<double>(0, 0, kP3W, kP3H)));
        Particles3DSettings s;
        s.lowThreshold = c.threshold;
        s.highThreshold = c.threshold + 10;
        s.thresholdSteps = 1;
        s.minParticleVoxels = 1;
        Particles3DResult r;
        ASSERT_EQ(seqImageParticles3D(&img, s, &r), 0);
        EXPECT_TRUE(r.report.endsWith(QStringLiteral("\t%1\n").arg(c.expected)))
            << "type " << c.pixelType << " threshold " << c.threshold << ": " << r.report.toStdString();
        int total = 0;
        for (int32_t n : r.histogram)
            total += n;
        EXPECT_EQ(total, c.expected) << "type " << c.pixelType << " threshold " << c.threshold;
    }
}
