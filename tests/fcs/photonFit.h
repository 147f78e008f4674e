#pragma once
// The photon-count simulation (photonSimulation.h) correlated by the program as an A/D record's
// time correlation is, with the settings the program offers, and its peers: multipletau's
// correlation of the same counts and scipy's unweighted fit of the program's curve with G∞ free.
#include "fcs/AdDialogCorrelation.h"
#include "tests/fcs/photonSimulation.h"
#include "tests/support/pythonPeer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace photonsim {

// The recording the truth checks use: 20 s in bins of 0.1 ms of molecules through the offered
// focus (two-photon, Rxy 0.2 um, Rz 4 um: w = 0.2/sqrt(2) um, kappa 20), D 5 um²/s, ten in the
// focus: tauD 1 ms, G0 0.1. Long enough in units of the slow axial time (kappa² tauD = 0.4 s)
// that the curve's own noise moves an unweighted fit by a few percent only.
inline Settings offeredFocus(uint64_t seed)
{
    Settings s;
    s.diffusion = 5;
    s.rxy = 0.2 / std::sqrt(2.0);
    s.kappa = 20;
    s.inFocus = 10;
    s.binSec = 1e-4;
    s.bins = 200000;
    s.seed = seed;
    return s;
}

// The program's correlation of the record, its settings as offered (the program's defaults).
struct Correlated {
    Record record;
    std::unique_ptr<AdDialogCorrelation> analysis;
    qv::corr::FcsUnit* curve = nullptr;
};

inline Correlated correlateOffered(const Settings& s)
{
    Correlated c;
    c.record = simulate(s);
    c.analysis = std::make_unique<AdDialogCorrelation>();
    if (c.analysis->computeFromRecord({c.record.counts.data()}, s.bins, s.binSec * 1000, double(s.bins) * s.binSec) ==
            0 &&
        !c.analysis->computed->points.empty() && !c.analysis->computed->points[0]->units.empty())
        c.curve = c.analysis->computed->points[0]->units[0].get();
    return c;
}

// What the peers make of the record and of the program's curve (fitted over all its lags, as the
// program fits it): scipy's unweighted 3D fit with G∞ free (kappa 20), its rms, and the largest
// difference between the program's curve and multipletau's (m 16) at multipletau's lags.
struct Peers {
    bool ran = false;
    double ginf = 0, g0 = 0, tauD = 0, rms = 0, curveDifference = 0;
};

constexpr const char* kPeerScript = R"PY(
import sys, numpy as np, multipletau
from scipy.optimize import least_squares
d = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')
n = int(d[0]); t = d[1:1 + n]; g = d[1 + n:1 + 2 * n]; dt = d[1 + 2 * n]; counts = d[2 + 2 * n:]
def f(c):
    x = t / c[2]
    return c[1] / (1 + x) / np.sqrt(1 + x / 400.0) + c[0] - g
r = least_squares(f, [0, 0.1, 1.0], bounds=([-1, 1e-6, 1e-6], [1, 10, 1e6]), method='trf',
                  x_scale=[0.001, 1e-4, 0.001], xtol=1e-14, ftol=1e-14, gtol=1e-14)
m = multipletau.autocorrelate(counts, m=16, deltat=dt, normalize=True)
m = m[(m[:, 0] >= t[0]) & (m[:, 0] <= t[-1])]
ours = np.interp(np.log(m[:, 0]), np.log(t), g)
print(*r.x, np.sqrt(np.mean(r.fun ** 2)), np.max(np.abs(ours - m[:, 1])))
)PY";

inline Peers peersOf(const Correlated& c, const Settings& s)
{
    Peers p;
    if (!c.curve)
        return p;
    const qv::corr::FcsUnit& u = *c.curve;
    std::vector<double> in;
    in.push_back(double(u.g.size()));
    in.insert(in.end(), u.tau.begin(), u.tau.end());
    in.insert(in.end(), u.g.begin(), u.g.end());
    in.push_back(s.binSec * 1000);
    in.insert(in.end(), c.record.counts.begin(), c.record.counts.end());
    std::string bytes(in.size() * sizeof(double), '\0');
    std::memcpy(bytes.data(), in.data(), bytes.size());
    std::string out;
    if (!runPythonScript(kPeerScript, bytes, "", &out))
        return p;
    std::istringstream res(out);
    p.ran = bool(res >> p.ginf >> p.g0 >> p.tauD >> p.rms >> p.curveDifference);
    return p;
}

} // namespace photonsim
