// Truth rows of particle tracking: spots that diffuse with a known coefficient (seeded random
// walks), rendered as Gaussian spots on a noisy background, tracked with the settings each
// tracker offers. Checked: the tracked positions against the walks, each trajectory's D (the
// trajectory analyses' estimator) and the MSD curve against 4 D t plus the localisation
// offset the position errors give. The MSD's error bars against the scatter of the MSD itself
// over many walks of the same length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/tracking/qdotFixtures.h"
#include "tracking/ParticleTracker.h"
#include "tracking/QDotEngine.h"
#include "tracking/QDotMsd.h"
#include "tracking/QDotTrajectoryTables.h"

namespace trackingTruth {

struct Walk {
    std::vector<double> x, y;   // per frame, pixels
};

// `n` walks of `frames` frames with coefficient D (um^2/s) at the tracker's offered pixel size
// and frame interval, started on a grid `spacing` pixels apart from (margin, margin).
std::vector<Walk> diffusingWalks(int n, int columns, int frames, double D, double margin, double spacing, uint32_t seed)
{
    const QdotTrackerParamT offered;
    const double sigma = std::sqrt(2 * D * offered.frameInterval / 1000) / (offered.pixelWidth / 1000);
    std::mt19937 rng(seed);
    std::normal_distribution<double> step(0, sigma);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    std::vector<Walk> walks;
    walks.resize(size_t(n));
    for (int k = 0; k < n; ++k) {
        double x = margin + spacing * (k % columns) + jitter(rng), y = margin + spacing * (k / columns) + jitter(rng);
        for (int f = 0; f < frames; ++f) {
            walks[size_t(k)].x.push_back(x);
            walks[size_t(k)].y.push_back(y);
            x += step(rng);
            y += step(rng);
        }
    }
    return walks;
}

// The walk a trajectory follows: the one nearest its first point in its first frame.
int walkOf(const std::vector<Walk>& walks, const CoordT& first)
{
    int best = -1;
    double bestD = 1e300;
    for (size_t k = 0; k < walks.size(); ++k) {
        const double d = std::hypot(walks[k].x[size_t(first.frame)] - first.x, walks[k].y[size_t(first.frame)] - first.y);
        if (d < bestD) {
            bestD = d;
            best = int(k);
        }
    }
    return bestD < 1.5 ? best : -1;
}

// The tracked points' errors against their walk.
struct PositionErrors {
    double sq = 0, x2 = 0, y2 = 0, worst = 0;
    int n = 0;
    void add(const std::vector<CoordT>& pts, const Walk& w)
    {
        for (const CoordT& p : pts) {
            const double ex = p.x - w.x[size_t(p.frame)], ey = p.y - w.y[size_t(p.frame)];
            sq += ex * ex + ey * ey;
            x2 += ex * ex;
            y2 += ey * ey;
            worst = std::max(worst, std::hypot(ex, ey));
            ++n;
        }
    }
    double rms() const { return n > 0 ? std::sqrt(sq / n) : 0; }
};

// An 8-bit sequence of Gaussian spots (sigma 1.6, height 200) at the walks' positions over a
// background of 20 with noise 2, shown with the identity range as the particle tracker sees it.
struct WalkImage : SeqImageOnDisk {
    WalkImage(const std::vector<Walk>& walks, int frames, int w, int h, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0, 2);
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int f = 0; f < frames; ++f) {
                auto* p = static_cast<uint8_t*>(img->rawDataPtr(f, 0, 0));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double v = 20 + noise(rng);
                        for (const Walk& k : walks) {
                            const double dx = x - k.x[size_t(f)], dy = y - k.y[size_t(f)];
                            v += 200 * std::exp(-(dx * dx + dy * dy) / (2 * 1.6 * 1.6));
                        }
                        p[y * w + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
                    }
            }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, w, h, 1, frames, 1, fill, nullptr, 0), 0);
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], 1);
        applyDispModeLut();
        EXPECT_EQ(renderFrame(-1, nullptr), 0);
    }
};

} // namespace trackingTruth

