#pragma once
// Particles of a sequence: the six particle-analysis preferences with their readers, the
// counting engine (bright 4-connected regions of a ROI or the whole frame above a threshold,
// largest first) and the automatic ROIs that replace the image's ROIs by one polygon along the
// outer border of every counted particle of the current frame.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

class SeqImageOnDisk;

// Each reader stores its default when the preference is missing.
int32_t particleMethodPref();             // "SeqImageParticleAnalysis_method", 0
double particleThresFixvalPref();         // "..._thresFixval", 0.0
double particleClusterDiffPref();         // "..._clusterDiff", 20.0
int32_t particleClusterAreaLimitPref();   // "..._clusterAreaLimit", 50
int32_t particleMinPixPref();             // "..._minpix", 5
int32_t particleNlimitPref();             // "..._particleNlimit", 10000
// The report's label of a threshold method (codes outside 0 .. 5 get that of 0).
QString particleMethodLabel(int32_t method, double thresFixval, double clusterDiff, int32_t clusterAreaLimit);

struct SeqParticleSettings {
    int32_t minPix = 5;
    int32_t nLimit = 10000;
    int32_t method = 0;
    int32_t clusterAreaLimit = 50;
    float thresFixval = 0;
    double clusterDiff = 20;
    static SeqParticleSettings fromPrefs();
};

struct SeqParticleResult {
    int32_t count = 0;
    std::vector<int> areas;                 // pixel count of each particle, largest first
    std::vector<float> pixelSums;
    std::vector<vec2<double>> centroids;    // relative to the ROI rectangle's first pixel
    // w x h: 0 on the counted particles' pixels, 64 elsewhere.
    int32_t mapWidth = 0, mapHeight = 0;
    vec2<int> mapOrigin{0, 0};   // the map's first pixel in binned frame pixels
    std::vector<uint8_t> map;
    // Set before the call to have, per map pixel, how far each counted particle's pixel lies
    // above the threshold (what a particle image receives), 0 elsewhere. The small-cluster
    // method's values are its prominences.
    bool wantExcess = false;
    std::vector<float> excess;
};

// Counts the particles of ROI `roi` (outside the list: the whole frame) of `frame` in the data of
// display mode `dispMode`. Methods 0 (display minimum), 1 (fixed value), 5 (small clusters: a
// pixel above clusterDiff whose region brighter than its value less clusterDiff holds 1 to
// clusterAreaLimit further pixels), 2 to 4 (the iterative, fuzzy-entropy and minimum-fuzziness
// thresholds of the analysed pixels, particles lying above them; an Igor Pro that answers gets
// them through seqIgorParticleCounter()) and other codes (the plain threshold). 0; 270 for
// sparse images; the frame fetch's status. A ROI that does not lie in the frame answers 0 with
// `out` untouched.
// `destImage` (when given) receives, on the pixels of the counted particles, each pixel's value
// above the threshold (for small clusters its prominence: its value above the mean of the
// border of its bright region), in the same frame, sub-region and pixel positions, channel 0
// and the source's current z slice (at most the destination's last); values are converted to
// the destination's pixel type, and pixels outside its sub-region are left out.
statusT seqImageCountParticles(SeqImageOnDisk* seq, int dispMode, int32_t roi, int64_t frame,
                               const SeqParticleSettings& s, SeqParticleResult* out,
                               SeqImageOnDisk* destImage = nullptr);

// Igor Pro's thresholds (methods 2 to 4), installed at start-up: the image, display mode, ROI,
// frame, minimum particle size, method, whether pixels below the display minimum are left out
// and that minimum, and the outputs. It is used only while seqIgorParticlesReachable() answers
// true (installed at start-up: an Igor Pro reachable through the script runner).
using SeqIgorParticleCounter = std::function<statusT(SeqImageOnDisk* seq, int dispMode, int32_t roi, int64_t frame,
                                                     int32_t minPix, int32_t method, bool thresholdOn,
                                                     double threshold, SeqParticleResult* out)>;
SeqIgorParticleCounter& seqIgorParticleCounter();
std::function<bool()>& seqIgorParticlesReachable();

// The outer borders of the 8-connected blobs of non-zero bytes in a w x h mask, as OpenCV's
// contour finder gives them (outer borders only, in its order; each keeps only the end points
// of its horizontal, vertical and diagonal runs).
std::vector<std::vector<vec2<int>>> outerContours(const std::vector<uint8_t>& mask, int w, int h);

// The automatic ROIs of the current frame with the given settings: every ROI deleted, one whole
// frame ROI made, the particles of the display mode counted in it and, when any was found, one
// polygon ROI per outer border (in unbinned pixels) replacing it. 0, or the counting's status
// (the whole-frame ROI then stays).
statusT seqImageAutoRoisByParticles(SeqImageOnDisk* seq, const SeqParticleSettings& s);
