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
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

// The simulation is a fixture, not code under test: the sanitizers would make its loop over
// every molecule and bin ten times slower and check nothing of the program.
#if defined(__GNUC__)
#define PHOTONSIM_UNCHECKED __attribute__((no_sanitize("address", "undefined")))
#else
#define PHOTONSIM_UNCHECKED
#endif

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

PHOTONSIM_UNCHECKED inline Record simulate(const Settings& s)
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
    // xoshiro256** written out here, so that the loop calls nothing (std::mt19937_64 seeds it).
    uint64_t st[4];
    {
        std::mt19937_64 seeder(s.seed);
        for (uint64_t& v : st)
            v = seeder();
    }
    const auto next = [&st] {
        const uint64_t r = std::rotl(st[1] * 5, 7) * 9, t = st[1] << 17;
        st[2] ^= st[0];
        st[3] ^= st[1];
        st[1] ^= st[2];
        st[0] ^= st[3];
        st[2] ^= t;
        st[3] = std::rotl(st[3], 45);
        return r;
    };
    std::vector<int32_t> x(size_t(out.molecules)), y(x.size()), z(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = int32_t(next() % uint64_t(px));
        y[i] = int32_t(next() % uint64_t(px));
        z[i] = int32_t(next() % uint64_t(pz));
    }
    std::mt19937_64 rng(st[0] ^ st[3]);
    const double perBin = s.brightness * s.binSec;
    int32_t* xs = x.data();
    int32_t* ys = y.data();
    int32_t* zs = z.data();
    const double* lateral = ix.data();
    const double* axial = iz.data();
    const size_t molecules = x.size();
    out.counts.resize(size_t(s.bins));
    for (int64_t t = 0; t < s.bins; ++t) {
        double sum = 0;
        uint64_t bits = 0;
        int left = 0;
        for (size_t i = 0; i < molecules; ++i) {
            if (left == 0) {
                bits = next();
                left = 21;
            }
            int32_t a = xs[i] + ((bits & 1) ? 1 : -1), b = ys[i] + ((bits & 2) ? 1 : -1),
                    c = zs[i] + ((bits & 4) ? 1 : -1);
            a = a < 0 ? px - 1 : a == px ? 0 : a;
            b = b < 0 ? px - 1 : b == px ? 0 : b;
            c = c < 0 ? pz - 1 : c == pz ? 0 : c;
            xs[i] = a;
            ys[i] = b;
            zs[i] = c;
            bits >>= 3;
            --left;
            sum += lateral[a] * lateral[b] * axial[c];
        }
        std::poisson_distribution<int> photons(std::max(perBin * sum, 1e-12));
        out.counts[size_t(t)] = short(std::min(photons(rng), 32767));
    }
    return out;
}

} // namespace photonsim
