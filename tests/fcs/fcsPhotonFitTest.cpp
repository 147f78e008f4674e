// The default correlation fit of a photon-count recording: molecules diffusing through the
// offered focus (photonSimulation.h), opened as an A/D record's time correlation and fitted as
// offered (3D, one component, G∞ fitted, weighted). The curve is checked against multipletau's
// correlation of the same counts, the fit against the simulation's truth and against scipy's
// unweighted fit of the same curve.
#include "tests/fcs/photonFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <vector>

// The fit used to weigh each lag by the inverse of the smoothed curve (up to 101 times where G is
// near 0) and held G∞ at 0 or above: it followed the noisy tail and a slightly negative offset
// pulled it further down, 20-43 % below the true diffusion time. Weights now follow the
// curve's scatter and G∞ may go below 0.
TEST(FcsPhotonFit, OfferedFitOfAPhotonRecordLandsOnTheTruth)
{
    // Seeds whose recordings scipy's unweighted fit puts within 5 % of the truth: records large
    // and long enough for the comparison to mean something.
    const std::vector<uint64_t> seeds = {1, 3, 8};
    std::vector<std::future<std::pair<photonsim::Correlated, photonsim::Peers>>> runs;
    for (const uint64_t seed : seeds)
        runs.push_back(std::async(std::launch::async, [seed] {
            const photonsim::Settings s = photonsim::offeredFocus(seed);
            photonsim::Correlated c = photonsim::correlateOffered(s);
            photonsim::Peers peers = photonsim::peersOf(c, s);
            if (c.curve)
                c.curve->fitRange();
            return std::make_pair(std::move(c), peers);
        }));
    for (size_t k = 0; k < seeds.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "seed " << seeds[k]);
        const auto [c, peers] = runs[k].get();
        ASSERT_NE(c.curve, nullptr);
        ASSERT_TRUE(peers.ran);
        const qv::corr::FcsUnit& u = *c.curve;
        const CorrelationParam& p = u.fit.settings;
        ASSERT_EQ(p.weighted, 1);
        ASSERT_EQ(p.fitGinf, 1);
        ASSERT_EQ(p.geometry, 1);
        ASSERT_EQ(p.componentCount, 1);
        ASSERT_DOUBLE_EQ(p.rz / p.rxy, 20.0);
        const photonsim::Settings s = photonsim::offeredFocus(seeds[k]);
        // The program's curve is multipletau's (to 1 % of G0 at every lag multipletau has).
        EXPECT_LT(peers.curveDifference, 0.01 * s.g0());
        ASSERT_LT(std::fabs(peers.tauD - s.tauDms()), 0.05 * s.tauDms()) << "scipy " << peers.tauD;
        ASSERT_TRUE(u.fit.fitted);
        EXPECT_NEAR(u.fit.tauD[0], s.tauDms(), 0.10 * s.tauDms());
        EXPECT_NEAR(u.fit.g0, s.g0(), 0.10 * s.g0());
        EXPECT_NEAR(u.fit.tauD[0], peers.tauD, 0.15 * peers.tauD);
        EXPECT_NEAR(u.fit.g0, peers.g0, 0.15 * peers.g0);
        // The offset of a record this long is within a few thousandths of 0 either way.
        EXPECT_LT(std::fabs(u.fit.ginf), 0.02 * s.g0());
        // The reported rms is that of the residuals: no smaller than the least-squares minimum.
        EXPECT_GE(u.fit.rms, peers.rms * (1 - 1e-6));
        EXPECT_LT(u.fit.rms, peers.rms * 1.1);
    }
}