// The quantum-dot tracker with its offered parameters (threshold 8, 163.9 nm pixels, 75 ms
// frames, the trajectory analyses' D method 1000): 12 dots diffusing at 0.05 um^2/s for 50
// frames, sub-pixel spots of sigma 1 pixel and height 1000 over a background of 100 with noise 5.
TEST(TruthTracking, QuantumDotPositionsMsdAndDiffusion)
{
    using namespace trackingTruth;
    constexpr int kFrames = 50, kDots = 12;
    constexpr double kD = 0.05;
    const std::vector<Walk> walks = diffusingWalks(kDots, 4, kFrames, kD, 24, 26, 2027);
    std::vector<QdotSpotAt> spots;
    for (const Walk& w : walks)
        for (int f = 0; f < kFrames; ++f)
            spots.push_back({f, w.x[size_t(f)], w.y[size_t(f)]});
    QdotImage img(128, 96, kFrames, spots, 5, 1000, 1.0, 100, 99);
    QDotTrackerT tracker(&img);
    QDotEngineT engine;
    ASSERT_EQ(engine.run(img, tracker), 0);
    qdotRefreshTrajectoryTables(tracker, QDotSynapseSettings{}, kFrames);

    // One trajectory per dot through every frame.
    ASSERT_EQ(tracker.spots.size(), size_t(kDots));
    std::vector<int> seen(kDots, 0);
    PositionErrors err;
    double meanD = 0;
    std::vector<double> msdSum(6, 0.0);
    std::vector<int> msdN(6, 0);
    for (const spotT& s : tracker.spots) {
        ASSERT_EQ(s.segments.size(), 1u);
        const std::vector<CoordT>& pts = s.segments[0].points;
        ASSERT_EQ(pts.size(), size_t(kFrames));
        const int k = walkOf(walks, pts.front());
        ASSERT_GE(k, 0);
        ++seen[size_t(k)];
        err.add(pts, walks[size_t(k)]);
        EXPECT_TRUE(std::isfinite(s.D));
        meanD += s.D;
        // The MSD curve of the trajectory, pooled over the dots.
        QdotTrackerParamT p = tracker.params;
        calcMSD(p, pts.data(), int64_t(pts.size()), 6, true);
        for (int lag = 1; lag < 6; ++lag) {
            msdSum[size_t(lag)] += double(p.msdValues[size_t(lag)]) * p.msdPairCounts[size_t(lag)];
            msdN[size_t(lag)] += p.msdPairCounts[size_t(lag)];
        }
    }
    for (int k = 0; k < kDots; ++k)
        EXPECT_EQ(seen[size_t(k)], 1) << "dot " << k;
    // Positions: well within a pixel of each dot, in every frame. (The results go into the
    // test report, --gtest_output.)
    RecordProperty("positionRmsPx", std::to_string(err.rms()));
    RecordProperty("positionWorstPx", std::to_string(err.worst));
    EXPECT_LT(err.rms(), 0.1);
    EXPECT_LT(err.worst, 0.4);
    // D: the mean of twelve 50-point estimates, each uncertain by about a quarter.
    meanD /= kDots;
    RecordProperty("meanD", std::to_string(meanD));
    EXPECT_NEAR(meanD, kD, 0.2 * kD);
    // MSD: the walks' own mean square displacement plus the localisation's 2 (sx^2 + sy^2);
    // and the walks' own within what 12 x 50 points allow of 4 D t.
    const double um = tracker.params.pixelWidth / 1000.0, dt = tracker.params.frameInterval / 1000.0;
    const double offset = 2 * (err.x2 + err.y2) / err.n * um * um;
    for (int lag = 1; lag < 6; ++lag) {
        double walkMsd = 0;
        int pairs = 0;
        for (const Walk& w : walks)
            for (int f = 0; f + lag < kFrames; ++f, ++pairs)
                walkMsd += (std::pow(w.x[size_t(f + lag)] - w.x[size_t(f)], 2) + std::pow(w.y[size_t(f + lag)] - w.y[size_t(f)], 2)) *
                           um * um;
        walkMsd /= pairs;
        EXPECT_EQ(msdN[size_t(lag)], pairs) << "lag " << lag;
        RecordProperty("msdLag" + std::to_string(lag), std::to_string(msdSum[size_t(lag)] / msdN[size_t(lag)]) + " walks " +
                                                          std::to_string(walkMsd) + " offset " + std::to_string(offset));
        EXPECT_NEAR(msdSum[size_t(lag)] / msdN[size_t(lag)], walkMsd + offset, 0.04 * (walkMsd + offset)) << "lag " << lag;
        const double free = 4 * kD * lag * dt;
        EXPECT_NEAR(walkMsd, free, 3 * free * std::sqrt(double(lag) / pairs) + 0.05 * free) << "lag " << lag;
    }
}

