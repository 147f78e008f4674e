// The automatic particle thresholds against independent implementations: scikit-image's
// isodata threshold, and Huang and Wang's fuzzy measures written out in numpy from their
// formulas; and the particle count, whose particles are the pixels above the threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/core/BioImage.h"
#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageParticles.h"
#include "sequence/measure/particleThresholds.h"
#include "tests/support/pythonPeer.h"

namespace {

// Reads "i" or "f" and the values, one a line; prints the isodata, fuzzy-entropy and
// minimum-fuzziness thresholds. scikit-image counts integer data one bin per value and float
// data in 256 bins; the fuzzy measures take integer data over a wide range in 1024 bins.
constexpr const char* kReferenceScript = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
import numpy as np
from skimage.filters import threshold_isodata
from skimage.exposure import histogram
lines = sys.stdin.read().split()
kind, v = lines[0], np.array([float(x) for x in lines[1:]])
img = v.astype(np.int64) if kind == 'i' else v
iso = threshold_isodata(img)
if kind == 'i' and img.max() - img.min() + 1 <= 1024:
    centers, counts = np.unique(img, return_counts=True)
    centers = centers.astype(np.float64)
else:
    # Float data in 256 bins; integer data over more than 1024 values in 1024.
    counts, edges = np.histogram(img.astype(np.float64), bins=256 if kind == 'f' else 1024)
    centers = (edges[:-1] + edges[1:]) / 2
counts = counts.astype(np.float64)
C = centers[-1] - centers[0]
def measure(shannon):
    if len(centers) == 1:
        return centers[0]
    best, at = None, None
    for k in range(len(centers) - 1):
        if counts[k] == 0:
            continue
        t = centers[k]
        lo, hi = centers <= t, centers > t
        m0 = (counts[lo] * centers[lo]).sum() / counts[lo].sum()
        m1 = (counts[hi] * centers[hi]).sum() / counts[hi].sum()
        mu = np.where(lo, 1 / (1 + np.abs(centers - m0) / C), 1 / (1 + np.abs(centers - m1) / C))
        if shannon:
            with np.errstate(divide='ignore', invalid='ignore'):
                s = np.where(mu >= 1, 0.0, -mu * np.log(mu) - (1 - mu) * np.log(1 - mu))
            e = (counts * s).sum() / counts.sum()
        else:
            e = 1 - np.sqrt((counts * (2 * mu - 1) ** 2).sum()) / np.sqrt(counts.sum())
        if best is None or e < best:
            best, at = e, t
    return at
print(repr(float(iso)), repr(float(measure(True))), repr(float(measure(False))))
)PY";

struct Case {
    const char* name;
    bool integer;
    std::vector<double> values;
};

// Two populations of the given means and spreads, clipped to [lo, hi] and rounded for integer
// data.
std::vector<double> twoPopulations(unsigned seed, int n0, double m0, double s0, int n1, double m1, double s1,
                                   double lo, double hi, bool integer)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> a(m0, s0), b(m1, s1);
    std::vector<double> v;
    for (int i = 0; i < n0 + n1; ++i) {
        double x = i < n0 ? a(gen) : b(gen);
        x = std::min(hi, std::max(lo, x));
        v.push_back(integer ? std::round(x) : x);
    }
    return v;
}

std::vector<Case> cases()
{
    return {
        {"8-bit, dim background and bright cells", true, twoPopulations(1, 3000, 40, 8, 600, 170, 20, 0, 255, true)},
        {"8-bit, close populations", true, twoPopulations(2, 2000, 90, 15, 1500, 130, 15, 0, 255, true)},
        {"16-bit, wide range (fuzzy measures in 1024 bins)", true, twoPopulations(3, 2500, 800, 120, 900, 9000, 1500, 0, 65535, true)},
        {"signed 16-bit around zero", true, twoPopulations(4, 1500, -300, 60, 700, 400, 80, -32768, 32767, true)},
        {"float ratio values", false, twoPopulations(5, 2000, 0.4, 0.05, 800, 1.3, 0.2, 0, 5, false)},
        {"two values", true, {10, 10, 10, 200, 200}},
        {"skewed tail", true, twoPopulations(6, 4000, 20, 3, 100, 120, 40, 0, 255, true)},
    };
}

TEST(ParticleThresholds, equalIndependentImplementations)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, skimage");
    for (const Case& c : cases()) {
        std::ostringstream in;
        in.precision(17);
        in << (c.integer ? "i" : "f") << "\n";
        for (const double v : c.values)
            in << v << "\n";
        std::string out;
        ASSERT_TRUE(runPythonScript(kReferenceScript, in.str(), "", &out)) << c.name;
        std::istringstream got(out);
        double iso = 0, entropy = 0, fuzziness = 0;
        ASSERT_TRUE(bool(got >> iso >> entropy >> fuzziness)) << c.name << ": " << out;
        // Binned data: the same bins, their edges rounded alike up to a tiny fraction of a bin.
        const double tolerance = 1e-9 * (1 + std::fabs(iso));
        EXPECT_NEAR(particleAutoThreshold(2, c.values, c.integer), iso, c.integer ? 0 : tolerance) << c.name;
        EXPECT_NEAR(particleAutoThreshold(3, c.values, c.integer), entropy, tolerance) << c.name;
        EXPECT_NEAR(particleAutoThreshold(4, c.values, c.integer), fuzziness, tolerance) << c.name;
    }
}

TEST(ParticleThresholds, degenerateInput)
{
    const std::vector<double> none, one{7, 7, 7}, nans{NAN, 3, NAN};
    for (int method : {2, 3, 4}) {
        EXPECT_EQ(particleAutoThreshold(method, none, true), 0) << method;
        EXPECT_EQ(particleAutoThreshold(method, one, true), 7) << method;
        EXPECT_EQ(particleAutoThreshold(method, one, false), 7) << method;
        EXPECT_EQ(particleAutoThreshold(method, nans, false), 3) << method;
    }
}

// Methods 2 to 4 used to stop with "Igor Pro is not found in this computer."; the program now
// computes them: the counted particles are the pixels above the threshold.
TEST(ParticleThresholds, particleCountUsesTheAutomaticThreshold)
{
    const int w = 48, h = 40;
    std::vector<double> values = twoPopulations(7, w * h, 30, 6, 0, 0, 1, 0, 255, true);
    // Bright discs on the dim background.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (const auto& [cx, cy] : {std::pair{10, 10}, std::pair{32, 25}, std::pair{20, 32}})
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 16)
                    values[size_t(y * w + x)] = 150 + (x + y) % 40;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, w, h, 1, 1, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int i = 0; i < w * h; ++i)
                                        p[i] = uint8_t(values[size_t(i)]);
                                    return 0;
                                },
                                nullptr, 0),
              0);
    for (int method : {2, 3, 4}) {
        const double t = particleAutoThreshold(method, values, true);
        SeqParticleSettings s;
        s.method = method;
        s.minPix = 1;
        SeqParticleResult r;
        errorMessage(static_cast<const PlatformError*>(nullptr));
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, s, &r), 0) << method;
        int above = 0, inParticles = 0;
        for (const double v : values)
            above += v > t;
        for (const int a : r.areas)
            inParticles += a;
        EXPECT_EQ(inParticles, above) << method << " at " << t;
        EXPECT_GE(r.count, 3) << method;
        EXPECT_EQ(r.areas.size(), size_t(r.count)) << method;
        EXPECT_GE(r.areas[2], 40) << method << ": the three discs are the largest";
    }
}

} // namespace
