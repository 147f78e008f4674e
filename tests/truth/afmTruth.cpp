// Truth row of the AFM analysis: a height image of a tilted, bowed substrate (a known
// third-order background) carrying round particles of known heights, with Gaussian noise
// (seeded), run as the dialog's OK runs it: the background fitted to the pixels at or below the
// threshold the user types and subtracted, then the particles' maxima of the levelled heights.
// Checked: the levelled heights against the simulated particles and noise without the
// background (every pixel), the residual against the substrate's noise, the particles' maxima
// against the planted heights (each planted particle's tallest maximum, and the highest), and
// the particles found on the substrate against what its noise can give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/AfmAnalysis.h"
#include "sequence/core/SeqImageOffline.h"

namespace afmTruth {

constexpr int kAfmW = 160, kAfmH = 128;
constexpr double kNoise = 0.4;
constexpr double kBackground[10] = {300, 0.9, -0.003, 8e-6, -0.6, 0.004, -9e-6, 1e-4, -2e-6, 4e-9};

struct Particle {
    int x, y, r;
    double top;
};

} // namespace afmTruth

TEST(TruthAfm, LevelledHeightsResidualAndParticleTopsFollowTheSimulation)
{
    using namespace afmTruth;
    std::mt19937 rng(91);
    std::uniform_int_distribution<int> px(10, kAfmW - 11), py(10, kAfmH - 11), pr(3, 6);
    std::uniform_real_distribution<double> top(20, 60);
    std::vector<Particle> particles;
    while (particles.size() < 25) {
        const Particle p{px(rng), py(rng), pr(rng), top(rng)};
        bool apart = true;
        for (const Particle& q : particles)
            apart = apart && std::hypot(p.x - q.x, p.y - q.y) > p.r + q.r + 4;
        if (apart)
            particles.push_back(p);
    }
    // The heights without the background: spherical caps and noise.
    std::vector<double> relief(size_t(kAfmW) * kAfmH);
    std::normal_distribution<double> noise(0, kNoise);
    for (int y = 0; y < kAfmH; ++y)
        for (int x = 0; x < kAfmW; ++x) {
            double z = noise(rng);
            for (const Particle& p : particles) {
                const double d2 = double((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y)) / (p.r * p.r);
                if (d2 <= 1)
                    z += p.top * std::sqrt(1 - d2);
            }
            relief[size_t(y) * kAfmW + size_t(x)] = z;
        }
    AfmAnalysis afm;
    afm.width = kAfmW;
    afm.height = kAfmH;
    ASSERT_EQ(afm.heights.setShape(kAfmW, kAfmH), 0);
    double lowestTop = 1e300, highestTop = 0;
    for (int y = 0; y < kAfmH; ++y)
        for (int x = 0; x < kAfmW; ++x)
            *afm.heights.at(x, y) = afmBackground(kBackground, x, y) + relief[size_t(y) * kAfmW + size_t(x)];
    for (const Particle& p : particles) {
        lowestTop = std::min(lowestTop, p.top);
        highestTop = std::max(highestTop, p.top);
    }
    const std::vector<double> raw(afm.heights.elementAt(0), afm.heights.elementAt(0) + int64_t(kAfmW) * kAfmH);
    // The trial fit (all pixels), whose levelled heights the result window shows and the
    // threshold is read against; then the frame's own heights again.
    ASSERT_EQ(afm.fitBackground(true), 0);
    SeqImageOffline result;
    ASSERT_EQ(result.setupNewImage(vec2<int>(1, 1), BioImage::kPixelFloat, kAfmW, kAfmH, 1, 1, 1, nullptr, nullptr, 0), 0);
    auto* shown = static_cast<float*>(result.rawDataPtr(0, 0, 0));
    for (int64_t i = 0; i < int64_t(kAfmW) * kAfmH; ++i)
        shown[i] = float(*afm.heights.elementAt(i));
    afm.resultImage = &result;
    std::copy(raw.begin(), raw.end(), afm.heights.elementAt(0));
    // The user's threshold: where the substrate as the trial shows it goes dark, just above its
    // highest pixel (the trial, fitted to the particles too, leaves it a little uneven).
    double substrateTop = -1e300;
    for (int64_t i = 0; i < int64_t(kAfmW) * kAfmH; ++i)
        if (std::abs(relief[size_t(i)]) < 6 * kNoise)
            substrateTop = std::max(substrateTop, double(shown[i]));
    afm.threshold = substrateTop + kNoise;

    ASSERT_EQ(afm.fitBackground(false), 0);
    EXPECT_TRUE(afm.leastSquaresSolved);
    EXPECT_FALSE(afm.passLimitReached);
    // The levelled heights are the relief, up to the background's constant (which the analysis
    // leaves in) and what the fit of noisy pixels can tell.
    double offset = 0;
    for (int64_t i = 0; i < int64_t(kAfmW) * kAfmH; ++i)
        offset += *afm.heights.elementAt(i) - relief[size_t(i)];
    offset /= double(kAfmW) * kAfmH;
    EXPECT_NEAR(offset, kBackground[0], 3 * kNoise);
    // (The threshold keeps the lower part of the noise where the trial left the substrate
    // high, so the fit errs by up to about half the noise at the frame's edges.)
    double worst = 0, squares = 0;
    for (int64_t i = 0; i < int64_t(kAfmW) * kAfmH; ++i) {
        const double e = *afm.heights.elementAt(i) - offset - relief[size_t(i)];
        worst = std::max(worst, std::abs(e));
        squares += e * e;
    }
    EXPECT_LT(worst, kNoise);
    EXPECT_LT(std::sqrt(squares / (double(kAfmW) * kAfmH)), 0.25 * kNoise);
    // The residual: the substrate pixels' noise (those at or below the threshold, most of them).
    const int64_t substrate = afm.substratePixels(false);
    EXPECT_GT(substrate, int64_t(kAfmW) * kAfmH / 2);
    EXPECT_NEAR(afm.residual / double(substrate), kNoise * kNoise, 0.1 * kNoise * kNoise);
    RecordProperty("residualPerPixel", std::to_string(afm.residual / double(substrate)));
    RecordProperty("levelledWorst", std::to_string(worst));

    // The particles: one for each planted particle, each standing its own top above the
    // substrate, the highest the tallest's; the substrate's noise gives none.
    EXPECT_NEAR(afm.substrateLevel, offset, 0.1 * kNoise);
    const std::vector<float> maxima = afm.particleMaxima();
    ASSERT_EQ(maxima.size(), particles.size()) << "threshold " << afm.threshold << " substrate " << afm.substrateLevel;
    RecordProperty("particles", std::to_string(maxima.size()));
    RecordProperty("highest", std::to_string(*std::max_element(maxima.begin(), maxima.end())) + " truth " + std::to_string(highestTop));
    EXPECT_NEAR(*std::max_element(maxima.begin(), maxima.end()), highestTop, 4 * kNoise);
    EXPECT_GT(*std::min_element(maxima.begin(), maxima.end()), lowestTop - 4 * kNoise);
    for (const Particle& p : particles) {
        bool found = false;
        for (float m : maxima)
            found = found || std::abs(m - p.top) < 4 * kNoise;
        EXPECT_TRUE(found) << "particle at " << p.x << "," << p.y << " of height " << p.top;
    }
    afm.resultImage = nullptr;   // the test owns it
}

