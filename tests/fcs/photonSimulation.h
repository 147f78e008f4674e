#pragma once
// A photon-count recording of molecules diffusing through a 3D Gaussian focus, for tests that
// check the correlation fit against a known truth. Each molecule walks a cubic lattice (one step
// of ±sqrt(2 D dt) per axis and time bin, which has the diffusion coefficient D exactly) in a
// periodic box many focus radii wide; the detection profile is exp(-2 (x² + y²)/w² - 2 z²/z0²)
// with z0 = kappa·w, and the counts of a bin are Poisson with mean brightness·dt·Σ profile.
//
// The truth of its curve: tauD = w²/(4 D) and G0 = 1/N, N the mean number of molecules in the
// effective volume pi^(3/2) w² z0. The box is periodic, so a molecule that leaves comes back from
// the other side: the tail of the curve lies a little above the open-space one once molecules
// cross the box sideways (about (pi w²/2)/(N area), the box's images merged), and a little below
// it by -1/(molecules in the box) (their number is fixed); an axial period of 2 sqrt(pi) z0
// makes the two nearly cancel.
//
// The program's offered focus is a two-photon one (excitation radius Rxy, profile
// exp(-4 r²/Rxy²)): that is this profile with w = Rxy/sqrt(2), whose diffusion coefficient the
// program reports as Rxy²/(8 tauD) = D.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace photonsim {

struct Settings {
    double diffusion = 10;      // um²/s
    double rxy = 0.2;           // um, the 1/e² radius of the focus
    double kappa = 20;          // axial over lateral radius
    double inFocus = 10;        // mean molecules in the effective volume (G0 = 1/inFocus)
    double brightness = 40e3;   // counts per second of one molecule at the focus centre
    double binSec = 1e-5;       // s
    int64_t bins = 100000;
    uint64_t seed = 1;
    double lateralHalf = 8;     // half box widths in focus radii (lateral: w, axial: z0)
    double axialHalf = 1.77;    // about sqrt(pi)

    double tauDms() const { return rxy * rxy / (4 * diffusion) * 1000; }
    double g0() const { return 1 / inFocus; }
};

struct Record {
    std::vector<short> counts;
    int64_t molecules = 0;   // in the box
};

inline Record simulate(const Settings& s)
{
    const double step = std::sqrt(2 * s.diffusion * s.binSec);
    const double z0 = s.kappa * s.rxy;
    // Periods in lattice sites (even, so the centre is a site).
    const auto sites = [step](double half) { return std::max<int32_t>(2, 2 * int32_t(std::lround(half / step))); };
    const int32_t px = sites(s.lateralHalf * s.rxy), pz = sites(s.axialHalf * z0);
    const auto profile = [step](int32_t period, double radius) {
        std::vector<double> t(static_cast<size_t>(period));
        for (int32_t k = 0; k < period; ++k) {
            const double d = (k - period / 2) * step / radius;
            t[size_t(k)] = std::exp(-2 * d * d);
        }
        return t;
    };
    const std::vector<double> ix = profile(px, s.rxy), iz = profile(pz, z0);
    const double box = double(px) * step * double(px) * step * double(pz) * step;
    const double veff = std::pow(std::numbers::pi, 1.5) * s.rxy * s.rxy * z0;
    Record out;
    out.molecules = std::llround(s.inFocus / veff * box);
    std::mt19937_64 rng(s.seed);
    std::vector<int32_t> x(size_t(out.molecules)), y(x.size()), z(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = int32_t(rng() % uint64_t(px));
        y[i] = int32_t(rng() % uint64_t(px));
        z[i] = int32_t(rng() % uint64_t(pz));
    }
    const auto move = [](int32_t& v, uint64_t bit, int32_t period) {
        v += bit ? 1 : -1;
        v = v < 0 ? period - 1 : v == period ? 0 : v;
    };
    const double perBin = s.brightness * s.binSec;
    out.counts.resize(size_t(s.bins));
    for (int64_t t = 0; t < s.bins; ++t) {
        double sum = 0;
        uint64_t bits = 0;
        int left = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            if (left == 0) {
                bits = rng();
                left = 21;
            }
            move(x[i], bits & 1, px);
            move(y[i], bits & 2, px);
            move(z[i], bits & 4, pz);
            bits >>= 3;
            --left;
            sum += ix[size_t(x[i])] * ix[size_t(y[i])] * iz[size_t(z[i])];
        }
        std::poisson_distribution<int> photons(std::max(perBin * sum, 1e-12));
        out.counts[size_t(t)] = short(std::min(photons(rng), 32767));
    }
    return out;
}

} // namespace photonsim
