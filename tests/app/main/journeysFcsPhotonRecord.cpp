// The correlation of a photon-count recording on the values the program offers: molecules
// diffusing through the offered focus, counted in bins (an A/D data file written by numpy),
// opened, correlated through A/D Option › time correlation and fitted as the window offers
// (3D, one component, G∞ fitted, weighted); the fit's diffusion time and G0 are the simulation's.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"

#include "fcs/Correlation.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysFcsPhotonRecord {

namespace fcsPhotonRecord {

// 20 s of photon counts in bins of 0.1 ms: molecules walking a lattice (one step of
// ±sqrt(2 D dt) per axis and bin) in a periodic box, seen through exp(-2 (x² + y²)/w² - 2 z²/z0²)
// with w = 0.2/sqrt(2) um and z0 = 20 w (the offered two-photon focus, Rxy 0.2 um, Rz 4 um),
// D 5 um²/s (tauD = w²/(4 D) = 1 ms) and ten molecules in the focus on average (G0 0.1); each
// bin's count is Poisson, 40 000 counts a second for a molecule at the centre.
constexpr const char* kPhotonRecord = R"PY(
import sys, numpy
n, dt, D, w, kappa, inFocus, rate = 200000, 1e-4, 5.0, 0.2 / 2 ** 0.5, 20.0, 10.0, 40e3
step = (2 * D * dt) ** 0.5
px, pz = 2 * round(8 * w / step), 2 * round(1.77 * kappa * w / step)
def profile(p, r):
    d = (numpy.arange(p) - p // 2) * step / r
    return numpy.exp(-2 * d * d)
ix, iz = profile(px, w), profile(pz, kappa * w)
box = (px * step) ** 2 * pz * step
molecules = round(inFocus / (numpy.pi ** 1.5 * w * w * kappa * w) * box)
rng = numpy.random.default_rng(11)
signal = numpy.zeros(n)
for first in range(0, molecules, 16):
    k = min(16, molecules - first)
    at = numpy.stack([rng.integers(0, px, k), rng.integers(0, px, k), rng.integers(0, pz, k)], 1)
    walk = numpy.cumsum(rng.integers(0, 2, (k, 3, n), dtype=numpy.int8) * 2 - 1, axis=2, dtype=numpy.int32)
    walk += at[:, :, None]
    signal += (ix[walk[:, 0] % px] * ix[walk[:, 1] % px] * iz[walk[:, 2] % pz]).sum(0)
counts = rng.poisson(rate * dt * signal).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'pho0000001', dt) + counts.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

} // namespace fcsPhotonRecord

// The offered fit of the recording lands within 10 % of the simulated diffusion time (1 ms) and
// G0 (0.1). It used to weigh each lag by the inverse of the curve's height and hold G∞ at 0 or
// above, and came out a fifth below the diffusion time on this recording (0.80 ms).
JOURNEY(fcs_photon_record_offered_fit_lands_on_the_truth)
{
    const OfferedFit fit =
        correlateAsOffered(QStringLiteral("photons.dta"), fcsPhotonRecord::kPhotonRecord, QStringLiteral("pho0000001"));
    check(fit.weighted && fit.ginfFitted && fit.geometry == 1 && fit.components == 1 && fit.kappa == 20,
          QStringLiteral("the offered fit: weighted, G∞ fitted, 3D, one component, Rz/Rxy 20"));
    check(std::fabs(fit.tauD - 1.0) <= 0.1, QStringLiteral("tauD within 10 % of 1 ms (%1)").arg(fit.tauD));
    check(std::fabs(fit.g0 - 0.1) <= 0.01, QStringLiteral("G0 within 10 % of 0.1 (%1)").arg(fit.g0));
    quit();
}

} // namespace qvj_journeysFcsPhotonRecord
