#pragma once
// The AFM height-image analysis: the first frame as heights, a third-order polynomial
// background fitted to the substrate (the pixels at or below a height threshold) and
// subtracted, the levelled heights in a float window "AFM 3rd poly filtered", the height
// histograms and every particle's maximum height handed over to Igor Pro (as Igor Text where
// Igor Pro is not at hand).

#include "core/matT.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class SeqImageOnDisk;
class SeqImageOffline;

struct AfmAnalysis {
    // z = c0 + c1·x + c2·x² + c3·x³ + c4·y + c5·y² + c6·y³ + c7·x·y + c8·x·y² + c9·x·y³
    double coefficients[10] = {0.01, 0.001, 1e-5, 0.01, 0.001, 1e-5, 0.001, 1e-4, 1e-5, 0};
    double threshold = 0;
    double residual = 0;
    uint32_t iterations = 0;
    bool useAllPixels = true;
    const float* mask = nullptr;          // the threshold test image of the final fit
    SeqImageOnDisk* source = nullptr;     // not owned
    int32_t width = 0, height = 0;
    SeqImageOffline* resultImage = nullptr; // owned by its window once shown
    matT<double> heights;

    // The first frame, channel, slice and sub-region as heights. 0 or -108.
    statusT loadFrame();
    // Fits the background (every pixel, or those at or below the threshold) and subtracts it:
    // the exact least-squares minimum of the selected pixels in one pass (`leastSquaresSolved`,
    // `iterations` 1), the simplex only where no exact solve exists (a selected height that is
    // not finite). 0; 256 when that simplex stopped at its pass limit (the best coefficients
    // found are subtracted all the same, `passLimitReached` is set); 266 with a message, and
    // nothing subtracted, when no pixel lies at or below the threshold.
    statusT fitBackground(bool allPixels);
    bool passLimitReached = false;
    bool leastSquaresSolved = false;
    // The coefficients minimising sumOfSquares over the selected pixels (terms that the pixels
    // cannot tell apart get 0); false when no pixel is selected or a height is not finite.
    bool solveBackgroundLeastSquares(double* c) const;
    // The substrate pixels of a fit on the threshold (all of them with allPixels).
    int64_t substratePixels(bool allPixels) const;
    // The heights the threshold is read against: the trial's levelled heights that the result
    // image shows, or, where no trial fit was run, a levelling made for the purpose (the raw
    // heights of a tilted substrate would put the threshold under part of the ground and over part
    // of the particles): every pixel fitted first, then the pixels at or below the threshold of
    // that levelling until they stay the same; the raw heights only where they give no levelling
    // (a height that is not finite). None: read the heights themselves.
    const float* thresholdHeights() const;
    std::vector<float> ownTrialHeights;
    void levelForThreshold();
    double sumOfSquares(const double* c) const;
    // Creates (first call) or refills the result image with the heights.
    statusT showFiltered();
    // The heights as a wave "<data ID>_<suffix>" and its histogram graph in Igor Pro.
    statusT exportHistogram(const char* suffix);
    // The watershed's particle pixels (label 2 of `n` labels) as the mask of the result image,
    // else of the source; the planes of another layout are left alone.
    void markParticlesInMask(const uint8_t* labels, int64_t n);
    // The particles of the levelled heights: each one's largest height above the substrate
    // level of the last fit (0 at least), largest particle first; their pixels are marked in the
    // mask. Tops that stand out of the heights' noise by less than kAfmNoiseDepth times its
    // level are one particle (a flat top's noise makes no particles of its own). After a fit on the threshold only the particles that rise out of the substrate
    // count (a pixel the fit left out as above the threshold): the watershed's other regions are
    // the substrate's own noise.
    std::vector<float> particleMaxima();
    // Per pixel 1 where the last fit on the threshold took it as substrate; empty after a fit of
    // every pixel.
    std::vector<uint8_t> substrateMask;
    // The levelled substrate's height: the fitted constant, which the levelling leaves in.
    double substrateLevel = 0;
    // particleMaxima sent as "<data ID>_AFMmaxval<n>" with its histogram graph.
    statusT exportParticleMaxima();
    statusT exportParticleMaxima(const std::vector<float>& maxima);
    // Item 4 (threshold changed to `value`): the result image shows the pixels above it.
    void setThreshold(double value);
};

double afmBackground(const double* c, double x, double y);

// How far, in noise levels, a top must rise above the pass to a higher one to be a particle of
// its own.
constexpr double kAfmNoiseDepth = 5;
// The noise level of a plane: the median absolute difference of horizontal neighbours over
// 0.6745 sqrt 2 (a particle's edges, a minority of the pairs, barely move it); 0 when flat.
double afmNoiseLevel(const float* plane, int64_t width, int64_t height);
// Tops of `plane` rising less than `depth` above the highest pass to a higher top are cut down
// to that pass (morphological reconstruction of plane - depth under plane, 8-connected): each
// then lies on the flank of the higher one and the watershed makes no basin of it. Values that
// are not finite are left alone and pass nothing on.
void afmMergeShallowTops(float* plane, int64_t width, int64_t height, float depth);