namespace afmTruth {

// Flat-topped particles (mesas of known heights) with the instrument's noise on them and on the
// ground, on a flat substrate at the background's constant and on the same substrate tilted and
// bowed (the background above, its constant the same).
struct AfmMesaFrame {
    std::vector<Particle> mesas;
    std::vector<double> relief;   // without the background
};

AfmMesaFrame afmMesaFrame(uint32_t seed)
{
    AfmMesaFrame f;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> px(12, kAfmW - 13), py(12, kAfmH - 13), pr(4, 8);
    std::uniform_real_distribution<double> top(15, 40);
    while (f.mesas.size() < 12) {
        const Particle p{px(rng), py(rng), pr(rng), top(rng)};
        bool apart = true;
        for (const Particle& q : f.mesas)
            apart = apart && std::hypot(p.x - q.x, p.y - q.y) > p.r + q.r + 6;
        if (apart)
            f.mesas.push_back(p);
    }
    std::normal_distribution<double> noise(0, kNoise);
    f.relief.resize(size_t(kAfmW) * kAfmH);
    for (int y = 0; y < kAfmH; ++y)
        for (int x = 0; x < kAfmW; ++x) {
            double z = noise(rng);
            for (const Particle& p : f.mesas)
                if ((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) <= p.r * p.r)
                    z += p.top;
            f.relief[size_t(y) * kAfmW + size_t(x)] = z;
        }
    return f;
}

// The analysis as the dialog's OK runs it without a trial fit: the background fitted to the
// pixels at or below the threshold and subtracted, then the particles' maxima.
std::vector<float> afmMesaMaxima(const AfmMesaFrame& f, bool tilted, double threshold)
{
    double flat[10] = {kBackground[0]};
    const double* background = tilted ? kBackground : flat;
    AfmAnalysis afm;
    afm.width = kAfmW;
    afm.height = kAfmH;
    EXPECT_EQ(afm.heights.setShape(kAfmW, kAfmH), 0);
    for (int y = 0; y < kAfmH; ++y)
        for (int x = 0; x < kAfmW; ++x)
            *afm.heights.at(x, y) = afmBackground(background, x, y) + f.relief[size_t(y) * kAfmW + size_t(x)];
    afm.threshold = threshold;
    EXPECT_EQ(afm.fitBackground(false), 0);
    std::vector<float> maxima = afm.particleMaxima();
    std::sort(maxima.begin(), maxima.end());
    return maxima;
}

void afmTruthRow(const char* what, const char* value, double truth, double result, double tolerance)
{
    std::printf("truth row | AFM %-44s | %-14s | truth %10.4g | result %10.4g | tolerance %9.3g\n", what, value, truth,
                result, tolerance);
    EXPECT_NEAR(result, truth, tolerance) << what << ": " << value;
}

} // namespace afmTruth

