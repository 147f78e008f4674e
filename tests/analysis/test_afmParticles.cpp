// The AFM analysis's particle maxima: the particles of the levelled heights collected by the
// particle flood fill, each one's largest height (never below 0), largest particle first.
#include "analysis/AfmAnalysis.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

// Heights as the levelled frame: `w` × `h` of `level`, with the given pixels raised.
struct AfmHandPixel {
    int x, y;
    double height;
};

void afmHandHeights(AfmAnalysis& afm, int w, int h, double level, const std::vector<AfmHandPixel>& raised)
{
    afm.width = w;
    afm.height = h;
    ASSERT_EQ(afm.heights.setShape(w, h), 0);
    for (int64_t i = 0; i < int64_t(w) * h; ++i)
        *afm.heights.elementAt(i) = level;
    for (const AfmHandPixel& p : raised)
        *afm.heights.at(p.x, p.y) = level + p.height;
}

// A 3 × 3 mound (9 on top, 5 around it) near the left edge of a 20 × 9 frame and a single
// pixel of 4 near the right edge.
std::vector<AfmHandPixel> afmMoundAndPeak()
{
    std::vector<AfmHandPixel> raised;
    for (int y = 3; y <= 5; ++y)
        for (int x = 2; x <= 4; ++x)
            raised.push_back({x, y, x == 3 && y == 4 ? 9.0 : 5.0});
    raised.push_back({17, 4, 4.0});
    return raised;
}

// Heights of `w` × `h`: `relief` plus seeded Gaussian noise of 0.5.
void afmNoisyHeights(AfmAnalysis& afm, int w, int h, unsigned seed, const std::function<double(int, int)>& relief)
{
    afm.width = w;
    afm.height = h;
    ASSERT_EQ(afm.heights.setShape(w, h), 0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 0.5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *afm.heights.at(x, y) = relief(x, y) + noise(rng);
}

} // namespace

// A 20 × 9 frame: a 3 × 3 mound (9 on top, 5 around it) near the left edge and a single pixel
// of 4 near the right edge. The watershed line runs along the valley between them, nearer the
// small one, so the mound's particle is the larger and comes first; each particle's value is
// its own top, not the other's. Lowered as a whole below 0, both report 0.
TEST(AfmParticles, HandMadeMoundsGiveTheirTopsLargestFirst)
{
    const std::vector<AfmHandPixel> raised = afmMoundAndPeak();

    AfmAnalysis afm;
    afmHandHeights(afm, 20, 9, 0.0, raised);
    EXPECT_EQ(afm.particleMaxima(), (std::vector<float>{9.0f, 4.0f}));
    // The heights themselves are not touched by the segmentation.
    EXPECT_EQ(*afm.heights.at(3, 4), 9.0);

    AfmAnalysis low;
    afmHandHeights(low, 20, 9, -30.0, raised);
    EXPECT_EQ(low.particleMaxima(), (std::vector<float>{0.0f, 0.0f}));
}

// One particle of more than a million pixels, more than the fill's first stack holds: it is
// collected whole (a fill that stopped early, or overflowed its stack, would miss the top in
// the far corner).
TEST(AfmParticles, AParticleLargerThanTheFillStackIsCollectedWhole)
{
    const int w = 1100, h = 1000;
    AfmAnalysis afm;
    // A gentle slope up to the far corner: one basin over the whole frame.
    afm.width = w;
    afm.height = h;
    ASSERT_EQ(afm.heights.setShape(w, h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *afm.heights.at(x, y) = 0.001 * (x + y);
    const std::vector<float> maxima = afm.particleMaxima();
    ASSERT_EQ(maxima.size(), 1u);
    EXPECT_FLOAT_EQ(maxima[0], float(0.001 * (w - 1 + h - 1)));
}

// No frame, no particles.
TEST(AfmParticles, EmptyHeightsGiveNoParticle)
{
    AfmAnalysis afm;
    EXPECT_TRUE(afm.particleMaxima().empty());
}

// The counted particles are marked in the mask: the source's when no result image exists, else
// the result image's (the source's own mask then stays as the user left it).
TEST(AfmParticles, TheParticlesPixelsBecomeTheMaskOfTheResultElseOfTheSource)
{
    const std::vector<AfmHandPixel> raised = afmMoundAndPeak();
    const int w = 20, h = 9;
    auto frame = [w, h](SeqImageOffline& img) {
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelFloat, w, h, 1, 1, 1, nullptr, nullptr, 0), 0);
    };
    auto marked = [w, h](SeqImageOffline& img) {
        std::vector<int> at;
        for (int64_t i = 0; i < int64_t(w) * h; ++i)
            if (img.mask.planeCount() > 0 && img.mask.bit(0, i))
                at.push_back(int(i));
        return at;
    };

    SeqImageOffline source;
    frame(source);
    AfmAnalysis afm;
    afm.source = &source;
    afmHandHeights(afm, w, h, 0.0, raised);
    ASSERT_EQ(afm.particleMaxima(), (std::vector<float>{9.0f, 4.0f}));
    const std::vector<int> onSource = marked(source);
    EXPECT_NE(std::find(onSource.begin(), onSource.end(), 4 * w + 3), onSource.end());
    EXPECT_NE(std::find(onSource.begin(), onSource.end(), 4 * w + 17), onSource.end());
    // The two basins fill the frame but for the watershed line between them (column 11, nearer
    // the small one), which belongs to no particle.
    EXPECT_EQ(onSource.size(), size_t(w * h - h));
    for (const int i : onSource)
        EXPECT_NE(i % w, 11) << i;

    SeqImageOffline untouched, result;
    frame(untouched);
    frame(result);
    AfmAnalysis withResult;
    withResult.source = &untouched;
    withResult.resultImage = &result;
    afmHandHeights(withResult, w, h, 0.0, raised);
    ASSERT_EQ(withResult.particleMaxima().size(), 2u);
    EXPECT_EQ(marked(result), onSource);
    EXPECT_TRUE(marked(untouched).empty());
    withResult.resultImage = nullptr; // the test owns it
}

