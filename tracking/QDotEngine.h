#pragma once
// The quantum-dot tracker engine: spots of every frame of a sequence are found with sub-pixel
// positions against the frame's background and noise (a matched filter with a Gaussian of a
// third of the Airy radius, local maxima and a signal-to-noise test), linked frame by frame into
// trajectories across short disappearances (blinking), with a running diffusion estimate per
// trajectory that sets its search radius. Everything runs synchronously on the caller's thread.
//
// Positions are in pixels: a spot found at pixel (i, j) without sub-pixel shift is (i + 0.5,
// j + 0.5). Diffusion coefficients are in um^2/s (MSD = 4 D t), lag times in s.

#include "core/Fft2dBuf.h"
#include "core/matT.h"
#include "core/qvStatus.h"
#include "sequence/core/QDotTrajectories.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SeqImageOnDisk;

// The diffusion coefficient of the n points (time order) from their recent MSD curve, blended
// with params.initialD in proportion to the pair count; initialD when the fit is undefined. The
// params' work lists receive the MSD curve of the call (zero lag first).
float estimateDiffusion(QdotTrackerParamT& params, const CoordT* points, int64_t n);
// sum(t m) / sum(t^2) over n values; NaN when n <= 0.
float slopeThroughOrigin(const float* t, const float* m, int64_t n);

// The mode of the n values from a histogram of `bins` bins, smoothed and refined by a parabola
// through four bins round the peak. Non-finite values are left out; 0 when no value is finite
// or the parabola has no vertex. `code` below 2 fits two bins only.
float histogramMode(const float* values, int64_t n, int bins, int code);
// 1 at the local maxima of `map`, 0 elsewhere; the map is extended with wrap-around.
// Neighbourhood 4 and 8: strictly greater than the 4 or 8 neighbours; 24: strictly greater than
// the eight pixels at offsets 1 and 2 in its row and column, not less than the rest of its 5 x 5
// window. Other codes give an all-zero mask.
void localMaxima(const matT<float>& map, int neighbourhood, matT<float>& out);

// The linking of detections into trajectories, frame after frame. Each detection links to at
// most one trajectory and each trajectory to at most one detection per frame, nearest pair
// first, within the trajectory's search radius.
class QDotLinker {
public:
    QDotLinker(QdotTrackerParamT& params, int width, int height);
    // Links the detections of frame t (frames given in ascending order) and numbers them: each
    // gets the id of its trajectory and that trajectory's D after the link. Positions are
    // brought into the frame first. 0, or -108 when the linking's storage cannot be had.
    statusT addFrame(int64_t t, std::vector<Objet> detections);
    int64_t trajectoryCount() const { return int64_t(states_.size()); }
    // The trajectories with at least two points, in ascending id order, chunked at gaps.
    std::vector<spotT> trajectories() const;

private:
    void linkFrame(int64_t t, std::vector<Objet> detections);
    struct State {
        int64_t lastFrame = 0, lastIndex = 0;
        float D = 0;
    };
    struct Plan {
        int64_t frame = 0;
        std::vector<Objet> objets;
    };
    float radius(const State& s, int64_t dt) const;
    void startTrajectory(int64_t t, int64_t index, Objet& o);

    QdotTrackerParamT& params_;
    int width_, height_;
    std::vector<Plan> plans_;
    std::vector<int64_t> planOfFrame_;   // plan index of each trajectory's last frame, by id
    std::vector<State> states_;
    std::vector<std::vector<CoordT>> history_;
    std::vector<std::vector<float>> dHistory_;
};

class QDotEngineT {
public:
    struct Fond {
        int64_t frame = 0;
        float background = 0, noise = 0;
        uint8_t computed = 0;
    };

    QDotEngineT();
    ~QDotEngineT();
    QDotEngineT(const QDotEngineT&) = delete;
    QDotEngineT& operator=(const QDotEngineT&) = delete;

    // Sizes, template and spectra for the sequence; the parameters are the tracker's and must
    // outlive the engine's use. 0, 256 for an image without frames, -108 without memory.
    statusT setup(SeqImageOnDisk& image, QdotTrackerParamT& params);
    // Set-up from a frame size alone (the sequence's frames then come through `frame`).
    statusT setupSize(int width, int height, int64_t frameCount, QdotTrackerParamT& params);
    // The detections of the frame held in `frame` (frame index t), into `out` (x and y set).
    void detectFrame(int64_t t, std::vector<Objet>& out, float k);
    // Local mean and standard deviation maps, background and noise of the frame in `frame`.
    void computeLocalStatistics();
    // The detection threshold estimated from sampleCount frames drawn with the seed. When the
    // fit gives no usable threshold (none found at all, or counts that do not fall), the
    // parameters' threshold is returned and `note` says so.
    float estimateThreshold(int64_t frameCount, int sampleCount, uint32_t seed);
    // The whole sequence into tracker.spots (replaced). 0; 256 for an image without frames.
    statusT run(SeqImageOnDisk& image, QDotTrackerT& tracker);

    QdotTrackerParamT* params = nullptr;
    SeqImageOnDisk* image = nullptr;
    int64_t frameCount = 0;
    int width = 0, height = 0;
    int neighbourhood = 24;
    int histogramBins = 0;
    int fftWidth = 0, fftHeight = 0;
    int templateWidth = 5, templateHeight = 5;
    float windowArea = 25, windowDof = 16;
    matT<float> templ;
    float templateStd = 0;
    // Real transforms of fftWidth x fftHeight: the mean-free padded template's spectrum (made at
    // set-up), and the mean-free padded frame's, multiplied by the template's conjugate and turned
    // back into the correlation.
    Fft2dBuf templateSpectrum, paddedSpectrum;
    std::vector<Fond> backgrounds;

    matT<float> frame;       // the frame buffer
    matT<float> padded;      // fftWidth x fftHeight, the frame extended by reflection
    matT<float> meanMap, sigmaMap, corrMap, maxMask;
    float background = 0, noise = 0;
    // A message for the user from the last call (empty when there is nothing to say).
    std::string note;

private:
    void buildPadded();
    void correlate();
    std::vector<float> fullMean_, work_, deviation_;
};
