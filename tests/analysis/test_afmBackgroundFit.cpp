// The AFM background fit against numpy's least squares: a 256 × 256 tilted, curved substrate
// under 60 particles, levelled over the pixels at or below the threshold, must reach the exact
// minimum of the same ten-term model (the simplex alone stopped hundreds of times above it).
#include "analysis/AfmAnalysis.h"
#include "sequence/core/SeqImageOffline.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The true background: a tilt of a few hundred units over the frame and a bowl.
constexpr double kAfmBgTrue[10] = {500, 1.2, -0.004, 1e-5, -0.8, 0.003, -4e-6, 2e-4, -1e-6, 3e-9};

// numpy's levelling of heights z (flat) for the threshold without a trial fit: every pixel fitted
// first, then the pixels at or below the threshold of the levelled heights, until they stay the
// same; the selection it ends on.
#define AFM_LEVEL_FOR_THRESHOLD \
    "def fit(A, z, sel):\n" \
    "    n = np.linalg.norm(A[sel], axis=0)\n" \
    "    c, *_ = np.linalg.lstsq(A[sel] / n, z[sel], rcond=None)\n" \
    "    c = c / n\n" \
    "    c[0] = 0\n" \
    "    return z - A @ c\n" \
    "def threshold_selection(A, z, thr):\n" \
    "    sel = fit(A, z, np.ones(len(z), bool)) <= thr\n" \
    "    for _ in range(19):\n" \
    "        again = fit(A, z, sel) <= thr\n" \
    "        if not again.any() or (again == sel).all():\n" \
    "            break\n" \
    "        sel = again\n" \
    "    return sel\n"

