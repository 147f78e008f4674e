// The AFM background fit against numpy's least squares: a 256 × 256 tilted, curved substrate
// under 60 particles, levelled over the pixels at or below the threshold, must reach the exact
// minimum of the same ten-term model (the simplex alone stopped hundreds of times above it).
#include "analysis/AfmAnalysis.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The true background: a tilt of a few hundred units over the frame and a bowl.
constexpr double kAfmBgTrue[10] = {500, 1.2, -0.004, 1e-5, -0.8, 0.003, -4e-6, 2e-4, -1e-6, 3e-9};

// numpy's minimum of the same model over the pixels whose height is at or below the threshold:
// the sum of squares and the levelled frame (background without its constant subtracted), as
// text, one number a line, sum first.
constexpr const char* kAfmLstsq = R"PY(
import sys, numpy as np
w, h, thr = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
z = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8').reshape(h, w)
y, x = np.mgrid[0:h, 0:w].astype(float)
terms = [np.ones_like(x), x, x**2, x**3, y, y**2, y**3, x*y, x*y**2, x*y**3]
A = np.stack([t.ravel() for t in terms], axis=1)
sel = z.ravel() <= thr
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
    // The threshold on the raw heights keeps the substrate below the frame's highest ground
    // and leaves the particles on the low side of the tilt out as well.
    afm.threshold = 900;
    std::string raw(size_t(w) * h * sizeof(double), '\0');
    std::memcpy(raw.data(), afm.heights.elementAt(0), raw.size());
    const double raw0 = *afm.heights.at(0, 0);

    const statusT st = afm.fitBackground(false);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(afm.passLimitReached);
    EXPECT_TRUE(afm.leastSquaresSolved);
    EXPECT_GE(afm.iterations, 1u); // the simplex's own passes are still counted

    std::string out;
    ASSERT_TRUE(runPythonScript(kAfmLstsq, raw, std::to_string(w) + " " + std::to_string(h) + " 900", &out)) << out;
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
