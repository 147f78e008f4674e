// Truth row of the PSF fit: a z-stack box of a three-dimensional Gaussian bead of known widths,
// centre, amplitude and offset with Poisson noise (seeded), fitted by both models as the PSF fit
// command runs them (axes along the image, then free orientation), from the fit's own start
// values. Every number of the Log line (amplitude, offset, sigma(rho), sigma(z), centre, angles,
// weighted rms) is checked against the truth and against scipy's least-squares fit of the same
// model to the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "fitting/psfGaussianFit.h"
#include "tests/support/pythonPeer.h"

namespace psfTruth {

// sigma(rho) 1.8 pixels, sigma(z) 3.2 planes, the centre off the grid.
constexpr double kA = 1000, kOffset = 50, kSigmaRho = 1.8, kSigmaZ = 3.2, kCx = 30.35, kCy = 19.6, kCz = 7.3;

PsfPoints noisyBead(uint32_t seed)
{
    const double c[10] = {kA, kOffset, 1 / (kSigmaRho * kSigmaRho), 1 / (kSigmaZ * kSigmaZ), kCx, kCy, kCz, 0, 0, 0};
    PsfPoints p;
    p.x0 = 20;
    p.y0 = 9;
    p.w = 21;
    p.h = 21;
    p.z0 = 0;
    p.z1 = 14;
    std::mt19937 rng(seed);
    for (int64_t z = p.z0; z <= p.z1; ++z)
        for (int64_t r = 0; r < p.h; ++r)
            for (int64_t col = 0; col < p.w; ++col) {
                std::poisson_distribution<int> photons(psfGaussian(c, double(p.x0 + col), double(p.y0 + r), double(z)));
                p.values.push_back(double(photons(rng)));
            }
    return p;
}

// scipy's fit of the axis-aligned model: the seven parameters and the rms residual.
constexpr const char* kScipyPsf = R"PY(
import sys, numpy as np
from scipy.optimize import curve_fit
x0, y0, w, h, z0, z1 = map(int, sys.argv[1:7])
v = np.array(sys.stdin.read().split(), dtype=float)
z, y, x = np.mgrid[z0:z1 + 1, y0:y0 + h, x0:x0 + w]
X = np.vstack([x.ravel(), y.ravel(), z.ravel()]).astype(float)
def f(X, a, o, cr, cz, cx, cy, cz0):
    return a * np.exp(-0.5 * (cr * ((X[0] - cx) ** 2 + (X[1] - cy) ** 2) + cz * (X[2] - cz0) ** 2)) + o
i = int(np.argmax(v))
p0 = [v.max() - v.min(), v.min(), 0.3, 0.1, X[0][i], X[1][i], X[2][i]]
p, _ = curve_fit(f, X, v, p0=p0, maxfev=20000)
rms = float(np.sqrt(np.mean((f(X, *p) - v) ** 2)))
print(' '.join(repr(float(q)) for q in p), repr(rms))
)PY";


TEST(TruthPsfFit, BothModelsRecoverTheBeadAndMatchScipy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const PsfPoints p = noisyBead(5);
    std::ostringstream in;
    in.precision(17);
    for (double v : p.values)
        in << v << ' ';
    std::string out;
    ASSERT_TRUE(runPythonScript(kScipyPsf, in.str(), "20 9 21 21 0 14", &out)) << out;
    double s[8] = {};
    std::istringstream read(out);
    for (double& v : s)
        read >> v;
    ASSERT_TRUE(read) << out;

    for (const bool tilted : {false, true}) {
        SCOPED_TRACE(tilted ? "tilted" : "axes along the image");
        const PsfFit f = psfFitGaussian(p, tilted);
        ASSERT_TRUE(f.ok()) << f.terminationType;
        const double sigmaRho = std::sqrt(1 / f.c[2]), sigmaZ = std::sqrt(1 / f.c[3]);
        RecordProperty(tilted ? "tilted" : "aligned", psfFitLogLine(f, 0, 0, 0).trimmed().toStdString() + " scipy rms " +
                                                          std::to_string(s[7]));
        // The truth, within what the Poisson noise of the box allows.
        EXPECT_NEAR(f.c[0], kA, 0.03 * kA);
        EXPECT_NEAR(f.c[1], kOffset, 1.0);
        EXPECT_NEAR(sigmaRho, kSigmaRho, 0.02 * kSigmaRho);
        EXPECT_NEAR(sigmaZ, kSigmaZ, 0.03 * kSigmaZ);
        EXPECT_NEAR(f.c[4], kCx, 0.03);
        EXPECT_NEAR(f.c[5], kCy, 0.03);
        EXPECT_NEAR(f.c[6], kCz, 0.05);
        // scipy's minimum of the same model.
        EXPECT_NEAR(f.c[0], s[0], 1e-3 * s[0]);
        EXPECT_NEAR(f.c[1], s[1], 1e-3 * s[1]);
        EXPECT_NEAR(sigmaRho, 1 / std::sqrt(s[2]), 1e-3);
        EXPECT_NEAR(sigmaZ, 1 / std::sqrt(s[3]), 1e-3);
        EXPECT_NEAR(f.c[4], s[4], 1e-3);
        EXPECT_NEAR(f.c[5], s[5], 1e-3);
        EXPECT_NEAR(f.c[6], s[6], 1e-3);
        // The weighted rms is the rms of the residuals (every weight 1): the Poisson noise. The
        // tilted model, with three parameters more, fits at least as closely.
        if (tilted) {
            EXPECT_LE(f.weightedRms, s[7] * (1 + 1e-6));
            EXPECT_NEAR(f.weightedRms, s[7], 2e-3 * s[7]);
        } else {
            EXPECT_NEAR(f.weightedRms, s[7], 1e-4 * s[7]);
        }
        EXPECT_NEAR(f.weightedRms, std::sqrt(kOffset + 0.02 * kA), 0.3 * std::sqrt(kOffset));
        if (tilted) {
            // An upright bead: the angles that matter stay near 0 (a rotation about z does
            // nothing to a bead round in x and y).
            EXPECT_NEAR(std::remainder(f.c[7], M_PI), 0, 0.05);
            EXPECT_NEAR(std::remainder(f.c[8], M_PI), 0, 0.05);
        }
    }
}

} // namespace psfTruth