// numpy's minimum of the same model over the pixels at or below the threshold, the threshold read
// against the heights levelled for it (AFM_LEVEL_FOR_THRESHOLD; no trial fit): the sum of squares
// and the levelled frame (background without its constant subtracted), as text, one number a
// line, sum first.
constexpr const char* kAfmLstsq = "import sys, numpy as np\n" AFM_LEVEL_FOR_THRESHOLD R"PY(
w, h, thr = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
z = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8').reshape(h, w)
y, x = np.mgrid[0:h, 0:w].astype(float)
terms = [np.ones_like(x), x, x**2, x**3, y, y**2, y**3, x*y, x*y**2, x*y**3]
A = np.stack([t.ravel() for t in terms], axis=1)
sel = threshold_selection(A, z.ravel(), thr)
# Columns scaled to unit norm so the solve is well conditioned; the coefficients scaled back.
norms = np.linalg.norm(A[sel], axis=0)
c, *_ = np.linalg.lstsq(A[sel] / norms, z.ravel()[sel], rcond=None)
c = c / norms
ss = float(np.sum((A[sel] @ c - z.ravel()[sel]) ** 2))
c[0] = 0
lev = z.ravel() - A @ c
print(repr(ss))
print(repr(float(lev[0])), repr(float(lev[w * h // 2 + w // 3])), repr(float(lev[-1])))
)PY";

} // namespace

TEST(AfmBackgroundFit, ReachesNumpysLeastSquaresMinimumOnATiltedCurvedSurfaceWithParticles)
{
    const int w = 256, h = 256;
    AfmAnalysis afm;
    afm.width = w;
    afm.height = h;
    ASSERT_EQ(afm.heights.setShape(w, h), 0);
    std::mt19937 rng(59);
    std::normal_distribution<double> noise(0, 0.5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *afm.heights.at(x, y) = afmBackground(kAfmBgTrue, x, y) + noise(rng);
    // 60 round particles, 40 to 80 units high, 3 to 7 pixels across.
    std::uniform_int_distribution<int> pos(8, 247), radius(3, 7);
    std::uniform_real_distribution<double> top(40, 80);
    for (int k = 0; k < 60; ++k) {
        const int px = pos(rng), py = pos(rng), r = radius(rng);
        const double t = top(rng);
        for (int y = py - r; y <= py + r; ++y)
            for (int x = px - r; x <= px + r; ++x) {
                const double d2 = double((x - px) * (x - px) + (y - py) * (y - py)) / (r * r);
                if (d2 <= 1)
                    *afm.heights.at(x, y) += t * std::sqrt(1 - d2);
            }
    }
    // The threshold on the levelled heights (the substrate near its constant of 500, which the
    // levelling leaves in) keeps the particles out, on either side of the tilt.
    afm.threshold = 520;
    std::string raw(size_t(w) * h * sizeof(double), '\0');
    std::memcpy(raw.data(), afm.heights.elementAt(0), raw.size());
    const double raw0 = *afm.heights.at(0, 0);

    const statusT st = afm.fitBackground(false);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(afm.passLimitReached);
    EXPECT_TRUE(afm.leastSquaresSolved);
    EXPECT_GE(afm.iterations, 1u); // the fit's passes are counted

    std::string out;
    ASSERT_TRUE(runPythonScript(kAfmLstsq, raw, std::to_string(w) + " " + std::to_string(h) + " 520", &out)) << out;
    std::istringstream in(out);
    double ss = 0, lev0 = 0, levMid = 0, levLast = 0;
    in >> ss >> lev0 >> levMid >> levLast;
    ASSERT_TRUE(in) << out;
    ASSERT_GT(ss, 0);
    // The record's residual is the least-squares minimum itself, not the simplex's stopping point.
    EXPECT_NEAR(afm.residual, ss, 1e-6 * ss);
    EXPECT_NEAR(*afm.heights.at(0, 0), lev0, 1e-6 * std::abs(raw0));
    EXPECT_NEAR(*afm.heights.elementAt(int64_t(w) * h / 2 + w / 3), levMid, 1e-4);
    EXPECT_NEAR(*afm.heights.at(w - 1, h - 1), levLast, 1e-4);
    EXPECT_EQ(afm.coefficients[0], 0.0);
}

// A single row cannot tell the y terms from the constant: the solve gives them 0 and the x
// terms exactly; the fit levels the row.
TEST(AfmBackgroundFit, ASingleRowIsLevelledByItsXTermsAlone)
{
    const int w = 50;
    AfmAnalysis afm;
    afm.width = w;
    afm.height = 1;
    ASSERT_EQ(afm.heights.setShape(w, 1), 0);
    for (int x = 0; x < w; ++x)
        *afm.heights.at(x, 0) = 10 + 0.5 * x - 0.01 * x * x + 2e-4 * x * x * x;
    double c[10];
    ASSERT_TRUE(afm.solveBackgroundLeastSquares(c));
    const double expected[10] = {10, 0.5, -0.01, 2e-4, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(c[k], expected[k], 1e-9 * std::max(1.0, std::abs(expected[k]))) << k;
    EXPECT_EQ(afm.fitBackground(true), 0);
    EXPECT_LT(afm.residual, 1e-12);
    for (int x = 0; x < w; ++x)
        EXPECT_NEAR(*afm.heights.at(x, 0), 10, 1e-6) << x;
}

namespace {

// numpy's minimum of the model over the pixels whose test value is at or below the threshold
// (every pixel with an infinite threshold): input the heights, then the test values, both float64
// row after row; with a fourth argument "level" the threshold is read against the heights levelled
// for it instead (AFM_LEVEL_FOR_THRESHOLD). Prints the sum of squares, then the levelled frame (without the constant).
constexpr const char* kAfmLstsqSelected = "import sys, numpy as np\n" AFM_LEVEL_FOR_THRESHOLD R"PY(
w, h, thr = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
raw = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')
z, t = raw[: w * h], raw[w * h :]
y, x = np.mgrid[0:h, 0:w].astype(float)
terms = [np.ones_like(x), x, x**2, x**3, y, y**2, y**3, x*y, x*y**2, x*y**3]
A = np.stack([q.ravel() for q in terms], axis=1)
if len(sys.argv) > 4 and sys.argv[4] == 'level':
    sel = threshold_selection(A, z, thr)
else:
    sel = t <= thr
norms = np.linalg.norm(A[sel], axis=0)
c, *_ = np.linalg.lstsq(A[sel] / norms, z[sel], rcond=None)
c = c / norms
print(repr(float(np.sum((A[sel] @ c - z[sel]) ** 2))))
c[0] = 0
for v in z - A @ c:
    print(repr(float(v)))
)PY";

} // namespace

// Every way of choosing the fitted pixels against numpy on a frame wider than high (rows and
// columns must not be swapped): every pixel, the threshold without a trial fit (read against the
// heights levelled over every pixel), and a test image (the final fit after a trial one) whose
// pixels above the threshold stay out.
TEST(AfmBackgroundFit, EverySelectionOfPixelsReachesNumpysMinimum)
{
    const int w = 300, h = 170;
    struct Case {
        const char* name;
        bool allPixels;
        bool testImage;
    };
    const Case cases[] = {
        {"every pixel", true, false}, {"threshold without a trial fit", false, false}, {"test image", false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AfmAnalysis afm;
        afm.width = w;
        afm.height = h;
        ASSERT_EQ(afm.heights.setShape(w, h), 0);
        std::mt19937 rng(17);
        std::normal_distribution<double> noise(0, 0.3);
        std::bernoulli_distribution bump(0.08);
        // The test image marks a scattered tenth of the pixels high, unrelated to the heights.
        std::vector<float> test(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                *afm.heights.at(x, y) = afmBackground(kAfmBgTrue, x, y) + noise(rng) + (bump(rng) ? 60 : 0);
                test[size_t(y) * w + x] = (x * 7 + y * 13) % 10 == 0 ? 500.0f : 10.0f;
            }
        std::unique_ptr<SeqImageOffline> result;
        if (k.testImage) {
            result = std::make_unique<SeqImageOffline>(1);
            ASSERT_EQ(result->setupNewImage(vec2<int>(1, 1), BioImage::kPixelFloat, w, h, 1, 1, 1, nullptr, nullptr, 0),
                      0);
            result->setDataLoaded(true);
            auto* px = static_cast<float*>(result->rawDataPtr(0, 0, 0));
            ASSERT_NE(px, nullptr);
            std::copy(test.begin(), test.end(), px);
            afm.resultImage = result.get();
        }
        // Without a trial fit: on the heights levelled over every pixel (near 500 and the bumps'
        // share of the constant), above the ground's noise, below the bumps.
        const double threshold = k.testImage ? 100 : 530;
        afm.threshold = threshold;
        std::string raw(size_t(w) * h * sizeof(double) * 2, '\0');
        std::memcpy(raw.data(), afm.heights.elementAt(0), size_t(w) * h * sizeof(double));
        double* testOut = reinterpret_cast<double*>(raw.data()) + size_t(w) * h;
        for (size_t i = 0; i < size_t(w) * h; ++i)
            testOut[i] = k.testImage ? double(test[i]) : *afm.heights.elementAt(int64_t(i));
        const std::string thr = k.allPixels ? "inf" : std::to_string(threshold);

        EXPECT_EQ(afm.fitBackground(k.allPixels), 0);
        EXPECT_TRUE(afm.leastSquaresSolved);
        EXPECT_FALSE(afm.passLimitReached);
        EXPECT_EQ(afm.coefficients[0], 0.0);

        std::string out;
        ASSERT_TRUE(runPythonScript(kAfmLstsqSelected, raw,
                                    std::to_string(w) + " " + std::to_string(h) + " " + thr +
                                        (k.allPixels || k.testImage ? "" : " level"),
                                    &out))
            << out;
        std::istringstream in(out);
        double ss = 0;
        in >> ss;
        ASSERT_TRUE(in) << out;
        EXPECT_NEAR(afm.residual, ss, 1e-6 * ss);
        double worst = 0;
        for (int64_t i = 0; i < int64_t(w) * h; ++i) {
            double want = 0;
            in >> want;
            ASSERT_TRUE(in) << i;
            worst = std::max(worst, std::abs(*afm.heights.elementAt(i) - want));
        }
        EXPECT_LT(worst, 1e-6);
        if (result)
            afm.resultImage = nullptr;
    }
}

// A selected height that is not a number gives no exact solve: the simplex fits what it can and
// the record says the solve was not made; a NaN the threshold leaves out changes nothing.
TEST(AfmBackgroundFit, ANotFiniteSelectedHeightFallsBackToTheSimplex)
{
    const int w = 20, h = 12;
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "selected" : "left out");
        AfmAnalysis afm;
        afm.width = w;
        afm.height = h;
        ASSERT_EQ(afm.heights.setShape(w, h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *afm.heights.at(x, y) = 5 + 0.2 * x - 0.1 * y;
        *afm.heights.at(4, 3) = std::nan("");
        afm.threshold = 100;
        double c[10];
        EXPECT_EQ(afm.solveBackgroundLeastSquares(c), false); // every pixel counts before a fit
        (void)afm.fitBackground(selected);
        EXPECT_EQ(afm.leastSquaresSolved, !selected);
        if (!selected) {
            EXPECT_EQ(afm.iterations, 1u);
            EXPECT_LT(afm.residual, 1e-12);
            EXPECT_NEAR(*afm.heights.at(19, 11), 5, 1e-9);
        } else {
            EXPECT_GT(afm.iterations, 1u);
        }
    }
}