// After the final fit on the threshold, every watershed basin of the substrate's noise was
// counted as a particle (2328 particles for 25 on a noisy 160 × 128 frame) and each maximum kept
// the substrate's own level (a particle 40 high on ground at 300 read 340). The particles are
// those that rise out of the substrate the fit took (a pixel above the threshold), measured from
// the substrate.
TEST(AfmParticles, RegressionSubstrateNoiseIsNoParticleAndHeightsStandOnTheSubstrate)
{
    AfmAnalysis afm;
    afmNoisyHeights(afm, 60, 40, 5, [](int x, int y) {
        // A tilted ground and two round caps, 40 and 25 high, of radius 5 and 4.
        const double a = 1 - double((x - 15) * (x - 15) + (y - 20) * (y - 20)) / 25;
        const double b = 1 - double((x - 45) * (x - 45) + (y - 12) * (y - 12)) / 16;
        return 300 + 0.2 * x - 0.1 * y + (a > 0 ? 40 * std::sqrt(a) : 0) + (b > 0 ? 25 * std::sqrt(b) : 0);
    });
    afm.threshold = 305;   // on the levelled heights: above the ground's noise, below the particles' tops
    ASSERT_EQ(afm.fitBackground(false), 0);
    EXPECT_NEAR(afm.substrateLevel, 300, 1.0);
    std::vector<float> maxima = afm.particleMaxima();
    ASSERT_EQ(maxima.size(), 2u);
    std::sort(maxima.begin(), maxima.end());
    EXPECT_NEAR(maxima[1], 40, 2.0);
    EXPECT_NEAR(maxima[0], 25, 2.0);
    // After a fit of every pixel (the trial) every region is counted, as the trial shows them:
    // the two particles, the ground's noise merged into them rather than counted.
    ASSERT_EQ(afm.fitBackground(true), 0);
    EXPECT_TRUE(afm.substrateMask.empty());
    EXPECT_GE(afm.particleMaxima().size(), 2u);
}

// Flat-topped particles (mesas) carry the noise of the instrument on their tops: the watershed
// flooded from each grain of it and made a dozen particles of one mesa. Tops that stand out of
// the noise by less than a few times its level are one particle; two mesas of their own stay two.
TEST(AfmParticles, RegressionAFlatTopWithNoiseIsOneParticle)
{
    const int w = 64, h = 40;
    const auto mesas = [](int x, int y) {
        const bool left = std::hypot(x - 18, y - 20) <= 9, right = std::hypot(x - 47, y - 20) <= 7;
        return left ? 30.0 : right ? 20.0 : 0.0;
    };
    AfmAnalysis afm;
    afmNoisyHeights(afm, w, h, 8, mesas);
    // The threshold as the levelled heights show the ground (the median pixel) and the noise on
    // it, read off a trial fit of the same frame made on the side; the analysis runs without one.
    AfmAnalysis trial;
    afmNoisyHeights(trial, w, h, 8, mesas);
    ASSERT_EQ(trial.fitBackground(true), 0);
    std::vector<double> levelled(trial.heights.elementAt(0), trial.heights.elementAt(0) + w * h);
    std::nth_element(levelled.begin(), levelled.begin() + w * h / 2, levelled.end());
    afm.threshold = levelled[size_t(w * h / 2)] + 5 * 0.5;
    ASSERT_EQ(afm.fitBackground(false), 0);
    std::vector<float> maxima = afm.particleMaxima();
    ASSERT_EQ(maxima.size(), 2u);
    std::sort(maxima.begin(), maxima.end());
    EXPECT_NEAR(maxima[1], 30, 2.5);
    EXPECT_NEAR(maxima[0], 20, 2.5);
}

// The merge of shallow tops (depth 2) on a hand-made row: tops of 10 and 10.5 with a pass of 9
// between them become one plateau (the higher less the depth), a top of 6 standing alone keeps its
// own (less the depth), a value that is not finite stays and passes nothing on.
TEST(AfmParticles, ShallowTopsAreCutToTheirPassDeepOnesKeepABasin)
{
    std::vector<float> row = {0, 10, 9, 10.5f, 0, 6, 0, std::nanf(""), 3};
    afmMergeShallowTops(row.data(), int64_t(row.size()), 1, 2);
    const std::vector<float> cut = {0, 8.5f, 8.5f, 8.5f, 0, 4, 0};
    for (size_t i = 0; i < cut.size(); ++i)
        EXPECT_FLOAT_EQ(row[i], cut[i]) << i;
    EXPECT_TRUE(std::isnan(row[7]));
    EXPECT_FLOAT_EQ(row[8], 1);
}