// The noise on a flat top used to make a watershed basin of every grain of it (a dozen mesas
// counted as hundreds of particles), and without a trial fit the threshold was read against the
// raw heights, under part of a tilted ground and over part of its particles. Each mesa is one
// particle of its own height above the substrate, and the tilted substrate gives the flat one's
// count and heights. The threshold is the user's: a little above the ground's noise as the
// levelled heights show it (a trial fit of every pixel, made on the side, of the flat frame).
TEST(TruthAfm, FlatToppedNoisyParticlesAreCountedOnceAndATiltDoesNotChangeThem)
{
    using namespace afmTruth;
    const AfmMesaFrame f = afmMesaFrame(23);
    AfmAnalysis trial;
    trial.width = kAfmW;
    trial.height = kAfmH;
    ASSERT_EQ(trial.heights.setShape(kAfmW, kAfmH), 0);
    for (int64_t i = 0; i < int64_t(kAfmW) * kAfmH; ++i)
        *trial.heights.elementAt(i) = kBackground[0] + f.relief[size_t(i)];
    ASSERT_EQ(trial.fitBackground(true), 0);
    double groundTop = -1e300;
    for (int64_t i = 0; i < int64_t(kAfmW) * kAfmH; ++i)
        if (std::abs(f.relief[size_t(i)]) < 6 * kNoise)
            groundTop = std::max(groundTop, *trial.heights.elementAt(i));
    const double threshold = groundTop + kNoise;

    const std::vector<float> flat = afmMesaMaxima(f, false, threshold);
    const std::vector<float> tilted = afmMesaMaxima(f, true, threshold);
    std::vector<double> tops;
    for (const Particle& p : f.mesas)
        tops.push_back(p.top);
    std::sort(tops.begin(), tops.end());
    afmTruthRow("mesas with noise, flat substrate", "particles", double(tops.size()), double(flat.size()), 0);
    afmTruthRow("mesas with noise, tilted substrate", "particles", double(tops.size()), double(tilted.size()), 0);
    ASSERT_EQ(flat.size(), tops.size());
    ASSERT_EQ(tilted.size(), tops.size());
    // A mesa's maximum is its top and its tallest grain of noise (some 3 noise levels for its
    // hundred-odd pixels); sorted, the maxima pair with the tops.
    double worst = 0, worstTilt = 0;
    for (size_t k = 0; k < tops.size(); ++k) {
        worst = std::max(worst, std::abs(double(flat[k]) - tops[k] - 2.5 * kNoise));
        worstTilt = std::max(worstTilt, std::abs(double(tilted[k]) - double(flat[k])));
    }
    afmTruthRow("mesas with noise, flat substrate", "worst top", 0, worst, 2 * kNoise);
    afmTruthRow("tilted against flat substrate", "worst top", 0, worstTilt, 0.05 * kNoise);
}