// The particle tracker (Lucas-Kanade optical flow on the detected corners) with its offered
// parameters: 9 spots diffusing at 0.1 um^2/s for 30 frames. Each walk's trajectory from the
// first frame follows it to the last; its D by the trajectory analyses' estimator.
TEST(TruthTracking, ParticleTrackerPositionsAndDiffusion)
{
    using namespace trackingTruth;
    QVAppController delegate;
    ApplicationObject::shared().setDelegate(&delegate);
    constexpr int kFrames = 30, kSpots = 9;
    constexpr double kD = 0.1;
    // Far enough apart that no two spots meet.
    const std::vector<Walk> walks = diffusingWalks(kSpots, 3, kFrames, kD, 18, 28, 4711);
    WalkImage img(walks, kFrames, 92, 92, 12);
    {
        ParticleTracker t(&img, particleTrackerParamsWithDefaults(QVariantMap()));
        bool finished = false;
        t.ui.runFinished = [&] { finished = true; };
        ASSERT_EQ(t.action(1), 0);
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return finished; }, dispatch_time(DISPATCH_TIME_NOW, 120 * NSEC_PER_SEC)));
    }
    ASSERT_TRUE(img.tracker);
    QDotTrackerT& tracker = *img.tracker;
    qdotRefreshTrajectoryTables(tracker, QDotSynapseSettings{}, kFrames);
    std::vector<const spotT*> fromStart(kSpots, nullptr);
    for (const spotT& s : tracker.spots) {
        ASSERT_FALSE(s.segments.empty());
        const CoordT& first = s.segments.front().points.front();
        const int k = walkOf(walks, first);
        // Every trajectory lies on a spot, whenever it was taken up.
        ASSERT_GE(k, 0) << "a trajectory from " << first.x << "," << first.y << " in frame " << first.frame;
        if (first.frame == 0 && !fromStart[size_t(k)])
            fromStart[size_t(k)] = &s;
    }
    PositionErrors err;
    double meanD = 0;
    for (int k = 0; k < kSpots; ++k) {
        SCOPED_TRACE("spot " + std::to_string(k));
        ASSERT_NE(fromStart[size_t(k)], nullptr);
        const spotT& s = *fromStart[size_t(k)];
        ASSERT_EQ(s.segments.size(), 1u);
        const std::vector<CoordT>& pts = s.segments[0].points;
        EXPECT_EQ(pts.size(), size_t(kFrames));
        err.add(pts, walks[size_t(k)]);
        EXPECT_TRUE(std::isfinite(s.D));
        meanD += s.D;
    }
    RecordProperty("positionRmsPx", std::to_string(err.rms()));
    RecordProperty("positionWorstPx", std::to_string(err.worst));
    EXPECT_LT(err.rms(), 0.25);
    EXPECT_LT(err.worst, 0.8);
    meanD /= kSpots;
    RecordProperty("meanD", std::to_string(meanD));
    EXPECT_NEAR(meanD, kD, 0.25 * kD);
    qvDrainMainQueue();
    ApplicationObject::shared().setDelegate(nullptr);
    // The run stored its parameters: the next test starts from none stored again.
    Pref(QLatin1String(kParticleTrackerParamsKey)).setValue(QVariant());
}

// The error bar of each MSD value (its standard error for free diffusion, relative to the MSD)
// against what it stands for: the spread of the MSD values of 2000 seeded walks of 50 frames at
// the offered pixel size and frame interval, lag by lag, within 6 % (the spread of a spread of
// 2000 skewed values). The MSD's mean over the walks is 4 D t within three of its standard
// errors.
TEST(TruthTracking, MsdErrorBarsAreTheScatterOfTheMsdOverWalks)
{
    constexpr int kWalks = 2000, kFrames = 50, kLags = 8;
    constexpr double kD = 0.05; // um^2/s
    QdotTrackerParamT p;
    const double dt = p.frameInterval / 1000, um = p.pixelWidth / 1000;
    const double sigma = std::sqrt(2 * kD * dt) / um; // pixels a step, each axis
    std::mt19937 rng(2031);
    std::normal_distribution<double> step(0, sigma);
    std::vector<double> sum(kLags, 0.0), sumSq(kLags, 0.0), errorSum(kLags, 0.0);
    std::vector<CoordT> pts(kFrames);
    for (int w = 0; w < kWalks; ++w) {
        double x = 50, y = 50;
        for (int f = 0; f < kFrames; ++f) {
            pts[size_t(f)].x = x;
            pts[size_t(f)].y = y;
            pts[size_t(f)].frame = f;
            x += step(rng);
            y += step(rng);
        }
        calcMSD(p, pts.data(), kFrames, kLags, true);
        ASSERT_EQ(p.msdErrors.size(), size_t(kLags));
        for (int lag = 1; lag < kLags; ++lag) {
            const double m = p.msdValues[size_t(lag)];
            sum[size_t(lag)] += m;
            sumSq[size_t(lag)] += m * m;
            errorSum[size_t(lag)] += p.msdErrors[size_t(lag)];
        }
    }
    for (int lag = 1; lag < kLags; ++lag) {
        const double mean = sum[size_t(lag)] / kWalks;
        const double spread = std::sqrt(sumSq[size_t(lag)] / kWalks - mean * mean);
        const double bar = errorSum[size_t(lag)] / kWalks;
        const double truth = 4 * kD * lag * dt;
        std::printf("truth row | tracking MSD lag %d | error bar (um^2)  | truth %11.5g | result %11.5g | tolerance "
                    "%9.3g\n",
                    lag, spread, bar, 0.06 * spread);
        std::printf("truth row | tracking MSD lag %d | MSD mean (um^2)   | truth %11.5g | result %11.5g | tolerance "
                    "%9.3g\n",
                    lag, truth, mean, 3 * spread / std::sqrt(double(kWalks)));
        EXPECT_NEAR(bar, spread, 0.06 * spread) << "lag " << lag;
        EXPECT_NEAR(mean, truth, 3 * spread / std::sqrt(double(kWalks))) << "lag " << lag;
    }
}
